// Due dates: calendar, business and year periods, the time of day in the local zone
// across daylight-saving changes, and the range stored times can hold.
#include <gtest/gtest.h>

#include <QTimeZone>
#include <cstdlib>
#include <ctime>

#include "platform/errors.h"
#include "smart_workspace/application/due_date_calculator.h"
#include "translations/translation_manager.h"

using namespace sw;

namespace {

// Runs the test under TZ=Asia/Jerusalem through the real clock's zone, restoring TZ after.
class JerusalemTime : public ::testing::Test {
 protected:
  void SetUp() override {
    // The text is copied into old_tz_ before setenv runs, because setenv may invalidate the
    // pointer that getenv returned.
    const char* old = std::getenv("TZ");
    // A separate flag is needed because an unset TZ and an empty one mean different things to the
    // C library; an empty string alone could not tell them apart.
    had_tz_ = old != nullptr;
    if (had_tz_) old_tz_ = old;
    setenv("TZ", "Asia/Jerusalem", 1);
    // The C library caches the zone, so it has to be told to read TZ again after a change, here
    // and in TearDown.
    tzset();
  }
  void TearDown() override {
    if (had_tz_)
      setenv("TZ", old_tz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  bool had_tz_ = false;
  std::string old_tz_;
};

QDate d(int y, int m, int day) { return QDate(y, m, day); }

}  // namespace

TEST_F(JerusalemTime, DueDateTable) {
  struct Case {
    const char* name;
    QDate base;
    int days;
    // The mode is plain text and not an enum, which lets a row pass an unknown one such as
    // "weekly"; it then counts calendar days.
    QString mode;
    // When empty, the due time is 17:00.
    std::optional<QTime> time;
    // A value above zero replaces both days and mode; zero behaves as if no years were given.
    std::optional<int> years;
    QDate due;
    QTime wall;
    int offset_hours;  // offset in force on the due date
  };
  const QString cal = DeadlineCalculationMode::CALENDAR_DAYS;
  const QString biz = DeadlineCalculationMode::BUSINESS_DAYS;
  // The base day itself is not counted. Ten business days from Sunday 2 March run 3 to 6 March
  // (four), 9 to 13 March (nine) and end on the 16th. Negative calendar days go back, while zero
  // or negative business days return the base date, even a Saturday.
  const Case cases[] = {
      // Base in winter time, due after the spring change: 17:00 at +03:00.
      {"21 calendar days", d(2025, 3, 10), 21, cal, {}, {}, d(2025, 3, 31), QTime(17, 0), 3},
      {"0 calendar days", d(2025, 3, 10), 0, cal, {}, {}, d(2025, 3, 10), QTime(17, 0), 2},
      {"negative calendar days", d(2025, 3, 10), -10, cal, {}, {}, d(2025, 2, 28), QTime(17, 0), 2},
      {"29 February plus 1 year", d(2024, 2, 29), 0, cal, {}, 1, d(2025, 2, 28), QTime(17, 0), 2},
      {"29 February plus 4 years", d(2024, 2, 29), 0, cal, {}, 4, d(2028, 2, 29), QTime(17, 0), 2},
      {"years override days and mode", d(2025, 3, 10), 21, biz, {}, 7, d(2032, 3, 10), QTime(17, 0), 2},
      {"zero years count days", d(2025, 3, 10), 21, cal, {}, 0, d(2025, 3, 31), QTime(17, 0), 3},
      // Thursday + 1 business day passes Friday and Saturday.
      {"business day over the weekend", d(2025, 3, 13), 1, biz, {}, {}, d(2025, 3, 16), QTime(17, 0), 2},
      {"business days from Wednesday", d(2025, 3, 12), 3, biz, {}, {}, d(2025, 3, 17), QTime(17, 0), 2},
      {"business day from Friday", d(2025, 3, 14), 1, biz, {}, {}, d(2025, 3, 16), QTime(17, 0), 2},
      {"business day from Sunday", d(2025, 3, 16), 1, biz, {}, {}, d(2025, 3, 17), QTime(17, 0), 2},
      {"10 business days", d(2025, 3, 2), 10, biz, {}, {}, d(2025, 3, 16), QTime(17, 0), 2},
      {"zero business days keep a Saturday", d(2025, 3, 15), 0, biz, {}, {}, d(2025, 3, 15), QTime(17, 0), 2},
      {"negative business days", d(2025, 3, 15), -4, biz, {}, {}, d(2025, 3, 15), QTime(17, 0), 2},
      {"unknown mode counts calendar days",
       d(2025, 3, 13),
       1,
       "weekly",
       {},
       {},
       d(2025, 3, 14),
       QTime(17, 0),
       2},
      {"23:30 kept across the spring change",
       d(2025, 3, 20),
       10,
       cal,
       QTime(23, 30),
       {},
       d(2025, 3, 30),
       QTime(23, 30),
       3},
      {"09:15 kept across the autumn change",
       d(2025, 10, 20),
       7,
       cal,
       QTime(9, 15),
       {},
       d(2025, 10, 27),
       QTime(9, 15),
       2},
      {"seconds dropped", d(2025, 3, 10), 1, cal, QTime(8, 5, 59), {}, d(2025, 3, 11), QTime(8, 5), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QDateTime due = calculate_due_date(c.base, c.days, c.mode, c.time, c.years);
    EXPECT_EQ(due.date(), c.due);
    EXPECT_EQ(due.time(), c.wall);
    // Wall time alone would not reveal a wrong offset. From 10 March at +02:00 to 31 March the
    // offset must become 10800 seconds, taken from the due date and not from the base date.
    EXPECT_EQ(due.offsetFromUtc(), c.offset_hours * 3600);
    // The stored UTC moment reads back as the same wall time.
    const QDateTime back = normalize_due_datetime(due).to_qdatetime().toTimeZone(QTimeZone("Asia/Jerusalem"));
    // For the first row, 17:00 at +03:00 is stored as 14:00 UTC and must come back as 17:00 on 31
    // March.
    EXPECT_EQ(back.date(), c.due);
    EXPECT_EQ(back.time(), c.wall);
  }
}

TEST_F(JerusalemTime, TimeOfDayIsReadInTheLocalZone) {
  // 20:30 UTC on a summer day is 23:30 in Jerusalem; the due date is in winter.
  const QDateTime chosen(d(2025, 8, 1), QTime(20, 30), Qt::UTC);
  // The chosen moment is turned into a wall time with the offset of its own date, +03:00 in
  // August, and that wall time is then placed on the due date. Using the winter offset for the
  // first step would give 22:30.
  const QDateTime due =
      calculate_due_date(d(2025, 10, 20), 10, DeadlineCalculationMode::CALENDAR_DAYS, chosen);
  EXPECT_EQ(due.date(), d(2025, 10, 30));
  EXPECT_EQ(due.time(), QTime(23, 30));
  EXPECT_EQ(due.offsetFromUtc(), 2 * 3600);
}

TEST_F(JerusalemTime, WallTimeTheClocksSkipStillGivesAValidMomentThatDay) {
  // Clocks go from 02:00 to 03:00 on Friday 28 March 2025.
  const QDateTime due = local_due_moment(d(2025, 3, 28), QTime(2, 30));
  // An assertion that stops the test, since date and time of an invalid QDateTime would tell
  // nothing.
  ASSERT_TRUE(due.isValid());
  EXPECT_EQ(due.date(), d(2025, 3, 28));
  // 02:30 does not exist that day, so the test leaves the exact result open and accepts the hour
  // right after the gap, on the same date.
  EXPECT_GE(due.time(), QTime(3, 0));
  EXPECT_LT(due.time(), QTime(4, 0));
}

TEST_F(JerusalemTime, DueDatesOutsideStorableYearsAreRefused) {
  const QString cal = DeadlineCalculationMode::CALENDAR_DAYS;
  // Each way of counting has to meet the upper limit: calendar days, then years, then business
  // days, all of which would land in year 10000. A null base date is refused with the same error.
  EXPECT_THROW(calculate_due_date(d(9999, 12, 31), 21, cal), ValueError);
  EXPECT_THROW(calculate_due_date(d(9999, 3, 1), 0, cal, std::nullopt, 1), ValueError);
  EXPECT_THROW(calculate_due_date(d(9999, 12, 28), 10, DeadlineCalculationMode::BUSINESS_DAYS), ValueError);
  EXPECT_THROW(calculate_due_date(QDate(), 21, cal), ValueError);
  // Shortly after midnight on 1 January of year 1 is still year 0 in UTC east of Greenwich.
  EXPECT_THROW(local_due_moment(d(1, 1, 1), QTime(0, 30), QTimeZone("Asia/Tokyo")), ValueError);
  // The last day that can be stored still works.
  const QDateTime last = calculate_due_date(d(9999, 12, 10), 21, cal);
  // 10 December plus 21 days is the 31st. At 17:00 local time it is 15:00 UTC, so the UTC date
  // checked next stays within year 9999 too.
  EXPECT_EQ(last.date(), d(9999, 12, 31));
  EXPECT_EQ(normalize_due_datetime(last).date(), d(9999, 12, 31));
}

TEST(DueDateNormalize, NaiveIsUtcAndOffsetsAreConverted) {
  // A QDateTime built without a zone is nominally local time in Qt, but its digits are taken as
  // UTC: 10:00 stays 10:00 and is not shifted by the machine's zone.
  EXPECT_EQ(normalize_due_datetime(QDateTime(d(2025, 5, 1), QTime(10, 0))),
            UtcTime::from_parts(2025, 5, 1, 10, 0));
  EXPECT_EQ(normalize_due_datetime(QDateTime(d(2025, 5, 1), QTime(12, 0), Qt::OffsetFromUTC, 3 * 3600)),
            UtcTime::from_parts(2025, 5, 1, 9, 0));
  // A named zone supplies its offset for the date. In May Jerusalem is at +03:00, so the result
  // equals that of the fixed offset above.
  EXPECT_EQ(normalize_due_datetime(QDateTime(d(2025, 5, 1), QTime(12, 0), QTimeZone("Asia/Jerusalem"))),
            UtcTime::from_parts(2025, 5, 1, 9, 0));
}

TEST(BusinessDays, CountAndLabelNameTheSameWeekend) {
  // Seven days in a row cover each weekday once; Friday is the 14th and Saturday the 15th.
  for (int i = 0; i < 7; ++i) {
    const QDate day = d(2025, 3, 9).addDays(i);  // Sunday to Saturday
    const bool weekend = day.dayOfWeek() == Qt::Friday || day.dayOfWeek() == Qt::Saturday;
    EXPECT_EQ(is_business_weekend(day), weekend) << day.toString().toStdString();
  }
  struct Case {
    const char* language;
    QString label;
  };
  const Case cases[] = {{"en", "Business days (excl. Fri/Sat)"},
                        {"he", "ימי עבודה (ללא שישי/שבת)"},
                        {"ar", "أيام عمل (باستثناء الجمعة/السبت)"}};
  for (const Case& c : cases) {
    const TranslationTable& table = TranslationManager::table_for(c.language);
    // A missing key comes back as the key itself, so an absent translation shows up as a wrong
    // label. The lambda refers to the table, which must stay alive while it is used.
    const Translator t = [&table](const QString& key) { return table.value(key, key); };
    // The weekend days are spelled out in the translations, so changing is_business_weekend means
    // changing the label in all three languages.
    EXPECT_EQ(business_days_label(t), c.label) << c.language;
  }
}
