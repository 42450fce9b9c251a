/*
 * Turns each cloud operation into a method, path, query and JSON body, and passes them to call.
 * There the address and the cancel flag are checked before anything is sent, so a refused call
 * never releases the token. The outcome becomes one CloudClientResponse: a failure without an
 * answer keeps status 0, while an HTTP error keeps its status and the server's body. The base URL
 * and prefix are fixed at construction.
 */
#include "smart_workspace/infrastructure/cloud/workspace_cloud_client.h"

#include <QJsonDocument>
#include <QUrlQuery>

#include "core/settings/service_origin.h"
#include "platform/http.h"

namespace sw {

namespace {

// The default prefix and the paths below begin with a slash, so a base that kept its own would
// give a double one.
QString strip_trailing_slashes(QString text) {
  while (text.endsWith(QLatin1Char('/'))) text.chop(1);
  return text;
}

// A variable that is blank or holds only spaces counts as unset.
QString configured_base_url() {
  const QString env = qEnvironmentVariable("TOLVAN_WORKSPACE_CLOUD_URL").trimmed();
  return env.isEmpty() ? docs_core_url() : docs_core_url(env);
}

// Tests whether the variable exists, not whether it has text: an empty value is a valid choice
// that puts the paths straight after the base URL.
QString configured_prefix() {
  if (qEnvironmentVariableIsSet("TOLVAN_WORKSPACE_API_PREFIX"))
    return qEnvironmentVariable("TOLVAN_WORKSPACE_API_PREFIX");
  return WorkspaceCloudClient::DEFAULT_PREFIX;
}

// ok and status_code keep their defaults, false and 0, which is how callers tell this from an HTTP
// error.
CloudClientResponse transport_failure(const QString& text, platform::http::ErrorKind kind) {
  CloudClientResponse r;
  r.error_kind = kind;
  r.data = QJsonObject{{"error", text}};
  return r;
}

}  // namespace

// "error" holds the whole data object, so a transport failure comes out nested, as {"error":
// {"error": text}}.
QJsonObject CloudClientResponse::failed_object() const {
  return QJsonObject{{"ok", false}, {"status_code", status_code}, {"error", data}};
}

// A base URL passed in is only trimmed here and does not go through docs_core_url; call checks the
// resulting address on every request.
WorkspaceCloudClient::WorkspaceCloudClient(const std::optional<QString>& base_url,
                                           const std::optional<QString>& path_prefix, int timeout_ms)
    : base_url_(strip_trailing_slashes(base_url ? base_url->trimmed() : configured_base_url())),
      prefix_(path_prefix ? *path_prefix : configured_prefix()),
      timeout_ms_(timeout_ms) {}

CloudClientResponse WorkspaceCloudClient::register_device(const QString& token, const QString& device_id,
                                                          const QString& platform, const QString& device_name,
                                                          const QString& app_version) const {
  // push_token is sent as an explicit null.
  const QJsonObject body{{"device_id", device_id},
                         {"platform", platform},
                         {"device_name", device_name},
                         {"app_version", app_version},
                         {"push_token", QJsonValue()}};
  return call("POST", QStringLiteral("/devices/register"), {},
              QJsonDocument(body).toJson(QJsonDocument::Compact), token, device_id, std::nullopt);
}

CloudClientResponse WorkspaceCloudClient::sync_push(const QString& token, const QString& device_id,
                                                    const QJsonArray& mutations,
                                                    const std::optional<QString>& device_cursor,
                                                    const std::optional<QString>& idempotency_key) const {
  // A missing cursor is sent as null, unlike in sync_pull, which leaves the parameter out.
  const QJsonObject body{{"mutations", mutations},
                         {"device_cursor", device_cursor ? QJsonValue(*device_cursor) : QJsonValue()}};
  return call("POST", QStringLiteral("/sync/push"), {}, QJsonDocument(body).toJson(QJsonDocument::Compact),
              token, device_id, idempotency_key);
}

CloudClientResponse WorkspaceCloudClient::reply_job(const QString& token, const QString& device_id,
                                                    const QString& action, const QString& job_id,
                                                    qint64 version, const QString& draft_name) const {
  // All the actions go to the same path, and the body's "action" tells them apart. The draft name
  // is added only when there is one.
  QJsonObject body{{"action", action}, {"job_id", job_id}, {"version", version}};
  if (!draft_name.isEmpty()) body.insert("draft_name", draft_name);
  return call("POST", QStringLiteral("/reply-jobs/claim"), {},
              QJsonDocument(body).toJson(QJsonDocument::Compact), token, device_id, std::nullopt);
}

CloudClientResponse WorkspaceCloudClient::sync_pull(const QString& token, const QString& device_id,
                                                    const std::optional<QString>& cursor, int limit) const {
  QList<QPair<QString, QString>> query{{QStringLiteral("limit"), QString::number(limit)}};
  // An empty cursor is treated like none, so the pull is asked for without a starting point.
  if (cursor && !cursor->isEmpty()) query.append({QStringLiteral("since_cursor"), *cursor});
  return call("GET", QStringLiteral("/sync/pull"), query, std::nullopt, token, device_id, std::nullopt);
}

CloudClientResponse WorkspaceCloudClient::sync_status(const QString& token, const QString& device_id) const {
  return call("GET", QStringLiteral("/sync/status"), {}, std::nullopt, token, device_id, std::nullopt);
}

CloudClientResponse WorkspaceCloudClient::list_deadlines(const QString& token, const QString& device_id,
                                                         const QString& scope, int limit) const {
  const QList<QPair<QString, QString>> query{{QStringLiteral("scope"), scope},
                                             {QStringLiteral("limit"), QString::number(limit)}};
  return call("GET", QStringLiteral("/deadlines"), query, std::nullopt, token, device_id, std::nullopt);
}

// Shared path of all operations. The order matters: build the URL, check it, check for
// cancellation, and only then attach the token and send.
CloudClientResponse WorkspaceCloudClient::call(const QByteArray& method, const QString& path,
                                               const QList<QPair<QString, QString>>& query,
                                               const std::optional<QByteArray>& body, const QString& token,
                                               const QString& device_id,
                                               const std::optional<QString>& idempotency_key) const {
  QUrl url(base_url_ + prefix_ + path);
  if (!query.isEmpty()) {
    QUrlQuery q;
    // Values are encoded before they are added because QUrlQuery leaves "+" as it is, and many
    // servers read that as a space. A cursor "a+b" travels as "a%2Bb", and an "&" inside a value
    // cannot start a new parameter.
    for (const auto& [key, value] : query)
      q.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(q.query(QUrl::FullyEncoded), QUrl::StrictMode);
  }
  // Error texts and shown_as use the address without its query, which keeps cursors out of
  // messages.
  const QString where = url.toString(QUrl::RemoveQuery);
  // An empty base, for example, leaves only "/api/v1/workspace/sync/pull", which is relative and
  // has no host.
  if (!url.isValid() || url.isRelative() || url.host().isEmpty())
    return transport_failure(QStringLiteral("Invalid URL: %1").arg(where),
                             platform::http::ErrorKind::AddressRefused);
  // The bearer token goes only to https, or to this machine over http.
  if (!is_allowed_service_origin(url.scheme() + QStringLiteral("://") + url.authority()))
    return transport_failure(
        QStringLiteral("Refused address %1: only https, or http on this machine").arg(where),
        platform::http::ErrorKind::AddressRefused);
  // With the flag already set no connection is started. The same flag goes into the request below,
  // to end a call under way.
  if (cancel_ && cancel_->load())
    return transport_failure(QStringLiteral("Request cancelled: %1").arg(where),
                             platform::http::ErrorKind::Cancelled);

  platform::http::Request request;
  request.method = method;
  request.url = url;
  // Calls without a body, such as the GET ones, pass an empty array.
  request.body = body.value_or(QByteArray());
  request.headers = {{"Authorization", "Bearer " + token.toUtf8()},
                     {"X-Device-Id", device_id.toUtf8()},
                     {"Content-Type", "application/json"},
                     {"Accept", "application/json"}};
  // An empty key counts as none, and the header is then left out.
  if (idempotency_key && !idempotency_key->isEmpty())
    request.headers.append({"Idempotency-Key", idempotency_key->toUtf8()});
  request.timeout_ms = timeout_ms_;
  request.max_bytes = MAX_RESPONSE_BYTES;
  request.cancel = cancel_;
  request.shown_as = where;
  request.hold_user_input = false;
  const platform::http::Outcome answer = platform::http::send(request);

  CloudClientResponse out;
  if (!answer.ok) {
    out = transport_failure(answer.error, answer.kind);
  } else {
    // An answer of 404 gives ok false, status_code 404 and ErrorKind::Status, with the body still
    // in data. Any status below 400 counts as ok.
    out.status_code = answer.response.status;
    out.ok = out.status_code < 400;
    if (!out.ok) out.error_kind = platform::http::ErrorKind::Status;
    const QByteArray& bytes = answer.response.body;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // The body's form does not affect ok: a 200 with an HTML page stays ok and lands under "raw".
    // So does an array such as [1], which parses but is no object, and an empty body, which gives
    // {"raw": ""}.
    if (error.error == QJsonParseError::NoError && doc.isObject())
      out.data = doc.object();
    else
      out.data = QJsonObject{{"raw", QString::fromUtf8(bytes)}};
  }
  return out;
}

}  // namespace sw
