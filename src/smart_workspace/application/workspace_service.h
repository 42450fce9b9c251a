#pragma once
// The case service: every workspace view reads and changes a case through it. It
// holds no Qt objects and starts no threads; each call runs on its caller's thread
// (the main thread, the folder-sync job) and each repository call opens its own
// connection. State kept across calls (the digest registry and the digest cache)
// is guarded; figures of a run are returned per call.
//
// Implementation split by family: workspace_service.cpp (construction, case folder,
// activity log, cloud outbox), _documents.cpp (cases and documents), _search.cpp
// (logical documents, versions, search), _linking.cpp, _snapshot.cpp, _relink.cpp,
// _case.cpp (status, name, client identity), _deadlines.cpp (tasks and deadlines),
// _notes_tags.cpp.
//
// Errors: a call that cannot do what was asked throws (a change to the database
// is one transaction, made whole or not at all): ValueError for an unknown case or
// status or an unusable name (message as shown to the user), FileNotFoundError,
// PermissionError and FileExistsError for the file operations of case folders,
// SQLite::Exception when the database cannot be read or written (the store also
// reports a database that cannot be kept as a data notice for the window). Runs
// over many files (add_files, sync_folder) do not stop at a file that cannot be
// taken: they skip it and name it in the run's FileRunResult::errors. Lookups of
// something absent answer std::nullopt or an empty list, not an error.
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "platform/errors.h"
#include "smart_workspace/application/cloud_outbox.h"
#include "smart_workspace/application/legal_reply_request.h"
#include "smart_workspace/application/todays_work.h"
#include "smart_workspace/domain/activity.h"
#include "smart_workspace/domain/client_identity.h"
#include "smart_workspace/domain/deadline.h"
#include "smart_workspace/domain/document_records.h"
#include "smart_workspace/domain/note.h"
#include "smart_workspace/domain/tag.h"
#include "smart_workspace/domain/task.h"
#include "smart_workspace/domain/workflow_template.h"
#include "smart_workspace/domain/workspace.h"
#include "smart_workspace/infrastructure/fingerprint/fingerprint.h"
#include "smart_workspace/infrastructure/persistence/deadline_repository.h"
#include "smart_workspace/infrastructure/persistence/device_directory.h"
#include "smart_workspace/infrastructure/persistence/document_history_repositories.h"
#include "smart_workspace/infrastructure/persistence/document_repository.h"
#include "smart_workspace/infrastructure/persistence/fingerprint_path_repository.h"
#include "smart_workspace/infrastructure/persistence/folder_link_repository.h"
#include "smart_workspace/infrastructure/persistence/local_store.h"
#include "smart_workspace/infrastructure/persistence/sync_stores.h"
#include "smart_workspace/infrastructure/persistence/tag_repository.h"
#include "smart_workspace/infrastructure/persistence/task_note_activity_repositories.h"
#include "smart_workspace/infrastructure/persistence/workspace_repository.h"

namespace sw {

extern const QString PENDING_FINGERPRINT_PREFIX;  // "pending:"
QString pending_fingerprint(const QString& workspace_id);
bool is_pending_fingerprint(const QString& fingerprint);

// Every indexable, not hidden file below a folder, ordered component by
// component. Hidden folders are searched; links to folders are not followed.
// What cannot be taken (a name that is not valid text, a folder that cannot be
// read) is added to `skipped` as "path: why" when it is given. Temporary
// files killed writes left in the folders walked are removed on the way.
// A link to a file is taken only when the file it leads to lies inside one of
// `case_folders` (the root alone when empty); any other is added to `skipped` as
// "path: link to a file outside the case" and never read.
QStringList indexable_files_below(const QString& root, QStringList* skipped = nullptr,
                                  const QStringList& case_folders = {});

// A folder another account of this machine made a case of (or a folder inside
// one) is not made a case of this account: that would write over its marker and
// take its files and name into this account. `marked_folder` is that case's folder.
class OtherAccountsCaseFolderError : public PermissionError {
 public:
  explicit OtherAccountsCaseFolderError(const QString& marked_folder)
      : PermissionError(
            QStringLiteral("The folder belongs to a case of another account: %1").arg(marked_folder)),
        marked_folder_(marked_folder) {}
  const char* kind() const noexcept override { return "OtherAccountsCaseFolderError"; }
  const QString& marked_folder() const { return marked_folder_; }

 private:
  QString marked_folder_;
};

struct WorkspaceSnapshot {
  Workspace workspace;
  QList<WorkspaceDocument> documents;
  QList<Task> tasks;
  QList<Deadline> deadlines;
  QList<Note> notes;
  QList<Tag> tags;
  QList<Activity> activities;
  std::optional<QString> active_document_fingerprint;
  // The other device's side of this case's deadlines changed on two devices.
  QMap<QString, DeadlineConflict> deadline_conflicts;
  // The case's change counters by part, read before its pieces: a counter above these
  // means another window or process changed that part since.
  QHash<QString, qint64> revisions;
};

// (display name, absolute resolved path, mime kind, index kind)
struct AttachmentEntry {
  QString display_name;
  QString path;
  QString mime_kind;
  QString index_kind;
  bool operator==(const AttachmentEntry&) const = default;
};

struct MissingDocumentLocation {
  QString device_id;
  QString device_label;
  QString device_platform;
  std::optional<QString> last_known_path;
  QString device_display_name() const;
};

// Figures of one add run or folder sync, returned to the caller that ran it.
struct FileRunResult {
  int added = 0;
  int updated = 0;   // links of the case that followed a renamed, moved or changed file
  int existing = 0;  // already linked, unchanged
  int cloud_unavailable = 0;
  int skipped = 0;  // files left out (vanished, unreadable, not linkable)
  QStringList added_paths;
  QStringList errors;  // "path: why" for every file or folder left out
  bool cancelled = false;
};

// Follows a long run from another thread: how far it got, and a way to stop it
// between files. A stopped run keeps what it linked.
class FileRunControl {
 public:
  void cancel() { cancelled_ = true; }
  bool cancelled() const { return cancelled_; }
  // Called on the running thread after each file: (files passed, files in the run).
  std::function<void(int, int)> progress;
  // Called on the running thread once the run's files are linked and before
  // their texts are read (a scan's OCR takes seconds): (added, updated). What
  // was linked can be listed while the search index fills behind.
  std::function<void(int, int)> linked;
  // Set before a folder sync: it returns once its files are linked and leaves
  // their texts to read_unread_texts (the window reads them after its dialog).
  bool texts_later = false;

 private:
  std::atomic<bool> cancelled_{false};
};

// Logical documents and their versions; built per call on the service's store.
class LogicalDocumentService {
 public:
  explicit LogicalDocumentService(LocalStore store = LocalStore());
  LogicalDocument ensure_for_attachment(const QString& workspace_id, const QString& fingerprint,
                                        const QString& display_name) const;
  // Throws ValueError("Unknown lifecycle status: {status}") for a status outside the seven.
  std::optional<LogicalDocument> set_lifecycle_status(const QString& logical_document_id,
                                                      const QString& status) const;
  QList<DocumentVersion> list_versions(const QString& logical_document_id) const;
  std::optional<LogicalDocument> get_logical(const QString& logical_document_id) const;
  std::optional<LogicalDocument> restore_version(const QString& version_id) const;

  struct IndexArgs {
    std::optional<QString> workspace_id;
    QString fingerprint;
    QString title;
    std::optional<QString> logical_document_id;
    std::optional<QString> lifecycle_status;
    std::optional<QString> folder_path;
    std::optional<QString> file_path;
    // Case name and client lines put before the PDF text.
    std::optional<QString> case_search_text;
    // The link's own kinds, in place of those the title's extension gives.
    std::optional<QString> doc_type;
    std::optional<QString> mime_kind;
    // Asked while a scan is read with OCR: true ends the reading (its child too).
    std::function<bool()> cancelled;
  };
  SearchDocumentRow index_attachment(const IndexArgs& args) const;
  // The row index_attachment writes, with the file's text read; nothing is written.
  SearchDocumentRow search_row(const IndexArgs& args) const;
  void save_search_row(const SearchDocumentRow& row) const { search_.upsert(row); }

 private:
  LocalStore store_;
  LogicalDocumentRepository logical_;
  DocumentVersionRepository versions_;
  WorkspaceDocumentRepository documents_;
  SearchRepository search_;
};

class WorkspaceService;

// Old 1-based page -> new 1-based page after one page moved from `from_idx` to stand at
// `to_idx` (0-based); every page is in the map. Empty for no pages or no move.
QMap<int, int> remap_after_page_move(int page_count, int from_idx, int to_idx);

class SearchService {
 public:
  explicit SearchService(LocalStore store = LocalStore()) : search_(std::move(store)) {}
  QList<SearchDocumentRow> search_case(const QString& query, const QString& workspace_id,
                                       int limit = 25) const;
  QList<SearchDocumentRow> search_global(const QString& query, int limit = 25) const;
  void index_workspace(WorkspaceService& service, const QString& workspace_id) const;

 private:
  SearchRepository search_;
};

struct WorkspaceServiceParts {
  std::optional<LocalStore> store;
  std::shared_ptr<FingerprintRegistry> fingerprint_registry;
  std::shared_ptr<CloudSyncOutbox> cloud_sync_service;
  std::optional<QString> default_profession_code;  // accepted and ignored
};

class WorkspaceService {
 public:
  explicit WorkspaceService(WorkspaceServiceParts parts = {});
  WorkspaceService(const WorkspaceService&) = delete;
  WorkspaceService& operator=(const WorkspaceService&) = delete;

  // The store and its repositories, for the service's own families and for tests;
  // code above the service uses the calls below.
  const LocalStore& store() const { return store_; }
  // The account's database file; its "-wal" beside it holds the latest commits.
  const QString& database_path() const { return store_.database_path(); }
  const WorkspaceRepository& workspace_repository() const { return workspaces_; }
  const DeadlineRepository& deadline_repository() const { return deadlines_; }
  const WorkspaceDocumentRepository& workspace_document_repository() const { return documents_; }
  const FolderLinkRepository& folder_link_repository() const { return folder_links_; }
  const FingerprintPathRepository& fingerprint_path_repository() const { return paths_; }
  FingerprintRegistry& fingerprint_registry() { return *registry_; }
  const std::shared_ptr<CloudSyncOutbox>& cloud_sync_service() const { return cloud_; }

  // --- foundation ---
  // A read connection its user keeps between read scopes on its thread (a window's
  // repeated looks at a case), given to read_scope.
  using KeptReadConnection = LocalStore::KeptReadConnection;
  // The reads of one event on one connection, until the scope ends: the kept one
  // when given.
  std::optional<LocalStore::ReadScope> read_scope(KeptReadConnection* kept = nullptr) const {
    return std::optional<LocalStore::ReadScope>(std::in_place, store_, kept);
  }
  // The device a change came from, as the account's devices table knows it; none
  // for an unknown or empty id.
  std::optional<DeviceInfo> describe_device(const std::optional<QString>& device_id) const;
  std::optional<QString> get_case_folder_path(const QString& workspace_id) const;
  Activity log_activity(const QString& workspace_id, ActivityType type, const QString& summary) const;

  // --- cases and documents ---
  WorkspaceSnapshot create_workspace(const QString& name,
                                     const std::optional<QString>& profession = std::nullopt,
                                     const QString& description = QString());
  DocumentIdentity register_document(const QString& file_path);
  std::optional<WorkspaceSnapshot> find_workspace_for_document(const QString& file_path);
  bool file_belongs_to_workspace(const QString& workspace_id, const QString& file_path);
  WorkspaceSnapshot touch_document_in_workspace(const QString& workspace_id, const QString& file_path);

  // --- logical documents, versions, search ---
  bool set_document_lifecycle(const QString& workspace_id, const QString& fingerprint, const QString& status);
  std::optional<QString> get_document_lifecycle(const QString& workspace_id,
                                                const QString& fingerprint) const;
  QList<DocumentVersion> list_document_versions(const QString& workspace_id,
                                                const QString& fingerprint) const;
  bool restore_document_version(const QString& version_id);
  // The logical document of a case's linked content, made now when it has none (as
  // an attachment's is); its id.
  QString ensure_logical_document(const QString& workspace_id, const QString& fingerprint,
                                  const QString& display_name);
  QList<SearchDocumentRow> search_workspace(const QString& workspace_id, const QString& query) const;
  QList<SearchDocumentRow> search_all(const QString& query) const;
  void reindex_workspace_search(const QString& workspace_id);

  // --- linking ---
  // index_text false leaves the file's text for the caller to read (a run that
  // links every file before it reads any).
  WorkspaceDocument link_document(const QString& workspace_id, const QString& file_path,
                                  bool make_primary = false, bool index_text = true);
  bool unlink_document(const QString& workspace_id, const QString& fingerprint);
  // Marks links whose files are gone as missing and found ones as present again. True
  // when it changed a link; `links` takes the case's links as read (missing ones too).
  bool prune_missing_links(const QString& workspace_id, QList<WorkspaceDocument>* links = nullptr);

  // --- snapshot and paths ---
  WorkspaceSnapshot load_snapshot(const QString& workspace_id,
                                  const std::optional<QString>& active_document_fingerprint = std::nullopt,
                                  bool reindex_search = false, bool prune_missing = true);
  // The case as a window shows it: without the check of every file for one gone,
  // which the case's folder sync runs off the window's thread once the case is shown.
  WorkspaceSnapshot snapshot_to_show(const QString& workspace_id);
  // The case's change counters now (WorkspaceRepository::change_revisions): one small read.
  QHash<QString, qint64> case_change_revisions(const QString& workspace_id) const;
  // Reads again only the named parts of a shown snapshot ("case", "documents", "tasks",
  // "deadlines", "notes", "tags", "activity") and its counters; ValueError when the
  // case is gone.
  void reread_snapshot_parts(WorkspaceSnapshot& snapshot, const QSet<QString>& parts);
  // The case's name; ValueError for an unknown case.
  QString case_name(const QString& workspace_id) const;
  std::optional<Workspace> get_workspace(const QString& workspace_id) const;
  // Every case of the account.
  QList<Workspace> list_workspaces() const;
  QList<WorkspaceDocument> list_workspace_documents(const QString& workspace_id) const;
  QMap<QString, WorkspaceDocument> document_links_by_path(const QString& workspace_id) const;
  // document_links_by_path's entries for the files directly in this resolved folder:
  // only the links of contents recorded below it are read.
  QMap<QString, WorkspaceDocument> document_links_in_folder(const QString& workspace_id,
                                                            const QString& folder) const;
  std::optional<QString> resolve_workspace_path(
      const Workspace& workspace, const std::optional<QString>& fingerprint = std::nullopt) const;
  std::optional<QString> resolve_path(const QString& fingerprint) const;
  // resolve_path of every link's digest, read in one query: digest -> path.
  QHash<QString, QString> resolve_paths(const QList<WorkspaceDocument>& links) const {
    return known_paths(links);
  }
  // The known paths of the case's links that lie outside every one of these resolved
  // folders, as recorded: digest -> path. A tree lists what is inside its folders itself.
  QHash<QString, QString> known_paths_outside(const QString& workspace_id, const QStringList& folders) const;
  std::optional<QString> fingerprint_for_path(const QString& file_path) const;
  // The case's files of each link's content: its known path first, then every other
  // file of that content seen inside the case's folders and still there. Equal files
  // are one document, yet each is listed at its own path.
  QHash<QString, QStringList> case_file_paths(const QString& workspace_id,
                                              const QList<WorkspaceDocument>& links) const;
  // Of one content's files, those inside these resolved case folders when there are
  // any, else all of them: the content's known path may be a copy in another case's
  // folder, which is that case's file, not this one's.
  static QStringList own_case_copies(const QStringList& files, const QStringList& folders);
  // The digest's known path is gone (or is `gone`, about to go): another file of the
  // case with the same content becomes its known path. False when there is none.
  bool follow_other_copy(const QString& workspace_id, const QString& fingerprint,
                         const std::optional<QString>& gone = std::nullopt);
  std::optional<QString> resolve_any_open_path_for_workspace(const QString& workspace_id) const;
  QList<AttachmentEntry> list_attachments_for_workspace(
      const QString& workspace_id, bool openable_only = false,
      const std::optional<QString>& folder_path = std::nullopt) const;
  QList<std::pair<QString, QString>> list_pdf_paths_for_workspace(
      const QString& workspace_id, const std::optional<QString>& folder_path = std::nullopt) const;
  // The case's name and client lines that every PDF row of the case carries.
  QString case_search_text(const Workspace& workspace) const;
  std::optional<Workspace> find_workspace_by_folder_containment(const QString& file_path) const;

  // --- relink after save; documents on other devices ---
  // `previous_path` is where the document was before a Save As; without it the digest
  // last recorded for `saved_path` names the document that was saved.
  WorkspaceSnapshot relink_workspace_after_save(const QString& workspace_id, const QString& saved_path,
                                                const std::optional<QString>& previous_path = std::nullopt);
  // The same relink without reading the case after it (a large case's read held the
  // window at every save): the case as it now is and the saved document's digest.
  struct RelinkedCase {
    Workspace workspace;
    std::optional<QString> active_document_fingerprint;
  };
  RelinkedCase relink_case_after_save(const QString& workspace_id, const QString& saved_path,
                                      const std::optional<QString>& previous_path = std::nullopt);
  std::optional<MissingDocumentLocation> describe_missing_document_location(
      const std::optional<QString>& workspace_id, const std::optional<QString>& file_path = std::nullopt,
      const std::optional<QString>& fingerprint = std::nullopt);

  // --- status, name and client identity ---
  std::optional<Workspace> set_workspace_description(const QString& workspace_id, const QString& description);
  std::optional<Workspace> set_case_status(const QString& workspace_id, const QString& status);
  // Moves the case one step on when every deadline of it is completed.
  bool sync_case_status_if_deadlines_complete(const QString& workspace_id);
  std::optional<Workspace> set_workspace_name(const QString& workspace_id, const QString& name);
  ClientIdentity get_client_identity(const QString& workspace_id) const;
  std::optional<Workspace> set_client_identity(const QString& workspace_id, const ClientIdentity& identity,
                                               bool sync_deadlines = true);
  std::optional<Workspace> set_client_identity(const QString& workspace_id,
                                               const std::optional<QMap<QString, QString>>& identity,
                                               bool sync_deadlines = true);
  // Creates or updates the two limitation deadlines; never deletes one.
  void sync_client_prescription_deadlines(const QString& workspace_id,
                                          const std::optional<ClientIdentity>& identity = std::nullopt);

  // --- tasks and deadlines ---
  Task add_task(const QString& workspace_id, const QString& title, const QString& description = QString());
  std::optional<Task> complete_task(const QString& task_id);
  bool delete_task(const QString& task_id);
  Deadline add_deadline(const QString& workspace_id, const QString& title, const UtcTime& due_at);
  std::optional<Deadline> get_deadline(const QString& deadline_id) const;
  QList<Deadline> list_deadlines(const QString& workspace_id) const;
  std::optional<Deadline> toggle_deadline(const QString& deadline_id);
  std::optional<Deadline> set_deadline_workflow_status(const QString& deadline_id, const QString& status);
  bool delete_deadline(const QString& deadline_id);
  bool cancel_todays_work_deadline(const QString& deadline_id);
  std::optional<Deadline> reschedule_deadline(const QString& deadline_id,
                                              const std::optional<UtcTime>& due_at);
  // Deadlines two devices changed at once: the other device's side, by deadline id.
  QMap<QString, DeadlineConflict> deadline_conflicts() const;
  std::optional<DeadlineConflict> deadline_conflict(const QString& deadline_id) const;
  // Ends a conflict with the side the user chose; the choice goes out as a new
  // version (or as the delete that was chosen). False when there is no conflict.
  bool resolve_deadline_conflict(const QString& deadline_id, bool keep_this_device);
  enum class ConflictChoice { Applied, SidesChanged, Settled };
  // The choice made on the two sides a dialog showed: carried out only while both
  // sides are still those (SidesChanged writes nothing: a sync or another window
  // changed one meanwhile); Settled when the conflict was ended elsewhere.
  ConflictChoice resolve_deadline_conflict_as_shown(const QString& deadline_id, bool keep_this_device,
                                                    const Deadline& shown,
                                                    const DeadlineConflict& shown_conflict);
  QList<std::pair<Workspace, Deadline>> list_pending_deadlines() const;
  QList<std::tuple<Workspace, Deadline, std::optional<QString>>> list_all_deadlines_with_paths(
      bool include_completed = false) const;
  // The stand-in for a deadline whose case row is gone; never stored.
  static Workspace orphan_case(const QString& workspace_id);

  // --- notes, tags and page changes (viewer page indices are 0-based) ---
  Note add_note(const QString& workspace_id, const QString& content);
  bool delete_note(const QString& note_id);
  // The case's tag of that trimmed name on that page of that document (none: a
  // tag of no document) when there is one, unchanged.
  Tag add_tag(const QString& workspace_id, const QString& name, int page_number,
              std::optional<double> pos_x = std::nullopt, std::optional<double> pos_y = std::nullopt,
              const std::optional<QString>& logical_document_id = std::nullopt);
  std::optional<Tag> update_tag_position(const QString& tag_id, double pos_x, double pos_y);
  std::optional<Tag> update_tag_scale(const QString& tag_id, double scale);
  std::optional<Tag> get_tag(const QString& tag_id) const;
  bool delete_tag(const QString& tag_id);
  // The case's tags with the tags' change counter they were read at, when that
  // counter is not `seen` (none: the tags never changed); one read.
  struct CaseTags {
    QList<Tag> tags;
    qint64 revision = 0;
  };
  std::optional<CaseTags> tags_if_moved(const QString& workspace_id, std::optional<qint64> seen) const;
  void on_page_deleted(const QString& workspace_id, int page_index);
  void on_page_inserted_after(const QString& workspace_id, int page_index);
  void on_pages_reordered(const QString& workspace_id, int from_index, int to_index, int page_count);
  // The case's document was saved with its pages changed: its former pages
  // 1..page_count are now page_map[page] (1-based); the tags of a page missing
  // from the map go with it. Only the tags placed on that logical document and
  // those of no document follow. One transaction.
  void follow_saved_pages(const QString& workspace_id, int page_count, const QMap<int, int>& page_map,
                          const std::optional<QString>& logical_document_id = std::nullopt);

  // --- templates ---
  QList<WorkflowTemplate> list_workspace_templates(
      const std::optional<QString>& work_environment = std::nullopt,
      const std::optional<QString>& profession = std::nullopt,
      const QJsonArray& custom_blueprints = {}) const;
  WorkspaceSnapshot apply_workspace_template(const QString& workspace_id, const QString& template_id,
                                             bool force = false, const QJsonArray& custom_blueprints = {});
  QList<std::pair<QString, QString>> list_work_environments() const;

  // --- today's work ---
  QList<TodaysWorkItem> list_todays_work(int max_items = 7) const;
  LegalReplyReadyStore legal_reply_ready_store() const;
  // Hides the item for good; the signature is not used.
  void dismiss_todays_work_item(const QString& dismiss_key, const QString& signature = QString());

  // --- cloud outbox ---
  void sync_deadline(const Deadline& deadline);
  void queue_deadline_delete(const QString& deadline_id);
  void queue_case_catalog(const QString& workspace_id);

  // How many digests were computed from file bytes (the rest came from the cache).
  int digests_computed() const;

  // --- case folders and files: copying in, opening and syncing folders, file
  // operations, the Word reply, Find Case, importing cases (one block; the
  // bodies are in workspace_service_{add_files,folders,files,reply,finder,import}.cpp) ---
  int add_files_to_workspace(const QString& workspace_id, const QStringList& file_paths,
                             bool copy_into_case = true,
                             const std::optional<QString>& dest_folder = std::nullopt);
  // The add run itself, its figures returned to the caller; the last_* figures below
  // are the calling thread's view of its own last run.
  FileRunResult add_files(const QString& workspace_id, const QStringList& file_paths,
                          bool copy_into_case = true,
                          const std::optional<QString>& dest_folder = std::nullopt,
                          FileRunControl* control = nullptr);
  int last_folder_sync_added() const;
  int last_folder_sync_updated() const;
  int last_case_import_cloud_unavailable() const;
  QStringList last_added_paths() const;
  // Why files of the last add run or folder import were skipped, for the window to show.
  QStringList last_add_errors() const;
  std::optional<QString> last_case_import_error() const;
  int import_folder_to_case(const QString& workspace_id, const QString& folder_path,
                            const std::optional<QString>& dest_folder = std::nullopt);
  WorkspaceSnapshot reassign_document_to_workspace(const QString& workspace_id, const QString& file_path);
  QString create_case_subfolder(const QString& workspace_id, const QString& name,
                                const std::optional<QString>& parent_folder = std::nullopt);

  std::optional<WorkspaceSnapshot> find_workspace_for_folder(const QString& folder_path);
  // `sync` false leaves the folder sync to the caller (the window runs a first sync
  // of a large folder on a worker thread). `as_new_case` gives a folder whose case
  // marker came from another case's folder (a copy) a case of its own. Another
  // account's case folder throws OtherAccountsCaseFolderError, changing nothing.
  WorkspaceSnapshot open_folder(const QString& folder_path,
                                const std::optional<QString>& profession = std::nullopt, bool sync = true,
                                bool as_new_case = false);
  // The case whose marker lies in or above the folder when that marked folder is
  // not the case's own (its root and folder links) while the case's root is still
  // elsewhere on disk: a copied case folder, to ask about before opening it as that case.
  struct ForeignMarker {
    QString workspace_id;
    QString case_name;
    QString marked_folder;
    QString case_root;
  };
  std::optional<ForeignMarker> foreign_case_marker(const QString& folder_path) const;
  // The marked folder in or above `folder_path` when its marker names a case of
  // another account on this machine (not one of this account's) and no case of
  // this account holds the folder: opening it here would take that case's folder
  // and files into this account and write over its marker. Changes nothing.
  std::optional<QString> other_accounts_case_folder(const QString& folder_path) const;
  // `sync` false leaves the folder sync to the caller, as for open_folder; another
  // account's case folder is refused as there.
  WorkspaceSnapshot retarget_case_folder(const QString& workspace_id, const QString& folder_path,
                                         bool sync = true);
  std::pair<WorkspaceSnapshot, QString> create_case_with_real_folder(const QString& folder_name,
                                                                     const QString& parent_directory,
                                                                     const QString& file_path);
  int sync_folder_documents_to_case(const QString& workspace_id,
                                    const std::optional<QString>& folder_path = std::nullopt);
  // The folder sync with its figures and what it left out; safe to run on a worker thread.
  FileRunResult sync_folder(const QString& workspace_id,
                            const std::optional<QString>& folder_path = std::nullopt,
                            FileRunControl* control = nullptr);
  // Reads the texts of the case's present links that have no search row yet (left
  // by a sync for later, or by a reading stopped at quit) and writes their rows.
  // While one call reads a case, another for the same case returns at once and the
  // first reads again for it. A stop keeps the rows read so far. Returns how many
  // links were read.
  int read_unread_texts(const QString& workspace_id, const FileRunControl* control = nullptr);
  // The case's folders, resolved, each once: its live folder and its folder links.
  QStringList case_folders(const QString& workspace_id) const;
  QList<FolderLink> list_folder_links(const QString& workspace_id) const;
  // The folder links of every case.
  QList<FolderLink> list_all_folder_links() const;
  // Whether the file lies in one of the case's linked folders.
  bool file_in_case_folders(const QString& workspace_id, const QString& file_path) const;
  // Links a folder to the case; false when it is no folder. Another account's case
  // folder throws OtherAccountsCaseFolderError, as open_folder does.
  bool register_folder_to_workspace(const QString& workspace_id, const QString& folder_path);

  std::optional<WorkspaceDocument> document_link_for_path(const QString& workspace_id,
                                                          const QString& file_path) const;
  bool delete_case_file(const QString& workspace_id, const QString& file_path,
                        const std::optional<QString>& fingerprint = std::nullopt);
  bool can_delete_case_folder(const QString& workspace_id, const QString& folder_path) const;
  // Why deleting the folder would harm another case (its root, a folder link or a
  // document of it lies inside); none when it would not. delete_case_folder refuses then.
  std::optional<QString> other_case_delete_refusal(const QString& workspace_id,
                                                   const QString& folder_path) const;
  bool delete_case_folder(const QString& workspace_id, const QString& folder_path);
  std::optional<QString> last_delete_error() const;
  static QString sanitize_document_filename(const QString& name);
  // The file type a typed name ends with (".docx"), with its dot: a known document,
  // image or archive type, or the current file's own; empty for any other last dot,
  // which belongs to the name ("החלטה 12.03.2026", "Agreement 1.2 final").
  static QString typed_file_type(const QString& current_file_path, const QString& typed_name);
  // The typed name without the file type it ends with, followed by the current file's.
  static QString build_renamed_filename(const QString& current_file_path, const QString& typed_name);
  std::optional<QString> rename_case_file(const QString& workspace_id, const QString& file_path,
                                          const QString& new_name,
                                          const std::optional<QString>& fingerprint = std::nullopt);
  std::optional<QString> move_case_file(const QString& workspace_id, const QString& file_path,
                                        const QString& destination_folder,
                                        const std::optional<QString>& fingerprint = std::nullopt);

  QString create_legal_reply_document(const QString& workspace_id, const LegalReplyRequest& request);

  QList<CaseSearchHit> list_cases_for_finder(int limit = 2000, bool sort_by_name = false,
                                             bool include_unavailable = false) const;
  QList<CaseSearchHit> search_cases(const QString& query,
                                    const std::optional<QString>& workspace_id = std::nullopt,
                                    int limit = 100) const;
  static QStringList case_query_tokens(const QString& query);
  QList<CaseFileEntry> list_case_files_for_finder(const QString& workspace_id) const;
  int count_open_deadlines_for_case(const QString& workspace_id) const;
  bool forget_case(const QString& workspace_id);

  // A subfolder that is (or lies in) another account's case is listed with the skip
  // reason "other_account" and that case's folder as "case_folder", and never opened.
  QVariantMap preview_case_roots_in_container(const QString& container_folder);
  QVariantMap register_case_roots_from_container(
      const QString& container_folder, const std::optional<QStringList>& selected_paths = std::nullopt,
      int max_cases = 200);

 private:
  void _set_workspace_primary_fingerprint(Workspace& workspace, const QString& fingerprint);
  // The other device's side of the snapshot's deadlines that are in conflict.
  void _read_deadline_conflicts(WorkspaceSnapshot& snapshot) const;
  void _ensure_document_linked(const Workspace& workspace, const DocumentIdentity& identity);
  std::optional<Workspace> _find_workspace_by_path(const QString& file_path) const;
  bool _is_catalog_case_root(const QString& workspace_id) const;
  void _queue_nested_case_catalog_delete(const QString& workspace_id);
  void _prune_nested_case_catalog_under(const QString& root_workspace_id);
  void _reindex_folder(const QString& workspace_id, const QString& folder);
  // The identity of a file, read from its bytes only when its (resolved path, size,
  // modification time, inode) changed since the last read.
  DocumentIdentity identity_for(const QString& file_path);
  // Registry and known-path row for an identity.
  void record_path(const DocumentIdentity& identity, const QString& file_path);
  // After a rename or move on disk: the case's link follows the file to target.
  void follow_moved_case_file(const QString& workspace_id, const QString& source, const QString& target,
                              const std::optional<QString>& fingerprint, const QString& activity);
  void index_link(const Workspace& workspace, WorkspaceDocument& link);
  // Known paths of the links' digests, read together.
  QHash<QString, QString> known_paths(const QList<WorkspaceDocument>& links) const;
  // resolve_workspace_path of every case given, read together: case id -> path.
  QHash<QString, std::optional<QString>> primary_paths(const QList<Workspace>& workspaces) const;
  WorkspaceDocument link_document_once(const QString& workspace_id, const QString& file_path,
                                       bool make_primary, bool index_text);
  Activity _log_activity(const QString& workspace_id, ActivityType type, const QString& summary) const {
    return log_activity(workspace_id, type, summary);
  }
  bool sync_enabled() const;
  // Helpers of the case folder family.
  void remap_known_paths(const QString& workspace_id, const QString& old_root, const QString& new_root);
  void refresh_link(const QString& workspace_id, const QString& fingerprint, const QString& file_path);
  std::optional<QString> target_folder(const QString& case_folder, const std::optional<QString>& given) const;
  // The name of another case whose root marker, folder link or active document lies
  // in the folder (resolved), if any.
  std::optional<QString> other_case_inside(const QString& workspace_id, const QString& folder) const;

  // The calling thread's last run (figures of runs on other threads never mix in).
  FileRunResult& my_last_run();
  const FileRunResult* my_last_run_or_null() const;
  void remember_run(const FileRunResult& run, bool figures = true);
  // Links the files of one batch in one transaction, then writes their search rows together.
  struct PendingLink {
    QString file;
    DocumentIdentity identity;
    bool first_in_account = false;
  };
  // Links the batch in one transaction; the links made go to `linked` for their texts.
  void link_batch(const Workspace& workspace, QList<PendingLink>& batch, FileRunResult& run,
                  QList<WorkspaceDocument>& linked);
  // Reads the links' texts on several threads (OCR is the slow part) and writes
  // their search rows; a stop leaves the rest to the next reindex.
  void index_links(const Workspace& workspace, const QList<WorkspaceDocument>& links,
                   const FileRunControl* control = nullptr);
  mutable std::mutex figures_mutex_;
  // The cases whose texts a read_unread_texts call is reading: true when another
  // call asked meanwhile.
  std::mutex texts_mutex_;
  QHash<QString, bool> texts_reading_;
  std::unordered_map<std::thread::id, FileRunResult> last_runs_;
  std::optional<QString> last_case_import_error_;
  std::optional<QString> last_delete_error_;

  LocalStore store_;
  WorkspaceRepository workspaces_;
  WorkspaceDocumentRepository documents_;
  FolderLinkRepository folder_links_;
  TaskRepository tasks_;
  DeadlineRepository deadlines_;
  NoteRepository notes_;
  TagRepository tags_;
  ActivityRepository activities_;
  FingerprintPathRepository paths_;
  TodaysWorkDismissalRepository dismissals_;
  FingerprintCalculator calculator_;
  std::shared_ptr<FingerprintRegistry> registry_;
  std::shared_ptr<CloudSyncOutbox> cloud_;

  struct DigestKey {
    QString path;
    qint64 size = 0;
    qint64 mtime_ns = 0;
    quint64 inode = 0;
    bool operator==(const DigestKey&) const = default;
  };
  friend size_t qHash(const DigestKey& key, size_t seed) {
    return qHashMulti(seed, key.path, key.size, key.mtime_ns, key.inode);
  }
  mutable std::mutex digest_mutex_;
  QHash<DigestKey, QString> digest_cache_;
  int digests_computed_ = 0;
};

}  // namespace sw
