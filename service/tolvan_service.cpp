#include "service/tolvan_service.h"

#include <sys/stat.h>

#include <QFile>
#include <QStringList>
#include <exception>

#include "platform/errors.h"
#include "platform/paths.h"

namespace tolvan_service {

namespace {

std::optional<quint16> parse_port(const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  if (!ok || value < 1 || value > 65535) return std::nullopt;
  return static_cast<quint16>(value);
}

// Names under which a browser on this machine may reach the service. Anything
// else in Host is a page that had a name re-pointed at 127.0.0.1.
bool is_loopback_host(const QByteArray& host_header) {
  QByteArray host = host_header.trimmed().toLower();
  if (host.startsWith('[')) {
    const qsizetype end = host.indexOf(']');
    if (end < 0) return false;
    host = host.left(end + 1);
  } else {
    const qsizetype colon = host.indexOf(':');
    if (colon >= 0) host = host.left(colon);
  }
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

HttpResponse method_not_allowed(const QByteArray& allow) {
  HttpResponse r = HttpResponse::error(405, "method_not_allowed", "This address does not take that method.");
  r.add_header("Allow", allow);
  return r;
}

}  // namespace

QString default_data_dir() { return platform::settings_dir() + QStringLiteral("/service"); }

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
  if (!env.trimmed().isEmpty()) return parse_port(env);
  return kDefaultPort;
}

TolvanService::TolvanService(ServiceConfig config, QObject* parent)
    : QObject(parent), config_(std::move(config)) {}

TolvanService::~TolvanService() = default;

UtcTime TolvanService::now() const { return config_.now ? config_.now() : UtcTime::system_now(); }

void TolvanService::start() {
  data_dir_ = config_.data_dir.isEmpty() ? default_data_dir() : config_.data_dir;
  if (!platform::make_dirs(data_dir_, 0700))
    throw RuntimeError(QStringLiteral("Cannot create the data folder ") + data_dir_);
  ::chmod(QFile::encodeName(data_dir_).constData(), 0700);

  signer_ = std::make_unique<SessionTokenSigner>(
      load_or_create_secret(data_dir_ + QStringLiteral("/service_secret")));
  store_ = std::make_unique<ServiceStore>(data_dir_ + QStringLiteral("/service.db"));
  store_->initialize();
  dummy_hash_ = hash_password(random_hex(16), config_.pbkdf2_iterations);

  server_ = std::make_unique<HttpServer>([this](const HttpRequest& r) { return handle(r); }, config_.limits);
  if (!server_->listen(config_.port)) {
    const QString reason = server_->error_string();
    server_.reset();
    throw RuntimeError(QStringLiteral("Cannot listen on 127.0.0.1:%1: %2").arg(config_.port).arg(reason));
  }
}

quint16 TolvanService::port() const { return server_ ? server_->port() : 0; }

QString TolvanService::origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

HttpResponse TolvanService::handle(const HttpRequest& request) {
  HttpResponse response;
  try {
    if (request.has_header("host") && !is_loopback_host(request.header("host")))
      response = HttpResponse::error(403, "host_not_allowed", "This service answers on 127.0.0.1 only.");
    else
      response = route(request);
  } catch (const std::exception& e) {
    // Database and crypto failures; their texts hold no request values.
    if (config_.log) config_.log(QStringLiteral("error: ") + error_text(e));
    response = HttpResponse::error(500, "internal_error", "The service could not answer this request.");
  }
  if (config_.log)
    config_.log(QStringLiteral("%1 %2 %3")
                    .arg(QString::fromLatin1(request.method), request.path.left(200))
                    .arg(response.status));
  return response;
}

HttpResponse TolvanService::route(const HttpRequest& request) {
  const QString& path = request.path;
  const QByteArray& method = request.method;
  const bool get = method == "GET";
  const bool post = method == "POST";

  const QString workspace_prefix = QLatin1String(kWorkspacePrefix) + QLatin1Char('/');
  if (path.startsWith(workspace_prefix)) return workspace(request, path.mid(workspace_prefix.size() - 1));

  if (path == QLatin1String("/api/auth/login")) return post ? api_login(request) : method_not_allowed("POST");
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
