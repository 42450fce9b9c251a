/*
 * Reads real time from the system, and simulated time from counters guarded by a mutex. In the
 * fake, sleeping or advancing moves the wall and monotonic readings together, while set_now()
 * moves the wall alone, so a deadline measured monotonically does not shift. The real clock is the
 * seam's fallback.
 */
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace platform {

UtcTime SystemClock::now_utc() const { return UtcTime::system_now(); }

QTimeZone SystemClock::local_zone() const {
  QByteArray tz = qgetenv("TZ");
  // POSIX allows a leading colon in TZ, so ":Europe/Paris" is looked up as "Europe/Paris". A value
  // Qt does not recognise falls through to the system zone.
  if (tz.startsWith(':')) tz.remove(0, 1);
  if (!tz.isEmpty()) {
    const QTimeZone zone(tz);
    if (zone.isValid()) return zone;
  }
  return QTimeZone::systemTimeZone();
}

qint64 SystemClock::monotonic_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::sleep_ms(qint64 ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

FakeClock::FakeClock(UtcTime start, const QByteArray& zone) : now_(start), zone_(zone) {}

UtcTime FakeClock::now_utc() const {
  std::lock_guard lock(mutex_);
  return now_;
}

QTimeZone FakeClock::local_zone() const {
  std::lock_guard lock(mutex_);
  return zone_;
}

qint64 FakeClock::monotonic_ms() const {
  std::lock_guard lock(mutex_);
  return monotonic_;
}

void FakeClock::sleep_ms(qint64 ms) {
  std::lock_guard lock(mutex_);
  // Counted even for a zero or negative pause, which moves no time.
  ++sleep_calls_;
  if (ms <= 0) return;
  slept_ += ms;
  monotonic_ += ms;
  now_ = now_.add_micros(ms * 1000);
}

void FakeClock::set_now(UtcTime t) {
  std::lock_guard lock(mutex_);
  now_ = t;
}

void FakeClock::advance_ms(qint64 ms) {
  std::lock_guard lock(mutex_);
  // A negative step counts as zero, so the monotonic reading never goes back.
  if (ms < 0) ms = 0;
  monotonic_ += ms;
  now_ = now_.add_micros(ms * 1000);
}

void FakeClock::set_zone(const QByteArray& iana_id) {
  std::lock_guard lock(mutex_);
  zone_ = QTimeZone(iana_id);
}

qint64 FakeClock::slept_ms() const {
  std::lock_guard lock(mutex_);
  return slept_;
}

int FakeClock::sleep_calls() const {
  std::lock_guard lock(mutex_);
  return sleep_calls_;
}

template <>
Clock& Seam<Clock>::fallback() {
  static SystemClock clock;
  return clock;
}

}  // namespace platform
