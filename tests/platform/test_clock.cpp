/*
 * Checks the system clock against TZ and the system time, the fake clock's arithmetic, and the
 * seam that decides which of the two current_clock() returns.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/clock.h"

using namespace platform;

TEST(Clock, SystemClockTakesTheLocalZoneFromTz) {
  SystemClock clock;
  EXPECT_EQ(clock.local_zone().id(), QByteArray("Asia/Jerusalem"));  // set by the test main
  // 2024-07-01 21:30 UTC is already the next day in Jerusalem (UTC+3 in summer).
  const UtcTime t = UtcTime::from_parts(2024, 7, 1, 21, 30);
  EXPECT_EQ(clock.to_local(t).date(), QDate(2024, 7, 2));
  EXPECT_EQ(clock.to_local(t).time(), QTime(0, 30));

  // The same clock object must follow a changed TZ, so the zone cannot be fixed at construction.
  // TZ belongs to the whole process, so it is put back for later tests.
  const QByteArray saved = qgetenv("TZ");
  qputenv("TZ", ":UTC");
  EXPECT_EQ(clock.to_local(t).date(), QDate(2024, 7, 1));
  qputenv("TZ", saved);
}

TEST(Clock, SystemClockMovesForward) {
  SystemClock clock;
  const qint64 m1 = clock.monotonic_ms();
  const UtcTime t1 = clock.now_utc();
  EXPECT_GE(clock.monotonic_ms(), m1);
  EXPECT_GE(clock.now_utc(), t1);
  // The two clocks are read one after the other, so they may differ by up to five seconds, counted
  // in microseconds.
  EXPECT_LT(std::llabs(clock.now_utc().micros() - UtcTime::system_now().micros()), 5'000'000);
}

TEST(Clock, FakeClockMovesOnlyWhenToldOrSleptOn) {
  FakeClock clock(UtcTime::from_parts(2024, 3, 10, 12, 0, 0, 250));
  EXPECT_EQ(clock.now_utc().to_iso(), QStringLiteral("2024-03-10T12:00:00.000250+00:00"));
  clock.sleep_ms(350);
  clock.sleep_ms(350);
  EXPECT_EQ(clock.monotonic_ms(), 700);
  EXPECT_EQ(clock.slept_ms(), 700);
  EXPECT_EQ(clock.sleep_calls(), 2);
  // The start's 250 microseconds plus two sleeps of 350 ms give 700,250 microseconds.
  EXPECT_EQ(clock.now_utc(), UtcTime::from_parts(2024, 3, 10, 12, 0, 0, 700250));
  clock.advance_ms(1000);
  EXPECT_EQ(clock.monotonic_ms(), 1700);
  EXPECT_EQ(clock.slept_ms(), 700);
  // Setting the wall clock back never moves the monotonic reading back.
  clock.set_now(UtcTime::from_parts(2020, 1, 1));
  EXPECT_EQ(clock.monotonic_ms(), 1700);
  EXPECT_EQ(clock.local_today(), QDate(2020, 1, 1));
  clock.set_zone("America/New_York");
  // Midnight UTC is 19:00 of the previous day in New York.
  EXPECT_EQ(clock.local_today(), QDate(2019, 12, 31));
}

TEST(Clock, SeamServesTheInstalledClockAndFallsBackToTheSystem) {
  EXPECT_NE(dynamic_cast<SystemClock*>(&current_clock()), nullptr);
  FakeClock fake;
  {
    // The inner block ends the seam before the last check.
    ScopedSeam<Clock> installed(fake);
    EXPECT_EQ(&current_clock(), &fake);
  }
  EXPECT_NE(dynamic_cast<SystemClock*>(&current_clock()), nullptr);
}
