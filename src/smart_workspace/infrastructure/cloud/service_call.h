#pragma once
// One HTTP exchange with an outside service, waited for on the calling thread:
// redirects only within the origin, a time limit, a size cap and a cancel flag.
// Used by the workspace cloud client and the reply drafting service.
//
// Errors: never throws. A call that got no usable answer says why in
// ServiceCallAnswer::failure; an HTTP error status is an answer (failure None,
// status and body as received), for the caller to judge.
#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <atomic>

namespace sw {

struct ServiceCallLimits {
  int timeout_ms = 15000;
  // The time limit starts again with every sign of life (bounds each wait, not the whole call).
  bool restart_on_progress = false;
  qint64 max_bytes = 0;  // 0: no cap
  const std::atomic<bool>* cancel = nullptr;
};

struct ServiceCallAnswer {
  enum class Failure { None, TimedOut, Cancelled, RedirectRefused, TooLarge, Transport };
  Failure failure = Failure::None;
  int status = 0;  // the HTTP status when there was an answer
  QByteArray body;
  QString transport_error;  // the network layer's text for Failure::Transport (may be empty)
};

// method "GET", "POST" or any other verb; the request's URL must already pass the origin check.
ServiceCallAnswer run_service_call(QNetworkRequest request, const QByteArray& method, const QByteArray& body,
                                   const ServiceCallLimits& limits);

}  // namespace sw
