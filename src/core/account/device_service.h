#pragma once
// This machine's identity: a stable identifier derived from the operating
// system's machine identifier, and a few readable device facts. Computed afresh
// on every call; the machine identifier is read through the DeviceIdentity seam.
//
// Errors: only get_device_id throws (RuntimeError, when no machine identifier can
// be read); the facts and the name never throw.
#include <QJsonObject>
#include <QString>

class DeviceService {
 public:
  // The identifier's version tag.
  static constexpr const char* FINGERPRINT_VERSION = "v1";

  // "v1:" and the 64 lower-case hex digits of the SHA-256 of the normalised machine
  // identifier. Throws RuntimeError "Device fingerprint generation failed: <reason>".
  static QString get_device_id();
  // {"device_name", "platform", "platform_version", "hostname"}, all text; never throws.
  static QJsonObject get_device_metadata();
  // "Mac", "Windows PC", "Linux Device" or "Unknown Device".
  static QString get_device_name();

  // The identifier for a given machine identifier as the named system reports it
  // ("Darwin", "Windows", "Linux", other): Linux keeps the letter case, the others
  // are lower-cased; all are trimmed.
  static QString fingerprint_for(const QString& system_name, const QString& machine_id);
};
