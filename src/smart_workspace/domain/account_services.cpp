/*
 * Holds one process-wide device service and two usage callbacks behind a single mutex, so
 * registering and using them may happen on different threads. Setters replace a slot under the
 * lock, and an empty callback slot turns the matching track call into a no-op.
 */
#include "smart_workspace/domain/account_services.h"

#include <mutex>

namespace sw {

namespace {

std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<const DeviceService>& device_slot() {
  static std::shared_ptr<const DeviceService> slot;
  return slot;
}

UsageTracker& tracker_slot() {
  static UsageTracker slot;
  return slot;
}

AppOpenTracker& app_open_slot() {
  static AppOpenTracker slot;
  return slot;
}

}  // namespace

void set_device_service(std::shared_ptr<const DeviceService> service) {
  std::lock_guard<std::mutex> lock(registry_mutex());
  device_slot() = std::move(service);
}

std::shared_ptr<const DeviceService> device_service() {
  std::lock_guard<std::mutex> lock(registry_mutex());
  return device_slot();
}

void set_usage_tracker(UsageTracker tracker) {
  std::lock_guard<std::mutex> lock(registry_mutex());
  tracker_slot() = std::move(tracker);
}

void track(const QString& event_name, const QVariantMap& properties) {
  UsageTracker tracker;
  {
    // The copy keeps the callback alive if another thread replaces it meanwhile. Calling it
    // unlocked lets a tracker use these functions itself without deadlocking on the non-recursive
    // mutex.
    std::lock_guard<std::mutex> lock(registry_mutex());
    tracker = tracker_slot();
  }
  if (tracker) tracker(event_name, properties);
}

void set_app_open_tracker(AppOpenTracker tracker) {
  std::lock_guard<std::mutex> lock(registry_mutex());
  app_open_slot() = std::move(tracker);
}

void track_app_open() {
  AppOpenTracker tracker;
  {
    std::lock_guard<std::mutex> lock(registry_mutex());
    tracker = app_open_slot();
  }
  if (tracker) tracker();
}

}  // namespace sw
