#pragma once
// The account clients' use of the program's HTTP stack (platform/http.h): JSON
// requests ("Accept" and, with a body or for POST, "Content-Type" application/json
// ahead of the request's own headers), waited for or answered through a callback.
//
// Errors: send throws for a failed exchange (HttpTimeoutError, a TimeoutError whose
// text holds "timeout"; TransportError; AddressError, a ValueError, for a refused
// origin), each carrying its platform::http::ErrorKind; any status is returned.
// send_async never throws: its callback gets the outcome.
#include "platform/http.h"

namespace account_http {

inline constexpr int kDefaultTimeoutMs = platform::http::kDefaultTimeoutMs;

using Request = platform::http::Request;
using Response = platform::http::Response;
using Outcome = platform::http::Outcome;
using ErrorKind = platform::http::ErrorKind;
using HttpStatusError = platform::http::StatusError;
using TransportError = platform::http::TransportError;

using platform::http::display_url;
using platform::http::scrub;
using platform::http::status_error;
using platform::http::throw_failure;

// Sends and waits. Returns the response whatever its status.
Response send(const Request& request);

// Sends without waiting; see platform::http::send_async.
void send_async(const Request& request, QObject* context, std::function<void(const Outcome&)> callback);

}  // namespace account_http
