// Case service: which case a folder belongs to, opening a folder as a case,
// following a moved case folder, creating a case folder around a document, and
// the folder sync that links every indexable file under a case's folders.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "smart_workspace/application/case_file_import.h"
#include "smart_workspace/application/case_folder_sync_state.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/account_services.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/domain/document_kinds.h"
#include "smart_workspace/infrastructure/persistence/data_paths.h"

namespace sw {

namespace {

int depth(const QString& path) { return static_cast<int>(path.count(QLatin1Char('/'))); }

QString folder_label(const QString& folder) {
  const QString name = QFileInfo(folder).fileName();
  return name.isEmpty() ? folder : name;
}

std::optional<QString> resolve_dir(const QString& path) {
  const auto resolved = resolve_existing_or_not(expand_user(path));
  if (!resolved || !QFileInfo(*resolved).isDir()) return std::nullopt;
  return resolved;
}

// The part of a recorded path below an old root, with "/" separators; paths
// recorded on Windows map too. Absent when the path is not below the root.
std::optional<QString> relative_to_root(const QString& path, const QString& old_root) {
  QString root = old_root;
  while (root.size() > 1 && (root.endsWith(QLatin1Char('/')) || root.endsWith(QLatin1Char('\\'))))
    root.chop(1);
  if (path == root) {
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
  }
  for (const QChar separator : {QLatin1Char('/'), QLatin1Char('\\')}) {
    const QString prefix = root + separator;
    if (path.startsWith(prefix)) {
      QString rest = path.mid(prefix.size());
      rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
      if (rest.isEmpty()) return std::nullopt;
      return rest;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<WorkspaceSnapshot> WorkspaceService::find_workspace_for_folder(const QString& folder_path) {
  const auto resolved = resolve_existing_or_not(expand_user(folder_path));
  if (!resolved) return std::nullopt;
  std::optional<Workspace> found;

  if (const auto marked = find_case_marker_upwards(*resolved)) {
    if (const auto id = read_case_marker_workspace_id(*marked)) found = workspaces_.get(*id);
    if (!found) {
      if (const auto link = folder_links_.find_by_path(*marked)) found = workspaces_.get(link->workspace_id);
    }
    if (!found) {
      for (const Workspace& workspace : workspaces_.list_all()) {
        const auto folder = get_folder_path(workspace.metadata.description);
        if (!folder || resolve_existing_or_not(expand_user(*folder)) != *marked) continue;
        folder_links_.upsert_primary(workspace.workspace_id(), *marked, folder_label(*marked));
        found = workspace;
        break;
      }
    }
  }
  if (!found) {
    if (const auto id = folder_links_.find_shallowest_workspace_containing_path(*resolved))
      found = workspaces_.get(*id);
  }
  if (!found) {
    int best_depth = 0;
    for (const Workspace& workspace : workspaces_.list_all()) {
      const auto folder = get_folder_path(workspace.metadata.description);
      if (!folder) continue;
      const auto root = resolve_existing_or_not(expand_user(*folder));
      if (!root || !folder_contains(*root, *resolved)) continue;
      if (!found || depth(*root) < best_depth) {
        found = workspace;
        best_depth = depth(*root);
      }
    }
  }
  if (!found) return std::nullopt;
  workspaces_.mark_opened(found->workspace_id());
  return load_snapshot(found->workspace_id());
}

std::optional<WorkspaceService::ForeignMarker> WorkspaceService::foreign_case_marker(
    const QString& folder_path) const {
  const auto resolved = resolve_existing_or_not(expand_user(folder_path));
  if (!resolved) return std::nullopt;
  const auto marked = find_case_marker_upwards(*resolved);
  if (!marked) return std::nullopt;
  const auto id = read_case_marker_workspace_id(*marked);
  if (!id) return std::nullopt;
  const auto workspace = workspaces_.get(*id);
  if (!workspace) return std::nullopt;
  const auto live = get_case_folder_path(*id);
  const auto root = live ? resolve_existing_or_not(*live) : std::nullopt;
  if (!root || *root == *marked) return std::nullopt;
  for (const FolderLink& link : folder_links_.list_for_workspace(*id)) {
    const auto folder = resolve_existing_or_not(link.folder_path);
    if (folder && (*folder == *marked || folder_contains(*folder, *marked))) return std::nullopt;
  }
  // The marked folder lies inside the case's root: a nested open of the case itself.
  if (folder_contains(*root, *marked)) return std::nullopt;
  return ForeignMarker{*id, workspace->metadata.name, *marked, *root};
}

std::optional<QString> WorkspaceService::other_accounts_case_folder(const QString& folder_path) const {
  const auto resolved = resolve_existing_or_not(expand_user(folder_path));
  if (!resolved) return std::nullopt;
  const auto marked = find_case_marker_upwards(*resolved);
  if (!marked) return std::nullopt;
  const auto id = read_case_marker_workspace_id(*marked);
  if (!id || workspaces_.get(*id)) return std::nullopt;
  // A case of this account that holds the folder takes it as before.
  if (folder_links_.find_by_path(*marked) ||
      folder_links_.find_shallowest_workspace_containing_path(*resolved))
    return std::nullopt;
  for (const Workspace& workspace : workspaces_.list_all()) {
    const auto folder = get_folder_path(workspace.metadata.description);
    if (!folder) continue;
    const auto root = resolve_existing_or_not(expand_user(*folder));
    if (root && (*root == *marked || folder_contains(*root, *resolved))) return std::nullopt;
  }
  if (!case_in_other_database(store_.database_path(), *id)) return std::nullopt;
  return *marked;
}

WorkspaceSnapshot WorkspaceService::open_folder(const QString& folder_path,
                                                const std::optional<QString>& profession, bool sync,
                                                bool as_new_case) {
  Q_UNUSED(profession);
  auto resolved = resolve_dir(folder_path);
  if (!resolved) throw ValueError(QStringLiteral("Not a folder: %1").arg(folder_path));
  // Checked here, where every way in passes, before anything is written.
  if (const auto others = other_accounts_case_folder(*resolved)) throw OtherAccountsCaseFolderError(*others);
  std::optional<WorkspaceSnapshot> owner;
  if (as_new_case) {
    // The copy becomes a case of its own, rooted where the copied marker lies.
    if (const auto foreign = foreign_case_marker(*resolved)) resolved = foreign->marked_folder;
  } else {
    owner = find_workspace_for_folder(*resolved);
  }
  const QString name = QFileInfo(*resolved).fileName();

  if (owner) {
    const QString id = owner->workspace.workspace_id();
    const auto root = get_case_folder_path(id);
    const auto marked = find_case_marker_upwards(*resolved);
    const auto marker_id = marked ? read_case_marker_workspace_id(*marked) : std::nullopt;
    if (!root && marked && marker_id == id) return retarget_case_folder(id, *marked, sync);
    const bool opened_root = root && *root == *resolved;
    if (opened_root) {
      folder_links_.upsert_primary(id, *resolved, folder_label(*resolved));
      if (sync)
        _reindex_folder(id, *resolved);
      else
        prune_missing_links(id);
      write_case_marker(*resolved, id);
    } else if (root) {
      write_case_marker(*root, id);
      if (sync) sync_folder_documents_to_case(id, *root);
    } else if (sync) {
      sync_folder_documents_to_case(id);
    }
    _log_activity(id, ActivityType::WORKSPACE_OPENED,
                  opened_root ? QStringLiteral("Opened folder: ") + name
                              : QStringLiteral("Opened nested folder in case: ") + name);
    queue_case_catalog(id);
    return load_snapshot(id);
  }

  const QString case_name = name.isEmpty() ? *resolved : name;
  Workspace workspace = Workspace::create(case_name, std::nullopt, QStringLiteral("general"),
                                          set_folder_marker(QString(), *resolved));
  workspace.metadata.document_fingerprint = pending_fingerprint(workspace.workspace_id());
  workspaces_.save(workspace);
  const QString id = workspace.workspace_id();
  folder_links_.upsert_primary(id, *resolved, folder_label(*resolved));
  if (sync) _reindex_folder(id, *resolved);
  write_case_marker(*resolved, id);
  _log_activity(id, ActivityType::WORKSPACE_CREATED, QStringLiteral("Case from folder: ") + case_name);
  workspaces_.mark_opened(id);
  queue_case_catalog(id);
  try {
    track(QStringLiteral("case_created"), {{QStringLiteral("feature"), QStringLiteral("case")}});
  } catch (const std::exception&) {
  }
  return load_snapshot(id);
}

WorkspaceSnapshot WorkspaceService::retarget_case_folder(const QString& workspace_id,
                                                         const QString& folder_path, bool sync) {
  const auto resolved = resolve_dir(folder_path);
  if (!resolved) throw ValueError(QStringLiteral("Not a folder: %1").arg(folder_path));
  if (const auto others = other_accounts_case_folder(*resolved)) throw OtherAccountsCaseFolderError(*others);
  auto workspace = workspaces_.get(workspace_id);
  if (!workspace) throw ValueError(QStringLiteral("Workspace not found: %1").arg(workspace_id));

  std::optional<QString> old_root = get_folder_path(workspace->metadata.description);
  if (!old_root) {
    for (const FolderLink& link : folder_links_.list_for_workspace(workspace_id)) {
      if (link.is_primary) {
        old_root = link.folder_path;
        break;
      }
    }
  }
  workspace->metadata.description = set_folder_marker(workspace->metadata.description, *resolved);
  workspaces_.save(*workspace);
  folder_links_.upsert_primary(workspace_id, *resolved, folder_label(*resolved));
  write_case_marker(*resolved, workspace_id);
  if (old_root && *old_root != *resolved) remap_known_paths(workspace_id, *old_root, *resolved);
  if (sync)
    _reindex_folder(workspace_id, *resolved);
  else
    prune_missing_links(workspace_id);
  _log_activity(workspace_id, ActivityType::WORKSPACE_OPENED,
                QStringLiteral("Retargeted case folder: ") + QFileInfo(*resolved).fileName());
  queue_case_catalog(workspace_id);
  return load_snapshot(workspace_id);
}

void WorkspaceService::remap_known_paths(const QString& workspace_id, const QString& old_root,
                                         const QString& new_root) {
  const QString old_expanded = expand_user(old_root);
  for (const WorkspaceDocument& link : documents_.list_for_workspace(workspace_id, true)) {
    const auto known = paths_.get_path(link.document_fingerprint);
    if (!known) continue;
    const auto relative = relative_to_root(*known, old_expanded);
    if (!relative) continue;
    const QString moved = new_root + QLatin1Char('/') + *relative;
    if (!QFileInfo(moved).isFile()) continue;
    // The same place under the new root is taken to hold the same document; it is not read again.
    const QString file_name = QFileInfo(moved).fileName();
    const DocumentType type =
        file_suffix(file_name) == QLatin1String(".pdf") ? DocumentType::PDF : DocumentType::UNKNOWN;
    record_path(DocumentIdentity(DocumentFingerprint(link.document_fingerprint), type, file_name), moved);
    if (link.is_missing) {
      TouchOptions options;
      options.is_missing = false;
      documents_.touch_link(workspace_id, link.document_fingerprint, options);
    }
  }
}

namespace {

QStringList folder_entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                QDir::Name);
}

// Both regular files (never through a link) with the same bytes.
bool same_regular_file_content(const QString& a, const QString& b) {
  const QFileInfo first(a);
  const QFileInfo second(platform::resolve_path(expand_user(b)));
  if (first.isSymLink() || !first.isFile() || !second.isFile() || first.size() != second.size()) return false;
  QFile one(first.absoluteFilePath());
  QFile two(second.absoluteFilePath());
  if (!one.open(QIODevice::ReadOnly) || !two.open(QIODevice::ReadOnly)) return false;
  while (!one.atEnd()) {
    const QByteArray chunk = one.read(1 << 20);
    if (chunk.isEmpty() || chunk != two.read(chunk.size())) return false;
  }
  return two.atEnd();
}

// The refusal of a case folder name that is taken says what takes it.
QString what_is_in_the_way(const QString& root) {
  const QFileInfo info(root);
  if (info.isSymLink()) return QStringLiteral("A link of this name is in the way: %1").arg(root);
  if (!info.isDir()) return QStringLiteral("A file of this name is in the way: %1").arg(root);
  if (has_case_marker(root)) return QStringLiteral("The folder is already a case folder: %1").arg(root);
  QStringList entries = folder_entries(root);
  if (entries.isEmpty()) return QStringLiteral("An empty folder of this name is in the way: %1").arg(root);
  const qsizetype count = entries.size();
  constexpr qsizetype shown = 5;
  if (count > shown) entries = entries.mid(0, shown) << QStringLiteral("…");
  return QStringLiteral("The folder already exists and holds %1 item(s): %2 (%3)")
      .arg(QString::number(count), root, entries.join(QStringLiteral(", ")));
}

}  // namespace

std::pair<WorkspaceSnapshot, QString> WorkspaceService::create_case_with_real_folder(
    const QString& folder_name, const QString& parent_directory, const QString& file_path) {
  const QString name = folder_name.trimmed();
  if (name.isEmpty()) throw ValueError(QStringLiteral("Empty folder name"));
  // The case folder is made inside the chosen parent, never elsewhere.
  if (!is_single_path_segment(name))
    throw ValueError(
        QStringLiteral("Folder name must be a single name without \"/\" or \"\\\": %1").arg(name));
  const QString parent = platform::resolve_path(expand_user(parent_directory));
  // The case folder would be made, and the document copied, inside that other case.
  QString existing = parent;
  while (!QFileInfo(existing).isDir() && QFileInfo(existing).absolutePath() != existing)
    existing = QFileInfo(existing).absolutePath();
  if (const auto others = other_accounts_case_folder(existing)) throw OtherAccountsCaseFolderError(*others);
  if (!platform::make_dirs(parent, 0755))
    throw PermissionError(QStringLiteral("Cannot create folder: %1").arg(parent));
  const QString root = parent + QLatin1Char('/') + name;
  QString stored;
  if (QFileInfo(root).isDir() && !QFileInfo(root).isSymLink()) {
    // Made by a copy that was killed: nothing in it but what the copy left.
    // A folder that was empty already is the user's, and stays taken.
    if (platform::remove_stale_temporaries_in(root) > 0) QDir().rmdir(root);  // only when that left it empty
    // Killed after its copy was in place but before the case was made: the copy
    // is this very file, and the case is made around it now.
    const QString name_of_copy = QFileInfo(platform::resolve_path(expand_user(file_path))).fileName();
    const QString copy = root + QLatin1Char('/') + name_of_copy;
    if (QFileInfo::exists(root) && folder_entries(root) == QStringList{name_of_copy} &&
        same_regular_file_content(copy, file_path))
      stored = copy;
  }
  if (stored.isEmpty()) {
    if (QFileInfo::exists(root) || QFileInfo(root).isSymLink())
      throw FileExistsError(what_is_in_the_way(root));
    if (!QDir().mkdir(root)) throw PermissionError(QStringLiteral("Cannot create folder: %1").arg(root));
    try {
      stored = copy_file_into_case_folder(file_path, root);
    } catch (...) {
      // The folder was made for this document alone: without it, it is no case folder.
      QDir().rmdir(root);
      throw;
    }
  }
  const WorkspaceSnapshot opened = open_folder(root);
  WorkspaceSnapshot snapshot = touch_document_in_workspace(opened.workspace.workspace_id(), stored);
  return {snapshot, stored};
}

int WorkspaceService::sync_folder_documents_to_case(const QString& workspace_id,
                                                    const std::optional<QString>& folder_path) {
  const FileRunResult run = sync_folder(workspace_id, folder_path);
  remember_run(run);
  return run.added;
}

namespace {

// The roots a sync walks: the folder given, else the case's live folder and its
// existing folder links, each once.
QStringList sync_roots(const WorkspaceService& service, const QString& workspace_id,
                       const std::optional<QString>& folder_path) {
  QStringList roots;
  auto add_root = [&](const QString& path) {
    if (const auto dir = resolve_dir(path); dir && !roots.contains(*dir)) roots << *dir;
  };
  if (folder_path)
    add_root(*folder_path);
  else
    roots = service.case_folders(workspace_id);
  return roots;
}

}  // namespace

QStringList WorkspaceService::case_folders(const QString& workspace_id) const {
  QStringList folders;
  auto add = [&](const QString& path) {
    if (const auto dir = resolve_dir(path); dir && !folders.contains(*dir)) folders << *dir;
  };
  if (const auto live = get_case_folder_path(workspace_id)) add(*live);
  for (const FolderLink& link : list_folder_links(workspace_id)) add(link.folder_path);
  return folders;
}

FileRunResult WorkspaceService::sync_folder(const QString& workspace_id,
                                            const std::optional<QString>& folder_path,
                                            FileRunControl* control) {
  const QStringList roots = sync_roots(*this, workspace_id, folder_path);
  // Only a run that gets through notes its end, so a run cut short is known when
  // the case is next opened.
  const QStringList walked_links = folder_sync_state::note_started(*this, workspace_id, roots);
  QStringList files;
  QStringList skipped;
  QSet<QString> taken;
  // Links may lead into any folder of the case, never out of it.
  const QStringList inside = case_folders(workspace_id) + roots;
  for (const QString& root : roots) {
    for (const QString& file : indexable_files_below(root, &skipped, inside)) {
      const QString resolved = resolve_existing_or_not(file).value_or(file);
      if (taken.contains(resolved)) continue;
      taken.insert(resolved);
      files << file;
    }
  }
  FileRunResult run;
  if (!files.isEmpty()) run = add_files(workspace_id, files, false, std::nullopt, control);
  if (control && control->cancelled()) run.cancelled = true;
  // What the walk could not take comes first, in the order it was met.
  run.errors = skipped + run.errors;
  if (run.cancelled) return run;
  // A delete killed before its record went, or a file deleted by another program:
  // a dropped link changes the case as a followed one does.
  QSet<QString> listed(files.cbegin(), files.cend());
  listed.unite(taken);
  run.updated += folder_sync_state::drop_links_gone_from(*this, workspace_id, roots, listed);
  folder_sync_state::note_through(*this, walked_links);
  return run;
}

QList<FolderLink> WorkspaceService::list_folder_links(const QString& workspace_id) const {
  return folder_links_.list_for_workspace(workspace_id);
}

QList<FolderLink> WorkspaceService::list_all_folder_links() const { return folder_links_.list_all(); }

bool WorkspaceService::file_in_case_folders(const QString& workspace_id, const QString& file_path) const {
  return folder_links_.file_is_under_workspace_folders(workspace_id, file_path);
}

bool WorkspaceService::register_folder_to_workspace(const QString& workspace_id, const QString& folder_path) {
  const auto resolved = resolve_dir(folder_path);
  if (!resolved) return false;
  // Another account's case folder is never linked here, as it is never opened here.
  if (const auto others = other_accounts_case_folder(*resolved)) throw OtherAccountsCaseFolderError(*others);
  if (get_case_folder_path(workspace_id) == resolved)
    folder_links_.upsert_primary(workspace_id, *resolved, folder_label(*resolved));
  else
    folder_links_.add_folder(workspace_id, *resolved, folder_label(*resolved));
  return true;
}

void WorkspaceService::_reindex_folder(const QString& workspace_id, const QString& folder) {
  const QString resolved = resolve_existing_or_not(expand_user(folder)).value_or(folder);
  folder_links_.upsert_primary(workspace_id, resolved, folder_label(resolved));
  prune_missing_links(workspace_id);
  sync_folder_documents_to_case(workspace_id, resolved);
}

}  // namespace sw
