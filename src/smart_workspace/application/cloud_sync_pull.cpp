// The incoming side of cloud sync: the pull of changes made elsewhere, the import of
// the server's open deadlines, the apply routine both share, and the backfills that
// put existing cases and deadlines into the outbox.
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>
#include <cmath>
#include <limits>

#include "platform/errors.h"
#include "platform/format_rules.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "smart_workspace/application/cloud_sync_service.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/domain/client_identity.h"
#include "smart_workspace/domain/ids.h"
#include "smart_workspace/domain/pseudo_cases.h"
#include "smart_workspace/infrastructure/persistence/deadline_repository.h"
#include "smart_workspace/infrastructure/persistence/device_directory.h"
#include "smart_workspace/infrastructure/persistence/workspace_repository.h"

namespace sw {

namespace {

constexpr int kApplyChunk = 200;  // changes written per transaction
const QString kSyncedCaseName = QStringLiteral("Synced case");

QString str(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isString()) return v.toString();
  if (v.isDouble()) return platform::json_text(v);
  return QString();
}

std::optional<QString> opt_str(const QJsonObject& o, const char* key) {
  const QString t = str(o, key).trimmed();
  if (t.isEmpty()) return std::nullopt;
  return t;
}

bool truth(const QJsonValue& value) {
  if (value.isBool()) return value.toBool();
  if (value.isDouble()) return value.toDouble() != 0;
  if (value.isString()) {
    const QString t = value.toString().trimmed().toLower();
    return t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("yes");
  }
  return false;
}

// A whole-number version; absent when the value is neither absent nor a whole number.
std::optional<int> version_of(const QJsonValue& value, bool& malformed) {
  if (value.isUndefined() || value.isNull()) return std::nullopt;
  if (value.isDouble()) {
    // Range first: converting a double beyond int is undefined.
    const double d = value.toDouble();
    if (d >= 0 && d <= std::numeric_limits<int>::max() && std::floor(d) == d) return static_cast<int>(d);
  } else if (value.isString()) {
    bool ok = false;
    const int n = value.toString().trimmed().toInt(&ok);
    if (ok) return n;
  }
  malformed = true;
  return std::nullopt;
}

bool numeric_cursor(const QString& text, qint64& out) {
  bool ok = false;
  out = text.trimmed().toLongLong(&ok);
  return ok;
}

// A change that cannot be stored as given (a bad time, a refused row) is skipped;
// a database that cannot be used ends the step.
bool is_row_fault(const std::exception& e) {
  if (dynamic_cast<const ValueError*>(&e)) return true;
  if (const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&e))
    return (sqlite->getErrorCode() & 0xff) == SQLITE_CONSTRAINT ||
           (sqlite->getErrorCode() & 0xff) == SQLITE_MISMATCH;
  return false;
}

// A folder a service answer names, when it may be bound to the case `workspace_id`:
// an absolute path without ".." parts, a folder here (not a file or a device), not a
// link that leads out of the home folder, and holding this case's own marker. Nothing
// is written anywhere for it.
std::optional<QString> trusted_case_folder(const QString& named, const QString& workspace_id) {
  const QString raw = named.trimmed();
  if (raw.isEmpty() || workspace_id.isEmpty()) return std::nullopt;
  const QString expanded = expand_home(raw);
  if (!QDir::isAbsolutePath(expanded)) return std::nullopt;
  if (QDir::fromNativeSeparators(expanded).split(QLatin1Char('/')).contains(QStringLiteral("..")))
    return std::nullopt;
  const QString path = QDir::cleanPath(expanded);
  const QFileInfo info(path);
  if (!info.isDir()) return std::nullopt;
  const QString real = info.canonicalFilePath();
  if (real.isEmpty()) return std::nullopt;
  if (real != path) {
    const QString home = QFileInfo(platform::home_dir()).canonicalFilePath();
    if (home.isEmpty() || !(real == home || real.startsWith(home + QLatin1Char('/')))) return std::nullopt;
  }
  if (read_case_marker_workspace_id(path) != workspace_id) return std::nullopt;
  return path;
}

}  // namespace

// --- apply ---

std::optional<QString> CloudSyncService::_remember_origin_device(const QJsonObject& change,
                                                                 const QJsonObject& payload) {
  std::optional<QString> device_id = opt_str(payload, "device_id");
  if (!device_id) device_id = opt_str(change, "device_id");
  if (!device_id) return std::nullopt;
  std::optional<QString> label = opt_str(payload, "device_name");
  if (!label) label = opt_str(change, "device_name");
  std::optional<QString> platform = opt_str(payload, "device_platform");
  if (!platform) platform = opt_str(payload, "platform");
  if (!platform) platform = opt_str(change, "platform");
  if (label || platform) DeviceDirectory(store_).remember(*device_id, label, platform);
  return device_id;
}

QString CloudSyncService::_ensure_synced_workspace(const QString& workspace_id, const QString& case_name,
                                                   const std::optional<QString>& folder_path,
                                                   const QString& source, const QString& title,
                                                   LocalCaseIndex* index) {
  QString id = workspace_id.trimmed();
  if (id.isEmpty()) id = new_id();
  const QString name = case_name.trimmed();

  if (!name.isEmpty() && is_prepare_legal_reply_payload(source, std::nullopt, title, id)) {
    try {
      WorkspaceServiceParts parts;
      parts.store = store_;
      const WorkspaceService cases(std::move(parts));
      const QList<CaseSearchHit> hits = cases.search_cases(name, std::nullopt, 5);
      if (!hits.isEmpty()) return hits.first().workspace_id;
    } catch (const std::exception& e) {
      // Without a match the job gets a case of its own below.
      platform::log("CLOUD_SYNC",
                    QStringLiteral("Case search for a reply job failed: ") + QString::fromUtf8(e.what()));
    }
  }

  const bool remind_later = is_remind_later_deadline(title, id, name, source);
  const QString wanted =
      remind_later ? localized_case_name(docs_ui_language()) : (name.isEmpty() ? kSyncedCaseName : name);
  const WorkspaceRepository repository(store_);
  if (auto existing = repository.get(id)) {
    const QString current = existing->metadata.name;
    const bool rename =
        (remind_later && current != wanted) ||
        (!name.isEmpty() && (current == QLatin1String("synced case") || current == kSyncedCaseName));
    if (rename) {
      existing->metadata.name = remind_later ? wanted : name;
      repository.save(*existing);
      if (index)
        index->note_case(id, existing->metadata.name, get_folder_path(existing->metadata.description));
    }
    return id;
  }
  // The server names the folder of another machine: it becomes this case's folder only
  // when it is already this case's folder here (it holds the case's own marker).
  QString description;
  const std::optional<QString> folder = folder_path ? trusted_case_folder(*folder_path, id) : std::nullopt;
  if (folder) description = set_folder_marker(QString(), *folder);
  Workspace created = Workspace::create(wanted, id, QStringLiteral("legal"), description);
  repository.save(created);
  if (index) index->note_case(id, wanted, folder);
  return id;
}

bool CloudSyncService::has_unsent_change(const Deadline& local) const {
  if (local.sync_state == SyncState::PENDING_UPLOAD || local.sync_state == SyncState::CONFLICT) return true;
  const QString entity_id =
      local.entity_id && !local.entity_id->isEmpty() ? *local.entity_id : local.deadline_id;
  return queue_.has_waiting(entity_id);
}

bool CloudSyncService::record_incoming_conflict(const Deadline& local, const QJsonObject& change,
                                                const QJsonObject& payload, bool deleted, int version) {
  const DeadlineConflictRepository conflicts(store_);
  const std::optional<DeadlineConflict> known = conflicts.get(local.deadline_id);
  if (known && known->other_version > version) return false;  // an older word of the other side
  DeadlineConflict c;
  c.deadline_id = local.deadline_id;
  c.entity_id = local.entity_id && !local.entity_id->isEmpty() ? *local.entity_id : local.deadline_id;
  c.local_deleted = known && known->local_deleted;
  c.other_deleted = deleted;
  c.other_version = version;
  if (!deleted) {
    c.other_title = str(payload, "title");
    if (const auto due = opt_str(payload, "due_at")) {
      try {
        c.other_due_at = parse_datetime(*due);
      } catch (const std::exception&) {
        c.other_due_at.reset();
      }
    }
    c.other_is_completed = truth(payload.value("is_completed"));
  } else if (known) {
    c.other_title = known->other_title;
  }
  // The device that made the other change (the change's own fields), else the one
  // that owns the deadline's case.
  c.other_device_id = opt_str(change, "device_id");
  if (!c.other_device_id) c.other_device_id = opt_str(payload, "device_id");
  c.other_device_name = opt_str(change, "device_name");
  if (!c.other_device_name) c.other_device_name = opt_str(payload, "device_name");
  // The same other side again (every import lists it) is nothing new.
  if (known && known->other_version == c.other_version && known->other_deleted == c.other_deleted &&
      known->other_title == c.other_title && known->other_due_at == c.other_due_at &&
      known->other_is_completed == c.other_is_completed && local.sync_state == SyncState::CONFLICT)
    return false;
  conflicts.put(c);
  SyncDeadlineStates(store_).mark_conflict(local.deadline_id);
  if (!known) ++incoming_conflicts_;
  return true;
}

void CloudSyncService::record_push_conflict(const QJsonObject& conflict, const QString& operation) {
  const QString entity_id = str(conflict, "entity_id").trimmed();
  const QJsonValue server_payload = conflict.value("server_payload");
  if (!server_payload.isObject()) {
    SyncDeadlineStates(store_).mark_conflict(entity_id);  // a service that tells no more
    return;
  }
  const QJsonObject payload = server_payload.toObject();
  const bool server_deleted = conflict.value("server_deleted").toBool();
  bool malformed = false;
  const int server_version = version_of(conflict.value("server_version"), malformed).value_or(0);
  const DeadlineRepository deadlines(store_);
  const QString deadline_id = opt_str(payload, "deadline_id").value_or(entity_id);
  std::optional<Deadline> local = deadlines.get(deadline_id);
  if (!local && deadline_id != entity_id) local = deadlines.get(entity_id);

  // An edit of a deadline deleted here since crossed another device's change: its
  // delete, made on the same old version, waits on the user's choice as well.
  const bool deleted_here =
      operation == SyncOperation::DELETE_ ||
      (!local && (queue_.has_waiting(entity_id, SyncOperation::DELETE_) ||
                  (deadline_id != entity_id && queue_.has_waiting(deadline_id, SyncOperation::DELETE_))));
  if (deleted_here) {
    if (server_deleted) return;  // gone on both sides
    if (operation != SyncOperation::DELETE_) queue_.supersede_waiting({entity_id, deadline_id});
    // This device deleted what another one changed meanwhile: the deadline comes
    // back with the other values until the user says which stays.
    if (!local) {
      LocalCaseIndex index(store_);
      store_.write([&](SQLite::Database&) {
        apply_one_change(QJsonObject{{"entity_type", "deadline"},
                                     {"entity_id", entity_id},
                                     {"operation", "upsert"},
                                     {"version", server_version},
                                     {"device_name", conflict.value("server_device_name")},
                                     {"payload", payload}},
                         index);
      });
      local = deadlines.get(deadline_id);
      if (!local) return;
    }
    DeadlineConflict c;
    c.deadline_id = local->deadline_id;
    c.entity_id = entity_id;
    c.local_deleted = true;
    c.other_title = local->title;
    c.other_due_at = local->due_at;
    c.other_is_completed = local->is_completed;
    c.other_version = server_version;
    c.other_device_id = opt_str(conflict, "server_device_id");
    if (!c.other_device_id) c.other_device_id = opt_str(payload, "device_id");
    c.other_device_name = opt_str(conflict, "server_device_name");
    if (!c.other_device_name) c.other_device_name = opt_str(payload, "device_name");
    DeadlineConflictRepository(store_).put(c);
    SyncDeadlineStates(store_).mark_conflict(local->deadline_id);
    return;
  }
  if (!local) return;  // deleted here since: its delete is on its way
  QJsonObject change{{"device_name", conflict.value("server_device_name")},
                     {"device_id", conflict.value("server_device_id")}};
  record_incoming_conflict(*local, change, payload, server_deleted, server_version);
}

bool CloudSyncService::apply_one_change(const QJsonObject& change, LocalCaseIndex& index) {
  if (str(change, "entity_type") != QLatin1String("deadline")) return false;
  const QJsonObject payload = change.value("payload").toObject();
  QString entity_id = str(change, "entity_id").trimmed();
  if (entity_id.isEmpty()) entity_id = str(payload, "entity_id").trimmed();
  if (entity_id.isEmpty()) return false;
  if (str(payload, "source").trimmed().toLower() == QLatin1String("case_catalog") ||
      entity_id.startsWith(CASE_CATALOG_ENTITY_PREFIX))
    return false;

  const DeadlineRepository deadlines(store_);
  const QString deadline_id = opt_str(payload, "deadline_id").value_or(entity_id);
  // A delete made here and not yet taken by the server is never undone by what comes in.
  if (queue_.has_waiting(entity_id, SyncOperation::DELETE_) ||
      (deadline_id != entity_id && queue_.has_waiting(deadline_id, SyncOperation::DELETE_)))
    return false;

  bool malformed = false;
  std::optional<int> version = version_of(change.value("version"), malformed);
  if (!version && !malformed) version = version_of(payload.value("version"), malformed);
  if (malformed) return false;  // a version that is not a whole number is not trusted
  const int incoming = version.value_or(1);
  const std::optional<Deadline> existing = deadlines.get(deadline_id);

  QString operation = str(change, "operation").trimmed().toLower();
  if (operation.isEmpty()) operation = QStringLiteral("upsert");
  if (operation == QLatin1String("delete") || opt_str(change, "deleted_at") ||
      opt_str(payload, "deleted_at")) {
    if (existing && has_unsent_change(*existing)) {
      // Deleted elsewhere while changed here: the user decides.
      return record_incoming_conflict(*existing, change, payload, true, incoming);
    }
    bool gone = deadlines.remove(deadline_id);
    if (!gone && deadline_id != entity_id) gone = deadlines.remove(entity_id);
    if (gone) DeadlineConflictRepository(store_).remove(deadline_id);
    return gone;
  }

  if (existing && existing->version > incoming) return false;
  const QString case_name = str(payload, "case_name");
  const std::optional<QString> folder_path = opt_str(payload, "case_folder_path");
  const QString resolved =
      resolve_local_workspace_id(store_, str(payload, "workspace_id"), case_name, folder_path,
                                 opt_str(payload, "case_folder_key"), &index);
  // A deadline without a title stays without one, as on the device that made it.
  const QString title = str(payload, "title");
  const UtcTime due = parse_datetime(str(payload, "due_at"));  // missing or malformed: skipped
  const bool completed = truth(payload.value("is_completed"));
  const QString timezone = opt_str(payload, "timezone").value_or(QStringLiteral("UTC"));
  const bool same_content = existing && existing->title == title && existing->is_completed == completed &&
                            std::llabs(existing->due_at.micros() - due.micros()) < 1000000;

  if (existing && existing->version == incoming && same_content && existing->workspace_id == resolved)
    return false;
  if (existing && has_unsent_change(*existing)) {
    // Both devices changed it: an equal change needs nothing, another one waits for the user.
    if (same_content) return false;
    _remember_origin_device(change, payload);
    return record_incoming_conflict(*existing, change, payload, false, incoming);
  }

  // The case is made only for a change that is stored.
  const QString workspace_id =
      _ensure_synced_workspace(resolved, case_name, folder_path, str(payload, "source"), title, &index);
  const std::optional<QString> origin = _remember_origin_device(change, payload);
  Deadline d = existing.value_or(Deadline{});
  d.deadline_id = deadline_id;
  if (!existing) d.created_at = utc_now();
  d.workspace_id = workspace_id;  // the repository keeps the stored case
  d.title = title;
  d.due_at = due;
  d.is_completed = completed;
  d.entity_id = entity_id;
  d.remote_id = entity_id;
  d.sync_state = SyncState::SYNCED;
  d.version = incoming;
  d.deleted_at.reset();
  d.device_id = origin ? origin : (existing ? existing->device_id : std::nullopt);
  d.timezone = timezone;
  deadlines.save(d, DeadlineSaveOptions{false, false});
  DeadlineConflictRepository(store_).remove(deadline_id);
  return true;
}

int CloudSyncService::_apply_pulled_changes(const QJsonArray& changes) {
  if (changes.isEmpty()) return 0;
  LocalCaseIndex index(store_);
  int applied = 0;
  for (qsizetype start = 0; start < changes.size(); start += kApplyChunk) {
    const qsizetype end = std::min<qsizetype>(changes.size(), start + kApplyChunk);
    store_.write([&](SQLite::Database&) {
      for (qsizetype i = start; i < end; ++i) {
        if (!changes.at(i).isObject()) continue;
        try {
          if (apply_one_change(changes.at(i).toObject(), index)) ++applied;
        } catch (const std::exception& e) {
          if (!is_row_fault(e)) throw;
          platform::log("CLOUD_SYNC",
                        QStringLiteral("Incoming change skipped: ") + QString::fromUtf8(e.what()));
          index = LocalCaseIndex(store_);  // a case written for the skipped change was rolled back
        }
      }
    });
  }
  return applied;
}

// --- pull ---

QJsonObject CloudSyncService::pull_changes() {
  std::optional<Credentials> cred;
  if (auto skip = skip_reason(cred)) return *skip;
  return pull_as(*cred);
}

QJsonObject CloudSyncService::pull_as(const Credentials& cred) {
  events_->emit_event(QStringLiteral("SyncStarted"), {{"direction", "pull"}});

  std::optional<QString> since = cursor_.get();
  if (since && since->trimmed().isEmpty()) since.reset();
  int applied = 0;
  int pages = 0;
  bool cursor_reset = false;
  const int conflicts_before = incoming_conflicts_.load();
  QJsonObject answer;
  for (;;) {
    const CloudClientResponse r = client_->sync_pull(cred.token, cred.device_id, since, PULL_LIMIT);
    if (!still_signed_in_as(cred)) {
      if (pages == 0) return QJsonObject{{"skipped", true}, {"reason", "session_changed"}};
      break;  // the pages before stay applied, with their cursor
    }
    if (!r.ok && since && !cursor_reset && r.status_code == 400 &&
        r.data.value("error").toString() == QLatin1String("invalid_cursor")) {
      // A cursor the service cannot read would fail every pull from now on: start the
      // stream again from the beginning (applying a change twice changes nothing).
      platform::log("CLOUD_SYNC", QStringLiteral("The pull cursor was refused; pulling from the beginning"));
      cursor_.set(QString());
      since.reset();
      cursor_reset = true;
      continue;
    }
    const QJsonValue changes = r.data.value("changes");
    if (!r.ok || r.data.contains("raw") || !(changes.isUndefined() || changes.isArray())) {
      events_->emit_event(QStringLiteral("SyncFinished"),
                          {{"direction", "pull"}, {"ok", false}, {"status", r.status_code}});
      if (pages == 0) {
        QJsonObject failed = r.failed_object();
        if (cursor_reset) failed.insert("cursor_reset", true);
        return failed;
      }
      break;  // the pages before stay applied, with their cursor
    }
    ++pages;
    answer = r.data;
    applied += _apply_pulled_changes(changes.toArray());

    const QJsonValue cursor_value = r.data.value("cursor");
    QString next;
    if (cursor_value.isString())
      next = cursor_value.toString().trimmed();
    else if (cursor_value.isDouble() && cursor_value.toDouble() != 0)
      next = QString::number(static_cast<qint64>(cursor_value.toDouble()));
    bool advanced = false;
    if (!next.isEmpty()) {
      qint64 from = 0, to = 0;
      const bool both_numbers = since && numeric_cursor(*since, from) && numeric_cursor(next, to);
      if (both_numbers && to < from) {
        // A cursor that goes back would replay the log; the cursor check resets it when
        // the server really started over.
        answer.insert("cursor_ignored", next);
      } else {
        advanced = !since || next != *since;
        cursor_.set(next);
        since = next;
      }
    }
    if (!r.data.value("has_more").toBool() || !advanced || pages >= MAX_PULL_PAGES) break;
  }
  touch_last_sync();
  events_->emit_event(QStringLiteral("SyncFinished"),
                      {{"direction", "pull"}, {"ok", true}, {"applied", applied}});
  answer.insert("applied", applied);
  answer.insert("pages", pages);
  if (cursor_reset) answer.insert("cursor_reset", true);
  if (const int found = incoming_conflicts_.load() - conflicts_before; found > 0)
    answer.insert("conflicts", found);
  return answer;
}

// --- import ---

namespace {

// "Drafted" reports the service has not taken yet, kept in the account's database
// so that a lost one is sent again at every run (a claim never reported drafted
// lapses, and another desktop would draft the job again).
const QString kUnreportedDraftsKey = QStringLiteral("reply_jobs_unreported");

QJsonArray unreported_drafts(const CloudSyncSettingsStore& settings) {
  return QJsonDocument::fromJson(settings.get(kUnreportedDraftsKey).toUtf8()).array();
}

void put_unreported_drafts(const CloudSyncSettingsStore& settings, const QJsonArray& reports) {
  settings.put(kUnreportedDraftsKey,
               reports.isEmpty() ? QString()
                                 : QString::fromUtf8(QJsonDocument(reports).toJson(QJsonDocument::Compact)));
}

// Claims through the service, with the run's session and device.
class ServiceReplyJobClaims : public ReplyJobClaims {
 public:
  ServiceReplyJobClaims(std::shared_ptr<WorkspaceCloudClient> client, QString token, QString device_id,
                        CloudSyncSettingsStore settings)
      : client_(std::move(client)),
        token_(std::move(token)),
        device_id_(std::move(device_id)),
        settings_(std::move(settings)) {}

  // Sends the reports a lost answer left behind; keeps those still unanswered.
  void report_unreported() {
    const QJsonArray reports = unreported_drafts(settings_);
    if (reports.isEmpty()) return;
    QJsonArray left;
    for (const QJsonValue& v : reports) {
      const QJsonObject report = v.toObject();
      const QString job_id = report.value("job_id").toString();
      if (job_id.isEmpty()) continue;
      if (!send_drafted(job_id, static_cast<qint64>(report.value("version").toDouble(1))))
        left.append(report);
    }
    put_unreported_drafts(settings_, left);
  }

  Claim claim(const QString& job_id, qint64 version, const QString& draft_name,
              QString* earlier_draft_name) override {
    const CloudClientResponse r =
        client_->reply_job(token_, device_id_, QStringLiteral("claim"), job_id, version, draft_name);
    if (!r.ok || !r.data.value("claimed").isBool()) {
      platform::log("CLOUD_SYNC",
                    QStringLiteral("A reply job could not be claimed (status %1)").arg(r.status_code));
      return Claim::Unanswered;
    }
    if (!r.data.value("claimed").toBool()) return Claim::Elsewhere;
    if (earlier_draft_name) *earlier_draft_name = r.data.value("earlier_draft_name").toString();
    return Claim::Mine;
  }
  void drafted(const QString& job_id, qint64 version) override {
    if (send_drafted(job_id, version)) return;
    QJsonArray reports = unreported_drafts(settings_);
    reports.append(QJsonObject{{"job_id", job_id}, {"version", version}});
    put_unreported_drafts(settings_, reports);
  }
  Left cannot_draft(const QString& job_id, qint64 version) override {
    const CloudClientResponse r =
        client_->reply_job(token_, device_id_, QStringLiteral("cannot_draft"), job_id, version);
    if (!r.ok) {
      // Left open and asked again at the next run.
      platform::log("CLOUD_SYNC",
                    QStringLiteral("A reply job was not given up (status %1)").arg(r.status_code));
      return Left::Open;
    }
    if (r.data.value("drafted").toBool()) return Left::DraftedElsewhere;
    return r.data.value("ended").toBool() ? Left::NoDesktopCan : Left::Open;
  }

 private:
  // True once the service answered the report (an "ok" false says the claim is no
  // longer this desktop's: nothing more can be told).
  bool send_drafted(const QString& job_id, qint64 version) {
    const CloudClientResponse r =
        client_->reply_job(token_, device_id_, QStringLiteral("drafted"), job_id, version);
    if (r.ok && r.data.value("ok").isBool()) return true;
    platform::log("CLOUD_SYNC",
                  QStringLiteral("A drafted reply job was not reported (status %1)").arg(r.status_code));
    return false;
  }

  std::shared_ptr<WorkspaceCloudClient> client_;
  QString token_, device_id_;
  CloudSyncSettingsStore settings_;
};

}  // namespace

QJsonObject CloudSyncService::import_open_deadlines_from_cloud() {
  std::optional<Credentials> cred;
  if (auto skip = skip_reason(cred)) return *skip;
  return import_as(*cred);
}

QJsonObject CloudSyncService::import_as(const Credentials& cred) {
  // Registered once per account and device; again when the service forgot the device.
  if (settings_.get(REGISTERED_DEVICE_KEY) != cred.device_id) {
    try {
      register_device(QJsonValue(cred.token), cred.device_id);
    } catch (const std::exception& e) {
      platform::log("CLOUD_SYNC",
                    QStringLiteral("Device registration failed: ") + QString::fromUtf8(e.what()));
    }
  }
  const CloudClientResponse r =
      client_->list_deadlines(cred.token, cred.device_id, QStringLiteral("bell"), IMPORT_LIMIT);
  if (!still_signed_in_as(cred)) return QJsonObject{{"skipped", true}, {"reason", "session_changed"}};
  if (!r.ok) {
    if (r.status_code == 403 && r.data.value("error").toString() == QLatin1String("device_not_registered"))
      settings_.put(REGISTERED_DEVICE_KEY, QString());
    return r.failed_object();
  }
  const QJsonValue items = r.data.value("items");
  if (!items.isArray()) return QJsonObject{{"ok", true}, {"applied", 0}};

  QJsonArray changes;
  for (const QJsonValue& value : items.toArray()) {
    if (!value.isObject()) continue;
    const QJsonObject item = value.toObject();
    const QString entity_id = str(item, "entity_id").trimmed();
    if (entity_id.isEmpty()) continue;
    QJsonObject payload = item.value("payload").toObject();
    if (!payload.contains("entity_id")) payload.insert("entity_id", entity_id);
    if (!payload.contains("deadline_id")) payload.insert("deadline_id", entity_id);
    auto pick = [&](const char* key, const QString& fallback) {
      if (const auto v = opt_str(item, key)) return *v;
      if (const auto v = opt_str(payload, key)) return *v;
      return fallback;
    };
    payload.insert("title", pick("title", QString()));
    const QString due = pick("due_at", QString());
    if (!due.isEmpty()) payload.insert("due_at", due);
    payload.insert("timezone", pick("timezone", QStringLiteral("UTC")));
    payload.insert("workspace_id", pick("workspace_id", REMIND_LATER_WORKSPACE_ID));
    for (const char* key : {"case_name", "device_name"})
      if (!opt_str(payload, key) && opt_str(item, key))
        payload.insert(QLatin1String(key), *opt_str(item, key));
    payload.insert("is_completed", false);
    QJsonValue version = item.value("version");
    if (version.isUndefined() || version.isNull()) version = payload.value("version");
    if (version.isUndefined() || version.isNull()) version = 1;
    changes.append(QJsonObject{{"entity_type", "deadline"},
                               {"entity_id", entity_id},
                               {"operation", "upsert"},
                               {"version", version},
                               {"payload", payload}});
  }
  const int conflicts_before = incoming_conflicts_.load();
  const int applied = _apply_pulled_changes(changes);
  const int conflicts_found = incoming_conflicts_.load() - conflicts_before;

  QStringList drafts;
  try {
    const auto claims =
        std::make_shared<ServiceReplyJobClaims>(client_, cred.token, cred.device_id, settings_);
    claims->report_unreported();
    ReplyJobProcessorFactory factory = reply_jobs_;
    if (!factory) factory = registered_reply_job_processor_factory();
    if (factory) {
      if (auto processor = factory(store_)) {
        processor->set_claims(claims);
        for (const QJsonValue& c : changes)
          if (auto path = processor->process_imported_payload(c.toObject().value("payload").toObject()))
            drafts << *path;
        drafts << processor->process_open_jobs();
      }
    }
  } catch (const std::exception& e) {
    platform::log("CLOUD_SYNC",
                  QStringLiteral("Reply jobs of the import failed: ") + QString::fromUtf8(e.what()));
    drafts.clear();  // a failed reply job never fails the import
  }
  if (applied > 0 || !drafts.isEmpty()) touch_last_sync();
  QJsonObject result{{"ok", true},
                     {"applied", applied},
                     {"fetched", int(changes.size())},
                     {"legal_replies", int(drafts.size())}};
  if (conflicts_found > 0) result.insert("conflicts", conflicts_found);
  return result;
}

// --- backfill ---

int CloudSyncService::backfill_cases() noexcept {
  try {
    if (!is_enabled()) return 0;
    QSet<QString> waiting;
    for (const SyncQueueEntry& row : queue_.list_pending(2000)) {
      if (row.entity_type == QLatin1String("case"))
        waiting.insert(row.entity_id);
      else if (row.entity_id.startsWith(CASE_CATALOG_ENTITY_PREFIX))
        waiting.insert(row.entity_id.mid(CASE_CATALOG_ENTITY_PREFIX.size()));
    }
    int queued = 0;
    // One transaction for the whole catalogue; each case is its own savepoint.
    store_.write([&](SQLite::Database&) {
      for (const Workspace& w : WorkspaceRepository(store_).list_all()) {
        const QString id = w.workspace_id();
        if (waiting.contains(id)) continue;
        if (is_remind_later_workspace(id, w.metadata.name) || is_prepare_legal_reply_workspace(id)) continue;
        const auto entry = case_catalog_entry_of(w);
        if (!entry) continue;
        if (queue_case_upsert(*entry)) {
          waiting.insert(id);
          ++queued;
        }
      }
    });
    return queued;
  } catch (const std::exception& e) {
    platform::log("CLOUD_SYNC", QStringLiteral("Backfill of cases failed: ") + QString::fromUtf8(e.what()));
    return 0;
  } catch (...) {
    platform::log("CLOUD_SYNC", QStringLiteral("Backfill of cases failed"));
    return 0;
  }
}

int CloudSyncService::backfill_deadlines() noexcept {
  try {
    if (!is_enabled()) return 0;
    // A change in flight waits too: queued again it would go up a second time, under
    // an id of its own, and could pass a delete the first one would be refused for.
    QSet<QString> waiting = queue_.waiting_entities();
    int queued = 0;
    store_.write([&](SQLite::Database&) {
      const WorkspaceRepository cases(store_);
      QHash<QString, std::optional<Workspace>> case_of;
      for (const Deadline& d : DeadlineRepository(store_).list_needing_sync()) {
        const QString id = d.entity_id && !d.entity_id->isEmpty() ? *d.entity_id : d.deadline_id;
        if (waiting.contains(id)) continue;
        if (!case_of.contains(d.workspace_id)) case_of.insert(d.workspace_id, cases.get(d.workspace_id));
        const std::optional<Workspace>& w = case_of[d.workspace_id];
        std::optional<QString> name, folder;
        if (w) {
          name = w->metadata.name;
          folder = get_folder_path(w->metadata.description);
        }
        queue_deadline_upsert(d, name, folder);
        waiting.insert(id);
        ++queued;
      }
    });
    return queued;
  } catch (const std::exception& e) {
    platform::log("CLOUD_SYNC",
                  QStringLiteral("Backfill of deadlines failed: ") + QString::fromUtf8(e.what()));
    return 0;
  } catch (...) {
    platform::log("CLOUD_SYNC", QStringLiteral("Backfill of deadlines failed"));
    return 0;
  }
}

}  // namespace sw
