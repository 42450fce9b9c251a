/*
 * Decides which case a window's document belongs to and keeps the window's case rail, tabs and
 * work record in step with that. Opening, saving, restoring, moving and closing a document each
 * arrive as a call that updates three shared values: the active case, the pending document path,
 * and the pair saying which case holds which document. Where the case is not clear from the file,
 * the user is asked and the answer is carried out here or in a new window. Most failed service
 * reads are logged and the document stays open without the change.
 */
#include "smart_workspace/integration/document_session_bridge.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QSet>
#include <QTimer>

#include "controllers/case_folder_sync_runner.h"
#include "controllers/case_session_controller.h"
#include "controllers/pdf_controller.h"
#include "controllers/window/case_side_host.h"
#include "controllers/window/document_opener.h"
#include "controllers/window/document_window.h"
#include "controllers/window/window_manager.h"
#include "core/ui/display_text.h"
#include "core/ui/error_texts.h"
#include "platform/errors.h"
#include "platform/guarded.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/prompter.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/presentation/views/dialogs/create_case_folder_dialog.h"

namespace {

void warn(const char* what, const std::exception& e) {
  platform::log("WORKSPACE", QString::fromUtf8(what) + ": " + error_text(e));
}

// A file that exists only in the cloud is recognised by the exception's type or by a marker in its
// text, so an error of another type that carries the marker gets the same download notice.
bool is_cloud_only(const std::exception& e) {
  return dynamic_cast<const CloudFileNotAvailableError*>(&e) != nullptr ||
         error_text(e).contains(QLatin1String("CLOUD_ONLY"));
}

// The files the user chose to keep without a case ("Continue read-only"), per
// account, for as long as the program runs: opening one again does not ask again.
// Kept by their resolved path, so a link to one of them is the same file.
QHash<QString, QSet<QString>>& files_kept_without_case() {
  static QHash<QString, QSet<QString>> kept;
  return kept;
}

// A folder recorded for a case that is not on disk (deleted, moved away, a link
// to nothing, a drive not connected).
bool folder_gone(const std::optional<QString>& folder) {
  // No recorded folder, or an empty one, is not "gone". isDir() follows links, so a link with no
  // target counts as gone, and so does a path that is now a plain file.
  return folder && !folder->isEmpty() && !QFileInfo(*folder).isDir();
}

// The last component of a folder, the folder itself when it has none.
QString folder_label(const QString& folder) {
  // cleanPath removes a trailing slash, which would otherwise make fileName() empty:
  // "/cases/alpha/" gives "alpha". A root such as "/" has no last component and comes back
  // unchanged.
  const QString name = QFileInfo(QDir::cleanPath(folder)).fileName();
  return name.isEmpty() ? folder : name;
}

// A notice naming `folder`, kept whole inside right-to-left text.
QString with_folder(QString text, const QString& folder) {
  // The direction is read from the translated sentence while the placeholder is still in it, so
  // the folder's own letters cannot tip the result.
  const bool rtl = ui_text::reading_direction(text) == Qt::RightToLeft;
  return text.replace(QLatin1String("{folder}"), rtl ? ui_text::isolate_name(folder) : folder);
}

}  // namespace

// The bridge is a child of the window's widget and is destroyed with it at the latest. The context
// is moved into its member first, and the key and the work record are then initialised from that
// member, so the members' declaration order matters.
DocumentSessionBridge::DocumentSessionBridge(DocumentWindow& window, CaseSideHost& side,
                                             sw::SmartWorkspaceContext context)
    : QObject(window.window_widget()),
      window_(&window),
      side_(&side),
      alive_(window.window_widget()),
      context_(std::move(context)),
      _account_key(context_.account_key),
      _work_context(std::nullopt, context_.account_key) {}

void DocumentSessionBridge::rebind_context(sw::SmartWorkspaceContext context,
                                           const std::optional<QString>& account_key) {
  // The work record is rebuilt with the new key, so what is saved or loaded from now on belongs to
  // that account. The active case and the pending path are not touched here.
  context_ = std::move(context);
  _account_key = account_key;
  _work_context = sw::WorkContextStore(std::nullopt, account_key);
}

sw::WorkspaceService& DocumentSessionBridge::service() const {
  // A missing service is thrown rather than returned as null, so callers that catch a failed read
  // handle both in the same place.
  if (!context_.workspace_service) throw RuntimeError(QStringLiteral("No case service"));
  return *context_.workspace_service;
}

QString DocumentSessionBridge::t(const QString& key) const { return window() ? window()->t(key) : key; }

bool DocumentSessionBridge::_paths_match(const QString& left, const QString& right) {
  // canonicalFilePath() resolves links and "..", but is empty for a file that does not exist. If
  // either side is missing, the plain strings are compared, so two spellings of a deleted file do
  // not match while identical ones still do.
  const QString a = QFileInfo(left).canonicalFilePath();
  const QString b = QFileInfo(right).canonicalFilePath();
  if (a.isEmpty() || b.isEmpty()) return left == right;
  return a == b;
}

void DocumentSessionBridge::_update_context_bar() {
  if (auto* w = window()) platform::guarded("CONTEXT", [w] { w->update_context_bar(); });
}

std::optional<QString> DocumentSessionBridge::_case_folder_label(const QString& workspace_id) const {
  // An absent result means either that the service knows no folder or that the read failed; the
  // second is logged.
  try {
    if (const auto folder = service().get_case_folder_path(workspace_id)) return folder_label(*folder);
  } catch (const std::exception& e) {
    warn("case folder not read", e);
  }
  return std::nullopt;
}

// The case names a root folder (its marker line, else its primary link) that
// is no longer on disk; a case that never had one is not "gone".
bool DocumentSessionBridge::_case_folder_gone(const QString& workspace_id) const {
  try {
    sw::WorkspaceService& s = service();
    // A folder from the service settles it as not gone. Only without one are the marker in the
    // description and then the primary link searched for a folder that was once recorded. A failed
    // read also answers false, so an error is not presented as a lost folder.
    if (s.get_case_folder_path(workspace_id)) return false;
    const std::optional<sw::Workspace> workspace = s.get_workspace(workspace_id);
    if (!workspace) return false;
    if (const auto marked = sw::get_folder_path(workspace->metadata.description);
        marked && !marked->isEmpty())
      return true;
    for (const sw::FolderLink& link : s.list_folder_links(workspace_id))
      if (link.is_primary && !link.folder_path.isEmpty()) return true;
  } catch (const std::exception& e) {
    warn("case folder not read", e);
  }
  return false;
}

// A case deleted in another window while its document is open here is no
// longer this window's case: nothing may be decided against it or relinked to it.
void DocumentSessionBridge::_drop_vanished_active_case() {
  if (!_active_workspace_id) return;
  try {
    // Only a successful read that finds no case clears the state. If the read throws, the active
    // case is kept, because a passing database error must not detach the document. The pending
    // path survives in both cases, since the document itself is still open.
    if (service().get_workspace(*_active_workspace_id)) return;
  } catch (const std::exception& e) {
    warn("case not read", e);
    return;
  }
  platform::log("WORKSPACE", "active case " + *_active_workspace_id + " is gone");
  _active_workspace_id.reset();
  _held_document.reset();
}

// ---------------------------------------------------------------- recording

void DocumentSessionBridge::_record_standalone_document(const QString& path) {
  // No case id is set, so continue_last_work() reopens the file itself and not a case. Saving may
  // throw, which is why callers wrap this.
  sw::WorkContextEntry entry;
  entry.kind = sw::WORK_CONTEXT_KIND_DOCUMENT;
  entry.label = QFileInfo(path).fileName();
  entry.document_path = path;
  _work_context.save_last(entry);
}

void DocumentSessionBridge::_record_case_context(const sw::Workspace& workspace,
                                                 const std::optional<QString>& document_path) {
  sw::WorkContextEntry entry;
  entry.kind = sw::WORK_CONTEXT_KIND_CASE;
  entry.label = workspace.metadata.name;
  entry.case_id = workspace.workspace_id();
  entry.folder_path = sw::get_folder_path(workspace.metadata.description);
  entry.document_path = document_path;
  _work_context.save_last(entry);
}

// ---------------------------------------------------------------- case activation

void DocumentSessionBridge::_load_document_if_needed(const QString& path) {
  DocumentWindow* w = window();
  if (!w) return;
  // Empty when there is no controller or no document. Below, that means "nothing was shown before"
  // on the first call and "the load failed" on the second.
  auto shown = [w]() -> QString {
    const PDFController* c = w->live_pdf_controller();
    if (!c || !c->has_document()) return {};
    return c->file_path();
  };
  const QString before = shown();
  // Reloading the file already on screen would gain nothing and would set the suppression flag for
  // no reason.
  if (!before.isEmpty() && _paths_match(before, path)) return;
  // Set before the load, because the open it causes ends in on_document_opened(), which takes the
  // flag and binds the document without asking about its case again.
  side_->ownership_prompt_suppressed() = true;
  w->load_pdf_here(path, true);
  // A load that failed queues no open, so the flag would silence the next one.
  const QString after = shown();
  if (after.isEmpty() || !_paths_match(after, path)) {
    side_->ownership_prompt_suppressed() = false;
    return;
  }
  // The window now shows the copy of its document: its tab goes with it.
  if (!before.isEmpty() && w->case_tabs()) w->case_tabs()->follow_document_to(before, after);
}

QString DocumentSessionBridge::_resolve_document_path(const sw::WorkspaceSnapshot& snapshot,
                                                      const QString& path) const {
  // The case may hold the document under another path than the one given, for instance its own
  // copy. The snapshot's fingerprint finds that path; with no fingerprint, no match or an error,
  // the given path is used.
  if (!snapshot.active_document_fingerprint) return path;
  try {
    if (const auto stored =
            service().resolve_workspace_path(snapshot.workspace, snapshot.active_document_fingerprint))
      return *stored;
  } catch (const std::exception& e) {
    warn("document path not resolved", e);
  }
  return path;
}

void DocumentSessionBridge::_highlight_active_document(const sw::WorkspaceSnapshot& snapshot) {
  // _pending_file_path is passed along, so _take_case() has to run before this for the panel to
  // mark the right file. A panel that fails to mark it does not keep the context bar from being
  // updated.
  if (panel_controller_) {
    try {
      panel_controller_->set_active_document(snapshot.active_document_fingerprint, _pending_file_path);
    } catch (const std::exception& e) {
      warn("document not marked in the panel", e);
    }
  }
  _update_context_bar();
}

void DocumentSessionBridge::_open_document_within_case(const QString& workspace_id, const QString& path) {
  std::optional<sw::WorkspaceSnapshot> found;
  try {
    // The service call comes first: if it fails, the window's active case and pending path are
    // still those from before.
    found = service().touch_document_in_workspace(workspace_id, path);
  } catch (const std::exception& e) {
    warn("document not opened within its case", e);
    return;
  }
  _take_case(found->workspace, path);
  // The rail stays as it is, but the case's tag badges need the case bound: a closed
  // rail (a closed last tab, the rail's own close) left none bound, and a window
  // that has not shown a case yet has no panel until now.
  if (!panel_controller_ && panel_maker_) panel_maker_();
  // A panel that already shows this case is not bound again. Otherwise it is bound before the
  // document is highlighted, since the highlight refers to a document of the bound case.
  if (panel_controller_ && panel_controller_->workspace_id() != workspace_id) {
    try {
      panel_controller_->bind_snapshot(*found);
    } catch (const std::exception& e) {
      warn("case not bound for its tags", e);
    }
  }
  _highlight_active_document(*found);
}

void DocumentSessionBridge::_take_case(const sw::Workspace& workspace, const std::optional<QString>& path) {
  // The window's state is set before the work record is written, so a record that cannot be saved
  // costs only the memory of the last work. Without a path, the pending document and the held pair
  // stay as they were.
  _active_workspace_id = workspace.workspace_id();
  if (path) {
    _pending_file_path = path;
    _held_document = {*_active_workspace_id, *path};
  }
  try {
    _record_case_context(workspace, path);
  } catch (const std::exception& e) {
    warn("work context not recorded", e);
  }
}

void DocumentSessionBridge::_activate_case(const sw::WorkspaceSnapshot& snapshot,
                                           const std::optional<QString>& path) {
  // Unlike _open_document_within_case(), this brings up the case rail. State goes first, so
  // whatever the rail or the context bar reads is already the new case.
  _take_case(snapshot.workspace, path);
  show_snapshot(snapshot);
}

void DocumentSessionBridge::show_snapshot(const sw::WorkspaceSnapshot& snapshot) {
  if (window()) side_->show_case_rail(&snapshot);
  _update_context_bar();
}

bool DocumentSessionBridge::_has_open_case_session() const {
  const DocumentWindow* w = window();
  // Used to choose between this window and a new one: true only when a document is loaded and a
  // case is active. Callers rely on it before they dereference the active case id.
  return w && w->live_pdf_controller() && w->live_pdf_controller()->has_document() &&
         _active_workspace_id.has_value();
}

// ---------------------------------------------------------------- new windows

void DocumentSessionBridge::_show_notice_later(DocumentWindow* new_window, const QString& text,
                                               int delay_ms) {
  // The window is held as a plain pointer, so its widget is watched as well. As the timer's
  // context object it cancels the call when destroyed, and the check inside guards the use of
  // new_window.
  QPointer<QWidget> alive(new_window->window_widget());
  QTimer::singleShot(delay_ms, alive, [alive, new_window, text] {
    platform::guarded("WINDOW", [&] {
      if (!alive) return;
      new_window->show_success_message(text);
    });
  });
}

void DocumentSessionBridge::_move_document_to_new_window(
    const QString& path, bool force_create_case, const std::optional<QString>& workspace_id,
    const std::optional<sw::WorkspaceSnapshot>& snapshot) {
  DocumentWindow* w = window();
  if (!w) return;
  WindowManager* manager = w->registry();
  // Without a window registry the work is done in this window instead. Creating a case takes
  // precedence over showing the snapshot, and with neither of them nothing happens.
  if (!manager) {
    if (force_create_case)
      _create_case_with_real_folder(path);
    else if (snapshot)
      _activate_case(*snapshot, path);
    return;
  }
  DocumentWindow* created = manager->open_document_in_new_window(
      {}, path, w, force_create_case, workspace_id.has_value() || snapshot.has_value());
  if (!created) return;

  if (workspace_id && snapshot) {
    QPointer<QWidget> alive(created->window_widget());
    QPointer<DocumentSessionBridge> target_bridge(dynamic_cast<DocumentSessionBridge*>(created->case_bridge()));
    // Copied, because the timer fires after this method has returned and its parameters may be
    // gone by then.
    const sw::WorkspaceSnapshot bound = *snapshot;
    QTimer::singleShot(moved_case_bind_delay_ms, alive,
                       [alive, target = created, target_bridge, bound, path] {
                         platform::guarded("WORKSPACE", [&] {
                           // During the delay the window may have been closed or given a different
                           // bridge. Binding then would act on a dead object or put the case into
                           // a bridge the window no longer uses, so all three conditions are
                           // checked when the timer fires.
                           if (!alive || !target_bridge || target->case_bridge() != static_cast<CaseDocumentEvents*>(target_bridge.data()))
                             return;
                           target_bridge->_active_workspace_id = bound.workspace.workspace_id();
                           target_bridge->_activate_case(bound, path);
                           target->update_context_bar();
                         });
                       });
  }

  QString case_name;
  // The snapshot already carries the name; the service is asked only when there is just an id. A
  // failed lookup leaves the name empty, and the notices below put a label in its place.
  if (snapshot) {
    case_name = snapshot->workspace.metadata.name;
  } else if (workspace_id) {
    try {
      case_name = service().case_name(*workspace_id);
    } catch (const std::exception& e) {
      warn("case not loaded", e);
    }
  }
  const QString file_name = QFileInfo(path).fileName();
  QString text;
  // An existing case gets the notice that names case and folder. A document moved in order to
  // create a case gets the one that names the file, as its folder does not exist yet.
  if (snapshot && !force_create_case) {
    std::optional<QString> folder;
    try {
      folder = service().get_case_folder_path(workspace_id.value_or(snapshot->workspace.workspace_id()));
    } catch (const std::exception& e) {
      warn("case folder not read", e);
    }
    const QString label = folder ? folder_label(*folder) : file_name;
    text = t(QStringLiteral("Opened case in new window notice"))
               .replace(QLatin1String("{case}"), case_name.isEmpty() ? label : case_name)
               .replace(QLatin1String("{folder}"), label);
  } else {
    text = t(QStringLiteral("Opened in new window notice"))
               .replace(QLatin1String("{file}"), file_name)
               .replace(QLatin1String("{case}"), case_name.isEmpty() ? t(QStringLiteral("Case")) : case_name);
  }
  text += QLatin1Char('\n') +
          t(QStringLiteral("Window switch keyboard hint"))
              .replace(QLatin1String("{shortcut}"), t(QStringLiteral("Window switch shortcut next")));
  _show_notice_later(created, text, moved_notice_delay_ms);
  manager->refresh_window_switchers();
}

void DocumentSessionBridge::_notify_case_opened_in_new_window(DocumentWindow* new_window,
                                                              const QString& case_name,
                                                              const QString& folder) {
  const QString label = folder_label(folder);
  QString text = t(QStringLiteral("Opened case in new window notice"))
                     .replace(QLatin1String("{case}"), case_name.isEmpty() ? label : case_name)
                     .replace(QLatin1String("{folder}"), label);
  text += QLatin1Char('\n') +
          t(QStringLiteral("Window switch keyboard hint"))
              .replace(QLatin1String("{shortcut}"), t(QStringLiteral("Window switch shortcut next")));
  _show_notice_later(new_window, text, case_window_notice_delay_ms);
}

void DocumentSessionBridge::open_case_file_in_new_window(const QString& path, const QString& workspace_id) {
  std::optional<sw::WorkspaceSnapshot> found;
  std::optional<QString> folder;
  try {
    // Both reads share one try block, so a failure of either opens no window at all.
    found = service().snapshot_to_show(workspace_id);
    folder = service().get_case_folder_path(workspace_id);
  } catch (const std::exception& e) {
    warn("case not loaded", e);
    return;
  }
  const sw::WorkspaceSnapshot& snapshot = *found;
  if (!folder) folder = sw::get_folder_path(snapshot.workspace.metadata.description);
  DocumentWindow* w = window();
  if (!w) return;
  // Opening the case's folder needs a registry and a folder that is on disk. Otherwise the
  // document alone is moved and the snapshot binds its case there.
  if (!w->registry() || !folder || !QFileInfo(*folder).isDir()) {
    _move_document_to_new_window(path, false, workspace_id, snapshot);
    return;
  }
  DocumentWindow* created = w->registry()->open_case_folder_in_new_window({}, *folder, w, path);
  if (!created) return;
  _notify_case_opened_in_new_window(created, snapshot.workspace.metadata.name, *folder);
  w->registry()->refresh_window_switchers();
}

// ---------------------------------------------------------------- folder, save, close

bool DocumentSessionBridge::on_folder_opened(const QString& folder_path,
                                             const std::optional<QString>& preserve_document_path,
                                             bool defer_sync) {
  // The steps run from refusable to final: first the question about a copied folder, then opening
  // it as a case, and only after success the change of the window's state, the work record and the
  // rail. Each return of false happens before the window's own case is touched.
  bool as_new_case = false;
  std::optional<sw::WorkspaceService::ForeignMarker> foreign;
  try {
    // If the marker cannot be read, foreign stays empty and the folder is opened without the
    // question; open_folder() below reports its own errors.
    foreign = service().foreign_case_marker(folder_path);
  } catch (const std::exception& e) {
    warn("case marker not read", e);
  }
  if (foreign) {
    // A copied case folder carries the other case's marker: taking that case's
    // identity would mix two folders in one case.
    platform::MessageRequest request;
    request.parent = window() ? window()->window_widget() : nullptr;
    request.icon = platform::MessageIcon::Question;
    request.title = t(QStringLiteral("Case folder copy title"));
    request.text = t(QStringLiteral("Case folder copy body"))
                       .replace(QLatin1String("{folder}"), foreign->marked_folder)
                       .replace(QLatin1String("{case}"), foreign->case_name)
                       .replace(QLatin1String("{path}"), foreign->case_root);
    request.buttons = unsigned(platform::StdButton::Cancel);
    request.escape_button = platform::StdButton::Cancel;
    request.custom_buttons = {
        {t(QStringLiteral("Case folder copy new case")), platform::ButtonRole::Accept},
        {t(QStringLiteral("Case folder copy same case")).replace(QLatin1String("{case}"), foreign->case_name),
         platform::ButtonRole::Action}};
    request.default_custom = 0;
    const platform::MessageAnswer answer = platform::prompter().message(request);
    // A negative index means that neither custom button was chosen, so Cancel and Escape end here
    // with the folder not opened. Index 0 is the first button, a new case; index 1 keeps the
    // marked case and leaves as_new_case false.
    if (answer.custom < 0) return false;
    as_new_case = answer.custom == 0;
  }
  std::optional<sw::WorkspaceSnapshot> found;
  try {
    found = service().open_folder(folder_path, std::nullopt, !defer_sync, as_new_case);
  } catch (const sw::OtherAccountsCaseFolderError& e) {
    // Opening it would make it a case of this account and write over that account's marker.
    platform::prompter().warning(
        window() ? window()->window_widget() : nullptr, t(QStringLiteral("Notice")),
        with_folder(t(QStringLiteral("Open folder of another account")), e.marked_folder()));
    return false;
  } catch (const std::exception& e) {
    // Told here, once: the callers know only that nothing was opened.
    warn("folder not opened as a case", e);
    platform::prompter().warning(window() ? window()->window_widget() : nullptr, t(QStringLiteral("Notice")),
                                 ui_text::user_error_text(e, [this](const QString& key) { return t(key); }));
    return false;
  }
  const sw::WorkspaceSnapshot& snapshot = *found;
  const QString workspace_id = snapshot.workspace.workspace_id();
  // The window changes only now that the folder has been opened. The path and the held pair are
  // cleared because they describe a document of the previous state, which a later save must not
  // relink to this case.
  _active_workspace_id = workspace_id;
  _pending_file_path.reset();
  _held_document.reset();

  std::optional<QString> case_folder;
  try {
    case_folder = service().get_case_folder_path(workspace_id);
  } catch (const std::exception& e) {
    warn("case folder not read", e);
  }
  // When the service gives no folder, the one the user opened is recorded, as an absolute path.
  if (!case_folder) case_folder = QFileInfo(folder_path).absoluteFilePath();

  std::optional<QString> keep;
  // The caller's document has priority if it still exists. Otherwise the last recorded one is
  // kept, but only if that record is of this same case and its file is on disk. Without the case
  // check, opening case B after case A would record A's document under B.
  if (preserve_document_path && QFileInfo(*preserve_document_path).isFile()) {
    keep = preserve_document_path;
  } else {
    std::optional<sw::WorkContextEntry> last;
    try {
      last = _work_context.load_last();
    } catch (const std::exception& e) {
      warn("work context not read", e);
    }
    if (last && last->kind == sw::WORK_CONTEXT_KIND_CASE && last->case_id == workspace_id &&
        last->document_path && QFileInfo(*last->document_path).isFile())
      keep = last->document_path;
  }

  // Filled in here and not through _record_case_context(), because the folder comes from the
  // service or the opened path instead of the description's marker.
  sw::WorkContextEntry entry;
  entry.kind = sw::WORK_CONTEXT_KIND_CASE;
  entry.label = snapshot.workspace.metadata.name;
  entry.case_id = workspace_id;
  entry.folder_path = case_folder;
  entry.document_path = keep;
  try {
    _work_context.save_last(entry);
  } catch (const std::exception& e) {
    warn("work context not recorded", e);
  }
  show_snapshot(snapshot);
  return true;
}

bool DocumentSessionBridge::_pending_held_by_active_case(const QString& saved_path,
                                                         const std::optional<QString>& previous_path) {
  // The caller must have checked that a case is active, because the id is dereferenced straight
  // away.
  const QString& workspace_id = *_active_workspace_id;
  // The remembered pair answers without reading files. After a save under a new name it is
  // compared with the former path: a document held as a.pdf and saved as b.pdf outside the case
  // still counts as held.
  if (_held_document && _held_document->first == workspace_id &&
      _paths_match(_held_document->second, previous_path.value_or(saved_path)))
    return true;
  return _case_holds_document(workspace_id, saved_path, previous_path);
}

bool DocumentSessionBridge::_case_holds_document(const QString& workspace_id, const QString& saved_path,
                                                 const std::optional<QString>& previous_path) {
  try {
    sw::WorkspaceService& s = service();
    // Being inside one of the case's folders is enough. The digest is compared only for files
    // elsewhere, and a failed read counts as "not held", so such a save relinks nothing.
    if (s.file_in_case_folders(workspace_id, saved_path)) return true;
    // Read without registering: the relink needs the digest the file had before the save.
    if (const auto digest = s.fingerprint_for_path(previous_path.value_or(saved_path))) {
      for (const sw::WorkspaceDocument& document : s.list_workspace_documents(workspace_id))
        if (document.document_fingerprint == *digest) return true;
    }
  } catch (const std::exception& e) {
    warn("case documents not read", e);
  }
  return false;
}

void DocumentSessionBridge::_follow_saved_pages(const QString& workspace_id, const QString& document_path,
                                                const std::optional<OverlayPageMap>& page_changes) {
  if (!page_changes) return;
  // The map uses page numbers from 1, while the change map counts from 0. Deleting the middle of
  // three pages maps 0 to 0, 1 to nothing and 2 to 1, so pages becomes {1: 1, 3: 2}. Page 2 is
  // missing from it, which marks it as removed.
  QMap<int, int> pages;
  // Differing counts already prove a change. With equal counts the loop looks for a page that
  // moved or vanished, such as two swapped pages.
  bool moved = page_changes->old_page_count() != page_changes->new_page_count();
  for (int old = 0; old < page_changes->old_page_count(); ++old) {
    const std::optional<int> now = (*page_changes)(old);
    if (now) pages.insert(old + 1, *now + 1);
    moved = moved || now != old;
  }
  // A save that kept all pages in place ends here without a call to the service.
  if (!moved) return;
  try {
    // Only this document's tags: the case's other documents kept their pages.
    std::optional<QString> document;
    if (const auto link = service().document_link_for_path(workspace_id, document_path))
      document = link->logical_document_id;
    service().follow_saved_pages(workspace_id, page_changes->old_page_count(), pages, document);
  } catch (const std::exception& e) {
    warn("page tags not moved with their pages", e);
  }
}

void DocumentSessionBridge::on_document_saved(const QString& saved_path,
                                              const std::optional<OverlayPageMap>& page_changes) {
  // Comes before the active case is used: if another window deleted that case, the save must take
  // the path for documents without one.
  _drop_vanished_active_case();
  std::optional<QString> previous;
  // Set only when the document was saved under another name. Saving a.pdf as b.pdf gives a.pdf
  // here; saving in place leaves it empty, and value_or() below falls back to the saved path.
  if (_pending_file_path && !_paths_match(*_pending_file_path, saved_path)) previous = _pending_file_path;

  if (_active_workspace_id && _pending_held_by_active_case(saved_path, previous)) {
    // The tags first: the relink may give the case a new id, which its tags follow.
    _follow_saved_pages(*_active_workspace_id, previous.value_or(saved_path), page_changes);
    std::optional<sw::WorkspaceService::RelinkedCase> relinked;
    try {
      relinked = service().relink_case_after_save(*_active_workspace_id, saved_path, previous);
    } catch (const std::exception& e) {
      warn("case not relinked after the save", e);
      return;
    }
    // The relink may have produced another case id, so the active id, the pending path and the
    // held pair are all taken from its result. The rail below then asks for that id too.
    _take_case(relinked->workspace, saved_path);
    // The case after the relink is read off the window's thread and bound when read.
    if (window())
      side_->show_case_rail_of(relinked->workspace.workspace_id(), relinked->active_document_fingerprint);
    _update_context_bar();
    return;
  }

  // A document the active case does not hold changes no case when it is saved.
  try {
    service().register_document(saved_path);
  } catch (const std::exception& e) {
    warn("document not registered", e);
  }
  // The active case, if there is one, stays active, but the held pair is dropped, so the next save
  // examines membership afresh.
  _pending_file_path = saved_path;
  _held_document.reset();
  try {
    _record_standalone_document(saved_path);
  } catch (const std::exception& e) {
    warn("work context not recorded", e);
  }
  _update_context_bar();
}

std::optional<QString> DocumentSessionBridge::on_parked_document_saved(
    const std::optional<QString>& workspace_id, const QString& former_path, const QString& saved_path,
    const std::optional<OverlayPageMap>& page_changes) {
  // The former path comes from the caller because _pending_file_path belongs to the document now
  // shown, not to the parked one. For the same reason this method does not change the pending path
  // or the rail.
  std::optional<QString> previous;
  if (!former_path.isEmpty() && !_paths_match(former_path, saved_path)) previous = former_path;
  bool case_exists = false;
  if (workspace_id && !workspace_id->isEmpty()) {
    try {
      case_exists = service().get_workspace(*workspace_id).has_value();
    } catch (const std::exception& e) {
      warn("case not read", e);
    }
  }
  // Deleted meanwhile (in another window): the document is saved as one of no case.
  if (case_exists && _case_holds_document(*workspace_id, saved_path, previous)) {
    _follow_saved_pages(*workspace_id, previous.value_or(saved_path), page_changes);
    std::optional<sw::WorkspaceSnapshot> found;
    try {
      found = service().relink_workspace_after_save(*workspace_id, saved_path, previous);
    } catch (const std::exception& e) {
      warn("case not relinked after the save", e);
      // After a failed relink the old id is returned, so the caller still knows the document by
      // the case it had.
      return workspace_id;
    }
    const QString now = found->workspace.workspace_id();
    if (now != *workspace_id) {
      // The shown document may be of the same case: the window follows its new id.
      if (_active_workspace_id == workspace_id) _active_workspace_id = now;
      if (_held_document && _held_document->first == *workspace_id) _held_document->first = now;
      _update_context_bar();
    }
    return now;
  }
  try {
    service().register_document(saved_path);
  } catch (const std::exception& e) {
    warn("document not registered", e);
  }
  // A case that exists but does not hold the file keeps its id. If the case is gone, could not be
  // read or was not given, the answer is empty. The new id after a relink was returned above.
  return case_exists ? workspace_id : std::nullopt;
}

void DocumentSessionBridge::on_document_restored(const QString& file_path) {
  // The pair described the document shown before this one; it is set again only when this document
  // is bound to a case.
  _held_document.reset();
  if (file_path.isEmpty()) {
    _pending_file_path.reset();  // built from sources, never saved
    return;
  }
  _pending_file_path = file_path;
  // Deleted or moved while in the background: it stays shown and joins no case
  // now; a save asks where to write it and relinks by the digest it had.
  if (!QFileInfo(file_path).isFile()) return;
  try {
    _drop_vanished_active_case();
    _resume_document_open(file_path);
  } catch (const std::exception& e) {
    warn("restored document not bound to its case", e);
  }
}

bool DocumentSessionBridge::follow_moved_document(const QString& path) {
  // The path is updated before any check, so it is right even when the answer is false. False
  // means that the window's case did not change, not that the move was ignored.
  _pending_file_path = path;
  DocumentWindow* w = window();
  // A document kept without a case stays so wherever its file goes.
  if (!w || !_active_workspace_id || !QFileInfo(path).isFile()) return false;
  std::optional<sw::Workspace> owner;
  try {
    owner = service().find_workspace_by_folder_containment(path);
  } catch (const std::exception& e) {
    warn("case of the moved document not read", e);
    return false;
  }
  // A move within the active case, or to a place outside any case, leaves the binding alone. Only
  // a folder of a different case takes the document over.
  if (!owner || owner->workspace_id() == *_active_workspace_id) return false;
  _open_document_within_case(owner->workspace_id(), path);
  // The document's tab names its new case, so a switch back to it binds that case.
  if (CaseSessionController* tabs = w->case_tabs())
    platform::guarded("TABS", [tabs] { tabs->sync_from_app_state(); });
  return true;
}

void DocumentSessionBridge::on_document_closed() {
  // All three values are cleared before the rail is hidden, so nothing that hiding it triggers can
  // find the old case or document here.
  _active_workspace_id.reset();
  _pending_file_path.reset();
  _held_document.reset();
  if (window()) side_->hide_case_rail();
}

bool DocumentSessionBridge::continue_last_work() {
  DocumentWindow* w = window();
  if (!w) return false;
  // Not caught here: an unreadable record is thrown to the caller.
  const std::optional<sw::WorkContextEntry> last = _work_context.load_last();
  if (!last) return false;
  // A case record goes before its document: an entry with both reopens the case, and the document
  // path in it is left to the case side. A document record needs its file on disk, otherwise false
  // tells the caller that nothing was opened.
  if (last->kind == sw::WORK_CONTEXT_KIND_CASE && last->case_id) {
    side_->open_case_entry(*last);
    return true;
  }
  if (last->document_path && QFileInfo(*last->document_path).isFile() && w->opener()) {
    w->opener()->open_document(w, {}, *last->document_path);
    return true;
  }
  return false;
}

void DocumentSessionBridge::bind_pending_to_panel_if_visible() {
  // With no pending document there is nothing to bind. The null passed on means that no snapshot
  // is supplied.
  if (!_pending_file_path) return;
  if (window()) side_->show_case_rail(nullptr);
}

// ---------------------------------------------------------------- opening a document into its case

void DocumentSessionBridge::on_document_opened(const QString& file_path) {
  // The ways to find the case are tried from most to least certain: a suppressed prompt, a case
  // requested for this path, the active case, the case that already owns the document, the last
  // case worked on, a remembered "no case" answer, and finally the question. The first that
  // applies ends the search. An exception on the way leaves the document open and is logged.
  _pending_file_path = file_path;
  DocumentWindow* w = window();
  if (!w) return;
  try {
    // The flag is for this one open, whatever becomes of it.
    const bool suppressed = side_->ownership_prompt_suppressed();
    side_->ownership_prompt_suppressed() = false;
    // Deleted or moved since the load: the document stays open and joins no case.
    if (!QFileInfo(file_path).isFile()) {
      platform::log("WORKSPACE", "opened document is gone: " + file_path);
      return;
    }
    _drop_vanished_active_case();
    // The load was started by this code after the case had been decided, or asked for silence in
    // the same way, so the document is bound quietly.
    if (suppressed) {
      _held_document.reset();
      _resume_document_open(file_path);
      return;
    }
    if (!side_->forced_case_path().isEmpty() && _paths_match(side_->forced_case_path(), file_path)) {
      // Cleared before the case is created, because creating it loads the document again, and a
      // path still set could start a second creation.
      side_->forced_case_path().clear();
      _held_document.reset();
      _create_case_with_real_folder(file_path);
      return;
    }
    _held_document.reset();
    sw::WorkspaceService& s = service();
    // The active case is asked before the search for an owner, so a document that belongs to it
    // and to another case does not pull the window over to the other.
    if (_active_workspace_id && s.file_belongs_to_workspace(*_active_workspace_id, file_path)) {
      _open_document_within_case(*_active_workspace_id, file_path);
      return;
    }
    const std::optional<sw::WorkspaceSnapshot> owner = s.find_workspace_for_document(file_path);
    if (!_active_workspace_id) {
      if (owner) {
        _open_document_within_case(owner->workspace.workspace_id(), file_path);
        return;
      }
      // No case is active, but the last one worked on may contain the file. If so, it is bound
      // without a question; if not, it is what the dialog offers as the current case.
      const CurrentCase current = _current_case_for_prompt();
      if (current.workspace_id && s.file_belongs_to_workspace(*current.workspace_id, file_path)) {
        _open_document_within_case(*current.workspace_id, file_path);
        return;
      }
      if (_kept_without_case(file_path)) {
        _keep_standalone(file_path);
        return;
      }
      // No owner is passed because a document with one was already bound above.
      const CaseOwnershipChoice choice = _prompt_case_ownership(file_path, current, std::nullopt);
      _apply_ownership_choice(choice, file_path, current.workspace_id, std::nullopt);
      return;
    }
    const QString active = *_active_workspace_id;
    if (owner && owner->workspace.workspace_id() == active) {
      _open_document_within_case(active, file_path);
      return;
    }
    // Checked after the ownership tests, so a remembered answer cannot hide that the file has
    // meanwhile become part of the active case.
    if (_kept_without_case(file_path)) {
      _keep_standalone(file_path);
      return;
    }
    std::optional<QString> owner_name;
    if (owner) owner_name = owner->workspace.metadata.name;
    // From here on the owner, if there is one, is a different case. The dialog gets its name
    // beside the active case's, so the user can choose between the two.
    const CurrentCase current{active, s.case_name(active), _case_folder_label(active),
                              _case_folder_gone(active)};
    const CaseOwnershipChoice choice = _prompt_case_ownership(file_path, current, owner_name);
    _apply_ownership_choice(choice, file_path, active, owner);
  } catch (const std::exception& e) {
    warn("opened document not bound to a case", e);
  }
}

void DocumentSessionBridge::_keep_standalone(const QString& path) {
  try {
    service().register_document(path);
  } catch (const std::exception& e) {
    warn("document not registered", e);
  }
  _pending_file_path = path;
  // Dropped so that a later save does not take the document as held by the active case.
  _held_document.reset();
  // Only the document is without a case; the window keeps its active one. The rail goes on showing
  // that case, and the record names it together with this path, so the next start returns to both.
  // With no active case the file is recorded on its own.
  if (_active_workspace_id) {
    try {
      const sw::WorkspaceSnapshot snapshot = service().snapshot_to_show(*_active_workspace_id);
      show_snapshot(snapshot);
      _record_case_context(snapshot.workspace, path);
    } catch (const std::exception& e) {
      warn("case context not recorded", e);
    }
  } else {
    try {
      _record_standalone_document(path);
    } catch (const std::exception& e) {
      warn("work context not recorded", e);
    }
  }
  _update_context_bar();
}

void DocumentSessionBridge::_resume_document_open(const QString& path) {
  // Binds without asking, for opens whose question is already settled and for tabs that come back.
  // The active case is preferred, then any owner, and otherwise the document stays without a case.
  // A failed membership check counts as "no", while a failed owner search is thrown to the
  // callers, which both catch it.
  if (_active_workspace_id) {
    bool belongs = false;
    try {
      belongs = service().file_belongs_to_workspace(*_active_workspace_id, path);
    } catch (const std::exception& e) {
      warn("case membership not read", e);
    }
    if (belongs) {
      _open_document_within_case(*_active_workspace_id, path);
      return;
    }
  }
  if (const auto owner = service().find_workspace_for_document(path)) {
    _activate_case(*owner, path);
    return;
  }
  _keep_standalone(path);
}

std::optional<DocumentSessionBridge::CurrentCase> DocumentSessionBridge::_case_for_prompt_from(
    const QString& workspace_id, const std::optional<QString>& entry_folder) {
  try {
    const QString name = service().case_name(workspace_id);
    std::optional<QString> folder = service().get_case_folder_path(workspace_id);
    // The folder from the work record stands in when the service has none. It may no longer exist,
    // which folder_gone() below then reports to the dialog.
    if (!folder) folder = entry_folder;
    CurrentCase current;
    current.workspace_id = workspace_id;
    current.name = name;
    if (folder && !folder->isEmpty()) current.folder_label = folder_label(*folder);
    current.folder_gone = folder_gone(folder) || _case_folder_gone(workspace_id);
    return current;
  } catch (const std::exception& e) {
    warn("last case not loaded", e);
    // Empty instead of throwing, so the search through recent entries can go on to the next case.
    return std::nullopt;
  }
}

DocumentSessionBridge::CurrentCase DocumentSessionBridge::_current_case_for_prompt() {
  // The candidates are the active case, the last recorded one, then the first of up to ten recent
  // entries that loads. The recent list is read only when the last entry is not a case. A last
  // case that fails to load gives an empty result and does not fall through to older ones.
  if (_active_workspace_id) {
    try {
      return {_active_workspace_id, service().case_name(*_active_workspace_id),
              _case_folder_label(*_active_workspace_id), _case_folder_gone(*_active_workspace_id)};
    } catch (const std::exception& e) {
      warn("active case not loaded", e);
      return {};
    }
  }
  std::optional<sw::WorkContextEntry> last;
  QList<sw::WorkContextEntry> recent;
  try {
    last = _work_context.load_last();
    if (!last || last->kind != sw::WORK_CONTEXT_KIND_CASE || !last->case_id)
      recent = _work_context.list_recent(10);
  } catch (const std::exception& e) {
    warn("work context not read", e);
    return {};
  }
  if (last && last->kind == sw::WORK_CONTEXT_KIND_CASE && last->case_id)
    return _case_for_prompt_from(*last->case_id, last->folder_path).value_or(CurrentCase{});
  for (const sw::WorkContextEntry& entry : recent) {
    if (entry.kind != sw::WORK_CONTEXT_KIND_CASE || !entry.case_id) continue;
    if (auto current = _case_for_prompt_from(*entry.case_id, entry.folder_path)) return *current;
  }
  return {};
}

CaseOwnershipChoice DocumentSessionBridge::_prompt_case_ownership(const QString& path,
                                                                  const CurrentCase& current,
                                                                  const std::optional<QString>& owner_name) {
  DocumentWindow* w = window();
  CaseOwnershipDialog dialog(w ? w->translator() : CaseOwnershipDialog::Translator(), path, current.name,
                             current.folder_label, owner_name, w ? side_->theme() : nullptr,
                             w ? w->window_widget() : nullptr, !current.folder_gone);
  const int code = platform::prompter().exec_dialog(&dialog);
  // Closing the dialog has the effect of "without a case" this once, but is not stored, so
  // on_document_opened() can ask about the file again.
  if (code != QDialog::Accepted) return CaseOwnershipChoice::KEEP_STANDALONE;
  // An answer the user gave holds for the file; a question closed unanswered is asked again.
  QSet<QString>& kept = files_kept_without_case()[_account_key.value_or(QString())];
  if (dialog.choice() == CaseOwnershipChoice::KEEP_STANDALONE)
    kept.insert(platform::resolve_path(path));
  else
    kept.remove(platform::resolve_path(path));
  return dialog.choice();
}

bool DocumentSessionBridge::_kept_without_case(const QString& path) const {
  // constFind() adds no entry, whereas operator[] would create an empty set for an account that
  // was merely asked about.
  const auto kept = files_kept_without_case().constFind(_account_key.value_or(QString()));
  return kept != files_kept_without_case().constEnd() && kept->contains(platform::resolve_path(path));
}

void DocumentSessionBridge::_apply_ownership_choice(CaseOwnershipChoice choice, const QString& path,
                                                    const std::optional<QString>& current_workspace_id,
                                                    const std::optional<sw::WorkspaceSnapshot>& owner) {
  // A branch that finishes its work returns. One that breaks, because it lacks the case it needs
  // or because the user chose so, ends in _keep_standalone() below, so the document is registered
  // and recorded either way.
  switch (choice) {
    case CaseOwnershipChoice::ADD_TO_CURRENT: {
      if (!current_workspace_id) break;
      // Asked before the service touches anything, so Cancel leaves the document and the case
      // exactly as they were.
      if (!_confirm_copy_with_changes(path)) return;
      std::optional<sw::WorkspaceSnapshot> found;
      try {
        found = service().reassign_document_to_workspace(*current_workspace_id, path);
      } catch (const std::exception& e) {
        // Only the cloud case is explained here. Other errors go on to the caller, since a notice
        // about downloading would be wrong for them.
        if (!is_cloud_only(e)) throw;
        platform::prompter().warning(window() ? window()->window_widget() : nullptr,
                                     t(QStringLiteral("Notice")),
                                     t(QStringLiteral("PDF cloud download required")));
        return;
      }
      const sw::WorkspaceSnapshot& snapshot = *found;
      const QString resolved = _resolve_document_path(snapshot, path);
      // The order protects unsaved edits. The shown document is first pointed at the copy, then
      // the load can find that path already shown and leave the edits alone. Once the case is
      // active, the save below writes them to the copy.
      const bool carried = _point_shown_document_to_copy(path, resolved);
      _load_document_if_needed(resolved);
      _activate_case(snapshot, resolved);
      if (carried) {
        if (DocumentWindow* w = window()) {
          w->save_live_document();
          w->update_open_document_display(resolved);
        }
      }
      return;
    }
    case CaseOwnershipChoice::SWITCH_TO_OWNER:
      if (!owner) break;
      // The open-session test comes first because it guarantees an active id for the comparison.
      // With another case in progress the owner opens in a new window; with none, or the same
      // case, it is shown here.
      if (_has_open_case_session() && owner->workspace.workspace_id() != *_active_workspace_id)
        _move_document_to_new_window(path, false, owner->workspace.workspace_id(), owner);
      else
        _activate_case(*owner, path);
      return;
    case CaseOwnershipChoice::CHOOSE_EXISTING_CASE:
      _add_document_to_existing_case_folder(path);
      return;
    case CaseOwnershipChoice::CREATE_NEW_FOLDER:
      // A document open within a case keeps its window; the new case is created from a second one.
      if (_has_open_case_session())
        _move_document_to_new_window(path, true);
      else
        _create_case_with_real_folder(path);
      return;
    case CaseOwnershipChoice::KEEP_STANDALONE:
      break;
  }
  _keep_standalone(path);
}

bool DocumentSessionBridge::_has_unsaved_changes_of(const QString& path) const {
  const DocumentWindow* w = window();
  const PDFController* c = w ? w->live_pdf_controller() : nullptr;
  if (!c || !c->has_document() || !c->has_changes()) return false;
  const QString shown = c->file_path();
  // The controller has two paths for its document, and a match with either means that the edits
  // belong to this file.
  return _paths_match(shown, path) || _paths_match(c->current_file_path(), path);
}

bool DocumentSessionBridge::_confirm_copy_with_changes(const QString& path) {
  // Without unsaved edits in this very file there is nothing to ask, and the answer is yes.
  if (!_has_unsaved_changes_of(path)) return true;
  DocumentWindow* w = window();
  platform::MessageRequest question;
  question.parent = w ? w->window_widget() : nullptr;
  question.icon = platform::MessageIcon::Question;
  question.title = t(QStringLiteral("Notice"));
  question.text = t(QStringLiteral("Case add unsaved changes"))
                      .replace(QStringLiteral("{name}"), QFileInfo(path).fileName());
  question.buttons = platform::StdButton::Save | platform::StdButton::Cancel;
  question.default_button = platform::StdButton::Save;
  question.escape_button = platform::StdButton::Cancel;
  // Any answer but Save counts as a refusal. The saving itself happens later, in
  // _apply_ownership_choice(), once the copy exists.
  return platform::prompter().message(question).is(platform::StdButton::Save);
}

bool DocumentSessionBridge::_point_shown_document_to_copy(const QString& path, const QString& copy) {
  // False means that nothing was retargeted and the caller must not save: the case uses the file
  // where it is, or there are no edits to carry. A true result from _has_unsaved_changes_of() also
  // proves that window and controller exist, which the next lines rely on.
  if (_paths_match(path, copy) || !_has_unsaved_changes_of(path)) return false;
  DocumentWindow* w = window();
  PDFController* c = w->live_pdf_controller();
  // Read before the retarget, as the tab is still listed under this path and is found by it.
  const QString before = c->current_file_path();
  side_->retarget_shown_document(copy);
  _pending_file_path = copy;
  if (w->case_tabs()) w->case_tabs()->follow_document_to(before, copy);
  return true;
}

void DocumentSessionBridge::_add_document_to_existing_case_folder(const QString& path) {
  DocumentWindow* w = window();
  QWidget* parent = w ? w->window_widget() : nullptr;
  platform::FileRequest request;
  request.parent = parent;
  request.caption = t(QStringLiteral("Case ownership choose folder"));
  request.directory = w ? side_->default_work_folder() : QString();
  if (request.directory.isEmpty()) request.directory = QDir::homePath();
  std::optional<sw::WorkspaceSnapshot> found;
  // Repeats only after a folder of another account was refused. Cancelling the picker returns with
  // nothing changed, and other errors are shown once and end the attempt.
  for (;;) {
    const QString chosen = platform::prompter().existing_directory(request);
    if (chosen.isEmpty()) return;
    try {
      // The false leaves the folder's files unread at this point; the run below reads them with
      // progress and a Cancel button.
      const sw::WorkspaceSnapshot opened = service().open_folder(chosen, std::nullopt, false);
      const QString workspace_id = opened.workspace.workspace_id();
      // The chosen folder's files are read off the window's thread, with Cancel.
      CaseFolderSyncHooks hooks;
      if (w) hooks.on_worker_progress = side_->folder_sync_progress_hook();
      const sw::FileRunResult sync = run_case_folder_sync(parent, context_.workspace_service, workspace_id,
                                                          t(QStringLiteral("Case folder sync progress")),
                                                          t(QStringLiteral("Cancel")), hooks);
      // Skipped files are reported but do not stop the document from being added.
      if (w && !sync.errors.isEmpty()) side_->show_folder_sync_skipped(sync.errors);
      found = service().reassign_document_to_workspace(workspace_id, path);
      break;
    } catch (const sw::OtherAccountsCaseFolderError& e) {
      // Another account's case folder stays that account's: its marker and files are
      // left alone, and the user picks again.
      platform::prompter().warning(
          parent, t(QStringLiteral("Notice")),
          with_folder(t(QStringLiteral("Case folder of another account")), e.marked_folder()));
    } catch (const std::exception& e) {
      platform::prompter().warning(
          parent, t(QStringLiteral("Notice")),
          is_cloud_only(e) ? t(QStringLiteral("PDF cloud download required")) : error_text(e));
      return;
    }
  }
  const sw::WorkspaceSnapshot& snapshot = *found;
  const QString resolved = _resolve_document_path(snapshot, path);
  // Compared after the document has joined the chosen case, so the new window gets the resolved
  // path and not the one the user started from.
  if (_has_open_case_session() && snapshot.workspace.workspace_id() != *_active_workspace_id) {
    _move_document_to_new_window(resolved, false, snapshot.workspace.workspace_id(), snapshot);
    return;
  }
  _load_document_if_needed(resolved);
  _activate_case(snapshot, resolved);
}

void DocumentSessionBridge::_create_case_with_real_folder(const QString& path) {
  DocumentWindow* w = window();
  QWidget* parent = w ? w->window_widget() : nullptr;
  const QString default_parent = w ? side_->default_work_folder() : QString();
  // Only the last extension is removed: "plan.v2.pdf" suggests the name "plan.v2".
  const QString default_name = QFileInfo(path).completeBaseName();
  // A name that is taken, or a place inside another account's case, brings the dialog back. It is
  // built anew each time, so it starts from the suggested name again. Cancelling or any other
  // error gives up on the case but still registers and records the document.
  for (;;) {
    CreateCaseFolderDialog dialog(w ? w->translator() : CreateCaseFolderDialog::Translator(), path,
                                  default_parent, default_name, w ? side_->theme() : nullptr, parent);
    if (platform::prompter().exec_dialog(&dialog) != QDialog::Accepted) {
      // Goes through the common path for documents without a case, so a case already active in
      // this window stays active.
      _apply_ownership_choice(CaseOwnershipChoice::KEEP_STANDALONE, path, _active_workspace_id, std::nullopt);
      return;
    }
    std::optional<std::pair<sw::WorkspaceSnapshot, QString>> created;
    try {
      created = service().create_case_with_real_folder(dialog.folder_name(), dialog.parent_directory(), path);
    } catch (const FileExistsError&) {
      platform::prompter().warning(parent, t(QStringLiteral("Notice")),
                                   t(QStringLiteral("Create case folder exists")));
      continue;
    } catch (const sw::OtherAccountsCaseFolderError& e) {
      // The chosen place lies inside another account's case: nothing was made there.
      platform::prompter().warning(
          parent, t(QStringLiteral("Notice")),
          with_folder(t(QStringLiteral("Case folder of another account")), e.marked_folder()));
      continue;
    } catch (const std::exception& e) {
      platform::prompter().warning(parent, t(QStringLiteral("Notice")), error_text(e));
      _apply_ownership_choice(CaseOwnershipChoice::KEEP_STANDALONE, path, _active_workspace_id, std::nullopt);
      return;
    }
    // The pair holds the new case and the path of its document. The load comes first, so the rail
    // appears with that document shown.
    _load_document_if_needed(created->second);
    _activate_case(created->first, created->second);
    return;
  }
}

void DocumentSessionBridge::prompt_organize_current_document() {
  DocumentWindow* w = window();
  // The pending path is preferred; the controller's own path is the fallback when none has been
  // set. A document with neither has no file to put into a case, and the request ends.
  std::optional<QString> document = _pending_file_path;
  if (!document && w && w->live_pdf_controller() && w->live_pdf_controller()->has_document()) {
    const PDFController* c = w->live_pdf_controller();
    const QString loaded = c->file_path();
    if (!loaded.isEmpty()) document = loaded;
  }
  if (!document) return;
  _drop_vanished_active_case();
  sw::WorkspaceService& s = service();
  const std::optional<sw::WorkspaceSnapshot> owner = s.find_workspace_for_document(*document);
  // A document already in the active case needs no question. If the case owns it by record but the
  // first test says no, it is bound below, also without asking.
  if (_active_workspace_id && s.file_belongs_to_workspace(*_active_workspace_id, *document)) return;
  if (_active_workspace_id && owner && owner->workspace.workspace_id() == *_active_workspace_id) {
    _open_document_within_case(*_active_workspace_id, *document);
    return;
  }
  const CurrentCase current = _current_case_for_prompt();
  // The active id is used even when its details could not be read and current came back empty.
  // Otherwise "add to current" would have no case to add to although the window has one.
  const std::optional<QString> current_id =
      _active_workspace_id ? _active_workspace_id : current.workspace_id;
  std::optional<QString> owner_name;
  // The owner is named only when it differs from the case offered as current; otherwise the dialog
  // would list one case under two choices.
  if (owner && (!current_id || owner->workspace.workspace_id() != *current_id))
    owner_name = owner->workspace.metadata.name;
  const CaseOwnershipChoice choice = _prompt_case_ownership(*document, current, owner_name);
  _apply_ownership_choice(choice, *document, current_id, owner);
}
