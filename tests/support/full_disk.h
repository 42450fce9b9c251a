#pragma once
// A file system that fills up, for the program's writes of the files a user
// keeps (platform::FileWrites): under a folder, the room given is all there is
// for files that grow or appear there after it was made, as on a real disk (a
// file removed gives its room back), and a write that finds no room left fails
// as a full disk's does (ENOSPC). Installed while it lives.
#include <QString>
#include <atomic>

#include "platform/disk_full.h"
#include "platform/seam.h"

namespace testsupport {

class FullDisk : public platform::FileWrites {
 public:
  // room: the bytes free under folder now.
  explicit FullDisk(const QString& folder, qint64 room = 0);
  ssize_t write(int fd, const void* data, size_t size) override;
  // What is free under folder (the system's answer elsewhere).
  qint64 free_space(const QString& folder) override;
  // How many writes were refused.
  int refused() const { return refused_.load(); }

 private:
  // The bytes of the files under the folder.
  qint64 used() const;
  bool holds(const QString& path) const;

  QString folder_;
  qint64 room_;
  qint64 baseline_;
  std::atomic<int> refused_{0};
  platform::ScopedSeam<platform::FileWrites> seam_{*this};
};

}  // namespace testsupport
