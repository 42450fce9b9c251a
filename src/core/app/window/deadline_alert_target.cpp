/*
 * Answers the shared deadline monitor for one window: whether it shows a document, and whether its
 * panel can ring. The panel may be made only when an alert first needs it.
 */
#include "core/app/window/deadline_alert_target.h"

#include "smart_workspace/integration/shared_deadline_monitor.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"

WindowDeadlineAlertTarget::WindowDeadlineAlertTarget(QWidget* window, std::function<QWidget*()> sign_in_view,
                                                     std::function<QWidget*()> home_screen)
    : QObject(window),
      window_(window),
      sign_in_view_(std::move(sign_in_view)),
      home_screen_(std::move(home_screen)) {}

WindowDeadlineAlertTarget::~WindowDeadlineAlertTarget() { SharedDeadlineMonitor::leave(this); }

void WindowDeadlineAlertTarget::set_panel(WorkspacePanel* panel) { panel_ = panel; }
WorkspacePanel* WindowDeadlineAlertTarget::panel() const {
  // The maker's return value is ignored, so it has to call set_panel itself for panel_ to be
  // filled.
  if (!panel_ && make_panel_) make_panel_();
  return panel_;
}

bool WindowDeadlineAlertTarget::shows_document() const {
  for (const auto& widget_of : {sign_in_view_, home_screen_}) {
    // A missing getter or a null widget counts as not showing.
    QWidget* widget = widget_of ? widget_of() : nullptr;
    if (widget && widget->isVisible()) return false;
  }
  return true;
}

bool WindowDeadlineAlertTarget::offers_deadline_alert() const { return panel() != nullptr; }

bool WindowDeadlineAlertTarget::deadline_alert_running() const {
  // Reads panel_ directly, so asking never makes the panel.
  return panel_ && panel_->deadlines_section()->deadline_alert_running();
}

void WindowDeadlineAlertTarget::start_deadline_alert() {
  // The check also makes the panel, so panel_ is set when it is used.
  if (offers_deadline_alert()) panel_->deadlines_section()->start_deadline_alert();
}
