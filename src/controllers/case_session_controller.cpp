/*
 * Keeps the tabs of one window, where a tab pairs a case with a document, and moves documents
 * between being live in the window and being parked in their tab. At most one document is live;
 * what it shows is written back to its tab by capture_active_state before another takes its place.
 * A switch captures, parks the outgoing document, then restores a parked record or opens the file,
 * and redraws the bar. _switching holds back captures asked for from outside during a load, and
 * _pending_document names the file being loaded until its registration. Documents are matched by
 * normalised path.
 */
#include "controllers/case_session_controller.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QUuid>
#include <QWidget>
#include <algorithm>

#include "controllers/document/document_session_controller.h"
#include "controllers/pdf/overlay_page_map.h"
#include "controllers/pdf_controller.h"
#include "controllers/window/case_document_events.h"
#include "controllers/window/case_side_host.h"
#include "controllers/window/document_window.h"
#include "controllers/window/window_manager.h"
#include "platform/guarded.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/application/workspace_service.h"
#include "views/case_session_bar.h"

namespace {

// An unset path, an empty one, a folder and a missing file all answer false, so a true result also
// means the optional may be dereferenced.
bool is_file(const std::optional<QString>& path) {
  return path && !path->isEmpty() && QFileInfo(*path).isFile();
}

// Null when the side is gone or has no service; callers then go on without case data.
std::shared_ptr<sw::WorkspaceService> service_of(const CaseSideHost* side) {
  return side ? side->case_service() : nullptr;
}

}  // namespace

CaseSessionController::CaseSessionController(DocumentWindow& window, CaseSideHost& side, QObject* parent)
    : QObject(parent), window_(&window), side_(&side) {
  // Nothing here may reach a window that is going away.
  connect(window.window_widget(), &QObject::destroyed, this, [this] {
    // Both pointers are cleared together, which is why methods that test only window_ may go on to
    // use side_.
    window_ = nullptr;
    side_ = nullptr;
  });
}

// ---------------------------------------------------------------- lookups

std::optional<QString> CaseSessionController::norm_path(const std::optional<QString>& path) {
  // Gives the one spelling by which tabs are compared. With the home folder /home/u,
  // "~/a/../b.pdf" becomes "/home/u/a/../b.pdf" and then "/home/u/b.pdf". Empty input gives
  // nullopt, so a tab without a document never equals a wanted path.
  if (!path || path->isEmpty()) return std::nullopt;
  QString text = *path;
  // Only a lone "~" or a leading "~/" is expanded; "~x/b.pdf" is taken as a relative name.
  if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/")))
    text = QDir::homePath() + text.mid(1);
  // Works on the text alone: a relative path is resolved against the current directory, but
  // symbolic links are not followed, so a link and its target count as two documents.
  const QString absolute = QDir::cleanPath(QFileInfo(text).absoluteFilePath());
  return absolute.isEmpty() ? *path : absolute;
}

std::optional<CaseSession> CaseSessionController::active_session() const {
  return _active_id ? find_by_id(*_active_id) : std::nullopt;
}

// Several tabs can belong to one case; the first in bar order is returned, as a copy that does not
// follow later changes to the tab.
std::optional<CaseSession> CaseSessionController::find_by_workspace(const QString& workspace_id) const {
  for (const auto& s : sessions_)
    if (s.workspace_id == workspace_id) return s;
  return std::nullopt;
}

std::optional<CaseSession> CaseSessionController::find_by_document(
    const std::optional<QString>& file_path) const {
  const std::optional<QString> wanted = norm_path(file_path);
  if (!wanted) return std::nullopt;
  for (const auto& s : sessions_)
    if (norm_path(s.document_path) == wanted) return s;
  return std::nullopt;
}

std::optional<CaseSession> CaseSessionController::find_by_id(const QString& tab_id) const {
  for (const auto& s : sessions_)
    if (s.tab_id == tab_id) return s;
  return std::nullopt;
}

// The pointer leads into sessions_ and holds only until the list grows or shrinks. Look the tab up
// again by its id after a call that may change the list.
CaseSession* CaseSessionController::find_tab(const QString& tab_id) {
  for (auto& s : sessions_)
    if (s.tab_id == tab_id) return &s;
  return nullptr;
}

CaseSession* CaseSessionController::find_tab_by_document(const std::optional<QString>& file_path) {
  const std::optional<QString> wanted = norm_path(file_path);
  if (!wanted) return nullptr;
  for (auto& s : sessions_)
    if (norm_path(s.document_path) == wanted) return &s;
  return nullptr;
}

// Follows a rename or move for a tab that is not parked. If a tab already holds the new path
// nothing changes, since two tabs with one path would leave the second out of reach of the lookup
// by document.
void CaseSessionController::follow_document_to(const QString& from, const QString& to) {
  CaseSession* tab = find_tab_by_document(from);
  if (!tab || tab->parked || find_tab_by_document(to)) return;
  tab->document_path = norm_path(to);
  tab->title = make_title(tab->workspace_id, tab->document_path);
  refresh_bar();
}

// The parked counterpart of follow_document_to: here the record's own controller must learn the
// new path too, or it would go on naming the old file.
void CaseSessionController::follow_parked_document_to(const QString& from, const QString& to) {
  CaseSession* tab = find_tab_by_document(from);
  if (!tab || !tab->parked || find_tab_by_document(to)) return;
  const std::optional<QString> old_path = norm_path(from);
  // Swaps a path only if it is the moved file. If the current path is the old one and the original
  // path is another file, the first changes and the second stays; an empty path stays empty.
  const auto follow = [&](const QString& path) {
    return !path.isEmpty() && norm_path(path) == old_path ? to : path;
  };
  ParkedDocumentSession& record = *tab->parked;
  if (PDFController* pdf = record.pdf_controller)
    pdf->set_file_paths(follow(pdf->current_file_path()), follow(pdf->original_file_path()));
  tab->document_path = norm_path(to);
  // Moved into another case's folder: the tab binds that case when it is shown again.
  if (tab->workspace_id && !tab->workspace_id->isEmpty())
    if (const auto service = service_of(side_))
      platform::guarded("TABS", [&] {
        // Without an owning case at the new place the tab keeps the case it had, and a tab that
        // had no case is not given one here.
        const std::optional<sw::Workspace> owner = service->find_workspace_by_folder_containment(to);
        if (owner && owner->workspace_id() != *tab->workspace_id) tab->workspace_id = owner->workspace_id();
      });
  tab->title = make_title(tab->workspace_id, tab->document_path);
  refresh_bar();
}

// Removes tabs whose file the caller reports as gone. Tabs with a parked record, tabs without a
// document and the tab of the live document stay, because the first and last still hold the
// document in memory.
void CaseSessionController::drop_tabs_of_deleted_files(const std::function<bool(const QString&)>& gone) {
  const std::optional<QString> live = live_document_path();
  const qsizetype before = sessions_.size();
  sessions_.removeIf([&](const CaseSession& tab) {
    if (tab.parked || !tab.document_path || tab.document_path->isEmpty()) return false;
    if (live && norm_path(tab.document_path) == live) return false;
    return gone(*tab.document_path);
  });
  if (sessions_.size() == before) return;
  // The active id must not name a removed tab; no other tab is activated in its place.
  if (_active_id && !find_tab(*_active_id)) _active_id.reset();
  refresh_bar();
}

void CaseSessionController::on_parked_document_saved(const ParkedDocumentSession& record,
                                                     const QString& former_path, const QString& saved_path,
                                                     const std::optional<OverlayPageMap>& page_changes) {
  // The tab holding the record; a copy taken out of its tab is still named by its path.
  CaseSession* tab = nullptr;
  // Matched by the record's address first, because the path may already differ after a save under
  // a new name.
  for (auto& s : sessions_)
    if (s.parked.get() == &record) tab = &s;
  if (!tab) tab = find_tab_by_document(former_path);
  std::optional<QString> case_id = tab ? tab->workspace_id : std::nullopt;
  // The case bridge is told even when no tab is found, and the case id it returns replaces the one
  // passed in.
  if (window_ && window_->case_bridge())
    case_id =
        window_->case_bridge()->on_parked_document_saved(case_id, former_path, saved_path, page_changes);
  if (!tab) return;
  // A case deleted meanwhile is no longer the tab's.
  tab->workspace_id = case_id && !case_id->isEmpty() ? case_id : std::nullopt;
  // The path moves only if no tab holds the new one yet. After a save in place this tab holds it
  // itself, and there is nothing to change.
  if (!find_tab_by_document(saved_path)) tab->document_path = norm_path(saved_path);
  tab->title = make_title(tab->workspace_id, tab->document_path);
  refresh_bar();
}

QString CaseSessionController::new_tab_id() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// A controller without a loaded document counts as no live document, so nullopt here means the
// window is blank.
std::optional<QString> CaseSessionController::live_document_path() const {
  const PDFController* ctl = window_ ? window_->live_pdf_controller() : nullptr;
  if (!ctl || !ctl->has_document()) return std::nullopt;
  return norm_path(ctl->file_path());
}

std::optional<QString> CaseSessionController::bridge_workspace_id() const {
  if (!window_ || !window_->case_bridge()) return std::nullopt;
  const std::optional<QString>& id = window_->case_bridge()->active_workspace_id();
  if (!id || id->isEmpty()) return std::nullopt;
  return id;
}

// Tries the file name, then the case name, then the translated word "Case". "/c/a.pdf" gives
// "a.pdf"; a path ending in a slash has no file name and falls through to the case.
QString CaseSessionController::make_title(const std::optional<QString>& workspace_id,
                                          const std::optional<QString>& document_path) const {
  if (document_path && !document_path->isEmpty()) {
    const QString name = QFileInfo(*document_path).fileName();
    if (!name.isEmpty()) return name;
  }
  if (workspace_id && !workspace_id->isEmpty()) {
    QString name;
    if (const auto service = service_of(side_))
      platform::guarded("TABS",
                        [&] { name = service->load_snapshot(*workspace_id).workspace.metadata.name; });
    if (!name.isEmpty()) return name;
  }
  return window_ ? window_->t(QStringLiteral("Case")) : QStringLiteral("Case");
}

bool CaseSessionController::_should_open_case_in_new_window() const {
  // A window with a live document, or with a tab that has a document or a parked record, is taken;
  // one whose tabs hold only cases can be reused.
  if (live_document_path()) return true;
  return std::any_of(sessions_.begin(), sessions_.end(), [](const CaseSession& s) {
    return (s.document_path && !s.document_path->isEmpty()) || s.parked;
  });
}

// ---------------------------------------------------------------- drawing and capture

void CaseSessionController::refresh_bar() {
  if (!window_ || !side_->case_tab_bar()) return;
  QList<CaseTabInfo> tabs;
  for (const auto& s : std::as_const(sessions_)) {
    CaseTabInfo info;
    info.tab_id = s.tab_id;
    info.title = s.title.isEmpty() ? window_->t(QStringLiteral("Case")) : s.title;
    info.workspace_id = s.workspace_id;
    info.active = _active_id && *_active_id == s.tab_id;
    info.tooltip = s.document_path && !s.document_path->isEmpty() ? *s.document_path : s.title;
    // The unsaved mark comes from parked records only; the active tab is left unmarked even if its
    // document has changes.
    info.unsaved = !info.active && s.parked && s.parked->has_changes();
    tabs.append(info);
  }
  side_->case_tab_bar()->set_tabs(tabs);
}

// Writes what the window shows into the tabs. It may append a tab and may change _active_id, so
// tab pointers and a copy of the active id taken earlier are stale after the call.
void CaseSessionController::capture_active_state() {
  if (!window_) return;
  const std::optional<QString> live = live_document_path();
  const std::optional<QString> active_case = bridge_workspace_id();
  // The shown page can be negative, which is stored as page 0.
  const int page = std::max(0, side_->shown_page_index());
  CaseSession* active = _active_id ? find_tab(*_active_id) : nullptr;

  if (live) {
    // The path decides, not the active id: if tab A is marked active but the live document belongs
    // to tab B, B is updated and becomes active. Without a case in the bridge, B keeps its case.
    if (CaseSession* holder = find_tab_by_document(live)) {
      if (active_case) holder->workspace_id = active_case;
      holder->document_path = live;
      holder->page = page;
      holder->title = make_title(holder->workspace_id, holder->document_path);
      _active_id = holder->tab_id;
    } else if (active && (!active->document_path || active->document_path->isEmpty())) {
      // An active tab that has only a case takes the live document in, instead of a second tab
      // appearing beside it.
      active->document_path = live;
      if (active_case) active->workspace_id = active_case;
      active->page = page;
      active->title = make_title(active->workspace_id, active->document_path);
    } else {
      CaseSession tab;
      tab.tab_id = new_tab_id();
      tab.workspace_id = active_case;
      tab.document_path = live;
      tab.page = page;
      tab.title = make_title(tab.workspace_id, tab.document_path);
      sessions_.append(tab);
      _active_id = tab.tab_id;
    }
    return;
  }
  // With no live document the tab keeps its document path; only case, page and title are
  // refreshed.
  if (active) {
    if (active_case) active->workspace_id = active_case;
    active->page = page;
    active->title = make_title(active->workspace_id, active->document_path);
  }
}

void CaseSessionController::sync_from_app_state() {
  // During a switch the live state and _active_id can belong to different tabs, and a capture
  // would mix them.
  if (_switching) return;
  capture_active_state();
  refresh_bar();
}

// Makes the document's tab the active one, adding it at the end if there is none. An empty case id
// leaves the case of an existing tab alone. The path is stored as given, so callers pass it
// normalised; the returned reference holds until the list changes.
CaseSession& CaseSessionController::_append_or_activate_document(const std::optional<QString>& workspace_id,
                                                                 const QString& document_path) {
  const std::optional<QString> case_id =
      workspace_id && !workspace_id->isEmpty() ? workspace_id : std::optional<QString>();
  if (CaseSession* holder = find_tab_by_document(document_path)) {
    if (case_id) holder->workspace_id = case_id;
    holder->document_path = document_path;
    holder->title = make_title(holder->workspace_id, holder->document_path);
    _active_id = holder->tab_id;
    return *holder;
  }
  CaseSession tab;
  tab.tab_id = new_tab_id();
  tab.workspace_id = case_id;
  tab.document_path = document_path;
  tab.title = make_title(tab.workspace_id, tab.document_path);
  sessions_.append(tab);
  _active_id = tab.tab_id;
  return sessions_.last();
}

void CaseSessionController::register_open_document(const std::optional<QString>& document_path) {
  std::optional<QString> path = norm_path(document_path);
  // A path given by the caller wins over the pending one. The pending path is used up either way,
  // so that it cannot name a later document.
  if (!path) path = norm_path(_pending_document);
  _pending_document.reset();
  if (!path) {
    sync_from_app_state();
    return;
  }
  CaseSession& tab = _append_or_activate_document(bridge_workspace_id(), *path);
  // The file was opened again while its tab still held a parked copy, and a tab may have only one
  // of the two.
  if (tab.parked) reconcile_parked_copy(tab);
  refresh_bar();
}

// Settles which copy survives. If the parked one has changes and the live one is an unchanged copy
// of the same file, the parked one goes back into the window; otherwise the live one stays and the
// parked one is disposed of, after confirm_save_parked if it has changes.
void CaseSessionController::reconcile_parked_copy(CaseSession& tab) {
  std::shared_ptr<ParkedDocumentSession> parked = std::move(tab.parked);
  DocumentSessionController* sessions = window_ ? window_->document_sessions() : nullptr;
  if (!parked || !parked->pdf_controller) return;
  const PDFController* live = window_->live_pdf_controller();
  const bool fresh_live =
      live && live->has_document() && !live->has_changes() && live_document_path() == tab.document_path;
  if (parked->has_changes() && sessions && fresh_live) {
    // The copy just read from disk holds nothing the parked one lacks.
    sessions->reset_document_session();
    if (sessions->restore_session(parked)) return;
  }
  if (parked->has_changes() && sessions) sessions->confirm_save_parked(*parked);
  platform::guarded("TABS", [&] { parked->dispose(); });
}

// ---------------------------------------------------------------- parking

bool CaseSessionController::park_into(CaseSession& tab) {
  DocumentSessionController* sessions = window_ ? window_->document_sessions() : nullptr;
  if (!sessions) return false;
  std::shared_ptr<ParkedDocumentSession> record;
  platform::guarded("TABS", [&] { record = sessions->park_current_session(); });
  // Without a record the tab stays as it was, and false tells the caller that nothing was parked.
  if (!record) return false;
  tab.parked = record;
  // A page number of 0 does not overwrite the page that a capture stored before.
  if (record->current_page_number != 0) tab.page = record->current_page_number;
  return true;
}

void CaseSessionController::_park_active_into_session() {
  // Must come before parking: it gives the live document a tab if it has none, and that tab then
  // receives the record.
  capture_active_state();
  if (!_active_id || !window_ || !window_->document_sessions()) return;
  CaseSession* active = find_tab(*_active_id);
  // A record already in the tab is kept rather than replaced.
  if (!active || active->parked) return;
  park_into(*active);
}

bool CaseSessionController::_restore_last_parked_if_blank() {
  if (!window_) return false;
  DocumentSessionController* sessions = window_->document_sessions();
  if (!sessions || (window_->live_pdf_controller() && window_->live_pdf_controller()->has_document()))
    return false;
  // Searches from the end of the bar, so with parked tabs at positions 0 and 2 the one at 2
  // returns. Only that one is tried: if its restore fails, the window stays as it is.
  for (qsizetype i = sessions_.size() - 1; i >= 0; --i) {
    CaseSession& tab = sessions_[i];
    if (!tab.parked) continue;
    bool restored = false;
    platform::guarded("TABS", [&] { restored = sessions->restore_session(tab.parked); });
    if (!restored) return false;
    // The tab gives up its record only after the restore succeeded.
    tab.parked.reset();
    _active_id = tab.tab_id;
    refresh_bar();
    return true;
  }
  return false;
}

void CaseSessionController::_dispose_parked(CaseSession& tab) {
  // The record leaves the tab first, so the tab no longer points to it while it is being disposed
  // of.
  std::shared_ptr<ParkedDocumentSession> parked = std::move(tab.parked);
  if (parked) platform::guarded("TABS", [&] { parked->dispose(); });
}

// ---------------------------------------------------------------- cases

DocumentWindow* CaseSessionController::_find_window_with_document(
    const std::optional<QString>& file_path) const {
  if (!window_ || !window_->registry()) return nullptr;
  const std::optional<QString> wanted = norm_path(file_path);
  if (!wanted) return nullptr;
  WindowManager* manager = window_->registry();
  // The manager's answer may be this very window, which callers must allow for. The loop after it
  // finds documents that sit in the tabs of other windows, and skips this one.
  if (DocumentWindow* shown = manager->find_window_with_document(*wanted)) return shown;
  for (QWidget* w : manager->windows()) {
    DocumentWindow* other = WindowManager::document_window(w);
    if (!other || other == window_ || !other->case_tabs()) continue;
    if (other->case_tabs()->find_by_document(wanted)) return other;
  }
  return nullptr;
}

bool CaseSessionController::bring_forward_holder(const std::optional<QString>& document_path) {
  DocumentWindow* holder = _find_window_with_document(document_path);
  // A holder is found only when window_ and its registry are set, so both can be used here. If the
  // holder is this window, its own tabs are searched below.
  if (holder && holder != window_) {
    window_->registry()->activate_window(holder->window_widget());
    return true;
  }
  if (const CaseSession* tab = find_tab_by_document(document_path)) {
    activate_tab(tab->tab_id);
    return true;
  }
  return false;
}

std::optional<QString> CaseSessionController::_prompt_document_for_workspace(const QString& workspace_id) {
  const auto service = service_of(side_);
  if (!service) return std::nullopt;
  std::optional<QString> chosen;
  platform::guarded("TABS", [&] {
    const sw::WorkspaceSnapshot snapshot = service->load_snapshot(workspace_id);
    const QString name = snapshot.workspace.metadata.name;
    chosen = side_->prompt_case_document_choice(snapshot, name.isEmpty() ? window_->t("Case") : name);
  });
  // A dismissed choice, a failed load and a chosen path that is not a file all come back as
  // nullopt.
  return is_file(chosen) ? norm_path(chosen) : std::nullopt;
}

// Tells open_case beforehand whether the case will bring a document of its own, so that the live
// one is parked only when something replaces it.
bool CaseSessionController::_will_load_document(const QString& workspace_id) const {
  const auto service = service_of(side_);
  if (!service) return false;
  std::optional<QString> path;
  platform::guarded("TABS", [&] { path = service->resolve_any_open_path_for_workspace(workspace_id); });
  return is_file(path);
}

bool CaseSessionController::_load_case(const QString& workspace_id,
                                       const std::optional<QString>& document_path) {
  if (workspace_id.isEmpty() || !window_) return false;
  // With a given file the case is opened first and the document after it, and the result is
  // whether the document opened. Without one the result is true even if no document appeared, so
  // open_case looks at the window afterwards.
  if (is_file(document_path)) {
    side_->open_case_from_search(workspace_id, false, false);
    return side_->open_document_path(*document_path, true);
  }
  side_->open_case_from_search(workspace_id, true, false);
  return true;
}

// Opens a case here or in a new window. A document that is already open somewhere is brought
// forward instead and the case is not loaded again. Nothing is parked until it is settled that a
// document will be loaded.
void CaseSessionController::open_case(const QString& workspace_id,
                                      const std::optional<QString>& document_path, bool prompt_document,
                                      bool new_window) {
  if (workspace_id.isEmpty() || !window_) return;
  if (new_window) {
    _open_case_in_new_window(workspace_id, document_path);
    return;
  }
  if (document_path && bring_forward_holder(document_path)) return;

  std::optional<QString> to_load = is_file(document_path) ? norm_path(document_path) : std::nullopt;
  if (!to_load && prompt_document) {
    to_load = _prompt_document_for_workspace(workspace_id);
    if (!to_load) {
      refresh_bar();
      return;
    }
    // The document picked in the prompt may be open already too, so it gets the same check as a
    // given one.
    if (bring_forward_holder(to_load)) return;
  }

  if (to_load || _will_load_document(workspace_id)) {
    _park_active_into_session();
    refresh_bar();
  }

  // Set before loading, so that a registration arriving without a path still knows which file it
  // is for.
  _pending_document = to_load;
  _switching = true;
  bool loaded = false;
  platform::guarded("TABS", [&] { loaded = _load_case(workspace_id, to_load); });
  _switching = false;

  if (!loaded) {
    // A stale pending path would be taken by the next registration. The document parked above then
    // returns if the window was left blank.
    _pending_document.reset();
    _restore_last_parked_if_blank();
    refresh_bar();
    return;
  }
  if (is_file(to_load)) {
    // If the load has already registered the document, this finds that tab by its path and adds no
    // second one.
    _append_or_activate_document(workspace_id, *to_load);
    refresh_bar();
    return;
  }
  refresh_bar();
  // The case brought no document after all, so a parked one fills the blank window.
  if (!(window_->live_pdf_controller() && window_->live_pdf_controller()->has_document()))
    _restore_last_parked_if_blank();
}

void CaseSessionController::_open_case_in_new_window(const QString& workspace_id,
                                                     const std::optional<QString>& document_path) {
  WindowManager* manager = window_->registry();
  if (!manager) {
    open_case(workspace_id, document_path);
    return;
  }
  // Without a document path the search finds nothing and the case goes on to its folder.
  if (DocumentWindow* holder = _find_window_with_document(document_path)) {
    manager->activate_window(holder->window_widget());
    return;
  }
  std::optional<QString> folder;
  if (const auto service = service_of(side_))
    platform::guarded("TABS", [&] { folder = service->get_case_folder_path(workspace_id); });
  // A new window is opened on the case's folder, so a case without an existing folder opens in
  // this window instead.
  if (folder && !folder->isEmpty() && QFileInfo(*folder).isDir()) {
    const QString initial = is_file(document_path) ? *norm_path(document_path) : QString();
    manager->open_case_folder_in_new_window({}, *folder, window_, initial);
    return;
  }
  open_case(workspace_id, document_path);
}

// ---------------------------------------------------------------- switching and closing

void CaseSessionController::activate_tab(const QString& tab_id, const std::optional<QString>& document_path) {
  if (!window_) return;
  CaseSession* tab = find_tab(tab_id);
  if (!tab) return;
  const bool path_given = document_path && !document_path->isEmpty();
  // A click on the active tab does nothing, but a given path goes on, since it may name another
  // document for the same tab.
  if (!path_given && _active_id && *_active_id == tab_id) return;
  // A parked tab needs no file on disk, because its record can be restored; other tabs need a
  // target that exists.
  const std::optional<QString> target = path_given ? norm_path(document_path) : tab->document_path;
  // Nothing to show for the target: the live document stays where it is.
  if (!tab->parked && !is_file(target)) {
    _pending_document.reset();
    refresh_bar();
    return;
  }

  capture_active_state();
  // Read after the capture, which may have moved the active id to the tab that really holds the
  // live document.
  const std::optional<QString> outgoing_id = _active_id;
  DocumentSessionController* sessions = window_->document_sessions();

  _pending_document = target;
  // From here until the end the bridge may already name the incoming case while _active_id still
  // names the outgoing tab. A capture in between would write the new case into the old tab.
  _switching = true;
  // The capture may have appended a tab, so the earlier pointer can no longer be used.
  tab = find_tab(tab_id);
  if (tab && tab->workspace_id && !tab->workspace_id->isEmpty()) {
    const QString case_id = *tab->workspace_id;
    platform::guarded("TABS", [&] { side_->open_case_from_search(case_id, false, false); });
  }
  if (sessions && outgoing_id && *outgoing_id != tab_id) {
    CaseSession* outgoing = find_tab(*outgoing_id);
    if (outgoing && !outgoing->parked) park_into(*outgoing);
  }

  bool restored = false;
  tab = find_tab(tab_id);
  if (tab && tab->parked) {
    // The record is taken out of the tab before the restore, so a registration arriving meanwhile
    // finds no parked copy to reconcile.
    std::shared_ptr<ParkedDocumentSession> parked = std::move(tab->parked);
    if (sessions) platform::guarded("TABS", [&] { restored = sessions->restore_session(parked); });
  }
  if (restored) {
    _pending_document.reset();  // nothing is loaded: no later registration takes it
  } else {
    bool opened = false;
    if (is_file(target))
      platform::guarded("TABS", [&] { opened = side_->open_document_path(*target, true); });
    if (!opened) {
      // The switch failed: the pending path is dropped, and a parked document returns if the
      // window is blank.
      _pending_document.reset();
      _switching = false;
      _restore_last_parked_if_blank();
      refresh_bar();
      return;
    }
  }

  tab = find_tab(tab_id);
  if (!tab) {
    _switching = false;
    refresh_bar();
    return;
  }
  // Set only once the document is in place, so the failure path above does not mark this tab
  // active.
  _active_id = tab_id;
  if (target) tab->document_path = target;
  tab->title = make_title(tab->workspace_id, tab->document_path);
  // Only a document read from its file is sent to the tab's stored page. The call waits for the
  // event loop, so it runs after this method has returned; the page is copied because the tab may
  // be gone by then.
  if (!restored) {
    const int page = tab->page;
    QPointer<QWidget> alive = window_->window_widget();
    CaseSideHost* side = side_;
    QTimer::singleShot(0, alive, [alive, side, page] {
      if (alive) platform::guarded("TABS", [&] { side->fit_and_show_page_top(page); });
    });
  }
  _switching = false;
  refresh_bar();
}

// Asks about unsaved changes first, and a refusal leaves the tab in place. The active tab is asked
// about through the live document, a parked one through its record.
void CaseSessionController::close_tab(const QString& tab_id) {
  if (!window_ || !find_tab(tab_id)) return;
  DocumentSessionController* sessions = window_->document_sessions();
  const bool was_active = _active_id && *_active_id == tab_id;
  if (was_active) {
    capture_active_state();
    if (sessions && !sessions->prepare_open_document()) return;
  } else if (CaseSession* tab = find_tab(tab_id); tab && tab->parked && tab->parked->has_changes()) {
    // Asked and saved as the parked document it is: the live one is not touched.
    if (sessions && !sessions->confirm_save_parked(*tab->parked)) return;
  }

  // Looked up only after the questions, because the list may have changed while they were open.
  qsizetype position = -1;
  for (qsizetype i = 0; i < sessions_.size(); ++i)
    if (sessions_[i].tab_id == tab_id) position = i;
  if (position < 0) return;
  CaseSession removed = sessions_.takeAt(position);
  _dispose_parked(removed);

  if (sessions_.isEmpty()) {
    _active_id.reset();
    refresh_bar();
    _reset_to_home();
    return;
  }
  if (was_active) {
    _active_id.reset();
    // The right-hand neighbour takes over, or the new last tab. Of three tabs, closing position 1
    // gives min(1, 1) = 1, the former third; closing position 2 gives min(2, 1) = 1, the former
    // second.
    const QString next = sessions_[std::min(position, sessions_.size() - 1)].tab_id;
    activate_tab(next);
    return;
  }
  refresh_bar();
}

void CaseSessionController::_reset_to_home() {
  if (!window_) return;
  DocumentWindow* w = window_;
  CaseSideHost* side = side_;
  // Each step has its own guard, so one that fails does not keep the later ones from running. The
  // document and the case are closed first, as the displays refreshed afterwards show what is
  // left.
  platform::guarded("TABS", [&] {
    if (w->document_sessions()) w->document_sessions()->reset_document_session();
  });
  platform::guarded("TABS", [&] {
    if (w->case_bridge()) w->case_bridge()->on_document_closed();
  });
  platform::guarded("TABS", [&] { side->hide_case_rail(); });
  platform::guarded("TABS", [&] { w->show_authenticated_ui(); });
  // The title and file label still named the closed document.
  platform::guarded("TABS", [&] { w->update_open_document_display(); });
  platform::guarded("TABS", [&] { w->refresh_home_work_context(); });
  platform::guarded("TABS", [&] { w->update_context_bar(); });
}

void CaseSessionController::request_open_case_dialog(std::optional<bool> new_window) {
  if (!window_) return;
  // An explicit choice wins; without one, a window that already holds a document prefers a new
  // window for the case.
  const bool prefer_new_window = new_window ? *new_window : _should_open_case_in_new_window();
  capture_active_state();
  refresh_bar();
  side_->show_case_find_dialog(prefer_new_window);
}

void CaseSessionController::clear_sessions() {
  // The list is emptied before the records are disposed of, so lookups made meanwhile find no
  // half-closed tab. Nothing is asked about unsaved changes here, and the live document is not
  // touched.
  QList<CaseSession> tabs = std::exchange(sessions_, {});
  for (CaseSession& tab : tabs) _dispose_parked(tab);
  _active_id.reset();
  _pending_document.reset();
  refresh_bar();
}
