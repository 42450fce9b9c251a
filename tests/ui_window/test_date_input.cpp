/*
 * Checks the helpers that make Qt's date, time and number editors show Latin digits, day first and
 * left to right, whatever the language or window direction. The fixture makes Arabic (Israel) the
 * default locale before each test and puts the old one back afterwards, so an editor that merely
 * followed the default would show up. Most tests configure an editor, set or type a value, then
 * compare the text in its line with what the read helpers return. The rest look at the calendar
 * popup: its language, digits and weekend colours.
 */
#include <gtest/gtest.h>

#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTextCharFormat>
#include <QTimeEdit>
#include <QTimeZone>
#include <QToolButton>
#include <functional>

#include "smart_workspace/application/due_date_calculator.h"
#include "smart_workspace/presentation/i18n/date_input.h"

namespace {

// Looks for the two Unicode runs of Eastern digits, Arabic-Indic from U+0660 and the extended
// forms from U+06F0. "٢" is U+0662 and gives true, while "2026" gives false.
bool has_eastern_digit(const QString& text) {
  for (const QChar c : text) {
    const ushort u = c.unicode();
    if ((u >= 0x0660 && u <= 0x0669) || (u >= 0x06F0 && u <= 0x06F9)) return true;
  }
  return false;
}

// Searches direct children only, because a calendar popup below the editor has a year box with a
// line of its own.
QLineEdit* line_of(QAbstractSpinBox* box) {
  return box->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
}

// Text in the field that the editor has not taken in yet, as while the user types.
void type_into(QAbstractSpinBox* box, const char* text) {
  QLineEdit* line = line_of(box);
  // With the line's signals blocked the editor does not hear of the new text and keeps its old
  // value, so line and value disagree until a read helper chooses between them.
  const QSignalBlocker blocker(line);
  line->setText(QString::fromUtf8(text));
}

// The process default the program runs under: Arabic, whose own digits are Eastern.
class DateInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to be saved before the default is replaced, as QLocale() returns a copy of the current
    // default.
    saved_ = QLocale();
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Israel));
  }
  void TearDown() override { QLocale::setDefault(saved_); }
  QLocale saved_;
};

TEST_F(DateInputTest, SetThenReadRoundTripsInEveryLanguage) {
  // 5 March and 7 August are still valid dates with day and month swapped, so a reversed order
  // shows up as a wrong date rather than a failed read.
  const QDate dates[] = {QDate(2024, 3, 5), QDate(1999, 12, 31), QDate(2026, 8, 7)};
  for (const char* language : {"he", "ar", "en"}) {
    QDateEdit edit;
    edit.setCalendarPopup(true);
    configure_deadline_date_edit(&edit, language);
    for (const QDate& date : dates) {
      SCOPED_TRACE(std::string(language) + " " + date.toString(Qt::ISODate).toStdString());
      set_date_edit_value(&edit, date, language);
      // The editor may drop the direction marks as it takes the text in; the digits stay.
      QString shown = line_of(&edit)->text();
      // U+202D forces left-to-right order and U+202C ends it. Both are invisible but would make
      // the comparison fail.
      shown.remove(QChar(0x202D)).remove(QChar(0x202C));
      EXPECT_EQ(shown, date.toString("dd/MM/yyyy"));
      EXPECT_EQ(read_date_edit(&edit, language), date);
      EXPECT_EQ(edit.date(), date);
    }
  }
}

TEST_F(DateInputTest, SettingAValueSendsNoChangeSignal) {
  QDateEdit edit;
  int changes = 0;
  QObject::connect(&edit, &QDateEdit::dateChanged, [&] { ++changes; });
  // The new value differs from the date a fresh editor starts with, 1 January 2000, so a setter
  // that did not hold back the signal would be counted.
  set_date_edit_value(&edit, QDate(2030, 1, 2));
  QDateTimeEdit stamp;
  QObject::connect(&stamp, &QDateTimeEdit::dateTimeChanged, [&] { ++changes; });
  set_datetime_edit_value(&stamp, QDateTime(QDate(2030, 1, 2), QTime(8, 0)));
  EXPECT_EQ(changes, 0);
}

TEST_F(DateInputTest, TypedTextCountsBeforeTheEditorsOwnValue) {
  QDateEdit date_edit;
  configure_deadline_date_edit(&date_edit, "he");
  // This is the value that text which is not a date falls back to.
  set_date_edit_value(&date_edit, QDate(2024, 1, 1));
  struct DateCase {
    const char* typed;
    QDate expected;
  };
  const DateCase date_cases[] = {
      {"7/8/2026", QDate(2026, 8, 7)},
      {"2026-08-07", QDate(2026, 8, 7)},
      {"٠٧/٠٨/٢٠٢٦", QDate(2026, 8, 7)},
      {"soon", QDate(2024, 1, 1)},  // not a date: the editor's own value
  };
  for (const DateCase& c : date_cases) {
    type_into(&date_edit, c.typed);
    // Reading does not store what it parsed. "soon" comes after three rows that gave 7 August 2026
    // and still returns 1 January 2024. The language passed here also differs from the one the
    // editor was configured with.
    EXPECT_EQ(read_date_edit(&date_edit, "ar"), c.expected) << c.typed;
  }

  QTimeEdit time_edit;
  configure_deadline_time_edit(&time_edit);
  time_edit.setTime(QTime(9, 15));
  struct TimeCase {
    const char* typed;
    std::pair<int, int> expected;
  };
  // A single-digit hour and a dot as separator are accepted. "24:00" is past the last hour, so it
  // counts as no time and gives the editor's own 9:15.
  const TimeCase time_cases[] = {
      {"17:30", {17, 30}}, {"7:05", {7, 5}}, {"24:00", {9, 15}}, {"17.30", {17, 30}}, {"soon", {9, 15}}};
  for (const TimeCase& c : time_cases) {
    type_into(&time_edit, c.typed);
    EXPECT_EQ(read_time_edit_hhmm(&time_edit), c.expected) << c.typed;
  }
}

TEST_F(DateInputTest, EditorsShowLatinDigitsLeftToRightWithTheirPlaceholders) {
  QDateEdit date_edit(QDate(2026, 8, 7));
  date_edit.setCalendarPopup(true);
  configure_deadline_date_edit(&date_edit, "ar");
  QDateTimeEdit datetime_edit(QDateTime(QDate(2026, 8, 7), QTime(17, 30)));
  configure_deadline_datetime_edit(&datetime_edit, "ar");
  QTimeEdit time_edit(QTime(17, 30));
  configure_deadline_time_edit(&time_edit);
  QSpinBox days;
  days.setRange(0, 100000);
  days.setValue(1234);
  configure_western_numerals_spin_box(&days);

  // Holds the editors through their common base class, so one loop can check four different kinds.
  struct Expect {
    QAbstractSpinBox* box;
    QString text;
    QString placeholder;
  };
  const Expect expects[] = {{&date_edit, "07/08/2026", "DD/MM/YYYY"},
                            {&datetime_edit, "07/08/2026 17:30", "DD/MM/YYYY HH:mm"},
                            {&time_edit, "17:30", "17:30"},
                            {&days, "1234", ""}};
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.text.toStdString());
    EXPECT_EQ(e.box->text(), e.text);
    EXPECT_EQ(e.box->layoutDirection(), Qt::LeftToRight);
    QLineEdit* line = line_of(e.box);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(line->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_EQ(line->placeholderText(), e.placeholder);
  }
  // Nothing in this test turned the popup on for the date and time editor, so the configure call
  // must have done it.
  EXPECT_TRUE(datetime_edit.calendarPopup());
  EXPECT_TRUE(qobject_cast<WesternFormatCalendarWidget*>(date_edit.calendarWidget()));
  EXPECT_TRUE(qobject_cast<WesternFormatCalendarWidget*>(datetime_edit.calendarWidget()));
}

TEST_F(DateInputTest, AttachingAgainOnlyChangesTheCalendarsLanguage) {
  QDateEdit edit;
  edit.setCalendarPopup(true);
  configure_deadline_date_edit(&edit, "he");
  QCalendarWidget* calendar = edit.calendarWidget();
  ASSERT_TRUE(qobject_cast<WesternFormatCalendarWidget*>(calendar));
  EXPECT_EQ(calendar->locale().language(), QLocale::Hebrew);
  // The code is trimmed, its case ignored and its region dropped: " EN-us " gives English with
  // United Kingdom as territory, not the United States.
  attach_western_calendar(&edit, " EN-us ");
  // The calendar must be the same object as before, so a pointer taken earlier stays valid.
  EXPECT_EQ(edit.calendarWidget(), calendar);
  EXPECT_EQ(calendar->locale().language(), QLocale::English);
  EXPECT_EQ(calendar->locale().territory(), QLocale::UnitedKingdom);
}

TEST_F(DateInputTest, ArabicCalendarNamesInArabicAndCountsInLatinDigits) {
  // Without the calendar's own care, Arabic (Israel) writes its years in Eastern digits.
  ASSERT_TRUE(has_eastern_digit(QLocale(QLocale::Arabic, QLocale::Israel).toString(2026)));

  WesternFormatCalendarWidget calendar("ar");
  calendar.setCurrentPage(2026, 8);
  calendar.show();
  EXPECT_EQ(calendar.locale().language(), QLocale::Arabic);
  EXPECT_EQ(calendar.firstDayOfWeek(), Qt::Sunday);
  EXPECT_EQ(calendar.layoutDirection(), Qt::LeftToRight);
  // Records that some button really showed 2026. Without it the digit check would also pass on
  // buttons with no text.
  bool year_shown = false;
  for (QToolButton* button : calendar.findChildren<QToolButton*>()) {
    EXPECT_FALSE(has_eastern_digit(button->text())) << button->text().toStdString();
    year_shown = year_shown || button->text().contains("2026");
  }
  EXPECT_TRUE(year_shown);
  // Turning the page writes the new year in Latin digits as well.
  calendar.setCurrentPage(2031, 1);
  for (QToolButton* button : calendar.findChildren<QToolButton*>())
    EXPECT_FALSE(has_eastern_digit(button->text())) << button->text().toStdString();
  for (QSpinBox* year : calendar.findChildren<QSpinBox*>()) EXPECT_FALSE(has_eastern_digit(year->text()));
}

TEST_F(DateInputTest, IslandKeepsTheDayFirstInsideARightToLeftDialog) {
  QDialog dialog;
  dialog.setLayoutDirection(Qt::RightToLeft);
  auto* row = new QHBoxLayout(&dialog);
  auto* edit = new QDateEdit(QDate(2026, 8, 7));
  edit->setCalendarPopup(true);
  configure_deadline_date_edit(edit, "he");
  // The wrapper becomes the editor's parent and carries the left-to-right direction, while the
  // dialog around it stays right to left.
  QWidget* island = wrap_ltr_input_island(edit, &dialog);
  row->addWidget(island);
  EXPECT_EQ(island->objectName(), QString("wsWesternDateIsland"));
  EXPECT_EQ(island->layoutDirection(), Qt::LeftToRight);
  EXPECT_EQ(edit->parentWidget(), island);
  EXPECT_EQ(edit->layoutDirection(), Qt::LeftToRight);
  EXPECT_EQ(edit->text(), QString("07/08/2026"));
  // With no margins or spacing the wrapper takes no room of its own in the row.
  EXPECT_EQ(island->layout()->contentsMargins(), QMargins());
  EXPECT_EQ(island->layout()->spacing(), 0);
}

// An editor made inside a right-to-left window (the program's default direction)
// used to take its format reversed: 17:00 showed and read back as 00:17.
TEST_F(DateInputTest, EditorsMadeInsideARightToLeftWindowKeepTheirSectionOrder) {
  // The configure functions take the base class QDateTimeEdit, so a single kind of editor can be
  // put through all three.
  struct Case {
    const char* kind;
    std::function<void(QDateTimeEdit*)> configure;
    QString shown;
  } cases[] = {
      {"time", [](QDateTimeEdit* e) { configure_deadline_time_edit(e); }, "17:05"},
      {"date", [](QDateTimeEdit* e) { configure_deadline_date_edit(e, "en"); }, "07/08/2026"},
      {"date and time", [](QDateTimeEdit* e) { configure_deadline_datetime_edit(e, "he"); },
       "07/08/2026 17:05"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    QWidget window;
    window.setLayoutDirection(Qt::RightToLeft);
    auto* edit = new QDateTimeEdit(&window);
    // Confirms the starting point: a child takes its direction from the window, so the configure
    // call really meets a right-to-left editor.
    ASSERT_TRUE(edit->isRightToLeft());
    c.configure(edit);
    edit->setDateTime(QDateTime(QDate(2026, 8, 7), QTime(17, 5)));
    EXPECT_EQ(line_of(edit)->text(), c.shown);
    // This holds for the date-only row too. Its line shows "07/08/2026", which contains no time,
    // so the result comes from the editor's own 17:05.
    EXPECT_EQ(read_time_edit_hhmm(edit), std::make_pair(17, 5));
  }
}

TEST_F(DateInputTest, DateTimeValuesShowTheLocalClockWithoutSeconds) {
  // The tests run in Asia/Jerusalem: summer time is UTC+3.
  QDateTimeEdit edit;
  // A format that shows only the year is set first, so the full text expected below proves that
  // the setter brings its own format.
  edit.setDisplayFormat("yyyy");
  // 9:30:45 UTC is 12:30:45 on the local summer clock, and dropping the seconds leaves 12:30:00.
  set_datetime_edit_value(&edit, QDateTime(QDate(2026, 8, 7), QTime(9, 30, 45), Qt::UTC), "ar");
  EXPECT_EQ(edit.dateTime(), QDateTime(QDate(2026, 8, 7), QTime(12, 30, 0)));
  EXPECT_EQ(edit.text(), QString("07/08/2026 12:30"));
  EXPECT_EQ(edit.layoutDirection(), Qt::LeftToRight);

  set_datetime_edit_value(&edit, QDateTime(QDate(2026, 1, 2), QTime(23, 59, 59)));
  // Seconds are cut, not rounded: 23:59:59 becomes 23:59:00 and does not run over into the next
  // day.
  EXPECT_EQ(edit.dateTime(), QDateTime(QDate(2026, 1, 2), QTime(23, 59, 0)));
}

}  // namespace

// The calendar marks as weekend the days the due-date calculator skips.
TEST_F(DateInputTest, CalendarWeekendIsTheCalculatorsWeekend) {
  WesternFormatCalendarWidget calendar("he");
  for (int day = Qt::Monday; day <= Qt::Sunday; ++day) {
    const auto weekday = static_cast<Qt::DayOfWeek>(day);
    // 13 December 2026 is a Sunday. Qt numbers Monday 1 to Sunday 7, so day % 7 adds 0 for Sunday,
    // 1 for Monday and 6 for Saturday, which lands on the matching weekday.
    const bool skipped = sw::is_business_weekend(QDate(2026, 12, 13).addDays(day % 7));
    // Compares both ways: a skipped day must be red, and a working day must not be.
    EXPECT_EQ(calendar.weekdayTextFormat(weekday).foreground().color() == QColor(Qt::red), skipped) << day;
  }
}
