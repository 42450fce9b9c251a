#pragma once
// The case's tasks from the panel, one part of the panel's controller, paired
// with the panel's Tasks section: it takes the section's requests, changes the
// case through the service and has the panel shown again. A typed reply command
// starts a reply draft. It reaches the bound case through PanelBoundCase, never
// the controller itself.
#include <QObject>
#include <QString>
#include <optional>

class PanelBoundCase;
class PanelReplyDrafting;
class WorkspacePanel;

class PanelTasks {
 public:
  // Takes the requests of the panel's Tasks section from now on.
  PanelTasks(WorkspacePanel& panel, PanelBoundCase& bound_case, PanelReplyDrafting& reply);

  // The request title of a typed reply command ("prepare reply: …"); none for
  // other text.
  static std::optional<QString> parse_generate_reply_task_command(const QString& text);
  void on_add_task(const QString& title);
  void on_complete_task(const QString& task_id);

 private:
  void _on_delete_task(const QString& task_id);
  WorkspacePanel& panel_;
  PanelBoundCase& bound_case_;
  PanelReplyDrafting& reply_;
  // The receiver of the section's signals: they end with this part.
  QObject receiver_;
};
