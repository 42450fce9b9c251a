/*
 * Drives a real LoginView against a scripted HTTP server and checks what the user sees, what is
 * sent and what is stored. Password sign-in is one request whose end shows in the login button;
 * browser sign-in is a start call followed by polls that repeat until an answer, a time limit or a
 * hidden card ends them. A test scripts the server's reply first, then starts the action, lets the
 * event loop run until the view is idle, and reads the message boxes, opened addresses, recorded
 * requests and token store. The base URL and the time limit are static state of AccountClient,
 * shared by each view.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <optional>

#include "account/account_fixture.h"
#include "core/account/account_client.h"
#include "core/account/token_store.h"
#include "core/settings/service_origin.h"
#include "platform/clock.h"
#include "support/event_loop.h"
#include "support/scripted_prompter.h"
#include "translations/translation_manager.h"
#include "views/login_view.h"

using account_test::AccountTest;
using account_test::token_with_claims;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

namespace {

// The view puts this tail on the box of a failed sign-in. LoginView::login_error_text returns the
// text without it, so tests of that function compare bare texts.
const QString kSupport = QStringLiteral("\n\nPlease try again. If the problem persists, contact support.");

class LoginViewTest : public AccountTest {
 protected:
  // The seams are installed in the constructor, ahead of SetUp, so the view already meets the
  // scripted prompter and the fake clock while it is being built.
  LoginViewTest() : prompter_seam_(prompter_), clock_seam_(clock_) {}
  void SetUp() override {
    // The base fixture is set up before the view and torn down after it, so the view lives wholly
    // inside the account set-up.
    AccountTest::SetUp();
    view_ = std::make_unique<LoginView>();
    // Zero delays keep the sign-ins quick. The test of the busy state sets the first one to 50 for
    // itself.
    view_->set_login_delays(0, 0);
    view_->resize(900, 800);
    // The view has to be shown: isVisible() of a child is false while its window is hidden, and a
    // poll tick on a hidden view ends the polling.
    view_->show();
  }
  void TearDown() override {
    view_.reset();
    AccountTest::TearDown();
  }

  void fill(const QString& email, const QString& password) {
    view_->email_input()->setText(email);
    view_->password_input()->setText(password);
  }
  // Runs the sign-in and waits until the attempt has ended.
  void sign_in(const QString& email, const QString& password) {
    fill(email, password);
    view_->handle_login();
    // handle_login() disables the button before it returns and the end of the attempt enables it
    // again, so this wait cannot pass ahead of a request that is under way. Input refused at once
    // leaves the button enabled and the wait ends immediately. A failed ASSERT here leaves only
    // this helper; the calling test goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view_->login_button()->isEnabled(); }, 5000));
  }
  void answer_login(int status, const QByteArray& body) {
    // The handler runs later, after this function has returned, so status and body are captured by
    // value. Scripting the route again replaces the earlier answer, which the loops over cases
    // rely on.
    server_.on("POST", "/api/auth/login",
               [=](const RecordedRequest&) { return ScriptedResponse::json(status, body); });
  }
  void answer_status(int status, const QByteArray& body) {
    server_.on("GET", "/api/auth/google/desktop-status",
               [=](const RecordedRequest&) { return ScriptedResponse::json(status, body); });
  }
  void start_google(const QByteArray& request_id) {
    server_.on("GET", "/api/auth/google/start", [=](const RecordedRequest&) {
      return ScriptedResponse::json(
          200, R"({"requestId": ")" + request_id + R"(", "authUrl": "https://auth.example/x"})");
    });
    // Callers check is_polling() and the message box straight after this helper, so the view must
    // have dealt with the start answer by the time this call returns.
    view_->handle_google_login();
  }
  // One tick of the poll timer, waiting for its answer.
  void poll_once() {
    // The tick is called directly instead of waiting for google_login_timer. A tick that sends
    // nothing leaves no poll in flight, and the wait below then ends at once.
    view_->poll_google_status();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view_->is_poll_in_flight(); }, 5000));
  }

  // Declaration order matters: each seam follows the object it installs, so it is built after that
  // object and removed before the object is destroyed. The view comes last and therefore goes
  // first.
  testsupport::ScriptedPrompter prompter_;
  platform::ScopedSeam<platform::Prompter> prompter_seam_;
  platform::FakeClock clock_;
  platform::ScopedSeam<platform::Clock> clock_seam_;
  std::unique_ptr<LoginView> view_;
};

}  // namespace

TEST_F(LoginViewTest, StartsOnTheSignInPageWithEverythingLabelled) {
  // current_page and the index of the page stack must agree: 0 is the sign-in page, 1 the
  // registration page.
  EXPECT_EQ(view_->current_page, 0);
  EXPECT_EQ(view_->pages()->currentIndex(), 0);
  EXPECT_EQ(view_->login_button()->text(), t("Login"));
  EXPECT_EQ(view_->google_button()->text(), t("Continue with Google"));
  EXPECT_EQ(view_->email_input()->placeholderText(), t("Email"));
  EXPECT_EQ(view_->password_input()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(view_->email_input()->objectName(), QStringLiteral("modernInput"));
  EXPECT_EQ(view_->email_input()->height(), 45);
  EXPECT_FALSE(view_->progress_bar()->isVisible());
  EXPECT_FALSE(view_->google_login_timer->isActive());
  const QPixmap mark = LoginView::painted_google_mark();
  EXPECT_EQ(mark.size(), QSize(20, 20));
  EXPECT_FALSE(view_->google_button()->icon().isNull());
}

// A service origin other than the built-in one (from a variable or a .env file) is
// named on the card, so that a password is never sent to a place the user did not see.
TEST_F(LoginViewTest, AServiceOtherThanTheBuiltInOneIsNamed) {
  const QString origin = AccountClient::base_url();
  // A precondition of the test: if the fixture used the built-in origin, the label would rightly
  // stay hidden and the checks below would mean nothing.
  ASSERT_NE(origin, QLatin1String(DEFAULT_CORE_ORIGIN));
  EXPECT_TRUE(view_->origin_label()->isVisible());
  EXPECT_TRUE(view_->origin_label()->text().contains(origin)) << view_->origin_label()->text().toStdString();

  // The origin is changed before the second view is built, so that view sees the built-in one from
  // its start.
  AccountClient::set_base_url(QString::fromLatin1(DEFAULT_CORE_ORIGIN));
  LoginView built_in;
  built_in.show();
  EXPECT_FALSE(built_in.origin_label()->isVisible());
  // Later code in the same process reads this static value, so it is put back. The check above is
  // an EXPECT, which lets the test go on after a failure, so this line is still reached.
  AccountClient::set_base_url(origin);
}

TEST_F(LoginViewTest, MissingOrMalformedFieldsWarnWithoutARequest) {
  struct Case {
    const char* email;
    const char* password;
    const char* title;
  };
  // An email of three blanks counts as missing, not as malformed. The two malformed ones each lack
  // one part: "a@bc" has no dot and "ab.c" has no @.
  const Case cases[] = {{"", "pw", "Missing Fields"},
                        {"   ", "pw", "Missing Fields"},
                        {"a@b.c", "", "Missing Fields"},
                        {"a@bc", "pw", "Invalid Email"},
                        {"ab.c", "pw", "Invalid Email"}};
  for (const Case& c : cases) {
    fill(c.email, c.password);
    view_->handle_login();
    const platform::MessageRequest box = prompter_.last_message();
    EXPECT_EQ(box.title, t(c.title)) << c.email;
    EXPECT_EQ(box.icon, platform::MessageIcon::Warning);
    EXPECT_TRUE(view_->login_button()->isEnabled());
  }
  // Counted once after the loop, so a request from any of the five rows would show here.
  EXPECT_EQ(server_.request_count(), 0);
}

TEST_F(LoginViewTest, SuccessfulSignInShowsBusyStateStoresTheSessionAndAnnouncesIt) {
  // The answer below carries nothing but the token, so the email and the user id checked later can
  // only come from these claims; "sub" becomes the session's user_id.
  const QString token = token_with_claims({{"email", "dana@example.com"}, {"sub", "u-1"}});
  answer_login(200, R"({"success": true, "sessionToken": ")" + token.toLatin1() + R"("})");
  view_->set_login_delays(50, 0);
  QSignalSpy spy(view_.get(), &LoginView::login_success);
  fill("  Dana@Example.com ", "secret");
  view_->handle_login();
  EXPECT_FALSE(view_->login_button()->isEnabled());
  EXPECT_EQ(view_->login_button()->text(), t("Logging In..."));
  EXPECT_TRUE(view_->progress_bar()->isVisible());
  // A QProgressBar whose minimum and maximum are both 0 shows endless movement. The maximum goes
  // back to 100 when the attempt ends.
  EXPECT_EQ(view_->progress_bar()->maximum(), 0);
  view_->retranslate_ui();  // a language change keeps the busy caption
  EXPECT_EQ(view_->login_button()->text(), t("Logging In..."));

  ASSERT_TRUE(spy.wait(5000));
  const QJsonObject data = spy.at(0).at(0).value<QJsonObject>();
  EXPECT_EQ(data.value("sessionToken").toString(), token);
  EXPECT_EQ(data.value("email").toString(), QStringLiteral("dana@example.com"));
  EXPECT_EQ(server_.requests().at(0).json().object().value("email").toString(),
            QStringLiteral("Dana@Example.com"));
  const auto session = TokenStore::load_token();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->value("user_id").toString(), QStringLiteral("u-1"));
  EXPECT_TRUE(view_->login_button()->isEnabled());
  EXPECT_EQ(view_->login_button()->text(), t("Login"));
  EXPECT_FALSE(view_->progress_bar()->isVisible());
  EXPECT_EQ(view_->progress_bar()->maximum(), 100);
  EXPECT_TRUE(prompter_.messages().empty());
}

TEST_F(LoginViewTest, RefusalsShowTheirMappedTexts) {
  struct Case {
    int status;
    QByteArray body;
    QString text;
  };
  // The rows take different paths: 403 with an empty body is decided by its status; 401 gets a
  // fixed text and its "nope" is dropped; a 500 whose detail speaks of HTTP 401 is read as wrong
  // credentials; "boom" matches nothing and is shown as it came.
  const Case cases[] = {
      {403, "",
       t("Please Verify Your Email Before Logging In") + "\n" + t("Check Your Inbox For Verification Email")},
      {401, R"({"message": "nope"})", t("One or more login credentials are incorrect.")},
      {500, R"({"detail": "HTTP 401 upstream"})",
       t("Invalid Email Or Password") + "\n" + t("Please Try Again")},
      {500, R"({"detail": "boom"})", "boom"},
  };
  for (const Case& c : cases) {
    answer_login(c.status, c.body);
    sign_in("a@b.c", "pw");
    const platform::MessageRequest box = prompter_.last_message();
    EXPECT_EQ(box.title, t("Login Failed"));
    EXPECT_EQ(box.icon, platform::MessageIcon::Critical);
    EXPECT_EQ(box.text, c.text + kSupport) << c.status;
  }
  // The fields keep what was typed.
  EXPECT_EQ(view_->email_input()->text(), QStringLiteral("a@b.c"));
  // None of the refusals may leave a session behind.
  EXPECT_FALSE(TokenStore::load_token());
}

// The service's address in an error text never decides its meaning: a port holding
// "401" or "403" is not a refusal. A time-out is known by its kind, not by its words.
TEST_F(LoginViewTest, ErrorTextsAreReadWithoutTheirAddresses) {
  using platform::http::ErrorKind;
  const QString invalid = t("Invalid Email Or Password") + "\n" + t("Please Try Again");
  const QString verify =
      t("Please Verify Your Email Before Logging In") + "\n" + t("Check Your Inbox For Verification Email");
  const QString silent =
      t("Server Not Responding") + "\n" + t("Please Check Your Internet Connection And Try Again");
  // Ports 34017 and 14010 contain "401" and port 40301 contains "403", yet none of those rows
  // becomes a refusal. "Operation canceled" says nothing of time, so its kind alone makes it a
  // time-out, while 408 and 504 count by status. The path matters too: 403 for /api/auth/login
  // asks for verification, 403 for /api/other keeps its text. The last row has neither kind nor
  // status, so only its words can mark it as a 401.
  const struct {
    QString error;
    ErrorKind kind;
    int status;
    QString shown;
  } cases[] = {
      {"Request timeout: no answer from http://127.0.0.1:34017/api/auth/login within 0.15 s",
       ErrorKind::TimedOut, 0, silent},
      {"Request timeout: no answer from http://127.0.0.1:40301/api/auth/login within 15 s",
       ErrorKind::TimedOut, 0, silent},
      {"Operation canceled", ErrorKind::TimedOut, 0, silent},
      {"504 Gateway Timeout for url: http://127.0.0.1:8765/api/auth/login", ErrorKind::Status, 504, silent},
      {"408 Request Timeout for url: http://127.0.0.1:8765/api/auth/login", ErrorKind::Status, 408, silent},
      // The service's own words are shown as they are, whatever they hold.
      {"Sessions end after a timeout of 30 minutes", ErrorKind::None, 0,
       "Sessions end after a timeout of 30 minutes"},
      {"401 Unauthorized for url: http://127.0.0.1:8765/api/auth/login", ErrorKind::Status, 401, invalid},
      {"403 Forbidden for url: http://127.0.0.1:8765/api/auth/login", ErrorKind::Status, 403, verify},
      {"403 Forbidden for url: http://127.0.0.1:8765/api/other", ErrorKind::Status, 403,
       "403 Forbidden for url: http://127.0.0.1:8765/api/other"},
      {"500 Internal Server Error for url: http://127.0.0.1:14010/api/auth/login", ErrorKind::Status, 500,
       "500 Internal Server Error for url: http://127.0.0.1:14010/api/auth/login"},
      {"HTTP 401 upstream", ErrorKind::None, 0, invalid},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LoginView::login_error_text(c.error, c.kind, c.status), c.shown) << c.error.toStdString();
}

TEST_F(LoginViewTest, TimeoutSaysTheServerIsNotResponding) {
  AccountClient::set_timeout_ms(150);
  ScriptedResponse held = ScriptedResponse::json(200, QByteArray("{}"));
  // A held answer stays on the server until release_held(), so here only the client's time limit
  // can end the attempt. That has to happen within the 5000 ms that sign_in() waits.
  held.hold = true;
  server_.on("POST", "/api/auth/login", held);
  sign_in("a@b.c", "pw");
  EXPECT_EQ(prompter_.last_message().text, t("Server Not Responding") + "\n" +
                                               t("Please Check Your Internet Connection And Try Again") +
                                               kSupport);
  server_.release_held();
}

// The sign-in waits without holding the window: keys typed meanwhile reach their
// field, and a service slower than the other calls' limit can still be signed in to.
TEST_F(LoginViewTest, ASlowSignInLeavesTheCardTypable) {
  // The fixture's limit: the answer is held for as long as the test needs, however
  // slow the machine, without the sign-in running out of time meanwhile.
  const QString token = token_with_claims({{"email", "dana@example.com"}, {"sub", "u-1"}});
  ScriptedResponse held = ScriptedResponse::json(200, R"({"sessionToken": ")" + token.toLatin1() + R"("})");
  held.hold = true;
  server_.on("POST", "/api/auth/login", held);
  QSignalSpy spy(view_.get(), &LoginView::login_success);
  fill("dana@example.com", "secret");
  view_->handle_login();
  // Typing starts only once the request has reached the server; before that, the keys would prove
  // nothing about a sign-in that is waiting.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server_.request_count() == 1; }, 5000));
  testsupport::drain();
  EXPECT_FALSE(view_->login_button()->isEnabled()) << "the attempt ended before the answer";
  // setText() left the cursor at the end of "secret", so the key is appended and gives "secret!".
  QTest::keyClicks(view_->password_input(), "!");
  EXPECT_EQ(view_->password_input()->text(), "secret!");
  server_.release_held();
  ASSERT_TRUE(spy.wait(5000));
  EXPECT_EQ(spy.at(0).at(0).value<QJsonObject>().value("sessionToken").toString(), token);
  EXPECT_TRUE(prompter_.messages().empty());

  // An ordinary call started just after the sign-in, on the same short limit, runs
  // out of time while the sign-in still waits: the sign-in's own limit is longer. Both
  // limits are timers, so which ends first does not depend on how busy the machine is.
  AccountClient::set_timeout_ms(300);
  // The login route still gives the same held answer, so neither call can end by being answered
  // before the release at the end.
  server_.on("POST", "/api/saas/app-version", held);
  fill("dana@example.com", "secret");
  view_->handle_login();
  QObject context;
  // Empty until the ordinary call has ended, so the wait below can tell "not ended yet" from
  // "ended, and the sign-in was no longer waiting".
  std::optional<bool> sign_in_waiting;
  account_http::ErrorKind ordinary = account_http::ErrorKind::None;
  // Queued behind the start of the sign-in.
  QTimer::singleShot(0, &context, [&] {
    account_http::send_async(AccountClient::app_version_request("1.0", std::nullopt, false), &context,
                             [&](const account_http::Outcome& out) {
                               ordinary = out.kind;
                               // Read inside the callback, at the moment the ordinary call ends: a
                               // disabled button then means the sign-in is still running. Read
                               // later, the sign-in might have reached its own limit.
                               sign_in_waiting = !view_->login_button()->isEnabled();
                             });
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return sign_in_waiting.has_value(); }, 5000));
  // Without this check an ordinary call that failed for another reason, such as a refused
  // connection, would end early and make the comparison of the two limits worthless.
  EXPECT_EQ(ordinary, account_http::ErrorKind::TimedOut);
  EXPECT_TRUE(*sign_in_waiting) << "the sign-in ran out of time with the other calls";
  server_.release_held();
}

TEST_F(LoginViewTest, OutdatedVersionShowsTheUpdateNoticeInstead) {
  // 405: no address in the text, so the policy is asked for one.
  answer_login(405, "");
  server_.on("POST", "/api/saas/app-version",
             ScriptedResponse::json(200, QByteArray(R"({"download_url": "https://dl.example/policy"})")));
  // The choice is scripted before the sign-in because the box may appear while sign_in() is still
  // waiting. Choice 0 is the one that opens the download address.
  prompter_.answer_custom(0);
  sign_in("a@b.c", "pw");
  // The policy is a second request, made after the refusal, so the button may be enabled again
  // before the box is up.
  ASSERT_TRUE(QTest::qWaitFor([&] { return prompter_.messages().size() == 1; }, 5000));
  platform::MessageRequest box = prompter_.last_message();
  EXPECT_EQ(box.title, t("Update required"));
  EXPECT_EQ(box.text, AccountClient::update_required_text());
  EXPECT_EQ(
      server_.requests_to("/api/saas/app-version").at(0).json().object().value("authenticated").toBool(),
      true);
  ASSERT_EQ(opener_.urls().size(), 1u);
  EXPECT_EQ(opener_.urls()[0], QUrl("https://dl.example/policy"));

  // The address the service appended to its refusal wins; the service's message is not shown.
  answer_login(
      403,
      R"({"error_code": "APP_UPDATE_REQUIRED", "message": "Old!", "download_url": "https://dl.example/a"})");
  prompter_.answer_custom(0);
  // No further wait is needed: the address came with the refusal, so no policy request stands
  // between the answer and the box.
  sign_in("a@b.c", "pw");
  EXPECT_EQ(prompter_.last_message().text, AccountClient::update_required_text());
  EXPECT_EQ(opener_.urls().back(), QUrl("https://dl.example/a"));

  // Without an address and without a policy: the downloads page.
  answer_login(403, R"({"error": "APP_UPDATE_REQUIRED"})");
  server_.on("POST", "/api/saas/app-version",
             [](const RecordedRequest&) { return ScriptedResponse::json(500, QByteArray("{}")); });
  prompter_.answer_custom(0);
  sign_in("a@b.c", "pw");
  // Each of the three rounds opens one address, so the third marks the end of this one, after the
  // policy request has failed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return opener_.urls().size() == 3; }, 5000));
  EXPECT_EQ(opener_.urls().back(), QUrl("http://127.0.0.1:8765/en/tolvan-docs/downloads"));
}

TEST_F(LoginViewTest, ReturnSignsInOnTheFirstPageAndOpensRegistrationOnTheSecond) {
  // Both fields are empty, so the warning about missing fields shows that the key reached
  // handle_login().
  QTest::keyClick(view_.get(), Qt::Key_Return);
  EXPECT_EQ(prompter_.last_message().title, t("Missing Fields"));

  view_->show_register_page();
  EXPECT_EQ(view_->current_page, 1);
  // Key_Enter is the keypad's key, Key_Return the main one; between them the two pages cover both.
  QTest::keyClick(view_.get(), Qt::Key_Enter);
  ASSERT_EQ(opener_.urls().size(), 1u);
  EXPECT_EQ(opener_.urls()[0], QUrl("http://127.0.0.1:8765/register"));
  EXPECT_EQ(prompter_.last_message().text, t("Browser Opened For Registration"));
  EXPECT_TRUE(view_->register_button()->isEnabled());
  EXPECT_EQ(view_->register_button()->text(), t("Open Registration Website"));

  // Going back to the sign-in page empties the fields, unlike a refused sign-in, which keeps them.
  fill("x@y.z", "pw");
  view_->show_login_page();
  EXPECT_EQ(view_->current_page, 0);
  EXPECT_TRUE(view_->email_input()->text().isEmpty());
  EXPECT_TRUE(view_->password_input()->text().isEmpty());
}

// The card's shadow is blurred once per card size: a repaint inside the card (a
// cursor's blink, typing) draws the kept shadow again.
TEST_F(LoginViewTest, RepaintsInsideTheCardKeepTheBlurredShadow) {
  // A window not yet exposed may not paint, and the count of shadow renders would then not start
  // at 1.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
  view_->repaint();
  ASSERT_EQ(view_->card_shadow_renders(), 1);
  for (int i = 0; i < 5; ++i) {
    view_->email_input()->setText(QString(i + 1, QLatin1Char('a')));
    view_->email_input()->repaint();
    view_->login_button()->repaint();
  }
  view_->repaint();
  EXPECT_EQ(view_->card_shadow_renders(), 1);

  auto* card = view_->findChild<QWidget*>(QStringLiteral("cardContainer"));
  ASSERT_NE(card, nullptr);
  const QSize before = card->size();
  // The bar takes up room in the card only while shown, so showing it changes the size the kept
  // shadow was made for.
  view_->progress_bar()->show();  // a taller card
  // Showing the bar only posts a layout request. It is delivered here so that the card has its new
  // size before the repaint.
  QCoreApplication::sendPostedEvents();
  ASSERT_NE(card->size(), before);
  view_->repaint();
  EXPECT_EQ(view_->card_shadow_renders(), 2);
  view_->email_input()->repaint();
  EXPECT_EQ(view_->card_shadow_renders(), 2);
}

TEST_F(LoginViewTest, ForgotPasswordOpensTheWebPage) {
  view_->handle_forgot_password();
  ASSERT_EQ(opener_.urls().size(), 1u);
  EXPECT_EQ(opener_.urls()[0], QUrl("http://127.0.0.1:8765/forgot-password"));
  EXPECT_EQ(prompter_.last_message().text, t("Password Recovery Opened In Browser"));
}

TEST_F(LoginViewTest, BrowserSignInPollsTheLatestRequestUntilItCompletes) {
  // Scripted ahead of the start, since the poll timer runs from then on.
  answer_status(200, R"({"success": false, "status": "pending"})");
  start_google("rid-1");
  start_google("rid-2");
  EXPECT_EQ(prompter_.last_message().text, QStringLiteral("Continue with Google in your browser."));
  EXPECT_TRUE(view_->google_button()->isEnabled());
  EXPECT_EQ(view_->google_login_timer->interval(), LoginView::GOOGLE_POLL_INTERVAL_MS);
  ASSERT_TRUE(view_->is_polling());

  poll_once();
  poll_once();
  auto polls = server_.requests_to("/api/auth/google/desktop-status");
  ASSERT_EQ(polls.size(), 2u);
  // The second start replaced the first: both polls ask for rid-2 and none for rid-1.
  for (const auto& r : polls) EXPECT_EQ(r.query.queryItemValue("requestId"), QStringLiteral("rid-2"));
  EXPECT_TRUE(view_->is_polling());

  const QString token = token_with_claims({{"email", "g@example.com"}});
  answer_status(200, R"({"success": true, "token": ")" + token.toLatin1() + R"(", "email": "other@x.y"})");
  QSignalSpy spy(view_.get(), &LoginView::login_success);
  poll_once();
  ASSERT_EQ(spy.size(), 1);
  // The announced object is not the service's answer passed on: "token" becomes "sessionToken" and
  // the email is left out.
  EXPECT_EQ(spy.at(0).at(0).value<QJsonObject>(), (QJsonObject{{"success", true}, {"sessionToken", token}}));
  EXPECT_FALSE(view_->is_polling());
  EXPECT_FALSE(view_->google_request_id);
  EXPECT_EQ(TokenStore::load_token()->value("email").toString(), QStringLiteral("g@example.com"));
}

TEST_F(LoginViewTest, PollingNeverBlocksAndStopsWhenItCannotSucceed) {
  // An answer in flight: the tick returns at once and no second request stacks up.
  ScriptedResponse held = ScriptedResponse::json(200, QByteArray(R"({"success": false})"));
  held.hold = true;
  server_.on("GET", "/api/auth/google/desktop-status", held);
  start_google("rid-1");
  // Called directly, not through poll_once(), which would wait for an answer that is being held.
  view_->poll_google_status();
  ASSERT_TRUE(server_.wait_for_requests(2));  // start + one poll
  view_->poll_google_status();
  EXPECT_TRUE(view_->is_poll_in_flight());
  server_.release_held();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view_->is_poll_in_flight(); }, 5000));
  // Every request the view made has been answered: the second tick made none.
  EXPECT_EQ(server_.requests_to("/api/auth/google/desktop-status").size(), 1u);

  // A request the service no longer knows ends the wait.
  answer_status(410, "{}");
  poll_once();
  EXPECT_FALSE(view_->is_polling());

  // Ten minutes without completion end it too.
  answer_status(200, R"({"success": false, "status": "pending"})");
  start_google("rid-2");
  // The fake clock jumps by exactly the limit, so reaching it is already enough to end the wait.
  clock_.advance_ms(LoginView::GOOGLE_POLL_LIMIT_MS);
  const int before = server_.request_count();
  view_->poll_google_status();
  EXPECT_FALSE(view_->is_polling());
  // The tick checks the limit before sending: an expired wait makes no last request.
  EXPECT_EQ(server_.request_count(), before);

  // And so does a card that is no longer shown.
  start_google("rid-3");
  view_->hide();
  view_->poll_google_status();
  EXPECT_FALSE(view_->is_polling());
}

TEST_F(LoginViewTest, TransientPollFailuresKeepWaiting) {
  start_google("rid-1");
  answer_status(500, "{}");
  // Capture starts just before the poll, and the whole output is compared, so any additional line
  // would fail the test.
  testing::internal::CaptureStderr();
  poll_once();
  // The console line names the status only, never the request.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[GOOGLE_LOGIN_STATUS_ERROR] 500\n");
  EXPECT_TRUE(view_->is_polling());
  // A 200 that is not JSON counts as a passing failure as well: the polling goes on.
  answer_status(200, "not json");
  poll_once();
  EXPECT_TRUE(view_->is_polling());
}

TEST_F(LoginViewTest, BrowserSignInWhoseSessionCannotBeStoredFails) {
  start_google("rid-1");
  // The settings folder becomes a file: the session cannot be written.
  QDir(folder_.path()).rmpath(QStringLiteral(".tolvan-docs"));
  // A file now holds the folder's name, so the folder cannot be created again when the session is
  // saved.
  folder_.write(QStringLiteral(".tolvan-docs"), "x");
  answer_status(200, R"({"success": true, "token": "tk"})");
  QSignalSpy spy(view_.get(), &LoginView::login_success);
  poll_once();
  EXPECT_EQ(spy.size(), 0);
  EXPECT_EQ(prompter_.last_message().title, t("Login Failed"));
  // The sign-in itself succeeded, but polling still ends when the session cannot be saved; the
  // user gets the failure box and no login_success.
  EXPECT_FALSE(view_->is_polling());
}

TEST_F(LoginViewTest, BrowserSignInThatCannotStartSaysSo) {
  // The answer has a request id but no authUrl, so there is no page to open. Despite the status
  // 200 the start must fail, open nothing and leave the button ready for another try.
  server_.on("GET", "/api/auth/google/start",
             ScriptedResponse::json(200, QByteArray(R"({"requestId": "r"})")));
  view_->handle_google_login();
  EXPECT_EQ(prompter_.last_message().title, t("Unable To Open Website"));
  EXPECT_EQ(prompter_.last_message().text, QStringLiteral("Unable to start Google login"));
  EXPECT_FALSE(view_->is_polling());
  EXPECT_TRUE(view_->google_button()->isEnabled());
  EXPECT_EQ(view_->google_button()->text(), t("Continue with Google"));
  EXPECT_TRUE(opener_.urls().empty());
}
