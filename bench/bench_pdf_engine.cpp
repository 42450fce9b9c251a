// The PDF engine on generated documents of 10, 100 and 1,000 pages: opening a
// file and rendering its first page, rendering a page at scale 2, saving, and
// the peak memory of doing so; and for large files (about 46 and 320 MB),
// opening with the file's bytes kept (as the window opens) against reading
// the file lazily. Each size runs in its own child process, so its
// peak memory is its own.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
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

// A document of `images` pages, each a 4000 x 4000 picture of noise (about 46
// MB a page in the file, as a scanned bundle at high resolution would be).
void write_large_fixture(const QString& path, int images) {
  pdf::Document doc = pdf::Document::new_document();
  QImage noise(4000, 4000, QImage::Format_RGB888);
  quint32 state = 12345;
  for (int i = 0; i < images; ++i) {
    for (int y = 0; y < noise.height(); ++y) {
      uchar* row = noise.scanLine(y);
      for (int x = 0; x < noise.width() * 3; ++x) {
        state = state * 1664525u + 1013904223u;
        row[x] = uchar(state >> 24);
      }
    }
    doc.new_page(-1, QSizeF(595, 842));
    doc.insert_image(i, QRectF(0, 0, 595, 842), noise, pdf::ImageFit::Stretch);
  }
  doc.save_to_path(path);
}

// Opening a large file as the window does (its bytes kept, in memory or in a
// private copy) against opening it to be read lazily, and drawing page 1.
int measure_kept(const QString& path, bool kept) {
  const QString size = QString::number(QFileInfo(path).size() >> 20) + QStringLiteral("_MiB");
  const QString how = kept ? QStringLiteral("kept_bytes_") : QStringLiteral("lazy_file_");
  pdf::Source::set_copy_folder(QFileInfo(path).absolutePath() + QStringLiteral("/copies"));
  bench::Stopwatch watch;
  pdf::Document doc =
      kept ? pdf::Document::open_source(pdf::Source::read_file(path)) : pdf::Document::open_file(path);
  const double opened = watch.ms();
  doc.render(0, 0.5);
  bench::figure(how + QStringLiteral("open_") + size, opened, "ms");
  bench::figure(how + QStringLiteral("open_and_first_render_") + size, watch.ms(), "ms");
  bench::figure(how + QStringLiteral("peak_memory_") + size, bench::peak_rss_mib(), "MiB");
  return 0;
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
  if (args.size() == 2) {  // child: <large fixture> kept|lazy
    QGuiApplication app(argc, argv);
    return measure_kept(args[0], args[1] == QLatin1String("kept"));
  }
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
  // Large files: kept in memory up to the limit, in a private copy above it.
  for (int images : {1, 7}) {
    const QString fixture = dir.filePath(QStringLiteral("large_%1.pdf").arg(images));
    write_large_fixture(fixture, images);
    for (const char* how : {"lazy", "kept"}) {
      QProcess child;
      child.setProcessChannelMode(QProcess::ForwardedChannels);
      child.start(QCoreApplication::applicationFilePath(), {fixture, QString::fromLatin1(how)});
      if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        std::fprintf(stderr, "bench_pdf_engine: large file (%s) failed\n", how);
        status = 1;
      }
    }
    QFile::remove(fixture);
  }
  return status;
}
