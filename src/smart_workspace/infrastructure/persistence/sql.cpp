/*
 * Reads loosely typed SQLite columns into times and numbers, and builds small query parts for the
 * stores. Both time readers try the strict parse_stored first and hand the text to the general
 * parse_datetime when it returns nothing, so a refusal there costs time but is no error. The
 * number readers go by the type of the stored value, not by the column's declaration.
 */
#include "smart_workspace/infrastructure/persistence/sql.h"

#include <QDate>
#include <cstring>

#include "platform/errors.h"
#include "smart_workspace/domain/ids.h"

namespace sw::sql {

namespace {

// Gives -1 at the first character that is not a digit; n is at most 6 here, so the int cannot
// overflow.
int digits(const char* s, int n) {
  int value = 0;
  for (int i = 0; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    value = value * 10 + (s[i] - '0');
  }
  return value;
}

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, int m, int d) {
  // Years are counted from March so that the leap day comes last. 1970-01-01 becomes year 1969,
  // era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The form every stored time has ("YYYY-MM-DDTHH:MM:SS[.ffffff]+00:00"), read without
// the general parser: lists of thousands of rows read several times per row.
std::optional<UtcTime> parse_stored(const char* s, int n) {
  // The length is checked first because the fixed indexes below rely on it: 25 without a fraction,
  // 32 with one.
  if (n != 25 && n != 32) return std::nullopt;
  if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return std::nullopt;
  const char* offset = s + (n == 32 ? 26 : 19);
  if (std::memcmp(offset, "+00:00", 6) != 0) return std::nullopt;
  int micro = 0;
  if (n == 32) {
    if (s[19] != '.') return std::nullopt;
    micro = digits(s + 20, 6);
  }
  const int year = digits(s, 4), month = digits(s + 5, 2), day = digits(s + 8, 2);
  const int hour = digits(s + 11, 2), minute = digits(s + 14, 2), second = digits(s + 17, 2);
  if (year < 0 || micro < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59)
    return std::nullopt;
  // Also refuses a month or day that digits gave as -1, which the test above leaves out.
  if (!QDate::isValid(year, month, day)) return std::nullopt;
  const int64_t seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return UtcTime::from_micros(seconds * 1000000 + micro);
}

}  // namespace

std::optional<UtcTime> opt_time(const SQLite::Column& c) {
  if (c.isNull() || c.getBytes() == 0) return std::nullopt;
  if (auto fast = parse_stored(c.getText(), c.getBytes())) return fast;
  return parse_datetime(text(c));
}

UtcTime time(const SQLite::Column& c) {
  if (c.isNull())
    throw ValueError(QStringLiteral("Missing time in column %1").arg(QString::fromUtf8(c.getName())));
  if (auto fast = parse_stored(c.getText(), c.getBytes())) return *fast;
  return parse_datetime(text(c));
}

int64_t integer_or(const SQLite::Column& c, int64_t fallback) {
  switch (c.getType()) {
    case SQLITE_INTEGER:
      return c.getInt64();
    case SQLITE_FLOAT:
      // Drops the fraction: 2.9 gives 2.
      return static_cast<int64_t>(c.getDouble());
    case SQLITE_TEXT: {
      bool ok = false;
      // Text " 42 " gives 42, while "4.5" gives the fallback.
      const qlonglong v = text(c).trimmed().toLongLong(&ok);
      return ok ? v : fallback;
    }
    default:
      return fallback;
  }
}

double real_or(const SQLite::Column& c, double fallback) {
  switch (c.getType()) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      return c.getDouble();
    case SQLITE_TEXT: {
      bool ok = false;
      const double v = text(c).trimmed().toDouble(&ok);
      return ok ? v : fallback;
    }
    default:
      return fallback;
  }
}

// 50%_a becomes %50\%\_a%. The query must say ESCAPE '\', since LIKE in SQLite has no escape
// character by default.
QString like_contains_pattern(const QString& word) {
  QString escaped;
  escaped.reserve(word.size() + 2);
  escaped += QLatin1Char('%');
  for (QChar ch : word) {
    if (ch == QLatin1Char('\\') || ch == QLatin1Char('%') || ch == QLatin1Char('_'))
      escaped += QLatin1Char('\\');
    escaped += ch;
  }
  escaped += QLatin1Char('%');
  return escaped;
}

bool table_exists(SQLite::Database& db, const char* table) {
  SQLite::Statement st(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  st.bind(1, table);
  return st.executeStep();
}

bool has_column(SQLite::Database& db, const char* table, const char* column) {
  // pragma_table_info takes the table name as a bound argument.
  SQLite::Statement st(db, "SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
  // A table that does not exist yields no rows, so the answer is false.
  st.bind(1, table);
  st.bind(2, column);
  return st.executeStep();
}

}  // namespace sw::sql
