#pragma once
// Joins what happens to documents in one main window with the case workspace:
// the window's active case and the document it works on, the decision of an
// opened document's case (asking the user where the order does not decide),
// moves of a document of another case to a new window, folders opened as
// cases, relinking after a save, and the last work context of the account.
// Main thread only; the case service is called synchronously.
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/application/work_context_store.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/presentation/views/dialogs/case_ownership_dialog.h"

class TolvanDocsApp;

class DocumentSessionBridge : public QObject {
  Q_OBJECT
 public:
  DocumentSessionBridge(TolvanDocsApp& window, sw::SmartWorkspaceContext context);

  // The case active in the window (32 hexadecimal digits). The panel and the
  // window's case-side flows set it directly when they open a case here.
  const std::optional<QString>& active_workspace_id() const { return _active_workspace_id; }
  void set_active_workspace_id(const std::optional<QString>& workspace_id) { _active_workspace_id = workspace_id; }
  // The document the window works on, within a case or not.
  const std::optional<QString>& pending_file_path() const { return _pending_file_path; }
  void set_pending_file_path(const std::optional<QString>& path) { _pending_file_path = path; }
  sw::WorkContextStore& work_context_store() { return _work_context; }
  const sw::SmartWorkspaceContext& context() const { return context_; }
  const std::optional<QString>& account_key() const { return _account_key; }

  void rebind_context(sw::SmartWorkspaceContext context, const std::optional<QString>& account_key = std::nullopt);

  // The window's loader calls this 0 ms after a successful load.
  void on_document_opened(const QString& file_path);
  void on_folder_opened(const QString& folder_path,
                        const std::optional<QString>& preserve_document_path = std::nullopt);
  void on_document_saved(const QString& saved_path);
  void on_document_closed();
  void prompt_organize_current_document();
  void open_case_file_in_new_window(const QString& path, const QString& workspace_id);
  // True when something was resumed.
  bool continue_last_work();
  void bind_pending_to_panel_if_visible();
  void _show_snapshot(const sw::WorkspaceSnapshot& snapshot);

  static bool _paths_match(const QString& left, const QString& right);

 private:
  QPointer<TolvanDocsApp> window_;
  sw::SmartWorkspaceContext context_;
  std::optional<QString> _active_workspace_id;
  std::optional<QString> _pending_file_path;
  std::optional<QString> _account_key;
  sw::WorkContextStore _work_context;
};
