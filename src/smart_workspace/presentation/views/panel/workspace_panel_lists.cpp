// The panel's list sections that are still its own: Tags, Blueprints and Log.
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>

#include "core/ui/style_builder.h"
#include "platform/clock.h"
#include "platform/guarded.h"
#include "platform/log.h"
#include "platform/prompter.h"
#include "smart_workspace/application/date_input_rules.h"
#include "smart_workspace/application/due_date_calculator.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/presentation/i18n/date_input.h"
#include "smart_workspace/presentation/views/dialogs/deadline_look.h"
#include "smart_workspace/presentation/views/panel/section_rows.h"
#include "smart_workspace/presentation/views/panel/tags_section.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"

// ---------------------------------------------------------------- building

void WorkspacePanel::_build_tags_section() {
  tags_section = new TagsSection(translator_, section_stack);
  connect(tags_section, &TagsSection::add_tag_requested, this, &WorkspacePanel::add_tag_requested);
  connect(tags_section, &TagsSection::delete_tag_requested, this, &WorkspacePanel::delete_tag_requested);
  connect(tags_section, &TagsSection::navigate_tag_requested, this, &WorkspacePanel::navigate_tag_requested);
  connect(tags_section, &TagsSection::status_requested, this, &WorkspacePanel::set_status);
  _register_section(QStringLiteral("tags"), tags_section);
}

void WorkspacePanel::_build_blueprints_section() {
  auto* page = new QWidget(section_stack);
  QVBoxLayout* layout = section_rows::page_layout(page, 8, 8);
  blueprint_hint = new QLabel(t(QStringLiteral("WP profile blueprint filtered hint")), page);
  blueprint_hint->setObjectName(QStringLiteral("wsHint"));
  blueprint_hint->setWordWrap(true);
  blueprint_combo = new QComboBox(page);
  blueprint_combo->setObjectName(QStringLiteral("wsBlueprintCombo"));
  blueprint_apply_btn = new QPushButton(t(QStringLiteral("WS apply blueprint")), page);
  blueprint_apply_btn->setObjectName(QStringLiteral("wsPrimaryAction"));
  blueprint_custom_btn = new QPushButton(t(QStringLiteral("WS blueprint create custom")), page);
  blueprint_custom_btn->setObjectName(QStringLiteral("wsSecondaryAction"));
  blueprint_status_label = new QLabel(t(QStringLiteral("WS blueprint none")), page);
  blueprint_status_label->setObjectName(QStringLiteral("wsHint"));
  blueprint_status_label->setWordWrap(true);
  layout->addWidget(blueprint_hint);
  layout->addWidget(blueprint_combo);
  layout->addWidget(blueprint_apply_btn);
  layout->addWidget(blueprint_custom_btn);
  layout->addWidget(blueprint_status_label);
  layout->addStretch(1);
  _rebuild_blueprint_combo();
  connect(blueprint_apply_btn, &QPushButton::clicked, this,
          [this] { platform::guarded("PANEL", [&] { _on_apply_blueprint(); }); });
  connect(blueprint_custom_btn, &QPushButton::clicked, this,
          &WorkspacePanel::create_custom_blueprint_requested);
  _register_section(QStringLiteral("blueprints"), page);
}

void WorkspacePanel::_build_activity_section() {
  auto* page = new QWidget(section_stack);
  QVBoxLayout* layout = section_rows::page_layout(page, 8, 8);
  activity_list = section_rows::make_list(QStringLiteral("wsList"), page);
  activity_empty = section_rows::make_empty_label(page);
  activity_empty->setText(t(QStringLiteral("No activity yet")));
  layout->addWidget(activity_list, 1);
  layout->addWidget(activity_empty);
  _register_section(QStringLiteral("activity"), page);
}

// ---------------------------------------------------------------- fills

void WorkspacePanel::_fill_lists(const sw::WorkspaceSnapshot& snapshot) {
  tasks_->fill(snapshot.tasks);
  deadlines_->fill(snapshot.deadlines);
  notes_->fill(snapshot.notes);
  tags_section->show_tags(snapshot.tags);
  _fill_activity(snapshot.activities);
}

void WorkspacePanel::_scroll_lists_to_top() {
  tasks_->scroll_to_top();
  deadlines_->scroll_to_top();
  notes_->scroll_to_top();
  tags_section->scroll_to_top();
  activity_list->scrollToTop();
}

void WorkspacePanel::_clear_lists() {
  tasks_->clear();
  deadlines_->clear();
  notes_->clear();
  tags_section->clear();
  activity_list->clear();
}

QString WorkspacePanel::activity_summary(const sw::Activity& activity) const {
  using A = sw::ActivityType;
  auto replaced = [&](const char* prefix, const char* key) {
    QString text = activity.summary;
    return text.replace(QString::fromUtf8(prefix), t(QString::fromUtf8(key)));
  };
  switch (activity.activity_type) {
    case A::WORKSPACE_OPENED:
      return t(QStringLiteral("WS activity opened"));
    case A::WORKSPACE_CREATED:
      return t(QStringLiteral("WS activity created"));
    case A::NOTE_CREATED:
      return t(QStringLiteral("WS activity note created"));
    case A::TASK_CREATED:
      return replaced("Task created:", "WS activity task created");
    case A::TASK_COMPLETED:
      return replaced("Task completed:", "WS activity task completed");
    case A::DEADLINE_CREATED:
      return replaced("Deadline created:", "WS activity deadline created");
    case A::DEADLINE_COMPLETED:
      return replaced("Deadline completed:", "WS activity deadline completed");
    case A::TAG_CREATED:
      return replaced("Tag created:", "WS activity tag created");
    case A::DOCUMENT_LINKED:
      return replaced("Document linked:", "WS activity document linked");
    case A::BLUEPRINT_APPLIED:
      return replaced("Blueprint applied:", "WS activity blueprint applied");
    case A::WORKFLOW_APPLIED:
      return replaced("Workflow applied:", "WS activity blueprint applied");
    case A::TEMPLATE_APPLIED:
      return replaced("Template applied:", "WS activity blueprint applied");
  }
  return activity.summary;
}

QString WorkspacePanel::activity_row_text(const sw::Activity& activity) const {
  const QString when =
      platform::current_clock().to_local(activity.created_at).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  return when + QStringLiteral(" — ") + activity_summary(activity);
}

void WorkspacePanel::_fill_activity(const QList<sw::Activity>& activities) {
  activity_list->setUpdatesEnabled(false);
  activity_list->clear();
  for (const sw::Activity& activity : activities) activity_list->addItem(activity_row_text(activity));
  activity_list->setUpdatesEnabled(true);
  _update_empty_states();
}

void WorkspacePanel::_update_empty_states() {
  const std::pair<QWidget*, QLabel*> pairs[] = {
      {activity_list, activity_empty},
  };
  for (const auto& [list, empty] : pairs) {
    if (!list || !empty) continue;
    const bool has_rows = static_cast<QListWidget*>(list)->count() > 0;
    list->setVisible(has_rows);
    empty->setVisible(!has_rows);
  }
}

// ---------------------------------------------------------------- tags and page

void WorkspacePanel::set_current_page_number(int page_number) {
  tags_section->set_current_page_number(page_number);
}

int WorkspacePanel::current_page_number() const { return tags_section->current_page_number(); }

// ---------------------------------------------------------------- blueprints

void WorkspacePanel::bind_blueprint_catalog(const QList<std::tuple<QString, QString, QString>>& catalog) {
  blueprint_catalog_ = catalog;
  _rebuild_blueprint_combo();
}

void WorkspacePanel::select_blueprint(const QString& blueprint_id) {
  const int index = blueprint_combo->findData(blueprint_id);
  if (index >= 0) blueprint_combo->setCurrentIndex(index);
}

void WorkspacePanel::_rebuild_blueprint_combo(const std::optional<QString>& select_id) {
  const QSignalBlocker blocker(blueprint_combo);
  blueprint_combo->clear();
  blueprint_combo->addItem(t(QStringLiteral("WS blueprint choose")), QString());
  for (const auto& [id, title_key, environment] : blueprint_catalog_) {
    Q_UNUSED(environment);
    const bool custom = id.startsWith(QLatin1String("custom_"));
    blueprint_combo->addItem(custom ? title_key : t(title_key), id);
  }
  if (select_id) {
    const int index = blueprint_combo->findData(*select_id);
    if (index >= 0) blueprint_combo->setCurrentIndex(index);
  }
}

void WorkspacePanel::_on_apply_blueprint() {
  const QString id = blueprint_combo->currentData().toString();
  if (id.isEmpty()) {
    set_status(t(QStringLiteral("WS blueprint choose first")));
    return;
  }
  emit apply_template_requested(id);
}

void WorkspacePanel::_update_blueprint_status(const sw::WorkspaceSnapshot& snapshot) {
  const std::optional<QString> id = sw::get_applied_blueprint_id(snapshot.workspace.metadata.description);
  if (!id) {
    blueprint_status_label->setText(t(QStringLiteral("WS blueprint none")));
    return;
  }
  QString name = *id;
  for (const auto& [entry_id, title_key, environment] : blueprint_catalog_) {
    Q_UNUSED(environment);
    if (entry_id == *id) {
      name = title_key;
      break;
    }
  }
  if (!id->startsWith(QLatin1String("custom_"))) name = t(name);
  blueprint_status_label->setText(
      t(QStringLiteral("WS blueprint applied")).replace(QStringLiteral("{name}"), name));
  _rebuild_blueprint_combo(*id);
}

void WorkspacePanel::apply_calendar_locale(const QString& language_code) {
  language_code_ = language_code.isEmpty() ? QStringLiteral("he") : language_code;
  deadlines_->apply_calendar_locale(language_code_);
}
