#include "services/pdf/ghostscript_compression_service.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "platform/private_temp_dir.h"
#include "platform/process_runner.h"
#include "services/pdf/compression_errors.h"
#include "services/pdf/output_check.h"

namespace {

const QStringList& candidates() {
  static const QStringList list = {
      "gs",
      "gswin64c",
      "gswin32c",
      "/opt/homebrew/bin/gs",
      "/usr/local/bin/gs",
      "/opt/local/bin/gs",
      "C:\\Program Files\\gs\\gs10.03.1\\bin\\gswin64c.exe",
      "C:\\Program Files\\gs\\gs10.02.1\\bin\\gswin64c.exe",
      "C:\\Program Files\\gs\\gs10.01.2\\bin\\gswin64c.exe",
      "C:\\Program Files\\gs\\gs9.56.1\\bin\\gswin64c.exe",
      "C:\\Program Files (x86)\\gs\\gs9.56.1\\bin\\gswin32c.exe",
  };
  return list;
}

bool is_path(const QString& candidate) {
  return QDir::isAbsolutePath(candidate) || (candidate.size() > 1 && candidate[1] == QLatin1Char(':'));
}

// Installations under the Windows program folders, newest path text first.
QString search_program_folders() {
  for (const QString root : {"C:\\Program Files\\gs", "C:\\Program Files (x86)\\gs"}) {
    if (!QDir(root).exists()) continue;
    for (const QString name : {"gswin64c.exe", "gswin32c.exe", "gs.exe"}) {
      QStringList found;
      QDirIterator it(root, QStringList{name}, QDir::Files, QDirIterator::Subdirectories);
      while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).dir().dirName() == QLatin1String("bin")) found << path;
      }
      if (!found.isEmpty()) {
        std::sort(found.begin(), found.end(), std::greater<QString>());
        return found.first();
      }
    }
  }
  return {};
}

qint64 file_size(const QString& path) { return QFileInfo(path).size(); }

// The lines of Ghostscript's output that report an error in its own forms
// ("**** Error: ...", "GPL Ghostscript 10.00.0: ERROR: ...", a PostScript
// error "Error: /ioerror in ...", "Unrecoverable error, exit code 1"), from
// both channels. A font or file name holding the word is no error.
QStringList error_lines(const platform::ProcessResult& run) {
  static const QRegularExpression error(
      QStringLiteral("^\\s*\\*+\\s*Error\\b|\\bERROR:|^\\s*Error: /"
                     "|\\bUnrecoverable error\\b|\\bioerror\\b"));
  QStringList found;
  for (const QByteArray& channel : {run.standard_error, run.standard_output})
    for (const QString& line : QString::fromUtf8(channel).split(QLatin1Char('\n')))
      if (error.match(line).hasMatch()) found << line.trimmed();
  return found;
}

}  // namespace

const QStringList& GhostscriptCompressionService::ACCEPTED_SETTINGS() {
  static const QStringList list = {"/screen", "/default", "/printer", "/prepress", "/ebook"};
  return list;
}

GhostscriptCompressionService::GhostscriptCompressionService(platform::ProcessRunner* runner,
                                                             std::function<bool(const QString&)> file_exists)
    : runner_(runner), file_exists_(std::move(file_exists)) {}

platform::ProcessRunner& GhostscriptCompressionService::runner() const {
  return runner_ ? *runner_ : platform::process_runner();
}

QString GhostscriptCompressionService::find_executable() const {
  for (const QString& candidate : candidates()) {
    if (is_path(candidate)) {
      const bool exists = file_exists_ ? file_exists_(candidate) : QFileInfo::exists(candidate);
      if (exists) return candidate;
    } else {
      const QString found = runner().find_program(candidate);
      if (!found.isEmpty()) return found;
    }
  }
  return search_program_folders();
}

bool GhostscriptCompressionService::is_available() const {
  try {
    return !find_executable().isEmpty();
  } catch (...) {
    return false;
  }
}

QString GhostscriptCompressionService::escape_file_argument(const QString& path) {
  QString escaped = path;
  return escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
}

QStringList GhostscriptCompressionService::arguments(const QString& input_file, const QString& temp_output,
                                                     int jpeg_quality, int image_dpi,
                                                     const QString& pdf_settings) {
  const int quality = std::clamp(jpeg_quality, 1, 100);
  const int dpi = std::clamp(image_dpi, 72, 600);
  const QString settings =
      ACCEPTED_SETTINGS().contains(pdf_settings) ? pdf_settings : QStringLiteral("/ebook");
  return {
      "-sDEVICE=pdfwrite",
      "-dPDFSETTINGS=" + settings,
      "-dCompatibilityLevel=1.6",
      "-dDetectDuplicateImages=true",
      "-dCompressFonts=true",
      "-dSubsetFonts=true",
      "-dColorConversionStrategy=/LeaveColorUnchanged",
      "-dAutoFilterColorImages=true",
      "-dAutoFilterGrayImages=true",
      "-dAutoRotatePages=/None",
      "-dDownsampleColorImages=true",
      "-dDownsampleGrayImages=true",
      "-dDownsampleMonoImages=true",
      "-dColorImageDownsampleType=/Bicubic",
      "-dGrayImageDownsampleType=/Bicubic",
      "-dMonoImageDownsampleType=/Subsample",
      "-dColorImageResolution=" + QString::number(dpi),
      "-dGrayImageResolution=" + QString::number(dpi),
      "-dMonoImageResolution=300",
      "-dJPEGQ=" + QString::number(quality),
      "-dNOPAUSE",
      "-dBATCH",
      "-dQUIET",
      // Ghostscript reads "%d" and the like in an output name as a page-number format.
      "-sOutputFile=" + escape_file_argument(temp_output),
      input_file,
  };
}

GhostscriptResult GhostscriptCompressionService::compress(const QString& input_file,
                                                          const QString& output_file, int jpeg_quality,
                                                          int image_dpi, const QString& pdf_settings,
                                                          const std::function<bool()>& is_cancelled) const {
  const QString input = QFileInfo(input_file).absoluteFilePath();
  const QString output = QFileInfo(output_file).absoluteFilePath();
  if (!QFileInfo(input).isFile())
    throw FileNotFoundError(QStringLiteral("File not found: %1").arg(input_file));
  const qint64 original_size = file_size(input);

  const QString executable = find_executable();
  if (executable.isEmpty()) throw FileNotFoundError(QStringLiteral("Ghostscript executable was not found."));

  // Next to the output, so the final rename never crosses file systems, under
  // the hidden temporary name the sweeps know and locked while Ghostscript
  // writes it: what a killed run leaves is removed when the folder is next looked at.
  std::optional<platform::AtomicFileWriter> temp;
  try {
    temp.emplace(output, 0644);
  } catch (const std::exception&) {
    throw PermissionError(
        QStringLiteral("The output folder cannot be written: %1").arg(QFileInfo(output).absolutePath()));
  }
  const QString temp_path = temp->temp_path();

  // Ghostscript keeps the pages it builds in temporary files that a killed run
  // leaves behind: they go to a private folder removed whatever the outcome, or
  // by a later start when this program was killed.
  platform::PrivateTempDir scratch(QString::fromLatin1(TEMP_PREFIX));
  if (!scratch.isValid())
    throw RuntimeError(QStringLiteral("Unable to create a temporary folder: ") + scratch.errorString());
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"TMPDIR", "TEMP", "TMP"}) environment.insert(QLatin1String(name), scratch.path());

  platform::ProcessRequest request;
  request.program = executable;
  request.arguments = arguments(input, temp_path, jpeg_quality, image_dpi, pdf_settings);
  request.environment = environment;
  request.timeout_ms = timeout_ms;
  if (is_cancelled) request.cancelled = is_cancelled;
  platform::log("GHOSTSCRIPT", "Executable: " + executable);
  platform::log("GHOSTSCRIPT", "Command: " + (QStringList{executable} + request.arguments).join(' '));

  const platform::ProcessResult run = runner().run(request);
  using Status = platform::ProcessResult::Status;
  switch (run.status) {
    case Status::Cancelled:
      throw CompressionCancelledError();
    case Status::TimedOut:
      throw TimeoutError(QStringLiteral("Ghostscript timed out after %1 seconds.").arg(timeout_ms / 1000));
    case Status::NotFound:
    case Status::FailedToStart:
      throw FileNotFoundError(QStringLiteral("Ghostscript executable was not found."));
    case Status::Crashed:
    case Status::Finished:
      break;
  }
  if (!run.ok()) {
    QString detail = QString::fromUtf8(run.standard_error).trimmed();
    if (detail.isEmpty())
      detail =
          QStringLiteral("Command '%1' returned non-zero exit status %2.").arg(executable).arg(run.exit_code);
    throw RuntimeError(QStringLiteral("Ghostscript compression failed:\n") + detail);
  }
  // Ghostscript exits 0 after some failures: a full disk ("ioerror on closing
  // pdfwrite device", the copy cut short) or pages it could not read.
  const QStringList errors = error_lines(run);
  if (!errors.isEmpty())
    throw RuntimeError(QStringLiteral("Ghostscript compression failed:\n") + errors.join(QLatin1Char('\n')));
  if (file_size(temp_path) <= 0)
    throw RuntimeError(QStringLiteral("Ghostscript did not produce an output PDF."));
  // Nor is a clean exit proof of a whole copy of the input: it is read back first.
  check_compressed_output(temp_path, input, PageTurns::AsShown);
  platform::log("GHOSTSCRIPT", "Compression completed successfully.");

  // The copy is an ordinary document of the user's (the temporary is owner-only).
  temp->commit();

  GhostscriptResult result;
  result.output_path = output_file;
  result.original_size = original_size;
  result.compressed_size = file_size(output);
  return result;
}
