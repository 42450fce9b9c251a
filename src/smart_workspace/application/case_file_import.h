#pragma once
// Copying files and folders into a case folder. Copies never overwrite: a taken
// name becomes "{stem} ({counter}){suffix}". A copy that cannot finish leaves no
// half-written file behind, and the source is only ever read.
#include <sys/types.h>

#include <QString>

#include "platform/errors.h"
#include "platform/seam.h"

namespace sw {

// The disk (or the user's quota) filled while a copy was written.
class NoSpaceLeftError : public RuntimeError {
 public:
  using RuntimeError::RuntimeError;
  const char* kind() const noexcept override { return "NoSpaceLeftError"; }
};

// The write step of a copy; tests put in one that fails part-way.
class CaseCopyWriter {
 public:
  virtual ~CaseCopyWriter() = default;
  // As write(2): bytes written, or -1 with errno set.
  virtual ssize_t write(int fd, const char* data, size_t size);
};

// The read side of a copy: opening the source. Tests put in one that refuses a
// file (root reads every file, so a refusal cannot be made with permissions).
class CaseCopyReader {
 public:
  virtual ~CaseCopyReader() = default;
  // As open(2) for reading: a descriptor, or -1 with errno set.
  virtual int open(const QByteArray& path);
};

// True when the resolved path is the resolved case root or lies below it.
bool path_is_within_case(const QString& path, const QString& case_root);

// The directory joined with the name when nothing of that name is there (a
// dangling link counts as something), else the first free "{stem} ({n}){suffix}".
QString unique_destination_path(const QString& directory, const QString& name);

// The resolved path once the file's bytes are on this machine. Passes on
// CloudFileNotAvailableError, FileNotFoundError and PermissionError.
QString ensure_readable_source(const QString& path);

// The file's place inside the case root: itself when it already lies there,
// else a copy under a free name with its permission bits and times.
QString copy_file_into_case_folder(const QString& source, const QString& case_root);

// The folder's place inside the case root: itself when it already lies there,
// else a copy of its whole tree under a free name. A source that holds the case
// root is refused (ValueError); a link back into a folder already copied or
// into the copy is not followed, and case markers are not copied. A cloud-only file stops the copy at once
// (what was copied stays); a full disk removes the whole new copy; any other
// failing files are skipped and reported together at the end (RuntimeError).
QString copy_folder_into_case_folder(const QString& source_folder, const QString& case_root);

// True for a folder or file name that is one path segment ("a/b", "..", "/x" are not).
bool is_single_path_segment(const QString& name);

// "~" and "~/..." expanded against the home folder.
QString expand_user(const QString& path);

}  // namespace sw

namespace platform {
template <>
sw::CaseCopyWriter& Seam<sw::CaseCopyWriter>::fallback();
template <>
sw::CaseCopyReader& Seam<sw::CaseCopyReader>::fallback();
}
