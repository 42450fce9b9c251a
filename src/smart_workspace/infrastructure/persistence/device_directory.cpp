/*
 * Works out which machine this is and keeps two small tables, one of known devices and one of
 * dismissed items. The local_device functions ask the platform and the account's device service
 * and turn exceptions into fallbacks, so remember_local can pass their results straight to
 * remember. describe reads such a row back as a DeviceInfo, whose display_name joins label and
 * platform. The dismissal repository stands apart from this and shares only the way it uses the
 * store.
 */
#include "smart_workspace/infrastructure/persistence/device_directory.h"

#include "platform/device_identity.h"
#include "smart_workspace/domain/account_services.h"
#include "smart_workspace/domain/ids.h"
#include "smart_workspace/infrastructure/persistence/sql.h"

namespace sw {

std::optional<QString> local_device_id() {
  try {
    // A missing service and an empty id both count as no identity, so a returned id is usable as a
    // row key without another check.
    const auto service = device_service();
    if (!service) return std::nullopt;
    const QString id = service->get_device_id();
    if (id.isEmpty()) return std::nullopt;
    return id;
  } catch (...) {
    return std::nullopt;
  }
}

QString local_device_platform() {
  try {
    const QString name = platform::device_identity().system_name().trimmed();
    if (!name.isEmpty()) return name;
  } catch (...) {
  }
  return QStringLiteral("unknown");
}

QString local_device_label() {
  QString host;
  try {
    // "desk.office.lan" becomes "desk"; a name without a dot is kept whole.
    host = platform::device_identity().host_name().section(QLatin1Char('.'), 0, 0).trimmed();
  } catch (...) {
    host.clear();
  }
  // These two names fit any machine and would not tell devices apart, so in any letter case they
  // are passed over like an empty host name.
  const QString lowered = host.toLower();
  if (!host.isEmpty() && lowered != QLatin1String("localhost") && lowered != QLatin1String("unknown"))
    return host;
  try {
    const auto service = device_service();
    if (service) return service->get_device_name();
  } catch (...) {
  }
  return local_device_platform();
}

QString DeviceInfo::display_name() const {
  // "Linux" with the label "desk" gives "desk (Linux)", while the label "My linux box" stays as it
  // is.
  if (platform.isEmpty() || label.contains(platform, Qt::CaseInsensitive)) return label;
  return label + QStringLiteral(" (") + platform + QLatin1Char(')');
}

void DeviceDirectory::remember(const QString& device_id, const std::optional<QString>& label,
                               const std::optional<QString>& platform_name) const {
  if (device_id.isEmpty()) return;
  QString platform = platform_name ? platform_name->trimmed() : QString();
  // A blank platform becomes the same word the upsert below tests for, so it cannot overwrite a
  // platform learned earlier.
  if (platform.isEmpty()) platform = QStringLiteral("unknown");
  QString name = label ? label->trimmed() : QString();
  // A device without a usable label is listed under the first 12 characters of its id.
  if (name.isEmpty()) name = device_id.left(12);
  const QString now = utc_now().to_iso();
  store_.write([&](SQLite::Database& db) {
    // The insert uses ?4 twice, so a new row starts with equal last_seen_at and registered_at. An
    // update leaves registered_at and is_trusted as stored.
    sql::exec(db,
              "INSERT INTO cloud_devices_cache (device_id, platform, device_name, is_trusted, last_seen_at,"
              " registered_at) VALUES (?1, ?2, ?3, 1, ?4, ?4)"
              " ON CONFLICT (device_id) DO UPDATE SET"
              " device_name = excluded.device_name,"
              " last_seen_at = excluded.last_seen_at,"
              " platform = CASE WHEN excluded.platform = 'unknown' THEN cloud_devices_cache.platform"
              " ELSE excluded.platform END",
              device_id, platform, name, now);
  });
}

std::optional<QString> DeviceDirectory::remember_local() const {
  const auto id = local_device_id();
  if (!id) return std::nullopt;
  remember(*id, local_device_label(), local_device_platform());
  return id;
}

std::optional<DeviceInfo> DeviceDirectory::describe(const std::optional<QString>& device_id) const {
  if (!device_id || device_id->isEmpty()) return std::nullopt;
  return store_.read([&](SQLite::Database& db) -> std::optional<DeviceInfo> {
    auto st =
        sql::query(db, "SELECT device_id, device_name, platform FROM cloud_devices_cache WHERE device_id = ?",
                   *device_id);
    if (!st.executeStep()) return std::nullopt;
    return DeviceInfo{sql::text(st.getColumn(0)), sql::text(st.getColumn(1)), sql::text(st.getColumn(2))};
  });
}

void TodaysWorkDismissalRepository::dismiss(const QString& dismiss_key,
                                            const std::optional<QString>& signature) const {
  if (dismiss_key.isEmpty()) return;
  const QString now = utc_now().to_iso();
  store_.write([&](SQLite::Database& db) {
    // The key is the conflict target, so dismissing an item again refreshes its single row.
    sql::exec(db,
              "INSERT INTO todays_work_dismissals (dismiss_key, signature, dismissed_at) VALUES (?, ?, ?)"
              " ON CONFLICT (dismiss_key) DO UPDATE SET signature = excluded.signature,"
              " dismissed_at = excluded.dismissed_at",
              dismiss_key, signature.value_or(QString()), now);
  });
}

QMap<QString, QString> TodaysWorkDismissalRepository::active() const {
  return store_.read([](SQLite::Database& db) {
    QMap<QString, QString> result;
    SQLite::Statement st(db, "SELECT dismiss_key, signature FROM todays_work_dismissals");
    while (st.executeStep()) result.insert(sql::text(st.getColumn(0)), sql::text(st.getColumn(1)));
    return result;
  });
}

void TodaysWorkDismissalRepository::clear(const QString& dismiss_key) const {
  store_.write([&](SQLite::Database& db) {
    // Deleting a key that is not stored changes nothing.
    sql::exec(db, "DELETE FROM todays_work_dismissals WHERE dismiss_key = ?", dismiss_key);
  });
}

}  // namespace sw
