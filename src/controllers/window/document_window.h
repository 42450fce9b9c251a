#pragma once
// What the window-level controllers (the window registry, the document opener
// and router, closing and quitting, the case tabs and the case bridge) ask of
// one main window, this one or another. The main window implements it; tests
// may give a small fake instead.
#include <QString>
#include <functional>
#include <optional>

#include "platform/prompter.h"

class QWidget;
class CaseSessionController;
class CaseSideHost;
class DocumentOpener;
class CaseDocumentEvents;
class DocumentEvents;
class DocumentSessionController;
class PDFController;
class WindowLifecycleController;
class WindowManager;

class DocumentWindow {
 public:
  virtual ~DocumentWindow() = default;

  // The window as a widget: parent of its dialogs; shown, raised and hidden by the registry.
  virtual QWidget* window_widget() = 0;
  virtual QString t(const QString& key) const = 0;
  virtual std::function<QString(const QString&)> translator() const = 0;
  // What happens to the window's document, for the parts that show it to follow.
  virtual DocumentEvents* events() const = 0;
  // A new plain main window, not shown nor registered; the registry's default when it has no factory.
  virtual DocumentWindow* make_new_window() const = 0;

  // ---- the live document ----
  // The controller of the shown document; its doc is null while none is open.
  virtual PDFController* live_pdf_controller() const = 0;
  // Loads a PDF into this window, or (when it shows one and force_in_place is
  // false) into a new one; the window the document went to when that is another.
  virtual DocumentWindow* load_pdf_here(const QString& path, bool force_in_place = false) = 0;
  // File > Save of the live document; true when written.
  virtual bool save_live_document() = 0;
  // Save, Don't Save or Cancel for the live document's unsaved changes.
  virtual platform::UnsavedChoice ask_save_changes_before_close() = 0;
  virtual void save_window_settings() = 0;

  // ---- the controllers the window is wired to (null when absent) ----
  virtual WindowManager* registry() const = 0;
  virtual DocumentOpener* opener() const = 0;
  virtual WindowLifecycleController* lifecycle() const = 0;
  // Takes the registry, and the source's opener and lifecycle controller when there is a source.
  virtual void join_registry(WindowManager* manager, DocumentWindow* source) = 0;
  virtual DocumentSessionController* document_sessions() const = 0;
  virtual CaseSessionController* case_tabs() const = 0;
  virtual CaseDocumentEvents* case_bridge() const = 0;
  // The window's case side; null for a window without one.
  virtual CaseSideHost* case_side_host() const = 0;

  // ---- what the window shows ----
  // The bridge's active case by name; empty when none.
  virtual QString context_case_name() const = 0;
  virtual void refresh_window_switcher() = 0;
  virtual void update_context_bar() = 0;
  virtual void update_open_document_display(const QString& file_path = {}) = 0;
  virtual void show_authenticated_ui() = 0;
  virtual void refresh_home_work_context() = 0;
  virtual void show_success_message(const QString& translated) = 0;
  virtual void present_case_after_folder_open(const std::optional<QString>& initial_file_path = std::nullopt,
                                              bool prompt_document = false) = 0;
  // A window opened for path: its case is created without asking (force_create_case) and
  // the question whether the document belongs to a case is not asked (suppress_ownership).
  virtual void prepare_for_opened_file(const QString& path, bool force_create_case,
                                       bool suppress_ownership) = 0;
};
