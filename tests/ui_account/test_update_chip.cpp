/*
 * Tests the update chip against policy answers, both handed to it directly and fetched from a
 * scripted local server. A policy decides whether the chip is visible, its label and its tooltip,
 * and a click leads either to the URL opener or to a signal. The free functions for refreshing the
 * chip and for the manual check are driven through the same server route, so each test scripts the
 * answer before calling them. The refresh finishes later through the event loop, while the manual
 * check has shown its message by the time it returns.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "account/account_fixture.h"
#include "core/account/token_store.h"
#include "core/ui/update_available_button.h"
#include "support/event_loop.h"
#include "support/scripted_prompter.h"
#include "translations/translation_manager.h"

using account_test::AccountTest;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

namespace {

QJsonObject policy(const QByteArray& json) { return QJsonDocument::fromJson(json).object(); }

class UpdateChip : public AccountTest {
 protected:
  UpdateChip() : prompter_seam_(prompter_) {}
  void SetUp() override {
    AccountTest::SetUp();
    // Set for each test and removed in TearDown, because environment variables belong to the whole
    // process and would carry over into later tests.
    qputenv("TOLVAN_FORCE_UPDATE_GATE", "1");
  }
  void TearDown() override {
    qunsetenv("TOLVAN_FORCE_UPDATE_GATE");
    // Cleared here too because a test may end with it still set, as the refresh test does, or stop
    // early at a failed ASSERT.
    qunsetenv("TOLVAN_SKIP_UPDATE_GATE");
    AccountTest::TearDown();
  }
  // Can be called again within a test to change the answer for later requests. The handler
  // captures the body by value because it runs after this function has returned.
  void answer_policy(const QByteArray& body) {
    server_.on("POST", "/api/saas/app-version",
               [=](const RecordedRequest&) { return ScriptedResponse::json(200, body); });
  }

  // Declared before the seam that is constructed with it: members are built in this order and
  // destroyed in reverse, so the prompter outlives the seam.
  testsupport::ScriptedPrompter prompter_;
  platform::ScopedSeam<platform::Prompter> prompter_seam_;
  UpdateAvailableButton chip_;
};

}  // namespace

TEST_F(UpdateChip, FixedTraits) {
  EXPECT_EQ(chip_.objectName(), QStringLiteral("updateAvailableBtn"));
  EXPECT_EQ(chip_.height(), 24);
  EXPECT_EQ(chip_.focusPolicy(), Qt::NoFocus);
  EXPECT_TRUE(chip_.isFlat());
  EXPECT_TRUE(chip_.isHidden());
}

TEST_F(UpdateChip, ShowsForNewerVersionsAndGracePeriods) {
  struct Case {
    const char* name;
    QByteArray policy;
    bool shown;
    QString label;
    QString tooltip;
  };
  const QString available = t("A new version is available. Click to download.");
  const QString soon = t("A new version is required soon. Click to download.");
  // One chip goes through the rows in order, so a hidden row that follows a shown one also proves
  // that the chip is taken away again. The day count is the number that goes with "days": "Update
  // within 5 days, by day 12" gives 5, and "Version 3 needed" gives none. A forced update shows
  // only when the latest version is newer, so 2.6 against 2.5.1 shows and 2.5.1 against itself
  // does not. Blocked wins over an available update.
  const Case cases[] = {
      {"newer", R"({"update_available": true, "latest_version": "2.6.0", "current_version": "2.5.1"})", true,
       "Update available — v2.6.0", available},
      {"newer without a version", R"({"update_available": true})", true, "Update available", available},
      {"grace with days", R"({"in_grace": true, "message": "Update within 5 days, by day 12"})", true,
       "Install update (5 days left)", soon},
      {"grace without digits", R"({"in_grace": true, "message": "A few days left"})", true, "Install update",
       soon},
      {"digits but no days", R"({"in_grace": true, "message": "Version 3 needed"})", true, "Install update",
       soon},
      {"forced newer", R"({"force_update": true, "latest_version": "2.6", "current_version": "2.5.1"})", true,
       "Update available — v2.6", available},
      {"forced but current",
       R"({"force_update": true, "latest_version": "2.5.1", "current_version": "2.5.1"})", false, "", ""},
      {"blocked", R"({"blocked": true, "update_available": true})", false, "", ""},
      {"up to date", R"({"update_available": false, "latest_version": "2.5.1"})", false, "", ""},
  };
  for (const Case& c : cases) {
    chip_.apply_policy(policy(c.policy));
    EXPECT_EQ(!chip_.isHidden(), c.shown) << c.name;
    if (c.shown) {
      EXPECT_EQ(chip_.text(), c.label) << c.name;
      EXPECT_EQ(chip_.toolTip(), c.tooltip) << c.name;
    }
  }
  chip_.apply_policy(QJsonValue(QStringLiteral("not an object")));
  EXPECT_TRUE(chip_.isHidden());
}

TEST_F(UpdateChip, ClickOpensTheDownloadOrAsksForCheckForUpdates) {
  QSignalSpy spy(&chip_, &UpdateAvailableButton::check_for_updates_requested);
  // The address is read from the camel-case key here and from download_url in the manual check
  // below.
  chip_.apply_policy(policy(R"({"update_available": true, "downloadUrl": "https://dl.example/app"})"));
  chip_.click();
  ASSERT_EQ(opener_.urls().size(), 1u);
  EXPECT_EQ(opener_.urls()[0], QUrl("https://dl.example/app"));
  EXPECT_EQ(spy.size(), 0);

  // Neither a missing address nor one with the smb scheme reaches the opener; both clicks emit the
  // signal instead.
  for (const QByteArray& p :
       {QByteArray(R"({"update_available": true})"),
        QByteArray(R"({"update_available": true, "download_url": "smb://share/app"})")}) {
    chip_.apply_policy(policy(p));
    chip_.click();
  }
  EXPECT_EQ(spy.size(), 2);
  EXPECT_EQ(opener_.urls().size(), 1u);
}

TEST_F(UpdateChip, RefreshAsksAsSignedInAndKeepsTheChipOnFailure) {
  answer_policy(R"({"latest_version": "99.0"})");
  // The stored token is what makes the request report authenticated as true; the manual check test
  // stores none and expects false.
  TokenStore::save_token(QStringLiteral("tok"));
  refresh_update_available_banner(&chip_);
  EXPECT_TRUE(chip_.isHidden()) << "the refresh waited for its answer";
  // The answer carries only latest_version, so the chip appears because 99.0 is newer than the
  // running version.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !chip_.isHidden(); }, 5000));
  EXPECT_EQ(chip_.text(), QStringLiteral("Update available — v99.0"));
  EXPECT_EQ(server_.requests().at(0).json().object().value("authenticated").toBool(), true);

  server_.on("POST", "/api/saas/app-version",
             [](const RecordedRequest&) { return ScriptedResponse::json(500, QByteArray("{}")); });
  refresh_update_available_banner(&chip_);
  // Reaching two requests only proves that the server was asked. The drain that follows lets the
  // failed reply be handled before the chip is checked.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server_.request_count() == 2; }, 5000));
  testsupport::drain();
  EXPECT_FALSE(chip_.isHidden());

  // A development run hides it without asking.
  qputenv("TOLVAN_SKIP_UPDATE_GATE", "yes");
  const int before = server_.request_count();
  refresh_update_available_banner(&chip_);
  EXPECT_TRUE(chip_.isHidden());
  EXPECT_EQ(server_.request_count(), before);
  refresh_update_available_banner(nullptr);
}

TEST_F(UpdateChip, CheckForUpdatesReportsAndOffersTheDownload) {
  qputenv("TOLVAN_SKIP_UPDATE_GATE", "1");  // asked all the same
  answer_policy(R"({"latest_version": "1.0"})");
  show_check_for_updates(nullptr, &chip_);
  EXPECT_EQ(prompter_.last_message().title, t("Check for Updates"));
  EXPECT_EQ(prompter_.last_message().text, QStringLiteral("You are using the latest version (2.5.1)."));
  EXPECT_EQ(server_.requests().at(0).json().object().value("authenticated").toBool(), false);

  qunsetenv("TOLVAN_SKIP_UPDATE_GATE");
  // The latest version equals the running one, yet force_update still brings up the offer. The
  // notes are expected trimmed and set off by a blank line.
  answer_policy(R"({"latest_version": "2.5.1", "force_update": true, "release_notes": "  Faster  ",
                    "download_url": "https://dl.example/new"})");
  // Picks the button by its index in custom_buttons, 0 being the download. It has to be scripted
  // first because the box is answered inside the call.
  prompter_.answer_custom(0);
  show_check_for_updates(nullptr, &chip_);
  platform::MessageRequest box = prompter_.last_message();
  EXPECT_EQ(box.title, t("Update Available"));
  EXPECT_EQ(box.text,
            QStringLiteral("A new macOS version (2.5.1) is available.\nYour version: 2.5.1\n\nFaster"));
  ASSERT_EQ(box.custom_buttons.size(), 2u);
  EXPECT_EQ(box.custom_buttons[0].text, t("Download Update"));
  EXPECT_EQ(box.custom_buttons[1].text, t("Later"));
  ASSERT_EQ(opener_.urls().size(), 1u);
  EXPECT_EQ(opener_.urls()[0], QUrl("https://dl.example/new"));
  testsupport::drain();
  EXPECT_TRUE(chip_.isHidden());  // refreshed: forced but not newer

  // The platform in the answer, not the one running the test, selects the store wording and the
  // first button's text.
  answer_policy(R"({"latest_version": "3.0", "platform": "windows"})");
  prompter_.answer_custom(1);
  show_check_for_updates(nullptr, &chip_);
  box = prompter_.last_message();
  EXPECT_EQ(box.text,
            QStringLiteral("A new Microsoft Store version (3.0) is available.\nYour version: 2.5.1"));
  EXPECT_EQ(box.custom_buttons[0].text, t("Update from Microsoft Store"));
  // Still the one address from the previous offer, since button 1 is Later and opens nothing.
  EXPECT_EQ(opener_.urls().size(), 1u);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !chip_.isHidden(); }, 5000)) << "not refreshed after the offer";

  server_.on("POST", "/api/saas/app-version",
             [](const RecordedRequest&) { return ScriptedResponse::json(502, QByteArray("{}")); });
  show_check_for_updates(nullptr, &chip_);
  EXPECT_EQ(prompter_.last_message().icon, platform::MessageIcon::Warning);
  EXPECT_EQ(prompter_.last_message().text, t("Could not check for updates. Please try again later."));
}
