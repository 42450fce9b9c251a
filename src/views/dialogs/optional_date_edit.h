#pragma once
// A date field that may hold no date: a left-to-right line input showing DD/MM/YYYY
// with Latin digits, a calendar button and a Clear button. Unset, it shows today's
// date muted as a starting point. Typed text that is no date (31/02, 29/02 of a
// common year, a year past 9999, nothing at all) is kept as typed and marked, so
// the owner can refuse to go on until it is fixed or cleared.
#include <QDate>
#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "core/settings/theme_manager.h"
#include "core/ui/look_protocol.h"

class QToolButton;
class WesternFormatCalendarWidget;

class OptionalDateEdit : public QWidget, public Themeable {
  Q_OBJECT
 public:
  static constexpr const char* LINE_EDIT_NAME = "clientIdentityDateEdit";
  // Shown (and tooltip) when typed text is refused.
  static constexpr const char* INVALID_DATE_KEY = "Client identity invalid date";

  explicit OptionalDateEdit(std::function<QString(const QString&)> translator = {}, QWidget* parent = nullptr,
                            const ThemeColors* theme = nullptr);

  // A date read from the text (ISO, D/M/Y, D.M.Y, D-M-Y) sets the field, anything
  // else unsets it with today's value. No signal.
  void set_iso_date(const QString& text);
  // yyyy-mm-dd, empty when unset.
  QString iso_date() const;
  // Unset, value today; emits dateChanged.
  void clear();

  bool is_set() const { return set_; }
  QDate value() const { return value_; }
  // Typed text was refused and is still shown as typed.
  bool has_invalid_text() const { return invalid_; }
  // Reads the typed text as editing-finished does; false when it was refused.
  bool commit_typed_text();
  // Text typed and not yet read as editing-finished reads it (refused text too).
  bool has_typed_text() const { return invalid_ || (line_ && line_->text() != written_); }

  // Colours of the window's theme; none gives the fixed light ones.
  void apply_theme(const ThemeColors& colors) override;

  QLineEdit* line_edit() const { return line_; }
  QToolButton* calendar_button() const { return calendar_button_; }
  QToolButton* clear_button() const { return clear_button_; }
  // The open calendar pop-up, if any.
  QFrame* calendar_popup() const { return popup_; }
  WesternFormatCalendarWidget* calendar() const;
  void open_calendar();

 signals:
  void dateChanged();
  // Typed text could not be read as a date; it stays in the field.
  void invalidDateTyped();

 private:
  QString t(const QString& key) const { return translator_ ? translator_(key) : key; }
  void refresh();
  void pick(const QDate& date);
  QString shown_text() const;

  std::function<QString(const QString&)> translator_;
  bool set_ = false;
  bool invalid_ = false;
  QDate value_;
  QString written_;  // the text the field wrote itself
  QLineEdit* line_ = nullptr;
  QToolButton* calendar_button_ = nullptr;
  QToolButton* clear_button_ = nullptr;
  QPointer<QFrame> popup_;
  ThemeColors colors_;
};
