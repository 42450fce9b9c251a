/*
 * Runs the account client against a scripted HTTP server and checks both directions: what a
 * request carries, and how an answer becomes a result, a stored session, an opened web page or an
 * error text. A test usually scripts the answer for a method and path, makes the call, then
 * inspects the recorded requests, the session file or the opened URLs. The suite names are aliases
 * of one fixture class, so server_ and opener_ come from there. Base URL, web origin and timeout
 * are set through static calls on AccountClient, not on a client object held by the test.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QTimer>

#include "account_fixture.h"
#include "core/account/auth_service.h"
#include "core/account/device_service.h"
#include "core/account/token_store.h"
#include "core/settings/service_origin.h"
#include "translations/translation_manager.h"

using account_test::AccountTest;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

namespace {

// Turns a thrown exception into its text so that failures can be compared as strings. A call that
// returns normally yields "<no error>", which matches none of the expected messages, so a missing
// exception fails the comparison instead of slipping through. An exception not derived from
// std::exception passes on to the test framework.
QString error_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return error_text(e);
  }
  return QStringLiteral("<no error>");
}

}  // namespace

using SignIn = AccountTest;

TEST_F(SignIn, RequestCarriesTypedEmailAndDeviceFactsInOrder) {
  server_.on("POST", "/api/auth/login",
             ScriptedResponse::json(
                 200, QByteArray(R"({"success": true, "sessionToken": "tok", "user_id": "u1"})")));
  const QJsonObject answer = AuthService::login(QStringLiteral("Dana@Example.COM"), QStringLiteral("pw"));
  EXPECT_EQ(answer.value("email").toString(), QStringLiteral("dana@example.com"));

  const RecordedRequest r = server_.requests_to("/api/auth/login").at(0);
  EXPECT_TRUE(r.header("content-type").startsWith("application/json"));
  // Key order is checked on the raw bytes because QJsonObject keeps its keys sorted; a parsed body
  // could not show the order that was sent.
  const QByteArray body = r.body;
  const QStringList order = {"email",    "password",         "device_id", "device_name",
                             "platform", "platform_version", "hostname",  "app_version"};
  // Starting at -1 accepts a first key at any offset. A missing key makes indexOf return -1, which
  // is never greater than last, so an absent key and a misplaced one both fail the same assertion.
  qsizetype last = -1;
  for (const QString& key : order) {
    // The closing quote and colon stop a short key from matching a longer one: "platform": is not
    // found inside "platform_version":.
    const qsizetype at = body.indexOf("\"" + key.toLatin1() + "\":");
    ASSERT_GT(at, last) << key.toStdString() << " in " << body.constData();
    last = at;
  }
  const QJsonObject sent = r.json().object();
  EXPECT_EQ(sent.value("email").toString(), QStringLiteral("Dana@Example.COM"));
  EXPECT_EQ(sent.value("device_id").toString(), DeviceService::get_device_id());
  EXPECT_EQ(sent.value("device_name").toString(), QStringLiteral("Linux Device"));

  // The server named the token once, as sessionToken, yet the saved record must hold it under
  // access_token too, together with the filled-in email and the user_id from the answer.
  const auto stored = TokenStore::load_token();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->value("sessionToken").toString(), QStringLiteral("tok"));
  EXPECT_EQ(stored->value("access_token").toString(), QStringLiteral("tok"));
  EXPECT_EQ(stored->value("email").toString(), QStringLiteral("dana@example.com"));
  EXPECT_EQ(stored->value("user_id").toString(), QStringLiteral("u1"));
}

// An email in the answer wins over the typed one and keeps its letter case, so lower-casing
// applies to the address the client adds itself and not to the server's.
TEST_F(SignIn, AnswerWithEmailKeepsIt) {
  server_.on("POST", "/api/auth/login",
             ScriptedResponse::json(200, QByteArray(R"({"sessionToken": "tok", "email": "Server@X.com"})")));
  EXPECT_EQ(AuthService::login("a@b.c", "pw").value("email").toString(), QStringLiteral("Server@X.com"));
}

// Walks through refusals and checks which text reaches the user. A row gives either the exact
// text, or, where the text is built from status and path, the fragments it must contain.
TEST_F(SignIn, RefusalsMapToTheirTexts) {
  // Taken from the client rather than written out, because this notice names the configured web
  // host and changes with it.
  const QString update_text = AccountClient::update_required_text();
  struct Case {
    int status;
    QByteArray body;
    QString expected;   // exact text, or
    QStringList parts;  // parts the text must hold
  };
  // The rows also fix which field wins. With error_code APP_UPDATE_REQUIRED and no message, the
  // update notice is used and the download link follows after a blank line; with the message "Too
  // old" and no link, the text is just "Too old". The same code under "error" is shown literally.
  // A detail that is a string or number is printed, so 1234567.5 must not turn into exponent
  // notation, while the 422 detail list gives the credentials text.
  const Case cases[] = {
      {401, R"({"message": "This account uses Google Sign-In."})", t("ACCOUNT_USES_GOOGLE_SIGN_IN"), {}},
      {401,
       R"({"message": "Invalid e-mail or password."})",
       "One or more login credentials are incorrect.",
       {}},
      {422, R"({"detail": [{"loc": "email"}]})", "One or more login credentials are incorrect.", {}},
      {403,
       R"({"error_code": "APP_UPDATE_REQUIRED", "downloadUrl": "https://dl.example/app"})",
       update_text + "\n\nhttps://dl.example/app",
       {}},
      {403,
       R"({"error": "APP_UPDATE_REQUIRED", "download_url": "https://dl.example/a"})",
       "APP_UPDATE_REQUIRED\n\nhttps://dl.example/a",
       {}},
      {403, R"({"error_code": "APP_UPDATE_REQUIRED", "message": "Too old"})", "Too old", {}},
      {403, "", {}, {"403", "/api/auth/login"}},
      {405, "", {}, {"405", "Method Not Allowed", "/api/auth/login"}},
      {500, R"({"detail": "boom"})", "boom", {}},
      {500, R"({"detail": 1234567.5})", "1234567.5", {}},
      {502, "<html>bad gateway</html>", {}, {"502", "/api/auth/login"}},
  };
  for (const Case& c : cases) {
    server_.clear_requests();
    // The handler holds c by reference, which works because login finishes within the same pass
    // and the next pass registers a new handler.
    server_.on("POST", "/api/auth/login",
               [&](const RecordedRequest&) { return ScriptedResponse::json(c.status, c.body); });
    const QString text = error_of([] { AuthService::login("a@b.c", "pw"); });
    // An empty expected text marks a row that is judged by its fragments alone.
    if (!c.expected.isEmpty()) {
      EXPECT_EQ(text, c.expected) << c.status << " " << c.body.constData();
    }
    for (const QString& part : c.parts) EXPECT_TRUE(text.contains(part)) << text.toStdString();
    // The password here is "pw", so no scripted body or expected text may contain those two
    // letters, or this check would fail for the wrong reason.
    EXPECT_FALSE(text.contains("pw")) << "password in an error";
  }
  // One check after the loop covers every row: none of the refusals may have left a session file
  // behind.
  EXPECT_FALSE(QFile::exists(session_file()));
}

// Status 200 alone does not sign anyone in. A verification answer fails with the server's message
// if it has one and a built-in text if not, an empty token counts as missing, and a JSON array is
// rejected as an invalid response.
TEST_F(SignIn, AnswersWithoutTokenFailAndStoreNothing) {
  struct Case {
    QByteArray body;
    QString expected;
  };
  const Case cases[] = {
      {R"({"status": "verification_required"})",
       "Please verify your email address before using the application"},
      {R"({"status": "verification_required", "message": "Check mail"})", "Check mail"},
      {R"({"success": true, "sessionToken": ""})", "Missing token from server"},
      {R"([1, 2])", "Invalid response from server"},
  };
  for (const Case& c : cases) {
    server_.on("POST", "/api/auth/login",
               [&](const RecordedRequest&) { return ScriptedResponse::json(200, c.body); });
    EXPECT_EQ(error_of([] { AuthService::login("a@b.c", "pw"); }), c.expected);
    EXPECT_FALSE(QFile::exists(session_file()));
  }
  // A body that is not JSON at all fails differently from the array above: that one parses but is
  // no object, while this one must produce an error that mentions JSON.
  server_.on("POST", "/api/auth/login",
             [](const RecordedRequest&) { return ScriptedResponse::text(200, "<html>"); });
  EXPECT_TRUE(error_of([] { AuthService::login("a@b.c", "pw"); }).contains("JSON"));
}

TEST_F(SignIn, NoAnswerInTimeIsATimeout) {
  AccountClient::set_timeout_ms(200);
  ScriptedResponse held = ScriptedResponse::json(200, QByteArray("{}"));
  // The server keeps the answer back until release_held(), so the 200 ms limit is what ends the
  // call.
  held.hold = true;
  server_.on("POST", "/api/auth/login", held);
  try {
    AuthService::login("a@b.c", "pw");
    // Reached only when login returns normally; an exception of another type leaves the try block
    // and fails the test as well.
    FAIL();
  } catch (const TimeoutError& e) {
    EXPECT_TRUE(e.message().toLower().contains("timeout")) << e.message().toStdString();
    // Qt describes an aborted reply as "Operation canceled". The user did not cancel anything, so
    // that wording must not come through.
    EXPECT_FALSE(e.message().contains("canceled"));
  }
  server_.release_held();
}

TEST_F(SignIn, DeviceIdFailureEndsTheSignInBeforeAnyRequest) {
  // An identity with an empty id makes the fingerprint fail. It is declared before the seam that
  // installs it, so it is destroyed after the seam and stays valid for as long as it is in use.
  platform::FixedDeviceIdentity none(QString{});
  platform::ScopedSeam<platform::DeviceIdentity> seam(none);
  EXPECT_TRUE(error_of([] {
                AuthService::login("a@b.c", "pw");
              }).startsWith("Device fingerprint generation failed: "));
  // The request body needs the device id, so a failure there must end the sign-in before the
  // password leaves the machine.
  EXPECT_EQ(server_.request_count(), 0);
}

TEST_F(SignIn, ConnectionRefusedReachesTheCaller) {
  const quint16 port = server_.port();
  // Nothing normally listens on port 1 of the loopback address, so the connection is refused at
  // once and no timeout is involved. The fixture server's port was read beforehand so that its
  // address can be set again at the end.
  AccountClient::set_base_url(QStringLiteral("http://127.0.0.1:1"));
  EXPECT_THROW(AuthService::login("a@b.c", "pw"), account_http::TransportError);
  AccountClient::set_base_url(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

using Origins = AccountTest;

// HTTPS is accepted for a remote host, while plain HTTP needs a loopback address; ftp is refused
// even on 127.0.0.1.
TEST_F(Origins, OnlyHttpsOrLoopbackHttpIsAccepted) {
  EXPECT_THROW(AccountClient::set_base_url("http://example.com"), ValueError);
  EXPECT_THROW(AccountClient::set_base_url("ftp://127.0.0.1"), ValueError);
  EXPECT_NO_THROW(AccountClient::set_base_url("https://api.example.com/"));
  // The trailing slash is dropped, so appending a path such as "/api/auth/login" does not produce
  // a double slash.
  EXPECT_EQ(AccountClient::base_url(), QStringLiteral("https://api.example.com"));
  // The same rule holds in send() for a complete URL, so a request built without the base URL
  // cannot get around it. An address in a private network does not count as loopback.
  account_http::Request r;
  r.url = QUrl("http://10.1.2.3/api");
  EXPECT_THROW(account_http::send(r), ValueError);
}

TEST_F(Origins, RedirectsStayWithinTheOrigin) {
  // A second server listens on its own port, and a different port is already a different origin
  // even though the host is the same.
  testsupport::FakeHttpServer other;
  other.on("POST", "/api/analytics/events", ScriptedResponse::json(200, QByteArray("{}")));
  // Status 307 keeps method and body, so following it would repeat the whole POST, events
  // included, at the other server.
  server_.on("POST", "/api/analytics/events",
             ScriptedResponse::json(307, QByteArray("{}"))
                 .with_header("Location", other.url("/api/analytics/events").toString().toLatin1()));
  EXPECT_THROW(AccountClient::post_analytics_events(QJsonArray{QJsonObject{{"event_name", "x"}}},
                                                    QStringLiteral("secret-token")),
               account_http::TransportError);
  EXPECT_EQ(other.request_count(), 0) << "the bearer token went to another origin";

  // The relative Location resolves to the same origin, so this redirect is followed and the caller
  // gets the second answer.
  server_.on("GET", "/old", ScriptedResponse::json(302, QByteArray("{}")).with_header("Location", "/new"));
  server_.on("GET", "/new", ScriptedResponse::json(200, QByteArray(R"({"here": true})")));
  EXPECT_EQ(AccountClient::get("/old").toObject().value("here").toBool(), true);
}

using BrowserSignIn = AccountTest;

TEST_F(BrowserSignIn, StartOpensTheServicePageAndReturnsTheRequestId) {
  server_.on(
      "GET", "/api/auth/google/start",
      ScriptedResponse::json(
          200, QByteArray(R"({"requestId": "rid-1", "authUrl": "https://accounts.example/auth?c=1"})")));
  const QJsonObject started = AuthService::login_with_google();
  // Exact equality also shows what is left out: the authUrl is opened but not handed back, and the
  // caller keeps just the requestId for polling.
  EXPECT_EQ(started, (QJsonObject{{"success", true}, {"redirected", true}, {"requestId", "rid-1"}}));
  const RecordedRequest r = server_.requests().at(0);
  EXPECT_EQ(r.query.queryItemValue("source"), QStringLiteral("desktop"));
  EXPECT_EQ(r.query.queryItemValue("format"), QStringLiteral("json"));
  ASSERT_EQ(opener_.urls().size(), 1u);
  EXPECT_EQ(opener_.urls()[0], QUrl("https://accounts.example/auth?c=1"));
}

TEST_F(BrowserSignIn, StartWithoutPageOrWithAnotherSchemeOpensNothing) {
  // The bodies lack the page, lack the request id, or name a page with a file: or javascript:
  // scheme. The last literal uses the delimiter j because its text contains a parenthesis followed
  // by a quote, which would end a plain raw string early.
  for (const QByteArray& body :
       {QByteArray(R"({"requestId": "r"})"), QByteArray(R"({"authUrl": "https://x.example"})"),
        QByteArray(R"({"requestId": "r", "authUrl": "file:///etc/passwd"})"),
        QByteArray(R"j({"requestId": "r", "authUrl": "javascript:alert(1)"})j")}) {
    server_.on("GET", "/api/auth/google/start",
               [&](const RecordedRequest&) { return ScriptedResponse::json(200, body); });
    EXPECT_EQ(error_of([] { AuthService::login_with_google(); }),
              QStringLiteral("Unable to start Google login"));
  }
  // The opener's list grows over the whole loop, so this one check covers all four bodies.
  EXPECT_TRUE(opener_.urls().empty());
}

TEST_F(BrowserSignIn, StatusKeepsOnlyTheTokenAndHidesTheRequestIdInErrors) {
  // The three answers registered for this path are served in order, one per call: pending, then
  // success, then 404.
  server_.on("GET", "/api/auth/google/desktop-status",
             ScriptedResponse::json(200, QByteArray(R"({"success": false, "status": "pending"})")));
  server_.on(
      "GET", "/api/auth/google/desktop-status",
      ScriptedResponse::json(200, QByteArray(R"({"success": true, "token": "tk", "email": "e@x.y"})")));
  server_.on("GET", "/api/auth/google/desktop-status",
             ScriptedResponse::json(404, QByteArray(R"({"error": "unknown_request"})")));
  // The characters / + = have to survive the trip through a query string; an unescaped + may be
  // read as a space on the other side.
  const QString secret = QStringLiteral("very-secret-id/+=");
  EXPECT_EQ(AuthService::get_google_login_status(secret),
            (QJsonObject{{"success", false}, {"status", "pending"}}));
  // The server's "token" is renamed to sessionToken and the email is dropped, so the result has
  // the shape the session code expects.
  EXPECT_EQ(AuthService::get_google_login_status(secret),
            (QJsonObject{{"success", true}, {"sessionToken", "tk"}}));
  const QString text = error_of([&] { AuthService::get_google_login_status(secret); });
  EXPECT_TRUE(text.contains("404") && text.contains("/api/auth/google/desktop-status")) << text.toStdString();
  // The id travels in the query, so an error that quoted the full URL would reveal it. Searching
  // for the leading part also catches a percent-encoded copy, since that part needs no encoding.
  EXPECT_FALSE(text.contains("very-secret")) << text.toStdString();
  EXPECT_EQ(server_.requests().at(0).query.queryItemValue("requestId", QUrl::FullyDecoded), secret);
}

TEST_F(BrowserSignIn, AsyncStatusReportsWithoutBlocking) {
  server_.on("GET", "/api/auth/google/desktop-status",
             ScriptedResponse::json(200, QByteArray(R"({"success": true, "token": "tk"})")));
  server_.on("GET", "/api/auth/google/desktop-status", ScriptedResponse::json(410, QByteArray("{}")));
  QObject context;
  std::vector<AuthService::StatusPoll> polls;
  QEventLoop loop;
  // Sends one status request and runs a local event loop until the callback quits it. The
  // five-second timer ends the loop if no answer comes, so a lost callback shows up as a wrong
  // count instead of a hang.
  auto ask = [&] {
    AuthService::get_google_login_status_async("rid-9", &context, [&](const AuthService::StatusPoll& p) {
      polls.push_back(p);
      loop.quit();
    });
    // On the second call one result is already stored, so a callback run from inside the call
    // itself would bring the count to two and fail here.
    EXPECT_TRUE(polls.size() < 2);  // returned before the answer
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
  };
  ask();
  ask();
  ASSERT_EQ(polls.size(), 2u);
  EXPECT_TRUE(polls[0].ok);
  EXPECT_EQ(polls[0].record, (QJsonObject{{"success", true}, {"sessionToken", "tk"}}));
  // A refusal arrives through the same callback as a success, with ok false plus the status and an
  // error text that leaves out the request id.
  EXPECT_FALSE(polls[1].ok);
  EXPECT_EQ(polls[1].status_code, 410);
  EXPECT_FALSE(polls[1].error.contains("rid-9"));

  // A context that goes away abandons the request: no callback.
  bool called = false;
  {
    QObject gone;
    AuthService::get_google_login_status_async("rid-9", &gone,
                                               [&](const AuthService::StatusPoll&) { called = true; });
  }
  // Events are processed for another 100 ms, which gives a late callback the chance to run and be
  // noticed.
  QEventLoop settle;
  QTimer::singleShot(100, &settle, &QEventLoop::quit);
  settle.exec();
  EXPECT_FALSE(called);
}

TEST_F(BrowserSignIn, RegistrationAndPasswordPagesOpenOnThePublicHost) {
  // Registration happens on the web page: the two arguments go unused and the result only says
  // that a page was opened.
  EXPECT_EQ(AuthService::register_account("ignored", "ignored"),
            (QJsonObject{{"success", true}, {"redirected", true}}));
  ASSERT_EQ(opener_.urls().size(), 1u);
  EXPECT_EQ(opener_.urls()[0], QUrl("http://127.0.0.1:8765/register"));
  EXPECT_EQ(AuthService::forgot_password_url(), QUrl("http://127.0.0.1:8765/forgot-password"));
  EXPECT_EQ(AuthService::downloads_url(), QUrl("http://127.0.0.1:8765/en/tolvan-docs/downloads"));
  // A file: address is refused with false and never reaches the opener, so the count below is
  // still the one page from the registration call.
  EXPECT_FALSE(AuthService::open_in_browser(QUrl("file:///etc/passwd")));
  EXPECT_EQ(opener_.urls().size(), 1u);
}

TEST_F(BrowserSignIn, TheRegistrationPageIsAskedForInTheInterfaceLanguage) {
  // The optional separates "no language given" from "an empty code": nullopt leaves the query off,
  // whereas "" counts as an unknown code and asks for Hebrew.
  const std::pair<std::optional<QString>, QString> cases[] = {
      {"he", "/register?lang=he"},
      {"ar", "/register?lang=ar"},
      {"en", "/register?lang=en"},
      {"", "/register?lang=he"},  // any other code shows Hebrew
      {std::nullopt, "/register"}};
  for (const auto& [language, address] : cases)
    EXPECT_EQ(AuthService::register_url(language), QUrl("http://127.0.0.1:8765" + address))
        << language.value_or("none").toStdString();
}

TEST_F(BrowserSignIn, PagesAndUpdateNoticeFollowTheWebOrigin) {
  AccountClient::set_public_web_origin("https://www.example.com/");
  EXPECT_EQ(AuthService::register_url(), QUrl("https://www.example.com/register"));
  EXPECT_EQ(AuthService::forgot_password_url(), QUrl("https://www.example.com/forgot-password"));
  EXPECT_EQ(AuthService::downloads_url(), QUrl("https://www.example.com/en/tolvan-docs/downloads"));
  // The notice names the bare host, without scheme or slash, and has to follow a change of origin.
  EXPECT_TRUE(AccountClient::update_required_text().endsWith(" www.example.com."));
  EXPECT_FALSE(AccountClient::update_required_text().contains("127.0.0.1"));
  EXPECT_THROW(AccountClient::set_public_web_origin("http://www.example.com"), ValueError);
  // The origin is set through a static call and not stored in the fixture object, so it is put
  // back to the default here.
  AccountClient::set_public_web_origin(DEFAULT_CORE_ORIGIN);
}

using Requests = AccountTest;

TEST_F(Requests, VersionAndUsageBodies) {
  server_.on("POST", "/api/saas/app-version", ScriptedResponse::json(200, QByteArray("[1]")));
  // The answer is returned as it came, so even a bare array passes, unlike at sign-in, where an
  // object is required.
  EXPECT_EQ(AccountClient::check_app_version("2.5.1"), QJsonValue(QJsonArray{1}));
  AccountClient::check_app_version("2.5.1", QStringLiteral("macos"), true);
  const auto version_requests = server_.requests_to("/api/saas/app-version");
  // Comparing whole objects proves that platform is absent when not given. The third argument sets
  // both authenticated and has_session, as the second body shows.
  EXPECT_EQ(version_requests[0].json().object(),
            (QJsonObject{{"app_version", "2.5.1"}, {"authenticated", false}, {"has_session", false}}));
  EXPECT_EQ(
      version_requests[1].json().object(),
      (QJsonObject{
          {"app_version", "2.5.1"}, {"authenticated", true}, {"has_session", true}, {"platform", "macos"}}));

  server_.on("POST", "/api/analytics/events", ScriptedResponse::json(200, QByteArray(R"({"accepted": 1})")));
  const QJsonArray events{QJsonObject{{"event_name", "x"}}};
  AccountClient::post_analytics_events(events);
  AccountClient::post_analytics_events(events, QStringLiteral("tok"), QStringLiteral("anon"),
                                       QStringLiteral("dev"));
  const auto usage = server_.requests_to("/api/analytics/events");
  EXPECT_FALSE(usage[0].has_header("authorization"));
  // Missing ids are sent as explicit nulls here, while the version request leaves out what it does
  // not know.
  EXPECT_EQ(usage[0].json().object(), (QJsonObject{{"product_slug", "tolvan-docs"},
                                                   {"anonymous_id", QJsonValue()},
                                                   {"device_id", QJsonValue()},
                                                   {"events", events}}));
  EXPECT_EQ(usage[1].header("authorization"), QByteArray("Bearer tok"));
  EXPECT_EQ(usage[1].json().object().value("anonymous_id").toString(), QStringLiteral("anon"));

  server_.on("POST", "/api/analytics/events",
             [](const RecordedRequest&) { return ScriptedResponse::json(503, QByteArray("{}")); });
  // An answer with an error status raises HttpStatusError; a refused connection or a redirect to
  // another origin raises TransportError instead.
  EXPECT_THROW(AccountClient::post_analytics_events(events), account_http::HttpStatusError);
}

TEST_F(Requests, AsyncCallbackThatThrowsStaysInsideTheRequestAndFreesIt) {
  server_.on("GET", "/ping", ScriptedResponse::json(200, QByteArray("{}")));
  QObject context;
  QEventLoop loop;
  int calls = 0;
  account_http::Request request;
  request.url = server_.url("/ping");
  account_http::send_async(request, &context, [&](const account_http::Outcome& out) {
    ++calls;
    EXPECT_TRUE(out.ok);
    loop.quit();
    // Exceptions must not travel through Qt's event loop, so the request has to catch this one
    // itself. The loop is told to quit before the throw; otherwise it would run until the
    // five-second timer.
    throw RuntimeError(QStringLiteral("callback failed"));
  });
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  EXPECT_NO_THROW(loop.exec());
  EXPECT_EQ(calls, 1);
  // Objects released with deleteLater() go away only when their DeferredDelete event is handled.
  // No event loop is running any more, so the events are delivered by hand before the context is
  // checked for leftover children.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(context.children().isEmpty());
}
