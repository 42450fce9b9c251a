/*
 * Loads and saves case rows, finds a case by id or document digest, and can move a case to a new
 * id. A loaded Workspace gets its metadata, type and status from the row, while its WorkspaceState
 * starts out default-constructed and is not written by a save. Saving upserts on workspace_id and
 * stamps updated_at. Changing an id updates the case row first and then the tables that refer to
 * it, with foreign key checks put off until the commit.
 */
#include "smart_workspace/infrastructure/persistence/workspace_repository.h"

#include "smart_workspace/domain/ids.h"
#include "smart_workspace/infrastructure/persistence/sql.h"

namespace sw {

namespace {

// Columns carry the alias w because get_by_fingerprint joins a second table that also has
// workspace_id and document_fingerprint; each query using this list must name the table w.
// from_row depends on the order.
#define WORKSPACE_COLUMNS                                                                       \
  "w.workspace_id, w.document_fingerprint, w.name, w.description, w.workspace_type, w.status, " \
  "w.profession, "                                                                              \
  "w.created_at, w.updated_at, w.last_opened_at, w.metadata_version"

Workspace from_row(SQLite::Statement& st) {
  QString profession = sql::text(st.getColumn(6));
  // A row with an empty profession is read as "legal"; the stored value changes only when the case
  // is next saved.
  if (profession.isEmpty()) profession = QStringLiteral("legal");
  // The constructor's order differs from the column order: profession (6) comes before description
  // (3), and type (4) and status (5) go to Workspace instead. Check the indexes against the macro
  // when either side changes.
  WorkspaceMetadata metadata(
      sql::text(st.getColumn(0)), sql::text(st.getColumn(1)), sql::text(st.getColumn(2)), profession,
      sql::text(st.getColumn(3)), sql::time(st.getColumn(7)), sql::time(st.getColumn(8)),
      sql::opt_time(st.getColumn(9)), static_cast<int>(sql::integer_or(st.getColumn(10), 1)));
  return Workspace(std::move(metadata), WorkspaceState{},
                   workspace_type_from_text(sql::text(st.getColumn(4))),
                   workspace_status_from_text(sql::text(st.getColumn(5))));
}

// The insert lists its columns again, since WORKSPACE_COLUMNS carries the alias. created_at is
// bound for a new row but left out of the update part, so the stored one survives.
void upsert(SQLite::Database& db, const Workspace& w) {
  const WorkspaceMetadata& m = w.metadata;
  sql::exec(
      db,
      "INSERT INTO workspaces (workspace_id, document_fingerprint, name, description, workspace_type, status,"
      " profession, created_at, updated_at, last_opened_at, metadata_version)"
      " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
      " ON CONFLICT (workspace_id) DO UPDATE SET"
      " document_fingerprint = excluded.document_fingerprint, name = excluded.name,"
      " description = excluded.description, workspace_type = excluded.workspace_type,"
      " status = excluded.status, profession = excluded.profession, updated_at = excluded.updated_at,"
      " last_opened_at = excluded.last_opened_at, metadata_version = excluded.metadata_version",
      m.workspace_id, m.document_fingerprint, m.name, m.description, to_text(w.workspace_type),
      to_text(w.status), m.profession, m.created_at, m.updated_at, m.last_opened_at, m.version);
}

// Works on an open database, so mark_opened can read within its own write.
std::optional<Workspace> get_in(SQLite::Database& db, const QString& workspace_id) {
  auto st =
      sql::query(db, "SELECT " WORKSPACE_COLUMNS " FROM workspaces w WHERE w.workspace_id = ?", workspace_id);
  return sql::first_row(st, from_row);
}

}  // namespace

Workspace& WorkspaceRepository::save(Workspace& workspace) const {
  workspace.metadata.updated_at = utc_now();
  store_.write([&](SQLite::Database& db) { upsert(db, workspace); });
  return workspace;
}

// The copy is not const, so save(copy) picks the overload above; with a const copy this function
// would call itself forever. The caller's record keeps its old updated_at, and the stamped one is
// returned.
Workspace WorkspaceRepository::save(const Workspace& workspace) const {
  Workspace copy = workspace;
  save(copy);
  return copy;
}

std::optional<Workspace> WorkspaceRepository::get(const QString& workspace_id) const {
  return store_.read([&](SQLite::Database& db) { return get_in(db, workspace_id); });
}

std::optional<Workspace> WorkspaceRepository::get_by_fingerprint(const QString& fingerprint) const {
  return store_.read([&](SQLite::Database& db) -> std::optional<Workspace> {
    {
      // Links are searched first, so a case that has the digest among its documents wins over one
      // that has it only as its primary digest. The inner block ends this statement before the
      // second query starts.
      auto st = sql::query(db,
                           "SELECT " WORKSPACE_COLUMNS
                           " FROM workspace_documents d JOIN workspaces w ON w.workspace_id = d.workspace_id"
                           " WHERE d.document_fingerprint = ? LIMIT 1",
                           fingerprint);
      if (st.executeStep()) return from_row(st);
    }
    // Reached only when no link row has the digest, for example for a case without link rows.
    auto st = sql::query(
        db, "SELECT " WORKSPACE_COLUMNS " FROM workspaces w WHERE w.document_fingerprint = ?", fingerprint);
    if (st.executeStep()) return from_row(st);
    return std::nullopt;
  });
}

bool WorkspaceRepository::remove(const QString& workspace_id) const {
  return store_.write([&](SQLite::Database& db) {
    return sql::exec(db, "DELETE FROM workspaces WHERE workspace_id = ?", workspace_id) > 0;
  });
}

bool WorkspaceRepository::exists(const QString& workspace_id) const {
  return store_.read([&](SQLite::Database& db) {
    auto st = sql::query(db, "SELECT 1 FROM workspaces WHERE workspace_id = ?", workspace_id);
    return st.executeStep();
  });
}

// A section without a row is missing from the hash, so QHash::value() gives 0 for it; an unknown
// case gives an empty hash.
QHash<QString, qint64> WorkspaceRepository::change_revisions(const QString& workspace_id) const {
  return store_.read([&](SQLite::Database& db) {
    QHash<QString, qint64> revisions;
    auto st =
        sql::query(db, "SELECT section, revision FROM case_changes WHERE workspace_id = ?", workspace_id);
    while (st.executeStep()) revisions.insert(sql::text(st.getColumn(0)), st.getColumn(1).getInt64());
    return revisions;
  });
}

QList<Workspace> WorkspaceRepository::list_all() const {
  return store_.read([](SQLite::Database& db) {
    SQLite::Statement st(db, "SELECT " WORKSPACE_COLUMNS " FROM workspaces w ORDER BY w.updated_at DESC");
    return sql::all_rows(st, from_row);
  });
}

std::optional<Workspace> WorkspaceRepository::mark_opened(const QString& workspace_id) const {
  return store_.write([&](SQLite::Database& db) -> std::optional<Workspace> {
    auto workspace = get_in(db, workspace_id);
    if (!workspace) return std::nullopt;
    // One time for both fields keeps them equal. Opening a case counts as an update, so it moves
    // to the front of list_all().
    const UtcTime now = utc_now();
    workspace->metadata.last_opened_at = now;
    workspace->metadata.updated_at = now;
    // Calls upsert directly, since save() would open another write inside this one.
    upsert(db, *workspace);
    return workspace;
  });
}

void WorkspaceRepository::migrate_workspace_identity(const QString& old_workspace_id,
                                                     const QString& new_workspace_id,
                                                     const QString& new_fingerprint) const {
  store_.write([&](SQLite::Database& db) {
    migrate_workspace_identity_in(db, old_workspace_id, new_workspace_id, new_fingerprint);
  });
}

// Must run inside a transaction: the deferral of foreign key checks lasts only until that
// transaction ends, and without one each update would be checked by itself. The caller also
// decides on commit or rollback, so this step can be joined with others.
void WorkspaceRepository::migrate_workspace_identity_in(SQLite::Database& db, const QString& old_workspace_id,
                                                        const QString& new_workspace_id,
                                                        const QString& new_fingerprint) {
  const QString now = utc_now().to_iso();
  // With an unchanged id no child row needs to move, so only the digest and the stamp are written.
  if (old_workspace_id == new_workspace_id) {
    sql::exec(db, "UPDATE workspaces SET document_fingerprint = ?, updated_at = ? WHERE workspace_id = ?",
              new_fingerprint, now, old_workspace_id);
    return;
  }
  // The case row and its children change ids in one transaction; the checks wait for
  // the commit, when every child points at the new row again.
  db.exec("PRAGMA defer_foreign_keys = ON");
  // new_workspace_id must not belong to another case yet: ids are unique, so the update would fail
  // rather than merge the two.
  const int moved = sql::exec(db,
                              "UPDATE workspaces SET workspace_id = ?, document_fingerprint = ?, "
                              "updated_at = ? WHERE workspace_id = ?",
                              new_workspace_id, new_fingerprint, now, old_workspace_id);
  // No case has the old id, so the child tables are left alone and the call ends without an error.
  if (moved == 0) return;
  // A child table whose foreign key does not cascade updates needs a place in this list, or its
  // rows would still name the old id at the commit and make it fail.
  for (const char* table : {"tasks", "deadlines", "notes", "tags", "activities", "workspace_documents",
                            "workspace_folder_links", "logical_documents", "search_documents"}) {
    // SQLite placeholders stand for values, not table names, so the name is joined in from the
    // fixed list above while both ids are bound.
    const std::string statement =
        std::string("UPDATE ") + table + " SET workspace_id = ? WHERE workspace_id = ?";
    sql::exec(db, statement.c_str(), new_workspace_id, old_workspace_id);
  }
}

}  // namespace sw
