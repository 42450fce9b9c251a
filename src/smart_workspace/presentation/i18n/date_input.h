#pragma once
// Date, time and number editors that read the same in every interface language:
// DD/MM/YYYY and 24-hour HH:mm in Latin digits, left to right inside right-to-left
// dialogs. Only the pop-up calendar's month and weekday names follow the language.
// The pure rules (formats, parsing) are in date_input_rules.h.
#include <QCalendarWidget>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <utility>

#include "smart_workspace/application/date_input_rules.h"

class QAbstractSpinBox;
class QDateEdit;
class QDateTimeEdit;
class QTimeEdit;

// The date editors' pop-up calendar: names in the language, Sunday first, Gregorian,
// and every digit (day cells, month and year navigation) Latin.
class WesternFormatCalendarWidget : public QCalendarWidget {
  Q_OBJECT

 public:
  explicit WesternFormatCalendarWidget(const QString& language_code = QStringLiteral("en"),
                                       QWidget* parent = nullptr);

  void apply_language(const QString& language_code);

 protected:
  void showEvent(QShowEvent* event) override;
  void paintCell(QPainter* painter, const QRect& rect, QDate date) const override;

 private:
  // The navigation's texts with Eastern digits replaced by Latin ones.
  void _latinize_chrome();
};

// The caller switches the editor's calendar pop-up on first: Qt installs a calendar
// only on an editor whose pop-up is on.
void configure_deadline_date_edit(QDateTimeEdit* date_edit, const QString& language_code);
void configure_deadline_datetime_edit(QDateTimeEdit* datetime_edit, const QString& language_code);
void configure_deadline_time_edit(QDateTimeEdit* time_edit);
void configure_western_numerals_spin_box(QAbstractSpinBox* spin_box);
// Gives an existing Western calendar the language, else installs a new one.
void attach_western_calendar(QDateTimeEdit* date_edit, const QString& language_code);
// A left-to-right host ("wsWesternDateIsland") holding child; place the host, not the
// editor, in a right-to-left layout so the sections read day, month, year.
QWidget* wrap_ltr_input_island(QWidget* child, QWidget* parent = nullptr);

void set_date_edit_value(QDateTimeEdit* date_edit, const QDate& value, const QString& language_code = {});
// A value with a time zone is shown in local time; seconds are dropped.
void set_datetime_edit_value(QDateTimeEdit* datetime_edit, const QDateTime& value,
                             const QString& language_code = {});
// The typed text when it reads as a date (or time), else the editor's own value.
QDate read_date_edit(const QDateTimeEdit* date_edit, const QString& language_code = {});
std::pair<int, int> read_time_edit_hhmm(const QDateTimeEdit* time_edit);
