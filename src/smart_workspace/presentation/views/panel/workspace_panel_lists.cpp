// The panel's list sections as the frame routes to them: building Tags, Blueprints and
// Log, filling and clearing every list section.
#include <QStackedWidget>

#include "smart_workspace/presentation/views/panel/log_section.h"
#include "smart_workspace/presentation/views/panel/tags_section.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"

// ---------------------------------------------------------------- building

void WorkspacePanel::_build_list_sections() {
  // The section stack is the parent and so owns the sections; the panel's members are plain
  // handles to them.
  tags_ = new TagsSection(translator_, section_stack);
  connect(tags_, &TagsSection::status_requested, this, &WorkspacePanel::set_status);
  connect(tags_, &TagsSection::tags_shown, this, &WorkspacePanel::_on_tags_shown);
  connect(tags_, &TagsSection::saved, this, &WorkspacePanel::notify_saved);
  _register_section(QStringLiteral("tags"), tags_);

  blueprints_ = new BlueprintsSection(translator_, section_stack);
  connect(blueprints_, &BlueprintsSection::status_requested, this, &WorkspacePanel::set_status);
  _register_section(QStringLiteral("blueprints"), blueprints_);

  log_ = new LogSection(translator_, section_stack);
  _register_section(QStringLiteral("activity"), log_);
}

// ---------------------------------------------------------------- fills

void WorkspacePanel::_fill_lists(const sw::WorkspaceSnapshot& snapshot) {
  // Blueprints get nothing from this fill; what was applied is shown to them separately through
  // show_applied.
  tasks_->fill(snapshot.tasks);
  deadlines_->fill(snapshot.deadlines);
  notes_->fill(snapshot.notes);
  tags_->show_tags(snapshot.tags);
  log_->fill(snapshot.activities);
}

void WorkspacePanel::_scroll_lists_to_top() {
  tasks_->scroll_to_top();
  deadlines_->scroll_to_top();
  notes_->scroll_to_top();
  tags_->scroll_to_top();
  log_->scroll_to_top();
}

void WorkspacePanel::_clear_lists(bool keep_typed) {
  // The flag is handed to the sections that can hold half-typed input, so the caller decides
  // whether it survives. The log takes no such flag and is simply emptied.
  tasks_->clear(keep_typed);
  deadlines_->clear(keep_typed);
  notes_->clear(keep_typed);
  tags_->clear(keep_typed);
  log_->clear();
}

// ---------------------------------------------------------------- calendar

void WorkspacePanel::apply_calendar_locale(const QString& language_code) {
  // An empty code means Hebrew. The result is stored so that retranslate_ui can apply it again; it
  // passes this very member in, which works because the choice yields a copy before the
  // assignment.
  language_code_ = language_code.isEmpty() ? QStringLiteral("he") : language_code;
  deadlines_->apply_calendar_locale(language_code_);
}
