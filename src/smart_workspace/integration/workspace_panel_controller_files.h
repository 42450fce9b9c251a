#pragma once
// The case's files from the panel, one part of the panel's controller: rename, move,
// attach, delete, adding files and folders, new sub-folders. Each operation keeps the
// folder watch out of its own changes, closes or retargets the window's documents it
// touches and refreshes the panel, through the controller.
#include <QString>
#include <functional>
#include <optional>

class WorkspacePanel;
class WorkspacePanelController;
class WorkspacePanelControllerHost;
namespace sw {
class WorkspaceService;
}  // namespace sw

class PanelFileOperations {
 public:
  explicit PanelFileOperations(WorkspacePanelController& controller);

  void _on_rename_document(const QString& file_path, const QString& fingerprint);
  void _on_move_document_to_folder(const QString& file_path, const QString& destination_folder);
  void _on_attach_to_current_document(const QString& file_path);
  void _on_remove_document(const QString& file_path, const QString& fingerprint);
  void _on_remove_folder(const QString& folder_path);
  void _on_add_case_files();
  void _on_index_case_folder();
  void _on_create_case_subfolder();
  // The file of the document the window shows (its original when it has one).
  std::optional<QString> _current_open_document_path() const;
  // The window's documents follow a case file that another name or folder now holds.
  void _retarget_open_document_path(const QString& old_path, const QString& new_path);
  bool _close_open_document_if_path(const QString& file_path);
  bool _close_open_document_if_under(const QString& folder_path);
  bool _close_open_document_session();
  // Closes every document that holds a file about to be deleted (the shown one here when
  // `shown_here`), all holders asked before any is closed; false when one stays open.
  bool _close_holders(const std::function<bool(const QString&)>& held, bool shown_here);

 private:
  // Runs a delete with the folder watch muted; the watch list is rebuilt and the mute
  // lifted on every way out. A delete that went through reloads the panel and says so.
  bool _delete_with_watch_muted(const std::function<bool()>& remove, const QString& done_status_key);
  WorkspacePanel* panel() const;
  sw::WorkspaceService* service() const;
  WorkspacePanelControllerHost* host() const;
  // The window holds a document controller (its shown document can be closed or re-pointed).
  bool shows_controller() const;
  QString t(const QString& key) const;

  WorkspacePanelController& controller_;
};
