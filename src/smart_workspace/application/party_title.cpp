/*
 * Reads, classifies and writes party names for a caption with regular expressions and fixed word
 * lists. strip_leading_title splits off a typed title, classify_party_kind judges the bare name
 * that remains, and resolve_party_title turns the form's choice into a title.
 * format_party_with_title joins the three results, and the kind decides whether the title is
 * written at all.
 */
#include "smart_workspace/application/party_title.h"

#include <QRegularExpression>

namespace sw {

namespace {

// Makes \s follow Unicode properties, so a no-break space between title and name also counts as a
// space.
constexpr auto kUnicode = QRegularExpression::UseUnicodePropertiesOption;

// The title must be followed by a space, so a name that merely begins with the same letters, such
// as "מרים", keeps them.
const QRegularExpression& leading_title_re() {
  static const QRegularExpression re(QStringLiteral("^\\s*(?P<title>מר|גב[׳']|חברת)\\s+"), kUnicode);
  return re;
}

const QRegularExpression& anonymous_re() {
  static const QRegularExpression re(
      QStringLiteral("(?:^|[\\s,])(?:פלונ[היתוי]|אלמונ[היתוי]|אלמונית)(?:$|[\\s,])"), kUnicode);
  return re;
}

const QRegularExpression& company_re() {
  static const QRegularExpression re(
      QStringLiteral("(?:בע[\"״]?מ|ח\\.?\\s*פ\\.?|חל[\"״]צ|עמותה|אגודה\\s+שיתופית|חברה\\s+לביטוח|"
                     "קרן\\s+לפיצוי|ביטוח\\s+לאומי)"),
      kUnicode);
  return re;
}

const QRegularExpression& public_re() {
  static const QRegularExpression re(
      QStringLiteral("(?:^מדינת\\s+ישראל|מועצה\\s+(?:מקומית|אזורית)|עיריית\\s+|היועץ\\s+המשפטי\\s+לממשלה|"
                     "פרקליטות\\s+|משרד\\s+(?:הפנים|הרווחה|הבריאות)|רשות\\s+|ממשלת\\s+)"),
      kUnicode);
  return re;
}

}  // namespace

const std::vector<std::pair<QString, QString>>& TITLE_CHOICES() {
  static const std::vector<std::pair<QString, QString>> v{
      {TITLE_AUTO, QStringLiteral("אוטומטי")},
      {TITLE_NONE, QStringLiteral("ללא")},
      {TITLE_MR, TITLE_MR},
      {TITLE_MRS, TITLE_MRS},
      {TITLE_COMPANY, TITLE_COMPANY},
  };
  return v;
}

// Both apostrophe spellings of "גב׳" come back as TITLE_MRS. A name that is only "מר" has no space
// after it once trimmed, so it stays as the bare name.
LeadingTitle strip_leading_title(const QString& name) {
  const QString text = name.trimmed();
  const QRegularExpressionMatch m = leading_title_re().match(text);
  if (!m.hasMatch()) return {QString(), text};
  const QString found = m.captured(QStringLiteral("title"));
  const QString title = found.startsWith(QStringLiteral("גב")) ? TITLE_MRS : found;
  return {title, text.mid(m.capturedEnd()).trimmed()};
}

QString classify_party_kind(const QString& name) {
  const QString bare = strip_leading_title(name).bare_name;
  if (bare.isEmpty()) return PARTY_PERSON;
  // The pattern allows a single letter after "פלונ", so the whole name "פלונית" is caught by this
  // list instead.
  static const QStringList anonymous_names{QStringLiteral("פלוני"), QStringLiteral("אלמוני"),
                                           QStringLiteral("פלונית"), QStringLiteral("אלמונית")};
  if (anonymous_re().match(QLatin1Char(' ') + bare + QLatin1Char(' ')).hasMatch() ||
      anonymous_names.contains(bare))
    return PARTY_ANONYMOUS;
  // The order decides mixed names: one that holds both a company mark and a public body's words is
  // a company.
  if (bare.startsWith(TITLE_COMPANY) || company_re().match(bare).hasMatch()) return PARTY_COMPANY;
  if (public_re().match(bare).hasMatch()) return PARTY_PUBLIC;
  return PARTY_PERSON;
}

// Offers only a title that was typed. For other kinds even a typed title is dropped: "חברת אלון
// בע\"מ" is classed as a company and gets none.
QString suggest_party_title(const QString& name) {
  const QString kind = classify_party_kind(name);
  if (kind != PARTY_PERSON) return TITLE_NONE;
  return strip_leading_title(name).title;
}

QString resolve_party_title(const QString& name, const QString& title_choice) {
  const QString choice = title_choice.trimmed();
  const QString lowered = choice.toLower();
  if (lowered == TITLE_AUTO) return suggest_party_title(name);
  if (choice.isEmpty() || choice == QStringLiteral("ללא") || lowered == QStringLiteral("none") ||
      choice == QStringLiteral("-"))
    return TITLE_NONE;
  if (choice == TITLE_MR || lowered == QStringLiteral("mr")) return TITLE_MR;
  if (choice == TITLE_MRS || choice == QStringLiteral("גב'") || lowered == QStringLiteral("mrs") ||
      lowered == QStringLiteral("ms"))
    return TITLE_MRS;
  if (choice == TITLE_COMPANY || lowered == QStringLiteral("company")) return TITLE_COMPANY;
  // Any other wording is kept as a custom title, trimmed but otherwise as typed.
  return choice;
}

QString format_party_with_title(const QString& name, const QString& title_choice) {
  const QString bare = strip_leading_title(name).bare_name;
  if (bare.isEmpty()) return QString();
  const QString kind = classify_party_kind(bare);
  // Takes the full name, since "auto" reads the typed title from it; the bare name would lose it.
  const QString title = resolve_party_title(name, title_choice);
  if (kind == PARTY_ANONYMOUS || kind == PARTY_PUBLIC) return bare;
  if (kind == PARTY_COMPANY) {
    // The second test prevents a doubled "חברת" when the bare name already begins with it.
    if (title == TITLE_COMPANY && !bare.startsWith(TITLE_COMPANY))
      return TITLE_COMPANY + QLatin1Char(' ') + bare;
    return bare;
  }
  if (title.isEmpty()) return bare;
  return title + QLatin1Char(' ') + bare;
}

QStringList format_parties_with_titles(const QStringList& names, const QStringList& titles) {
  QStringList lines;
  for (qsizetype i = 0; i < names.size(); ++i) {
    // Titles follow the position in names, so a dropped empty name does not shift the titles of
    // those after it.
    const QString line = format_party_with_title(names.at(i), i < titles.size() ? titles.at(i) : TITLE_AUTO);
    if (!line.isEmpty()) lines << line;
  }
  return lines;
}

}  // namespace sw
