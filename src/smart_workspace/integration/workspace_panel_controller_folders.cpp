// Watching the bound case's folders and linking their files in the background.
#include "smart_workspace/integration/workspace_panel_controller.h"

#include "smart_workspace/application/workspace_service.h"

QStringList WorkspacePanelController::case_folder_watch_list(const sw::WorkspaceService&, const QString&) {
  return {};
}
void WorkspacePanelController::_watch_case_folders() {}
void WorkspacePanelController::_clear_case_folder_watch() {}
void WorkspacePanelController::_on_case_folder_changed(const QString&) {}
void WorkspacePanelController::_sync_after_external_folder_change() {}
void WorkspacePanelController::_deferred_case_folder_sync() {}
void WorkspacePanelController::_start_folder_sync_async() {}
void WorkspacePanelController::_on_folder_sync_finished(const QString&, int, int, quint64) {}
void WorkspacePanelController::_release_folder_watch_suppress() { folder_watch_muted_ = false; }
std::optional<QString> WorkspacePanelController::_current_open_document_path() const { return std::nullopt; }
void WorkspacePanelController::_heal_open_document_after_external_rename(const QString&,
                                                                         const std::optional<QString>&) {}
void WorkspacePanelController::_retarget_open_document_path(const QString&, const QString&) {}
