/*
 * Runs one PDF compression and turns its outcome into signals. The service reports progress
 * through callbacks that re-emit it, and polls the cancel flag through another. A result leads to
 * finished, a failure to error with a message key, and a cancellation to neither; done closes the
 * run in each case.
 */
#include "workers/pdf_compression_worker.h"

#include <QDebug>

#include "pdf/errors.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "services/pdf/compression_errors.h"
#include "services/pdf/pdf_compression_service.h"

// Full-disk errors are tested before pdf::Error, so a NoSpaceError can never be reported as a
// damaged file.
QString compression_failure_key(const std::exception& e) {
  // Not the file's fault: the output's file system is full.
  if (dynamic_cast<const DiskFullError*>(&e) || dynamic_cast<const pdf::NoSpaceError*>(&e))
    return QStringLiteral("Compression failed.");
  if (dynamic_cast<const PermissionError*>(&e)) return QStringLiteral("The output folder cannot be written.");
  if (dynamic_cast<const pdf::Error*>(&e) || dynamic_cast<const FileNotFoundError*>(&e))
    return QStringLiteral("The PDF file could not be opened. It may be damaged or protected by a password.");
  return QStringLiteral("Compression failed.");
}

// A null service means the worker creates its own.
PDFCompressionWorker::PDFCompressionWorker(QString input_file, QString output_file,
                                           CompressionOptions options,
                                           std::shared_ptr<PDFCompressionService> service)
    : input_file_(std::move(input_file)),
      output_file_(std::move(output_file)),
      options_(std::move(options)),
      service_(service ? std::move(service) : std::make_shared<PDFCompressionService>()) {}

PDFCompressionWorker::~PDFCompressionWorker() = default;

void PDFCompressionWorker::run() {
  try {
    emit status_changed(QStringLiteral("Analyzing PDF..."));
    emit eta_changed(QStringLiteral("Estimating..."));
    emit progress(0);
    // A cancel that came before the start skips the compression altogether.
    if (!is_cancelled()) {
      const CompressionResult result = service_->compress(
          input_file_, output_file_, options_, [this] { return is_cancelled(); },
          [this](int v) { emit progress(v); }, [this](const QString& s) { emit status_changed(s); },
          [this](const QString& s) { emit eta_changed(s); });
      // A cancel that arrives as compress returns still suppresses finished.
      if (!is_cancelled()) {
        emit progress(100);
        emit eta_changed(QStringLiteral("Completed"));
        emit finished(result);
      }
    }
  } catch (const CompressionCancelledError&) {
    // Ends quietly.
  } catch (const DiskFullError& e) {
    // This handler stands before the std::exception one, which would otherwise catch the error and
    // leave disk_full_ empty.
    disk_full_ = e;
    platform::log("COMPRESS", "run failed: " + e.message());
    emit error(e.message(), compression_failure_key(e));
  } catch (const std::exception& e) {
    QString text = error_text(e).trimmed();
    // A blank text falls back to the error's kind, or to "Error" for other exception types, so the
    // message is not empty.
    if (text.isEmpty()) {
      auto* te = dynamic_cast<const TolvanError*>(&e);
      text = QString::fromLatin1(te ? te->kind() : "Error");
    }
    platform::log("COMPRESS", "run failed: " + text);
    emit error(text, compression_failure_key(e));
  } catch (...) {
    emit error(QStringLiteral("Error"), QStringLiteral("Compression failed."));
  }
  // Comes after finished or error, so a listener has the outcome before the end.
  emit done();
}
