// Case service: the Find Case lists, case search by name, folder and client, a
// case's file list, and forgetting a case's registration.
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

#include "platform/errors.h"
#include "platform/format_rules.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/domain/document_kinds.h"
#include "smart_workspace/infrastructure/persistence/sql.h"

namespace sw {

namespace {

// Letters and digits of every script, lower-cased, in order.
QString compact(const QString& text) {
  // For example, "Smith, 12/2024" becomes "smith122024". Text made of spaces and punctuation alone
  // becomes empty, so callers test for that before using the result.
  QString out;
  for (const QChar c : text.toLower()) {
    if (c.isLetterOrNumber()) out.append(c);
  }
  return out;
}

// A path that cannot be resolved stands for itself, so it can still serve as a key when duplicates
// are dropped.
QString resolved_or_same(const QString& path) { return resolve_existing_or_not(path).value_or(path); }

}  // namespace

// Builds one hit per registered case. A limit of zero or less means no limit, and without
// sort_by_name the hits keep the order of the case list.
QList<CaseSearchHit> WorkspaceService::list_cases_for_finder(int limit, bool sort_by_name,
                                                             bool include_unavailable) const {
  QList<CaseSearchHit> hits;
  for (const Workspace& workspace : workspaces_.list_all()) {
    const QString id = workspace.workspace_id();
    const auto live = get_case_folder_path(id);
    // The folder on record comes from the description, else from the primary folder link. It is
    // shown only when no live folder is found, so a case whose folder is gone can still say where
    // it was.
    QString stored = get_folder_path(workspace.metadata.description).value_or(QString());
    if (stored.isEmpty()) {
      for (const FolderLink& link : folder_links_.list_for_workspace(id)) {
        if (link.is_primary) {
          stored = link.folder_path;
          break;
        }
      }
    }
    const QString folder = live ? *live : stored;
    const bool missing = !live;
    if (missing && !include_unavailable) continue;
    CaseSearchHit hit;
    hit.workspace_id = id;
    hit.folder_path = folder;
    hit.folder_name = folder.isEmpty() ? QString() : QFileInfo(QDir::cleanPath(folder)).fileName();
    try {
      const ClientIdentity identity = get_client_identity(id);
      hit.file_number = identity.file_number.trimmed();
      hit.client_name = identity.client_name.trimmed();
      hit.id_number = identity.id_number.trimmed();
    } catch (const std::exception&) {
      // An unreadable identity leaves its fields empty.
    }
    // The label falls back from the case name to the folder name to the id, so a case without a
    // name can still be told apart in the list.
    hit.name = workspace.metadata.name.trimmed();
    if (hit.name.isEmpty()) hit.name = hit.folder_name;
    if (hit.name.isEmpty()) hit.name = id;
    hit.folder_missing = missing;
    hit.is_empty = missing;
    hits << hit;
  }
  if (sort_by_name) {
    // The stable sort keeps cases whose names differ only in letter case in their listed order.
    std::stable_sort(hits.begin(), hits.end(), [](const CaseSearchHit& a, const CaseSearchHit& b) {
      return platform::casefold(a.name) < platform::casefold(b.name);
    });
  }
  // The cut comes after the sort, so a limited list holds the first cases by name and not the
  // first ones read.
  if (limit > 0 && hits.size() > limit) hits = hits.mid(0, limit);
  return hits;
}

// Splits at white space, then adds the compact form of the whole query unless it is already there.
// "12/2024" gives "12/2024" and "122024", while "Smith" gives just "smith". A blank query gives no
// tokens, and search_cases then returns nothing.
QStringList WorkspaceService::case_query_tokens(const QString& query) {
  QStringList tokens;
  for (const QString& part :
       query.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
    tokens << part.toLower();
  const QString joined = compact(query);
  if (!joined.isEmpty() && !tokens.contains(joined)) tokens << joined;
  return tokens;
}

QList<CaseSearchHit> WorkspaceService::search_cases(const QString& query,
                                                    const std::optional<QString>& workspace_id,
                                                    int limit) const {
  const QStringList tokens = case_query_tokens(query);
  if (tokens.isEmpty()) return {};
  QList<CaseSearchHit> found;
  // Cases with a missing folder are searched too. The caller's limit counts matches, so it is
  // applied in this loop and not passed on here.
  for (const CaseSearchHit& hit : list_cases_for_finder(5000, false, true)) {
    if (workspace_id && hit.workspace_id != *workspace_id) continue;
    QStringList parts;
    for (const QString* field : {&hit.name, &hit.folder_name, &hit.folder_path, &hit.client_name,
                                 &hit.file_number, &hit.id_number}) {
      if (!field->isEmpty()) parts << *field;
      // Each field goes in both as written and in compact form: a file number "12/2024" adds
      // "12/2024 122024", so it is found with or without the slash. Tokens hold no white space, so
      // the space between parts keeps a token from matching across two fields.
      const QString short_form = compact(*field);
      if (!short_form.isEmpty()) parts << short_form;
    }
    const QString text = parts.join(QLatin1Char(' ')).toLower();
    const bool match =
        std::all_of(tokens.begin(), tokens.end(), [&](const QString& t) { return text.contains(t); });
    if (!match) continue;
    found << hit;
    if (limit > 0 && found.size() >= limit) break;
  }
  return found;
}

// Works in two passes: the linked documents first, then files found on disk under the live folder.
// Both share the set of resolved paths, so a file already listed through its link does not appear
// again from the walk.
QList<CaseFileEntry> WorkspaceService::list_case_files_for_finder(const QString& workspace_id) const {
  QList<CaseFileEntry> entries;
  if (workspace_id.trimmed().isEmpty()) return entries;
  QSet<QString> listed;
  const QList<WorkspaceDocument> links = documents_.list_for_workspace(workspace_id);
  const QHash<QString, QStringList> paths = case_file_paths(workspace_id, links);
  for (const WorkspaceDocument& link : links) {
    const QStringList files = paths.value(link.document_fingerprint);
    if (files.isEmpty()) {
      // A linked document with no known file still gets an entry, without a path.
      CaseFileEntry entry;
      entry.fingerprint = link.document_fingerprint;
      entry.name = link.display_name.isEmpty() ? link.document_fingerprint : link.display_name;
      entries << entry;
      continue;
    }
    // Every file of the document's bytes, each at its own path.
    for (const QString& known : files) {
      CaseFileEntry entry;
      entry.fingerprint = link.document_fingerprint;
      const QString resolved = resolved_or_same(known);
      if (listed.contains(resolved)) continue;
      listed.insert(resolved);
      // A recorded file that is gone keeps its entry, but the path stays unset.
      if (QFileInfo(known).isFile()) entry.path = known;
      // The document's display name goes to its first file; further copies show their own file
      // names.
      entry.name = !link.display_name.isEmpty() && known == files.first() ? link.display_name
                                                                          : QFileInfo(known).fileName();
      if (entry.name.isEmpty()) entry.name = link.document_fingerprint;
      entries << entry;
    }
  }
  const auto live = get_case_folder_path(workspace_id);
  if (!live) return entries;
  const QDir root(*live);
  QStringList files;
  const QStringList folders = case_folders(workspace_id);
  // A link to another client's file is not one of this case's files.
  auto inside_case = [&](const QFileInfo& info) {
    const QString target = info.canonicalFilePath();
    // The added slash makes the match end at a folder boundary: "/cases/ab" does not take in
    // "/cases/abc/x.pdf".
    return std::any_of(folders.begin(), folders.end(),
                       [&](const QString& folder) { return target.startsWith(folder + QLatin1Char('/')); });
  };
  // Linked files are met here, but linked folders are not entered, since following links is not
  // asked for. Hidden folders are walked, while files whose own name starts with a dot are dropped
  // below.
  QDirIterator it(*live, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo info = it.fileInfo();
    if (!info.isFile() || info.fileName().startsWith(QLatin1Char('.'))) continue;
    if (!INDEX_EXTENSIONS().contains(file_suffix(path))) continue;
    if (info.isSymLink() && !inside_case(info)) continue;
    files << path;
  }
  // Comparing part by part keeps a folder's files together: "a/x.pdf" comes before "a-b/x.pdf",
  // though as plain text "-" sorts before "/".
  std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
    const QStringList pa = a.split(QLatin1Char('/'));
    const QStringList pb = b.split(QLatin1Char('/'));
    return std::lexicographical_compare(pa.begin(), pa.end(), pb.begin(), pb.end());
  });
  for (const QString& path : files) {
    const QString resolved = resolved_or_same(path);
    if (listed.contains(resolved)) continue;
    listed.insert(resolved);
    // Files from the walk are named by their path below the case root, which tells apart equal
    // names in different subfolders.
    entries << CaseFileEntry{root.relativeFilePath(path), path, std::nullopt};
  }
  return entries;
}

int WorkspaceService::count_open_deadlines_for_case(const QString& workspace_id) const {
  if (workspace_id.trimmed().isEmpty()) return 0;
  int open = 0;
  for (const Deadline& deadline : deadlines_.list_for_workspace(workspace_id))
    open += deadline.is_completed ? 0 : 1;
  return open;
}

// Returns true only when the case's own row was deleted; a blank or unknown id changes nothing.
bool WorkspaceService::forget_case(const QString& workspace_id) {
  const QString id = workspace_id.trimmed();
  if (id.isEmpty() || !workspaces_.exists(id)) return false;
  // Read before the rows go: the cloud deletes are queued only once the local delete
  // stood, each with the version read here, so that one crossing another device's
  // edit is a conflict there instead of wiping that edit.
  QList<Deadline> gone;
  // Taken by value because entity_id is overwritten below with the first id that is not blank:
  // with entity_id blank and remote_id "r7", the delete is queued under "r7".
  for (Deadline deadline : deadlines_.list_for_workspace(id)) {
    if (deadline.deleted_at) continue;
    for (const std::optional<QString>& candidate :
         {deadline.entity_id, deadline.remote_id, std::optional<QString>(deadline.deadline_id)}) {
      if (candidate && !candidate->trimmed().isEmpty()) {
        deadline.entity_id = *candidate;
        gone << deadline;
        break;
      }
    }
  }
  // A failure to clear the search data does not stop the case from being forgotten.
  try {
    SearchRepository(store_).delete_for_workspace(id);
  } catch (const std::exception&) {
  }
  const bool deleted = store_.write([&](SQLite::Database& db) {
    for (const char* statement :
         {"DELETE FROM tasks WHERE workspace_id = ?", "DELETE FROM deadlines WHERE workspace_id = ?",
          "DELETE FROM notes WHERE workspace_id = ?", "DELETE FROM tags WHERE workspace_id = ?",
          "DELETE FROM activities WHERE workspace_id = ?",
          "DELETE FROM workspace_documents WHERE workspace_id = ?",
          "DELETE FROM workspace_folder_links WHERE workspace_id = ?",
          "DELETE FROM search_documents WHERE workspace_id = ?"}) {
      try {
        sql::exec(db, statement, id);
      } catch (const SQLite::Exception&) {
        // One table that cannot be cleared does not keep the case registered.
      }
    }
    // The case row goes after the rows that refer to it, and its deleted row count alone decides
    // the result.
    return sql::exec(db, "DELETE FROM workspaces WHERE workspace_id = ?", id) > 0;
  });
  if (!deleted) return false;
  if (sync_enabled()) {
    for (const Deadline& deadline : gone) {
      try {
        cloud_->queue_deadline_delete_of(deadline);
      } catch (const std::exception&) {
        // The case is gone here already; the server keeps the entry until the next full sync.
      }
    }
    _queue_nested_case_catalog_delete(id);
  }
  try {
    const DeadlineConflictRepository conflicts(store_);
    // Conflicts are removed by deadline_id, which the loop above left unchanged, and this happens
    // even when sync is off.
    for (const Deadline& deadline : gone) conflicts.remove(deadline.deadline_id);
  } catch (const std::exception&) {
    // A conflict left behind names no deadline and is never shown.
  }
  return true;
}

}  // namespace sw
