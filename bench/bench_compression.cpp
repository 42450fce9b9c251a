// Compression of a generated 10-page 300-dpi scan and a 200-page text document
// at every level, beside Ghostscript's own /ebook and /screen presets on the
// same files: output size as a percentage of the input, and time. Ghostscript
// rows are left out when gs is not installed. Then page numbering of the
// 200-page document in digits and in Hebrew letters.
// Then "Custom" at 150 ppi against `gs -dPDFSETTINGS=/ebook` at the same
// resolution on a 100-page 300-dpi JPEG scan (BENCH_SCAN_PAGES pages), each run
// in a process of its own, alternating, BENCH_ROUNDS times (default 3): time,
// size and peak memory side by side (goals: time and size at most gs's, peak
// at most 100 MiB). BENCH_CUSTOM_ONLY=1 runs only this comparison.
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common.h"
#include "pdf/document.h"
#include "platform/process_runner.h"
#include "services/pdf/ghostscript_compression_service.h"
#include "services/pdf/pdf_compression_service.h"
#include "support/pdf_builder.h"
#include "utils/page_numbering.h"

namespace {

// An A4 page scanned at 300 dpi: paper with a little noise and rows of dark strokes.
QImage scan_page(quint32 seed) {
  QImage image(2480, 3508, QImage::Format_RGB888);
  image.fill(QColor(250, 250, 246));
  QRandomGenerator rng(seed);
  {
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    for (int row = 0; row < 60; ++row) {
      int x = 240;
      const int y = 300 + row * 50;
      while (x < 2200) {
        const int w = 20 + int(rng.bounded(120u));
        p.fillRect(x, y, w, 28, QColor(30, 30, 40));
        x += w + 18;
      }
    }
  }
  for (int y = 0; y < image.height(); y += 2) {
    uchar* line = image.scanLine(y);
    for (int x = 0; x < image.width() * 3; x += 7)
      line[x] = uchar(std::max(0, line[x] - int(rng.bounded(12u))));
  }
  return image;
}

QString write_scan(const QString& path) {
  pdf::Document d = pdf::Document::new_document();
  for (int i = 0; i < 10; ++i) {
    const int page = d.new_page(-1, QSizeF(595, 842));
    d.insert_image(page, QRectF(0, 0, 595, 842), scan_page(quint32(i + 1)), pdf::ImageFit::Stretch);
  }
  pdf::SaveOptions o;
  o.garbage = 0;
  d.save_to_path(path, o);
  return path;
}

QString write_text(const QString& path) {
  testpdf::PdfBuilder builder;
  for (int i = 0; i < 200; ++i) {
    testpdf::PageSpec spec;
    for (int l = 0; l < 40; ++l)
      spec.lines << QStringLiteral("Page %1 line %2: the parties agree to the terms set out below.")
                        .arg(i + 1)
                        .arg(l);
    builder.page(spec);
  }
  pdf::SaveOptions o;
  o.garbage = 0;
  o.deflate = false;
  return builder.write(path, o);
}

void report(const std::string& name, qint64 input, qint64 output, double ms) {
  bench::figure(name + " size", 100.0 * double(output) / double(input), "% of input");
  bench::figure(name + " time", ms, "ms");
}

void compress_all(const QString& input, const std::string& label, const QString& folder) {
  const qint64 in_size = QFileInfo(input).size();
  bench::figure(label + " input", double(in_size) / 1024.0, "KiB");
  const std::pair<const char*, CompressionLevel> levels[] = {{"lossless", CompressionLevel::LOSSLESS},
                                                             {"balanced", CompressionLevel::BALANCED},
                                                             {"maximum", CompressionLevel::MAXIMUM},
                                                             {"custom", CompressionLevel::CUSTOM}};
  const std::pair<int, int> presets[] = {{100, 300}, {72, 120}, {55, 96}, {85, 150}};
  for (int i = 0; i < 4; ++i) {
    CompressionOptions o;
    o.compression_level = levels[i].second;
    o.image_quality = presets[i].first;
    o.image_dpi = presets[i].second;
    const QString out = folder + "/" + QString::fromStdString(label) + "-" + levels[i].first + ".pdf";
    bench::Stopwatch sw;
    const CompressionResult r = PDFCompressionService().compress(input, out, o);
    report(label + " " + levels[i].first, in_size, r.compressed_size, sw.ms());
  }
  GhostscriptCompressionService gs;
  if (!gs.is_available()) {
    std::printf("%s: gs not installed, no Ghostscript rows\n", label.c_str());
    return;
  }
  for (const char* settings : {"/ebook", "/screen"}) {
    const QString out =
        folder + "/" + QString::fromStdString(label) + "-gs" + QString(settings).mid(1) + ".pdf";
    platform::ProcessRequest request;
    request.program = gs.find_executable();
    request.arguments = {"-sDEVICE=pdfwrite",
                         QStringLiteral("-dPDFSETTINGS=") + settings,
                         "-dNOPAUSE",
                         "-dBATCH",
                         "-dQUIET",
                         "-sOutputFile=" + out,
                         input};
    request.timeout_ms = 600000;
    bench::Stopwatch sw;
    platform::SystemProcessRunner().run(request);
    report(label + " gs " + settings, in_size, QFileInfo(out).size(), sw.ms());
  }
}

// A scanner's output: every page one 300-dpi JPEG.
QString write_jpeg_scan(const QString& path, int pages) {
  pdf::Document d = pdf::Document::new_document();
  for (int i = 0; i < pages; ++i) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    scan_page(quint32(100 + i)).save(&buffer, "JPEG", 85);
    const int page = d.new_page(-1, QSizeF(595, 842));
    d.insert_image(page, QRectF(0, 0, 595, 842), jpeg);
  }
  pdf::SaveOptions o;
  o.garbage = 0;
  d.save_to_path(path, o);
  return path;
}

constexpr int kCustomQuality = 85;
constexpr int kDpi = 150;

// One "Custom" run in this process.
int run_custom(const QString& input, const QString& output, const std::string& label) {
  CompressionOptions o;
  o.compression_level = CompressionLevel::CUSTOM;
  o.image_quality = kCustomQuality;
  o.image_dpi = kDpi;
  bench::Stopwatch sw;
  const CompressionResult r = PDFCompressionService().compress(input, output, o);
  bench::figure(label + " custom time", sw.ms(), "ms");
  bench::figure(label + " custom size", double(r.compressed_size) / (1024.0 * 1024.0), "MiB");
  bench::figure(label + " custom peak memory", bench::peak_rss_mib(), "MiB");
  return 0;
}

// The peak memory of another process so far (its VmHWM), in MiB; 0 once gone.
double process_peak_mib(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return 0;
}

// One gs /ebook run at the same resolution, as a child of this process. Its
// peak is gs's own VmHWM, read every few milliseconds while it runs: getrusage
// of the children keeps, across exec, the peak of this process at the fork,
// and takes the largest of every child ever waited for.
int run_gs(const QString& input, const QString& output, const std::string& label) {
  GhostscriptCompressionService gs;
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.setStandardOutputFile(QProcess::nullDevice());
  bench::Stopwatch sw;
  process.start(gs.find_executable(), {"-sDEVICE=pdfwrite",
                                       "-dPDFSETTINGS=/ebook",
                                       "-dColorImageResolution=" + QString::number(kDpi),
                                       "-dGrayImageResolution=" + QString::number(kDpi),
                                       "-dNOPAUSE",
                                       "-dBATCH",
                                       "-dQUIET",
                                       "-sOutputFile=" + output,
                                       input});
  if (!process.waitForStarted(60000)) {
    std::printf("%s gs /ebook: error: %s\n", label.c_str(), process.errorString().toUtf8().constData());
    return 1;
  }
  const qint64 pid = process.processId();
  double peak = 0;
  while (process.state() != QProcess::NotRunning) {
    peak = std::max(peak, process_peak_mib(pid));
    process.waitForFinished(2);
  }
  const double ms = sw.ms();
  bench::figure(label + " gs /ebook time", ms, "ms");
  bench::figure(label + " gs /ebook size", double(QFileInfo(output).size()) / (1024.0 * 1024.0), "MiB");
  bench::figure(label + " gs /ebook peak memory", peak, "MiB");
  return 0;
}

// Custom against gs /ebook, each run in a fresh process, alternating.
void custom_against_ghostscript(const QString& folder) {
  if (!GhostscriptCompressionService().is_available()) {
    std::printf("custom against gs /ebook: skipped: gs not installed\n");
    return;
  }
  const int pages = qEnvironmentVariableIntValue("BENCH_SCAN_PAGES") > 0
                        ? qEnvironmentVariableIntValue("BENCH_SCAN_PAGES")
                        : 100;
  const int rounds =
      qEnvironmentVariableIntValue("BENCH_ROUNDS") > 0 ? qEnvironmentVariableIntValue("BENCH_ROUNDS") : 3;
  const std::string label = "scan-" + std::to_string(pages) + "p-300dpi-jpeg";
  const QString input = write_jpeg_scan(folder + "/jpeg-scan.pdf", pages);
  bench::figure(label + " input", double(QFileInfo(input).size()) / (1024.0 * 1024.0), "MiB");
  std::map<std::string, std::vector<double>> values;
  static const QRegularExpression line(QStringLiteral("^(.*): ([-0-9.]+) (\\S+)$"));
  for (int round = 0; round < rounds; ++round) {
    for (const char* mode : {"--custom", "--gs"}) {
      QProcess child;
      child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
      child.start(QCoreApplication::applicationFilePath(),
                  {mode, input, folder + "/out" + mode + ".pdf", QString::fromStdString(label)});
      child.waitForFinished(-1);
      for (const QString& text :
           QString::fromUtf8(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        std::printf("%s\n", text.toUtf8().constData());
        const auto m = line.match(text);
        if (m.hasMatch()) values[m.captured(1).toStdString()].push_back(m.captured(2).toDouble());
      }
      std::fflush(stdout);
    }
  }
  const auto median = [&](const std::string& name) {
    std::vector<double> v = values[label + " " + name];
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("-- %s, Custom (quality %d, %d ppi) against gs /ebook (%d dpi), medians of %d rounds\n",
              label.c_str(), kCustomQuality, kDpi, kDpi, rounds);
  for (const char* what : {"time", "size", "peak memory"}) {
    const double ours = median(std::string("custom ") + what);
    const double theirs = median(std::string("gs /ebook ") + what);
    std::printf("  %s: custom %.2f vs gs /ebook %.2f = %.2fx\n", what, ours, theirs,
                theirs > 0 ? ours / theirs : 0.0);
  }
  std::printf("  goals: time <= 1.0x, size <= 1.0x, custom peak <= 100 MiB\n");
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.size() == 4 && args[0] == QLatin1String("--custom"))
    return run_custom(args[1], args[2], args[3].toStdString());
  if (args.size() == 4 && args[0] == QLatin1String("--gs"))
    return run_gs(args[1], args[2], args[3].toStdString());
  QTemporaryDir dir;
  // BENCH_CUSTOM_ONLY=1: only Custom against gs /ebook; BENCH_FOLDER keeps
  // its input and outputs there (for qpdf --check).
  if (qEnvironmentVariableIntValue("BENCH_CUSTOM_ONLY") > 0) {
    custom_against_ghostscript(qEnvironmentVariable("BENCH_FOLDER", dir.path()));
    return 0;
  }
  const QString scan = write_scan(dir.filePath("scan.pdf"));
  const QString text = write_text(dir.filePath("text.pdf"));
  compress_all(scan, "scan-10p-300dpi", dir.path());
  compress_all(text, "text-200p", dir.path());

  for (const auto& [name, format] : {std::pair{"digits", 0}, std::pair{"hebrew", 1}}) {
    pdf::Document doc = pdf::Document::open_file(text);
    bench::Stopwatch sw;
    page_numbering::stamp(doc, "bottom center", 10, format, 1);
    bench::figure(std::string("numbering 200 pages ") + name, sw.ms(), "ms");
  }
  bench::figure("peak memory", bench::peak_rss_mib(), "MiB");
  custom_against_ghostscript(dir.path());
  return 0;
}
