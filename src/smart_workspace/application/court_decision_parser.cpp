/*
 * Turns a court decision, given as a PDF or as plain text, into a CourtDecisionSummary with dates,
 * judge, order lines, a Hebrew summary and a draft reply; a separate step scores and ranks
 * candidate files by name. Extraction weighs text found on yellow fills against the full page
 * text. The parser then compacts whitespace, narrows the text to the last decision heading, and
 * searches that section before falling back to the whole text. Dates pass through one formatter,
 * so the DD.MM.YYYY strings can be compared directly. The functions share no state beyond constant
 * tables and patterns.
 */
#include "smart_workspace/application/court_decision_parser.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <exception>

#include "pdf/document.h"
#include "utils/pdf_text_service.h"

namespace sw {

namespace {

// Unicode properties make \d, \s and \b work beyond ASCII. Without them \b would not see Hebrew
// letters as word characters, and digits of other scripts would not match although digits_value
// can read them.
constexpr auto U = QRegularExpression::UseUnicodePropertiesOption;
constexpr auto CI =
    QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::CaseInsensitiveOption;

// March has two spellings, both mapped to 3. The table builds the regex alternation and also
// resolves the matched name, so a spelling added here is both recognised and converted.
const QList<QPair<QString, int>>& hebrew_months() {
  static const QList<QPair<QString, int>> months = {
      {QStringLiteral("ינואר"), 1},  {QStringLiteral("פברואר"), 2},   {QStringLiteral("מרץ"), 3},
      {QStringLiteral("מרס"), 3},    {QStringLiteral("אפריל"), 4},    {QStringLiteral("מאי"), 5},
      {QStringLiteral("יוני"), 6},   {QStringLiteral("יולי"), 7},     {QStringLiteral("אוגוסט"), 8},
      {QStringLiteral("ספטמבר"), 9}, {QStringLiteral("אוקטובר"), 10}, {QStringLiteral("נובמבר"), 11},
      {QStringLiteral("דצמבר"), 12}};
  return months;
}

QString month_alternatives() {
  QStringList names;
  for (const auto& m : hebrew_months()) names << m.first;
  return names.join(QLatin1Char('|'));
}

// Supplies the named groups d, month and y that date_from_month_match reads, also when
// extract_decision_date embeds the pattern after a lead-in. The optional ב lets "5 במרץ 2024"
// match as well as "5 מרץ 2024". The digit lookarounds keep a match from starting or ending inside
// a longer number.
QString hebrew_month_date_pattern() {
  return QStringLiteral("(?<!\\d)(?<d>\\d{1,2})\\s+ב?(?<month>") + month_alternatives() +
         QStringLiteral(")\\s+(?<y>\\d{2,4})(?!\\d)");
}

// The two separators are independent, so "1.2/2024" matches. A year such as 202 matches too and is
// turned away later by format_date.
const QRegularExpression& date_re() {
  static const QRegularExpression re(
      QStringLiteral("(?<!\\d)(?<d>\\d{1,2})[./-](?<m>\\d{1,2})[./-](?<y>\\d{2,4})(?!\\d)"), U);
  return re;
}
const QRegularExpression& hebrew_month_re() {
  static const QRegularExpression re(hebrew_month_date_pattern(), U);
  return re;
}
const QRegularExpression& response_until_re() {
  static const QRegularExpression re(
      QStringLiteral(
          "לתגוב[הה]\\s*(?:עד\\s*(?:ליום)?|עד\\s*יום)?\\s*(?<date>\\d{1,2}[./-]\\d{1,2}[./-]\\d{2,4})"),
      CI);
  return re;
}
const QRegularExpression& review_re() {
  static const QRegularExpression re(
      QStringLiteral("עיון\\s*(?:ליום|עד|ביום)?\\s*(?<date>\\d{1,2}[./-]\\d{1,2}[./-]\\d{2,4})"), CI);
  return re;
}
// The name runs to a comma or line end, capped at 60 characters, so it can carry trailing
// punctuation that parse_court_decision_text strips.
const QRegularExpression& judge_re() {
  static const QRegularExpression re(QStringLiteral("(?:לפני|בפני)\\s*כב['׳]?\\s*(?:השופט(?:ת)?|רש['״]?['׳]?"
                                                    "\\s*בכיר(?:ה)?)\\s+(?<name>[^\\n\\r,]{2,60})"),
                                     U);
  return re;
}
// The gap before the date is lazy: the ? that opens the second literal belongs to {0,80}. A greedy
// gap would run on to a later date in the line and could swallow the first digit of the day,
// reading 12.3.2024 as 2.3.2024.
const QRegularExpression& given_today_re() {
  static const QRegularExpression re(QStringLiteral("ניתנ[הת]\\s*(?:והודעה\\s*)?(?:היום|ביום)?[^\\n\\r]{0,80}"
                                                    "?(?<date>\\d{1,2}[./-]\\d{1,2}[./-]\\d{2,4})"),
                                     CI);
  return re;
}
// Accepts ימי as well as ימים. Up to three digits are captured; the range 1 to 365 is enforced by
// the caller.
const QRegularExpression& within_days_re() {
  static const QRegularExpression re(QStringLiteral("תוך\\s*(?<n>\\d{1,3})\\s*ימים?"), CI);
  return re;
}
// Anchored at the start, so extract_order_lines must strip bullets and blanks before testing a
// line. A line that has one of these words further in is not taken as an order.
const QRegularExpression& order_start_re() {
  static const QRegularExpression re(
      QStringLiteral("^(?:על\\s+התובע(?:ת)?|על\\s+הנתבע(?:ים|ות)?|על\\s+הצדדים|על\\s+המבקש(?:ת|ים)?|"
                     "על\\s+המשיב(?:ה|ים)?|מורה|קובע(?:ת)?|ניתנ[הת]|יש\\s+להגיש|לתגוב[הה]|עיון)"),
      U);
  return re;
}
// Tested before order_start_re, so a hit drops the line even when it opens like an order.
const QRegularExpression& noise_line_re() {
  static const QRegularExpression re(
      QStringLiteral("(?:^אני\\b|^ששלח|יכול[הת]?\\s+לצרף|מייל|@|בדיון\\s+האחרון|ששלחתי|שלחתי\\s+לתיק)"), CI);
  return re;
}
// Gate for stamp text: extract_decision_text prefers a stamp to the page text if one of these
// phrases occurs in it and it is long enough.
const QRegularExpression& decision_signal_re() {
  static const QRegularExpression re(
      QStringLiteral(
          "(?:החלטה|על\\s+התובע|על\\s+הצדדים|מורה\\s+על|קובע(?:ת)?\\s+את|ניתנה\\s+והודעה|לתגובה\\s+עד)"),
      U);
  return re;
}
const QRegularExpression& hearing_re() {
  static const QRegularExpression re(QStringLiteral("(?:ליום|ליום\\s+|קבוע\\s+ליום|להוכחות[^\\n]{0,40}ליום)"
                                                    "\\s*(?<date>\\d{1,2}[./-]\\d{1,2}[./-]\\d{2,4})"),
                                     U);
  return re;
}

// Counts code points: a surrogate pair adds one because its low half is skipped. The text length
// limits below are measured this way.
qsizetype cp_len(const QString& s) {
  qsizetype n = 0;
  for (qsizetype i = 0; i < s.size(); ++i)
    if (!s.at(i).isLowSurrogate()) ++n;
  return n;
}

// First n code points.
QString cp_left(const QString& s, qsizetype n) {
  qsizetype taken = 0;
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (s.at(i).isLowSurrogate()) continue;
    // Cuts where the next code point starts, so a pair stays whole: for "a", one pair, "b" and n =
    // 2 the cut falls at index 3.
    if (taken == n) return s.left(i);
    ++taken;
  }
  return s;
}

// Digits of any script, as a whole number; -1 when not all digits.
int digits_value(const QString& s) {
  if (s.isEmpty()) return -1;
  long long v = 0;
  for (const QChar c : s) {
    const int d = c.digitValue();
    if (d < 0) return -1;
    v = v * 10 + d;
    // Checked after each digit, long before v could overflow, which also keeps the cast to int
    // exact.
    if (v > 1000000) return -1;
  }
  return int(v);
}

// Gate and formatter for the dates in this file: an out-of-range part gives an empty string, which
// callers treat as no date. The zero padding makes 5.3.24 and 05/03/2024 both "05.03.2024", and
// the duplicate checks rely on that.
QString format_date(int d, int m, int y) {
  // Two-digit years count as 20xx, so 24 becomes 2024. The -1 of digits_value is left alone and
  // fails the range check.
  if (y >= 0 && y < 100) y += 2000;
  if (d < 1 || d > 31 || m < 1 || m > 12 || y < 1990 || y > 2100) return QString();
  return QStringLiteral("%1.%2.%3")
      .arg(d, 2, 10, QLatin1Char('0'))
      .arg(m, 2, 10, QLatin1Char('0'))
      .arg(y, 4, 10, QLatin1Char('0'));
}

QString date_from_numeric_match(const QRegularExpressionMatch& m) {
  return format_date(digits_value(m.captured(u"d")), digits_value(m.captured(u"m")),
                     digits_value(m.captured(u"y")));
}

QString date_from_month_match(const QRegularExpressionMatch& m) {
  // Stays 0 if no table entry equals the name, and format_date turns month 0 into an empty string.
  int month = 0;
  const QString name = m.captured(u"month");
  for (const auto& entry : hebrew_months())
    if (entry.first == name) {
      month = entry.second;
      break;
    }
  return format_date(digits_value(m.captured(u"d")), month, digits_value(m.captured(u"y")));
}

// Treats chars as a set and trims both ends; text made up of these characters alone comes back
// empty.
QString strip_chars(const QString& s, const QString& chars) {
  qsizetype a = 0, b = s.size();
  while (a < b && chars.contains(s.at(a))) ++a;
  while (b > a && chars.contains(s.at(b - 1))) --b;
  return s.mid(a, b - a);
}

// The last heading that stands alone on its line wins. The bare word is tried only if there is no
// such line, and again its last occurrence counts. Text without the word is returned whole, so
// callers can search the result without a special case.
QString focus_decision_section(const QString& text) {
  static const QRegularExpression heading(QStringLiteral("(?m)^\\s*החלטה\\s*$"), U);
  static const QRegularExpression word(QStringLiteral("החלטה"), U);
  static const QRegularExpression end(QStringLiteral("(?m)^\\s*(?:נספח|עמוד\\s+\\d+)\\s*$"), U);
  qsizetype start = -1;
  for (const QRegularExpression* re : {&heading, &word}) {
    auto it = re->globalMatch(text);
    while (it.hasNext()) start = it.next().capturedStart();
    if (start >= 0) break;
  }
  if (start < 0) return text;
  QString section = text.mid(start);
  // The end marker is searched from character 40 on, so a page-number line right after the heading
  // does not cut the decision off. The min keeps the offset inside a shorter section.
  const qsizetype from = std::min<qsizetype>(40, section.size());
  const auto m = end.match(section, from);
  if (m.hasMatch()) section = section.left(m.capturedStart());
  section = section.trimmed();
  return section.isEmpty() ? text : section;
}

QStringList hearing_dates_of(const QString& text) {
  QStringList out;
  auto it = hearing_re().globalMatch(text);
  while (it.hasNext()) {
    // Normalising before the duplicate test makes 1.2.24 and 01/02/2024 one entry; the order of
    // first appearance is kept.
    const QString date = normalize_numeric_date(it.next().captured(u"date"));
    if (!date.isEmpty() && !out.contains(date)) out << date;
  }
  return out;
}

QString first_date_from(const QRegularExpression& re, const QString& section, const QString& whole) {
  QRegularExpressionMatch m = re.match(section);
  // The whole text is consulted only when the pattern misses in the section. A section match
  // settles the result, even if its date is out of range and the result is empty.
  if (!m.hasMatch()) m = re.match(whole);
  if (!m.hasMatch()) return QString();
  return normalize_numeric_date(m.captured(u"date"));
}

}  // namespace

// A judge name or hearing dates alone do not count; the excerpt counts from 21 code points on.
bool CourtDecisionSummary::has_signal() const {
  return !response_deadline.isEmpty() || !review_date.isEmpty() || !ordered_actions.isEmpty() ||
         !decision_date.isEmpty() || !within_days.isEmpty() || cp_len(raw_excerpt.trimmed()) > 20;
}

// Each token found adds 100, and the two hint words add 40 and 20, so "החלטה אחרת.pdf" scores 140.
// Hints without a token reach at most 60, below the default min_score of 100. The stem leaves out
// the last extension and is case-folded.
int score_decision_filename(const QString& name) {
  static const QStringList tokens = {QStringLiteral("החלטה"),    QStringLiteral("החלטת"),
                                     QStringLiteral("decision"), QStringLiteral("judgment"),
                                     QStringLiteral("פסק"),      QStringLiteral("צו")};
  const QString stem = QFileInfo(name).completeBaseName().toCaseFolded();
  int score = 0;
  for (const QString& token : tokens)
    if (stem.contains(token.toCaseFolded()) || name.contains(token)) score += 100;
  if (name.contains(QStringLiteral("אחרת")) || stem.contains(QStringLiteral("אחרת"))) score += 40;
  if (stem.contains(QStringLiteral("תגוב"))) score += 20;
  return score;
}

QList<DecisionChoice> rank_decision_pdfs(const QList<DecisionChoice>& choices) {
  // Sort keys are read once, up front, so the comparator does no file access and stays consistent
  // even if a file changes during the sort.
  struct Row {
    DecisionChoice choice;
    int score;
    qint64 mtime;
    QString folded;
  };
  QList<Row> rows;
  for (const DecisionChoice& c : choices) {
    const QFileInfo info(c.second);
    // A missing file gets time 0 and so ranks behind recently written files of equal score.
    const QDateTime t = info.exists() ? info.lastModified() : QDateTime();
    rows << Row{c, score_decision_filename(c.first.isEmpty() ? info.fileName() : c.first),
                t.isValid() ? t.toMSecsSinceEpoch() : 0, c.first.toCaseFolded()};
  }
  // Higher score first, then newer file, then name. The sort is stable, so a full tie keeps the
  // input order.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.mtime != b.mtime) return a.mtime > b.mtime;
    return a.folded < b.folded;
  });
  QList<DecisionChoice> out;
  for (const Row& r : rows) out << r.choice;
  return out;
}

// Age decides only between equal scores, because the ranking puts the score first. Scores descend,
// so if the first entry misses min_score the others do too. This holds as long as the fallback to
// the file name matches the one in rank_decision_pdfs.
std::optional<DecisionChoice> pick_latest_decision_pdf(const QList<DecisionChoice>& choices, int min_score) {
  for (const DecisionChoice& c : rank_decision_pdfs(choices)) {
    const QString name = c.first.isEmpty() ? QFileInfo(c.second).fileName() : c.first;
    if (score_decision_filename(name) >= min_score) return c;
  }
  return std::nullopt;
}

// Looks at the first match and goes no further if it is out of range; a caller that needs a later
// date must iterate, as extract_decision_date does.
QString normalize_numeric_date(const QString& text) {
  const auto m = date_re().match(text);
  return m.hasMatch() ? date_from_numeric_match(m) : QString();
}

QString normalize_hebrew_month_date(const QString& text) {
  const auto m = hebrew_month_re().match(text);
  return m.hasMatch() ? date_from_month_match(m) : QString();
}

// Line breaks survive, except between תוך, ליום or יום and a digit, where \s* absorbs them:
// "ליום", a break and "12.3.2024" become "ליום 12.3.2024". Text without a gap gains one, so
// "תוך30" becomes "תוך 30".
QString compact_decision_whitespace(const QString& text) {
  QString out = text;
  for (const char* word : {"תוך", "ליום", "יום"}) {
    const QRegularExpression re(QString::fromUtf8(word) + QStringLiteral("\\s*(?=\\d)"), U);
    out.replace(re, QString::fromUtf8(word) + QLatin1Char(' '));
  }
  // Limited to spaces and tabs: \s would merge lines that extract_order_lines has to split.
  static const QRegularExpression blanks(QStringLiteral("[ \\t]{2,}"));
  static const QRegularExpression before_lf(QStringLiteral("[ \\t]+\\n"));
  out.replace(blanks, QStringLiteral(" "));
  out.replace(before_lf, QStringLiteral("\n"));
  return out.trimmed();
}

// Failures stay local: a page whose paths cannot be read, or a rectangle whose text cannot, is
// skipped, and the pieces already kept are still returned. A path that is not a file gives an
// empty string.
QString extract_yellow_stamp_text(const QString& file_path) {
  QStringList kept;
  try {
    if (!QFileInfo(file_path).isFile()) return QString();
    pdf::Document doc = pdf::Document::open_file(file_path);
    const int pages = std::min(doc.page_count(), 8);
    for (int p = 0; p < pages; ++p) {
      std::vector<pdf::FilledPath> paths;
      try {
        paths = doc.filled_paths(p);
      } catch (const std::exception&) {
        continue;
      }
      for (const pdf::FilledPath& path : paths) {
        if (!path.has_color || path.components < 3) continue;
        const double r = path.r, g = path.g, b = path.b;
        // Yellow means strong red and green with weak blue: (1, 1, 0) passes, while white fails
        // because its blue of 1 is not below 0.55.
        if (!(r > 0.75 && g > 0.75 && b < 0.55 && r > b + 0.15 && g > b + 0.15)) continue;
        try {
          // The rectangle grows by 4 on each side so that glyphs reaching over the edge of the
          // fill are still covered. Pieces under 8 code points are dropped.
          const QString text = doc.text_in_rect(p, path.rect.adjusted(-4, -4, 4, 4)).trimmed();
          if (cp_len(text) >= 8) kept << text;
        } catch (const std::exception&) {
        }
      }
    }
  } catch (const std::exception&) {
    // a file that does not open has no stamps
  }
  return compact_decision_whitespace(kept.join(QLatin1Char('\n')));
}

// Cleans each chunk before filtering it, since the filters look at line starts and lengths.
// Returns at most eight lines in text order.
QStringList extract_order_lines(const QString& text) {
  // Besides line breaks, whitespace after a period splits when על, מורה or קובע follows, so two
  // orders on one line become two chunks. The lookbehind leaves the period with the first.
  static const QRegularExpression split(QStringLiteral("\\n+|(?<=[.])\\s+(?=על\\s+|מורה|קובע)"), U);
  static const QRegularExpression spaces(QStringLiteral("\\s+"), U);
  static const QRegularExpression final_word(QStringLiteral("\\s*\\bעלה\\.?$"), U);
  static const QRegularExpression chat_words(QStringLiteral("\\b(אני|שלנו|תודה|בבקשה)\\b"), U);
  static const QRegularExpression given(QStringLiteral("^ניתנ[הת]\\s*(?:והודעה)?"), U);
  static const QRegularExpression still_order(QStringLiteral("על\\s+התובע|על\\s+הצדדים|מורה|קובע"), U);
  static const QString strip = QStringLiteral(" •\t-");

  QStringList out;
  QSet<QString> seen;
  for (const QString& chunk : text.split(split)) {
    QString line = compact_decision_whitespace(chunk);
    line.replace(spaces, QStringLiteral(" "));
    line = strip_chars(line, strip);
    line.remove(final_word);
    line = line.trimmed();
    if (cp_len(line) < 8 || noise_line_re().match(line).hasMatch() || chat_words.match(line).hasMatch())
      continue;
    if (!order_start_re().match(line).hasMatch()) continue;
    // A line that opens with ניתנה and holds a date is a dateline, although order_start_re lets it
    // in. It stays if it also contains an order phrase such as מורה.
    if (given.match(line).hasMatch() && date_re().match(line).hasMatch() &&
        !still_order.match(line).hasMatch())
      continue;
    // This is the effective minimum length; the test at 8 above merely spares short fragments the
    // pattern work.
    if (cp_len(line) < 18) continue;
    // Duplicates are compared without case or whitespace, so an order repeated with different
    // spacing appears once, in its first form.
    QString key = line.toCaseFolded();
    key.remove(spaces);
    if (seen.contains(key)) continue;
    seen.insert(key);
    out << line;
    if (out.size() >= 8) break;
  }
  return out;
}

// Falls through a fixed list when a source is absent or its date is out of range: a numeric date
// after ניתנה, a month-name date after ניתנה, one after מיום, a numeric date after מיום, the last
// month-name date, the first numeric date that is not a hearing date, and finally the first valid
// numeric date. Reordering the steps changes which date wins.
QString extract_decision_date(const QString& text) {
  QRegularExpressionMatch m = given_today_re().match(text);
  if (m.hasMatch()) {
    const QString d = normalize_numeric_date(m.captured(u"date"));
    if (!d.isEmpty()) return d;
  }
  static const QRegularExpression given_month(
      QStringLiteral("ניתנ[הת][^\\n\\r]{0,100}?") + hebrew_month_date_pattern(), U);
  static const QRegularExpression since_month(QStringLiteral("מיום\\s+") + hebrew_month_date_pattern(), U);
  for (const QRegularExpression* re : {&given_month, &since_month}) {
    m = re->match(text);
    if (m.hasMatch()) {
      const QString d = date_from_month_match(m);
      if (!d.isEmpty()) return d;
    }
  }
  static const QRegularExpression since_numeric(
      QStringLiteral("מיום\\s+(?<date>\\d{1,2}[./-]\\d{1,2}[./-]\\d{2,4})"), U);
  m = since_numeric.match(text);
  if (m.hasMatch()) {
    const QString d = normalize_numeric_date(m.captured(u"date"));
    if (!d.isEmpty()) return d;
  }
  {
    QRegularExpressionMatch last;
    auto it = hebrew_month_re().globalMatch(text);
    while (it.hasNext()) last = it.next();
    if (last.hasMatch()) {
      const QString d = date_from_month_match(last);
      if (!d.isEmpty()) return d;
    }
  }
  // With "ליום 5.6.2024" followed by "1.2.2024" the result is 01.02.2024. If the hearing date is
  // the sole date, first_valid returns 05.06.2024 instead.
  const QStringList hearings = hearing_dates_of(text);
  QString first_valid;
  auto it = date_re().globalMatch(text);
  while (it.hasNext()) {
    const QString d = date_from_numeric_match(it.next());
    if (d.isEmpty()) continue;
    if (first_valid.isEmpty()) first_valid = d;
    if (!hearings.contains(d)) return d;
  }
  return first_valid;
}

// The page text is read even when a stamp exists, so a failure there reaches the caller either
// way. A stamp under 20 code points, or without a decision phrase, is used only if the page text
// is empty.
std::pair<QString, QString> extract_decision_text(const QString& file_path, bool allow_ocr) {
  const QString yellow = extract_yellow_stamp_text(file_path);
  const auto [full_raw, full_source] = pdf_text::index_pdf_file(file_path, allow_ocr);
  const QString full = compact_decision_whitespace(full_raw);
  const QString source = full.isEmpty() ? QStringLiteral("empty") : full_source;
  const QString y = yellow.trimmed();
  if (cp_len(y) >= 20 && decision_signal_re().match(y).hasMatch()) {
    // Beside page text, a stamp of 40 or more code points stands alone; a shorter one, say 30, is
    // put in front of the page text.
    if (cp_len(y) >= 40 || full.isEmpty()) return {yellow, QStringLiteral("yellow")};
    return {compact_decision_whitespace(yellow + QLatin1Char('\n') + full), QStringLiteral("yellow+full")};
  }
  if (!full.isEmpty()) return {full, source};
  if (!yellow.isEmpty()) return {yellow, QStringLiteral("yellow")};
  return {QString(), QStringLiteral("empty")};
}

// Fields build on one another, so the order counts: within_days comes from ordered_actions, the
// title from the dates and limits, and the reply draft from the title.
CourtDecisionSummary parse_court_decision_text(const QString& raw_text, const QString& source_path,
                                               const QString& source_name, const QString& text_source) {
  CourtDecisionSummary s;
  s.source_path = source_path;
  s.source_name =
      source_name.isEmpty() && !source_path.isEmpty() ? QFileInfo(source_path).fileName() : source_name;
  s.text_source = text_source;

  const QString text = compact_decision_whitespace(raw_text);
  const QString section = focus_decision_section(text);

  s.response_deadline = first_date_from(response_until_re(), section, text);
  s.review_date = first_date_from(review_re(), section, text);
  // The full list of date sources runs on the section first, so a weak hit there beats a stronger
  // one elsewhere in the text.
  s.decision_date = extract_decision_date(section);
  if (s.decision_date.isEmpty()) s.decision_date = extract_decision_date(text);

  QRegularExpressionMatch jm = judge_re().match(section);
  if (!jm.hasMatch()) jm = judge_re().match(text);
  if (jm.hasMatch()) {
    static const QRegularExpression spaces(QStringLiteral("\\s+"), U);
    QString name = jm.captured(u"name");
    name.replace(spaces, QStringLiteral(" "));
    s.judge_name = strip_chars(name, QStringLiteral(" .,:;-"));
  }

  s.ordered_actions = extract_order_lines(section);
  if (s.ordered_actions.isEmpty()) s.ordered_actions = extract_order_lines(text);
  for (const QString& line : s.ordered_actions) {
    auto it = within_days_re().globalMatch(line);
    while (it.hasNext()) {
      const int n = digits_value(it.next().captured(u"n"));
      // A line may hold several limits, each stored with the line it came from; 0 and values above
      // 365 are dropped.
      if (n >= 1 && n <= 365) s.within_days << qMakePair(n, line);
    }
  }
  s.hearing_dates = hearing_dates_of(section);
  if (s.hearing_dates.isEmpty()) s.hearing_dates = hearing_dates_of(text);

  s.raw_excerpt = cp_left(section.isEmpty() ? text : section, 900);

  QStringList lines;
  if (!s.decision_date.isEmpty()) lines << QStringLiteral("תאריך החלטה: ") + s.decision_date;
  if (!s.response_deadline.isEmpty()) lines << QStringLiteral("מועד לתגובה: ") + s.response_deadline;
  if (!s.review_date.isEmpty()) lines << QStringLiteral("מועד עיון: ") + s.review_date;
  if (!s.judge_name.isEmpty()) lines << QStringLiteral("שופט/ת: ") + s.judge_name;
  if (!s.within_days.isEmpty()) {
    // Equal limits are named once: 30, 14, 30 gives 30 and 14 in the summary, while within_days
    // keeps the three pairs.
    QList<int> counts;
    for (const auto& w : s.within_days)
      if (!counts.contains(w.first)) counts << w.first;
    QStringList parts;
    for (int n : counts) parts << QStringLiteral("תוך ") + QString::number(n) + QStringLiteral(" ימים");
    lines << QStringLiteral("מועדים יחסיים: ") + parts.join(QStringLiteral(", "));
  }
  if (!s.hearing_dates.isEmpty())
    lines << QStringLiteral("מועדי דיון בהחלטה: ") + s.hearing_dates.join(QStringLiteral(", "));
  if (!s.ordered_actions.isEmpty()) {
    lines << QStringLiteral("הוראות עיקריות:");
    // The summary shows up to six orders and the reply draft up to five; mid copes with shorter
    // lists.
    for (const QString& line : s.ordered_actions.mid(0, 6)) lines << QStringLiteral("• ") + line;
  } else if (!s.raw_excerpt.isEmpty()) {
    lines << QStringLiteral("קטע מההחלטה:") << cp_left(s.raw_excerpt, 400);
  }
  s.summary_he = lines.join(QLatin1Char('\n')).trimmed();

  // The first available of fixed deadline, first relative limit and decision date shapes the
  // title. It must be settled before the draft below, which quotes it.
  if (!s.response_deadline.isEmpty())
    s.suggested_title = QStringLiteral("תגובה להחלטת בית המשפט — עד ") + s.response_deadline;
  else if (!s.within_days.isEmpty())
    s.suggested_title = QStringLiteral("תגובה להחלטת בית המשפט — תוך ") +
                        QString::number(s.within_days.first().first) + QStringLiteral(" ימים");
  else if (!s.decision_date.isEmpty())
    s.suggested_title = QStringLiteral("תגובה להחלטת בית המשפט מיום ") + s.decision_date;
  else
    s.suggested_title = QStringLiteral("תגובה להחלטת בית המשפט");

  QStringList seed = {QStringLiteral("לכבוד בית המשפט הנכבד,"), QString(),
                      QStringLiteral("הנדון: ") + s.suggested_title, QString(),
                      QStringLiteral("1. תגובה זו מוגשת בהתאם להחלטת בית המשפט.")};
  // Item 1 is fixed and n++ runs only for items that are added, so the numbering has no gaps: with
  // date, deadline and orders the closing item is 5, with none of them 2.
  int n = 2;
  if (!s.decision_date.isEmpty())
    seed << QString::number(n++) + QStringLiteral(". ההחלטה ניתנה ביום ") + s.decision_date +
                QLatin1Char('.');
  if (!s.response_deadline.isEmpty())
    seed << QString::number(n++) + QStringLiteral(". בהתאם להחלטה, המועד לתגובה נקבע ליום ") +
                s.response_deadline + QLatin1Char('.');
  if (!s.ordered_actions.isEmpty()) {
    seed << QString::number(n++) + QStringLiteral(". עיקרי ההוראות בהחלטה:");
    for (const QString& line : s.ordered_actions.mid(0, 5)) seed << QStringLiteral("   - ") + line;
  }
  seed << QString::number(n++) + QStringLiteral(". עמדת הצד ביחס לאמור בהחלטה תפורט להלן ובמסמכים המצורפים.");
  seed << QString()
       << QStringLiteral("לפיכך, מתבקש בית המשפט הנכבד לעיין בתגובה זו וליתן את הסעדים המבוקשים.")
       << QString() << QStringLiteral("בכבוד רב,");
  s.reply_seed_he = seed.join(QLatin1Char('\n'));
  return s;
}

// Passes the source label from the extraction on as text_source. Exceptions from reading the page
// text go through to the caller.
CourtDecisionSummary read_and_parse_decision_pdf(const QString& file_path, const QString& display_name,
                                                 bool allow_ocr) {
  const auto [text, source] = extract_decision_text(file_path, allow_ocr);
  const QString name = display_name.isEmpty() ? QFileInfo(file_path).fileName() : display_name;
  return parse_court_decision_text(text, file_path, name, source);
}

}  // namespace sw
