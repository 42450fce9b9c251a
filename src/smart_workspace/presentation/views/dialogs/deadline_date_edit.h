#pragma once
// A date field that refuses a typed day its month does not have. QDateEdit on its own
// moves 31/02 to 28/02 while the text is typed or pasted, and puts its last value back
// when editing ends, so the user's mistake would turn silently into another date. Here
// such a text stays as typed until editing ends; then the field shows its last date
// again and remembers the refused text for the dialog to report.
#include <QDateEdit>
#include <QString>
#include <QTimeEdit>
#include <optional>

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
  // The right-click menu's Paste goes the way Ctrl+V goes.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _remember_if_refused(const QString& text) const;
  // A pasted date in any form the field reads goes into the text as typed; false
  // for text that is no date on its way.
  bool _insert_pasted(const QString& text);
  // A date typed in a form of its own (1/2/27, 10.12.2026, Eastern digits) becomes the field's date.
  void _take_typed_date();

  mutable QString rejected_text_;
  bool typing_ = false;  // a date typed as text, not section by section, since the field took the focus
};

// A time field that takes a time as people type it: over its whole text, or
// into the hour or the minutes after a click there ("21:05", "21.05", "2105",
// Eastern digits; an hour alone typed over the hour keeps the minutes). QTimeEdit
// on its own refuses each key that does not fit the section under the cursor, so
// the old time stayed. Such text stays as typed and becomes the field's time when
// editing ends. Text that does not read as a time stays in the field, marked (the
// "invalidTime" property), until the user types again or a time is set: the field
// never falls back to its last time behind the user's back.
class DeadlineTimeEdit : public QTimeEdit {
  Q_OBJECT

 public:
  explicit DeadlineTimeEdit(QWidget* parent = nullptr);

  QValidator::State validate(QString& input, int& pos) const override;

  // A time typed since the field took the focus becomes its time, or is refused.
  void take_typed_time();
  // The text refused when editing last ended, while the field shows it; else empty.
  QString refused_text() const;
  // Marks the field's text as one that does not read as a time.
  void refuse_shown_text();

 signals:
  void refused_changed();

 protected:
  // Leaving or entering the field keeps a refused text in sight.
  void focusOutEvent(QFocusEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  // A double-click selects the hour or the minutes under the mouse, not the whole text;
  // the right-click menu's Paste goes the way Ctrl+V goes.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A key of a time (a digit of any script, ":" or ".") goes into the text as typed;
  // false for any other key.
  bool _type_time_key(const QString& typed);
  // A pasted time goes in as a typed one: a whole time over the field wherever the
  // cursor stood, part of one as its keys would; false for text that is no time on
  // its way.
  bool _insert_pasted(const QString& text);
  std::optional<QTime> _typed_time() const;
  void _set_refused(const QString& text);
  // Puts a refused text back where the base showed its last time instead.
  void _show_refused(const QString& text);

  bool typing_ = false;  // a time typed as text since the field took the focus
  // The minutes an hour typed alone takes: the field's own after typing over its
  // hour, 0 after typing over the whole field ("21" is 21:00), else none.
  std::optional<int> hour_alone_minutes_;
  QString refused_text_;
};
