#pragma once
#include <QImage>
#include <QPainter>
#include <QString>

#include "support/temp_folder.h"

// A small photo of a signature: light paper with a dark stroke; seed varies
// the bytes so each call can give a different file.
inline QImage signature_photo(int seed = 0, int w = 240, int h = 120) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(QColor(230, 230, 225 - seed % 20));
  QPainter p(&image);
  p.setPen(QPen(QColor(20, 20, 40), 4));
  p.drawLine(w / 8, h / 2, w * 7 / 8, h / 2 + seed % 10);
  p.drawLine(w / 4, h / 4, w / 3, h * 3 / 4);
  return image;
}

inline QString write_signature(const testsupport::TempFolder& dir, const QString& name, int seed = 0) {
  const QString path = dir.file(name);
  signature_photo(seed).save(path, "PNG");
  return path;
}
