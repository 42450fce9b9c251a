/*
 * Fixes how UtcTime converts between instants, ISO text and Qt's date type. The tests are tables
 * of inputs with expected results, and failures print the row's text. Together they require
 * microsecond precision through text, results always in UTC, and no value at all for text that is
 * not a valid date and time.
 */
#include <gtest/gtest.h>

#include <QTimeZone>

#include "platform/utc_time.h"

TEST(UtcTime, IsoTextCarriesMicrosecondsOnlyWhenNotZero) {
  struct Case {
    UtcTime t;
    const char* iso;
  };
  // The fraction is written with six digits, so 250 microseconds become .000250, and the year is
  // padded to four. One microsecond before 1970 must borrow from the whole day before it, giving
  // 23:59:59.999999 and not a negative fraction.
  for (const Case& c : {Case{UtcTime::from_parts(2024, 1, 15, 9, 0, 0), "2024-01-15T09:00:00+00:00"},
                        Case{UtcTime::from_parts(2024, 1, 15, 9, 0, 0, 250), "2024-01-15T09:00:00.000250+00:00"},
                        Case{UtcTime::from_parts(2024, 2, 29, 23, 59, 59, 999999), "2024-02-29T23:59:59.999999+00:00"},
                        Case{UtcTime::from_micros(0), "1970-01-01T00:00:00+00:00"},
                        Case{UtcTime::from_micros(-1), "1969-12-31T23:59:59.999999+00:00"},
                        Case{UtcTime::from_parts(999, 3, 1), "0999-03-01T00:00:00+00:00"}}) {
    EXPECT_EQ(c.t.to_iso(), QString::fromLatin1(c.iso));
    EXPECT_EQ(UtcTime::parse(c.t.to_iso()), c.t) << c.iso;
  }
  EXPECT_EQ(UtcTime::from_micros(-1).microsecond(), 999999);
  EXPECT_EQ(UtcTime::from_micros(-1).date(), QDate(1969, 12, 31));
}

TEST(UtcTime, ParsesZuluOffsetsAndNaiveTextIntoUtc) {
  const UtcTime nine = UtcTime::from_parts(2024, 1, 15, 9, 0, 0);
  struct Case {
    const char* text;
    UtcTime expected;
  };
  // The offset is subtracted to reach UTC: 14:30 at +0530 is 09:00, and 23:30 on the 14th at
  // -09:30 is 09:00 on the 15th. Text without an offset is read as UTC, and digits after the sixth
  // are cut off, not rounded.
  for (const Case& c : {Case{"2024-01-15T09:00:00Z", nine}, Case{"2024-01-15T09:00:00z", nine},
                        Case{"2024-01-15T09:00:00+00:00", nine}, Case{"2024-01-15T12:00:00+03:00", nine},
                        Case{"2024-01-15T14:30:00+0530", nine}, Case{"2024-01-15T04:00:00-05", nine},
                        Case{"2024-01-15T09:00:00", nine}, Case{"2024-01-15 09:00:00", nine},
                        Case{"2024-01-15T09:00", nine}, Case{" 2024-01-15T09:00:00Z ", nine},
                        Case{"2024-01-15", UtcTime::from_parts(2024, 1, 15)},
                        Case{"2024-01-14T23:30:00-09:30", nine},
                        Case{"2024-01-15T09:00:00.5Z", nine.add_micros(500000)},
                        Case{"2024-01-15T09:00:00.000001+00:00", nine.add_micros(1)},
                        Case{"2024-01-15T09:00:00.123456789Z", nine.add_micros(123456)},
                        Case{"2024-01-15T11:00:00.654321+02:00", nine.add_micros(654321)}}) {
    const auto parsed = UtcTime::parse(QString::fromLatin1(c.text));
    // Stops before the dereference below if the text was not parsed.
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed->to_iso(), c.expected.to_iso()) << c.text;
  }
}

TEST(UtcTime, RejectsWhatIsNotADateTime) {
  // Besides plain garbage, the list holds well-formed text with impossible values, such as 29
  // February in 2023, hour 24 or an offset of 24 hours, and valid text followed by extra
  // characters.
  for (const char* text : {"", "garbage", "2024-02-30T00:00:00Z", "2023-02-29", "2024-13-01", "2024-01-15T24:00:00",
                           "2024-01-15T09:60:00", "2024-01-15T09:00:00+24:00", "15/01/2024 09:00", "2024-1-5",
                           "2024-01-15T09:00:00Zjunk"}) {
    EXPECT_FALSE(UtcTime::parse(QString::fromLatin1(text)).has_value()) << text;
  }
}

TEST(UtcTime, QDateTimeKeepsOnlyMilliseconds) {
  const UtcTime t = UtcTime::from_parts(2024, 6, 1, 12, 0, 0, 123456);
  const QDateTime dt = t.to_qdatetime();
  EXPECT_EQ(dt.timeSpec(), Qt::UTC);
  // QDateTime holds whole milliseconds, so 123456 microseconds become 123 ms and come back as
  // 123000.
  EXPECT_EQ(dt.time(), QTime(12, 0, 0, 123));
  EXPECT_EQ(UtcTime::from_qdatetime(dt), UtcTime::from_parts(2024, 6, 1, 12, 0, 0, 123000));
  // A local QDateTime is converted, not read as UTC.
  const QDateTime local(QDate(2024, 6, 1), QTime(15, 0), QTimeZone("Asia/Jerusalem"));
  // Jerusalem is three hours ahead of UTC in June, so 15:00 there is 12:00 UTC.
  EXPECT_EQ(UtcTime::from_qdatetime(local), UtcTime::from_parts(2024, 6, 1, 12, 0, 0));
  EXPECT_LT(t, t.add_micros(1));
  EXPECT_EQ(t.micros_until(t.add_days(1)), 86400LL * 1000000);
}
