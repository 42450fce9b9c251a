#include "support/full_disk.h"

#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>

namespace testsupport {

FullDisk::FullDisk(const QString& folder, qint64 room)
    : folder_(QFileInfo(folder).canonicalFilePath() + QLatin1Char('/')), room_(room) {}

ssize_t FullDisk::write(int fd, const void* data, size_t size) {
  QByteArray target(4096, '\0');
  const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
  const ssize_t n = ::readlink(link.constData(), target.data(), size_t(target.size()));
  if (n <= 0 || !QFile::decodeName(target.left(n)).startsWith(folder_))
    return platform::FileWrites::write(fd, data, size);
  qint64 room = room_.load();
  qint64 take = 0;
  do {
    take = std::min<qint64>(room, qint64(size));
  } while (!room_.compare_exchange_weak(room, room - take));
  if (take == 0 && size > 0) {
    ++refused_;
    errno = ENOSPC;
    return -1;
  }
  return platform::FileWrites::write(fd, data, size_t(take));
}

}  // namespace testsupport
