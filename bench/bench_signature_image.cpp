// Cleaning a photographed signature (process_signature_image at 300 px with
// background removal, crop and contrast) on 1, 4 and 12 megapixel photos, and
// the array background removal alone on its 1600-pixel working copy. Sizes in
// megapixels may be given as arguments, one run per size, so each peak stands
// alone; 100 shows the bounded decode of a very large photo.
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "common.h"
#include "utils/image_processor.h"

namespace {

// A 4:3 photo of paper under uneven light with a few pen strokes.
QImage photo(double megapixels) {
  const int w = int(std::sqrt(megapixels * 1e6 * 4.0 / 3.0));
  const int h = w * 3 / 4;
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const int v = 235 - 70 * x / w - 20 * y / h;
      line[x] = qRgb(v, v, v - 4);
    }
  }
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(25, 25, 60), std::max(3, w / 300)));
  for (int k = 0; k < 6; ++k)
    p.drawLine(w / 4 + k * w / 12, h / 2 - h / 10, w / 4 + k * w / 12 + w / 20, h / 2 + h / 10);
  p.drawLine(w / 5, h / 2, w * 4 / 5, h / 2 + h / 30);
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::vector<double> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atof(argv[i]));
  if (sizes.empty()) sizes = {1, 4, 12};
  QTemporaryDir dir;
  for (double mp : sizes) {
    const std::string tag = std::to_string(int(mp)) + "MP";
    const QString path = dir.filePath(QString::fromStdString(tag) + ".jpg");
    // Made in a child process, so the peak below is the cleaning's alone.
    const pid_t child = fork();
    if (child == 0) _exit(photo(mp).save(path, "JPG", 92) ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);

    bench::Stopwatch clock;
    const auto [pixmap, image] = ImageProcessor::process_signature_image(path, 300);
    bench::figure("process_signature_image " + tag, clock.ms(), "ms");
    if (pixmap.isNull()) bench::figure("process_signature_image " + tag + " FAILED", 1, "");
    bench::figure("peak memory after " + tag, bench::peak_rss_mib(), "MiB");

    const QImage work = photo(std::min(mp, 1.92));  // the 1600 x 1200 working copy at most
    clock.restart();
    const QImage cleaned = ImageProcessor::remove_background_arrays(work);
    bench::figure(
        "remove_background_arrays " + std::to_string(work.width()) + "x" + std::to_string(work.height()),
        clock.ms(), "ms");
  }
  return 0;
}
