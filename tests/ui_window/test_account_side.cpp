// The window's account side: the sign-in restored at start (and a version the
// gate blocks), the account identity and its chip, sign-out with unsaved work
// and the rebinding to the signed-out account, a session the service refuses,
// and the update chip.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <functional>
#include <set>

#include "controllers/pdf_controller.h"
#include "core/account/account_client.h"
#include "core/account/token_store.h"
#include "core/app/tolvan_docs_app.h"
#include "core/app/window/account_side.h"
#include "core/app/window/case_side.h"
#include "core/app/window/case_side_panel.h"
#include "core/app/window/command_registry.h"
#include "core/app/window/document_pane.h"
#include "core/app/window/status_presenter.h"
#include "core/ui/update_available_button.h"
#include "platform/data_notices.h"
#include "platform/seam.h"
#include "smart_workspace/application/cloud_sync_scheduler.h"
#include "smart_workspace/application/cloud_sync_service.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/domain/account_services.h"
#include "smart_workspace/infrastructure/cloud/workspace_cloud_client.h"
#include "smart_workspace/infrastructure/persistence/data_paths.h"
#include "smart_workspace/integration/document_session_bridge.h"
#include "smart_workspace/presentation/views/dialogs/all_deadlines_dialog.h"
#include "smart_workspace/presentation/views/dialogs/todays_work_dialog.h"
#include "support/event_loop.h"
#include "support/fake_http_server.h"
#include "support/owned_windows.h"
#include "support/pdf_builder.h"
#include "support/scripted_prompter.h"
#include "support/settings_file.h"
#include "support/tolvan_docs_app_probe.h"
#include "support/workspace_panel_probe.h"
#include "translations/translation_manager.h"
#include "views/account_chip.h"
#include "views/case_session_bar.h"
#include "views/context_bar.h"
#include "views/dialogs/client_identity_dialog.h"
#include "views/dialogs/pdf_find_dialog.h"
#include "views/login_view.h"
#include "views/settings/cloud_sync_settings_dialog.h"

namespace {

using platform::StdButton;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

// A token whose first segment carries the claims (no signature is checked).
QString token_with_claims(const QJsonObject& claims) {
  return QString::fromLatin1(QJsonDocument(claims)
                                 .toJson(QJsonDocument::Compact)
                                 .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
         QStringLiteral(".sig");
}

class AccountSideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    old_home_ = qgetenv("HOME");
    qputenv("HOME", home_.path().toUtf8());
    AccountClient::set_base_url(server_.origin());
    AccountSide::blocked_notice_delay_ms = 0;
    AccountSide::grace_notice_delay_ms = 0;
    AccountSide::update_chip_after_login_ms = 0;
  }
  void TearDown() override {
    windows.close_all();
    sw::set_cloud_sync_factory(nullptr);
    qunsetenv("TOLVAN_FORCE_UPDATE_GATE");
    AccountClient::set_base_url(QStringLiteral("http://127.0.0.1:9"));
    qputenv("HOME", old_home_);
  }

  // Settings with the case workspace on or off, and the session (none: signed out).
  void prepare(bool workspace, const std::optional<QJsonObject>& session) {
    testsupport::write_settings(
        {{"language", "en"}, {"smart_workspace_enabled", workspace}, {"workspace_profile_completed", true}});
    QFile::remove(TokenStore::session_path());
    if (session) TokenStore::save_token(*session);
  }

  // The first device registration is answered only when the server releases it.
  void hold_first_registration(const QString& prefix) {
    auto held = std::make_shared<std::atomic<bool>>(false);
    server_.on("POST", prefix + "/devices/register", [held](const RecordedRequest&) {
      ScriptedResponse r = ScriptedResponse::json(200, QByteArray(R"({"success":true})"));
      r.hold = !held->exchange(true);
      return r;
    });
  }

  // Each account context syncs against the scripted server, reading the session file.
  void with_cloud_sync(const std::optional<QString>& device_id = std::nullopt, int timeout_ms = 2000) {
    const QString origin = server_.origin();
    sw::set_cloud_sync_factory(
        [origin, device_id, timeout_ms](const sw::LocalStore& store) -> std::shared_ptr<sw::CloudSyncOutbox> {
          sw::CloudSyncServiceParts parts;
          parts.store = store;
          parts.client = std::make_shared<sw::WorkspaceCloudClient>(
              origin, QStringLiteral("/api/v1/workspace"), timeout_ms);
          parts.token_provider = []() -> std::optional<QJsonValue> {
            const auto session = TokenStore::load_token();
            return session ? std::optional<QJsonValue>(QJsonValue(*session)) : std::nullopt;
          };
          parts.device_id_provider = [device_id] { return device_id; };
          return std::make_shared<sw::CloudSyncService>(std::move(parts));
        });
  }

  // A window with a two-page document open.
  TolvanDocsApp* window_with_document(QString* path_out = nullptr) {
    TolvanDocsApp* w = windows.make();
    const QString path = home_.path() + QStringLiteral("/brief.pdf");
    testpdf::PdfBuilder().labelled_page("one").labelled_page("two").write(path);
    w->load_pdf_file(path, true);
    testsupport::drain();
    if (path_out) *path_out = path;
    return w;
  }

  QTemporaryDir home_;
  QByteArray old_home_;
  testsupport::FakeHttpServer server_;
  testsupport::ScriptedPrompter prompter_;
  platform::ScopedSeam<platform::Prompter> prompter_seam_{prompter_};
  testsupport::OwnedWindows windows;
};

TEST_F(AccountSideTest, AStartWithoutASessionShowsTheSignInCard) {
  prepare(false, std::nullopt);
  int opened = 0;
  sw::set_app_open_tracker([&opened] { ++opened; });
  TolvanDocsApp* w = windows.make();
  sw::set_app_open_tracker(nullptr);
  EXPECT_EQ(opened, 1) << "the app-open event is recorded signed out too";
  EXPECT_TRUE(w->account_side()->shows_sign_in());
  EXPECT_TRUE(ui_of(w).welcome_widget()->isHidden());
  EXPECT_TRUE(w->status_presenter()->account_chip()->isHidden());
  EXPECT_FALSE(w->commands()->menu("settings")->menuAction()->isVisible());
}

TEST_F(AccountSideTest, AStartWithASessionShowsTheSignedInViewAndTheChip) {
  prepare(false, QJsonObject{{"sessionToken", "tok"}, {"email", "Dana@Example.com"}, {"name", "Dana Levi"}});
  TolvanDocsApp* w = windows.make();
  EXPECT_FALSE(w->account_side()->shows_sign_in());
  EXPECT_FALSE(ui_of(w).welcome_widget()->isHidden());
  AccountChip* chip = w->status_presenter()->account_chip();
  EXPECT_FALSE(chip->isHidden());
  EXPECT_EQ(chip->label_text(), "dana@example.com");
  EXPECT_EQ(chip->tooltip_text(), "Dana Levi\ndana@example.com");
}

// What the start-up gate decides: a blocked version loses its session and stays
// on the card, with the notice after it; a grace period keeps the signed-in view
// and warns.
TEST_F(AccountSideTest, TheStartUpGateBlocksOrWarns) {
  struct Case {
    const char* name;
    QByteArray answer;
    bool signed_in;
    QString notice;
  };
  const std::vector<Case> cases = {
      {"blocked", R"({"latest_version":"9.0.0","minimum_version":"9.0.0"})", false, "Update required"},
      {"grace",
       R"({"latest_version":"9.0.0","minimum_version":"1.0.0","in_grace":true,"message":"5 days left"})",
       true, "Update recommended"},
  };
  qputenv("TOLVAN_FORCE_UPDATE_GATE", "1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.on("POST", "/api/saas/app-version",
               [answer = c.answer](const RecordedRequest&) { return ScriptedResponse::json(200, answer); });
    server_.clear_requests();
    prepare(false, QJsonObject{{"sessionToken", "tok"}, {"email", "dana@example.com"}});
    const size_t before = prompter_.messages().size();
    TolvanDocsApp* w = windows.make();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->account_side()->shows_sign_in() == !c.signed_in; }, 5000));
    EXPECT_EQ(QFile::exists(TokenStore::session_path()), c.signed_in);
    EXPECT_EQ(w->status_presenter()->account_chip()->isHidden(), !c.signed_in);
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompter_.messages().size() > before; }, 5000));
    EXPECT_EQ(prompter_.last_message().title, c.notice);
    // The gate asked as signed in.
    ASSERT_GE(server_.requests_to("/api/saas/app-version").size(), 1u);
    EXPECT_TRUE(
        server_.requests_to("/api/saas/app-version")[0].json().object().value("has_session").toBool());
    windows.close_all();
  }
}

// The window shows before a slow service answers the gate: what the user types
// meanwhile stays, the update chip asks on its own, and a blocked answer that
// comes after the user started working asks about the changes before the card.
TEST_F(AccountSideTest, TheWindowDoesNotWaitForTheStartUpGate) {
  qputenv("TOLVAN_FORCE_UPDATE_GATE", "1");
  ScriptedResponse held =
      ScriptedResponse::json(200, QByteArray(R"({"latest_version":"9.0.0","minimum_version":"9.0.0"})"));
  held.hold = true;
  server_.on("POST", "/api/saas/app-version", held);

  // Signed out: the card takes keys at once.
  prepare(false, std::nullopt);
  TolvanDocsApp* w = windows.make();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server_.requests_to("/api/saas/app-version").empty(); }, 5000));
  ASSERT_TRUE(w->account_side()->shows_sign_in());
  auto* card = qobject_cast<LoginView*>(w->account_side()->sign_in_view());
  ASSERT_NE(card, nullptr);
  QTest::keyClicks(card->email_input(), "dana@example.com");
  // The chip's own refresh does not wait inside the gate's request either.
  w->account_side()->refresh_update_banner();
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return server_.requests_to("/api/saas/app-version").size() == 2; }, 5000));
  server_.release_held();
  ASSERT_TRUE(QTest::qWaitFor([&] { return prompter_.messages().size() == 1; }, 5000));
  EXPECT_EQ(prompter_.last_message().title, "Update required");
  EXPECT_EQ(card->email_input()->text(), "dana@example.com") << "typed keys were lost";
  windows.close_all();

  // Signed in with unsaved work when the blocked answer comes: asked first.
  prepare(false, QJsonObject{{"sessionToken", "tok"}, {"email", "dana@example.com"}});
  server_.clear_requests();
  w = window_with_document();
  ASSERT_FALSE(w->account_side()->shows_sign_in());
  w->document_pane()->pdf_controller()->set_changed(true);
  prompter_.answer_custom(1);  // Don't save
  // This window's gate request may not have reached the server yet, and one held
  // after a release stays held: release until the blocked answer has been acted on.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        server_.release_held();
        return w->account_side()->shows_sign_in();
      },
      30000));
  EXPECT_TRUE(prompter_.all_answers_used()) << "the unsaved question was not asked";
  EXPECT_FALSE(QFile::exists(TokenStore::session_path()));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return prompter_.messages().size() >= 3 && prompter_.last_message().title == "Update required"; },
      5000));
}

// A case folder that cannot be made is told in the window, not only on the
// console: at start (the case workspace stays off) and at a sign-in whose
// account folder cannot be made.
TEST_F(AccountSideTest, ACaseFolderThatCannotBeMadeIsToldInTheWindow) {
  const auto en = [](const char* key) { return TranslationManager::table_for("en").value(key); };
  const auto notice_with = [&](const QString& line) {
    for (const platform::MessageRequest& m : prompter_.messages())
      if (m.title == en("Data notice title") && m.text.contains(line)) return true;
    return false;
  };
  const QString data_root = home_.path() + "/.tolvan-docs";
  ASSERT_TRUE(QDir().mkpath(data_root));

  // A file where the case data folder should be.
  prepare(true, QJsonObject{{"sessionToken", "tok"}, {"email", "dana@example.com"}});
  QFile blocker(data_root + "/smart_workspace");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  TolvanDocsApp* w = windows.make();
  w->show();  // notices are told in a window the user sees
  EXPECT_FALSE(w->case_side()->enabled());
  EXPECT_TRUE(QTest::qWaitFor([&] { return notice_with(en("Data notice case workspace off")); }, 5000));
  // The reason is in the interface's words, not the system's English, and its
  // folder reads as one left-to-right piece that no line break cuts.
  const QString reason = en("Data notice reason")
                             .replace("{reason}", en("Data notice cannot create folder"))
                             .section("{path}", 0, 0);
  QString unbroken = data_root + "/smart_workspace/";
  unbroken.replace("/", QString("/") + QChar(0x2060));
  EXPECT_TRUE(notice_with(reason + QChar(0x2066) + unbroken));
  EXPECT_FALSE(notice_with("Cannot create folder"));
  windows.close_all();
  QFile::remove(blocker.fileName());

  // Signed out, then signing in to an account whose folder is a file.
  platform::reset_data_notices();
  prepare(true, std::nullopt);
  w = windows.make();
  w->show();
  ASSERT_TRUE(w->case_side()->enabled());
  const std::optional<QString> key =
      sw::account_key_from_identity(QStringLiteral("ron@example.com"), std::nullopt);
  ASSERT_TRUE(key);
  QFile account(data_root + "/smart_workspace/accounts/" + *key);
  ASSERT_TRUE(QDir().mkpath(QFileInfo(account).absolutePath()));
  ASSERT_TRUE(account.open(QIODevice::WriteOnly)) << account.errorString().toStdString();
  account.close();
  const QJsonObject session{{"sessionToken", "tok"}, {"email", "ron@example.com"}};
  TokenStore::save_token(session);
  w->account_side()->on_login_success(session);
  EXPECT_TRUE(QTest::qWaitFor([&] { return notice_with(en("Data notice case data unavailable")); }, 5000));
  platform::reset_data_notices();
}

// Where the chip's e-mail and name come from: the payload, then the stored
// session, then the session token's claims.
TEST_F(AccountSideTest, IdentityPrecedenceAndTheChipLabel) {
  const QString claims_token = token_with_claims({{"email", "Claimed@Example.com"}, {"sub", "u-1"}});
  struct Case {
    const char* name;
    std::optional<QJsonObject> payload;
    std::optional<QJsonObject> session;
    QString email, display_name, label, tooltip, letter;
  };
  const std::vector<Case> cases = {
      {"payload wins", QJsonObject{{"email", " A@Example.com "}, {"full_name", "Avi"}},
       QJsonObject{{"sessionToken", "t"}, {"email", "b@example.com"}, {"name", "Bea"}}, "a@example.com",
       "Avi", "a@example.com", "Avi\na@example.com", "A"},
      {"name from the session, e-mail from the payload", QJsonObject{{"email", "a@example.com"}},
       QJsonObject{{"sessionToken", "t"}, {"user", QJsonObject{{"display_name", "Bea"}}}}, "a@example.com",
       "Bea", "a@example.com", "Bea\na@example.com", "A"},
      {"nested user e-mail", QJsonObject{{"user", QJsonObject{{"email", "n@example.com"}}}}, std::nullopt,
       "n@example.com", "", "n@example.com", "n@example.com", "N"},
      {"token claims after a browser sign-in", std::nullopt, QJsonObject{{"sessionToken", claims_token}},
       "claimed@example.com", "", "claimed@example.com", "claimed@example.com", "C"},
      {"name equal to the e-mail", QJsonObject{{"email", "same@example.com"}, {"name", "SAME@example.com"}},
       std::nullopt, "same@example.com", "SAME@example.com", "same@example.com", "same@example.com", "S"},
      {"name only", QJsonObject{{"name", "Dana"}}, std::nullopt, "", "Dana", "Dana", "Account and settings",
       "D"},
      {"nothing", std::nullopt, std::nullopt, "", "", "👤 Account", "Account and settings", "?"},
  };
  translation_manager.set_language("en");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(TokenStore::session_path());
    if (c.session) TokenStore::save_token(*c.session);
    const auto [email, name] = AccountSide::current_account_identity(c.payload);
    EXPECT_EQ(email, c.email);
    EXPECT_EQ(name, c.display_name);
    AccountChip chip([](const QString& key) { return translation_manager.translate(key); });
    chip.set_identity(email, name);
    EXPECT_EQ(chip.label_text(), c.label);
    EXPECT_EQ(chip.tooltip_text(), c.tooltip);
    EXPECT_EQ(chip.avatar_letter(), c.letter);
  }
}

// Sign-out asks about unsaved work like every other close: Cancel keeps the
// document, its changes and the session; Don't save signs out and leaves the file.
TEST_F(AccountSideTest, SignOutWithUnsavedChanges) {
  // The unsaved question's buttons: Save, Don't save, Cancel.
  constexpr int kDontSave = 1, kCancel = 2, kNotAsked = -1;
  struct Case {
    const char* name;
    StdButton sure;  // the answer to "Are you sure?"
    int unsaved;     // then the unsaved question
    bool signed_out;
  };
  const std::vector<Case> cases = {
      {"No to are you sure", StdButton::No, kNotAsked, false},
      {"Cancel on the unsaved question", StdButton::Yes, kCancel, false},
      {"Don't save", StdButton::Yes, kDontSave, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(false, QJsonObject{{"sessionToken", "tok-old"}, {"email", "dana@example.com"}});
    QString path;
    TolvanDocsApp* w = window_with_document(&path);
    ASSERT_TRUE(w->has_open_document());
    PDFController* pdf = w->document_pane()->pdf_controller();
    pdf->set_changed(true);
    QFile before(path);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    prompter_.answer(c.sure);
    if (c.unsaved != kNotAsked) prompter_.answer_custom(c.unsaved);
    w->account_side()->logout();
    EXPECT_TRUE(prompter_.all_answers_used());
    EXPECT_EQ(w->account_side()->shows_sign_in(), c.signed_out);
    EXPECT_EQ(QFile::exists(TokenStore::session_path()), !c.signed_out);
    EXPECT_EQ(w->has_open_document(), !c.signed_out);
    if (!c.signed_out) {
      EXPECT_TRUE(pdf->has_changes()) << "the changes were dropped";
    }
    if (c.signed_out) {
      EXPECT_TRUE(w->case_side()->context().context_bar()->isHidden())
          << "the closed document's bar stayed over the card";
      EXPECT_TRUE(w->case_side()->cases().case_tab_bar()->isHidden());
    }
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);
    windows.close_all();
  }
}

// After sign-out the window works on the "__logged_out__" account's own
// database: the case side, the bridge and the sync scheduler alike. The service
// hears of the sign-out once, with the old token.
TEST_F(AccountSideTest, SignOutRebindsEverythingToTheSignedOutAccount) {
  with_cloud_sync();
  server_.on("POST", "/api/auth/logout", ScriptedResponse::json(404, QByteArray(R"({"error":"not_found"})")));
  prepare(true, QJsonObject{{"sessionToken", "tok-old"}, {"email", "dana@example.com"}});
  TolvanDocsApp* w = windows.make();
  ASSERT_TRUE(ui_of(w).smart_workspace_enabled());
  const std::optional<QString> signed_in_key = w->case_side()->account_key();
  ASSERT_TRUE(signed_in_key && signed_in_key->startsWith("e_"));
  ASSERT_NE(w->account_side()->cloud_sync_scheduler(), nullptr);

  // The card as a sign-in through it left it.
  w->account_side()->ensure_sign_in_view();
  auto* card = qobject_cast<LoginView*>(w->account_side()->sign_in_view());
  ASSERT_NE(card, nullptr);
  card->email_input()->setText("dana@example.com");
  card->password_input()->setText("typed at the last sign-in");

  // A case of the account with its client identity open, typed into and not saved.
  const std::shared_ptr<sw::WorkspaceService> cases = w->case_side()->workspace_context()->workspace_service;
  const QString case_id = cases->create_workspace("Levi v. Acme").workspace.workspace_id();
  w->case_side()->bridge()->set_active_workspace_id(case_id);
  w->case_side()->context().open_client_identity_dialog();
  QPointer<ClientIdentityDialog> identity = w->case_side()->context().client_identity_dialog();
  ASSERT_TRUE(identity);
  identity->name_edit->setText("Moshe Levi");
  const auto dialogs_shown = [] {
    QStringList shown;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (qobject_cast<QDialog*>(top) && top->isVisible()) shown << top->metaObject()->className();
    return shown;
  };

  // The account's other windows, in this window and in a second one.
  TolvanDocsApp* second = windows.make();
  ASSERT_FALSE(second->account_side()->shows_sign_in());
  const QString brief = home_.path() + QStringLiteral("/claim.pdf");
  testpdf::PdfBuilder().labelled_page("Statement of claim").write(brief);
  w->load_pdf_file(brief, true);
  testsupport::drain();
  ASSERT_TRUE(w->has_open_document());
  struct AccountWindow {
    const char* name;
    std::function<QWidget*()> open;
  };
  const AccountWindow account_windows[] = {
      {"find in the document",
       [&]() -> QWidget* {
         w->document_pane()->show_pdf_find_dialog();
         return w->document_pane()->find_dialog();
       }},
      {"Today's Work",
       [&]() -> QWidget* {
         ui_of(w->case_side()->panel().workspace_panel()).open_todays_work();
         return ui_of(w->case_side()->panel().workspace_panel()).todays_work_dialog();
       }},
      {"all deadlines",
       [&]() -> QWidget* {
         ui_of(w->case_side()->panel().workspace_panel()).all_deadlines_btn()->click();
         return ui_of(w->case_side()->panel().workspace_panel()).all_deadlines_dialog();
       }},
      {"Today's Work of the second window",
       [&]() -> QWidget* {
         ui_of(second->case_side()->panel().workspace_panel()).open_todays_work();
         return ui_of(second->case_side()->panel().workspace_panel()).todays_work_dialog();
       }},
      {"the client identity of the second window",
       [&]() -> QWidget* {
         second->case_side()->bridge()->set_active_workspace_id(case_id);
         second->case_side()->context().open_client_identity_dialog();
         return second->case_side()->context().client_identity_dialog();
       }},
      // Any window a part of the program keeps beside its main window.
      {"another window of the second window",
       [&]() -> QWidget* {
         auto* other = new QDialog(second);
         other->setAttribute(Qt::WA_DeleteOnClose);
         other->show();
         return other;
       }},
  };
  QList<QPointer<QWidget>> opened;
  for (const AccountWindow& row : account_windows) {
    SCOPED_TRACE(row.name);
    QWidget* shown = row.open();
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(shown->isVisible());
    opened << shown;
  }
  const auto windows_shown = [&] {
    QStringList shown;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible() && top != w && top != second) shown << top->metaObject()->className();
    return shown;
  };

  // Cancel at the identity's question keeps the account, the dialog and its typing.
  prompter_.answer(StdButton::Yes).answer_custom(2);
  w->account_side()->logout();
  EXPECT_TRUE(prompter_.all_answers_used()) << "the identity's typing was not asked about";
  EXPECT_FALSE(w->account_side()->shows_sign_in());
  ASSERT_TRUE(identity && identity->isVisible());
  EXPECT_EQ(identity->name_edit->text(), "Moshe Levi");
  for (qsizetype i = 0; i < opened.size(); ++i)
    EXPECT_TRUE(opened[i] && opened[i]->isVisible()) << account_windows[i].name << " closed on a Cancel";

  prompter_.answer(StdButton::Yes).answer_custom(1);  // Don't Save
  w->account_side()->logout();
  testsupport::drain();
  EXPECT_TRUE(prompter_.all_answers_used());
  EXPECT_FALSE(identity) << "the client identity stayed over the sign-in card";
  EXPECT_EQ(dialogs_shown(), QStringList()) << "a window of the account stayed open";
  EXPECT_EQ(windows_shown(), QStringList()) << "a window of the account stayed over the sign-in card";
  for (qsizetype i = 0; i < opened.size(); ++i)
    EXPECT_FALSE(opened[i] && opened[i]->isVisible()) << account_windows[i].name << " stayed open";
  EXPECT_EQ(w->document_pane()->find_dialog(), nullptr) << "the find window keeps the account's search";
  EXPECT_TRUE(second->account_side()->shows_sign_in());
  EXPECT_TRUE(cases->get_client_identity(case_id).client_name.isEmpty());
  EXPECT_TRUE(w->account_side()->shows_sign_in());
  EXPECT_TRUE(card->password_input()->text().isEmpty()) << "the card kept the password for the next person";
  EXPECT_EQ(w->case_side()->account_key(), sw::LOGGED_OUT_ACCOUNT_KEY);
  const QString database = w->case_side()->case_database_path().value_or(QString());
  EXPECT_TRUE(database.contains(sw::LOGGED_OUT_ACCOUNT_KEY)) << database.toStdString();
  EXPECT_EQ(w->case_side()->bridge()->account_key(), sw::LOGGED_OUT_ACCOUNT_KEY);
  EXPECT_EQ(w->case_side()->bridge()->context().store.database_path(), database);
  EXPECT_EQ(w->account_side()->cloud_sync_scheduler()->sync_service()->store().database_path(), database);
  EXPECT_TRUE(w->status_presenter()->currentMessage().contains("Logged out"));

  // The sync's own requests may come first: wait for the sign-out itself.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server_.requests_to("/api/auth/logout").empty(); }, 30000));
  const auto logouts = server_.requests_to("/api/auth/logout");
  ASSERT_EQ(logouts.size(), 1u);
  EXPECT_EQ(logouts[0].header("authorization"), "Bearer tok-old");

  // Signing in again binds the account's own database once more.
  TokenStore::save_token(QJsonObject{{"sessionToken", "tok-new"}, {"email", "dana@example.com"}});
  w->account_side()->on_login_success(
      QJsonObject{{"sessionToken", "tok-new"}, {"email", "dana@example.com"}});
  EXPECT_FALSE(w->account_side()->shows_sign_in());
  EXPECT_EQ(w->case_side()->account_key(), signed_in_key);
  EXPECT_EQ(w->account_side()->cloud_sync_scheduler()->sync_service()->store().database_path(),
            w->case_side()->case_database_path().value_or(QString()));
}

// A sync the service refused for the session (401) first says the session ended,
// then leads to the sign-in card after the unsaved question: Cancel keeps the work
// (and is not asked again for the same refusal), keeps the notice in view and stops
// syncing until the next sign-in; with nothing unsaved the card comes at once.
TEST_F(AccountSideTest, ARefusedSessionAsksAboutUnsavedWorkBeforeTheCard) {
  with_cloud_sync();
  prepare(true, QJsonObject{{"sessionToken", "tok"}, {"email", "dana@example.com"}});
  TolvanDocsApp* w = window_with_document();
  ASSERT_NE(w->account_side()->cloud_sync_scheduler(), nullptr);
  w->document_pane()->pdf_controller()->set_changed(true);
  const QJsonObject refused{
      {"push", QJsonObject{{"ok", false}, {"status_code", 401}, {"error", "unauthorized"}}},
      {"pull", QJsonObject{{"skipped", true}, {"reason", "disabled"}}},
      {"import", QJsonObject{{"skipped", true}, {"reason", "disabled"}}}};
  const size_t before = prompter_.messages().size();
  prompter_.answer(StdButton::Ok);  // the session ended
  prompter_.answer_custom(2);       // Cancel
  emit w->account_side()->cloud_sync_scheduler()->sync_completed(refused);
  testsupport::drain(20);
  EXPECT_TRUE(prompter_.all_answers_used()) << "the unsaved question was not asked";
  const auto asked_now = prompter_.messages();
  ASSERT_GE(asked_now.size(), before + 2);
  EXPECT_EQ(asked_now[before].title, "Signed out by the service") << "the reason did not come first";
  EXPECT_FALSE(w->account_side()->shows_sign_in());
  EXPECT_TRUE(w->has_open_document());
  EXPECT_TRUE(QFile::exists(TokenStore::session_path()));
  EXPECT_TRUE(w->status_presenter()->session_notice()->isVisibleTo(w->status_presenter()));
  EXPECT_TRUE(w->account_side()->cloud_sync_scheduler()->is_stopped()) << "sync goes on being refused";
  const size_t asked = prompter_.messages().size();
  emit w->account_side()->cloud_sync_scheduler()->sync_completed(refused);
  testsupport::drain(20);
  EXPECT_EQ(prompter_.messages().size(), asked) << "asked again while the first answer stands";

  // After a sign-in sync runs again and the next refusal counts anew; nothing unsaved now.
  w->account_side()->on_login_success(QJsonObject{{"sessionToken", "tok"}, {"email", "dana@example.com"}});
  EXPECT_FALSE(w->status_presenter()->session_notice()->isVisibleTo(w->status_presenter()));
  EXPECT_FALSE(w->account_side()->cloud_sync_scheduler()->is_stopped());
  w->document_pane()->pdf_controller()->set_changed(false);
  prompter_.answer(StdButton::Ok);
  emit w->account_side()->cloud_sync_scheduler()->sync_completed(refused);
  testsupport::drain(20);
  EXPECT_TRUE(w->account_side()->shows_sign_in());
  EXPECT_FALSE(QFile::exists(TokenStore::session_path()));
  EXPECT_EQ(w->case_side()->account_key(), sw::LOGGED_OUT_ACCOUNT_KEY);
}

// A sign-in to another account while the last account's sync runs: that run's
// answer (here the old session refused) is not the new account's and changes nothing.
TEST_F(AccountSideTest, ARunOfTheAccountBeforeReportsNothingAfterTheRebind) {
  // Far longer than the test waits: only the release ends the held answer, however
  // slowly this thread gets to the rebind.
  with_cloud_sync(QStringLiteral("v1:") + QString(64, QLatin1Char('d')), 60000);
  const QString prefix = QStringLiteral("/api/v1/workspace");
  server_.on("POST", prefix + "/devices/register",
             ScriptedResponse::json(200, QByteArray(R"({"success":true})")));
  auto held_once = std::make_shared<std::atomic<bool>>(false);
  server_.on("GET", prefix + "/sync/status", [held_once](const RecordedRequest&) {
    if (held_once->exchange(true)) return ScriptedResponse::json(200, QByteArray(R"({"cursor":"0"})"));
    ScriptedResponse refused = ScriptedResponse::json(401, QByteArray(R"({"error":"unauthorized"})"));
    refused.hold = true;
    return refused;
  });
  prepare(true, QJsonObject{{"sessionToken", "tok-a"}, {"email", "a@example.com"}});
  TolvanDocsApp* w = windows.make();
  ASSERT_NE(w->account_side()->cloud_sync_scheduler(), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server_.requests_to(prefix + "/sync/status").empty(); }, 5000))
      << "the set-up's sync did not run";
  ASSERT_TRUE(w->account_side()->cloud_sync_scheduler()->is_running());

  const QJsonObject b{{"sessionToken", "tok-b"}, {"email", "b@example.com"}};
  TokenStore::save_token(b);
  w->account_side()->on_login_success(b);
  // An answer released before the server held it stays held: release until the run ended.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        server_.release_held();
        return !w->account_side()->cloud_sync_scheduler()->is_running();
      },
      30000));
  testsupport::drain(20);
  EXPECT_FALSE(w->account_side()->shows_sign_in())
      << "the old account's refused session signed the new one out";
  EXPECT_TRUE(QFile::exists(TokenStore::session_path()));
}

// Switching sync on registers this device with the service. A service that is slow
// to answer holds neither the window's set-up nor a sign-in: the registration waits
// on the sync worker, and once answered sync is on and a run follows.
TEST_F(AccountSideTest, DeviceRegistrationWaitsOnTheSyncWorkerNotTheWindow) {
  const QString prefix = QStringLiteral("/api/v1/workspace");
  for (const bool at_sign_in : {false, true}) {
    SCOPED_TRACE(at_sign_in ? "sign-in" : "window set-up");
    server_.clear_requests();
    with_cloud_sync(QStringLiteral("v1:") + QString(64, QLatin1Char('e')), 10000);
    hold_first_registration(prefix);
    server_.on("GET", prefix + "/sync/status", ScriptedResponse::json(200, QByteArray(R"({"cursor":"0"})")));
    // Another account each time: sync is still off for it.
    const QJsonObject session{{"sessionToken", "tok"},
                              {"email", at_sign_in ? "noa@example.com" : "dana@example.com"}};
    prepare(true, at_sign_in ? std::nullopt : std::optional<QJsonObject>(session));
    TolvanDocsApp* w = windows.make();
    if (at_sign_in) {
      ASSERT_TRUE(w->account_side()->shows_sign_in());
      TokenStore::save_token(session);
      w->account_side()->on_login_success(session);
    }
    ASSERT_NE(w->account_side()->cloud_sync_scheduler(), nullptr);
    // Asked for, and still unanswered, while the window goes on.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !server_.requests_to(prefix + "/devices/register").empty(); }, 5000));
    EXPECT_FALSE(w->account_side()->cloud_sync_scheduler()->sync_service()->is_enabled());
    server_.release_held();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !server_.requests_to(prefix + "/sync/status").empty(); }, 10000))
        << "no sync ran after the registration was answered";
    EXPECT_TRUE(w->account_side()->cloud_sync_scheduler()->sync_service()->is_enabled());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !w->account_side()->cloud_sync_scheduler()->is_running(); }, 5000));
    windows.close_all();
    sw::set_cloud_sync_factory(nullptr);
  }
}

// Two windows work on one account through the application's account context: one
// case service and sync service, one scheduler (one sync thread), and this device
// registered once. The Cloud Sync dialog's Sync now is a run of that scheduler. A
// sign-out in one window and a sign-in in the other take every window along and
// rebind each once; a window opened later works on the account bound then.
TEST_F(AccountSideTest, WindowsShareTheAccountsServicesAndFollowEachRebindOnce) {
  const QString prefix = QStringLiteral("/api/v1/workspace");
  with_cloud_sync(QStringLiteral("v1:") + QString(64, QLatin1Char('f')), 30000);
  server_.on("POST", "/api/auth/logout", ScriptedResponse::json(200, QByteArray(R"({"success":true})")));
  // The first registration waits, so that a second one would be asked meanwhile.
  hold_first_registration(prefix);
  server_.on("GET", prefix + "/sync/status", ScriptedResponse::json(200, QByteArray(R"({"cursor":"0"})")));
  prepare(true, QJsonObject{{"sessionToken", "tok"}, {"email", "dana@example.com"}});
  TolvanDocsApp* first = windows.make();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !server_.requests_to(prefix + "/devices/register").empty(); }, 5000));
  TolvanDocsApp* second = windows.make();
  const std::vector<TolvanDocsApp*> both{first, second};

  std::set<const void*> case_services, sync_services, schedulers;
  for (TolvanDocsApp* w : both) {
    ASSERT_NE(w->account_side()->cloud_sync_scheduler(), nullptr);
    schedulers.insert(w->account_side()->cloud_sync_scheduler());
    sync_services.insert(w->account_side()->cloud_sync_scheduler()->sync_service().get());
    case_services.insert(w->case_side()->case_service().get());
  }
  const auto idle = [&] {
    for (TolvanDocsApp* w : both)
      if (w->account_side()->cloud_sync_scheduler()->is_running()) return false;
    return true;
  };
  // An answer released before it was held stays held: release until every run ended.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        server_.release_held();
        return idle() && !server_.requests_to(prefix + "/sync/status").empty();
      },
      30000));
  const size_t registrations = server_.requests_to(prefix + "/devices/register").size();
  // Figures for scripts/measure.sh.
  RecordProperty("case_services", static_cast<int>(case_services.size()));
  RecordProperty("sync_services", static_cast<int>(sync_services.size()));
  RecordProperty("schedulers", static_cast<int>(schedulers.size()));
  RecordProperty("sync_threads", static_cast<int>(schedulers.size()));  // one worker each
  RecordProperty("device_registrations", static_cast<int>(registrations));
  EXPECT_EQ(case_services.size(), 1u);
  EXPECT_EQ(sync_services.size(), 1u);
  EXPECT_EQ(schedulers.size(), 1u);
  EXPECT_EQ(registrations, 1u);

  // The dialog asks the account's scheduler for its run.
  bool scheduler_ran = false;
  prompter_.answer_dialog(QDialog::Rejected, [&](QObject* o) {
    auto* dialog = qobject_cast<CloudSyncSettingsDialog*>(o);
    ASSERT_NE(dialog, nullptr);
    QSignalSpy finished(dialog, &CloudSyncSettingsDialog::sync_finished);
    dialog->sync_now();
    scheduler_ran = first->account_side()->cloud_sync_scheduler()->is_running();
    ASSERT_TRUE(finished.wait(30000));
  });
  second->case_side()->sync().show_cloud_sync_settings();
  EXPECT_TRUE(prompter_.all_answers_used());
  EXPECT_TRUE(scheduler_ran) << "the dialog ran sync on a thread of its own";

  // Signed out in one window: the other window's unsaved work is asked about first
  // (Cancel keeps everything signed in); then every window shows the card, its
  // documents closed, and follows the account, once.
  const QString signed_in_database = first->case_side()->case_database_path().value_or(QString());
  const QString path = home_.path() + QStringLiteral("/brief.pdf");
  testpdf::PdfBuilder().labelled_page("one").write(path);
  second->load_pdf_file(path, true);
  testsupport::drain();
  ASSERT_TRUE(second->has_open_document());
  second->document_pane()->pdf_controller()->set_changed(true);
  constexpr int kDontSave = 1, kCancel = 2;
  prompter_.answer(StdButton::Yes);
  prompter_.answer_custom(kCancel);
  first->account_side()->logout();
  EXPECT_TRUE(prompter_.all_answers_used()) << "the other window's unsaved work was not asked about";
  EXPECT_FALSE(first->account_side()->shows_sign_in());
  EXPECT_TRUE(second->has_open_document());
  EXPECT_TRUE(QFile::exists(TokenStore::session_path()));
  prompter_.answer(StdButton::Yes);
  prompter_.answer_custom(kDontSave);
  first->account_side()->logout();
  EXPECT_TRUE(prompter_.all_answers_used());
  for (TolvanDocsApp* w : both) {
    EXPECT_TRUE(w->account_side()->shows_sign_in());
    EXPECT_FALSE(w->has_open_document());
    EXPECT_EQ(w->case_side()->account_key(), sw::LOGGED_OUT_ACCOUNT_KEY);
    EXPECT_TRUE(
        w->case_side()->case_database_path().value_or(QString()).contains(sw::LOGGED_OUT_ACCOUNT_KEY));
    EXPECT_EQ(w->case_side()->account_rebinds(), 1);
  }
  EXPECT_TRUE(first->account_side()->cloud_sync_scheduler()->sync_service()->store().database_path().contains(
      sw::LOGGED_OUT_ACCOUNT_KEY));

  // Signed in in the other: every window follows again, once.
  const QJsonObject session{{"sessionToken", "tok-2"}, {"email", "dana@example.com"}};
  TokenStore::save_token(session);
  second->account_side()->on_login_success(session);
  for (TolvanDocsApp* w : both) {
    EXPECT_FALSE(w->account_side()->shows_sign_in());
    EXPECT_EQ(w->case_side()->case_database_path().value_or(QString()), signed_in_database);
    EXPECT_EQ(w->case_side()->account_rebinds(), 2);
  }
  EXPECT_EQ(first->account_side()->cloud_sync_scheduler()->sync_service()->store().database_path(),
            signed_in_database);

  // A window opened now works on the account bound now, whatever the session file says.
  TokenStore::save_token(QJsonObject{{"sessionToken", "tok-3"}, {"email", "ron@example.com"}});
  TolvanDocsApp* third = windows.make();
  EXPECT_EQ(third->case_side()->case_database_path().value_or(QString()), signed_in_database);
  EXPECT_EQ(third->account_side()->cloud_sync_scheduler(), first->account_side()->cloud_sync_scheduler());
}

TEST_F(AccountSideTest, TheUpdateChipShowsANewerVersionFromTheService) {
  qputenv("TOLVAN_FORCE_UPDATE_GATE", "1");
  server_.on(
      "POST", "/api/saas/app-version",
      ScriptedResponse::json(200, QByteArray(R"({"latest_version":"9.1.0","minimum_version":"1.0.0"})")));
  prepare(false, QJsonObject{{"sessionToken", "tok"}, {"email", "dana@example.com"}});
  translation_manager.set_language("en");
  TolvanDocsApp* w = windows.make();
  UpdateAvailableButton* chip = w->status_presenter()->update_banner();
  ASSERT_NE(chip, nullptr);
  w->account_side()->refresh_update_banner();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !chip->latest_version.isEmpty(); }, 5000));
  EXPECT_EQ(chip->latest_version, "9.1.0");
  EXPECT_EQ(chip->text(), "Update available — v9.1.0");
}

}  // namespace
