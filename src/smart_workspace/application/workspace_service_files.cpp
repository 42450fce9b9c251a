// Case service: renaming, moving and deleting a case's files and folders on disk.
// The disk changes first; the records follow only what really happened there.
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "platform/errors.h"
#include "platform/paths.h"
#include "smart_workspace/application/case_file_import.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/domain/document_kinds.h"

namespace sw {

namespace {

const QString FILE_STILL_EXISTS = QStringLiteral("file still exists");
const QString FOLDER_STILL_EXISTS = QStringLiteral("folder still exists");
const QString CANNOT_DELETE_CASE_ROOT = QStringLiteral("cannot delete case root");
const QString OUTSIDE_CASE_FOLDERS = QStringLiteral("file is outside the case folders");

QByteArray native(const QString& path) { return QFile::encodeName(path); }

bool lexists(const QString& path) {
  struct stat st {};
  return ::lstat(native(path).constData(), &st) == 0;
}

QString resolved_or_given(const QString& path) {
  return resolve_existing_or_not(expand_user(path)).value_or(path);
}

QString parent_of(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// The entry the path names, not what it points to: its folder resolved, its own
// name kept, so a symbolic link stands for itself.
QString entry_as_given(const QString& path) {
  const QString absolute = QFileInfo(expand_user(path)).absoluteFilePath();
  const qsizetype slash = absolute.lastIndexOf(QLatin1Char('/'));
  const QString name = absolute.mid(slash + 1);
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
    return resolved_or_given(path);
  const QString parent = slash <= 0 ? QStringLiteral("/") : absolute.left(slash);
  const QString folder = resolve_existing_or_not(parent).value_or(parent);
  return folder == QLatin1String("/") ? QLatin1Char('/') + name : folder + QLatin1Char('/') + name;
}

thread_local QStringList* found_markers = nullptr;

int collect_marker(const char* path, const struct stat*, int type, struct FTW* ftw) {
  if (type == FTW_F && QFile::decodeName(path + ftw->base) == CASE_MARKER_FILENAME)
    found_markers->append(parent_of(QFile::decodeName(path)));
  return 0;
}

// The folders below (and at) the path that hold a case marker; links are not followed.
QStringList marked_folders_below(const QString& path) {
  QStringList folders;
  found_markers = &folders;
  ::nftw(native(path).constData(), collect_marker, 32, FTW_PHYS);
  found_markers = nullptr;
  return folders;
}

// Renames without ever replacing a file that appeared at the target meanwhile.
bool rename_no_replace(const QString& from, const QString& to) {
  if (::renameat2(AT_FDCWD, native(from).constData(), AT_FDCWD, native(to).constData(), RENAME_NOREPLACE) ==
      0)
    return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: the test just made is the best there is.
  if (lexists(to)) return false;
  return ::rename(native(from).constData(), native(to).constData()) == 0;
}

thread_local int removal_errno = 0;

int remove_entry(const char* path, const struct stat*, int type, struct FTW*) {
  const int result = type == FTW_DP ? ::rmdir(path) : ::unlink(path);
  if (result != 0 && removal_errno == 0) removal_errno = errno;
  return 0;  // go on: remove as much as can be removed
}

// Removes a tree without following links; the first system error, else 0.
int remove_tree(const QString& path) {
  removal_errno = 0;
  if (::nftw(native(path).constData(), remove_entry, 32, FTW_DEPTH | FTW_PHYS) != 0 && removal_errno == 0)
    removal_errno = errno;
  return removal_errno;
}

// The last extension starts at the last dot unless that dot opens or ends the name
// (".profile" and "draft." have none).
QString last_suffix(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot <= 0 || dot == name.size() - 1) return QString();
  return name.mid(dot);
}

}  // namespace

std::optional<QString> WorkspaceService::last_delete_error() const {
  std::lock_guard lock(figures_mutex_);
  return last_delete_error_;
}

std::optional<WorkspaceDocument> WorkspaceService::document_link_for_path(const QString& workspace_id,
                                                                          const QString& file_path) const {
  const QString target = resolved_or_given(file_path);
  auto first_at_target = [&](const QList<WorkspaceDocument>& links) -> std::optional<WorkspaceDocument> {
    const QHash<QString, QStringList> paths = case_file_paths(workspace_id, links);
    for (const WorkspaceDocument& link : links) {
      for (const QString& path : paths.value(link.document_fingerprint))
        if (resolved_or_given(path) == target) return link;
    }
    return std::nullopt;
  };
  // Paths are recorded resolved: the links of the contents recorded at the path come
  // first, so that a case of thousands of files is not read and resolved whole.
  QStringList at = {target};
  if (file_path != target) at << file_path;
  const QStringList digests = paths_.fingerprints_at(at);
  if (!digests.isEmpty()) {
    const QList<WorkspaceDocument> links = documents_.list_for_workspace_of(workspace_id, digests);
    // The first link's last known path comes first among its paths: when it is the
    // file, the paths the link was seen at need not be read (asked at every bind).
    if (!links.isEmpty()) {
      const QString& digest = links.first().document_fingerprint;
      const QHash<QString, QString> known = paths_.get_paths({digest});
      const auto found = known.constFind(digest);
      if (found != known.constEnd() && resolved_or_given(*found) == target) return links.first();
    }
    if (auto link = first_at_target(links)) return link;
  }
  return first_at_target(documents_.list_for_workspace(workspace_id));
}

bool WorkspaceService::delete_case_file(const QString& workspace_id, const QString& file_path,
                                        const std::optional<QString>& fingerprint) {
  auto set_reason = [&](const std::optional<QString>& reason) {
    std::lock_guard lock(figures_mutex_);
    last_delete_error_ = reason;
  };
  // The entry itself is what goes: a symbolic link in the case folder is removed as a
  // link, and what it points to is never touched. The records are found through
  // what the path leads to, which is where the sync recorded the document.
  const QString entry = entry_as_given(file_path);
  const QString path = resolved_or_given(file_path);
  bool in_folders = false;
  for (const FolderLink& folder_link : folder_links_.list_for_workspace(workspace_id)) {
    const auto folder = resolve_existing_or_not(folder_link.folder_path);
    if (folder && *folder != entry && folder_contains(*folder, entry)) in_folders = true;
  }
  const auto link = document_link_for_path(workspace_id, path);
  std::optional<QString> digest;
  if (fingerprint && !fingerprint->trimmed().isEmpty())
    digest = fingerprint->trimmed();
  else if (link)
    digest = link->document_fingerprint;
  else
    digest = paths_.get_fingerprint_for_path(path);

  // Only a file of this case: a digest recorded for the path may belong to another case.
  const bool linked_here = digest && documents_.get_link_row(workspace_id, *digest).has_value();
  if (!in_folders && !link && !linked_here) {
    bool belongs = false;
    try {
      belongs = file_belongs_to_workspace(workspace_id, path);
      if (belongs) digest = paths_.get_fingerprint_for_path(path);
    } catch (const std::exception&) {
      belongs = false;
    }
    if (!belongs) {
      set_reason(std::nullopt);
      return false;
    }
  }

  const bool existed = lexists(entry);
  // A document the case links from elsewhere is not the case's file to remove.
  if (existed && !in_folders) {
    set_reason(OUTSIDE_CASE_FOLDERS);
    return false;
  }
  if (existed) {
    const int error = ::unlink(native(entry).constData()) == 0 ? 0 : errno;
    if (lexists(entry)) {
      set_reason(error ? QString::fromLocal8Bit(::strerror(error)) : FILE_STILL_EXISTS);
      return false;
    }
  }
  paths_.forget_path(path);
  // Another file of the case with the same bytes keeps the document, its tags and notes.
  const bool kept = digest && follow_other_copy(workspace_id, *digest, path);
  const bool unlinked = digest && !kept && documents_.unlink(workspace_id, *digest);
  set_reason(std::nullopt);
  if (!existed && !unlinked) return true;
  _log_activity(workspace_id, ActivityType::DOCUMENT_LINKED,
                QStringLiteral("Deleted file: ") + QFileInfo(entry).fileName());
  try {
    reindex_workspace_search(workspace_id);
  } catch (const std::exception&) {
  }
  return true;
}

bool WorkspaceService::can_delete_case_folder(const QString& workspace_id, const QString& folder_path) const {
  const auto target = resolve_existing_or_not(expand_user(folder_path));
  if (!target) return false;
  bool inside = false;
  for (const FolderLink& link : folder_links_.list_for_workspace(workspace_id)) {
    const auto folder = resolve_existing_or_not(link.folder_path);
    if (!folder) continue;
    if (*folder == *target) return false;
    if (folder_contains(*folder, *target)) inside = true;
  }
  return inside;
}

std::optional<QString> WorkspaceService::other_case_delete_refusal(const QString& workspace_id,
                                                                   const QString& folder_path) const {
  const auto other = other_case_inside(workspace_id, resolved_or_given(folder_path));
  if (!other) return std::nullopt;
  return QStringLiteral("folder holds documents of another case: ") + *other;
}

bool WorkspaceService::delete_case_folder(const QString& workspace_id, const QString& folder_path) {
  auto set_reason = [&](const std::optional<QString>& reason) {
    std::lock_guard lock(figures_mutex_);
    last_delete_error_ = reason;
  };
  const QString path = resolved_or_given(folder_path);
  if (!can_delete_case_folder(workspace_id, path)) {
    set_reason(CANNOT_DELETE_CASE_ROOT);
    return false;
  }
  // Another case's root, folder or document inside the tree would go with it.
  if (const auto refusal = other_case_delete_refusal(workspace_id, path)) {
    set_reason(refusal);
    return false;
  }
  QStringList digests;
  QStringList gone;
  const QList<WorkspaceDocument> links = documents_.list_for_workspace(workspace_id);
  const QHash<QString, QStringList> paths = case_file_paths(workspace_id, links);
  for (const WorkspaceDocument& link : links) {
    bool inside = false;
    for (const QString& file : paths.value(link.document_fingerprint)) {
      const QString resolved = resolved_or_given(file);
      if (!folder_contains(path, resolved)) continue;
      gone << resolved;
      inside = true;
    }
    if (inside) digests << link.document_fingerprint;
  }
  const bool existed = lexists(path);
  if (existed) {
    const int error = remove_tree(path);
    if (lexists(path)) {
      set_reason(error ? QString::fromLocal8Bit(::strerror(error)) : FOLDER_STILL_EXISTS);
      return false;
    }
  }
  for (const QString& file : gone) paths_.forget_path(file);
  bool unlinked = false;
  for (const QString& digest : digests) {
    // A file of the same bytes outside the folder keeps the document.
    if (follow_other_copy(workspace_id, digest)) continue;
    unlinked = documents_.unlink(workspace_id, digest) || unlinked;
  }
  set_reason(std::nullopt);
  if (!existed && !unlinked) return true;
  _log_activity(workspace_id, ActivityType::DOCUMENT_LINKED,
                QStringLiteral("Deleted folder: ") + QFileInfo(path).fileName());
  try {
    reindex_workspace_search(workspace_id);
  } catch (const std::exception&) {
  }
  return true;
}

std::optional<QString> WorkspaceService::other_case_inside(const QString& workspace_id,
                                                           const QString& folder) const {
  auto name_of = [&](const QString& id) -> std::optional<QString> {
    if (id == workspace_id) return std::nullopt;
    const auto workspace = workspaces_.get(id);
    if (!workspace) return std::nullopt;
    return workspace->metadata.name.isEmpty() ? id : workspace->metadata.name;
  };
  auto inside = [&](const QString& recorded) {
    const auto resolved = resolve_existing_or_not(expand_user(recorded));
    return resolved && folder_contains(folder, *resolved);
  };
  for (const QString& marked : marked_folders_below(folder)) {
    if (const auto id = read_case_marker_workspace_id(marked)) {
      if (const auto name = name_of(*id)) return name;
    }
  }
  for (const FolderLink& link : folder_links_.list_all()) {
    if (link.workspace_id == workspace_id || !inside(link.folder_path)) continue;
    if (const auto name = name_of(link.workspace_id)) return name;
  }
  QList<WorkspaceDocument> others;
  for (const WorkspaceDocument& link : documents_.list_all(true))
    if (link.workspace_id != workspace_id) others << link;
  const QHash<QString, QString> paths = known_paths(others);
  for (const WorkspaceDocument& link : others) {
    const auto known = paths.constFind(link.document_fingerprint);
    if (known == paths.constEnd() || !inside(*known)) continue;
    if (const auto name = name_of(link.workspace_id)) return name;
  }
  return std::nullopt;
}

QString WorkspaceService::sanitize_document_filename(const QString& name) {
  QString clean = name.trimmed();
  clean.remove(QChar(u'\0'));
  if (clean.isEmpty() || clean == QLatin1String(".") || clean == QLatin1String("..")) return QString();
  for (const QChar c : QStringLiteral("/\\<>:\"|?*")) {
    if (clean.contains(c)) return QString();
  }
  return clean;
}

QString WorkspaceService::typed_file_type(const QString& current_file_path, const QString& typed_name) {
  static const QSet<QString> known{"pdf",  "doc",  "docx", "dot", "dotx", "rtf",  "odt",  "txt",
                                   "xls",  "xlsx", "csv",  "ods", "ppt",  "pptx", "odp",  "jpg",
                                   "jpeg", "png",  "gif",  "bmp", "tif",  "tiff", "heic", "heif",
                                   "webp", "zip",  "msg",  "eml", "html", "htm",  "xml",  "json"};
  const QString suffix = last_suffix(typed_name.trimmed());
  if (suffix.isEmpty()) return QString();
  const QString own = last_suffix(QFileInfo(current_file_path).fileName());
  if (known.contains(suffix.mid(1).toLower()) ||
      (!own.isEmpty() && suffix.compare(own, Qt::CaseInsensitive) == 0))
    return suffix;
  return QString();
}

QString WorkspaceService::build_renamed_filename(const QString& current_file_path,
                                                 const QString& typed_name) {
  const QString extension = last_suffix(QFileInfo(current_file_path).fileName());
  const QString clean = sanitize_document_filename(typed_name);
  if (clean.isEmpty()) return QString();
  // Only a file type the user typed gives way to the file's own: any other dot
  // ("החלטה 12.03.2026") is part of the name.
  QString base = clean;
  base.chop(typed_file_type(current_file_path, clean).size());
  base = base.trimmed();
  while (base.endsWith(QLatin1Char('.'))) base.chop(1);
  if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..")) return QString();
  return base + extension;
}

std::optional<QString> WorkspaceService::rename_case_file(const QString& workspace_id,
                                                          const QString& file_path, const QString& new_name,
                                                          const std::optional<QString>& fingerprint) {
  const QString name = build_renamed_filename(file_path, new_name);
  if (name.isEmpty()) return std::nullopt;
  const auto resolved = resolve_existing_or_not(expand_user(file_path));
  if (!resolved || !QFileInfo(*resolved).isFile()) return std::nullopt;
  if (!folder_links_.file_is_under_workspace_folders(workspace_id, *resolved)) return std::nullopt;
  const QString target = parent_of(*resolved) + QLatin1Char('/') + name;
  if (target == *resolved) return target;
  if (lexists(target) || !rename_no_replace(*resolved, target)) return std::nullopt;

  const QString old_name = QFileInfo(*resolved).fileName();
  follow_moved_case_file(workspace_id, *resolved, target, fingerprint,
                         QStringLiteral("Renamed file: %1 \u2192 %2").arg(old_name, name));
  return target;
}

std::optional<QString> WorkspaceService::move_case_file(const QString& workspace_id, const QString& file_path,
                                                        const QString& destination_folder,
                                                        const std::optional<QString>& fingerprint) {
  const auto file = resolve_existing_or_not(expand_user(file_path));
  const auto destination = resolve_existing_or_not(expand_user(destination_folder));
  if (!file || !destination || !QFileInfo(*file).isFile() || !QFileInfo(*destination).isDir())
    return std::nullopt;
  if (!folder_links_.file_is_under_workspace_folders(workspace_id, *file) ||
      !folder_links_.file_is_under_workspace_folders(workspace_id, *destination))
    return std::nullopt;
  if (parent_of(*file) == *destination) return *file;
  const QString name = QFileInfo(*file).fileName();
  const QString target = *destination + QLatin1Char('/') + name;
  if (lexists(target) || !rename_no_replace(*file, target)) return std::nullopt;

  follow_moved_case_file(workspace_id, *file, target, fingerprint,
                         QStringLiteral("Moved file: %1 \u2192 %2").arg(name, target));
  return target;
}

void WorkspaceService::follow_moved_case_file(const QString& workspace_id, const QString& source,
                                              const QString& target,
                                              const std::optional<QString>& fingerprint,
                                              const QString& activity) {
  paths_.forget_path(source);
  {
    // Another file of the same bytes is the document's known file: this one is a copy,
    // recorded at its new place, and the case's link stays with the other.
    const QString seen = identity_for(target).fingerprint_value();
    const auto known = paths_.get_path(seen);
    if (known && resolved_or_given(*known) != source && QFileInfo(*known).isFile() &&
        documents_.get_link_row(workspace_id, seen)) {
      paths_.record_copy(seen, target);
      _log_activity(workspace_id, ActivityType::DOCUMENT_LINKED, activity);
      return;
    }
  }
  const DocumentIdentity identity = register_document(target);
  const QString digest = fingerprint && !fingerprint->trimmed().isEmpty() ? fingerprint->trimmed()
                                                                          : identity.fingerprint_value();
  refresh_link(workspace_id, digest, target);
  const auto first = documents_.get_by_fingerprint(digest);
  if (!first || first->workspace_id != workspace_id) link_document(workspace_id, target);
  _log_activity(workspace_id, ActivityType::DOCUMENT_LINKED, activity);
  try {
    reindex_workspace_search(workspace_id);
  } catch (const std::exception&) {
  }
}

}  // namespace sw
