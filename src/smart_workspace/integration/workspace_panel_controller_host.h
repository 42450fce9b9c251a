#pragma once
// What the workspace panel's controller asks of the window that holds the panel.
// The controller never looks for its window: the window (or a test's fake) gives
// it this interface. Every step is optional on the window's side; a window part
// that does not exist answers "nothing" and the controller skips the step.
#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "platform/json_writer.h"
#include "smart_workspace/domain/translator.h"

class QWidget;
namespace sw {
struct WorkspaceSnapshot;
}  // namespace sw

// The window's case bridge as the panel's controller uses it: the case the window
// works on, the document waiting for a case, and the bridge's own questions.
class PanelCaseBridge {
 public:
  virtual ~PanelCaseBridge() = default;
  virtual const std::optional<QString>& active_workspace_id() const = 0;
  virtual void set_active_workspace_id(const std::optional<QString>& workspace_id) = 0;
  virtual const std::optional<QString>& pending_file_path() const = 0;
  virtual void set_pending_file_path(const std::optional<QString>& path) = 0;
  // The shown document's file is now at path (renamed or moved by another program). When
  // another case's folders hold it there, that case becomes the window's, as a switch to
  // its tab would make it; true then.
  virtual bool follow_moved_document(const QString& path) = 0;
  // The case-ownership question for the pending or open document.
  virtual void prompt_organize_current_document() = 0;
};

// A file the panel's controller asks its window to open, and the way to open it.
struct OpenFileRequest {
  enum class Way {
    // In this window in place of the shown document, once the user answered for its
    // unsaved changes.
    InPlace,
    // Through the window's document router, in this window (an image becomes a document).
    Routed,
    // In a tab of the case; a file another window holds is brought forward there.
    CaseTab,
    // In a main window of its own, on the case's folder.
    NewWindow,
    // A deadline's file, the way the window opens a deadline's target.
    Deadline,
  };
  Way way = Way::InPlace;
  QString path;
  // The case the file is opened under. InPlace and Routed make it the window's case and
  // ask no question whether the document belongs to one.
  std::optional<QString> workspace_id;
};

enum class OpenOutcome {
  Opened,
  // Not opened; the window has said why.
  Failed,
  // The user kept the shown document at the question about its unsaved changes.
  Cancelled,
};

class WorkspacePanelControllerHost {
 public:
  virtual ~WorkspacePanelControllerHost() = default;

  // ---- the window itself ----
  // The window's status bar line.
  virtual void show_status_text(const QString& text) = 0;
  // The panel left its case, which is gone, and the window's documents with it: the
  // window's case bar and title follow.
  virtual void left_gone_case() {}

  // ---- the session bridge (none: every bridge step is skipped) ----
  virtual PanelCaseBridge* case_bridge() const = 0;

  // ---- opening files ----
  // Whether the window opens files that way: without case tabs or a window registry it
  // does not, and a window may leave a deadline's file to the controller.
  virtual bool opens(OpenFileRequest::Way way) const = 0;
  virtual OpenOutcome open_file(const OpenFileRequest& request) = 0;

  // ---- the open document (read through the window's ShownDocument) ----
  // The file old_path is at new_path now: the shown document follows it when it is
  // that file's (its tab too). False when it is not.
  virtual bool follow_shown_document(const QString& old_path, const QString& new_path) = 0;
  // The file label, the window title, the recent files and the context bar after the open
  // document's file got another name.
  virtual void show_open_document_renamed(const QString& new_path) = 0;
  // A case file now at new_path (renamed or moved): where it is open other than as the
  // shown document (a background tab, another window), it follows, so a save there
  // writes the new file.
  virtual void follow_case_file_elsewhere(const QString& /*old_path*/, const QString& /*new_path*/) {}
  // The files of the documents in this window's background tabs.
  virtual QStringList background_document_paths() const { return {}; }
  // Case files are about to be deleted: every place that holds a document whose file
  // `held` accepts (this window's shown document when `shown_here`, its background
  // tabs, other windows' tabs and shown documents) closes it, so none writes a file
  // back afterwards. Every holder with unsaved changes is asked first (Save, Don't
  // Save, Cancel); only when none cancelled are the changes saved or let go and the
  // documents closed. False on a Cancel (nothing saved or closed anywhere) or a save
  // that failed (nothing closed).
  virtual bool close_case_file_holders(const std::function<bool(const QString&)>& /*held*/, bool shown_here) {
    return !shown_here || close_open_document();
  }
  // Case files the panel deleted (those `gone` accepts) leave every window's Recent Files
  // and the tabs that held nothing of them.
  virtual void forget_deleted_case_files(const std::function<bool(const QString&)>& /*gone*/) {}
  // Closes the open document (with the usual questions); false when it stayed open.
  virtual bool close_open_document() = 0;
  // Appends the files' pages to the open document; false when nothing was attached.
  virtual bool attach_files_to_current_document(const QStringList& paths) = 0;

  // ---- cases and the rail ----
  virtual QString default_work_folder() const = 0;
  // The located case's new snapshot; none when the user declined or cancelled.
  virtual std::optional<sw::WorkspaceSnapshot> offer_locate_case_folder(
      const QString& workspace_id, const QString& case_label,
      const std::optional<QString>& previous_path) = 0;
  // Binds the snapshot (null: the pending document) and shows the rail; false when the
  // window has no rail.
  virtual bool show_workspace_panel(const sw::WorkspaceSnapshot* snapshot) = 0;

  // ---- settings ----
  // The custom blueprints of the settings; none when the window keeps no settings.
  virtual std::optional<QJsonArray> custom_blueprints() const = 0;
  // Appends one blueprint to the settings list and saves; a failed save is only logged.
  virtual void append_custom_blueprint(const platform::Json& blueprint) = 0;

  // ---- the deadline monitor (none: these do nothing) ----
  virtual void acknowledge_deadline(const QString& deadline_id) = 0;

  // ---- opening documents ----
  // The PDF made from a Word document, converted off the window's thread behind a
  // busy dialog whose Cancel ends it. Throws CancelledError on Cancel, and the
  // converter's error when it failed.
  virtual QString convert_word_document(const QString& path) = 0;
};
