#pragma once
// The case's tasks from the panel, one part of the panel's controller, paired with the
// panel's Tasks section: it takes the section's requests, changes the case through the
// service and has the panel shown again. A typed reply command starts a reply draft.
#include <QString>
#include <optional>

class WorkspacePanelController;

class PanelTasks {
 public:
  // Takes the requests of the controller's panel's Tasks section from now on.
  explicit PanelTasks(WorkspacePanelController& controller);

  // The request title of a typed reply command ("prepare reply: …"); none for other text.
  static std::optional<QString> _parse_generate_reply_task_command(const QString& text);
  void _on_add_task(const QString& title);
  void _on_complete_task(const QString& task_id);
  void _on_delete_task(const QString& task_id);

 private:
  WorkspacePanelController& controller_;
};
