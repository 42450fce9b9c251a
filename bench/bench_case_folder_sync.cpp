// Case folder sync at office size: the first sync (open_folder) and re-syncs of a
// folder of 2,000 files totalling 1 GB, in MB/s, beside sha256sum over the same
// files. A re-sync of an unchanged folder must read no file: the digests computed
// from file bytes are counted by the case service (digests_computed), also on a
// fresh service object that has no digest cache and can only rely on the
// recorded paths. The workspace panel's background sync (a case bound without a
// sync, then its folder linked on a pool thread, as the panel does 600 ms after
// binding) is measured on a database of its own over the same files. Files are in
// the page cache for every figure (they were just written). Arguments: [files]
// [total MB], default 2000 1024.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "common.h"
#include "pdf/document.h"
#include "smart_workspace/application/workspace_service.h"
#include "support/pdf_builder.h"
#include "utils/pdf_text_service.h"

using namespace sw;

namespace {

void figure(const QString& name, double value, const char* unit) {
  bench::figure(name.toStdString(), value, unit);
}

// Every tenth file is a real PDF (a page of text, so linking extracts text as it does
// for office files); the rest are Word and image files of random bytes.
QStringList make_tree(const QString& root, int files, qint64 total_bytes, qint64& written_bytes) {
  QStringList paths;
  std::mt19937_64 rng(7);
  const int pdfs = files / 10;
  const qint64 pdf_bytes = testpdf::PdfBuilder().numbered_pages(3).bytes().size();
  const qint64 each = std::max<qint64>(1, (total_bytes - pdfs * pdf_bytes) / std::max(1, files - pdfs));
  std::vector<uint64_t> block(static_cast<size_t>((each + 7) / 8));
  written_bytes = 0;
  for (int i = 0; i < files; ++i) {
    const QString dir = root + QStringLiteral("/folder %1").arg(i / 100, 2, 10, QLatin1Char('0'));
    QDir().mkpath(dir);
    QString path;
    if (i % 10 == 0) {
      path = dir + QStringLiteral("/document %1.pdf").arg(i);
      testpdf::PageSpec page;
      page.lines = {QStringLiteral("Document %1").arg(i), QStringLiteral("Case text for the search index.")};
      testpdf::PdfBuilder().page(page).write(path);
    } else {
      path = dir + QStringLiteral("/attachment %1.%2")
                       .arg(i)
                       .arg(i % 2 ? QStringLiteral("jpg") : QStringLiteral("docx"));
      for (auto& v : block) v = rng();
      QFile f(path);
      if (!f.open(QIODevice::WriteOnly)) continue;
      f.write(reinterpret_cast<const char*>(block.data()), each);
    }
    written_bytes += QFileInfo(path).size();
    paths << path;
  }
  return paths;
}

// A page of printed lines, scanned: the page drawn at 150 dpi and put back as
// a picture, so it has no text of its own.
QImage scanned_page(int n) {
  pdf::Document text = pdf::Document::new_document();
  const int p = text.new_page(-1, QSizeF(595, 842));
  for (int line = 0; line < 30; ++line)
    text.insert_text(p, QPointF(60, 80 + line * 24),
                     QStringLiteral("Scan %1, line %2 of the statement of claim.").arg(n).arg(line + 1), 12);
  return text.render(0, 150.0 / 72.0);
}

// Runs `copies` tesseracts at once on one page image, each on `threads` OpenMP
// threads (0: as installed), and returns the wall time until the last ends, or a
// negative time when one was stopped at the limit (OpenMP threads that outnumber
// the free cores spin against each other for minutes on a busy machine).
double tesseracts_at_once(const QString& tesseract, const QString& png, int copies, int threads,
                          int limit_ms = 60000) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QStringLiteral("OMP_THREAD_LIMIT"));
  if (threads > 0) environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QString::number(threads));
  std::vector<std::unique_ptr<QProcess>> running;
  bench::Stopwatch watch;
  for (int i = 0; i < copies; ++i) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->start(tesseract, {png, QStringLiteral("stdout"), QStringLiteral("-l"),
                               QString::fromLatin1(pdf_text::OCR_LANGS)});
    running.push_back(std::move(process));
  }
  bool stopped = false;
  for (auto& process : running) {
    const int left = std::max(1, limit_ms - static_cast<int>(watch.ms()));
    if (!process->waitForFinished(left)) {
      process->kill();
      process->waitForFinished(-1);
      stopped = true;
    }
  }
  const double ms = watch.ms();
  return stopped ? -ms : ms;
}

// The median of three runs of tesseracts_at_once (a stopped run counts as stopped).
double median_of_three(const std::function<double()>& run) {
  std::vector<double> times;
  for (int i = 0; i < 3; ++i) {
    const double ms = run();
    if (ms < 0) return ms;
    times.push_back(ms);
  }
  std::sort(times.begin(), times.end());
  return times[1];
}

// OCR of a folder of scans: the sync's files per second beside one tesseract's.
// "One tesseract" is one process reading one page as the sync gives it (drawn
// at the sync's scale, the same languages) on one thread: the sync runs cores - 1
// of those at once, so the goal is met when no time is lost around them. The
// machine's own ceiling (cores - 1 of them started together) and one tesseract
// on its installed OpenMP threads are printed beside it.
void measure_ocr(const QString& folder) {
  const QString tesseract = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
  if (tesseract.isEmpty()) {
    std::printf("OCR: skipped: tesseract not installed\n");
    return;
  }
  const int cores = QThread::idealThreadCount();
  const int readers = std::max(1, cores - 1);
  // Four files per reader, so the last round's idle readers weigh little.
  const int scans = qEnvironmentVariableIsSet("BENCH_OCR_SCANS")
                        ? std::max(1, qEnvironmentVariableIntValue("BENCH_OCR_SCANS"))
                        : 4 * readers;
  const QString root = folder + QStringLiteral("/Scans");
  QDir().mkpath(root);
  for (int i = 0; i < scans; ++i) {
    pdf::Document scan = pdf::Document::new_document();
    const int p = scan.new_page(-1, QSizeF(595, 842));
    scan.insert_image(p, QRectF(0, 0, 595, 842), scanned_page(i));
    scan.save_to_path(root + QStringLiteral("/scan %1.pdf").arg(i, 3, 10, QLatin1Char('0')));
  }
  const QImage page =
      pdf::Document::open_file(root + QStringLiteral("/scan 000.pdf")).render(0, pdf_text::OCR_RENDER_SCALE);
  const QString png = folder + QStringLiteral("/page.png");
  page.save(png, "PNG");
  const double one_ms = median_of_three([&] { return tesseracts_at_once(tesseract, png, 1, 1); });
  const double ceiling_ms = median_of_three([&] { return tesseracts_at_once(tesseract, png, readers, 1); });
  const double default_ms = tesseracts_at_once(tesseract, png, 1, 0);

  const LocalStore store(folder + QStringLiteral("/ocr.db"));
  WorkspaceServiceParts parts;
  parts.store = store;
  WorkspaceService service(std::move(parts));
  bench::Stopwatch sync;
  const QString id = service.open_folder(root).workspace.workspace_id();
  const double sync_ms = sync.ms();
  const int read =
      static_cast<int>(SearchService(store).search_case(QStringLiteral("statement"), id, scans).size());
  const double ours = scans / (sync_ms / 1000.0);
  const double theirs = 1000.0 / one_ms;
  figure(QStringLiteral("OCR: scans"), scans, "");
  figure(QStringLiteral("OCR: readers (cores - 1)"), readers, "");
  figure(QStringLiteral("OCR: scans found by their text after the sync"), read, "");
  figure(QStringLiteral("OCR: first sync of the scans"), sync_ms, "ms");
  figure(QStringLiteral("OCR: one tesseract, one page, one thread (median of 3)"), one_ms, "ms");
  if (default_ms < 0)
    std::printf("OCR: one tesseract, one page, installed OpenMP threads: stopped after %.0f ms\n",
                -default_ms);
  else
    figure(QStringLiteral("OCR: one tesseract, one page, installed OpenMP threads"), default_ms, "ms");
  if (ceiling_ms > 0) {
    const double ceiling = readers / (ceiling_ms / 1000.0);
    figure(QStringLiteral("OCR: cores - 1 tesseracts at once, one page each, one thread (median of 3)"),
           ceiling_ms, "ms");
    figure(QStringLiteral("OCR: ceiling of this machine (cores - 1 at once / one)"), ceiling / theirs, "x");
    figure(QStringLiteral("OCR: sync / ceiling"), ours / ceiling, "x");
  }
  figure(QStringLiteral("OCR: sync throughput"), ours, "files/s");
  figure(QStringLiteral("OCR: one tesseract's throughput (one thread)"), theirs, "files/s");
  figure(QStringLiteral("OCR: sync / one tesseract (goal: cores - 1)"), ours / theirs, "x");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int files = argc > 1 ? std::max(10, QString::fromLocal8Bit(argv[1]).toInt()) : 2000;
  const qint64 total_mb = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 1024;
  QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tolvan-folder-sync-bench-XXXXXX"));
  if (!dir.isValid()) return 1;
  const QString root = dir.filePath(QStringLiteral("Case folder"));

  qint64 bytes = 0;
  bench::Stopwatch writing;
  const QStringList paths = make_tree(root, files, total_mb * 1024 * 1024, bytes);
  const double mb = bytes / (1024.0 * 1024.0);
  figure(QStringLiteral("files"), paths.size(), "");
  figure(QStringLiteral("total size"), mb, "MB");
  figure(QStringLiteral("writing the files"), writing.ms(), "ms");

  const LocalStore store(dir.filePath(QStringLiteral("workspace.db")));
  WorkspaceServiceParts parts;
  parts.store = store;
  WorkspaceService service(std::move(parts));

  bench::Stopwatch first;
  const QString id = service.open_folder(root).workspace.workspace_id();
  const double first_ms = first.ms();
  figure(QStringLiteral("first sync (open_folder)"), first_ms, "ms");
  figure(QStringLiteral("first sync throughput"), mb / (first_ms / 1000.0), "MB/s");
  figure(QStringLiteral("first sync documents linked"), service.list_workspace_documents(id).size(), "");
  figure(QStringLiteral("first sync files read for digests"), service.digests_computed(), "");

  const int before = service.digests_computed();
  bench::Stopwatch again;
  const int added = service.sync_folder_documents_to_case(id);
  const double again_ms = again.ms();
  figure(QStringLiteral("re-sync, same service"), again_ms, "ms");
  figure(QStringLiteral("re-sync throughput (folder size / time)"), mb / (again_ms / 1000.0), "MB/s");
  figure(QStringLiteral("re-sync files added"), added, "");
  figure(QStringLiteral("re-sync files read"), service.digests_computed() - before, "");

  WorkspaceServiceParts fresh_parts;
  fresh_parts.store = store;
  WorkspaceService fresh(std::move(fresh_parts));
  bench::Stopwatch cold;
  fresh.sync_folder_documents_to_case(id);
  const double cold_ms = cold.ms();
  figure(QStringLiteral("re-sync, new service (no digest cache)"), cold_ms, "ms");
  figure(QStringLiteral("re-sync, new service, files read"), fresh.digests_computed(), "");

  // The panel's path: the case exists without its files, the pool links them.
  double background_ms = 0;
  {
    WorkspaceServiceParts panel_parts;
    panel_parts.store = LocalStore(dir.filePath(QStringLiteral("panel.db")));
    auto panel_service = std::make_shared<WorkspaceService>(std::move(panel_parts));
    const QString case_id = panel_service->open_folder(root, std::nullopt, false).workspace.workspace_id();
    const auto run_on_pool = [&] {
      FileRunResult result;
      bench::Stopwatch watch;
      QThreadPool::globalInstance()->start([&] { result = panel_service->sync_folder(case_id); });
      QThreadPool::globalInstance()->waitForDone();
      return std::make_pair(watch.ms(), result);
    };
    const auto [first_bg_ms, first_run] = run_on_pool();
    background_ms = first_bg_ms;
    figure(QStringLiteral("background sync (pool thread)"), first_bg_ms, "ms");
    figure(QStringLiteral("background sync throughput"), mb / (first_bg_ms / 1000.0), "MB/s");
    figure(QStringLiteral("background sync documents linked"), first_run.added, "");
    const int read_before = panel_service->digests_computed();
    const auto [again_bg_ms, again_run] = run_on_pool();
    figure(QStringLiteral("background re-sync, unchanged folder"), again_bg_ms, "ms");
    figure(QStringLiteral("background re-sync files added"), again_run.added, "");
    figure(QStringLiteral("background re-sync files read"), panel_service->digests_computed() - read_before,
           "");
  }

  const QString tool = QStandardPaths::findExecutable(QStringLiteral("sha256sum"));
  if (!tool.isEmpty()) {
    QProcess process;
    bench::Stopwatch watch;
    process.start(tool, paths);
    process.waitForFinished(-1);
    const double tool_ms = watch.ms();
    figure(QStringLiteral("sha256sum over the same files"), tool_ms, "ms");
    figure(QStringLiteral("sha256sum throughput"), mb / (tool_ms / 1000.0), "MB/s");
    if (tool_ms > 0) figure(QStringLiteral("first sync / sha256sum (time ratio)"), first_ms / tool_ms, "x");
    if (tool_ms > 0)
      figure(QStringLiteral("background sync / sha256sum (time ratio)"), background_ms / tool_ms, "x");
  } else {
    std::printf("sha256sum not installed: the ratio to it is skipped\n");
  }
  measure_ocr(dir.path());
  figure(QStringLiteral("peak memory"), bench::peak_rss_mib(), "MiB");
  dir.remove();
  return 0;
}
