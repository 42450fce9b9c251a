// Reply bodies: the rule-based pleading per language, and the outside service's
// draft with its fallback, against the scripted server on loopback.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <thread>

#include "smart_workspace/application/legal_reply_ai_agent.h"
#include "smart_workspace/application/legal_reply_text_suggester.h"
#include "support/fake_http_server.h"

using namespace sw;
using testsupport::FakeHttpServer;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

namespace {

// Checks two ways of producing a reply body: a rule-based suggester with an injected date, and an
// agent that posts a prompt to a chat-completions address and falls back to a local body when no
// usable answer comes. The fixture points the agent at its own scripted server, so tests can
// inspect both the returned result and the recorded request. An answer must be registered before
// draft() runs, and tests that count requests per round clear the record first. The failure tests
// compare with legal_reply_fallback_body, whose wording the last test pins down.
QString u(const char* text) { return QString::fromUtf8(text); }

TEST(ReplyTextSuggester, RuleBodiesPerLanguage) {
  // The injected clock fixes today, so an empty date_text ends in a known date: 05.03.2024 in the
  // Hebrew bodies, 2024-03-05 in the Arabic ones.
  const LegalReplyTextSuggester suggester([] { return QDate(2024, 3, 5); });
  struct Case {
    const char* language;
    const char* head;
    const char* ending;
  } cases[] = {
      {"he",
       "צדדים: דנה נ׳ יוסי\nלפני כב׳ השופט/ת לוי\nמספר תיק: 123-45\nלכבוד בית המשפט הנכבד,\n\nהנדון: "
       "בקשה\n\n1. ",
       "\nבכבוד רב,\n05.03.2024"},
      {"", "צדדים: דנה נ׳ יוסי\n", "\n05.03.2024"},
      {"en", "צדדים: דנה נ׳ יוסי\n", "\n05.03.2024"},
      {"ar-IL",
       "الأطراف: دنه ضد يوسي\nأمام حضرة القاضي/ة: ليفي\nرقم الملف: 123-45\nلدى المحكمة الموقرة،\n\nالموضوع: "
       "بقشه\n\n1) ",
       "\nوتفضلوا بقبول فائق الاحترام،\n2024-03-05"},
      {"AR", "الأطراف: ", "\n2024-03-05"},
  };
  for (const Case& c : cases) {
    // Filled by position: language, title, case number, judge, party one, party two, date. The
    // null date makes the suggester ask the clock.
    LegalReplyTextContext context{u(c.language), u("בקשה"), u("123-45"), u("לוי"),
                                  u("דנה"),      u("יוסי"), QString()};
    // Mirrors the expected language rule: the prefix "ar" in either case selects Arabic, so
    // "ar-IL" and "AR" match, while "" and "en" get the Hebrew form.
    const bool arabic = QByteArray(c.language).toLower().startsWith("ar");
    if (arabic) {
      context.request_title = u("بقشه");
      context.judge_name = u("ليفي");
      context.party_one = u("دنه");
      context.party_two = u("يوسي");
    }
    const QString body = suggester.suggest(context);
    EXPECT_TRUE(body.startsWith(u(c.head))) << c.language << "\n" << body.toStdString();
    EXPECT_TRUE(body.endsWith(u(c.ending))) << c.language << "\n" << body.toStdString();
  }
  // Nothing given: no head lines, the default title, the date as typed.
  const QString bare = suggester.suggest({u("he"), u(""), u(""), u(""), u(""), u(""), u("  1.1.2025 ")});
  EXPECT_TRUE(bare.startsWith(u("לכבוד בית המשפט הנכבד,\n\nהנדון: תגובה לבקשה\n\n")));
  // A typed date is trimmed but not reformatted or replaced by the clock's: "  1.1.2025 " ends the
  // body as 1.1.2025, not 01.01.2025.
  EXPECT_TRUE(bare.endsWith(u("\n1.1.2025")));
  const QString one = suggester.suggest({u("he"), u("t"), u(""), u(""), u(""), u("יוסי"), QString()});
  // A lone second party stands by itself, without the separator that would join two names.
  EXPECT_TRUE(one.startsWith(u("צדדים: יוסי\nלכבוד")));
}

// Environment variables of the service, cleared for each test and put back after.
class AiAgent : public ::testing::Test {
 protected:
  // SetUp clears and TearDown restores just these names, so a variable that a test sets must be
  // listed here or it leaks into later tests.
  static constexpr const char* kVars[] = {"TOLVAN_LEGAL_AI_API_KEY", "OPENAI_API_KEY",
                                          "TOLVAN_LEGAL_AI_BASE_URL", "TOLVAN_LEGAL_AI_MODEL"};
  void SetUp() override {
    for (const char* v : kVars) {
      saved_.push_back(qgetenv(v));
      // qgetenv returns an empty array for an unset variable as well as for an empty one, so
      // whether it was set is kept separately.
      set_.push_back(qEnvironmentVariableIsSet(v));
      qunsetenv(v);
    }
    // A fatal failure here keeps the test body from running without a server port; TearDown still
    // runs, and the loop above has already filled both vectors.
    ASSERT_NE(server_.port(), 0);
    context_.language = u("he");
    context_.request_title = u("תגובה לבקשה לארכה");
    context_.request_details = u("הצד שכנגד ביקש ארכה של 30 יום");
    context_.case_name = u("כהן נ׳ לוי");
    context_.case_number = u("123-45");
    // Party two and the judge stay empty, which is why the prompt shows "(unknown)" for them.
    context_.party_one = u("כהן");
    context_.date_text = u("05.03.2024");
  }
  void TearDown() override {
    for (size_t i = 0; i < std::size(kVars); ++i)
      if (set_[i])
        qputenv(kVars[i], saved_[i]);
      else
        qunsetenv(kVars[i]);
  }
  // Key and address are passed in, so these agents work with the environment cleared. The missing
  // model leaves the default, seen in the request test as gpt-4o-mini.
  LegalReplyAiAgent agent(const QString& base_suffix = QString(), int timeout_ms = 5000) {
    return LegalReplyAiAgent(u("sk-test-key"), server_.origin() + u("/v1") + base_suffix, std::nullopt,
                             timeout_ms);
  }
  // Builds the smallest successful answer the tests use, with the text at
  // choices[0].message.content.
  static ScriptedResponse answer(const QString& content) {
    return ScriptedResponse::json(
        200, QJsonDocument(QJsonObject{
                 {"choices", QJsonArray{QJsonObject{
                                 {"message", QJsonObject{{"role", "assistant"}, {"content", content}}}}}}}));
  }

  // Runs parallel to set_ and kVars: index i in all three belongs to the same variable.
  std::vector<QByteArray> saved_;
  std::vector<bool> set_;
  FakeHttpServer server_;
  LegalReplyAgentContext context_;
};

TEST_F(AiAgent, SuccessSendsOneRequestInTheServiceForm) {
  // Trailing slashes on the base address must not reach the request path: /v1, /v1/ and /v1// all
  // lead to /v1/chat/completions.
  for (const char* suffix : {"", "/", "//"}) {
    server_.clear_requests();
    server_.on("POST", "/v1/chat/completions", answer(u("  גוף התגובה מהשירות  ")));
    const LegalReplyAgentResult result = agent(u(suffix)).draft(context_);
    EXPECT_TRUE(result.used_ai) << suffix;
    EXPECT_EQ(result.body, u("גוף התגובה מהשירות"));
    EXPECT_TRUE(result.note.isEmpty());
    // Fatal, because front() below needs at least one recorded request.
    ASSERT_EQ(server_.request_count(), 1) << suffix;
  }
  const RecordedRequest r = server_.requests().front();
  EXPECT_EQ(r.path, u("/v1/chat/completions"));
  EXPECT_EQ(r.header("authorization"), QByteArray("Bearer sk-test-key"));
  EXPECT_EQ(r.header("content-type"), QByteArray("application/json"));
  // Members in the service's order, non-ASCII escaped.
  EXPECT_TRUE(
      r.body.startsWith(R"({"model": "gpt-4o-mini", "temperature": 0.3, "messages": [{"role": "system")"))
      << r.body.toStdString();
  // Hebrew letters start with the byte D7 in UTF-8, so finding it would mean raw text was sent.
  EXPECT_FALSE(r.body.contains("\xd7")) << "Hebrew is sent as \\u escapes";
  const QJsonArray messages = r.json().object().value("messages").toArray();
  EXPECT_TRUE(messages[0].toObject().value("content").toString().contains(
      u("reply body in Hebrew. Use Israeli civil")));
  // The whole message is compared, so a changed label, order or blank line fails. With no template
  // excerpt in the context, no section for one appears.
  EXPECT_EQ(
      messages[1].toObject().value("content").toString(),
      u("Request title: תגובה לבקשה לארכה\n\nRequest details from lawyer:\nהצד שכנגד ביקש ארכה של 30 יום\n\n"
        "Case name: כהן נ׳ לוי\n\nCase number: 123-45\n\nParty one: כהן\n\nParty two: (unknown)\n\n"
        "Judge: (unknown)\n\nDate: 05.03.2024\n\n"
        "Write the reply body that will be appended after the template cover page."));
}

TEST_F(AiAgent, FailuresFallBackToTheRuleBodyWithTheirNote) {
  struct Case {
    const char* name;
    ScriptedResponse response;
    // Failures of status, parsing or connection give "ai_error:" with a detail; a parsed answer
    // without usable text gives the bare "empty_ai_response".
    const char* note_start;
  } cases[] = {
      {"401", ScriptedResponse::json(401, QByteArray(R"({"error":"bad key"})")),
       R"(ai_error:HTTP 401: {"error":"bad key"})"},
      {"500 long body", ScriptedResponse::text(500, QByteArray(1000, 'x')), "ai_error:HTTP 500: xxx"},
      {"not JSON", ScriptedResponse::text(200, "<html>"), "ai_error:Answer is not JSON"},
      {"no choices", ScriptedResponse::json(200, QByteArray(R"({"choices":[]})")), "empty_ai_response"},
      {"blank content", answer(u("   \n ")), "empty_ai_response"},
      {"no message", ScriptedResponse::json(200, QByteArray(R"({"choices":[{}]})")), "empty_ai_response"},
      {"dropped",
       [] {
         ScriptedResponse r;
         // No HTTP status arrives here, so the expected note fixes only its prefix.
         r.drop_connection = true;
         return r;
       }(),
       "ai_error:"},
  };
  ScriptedResponse current;
  // The handler captures current by reference, so assigning a new response changes the next answer
  // without registering again.
  server_.on("POST", "/v1/chat/completions", [&current](const RecordedRequest&) { return current; });
  for (const Case& c : cases) {
    current = c.response;
    const LegalReplyAgentResult result = agent().draft(context_);
    EXPECT_FALSE(result.used_ai) << c.name;
    EXPECT_TRUE(result.note.startsWith(u(c.note_start))) << c.name << ": " << result.note.toStdString();
    EXPECT_EQ(result.body, legal_reply_fallback_body(context_)) << c.name;
  }
  current = ScriptedResponse::text(500, QByteArray(1000, 'x'));
  // The error body is cut to 400 characters: 19 for the prefix plus 400 of the 1000 x's gives 419.
  EXPECT_EQ(agent().draft(context_).note.size(), QString("ai_error:HTTP 500: ").size() + 400);
}

TEST_F(AiAgent, NoKeyNoRequestAndKeyPrecedence) {
  // The trailing slash also checks that base_url() drops it for an address taken from the
  // environment.
  qputenv("TOLVAN_LEGAL_AI_BASE_URL", server_.origin().toUtf8() + "/v1/");
  server_.on("POST", "/v1/chat/completions", answer(u("x")));
  const LegalReplyAgentResult none = LegalReplyAiAgent().draft(context_);
  EXPECT_EQ(none.note, u("no_api_key"));
  EXPECT_EQ(none.body, legal_reply_fallback_body(context_));
  EXPECT_EQ(server_.request_count(), 0);

  // An empty first variable passes the choice to the second, but one holding blanks is taken and
  // trims to nothing, so no key is configured. Whichever key is used is trimmed: "  tk  " is sent
  // as tk.
  struct Case {
    const char* tolvan;  // nullptr: unset
    const char* openai;
    const char* key_used;  // nullptr: not configured
  } cases[] = {{"  tk  ", "ok", "tk"}, {"", "ok", "ok"}, {"   ", "ok", nullptr}, {nullptr, " ok ", "ok"}};
  for (const Case& c : cases) {
    server_.clear_requests();
    // Unsetting keeps the nullptr row distinct from the row with an empty value.
    c.tolvan ? qputenv("TOLVAN_LEGAL_AI_API_KEY", c.tolvan) : qunsetenv("TOLVAN_LEGAL_AI_API_KEY");
    qputenv("OPENAI_API_KEY", c.openai);
    LegalReplyAiAgent from_env;
    EXPECT_EQ(from_env.is_configured(), c.key_used != nullptr);
    EXPECT_EQ(from_env.base_url(), server_.origin() + u("/v1"));
    // Called even without a key, so that the count of 0 proves nothing was sent.
    from_env.draft(context_);
    if (c.key_used) {
      ASSERT_EQ(server_.request_count(), 1);
      EXPECT_EQ(server_.requests().front().header("authorization"), QByteArray("Bearer ") + c.key_used);
    } else {
      EXPECT_EQ(server_.request_count(), 0);
    }
  }
}

TEST_F(AiAgent, ThePlainHttpOriginOfAnotherHostIsRefusedBeforeSending) {
  LegalReplyAiAgent remote(u("sk-test-key"), u("http://example.invalid/v1"));
  const LegalReplyAgentResult result = remote.draft(context_);
  EXPECT_FALSE(result.used_ai);
  // Names the refusal itself, which tells it apart from a failed name lookup: the .invalid domain
  // is reserved and does not resolve. The other tests show plain HTTP working for the local
  // server.
  EXPECT_TRUE(result.note.startsWith(u("ai_error:Refused address"))) << result.note.toStdString();
  EXPECT_FALSE(result.note.contains(u("sk-test-key")));
}

TEST_F(AiAgent, AHeldAnswerTimesOutOrIsCancelled) {
  ScriptedResponse held = answer(u("late"));
  held.hold = true;
  server_.on("POST", "/v1/chat/completions", held);
  EXPECT_TRUE(agent(QString(), 150).draft(context_).note.startsWith(u("ai_error:Request timeout")));

  // The limit is far longer than the test needs, so the cancel flag rather than the time-out ends
  // this request.
  LegalReplyAiAgent cancellable = agent(QString(), 60000);
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  cancellable.set_cancel_flag(cancel);
  LegalReplyAgentResult result;
  // The worker writes result and this thread reads it only after join(), so it needs no lock.
  std::thread worker([&] { result = cancellable.draft(context_); });
  // The timed-out request above was the first, so waiting for two means the cancel comes while the
  // second is already at the server.
  ASSERT_TRUE(server_.wait_for_requests(2));
  cancel->store(true);
  worker.join();
  EXPECT_TRUE(result.note.startsWith(u("ai_error:Request cancelled"))) << result.note.toStdString();
  EXPECT_EQ(result.body, legal_reply_fallback_body(context_));
  server_.release_held();
}

TEST(ReplyFallbackBody, ShapesPerLanguageAndTheExcerptCut) {
  LegalReplyAgentContext c;
  c.language = u("he");
  c.party_two = u("לוי");
  // Without request details a bracketed placeholder takes their place, and without a date the body
  // ends at the closing phrase.
  EXPECT_EQ(
      legal_reply_fallback_body(c),
      u("לכבוד בית המשפט הנכבד,\n\nהנדון: תגובה לבקשה\nצדדים: לוי\n\nא. הרקע והבקשה:\n\n"
        "[יש להשלים את פרטי הבקשה כפי שנמסרו ב-Tasks]\n\nב. עמדת המשיב/ה:\n"
        "נוכח האמור לעיל, מתבקש בית המשפט הנכבד להיעתר לסעדים המבוקשים, תוך שמירת מלוא הטענות והזכויות.\n\n"
        "בכבוד רב,"));
  c.language = u("ar");
  c.request_details = u("تفاصيل");
  c.date_text = u("05.03.2024");
  const QString arabic = legal_reply_fallback_body(c);
  EXPECT_TRUE(
      arabic.startsWith(u("لدى المحكمة الموقرة،\n\nالموضوع: رد على الطلب\nالأطراف: לוי\n\nأولًا — الوقائع "
                          "والطلب:\n\nتفاصيل\n\n")));
  EXPECT_TRUE(arabic.endsWith(u("وتفضلوا بقبول فائق الاحترام،\n05.03.2024")));
  EXPECT_TRUE(
      legal_reply_system_text(u("ar")).contains(u("in Arabic. Use Israeli Sharia / family court style")));

  // The excerpt is trimmed before it is cut: the two blanks do not count, so exactly 2500 of the
  // 3000 letters remain. Cutting first would leave 2498.
  c.template_excerpt = u("  ") + QString(3000, QLatin1Char('a'));
  const QString user = legal_reply_user_text(c);
  EXPECT_TRUE(user.contains(u("Template / cover excerpt (for context only):\n") +
                            QString(2500, QLatin1Char('a')) + u("\n\nWrite")));
  // A blank excerpt drops the section together with its heading.
  c.template_excerpt = u("   ");
  EXPECT_FALSE(legal_reply_user_text(c).contains(u("Template")));
}

}  // namespace
