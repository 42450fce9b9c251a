/*
 * Checks the usage event queue from tracking to delivery: events are filtered, stamped, kept in
 * memory and in a file, sent in batches, and put back when sending fails. Most tests keep
 * background sending off and call flush_now() themselves; those that need the sending thread turn
 * it on and wait for the server to see a request. The queue, intervals and sending switch belong
 * to the usage_events namespace and not to a test object, so the fixture resets them around every
 * test. The last two tests check the hooks through which the case workspace reaches the account
 * code.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <atomic>
#include <chrono>
#include <thread>

#include "account_fixture.h"
#include "core/account/account_services_setup.h"
#include "core/account/device_service.h"
#include "core/account/token_store.h"
#include "core/account/usage_events.h"
#include "platform/clock.h"
#include "smart_workspace/application/cloud_sync_service.h"
#include "smart_workspace/application/prepare_legal_reply_processor.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/domain/account_services.h"
#include "smart_workspace/infrastructure/persistence/local_store.h"

using account_test::AccountTest;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

namespace {

class UsageEvents : public AccountTest {
 protected:
  UsageEvents() : clock_seam_(clock_) {}
  // Sending is switched off before any event is tracked, so no request can slip in between
  // tracking and the assertions. The intervals return to their defaults because some tests shorten
  // them, and a version variable from the shell would change the app_version in the events.
  void SetUp() override {
    AccountTest::SetUp();
    usage_events::reset_for_tests();
    usage_events::set_background_sending(false);
    usage_events::set_flush_interval_ms(usage_events::FLUSH_INTERVAL_MS);
    usage_events::set_shutdown_grace_ms(usage_events::SHUTDOWN_GRACE_MS);
    qunsetenv("TOLVAN_APP_VERSION");
  }
  // The queue is reset while the server and home folder still exist; the base fixture takes those
  // down afterwards.
  void TearDown() override {
    usage_events::reset_for_tests();
    usage_events::set_background_sending(true);
    AccountTest::TearDown();
  }

  // Reads the file itself, so that it can be compared with the queue in memory. A missing file
  // looks like an empty queue.
  QJsonArray queue_file() const {
    QFile f(folder_.path() + QStringLiteral("/.tolvan-docs/analytics_queue.json"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).array();
  }
  static QStringList names(const QJsonArray& events) {
    QStringList out;
    for (const QJsonValue& e : events) out << e.toObject().value("event_name").toString();
    return out;
  }
  // The upper bound is excluded: numbered("e", 50, 250) gives e50 to e249, which is 200 names.
  static QStringList numbered(const QString& prefix, int from, int to) {
    QStringList out;
    for (int i = from; i < to; ++i) out << prefix + QString::number(i);
    return out;
  }
  QJsonArray sent_events(size_t request) const {
    return server_.requests_to("/api/analytics/events").at(request).json().object().value("events").toArray();
  }
  // Answers every later batch with success until another handler is registered; refuse_events()
  // does the same with status 503.
  void accept_events() {
    server_.on("POST", "/api/analytics/events", [](const RecordedRequest&) {
      return ScriptedResponse::json(200, QByteArray(R"({"success": true})"));
    });
  }
  void refuse_events() {
    server_.on("POST", "/api/analytics/events",
               [](const RecordedRequest&) { return ScriptedResponse::json(503, QByteArray("{}")); });
  }

  // Members are built in the order declared and destroyed in reverse, so the clock must stand
  // before the seam that installs it.
  platform::FakeClock clock_;
  platform::ScopedSeam<platform::Clock> clock_seam_;
};

}  // namespace

TEST_F(UsageEvents, PropertiesAreFilteredToMetadata) {
  // Keys are trimmed and lower-cased, so " COUNT " becomes count. Values that look like file paths
  // are dropped even under a permitted key, as is the date, which is no plain value. The keys path
  // and document_text are refused whatever they hold, and the 200 letters of reason are cut to
  // 120.
  const QVariantMap given{{"Feature", "appendix"},
                          {" COUNT ", 3},
                          {"duration_sec", 1.5},
                          {"result", true},
                          {"source", "C:\\cases\\x.pdf"},
                          {"medium", "/Users/dana/file.pdf"},
                          {"reason", QString(200, QLatin1Char('r'))},
                          {"campaign", QDateTime::currentDateTimeUtc()},
                          {"path", "anything"},
                          {"document_text", "legal content"}};
  const QJsonObject kept = usage_events::filter_properties(given);
  EXPECT_EQ(kept, (QJsonObject{{"feature", "appendix"},
                               {"count", 3},
                               {"duration_sec", 1.5},
                               {"result", true},
                               {"reason", QString(120, QLatin1Char('r'))},
                               {"client_app", "docs"}}));
  // client_app is set to "docs" only when the caller gives none; "phone" is kept.
  EXPECT_EQ(usage_events::filter_properties({{"client_app", "phone"}}).value("client_app").toString(),
            QStringLiteral("phone"));
}

TEST_F(UsageEvents, EventCarriesTheProcessAndDeviceFacts) {
  // The version has to be in the environment while the events are tracked, and is removed straight
  // afterwards so that it does not reach other tests.
  qputenv("TOLVAN_APP_VERSION", "3.0.0");
  // A blank name is ignored, which is why the file below holds two events and not three.
  usage_events::track(QStringLiteral("  "));
  usage_events::track(QStringLiteral("  Case_Created "), {{"feature", "case"}});
  usage_events::track(QStringLiteral("document_linked"), {{"feature", "document"}, {"count", 1}});
  qunsetenv("TOLVAN_APP_VERSION");

  const QJsonArray file = queue_file();
  ASSERT_EQ(names(file), (QStringList{"case_created", "document_linked"}));
  const QJsonObject e = file.at(0).toObject();
  // The time comes from the fake clock and is written in UTC with its offset spelled out.
  EXPECT_EQ(e.value("occurred_at").toString(), QStringLiteral("2024-01-15T09:00:00+00:00"));
  EXPECT_EQ(e.value("anonymous_id").toString(), usage_events::anonymous_id());
  // A UUID without braces has 32 hex digits and four hyphens, 36 characters in all.
  EXPECT_EQ(e.value("anonymous_id").toString().size(), 36);
  EXPECT_TRUE(e.value("device_id").isNull());
  EXPECT_EQ(e.value("session_id").toString().size(), 36);
  // Both events carry the same session id, since they come from one run.
  EXPECT_EQ(e.value("session_id"), file.at(1).toObject().value("session_id"));
  EXPECT_EQ(e.value("platform").toString(), QStringLiteral("Linux"));
  EXPECT_EQ(e.value("os_version").toString(), QStringLiteral("6.1.0-test"));
  EXPECT_EQ(e.value("app_version").toString(), QStringLiteral("3.0.0"));
  EXPECT_EQ(e.value("properties").toObject(), (QJsonObject{{"feature", "case"}, {"client_app", "docs"}}));

  // The queue is replaced whole, owner-only, with no temporary file left beside it.
  const QString queue_path = folder_.path() + QStringLiteral("/.tolvan-docs/analytics_queue.json");
  // Qt gives each permission group one hex digit, hence a hex mask here and not an octal one.
  // 0x0777 keeps user, group and others and drops the separate owner digit.
  EXPECT_EQ(QFileInfo(queue_path).permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser);
  EXPECT_TRUE(QDir(folder_.path() + QStringLiteral("/.tolvan-docs"))
                  .entryList({QStringLiteral(".analytics_queue.json.tmp-*")}, QDir::Files | QDir::Hidden)
                  .isEmpty());
}

TEST_F(UsageEvents, QueueKeepsTheNewest200WhileTheServiceIsUnreachable) {
  AccountClient::set_base_url(QStringLiteral("http://127.0.0.1:1"));
  // 250 events against a limit of 200 push out the oldest 50, so e50 to e249 remain.
  for (int i = 0; i < 250; ++i) usage_events::track(QStringLiteral("e%1").arg(i));
  EXPECT_EQ(names(queue_file()), numbered("e", 50, 250));
  EXPECT_FALSE(usage_events::flush_now());
  // The failed batch is back at the front, in its order.
  EXPECT_EQ(names(queue_file()), numbered("e", 50, 250));
  // Memory and file must agree after the failure, or a restart would continue from a different
  // queue.
  EXPECT_EQ(names(usage_events::queued_events()), numbered("e", 50, 250));
}

TEST_F(UsageEvents, UnsentEventsOfAnEarlierRunGoFirst) {
  QJsonArray earlier;
  // The 30 old events and the new one fit into a single pass of 40. The string appended after them
  // is no event and must be skipped without losing its neighbours.
  for (int i = 0; i < 30; ++i) earlier.append(QJsonObject{{"event_name", QStringLiteral("old%1").arg(i)}});
  earlier.append(QStringLiteral("not an object"));
  folder_.write(QStringLiteral(".tolvan-docs/analytics_queue.json"), QJsonDocument(earlier).toJson());
  // Tracking writes the queue file, so the earlier events have to be read in first or this call
  // would overwrite them.
  usage_events::track(QStringLiteral("new"));
  accept_events();
  EXPECT_TRUE(usage_events::flush_now());
  QStringList expected = numbered("old", 0, 30);
  expected << "new";
  EXPECT_EQ(names(sent_events(0)), expected);
  EXPECT_TRUE(queue_file().isEmpty());
}

TEST_F(UsageEvents, SendsAtMost40PerPassAndAFailedBatchReturnsToTheFront) {
  for (int i = 0; i < 45; ++i) usage_events::track(QStringLiteral("e%1").arg(i));
  refuse_events();
  // The pass takes e0 to e39 and is refused. Those 40 go back in front of e40 to e44, so the event
  // tracked next lands at the very end.
  EXPECT_FALSE(usage_events::flush_now());
  EXPECT_EQ(sent_events(0).size(), 40);
  usage_events::track(QStringLiteral("late"));
  QStringList expected = numbered("e", 0, 45);
  expected << "late";
  EXPECT_EQ(names(usage_events::queued_events()), expected);

  accept_events();
  EXPECT_TRUE(usage_events::flush_now());
  EXPECT_EQ(names(sent_events(1)), numbered("e", 0, 40));
  EXPECT_TRUE(usage_events::flush_now());
  // After the 40 accepted events, five of the first 45 remain, and "late" makes six.
  EXPECT_EQ(names(sent_events(2)), (QStringList{"e40", "e41", "e42", "e43", "e44", "late"}));
  EXPECT_TRUE(usage_events::flush_now());  // nothing left: no request
  // One refused and two accepted passes make three requests; the last flush reports success
  // without contacting the server.
  EXPECT_EQ(server_.requests_to("/api/analytics/events").size(), 3u);
}

TEST_F(UsageEvents, BearerOnlyWhenSignedIn) {
  accept_events();
  usage_events::track(QStringLiteral("a"));
  usage_events::flush_now();
  // The session file appears between two flushes, so the token has to be looked up when a batch is
  // sent and not remembered from the first one. The file holds access_token alone, which is
  // enough.
  folder_.write(QStringLiteral(".tolvan-docs/session.json"), R"({"access_token": "tok-1"})");
  usage_events::track(QStringLiteral("b"));
  usage_events::flush_now();
  const auto requests = server_.requests_to("/api/analytics/events");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].has_header("authorization"));
  EXPECT_EQ(requests[1].header("authorization"), QByteArray("Bearer tok-1"));
  const QJsonObject body = requests[1].json().object();
  EXPECT_EQ(body.value("product_slug").toString(), QStringLiteral("tolvan-docs"));
  EXPECT_EQ(body.value("anonymous_id").toString(), usage_events::anonymous_id());
}

// The first call writes the marker file and queues first_launch ahead of app_opened; the second
// finds the marker and queues app_opened alone. Nothing is flushed, so all three events can be
// read from the queue.
TEST_F(UsageEvents, AppOpenMarksTheFirstLaunchOnce) {
  EXPECT_TRUE(usage_events::is_first_launch());
  usage_events::track_app_open();
  EXPECT_FALSE(usage_events::is_first_launch());
  EXPECT_EQ(folder_.read(QStringLiteral(".tolvan-docs/first_launch_done")), QByteArray("1"));
  usage_events::track_app_open();
  EXPECT_EQ(names(usage_events::queued_events()), (QStringList{"first_launch", "app_opened", "app_opened"}));
}

TEST_F(UsageEvents, AnonymousIdIsKeptAndRemadeWhenBlank) {
  const QString id = usage_events::anonymous_id();
  EXPECT_EQ(usage_events::anonymous_id(), id);
  // The stored id is blanked while the module is in use, so the next call has to look at the file
  // again instead of returning a remembered value.
  folder_.write(QStringLiteral(".tolvan-docs/analytics_anonymous_id.json"), R"({"id": "  "})");
  const QString fresh = usage_events::anonymous_id();
  EXPECT_NE(fresh, id);
  EXPECT_EQ(fresh.size(), 36);
}

TEST_F(UsageEvents, BackgroundThreadSendsAndStopsAtShutdown) {
  accept_events();
  // A 20 ms interval makes the thread send almost at once, so the test does not sit through the
  // default one.
  usage_events::set_flush_interval_ms(20);
  usage_events::set_background_sending(true);
  usage_events::track(QStringLiteral("threaded"));
  ASSERT_TRUE(server_.wait_for_requests(1));
  // Shutdown comes before the checks so that the sending thread has finished with its batch when
  // the queue is read.
  usage_events::shutdown();
  EXPECT_EQ(names(sent_events(0)), QStringList{"threaded"});

  // After shutdown events are still queued, but nothing more is sent.
  usage_events::track(QStringLiteral("after"));
  EXPECT_EQ(names(usage_events::queued_events()), QStringList{"after"});
}

TEST_F(UsageEvents, ShutdownAbandonsAnExchangeInFlightAndKeepsItsBatch) {
  ScriptedResponse held = ScriptedResponse::json(200, QByteArray("{}"));
  held.hold = true;
  server_.on("POST", "/api/analytics/events", held);
  usage_events::set_flush_interval_ms(10);
  // The server holds its answer back, so these 50 ms are what ends the exchange.
  usage_events::set_shutdown_grace_ms(50);
  usage_events::set_background_sending(true);
  usage_events::track(QStringLiteral("pending"));
  ASSERT_TRUE(server_.wait_for_requests(1));
  usage_events::shutdown();  // gives up on the held answer after the grace
  // Without an answer the batch counts as unsent. It has to be back both in memory and in the
  // file, because the file is what the next start reads.
  EXPECT_EQ(names(usage_events::queued_events()), QStringList{"pending"});
  EXPECT_EQ(names(queue_file()), QStringList{"pending"});
  // Released after the checks, so the answer cannot arrive early and turn the abandoned batch into
  // an accepted one.
  server_.release_held();
}

// Covers the opposite case: if the answer arrives within the grace period, shutdown must wait for
// it and remove the batch. Otherwise the service would have the events while the file still listed
// them.
TEST_F(UsageEvents, ABatchAcceptedWhileQuittingIsNotSentAgainAtTheNextStart) {
  ScriptedResponse held = ScriptedResponse::json(200, QByteArray(R"({"success": true})"));
  held.hold = true;
  server_.on("POST", "/api/analytics/events", held);
  usage_events::set_flush_interval_ms(10);
  usage_events::set_shutdown_grace_ms(60000);  // the answer decides, not a clock
  usage_events::set_background_sending(true);
  usage_events::track(QStringLiteral("accepted_late"));
  ASSERT_TRUE(server_.wait_for_requests(1));

  // Written by the quitting thread and read by this one, so it has to be atomic.
  std::atomic<bool> quit_done{false};
  // Shutdown blocks until the answer arrives, and this thread is the one that releases the answer,
  // so the two cannot share a thread.
  std::thread quitting([&] {
    usage_events::shutdown();
    quit_done = true;
  });
  // A quit that abandons the exchange ends within a poll of its cancel flag; one
  // that waits for the answer is still waiting here.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (!quit_done && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  server_.release_held();  // the service accepts the batch
  // The queue is settled only after shutdown has returned. The join is also required because
  // destroying a std::thread that is still joinable ends the program.
  quitting.join();

  EXPECT_TRUE(usage_events::queued_events().isEmpty());
  EXPECT_TRUE(queue_file().isEmpty()) << "the next start would send the accepted batch again";
  EXPECT_EQ(server_.requests_to("/api/analytics/events").size(), 1u);
}

TEST_F(UsageEvents, AccountSideServesTheCaseWorkspace) {
  // Registers the account side with the workspace; from here on calls made through sw:: must reach
  // the same device id and event queue as direct calls.
  install_account_services();
  ASSERT_TRUE(sw::device_service());
  EXPECT_EQ(sw::device_service()->get_device_id(), DeviceService::get_device_id());
  EXPECT_EQ(sw::device_service()->get_device_name(), QStringLiteral("Linux Device"));
  sw::track(QStringLiteral("case_created"), {{"feature", "case"}});
  EXPECT_EQ(names(usage_events::queued_events()), QStringList{"case_created"});
  // Reply jobs pulled by a sync run are drafted over that run's own database.
  const auto reply_jobs = sw::registered_reply_job_processor_factory();
  ASSERT_TRUE(reply_jobs);
  const sw::LocalStore store(QDir::home().filePath(QStringLiteral("account/workspace.db")));
  auto processor = reply_jobs(store);
  // The factory returns a general processor, so the cast checks which kind was built. Its ready
  // file has to lie beside the database it was given: account/workspace.db leads to
  // account/legal_reply_ready.json.
  ASSERT_TRUE(dynamic_cast<sw::PrepareLegalReplyProcessor*>(processor.get()));
  EXPECT_EQ(dynamic_cast<sw::PrepareLegalReplyProcessor*>(processor.get())->ready_store().path(),
            QDir::home().filePath(QStringLiteral("account/legal_reply_ready.json")));
  // These hooks are global and would otherwise stay installed for the tests that follow.
  sw::set_reply_job_processor_factory(nullptr);
  sw::set_device_service(nullptr);
  sw::set_usage_tracker(nullptr);
}

// The cloud sync of an account's database takes the saved session only while it is
// that account's: another account signed in meanwhile (here, or by another instance
// on this home) gets no run on it.
TEST_F(UsageEvents, AnAccountsSyncTakesOnlyItsOwnSession) {
  install_account_services();
  TokenStore::save_token(QJsonObject{{"sessionToken", "tok-dana-1"}, {"email", "dana@example.com"}});
  // The context is created while Dana's session is the saved one, and the sync service taken from
  // it is kept through all the steps below.
  const sw::SmartWorkspaceContext dana =
      sw::create_smart_workspace_context(QStringLiteral("dana"), QStringLiteral("general"));
  const auto sync = sw::cloud_sync_service_of(dana);
  ASSERT_TRUE(sync);
  // The third step changes both the token and the letter case of the address and is still served,
  // so the account is recognised by its email, ignoring case, and not by the token it began with.
  struct Step {
    const char* name;
    QJsonObject session;
    bool served;
  } steps[] = {
      {"her own session", {{"sessionToken", "tok-dana-1"}, {"email", "dana@example.com"}}, true},
      {"another account signed in", {{"sessionToken", "tok-noa-1"}, {"email", "noa@example.com"}}, false},
      {"she signed in again", {{"sessionToken", "tok-dana-2"}, {"email", "Dana@Example.com"}}, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    TokenStore::save_token(step.session);
    // The same service object is asked after each save, so it must look at the saved session anew
    // every time; a remembered token would wrongly serve the second step.
    EXPECT_EQ(sync->get_local_status().value("has_token").toBool(), step.served);
  }
  sw::set_cloud_sync_factory(nullptr);
  sw::set_reply_job_processor_factory(nullptr);
  sw::set_device_service(nullptr);
  sw::set_usage_tracker(nullptr);
}
