// Watching the bound case's folders and linking their files in the background.
#include "smart_workspace/integration/panel_folder_watch.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMetaObject>
#include <QMutex>
#include <QRunnable>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>

#include "platform/clock.h"
#include "platform/guarded.h"
#include "platform/paths.h"
#include "smart_workspace/application/case_folder_sync_state.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/infrastructure/fingerprint/fingerprint.h"
#include "smart_workspace/integration/panel_file_operations.h"
#include "smart_workspace/integration/panel_tags.h"
#include "smart_workspace/integration/workspace_panel_controller_host.h"
#include "smart_workspace/presentation/views/panel/panel_documents_section.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"
#include "translations/translation_manager.h"

namespace {

constexpr char kTag[] = "FOLDER_SYNC";
constexpr char kPanelTag[] = "WORKSPACE_PANEL";

// An existing directory's resolved form; none otherwise.
std::optional<QString> existing_dir(const QString& path) {
  if (path.trimmed().isEmpty()) return std::nullopt;
  const QFileInfo info(path);
  if (!info.isDir()) return std::nullopt;
  const QString canonical = info.canonicalFilePath();
  if (canonical.isEmpty()) return std::nullopt;
  return canonical;
}

// Where the case's own folder was last known (its marker line, else its primary
// folder link), whether or not it is still there.
std::optional<QString> recorded_case_root(const sw::WorkspaceService& service, const QString& workspace_id) {
  const std::optional<sw::Workspace> workspace = service.get_workspace(workspace_id);
  if (!workspace) return std::nullopt;
  std::optional<QString> root = sw::get_folder_path(workspace->metadata.description);
  if (!root)
    for (const sw::FolderLink& link : service.list_folder_links(workspace_id))
      if (link.is_primary) {
        root = link.folder_path;
        break;
      }
  if (!root || root->isEmpty()) return std::nullopt;
  return root;
}

// The nearest folder above path that is still there; none when there is none.
std::optional<QString> nearest_existing_above(const QString& path) {
  QString base = QFileInfo(path).absolutePath();
  while (!QFileInfo(base).isDir()) {
    const QString up = QFileInfo(base).absolutePath();
    if (up == base) return std::nullopt;
    base = up;
  }
  return base;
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
QSet<const PanelFolderWatch*>& resuming_syncs() {
  static QSet<const PanelFolderWatch*> parts;
  return parts;
}

}  // namespace

PanelFolderWatch::PanelFolderWatch(WorkspacePanel& panel, PanelBoundCase& bound_case,
                                   PanelDocumentsBinding& binding, PanelTags& tags)
    : panel_(panel), bound_case_(bound_case), binding_(binding), tags_(tags) {
  folder_watcher_ = new QFileSystemWatcher(&panel);
  QObject::connect(
      folder_watcher_, &QFileSystemWatcher::directoryChanged, &receiver_,
      [this](const QString& path) { platform::guarded(kPanelTag, [&] { on_case_folder_changed(path); }); });
  QObject::connect(
      folder_watcher_, &QFileSystemWatcher::fileChanged, &receiver_,
      [this](const QString& path) { platform::guarded(kPanelTag, [&] { on_case_folder_changed(path); }); });
  folder_watch_timer_ = new QTimer(&panel);
  folder_watch_timer_->setSingleShot(true);
  folder_watch_timer_->setInterval(FOLDER_WATCH_DEBOUNCE_MS);
  QObject::connect(folder_watch_timer_, &QTimer::timeout, &receiver_,
                   [this] { platform::guarded(kPanelTag, [this] { sync_after_external_folder_change(); }); });
  // Owned by this part: what a sync posts after it is gone is dropped with it.
  folder_sync_signals_ = new FolderSyncSignals(&receiver_);
  QObject::connect(folder_sync_signals_, &FolderSyncSignals::finished, &receiver_,
                   [this](const QString& id, int added, int updated, quint64 generation) {
                     platform::guarded(kPanelTag,
                                       [&] { _on_folder_sync_finished(id, added, updated, generation); });
                   });
  job_receiver_ = std::make_shared<JobReceiver>();
  job_receiver_->signals_object = folder_sync_signals_;
  if (PanelDocumentsSection* documents = panel.documents())
    QObject::connect(documents, &PanelDocumentsSection::folder_open_changed, &receiver_,
                     [this](const QString& folder, bool open) {
                       platform::guarded(kPanelTag, [&] { _on_tree_folder_open_changed(folder, open); });
                     });
}

QString PanelFolderWatch::t(const QString& key) const { return panel_.t(key); }

PanelFolderWatch::~PanelFolderWatch() {
  // A job still running posts nothing once the controller is gone.
  QMutexLocker lock(&job_receiver_->mutex);
  job_receiver_->signals_object = nullptr;
  // Its window is gone: the sync stops at its next file (the next one goes on).
  if (job_receiver_->control) job_receiver_->control->cancel();
}

void PanelFolderWatch::stop_folder_syncs() {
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
                std::shared_ptr<sw::FileRunControl> control, bool check_missing,
                std::function<void()> show_unchanged, bool check_root,
                QList<std::pair<QString, QString>> open_files,
                std::function<void(const CaseFolderChanges&)> report_changes)
      : service_(std::move(service)),
        workspace_id_(std::move(workspace_id)),
        generation_(generation),
        keepalive_(std::move(receiver_keepalive)),
        mutex_(mutex),
        target_(target),
        control_(std::move(control)),
        check_missing_(check_missing),
        show_unchanged_(std::move(show_unchanged)),
        check_root_(check_root),
        open_files_(std::move(open_files)),
        report_changes_(std::move(report_changes)) {}

  void run() override {
    int added = 0;
    int updated = 0;
    CaseFolderChanges changes;
    // The case's own folder renamed or moved by another program: the case follows it
    // where its marker is; a folder that is nowhere is only told.
    if (check_root_) platform::guarded(kTag, [&] { follow_case_root(changes); });
    // Links whose files went are marked here, off the window's thread; a change
    // counts as an update, so the tree is shown again when the sync ends.
    bool marked = false;
    if (check_missing_ && !changes.root_gone)
      platform::guarded(kTag, [&] { marked = service_->prune_missing_links(workspace_id_); });
    if (!changes.root_gone)
      platform::guarded(kTag, [&] {
        const sw::FileRunResult result = service_->sync_folder(workspace_id_, std::nullopt, control_.get());
        added = result.added;
        updated = result.updated;
      });
    if (marked) ++updated;
    // Open documents whose files went where this case's sync cannot see: another case's folder.
    for (const auto& [old_path, digest] : std::as_const(open_files_)) {
      if (control_->cancelled()) break;
      platform::guarded(kTag, [&] {
        if (digest.isEmpty() || QFileInfo::exists(old_path)) return;
        if (const auto known = service_->resolve_path(digest); known && QFileInfo(*known).isFile()) return;
        if (const auto found = PanelFolderWatch::find_in_other_cases(*service_, workspace_id_,
                                                                     QFileInfo(old_path).fileName(), digest))
          changes.moved_files.append({old_path, *found});
      });
    }
    if (report_changes_ && (changes.new_root || changes.root_gone || !changes.moved_files.isEmpty()))
      report_changes_(changes);
    // A change the sync had nothing to link for is still shown: the case is read here.
    if (show_unchanged_ && added == 0 && updated == 0 && !control_->cancelled()) show_unchanged_();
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
  void follow_case_root(CaseFolderChanges& changes) {
    const std::optional<QString> root = recorded_case_root(*service_, workspace_id_);
    if (!root || QFileInfo(*root).isDir()) return;
    changes.old_root = *root;
    const std::optional<QString> found = PanelFolderWatch::find_moved_case_folder(*root, workspace_id_);
    if (!found) {
      changes.root_gone = true;
      return;
    }
    service_->retarget_case_folder(workspace_id_, *found, false);
    changes.new_root = found;
  }

  std::shared_ptr<sw::FileRunControl> control_;
  bool check_missing_;
  std::function<void()> show_unchanged_;
  bool check_root_;
  QList<std::pair<QString, QString>> open_files_;
  std::function<void(const CaseFolderChanges&)> report_changes_;
};

std::optional<QString> PanelFolderWatch::find_moved_case_folder(const QString& old_root,
                                                                const QString& workspace_id) {
  if (old_root.isEmpty() || workspace_id.isEmpty()) return std::nullopt;
  // The nearest folder above the old place that is still there (its parent, unless
  // that was renamed too).
  const std::optional<QString> above = nearest_existing_above(old_root);
  if (!above) return std::nullopt;
  const QString& base = *above;
  QStringList found;
  const auto look = [&](const QString& folder) {
    if (sw::read_case_marker_workspace_id(folder) == workspace_id) {
      const QString canonical = QFileInfo(folder).canonicalFilePath();
      if (!canonical.isEmpty() && !found.contains(canonical)) found << canonical;
    }
  };
  const auto children = [](const QString& folder) {
    QStringList out;
    for (const QFileInfo& child : QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
      if (!child.fileName().startsWith(QLatin1Char('.'))) out << child.absoluteFilePath();
    return out;
  };
  for (const QString& child : children(base)) {
    look(child);
    for (const QString& grandchild : children(child)) look(grandchild);
  }
  // Two folders with the case's marker (a copy beside it): neither is taken.
  if (found.size() != 1) return std::nullopt;
  return found.first();
}

std::optional<QString> PanelFolderWatch::find_in_other_cases(const sw::WorkspaceService& service,
                                                             const QString& workspace_id,
                                                             const QString& file_name,
                                                             const QString& digest) {
  if (file_name.isEmpty() || digest.isEmpty()) return std::nullopt;
  const sw::FingerprintCalculator calculator;
  for (const sw::Workspace& other : service.list_workspaces()) {
    if (other.workspace_id() == workspace_id) continue;
    for (const QString& folder : service.case_folders(other.workspace_id())) {
      QDirIterator it(folder, {file_name}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
      while (it.hasNext()) {
        const QString candidate = it.next();
        std::optional<QString> candidate_digest;
        platform::guarded(kTag, [&] { candidate_digest = calculator.compute(candidate).value(); });
        if (candidate_digest == digest) return candidate;
      }
    }
  }
  return std::nullopt;
}

QStringList PanelFolderWatch::case_folder_watch_list(const sw::WorkspaceService& service,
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
    // Only the direct sub-folders (and those open in the tree): a deep case tree would
    // flood the main thread with events.
    const QFileInfoList children =
        QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo& child : children)
      if (!child.fileName().startsWith(QLatin1Char('.'))) add(child.absoluteFilePath());
  }
  return watch;
}

void PanelFolderWatch::watch_case_folders() {
  // Watched again for the same case (a sync ended, the case bound again, a file
  // operation done): a change still waiting for its debounce is taken all the same.
  const bool same_case = watched_case_id_ && watched_case_id_ == bound_case_.bound_case_id();
  const bool change_waiting = same_case && folder_watch_timer_->isActive();
  if (!same_case && !folder_sync_running_) folder_changed_during_sync_ = false;
  if (!same_case) told_gone_root_.reset();
  clear_case_folder_watch();
  watched_roots_.clear();
  root_parents_.clear();
  gone_watch_.clear();
  if (!bound_case_.bound_case_id() || !bound_case_.case_service()) return;
  watched_case_id_ = bound_case_.bound_case_id();
  if (change_waiting) _start_debounce(true);
  const sw::WorkspaceService& service = *bound_case_.case_service();
  const QString& workspace_id = *bound_case_.bound_case_id();
  QStringList paths = case_folder_watch_list(service, workspace_id);
  if (const auto folder = service.get_case_folder_path(workspace_id))
    if (const auto dir = existing_dir(*folder)) watched_roots_ << *dir;
  for (const sw::FolderLink& link : service.list_folder_links(workspace_id))
    if (const auto dir = existing_dir(link.folder_path); dir && !watched_roots_.contains(*dir))
      watched_roots_ << *dir;
  // A folder is not told of its own rename or move: the folder above each root is.
  for (const QString& root : std::as_const(watched_roots_)) {
    const QString parent = QFileInfo(root).absolutePath();
    if (parent != root && !paths.contains(parent) && !root_parents_.contains(parent) &&
        QFileInfo(parent).isDir())
      root_parents_ << parent;
  }
  paths << root_parents_;
  // The case's folder is gone: the places where its marker would be found again
  // (below the nearest folder still above its old place, two levels deep) are
  // watched, so the case follows it once it is back within reach.
  if (const std::optional<QString> root = recorded_case_root(service, workspace_id);
      root && !QFileInfo(*root).isDir())
    if (const std::optional<QString> base = nearest_existing_above(*root))
      if (const std::optional<QString> dir = existing_dir(*base)) {
        gone_watch_ << *dir;
        for (const QFileInfo& child : QDir(*dir).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
          if (!child.fileName().startsWith(QLatin1Char('.')))
            if (const std::optional<QString> sub = existing_dir(child.absoluteFilePath()))
              gone_watch_ << *sub;
        for (const QString& dir_path : std::as_const(gone_watch_))
          if (!paths.contains(dir_path)) paths << dir_path;
      }
  // Back in its place (or followed): it is told again if it goes again.
  if (gone_watch_.isEmpty()) told_gone_root_.reset();
  base_watch_ = QSet<QString>(paths.cbegin(), paths.cend());
  // The folders the user has open in the tree show their entries as the others do.
  if (panel_.documents())
    for (const QString& folder : panel_.documents()->documents_expanded_folders())
      if (const std::optional<QString> dir = existing_dir(folder);
          dir && !base_watch_.contains(*dir) && !open_watch_.contains(*dir) && _inside_watched_roots(*dir)) {
        open_watch_.insert(*dir);
        paths << *dir;
      }
  if (!paths.isEmpty()) folder_watcher_->addPaths(paths);
}

bool PanelFolderWatch::_inside_watched_roots(const QString& dir) const {
  return std::any_of(watched_roots_.cbegin(), watched_roots_.cend(), [&](const QString& root) {
    return dir == root || dir.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
  });
}

void PanelFolderWatch::_on_tree_folder_open_changed(const QString& folder, bool open) {
  if (!watched_case_id_ || watched_case_id_ != bound_case_.bound_case_id()) return;
  if (open) {
    const std::optional<QString> dir = existing_dir(folder);
    if (!dir || base_watch_.contains(*dir) || open_watch_.contains(*dir) || !_inside_watched_roots(*dir))
      return;
    open_watch_.insert(*dir);
    folder_watcher_->addPath(*dir);
    return;
  }
  // A closed folder that is gone is no longer watched anyway.
  const QString dir = QFileInfo(folder).canonicalFilePath();
  if (dir.isEmpty() || !open_watch_.remove(dir)) return;
  folder_watcher_->removePath(dir);
}

void PanelFolderWatch::clear_case_folder_watch() {
  const QStringList dirs = folder_watcher_->directories();
  if (!dirs.isEmpty()) folder_watcher_->removePaths(dirs);
  const QStringList files = folder_watcher_->files();
  if (!files.isEmpty()) folder_watcher_->removePaths(files);
  base_watch_.clear();
  open_watch_.clear();
  folder_watch_timer_->stop();
  watched_case_id_.reset();
}

void PanelFolderWatch::_start_debounce(bool keep_first) {
  const qint64 now = platform::current_clock().monotonic_ms();
  const bool active = folder_watch_timer_->isActive();
  if (!debounce_since_ms_ || (!active && !keep_first)) debounce_since_ms_ = now;
  // Restarted by each change, but never past the bound from the first change it holds.
  const int interval = folder_watch_timer_->interval();
  if (active && now + interval > *debounce_since_ms_ + FOLDER_WATCH_MAX_WAIT_MS) return;
  folder_watch_timer_->start();
  debounce_due_ms_ = now + interval;
}

void PanelFolderWatch::on_case_folder_changed(const QString& path) {
  if (!bound_case_.bound_case_id()) return;
  // Beside the case's folders only a root that went counts (or, while it is
  // gone, any change where it may come back).
  if (root_parents_.contains(path) && !gone_watch_.contains(path) &&
      std::all_of(watched_roots_.cbegin(), watched_roots_.cend(),
                  [](const QString& root) { return QFileInfo(root).isDir(); }))
    return;
  // The running sync may have listed the folder already: one more sync follows it,
  // as it follows a change seen while the watch is muted after a sync.
  if (folder_sync_running_ || muted_after_sync_) folder_changed_during_sync_ = true;
  if (folder_watch_muted_) return;
  // Restarted by each change, up to the bound: a program that keeps writing in one
  // folder does not hold back a change elsewhere.
  _start_debounce();
}

void PanelFolderWatch::sync_after_external_folder_change() {
  // Muted for the panel's own file operation: the change is its own.
  if (!bound_case_.bound_case_id() || (folder_watch_muted_ && !folder_sync_running_ && !muted_after_sync_))
    return;
  const QList<std::pair<QString, std::optional<QString>>> noted = _note_open_files();
  if (folder_watch_muted_ || folder_sync_running_) {
    // A change seen before a sync began may be one that sync listed too late: the
    // sync after it takes it, as for a change seen while it runs or just after it.
    folder_changed_during_sync_ = true;
    if (open_digests_generation_ != binding_.binding_generation()) open_digests_before_sync_.clear();
    open_digests_generation_ = binding_.binding_generation();
    for (const auto& [path, fingerprint] : std::as_const(noted))
      if (fingerprint && !fingerprint->isEmpty() && !open_digests_before_sync_.contains(path))
        open_digests_before_sync_.insert(path, *fingerprint);
    return;
  }
  outside_change_pending_ = true;
  for (const auto& [path, fingerprint] : std::as_const(noted))
    if (fingerprint && !fingerprint->isEmpty()) open_files_at_change_.append({path, *fingerprint});
  if (open_digests_generation_ == binding_.binding_generation())
    for (auto it = open_digests_before_sync_.constBegin(); it != open_digests_before_sync_.constEnd(); ++it)
      open_files_at_change_.append({it.key(), it.value()});
  start_folder_sync_async();
  if (!noted.isEmpty()) {
    const quint64 generation = binding_.binding_generation();
    binding_.later(OPEN_DOCUMENT_CHECK_MS, [this, generation, noted] {
      for (const auto& [old, fingerprint] : noted)
        if (generation == binding_.binding_generation())
          _heal_open_document_after_external_rename(old, fingerprint);
    });
  }
}

void PanelFolderWatch::deferred_case_folder_sync() {
  // A save shows its case read without the missing-file check: this sync runs it,
  // or the next one when a sync is running.
  if (bound_case_.bound_case_id()) missing_check_due_ = true;
  if (!bound_case_.bound_case_id() || !bound_case_.case_service() || folder_sync_running_) return;
  // A first sync that a kill, a quit or Cancel cut short goes on now, in view.
  bool cut_short = false;
  platform::guarded(kTag, [&] {
    cut_short = sw::folder_sync_cut_short(*bound_case_.case_service(), *bound_case_.bound_case_id());
  });
  if (cut_short) resuming_syncs().insert(this);
  start_folder_sync_async();
}

void PanelFolderWatch::start_folder_sync_async() {
  if (!bound_case_.bound_case_id() || folder_sync_running_ || !bound_case_.case_service()) return;
  // A change still waiting (seen during the last sync or after it, or in its
  // debounce) is this sync's: it follows the open documents as the debounce's would.
  if (!outside_change_pending_ && (folder_changed_during_sync_ || folder_watch_timer_->isActive())) {
    folder_watch_timer_->stop();
    outside_change_pending_ = true;
    if (open_digests_generation_ != binding_.binding_generation()) open_digests_before_sync_.clear();
    open_digests_generation_ = binding_.binding_generation();
    for (const auto& [path, fingerprint] : _note_open_files())
      if (fingerprint && !fingerprint->isEmpty() && !open_digests_before_sync_.contains(path))
        open_digests_before_sync_.insert(path, *fingerprint);
    for (auto it = open_digests_before_sync_.constBegin(); it != open_digests_before_sync_.constEnd(); ++it)
      open_files_at_change_.append({it.key(), it.value()});
  }
  folder_sync_running_ = true;
  folder_watch_muted_ = true;
  muted_after_sync_ = false;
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
    // Each step is shown on the window's thread, while this part is there to show it.
    control->progress = [this, hook = folder_sync_progress, receiver = job_receiver_,
                         generation = binding_.binding_generation()](int done, int total) {
      if (hook) hook(done, total);
      QMutexLocker lock(&receiver->mutex);
      if (FolderSyncSignals* signals_object = receiver->signals_object)
        QMetaObject::invokeMethod(
            signals_object,
            [this, generation, done, total] {
              if (!folder_sync_running_ || generation != binding_.binding_generation()) return;
              panel_.set_status(count_text([&](const QString& key) { return t(key); },
                                           QStringLiteral("WS folder sync resuming"), total)
                                    .replace(QStringLiteral("{done}"), QString::number(done))
                                    .replace(QStringLiteral("{total}"), QString::number(total)));
            },
            Qt::QueuedConnection);
    };
  }
  // The files show once they are linked; their texts are read after, on the
  // sync's threads, and the tree is refreshed again when the sync ends.
  // The case is read for them here, off the window's thread.
  const auto show_read = [this, receiver = job_receiver_, generation = binding_.binding_generation(),
                          service = binding_.service(), window_reads = binding_.case_reads(),
                          workspace_id = *bound_case_.bound_case_id()](int added, int updated) {
    const quint64 reads_before = window_reads->load();
    std::optional<sw::WorkspaceSnapshot> read;
    platform::guarded(kTag, [&] { read = service->snapshot_to_show(workspace_id); });
    QMutexLocker lock(&receiver->mutex);
    if (FolderSyncSignals* signals_object = receiver->signals_object)
      QMetaObject::invokeMethod(
          signals_object,
          [this, generation, workspace_id, added, updated, read = std::move(read), reads_before]() mutable {
            if (!folder_sync_running_ || generation != binding_.binding_generation() ||
                bound_case_.bound_case_id() != workspace_id)
              return;
            if (binding_.show_synced_documents(workspace_id, std::move(read), reads_before))
              shown_after_link_ = {added, updated};
          },
          Qt::QueuedConnection);
  };
  control->linked = [show_read](int added, int updated) {
    if (added != 0 || updated != 0) show_read(added, updated);
  };
  sync_for_outside_change_ = std::exchange(outside_change_pending_, false);
  std::function<void()> show_unchanged;
  std::function<void(const CaseFolderChanges&)> report_changes;
  if (sync_for_outside_change_) {
    show_unchanged = [show_read] { show_read(0, 0); };
    report_changes = [this, receiver = job_receiver_, generation = binding_.binding_generation(),
                      workspace_id = *bound_case_.bound_case_id()](const CaseFolderChanges& changes) {
      QMutexLocker lock(&receiver->mutex);
      if (FolderSyncSignals* signals_object = receiver->signals_object)
        QMetaObject::invokeMethod(
            signals_object,
            [this, generation, workspace_id, changes] {
              if (generation != binding_.binding_generation() || bound_case_.bound_case_id() != workspace_id)
                return;
              platform::guarded(kPanelTag, [&] { _on_case_folder_changes(changes); });
            },
            Qt::QueuedConnection);
    };
  }
  QList<std::pair<QString, QString>> open_files = std::exchange(open_files_at_change_, {});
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
  auto* job = new FolderSyncJob(binding_.service(), *bound_case_.bound_case_id(),
                                binding_.binding_generation(), job_receiver_, &job_receiver_->mutex,
                                &job_receiver_->signals_object, std::move(control),
                                std::exchange(missing_check_due_, false), std::move(show_unchanged),
                                sync_for_outside_change_, std::move(open_files), std::move(report_changes));
  job->setAutoDelete(true);
  QThreadPool::globalInstance()->start(job);
}

void PanelFolderWatch::_on_folder_sync_finished(const QString& workspace_id, int added, int updated,
                                                quint64 generation) {
  folder_sync_running_ = false;
  const bool outside_change = std::exchange(sync_for_outside_change_, false);
  const bool resumed = resuming_syncs().remove(this);
  const bool shown_already = std::exchange(shown_after_link_, std::nullopt) == std::pair(added, updated);
  {
    QMutexLocker lock(&job_receiver_->mutex);
    job_receiver_->control.reset();
  }
  // A sync started meanwhile holds the watch and its own changes; it lets go
  // when it ends.
  muted_after_sync_ = true;
  binding_.later(UNMUTE_AFTER_SYNC_MS, [this, started = folder_syncs_started_] {
    if (started != folder_syncs_started_) return;
    muted_after_sync_ = false;
    _release_folder_watch_suppress();
    // What changed while the sync ran is picked up by the sync after it.
    if (std::exchange(folder_changed_during_sync_, false) && bound_case_.bound_case_id()) _start_debounce();
  });
  // The user moved on (another case, none, or another account): the result is dropped.
  if (!bound_case_.bound_case_id() || *bound_case_.bound_case_id() != workspace_id ||
      generation != binding_.binding_generation())
    return;
  // Open documents whose file was renamed while this sync ran: found once a sync
  // after the change has linked the file under its new name.
  if (open_digests_generation_ == binding_.binding_generation() && !open_digests_before_sync_.isEmpty()) {
    const QHash<QString, QString> before = open_digests_before_sync_;
    if (!folder_changed_during_sync_) open_digests_before_sync_.clear();
    for (auto it = before.constBegin(); it != before.constEnd(); ++it)
      platform::guarded(kTag, [&] { _heal_open_document_after_external_rename(it.key(), it.value()); });
  }
  if (resumed) {
    bool still_short = true;
    platform::guarded(
        kTag, [&] { still_short = sw::folder_sync_cut_short(*bound_case_.case_service(), workspace_id); });
    panel_.set_status(
        t(still_short ? QStringLiteral("WS folder sync stopped") : QStringLiteral("WS folder sync resumed")));
  }
  // The tree shows the sync's files since they were linked; what the sync did after
  // (reading their texts) changes nothing it shows. After a change in the folders it
  // lists them again even when this sync linked nothing.
  if ((added != 0 || updated != 0 || outside_change) && !shown_already) {
    if (!binding_.show_synced_documents(workspace_id)) return;
  } else if (tags_.badges_lack_link()) {
    platform::guarded(kTag, [this] { tags_.redraw(); });
  }
  watch_case_folders();
}

void PanelFolderWatch::_on_case_folder_changes(const CaseFolderChanges& changes) {
  const auto shown = [this](const QString& name) { return panel_.shown_name(name); };
  const bool gone_told_before = changes.root_gone && told_gone_root_ == changes.old_root;
  told_gone_root_ = changes.root_gone ? std::optional<QString>(changes.old_root) : std::nullopt;
  QString told;
  if (changes.new_root) {
    // The documents open from the old folder follow their files to the new one.
    QStringList open_paths;
    if (const std::optional<QString> open_path = files_->current_open_document_path())
      open_paths << *open_path;
    if (binding_.host()) open_paths << binding_.host()->background_document_paths();
    const QString old_prefix = QDir::cleanPath(changes.old_root) + QLatin1Char('/');
    for (const QString& path : std::as_const(open_paths)) {
      const QString clean = QDir::cleanPath(path);
      if (!clean.startsWith(old_prefix)) continue;
      const QString moved = *changes.new_root + QLatin1Char('/') + clean.mid(old_prefix.size());
      if (QFileInfo(moved).isFile()) files_->retarget_open_document_path(path, moved);
    }
    told = t(QStringLiteral("WS case folder moved"))
               .replace(QStringLiteral("{name}"), shown(QFileInfo(*changes.new_root).fileName()))
               .replace(QStringLiteral("{path}"), shown(*changes.new_root));
  } else if (changes.root_gone && !gone_told_before) {
    // Told once: the watch of where it may come back sees other changes there too.
    told = t(QStringLiteral("WS case folder gone"))
               .replace(QStringLiteral("{name}"), shown(QFileInfo(changes.old_root).fileName()))
               .replace(QStringLiteral("{path}"), shown(changes.old_root));
  }
  for (const auto& [old_path, new_path] : changes.moved_files)
    files_->retarget_open_document_path(old_path, new_path);
  if (told.isEmpty()) return;
  panel_.set_status(told);
  if (binding_.host()) binding_.host()->show_status_text(told);
}

QList<std::pair<QString, std::optional<QString>>> PanelFolderWatch::_note_open_files() const {
  // The shown document and those of the background tabs: a tab's save would
  // otherwise ask where to write a file that only got another name.
  QStringList open_paths;
  if (const std::optional<QString> open_path = files_->current_open_document_path()) open_paths << *open_path;
  if (binding_.host()) open_paths << binding_.host()->background_document_paths();
  QList<std::pair<QString, std::optional<QString>>> noted;
  for (const QString& path : std::as_const(open_paths))
    noted.append({path, bound_case_.case_service()->fingerprint_for_path(path)});
  return noted;
}

void PanelFolderWatch::_release_folder_watch_suppress() { folder_watch_muted_ = false; }

void PanelFolderWatch::mute_for_file_operation(bool stop_pending) {
  folder_watch_muted_ = true;
  // What the watch sees from here is the operation's own.
  muted_after_sync_ = false;
  if (stop_pending && folder_watch_timer_) folder_watch_timer_->stop();
}

void PanelFolderWatch::unmute_after_file_operation() {
  binding_.later(UNMUTE_AFTER_FILE_OPERATION_MS,
                 [this] { platform::guarded("WORKSPACE_FILES", [&] { _release_folder_watch_suppress(); }); });
}

void PanelFolderWatch::_heal_open_document_after_external_rename(const QString& old_path,
                                                                 const std::optional<QString>& fingerprint) {
  if (old_path.isEmpty() || !bound_case_.bound_case_id()) return;
  if (QFileInfo::exists(old_path)) return;
  std::optional<QString> digest = fingerprint;
  if (!digest || digest->isEmpty()) digest = bound_case_.case_service()->fingerprint_for_path(old_path);
  if (!digest || digest->isEmpty()) return;
  const std::optional<QString> new_path = bound_case_.case_service()->resolve_path(*digest);
  if (!new_path || !QFileInfo(*new_path).isFile()) return;
  files_->retarget_open_document_path(old_path, *new_path);
}
