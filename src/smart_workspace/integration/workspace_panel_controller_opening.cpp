// Opening case documents, deadlines' targets and reminders from the panel.
#include "smart_workspace/integration/workspace_panel_controller.h"

// Returns at once whatever the fingerprint, and leaves the controller and the panel unchanged.
void WorkspacePanelController::_on_open_case_document(const QString&) {}
void WorkspacePanelController::_on_open_case_file_direct(const QString&) {}
void WorkspacePanelController::_on_open_deadline_document(const QString&, const QString&) {}
void WorkspacePanelController::_open_deadline_target_in_place(const QString&, const QString&) {}
// The answer is false for every case and path, so a caller that branches on it never takes the
// reminder branch.
bool WorkspacePanelController::_should_open_as_text_reminder(const QString&, const QString&) { return false; }
// No deadline id comes back for any case; a caller has to test the optional before reading it.
std::optional<QString> WorkspacePanelController::_pick_text_reminder_deadline_id(const QString&) {
  return std::nullopt;
}
void WorkspacePanelController::_on_open_reminder_detail(const QString&) {}
void WorkspacePanelController::_on_complete_reminder_from_detail(const QString&) {}
void WorkspacePanelController::_open_case_file_path(const QString&, const std::optional<QString>&,
                                                    const std::optional<QString>&, bool) {}
void WorkspacePanelController::_refresh_opened_workspace(const QString&, const QString&) {}
// The text is empty for every combination of arguments, so a caller that shows it has to cope with
// an empty message.
QString WorkspacePanelController::_missing_file_message(const std::optional<QString>&, const QString&,
                                                        const std::optional<QString>&) {
  return QString();
}
void WorkspacePanelController::_report_missing_file(const std::optional<QString>&, const QString&,
                                                    const std::optional<QString>&) {}
void WorkspacePanelController::_switch_panel_to_deadlines() {}
