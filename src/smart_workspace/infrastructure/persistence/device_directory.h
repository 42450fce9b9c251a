#pragma once
// Which machine wrote a row: this machine's identity, the directory of known
// devices (`cloud_devices_cache`), and the dismissed items of today's work.
#include <QMap>
#include <QString>
#include <optional>

#include "smart_workspace/infrastructure/persistence/local_store.h"

namespace sw {

// This machine's device id from the account's device service; absent when there is
// none or it fails. Never throws.
std::optional<QString> local_device_id();
// The operating system's name ("Linux", "Darwin", "Windows"), or "unknown".
QString local_device_platform();
// The host name before its first dot, else the device service's name, else the platform.
QString local_device_label();

struct DeviceInfo {
  QString device_id;
  QString label;
  QString platform;
  // The label, followed by " (platform)" unless the platform is empty or already named in it.
  QString display_name() const;
};

class DeviceDirectory {
 public:
  explicit DeviceDirectory(LocalStore store = LocalStore()) : store_(std::move(store)) {}
  // Inserts or updates the device's row; an empty id does nothing. A platform of
  // "unknown" never replaces a known one.
  void remember(const QString& device_id, const std::optional<QString>& label = std::nullopt,
                const std::optional<QString>& platform_name = std::nullopt) const;
  // Remembers this machine; its id, or absent (then nothing is written).
  std::optional<QString> remember_local() const;
  std::optional<DeviceInfo> describe(const std::optional<QString>& device_id) const;

 private:
  LocalStore store_;
};

class TodaysWorkDismissalRepository {
 public:
  explicit TodaysWorkDismissalRepository(LocalStore store = LocalStore()) : store_(std::move(store)) {}
  // An empty key does nothing; a stored key takes the new signature and time.
  void dismiss(const QString& dismiss_key, const std::optional<QString>& signature = std::nullopt) const;
  // Every stored dismissal: key -> signature.
  QMap<QString, QString> active() const;
  void clear(const QString& dismiss_key) const;

 private:
  LocalStore store_;
};

}  // namespace sw
