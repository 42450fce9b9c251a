#pragma once
// A deadline's new date and time, asked from Today's Work and the deadline overview.
// The date and time are the local wall clock; the panel controller stores them.
#include <QDateTime>
#include <QDialog>

#include "smart_workspace/domain/translator.h"

class QDateTimeEdit;

class RescheduleDeadlineDialog : public QDialog {
  Q_OBJECT

 public:
  // local_due: the deadline's due time now, in the local zone.
  RescheduleDeadlineDialog(const sw::Translator& translator, const QString& language_code,
                           const QDateTime& local_due, QWidget* parent = nullptr);

  // The date and time in the editor, as wall-clock fields.
  QDateTime picked() const;

 private:
  QDateTimeEdit* editor_ = nullptr;
};
