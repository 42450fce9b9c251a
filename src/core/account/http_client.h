#pragma once
// HTTP for the account clients, usable from any thread. Each request gets its
// own QNetworkAccessManager on the calling thread, so no manager is ever shared
// across threads. A blocking call waits in a local event loop; an asynchronous
// one reports to a callback on the caller's thread.
//
// Every address must pass the service-origin check (https, or http on a loopback
// host) and redirects are followed only within the origin of the request, so a
// bearer token or a password never reaches another host.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <functional>

#include "platform/errors.h"

namespace account_http {

inline constexpr int kDefaultTimeoutMs = 10000;

struct Request {
  QByteArray method = "GET";
  QUrl url;
  QByteArray body;  // sent as application/json
  QList<QPair<QByteArray, QByteArray>> headers;
  int timeout_ms = kDefaultTimeoutMs;  // the whole exchange, not only inactivity
  // Texts that must never appear in an error message (request ids): replaced by "[redacted]".
  QStringList secrets;
  // When set and it becomes true, the request is abandoned (the usage thread at quit).
  const std::atomic<bool>* cancel = nullptr;
};

struct Response {
  int status = 0;
  QByteArray reason;
  QByteArray body;
  QUrl url;  // the address that answered (after same-origin redirects)
};

// Outcome of an asynchronous request: a response (any status) or an error text.
struct Outcome {
  bool ok = false;
  Response response;
  QString error;  // scrubbed; holds "timeout" when the time ran out
  bool timed_out = false;
};

// A status answer of 4xx or 5xx.
class HttpStatusError : public RuntimeError {
 public:
  HttpStatusError(const QString& message, int status) : RuntimeError(message), status_(status) {}
  int status_code() const noexcept { return status_; }
  const char* kind() const noexcept override { return "HTTPError"; }

 private:
  int status_;
};

// A transport failure (refused, unreachable, redirect refused, cancelled).
class TransportError : public RuntimeError {
 public:
  using RuntimeError::RuntimeError;
  const char* kind() const noexcept override { return "ConnectionError"; }
};

// The address as text with every secret replaced.
QString display_url(const QUrl& url, const QStringList& secrets);
QString scrub(QString text, const QStringList& secrets);

// Sends and waits. Returns the response whatever its status; throws TimeoutError
// (text holds "timeout"), TransportError, or ValueError for a refused origin.
Response send(const Request& request);

// Sends without waiting. The callback runs on the caller's thread once, unless
// context is destroyed first (the request is then abandoned). A refused origin
// is reported through the callback as well.
void send_async(const Request& request, QObject* context, std::function<void(const Outcome&)> callback);

// Throws what send throws for a failed outcome (ok false).
[[noreturn]] void throw_failure(const Outcome& outcome);

// The status error for a response of 4xx/5xx: "<code> <reason> for url: <address>".
HttpStatusError status_error(const Response& response, const QStringList& secrets);

}  // namespace account_http
