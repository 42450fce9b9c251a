#include "smart_workspace/integration/document_session_bridge.h"

#include "core/app/tolvan_docs_app.h"

DocumentSessionBridge::DocumentSessionBridge(TolvanDocsApp& window, sw::SmartWorkspaceContext context)
    : QObject(&window),
      window_(&window),
      context_(std::move(context)),
      _account_key(context_.account_key),
      _work_context(std::nullopt, context_.account_key) {}

void DocumentSessionBridge::rebind_context(sw::SmartWorkspaceContext context,
                                           const std::optional<QString>& account_key) {
  context_ = std::move(context);
  _account_key = account_key;
  _work_context = sw::WorkContextStore(std::nullopt, account_key);
}

void DocumentSessionBridge::on_document_opened(const QString& file_path) { _pending_file_path = file_path; }
void DocumentSessionBridge::on_folder_opened(const QString&, const std::optional<QString>&) {}
void DocumentSessionBridge::on_document_saved(const QString&) {}
void DocumentSessionBridge::on_document_closed() {
  _active_workspace_id.reset();
  _pending_file_path.reset();
}
void DocumentSessionBridge::prompt_organize_current_document() {}
void DocumentSessionBridge::open_case_file_in_new_window(const QString&, const QString&) {}
bool DocumentSessionBridge::continue_last_work() { return false; }
void DocumentSessionBridge::bind_pending_to_panel_if_visible() {}
void DocumentSessionBridge::_show_snapshot(const sw::WorkspaceSnapshot&) {}
bool DocumentSessionBridge::_paths_match(const QString& left, const QString& right) { return left == right; }
