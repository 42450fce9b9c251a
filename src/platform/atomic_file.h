#pragma once
// Files are never written in place: a temporary file in the target's folder is
// written, flushed and fsynced, then renamed over the target, then the folder
// is fsynced. A target that is a symbolic link is written through: the file it
// points to is replaced (its temporary beside that file) and the link stays. Failures throw PermissionError,
// FileNotFoundError (no such folder), DiskFullError (no space, platform/disk_full.h) or RuntimeError and
// leave no temporary file behind. A target the user may not write (a
// read-only file, or a folder where no file may be made) is never replaced:
// ReadOnlyError (platform/errors.h), naming the path as given.
#include <QByteArray>
#include <QString>

namespace platform {

// Unsynced skips both fsyncs: readers still never see half a file, but the
// last write may be lost on a power cut (files rewritten very often).
enum class Durability { Synced, Unsynced };

// Follow writes through a target that is a symbolic link (a document the user
// reached through a link); Replace replaces the link itself, for the program's own
// files inside folders others may have filled (a planted link must not redirect them).
enum class Links { Follow, Replace };

// mode is the permission of the new file (0600 for anything holding a secret).
void write_file_atomic(const QString& path, const QByteArray& data, unsigned mode = 0644,
                       Durability durability = Durability::Synced, Links links = Links::Follow);

// Flushes a written file to the disk; throws (RuntimeError and kin) when it cannot.
void fsync_file(const QString& path);

// Flushes a folder's entries (a rename in it) to the disk, as far as the system allows.
void fsync_folder(const QString& dir);

// The file a path finally names when it is a symbolic link (a chain of links
// followed, relative ones against their own folder), absolute; the path itself,
// absolute, when it is no link. A dangling link gives the path it points to.
QString resolve_link_target(const QString& path);

// Renames src over dst (replacing it) and fsyncs dst's folder.
void replace_file(const QString& src, const QString& dst);

// A file being written beside its target: created exclusively (O_EXCL) under
// a hidden, unpredictable name in the target's folder, owner-only until
// commit() gives it its final mode and renames it over the target. It is held
// under an advisory lock while open, so a later writer of the same target can
// tell a leftover of a killed process (no lock) from a write in progress.
// Destroyed without commit(), it is removed.
class AtomicFileWriter {
 public:
  // mode: the permission of the committed file; 0 keeps the target's current
  // permission, or 0666 less the umask for a new file. Throws like write_file_atomic.
  explicit AtomicFileWriter(const QString& target, unsigned mode = 0, Links links = Links::Follow);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  int fd() const { return fd_; }
  const QString& temp_path() const { return temp_; }
  const QString& target() const { return target_; }
  // The whole size of what is to be written, when the caller knows it (a copy
  // of a file written in chunks): a full disk is then told with it rather
  // than with what had been written by then.
  void expect_size(qint64 bytes) { expected_ = bytes; }
  // Writes the whole buffer at the current position.
  void write(const QByteArray& data);
  // Flushes (unless Unsynced), sets the final mode, closes and renames over the target.
  void commit(Durability durability = Durability::Synced);
  // Closes and removes the temporary file (also done by the destructor).
  void discard() noexcept;
  // As commit(), but only while nothing has the target's name: a file that
  // appeared there meanwhile is never replaced (FileExistsError; the temporary
  // file is removed).
  void commit_new(Durability durability = Durability::Synced);
  // Removes the temporary file and throws DiskFullError for the target: it
  // needs needed (at least what expect_size said) and has what is free once
  // the temporary's own bytes are gone. For writers that fill fd() themselves.
  [[noreturn]] void fail_disk_full(qint64 needed);

 private:
  QString target_;
  QString asked_;  // the path as the caller gave it
  Links links_ = Links::Follow;
  QString temp_;
  int fd_ = -1;
  unsigned mode_ = 0;
  qint64 expected_ = -1;
};

// Locks a temporary file or folder just made at path (fd open on it) until fd is
// closed, which tells a live run from a killed one's leftover to the sweeps below,
// and says whether path is still that file: a sweep that came between the making
// and the lock removed it (it holds the lock only while it removes, so this waits
// for it, but no longer than TEMPORARY_LOCK_WAIT_MS: a sweep stalled there must
// not stall the write). On false the caller lets the name go
// (release_new_temporary) and makes another.
constexpr qint64 TEMPORARY_LOCK_WAIT_MS = 1000;
bool hold_new_temporary(int fd, const QByteArray& path);

// Closes fd of a temporary that hold_new_temporary did not hold and removes
// path (a file, or an empty folder) when it still is that temporary.
void release_new_temporary(int fd, const QByteArray& path);

// Removes what killed writers of target left in its folder (the folder of the
// file a link target points to): hidden temporary files of that name that no
// live writer holds. Never follows the temporaries' own links; errors
// are ignored. Returns how many were removed.
int remove_stale_temporaries(const QString& target);

// The same for every target in folder: hidden ".<name>.tmp-XXXXXX" files no
// live writer holds (and what the archive library left of one, a further
// ".XXXXXX"), for a folder the program looks at again (a document opened from
// it, a case's folder synced). Returns how many were removed.
int remove_stale_temporaries_in(const QString& folder);

// Reads a whole file; absent when it is missing or unreadable.
bool read_file(const QString& path, QByteArray& out);

}  // namespace platform
