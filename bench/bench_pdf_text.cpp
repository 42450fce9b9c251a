// Text of long documents: finding a word in an open document of 1,000 pages,
// and the text of a 1,000-page file for the case search index (native text,
// then a scanned file whose OCR is a stand-in that answers at once, so the
// figure is the rendering and the 40-page limit rather than the engine).
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include "common.h"
#include "pdf/document.h"
#include "platform/process_runner.h"
#include "utils/pdf_text_service.h"

namespace {

// Puts 20 lines on each page, at heights 100 to 556 in steps of 24, and returns the path so that a
// caller can write and name the file in one expression.
QString write_text_document(const QString& path, int pages) {
  pdf::Document d = pdf::Document::new_document();
  for (int i = 0; i < pages; ++i) {
    const int p = d.new_page(-1, QSizeF(595, 842));
    for (int line = 0; line < 20; ++line)
      d.insert_text(p, QPointF(72, 100 + 24 * line),
                    QStringLiteral("Page %1 line %2 of the statement of claim").arg(i + 1).arg(line + 1), 12);
    // The last page of each hundred gets the only line with the searched word: indexes 99, 199 and
    // so on to 999, ten pages of 1,000.
    if (i % 100 == 99) d.insert_text(p, QPointF(72, 700), QStringLiteral("The lease ends in March"), 12);
  }
  d.save_to_path(path);
  return path;
}

// The pages hold a picture and no inserted text, so their words can only come from OCR.
QString write_scanned_document(const QString& path, int pages) {
  pdf::Document d = pdf::Document::new_document();
  QImage picture(100, 140, QImage::Format_RGB32);
  picture.fill(Qt::lightGray);
  for (int i = 0; i < pages; ++i) {
    const int p = d.new_page(-1, QSizeF(595, 842));
    d.insert_image(p, QRectF(40, 40, 515, 762), picture);
  }
  d.save_to_path(path);
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  // Must be set before the application object is built, because Qt picks its platform plugin then;
  // a value already in the environment is kept.
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QGuiApplication app(argc, argv);
  QTemporaryDir folder;
  const int pages = 1000;

  const QString text_file = write_text_document(folder.filePath("text.pdf"), pages);
  {
    // Opened before the clock starts, so the figure is the search alone.
    const pdf::Document doc = pdf::Document::open_file(text_file);
    bench::Stopwatch clock;
    const auto matches = pdf_text::search_pdf_document(&doc, QStringLiteral("lease"));
    bench::figure("search a word over 1000 pages (" + std::to_string(matches.size()) + " matches)",
                  clock.ms(), "ms");
  }
  {
    bench::Stopwatch clock;
    // This takes a path rather than the open document above, so opening the file counts in the
    // figure.
    const auto [text, source] = pdf_text::index_pdf_file(text_file, false);
    bench::figure("index_pdf_file of 1000 pages, " + source.toStdString() + " (" +
                      std::to_string(text.size()) + " characters)",
                  clock.ms(), "ms");
  }
  {
    const QString scanned = write_scanned_document(folder.filePath("scan.pdf"), pages);
    platform::RecordingProcessRunner runner;
    // The path given here must match the one in on_run, which ties the canned answer to this
    // program.
    runner.add_program(QStringLiteral("tesseract"), QStringLiteral("/usr/bin/tesseract"));
    runner.on_run(QStringLiteral("/usr/bin/tesseract"), platform::RecordingProcessRunner::exited(0, "words"));
    // Declared after the runner so that it is destroyed first and never outlasts the runner it
    // refers to.
    platform::ScopedSeam<platform::ProcessRunner> seam(runner);
    bench::Stopwatch clock;
    const auto [text, source] = pdf_text::index_pdf_file(scanned);
    // One recorded run is left out of the count, so 41 runs print as 40 pages read.
    bench::figure("index_pdf_file of 1000 scanned pages, " + source.toStdString() + " (" +
                      std::to_string(runner.runs().size() - 1) + " pages read)",
                  clock.ms(), "ms");
  }
  bench::figure("peak memory", bench::peak_rss_mib(), "MiB");
  return 0;
}
