/*
 * Sends one HTTP request and waits in a local event loop until the reply finishes, so other events
 * of the calling thread can run meanwhile. The time limit, cancel flag, redirect rule and size cap
 * each set their own flag and then abort the reply. After the loop those flags, not the network
 * error, decide which failure is reported.
 */
#include "smart_workspace/infrastructure/cloud/service_call.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <algorithm>

#include "core/settings/service_origin.h"

namespace sw {

namespace {
constexpr int kCancelPollMs = 50;
}

ServiceCallAnswer run_service_call(QNetworkRequest request, const QByteArray& method, const QByteArray& body,
                                   const ServiceCallLimits& limits) {
  const QUrl url = request.url();
  // Under this policy a redirect waits until redirectAllowed is emitted.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  QNetworkAccessManager manager;
  QNetworkReply* reply = method == "POST"  ? manager.post(request, body)
                         : method == "GET" ? manager.get(request)
                                           : manager.sendCustomRequest(request, method, body);
  bool timed_out = false, cancelled = false, redirect_refused = false, too_large = false;
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::redirected, reply, [&](const QUrl& target) {
    // The comparison is with the first URL, not the previous hop, and a relative target is
    // resolved against it.
    if (same_origin(url, url.resolved(target))) {
      emit reply->redirectAllowed();
    } else {
      redirect_refused = true;
      reply->abort();
    }
  });
  // A body of exactly max_bytes passes. The flag is set before abort, which ends the call, and
  // keeps abort from being repeated.
  auto check_size = [&](qint64 received) {
    if (limits.max_bytes > 0 && received > limits.max_bytes && !too_large) {
      too_large = true;
      reply->abort();
    }
  };
  // A declared length stops an oversized answer early; one without a length is caught by the
  // download progress.
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid()) check_size(length.toLongLong());
  });
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, reply, [&] {
    timed_out = true;
    reply->abort();
  });
  const int timeout_ms = std::max(0, limits.timeout_ms);
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&](qint64 received, qint64) {
    check_size(received);
    if (limits.restart_on_progress && !reply->isFinished()) deadline.start(timeout_ms);
  });
  if (limits.restart_on_progress)
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [&] {
      if (!reply->isFinished()) deadline.start(timeout_ms);
    });
  deadline.start(timeout_ms);
  QTimer poll;
  if (limits.cancel) {
    // The flag sends no signal, so it is polled.
    QObject::connect(&poll, &QTimer::timeout, reply, [&] {
      if (limits.cancel->load() && !reply->isFinished()) {
        cancelled = true;
        reply->abort();
      }
    });
    poll.start(kCancelPollMs);
  }
  // For a reply already finished, quit has come and gone, and exec would wait forever.
  if (!reply->isFinished()) loop.exec();
  deadline.stop();
  poll.stop();

  ServiceCallAnswer out;
  using F = ServiceCallAnswer::Failure;
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // An aborted reply may already have a status, so the flags are tested first; otherwise a cut-off
  // body would pass as an answer.
  if (timed_out) {
    out.failure = F::TimedOut;
  } else if (cancelled) {
    out.failure = F::Cancelled;
  } else if (redirect_refused) {
    out.failure = F::RedirectRefused;
  } else if (too_large) {
    out.failure = F::TooLarge;
  } else if (!status.isValid() || status.toInt() <= 0) {
    out.failure = F::Transport;
    out.transport_error = reply->errorString();
  } else {
    out.status = status.toInt();
    out.body = reply->readAll();
  }
  return out;  // the manager takes its reply with it
}

}  // namespace sw
