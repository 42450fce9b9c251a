#include "utils/document_converter.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/process_runner.h"

bool DocumentConverter::is_word_document(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  return suffix == QLatin1String("doc") || suffix == QLatin1String("docx");
}

QString DocumentConverter::find_libreoffice() {
  const platform::ProcessRunner& runner = platform::process_runner();
  for (const char* name : {"soffice", "soffice.exe"}) {
    const QString found = runner.find_program(QString::fromLatin1(name));
    if (!found.isEmpty()) return found;
  }
  for (const char* candidate : {"/Applications/LibreOffice.app/Contents/MacOS/soffice",
                                "C:\\Program Files\\LibreOffice\\program\\soffice.exe",
                                "C:\\Program Files (x86)\\LibreOffice\\program\\soffice.exe"}) {
    if (QFileInfo::exists(QString::fromLatin1(candidate))) return QString::fromLatin1(candidate);
  }
  return {};
}

QString DocumentConverter::convert_to_pdf(const QString& path, const QString& output_path, int timeout_ms,
                                          const std::function<bool()>& stop_requested) {
  const QString source = platform::resolve_path(path);
  if (!is_word_document(source))
    throw DocumentConversionError(QStringLiteral("Unsupported document type: ") + source);

  QString output = output_path.isEmpty() ? QFileInfo(source).absolutePath() + QLatin1Char('/') +
                                               QFileInfo(source).completeBaseName() + QStringLiteral(".pdf")
                                         : output_path;
  output = platform::resolve_path(output);

  const QFileInfo out_info(output);
  if (out_info.exists()) {
    const QFileInfo src_info(source);
    if (!src_info.exists()) throw FileNotFoundError(QStringLiteral("File not found: ") + source);
    if (out_info.isFile() && out_info.lastModified() >= src_info.lastModified() && out_info.size() > 0)
      return output;
  }
  run_libreoffice(source, output, timeout_ms, stop_requested);
  return output;
}

void DocumentConverter::run_libreoffice(const QString& source, const QString& output, int timeout_ms,
                                        const std::function<bool()>& stop_requested) {
  const QString office = find_libreoffice();
  if (office.isEmpty()) throw DocumentConversionError(QStringLiteral("LibreOffice is not installed."));

  QTemporaryDir work(QDir::tempPath() + QStringLiteral("/tolvan-docx-XXXXXX"));
  if (!work.isValid())
    throw RuntimeError(QStringLiteral("Unable to create a temporary folder: ") + work.errorString());

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Present variables keep their value, even an empty one.
  if (!env.contains(QStringLiteral("SAL_USE_VCLPLUGIN")))
    env.insert(QStringLiteral("SAL_USE_VCLPLUGIN"), "gen");
  if (!env.contains(QStringLiteral("LANG"))) env.insert(QStringLiteral("LANG"), "he_IL.UTF-8");

  platform::ProcessRequest request;
  request.program = office;
  request.arguments = {QStringLiteral("--headless"),
                       QStringLiteral("--nologo"),
                       QStringLiteral("--nofirststartwizard"),
                       QStringLiteral("--norestore"),
                       QStringLiteral("--convert-to"),
                       QStringLiteral("pdf:writer_pdf_Export"),
                       QStringLiteral("--outdir"),
                       work.path(),
                       source};
  request.timeout_ms = timeout_ms;
  request.environment = env;
  request.cancelled = stop_requested;
  const platform::ProcessResult run = platform::process_runner().run(request);
  if (run.status == platform::ProcessResult::Status::Cancelled)
    throw CancelledError(QStringLiteral("The Word conversion was cancelled."));
  if (run.status == platform::ProcessResult::Status::TimedOut) {
    throw TimeoutError(QStringLiteral("The Word conversion ran out of time after %1 seconds.")
                           .arg(QString::number(timeout_ms / 1000)));
  }
  if (run.status == platform::ProcessResult::Status::NotFound ||
      run.status == platform::ProcessResult::Status::FailedToStart) {
    throw DocumentConversionError(run.error.isEmpty() ? QStringLiteral("LibreOffice conversion failed.")
                                                      : run.error);
  }
  if (!run.ok()) {
    QString message = QString::fromUtf8(run.standard_error);
    if (message.isEmpty()) message = QString::fromUtf8(run.standard_output);
    if (message.isEmpty()) message = QStringLiteral("LibreOffice conversion failed.");
    throw DocumentConversionError(message);
  }

  QString result =
      work.path() + QLatin1Char('/') + QFileInfo(source).completeBaseName() + QStringLiteral(".pdf");
  if (!QFileInfo(result).isFile()) {
    const QStringList pdfs = QDir(work.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    if (pdfs.isEmpty()) throw DocumentConversionError(QStringLiteral("Converted PDF not found: ") + result);
    result = work.path() + QLatin1Char('/') + pdfs.first();
  }

  const QString out_dir = QFileInfo(output).absolutePath();
  if (!platform::make_dirs(out_dir, 0755))
    throw PermissionError(QStringLiteral("Unable to create folder: ") + out_dir);
  // The result is copied beside the target first and then renamed over it, so a
  // failed copy leaves an existing PDF as it was.
  QTemporaryFile staged(out_dir + QStringLiteral("/.") + QFileInfo(output).fileName() +
                        QStringLiteral(".part-XXXXXX"));
  if (!staged.open()) throw PermissionError(QStringLiteral("Unable to write file: ") + output);
  QFile converted(result);
  if (!converted.open(QIODevice::ReadOnly))
    throw RuntimeError(QStringLiteral("Unable to read file: ") + result);
  while (!converted.atEnd()) {
    const QByteArray chunk = converted.read(1 << 20);
    if (chunk.isEmpty() && converted.error() != QFileDevice::NoError)
      throw RuntimeError(QStringLiteral("Unable to read file: ") + result);
    if (staged.write(chunk) != chunk.size())
      throw PermissionError(QStringLiteral("Unable to write file: ") + output);
  }
  // On disk before the rename, so a crash never leaves an empty PDF in place of the old one.
  if (!staged.flush() || ::fsync(staged.handle()) != 0)
    throw PermissionError(QStringLiteral("Unable to write file: ") + output);
  staged.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
  staged.close();
  platform::replace_file(staged.fileName(), output);
  staged.setAutoRemove(false);
}
