#pragma once
// Small generated documents for the compression tests: pages that carry
// photo-like images (gradients with noise, so JPEG has something to gain).
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QString>

#include "pdf/document.h"

namespace compression_fixtures {

inline QImage photo(int w, int h, quint32 seed = 1, QImage::Format format = QImage::Format_RGB888) {
  QImage image(w, h, QImage::Format_RGB888);
  QRandomGenerator rng(seed);
  for (int y = 0; y < h; ++y) {
    uchar* line = image.scanLine(y);
    for (int x = 0; x < w; ++x) {
      const int noise = int(rng.bounded(24u));
      line[3 * x] = uchar((x * 255 / std::max(1, w - 1) + noise) & 0xff);
      line[3 * x + 1] = uchar((y * 255 / std::max(1, h - 1) + noise) & 0xff);
      line[3 * x + 2] = uchar(((x + y) * 127 / std::max(1, w + h) + noise) & 0xff);
    }
  }
  return format == QImage::Format_RGB888 ? image : image.convertToFormat(format);
}

inline QByteArray encoded(const QImage& image, const char* format, int quality = -1) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (quality >= 0) writer.setQuality(quality);
  writer.write(image);
  return out;
}

// One A4 page per image, each image filling most of its page. Images are stored
// losslessly (deflate), as a scanner that writes PNG data would.
inline pdf::Document image_document(const std::vector<QImage>& images) {
  pdf::Document d = pdf::Document::new_document();
  for (const QImage& image : images) {
    const int p = d.new_page(-1, QSizeF(595, 842));
    d.insert_image(p, QRectF(20, 20, 555, 802), image, pdf::ImageFit::Stretch);
  }
  return d;
}

inline QString write_image_pdf(const QString& path, const std::vector<QImage>& images) {
  pdf::SaveOptions options;
  options.garbage = 0;
  image_document(images).save_to_path(path, options);
  return path;
}

}  // namespace compression_fixtures
