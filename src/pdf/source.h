#pragma once
// The bytes a document reads, taken from its file once. MuPDF reads a file
// lazily, page by page: another program rewriting the file in place (cat >
// file, cp onto it) would feed its bytes to the pages not read yet. A Source
// holds the file's content as it was when it was read, in memory, or above a
// size in a private copy of its own, so what a document shows and saves is
// always what the file held then.
//
// A Source never changes once made and may be shared by documents on several
// threads (each opens its own MuPDF document over it).
#include <QByteArray>
#include <QString>
#include <memory>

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
  // Files up to this size are held in memory; larger ones in a private copy.
  static constexpr qint64 MEMORY_LIMIT = qint64(256) << 20;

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
  void settle(const FileStat& renamed) { stat_ = renamed; }

  ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // The file read, and what it was when read.
  const QString& path() const { return path_; }
  const FileStat& stat() const { return stat_; }
  qint64 size() const { return size_; }
  bool in_memory() const { return copy_path_.isEmpty(); }
  // The content when in memory (never detach it: documents read its buffer).
  const QByteArray& bytes() const { return bytes_; }
  // The private copy otherwise (owner-only, removed with the Source).
  const QString& copy_path() const { return copy_path_; }

  // Where private copies are made (created owner-only on use); the default
  // is "open-copies" in the program's settings folder.
  static void set_copy_folder(const QString& folder);
  static QString copy_folder();
  // Removes the copies that no live Source holds (what a killed run left);
  // returns how many went.
  static int remove_stale_copies();

 private:
  Source() = default;
  // A new empty private copy, held locked (copy_fd_, copy_path_).
  void make_copy_file();
  // Copies size_ bytes of fd into a new private copy; false when fewer came.
  bool copy_from(int fd);
  // Reads fd's bytes as they are now; false when fewer than its size came.
  bool take_from(int fd, const QString& path, qint64 memory_limit);

  QString path_;
  FileStat stat_;
  qint64 size_ = 0;
  QByteArray bytes_;
  QString copy_path_;
  int copy_fd_ = -1;  // held with a lock while the copy is in use
};

}  // namespace pdf
