#pragma once
// Small helpers shared by the engine tests.
#include <QBuffer>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>

#include "pdf/document.h"

namespace pdftest {

// The first line of each page's text, in page order.
inline QStringList labels(const pdf::Document& doc) {
  QStringList out;
  for (int i = 0; i < doc.page_count(); ++i)
    out << doc.page_text(i).trimmed().section(QLatin1Char('\n'), 0, 0);
  return out;
}

inline bool is_dark(QRgb c) { return qRed(c) < 80 && qGreen(c) < 80 && qBlue(c) < 80; }
inline bool is_white(QRgb c) { return qRed(c) > 245 && qGreen(c) > 245 && qBlue(c) > 245; }

// Number of dark pixels inside a rectangle of the image.
inline int dark_pixels(const QImage& image, const QRect& area) {
  int n = 0;
  const QRect r = area.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += is_dark(image.pixel(x, y)) ? 1 : 0;
  return n;
}

// The image in a file format such as "PNG" or "JPEG".
inline QByteArray encode(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

}  // namespace pdftest
