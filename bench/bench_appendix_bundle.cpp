// Appendix bundles of generated documents: 5 appendices of 20 pages (100
// pages) and 20 appendices of 50 pages (1,000 pages) after a 10-page
// document. Each figure is the whole build: opening the files, the contents
// and cover pages, fitting every page, the page numbers and writing and
// reopening the result file. Peak memory is the process's, after the largest.
// Beside it, when qpdf is installed, `qpdf --empty --pages <files> -- out`
// joins the same files (no contents, covers or numbers) as a ratio. The build
// the window runs (on a thread of its own) gives the longest pause of the
// window's event loop meanwhile.
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>

#include "common.h"
#include "controllers/appendix_controller.h"
#include "controllers/pdf_controller.h"
#include "pdf/document.h"

namespace {

void write_document(const QString& path, int pages, const QString& label) {
  pdf::Document d = pdf::Document::new_document();
  for (int i = 0; i < pages; ++i) {
    const int p = d.new_page(-1, QSizeF(595, 842));
    d.insert_text(p, QPointF(72, 100), QStringLiteral("%1, page %2").arg(label).arg(i + 1), 14);
    for (int line = 0; line < 30; ++line)
      d.insert_text(p, QPointF(72, 140 + 18 * line), QStringLiteral("Line %1 of the exhibit text.").arg(line),
                    11);
  }
  d.save_to_path(path);
}

void measure(const QString& folder, int appendices, int pages_each) {
  const QString tag = QString::number(appendices * pages_each) + " pages";
  const QString base = folder + "/base-" + tag + ".pdf";
  write_document(base, 10, "Claim");
  QList<AppendixItem> items;
  QStringList qpdf_args = {"--empty", "--pages", base};
  for (int i = 0; i < appendices; ++i) {
    const QString path = folder + QStringLiteral("/exhibit-%1-%2.pdf").arg(appendices).arg(i + 1);
    write_document(path, pages_each, QStringLiteral("Exhibit %1").arg(i + 1));
    AppendixItem item;
    item.appendix_name = QString::fromUtf8("נספח מבחן ") + QString::number(i + 1);
    item.files.append({path, QStringLiteral("exhibit.pdf"), pages_each});
    items << item;
    qpdf_args << path;
  }
  double qpdf_ms = -1;
  if (const QString qpdf = QStandardPaths::findExecutable("qpdf"); !qpdf.isEmpty()) {
    qpdf_args << "--" << folder + "/qpdf-" + tag + ".pdf";
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(qpdf, qpdf_args);
    if (p.waitForFinished(600000) && p.exitCode() == 0) qpdf_ms = t.nsecsElapsed() / 1e6;
  }
  PDFController pdf;
  pdf.load_pdf(base, 0);
  AppendixController builder(&pdf);
  bench::Stopwatch clock;
  builder.create_appendix_document(items, AppendixSettings{});
  const double ours = clock.ms();
  bench::figure(tag.toStdString() + " in " + std::to_string(appendices) + " appendices: build", ours, "ms");
  if (qpdf_ms > 0) {
    bench::figure(tag.toStdString() + " qpdf --empty --pages", qpdf_ms, "ms");
    std::printf("%s build vs qpdf: %.2fx\n", tag.toStdString().c_str(), ours / qpdf_ms);
  } else {
    std::printf("%s qpdf: skipped: not installed or failed\n", tag.toStdString().c_str());
  }
  bench::figure(tag.toStdString() + " result pages", pdf.page_count(), "pages");

  // The window's way: the same build on a thread of its own while the
  // window's event loop runs; the longest pause of that loop is what the user feels.
  pdf.load_pdf(base, 0);
  AppendixController background(&pdf);
  std::atomic<bool> cancel{false};
  AppendixController::BuildControl control;
  control.cancel = &cancel;
  bench::PauseMeter pauses;
  clock.restart();
  background.create_appendix_document_in_background(
      items, AppendixSettings{}, pdf.document()->duplicate(), control, [](const std::function<bool()>& done) {
        while (!done())
          QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
      });
  const double window_ms = clock.ms();
  pauses.stop();
  bench::figure(tag.toStdString() + " build in the window", window_ms, "ms");
  std::printf("%s build in the window: longest pause %.2f ms (goal 100 ms), of it working %.2f ms\n",
              tag.toStdString().c_str(), pauses.longest_ms(), pauses.longest_busy_ms());
  pdf.close();
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  QTemporaryDir folder;
  AppendixController::set_result_folder_for_tests(folder.path());
  measure(folder.path(), 5, 20);
  measure(folder.path(), 20, 50);
  bench::figure("peak memory", bench::peak_rss_mib(), "MiB");
  return 0;
}
