/*
 * Turns what platform::device_identity() reports into a fingerprint and descriptive facts. The
 * system name steers both, choosing how the machine identifier is normalised and which label is
 * shown. A failed fingerprint is thrown, while names and facts fall back to generic or empty
 * values.
 */
#include "core/account/device_service.h"

#include <QCryptographicHash>

#include "platform/device_identity.h"
#include "platform/errors.h"

namespace {

QString device_name_for(const QString& system) {
  if (system == QLatin1String("Darwin")) return QStringLiteral("Mac");
  if (system == QLatin1String("Windows")) return QStringLiteral("Windows PC");
  if (system == QLatin1String("Linux")) return QStringLiteral("Linux Device");
  return QStringLiteral("Unknown Device");
}

}  // namespace

// The same machine must always normalise to the same text, since any change here gives it another
// identifier. On Darwin "AB-1" with or without quotes hashes as ab-1; on Linux AB and ab stay
// different.
QString DeviceService::fingerprint_for(const QString& system_name, const QString& machine_id) {
  QString normalised = machine_id.trimmed();
  if (system_name == QLatin1String("Darwin")) normalised.remove(QLatin1Char('"'));
  if (system_name != QLatin1String("Linux")) normalised = normalised.toLower();
  // Checked after normalising, so blank text or bare quotes on Darwin cannot give many machines
  // one shared digest.
  if (normalised.isEmpty()) throw RuntimeError(QStringLiteral("empty machine identifier"));
  // Short digests are computed once per call; QCryptographicHash serves here.
  const QByteArray digest = QCryptographicHash::hash(normalised.toUtf8(), QCryptographicHash::Sha256);
  return QString::fromLatin1(FINGERPRINT_VERSION) + QLatin1Char(':') + QString::fromLatin1(digest.toHex());
}

QString DeviceService::get_device_id() {
  try {
    const platform::DeviceIdentity& identity = platform::device_identity();
    return fingerprint_for(identity.system_name(), identity.machine_id());
  } catch (const std::exception& e) {
    throw RuntimeError(QStringLiteral("Device fingerprint generation failed: ") + error_text(e));
  }
}

QString DeviceService::get_device_name() {
  try {
    return device_name_for(platform::device_identity().system_name());
  } catch (...) {
    return QStringLiteral("Unknown Device");
  }
}

QJsonObject DeviceService::get_device_metadata() {
  QString system, version, host;
  try {
    // Facts read before a throw keep their values; an empty system name is labelled "Unknown
    // Device".
    const platform::DeviceIdentity& identity = platform::device_identity();
    system = identity.system_name();
    version = identity.system_version();
    host = identity.host_name();
  } catch (...) {
    // The facts only describe the device; a failure leaves them empty.
  }
  return QJsonObject{{"device_name", device_name_for(system)},
                     {"platform", system},
                     {"platform_version", version},
                     {"hostname", host}};
}
