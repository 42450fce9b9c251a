// The cloud sync settings dialog against the scripted server: what it shows signed
// in and signed out, what Save and Sync now refuse, and how a run's answer is told.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>

#include "platform/seam.h"
#include "smart_workspace/application/cloud_sync_scheduler.h"
#include "smart_workspace/application/cloud_sync_service.h"
#include "smart_workspace/infrastructure/cloud/workspace_cloud_client.h"
#include "smart_workspace/infrastructure/persistence/local_store.h"
#include "support/fake_http_server.h"
#include "support/scripted_prompter.h"
#include "translations/translation_manager.h"
#include "views/settings/cloud_sync_settings_dialog.h"

namespace {

using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

const QString kPrefix = QStringLiteral("/api/v1/workspace");
const QString kDevice = QStringLiteral("v1:") + QString(64, QLatin1Char('b'));

ScriptedResponse json(int status, const QJsonObject& body) {
  return ScriptedResponse::json(status, QJsonDocument(body));
}

class CloudSyncSettingsDialogTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    store_ = std::make_unique<sw::LocalStore>(dir_.path() + QStringLiteral("/account/workspace.db"));
    answer("POST", "/devices/register", 200, {{"success", true}});
    server_.on("POST", kPrefix + "/sync/push", [](const RecordedRequest& r) {
      QJsonArray accepted;
      for (const QJsonValue& m : r.json().object().value("mutations").toArray())
        accepted.append(m.toObject().value("mutation_id"));
      return json(200, {{"accepted", accepted}, {"conflicts", QJsonArray()}});
    });
    answer("GET", "/sync/status", 200, {{"cursor", "0"}});
    answer("GET", "/sync/pull", 200, {{"changes", QJsonArray()}, {"cursor", "0"}, {"has_more", false}});
    answer("GET", "/deadlines", 200, {{"items", QJsonArray()}});
  }

  // The route always gives this answer (until scripted again).
  void answer(const QByteArray& method, const QString& path, int status, const QJsonObject& body) {
    server_.on(method, kPrefix + path, [status, body](const RecordedRequest&) { return json(status, body); });
  }

  std::shared_ptr<sw::CloudSyncService> service(const QString& origin = {}, int timeout_ms = 3000) {
    sw::CloudSyncServiceParts parts;
    parts.store = *store_;
    parts.client = std::make_shared<sw::WorkspaceCloudClient>(origin.isEmpty() ? server_.origin() : origin,
                                                              kPrefix, timeout_ms);
    parts.token_provider = [this]() -> std::optional<QJsonValue> {
      if (!signed_in_) return std::nullopt;
      return QJsonValue(QJsonObject{{"sessionToken", "tok-dialog"}});
    };
    parts.device_id_provider = [this]() -> std::optional<QString> { return device_; };
    return std::make_shared<sw::CloudSyncService>(std::move(parts));
  }

  // The dialog's runs are those of a scheduler of the service, as the account's in the
  // program; it runs only when asked (no start, no debounced runs).
  std::unique_ptr<CloudSyncSettingsDialog> dialog(const std::shared_ptr<sw::CloudSyncService>& sync) {
    sw::CloudSyncSchedulerTimings asked_only;
    asked_only.debounce_ms = 3600 * 1000;
    schedulers_.push_back(std::make_unique<sw::CloudSyncScheduler>(sync, nullptr, asked_only));
    auto d = std::make_unique<CloudSyncSettingsDialog>(
        [](const QString& key) {
          return TranslationManager::table_for(QStringLiteral("en")).value(key, key);
        },
        schedulers_.back().get());
    d->show();
    return d;
  }

  // Save, then the end of switching sync on (a network call on a thread of its own).
  static void save_and_wait(CloudSyncSettingsDialog& d) {
    d.save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d.is_syncing(); }, 10000)) << "switching on did not end";
  }

  // Sync now, then the run's end.
  static void run_sync(CloudSyncSettingsDialog& d) {
    QSignalSpy finished(&d, &CloudSyncSettingsDialog::sync_finished);
    d.sync_now();
    ASSERT_TRUE(finished.wait(10000)) << "the run did not end";
  }

  QTemporaryDir dir_;
  std::unique_ptr<sw::LocalStore> store_;
  testsupport::FakeHttpServer server_;
  // Stopped (and their runs joined) before the server goes.
  std::vector<std::unique_ptr<sw::CloudSyncScheduler>> schedulers_;
  testsupport::ScriptedPrompter prompter_;
  platform::ScopedSeam<platform::Prompter> prompter_seam_{prompter_};
  bool signed_in_ = true;
  QString device_ = kDevice;
};

TEST_F(CloudSyncSettingsDialogTest, SignedInWithSyncOffChecksTheBoxAndCancelChangesNothing) {
  auto sync = service();
  auto d = dialog(sync);
  EXPECT_TRUE(d->enable_box()->isChecked());
  EXPECT_TRUE(d->sync_now_button()->isEnabled());
  const QStringList lines = d->status_text().split('\n');
  EXPECT_EQ(lines.value(0), "Signed in: yes");
  EXPECT_EQ(lines.value(1), "Pending changes: 0");
  EXPECT_EQ(lines.value(4), "Last sync: never");
  EXPECT_EQ(lines.value(5), "Device: v1:bbbbbbbbbbbb…") << "a 67-character id shows its first 15 characters";
  EXPECT_EQ(lines.value(6), "Tip: click Save to keep cloud sync enabled.");
  d->cancel_button()->click();
  EXPECT_FALSE(sync->is_enabled());
  EXPECT_EQ(server_.request_count(), 0);
}

TEST_F(CloudSyncSettingsDialogTest, SignedOutRefusesSaveAndStaysOpen) {
  signed_in_ = false;
  auto sync = service();
  auto d = dialog(sync);
  EXPECT_EQ(d->status_text().split('\n').value(0), "Signed in: no");
  EXPECT_FALSE(d->enable_box()->isChecked());
  EXPECT_FALSE(d->sync_now_button()->isEnabled());
  d->enable_box()->setChecked(true);
  EXPECT_FALSE(d->sync_now_button()->isEnabled()) << "Sync now needs a session";
  d->save();
  EXPECT_EQ(prompter_.last_message().text, "Sign in to your Tolvan account before enabling cloud sync.");
  EXPECT_EQ(prompter_.last_message().title, "Cloud Sync");
  EXPECT_TRUE(d->isVisible()) << "a refused Save keeps the dialog open";
  EXPECT_FALSE(sync->is_enabled());
}

TEST_F(CloudSyncSettingsDialogTest, SaveSwitchesOnAndOffAndAFailedRegistrationIsTold) {
  answer("POST", "/devices/register", 503, {{"error", "down"}});
  auto sync = service();
  {
    auto d = dialog(sync);
    save_and_wait(*d);
    EXPECT_EQ(prompter_.last_message().text,
              "Could not register this device with the cloud. Check your connection and try again.");
    EXPECT_TRUE(d->isVisible());
  }
  answer("POST", "/devices/register", 200, {{"success", true}});
  {
    auto d = dialog(sync);
    save_and_wait(*d);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_TRUE(sync->is_enabled());
  }
  {
    auto d = dialog(sync);
    EXPECT_EQ(d->status_text().split('\n').size(), 6) << "no reminder while sync is on";
    d->enable_box()->setChecked(false);
    d->save();
    EXPECT_FALSE(sync->is_enabled());
  }
}

// Sync now runs on a thread of its own; each answer of the server becomes its message.
TEST_F(CloudSyncSettingsDialogTest, SyncNowTellsTheOutcomeOfTheRun) {
  struct Case {
    const char* name;
    std::function<void(CloudSyncSettingsDialogTest&)> script;
    QString origin;  // empty: the scripted server
    platform::MessageIcon icon;
    QString text;
  };
  const std::vector<Case> cases = {
      {"all accepted", [](CloudSyncSettingsDialogTest&) {}, {}, platform::MessageIcon::Information, {}},
      {"push refused",
       [](CloudSyncSettingsDialogTest& t) {
         t.answer("POST", "/sync/push", 500, {{"error", "boom"}});
       },
       {},
       platform::MessageIcon::Warning,
       "Sync failed (HTTP 500)."},
      {"server unreachable", [](CloudSyncSettingsDialogTest&) {}, QStringLiteral("http://127.0.0.1:9"),
       platform::MessageIcon::Warning, "Sync failed (HTTP 0)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.script(*this);
    auto sync = service();
    ASSERT_TRUE(sync->enable());
    // A change waits so that the push has something to send.
    sw::CaseCatalogEntry entry;
    entry.workspace_id = QStringLiteral("case-1");
    entry.case_name = QStringLiteral("Lease");
    sync->queue_case_upsert(entry);
    const int waiting = sync->pending_count();
    ASSERT_GT(waiting, 0);
    auto run_on = c.origin.isEmpty() ? sync : service(c.origin);
    auto d = dialog(run_on);
    run_sync(*d);
    ASSERT_FALSE(prompter_.messages().empty());
    EXPECT_EQ(prompter_.last_message().icon, c.icon);
    const QString expected =
        c.icon == platform::MessageIcon::Information
            ? QStringLiteral("Sync complete. Uploaded %1 %2, applied 0 from cloud.")
                  .arg(waiting)
                  .arg(waiting == 1 ? "change" : "changes")
            : c.text;
    EXPECT_EQ(prompter_.last_message().text, expected);
    EXPECT_TRUE(d->sync_now_button()->isEnabled());
    EXPECT_FALSE(d->is_syncing());
  }
}

// Sync now with sync still off switches it on first; registering this device is a
// network call, so it goes on the run's thread while the dialog shows it is busy.
TEST_F(CloudSyncSettingsDialogTest, SwitchingSyncOnRegistersOffTheDialogsThread) {
  server_.on("POST", kPrefix + "/devices/register", [](const RecordedRequest&) {
    ScriptedResponse held = json(200, {{"success", true}});
    held.hold = true;
    return held;
  });
  auto sync = service();
  auto d = dialog(sync);
  QSignalSpy finished(d.get(), &CloudSyncSettingsDialog::sync_finished);
  d->sync_now();
  ASSERT_TRUE(server_.wait_for_requests(1));
  EXPECT_TRUE(d->is_syncing());
  EXPECT_FALSE(d->busy_indicator()->isHidden());
  server_.release_held();
  ASSERT_TRUE(finished.wait(10000));
  EXPECT_TRUE(sync->is_enabled());
  EXPECT_EQ(prompter_.last_message().icon, platform::MessageIcon::Information);
  EXPECT_FALSE(d->is_syncing());

  // A refused registration is told as at Save, and sync stays off.
  answer("POST", "/devices/register", 503, {{"error", "down"}});
  auto off = service();
  off->disable();
  auto d2 = dialog(off);
  d2->enable_box()->setChecked(true);
  run_sync(*d2);
  EXPECT_EQ(prompter_.last_message().text,
            "Could not register this device with the cloud. Check your connection and try again.");
  EXPECT_FALSE(off->is_enabled());
  EXPECT_TRUE(d2->sync_now_button()->isEnabled());

  // Save switching sync on waits for the registration the same way: busy, still open.
  auto held_again = std::make_shared<std::atomic<bool>>(false);
  server_.on("POST", kPrefix + "/devices/register", [held_again](const RecordedRequest&) {
    ScriptedResponse r = json(200, {{"success", true}});
    r.hold = !held_again->exchange(true);
    return r;
  });
  auto d3 = dialog(off);
  d3->enable_box()->setChecked(true);
  const size_t before = server_.requests_to(kPrefix + "/devices/register").size();
  d3->save();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return server_.requests_to(kPrefix + "/devices/register").size() > before; }, 5000));
  EXPECT_TRUE(d3->is_syncing());
  EXPECT_TRUE(d3->isVisible());
  d3->reject();
  EXPECT_TRUE(d3->isVisible()) << "the dialog went while switching on";
  server_.release_held();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !d3->is_syncing(); }, 10000));
  EXPECT_EQ(d3->result(), QDialog::Accepted);
  EXPECT_TRUE(off->is_enabled());
}

// Cancel while Sync now runs against a slow service stops the run (its network call
// is given up, not waited for) and closes the dialog; the account's later runs go on.
TEST_F(CloudSyncSettingsDialogTest, CancelStopsARunAndClosesTheDialog) {
  server_.on("POST", kPrefix + "/sync/push", [](const RecordedRequest&) {
    ScriptedResponse held = json(200, {{"accepted", QJsonArray()}, {"conflicts", QJsonArray()}});
    held.hold = true;
    return held;
  });
  // Far longer than the test waits: only the cancel can end the push.
  auto sync = service({}, 60000);
  ASSERT_TRUE(sync->enable());
  sw::CaseCatalogEntry entry;
  entry.workspace_id = QStringLiteral("case-2");
  entry.case_name = QStringLiteral("Appeal");
  sync->queue_case_upsert(entry);
  auto d = dialog(sync);
  d->sync_now();
  ASSERT_TRUE(server_.wait_for_requests(1 + 1));  // the push waits on the server
  EXPECT_TRUE(d->is_syncing());
  EXPECT_FALSE(d->busy_indicator()->isHidden());
  EXPECT_FALSE(d->sync_now_button()->isEnabled());
  EXPECT_FALSE(d->save_button()->isEnabled());
  ASSERT_TRUE(d->cancel_button()->isEnabled());
  d->cancel_button()->click();
  EXPECT_FALSE(d->isVisible()) << "Cancel left the dialog open during the run";
  EXPECT_EQ(d->result(), QDialog::Rejected);
  EXPECT_TRUE(prompter_.messages().empty()) << "the stopped run was reported";

  // The run ends without its answer, and the next run of the account pushes as usual.
  server_.on("POST", kPrefix + "/sync/push", [](const RecordedRequest& r) {
    QJsonArray accepted;
    for (const QJsonValue& m : r.json().object().value("mutations").toArray())
      accepted.append(m.toObject().value("mutation_id"));
    return json(200, {{"accepted", accepted}, {"conflicts", QJsonArray()}});
  });
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        try {
          sync->sync_now();
        } catch (const std::exception&) {
          return false;  // still waiting for the stopped run
        }
        return sync->pending_count() == 0;
      },
      20000));
  server_.release_held();
}

}  // namespace
