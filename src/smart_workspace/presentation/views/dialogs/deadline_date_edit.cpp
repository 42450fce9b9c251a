#include "smart_workspace/presentation/views/dialogs/deadline_date_edit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTimer>

#include "smart_workspace/application/date_input_rules.h"

namespace {

// Digits of any script and ":": a time on its way.
bool is_time_typing(const QString& text) {
  bool digit = false;
  for (const QChar c : text) {
    if (c.isDigit())
      digit = true;
    else if (!(c == QLatin1Char(':') || c.isSpace() || c.category() == QChar::Other_Format))
      return false;
  }
  return digit;
}

// Digits of any script, the separators and spaces: a date on its way, in any of
// the forms the field reads.
bool is_date_typing(const QString& text) {
  bool digit = false;
  for (const QChar c : text) {
    if (c.isDigit())
      digit = true;
    else if (!(c == QLatin1Char('/') || c == QLatin1Char('.') || c == QLatin1Char('-') || c.isSpace() ||
               c.category() == QChar::Other_Format))
      return false;
  }
  return digit;
}

}  // namespace

DeadlineDateEdit::DeadlineDateEdit(QWidget* parent) : QDateEdit(parent) {
  // A new valid date makes an earlier refusal stale.
  connect(this, &QDateEdit::dateChanged, this, [this] { rejected_text_.clear(); });
  // So does typing anew; a new refused text is remembered when that editing ends.
  connect(lineEdit(), &QLineEdit::textEdited, this, [this] { rejected_text_.clear(); });
}

void DeadlineDateEdit::_remember_if_refused(const QString& text) const {
  if (is_impossible_date_text(text)) rejected_text_ = text;
}

void DeadlineDateEdit::_take_typed_date() {
  const QString text = lineEdit()->text();
  _remember_if_refused(text);
  if (!rejected_text_.isEmpty()) return;
  // The base would put its last date back over a date typed in another form.
  if (const auto date = parse_manual_date(text); date && *date >= minimumDate() && *date <= maximumDate())
    setDate(*date);
}

void DeadlineDateEdit::focusOutEvent(QFocusEvent* event) {
  _take_typed_date();
  typing_ = false;
  QDateEdit::focusOutEvent(event);
}

bool DeadlineDateEdit::focusNextPrevChild(bool next) {
  // Tab after a date typed as a whole leaves the field; the base would step
  // through sections it no longer knows the places of.
  if (!typing_) return QDateEdit::focusNextPrevChild(next);
  _take_typed_date();
  typing_ = false;
  return QWidget::focusNextPrevChild(next);
}

void DeadlineDateEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) _take_typed_date();
  // A date pasted in a form of its own (Eastern digits, 1.3.27) goes into the
  // text as a typed one does; the base refuses all of it.
  if (event->matches(QKeySequence::Paste)) {
    const QString pasted = QGuiApplication::clipboard()->text().trimmed();
    if (is_date_typing(pasted)) {
      rejected_text_.clear();
      typing_ = true;
      {
        const QSignalBlocker quiet(lineEdit());
        lineEdit()->insert(pasted);
      }
      event->accept();
      return;
    }
  }
  // Typed over the whole field, or into a date not yet in the field's form, a
  // key goes into the text as typed: the base would put it into one section
  // and take "/" and "." for a jump to the next.
  QLineEdit* line = lineEdit();
  const QString typed = event->text();
  const bool plain = !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
  if (plain && !typed.isEmpty() && is_date_typing(typed + QLatin1Char('0'))) {
    QString current = line->text();
    int pos = line->cursorPosition();
    const bool whole = line->hasSelectedText() && line->selectedText() == current;
    if (whole || QDateEdit::validate(current, pos) != QValidator::Acceptable) {
      // Quietly: the base would read the text at each cursor move and put its
      // last date back over a date that is still being typed.
      rejected_text_.clear();
      typing_ = true;
      {
        const QSignalBlocker quiet(line);
        line->insert(typed);
      }
      event->accept();
      return;
    }
  }
  QDateEdit::keyPressEvent(event);
}

bool DeadlineDateEdit::is_impossible_date_text(const QString& text) {
  QString plain = latinize_digits(text);
  for (const char16_t mark : {u'\u200E', u'\u200F', u'\u202A', u'\u202B', u'\u202C', u'\u202D', u'\u202E'})
    plain.remove(QChar(mark));
  static const QRegularExpression form(
      QStringLiteral("^\\s*([0-9]{1,2})[/.-]([0-9]{1,2})[/.-]([0-9]{4})\\s*$"));
  const auto m = form.match(plain);
  if (!m.hasMatch()) return false;
  const int day = m.captured(1).toInt();
  const int month = m.captured(2).toInt();
  const int year = m.captured(3).toInt();
  return day >= 1 && day <= 31 && month >= 1 && month <= 12 && !QDate::isValid(year, month, day);
}

QString DeadlineDateEdit::take_rejected_text() {
  QString text = rejected_text_;
  rejected_text_.clear();
  return text;
}

QValidator::State DeadlineDateEdit::validate(QString& input, int& pos) const {
  // Not acceptable, but not corrected either: the base would move the day into the month.
  if (is_impossible_date_text(input)) return QValidator::Intermediate;
  QString copy = input;
  int copy_pos = pos;
  const QValidator::State state = QDateEdit::validate(copy, copy_pos);
  // The base takes keys only where they fit its sections and puts its last date
  // back over anything else: "1/2/27" or "10.12.2026" typed over the field would
  // lose every key. Such text stays as typed until editing ends.
  if (copy != input && is_date_typing(input)) return QValidator::Intermediate;
  if (state != QValidator::Invalid) {
    input = copy;
    pos = copy_pos;
    return state;
  }
  return is_date_typing(input) ? QValidator::Intermediate : QValidator::Invalid;
}

void DeadlineDateEdit::fixup(QString& input) const {
  if (is_impossible_date_text(input)) {
    _remember_if_refused(input);
    return;
  }
  QDateEdit::fixup(input);
}

// ---------------------------------------------------------------- the time field

DeadlineTimeEdit::DeadlineTimeEdit(QWidget* parent) : QTimeEdit(parent) {
  lineEdit()->installEventFilter(this);
}

bool DeadlineTimeEdit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lineEdit() && event->type() == QEvent::MouseButtonDblClick && !typing_) {
    const auto* click = static_cast<QMouseEvent*>(event);
    if (click->button() == Qt::LeftButton) {
      const int at = lineEdit()->cursorPositionAt(click->position().toPoint());
      const int colon = lineEdit()->text().indexOf(QLatin1Char(':'));
      const Section section = colon < 0 || at <= colon ? HourSection : MinuteSection;
      // After the click's release, which would move the selection to the cursor's section.
      QTimer::singleShot(0, this, [this, section] { setSelectedSection(section); });
      return true;
    }
  }
  return QTimeEdit::eventFilter(watched, event);
}

void DeadlineTimeEdit::_take_typed_time() {
  if (!typing_) return;
  typing_ = false;
  const auto typed = parse_manual_time(lineEdit()->text());
  if (!typed) return;  // the base shows the last time again
  const QTime time(typed->first, typed->second);
  if (time >= minimumTime() && time <= maximumTime()) setTime(time);
}

void DeadlineTimeEdit::focusOutEvent(QFocusEvent* event) {
  _take_typed_time();
  QTimeEdit::focusOutEvent(event);
}

bool DeadlineTimeEdit::focusNextPrevChild(bool next) {
  if (!typing_) return QTimeEdit::focusNextPrevChild(next);
  _take_typed_time();
  return QWidget::focusNextPrevChild(next);
}

void DeadlineTimeEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) _take_typed_time();
  // Typed over the whole field, or into a time not yet in the field's form, a key
  // goes into the text as typed; the base would take it only where it fits the
  // section under the cursor.
  QLineEdit* line = lineEdit();
  const QString typed = event->text();
  const bool plain = !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
  if (plain && !typed.isEmpty() && is_time_typing(typed + QLatin1Char('0'))) {
    QString current = line->text();
    int pos = line->cursorPosition();
    const bool whole = line->hasSelectedText() && line->selectedText() == current;
    if (whole || typing_ || QTimeEdit::validate(current, pos) != QValidator::Acceptable) {
      typing_ = true;
      {
        // Quietly: the base would read the half-typed text and put its last time back.
        const QSignalBlocker quiet(line);
        line->insert(typed);
      }
      event->accept();
      return;
    }
  }
  QTimeEdit::keyPressEvent(event);
}

QValidator::State DeadlineTimeEdit::validate(QString& input, int& pos) const {
  QString copy = input;
  int copy_pos = pos;
  const QValidator::State state = QTimeEdit::validate(copy, copy_pos);
  // A time typed as text stays as typed until editing ends.
  if (typing_ && is_time_typing(input) && (state == QValidator::Invalid || copy != input))
    return QValidator::Intermediate;
  input = copy;
  pos = copy_pos;
  return state;
}
