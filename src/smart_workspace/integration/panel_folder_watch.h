#pragma once
// Watching the bound case's folders and linking their files in the background, one
// part of the panel's controller: the watch list and its debounce, the sync on a pool
// thread, the panel's own file operations kept out of the watch, and the open
// documents followed to a file renamed by another program. It reads the bound case from
// the controller's binding and has it shown again through the controller's refresh.
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "smart_workspace/integration/panel_bound_case.h"
#include "smart_workspace/integration/panel_documents_binding.h"

class PanelFileOperations;
class PanelTags;
class QFileSystemWatcher;
class QTimer;
class WorkspacePanel;
namespace sw {
class FileRunControl;
class WorkspaceService;
}  // namespace sw

// Carries a background folder sync's result back to the main thread.
class FolderSyncSignals : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 signals:
  void finished(const QString& workspace_id, int added, int updated, quint64 generation);
};

// What a sync after a change in the case's folders found beyond its files: the case's
// own folder renamed or moved (followed by its marker) or gone, and open documents
// whose files went to another case's folder.
struct CaseFolderChanges {
  QString old_root;
  std::optional<QString> new_root;
  bool root_gone = false;
  QList<std::pair<QString, QString>> moved_files;  // (old path, new path)
};

class PanelFolderWatch {
 public:
  static constexpr int FOLDER_WATCH_DEBOUNCE_MS = 1600;
  // The longest a change waits for its sync while others keep coming (a sync client,
  // an editor's autosave): the debounce is not restarted past it.
  static constexpr int FOLDER_WATCH_MAX_WAIT_MS = 4000;
  static constexpr int OPEN_DOCUMENT_CHECK_MS = 900;
  static constexpr int UNMUTE_AFTER_SYNC_MS = 700;
  static constexpr int UNMUTE_AFTER_FILE_OPERATION_MS = 900;

  PanelFolderWatch(WorkspacePanel& panel, PanelBoundCase& bound_case, PanelDocumentsBinding& binding,
                   PanelTags& tags);
  ~PanelFolderWatch();
  PanelFolderWatch(const PanelFolderWatch&) = delete;
  PanelFolderWatch& operator=(const PanelFolderWatch&) = delete;
  // The file operations, which keep the window's documents on the files the watch
  // sees renamed or moved (they mute the watch in turn, so they come after it).
  void set_file_operations(PanelFileOperations& files) { files_ = &files; }

  // Directories to watch for the case: existing roots (case folder, then folder links)
  // and their direct sub-folders not starting with ".", resolved, without duplicates.
  // The folders open in the panel's tree are watched besides them.
  static QStringList case_folder_watch_list(const sw::WorkspaceService& service, const QString& workspace_id);
  // The case's folder renamed or moved by another program, found by its marker two
  // levels below the nearest folder that is still there above its old place; none
  // when no folder, or more than one, holds the case's marker there.
  static std::optional<QString> find_moved_case_folder(const QString& old_root, const QString& workspace_id);
  // A file of the given digest and name in another case's folders (moved there by
  // another program); none when there is none.
  static std::optional<QString> find_in_other_cases(const sw::WorkspaceService& service,
                                                    const QString& workspace_id, const QString& file_name,
                                                    const QString& digest);
  void watch_case_folders();
  void clear_case_folder_watch();
  void on_case_folder_changed(const QString& path);
  void sync_after_external_folder_change();
  void deferred_case_folder_sync();
  void start_folder_sync_async();
  // The folder watch ignores the panel's own file operation; stop_pending also drops a
  // change seen just before. Unmuted UNMUTE_AFTER_FILE_OPERATION_MS after it ended.
  void mute_for_file_operation(bool stop_pending);
  void unmute_after_file_operation();
  QFileSystemWatcher* folder_watcher() const { return folder_watcher_; }
  QTimer* folder_watch_timer() const { return folder_watch_timer_; }
  // When the debounce running now ends, on the clock's monotonic ms.
  std::optional<qint64> debounce_due_ms() const { return debounce_due_ms_; }
  bool folder_watch_muted() const { return folder_watch_muted_; }
  void set_folder_watch_muted(bool muted) { folder_watch_muted_ = muted; }
  bool folder_sync_running() const { return folder_sync_running_; }
  // Called on the sync's worker thread after each file: (files passed, files in the run).
  std::function<void(int, int)> folder_sync_progress;
  // Every window's background folder sync stops at its next file (what it linked
  // stays; the next sync goes on from there). Quit does it before it waits for them.
  static void stop_folder_syncs();
  int folder_syncs_started() const { return folder_syncs_started_; }

 private:
  void _release_folder_watch_suppress();
  // (Re)starts the debounce of a change; the wait since the first change it holds
  // stays within FOLDER_WATCH_MAX_WAIT_MS (a restart that would pass it is left out).
  // keep_first: the change waiting before the watch was set up again is still that
  // first change.
  void _start_debounce(bool keep_first = false);
  // A folder opened or closed in the tree: its own entries are watched while it is open.
  void _on_tree_folder_open_changed(const QString& folder, bool open);
  bool _inside_watched_roots(const QString& dir) const;
  void _on_folder_sync_finished(const QString& workspace_id, int added, int updated, quint64 generation);
  // The case follows its moved folder, or the user is told it is gone; open documents
  // follow their files.
  void _on_case_folder_changes(const CaseFolderChanges& changes);
  // The open documents' files (the shown one and the background tabs') with their
  // digests as the case knows them now.
  QList<std::pair<QString, std::optional<QString>>> _note_open_files() const;
  void _heal_open_document_after_external_rename(const QString& old_path,
                                                 const std::optional<QString>& fingerprint);

  QString t(const QString& key) const;

  WorkspacePanel& panel_;
  PanelBoundCase& bound_case_;
  PanelDocumentsBinding& binding_;
  PanelTags& tags_;
  PanelFileOperations* files_ = nullptr;
  // The receiver of the watch's, the timer's and the syncs' results: they end with this part.
  QObject receiver_;
  QFileSystemWatcher* folder_watcher_ = nullptr;
  QTimer* folder_watch_timer_ = nullptr;
  bool folder_watch_muted_ = false;
  bool folder_sync_running_ = false;
  // Muted after a sync ended, until its unmute: a change seen now is another
  // program's (not a file operation's), and the watch takes it after the unmute.
  bool muted_after_sync_ = false;
  // The case whose folders are watched: a change waiting for it stays waiting when
  // the same case is watched again.
  std::optional<QString> watched_case_id_;
  int folder_syncs_started_ = 0;
  FolderSyncSignals* folder_sync_signals_ = nullptr;
  // Shared with running jobs: cleared when the controller goes, so a late job posts nothing.
  struct JobReceiver {
    QMutex mutex;
    QPointer<FolderSyncSignals> signals_object;
    // The running sync's stop handle.
    std::shared_ptr<sw::FileRunControl> control;
  };
  // The next sync first marks the links whose files went (the first after a bind).
  bool missing_check_due_ = false;
  // A folder changed while the sync ran or the watch was muted after it: another
  // sync follows it.
  bool folder_changed_during_sync_ = false;
  // The next sync, and the running one, follow a change seen in the case's folders:
  // the tree lists the folders again even when the sync linked nothing (another
  // window or program linked the file already, or a file went).
  bool outside_change_pending_ = false;
  bool sync_for_outside_change_ = false;
  // The case's roots as last watched, and the folders above them (watched for a
  // root's own rename, move or removal).
  QStringList watched_roots_;
  QStringList root_parents_;
  // What watch_case_folders() watches, and the folders open in the tree watched beside it.
  QSet<QString> base_watch_;
  QSet<QString> open_watch_;
  // When the change the debounce holds was first seen (the clock's monotonic ms).
  std::optional<qint64> debounce_since_ms_;
  std::optional<qint64> debounce_due_ms_;
  // While the case's folder is gone: the nearest folder still above its old place
  // and that folder's sub-folders, where its marker would be found again.
  QStringList gone_watch_;
  // The old place of a case folder the user was told is gone (told once).
  std::optional<QString> told_gone_root_;
  // The open documents' files and digests as they were when the change was seen.
  QList<std::pair<QString, QString>> open_files_at_change_;
  // The running sync's figures (added, updated) when the tree showed the files it
  // linked: a sync that ends with the same figures changed nothing the tree shows since.
  std::optional<std::pair<int, int>> shown_after_link_;
  // Digests of the open documents as they were when such a change was seen, by path:
  // the running sync may forget a renamed file's old path before the sync after it
  // looks for where the file went.
  QHash<QString, QString> open_digests_before_sync_;
  quint64 open_digests_generation_ = 0;
  std::shared_ptr<JobReceiver> job_receiver_;
};
