/*
 * Keeps a case's client block as ten text fields, passes it through JSON as one marker line, and
 * derives limitation deadlines from it. Most paths go through normalized(), which reduces ids,
 * dates and party blocks to a single form, so emptiness checks, merging and encoding all see the
 * same values. Decoding goes back through from_dict and ends in the same normal form. The date
 * helpers build on one another: parsing feeds the deadline calculation, and clamped month
 * arithmetic feeds the countdown text. Today's date comes from the platform clock.
 */
#include "smart_workspace/domain/client_identity.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTime>
#include <QVariant>
#include <algorithm>

#include "platform/clock.h"
#include "platform/format_rules.h"
#include "platform/text.h"
#include "smart_workspace/domain/ids.h"
#include "translations/translation_manager.h"

namespace sw {

const QString PRESCRIPTION_BODILY_PREFIX = QStringLiteral("התיישנות נזקי גוף:");
const QString PRESCRIPTION_BITUACH_PREFIX = QStringLiteral("התיישנות ביטוח לאומי:");
// Decoding strips exactly this text. If it changed, lines stored with the former prefix would fail
// to parse as JSON and read back as an empty identity.
const QString CLIENT_IDENTITY_MARKER_PREFIX = QStringLiteral("ws_client_identity:");

namespace {

// These are the JSON keys, in the order to_dict writes them. Entry i must name the member that
// field() returns for i; a new field needs both tables extended and the loops that stop at 10
// raised. Renaming a key makes values stored under the old key read as blank.
const char* const kFieldNames[] = {"client_name",   "id_number",     "file_number", "birth_date",
                                   "id_issue_date", "incident_date", "court_name",  "judge_name",
                                   "parties_one",   "parties_two"};

// The index is not checked, so callers must stay within 0 to 9.
QString* field(ClientIdentity& c, int i) {
  QString* fields[] = {&c.client_name,   &c.id_number,  &c.file_number, &c.birth_date,  &c.id_issue_date,
                       &c.incident_date, &c.court_name, &c.judge_name,  &c.parties_one, &c.parties_two};
  return fields[i];
}

// The cast only lets both overloads share one table; the result is const again, so nothing is
// written through it.
const QString* field(const ClientIdentity& c, int i) { return field(const_cast<ClientIdentity&>(c), i); }

// Inner blanks go too, not just those at the ends: "12 345 678" becomes "12345678".
QString remove_whitespace(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar ch : text)
    if (!ch.isSpace()) out.append(ch);
  return out;
}

// Rewrites an accepted spelling as ISO, so "5/3/2024" becomes "2024-03-05". Text that is no real
// date, such as "31/02/2024", becomes empty.
QString normalize_date_text(const QString& text) { return format_iso_date(parse_iso_date(text)); }

// Null, empty, false and zero stand for a field left blank.
QString value_text(const QJsonValue& value) {
  return platform::json_is_set(value) ? platform::json_text(value) : QString();
}

// The three numbers are capture group positions, not date values, which lets one helper serve both
// year-first and day-first patterns. A match that names an impossible day gives nothing.
std::optional<QDate> match_date(const QRegularExpression& re, const QString& text, int y, int m, int d) {
  const auto match = re.match(text);
  if (!match.hasMatch()) return std::nullopt;
  const QDate date(match.captured(y).toInt(), match.captured(m).toInt(), match.captured(d).toInt());
  if (!date.isValid()) return std::nullopt;
  return date;
}

}  // namespace

QStringList party_block_names(const QString& text) {
  static const QRegularExpression separators(QStringLiteral("[\\n;|]+"));
  QStringList names;
  QSet<QString> seen;
  for (const QString& part : text.split(separators)) {
    const QString name = part.trimmed();
    if (name.isEmpty()) continue;
    // Repeats are found by the folded key but the first spelling is kept: "Dana; DANA | Avi" gives
    // Dana and Avi.
    const QString key = platform::casefold(name);
    if (seen.contains(key)) continue;
    seen.insert(key);
    names << name;
  }
  return names;
}

QString normalize_party_block(const QString& text) { return party_block_names(text).join(QLatin1Char('\n')); }

// Applying this twice gives the same result as once: ISO dates parse back to themselves and joined
// party names split into the same list. That is why other methods can normalize again without
// checking whether it was already done.
ClientIdentity ClientIdentity::normalized() const {
  ClientIdentity n;
  n.client_name = client_name.trimmed();
  n.id_number = remove_whitespace(id_number);
  n.file_number = file_number.trimmed();
  n.birth_date = normalize_date_text(birth_date);
  n.id_issue_date = normalize_date_text(id_issue_date);
  n.incident_date = normalize_date_text(incident_date);
  n.court_name = court_name.trimmed();
  n.judge_name = judge_name.trimmed();
  n.parties_one = normalize_party_block(parties_one);
  n.parties_two = normalize_party_block(parties_two);
  return n;
}

QStringList ClientIdentity::parties_one_list() const {
  const ClientIdentity n = normalized();
  QStringList names = party_block_names(n.parties_one);
  // A client already listed with the same spelling keeps its place in the block; otherwise the
  // name goes in front.
  if (!n.client_name.isEmpty() && !names.contains(n.client_name)) names.prepend(n.client_name);
  return names;
}

QStringList ClientIdentity::parties_two_list() const { return party_block_names(normalized().parties_two); }

// Works on the normalized copy, so an identity holding only blanks, separators or an unreadable
// date counts as empty.
bool ClientIdentity::is_empty() const {
  const ClientIdentity n = normalized();
  for (int i = 0; i < 10; ++i)
    if (!field(n, i)->isEmpty()) return false;
  return true;
}

QString ClientIdentity::suggest_file_number() const {
  const ClientIdentity n = normalized();
  if (!n.file_number.isEmpty()) return n.file_number;
  if (!n.id_number.isEmpty()) return n.id_number;
  // The normalized date is ISO, so dropping the dashes leaves eight digits: "2024-03-05" gives
  // "20240305", the same shape as the fallback on today's date.
  if (!n.incident_date.isEmpty()) return QString(n.incident_date).remove(QLatin1Char('-'));
  if (!n.client_name.isEmpty()) {
    static const QRegularExpression spaces(QStringLiteral("\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    // Each run of blanks becomes one dash before the cut. Cutting by code points keeps a character
    // stored as two UTF-16 units whole.
    return platform::code_point_left(QString(n.client_name).replace(spaces, QStringLiteral("-")), 24);
  }
  return local_today().toString(QStringLiteral("yyyyMMdd"));
}

// Blank fields are written as empty strings, so the object has all ten keys.
platform::Json ClientIdentity::to_dict() const {
  const ClientIdentity n = normalized();
  platform::JsonMembers members;
  for (int i = 0; i < 10; ++i)
    members.emplace_back(QLatin1String(kFieldNames[i]), platform::Json(*field(n, i)));
  return platform::Json::object(std::move(members));
}

// Missing keys leave their field blank and unknown keys are ignored. Normalizing at the end cleans
// up stored values that were written in another form.
ClientIdentity ClientIdentity::from_dict(const QJsonValue& data) {
  ClientIdentity identity;
  if (!data.isObject()) return identity;
  const QJsonObject object = data.toObject();
  for (int i = 0; i < 10; ++i) {
    const auto it = object.constFind(QLatin1String(kFieldNames[i]));
    if (it != object.constEnd()) *field(identity, i) = value_text(it.value());
  }
  return identity.normalized();
}

// Accepts year-month-day with dashes, or day-month-year with slashes, dots or dashes; "05/03/2024"
// is therefore 5 March. The four-digit year tells the two dashed forms apart, so no text fits more
// than one pattern and the order of the attempts does not affect the result.
std::optional<QDate> parse_iso_date(const QString& input) {
  const QString text = input.trimmed();
  if (text.isEmpty()) return std::nullopt;
  static const QRegularExpression iso(QStringLiteral("^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})$"));
  static const QRegularExpression slash(QStringLiteral("^([0-9]{1,2})/([0-9]{1,2})/([0-9]{4})$"));
  static const QRegularExpression dot(QStringLiteral("^([0-9]{1,2})\\.([0-9]{1,2})\\.([0-9]{4})$"));
  static const QRegularExpression dash(QStringLiteral("^([0-9]{1,2})-([0-9]{1,2})-([0-9]{4})$"));
  if (auto d = match_date(iso, text, 1, 2, 3)) return d;
  if (auto d = match_date(slash, text, 3, 2, 1)) return d;
  if (auto d = match_date(dot, text, 3, 2, 1)) return d;
  return match_date(dash, text, 3, 2, 1);
}

// Zero padding matters because the result is stored and must match the four-digit year pattern
// when parsed again.
QString format_iso_date(const std::optional<QDate>& date) {
  if (!date || !date->isValid()) return QString();
  return QStringLiteral("%1-%2-%3")
      .arg(date->year(), 4, 10, QLatin1Char('0'))
      .arg(date->month(), 2, 10, QLatin1Char('0'))
      .arg(date->day(), 2, 10, QLatin1Char('0'));
}

QString format_display_date(const std::optional<QDate>& date) {
  if (!date || !date->isValid()) return QStringLiteral("—");
  return QStringLiteral("%1/%2/%3")
      .arg(date->day(), 2, 10, QLatin1Char('0'))
      .arg(date->month(), 2, 10, QLatin1Char('0'))
      .arg(date->year(), 4, 10, QLatin1Char('0'));
}

UtcTime due_datetime(const QDate& date) {
  // 23:59 UTC would already be the next day in Israel and the Emirates, so the
  // deadline would show and alarm a day late: end the day in the local zone.
  const QDateTime local(date, QTime(23, 59), platform::current_clock().local_zone());
  return UtcTime::from_qdatetime(local);
}

QString encode_client_identity_marker(const ClientIdentity& identity) {
  platform::JsonStyle style;
  style.compact = true;
  // Leaves Hebrew and other non-ASCII text as it is instead of turning it into escapes.
  style.ensure_ascii = false;
  QString json = QString::fromUtf8(platform::write_json(identity.to_dict(), style));
  // The marker must stay one line of the description, whose reader also breaks
  // lines at these characters; JSON escapes keep the same value.
  json.replace(QChar(0x85), QStringLiteral("\\u0085"));
  json.replace(QChar(0x2028), QStringLiteral("\\u2028"));
  json.replace(QChar(0x2029), QStringLiteral("\\u2029"));
  return CLIENT_IDENTITY_MARKER_PREFIX + json;
}

// Takes the whole marker line or the bare JSON. Broken JSON, a non-object and blank text all give
// the empty identity, so a caller cannot tell a damaged line from a blank one.
ClientIdentity decode_client_identity_marker(const QString& input) {
  QString text = input.trimmed();
  if (text.startsWith(CLIENT_IDENTITY_MARKER_PREFIX))
    text = text.mid(CLIENT_IDENTITY_MARKER_PREFIX.size()).trimmed();
  if (text.isEmpty()) return ClientIdentity();
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return ClientIdentity();
  return ClientIdentity::from_dict(doc.object());
}

// Draft values only fill blanks; whatever the identity already holds wins. The identity is
// normalized first, so a field with only blanks or an unreadable date counts as open to filling.
ClientIdentity merge_identity_from_draft(const ClientIdentity& identity,
                                         const std::optional<QString>& file_number,
                                         const std::optional<QString>& court_name,
                                         const std::optional<QString>& judge_name,
                                         const std::optional<QStringList>& parties_one,
                                         const std::optional<QStringList>& parties_two,
                                         const std::optional<QString>& id_number) {
  ClientIdentity merged = identity.normalized();
  auto clean = [](const std::optional<QStringList>& list) {
    QStringList names;
    if (list)
      for (const QString& name : *list)
        if (!name.trimmed().isEmpty()) names << name.trimmed();
    return names;
  };
  auto fill = [](QString& target, const std::optional<QString>& value) {
    if (target.isEmpty() && value && !value->trimmed().isEmpty()) target = value->trimmed();
  };
  const QStringList one = clean(parties_one);
  const QStringList two = clean(parties_two);
  // With no client yet, a draft side of Dana, Avi, Noa makes Dana the client, and the next line
  // puts Avi and Noa in the party block.
  if (merged.client_name.isEmpty() && !one.isEmpty()) merged.client_name = one.first();
  if (merged.parties_one.isEmpty() && one.size() > 1) merged.parties_one = one.mid(1).join(QLatin1Char('\n'));
  if (merged.parties_two.isEmpty() && !two.isEmpty()) merged.parties_two = two.join(QLatin1Char('\n'));
  fill(merged.id_number, id_number);
  fill(merged.file_number, file_number);
  fill(merged.court_name, court_name);
  fill(merged.judge_name, judge_name);
  // The filled values were only trimmed, so this pass removes blanks inside the id number and
  // repeated party names.
  return merged.normalized();
}

QDate add_years(const QDate& date, int years) {
  const int year = date.year() + years;
  if (QDate::isValid(year, date.month(), date.day())) return QDate(year, date.month(), date.day());
  // Of all valid days, only 29 February can be missing from another year, so a fixed day is
  // enough: 2024-02-29 plus 7 years gives 2031-02-28.
  return QDate(year, 2, 28);
}

QDate add_months_clamped(const QDate& date, int months) {
  // Counts months with January as 0, so the quotient by 12 is the year and the remainder the
  // month. For 2024-01-31 plus 1 the total is 24289, giving 2024 and remainder 1, February, and
  // the day is cut from 31 to 29. Floor division keeps the month within 1 to 12 even for a
  // negative total.
  const int total = date.year() * 12 + (date.month() - 1) + months;
  const int year = static_cast<int>(platform::floor_div(total, 12));
  const int month = static_cast<int>(platform::floor_mod(static_cast<int64_t>(total), int64_t{12})) + 1;
  const int day = std::min(date.day(), QDate(year, month, 1).daysInMonth());
  return QDate(year, month, day);
}

// Without a readable incident date all three results stay unset. An incident on 2024-03-05 gives
// 2031-03-05 for the bodily period and 2025-03-05 for the other.
PrescriptionSummary compute_prescription(const ClientIdentity& identity) {
  PrescriptionSummary summary;
  const auto incident = parse_iso_date(identity.incident_date);
  if (!incident) return summary;
  summary.incident = incident;
  summary.bodily_due = add_years(*incident, BODILY_INJURY_YEARS);
  summary.bituach_due = add_years(*incident, BITUACH_LEUMI_YEARS);
  return summary;
}

YmdSpan calendar_ymd_between(const QDate& start, const QDate& end) {
  if (end <= start) return {};
  // Borrowing the previous month's length leaves a negative day count when the
  // start day does not exist in that month (31 January to 1 March); counting whole
  // months from the start date never does.
  int months = (end.year() - start.year()) * 12 + (end.month() - start.month());
  while (months > 0 && add_months_clamped(start, months) > end) --months;
  // From 2023-01-31 to 2023-03-01 the estimate of 2 months lands on 31 March, past the end, so it
  // drops to 1. The anchor is then 28 February and the span is 1 month and 1 day.
  const QDate anchor = add_months_clamped(start, months);
  return {months / 12, months % 12, static_cast<int>(anchor.daysTo(end))};
}

QString period_left_label(const std::optional<QDate>& due, const std::optional<QDate>& today_opt,
                          const Translator& translator) {
  if (!due || !due->isValid()) return QStringLiteral("—");
  const QDate today = today_opt ? *today_opt : local_today();
  // Without a translator the key itself is shown.
  auto tr = [&](const QString& key) { return translator ? translator(key) : key; };
  if (*due == today) return tr(QStringLiteral("Client identity prescription today"));
  const bool ahead = *due > today;
  // The earlier date must go first, because the span is all zeros when the end precedes the start;
  // the chosen key carries the direction.
  const YmdSpan span = ahead ? calendar_ymd_between(today, *due) : calendar_ymd_between(*due, today);
  const QString key = ahead ? QStringLiteral("Client identity prescription remaining")
                            : QStringLiteral("Client identity prescription expired");
  // Each count takes its noun's form ("1 year", "שנתיים"); Arabic's nouns also take
  // the case the line puts them in, so each line has nouns of its own.
  const QString nouns =
      ahead ? QStringLiteral("Client identity remaining ") : QStringLiteral("Client identity ago ");
  return counted_parts_text(tr, key,
                            {{QStringLiteral("years"), nouns + QStringLiteral("years"), span.years},
                             {QStringLiteral("months"), nouns + QStringLiteral("months"), span.months},
                             {QStringLiteral("days"), nouns + QStringLiteral("days"), span.days}});
}

// Uses the same clock object that gives due_datetime its zone, so "today" and the deadlines follow
// one local zone.
QDate local_today() { return platform::current_clock().local_today(); }

}  // namespace sw
