// The PDF engine on generated documents of 10, 100 and 1,000 pages: opening a
// file and rendering its first page, rendering a page at scale 2, saving, and
// the peak memory of doing so. Each size runs in its own child process, so its
// peak memory is its own.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <string>

#include "common.h"
#include "pdf/document.h"
#include "support/pdf_builder.h"

namespace {

constexpr double kScale = 2.0;
constexpr int kSampledPages = 50;

// A page of ordinary text: a heading, body lines and a filled box.
testpdf::PageSpec text_page(int number) {
  testpdf::PageSpec spec;
  spec.lines << QStringLiteral("Page %1 of the generated bundle").arg(number);
  for (int i = 0; i < 30; ++i)
    spec.lines << QStringLiteral("Line %1: the quick brown fox jumps over the lazy dog, %2 times.")
                      .arg(i)
                      .arg(number);
  spec.yellow_rect = QRectF(72, 700, 200, 40);
  return spec;
}

void write_fixture(const QString& path, int pages) {
  testpdf::PdfBuilder builder;
  for (int i = 1; i <= pages; ++i) builder.page(text_page(i));
  builder.write(path);
}

int measure(const QString& path, int pages, const QString& out_path) {
  const std::string n = std::to_string(pages) + "_pages";
  bench::Stopwatch watch;
  pdf::Document doc = pdf::Document::open_file(path);
  doc.render(0, kScale);
  bench::figure("open_and_first_render_" + n, watch.ms(), "ms");

  const int count = doc.page_count();
  const int samples = std::min(count, kSampledPages);
  watch.restart();
  for (int i = 0; i < samples; ++i) doc.render(i * count / samples, kScale);
  bench::figure("render_page_scale_2_" + n, watch.ms() / samples, "ms/page");

  watch.restart();
  doc.save_to_path(out_path);
  bench::figure("save_garbage4_deflate_" + n, watch.ms(), "ms");
  bench::figure("peak_memory_" + n, bench::peak_rss_mib(), "MiB");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const QStringList args = [&] {
    QStringList list;
    for (int i = 1; i < argc; ++i) list << QString::fromLocal8Bit(argv[i]);
    return list;
  }();
  if (args.size() == 3) {  // child: <fixture> <pages> <output>
    QGuiApplication app(argc, argv);
    return measure(args[0], args[1].toInt(), args[2]);
  }

  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QTemporaryDir dir;
  int status = 0;
  for (int pages : {10, 100, 1000}) {
    const QString fixture = dir.filePath(QStringLiteral("bundle_%1.pdf").arg(pages));
    write_fixture(fixture, pages);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {fixture, QString::number(pages), dir.filePath(QStringLiteral("saved_%1.pdf").arg(pages))});
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
      std::fprintf(stderr, "bench_pdf_engine: %d pages failed\n", pages);
      status = 1;
    }
  }
  return status;
}
