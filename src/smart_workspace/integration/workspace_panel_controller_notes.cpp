/*
 * Carries the Notes section's add and delete requests to the workspace service and then refreshes
 * the panel through the controller. The constructor makes the connections, and no note is kept
 * here.
 */
#include "smart_workspace/integration/workspace_panel_controller_notes.h"

#include "platform/guarded.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/integration/workspace_panel_controller.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"

// The connections end with the section or the controller. The handlers capture this object, so it
// must live as long as they do.
PanelNotes::PanelNotes(WorkspacePanelController& controller) : controller_(controller) {
  NotesSection* section = controller.panel()->notes_section();
  // Each handler runs guarded: an error ends that handler and the event loop goes on.
  QObject::connect(section, &NotesSection::add_note_requested, &controller, [this](const QString& content) {
    platform::guarded("WORKSPACE_PANEL", [&] { _on_add_note(content); });
  });
  QObject::connect(section, &NotesSection::delete_note_requested, &controller, [this](const QString& id) {
    platform::guarded("WORKSPACE_PANEL", [&] { _on_delete_note(id); });
  });
}

void PanelNotes::_on_add_note(const QString& content) {
  const std::optional<QString>& workspace_id = controller_._workspace_id();
  // A note needs a case to belong to; without one the request is dropped.
  if (!workspace_id) return;
  controller_.service()->add_note(*workspace_id, content);
  controller_._refresh();
}

// The note id alone names the note, so no case id is checked.
void PanelNotes::_on_delete_note(const QString& note_id) {
  controller_.service()->delete_note(note_id);
  controller_._refresh();
}
