/*
 * Opens the form's labels, editors and buttons to tests by returning the dialog's own widget
 * pointers. A test calls ui_of on a dialog and goes through the returned probe, which looks each
 * member up afresh and holds no state besides the dialog's address. The dialog has to stay alive
 * while the probe is used.
 */
#pragma once
// The custom blueprint dialog's own widgets, read by tests: they fill the form in as a
// user would. The dialog befriends this class and nothing else.
#include "smart_workspace/presentation/views/dialogs/custom_blueprint_dialog.h"

class CustomBlueprintDialogProbe {
 public:
  explicit CustomBlueprintDialogProbe(CustomBlueprintDialog& dialog) : dialog_(&dialog) {}

  QLabel* intro_label() const { return dialog_->intro_label; }
  QLabel* name_label() const { return dialog_->name_label; }
  QLineEdit* name_edit() const { return dialog_->name_edit; }
  QLabel* tasks_label() const { return dialog_->tasks_label; }
  QPlainTextEdit* tasks_edit() const { return dialog_->tasks_edit; }
  QLabel* deadlines_label() const { return dialog_->deadlines_label; }
  QPlainTextEdit* deadlines_edit() const { return dialog_->deadlines_edit; }
  QLabel* tags_label() const { return dialog_->tags_label; }
  QLineEdit* tags_edit() const { return dialog_->tags_edit; }
  QLabel* steps_label() const { return dialog_->steps_label; }
  QPlainTextEdit* steps_edit() const { return dialog_->steps_edit; }
  QLabel* note_label() const { return dialog_->note_label; }
  QPlainTextEdit* note_edit() const { return dialog_->note_edit; }
  QLabel* case_status_label() const { return dialog_->case_status_label; }
  QComboBox* case_status_combo() const { return dialog_->case_status_combo; }
  QDialogButtonBox* buttons() const { return dialog_->buttons; }

 private:
  // Borrowed, never deleted here; a widget pointer taken from the probe does not keep the dialog
  // alive either.
  CustomBlueprintDialog* dialog_;
};

inline CustomBlueprintDialogProbe ui_of(CustomBlueprintDialog& dialog) {
  return CustomBlueprintDialogProbe(dialog);
}
// For dialogs held by pointer; null is not allowed, since the reference is formed before the probe
// exists.
inline CustomBlueprintDialogProbe ui_of(CustomBlueprintDialog* dialog) {
  return CustomBlueprintDialogProbe(*dialog);
}
