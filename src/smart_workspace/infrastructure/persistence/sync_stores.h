#pragma once
// Cloud sync state kept in the account's own database: the outbox of local changes,
// the pull cursor, and the switch with the last-sync time. Every operation runs in a
// transaction of its own (or joins the caller's write transaction on this thread);
// nothing is cached, so two services on one database see each other's rows at once.
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/utc_time.h"
#include "smart_workspace/domain/ids.h"
#include "smart_workspace/infrastructure/persistence/local_store.h"

namespace sw {

struct SyncOperation {
  static inline const QString UPSERT = QStringLiteral("upsert");
  static inline const QString DELETE_ = QStringLiteral("delete");
};

struct QueueStatus {
  static inline const QString PENDING = QStringLiteral("pending");
  static inline const QString IN_FLIGHT = QStringLiteral("in_flight");
  static inline const QString FAILED = QStringLiteral("failed");
  static inline const QString DONE = QStringLiteral("done");
  // Refused by the server or unreadable here: kept with its reason, never sent again.
  static inline const QString REJECTED = QStringLiteral("rejected");
  // Replaced by the user's choice in a conflict before it was answered: never sent
  // again, and an answer that still comes for it is ignored.
  static inline const QString SUPERSEDED = QStringLiteral("superseded");
};

struct SyncQueueEntry {
  QString queue_id;
  QString mutation_id;
  QString entity_type;
  QString entity_id;
  QString operation;
  QString payload_json;
  UtcTime created_at;
  int retry_count = 0;
  std::optional<UtcTime> last_attempt_at;
  QString status = QueueStatus::PENDING;
  std::optional<QString> last_error;
  // False when a stored field could not be read (the row is set aside, not sent).
  bool readable = true;
};

class SyncQueueRepository {
 public:
  explicit SyncQueueRepository(LocalStore store = LocalStore()) : store_(std::move(store)) {}

  // Queues a change. A row with the same mutation id is updated instead: it takes the
  // new payload and keeps its place; an in-flight row keeps its state and retry count,
  // any other goes back to pending with retry count 0. An empty mutation id gets a new one.
  SyncQueueEntry enqueue(const QString& entity_type, const QString& entity_id, const QString& operation,
                         const QJsonObject& payload, const QString& mutation_id = QString()) const;
  // Up to `limit` rows in state pending or failed, oldest first.
  QList<SyncQueueEntry> list_pending(int limit = 100) const;
  // What a push may take: as list_pending, but without the changes of a deadline that
  // has a change in flight. Those wait for its answer (or its lease to pass), so that
  // a later change never overtakes one the service may refuse as crossing another
  // device's (a delete there).
  QList<SyncQueueEntry> list_sendable(int limit = 100) const;
  void mark_in_flight(const QString& queue_id) const { mark_in_flight(QStringList{queue_id}); }
  void mark_done(const QString& queue_id) const { mark_done(QStringList{queue_id}); }
  void mark_failed(const QString& queue_id) const { mark_failed(QStringList{queue_id}); }
  // The same for several rows in one transaction.
  void mark_in_flight(const QStringList& queue_ids) const;
  void mark_done(const QStringList& queue_ids) const;
  void mark_failed(const QStringList& queue_ids) const;
  // Rows in state pending or failed.
  int pending_count() const;
  // In-flight rows whose last attempt is older than `lease_seconds` before now go back
  // to pending (their push ended without an answer: a crash, a quit). Returns how many.
  int reclaim_stale_in_flight(int lease_seconds) const;
  std::optional<SyncQueueEntry> get_by_mutation_id(const QString& mutation_id) const;
  // Sets rows aside as rejected with their reasons (queue id -> reason).
  void mark_rejected(const QMap<QString, QString>& reasons) const;
  // The mutation id of a row of this entity that waits and was never sent, whose
  // mutation id begins with `prefix`; absent when none.
  std::optional<QString> unsent_mutation(const QString& entity_id, const QString& prefix) const;
  // Changes of this entity still waiting here (pending, failed or in flight).
  bool has_waiting(const QString& entity_id, const std::optional<QString>& operation = std::nullopt) const;
  // The entity ids of every change still waiting (pending, failed or in flight).
  QSet<QString> waiting_entities() const;
  // The newest upsert of this entity still waiting, if any.
  std::optional<SyncQueueEntry> last_waiting_upsert(const QString& entity_id) const;
  // The deletes of this entity still waiting to be sent name `version` as the version
  // they read when they named an older one: the service took this device's own change.
  void raise_waiting_delete_base(const QString& entity_id, int version) const;
  // Every change of these entities still waiting becomes superseded. Returns how many.
  int supersede_waiting(const QStringList& entity_ids) const;
  // Of these rows, those still in flight.
  QSet<QString> still_in_flight(const QStringList& queue_ids) const;

 private:
  LocalStore store_;
};

class SyncCursorRepository {
 public:
  static inline const QString DEFAULT_STREAM = QStringLiteral("default");
  explicit SyncCursorRepository(LocalStore store = LocalStore()) : store_(std::move(store)) {}
  std::optional<QString> get(const QString& stream_id = DEFAULT_STREAM) const;
  void set(const QString& cursor_value, const QString& stream_id = DEFAULT_STREAM) const;

 private:
  LocalStore store_;
};

class CloudSyncSettingsStore {
 public:
  static inline const QString ENABLED_KEY = QStringLiteral("cloud_sync_enabled");
  static inline const QString LAST_SYNC_KEY = QStringLiteral("last_sync_at");
  explicit CloudSyncSettingsStore(LocalStore store = LocalStore()) : store_(std::move(store)) {}
  QString get(const QString& key, const QString& fallback = QString()) const;
  void put(const QString& key, const QString& value) const;
  bool is_enabled() const;
  void set_enabled(bool enabled) const;
  std::optional<QString> get_last_sync_at() const;
  void set_last_sync_at(const QString& iso_timestamp) const;

 private:
  LocalStore store_;
};

// The other side of a deadline that another device changed (or deleted) while this
// one changed (or deleted) it too. The deadline row keeps this device's values;
// when this device deleted it, the row holds the other device's values again and
// `local_deleted` says so.
struct DeadlineConflict {
  QString deadline_id;
  QString entity_id;
  bool local_deleted = false;
  bool other_deleted = false;
  QString other_title;
  std::optional<UtcTime> other_due_at;
  bool other_is_completed = false;
  int other_version = 0;
  std::optional<QString> other_device_id;
  std::optional<QString> other_device_name;
  UtcTime detected_at = utc_now();
};

class DeadlineConflictRepository {
 public:
  explicit DeadlineConflictRepository(LocalStore store = LocalStore()) : store_(std::move(store)) {}
  // Inserts or replaces the conflict of its deadline.
  void put(const DeadlineConflict& conflict) const;
  std::optional<DeadlineConflict> get(const QString& deadline_id) const;
  QMap<QString, DeadlineConflict> list_all() const;
  void remove(const QString& deadline_id) const;

 private:
  LocalStore store_;
};

// The sync bookkeeping of deadline rows that the push and the summary need.
class SyncDeadlineStates {
 public:
  explicit SyncDeadlineStates(LocalStore store = LocalStore()) : store_(std::move(store)) {}
  // Every deadline whose entity id or deadline id is one of these becomes synced, and
  // takes that id as its remote id when it has none. Returns how many rows changed.
  int mark_synced(const QStringList& entity_ids) const;
  // The same rows become conflict.
  int mark_conflict(const QString& entity_id) const;
  // Not deleted and not completed.
  int count_open() const;
  // Not deleted, "local_only" or "pending_upload".
  int count_needing_sync() const;

 private:
  LocalStore store_;
};

}  // namespace sw
