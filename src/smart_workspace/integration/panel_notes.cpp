/*
 * Carries the Notes section's add and delete requests to the case service, then has the panel show
 * its notes again; a note that can't be added is reported instead of shown.
 */
#include "smart_workspace/integration/panel_notes.h"

#include "platform/guarded.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/integration/panel_bound_case.h"
#include "smart_workspace/presentation/views/panel/notes_section.h"

PanelNotes::PanelNotes(NotesSection& section, PanelBoundCase& bound_case)
    : section_(section), bound_case_(bound_case) {
  // Each handler runs guarded: an error ends that handler and the event loop
  // goes on.
  QObject::connect(&section, &NotesSection::add_note_requested, &receiver_, [this](const QString& content) {
    platform::guarded("WORKSPACE_PANEL", [&] { on_add_note(content); });
  });
  QObject::connect(&section, &NotesSection::delete_note_requested, &receiver_, [this](const QString& id) {
    platform::guarded("WORKSPACE_PANEL", [&] { on_delete_note(id); });
  });
}

void PanelNotes::on_add_note(const QString& content) {
  const std::optional<QString>& workspace_id = bound_case_.bound_case_id();
  if (!workspace_id) return;
  try {
    bound_case_.case_service()->add_note(*workspace_id, content);
  } catch (const std::exception& error) {
    // A failed add ends here: the section is told to keep the text, the error is reported, and the
    // refresh below is skipped because no note was added.
    section_.keep_typed();
    bound_case_.tell_write_failed(error);
    return;
  }
  bound_case_.show_case_changes({QStringLiteral("notes")}, true);
}

void PanelNotes::on_delete_note(const QString& note_id) {
  // The note id alone names what to delete, so no bound case is asked for. An exception leaves
  // before the refresh.
  bound_case_.case_service()->delete_note(note_id);
  bound_case_.show_case_changes({QStringLiteral("notes")}, true);
}
