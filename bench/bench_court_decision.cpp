// Reading a court decision: a decision of 10, 40 and 100 pages with its own text
// (a yellow stamp on the first page), and a 10-page scanned decision read by OCR
// (the real engine when installed, else a stand-in that answers at once).
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include "common.h"
#include "pdf/document.h"
#include "platform/process_runner.h"
#include "smart_workspace/application/court_decision_parser.h"

namespace {

// Times sw::read_and_parse_decision_pdf on PDFs made from one shared page text. write_decision
// puts that text on the pages as text, while write_scanned puts only a picture of it there, so
// those pages have no text of their own to read. main writes each file to a temporary folder,
// reads it back and prints figures whose names carry the reported text source. One scanned file
// serves both the installed engine and the recorded runner, so the two figures differ mainly by
// the engine's own work.
const QString kPage = QStringLiteral(
    "בית משפט השלום בחיפה\nלפני כב' השופטת דנה לוי\nהחלטה\n"
    "על התובע להגיש תצהיר עדות ראשית תוך 30 ימים.\nמורה על הגשת תחשיב נזק עד למועד הדיון.\n"
    "התיק קבוע להוכחות ליום 1.6.2024\nניתנה היום, 14.03.2024, בהעדר הצדדים.\n");

QString write_decision(const QString& path, int pages) {
  pdf::Document d = pdf::Document::new_document();
  for (int i = 0; i < pages; ++i) {
    const int p = d.new_page(-1, QSizeF(595, 842));
    if (i == 0) {
      // The fill goes down before its text, which would otherwise be covered. The stamp ends at y
      // = 160, above the body text that starts at 200.
      d.draw_rect(p, QRectF(60, 40, 475, 120), QColor(255, 242, 0));
      d.insert_textbox(p, QRectF(70, 50, 455, 100),
                       QStringLiteral("החלטה: לתגובה עד 10.4.2024 ולא יאוחר מכך"));
    }
    d.insert_textbox(p, QRectF(60, 200, 475, 600), kPage + QStringLiteral("עמוד ") + QString::number(i + 1));
  }
  d.save_to_path(path);
  return path;
}

QString write_scanned(const QString& path, int pages) {
  pdf::Document printed = pdf::Document::new_document();
  printed.new_page(-1, QSizeF(595, 842));
  printed.insert_textbox(0, QRectF(60, 60, 475, 700), kPage, [] {
    pdf::TextBoxStyle style;
    style.font_size = 16.0;
    return style;
  }());
  // The page is rendered once and the same picture goes on every page, so the scanned pages differ
  // in nothing.
  const QImage picture = printed.render(0, 2.0);
  pdf::Document d = pdf::Document::new_document();
  for (int i = 0; i < pages; ++i) {
    const int p = d.new_page(-1, QSizeF(595, 842));
    d.insert_image(p, QRectF(0, 0, 595, 842), picture);
  }
  d.save_to_path(path);
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  // A platform already set in the environment is kept. This has to come before QGuiApplication,
  // whose constructor loads the platform plugin.
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QGuiApplication app(argc, argv);
  QTemporaryDir folder;
  for (const int pages : {10, 40, 100}) {
    const QString file = write_decision(folder.filePath(QStringLiteral("decision-%1.pdf").arg(pages)), pages);
    sw::CourtDecisionSummary summary;
    // The lambda leaves its result in summary, so the label below shows the source and deadline of
    // the last run.
    const double ms =
        bench::median_ms(5, [&] { summary = sw::read_and_parse_decision_pdf(file, {}, false); });
    bench::figure("read and parse a " + std::to_string(pages) + "-page decision with text (source " +
                      summary.text_source.toStdString() + ", deadline " +
                      summary.response_deadline.toStdString() + ")",
                  ms, "ms");
  }
  const QString scanned = write_scanned(folder.filePath(QStringLiteral("scan.pdf")), 10);
  platform::SystemProcessRunner real;
  if (!real.find_program(QStringLiteral("tesseract")).isEmpty()) {
    bench::Stopwatch clock;
    const auto s = sw::read_and_parse_decision_pdf(scanned);
    bench::figure("read and parse a 10-page scanned decision, real OCR (source " +
                      s.text_source.toStdString() + ", decision date " + s.decision_date.toStdString() + ")",
                  clock.ms(), "ms");
  } else {
    std::printf("tesseract not installed: the real OCR figure is left out\n");
  }
  {
    // runner is declared before seam and so is destroyed after it. The path given to add_program
    // must match the one in on_run for the canned page text to be returned.
    platform::RecordingProcessRunner runner;
    runner.add_program(QStringLiteral("tesseract"), QStringLiteral("/usr/bin/tesseract"));
    runner.on_run(QStringLiteral("/usr/bin/tesseract"),
                  platform::RecordingProcessRunner::exited(0, kPage.toUtf8()));
    platform::ScopedSeam<platform::ProcessRunner> seam(runner);
    bench::Stopwatch clock;
    const auto s = sw::read_and_parse_decision_pdf(scanned);
    bench::figure(
        "read and parse a 10-page scanned decision, OCR stand-in (rendering and parsing only, source " +
            s.text_source.toStdString() + ")",
        clock.ms(), "ms");
  }
  // This peak covers the whole process, including building and rendering the sample files.
  bench::figure("peak memory", bench::peak_rss_mib(), "MiB");
  return 0;
}
