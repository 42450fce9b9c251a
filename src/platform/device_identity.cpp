#include "platform/device_identity.h"

#include <QFile>
#include <QSysInfo>

#include "platform/errors.h"

namespace platform {

LinuxDeviceIdentity::LinuxDeviceIdentity(QStringList candidates) : candidates_(std::move(candidates)) {}

QString LinuxDeviceIdentity::machine_id() const {
  for (const QString& path : candidates_) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) continue;  // missing or unreadable: try the next
    const QString text = QString::fromUtf8(file.readAll()).trimmed();
    if (!text.isEmpty()) return text;
  }
  throw RuntimeError(QStringLiteral("Unable to read linux machine id"));
}

QString LinuxDeviceIdentity::system_name() const { return QStringLiteral("Linux"); }
QString LinuxDeviceIdentity::system_version() const { return QSysInfo::kernelVersion(); }
QString LinuxDeviceIdentity::host_name() const { return QSysInfo::machineHostName(); }

QString FixedDeviceIdentity::machine_id() const {
  if (id_.isEmpty()) throw RuntimeError(QStringLiteral("Unable to read linux machine id"));
  return id_;
}

template <>
DeviceIdentity& Seam<DeviceIdentity>::fallback() {
  static LinuxDeviceIdentity identity;
  return identity;
}

}  // namespace platform
