#pragma once
// A file system that fills up, for the program's writes of the files a user
// keeps (platform::FileWrites): writes to files under a folder fail as a full
// disk's do (ENOSPC) once the room left is used up. Installed while it lives.
#include <QString>
#include <atomic>

#include "platform/disk_full.h"
#include "platform/seam.h"

namespace testsupport {

class FullDisk : public platform::FileWrites {
 public:
  // room: the bytes still taken in, over all files under folder.
  explicit FullDisk(const QString& folder, qint64 room = 0);
  ssize_t write(int fd, const void* data, size_t size) override;
  // How many writes were refused.
  int refused() const { return refused_.load(); }

 private:
  QString folder_;
  std::atomic<qint64> room_;
  std::atomic<int> refused_{0};
  platform::ScopedSeam<platform::FileWrites> seam_{*this};
};

}  // namespace testsupport
