#pragma once
// A write that found its file system (or the user's quota) full, told with
// where and how much, so the window can say it in the user's language.
#include <sys/types.h>

#include <QString>

#include "platform/errors.h"
#include "platform/seam.h"

// The file being written (its name), the folder whose file system is full,
// about how much the write needs and how much was free then (-1 where not
// known). The message says the same in English, for the log.
class DiskFullError : public RuntimeError {
 public:
  DiskFullError(const QString& file, const QString& folder, qint64 needed, qint64 free_bytes);
  const char* kind() const noexcept override { return "DiskFullError"; }
  const QString& file() const { return file_; }
  const QString& folder() const { return folder_; }
  qint64 needed() const { return needed_; }
  qint64 free_bytes() const { return free_; }

 private:
  QString file_;
  QString folder_;
  qint64 needed_;
  qint64 free_;
};

namespace platform {

// The errors of a full file system or quota (ENOSPC, EDQUOT).
bool is_disk_full(int err);

// The error of a write of target that ran out of space, with what is free on
// the file system of target's folder. Made once the write's own partial file is
// gone, so free is what there was for it: with the partial file still there
// the system would say next to nothing is free.
DiskFullError disk_full_error(const QString& target, qint64 needed);

// Where the bytes of the files a user keeps are written (saved documents,
// conversions, compressions): write(2). Tests stand a full disk in here, which
// would otherwise need a file system of its own.
class FileWrites {
 public:
  virtual ~FileWrites() = default;
  // As write(2): how many bytes were written, or -1 with errno set.
  virtual ssize_t write(int fd, const void* data, size_t size);
  // As mkostemp(3) with O_CLOEXEC: the hidden file such a write begins in.
  virtual int create_temporary(char* path_template);
  // As mkdtemp(3): the private folder a conversion or compression works in.
  virtual char* create_temporary_folder(char* path_template);
  // The bytes free for this user on the file system of folder (statvfs), -1
  // when it cannot be told.
  virtual qint64 free_space(const QString& folder);
  // As link(2): a second name of a user's file (one whose own name does not decode).
  virtual int link(const char* existing, const char* new_name);
};

template <>
FileWrites& Seam<FileWrites>::fallback();

inline ssize_t write_bytes(int fd, const void* data, size_t size) {
  return Seam<FileWrites>::get().write(fd, data, size);
}

}  // namespace platform
