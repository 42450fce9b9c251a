/*
 * Brings an SQLite database up to SCHEMA_VERSION by running numbered steps, each of which builds
 * on the tables left by the ones before it. apply_migrations reads the stored version, creates the
 * base tables if there is none, runs the steps still due in ascending order and then writes the
 * new version, all in one transaction, so a failure leaves the old schema in place. The database
 * is the only state the steps share. Most of them look for their own columns or tables first, so
 * they pass over work already done. Callers that must not upgrade can use check_schema_not_newer,
 * which only reads.
 */
#include "smart_workspace/infrastructure/persistence/schema.h"

#include <QString>
#include <QStringList>
#include <vector>

#include "platform/errors.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/domain/document_kinds.h"
#include "smart_workspace/infrastructure/persistence/device_directory.h"
#include "smart_workspace/infrastructure/persistence/local_store.h"
#include "smart_workspace/infrastructure/persistence/sql.h"

namespace sw {

namespace {

// Pasted by literal concatenation as the last entry of a CREATE TABLE, so the literal before it
// must end with a comma and the one after it must close the bracket. SQLite acts on the cascade
// only on connections that have foreign keys switched on.
#define FK_CASE "FOREIGN KEY (workspace_id) REFERENCES workspaces (workspace_id) ON DELETE CASCADE"

// Stands for steps 0 and 1. It leaves schema_version empty; apply_migrations writes the row once
// every due step has run.
void step_base(SQLite::Database& db) {
  db.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
  db.exec(
      "CREATE TABLE IF NOT EXISTS workspaces ("
      " workspace_id TEXT PRIMARY KEY,"
      " document_fingerprint TEXT NOT NULL UNIQUE,"
      " name TEXT NOT NULL,"
      " description TEXT NOT NULL DEFAULT '',"
      " workspace_type TEXT NOT NULL DEFAULT 'standard',"
      " status TEXT NOT NULL DEFAULT 'active',"
      " created_at TEXT NOT NULL,"
      " updated_at TEXT NOT NULL,"
      " last_opened_at TEXT,"
      " metadata_version INTEGER NOT NULL DEFAULT 1)");
  db.exec(
      "CREATE INDEX IF NOT EXISTS idx_workspaces_document_fingerprint ON workspaces (document_fingerprint)");
}

// Adds the tables whose rows belong to a case and go with it. fingerprint_paths is keyed by
// content instead and has no workspace_id, so its rows outlive the cases.
void step_2(SQLite::Database& db) {
  db.exec(
      "CREATE TABLE IF NOT EXISTS tasks ("
      " task_id TEXT PRIMARY KEY,"
      " workspace_id TEXT NOT NULL,"
      " title TEXT NOT NULL,"
      " description TEXT NOT NULL DEFAULT '',"
      " status TEXT NOT NULL DEFAULT 'pending',"
      " due_at TEXT,"
      " created_at TEXT NOT NULL,"
      " updated_at TEXT NOT NULL," FK_CASE ")");
  db.exec(
      "CREATE TABLE IF NOT EXISTS deadlines ("
      " deadline_id TEXT PRIMARY KEY,"
      " workspace_id TEXT NOT NULL,"
      " title TEXT NOT NULL,"
      " due_at TEXT NOT NULL,"
      " is_completed INTEGER NOT NULL DEFAULT 0,"
      " created_at TEXT NOT NULL,"
      " updated_at TEXT NOT NULL," FK_CASE ")");
  db.exec(
      "CREATE TABLE IF NOT EXISTS notes ("
      " note_id TEXT PRIMARY KEY,"
      " workspace_id TEXT NOT NULL,"
      " content TEXT NOT NULL,"
      " created_at TEXT NOT NULL,"
      " updated_at TEXT NOT NULL," FK_CASE ")");
  // At this step a name can be used once per case. Step 3 widens that to once per page and step 14
  // to once per page of a document.
  db.exec(
      "CREATE TABLE IF NOT EXISTS tags ("
      " tag_id TEXT PRIMARY KEY,"
      " workspace_id TEXT NOT NULL,"
      " name TEXT NOT NULL,"
      " color TEXT,"
      " created_at TEXT NOT NULL,"
      " UNIQUE (workspace_id, name)," FK_CASE ")");
  db.exec(
      "CREATE TABLE IF NOT EXISTS activities ("
      " activity_id TEXT PRIMARY KEY,"
      " workspace_id TEXT NOT NULL,"
      " activity_type TEXT NOT NULL,"
      " summary TEXT NOT NULL,"
      " created_at TEXT NOT NULL," FK_CASE ")");
  db.exec(
      "CREATE TABLE IF NOT EXISTS fingerprint_paths ("
      " document_fingerprint TEXT PRIMARY KEY,"
      " last_known_path TEXT NOT NULL,"
      " display_name TEXT NOT NULL,"
      " last_seen_at TEXT NOT NULL)");
  db.exec("CREATE INDEX IF NOT EXISTS idx_tasks_workspace_id ON tasks (workspace_id)");
  db.exec("CREATE INDEX IF NOT EXISTS idx_deadlines_workspace_id ON deadlines (workspace_id)");
  db.exec("CREATE INDEX IF NOT EXISTS idx_notes_workspace_id ON notes (workspace_id)");
  db.exec("CREATE INDEX IF NOT EXISTS idx_tags_workspace_id ON tags (workspace_id)");
  db.exec("CREATE INDEX IF NOT EXISTS idx_activities_workspace_id ON activities (workspace_id)");
}

// Tags anchored on pages: uniqueness by case, name and page.
void step_3(SQLite::Database& db) {
  // The new column marks the rebuild as done. Running it again would put all tags back on page 1,
  // since the copy below writes constants for page and position.
  if (sql::has_column(db, "tags", "page_number")) return;
  // The CREATE below has no IF NOT EXISTS, so a leftover table of this name would make it fail.
  db.exec("DROP TABLE IF EXISTS tags_v3");
  // SQLite's ALTER TABLE cannot change a table's UNIQUE constraint, so the table is built anew,
  // filled, and put in the old one's place.
  db.exec(
      "CREATE TABLE tags_v3 ("
      " tag_id TEXT PRIMARY KEY,"
      " workspace_id TEXT NOT NULL,"
      " name TEXT NOT NULL,"
      " color TEXT,"
      " page_number INTEGER NOT NULL DEFAULT 1,"
      " pos_x REAL NOT NULL DEFAULT 0.85,"
      " pos_y REAL NOT NULL DEFAULT 0.04,"
      " created_at TEXT NOT NULL,"
      " UNIQUE (workspace_id, name, page_number)," FK_CASE ")");
  // Old tags land on page 1 at 0.85, 0.04, the same values as the column defaults. The copy cannot
  // break the new constraint, because the old one already held each name to one row per case.
  db.exec(
      "INSERT INTO tags_v3 (tag_id, workspace_id, name, color, page_number, pos_x, pos_y, created_at)"
      " SELECT tag_id, workspace_id, name, color, 1, 0.85, 0.04, created_at FROM tags");
  // The old table has to go before the rename, as its name is still taken. No foreign key points
  // at tags, so the drop takes no other rows with it.
  db.exec("DROP TABLE tags");
  db.exec("ALTER TABLE tags_v3 RENAME TO tags");
  // Dropping the old table dropped its index too, so it is created again on the new one.
  db.exec("CREATE INDEX IF NOT EXISTS idx_tags_workspace_id ON tags (workspace_id)");
  db.exec("CREATE INDEX IF NOT EXISTS idx_tags_workspace_page ON tags (workspace_id, page_number)");
}

// SQLite accepts an added NOT NULL column only with a non-null default, which existing tags then
// take: they keep scale 1.0.
void step_4(SQLite::Database& db) {
  if (!sql::has_column(db, "tags", "scale"))
    db.exec("ALTER TABLE tags ADD COLUMN scale REAL NOT NULL DEFAULT 1.0");
}

// Profession, and several documents per case with each case's primary link.
void step_5(SQLite::Database& db) {
  // Cases that already exist become 'legal' through the default.
  if (!sql::has_column(db, "workspaces", "profession"))
    db.exec("ALTER TABLE workspaces ADD COLUMN profession TEXT NOT NULL DEFAULT 'legal'");
  // The fingerprint is unique over all cases here, so one content can be linked to a single case.
  // Step 6 loosens this.
  db.exec(
      "CREATE TABLE IF NOT EXISTS workspace_documents ("
      " link_id TEXT PRIMARY KEY,"
      " workspace_id TEXT NOT NULL,"
      " document_fingerprint TEXT NOT NULL UNIQUE,"
      " display_name TEXT NOT NULL,"
      " is_primary INTEGER NOT NULL DEFAULT 0,"
      " sort_order INTEGER NOT NULL DEFAULT 0,"
      " added_at TEXT NOT NULL," FK_CASE ")");
  db.exec(
      "CREATE INDEX IF NOT EXISTS idx_workspace_documents_workspace_id ON workspace_documents "
      "(workspace_id)");
  // Gives each existing case a primary link to its own document: case "abc" gets link
  // "abc:primary" with is_primary 1 and sort_order 0. The two NOT EXISTS tests skip a case whose
  // fingerprint or link id is already present, since either would break a unique key and abort the
  // whole upgrade.
  db.exec(
      "INSERT INTO workspace_documents"
      " (link_id, workspace_id, document_fingerprint, display_name, is_primary, sort_order, added_at)"
      " SELECT w.workspace_id || ':primary', w.workspace_id, w.document_fingerprint, w.name, 1, 0, "
      "w.created_at"
      " FROM workspaces w"
      " WHERE NOT EXISTS (SELECT 1 FROM workspace_documents d WHERE d.document_fingerprint = "
      "w.document_fingerprint)"
      " AND NOT EXISTS (SELECT 1 FROM workspace_documents d WHERE d.link_id = w.workspace_id || ':primary')");
}

// Everything after the table name, to be appended to a CREATE TABLE. Unlike the step 5 table it
// has no UNIQUE on the fingerprint; the partial index made in step 6 takes over that rule.
const char* const kWorkspaceDocumentsV6 =
    " (link_id TEXT PRIMARY KEY,"
    " workspace_id TEXT NOT NULL,"
    " document_fingerprint TEXT NOT NULL,"
    " display_name TEXT NOT NULL,"
    " is_primary INTEGER NOT NULL DEFAULT 0,"
    " sort_order INTEGER NOT NULL DEFAULT 0,"
    " added_at TEXT NOT NULL,"
    " mime_kind TEXT NOT NULL DEFAULT 'unknown',"
    " index_kind TEXT NOT NULL DEFAULT 'indexed_only',"
    " last_seen_at TEXT,"
    " is_missing INTEGER NOT NULL DEFAULT 0,"
    " unlinked_at TEXT," FK_CASE ")";

// Folder links, and file kinds on document links.
void step_6(SQLite::Database& db) {
  // Read before anything changes, because it also decides below whether the link table is rebuilt.
  const bool has_kinds = sql::has_column(db, "workspace_documents", "mime_kind");
  // Both halves must be present to skip the step. With only one there, the code goes on and adds
  // the other.
  if (has_kinds && sql::table_exists(db, "workspace_folder_links")) return;
  db.exec(
      "CREATE TABLE IF NOT EXISTS workspace_folder_links ("
      " link_id TEXT PRIMARY KEY,"
      " workspace_id TEXT NOT NULL,"
      " folder_path TEXT NOT NULL,"
      " label TEXT,"
      " is_primary INTEGER NOT NULL DEFAULT 0,"
      " added_at TEXT NOT NULL,"
      " last_indexed_at TEXT,"
      " UNIQUE (workspace_id, folder_path)," FK_CASE ")");
  db.exec("CREATE INDEX IF NOT EXISTS idx_folder_links_path ON workspace_folder_links (folder_path)");
  db.exec("CREATE INDEX IF NOT EXISTS idx_folder_links_workspace ON workspace_folder_links (workspace_id)");

  // A rebuild is needed to get rid of the table's UNIQUE fingerprint. The rows are copied one at a
  // time, not by INSERT ... SELECT, because the two kinds are worked out in C++ by classify_path.
  if (!has_kinds) {
    db.exec("DROP TABLE IF EXISTS workspace_documents_v6");
    db.exec((std::string("CREATE TABLE workspace_documents_v6") + kWorkspaceDocumentsV6).c_str());
    SQLite::Statement insert(
        db,
        "INSERT INTO workspace_documents_v6 (link_id, workspace_id, document_fingerprint,"
        " display_name, is_primary, sort_order, added_at, mime_kind, index_kind, last_seen_at,"
        " is_missing, unlinked_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, NULL)");
    SQLite::Statement rows(db,
                           "SELECT link_id, workspace_id, document_fingerprint, display_name, is_primary,"
                           " sort_order, added_at FROM workspace_documents");
    while (rows.executeStep()) {
      const QString display_name = sql::text(rows.getColumn(3));
      // The old rows hold no path, so the kinds are derived from the display name.
      const auto [mime_kind, index_kind] = classify_path(display_name);
      const QString added_at = sql::text(rows.getColumn(6));
      // SQLite refuses new bindings on a statement that has run until it is reset. Clearing them
      // as well keeps values of the previous row from carrying over.
      insert.reset();
      insert.clearBindings();
      // The values must follow the order of the ten placeholders. added_at is bound twice, as the
      // seventh and the tenth, so last_seen_at starts out as the time the link was added;
      // is_missing and unlinked_at are literals in the SQL.
      sql::bind_all(insert, sql::text(rows.getColumn(0)), sql::text(rows.getColumn(1)),
                    sql::text(rows.getColumn(2)), display_name, sql::integer_or(rows.getColumn(4), 0),
                    sql::integer_or(rows.getColumn(5), 0), added_at, mime_kind, index_kind, added_at);
      insert.exec();
    }
    // The loop above has to reach the last row first: SQLite will not drop a table that a SELECT
    // is still reading.
    db.exec("DROP TABLE workspace_documents");
    db.exec("ALTER TABLE workspace_documents_v6 RENAME TO workspace_documents");
  }
  // Outside the rebuild branch, since the old index vanished with the old table; if nothing was
  // rebuilt, IF NOT EXISTS makes this do nothing.
  db.exec(
      "CREATE INDEX IF NOT EXISTS idx_workspace_documents_workspace_id ON workspace_documents "
      "(workspace_id)");
  // Only links with no unlinked_at are held unique, and only within one case. If a case unlinks a
  // content and links it again, the old row and the new one can both stay, while a second live row
  // is refused. Two cases may link the same content.
  db.exec(
      "CREATE UNIQUE INDEX IF NOT EXISTS idx_workspace_documents_active_fingerprint"
      " ON workspace_documents (workspace_id, document_fingerprint) WHERE unlinked_at IS NULL");

  struct FolderCase {
    QString id, folder, created_at;
  };
  // The cases are gathered first so that the read of workspaces is finished before rows are
  // inserted. The folder comes out of the description text, and a case for which get_folder_path
  // finds none is left out.
  std::vector<FolderCase> cases;
  {
    SQLite::Statement st(db, "SELECT workspace_id, description, created_at FROM workspaces");
    while (st.executeStep()) {
      if (auto folder = get_folder_path(sql::text(st.getColumn(1))))
        cases.push_back({sql::text(st.getColumn(0)), *folder, sql::text(st.getColumn(2))});
    }
  }
  for (const FolderCase& c : cases) {
    // The numbered parameters let one bound value serve several places: ?1 is both the new link id
    // and the one searched for. Case "abc" gets link "abc:folder", marked primary and not yet
    // indexed, unless that id or the same folder in that case is already there.
    sql::exec(
        db,
        "INSERT INTO workspace_folder_links (link_id, workspace_id, folder_path, label, is_primary, added_at,"
        " last_indexed_at)"
        " SELECT ?1, ?2, ?3, NULL, 1, ?4, NULL"
        " WHERE NOT EXISTS (SELECT 1 FROM workspace_folder_links WHERE link_id = ?1"
        " OR (workspace_id = ?2 AND folder_path = ?3))",
        c.id + QStringLiteral(":folder"), c.id, c.folder, c.created_at);
  }
}

// Logical documents and their versions.
void step_7(SQLite::Database& db) {
  // A run that fails is rolled back whole, so this table does not stay behind from a half-finished
  // step and can stand for all of it.
  if (sql::table_exists(db, "logical_documents")) return;
  db.exec(
      "CREATE TABLE logical_documents ("
      " logical_document_id TEXT PRIMARY KEY,"
      " workspace_id TEXT NOT NULL,"
      " title TEXT NOT NULL,"
      " doc_type TEXT,"
      " lifecycle_status TEXT NOT NULL DEFAULT 'draft',"
      " current_version_id TEXT,"
      " created_at TEXT NOT NULL,"
      " updated_at TEXT NOT NULL," FK_CASE ")");
  db.exec("CREATE INDEX IF NOT EXISTS idx_logical_docs_workspace ON logical_documents (workspace_id)");
  // Versions carry no workspace_id. Deleting a case reaches them through logical_documents, by two
  // cascades in a row.
  db.exec(
      "CREATE TABLE IF NOT EXISTS document_versions ("
      " version_id TEXT PRIMARY KEY,"
      " logical_document_id TEXT NOT NULL,"
      " document_fingerprint TEXT NOT NULL,"
      " version_label TEXT,"
      " lifecycle_status TEXT NOT NULL DEFAULT 'current',"
      " created_at TEXT NOT NULL,"
      " FOREIGN KEY (logical_document_id) REFERENCES logical_documents (logical_document_id) ON DELETE "
      "CASCADE)");
  db.exec("CREATE INDEX IF NOT EXISTS idx_doc_versions_logical ON document_versions (logical_document_id)");
  // A plain column without a foreign key, so deleting a logical document does not clear or remove
  // the links that name it.
  if (!sql::has_column(db, "workspace_documents", "logical_document_id"))
    db.exec("ALTER TABLE workspace_documents ADD COLUMN logical_document_id TEXT");
}

// The local search index.
void step_8(SQLite::Database& db) {
  if (sql::table_exists(db, "search_documents")) return;
  // workspace_id may be NULL, and SQLite does not check a foreign key that is NULL, so an entry
  // can exist outside any case. Entries that name a case are deleted with it.
  db.exec(
      "CREATE TABLE search_documents ("
      " search_id TEXT PRIMARY KEY,"
      " workspace_id TEXT,"
      " document_fingerprint TEXT,"
      " logical_document_id TEXT,"
      " title TEXT NOT NULL,"
      " doc_type TEXT,"
      " lifecycle_status TEXT,"
      " mime_kind TEXT,"
      " folder_path TEXT,"
      " last_accessed_at TEXT,"
      " last_modified_at TEXT,"
      " rank_boost REAL NOT NULL DEFAULT 0," FK_CASE ")");
  // One entry per content across all cases, and any number of entries without a fingerprint. An
  // upsert that relies on this index has to repeat its WHERE clause in the conflict target, or
  // SQLite will not match it.
  db.exec(
      "CREATE UNIQUE INDEX IF NOT EXISTS idx_search_fingerprint ON search_documents (document_fingerprint)"
      " WHERE document_fingerprint IS NOT NULL");
  db.exec("CREATE INDEX IF NOT EXISTS idx_search_workspace ON search_documents (workspace_id)");
}

// Cloud sync: deadline bookkeeping and the sync tables.
void step_9(SQLite::Database& db) {
  if (sql::table_exists(db, "sync_queue")) return;
  // Each column is paired with the statement that adds it and tested on its own, so a deadlines
  // table that already has some of them gets only the rest. Existing deadlines start as
  // 'local_only', version 1, in 'UTC'.
  const std::pair<const char*, const char*> columns[] = {
      {"entity_id", "ALTER TABLE deadlines ADD COLUMN entity_id TEXT"},
      {"remote_id", "ALTER TABLE deadlines ADD COLUMN remote_id TEXT"},
      {"sync_state", "ALTER TABLE deadlines ADD COLUMN sync_state TEXT NOT NULL DEFAULT 'local_only'"},
      {"version", "ALTER TABLE deadlines ADD COLUMN version INTEGER NOT NULL DEFAULT 1"},
      {"deleted_at", "ALTER TABLE deadlines ADD COLUMN deleted_at TEXT"},
      {"device_id", "ALTER TABLE deadlines ADD COLUMN device_id TEXT"},
      {"timezone", "ALTER TABLE deadlines ADD COLUMN timezone TEXT NOT NULL DEFAULT 'UTC'"},
  };
  for (const auto& [name, statement] : columns)
    if (!sql::has_column(db, "deadlines", name)) db.exec(statement);
  // A column default cannot copy another column, so existing deadlines get their own id as
  // entity_id here.
  db.exec("UPDATE deadlines SET entity_id = deadline_id WHERE entity_id IS NULL OR entity_id = ''");
  // There is no foreign key to the entity, so a queued row outlasts the row it describes. The
  // unique mutation_id keeps one mutation from being queued twice.
  db.exec(
      "CREATE TABLE IF NOT EXISTS sync_queue ("
      " queue_id TEXT PRIMARY KEY,"
      " mutation_id TEXT NOT NULL UNIQUE,"
      " entity_type TEXT NOT NULL,"
      " entity_id TEXT NOT NULL,"
      " operation TEXT NOT NULL,"
      " payload_json TEXT NOT NULL,"
      " created_at TEXT NOT NULL,"
      " retry_count INTEGER NOT NULL DEFAULT 0,"
      " last_attempt_at TEXT,"
      " status TEXT NOT NULL DEFAULT 'pending')");
  // Serves reading the rows of one status in order of creation.
  db.exec("CREATE INDEX IF NOT EXISTS idx_sync_queue_status ON sync_queue (status, created_at)");
  db.exec(
      "CREATE TABLE IF NOT EXISTS sync_cursors ("
      " stream_id TEXT PRIMARY KEY,"
      " cursor_value TEXT NOT NULL,"
      " updated_at TEXT NOT NULL)");
  db.exec(
      "CREATE TABLE IF NOT EXISTS cloud_sync_settings ("
      " setting_key TEXT PRIMARY KEY,"
      " setting_value TEXT NOT NULL,"
      " updated_at TEXT NOT NULL)");
  db.exec(
      "CREATE TABLE IF NOT EXISTS cloud_devices_cache ("
      " device_id TEXT PRIMARY KEY,"
      " platform TEXT NOT NULL,"
      " device_name TEXT NOT NULL,"
      " is_trusted INTEGER NOT NULL DEFAULT 1,"
      " last_seen_at TEXT,"
      " registered_at TEXT NOT NULL)");
}

// Both columns are nullable, so entries indexed earlier hold NULL in them until they are written
// again.
void step_10(SQLite::Database& db) {
  if (!sql::has_column(db, "search_documents", "content_text"))
    db.exec("ALTER TABLE search_documents ADD COLUMN content_text TEXT");
  if (!sql::has_column(db, "search_documents", "text_source"))
    db.exec("ALTER TABLE search_documents ADD COLUMN text_source TEXT");
}

// Devices: where a path was seen, and which machine made the deadlines that never left it.
void step_11(SQLite::Database& db) {
  for (const char* column : {"device_id", "device_label", "device_platform"}) {
    if (!sql::has_column(db, "fingerprint_paths", column))
      db.exec((std::string("ALTER TABLE fingerprint_paths ADD COLUMN ") + column + " TEXT").c_str());
  }
  // Without a device id the deadlines stay unmarked, and the step still counts as done, so this
  // fill is not tried again later.
  const auto device_id = local_device_id();
  if (!device_id) return;
  // Limited to the two states named here; a deadline in another state may have come from
  // elsewhere, so its empty device_id is left alone.
  sql::exec(db,
            "UPDATE deadlines SET device_id = ? WHERE (device_id IS NULL OR device_id = '')"
            " AND sync_state IN ('local_only', 'pending_upload')",
            *device_id);
}

// One row per dismiss_key. Nothing ties it to a case, so deleting a case leaves these rows in
// place.
void step_12(SQLite::Database& db) {
  db.exec(
      "CREATE TABLE IF NOT EXISTS todays_work_dismissals ("
      " dismiss_key TEXT PRIMARY KEY,"
      " signature TEXT NOT NULL,"
      " dismissed_at TEXT NOT NULL)");
}

// The size and modification time a known path had when its digest was read, so
// a file changed in place is read again rather than keeping its old digest.
void step_13(SQLite::Database& db) {
  // Paths already known get NULL in both columns, meaning no size or time was recorded for them.
  for (const char* column : {"file_size", "file_mtime_ns"}) {
    if (!sql::has_column(db, "fingerprint_paths", column))
      db.exec((std::string("ALTER TABLE fingerprint_paths ADD COLUMN ") + column + " INTEGER").c_str());
  }
}

// Tags placed on one document of the case: which logical document (none for
// tags kept before, which show on every document), and a name may be used on
// the same page number of two documents.
void step_14(SQLite::Database& db) {
  if (sql::has_column(db, "tags", "logical_document_id")) return;
  db.exec("DROP TABLE IF EXISTS tags_v14");
  // Rebuilt as in step 3, this time to drop the UNIQUE over case, name and page. The rule moves to
  // an index because a table constraint cannot contain an expression such as COALESCE.
  db.exec(
      "CREATE TABLE tags_v14 ("
      " tag_id TEXT PRIMARY KEY,"
      " workspace_id TEXT NOT NULL,"
      " name TEXT NOT NULL,"
      " color TEXT,"
      " page_number INTEGER NOT NULL DEFAULT 1,"
      " pos_x REAL NOT NULL DEFAULT 0.85,"
      " pos_y REAL NOT NULL DEFAULT 0.04,"
      " created_at TEXT NOT NULL,"
      " scale REAL NOT NULL DEFAULT 1.0,"
      " logical_document_id TEXT," FK_CASE ")");
  // logical_document_id is not in the list, so the copied tags get NULL. scale is read from the
  // old table, which therefore must have been through step 4.
  db.exec(
      "INSERT INTO tags_v14 (tag_id, workspace_id, name, color, page_number, pos_x, pos_y, created_at, scale)"
      " SELECT tag_id, workspace_id, name, color, page_number, pos_x, pos_y, created_at, scale FROM tags");
  db.exec("DROP TABLE tags");
  db.exec("ALTER TABLE tags_v14 RENAME TO tags");
  db.exec("CREATE INDEX IF NOT EXISTS idx_tags_workspace_id ON tags (workspace_id)");
  db.exec("CREATE INDEX IF NOT EXISTS idx_tags_workspace_page ON tags (workspace_id, page_number)");
  // One name per page of a document; tags of no document count as one document.
  db.exec(
      "CREATE UNIQUE INDEX IF NOT EXISTS idx_tags_document_page_name"
      " ON tags (workspace_id, COALESCE(logical_document_id, ''), name, page_number)");
}

// Cloud sync: why an outbox row was set aside, and the other side of a deadline
// two devices changed at once.
void step_15(SQLite::Database& db) {
  if (!sql::has_column(db, "sync_queue", "last_error"))
    db.exec("ALTER TABLE sync_queue ADD COLUMN last_error TEXT");
  // Keyed by deadline_id, so a deadline has at most one recorded conflict. No foreign key removes
  // the row when the deadline goes.
  db.exec(
      "CREATE TABLE IF NOT EXISTS deadline_conflicts ("
      " deadline_id TEXT PRIMARY KEY,"
      " entity_id TEXT NOT NULL,"
      " local_deleted INTEGER NOT NULL DEFAULT 0,"
      " other_deleted INTEGER NOT NULL DEFAULT 0,"
      " other_title TEXT,"
      " other_due_at TEXT,"
      " other_is_completed INTEGER NOT NULL DEFAULT 0,"
      " other_version INTEGER NOT NULL DEFAULT 0,"
      " other_device_id TEXT,"
      " other_device_name TEXT,"
      " detected_at TEXT NOT NULL)");
}

// Every path a file of each content was seen at: equal files at two paths are one
// document, yet each is a file of its case. Filled from the known paths.
void step_16(SQLite::Database& db) {
  // The reverse of fingerprint_paths, which keeps one path per content: here each path has one row
  // and a content may have many. If contents A and B were both last seen at one path, A earlier,
  // the fill below inserts A and then replaces it with B. It reads the size and time columns that
  // step 13 added.
  db.exec(
      "CREATE TABLE IF NOT EXISTS document_paths ("
      " path TEXT PRIMARY KEY,"
      " document_fingerprint TEXT NOT NULL,"
      " seen_at TEXT NOT NULL,"
      " file_size INTEGER,"
      " file_mtime_ns INTEGER)");
  db.exec(
      "CREATE INDEX IF NOT EXISTS idx_document_paths_fingerprint ON document_paths (document_fingerprint)");
  // Oldest first, so the newest content seen at a path wins.
  db.exec(
      "INSERT OR REPLACE INTO document_paths (path, document_fingerprint, seen_at, file_size, file_mtime_ns)"
      " SELECT last_known_path, document_fingerprint, last_seen_at, file_size, file_mtime_ns"
      " FROM fingerprint_paths ORDER BY last_seen_at ASC");
}

// A counter per case and part (its row, documents, tasks, deadlines, notes, tags,
// activity) that every write of that part bumps, whichever window or process made
// it: a window showing the case reads the counters to learn what others changed.
// An update that only stamps a time of seeing, indexing or opening bumps nothing.
void step_17(SQLite::Database& db) {
  // There is deliberately room for counters without a case: a foreign key to workspaces would
  // reject the row that the delete trigger writes once the case itself is gone.
  db.exec(
      "CREATE TABLE IF NOT EXISTS case_changes ("
      " workspace_id TEXT NOT NULL,"
      " section TEXT NOT NULL,"
      " revision INTEGER NOT NULL DEFAULT 0,"
      " PRIMARY KEY (workspace_id, section)) WITHOUT ROWID");
  struct Watched {
    const char* table;
    const char* section;
  };
  // Each table listed must have a workspace_id column, which the triggers read. Document links and
  // folder links share one counter, so a reader cannot tell which of the two changed.
  const Watched watched[] = {{"workspaces", "case"},
                             {"workspace_documents", "documents"},
                             {"workspace_folder_links", "documents"},
                             {"tasks", "tasks"},
                             {"deadlines", "deadlines"},
                             {"notes", "notes"},
                             {"tags", "tags"},
                             {"activities", "activity"}};
  // Columns whose change alone does not count. An update that sets a title along with updated_at
  // still bumps the counter, because the title differs.
  const QStringList stamps{QStringLiteral("last_seen_at"), QStringLiteral("last_indexed_at"),
                           QStringLiteral("last_opened_at"), QStringLiteral("updated_at")};
  for (const Watched& w : watched) {
    QStringList changed;
    // The columns are read as they stand when this step runs and are then fixed in the trigger
    // text. A column added by a later step goes unnoticed by the update trigger until that step
    // drops and recreates it, since IF NOT EXISTS keeps the old trigger.
    SQLite::Statement columns(db, std::string("PRAGMA table_info(") + w.table + ")");
    while (columns.executeStep()) {
      const QString column = QString::fromStdString(columns.getColumn(1).getString());
      // IS NOT treats NULL as an ordinary value. With <>, a change from NULL to a text would give
      // NULL and the trigger would not fire.
      if (!stamps.contains(column)) changed << QStringLiteral("NEW.%1 IS NOT OLD.%1").arg(column);
    }
    // The %1 left in the text is filled with NEW or OLD for each trigger. The first write to a
    // part inserts revision 1; the next hits the primary key and makes it 2.
    const std::string bump =
        std::string(" BEGIN INSERT INTO case_changes (workspace_id, section, revision) VALUES (") +
        "%1.workspace_id, '" + w.section +
        "', 1) ON CONFLICT (workspace_id, section) DO UPDATE SET revision = revision + 1; END";
    const QString body = QString::fromStdString(bump);
    const QString prefix =
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS case_changes_%1_").arg(QLatin1String(w.table));
    const QString table = QLatin1String(w.table);
    // A delete has only OLD to read and an insert only NEW. When a row moves between cases, the
    // update trigger bumps the case it arrives in, as workspace_id is not among the stamps, and
    // the last trigger bumps the one it left.
    const QString statements[] = {
        prefix + QStringLiteral("insert AFTER INSERT ON ") + table + body.arg(QStringLiteral("NEW")),
        prefix + QStringLiteral("delete AFTER DELETE ON ") + table + body.arg(QStringLiteral("OLD")),
        prefix + QStringLiteral("update AFTER UPDATE ON ") + table + QStringLiteral(" WHEN ") +
            changed.join(QStringLiteral(" OR ")) + body.arg(QStringLiteral("NEW")),
        // A row moved to another case (a case's new identity) changes the old one too.
        prefix + QStringLiteral("leave AFTER UPDATE OF workspace_id ON ") + table +
            QStringLiteral(" WHEN NEW.workspace_id IS NOT OLD.workspace_id") +
            body.arg(QStringLiteral("OLD")),
    };
    for (const QString& statement : statements) db.exec(statement.toStdString());
  }
}

#undef FK_CASE

using Step = void (*)(SQLite::Database&);
// Index n holds step n (steps 0 and 1 are the base tables).
const Step kSteps[] = {nullptr, nullptr, step_2,  step_3,  step_4,  step_5,  step_6,  step_7,  step_8,
                       step_9,  step_10, step_11, step_12, step_13, step_14, step_15, step_16, step_17};

// Used by both entry points, so that neither goes on with a database whose layout this build does
// not know. It does not return, so callers can rely on the version being within range afterwards.
[[noreturn]] void throw_newer(int version) {
  throw RuntimeError(QStringLiteral("Database schema version %1 is newer than supported version %2.")
                         .arg(version)
                         .arg(SCHEMA_VERSION));
}

}  // namespace

// Gives 0 when the table is missing, has no row or holds NULL, which apply_migrations takes as a
// database with no base tables yet. Creates nothing itself.
int read_schema_version(SQLite::Database& db) {
  if (!sql::table_exists(db, "schema_version")) return 0;
  SQLite::Statement st(db, "SELECT version FROM schema_version LIMIT 1");
  if (!st.executeStep()) return 0;
  return static_cast<int>(sql::integer_or(st.getColumn(0), 0));
}

// Returns the stored version, which may be lower than SCHEMA_VERSION; the caller has to deal with
// an older database.
int check_schema_not_newer(SQLite::Database& db) {
  const int version = read_schema_version(db);
  if (version > SCHEMA_VERSION) throw_newer(version);
  return version;
}

// Must be called outside a transaction, because SQLite does not nest BEGIN. A database that is
// already current returns before any write lock is taken.
void apply_migrations(SQLite::Database& db) {
  int version = read_schema_version(db);
  if (version == SCHEMA_VERSION) return;
  if (version > SCHEMA_VERSION) throw_newer(version);

  // IMMEDIATE takes the write lock at once. A plain BEGIN would wait until the first write, and
  // two connections could both read the old version and start the same upgrade. It stands before
  // the try because there is nothing to roll back if it fails.
  db.exec("BEGIN IMMEDIATE");
  try {
    // Another connection may have finished the upgrade while this one waited for the lock.
    version = read_schema_version(db);
    // Thrown inside the try, so the rollback below also releases the lock.
    if (version > SCHEMA_VERSION) throw_newer(version);
    if (version < SCHEMA_VERSION) {
      if (version <= 0) step_base(db);
      // Version 0 or 1 starts at step 2, version 5 at step 6. A new step needs its entry at the
      // matching index of kSteps along with the raised SCHEMA_VERSION, or this loop reads past the
      // table.
      for (int step = std::max(version + 1, 2); step <= SCHEMA_VERSION; ++step) kSteps[step](db);
      // Delete and insert leave exactly one row, whatever was there before, which
      // read_schema_version counts on with its LIMIT 1.
      db.exec("DELETE FROM schema_version");
      sql::exec(db, "INSERT INTO schema_version (version) VALUES (?)", SCHEMA_VERSION);
    }
    // Also reached when another connection did the work; the transaction is then empty and this
    // just gives up the lock.
    db.exec("COMMIT");
  } catch (...) {
    // SQLite may already have rolled back by itself after some errors, and then ROLLBACK fails.
    // That second error is swallowed so the caller gets the one that stopped the upgrade.
    try {
      db.exec("ROLLBACK");
    } catch (...) {
    }
    throw;
  }
}

}  // namespace sw
