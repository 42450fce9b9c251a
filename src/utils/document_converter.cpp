#include "utils/document_converter.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QUrl>
#include <chrono>
#include <memory>
#include <mutex>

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

namespace {

constexpr int MAX_NAMES = 1000;

WordConversionError no_free_name(const QString& source) {
  return WordConversionError(QStringLiteral("No free name for the converted PDF: ") + source, source,
                             QString::fromLatin1(DocumentConverter::REASON_NO_FREE_NAME));
}

// What the name a conversion goes under held when it was chosen, so that the
// commit can tell whether it still may take that name.
struct ChosenName {
  int index = -1;
  enum class Holds { Nothing, EmptyFile, OwnConversion } holds = Holds::Nothing;
  QString digest;  // OwnConversion: the bytes the program's record named
};

bool is_empty_regular_file(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() && !info.isSymLink() && info.size() == 0;
}

// Just before the rename: another window may have saved the conversion (or a
// program filled the empty file) since the name was chosen.
bool still_replaceable(const QString& pdf, const QString& word, const ChosenName& chosen) {
  if (chosen.holds == ChosenName::Holds::EmptyFile) return is_empty_regular_file(pdf);
  const QJsonObject record = current_record(pdf, word);
  return !record.isEmpty() && replaceable(record) &&
         record.value(QStringLiteral("sha256")).toString() == chosen.digest;
}

// Copies the converted file beside the target under the hidden temporary name
// the sweeps know, locked while written (a killed run's leftover is removed the
// next time the folder is looked at), and flushed before any rename.
void stage_copy(const QString& result, platform::AtomicFileWriter& staged) {
  QFile converted(result);
  if (!converted.open(QIODevice::ReadOnly))
    throw RuntimeError(QStringLiteral("Unable to read file: ") + result);
  // A full disk is told with the whole size, not the chunk it stopped in.
  staged.expect_size(converted.size());
  while (!converted.atEnd()) {
    const QByteArray chunk = converted.read(1 << 20);
    if (chunk.isEmpty() && converted.error() != QFileDevice::NoError)
      throw RuntimeError(QStringLiteral("Unable to read file: ") + result);
    staged.write(chunk);
  }
}

// LibreOffice runs with a profile of the program's own, never the user's: the
// user's may be in use by an open LibreOffice or another conversion (a second
// soffice on a profile fails at once), and it loads linked content. Ours loads
// nothing from outside the document: linked pictures and frames are never
// fetched, links never updated, and the network content providers are gone.
constexpr char PROFILE_SETTINGS[] =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="BlockUntrustedRefererLinks" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Writer/Content/Update"><prop oor:name="Link" oor:op="fuse"><value>0</value></prop></item>
)";
// The providers of http(s), WebDAV, FTP and CMIS addresses.
constexpr const char* NETWORK_PROVIDERS[] = {"Provider3",  "Provider4",   "Provider4a",  "Provider6",
                                             "Provider12", "Provider12a", "Provider12b", "Provider43"};

QByteArray profile_settings() {
  QByteArray xcu(PROFILE_SETTINGS);
  for (const char* provider : NETWORK_PROVIDERS) {
    xcu +=
        "<item oor:path=\"/org.openoffice.ucb.Configuration/ContentProviders/"
        "org.openoffice.ucb.Configuration:ContentProvidersDataPrimaryKeys['Local']/SecondaryKeys/"
        "org.openoffice.ucb.Configuration:ContentProvidersDataSecondaryKeys['Office']/ProviderData\">"
        "<node oor:name=\"";
    xcu += provider;
    xcu += "\" oor:op=\"remove\"/></item>\n";
  }
  return xcu + "</oor:items>\n";
}

// One LibreOffice at a time on the run's profile: a second one on it fails.
std::timed_mutex office_turn;

QString write_profile_settings(const QString& profile) {
  const QString settings = profile + QStringLiteral("/user/registrymodifications.xcu");
  if (QFileInfo::exists(settings))
    return profile;  // LibreOffice keeps these settings when it writes the file
  if (!platform::make_dirs(profile + QStringLiteral("/user"), 0700))
    throw RuntimeError(QStringLiteral("Unable to create folder: ") + profile);
  platform::write_file_atomic(settings, profile_settings(), 0600);
  return profile;
}

CancelledError cancelled() { return CancelledError(QStringLiteral("The Word conversion was cancelled.")); }

// One LibreOffice run in a folder of its own inside the folder the program holds
// for its conversions, LibreOffice's own temporary files included: a conversion
// killed with the program leaves nothing a later start does not sweep. The
// folder goes with this object. LibreOffice runs one at a time; a run that waited its turn first asks
// `done_meanwhile` whether the conversion it came for was written while it waited
// (another window converting the same Word file) and, when so, takes that instead.
class ConversionRun {
 public:
  ConversionRun(const QString& source, int timeout_ms, const std::function<bool()>& stop_requested,
                const std::function<QString()>& done_meanwhile);
  const QString& result() const { return result_; }
  // The conversion written while this run waited; empty when this run converted.
  const QString& found() const { return found_; }

 private:
  std::unique_ptr<platform::PrivateTempDir> work_;
  QString result_;
  QString found_;
  // Held until the run's result is placed and recorded, so the next run that
  // waited finds it.
  std::unique_lock<std::timed_mutex> turn_{office_turn, std::defer_lock};
};

ConversionRun::ConversionRun(const QString& source, int timeout_ms,
                             const std::function<bool()>& stop_requested,
                             const std::function<QString()>& done_meanwhile) {
  const QString office = DocumentConverter::find_libreoffice();
  if (office.isEmpty()) {
    throw WordConversionError(QStringLiteral("LibreOffice is not installed."), source,
                              QString::fromLatin1(DocumentConverter::REASON_NOT_INSTALLED));
  }
  const QString held = platform::run_temp_dir(QString::fromLatin1(DocumentConverter::TEMP_PREFIX));
  if (held.isEmpty())
    throw RuntimeError(QStringLiteral("Unable to create a temporary folder in ") + QDir::tempPath());
  work_ = std::make_unique<platform::PrivateTempDir>(QStringLiteral("conversion"), held);
  if (!work_->isValid())
    throw RuntimeError(QStringLiteral("Unable to create a temporary folder: ") + work_->errorString());
  const QString own_temp = work_->path() + QStringLiteral("/tmp");
  if (!platform::make_dirs(own_temp, 0700))
    throw RuntimeError(QStringLiteral("Unable to create folder: ") + own_temp);

  bool waited = false;
  while (!turn_.try_lock_for(std::chrono::milliseconds(100))) {
    waited = true;
    if (stop_requested && stop_requested()) throw cancelled();
  }
  if (waited && done_meanwhile) {
    found_ = done_meanwhile();
    if (!found_.isEmpty()) return;
  }
  const QString profile = write_profile_settings(held + QStringLiteral("/profile"));

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Present variables keep their value, even an empty one.
  if (!env.contains(QStringLiteral("SAL_USE_VCLPLUGIN")))
    env.insert(QStringLiteral("SAL_USE_VCLPLUGIN"), QStringLiteral("gen"));
  if (!env.contains(QStringLiteral("LANG")))
    env.insert(QStringLiteral("LANG"), QStringLiteral("he_IL.UTF-8"));
  env.insert(QStringLiteral("TMPDIR"), own_temp);

  platform::ProcessRequest request;
  request.program = office;
  request.arguments = {QStringLiteral("-env:UserInstallation=") +
                           QString::fromLatin1(QUrl::fromLocalFile(profile).toEncoded()),
                       QStringLiteral("--headless"),
                       QStringLiteral("--nologo"),
                       QStringLiteral("--nofirststartwizard"),
                       QStringLiteral("--norestore"),
                       QStringLiteral("--convert-to"),
                       QStringLiteral("pdf:writer_pdf_Export"),
                       QStringLiteral("--outdir"),
                       work_->path(),
                       source};
  request.timeout_ms = timeout_ms;
  request.environment = env;
  request.cancelled = stop_requested;
  const platform::ProcessResult run = platform::process_runner().run(request);

  // What LibreOffice printed is for the log: its warnings ("failed to launch
  // javaldx") are no reason the user can act on.
  auto log_output = [&](const QString& what) {
    QString line = what + QStringLiteral(" (") + source + QLatin1Char(')');
    if (!run.error.isEmpty()) line += QStringLiteral(": ") + run.error;
    for (const QByteArray& printed : {run.standard_error, run.standard_output}) {
      const QString text = QString::fromUtf8(printed).simplified();
      if (!text.isEmpty()) line += QStringLiteral(" | ") + text;
    }
    platform::log("CONVERT", line);
  };
  switch (run.status) {
    case platform::ProcessResult::Status::Cancelled:
      throw cancelled();
    case platform::ProcessResult::Status::TimedOut:
      throw TimeoutError(QStringLiteral("The Word conversion ran out of time after %1 seconds.")
                             .arg(QString::number(timeout_ms / 1000)));
    case platform::ProcessResult::Status::NotFound:
    case platform::ProcessResult::Status::FailedToStart:
      log_output(QStringLiteral("LibreOffice did not start"));
      throw WordConversionError(QStringLiteral("LibreOffice could not be started: ") + source, source,
                                QString::fromLatin1(DocumentConverter::REASON_NOT_STARTED));
    case platform::ProcessResult::Status::Crashed:
    case platform::ProcessResult::Status::Finished:
      break;
  }
  if (!run.ok()) {
    log_output(run.finished() ? QStringLiteral("LibreOffice exited with status %1").arg(run.exit_code)
                              : QStringLiteral("LibreOffice crashed"));
    throw WordConversionError(QStringLiteral("LibreOffice conversion failed: ") + source, source,
                              QString::fromLatin1(DocumentConverter::REASON_FAILED));
  }

  result_ = work_->path() + QLatin1Char('/') + QFileInfo(source).completeBaseName() + QStringLiteral(".pdf");
  if (!QFileInfo(result_).isFile()) {
    const QStringList pdfs =
        QDir(work_->path()).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    if (pdfs.isEmpty()) {
      log_output(QStringLiteral("LibreOffice wrote no PDF"));
      throw WordConversionError(QStringLiteral("Converted PDF not found: ") + result_, source,
                                QString::fromLatin1(DocumentConverter::REASON_NO_RESULT));
    }
    result_ = work_->path() + QLatin1Char('/') + pdfs.first();
  }
}

}  // namespace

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
    ConversionRun run(source, timeout_ms, stop_requested, [&output, &source, &digest] {
      return QFileInfo(output).exists() && made_from(current_record(output, source), digest) ? output
                                                                                             : QString();
    });
    if (!run.found().isEmpty()) return run.found();
    const QString out_dir = QFileInfo(output).absolutePath();
    if (!platform::make_dirs(out_dir, 0755))
      throw PermissionError(QStringLiteral("Unable to create folder: ") + out_dir);
    platform::AtomicFileWriter staged(output, 0644);
    stage_copy(run.result(), staged);
    staged.commit();
    record_conversion(output, source, digest);
    return output;
  }

  // Beside the Word file, under the first name that is free or holds this program's
  // own unsaved conversion of an earlier version of the file; a PDF of that name
  // that the user made, received or saved stays, and the conversion goes beside it.
  const QString folder = src_info.absolutePath();
  const QString stem = src_info.completeBaseName();
  auto name = [&folder, &stem](int n) { return platform::resolve_path(candidate_name(folder, stem, n)); };
  const QString first = name(0);
  ChosenName chosen;
  for (int n = 0; n < MAX_NAMES; ++n) {
    const QString candidate = name(n);
    const QFileInfo info(candidate);
    const bool absent = !info.exists() && !info.isSymLink();
    if (absent) {
      if (chosen.index < 0) chosen.index = n;
      break;  // names past the first free one were never written for this file
    }
    const QJsonObject record = current_record(candidate, source);
    if (!record.isEmpty() && made_from(record, word_digest())) return candidate;
    if (chosen.index >= 0) continue;
    // An empty file holds nothing to lose (a conversion that was cut short).
    if (is_empty_regular_file(candidate)) {
      chosen = {n, ChosenName::Holds::EmptyFile, {}};
    } else if (!record.isEmpty() && replaceable(record)) {
      chosen = {n, ChosenName::Holds::OwnConversion, record.value(QStringLiteral("sha256")).toString()};
    }
  }
  if (chosen.index < 0) throw no_free_name(source);
  const QString digest = word_digest();
  ConversionRun run(source, timeout_ms, stop_requested, [&name, &source, &digest] {
    for (int n = 0; n < MAX_NAMES; ++n) {
      const QString candidate = name(n);
      const QFileInfo info(candidate);
      if (!info.exists() && !info.isSymLink()) break;
      if (made_from(current_record(candidate, source), digest)) return candidate;
    }
    return QString();
  });
  if (!run.found().isEmpty()) return run.found();

  // LibreOffice took seconds: the chosen name is taken only as it still is. A
  // free name is committed only while nothing has it, a replaceable one only
  // while it holds what it held; else the next free name.
  QString output;
  for (int n = chosen.index; n < MAX_NAMES && output.isEmpty(); ++n) {
    const QString candidate = name(n);
    const bool replaces = n == chosen.index && chosen.holds != ChosenName::Holds::Nothing;
    if (!replaces) {
      const QFileInfo info(candidate);
      if (info.exists() || info.isSymLink()) {
        // Another window converting the same Word file was first: its PDF is shown.
        if (made_from(current_record(candidate, source), digest)) return candidate;
        continue;
      }
    }
    platform::AtomicFileWriter staged(candidate, 0644);
    stage_copy(run.result(), staged);
    if (replaces) {
      if (!still_replaceable(candidate, source, chosen)) continue;
      staged.commit();
      output = candidate;
      continue;
    }
    try {
      staged.commit_new();
      output = candidate;
    } catch (const FileExistsError&) {
      platform::log("CONVERT",
                    QStringLiteral("A file appeared under the chosen name; trying the next: ") + candidate);
    }
  }
  if (output.isEmpty()) throw no_free_name(source);
  record_conversion(output, source, digest);
  if (kept_pdf && output != first) *kept_pdf = first;
  return output;
}
