#pragma once
// Origins of the services the program talks to, and the one check every network
// client applies to them: https anywhere, plain http only to this machine.
//
// Errors: never throws. A value that fails the check is replaced by the fallback
// or the built-in origin, so a misconfigured environment cannot point the program at
// a plain-http host elsewhere.
#include <QString>
#include <QUrl>
#include <optional>

// Built-in origin of the maker's service: the local stand-in service on loopback.
inline constexpr char DEFAULT_CORE_ORIGIN[] = "http://127.0.0.1:8765";
// Host of the retired service address; it redirects every request (turning a POST
// into a GET), so a configured value naming it is replaced by the default origin.
inline constexpr char RETIRED_CORE_HOST[] = "api.tolvan-docs.invalid";

// True when the URL may be used as a service origin: a parseable absolute URL with a
// host whose scheme is https, or http with a loopback host (localhost, 127.0.0.0/8, ::1).
bool is_allowed_service_origin(const QString& url);
bool is_loopback_host(const QString& host);

// The value with surrounding blanks and trailing "/" removed when it passes the
// check, else the fallback (which is returned as given).
QString checked_service_origin(const QString& value, const QString& fallback);

// The checked value of an environment variable (TOLVAN_WORKSPACE_CLOUD_URL,
// TOLVAN_LEGAL_AI_BASE_URL, ...), or the default when it is unset, empty or refused.
QString service_origin_from_env(const char* variable, const QString& default_origin);

// True when both URLs share scheme, host and effective port (redirects of
// authenticated requests stay inside one origin).
bool same_origin(const QUrl& a, const QUrl& b);

// Origin of the service's public web site (registration, password recovery and
// download pages, and the host the update notice names): the argument when given
// (even empty), else TOLVAN_WEB_URL when set and not empty, else the built-in
// origin; checked like any service origin, the built-in origin when it fails.
// TOLVAN_CORE_URL does not move these pages.
QString docs_web_url(const std::optional<QString>& raw = std::nullopt);

// Origin of the maker's service: the argument when given (even empty), else
// TOLVAN_CORE_URL when set and not empty, else the default; blanks and trailing "/"
// removed; the retired host, an empty value or one that fails the origin check give
// the default origin.
QString docs_core_url(const std::optional<QString>& raw = std::nullopt);
