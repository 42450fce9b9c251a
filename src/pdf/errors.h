#pragma once
// Errors of the PDF engine. A pdf::Error is a document error (a RuntimeError),
// so callers that catch RuntimeError also catch failures of MuPDF; its message
// is MuPDF's own text.
#include "platform/errors.h"

namespace pdf {

class Error : public RuntimeError {
 public:
  using RuntimeError::RuntimeError;
  const char* kind() const noexcept override { return "pdf::Error"; }
};

// A render or a text extraction that ran past its time limit. The message
// contains "timeout", which is what callers look for.
class TimeoutError : public Error {
 public:
  using Error::Error;
  const char* kind() const noexcept override { return "pdf::TimeoutError"; }
};

// A render that needed more memory than its ceiling allows (a decompression
// bomb, or a page too large to draw).
class MemoryLimitError : public Error {
 public:
  using Error::Error;
  const char* kind() const noexcept override { return "pdf::MemoryLimitError"; }
};

// A write that found its file system full; offset is how far it got.
class NoSpaceError : public Error {
 public:
  NoSpaceError(const QString& message, qint64 written) : Error(message), written_(written) {}
  const char* kind() const noexcept override { return "pdf::NoSpaceError"; }
  qint64 written() const { return written_; }

 private:
  qint64 written_;
};

// The file a document reads in place (too large to hold whole) holds other
// bytes than it read: the document cannot be read, nor saved, any more.
class SourceChangedError : public Error {
 public:
  SourceChangedError(const QString& message, const QString& path) : Error(message), path_(path) {}
  const char* kind() const noexcept override { return "pdf::SourceChangedError"; }
  const QString& path() const { return path_; }

 private:
  QString path_;
};

}  // namespace pdf
