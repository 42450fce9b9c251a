#pragma once
// Decides when an account's cloud sync runs and runs it on a worker thread of its own,
// one run at a time; the result comes back as a signal on the scheduler's (main)
// thread. Runs come from a repeating interval, a short delay after start, every
// queued change (debounced) and explicit requests (set-up, sign-in, the window
// becoming active, the all-deadlines button). The worker is stopped and joined at
// stop(), which the owner connects to the application's aboutToQuit.
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QTimer>
#include <memory>
#include <optional>

#include "smart_workspace/application/cloud_sync_service.h"

namespace sw {

struct CloudSyncSchedulerTimings {
  int debounce_ms = 800;
  int interval_ms = 45000;
  int start_delay_ms = 400;
  int focus_min_interval_ms = 12000;
  int rerun_delay_ms = 250;
  // Waits for a worker that still runs: before a new run, and at stop (then again
  // after the run was told to give up its network call).
  int busy_wait_ms = 500;
  int stop_wait_ms = 5000;
};

// One run of a service on its own thread.
class CloudSyncWorker : public QThread {
  Q_OBJECT
 public:
  // With enable_first the run first switches sync on for a signed-in account, which
  // registers this device with the service (a network call, so never on the window's thread).
  explicit CloudSyncWorker(std::shared_ptr<CloudSyncService> service, bool enable_first = false)
      : service_(std::move(service)), enable_first_(enable_first) {}
  const std::shared_ptr<CloudSyncService>& service() const { return service_; }

 signals:
  void completed(const QJsonObject& result);
  void failed(const QString& error);

 protected:
  void run() override;

 private:
  std::shared_ptr<CloudSyncService> service_;
  bool enable_first_ = false;
};

class CloudSyncScheduler : public QObject {
  Q_OBJECT
 public:
  CloudSyncScheduler(std::shared_ptr<CloudSyncService> service, QObject* parent = nullptr,
                     CloudSyncSchedulerTimings timings = {});
  ~CloudSyncScheduler() override;

  void start();
  // Stops the timers and waits for a run under way (stop_wait_ms, then as long again
  // after cancelling its network call). A run that still does not end is left to
  // finish on its own; its thread object is never destroyed while it runs.
  void stop();
  void request_sync_debounced();
  void request_sync_now();
  // Switches sync on for a signed-in account on the worker (set-up, sign-in), then
  // runs a sync; with sync already on it is a run at once.
  void request_enable_and_sync();
  // A run at once, at most once per min_interval_ms (default: the timings').
  void request_sync_on_focus(std::optional<int> min_interval_ms = std::nullopt);
  // A run for someone who waits for its end (the cloud sync settings): at once, or
  // right after the run under way. With enable_first sync is switched on first, as
  // request_enable_and_sync does. Returns the run's number, which run_ended carries,
  // or 0 when no run can come (stopped, no service, sync off and not asked to switch it on).
  quint64 request_run(bool enable_first = false);
  // Later runs use this service; a run under way finishes on its own and reports nothing.
  void rebind_sync_service(std::shared_ptr<CloudSyncService> service);

  const std::shared_ptr<CloudSyncService>& sync_service() const { return service_; }
  bool is_running() const { return worker_ && worker_->isRunning(); }
  bool is_stopped() const { return stopped_; }

 signals:
  void sync_completed(const QJsonObject& result);
  void sync_failed(const QString& error);
  // Every run's end, and the end of a promised run that did not come: reported is
  // false when the run failed, was left to finish on its own, belonged to the account
  // before or never started.
  void run_ended(quint64 run, bool reported, const QJsonObject& result);

 private:
  bool may_run() const;
  void _run_sync();
  void release_worker(int wait_ms);
  void on_worker_finished(CloudSyncWorker* worker);
  void attach_to(const std::shared_ptr<CloudSyncService>& service);
  // A promised run that will not come ends now.
  void end_promised_run();

  std::shared_ptr<CloudSyncService> service_;
  CloudSyncSchedulerTimings timings_;
  QPointer<CloudSyncWorker> worker_;
  bool run_again_ = false;
  bool enable_pending_ = false;
  bool stopped_ = false;
  std::optional<qint64> last_focus_ms_;
  quint64 run_number_ = 0;  // of the latest run started
  quint64 worker_run_ = 0;  // the run worker_ does
  // A run request_run answered with that has not started yet.
  std::optional<quint64> promised_run_;
  QTimer debounce_;
  QTimer interval_;
};

}  // namespace sw
