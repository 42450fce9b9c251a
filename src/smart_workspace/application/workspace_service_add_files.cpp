// Case service: copying files and folders into a case, moving a document into a
// case and new subfolders of the case folder.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "platform/paths.h"
#include "smart_workspace/application/case_file_import.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/account_services.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/domain/document_kinds.h"
#include "smart_workspace/infrastructure/persistence/sql.h"

namespace sw {

namespace {

// The known paths and the cases that actively link each digest, read once for a
// run: asking per file would scan the known paths once per file (no index on the
// path), which makes a sync of thousands of files slow for nothing. The run keeps
// the maps up to date with what it records itself.
class RunLookup {
 public:
  explicit RunLookup(const LocalStore& store) {
    store.read([&](SQLite::Database& db) {
      // Every path seen, copies of one content included: a copy passes unread too.
      SQLite::Statement paths(db,
                              "SELECT path, document_fingerprint, file_size, file_mtime_ns,"
                              " seen_at FROM document_paths ORDER BY seen_at ASC");
      while (paths.executeStep()) {
        const QString path = sql::text(paths.getColumn(0));
        digest_for_path_.insert(path, sql::text(paths.getColumn(1)));
        Seen seen;
        if (!paths.getColumn(2).isNull()) seen.size = paths.getColumn(2).getInt64();
        if (!paths.getColumn(3).isNull()) seen.mtime_ns = paths.getColumn(3).getInt64();
        seen.at = sql::opt_time(paths.getColumn(4));
        seen_.insert(path, seen);
      }
      SQLite::Statement known(db, "SELECT document_fingerprint, last_known_path FROM fingerprint_paths");
      while (known.executeStep()) known_.insert(sql::text(known.getColumn(0)), sql::text(known.getColumn(1)));
      SQLite::Statement links(
          db,
          "SELECT document_fingerprint, workspace_id, display_name FROM workspace_documents"
          " WHERE unlinked_at IS NULL OR unlinked_at = ''");
      while (links.executeStep())
        recorded_link(sql::text(links.getColumn(0)), sql::text(links.getColumn(1)),
                      sql::text(links.getColumn(2)));
      SQLite::Statement texts(db,
                              "SELECT DISTINCT document_fingerprint FROM search_documents WHERE "
                              "document_fingerprint IS NOT NULL");
      while (texts.executeStep()) text_read_.insert(sql::text(texts.getColumn(0)));
    });
  }
  // A run cut short while it read the texts (a quit during OCR) left links without one.
  bool text_read(const QString& digest) const { return text_read_.contains(digest); }
  // The digest last recorded at the path as given, else at its resolved form.
  std::optional<QString> digest_for_path(const QString& path) const {
    if (const auto it = digest_for_path_.constFind(path); it != digest_for_path_.constEnd()) return *it;
    const auto resolved = resolve_existing_or_not(path);
    if (resolved && *resolved != path) {
      if (const auto it = digest_for_path_.constFind(*resolved); it != digest_for_path_.constEnd())
        return *it;
    }
    return std::nullopt;
  }
  // Whether the file at a recorded path differs in size or time from when its digest
  // was read. Rows recorded before sizes were kept compare the time with when the
  // path was recorded.
  bool changed_since_recorded(const QString& path) const {
    auto it = seen_.constFind(path);
    if (it == seen_.constEnd()) {
      const auto resolved = resolve_existing_or_not(path);
      if (resolved) it = seen_.constFind(*resolved);
    }
    if (it == seen_.constEnd()) return false;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    const qint64 mtime_ns = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    if (it->size && it->mtime_ns) return *it->size != st.st_size || *it->mtime_ns != mtime_ns;
    return it->at && mtime_ns / 1000 > it->at->micros();
  }
  // The case of the digest's first active link; asks the database only when several cases link it.
  std::optional<QString> first_case(const QString& digest,
                                    const WorkspaceDocumentRepository& documents) const {
    const auto it = links_.constFind(digest);
    if (it == links_.constEnd() || it->isEmpty()) return std::nullopt;
    if (it->size() == 1) return it->first().first;
    const auto link = documents.get_by_fingerprint(digest);
    return link ? std::optional<QString>(link->workspace_id) : std::nullopt;
  }
  // The display name of the case's active link of the digest.
  QString name_in_case(const QString& digest, const QString& workspace_id) const {
    for (const auto& [id, name] : links_.value(digest))
      if (id == workspace_id) return name;
    return QString();
  }
  void recorded(const QString& path, const QString& digest, const QString& workspace_id) {
    const QString resolved = platform::resolve_path(path);
    digest_for_path_.insert(resolved, digest);
    seen_.remove(resolved);
    known_.insert(digest, resolved);
    recorded_link(digest, workspace_id, QFileInfo(path).fileName());
  }
  // A further file of a digest: its path is known, the digest's known file stays.
  void recorded_copy(const QString& path, const QString& digest) {
    const QString resolved = platform::resolve_path(path);
    digest_for_path_.insert(resolved, digest);
    seen_.remove(resolved);
  }
  // Another file than this one is the digest's known file, and it is still there.
  bool other_file_known(const QString& digest, const QString& path) const {
    const auto it = known_.constFind(digest);
    if (it == known_.constEnd() || *it == path || *it == platform::resolve_path(path)) return false;
    return QFileInfo(*it).isFile();
  }
  // The case's link no longer has this digest (it followed a changed file).
  void moved_link(const QString& digest, const QString& workspace_id) {
    auto it = links_.find(digest);
    if (it == links_.end()) return;
    it->removeIf([&](const std::pair<QString, QString>& link) { return link.first == workspace_id; });
  }

 private:
  void recorded_link(const QString& digest, const QString& workspace_id, const QString& name) {
    QList<std::pair<QString, QString>>& links = links_[digest];
    for (auto& link : links) {
      if (link.first == workspace_id) {
        link.second = name;
        return;
      }
    }
    links.append({workspace_id, name});
  }

  struct Seen {
    std::optional<qint64> size;
    std::optional<qint64> mtime_ns;
    std::optional<UtcTime> at;
  };
  QHash<QString, QString> digest_for_path_;
  QHash<QString, QString> known_;  // digest -> its known path
  QSet<QString> text_read_;        // digests with a search row
  QHash<QString, Seen> seen_;
  QHash<QString, QList<std::pair<QString, QString>>> links_;  // digest -> (case, display name)
};

}  // namespace

const FileRunResult* WorkspaceService::my_last_run_or_null() const {
  const auto it = last_runs_.find(std::this_thread::get_id());
  return it == last_runs_.end() ? nullptr : &it->second;
}

FileRunResult& WorkspaceService::my_last_run() { return last_runs_[std::this_thread::get_id()]; }

void WorkspaceService::remember_run(const FileRunResult& run, bool figures) {
  std::lock_guard lock(figures_mutex_);
  FileRunResult& mine = my_last_run();
  if (figures)
    mine = run;
  else
    mine.errors = run.errors;
}

int WorkspaceService::last_folder_sync_added() const {
  std::lock_guard lock(figures_mutex_);
  const FileRunResult* run = my_last_run_or_null();
  return run ? run->added : 0;
}
int WorkspaceService::last_folder_sync_updated() const {
  std::lock_guard lock(figures_mutex_);
  const FileRunResult* run = my_last_run_or_null();
  return run ? run->updated : 0;
}
int WorkspaceService::last_case_import_cloud_unavailable() const {
  std::lock_guard lock(figures_mutex_);
  const FileRunResult* run = my_last_run_or_null();
  return run ? run->cloud_unavailable : 0;
}
QStringList WorkspaceService::last_added_paths() const {
  std::lock_guard lock(figures_mutex_);
  const FileRunResult* run = my_last_run_or_null();
  return run ? run->added_paths : QStringList();
}
QStringList WorkspaceService::last_add_errors() const {
  std::lock_guard lock(figures_mutex_);
  const FileRunResult* run = my_last_run_or_null();
  return run ? run->errors : QStringList();
}
std::optional<QString> WorkspaceService::last_case_import_error() const {
  std::lock_guard lock(figures_mutex_);
  return last_case_import_error_;
}

std::optional<QString> WorkspaceService::target_folder(const QString& case_folder,
                                                       const std::optional<QString>& given) const {
  if (given && !given->trimmed().isEmpty()) {
    const auto resolved = resolve_existing_or_not(expand_user(*given));
    if (resolved && QFileInfo(*resolved).isDir() && path_is_within_case(*resolved, case_folder))
      return resolved;
  }
  return case_folder;
}

void WorkspaceService::refresh_link(const QString& workspace_id, const QString& fingerprint,
                                    const QString& file_path) {
  const auto [mime, index] = classify_path(file_path);
  TouchOptions options;
  options.mime_kind = mime;
  options.index_kind = index;
  options.display_name = QFileInfo(file_path).fileName();
  options.is_missing = false;
  documents_.touch_link(workspace_id, fingerprint, options);
}

int WorkspaceService::add_files_to_workspace(const QString& workspace_id, const QStringList& file_paths,
                                             bool copy_into_case, const std::optional<QString>& dest_folder) {
  const bool has_folder = !copy_into_case || get_case_folder_path(workspace_id).has_value();
  const FileRunResult run = add_files(workspace_id, file_paths, copy_into_case, dest_folder);
  // A run that could not start keeps the figures of the one before.
  remember_run(run, has_folder);
  return run.added;
}

namespace {

// Files linked in one transaction; large enough that the commit costs little per
// file, small enough that a stop or a failure loses little.
constexpr int kLinkBatch = 200;

}  // namespace

FileRunResult WorkspaceService::add_files(const QString& workspace_id, const QStringList& file_paths,
                                          bool copy_into_case, const std::optional<QString>& dest_folder,
                                          FileRunControl* control) {
  FileRunResult run;
  bool needs_primary = false;
  {
    const auto primary = documents_.get_primary(workspace_id);
    needs_primary = !primary || primary->is_missing;
  }
  QString target;
  if (copy_into_case) {
    const auto folder = get_case_folder_path(workspace_id);
    if (!folder) {
      run.errors = {QStringLiteral("No case folder linked")};
      return run;
    }
    target = *target_folder(*folder, dest_folder);
  }
  const auto workspace = workspaces_.get(workspace_id);
  if (!workspace) {
    run.errors = {QStringLiteral("Workspace not found: %1").arg(workspace_id)};
    return run;
  }

  RunLookup lookup(store_);
  QList<PendingLink> batch;
  // Every file is linked first; the texts are read after, so the case lists its
  // files without waiting for the slow ones (scans read with OCR).
  QList<WorkspaceDocument> linked;
  QStringList updated_digests;
  // A known file whose text an earlier run did not read (a quit during OCR).
  bool unread_left = false;
  const int total = static_cast<int>(file_paths.size());
  for (qsizetype i = 0; i < file_paths.size(); ++i) {
    if (control && control->cancelled()) {
      run.cancelled = true;
      break;
    }
    const QString& given = file_paths.at(i);
    try {
      if (!QFileInfo(given).isFile() || !INDEX_EXTENSIONS().contains(file_suffix(given))) continue;
      const QString file = copy_into_case ? copy_file_into_case_folder(given, target) : given;
      const QString name = QFileInfo(file).fileName();

      // A path already recorded for a link of this case passes without reading the
      // file, unless its size or time changed since its digest was read.
      if (const auto known = lookup.digest_for_path(file)) {
        if (lookup.first_case(*known, documents_) == workspace_id) {
          if (!lookup.changed_since_recorded(file)) {
            // A copy's name is its own; the link keeps the name of the known file.
            if (lookup.name_in_case(*known, workspace_id) != name && !lookup.other_file_known(*known, file)) {
              refresh_link(workspace_id, *known, file);
              lookup.recorded(file, *known, workspace_id);
              updated_digests << *known;
              ++run.updated;
            } else {
              ++run.existing;
              if (!lookup.text_read(*known)) unread_left = true;
            }
            continue;
          }
          const DocumentIdentity identity = identity_for(file);
          const QString& digest = identity.fingerprint_value();
          if (digest == *known) {
            record_path(identity, file);  // the same bytes: only the stamp is new
            lookup.recorded(file, digest, workspace_id);
            ++run.existing;
            if (!lookup.text_read(digest)) unread_left = true;
            continue;
          }
          // New bytes at a recorded path: the case's link follows them, with its notes,
          // tags and versions, as after a save; unless another file of the case still
          // holds the old bytes, which keeps the document: these are a new one.
          paths_.forget_path(file);
          if (!follow_other_copy(workspace_id, *known, file)) {
            link_batch(*workspace, batch, run, linked);
            relink_workspace_after_save(workspace_id, file);
            lookup.moved_link(*known, workspace_id);
            lookup.recorded(file, digest, workspace_id);
            updated_digests << digest;
            ++run.updated;
            continue;
          }
        }
      }
      const DocumentIdentity identity = identity_for(file);
      const QString& digest = identity.fingerprint_value();
      const auto first = lookup.first_case(digest, documents_);
      if (first == workspace_id && lookup.other_file_known(digest, file)) {
        // The same bytes as a file the case holds: one document, listed at both paths.
        paths_.record_copy(digest, file);
        lookup.recorded_copy(file, digest);
        ++run.updated;
        continue;
      }
      if (first == workspace_id) {
        record_path(identity, file);
        lookup.recorded(file, digest, workspace_id);
        refresh_link(workspace_id, digest, file);
        updated_digests << digest;
        ++run.updated;
        continue;
      }
      if (needs_primary) {
        // The primary rule reads and writes the case: this one is linked on its own,
        // its text read with the others' (a scan's OCR would hold every other link).
        linked << link_document(workspace_id, file, true, false);
        lookup.recorded(file, digest, workspace_id);
        needs_primary = false;
        run.added_paths << platform::resolve_path(file);
        ++run.added;
      } else {
        batch.append({file, identity, !first.has_value()});
        lookup.recorded(file, digest, workspace_id);
        if (batch.size() >= kLinkBatch) link_batch(*workspace, batch, run, linked);
      }
      // Keeps a window responsive during a long run on its own thread.
      if ((i == 0 || (i + 1) % 3 == 0) && QCoreApplication::instance()) QCoreApplication::processEvents();
    } catch (const CloudFileNotAvailableError& e) {
      ++run.cloud_unavailable;
      ++run.skipped;
      run.errors << QStringLiteral("%1: %2").arg(given, e.message());
    } catch (const std::exception& e) {
      ++run.skipped;
      run.errors << QStringLiteral("%1: %2").arg(given, error_text(e));
    }
    if (control && control->progress) control->progress(static_cast<int>(i) + 1, total);
  }
  link_batch(*workspace, batch, run, linked);
  for (const QString& digest : updated_digests) {
    if (const auto link = documents_.get_link_row(workspace_id, digest)) linked << *link;
  }
  if (control && control->linked) control->linked(run.added, run.updated);
  if (control && control->texts_later) return run;
  try {
    index_links(*workspace, linked, control);
  } catch (const std::exception&) {
    // The search rows catch up at the next reindex.
  }
  // Through read_unread_texts, so a reading of the case under way (the window's,
  // after its first sync) is not done twice at once.
  if (unread_left && !(control && control->cancelled())) read_unread_texts(workspace_id, control);
  return run;
}

void WorkspaceService::link_batch(const Workspace& workspace, QList<PendingLink>& batch, FileRunResult& run,
                                  QList<WorkspaceDocument>& linked) {
  if (batch.isEmpty()) return;
  const QString& workspace_id = workspace.workspace_id();
  const qsizetype linked_before = linked.size();
  QList<const PendingLink*> done;
  try {
    store_.write([&](SQLite::Database&) {
      for (const PendingLink& pending : batch) {
        try {
          // Each file is a savepoint of the batch: one that fails takes back only its own rows.
          store_.write([&](SQLite::Database&) {
            paths_.upsert(pending.identity, pending.file);
            const auto [mime, index] = classify_path(pending.file);
            LinkOptions options;
            options.mime_kind = mime;
            options.index_kind = index;
            WorkspaceDocument link = documents_.link(workspace_id, pending.identity.fingerprint_value(),
                                                     pending.identity.display_name(), options);
            log_activity(workspace_id, ActivityType::DOCUMENT_LINKED,
                         QStringLiteral("Document linked: ") + pending.identity.display_name());
            if (link.index_kind == QLatin1String("openable")) {
              link.logical_document_id =
                  LogicalDocumentService(store_)
                      .ensure_for_attachment(workspace_id, link.document_fingerprint, link.display_name)
                      .logical_document_id;
            }
            linked << link;
          });
          done << &pending;
        } catch (const std::exception& e) {
          ++run.skipped;
          run.errors << QStringLiteral("%1: %2").arg(pending.file, error_text(e));
        }
      }
    });
  } catch (const std::exception& e) {
    // The batch did not commit (a busy database): none of it is linked; the next sync tries again.
    for (const PendingLink& pending : batch) {
      ++run.skipped;
      run.errors << QStringLiteral("%1: %2").arg(pending.file, error_text(e));
    }
    linked.resize(linked_before);
    batch.clear();
    return;
  }
  int first_links = 0;
  for (const PendingLink* pending : done) {
    registry_->register_identity(pending->identity, pending->file);
    run.added_paths << platform::resolve_path(pending->file);
    ++run.added;
    if (pending->first_in_account) ++first_links;
  }
  batch.clear();
  if (first_links > 0) {
    try {
      track(QStringLiteral("document_linked"), {{QStringLiteral("feature"), QStringLiteral("document")},
                                                {QStringLiteral("count"), first_links}});
    } catch (const std::exception&) {
    }
  }
}

void WorkspaceService::index_links(const Workspace& workspace, const QList<WorkspaceDocument>& links,
                                   const FileRunControl* control) {
  if (links.isEmpty()) return;
  const LogicalDocumentService logical(store_);
  QString case_text;
  try {
    case_text = case_search_text(workspace);
  } catch (const std::exception&) {
  }
  const std::optional<QString> folder = get_folder_path(workspace.metadata.description);
  QStringList digests;
  for (const WorkspaceDocument& link : links) digests << link.document_fingerprint;
  const QHash<QString, QString> paths = paths_.get_paths(digests);
  // The texts are read first; the rows are then written in one transaction.
  // The statuses of the case's documents in one read, not one connection per document.
  QHash<QString, QString> statuses;
  store_.read([&](SQLite::Database& db) {
    auto st = sql::query(
        db, "SELECT logical_document_id, lifecycle_status FROM logical_documents WHERE workspace_id = ?",
        workspace.workspace_id());
    while (st.executeStep()) statuses.insert(sql::text(st.getColumn(0)), sql::text(st.getColumn(1)));
  });
  std::vector<LogicalDocumentService::IndexArgs> work;
  work.reserve(static_cast<size_t>(links.size()));
  for (const WorkspaceDocument& link : links) {
    LogicalDocumentService::IndexArgs args;
    args.workspace_id = workspace.workspace_id();
    args.fingerprint = link.document_fingerprint;
    args.title = link.display_name;
    args.logical_document_id = link.logical_document_id;
    if (link.logical_document_id && statuses.contains(*link.logical_document_id))
      args.lifecycle_status = statuses.value(*link.logical_document_id);
    args.folder_path = folder;
    args.file_path = paths.value(link.document_fingerprint);
    args.doc_type = link.index_kind;
    args.mime_kind = link.mime_kind;
    args.case_search_text = case_text;
    if (control) args.cancelled = [control] { return control->cancelled(); };
    work.push_back(std::move(args));
  }
  // Reading a text (with OCR, seconds for a scan) needs no database: the files are
  // read on all cores but one, each reader taking the next file; one OCR process
  // per reader, each on one thread.
  std::vector<std::optional<SearchDocumentRow>> rows(work.size());
  std::atomic<size_t> next{0};
  const auto read_texts = [&] {
    for (size_t i = next++; i < work.size(); i = next++) {
      if (control && control->cancelled()) return;
      try {
        rows[i] = logical.search_row(work[i]);
      } catch (const std::exception&) {
        // This file's row catches up at the next reindex.
      }
    }
  };
  const int readers = std::clamp(QThread::idealThreadCount() - 1, 1, static_cast<int>(work.size()));
  std::vector<std::thread> threads;
  for (int t = 1; t < readers; ++t) {
    try {
      threads.emplace_back(read_texts);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running read the rest
    }
  }
  read_texts();
  for (std::thread& thread : threads) thread.join();
  store_.write([&](SQLite::Database&) {
    for (const auto& row : rows)
      if (row) logical.save_search_row(*row);
  });
}

int WorkspaceService::read_unread_texts(const QString& workspace_id, const FileRunControl* control) {
  {
    std::lock_guard lock(texts_mutex_);
    if (texts_reading_.contains(workspace_id)) {
      texts_reading_[workspace_id] = true;  // the reading under way looks again when it is through
      return 0;
    }
    texts_reading_.insert(workspace_id, false);
  }
  int read = 0;
  for (;;) {
    try {
      const QList<WorkspaceDocument> links = documents_.list_unindexed(workspace_id);
      if (const auto workspace = links.isEmpty() ? std::nullopt : workspaces_.get(workspace_id)) {
        index_links(*workspace, links, control);
        read += static_cast<int>(links.size());
      }
    } catch (const std::exception&) {
      // The rows catch up at the next run.
    }
    std::lock_guard lock(texts_mutex_);
    if (texts_reading_.value(workspace_id) && !(control && control->cancelled())) {
      texts_reading_[workspace_id] = false;
      continue;
    }
    texts_reading_.remove(workspace_id);
    return read;
  }
}

int WorkspaceService::import_folder_to_case(const QString& workspace_id, const QString& folder_path,
                                            const std::optional<QString>& dest_folder) {
  const auto folder = get_case_folder_path(workspace_id);
  auto fail = [&](const QString& why, bool cloud) {
    std::lock_guard lock(figures_mutex_);
    last_case_import_error_ = why;
    if (cloud) my_last_run().cloud_unavailable = 1;
    return 0;
  };
  if (!folder) return fail(QStringLiteral("No case folder linked"), false);
  if (!QFileInfo(expand_user(folder_path)).isDir())
    return fail(QStringLiteral("Not a folder: ") + folder_path, false);
  const QString parent = *target_folder(*folder, dest_folder);
  {
    std::lock_guard lock(figures_mutex_);
    my_last_run().cloud_unavailable = 0;
    last_case_import_error_.reset();
  }
  QString copied;
  try {
    copied = copy_folder_into_case_folder(folder_path, parent);
  } catch (const CloudFileNotAvailableError& e) {
    return fail(e.message(), true);
  } catch (const std::exception& e) {
    return fail(error_text(e), false);
  }
  const int linked = sync_folder_documents_to_case(workspace_id, *folder);
  try {
    reindex_workspace_search(workspace_id);
  } catch (const std::exception&) {
  }
  _log_activity(workspace_id, ActivityType::DOCUMENT_LINKED,
                QStringLiteral("Folder copied into case: ") + QFileInfo(copied).fileName());
  return std::max(1, linked);
}

WorkspaceSnapshot WorkspaceService::reassign_document_to_workspace(const QString& workspace_id,
                                                                   const QString& file_path) {
  if (!workspaces_.exists(workspace_id))
    throw ValueError(QStringLiteral("Unknown workspace: %1").arg(workspace_id));
  QString file = file_path;
  if (const auto folder = get_case_folder_path(workspace_id))
    file = copy_file_into_case_folder(file_path, *folder);
  const DocumentIdentity identity = register_document(file);
  const QString& digest = identity.fingerprint_value();
  if (const auto first = documents_.get_by_fingerprint(digest); first && first->workspace_id != workspace_id)
    unlink_document(first->workspace_id, digest);
  link_document(workspace_id, file, false);
  return touch_document_in_workspace(workspace_id, file);
}

QString WorkspaceService::create_case_subfolder(const QString& workspace_id, const QString& name,
                                                const std::optional<QString>& parent_folder) {
  const auto folder = get_case_folder_path(workspace_id);
  if (!folder) throw ValueError(QStringLiteral("No case folder linked"));
  const QString clean = name.trimmed();
  if (clean.isEmpty()) throw ValueError(QStringLiteral("Empty folder name"));
  if (!is_single_path_segment(clean))
    throw ValueError(
        QStringLiteral("Folder name must be a single name without \"/\" or \"\\\": %1").arg(clean));
  const QString parent = *target_folder(*folder, parent_folder);
  const QString path = parent + QLatin1Char('/') + clean;
  if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0) {
    const int error = errno;
    const QString message = QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(::strerror(error)), path);
    if (error == EEXIST) throw FileExistsError(path);
    if (error == EACCES || error == EPERM || error == EROFS) throw PermissionError(message);
    if (error == ENOENT) throw FileNotFoundError(message);
    throw RuntimeError(message);
  }
  return path;
}

}  // namespace sw
