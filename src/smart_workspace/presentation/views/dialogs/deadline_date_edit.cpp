#include "smart_workspace/presentation/views/dialogs/deadline_date_edit.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>

#include "smart_workspace/application/date_input_rules.h"

DeadlineDateEdit::DeadlineDateEdit(QWidget* parent) : QDateEdit(parent) {
  // A new valid date makes an earlier refusal stale.
  connect(this, &QDateEdit::dateChanged, this, [this] { rejected_text_.clear(); });
  // So does typing anew; a new refused text is remembered when that editing ends.
  connect(lineEdit(), &QLineEdit::textEdited, this, [this] { rejected_text_.clear(); });
}

void DeadlineDateEdit::_remember_if_refused(const QString& text) const {
  if (is_impossible_date_text(text)) rejected_text_ = text;
}

void DeadlineDateEdit::focusOutEvent(QFocusEvent* event) {
  _remember_if_refused(lineEdit()->text());
  QDateEdit::focusOutEvent(event);
}

void DeadlineDateEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
    _remember_if_refused(lineEdit()->text());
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
  return QDateEdit::validate(input, pos);
}

void DeadlineDateEdit::fixup(QString& input) const {
  if (is_impossible_date_text(input)) {
    _remember_if_refused(input);
    return;
  }
  QDateEdit::fixup(input);
}
