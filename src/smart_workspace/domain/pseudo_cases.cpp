/*
 * Decides whether a deadline, case or payload belongs to one of the pseudo-cases, and builds the
 * names and titles shown for them. The tests go from explicit marks to looser ones: the source,
 * the source inside the payload, the workspace id, then names or title prefixes where they apply.
 * One match is enough, and absent values simply do not match. Language lookups fall back to Hebrew
 * when nothing usable is found.
 */
#include "smart_workspace/domain/pseudo_cases.h"

#include "core/settings/app_settings.h"
#include "platform/format_rules.h"

namespace sw {

// The tests below compare with these exact texts, so items already carrying an old value would no
// longer be recognised after a change here.
const QString REMIND_LATER_WORKSPACE_ID = QStringLiteral("mobile-remind-later");
const QString REMIND_LATER_SOURCE = QStringLiteral("remind_later");
const QString REMIND_LATER_CASE_KEY = QStringLiteral("__remind_later__");
const QString PREPARE_LEGAL_REPLY_WORKSPACE_ID = QStringLiteral("mobile-prepare-legal-reply");
const QString PREPARE_LEGAL_REPLY_SOURCE = QStringLiteral("prepare_legal_reply");
const QString LEGAL_REPLY_READY_SOURCE = QStringLiteral("legal_reply_ready");

namespace {

const QString kArabicName = QStringLiteral("ذكرني لاحقاً");
const QString kHebrewName = QStringLiteral("הזכר לי מאוחר יותר");
const QString kEnglishName = QStringLiteral("Remind Later");

// The comparison is case-sensitive, which is why the prefix lists hold both "Remind later:" and
// "Remind Later:".
bool starts_with_any(const QString& text, const QStringList& prefixes) {
  for (const QString& prefix : prefixes)
    if (text.startsWith(prefix)) return true;
  return false;
}

// Numbers are returned as their JSON text; a missing key, a boolean, null, an array or an object
// gives an empty string. The callers compare with non-empty constants, so empty means no match.
QString payload_text(const std::optional<QJsonObject>& payload, const QString& key) {
  if (!payload) return QString();
  const QJsonValue value = payload->value(key);
  if (value.isString()) return value.toString();
  if (value.isDouble()) return platform::json_text(value);
  return QString();
}

}  // namespace

const QStringList& REMIND_LATER_CASE_NAMES() {
  static const QStringList names = {REMIND_LATER_CASE_KEY,
                                    kArabicName,
                                    QStringLiteral("ذكرني لاحقا"),
                                    kHebrewName,
                                    QStringLiteral("הזכר לי אחר כך"),
                                    kEnglishName,
                                    QStringLiteral("Remind later"),
                                    QStringLiteral("remind later")};
  return names;
}

const QStringList& REMIND_LATER_TITLE_PREFIXES() {
  static const QStringList prefixes = {QStringLiteral("ذكرني:"), QStringLiteral("הזכר:"),
                                       QStringLiteral("Remind later:"), QStringLiteral("Remind Later:")};
  return prefixes;
}

const QStringList& PREPARE_LEGAL_REPLY_TITLE_PREFIXES() {
  static const QStringList prefixes = {QStringLiteral("حضّر رد:"),     QStringLiteral("حضر رد:"),
                                       QStringLiteral("جهز رد:"),     QStringLiteral("הכן תגובה:"),
                                       QStringLiteral("צור תגובה:"),  QStringLiteral("Prepare reply:"),
                                       QStringLiteral("Draft reply:")};
  return prefixes;
}

// Only the start of the code counts, so "ar-EG" gives the Arabic name and "EN_us" the English one.
// An absent or blank code, or another language such as "fr", gives Hebrew.
QString localized_case_name(const std::optional<QString>& language_code) {
  QString code = language_code ? language_code->trimmed().toLower() : QString();
  if (code.isEmpty()) code = QStringLiteral("he");
  if (code.startsWith(QLatin1String("ar"))) return kArabicName;
  if (code.startsWith(QLatin1String("en"))) return kEnglishName;
  return kHebrewName;
}

QString display_case_name(const Translator& translator) {
  if (!translator) return kHebrewName;
  // The name is only a label, so an exception from the translator must not reach the caller.
  try {
    return translator(QStringLiteral("WS remind later case"));
  } catch (...) {
    return kHebrewName;
  }
}

bool is_remind_later_case_name(const std::optional<QString>& name) {
  if (!name) return false;
  const QString trimmed = name->trimmed();
  if (trimmed.isEmpty()) return false;
  if (REMIND_LATER_CASE_NAMES().contains(trimmed)) return true;
  // The exact test above is a shortcut; folding also accepts other letter cases such as "REMIND
  // LATER".
  const QString folded = platform::casefold(trimmed);
  for (const QString& known : REMIND_LATER_CASE_NAMES())
    if (platform::casefold(known) == folded) return true;
  return false;
}

bool has_remind_later_title_prefix(const std::optional<QString>& title) {
  if (!title) return false;
  const QString trimmed = title->trimmed();
  return !trimmed.isEmpty() && starts_with_any(trimmed, REMIND_LATER_TITLE_PREFIXES());
}

// The id is trimmed but compared case-sensitively. When it does not match, the name decides, so a
// case with any other id counts as well if it is named "Remind later".
bool is_remind_later_workspace(const std::optional<QString>& workspace_id,
                               const std::optional<QString>& workspace_name) {
  if (workspace_id && workspace_id->trimmed() == REMIND_LATER_WORKSPACE_ID) return true;
  return is_remind_later_case_name(workspace_name);
}

// A single mark suffices, and conflicting ones do not cancel it: a title starting with "Remind
// later:" matches even when the source names something else. The sources are compared without
// trimming.
bool is_remind_later_deadline(const std::optional<QString>& title, const std::optional<QString>& workspace_id,
                              const std::optional<QString>& workspace_name,
                              const std::optional<QString>& source,
                              const std::optional<QJsonObject>& payload) {
  if (source && *source == REMIND_LATER_SOURCE) return true;
  if (payload_text(payload, QStringLiteral("source")) == REMIND_LATER_SOURCE) return true;
  if (is_remind_later_workspace(workspace_id, workspace_name)) return true;
  return has_remind_later_title_prefix(title);
}

QString docs_ui_language() {
  try {
    // The saved code is trimmed but not lowered or checked against known languages, so callers
    // must cope with forms such as "en-US".
    const QString language = AppSettings::load().language.trimmed();
    return language.isEmpty() ? QStringLiteral("he") : language;
  } catch (...) {
    return QStringLiteral("he");
  }
}

bool is_prepare_legal_reply_workspace(const std::optional<QString>& workspace_id) {
  return workspace_id && workspace_id->trimmed() == PREPARE_LEGAL_REPLY_WORKSPACE_ID;
}

bool is_prepare_legal_reply_payload(const std::optional<QString>& source,
                                    const std::optional<QJsonObject>& payload,
                                    const std::optional<QString>& title,
                                    const std::optional<QString>& workspace_id) {
  if (source && *source == PREPARE_LEGAL_REPLY_SOURCE) return true;
  if (payload_text(payload, QStringLiteral("source")) == PREPARE_LEGAL_REPLY_SOURCE) return true;
  std::optional<QString> id = workspace_id;
  // The payload's id is used only when the argument is absent or empty. A different non-empty id
  // in the argument wins, and the payload's id is then not looked at.
  if (!id || id->isEmpty()) id = payload_text(payload, QStringLiteral("workspace_id"));
  if (is_prepare_legal_reply_workspace(id)) return true;
  return title && starts_with_any(title->trimmed(), PREPARE_LEGAL_REPLY_TITLE_PREFIXES());
}

// Only the sources are tested here, not the workspace or the title, so a "prepare_legal_reply" job
// does not count as a ready reply.
bool is_legal_reply_ready_payload(const std::optional<QString>& source,
                                  const std::optional<QJsonObject>& payload) {
  if (source && *source == LEGAL_REPLY_READY_SOURCE) return true;
  return payload_text(payload, QStringLiteral("source")) == LEGAL_REPLY_READY_SOURCE;
}

QString format_prepare_title(const QString& request_title, const QString& case_query) {
  QString title = request_title.trimmed();
  if (title.isEmpty()) title = QStringLiteral("תגובה לבקשה");
  // This beginning must stay in PREPARE_LEGAL_REPLY_TITLE_PREFIXES, or
  // is_prepare_legal_reply_payload could no longer recognise the job by its title alone.
  QString result = QStringLiteral("הכן תגובה: ") + title;
  const QString query = case_query.trimmed();
  // A blank query adds no dash. A blank title with the query "123" gives "הכן תגובה: תגובה לבקשה —
  // 123".
  if (!query.isEmpty()) result += QStringLiteral(" — ") + query;
  return result;
}

}  // namespace sw
