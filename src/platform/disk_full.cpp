#include "platform/disk_full.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <cerrno>
#include <cstdlib>

namespace {

QString english(const QString& file, const QString& folder, qint64 needed, qint64 free_bytes) {
  const auto size = [](qint64 bytes) {
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
  };
  QString text = QStringLiteral("Not enough space to save %1 in %2").arg(file, folder);
  if (needed >= 0) text += QStringLiteral(": it needs about %1").arg(size(needed));
  if (free_bytes >= 0) text += QStringLiteral(", %1 is free").arg(size(free_bytes));
  return text;
}

}  // namespace

DiskFullError::DiskFullError(const QString& file, const QString& folder, qint64 needed, qint64 free_bytes)
    : RuntimeError(english(file, folder, needed, free_bytes)),
      file_(file),
      folder_(folder),
      needed_(needed),
      free_(free_bytes) {}

namespace platform {

bool is_disk_full(int err) { return err == ENOSPC || err == EDQUOT; }

DiskFullError disk_full_error(const QString& target, qint64 needed) {
  const QFileInfo info(target);
  const QString folder = info.absolutePath();
  return DiskFullError(info.fileName(), folder, needed, Seam<FileWrites>::get().free_space(folder));
}

ssize_t FileWrites::write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }

// The template must be a writable buffer ending in XXXXXX, since the chosen name is written back
// into it.
int FileWrites::create_temporary(char* path_template) { return ::mkostemp(path_template, O_CLOEXEC); }

char* FileWrites::create_temporary_folder(char* path_template) { return ::mkdtemp(path_template); }

qint64 FileWrites::free_space(const QString& folder) {
  struct statvfs fs {};
  if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0) return -1;
  // f_bavail leaves out blocks reserved for root and counts in units of f_frsize: 1000 blocks of
  // 4096 give 4096000 bytes.
  return qint64(fs.f_bavail) * qint64(fs.f_frsize);
}

int FileWrites::link(const char* existing, const char* new_name) { return ::link(existing, new_name); }

template <>
FileWrites& Seam<FileWrites>::fallback() {
  static FileWrites writes;
  return writes;
}

}  // namespace platform
