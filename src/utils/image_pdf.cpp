#include "utils/image_pdf.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryFile>
#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/errors.h"
#include "platform/private_temp_dir.h"
#include "platform/process_runner.h"

namespace utils {

namespace {

std::mutex g_temp_mutex;
QStringList g_temp_paths;  // _TEMP_IMAGE_PATHS

void remove_temp_images() {
  std::lock_guard lock(g_temp_mutex);
  for (const QString& p : g_temp_paths) QFile::remove(p);
  g_temp_paths.clear();
}

void remember_temp(const QString& path) {
  std::lock_guard lock(g_temp_mutex);
  static bool cleanup_registered = false;
  if (!cleanup_registered && QCoreApplication::instance()) {
    qAddPostRoutine(remove_temp_images);
    cleanup_registered = true;
  }
  g_temp_paths << path;
}

// A new, uniquely named, empty file ending in ".jpg", in the program's own
// folder under the temporary folder: held while the program runs, so the next
// start's sweep takes what a killed run left and nothing a live one uses.
QString new_temp_jpeg() {
  const QString dir = platform::run_temp_dir(QString::fromLatin1(IMAGE_TEMP_PREFIX));
  if (dir.isEmpty()) throw RuntimeError(QStringLiteral("Unable to create a temporary folder for images."));
  QTemporaryFile f(dir + QStringLiteral("/image-XXXXXX.jpg"));
  f.setAutoRemove(false);
  if (!f.open())
    throw RuntimeError(QStringLiteral("Unable to create a temporary image file: ") + f.errorString());
  return f.fileName();
}

QString convert_heif(const QString& image_path) {
  platform::ProcessRunner& runner = platform::process_runner();
  const QString tool = runner.find_program(QStringLiteral("heif-convert"));
  if (tool.isEmpty()) return {};
  const QString out = new_temp_jpeg();
  platform::ProcessRequest request;
  request.program = tool;
  request.arguments = {QStringLiteral("-q"), QStringLiteral("92"), image_path, out};
  request.timeout_ms = 120000;
  const platform::ProcessResult result = runner.run(request);
  if (result.ok() && QFileInfo(out).size() > 0) {
    remember_temp(out);
    return out;
  }
  QFile::remove(out);
  return {};
}

// The size a photo above MAX_PAGE_IMAGE_PIXELS is decoded at.
QSize reduced_size(QSize header, qint64 pixels) {
  const double f = std::sqrt(double(MAX_PAGE_IMAGE_PIXELS) / double(pixels));
  return QSize(std::max(1, int(header.width() * f)), std::max(1, int(header.height() * f)));
}

}  // namespace

const QStringList& supported_image_extensions() {
  static const QStringList exts = {".bmp", ".gif", ".heic", ".heif", ".jpeg",
                                   ".jpg", ".png", ".tif",  ".tiff", ".webp"};
  return exts;
}

bool is_image_path(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  return !suffix.isEmpty() && supported_image_extensions().contains(QLatin1Char('.') + suffix);
}

QString normalize_image_for_pdf(const QString& image_path) {
  if (image_path.isEmpty() || !QFileInfo(image_path).isFile())
    throw FileNotFoundError(QStringLiteral("Image not found: ") + image_path);
  const QString ext = QLatin1Char('.') + QFileInfo(image_path).suffix().toLower();
  // The header's size, read without decoding.
  const QSize header = QImageReader(image_path).size();
  const qint64 pixels = header.isValid() ? qint64(header.width()) * header.height() : 0;
  if (pixels > MAX_IMAGE_MEGAPIXELS * 1'000'000) {
    throw RuntimeError(QStringLiteral("Image too large: %1 is %2 × %3 pixels; the limit is %4 megapixels.")
                           .arg(QFileInfo(image_path).fileName(), QString::number(header.width()),
                                QString::number(header.height()), QString::number(MAX_IMAGE_MEGAPIXELS)));
  }
  static const QStringList as_is = {".bmp", ".gif", ".jpg", ".png", ".tif", ".jpeg", ".tiff"};
  if (as_is.contains(ext) && pixels <= MAX_PAGE_IMAGE_PIXELS) return image_path;

  const bool heif = ext == QLatin1String(".heic") || ext == QLatin1String(".heif");
  if (heif) {
    const QString converted = convert_heif(image_path);
    if (!converted.isEmpty()) return converted;
  }

  QImageReader reader(image_path);
  if (pixels > MAX_PAGE_IMAGE_PIXELS) {
    // Reduced while decoding: the full image never exists in memory.
    reader.setScaledSize(reduced_size(header, pixels));
    // The re-encoded copy carries no orientation tag: the photo is turned as it is shown.
    reader.setAutoTransform(true);
  }
  QImage image = reader.read();
  if (image.isNull()) {
    if (heif)
      throw RuntimeError(
          QStringLiteral("Cannot open HEIC/HEIF image (install heif-convert from libheif-examples): ") +
          image_path);
    throw RuntimeError(QStringLiteral("Cannot decode image: ") + image_path + QStringLiteral(" (") +
                       reader.errorString() + QLatin1Char(')'));
  }
  if (image.format() != QImage::Format_Grayscale8 && image.format() != QImage::Format_RGB888)
    image = image.convertToFormat(QImage::Format_RGB888);
  const QString out = new_temp_jpeg();
  if (!image.save(out, "JPEG", 92)) {
    QFile::remove(out);
    throw RuntimeError(QStringLiteral("Unable to write image: ") + out);
  }
  remember_temp(out);
  return out;
}

QSize image_size(const QString& image_path) {
  // Read from the header, as normalisation leaves the image, without making it:
  // a photo above the page limit reduced and turned upright, the others as stored.
  const QString ext = QFileInfo(image_path).suffix().toLower();
  if (ext != QLatin1String("heic") && ext != QLatin1String("heif") && QFileInfo(image_path).isFile()) {
    QImageReader header_reader(image_path);
    const QSize header = header_reader.size();
    const qint64 pixels = header.isValid() ? qint64(header.width()) * header.height() : 0;
    if (pixels > 0 && pixels <= MAX_PAGE_IMAGE_PIXELS) return header;
    if (pixels > MAX_PAGE_IMAGE_PIXELS && pixels <= MAX_IMAGE_MEGAPIXELS * 1'000'000) {
      const QSize reduced = reduced_size(header, pixels);
      return header_reader.transformation() & QImageIOHandler::TransformationRotate90 ? reduced.transposed()
                                                                                      : reduced;
    }
  }
  // HEIC, an image beyond the limit or a header Qt cannot read: normalisation
  // converts it or says why it cannot.
  const QString path = normalize_image_for_pdf(image_path);
  QImageReader reader(path);
  QSize size = reader.size();
  if (!size.isValid()) {
    const QImage img = reader.read();
    if (img.isNull()) throw RuntimeError(QStringLiteral("Cannot decode image: ") + image_path);
    size = img.size();
  }
  return size;
}

QStringList temp_image_paths() {
  std::lock_guard lock(g_temp_mutex);
  return g_temp_paths;
}

}  // namespace utils
