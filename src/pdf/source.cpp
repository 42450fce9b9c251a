#include "pdf/source.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "pdf/errors.h"
#include "platform/data_paths.h"

namespace pdf {

namespace {

constexpr int kReadAttempts = 3;
const char kCopyPrefix[] = "open-";

FileStat stat_from(const struct stat& st) {
  FileStat s;
  s.device = static_cast<qint64>(st.st_dev);
  s.inode = static_cast<qint64>(st.st_ino);
  s.size = static_cast<qint64>(st.st_size);
  s.mtime_ns = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.ctime_ns = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  s.regular = S_ISREG(st.st_mode);
  return s;
}

FileStat stat_fd(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return stat_from(st);
}

std::mutex& folder_mutex() {
  static std::mutex m;
  return m;
}

QString& folder_override() {
  static QString folder;
  return folder;
}

[[noreturn]] void throw_open_error(const QString& path, int err) {
  const QString text = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(err)));
  if (err == ENOENT || err == ENOTDIR) throw FileNotFoundError(QStringLiteral("File not found: ") + path);
  if (err == EACCES || err == EPERM) throw PermissionError(QStringLiteral("Permission denied: ") + path);
  throw Error(QStringLiteral("cannot read ") + text);
}

// Reads up to want bytes from fd's start; false on a read error.
bool read_all(int fd, QByteArray& out, qint64 want) {
  out.resize(want);
  qint64 got = 0;
  while (got < want) {
    const ssize_t n = ::pread(fd, out.data() + got, static_cast<size_t>(want - got), got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += n;
  }
  out.resize(got);
  return true;
}

// The file ends where its size said (a file grown meanwhile shows it here).
bool at_end(int fd, qint64 offset) {
  char byte;
  ssize_t n;
  do {
    n = ::pread(fd, &byte, 1, offset);
  } while (n < 0 && errno == EINTR);
  return n == 0;
}

}  // namespace

FileStat FileStat::of(const QString& path) {
  struct stat st {};
  if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
  return stat_from(st);
}

Source::~Source() {
  if (copy_fd_ >= 0) {
    ::unlink(QFile::encodeName(copy_path_).constData());
    ::close(copy_fd_);
  }
}

void Source::set_copy_folder(const QString& folder) {
  std::lock_guard lock(folder_mutex());
  folder_override() = folder;
}

QString Source::copy_folder() {
  {
    std::lock_guard lock(folder_mutex());
    if (!folder_override().isEmpty()) return folder_override();
  }
  return QDir(platform::data_paths().settings_dir()).filePath(QStringLiteral("open-copies"));
}

int Source::remove_stale_copies() {
  const QByteArray folder = QFile::encodeName(copy_folder());
  DIR* dir = ::opendir(folder.constData());
  if (!dir) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strncmp(entry->d_name, kCopyPrefix, sizeof(kCopyPrefix) - 1) != 0) continue;
    const QByteArray path = folder + '/' + entry->d_name;
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    // A live Source holds its copy locked; a killed run's copy is free.
    struct stat before {};
    struct stat now {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &before) == 0 &&
        ::lstat(path.constData(), &now) == 0 && now.st_ino == before.st_ino &&
        ::unlink(path.constData()) == 0)
      ++removed;
    ::close(fd);
  }
  ::closedir(dir);
  return removed;
}

void Source::make_copy_file() {
  const QString folder = copy_folder();
  const QByteArray folder_name = QFile::encodeName(folder);
  if (::mkdir(folder_name.constData(), 0700) != 0 && errno != EEXIST)
    throw Error(QStringLiteral("cannot make a private copy in ") + folder);
  remove_stale_copies();
  QByteArray name = folder_name + '/' + kCopyPrefix + "XXXXXX";
  // mkostemp: created exclusively, owner-only, never through a planted link.
  const int out = ::mkostemp(name.data(), O_CLOEXEC);
  if (out < 0) throw Error(QStringLiteral("cannot make a private copy in ") + folder);
  ::flock(out, LOCK_EX | LOCK_NB);
  copy_fd_ = out;
  copy_path_ = QFile::decodeName(name);
}

bool Source::copy_from(int fd) {
  make_copy_file();
  const int out = copy_fd_;
  off_t in_offset = 0;
  qint64 copied = 0;
  while (copied < size_) {
    ssize_t n = ::copy_file_range(fd, &in_offset, out, nullptr, static_cast<size_t>(size_ - copied), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    copied += n;
  }
  if (copied != size_) {
    // copy_file_range refused (another file system, an old kernel): copy by hand.
    if (::ftruncate(out, 0) != 0) throw Error(QStringLiteral("cannot write a private copy"));
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    copied = 0;
    while (copied < size_) {
      const ssize_t n = ::pread(fd, chunk.data(), static_cast<size_t>(chunk.size()), copied);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      qint64 written = 0;
      while (written < n) {
        const ssize_t w =
            ::pwrite(out, chunk.constData() + written, static_cast<size_t>(n - written), copied + written);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) throw Error(QStringLiteral("cannot write a private copy"));
        written += w;
      }
      copied += n;
    }
  }
  return copied == size_;
}

bool Source::take_from(int fd, const QString& path, qint64 memory_limit) {
  const FileStat before = stat_fd(fd);
  if (!before.regular) throw Error(QStringLiteral("not a file: ") + path);
  path_ = path;
  stat_ = before;
  size_ = before.size;
  if (before.size <= memory_limit) {
    if (!read_all(fd, bytes_, before.size)) throw_open_error(path, errno);
    return bytes_.size() == before.size;
  }
  return copy_from(fd);
}

std::shared_ptr<const Source> Source::read_file(const QString& path, qint64 memory_limit) {
  const QByteArray name = QFile::encodeName(path);
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw_open_error(path, errno);
    std::shared_ptr<Source> source(new Source());
    bool settled = false;
    try {
      const bool whole = source->take_from(fd, path, memory_limit);
      // Written meanwhile (other size or time, or more bytes than it had): read again.
      settled = whole && at_end(fd, source->size_) && stat_fd(fd).same_content_as(source->stat_);
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
    if (settled) return source;
  }
  throw Error(QStringLiteral("the file kept changing while it was read: ") + path);
}

std::shared_ptr<Source> Source::read_written(int fd, const QString& path, qint64 memory_limit) {
  std::shared_ptr<Source> source(new Source());
  if (!source->take_from(fd, path, memory_limit))
    throw Error(QStringLiteral("cannot read back what was written: ") + path);
  return source;
}

}  // namespace pdf
