// The program's own account client against the local service: e-mail sign-in,
// the browser sign-in, the version policy and usage events.
#include <QUrlQuery>

#include "core/account/account_client.h"
#include "core/account/auth_service.h"
#include "core/account/device_service.h"
#include "core/account/session_manager.h"
#include "core/account/token_store.h"
#include "core/account/version_service.h"
#include "platform/data_paths.h"
#include "platform/desktop_opener.h"
#include "platform/device_identity.h"
#include "service_fixture.h"
#include "support/fake_http_server.h"

using service_test::ServiceTest;

namespace {

// The seams are declared after the objects they are built from, so they go first at teardown. They
// are set up in the constructor, so the client's paths, identity and opener are in place before
// SetUp starts the service.
class ClientAgainstService : public ServiceTest {
 protected:
  ClientAgainstService()
      : paths_(home_.path()), paths_seam_(paths_), identity_seam_(identity_), opener_seam_(opener_) {}
  void SetUp() override {
    // The port, and with it the origin, is known only once the base class has started the service.
    ServiceTest::SetUp();
    AccountClient::set_base_url(service_->origin());
  }

  QTemporaryDir home_;
  platform::FixedDataPaths paths_;
  platform::FixedDeviceIdentity identity_;
  platform::RecordingDesktopOpener opener_;
  platform::ScopedSeam<platform::DataPaths> paths_seam_;
  platform::ScopedSeam<platform::DeviceIdentity> identity_seam_;
  platform::ScopedSeam<platform::DesktopOpener> opener_seam_;
};

}  // namespace

TEST_F(ClientAgainstService, EmailSignInStoresTheServiceSession) {
  register_account("dana@example.com", "correct horse 1");
  // The address was registered in lower case; signing in with capitals must find the same account,
  // and the session must carry the registered form.
  const QJsonObject answer =
      AuthService::login(QStringLiteral("Dana@Example.com"), QStringLiteral("correct horse 1"));
  SessionManager::create_session(answer);
  const auto session = TokenStore::load_token();
  ASSERT_TRUE(session);
  EXPECT_FALSE(session->value("sessionToken").toString().isEmpty());
  EXPECT_EQ(session->value("email").toString(), QStringLiteral("dana@example.com"));
  EXPECT_FALSE(session->value("user_id").toString().isEmpty());

  // The stored token works against the service's workspace interface.
  const QString device = DeviceService::get_device_id();
  EXPECT_EQ(register_device(session->value("sessionToken").toString(), device).status, 200);

  try {
    AuthService::login(QStringLiteral("dana@example.com"), QStringLiteral("wrong password"));
    // FAIL returns from the test rather than throwing, so the catch below cannot swallow it.
    FAIL() << "a wrong password signed in";
  } catch (const AccountError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("One or more login credentials are incorrect."));
  }
}

TEST_F(ClientAgainstService, BrowserSignInCompletesOnce) {
  register_account("lea@example.com", "correct horse 2");
  // Two values come out of this call: requestId, with which the program polls, and the code in the
  // opened page's address, with which the browser form names the same sign-in.
  const QJsonObject started = AuthService::login_with_google();
  const QString request_id = started.value("requestId").toString();
  ASSERT_FALSE(request_id.isEmpty());
  ASSERT_EQ(opener_.urls().size(), 1u);
  const QUrl page = opener_.urls()[0];
  EXPECT_EQ(page.path(), QStringLiteral("/auth/browser"));

  EXPECT_EQ(AuthService::get_google_login_status(request_id).value("status").toString(),
            QStringLiteral("pending"));
  const QString code = QUrlQuery(page).queryItemValue(QStringLiteral("code"));
  // The test plays the browser: posting the form with the code completes the request that was
  // pending.
  EXPECT_EQ(post_form("/auth/browser",
                      {{"code", code}, {"email", "lea@example.com"}, {"password", "correct horse 2"}})
                .status,
            200);
  const QJsonObject done = AuthService::get_google_login_status(request_id);
  // keys() is sorted, so this compares the whole answer. It has no e-mail address, so
  // create_session must get the one checked below by other means.
  EXPECT_EQ(done.keys(), (QStringList{"sessionToken", "success"}));
  SessionManager::create_session(done);
  EXPECT_EQ(TokenStore::load_token()->value("email").toString(), QStringLiteral("lea@example.com"));

  // Handed out once: the next ask is a status error without the request id in it.
  try {
    AuthService::get_google_login_status(request_id);
    FAIL();
  } catch (const account_http::HttpStatusError& e) {
    EXPECT_EQ(e.status_code(), 404);
    EXPECT_FALSE(e.message().contains(request_id));
  }
}

TEST_F(ClientAgainstService, VersionPolicyAndUsageEvents) {
  // No account is registered in this test: both the policy and the events have to work without a
  // sign-in.
  const QJsonObject policy = VersionService::check_version_policy();
  EXPECT_TRUE(policy.value("allowed").toBool());
  EXPECT_FALSE(policy.value("blocked").toBool());
  EXPECT_FALSE(policy.value("update_available").toBool());
  EXPECT_EQ(policy.value("platform").toString(), QStringLiteral("macos"));

  const QJsonValue answer = AccountClient::post_analytics_events(
      QJsonArray{QJsonObject{{"event_name", "app_opened"}}, QJsonObject{{"event_name", "login"}}},
      std::nullopt, QStringLiteral("anon"));
  EXPECT_EQ(answer.toObject().value("accepted").toInt(), 2);
}

TEST_F(ClientAgainstService, SignOutEndsTheServiceSessionInTheBackground) {
  register_account("leo@example.com", "leo password");
  SessionManager::create_session(
      AuthService::login(QStringLiteral("leo@example.com"), QStringLiteral("leo password")));
  const QString token = *TokenStore::session_token(*TokenStore::load_token());
  // Shows the token is good beforehand, so the 401 awaited below comes from the sign-out.
  ASSERT_EQ(register_device(token, "dev-l").status, 200);

  // Each call in the background is a child of the application until its answer (or
  // failure) has been handled. Counted before the first one: the service ends the
  // session before the caller has handled its answer.
  const auto calls_done = [baseline = QCoreApplication::instance()->children().size()] {
    // processEvents does not carry out deleteLater when no event loop is running, so without this
    // finished calls would still count as children.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return QCoreApplication::instance()->children().size() == baseline;
  };
  AuthService::logout_in_background(token);
  // Each try is a full request through send, whose loop also lets the sign-out itself make
  // progress.
  EXPECT_TRUE(service_test::wait_until(
      [&] { return send("GET", "/api/v1/workspace/sync/status", {}, auth(token, "dev-l")).status == 401; }));
  ASSERT_TRUE(service_test::wait_until(calls_done));

  // A service that lacks the route (404), or is gone, changes nothing for the caller;
  // a sign-out without a token asks nothing.
  const auto stored = TokenStore::load_token();
  testsupport::FakeHttpServer no_route;
  AccountClient::set_base_url(no_route.origin());
  // The blank tokens go first: a request from either would reach the server too and raise the
  // count below above one.
  AuthService::logout_in_background(QString());
  AuthService::logout_in_background(QStringLiteral("  "));
  AuthService::logout_in_background(token);
  ASSERT_TRUE(no_route.wait_for_requests(1, 30000));
  // The request's arrival is not its end; the answer still has to be handled before the base URL
  // changes again.
  ASSERT_TRUE(service_test::wait_until(calls_done));
  const auto asked = no_route.requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].header("authorization"), "Bearer " + token.toUtf8());

  // Read before the reset, since service_ is null afterwards; the port then has no listener and
  // the call cannot connect.
  const QString origin = service_->origin();
  service_.reset();
  AccountClient::set_base_url(origin);
  AuthService::logout_in_background(token);
  EXPECT_TRUE(service_test::wait_until(calls_done));
  // Neither the 404 nor the failed connection may alter the stored session.
  EXPECT_EQ(TokenStore::load_token(), stored);
}
