/*
 * Turns the account client's answers into sign-in results. Both password sign-ins go through
 * store_login_answer, which checks the token and saves the session before the caller gets it. The
 * browser sign-in takes two steps: one call obtains a request id and opens the page, then status
 * requests with that id go through complete_record until a token appears; nothing here saves that
 * token. The waiting calls throw, while their asynchronous forms pass the failure to the callback
 * as a value.
 */
#include "core/account/auth_service.h"

#include <QCoreApplication>
#include <QJsonValue>
#include <QTimer>
#include <cstdio>

#include "core/account/account_client.h"
#include "core/account/device_service.h"
#include "core/account/token_store.h"
#include "platform/desktop_opener.h"
#include "platform/log.h"
#include "translations/translation_manager.h"

namespace {

// Gives a finished browser sign-in the key the password sign-in uses: {"token": "abc", ...}
// becomes {"success": true, "sessionToken": "abc"} and the other fields are dropped. Without a
// non-empty text token the answer passes through unchanged.
QJsonObject complete_record(const QJsonObject& answer) {
  const QJsonValue token = answer.value(QStringLiteral("token"));
  if (token.isString() && !token.toString().isEmpty())
    return QJsonObject{{"success", true}, {"sessionToken", token.toString()}};
  return answer;
}

}  // namespace

namespace {

// What a sign-in answer becomes: the session stored and returned with its "email".
QJsonObject store_login_answer(const QJsonObject& answer, const QString& email) {
  const QJsonValue token = answer.value(QStringLiteral("sessionToken"));
  // A null or numeric token counts as missing, so no session is saved without usable token text.
  if (!token.isString() || token.toString().isEmpty()) {
    if (answer.value(QStringLiteral("status")).toString() == QLatin1String("verification_required")) {
      const QJsonValue message = answer.value(QStringLiteral("message"));
      if (message.isString() && !message.toString().isEmpty()) throw AccountError(message.toString());
      throw AccountError(t(QStringLiteral("Please verify your email address before using the application")));
    }
    throw AccountError(t(QStringLiteral("Missing token from server")));
  }
  QJsonObject session = answer;
  // Only the key's presence counts: an "email" from the service is kept whatever its value, and
  // the typed address fills in otherwise.
  if (!session.contains(QStringLiteral("email")))
    session.insert(QStringLiteral("email"), email.trimmed().toLower());
  // The saved copy carries the token under both keys; the returned session does not gain
  // "access_token". If saving throws, the caller gets the error and no session.
  QJsonObject stored = session;
  stored.insert(QStringLiteral("access_token"), token);
  stored.insert(QStringLiteral("sessionToken"), token);
  TokenStore::save_token(stored);
  return session;
}

}  // namespace

QJsonObject AuthService::login(const QString& email, const QString& password) {
  const QString device_id = DeviceService::get_device_id();
  return store_login_answer(AccountClient::login(email, password, device_id), email);
}

void AuthService::login_async(const QString& email, const QString& password, QObject* context,
                              std::function<void(const LoginOutcome&)> callback) {
  account_http::Request request;
  // Making the device id can throw before anything is sent, so this step has its own handler.
  try {
    request = AccountClient::login_request(email, password, DeviceService::get_device_id());
  } catch (...) {
    // Reported from the event loop, as every other outcome.
    QTimer::singleShot(0, context, [callback, error = std::current_exception()] {
      callback(LoginOutcome{{}, error});
    });
    return;
  }
  account_http::send_async(request, context, [email, callback](const account_http::Outcome& out) {
    LoginOutcome outcome;
    try {
      // Rethrowing a transport failure here lets one handler collect it together with refusals and
      // storage errors.
      if (!out.ok) account_http::throw_failure(out);
      outcome.session = store_login_answer(AccountClient::login_answer(out.response), email);
    } catch (...) {
      outcome.error = std::current_exception();
    }
    // Called outside the try, so an exception from the callback is not taken for a failed sign-in
    // and does not run it twice.
    callback(outcome);
  });
}

QJsonObject AuthService::register_account(const QString&, const QString&) {
  open_in_browser(register_url());
  return QJsonObject{{"success", true}, {"redirected", true}};
}

QJsonObject AuthService::login_with_google() {
  const QJsonValue answer = AccountClient::get(QString::fromLatin1(AccountClient::GOOGLE_START_ENDPOINT),
                                               {{"source", "desktop"}, {"format", "json"}});
  // An answer that is not an object, or fields that are not text, become empty strings here, so
  // one check covers every malformed answer.
  const QJsonObject object = answer.toObject();
  const QString request_id = object.value(QStringLiteral("requestId")).toString();
  const QString auth_url = object.value(QStringLiteral("authUrl")).toString();
  if (request_id.isEmpty() || auth_url.isEmpty())
    throw AccountError(QStringLiteral("Unable to start Google login"));
  // Strict parsing keeps Qt from repairing a malformed address before its scheme is checked.
  const QUrl url(auth_url, QUrl::StrictMode);
  // Only a web page is opened: an answer naming another scheme could start a program.
  if (!platform::DesktopOpener::is_web_url(url))
    throw AccountError(QStringLiteral("Unable to start Google login"));
  open_in_browser(url);
  return QJsonObject{{"success", true}, {"redirected", true}, {"requestId", request_id}};
}

QJsonObject AuthService::get_google_login_status(const QString& request_id) {
  return complete_record(AccountClient::google_desktop_status(request_id));
}

void AuthService::get_google_login_status_async(const QString& request_id, QObject* context,
                                                std::function<void(const StatusPoll&)> callback) {
  account_http::Request request = AccountClient::google_desktop_status_request(request_id);
  // Kept for the callback, which needs the list to scrub the request id from the text of an HTTP
  // error.
  const QStringList secrets = request.secrets;
  account_http::send_async(request, context, [callback, secrets](const account_http::Outcome& out) {
    StatusPoll poll;
    if (!out.ok) {
      poll.error_kind = out.kind == account_http::ErrorKind::TimedOut ? QStringLiteral("Timeout")
                                                                      : QStringLiteral("ConnectionError");
      poll.error = out.error;
    } else if (out.response.status >= 400) {
      // Set in this branch alone: a transport failure or an unusable body leaves 0, and error_kind
      // tells those apart.
      poll.status_code = out.response.status;
      poll.error_kind = QStringLiteral("HTTPError");
      poll.error = account_http::status_error(out.response, secrets).message();
    } else {
      try {
        const QJsonValue answer = AccountClient::parse_json(out.response.body);
        // Valid JSON of another type, such as a list, ends as kind "AccountError" in the handler
        // below.
        if (!answer.isObject()) throw AccountError(t(QStringLiteral("Invalid response from server")));
        poll.ok = true;
        poll.record = complete_record(answer.toObject());
      } catch (const TolvanError& e) {
        poll.error_kind = QString::fromLatin1(e.kind());
        poll.error = e.message();
      }
    }
    if (callback) callback(poll);
  });
}

void AuthService::logout_in_background(const QString& token) {
  if (token.trimmed().isEmpty()) return;
  // The application object is the context, so the request does not depend on a window staying
  // open; without an application nothing is sent.
  QObject* context = QCoreApplication::instance();
  if (!context) return;
  try {
    account_http::send_async(AccountClient::logout_request(token.trimmed()), context,
                             [](const account_http::Outcome&) {});
  } catch (const std::exception&) {
    // A service origin that can't be used: the local sign-out stands on its own.
  }
}

QUrl AuthService::register_url() { return register_url(translation_manager.language()); }

QUrl AuthService::register_url(const std::optional<QString>& language) {
  QUrl url = AccountClient::public_web_url(QString::fromLatin1(AccountClient::REGISTER_PAGE));
  // The page is asked for in the interface language (any code but "ar" and "en" shows Hebrew).
  if (language) {
    const bool own = *language == QLatin1String("ar") || *language == QLatin1String("en");
    // For example "ar" gives "lang=ar" and "fr" gives "lang=he"; with no language the address has
    // no query.
    url.setQuery(QStringLiteral("lang=") + (own ? *language : QStringLiteral("he")));
  }
  return url;
}

QUrl AuthService::forgot_password_url() {
  return AccountClient::public_web_url(QString::fromLatin1(AccountClient::FORGOT_PASSWORD_PAGE));
}

QUrl AuthService::downloads_url() {
  return AccountClient::public_web_url(QString::fromLatin1(AccountClient::DOWNLOADS_PAGE));
}

bool AuthService::open_in_browser(const QUrl& url) {
  if (!platform::DesktopOpener::is_web_url(url)) return false;
  const platform::OpenResult result = platform::desktop_opener().open_url(url);
  // The address is not printed: a sign-in page carries its own code.
  if (!result.ok) platform::log("BROWSER", "could not open the system browser");
  // True means the address was accepted, even when the browser did not start.
  return true;
}
