#pragma once
// The sign-in flows on top of AccountClient: e-mail and password sign-in with
// the session written to disk, the browser sign-in (start and status), and the
// service's registration and password pages in the system web browser.
//
// Errors: the waiting calls (login, login_with_google, get_google_login_status)
// throw the account client's errors or the messages each names, and store nothing
// when they fail. The calls that do not wait never throw: the status poll hands its
// failure to the callback as a StatusPoll with its kind, sign-out in the background
// ignores every answer, and open_in_browser answers false.
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>
#include <exception>
#include <functional>
#include <optional>

class AuthService {
 public:
  // Signs in, stores the session and returns the answer with its "email".
  // Throws the client's errors, the device-id error, "Missing token from server"
  // or the verification message.
  static QJsonObject login(const QString& email, const QString& password);

  // The same without waiting: the callback runs once on the caller's thread, unless
  // context goes first, with the answer (the session stored) or the error login throws.
  struct LoginOutcome {
    QJsonObject session;
    std::exception_ptr error;  // set on failure
  };
  static void login_async(const QString& email, const QString& password, QObject* context,
                          std::function<void(const LoginOutcome&)> callback);

  // Opens the registration page; returns {"success": true, "redirected": true}.
  // (`register` is a C++ keyword.) Both arguments are ignored.
  static QJsonObject register_account(const QString& email = {}, const QString& password = {});

  // Starts the browser sign-in and opens its page; returns
  // {"success": true, "redirected": true, "requestId": id}. Throws
  // "Unable to start Google login" when the answer lacks the id or an http(s) page.
  static QJsonObject login_with_google();

  // One status request: {"success": true, "sessionToken": token} once the browser
  // side is done, else the answer as received.
  static QJsonObject get_google_login_status(const QString& request_id);

  // The same without waiting. The callback runs on the caller's thread unless the
  // context goes first; status_code is the HTTP status of an error answer (0 for a
  // transport failure), error_kind its kind ("HTTPError", "ConnectionError",
  // "Timeout", "ValueError") and never holds the address or the request id.
  struct StatusPoll {
    bool ok = false;
    QJsonObject record;
    int status_code = 0;
    QString error_kind;
    QString error;  // scrubbed of the request id
  };
  static void get_google_login_status_async(const QString& request_id, QObject* context,
                                            std::function<void(const StatusPoll&)> callback);

  // Asks the service, without waiting, to end the session of the token (sign-out
  // deletes the local session file itself). Whatever comes back is ignored: a
  // failure, a time-out, or a 404 from a service without the route.
  static void logout_in_background(const QString& token);

  // Pages of the public web host.
  // The registration page in the interface language ("?lang=he"), or the page alone
  // before a language is chosen.
  static QUrl register_url();
  static QUrl register_url(const std::optional<QString>& language);
  static QUrl forgot_password_url();
  static QUrl downloads_url();

  // Opens an http(s) address in the system browser; any other scheme is refused
  // (returns false). A browser that fails to start is only noted on the console.
  static bool open_in_browser(const QUrl& url);
};
