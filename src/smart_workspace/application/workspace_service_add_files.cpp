// Case service: copying files and folders into a case, moving a document into a
// case and new subfolders of the case folder.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "platform/errors.h"
#include "platform/paths.h"
#include "smart_workspace/application/case_file_import.h"
#include "smart_workspace/application/workspace_service.h"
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
      SQLite::Statement paths(db,
                              "SELECT last_known_path, document_fingerprint FROM fingerprint_paths"
                              " ORDER BY last_seen_at ASC");
      while (paths.executeStep())
        digest_for_path_.insert(sql::text(paths.getColumn(0)), sql::text(paths.getColumn(1)));
      SQLite::Statement links(
          db,
          "SELECT document_fingerprint, workspace_id, display_name FROM workspace_documents"
          " WHERE unlinked_at IS NULL OR unlinked_at = ''");
      while (links.executeStep())
        recorded_link(sql::text(links.getColumn(0)), sql::text(links.getColumn(1)),
                      sql::text(links.getColumn(2)));
    });
  }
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
    digest_for_path_.insert(platform::resolve_path(path), digest);
    recorded_link(digest, workspace_id, QFileInfo(path).fileName());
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

  QHash<QString, QString> digest_for_path_;
  QHash<QString, QList<std::pair<QString, QString>>> links_;  // digest -> (case, display name)
};

}  // namespace

int WorkspaceService::last_folder_sync_added() const {
  std::lock_guard lock(figures_mutex_);
  return last_add_run_.added;
}
int WorkspaceService::last_folder_sync_updated() const {
  std::lock_guard lock(figures_mutex_);
  return last_add_run_.updated;
}
int WorkspaceService::last_case_import_cloud_unavailable() const {
  std::lock_guard lock(figures_mutex_);
  return last_add_run_.cloud_unavailable;
}
QStringList WorkspaceService::last_added_paths() const {
  std::lock_guard lock(figures_mutex_);
  return last_add_run_.added_paths;
}
QStringList WorkspaceService::last_add_errors() const {
  std::lock_guard lock(figures_mutex_);
  return last_add_run_.errors;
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
  bool needs_primary = false;
  {
    const auto primary = documents_.get_primary(workspace_id);
    needs_primary = !primary || primary->is_missing;
  }
  QString target;
  if (copy_into_case) {
    const auto folder = get_case_folder_path(workspace_id);
    if (!folder) {
      std::lock_guard lock(figures_mutex_);
      last_add_run_.errors = {QStringLiteral("No case folder linked")};
      return 0;
    }
    target = *target_folder(*folder, dest_folder);
  }

  // Every repository call opens and closes its own connection; one connection held
  // open for the run keeps each close from emptying the log into the database file.
  std::optional<Connection> keep_log =
      file_paths.size() > 1 ? std::optional<Connection>(store_.connect()) : std::nullopt;
  RunLookup lookup(store_);
  AddRunFigures run;
  for (qsizetype i = 0; i < file_paths.size(); ++i) {
    const QString& given = file_paths.at(i);
    try {
      if (!QFileInfo(given).isFile() || !INDEX_EXTENSIONS().contains(file_suffix(given))) continue;
      const QString file = copy_into_case ? copy_file_into_case_folder(given, target) : given;
      const QString name = QFileInfo(file).fileName();

      // A path already recorded for a link of this case passes without reading the file.
      if (const auto known = lookup.digest_for_path(file)) {
        if (lookup.first_case(*known, documents_) == workspace_id) {
          if (lookup.name_in_case(*known, workspace_id) != name) {
            refresh_link(workspace_id, *known, file);
            lookup.recorded(file, *known, workspace_id);
            ++run.updated;
          }
          continue;
        }
      }
      const DocumentIdentity identity = identity_for(file);
      const QString& digest = identity.fingerprint_value();
      if (lookup.first_case(digest, documents_) == workspace_id) {
        record_path(identity, file);
        lookup.recorded(file, digest, workspace_id);
        refresh_link(workspace_id, digest, file);
        ++run.updated;
        continue;
      }
      link_document(workspace_id, file, needs_primary);
      lookup.recorded(file, digest, workspace_id);
      needs_primary = false;
      run.added_paths << platform::resolve_path(file);
      ++run.added;
      // Keeps a window responsive during a long run on its own thread.
      if ((i == 0 || (i + 1) % 3 == 0) && QCoreApplication::instance()) QCoreApplication::processEvents();
    } catch (const CloudFileNotAvailableError& e) {
      ++run.cloud_unavailable;
      run.errors << QStringLiteral("%1: %2").arg(given, e.message());
    } catch (const std::exception& e) {
      run.errors << QStringLiteral("%1: %2").arg(given, error_text(e));
    }
  }
  const int added = run.added;
  {
    std::lock_guard lock(figures_mutex_);
    last_add_run_ = std::move(run);
  }
  if (added > 0) {
    try {
      _reindex_workspace_search(workspace_id);
    } catch (const std::exception&) {
      // The search rows catch up at the next reindex.
    }
  }
  return added;
}

int WorkspaceService::import_folder_to_case(const QString& workspace_id, const QString& folder_path,
                                            const std::optional<QString>& dest_folder) {
  const auto folder = get_case_folder_path(workspace_id);
  auto fail = [&](const QString& why, bool cloud) {
    std::lock_guard lock(figures_mutex_);
    last_case_import_error_ = why;
    if (cloud) last_add_run_.cloud_unavailable = 1;
    return 0;
  };
  if (!folder) return fail(QStringLiteral("No case folder linked"), false);
  if (!QFileInfo(expand_user(folder_path)).isDir())
    return fail(QStringLiteral("Not a folder: ") + folder_path, false);
  const QString parent = *target_folder(*folder, dest_folder);
  {
    std::lock_guard lock(figures_mutex_);
    last_add_run_.cloud_unavailable = 0;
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
    _reindex_workspace_search(workspace_id);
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
