/*
 * Recolours a pixmap by drawing it on a transparent canvas and then filling through its alpha.
 */
#include "utils/signature_tint.h"

#include <QPainter>

QPixmap tint_signature_pixmap(const QPixmap& source, const QColor& ink) {
  if (source.isNull()) return source;
  QColor color(ink);
  if (!color.isValid()) return source.copy();
  if (color.alpha() <= 0) color.setAlpha(255);
  QPixmap out(source.size());
  out.setDevicePixelRatio(source.devicePixelRatio());
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.drawPixmap(0, 0, source);
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  // The painter works in logical units: a source 200 pixels wide at ratio 2 is filled 100 wide.
  p.fillRect(QRectF(QPointF(0, 0), source.deviceIndependentSize()), color);
  p.end();
  return out;
}
