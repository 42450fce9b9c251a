#pragma once
// The bytes a document reads, taken from its file once. MuPDF reads a file
// lazily, page by page: another program rewriting the file in place (cat >
// file, cp onto it) would feed its bytes to the pages not read yet. A Source
// holds the file's content as it was when it was read: in memory; above a
// size, in a copy that shares the file's blocks (a reflink, where the file
// system has them), so it costs no space; otherwise read in place through a
// descriptor of its own, which keeps the file even when it is deleted or
// another is renamed over it, and whose reads are refused once the file is no
// longer as it was read (an in-place rewrite: another size, or other bytes
// found once its times moved): a document
// then fails to read, it does not go on with the other program's bytes. No
// full copy is made.
//
// A Source never changes once made and may be shared by documents on several
// threads (each opens its own MuPDF document over it).
#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

namespace pdf {

// What names a file's content cheaply: the file (device and inode), its size
// and its modification time in nanoseconds.
struct FileStat {
  qint64 device = -1;
  qint64 inode = -1;
  qint64 size = -1;
  qint64 mtime_ns = 0;
  qint64 ctime_ns = 0;  // changes with any write, even one that sets the time back
  bool regular = false;

  bool valid() const { return inode >= 0; }
  bool operator==(const FileStat&) const = default;
  // Same file, same size, same time.
  bool same_content_as(const FileStat& other) const {
    return valid() && other.valid() && device == other.device && inode == other.inode && size == other.size &&
           mtime_ns == other.mtime_ns && regular == other.regular;
  }
  // The path as it is now (follows links); invalid when nothing is there or it cannot be looked at.
  static FileStat of(const QString& path);
};

class Source {
 public:
  // Files up to this size are held in memory; larger ones in a block-sharing
  // copy or in place (a scan of a few hundred pages would otherwise stay in
  // memory whole as long as it is open).
  static constexpr qint64 MEMORY_LIMIT = qint64(32) << 20;

  // Reads the whole file. Retries while another program writes it meanwhile
  // and gives up (pdf::Error) when it keeps changing; a missing or unreadable
  // file throws FileNotFoundError / PermissionError.
  static std::shared_ptr<const Source> read_file(const QString& path, qint64 memory_limit = MEMORY_LIMIT);
  // What this program has just written through fd (a save's temporary file,
  // opened for reading and writing, before it is renamed to path): those
  // bytes, not what path holds by the time it is read again, are the
  // document's. Read back once, so a save never holds its output twice.
  static std::shared_ptr<Source> read_written(int fd, const QString& path,
                                              qint64 memory_limit = MEMORY_LIMIT);
  // The file as it is after that rename (same inode, new status time); only
  // before the Source is shared.
  void settle(const FileStat& renamed);

  ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // The file read, and what it was when read.
  const QString& path() const { return path_; }
  const FileStat& stat() const { return stat_; }
  qint64 size() const { return size_; }
  bool in_memory() const { return read_fd_ < 0; }
  // Read from the file itself (no copy could share its blocks).
  bool in_place() const { return read_fd_ >= 0 && copy_path_.isEmpty(); }
  // The content when in memory (never detach it: documents read its buffer).
  const QByteArray& bytes() const { return bytes_; }
  // The block-sharing copy (owner-only, removed with the Source); empty
  // when in memory or in place.
  const QString& copy_path() const { return copy_path_; }
  // Up to size bytes from offset into out (any thread); how many were read,
  // 0 at the end, -1 on a read error, CHANGED when the file read in place is
  // no longer as it was read (nothing of it is given then).
  static constexpr qint64 CHANGED = -2;
  qint64 read_at(qint64 offset, char* out, qint64 size) const noexcept;
  // False once the file read in place changed since it was read (its size,
  // or other bytes, or marked changed); always true in memory and for a copy.
  // When its times moved at the same size (a touch, a new mode, a rewrite
  // with the same bytes or one that set its time back), its bytes are
  // compared with those read before anything more is read (once per status
  // time), and other bytes stop the reads for good.
  bool intact() const noexcept;
  // Whether intact() would read the file now to compare its bytes (its
  // status time moved since they were last compared).
  bool compare_pending() const noexcept;
  // In place, the SHA-256 of the bytes read (waits until it is taken; empty
  // when other bytes came before it could be, or when not read in place). A
  // status change while it is taken does not stop the reads: the bytes are
  // read again under the new status, and only other bytes stop them.
  QByteArray digest() const;
  // The file read in place was found to hold other bytes than were read (a
  // rewrite that kept its size and set its time back): no more reads.
  void mark_changed() const noexcept { changed_.store(true); }

  // Where private copies are made (created owner-only on use); the default
  // is "open-copies" in the program's settings folder.
  static void set_copy_folder(const QString& folder);
  static QString copy_folder();
  // Removes the copies that no live Source holds (what a killed run left);
  // returns how many went.
  static int remove_stale_copies();

  // Called on a digest's thread once a pass has read the bytes, before it
  // looks at the file's status again (tests change the file there); empty
  // for none.
  static void set_digest_pause(std::function<void()> pause);

 private:
  Source() = default;
  // A new empty private copy, held locked (copy_fd_, copy_path_); false when
  // none can be made.
  bool make_copy_file();
  // A copy of fd sharing its blocks (FICLONE); false where the file systems
  // cannot (then nothing is left behind).
  bool clone_from(int fd);
  // Reads fd's bytes as they are now; false when fewer than its size came.
  bool take_from(int fd, const QString& path, qint64 memory_limit);
  // In place: the digest of the file's bytes as read, taken on a thread of
  // its own so the open does not wait for it.
  void start_digest();
  // In place, the status time moved: whether the bytes are still those read.
  bool same_bytes_as_read(const FileStat& now) const noexcept;
  // The digest (waits for it) and the status time its bytes are known at.
  std::pair<QByteArray, qint64> taken_digest() const;

  QString path_;
  FileStat stat_;
  qint64 size_ = 0;
  QByteArray bytes_;
  QString copy_path_;
  int copy_fd_ = -1;  // held with a lock while the copy is in use
  int read_fd_ = -1;  // what reads go to: the copy, or the file itself in place
  mutable std::atomic<bool> changed_{false};
  // The status time whose bytes were found to be those read.
  mutable std::atomic<qint64> checked_ctime_{0};
  mutable std::mutex check_mutex_;
  std::atomic<bool> stop_digest_{false};
  std::shared_future<std::pair<QByteArray, qint64>> digest_;  // empty when it could not be taken
};

}  // namespace pdf
