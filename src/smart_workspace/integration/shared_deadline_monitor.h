#pragma once
// The one deadline monitor of the process, with the windows' targets. The first
// window that sets up the case workspace makes it on its account's service; later
// windows get the same one. Either way the window's target joins it. It is kept
// here rather than on the application object so that tests (another QApplication)
// share one too; the running program starts it when it is made (set_on_made),
// tests drive its checks themselves. Main thread only; nothing here throws.
#include <functional>
#include <memory>

class DeadlineAlertTarget;
class DeadlineMonitor;
namespace sw {
class WorkspaceService;
}

class SharedDeadlineMonitor {
 public:
  // The monitor, made on service when there is none yet; target joins it.
  static DeadlineMonitor* join_or_make(DeadlineAlertTarget* target,
                                       std::shared_ptr<sw::WorkspaceService> service);
  // A window without the case workspace: its target joins the monitor when
  // there is one (now or later); returns the monitor or null.
  static DeadlineMonitor* join(DeadlineAlertTarget* target);
  // The window's target goes (its window closes).
  static void leave(DeadlineAlertTarget* target);
  // The monitor, or null before the first window made it.
  static DeadlineMonitor* current();
  // Called with the monitor once it is made; empty (the default) leaves it unstarted.
  static void set_on_made(std::function<void(DeadlineMonitor*)> on_made);
};
