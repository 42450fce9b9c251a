/*
 * Keeps track of which file paths each content digest was seen at, in two tables.
 * fingerprint_paths holds one row per digest with its last known path and device, while
 * document_paths holds one row per path with the digest seen there. Recording a known path writes
 * both tables, and recording a further copy writes only the second, so a digest can have many
 * paths but one known path. Writers resolve the path and stat the file first, then run their SQL
 * inside the store's write callback. Lookups for many digests or paths bind them as one JSON
 * array, which SQLite unpacks with json_each.
 */
#include "smart_workspace/infrastructure/persistence/fingerprint_path_repository.h"

#include <sys/stat.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include "platform/errors.h"
#include "smart_workspace/infrastructure/persistence/device_directory.h"
#include "smart_workspace/infrastructure/persistence/folder_link_repository.h"
#include "smart_workspace/infrastructure/persistence/sql.h"

namespace sw {

namespace {

// The file's size and time as the digest was taken, to tell a later change in place.
struct Stamp {
  // Both values are set together or both stay empty; empty means no regular file could be read at
  // the path.
  std::optional<int64_t> size;
  std::optional<int64_t> mtime_ns;
};

// stat follows links, so a link to a file gives the target's size and time. A missing path or a
// folder leaves the stamp empty instead of failing, and the path is still recorded.
Stamp stamp_of(const QString& path) {
  Stamp stamp;
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
    stamp.size = static_cast<int64_t>(st.st_size);
    // Whole seconds and the nanosecond rest are joined into one number: 2 s and 5 ns give
    // 2000000005. The cast comes before the multiplication so that it is done in 64 bits.
    stamp.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  return stamp;
}

// Takes the open database so that upsert can run it in the same write callback as its own
// statement. The path is the conflict key: when a file is replaced by other content, its row moves
// to the new digest. Size and time are overwritten too, even with empty values, so an old stamp
// never stays beside a new digest.
void write_document_path(SQLite::Database& db, const QString& fingerprint, const QString& path,
                         const UtcTime& now, const Stamp& stamp) {
  sql::exec(db,
            "INSERT INTO document_paths (path, document_fingerprint, seen_at, file_size, file_mtime_ns)"
            " VALUES (?, ?, ?, ?, ?) ON CONFLICT (path) DO UPDATE SET"
            " document_fingerprint = excluded.document_fingerprint, seen_at = excluded.seen_at,"
            " file_size = excluded.file_size, file_mtime_ns = excluded.file_mtime_ns",
            path, fingerprint, now, stamp.size, stamp.mtime_ns);
}

// Many digests as one bound value: one statement instead of a query per digest.
QString json_list(const QStringList& values) {
  // Two digests a and b become ["a","b"], and json_each turns that text back into one row per
  // element. The SQL text stays the same however many values are passed.
  return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(values)).toJson(QJsonDocument::Compact));
}

}  // namespace

// Makes the path the digest's known path, replacing an earlier one; the earlier path keeps its own
// row in document_paths.
void FingerprintPathRepository::upsert(const DocumentIdentity& identity, const QString& file_path) const {
  const auto resolved = resolve_existing_or_not(file_path);
  if (!resolved) throw RuntimeError(QStringLiteral("Symlink loop from '%1'").arg(file_path));
  const auto device_id = local_device_id();
  const QString label = local_device_label();
  const QString platform = local_device_platform();
  const UtcTime now = utc_now();
  const Stamp stamp = stamp_of(*resolved);
  const std::optional<int64_t>& size = stamp.size;
  const std::optional<int64_t>& mtime_ns = stamp.mtime_ns;
  store_.write([&](SQLite::Database& db) {
    // If /a/x.pdf held digest D1 and now holds D2, this moves the path's row to D2. The D1 row in
    // fingerprint_paths is keyed by digest and still names /a/x.pdf, so two digests can share one
    // known path there.
    write_document_path(db, identity.fingerprint_value(), *resolved, now, stamp);
    sql::exec(
        db,
        "INSERT INTO fingerprint_paths (document_fingerprint, last_known_path, display_name, last_seen_at,"
        " device_id, device_label, device_platform, file_size, file_mtime_ns) VALUES (?, ?, ?, ?, ?, ?, ?, "
        "?, ?)"
        " ON CONFLICT (document_fingerprint) DO UPDATE SET last_known_path = excluded.last_known_path,"
        " display_name = excluded.display_name, last_seen_at = excluded.last_seen_at,"
        " device_id = excluded.device_id, device_label = excluded.device_label,"
        " device_platform = excluded.device_platform, file_size = excluded.file_size,"
        " file_mtime_ns = excluded.file_mtime_ns",
        identity.fingerprint_value(), *resolved, identity.display_name(), now, device_id, label, platform,
        size, mtime_ns);
  });
  // Without a device id the path rows are still written; only the device entry is skipped.
  if (device_id) DeviceDirectory(store_).remember(*device_id, label, platform);
}

std::optional<QString> FingerprintPathRepository::get_path(const QString& fingerprint) const {
  return store_.read([&](SQLite::Database& db) -> std::optional<QString> {
    auto st = sql::query(db, "SELECT last_known_path FROM fingerprint_paths WHERE document_fingerprint = ?",
                         fingerprint);
    if (!st.executeStep()) return std::nullopt;
    return sql::text(st.getColumn(0));
  });
}

// A digest listed twice does no harm, since the list is only used inside IN and the result is
// keyed by digest.
QHash<QString, QString> FingerprintPathRepository::get_paths(const QStringList& fingerprints) const {
  QHash<QString, QString> paths;
  if (fingerprints.isEmpty()) return paths;
  store_.read([&](SQLite::Database& db) {
    auto st = sql::query(db,
                         "SELECT document_fingerprint, last_known_path FROM fingerprint_paths"
                         " WHERE document_fingerprint IN (SELECT value FROM json_each(?))",
                         json_list(fingerprints));
    while (st.executeStep()) paths.insert(sql::text(st.getColumn(0)), sql::text(st.getColumn(1)));
  });
  return paths;
}

std::optional<PathLocation> FingerprintPathRepository::get_location(const QString& fingerprint) const {
  return store_.read([&](SQLite::Database& db) -> std::optional<PathLocation> {
    auto st =
        sql::query(db,
                   "SELECT document_fingerprint, last_known_path, display_name, device_id, device_label,"
                   " device_platform FROM fingerprint_paths WHERE document_fingerprint = ?",
                   fingerprint);
    if (!st.executeStep()) return std::nullopt;
    // The fields follow the column order of the SELECT, so both must change together. The three
    // device values are optional because upsert can store a row without a device id.
    return PathLocation{sql::text(st.getColumn(0)),     sql::text(st.getColumn(1)),
                        sql::text(st.getColumn(2)),     sql::opt_text(st.getColumn(3)),
                        sql::opt_text(st.getColumn(4)), sql::opt_text(st.getColumn(5))};
  });
}

std::optional<QString> FingerprintPathRepository::get_fingerprint_for_path(const QString& path) const {
  // The path as given is tried first, and the resolved form is added only if it differs. A path
  // caught in a link loop is still looked up as written.
  QStringList candidates{path};
  if (const auto resolved = resolve_existing_or_not(path); resolved && *resolved != path)
    candidates << *resolved;
  return store_.read([&](SQLite::Database& db) -> std::optional<QString> {
    for (const QString& candidate : candidates) {
      // Several digests can name the same known path after a file was replaced, so the latest
      // last_seen_at decides. The first candidate with a row wins, even if the resolved form has a
      // newer one.
      auto st = sql::query(db,
                           "SELECT document_fingerprint FROM fingerprint_paths WHERE last_known_path = ?"
                           " ORDER BY last_seen_at DESC LIMIT 1",
                           candidate);
      if (st.executeStep()) return sql::text(st.getColumn(0));
    }
    return std::nullopt;
  });
}

// The ORDER BY gives each list its path order, as rows are appended as they arrive. A digest
// without a recorded path has no key in the result.
QHash<QString, QStringList> FingerprintPathRepository::all_paths(const QStringList& fingerprints) const {
  QHash<QString, QStringList> paths;
  if (fingerprints.isEmpty()) return paths;
  store_.read([&](SQLite::Database& db) {
    auto st = sql::query(db,
                         "SELECT document_fingerprint, path FROM document_paths"
                         " WHERE document_fingerprint IN (SELECT value FROM json_each(?))"
                         " ORDER BY document_fingerprint, path",
                         json_list(fingerprints));
    while (st.executeStep()) paths[sql::text(st.getColumn(0))] << sql::text(st.getColumn(1));
  });
  return paths;
}

QStringList FingerprintPathRepository::fingerprints_at(const QStringList& paths) const {
  QStringList digests;
  if (paths.isEmpty()) return digests;
  store_.read([&](SQLite::Database& db) {
    const QString wanted = json_list(paths);
    // ?1 stands in both halves, so the one bound list serves both tables. UNION drops duplicates:
    // a digest found through its known path and again through document_paths comes back once.
    auto st = sql::query(db,
                         "SELECT document_fingerprint FROM fingerprint_paths"
                         " WHERE last_known_path IN (SELECT value FROM json_each(?1))"
                         " UNION SELECT document_fingerprint FROM document_paths"
                         " WHERE path IN (SELECT value FROM json_each(?1))",
                         wanted);
    while (st.executeStep()) digests << sql::text(st.getColumn(0));
  });
  return digests;
}

QStringList FingerprintPathRepository::fingerprints_in(const QString& folder) const {
  QStringList digests;
  // Trailing slashes go first, so "/a/b" and "/a/b/" give the same range. For the root nothing is
  // left, and the range runs from "/" up to "0".
  QString from = folder;
  while (from.endsWith(QLatin1Char('/'))) from.chop(1);
  // Every path below "<folder>/" sorts from there up to "<folder>0" ('0' follows '/');
  // only those with no further '/' are taken: a tree opens one folder at a time.
  const QString to = from + QLatin1Char('0');
  // The slash is added only after the upper bound was built from the bare folder. For /a/b the
  // range is "/a/b/" to "/a/b0": /a/b/x.pdf leaves "x.pdf" after the prefix and is taken,
  // /a/b/c/y.pdf leaves "c/y.pdf" and is dropped, and /a/bc/z.pdf lies outside the range.
  from += QLatin1Char('/');
  store_.read([&](SQLite::Database& db) {
    auto st =
        sql::query(db,
                   "SELECT document_fingerprint FROM fingerprint_paths"
                   " WHERE last_known_path >= ?1 AND last_known_path < ?2"
                   " AND instr(substr(last_known_path, length(?1) + 1), '/') = 0"
                   " UNION SELECT document_fingerprint FROM document_paths WHERE path >= ?1 AND path < ?2"
                   " AND instr(substr(path, length(?1) + 1), '/') = 0",
                   from, to);
    while (st.executeStep()) digests << sql::text(st.getColumn(0));
  });
  return digests;
}

// Leaves fingerprint_paths alone, so get_path keeps its answer. If the path was recorded for
// another digest, its row moves to this one.
void FingerprintPathRepository::record_copy(const QString& fingerprint, const QString& file_path) const {
  const auto resolved = resolve_existing_or_not(file_path);
  if (!resolved) throw RuntimeError(QStringLiteral("Symlink loop from '%1'").arg(file_path));
  const Stamp stamp = stamp_of(*resolved);
  store_.write(
      [&](SQLite::Database& db) { write_document_path(db, fingerprint, *resolved, utc_now(), stamp); });
}

std::optional<QString> FingerprintPathRepository::fingerprint_seen_at(const QString& path) const {
  // Rows are stored under resolved paths, so the lookup resolves too. On a link loop it falls back
  // to the text as given.
  const QString resolved = resolve_existing_or_not(path).value_or(path);
  return store_.read([&](SQLite::Database& db) -> std::optional<QString> {
    // A path has at most one row here, so no ordering is needed, unlike in
    // get_fingerprint_for_path.
    auto st = sql::query(db, "SELECT document_fingerprint FROM document_paths WHERE path = ?", resolved);
    if (!st.executeStep()) return std::nullopt;
    return sql::text(st.getColumn(0));
  });
}

void FingerprintPathRepository::forget_path(const QString& file_path) const {
  const QString path = resolve_existing_or_not(file_path).value_or(file_path);
  store_.write([&](SQLite::Database& db) {
    // Both forms are deleted, because a path that has since become a link resolves elsewhere than
    // the path it was recorded under. The rows of fingerprint_paths stay, so get_path can still
    // return this path.
    sql::exec(db, "DELETE FROM document_paths WHERE path = ? OR path = ?", path, file_path);
  });
}

}  // namespace sw
