/*
 * Formats dates as DD/MM/YYYY and reads typed dates and times back into values. Parsing removes
 * invisible direction marks, splits the text at separators and reads the pieces with read_digits,
 * so Eastern digits need no prior conversion. Dates go through six strict forms and then a loose
 * reading, both ending in real_date for the calendar check. Input that cannot be read gives an
 * empty optional, and no state is kept between calls.
 */
#include "smart_workspace/application/date_input_rules.h"

#include <QList>
#include <QStringList>

#include "platform/format_rules.h"

namespace {

// Includes the override pair that _ltr_text adds, so its output can be parsed again.
bool is_direction_mark(char32_t c) { return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E); }

using platform::read_digits;

// Starts with one empty part, so last() is valid and n separators give n + 1 parts. Empty parts
// are kept: "5//2024" has three.
QList<QList<uint>> split_code_points(const QList<uint>& cps, char32_t sep) {
  QList<QList<uint>> parts(1);
  for (const uint cp : cps) {
    if (cp == sep)
      parts.append(QList<uint>());
    else
      parts.last().append(cp);
  }
  return parts;
}

std::optional<QDate> real_date(int year, int month, int day) {
  // QDate also knows years before 1, so the range is checked separately; isValid then rejects days
  // the month lacks, such as 30 February.
  if (year < 1 || year > 9999) return std::nullopt;
  if (!QDate::isValid(year, month, day)) return std::nullopt;
  return QDate(year, month, day);
}

struct StrictForm {
  char32_t separator;
  bool year_first;
};

// The month is the middle part in both orders; year_first just swaps the ends. The year needs four
// digits, so 5/3/24 fails here and is left to the loose reading.
std::optional<QDate> try_strict(const QList<uint>& cps, const StrictForm& form) {
  const QList<QList<uint>> parts = split_code_points(cps, form.separator);
  if (parts.size() != 3) return std::nullopt;
  int day = 0, month = 0, year = 0;
  const QList<uint>& d = form.year_first ? parts[2] : parts[0];
  const QList<uint>& y = form.year_first ? parts[0] : parts[2];
  if (!read_digits(d, 1, 2, day) || !read_digits(parts[1], 1, 2, month) || !read_digits(y, 4, 4, year))
    return std::nullopt;
  if (day < 1 || day > 31 || month < 1 || month > 12) return std::nullopt;
  return real_date(year, month, day);
}

QString trim_unicode(const QString& s) { return s.trimmed(); }

}  // namespace

QString date_display_format(const QString&) { return QString::fromLatin1(DATE_DISPLAY_FORMAT); }
QString datetime_display_format(const QString&) { return QString::fromLatin1(DATETIME_DISPLAY_FORMAT); }

QLocale calendar_locale_for_language(const QString& language_code) {
  QString code = language_code.trimmed().toLower().left(2);
  if (code.isEmpty()) code = QStringLiteral("en");
  if (code == QLatin1String("ar")) return QLocale(QLocale::Arabic, QLocale::Israel);
  if (code == QLatin1String("he")) return QLocale(QLocale::Hebrew, QLocale::Israel);
  return QLocale(QLocale::English, QLocale::UnitedKingdom);
}

QLocale western_number_locale() { return QLocale::c(); }

QChar latin_digit_for(QChar c) {
  const char16_t u = c.unicode();
  // Both digit blocks are contiguous, so the offset from the block's zero is the value: U+0665
  // minus U+0660 is 5.
  if (u >= 0x0660 && u <= 0x0669) return QChar(u'0' + (u - 0x0660));
  if (u >= 0x06F0 && u <= 0x06F9) return QChar(u'0' + (u - 0x06F0));
  return c;
}

QString latinize_digits(const QString& text) {
  QString out = text;
  for (QChar& c : out) c = latin_digit_for(c);
  return out;
}

QString format_date_text(const QDate& value, const QString&) {
  if (!value.isValid()) return {};
  // Plain %1 markers ignore the locale, which keeps the digits Latin: 5 March 2024 gives
  // "05/03/2024".
  return QStringLiteral("%1/%2/%3")
      .arg(value.day(), 2, 10, QLatin1Char('0'))
      .arg(value.month(), 2, 10, QLatin1Char('0'))
      .arg(value.year(), 4, 10, QLatin1Char('0'));
}

// U+202C ends the override; without it the forced direction would run on into the text that
// follows.
QString _ltr_text(const QString& text) { return QChar(0x202D) + text + QChar(0x202C); }

std::optional<QDate> parse_manual_date(const QString& text, const QString&) {
  QList<uint> cps;
  for (const uint cp : text.toUcs4())
    if (!is_direction_mark(static_cast<char32_t>(cp))) cps.append(cp);
  // Trimming comes after the marks are gone, since a mark at the edge would shield the blanks
  // behind it.
  const QString cleaned =
      trim_unicode(QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData()), cps.size()));
  if (cleaned.isEmpty()) return std::nullopt;
  const QList<uint> chars = cleaned.toUcs4();

  // The order of the forms does not affect the result: the year end takes four digits and the day
  // end at most two, so a text fits one order per separator.
  static const StrictForm forms[] = {{U'/', false}, {U'/', true}, {U'-', true},
                                     {U'-', false}, {U'.', true}, {U'.', false}};
  for (const StrictForm& form : forms)
    if (auto date = try_strict(chars, form)) return date;

  // Loose reading: any mix of "/", "-" and "." between three numbers.
  QStringList pieces;
  QString current;
  for (const QChar c : cleaned) {
    if (c == QLatin1Char('/') || c == QLatin1Char('-') || c == QLatin1Char('.')) {
      pieces << current;
      current.clear();
    } else {
      current += c;
    }
  }
  pieces << current;
  QList<int> numbers;
  for (const QString& piece : pieces) {
    const QString p = piece.trimmed();
    // Pieces left empty by doubled or trailing separators are passed over, so 5//3/2024 still
    // gives three numbers.
    if (p.isEmpty()) continue;
    int value = 0;
    // More than 9 digits is no calendar number and would overflow.
    if (!read_digits(p.toUcs4(), 1, 9, value)) return std::nullopt;
    numbers << value;
  }
  if (numbers.size() != 3) return std::nullopt;
  int year, month, day;
  // A first number of 1000 or more is the year; otherwise the day comes first. Both 2024/3-5 and
  // 5.3-24 mean 5 March 2024, the second once 2000 is added.
  if (numbers[0] >= 1000) {
    year = numbers[0];
    month = numbers[1];
    day = numbers[2];
  } else {
    day = numbers[0];
    month = numbers[1];
    year = numbers[2];
  }
  if (year < 100) year += 2000;
  return real_date(year, month, day);
}

std::optional<std::pair<int, int>> parse_manual_time(const QString& text) {
  QList<uint> cps;
  for (const uint cp : text.trimmed().toUcs4())
    if (!is_direction_mark(static_cast<char32_t>(cp))) cps.append(cp);
  int hour = 0, minute = 0;
  // "21:05" or "21.05": one or two hour digits, two minute digits.
  const char32_t separator = cps.contains(U':') ? U':' : U'.';
  // With neither separator present this gives one part, which leads to the bare-digit form.
  // Minutes need two digits, so 9:5 is rejected, and 21:05:30 fails with three parts.
  const QList<QList<uint>> parts = split_code_points(cps, separator);
  if (parts.size() == 2) {
    if (!read_digits(parts[0], 1, 2, hour) || !read_digits(parts[1], 2, 2, minute)) return std::nullopt;
  } else if (parts.size() == 1 && (cps.size() == 3 || cps.size() == 4)) {
    // "2105" or "905": the last two digits are the minutes.
    if (!read_digits(cps.mid(0, cps.size() - 2), 1, 2, hour) ||
        !read_digits(cps.mid(cps.size() - 2), 2, 2, minute))
      return std::nullopt;
  } else {
    return std::nullopt;
  }
  // Midnight is 0:00; 24:00 is rejected.
  if (hour > 23 || minute > 59) return std::nullopt;
  return std::make_pair(hour, minute);
}
