#include "smart_workspace/application/cloud_sync_service.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QUuid>
#include <chrono>

#include "core/settings/version.h"
#include "platform/errors.h"
#include "platform/format_rules.h"
#include "platform/log.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/domain/ids.h"
#include "smart_workspace/infrastructure/persistence/device_directory.h"
#include "smart_workspace/infrastructure/persistence/sql.h"

namespace sw {

namespace {

std::mutex reply_factory_mutex;
ReplyJobProcessorFactory& reply_factory_slot() {
  static ReplyJobProcessorFactory factory;
  return factory;
}

// One lock per account database for the whole process: two windows, or a window and
// the settings dialog, would otherwise push the same rows (and draft the same reply) twice.
std::shared_ptr<std::timed_mutex> run_lock_for(const QString& database_path) {
  static std::mutex registry_mutex;
  static QHash<QString, std::shared_ptr<std::timed_mutex>> locks;
  const QString key = QDir::cleanPath(QFileInfo(database_path).absoluteFilePath());
  std::lock_guard<std::mutex> guard(registry_mutex);
  auto& slot = locks[key];
  if (!slot) slot = std::make_shared<std::timed_mutex>();
  return slot;
}

const QStringList& file_name_extensions() {
  static const QStringList list{"csv", "doc",  "docx", "gif", "heic", "jpeg", "jpg",  "pdf", "png",
                                "ppt", "pptx", "rtf",  "txt", "webp", "xls",  "xlsx", "zip"};
  return list;
}

QJsonObject skipped(const char* reason) {
  return QJsonObject{{"skipped", true}, {"reason", QString::fromLatin1(reason)}};
}

std::optional<QString> trimmed_or_none(const std::optional<QString>& value) {
  if (!value) return std::nullopt;
  const QString t = value->trimmed();
  if (t.isEmpty()) return std::nullopt;
  return t;
}

QJsonValue opt_json(const std::optional<QString>& value) {
  return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QString text_of(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (value.isDouble()) return platform::json_text(value);
  return QString();
}

// The second colon-separated field of a mutation id: the entity it names.
QString entity_of_mutation(const QString& mutation_id) { return mutation_id.section(QLatin1Char(':'), 1, 1); }

}  // namespace

void set_reply_job_processor_factory(ReplyJobProcessorFactory factory) {
  std::lock_guard<std::mutex> lock(reply_factory_mutex);
  reply_factory_slot() = std::move(factory);
}

ReplyJobProcessorFactory registered_reply_job_processor_factory() {
  std::lock_guard<std::mutex> lock(reply_factory_mutex);
  return reply_factory_slot();
}

// --- event bus ---

void InProcessEventBus::subscribe(const QString& event_type, Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handlers_[event_type].append(std::move(handler));
}

void InProcessEventBus::publish(const CloudEvent& event) const {
  QList<Handler> typed, any;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    typed = handlers_.value(event.event_type);
    any = handlers_.value(QStringLiteral("*"));
  }
  for (const Handler& h : typed) h(event);
  for (const Handler& h : any) h(event);
}

CloudEvent InProcessEventBus::emit_event(const QString& event_type, const QJsonObject& payload) const {
  CloudEvent event{event_type, payload, QUuid::createUuid().toString(QUuid::WithoutBraces), utc_now(),
                   std::nullopt};
  publish(event);
  return event;
}

// --- construction and credentials ---

namespace {
CloudSyncServiceParts parts_on(LocalStore store) {
  CloudSyncServiceParts parts;
  parts.store = std::move(store);
  return parts;
}
}  // namespace

CloudSyncService::CloudSyncService(LocalStore store) : CloudSyncService(parts_on(std::move(store))) {}

CloudSyncService::CloudSyncService(CloudSyncServiceParts parts)
    : store_(std::move(parts.store)),
      settings_(store_),
      queue_(store_),
      cursor_(store_),
      client_(parts.client ? std::move(parts.client) : std::make_shared<WorkspaceCloudClient>()),
      events_(parts.events ? std::move(parts.events) : std::make_shared<InProcessEventBus>()),
      token_provider_(std::move(parts.token_provider)),
      device_id_provider_(std::move(parts.device_id_provider)),
      reply_jobs_(std::move(parts.reply_jobs)) {
  client_->set_cancel_flag(&cancel_);
}

std::optional<QString> CloudSyncService::resolve_session_token(const std::optional<QJsonValue>& token) {
  if (!token) return std::nullopt;
  if (token->isString()) return trimmed_or_none(token->toString());
  if (token->isObject()) {
    const QJsonObject session = token->toObject();
    for (const char* key : {"sessionToken", "access_token", "token"}) {
      const QJsonValue v = session.value(QLatin1String(key));
      if (v.isString() && !v.toString().trimmed().isEmpty()) return v.toString().trimmed();
    }
  }
  return std::nullopt;
}

std::optional<QString> CloudSyncService::lookup_token() const {
  if (!token_provider_) return std::nullopt;
  try {
    return resolve_session_token(token_provider_());
  } catch (...) {
    platform::log("CLOUD_SYNC", QStringLiteral("The session could not be read"));  // never its content
    return std::nullopt;
  }
}

std::optional<QString> CloudSyncService::lookup_device_id() const {
  try {
    const std::optional<QString> id = device_id_provider_ ? device_id_provider_() : local_device_id();
    return trimmed_or_none(id);
  } catch (...) {
    platform::log("CLOUD_SYNC", QStringLiteral("The device id could not be read"));
    return std::nullopt;
  }
}

std::optional<CloudSyncService::Credentials> CloudSyncService::credentials() const {
  const auto token = lookup_token();
  const auto device = lookup_device_id();
  if (!token || !device) return std::nullopt;
  return Credentials{*token, *device};
}

bool CloudSyncService::still_signed_in_as(const Credentials& cred) const {
  const auto now = credentials();
  return now && now->token == cred.token && now->device_id == cred.device_id;
}

std::optional<QJsonObject> CloudSyncService::skip_reason(std::optional<Credentials>& out) const {
  if (!is_enabled()) return skipped("disabled");
  out = credentials();
  if (!out) return skipped("missing_auth");
  return std::nullopt;
}

void CloudSyncService::touch_last_sync() { settings_.set_last_sync_at(format_datetime(utc_now())); }

// --- switch and device ---

bool CloudSyncService::is_enabled() const { return settings_.is_enabled(); }

bool CloudSyncService::register_device(const std::optional<QJsonValue>& token,
                                       const std::optional<QString>& device_id) {
  const auto tok = token ? resolve_session_token(token) : lookup_token();
  const auto dev = device_id ? trimmed_or_none(device_id) : lookup_device_id();
  if (!tok || !dev) return false;
  const QString label = local_device_label();
  QString platform = local_device_platform();
  if (platform.isEmpty()) platform = QStringLiteral("unknown");
  const CloudClientResponse r = client_->register_device(*tok, *dev, platform, label, app_version());
  if (!r.ok) return false;
  settings_.put(REGISTERED_DEVICE_KEY, *dev);
  const QString now = format_datetime(utc_now());
  store_.write([&](SQLite::Database& db) {
    sql::exec(db,
              "INSERT INTO cloud_devices_cache (device_id, platform, device_name, is_trusted, last_seen_at, "
              "registered_at) VALUES (?, ?, ?, 1, ?, ?) ON CONFLICT(device_id) DO UPDATE SET "
              "platform = excluded.platform, device_name = excluded.device_name, is_trusted = 1, "
              "last_seen_at = excluded.last_seen_at",
              *dev, platform, label, now, now);
  });
  events_->emit_event(QStringLiteral("DeviceRegistered"), {{"device_id", *dev}, {"platform", platform}});
  return true;
}

bool CloudSyncService::enable(const std::optional<QJsonValue>& token,
                              const std::optional<QString>& device_id) {
  const auto tok = token ? resolve_session_token(token) : lookup_token();
  const auto dev = device_id ? trimmed_or_none(device_id) : lookup_device_id();
  if (!tok || !dev) return false;
  if (!register_device(QJsonValue(*tok), *dev)) return false;
  settings_.set_enabled(true);
  events_->emit_event(QStringLiteral("SyncEnabled"), {{"registered", true}});
  backfill_deadlines();
  backfill_cases();
  return true;
}

void CloudSyncService::disable() {
  settings_.set_enabled(false);
  events_->emit_event(QStringLiteral("SyncDisabled"));
}

bool CloudSyncService::ensure_enabled_if_authenticated() noexcept {
  try {
    return ensure_enabled_as(is_enabled() ? std::nullopt : credentials());
  } catch (...) {
    return false;  // the session could not be read
  }
}

bool CloudSyncService::ensure_enabled_as(const std::optional<Credentials>& cred) noexcept {
  try {
    if (is_enabled()) {
      backfill_deadlines();
      backfill_cases();
      request_auto_sync();
      return true;
    }
    if (!cred) return false;
    if (!enable(QJsonValue(cred->token), cred->device_id)) return false;
    request_auto_sync();
    return true;
  } catch (const std::exception& e) {
    platform::log("CLOUD_SYNC", QStringLiteral("Switching sync on failed: ") + QString::fromUtf8(e.what()));
    return false;
  } catch (...) {
    platform::log("CLOUD_SYNC", QStringLiteral("Switching sync on failed"));
    return false;
  }
}

// --- outbox ---

void CloudSyncService::queue_deadline_upsert(const Deadline& deadline,
                                             const std::optional<QString>& case_name,
                                             const std::optional<QString>& case_folder_path) {
  if (!is_enabled()) return;
  QJsonObject payload = deadline_to_sync_payload(deadline, case_name, case_folder_path, store_);
  const QString entity_id = payload.value("entity_id").toString();
  // Each change has an id of its own on this device (two devices reaching the same
  // version must never share one); a change queued again before it was ever sent
  // keeps its row and id.
  const QString prefix = QStringLiteral("deadline:") + entity_id + QLatin1Char(':') +
                         QString::number(deadline.version) + QLatin1Char(':');
  const QString mutation_id = queue_.unsent_mutation(entity_id, prefix).value_or(prefix + new_id());
  payload.insert("base_version", base_version_of(entity_id, deadline.version));
  queue_.enqueue(QStringLiteral("deadline"), entity_id, SyncOperation::UPSERT, payload, mutation_id);
  events_->emit_event(QStringLiteral("DeadlineQueuedForSync"),
                      {{"entity_id", entity_id}, {"version", deadline.version}});
  request_auto_sync();
}

int CloudSyncService::base_version_of(const QString& entity_id, int version) const {
  // The version this device last had from the service, which the change was made on:
  // the base of a change of it still waiting here (offline edits stack on one base),
  // else the version before this one. The service refuses an edit of a deadline
  // deleted since that version rather than bring it back.
  int base = version - 1;
  if (const auto waiting = queue_.last_waiting_upsert(entity_id)) {
    const QJsonObject earlier = QJsonDocument::fromJson(waiting->payload_json.toUtf8()).object();
    const QJsonValue known = earlier.value("base_version");
    const QJsonValue earlier_version = earlier.value("version");
    if (known.isDouble())
      base = std::min(base, known.toInt());
    else if (earlier_version.isDouble())  // queued before changes named their base
      base = std::min(base, earlier_version.toInt() - 1);
  }
  return std::max(0, base);
}

void CloudSyncService::queue_deadline_delete(const QString& entity_id) {
  queue_delete(entity_id, std::nullopt);
}

void CloudSyncService::queue_deadline_delete_of(const Deadline& deadline) {
  const QString entity_id =
      deadline.entity_id && !deadline.entity_id->isEmpty() ? *deadline.entity_id : deadline.deadline_id;
  // The version this device last had from the service, as an edit names it: its own
  // edits still waiting raised the local one, and another device's change crossing
  // them must meet this delete as a conflict.
  int read_version = base_version_of(entity_id, deadline.version + 1);
  // A deadline in conflict was deleted with both sides in view.
  if (const auto conflict = DeadlineConflictRepository(store_).get(deadline.deadline_id))
    read_version = std::max(read_version, conflict->other_version);
  queue_delete(entity_id, read_version);
}

void CloudSyncService::queue_delete(const QString& entity_id, std::optional<int> read_version) {
  if (!is_enabled()) return;
  QJsonObject payload{{"entity_id", entity_id}, {"deadline_id", entity_id}};
  if (read_version) {
    // The version it read: the server refuses the delete when another device changed it since.
    payload.insert("base_version", *read_version);
    payload.insert("version", *read_version + 1);
  }
  // Every delete is a change of its own: a deadline brought back and deleted again is deleted again.
  queue_.enqueue(QStringLiteral("deadline"), entity_id, SyncOperation::DELETE_, payload,
                 QStringLiteral("deadline-delete:") + entity_id + QLatin1Char(':') + new_id());
  events_->emit_event(QStringLiteral("DeadlineDeleteQueued"), {{"entity_id", entity_id}});
  request_auto_sync();
}

bool CloudSyncService::queue_case_upsert(const CaseCatalogEntry& entry) {
  if (!is_enabled()) return false;
  const QString id = entry.workspace_id.trimmed();
  const QString name = entry.case_name.trimmed();
  if (id.isEmpty() || name.isEmpty()) return false;
  if (id.startsWith(QLatin1String("mobile-"), Qt::CaseInsensitive)) return false;
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot >= 0 && file_name_extensions().contains(name.mid(dot + 1).toLower())) return false;

  std::optional<QString> fingerprint = trimmed_or_none(entry.document_fingerprint);
  if (fingerprint && fingerprint->startsWith(QLatin1String("pending:"))) fingerprint.reset();
  const auto file_number = trimmed_or_none(entry.file_number);
  const auto client_name = trimmed_or_none(entry.client_name);
  const QString now = format_datetime(utc_now());
  const int version = std::max(1, entry.version);
  const QJsonValue folder = opt_json(entry.case_folder_path);
  const QString catalog_id = CASE_CATALOG_ENTITY_PREFIX + id;

  const QJsonObject catalog{{"entity_id", catalog_id},
                            {"deadline_id", catalog_id},
                            {"workspace_id", id},
                            {"title", name},
                            {"case_name", name},
                            {"name", name},
                            {"case_folder_path", folder},
                            {"document_fingerprint", opt_json(fingerprint)},
                            {"file_number", opt_json(file_number)},
                            {"client_name", opt_json(client_name)},
                            {"source", "case_catalog"},
                            {"due_at", now},
                            {"updated_at", now},
                            {"is_completed", false},
                            {"timezone", "UTC"},
                            {"version", version}};
  const QJsonObject case_payload{{"entity_id", id},
                                 {"workspace_id", id},
                                 {"case_name", name},
                                 {"name", name},
                                 {"case_folder_path", folder},
                                 {"document_fingerprint", opt_json(fingerprint)},
                                 {"file_number", opt_json(file_number)},
                                 {"client_name", opt_json(client_name)},
                                 {"version", version},
                                 {"updated_at", now},
                                 {"source", "case_catalog"}};
  bool queued = false;
  try {
    queue_.enqueue(QStringLiteral("deadline"), catalog_id, SyncOperation::UPSERT, catalog,
                   catalog_id + QLatin1Char(':') + QString::number(version) + QLatin1Char(':') + new_id());
    queued = true;
  } catch (const std::exception& e) {
    // The next backfill queues the case again.
    platform::log(
        "CLOUD_SYNC",
        QStringLiteral("Catalogue entry of %1 not queued: %2").arg(id, QString::fromUtf8(e.what())));
  }
  try {
    queue_.enqueue(QStringLiteral("case"), id, SyncOperation::UPSERT, case_payload,
                   QStringLiteral("case:") + id + QLatin1Char(':') + QString::number(version) +
                       QLatin1Char(':') + new_id());
    queued = true;
  } catch (const std::exception& e) {
    platform::log("CLOUD_SYNC",
                  QStringLiteral("Case entry of %1 not queued: %2").arg(id, QString::fromUtf8(e.what())));
  }
  if (!queued) return false;
  request_auto_sync();
  return true;
}

int CloudSyncService::pending_deadline_count() const {
  return get_deadline_summary().value("pending_sync").toInt();
}

// --- push and cursor ---

namespace {

// One push's share of the outbox: the changes sent, and the rows that are not.
struct PushBatch {
  QJsonArray mutations;
  QHash<QString, QString> queue_of;      // mutation id -> queue id
  QHash<QString, QString> operation_of;  // mutation id -> operation
  QStringList sent;                      // queue ids
  QMap<QString, QString> unreadable;     // queue id -> reason
  // Changes of deadlines whose conflict waits for the user: done without being sent.
  QStringList joined;
  // queue id -> (entity, version) of each deadline edit sent.
  QHash<QString, std::pair<QString, int>> edit_of;
};

QJsonObject mutation_of(const SyncQueueEntry& row, const QJsonObject& payload) {
  const QJsonValue version = payload.value("version");
  return QJsonObject{
      {"mutation_id", row.mutation_id},
      {"entity_type", row.entity_type},
      {"entity_id", row.entity_id},
      {"operation", row.operation},
      {"version", version.isUndefined() || version.isNull() ? QJsonValue(1) : version},
      {"updated_at", payload.contains("updated_at") ? payload.value("updated_at") : QJsonValue()},
      {"payload", payload},
      {"deleted_at", payload.contains("deleted_at") ? payload.value("deleted_at") : QJsonValue()}};
}

// in_conflict: the deadlines (and their entities) whose conflict waits for the user.
PushBatch batch_of(const QList<SyncQueueEntry>& rows, const QSet<QString>& in_conflict) {
  PushBatch batch;
  QSet<QString> deadlines_in_batch;
  for (const SyncQueueEntry& row : rows) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(row.payload_json.toUtf8(), &error);
    if (!row.readable || error.error != QJsonParseError::NoError || !doc.isObject()) {
      // One row that cannot be read must not hold back every row behind it.
      batch.unreadable.insert(row.queue_id, QStringLiteral("unreadable_row"));
      platform::log("CLOUD_SYNC", QStringLiteral("Outbox row set aside, unreadable: ") + row.queue_id);
      continue;
    }
    if (row.entity_type == QLatin1String("deadline") &&
        !row.entity_id.startsWith(CASE_CATALOG_ENTITY_PREFIX)) {
      if (in_conflict.contains(row.entity_id)) {
        batch.joined << row.queue_id;
        continue;
      }
      // One change of a deadline per push: the next one waits for the answer to this
      // one, so that a change refused as crossing another device's stops those after it.
      if (deadlines_in_batch.contains(row.entity_id)) continue;
      deadlines_in_batch.insert(row.entity_id);
    }
    if (row.operation == SyncOperation::UPSERT && row.entity_type == QLatin1String("deadline") &&
        doc.object().value("version").isDouble())
      batch.edit_of.insert(row.queue_id, {row.entity_id, doc.object().value("version").toInt()});
    batch.mutations.append(mutation_of(row, doc.object()));
    batch.queue_of.insert(row.mutation_id, row.queue_id);
    batch.operation_of.insert(row.mutation_id, row.operation);
    batch.sent << row.queue_id;
  }
  return batch;
}

// A change of this device that crossed another device's.
struct Crossed {
  QJsonObject conflict;
  QString operation;  // what this device sent
  QString queue_id;   // empty when the service named no change of the batch
};

// What the service answered for the changes sent, each change taken once.
struct PushAnswer {
  QStringList done_rows;
  QStringList synced_entities;  // the entity of each done row
  QStringList conflict_rows;
  QList<Crossed> crossed;
  QMap<QString, QString> refused;  // queue id -> reason
  QStringList unanswered;

  // Only what concerns these rows: a row superseded while the push was out takes
  // nothing from its answer (its deadline holds the user's later choice).
  void keep_rows(const QSet<QString>& rows) {
    QStringList done, synced;
    for (qsizetype i = 0; i < done_rows.size(); ++i)
      if (rows.contains(done_rows[i])) {
        done << done_rows[i];
        synced << synced_entities[i];
      }
    done_rows = done;
    synced_entities = synced;
    conflict_rows.removeIf([&](const QString& id) { return !rows.contains(id); });
    crossed.removeIf([&](const Crossed& c) { return !c.queue_id.isEmpty() && !rows.contains(c.queue_id); });
    refused.removeIf([&](QMap<QString, QString>::iterator it) { return !rows.contains(it.key()); });
    unanswered.removeIf([&](const QString& id) { return !rows.contains(id); });
  }
};

PushAnswer read_push_answer(const PushBatch& batch, const QJsonArray& accepted, const QJsonArray& conflicts,
                            const QJsonArray& rejected) {
  PushAnswer answer;
  QSet<QString> answered;
  for (const QJsonValue& v : accepted) {
    const QString mutation_id = v.toString();
    const auto it = batch.queue_of.constFind(mutation_id);
    if (it == batch.queue_of.constEnd() || answered.contains(mutation_id))
      continue;  // never sent in this batch
    answered.insert(mutation_id);
    answer.done_rows << *it;
    answer.synced_entities << entity_of_mutation(mutation_id);
  }
  for (const QJsonValue& v : conflicts) {
    if (!v.isObject()) continue;
    const QJsonObject c = v.toObject();
    const QString mutation_id = c.value("mutation_id").toString();
    QString operation = SyncOperation::UPSERT;
    QString queue_id;
    if (const auto it = batch.queue_of.constFind(mutation_id);
        it != batch.queue_of.constEnd() && !answered.contains(mutation_id)) {
      answered.insert(mutation_id);
      answer.conflict_rows << *it;
      queue_id = *it;
      operation = batch.operation_of.value(mutation_id);
    } else if (!mutation_id.isEmpty()) {
      continue;  // a change this batch did not carry
    }
    const QString entity_id = text_of(c.value("entity_id"));
    if (entity_id.isEmpty()) continue;
    if (entity_id.startsWith(CASE_CATALOG_ENTITY_PREFIX) || c.value("entity_type").toString() == "case")
      continue;  // the catalogue has no conflicts to show: its newest entry wins
    answer.crossed.append({c, operation, queue_id});
  }
  // A change the server refused is kept aside with its reason and not sent again
  // until it changes (a new change is a new row).
  for (const QJsonValue& v : rejected) {
    const QJsonObject rj = v.toObject();
    const QString mutation_id = rj.value("mutation_id").toString();
    const auto it = batch.queue_of.constFind(mutation_id);
    if (it == batch.queue_of.constEnd() || answered.contains(mutation_id)) continue;
    answered.insert(mutation_id);
    QString reason = rj.value("error").toString().trimmed().left(200);
    if (reason.isEmpty()) reason = QStringLiteral("rejected");
    answer.refused.insert(*it, reason);
    platform::log("CLOUD_SYNC", QStringLiteral("The service refused %1: %2").arg(mutation_id, reason));
  }
  // Everything the server neither took nor refused goes again next time; a conflict
  // is the server's last word on that version (a local change queues a new one).
  for (auto it = batch.queue_of.constBegin(); it != batch.queue_of.constEnd(); ++it)
    if (!answered.contains(it.key())) answer.unanswered << it.value();
  return answer;
}

}  // namespace

QJsonObject CloudSyncService::push_pending() {
  std::optional<Credentials> cred;
  if (auto skip = skip_reason(cred)) return *skip;
  return push_as(*cred);
}

QJsonObject CloudSyncService::push_as(const Credentials& cred) {
  // A push that ended without an answer (a crash, a quit) left its rows in flight.
  queue_.reclaim_stale_in_flight(IN_FLIGHT_LEASE_SECONDS);
  // A long outbox goes up batch after batch in one run, until it is empty or a push fails.
  int accepted = 0, conflicts = 0, set_aside = 0;
  QJsonObject last;
  for (int batch = 0;; ++batch) {
    if (!still_signed_in_as(cred)) return skipped("session_changed");
    bool ok = true, progress = false;
    last = push_batch(cred, ok, progress, accepted, conflicts, set_aside);
    if (!ok) {
      if (set_aside > 0) last.insert("set_aside", set_aside);
      return last;
    }
    if (!progress || cancel_.load() || queue_.pending_count() == 0) break;
  }
  last.insert("accepted_count", accepted);
  last.insert("conflict_count", conflicts);
  if (set_aside > 0) last.insert("set_aside", set_aside);
  if (!last.contains("accepted")) last.insert("accepted", accepted);
  if (!last.contains("conflicts")) last.insert("conflicts", QJsonArray());
  return last;
}

QJsonObject CloudSyncService::push_batch(const Credentials& cred, bool& ok, bool& progress,
                                         int& accepted_total, int& conflict_total, int& set_aside_total) {
  const QList<SyncQueueEntry> rows = queue_.list_sendable(PUSH_BATCH);
  if (rows.isEmpty()) return QJsonObject{{"accepted", 0}, {"conflicts", QJsonArray()}};

  // A deadline whose conflict waits for the user takes no change from here until the
  // user chose: sent, a later change could undo the other device's (bring back what
  // it deleted). The local row keeps what this device made; the choice is queued anew.
  QSet<QString> in_conflict;
  for (const DeadlineConflict& c : DeadlineConflictRepository(store_).list_all())
    in_conflict << c.entity_id << c.deadline_id;
  const PushBatch batch = batch_of(rows, in_conflict);
  if (!batch.unreadable.isEmpty()) {
    queue_.mark_rejected(batch.unreadable);
    set_aside_total += int(batch.unreadable.size());
    progress = true;
  }
  if (!batch.joined.isEmpty()) {
    queue_.mark_done(batch.joined);
    progress = true;
  }
  if (batch.sent.isEmpty()) return QJsonObject{{"accepted", 0}, {"conflicts", QJsonArray()}};
  queue_.mark_in_flight(batch.sent);
  events_->emit_event(QStringLiteral("SyncStarted"),
                      {{"direction", "push"}, {"count", int(batch.sent.size())}});

  QString first_mutation;
  for (const SyncQueueEntry& row : rows)
    if (batch.queue_of.contains(row.mutation_id)) {
      first_mutation = row.mutation_id;
      break;
    }
  const CloudClientResponse r =
      client_->sync_push(cred.token, cred.device_id, batch.mutations, cursor_.get(), first_mutation);
  const QJsonValue accepted_value = r.data.value("accepted");
  const QJsonValue conflicts_value = r.data.value("conflicts");
  const bool well_formed = (accepted_value.isUndefined() || accepted_value.isArray()) &&
                           (conflicts_value.isUndefined() || conflicts_value.isArray()) &&
                           !r.data.contains("raw");
  if (!r.ok || !well_formed) {
    // A malformed answer says nothing about what the server kept: the batch goes again,
    // but for a change the user's later choice replaced meanwhile.
    store_.write([&](SQLite::Database&) {
      const QSet<QString> live = queue_.still_in_flight(batch.sent);
      queue_.mark_failed(QStringList(live.cbegin(), live.cend()));
    });
    events_->emit_event(QStringLiteral("SyncFinished"),
                        {{"direction", "push"}, {"ok", false}, {"status", r.status_code}});
    if (r.status_code == 403 && r.data.value("error").toString() == QLatin1String("device_not_registered"))
      settings_.put(REGISTERED_DEVICE_KEY, QString());
    ok = false;
    return r.failed_object();
  }

  PushAnswer answer = read_push_answer(batch, accepted_value.toArray(), conflicts_value.toArray(),
                                       r.data.value("rejected").toArray());
  store_.write([&](SQLite::Database&) {
    answer.keep_rows(queue_.still_in_flight(batch.sent));
    queue_.mark_done(answer.done_rows);
    queue_.mark_done(answer.conflict_rows);
    queue_.mark_rejected(answer.refused);
    queue_.mark_failed(answer.unanswered);
    SyncDeadlineStates(store_).mark_synced(answer.synced_entities);
    // The service now holds this device's own edit: a delete made after it read it.
    for (const QString& queue_id : answer.done_rows)
      if (const auto edit = batch.edit_of.constFind(queue_id); edit != batch.edit_of.constEnd())
        queue_.raise_waiting_delete_base(edit->first, edit->second);
  });
  for (const Crossed& crossed : answer.crossed)
    events_->emit_event(
        QStringLiteral("SyncConflictDetected"),
        {{"entity_type", "deadline"}, {"entity_id", text_of(crossed.conflict.value("entity_id"))}});
  // After the rows are done, so a crossed delete no longer holds back its deadline.
  for (const auto& [c, operation, queue_id] : answer.crossed) {
    try {
      record_push_conflict(c, operation);
    } catch (const std::exception& e) {
      platform::log("CLOUD_SYNC", QStringLiteral("Conflict of %1 not recorded: %2")
                                      .arg(text_of(c.value("entity_id")), QString::fromUtf8(e.what())));
      SyncDeadlineStates(store_).mark_conflict(text_of(c.value("entity_id")));
    }
  }
  const int conflict_count = int(answer.crossed.size());
  progress =
      progress || !answer.done_rows.isEmpty() || !answer.conflict_rows.isEmpty() || !answer.refused.isEmpty();
  accepted_total += int(answer.done_rows.size());
  conflict_total += conflict_count;
  set_aside_total += int(answer.refused.size());
  touch_last_sync();
  events_->emit_event(QStringLiteral("SyncFinished"), {{"direction", "push"},
                                                       {"ok", true},
                                                       {"accepted", int(answer.done_rows.size())},
                                                       {"conflicts", conflict_count}});
  return r.data;
}

QJsonObject CloudSyncService::reconcile_sync_cursor() {
  std::optional<Credentials> cred;
  if (auto skip = skip_reason(cred)) return *skip;
  return reconcile_as(*cred);
}

QJsonObject CloudSyncService::reconcile_as(const Credentials& cred) {
  const CloudClientResponse r = client_->sync_status(cred.token, cred.device_id);
  if (!r.ok) return r.failed_object();
  if (!still_signed_in_as(cred)) return skipped("session_changed");
  QString remote = text_of(r.data.value("cursor")).trimmed();
  if (remote.isEmpty()) remote = QStringLiteral("0");
  QString local = cursor_.get().value_or(QString()).trimmed();
  if (local.isEmpty()) local = QStringLiteral("0");
  bool local_ok = false, remote_ok = false;
  const qint64 l = local.toLongLong(&local_ok);
  const qint64 rm = remote.toLongLong(&remote_ok);
  if (!local_ok || !remote_ok)
    return QJsonObject{{"ok", true}, {"reset", false}, {"local", local}, {"remote", remote}};
  if (l > rm) {
    cursor_.set(QStringLiteral("0"));
    return QJsonObject{
        {"ok", true}, {"reset", true}, {"local", l}, {"remote", rm}, {"reason", "local_cursor_ahead"}};
  }
  return QJsonObject{{"ok", true}, {"reset", false}, {"local", l}, {"remote", rm}};
}

QJsonObject CloudSyncService::sync_now(bool enable_first) {
  // Read before any wait: the run is for the account signed in when it was asked for.
  const std::optional<Credentials> bound = credentials();
  const auto lock = run_lock_for(store_.database_path());
  // Waits for another run on this account, unless the program is quitting.
  while (!lock->try_lock_for(std::chrono::milliseconds(100)))
    if (cancel_.load()) throw RuntimeError(QStringLiteral("Sync cancelled while waiting for another run"));
  std::lock_guard<std::timed_mutex> held(*lock, std::adopt_lock);
  if (enable_first && (!bound || still_signed_in_as(*bound))) ensure_enabled_as(bound);
  using Step = QJsonObject (CloudSyncService::*)(const Credentials&);
  const std::pair<const char*, Step> steps[] = {{"push", &CloudSyncService::push_as},
                                                {"reconcile", &CloudSyncService::reconcile_as},
                                                {"pull", &CloudSyncService::pull_as},
                                                {"import", &CloudSyncService::import_as}};
  QJsonObject result;
  bool session_changed = false;
  for (const auto& [name, step] : steps) {
    QJsonObject answer;
    if (!is_enabled())
      answer = skipped("disabled");
    else if (!bound)
      answer = skipped("missing_auth");
    else if (session_changed || !still_signed_in_as(*bound))
      answer = skipped("session_changed");
    else
      answer = (this->*step)(*bound);
    // Another session's answers never enter this account's database.
    session_changed =
        session_changed || answer.value("reason").toString() == QLatin1String("session_changed");
    result.insert(QLatin1String(name), answer);
  }
  return result;
}

// --- status ---

int CloudSyncService::pending_count() const { return queue_.pending_count(); }

QJsonObject CloudSyncService::get_local_status() const {
  const auto device = lookup_device_id();
  return QJsonObject{{"enabled", is_enabled()},
                     {"last_sync_at", opt_json(settings_.get_last_sync_at())},
                     {"pending_count", pending_count()},
                     {"has_token", lookup_token().has_value()},
                     {"has_device_id", device.has_value()},
                     {"device_id", opt_json(device)}};
}

QJsonObject CloudSyncService::get_deadline_summary() const {
  const SyncDeadlineStates states(store_);
  return QJsonObject{{"open_deadlines", states.count_open()}, {"pending_sync", states.count_needing_sync()}};
}

// --- auto sync ---

void CloudSyncService::attach_auto_sync(std::function<void()> callback) {
  std::lock_guard<std::mutex> lock(callback_mutex_);
  auto_sync_ = std::move(callback);
}

void CloudSyncService::request_auto_sync() {
  std::function<void()> callback;
  {
    std::lock_guard<std::mutex> lock(callback_mutex_);
    callback = auto_sync_;
  }
  if (callback && is_enabled()) callback();
}

std::shared_ptr<CloudSyncService> cloud_sync_service_of(const SmartWorkspaceContext& context) {
  return std::dynamic_pointer_cast<CloudSyncService>(context.cloud_sync_service);
}

}  // namespace sw
