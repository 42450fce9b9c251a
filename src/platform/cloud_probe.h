#pragma once
// Asks the system whether a file is a cloud placeholder whose bytes are not on
// this machine. Linux has no placeholders: the answer is always undetermined
// and no file carries a cloud attribute, so only an empty file can count as
// cloud-backed there.
#include <QString>
#include <mutex>

#include "platform/seam.h"

namespace platform {

enum class DownloadNeed { Yes, No, Undetermined };

class CloudProbe {
 public:
  virtual ~CloudProbe() = default;
  // Whether the system says the file still has to be downloaded.
  virtual DownloadNeed needs_download(const QString& path) const = 0;
  // Whether the file carries an attribute naming a cloud item.
  virtual bool has_cloud_attribute(const QString& path) const = 0;
};

class LinuxCloudProbe : public CloudProbe {
 public:
  DownloadNeed needs_download(const QString&) const override { return DownloadNeed::Undetermined; }
  bool has_cloud_attribute(const QString&) const override { return false; }
};

// A probe that answers as told, for the placeholder cases Linux cannot produce.
class FakeCloudProbe : public CloudProbe {
 public:
  void set_need(DownloadNeed need) {
    std::lock_guard lock(mutex_);
    need_ = need;
  }
  void set_cloud_attribute(bool present) {
    std::lock_guard lock(mutex_);
    attribute_ = present;
  }
  DownloadNeed needs_download(const QString&) const override {
    std::lock_guard lock(mutex_);
    ++calls_;
    return need_;
  }
  bool has_cloud_attribute(const QString&) const override {
    std::lock_guard lock(mutex_);
    ++calls_;
    return attribute_;
  }
  int calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  DownloadNeed need_ = DownloadNeed::Undetermined;
  bool attribute_ = false;
  mutable int calls_ = 0;
};

template <>
CloudProbe& Seam<CloudProbe>::fallback();

inline CloudProbe& cloud_probe() { return Seam<CloudProbe>::get(); }

}  // namespace platform
