// Page numbering in the main window for generated documents of 200 and 1,000
// pages, after the background render has filled the raster budget (as after a
// while of reading). Each size runs in a child process of its own, so its peak
// memory is its own. Figures:
//   number all pages     the numbering request until it returns (dialog accepted)
//   rasters after        raster memory held right after it
//   peak memory before   the process's peak before numbering
//   peak memory after    the process's peak once the background render is done
#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

#include "common.h"
#include "controllers/pdf_controller.h"
#include "core/app/tolvan_docs_app.h"
#include "pdf/document.h"
#include "support/scripted_prompter.h"

namespace {

void write_document(const QString& path, int pages) {
  pdf::Document d = pdf::Document::new_document();
  for (int i = 0; i < pages; ++i) {
    const int p = d.new_page(-1, QSizeF(595, 842));
    d.insert_text(p, QPointF(72, 100), QStringLiteral("Page %1 of the bundle").arg(i + 1), 14);
  }
  d.save_to_path(path);
}

// Lets the background render run until it has nothing more to do.
void settle(PDFController* ctl) {
  qint64 last = -1;
  int still = 0;
  for (int turn = 0; turn < 200000 && still < 200; ++turn) {
    QCoreApplication::processEvents();
    const qint64 now = ctl->raster_bytes_in_use();
    still = now == last ? still + 1 : 0;
    last = now;
  }
}

void measure(const QString& folder, int pages) {
  const QString path = folder + QStringLiteral("/doc%1.pdf").arg(pages);
  write_document(path, pages);
  testsupport::ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam{prompter};
  TolvanDocsApp w;
  w.resize(1200, 800);
  w.show();
  w.load_pdf_file(path);
  settle(w.document_pane()->pdf_controller());
  const std::string tag = std::to_string(pages) + " pages ";
  bench::figure(tag + "rasters before", double(w.document_pane()->pdf_controller()->raster_bytes_in_use()) / (1 << 20), "MiB");
  bench::figure(tag + "peak memory before", bench::peak_rss_mib(), "MiB");

  prompter.answer_dialog(1, [](QObject*) {});
  bench::Stopwatch clock;
  w.document_pane()->apply_page_numbers();
  bench::figure(tag + "number all pages", clock.ms(), "ms");
  bench::figure(tag + "rasters after", double(w.document_pane()->pdf_controller()->raster_bytes_in_use()) / (1 << 20), "MiB");
  settle(w.document_pane()->pdf_controller());
  bench::figure(tag + "peak memory after", bench::peak_rss_mib(), "MiB");
  w.document_pane()->pdf_controller()->set_changed(false);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  // The window reads and writes its settings under HOME: keep the real one out.
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  if (argc > 1) {
    QApplication app(argc, argv);
    measure(home.path(), QByteArray(argv[1]).toInt());
    return 0;
  }
  for (const char* pages : {"200", "1000"}) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QString::fromLocal8Bit(argv[0]), {QString::fromLatin1(pages)});
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
      std::fprintf(stderr, "%s pages: the measurement failed\n", pages);
  }
  return 0;
}
