#include "controllers/document/word_conversion.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <exception>
#include <memory>

#include "platform/errors.h"
#include "utils/document_converter.h"

namespace word_conversion {

Converter default_converter() {
  return [](const QString& path, const std::function<bool()>& stop_requested) {
    return DocumentConverter::convert_to_pdf(path, QString(), DocumentConverter::CONVERSION_TIMEOUT_MS,
                                             stop_requested);
  };
}

QString convert_in_background(QWidget* parent, const QString& path, const QString& label,
                              const QString& cancel_text, const Converter& given) {
  struct Outcome {
    QString pdf;
    std::exception_ptr error;
  };
  const Converter converter = given ? given : default_converter();
  auto stop = std::make_shared<std::atomic_bool>(false);
  QFutureWatcher<Outcome> watcher;
  QEventLoop loop;
  QObject::connect(&watcher, &QFutureWatcher<Outcome>::finished, &loop, &QEventLoop::quit);
  watcher.setFuture(QtConcurrent::run([converter, path, stop] {
    Outcome outcome;
    try {
      outcome.pdf = converter(path, [stop] { return stop->load(); });
    } catch (...) {
      outcome.error = std::current_exception();
    }
    return outcome;
  }));

  QProgressDialog busy(label, cancel_text, 0, 0, parent);
  busy.setWindowModality(Qt::WindowModal);
  busy.setMinimumDuration(0);
  busy.setAutoClose(false);
  busy.setAutoReset(false);
  QObject::connect(&busy, &QProgressDialog::canceled, &loop, [stop] { stop->store(true); });
  busy.show();
  if (!watcher.isFinished()) loop.exec();
  // The loop also ends when the application quits: the worker is stopped and
  // waited for, never left running on its own.
  if (!watcher.isFinished()) {
    stop->store(true);
    watcher.waitForFinished();
  }
  // Read before the dialog closes: closing it reports a cancel of its own.
  const bool stopped = stop->load();
  busy.close();

  const Outcome outcome = watcher.result();
  if (outcome.error) std::rethrow_exception(outcome.error);
  // A converter that ignored the stop still counts as cancelled once Cancel was pressed.
  if (stopped) throw CancelledError(QStringLiteral("The Word conversion was cancelled."));
  return outcome.pdf;
}

}  // namespace word_conversion
