#pragma once
// Cloud sync of one account's deadlines and case catalogue through an outbox: local
// changes become outbox rows when they happen; a run pushes them, checks the cursor,
// pulls the changes made elsewhere and imports the server's open deadlines. Steps
// answer with result objects ({"skipped": true, "reason"} or {"ok": false,
// "status_code", "error"} or the step's own result) instead of throwing for a
// server or network failure. Documents never leave the machine.
//
// Errors: a server or network failure is never thrown: each step answers its
// result object, and a step that cannot run answers {"skipped": true, "reason"}.
// What is thrown means the local side failed: the account database cannot be read
// or written (SQLite::Exception), or sync_now was cancelled while it waited for
// another run (RuntimeError). The outbox rows of a push that failed stay queued.
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/utc_time.h"
#include "smart_workspace/application/cloud_outbox.h"
#include "smart_workspace/infrastructure/cloud/cloud_payloads.h"
#include "smart_workspace/infrastructure/cloud/workspace_cloud_client.h"
#include "smart_workspace/infrastructure/persistence/local_store.h"
#include "smart_workspace/infrastructure/persistence/sync_stores.h"

namespace sw {

struct CloudEvent {
  QString event_type;
  QJsonObject payload;
  QString event_id;  // a random UUID, hyphenated
  UtcTime occurred_at;
  std::optional<QString> correlation_id;
};

// Handlers run on the emitting thread, those of the type first and then those of "*";
// a handler's failure reaches the emitting operation.
class InProcessEventBus {
 public:
  using Handler = std::function<void(const CloudEvent&)>;
  void subscribe(const QString& event_type, Handler handler);
  void publish(const CloudEvent& event) const;
  CloudEvent emit_event(const QString& event_type, const QJsonObject& payload = {}) const;

 private:
  mutable std::mutex mutex_;
  QMap<QString, QList<Handler>> handlers_;
};

// Which desktop of the account drafts a reply job: the first that claims it through
// the service. A desktop that cannot draft a job gives it up for the others.
class ReplyJobClaims {
 public:
  enum class Claim { Mine, Elsewhere, Unanswered };
  // After this desktop gave a job up: others may still draft it, none can, or one did.
  enum class Left { Open, NoDesktopCan, DraftedElsewhere };
  virtual ~ReplyJobClaims() = default;
  // `draft_name` is the file this desktop is about to write. A claim taken over from
  // a desktop that never reported sets `earlier_draft_name` to the file that one meant
  // to write, so that a draft it did write is not made twice.
  virtual Claim claim(const QString& job_id, qint64 version, const QString& draft_name,
                      QString* earlier_draft_name) = 0;
  virtual void drafted(const QString& job_id, qint64 version) = 0;
  virtual Left cannot_draft(const QString& job_id, qint64 version) = 0;
};

// Reply-preparation jobs that arrive with the import of open deadlines are handed to
// a processor when one is registered (reply drafting registers it).
class ReplyJobProcessor {
 public:
  virtual ~ReplyJobProcessor() = default;
  // The claims of the run's account; without them this desktop is the only one.
  virtual void set_claims(std::shared_ptr<ReplyJobClaims> claims) { (void)claims; }
  // The path of a draft produced for this payload, or absent.
  virtual std::optional<QString> process_imported_payload(const QJsonObject& payload) = 0;
  // Drafts for open job deadlines still waiting.
  virtual QStringList process_open_jobs() = 0;
};
using ReplyJobProcessorFactory = std::function<std::unique_ptr<ReplyJobProcessor>(const LocalStore&)>;
void set_reply_job_processor_factory(ReplyJobProcessorFactory factory);
ReplyJobProcessorFactory registered_reply_job_processor_factory();

// The session (an object with "sessionToken", "access_token" or "token") or a bare token.
using SessionTokenProvider = std::function<std::optional<QJsonValue>()>;
using DeviceIdProvider = std::function<std::optional<QString>()>;

struct CloudSyncServiceParts {
  LocalStore store;
  std::shared_ptr<WorkspaceCloudClient> client;  // null: one from the environment
  std::shared_ptr<InProcessEventBus> events;     // null: a new one
  SessionTokenProvider token_provider;           // null: no session, every step skips
  DeviceIdProvider device_id_provider;           // null: this machine's device id
  ReplyJobProcessorFactory reply_jobs;           // null: the registered one, if any
};

class CloudSyncService : public CloudSyncOutbox {
 public:
  static constexpr int PUSH_BATCH = 100;
  static constexpr int PULL_LIMIT = 500;
  static constexpr int IMPORT_LIMIT = 200;
  // An in-flight row whose push ended without an answer goes back to the queue after this.
  static constexpr int IN_FLIGHT_LEASE_SECONDS = 300;
  // A pull follows "has_more" for at most this many pages in one run.
  static constexpr int MAX_PULL_PAGES = 1000;
  // The device id the service last registered for this account; the registration is
  // made again only when it differs or the service no longer knows the device.
  static inline const QString REGISTERED_DEVICE_KEY = QStringLiteral("registered_device_id");

  explicit CloudSyncService(CloudSyncServiceParts parts);
  explicit CloudSyncService(LocalStore store);

  // The given text trimmed, or the first non-blank of "sessionToken", "access_token",
  // "token" of an object; absent otherwise.
  static std::optional<QString> resolve_session_token(const std::optional<QJsonValue>& token);

  // --- switch and device ---
  bool is_enabled() const override;
  bool enable(const std::optional<QJsonValue>& token = std::nullopt,
              const std::optional<QString>& device_id = std::nullopt);
  void disable();
  bool ensure_enabled_if_authenticated() noexcept;
  bool register_device(const std::optional<QJsonValue>& token = std::nullopt,
                       const std::optional<QString>& device_id = std::nullopt);

  // --- outbox ---
  void queue_deadline_upsert(const Deadline& deadline, const std::optional<QString>& case_name,
                             const std::optional<QString>& case_folder_path) override;
  void queue_deadline_delete(const QString& entity_id) override;
  void queue_deadline_delete_of(const Deadline& deadline) override;
  bool queue_case_upsert(const CaseCatalogEntry& entry) override;
  int pending_deadline_count() const override;

  // --- a run ---
  QJsonObject push_pending();
  QJsonObject reconcile_sync_cursor();
  QJsonObject pull_changes();
  QJsonObject import_open_deadlines_from_cloud();
  int backfill_cases() noexcept;
  int backfill_deadlines() noexcept;
  // Push, cursor check, pull and import, under the account's run lock: runs on one
  // account database never overlap in this process. {"push", "reconcile", "pull", "import"}.
  // The run keeps the session and device it started with; once the session differs
  // (a sign-out, another account signed in) it stops, and each step left is
  // {"skipped": true, "reason": "session_changed"}. With enable_first sync is first
  // switched on with that session, as ensure_enabled_if_authenticated does.
  QJsonObject sync_now(bool enable_first = false);

  // --- status ---
  int pending_count() const;
  QJsonObject get_local_status() const;
  QJsonObject get_deadline_summary() const;

  // --- the scheduler's hook ---
  void attach_auto_sync(std::function<void()> callback);
  void request_auto_sync();

  // Abandons the call under way and any wait for the run lock (quit); later calls
  // return at once until reset_cancel.
  void request_cancel() { cancel_.store(true); }
  void reset_cancel() { cancel_.store(false); }

  const CloudSyncSettingsStore& settings() const { return settings_; }
  InProcessEventBus& events() { return *events_; }
  const LocalStore& store() const { return store_; }
  WorkspaceCloudClient& client() { return *client_; }

 private:
  // Internals of the pull and import, open for tests.
  int _apply_pulled_changes(const QJsonArray& changes);
  QString _ensure_synced_workspace(const QString& workspace_id, const QString& case_name,
                                   const std::optional<QString>& folder_path, const QString& source,
                                   const QString& title, LocalCaseIndex* index = nullptr);
  std::optional<QString> _remember_origin_device(const QJsonObject& change, const QJsonObject& payload);
  struct Credentials {
    QString token;
    QString device_id;
  };
  std::optional<QString> lookup_token() const;
  std::optional<QString> lookup_device_id() const;
  std::optional<Credentials> credentials() const;
  // Whether the session and device are still those a run started with.
  bool still_signed_in_as(const Credentials& cred) const;
  bool ensure_enabled_as(const std::optional<Credentials>& cred) noexcept;
  // The steps of a run, with its credentials.
  QJsonObject push_as(const Credentials& cred);
  QJsonObject reconcile_as(const Credentials& cred);
  QJsonObject pull_as(const Credentials& cred);
  QJsonObject import_as(const Credentials& cred);
  // Absent when the step may run; else its skipped object.
  std::optional<QJsonObject> skip_reason(std::optional<Credentials>& out) const;
  void touch_last_sync();
  bool apply_one_change(const QJsonObject& change, LocalCaseIndex& index);
  void queue_delete(const QString& entity_id, std::optional<int> read_version);
  // The service's version a change of this entity to `version` was made on.
  int base_version_of(const QString& entity_id, int version) const;
  // One batch of the push; `progress` tells whether any row left the queue.
  QJsonObject push_batch(const Credentials& cred, bool& ok, bool& progress, int& accepted, int& conflicts,
                         int& set_aside);
  // Records the server's side of a deadline this device's push crossed.
  void record_push_conflict(const QJsonObject& conflict, const QString& operation);
  // Whether the deadline holds a change of this device that the server has not taken.
  bool has_unsent_change(const Deadline& local) const;
  // Keeps an incoming change beside the local one as a conflict; the local row stays.
  // False when the conflict already held that other side.
  bool record_incoming_conflict(const Deadline& local, const QJsonObject& change, const QJsonObject& payload,
                                bool deleted, int version);

  LocalStore store_;
  CloudSyncSettingsStore settings_;
  SyncQueueRepository queue_;
  SyncCursorRepository cursor_;
  std::shared_ptr<WorkspaceCloudClient> client_;
  std::shared_ptr<InProcessEventBus> events_;
  SessionTokenProvider token_provider_;
  DeviceIdProvider device_id_provider_;
  ReplyJobProcessorFactory reply_jobs_;
  mutable std::mutex callback_mutex_;
  std::function<void()> auto_sync_;
  std::atomic<bool> cancel_{false};
  // Conflicts found by incoming changes, counted so that a run can tell of new ones.
  std::atomic<int> incoming_conflicts_{0};
};

struct SmartWorkspaceContext;
// The context's outbox as the sync service the account side made, or null.
std::shared_ptr<CloudSyncService> cloud_sync_service_of(const SmartWorkspaceContext& context);

}  // namespace sw
