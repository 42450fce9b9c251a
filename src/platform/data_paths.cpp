/*
 * Answers where settings, data and resources live, from the system's locations or from a fixed
 * root. Relative resource names are joined to whichever resource root the subclass gives.
 */
#include "platform/data_paths.h"

#include <QDir>

#include "platform/paths.h"

namespace platform {

QString DataPaths::resource_path(const QString& relative_path) const {
  if (QDir::isAbsolutePath(relative_path)) return relative_path;
  return QDir::cleanPath(resource_root() + QLatin1Char('/') + relative_path);
}

QString SystemDataPaths::home() const { return home_dir(); }
// Qualified because the bare name would find this member and recurse.
QString SystemDataPaths::settings_dir() const { return platform::settings_dir(); }
QString SystemDataPaths::data_root() const { return app_data_dir(); }
QString SystemDataPaths::resource_root() const { return platform::resource_root(); }

FixedDataPaths::FixedDataPaths(QString root, QString resource_root)
    : root_(std::move(root)), resources_(std::move(resource_root)) {}

QString FixedDataPaths::settings_dir() const {
  const QString dir = root_ + QStringLiteral("/.tolvan-docs");
  // Requested on every call, so asking for data_root() makes the folder too.
  make_dirs(dir, 0700);
  return dir;
}

QString FixedDataPaths::data_root() const { return settings_dir(); }

QString FixedDataPaths::resource_root() const {
  // An empty root given at construction means the system's resource root.
  return resources_.isEmpty() ? platform::resource_root() : resources_;
}

template <>
DataPaths& Seam<DataPaths>::fallback() {
  static SystemDataPaths paths;
  return paths;
}

}  // namespace platform
