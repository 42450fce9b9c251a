#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/errors.h"

namespace platform {

namespace {

[[noreturn]] void fail(const QString& what, const QString& path, int err) {
  const QString msg = QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(err)));
  if (err == EACCES || err == EPERM || err == EROFS) throw PermissionError(msg);
  if (err == ENOENT || err == ENOTDIR) throw FileNotFoundError(msg);
  throw RuntimeError(msg);
}

}  // namespace

void write_file_atomic(const QString& path, const QByteArray& data, unsigned mode, Durability durability) {
  const bool synced = durability == Durability::Synced;
  const QFileInfo info(path);
  const QString dir = info.absolutePath();
  QByteArray tmpl =
      QFile::encodeName(dir + QStringLiteral("/.") + info.fileName() + QStringLiteral(".tmp-XXXXXX"));
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) fail(QStringLiteral("Cannot write"), path, errno);
  auto abort_with = [&](const QString& what, int err) {
    ::close(fd);
    ::unlink(tmpl.constData());
    fail(what, path, err);
  };
  if (::fchmod(fd, mode) != 0) abort_with(QStringLiteral("Cannot set mode of"), errno);
  qsizetype written = 0;
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.constData() + written, static_cast<size_t>(data.size() - written));
    if (n < 0) {
      if (errno == EINTR) continue;
      abort_with(QStringLiteral("Cannot write"), errno);
    }
    written += n;
  }
  if (synced && ::fsync(fd) != 0) abort_with(QStringLiteral("Cannot flush"), errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmpl.constData());
    fail(QStringLiteral("Cannot write"), path, err);
  }
  if (::rename(tmpl.constData(), QFile::encodeName(info.absoluteFilePath()).constData()) != 0) {
    const int err = errno;
    ::unlink(tmpl.constData());
    fail(QStringLiteral("Cannot replace"), path, err);
  }
  if (synced) fsync_folder(dir);
}

void fsync_file(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(QStringLiteral("Cannot open to flush"), path, errno);
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    fail(QStringLiteral("Cannot flush"), path, err);
  }
  ::close(fd);
}

void fsync_folder(const QString& dir) {
  const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

void replace_file(const QString& src, const QString& dst) {
  if (::rename(QFile::encodeName(src).constData(), QFile::encodeName(dst).constData()) != 0)
    fail(QStringLiteral("Cannot replace"), dst, errno);
  fsync_folder(QFileInfo(dst).absolutePath());
}

bool read_file(const QString& path, QByteArray& out) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  out = f.readAll();
  return true;
}

}  // namespace platform
