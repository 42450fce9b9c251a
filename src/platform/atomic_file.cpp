#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/clock.h"
#include "platform/disk_full.h"
#include "platform/errors.h"
#include "platform/log.h"

namespace platform {

namespace {

[[noreturn]] void fail(const QString& what, const QString& path, int err) {
  if (is_disk_full(err)) throw disk_full_error(path, -1);
  const QString msg = QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(err)));
  if (err == EACCES || err == EPERM || err == EROFS) throw PermissionError(msg);
  if (err == ENOENT || err == ENOTDIR) throw FileNotFoundError(msg);
  throw RuntimeError(msg);
}

qint64 size_of(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? qint64(st.st_size) : -1;
}

}  // namespace

namespace {

bool names_it(int fd, const QByteArray& path) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.constData(), &named) == 0 && held.st_ino == named.st_ino &&
         held.st_dev == named.st_dev;
}

}  // namespace

bool hold_new_temporary(int fd, const QByteArray& path) {
  Clock& clock = current_clock();
  const qint64 deadline = clock.monotonic_ms() + TEMPORARY_LOCK_WAIT_MS;
  qint64 pause = 1;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || clock.monotonic_ms() >= deadline) return false;
    clock.sleep_ms(pause);
    pause = std::min<qint64>(pause * 2, 50);
  }
  return names_it(fd, path);
}

void release_new_temporary(int fd, const QByteArray& path) {
  struct stat st {};
  if (names_it(fd, path) && ::fstat(fd, &st) == 0) {
    if (S_ISDIR(st.st_mode))
      ::rmdir(path.constData());
    else
      ::unlink(path.constData());
  }
  ::close(fd);
}

namespace {

// The hidden temporary names of a target: ".<name>.tmp-" and six random characters.
QByteArray temp_prefix(const QFileInfo& target) {
  return QFile::encodeName(QStringLiteral(".") + target.fileName() + QStringLiteral(".tmp-"));
}

// Refuses a file that may not be written: one the system would not let this
// user write, and, for root (whom it lets write anything), one nobody may
// write by its mode, as editors treat it. Replacing it by a rename needs only
// the folder's leave, so nothing else would keep it.
void refuse_read_only(const QString& asked, const QString& target, Links links) {
  const QByteArray name = QFile::encodeName(target);
  struct stat st {};
  const int looked = links == Links::Follow ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st);
  if (looked != 0 || !S_ISREG(st.st_mode)) return;
  const bool writable = ::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) == 0 ||
                        (errno != EACCES && errno != EPERM && errno != EROFS);
  if (!writable || (::geteuid() == 0 && (st.st_mode & 0222) == 0)) throw ReadOnlyError(asked, false);
}

unsigned process_umask() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (status.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (!line.startsWith("Umask:")) continue;
      bool ok = false;
      const unsigned value = line.mid(6).trimmed().toUInt(&ok, 8);
      if (ok) return value & 0777;
    }
  }
  return 022;
}

}  // namespace

QString resolve_link_target(const QString& path) {
  QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  // The kernel's own limit on a chain of links; a loop ends here and fails at the write.
  for (int hop = 0; hop < 40; ++hop) {
    const QByteArray encoded = QFile::encodeName(current);
    struct stat st {};
    if (::lstat(encoded.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    QByteArray link(4096, '\0');
    const ssize_t n = ::readlink(encoded.constData(), link.data(), static_cast<size_t>(link.size()));
    if (n <= 0 || n >= link.size()) return current;
    link.truncate(n);
    const QString next = QFile::decodeName(link);
    current = QDir::cleanPath(
        QDir::isAbsolutePath(next) ? next : QFileInfo(current).absolutePath() + QLatin1Char('/') + next);
  }
  return current;
}

AtomicFileWriter::AtomicFileWriter(const QString& target, unsigned mode, Links links) : mode_(mode) {
  // Renaming over a link would replace the link and leave the file it names as it was.
  const QFileInfo info(links == Links::Follow ? resolve_link_target(target)
                                              : QDir::cleanPath(QFileInfo(target).absoluteFilePath()));
  target_ = info.absoluteFilePath();
  asked_ = target;
  links_ = links;
  refuse_read_only(asked_, target_, links_);
  if (mode_ == 0) {
    struct stat st {};
    if (links == Links::Follow && ::stat(QFile::encodeName(target_).constData(), &st) == 0 &&
        S_ISREG(st.st_mode))
      mode_ = st.st_mode & 07777;
    else
      mode_ = 0666 & ~process_umask();
  }
  // A sweep of the folder (a folder sync, another writer) can take the new file
  // for a killed write's leftover in the moment before it is locked and remove
  // it: the write then starts again under a new name.
  constexpr int attempts = 8;
  for (int attempt = 1;; ++attempt) {
    QByteArray tmpl = QFile::encodeName(info.absolutePath()) + '/' + temp_prefix(info) + "XXXXXX";
    // mkostemp: O_CREAT | O_EXCL, mode 0600, never through a planted link.
    fd_ = Seam<FileWrites>::get().create_temporary(tmpl.data());
    if (fd_ < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) throw ReadOnlyError(target, true);
    if (fd_ < 0) fail(QStringLiteral("Cannot write"), target, errno);
    temp_ = QFile::decodeName(tmpl);
    if (hold_new_temporary(fd_, tmpl)) return;
    release_new_temporary(fd_, tmpl);
    fd_ = -1;
    if (attempt == attempts) fail(QStringLiteral("Cannot write"), target, EAGAIN);
  }
}

AtomicFileWriter::~AtomicFileWriter() { discard(); }

void AtomicFileWriter::discard() noexcept {
  if (fd_ >= 0) {
    ::unlink(QFile::encodeName(temp_).constData());
    ::close(fd_);
    fd_ = -1;
  }
}

void AtomicFileWriter::write(const QByteArray& data) {
  if (fd_ < 0) throw RuntimeError(QStringLiteral("Cannot write %1: the file is closed").arg(target_));
  qsizetype written = 0;
  while (written < data.size()) {
    const ssize_t n =
        write_bytes(fd_, data.constData() + written, static_cast<size_t>(data.size() - written));
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      // What it had written and what was still to come.
      if (is_disk_full(err)) fail_disk_full(std::max<qint64>(0, size_of(fd_)) + (data.size() - written));
      discard();
      fail(QStringLiteral("Cannot write"), target_, err);
    }
    written += n;
  }
}

void AtomicFileWriter::fail_disk_full(qint64 needed) {
  discard();
  throw disk_full_error(target_, std::max(needed, expected_));
}

void AtomicFileWriter::commit(Durability durability) {
  if (fd_ < 0) throw RuntimeError(QStringLiteral("Cannot write %1: the file is closed").arg(target_));
  const bool synced = durability == Durability::Synced;
  auto abort_with = [&](const QString& what, int err) {
    // A flush can be where the space runs out: the whole file needs it.
    if (is_disk_full(err)) fail_disk_full(size_of(fd_));
    discard();
    fail(what, target_, err);
  };
  if (::fchmod(fd_, mode_) != 0) abort_with(QStringLiteral("Cannot set mode of"), errno);
  if (synced && ::fsync(fd_) != 0) abort_with(QStringLiteral("Cannot flush"), errno);
  // Made read-only while it was written (a large file takes seconds).
  try {
    refuse_read_only(asked_, target_, links_);
  } catch (...) {
    discard();
    throw;
  }
  // Renamed while still locked, so no cleaner takes it for a leftover meanwhile.
  if (::rename(QFile::encodeName(temp_).constData(), QFile::encodeName(target_).constData()) != 0)
    abort_with(QStringLiteral("Cannot replace"), errno);
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) {
    // The data was flushed (or not asked to be) before the rename; only report.
    log("FILE", "closing " + target_ + ": " + QString::fromLocal8Bit(std::strerror(errno)));
  }
  if (synced) fsync_folder(QFileInfo(target_).absolutePath());
}

void AtomicFileWriter::commit_new(Durability durability) {
  if (fd_ < 0) throw RuntimeError(QStringLiteral("Cannot write %1: the file is closed").arg(target_));
  const bool synced = durability == Durability::Synced;
  auto abort_with = [&](const QString& what, int err) {
    if (is_disk_full(err)) fail_disk_full(size_of(fd_));
    discard();
    if (err == EEXIST) throw FileExistsError(target_);
    fail(what, target_, err);
  };
  if (::fchmod(fd_, mode_) != 0) abort_with(QStringLiteral("Cannot set mode of"), errno);
  if (synced && ::fsync(fd_) != 0) abort_with(QStringLiteral("Cannot flush"), errno);
  const QByteArray from = QFile::encodeName(temp_);
  const QByteArray to = QFile::encodeName(target_);
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) abort_with(QStringLiteral("Cannot create"), errno);
    // A file system without the flag: a hard link is as exclusive.
    if (::link(from.constData(), to.constData()) != 0) abort_with(QStringLiteral("Cannot create"), errno);
    ::unlink(from.constData());
  }
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR)
    log("FILE", "closing " + QFile::decodeName(to) + ": " + QString::fromLocal8Bit(std::strerror(errno)));
  if (synced) fsync_folder(QFileInfo(target_).absolutePath());
}

namespace {

bool is_temp_suffix(const QByteArray& name, qsizetype at) {
  if (name.size() - at != 6) return false;
  for (qsizetype i = at; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Removes dir/name when it is a regular file nobody holds locked (a writer
// keeps its temporary locked until it is renamed into place).
bool remove_if_unheld(const QByteArray& dir, const QByteArray& name) {
  const QByteArray path = dir + '/' + name;
  struct stat before {};
  if (::lstat(path.constData(), &before) != 0 || !S_ISREG(before.st_mode)) return false;
  const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat now {};
  const bool removed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &now) == 0 &&
                       now.st_ino == before.st_ino && now.st_dev == before.st_dev &&
                       ::unlink(path.constData()) == 0;
  ::close(fd);
  return removed;
}

// Whether dir/name is a file nobody holds locked.
bool unheld(const QByteArray& dir, const QByteArray& name) {
  const QByteArray path = dir + '/' + name;
  const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

// The hidden names earlier versions wrote under: a Word conversion's
// ".<name>.pdf.part-XXXXXX" and a compression's ".tolvan-gs-XXXXXX.pdf" and
// ".tolvan-pass-XXXXXX.pdf".
bool is_older_temporary(const QByteArray& name) {
  static const QByteArray part = QByteArrayLiteral(".pdf.part-");
  const qsizetype suffix = name.size() - 6;
  if (name.startsWith('.') && suffix > part.size() + 1 && name.mid(suffix - part.size(), part.size()) == part)
    return is_temp_suffix(name, suffix);
  for (const QByteArray& prefix : {QByteArrayLiteral(".tolvan-gs-"), QByteArrayLiteral(".tolvan-pass-")}) {
    if (name.size() == prefix.size() + 10 && name.startsWith(prefix) && name.endsWith(".pdf") &&
        is_temp_suffix(name.left(prefix.size() + 6), prefix.size()))
      return true;
  }
  return false;
}

QStringList hidden_files(const QString& folder) {
  return QDir(folder).entryList({QStringLiteral(".*")},
                                QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

}  // namespace

int remove_stale_temporaries(const QString& target) {
  const QFileInfo info(resolve_link_target(target));
  const QByteArray prefix = temp_prefix(info);
  const QByteArray dir = QFile::encodeName(info.absolutePath());
  int removed = 0;
  // Earlier versions staged a Word conversion as ".<name>.part-XXXXXX".
  const QByteArray older =
      QFile::encodeName(QStringLiteral(".") + info.fileName() + QStringLiteral(".part-"));
  for (const QString& name : hidden_files(info.absolutePath())) {
    const QByteArray encoded = QFile::encodeName(name);
    const bool ours = encoded.startsWith(prefix) && is_temp_suffix(encoded, prefix.size());
    if (!ours && !(encoded.startsWith(older) && is_temp_suffix(encoded, older.size()))) continue;
    removed += remove_if_unheld(dir, encoded) ? 1 : 0;
  }
  return removed;
}

int remove_stale_temporaries_in(const QString& folder) {
  const QByteArray dir = QFile::encodeName(QFileInfo(folder).absoluteFilePath());
  static const QByteArray marker = QByteArrayLiteral(".tmp-");
  int removed = 0;
  for (const QString& name : hidden_files(folder)) {
    const QByteArray encoded = QFile::encodeName(name);
    if (is_older_temporary(encoded)) {
      removed += remove_if_unheld(dir, encoded) ? 1 : 0;
      continue;
    }
    const qsizetype at = encoded.lastIndexOf(marker);
    if (at <= 1) continue;
    const qsizetype suffix = at + marker.size();
    if (is_temp_suffix(encoded, suffix)) {
      removed += remove_if_unheld(dir, encoded) ? 1 : 0;
    } else if (encoded.size() == suffix + 13 && encoded[suffix + 6] == '.' &&
               is_temp_suffix(encoded.left(suffix + 6), suffix) && is_temp_suffix(encoded, suffix + 7)) {
      // The archive library's own file beside a temporary it rewrites: a
      // leftover once that temporary is gone or nobody holds it.
      if (unheld(dir, encoded.left(suffix + 6))) removed += remove_if_unheld(dir, encoded) ? 1 : 0;
    }
  }
  return removed;
}

void write_file_atomic(const QString& path, const QByteArray& data, unsigned mode, Durability durability,
                       Links links) {
  AtomicFileWriter writer(path, mode, links);
  writer.expect_size(data.size());
  writer.write(data);
  writer.commit(durability);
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
