#pragma once
// Lets the user define a case blueprint of their own: a name, tasks, deadlines
// with a number of days, tags, workflow steps, a note and an optional starting
// case status. It only builds the record; the caller stores it.
#include <QDialog>
#include <QString>
#include <optional>

#include "core/ui/look_protocol.h"
#include "smart_workspace/domain/custom_blueprints.h"
#include "smart_workspace/domain/translator.h"

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class ThemeManager;

class CustomBlueprintDialog : public QDialog, public Retranslatable, public Themeable {
  Q_OBJECT
 public:
  CustomBlueprintDialog(sw::Translator translator,
                        const QString& work_environment = QStringLiteral("general"),
                        ThemeManager* theme_manager = nullptr, QWidget* parent = nullptr);

  // Set when the user saved a valid form; none after Cancel, Escape or closing.
  const std::optional<CustomBlueprint>& result_blueprint() const { return result_blueprint_; }

  void retranslate_ui() override;
  void apply_theme(const ThemeColors& colors) override;

 private:
  // Save: an empty name warns and keeps the dialog open; otherwise builds the record.
  void _on_accept();
  // The record the fields give now (the id is new on every call).
  CustomBlueprint _build_blueprint() const;
  // Tests fill the form in through it.
  friend class CustomBlueprintDialogProbe;

  QLabel* intro_label = nullptr;
  QLabel* name_label = nullptr;
  QLineEdit* name_edit = nullptr;
  QLabel* tasks_label = nullptr;
  QPlainTextEdit* tasks_edit = nullptr;
  QLabel* deadlines_label = nullptr;
  QPlainTextEdit* deadlines_edit = nullptr;
  QLabel* tags_label = nullptr;
  QLineEdit* tags_edit = nullptr;
  QLabel* steps_label = nullptr;
  QPlainTextEdit* steps_edit = nullptr;
  QLabel* note_label = nullptr;
  QPlainTextEdit* note_edit = nullptr;
  QLabel* case_status_label = nullptr;
  QComboBox* case_status_combo = nullptr;
  QDialogButtonBox* buttons = nullptr;

  QString t(const QString& key) const { return translator_ ? translator_(key) : key; }

  sw::Translator translator_;
  QString work_environment_;
  ThemeManager* theme_manager_ = nullptr;
  std::optional<CustomBlueprint> result_blueprint_;
};

// Opens the dialog modally (through the prompter seam) and gives the new
// blueprint, or none when the user cancelled.
std::optional<CustomBlueprint> ask_custom_blueprint(sw::Translator translator,
                                                    const QString& work_environment,
                                                    ThemeManager* theme_manager, QWidget* parent);
