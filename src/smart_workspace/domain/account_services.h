#pragma once
// What the case workspace uses of the account side. The account code provides the
// implementations and registers them at start-up; until then the workspace works
// without them (no device id is recorded, no usage event is sent).
//
// Errors: get_device_id throws when the machine's identifier cannot be read; the
// registration functions, track and track_app_open never throw (without a
// registered tracker they do nothing).
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace sw {

// This machine's identity as the account side computes it.
class DeviceService {
 public:
  virtual ~DeviceService() = default;
  // "v1:" and 64 lower-case hexadecimal digits, the same on every run. Throws an
  // error whose message begins "Device fingerprint generation failed:" when the
  // machine's identifier cannot be read.
  virtual QString get_device_id() const = 0;
  // "Mac", "Windows PC", "Linux Device" or "Unknown Device"; never throws.
  virtual QString get_device_name() const = 0;
};

// The process-wide device service (null until one is registered).
void set_device_service(std::shared_ptr<const DeviceService> service);
std::shared_ptr<const DeviceService> device_service();

// Queues one usage event and returns at once (the account side filters and sends).
using UsageTracker = std::function<void(const QString& event_name, const QVariantMap& properties)>;
void set_usage_tracker(UsageTracker tracker);
void track(const QString& event_name, const QVariantMap& properties = {});

// Records that the program opened (and, the first time on this machine, its first
// launch); the window calls it when it restores the sign-in.
using AppOpenTracker = std::function<void()>;
void set_app_open_tracker(AppOpenTracker tracker);
void track_app_open();

}  // namespace sw
