// Opening a case rather than a single document: the home page's Continue, its
// recent entries and Open Folder, presenting a case after its folder opened
// (with the pick-case-document dialog), locating a moved case folder, and
// opening what a deadline points to; and the case tab bar.
#include "core/app/window/case_side_cases.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <exception>

#include "controllers/case_folder_sync_runner.h"
#include "controllers/case_session_controller.h"
#include "controllers/document/document_session_controller.h"
#include "controllers/home_controller.h"
#include "controllers/window/window_manager.h"
#include "controllers/window/case_side_host.h"
#include "core/app/window/case_side_seams.h"
#include "core/app/window/case_side_window.h"
#include "core/ui/look_protocol.h"
#include "core/settings/app_settings.h"
#include "platform/errors.h"
#include "platform/format_rules.h"
#include "platform/guarded.h"
#include "smart_workspace/application/case_folder_sync_state.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/application/work_context_store.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/integration/document_session_bridge.h"
#include "smart_workspace/integration/workspace_panel_controller.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"
#include "translations/translation_manager.h"
#include "views/case_session_bar.h"
#include "views/dialogs/case_document_picker_dialog.h"

namespace {

// Passed to list_recent by resolve_case_last_document_path. Only the entries that come back are
// searched, so a document whose entry lies further back is not found and the case opens as one
// without a last document.
constexpr int kRecentEntriesForLastDocument = 30;

// Absent, empty and missing paths, and folders, all give false, so after a true the caller may
// dereference the optional without another check.
bool is_file(const std::optional<QString>& path) {
  return path && !path->isEmpty() && QFileInfo(*path).isFile();
}
// The folder counterpart of is_file, with the same promise: true means the optional holds a value
// and the folder exists at this moment.
bool is_dir(const std::optional<QString>& path) {
  return path && !path->isEmpty() && QFileInfo(*path).isDir();
}

// Folds an empty string into an absent value, so later code has one "nothing there" case to test
// instead of two. Text of blanks only still counts as present.
std::optional<QString> non_empty(const std::optional<QString>& text) {
  if (text && !text->isEmpty()) return text;
  return std::nullopt;
}

// Null while there is no workspace context. The pointer is returned by value, so a caller that
// keeps it in a local holds the service alive through the dialogs it opens, even if the context is
// replaced meanwhile.
std::shared_ptr<sw::WorkspaceService> service_of(const std::shared_ptr<sw::SmartWorkspaceContext>& context) {
  return context ? context->workspace_service : nullptr;
}

// Absolute canonical form of an existing folder; absent otherwise.
std::optional<QString> canonical_root(const std::optional<QString>& folder) {
  if (!folder || folder->isEmpty()) return std::nullopt;
  // Qt gives an empty canonical path for something that does not exist, which is how a missing
  // folder becomes absent. Links are resolved too, so the root can be compared with the canonical
  // file paths in display_name_for.
  const QString canonical = QFileInfo(*folder).canonicalFilePath();
  if (canonical.isEmpty()) return std::nullopt;
  return canonical;
}

// The path relative to the case root with "/" separators when it lies inside
// the root; else the fallback name, else the file name.
QString display_name_for(const QString& path, const std::optional<QString>& root, const QString& fallback) {
  if (root) {
    // The root is canonical, so the file must be as well, or a file reached through a link would
    // seem to lie outside. A file that does not exist has no canonical path and is compared by its
    // absolute one.
    QString absolute = QFileInfo(path).canonicalFilePath();
    if (absolute.isEmpty()) absolute = QFileInfo(path).absoluteFilePath();
    QString relative = QDir(*root).relativeFilePath(absolute);
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // With root /cases/a, the file /cases/a/in/x.pdf gives "in/x.pdf" and counts as inside, while
    // /cases/b/x.pdf gives "../b/x.pdf" and does not. A file on another Windows drive stays
    // absolute and is turned down too. Testing for "../" rather than ".." keeps a name such as
    // "..x.pdf" inside.
    const bool inside = !relative.isEmpty() && relative != QStringLiteral(".") &&
                        !QFileInfo(relative).isAbsolute() && relative != QStringLiteral("..") &&
                        !relative.startsWith(QStringLiteral("../"));
    if (inside) return relative;
  }
  return fallback.isEmpty() ? QFileInfo(path).fileName() : fallback;
}

// Two spellings of one existing file, through a link or a ".." part, give the same key, which
// choose_case_document uses to list a file once. A missing file is keyed by its absolute path.
QString same_file_key(const QString& path) {
  const QString canonical = QFileInfo(path).canonicalFilePath();
  return canonical.isEmpty() ? QFileInfo(path).absoluteFilePath() : canonical;
}

// Exceptions of the service pass through, so a caller has to catch them or run this under guarded.
// An absent or empty folder reaches the service as absent.
QList<CaseDocumentChoice> pdf_choices(sw::WorkspaceService& service, const QString& workspace_id,
                                      const std::optional<QString>& folder,
                                      const std::optional<QString>& root) {
  QList<CaseDocumentChoice> choices;
  for (const auto& [name, path] : service.list_pdf_paths_for_workspace(workspace_id, non_empty(folder)))
    choices.append({display_name_for(path, root, name), path, QStringLiteral("pdf")});
  return choices;
}

// The last component of a folder, trailing separators removed.
QString folder_label(QString folder) {
  // QFileInfo finds no file name after a trailing separator, so these go first: "/cases/a//"
  // becomes "/cases/a" and gives "a". The size check keeps a lone "/" whole; it has no last
  // component and is returned as it is.
  while (folder.size() > 1 && (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))))
    folder.chop(1);
  const QString name = QFileInfo(folder).fileName();
  return name.isEmpty() ? folder : name;
}

}  // namespace

CaseSideCases::CaseSideCases(CaseSideWindow& window, CaseSideCasesHost& host, ThemeManager* theme,
                             const CaseSideSeams& seams, QObject* parent)
    : QObject(parent), window_(window), host_(host), theme_(theme), seams_(seams) {}

QString CaseSideCases::t(const QString& key) const { return window_.t(key); }

QWidget* CaseSideCases::window() const { return window_.window_widget(); }

// ---------------------------------------------------------------- the case tab bar

CaseSessionBar* CaseSideCases::create_tab_bar() {
  // The bar is made without a parent and hidden, so whoever places it in the window settles its
  // ownership and when it shows. It has to exist before connect_case_tabs runs.
  case_tab_bar_ = new CaseSessionBar(window_.translator(), theme_);
  case_tab_bar_->hide();
  return case_tab_bar_;
}

// Wires the bar to the tab controller and does nothing while either is missing, so it belongs
// after both are made. It is meant to run once: each call adds another set of connections, and a
// second set would run every tab action twice.
void CaseSideCases::connect_case_tabs() {
  CaseSessionController* tabs = host_.case_tabs();
  if (!case_tab_bar_ || !tabs) return;
  // The controller is the context object of these connections, so Qt drops them when it is
  // destroyed and the captured pointer is not used after that.
  connect(case_tab_bar_, &CaseSessionBar::tab_activated, tabs,
          [tabs](const QString& id) { platform::guarded("TABS", [&] { tabs->activate_tab(id); }); });
  connect(case_tab_bar_, &CaseSessionBar::tab_close_requested, tabs,
          [tabs](const QString& id) { platform::guarded("TABS", [&] { tabs->close_tab(id); }); });
  connect(case_tab_bar_, &CaseSessionBar::open_case_requested, tabs,
          [tabs] { platform::guarded("TABS", [&] { tabs->request_open_case_dialog(); }); });
  // The argument tells where the case should open: false for this window, true for a new one. The
  // plain request above passes none and leaves it to the controller's default.
  connect(case_tab_bar_, &CaseSessionBar::open_case_here_requested, tabs,
          [tabs] { platform::guarded("TABS", [&] { tabs->request_open_case_dialog(false); }); });
  connect(case_tab_bar_, &CaseSessionBar::open_case_new_window_requested, tabs,
          [tabs] { platform::guarded("TABS", [&] { tabs->request_open_case_dialog(true); }); });
}

void CaseSideCases::retranslate() {
  // The cast to Retranslatable is made at run time and gives null both for a bar not yet made and
  // for one without that interface, so this may be called at any time after construction.
  if (auto* target = dynamic_cast<Retranslatable*>(static_cast<QWidget*>(case_tab_bar_)))
    platform::guarded("LANGUAGE", [target] { target->retranslate_ui(); });
}

// ---------------------------------------------------------------- opening a case

void CaseSideCases::continue_last_work() {
  DocumentSessionBridge* bridge = host_.bridge();
  if (!bridge) return;
  // Starts false, so a resume that fails part way ends in the same message as one that found
  // nothing to continue.
  bool resumed = false;
  platform::guarded("HOME", [&] { resumed = bridge->continue_last_work(); });
  if (!resumed)
    platform::prompter().information(window(), t("Home continue working"), t("Home continue empty"));
}

void CaseSideCases::open_work_context_entry(const sw::WorkContextEntry& entry) {
  DocumentSessionBridge* bridge = host_.bridge();
  if (!bridge) return;
  // The entry is recorded as the last work before anything opens, so it is on record even if its
  // file or case turns out to be gone. The guard keeps a failing store from stopping the opening
  // itself.
  platform::guarded("HOME", [&] { bridge->work_context_store().save_last(entry); });
  if (entry.kind == sw::WORK_CONTEXT_KIND_CASE) {
    open_case_entry(entry);
    return;
  }
  if (is_file(entry.document_path)) host_.open_document_path(*entry.document_path, true);
}

// Returns true only when the warning was shown, which lets open_case_entry leave out its general
// "unavailable" message. With several kept copies, only the first path is named.
bool CaseSideCases::tell_case_data_kept_aside(const QString& title) {
  const std::shared_ptr<sw::SmartWorkspaceContext>& context = host_.workspace_context();
  if (!context) return false;
  const QStringList aside = context->kept_aside_copies();
  if (aside.isEmpty()) return false;
  platform::prompter().warning(window(), title,
                               t("Case data kept aside").replace(QStringLiteral("{path}"), aside.first()));
  return true;
}

// Settles the case first, by its stored id or by opening its folder, then its document, then shows
// both. With a tab controller the tabs do the showing; without one the method sets the active
// case, the rail and the document itself.
void CaseSideCases::open_case_entry(const sw::WorkContextEntry& entry) {
  const auto service = service_of(host_.workspace_context());
  DocumentSessionBridge* bridge = host_.bridge();
  if (!bridge || !service) return;
  const auto unavailable = [this] {
    platform::prompter().warning(window(), t("Home recent work"), t("Home case unavailable"));
  };

  // A stored id wins over the folder: an entry with both does not open its folder again here. The
  // folder is used only for entries that carry no id.
  std::optional<QString> workspace_id = non_empty(entry.case_id);
  if (!workspace_id && is_dir(entry.folder_path)) {
    bool opened = false;
    platform::guarded(
        "HOME", [&] { opened = bridge->on_folder_opened(*entry.folder_path, entry.document_path, true); });
    // A refused folder was told about (or declined) already.
    if (!opened) return;
    // Opening the folder made its case the active one in the bridge, so the id is read back from
    // there. It can still be absent, which leads to the message below. The sync runs before the
    // document is looked for.
    workspace_id = non_empty(bridge->active_workspace_id());
    if (workspace_id) run_case_folder_sync_for(*workspace_id);
  }
  if (!workspace_id) {
    unavailable();
    return;
  }

  // The entry's own document is taken while it is still on disk, otherwise the one last recorded
  // for the same case. If neither exists the value is cleared, and the steps below treat the case
  // as one without a document.
  std::optional<QString> document =
      is_file(entry.document_path) ? entry.document_path : resolve_case_last_document_path(entry);
  if (!is_file(document)) document.reset();

  if (CaseSessionController* tabs = host_.case_tabs()) {
    // The last argument is true exactly when no document was found, so the tabs are asked to
    // prompt only then. The rest of this method is for a window without a tab controller.
    tabs->open_case(*workspace_id, document, !document.has_value());
    return;
  }

  std::optional<sw::WorkspaceSnapshot> snapshot;
  try {
    // An exception leaves the snapshot empty and is answered below: first by the warning about
    // data kept aside, if there is any, else by the general message.
    snapshot = service->snapshot_to_show(*workspace_id);
  } catch (const std::exception&) {
  }
  if (!snapshot) {
    if (!tell_case_data_kept_aside(t("Home recent work"))) unavailable();
    return;
  }
  // The case becomes active before its rail is shown and its document opened, so what follows the
  // opening already finds this case in the bridge.
  bridge->set_active_workspace_id(workspace_id);
  platform::guarded("HOME", [&] { host_.show_case_rail(&*snapshot); });
  // The picker is asked only when no last document was found. If the user cancels it, the case
  // stays shown without a document.
  if (!document) document = prompt_case_document_choice(*snapshot, entry.label);
  if (document) host_.open_document_path(*document);
}

// Goes through the recent case entries in the order the store gives them and returns the document
// of the first that belongs to the same case. No bridge, a failing store or no match all give an
// absent value.
std::optional<QString> CaseSideCases::resolve_case_last_document_path(const sw::WorkContextEntry& entry) {
  DocumentSessionBridge* bridge = host_.bridge();
  if (!bridge) return std::nullopt;
  QList<sw::WorkContextEntry> recent;
  try {
    recent = bridge->work_context_store().list_recent(kRecentEntriesForLastDocument);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const auto case_id = non_empty(entry.case_id);
  const auto folder = non_empty(entry.folder_path);
  for (const sw::WorkContextEntry& candidate : recent) {
    // Entries whose file is gone are passed over rather than ending the search, so a later entry
    // of the same case can still supply a document.
    if (candidate.kind != sw::WORK_CONTEXT_KIND_CASE || !is_file(candidate.document_path)) continue;
    // The leading check keeps two absent ids from counting as equal. An entry with no id and the
    // folder /cases/a matches a candidate with that same folder text, but not a candidate that
    // merely lacks an id too. Folders are compared as plain text.
    const bool same_case = case_id && candidate.case_id == case_id;
    const bool same_folder = folder && candidate.folder_path == folder;
    if (same_case || same_folder) return candidate.document_path;
  }
  return std::nullopt;
}

// Asks for a folder, opens it as a case through the bridge, presents it and then brings the tabs
// and the home page up to date. Cancelling the dialog leaves everything as it was.
void CaseSideCases::select_work_folder() {
  DocumentSessionBridge* bridge = host_.bridge();
  if (!bridge) return;
  QString start = window_.side_settings().last_pdf_path;
  // The dialog starts in the folder of the last opened file: /docs/a.pdf gives /docs. With no last
  // path it starts in the home folder.
  if (!start.isEmpty() && QFileInfo(start).isFile()) start = QFileInfo(start).absolutePath();
  if (start.isEmpty()) start = QDir::homePath();
  platform::FileRequest request;
  request.parent = window();
  request.caption = t("Home open folder");
  request.directory = start;
  const QString folder = platform::prompter().existing_directory(request);
  if (folder.isEmpty()) return;

  // The current tab's state is captured before the bridge switches to the new case, since
  // afterwards the window no longer stands for the old one. It waits until a folder was really
  // chosen.
  if (CaseSessionController* tabs = host_.case_tabs()) tabs->capture_active_state();
  bool opened = false;
  platform::guarded("HOME", [&] { opened = bridge->on_folder_opened(folder, std::nullopt, true); });
  if (!opened) return;
  present_case_after_folder_open(std::nullopt, true);
  // The bridge is asked for again because presenting the case may have run dialogs in between. The
  // tabs take over the window's state only if a case is active by now.
  if (CaseSessionController* tabs = host_.case_tabs(); tabs && host_.bridge() && host_.bridge()->active_workspace_id())
    tabs->sync_from_app_state();
  host_.refresh_home_work_context();
}

// Works on the bridge's active case, so the folder must have been opened there first; without an
// active case it does nothing. A given file that exists is loaded and ends the method; otherwise
// the picker is offered if asked for, and the document trees are read again.
void CaseSideCases::present_case_after_folder_open(const std::optional<QString>& initial_file_path,
                                              bool prompt_document) {
  const auto service = service_of(host_.workspace_context());
  DocumentSessionBridge* bridge = host_.bridge();
  if (!bridge || !service) return;
  const auto workspace_id = non_empty(bridge->active_workspace_id());
  if (!workspace_id) return;

  // The sync comes before the snapshot, so files it adds to the case are already in what the rail
  // and the picker show.
  run_case_folder_sync_for(*workspace_id);
  std::optional<sw::WorkspaceSnapshot> snapshot;
  try {
    snapshot = service->snapshot_to_show(*workspace_id);
  } catch (const std::exception&) {
    return;  // the case stays active; the user can open its documents from the rail
  }
  platform::guarded("CASE", [&] { host_.show_case_rail(&*snapshot); });
  if (WorkspacePanel* panel = host_.workspace_panel()) {
    platform::guarded("CASE", [panel] {
      panel->documents()->expand_case_folder_roots();
      panel->set_documents_expanded(true);
    });
  }
  platform::guarded("CASE", [&] { host_.update_context_bar(); });

  if (is_file(initial_file_path)) {
    // With a document open, prepare_open_document has to agree before it is replaced. If it
    // returns false the window keeps its document, although the new case is already in the rail.
    if (window_.side_has_open_document() && window_.document_sessions() &&
        !window_.document_sessions()->prepare_open_document())
      return;
    // The host hands out a reference, so this sets the case side's own flag, the one others see
    // through the same host. It has to be set before the load starts.
    host_.ownership_prompt_suppressed() = true;
    window_.load_pdf_here(*initial_file_path, true);
    // The flag is one-shot for the load above; a load that never reached the
    // bridge must not let a later, unrelated document resume quietly.
    if (!window_.side_has_open_document()) host_.ownership_prompt_suppressed() = false;
    host_.reveal_in_panel_later(*initial_file_path);
    return;
  }
  if (prompt_document) {
    // A cancelled picker gives an absent path: the case stays open without a document, and the
    // trees below are still refreshed.
    if (const auto path = prompt_case_document_choice(*snapshot, snapshot->workspace.metadata.name)) {
      host_.open_document_path(*path, true);
      host_.reveal_in_panel_later(*path);
    }
  }
  // The windows' documents sections read their trees from disk again.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    // Top-level widgets without a workspace panel, such as dialogs, give null and are skipped. The
    // path that loads a given file has returned above and does not come here.
    if (auto* panel = widget->findChild<WorkspacePanel*>())
      platform::guarded("CASE", [panel] { panel->documents()->refresh_documents_popover(); });
  }
}

// Returns only when the sync has ended or was cancelled, so a caller can read the case right after
// it. An empty on_progress leaves that hook unset.
sw::FileRunResult CaseSideCases::run_case_folder_sync_for(
    const QString& workspace_id, const std::function<void(QProgressDialog&, int, int)>& on_progress) {
  // A first sync of a large folder reads every file: off the window's thread, with Cancel.
  CaseFolderSyncHooks hooks;
  hooks.on_worker_progress = seams_.case_folder_sync_worker_progress;
  hooks.on_progress = on_progress;
  const sw::FileRunResult sync = run_case_folder_sync(window(), service_of(host_.workspace_context()), workspace_id,
                                                      t("Case folder sync progress"), t("Cancel"), hooks);
  // What the sync left out (unreadable folders, names that are not text) is told on every path.
  if (!sync.errors.isEmpty()) show_folder_sync_skipped(sync.errors);
  return sync;
}

// Checks whether an earlier sync stopped early, runs it again with its own progress text, then
// checks once more to choose the status line. If the first check fails, cut_short stays false and
// nothing runs.
void CaseSideCases::finish_cut_short_folder_sync(const QString& workspace_id) {
  const auto service = service_of(host_.workspace_context());
  if (!service) return;
  bool cut_short = false;
  platform::guarded("CASE", [&] { cut_short = sw::folder_sync_cut_short(*service, workspace_id); });
  if (!cut_short) return;
  run_case_folder_sync_for(workspace_id, [this](QProgressDialog& dialog, int done, int total) {
    // The text is built anew for each progress report. With 3 of 40 files done, {done} becomes 3
    // and {total} becomes 40, while the total also goes to count_text for the wording.
    dialog.setLabelText(count_text([this](const QString& key) { return t(key); },
                                   QStringLiteral("WS folder sync resuming"), total)
                            .replace(QStringLiteral("{done}"), QString::number(done))
                            .replace(QStringLiteral("{total}"), QString::number(total)));
  });
  // Starts true, the opposite of cut_short above, so a second check that fails is reported as
  // stopped and not as finished.
  bool still_short = true;
  platform::guarded("CASE", [&] { still_short = sw::folder_sync_cut_short(*service, workspace_id); });
  host_.set_panel_status(t(still_short ? "WS folder sync stopped" : "WS folder sync resumed"));
}

void CaseSideCases::show_folder_sync_skipped(const QStringList& skipped) {
  // A long list is cut: the first lines tell the kind of trouble, the count the size.
  constexpr int kShown = 20;
  // With 23 skipped entries the message shows 20 lines and one more that gives the remaining 3;
  // with exactly 20 there is no extra line.
  QStringList lines = skipped.mid(0, kShown);
  if (skipped.size() > kShown)
    lines << t("Case folder sync skipped more")
                 .replace(QStringLiteral("{count}"), QString::number(skipped.size() - kShown));
  platform::prompter().warning(
      window(), t("Notice"),
      t("Case folder sync skipped") + QStringLiteral("\n\n") + lines.join(QLatin1Char('\n')));
}

std::optional<QString> CaseSideCases::prompt_case_document_choice(const sw::WorkspaceSnapshot& snapshot,
                                                             const QString& case_label) {
  // A seam that is set replaces the whole choice, including the search for a moved folder and the
  // resumed sync in choose_case_document.
  if (seams_.prompt_case_document_choice) return seams_.prompt_case_document_choice(snapshot, case_label);
  return choose_case_document(snapshot, case_label);
}

// Finds the case's folder, finishes a sync that was cut short, gathers PDFs and images, and lets
// the user pick one. An empty list gets two more tries, a new sync of the same folder and the
// offer to locate it, before the user is told there is nothing to open. Without a service, without
// documents or after a cancel the result is absent.
std::optional<QString> CaseSideCases::choose_case_document(const sw::WorkspaceSnapshot& given,
                                                      const QString& case_label) {
  const auto service = service_of(host_.workspace_context());
  if (!service) return std::nullopt;
  // A copy of its own, because locating the folder or resuming the sync replaces the snapshot
  // while the caller's stays as given.
  sw::WorkspaceSnapshot snapshot = given;
  const QString workspace_id = snapshot.workspace.workspace_id();
  std::optional<QString> folder = sw::get_folder_path(snapshot.workspace.metadata.description);
  bool locate_offered = false;

  if (!is_dir(folder)) {
    std::optional<QString> located;
    // The folder written in the case's description is no longer there, so the service is asked for
    // one before the user is bothered with a question.
    platform::guarded("CASE", [&] { located = non_empty(service->get_case_folder_path(workspace_id)); });
    if (located) {
      folder = located;
    } else {
      // Set before the question, so a No or a cancelled folder dialog counts as offered too.
      locate_offered = true;
      if (auto relocated = offer_locate_case_folder(service, workspace_id, case_label, folder)) {
        snapshot = std::move(*relocated);
        folder = sw::get_folder_path(snapshot.workspace.metadata.description);
      }
    }
  }
  // Files a cut-short first sync never reached are not offered until it is through.
  if (is_dir(folder) && !locate_offered) {
    // Skipped once the folder was located by hand, because offer_locate_case_folder has then run
    // the sync itself. The snapshot is loaded again since the resumed sync may have added
    // documents; if that fails the former one stays in use.
    finish_cut_short_folder_sync(workspace_id);
    platform::guarded("CASE", [&] { snapshot = service->load_snapshot(workspace_id); });
  }
  // Taken only now that the folder is settled. Without an existing folder it is absent, and the
  // names in the picker are then no longer relative to the case.
  std::optional<QString> root = canonical_root(folder);

  QList<CaseDocumentChoice> choices;
  try {
    choices = pdf_choices(*service, workspace_id, folder, root);
    // The PDFs fill this set first, so an image entry that leads to a file already listed is left
    // out.
    QSet<QString> listed;
    for (const CaseDocumentChoice& c : choices) listed.insert(same_file_key(c.path));
    QList<sw::WorkspaceDocument> images;
    for (const sw::WorkspaceDocument& doc : snapshot.documents)
      if (doc.mime_kind == QStringLiteral("image")) images << doc;
    // The case's own file of each image, not a copy of its bytes in another case.
    const QHash<QString, QStringList> files = service->case_file_paths(workspace_id, images);
    // The folders only serve to pick the case's own copies below, so they are not asked for when
    // no image has a file.
    const QStringList folders = files.isEmpty() ? QStringList() : service->case_folders(workspace_id);
    for (const sw::WorkspaceDocument& doc : images) {
      std::optional<QString> path;
      // The first copy that exists on disk wins. An image without any recorded file gives an empty
      // list here, leaves the path absent and is dropped by the next check.
      for (const QString& file :
           sw::WorkspaceService::own_case_copies(files.value(doc.document_fingerprint), folders)) {
        if (is_file(file)) {
          path = file;
          break;
        }
      }
      if (!is_file(path) || listed.contains(same_file_key(*path))) continue;
      listed.insert(same_file_key(*path));
      choices.append({display_name_for(*path, root, doc.display_name), *path, QStringLiteral("image")});
    }
  } catch (const std::exception&) {
    // A failure part way drops what was gathered, so the retry below starts from an empty list
    // instead of the picker offering half of the case.
    choices.clear();
  }
  // Upper and lower case do not count: "A.png" comes before "b.pdf". Names that are equal this way
  // keep the order they were added in, PDFs ahead of images.
  std::stable_sort(choices.begin(), choices.end(),
                   [](const CaseDocumentChoice& a, const CaseDocumentChoice& b) {
                     return platform::casefold(a.display_name) < platform::casefold(b.display_name);
                   });

  if (choices.isEmpty()) {
    if (is_dir(folder)) {
      // Re-pointing the case at its own folder re-syncs files added behind its back.
      bool retargeted = false;
      platform::guarded("CASE", [&] {
        // The flag is set only after the call has returned, so the sync does not run for a case
        // whose folder could not be set.
        service->retarget_case_folder(workspace_id, *folder, false);
        retargeted = true;
      });
      if (retargeted) run_case_folder_sync_for(workspace_id);
      platform::guarded("CASE", [&] { choices = pdf_choices(*service, workspace_id, folder, root); });
    }
    // A user who already declined to locate the folder is not asked again.
    if (choices.isEmpty() && !locate_offered) {
      if (auto relocated = offer_locate_case_folder(service, workspace_id, case_label, folder)) {
        snapshot = std::move(*relocated);
        folder = sw::get_folder_path(snapshot.workspace.metadata.description);
        if (!root) root = canonical_root(folder);
        platform::guarded("CASE", [&] { choices = pdf_choices(*service, workspace_id, folder, root); });
      }
    }
  }
  if (choices.isEmpty()) {
    platform::prompter().information(window(), case_label, t("Home case no openable docs"));
    return std::nullopt;
  }

  CaseDocumentPickerDialog dialog(window_.translator(), case_label, choices, window());
  // Anything but Accepted, such as closing the dialog, counts as no choice, and the callers then
  // leave the case without a document.
  if (platform::prompter().exec_dialog(&dialog) != QDialog::Accepted) return std::nullopt;
  return dialog.selected_path;
}

// Asks, lets the user choose a folder, points the case at it, syncs it and returns the fresh
// snapshot. A No, a cancelled dialog or a failure gives an absent value. Once the case was pointed
// at the new folder that change stands, even if loading the snapshot fails afterwards.
std::optional<sw::WorkspaceSnapshot> CaseSideCases::offer_locate_case_folder(
    const std::shared_ptr<sw::WorkspaceService>& service, const QString& workspace_id,
    const QString& case_label, const std::optional<QString>& previous_path) {
  if (!service) return std::nullopt;
  platform::Prompter& prompter = platform::prompter();
  QString body = t("Case folder missing body").replace(QStringLiteral("{case_label}"), case_label);
  if (previous_path && !previous_path->isEmpty())
    body += QStringLiteral("\n\n") +
            t("Case folder missing previous").replace(QStringLiteral("{path}"), *previous_path);
  const platform::StdButton answer =
      prompter.question(window(), t("Case folder missing title"), body,
                        platform::StdButton::Yes | platform::StdButton::No, platform::StdButton::Yes);
  if (answer != platform::StdButton::Yes) return std::nullopt;

  platform::FileRequest request;
  request.parent = window();
  request.caption = t("Case folder locate dialog");
  platform::guarded("CASE", [&] {
    // The dialog starts beside the missing folder: for /cases/a/b it opens /cases/a if that still
    // exists, and otherwise the default work folder.
    const QString parent =
        previous_path && !previous_path->isEmpty() ? QFileInfo(*previous_path).absolutePath() : QString();
    request.directory = !parent.isEmpty() && QFileInfo(parent).isDir() ? parent : host_.default_work_folder();
  });
  const QString chosen = prompter.existing_directory(request);
  if (chosen.isEmpty()) return std::nullopt;

  std::optional<sw::WorkspaceSnapshot> snapshot;
  try {
    service->retarget_case_folder(workspace_id, chosen, false);
  } catch (const sw::OtherAccountsCaseFolderError& e) {
    // Handled apart from other failures because this message names the folder that carries another
    // account's mark.
    prompter.warning(
        window(), t("Case folder missing title"),
        t("Open folder of another account").replace(QStringLiteral("{folder}"), e.marked_folder()));
    return std::nullopt;
  } catch (const std::exception& e) {
    prompter.warning(window(), t("Case folder missing title"), error_text(e));
    return std::nullopt;
  }
  // The moved folder's files are read again: off the window's thread, with Cancel.
  run_case_folder_sync_for(workspace_id);
  try {
    // Loaded after the sync, so the snapshot holds the new folder path and the files found there.
    snapshot = service->load_snapshot(workspace_id);
  } catch (const std::exception& e) {
    prompter.warning(window(), t("Case folder missing title"), error_text(e));
    return std::nullopt;
  }
  if (DocumentSessionBridge* bridge = host_.bridge()) {
    // Only the active case is shown anew; for another one the window keeps what it shows. An
    // absent active id does not equal the id given.
    if (bridge->active_workspace_id() == workspace_id)
      platform::guarded("CASE", [&] { bridge->show_snapshot(*snapshot); });
    platform::guarded("CASE", [&] {
      // Recorded for an inactive case as well, so the store's last entry leads to the new folder.
      // It names no document.
      sw::WorkContextEntry entry;
      entry.kind = sw::WORK_CONTEXT_KIND_CASE;
      entry.label = case_label;
      entry.case_id = workspace_id;
      entry.folder_path = chosen;
      bridge->work_context_store().save_last(entry);
    });
  }
  return snapshot;
}

// ---- a deadline's document ----

void CaseSideCases::open_document_for_deadline(const std::optional<QString>& file_path,
                                          const std::optional<QString>& workspace_id,
                                          const std::optional<QString>& deadline_id) {
  WorkspacePanelController* controller = host_.panel_controller();
  // A reminder without a file opens its details in the panel.
  if (controller && controller->opening().should_open_as_text_reminder(workspace_id.value_or(QString()),
                                                                       file_path.value_or(QString()))) {
    // An id of blanks only counts as absent, and the controller is then asked to pick one for the
    // case. If it has none either, the search for a file below goes on.
    std::optional<QString> id = deadline_id && !deadline_id->trimmed().isEmpty() ? deadline_id : std::nullopt;
    if (!id) id = controller->opening().pick_text_reminder_deadline_id(workspace_id.value_or(QString()));
    if (id) {
      controller->opening().on_open_reminder_detail(*id);
      return;
    }
  }
  const auto path = resolve_deadline_document_path(file_path, workspace_id);
  if (!path) {
    platform::prompter().warning(window(), t("Error"),
                                 deadline_file_missing_message(file_path, workspace_id));
    return;
  }
  // Already open in a window or a tab: that one comes forward.
  if (WindowManager::bring_document_forward(window_.registry(), &window_, *path)) return;
  // A new window is used only if this one already shows a document and a window registry exists to
  // make it. Without a registry the document opens in place.
  if (window_.side_has_open_document() && window_.registry()) {
    open_deadline_in_new_window(*path, workspace_id);
    return;
  }
  // In place the panel opens it as a case file, binding its case first.
  if (controller) {
    controller->opening().open_deadline_target_in_place(workspace_id.value_or(QString()), *path);
    return;
  }
  // Reached only without a panel controller, so the document opens without the panel's step of
  // binding its case first.
  host_.open_document_path(*path, true);
}

std::optional<QString> CaseSideCases::resolve_deadline_document_path(const std::optional<QString>& file_path,
                                                                const std::optional<QString>& workspace_id) {
  // The deadline's own file wins while it exists. Otherwise any document of its case that can be
  // opened stands in for it, and that path is checked on disk before it is returned.
  if (is_file(file_path)) return file_path;
  const auto service = service_of(host_.workspace_context());
  const auto case_id = non_empty(workspace_id);
  if (!case_id || !service) return std::nullopt;
  std::optional<QString> path;
  platform::guarded("DEADLINE", [&] { path = service->resolve_any_open_path_for_workspace(*case_id); });
  return is_file(path) ? path : std::nullopt;
}

QString CaseSideCases::deadline_file_missing_message(const std::optional<QString>& file_path,
                                                const std::optional<QString>& workspace_id) {
  std::optional<sw::MissingDocumentLocation> where;
  if (const auto service = service_of(host_.workspace_context())) {
    try {
      where = service->describe_missing_document_location(non_empty(workspace_id), non_empty(file_path));
    } catch (const std::exception&) {
      where.reset();
    }
  }
  // Without a known location, or after a failed lookup, the general text is used. The device is
  // named when the service knows one, together with the last path if that is not empty.
  if (!where) return t("WS deadline file missing");
  const QString device = where->device_display_name();
  if (where->last_known_path && !where->last_known_path->isEmpty())
    return t("WS deadline file on other device with path")
        .replace(QStringLiteral("{device}"), device)
        .replace(QStringLiteral("{path}"), *where->last_known_path);
  return t("WS deadline file on other device").replace(QStringLiteral("{device}"), device);
}

// With the case folder on this device the new window opens the whole case with the document in it.
// Without it the document opens alone and the case is attached to the new window by hand.
void CaseSideCases::open_deadline_in_new_window(const QString& path, const std::optional<QString>& workspace_id) {
  if (!window_.registry()) return;
  const auto case_id = non_empty(workspace_id);
  std::optional<QString> case_name;
  std::optional<QString> folder;
  if (const auto service = service_of(host_.workspace_context()); service && case_id) {
    try {
      if (const auto workspace = service->get_workspace(*case_id)) {
        case_name = non_empty(workspace->metadata.name);
        folder = non_empty(service->get_case_folder_path(*case_id));
        if (!folder) folder = non_empty(sw::get_folder_path(workspace->metadata.description));
      }
    } catch (const std::exception&) {
      // Both are cleared together, so a failure between the two reads does not leave a name
      // without its folder. The document still opens, as one without a known folder.
      case_name.reset();
      folder.reset();
    }
  }

  WindowManager* manager = window_.registry();
  DocumentWindow* opened = nullptr;
  if (is_dir(folder)) {
    opened = manager->open_case_folder_in_new_window({}, *folder, &window_, path);
  } else {
    // From here on the new window's own service and bridge are used, not this window's. If it has
    // no case side or no service, the document simply opens without its case.
    opened = manager->open_document_in_new_window({}, path, &window_, false, true);
    CaseSideHost* opened_case = opened ? opened->case_side_host() : nullptr;
    const auto new_service = opened_case ? opened_case->case_service() : nullptr;
    if (opened_case && case_id && new_service) {
      try {
        const sw::WorkspaceSnapshot snapshot = new_service->snapshot_to_show(*case_id);
        case_name = non_empty(snapshot.workspace.metadata.name);
        // Set before the new window's deferred bridge call for the loaded file runs,
        // so that call finds the file within this case.
        if (auto* bridge = dynamic_cast<DocumentSessionBridge*>(opened->case_bridge()))
          bridge->set_active_workspace_id(case_id);
        QPointer<QWidget> target(opened->window_widget());
        // The snapshot is captured by value, since this method has long returned when the timer
        // fires. If the new window is closed before that, the timer does nothing.
        QTimer::singleShot(seams_.deadline_window_rail_delay_ms, target, [target, snapshot] {
          DocumentWindow* window = WindowManager::document_window(target.data());
          if (CaseSideHost* shown = window ? window->case_side_host() : nullptr)
            platform::guarded("DEADLINE", [&] { shown->show_case_rail(&snapshot); });
        });
      } catch (const std::exception&) {
      }
    }
  }
  if (!opened) return;

  // The folder /cases/a/ is shown as "a"; without a folder the document's file name takes its
  // place in the notice.
  const QString label = folder ? folder_label(*folder) : QFileInfo(path).fileName();
  const QString notice = t("Opened case in new window notice")
                             .replace(QStringLiteral("{case}"), case_name.value_or(t("Case")))
                             .replace(QStringLiteral("{folder}"), label) +
                         QLatin1Char('\n') +
                         t("Window switch keyboard hint")
                             .replace(QStringLiteral("{shortcut}"), t("Window switch shortcut next"));
  QPointer<QWidget> target(opened->window_widget());
  // This delay is set apart from the rail's, so the two timers do not depend on each other. The
  // window is held weakly here as well, and a closed one gets no notice.
  QTimer::singleShot(seams_.deadline_window_notice_delay_ms, target, [target, notice] {
    if (auto* shown = dynamic_cast<DocumentWindow*>(target.data()))
      platform::guarded("DEADLINE", [&] { shown->show_success_message(notice); });
  });
  // Runs only when a window was opened, so the switchers of the windows can list the new one.
  manager->refresh_window_switchers();
}
