#pragma once
// Where the program's files live: the home folder, the settings folder
// (~/.tolvan-docs), the data root and the folder shipped resources are read
// from. Folders are created owner-only when asked for.
#include <QString>

#include "platform/seam.h"

namespace platform {

class DataPaths {
 public:
  virtual ~DataPaths() = default;
  virtual QString home() const = 0;
  virtual QString settings_dir() const = 0;   // created on use
  virtual QString data_root() const = 0;      // created on use
  virtual QString resource_root() const = 0;

  // A shipped resource's absolute path (an absolute path comes back unchanged);
  // returned whether or not the file exists.
  QString resource_path(const QString& relative_path) const;
};

// The real folders (platform/paths.h).
class SystemDataPaths : public DataPaths {
 public:
  QString home() const override;
  QString settings_dir() const override;
  QString data_root() const override;
  QString resource_root() const override;
};

// Everything under one folder: home is root, settings and data are root/.tolvan-docs.
class FixedDataPaths : public DataPaths {
 public:
  explicit FixedDataPaths(QString root, QString resource_root = {});
  QString home() const override { return root_; }
  QString settings_dir() const override;
  QString data_root() const override;
  QString resource_root() const override;

 private:
  QString root_;
  QString resources_;
};

template <>
DataPaths& Seam<DataPaths>::fallback();

inline DataPaths& data_paths() { return Seam<DataPaths>::get(); }

}  // namespace platform
