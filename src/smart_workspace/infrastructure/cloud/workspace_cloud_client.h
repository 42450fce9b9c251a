#pragma once
// The HTTP client of the workspace cloud interface: device registration, push,
// pull, status and the open-deadline list, each with bearer authentication and the
// device id header. No call throws for a network or server failure: each answers
// with one response record. Usable from any thread (a connection per call, on the
// calling thread).
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <atomic>
#include <optional>

#include "platform/http.h"

namespace sw {

struct CloudClientResponse {
  bool ok = false;      // final status below 400
  int status_code = 0;  // 0 when no answer arrived
  // The body when it is a JSON object; {"raw": text} for any other body;
  // {"error": text} when no answer arrived.
  QJsonObject data;
  // What kind of failure this is (None for an answer below 400).
  platform::http::ErrorKind error_kind = platform::http::ErrorKind::None;
  // {"ok": false, "status_code", "error": data}.
  QJsonObject failed_object() const;
};

class WorkspaceCloudClient {
 public:
  static constexpr int DEFAULT_TIMEOUT_MS = 15000;
  // Answers larger than this are refused unread past it (a pull page is about 4 MB).
  static constexpr qint64 MAX_RESPONSE_BYTES = 32LL * 1024 * 1024;
  static inline const QString DEFAULT_PREFIX = QStringLiteral("/api/v1/workspace");

  // Without a base URL: TOLVAN_WORKSPACE_CLOUD_URL (through the service-origin rule),
  // else the service origin. Without a prefix: TOLVAN_WORKSPACE_API_PREFIX when the
  // variable exists (even empty), else DEFAULT_PREFIX.
  explicit WorkspaceCloudClient(const std::optional<QString>& base_url = std::nullopt,
                                const std::optional<QString>& path_prefix = std::nullopt,
                                int timeout_ms = DEFAULT_TIMEOUT_MS);

  const QString& base_url() const { return base_url_; }
  const QString& path_prefix() const { return prefix_; }
  int timeout_ms() const { return timeout_ms_; }
  // When the flag turns true, a call under way is abandoned (stopping at quit).
  void set_cancel_flag(const std::atomic<bool>* flag) { cancel_ = flag; }

  CloudClientResponse register_device(const QString& token, const QString& device_id, const QString& platform,
                                      const QString& device_name,
                                      const QString& app_version = QString()) const;
  CloudClientResponse sync_push(const QString& token, const QString& device_id, const QJsonArray& mutations,
                                const std::optional<QString>& device_cursor = std::nullopt,
                                const std::optional<QString>& idempotency_key = std::nullopt) const;
  CloudClientResponse sync_pull(const QString& token, const QString& device_id,
                                const std::optional<QString>& cursor = std::nullopt, int limit = 500) const;
  // A reply job's claim: "claim", "drafted" or "cannot_draft" for one version of the job;
  // a claim names the draft file it is about to write.
  CloudClientResponse reply_job(const QString& token, const QString& device_id, const QString& action,
                                const QString& job_id, qint64 version,
                                const QString& draft_name = QString()) const;
  CloudClientResponse sync_status(const QString& token, const QString& device_id) const;
  CloudClientResponse list_deadlines(const QString& token, const QString& device_id,
                                     const QString& scope = QStringLiteral("bell"), int limit = 200) const;

 private:
  CloudClientResponse call(const QByteArray& method, const QString& path,
                           const QList<QPair<QString, QString>>& query, const std::optional<QByteArray>& body,
                           const QString& token, const QString& device_id,
                           const std::optional<QString>& idempotency_key) const;

  QString base_url_;
  QString prefix_;
  int timeout_ms_;
  const std::atomic<bool>* cancel_ = nullptr;
};

}  // namespace sw
