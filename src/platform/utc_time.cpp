/*
 * Converts between calendar fields, ISO text, QDateTime and one signed count of microseconds since
 * 1970 in UTC. Parsing checks the fields, builds the count through from_parts and then removes the
 * offset; the output side splits the count back into days and time of day. Floor division keeps
 * that split right for times before 1970.
 */
#include "platform/utc_time.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <chrono>

#include "platform/format_rules.h"

namespace {

constexpr int64_t kMicrosPerDay = 86400LL * 1000000LL;

}  // namespace

UtcTime UtcTime::from_qdatetime(const QDateTime& dt) { return UtcTime(dt.toMSecsSinceEpoch() * 1000); }

// Counts whole days from the epoch and adds the time of day: 1970-01-02 00:00:01 gives
// 86401000000.
UtcTime UtcTime::from_parts(int year, int month, int day, int hour, int minute, int second, int microsecond) {
  const QDate date(year, month, day);
  const int64_t days = QDate(1970, 1, 1).daysTo(date);
  return UtcTime(days * kMicrosPerDay + ((hour * 60LL + minute) * 60LL + second) * 1000000LL + microsecond);
}

UtcTime UtcTime::system_now() {
  using namespace std::chrono;
  return UtcTime(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

std::optional<UtcTime> UtcTime::parse(const QString& input) {
  // The time, its seconds, the fraction and the offset are each optional; a group that did not
  // take part is captured as empty text.
  static const QRegularExpression re(
      QStringLiteral("^\\s*(\\d{4})-(\\d{2})-(\\d{2})"
                     "(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d{1,9}))?)?)?"
                     "\\s*(Z|z|[+-]\\d{2}(?::?\\d{2})?)?\\s*$"));
  const auto m = re.match(input);
  if (!m.hasMatch()) return std::nullopt;
  const int year = m.captured(1).toInt(), month = m.captured(2).toInt(), day = m.captured(3).toInt();
  // Must come before from_parts: daysTo() returns 0 for an invalid date, so 30 February would
  // silently become 1 January 1970.
  if (!QDate::isValid(year, month, day)) return std::nullopt;
  const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
  const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
  const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  int micro = 0;
  // Pads with zeros, then cuts to six digits: "5" becomes 500000, and digits past the sixth are
  // dropped without rounding.
  if (!m.captured(7).isEmpty()) micro = (m.captured(7) + QStringLiteral("000000")).left(6).toInt();
  int64_t offset_minutes = 0;
  const QString off = m.captured(8);
  if (!off.isEmpty() && off.toUpper() != QLatin1String("Z")) {
    QString digits = off.mid(1);
    digits.remove(QLatin1Char(':'));
    const int oh = digits.left(2).toInt();
    const int om = digits.size() >= 4 ? digits.mid(2, 2).toInt() : 0;
    if (oh > 23 || om > 59) return std::nullopt;
    offset_minutes = (oh * 60 + om) * (off.startsWith(QLatin1Char('-')) ? -1 : 1);
  }
  UtcTime t = from_parts(year, month, day, hour, minute, second, micro);
  // Local time is ahead of UTC for a positive offset, so it is subtracted: 12:00+02:00 has 120
  // minutes and becomes 10:00 UTC.
  return t.add_seconds(-offset_minutes * 60);
}

QDateTime UtcTime::to_qdatetime() const {
  return QDateTime::fromMSecsSinceEpoch(platform::floor_div(micros_, 1000), Qt::UTC);
}

QDate UtcTime::date() const { return QDate(1970, 1, 1).addDays(platform::floor_div(micros_, kMicrosPerDay)); }

int UtcTime::microsecond() const { return static_cast<int>(platform::floor_mod(micros_, int64_t{1000000})); }

// For -1 microsecond, days is -1 and in_day is 86399999999, which gives
// 1969-12-31T23:59:59.999999+00:00.
QString UtcTime::to_iso() const {
  const int64_t days = platform::floor_div(micros_, kMicrosPerDay);
  const int64_t in_day = micros_ - days * kMicrosPerDay;
  const QDate d = QDate(1970, 1, 1).addDays(days);
  const int64_t secs = in_day / 1000000;
  const int us = static_cast<int>(in_day % 1000000);
  QString text = QStringLiteral("%1-%2-%3T%4:%5:%6")
                     .arg(d.year(), 4, 10, QLatin1Char('0'))
                     .arg(d.month(), 2, 10, QLatin1Char('0'))
                     .arg(d.day(), 2, 10, QLatin1Char('0'))
                     .arg(secs / 3600, 2, 10, QLatin1Char('0'))
                     .arg((secs / 60) % 60, 2, 10, QLatin1Char('0'))
                     .arg(secs % 60, 2, 10, QLatin1Char('0'));
  if (us != 0) text += QStringLiteral(".%1").arg(us, 6, 10, QLatin1Char('0'));
  return text + QStringLiteral("+00:00");
}
