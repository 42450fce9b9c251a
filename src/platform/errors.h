#pragma once
// The error kinds of document and file operations. Messages are shown to the
// user as they are, so each carries the exact text the caller wrote.
#include <QString>
#include <stdexcept>

class TolvanError : public std::runtime_error {
 public:
  explicit TolvanError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const noexcept { return message_; }
  virtual const char* kind() const noexcept { return "Error"; }

 private:
  QString message_;
};

#define TOLVAN_ERROR_KIND(Name, Base)                                   \
  class Name : public Base {                                            \
   public:                                                              \
    using Base::Base;                                                   \
    const char* kind() const noexcept override { return #Name; }        \
  };

TOLVAN_ERROR_KIND(FileNotFoundError, TolvanError)
TOLVAN_ERROR_KIND(PermissionError, TolvanError)
TOLVAN_ERROR_KIND(ValueError, TolvanError)
TOLVAN_ERROR_KIND(RuntimeError, TolvanError)
TOLVAN_ERROR_KIND(FileExistsError, TolvanError)
TOLVAN_ERROR_KIND(NotADirectoryError, TolvanError)
TOLVAN_ERROR_KIND(TimeoutError, RuntimeError)
// A file whose bytes are not on this machine (a cloud placeholder). Messages begin "CLOUD_ONLY:".
TOLVAN_ERROR_KIND(CloudFileNotAvailableError, TolvanError)
// A Word document that could not be turned into a PDF; the message is shown as it comes.
TOLVAN_ERROR_KIND(DocumentConversionError, RuntimeError)
// The user stopped the operation; callers report nothing.
TOLVAN_ERROR_KIND(CancelledError, TolvanError)

#undef TOLVAN_ERROR_KIND

// A file the user may not write (or a folder in which no file may be made): it
// is kept as it is. path is the path the caller asked to write, as the user
// knows it (not the file a link leads to). The message says it in English,
// for the log.
class ReadOnlyError : public PermissionError {
 public:
  ReadOnlyError(const QString& path, bool folder)
      : PermissionError(QStringLiteral("Cannot write %1: the %2 is read-only")
                            .arg(path, folder ? QStringLiteral("folder") : QStringLiteral("file"))),
        path_(path),
        folder_(folder) {}
  const char* kind() const noexcept override { return "ReadOnlyError"; }
  const QString& path() const { return path_; }
  // The folder refused the new file (the file itself may be writable).
  bool folder() const { return folder_; }

 private:
  QString path_;
  bool folder_;
};

// The text of any exception, for "[TAG] ..." lines and message boxes.
inline QString error_text(const std::exception& e) {
  if (auto* t = dynamic_cast<const TolvanError*>(&e)) return t->message();
  return QString::fromUtf8(e.what());
}
