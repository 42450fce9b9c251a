#include "smart_workspace/presentation/views/dialogs/deadline_date_edit.h"

#include <QAction>
#include <QChildEvent>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <functional>

#include "smart_workspace/application/date_input_rules.h"

namespace {

// When the line's right-click menu is made: its Paste entry (found by its name or by
// the paste key it shows, since its text is translated) hands the clipboard to
// `insert` first, and to the line's own paste only when `insert` does not take it.
void reroute_menu_paste(QEvent* polished, QLineEdit* line, QObject* owner,
                        const std::function<bool(const QString&)>& insert) {
  auto* menu = qobject_cast<QMenu*>(static_cast<QChildEvent*>(polished)->child());
  if (!menu) return;
  const QString paste_key =
      QLatin1Char('\t') + QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
  for (QAction* action : menu->actions()) {
    if (action->objectName() != QLatin1String("edit-paste") && !action->text().endsWith(paste_key)) continue;
    QObject::disconnect(action, &QAction::triggered, line, nullptr);
    QObject::connect(action, &QAction::triggered, owner, [line, insert] {
      if (!insert(QGuiApplication::clipboard()->text())) line->paste();
    });
  }
}

// Digits of any script, ":" and ".": a time on its way ("21:05", "21.05", "2105").
bool is_time_typing(const QString& text) {
  bool digit = false;
  for (const QChar c : text) {
    if (c.isDigit())
      digit = true;
    else if (!(c == QLatin1Char(':') || c == QLatin1Char('.') || c.isSpace() ||
               c.category() == QChar::Other_Format))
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
  // The right-click menu is the line's own; its Paste is rerouted when it shows.
  lineEdit()->installEventFilter(this);
}

bool DeadlineDateEdit::eventFilter(QObject* watched, QEvent* event) {
  // The menu's Paste takes a date as Ctrl+V does; the line's own would go through
  // the base, which refuses a date in another form.
  if (watched == lineEdit() && event->type() == QEvent::ChildPolished)
    reroute_menu_paste(event, lineEdit(), this, [this](const QString& text) { return _insert_pasted(text); });
  return QDateEdit::eventFilter(watched, event);
}

bool DeadlineDateEdit::_insert_pasted(const QString& text) {
  const QString pasted = text.trimmed();
  if (!is_date_typing(pasted)) return false;
  rejected_text_.clear();
  typing_ = true;
  // Quietly, as typed keys go: the base would put its last date back.
  const QSignalBlocker quiet(lineEdit());
  // A whole date takes the field's place wherever the cursor stood.
  if (parse_manual_date(pasted)) lineEdit()->selectAll();
  lineEdit()->insert(pasted);
  return true;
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
  if (event->matches(QKeySequence::Paste) && _insert_pasted(QGuiApplication::clipboard()->text())) {
    event->accept();
    return;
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
  // A new time, or text the field writes itself, ends a refusal.
  connect(this, &QTimeEdit::timeChanged, this, [this] { _set_refused({}); });
  connect(lineEdit(), &QLineEdit::textChanged, this, [this](const QString& text) {
    if (text != refused_text_) _set_refused({});
  });
}

bool DeadlineTimeEdit::eventFilter(QObject* watched, QEvent* event) {
  // The menu's Paste takes a time as Ctrl+V does (see the date's).
  if (watched == lineEdit() && event->type() == QEvent::ChildPolished)
    reroute_menu_paste(event, lineEdit(), this, [this](const QString& text) { return _insert_pasted(text); });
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

void DeadlineTimeEdit::_set_refused(const QString& text) {
  if (text == refused_text_) return;
  refused_text_ = text;
  setProperty("invalidTime", !refused_text_.isEmpty());
  style()->unpolish(this);
  style()->polish(this);
  update();
  emit refused_changed();
}

QString DeadlineTimeEdit::refused_text() const {
  // The base rewrites its text quietly when a time is set: a refusal lasts only
  // while its text is the one shown.
  return lineEdit()->text() == refused_text_ ? refused_text_ : QString();
}

void DeadlineTimeEdit::refuse_shown_text() {
  _set_refused(lineEdit()->text().trimmed().isEmpty() ? QString() : lineEdit()->text());
}

std::optional<QTime> DeadlineTimeEdit::_typed_time() const {
  const QString text = lineEdit()->text();
  if (const auto typed = parse_manual_time(text)) return QTime(typed->first, typed->second);
  // An hour alone, typed over the hour, keeps the minutes.
  if (!hour_alone_minutes_) return std::nullopt;
  const QString digits = latinize_digits(text).trimmed();
  static const QRegularExpression hour(QStringLiteral("^[0-9]{1,2}$"));
  if (!hour.match(digits).hasMatch() || digits.toInt() > 23) return std::nullopt;
  return QTime(digits.toInt(), *hour_alone_minutes_);
}

void DeadlineTimeEdit::take_typed_time() {
  if (!typing_) return;
  typing_ = false;
  const std::optional<QTime> time = _typed_time();
  hour_alone_minutes_.reset();
  if (time && *time >= minimumTime() && *time <= maximumTime()) {
    _set_refused({});
    setTime(*time);
    return;
  }
  // Kept and marked for the user to mend; an empty text gives the last time back.
  const QString text = lineEdit()->text();
  if (!text.trimmed().isEmpty()) _set_refused(text);
}

void DeadlineTimeEdit::_show_refused(const QString& text) {
  if (text.isEmpty() || lineEdit()->text() == text) return;
  {
    const QSignalBlocker quiet(lineEdit());
    lineEdit()->setText(text);
  }
  refused_text_ = text;
  emit refused_changed();
}

void DeadlineTimeEdit::focusOutEvent(QFocusEvent* event) {
  take_typed_time();
  const QString refused = refused_text();
  QTimeEdit::focusOutEvent(event);  // shows the last time again
  _show_refused(refused);
}

void DeadlineTimeEdit::focusInEvent(QFocusEvent* event) {
  const QString refused = refused_text();
  QTimeEdit::focusInEvent(event);  // may show the last time again
  _show_refused(refused);
}

bool DeadlineTimeEdit::focusNextPrevChild(bool next) {
  if (!typing_) return QTimeEdit::focusNextPrevChild(next);
  take_typed_time();
  return QWidget::focusNextPrevChild(next);
}

bool DeadlineTimeEdit::_insert_pasted(const QString& text) {
  const QString pasted = text.trimmed();
  if (!is_time_typing(pasted)) return false;
  if (parse_manual_time(pasted)) {
    // A whole time takes the field's place wherever the cursor stood.
    typing_ = true;
    hour_alone_minutes_.reset();
    _set_refused({});
    const QSignalBlocker quiet(lineEdit());
    lineEdit()->selectAll();
    lineEdit()->insert(pasted);
    return true;
  }
  for (const QChar c : pasted) _type_time_key(QString(c));
  return true;
}

bool DeadlineTimeEdit::_type_time_key(const QString& typed) {
  QLineEdit* line = lineEdit();
  // A digit of any script, ":" or ".": Tab, a blank and the like stay the base's.
  const bool time_key = typed.size() == 1 && (typed.at(0).isDigit() || typed.at(0) == QLatin1Char(':') ||
                                              typed.at(0) == QLatin1Char('.'));
  if (!time_key) return false;
  QString current = line->text();
  int pos = line->cursorPosition();
  const bool whole = line->hasSelectedText() && line->selectedText() == current;
  const int colon = current.indexOf(QLatin1Char(':'));
  const int at = line->hasSelectedText() ? line->selectionStart() : pos;
  const bool as_text = whole || typing_ || QTimeEdit::validate(current, pos) != QValidator::Acceptable;
  if (!typing_) {
    // An hour typed alone: 0 minutes over the whole field, the field's own over its hour.
    if (whole)
      hour_alone_minutes_ = 0;
    else if (!as_text && (colon < 0 || at <= colon))
      hour_alone_minutes_ = time().minute();
    else
      hour_alone_minutes_.reset();
  }
  // Before the text changes: the field's validation lets typed text stand.
  typing_ = true;
  _set_refused({});
  // Quietly: the base would read the half-typed text and put its last time back.
  const QSignalBlocker quiet(line);
  if (as_text) {
    // Typed over the whole field, or into a time not yet in the field's form, a
    // key goes into the text as typed.
    line->insert(typed);
  } else if (colon < 0 || at <= colon) {
    // Typed into the hour or the minutes of the field's own time (after a click,
    // a double-click or a selection there), a key starts a time as typed, over
    // the hour or after it: the base would refuse a digit typed into a full
    // section, and a full stop anywhere.
    line->setText(typed);
  } else {
    line->setText(current.left(colon + 1) + typed);
  }
  return true;
}

void DeadlineTimeEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    take_typed_time();
    // The dialog's default button refuses the text; the base would put the last time back first.
    if (!refused_text().isEmpty()) {
      event->ignore();
      return;
    }
  }
  // A time pasted in a form of its own (21.50, Eastern digits, after a direction
  // mark) goes into the text as a typed one does; the base refuses all of it.
  if (event->matches(QKeySequence::Paste) && _insert_pasted(QGuiApplication::clipboard()->text())) {
    event->accept();
    return;
  }
  const bool plain = !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
  if (plain && _type_time_key(event->text())) {
    event->accept();
    return;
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
