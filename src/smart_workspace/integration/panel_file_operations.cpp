// Case file operations from the panel: rename, move, attach, delete, add files and
// folders, new sub-folders.
#include "smart_workspace/integration/panel_file_operations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QToolButton>

#include "platform/errors.h"
#include "platform/guarded.h"
#include "platform/paths.h"
#include "platform/prompter.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/infrastructure/persistence/folder_link_repository.h"
#include "smart_workspace/integration/panel_folder_watch.h"
#include "smart_workspace/integration/workspace_panel_controller_host.h"
#include "smart_workspace/integration/panel_opening.h"
#include "smart_workspace/integration/panel_tags.h"
#include "smart_workspace/presentation/shown_document.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"
#include "translations/translation_manager.h"

namespace {

// The last extension with its dot; none when the only dot opens or ends the name
// (the service's rule for what a rename keeps).
QString last_extension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // "brief.v2.pdf" has its last dot at 8 and gives ".pdf". ".env" (dot at 0), "notes." (dot at the
  // end) and a name without a dot (-1) give an empty string.
  if (dot <= 0 || dot == name.size() - 1) return QString();
  return name.mid(dot);
}

// Absent for an empty path or one that cannot be resolved; callers then compare texts or refuse
// the request. The path is made absolute first, so a relative and an absolute spelling of one file
// can meet.
std::optional<QString> resolved(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  return sw::resolve_existing_or_not(QFileInfo(path).absoluteFilePath());
}

// Resolved paths compared; the texts (cleaned) when either cannot be resolved.
bool same_file(const QString& a, const QString& b) {
  const auto ra = resolved(a);
  const auto rb = resolved(b);
  // A resolved path is not compared with a plain text: if one side fails to resolve, both fall
  // back to their texts, so "/case/a/../x.pdf" still equals "/case/x.pdf".
  if (ra && rb) return *ra == *rb;
  return QDir::cleanPath(a) == QDir::cleanPath(b);
}

// Whether the path is the folder or lies under it, by whole path components:
// "/case/sub" does not hold "/case/sub2/x.pdf".
bool inside_folder(const QString& folder, const QString& path) {
  const auto rf = resolved(folder);
  const auto rp = resolved(path);
  if (rf && rp) return sw::folder_contains(*rf, *rp);
  return sw::folder_contains(QDir::cleanPath(folder), QDir::cleanPath(path));
}

QString folder_label(const QString& folder) {
  // Cleaning takes off a trailing slash, which would otherwise leave an empty name: "/case/sub/"
  // gives "sub". A root such as "/" has no name and is shown as it is.
  const QString name = QFileInfo(QDir::cleanPath(folder)).fileName();
  return name.isEmpty() ? folder : name;
}

// The service takes a fingerprint as optional, so a blank one from the panel is passed as absent
// rather than as an empty value to match.
std::optional<QString> non_empty(const QString& text) {
  if (text.trimmed().isEmpty()) return std::nullopt;
  return text.trimmed();
}

}  // namespace

PanelFileOperations::PanelFileOperations(WorkspacePanel& panel, PanelBoundCase& bound_case,
                                         PanelDocumentsBinding& binding, PanelFolderWatch& folders,
                                         PanelOpening& opening, PanelTags& tags)
    : panel_(panel),
      bound_case_(bound_case),
      binding_(binding),
      folders_(folders),
      opening_(opening),
      tags_(tags) {
  using D = PanelDocumentsSection;
  PanelDocumentsSection* documents = panel.documents();
  // Each handler runs guarded: an error ends that handler and the event loop goes on.
  auto on = [this, documents](auto signal, auto handler) {
    // receiver_ is the context of the connections, so they end with it and the captured this is
    // not used afterwards.
    QObject::connect(documents, signal, &receiver_, [this, handler](auto&&... args) {
      platform::guarded("WORKSPACE_PANEL", [&] { (this->*handler)(args...); });
    });
  };
  using F = PanelFileOperations;
  on(&D::rename_document_requested, &F::on_rename_document);
  on(&D::move_document_to_folder_requested, &F::on_move_document_to_folder);
  on(&D::attach_to_current_document_requested, &F::on_attach_to_current_document);
  on(&D::remove_document_requested, &F::on_remove_document);
  on(&D::remove_folder_requested, &F::on_remove_folder);
  on(&D::add_case_files_requested, &F::on_add_case_files);
  on(&D::index_case_folder_requested, &F::_on_index_case_folder);
  on(&D::create_case_subfolder_requested, &F::on_create_case_subfolder);
}

PanelDocumentsSection* PanelFileOperations::section() const { return panel_.documents(); }
// A window can have a shown-document object with no document open in it, so both conditions count.
bool PanelFileOperations::shows_controller() const {
  return binding_.shown_document() && binding_.shown_document()->has_document_controller();
}
QString PanelFileOperations::t(const QString& key) const { return panel_.t(key); }
QWidget* PanelFileOperations::dialog_parent() const { return panel_.window(); }

// ---------------------------------------------------------------- rename

void PanelFileOperations::on_rename_document(const QString& file_path, const QString& fingerprint) {
  if (!bound_case_.bound_case_id() || file_path.isEmpty()) return;
  // Copied, since bound_case_id gives a reference and the prompts below let events run: the rename
  // has to stay with the case it was asked for even if another one is bound meanwhile.
  const QString workspace_id = *bound_case_.bound_case_id();
  platform::Prompter& prompter = platform::prompter();
  const QString current_name = QFileInfo(file_path).fileName();
  const QString extension = last_extension(current_name);
  // "brief.pdf" is offered as "brief" (9 characters less 4). The extension is left out because the
  // rename keeps it.
  const QString suggestion = current_name.left(current_name.size() - extension.size());

  platform::TextRequest request;
  request.parent = dialog_parent();
  request.title = t(QStringLiteral("WS rename document"));
  request.label = extension.isEmpty() ? t(QStringLiteral("WS rename document prompt"))
                                      : t(QStringLiteral("WS rename document prompt keep ext"))
                                            .replace(QStringLiteral("{ext}"), extension);
  request.text = suggestion;
  const std::optional<QString> answer = prompter.get_text(request);
  if (!answer || answer->trimmed().isEmpty()) return;

  // Built here for the checks and messages below. The service is given the raw answer later, not
  // this name.
  const QString new_name = sw::WorkspaceService::build_renamed_filename(file_path, *answer);
  // A name that starts with a dot would hide the file from the tree and the folder sync.
  if (new_name.isEmpty() || new_name.startsWith(QLatin1Char('.'))) {
    prompter.warning(dialog_parent(), t(QStringLiteral("Notice")),
                     t(QStringLiteral("WS document rename invalid")));
    return;
  }
  // An unchanged name ends here without a message, before the watch is muted or the service is
  // called.
  if (new_name == current_name) return;

  if (!extension.isEmpty()) {
    QString typed = sw::WorkspaceService::sanitize_document_filename(*answer);
    // An answer that cleans to nothing is looked at as it was typed.
    if (typed.isEmpty()) typed = *answer;
    // Only a file type the user typed is replaced; a dot inside the name is kept.
    const QString typed_extension = sw::WorkspaceService::typed_file_type(file_path, typed);
    // The notice informs and does not stop the rename, which goes on under the name built above. A
    // typed type that differs from the file's own in letter case alone brings no notice.
    if (!typed_extension.isEmpty() && typed_extension.compare(extension, Qt::CaseInsensitive) != 0)
      prompter.information(
          dialog_parent(), t(QStringLiteral("Notice")),
          t(QStringLiteral("WS document rename ext locked")).replace(QStringLiteral("{ext}"), extension));
  }

  const QString target = QFileInfo(file_path).absolutePath() + QLatin1Char('/') + new_name;
  // The target can be the file itself, as when only the case of a letter changes on a disk that
  // ignores case. same_file lets that through where both spellings resolve to one path; any other
  // existing file is left untouched.
  if (QFileInfo::exists(target) && !same_file(target, file_path)) {
    prompter.warning(
        dialog_parent(), t(QStringLiteral("Notice")),
        t(QStringLiteral("WS document rename exists")).replace(QStringLiteral("{name}"), new_name));
    return;
  }

  // Muted before the disk changes, so that the folder watch does not answer the panel's own rename
  // as if it came from outside.
  folders_.mute_for_file_operation(false);
  const std::optional<QString> renamed =
      service()->rename_case_file(workspace_id, file_path, *answer, non_empty(fingerprint));
  if (!renamed) {
    folders_.unmute_after_file_operation();
    const QString failed = t(QStringLiteral("WS document rename failed"));
    if (panel()) panel()->set_status(failed);
    prompter.warning(dialog_parent(), t(QStringLiteral("Notice")), failed);
    return;
  }
  // The open document is pointed to the new path first, so the redraw that follows meets it under
  // the name the case now has.
  retarget_open_document_path(file_path, *renamed);
  bound_case_.show_case_changes({QStringLiteral("documents")}, false);
  // The folders are watched anew while the watch is still muted; unmuting comes last, once the
  // list and the watched set match the disk.
  folders_.watch_case_folders();
  folders_.unmute_after_file_operation();
  if (panel())
    panel()->set_status(
        t(QStringLiteral("WS document renamed"))
            .replace(QStringLiteral("{name}"), panel()->shown_name(QFileInfo(*renamed).fileName())));
}

// ---------------------------------------------------------------- move

void PanelFileOperations::on_move_document_to_folder(const QString& file_path,
                                                     const QString& destination_folder) {
  if (!bound_case_.bound_case_id() || file_path.isEmpty() || destination_folder.isEmpty()) return;
  const QString workspace_id = *bound_case_.bound_case_id();
  platform::Prompter& prompter = platform::prompter();
  const auto source = resolved(file_path);
  const auto destination = resolved(destination_folder);
  // Both ends must exist now: a row may still be shown for a file or folder that has since gone
  // from the disk.
  if (!source || !destination || !QFileInfo(*source).isFile() || !QFileInfo(*destination).isDir()) {
    if (panel()) panel()->set_status(t(QStringLiteral("WS document move failed")));
    return;
  }
  // Dropping "/case/a/x.pdf" on "/case/a" changes nothing and ends without a question or message.
  if (QFileInfo(*source).absolutePath() == *destination) return;

  const QString name = QFileInfo(*source).fileName();
  const QString folder = folder_label(*destination);
  // A file of the same name in the destination stops the move: it is neither overwritten nor given
  // a new name. This is checked before the question, so the user does not confirm a move that
  // cannot be done.
  if (QFileInfo::exists(*destination + QLatin1Char('/') + name)) {
    prompter.warning(dialog_parent(), t(QStringLiteral("Notice")),
                     t(QStringLiteral("WS document move exists")).replace(QStringLiteral("{name}"), name));
    return;
  }
  const QString question = t(QStringLiteral("WS document move confirm"))
                               .replace(QStringLiteral("{name}"), name)
                               .replace(QStringLiteral("{folder}"), folder);
  // Yes is the default here, while both deletes below default to No: a moved file can be moved
  // back.
  if (prompter.question(dialog_parent(), t(QStringLiteral("Notice")), question,
                        platform::StdButton::Yes | platform::StdButton::No,
                        platform::StdButton::Yes) != platform::StdButton::Yes)
    return;

  folders_.mute_for_file_operation(true);
  std::optional<QString> moved;
  try {
    moved = service()->move_case_file(workspace_id, *source, *destination);
  } catch (...) {
    // The mute has to end on this way out too, or later changes made outside the program would go
    // unnoticed. The error then goes on to the guard around the handler.
    folders_.watch_case_folders();
    folders_.unmute_after_file_operation();
    throw;
  }
  // The service refused or failed without an error thrown. The open document keeps its path and
  // the list is not redrawn, as nothing moved.
  if (!moved) {
    folders_.watch_case_folders();
    folders_.unmute_after_file_operation();
    prompter.warning(dialog_parent(), t(QStringLiteral("Notice")),
                     t(QStringLiteral("WS document move failed")));
    return;
  }
  // The resolved source is used, the same path the service was given, not the spelling the panel
  // sent.
  retarget_open_document_path(*source, *moved);
  bound_case_.show_case_changes({QStringLiteral("documents")}, false);
  folders_.watch_case_folders();
  folders_.unmute_after_file_operation();
  if (panel())
    panel()->set_status(
        t(QStringLiteral("WS document moved"))
            .replace(QStringLiteral("{name}"), panel()->shown_name(QFileInfo(*moved).fileName()))
            .replace(QStringLiteral("{folder}"), panel()->shown_name(folder)));
}

// ---------------------------------------------------------------- attach

void PanelFileOperations::on_attach_to_current_document(const QString& file_path) {
  // No bound case is asked for: attaching needs the window and a file on disk.
  if (file_path.isEmpty()) return;
  platform::Prompter& prompter = platform::prompter();
  if (!host()) {
    prompter.warning(dialog_parent(), t(QStringLiteral("Notice")),
                     t(QStringLiteral("WS attach unavailable")));
    return;
  }
  const auto resolved_path = resolved(file_path);
  // When the path cannot be resolved, the text as given is still tried; the file test below
  // decides.
  const QString path = resolved_path.value_or(file_path);
  if (!QFileInfo(path).isFile()) {
    prompter.warning(dialog_parent(), t(QStringLiteral("Notice")), t(QStringLiteral("WS attach failed")));
    return;
  }
  const ShownDocument* shown = binding_.shown_document();
  if (resolved_path && shown && shown->has_document_controller()) {
    // The shown document may have a current path that differs from its original one, and attaching
    // either would attach the document to itself. An open path that cannot be resolved is passed
    // over.
    for (const QString& open : {shown->current_path(), shown->original_path()}) {
      const auto resolved_open = resolved(open);
      if (resolved_open && *resolved_open == *resolved_path) {
        prompter.information(dialog_parent(), t(QStringLiteral("Notice")),
                             t(QStringLiteral("WS attach same file")));
        return;
      }
    }
  }
  host()->attach_files_to_current_document({path});
}

// ---------------------------------------------------------------- the open document

std::optional<QString> PanelFileOperations::current_open_document_path() const {
  // Absent in three cases: no shown-document object, no document open in it, or an open document
  // without a path.
  const ShownDocument* shown = binding_.shown_document();
  if (!shown || !shown->has_document_controller()) return std::nullopt;
  const QString path = shown->file_path();
  if (path.isEmpty()) return std::nullopt;
  return path;
}

// Called after a rename or a move has succeeded on disk. Without a window nothing can hold the
// file, so there is nothing to repoint.
void PanelFileOperations::retarget_open_document_path(const QString& old_path, const QString& new_path) {
  if (!host()) return;
  // Runs whether or not this window shows the file. The steps after the next line are for the case
  // where it does.
  host()->follow_case_file_elsewhere(old_path, new_path);
  if (!host()->follow_shown_document(old_path, new_path)) return;
  // Moved into another case's folder, the document takes that case along (this panel binds it).
  if (PanelCaseBridge* bridge = host()->case_bridge()) bridge->follow_moved_document(new_path);
  host()->show_open_document_renamed(new_path);
  // The tags were drawn for the old path, which the case no longer knows: without
  // this the list and the page badges stay empty until something else redraws them.
  platform::guarded("TAGS", [this] { tags_.redraw(); });
}

// ---------------------------------------------------------------- delete

bool PanelFileOperations::_close_open_document_session() {
  // False covers both nothing to close and a close the user cancelled, so a caller cannot tell
  // them apart.
  if (!host() || !shows_controller()) return false;
  // The window's own close: its unsaved changes are asked about (Save, Don't Save,
  // Cancel) before anything is dropped.
  if (!host()->close_open_document()) return false;
  // Cleared only after the close went through: on a Cancel the document is still open and stays
  // the one the window works on.
  if (PanelCaseBridge* bridge = host()->case_bridge()) bridge->set_pending_file_path(std::nullopt);
  return true;
}

// Closes the places where a file about to be deleted is open; held tells which paths are meant.
// False means the caller must not delete.
bool PanelFileOperations::_close_holders(const std::function<bool(const QString&)>& held, bool shown_here) {
  if (shown_here && (!host() || !shows_controller())) return false;
  // Without a window there are no holders to close, so the delete may go on.
  if (!host()) return true;
  if (!host()->close_case_file_holders(held, shown_here)) return false;
  // The pending path is the shown document's. When the file was open elsewhere only, this window
  // still works on its own document and the path must stay.
  if (PanelCaseBridge* bridge = host()->case_bridge(); shown_here && bridge)
    bridge->set_pending_file_path(std::nullopt);
  return true;
}

// The order is question, close, delete, forget. Closing before the delete gives the user the
// chance to deal with unsaved changes while the file still exists, and the holders forget the file
// only once it is really gone.
void PanelFileOperations::on_remove_document(const QString& file_path, const QString& fingerprint) {
  if (!bound_case_.bound_case_id() || file_path.isEmpty()) return;
  const QString workspace_id = *bound_case_.bound_case_id();
  platform::Prompter& prompter = platform::prompter();
  const QString name = QFileInfo(file_path).fileName();
  if (prompter.question(
          dialog_parent(), t(QStringLiteral("Notice")),
          t(QStringLiteral("WS delete document confirm")).replace(QStringLiteral("{name}"), name),
          platform::StdButton::Yes | platform::StdButton::No,
          platform::StdButton::No) != platform::StdButton::Yes)
    return;

  // Read before the holders are closed, since afterwards no open path would be left to compare.
  const auto open = current_open_document_path();
  const bool is_open = open && same_file(*open, file_path);
  // Kept open anywhere (a Cancel): nothing is deleted. A save there would write it back.
  if (!_close_holders([&](const QString& path) { return same_file(path, file_path); }, is_open)) return;

  if (_delete_with_watch_muted(
          [&] { return service()->delete_case_file(workspace_id, file_path, non_empty(fingerprint)); },
          QStringLiteral("WS document deleted from case"))) {
    if (host())
      host()->forget_deleted_case_files([&](const QString& path) { return same_file(path, file_path); });
    return;
  }
  QString text = t(QStringLiteral("WS document delete failed disk"));
  // The service keeps the reason of its last delete, so it is read at once, before another delete
  // could replace it.
  if (const auto error = service()->last_delete_error(); error && !error->isEmpty())
    text += QLatin1Char('\n') + *error;
  prompter.warning(dialog_parent(), t(QStringLiteral("Notice")), text);
  if (panel()) panel()->set_status(t(QStringLiteral("WS document remove failed")));
  // The delete failed but the document was closed for it, so the list is read again; otherwise it
  // was not touched and stays as it is.
  if (is_open) bound_case_.show_case_changes({QStringLiteral("documents")}, false);
}

// Each refusal that can be known in advance comes before the question and before any document is
// closed, so the user does not lose an open document to a delete that was never possible.
void PanelFileOperations::on_remove_folder(const QString& folder_path) {
  if (!bound_case_.bound_case_id() || folder_path.isEmpty()) return;
  const QString workspace_id = *bound_case_.bound_case_id();
  platform::Prompter& prompter = platform::prompter();
  if (!service()->can_delete_case_folder(workspace_id, folder_path)) {
    // A folder linked from outside the case is not its root: say which it is.
    bool linked_from_outside = false;
    // The case root can be among the links as well. A link that is the same folder as the root is
    // left out below, so the root gets the message for the root.
    const std::optional<QString> root = service()->get_case_folder_path(workspace_id);
    for (const sw::FolderLink& link : service()->list_folder_links(workspace_id))
      if (!link.is_primary && same_file(link.folder_path, folder_path) &&
          !(root && same_file(*root, folder_path)))
        linked_from_outside = true;
    prompter.warning(dialog_parent(), t(QStringLiteral("Notice")),
                     t(linked_from_outside ? QStringLiteral("WS cannot delete folder link")
                                           : QStringLiteral("WS cannot delete case root")));
    return;
  }
  auto failed_text = [this](const std::optional<QString>& error) {
    // This one text of the service is matched literally and replaced by its translation, so the
    // two must stay equal. Other errors are added as they are under the general message; an absent
    // one adds nothing.
    if (error == QStringLiteral("cannot delete case root"))
      return t(QStringLiteral("WS cannot delete case root"));
    QString text = t(QStringLiteral("WS folder delete failed disk"));
    if (error && !error->isEmpty()) text += QLatin1Char('\n') + *error;
    return text;
  };
  // Refused before asking anything or closing the open document.
  if (const auto refusal = service()->other_case_delete_refusal(workspace_id, folder_path)) {
    prompter.warning(dialog_parent(), t(QStringLiteral("Notice")), failed_text(refusal));
    if (panel()) panel()->set_status(t(QStringLiteral("WS folder delete failed")));
    return;
  }
  if (prompter.question(dialog_parent(), t(QStringLiteral("Notice")),
                        t(QStringLiteral("WS delete folder confirm"))
                            .replace(QStringLiteral("{name}"), folder_label(folder_path)),
                        platform::StdButton::Yes | platform::StdButton::No,
                        platform::StdButton::No) != platform::StdButton::Yes)
    return;

  const auto open = current_open_document_path();
  // Any depth counts: with "/case/sub" to be deleted, an open "/case/sub/a/x.pdf" is closed first.
  const bool is_open = open && inside_folder(folder_path, *open);
  if (!_close_holders([&](const QString& path) { return inside_folder(folder_path, path); }, is_open)) return;

  if (_delete_with_watch_muted([&] { return service()->delete_case_folder(workspace_id, folder_path); },
                               QStringLiteral("WS folder deleted from case"))) {
    if (host())
      host()->forget_deleted_case_files(
          [&](const QString& path) { return inside_folder(folder_path, path); });
    return;
  }
  // Here the reason comes from the delete itself, while the refusal above came from the check
  // before it; both are worded by the same helper.
  prompter.warning(dialog_parent(), t(QStringLiteral("Notice")), failed_text(service()->last_delete_error()));
  if (panel()) panel()->set_status(t(QStringLiteral("WS folder delete failed")));
  // As with a single document: the open one was closed for a delete that did not happen, so the
  // list is read again.
  if (is_open) bound_case_.show_case_changes({QStringLiteral("documents")}, false);
}

// Runs the given delete between muting and unmuting the folder watch, on success, failure and
// error alike. It reports success itself and leaves the wording of a failure to the caller, which
// knows whether a file or a folder was meant.
bool PanelFileOperations::_delete_with_watch_muted(const std::function<bool()>& remove,
                                                   const QString& done_status_key) {
  folders_.mute_for_file_operation(true);
  bool deleted = false;
  try {
    deleted = remove();
  } catch (...) {
    // Some files may already be gone when an error is thrown, so the watched folders are set up
    // again before the watch is unmuted and the error passed on.
    folders_.watch_case_folders();
    folders_.unmute_after_file_operation();
    throw;
  }
  // Redrawn while the watch is still muted, so the list already shows the deletion when outside
  // changes are listened to again.
  if (deleted) bound_case_.show_case_changes({QStringLiteral("documents")}, false);
  folders_.watch_case_folders();
  folders_.unmute_after_file_operation();
  if (deleted && panel()) panel()->set_status(t(done_status_key));
  return deleted;
}

// ---------------------------------------------------------------- add files, folders, sub-folders

void PanelFileOperations::on_add_case_files() {
  if (!bound_case_.bound_case_id()) return;
  const QString workspace_id = *bound_case_.bound_case_id();
  platform::Prompter& prompter = platform::prompter();
  // Taken before the file dialog opens, so the files go to the destination that was set when the
  // request was made.
  const std::optional<QString> destination = panel() ? section()->take_documents_add_dest() : std::nullopt;

  QString start;
  if (host()) start = host()->default_work_folder();
  // The dialog starts in the window's work folder, where new files are likely to be, and in the
  // case folder only when there is none. Adding a folder below prefers the case folder.
  if (start.isEmpty()) start = service()->get_case_folder_path(workspace_id).value_or(QString());

  platform::FileRequest request;
  request.parent = dialog_parent();
  request.caption = t(QStringLiteral("WS add file to case"));
  request.directory = start;
  request.filter = t(QStringLiteral("Organize files filter")) +
                   QStringLiteral(
                       " (*.pdf *.doc *.docx *.png *.jpg *.jpeg *.bmp *.tif *.tiff *.webp *.gif *.heic "
                       "*.heif);;") +
                   t(QStringLiteral("PDF Files")) + QStringLiteral(" (*.pdf);;") +
                   t(QStringLiteral("All Files")) + QStringLiteral(" (*.*)");
  const QStringList picked = prompter.open_files(request);
  if (picked.isEmpty()) return;

  // Asked after the files were picked: a user who cancels the file dialog is not bothered with
  // locating a folder.
  if (!service()->get_case_folder_path(workspace_id)) {
    std::optional<sw::WorkspaceSnapshot> located;
    if (host()) {
      // The case's id stands in as the label when the case cannot be read or has no name.
      QString label = workspace_id;
      std::optional<QString> previous;
      if (const auto workspace = service()->get_workspace(workspace_id)) {
        if (!workspace->metadata.name.isEmpty()) label = workspace->metadata.name;
        // The last known folder comes from the case's description and may no longer exist; it is
        // passed to the offer along with the name.
        previous = sw::get_folder_path(workspace->metadata.description);
      }
      located = host()->offer_locate_case_folder(workspace_id, label, previous);
    }
    // The folder is looked up again even after a successful offer, because the add below depends
    // on the stored link and not on the answer.
    if (!located || !service()->get_case_folder_path(workspace_id)) {
      if (panel()) panel()->set_status(t(QStringLiteral("WS no case folder linked")));
      return;
    }
  }

  if (panel()) {
    panel()->set_status(t(QStringLiteral("WS documents adding")));
    section()->set_documents_adding(true);
  }
  // Lets the status and the adding state be painted before the copy holds the window's thread.
  QCoreApplication::processEvents();
  QPointer<WorkspacePanel> adding_panel = panel();
  // Turns the adding state off on every way out of the function, the early returns included. It
  // refers to the pointer declared just above it, which is destroyed after it, and does nothing if
  // the panel is gone by then.
  struct EnableAgain {
    QPointer<WorkspacePanel>& panel;
    ~EnableAgain() {
      if (panel) panel->documents()->set_documents_adding(false);
    }
  } enable_again{adding_panel};

  int added = 0;
  int updated = 0;
  int cloud_only = 0;
  QStringList added_paths;
  QStringList reasons;
  try {
    added = service()->add_files_to_workspace(workspace_id, picked, true, destination);
    // These values describe the service's latest add, so they are collected straight after it,
    // before the redraw calls the service again.
    updated = service()->last_folder_sync_updated();
    added_paths = service()->last_added_paths();
    cloud_only = service()->last_case_import_cloud_unavailable();
    reasons = service()->last_add_errors();
  } catch (const std::exception& e) {
    // An error from the add itself leaves both counts at 0, so the code below ends in the failure
    // message with this text as its reason.
    reasons = {error_text(e)};
  }

  // Of several added files the last one is revealed. This is scheduled before the redraw that
  // brings its row into the tree.
  if (added > 0 && !added_paths.isEmpty() && panel()) section()->schedule_reveal_document(added_paths.last());
  bound_case_.show_case_changes({QStringLiteral("documents")}, false);

  // New files take precedence in the message: 3 added and 1 updated reports 3, while 0 added and 2
  // updated reports 2.
  if (added > 0 || updated > 0) {
    if (panel()) {
      panel()->set_status(
          count_text([this](const QString& key) { return t(key); }, QStringLiteral("WS documents copied"),
                     added > 0 ? added : updated)
              .replace(QStringLiteral("{count}"), QString::number(added > 0 ? added : updated)));
      panel()->switch_section(QStringLiteral("documents"));
    }
    // A single new file is opened straight away; with several, or with updates alone, there is no
    // obvious one to open.
    if (added == 1 && added_paths.size() == 1) {
      const QString path = added_paths.first();
      // The case the file was added to is passed along, since another one may be bound by the time
      // the delayed call runs. Path and id are captured by value because this function has
      // returned by then.
      const std::optional<QString> case_id = workspace_id;
      binding_.later(0, [this, path, case_id] {
        platform::guarded("WORKSPACE_FILES",
                          [&] { opening_.open_case_file_path(path, std::nullopt, case_id); });
      });
    }
    return;
  }
  // Nothing was copied because files are not present on this disk. The status line says to
  // download them, without a warning dialog.
  if (cloud_only > 0) {
    if (panel()) panel()->set_status(t(QStringLiteral("PDF cloud download required")));
    return;
  }
  const QString failed = t(QStringLiteral("WS documents add failed"));
  if (panel()) panel()->set_status(failed);
  // A copy that failed (a full disk, a file that cannot be read) says why.
  if (!reasons.isEmpty())
    prompter.warning(dialog_parent(), t(QStringLiteral("Notice")),
                     failed + QLatin1Char('\n') + reasons.join(QLatin1Char('\n')));
}

void PanelFileOperations::_on_index_case_folder() {
  if (!bound_case_.bound_case_id()) return;
  const QString workspace_id = *bound_case_.bound_case_id();
  const std::optional<QString> destination = panel() ? section()->take_documents_add_dest() : std::nullopt;
  const std::optional<QString> case_folder = service()->get_case_folder_path(workspace_id);

  // The case folder comes first here, then the work folder, then the home folder, so the dialog
  // has a place to start even when the case has no folder.
  QString start = case_folder.value_or(QString());
  if (start.isEmpty() && host()) start = host()->default_work_folder();
  if (start.isEmpty()) start = QDir::homePath();
  platform::FileRequest request;
  request.parent = dialog_parent();
  request.caption = t(QStringLiteral("WS add folder to case"));
  request.directory = start;
  const QString folder = platform::prompter().existing_directory(request);
  if (folder.isEmpty()) return;

  // The missing folder is reported after the dialog, and unlike when adding files, the user is not
  // offered to locate it.
  if (!case_folder) {
    if (panel()) panel()->set_status(t(QStringLiteral("WS no case folder linked")));
    return;
  }
  const int count = service()->import_folder_to_case(workspace_id, folder, destination);
  // The roots are opened before the redraw, so the copied folder is not hidden under a closed one.
  if (panel()) section()->expand_case_folder_roots();
  bound_case_.show_case_changes({QStringLiteral("documents")}, true);
  if (!panel()) return;
  // Three results are told apart: something was copied, nothing was because the files are only in
  // the cloud, or the folder held nothing to copy.
  if (count > 0)
    panel()->set_status(t(QStringLiteral("WS documents folder copied"))
                            .replace(QStringLiteral("{name}"), panel()->shown_name(folder_label(folder))));
  else if (service()->last_case_import_cloud_unavailable() > 0)
    panel()->set_status(t(QStringLiteral("PDF cloud download required")));
  else
    panel()->set_status(t(QStringLiteral("WS documents folder empty")));
}

void PanelFileOperations::on_create_case_subfolder() {
  if (!bound_case_.bound_case_id()) return;
  const QString workspace_id = *bound_case_.bound_case_id();
  const std::optional<QString> parent = panel() ? section()->take_documents_add_dest() : std::nullopt;
  // Checked before the name is asked for, so the user does not type a name that could not be used.
  if (!service()->get_case_folder_path(workspace_id)) {
    if (panel()) panel()->set_status(t(QStringLiteral("WS no case folder linked")));
    return;
  }
  platform::TextRequest request;
  request.parent = dialog_parent();
  request.title = t(QStringLiteral("WS create case folder"));
  request.label = t(QStringLiteral("WS create folder prompt"));
  const std::optional<QString> answer = platform::prompter().get_text(request);
  if (!answer || answer->trimmed().isEmpty()) return;
  const QString name = answer->trimmed();

  QString created;
  // A folder whose name starts with a dot would not show in the tree.
  if (name.startsWith(QLatin1Char('.'))) {
    if (panel()) panel()->set_status(t(QStringLiteral("WS case folder create failed")));
    return;
  }
  try {
    created = service()->create_case_subfolder(workspace_id, name, parent);
  } catch (const FileExistsError&) {
    if (panel()) panel()->set_status(t(QStringLiteral("WS case folder exists")));
    return;
  } catch (const std::exception&) {
    if (panel()) panel()->set_status(t(QStringLiteral("WS case folder create failed")));
    return;
  }
  if (panel()) section()->expand_case_folder_roots();
  bound_case_.show_case_changes({QStringLiteral("documents")}, true);
  // The name shown comes from the path the service created, not from the typed text, so it matches
  // the folder on disk.
  if (panel())
    panel()->set_status(
        t(QStringLiteral("WS case folder created"))
            .replace(QStringLiteral("{name}"), panel()->shown_name(QFileInfo(created).fileName())));
}
