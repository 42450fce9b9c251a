#pragma once
// The case's notes from the panel, one part of the panel's controller, paired with the
// panel's Notes section: it takes the section's requests, changes the case through the
// service and has the panel shown again.
#include <QString>

class WorkspacePanelController;

class PanelNotes {
 public:
  // Takes the requests of the controller's panel's Notes section from now on.
  explicit PanelNotes(WorkspacePanelController& controller);

  void _on_add_note(const QString& content);
  void _on_delete_note(const QString& note_id);

 private:
  WorkspacePanelController& controller_;
};
