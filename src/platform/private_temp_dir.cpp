#include "platform/private_temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/atomic_file.h"
#include "platform/disk_full.h"

namespace platform {

namespace {

int open_folder(const QByteArray& path) {
  return ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool is_random_suffix(const char* s) {
  int n = 0;
  for (; s[n] != '\0'; ++n) {
    const char c = s[n];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return n == 6;
}

}  // namespace

PrivateTempDir::PrivateTempDir(const QString& prefix, const QString& parent) {
  remove_stale_temp_dirs({prefix}, parent);
  // A sweep (another run's start, a case folder's sync) can take the new folder
  // for a killed run's leftover in the moment before it is locked and remove it:
  // the folder is then made again under a new name.
  constexpr int attempts = 8;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    QByteArray tmpl = QFile::encodeName(parent + QLatin1Char('/') + prefix) + "-XXXXXX";
    // mkdtemp: owner-only, never through a planted link.
    if (!Seam<FileWrites>::get().create_temporary_folder(tmpl.data())) {
      error_ = qt_error_string(errno);
      return;
    }
    const int fd = open_folder(tmpl);
    if (fd < 0) {
      ::rmdir(tmpl.constData());
      continue;
    }
    // Held until this object goes.
    if (hold_new_temporary(fd, tmpl)) {
      path_ = QFile::decodeName(tmpl);
      lock_fd_ = fd;
      return;
    }
    release_new_temporary(fd, tmpl);
  }
  error_ = qt_error_string(EAGAIN);
}

PrivateTempDir::~PrivateTempDir() {
  if (!isValid()) return;
  QDir(path_).removeRecursively();
  ::close(lock_fd_);
}

QString run_temp_dir(const QString& prefix) {
  static std::mutex mutex;
  static std::map<QString, std::unique_ptr<PrivateTempDir>> dirs;
  std::lock_guard lock(mutex);
  std::unique_ptr<PrivateTempDir>& dir = dirs[prefix];
  const QString parent = QDir::tempPath();
  if (!dir || !dir->isValid() || !QFileInfo(dir->path()).isDir() ||
      QFileInfo(dir->path()).absolutePath() != QFileInfo(parent).absoluteFilePath()) {
    dir.reset();
    dir = std::make_unique<PrivateTempDir>(prefix, parent);
  }
  return dir->isValid() ? dir->path() : QString();
}

int remove_stale_temp_dirs(const QStringList& prefixes, const QString& parent) {
  const QByteArray folder = QFile::encodeName(parent);
  DIR* dir = ::opendir(folder.constData());
  if (!dir) return 0;
  QList<QByteArray> names;
  for (const QString& prefix : prefixes) names << QFile::encodeName(prefix) + '-';
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    bool ours = false;
    for (const QByteArray& name : names)
      ours = ours || (std::strncmp(entry->d_name, name.constData(), name.size()) == 0 &&
                      is_random_suffix(entry->d_name + name.size()));
    if (!ours) continue;
    const QByteArray path = folder + '/' + entry->d_name;
    const int fd = open_folder(path);
    if (fd < 0) continue;
    // Only this user's own folders, and only those no live run holds locked.
    struct stat held {};
    struct stat now {};
    if (::fstat(fd, &held) == 0 && held.st_uid == ::getuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(path.constData(), &now) == 0 && now.st_ino == held.st_ino && now.st_dev == held.st_dev &&
        QDir(QFile::decodeName(path)).removeRecursively())
      ++removed;
    ::close(fd);
  }
  ::closedir(dir);
  return removed;
}

}  // namespace platform
