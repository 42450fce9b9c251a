/*
 * Runs a small HTTP service on 127.0.0.1. start() builds the data folder, signer, store and
 * listener in that order, so it has to succeed before requests are handled. Worker threads then
 * enter through handle(), which checks the Host header and passes the request to route(); that
 * refuses cross-site JSON calls and picks the handler by exact path or workspace prefix. Sign-in
 * and registration are limited by token buckets kept in one hash under buckets_mutex_. A timer
 * compares request counters and queues a database checkpoint on a one-thread pool once traffic has
 * stopped.
 */
#include "service/tolvan_service.h"

#include <sys/stat.h>

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <exception>

#include "platform/errors.h"
#include "platform/guarded.h"
#include "platform/paths.h"
#include "service/service_email.h"

namespace tolvan_service {

namespace {

// Surrounding blanks are accepted, but "0", "70000" and "80a" all give nothing. Port 0, which
// picks a free port, can therefore be set only through ServiceConfig, not by text.
std::optional<quint16> parse_port(const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  if (!ok || value < 1 || value > 65535) return std::nullopt;
  return static_cast<quint16>(value);
}

// Names under which a browser on this machine may reach the service. Anything
// else in Host is a page that had a name re-pointed at 127.0.0.1. The whole
// value counts: a name, then at most ":" and a port number.
bool is_loopback_host(const QByteArray& host_header) {
  const QByteArray host = host_header.trimmed().toLower();
  QByteArray name, rest;
  // An IPv6 name holds colons itself, so it is cut at the bracket instead: "[::1]:8765" gives the
  // name "[::1]" and the rest ":8765".
  if (host.startsWith('[')) {
    const qsizetype end = host.indexOf(']');
    if (end < 0) return false;
    name = host.left(end + 1);
    rest = host.mid(end + 1);
  } else {
    const qsizetype colon = host.indexOf(':');
    name = colon < 0 ? host : host.left(colon);
    rest = colon < 0 ? QByteArray() : host.mid(colon);
  }
  if (!rest.isEmpty()) {
    const QByteArray port = rest.mid(1);
    // What follows the name has to be a colon and one to five digits, so "localhost:" and "[::1]x"
    // are both refused.
    if (rest[0] != ':' || port.isEmpty() || port.size() > 5) return false;
    for (char c : port)
      if (c < '0' || c > '9') return false;
  }
  return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

// Parameters after the semicolon are dropped and case is ignored, so "Application/JSON;
// charset=utf-8" counts as JSON.
bool is_json_content(const HttpRequest& request) {
  const QByteArray type = request.header("content-type");
  const qsizetype semicolon = type.indexOf(';');
  return (semicolon < 0 ? type : type.left(semicolon)).trimmed().toLower() == "application/json";
}

HttpResponse method_not_allowed(const QByteArray& allow) {
  HttpResponse r = HttpResponse::error(405, "method_not_allowed", "This address does not take that method.");
  r.add_header("Allow", allow);
  return r;
}

}  // namespace

QString default_data_dir() { return platform::settings_dir() + QStringLiteral("/service"); }

// The first --port in either form decides. A bad value there gives nothing at once and does not
// fall back to the environment or the default, so the caller can report it. The scan starts at 1
// because argument 0 is the program.
std::optional<quint16> port_setting(const QStringList& arguments) {
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    if (arg == QLatin1String("--port")) {
      if (i + 1 >= arguments.size()) return std::nullopt;
      return parse_port(arguments[i + 1]);
    }
    if (arg.startsWith(QLatin1String("--port="))) return parse_port(arg.mid(7));
  }
  const QString env = qEnvironmentVariable("TOLVAN_SERVICE_PORT");
  // A variable that is set but blank counts as not set and leads to the default port.
  if (!env.trimmed().isEmpty()) return parse_port(env);
  return kDefaultPort;
}

TolvanService::TolvanService(ServiceConfig config, QObject* parent)
    : QObject(parent), config_(std::move(config)) {}

TolvanService::~TolvanService() {
  // The workers use everything below; they finish first.
  idle_timer_.stop();
  server_.reset();
  // A checkpoint already queued or running uses store_, so it has to end before the members are
  // destroyed.
  maintenance_.waitForDone();
}

// Needs two ticks: the first that sees a new count only records it, and the next that finds it
// unchanged may act. With 30000 ms, a request at second 5 is noted at second 30 and the checkpoint
// is queued at second 60.
void TolvanService::checkpoint_when_idle() {
  const quint64 seen = requests_.load();
  if (seen != requests_at_last_tick_) {
    requests_at_last_tick_ = seen;
    return;
  }
  // Nothing has arrived since the last checkpoint, or work is still going on. In the second case
  // requests_at_checkpoint_ stays as it was, so a later tick tries again.
  if (seen == requests_at_checkpoint_ || in_flight_.load() > 0 || maintenance_.activeThreadCount() > 0)
    return;
  // Recorded when the checkpoint is queued, not when it ends, so one that fails is not repeated
  // until another request changes the count.
  requests_at_checkpoint_ = seen;
  maintenance_.start([this] { platform::guarded("SERVICE", [this] { store_->checkpoint(); }); });
}

UtcTime TolvanService::now() const { return config_.now ? config_.now() : UtcTime::system_now(); }

QString escape_for_log(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (u == u'\\')
      out += QLatin1String("\\\\");
    else if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
      out += QStringLiteral("\\x%1").arg(static_cast<int>(u), 2, 16, QLatin1Char('0'));
    else if (u == 0x2028 || u == 0x2029)
      out += QStringLiteral("\\u%1").arg(static_cast<int>(u), 4, 16, QLatin1Char('0'));
    else
      out += c;
  }
  return out;
}

void TolvanService::log(const QString& line) {
  if (!config_.log) return;
  const QString safe = escape_for_log(line);
  // The mutex is not recursive: a log callback that called handle() would come back here on the
  // same thread and block.
  std::lock_guard lock(log_mutex_);
  config_.log(safe);
}

void TolvanService::start() {
  data_dir_ = config_.data_dir.isEmpty() ? default_data_dir() : config_.data_dir;
  // The chmod after this sets the mode on a folder that was already there as well.
  if (!platform::make_dirs(data_dir_, 0700))
    throw RuntimeError(QStringLiteral("Cannot create the data folder ") + data_dir_);
  ::chmod(QFile::encodeName(data_dir_).constData(), 0700);

  signer_ = std::make_unique<SessionTokenSigner>(
      load_or_create_secret(data_dir_ + QStringLiteral("/service_secret")));
  store_ = std::make_unique<ServiceStore>(data_dir_ + QStringLiteral("/service.db"));
  store_->initialize();
  store_->write([this](SQLite::Database& db) { purge_expired_sessions(db); });
  // Uses the configured iteration count, because the cost matches that of a real account only when
  // both hashes take the same number of rounds.
  dummy_hash_ = hash_password(random_hex(16), config_.pbkdf2_iterations);

  // Once listen() succeeds, workers may call handle() at any moment, so the signer, the store and
  // the dummy hash have to be ready above this point.
  server_ = std::make_unique<HttpServer>([this](const HttpRequest& r) { return handle(r); }, config_.limits);
  // Posts that check or hash a password take about 150 ms of one core each.
  server_->set_slow_requests([](const HttpRequest& r) {
    // The two page paths also answer GET, which hashes nothing here, so only POST is classed as
    // slow.
    return r.method == "POST" &&
           (r.path == QLatin1String("/api/auth/login") || r.path == QLatin1String("/register") ||
            r.path == QLatin1String("/auth/browser"));
  });
  if (!server_->listen(config_.port)) {
    // Copied first, because the reset destroys the server that holds the text.
    const QString reason = server_->error_string();
    server_.reset();
    throw RuntimeError(
        QStringLiteral("Cannot listen on 127.0.0.1:%1: %2").arg(QString::number(config_.port), reason));
  }
  // With a configured port of 0 this is the port really bound, and origin() builds its address
  // from it.
  port_ = server_->port();
  // One thread, so two checkpoints cannot overlap.
  maintenance_.setMaxThreadCount(1);
  if (config_.idle_checkpoint_ms > 0) {
    // The callback runs on this object's thread and needs its event loop. That is why the two
    // requests_at_ counters it uses can be plain integers while the workers' counters are atomic.
    connect(&idle_timer_, &QTimer::timeout, this,
            [this] { platform::guarded("SERVICE", [this] { checkpoint_when_idle(); }); });
    idle_timer_.start(config_.idle_checkpoint_ms);
  }
}

quint16 TolvanService::port() const { return port_; }

QString TolvanService::origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

HttpResponse TolvanService::handle(const HttpRequest& request) {
  ++requests_;
  ++in_flight_;
  // The destructor lowers the count on every way out. A count left too high would keep
  // checkpoint_when_idle() from ever running a checkpoint.
  struct Done {
    std::atomic<int>& count;
    ~Done() { --count; }
  } done{in_flight_};
  HttpResponse response;
  try {
    // HTTP/1.0 may leave Host out, but the check of the name needs it.
    if (!request.has_header("host"))
      response = HttpResponse::error(400, "host_required", "The Host header is required.");
    else if (!is_loopback_host(request.header("host")))
      response = HttpResponse::error(403, "host_not_allowed", "This service answers on 127.0.0.1 only.");
    else
      response = route(request);
  } catch (const std::exception& e) {
    // Database and crypto failures; their texts hold no request values.
    log(QStringLiteral("error: ") + error_text(e));
    // The client gets a fixed text; the details go to the log only.
    response = HttpResponse::error(500, "internal_error", "The service could not answer this request.");
  }
  // Concatenated: a "%1" in the path must not take the status's place.
  log(QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path.left(200) + QLatin1Char(' ') +
      QString::number(response.status));
  return response;
}

std::optional<HttpResponse> TolvanService::refuse_cross_site_json(const HttpRequest& request) const {
  // A page on another site can post text/plain without asking first; it cannot
  // send application/json, and its Origin gives it away.
  if (!same_origin(request))
    return HttpResponse::error(403, "origin_not_allowed", "Requests from other sites are not accepted.");
  // A request without a body needs no content type, so a plain GET under the workspace prefix
  // passes.
  if (!request.body.isEmpty() && !is_json_content(request))
    return HttpResponse::error(415, "unsupported_media_type", "The request body must be application/json.");
  return std::nullopt;
}

namespace {

// Rounds the wait up to whole seconds: 0.75 tokens missing at 0.25 per second gives 3. The rate
// has to be above zero, which the callers ensure by falling back to 1.0.
HttpResponse too_many_attempts(double missing_tokens, double rate) {
  const qint64 wait = std::max<qint64>(1, static_cast<qint64>(std::ceil(missing_tokens / rate)));
  HttpResponse r =
      HttpResponse::error(429, "too_many_attempts", "Too many sign-in attempts; try again later.");
  r.add_header("Retry-After", QByteArray::number(wait));
  return r;
}

}  // namespace

// Dropping a full bucket loses nothing, since bucket() creates a missing one full. With a burst of
// 10 and a rate of 1, an entry left at 4 tokens goes after 6 seconds. The caller holds
// buckets_mutex_ and must not keep a Bucket reference across the call.
void TolvanService::forget_full_buckets(qint64 at_micros) {
  const double burst = std::max(1, config_.sign_in_burst);
  const double rate = config_.sign_in_per_second > 0 ? config_.sign_in_per_second : 1.0;
  if (buckets_.size() <= 4096) return;
  for (auto it = buckets_.begin(); it != buckets_.end();)
    it =
        (it->tokens + (at_micros - it->at_micros) / 1e6 * rate >= burst) ? buckets_.erase(it) : std::next(it);
}

TolvanService::Bucket& TolvanService::bucket(const QString& key, qint64 at_micros) {
  const double burst = std::max(1, config_.sign_in_burst);
  const double rate = config_.sign_in_per_second > 0 ? config_.sign_in_per_second : 1.0;
  auto it = buckets_.find(key);
  if (it == buckets_.end()) it = buckets_.insert(key, Bucket{burst, at_micros});
  Bucket& b = it.value();
  // Callers read the clock before taking the lock, so times can arrive out of order. An earlier
  // time adds nothing and does not move at_micros back, or the same interval would be credited
  // twice.
  const double elapsed = std::max<qint64>(0, at_micros - b.at_micros) / 1e6;
  b.tokens = std::min(burst, b.tokens + elapsed * rate);
  b.at_micros = std::max(b.at_micros, at_micros);
  return b;
}

// Normally takes one token from both the account and the address. When the address is empty, only
// an existing account with a full bucket gets through, and only the account pays. With a burst of
// 10 it drops to 9, so another try half a second later is refused at the default rate.
std::optional<HttpResponse> TolvanService::take_sign_in_attempt(const HttpRequest& request,
                                                                const QString& email) {
  const double burst = std::max(1, config_.sign_in_burst);
  const double rate = config_.sign_in_per_second > 0 ? config_.sign_in_per_second : 1.0;
  const qint64 at = now().micros();
  const QString address_key = QStringLiteral("a|") + request.peer_address;
  const QString account_key = QStringLiteral("e|") + email_key(email);
  bool spent_address = false;
  {
    std::lock_guard lock(buckets_mutex_);
    forget_full_buckets(at);
    // Creates the address's entry before the account reference is taken, so that the second
    // address lookup inserts nothing. An insertion there could rehash the table and leave that
    // reference dangling.
    bucket(address_key, at);
    Bucket& account = bucket(account_key, at);
    // Looked up again: adding the account's entry may have moved the address's.
    Bucket& address = bucket(address_key, at);
    if (account.tokens < 1) return too_many_attempts(1 - account.tokens, rate);
    if (address.tokens >= 1) {
      address.tokens -= 1;
      account.tokens -= 1;
      return std::nullopt;
    }
    if (account.tokens < burst) return too_many_attempts(1 - address.tokens, rate);
    // Only a flag is set here, so that the account lookup in the database runs after the lock is
    // released.
    spent_address = true;
  }
  // Every local client shares 127.0.0.1: one program's guesses must not keep
  // the user out of an account that is not being guessed. A made-up address
  // always looks unguessed, so only a real account passes this way.
  if (spent_address && find_account(email)) {
    std::lock_guard lock(buckets_mutex_);
    Bucket& account = bucket(account_key, at);
    // Checked again because another request may have spent from this account while the lock was
    // free.
    if (account.tokens >= burst) {
      account.tokens -= 1;
      return std::nullopt;
    }
  }
  std::lock_guard lock(buckets_mutex_);
  // A request with a later time may have refilled the address meanwhile, making the missing amount
  // zero or negative; the answer then still says to wait 1 second.
  return too_many_attempts(1 - bucket(address_key, at).tokens, rate);
}

// Only the account is refunded; the address stays charged, so its sign-ins remain limited even
// with right passwords. The cap keeps a refund from lifting the bucket above the burst.
void TolvanService::give_back_sign_in_attempt(const QString& email) {
  const double burst = std::max(1, config_.sign_in_burst);
  std::lock_guard lock(buckets_mutex_);
  Bucket& account = bucket(QStringLiteral("e|") + email_key(email), now().micros());
  account.tokens = std::min(burst, account.tokens + 1);
}

// Draws on the same address bucket as sign-in, so registrations and password checks from one
// address use up each other's allowance.
std::optional<HttpResponse> TolvanService::take_registration_attempt(const HttpRequest& request) {
  const double rate = config_.sign_in_per_second > 0 ? config_.sign_in_per_second : 1.0;
  const qint64 at = now().micros();
  std::lock_guard lock(buckets_mutex_);
  forget_full_buckets(at);
  Bucket& address = bucket(QStringLiteral("a|") + request.peer_address, at);
  if (address.tokens < 1) return too_many_attempts(1 - address.tokens, rate);
  address.tokens -= 1;
  return std::nullopt;
}

HttpResponse TolvanService::route(const HttpRequest& request) {
  const QString& path = request.path;
  const QByteArray& method = request.method;
  const bool get = method == "GET";
  const bool post = method == "POST";

  // The added slash keeps a path such as "/api/v1/workspaces" from matching.
  const QString workspace_prefix = QLatin1String(kWorkspacePrefix) + QLatin1Char('/');
  const bool json_route = path.startsWith(workspace_prefix) || path == QLatin1String("/api/auth/login") ||
                          path == QLatin1String("/api/auth/logout") ||
                          path == QLatin1String("/api/saas/app-version") ||
                          path == QLatin1String("/api/analytics/events");
  // Runs before the method checks, so a cross-site call gets 403 even with a wrong method. Paths
  // missing from json_route skip it: a new JSON route has to be added there as well as to the
  // dispatch below.
  if (json_route)
    if (auto refusal = refuse_cross_site_json(request)) return *refusal;
  // Cutting one character short of the prefix keeps the slash: "/api/v1/workspace/push" is passed
  // on as "/push".
  if (path.startsWith(workspace_prefix)) return workspace(request, path.mid(workspace_prefix.size() - 1));

  if (path == QLatin1String("/api/auth/login")) return post ? api_login(request) : method_not_allowed("POST");
  if (path == QLatin1String("/api/auth/logout"))
    return post ? api_logout(request) : method_not_allowed("POST");
  if (path == QLatin1String("/api/auth/google/start"))
    return get ? api_browser_start(request) : method_not_allowed("GET");
  if (path == QLatin1String("/api/auth/google/desktop-status"))
    return get ? api_browser_status(request) : method_not_allowed("GET");
  if (path == QLatin1String("/api/saas/app-version"))
    return post ? api_app_version(request) : method_not_allowed("POST");
  if (path == QLatin1String("/api/analytics/events"))
    return post ? api_analytics(request) : method_not_allowed("POST");
  if (path == QLatin1String("/register"))
    return get || post ? page_register(request) : method_not_allowed("GET, POST");
  if (path == QLatin1String("/auth/browser"))
    return get || post ? page_browser_sign_in(request) : method_not_allowed("GET, POST");
  if (path == QLatin1String("/forgot-password"))
    return get ? page_forgot_password() : method_not_allowed("GET");
  if (path == QLatin1String("/en/tolvan-docs/downloads"))
    return get ? page_downloads() : method_not_allowed("GET");
  return HttpResponse::error(404, "not_found", "Nothing is served at this address.");
}

}  // namespace tolvan_service
