/*
 * Makes writes under one folder fail once a set number of bytes is used up. The room left is
 * measured afresh as room_ minus the folder's growth since construction, so deleted files give
 * bytes back. One mutex covers both measuring and writing, or two threads could spend the same
 * room.
 */
#include "support/full_disk.h"

#include <unistd.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <mutex>

namespace testsupport {

namespace {

// Writes of several threads each see the room the others left.
std::mutex& room_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

// The closing slash keeps /tmp/ab from matching /tmp/a. baseline_ comes last because used() reads
// folder_.
FullDisk::FullDisk(const QString& folder, qint64 room)
    : folder_(QFileInfo(folder).canonicalFilePath() + QLatin1Char('/')), room_(room), baseline_(used()) {}

qint64 FullDisk::used() const {
  qint64 total = 0;
  QDirIterator it(folder_, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    if (!it.fileInfo().isSymLink()) total += it.fileInfo().size();
  }
  return total;
}

bool FullDisk::holds(const QString& path) const {
  return (QFileInfo(path).canonicalFilePath() + QLatin1Char('/')).startsWith(folder_);
}

qint64 FullDisk::free_space(const QString& folder) {
  if (!holds(folder)) return platform::FileWrites::free_space(folder);
  std::lock_guard lock(room_mutex());
  return std::max<qint64>(0, room_ - (used() - baseline_));
}

ssize_t FullDisk::write(int fd, const void* data, size_t size) {
  QByteArray target(4096, '\0');
  const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
  const ssize_t n = ::readlink(link.constData(), target.data(), size_t(target.size()));
  if (n <= 0 || !QFile::decodeName(target.left(n)).startsWith(folder_))
    return platform::FileWrites::write(fd, data, size);
  std::lock_guard lock(room_mutex());
  // With 10 bytes left, a write of 30 stores 10 and returns that short count; the next one gets
  // ENOSPC.
  const qint64 take = std::min<qint64>(std::max<qint64>(0, room_ - (used() - baseline_)), qint64(size));
  if (take == 0 && size > 0) {
    ++refused_;
    errno = ENOSPC;
    return -1;
  }
  return platform::FileWrites::write(fd, data, size_t(take));
}

}  // namespace testsupport
