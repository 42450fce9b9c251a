#pragma once
// One compression run on a thread of its own. The worker, its service and the
// documents the service opens live on that thread; results go back by queued
// signals. cancel() may be called from any thread.
#include <QMetaType>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

#include "models/pdf/compression_models.h"
#include "platform/disk_full.h"

class PDFCompressionService;

Q_DECLARE_METATYPE(CompressionResult)

class PDFCompressionWorker : public QObject {
  Q_OBJECT
 public:
  PDFCompressionWorker(QString input_file, QString output_file, CompressionOptions options,
                       std::shared_ptr<PDFCompressionService> service = nullptr);
  ~PDFCompressionWorker() override;

  void cancel() { cancelled_->store(true); }
  bool is_cancelled() const { return cancelled_->load(); }
  // The flag itself, for a caller that must set it after the worker is gone.
  std::shared_ptr<std::atomic<bool>> cancel_flag() const { return cancelled_; }
  // The run's failure when its output's file system was full (set before error
  // is emitted), so the window can say where and how much in its own language.
  const std::optional<DiskFullError>& disk_full() const { return disk_full_; }

 public slots:
  void run();

 signals:
  void progress(int value);
  void status_changed(const QString& text);
  void eta_changed(const QString& text);
  void finished(const CompressionResult& result);
  // The failure's text, and the translation key of the message for the user.
  void error(const QString& message, const QString& user_message_key);
  // However the run ended (result, failure or cancellation).
  void done();

 private:
  QString input_file_;
  QString output_file_;
  CompressionOptions options_;
  std::shared_ptr<PDFCompressionService> service_;
  std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
  std::optional<DiskFullError> disk_full_;
};

// The translation key that tells the user what went wrong in a run.
QString compression_failure_key(const std::exception& e);
