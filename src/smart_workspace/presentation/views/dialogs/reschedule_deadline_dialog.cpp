/*
 * Puts one date and time editor above Ok and Cancel, and hands back what it holds through
 * picked(). The constructor prepares the editor for the language and loads the present due time.
 * picked() reads the editor however the dialog was closed, so the caller has to check for
 * acceptance first.
 */
#include "smart_workspace/presentation/views/dialogs/reschedule_deadline_dialog.h"

#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "smart_workspace/presentation/i18n/date_input.h"

RescheduleDeadlineDialog::RescheduleDeadlineDialog(const sw::Translator& translator,
                                                   const QString& language_code, const QDateTime& local_due,
                                                   QWidget* parent)
    : QDialog(parent) {
  // With no translator set, the key itself is shown. The lambda refers to the caller's translator
  // and must not outlive this constructor.
  const auto t = [&translator](const QString& key) { return translator ? translator(key) : key; };
  setObjectName(QStringLiteral("wsRescheduleDialog"));
  setWindowTitle(t(QStringLiteral("WS todays work reschedule title")));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(t(QStringLiteral("WS todays work reschedule body")), this));
  editor_ = new QDateTimeEdit(this);
  editor_->setObjectName(QStringLiteral("wsRescheduleEdit"));
  editor_->setLayoutDirection(Qt::LeftToRight);
  // An empty language code becomes English here, so both calls below work with the same language.
  const QString language = language_code.isEmpty() ? QStringLiteral("en") : language_code;
  configure_deadline_datetime_edit(editor_, language);
  set_datetime_edit_value(editor_, local_due, language);
  layout->addWidget(wrap_ltr_input_island(editor_, this));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

QDateTime RescheduleDeadlineDialog::picked() const { return editor_->dateTime(); }
