#pragma once
// Joins what happens to documents in one main window with the case workspace:
// the window's active case and the document it works on, the decision of an
// opened document's case (asking the user where the order does not decide),
// moves of a document of another case to a new window, folders opened as
// cases, relinking after a save, and the last work context of the account.
// Main thread only; the case service is called synchronously.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "controllers/pdf/overlay_page_map.h"
#include "controllers/window/case_document_events.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/application/work_context_store.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/integration/workspace_panel_controller.h"
#include "smart_workspace/integration/workspace_panel_controller_host.h"
#include "smart_workspace/presentation/views/dialogs/case_ownership_dialog.h"

class CaseSideHost;
class DocumentWindow;

class DocumentSessionBridge : public QObject, public CaseDocumentEvents, public PanelCaseBridge {
  Q_OBJECT
 public:
  // window: the window the bridge links; side: its case side.
  DocumentSessionBridge(DocumentWindow& window, CaseSideHost& side, sw::SmartWorkspaceContext context);

  // The case active in the window (32 hexadecimal digits). The panel and the
  // window's case-side flows set it directly when they open a case here.
  const std::optional<QString>& active_workspace_id() const override { return _active_workspace_id; }
  void set_active_workspace_id(const std::optional<QString>& workspace_id) override {
    _active_workspace_id = workspace_id;
  }
  // The document the window works on, within a case or not.
  const std::optional<QString>& pending_file_path() const override { return _pending_file_path; }
  void set_pending_file_path(const std::optional<QString>& path) override { _pending_file_path = path; }
  bool follow_moved_document(const QString& path) override;
  // The window's panel controller; the document shown within its case is marked there.
  void set_panel_controller(WorkspacePanelController* controller) { panel_controller_ = controller; }
  // Makes the window's panel (which sets its controller here) when a document
  // opened within its case needs it before the rail is shown: its tag badges.
  void set_panel_maker(std::function<void()> maker) { panel_maker_ = std::move(maker); }
  sw::WorkContextStore& work_context_store() { return _work_context; }
  const sw::SmartWorkspaceContext& context() const { return context_; }
  const std::optional<QString>& account_key() const { return _account_key; }

  void rebind_context(sw::SmartWorkspaceContext context,
                      const std::optional<QString>& account_key = std::nullopt);

  // The window's loader calls this 0 ms after a successful load.
  void on_document_opened(const QString& file_path);
  // `defer_sync`: the caller runs the folder sync itself (off the window's thread).
  // A folder that carries the marker of another case's folder (a copy) is opened as
  // that case only when the user says so. False when nothing was opened, after the
  // user was told why (or chose so).
  bool on_folder_opened(const QString& folder_path,
                        const std::optional<QString>& preserve_document_path = std::nullopt,
                        bool defer_sync = false) override;
  // page_changes: where the pages of the file as it was before the save went
  // (absent when none moved); the case's page tags follow them when the case
  // holds the document.
  void on_document_saved(const QString& saved_path,
                         const std::optional<OverlayPageMap>& page_changes = std::nullopt);
  // A background tab's document was shown again: the bridge holds it as an
  // open of it would (quietly), so a save relinks its case, not the last one's.
  void on_document_restored(const QString& file_path) override;
  // A parked document (not the one shown) was saved from former_path to
  // saved_path: its case (the tab's) is relinked by the rule of a save of the
  // shown one, without changing what the window shows. Returns the case's id
  // after the relink (it changes for a case keyed by its document's old digest).
  std::optional<QString> on_parked_document_saved(const std::optional<QString>& workspace_id,
                                                  const QString& former_path, const QString& saved_path,
                                                  const std::optional<OverlayPageMap>& page_changes) override;
  void on_document_closed() override;
  void prompt_organize_current_document() override;
  void open_case_file_in_new_window(const QString& path, const QString& workspace_id);
  // True when something was resumed.
  bool continue_last_work();
  void bind_pending_to_panel_if_visible();
  void show_snapshot(const sw::WorkspaceSnapshot& snapshot);

  // Delays of the steps that run in a window a move opened (its case bound, the
  // notice shown) and of the notice in a case-folder window; tests shorten them.
  int moved_case_bind_delay_ms = 900;
  int moved_notice_delay_ms = 1200;
  int case_window_notice_delay_ms = 900;

 private:
  static bool _paths_match(const QString& left, const QString& right);
  struct CurrentCase {
    std::optional<QString> workspace_id;
    std::optional<QString> name;
    std::optional<QString> folder_label;
    // The case names a folder that is not on disk (deleted or unreachable):
    // the question does not offer it as a place to write.
    bool folder_gone = false;
  };

  sw::WorkspaceService& service() const;
  DocumentWindow* window() const { return alive_ ? window_ : nullptr; }
  QString t(const QString& key) const;
  void _resume_document_open(const QString& path);
  CurrentCase _current_case_for_prompt();
  std::optional<CurrentCase> _case_for_prompt_from(const QString& workspace_id,
                                                   const std::optional<QString>& entry_folder);
  CaseOwnershipChoice _prompt_case_ownership(const QString& path, const CurrentCase& current,
                                             const std::optional<QString>& owner_name);
  void _apply_ownership_choice(CaseOwnershipChoice choice, const QString& path,
                               const std::optional<QString>& current_workspace_id,
                               const std::optional<sw::WorkspaceSnapshot>& owner);
  void _keep_standalone(const QString& path);
  // The user answered "continue without a case" for this file since the program started.
  bool _kept_without_case(const QString& path) const;
  void _add_document_to_existing_case_folder(const QString& path);
  void _create_case_with_real_folder(const QString& path);
  void _load_document_if_needed(const QString& path);
  // Whether the window shows this document with unsaved changes.
  bool _has_unsaved_changes_of(const QString& path) const;
  // Asks before a copy into a case takes the shown document's unsaved changes; false on Cancel.
  bool _confirm_copy_with_changes(const QString& path);
  // The shown document now is the copy: its paths point there, and after the case took
  // it (save) its unsaved changes are written into the copy, never into the original.
  bool _point_shown_document_to_copy(const QString& path, const QString& copy);
  QString _resolve_document_path(const sw::WorkspaceSnapshot& snapshot, const QString& path) const;
  void _open_document_within_case(const QString& workspace_id, const QString& path);
  void _activate_case(const sw::WorkspaceSnapshot& snapshot, const std::optional<QString>& path);
  void _highlight_active_document(const sw::WorkspaceSnapshot& snapshot);
  bool _has_open_case_session() const;
  void _move_document_to_new_window(const QString& path, bool force_create_case = false,
                                    const std::optional<QString>& workspace_id = std::nullopt,
                                    const std::optional<sw::WorkspaceSnapshot>& snapshot = std::nullopt);
  void _notify_case_opened_in_new_window(DocumentWindow* new_window, const QString& case_name,
                                         const QString& folder);
  void _show_notice_later(DocumentWindow* new_window, const QString& text, int delay_ms);
  void _record_standalone_document(const QString& path);
  // The snapshot's case becomes active holding path (when given), recorded as the last work.
  void _take_case(const sw::Workspace& workspace, const std::optional<QString>& path);
  void _record_case_context(const sw::Workspace& workspace, const std::optional<QString>& document_path);
  void _update_context_bar();
  // The last component of the case's live folder, absent without one.
  std::optional<QString> _case_folder_label(const QString& workspace_id) const;
  bool _case_folder_gone(const QString& workspace_id) const;
  // Whether the saved document is one the active case holds (opened within it,
  // not kept standalone beside it): a save relinks the case only then.
  bool _pending_held_by_active_case(const QString& saved_path, const std::optional<QString>& previous_path);
  // The case's folders hold the saved file, or the case links the digest its
  // file (previous_path, else saved_path) had before the save.
  bool _case_holds_document(const QString& workspace_id, const QString& saved_path,
                            const std::optional<QString>& previous_path);
  // The page tags of the saved document (its file was at document_path before
  // the save) follow its pages.
  void _follow_saved_pages(const QString& workspace_id, const QString& document_path,
                           const std::optional<OverlayPageMap>& page_changes);

  void _drop_vanished_active_case();

  // The case and the document last opened within it here.
  std::optional<std::pair<QString, QString>> _held_document;
  DocumentWindow* window_ = nullptr;
  CaseSideHost* side_ = nullptr;  // reached only while window() is not null
  QPointer<QWidget> alive_;       // the window's widget, null once it is gone
  QPointer<WorkspacePanelController> panel_controller_;
  std::function<void()> panel_maker_;
  sw::SmartWorkspaceContext context_;
  std::optional<QString> _active_workspace_id;
  std::optional<QString> _pending_file_path;
  std::optional<QString> _account_key;
  sw::WorkContextStore _work_context;
};
