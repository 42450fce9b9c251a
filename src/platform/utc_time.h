#pragma once
// A point in time in UTC with microseconds. Stored times are ISO-8601 text
// "YYYY-MM-DDTHH:MM:SS[.ffffff]+00:00"; the fraction is written only when it
// is not zero. QDateTime keeps milliseconds only, hence this type.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <compare>
#include <cstdint>
#include <optional>

class UtcTime {
 public:
  UtcTime() = default;
  static UtcTime from_micros(int64_t micros_since_epoch) { return UtcTime(micros_since_epoch); }
  static UtcTime from_qdatetime(const QDateTime& dt);
  // UTC date and time of day.
  static UtcTime from_parts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                            int microsecond = 0);
  // The current time from the system clock (code under test takes a platform::Clock).
  static UtcTime system_now();

  // Parses ISO-8601 text: "Z", "+HH:MM", "+HHMM" or "+HH" offsets are converted to UTC;
  // naive text (no offset) is read as UTC. A date alone is midnight. Absent on anything else.
  static std::optional<UtcTime> parse(const QString& text);

  int64_t micros() const { return micros_; }
  QDateTime to_qdatetime() const;  // UTC, milliseconds truncated
  QString to_iso() const;          // "+00:00" form
  QDate date() const;              // UTC date
  int microsecond() const;         // 0..999999

  UtcTime add_micros(int64_t us) const { return UtcTime(micros_ + us); }
  UtcTime add_seconds(int64_t s) const { return UtcTime(micros_ + s * 1000000); }
  UtcTime add_days(int64_t d) const { return add_seconds(d * 86400); }
  int64_t micros_until(const UtcTime& later) const { return later.micros_ - micros_; }

  auto operator<=>(const UtcTime&) const = default;

 private:
  explicit UtcTime(int64_t micros) : micros_(micros) {}
  int64_t micros_ = 0;
};
