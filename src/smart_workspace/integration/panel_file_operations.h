#pragma once
// The case's files from the panel, one part of the panel's controller, paired with the
// panel's Documents section: rename, move, attach, delete, adding files and folders,
// new sub-folders. Each operation keeps the folder watch out of its own changes, closes
// or retargets the window's documents it touches and has the case shown again.
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "smart_workspace/integration/panel_bound_case.h"
#include "smart_workspace/integration/panel_documents_binding.h"

class QWidget;
class PanelDocumentsSection;
class PanelFolderWatch;
class PanelOpening;
class PanelTags;
class WorkspacePanel;
namespace sw {
class WorkspaceService;
}  // namespace sw

class PanelFileOperations {
 public:
  // Takes the file requests of the panel's Documents section from now on.
  PanelFileOperations(WorkspacePanel& panel, PanelBoundCase& bound_case, PanelDocumentsBinding& binding,
                      PanelFolderWatch& folders, PanelOpening& opening, PanelTags& tags);

  void on_rename_document(const QString& file_path, const QString& fingerprint);
  void on_move_document_to_folder(const QString& file_path, const QString& destination_folder);
  void on_attach_to_current_document(const QString& file_path);
  void on_remove_document(const QString& file_path, const QString& fingerprint);
  void on_remove_folder(const QString& folder_path);
  void on_add_case_files();
  void on_create_case_subfolder();
  // The file of the document the window shows (its original when it has one).
  std::optional<QString> current_open_document_path() const;
  // The window's documents follow a case file that another name or folder now holds.
  void retarget_open_document_path(const QString& old_path, const QString& new_path);

 private:
  void _on_index_case_folder();
  // Closes every document that holds a file about to be deleted (the shown one here when
  // `shown_here`), all holders asked before any is closed; false when one stays open.
  bool _close_holders(const std::function<bool(const QString&)>& held, bool shown_here);
  bool _close_open_document_session();
  // Runs a delete with the folder watch muted; the watch list is rebuilt and the mute
  // lifted on every way out. A delete that went through reloads the panel and says so.
  bool _delete_with_watch_muted(const std::function<bool()>& remove, const QString& done_status_key);
  WorkspacePanel* panel() const { return &panel_; }
  PanelDocumentsSection* section() const;
  sw::WorkspaceService* service() const { return bound_case_.case_service(); }
  WorkspacePanelControllerHost* host() const { return binding_.host(); }
  // The window holds a document controller (its shown document can be closed or re-pointed).
  bool shows_controller() const;
  QString t(const QString& key) const;
  QWidget* dialog_parent() const;

  WorkspacePanel& panel_;
  PanelBoundCase& bound_case_;
  PanelDocumentsBinding& binding_;
  PanelFolderWatch& folders_;
  PanelOpening& opening_;
  PanelTags& tags_;
  // The receiver of the section's requests: they end with this part.
  QObject receiver_;
};
