#pragma once
// The case's notes from the panel, one part of the panel's controller, paired
// with the panel's Notes section: it takes the section's requests, changes the
// case through the service and has the panel shown again. It reaches the bound
// case through PanelBoundCase, never the controller itself.
#include <QObject>
#include <QString>

class NotesSection;
class PanelBoundCase;

class PanelNotes {
 public:
  // Takes the requests of the panel's Notes section from now on.
  PanelNotes(NotesSection& section, PanelBoundCase& bound_case);

  void on_add_note(const QString& content);
  void on_delete_note(const QString& note_id);

 private:
  NotesSection& section_;
  PanelBoundCase& bound_case_;
  // The receiver of the section's signals: they end with this part.
  QObject receiver_;
};
