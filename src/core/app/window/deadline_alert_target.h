#pragma once
// The window's side of the deadline monitor: whether the window shows a
// document, and the bell of its workspace panel.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "smart_workspace/integration/deadline_monitor.h"

class WorkspacePanel;

// A child of its window: it leaves the shared monitor when the window goes.
class WindowDeadlineAlertTarget : public QObject, public DeadlineAlertTarget {
  Q_OBJECT
 public:
  // `sign_in_view` and `home_screen` give the window's widgets of those names
  // (either may be null); the window shows a document while neither is visible.
  WindowDeadlineAlertTarget(QWidget* window, std::function<QWidget*()> sign_in_view,
                            std::function<QWidget*()> home_screen);
  ~WindowDeadlineAlertTarget() override;

  // The window's panel; null (or a placeholder without the bell) gives the chime only.
  void set_panel(WorkspacePanel* panel);
  // Makes the window's panel when it is first needed (the panel is made late).
  void set_panel_maker(std::function<WorkspacePanel*()> make) { make_panel_ = std::move(make); }
  WorkspacePanel* panel() const;

  QWidget* alert_window() const override { return window_; }
  bool shows_document() const override;
  bool offers_deadline_alert() const override;
  bool deadline_alert_running() const override;
  void start_deadline_alert() override;

 private:
  QPointer<QWidget> window_;
  std::function<QWidget*()> sign_in_view_;
  std::function<QWidget*()> home_screen_;
  QPointer<WorkspacePanel> panel_;
  std::function<WorkspacePanel*()> make_panel_;
};
