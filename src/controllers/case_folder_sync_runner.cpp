#include "controllers/case_folder_sync_runner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>
#include <atomic>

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

}  // namespace

bool case_folder_sync_running() { return g_running.load() > 0; }

sw::FileRunResult run_case_folder_sync(QWidget* parent, std::shared_ptr<sw::WorkspaceService> service,
                                       const QString& workspace_id, const QString& label,
                                       const QString& cancel_text, const CaseFolderSyncHooks& hooks) {
  sw::FileRunResult result;
  if (!service) return result;
  const RunningSync running;
  auto control = std::make_shared<sw::FileRunControl>();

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
  dialog.close();
  return result;
}
