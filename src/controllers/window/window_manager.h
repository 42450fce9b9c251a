#pragma once
// The registry of main windows shared by the whole application: registration
// order, cascaded placement of new windows, cycling, activation, hiding and
// showing hidden windows again, finding the window that shows a file, opening a
// document or a case folder in a new window, and what every window does when a
// case file moves or is deleted (window_manager_files.cpp).
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "platform/prompter.h"

class DocumentWindow;

class WindowManager : public QObject {
  Q_OBJECT
 public:
  static constexpr int _CASCADE_DX = 56;
  static constexpr int _CASCADE_DY = 56;

  using WindowFactory = std::function<DocumentWindow*()>;

  WindowManager();

  void register_window(QWidget* window);
  void unregister_window(QWidget* window);
  QList<QWidget*> windows() const;
  QList<QWidget*> visible_windows() const;
  // The registered widget as a document window; null for any other widget.
  static DocumentWindow* document_window(QWidget* window);
  int visible_window_count() const { return int(visible_windows().size()); }

  // In a right-to-left interface each name is isolated, so a name ending in Latin
  // letters and digits ("החלטה 12.03.pdf") keeps its own order beside the other.
  static QString window_summary(QWidget* window, Qt::LayoutDirection direction = Qt::LeftToRight);
  // The window's case and document as window_summary names them; empty for a window
  // that shows neither (its title is the product's, which tells nothing apart).
  static QString window_content_summary(QWidget* window, Qt::LayoutDirection direction = Qt::LeftToRight);

  QWidget* cycle_window(QWidget* current, bool forward = true);
  void activate_window(QWidget* window);
  void refresh_window_switchers();
  void hide_window(QWidget* window);
  void restore_hidden_windows(QWidget* preferred = nullptr);
  DocumentWindow* find_window_with_document(const QString& file_path) const;

  // Where a file is already open: the window that shows it, or that holds it
  // parked in one of its tabs (tab_id). Files are compared by canonical path; a
  // Word file also matches the PDF its conversion makes beside it.
  struct DocumentHolder {
    DocumentWindow* window = nullptr;
    std::optional<QString> tab_id;
    explicit operator bool() const { return window != nullptr; }
  };
  static DocumentHolder find_document_holder(const QList<QWidget*>& windows, const QString& file_path);
  // Among the manager's windows (when there is one) and asking: the window that
  // holds the file, activated with its tab, so that no second copy is opened
  // (two copies of one file lose the first one's save); null when none does.
  static DocumentWindow* bring_document_forward(WindowManager* manager, DocumentWindow* asking,
                                                const QString& file_path);

  // A null factory means window_factory, else a plain main window made by the source.
  DocumentWindow* open_document_in_new_window(const WindowFactory& factory, const QString& file_path,
                                              DocumentWindow* source = nullptr,
                                              bool force_create_case = false,
                                              bool suppress_case_ownership_prompt = false);
  // Null when no window was opened; `refused` tells a folder the new window's case
  // side refused (and told the user why) from one that could not be opened at all.
  DocumentWindow* open_case_folder_in_new_window(const WindowFactory& factory, const QString& folder_path,
                                                 DocumentWindow* source = nullptr,
                                                 const QString& initial_file_path = {},
                                                 bool* refused = nullptr);

  // ---- a case file that windows hold, moved or deleted ----
  // One place that holds a document of a file about to be deleted.
  struct FileHolder {
    std::function<std::optional<platform::UnsavedChoice>()> ask;
    std::function<bool()> save;
    // Closes without asking again: the answer was given.
    std::function<bool()> close;
    std::optional<platform::UnsavedChoice> answer;
  };
  // Closes every holder of a file `held` accepts: the asking window's shown document
  // (shown_here, when given), its background tabs, and the background tabs and shown
  // documents of the registry's other windows that have a case side. Every holder is
  // asked before any is touched; then the saves run and the closes last. False on a
  // Cancel anywhere (nothing changed) or a failed save.
  static bool close_file_holders(WindowManager* manager, DocumentWindow& asking,
                                 const std::function<bool(const QString&)>& held,
                                 std::optional<FileHolder> shown_here);
  // A case file moved from old_path to new_path: the asking window's background tabs
  // follow it, and in every other window with a case side its tabs, its shown
  // document, that document's case and what names it. The asking window's shown
  // document is its caller's to follow.
  static void follow_moved_file(WindowManager* manager, DocumentWindow& asking, const QString& old_path,
                                const QString& new_path);
  // Files `gone` accepts were deleted: the asking window and every other with a case
  // side drop them from the recent files and close the tabs that showed them.
  static void forget_deleted_files(WindowManager* manager, DocumentWindow& asking,
                                   const std::function<bool(const QString&)>& gone);

  // Places window cascaded from its anchor (source, else the last active, else
  // the last visible registered window).
  void place_cascaded(QWidget* window, QWidget* source);

  // Where a new window goes: anchor is the anchor's frame rectangle, size the
  // new window's; available the screen's available area when it could be read.
  // Advances cascade_step.
  static QPoint cascade_position(const QRect& anchor, QSize size, bool right_to_left, int& cascade_step,
                                 const std::optional<QRect>& available);
  // The index cycling lands on among count visible windows; -1 below two.
  static int cycle_index(int count, int current_index, bool forward);

  WindowFactory window_factory;
  // Ends a new window that was never shown (its folder refused); null deletes it.
  // Whoever owns what a factory makes (a test) gives its own.
  std::function<void(DocumentWindow*)> discard_window;
  // The available screen area for a new window and its anchor; tests inject one.
  std::function<std::optional<QRect>(QWidget* window, QWidget* anchor)> available_geometry;
  // The application's last active main window (the application object's when it runs).
  std::function<QWidget*()> last_active_window;
  std::function<void(QWidget*)> set_last_active_window;

 private:
  int _cascade_step = 0;

  DocumentWindow* make_window(const WindowFactory& factory, DocumentWindow* source);
  QWidget* cascade_anchor(QWidget* window, QWidget* source) const;

  QList<QPointer<QWidget>> _windows;
};
