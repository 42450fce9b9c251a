/*
 * Adds the JSON headers to each request before handing it to the platform transport, either
 * waiting and throwing on failure or passing the outcome to a callback.
 */
#include "core/account/http_client.h"

namespace account_http {

namespace {

Request with_json_headers(Request request) {
  QList<QPair<QByteArray, QByteArray>> headers{
      {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
  // A POST declares JSON even with an empty body; a GET does so only when it has one.
  if (!request.body.isEmpty() || request.method == "POST")
    headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
  headers.append(request.headers);
  request.headers = std::move(headers);
  return request;
}

}  // namespace

Response send(const Request& request) {
  const Outcome outcome = platform::http::send(with_json_headers(request));
  if (!outcome.ok) throw_failure(outcome);
  return outcome.response;
}

void send_async(const Request& request, QObject* context, std::function<void(const Outcome&)> callback) {
  platform::http::send_async(with_json_headers(request), context, std::move(callback));
}

}  // namespace account_http
