/*
 * Reduces configured addresses to a usable service origin, or to a fallback when they fail the
 * check. The rules themselves live in platform::http; the functions here choose the source of the
 * value, strip it and pass it through checked_service_origin.
 */
#include "core/settings/service_origin.h"

#include "platform/http.h"

namespace {

QString strip_origin_text(const QString& value) {
  QString v = value.trimmed();
  while (v.endsWith(QLatin1Char('/'))) v.chop(1);
  return v;
}

}  // namespace

bool is_loopback_host(const QString& host) { return platform::http::is_loopback_host(host); }

bool is_allowed_service_origin(const QString& url) { return platform::http::is_allowed_origin(url); }

QString checked_service_origin(const QString& value, const QString& fallback) {
  const QString v = strip_origin_text(value);
  if (v.isEmpty() || !is_allowed_service_origin(v)) return fallback;
  return v;
}

QString service_origin_from_env(const char* variable, const QString& default_origin) {
  return checked_service_origin(qEnvironmentVariable(variable), default_origin);
}

bool same_origin(const QUrl& a, const QUrl& b) { return platform::http::same_origin(a, b); }

QString docs_web_url(const std::optional<QString>& raw) {
  const QString fallback = QString::fromLatin1(DEFAULT_CORE_ORIGIN);
  // An argument that is present but empty does not consult the variable; it fails the check and
  // gives the fallback.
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
  // A substring test on the whole value, so it catches the retired host under https too, which the
  // origin check alone would let through.
  if (value.contains(QLatin1String(RETIRED_CORE_HOST), Qt::CaseInsensitive)) return fallback;
  if (value.isEmpty()) return fallback;
  return checked_service_origin(value, fallback);
}
