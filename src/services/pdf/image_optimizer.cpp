#include "services/pdf/image_optimizer.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>

#include "platform/errors.h"

namespace {

QByteArray encode(const QImage& image, const char* format, int quality, bool progressive) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setOptimizedWrite(true);
  if (quality >= 0) writer.setQuality(quality);
  writer.setProgressiveScanWrite(progressive);
  if (!writer.write(image))
    throw ValueError(QStringLiteral("Image could not be encoded: %1").arg(writer.errorString()));
  return out;
}

bool is_rgb(const QImage& image) {
  return !image.hasAlphaChannel() && !image.isGrayscale() && image.format() != QImage::Format_Indexed8 &&
         image.format() != QImage::Format_Mono && image.format() != QImage::Format_MonoLSB;
}

bool is_grey(const QImage& image) {
  return image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Grayscale16;
}

}  // namespace

OptimizedImage ImageOptimizer::optimize(const QByteArray& image_bytes, const QString& image_format,
                                        const CompressionOptions& options) const {
  const QString format = image_format.toLower();
  const bool jpeg = format == QLatin1String("jpeg") || format == QLatin1String("jpg");
  // Every image counts as 300 dots per inch, whatever its size on the page.
  const double scale = options.downsample_images && options.image_dpi < 300 ? options.image_dpi / 300.0 : 1.0;
  const auto smaller = [scale](QSize size) {
    return QSize(std::max(1, int(size.width() * scale)), std::max(1, int(size.height() * scale)));
  };

  QImage image;
  bool decoded_small = false;
  if (jpeg && scale < 1.0) {
    // A JPEG is decoded straight at the smaller size (the decoder scales in its
    // transform): a fraction of the work, and no full-size picture in memory.
    QByteArray bytes = image_bytes;  // shared, not copied
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    const QSize full = reader.size();
    if (full.isValid() && !full.isEmpty()) {
      reader.setScaledSize(smaller(full));
      reader.setQuality(100);
      image = reader.read();
      decoded_small = !image.isNull();
    }
  }
  if (image.isNull()) image = QImage::fromData(image_bytes);
  if (image.isNull()) throw ValueError(QStringLiteral("cannot identify image file"));

  if (image.hasAlphaChannel()) return {encode(image, "png", -1, false)};

  if (scale < 1.0 && !decoded_small) {
    // Qt has no Lanczos filter; its smooth scaling is the closest it offers.
    image = image.scaled(smaller(image.size()), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }

  const bool keep_grey = !jpeg && format != QLatin1String("png") && is_grey(image);
  if (keep_grey) {
    image = image.convertToFormat(QImage::Format_Grayscale8);
  } else if (!is_rgb(image)) {
    // The encoder reads RGB from 32-bit pixels as from 24-bit ones: no
    // second copy of a picture that is RGB already.
    image = image.convertToFormat(QImage::Format_RGB32);
  }
  return {encode(image, "jpeg", options.image_quality, options.jpeg_progressive)};
}

CompressionOptions TargetSizeOptimizer::optimize(qint64 current_size_bytes, double target_size_mb,
                                                 const CompressionOptions& options) const {
  CompressionOptions next = options;
  if (target_size_mb <= 0) return next;
  const double ratio = double(current_size_bytes) / (target_size_mb * 1024.0 * 1024.0);
  if (ratio <= 1.0) return next;
  int quality_step = 5, dpi_step = 10;
  if (ratio >= 3.0) {
    quality_step = 15;
    dpi_step = 50;
  } else if (ratio >= 2.0) {
    quality_step = 10;
    dpi_step = 30;
  } else if (ratio >= 1.5) {
    quality_step = 7;
    dpi_step = 20;
  }
  next.image_quality = std::max(MIN_QUALITY, options.image_quality - quality_step);
  next.image_dpi = std::max(MIN_DPI, options.image_dpi - dpi_step);
  return next;
}
