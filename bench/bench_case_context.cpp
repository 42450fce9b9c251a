// A real main window showing a 10-page document of a case, for cases of 1,000 and
// 5,000 linked documents, beside the same document outside any case. Figures:
//   page change   one page down (the page in view, the context bar and the title
//                 follow it), median and longest of 40
//   save          a plain Save of the changed document on the window's thread,
//                 median of 5 (the case is read again afterwards off that thread)
//   link rows     the case's document rows the window's thread read for all of it
//                 (goal: 0)
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThreadPool>
#include <algorithm>
#include <vector>

#include "common.h"
#include "controllers/pdf/page_view_controller.h"
#include "controllers/pdf_controller.h"
#include "core/app/tolvan_docs_app.h"
#include "core/app/window/case_side.h"
#include "core/app/window/document_pane.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/infrastructure/persistence/document_repository.h"
#include "smart_workspace/integration/document_session_bridge.h"
#include "support/pdf_builder.h"

namespace {

void drain() {
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
}

void settle() {
  drain();
  QThreadPool::globalInstance()->waitForDone();
  drain();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void measure(const QString& home, int linked) {
  const bool in_case = linked > 0;
  const QString folder = home + QStringLiteral("/case-%1").arg(linked);
  QDir().mkpath(folder);
  const QString path = folder + "/brief.pdf";
  testpdf::PdfBuilder().numbered_pages(10).write(path);
  // Outside a case: the window without the case side, so no case question is asked.
  QFile settings(home + "/.tolvan-docs/settings.json");
  if (settings.open(QIODevice::WriteOnly))
    settings.write(
        in_case
            ? R"({"smart_workspace_enabled": true, "language": "en", "workspace_profile_completed": true})"
            : R"({"smart_workspace_enabled": false, "language": "en"})");
  settings.close();

  TolvanDocsApp window;
  window.resize(1200, 800);
  window.show();
  settle();
  if (in_case) {
    sw::WorkspaceService& service = *window.case_side()->workspace_context()->workspace_service;
    const QString id = service.open_folder(folder).workspace.workspace_id();
    const sw::WorkspaceDocumentRepository& links = service.workspace_document_repository();
    service.store().write([&](SQLite::Database&) {
      for (int i = 0; i < linked; ++i)
        links.link(id, QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0')),
                   QStringLiteral("exhibit %1.pdf").arg(i));
    });
  }
  window.load_pdf_file(path, true);
  settle();
  if (in_case && !window.case_side()->bridge()->active_workspace_id()) {
    bench::figure("the document did not open in its case", 1, "");
    return;
  }

  PageViewController* pages = window.document_pane()->page_view_controller();
  const std::uint64_t rows_before = sw::WorkspaceDocumentRepository::rows_read();
  std::vector<double> changes;
  for (int i = 0; i < 40; ++i) {
    bench::Stopwatch watch;
    pages->scroll_to_page((i + 1) % 10);
    changes.push_back(watch.ms());
    drain();
  }
  std::vector<double> saves;
  for (int i = 0; i < 5; ++i) {
    window.document_pane()->pdf_controller()->set_changed(true);
    bench::Stopwatch watch;
    window.save_pdf(path);
    saves.push_back(watch.ms());
    settle();
  }
  const std::uint64_t rows = sw::WorkspaceDocumentRepository::rows_read() - rows_before;

  const std::string label = in_case ? "case of " + std::to_string(linked) + " documents" : "no case";
  bench::figure(label + ": page change, median", median(changes), "ms");
  bench::figure(label + ": page change, longest", *std::max_element(changes.begin(), changes.end()), "ms");
  bench::figure(label + ": save, median", median(saves), "ms");
  bench::figure(label + ": link rows read on the window's thread", double(rows), "");
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("HOME", QFile::encodeName(home.path()));
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QDir().mkpath(home.path() + "/.tolvan-docs");
  for (int linked : {0, 1000, 5000}) measure(home.path(), linked);
  bench::figure("peak memory", bench::peak_rss_mib(), "MiB");
  return 0;
}
