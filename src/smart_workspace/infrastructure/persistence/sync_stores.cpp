#include "smart_workspace/infrastructure/persistence/sync_stores.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "smart_workspace/domain/ids.h"
#include "smart_workspace/infrastructure/persistence/sql.h"

namespace sw {

namespace {

#define QUEUE_COLUMNS                                                                                 \
  "queue_id, mutation_id, entity_type, entity_id, operation, payload_json, created_at, retry_count, " \
  "last_attempt_at, status"

SyncQueueEntry entry_from_row(SQLite::Statement& st) {
  SyncQueueEntry e;
  e.queue_id = sql::text(st.getColumn(0));
  e.mutation_id = sql::text(st.getColumn(1));
  e.entity_type = sql::text(st.getColumn(2));
  e.entity_id = sql::text(st.getColumn(3));
  e.operation = sql::text(st.getColumn(4));
  e.payload_json = sql::text(st.getColumn(5));
  e.created_at = sql::time(st.getColumn(6));
  e.retry_count = static_cast<int>(sql::integer_or(st.getColumn(7), 0));
  e.last_attempt_at = sql::opt_time(st.getColumn(8));
  e.status = sql::text(st.getColumn(9));
  return e;
}

void set_status(SQLite::Database& db, const QStringList& ids, const QString& status, bool count_retry) {
  const QString now = format_datetime(utc_now());
  SQLite::Statement st(db, count_retry
                               ? "UPDATE sync_queue SET status = ?, last_attempt_at = ?, "
                                 "retry_count = retry_count + 1 WHERE queue_id = ?"
                               : "UPDATE sync_queue SET status = ?, last_attempt_at = ? WHERE queue_id = ?");
  for (const QString& id : ids) {
    sql::bind_all(st, status, now, id);
    st.exec();
    st.reset();
  }
}

}  // namespace

SyncQueueEntry SyncQueueRepository::enqueue(const QString& entity_type, const QString& entity_id,
                                            const QString& operation, const QJsonObject& payload,
                                            const QString& mutation_id) const {
  SyncQueueEntry entry;
  entry.queue_id = new_id();
  entry.mutation_id = mutation_id.isEmpty() ? new_id() : mutation_id;
  entry.entity_type = entity_type;
  entry.entity_id = entity_id;
  entry.operation = operation;
  entry.payload_json = QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact));
  entry.created_at = utc_now();
  store_.write([&](SQLite::Database& db) {
    sql::exec(
        db,
        "INSERT INTO sync_queue (" QUEUE_COLUMNS
        ") VALUES (?, ?, ?, ?, ?, ?, ?, 0, NULL, 'pending') "
        "ON CONFLICT(mutation_id) DO UPDATE SET entity_type = excluded.entity_type, "
        "entity_id = excluded.entity_id, operation = excluded.operation, "
        "payload_json = excluded.payload_json, "
        "retry_count = CASE WHEN sync_queue.status = 'in_flight' THEN sync_queue.retry_count ELSE 0 END, "
        "status = CASE WHEN sync_queue.status = 'in_flight' THEN 'in_flight' ELSE 'pending' END",
        entry.queue_id, entry.mutation_id, entry.entity_type, entry.entity_id, entry.operation,
        entry.payload_json, format_datetime(entry.created_at));
  });
  return entry;
}

QList<SyncQueueEntry> SyncQueueRepository::list_pending(int limit) const {
  return store_.read([&](SQLite::Database& db) {
    SQLite::Statement st = sql::query(db,
                                      "SELECT " QUEUE_COLUMNS
                                      " FROM sync_queue WHERE status IN ('pending', 'failed') "
                                      "ORDER BY created_at ASC, rowid ASC LIMIT ?",
                                      limit);
    return sql::all_rows(st, entry_from_row);
  });
}

void SyncQueueRepository::mark_in_flight(const QStringList& queue_ids) const {
  if (queue_ids.isEmpty()) return;
  store_.write([&](SQLite::Database& db) { set_status(db, queue_ids, QueueStatus::IN_FLIGHT, false); });
}

void SyncQueueRepository::mark_done(const QStringList& queue_ids) const {
  if (queue_ids.isEmpty()) return;
  store_.write([&](SQLite::Database& db) { set_status(db, queue_ids, QueueStatus::DONE, false); });
}

void SyncQueueRepository::mark_failed(const QStringList& queue_ids) const {
  if (queue_ids.isEmpty()) return;
  store_.write([&](SQLite::Database& db) { set_status(db, queue_ids, QueueStatus::FAILED, true); });
}

int SyncQueueRepository::pending_count() const {
  return store_.read([](SQLite::Database& db) {
    return static_cast<int>(
        db.execAndGet("SELECT COUNT(*) FROM sync_queue WHERE status IN ('pending', 'failed')").getInt64());
  });
}

int SyncQueueRepository::reclaim_stale_in_flight(int lease_seconds) const {
  const UtcTime now = utc_now();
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
      if (!at || at->micros() < cutoff.micros()) stale << sql::text(st.getColumn(0));
    }
    set_status(db, stale, QueueStatus::PENDING, false);
    return static_cast<int>(stale.size());
  });
}

std::optional<SyncQueueEntry> SyncQueueRepository::get_by_mutation_id(const QString& mutation_id) const {
  return store_.read([&](SQLite::Database& db) {
    SQLite::Statement st =
        sql::query(db, "SELECT " QUEUE_COLUMNS " FROM sync_queue WHERE mutation_id = ?", mutation_id);
    return sql::first_row(st, entry_from_row);
  });
}

std::optional<QString> SyncCursorRepository::get(const QString& stream_id) const {
  return store_.read([&](SQLite::Database& db) -> std::optional<QString> {
    SQLite::Statement st =
        sql::query(db, "SELECT cursor_value FROM sync_cursors WHERE stream_id = ?", stream_id);
    if (!st.executeStep()) return std::nullopt;
    return sql::text(st.getColumn(0));
  });
}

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

bool CloudSyncSettingsStore::is_enabled() const {
  return get(ENABLED_KEY).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

void CloudSyncSettingsStore::set_enabled(bool enabled) const {
  put(ENABLED_KEY, enabled ? QStringLiteral("true") : QStringLiteral("false"));
}

std::optional<QString> CloudSyncSettingsStore::get_last_sync_at() const {
  const QString value = get(LAST_SYNC_KEY);
  if (value.isEmpty()) return std::nullopt;
  return value;
}

void CloudSyncSettingsStore::set_last_sync_at(const QString& iso_timestamp) const {
  put(LAST_SYNC_KEY, iso_timestamp);
}

int SyncDeadlineStates::mark_synced(const QStringList& entity_ids) const {
  if (entity_ids.isEmpty()) return 0;
  // One pass over the table for the whole batch (entity ids carry no index).
  const QString ids =
      QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(entity_ids)).toJson(QJsonDocument::Compact));
  return store_.write([&](SQLite::Database& db) {
    return sql::exec(db,
                     "UPDATE deadlines SET sync_state = 'synced', "
                     "remote_id = CASE WHEN remote_id IS NULL OR remote_id = '' "
                     "THEN COALESCE(NULLIF(entity_id, ''), deadline_id) ELSE remote_id END "
                     "WHERE entity_id IN (SELECT value FROM json_each(?1)) "
                     "OR deadline_id IN (SELECT value FROM json_each(?1))",
                     ids);
  });
}

int SyncDeadlineStates::mark_conflict(const QString& entity_id) const {
  return store_.write([&](SQLite::Database& db) {
    return sql::exec(db,
                     "UPDATE deadlines SET sync_state = 'conflict' WHERE entity_id = ? OR deadline_id = ?",
                     entity_id, entity_id);
  });
}

int SyncDeadlineStates::count_open() const {
  return store_.read([](SQLite::Database& db) {
    return static_cast<int>(db.execAndGet("SELECT COUNT(*) FROM deadlines WHERE (deleted_at IS NULL OR "
                                          "deleted_at = '') AND is_completed = 0")
                                .getInt64());
  });
}

int SyncDeadlineStates::count_needing_sync() const {
  return store_.read([](SQLite::Database& db) {
    return static_cast<int>(
        db.execAndGet("SELECT COUNT(*) FROM deadlines WHERE (deleted_at IS NULL OR "
                      "deleted_at = '') AND sync_state IN ('local_only', 'pending_upload')")
            .getInt64());
  });
}

}  // namespace sw
