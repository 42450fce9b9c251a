#include "pdf/source.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <mupdf/fitz.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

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

std::mutex& pause_mutex() {
  static std::mutex m;
  return m;
}

std::function<void()>& digest_pause() {
  static std::function<void()> pause;
  return pause;
}

// One pass over fd's first size bytes: their SHA-256 and the file's status
// before and after. Not given up when the status moves meanwhile (a touch
// does not change the bytes); empty when a read failed, the file ended
// early, or stop was set.
struct DigestPass {
  QByteArray digest;
  FileStat before;
  FileStat after;
  bool settled() const { return !digest.isEmpty() && before == after; }
};

DigestPass digest_pass(int fd, qint64 size, const std::atomic<bool>* stop) {
  DigestPass pass;
  pass.before = stat_fd(fd);
  if (!pass.before.valid() || pass.before.size != size) return pass;
  fz_sha256 state;
  fz_sha256_init(&state);
  std::vector<unsigned char> chunk(size_t(1) << 20);
  qint64 offset = 0;
  while (offset < size) {
    if (stop && stop->load()) return pass;
    const ssize_t n = ::pread(
        fd, chunk.data(), static_cast<size_t>(std::min<qint64>(qint64(chunk.size()), size - offset)), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return pass;
    fz_sha256_update(&state, chunk.data(), static_cast<size_t>(n));
    offset += n;
  }
  unsigned char out[32];
  fz_sha256_final(&state, out);
  std::function<void()> pause;
  {
    std::lock_guard lock(pause_mutex());
    pause = digest_pause();
  }
  if (pause) pause();
  pass.after = stat_fd(fd);
  pass.digest = QByteArray(reinterpret_cast<const char*>(out), sizeof(out));
  return pass;
}

// Whether fd still holds the bytes whose digest is read: passes over it until
// one meets a status that held from its start to its end. Other bytes in any
// pass stop it; so does a file that keeps being written.
enum class Verdict { Same, Other };

Verdict compare_in_place(int fd, qint64 size, const QByteArray& read, const std::atomic<bool>* stop,
                         FileStat* settled) {
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    const DigestPass pass = digest_pass(fd, size, stop);
    if (pass.digest.isEmpty() || pass.digest != read) return Verdict::Other;
    if (pass.settled()) {
      *settled = pass.after;
      return Verdict::Same;
    }
  }
  return Verdict::Other;
}

// The SHA-256 of the bytes read while the status was expected, and the status
// time they are known to hold at. When the status moved before or while they
// were read, they are read again under the new status: the same digest then
// shows that the move (a touch, a new mode, the same bytes written) left them
// as they were; other bytes give none.
struct TakenDigest {
  QByteArray digest;
  qint64 ctime_ns = 0;
};

TakenDigest take_digest(int fd, qint64 size, const FileStat& expected, const std::atomic<bool>* stop) {
  const DigestPass pass = digest_pass(fd, size, stop);
  if (pass.digest.isEmpty()) return {};
  if (pass.before == expected && pass.after == expected) return {pass.digest, expected.ctime_ns};
  FileStat now;
  if (compare_in_place(fd, size, pass.digest, stop, &now) != Verdict::Same) return {};
  return {pass.digest, now.ctime_ns};
}

}  // namespace

FileStat FileStat::of(const QString& path) {
  struct stat st {};
  if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
  return stat_from(st);
}

Source::~Source() {
  stop_digest_.store(true);
  if (digest_.valid()) digest_.wait();
  if (read_fd_ >= 0 && read_fd_ != copy_fd_) ::close(read_fd_);
  if (copy_fd_ >= 0) {
    ::unlink(QFile::encodeName(copy_path_).constData());
    ::close(copy_fd_);
  }
}

void Source::settle(const FileStat& renamed) {
  // In place, the file's own status: another program may already have put
  // another file at the path, which this Source still never reads.
  if (in_place()) {
    const FileStat own = stat_fd(read_fd_);
    if (own.valid()) stat_ = own;
    start_digest();
    return;
  }
  if (renamed.device == stat_.device && renamed.inode == stat_.inode) stat_ = renamed;
}

bool Source::intact() const noexcept {
  if (!in_place()) return true;
  if (changed_.load()) return false;
  const FileStat now = stat_fd(read_fd_);
  if (!now.valid() || now.size != stat_.size) return false;
  // Any write moves the status time. So do a rename, a link, a new owner or
  // mode, a touch, and a rewrite with the same bytes, after which the file is
  // still what was read; and a rewrite that set its time back shows only
  // there. At the same size the bytes tell, once per status time, before
  // anything more is read.
  return now.ctime_ns == checked_ctime_.load() || same_bytes_as_read(now);
}

bool Source::compare_pending() const noexcept {
  if (!in_place() || changed_.load()) return false;
  const FileStat now = stat_fd(read_fd_);
  return now.valid() && now.size == stat_.size && now.ctime_ns != checked_ctime_.load();
}

QByteArray Source::digest() const { return taken_digest().first; }

std::pair<QByteArray, qint64> Source::taken_digest() const {
  try {
    if (digest_.valid()) return digest_.get();
  } catch (...) {
  }
  return {};
}

bool Source::same_bytes_as_read(const FileStat& now) const noexcept {
  std::lock_guard lock(check_mutex_);
  if (changed_.load()) return false;
  if (now.ctime_ns == checked_ctime_.load()) return true;
  // The digest, when it is still being taken, looks at a status that moves
  // meanwhile itself.
  const auto [read, known_at] = taken_digest();
  if (read.isEmpty()) {
    // Other bytes came before the bytes read were known, or they could not be read.
    changed_.store(true);
    return false;
  }
  if (now.ctime_ns == known_at) {
    checked_ctime_.store(known_at);
    return true;
  }
  FileStat settled;
  if (compare_in_place(read_fd_, size_, read, nullptr, &settled) == Verdict::Same) {
    checked_ctime_.store(settled.ctime_ns);
    return true;
  }
  changed_.store(true);
  return false;
}

void Source::start_digest() {
  checked_ctime_.store(stat_.ctime_ns);
  const int fd = read_fd_;
  const qint64 size = size_;
  const FileStat read = stat_;
  const std::atomic<bool>* stop = &stop_digest_;
  digest_ = std::async(std::launch::async, [fd, size, read, stop] {
              const TakenDigest taken = take_digest(fd, size, read, stop);
              return std::pair<QByteArray, qint64>(taken.digest, taken.ctime_ns);
            }).share();
}

void Source::set_digest_pause(std::function<void()> pause) {
  std::lock_guard lock(pause_mutex());
  digest_pause() = std::move(pause);
}

qint64 Source::read_at(qint64 offset, char* out, qint64 size) const noexcept {
  if (offset < 0 || size < 0) return -1;
  if (in_memory()) {
    const qint64 n = std::max<qint64>(0, std::min<qint64>(size, bytes_.size() - offset));
    if (n > 0) std::memcpy(out, bytes_.constData() + offset, static_cast<size_t>(n));
    return n;
  }
  // In place, the file is looked at before and after the read: a write that
  // meets the read changes its times first (bytes that came from another
  // program's write are never handed on).
  if (!intact()) return CHANGED;
  const qint64 want = std::min<qint64>(size, std::max<qint64>(0, size_ - offset));
  qint64 got = 0;
  while (got < want) {
    const ssize_t n = ::pread(read_fd_, out + got, static_cast<size_t>(want - got), offset + got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += n;
  }
  if (!intact()) return CHANGED;
  return got;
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

bool Source::make_copy_file() {
  const QString folder = copy_folder();
  const QByteArray folder_name = QFile::encodeName(folder);
  if (::mkdir(folder_name.constData(), 0700) != 0 && errno != EEXIST) return false;
  remove_stale_copies();
  QByteArray name = folder_name + '/' + kCopyPrefix + "XXXXXX";
  // mkostemp: created exclusively, owner-only, never through a planted link.
  const int out = ::mkostemp(name.data(), O_CLOEXEC);
  if (out < 0) return false;
  ::flock(out, LOCK_EX | LOCK_NB);
  copy_fd_ = out;
  copy_path_ = QFile::decodeName(name);
  return true;
}

bool Source::clone_from(int fd) {
  if (!make_copy_file()) return false;
  // The copy shares the file's blocks: it takes no space, and a later write
  // to the file leaves it as it is.
  if (::ioctl(copy_fd_, FICLONE, fd) == 0 && stat_fd(copy_fd_).size == size_) {
    read_fd_ = copy_fd_;
    return true;
  }
  ::unlink(QFile::encodeName(copy_path_).constData());
  ::close(copy_fd_);
  copy_fd_ = -1;
  copy_path_.clear();
  return false;
}

bool Source::take_from(int fd, const QString& path, qint64 memory_limit) {
  const FileStat before = stat_fd(fd);
  if (!before.regular) throw Error(QStringLiteral("not a file: ") + path);
  path_ = path;
  stat_ = before;
  checked_ctime_.store(before.ctime_ns);
  size_ = before.size;
  if (before.size <= memory_limit) {
    if (!read_all(fd, bytes_, before.size)) throw_open_error(path, errno);
    return bytes_.size() == before.size;
  }
  if (clone_from(fd)) return true;
  read_fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (read_fd_ < 0)
    throw Error(QStringLiteral("cannot read ") + path + QStringLiteral(": ") +
                QString::fromLocal8Bit(std::strerror(errno)));
  return true;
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
      const FileStat after = stat_fd(fd);
      settled = whole && at_end(fd, source->size_) && after.same_content_as(source->stat_);
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
    if (settled) {
      if (source->in_place()) source->start_digest();
      return source;
    }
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
