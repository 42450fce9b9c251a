#pragma once
// A deadline that this computer and another device changed (or deleted) at the same
// time: both sides side by side, with the other device's name, and the choice of the
// side that stays. The panel controller carries the choice out.
#include <QDialog>
#include <optional>

#include "smart_workspace/domain/deadline.h"
#include "smart_workspace/domain/translator.h"
#include "smart_workspace/infrastructure/persistence/sync_stores.h"

class QLabel;
class QPushButton;

class DeadlineConflictDialog : public QDialog {
  Q_OBJECT

 public:
  // sides_changed: asked again because a side changed while the user chose.
  DeadlineConflictDialog(sw::Translator translator, const sw::Deadline& deadline,
                         const sw::DeadlineConflict& conflict, QWidget* parent = nullptr,
                         bool sides_changed = false);

  // True: this computer's side stays; false: the other device's; absent: not chosen.
  std::optional<bool> choice() const { return choice_; }
  // The name shown for the other device.
  QString other_device_text() const;

  QLabel* intro_label = nullptr;
  // (this computer, other device) texts of the title, due and state rows.
  QList<std::pair<QLabel*, QLabel*>> rows;
  QPushButton* keep_this_button = nullptr;
  QPushButton* keep_other_button = nullptr;
  QPushButton* cancel_button = nullptr;

 private:
  QString t(const QString& key) const;

  sw::Translator translator_;
  sw::DeadlineConflict conflict_;
  std::optional<bool> choice_;
};
