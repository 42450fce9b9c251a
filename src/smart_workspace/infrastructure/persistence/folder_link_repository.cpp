#include "smart_workspace/infrastructure/persistence/folder_link_repository.h"

#include <sys/stat.h>

#include <QFile>
#include <cerrno>

#include "platform/paths.h"
#include "smart_workspace/infrastructure/persistence/sql.h"

namespace sw {

namespace {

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

std::optional<FolderLink> find_by_path_in(SQLite::Database& db, const QString& folder_path) {
  auto st = sql::query(
      db, "SELECT " FOLDER_COLUMNS " FROM workspace_folder_links WHERE folder_path = ? LIMIT 1", folder_path);
  return sql::first_row(st, from_row);
}

int depth(const QString& resolved) {
  return static_cast<int>(resolved.split(QLatin1Char('/'), Qt::SkipEmptyParts).size());
}

enum class Pick { Deepest, Shallowest };

std::optional<QString> find_containing(const QList<FolderLink>& links, const QString& path, Pick pick) {
  const auto target = resolve_existing_or_not(path);
  if (!target) return std::nullopt;
  std::optional<QString> best;
  int best_depth = 0;
  for (const FolderLink& link : links) {
    const auto folder = resolve_existing_or_not(link.folder_path);
    if (!folder || !folder_contains(*folder, *target)) continue;
    const int d = depth(*folder);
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
  if (::lstat(native.constData(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(native.constData(), &st) != 0 &&
      errno == ELOOP)
    return std::nullopt;
  return resolved;
}

std::optional<QString> PathResolver::resolve(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const QString name = path.mid(slash + 1);
  if (slash < 0 || !path.startsWith(QLatin1Char('/')) || name.isEmpty() || name == QLatin1String(".") ||
      name == QLatin1String(".."))
    return resolve_existing_or_not(path);
  const QString folder = path.left(slash);
  auto known = folders_.constFind(folder);
  if (known == folders_.constEnd())
    known = folders_.insert(folder, platform::resolve_path(folder.isEmpty() ? QStringLiteral("/") : folder));
  const QString candidate = (known->endsWith(QLatin1Char('/')) ? *known : *known + QLatin1Char('/')) + name;
  // A link as the last component is followed (and checked for a loop) the long way.
  struct stat st {};
  if (::lstat(QFile::encodeName(candidate).constData(), &st) == 0 && S_ISLNK(st.st_mode))
    return resolve_existing_or_not(path);
  return candidate;
}

bool folder_contains(const QString& folder, const QString& path) {
  if (folder == path) return true;
  if (folder == QLatin1String("/")) return path.startsWith(QLatin1Char('/'));
  return path.startsWith(folder) && path.size() > folder.size() && path.at(folder.size()) == QLatin1Char('/');
}

FolderLink FolderLinkRepository::add_folder(const QString& workspace_id, const QString& folder_path,
                                            const std::optional<QString>& label) const {
  const UtcTime now = utc_now();
  FolderLink link{new_id(), workspace_id, folder_path, false, now, label, now};
  store_.write([&](SQLite::Database& db) {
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
      FolderLink link = *found;
      link.is_primary = true;
      link.last_indexed_at = now;
      if (label) link.label = label;
      return link;
    }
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

std::optional<QString> FolderLinkRepository::find_workspace_containing_path(const QString& path) const {
  return find_containing(list_all(), path, Pick::Deepest);
}

std::optional<QString> FolderLinkRepository::find_shallowest_workspace_containing_path(
    const QString& path) const {
  return find_containing(list_all(), path, Pick::Shallowest);
}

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
