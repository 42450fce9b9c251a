/*
 * Checks how a version answer from the account service becomes a decision, first as plain
 * evaluation and then through a request. The first tests hand JSON straight to VersionService with
 * a known client version and platform, so the outcome depends on the answer alone. The later ones
 * use the account fixture: a scripted server answer has to be registered before the call, and the
 * recorded request is read after it. GateEnv sets process-wide environment switches, so it must be
 * alive while the gate is asked. check_version_policy() lets failures through, while
 * UpdateGate::check() turns them into permission to start.
 */
#include <gtest/gtest.h>

#include <QJsonArray>

#include "account_fixture.h"
#include "core/account/token_store.h"
#include "core/account/update_gate.h"
#include "core/account/version_service.h"
#include "support/scripted_prompter.h"
#include "translations/translation_manager.h"

using account_test::AccountTest;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

namespace {

// Text that is not valid JSON parses to a null document, whose object() is empty. A typing error
// in a case therefore behaves like the answer {} instead of failing here.
QJsonObject evaluate(const QByteArray& answer, const QString& current = QStringLiteral("2.5.1")) {
  return VersionService::evaluate_policy(QJsonDocument::fromJson(answer).object(), current,
                                         QStringLiteral("macos"));
}

// Sets the two gate switches for one scope.
class GateEnv {
 public:
  // A null argument removes the variable, so a value inherited from the shell cannot decide the
  // test.
  GateEnv(const char* skip, const char* force) {
    set("TOLVAN_SKIP_UPDATE_GATE", skip);
    set("TOLVAN_FORCE_UPDATE_GATE", force);
  }
  // Both switches are removed, not put back to what they were before, so two GateEnv objects must
  // not overlap.
  ~GateEnv() {
    qunsetenv("TOLVAN_SKIP_UPDATE_GATE");
    qunsetenv("TOLVAN_FORCE_UPDATE_GATE");
  }

 private:
  static void set(const char* name, const char* value) {
    if (value)
      qputenv(name, value);
    else
      qunsetenv(name);
  }
};

}  // namespace

TEST(VersionPolicy, EvaluatesTheAnswer) {
  struct Case {
    const char* name;
    QByteArray answer;
    // The rows below are filled by position, so a new flag must be added at the same place in each
    // row.
    bool update_available, blocked, allowed, in_grace, force_update;
    const char* latest;
    const char* minimum;
  };
  const Case cases[] = {
      {"newer exists", R"({"latest_version": "2.6.0", "minimum_version": "2.0.0", "blocked": false})", true,
       false, true, false, false, "2.6.0", "2.0.0"},
      {"client blocks below minimum",
       R"({"latest_version": "3.0", "minimum_version": "3.0", "allowed": true})", true, true, false, false,
       false, "3.0", "3.0"},
      {"service blocks whatever versions say",
       R"({"latest_version": "2.5.1", "blocked": true, "allowed": true})", false, true, true, false, false,
       "2.5.1", "1.0.0"},
      {"service blocks, allowed missing", R"({"blocked": true, "minimum_version": "x.y"})", false, true,
       false, false, false, "1.0.0", "x.y"},
      {"grace from the service", R"({"latest_version": "2.6", "in_grace": true, "allowed": false})", true,
       false, false, true, false, "2.6", "1.0.0"},
      {"no version fields", R"({})", false, false, true, false, false, "1.0.0", "1.0.0"},
      {"aliases", R"({"version": "2.5.1.0", "minimumVersion": "2.5", "forceUpdate": 1})", false, false, true,
       false, true, "2.5.1.0", "2.5"},
      {"force_update present wins over alias", R"({"force_update": false, "forceUpdate": true})", false,
       false, true, false, false, "1.0.0", "1.0.0"},
      {"empty texts fall back", R"({"latest_version": "", "minimum_version": null})", false, false, true,
       false, false, "1.0.0", "1.0.0"},
  };
  for (const Case& c : cases) {
    const QJsonObject r = evaluate(c.answer);
    // toBool() gives false for a missing key too, so an expected false does not prove that the key
    // is there.
    EXPECT_EQ(r.value("update_available").toBool(), c.update_available) << c.name;
    EXPECT_EQ(r.value("blocked").toBool(), c.blocked) << c.name;
    EXPECT_EQ(r.value("allowed").toBool(), c.allowed) << c.name;
    EXPECT_EQ(r.value("in_grace").toBool(), c.in_grace) << c.name;
    EXPECT_EQ(r.value("force_update").toBool(), c.force_update) << c.name;
    EXPECT_EQ(r.value("latest_version").toString(), QString::fromLatin1(c.latest)) << c.name;
    EXPECT_EQ(r.value("minimum_version").toString(), QString::fromLatin1(c.minimum)) << c.name;
    EXPECT_EQ(r.value("current_version").toString(), QStringLiteral("2.5.1")) << c.name;
  }
}

TEST(VersionPolicy, PassesTextsOnAndNamesThePlatform) {
  const QJsonObject r = evaluate(
      R"({"message": "m", "grace_until": "2025-01-01", "downloadUrl": "https://d", "releaseNotes": "n"})");
  EXPECT_EQ(r.value("message").toString(), QStringLiteral("m"));
  EXPECT_EQ(r.value("grace_until").toString(), QStringLiteral("2025-01-01"));
  EXPECT_EQ(r.value("download_url").toString(), QStringLiteral("https://d"));
  EXPECT_EQ(r.value("release_notes").toString(), QStringLiteral("n"));
  EXPECT_EQ(r.value("platform").toString(), QStringLiteral("macos"));
  // A platform named in the answer wins over the one passed by the caller.
  EXPECT_EQ(evaluate(R"({"platform": "windows"})").value("platform").toString(), QStringLiteral("windows"));
  // A missing key would be undefined, for which isNull() is false, so this asks for a download_url
  // that is present and null.
  EXPECT_TRUE(evaluate("{}").value("download_url").isNull());
}

TEST(VersionPolicy, UnreadableVersionsFail) {
  EXPECT_THROW(evaluate(R"({"latest_version": "2.6.0-beta"})"), ValueError);
  EXPECT_THROW(evaluate("{}", QStringLiteral("dev")), ValueError);
  EXPECT_THROW(evaluate(R"({"minimum_version": "three"})"), ValueError);  // the client decides
  // An array is refused too, where an empty object is a valid answer.
  EXPECT_THROW(VersionService::evaluate_policy(QJsonArray{}, "2.5.1", "macos"), ValueError);
}

TEST(VersionPolicy, ComparesReleaseNumbersPartByPart) {
  // Missing parts count as zero, and parts compare as numbers: 5 is below 10, so 2.5.1 comes
  // before 2.10, although text order would put it after.
  EXPECT_EQ(VersionService::compare_versions("2.5", "2.5.0"), 0);
  EXPECT_LT(VersionService::compare_versions("2.5.1", "2.10"), 0);
  EXPECT_GT(VersionService::compare_versions("10.0", "9.99.99"), 0);
  EXPECT_FALSE(VersionService::parse_version("1..2"));
  EXPECT_FALSE(VersionService::parse_version("v1.2"));
}

TEST(VersionPolicy, PlatformOnLinuxIsMacos) {
  EXPECT_EQ(VersionService::current_platform(), QStringLiteral("macos"));
}

TEST(VersionPolicy, EnvironmentSwitchesDecideTheRunKind) {
  struct Case {
    const char* skip;
    const char* force;
    bool development;
  };
  // A skip switch that is on wins over force. Case and surrounding spaces do not matter, and "no"
  // or "0" act as if the switch were not set: "no" with "yes" is a release run, while "0" with "0"
  // falls through to the build folder rule.
  const Case cases[] = {{"Yes", "1", true},   {" true ", nullptr, true}, {nullptr, "TRUE", false},
                        {"no", "yes", false}, {"0", "0", true},          {nullptr, nullptr, true}};
  // Without a switch, a program started from its build folder (as this test is) is a development run.
  for (const Case& c : cases) {
    // Built anew for each row, so the variables are cleared before the next pair is set.
    GateEnv env(c.skip, c.force);
    EXPECT_EQ(is_source_runtime(), c.development)
        << (c.skip ? c.skip : "-") << " " << (c.force ? c.force : "-");
  }
}

using Gate = AccountTest;

TEST_F(Gate, DevelopmentRunIsSkippedWithoutAsking) {
  GateEnv env("1", "1");
  // The whole object is compared, so an extra key fails the test as well. Only this development
  // result carries "skipped".
  EXPECT_EQ(UpdateGate::check(),
            (QJsonObject{{"allowed", true}, {"blocked", false}, {"in_grace", false}, {"skipped", true}}));
  EXPECT_EQ(server_.request_count(), 0);
}

TEST_F(Gate, ReleaseRunAsksWithTheSessionAndBlocksOldVersions) {
  GateEnv env(nullptr, "1");
  // The answer has no "blocked" field: the block must come from comparing the client's version
  // with the minimum. The test therefore needs a CURRENT_VERSION below 3.0.
  server_.on("POST", "/api/saas/app-version",
             ScriptedResponse::json(200, QByteArray(R"({"latest_version": "3.1", "minimum_version": "3.0",
                                                        "download_url": "https://dl.example/x"})")));
  TokenStore::save_token(QStringLiteral("tok"));
  const QJsonObject gate = UpdateGate::check();
  EXPECT_TRUE(gate.value("blocked").toBool());
  EXPECT_FALSE(gate.value("allowed").toBool());
  EXPECT_EQ(gate.value("download_url").toString(), QStringLiteral("https://dl.example/x"));
  EXPECT_EQ(gate.value("minimum_version").toString(), QStringLiteral("3.0"));
  const QJsonObject sent = server_.requests().at(0).json().object();
  EXPECT_EQ(sent.value("authenticated").toBool(), true);
  EXPECT_EQ(sent.value("platform").toString(), QStringLiteral("macos"));
  EXPECT_EQ(sent.value("app_version").toString(), VersionService::CURRENT_VERSION());

  // The token is still stored, yet passing false makes the request report no session.
  UpdateGate::check(false);
  EXPECT_EQ(server_.requests().at(1).json().object().value("has_session").toBool(), false);
}

TEST_F(Gate, AnyFailureAllowsTheStart) {
  GateEnv env(nullptr, "1");
  // One answer of the wrong JSON type, one that does not parse and one whose version cannot be
  // read: each fails at a different point after a successful HTTP status.
  const QByteArray answers[] = {QByteArray("[]"), QByteArray("not json"),
                                QByteArray(R"({"latest_version": "x"})")};
  for (const QByteArray& body : answers) {
    server_.on("POST", "/api/saas/app-version",
               [&](const RecordedRequest&) { return ScriptedResponse::json(200, body); });
    // There is no "skipped" key here, which tells a failed check from a development run.
    EXPECT_EQ(UpdateGate::check(true),
              (QJsonObject{{"allowed", true}, {"blocked", false}, {"in_grace", false}}));
  }
  server_.on("POST", "/api/saas/app-version",
             [](const RecordedRequest&) { return ScriptedResponse::json(500, QByteArray("{}")); });
  EXPECT_TRUE(UpdateGate::check(true).value("allowed").toBool());
}

TEST_F(Gate, NoticesOfferTheDownloadOnlyWithAnAddress) {
  testsupport::ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam(prompter);

  // The choice is scripted before the dialog opens: index 0 is the first custom button, the
  // download.
  prompter.answer_custom(0);
  UpdateGate::show_blocked_dialog(nullptr, {{"blocked", true}, {"download_url", "https://dl.example/x"}});
  platform::MessageRequest box = prompter.last_message();
  EXPECT_EQ(box.icon, platform::MessageIcon::Critical);
  EXPECT_EQ(box.title, t("Update required"));
  EXPECT_EQ(box.text, AccountClient::update_required_text());
  // An assertion that stops the test, because the next line reads element 0.
  ASSERT_EQ(box.custom_buttons.size(), 1u);
  EXPECT_EQ(box.custom_buttons[0].text, t("Download update"));
  EXPECT_EQ(box.buttons, unsigned(platform::StdButton::Close));
  ASSERT_EQ(opener_.urls().size(), 1u);
  EXPECT_EQ(opener_.urls()[0], QUrl("https://dl.example/x"));

  // Without a download_url there is nothing to offer, so only OK remains and the service's own
  // message replaces the standard text.
  UpdateGate::show_grace_warning(nullptr, {{"in_grace", true}, {"message", "Five days left"}});
  box = prompter.last_message();
  EXPECT_EQ(box.icon, platform::MessageIcon::Warning);
  EXPECT_EQ(box.title, t("Update recommended"));
  EXPECT_EQ(box.text, QStringLiteral("Five days left"));
  EXPECT_TRUE(box.custom_buttons.empty());
  EXPECT_EQ(box.buttons, unsigned(platform::StdButton::Ok));

  // An address of another scheme is never opened.
  prompter.answer_custom(0);
  UpdateGate::show_blocked_dialog(nullptr, {{"download_url", "file:///bin/sh"}});
  // The one address is still the https one from the first dialog, although the download button was
  // chosen again.
  EXPECT_EQ(opener_.urls().size(), 1u);
}

TEST_F(Gate, CheckVersionPolicyAsksTheService) {
  server_.on("POST", "/api/saas/app-version",
             ScriptedResponse::json(200, QByteArray(R"({"latest_version": "99.0"})")));
  const QJsonObject policy = VersionService::check_version_policy();
  EXPECT_TRUE(policy.value("update_available").toBool());
  EXPECT_EQ(server_.requests().at(0).json().object().value("authenticated").toBool(), false);
  server_.on("POST", "/api/saas/app-version",
             [](const RecordedRequest&) { return ScriptedResponse::json(503, QByteArray("{}")); });
  // Unlike the gate, a direct caller has to handle the HTTP error itself.
  EXPECT_THROW(VersionService::check_version_policy(), account_http::HttpStatusError);
}
