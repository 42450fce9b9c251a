// Case items from the panel: tasks, deadlines, notes, tags, statuses, blueprints and
// organising a pending document into a case.
#include "smart_workspace/integration/workspace_panel_controller.h"

std::optional<QString> WorkspacePanelController::_parse_generate_reply_task_command(const QString&) {
  return std::nullopt;
}
void WorkspacePanelController::_on_add_task(const QString&) {}
void WorkspacePanelController::_on_complete_task(const QString&) {}
void WorkspacePanelController::_on_delete_task(const QString&) {}
void WorkspacePanelController::_on_add_deadline(const QString&) {}
void WorkspacePanelController::_on_toggle_deadline(const QString&) {}
void WorkspacePanelController::_on_delete_deadline(const QString&) {}
void WorkspacePanelController::_on_case_status_changed(const QString&, const QString&) {}
void WorkspacePanelController::_on_deadline_workflow_status_changed(const QString&, const QString&) {}
void WorkspacePanelController::_on_add_note(const QString&) {}
void WorkspacePanelController::_on_delete_note(const QString&) {}
void WorkspacePanelController::_on_add_tag(const QString&) {}
void WorkspacePanelController::_on_delete_tag(const QString&) {}
void WorkspacePanelController::_on_navigate_tag(const QString&) {}
void WorkspacePanelController::_on_apply_template(const QString&) {}
void WorkspacePanelController::_on_create_custom_blueprint() {}
void WorkspacePanelController::_on_create_workspace() {}
