#pragma once
// The machine's own identifier and the facts the device record shows.
// Linux reads /etc/machine-id, then /var/lib/dbus/machine-id.
#include <QString>
#include <QStringList>

#include "platform/seam.h"

namespace platform {

class DeviceIdentity {
 public:
  virtual ~DeviceIdentity() = default;
  // The machine identifier, trimmed. Throws RuntimeError when there is none.
  virtual QString machine_id() const = 0;
  virtual QString system_name() const = 0;     // "Linux"
  virtual QString system_version() const = 0;  // the kernel release
  virtual QString host_name() const = 0;
};

class LinuxDeviceIdentity : public DeviceIdentity {
 public:
  // The files tried in order; the first that can be read and holds text wins.
  explicit LinuxDeviceIdentity(QStringList candidates = {QStringLiteral("/etc/machine-id"),
                                                         QStringLiteral("/var/lib/dbus/machine-id")});
  QString machine_id() const override;  // "Unable to read linux machine id" when none serves
  QString system_name() const override;
  QString system_version() const override;
  QString host_name() const override;

 private:
  QStringList candidates_;
};

class FixedDeviceIdentity : public DeviceIdentity {
 public:
  explicit FixedDeviceIdentity(QString machine_id = QStringLiteral("0123456789abcdef0123456789abcdef"))
      : id_(std::move(machine_id)) {}
  // An empty id makes machine_id() fail as a machine without one would.
  QString machine_id() const override;
  QString system_name() const override { return QStringLiteral("Linux"); }
  QString system_version() const override { return QStringLiteral("6.1.0-test"); }
  QString host_name() const override { return QStringLiteral("test-host"); }

 private:
  QString id_;
};

template <>
DeviceIdentity& Seam<DeviceIdentity>::fallback();

inline DeviceIdentity& device_identity() { return Seam<DeviceIdentity>::get(); }

}  // namespace platform
