/*
 * Answers which machine this is: the id comes from the first candidate file that holds text, the
 * other facts from fixed text and QSysInfo. The fixed variant returns a given id and throws the
 * same error when it is empty.
 */
#include "platform/device_identity.h"

#include <QSysInfo>

#include "platform/atomic_file.h"
#include "platform/errors.h"

namespace platform {

LinuxDeviceIdentity::LinuxDeviceIdentity(QStringList candidates) : candidates_(std::move(candidates)) {}

QString LinuxDeviceIdentity::machine_id() const {
  for (const QString& path : candidates_) {
    QByteArray bytes;
    if (!read_file(path, bytes)) continue;  // missing or unreadable: try the next
    const QString text = QString::fromUtf8(bytes).trimmed();
    // A file of nothing but whitespace trims to empty and counts as missing, so the next candidate
    // is tried.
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
