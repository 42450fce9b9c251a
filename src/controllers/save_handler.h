#pragma once
// The window's save handler (File > Save, Save As, Ctrl+S and the unsaved-changes
// prompts): chooses the target, lets the document side write it with the page
// annotations burned in, and updates the window. The document pane implements SaveHost.
#include <QString>
#include <functional>
#include <optional>

class QObject;
class ReadOnlyError;

// What a save wrote: the path (".pdf" added when missing) and how many page
// items could not go into the file (they stay on screen).
struct SavedDocument {
  QString path;
  int items_left_out = 0;
};

class SaveHost {
 public:
  virtual ~SaveHost() = default;
  virtual QString t(const QString& key) const { return key; }
  virtual QObject* dialog_parent() { return nullptr; }
  // The file a save writes to without asking (empty: none, it asks).
  virtual QString current_file() const = 0;
  virtual QString default_work_folder() const = 0;
  // Before writing target: false stops the save (the file changed on disk
  // since it was read and the user chose not to replace it).
  virtual bool confirm_replacing_target(const QString& /*target*/) { return true; }
  // Writes the document with its overlays to target (".pdf" added when
  // missing), after which the document is the written file's; throws on
  // failure, leaving the document, its overlays and its change flag as they were.
  virtual SavedDocument save_document_to(const QString& target) = 0;
  virtual void update_open_document_display(const QString& /*path*/) {}
  virtual void add_to_recent_files(const QString& /*path*/) {}
  virtual void clear_document_changes() {}
  // Tells the case side (the session bridge) when the window has one.
  virtual void on_document_saved(const QString& /*path*/) {}
};

// True when the file was written with everything on its pages; false when
// the user cancelled, the save failed (shown under "Error"), or some items
// could not go into the file: the file is written, but the document keeps its
// unsaved changes and the user is told how many items are missing, so a
// close that asked for the save does not drop them.
bool run_save_pdf(SaveHost& host, std::optional<QString> file_path = std::nullopt, bool as_new = false);

// True when target's folder is not there (deleted or moved away by another
// program, a link to nothing, a drive not connected): no save can write there.
bool save_folder_gone(const QString& target);

// Tells that target cannot be saved because its folder is gone and offers Save
// As: true when the user chose it, false on Cancel.
bool offer_save_as_for_gone_folder(QObject* parent, const std::function<QString(const QString&)>& t,
                                   const QString& target);

// Tells that the file (or its folder) is read-only, naming the path the user
// knows, and offers Save As: true when the user chose it, false on Cancel.
bool offer_save_as_for_read_only(QObject* parent, const std::function<QString(const QString&)>& t,
                                 const ReadOnlyError& e);
