#include "smart_workspace/application/case_file_import.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "smart_workspace/domain/case_markers.h"
#include "utils/file_access.h"

namespace sw {

ssize_t CaseCopyWriter::write(int fd, const char* data, size_t size) { return ::write(fd, data, size); }

int CaseCopyReader::open(const QByteArray& path) { return ::open(path.constData(), O_RDONLY | O_CLOEXEC); }

}  // namespace sw

template <>
sw::CaseCopyWriter& platform::Seam<sw::CaseCopyWriter>::fallback() {
  static sw::CaseCopyWriter writer;
  return writer;
}

template <>
sw::CaseCopyReader& platform::Seam<sw::CaseCopyReader>::fallback() {
  static sw::CaseCopyReader reader;
  return reader;
}

namespace sw {

namespace {

QByteArray native(const QString& path) { return QFile::encodeName(path); }

QString os_message(int error) { return QString::fromLocal8Bit(::strerror(error)); }

// The error kind a failed system call on `path` stands for.
[[noreturn]] void throw_os_error(int error, const QString& path) {
  const QString message = QStringLiteral("%1: %2").arg(os_message(error), path);
  if (error == EACCES || error == EPERM || error == EROFS) throw PermissionError(message);
  if (error == ENOSPC || error == EDQUOT) throw NoSpaceLeftError(message);
  if (error == ENOENT) throw FileNotFoundError(message);
  if (error == EEXIST) throw FileExistsError(message);
  throw RuntimeError(message);
}

bool lexists(const QString& path) {
  struct stat st {};
  return ::lstat(native(path).constData(), &st) == 0;
}

// The last extension is the text from the last dot, unless that dot opens the name
// or ends it (".profile" and "draft." have none).
std::pair<QString, QString> split_suffix(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot <= 0 || dot == name.size() - 1) return {name, QString()};
  return {name.left(dot), name.mid(dot)};
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the close's own error (some file systems report a full disk only here).
  int close() {
    const int fd = fd_;
    fd_ = -1;
    return fd >= 0 ? ::close(fd) : 0;
  }

 private:
  int fd_;
};

// Copies the bytes of an open source under a hidden temporary name beside
// `target`, with its permission bits and times, and renames it into place only
// while nothing has that name: a copy cut short (a kill, a full disk) never
// leaves a file under the real name. The temporary file goes on any failure.
void copy_contents(int in, const struct stat& source_stat, const QString& source, const QString& target) {
  platform::AtomicFileWriter out(target, source_stat.st_mode & 07777);
  auto fail = [&](int error, const QString& path) {
    out.discard();
    throw_os_error(error, path);
  };
  if (::lseek(in, 0, SEEK_SET) != 0) fail(errno, source);
  CaseCopyWriter& writer = platform::Seam<CaseCopyWriter>::get();
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(errno, source);
    }
    if (got == 0) break;
    ssize_t done = 0;
    while (done < got) {
      const ssize_t put = writer.write(out.fd(), buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        fail(errno, target);
      }
      if (put == 0) fail(ENOSPC, target);
      done += put;
    }
  }
  const struct timespec times[2] = {source_stat.st_atim, source_stat.st_mtim};
  if (::futimens(out.fd(), times) != 0) fail(errno, target);
  out.commit_new();
}

// Copies one regular file to a free name in `directory` and returns the new path.
QString copy_file_to_free_name(const QString& source, const QString& directory, const QString& name) {
  Fd in(platform::Seam<CaseCopyReader>::get().open(native(source)));
  if (in.get() < 0) throw_os_error(errno, source);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) throw_os_error(errno, source);
  if (!S_ISREG(st.st_mode)) throw FileNotFoundError(source);
  // Another writer may take the free name before the copy is in place: try the next.
  for (int attempt = 0;; ++attempt) {
    const QString target = unique_destination_path(directory, name);
    // What a copy killed half-way left of this name is nobody's: it goes first.
    platform::remove_stale_temporaries(target);
    try {
      copy_contents(in.get(), st, source, target);
      return target;
    } catch (const FileExistsError&) {
      if (attempt < 8) continue;
      throw;
    }
  }
}

struct DirKey {
  dev_t dev;
  ino_t ino;
  bool operator==(const DirKey&) const = default;
};
size_t qHash(const DirKey& key, size_t seed = 0) {
  return qHashMulti(seed, quint64(key.dev), quint64(key.ino));
}

std::optional<DirKey> dir_key(const QString& path) {
  struct stat st {};
  if (::stat(native(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return DirKey{st.st_dev, st.st_ino};
}

class TreeCopy {
 public:
  QStringList failures;

  void copy_dir(const QString& source, const QString& target) {
    for (const QString& name : list_names(source)) {
      // Another case's marker would make the copy open as that case.
      if (name == CASE_MARKER_FILENAME) continue;
      const QString from = source + QLatin1Char('/') + name;
      const QString to = target + QLatin1Char('/') + name;
      struct stat st {};
      // Links are copied as what they point to.
      if (::stat(native(from).constData(), &st) != 0) {
        failures << QStringLiteral("%1: %2").arg(os_message(errno), from);
        continue;
      }
      if (S_ISDIR(st.st_mode)) {
        const DirKey key{st.st_dev, st.st_ino};
        // A link back to a folder already copied (or into the copy) would never end.
        if (visited_.contains(key)) {
          platform::log("CASE-IMPORT", "not following a folder link back into the copy: " + from);
          continue;
        }
        visited_.insert(key);
        if (::mkdir(native(to).constData(), 0700) != 0) {
          const int error = errno;
          if (error == ENOSPC || error == EDQUOT) throw_os_error(error, to);
          failures << QStringLiteral("%1: %2").arg(os_message(error), to);
          continue;
        }
        if (const auto made = dir_key(to)) visited_.insert(*made);
        copy_dir(from, to);
        ::chmod(native(to).constData(), st.st_mode & 07777);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, native(to).constData(), times, 0);
        continue;
      }
      if (!S_ISREG(st.st_mode)) {
        // Reading a pipe or a device would hang or never end.
        failures << QStringLiteral("Not a regular file: %1").arg(from);
        continue;
      }
      try {
        const QString readable = ensure_readable_source(from);
        copy_file_to_free_name(readable, target, name);
      } catch (const CloudFileNotAvailableError&) {
        throw;
      } catch (const NoSpaceLeftError&) {
        throw;
      } catch (const std::exception& e) {
        failures << error_text(e);
      }
    }
  }

  // Entry names in byte order. A name that is not valid text cannot be carried by
  // the case's records and is reported instead of silently left out.
  QStringList list_names(const QString& folder) {
    QStringList names;
    DIR* dir = ::opendir(native(folder).constData());
    if (!dir) {
      failures << QStringLiteral("%1: %2").arg(os_message(errno), folder);
      return names;
    }
    std::vector<QByteArray> raw;
    while (const struct dirent* entry = ::readdir(dir)) {
      const QByteArray name(entry->d_name);
      if (name != "." && name != "..") raw.push_back(name);
    }
    ::closedir(dir);
    std::sort(raw.begin(), raw.end());
    for (const QByteArray& name : raw) {
      const QString text = QFile::decodeName(name);
      if (QFile::encodeName(text) != name) {
        failures << QStringLiteral("File name is not valid UTF-8, not copied: %1/%2").arg(folder, text);
        continue;
      }
      names << text;
    }
    return names;
  }

  void mark_visited(const QString& path) {
    if (const auto key = dir_key(path)) visited_.insert(*key);
  }

 private:
  QSet<DirKey> visited_;
};

}  // namespace

QString expand_user(const QString& path) {
  if (path == QLatin1String("~")) return QDir::homePath();
  if (path.startsWith(QLatin1String("~/"))) return QDir::homePath() + path.mid(1);
  return path;
}

bool path_is_within_case(const QString& path, const QString& case_root) {
  const QString p = platform::resolve_path(expand_user(path));
  const QString root = platform::resolve_path(expand_user(case_root));
  if (p == root) return true;
  if (root == QLatin1String("/")) return p.startsWith(QLatin1Char('/'));
  return p.startsWith(root) && p.size() > root.size() && p.at(root.size()) == QLatin1Char('/');
}

QString unique_destination_path(const QString& directory, const QString& name) {
  const QString dir = platform::resolve_path(expand_user(directory));
  const QString first = dir + QLatin1Char('/') + name;
  if (!lexists(first)) return first;
  const auto [stem, suffix] = split_suffix(name);
  for (int counter = 1;; ++counter) {
    const QString candidate =
        dir + QLatin1Char('/') + QStringLiteral("%1 (%2)%3").arg(stem).arg(counter).arg(suffix);
    if (!lexists(candidate)) return candidate;
  }
}

QString ensure_readable_source(const QString& path) {
  const QString expanded = expand_user(path);
  try {
    utils::prepare_local_file_access(expanded);
  } catch (const CloudFileNotAvailableError&) {
    // Bytes that can be read now are enough, whatever the probe says.
    if (!utils::file_has_local_bytes(expanded)) throw;
  }
  return platform::resolve_path(expanded);
}

QString copy_file_into_case_folder(const QString& source, const QString& case_root) {
  const QString readable = ensure_readable_source(source);
  const QString root = platform::resolve_path(expand_user(case_root));
  if (!QFileInfo(readable).isFile()) throw FileNotFoundError(source);
  if (path_is_within_case(readable, root)) return readable;
  if (!platform::make_dirs(root, 0755)) throw_os_error(errno ? errno : EACCES, root);
  return copy_file_to_free_name(readable, root, QFileInfo(readable).fileName());
}

QString copy_folder_into_case_folder(const QString& source_folder, const QString& case_root) {
  const QString expanded = expand_user(source_folder);
  if (!QFileInfo(expanded).isDir()) throw NotADirectoryError(source_folder);
  const QString source = platform::resolve_path(expanded);
  const QString root = platform::resolve_path(expand_user(case_root));
  if (path_is_within_case(source, root)) return source;
  // Copying a folder into its own subfolder would copy the copy until the disk is full.
  if (path_is_within_case(root, source))
    throw ValueError(QStringLiteral("Cannot copy a folder into a folder inside it: %1").arg(source_folder));
  if (!platform::make_dirs(root, 0755)) throw_os_error(errno ? errno : EACCES, root);
  // The name the user sees, also when the folder given is a link to another.
  QString name = QFileInfo(QDir::cleanPath(expanded)).fileName();
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
    name = QFileInfo(source).fileName();
  if (name.isEmpty()) name = QStringLiteral("folder");

  const QString target = unique_destination_path(root, name);
  if (::mkdir(native(target).constData(), 0700) != 0) throw_os_error(errno, target);
  TreeCopy copy;
  copy.mark_visited(source);
  copy.mark_visited(target);
  try {
    copy.copy_dir(source, target);
  } catch (const NoSpaceLeftError&) {
    // A half copy of a folder is worse than none: the next sync would link it.
    QDir(target).removeRecursively();
    throw;
  }
  struct stat st {};
  if (::stat(native(source).constData(), &st) == 0) {
    ::chmod(native(target).constData(), st.st_mode & 07777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, native(target).constData(), times, 0);
  }
  if (!copy.failures.isEmpty())
    throw RuntimeError(QStringLiteral("Some files could not be copied:\n") +
                       copy.failures.join(QLatin1Char('\n')));
  return target;
}

bool is_single_path_segment(const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
  return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

}  // namespace sw
