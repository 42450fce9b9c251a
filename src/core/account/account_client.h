#pragma once
// The client of the maker's account service: sign-in, the browser sign-in, the
// version policy and usage events. Static operations; each makes one request and
// returns the parsed answer or throws an error whose text the callers show (the
// status digits and the address, "timeout", or a sign-in refusal); a failed
// exchange carries its platform::http::ErrorKind, which is what callers inspect.
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <atomic>
#include <optional>

#include "core/account/http_client.h"

// A sign-in refusal or an answer the client cannot use; the text is shown to the user.
class AccountError : public RuntimeError {
 public:
  using RuntimeError::RuntimeError;
  const char* kind() const noexcept override { return "AccountError"; }
};

// The service refused this version of the program (403 "APP_UPDATE_REQUIRED"). The
// text is the service's message or the fixed update-required text, then the download
// address on its own line when the service named one.
class UpdateRequiredError : public AccountError {
 public:
  using AccountError::AccountError;
  const char* kind() const noexcept override { return "UpdateRequiredError"; }
};

class AccountClient {
 public:
  static constexpr int TIMEOUT_MS = account_http::kDefaultTimeoutMs;
  // The sign-in no longer holds the window while it waits, so a slow service
  // (a busy password check) gets longer than the other calls.
  static constexpr int LOGIN_TIMEOUT_FACTOR = 3;
  static constexpr const char* LOGIN_ENDPOINT = "/api/auth/login";
  static constexpr const char* LOGOUT_ENDPOINT = "/api/auth/logout";
  static constexpr const char* GOOGLE_START_ENDPOINT = "/api/auth/google/start";
  static constexpr const char* GOOGLE_DESKTOP_STATUS_ENDPOINT = "/api/auth/google/desktop-status";
  static constexpr const char* APP_VERSION_ENDPOINT = "/api/saas/app-version";
  static constexpr const char* ANALYTICS_EVENTS_ENDPOINT = "/api/analytics/events";
  static constexpr const char* REGISTER_PAGE = "/register";
  static constexpr const char* FORGOT_PASSWORD_PAGE = "/forgot-password";
  static constexpr const char* DOWNLOADS_PAGE = "/en/tolvan-docs/downloads";

  // The service origin (BASE_URL): docs_core_url() read once, on first use, and kept
  // for the life of the process.
  static QString base_url();
  // Replaces the origin (tests, or start-up code that already read it). The value must
  // pass the service-origin check; ValueError otherwise.
  static void set_base_url(const QString& origin);
  // The time-out of every request (tests shorten it).
  static int timeout_ms();
  static void set_timeout_ms(int ms);

  // The public web site: docs_web_url() (TOLVAN_WEB_URL, else the built-in origin),
  // read once on first use like the service origin; its host (and port) and its
  // pages. TOLVAN_CORE_URL does not change them.
  static QString public_web_origin();
  // Replaces it (tests); the value must pass the service-origin check, ValueError otherwise.
  static void set_public_web_origin(const QString& origin);
  static QString public_web_host();
  static QUrl public_web_url(const QString& path);
  // "This app version is no longer supported. Download the latest Tolvan Docs from <host>."
  static QString update_required_text();

  // GET of base_url() + endpoint with the query; the parsed body; a 4xx/5xx answer
  // throws the status error. Query values named in `secrets` never reach an error text.
  static QJsonValue get(const QString& endpoint, const QList<QPair<QString, QString>>& params = {},
                        const QStringList& secrets = {});

  // The e-mail sign-in (device facts from DeviceService). Throws AccountError with the
  // refusal texts, or the transport's error.
  static QJsonObject login(const QString& email, const QString& password, const QString& device_id);
  // The same in two halves, for a caller that sends without waiting: the request
  // (with the sign-in's own time-out), and the reading of its answer (throws as login).
  static account_http::Request login_request(const QString& email, const QString& password,
                                             const QString& device_id);
  static QJsonObject login_answer(const account_http::Response& response);
  static int login_timeout_ms();

  // The request that ends the service's side of a session (bearer authentication).
  static account_http::Request logout_request(const QString& token);

  // One status request of the browser sign-in.
  static QJsonObject google_desktop_status(const QString& request_id);
  // The request for that status, for callers that send it without waiting.
  static account_http::Request google_desktop_status_request(const QString& request_id);

  // The version policy; the body as parsed, of whatever JSON type.
  static QJsonValue check_app_version(const QString& app_version, const std::optional<QString>& platform = {},
                                      bool authenticated = false);
  static account_http::Request app_version_request(const QString& app_version,
                                                   const std::optional<QString>& platform,
                                                   bool authenticated);
  static QJsonValue app_version_answer(const account_http::Response& response);

  // One batch of usage events; bearer authentication only with a token.
  static QJsonValue post_analytics_events(const QJsonArray& events,
                                          const std::optional<QString>& token = std::nullopt,
                                          const QJsonValue& anonymous_id = QJsonValue::Null,
                                          const QJsonValue& device_id = QJsonValue::Null,
                                          const QString& product_slug = QStringLiteral("tolvan-docs"),
                                          const std::atomic<bool>* cancel = nullptr);

  // Helpers shared with the callers.
  static QJsonObject error_payload(const QByteArray& body);
  static QString error_message(const QJsonObject& payload);
  static std::optional<QString> error_code(const QJsonObject& payload);
  // The body parsed as any JSON value; throws ValueError with the reader's text.
  static QJsonValue parse_json(const QByteArray& body);

 private:
  static QUrl endpoint_url(const QString& endpoint, const QList<QPair<QString, QString>>& params = {});
};
