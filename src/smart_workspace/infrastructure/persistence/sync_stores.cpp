/*
 * Moves outgoing changes through a queue table by status, and keeps pull cursors, settings,
 * conflicts and deadline sync states in tables beside it. enqueue inserts a pending row,
 * list_sendable picks it, mark_in_flight stamps the attempt, and the row then becomes done, failed
 * or rejected, or returns to pending through reclaim_stale_in_flight. The rowid from the first
 * insert is the sending order, and later updates leave it alone. last_attempt_at serves twice: it
 * starts the lease of an in-flight row, and its absence tells unsent_mutation that the row was
 * never taken.
 */
#include "smart_workspace/infrastructure/persistence/sync_stores.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "smart_workspace/domain/ids.h"
#include "smart_workspace/infrastructure/persistence/sql.h"

namespace sw {

namespace {

// The order is a contract: entry_from_row reads these columns by index and the VALUES list in
// enqueue follows it. A new column goes at the end, with both places changed together.
#define QUEUE_COLUMNS                                                                                 \
  "queue_id, mutation_id, entity_type, entity_id, operation, payload_json, created_at, retry_count, " \
  "last_attempt_at, status, last_error"

SyncQueueEntry entry_from_row(SQLite::Statement& st) {
  SyncQueueEntry e;
  e.queue_id = sql::text(st.getColumn(0));
  e.mutation_id = sql::text(st.getColumn(1));
  e.entity_type = sql::text(st.getColumn(2));
  e.entity_id = sql::text(st.getColumn(3));
  e.operation = sql::text(st.getColumn(4));
  e.payload_json = sql::text(st.getColumn(5));
  e.retry_count = static_cast<int>(sql::integer_or(st.getColumn(7), 0));
  // A failure in created_at also skips last_attempt_at, which then stays absent. The fields
  // outside the try are filled either way, so a caller can still name the unreadable row by its
  // queue_id, for instance to mark_rejected.
  try {
    e.created_at = sql::time(st.getColumn(6));
    e.last_attempt_at = sql::opt_time(st.getColumn(8));
  } catch (const std::exception&) {
    e.readable = false;  // one bad time must not stop the listing of every row
  }
  e.status = sql::text(st.getColumn(9));
  e.last_error = sql::opt_text(st.getColumn(10));
  return e;
}

// Writes the status whatever the row's present one is, so callers must pass only rows that may
// change. Every status stamps last_attempt_at, the return to pending included. Ids without a row
// change nothing.
void set_status(SQLite::Database& db, const QStringList& ids, const QString& status, bool count_retry) {
  const QString now = format_datetime(utc_now());
  SQLite::Statement st(db, count_retry
                               ? "UPDATE sync_queue SET status = ?, last_attempt_at = ?, "
                                 "retry_count = retry_count + 1 WHERE queue_id = ?"
                               : "UPDATE sync_queue SET status = ?, last_attempt_at = ? WHERE queue_id = ?");
  for (const QString& id : ids) {
    sql::bind_all(st, status, now, id);
    st.exec();
    // A stepped statement must be reset before it can take new values; bind_all then overwrites
    // every parameter, so nothing is left from the previous id.
    st.reset();
  }
}

}  // namespace

SyncQueueEntry SyncQueueRepository::enqueue(const QString& entity_type, const QString& entity_id,
                                            const QString& operation, const QJsonObject& payload,
                                            const QString& mutation_id) const {
  SyncQueueEntry entry;
  entry.queue_id = new_id();
  // A fresh id cannot meet an existing row, so an empty mutation_id always queues a separate
  // change.
  entry.mutation_id = mutation_id.isEmpty() ? new_id() : mutation_id;
  entry.entity_type = entity_type;
  entry.entity_id = entity_id;
  entry.operation = operation;
  entry.payload_json = QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact));
  entry.created_at = utc_now();
  store_.write([&](SQLite::Database& db) {
    // Needs a unique index on mutation_id for the conflict clause. The update leaves queue_id,
    // created_at, last_attempt_at and the rowid as stored, so the row keeps its place and, once
    // attempted, never counts as unsent again. Both CASE expressions see the status from before
    // the update, so their order does not matter. For example a failed row with retry_count 3
    // becomes pending with 0, while an in-flight one with 3 stays in flight with 3. Done, rejected
    // and superseded rows also go back to pending.
    sql::exec(
        db,
        "INSERT INTO sync_queue (" QUEUE_COLUMNS
        ") VALUES (?, ?, ?, ?, ?, ?, ?, 0, NULL, 'pending', NULL) "
        "ON CONFLICT(mutation_id) DO UPDATE SET entity_type = excluded.entity_type, "
        "entity_id = excluded.entity_id, operation = excluded.operation, "
        "payload_json = excluded.payload_json, last_error = NULL, "
        "retry_count = CASE WHEN sync_queue.status = 'in_flight' THEN sync_queue.retry_count ELSE 0 END, "
        "status = CASE WHEN sync_queue.status = 'in_flight' THEN 'in_flight' ELSE 'pending' END",
        entry.queue_id, entry.mutation_id, entry.entity_type, entry.entity_id, entry.operation,
        entry.payload_json, format_datetime(entry.created_at));
  });
  return entry;
}

QList<SyncQueueEntry> SyncQueueRepository::list_pending(int limit) const {
  // In the order queued, not by time: after the clock steps back a later change of a
  // deadline must still go after the earlier one.
  return store_.read([&](SQLite::Database& db) {
    // Failed rows are listed with pending ones, so a failure is retried at its old place in the
    // order and not behind newer changes.
    SQLite::Statement st = sql::query(db,
                                      "SELECT " QUEUE_COLUMNS
                                      " FROM sync_queue WHERE status IN ('pending', 'failed') "
                                      "ORDER BY rowid ASC LIMIT ?",
                                      limit);
    return sql::all_rows(st, entry_from_row);
  });
}

QList<SyncQueueEntry> SyncQueueRepository::list_sendable(int limit) const {
  return store_.read([&](SQLite::Database& db) {
    // With row 5 of deadline A in flight, row 8 of A pending and row 9 of B pending, only row 9 is
    // returned; row 8 follows once row 5 has left in_flight. The filter works before LIMIT, so
    // held-back rows use up no places. Other entity types, and deadlines whose id begins with the
    // 13 characters "case-catalog:", are not held back. Two waiting rows of one deadline can come
    // in the same list, the earlier one first.
    SQLite::Statement st =
        sql::query(db,
                   "SELECT " QUEUE_COLUMNS
                   " FROM sync_queue q WHERE q.status IN ('pending', 'failed') AND NOT ("
                   "q.entity_type = 'deadline' AND substr(q.entity_id, 1, 13) <> 'case-catalog:' AND EXISTS ("
                   "SELECT 1 FROM sync_queue f WHERE f.status = 'in_flight' AND f.entity_type = 'deadline' "
                   "AND f.entity_id = q.entity_id)) ORDER BY q.rowid ASC LIMIT ?",
                   limit);
    return sql::all_rows(st, entry_from_row);
  });
}

// The time stamped here starts the lease that reclaim_stale_in_flight measures. The empty check,
// here and in the methods below, avoids opening a write transaction for nothing.
void SyncQueueRepository::mark_in_flight(const QStringList& queue_ids) const {
  if (queue_ids.isEmpty()) return;
  store_.write([&](SQLite::Database& db) { set_status(db, queue_ids, QueueStatus::IN_FLIGHT, false); });
}

// The row stays in the table with its new status. A row superseded while its push was under way
// would be overwritten here, so ask still_in_flight first which rows may take an answer.
void SyncQueueRepository::mark_done(const QStringList& queue_ids) const {
  if (queue_ids.isEmpty()) return;
  store_.write([&](SQLite::Database& db) { set_status(db, queue_ids, QueueStatus::DONE, false); });
}

// The one status change that adds to retry_count. The row remains among those that list_pending
// and list_sendable return.
void SyncQueueRepository::mark_failed(const QStringList& queue_ids) const {
  if (queue_ids.isEmpty()) return;
  store_.write([&](SQLite::Database& db) { set_status(db, queue_ids, QueueStatus::FAILED, true); });
}

// Leaves out rows in flight, so it can be 0 while has_waiting is still true for some entity.
int SyncQueueRepository::pending_count() const {
  return store_.read([](SQLite::Database& db) {
    return static_cast<int>(
        db.execAndGet("SELECT COUNT(*) FROM sync_queue WHERE status IN ('pending', 'failed')").getInt64());
  });
}

int SyncQueueRepository::reclaim_stale_in_flight(int lease_seconds) const {
  const UtcTime now = utc_now();
  // Widened to 64 bits before multiplying: a lease of 3600 seconds is 3,600,000,000 microseconds,
  // more than an int holds.
  const UtcTime cutoff = UtcTime::from_micros(now.micros() - int64_t(lease_seconds) * 1000000);
  return store_.write([&](SQLite::Database& db) {
    // Times are compared as instants: stored texts may or may not carry fractions.
    SQLite::Statement st(db, "SELECT queue_id, last_attempt_at FROM sync_queue WHERE status = 'in_flight'");
    QStringList stale;
    while (st.executeStep()) {
      std::optional<UtcTime> at;
      try {
        at = sql::opt_time(st.getColumn(1));
      } catch (const std::exception&) {
        at.reset();  // an unreadable time cannot hold a lease
      }
      // Strictly older than the cutoff: at 12:00:00 with a lease of 300 seconds, an attempt at
      // 11:54:59 is taken back and one at exactly 11:55:00 is kept. A row without a time is taken
      // back too, or it would stay in flight for good.
      if (!at || at->micros() < cutoff.micros()) stale << sql::text(st.getColumn(0));
    }
    // Updated after the loop, so the table does not change under the SELECT that is walking it.
    // retry_count stays as it was, since no failure was reported.
    set_status(db, stale, QueueStatus::PENDING, false);
    return static_cast<int>(stale.size());
  });
}

// Looks in every status, so finished, rejected and superseded rows are found as well.
std::optional<SyncQueueEntry> SyncQueueRepository::get_by_mutation_id(const QString& mutation_id) const {
  return store_.read([&](SQLite::Database& db) {
    SQLite::Statement st =
        sql::query(db, "SELECT " QUEUE_COLUMNS " FROM sync_queue WHERE mutation_id = ?", mutation_id);
    return sql::first_row(st, entry_from_row);
  });
}

// Has its own statement because set_status writes no last_error and each row carries a different
// reason. retry_count is left alone. The reason stays until enqueue meets the same mutation id and
// clears it.
void SyncQueueRepository::mark_rejected(const QMap<QString, QString>& reasons) const {
  if (reasons.isEmpty()) return;
  const QString now = format_datetime(utc_now());
  store_.write([&](SQLite::Database& db) {
    SQLite::Statement st(db,
                         "UPDATE sync_queue SET status = 'rejected', last_attempt_at = ?, last_error = ? "
                         "WHERE queue_id = ?");
    for (auto it = reasons.constBegin(); it != reasons.constEnd(); ++it) {
      sql::bind_all(st, now, it.value(), it.key());
      st.exec();
      st.reset();
    }
  });
}

std::optional<QString> SyncQueueRepository::unsent_mutation(const QString& entity_id,
                                                            const QString& prefix) const {
  return store_.read([&](SQLite::Database& db) -> std::optional<QString> {
    // Rows that reclaim_stale_in_flight put back are pending too, but carry a last_attempt_at and
    // are therefore left out: they may have reached the service. The prefix is compared with
    // substr and not LIKE, so % and _ in it stand for themselves and case counts; an empty prefix
    // fits every id. ?2 names the second bound value again, so prefix is bound once. Passing the
    // returned id to enqueue updates that row in place.
    SQLite::Statement st = sql::query(db,
                                      "SELECT mutation_id FROM sync_queue WHERE entity_id = ? AND "
                                      "status = 'pending' AND last_attempt_at IS NULL AND "
                                      "substr(mutation_id, 1, length(?2)) = ?2 ORDER BY rowid DESC LIMIT 1",
                                      entity_id, prefix);
    if (!st.executeStep()) return std::nullopt;
    return sql::text(st.getColumn(0));
  });
}

bool SyncQueueRepository::has_waiting(const QString& entity_id,
                                      const std::optional<QString>& operation) const {
  return store_.read([&](SQLite::Database& db) {
    // An absent operation is bound as NULL, which makes the last condition true for every row;
    // otherwise only that operation counts.
    SQLite::Statement st = sql::query(db,
                                      "SELECT 1 FROM sync_queue WHERE entity_id = ? AND "
                                      "status IN ('pending', 'failed', 'in_flight') AND (?2 IS NULL OR "
                                      "operation = ?2) LIMIT 1",
                                      entity_id, operation);
    return st.executeStep();
  });
}

// Answers for all entities in one query what has_waiting answers for one, with the same three
// statuses.
QSet<QString> SyncQueueRepository::waiting_entities() const {
  return store_.read([](SQLite::Database& db) {
    QSet<QString> out;
    SQLite::Statement st(db,
                         "SELECT DISTINCT entity_id FROM sync_queue WHERE status IN ('pending', 'failed', "
                         "'in_flight')");
    while (st.executeStep()) out.insert(sql::text(st.getColumn(0)));
    return out;
  });
}

// Newest means queued last. A row that enqueue updated keeps its old rowid, so a fresher payload
// in an earlier row does not make that row the newest.
std::optional<SyncQueueEntry> SyncQueueRepository::last_waiting_upsert(const QString& entity_id) const {
  return store_.read([&](SQLite::Database& db) {
    SQLite::Statement st =
        sql::query(db,
                   "SELECT " QUEUE_COLUMNS
                   " FROM sync_queue WHERE entity_id = ? AND operation = 'upsert' AND "
                   "status IN ('pending', 'failed', 'in_flight') ORDER BY rowid DESC LIMIT 1",
                   entity_id);
    return sql::first_row(st, entry_from_row);
  });
}

void SyncQueueRepository::raise_waiting_delete_base(const QString& entity_id, int version) const {
  store_.write([&](SQLite::Database& db) {
    // Deletes in flight are left out, as their payload may already have been sent.
    SQLite::Statement st = sql::query(db,
                                      "SELECT queue_id, payload_json FROM sync_queue WHERE entity_id = ? AND "
                                      "operation = 'delete' AND status IN ('pending', 'failed')",
                                      entity_id);
    QList<std::pair<QString, QString>> raised;
    while (st.executeStep()) {
      // Text that is not a JSON object parses to an empty one, which has no base_version, so the
      // row is skipped below and keeps its text.
      QJsonObject payload = QJsonDocument::fromJson(sql::text(st.getColumn(1)).toUtf8()).object();
      const QJsonValue base = payload.value("base_version");
      if (!base.isDouble() || base.toInt() >= version) continue;  // a delete naming no base deletes anyway
      // With version 5, a delete with base_version 3 gets base_version 5 and version 6; one with
      // base 5 or higher is left as it is, so the base never goes down. The other payload fields
      // are kept.
      payload.insert("base_version", version);
      payload.insert("version", version + 1);
      raised.append({sql::text(st.getColumn(0)),
                     QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact))});
    }
    // Written only after the SELECT has finished, so the loop above never reads rows it has just
    // changed.
    for (const auto& [queue_id, json] : raised)
      sql::exec(db, "UPDATE sync_queue SET payload_json = ? WHERE queue_id = ?", json, queue_id);
  });
}

namespace {
// Packs the ids into one JSON array that json_each unfolds in SQL. One bound value then serves a
// list of any length, clear of SQLite's limit on parameters, and the statement text stays fixed.
QString json_list(const QStringList& items) {
  return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(items)).toJson(QJsonDocument::Compact));
}
}  // namespace

int SyncQueueRepository::supersede_waiting(const QStringList& entity_ids) const {
  if (entity_ids.isEmpty()) return 0;
  return store_.write([&](SQLite::Database& db) {
    // Only rows of type deadline change, even if another type shares an entity id. In-flight rows
    // are included, and still_in_flight then no longer reports them, which is how a late answer
    // can be told apart and dropped.
    return sql::exec(db,
                     "UPDATE sync_queue SET status = 'superseded', last_attempt_at = ? WHERE "
                     "entity_type = 'deadline' AND status IN ('pending', 'failed', 'in_flight') AND "
                     "entity_id IN (SELECT value FROM json_each(?))",
                     format_datetime(utc_now()), json_list(entity_ids));
  });
}

// Call it before applying the answers to a push: rows superseded or reclaimed in the meantime are
// missing from the result.
QSet<QString> SyncQueueRepository::still_in_flight(const QStringList& queue_ids) const {
  if (queue_ids.isEmpty()) return {};
  return store_.read([&](SQLite::Database& db) {
    QSet<QString> out;
    SQLite::Statement st = sql::query(db,
                                      "SELECT queue_id FROM sync_queue WHERE status = 'in_flight' AND "
                                      "queue_id IN (SELECT value FROM json_each(?))",
                                      json_list(queue_ids));
    while (st.executeStep()) out.insert(sql::text(st.getColumn(0)));
    return out;
  });
}

// Absent means that no row exists for the stream; a stored empty cursor comes back as present and
// empty.
std::optional<QString> SyncCursorRepository::get(const QString& stream_id) const {
  return store_.read([&](SQLite::Database& db) -> std::optional<QString> {
    SQLite::Statement st =
        sql::query(db, "SELECT cursor_value FROM sync_cursors WHERE stream_id = ?", stream_id);
    if (!st.executeStep()) return std::nullopt;
    return sql::text(st.getColumn(0));
  });
}

// The value comes first and the stream second, the reverse of the bound order below. Both are
// QString, so swapped arguments would still compile.
void SyncCursorRepository::set(const QString& cursor_value, const QString& stream_id) const {
  store_.write([&](SQLite::Database& db) {
    sql::exec(db,
              "INSERT INTO sync_cursors (stream_id, cursor_value, updated_at) VALUES (?, ?, ?) "
              "ON CONFLICT(stream_id) DO UPDATE SET cursor_value = excluded.cursor_value, "
              "updated_at = excluded.updated_at",
              stream_id, cursor_value, format_datetime(utc_now()));
  });
}

QString CloudSyncSettingsStore::get(const QString& key, const QString& fallback) const {
  return store_.read([&](SQLite::Database& db) {
    SQLite::Statement st =
        sql::query(db, "SELECT setting_value FROM cloud_sync_settings WHERE setting_key = ?", key);
    // The fallback stands in for a missing row only; a stored empty value is returned as empty.
    return st.executeStep() ? sql::text(st.getColumn(0)) : fallback;
  });
}

void CloudSyncSettingsStore::put(const QString& key, const QString& value) const {
  store_.write([&](SQLite::Database& db) {
    sql::exec(db,
              "INSERT INTO cloud_sync_settings (setting_key, setting_value, updated_at) VALUES (?, ?, ?) "
              "ON CONFLICT(setting_key) DO UPDATE SET setting_value = excluded.setting_value, "
              "updated_at = excluded.updated_at",
              key, value, format_datetime(utc_now()));
  });
}

// A missing key reads as empty text and so means off. "TRUE" counts as on, while "1" does not.
bool CloudSyncSettingsStore::is_enabled() const {
  return get(ENABLED_KEY).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

void CloudSyncSettingsStore::set_enabled(bool enabled) const {
  put(ENABLED_KEY, enabled ? QStringLiteral("true") : QStringLiteral("false"));
}

// Empty text counts as no sync yet, so storing an empty string clears the time. The text is
// returned unparsed.
std::optional<QString> CloudSyncSettingsStore::get_last_sync_at() const {
  const QString value = get(LAST_SYNC_KEY);
  if (value.isEmpty()) return std::nullopt;
  return value;
}

void CloudSyncSettingsStore::set_last_sync_at(const QString& iso_timestamp) const {
  put(LAST_SYNC_KEY, iso_timestamp);
}

namespace {

// Indexes follow CONFLICT_COLUMNS. Each flag is true for any number other than 0, and false when
// the column is null or not a number.
DeadlineConflict conflict_from_row(SQLite::Statement& st) {
  DeadlineConflict c;
  c.deadline_id = sql::text(st.getColumn(0));
  c.entity_id = sql::text(st.getColumn(1));
  c.local_deleted = sql::integer_or(st.getColumn(2), 0) != 0;
  c.other_deleted = sql::integer_or(st.getColumn(3), 0) != 0;
  c.other_title = sql::text(st.getColumn(4));
  try {
    c.other_due_at = sql::opt_time(st.getColumn(5));
  } catch (const std::exception&) {
    c.other_due_at.reset();  // shown without the other date rather than not at all
  }
  c.other_is_completed = sql::integer_or(st.getColumn(6), 0) != 0;
  c.other_version = static_cast<int>(sql::integer_or(st.getColumn(7), 0));
  c.other_device_id = sql::opt_text(st.getColumn(8));
  c.other_device_name = sql::opt_text(st.getColumn(9));
  try {
    c.detected_at = sql::time(st.getColumn(10));
  } catch (const std::exception&) {
    // A missing time lands here as well, because sql::time throws on null. The substitute is not
    // written back, so each read of such a row gives a different time.
    c.detected_at = utc_now();
  }
  return c;
}

// conflict_from_row and the bindings in put depend on this order; change all three together.
#define CONFLICT_COLUMNS                                                              \
  "deadline_id, entity_id, local_deleted, other_deleted, other_title, other_due_at, " \
  "other_is_completed, other_version, other_device_id, other_device_name, detected_at"

}  // namespace

void DeadlineConflictRepository::put(const DeadlineConflict& c) const {
  store_.write([&](SQLite::Database& db) {
    // REPLACE removes the old row and inserts a whole new one, so nothing of an earlier conflict
    // survives, unlike the upserts above. It relies on a unique key on deadline_id.
    SQLite::Statement st(db, "INSERT OR REPLACE INTO deadline_conflicts (" CONFLICT_COLUMNS
                             ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // An absent due time is bound as NULL and read back as absent.
    sql::bind_all(st, c.deadline_id, c.entity_id, c.local_deleted ? 1 : 0, c.other_deleted ? 1 : 0,
                  c.other_title,
                  c.other_due_at ? std::optional<QString>(format_datetime(*c.other_due_at)) : std::nullopt,
                  c.other_is_completed ? 1 : 0, c.other_version, c.other_device_id, c.other_device_name,
                  format_datetime(c.detected_at));
    st.exec();
  });
}

std::optional<DeadlineConflict> DeadlineConflictRepository::get(const QString& deadline_id) const {
  return store_.read([&](SQLite::Database& db) {
    SQLite::Statement st = sql::query(
        db, "SELECT " CONFLICT_COLUMNS " FROM deadline_conflicts WHERE deadline_id = ?", deadline_id);
    return sql::first_row(st, conflict_from_row);
  });
}

QMap<QString, DeadlineConflict> DeadlineConflictRepository::list_all() const {
  return store_.read([&](SQLite::Database& db) {
    // The map is keyed by deadline id, so callers get the conflicts in id order, not in order of
    // detection.
    QMap<QString, DeadlineConflict> out;
    SQLite::Statement st(db, "SELECT " CONFLICT_COLUMNS " FROM deadline_conflicts");
    while (st.executeStep()) {
      DeadlineConflict c = conflict_from_row(st);
      out.insert(c.deadline_id, c);
    }
    return out;
  });
}

void DeadlineConflictRepository::remove(const QString& deadline_id) const {
  store_.write([&](SQLite::Database& db) {
    sql::exec(db, "DELETE FROM deadline_conflicts WHERE deadline_id = ?", deadline_id);
  });
}

#undef CONFLICT_COLUMNS

int SyncDeadlineStates::mark_synced(const QStringList& entity_ids) const {
  if (entity_ids.isEmpty()) return 0;
  // One pass over the table for the whole batch (entity ids carry no index).
  const QString ids =
      QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(entity_ids)).toJson(QJsonDocument::Compact));
  return store_.write([&](SQLite::Database& db) {
    // A remote_id already set is kept. Otherwise the row takes its own entity_id, or its
    // deadline_id when that is empty: entity "e7" gives "e7", an empty entity with deadline "d1"
    // gives "d1". ?1 is used twice but bound once. Deleted rows are updated too, and the count
    // includes rows that were already synced.
    return sql::exec(db,
                     "UPDATE deadlines SET sync_state = 'synced', "
                     "remote_id = CASE WHEN remote_id IS NULL OR remote_id = '' "
                     "THEN COALESCE(NULLIF(entity_id, ''), deadline_id) ELSE remote_id END "
                     "WHERE entity_id IN (SELECT value FROM json_each(?1)) "
                     "OR deadline_id IN (SELECT value FROM json_each(?1))",
                     ids);
  });
}

// Leaves remote_id alone, so only mark_synced ever fills it here.
int SyncDeadlineStates::mark_conflict(const QString& entity_id) const {
  return store_.write([&](SQLite::Database& db) {
    return sql::exec(db,
                     "UPDATE deadlines SET sync_state = 'conflict' WHERE entity_id = ? OR deadline_id = ?",
                     entity_id, entity_id);
  });
}

int SyncDeadlineStates::count_open() const {
  return store_.read([](SQLite::Database& db) {
    // Both null and empty deleted_at mean not deleted, here and in count_needing_sync.
    return static_cast<int>(db.execAndGet("SELECT COUNT(*) FROM deadlines WHERE (deleted_at IS NULL OR "
                                          "deleted_at = '') AND is_completed = 0")
                                .getInt64());
  });
}

// Completed deadlines count too, since their completion may still have to be sent; rows in state
// conflict do not.
int SyncDeadlineStates::count_needing_sync() const {
  return store_.read([](SQLite::Database& db) {
    return static_cast<int>(
        db.execAndGet("SELECT COUNT(*) FROM deadlines WHERE (deleted_at IS NULL OR "
                      "deleted_at = '') AND sync_state IN ('local_only', 'pending_upload')")
            .getInt64());
  });
}

}  // namespace sw
