#pragma once
// The window's side of the workspace panel and of its controller: what each asks of
// the window, answered from the case side and the window it belongs to.
#include "smart_workspace/integration/workspace_panel_controller_host.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"

class CaseSide;
class CaseSideWindow;

// What the panel's sections ask of the window.
class CasePanelSectionsHost : public WorkspacePanelHost {
 public:
  CasePanelSectionsHost(CaseSideWindow& window, CaseSide& side) : window_(window), side_(side) {}

  bool request_cloud_sync() override;
  void show_cloud_sync_settings() override;
  void mark_legal_reply_alerts_seen() override;
  sw::WorkspaceService* case_service() override;
  bool set_case_document_lifecycle(const QString& fingerprint, const QString& status) override;
  bool show_document_version_history(const QString& fingerprint) override;
  void save_documents_sort_mode(const QString& mode) override;

 private:
  CaseSideWindow& window_;
  CaseSide& side_;
};

// What the panel's controller asks of the window.
class CasePanelHost : public WorkspacePanelControllerHost {
 public:
  CasePanelHost(CaseSideWindow& window, CaseSide& side) : window_(window), side_(side) {}

  void show_status_text(const QString& text) override;
  void left_gone_case() override;

  PanelCaseBridge* case_bridge() const override;

  bool opens(OpenFileRequest::Way way) const override;
  OpenOutcome open_file(const OpenFileRequest& request) override;

  bool follow_shown_document(const QString& old_path, const QString& new_path) override;
  void show_open_document_renamed(const QString& new_path) override;
  void follow_case_file_elsewhere(const QString& old_path, const QString& new_path) override;
  bool close_case_file_holders(const std::function<bool(const QString&)>& held, bool shown_here) override;
  void forget_deleted_case_files(const std::function<bool(const QString&)>& gone) override;
  QStringList background_document_paths() const override;
  bool close_open_document() override;
  bool attach_files_to_current_document(const QStringList& paths) override;

  QString default_work_folder() const override;
  std::optional<sw::WorkspaceSnapshot> offer_locate_case_folder(
      const QString& workspace_id, const QString& case_label,
      const std::optional<QString>& previous_path) override;
  bool show_workspace_panel(const sw::WorkspaceSnapshot* snapshot) override;

  std::optional<QJsonArray> custom_blueprints() const override;
  void append_custom_blueprint(const platform::Json& blueprint) override;

  void acknowledge_deadline(const QString& deadline_id) override;

  QString convert_word_document(const QString& path) override;

 private:
  // Closes the shown document once its holder's answer is given (saved or let go).
  bool _close_shown_here();
  // The panel bound the file's case: the window works on it and asks no case question.
  void _take_case(const std::optional<QString>& workspace_id);
  // True when the file is open afterwards, here or in the window that holds it.
  bool _open_case_in_tab(const QString& workspace_id, const QString& document_path);
  CaseSideWindow& window_;
  CaseSide& side_;
};
