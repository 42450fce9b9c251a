#pragma once
// What the window-level controllers tell the case side about the window's
// documents, and the one thing they ask of it (the case the window shows).
// The session bridge implements it; the controllers know nothing else of it.
#include <QString>
#include <optional>

#include "controllers/pdf/overlay_page_map.h"

class CaseDocumentEvents {
 public:
  virtual ~CaseDocumentEvents() = default;

  // The case active in the window, if any.
  virtual const std::optional<QString>& active_workspace_id() const = 0;
  // A folder was opened in the window; false when nothing was opened, the user
  // having been told why (or having chosen so).
  virtual bool on_folder_opened(const QString& folder_path,
                                const std::optional<QString>& preserve_document_path = std::nullopt,
                                bool defer_sync = false) = 0;
  // A background tab's document is shown again.
  virtual void on_document_restored(const QString& file_path) = 0;
  // A parked document was saved; the case's id after the relink.
  virtual std::optional<QString> on_parked_document_saved(const std::optional<QString>& workspace_id,
                                                          const QString& former_path, const QString& saved_path,
                                                          const std::optional<OverlayPageMap>& page_changes) = 0;
  virtual void on_document_closed() = 0;
};
