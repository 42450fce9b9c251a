#include "smart_workspace/application/cloud_sync_scheduler.h"

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/guarded.h"

namespace sw {

void CloudSyncWorker::run() {
  // Nothing may leave a thread: a failure becomes the failed signal.
  QString error;
  QJsonObject result;
  bool ok = false;
  try {
    result = service_->sync_now(enable_first_);
    ok = true;
  } catch (const std::exception& e) {
    error = error_text(e);
  } catch (...) {
    error = QStringLiteral("unknown error");
  }
  if (ok)
    emit completed(result);
  else
    emit failed(error);
}

CloudSyncScheduler::CloudSyncScheduler(std::shared_ptr<CloudSyncService> service, QObject* parent,
                                       CloudSyncSchedulerTimings timings)
    : QObject(parent), service_(std::move(service)), timings_(timings) {
  debounce_.setSingleShot(true);
  debounce_.setInterval(timings_.debounce_ms);
  interval_.setInterval(timings_.interval_ms);
  connect(&debounce_, &QTimer::timeout, this, [this] { platform::guarded("SYNC", [this] { _run_sync(); }); });
  connect(&interval_, &QTimer::timeout, this, [this] { platform::guarded("SYNC", [this] { _run_sync(); }); });
  attach_to(service_);
}

CloudSyncScheduler::~CloudSyncScheduler() {
  stop();
  if (service_) service_->attach_auto_sync({});
}

void CloudSyncScheduler::attach_to(const std::shared_ptr<CloudSyncService>& service) {
  if (!service) return;
  QPointer<CloudSyncScheduler> self(this);
  // Changes may be queued on any thread; the timer is restarted on the scheduler's.
  service->attach_auto_sync([self] {
    if (!self) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self] {
          if (self) platform::guarded("SYNC", [&] { self->request_sync_debounced(); });
        },
        Qt::AutoConnection);
  });
}

bool CloudSyncScheduler::may_run() const {
  if (stopped_ || !service_) return false;
  if (enable_pending_) return true;
  try {
    return service_->is_enabled();
  } catch (const std::exception&) {
    return false;  // an unreadable switch reads as off
  }
}

void CloudSyncScheduler::start() {
  stopped_ = false;
  last_focus_ms_.reset();
  if (service_) service_->reset_cancel();
  interval_.start();
  QTimer::singleShot(timings_.start_delay_ms, this,
                     [this] { platform::guarded("SYNC", [this] { _run_sync(); }); });
}

void CloudSyncScheduler::stop() {
  stopped_ = true;
  run_again_ = false;
  enable_pending_ = false;
  debounce_.stop();
  interval_.stop();
  release_worker(timings_.stop_wait_ms);
  end_promised_run();
}

void CloudSyncScheduler::end_promised_run() {
  if (!promised_run_) return;
  const quint64 run = *promised_run_;
  promised_run_.reset();
  emit run_ended(run, false, {});
}

quint64 CloudSyncScheduler::request_run(bool enable_first) {
  if (stopped_ || !service_) return 0;
  if (enable_first)
    enable_pending_ = true;
  else if (!may_run())
    return 0;
  debounce_.stop();
  if (worker_ && worker_->isRunning()) {
    // The run under way may have read the outbox already: the next one is the caller's.
    run_again_ = true;
    if (!promised_run_) promised_run_ = run_number_ + 1;
    return *promised_run_;
  }
  _run_sync();
  return worker_ ? worker_run_ : 0;
}

void CloudSyncScheduler::request_sync_debounced() {
  if (!may_run()) return;
  debounce_.start();
}

void CloudSyncScheduler::request_sync_now() {
  if (!may_run()) return;
  debounce_.stop();
  _run_sync();
}

void CloudSyncScheduler::request_enable_and_sync() {
  if (stopped_ || !service_) return;
  enable_pending_ = true;
  debounce_.stop();
  _run_sync();
}

void CloudSyncScheduler::request_sync_on_focus(std::optional<int> min_interval_ms) {
  if (!may_run()) return;
  const qint64 now = platform::current_clock().monotonic_ms();
  const int least = min_interval_ms.value_or(timings_.focus_min_interval_ms);
  if (last_focus_ms_ && now - *last_focus_ms_ < least) return;
  last_focus_ms_ = now;
  request_sync_now();
}

void CloudSyncScheduler::rebind_sync_service(std::shared_ptr<CloudSyncService> service) {
  if (service_ == service) return;
  enable_pending_ = false;  // asked for the account before
  if (service_) {
    service_->attach_auto_sync({});
    // A run of the account before gives up its network call and writes nothing more.
    service_->request_cancel();
  }
  service_ = std::move(service);
  attach_to(service_);
}

void CloudSyncScheduler::_run_sync() {
  if (!may_run()) {
    if (!(worker_ && worker_->isRunning())) end_promised_run();
    return;
  }
  if (worker_ && worker_->isRunning()) {
    run_again_ = true;
    return;
  }
  if (worker_) release_worker(timings_.busy_wait_ms);
  auto* worker = new CloudSyncWorker(service_, enable_pending_);
  enable_pending_ = false;
  worker_ = worker;
  const quint64 run = ++run_number_;
  worker_run_ = run;
  promised_run_.reset();  // this run carries it
  // A run of the account bound before reports nothing: its answer (a refused session,
  // new deadlines) is not the current account's. Checked when the answer arrives, so a
  // run that ended just before the rebind is dropped as well.
  const std::weak_ptr<CloudSyncService> ran_on = service_;
  connect(
      worker, &CloudSyncWorker::completed, this,
      [this, ran_on, run](const QJsonObject& result) {
        const bool current = !stopped_ && ran_on.lock() == service_;
        if (current) emit sync_completed(result);
        emit run_ended(run, current, current ? result : QJsonObject());
      },
      Qt::QueuedConnection);
  connect(
      worker, &CloudSyncWorker::failed, this,
      [this, ran_on, run](const QString& error) {
        if (!stopped_ && ran_on.lock() == service_) emit sync_failed(error);
        emit run_ended(run, false, {});
      },
      Qt::QueuedConnection);
  connect(
      worker, &QThread::finished, this,
      [this, worker] { platform::guarded("SYNC", [&] { on_worker_finished(worker); }); },
      Qt::QueuedConnection);
  worker->start();
}

void CloudSyncScheduler::on_worker_finished(CloudSyncWorker* worker) {
  if (worker_ == worker) release_worker(timings_.stop_wait_ms);
  if (stopped_) return;
  if (run_again_) {
    run_again_ = false;
    QTimer::singleShot(timings_.rerun_delay_ms, this,
                       [this] { platform::guarded("SYNC", [this] { _run_sync(); }); });
  }
}

void CloudSyncScheduler::release_worker(int wait_ms) {
  QPointer<CloudSyncWorker> worker = worker_;
  worker_ = nullptr;
  if (!worker) return;
  if (worker->isRunning() && !worker->wait(wait_ms)) {
    // Give up the network call under way, then wait once more.
    worker->service()->request_cancel();
    if (!worker->wait(wait_ms)) {
      // Destroying a running thread would abort the process: let it end on its own.
      worker->disconnect(this);
      emit run_ended(worker_run_, false, {});
      worker->setParent(nullptr);
      connect(worker, &QThread::finished, worker, &QObject::deleteLater);
      return;
    }
  }
  worker->wait(100);
  worker->deleteLater();
}

}  // namespace sw
