#pragma once
// Folders the program's children write into (a conversion's output, a
// compression's scratch files) live under the system's temporary folder, where a
// killed run would leave them for good: each is held under a lock while its run
// lives, so a later start can tell a leftover from a folder in use.
#include <QDir>
#include <QString>
#include <QStringList>

namespace platform {

// "<parent>/<prefix>-XXXXXX", owner-only, locked while this object lives and
// removed with everything in it when it is destroyed. What killed runs left
// under the same prefix is removed first.
class PrivateTempDir {
 public:
  explicit PrivateTempDir(const QString& prefix, const QString& parent = QDir::tempPath());
  ~PrivateTempDir();
  PrivateTempDir(const PrivateTempDir&) = delete;
  PrivateTempDir& operator=(const PrivateTempDir&) = delete;

  bool isValid() const { return lock_fd_ >= 0; }
  QString path() const { return isValid() ? path_ : QString(); }
  QString errorString() const { return error_; }

 private:
  QString path_;
  QString error_;
  int lock_fd_ = -1;
};

// A PrivateTempDir that lives as long as the program, one per prefix (files the
// program hands on and keeps until it ends: signatures on their way to the
// library, images re-encoded for a page): made on first use, made anew when it
// is gone (a cleaner of the temporary folder took it) or the temporary folder
// changed, removed at exit. Its path, or empty when it cannot be made.
QString run_temp_dir(const QString& prefix);

// Removes the folders "<prefix>-XXXXXX" in parent, for each prefix, that belong
// to this user and that no live run holds: what killed runs left. Never follows
// links. Returns how many were removed.
int remove_stale_temp_dirs(const QStringList& prefixes, const QString& parent = QDir::tempPath());

}  // namespace platform
