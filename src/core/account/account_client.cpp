/*
 * Builds the requests to the account service, sends them through account_http and turns the
 * answers into JSON or thrown errors. A process-wide state behind one mutex holds the two origins
 * and the timeout; a request takes its origin and timeout from there when it is built. Sign-in and
 * the version check are split into a request half and an answer half, which can be used apart
 * around another way of sending. Sign-in turns refusals into text for the user, while the other
 * calls throw the general status error from 400 upwards.
 */
#include "core/account/account_client.h"

#include <QJsonDocument>
#include <QUrlQuery>
#include <cstdio>
#include <mutex>

#include "core/account/device_service.h"
#include "core/settings/service_origin.h"
#include "core/settings/version.h"
#include "platform/format_rules.h"
#include "platform/json_writer.h"
#include "platform/log.h"
#include "translations/translation_manager.h"

namespace {

// One mutex guards all the fields. It is not recursive, so code that holds it must not call an
// AccountClient getter, each of which locks for itself. An unset origin means that nobody has read
// or set it yet.
struct ClientState {
  std::mutex mutex;
  std::optional<QString> base_url;
  std::optional<QString> web_origin;
  int timeout_ms = AccountClient::TIMEOUT_MS;
};

// A local static is built on the first call, safely across threads, so static objects elsewhere
// can use the client whatever order they are initialised in.
ClientState& state() {
  static ClientState s;
  return s;
}

// Bodies come as platform::Json rather than QJsonObject, because a QJsonObject sorts its keys.
QByteArray ordered_body(const platform::Json& json) {
  return platform::write_json(json, platform::JsonStyle{});
}

account_http::Request make_request(const QByteArray& method, const QUrl& url, const QByteArray& body = {}) {
  account_http::Request request;
  request.method = method;
  request.url = url;
  request.body = body;
  // The timeout is read once, here: a later set_timeout_ms affects only requests built after it.
  request.timeout_ms = AccountClient::timeout_ms();
  return request;
}

void raise_for_status(const account_http::Response& response, const QStringList& secrets = {}) {
  // 399 passes and 400 throws, so a redirect status goes on to the caller's handling of the body.
  if (response.status >= 400) throw account_http::status_error(response, secrets);
}

// An origin without trailing slashes; anything but an allowed origin is refused.
QString allowed_origin(const QString& origin) {
  // Spaces go before slashes, otherwise a trailing space would hide the slashes: an origin ending
  // in "// " loses the space, then both slashes.
  QString value = origin.trimmed();
  while (value.endsWith(QLatin1Char('/'))) value.chop(1);
  // The check sees the cleaned value, which is exactly what the setters store.
  if (!is_allowed_service_origin(value))
    throw ValueError(QStringLiteral("Not an allowed service origin: %1").arg(value));
  return value;
}

}  // namespace

QString AccountClient::base_url() {
  ClientState& s = state();
  std::lock_guard lock(s.mutex);
  // The default is asked for once and then kept; an origin set earlier means it is not asked for
  // at all. The call runs with the mutex held, so it must not come back into this client.
  if (!s.base_url) s.base_url = docs_core_url();
  return *s.base_url;
}

void AccountClient::set_base_url(const QString& origin) {
  // Checked before the lock is taken and before anything changes: a refused origin throws and
  // leaves the old one in force.
  const QString value = allowed_origin(origin);
  ClientState& s = state();
  std::lock_guard lock(s.mutex);
  s.base_url = value;
}

int AccountClient::timeout_ms() {
  ClientState& s = state();
  std::lock_guard lock(s.mutex);
  return s.timeout_ms;
}

void AccountClient::set_timeout_ms(int ms) {
  ClientState& s = state();
  std::lock_guard lock(s.mutex);
  s.timeout_ms = ms;
}

QString AccountClient::public_web_origin() {
  ClientState& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.web_origin) s.web_origin = docs_web_url();
  return *s.web_origin;
}

void AccountClient::set_public_web_origin(const QString& origin) {
  const QString value = allowed_origin(origin);
  ClientState& s = state();
  std::lock_guard lock(s.mutex);
  s.web_origin = value;
}

// The authority rather than the bare host, so a port in the origin stays visible in the text.
QString AccountClient::public_web_host() { return QUrl(public_web_origin()).authority(); }

// The path is joined on as it stands, so it must begin with a slash; without one it would run into
// the host name.
QUrl AccountClient::public_web_url(const QString& path) { return QUrl(public_web_origin() + path); }

QString AccountClient::update_required_text() {
  return t(QStringLiteral("This app version is no longer supported. Download the latest Tolvan Docs from ")) +
         public_web_host() + QLatin1Char('.');
}

// Keys and values are percent-encoded before they enter the query, so separators inside them
// survive: the value "a+b&c" travels as "a%2Bb%26c". Left raw, the "&" would begin a new parameter
// and many servers would read the "+" as a space.
QUrl AccountClient::endpoint_url(const QString& endpoint, const QList<QPair<QString, QString>>& params) {
  QUrl url(base_url() + endpoint);
  if (!params.isEmpty()) {
    QUrlQuery query;
    for (const auto& [key, value] : params)
      query.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(key)),
                         QString::fromLatin1(QUrl::toPercentEncoding(value)));
    // StrictMode takes the text as already encoded, with no attempt to correct it. Without
    // parameters this is skipped and the address gets no question mark.
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
  }
  return url;
}

QJsonValue AccountClient::parse_json(const QByteArray& body) {
  // Wrapped in a list so that any JSON value, not only objects and arrays, parses.
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]", &error);
  // The size check catches what the added brackets would let through: "true" becomes [true] and is
  // accepted, an empty body becomes [] and "1,2" becomes two values, and both are refused.
  if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
    throw ValueError(QStringLiteral("Invalid JSON in the answer: %1")
                         .arg(error.error != QJsonParseError::NoError ? error.errorString()
                                                                      : QStringLiteral("not one value")));
  return doc.array().at(0);
}

// Does not throw on a bad body, unlike parse_json: an HTML error page or a bare array gives an
// empty object, and the caller falls back on the status.
QJsonObject AccountClient::error_payload(const QByteArray& body) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return {};
  return doc.object();
}

// The first field that is set wins, from the most readable to the least: with both "detail" and
// "error" present, "detail" is returned. Empty when none is set.
QString AccountClient::error_message(const QJsonObject& payload) {
  for (const char* key : {"message", "detail", "error"}) {
    const QJsonValue v = payload.value(QLatin1String(key));
    if (platform::json_is_set(v)) return platform::json_text(v);
  }
  return {};
}

// Here "error" is read as a code and comes before "error_code"; error_message reads the same field
// as its last resort.
std::optional<QString> AccountClient::error_code(const QJsonObject& payload) {
  for (const char* key : {"error", "error_code"}) {
    const QJsonValue v = payload.value(QLatin1String(key));
    if (platform::json_is_set(v)) return platform::json_text(v);
  }
  return std::nullopt;
}

QJsonValue AccountClient::get(const QString& endpoint, const QList<QPair<QString, QString>>& params,
                              const QStringList& secrets) {
  account_http::Request request = make_request("GET", endpoint_url(endpoint, params));
  // The secrets go to the sender with the request and, separately, to the status error below; both
  // need them.
  request.secrets = secrets;
  const account_http::Response response = account_http::send(request);
  raise_for_status(response, secrets);
  return parse_json(response.body);
}

// Derived from the general timeout, so changing that one also changes how long a sign-in may take.
int AccountClient::login_timeout_ms() { return timeout_ms() * LOGIN_TIMEOUT_FACTOR; }

account_http::Request AccountClient::login_request(const QString& email, const QString& password,
                                                   const QString& device_id) {
  // A device detail that is missing or not a string is sent as an empty string, so the body has
  // the same keys on every device.
  const QJsonObject device = DeviceService::get_device_metadata();
  const platform::Json body = platform::Json::object({
      {QStringLiteral("email"), email},
      {QStringLiteral("password"), password},
      {QStringLiteral("device_id"), device_id},
      {QStringLiteral("device_name"), device.value("device_name").toString()},
      {QStringLiteral("platform"), device.value("platform").toString()},
      {QStringLiteral("platform_version"), device.value("platform_version").toString()},
      {QStringLiteral("hostname"), device.value("hostname").toString()},
      {QStringLiteral("app_version"), app_version()},
  });
  const QUrl url = endpoint_url(QString::fromLatin1(LOGIN_ENDPOINT));
  // The console lines of the sign-in request: never the e-mail, password or answer.
  platform::log("LOGIN", "POST " + url.toString(QUrl::FullyEncoded));
  account_http::Request request = make_request("POST", url, ordered_body(body));
  // Must follow make_request, which has already put in the general timeout.
  request.timeout_ms = login_timeout_ms();
  return request;
}

// The order of the checks matters: the Google case is a 401 too and must come before the general
// 401 text, and the specific refusals must come before the branch that shows the server's own
// message.
QJsonObject AccountClient::login_answer(const account_http::Response& response) {
  platform::log("LOGIN", "status=" + QString::number(response.status));
  if (response.status >= 400) {
    const QJsonObject payload = error_payload(response.body);
    const QString message = error_message(payload);
    // Matches the server's English sentence exactly. Any change in its wording sends these users
    // to the general wrong-credentials text.
    if (response.status == 401 && message == QLatin1String("This account uses Google Sign-In."))
      throw AccountError(t(QStringLiteral("ACCOUNT_USES_GOOGLE_SIGN_IN")));
    // Both statuses give one text that does not say which of the credentials was wrong.
    if (response.status == 401 || response.status == 422)
      throw AccountError(t(QStringLiteral("One or more login credentials are incorrect.")));
    // A 403 with any other code falls through to the server's message or the status error.
    if (response.status == 403 && error_code(payload) == QStringLiteral("APP_UPDATE_REQUIRED")) {
      QString text = message.isEmpty() ? update_required_text() : message;
      // The link is accepted under two spellings, the underscored one first, and is added as a
      // paragraph of its own.
      QJsonValue download = payload.value(QStringLiteral("download_url"));
      if (!platform::json_is_set(download)) download = payload.value(QStringLiteral("downloadUrl"));
      if (platform::json_is_set(download)) text += QStringLiteral("\n\n") + platform::json_text(download);
      throw UpdateRequiredError(text);
    }
    if (!message.isEmpty()) throw AccountError(message);
    throw account_http::status_error(response, {});
  }
  // Two kinds of failure are possible on success statuses: a body that is not JSON throws
  // ValueError from parse_json, while valid JSON that is not an object throws AccountError.
  const QJsonValue answer = parse_json(response.body);
  if (!answer.isObject()) throw AccountError(t(QStringLiteral("Invalid response from server")));
  return answer.toObject();
}

QJsonObject AccountClient::login(const QString& email, const QString& password, const QString& device_id) {
  return login_answer(account_http::send(login_request(email, password, device_id)));
}

// Only builds the request, with an empty JSON object as its body; sending it and judging the
// answer are left to the caller.
account_http::Request AccountClient::logout_request(const QString& token) {
  account_http::Request request =
      make_request("POST", endpoint_url(QString::fromLatin1(LOGOUT_ENDPOINT)), QByteArrayLiteral("{}"));
  request.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()});
  return request;
}

account_http::Request AccountClient::google_desktop_status_request(const QString& request_id) {
  account_http::Request request = make_request(
      "GET", endpoint_url(QString::fromLatin1(GOOGLE_DESKTOP_STATUS_ENDPOINT), {{"requestId", request_id}}));
  // The id travels in the address itself, so it is marked as a secret on the request;
  // google_desktop_status passes the same list on to the status error.
  request.secrets = {request_id};
  return request;
}

QJsonObject AccountClient::google_desktop_status(const QString& request_id) {
  const account_http::Request request = google_desktop_status_request(request_id);
  const account_http::Response response = account_http::send(request);
  raise_for_status(response, request.secrets);
  const QJsonValue answer = parse_json(response.body);
  if (!answer.isObject()) throw AccountError(t(QStringLiteral("Invalid response from server")));
  return answer.toObject();
}

account_http::Request AccountClient::app_version_request(const QString& app_version,
                                                         const std::optional<QString>& platform,
                                                         bool authenticated) {
  platform::Json body = platform::Json::object({
      {QStringLiteral("app_version"), app_version},
      {QStringLiteral("authenticated"), authenticated},
      {QStringLiteral("has_session"), authenticated},
  });
  // An absent platform leaves the key out altogether instead of sending null.
  if (platform) body.set(QStringLiteral("platform"), *platform);
  return make_request("POST", endpoint_url(QString::fromLatin1(APP_VERSION_ENDPOINT)), ordered_body(body));
}

QJsonValue AccountClient::app_version_answer(const account_http::Response& response) {
  raise_for_status(response);
  return parse_json(response.body);
}

QJsonValue AccountClient::check_app_version(const QString& app_version,
                                            const std::optional<QString>& platform, bool authenticated) {
  return app_version_answer(account_http::send(app_version_request(app_version, platform, authenticated)));
}

QJsonValue AccountClient::post_analytics_events(const QJsonArray& events, const std::optional<QString>& token,
                                                const QJsonValue& anonymous_id, const QJsonValue& device_id,
                                                const QString& product_slug,
                                                const std::atomic<bool>* cancel) {
  // An undefined value becomes JSON null, so both id keys are in the body even when the caller has
  // no id.
  auto or_null = [](const QJsonValue& v) { return v.isUndefined() ? QJsonValue(QJsonValue::Null) : v; };
  const platform::Json body = platform::Json::object({
      {QStringLiteral("product_slug"), product_slug},
      {QStringLiteral("anonymous_id"), platform::Json::from_qjson(or_null(anonymous_id))},
      {QStringLiteral("device_id"), platform::Json::from_qjson(or_null(device_id))},
      {QStringLiteral("events"), platform::Json::from_qjson(events)},
  });
  account_http::Request request =
      make_request("POST", endpoint_url(QString::fromLatin1(ANALYTICS_EVENTS_ENDPOINT)), ordered_body(body));
  // Only the pointer is handed over, so the caller's flag must live until the send has returned.
  request.cancel = cancel;
  // Without a token, or with an empty one, the events go out with no Authorization header.
  if (token && !token->isEmpty())
    request.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + token->toUtf8()});
  const account_http::Response response = account_http::send(request);
  raise_for_status(response);
  // The answer is not read; an empty one (204) is no failure.
  if (response.body.trimmed().isEmpty()) return QJsonValue::Null;
  return parse_json(response.body);
}
