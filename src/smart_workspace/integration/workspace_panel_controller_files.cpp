// Case file operations from the panel: rename, move, attach, delete, add files and
// folders, new sub-folders.
#include "smart_workspace/integration/workspace_panel_controller.h"

// The eight handlers from here on have empty bodies, so a call changes no file, case link or panel
// state; their parameters are unnamed because nothing reads them.
void WorkspacePanelController::_on_rename_document(const QString&, const QString&) {}
void WorkspacePanelController::_on_move_document_to_folder(const QString&, const QString&) {}
void WorkspacePanelController::_on_attach_to_current_document(const QString&) {}
void WorkspacePanelController::_on_remove_document(const QString&, const QString&) {}
void WorkspacePanelController::_on_remove_folder(const QString&) {}
void WorkspacePanelController::_on_add_case_files() {}
void WorkspacePanelController::_on_index_case_folder() {}
void WorkspacePanelController::_on_create_case_subfolder() {}
// This and the two functions below return false for every input without comparing paths or
// touching the open document, so false says nothing about whether a path matched.
bool WorkspacePanelController::_close_open_document_if_path(const QString&) { return false; }
bool WorkspacePanelController::_close_open_document_if_under(const QString&) { return false; }
bool WorkspacePanelController::_close_open_document_session() { return false; }
