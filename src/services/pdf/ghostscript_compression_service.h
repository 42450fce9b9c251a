#pragma once
// Runs Ghostscript's pdfwrite device over a PDF to produce a smaller copy. The
// program is started with an argument list (never a shell); Ghostscript 10
// runs with -dSAFER unless told otherwise.
//
// Errors: compress throws (see it) and never leaves a partial output; a child that
// outlives its time or is cancelled is ended before the call returns. The lookups
// (is_available, find_executable, arguments) never throw.
#include <QString>
#include <QStringList>
#include <functional>

#include "models/pdf/compression_models.h"

namespace platform {
class ProcessRunner;
}

class GhostscriptCompressionService {
 public:
  static constexpr int TIMEOUT_MS = 300000;
  // The name Ghostscript's scratch folders start with, under the temporary folder.
  static constexpr char TEMP_PREFIX[] = "tolvan-gs";
  static const QStringList& ACCEPTED_SETTINGS();

  // runner: null uses the process-wide runner. file_exists: null tests the file system.
  explicit GhostscriptCompressionService(platform::ProcessRunner* runner = nullptr,
                                         std::function<bool(const QString&)> file_exists = {});

  bool is_available() const;
  // The Ghostscript executable, or empty when none is found.
  QString find_executable() const;
  // A file name as Ghostscript must be given it so that it is taken as written
  // ("%" doubled: Ghostscript formats output names).
  static QString escape_file_argument(const QString& path);
  // The argument list for one run (after clamping).
  static QStringList arguments(const QString& input_file, const QString& temp_output, int jpeg_quality,
                               int image_dpi, const QString& pdf_settings);

  // Writes a compressed copy of input_file to output_file. The copy is written
  // to a temporary file in the output's folder and renamed over the output
  // only when Ghostscript succeeded and the copy reads back whole (as many
  // pages as the input, a sound end), so a failure leaves the output as it was.
  // Throws FileNotFoundError (input or Ghostscript missing), RuntimeError
  // (Ghostscript failed, reported an error line or wrote nothing),
  // CompressedOutputError (its copy is not whole), pdf::Error (the engine
  // cannot read the input), TimeoutError, PermissionError (the output folder
  // cannot be written) and CompressionCancelledError when is_cancelled answers
  // true while Ghostscript runs (the child is ended).
  GhostscriptResult compress(const QString& input_file, const QString& output_file, int jpeg_quality = 75,
                             int image_dpi = 150, const QString& pdf_settings = QStringLiteral("/ebook"),
                             const std::function<bool()>& is_cancelled = {}) const;

  int timeout_ms = TIMEOUT_MS;

 private:
  platform::ProcessRunner& runner() const;
  platform::ProcessRunner* runner_;
  std::function<bool(const QString&)> file_exists_;
};
