// The layout at version 17 and the upgrade of files left by older versions.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QStringList>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "schema_fixtures.h"
#include "smart_workspace/infrastructure/persistence/schema.h"
#include "smart_workspace/infrastructure/persistence/sql.h"
#include "workspace_fixture.h"

using namespace sw;
using namespace sw::testing;

namespace {

// Opens database files through the store's connect(), which creates or upgrades the layout, and
// then inspects them with plain SQL. The upgrade tests first write an old file by running the
// version 2 script and the later steps in order, add rows that fit that version, and only then
// connect. The other tests start from a new file and check its constraints, cascades and change
// counters. Refusal of a newer file, rollback of a failed upgrade and several first connections at
// once are covered as well. The names below are the tables a new file must have, no more and no
// fewer.
const char* const kTables[] = {"schema_version",
                               "workspaces",
                               "tasks",
                               "deadlines",
                               "deadline_conflicts",
                               "notes",
                               "tags",
                               "activities",
                               "fingerprint_paths",
                               "workspace_documents",
                               "workspace_folder_links",
                               "logical_documents",
                               "document_versions",
                               "search_documents",
                               "sync_queue",
                               "sync_cursors",
                               "cloud_sync_settings",
                               "cloud_devices_cache",
                               "todays_work_dismissals",
                               "document_paths",
                               "case_changes"};

// Names come in the order of the table's columns, which lets the tests check the tail of a table
// with last() or mid(). An unknown table gives an empty list, not an error.
QStringList columns(SQLite::Database& db, const char* table) {
  QStringList names;
  auto st = sql::query(db, "SELECT name FROM pragma_table_info(?) ORDER BY cid", table);
  while (st.executeStep()) names << sql::text(st.getColumn(0));
  return names;
}

// Reads the first column of the first row. The statement must give a row, as a COUNT or SUM does;
// a SUM over nothing is NULL and reads as 0.
int count(SQLite::Database& db, const char* statement) { return db.execAndGet(statement).getInt(); }

// Adds a way to plant an old file. A test must do so before its first connect(), because that call
// would otherwise create the current layout.
class Schema : public WorkspaceTest {
 protected:
  // Writes an old layout straight to the store's file, without the store's upgrade.
  void write_fixture(std::initializer_list<const char*> scripts, const char* data) {
    // Opened directly with the SQLite library, creating the file if needed. The connection closes
    // when the function returns, so the store later finds a finished file that nobody holds.
    SQLite::Database db(QFile::encodeName(store().database_path()).toStdString(),
                        SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // Skips the waits for the disk, which a throwaway file does not need. It stands before BEGIN
    // because SQLite refuses this change inside a transaction.
    db.exec("PRAGMA synchronous = OFF");
    db.exec("BEGIN");
    // Each script builds on the layout left by the one before, so their order is the order of the
    // versions. The rows come last and must fit the newest script given.
    for (const char* script : scripts) db.exec(script);
    db.exec(data);
    db.exec("COMMIT");
  }
};

}  // namespace

// Compares the complete list of tables, so one too many fails just like one missing.
TEST_F(Schema, NewFileHasTwentyOneTablesAndVersion17) {
  Connection db = store().connect();
  QStringList tables;
  // This also lists SQLite's own tables. An AUTOINCREMENT column, for instance, would bring in
  // sqlite_sequence and break the comparison.
  SQLite::Statement st(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  while (st.executeStep()) tables << sql::text(st.getColumn(0));
  QStringList expected;
  for (const char* t : kTables) expected << QString::fromLatin1(t);
  // The names above are not in alphabetical order, while the query sorts its result.
  expected.sort();
  EXPECT_EQ(tables, expected);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM schema_version"), 1);
  EXPECT_EQ(read_schema_version(db), 17);
  // Adding up the rows of every table shows that a new file starts without sample or default data.
  int rows = 0;
  for (const char* t : kTables) rows += count(db, (std::string("SELECT COUNT(*) FROM ") + t).c_str());
  EXPECT_EQ(rows, 1);  // the version row only

  // The order is checked along with the names.
  EXPECT_EQ(columns(db, "deadlines"),
            (QStringList{"deadline_id", "workspace_id", "title", "due_at", "is_completed", "created_at",
                         "updated_at", "entity_id", "remote_id", "sync_state", "version", "deleted_at",
                         "device_id", "timezone"}));
  EXPECT_EQ(columns(db, "tags"),
            (QStringList{"tag_id", "workspace_id", "name", "color", "page_number", "pos_x", "pos_y",
                         "created_at", "scale", "logical_document_id"}));
  EXPECT_EQ(columns(db, "workspaces").last(), "profession");
  EXPECT_EQ(columns(db, "workspace_documents").last(), "logical_document_id");
  // Counting from 0, this is everything from the thirteenth column on, so nothing may follow
  // text_source.
  EXPECT_EQ(columns(db, "search_documents").mid(12), (QStringList{"content_text", "text_source"}));
  // The first four columns are those a version 10 file has, as the fixture for that version fills
  // them. The ones compared here come after them.
  EXPECT_EQ(columns(db, "fingerprint_paths").mid(4),
            (QStringList{"device_id", "device_label", "device_platform", "file_size", "file_mtime_ns"}));
}

// Version 2 tags belong to a case as a whole and have no page. The upgrade gives them page 1 and a
// default position and size; one tag here has no color, to show that this is no obstacle.
TEST_F(Schema, Version2TagsMoveToPageOne) {
  write_fixture({kSchemaV2}, R"SQL(
    INSERT INTO workspaces (workspace_id, document_fingerprint, name, created_at, updated_at)
      VALUES ('c1', 'fp1', 'Case one', '2024-01-01T00:00:00+00:00', '2024-01-02T00:00:00+00:00');
    INSERT INTO tags (tag_id, workspace_id, name, color, created_at) VALUES
      ('t1', 'c1', 'urgent', '#f00', '2024-01-01T00:00:00+00:00'),
      ('t2', 'c1', 'review', NULL, '2024-01-01T00:00:00+00:00');
    INSERT INTO deadlines (deadline_id, workspace_id, title, due_at, created_at, updated_at)
      VALUES ('d1', 'c1', 'File', '2024-02-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00');
  )SQL");
  Connection db = store().connect();
  EXPECT_EQ(read_schema_version(db), 17);
  SQLite::Statement st(db, "SELECT page_number, pos_x, pos_y, scale FROM tags ORDER BY tag_id");
  int n = 0;
  while (st.executeStep()) {
    ++n;
    EXPECT_EQ(st.getColumn(0).getInt(), 1);
    EXPECT_DOUBLE_EQ(st.getColumn(1).getDouble(), 0.85);
    EXPECT_DOUBLE_EQ(st.getColumn(2).getDouble(), 0.04);
    EXPECT_DOUBLE_EQ(st.getColumn(3).getDouble(), 1.0);
  }
  // The loop would also pass without any rows, so the count proves that both tags survived.
  EXPECT_EQ(n, 2);
  // Uniqueness is now by case, name and page.
  db.exec(
      "INSERT INTO tags (tag_id, workspace_id, name, page_number, created_at) VALUES ('t3', 'c1', 'urgent', "
      "2, 'x')");
  // Tag t3 could repeat the name urgent because it sits on page 2 and t1 on page 1. A second
  // urgent on page 2 is refused.
  EXPECT_THROW(db.exec("INSERT INTO tags (tag_id, workspace_id, name, page_number, created_at)"
                       " VALUES ('t4', 'c1', 'urgent', 2, 'x')"),
               SQLite::Exception);
  // The case got its primary link and a profession; the deadline its sync bookkeeping.
  EXPECT_EQ(db.execAndGet("SELECT link_id FROM workspace_documents").getString(), "c1:primary");
  // The version 2 row was written without a profession, so this value comes from the upgrade.
  EXPECT_EQ(db.execAndGet("SELECT profession FROM workspaces").getString(), "legal");
  // Joining the values with || gives NULL as soon as one of them is NULL, so a single comparison
  // covers all three. The entity id is the deadline's own id.
  EXPECT_EQ(
      db.execAndGet("SELECT entity_id || '/' || sync_state || '/' || version FROM deadlines").getString(),
      "d1/local_only/1");
}

// Up to this version a case holds its one document in its own row. The upgrade turns that into a
// link marked as primary, whose id is the case id with :primary added.
TEST_F(Schema, Version4CasesGetPrimaryLinks) {
  write_fixture({kSchemaV2, kToV4}, R"SQL(
    INSERT INTO workspaces (workspace_id, document_fingerprint, name, created_at, updated_at) VALUES
      ('c1', 'fp1', 'Cohen v. Levi', '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00'),
      ('c2', 'fp2', 'Estate of Dan', '2024-03-01T10:00:00+00:00', '2024-03-01T10:00:00+00:00');
  )SQL");
  Connection db = store().connect();
  SQLite::Statement st(
      db,
      "SELECT link_id, workspace_id, document_fingerprint, display_name, is_primary, sort_order,"
      " added_at, mime_kind, index_kind, last_seen_at FROM workspace_documents ORDER BY link_id");
  ASSERT_TRUE(st.executeStep());
  EXPECT_EQ(st.getColumn(0).getString(), "c1:primary");
  // The link has no file name to go by, so it shows the name of the case.
  EXPECT_EQ(st.getColumn(3).getString(), "Cohen v. Levi");
  EXPECT_EQ(st.getColumn(4).getInt(), 1);
  EXPECT_EQ(st.getColumn(7).getString(), "other");  // a case name has no document extension
  ASSERT_TRUE(st.executeStep());
  EXPECT_EQ(st.getColumn(0).getString(), "c2:primary");
  // Both times of the link come from its case. The fixture gives the case the same value for
  // creation and update, so either would satisfy the check.
  EXPECT_EQ(st.getColumn(6).getString(), "2024-03-01T10:00:00+00:00");
  EXPECT_EQ(st.getColumn(9).getString(), "2024-03-01T10:00:00+00:00");
  // There is one link for each case and nothing beyond that.
  EXPECT_FALSE(st.executeStep());
}

// The fixture already has document links but no kinds, and the folder of a case is still a marker
// line in its description.
TEST_F(Schema, Version5LinksGetKindsAndFolderMarkersGetLinks) {
  // The line break inside c1's description is part of the data: it puts the ws_folder: marker at
  // the start of its own line, so that line must not be indented. The empty description of c2 must
  // not give a folder link.
  write_fixture({kSchemaV2, kToV4, kToV5}, R"SQL(
    INSERT INTO workspaces (workspace_id, document_fingerprint, name, description, created_at, updated_at) VALUES
      ('c1', 'fp1', 'One', 'notes
ws_folder:/cases/One', '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00'),
      ('c2', 'fp2', 'Two', '', '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00');
    INSERT INTO workspace_documents (link_id, workspace_id, document_fingerprint, display_name, is_primary, added_at) VALUES
      ('l1', 'c1', 'fp1', 'report.PDF', 1, '2024-01-05T00:00:00+00:00'),
      ('l2', 'c1', 'fp3', 'photo.heic', 0, '2024-01-06T00:00:00+00:00');
  )SQL");
  Connection db = store().connect();
  // Joins the four columns into one text. A missing link gives an empty string, and so fails the
  // comparison instead of stopping the test.
  auto kinds = [&](const char* id) {
    auto st = sql::query(db,
                         "SELECT mime_kind || '/' || index_kind || '/' || is_missing || '/' || last_seen_at"
                         " FROM workspace_documents WHERE link_id = ?",
                         id);
    return st.executeStep() ? sql::text(st.getColumn(0)) : QString();
  };
  // The kind follows from the extension whatever its case, so report.PDF is a pdf that can be
  // opened, while photo.heic is an image that is only indexed. The time last seen is taken from
  // the time the link was added.
  EXPECT_EQ(kinds("l1"), "pdf/openable/0/2024-01-05T00:00:00+00:00");
  EXPECT_EQ(kinds("l2"), "image/indexed_only/0/2024-01-06T00:00:00+00:00");
  // Primary links were made at version 5 already; none is added now.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM workspace_documents"), 2);
  // The path is what follows the marker, and the new link is the primary one. Its id is the case
  // id with :folder added.
  EXPECT_EQ(
      db.execAndGet("SELECT link_id || ' ' || folder_path || ' ' || is_primary FROM workspace_folder_links")
          .getString(),
      "c1:folder /cases/One 1");
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM workspace_folder_links"), 1);
  // One digest may now be linked to several cases.
  db.exec(
      "INSERT INTO workspace_documents (link_id, workspace_id, document_fingerprint, display_name, added_at)"
      " VALUES ('l3', 'c2', 'fp1', 'report.pdf', 'x')");
}

// The device id is the one value the upgrade may be unable to find. The other sync columns must be
// filled in all the same.
TEST_F(Schema, Version8DeadlinesGetSyncBookkeeping) {
  // Must be set before connect(), since the upgrade asks for the device while it runs.
  device_->fail = true;  // no device id known: deadlines stay without one
  write_fixture({kSchemaV2, kToV4, kToV5, kToV8}, R"SQL(
    INSERT INTO workspaces (workspace_id, document_fingerprint, name, created_at, updated_at, profession)
      VALUES ('c1', 'fp1', 'One', '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00', 'legal');
    INSERT INTO deadlines (deadline_id, workspace_id, title, due_at, created_at, updated_at) VALUES
      ('d1', 'c1', 'A', '2024-02-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00'),
      ('d2', 'c1', 'B', '2024-02-02T00:00:00+00:00', '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00');
  )SQL");
  Connection db = store().connect();
  SQLite::Statement st(
      db, "SELECT deadline_id, entity_id, sync_state, version, timezone, device_id FROM deadlines");
  int n = 0;
  while (st.executeStep()) {
    ++n;
    // A deadline from before the sync columns becomes its own entity, so its entity id equals its
    // deadline id.
    EXPECT_EQ(st.getColumn(1).getString(), st.getColumn(0).getString());
    EXPECT_EQ(st.getColumn(2).getString(), "local_only");
    EXPECT_EQ(st.getColumn(3).getInt(), 1);
    EXPECT_EQ(st.getColumn(4).getString(), "UTC");
    // Without a device the column holds NULL, not an empty text.
    EXPECT_TRUE(st.getColumn(5).isNull());
  }
  EXPECT_EQ(n, 2);
}

// The sync state decides which deadlines count as made here: local_only and pending_upload get
// this device's id, while synced is left open because the row may have come from another device.
TEST_F(Schema, Version10DeadlinesMadeHereGetThisDevice) {
  // The last insert names no columns, so it must give exactly the four values that
  // fingerprint_paths has at version 10. The upgrade adds more columns, and the same insert would
  // no longer work afterwards.
  write_fixture({kSchemaV2, kToV4, kToV5, kToV8, kToV10}, R"SQL(
    INSERT INTO workspaces (workspace_id, document_fingerprint, name, created_at, updated_at)
      VALUES ('c1', 'fp1', 'One', '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00');
    INSERT INTO deadlines (deadline_id, workspace_id, title, due_at, created_at, updated_at, entity_id, sync_state) VALUES
      ('d1', 'c1', 'A', '2024-02-01T00:00:00+00:00', 'x', 'x', 'd1', 'local_only'),
      ('d2', 'c1', 'B', '2024-02-01T00:00:00+00:00', 'x', 'x', 'd2', 'pending_upload'),
      ('d3', 'c1', 'C', '2024-02-01T00:00:00+00:00', 'x', 'x', 'd3', 'synced');
    INSERT INTO fingerprint_paths VALUES ('fp1', '/cases/a.pdf', 'a.pdf', '2024-01-01T00:00:00+00:00');
  )SQL");
  Connection db = store().connect();
  // Returns an empty optional for NULL, which keeps a row without a device apart from one with an
  // empty id. The ids asked for are all in the fixture, so the step finds a row.
  auto device = [&](const char* id) {
    auto st = sql::query(db, "SELECT device_id FROM deadlines WHERE deadline_id = ?", id);
    st.executeStep();
    return sql::opt_text(st.getColumn(0));
  };
  EXPECT_EQ(device("d1"), device_->id);
  EXPECT_EQ(device("d2"), device_->id);
  EXPECT_FALSE(device("d3"));
  // A known path is not given to this device; it stays without one after the upgrade.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM fingerprint_paths WHERE device_id IS NULL"), 1);
  // The query throws if the table is missing, so this shows both that it exists and that it is
  // empty.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM todays_work_dismissals"), 0);
}

TEST_F(Schema, NewerFileIsRefusedUntouched) {
  // The file has the old layout and only its number is raised to 18. The refusal must therefore
  // come from the number, not from something found in the tables.
  write_fixture({kSchemaV2}, "UPDATE schema_version SET version = 18;");
  QFile file(store().database_path());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // A digest of the whole file shows any change, including one in the header that no query would
  // reveal.
  const QByteArray before = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
  // Closed here because the same object is opened again for the second reading.
  file.close();
  // Written with try and catch, since the text of the message is checked and not just the type of
  // the exception.
  try {
    store().connect();
    FAIL() << "opened a newer file";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.message(), "Database schema version 18 is newer than supported version 17.");
  }
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256), before);
  // WAL mode is recorded in the database file and brings a second file beside it. Turning it on
  // before the version check would already be a change to a file that must stay as it was.
  EXPECT_FALSE(QFile::exists(store().database_path() + "-wal"));
}

// Tags kept before documents were told apart belong to no document and keep
// every value; a name may then sit on the same page of two documents, once each.
TEST_F(Schema, OlderTagsBelongToNoDocumentAndEachDocumentHasItsOwnNames) {
  write_fixture({kSchemaV2}, R"SQL(
    INSERT INTO workspaces (workspace_id, document_fingerprint, name, created_at, updated_at)
      VALUES ('c1', 'fp1', 'Case one', '2024-01-01T00:00:00+00:00', '2024-01-02T00:00:00+00:00');
    INSERT INTO tags (tag_id, workspace_id, name, color, created_at) VALUES
      ('t1', 'c1', 'urgent', '#f00', '2024-01-01T00:00:00+00:00');
  )SQL");
  Connection db = store().connect();
  // COALESCE keeps the joined text from becoming NULL, as the tag is expected to have no document.
  EXPECT_EQ(db.execAndGet("SELECT name || '|' || color || '|' || page_number || '|' ||"
                          " COALESCE(logical_document_id, 'none') FROM tags WHERE tag_id = 't1'")
                .getString(),
            "urgent|#f00|1|none");
  // All three tags called urgent are now on page 1: t1 without a document, a in ld1 and b in ld2.
  // None of them stands in the way of another.
  db.exec(
      "INSERT INTO tags (tag_id, workspace_id, name, page_number, created_at, logical_document_id)"
      " VALUES ('a', 'c1', 'urgent', 1, 'x', 'ld1'), ('b', 'c1', 'urgent', 1, 'x', 'ld2')");
  // The document is the same as that of tag a, and so are the name and the page, so this one is
  // refused.
  EXPECT_THROW(db.exec("INSERT INTO tags (tag_id, workspace_id, name, page_number, created_at,"
                       " logical_document_id) VALUES ('c', 'c1', 'urgent', 1, 'x', 'ld1')"),
               SQLite::Exception);
  // Tags t1, a and b; the refused one left nothing behind.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM tags"), 3);
}

TEST_F(Schema, AFailedUpgradeLeavesTheOldVersion) {
  // A view in the way of step 6 stops the upgrade after steps 3 to 5 ran: all of it
  // rolls back, and the next connection tries again.
  write_fixture({kSchemaV2}, R"SQL(
    CREATE VIEW workspace_documents_v6 AS SELECT 1;
    INSERT INTO workspaces (workspace_id, document_fingerprint, name, created_at, updated_at)
      VALUES ('c1', 'fp1', 'One', '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00');
    INSERT INTO tags (tag_id, workspace_id, name, created_at) VALUES ('t1', 'c1', 'x', 't');
  )SQL");
  // The error reaches the caller as it is. An upgrade that fails must not hand out a connection to
  // a half-changed file.
  EXPECT_THROW(store().connect(), SQLite::Exception);
  {
    // Opened without the store, because connect() would start the upgrade again before the old
    // state could be looked at. The block closes this connection before the store tries once more.
    SQLite::Database raw(QFile::encodeName(store().database_path()).toStdString(), SQLite::OPEN_READWRITE);
    EXPECT_EQ(read_schema_version(raw), 2);
    // Steps may not leave traces, even those that had succeeded. A column left behind under
    // version 2 would get in the way when the same step adds it again.
    EXPECT_FALSE(sql::has_column(raw, "tags", "page_number"));
    EXPECT_FALSE(sql::has_column(raw, "workspaces", "profession"));
    EXPECT_FALSE(sql::table_exists(raw, "workspace_documents"));
    // With the view gone, nothing blocks the name that step 6 needs.
    raw.exec("DROP VIEW workspace_documents_v6");
  }
  Connection db = store().connect();
  EXPECT_EQ(read_schema_version(db), 17);
  // The second try does the whole upgrade, including the move of the old tag to page 1.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM tags WHERE page_number = 1"), 1);
}

// SQLite by default enforces foreign keys only on a connection that turns them on, so the delete
// goes through the store's own connection.
TEST_F(Schema, DeletingACaseCascades) {
  Connection db = store().connect();
  // One row for c1 in each dependent table. The document version names no case and hangs on the
  // logical document ld, so it goes only if the delete carries on through a second level. Row s2
  // belongs to c2 and must stay.
  db.exec(R"SQL(
    INSERT INTO workspaces (workspace_id, document_fingerprint, name, created_at, updated_at) VALUES
      ('c1', 'fp1', 'One', 't', 't'), ('c2', 'fp2', 'Two', 't', 't');
    INSERT INTO tasks (task_id, workspace_id, title, created_at, updated_at) VALUES ('k', 'c1', 'x', 't', 't');
    INSERT INTO deadlines (deadline_id, workspace_id, title, due_at, created_at, updated_at) VALUES ('d', 'c1', 'x', 't', 't', 't');
    INSERT INTO notes VALUES ('n', 'c1', 'x', 't', 't');
    INSERT INTO tags (tag_id, workspace_id, name, created_at) VALUES ('g', 'c1', 'x', 't');
    INSERT INTO activities VALUES ('a', 'c1', 'task_created', 'x', 't');
    INSERT INTO workspace_documents (link_id, workspace_id, document_fingerprint, display_name, added_at) VALUES ('l', 'c1', 'fp1', 'x', 't');
    INSERT INTO workspace_folder_links (link_id, workspace_id, folder_path, added_at) VALUES ('f', 'c1', '/x', 't');
    INSERT INTO logical_documents (logical_document_id, workspace_id, title, created_at, updated_at) VALUES ('ld', 'c1', 'x', 't', 't');
    INSERT INTO document_versions (version_id, logical_document_id, document_fingerprint, created_at) VALUES ('v', 'ld', 'fp1', 't');
    INSERT INTO search_documents (search_id, workspace_id, title) VALUES ('s', 'c1', 'x');
    INSERT INTO search_documents (search_id, workspace_id, title) VALUES ('s2', 'c2', 'x');
    INSERT INTO fingerprint_paths (document_fingerprint, last_known_path, display_name, last_seen_at) VALUES ('fp1', '/x/a', 'a', 't');
  )SQL");
  db.exec("DELETE FROM workspaces WHERE workspace_id = 'c1'");
  for (const char* table : {"tasks", "deadlines", "notes", "tags", "activities", "workspace_documents",
                            "workspace_folder_links", "logical_documents", "document_versions"})
    EXPECT_EQ(count(db, (std::string("SELECT COUNT(*) FROM ") + table).c_str()), 0) << table;
  // What remains is s2; the search row of the deleted case is gone.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM search_documents"), 1);
  // A known path belongs to a digest and not to a case, so it outlives the case that used the
  // document.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM fingerprint_paths"), 1);
}

// Each write of a part of a case raises that part's counter, whichever connection
// makes it (another window, another process); an update that only stamps a time of
// seeing, indexing or opening raises none, and another case's counters stay.
TEST_F(Schema, WritesOfACasePartRaiseItsChangeCounter) {
  // The counters are read with plain queries on the connection that writes. No repository takes
  // part, so the raising must happen inside the database.
  Connection db = store().connect();
  db.exec(R"SQL(
    INSERT INTO workspaces (workspace_id, document_fingerprint, name, created_at, updated_at) VALUES
      ('c1', 'fp1', 'One', 't', 't'), ('c2', 'fp2', 'Two', 't', 't');
  )SQL");
  // A part that has never been written may have no row yet, which counts as revision 0.
  const auto revision = [&](const char* section) {
    auto st = sql::query(db, "SELECT revision FROM case_changes WHERE workspace_id = 'c1' AND section = ?",
                         section);
    return st.executeStep() ? st.getColumn(0).getInt() : 0;
  };
  // Taken as a starting value rather than assumed to be 0, since inserting c2 may itself have
  // raised a counter. With no rows at all it reads as 0.
  const int other_case = count(db, "SELECT SUM(revision) FROM case_changes WHERE workspace_id = 'c2'");
  // One write, the part it belongs to and how far that part's counter must move.
  struct Row {
    const char* statement;
    const char* section;
    int raised;
  };
  // The rows run in order, and later ones change or delete what earlier ones inserted. For notes
  // the steps are 1, 1, 0 and 1: an edit that also sets updated_at counts once, and one that sets
  // only updated_at does not count. Part names differ from table names in places: document links
  // and folder links share documents, and the case's own row is case.
  const Row rows[] = {
      {"INSERT INTO notes VALUES ('n', 'c1', 'x', 't', 't')", "notes", 1},
      {"UPDATE notes SET content = 'y', updated_at = 'u' WHERE note_id = 'n'", "notes", 1},
      {"UPDATE notes SET updated_at = 'v' WHERE note_id = 'n'", "notes", 0},
      {"DELETE FROM notes WHERE note_id = 'n'", "notes", 1},
      {"INSERT INTO tasks (task_id, workspace_id, title, created_at, updated_at) VALUES ('k', 'c1', 'x', "
       "'t', 't')",
       "tasks", 1},
      {"INSERT INTO deadlines (deadline_id, workspace_id, title, due_at, created_at, updated_at)"
       " VALUES ('d', 'c1', 'x', 't', 't', 't')",
       "deadlines", 1},
      {"UPDATE deadlines SET is_completed = 1 WHERE deadline_id = 'd'", "deadlines", 1},
      {"INSERT INTO tags (tag_id, workspace_id, name, created_at) VALUES ('g', 'c1', 'x', 't')", "tags", 1},
      {"UPDATE tags SET pos_x = 0.5 WHERE tag_id = 'g'", "tags", 1},
      {"INSERT INTO activities VALUES ('a', 'c1', 'task_created', 'x', 't')", "activity", 1},
      {"INSERT INTO workspace_documents (link_id, workspace_id, document_fingerprint, display_name, added_at)"
       " VALUES ('l', 'c1', 'fp1', 'x', 't')",
       "documents", 1},
      {"UPDATE workspace_documents SET last_seen_at = 'u' WHERE link_id = 'l'", "documents", 0},
      {"UPDATE workspace_documents SET display_name = 'y' WHERE link_id = 'l'", "documents", 1},
      {"INSERT INTO workspace_folder_links (link_id, workspace_id, folder_path, added_at) VALUES ('f', 'c1', "
       "'/x', 't')",
       "documents", 1},
      {"UPDATE workspace_folder_links SET last_indexed_at = 'u' WHERE link_id = 'f'", "documents", 0},
      {"UPDATE workspaces SET name = 'Uno' WHERE workspace_id = 'c1'", "case", 1},
      {"UPDATE workspaces SET last_opened_at = 'u', updated_at = 'u' WHERE workspace_id = 'c1'", "case", 0},
  };
  for (const Row& row : rows) {
    // Read again before each statement, because the counters keep growing through the table. Only
    // the difference says what this one write did.
    const int before = revision(row.section);
    db.exec(row.statement);
    EXPECT_EQ(revision(row.section) - before, row.raised) << row.statement;
  }
  EXPECT_EQ(count(db, "SELECT SUM(revision) FROM case_changes WHERE workspace_id = 'c2'"), other_case);
}

// A row moved to another case (a case that took another's identity) is a change of
// both cases: a window showing the one it left learns of it too.
TEST_F(Schema, ARowMovedToAnotherCaseRaisesBothCasesCounters) {
  Connection db = store().connect();
  db.exec(R"SQL(
    INSERT INTO workspaces (workspace_id, document_fingerprint, name, created_at, updated_at) VALUES
      ('c1', 'fp1', 'One', 't', 't'), ('c2', 'fp2', 'Two', 't', 't');
  )SQL");
  // Takes the case as a parameter, since both sides of a move are checked here.
  const auto revision = [&](const char* workspace, const char* section) {
    auto st = sql::query(db, "SELECT revision FROM case_changes WHERE workspace_id = ? AND section = ?",
                         workspace, section);
    return st.executeStep() ? st.getColumn(0).getInt() : 0;
  };
  struct Row {
    const char* insert;
    const char* move;
    const char* section;
  };
  // Each pair inserts a row into c1 and then changes nothing but its workspace_id. Two of the
  // pairs raise documents, once through a document link and once through a folder link.
  const Row rows[] = {
      {"INSERT INTO notes VALUES ('n', 'c1', 'x', 't', 't')",
       "UPDATE notes SET workspace_id = 'c2' WHERE note_id = 'n'", "notes"},
      {"INSERT INTO tasks (task_id, workspace_id, title, created_at, updated_at) VALUES ('k', 'c1', 'x', "
       "'t', "
       "'t')",
       "UPDATE tasks SET workspace_id = 'c2' WHERE task_id = 'k'", "tasks"},
      {"INSERT INTO deadlines (deadline_id, workspace_id, title, due_at, created_at, updated_at)"
       " VALUES ('d', 'c1', 'x', 't', 't', 't')",
       "UPDATE deadlines SET workspace_id = 'c2' WHERE deadline_id = 'd'", "deadlines"},
      {"INSERT INTO tags (tag_id, workspace_id, name, created_at) VALUES ('g', 'c1', 'x', 't')",
       "UPDATE tags SET workspace_id = 'c2' WHERE tag_id = 'g'", "tags"},
      {"INSERT INTO activities VALUES ('a', 'c1', 'task_created', 'x', 't')",
       "UPDATE activities SET workspace_id = 'c2' WHERE activity_id = 'a'", "activity"},
      {"INSERT INTO workspace_documents (link_id, workspace_id, document_fingerprint, display_name, added_at)"
       " VALUES ('l', 'c1', 'fp1', 'x', 't')",
       "UPDATE workspace_documents SET workspace_id = 'c2' WHERE link_id = 'l'", "documents"},
      {"INSERT INTO workspace_folder_links (link_id, workspace_id, folder_path, added_at) VALUES ('f', 'c1', "
       "'/x', 't')",
       "UPDATE workspace_folder_links SET workspace_id = 'c2' WHERE link_id = 'f'", "documents"},
  };
  for (const Row& row : rows) {
    db.exec(row.insert);
    // Read between the insert and the move, so the rise caused by the insert is not counted as
    // part of the move.
    const int left = revision("c1", row.section), joined = revision("c2", row.section);
    db.exec(row.move);
    // Exactly one step for each case. The case that was left needs the old value of workspace_id
    // to be looked at, not only the new one.
    EXPECT_EQ(revision("c1", row.section) - left, 1) << row.move;
    EXPECT_EQ(revision("c2", row.section) - joined, 1) << row.move;
  }
}

// The rule covers active links only: a case may link a digest once at a time, while links that
// were undone stay in the table as history.
TEST_F(Schema, OneActiveLinkPerCaseAndDigest) {
  Connection db = store().connect();
  db.exec(
      "INSERT INTO workspaces (workspace_id, document_fingerprint, name, created_at, updated_at) VALUES"
      " ('c1', 'p1', 'One', 't', 't'), ('c2', 'p2', 'Two', 't', 't')");
  // The digest is fixed in the statement, so the rows differ only in link id and case.
  const char* insert =
      "INSERT INTO workspace_documents (link_id, workspace_id, document_fingerprint, display_name, added_at)"
      " VALUES (?, ?, 'fp', 'a.pdf', 't')";
  sql::exec(db, insert, "l1", "c1");
  EXPECT_THROW(sql::exec(db, insert, "l2", "c1"), SQLite::Exception);
  sql::exec(db, insert, "l3", "c2");  // another case may hold the same digest
  // A value in unlinked_at ends the link without deleting its row, which frees the digest for a
  // new link in the same case.
  db.exec("UPDATE workspace_documents SET unlinked_at = 'now' WHERE link_id = 'l1'");
  // The id l2 is still free, because its first insert was refused.
  sql::exec(db, insert, "l2", "c1");
  db.exec("UPDATE workspace_documents SET unlinked_at = 'later' WHERE link_id = 'l2'");
  sql::exec(db, insert, "l4", "c1");  // unlinked rows may repeat
  // Links l1 and l2 are undone and l4 is active, which makes three rows for c1. Link l3 belongs to
  // the other case.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM workspace_documents WHERE workspace_id = 'c1'"), 3);
}

// Four threads open the same version 2 file at once. One of them has to do the upgrade while the
// others wait for it or find it done; none may fail because the file is busy or already changed.
TEST_F(Schema, ConcurrentFirstConnectionsBothSucceed) {
  write_fixture({kSchemaV2}, R"SQL(
    INSERT INTO workspaces (workspace_id, document_fingerprint, name, created_at, updated_at)
      VALUES ('c1', 'fp1', 'One', '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00');)SQL");
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      // An exception that leaves a thread's function ends the whole program, so it is caught and
      // counted here.
      try {
        // The connection is dropped at once; opening it is what sets off the upgrade.
        store().connect();
      } catch (...) {
        ++failures;
      }
    });
  // The threads work on the counter and the fixture by reference, so they are joined before the
  // result is read.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  Connection db = store().connect();
  // One case gives one primary link, however many connections came upon the old file.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM workspace_documents"), 1);
  // The version stays a single row that is updated. An upgrade recorded twice by adding rows would
  // show here.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM schema_version"), 1);
}
