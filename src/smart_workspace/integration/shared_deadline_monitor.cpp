/*
 * Keeps one process-wide registry of the monitor, the known targets and a creation callback.
 * Targets are remembered apart from the monitor, so a window may join before a monitor exists and
 * still be attached when one is made. The registry holds plain pointers and does not own the
 * targets, so each must leave before it is destroyed.
 */
#include "smart_workspace/integration/shared_deadline_monitor.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <utility>

#include "smart_workspace/integration/deadline_monitor.h"

namespace {

struct DeadlineMonitorRegistry {
  // Turns null when the application object deletes the monitor as its child; a later join_or_make
  // then builds a new one.
  QPointer<DeadlineMonitor> monitor;
  QList<DeadlineAlertTarget*> targets;
  std::function<void(DeadlineMonitor*)> on_made;
};

DeadlineMonitorRegistry& deadline_registry() {
  static DeadlineMonitorRegistry registry;
  return registry;
}

}  // namespace

DeadlineMonitor* SharedDeadlineMonitor::join_or_make(DeadlineAlertTarget* target,
                                                     std::shared_ptr<sw::WorkspaceService> service) {
  DeadlineMonitorRegistry& registry = deadline_registry();
  if (!registry.monitor) {
    // It lives until the application ends.
    auto* monitor = new DeadlineMonitor(target, std::move(service), QCoreApplication::instance());
    for (DeadlineAlertTarget* known : std::as_const(registry.targets)) monitor->add_target(known);
    registry.monitor = monitor;
    // Runs once the registry holds the monitor, so a callback that asks for current() gets it. A
    // callback set after that is not called for the existing monitor.
    if (registry.on_made) registry.on_made(monitor);
  }
  return join(target);
}

DeadlineMonitor* SharedDeadlineMonitor::join(DeadlineAlertTarget* target) {
  DeadlineMonitorRegistry& registry = deadline_registry();
  if (target && !registry.targets.contains(target)) registry.targets.append(target);
  if (registry.monitor && target) registry.monitor->add_target(target);
  return registry.monitor;
}

void SharedDeadlineMonitor::leave(DeadlineAlertTarget* target) {
  DeadlineMonitorRegistry& registry = deadline_registry();
  registry.targets.removeAll(target);
  if (registry.monitor) registry.monitor->remove_target(target);
}

DeadlineMonitor* SharedDeadlineMonitor::current() { return deadline_registry().monitor; }

void SharedDeadlineMonitor::set_on_made(std::function<void(DeadlineMonitor*)> on_made) {
  deadline_registry().on_made = std::move(on_made);
}
