/*
 * Keeps a file watcher on the files that a list of names leads to at present. watch() swaps the
 * list, and rewatch() compares each name's device and inode with those noted when its watch was
 * set.
 */
#include "platform/file_notices.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileSystemWatcher>
#include <optional>
#include <utility>

namespace platform {

FileNotices::FileNotices(std::function<void()> on_notice) : watcher_(std::make_unique<QFileSystemWatcher>()) {
  QObject::connect(watcher_.get(), &QFileSystemWatcher::fileChanged, watcher_.get(),
                   [on_notice = std::move(on_notice)](const QString&) { on_notice(); });
}

FileNotices::~FileNotices() = default;

void FileNotices::watch(const QStringList& paths) {
  if (paths != paths_) {
    if (!watcher_->files().isEmpty()) watcher_->removePaths(watcher_->files());
    watched_.clear();
    paths_ = paths;
  }
  rewatch();
}

void FileNotices::rewatch() {
  for (const QString& path : std::as_const(paths_)) {
    struct stat info {};
    std::optional<FileId> now;
    // stat follows links, so a link pointed at another file counts as a replaced file.
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) now = FileId{info.st_dev, info.st_ino};
    const bool watching = watcher_->files().contains(path);
    if (now && watching && watched_.value(path) == *now) continue;
    // The old watch has to go first, because addPath refuses a path that is already watched.
    if (watching) watcher_->removePath(path);
    watched_.remove(path);
    // A name the system cannot watch (no file, no watches left) is tried again next time.
    if (now && watcher_->addPath(path)) watched_.insert(path, *now);
  }
}

}  // namespace platform
