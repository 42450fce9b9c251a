#pragma once
// The program's one way of making an HTTP exchange, usable from any thread. Each
// request gets its own QNetworkAccessManager on the calling thread, so no manager
// is ever shared across threads. A waiting call runs a local event loop; an
// asynchronous one reports to a callback on the caller's thread.
//
// Every address must pass the origin check (https, or http on a loopback host) and
// redirects are followed only within the origin of the request, so a bearer token
// or a password never reaches another host. Headers go out exactly as given.
//
// Errors: send and send_async never throw. A failed exchange says what went wrong
// by its ErrorKind and an error text; an answer of any status, 4xx and 5xx included,
// is a response for the caller to judge. Callers that throw use the classes below,
// which carry the kind, so a time-out is recognised by its kind, never by its text.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <exception>
#include <functional>

#include "platform/errors.h"

namespace platform::http {

inline constexpr int kDefaultTimeoutMs = 10000;

enum class ErrorKind {
  None,
  TimedOut,         // no answer within the time limit
  NoConnection,     // refused, unreachable, broken off, or another network failure
  Status,           // the server answered with a 4xx or 5xx status (set by callers that judge it)
  BadAnswer,        // an answer that cannot be used (larger than allowed, or not what was asked for)
  Cancelled,        // the caller's cancel flag was raised
  AddressRefused,   // the address is not an allowed service origin; nothing was sent
  RedirectRefused,  // the server redirected to another origin; the redirect was not followed
};

struct Request {
  QByteArray method = "GET";
  QUrl url;
  QByteArray body;
  QList<QPair<QByteArray, QByteArray>> headers;  // sent as given, in this order
  int timeout_ms = kDefaultTimeoutMs;            // the whole exchange, not only inactivity
  // The limit starts again with every sign of life (it bounds each wait, not the whole call).
  bool restart_on_progress = false;
  qint64 max_bytes = 0;  // a larger answer is abandoned (BadAnswer); 0: no cap
  // When set and it becomes true, the request is abandoned.
  const std::atomic<bool>* cancel = nullptr;
  // Texts that must never appear in an error text (request ids): replaced by "[redacted]".
  QStringList secrets;
  // How error texts name the address; empty: the full address with the secrets replaced.
  QString shown_as;
  // A waiting call holds keys and clicks back, so no user action re-enters the caller.
  bool hold_user_input = true;
};

struct Response {
  int status = 0;
  QByteArray reason;
  QByteArray body;
  QUrl url;  // the address that answered (after same-origin redirects)
};

// A response (any status), or the kind of failure and its text.
struct Outcome {
  bool ok = false;  // a response arrived (kind None)
  ErrorKind kind = ErrorKind::None;
  Response response;
  QString error;  // scrubbed of the secrets; a time-out's text holds "timeout"
};

// Sends and waits.
Outcome send(const Request& request);

// Sends without waiting. The callback runs on the caller's thread once, unless
// context is destroyed first (the request is then abandoned). A refused origin
// is reported through the callback as well, from the event loop.
void send_async(const Request& request, QObject* context, std::function<void(const Outcome&)> callback);

// The address as text with every secret replaced.
QString display_url(const QUrl& url, const QStringList& secrets);
QString scrub(QString text, const QStringList& secrets);

// https with a host, or http with a loopback host (localhost, 127.0.0.0/8, ::1).
bool is_allowed_origin(const QString& url);
bool is_loopback_host(const QString& host);
// Scheme, host and effective port equal.
bool same_origin(const QUrl& a, const QUrl& b);

// What a failure carries for callers that throw.
class KindOfFailure {
 public:
  explicit KindOfFailure(ErrorKind kind) : kind_(kind) {}
  virtual ~KindOfFailure() = default;
  ErrorKind error_kind() const noexcept { return kind_; }

 private:
  ErrorKind kind_;
};

// A status answer of 4xx or 5xx.
class StatusError : public RuntimeError, public KindOfFailure {
 public:
  StatusError(const QString& message, int status)
      : RuntimeError(message), KindOfFailure(ErrorKind::Status), status_(status) {}
  int status_code() const noexcept { return status_; }
  const char* kind() const noexcept override { return "HTTPError"; }

 private:
  int status_;
};

// A transport failure: no connection, a redirect refused, or a cancel.
class TransportError : public RuntimeError, public KindOfFailure {
 public:
  TransportError(const QString& message, ErrorKind kind) : RuntimeError(message), KindOfFailure(kind) {}
  const char* kind() const noexcept override { return "ConnectionError"; }
};

class HttpTimeoutError : public TimeoutError, public KindOfFailure {
 public:
  explicit HttpTimeoutError(const QString& message)
      : TimeoutError(message), KindOfFailure(ErrorKind::TimedOut) {}
};

class AddressError : public ValueError, public KindOfFailure {
 public:
  explicit AddressError(const QString& message)
      : ValueError(message), KindOfFailure(ErrorKind::AddressRefused) {}
};

// The status error for a response of 4xx/5xx: "<code> <reason> for url: <address>",
// with the standard reason phrase where there is one.
StatusError status_error(const Response& response, const QStringList& secrets);

// Throws the class above that fits a failed outcome (ok false).
[[noreturn]] void throw_failure(const Outcome& outcome);

// The kind an exception carries: None for one that did not come from an exchange.
ErrorKind kind_of(const std::exception& e);
ErrorKind kind_of(const std::exception_ptr& error);
// The status an exception carries (0 when it holds none).
int status_of(const std::exception& e);

}  // namespace platform::http
