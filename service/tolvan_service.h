#pragma once
// tolvan-service: a local stand-in for the maker's service on 127.0.0.1. It
// answers sign-in (e-mail and password, and the browser sign-in), the version
// policy, usage events, the registration and password pages, and the workspace
// cloud interface (device registration, push, pull, status, open deadlines).
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "platform/utc_time.h"
#include "service/http_server.h"
#include "service/service_crypto.h"
#include "service/service_store.h"

namespace tolvan_service {

inline constexpr quint16 kDefaultPort = 8765;
inline constexpr const char* kWorkspacePrefix = "/api/v1/workspace";

struct ServiceConfig {
  // Empty: ~/.tolvan-docs/service.
  QString data_dir;
  // 0 picks a free port (tests).
  quint16 port = kDefaultPort;
  int pbkdf2_iterations = kDefaultPbkdf2Iterations;
  // How long a browser sign-in may wait for the browser side.
  int browser_sign_in_ttl_seconds = 600;
  // Browser sign-ins one client address may have waiting at once.
  int max_pending_browser_sign_ins = 20;
  // A session ends after this long without use (each use starts it again).
  qint64 session_ttl_seconds = 90LL * 24 * 3600;
  // Password checks per client address: a burst, then a steady rate.
  int sign_in_burst = 10;
  double sign_in_per_second = 1.0;
  // A pull or deadline-list answer stops adding rows past about this many bytes
  // (has_more says the rest waits for the next page).
  qint64 pull_max_bytes = 4 * 1024 * 1024;
  HttpLimits limits;
  // After this long without a request the write-ahead log is copied into the
  // database and cut to nothing; 0 never.
  int idle_checkpoint_ms = 30000;
  // The clock; null means the system clock.
  std::function<UtcTime()> now;
  // One line per request ("POST /api/auth/login 200"); never a query, a body or a
  // header. Called from the worker threads, one call at a time.
  std::function<void(const QString&)> log;
};

// The text with control characters (line breaks, NUL, C1, the Unicode line and
// paragraph separators) and backslashes written as escapes, so a logged value
// stays on its own line and cannot pose as another.
QString escape_for_log(const QString& text);

// The folder the service keeps its data in when the config names none.
QString default_data_dir();
// The port from "--port N" on the command line, else TOLVAN_SERVICE_PORT, else the default.
// Absent when a given value is not a port number.
std::optional<quint16> port_setting(const QStringList& arguments);

class TolvanService : public QObject {
 public:
  explicit TolvanService(ServiceConfig config, QObject* parent = nullptr);
  ~TolvanService() override;

  // Prepares the data folder (0700), the secret and the database (0600), then
  // listens on 127.0.0.1. Throws RuntimeError with the reason on failure.
  void start();
  quint16 port() const;
  // "http://127.0.0.1:<port>".
  QString origin() const;
  const QString& data_dir() const { return data_dir_; }
  // Connections holding a place (tests).
  int connection_count() const { return server_ ? server_->connection_count() : 0; }
  // Connections whose password check waits for a worker without a place (tests).
  int slow_waiting_count() const { return server_ ? server_->slow_waiting_count() : 0; }

  // Answers one request (the HTTP server calls it from its workers; public for tests).
  HttpResponse handle(const HttpRequest& request);

 private:
  struct Caller {
    QString user_id;
    QString email;
    QString device_id;
  };

  HttpResponse route(const HttpRequest& request);
  UtcTime now() const;
  QString now_iso() const { return now().to_iso(); }
  void log(const QString& line);
  // JSON routes take JSON only and only from this service's own pages or from
  // outside a browser: the refusal, else nothing.
  std::optional<HttpResponse> refuse_cross_site_json(const HttpRequest& request) const;
  // Takes one password check for the account of the e-mail; the 429 when it is
  // refused. The account has an allowance of its own, wherever the guesses come
  // from, and so has the client's address, whatever accounts it names; an
  // address that has used its up can still sign in to an existing account that
  // nobody has been guessing.
  std::optional<HttpResponse> take_sign_in_attempt(const HttpRequest& request, const QString& email);
  // A right password gives the account back what its check took.
  void give_back_sign_in_attempt(const QString& email);
  // Takes one password hash for a new account from the address's allowance.
  std::optional<HttpResponse> take_registration_attempt(const HttpRequest& request);

  // Accounts and sign-in (service_accounts.cpp).
  HttpResponse api_login(const HttpRequest& request);
  HttpResponse api_logout(const HttpRequest& request);
  HttpResponse api_browser_start(const HttpRequest& request);
  HttpResponse api_browser_status(const HttpRequest& request);
  HttpResponse api_app_version(const HttpRequest& request);
  HttpResponse api_analytics(const HttpRequest& request);
  HttpResponse page_register(const HttpRequest& request);
  HttpResponse page_browser_sign_in(const HttpRequest& request);
  HttpResponse page_forgot_password();
  HttpResponse page_downloads();
  struct StoredAccount {
    QString user_id;
    QString email;
    QString password_hash;
  };
  // The one account the e-mail names, if any.
  std::optional<StoredAccount> find_account(const QString& email);
  // The account of a right e-mail and password: (user id, e-mail); absent otherwise.
  std::optional<std::pair<QString, QString>> check_credentials(const QString& email, const QString& password);
  // A new session of the account and its signed token.
  QString open_session(const QString& user_id, const QString& email, const QString& device_id,
                       QString* session_id = nullptr);
  QString token_for_session(const QString& session_id);
  bool same_origin(const HttpRequest& request) const;
  // No Referer, or one of this service's own pages.
  bool same_site_referer(const HttpRequest& request) const;
  // Removes the sessions unused for longer than their lifetime.
  void purge_expired_sessions(SQLite::Database& db);

  // Workspace cloud interface (service_workspace.cpp).
  HttpResponse workspace(const HttpRequest& request, const QString& sub_path);
  // The signed-in caller from the bearer token and the device id, or the refusal.
  std::variant<Caller, HttpResponse> authenticate(const HttpRequest& request, bool needs_registered_device);
  HttpResponse ws_register_device(const HttpRequest& request, const Caller& caller);
  HttpResponse ws_push(const HttpRequest& request, const Caller& caller);
  HttpResponse ws_pull(const HttpRequest& request, const Caller& caller);
  HttpResponse ws_status(const Caller& caller);
  HttpResponse ws_deadlines(const HttpRequest& request, const Caller& caller);
  HttpResponse ws_reply_job(const HttpRequest& request, const Caller& caller);

  // Runs a truncating checkpoint when no request came in for a whole tick.
  void checkpoint_when_idle();

  ServiceConfig config_;
  QString data_dir_;
  std::unique_ptr<ServiceStore> store_;
  std::unique_ptr<SessionTokenSigner> signer_;
  std::unique_ptr<HttpServer> server_;
  quint16 port_ = 0;
  QTimer idle_timer_;
  QThreadPool maintenance_;
  std::atomic<quint64> requests_{0};
  std::atomic<int> in_flight_{0};
  quint64 requests_at_last_tick_ = 0;
  quint64 requests_at_checkpoint_ = 0;
  std::mutex log_mutex_;
  // Sign-in allowances per client address ("a|" + address) and per account
  // ("e|" + e-mail key): tokens left and when they were counted.
  struct Bucket {
    double tokens = 0;
    qint64 at_micros = 0;
  };
  std::mutex buckets_mutex_;
  QHash<QString, Bucket> buckets_;
  // The allowance of the key, counted up to now (buckets_mutex_ held). The
  // reference holds until the next call.
  Bucket& bucket(const QString& key, qint64 at_micros);
  // Drops the allowances that have filled up again, once there are many.
  void forget_full_buckets(qint64 at_micros);
  // A hash of the dummy password, so a sign-in with an unknown e-mail costs as much as a wrong password.
  QString dummy_hash_;
};

}  // namespace tolvan_service
