// What the workspace panel's controller asks of the window.
#include "core/app/window/panel_host.h"

#include "controllers/case_session_controller.h"
#include "controllers/document/document_session_controller.h"
#include "controllers/document/document_session_router.h"
#include "controllers/document/word_conversion.h"
#include "controllers/pdf_controller.h"
#include "controllers/window/window_manager.h"
#include "core/app/window/case_side.h"
#include "core/app/window/document_pane.h"
#include "core/settings/app_settings.h"
#include "platform/guarded.h"
#include "smart_workspace/application/legal_reply_ready_store.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/integration/deadline_monitor.h"
#include "smart_workspace/integration/document_session_bridge.h"

// ---------------------------------------------------------------- the panel

bool CasePanelSectionsHost::request_cloud_sync() {
  return side_.sync().request_cloud_sync();
}
void CasePanelSectionsHost::show_cloud_sync_settings() { side_.sync().show_cloud_sync_settings(); }
void CasePanelSectionsHost::mark_legal_reply_alerts_seen() {
  // The panel's controller holds the account's current service.
  const WorkspacePanelController* controller = side_.panel().panel_controller();
  // The shared pointer keeps the service alive during the call. The side's own service is used
  // only when there is no controller; a controller without a service means nothing is marked.
  const std::shared_ptr<sw::WorkspaceService> service =
      controller ? controller->service() : side_.case_service();
  if (service) platform::guarded("REPLY", [&] { service->legal_reply_ready_store().mark_all_alerts_seen(); });
}
// Chooses the service as mark_legal_reply_alerts_seen does, but hands out a plain pointer. It does
// not keep the service alive, so a caller should use it at once and not store it. It may be null.
sw::WorkspaceService* CasePanelSectionsHost::case_service() {
  const WorkspacePanelController* controller = side_.panel().panel_controller();
  return controller ? controller->service().get() : side_.case_service().get();
}
// True means the request was handed to the home side; it says nothing about the outcome there. The
// same holds for show_document_version_history.
bool CasePanelSectionsHost::set_case_document_lifecycle(const QString& fingerprint, const QString& status) {
  side_.home().set_case_document_lifecycle(fingerprint, status);
  return true;
}
bool CasePanelSectionsHost::show_document_version_history(const QString& fingerprint) {
  side_.home().show_document_version_history(fingerprint);
  return true;
}
// The value is changed first, then its key is touched, then the settings are saved;
// append_custom_blueprint follows the same order.
void CasePanelSectionsHost::save_documents_sort_mode(const QString& mode) {
  window_.side_settings().documents_sort_mode = mode;
  window_.side_settings().touch(QStringLiteral("documents_sort_mode"));
  window_.side_save_settings();
}

// ---------------------------------------------------------------- the panel's controller

void CasePanelHost::show_status_text(const QString& text) { window_.side_show_status_text(text); }

void CasePanelHost::left_gone_case() {
  platform::guarded("PANEL", [&] { side_.context().update_context_bar(); });
}

PanelCaseBridge* CasePanelHost::case_bridge() const { return side_.bridge(); }

// Tells whether a way is available in this window at all: a case tab needs the tabs controller, a
// new window the registry. True is no promise, since open_file has further conditions, such as a
// workspace id for both of these ways.
bool CasePanelHost::opens(OpenFileRequest::Way way) const {
  switch (way) {
    case OpenFileRequest::Way::CaseTab:
      return side_.case_tabs() != nullptr;
    case OpenFileRequest::Way::NewWindow:
      return window_.registry() != nullptr;
    default:
      return true;
  }
}

// Cancelled comes only from the in-place way, when the open document could not be prepared for
// leaving. For a new window and for a deadline, Opened means the request was passed on, because no
// result is looked at.
OpenOutcome CasePanelHost::open_file(const OpenFileRequest& request) {
  const auto outcome = [](bool opened) { return opened ? OpenOutcome::Opened : OpenOutcome::Failed; };
  switch (request.way) {
    case OpenFileRequest::Way::InPlace: {
      DocumentSessionController* sessions = window_.document_sessions();
      // Asked before the case is taken, so that a refusal leaves the active case as it was.
      if (sessions && !sessions->prepare_open_document()) return OpenOutcome::Cancelled;
      _take_case(request.workspace_id);
      return outcome(window_.load_pdf_here(request.path, true) != nullptr);
    }
    case OpenFileRequest::Way::Routed:
      // The case is made active before the file opens, and it stays active if the opening then
      // fails.
      _take_case(request.workspace_id);
      return outcome(side_.open_document_path(request.path, true));
    case OpenFileRequest::Way::CaseTab:
      // The id is tested before it is dereferenced; a request without one counts as failed.
      return outcome(request.workspace_id && _open_case_in_tab(*request.workspace_id, request.path));
    case OpenFileRequest::Way::NewWindow:
      if (!request.workspace_id || !side_.bridge()) return OpenOutcome::Failed;
      side_.bridge()->open_case_file_in_new_window(request.path, *request.workspace_id);
      return OpenOutcome::Opened;
    case OpenFileRequest::Way::Deadline:
      side_.cases().open_document_for_deadline(request.path, request.workspace_id);
      return OpenOutcome::Opened;
  }
  // Each listed way returns from inside the switch, so this line is reached only by a value the
  // switch does not name.
  return OpenOutcome::Failed;
}

// Without an id or a bridge the active case stays as it is and the flag is not set.
void CasePanelHost::_take_case(const std::optional<QString>& workspace_id) {
  if (!workspace_id || !side_.bridge()) return;
  side_.bridge()->set_active_workspace_id(workspace_id);
  // The accessor returns a reference, so the assignment sets the host's own flag. Nothing here
  // clears it again.
  static_cast<CaseSideHost&>(side_).ownership_prompt_suppressed() = true;
}

// False means this window had nothing to follow: no controller, or follow_file did not accept the
// move.
bool CasePanelHost::follow_shown_document(const QString& old_path, const QString& new_path) {
  PDFController* pdf = window_.side_pane().pdf_controller();
  if (!pdf) return false;
  // Read before follow_file, which can change it. When /a/x.pdf moves to /b/x.pdf, the tabs need
  // the first path to find the tab and the second to point it at.
  const QString before = pdf->current_file_path();
  if (!pdf->follow_file(old_path, new_path)) return false;
  const QString current = pdf->current_file_path();
  // Its tab follows the file, or a switch away parks it in a tab of its own and the
  // old tab is left pointing at a file that is gone.
  if (side_.case_tabs() && !before.isEmpty() && before != current)
    platform::guarded("PANEL", [&] { side_.case_tabs()->follow_document_to(before, current); });
  // Done even when the path compared above did not change.
  side_.panel().highlight_shown_document(pdf->file_path());
  return true;
}
void CasePanelHost::show_open_document_renamed(const QString& new_path) {
  // The file label and the window title name the file.
  window_.update_open_document_display(new_path);
  platform::guarded("RECENT", [&] { window_.side_pane().add_to_recent_files(new_path); });
  side_.context().update_context_bar();
}
void CasePanelHost::follow_case_file_elsewhere(const QString& old_path, const QString& new_path) {
  // The shown document of this window is the controller's own retarget.
  WindowManager::follow_moved_file(window_.registry(), window_, old_path, new_path);
}

// Describes this window's own document as a holder with three steps, to ask, to save and to close,
// and passes it on with the test for the files concerned. When shown_here is false no such holder
// is passed.
bool CasePanelHost::close_case_file_holders(const std::function<bool(const QString&)>& held,
                                            bool shown_here) {
  std::optional<WindowManager::FileHolder> here;
  if (shown_here) {
    DocumentSessionController* own = window_.document_sessions();
    // Without a session controller nobody could ask about unsaved changes here, so it gives up
    // before any window is involved.
    if (!own) return false;
    // The steps capture plain pointers to the session controller and to this host, so both must
    // exist for as long as the steps can be called. Without an app the save step reports failure.
    here = WindowManager::FileHolder{[own] { return own->ask_about_live_changes(false); },
                                     [own] { return own->app && own->app->save_live_document(); },
                                     [this] { return _close_shown_here(); }, std::nullopt};
  }
  return WindowManager::close_file_holders(window_.registry(), window_, held, std::move(here));
}

// Lists the files of documents parked in tabs other than the active one. Without a tabs controller
// the list is empty.
QStringList CasePanelHost::background_document_paths() const {
  QStringList paths;
  CaseSessionController* tabs = side_.case_tabs();
  if (!tabs) return paths;
  const std::optional<CaseSession> active = tabs->active_session();
  for (const CaseSession& tab : tabs->sessions()) {
    // The active tab's document is the one shown, not a background one. With no active session
    // every tab is looked at.
    if (active && active->tab_id == tab.tab_id) continue;
    const ParkedDocumentSession* parked = tab.parked.get();
    const PDFController* pdf = parked ? parked->pdf_controller.data() : nullptr;
    // A tab may have nothing parked, or its controller may be gone or empty. A document without a
    // path is left out below as well.
    if (!pdf || !pdf->has_document()) continue;
    const QString path = pdf->file_path();
    if (!path.isEmpty()) paths << path;
  }
  return paths;
}

void CasePanelHost::forget_deleted_case_files(const std::function<bool(const QString&)>& gone) {
  WindowManager::forget_deleted_files(window_.registry(), window_, gone);
}

// Closes the shown document before the panel deletes its file: its unsaved changes
// are asked about first (Save, Don't Save, Cancel); the case and its rail stay.
bool CasePanelHost::close_open_document() {
  PDFController* pdf = window_.side_pane().pdf_controller();
  // Nothing open counts as closed, so the caller can go on.
  if (!pdf || !pdf->has_document()) return true;
  DocumentSessionController* sessions = window_.document_sessions();
  // On false the document stays open, and the caller must not delete its file.
  if (!sessions || !sessions->confirm_save_if_needed()) return false;
  return _close_shown_here();
}
// Asks nothing. Its callers have to settle unsaved changes first: close_open_document does so
// itself, and in close_case_file_holders this is the last of the three steps.
bool CasePanelHost::_close_shown_here() {
  PDFController* pdf = window_.side_pane().pdf_controller();
  if (!pdf || !pdf->has_document()) return true;
  DocumentSessionController* sessions = window_.document_sessions();
  if (!sessions) return false;
  pdf->set_changed(false);  // saved, or let go by the user's answer
  sessions->reset_document_session();
  // The session is already reset at this point, so the result is true whatever becomes of these
  // three display updates.
  platform::guarded("PANEL", [&] { window_.show_authenticated_ui(); });
  platform::guarded("PANEL", [&] { window_.update_open_document_display(); });
  platform::guarded("PANEL", [&] { side_.context().update_context_bar(); });
  return true;
}
// False when no document is open or the list is empty; true means the paths were handed to the
// pane.
bool CasePanelHost::attach_files_to_current_document(const QStringList& paths) {
  if (!window_.side_has_open_document() || paths.isEmpty()) return false;
  window_.side_pane().attach_files_to_current_document(paths);
  return true;
}

bool CasePanelHost::_open_case_in_tab(const QString& workspace_id, const QString& document_path) {
  if (!side_.case_tabs()) return false;
  // No result is taken from this call, so success is judged afterwards by looking for a window
  // that holds the file.
  side_.case_tabs()->open_case(workspace_id, document_path);
  // Shown here or held by a window (brought forward): a file that could not be read
  // left the former document in its place.
  WindowManager* registry = window_.registry();
  // Without a registry this window is the only one searched.
  const QList<QWidget*> windows = registry ? registry->windows() : QList<QWidget*>{window_.window_widget()};
  return bool(WindowManager::find_document_holder(windows, document_path));
}

QString CasePanelHost::default_work_folder() const { return side_.default_work_folder(); }
std::optional<sw::WorkspaceSnapshot> CasePanelHost::offer_locate_case_folder(
    const QString& workspace_id, const QString& case_label, const std::optional<QString>& previous_path) {
  return side_.cases().offer_locate_case_folder(side_.case_service(), workspace_id, case_label, previous_path);
}
bool CasePanelHost::show_workspace_panel(const sw::WorkspaceSnapshot* snapshot) {
  side_.panel().show_case_rail(snapshot);
  return true;
}

// The result always has a value: no blueprints give an empty array, not an empty optional.
std::optional<QJsonArray> CasePanelHost::custom_blueprints() const {
  QJsonArray out;
  for (const platform::Json& item : window_.side_settings().custom_blueprints) out.append(item.to_qjson());
  return out;
}
// Added at the end and saved at once. custom_blueprints reads the same settings, so its next call
// includes the new entry.
void CasePanelHost::append_custom_blueprint(const platform::Json& blueprint) {
  AppSettings& settings = window_.side_settings();
  settings.custom_blueprints.push_back(blueprint);
  settings.touch(QStringLiteral("custom_blueprints"));
  window_.side_save_settings();
}

// Without a monitor the acknowledgement is dropped silently.
void CasePanelHost::acknowledge_deadline(const QString& deadline_id) {
  if (DeadlineMonitor* monitor = side_.panel().deadline_monitor()) monitor->acknowledge_deadline(deadline_id);
}

// The router's converter: the same worker and busy dialog as the window's other opens.
QString CasePanelHost::convert_word_document(const QString& path) {
  // Without a router an empty converter is passed on instead.
  const word_conversion::Converter converter =
      side_.router() ? side_.router()->convert_word : word_conversion::Converter();
  return word_conversion::convert_in_background(window_.window_widget(), path,
                                                window_.t(QStringLiteral("Loading file...")),
                                                window_.t(QStringLiteral("Cancel")), converter);
}
