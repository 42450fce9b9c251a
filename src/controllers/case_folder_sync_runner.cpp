#include "controllers/case_folder_sync_runner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/guarded.h"

namespace {

// The dialog appears only for a sync that takes a moment.
constexpr int kShowAfterMs = 400;

std::atomic<int> g_running{0};

struct RunningSync {
  RunningSync() { ++g_running; }
  ~RunningSync() { --g_running; }
  RunningSync(const RunningSync&) = delete;
  RunningSync& operator=(const RunningSync&) = delete;
};

// The texts read after a sync's dialog ended, each reading's stop handle.
struct TextReadings {
  std::mutex mutex;
  std::condition_variable ended;
  std::vector<std::shared_ptr<sw::FileRunControl>> controls;
};

TextReadings& text_readings() {
  static TextReadings readings;
  return readings;
}

void read_texts_later(std::shared_ptr<sw::WorkspaceService> service, const QString& workspace_id) {
  static bool quit_connected = false;
  if (!quit_connected && QCoreApplication::instance()) {
    quit_connected = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     [] { stop_case_folder_texts(); });
  }
  auto control = std::make_shared<sw::FileRunControl>();
  TextReadings& readings = text_readings();
  {
    std::lock_guard lock(readings.mutex);
    readings.controls.push_back(control);
  }
  QThreadPool::globalInstance()->start([service = std::move(service), workspace_id, control]() mutable {
    platform::guarded("CASE-SYNC", [&] { service->read_unread_texts(workspace_id, control.get()); });
    service.reset();  // let go before the waiters hear the end: they may drop the service next
    TextReadings& readings = text_readings();
    std::lock_guard lock(readings.mutex);
    std::erase(readings.controls, control);
    readings.ended.notify_all();
  });
}

}  // namespace

bool case_folder_sync_running() { return g_running.load() > 0; }

bool case_folder_texts_reading() {
  TextReadings& readings = text_readings();
  std::lock_guard lock(readings.mutex);
  return !readings.controls.empty();
}

void wait_for_case_folder_texts() {
  TextReadings& readings = text_readings();
  std::unique_lock lock(readings.mutex);
  readings.ended.wait(lock, [&] { return readings.controls.empty(); });
}

void stop_case_folder_texts() {
  {
    TextReadings& readings = text_readings();
    std::lock_guard lock(readings.mutex);
    for (const auto& control : readings.controls) control->cancel();
  }
  wait_for_case_folder_texts();
}

sw::FileRunResult run_case_folder_sync(QWidget* parent, std::shared_ptr<sw::WorkspaceService> service,
                                       const QString& workspace_id, const QString& label,
                                       const QString& cancel_text, const CaseFolderSyncHooks& hooks) {
  sw::FileRunResult result;
  if (!service) return result;
  const RunningSync running;
  auto control = std::make_shared<sw::FileRunControl>();
  control->texts_later = true;

  QProgressDialog dialog(label, cancel_text, 0, 0, parent);
  dialog.setWindowModality(Qt::WindowModal);
  dialog.setMinimumDuration(kShowAfterMs);
  dialog.setAutoClose(false);
  dialog.setAutoReset(false);
  dialog.setValue(0);
  QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [control] { control->cancel(); });
  // Quitting stops the sync between two files; what it linked stays.
  QMetaObject::Connection on_quit;
  if (QCoreApplication::instance())
    on_quit = QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &dialog,
                               [control] { control->cancel(); });

  QPointer<QProgressDialog> shown(&dialog);
  control->progress = [&dialog, shown, &hooks](int done, int total) {
    QMetaObject::invokeMethod(
        &dialog,
        [shown, done, total, &hooks] {
          if (!shown) return;
          platform::guarded("CASE-SYNC", [&] {
            if (shown->maximum() != total) shown->setMaximum(total);
            shown->setValue(done);
            if (hooks.on_progress) hooks.on_progress(*shown, done, total);
          });
        },
        Qt::QueuedConnection);
    if (hooks.on_worker_progress) hooks.on_worker_progress(done, total);
  };

  QEventLoop loop;
  QThread* worker = QThread::create([&result, service, workspace_id, control] {
    const bool ok = platform::guarded(
        "CASE-SYNC", [&] { result = service->sync_folder(workspace_id, std::nullopt, control.get()); });
    if (!ok) result.errors << QStringLiteral("The case folder could not be synced");
  });
  QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  worker->start();
  loop.exec();
  // A quit ends every event loop, this one too: the sync stops at the next file
  // instead of holding the window until it is through.
  if (!worker->isFinished()) control->cancel();
  worker->wait();
  delete worker;
  if (on_quit) QObject::disconnect(on_quit);
  // Progress steps still queued must not reach the dialog after it is gone.
  QCoreApplication::removePostedEvents(&dialog, QEvent::MetaCall);
  // Read before the dialog closes: closing it says Cancel.
  const bool stopped = control->cancelled();
  dialog.close();
  if (!stopped) read_texts_later(service, workspace_id);
  return result;
}
