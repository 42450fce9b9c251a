#include "core/settings/service_origin.h"

#include <QHostAddress>

namespace {

QString strip_origin_text(const QString& value) {
  QString v = value.trimmed();
  while (v.endsWith(QLatin1Char('/'))) v.chop(1);
  return v;
}

}  // namespace

bool is_loopback_host(const QString& host) {
  QString h = host.trimmed().toLower();
  if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']'))) h = h.mid(1, h.size() - 2);
  if (h == QLatin1String("localhost")) return true;
  QHostAddress address;
  if (!address.setAddress(h)) return false;
  return address.isLoopback();
}

bool is_allowed_service_origin(const QString& url) {
  const QString text = url.trimmed();
  if (text.isEmpty()) return false;
  const QUrl parsed(text, QUrl::StrictMode);
  if (!parsed.isValid() || parsed.isRelative()) return false;
  const QString host = parsed.host();
  if (host.isEmpty()) return false;
  const QString scheme = parsed.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  if (scheme == QLatin1String("http")) return is_loopback_host(host);
  return false;
}

QString checked_service_origin(const QString& value, const QString& fallback) {
  const QString v = strip_origin_text(value);
  if (v.isEmpty() || !is_allowed_service_origin(v)) return fallback;
  return v;
}

QString service_origin_from_env(const char* variable, const QString& default_origin) {
  return checked_service_origin(qEnvironmentVariable(variable), default_origin);
}

bool same_origin(const QUrl& a, const QUrl& b) {
  if (!a.isValid() || !b.isValid()) return false;
  const QString scheme = a.scheme().toLower();
  if (scheme != b.scheme().toLower()) return false;
  if (a.host().toLower() != b.host().toLower()) return false;
  const int default_port = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
  return a.port(default_port) == b.port(default_port);
}

QString docs_web_url(const std::optional<QString>& raw) {
  const QString fallback = QString::fromLatin1(DEFAULT_CORE_ORIGIN);
  return checked_service_origin(raw ? *raw : qEnvironmentVariable("TOLVAN_WEB_URL"), fallback);
}

QString docs_core_url(const std::optional<QString>& raw) {
  const QString fallback = QString::fromLatin1(DEFAULT_CORE_ORIGIN);
  QString value;
  if (raw.has_value()) {
    value = *raw;
  } else {
    value = qEnvironmentVariable("TOLVAN_CORE_URL");
    if (value.isEmpty()) value = fallback;
  }
  value = strip_origin_text(value);
  if (value.contains(QLatin1String(RETIRED_CORE_HOST), Qt::CaseInsensitive)) return fallback;
  if (value.isEmpty()) return fallback;
  return checked_service_origin(value, fallback);
}
