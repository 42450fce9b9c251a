/*
 * Stores the folders linked to cases and decides which case's folder holds a given path.
 * Containment questions read the links, resolve the path and each linked folder to absolute form,
 * and compare them by whole components; the depth of the folder picks between nested matches.
 * Paths caught in a loop of links have no resolved form and match nothing. For many paths at once,
 * PathResolver resolves and lists each parent folder once and answers from that listing, asking
 * the file system again only for links and unknown types.
 */
#include "smart_workspace/infrastructure/persistence/folder_link_repository.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "platform/paths.h"
#include "smart_workspace/infrastructure/persistence/sql.h"

namespace sw {

namespace {

// from_row reads these columns by position, so a change of order here needs the same change there.
// It is a macro so that it joins the neighbouring string literals into one SQL text.
#define FOLDER_COLUMNS "link_id, workspace_id, folder_path, is_primary, added_at, label, last_indexed_at"

FolderLink from_row(SQLite::Statement& st) {
  FolderLink link;
  link.link_id = sql::text(st.getColumn(0));
  link.workspace_id = sql::text(st.getColumn(1));
  link.folder_path = sql::text(st.getColumn(2));
  link.is_primary = sql::integer_or(st.getColumn(3), 0) != 0;
  link.added_at = sql::time(st.getColumn(4));
  link.label = sql::opt_text(st.getColumn(5));
  link.last_indexed_at = sql::opt_time(st.getColumn(6));
  return link;
}

// Takes the open database so that upsert_primary can look up the row inside its own write
// callback. The text is compared as stored, without resolving, and the row may belong to any case.
std::optional<FolderLink> find_by_path_in(SQLite::Database& db, const QString& folder_path) {
  auto st = sql::query(
      db, "SELECT " FOLDER_COLUMNS " FROM workspace_folder_links WHERE folder_path = ? LIMIT 1", folder_path);
  return sql::first_row(st, from_row);
}

// Counts components: /a/b gives 2 and the root gives 0, because empty parts are skipped.
int depth(const QString& resolved) {
  return static_cast<int>(resolved.split(QLatin1Char('/'), Qt::SkipEmptyParts).size());
}

enum class Pick { Deepest, Shallowest };

// With /cases linked to case A and /cases/smith to case B, the file /cases/smith/x.pdf lies in
// both, at depths 1 and 2. Deepest returns B, Shallowest returns A.
std::optional<QString> find_containing(const QList<FolderLink>& links, const QString& path, Pick pick) {
  const auto target = resolve_existing_or_not(path);
  if (!target) return std::nullopt;
  std::optional<QString> best;
  int best_depth = 0;
  for (const FolderLink& link : links) {
    const auto folder = resolve_existing_or_not(link.folder_path);
    if (!folder || !folder_contains(*folder, *target)) continue;
    const int d = depth(*folder);
    // The check for an empty best lets the root, at depth 0, be taken as a first match. The
    // comparisons are strict, so when two links resolve to the same folder, the earlier one in the
    // list wins.
    if (!best || (pick == Pick::Deepest ? d > best_depth : d < best_depth)) {
      best = link.workspace_id;
      best_depth = d;
    }
  }
  return best;
}

}  // namespace

std::optional<QString> resolve_existing_or_not(const QString& path) {
  const QString resolved = platform::resolve_path(path);
  // The resolver gives up on a loop of links and leaves a link in the result.
  struct stat st {};
  const QByteArray native = QFile::encodeName(resolved);
  // Only a loop counts as unresolvable. A missing path fails the lstat, and a link to a missing
  // target fails the stat with another error, so both are returned as resolved. errno must be read
  // right after the failed stat, before another call can change it.
  if (::lstat(native.constData(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(native.constData(), &st) != 0 &&
      errno == ELOOP)
    return std::nullopt;
  return resolved;
}

bool PathResolver::list_folder(const QByteArray& folder, QHash<QByteArray, unsigned char>& types) const {
  DIR* dir = ::opendir(folder.constData());
  if (!dir) return false;
  // readdir returns null both at the end and on an error; only errno tells them apart, so it is
  // cleared before the loop.
  errno = 0;
  while (const struct dirent* entry = ::readdir(dir)) types.insert(QByteArray(entry->d_name), entry->d_type);
  // Taken before closedir, which may set errno itself. After an error the names read so far remain
  // in types, and the caller has to drop them.
  const bool complete = errno == 0;
  ::closedir(dir);
  return complete;
}

// Splits /a/b/x.pdf into the folder /a/b and the name x.pdf. A relative path, a trailing slash or
// a last part of "." or ".." gives no folder, and the callers then look at the path on its own.
const PathResolver::Folder* PathResolver::folder_of(const QString& path, QString& name) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  name = path.mid(slash + 1);
  if (slash < 0 || !path.startsWith(QLatin1Char('/')) || name.isEmpty() || name == QLatin1String(".") ||
      name == QLatin1String(".."))
    return nullptr;
  const QString folder = path.left(slash);
  // Folders are kept under their text as written and are not read again while the resolver lives.
  // A file added after the first look at its folder is therefore reported as absent; a new
  // resolver sees it.
  auto known = folders_.find(folder);
  if (known == folders_.end()) {
    Folder entry;
    // A path such as /x leaves an empty folder part, which stands for the root.
    entry.resolved = platform::resolve_path(folder.isEmpty() ? QStringLiteral("/") : folder);
    entry.listed = list_folder(QFile::encodeName(entry.resolved), entry.types);
    // A partial listing would make names it lacks look absent, so it is thrown away and each name
    // is checked by itself.
    if (!entry.listed) entry.types.clear();
    known = folders_.insert(folder, entry);
  }
  // Points into the hash, so it holds only until the next insert; use it before calling folder_of
  // again.
  return &*known;
}

std::optional<QString> PathResolver::resolve(const QString& path) {
  QString name;
  const Folder* folder = folder_of(path, name);
  if (!folder) return resolve_existing_or_not(path);
  // The root already ends with a slash; adding another would give //x instead of /x.
  const QString candidate =
      (folder->resolved.endsWith(QLatin1Char('/')) ? folder->resolved : folder->resolved + QLatin1Char('/')) +
      name;
  unsigned char type = DT_UNKNOWN;
  if (folder->listed) {
    const auto found = folder->types.constFind(QFile::encodeName(name));
    if (found == folder->types.constEnd()) return candidate;  // not there: nothing to follow
    type = *found;
  }
  // Reached when the folder could not be listed or the file system does not report types. lstat
  // looks at the name itself, so a link shows up as one.
  if (type == DT_UNKNOWN) {
    struct stat st {};
    if (::lstat(QFile::encodeName(candidate).constData(), &st) == 0 && S_ISLNK(st.st_mode)) type = DT_LNK;
  }
  // A link as the last component is followed (and checked for a loop) the long way.
  if (type == DT_LNK) return resolve_existing_or_not(path);
  return candidate;
}

bool PathResolver::is_file(const QString& path) {
  QString name;
  // The system fails "missing/../file" where the resolved folder would find it.
  if (path.contains(QLatin1String("/./")) || path.contains(QLatin1String("/../")))
    return QFileInfo(path).isFile();
  const Folder* folder = folder_of(path, name);
  if (!folder) return QFileInfo(path).isFile();
  if (folder->listed) {
    const auto found = folder->types.constFind(QFile::encodeName(name));
    if (found == folder->types.constEnd()) return false;
    if (*found == DT_REG) return true;
    // A folder or device is ruled out without a stat. A link or unknown type goes on to the stat
    // below, which follows links.
    if (*found != DT_LNK && *found != DT_UNKNOWN) return false;
  }
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool folder_contains(const QString& folder, const QString& path) {
  if (folder == path) return true;
  // The root needs its own case: it is itself the slash, so the check below would look for a
  // second one at index 1 and refuse /a.
  if (folder == QLatin1String("/")) return path.startsWith(QLatin1Char('/'));
  // The character after the prefix must be a slash: /a/b is a text prefix of /a/bc, but index 4
  // holds "c", so it is no ancestor.
  return path.startsWith(folder) && path.size() > folder.size() && path.at(folder.size()) == QLatin1Char('/');
}

FolderLink FolderLinkRepository::add_folder(const QString& workspace_id, const QString& folder_path,
                                            const std::optional<QString>& label) const {
  const UtcTime now = utc_now();
  FolderLink link{new_id(), workspace_id, folder_path, false, now, label, now};
  store_.write([&](SQLite::Database& db) {
    // On a conflict is_primary and added_at are left out of the update, so a folder that is
    // already primary stays so and keeps its age. COALESCE keeps the stored label when none is
    // passed.
    sql::exec(
        db,
        "INSERT INTO workspace_folder_links (link_id, workspace_id, folder_path, label, is_primary, added_at,"
        " last_indexed_at) VALUES (?, ?, ?, ?, 0, ?, ?)"
        " ON CONFLICT (workspace_id, folder_path) DO UPDATE SET"
        " last_indexed_at = excluded.last_indexed_at, label = COALESCE(excluded.label, label)",
        link.link_id, workspace_id, folder_path, label, now, now);
  });
  return link;
}

FolderLink FolderLinkRepository::upsert_primary(const QString& workspace_id, const QString& folder_path,
                                                const std::optional<QString>& label) const {
  const UtcTime now = utc_now();
  return store_.write([&](SQLite::Database& db) {
    const auto found = find_by_path_in(db, folder_path);
    if (found && found->workspace_id == workspace_id) {
      sql::exec(
          db,
          "UPDATE workspace_folder_links SET is_primary = 1, last_indexed_at = ?, label = COALESCE(?, label)"
          " WHERE link_id = ?",
          now, label, found->link_id);
      // The row was read before the update, so the copy takes the same changes by hand. The label
      // changes only when one was passed, matching the COALESCE.
      FolderLink link = *found;
      link.is_primary = true;
      link.last_indexed_at = now;
      if (label) link.label = label;
      return link;
    }
    // The flags are cleared before the insert; the other way round, this statement would also
    // clear the flag just set.
    sql::exec(db, "UPDATE workspace_folder_links SET is_primary = 0 WHERE workspace_id = ?", workspace_id);
    FolderLink link{new_id(), workspace_id, folder_path, true, now, label, now};
    sql::exec(
        db,
        "INSERT INTO workspace_folder_links (link_id, workspace_id, folder_path, label, is_primary, added_at,"
        " last_indexed_at) VALUES (?, ?, ?, ?, 1, ?, ?)"
        " ON CONFLICT (workspace_id, folder_path) DO UPDATE SET"
        " is_primary = 1, last_indexed_at = excluded.last_indexed_at, label = COALESCE(excluded.label, "
        "label)",
        link.link_id, workspace_id, folder_path, label, now, now);
    return link;
  });
}

QList<FolderLink> FolderLinkRepository::list_all() const {
  return store_.read([](SQLite::Database& db) {
    SQLite::Statement st(db,
                         "SELECT " FOLDER_COLUMNS " FROM workspace_folder_links ORDER BY folder_path ASC");
    return sql::all_rows(st, from_row);
  });
}

std::optional<FolderLink> FolderLinkRepository::find_by_path(const QString& folder_path) const {
  return store_.read([&](SQLite::Database& db) { return find_by_path_in(db, folder_path); });
}

QList<FolderLink> FolderLinkRepository::list_for_workspace(const QString& workspace_id) const {
  return store_.read([&](SQLite::Database& db) {
    auto st = sql::query(db,
                         "SELECT " FOLDER_COLUMNS
                         " FROM workspace_folder_links WHERE workspace_id = ?"
                         " ORDER BY is_primary DESC, added_at ASC",
                         workspace_id);
    return sql::all_rows(st, from_row);
  });
}

// Each call reads every link and resolves its folder anew, so the cost grows with the number of
// links.
std::optional<QString> FolderLinkRepository::find_workspace_containing_path(const QString& path) const {
  return find_containing(list_all(), path, Pick::Deepest);
}

std::optional<QString> FolderLinkRepository::find_shallowest_workspace_containing_path(
    const QString& path) const {
  return find_containing(list_all(), path, Pick::Shallowest);
}

// One containing folder of this case is enough, so depth plays no part and the loop stops at the
// first match. A folder that cannot be resolved is passed over.
bool FolderLinkRepository::file_is_under_workspace_folders(const QString& workspace_id,
                                                           const QString& file_path) const {
  const auto target = resolve_existing_or_not(file_path);
  if (!target) return false;
  for (const FolderLink& link : list_for_workspace(workspace_id)) {
    const auto folder = resolve_existing_or_not(link.folder_path);
    if (folder && folder_contains(*folder, *target)) return true;
  }
  return false;
}

}  // namespace sw
