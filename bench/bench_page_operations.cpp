// Page operations in the main window for generated documents of 10, 100 and
// 1,000 pages: delete one page, move one page, undo and redo. Each figure is
// the operation until the column is laid out again (the pages are drawn
// lazily afterwards, so a long document should cost little more than a short
// one besides the snapshot the history keeps).
#include <QApplication>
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

void measure(const QString& folder, int pages) {
  const QString path = folder + QStringLiteral("/doc%1.pdf").arg(pages);
  write_document(path, pages);
  testsupport::ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam{prompter};
  TolvanDocsApp w;
  w.resize(1200, 800);
  w.show();
  w.load_pdf_file(path);
  QCoreApplication::processEvents();

  const std::string tag = std::to_string(pages) + " pages ";
  bench::Stopwatch clock;
  prompter.answer(platform::StdButton::Yes);
  w.document_pane()->delete_page(pages / 2);
  bench::figure(tag + "delete one page", clock.ms(), "ms");
  clock.restart();
  w.document_pane()->reorder_pages(0, w.document_pane()->pdf_controller()->page_count() - 1);
  bench::figure(tag + "move one page", clock.ms(), "ms");
  clock.restart();
  w.document_pane()->undo_page_change();
  bench::figure(tag + "undo", clock.ms(), "ms");
  clock.restart();
  w.document_pane()->redo_page_change();
  bench::figure(tag + "redo", clock.ms(), "ms");
  w.document_pane()->pdf_controller()->set_changed(false);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  // The window reads and writes its settings under HOME: keep the real one out.
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  QApplication app(argc, argv);
  for (int pages : {10, 100, 1000}) measure(home.path(), pages);
  bench::figure("peak memory", bench::peak_rss_mib(), "MiB");
  return 0;
}
