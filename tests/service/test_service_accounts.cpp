// Accounts, sign-in, tokens, the browser sign-in, the version policy, usage
// events and the web pages of the local service.
#include <SQLiteCpp/SQLiteCpp.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>

#include "service_fixture.h"

using service_test::Reply;
using service_test::ServiceTest;

namespace {

// Puts back the '=' padding that base64url tokens leave out, up to a multiple of four: a head of
// 43 characters gets one. Text that isn't a JSON object gives an empty object, so the claim
// comparisons in the tests fail instead of crashing.
QJsonObject claims_of(const QString& token) {
  // How the program reads a token: base64url JSON before the first dot, no signature test.
  QByteArray head = token.section(QLatin1Char('.'), 0, 0).toLatin1();
  while (head.size() % 4) head += '=';
  return QJsonDocument::fromJson(QByteArray::fromBase64(head, QByteArray::Base64UrlEncoding)).object();
}

// Keeps only the permission bits, without the file type. A failed stat gives 0, which matches none
// of the expected modes, so a file that doesn't exist fails the test.
unsigned mode_of(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

}  // namespace

// The registration page speaks the language the program asked for, and so do the
// answers to its form; an address keeps its own order inside a right-to-left line.
TEST_F(ServiceTest, TheRegistrationPageSpeaksTheLanguageAskedFor) {
  // One row per query string, holding the texts expected on the page. They are UTF-8 literals, so
  // those outside ASCII are read with QString::fromUtf8 before they are compared.
  struct Case {
    const char* query;
    const char* head;
    const char* title;
    const char* invalid;
    // Where the form must post. It carries the language along, so that the answer to the form is
    // in the same language as the page.
    const char* action;
  };
  // An unknown language falls back to English and is written into the form address as "en", not as
  // the "xx" that was asked for. With no query the page is English too, but the address stays
  // plain.
  const Case cases[] = {
      {"?lang=he", "<html lang=\"he\" dir=\"rtl\">", "יצירת חשבון", "יש להזין כתובת דוא״ל תקינה.",
       "/register?lang=he"},
      {"?lang=ar", "<html lang=\"ar\" dir=\"rtl\">", "إنشاء حساب", "أدخل عنوان بريد إلكتروني صالحاً.",
       "/register?lang=ar"},
      {"?lang=en", "<html lang=\"en\" dir=\"ltr\">", "Create your account", "Enter a valid e-mail address.",
       "/register?lang=en"},
      {"?lang=xx", "<html lang=\"en\" dir=\"ltr\">", "Create your account", "Enter a valid e-mail address.",
       "/register?lang=en"},
      {"", "<html lang=\"en\" dir=\"ltr\">", "Create your account", "Enter a valid e-mail address.",
       "/register"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const Reply form = send("GET", QString("/register") + c.query);
    ASSERT_EQ(form.status, 200);
    const QString html = QString::fromUtf8(form.body);
    EXPECT_TRUE(html.contains(c.head));
    EXPECT_TRUE(html.contains(QString("<h1>") + QString::fromUtf8(c.title) + "</h1>"));
    EXPECT_TRUE(html.contains(QString("action=\"") + c.action + "\""));
    // The password is long enough to be accepted, so the address without an at sign is the only
    // fault and its message is the one that must appear.
    const Reply refused =
        post_form(QString("/register") + c.query, {{"email", "no-at-sign"}, {"password", "long enough"}});
    EXPECT_EQ(refused.status, 400);
    EXPECT_TRUE(QString::fromUtf8(refused.body).contains(QString::fromUtf8(c.invalid)));
  }
  // Hebrew runs from right to left, and the bdi element keeps the Latin address from being
  // reordered with the text around it.
  const Reply made =
      post_form("/register?lang=he", {{"email", "dana@example.com"}, {"password", "correct horse 1"}});
  EXPECT_EQ(made.status, 201);
  EXPECT_TRUE(QString::fromUtf8(made.body).contains("<bdi>dana@example.com</bdi>"));
  EXPECT_TRUE(QString::fromUtf8(made.body).contains("החשבון נוצר"));
}

TEST_F(ServiceTest, RegisterThenSignInWithRightAndWrongPassword) {
  const Reply form = send("GET", "/register");
  EXPECT_EQ(form.status, 200);
  EXPECT_TRUE(form.body.contains("<form method=\"post\" action=\"/register\""));
  EXPECT_TRUE(form.header("Content-Type").startsWith("text/html"));

  // Registered with spaces around it and mixed case. The 409 for the plain form below and the
  // sign-in in capitals further down both depend on all of these being reduced to one address.
  register_account(" Dana@Example.COM ", "correct horse 1");
  EXPECT_EQ(post_form("/register", {{"email", "dana@example.com"}, {"password", "another pass"}}).status,
            409);
  EXPECT_EQ(post_form("/register", {{"email", "no-at-sign"}, {"password", "long enough"}}).status, 400);
  // The address is valid here, so the 400 comes from the five-character password.
  EXPECT_EQ(post_form("/register", {{"email", "x@example.com"}, {"password", "short"}}).status, 400);

  const Reply ok =
      post_json("/api/auth/login", {{"email", "DANA@example.com"}, {"password", "correct horse 1"}});
  ASSERT_EQ(ok.status, 200) << ok.body.constData();
  const QString token = ok.json().value("sessionToken").toString();
  ASSERT_FALSE(token.isEmpty());
  EXPECT_EQ(ok.json().value("email").toString(), "dana@example.com");
  const QJsonObject claims = claims_of(token);
  EXPECT_EQ(claims.value("email").toString(), "dana@example.com");
  // The subject claim and the user_id in the reply must name the same account, since the program
  // reads the claims from the token itself.
  EXPECT_EQ(claims.value("sub").toString(), ok.json().value("user_id").toString());
  EXPECT_EQ(claims.value("sub").toString().size(), 32);

  // The program turns 401 and 422 into "One or more login credentials are incorrect."
  EXPECT_EQ(post_json("/api/auth/login", {{"email", "dana@example.com"}, {"password", "wrong horse"}}).status,
            401);
  // An unknown address gets the same 401 as a wrong password, so the status doesn't tell which
  // addresses have accounts.
  EXPECT_EQ(
      post_json("/api/auth/login", {{"email", "nobody@example.com"}, {"password", "correct horse 1"}}).status,
      401);
  // Three faults with three answers: valid JSON without a needed field is 422, a body that isn't
  // JSON is 400, and the wrong method on a known path is 405.
  EXPECT_EQ(post_json("/api/auth/login", {{"email", "dana@example.com"}}).status, 422);
  EXPECT_EQ(send("POST", "/api/auth/login", "not json").status, 400);
  EXPECT_EQ(send("GET", "/api/auth/login").status, 405);
}

TEST_F(ServiceTest, PasswordsAndSecretNeverStoredInTheClear) {
  register_account("lee@example.com", "plain text secret");
  const QString dir = service_->data_dir();
  // The directory and both files are open to their owner alone. The secret signs the session
  // tokens, so whoever could read it could make tokens for any account.
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(dir + "/service.db"), 0600u);
  EXPECT_EQ(mode_of(dir + "/service_secret"), 0600u);
  EXPECT_EQ(QFileInfo(dir + "/service_secret").size(), 32);

  // SQLiteCpp opens read-only unless told otherwise, so looking into the running service's
  // database can't change it.
  SQLite::Database db(QFile::encodeName(dir + "/service.db").toStdString());
  const std::string hash = db.execAndGet("SELECT password_hash FROM accounts").getString();
  // The stored text names its algorithm and round count ahead of the hash. rfind with position 0
  // can match only at the start, so this is a test of the prefix.
  EXPECT_EQ(hash.rfind("pbkdf2_sha256$1000$", 0), 0u) << hash;
  // Goes through the files of the directory and not just service.db, because SQLite may keep a
  // journal or write-ahead file beside it that holds the same data.
  for (const QString& name : QDir(dir).entryList(QDir::Files)) {
    QFile f(dir + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("plain text secret")) << name.toStdString();
  }

  // A second start keeps the secret: tokens issued before still verify.
  const QString token = sign_in("lee@example.com", "plain text secret");
  // The first service is destroyed before another is built on the same directory, which makes this
  // a real restart and not two services sharing one database.
  service_.reset();
  tolvan_service::ServiceConfig config;
  config.data_dir = dir;
  // Port 0 lets the system choose a free port, so the restarted service may listen on another one
  // than before.
  config.port = 0;
  config.pbkdf2_iterations = 1000;
  service_ = std::make_unique<tolvan_service::TolvanService>(config);
  service_->start();
  // Registering a device needs a valid session, so 200 shows that both the signing secret and the
  // session row outlived the restart.
  EXPECT_EQ(register_device(token, "dev-1").status, 200);
}

TEST_F(ServiceTest, TamperedTokensAreRefused) {
  register_account("amy@example.com", "amy password");
  register_account("bob@example.com", "bob password");
  const QString amy = sign_in("amy@example.com", "amy password");
  const QString bob = sign_in("bob@example.com", "bob password");
  ASSERT_EQ(register_device(amy, "dev-a").status, 200);
  // The untouched token must work first. Without this, the 401 answers below could come from the
  // device or the route instead of the changed token.
  EXPECT_EQ(send("GET", "/api/v1/workspace/sync/status", {}, auth(amy, "dev-a")).status, 200);

  // A token is its encoded claims, a dot and a signature over them. The parts are split here so
  // that they can be put together wrongly.
  const QString amy_head = amy.section('.', 0, 0);
  const QString amy_sig = amy.section('.', 1);
  const QString bob_head = bob.section('.', 0, 0);
  QString flipped_sig = amy_sig;
  // Swapping between A and B makes sure that the character really changes. One near the front is
  // used because the last character of base64 text can hold unused bits, and changing only those
  // would decode to the same signature.
  flipped_sig[5] = flipped_sig[5] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
  // Amy's own claims with only the address changed to Bob's, encoded just as the service does it,
  // so nothing but the signature can give the forgery away.
  QJsonObject forged = claims_of(amy);
  forged["email"] = "bob@example.com";
  const QString forged_head = tolvan_service::base64url(QJsonDocument(forged).toJson(QJsonDocument::Compact));

  // A token from another service with its own secret.
  QTemporaryDir other_dir;
  tolvan_service::ServiceConfig config;
  config.data_dir = other_dir.path();
  config.port = 0;
  config.pbkdf2_iterations = 1000;
  tolvan_service::TolvanService other(config);
  other.start();
  const QByteArray other_secret = tolvan_service::load_or_create_secret(other_dir.path() + "/service_secret");
  // This token is well formed and correctly signed, and its claims name a real session of the
  // service under test. Only the secret differs.
  const QString foreign = tolvan_service::SessionTokenSigner(other_secret).issue(claims_of(amy));

  const QList<QPair<const char*, QString>> cases = {
      {"other claims, same signature", bob_head + "." + amy_sig},
      {"edited claims", forged_head + "." + amy_sig},
      {"changed signature", amy_head + "." + flipped_sig},
      {"no signature", amy_head},
      {"empty signature", amy_head + "."},
      {"extra part", amy + ".x"},
      {"signed by another secret", foreign},
      {"garbage", "not-a-token"},
  };
  // All cases send the device that was registered for Amy, so the token is the one thing that
  // varies.
  for (const auto& [name, token] : cases) {
    const Reply r = send("GET", "/api/v1/workspace/sync/status", {}, auth(token, "dev-a"));
    EXPECT_EQ(r.status, 401) << name;
  }
  // Without an Authorization header, and then with a good token under the wrong scheme: a valid
  // token counts only as a Bearer credential.
  EXPECT_EQ(send("GET", "/api/v1/workspace/sync/status", {}, {{"X-Device-Id", "dev-a"}}).status, 401);
  EXPECT_EQ(send("GET", "/api/v1/workspace/sync/status", {},
                 {{"Authorization", "Basic " + amy.toLatin1()}, {"X-Device-Id", "dev-a"}})
                .status,
            401);
}

TEST_F(ServiceTest, BrowserSignInCompletesFromTheLocalPage) {
  register_account("eve@example.com", "eve password");
  // The start gives the program two separate values: a request id, with which it polls for the
  // result, and an address with a code for the browser. The rest of the test plays both sides.
  const Reply start = send("GET", "/api/auth/google/start?source=desktop&format=json");
  ASSERT_EQ(start.status, 200);
  const QString request_id = start.json().value("requestId").toString();
  const QUrl auth_url(start.json().value("authUrl").toString());
  ASSERT_FALSE(request_id.isEmpty());
  EXPECT_EQ(auth_url.host(), "127.0.0.1");
  EXPECT_EQ(auth_url.port(), service_->port());
  // Whoever sees the browser address can't collect the session with it.
  EXPECT_FALSE(auth_url.toString().contains(request_id));
  const QString code = QUrlQuery(auth_url).queryItemValue("code");
  const QString status_path =
      "/api/auth/google/desktop-status?requestId=" + QUrl::toPercentEncoding(request_id);

  // While nobody has signed in, polling answers 200 with success false. 404 is kept for requests
  // that are unknown or finished, so the program can tell waiting from over.
  Reply status = send("GET", status_path);
  EXPECT_EQ(status.status, 200);
  EXPECT_FALSE(status.json().value("success").toBool());

  const Reply page = send("GET", auth_url.path() + "?" + auth_url.query());
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(page.body.contains("type=\"password\""));

  // A wrong password must not use up the code, because the same code has to succeed further down.
  EXPECT_EQ(
      post_form("/auth/browser", {{"code", code}, {"email", "eve@example.com"}, {"password", "nope nope"}})
          .status,
      401);
  // The password is right this time, so the 403 can come only from the foreign Origin.
  EXPECT_EQ(
      post_form("/auth/browser", {{"code", code}, {"email", "eve@example.com"}, {"password", "eve password"}},
                {{"Origin", "https://elsewhere.example"}})
          .status,
      403);
  // Neither the wrong password nor the foreign page may have completed the sign-in, so the poll
  // still reports waiting.
  EXPECT_FALSE(send("GET", status_path).json().value("success").toBool());
  EXPECT_EQ(
      post_form("/auth/browser", {{"code", code}, {"email", "eve@example.com"}, {"password", "eve password"}},
                {{"Origin", service_->origin().toLatin1()}})
          .status,
      200);

  status = send("GET", status_path);
  ASSERT_EQ(status.status, 200);
  EXPECT_TRUE(status.json().value("success").toBool());
  const QString token = status.json().value("token").toString();
  EXPECT_EQ(claims_of(token).value("email").toString(), "eve@example.com");
  // The token handed over by polling is a full session, good for the same calls as one from the
  // password route.
  EXPECT_EQ(register_device(token, "dev-e").status, 200);
  // Handed out once.
  EXPECT_EQ(send("GET", status_path).status, 404);
  EXPECT_EQ(send("GET", "/api/auth/google/desktop-status?requestId=unknown").status, 404);
  EXPECT_EQ(send("GET", "/auth/browser?code=unknown").status, 404);
}

TEST_F(ServiceTest, BrowserSignInExpires) {
  int64_t now = UtcTime::from_parts(2026, 3, 1, 9).micros();
  // The service made by the fixture is stopped first, so that the new one can run with a clock
  // under the test's control.
  service_.reset();
  // The lambda captures now by reference, so adding to it moves the service's time forward without
  // any waiting.
  start_service([&now] { return UtcTime::from_micros(now); });
  register_account("old@example.com", "old password");
  const Reply start = send("GET", "/api/auth/google/start?source=desktop&format=json");
  const QString request_id = start.json().value("requestId").toString();
  const QUrl auth_url(start.json().value("authUrl").toString());
  // UtcTime counts microseconds here, so this is 601 seconds, one second over ten minutes.
  now += 601LL * 1000000;
  // Both ends of the sign-in must expire together: the browser page found by its code and the poll
  // made with the request id.
  EXPECT_EQ(send("GET", auth_url.path() + "?" + auth_url.query()).status, 404);
  EXPECT_EQ(
      send("GET", "/api/auth/google/desktop-status?requestId=" + QUrl::toPercentEncoding(request_id)).status,
      404);
}

TEST_F(ServiceTest, VersionPolicyAllowsTheAskingVersion) {
  const Reply r = post_json(
      "/api/saas/app-version",
      {{"app_version", "2.5.1"}, {"authenticated", false}, {"has_session", false}, {"platform", "macos"}});
  ASSERT_EQ(r.status, 200);
  const QJsonObject policy = r.json();
  EXPECT_TRUE(policy.value("allowed").toBool());
  EXPECT_FALSE(policy.value("blocked").toBool());
  EXPECT_FALSE(policy.value("in_grace").toBool());
  // The version that asks comes back as both the latest and the minimum, so no client is told that
  // it is out of date.
  EXPECT_EQ(policy.value("latest_version").toString(), "2.5.1");
  EXPECT_EQ(policy.value("minimum_version").toString(), "2.5.1");
  EXPECT_EQ(policy.value("platform").toString(), "macos");
  // The platform is echoed when it was sent and otherwise left out of the reply, not returned
  // empty.
  EXPECT_FALSE(post_json("/api/saas/app-version", {{"app_version", "3.0"}}).json().contains("platform"));
}

TEST_F(ServiceTest, UsageEventsAreCountedOnly) {
  QJsonArray events;
  // Three good events, one name with characters that aren't allowed, and below a bare number in
  // place of an object. The bad ones are skipped without failing the batch, so 3 of the 5 are
  // accepted.
  for (const char* name : {"app_opened", "app_opened", "login", "Bad Name/../x"})
    events.append(QJsonObject{{"event_name", name}, {"properties", QJsonObject{{"feature", "auth"}}}});
  events.append(42);
  const Reply r = post_json("/api/analytics/events", {{"product_slug", "tolvan-docs"},
                                                      {"anonymous_id", "anon"},
                                                      {"device_id", QJsonValue()},
                                                      {"events", events}});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json().value("accepted").toInt(), 3);
  // Events alone are enough, without product or device fields. This second batch raises the
  // existing login row from 1 to 2 and adds no new row.
  post_json("/api/analytics/events", {{"events", QJsonArray{QJsonObject{{"event_name", "login"}}}}});
  EXPECT_EQ(post_json("/api/analytics/events", {{"events", "nope"}}).status, 422);

  SQLite::Database db(QFile::encodeName(service_->data_dir() + "/service.db").toStdString());
  SQLite::Statement q(db, "SELECT event_name, event_count FROM analytics_counts ORDER BY event_name");
  std::vector<std::pair<std::string, int>> rows;
  while (q.executeStep()) rows.emplace_back(q.getColumn(0).getString(), q.getColumn(1).getInt());
  // One row per name with its total: app_opened twice in the first batch, login once in each. The
  // refused name and the number left nothing behind.
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, int>>{{"app_opened", 2}, {"login", 2}}));
}

TEST_F(ServiceTest, WebPages) {
  const Reply forgot = send("GET", "/forgot-password");
  EXPECT_EQ(forgot.status, 200);
  EXPECT_TRUE(forgot.body.contains("cannot reset passwords"));
  EXPECT_EQ(send("GET", "/en/tolvan-docs/downloads").status, 200);
  EXPECT_EQ(send("GET", "/nothing-here").status, 404);
  // A page served to a browser carries no way to frame it or run scripts.
  EXPECT_TRUE(forgot.header("Content-Security-Policy").contains("default-src 'none'"));
  // Registration from another site's page is refused.
  EXPECT_EQ(post_form("/register", {{"email", "csrf@example.com"}, {"password", "long enough"}},
                      {{"Origin", "https://elsewhere.example"}})
                .status,
            403);
  // Escaped when shown again.
  const Reply bad = post_form("/register", {{"email", "<script>@x"}, {"password", "short"}});
  EXPECT_FALSE(bad.body.contains("<script>"));
}

TEST_F(ServiceTest, JsonRoutesRefuseCrossSitePosts) {
  register_account("kim@example.com", "kim password");
  const QString token = sign_in("kim@example.com", "kim password");
  ASSERT_EQ(register_device(token, "dev-k").status, 200);
  // These bodies are all acceptable in themselves, so a refusal can come only from the headers.
  const QByteArray login = R"({"email":"kim@example.com","password":"kim password"})";
  const QByteArray events = R"({"events":[{"event_name":"spam"}]})";
  const QByteArray push = R"({"mutations":[]})";
  const QList<QPair<QByteArray, QByteArray>> bearer = auth(token, "dev-k");
  const QByteArray text_plain = "text/plain";
  const QByteArray form = "application/x-www-form-urlencoded";
  const QByteArray foreign = "https://elsewhere.example";
  // An empty content type or origin means that the header isn't added to the request; with_token
  // adds the bearer token and the device id.
  struct Case {
    const char* name;
    QString path;
    QByteArray body;
    QByteArray content_type;
    QByteArray origin;
    bool with_token;
    int status;
  };
  // The origin is judged before the content type: a text login without an Origin gets 415, but the
  // same one from elsewhere gets 403. JSON with a charset parameter still counts as JSON.
  const QList<Case> cases = {
      // What a page on another site can send without asking first.
      {"login as text", "/api/auth/login", login, text_plain, {}, false, 415},
      {"login as text from elsewhere", "/api/auth/login", login, text_plain, foreign, false, 403},
      {"login as form", "/api/auth/login", login, form, {}, false, 415},
      {"events as text", "/api/analytics/events", events, text_plain, {}, false, 415},
      {"version as text", "/api/saas/app-version", "{}", text_plain, {}, false, 415},
      {"push as text", "/api/v1/workspace/sync/push", push, text_plain, {}, true, 415},
      // JSON from another site's page.
      {"login from elsewhere", "/api/auth/login", login, "application/json", foreign, false, 403},
      {"events from elsewhere", "/api/analytics/events", events, "application/json", foreign, false, 403},
      {"push from elsewhere", "/api/v1/workspace/sync/push", push, "application/json", foreign, true, 403},
      {"logout from elsewhere", "/api/auth/logout", {}, {}, foreign, true, 403},
      // The program (no Origin) and the service's own pages.
      {"login", "/api/auth/login", login, "application/json; charset=utf-8", {}, false, 200},
      {"login from own page", "/api/auth/login", login, "application/json", service_->origin().toLatin1(),
       false, 200},
      {"push", "/api/v1/workspace/sync/push", push, "application/json", {}, true, 200},
  };
  for (const Case& c : cases) {
    QList<QPair<QByteArray, QByteArray>> headers;
    if (!c.content_type.isEmpty()) headers.append({"Content-Type", c.content_type});
    if (!c.origin.isEmpty()) headers.append({"Origin", c.origin});
    if (c.with_token) headers += bearer;
    EXPECT_EQ(send("POST", c.path, c.body, headers).status, c.status) << c.name;
  }
  SQLite::Database db(QFile::encodeName(service_->data_dir() + "/service.db").toStdString());
  // Both the text and the foreign event posts were refused before anything was counted.
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM analytics_counts").getInt(), 0);
  // The cross-site logout did not end the session.
  EXPECT_EQ(send("GET", "/api/v1/workspace/sync/status", {}, bearer).status, 200);
}

TEST_F(ServiceTest, SignOutEndsTheSession) {
  register_account("out@example.com", "out password");
  const QString token = sign_in("out@example.com", "out password");
  // A second session of the same account, to show that signing out ends one session and not the
  // account's others.
  const QString other = sign_in("out@example.com", "out password");
  ASSERT_EQ(register_device(token, "dev-o").status, 200);

  EXPECT_EQ(send("POST", "/api/auth/logout", {}, auth(token, "dev-o")).status, 200);
  EXPECT_EQ(send("GET", "/api/v1/workspace/sync/status", {}, auth(token, "dev-o")).status, 401);
  // Only that session ended.
  EXPECT_EQ(send("GET", "/api/v1/workspace/sync/status", {}, auth(other, "dev-o")).status, 200);
  // Twice is still fine; without a valid token it is not.
  EXPECT_EQ(send("POST", "/api/auth/logout", {}, auth(token, "dev-o")).status, 200);
  EXPECT_EQ(send("POST", "/api/auth/logout").status, 401);
  EXPECT_EQ(send("POST", "/api/auth/logout", {}, {{"Authorization", "Bearer not-a-token"}}).status, 401);
  EXPECT_EQ(send("GET", "/api/auth/logout").status, 405);
}

TEST_F(ServiceTest, SessionsEndAfterTimeWithoutUse) {
  int64_t now = UtcTime::from_parts(2026, 3, 1, 9).micros();
  service_.reset();
  start_service([&now] { return UtcTime::from_micros(now); });
  // A day in microseconds, 86,400,000,000. That doesn't fit in 32 bits, so the product is worked
  // out as long long from its first factor.
  const int64_t day = 24LL * 3600 * 1000000;
  register_account("tim@example.com", "tim password");
  const QString used = sign_in("tim@example.com", "tim password");
  const QString idle = sign_in("tim@example.com", "tim password");
  ASSERT_EQ(register_device(used, "dev-t").status, 200);
  // Asking for the status counts as a use of the session, so calling this for a token also starts
  // its idle time again.
  auto status = [&](const QString& token) {
    return send("GET", "/api/v1/workspace/sync/status", {}, auth(token, "dev-t")).status;
  };

  // Each use starts the time again.
  now += 60 * day;
  EXPECT_EQ(status(used), 200);
  now += 60 * day;
  EXPECT_EQ(status(used), 200);
  const Reply expired = send("GET", "/api/v1/workspace/sync/status", {}, auth(idle, "dev-t"));
  EXPECT_EQ(expired.status, 401);
  // The error code tells an expired session from a forged or unknown token, which gets 401 as
  // well.
  EXPECT_EQ(expired.json().value("error").toString(), "session_expired");

  // Sessions nobody uses any more are removed.
  const QString forgotten = sign_in("tim@example.com", "tim password");
  Q_UNUSED(forgotten);
  // On day 211 both the used and the forgotten session have been idle for 91 days. Together with
  // the 60 days accepted above, this puts the limit somewhere from 60 to 91 days.
  now += 91 * day;
  // Old rows are gone by the time this sign-in is done, and the session it creates is the one row
  // that remains.
  sign_in("tim@example.com", "tim password");
  SQLite::Database db(QFile::encodeName(service_->data_dir() + "/service.db").toStdString());
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM sessions").getInt(), 1);
  EXPECT_EQ(status(used), 401);
}

TEST_F(ServiceTest, AnonymousRequestsCannotGrowTheDatabaseWithoutEnd) {
  // Event names: past the cap, new names share one row.
  QJsonArray names;
  // A thousand different names fill the table exactly to its cap, so the next new name is the
  // first to overflow.
  for (int i = 0; i < 1000; ++i) names.append(QJsonObject{{"event_name", QStringLiteral("name_%1").arg(i)}});
  ASSERT_EQ(post_json("/api/analytics/events", {{"events", names}}).status, 200);
  QJsonArray more;
  for (const char* name : {"new_a", "new_b", "new_b", "name_7"})
    more.append(QJsonObject{{"event_name", name}});
  ASSERT_EQ(post_json("/api/analytics/events", {{"events", more}}).status, 200);
  SQLite::Database db(QFile::encodeName(service_->data_dir() + "/service.db").toStdString());
  // The 1000 rows with names of their own plus one shared row. new_a once and new_b twice make its
  // count 3, while name_7 already had a row and goes from 1 to 2 there.
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM analytics_counts").getInt(), 1001);
  EXPECT_EQ(db.execAndGet("SELECT event_count FROM analytics_counts WHERE event_name = '_overflow'").getInt(),
            3);
  EXPECT_EQ(db.execAndGet("SELECT event_count FROM analytics_counts WHERE event_name = 'name_7'").getInt(),
            2);

  // Browser sign-ins waiting for one client.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(send("GET", "/api/auth/google/start").status, 200) << i;
  const Reply refused = send("GET", "/api/auth/google/start");
  EXPECT_EQ(refused.status, 429);
  EXPECT_FALSE(refused.header("Retry-After").isEmpty());
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM browser_sign_ins").getInt(), 20);
}

TEST_F(ServiceTest, ADatabaseOfTheFirstSchemaIsUpgraded) {
  service_.reset();
  // A directory of its own, so that the service opens the hand-made old database and not the one
  // the fixture created.
  const QString dir = data_.path() + "/old";
  QDir().mkpath(dir);
  {
    // The block closes this connection before the service opens the file. Write and create must be
    // asked for, since SQLiteCpp opens existing files read-only by default.
    SQLite::Database db(QFile::encodeName(dir + "/service.db").toStdString(),
                        SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(
        "CREATE TABLE accounts(user_id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, password_hash TEXT NOT "
        "NULL, created_at TEXT NOT NULL, last_seq INTEGER NOT NULL DEFAULT 0)");
    db.exec(
        "CREATE TABLE sessions(session_id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES "
        "accounts(user_id) ON DELETE CASCADE, issued_at INTEGER NOT NULL, device_id TEXT, created_at TEXT "
        "NOT NULL)");
    db.exec(
        "CREATE TABLE browser_sign_ins(request_hash TEXT PRIMARY KEY, browser_code TEXT NOT NULL UNIQUE, "
        "created_epoch INTEGER NOT NULL, session_id TEXT REFERENCES sessions(session_id) ON DELETE CASCADE)");
    // The upgrade has to know where to start. In a new file user_version is 0, so the old schema
    // must be marked as version 1 by hand.
    db.exec("PRAGMA user_version=1");
  }
  start_service(nullptr, [&](tolvan_service::ServiceConfig& config) { config.data_dir = dir; });
  // These calls write to all three old tables: accounts, then sessions, then browser_sign_ins. A
  // column that the upgrade failed to add would show up as a failed request.
  register_account("up@example.com", "up password");
  const QString token = sign_in("up@example.com", "up password");
  EXPECT_EQ(register_device(token, "dev-u").status, 200);
  EXPECT_EQ(send("GET", "/api/auth/google/start").status, 200);
  SQLite::Database db(QFile::encodeName(dir + "/service.db").toStdString());
  // The number of the current schema. It has to change here, and in the other upgrade test,
  // whenever a schema step is added.
  EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), 5);
}

TEST_F(ServiceTest, AddressesThatLookAlikeNameOneAccount) {
  service_.reset();
  // Every case signs in twice from the same client, which makes 36 sign-ins in a row, and the
  // usual limit on bursts must not get in the way.
  start_service(nullptr, [](tolvan_service::ServiceConfig& config) { config.sign_in_burst = 1000; });
  struct Case {
    const char* name;
    QString registered;
    QString look_alike;
    int status;  // of registering the look-alike
  };
  // 409 marks a look-alike that reduces to the registered address: e followed by U+0301 is the
  // same as U+00E9, and fullwidth letters equal the plain ones. 400 marks an address refused for
  // itself, because of invisible characters, direction marks, or Cyrillic letters among Latin
  // ones.
  const QList<Case> cases = {
      {"composed, then decomposed", QString::fromUtf8("jos\u00e9@example.com"),
       QString::fromUtf8("jose\u0301@example.com"), 409},
      {"decomposed, then composed", QString::fromUtf8("rene\u0301@example.com"),
       QString::fromUtf8("ren\u00e9@example.com"), 409},
      {"another case", QString::fromUtf8("\u00fcnal@example.com"), QString::fromUtf8("\u00dcNAL@Example.com"),
       409},
      {"angstrom sign", QString::fromUtf8("\u00e5sa@example.com"), QString::fromUtf8("\u212bsa@example.com"),
       409},
      {"zero-width space", "zw@example.com", QString::fromUtf8("z\u200bw@example.com"), 400},
      {"zero-width joiner", "zj@example.com", QString::fromUtf8("zj\u200d@example.com"), 400},
      {"word joiner", "wj@example.com", QString::fromUtf8("w\u2060j@example.com"), 400},
      {"byte order mark", "bom@example.com", QString::fromUtf8("bo\ufeffm@example.com"), 400},
      {"soft hyphen", "sh@example.com", QString::fromUtf8("s\u00adh@example.com"), 400},
      {"right-to-left override", "dana@example.com", QString::fromUtf8("\u202emoc.elpmaxe@anad"), 400},
      {"direction mark", "lrm@example.com", QString::fromUtf8("lrm\u200e@example.com"), 400},
      {"combining grapheme joiner", "cgj@example.com", QString::fromUtf8("cg\u034fj@example.com"), 400},
      {"fullwidth letters", "full@example.com", QString::fromUtf8("\uff46\uff55\uff4c\uff4c@example.com"),
       409},
      {"a fullwidth domain", "fd@example.com",
       QString::fromUtf8("fd@\uff45\uff58\uff41\uff4d\uff50\uff4c\uff45.com"), 409},
      {"a trailing dot in the domain", "dot@example.com", "dot@example.com.", 409},
      {"a Cyrillic letter in a Latin domain", "mix@example.com", QString::fromUtf8("mix@ex\u0430mple.com"),
       400},
      {"a Cyrillic letter in a Latin name", "pay@example.com", QString::fromUtf8("p\u0430y@example.com"),
       400},
      {"the blank Braille pattern", "br@example.com", QString::fromUtf8("b\u2800r@example.com"), 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    register_account(c.registered, "the password");
    const Reply again = post_form("/register", {{"email", c.look_alike}, {"password", "other password"}});
    EXPECT_EQ(again.status, c.status) << again.body.constData();
    const Reply owner = post_json("/api/auth/login", {{"email", c.registered}, {"password", "the password"}});
    ASSERT_EQ(owner.status, 200);
    // The owner's password is used with the look-alike address, so whether this succeeds depends
    // on the address alone.
    const Reply alike = post_json("/api/auth/login", {{"email", c.look_alike}, {"password", "the password"}});
    if (c.status == 409) {
      // The same account, whichever form is typed.
      ASSERT_EQ(alike.status, 200);
      EXPECT_EQ(alike.json().value("user_id"), owner.json().value("user_id"));
    } else {
      // An address that can't be registered can't sign in either, and gets the plain 401 of an
      // unknown account.
      EXPECT_EQ(alike.status, 401);
    }
  }
  SQLite::Database db(QFile::encodeName(service_->data_dir() + "/service.db").toStdString());
  // One account per case: each first address was stored and no look-alike added a second.
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM accounts").getInt(), cases.size());
}

TEST_F(ServiceTest, AccountsStoredInAnotherFormStillSignIn) {
  service_.reset();
  const QString dir = data_.path() + "/earlier";
  QDir().mkpath(dir);
  // The same visible address in two encodings: o followed by a combining diaeresis here, the
  // single letter U+00F6 on the next line. Only the first is stored, so the second has to find it
  // by likeness.
  const QString decomposed = QString::fromUtf8("mo\u0308ller@example.com");
  const QString composed = QString::fromUtf8("m\u00f6ller@example.com");
  const QString hidden = QString::fromUtf8("odd\u200b@example.com");
  // Two accounts an earlier version kept apart that look the same now.
  const QString twin_a = QString::fromUtf8("ti\u0301\u03c2@example.com");
  const QString twin_b = QString::fromUtf8("t\u00ed\u03c3@example.com");
  // Both starts use these settings, so the second service opens the very file that is edited
  // between them.
  auto adjust = [&](tolvan_service::ServiceConfig& config) {
    config.data_dir = dir;
    config.sign_in_burst = 1000;
  };
  start_service(nullptr, adjust);
  // What an earlier version stored: addresses trimmed and lower-cased only,
  // with a password hash made by this service.
  register_account("template@example.com", "stored password");
  service_.reset();
  {
    SQLite::Database db(QFile::encodeName(dir + "/service.db").toStdString(), SQLite::OPEN_READWRITE);
    // The hash is copied from a real registration, so the hand-written accounts below all accept
    // the password "stored password".
    const std::string hash =
        db.execAndGet("SELECT password_hash FROM accounts WHERE email = 'template@example.com'").getString();
    // The index goes first, because SQLite refuses to drop a column that an index still uses. With
    // the version set back to 2, the next start has to run the upgrade again.
    db.exec("DROP INDEX accounts_by_email_key");
    db.exec("ALTER TABLE accounts DROP COLUMN email_key");
    db.exec("PRAGMA user_version=2");
    SQLite::Statement add(
        db, "INSERT INTO accounts(user_id, email, password_hash, created_at) VALUES(?, ?, ?, 'x')");
    int n = 0;
    // The ids follow the order of this list, user1 to user4, and the expectations below rely on
    // it.
    for (const QString& email : {decomposed, hidden, twin_a, twin_b}) {
      add.bind(1, "user" + std::to_string(++n));
      add.bind(2, email.toStdString());
      add.bind(3, hash);
      add.exec();
      // A statement must be reset before new values can be bound to it for the next row.
      add.reset();
    }
  }
  start_service(nullptr, adjust);
  // Gives the user id on success and the status as text otherwise, so a refusal can be compared
  // the same way, as "401".
  auto user_of = [&](const QString& email) {
    const Reply r = post_json("/api/auth/login", {{"email", email}, {"password", "stored password"}});
    return r.status == 200 ? r.json().value("user_id").toString() : QString::number(r.status);
  };
  // Each by the address exactly as stored.
  EXPECT_EQ(user_of(decomposed), "user1");
  EXPECT_EQ(user_of(hidden), "user2");
  EXPECT_EQ(user_of(twin_a), "user3");
  EXPECT_EQ(user_of(twin_b), "user4");
  // The one account that looks the same, in the other form; two such accounts are not guessed between.
  EXPECT_EQ(user_of(composed), "user1");
  // A third spelling, with the separate accent of one twin and the ordinary sigma of the other. It
  // equals neither stored address and looks like both, so it is refused rather than matched to one
  // of them.
  EXPECT_EQ(user_of(QString::fromUtf8("ti\u0301\u03c3@example.com")), "401");
  // No new account that looks like a stored one.
  EXPECT_EQ(post_form("/register", {{"email", composed}, {"password", "new password"}}).status, 409);
  SQLite::Database db(QFile::encodeName(dir + "/service.db").toStdString());
  EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), 5);
  // The upgrade leaves the stored address as it was and doesn't rewrite it in composed form. The
  // exact match above depends on that.
  EXPECT_EQ(db.execAndGet("SELECT email FROM accounts WHERE user_id = 'user1'").getString(),
            decomposed.toStdString());
}

TEST_F(ServiceTest, TheRegistrationFormShowsTheAddressAsTyped) {
  // %1 and %2 are QString::arg markers. If the address were put into the page and arg then ran
  // over the result, they would be replaced by other text. The short password brings the form back
  // with the address in it.
  const Reply r = post_form("/register", {{"email", "a%1b%2@example.com"}, {"password", "short"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_TRUE(r.body.contains("value=\"a%1b%2@example.com\"")) << r.body.constData();
  EXPECT_TRUE(r.body.contains("minlength=\"8\""));
  EXPECT_TRUE(r.body.contains("at least 8 characters"));
}

TEST_F(ServiceTest, BrowserSignInStartsOnlyFromTheProgramOrThisSite) {
  struct Case {
    const char* name;
    QList<QPair<QByteArray, QByteArray>> headers;
    int status;
  };
  // Any one of Sec-Fetch-Site, Origin or Referer that points elsewhere is enough for a refusal,
  // and another port on this machine counts as elsewhere. The program sends none of the three, so
  // a request without them has to pass.
  const QList<Case> cases = {
      {"an image on another site", {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Dest", "image"}}, 403},
      {"another port of this machine", {{"Sec-Fetch-Site", "same-site"}}, 403},
      {"a script on another site", {{"Origin", "https://elsewhere.example"}}, 403},
      {"a link on another site", {{"Referer", "https://elsewhere.example/page"}}, 403},
      {"a link on another port", {{"Referer", "http://127.0.0.1:1/"}}, 403},
      {"a link from this service's page",
       {{"Referer", service_->origin().toLatin1() + "/auth/browser?code=x"}},
       200},
      {"the program", {}, 200},
      {"typed into the address bar", {{"Sec-Fetch-Site", "none"}}, 200},
      {"this service's page",
       {{"Sec-Fetch-Site", "same-origin"}, {"Origin", service_->origin().toLatin1()}},
       200},
  };
  for (const Case& c : cases)
    EXPECT_EQ(send("GET", "/api/auth/google/start", {}, c.headers).status, c.status) << c.name;
  // Only the allowed ones took a waiting place.
  SQLite::Database db(QFile::encodeName(service_->data_dir() + "/service.db").toStdString());
  // Four of the nine cases are allowed: the link from an own page, the program, the address bar
  // and the own page itself. The five refused ones must leave no row, or other sites could fill
  // the places that wait for a sign-in.
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM browser_sign_ins").getInt(), 4);
}
