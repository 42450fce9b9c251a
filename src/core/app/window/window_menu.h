#pragma once
// The Window menu of a main window: the next and previous window (their keys
// belong to the window's commands; the entries only show them), a case folder
// in a new window, the keys' help line, and the shown windows, listed afresh
// each time the menu opens. Going to another window is announced on the status
// bar. The menu is rebuilt in a new language.
#include <QObject>
#include <QPointer>

#include "core/ui/look_protocol.h"

class CaseSide;
class DocumentWindow;
class QAction;
class QMenu;

class WindowMenu : public QObject, public Retranslatable {
  Q_OBJECT

 public:
  // menu: the menu bar's Window menu, filled here; cases opens a case folder in a new window.
  WindowMenu(DocumentWindow& window, CaseSide& cases, QMenu* menu, QObject* parent = nullptr);
  // The Window menu part of a window (null for a window without one).
  static WindowMenu* of(QObject* window);

  QMenu* menu() const;
  QAction* next_action() const { return next_; }
  QAction* previous_action() const { return previous_; }
  QAction* new_case_action() const { return new_case_; }
  QAction* shortcuts_help_action() const { return shortcuts_help_; }

  // Raises the next (or previous) shown window and says which one it is.
  void cycle_to_next_window() { cycle(true); }
  void cycle_to_previous_window() { cycle(false); }
  void cycle(bool forward);

  void retranslate_ui() override { rebuild(); }

 private:
  // The fixed entries, in the current language.
  void rebuild();
  // The shown windows between the fixed entries, this one ticked.
  void refresh_window_entries();
  // The direction the interface reads in, which the window names keep their order in.
  Qt::LayoutDirection names_direction() const;

  DocumentWindow& window_;
  CaseSide& cases_;
  QPointer<QMenu> menu_;
  QAction* next_ = nullptr;
  QAction* previous_ = nullptr;
  QAction* new_case_ = nullptr;
  QAction* shortcuts_help_ = nullptr;
};
