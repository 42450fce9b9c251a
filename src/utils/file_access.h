#pragma once
// Makes sure a document's bytes are on this machine before it is opened or
// copied. Files in synchronised cloud folders can be placeholders whose reads
// give nothing until the system has brought the bytes down; those get a few
// seconds to arrive and otherwise fail with CloudFileNotAvailableError
// ("CLOUD_ONLY: ...").
#include <QByteArray>
#include <QString>
#include <functional>

namespace utils {

class LocalFileAccess {
 public:
  static constexpr double CLOUD_WAIT_SEC = 8.0;
  static constexpr double LOCAL_WAIT_SEC = 2.5;
  static constexpr int RETRY_PAUSE_MS = 350;

  LocalFileAccess();

  // Reads at most max_bytes from the start of a file; no bytes on any failure.
  std::function<QByteArray(const QString& path, qint64 max_bytes)> read_sample;
  // The process's read-access test.
  std::function<bool(const QString& path)> can_read;

  // Returns when the file can be read. Throws FileNotFoundError "File not
  // found: <path>", PermissionError "Unable to read file: <path>" or
  // CloudFileNotAvailableError.
  void prepare(const QString& path) const;
  // True when a read of up to 64 bytes gives at least one byte.
  bool has_local_bytes(const QString& path) const;
  // Polls for bytes until timeout_sec has passed (one pause may overrun it).
  bool try_materialize(const QString& path, double timeout_sec = CLOUD_WAIT_SEC) const;
};

void prepare_local_file_access(const QString& path);
bool file_has_local_bytes(const QString& path);

// True for a CloudFileNotAvailableError, or any error whose text carries "CLOUD_ONLY".
bool is_cloud_unavailable_error(const std::exception& e);

}  // namespace utils
