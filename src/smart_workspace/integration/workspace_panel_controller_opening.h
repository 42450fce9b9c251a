#pragma once
// Opening from the case panel, one part of the panel's controller: case documents and
// files, a deadline's target, reminders as text, and what a missing file tells the
// user. The window opens the file; this part chooses how and binds the case it belongs to.
#include <QString>
#include <optional>

class WorkspacePanel;
class WorkspacePanelController;
class WorkspacePanelControllerHost;
namespace sw {
class WorkspaceService;
}  // namespace sw

class PanelOpening {
 public:
  explicit PanelOpening(WorkspacePanelController& controller);

  void _on_open_case_document(const QString& fingerprint);
  void _on_open_case_file_direct(const QString& file_path);
  void _on_open_deadline_document(const QString& workspace_id, const QString& file_path);
  void _open_deadline_target_in_place(const QString& workspace_id, const QString& file_path);
  bool _should_open_as_text_reminder(const QString& workspace_id, const QString& file_path);
  std::optional<QString> _pick_text_reminder_deadline_id(const QString& workspace_id);
  void _on_open_reminder_detail(const QString& deadline_id);
  void _on_complete_reminder_from_detail(const QString& deadline_id);
  void _open_case_file_path(const QString& file_path,
                            const std::optional<QString>& fingerprint = std::nullopt,
                            const std::optional<QString>& workspace_id = std::nullopt,
                            bool skip_word_prompt = false);
  QString _missing_file_message(const std::optional<QString>& workspace_id, const QString& file_path,
                                const std::optional<QString>& fingerprint = std::nullopt);
  void _report_missing_file(const std::optional<QString>& workspace_id, const QString& file_path,
                            const std::optional<QString>& fingerprint = std::nullopt);

 private:
  void _refresh_opened_workspace(const QString& workspace_id, const QString& file_path);
  void _switch_panel_to_deadlines();
  WorkspacePanel* panel() const;
  sw::WorkspaceService* service() const;
  WorkspacePanelControllerHost* host() const;
  QString t(const QString& key) const;

  WorkspacePanelController& controller_;
};
