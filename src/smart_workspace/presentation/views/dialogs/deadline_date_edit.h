#pragma once
// A date field that refuses a typed day its month does not have. QDateEdit on its own
// moves 31/02 to 28/02 while the text is typed or pasted, and puts its last value back
// when editing ends, so the user's mistake would turn silently into another date. Here
// such a text stays as typed until editing ends; then the field shows its last date
// again and remembers the refused text for the dialog to report.
#include <QDateEdit>
#include <QString>
#include <QTimeEdit>

class DeadlineDateEdit : public QDateEdit {
  Q_OBJECT

 public:
  explicit DeadlineDateEdit(QWidget* parent = nullptr);

  // D/M/YYYY with a day and month in range that still names no date (31/04, 29/02/2025).
  static bool is_impossible_date_text(const QString& text);

  // The text refused when editing last ended, until the date changes, the user types
  // again or take_rejected_text() forgets it; empty when none.
  const QString& rejected_text() const { return rejected_text_; }
  QString take_rejected_text();

  QValidator::State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;

 protected:
  // Editing ends here; the base then shows the last date again.
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void _remember_if_refused(const QString& text) const;
  // A date typed in a form of its own (1/2/27, 10.12.2026, Eastern digits) becomes the field's date.
  void _take_typed_date();

  mutable QString rejected_text_;
  bool typing_ = false;  // a date typed as text, not section by section, since the field took the focus
};

// A time field that takes a time typed over its whole text ("21:05" after
// selecting all, or over a double-clicked hour): QTimeEdit on its own refuses
// each key that does not fit the section the cursor is in, so only the minutes
// changed. Such text stays as typed and becomes the field's time when editing
// ends and it reads as a time; otherwise the field shows its last time again.
class DeadlineTimeEdit : public QTimeEdit {
 public:
  explicit DeadlineTimeEdit(QWidget* parent = nullptr);

  QValidator::State validate(QString& input, int& pos) const override;

 protected:
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  // A double-click selects the hour or the minutes under the mouse, not the whole text.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _take_typed_time();

  bool typing_ = false;  // a time typed as text since the field took the focus
};
