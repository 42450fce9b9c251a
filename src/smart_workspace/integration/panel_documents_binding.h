#pragma once
// What the parts serving the panel's Documents section (file operations, opening,
// folder watch) need of the controller beyond the bound case (PanelBoundCase): the
// binding's generation and case reads a background sync checks its result against, the
// window and the document it shows, binding a case, showing a sync's result and
// running later on the window's thread. The controller answers it.
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "smart_workspace/application/workspace_service.h"

class ShownDocument;
class WorkspacePanelControllerHost;
class PanelDocumentsBinding {
 public:
  virtual ~PanelDocumentsBinding() = default;
  // The case service as a background sync holds it past the binding it started in.
  virtual const std::shared_ptr<sw::WorkspaceService>& service() const = 0;
  // Bumped when the bound case changes (another case, none, a rebound service): a
  // sync's result or a rename check of an older binding is dropped. The same case
  // bound again (after a save, a tab switch) keeps them: they are that case's.
  virtual quint64 binding_generation() const = 0;
  // Counts the case reads of the window's thread; a sync's worker reads it before its own.
  virtual std::shared_ptr<const std::atomic<quint64>> case_reads() const = 0;
  // The window (null: a controller without one) and the document it shows (null: none).
  virtual WorkspacePanelControllerHost* host() const = 0;
  virtual const ShownDocument* shown_document() const = 0;
  // Binds the case (another one, or the same read again) and shows it.
  virtual void bind_snapshot(const sw::WorkspaceSnapshot& snapshot) = 0;
  // The tree and the tag badges as the case now is; false when the case could not be
  // read. A snapshot a sync read off the window's thread is shown as it is, unless the
  // window read the case itself after the sync's read began.
  virtual bool show_synced_documents(const QString& workspace_id,
                                     std::optional<sw::WorkspaceSnapshot> read_by_sync = std::nullopt,
                                     quint64 reads_before = 0) = 0;
  // Runs fn once after ms on the window's thread, while the controller is there.
  virtual void later(int ms, std::function<void()> fn) = 0;
};
