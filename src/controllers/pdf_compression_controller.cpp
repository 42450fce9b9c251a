/*
 * Takes one compression from request to result. start_compression analyses the input and asks for
 * options on the calling thread, then hands the work to a worker living in its own QThread while a
 * modal progress dialog follows its signals. The outcome comes back queued to on_finished or
 * on_error, which close that dialog, tell the user, emit the controller's own signal and end in
 * release_run. Cancelling goes through an atomic flag shared with the worker, because the worker's
 * thread takes no queued calls while run() is busy.
 */
#include "controllers/pdf_compression_controller.h"

#include <QDebug>
#include <QFileInfo>
#include <QWidget>

#include "core/account/usage_events.h"
#include "core/ui/error_texts.h"
#include "dialogs/compress_pdf_dialog.h"
#include "platform/errors.h"
#include "platform/guarded.h"
#include "platform/log.h"
#include "platform/prompter.h"
#include "workers/pdf_compression_worker.h"

PDFCompressionController::PDFCompressionController(QWidget* window, Translator translate)
    : QObject(window), window_(window), translate_(std::move(translate)) {
  // The result crosses threads in a queued connection, and Qt can only copy argument types it
  // knows.
  qRegisterMetaType<CompressionResult>("CompressionResult");
}

PDFCompressionController::~PDFCompressionController() {
  // A running thread must end before it is destroyed; the flag stops the run
  // at its next checkpoint and ends a running Ghostscript.
  if (cancel_flag_) cancel_flag_->store(true);
  // No time limit here, unlike release_run: the thread and worker members are destroyed right
  // after this body.
  if (thread && thread->isRunning()) thread->wait();
  // The window is the dialog's parent and may have deleted it already; the QPointer is null then.
  if (progress_dialog) delete progress_dialog.data();
}

QString PDFCompressionController::tr_key(const QString& key) const {
  return translate_ ? translate_(key) : key;
}

bool PDFCompressionController::is_running() const { return thread && thread->isRunning(); }

void PDFCompressionController::release_run() {
  if (thread && thread->isRunning()) thread->wait(thread_wait_ms);
  if (thread && thread->isRunning()) {
    // Still inside its last step: let it delete itself when it ends.
    QThread* t = thread.release();
    PDFCompressionWorker* w = worker.release();
    // With t as context the lambda runs in the thread t belongs to, not in the one that is ending,
    // so the worker is deleted only after its thread has finished.
    QObject::connect(t, &QThread::finished, t, [t, w] {
      delete w;
      t->deleteLater();
    });
  } else {
    worker.reset();
    thread.reset();
  }
  if (progress_dialog) progress_dialog->deleteLater();
  progress_dialog.clear();
  cancel_flag_.reset();
}

void PDFCompressionController::show_failure(const QString& message_key, const QString& detail) {
  QString text = tr_key(message_key);
  // A detail equal to the key is left out, or the raw key would stand below its own translation.
  if (!detail.isEmpty() && detail != message_key) text += QStringLiteral("\n\n") + detail;
  platform::prompter().critical(window_, tr_key("Error"), text);
}

void PDFCompressionController::start_compression(const QString& input_file, const QString& output_file) {
  platform::log("COMPRESS", "input_file=" + input_file);
  platform::log("COMPRESS", "output_file=" + output_file);
  if (is_running()) throw ValueError(QStringLiteral("A compression operation is already running."));
  if (thread || worker || progress_dialog) release_run();

  const PDFAnalysisResult analysis = analyzer.analyze(input_file);
  platform::log("COMPRESS", "analysis done");

  CompressPDFDialog dialog(analysis, window_);
  platform::log("COMPRESS", "dialog opened");
  // Nothing of the run exists yet, so a cancelled dialog leaves nothing to release.
  if (platform::prompter().exec_dialog(&dialog) != 1) {
    platform::log("COMPRESS", "dialog cancelled");
    return;
  }
  const CompressionOptions options = dialog.compression_options();
  platform::log("COMPRESS", "options=" + options.describe());

  thread = std::make_unique<QThread>();
  worker = std::make_unique<PDFCompressionWorker>(input_file, output_file, options,
                                                  service_factory ? service_factory() : nullptr);
  cancel_flag_ = worker->cancel_flag();
  worker->moveToThread(thread.get());

  PDFCompressionWorker* w = worker.get();
  QThread* t = thread.get();
  connect(t, &QThread::started, w, &PDFCompressionWorker::run);
  // The QThread object belongs to the thread that created it. A queued quit would wait for that
  // thread's event loop, which is blocked while release_run or the destructor waits for this very
  // thread.
  connect(w, &PDFCompressionWorker::done, t, &QThread::quit, Qt::DirectConnection);

  progress_dialog = new CompressProgressDialog(window_);
  progress_dialog->setWindowModality(Qt::ApplicationModal);
  CompressProgressDialog* pd = progress_dialog.data();
  connect(w, &PDFCompressionWorker::progress, this, &PDFCompressionController::progress);
  connect(w, &PDFCompressionWorker::progress, pd, &CompressProgressDialog::set_progress);
  connect(w, &PDFCompressionWorker::status_changed, pd, &CompressProgressDialog::set_status);
  connect(w, &PDFCompressionWorker::eta_changed, pd, &CompressProgressDialog::set_eta);
  connect(w, &PDFCompressionWorker::finished, this, &PDFCompressionController::on_finished,
          Qt::QueuedConnection);
  connect(w, &PDFCompressionWorker::error, this, &PDFCompressionController::on_error, Qt::QueuedConnection);
  // Set at once from the main thread, not queued behind the running run().
  auto flag = cancel_flag_;
  // The lambda keeps its own reference to the flag, so a late rejection still works after
  // release_run has reset cancel_flag_.
  connect(pd, &QDialog::rejected, this, [flag] { flag->store(true); });

  progress_dialog->show();
  platform::log("COMPRESS", "thread start");
  thread->start();
}

void PDFCompressionController::close_progress_dialog() {
  if (!progress_dialog) return;
  if (worker) QObject::disconnect(worker.get(), nullptr, progress_dialog.data(), nullptr);
  progress_dialog->allow_close();
  progress_dialog->close();
}

void PDFCompressionController::on_finished(const CompressionResult& result) {
  platform::log("COMPRESS", "finished result=" + result.describe());
  // A failure in usage counting must not keep the user from the result or skip release_run.
  try {
    usage_events::track("compress_ran", {{"feature", "compress"}});
    usage_events::track("feature_used", {{"feature", "compress"}});
  } catch (...) {
  }
  close_progress_dialog();
  QStringList notices;
  for (const QString& key : result.notices) notices << tr_key(key);
  CompressResultDialog dialog(result, window_, notices);
  platform::prompter().exec_dialog(&dialog);
  emit finished(result);
  release_run();
}

void PDFCompressionController::on_error(const QString& message, const QString& user_message_key) {
  platform::log("COMPRESS", "error=" + message);
  close_progress_dialog();
  // A full disk is said with where and how much, in the interface's language.
  const std::optional<DiskFullError> full = worker ? worker->disk_full() : std::nullopt;
  const auto translate = [this](const QString& key) { return tr_key(key); };
  // When message equals the key and the disk is not full, detail stays equal to it and
  // show_failure drops it.
  QString detail = message;
  if (full)
    detail = ui_text::disk_full_text(*full, translate);
  else if (message != user_message_key)
    detail = ui_text::reason_text(message, translate);
  show_failure(user_message_key, detail);
  emit error(message);
  // Last, because disk_full() above is read from the worker that this deletes or lets go.
  release_run();
}
