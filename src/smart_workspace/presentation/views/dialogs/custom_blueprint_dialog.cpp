/*
 * Shows a form and turns its fields into a CustomBlueprint on Save. The constructor creates the
 * labels and fields without wording and leaves that to retranslate_ui(), which can therefore run
 * again on a filled form without touching what was typed. Save leads to _on_accept(), which checks
 * the name, stores the built record in result_blueprint_ and only then accepts.
 * ask_custom_blueprint() wraps the whole exchange and hands out a copy of the record. The rows of
 * the status combo follow sw::all_case_statuses(), an order the constructor and retranslate_ui()
 * have to share.
 */
#include "smart_workspace/presentation/views/dialogs/custom_blueprint_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/settings/theme_manager.h"
#include "core/settings/workspace_profile.h"
#include "core/ui/style_builder.h"
#include "platform/prompter.h"
#include "smart_workspace/domain/case_markers.h"

namespace {

QPlainTextEdit* make_lines_edit(int max_height, QWidget* parent) {
  auto* edit = new QPlainTextEdit(parent);
  edit->setMaximumHeight(max_height);
  // Tab moves on to the next field; by default a plain text edit would put a tab character into
  // the text.
  edit->setTabChangesFocus(true);
  return edit;
}

}  // namespace

CustomBlueprintDialog::CustomBlueprintDialog(sw::Translator translator, const QString& work_environment,
                                             ThemeManager* theme_manager, QWidget* parent)
    : QDialog(parent),
      translator_(std::move(translator)),
      work_environment_(work_environment),
      theme_manager_(theme_manager) {
  setModal(true);
  // Child widgets inherit this direction unless they set one of their own.
  setLayoutDirection(Qt::RightToLeft);
  resize(460, 560);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 16, 18, 16);
  layout->setSpacing(10);

  intro_label = new QLabel(this);
  intro_label->setWordWrap(true);
  layout->addWidget(intro_label);

  name_label = new QLabel(this);
  name_edit = new QLineEdit(this);
  layout->addWidget(name_label);
  layout->addWidget(name_edit);

  tasks_label = new QLabel(this);
  tasks_edit = make_lines_edit(88, this);
  layout->addWidget(tasks_label);
  layout->addWidget(tasks_edit);

  deadlines_label = new QLabel(this);
  deadlines_edit = make_lines_edit(72, this);
  layout->addWidget(deadlines_label);
  layout->addWidget(deadlines_edit);

  tags_label = new QLabel(this);
  tags_edit = new QLineEdit(this);
  layout->addWidget(tags_label);
  layout->addWidget(tags_edit);

  steps_label = new QLabel(this);
  steps_edit = make_lines_edit(72, this);
  layout->addWidget(steps_label);
  layout->addWidget(steps_edit);

  note_label = new QLabel(this);
  note_edit = make_lines_edit(72, this);
  layout->addWidget(note_label);
  layout->addWidget(note_edit);

  case_status_label = new QLabel(this);
  case_status_combo = new QComboBox(this);
  // Row 0 stands for no status and carries empty data. The rows are added without visible text
  // because retranslate_ui() fills it in; the choice is later read from the data, so it does not
  // depend on the language.
  case_status_combo->addItem(QString(), QString());
  for (sw::CaseStatus status : sw::all_case_statuses())
    case_status_combo->addItem(QString(), sw::to_text(status));
  layout->addWidget(case_status_label);
  layout->addWidget(case_status_combo);

  buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { _on_accept(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // Has to follow the creation of every widget above, since retranslate_ui() uses the labels,
  // fields and button box without null checks.
  retranslate_ui();
  apply_theme(style::colors_of(theme_manager_));
}

void CustomBlueprintDialog::retranslate_ui() {
  setWindowTitle(t(QStringLiteral("WS custom blueprint title")));
  intro_label->setText(t(QStringLiteral("WS custom blueprint intro")));
  name_label->setText(t(QStringLiteral("WS custom blueprint name label")));
  name_edit->setPlaceholderText(t(QStringLiteral("WS custom blueprint name placeholder")));
  tasks_label->setText(t(QStringLiteral("WS custom blueprint tasks label")));
  tasks_edit->setPlaceholderText(t(QStringLiteral("WS custom blueprint tasks placeholder")));
  deadlines_label->setText(t(QStringLiteral("WS custom blueprint deadlines label")));
  deadlines_edit->setPlaceholderText(t(QStringLiteral("WS custom blueprint deadlines placeholder")));
  tags_label->setText(t(QStringLiteral("WS custom blueprint tags label")));
  tags_edit->setPlaceholderText(t(QStringLiteral("WS custom blueprint tags placeholder")));
  steps_label->setText(t(QStringLiteral("WS custom blueprint steps label")));
  steps_edit->setPlaceholderText(t(QStringLiteral("WS custom blueprint steps placeholder")));
  note_label->setText(t(QStringLiteral("WS custom blueprint note label")));
  case_status_label->setText(t(QStringLiteral("WS custom blueprint case status label")));
  case_status_combo->setItemText(0, t(QStringLiteral("WS custom blueprint case status none")));
  const QList<sw::CaseStatus>& statuses = sw::all_case_statuses();
  // Row 0 is the "none" entry, so statuses[0] belongs to row 1, statuses[1] to row 2 and so on.
  // setItemText() changes only the display text; the selected row and the stored data stay as they
  // were.
  for (int i = 0; i < statuses.size(); ++i)
    case_status_combo->setItemText(i + 1, t(sw::case_status_label_key(statuses[i])));
  // button() gives null for a standard button the box does not hold. The explicit texts replace
  // Qt's own, so the buttons follow the dialog's translator like the rest of the form.
  if (QPushButton* save = buttons->button(QDialogButtonBox::Save)) save->setText(t(QStringLiteral("Save")));
  if (QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel))
    cancel->setText(t(QStringLiteral("Cancel")));
}

void CustomBlueprintDialog::apply_theme(const ThemeColors& colors) {
  setStyleSheet(style::build(
      QStringLiteral("QDialog { background: @surface; }QLabel { color: @text_primary; font-size: 13px; }"
                     "QLineEdit, QPlainTextEdit, QComboBox { background: @surface; color: @text_primary; "
                     "border: 1px solid @border; border-radius: 8px; padding: 6px; }"
                     "QPushButton { background: @background; color: @text_primary; border: 1px solid "
                     "@border; border-radius: 8px; padding: 8px 12px; }"),
      colors));
}

// Reads the widgets without changing them or result_blueprint_. It does not check for an empty
// name; _on_accept() does that before calling it.
CustomBlueprint CustomBlueprintDialog::_build_blueprint() const {
  CustomBlueprint blueprint;
  blueprint.name = name_edit->text().trimmed();
  // The id is made from the trimmed name, so the name has to be assigned first.
  blueprint.blueprint_id = make_custom_blueprint_id(blueprint.name);
  // The environment is kept as the caller gave it and normalized only here, on its way into the
  // record.
  blueprint.work_environment = normalize_work_environment(work_environment_);
  const QString status = case_status_combo->currentData().toString();
  // Row 0 gives an empty string, and case_status is then left unassigned instead of being set to
  // an empty text.
  if (!status.isEmpty()) blueprint.case_status = status;
  blueprint.tasks = parse_multiline_items(tasks_edit->toPlainText());
  // The split keeps empty parts, so "a", a blank line and "b" reach the parser as three strings. A
  // line it gives no result for is left out without a message, and the lines after it are still
  // read.
  for (const QString& line : deadlines_edit->toPlainText().split(QLatin1Char('\n'))) {
    if (const auto parsed = parse_deadline_line(line))
      blueprint.deadlines.push_back(CustomBlueprintDeadline{parsed->first, parsed->second});
  }
  blueprint.note = note_edit->toPlainText().trimmed();
  blueprint.tags = parse_tags(tags_edit->text());
  blueprint.workflow_steps = parse_multiline_items(steps_edit->toPlainText());
  return blueprint;
}

void CustomBlueprintDialog::_on_accept() {
  // Trimmed as in _build_blueprint(), so a name of blanks alone is refused and cannot end up empty
  // in the record.
  if (name_edit->text().trimmed().isEmpty()) {
    // Everything typed stays as it is.
    platform::prompter().warning(this, t(QStringLiteral("WS custom blueprint title")),
                                 t(QStringLiteral("WS custom blueprint name required")));
    name_edit->setFocus();
    return;
  }
  // Stored before accept(), because accept() ends the modal run and the caller reads the result
  // right after it. Cancel never comes through here, which keeps the result empty.
  result_blueprint_ = _build_blueprint();
  accept();
}

std::optional<CustomBlueprint> ask_custom_blueprint(sw::Translator translator,
                                                    const QString& work_environment,
                                                    ThemeManager* theme_manager, QWidget* parent) {
  CustomBlueprintDialog dialog(std::move(translator), work_environment, theme_manager, parent);
  if (platform::prompter().exec_dialog(&dialog) != QDialog::Accepted) return std::nullopt;
  // The getter returns a reference into the local dialog; returning by value copies the record
  // before the dialog is destroyed.
  return dialog.result_blueprint();
}
