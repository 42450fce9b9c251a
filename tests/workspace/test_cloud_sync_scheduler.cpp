// When cloud sync runs: debounce, re-runs, focus throttle, stop, and one run per account.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "cloud_sync_fixture.h"
#include "smart_workspace/application/cloud_sync_scheduler.h"

namespace sw::testing {
namespace {

using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

bool wait_until(const std::function<bool()>& condition, int timeout_ms = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Whether a fault shows: its event is waited for well past the test's timings (at
// most 200 ms), so that a late one is not missed either.
bool happens(const std::function<bool()>& fault) { return wait_until(fault, 1500); }

class CloudSyncSchedulerTest : public CloudSyncTest {
 protected:
  static CloudSyncSchedulerTimings fast() {
    CloudSyncSchedulerTimings t;
    t.debounce_ms = 60;
    t.interval_ms = 3600 * 1000;
    t.start_delay_ms = 10;
    t.rerun_delay_ms = 20;
    t.busy_wait_ms = 200;
    t.stop_wait_ms = 200;
    return t;
  }
  std::unique_ptr<CloudSyncScheduler> scheduler_for(std::shared_ptr<CloudSyncService> service,
                                                    CloudSyncSchedulerTimings timings = fast()) {
    auto s = std::make_unique<CloudSyncScheduler>(std::move(service), nullptr, timings);
    QObject::connect(s.get(), &CloudSyncScheduler::sync_completed,
                     [this](const QJsonObject&) { ++completed_; });
    QObject::connect(s.get(), &CloudSyncScheduler::sync_failed, [this](const QString&) { ++failed_; });
    return s;
  }
  int runs() { return static_cast<int>(server_.requests_to(kPrefix + "/sync/status").size()); }
  // The first status request of the test is held until release_held().
  void hold_first_status() {
    route("GET", "/sync/status", [this](const RecordedRequest&) {
      ScriptedResponse r = json(200, {{"cursor", "0"}});
      r.hold = held_.fetch_add(1) == 0;
      return r;
    });
  }

  int completed_ = 0;
  int failed_ = 0;
  std::atomic<int> held_{0};
};

TEST_F(CloudSyncSchedulerTest, ABurstOfChangesGivesOneRun) {
  auto service = enabled_service();
  auto scheduler = scheduler_for(service);
  const Deadline d = make_deadline(make_case("A"), "T");
  for (int i = 0; i < 10; ++i) service->queue_deadline_delete(QStringLiteral("x%1").arg(i));
  service->queue_deadline_upsert(d, QString("A"), std::nullopt);
  ASSERT_TRUE(wait_until([&] { return completed_ == 1; }));
  EXPECT_FALSE(happens([&] { return completed_ > 1 || runs() > 1; }));
  EXPECT_EQ(service->pending_count(), 0);
}

TEST_F(CloudSyncSchedulerTest, RequestsDuringARunGiveExactlyOneMoreRun) {
  auto service = enabled_service();
  hold_first_status();
  auto scheduler = scheduler_for(service);
  scheduler->request_sync_now();
  ASSERT_TRUE(server_.wait_for_requests(1));
  EXPECT_TRUE(scheduler->is_running());
  for (int i = 0; i < 5; ++i) scheduler->request_sync_now();
  server_.release_held();
  ASSERT_TRUE(wait_until([&] { return completed_ == 2; }));
  EXPECT_FALSE(happens([&] { return completed_ > 2 || runs() > 2; }));
}

TEST_F(CloudSyncSchedulerTest, FocusRunsAtMostOncePerInterval) {
  platform::FakeClock clock;
  platform::ScopedSeam<platform::Clock> seam(clock);
  auto service = enabled_service();
  auto scheduler = scheduler_for(service);
  scheduler->request_sync_on_focus();
  ASSERT_TRUE(wait_until([&] { return completed_ == 1; }));
  clock.advance_ms(5000);
  scheduler->request_sync_on_focus();
  EXPECT_FALSE(happens([&] { return runs() > 1; }));
  EXPECT_EQ(completed_, 1);
  clock.advance_ms(8000);
  scheduler->request_sync_on_focus();
  ASSERT_TRUE(wait_until([&] { return completed_ == 2; }));
}

TEST_F(CloudSyncSchedulerTest, WithSyncOffNothingRunsUntilItIsSwitchedOn) {
  auto service = make_service();
  auto scheduler = scheduler_for(service);
  scheduler->start();
  scheduler->request_sync_on_focus();
  scheduler->request_sync_now();
  scheduler->request_sync_debounced();
  EXPECT_FALSE(happens([&] { return scheduler->is_running() || server_.request_count() > 0; }));
  ASSERT_TRUE(service->enable());
  scheduler->request_sync_now();
  ASSERT_TRUE(wait_until([&] { return completed_ == 1; }));
}

// The first run after the start delay, not within start(); then one every interval.
TEST_F(CloudSyncSchedulerTest, StartRunsSoonAfterwards) {
  auto service = enabled_service();
  CloudSyncSchedulerTimings timings = fast();
  timings.interval_ms = 100;
  auto scheduler = scheduler_for(service, timings);
  scheduler->start();
  EXPECT_FALSE(scheduler->is_running()) << "start() ran at once";
  ASSERT_TRUE(wait_until([&] { return completed_ >= 1; }));
  ASSERT_TRUE(wait_until([&] { return completed_ >= 3; }, 10000)) << "no runs every interval";
  scheduler->stop();
}

// At quit the worker is joined (destroying a running thread aborts the process); a
// server that never answers is given up, and the late result is not passed on.
TEST_F(CloudSyncSchedulerTest, StopJoinsTheWorkerAndDropsItsResult) {
  auto service = enabled_service();
  hold_first_status();
  auto scheduler = scheduler_for(service);
  scheduler->request_sync_now();
  ASSERT_TRUE(server_.wait_for_requests(1));
  scheduler->stop();
  EXPECT_FALSE(scheduler->is_running());
  server_.release_held();
  EXPECT_FALSE(happens([&] { return completed_ > 0 || failed_ > 0; }));
  scheduler.reset();  // no running thread is destroyed
}

// Two windows on one account: their schedulers never run at once.
TEST_F(CloudSyncSchedulerTest, TwoSchedulersOnOneAccountNeverRunAtOnce) {
  auto first_service = enabled_service();
  auto second_service = make_service();
  hold_first_status();
  auto first = scheduler_for(first_service);
  auto second = scheduler_for(second_service);
  first->request_sync_now();
  ASSERT_TRUE(server_.wait_for_requests(1));
  second->request_sync_now();
  EXPECT_FALSE(happens([&] { return server_.request_count() > 1; }));  // the second run waits for the first
  server_.release_held();
  ASSERT_TRUE(wait_until([&] { return completed_ == 2; }));
  EXPECT_EQ(runs(), 2);
}

TEST_F(CloudSyncSchedulerTest, AfterARebindToASignedOutAccountNoRunStarts) {
  auto service = enabled_service();
  auto scheduler = scheduler_for(service);
  LocalStore signed_out(path("logged_out/workspace.db"));
  scheduler->rebind_sync_service(std::make_shared<CloudSyncService>(signed_out));
  scheduler->start();
  scheduler->request_sync_now();
  service->queue_deadline_delete("x");  // the old service no longer asks this scheduler
  EXPECT_FALSE(happens([&] { return server_.request_count() > 0; }));
}

// After a rebind to another account nothing of a run of the account before is
// reported: neither a run under way (which ends there) nor one that ended just before
// the rebind, its answer not yet handled.
TEST_F(CloudSyncSchedulerTest, ARunOfTheAccountBeforeTheRebindReportsNothing) {
  for (const bool ended_before : {false, true}) {
    SCOPED_TRACE(ended_before ? "ended before the rebind" : "under way at the rebind");
    completed_ = failed_ = 0;
    held_ = 0;
    auto service = enabled_service(30000);
    hold_first_status();
    auto scheduler = scheduler_for(service);
    scheduler->request_sync_now();
    ASSERT_TRUE(wait_until([&] { return runs() == 1; }));
    if (ended_before) {
      // The run's thread ends while this thread handles no event: its answer waits.
      QElapsedTimer clock;
      clock.start();
      while (scheduler->is_running() && clock.elapsed() < 10000) {
        server_.release_held();  // again, in case the answer was not held yet
        QThread::msleep(5);
      }
      ASSERT_FALSE(scheduler->is_running());
      ASSERT_EQ(completed_, 0);
    }
    scheduler->rebind_sync_service(
        std::make_shared<CloudSyncService>(LocalStore(path("other/workspace.db"))));
    ASSERT_TRUE(wait_until([&] {
      server_.release_held();
      return !scheduler->is_running();
    }));
    EXPECT_FALSE(happens([&] { return completed_ > 0 || failed_ > 0; }));
    // The run under way gave up at the rebind: nothing more was fetched for the account before.
    if (!ended_before) {
      EXPECT_TRUE(server_.requests_to(kPrefix + "/sync/pull").empty());
    }
    scheduler.reset();
    server_.clear_requests();
  }
}

}  // namespace
}  // namespace sw::testing
