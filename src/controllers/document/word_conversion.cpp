#include "controllers/document/word_conversion.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QProgressDialog>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <exception>
#include <memory>

#include "core/ui/modal_questions.h"
#include "platform/errors.h"
#include "platform/prompter.h"
#include "translations/translation_manager.h"
#include "utils/document_converter.h"

namespace word_conversion {

namespace {

constexpr int kept_notice_retry_ms = 250;

// After the document has opened and its own questions are answered.
void tell_kept(QWidget* parent, const Converted& converted) {
  QObject* context = parent ? static_cast<QObject*>(parent) : QCoreApplication::instance();
  const QString text = t(QStringLiteral("Word conversion kept your PDF"))
                           .replace(QStringLiteral("{file}"), QFileInfo(converted.kept_pdf).fileName())
                           .replace(QStringLiteral("{name}"), QFileInfo(converted.pdf).fileName());
  const QPointer<QWidget> shown(parent);
  modal_questions::run_when_answered(
      context, "CONVERT",
      [shown, text] { platform::prompter().information(shown, t(QStringLiteral("Notice")), text); },
      kept_notice_retry_ms);
}

// A failure as the window tells it: the Word file and the reason in the
// interface's language, never what LibreOffice printed.
[[noreturn]] void rethrow_for_the_user(const std::exception_ptr& error, const QString& path) {
  const auto told = [&path](const QString& file, const QString& reason_key) {
    return t(QStringLiteral("Word conversion failed"))
        .replace(QStringLiteral("{name}"), QFileInfo(file.isEmpty() ? path : file).fileName())
        .replace(QStringLiteral("{reason}"), t(reason_key));
  };
  try {
    std::rethrow_exception(error);
  } catch (const WordConversionError& e) {
    throw DocumentConversionError(told(e.file(), e.reason()));
  } catch (const TimeoutError&) {
    throw TimeoutError(told(path, QStringLiteral("Word conversion reason timed out")));
  }
}

}  // namespace

Converter default_converter() {
  return [](const QString& path, const std::function<bool()>& stop_requested) {
    Converted converted;
    converted.pdf = DocumentConverter::convert_to_pdf(
        path, QString(), DocumentConverter::CONVERSION_TIMEOUT_MS, stop_requested, &converted.kept_pdf);
    return converted;
  };
}

QString convert_in_background(QWidget* parent, const QString& path, const QString& label,
                              const QString& cancel_text, const Converter& given) {
  struct Outcome {
    Converted converted;
    std::exception_ptr error;
  };
  const Converter converter = given ? given : default_converter();
  auto stop = std::make_shared<std::atomic_bool>(false);
  QFutureWatcher<Outcome> watcher;
  QEventLoop loop;
  QObject::connect(&watcher, &QFutureWatcher<Outcome>::finished, &loop, &QEventLoop::quit);
  // A thread of its own: Qt's painting hands work to the global pool and waits
  // for it, so with one processor for this program a conversion there held
  // the window, busy dialog and Cancel included, until LibreOffice ended.
  // It goes with the application object, which waits for its work.
  static QPointer<QThreadPool> conversions;
  if (!conversions) conversions = new QThreadPool(QCoreApplication::instance());
  watcher.setFuture(QtConcurrent::run(conversions.data(), [converter, path, stop] {
    Outcome outcome;
    try {
      outcome.converted = converter(path, [stop] { return stop->load(); });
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
  if (outcome.error) rethrow_for_the_user(outcome.error, path);
  // A converter that ignored the stop still counts as cancelled once Cancel was pressed.
  if (stopped) throw CancelledError(QStringLiteral("The Word conversion was cancelled."));
  if (!outcome.converted.kept_pdf.isEmpty()) tell_kept(parent, outcome.converted);
  return outcome.converted.pdf;
}

}  // namespace word_conversion
