/*
 * Gives tests access to a live dialog through a thin value object: ui_of() wraps the dialog, and a
 * getter such as title_edit() then hands back the dialog's own widget pointer. Nothing is cached,
 * so a call reads the member as it stands at that moment.
 */
#pragma once
// The add-deadline dialog's own widgets, read by tests: they fill the dialog in as a
// user would and check what it shows. The dialog befriends this class and nothing else.
#include "smart_workspace/presentation/views/dialogs/add_deadline_dialog.h"
#include "smart_workspace/presentation/views/dialogs/deadline_date_edit.h"

class AddDeadlineDialogProbe {
 public:
  explicit AddDeadlineDialogProbe(AddDeadlineDialog& dialog) : dialog_(&dialog) {}

  // These getters are const because they leave the probe unchanged; the widgets they return can
  // still be edited and clicked.
  QLabel* intro_label() const { return dialog_->intro_label; }
  QLineEdit* title_edit() const { return dialog_->title_edit; }
  QLabel* mode_label() const { return dialog_->mode_label; }
  QComboBox* mode_combo() const { return dialog_->mode_combo; }
  QStackedWidget* mode_stack() const { return dialog_->mode_stack; }
  QLabel* base_date_label() const { return dialog_->base_date_label; }
  DeadlineDateEdit* base_date_edit() const { return dialog_->base_date_edit; }
  QLabel* duration_label() const { return dialog_->duration_label; }
  QComboBox* duration_combo() const { return dialog_->duration_combo; }
  QSpinBox* duration_days_spin() const { return dialog_->duration_days_spin; }
  QLabel* calculation_mode_label() const { return dialog_->calculation_mode_label; }
  QComboBox* calculation_mode_combo() const { return dialog_->calculation_mode_combo; }
  QLabel* direct_date_label() const { return dialog_->direct_date_label; }
  DeadlineDateEdit* direct_date_edit() const { return dialog_->direct_date_edit; }
  QLabel* time_label() const { return dialog_->time_label; }
  DeadlineTimeEdit* time_edit() const { return dialog_->time_edit; }
  QLabel* preview_label() const { return dialog_->preview_label; }
  QPushButton* add_button() const { return dialog_->add_button; }
  QPushButton* cancel_button() const { return dialog_->cancel_button; }

 private:
  // Not owned: the dialog must outlive the probe and its copies, which all point at the same
  // dialog.
  AddDeadlineDialog* dialog_;
};

// Inline lets several test sources include this header without duplicate definitions.
inline AddDeadlineDialogProbe ui_of(AddDeadlineDialog& dialog) { return AddDeadlineDialogProbe(dialog); }
// Dereferences at once, so the pointer must not be null.
inline AddDeadlineDialogProbe ui_of(AddDeadlineDialog* dialog) { return AddDeadlineDialogProbe(*dialog); }
