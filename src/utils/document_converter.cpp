#include "utils/document_converter.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

#include "platform/atomic_file.h"
#include "platform/data_paths.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/private_temp_dir.h"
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

// "contract.pdf", then "contract (Word).pdf", "contract (Word 2).pdf", ...
QString candidate_name(const QString& folder, const QString& stem, int n) {
  QString name = stem;
  if (n == 1) name += QStringLiteral(" (Word)");
  if (n > 1) name += QStringLiteral(" (Word %1)").arg(n);
  return folder + QLatin1Char('/') + name + QStringLiteral(".pdf");
}

}  // namespace

namespace {

// The record of pdf when it still holds the bytes the program wrote or the
// window saved there from word; empty otherwise.
QJsonObject current_record(const QString& pdf, const QString& word) {
  const QJsonObject record = read_records().value(pdf).toObject();
  if (record.value(QStringLiteral("source")).toString() != word) return {};
  const QString digest = record.value(QStringLiteral("sha256")).toString();
  if (digest.isEmpty() || !QFileInfo(pdf).isFile() || file_digest(pdf) != digest) return {};
  return record;
}

// Made from this very Word content (records of older versions carry no digest of
// the Word file and are never reused).
bool made_from(const QJsonObject& record, const QString& word_digest) {
  const QString source = record.value(QStringLiteral("source_sha256")).toString();
  return !source.isEmpty() && source == word_digest;
}

// The program's own conversion, never saved by the user: a newer conversion may replace it.
bool replaceable(const QJsonObject& record) {
  return record.contains(QStringLiteral("source_sha256")) &&
         !record.value(QStringLiteral("saved_by_user")).toBool();
}

}  // namespace

bool DocumentConverter::is_recorded_conversion(const QString& pdf, const QString& word) {
  return !current_record(pdf, word).isEmpty();
}

void DocumentConverter::record_conversion(const QString& pdf, const QString& word,
                                          const QString& word_digest) {
  try {
    QJsonObject records = read_records();
    // Records of PDFs that are gone are dropped on the way.
    for (const QString& key : records.keys())
      if (!QFileInfo::exists(key)) records.remove(key);
    records.insert(pdf, QJsonObject{{QStringLiteral("source"), word},
                                    {QStringLiteral("source_sha256"), word_digest},
                                    {QStringLiteral("sha256"), file_digest(pdf)}});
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
  // Still shown for the same Word content, but the user's from now on: a revised
  // Word file is converted beside it, never over it.
  record.insert(QStringLiteral("sha256"), file_digest(path));
  record.insert(QStringLiteral("saved_by_user"), true);
  records.insert(path, record);
  try {
    write_records(records);
  } catch (const std::exception& e) {
    platform::log("CONVERT", QStringLiteral("Conversion record not updated: ") + QString::fromUtf8(e.what()));
  }
}

QString DocumentConverter::convert_to_pdf(const QString& path, const QString& output_path, int timeout_ms,
                                          const std::function<bool()>& stop_requested, QString* kept_pdf) {
  const QString source = platform::resolve_path(path);
  if (!is_word_document(source))
    throw DocumentConversionError(QStringLiteral("Unsupported document type: ") + source);
  const QFileInfo src_info(source);
  if (kept_pdf) kept_pdf->clear();

  // Reuse is decided by the Word file's content, never by its time: a different
  // file with an older time (unzipped, copied with its times) is converted anew.
  auto word_digest = [&source, &src_info, digest = QString()]() mutable {
    if (digest.isEmpty()) {
      if (!src_info.exists()) throw FileNotFoundError(QStringLiteral("File not found: ") + source);
      digest = file_digest(source);
      if (digest.isEmpty()) throw PermissionError(QStringLiteral("Unable to read file: ") + source);
    }
    return digest;
  };

  if (!output_path.isEmpty()) {
    // A target the caller chose: reused when it holds this content's conversion, else written.
    const QString output = platform::resolve_path(output_path);
    if (QFileInfo(output).exists() && made_from(current_record(output, source), word_digest())) return output;
    const QString digest = word_digest();
    run_libreoffice(source, output, timeout_ms, stop_requested);
    record_conversion(output, source, digest);
    return output;
  }

  // Beside the Word file, under the first name that is free or holds this program's
  // own unsaved conversion of an earlier version of the file; a PDF of that name
  // that the user made, received or saved stays, and the conversion goes beside it.
  const QString folder = src_info.absolutePath();
  const QString stem = src_info.completeBaseName();
  const QString first = platform::resolve_path(candidate_name(folder, stem, 0));
  QString output;
  for (int n = 0; n < 1000; ++n) {
    const QString candidate = n == 0 ? first : platform::resolve_path(candidate_name(folder, stem, n));
    const QFileInfo info(candidate);
    const bool absent = !info.exists() && !info.isSymLink();
    if (absent) {
      if (output.isEmpty()) output = candidate;
      break;  // names past the first free one were never written for this file
    }
    const QJsonObject record = current_record(candidate, source);
    if (!record.isEmpty() && made_from(record, word_digest())) return candidate;
    if (!output.isEmpty()) continue;
    // An empty file holds nothing to lose (a conversion that was cut short).
    if ((info.isFile() && !info.isSymLink() && info.size() == 0) ||
        (!record.isEmpty() && replaceable(record)))
      output = candidate;
  }
  if (output.isEmpty())
    throw DocumentConversionError(QStringLiteral("No free name for the converted PDF: ") + source);
  const QString digest = word_digest();
  run_libreoffice(source, output, timeout_ms, stop_requested);
  record_conversion(output, source, digest);
  if (kept_pdf && output != first) *kept_pdf = first;
  return output;
}

void DocumentConverter::run_libreoffice(const QString& source, const QString& output, int timeout_ms,
                                        const std::function<bool()>& stop_requested) {
  const QString office = find_libreoffice();
  if (office.isEmpty()) throw DocumentConversionError(QStringLiteral("LibreOffice is not installed."));

  // LibreOffice writes into a private folder, which a later start removes when
  // this program was killed mid-run.
  platform::PrivateTempDir work(QString::fromLatin1(TEMP_PREFIX));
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
  // failed copy leaves an existing PDF as it was; the copy goes under the hidden
  // temporary name the sweeps know, locked while written, so a killed run's
  // leftover is removed the next time the folder is looked at.
  QFile converted(result);
  if (!converted.open(QIODevice::ReadOnly))
    throw RuntimeError(QStringLiteral("Unable to read file: ") + result);
  platform::AtomicFileWriter staged(output, 0644);
  // A full disk is told with the whole size, not the chunk it stopped in.
  staged.expect_size(converted.size());
  while (!converted.atEnd()) {
    const QByteArray chunk = converted.read(1 << 20);
    if (chunk.isEmpty() && converted.error() != QFileDevice::NoError)
      throw RuntimeError(QStringLiteral("Unable to read file: ") + result);
    staged.write(chunk);
  }
  // On disk before the rename, so a crash never leaves an empty PDF in place of the old one.
  staged.commit();
}
