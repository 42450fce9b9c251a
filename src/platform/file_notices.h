#pragma once
// Notices that one of a few files was written, replaced or removed, from the
// system's file events (QFileSystemWatcher). A watch holds a file, not its name: a
// file replaced by a rename, or removed and made again, is no longer the one watched,
// and a name with no file yet cannot be watched at all. rewatch() takes the names as
// they are now; its user calls it after each notice, and now and then without one,
// so that its watch stays on the files the names give.
#include <sys/types.h>

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QFileSystemWatcher;

namespace platform {

class FileNotices {
 public:
  // on_notice runs on this object's thread, from its event loop, once per notice.
  explicit FileNotices(std::function<void()> on_notice);
  ~FileNotices();
  FileNotices(const FileNotices&) = delete;
  FileNotices& operator=(const FileNotices&) = delete;

  // Follows these names from now on (none: nothing is watched).
  void watch(const QStringList& paths);
  // Watches again each name whose file was replaced, made or removed since.
  void rewatch();
  const QStringList& paths() const { return paths_; }
  // Where the notices come from (tests block its signals to lose them).
  QFileSystemWatcher* watcher() const { return watcher_.get(); }

 private:
  struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
  };
  std::unique_ptr<QFileSystemWatcher> watcher_;
  QStringList paths_;
  // The file each watched name had when its watch was set.
  QHash<QString, FileId> watched_;
};

}  // namespace platform
