/*
 * Stores deadlines in SQLite and keeps the fields that synchronization depends on up to date.
 * Saves and completion changes go through prepare(), which stamps the time and, by option, raises
 * the version and marks the row for upload, and then through one upsert. Reads share one column
 * list and one row mapper. The lists leave out rows marked as deleted, but a lookup by id still
 * returns them. Completion changes read and write inside a single store call.
 */
#include "smart_workspace/infrastructure/persistence/deadline_repository.h"

#include "smart_workspace/infrastructure/persistence/device_directory.h"
#include "smart_workspace/infrastructure/persistence/sql.h"

namespace sw {

namespace {

// The order is a contract: from_row() reads these fourteen columns by index 0 to 13, and upsert()
// binds its values in the same order. A new column belongs at the end, with all three places
// changed together.
#define DEADLINE_COLUMNS                                                                                   \
  "deadline_id, workspace_id, title, due_at, is_completed, created_at, updated_at, entity_id, remote_id, " \
  "sync_state, version, deleted_at, device_id, timezone"
// Both NULL and an empty string mean "not deleted". The parentheses keep the OR together when a
// query adds more conditions with AND.
#define NOT_DELETED "(deleted_at IS NULL OR deleted_at = '')"

Deadline from_row(SQLite::Statement& st) {
  Deadline d;
  d.deadline_id = sql::text(st.getColumn(0));
  d.workspace_id = sql::text(st.getColumn(1));
  d.title = sql::text(st.getColumn(2));
  d.due_at = sql::time(st.getColumn(3));
  d.is_completed = sql::integer_or(st.getColumn(4), 0) != 0;
  d.created_at = sql::time(st.getColumn(5));
  d.updated_at = sql::time(st.getColumn(6));
  d.entity_id = sql::opt_text(st.getColumn(7));
  d.remote_id = sql::opt_text(st.getColumn(8));
  d.sync_state = sql::text(st.getColumn(9));
  d.version = static_cast<int>(sql::integer_or(st.getColumn(10), 1));
  d.deleted_at = sql::opt_time(st.getColumn(11));
  d.device_id = sql::opt_text(st.getColumn(12));
  d.timezone = sql::text(st.getColumn(13));
  return d;
}

// Changes the deadline in place and must run before upsert(), which writes the fields exactly as
// it finds them.
void prepare(Deadline& d, DeadlineSaveOptions options) {
  d.updated_at = utc_now();
  // A deadline without an entity id takes its own id, so the stored row has one to be known by.
  if (!d.entity_id || d.entity_id->isEmpty()) d.entity_id = d.deadline_id;
  if (options.bump_version) d.version += 1;
  // A deadline whose conflict waits for the user stays shown as one after an edit
  // here: the edit is not sent before the choice, and the choice is only offered
  // for a deadline in conflict.
  if (options.mark_pending && d.sync_state != SyncState::CONFLICT) d.sync_state = SyncState::PENDING_UPLOAD;
}

// Inserts a new row or updates the existing one in place. workspace_id and created_at are missing
// from the update list on purpose of the rule that they are fixed at insertion: saving a changed
// value for either leaves the stored one as it was.
void upsert(SQLite::Database& db, const Deadline& d) {
  sql::exec(
      db,
      "INSERT INTO deadlines (" DEADLINE_COLUMNS
      ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
      " ON CONFLICT (deadline_id) DO UPDATE SET"
      " title = excluded.title, due_at = excluded.due_at, is_completed = excluded.is_completed,"
      " updated_at = excluded.updated_at, entity_id = excluded.entity_id, remote_id = excluded.remote_id,"
      " sync_state = excluded.sync_state, version = excluded.version, deleted_at = excluded.deleted_at,"
      " device_id = excluded.device_id, timezone = excluded.timezone",
      d.deadline_id, d.workspace_id, d.title, d.due_at, d.is_completed, d.created_at, d.updated_at,
      d.entity_id, d.remote_id, d.sync_state, d.version, d.deleted_at, d.device_id, d.timezone);
}

// Takes an open database so that the completion methods can read the row inside the write call
// that changes it. Rows marked as deleted are found too.
std::optional<Deadline> get_in(SQLite::Database& db, const QString& deadline_id) {
  auto st = sql::query(db, "SELECT " DEADLINE_COLUMNS " FROM deadlines WHERE deadline_id = ?", deadline_id);
  return sql::first_row(st, from_row);
}

}  // namespace

Deadline DeadlineRepository::create(const QString& workspace_id, const QString& title,
                                    const UtcTime& due_at) const {
  Deadline d;
  d.deadline_id = new_id();
  d.workspace_id = workspace_id;
  d.title = title.trimmed();
  d.due_at = due_at;
  const UtcTime now = utc_now();
  d.created_at = now;
  d.updated_at = now;
  d.entity_id = d.deadline_id;
  // Runs before save() starts its own write call, not inside it, so the two uses of the store are
  // not nested.
  d.device_id = DeviceDirectory(store_).remember_local();
  save(d);
  return d;
}

// The caller's object receives the new time, version and state before the write, and the returned
// reference is that same object. Later saves should continue from it, since an older copy would
// write back an older version number.
Deadline& DeadlineRepository::save(Deadline& deadline, DeadlineSaveOptions options) const {
  prepare(deadline, options);
  store_.write([&](SQLite::Database& db) { upsert(db, deadline); });
  return deadline;
}

QList<Deadline> DeadlineRepository::list_for_workspace(const QString& workspace_id) const {
  return store_.read([&](SQLite::Database& db) {
    auto st = sql::query(db,
                         "SELECT " DEADLINE_COLUMNS " FROM deadlines WHERE workspace_id = ? AND " NOT_DELETED
                         " ORDER BY due_at ASC",
                         workspace_id);
    return sql::all_rows(st, from_row);
  });
}

QList<Deadline> DeadlineRepository::list_all(bool include_completed) const {
  return store_.read([&](SQLite::Database& db) {
    SQLite::Statement st(db, include_completed ? "SELECT " DEADLINE_COLUMNS
                                                 " FROM deadlines WHERE " NOT_DELETED " ORDER BY due_at ASC"
                                               : "SELECT " DEADLINE_COLUMNS
                                                 " FROM deadlines WHERE " NOT_DELETED
                                                 " AND is_completed = 0 ORDER BY due_at ASC");
    return sql::all_rows(st, from_row);
  });
}

QList<Deadline> DeadlineRepository::list_needing_sync() const {
  return store_.read([](SQLite::Database& db) {
    // Deadlines in conflict are not listed, which is what holds them back until the user has
    // chosen. Rows marked as deleted are left out as well.
    SQLite::Statement st(db, "SELECT " DEADLINE_COLUMNS " FROM deadlines WHERE " NOT_DELETED
                             " AND sync_state IN ('local_only', 'pending_upload') ORDER BY due_at ASC");
    return sql::all_rows(st, from_row);
  });
}

std::optional<Deadline> DeadlineRepository::get(const QString& deadline_id) const {
  return store_.read([&](SQLite::Database& db) { return get_in(db, deadline_id); });
}

// Erases the row itself and does not set deleted_at, so a later get() finds nothing. False means
// that no row had this id.
bool DeadlineRepository::remove(const QString& deadline_id) const {
  return store_.write([&](SQLite::Database& db) {
    return sql::exec(db, "DELETE FROM deadlines WHERE deadline_id = ?", deadline_id) > 0;
  });
}

std::optional<Deadline> DeadlineRepository::toggle_completed(const QString& deadline_id) const {
  // The flag is read and flipped within one write call, so the new value comes from the stored row
  // and not from a copy the caller may have held for a while.
  return store_.write([&](SQLite::Database& db) -> std::optional<Deadline> {
    auto d = get_in(db, deadline_id);
    if (!d) return std::nullopt;
    d->is_completed = !d->is_completed;
    prepare(*d, {});
    upsert(db, *d);
    return d;
  });
}

std::optional<Deadline> DeadlineRepository::set_completed(const QString& deadline_id, bool completed) const {
  return store_.write([&](SQLite::Database& db) -> std::optional<Deadline> {
    auto d = get_in(db, deadline_id);
    // An unknown id returns empty here, and a flag that already matches returns the row unwritten.
    // Version, time and sync state then stay the same, so repeating the call, unlike a toggle,
    // causes no new upload.
    if (!d || d->is_completed == completed) return d;
    d->is_completed = completed;
    prepare(*d, {});
    upsert(db, *d);
    return d;
  });
}

}  // namespace sw
