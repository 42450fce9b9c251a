#include "utils/document_converter.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include "platform/atomic_file.h"
#include "platform/data_paths.h"
#include "platform/errors.h"
#include "platform/log.h"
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

namespace {

QString records_path() {
  return platform::data_paths().data_root() + QLatin1Char('/') +
         QLatin1String(DocumentConverter::RECORDS_FILE);
}

QJsonObject read_records() {
  QByteArray bytes;
  if (!platform::read_file(records_path(), bytes)) return {};
  return QJsonDocument::fromJson(bytes).object();
}

void write_records(const QJsonObject& records) {
  platform::write_file_atomic(records_path(), QJsonDocument(records).toJson(QJsonDocument::Compact), 0600);
}

QString file_digest(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&file)) return {};
  return QString::fromLatin1(hash.result().toHex());
}

bool is_up_to_date(const QFileInfo& pdf, const QFileInfo& word) {
  return pdf.isFile() && pdf.size() > 0 && pdf.lastModified() >= word.lastModified();
}

// "contract.pdf", then "contract (Word).pdf", "contract (Word 2).pdf", ...
QString candidate_name(const QString& folder, const QString& stem, int n) {
  QString name = stem;
  if (n == 1) name += QStringLiteral(" (Word)");
  if (n > 1) name += QStringLiteral(" (Word %1)").arg(n);
  return folder + QLatin1Char('/') + name + QStringLiteral(".pdf");
}

}  // namespace

bool DocumentConverter::is_recorded_conversion(const QString& pdf, const QString& word) {
  const QJsonObject record = read_records().value(pdf).toObject();
  if (record.value(QStringLiteral("source")).toString() != word) return false;
  const QString digest = record.value(QStringLiteral("sha256")).toString();
  return !digest.isEmpty() && QFileInfo(pdf).isFile() && file_digest(pdf) == digest;
}

void DocumentConverter::record_conversion(const QString& pdf, const QString& word) {
  try {
    QJsonObject records = read_records();
    // Records of PDFs that are gone are dropped on the way.
    for (const QString& key : records.keys())
      if (!QFileInfo::exists(key)) records.remove(key);
    records.insert(
        pdf, QJsonObject{{QStringLiteral("source"), word}, {QStringLiteral("sha256"), file_digest(pdf)}});
    write_records(records);
  } catch (const std::exception& e) {
    // Without its record the PDF is taken as the user's: never replaced, only not reused.
    platform::log("CONVERT", QStringLiteral("Conversion not recorded: ") + QString::fromUtf8(e.what()));
  }
}

void DocumentConverter::conversion_saved(const QString& pdf) {
  const QString path = platform::resolve_path(pdf);
  QJsonObject records = read_records();
  if (!records.contains(path)) return;
  QJsonObject record = records.value(path).toObject();
  record.insert(QStringLiteral("sha256"), file_digest(path));
  records.insert(path, record);
  try {
    write_records(records);
  } catch (const std::exception& e) {
    platform::log("CONVERT", QStringLiteral("Conversion record not updated: ") + QString::fromUtf8(e.what()));
  }
}

QString DocumentConverter::convert_to_pdf(const QString& path, const QString& output_path, int timeout_ms,
                                          const std::function<bool()>& stop_requested) {
  const QString source = platform::resolve_path(path);
  if (!is_word_document(source))
    throw DocumentConversionError(QStringLiteral("Unsupported document type: ") + source);
  const QFileInfo src_info(source);

  if (!output_path.isEmpty()) {
    // A target the caller chose: reused while up to date, else written.
    const QString output = platform::resolve_path(output_path);
    const QFileInfo out_info(output);
    if (out_info.exists()) {
      if (!src_info.exists()) throw FileNotFoundError(QStringLiteral("File not found: ") + source);
      if (is_up_to_date(out_info, src_info)) return output;
    }
    run_libreoffice(source, output, timeout_ms, stop_requested);
    return output;
  }

  // Beside the Word file, under the first name that is free or holds this file's
  // own earlier conversion; another PDF of that name is the user's and stays.
  const QString folder = src_info.absolutePath();
  const QString stem = src_info.completeBaseName();
  QString output;
  for (int n = 0; n < 1000 && output.isEmpty(); ++n) {
    const QString candidate = platform::resolve_path(candidate_name(folder, stem, n));
    const QFileInfo info(candidate);
    // An empty file holds nothing to lose (a conversion that was cut short).
    if ((!info.exists() && !info.isSymLink()) || (info.isFile() && !info.isSymLink() && info.size() == 0)) {
      output = candidate;
    } else if (is_recorded_conversion(candidate, source)) {
      if (!src_info.exists()) throw FileNotFoundError(QStringLiteral("File not found: ") + source);
      if (is_up_to_date(info, src_info)) return candidate;
      output = candidate;
    }
  }
  if (output.isEmpty())
    throw DocumentConversionError(QStringLiteral("No free name for the converted PDF: ") + source);
  run_libreoffice(source, output, timeout_ms, stop_requested);
  record_conversion(output, source);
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
