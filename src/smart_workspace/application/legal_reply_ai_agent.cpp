/*
 * Turns one reply request into body text, either through a chat-completions service or from a
 * fixed Hebrew or Arabic wording. The constructor settles key, address and model once; draft()
 * then has request_completion() send the context and read the answer. With no key, a reported
 * error or an answer without text, draft() takes the fallback body and gives the reason in the
 * note, so callers look at used_ai and note. The cancel flag may be raised from another thread but
 * must be handed to the agent before draft() starts.
 */
#include "smart_workspace/application/legal_reply_ai_agent.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <exception>

#include "core/settings/service_origin.h"
#include "platform/http.h"
#include "platform/json_writer.h"
#include "smart_workspace/application/legal_reply_text_suggester.h"

namespace sw {

namespace {

// A given but empty argument counts as absent, so the variables are tried next, in the order
// listed, and the first non-empty one wins. Nothing is trimmed here; the constructor does that.
QString first_non_empty(const std::optional<QString>& given, std::initializer_list<const char*> variables) {
  if (given && !given->isEmpty()) return *given;
  for (const char* name : variables) {
    const QString value = qEnvironmentVariable(name);
    if (!value.isEmpty()) return value;
  }
  return QString();
}

QString or_text(const QString& value, const char* missing) {
  return value.isEmpty() ? QString::fromUtf8(missing) : value;
}

}  // namespace

// Depends on the context alone, with no key or service. A language that is_arabic_language() turns
// down gets the Hebrew wording. A missing title or missing details get default wording, while a
// missing number or missing parties drop their line.
QString legal_reply_fallback_body(const LegalReplyAgentContext& c) {
  const bool arabic = is_arabic_language(c.language);
  const QString title = c.request_title.trimmed();
  const QString details = c.request_details.trimmed();
  const QString number = c.case_number.trimmed();
  QStringList parties;
  for (const QString& p : {c.party_one, c.party_two})
    if (!p.trimmed().isEmpty()) parties << p.trimmed();
  // Blank names were skipped above, so the separator stands only between two real names: "A" and
  // "B" give "A / B", "A" alone gives "A".
  const QString party_text = parties.join(QStringLiteral(" / "));
  const QString date = c.date_text.trimmed();

  QStringList lines;
  if (arabic) {
    lines << QStringLiteral("لدى المحكمة الموقرة،") << QString()
          << QStringLiteral("الموضوع: ") + (title.isEmpty() ? QStringLiteral("رد على الطلب") : title);
    if (!number.isEmpty()) lines << QStringLiteral("رقم الملف: ") + number;
    if (!party_text.isEmpty()) lines << QStringLiteral("الأطراف: ") + party_text;
    lines << QString() << QStringLiteral("أولًا — الوقائع والطلب:") << QString()
          << (details.isEmpty() ? QStringLiteral("[يُرجى استكمال تفاصيل الطلب كما وردت من المحامي في Task]")
                                : details)
          << QString() << QStringLiteral("ثانيًا — الموقف القانوني:")
          << QStringLiteral(
                 "بناءً على ما تقدّم، يُلتمس من المحكمة الموقرة الاستجابة للطلبات الواردة أعلاه، مع حفظ سائر "
                 "الحقوق "
                 "والادعاءات.")
          << QString() << QStringLiteral("وتفضلوا بقبول فائق الاحترام،");
  } else {
    lines << QStringLiteral("לכבוד בית המשפט הנכבד,") << QString()
          << QStringLiteral("הנדון: ") + (title.isEmpty() ? QStringLiteral("תגובה לבקשה") : title);
    if (!number.isEmpty()) lines << QStringLiteral("מספר תיק: ") + number;
    if (!party_text.isEmpty()) lines << QStringLiteral("צדדים: ") + party_text;
    lines << QString() << QStringLiteral("א. הרקע והבקשה:") << QString()
          << (details.isEmpty() ? QStringLiteral("[יש להשלים את פרטי הבקשה כפי שנמסרו ב-Tasks]") : details)
          << QString() << QStringLiteral("ב. עמדת המשיב/ה:")
          << QStringLiteral(
                 "נוכח האמור לעיל, מתבקש בית המשפט הנכבד להיעתר לסעדים המבוקשים, תוך שמירת מלוא הטענות "
                 "והזכויות.")
          << QString() << QStringLiteral("בכבוד רב,");
  }
  if (!date.isEmpty()) lines << date;
  return lines.join(QLatin1Char('\n'));
}

// Tests the language the same way as legal_reply_fallback_body(), so both kinds of body follow one
// rule. The ban on invented facts relies on the "(unknown)" and "(none)" marks that the user text
// sets for empty fields.
QString legal_reply_system_text(const QString& language) {
  const bool arabic = is_arabic_language(language);
  return QStringLiteral(
             "You are a professional lawyer drafting assistant for Tolvan Docs. Write a complete first-draft "
             "legal "
             "reply body in ") +
         (arabic ? QStringLiteral("Arabic") : QStringLiteral("Hebrew")) + QStringLiteral(". Use ") +
         (arabic ? QStringLiteral("Israeli Sharia / family court style when relevant")
                 : QStringLiteral("Israeli civil court Hebrew legal style")) +
         QStringLiteral(
             ". Do not invent facts not present in the user request or identity fields. If facts are "
             "missing, write "
             "careful placeholders in brackets. Output plain text only — no markdown fences.");
}

QString legal_reply_user_text(const LegalReplyAgentContext& c) {
  QStringList parts = {
      QStringLiteral("Request title: ") + or_text(c.request_title, "(none)"),
      QStringLiteral("Request details from lawyer:\n") + or_text(c.request_details, "(none)"),
      QStringLiteral("Case name: ") + or_text(c.case_name, "(unknown)"),
      QStringLiteral("Case number: ") + or_text(c.case_number, "(unknown)"),
      QStringLiteral("Party one: ") + or_text(c.party_one, "(unknown)"),
      QStringLiteral("Party two: ") + or_text(c.party_two, "(unknown)"),
      QStringLiteral("Judge: ") + or_text(c.judge_name, "(unknown)"),
      QStringLiteral("Date: ") + or_text(c.date_text, "(today)"),
  };
  const QString excerpt = c.template_excerpt.trimmed();
  if (!excerpt.isEmpty())
    parts << QStringLiteral("Template / cover excerpt (for context only):\n") + excerpt.left(2500);
  parts << QStringLiteral("Write the reply body that will be appended after the template cover page.");
  return parts.join(QStringLiteral("\n\n"));
}

QByteArray legal_reply_request_body(const QString& model, const LegalReplyAgentContext& c) {
  using platform::Json;
  const Json body = Json::object(
      {{QStringLiteral("model"), Json(model)},
       {QStringLiteral("temperature"), Json(0.3)},
       {QStringLiteral("messages"),
        Json::array({Json::object({{QStringLiteral("role"), Json("system")},
                                   {QStringLiteral("content"), Json(legal_reply_system_text(c.language))}}),
                     Json::object({{QStringLiteral("role"), Json("user")},
                                   {QStringLiteral("content"), Json(legal_reply_user_text(c))}})})}});
  return platform::write_json(body);
}

// Reads the environment once, so a later change of a variable does not reach an existing agent.
// The key is trimmed because it is sent inside a header, where a stray line break does not belong.
// Only an absent time-out becomes the default.
LegalReplyAiAgent::LegalReplyAiAgent(const std::optional<QString>& api_key,
                                     const std::optional<QString>& base_url,
                                     const std::optional<QString>& model, std::optional<int> timeout_ms)
    : api_key_(first_non_empty(api_key, {"TOLVAN_LEGAL_AI_API_KEY", "OPENAI_API_KEY"}).trimmed()),
      base_url_(first_non_empty(base_url, {"TOLVAN_LEGAL_AI_BASE_URL"})),
      model_(first_non_empty(model, {"TOLVAN_LEGAL_AI_MODEL"}).trimmed()),
      timeout_ms_(timeout_ms.value_or(DEFAULT_LEGAL_AI_TIMEOUT_MS)) {
  if (base_url_.isEmpty()) base_url_ = QString::fromLatin1(DEFAULT_LEGAL_AI_BASE_URL);
  // Trimming comes before the slash loop, since a trailing space would hide a slash from
  // endsWith(). "host/v1// " ends as "host/v1", so request_completion() can add its path without
  // doubling the slash.
  base_url_ = base_url_.trimmed();
  while (base_url_.endsWith(QLatin1Char('/'))) base_url_.chop(1);
  if (model_.isEmpty()) model_ = QString::fromLatin1(DEFAULT_LEGAL_AI_MODEL);
}

// used_ai becomes true only where the service gave text; the other paths leave it false and fill
// the note. An exception escaping a noexcept function ends the program, hence the two outer
// handlers.
LegalReplyAgentResult LegalReplyAiAgent::draft(const LegalReplyAgentContext& context) const noexcept {
  LegalReplyAgentResult result;
  try {
    if (!is_configured()) {
      result.body = legal_reply_fallback_body(context);
      result.note = QStringLiteral("no_api_key");
      return result;
    }
    QString error;
    const QString text = request_completion(context, error);
    // Checked before the text, because request_completion() returns an empty text on failure too;
    // the other order would report an HTTP error as "empty_ai_response".
    if (!error.isEmpty()) {
      result.body = legal_reply_fallback_body(context);
      result.note = QStringLiteral("ai_error:") + error;
    } else if (text.trimmed().isEmpty()) {
      result.body = legal_reply_fallback_body(context);
      result.note = QStringLiteral("empty_ai_response");
    } else {
      result.body = text.trimmed();
      result.used_ai = true;
    }
  } catch (const std::exception& e) {
    result = LegalReplyAgentResult();
    // Building the fallback body allocates and can throw as well; swallowing that here leaves the
    // body empty but keeps the note with the first error.
    try {
      result.body = legal_reply_fallback_body(context);
    } catch (...) {
    }
    result.note = QStringLiteral("ai_error:") + QString::fromUtf8(e.what());
  } catch (...) {
    result = LegalReplyAgentResult();
    result.note = QStringLiteral("ai_error:unknown failure");
  }
  return result;
}

// `error` alone tells failure from success: an empty text with an empty `error` means a JSON
// object came back without message text. The address, its origin and the cancel flag are checked
// before the key is put into a request.
QString LegalReplyAiAgent::request_completion(const LegalReplyAgentContext& context, QString& error) const {
  const QUrl url(base_url_ + QStringLiteral("/chat/completions"));
  // Used in the error texts, which draft() passes on in the note, so a query or a user name and
  // password in the configured address are cut out first.
  const QString where = url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
  if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
    error = QStringLiteral("Invalid URL: %1").arg(where);
    return QString();
  }
  // The key goes only to https, or to this machine over http.
  if (!is_allowed_service_origin(url.toString())) {
    error = QStringLiteral("Refused address %1: only https, or http on this machine").arg(where);
    return QString();
  }
  if (cancel_ && cancel_->load()) {
    error = QStringLiteral("Request cancelled: %1").arg(where);
    return QString();
  }

  platform::http::Request request;
  request.method = QByteArrayLiteral("POST");
  request.url = url;
  request.body = legal_reply_request_body(model_, context);
  request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + api_key_.toUtf8()}};
  request.timeout_ms = timeout_ms_;
  request.restart_on_progress = true;
  request.max_bytes = MAX_LEGAL_AI_ANSWER_BYTES;
  // A bare pointer, null when no flag was set. cancel_ keeps the flag alive during send(),
  // provided set_cancel_flag() is not called on this agent meanwhile.
  request.cancel = cancel_.get();
  request.shown_as = where;
  request.hold_user_input = false;
  const platform::http::Outcome outcome = platform::http::send(request);
  const platform::http::Response& answer = outcome.response;

  QString text;
  if (outcome.kind == platform::http::ErrorKind::BadAnswer) {
    error = QStringLiteral("Answer too large from %1").arg(where);
  } else if (!outcome.ok) {
    error = outcome.error;
  } else if (answer.status >= 400) {
    // The decoder replaces invalid bytes instead of failing, so an error page in another encoding
    // still yields a message; at most 400 characters of it are kept.
    QStringDecoder decode(QStringDecoder::Utf8);
    const QString said = decode(answer.body);
    error = QStringLiteral("HTTP ") + QString::number(answer.status) + QStringLiteral(": ") + said.left(400);
  } else {
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(answer.body, &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
      error = QStringLiteral("Answer is not JSON: ") + parse.errorString();
    } else {
      // Qt's toArray() and toObject() give empty values for a wrong type or an absent key, so the
      // steps need no checks of their own: {"choices":[{}]} leads to an empty text, which draft()
      // notes as "empty_ai_response".
      const QJsonArray choices = doc.object().value(QStringLiteral("choices")).toArray();
      if (!choices.isEmpty())
        text = choices.first()
                   .toObject()
                   .value(QStringLiteral("message"))
                   .toObject()
                   .value(QStringLiteral("content"))
                   .toString()
                   .trimmed();
    }
  }
  return text;
}

}  // namespace sw
