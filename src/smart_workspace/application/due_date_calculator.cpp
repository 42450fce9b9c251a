/*
 * Turns a base date and a period into a due moment, and names the business-day count for the
 * interface. The wide calculate_due_date picks one way of counting (years, business days or
 * calendar days) and hands the resulting date to local_due_moment, which adds the time of day and
 * zone and does the range check. The overload taking a QDateTime first reduces it to a time of day
 * in the same zone. Nothing is kept between calls; the default zone comes from the platform clock.
 */
#include "smart_workspace/application/due_date_calculator.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/text.h"

namespace sw {

namespace {

QTimeZone zone_or_local(const std::optional<QTimeZone>& zone) {
  // A zone that is given but invalid counts as not given.
  if (zone && zone->isValid()) return *zone;
  return platform::current_clock().local_zone();
}

bool in_due_range(const QDate& date) {
  return date.isValid() && date.year() >= MIN_DUE_YEAR && date.year() <= MAX_DUE_YEAR;
}

}  // namespace

bool is_business_weekend(const QDate& date) {
  const auto day = static_cast<Qt::DayOfWeek>(date.dayOfWeek());
  return std::find(BUSINESS_WEEKEND.begin(), BUSINESS_WEEKEND.end(), day) != BUSINESS_WEEKEND.end();
}

QDate add_calendar_days(const QDate& base, int days) { return base.addDays(days); }

QDate add_business_days(const QDate& base, int days) {
  // From a Thursday, 1 business day gives Sunday: Friday and Saturday are stepped over without
  // being counted.
  if (days <= 0) return base;
  QDate current = base;
  int counted = 0;
  while (counted < days) {
    current = current.addDays(1);
    // Past the last date QDate can hold the result is invalid; it is handed back so that
    // local_due_moment rejects it.
    if (!current.isValid()) return current;
    if (!is_business_weekend(current)) ++counted;
  }
  return current;
}

QDate add_calendar_years(const QDate& base, int years) {
  const int year = base.year() + years;
  if (QDate::isValid(year, base.month(), base.day())) return QDate(year, base.month(), base.day());
  return QDate(year, base.month(), 28);  // only 29 February lands here
}

QDateTime local_due_moment(const QDate& date, const QTime& time, const std::optional<QTimeZone>& zone) {
  if (!in_due_range(date)) throw ValueError(QStringLiteral("Due date out of range"));
  // Seconds are dropped, so 09:30:45 becomes 09:30:00; an invalid time falls back to the default
  // hour.
  const QTime wall = time.isValid() ? QTime(time.hour(), time.minute(), 0) : QTime(DEFAULT_DUE_HOUR, 0, 0);
  const QTimeZone tz = zone_or_local(zone);
  QDateTime moment(date, wall, tz);
  if (!moment.isValid()) {
    // A wall time inside a spring-forward gap: the offset before the gap, read forward.
    const QDateTime before(date, QTime(0, 0), tz);
    moment = before.addSecs(QTime(0, 0).secsTo(wall)).toTimeZone(tz);
  }
  // The UTC date is checked too, because the offset can carry a moment over the edge: 1 January of
  // year 1 at 01:00 in a +02:00 zone is still the previous day in UTC.
  const QDate utc_date = moment.toUTC().date();
  if (!moment.isValid() || !in_due_range(moment.date()) || !in_due_range(utc_date))
    throw ValueError(QStringLiteral("Due date out of range"));
  return moment;
}

QDateTime calculate_due_date(const QDate& base_date, int duration_days, const QString& mode,
                             const std::optional<QTime>& due_time, const std::optional<int>& duration_years,
                             const std::optional<QTimeZone>& zone) {
  if (!in_due_range(base_date)) throw ValueError(QStringLiteral("Invalid base date"));
  QDate due;
  if (duration_years && *duration_years > 0)
    due = add_calendar_years(base_date, *duration_years);
  else if (mode == DeadlineCalculationMode::BUSINESS_DAYS)
    due = add_business_days(base_date, duration_days);
  else
    due = add_calendar_days(base_date, duration_days);
  return local_due_moment(due, due_time.value_or(QTime(DEFAULT_DUE_HOUR, 0)), zone);
}

QDateTime calculate_due_date(const QDate& base_date, int duration_days, const QString& mode,
                             const QDateTime& due_time, const std::optional<int>& duration_years,
                             const std::optional<QTimeZone>& zone) {
  std::optional<QTime> time;
  if (due_time.isValid()) time = due_time.toTimeZone(zone_or_local(zone)).time();
  return calculate_due_date(base_date, duration_days, mode, time, duration_years, zone);
}

UtcTime normalize_due_datetime(const QDateTime& value) {
  // Qt::LocalTime here means that no offset was given, so the digits are kept and relabelled as
  // UTC instead of being shifted.
  if (value.timeSpec() == Qt::LocalTime)
    return UtcTime::from_qdatetime(QDateTime(value.date(), value.time(), Qt::UTC));
  return UtcTime::from_qdatetime(value.toUTC());
}

QString weekday_short_key(Qt::DayOfWeek day) {
  static const char* const names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  // Qt numbers the days from Monday = 1 to Sunday = 7, hence the minus one: Friday is 5 and picks
  // names[4].
  return QStringLiteral("WS weekday short ") + QLatin1String(names[static_cast<int>(day) - 1]);
}

QString business_days_label(const Translator& t) {
  // An empty translator gives back the key itself.
  const auto tr = [&t](const QString& key) { return t ? t(key) : key; };
  QStringList days;
  for (const Qt::DayOfWeek day : BUSINESS_WEEKEND) days << tr(weekday_short_key(day));
  return platform::fill_braces(
      tr(QStringLiteral("WS deadline calc business days")),
      QMap<QString, QString>{{QStringLiteral("weekend"), days.join(QLatin1Char('/'))}});
}

}  // namespace sw
