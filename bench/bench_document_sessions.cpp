// Parking and restoring documents in a real main window, for documents of 10,
// 100 and 400 pages and for 1, 5 and 20 parked documents. Figures:
//   park                 park_current_session of one drawn document
//   restore to page 1    restore_session until the current page is drawn again
//   rasters while parked the page rasters the parked documents still hold (goal: 0)
//   peak memory          the process's peak so far
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "common.h"
#include "controllers/document/document_session_controller.h"
#include "controllers/pdf_controller.h"
#include "core/app/tolvan_docs_app.h"
#include "support/pdf_builder.h"

namespace {

void drain() {
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("HOME", QFile::encodeName(home.path()));
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QDir().mkpath(home.path() + "/.tolvan-docs");
  QFile settings(home.path() + "/.tolvan-docs/settings.json");
  if (settings.open(QIODevice::WriteOnly))
    settings.write(R"({"smart_workspace_enabled": false, "language": "en"})");
  settings.close();

  for (int pages : {10, 100, 400}) {
    const QString path = home.filePath(QStringLiteral("doc-%1.pdf").arg(pages));
    testpdf::PdfBuilder().numbered_pages(pages).write(path);
    for (int parked_count : {1, 5, 20}) {
      TolvanDocsApp window;
      window.resize(1200, 800);
      window.show();
      DocumentSessionController* sessions = window.document_sessions();
      std::vector<std::shared_ptr<ParkedDocumentSession>> parked;
      double park_ms = 0;
      for (int i = 0; i < parked_count; ++i) {
        window.load_pdf_file(path);
        drain();
        window.document_pane()->add_predefined_text(QStringLiteral("Parked %1").arg(i));
        bench::Stopwatch watch;
        parked.push_back(sessions->park_current_session());
        park_ms += watch.ms();
      }
      qint64 held = 0;
      for (const auto& record : parked) held += record->pdf_controller->raster_bytes_in_use();
      bench::Stopwatch watch;
      sessions->restore_session(parked.front());
      while (!window.document_pane()->pdf_controller()->pages_rendered().value(0)) QCoreApplication::processEvents();
      const double restore_ms = watch.ms();
      const std::string label = std::to_string(pages) + " pages, " + std::to_string(parked_count) + " parked";
      bench::figure(label + ": park", park_ms / parked_count, "ms");
      bench::figure(label + ": restore to page 1", restore_ms, "ms");
      bench::figure(label + ": rasters while parked", double(held) / (1024.0 * 1024.0), "MiB");
      bench::figure(label + ": peak memory", bench::peak_rss_mib(), "MiB");
      parked.clear();
    }
  }
  return 0;
}
