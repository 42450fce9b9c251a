#pragma once
// Opening from the case panel, one part of the panel's controller: case documents and
// files (the Documents section's open requests), a deadline's target, reminders as
// text, and what a missing file tells the user. The window opens the file; this part
// chooses how and binds the case it belongs to.
#include <QObject>
#include <QString>
#include <optional>

#include "smart_workspace/integration/panel_bound_case.h"
#include "smart_workspace/integration/panel_documents_binding.h"

class PanelDeadlines;
class PanelReplyDrafting;
class QWidget;
class WorkspacePanel;
namespace sw {
class WorkspaceService;
}  // namespace sw

class PanelOpening {
 public:
  // Takes the open requests of the panel's Documents section from now on.
  PanelOpening(WorkspacePanel& panel, PanelBoundCase& bound_case, PanelDocumentsBinding& binding,
               PanelDeadlines& deadlines);
  // The reply drafting part, made after this one (it opens its drafts through it).
  void set_reply(PanelReplyDrafting& reply) { reply_ = &reply; }

  void on_open_case_document(const QString& fingerprint);
  void on_open_case_file_direct(const QString& file_path);
  void on_open_deadline_document(const QString& workspace_id, const QString& file_path);
  void open_deadline_target_in_place(const QString& workspace_id, const QString& file_path);
  bool should_open_as_text_reminder(const QString& workspace_id, const QString& file_path);
  std::optional<QString> pick_text_reminder_deadline_id(const QString& workspace_id);
  void on_open_reminder_detail(const QString& deadline_id);
  void open_case_file_path(const QString& file_path, const std::optional<QString>& fingerprint = std::nullopt,
                           const std::optional<QString>& workspace_id = std::nullopt,
                           bool skip_word_prompt = false);
  QString missing_file_message(const std::optional<QString>& workspace_id, const QString& file_path,
                               const std::optional<QString>& fingerprint = std::nullopt);
  void report_missing_file(const std::optional<QString>& workspace_id, const QString& file_path,
                           const std::optional<QString>& fingerprint = std::nullopt);

 private:
  void _on_complete_reminder_from_detail(const QString& deadline_id);
  void _refresh_opened_workspace(const QString& workspace_id, const QString& file_path);
  void _switch_panel_to_deadlines();
  WorkspacePanel* panel() const { return &panel_; }
  sw::WorkspaceService* service() const { return bound_case_.case_service(); }
  WorkspacePanelControllerHost* host() const { return binding_.host(); }
  QString t(const QString& key) const;
  QWidget* dialog_parent() const;

  WorkspacePanel& panel_;
  PanelBoundCase& bound_case_;
  PanelDocumentsBinding& binding_;
  PanelReplyDrafting* reply_ = nullptr;
  PanelDeadlines& deadlines_;
  // The receiver of the section's and the dialogs' requests: they end with this part.
  QObject receiver_;
};
