#pragma once
// Asks the system whether a file is a cloud placeholder whose bytes are not on
// this machine. Linux has no placeholders: no bytes will ever arrive for a
// file that gives none, so nothing waits for them there.
#include <QString>
#include <mutex>

#include "platform/seam.h"

namespace platform {

enum class DownloadNeed { Yes, No, Undetermined };

class CloudProbe {
 public:
  virtual ~CloudProbe() = default;
  // Whether files on this system can be placeholders whose bytes arrive later.
  virtual bool has_placeholders() const = 0;
  // Whether the system says the file still has to be downloaded.
  virtual DownloadNeed needs_download(const QString& path) const = 0;
  // Whether the file carries an attribute naming a cloud item.
  virtual bool has_cloud_attribute(const QString& path) const = 0;
};

class LinuxCloudProbe : public CloudProbe {
 public:
  bool has_placeholders() const override { return false; }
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
  void set_has_placeholders(bool present) {
    std::lock_guard lock(mutex_);
    placeholders_ = present;
  }
  bool has_placeholders() const override {
    std::lock_guard lock(mutex_);
    return placeholders_;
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
  bool placeholders_ = true;
  mutable int calls_ = 0;
};

template <>
CloudProbe& Seam<CloudProbe>::fallback();

inline CloudProbe& cloud_probe() { return Seam<CloudProbe>::get(); }

}  // namespace platform
