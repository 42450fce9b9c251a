// The home page and its wiring, the case finder, the document search, opening a
// case chosen in a search, and the lifecycle and version hooks of case documents.
#include "core/app/window/case_side_home.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>

#include "controllers/case_session_controller.h"
#include "controllers/home_controller.h"
#include "controllers/window/window_manager.h"
#include "core/app/window/case_side_seams.h"
#include "core/app/window/case_side_window.h"
#include "core/ui/look_protocol.h"
#include "core/settings/app_settings.h"
#include "core/ui/display_text.h"
#include "platform/guarded.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/prompter.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/application/work_context_store.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/document_kinds.h"
#include "smart_workspace/integration/document_session_bridge.h"
#include "smart_workspace/presentation/views/dialogs/import_cases_from_folder_dialog.h"
#include "views/dialogs/case_find_dialog.h"
#include "views/dialogs/search_dialog.h"
#include "views/dialogs/version_history_dialog.h"
#include "views/home/matter_home_widget.h"
#include "views/recent_files_widget.h"

namespace {

// Bounds how many recent entries forget_case_from_finder asks the store for in one pass; an entry
// of the case beyond the first 50 is not reached by that loop.
constexpr int FORGET_RECENT_SCAN = 50;

// Trimming is for the test alone: "   " becomes nullopt, while " a " comes back with its spaces.
// Callers can then treat a missing and a blank value alike.
std::optional<QString> non_empty(const std::optional<QString>& text) {
  if (text && !text->trimmed().isEmpty()) return text;
  return std::nullopt;
}

// A missing path and a folder both give false, so a caller may dereference the optional after a
// true result.
bool is_existing_file(const std::optional<QString>& path) { return path && QFileInfo(*path).isFile(); }

// The file of a home-page entry is gone: says so, naming where it was, and offers to
// drop the entry. True when the user chose to remove it.
bool ask_remove_missing_entry(DocumentWindow& window, const QString& path) {
  // QFileInfo splits the path without needing the file to exist: "/cases/a/x.pdf" yields the
  // folder "/cases/a" and the name "x.pdf".
  const QFileInfo info(path);
  platform::MessageRequest request;
  request.parent = window.window_widget();
  request.icon = platform::MessageIcon::Warning;
  request.title = window.t(QStringLiteral("Home file gone title"));
  // The folder is a line of its own: a label aligns each line by its own first
  // letter, so it carries the sentence's direction around its left-to-right path.
  const QString body = window.t(QStringLiteral("Home file gone body"));
  const QString folder = ui_text::read_as(ui_text::ltr_island(QDir::toNativeSeparators(info.absolutePath())),
                                          ui_text::reading_direction(body));
  // QString::replace edits in place and body is const, so the placeholders are filled in a copy.
  request.text = QString(body)
                     .replace(QStringLiteral("{name}"), info.fileName())
                     .replace(QStringLiteral("{folder}"), folder);
  // No standard buttons, so the two custom ones below are the choices on offer.
  request.buttons = unsigned(platform::StdButton::NoButton);
  // The order matters: the result is the button's index, so 0 is remove and 1 is keep. The
  // default, the escape choice and the final comparison all count on it.
  request.custom_buttons = {
      {window.t(QStringLiteral("Home remove recent tip")), platform::ButtonRole::Accept},
      {window.t(QStringLiteral("Home keep recent")), platform::ButtonRole::Reject}};
  // Keeping the entry is both the default and the escape choice, so dismissing the question does
  // not drop anything from the list.
  request.default_custom = 1;
  request.escape_custom = 1;
  return platform::prompter().message(request).custom == 0;
}

// An image only shows in its preview: the window's document, case and flags stay.
bool replaces_shown_document(const QString& path, bool opened) {
  // Both conditions must hold: an open that did not happen gives false, and so does an opened file
  // that classify_path calls "image". Callers rebind the window's case or keep the prompt flag
  // only on true.
  return opened && sw::classify_path(path).first != QLatin1String("image");
}

}  // namespace

CaseSideHome::CaseSideHome(CaseSideWindow& window, CaseSideHomeHost& host, ThemeManager* theme,
                           const CaseSideSeams& seams, QObject* parent)
    : QObject(parent), window_(window), host_(host), theme_(theme), seams_(seams) {}

QString CaseSideHome::t(const QString& key) const { return window_.t(key); }

QWidget* CaseSideHome::window() const { return window_.window_widget(); }

// ---------------------------------------------------------------- home page

QWidget* CaseSideHome::create_home_page() {
  auto* home = new MatterHomeWidget(window_.translator(), theme_);
  matter_home_ = home;

  // Joins a page signal to a handler run under the HOME guard. All of the signal's arguments are
  // passed on, so a handler must accept every one of them, unlike in a plain Qt connect, where
  // trailing ones may be left out. With this as the context object, the connection ends when this
  // object is destroyed.
  const auto wire = [this, home](auto signal, auto run) {
    connect(home, signal, this, [run](auto&&... args) { platform::guarded("HOME", [&] { run(args...); }); });
  };
  wire(&MatterHomeWidget::open_case_requested, [this] { show_case_find_dialog(false); });
  wire(&MatterHomeWidget::continue_requested, [this] { host_.continue_last_work(); });
  wire(&MatterHomeWidget::open_folder_requested, [this] { host_.select_work_folder(); });
  wire(&MatterHomeWidget::open_pdf_requested, [this] { window_.side_select_pdf(); });
  wire(&MatterHomeWidget::entry_open_requested,
       [this](const sw::WorkContextEntry& entry) { host_.open_work_context_entry(entry); });
  // The controller is looked up when the signal fires, not captured, because it goes away with the
  // page and the pointer is then null.
  wire(&MatterHomeWidget::entry_remove_requested, [this](const sw::WorkContextEntry& entry) {
    if (home_controller_) home_controller_->remove_work_recent(entry);
  });
  wire(&MatterHomeWidget::file_open_requested, [this](const QString& path) { host_.open_document_path(path); });
  wire(&MatterHomeWidget::file_remove_requested, [this](const QString& path) {
    if (home_controller_) home_controller_->remove_pdf_recent(path);
  });
  // The question comes first and the controller test after it, so the pointer is judged as it
  // stands once the user has answered.
  wire(&MatterHomeWidget::missing_file_requested, [this](const QString& path) {
    if (ask_remove_missing_entry(window_, path) && home_controller_) home_controller_->remove_pdf_recent(path);
  });
  // An entry without a document path is named by its label in the question.
  wire(&MatterHomeWidget::missing_entry_requested, [this](const sw::WorkContextEntry& entry) {
    if (ask_remove_missing_entry(window_, entry.document_path.value_or(entry.label)) && home_controller_)
      home_controller_->remove_work_recent(entry);
  });

  // The controller reaches the window through these callables. They read the settings and the
  // bridge anew at each call, so a bridge that appears later is found without rebuilding the
  // controller.
  HomeController::Host host;
  host.matter_home = [this] { return matter_home_; };
  host.work_context_store = [this]() -> sw::WorkContextStore* {
    DocumentSessionBridge* bridge = host_.bridge();
    return bridge ? &bridge->work_context_store() : nullptr;
  };
  host.recent_files = [this] { return window_.side_settings().recent_files; };
  // Stores and saves the list but refreshes no view, unlike remove_from_recent_files.
  host.set_recent_files = [this](const QStringList& files) {
    window_.side_settings().recent_files = files;
    window_.side_save_settings();
  };
  // This path leads back into the controller: remove_from_recent_files ends by calling
  // refresh_home_work_context, which runs the controller's refresh while the controller's own call
  // is still in progress.
  host.remove_from_recent_files = [this](const QString& path) { remove_from_recent_files(path); };
  auto* controller = new HomeController(std::move(host));
  home_controller_ = controller;
  // The controller lives as long as the page it fills.
  connect(home, &QObject::destroyed, [this, controller] {
    // Clears the pointer only if it still names this page's controller; if create_home_page has
    // run again, the newer controller must stay in place.
    if (home_controller_ == controller) home_controller_ = nullptr;
    delete controller;
  });

  // Blank entries are left out here; the stored list itself is not changed.
  QStringList recent;
  for (const QString& path : std::as_const(window_.side_settings().recent_files))
    if (!path.isEmpty()) recent << path;
  recent_files_widget_ = new RecentFilesWidget(recent, window(), theme_);
  connect(recent_files_widget_, &RecentFilesWidget::file_selected, this,
          [this](const QString& path) { platform::guarded("HOME", [&] { host_.open_document_path(path); }); });
  recent_files_widget_->set_translator(window_.translator());
  recent_files_widget_->hide();

  // The first fill has to come after home_controller_ is set, since the refresh does nothing
  // without a controller.
  platform::guarded("HOME", [this] { refresh_home_work_context(); });
  return home;
}

// ---------------------------------------------------------------- recent files

void CaseSideHome::add_to_recent_files(const QString& path) {
  // An empty path would otherwise be prepended as a blank entry and saved.
  if (path.isEmpty()) return;
  AppSettings& settings = window_.side_settings();
  // The list is rebuilt without the path and the path is then put in front, so reopening a file
  // moves it up instead of listing it twice: [a, b, c] with c added becomes [c, a, b]. Paths are
  // compared as exact strings.
  QStringList kept;
  // A file on a drive that is not mounted now stays listed; only one gone from
  // a folder that is there leaves the list.
  for (const QString& entry : std::as_const(settings.recent_files))
    if (entry != path && !platform::file_is_gone(entry)) kept.append(entry);
  // Prepended before the list is cut to MAX_RECENT_FILES, so the cut takes the oldest entries and
  // not the new one.
  kept.prepend(path);
  while (kept.size() > MAX_RECENT_FILES) kept.removeLast();
  settings.recent_files = kept;
  // The save merges what other windows listed meanwhile into settings.recent_files.
  window_.side_save_settings();
  // Passes the settings' list and not kept, because the save may have merged in entries from other
  // windows.
  if (recent_files_widget_) recent_files_widget_->set_files(settings.recent_files);
  platform::guarded("HOME", [this] { refresh_home_work_context(); });
}

// Rebuilds the list without the path and without blank entries, then saves and refreshes both
// views. A path that was not listed still causes the save and the refresh.
void CaseSideHome::remove_from_recent_files(const QString& path) {
  AppSettings& settings = window_.side_settings();
  QStringList kept;
  for (const QString& entry : std::as_const(settings.recent_files))
    if (!entry.isEmpty() && entry != path) kept.append(entry);
  settings.recent_files = kept;
  window_.side_save_settings();
  if (recent_files_widget_) recent_files_widget_->set_files(settings.recent_files);
  platform::guarded("HOME", [this] { refresh_home_work_context(); });
}

void CaseSideHome::forget_recent_files(const std::function<bool(const QString&)>& gone) {
  // Works on a copy, because each removal replaces the settings' list while this loop is running.
  // Each removal also saves and refreshes on its own, so three gone files mean three saves.
  const QStringList listed = window_.side_settings().recent_files;
  for (const QString& path : listed)
    if (!path.isEmpty() && gone(path)) platform::guarded("RECENT", [&] { remove_from_recent_files(path); });
}

void CaseSideHome::refresh_home_work_context() {
  // Does nothing before the home page is made or after it is destroyed, so callers need not check
  // for a page.
  if (home_controller_) home_controller_->refresh();
}

void CaseSideHome::retranslate() {
  // Retranslatable is reached by a cross-cast from the widget; a missing page or one without that
  // interface gives null and is skipped.
  if (auto* target = dynamic_cast<Retranslatable*>(static_cast<QWidget*>(matter_home_)))
    platform::guarded("LANGUAGE", [target] { target->retranslate_ui(); });
}

// ---------------------------------------------------------------- Find Case

bool CaseSideHome::forget_case_from_finder(const QString& workspace_id) {
  const auto service = host_.case_service();
  // The service forgets the case first. If it refuses, the recent entries are left alone and the
  // caller gets false.
  if (!service || !service->forget_case(workspace_id)) return false;
  if (DocumentSessionBridge* bridge = host_.bridge()) {
    platform::guarded("HOME", [&] {
      sw::WorkContextStore& store = bridge->work_context_store();
      // Kind and case id must both match, so entries of another kind that carry the same case id
      // stay.
      const auto of_case = [&](const sw::WorkContextEntry& entry) {
        return entry.kind == sw::WORK_CONTEXT_KIND_CASE && entry.case_id == workspace_id;
      };
      for (const sw::WorkContextEntry& entry : store.list_recent(FORGET_RECENT_SCAN))
        if (of_case(entry)) store.remove_recent(entry);
      // The last-work entry is read separately from the recent list, so it is checked on its own;
      // otherwise it could still lead back to the forgotten case.
      if (const auto last = store.load_last(); last && of_case(*last)) store.remove_recent(*last);
    });
  }
  platform::guarded("HOME", [this] { refresh_home_work_context(); });
  return true;
}

void CaseSideHome::show_case_find_dialog(bool prefer_new_window) {
  // A set seam takes over the whole call, before a case service is even asked for.
  if (seams_.show_case_find_dialog) return seams_.show_case_find_dialog(prefer_new_window);
  const auto service = host_.case_service();
  if (!service) return;

  // The dialog gets its case data through these callables, which run while it is open.
  CaseFindDialog::Callables fn;
  fn.search_cases = [service](const QString& query) {
    return service->search_cases(query, std::nullopt, 100);
  };
  fn.list_files = [service](const QString& id) { return service->list_case_files_for_finder(id); };
  fn.list_recent_cases = [service] { return service->list_cases_for_finder(2000, true, false); };
  // Reads the settings at each call, so the dialog sees the list as it is at that moment.
  fn.list_recent_files = [this] {
    QList<CaseFindDialog::RecentFile> files;
    for (const QString& path : std::as_const(window_.side_settings().recent_files))
      if (!path.isEmpty()) files.append(path);
    return files;
  };
  fn.import_cases = [this, service] {
    ImportCasesFromFolderDialog importer(window_.translator(), service, theme_, window());
    return platform::prompter().exec_dialog(&importer) == QDialog::Accepted;
  };
  // Goes through forget_case_from_finder and not straight to the service, so the home page's
  // entries for the case leave with it.
  fn.forget_case = [this](const QString& id) { return forget_case_from_finder(id); };
  fn.count_case_deadlines = [service](const QString& id) {
    return service->count_open_deadlines_for_case(id);
  };

  CaseFindDialog dialog(window_.translator(), std::move(fn), theme_, window());
  // A cancel opens nothing, but cases imported or forgotten while the dialog was open stay that
  // way.
  if (platform::prompter().exec_dialog(&dialog) != QDialog::Accepted) return;

  // The chosen case becomes this window's only when a step below opens it here.
  const std::optional<QString> case_id = non_empty(dialog.selected_workspace_id);
  const std::optional<QString> file = non_empty(dialog.selected_file_path);
  // Without a file, or when the dialog asks for the case alone, the case is opened as a whole;
  // with neither a case nor a file, nothing happens.
  if (dialog.open_case_only || !file) {
    if (!case_id) return;
    // The case tabs decide where the case goes, helped by prefer_new_window. Without tabs it opens
    // in this window and the user is asked which document to show.
    if (host_.case_tabs())
      host_.case_tabs()->open_case(*case_id, std::nullopt, true, prefer_new_window);
    else
      open_case_from_search(*case_id, true, true);
    return;
  }
  // A listed file may have been moved or deleted since it was recorded, so it is tested before any
  // window or case changes.
  if (!is_existing_file(file)) {
    platform::prompter().warning(window(), t("Case find title"), t("WS deadline file missing"));
    return;
  }
  // Another window that already shows the file is brought forward; this one stays as it is.
  if (window_.registry()) {
    // Runs before the tabs and the direct open, so that a file shown elsewhere is not opened a
    // second time. No holder, or this window as the holder, falls through to the steps below.
    DocumentWindow* holder = window_.registry()->find_window_with_document(*file);
    if (holder && holder != &window_) {
      window_.registry()->activate_window(holder->window_widget());
      return;
    }
  }
  // The tabs take the case and its file together. The direct open below is left for a file without
  // a case or a window without tabs.
  if (case_id && host_.case_tabs()) {
    host_.case_tabs()->open_case(*case_id, *file, false, prefer_new_window);
    return;
  }
  const bool opened = host_.open_document_path(*file);
  if (case_id && replaces_shown_document(*file, opened)) {
    // Active before the bridge's deferred decision for the loaded file.
    platform::guarded("FIND_CASE", [&] {
      // The snapshot is read before the case becomes active: if reading throws, the bridge keeps
      // the case it had.
      const sw::WorkspaceSnapshot snapshot = service->snapshot_to_show(*case_id);
      if (DocumentSessionBridge* bridge = host_.bridge()) bridge->set_active_workspace_id(*case_id);
      host_.show_case_rail(&snapshot);
    });
  }
  // Tabs can exist here only when the file came without a case, since a case with tabs has already
  // returned above.
  if (host_.case_tabs()) host_.case_tabs()->sync_from_app_state();
}

// ---------------------------------------------------------------- document search

void CaseSideHome::show_search_dialog() {
  const auto service = host_.case_service();
  if (!service) return;

  DocumentSessionBridge* bridge = host_.bridge();
  // The case is fixed when the dialog opens: the search and the index preparation below capture
  // this id and do not follow a later change of the active case.
  const std::optional<QString> case_id = bridge ? non_empty(bridge->active_workspace_id()) : std::nullopt;
  QString case_name;
  if (case_id)
    platform::guarded("SEARCH",
                      [&] { case_name = service->case_name(*case_id); });

  // A search inside the case needs both a case and global_search off; with no case even a
  // non-global query goes to search_all. The results start empty outside the guard, so a failed
  // search still returns a usable value.
  SearchDialog::SearchFn search = [service, case_id](const QString& query, bool global_search) {
    SearchDialog::Results results;
    platform::guarded("SEARCH", [&] {
      results.documents =
          global_search || !case_id ? service->search_all(query) : service->search_workspace(*case_id, query);
    });
    return results;
  };
  std::function<void()> prepare_index = [service, case_id] {
    if (case_id) platform::guarded("SEARCH", [&] { service->reindex_workspace_search(*case_id); });
  };
  SearchDialog dialog(window_.translator(), case_id, case_name, std::move(search), std::move(prepare_index),
                      theme_, window(), !case_id);
  if (platform::prompter().exec_dialog(&dialog) != QDialog::Accepted) return;
  // Despite its name, selected_path is handled as a document fingerprint here and must go through
  // resolve_path before it can be opened.
  const std::optional<QString> fingerprint = non_empty(dialog.selected_path);
  if (!fingerprint) return;

  std::optional<QString> path;
  // A fingerprint that cannot be resolved leaves path empty, and the same missing-file warning
  // below covers that case and a file that is gone.
  platform::guarded("SEARCH", [&] { path = service->resolve_path(*fingerprint); });
  if (!is_existing_file(path)) {
    platform::prompter().warning(window(), t("Search dialog title"), t("WS deadline file missing"));
    return;
  }
  const bool opened = host_.open_document_path(*path, true);
  // Set only once the file has replaced the shown one: a cancelled question or an
  // image preview leaves the window's case and flags as they were. The bridge
  // decides for the loaded file on a later turn of the event loop.
  const std::optional<QString> hit_case = non_empty(dialog.selected_workspace_id);
  if (hit_case && replaces_shown_document(*path, opened)) {
    if (bridge) bridge->set_active_workspace_id(*hit_case);
    host_.ownership_prompt_suppressed() = true;
  }
}

// ---------------------------------------------------------------- a case from a search or the tabs

void CaseSideHome::open_case_from_search(const QString& workspace_id, bool open_document, bool prompt_document) {
  if (seams_.open_case_from_search)
    return seams_.open_case_from_search(workspace_id, open_document, prompt_document);
  const auto service = host_.case_service();
  if (!service || workspace_id.isEmpty()) return;

  // Optional because it is filled inside the try block and used after it; every failure that is
  // caught returns first.
  std::optional<sw::WorkspaceSnapshot> snapshot;
  // Caught here and not left to a guard, because a case that cannot be read must end the call and
  // be reported to the user.
  try {
    snapshot = service->snapshot_to_show(workspace_id);
  } catch (const std::exception& e) {
    platform::log("SEARCH", "case " + workspace_id + " not loaded: " + QString::fromUtf8(e.what()));
    // The host may have a more specific message about kept-aside data; a true result means it was
    // shown, and the general warning is skipped.
    if (!host_.tell_case_data_kept_aside(t("Case find title")))
      platform::prompter().warning(window(), t("Case find title"), t("Search case open failed"));
    return;
  }
  // Set only after the snapshot was read, so a case that fails to load does not displace the
  // active one.
  if (DocumentSessionBridge* bridge = host_.bridge()) bridge->set_active_workspace_id(workspace_id);
  platform::guarded("SEARCH", [&] { host_.show_case_rail(&*snapshot); });
  const QString name = snapshot->workspace.metadata.name.trimmed();
  // The trimmed name only decides whether there is one: "  " gives the translated "Case", while "
  // Smith " is shown as stored.
  const QString label = name.isEmpty() ? t("Case") : snapshot->workspace.metadata.name;

  const auto sync_tabs = [this] {
    if (host_.case_tabs()) host_.case_tabs()->sync_from_app_state();
  };
  // The flag is for the load that follows; an open that did not happen must not
  // leave it set for an unrelated document later.
  const auto open_in_case = [this](const QString& path) {
    // The earlier value is restored, not simply false, so a flag that was already set for another
    // load survives a failed open.
    const bool before = host_.ownership_prompt_suppressed();
    // Set before the open, so that anything reading the flag during the load already sees it.
    host_.ownership_prompt_suppressed() = true;
    if (!replaces_shown_document(path, host_.open_document_path(path, true)))
      host_.ownership_prompt_suppressed() = before;
  };

  // Asking for the document takes precedence over open_document: a call with both true, as from
  // the case finder, never reaches the automatic choice below.
  if (prompt_document) {
    const std::optional<QString> chosen = host_.prompt_case_document_choice(*snapshot, label);
    // With no choice, or a chosen file that is gone, the case stays active and the window keeps
    // its document.
    if (is_existing_file(chosen)) open_in_case(*chosen);
    host_.update_context_bar();
    sync_tabs();
    return;
  }
  // Lets the service pick a file of the case that can be opened; if it finds none, or the file is
  // gone, control falls through to the notice below.
  if (open_document) {
    std::optional<QString> path;
    platform::guarded("SEARCH", [&] { path = service->resolve_any_open_path_for_workspace(workspace_id); });
    if (is_existing_file(path)) {
      open_in_case(*path);
      sync_tabs();
      return;
    }
  }
  // Reached when no document was asked for or none could be found; the case is already active, so
  // the bar has to catch up with it.
  host_.update_context_bar();
  // Only when a document was wanted: the case tabs bind a case here without one
  // and then load their own document, which the notice would contradict.
  if (open_document) host_.set_panel_status(t("Search case opened no document"));
  sync_tabs();
}

// ---------------------------------------------------------------- lifecycle and versions

void CaseSideHome::set_case_document_lifecycle(const QString& fingerprint, const QString& status) {
  const auto service = host_.case_service();
  DocumentSessionBridge* bridge = host_.bridge();
  if (!service || !bridge) return;
  const std::optional<QString> case_id = non_empty(bridge->active_workspace_id());
  if (!case_id) return;
  // Stays false when the service reports no change or the call fails, so the panel is reloaded
  // only after a real change.
  bool changed = false;
  platform::guarded("LIFECYCLE", [&] { changed = service->set_document_lifecycle(*case_id, fingerprint, status); });
  if (changed) host_.refresh_panel(false);
}

void CaseSideHome::show_document_version_history(const QString& fingerprint) {
  const auto service = host_.case_service();
  DocumentSessionBridge* bridge = host_.bridge();
  if (!service || !bridge) return;
  // The versions are looked up within the active case, so without one there is nothing to show.
  const std::optional<QString> case_id = non_empty(bridge->active_workspace_id());
  if (!case_id) return;

  QList<sw::DocumentVersion> versions;
  platform::guarded("VERSIONS", [&] { versions = service->list_document_versions(*case_id, fingerprint); });
  // A failed read also leaves the list empty and ends in this same message.
  if (versions.isEmpty()) {
    platform::prompter().information(window(), t("Version history title"), t("Version history empty"));
    return;
  }
  // The fingerprint is the fallback title: it stays when the snapshot cannot be read, no document
  // matches, or the match has no display name.
  QString name = fingerprint;
  platform::guarded("VERSIONS", [&] {
    for (const sw::WorkspaceDocument& link : service->load_snapshot(*case_id).documents) {
      if (link.document_fingerprint != fingerprint) continue;
      if (!link.display_name.isEmpty()) name = link.display_name;
      break;
    }
  });
  // The dialog restores and resolves through callables while it is open. Each starts from a
  // failure value, false or an empty path, which it returns if the service call does not complete.
  VersionHistoryDialog dialog(
      window_.translator(), name, versions,
      [service](const QString& version_id) {
        bool restored = false;
        platform::guarded("VERSIONS", [&] { restored = service->restore_document_version(version_id); });
        return restored;
      },
      [service](const QString& digest) {
        std::optional<QString> path;
        platform::guarded("VERSIONS", [&] { path = service->resolve_path(digest); });
        return path;
      },
      theme_, window());
  const int result = platform::prompter().exec_dialog(&dialog);
  // Viewing the history alone does not reload the panel; it takes an accepted dialog that also
  // reports a restored fingerprint.
  if (result == QDialog::Accepted && dialog.restored_fingerprint) host_.refresh_panel(false);
}
