#pragma once
// The window's side of the workspace panel's view, apart from the panel itself: its
// sections hold it without the frame.
#include <QString>

#include "smart_workspace/presentation/views/panel/deadlines_section.h"

namespace sw {
class WorkspaceService;
}  // namespace sw

// What the panel asks of the window it lives in. The window (or the panel's controller)
// implements it; without a host these steps are skipped. The bell's requests are the
// Dates section's.
class WorkspacePanelHost : public DeadlinesSectionHost {
 public:
  // The case service the Documents section lists folders and links with; none without one.
  virtual sw::WorkspaceService* case_service() { return nullptr; }
  // Lifecycle status and version history of a case document; false when the window
  // does not offer the step.
  virtual bool set_case_document_lifecycle(const QString& /*fingerprint*/, const QString& /*status*/) {
    return false;
  }
  virtual bool show_document_version_history(const QString& /*fingerprint*/) { return false; }
  // Stores the Documents section's sort mode in the settings file.
  virtual void save_documents_sort_mode(const QString& /*mode*/) {}
};
