/*
 * Makes Qt's date, time and number editors show Western digits from left to right in every
 * interface language, and reads back what the user typed. The configure functions fix an editor's
 * direction first, then its format, then its popup calendar, which paints its own day cells and
 * converts the digits of its header. The setters fill an editor with its signals blocked. The
 * readers try the text in the line edit first and fall back to the value the editor holds.
 */
#include "smart_workspace/presentation/i18n/date_input.h"

#include <QAbstractSpinBox>
#include <QCalendar>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTextCharFormat>
#include <QTimeEdit>
#include <QToolButton>
#include <algorithm>

#include "smart_workspace/application/due_date_calculator.h"

namespace {

// An alpha of 36 out of 255 is about 14 percent, so the cell's background shows through the tint.
const QColor kTodayFill(44, 95, 138, 36);

QLineEdit* line_edit_of(const QAbstractSpinBox* box) {
  // QAbstractSpinBox keeps its line edit protected; it is its one direct QLineEdit child.
  return box ? box->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void make_ltr_editor(QAbstractSpinBox* box, const char* placeholder) {
  box->setLocale(western_number_locale());
  box->setLayoutDirection(Qt::LeftToRight);
  if (QLineEdit* line = line_edit_of(box)) {
    line->setLayoutDirection(Qt::LeftToRight);
    line->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A null placeholder leaves the line edit's own one in place.
    if (placeholder) line->setPlaceholderText(QString::fromUtf8(placeholder));
  }
}

// The line edit's text is what stands in the field now, even if the editor has not taken it as its
// value. The box must not be null: the fallback reads from it.
QString typed_text(const QAbstractSpinBox* box) {
  const QLineEdit* line = line_edit_of(box);
  return line ? line->text() : box->text();
}

}  // namespace

// ---------------------------------------------------------------- the calendar

WesternFormatCalendarWidget::WesternFormatCalendarWidget(const QString& language_code, QWidget* parent)
    : QCalendarWidget(parent) {
  // Turning the page gives the header a new month and year, so its digits are converted again.
  connect(this, &QCalendarWidget::currentPageChanged, this, [this] { _latinize_chrome(); });
  apply_language(language_code);
}

void WesternFormatCalendarWidget::apply_language(const QString& language_code) {
  setLocale(calendar_locale_for_language(language_code));
  // Has to follow setLocale, since a locale change puts the first day back to the locale's own.
  setFirstDayOfWeek(Qt::Sunday);
  // The weekend shown is the one the due-date calculator skips, not Qt's Saturday and Sunday.
  for (int day = Qt::Monday; day <= Qt::Sunday; ++day) {
    const auto weekday = static_cast<Qt::DayOfWeek>(day);
    QTextCharFormat format;
    if (std::find(sw::BUSINESS_WEEKEND.begin(), sw::BUSINESS_WEEKEND.end(), weekday) !=
        sw::BUSINESS_WEEKEND.end())
      format.setForeground(Qt::red);
    // Workdays are set too, with an empty format, which takes away the red Qt gives Saturday and
    // Sunday by default. The day cells do not show this colour, because paintCell picks its own.
    setWeekdayTextFormat(weekday, format);
  }
  setLayoutDirection(Qt::LeftToRight);
  setCalendar(QCalendar(QCalendar::System::Gregorian));
  // The year editor of the navigation is typed into: Latin digits there too.
  for (QSpinBox* year : findChildren<QSpinBox*>()) year->setLocale(western_number_locale());
  _latinize_chrome();
}

void WesternFormatCalendarWidget::showEvent(QShowEvent* event) {
  // The base class goes first, so any text it sets while showing is converted as well.
  QCalendarWidget::showEvent(event);
  _latinize_chrome();
}

void WesternFormatCalendarWidget::_latinize_chrome() {
  for (QToolButton* button : findChildren<QToolButton*>()) {
    const QString latin = latinize_digits(button->text());
    // Text is written back only when a digit changed, which spares the button a needless update.
    if (latin != button->text()) button->setText(latin);
  }
  for (QLabel* label : findChildren<QLabel*>()) {
    const QString latin = latinize_digits(label->text());
    if (latin != label->text()) label->setText(latin);
  }
}

// Replaces Qt's cell painting completely, so text formats set for a weekday or a date have no
// effect on the cells. Selection comes before today: a selected today gets the highlight without
// the tint.
void WesternFormatCalendarWidget::paintCell(QPainter* painter, const QRect& rect, QDate date) const {
  painter->save();
  const bool selected = date == selectedDate();
  // The grid also holds days of the neighbouring months, which are drawn in the paler placeholder
  // colour. The year is compared as well as the month.
  const bool in_month = date.month() == monthShown() && date.year() == yearShown();
  const bool today = date == QDate::currentDate();
  const QPalette& colors = palette();
  if (selected) {
    painter->fillRect(rect, colors.color(QPalette::Highlight));
    painter->setPen(colors.color(QPalette::HighlightedText));
  } else {
    if (today) painter->fillRect(rect, kTodayFill);
    painter->setPen(colors.color(in_month ? QPalette::Text : QPalette::PlaceholderText));
  }
  // QString::number ignores the locale, so the day is in Latin digits even under an Arabic one.
  painter->drawText(rect, Qt::AlignCenter, QString::number(date.day()));
  painter->restore();
}

// ---------------------------------------------------------------- editors

void attach_western_calendar(QDateTimeEdit* date_edit, const QString& language_code) {
  if (!date_edit) return;
  // A calendar attached earlier is kept and only gets the new language, so this can be called
  // again on each language change.
  if (auto* calendar = qobject_cast<WesternFormatCalendarWidget*>(date_edit->calendarWidget())) {
    calendar->apply_language(language_code);
    return;
  }
  // The editor is the parent and deletes the calendar with itself.
  date_edit->setCalendarWidget(new WesternFormatCalendarWidget(language_code, date_edit));
}

void configure_deadline_date_edit(QDateTimeEdit* date_edit, const QString& language_code) {
  if (!date_edit) return;
  // Left to right before the format: an editor that is right to left when it takes its
  // format reverses the sections, so 17:00 would read 00:17 and a date would start
  // with its year.
  make_ltr_editor(date_edit, DATE_PLACEHOLDER);
  date_edit->setDisplayFormat(date_display_format(language_code));
  attach_western_calendar(date_edit, language_code);
}

void configure_deadline_datetime_edit(QDateTimeEdit* datetime_edit, const QString& language_code) {
  if (!datetime_edit) return;
  make_ltr_editor(datetime_edit, DATETIME_PLACEHOLDER);
  datetime_edit->setDisplayFormat(datetime_display_format(language_code));
  // Qt accepts a calendar widget only while the popup is on and the format has a date part, so
  // both are set before the calendar is attached.
  datetime_edit->setCalendarPopup(true);
  attach_western_calendar(datetime_edit, language_code);
}

// Takes no language, as the time format is the same for all of them, and attaches no calendar.
void configure_deadline_time_edit(QDateTimeEdit* time_edit) {
  if (!time_edit) return;
  make_ltr_editor(time_edit, TIME_PLACEHOLDER);
  time_edit->setDisplayFormat(QString::fromLatin1(TIME_DISPLAY_FORMAT));
}

void configure_western_numerals_spin_box(QAbstractSpinBox* spin_box) {
  if (!spin_box) return;
  make_ltr_editor(spin_box, nullptr);
}

// The returned widget belongs to parent, or to the caller when parent is null. The child moves
// into it and is deleted with it; a null child gives an empty wrapper.
QWidget* wrap_ltr_input_island(QWidget* child, QWidget* parent) {
  auto* host = new QWidget(parent);
  host->setObjectName(QString::fromLatin1(WESTERN_DATE_ISLAND_NAME));
  host->setLayoutDirection(Qt::LeftToRight);
  auto* layout = new QHBoxLayout(host);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (child) {
    child->setParent(host);
    // Set on the child itself, so it does not depend on the direction of the surrounding form.
    child->setLayoutDirection(Qt::LeftToRight);
    layout->addWidget(child);
  }
  return host;
}

void set_date_edit_value(QDateTimeEdit* date_edit, const QDate& value, const QString& language_code) {
  if (!date_edit) return;
  // Filling in a value from code must not look like an edit by the user, so the editor's change
  // signals are held back until the function returns.
  const QSignalBlocker blocker(date_edit);
  date_edit->setDate(value);
  // Comes after setDate, which writes the editor's own text into the line and would replace this
  // one.
  if (QLineEdit* line = line_edit_of(date_edit))
    line->setText(_ltr_text(format_date_text(value, language_code)));
}

void set_datetime_edit_value(QDateTimeEdit* datetime_edit, const QDateTime& value,
                             const QString& language_code) {
  if (!datetime_edit) return;
  // A value with a zone or offset is shown as the local clock reads it; one without is local already.
  const QDateTime local = value.timeSpec() == Qt::LocalTime ? value : value.toLocalTime();
  const QSignalBlocker blocker(datetime_edit);
  datetime_edit->setDisplayFormat(datetime_display_format(language_code));
  datetime_edit->setLocale(western_number_locale());
  datetime_edit->setLayoutDirection(Qt::LeftToRight);
  datetime_edit->setDate(local.date());
  const QTime time = local.time();
  // Seconds are cut off, not rounded: 17:45:52 becomes 17:45:00.
  datetime_edit->setTime(QTime(time.hour(), time.minute(), 0));
}

QDate read_date_edit(const QDateTimeEdit* date_edit, const QString& language_code) {
  if (!date_edit) return {};
  // Text that parses wins over the editor's value, which can still be the older one while the user
  // is typing.
  if (const auto typed = parse_manual_date(typed_text(date_edit), language_code)) return *typed;
  return date_edit->date();
}

std::pair<int, int> read_time_edit_hhmm(const QDateTimeEdit* time_edit) {
  // A missing editor reads as 0:00, the same as midnight, so a caller that must tell them apart
  // has to check the pointer itself.
  if (!time_edit) return {0, 0};
  if (const auto typed = parse_manual_time(typed_text(time_edit))) return *typed;
  return {time_edit->time().hour(), time_edit->time().minute()};
}
