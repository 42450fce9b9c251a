// Case service: the snapshot every view renders, and the paths of a case's files.
#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <algorithm>

#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/private_temp_dir.h"
#include "services/pdf/pdf_compression_service.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/domain/client_identity.h"
#include "smart_workspace/domain/document_kinds.h"
#include "smart_workspace/infrastructure/persistence/sql.h"

namespace sw {

namespace {

// A path that cannot be resolved is still usable as a key or for comparison, in the form it was
// given.
QString resolved_or_same(const QString& path) { return resolve_existing_or_not(path).value_or(path); }

bool is_file(const QString& path) { return QFileInfo(path).isFile(); }

}  // namespace

namespace {

// Whether the file a link leads to lies inside one of the case's folders (resolved).
bool link_target_inside(const QByteArray& link, const QStringList& folders) {
  char buffer[PATH_MAX];
  // realpath follows the whole chain of links and fails when the target does not exist, so a
  // broken link counts as outside.
  if (!::realpath(link.constData(), buffer)) return false;
  const QString target = QFile::decodeName(buffer);
  for (const QString& folder : folders) {
    // The closing slash keeps a neighbour out: without it "/cases/a" would also match
    // "/cases/ab/x.pdf".
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (target.startsWith(prefix)) return true;
  }
  return false;
}

// Walks the folder depth first and appends files in name order. The entries are read out and the
// directory closed before any subfolder is entered, so a deep tree does not hold one open handle
// per level. skipped may be null, in which case nothing is reported.
void collect_indexable(const QString& folder, QStringList& files, QStringList* skipped,
                       const QStringList& case_folders) {
  const QByteArray native = QFile::encodeName(folder);
  DIR* dir = ::opendir(native.constData());
  // A folder that cannot be opened is reported with the system's reason and ends this branch
  // alone; the caller goes on with its next entry.
  if (!dir) {
    if (skipped) *skipped << QStringLiteral("%1: %2").arg(folder, QString::fromLocal8Bit(::strerror(errno)));
    return;
  }
  QStringList names;
  while (const struct dirent* entry = ::readdir(dir)) {
    const QByteArray name(entry->d_name);
    if (name == "." || name == "..") continue;
    const QString text = QFile::decodeName(name);
    // The name is decoded and encoded again. If the bytes differ, a path built from the text would
    // not lead back to this entry.
    if (QFile::encodeName(text) != name) {
      // The name cannot be carried by a path of the program: say so rather than drop it quietly.
      if (skipped && !name.startsWith('.'))
        *skipped << QStringLiteral("%1/%2: file name is not valid text").arg(folder, text);
      continue;
    }
    names << text;
  }
  ::closedir(dir);
  // What killed writes (a save, a copy into the case, a reply draft, a
  // compression) left here goes now; a write still in progress holds its file
  // or folder and stays.
  if (std::any_of(names.begin(), names.end(), [](const QString& name) {
        // The names already read decide whether a clean-up is worth running, so an ordinary folder
        // costs no further pass. ".a.tmp-1" sets it off, while "a.tmp-1" does not, for want of the
        // leading dot.
        return name.startsWith(QLatin1Char('.')) &&
               (name.contains(QLatin1String(".tmp-")) || name.startsWith(QLatin1String(".tolvan-")));
      })) {
    // The list of names was taken before this, so it can still hold what is removed here; the
    // lstat below fails for those and drops them.
    platform::remove_stale_temporaries_in(folder);
    platform::remove_stale_temp_dirs({QString::fromLatin1(PDFCompressionService::TEMP_PREFIX)}, folder);
  }
  // readdir promises no order. Sorting makes repeated walks of an unchanged folder give the same
  // list.
  std::sort(names.begin(), names.end());
  for (const QString& name : names) {
    const QString path = folder + QLatin1Char('/') + name;
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st {};
    // lstat describes the link and not its target, so a link to a folder fails the S_ISDIR test
    // and is not entered. A link pointing back up the tree therefore cannot make the walk endless.
    if (::lstat(encoded.constData(), &st) != 0) continue;  // gone meanwhile
    if (S_ISDIR(st.st_mode)) {
      collect_indexable(path, files, skipped, case_folders);  // hidden folders too
      continue;
    }
    // Hidden files are left out although hidden folders are walked. Testing the extension first
    // saves following links that would not be indexed anyway.
    if (name.startsWith(QLatin1Char('.')) || !INDEX_EXTENSIONS().contains(file_suffix(name))) continue;
    // A link to a file counts as that file when the file is the case's own; a link to
    // another client's file is named, never read. Links to folders are not followed.
    if (S_ISLNK(st.st_mode)) {
      // This overwrites st with the target's data, which is what lets an accepted link pass the
      // regular file test below. Broken links and links to folders drop out here without a report.
      if (::stat(encoded.constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (!link_target_inside(encoded, case_folders)) {
        if (skipped) *skipped << QStringLiteral("%1: link to a file outside the case").arg(path);
        continue;
      }
    }
    // Pipes, sockets and devices can carry an indexable extension too; they are not listed.
    if (S_ISREG(st.st_mode)) files << path;
  }
}

}  // namespace

// Files come back under the root as the caller spelled it, not resolved. case_folders sets where
// links may lead; when it is empty, the root itself is the limit.
QStringList indexable_files_below(const QString& root, QStringList* skipped,
                                  const QStringList& case_folders) {
  QStringList files;
  // Trailing slashes go so that joined paths hold no double slash; a root of "/" keeps its one
  // character.
  QString start = root;
  while (start.size() > 1 && start.endsWith(QLatin1Char('/'))) start.chop(1);
  // Resolved because link targets are compared with them in resolved form: a folder reached
  // through a link would otherwise match none of its own files.
  QStringList folders;
  for (const QString& folder : case_folders.isEmpty() ? QStringList{start} : case_folders)
    folders << platform::resolve_path(folder);
  collect_indexable(start, files, skipped, folders);
  return files;
}

// One lookup serves the whole list. Links without a recorded path are absent from the result, so
// callers have to test for that.
QHash<QString, QString> WorkspaceService::known_paths(const QList<WorkspaceDocument>& links) const {
  QStringList digests;
  digests.reserve(links.size());
  for (const WorkspaceDocument& link : links) digests.append(link.document_fingerprint);
  return paths_.get_paths(digests);
}

// Gives the recorded paths of the case's active links that lie in none of the folders. The
// comparison is on text alone and looks at no file; with no folders given, the recorded paths of
// all active links come back.
QHash<QString, QString> WorkspaceService::known_paths_outside(const QString& workspace_id,
                                                              const QStringList& folders) const {
  QJsonArray bounds;
  for (QString folder : folders) {
    while (folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    // For "/c/a/" the stored bound is "/c/a", giving the range from "/c/a/" up to "/c/a0".
    // "/c/a/x.pdf" falls within it, while "/c/ab.pdf" sorts after it and counts as outside. The
    // root "/" becomes an empty text, whose range from "/" up to "0" takes in every absolute path.
    bounds.append(folder);
  }
  // The folders travel as one JSON parameter, so the statement stays the same for any number of
  // them and no path is pasted into the SQL.
  const QString json = QString::fromUtf8(QJsonDocument(bounds).toJson(QJsonDocument::Compact));
  // A path inside "<folder>/" sorts from there up to "<folder>0" ('0' follows '/');
  // the bounds are read once, not for every link.
  return store_.read([&](SQLite::Database& db) {
    QHash<QString, QString> paths;
    auto st = sql::query(
        db,
        "WITH f(low, high) AS MATERIALIZED (SELECT value || '/', value || '0' FROM json_each(?2))"
        " SELECT p.document_fingerprint, p.last_known_path FROM workspace_documents d"
        " JOIN fingerprint_paths p ON p.document_fingerprint = d.document_fingerprint"
        " WHERE d.workspace_id = ?1 AND (d.unlinked_at IS NULL OR d.unlinked_at = '')"
        " AND NOT EXISTS (SELECT 1 FROM f WHERE p.last_known_path >= f.low AND p.last_known_path < f.high)",
        workspace_id, json);
    while (st.executeStep()) paths.insert(sql::text(st.getColumn(0)), sql::text(st.getColumn(1)));
    return paths;
  });
}

// The order matters: links are checked and the index refreshed before the revisions and the parts
// are read, so that the snapshot shows the state after those changes. An unknown case throws
// ValueError.
WorkspaceSnapshot WorkspaceService::load_snapshot(const QString& workspace_id,
                                                  const std::optional<QString>& active_document_fingerprint,
                                                  bool reindex_search, bool prune_missing) {
  // The case's pieces are read on one connection.
  const LocalStore::ReadScope reads(store_);
  // Asked before the link check and the reindex, so an unknown id sets off neither. The case is
  // fetched again further down and can be gone by then, hence the second check.
  if (!workspaces_.exists(workspace_id))
    throw ValueError(QStringLiteral("Workspace not found: %1").arg(workspace_id));
  // When the missing-file check changed nothing, its read of the links is the case's.
  std::optional<QList<WorkspaceDocument>> links;
  if (prune_missing) {
    QList<WorkspaceDocument> read;
    // The links read here are kept when nothing was changed and no reindex follows. A reindex runs
    // its own missing-file check, after which this list could be out of date.
    if (!prune_missing_links(workspace_id, &read) && !reindex_search) {
      // The list from the check can hold links marked missing, which the snapshot does not show.
      read.removeIf([](const WorkspaceDocument& link) { return link.is_missing; });
      links = std::move(read);
    }
  }
  if (reindex_search) {
    try {
      // This comes back into load_snapshot once, with reindex_search off, so it goes no deeper.
      reindex_workspace_search(workspace_id);
    } catch (const std::exception&) {
      // The search rows catch up at the next reindex; the view still gets its case.
    }
  }
  // Read first: a change made between this read and the pieces' is seen again later.
  QHash<QString, qint64> revisions = workspaces_.change_revisions(workspace_id);
  auto workspace = workspaces_.get(workspace_id);
  if (!workspace) throw ValueError(QStringLiteral("Workspace not found: %1").arg(workspace_id));
  // Moved, not shared: a shared list is copied link by link at its first change.
  QList<WorkspaceDocument> documents =
      links ? std::move(*links) : documents_.list_for_workspace(workspace_id);
  // The values are matched by position: a member added to the snapshot ahead of the others would
  // shift the case and its documents.
  WorkspaceSnapshot snapshot{*workspace, std::move(documents), {}, {}, {}, {}, {}, {}, {}, {}};
  // The caller's choice comes first, then the case's own fingerprint. If that is only a pending
  // one, the first linked document takes its place; in a case without documents the pending value
  // stays.
  QString active = active_document_fingerprint.value_or(QString());
  if (active.isEmpty()) active = workspace->document_fingerprint();
  if (!snapshot.documents.isEmpty() && is_pending_fingerprint(active))
    active = snapshot.documents.first().document_fingerprint;
  snapshot.active_document_fingerprint = active;
  snapshot.tasks = tasks_.list_for_workspace(workspace_id);
  snapshot.deadlines = deadlines_.list_for_workspace(workspace_id);
  snapshot.notes = notes_.list_for_workspace(workspace_id);
  snapshot.tags = tags_.list_for_workspace(workspace_id);
  snapshot.activities = activities_.list_for_workspace(workspace_id, 50);
  snapshot.revisions = std::move(revisions);
  // Has to follow the deadlines, since it picks the conflicts by the ids found in the snapshot.
  _read_deadline_conflicts(snapshot);
  return snapshot;
}

void WorkspaceService::_read_deadline_conflicts(WorkspaceSnapshot& snapshot) const {
  // Cleared first because a reread passes in a used snapshot, whose settled conflicts would
  // otherwise stay on show.
  snapshot.deadline_conflicts.clear();
  bool in_conflict = false;
  for (const Deadline& d : snapshot.deadlines)
    in_conflict = in_conflict || d.sync_state == SyncState::CONFLICT;
  // The conflicts are read for more than this one case, so that read is spared when no deadline
  // here is marked as in conflict.
  if (!in_conflict) return;
  try {
    const QMap<QString, DeadlineConflict> conflicts = deadline_conflicts();
    // Keeps the conflicts of this case's deadlines. A deadline with no entry gets none, even if
    // its state says conflict.
    for (const Deadline& d : snapshot.deadlines)
      if (const auto it = conflicts.constFind(d.deadline_id); it != conflicts.constEnd())
        snapshot.deadline_conflicts.insert(d.deadline_id, *it);
  } catch (const std::exception& e) {
    // The case is still shown without its conflicts: a failed read leaves the map empty and is
    // logged.
    platform::log("WORKSPACE", QStringLiteral("Deadline conflicts not read: ") + QString::fromUtf8(e.what()));
  }
}

// Skips both the missing-file check and the reindex, so a view gets the stored state without
// waiting for the disk.
WorkspaceSnapshot WorkspaceService::snapshot_to_show(const QString& workspace_id) {
  return load_snapshot(workspace_id, std::nullopt, false, false);
}

// The same read that fills snapshot.revisions, so the two can be compared to see whether a shown
// case has changed.
QHash<QString, qint64> WorkspaceService::case_change_revisions(const QString& workspace_id) const {
  return workspaces_.change_revisions(workspace_id);
}

// Replaces the named parts in place; names it does not know are ignored. The active document is
// not worked out again, and an unknown case throws before any part has been changed.
void WorkspaceService::reread_snapshot_parts(WorkspaceSnapshot& snapshot, const QSet<QString>& parts) {
  const LocalStore::ReadScope reads(store_);
  const QString id = snapshot.workspace.workspace_id();
  // All revisions are replaced at the end, also those of parts not asked for. A caller must
  // therefore name every part that changed, or the new revision would hide that its data is still
  // old. They are read before the parts so that a change made in between shows up later.
  QHash<QString, qint64> revisions = workspaces_.change_revisions(id);
  const auto workspace = workspaces_.get(id);
  if (!workspace) throw ValueError(QStringLiteral("Workspace not found: %1").arg(id));
  if (parts.contains(QStringLiteral("case"))) snapshot.workspace = *workspace;
  if (parts.contains(QStringLiteral("documents"))) snapshot.documents = documents_.list_for_workspace(id);
  if (parts.contains(QStringLiteral("tasks"))) snapshot.tasks = tasks_.list_for_workspace(id);
  // Conflicts hang on the deadlines, so the two are renewed together.
  if (parts.contains(QStringLiteral("deadlines"))) {
    snapshot.deadlines = deadlines_.list_for_workspace(id);
    _read_deadline_conflicts(snapshot);
  }
  if (parts.contains(QStringLiteral("notes"))) snapshot.notes = notes_.list_for_workspace(id);
  if (parts.contains(QStringLiteral("tags"))) snapshot.tags = tags_.list_for_workspace(id);
  if (parts.contains(QStringLiteral("activity")))
    snapshot.activities = activities_.list_for_workspace(id, 50);
  snapshot.revisions = std::move(revisions);
}

// Throws for an unknown case, where get_workspace returns no value.
QString WorkspaceService::case_name(const QString& workspace_id) const {
  const auto workspace = workspaces_.get(workspace_id);
  if (!workspace) throw ValueError(QStringLiteral("Workspace not found: %1").arg(workspace_id));
  return workspace->metadata.name;
}

std::optional<Workspace> WorkspaceService::get_workspace(const QString& workspace_id) const {
  return workspaces_.get(workspace_id);
}

QList<Workspace> WorkspaceService::list_workspaces() const { return workspaces_.list_all(); }

QList<WorkspaceDocument> WorkspaceService::list_workspace_documents(const QString& workspace_id) const {
  return documents_.list_for_workspace(workspace_id);
}

// A link appears once for each file of its content, keyed by the resolved path where that can be
// had. If two links lead to the same path, the later one in the list stays.
QMap<QString, WorkspaceDocument> WorkspaceService::document_links_by_path(const QString& workspace_id) const {
  QMap<QString, WorkspaceDocument> map;
  const QList<WorkspaceDocument> links = documents_.list_for_workspace(workspace_id);
  const QHash<QString, QStringList> paths = case_file_paths(workspace_id, links);
  PathResolver resolver;
  for (const WorkspaceDocument& link : links) {
    for (const QString& path : paths.value(link.document_fingerprint))
      map.insert(resolver.resolve(path).value_or(path), link);
  }
  return map;
}

// The result of document_links_by_path narrowed to files directly in one folder. The folder is
// compared as text with resolved parents, so it must come resolved and without a trailing slash.
QMap<QString, WorkspaceDocument> WorkspaceService::document_links_in_folder(const QString& workspace_id,
                                                                            const QString& folder) const {
  QMap<QString, WorkspaceDocument> map;
  // Narrowing to fingerprints seen in this folder first spares working out the paths of the whole
  // case.
  const QList<WorkspaceDocument> links =
      documents_.list_for_workspace_of(workspace_id, paths_.fingerprints_in(folder));
  const QHash<QString, QStringList> paths = case_file_paths(workspace_id, links);
  PathResolver resolver;
  for (const WorkspaceDocument& link : links) {
    for (const QString& path : paths.value(link.document_fingerprint)) {
      const QString full = resolver.resolve(path).value_or(path);
      // Still needed after the narrowing: the same content can have further copies in other
      // folders.
      if (QFileInfo(full).path() == folder) map.insert(full, link);
    }
  }
  return map;
}

// Gives the paths per fingerprint, the recorded one first and then other places where the same
// content was seen. Those others must lie in a case folder and exist; the recorded path is passed
// on unchecked, so callers test it themselves. Fingerprints with no path at all are left out.
QHash<QString, QStringList> WorkspaceService::case_file_paths(const QString& workspace_id,
                                                              const QList<WorkspaceDocument>& links) const {
  QHash<QString, QStringList> out;
  if (links.isEmpty()) return out;
  QStringList digests;
  digests.reserve(links.size());
  for (const WorkspaceDocument& link : links) digests.append(link.document_fingerprint);
  const QHash<QString, QString> known = paths_.get_paths(digests);
  const QHash<QString, QStringList> seen = paths_.all_paths(digests);
  // Read once a content was seen somewhere other than its known path: most were not,
  // and each open folder of a large case's tree asks this at every refresh.
  std::optional<QStringList> case_folders;
  auto folders = [&]() -> const QStringList& {
    if (!case_folders) {
      case_folders.emplace();
      // A linked folder that cannot be resolved is left out, so copies below it do not count as
      // the case's.
      for (const FolderLink& folder : folder_links_.list_for_workspace(workspace_id))
        if (const auto resolved = resolve_existing_or_not(folder.folder_path)) *case_folders << *resolved;
    }
    return *case_folders;
  };
  for (const WorkspaceDocument& link : links) {
    const QString& digest = link.document_fingerprint;
    QStringList paths;
    const auto found = known.constFind(digest);
    if (found != known.constEnd()) paths << *found;
    // Resolved only when another path is seen: resolving each of thousands of known
    // paths component by component held the window.
    std::optional<QString> known_resolved;
    for (const QString& path : seen.value(digest)) {
      if (paths.contains(path)) continue;
      if (found != known.constEnd()) {
        if (!known_resolved) known_resolved = resolved_or_same(*found);
        // The same file under another spelling: a recorded "/link/a.pdf" that resolves to
        // "/data/a.pdf" must not be listed again when "/data/a.pdf" was seen.
        if (path == *known_resolved) continue;
      }
      const QStringList& in = folders();
      const bool in_case = std::any_of(in.cbegin(), in.cend(), [&](const QString& folder) {
        return folder != path && folder_contains(folder, path);
      });
      // The folder test comes first, so the disk is not asked about copies elsewhere.
      if (in_case && QFileInfo(path).isFile()) paths << path;
    }
    if (!paths.isEmpty()) out.insert(digest, paths);
  }
  return out;
}

// Prefers the files inside the case's folders. When none of them is, the whole list comes back, so
// a document kept elsewhere can still be opened. Paths are resolved for the test but returned as
// given.
QStringList WorkspaceService::own_case_copies(const QStringList& files, const QStringList& folders) {
  QStringList own;
  for (const QString& path : files) {
    const QString resolved = resolved_or_same(path);
    if (std::any_of(folders.cbegin(), folders.cend(),
                    [&](const QString& folder) { return folder_contains(folder, resolved); }))
      own << path;
  }
  return own.isEmpty() ? files : own;
}

// Points the link at another existing copy of its content after the file at gone has disappeared.
// True means such a copy was found, even when its path was already the recorded one and nothing
// had to be written; false means the link is unknown or no copy is left.
bool WorkspaceService::follow_other_copy(const QString& workspace_id, const QString& fingerprint,
                                         const std::optional<QString>& gone) {
  const auto link = documents_.get_link_row(workspace_id, fingerprint);
  if (!link) return false;
  const QStringList paths = case_file_paths(workspace_id, {*link}).value(fingerprint);
  // Without a gone path this is empty and rules out no candidate.
  const QString gone_path = gone ? resolved_or_same(*gone) : QString();
  const auto known = paths_.get_path(fingerprint);
  for (const QString& path : paths) {
    // Both the recorded spelling and the resolved one are compared, so the lost file is not chosen
    // again through a link to it.
    if (path == gone_path || resolved_or_same(path) == gone_path || !QFileInfo(path).isFile()) continue;
    if (!known || resolved_or_same(*known) != resolved_or_same(path)) {
      // The same bytes were read there: it is not read again.
      const QString name = QFileInfo(path).fileName();
      // The type is taken from the extension because the file is not opened here.
      const DocumentType type =
          file_suffix(name) == QLatin1String(".pdf") ? DocumentType::PDF : DocumentType::UNKNOWN;
      record_path(DocumentIdentity(DocumentFingerprint(fingerprint), type, name), path);
      refresh_link(workspace_id, fingerprint, path);
    }
    return true;
  }
  return false;
}

// A pending fingerprint has no file of its own, so the case's primary document stands in for it.
// The path is the recorded one and may no longer exist; no value means there is no primary
// document or no recorded path.
std::optional<QString> WorkspaceService::resolve_workspace_path(
    const Workspace& workspace, const std::optional<QString>& fingerprint) const {
  QString digest = fingerprint.value_or(workspace.document_fingerprint());
  if (is_pending_fingerprint(digest)) {
    const auto primary = documents_.get_primary(workspace.workspace_id());
    if (!primary) return std::nullopt;
    digest = primary->document_fingerprint;
  }
  return paths_.get_path(digest);
}

QHash<QString, std::optional<QString>> WorkspaceService::primary_paths(
    const QList<Workspace>& workspaces) const {
  // The same rule as resolve_workspace_path, with the primary links and known paths
  // of all the cases read at once instead of once per case.
  QHash<QString, WorkspaceDocument> primaries;
  // The primary links are read at the first case with a pending fingerprint, and not at all if
  // there is none.
  bool primaries_read = false;
  QHash<QString, QString> digests;  // case id -> digest whose path names the case's document
  for (const Workspace& workspace : workspaces) {
    QString digest = workspace.document_fingerprint();
    if (is_pending_fingerprint(digest)) {
      if (!primaries_read) {
        primaries = documents_.primaries();
        primaries_read = true;
      }
      const auto primary = primaries.constFind(workspace.workspace_id());
      // The case is left without a digest here, but the last loop still gives it an entry without
      // a value.
      if (primary == primaries.constEnd()) continue;
      digest = primary->document_fingerprint;
    }
    digests.insert(workspace.workspace_id(), digest);
  }
  // Two cases can share a document, which needs looking up once.
  QStringList wanted = digests.values();
  wanted.removeDuplicates();
  const QHash<QString, QString> paths = paths_.get_paths(wanted);
  QHash<QString, std::optional<QString>> out;
  for (const Workspace& workspace : workspaces) {
    const auto digest = digests.constFind(workspace.workspace_id());
    // A missing digest is turned into the end of paths, so the single test below covers both a
    // case without a digest and a digest without a recorded path.
    const auto path = digest == digests.constEnd() ? paths.constEnd() : paths.constFind(*digest);
    out.insert(workspace.workspace_id(),
               path == paths.constEnd() ? std::nullopt : std::optional<QString>(*path));
  }
  return out;
}

std::optional<QString> WorkspaceService::resolve_path(const QString& fingerprint) const {
  return paths_.get_path(fingerprint);
}

std::optional<QString> WorkspaceService::fingerprint_for_path(const QString& file_path) const {
  return paths_.get_fingerprint_for_path(file_path);
}

// Returns the first candidate that exists on disk, in resolved form. The order sets the
// preference: the primary document, then the other linked ones, then files lying directly in the
// case folder.
std::optional<QString> WorkspaceService::resolve_any_open_path_for_workspace(
    const QString& workspace_id) const {
  const auto workspace = workspaces_.get(workspace_id);
  if (!workspace) return std::nullopt;
  QStringList candidates;
  if (const auto primary = resolve_workspace_path(*workspace)) candidates.append(*primary);
  const QList<WorkspaceDocument> links = documents_.list_for_workspace(workspace_id);
  const QHash<QString, QString> paths = known_paths(links);
  for (const WorkspaceDocument& link : links) {
    if (const auto path = paths.constFind(link.document_fingerprint); path != paths.constEnd())
      candidates.append(*path);
  }
  if (const auto folder = get_folder_path(workspace->metadata.description);
      folder && QFileInfo(*folder).isDir()) {
    const QDir dir(*folder);
    // The order of the patterns is a preference too: PDFs before Word files, and those before
    // images, by name within each. QDir matches name filters without regard to case, so "*.PDF"
    // finds the same files again; the set of seen paths below drops the repeats.
    for (const char* pattern : {"*.pdf", "*.PDF", "*.doc", "*.docx", "*.png", "*.jpg", "*.jpeg"}) {
      for (const QString& name : dir.entryList({QString::fromLatin1(pattern)},
                                               QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        candidates.append(dir.filePath(name));
    }
  }
  QSet<QString> seen;
  for (const QString& candidate : candidates) {
    // Compared in resolved form, so a file reached by several spellings is tested on disk once.
    const QString resolved = resolved_or_same(candidate);
    if (seen.contains(resolved)) continue;
    seen.insert(resolved);
    if (is_file(resolved)) return resolved;
  }
  return std::nullopt;
}

// Linked documents come first, followed by indexable files in the folder that no link covers. The
// order matters: a file in both is listed with the name and kinds from its link.
QList<AttachmentEntry> WorkspaceService::list_attachments_for_workspace(
    const QString& workspace_id, bool openable_only, const std::optional<QString>& folder_path) const {
  QList<AttachmentEntry> entries;
  QSet<QString> seen;
  const QList<WorkspaceDocument> links = documents_.list_for_workspace(workspace_id);
  const QHash<QString, QStringList> paths = case_file_paths(workspace_id, links);
  // The case's folders are needed just to choose among copies, so they are not fetched when no
  // link has a path.
  const QStringList folders = paths.isEmpty() ? QStringList() : case_folders(workspace_id);
  for (const WorkspaceDocument& link : links) {
    if (openable_only && link.index_kind != QLatin1String("openable")) continue;
    const QStringList files = own_case_copies(paths.value(link.document_fingerprint), folders);
    for (const QString& path : files) {
      if (!is_file(path)) continue;
      const QString resolved = resolved_or_same(path);
      // The set is shared with the folder walk below, which keeps a linked file from being listed
      // twice.
      if (seen.contains(resolved)) continue;
      seen.insert(resolved);
      // A further file of the same bytes goes by its own name.
      const QString name = link.display_name.isEmpty() || path != files.first()
                               ? QFileInfo(resolved).fileName()
                               : link.display_name;
      entries.append({name, resolved, link.mime_kind, link.index_kind});
    }
  }
  std::optional<QString> root = folder_path;
  // Without a folder from the caller, the one noted in the case's description is used, and failing
  // that the folder link marked as primary.
  if (!root) {
    if (const auto workspace = workspaces_.get(workspace_id)) {
      root = get_folder_path(workspace->metadata.description);
      if (!root) {
        for (const FolderLink& link : folder_links_.list_for_workspace(workspace_id)) {
          if (link.is_primary) {
            root = link.folder_path;
            break;
          }
        }
      }
    }
  }
  if (root && QFileInfo(*root).isDir()) {
    // The root is added to the allowed folders because the caller may pass one that is not linked
    // to the case. Files left out on the way are not reported, as no list for them is passed.
    for (const QString& file : indexable_files_below(*root, nullptr, case_folders(workspace_id) << *root)) {
      const auto [mime, index] = classify_path(file);
      if (openable_only && index != QLatin1String("openable")) continue;
      const QString resolved = resolved_or_same(file);
      if (seen.contains(resolved)) continue;
      seen.insert(resolved);
      entries.append({QFileInfo(file).fileName(), resolved, mime, index});
    }
  }
  return entries;
}

// The extension is tested on the resolved path, so a link counts by the file it leads to and not
// by its own name.
QList<std::pair<QString, QString>> WorkspaceService::list_pdf_paths_for_workspace(
    const QString& workspace_id, const std::optional<QString>& folder_path) const {
  QList<std::pair<QString, QString>> pdfs;
  for (const AttachmentEntry& entry : list_attachments_for_workspace(workspace_id, true, folder_path)) {
    if (entry.path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
      pdfs.append({entry.display_name, entry.path});
  }
  return pdfs;
}

// Gathers the words a search should find the case by, one per line, without blanks or repeats. A
// case named "A" with client "A" and file number "12" gives "A" and "12". index_workspace puts
// this text in front of each document's content.
QString WorkspaceService::case_search_text(const Workspace& workspace) const {
  QStringList lines;
  auto add = [&](const QString& value) {
    const QString line = value.trimmed();
    if (!line.isEmpty() && !lines.contains(line)) lines.append(line);
  };
  add(workspace.metadata.name);
  try {
    if (const auto raw = get_client_identity_raw(workspace.metadata.description)) {
      const ClientIdentity identity = decode_client_identity_marker(*raw);
      add(identity.client_name);
      add(identity.file_number);
      add(identity.id_number);
    }
  } catch (const std::exception&) {
    // An unreadable identity leaves the name alone.
  }
  return lines.join(QLatin1Char('\n'));
}

void WorkspaceService::_ensure_document_linked(const Workspace& workspace, const DocumentIdentity& identity) {
  // The lookup names no case, so a document already linked to another case is not linked to this
  // one as well.
  if (documents_.get_by_fingerprint(identity.fingerprint_value())) return;
  LinkOptions options;
  // The first document of a case becomes its primary one, which resolve_workspace_path falls back
  // on.
  options.is_primary = documents_.list_for_workspace(workspace.workspace_id()).isEmpty();
  documents_.link(workspace.workspace_id(), identity.fingerprint_value(), identity.display_name(), options);
}

// Goes by the linked folders alone, so the file itself need not be known. No value also covers a
// folder link whose case can no longer be read.
std::optional<Workspace> WorkspaceService::find_workspace_by_folder_containment(
    const QString& file_path) const {
  const auto id = folder_links_.find_workspace_containing_path(file_path);
  if (!id) return std::nullopt;
  return workspaces_.get(*id);
}

std::optional<Workspace> WorkspaceService::_find_workspace_by_path(const QString& file_path) const {
  // The query compares recorded paths as exact text, so the path is resolved first; one that
  // cannot be resolved matches no case.
  const auto target = resolve_existing_or_not(file_path);
  if (!target) return std::nullopt;
  // Cases whose listed documents or primary digest were last seen at this path, read
  // at once; the case list's order then picks the first.
  const QSet<QString> matches = store_.read([&](SQLite::Database& db) {
    QSet<QString> ids;
    auto links = sql::query(db,
                            "SELECT d.workspace_id FROM workspace_documents d JOIN fingerprint_paths p"
                            " ON p.document_fingerprint = d.document_fingerprint WHERE p.last_known_path = ?"
                            " AND (d.unlinked_at IS NULL OR d.unlinked_at = '') AND d.is_missing = 0",
                            *target);
    while (links.executeStep()) ids.insert(sql::text(links.getColumn(0)));
    // A case can name a document as its own without an active link to it, which the first query
    // would miss.
    auto primaries =
        sql::query(db,
                   "SELECT w.workspace_id FROM workspaces w JOIN fingerprint_paths p"
                   " ON p.document_fingerprint = w.document_fingerprint WHERE p.last_known_path = ?",
                   *target);
    while (primaries.executeStep()) ids.insert(sql::text(primaries.getColumn(0)));
    return ids;
  });
  if (matches.isEmpty()) return std::nullopt;
  // The set has no order of its own. Going through the case list makes the choice repeatable when
  // several cases hold the same file.
  for (const Workspace& workspace : workspaces_.list_all()) {
    if (matches.contains(workspace.workspace_id())) return workspace;
  }
  return std::nullopt;
}

}  // namespace sw
