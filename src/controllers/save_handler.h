#pragma once
// The window's save handler (File > Save, Save As, Ctrl+S and the unsaved-changes
// prompts): chooses the target, lets the document side write it with the page
// annotations burned in, and updates the window. The window implements SaveHost.
#include <QString>
#include <optional>

class QObject;

class SaveHost {
 public:
  virtual ~SaveHost() = default;
  virtual QString t(const QString& key) const { return key; }
  virtual QObject* dialog_parent() { return nullptr; }
  virtual QString current_file() const = 0;
  virtual void set_current_file(const QString& path) = 0;
  virtual QString default_work_folder() const = 0;
  // Writes the document with its overlays to target (".pdf" added when
  // missing) and returns the path written; throws on failure, leaving the
  // document, its overlays and its change flag as they were.
  virtual QString save_document_to(const QString& target) = 0;
  virtual void update_open_document_display(const QString& /*path*/) {}
  virtual void add_to_recent_files(const QString& /*path*/) {}
  virtual void clear_document_changes() {}
  // Tells the case side (the session bridge) when the window has one.
  virtual void on_document_saved(const QString& /*path*/) {}
};

// True when the file was written; false when the user cancelled or the save
// failed (the failure is shown under "Error").
bool run_save_pdf(SaveHost& host, std::optional<QString> file_path = std::nullopt, bool as_new = false);
