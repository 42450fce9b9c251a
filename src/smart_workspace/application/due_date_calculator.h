#pragma once
// Legal due dates: a base date (of a document or a court decision) plus a period,
// at a time of day in the local zone. Pure functions; nothing is stored.
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>
#include <QTimeZone>
#include <array>
#include <optional>

#include "platform/utc_time.h"
#include "smart_workspace/domain/translator.h"

namespace sw {

// How days are counted, as the add-deadline dialog stores it.
struct DeadlineCalculationMode {
  static inline const QString CALENDAR_DAYS = QStringLiteral("calendar_days");
  static inline const QString BUSINESS_DAYS = QStringLiteral("business_days");
};

// The weekend of the Israeli court week. The business-day count passes over these
// days and the dialog's label for that count names them (business_days_label).
inline constexpr std::array<Qt::DayOfWeek, 2> BUSINESS_WEEKEND = {Qt::Friday, Qt::Saturday};

// Due times are kept between the first and the last day that stored times can hold.
inline constexpr int MIN_DUE_YEAR = 1;
inline constexpr int MAX_DUE_YEAR = 9999;

// When no time of day is chosen.
inline constexpr int DEFAULT_DUE_HOUR = 17;

bool is_business_weekend(const QDate& date);

QDate add_calendar_days(const QDate& base, int days);
// Counts only days outside the weekend; the base date never counts. 0 or less: the base.
QDate add_business_days(const QDate& base, int days);
// Same month and day `years` later; 29 February becomes 28 February in a common year.
QDate add_calendar_years(const QDate& base, int years);

// The due moment as local wall-clock time in `zone` (default: the clock's local zone)
// with the offset in force on the due date. Years above 0 win over days and mode; a
// mode other than business days counts calendar days. Without a time, 17:00. A wall
// time that the clocks skip becomes the first valid time after the gap.
// Throws ValueError for an invalid base date or a due date outside years 1 to 9999.
QDateTime calculate_due_date(const QDate& base_date, int duration_days,
                             const QString& mode = DeadlineCalculationMode::CALENDAR_DAYS,
                             const std::optional<QTime>& due_time = std::nullopt,
                             const std::optional<int>& duration_years = std::nullopt,
                             const std::optional<QTimeZone>& zone = std::nullopt);
// The same with the time of day that due_time shows in the local zone.
QDateTime calculate_due_date(const QDate& base_date, int duration_days, const QString& mode,
                             const QDateTime& due_time,
                             const std::optional<int>& duration_years = std::nullopt,
                             const std::optional<QTimeZone>& zone = std::nullopt);

// Date and hour:minute as local wall-clock time in `zone` (default: the clock's).
// Throws ValueError for an invalid date or a moment outside years 1 to 9999.
QDateTime local_due_moment(const QDate& date, const QTime& time,
                           const std::optional<QTimeZone>& zone = std::nullopt);

// A value without an offset is UTC already; one with an offset or zone is converted.
UtcTime normalize_due_datetime(const QDateTime& value);

// "Business days (excl. Fri/Sat)" in the interface language, built from BUSINESS_WEEKEND.
QString business_days_label(const Translator& t);
// Translation key of a weekday's short name ("WS weekday short Fri").
QString weekday_short_key(Qt::DayOfWeek day);

}  // namespace sw
