#pragma once
// The time seam: UTC now, the local zone, a monotonic reading and a pause.
// Polling loops and deadlines read it so tests run on a FakeClock and never
// sleep for real.
#include <QDateTime>
#include <QTimeZone>
#include <mutex>

#include "platform/seam.h"
#include "platform/utc_time.h"

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual UtcTime now_utc() const = 0;
  // The zone local times are shown in: TZ when it names a zone, else the system's.
  virtual QTimeZone local_zone() const = 0;
  // Milliseconds from an arbitrary start; never goes back.
  virtual qint64 monotonic_ms() const = 0;
  // Blocks the calling thread (a FakeClock advances instead).
  virtual void sleep_ms(qint64 ms) = 0;

  QDateTime now_local() const { return to_local(now_utc()); }
  // A UTC time in the local zone (milliseconds).
  QDateTime to_local(const UtcTime& t) const { return t.to_qdatetime().toTimeZone(local_zone()); }
  // Today's date in the local zone.
  QDate local_today() const { return now_local().date(); }
};

class SystemClock : public Clock {
 public:
  UtcTime now_utc() const override;
  QTimeZone local_zone() const override;
  qint64 monotonic_ms() const override;
  void sleep_ms(qint64 ms) override;
};

// A clock that moves only when told to (or when something sleeps on it).
// Thread-safe, so a worker may sleep on it while the test reads it.
class FakeClock : public Clock {
 public:
  explicit FakeClock(UtcTime start = UtcTime::from_parts(2024, 1, 15, 9, 0, 0),
                     const QByteArray& zone = "Asia/Jerusalem");
  UtcTime now_utc() const override;
  QTimeZone local_zone() const override;
  qint64 monotonic_ms() const override;
  void sleep_ms(qint64 ms) override;

  void set_now(UtcTime t);  // moves the wall clock only
  void advance_ms(qint64 ms);
  void set_zone(const QByteArray& iana_id);
  // Total time spent in sleep_ms, and how many calls.
  qint64 slept_ms() const;
  int sleep_calls() const;

 private:
  mutable std::mutex mutex_;
  UtcTime now_;
  QTimeZone zone_;
  qint64 monotonic_ = 0;
  qint64 slept_ = 0;
  int sleep_calls_ = 0;
};

template <>
Clock& Seam<Clock>::fallback();

inline Clock& current_clock() { return Seam<Clock>::get(); }

}  // namespace platform
