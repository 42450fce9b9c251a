/*
 * Runs HTTP exchanges on Qt's event loop and turns each ending into one Outcome. send and
 * send_async both build a Call; it checks the address, starts the reply, and lets timers and reply
 * signals set a flag and abort, after which on_finished reads the flags to name the failure.
 * finish then delivers the Outcome once. Error texts built from an address pass through scrub,
 * unless the request supplies its own wording. Callers that prefer exceptions use throw_failure or
 * status_error, and kind_of and status_of read the details back.
 */
#include "platform/http.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "platform/guarded.h"

namespace platform::http {

namespace {

// The cancel flag is a plain atomic that sends no signal, so a timer reads it; a cancel is noticed
// within roughly this time while the event loop runs.
constexpr int kCancelPollMs = 50;
const QString kRedacted = QStringLiteral("[redacted]");

QString standard_reason(int status) {
  switch (status) {
    case 400:
      return QStringLiteral("Bad Request");
    case 401:
      return QStringLiteral("Unauthorized");
    case 402:
      return QStringLiteral("Payment Required");
    case 403:
      return QStringLiteral("Forbidden");
    case 404:
      return QStringLiteral("Not Found");
    case 405:
      return QStringLiteral("Method Not Allowed");
    case 406:
      return QStringLiteral("Not Acceptable");
    case 408:
      return QStringLiteral("Request Timeout");
    case 409:
      return QStringLiteral("Conflict");
    case 410:
      return QStringLiteral("Gone");
    case 413:
      return QStringLiteral("Payload Too Large");
    case 415:
      return QStringLiteral("Unsupported Media Type");
    case 422:
      return QStringLiteral("Unprocessable Entity");
    case 426:
      return QStringLiteral("Upgrade Required");
    case 429:
      return QStringLiteral("Too Many Requests");
    case 500:
      return QStringLiteral("Internal Server Error");
    case 501:
      return QStringLiteral("Not Implemented");
    case 502:
      return QStringLiteral("Bad Gateway");
    case 503:
      return QStringLiteral("Service Unavailable");
    case 504:
      return QStringLiteral("Gateway Timeout");
    default:
      return {};
  }
}

QString origin_of(const QUrl& url) { return url.scheme() + QStringLiteral("://") + url.authority(); }

// One exchange. Lives on the calling thread; owns its manager, so nothing of
// it is shared with another thread.
class Call : public QObject {
 public:
  Call(Request request, std::function<void(const Outcome&)> done)
      : request_(std::move(request)), done_(std::move(done)) {}

  void start() {
    const QUrl& url = request_.url;
    if (!url.isValid() || url.isRelative() || !is_allowed_origin(origin_of(url))) {
      // Reported from the event loop, so an asynchronous caller never sees its callback re-entered.
      QTimer::singleShot(0, this, [this] {
        Outcome out;
        out.kind = ErrorKind::AddressRefused;
        out.error = QStringLiteral("Refused address %1: only https, or http on this machine, may be used")
                        .arg(display_url(request_.url, request_.secrets));
        finish(out);
      });
      return;
    }
    manager_ = new QNetworkAccessManager(this);
    QNetworkRequest req(url);
    // Qt holds each redirect until redirectAllowed is emitted, so the origin check below runs
    // before anything goes to the new address.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    for (const auto& [name, value] : request_.headers) req.setRawHeader(name, value);

    if (request_.method == "GET")
      reply_ = manager_->get(req);
    else if (request_.method == "POST")
      reply_ = manager_->post(req, request_.body);
    else
      reply_ = manager_->sendCustomRequest(req, request_.method, request_.body);

    connect(reply_, &QNetworkReply::redirected, this, [this](const QUrl& target) {
      // A relative target is resolved first. The comparison is with the address first asked for,
      // not the previous hop.
      if (same_origin(request_.url, request_.url.resolved(target))) {
        emit reply_->redirectAllowed();
      } else {
        // Set before abort, because abort emits finished at once and on_finished picks the error
        // by this flag. The other abort paths keep the same order.
        redirect_refused_ = true;
        reply_->abort();
      }
    });
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
      const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
      if (length.isValid()) check_size(length.toLongLong());
    });
    connect(reply_, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
      // Counts the bytes as they arrive, which also covers an answer without a length header.
      check_size(received);
      restart_deadline();
    });
    connect(reply_, &QNetworkReply::uploadProgress, this, [this] { restart_deadline(); });
    connect(reply_, &QNetworkReply::finished, this, &Call::on_finished);

    deadline_ = new QTimer(this);
    deadline_->setSingleShot(true);
    connect(deadline_, &QTimer::timeout, this, [this] {
      timed_out_ = true;
      if (reply_) reply_->abort();
    });
    deadline_->start(timeout_ms());

    if (request_.cancel) {
      auto* poll = new QTimer(this);
      connect(poll, &QTimer::timeout, this, [this] {
        if (request_.cancel->load() && reply_ && !reply_->isFinished()) {
          cancelled_ = true;
          reply_->abort();
        }
      });
      poll->start(kCancelPollMs);
    }
  }

  bool done() const { return finished_; }

 private:
  int timeout_ms() const { return std::max(0, request_.timeout_ms); }

  void restart_deadline() {
    if (request_.restart_on_progress && reply_ && !reply_->isFinished()) deadline_->start(timeout_ms());
  }

  void check_size(qint64 received) {
    // too_large_ keeps a second signal from aborting again. With a cap of 100, 100 bytes pass and
    // 101 do not.
    if (request_.max_bytes > 0 && received > request_.max_bytes && !too_large_) {
      too_large_ = true;
      reply_->abort();
    }
  }

  QString where() const {
    return request_.shown_as.isEmpty() ? display_url(request_.url, request_.secrets) : request_.shown_as;
  }

  void on_finished() {
    Outcome out;
    // The flags are tested before the status, because an aborted reply may already hold one: a 200
    // whose body passed the cap must end as BadAnswer.
    if (timed_out_) {
      out.kind = ErrorKind::TimedOut;
      // An aborted reply says "Operation canceled": the time-out is worded here.
      out.error = QStringLiteral("Request timeout: no answer from %1 within %2 s")
                      .arg(where(), QString::number(request_.timeout_ms / 1000.0));
    } else if (cancelled_) {
      out.kind = ErrorKind::Cancelled;
      out.error = QStringLiteral("Request cancelled: %1").arg(where());
    } else if (redirect_refused_) {
      out.kind = ErrorKind::RedirectRefused;
      out.error = QStringLiteral("Redirect to another origin refused: %1").arg(where());
    } else if (too_large_) {
      out.kind = ErrorKind::BadAnswer;
      out.error = QStringLiteral("Answer too large from %1 (over %2 bytes)")
                      .arg(where(), QString::number(request_.max_bytes));
    } else {
      const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
      // Qt reports a 404 as a network error too, so the presence of a status, not the reply's
      // error, decides that an answer came.
      if (status.isValid() && status.toInt() > 0) {
        out.ok = true;
        out.response.status = status.toInt();
        out.response.reason = reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
        out.response.body = reply_->readAll();
        out.response.url = reply_->url();
      } else {
        out.kind = ErrorKind::NoConnection;
        out.error = scrub(reply_->errorString(), request_.secrets);
        if (out.error.isEmpty()) out.error = QStringLiteral("Connection failed: %1").arg(where());
      }
    }
    finish(out);
  }

  void finish(const Outcome& out) {
    if (finished_) return;
    finished_ = true;
    if (deadline_) deadline_->stop();
    if (reply_) {
      // Disconnected first so no further signal arrives here, and deleted later because this may
      // be running inside one of the reply's own signals.
      reply_->disconnect(this);
      reply_->deleteLater();
    }
    // Moved to a local so the function object outlives this Call if the callback destroys it.
    // Nothing after the callback touches a member.
    auto done = std::move(done_);
    // Runs from the reply's signal or a timer: nothing may escape into Qt's event loop.
    if (done) platform::guarded("HTTP", [&] { done(out); });
  }

  Request request_;
  std::function<void(const Outcome&)> done_;
  QNetworkAccessManager* manager_ = nullptr;
  QPointer<QNetworkReply> reply_;
  QTimer* deadline_ = nullptr;
  bool timed_out_ = false;
  bool cancelled_ = false;
  bool redirect_refused_ = false;
  bool too_large_ = false;
  bool finished_ = false;
};

}  // namespace

QString scrub(QString text, const QStringList& secrets) {
  for (const QString& secret : secrets) {
    // An empty search text would match at every position and fill the result with markers.
    if (secret.isEmpty()) continue;
    text.replace(secret, kRedacted);
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(secret));
    // The percent-encoded form is looked for as well, since an address may show a/b as a%2Fb. Case
    // is ignored because the hex digits may be in either case.
    if (encoded != secret) text.replace(encoded, kRedacted, Qt::CaseInsensitive);
  }
  return text;
}

QString display_url(const QUrl& url, const QStringList& secrets) {
  return scrub(url.toString(QUrl::FullyEncoded), secrets);
}

bool is_loopback_host(const QString& host) {
  QString h = host.trimmed().toLower();
  // QHostAddress takes an IPv6 address without brackets, so [::1] becomes ::1.
  if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']'))) h = h.mid(1, h.size() - 2);
  if (h == QLatin1String("localhost")) return true;
  QHostAddress address;
  // No name is looked up: a host that is neither localhost nor a literal address is not loopback.
  if (!address.setAddress(h)) return false;
  return address.isLoopback();
}

bool is_allowed_origin(const QString& url) {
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

bool same_origin(const QUrl& a, const QUrl& b) {
  if (!a.isValid() || !b.isValid()) return false;
  const QString scheme = a.scheme().toLower();
  if (scheme != b.scheme().toLower()) return false;
  if (a.host().toLower() != b.host().toLower()) return false;
  // A port left out counts as the scheme's default, so https with no port equals https with port
  // 443. For other schemes a missing port is -1 and matches only another missing one.
  const int default_port = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
  return a.port(default_port) == b.port(default_port);
}

StatusError status_error(const Response& response, const QStringList& secrets) {
  QString text = QString::number(response.status);
  // The standard phrase where there is one: callers look for "method not allowed".
  const QString reason = standard_reason(response.status);
  if (!reason.isEmpty())
    text += QLatin1Char(' ') + reason;
  else if (!response.reason.isEmpty())
    text += QLatin1Char(' ') + QString::fromLatin1(response.reason);
  text += QStringLiteral(" for url: ") + display_url(response.url, secrets);
  return StatusError(text, response.status);
}

Outcome send(const Request& request) {
  Outcome result;
  QEventLoop loop;
  Call call(request, [&](const Outcome& out) {
    result = out;
    loop.quit();
  });
  call.start();
  // If the exchange had ended inside start, quit would have come before exec and the loop would
  // never end, so done is tested first.
  if (!call.done())
    loop.exec(request.hold_user_input ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents);
  return result;
}

void send_async(const Request& request, QObject* context, std::function<void(const Outcome&)> callback) {
  // The callback needs a pointer to a Call that does not exist yet, so it shares a holder that is
  // filled in right after construction.
  auto self = std::make_shared<QPointer<Call>>();
  auto* call = new Call(request, [self, callback = std::move(callback)](const Outcome& out) {
    // Deleted later whatever the callback does.
    if (*self) (*self)->deleteLater();
    if (callback) callback(out);
  });
  *self = call;
  // A child of the context: destroying the context abandons the request.
  call->setParent(context);
  // Started last, when the holder and the parent are in place, since the outcome may arrive from
  // here on.
  call->start();
}

void throw_failure(const Outcome& outcome) {
  switch (outcome.kind) {
    case ErrorKind::TimedOut:
      throw HttpTimeoutError(outcome.error);
    case ErrorKind::AddressRefused:
      throw AddressError(outcome.error);
    default:
      throw TransportError(outcome.error, outcome.kind);
  }
}

ErrorKind kind_of(const std::exception& e) {
  // A cross-cast: KindOfFailure is a second base beside the exception, so it is found at run time
  // whatever the concrete class.
  if (const auto* failure = dynamic_cast<const KindOfFailure*>(&e)) return failure->error_kind();
  return ErrorKind::None;
}

ErrorKind kind_of(const std::exception_ptr& error) {
  if (!error) return ErrorKind::None;
  // An exception_ptr can only be looked into by throwing it again; one that is not a
  // std::exception falls through to None.
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return kind_of(e);
  } catch (...) {
  }
  return ErrorKind::None;
}

int status_of(const std::exception& e) {
  if (const auto* status = dynamic_cast<const StatusError*>(&e)) return status->status_code();
  return 0;
}

}  // namespace platform::http
