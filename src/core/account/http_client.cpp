#include "core/account/http_client.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "core/settings/service_origin.h"
#include "platform/guarded.h"

namespace account_http {

namespace {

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
    if (!url.isValid() || url.isRelative() || !is_allowed_service_origin(origin_of(url))) {
      // Reported from the event loop, so an asynchronous caller never sees its callback re-entered.
      QTimer::singleShot(0, this, [this] {
        Outcome out;
        out.error = QStringLiteral("Refused address %1: only https, or http on this machine, may be used")
                        .arg(display_url(request_.url, request_.secrets));
        finish(out);
      });
      return;
    }
    origin_ = url;
    manager_ = new QNetworkAccessManager(this);
    QNetworkRequest req(url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    req.setRawHeader("Accept", "application/json");
    if (!request_.body.isEmpty() || request_.method == "POST")
      req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    for (const auto& [name, value] : request_.headers) req.setRawHeader(name, value);

    if (request_.method == "GET")
      reply_ = manager_->get(req);
    else if (request_.method == "POST")
      reply_ = manager_->post(req, request_.body);
    else
      reply_ = manager_->sendCustomRequest(req, request_.method, request_.body);

    connect(reply_, &QNetworkReply::redirected, this, [this](const QUrl& target) {
      if (same_origin(origin_, origin_.resolved(target))) {
        emit reply_->redirectAllowed();
      } else {
        redirect_refused_ = true;
        reply_->abort();
      }
    });
    connect(reply_, &QNetworkReply::finished, this, &Call::on_finished);

    deadline_ = new QTimer(this);
    deadline_->setSingleShot(true);
    connect(deadline_, &QTimer::timeout, this, [this] {
      timed_out_ = true;
      if (reply_) reply_->abort();
    });
    deadline_->start(std::max(0, request_.timeout_ms));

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
  void on_finished() {
    Outcome out;
    const QString where = display_url(request_.url, request_.secrets);
    if (timed_out_) {
      out.timed_out = true;
      // An aborted reply says "Operation canceled"; callers look for "timeout".
      out.error = QStringLiteral("Request timeout: no answer from %1 within %2 s")
                      .arg(where, QString::number(request_.timeout_ms / 1000.0));
    } else if (cancelled_) {
      out.error = QStringLiteral("Request cancelled: %1").arg(where);
    } else if (redirect_refused_) {
      out.error = QStringLiteral("Redirect to another origin refused: %1").arg(where);
    } else {
      const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
      if (status.isValid() && status.toInt() > 0) {
        out.ok = true;
        out.response.status = status.toInt();
        out.response.reason = reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
        out.response.body = reply_->readAll();
        out.response.url = reply_->url();
      } else {
        out.error = scrub(reply_->errorString(), request_.secrets);
        if (out.error.isEmpty()) out.error = QStringLiteral("Connection failed: %1").arg(where);
      }
    }
    finish(out);
  }

  void finish(const Outcome& out) {
    if (finished_) return;
    finished_ = true;
    if (deadline_) deadline_->stop();
    if (reply_) {
      reply_->disconnect(this);
      reply_->deleteLater();
    }
    auto done = std::move(done_);
    // Runs from the reply's signal or a timer: nothing may escape into Qt's event loop.
    if (done) platform::guarded("HTTP", [&] { done(out); });
  }

  Request request_;
  std::function<void(const Outcome&)> done_;
  QUrl origin_;
  QNetworkAccessManager* manager_ = nullptr;
  QPointer<QNetworkReply> reply_;
  QTimer* deadline_ = nullptr;
  bool timed_out_ = false;
  bool cancelled_ = false;
  bool redirect_refused_ = false;
  bool finished_ = false;
};

}  // namespace

QString scrub(QString text, const QStringList& secrets) {
  for (const QString& secret : secrets) {
    if (secret.isEmpty()) continue;
    text.replace(secret, kRedacted);
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(secret));
    if (encoded != secret) text.replace(encoded, kRedacted, Qt::CaseInsensitive);
  }
  return text;
}

QString display_url(const QUrl& url, const QStringList& secrets) {
  return scrub(url.toString(QUrl::FullyEncoded), secrets);
}

HttpStatusError status_error(const Response& response, const QStringList& secrets) {
  QString text = QString::number(response.status);
  // The standard phrase where there is one: callers look for "method not allowed".
  const QString reason = standard_reason(response.status);
  if (!reason.isEmpty())
    text += QLatin1Char(' ') + reason;
  else if (!response.reason.isEmpty())
    text += QLatin1Char(' ') + QString::fromLatin1(response.reason);
  text += QStringLiteral(" for url: ") + display_url(response.url, secrets);
  return HttpStatusError(text, response.status);
}

Response send(const Request& request) {
  Outcome result;
  QEventLoop loop;
  Call call(request, [&](const Outcome& out) {
    result = out;
    loop.quit();
  });
  call.start();
  // Input is held back while waiting, so no click re-enters the caller.
  if (!call.done()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  if (result.ok) return result.response;
  throw_failure(result);
}

void throw_failure(const Outcome& outcome) {
  if (outcome.timed_out) throw TimeoutError(outcome.error);
  if (outcome.error.startsWith(QLatin1String("Refused address"))) throw ValueError(outcome.error);
  throw TransportError(outcome.error);
}

void send_async(const Request& request, QObject* context, std::function<void(const Outcome&)> callback) {
  auto self = std::make_shared<QPointer<Call>>();
  auto* call = new Call(request, [self, callback = std::move(callback)](const Outcome& out) {
    // Deleted later whatever the callback does.
    if (*self) (*self)->deleteLater();
    if (callback) callback(out);
  });
  *self = call;
  // A child of the context: destroying the context abandons the request.
  call->setParent(context);
  call->start();
}

}  // namespace account_http
