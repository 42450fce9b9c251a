// Watching the bound case's folders and linking their files in the background.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMetaObject>
#include <QMutex>
#include <QRunnable>
#include <QSet>
#include <QThreadPool>
#include <QTimer>

#include "platform/guarded.h"
#include "platform/paths.h"
#include "smart_workspace/application/case_folder_sync_state.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/integration/workspace_panel_controller.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"

namespace {

constexpr char kTag[] = "FOLDER_SYNC";

// An existing directory's resolved form; none otherwise.
std::optional<QString> existing_dir(const QString& path) {
  if (path.trimmed().isEmpty()) return std::nullopt;
  const QFileInfo info(path);
  if (!info.isDir()) return std::nullopt;
  const QString canonical = info.canonicalFilePath();
  if (canonical.isEmpty()) return std::nullopt;
  return canonical;
}

// Two paths name the same file: equal resolved forms; an empty path is never the same.
bool same_path(const QString& left, const QString& right) {
  if (left.isEmpty() || right.isEmpty()) return false;
  const QString a = platform::resolve_path(left);
  const QString b = platform::resolve_path(right);
  if (a.isEmpty() || b.isEmpty()) return left == right;
  return a == b;
}

// The stop handles of the syncs running in this process.
struct RunningSyncs {
  QMutex mutex;
  std::vector<std::weak_ptr<sw::FileRunControl>> controls;
};
RunningSyncs& running_syncs() {
  static RunningSyncs syncs;
  return syncs;
}

// The controllers whose running sync finishes one that was cut short (window thread only).
QSet<const WorkspacePanelController*>& resuming_syncs() {
  static QSet<const WorkspacePanelController*> controllers;
  return controllers;
}

}  // namespace

void WorkspacePanelController::stop_folder_syncs() {
  RunningSyncs& syncs = running_syncs();
  QMutexLocker lock(&syncs.mutex);
  for (const std::weak_ptr<sw::FileRunControl>& weak : syncs.controls)
    if (const std::shared_ptr<sw::FileRunControl> control = weak.lock()) control->cancel();
}

// Runs one folder sync of a case on a pool thread. It keeps the service it was
// started with alive (a rebind may replace the controller's), reads the figures of
// its own run, and posts them to the controller's signal object while that exists.
class FolderSyncJob : public QRunnable {
 public:
  FolderSyncJob(std::shared_ptr<sw::WorkspaceService> service, QString workspace_id, quint64 generation,
                std::shared_ptr<void> receiver_keepalive, QMutex* mutex, QPointer<FolderSyncSignals>* target,
                std::shared_ptr<sw::FileRunControl> control, bool check_missing)
      : service_(std::move(service)),
        workspace_id_(std::move(workspace_id)),
        generation_(generation),
        keepalive_(std::move(receiver_keepalive)),
        mutex_(mutex),
        target_(target),
        control_(std::move(control)),
        check_missing_(check_missing) {}

  void run() override {
    int added = 0;
    int updated = 0;
    // Links whose files went are marked here, off the window's thread; a change
    // counts as an update, so the tree is shown again when the sync ends.
    bool marked = false;
    if (check_missing_)
      platform::guarded(kTag, [&] { marked = service_->_prune_missing_links(workspace_id_); });
    platform::guarded(kTag, [&] {
      const sw::FileRunResult result = service_->sync_folder(workspace_id_, std::nullopt, control_.get());
      added = result.added;
      updated = result.updated;
    });
    if (marked) ++updated;
    QMutexLocker lock(mutex_);
    if (FolderSyncSignals* signals_object = *target_)
      emit signals_object->finished(workspace_id_, added, updated, generation_);
  }

 private:
  std::shared_ptr<sw::WorkspaceService> service_;
  QString workspace_id_;
  quint64 generation_;
  std::shared_ptr<void> keepalive_;
  QMutex* mutex_;
  QPointer<FolderSyncSignals>* target_;
  std::shared_ptr<sw::FileRunControl> control_;
  bool check_missing_;
};

QStringList WorkspacePanelController::case_folder_watch_list(const sw::WorkspaceService& service,
                                                             const QString& workspace_id) {
  QStringList roots;
  if (const auto folder = service.get_case_folder_path(workspace_id))
    if (const auto dir = existing_dir(*folder)) roots << *dir;
  for (const sw::FolderLink& link : service.list_folder_links(workspace_id))
    if (const auto dir = existing_dir(link.folder_path); dir && !roots.contains(*dir)) roots << *dir;

  QStringList watch;
  QSet<QString> seen;
  auto add = [&](const QString& path) {
    const auto dir = existing_dir(path);
    if (!dir || seen.contains(*dir)) return;
    seen.insert(*dir);
    watch << *dir;
  };
  for (const QString& root : roots) {
    add(root);
    // Only the direct sub-folders: a deep case tree would flood the main thread with events.
    const QFileInfoList children =
        QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo& child : children)
      if (!child.fileName().startsWith(QLatin1Char('.'))) add(child.absoluteFilePath());
  }
  return watch;
}

void WorkspacePanelController::_watch_case_folders() {
  _clear_case_folder_watch();
  if (!workspace_id_ || !service_) return;
  const QStringList paths = case_folder_watch_list(*service_, *workspace_id_);
  if (!paths.isEmpty()) folder_watcher_->addPaths(paths);
}

void WorkspacePanelController::_clear_case_folder_watch() {
  const QStringList dirs = folder_watcher_->directories();
  if (!dirs.isEmpty()) folder_watcher_->removePaths(dirs);
  const QStringList files = folder_watcher_->files();
  if (!files.isEmpty()) folder_watcher_->removePaths(files);
  folder_watch_timer_->stop();
}

void WorkspacePanelController::_on_case_folder_changed(const QString&) {
  if (!workspace_id_) return;
  // The running sync may have listed the folder already: one more sync follows it.
  if (folder_sync_running_) folder_changed_during_sync_ = true;
  if (folder_watch_muted_) return;
  folder_watch_timer_->start();
}

std::optional<QString> WorkspacePanelController::_current_open_document_path() const {
  if (!host_ || !host_->has_pdf_controller()) return std::nullopt;
  QString path = host_->original_file_path();
  if (path.isEmpty()) path = host_->current_file_path();
  if (path.isEmpty()) return std::nullopt;
  return path;
}

void WorkspacePanelController::_sync_after_external_folder_change() {
  // Muted for the panel's own file operation: the change is its own.
  if (!workspace_id_ || (folder_watch_muted_ && !folder_sync_running_)) return;
  // The shown document and those of the background tabs: a tab's save would
  // otherwise ask where to write a file that only got another name.
  QStringList open_paths;
  if (const std::optional<QString> open_path = _current_open_document_path()) open_paths << *open_path;
  if (host_) open_paths << host_->background_document_paths();
  QList<std::pair<QString, std::optional<QString>>> noted;
  for (const QString& path : std::as_const(open_paths))
    noted.append({path, service_->fingerprint_for_path(path)});
  if (folder_watch_muted_) {
    // A change seen before a sync began may be one that sync listed too late: the
    // sync after it takes it, as for a change seen while it runs.
    folder_changed_during_sync_ = true;
    if (open_digests_generation_ != binding_generation_) open_digests_before_sync_.clear();
    open_digests_generation_ = binding_generation_;
    for (const auto& [path, fingerprint] : std::as_const(noted))
      if (fingerprint && !fingerprint->isEmpty() && !open_digests_before_sync_.contains(path))
        open_digests_before_sync_.insert(path, *fingerprint);
    return;
  }
  _start_folder_sync_async();
  if (!noted.isEmpty()) {
    const quint64 generation = binding_generation_;
    run_later(OPEN_DOCUMENT_CHECK_MS, [this, generation, noted] {
      for (const auto& [old, fingerprint] : noted)
        if (generation == binding_generation_) _heal_open_document_after_external_rename(old, fingerprint);
    });
  }
}

void WorkspacePanelController::_deferred_case_folder_sync() {
  // A save shows its case read without the missing-file check: this sync runs it,
  // or the next one when a sync is running.
  if (workspace_id_) missing_check_due_ = true;
  if (!workspace_id_ || !service_ || folder_sync_running_) return;
  // A first sync that a kill, a quit or Cancel cut short goes on now, in view.
  bool cut_short = false;
  platform::guarded(kTag, [&] { cut_short = sw::folder_sync_cut_short(*service_, *workspace_id_); });
  if (cut_short) resuming_syncs().insert(this);
  _start_folder_sync_async();
}

void WorkspacePanelController::_start_folder_sync_async() {
  if (!workspace_id_ || folder_sync_running_ || !service_) return;
  folder_sync_running_ = true;
  folder_watch_muted_ = true;
  ++folder_syncs_started_;
  static bool drain_connected = false;
  if (!drain_connected && QCoreApplication::instance()) {
    // A job still running at quit finishes before the service and the database go away.
    drain_connected = true;
    // Stopped at their next file first: a sync of thousands of files would keep
    // the process alive long after its last window closed.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
      stop_folder_syncs();
      QThreadPool::globalInstance()->waitForDone();
    });
  }
  auto control = std::make_shared<sw::FileRunControl>();
  control->progress = folder_sync_progress;
  if (resuming_syncs().contains(this)) {
    // Each step is shown on the window's thread, while this controller is there to show it.
    const QPointer<WorkspacePanelController> self(this);
    control->progress = [hook = folder_sync_progress, receiver = job_receiver_, self,
                         generation = binding_generation_](int done, int total) {
      if (hook) hook(done, total);
      QMutexLocker lock(&receiver->mutex);
      if (FolderSyncSignals* signals_object = receiver->signals_object)
        QMetaObject::invokeMethod(
            signals_object,
            [self, generation, done, total] {
              if (!self || !self->folder_sync_running_ || generation != self->binding_generation_) return;
              self->panel_->set_status(self->t(QStringLiteral("WS folder sync resuming"))
                                           .replace(QStringLiteral("{done}"), QString::number(done))
                                           .replace(QStringLiteral("{total}"), QString::number(total)));
            },
            Qt::QueuedConnection);
    };
  }
  // The files show once they are linked; their texts are read after, on the
  // sync's threads, and the tree is refreshed again when the sync ends.
  control->linked = [receiver = job_receiver_, self = QPointer<WorkspacePanelController>(this),
                     generation = binding_generation_,
                     workspace_id = *workspace_id_](int added, int updated) {
    if (added == 0 && updated == 0) return;
    QMutexLocker lock(&receiver->mutex);
    if (FolderSyncSignals* signals_object = receiver->signals_object)
      QMetaObject::invokeMethod(
          signals_object,
          [self, generation, workspace_id, added, updated] {
            if (!self || !self->folder_sync_running_ || generation != self->binding_generation_ ||
                self->workspace_id_ != workspace_id)
              return;
            if (self->_show_synced_documents(workspace_id)) self->shown_after_link_ = {added, updated};
          },
          Qt::QueuedConnection);
  };
  {
    RunningSyncs& syncs = running_syncs();
    QMutexLocker lock(&syncs.mutex);
    std::erase_if(syncs.controls,
                  [](const std::weak_ptr<sw::FileRunControl>& weak) { return weak.expired(); });
    syncs.controls.push_back(control);
  }
  {
    QMutexLocker lock(&job_receiver_->mutex);
    job_receiver_->control = control;
  }
  folder_changed_during_sync_ = false;
  shown_after_link_.reset();
  auto* job = new FolderSyncJob(service_, *workspace_id_, binding_generation_, job_receiver_,
                                &job_receiver_->mutex, &job_receiver_->signals_object, std::move(control),
                                std::exchange(missing_check_due_, false));
  job->setAutoDelete(true);
  QThreadPool::globalInstance()->start(job);
}

void WorkspacePanelController::_on_folder_sync_finished(const QString& workspace_id, int added, int updated,
                                                        quint64 generation) {
  folder_sync_running_ = false;
  const bool resumed = resuming_syncs().remove(this);
  const bool shown_already = std::exchange(shown_after_link_, std::nullopt) == std::pair(added, updated);
  {
    QMutexLocker lock(&job_receiver_->mutex);
    job_receiver_->control.reset();
  }
  // A sync started meanwhile holds the watch and its own changes; it lets go
  // when it ends.
  run_later(UNMUTE_AFTER_SYNC_MS, [this, started = folder_syncs_started_] {
    if (started != folder_syncs_started_) return;
    _release_folder_watch_suppress();
    // What changed while the sync ran is picked up by the sync after it.
    if (std::exchange(folder_changed_during_sync_, false) && workspace_id_) folder_watch_timer_->start();
  });
  // The user moved on (another case, none, or another account): the result is dropped.
  if (!workspace_id_ || *workspace_id_ != workspace_id || generation != binding_generation_) return;
  // Open documents whose file was renamed while this sync ran: found once a sync
  // after the change has linked the file under its new name.
  if (open_digests_generation_ == binding_generation_ && !open_digests_before_sync_.isEmpty()) {
    const QHash<QString, QString> before = open_digests_before_sync_;
    if (!folder_changed_during_sync_) open_digests_before_sync_.clear();
    for (auto it = before.constBegin(); it != before.constEnd(); ++it)
      platform::guarded(kTag, [&] { _heal_open_document_after_external_rename(it.key(), it.value()); });
  }
  if (resumed) {
    bool still_short = true;
    platform::guarded(kTag, [&] { still_short = sw::folder_sync_cut_short(*service_, workspace_id); });
    panel_->set_status(
        t(still_short ? QStringLiteral("WS folder sync stopped") : QStringLiteral("WS folder sync resumed")));
  }
  // The tree shows the sync's files since they were linked; what the sync did after
  // (reading their texts) changes nothing it shows.
  if ((added != 0 || updated != 0) && !shown_already) {
    if (!_show_synced_documents(workspace_id)) return;
  } else if (badges_lack_link_) {
    platform::guarded(kTag, [this] { sync_tag_overlays_from_snapshot(); });
  }
  _watch_case_folders();
}

bool WorkspacePanelController::_show_synced_documents(const QString& workspace_id) {
  std::optional<sw::WorkspaceSnapshot> snapshot;
  if (!platform::guarded(kTag, [&] { snapshot = _load_snapshot(workspace_id, false); }) || !snapshot)
    return false;
  panel_->refresh_documents_from_snapshot(*snapshot);
  // The badges follow the links the sync may have moved (a saved file's new digest);
  // a badge that cannot be read must not keep the folder watch from coming back.
  platform::guarded(kTag, [&] { _draw_tag_badges(*snapshot, _shown_logical_document()); });
  return true;
}

void WorkspacePanelController::_release_folder_watch_suppress() { folder_watch_muted_ = false; }

void WorkspacePanelController::_heal_open_document_after_external_rename(
    const QString& old_path, const std::optional<QString>& fingerprint) {
  if (old_path.isEmpty() || !workspace_id_) return;
  if (QFileInfo::exists(old_path)) return;
  std::optional<QString> digest = fingerprint;
  if (!digest || digest->isEmpty()) digest = service_->fingerprint_for_path(old_path);
  if (!digest || digest->isEmpty()) return;
  const std::optional<QString> new_path = service_->resolve_path(*digest);
  if (!new_path || !QFileInfo(*new_path).isFile()) return;
  _retarget_open_document_path(old_path, *new_path);
}

void WorkspacePanelController::_retarget_open_document_path(const QString& old_path,
                                                            const QString& new_path) {
  if (!host_) return;
  host_->follow_case_file_elsewhere(old_path, new_path);
  if (!host_->has_pdf_controller()) return;
  const QString current = host_->current_file_path();
  const QString original = host_->original_file_path();
  const bool current_same = same_path(current, old_path);
  const bool original_same = same_path(original, old_path);
  if (!current_same && !original_same) return;
  host_->set_open_document_paths(new_path, original.isEmpty() || original_same ? new_path : original);
  if (host_->has_session_bridge()) host_->set_bridge_pending_file_path(new_path);
  host_->show_open_document_renamed(new_path);
}
