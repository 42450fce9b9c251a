#pragma once
// One compression at a time per window: the analysis of the file, the options
// dialog, the worker on a thread of its own with the progress dialog following
// it, and the result dialog. A failure is shown to the user in an error box.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

#include "models/pdf/compression_models.h"
#include "services/pdf/pdf_compression_service.h"
#include "workers/pdf_compression_worker.h"

class CompressProgressDialog;
class QWidget;

class PDFCompressionController : public QObject {
  Q_OBJECT
 public:
  using Translator = std::function<QString(const QString&)>;

  explicit PDFCompressionController(QWidget* window, Translator translate = {});
  ~PDFCompressionController() override;

  // Throws ValueError "A compression operation is already running." while an
  // earlier run's thread runs, and the analyzer's error when MuPDF cannot open
  // the input (before any dialog).
  void start_compression(const QString& input_file, const QString& output_file);

  // Shows a failure over the window: the translated message, then the detail.
  void show_failure(const QString& message_key, const QString& detail = {});

  bool is_running() const;
  // Forgets the current run (waits up to 3 s for its thread).
  void release_run();

  // Makes the service of each run (tests give one with their own Ghostscript runner).
  std::function<std::shared_ptr<PDFCompressionService>()> service_factory;
  PDFAnalyzer analyzer;
  // Waits for a finished run's thread.
  int thread_wait_ms = 3000;

  // The current run; the controller owns its thread and worker and deletes them
  // once the thread has ended (a worker is never deleted while it runs).
  std::unique_ptr<QThread> thread;
  std::unique_ptr<PDFCompressionWorker> worker;
  QPointer<CompressProgressDialog> progress_dialog;

 signals:
  void progress(int value);
  void finished(const CompressionResult& result);
  void error(const QString& message);

 private:
  void on_finished(const CompressionResult& result);
  void on_error(const QString& message, const QString& user_message_key);
  void close_progress_dialog();
  QString tr_key(const QString& key) const;

  QWidget* window_;
  Translator translate_;
  std::shared_ptr<std::atomic<bool>> cancel_flag_;
};
