#include "views/page_pixmap_item.h"

#include <QPainter>

PagePixmapItem::PagePixmapItem(const QPixmap& pixmap, QSize raster_size, QGraphicsItem* parent)
    : QGraphicsPixmapItem(parent), raster_size_(raster_size) {
  setTransformationMode(Qt::FastTransformation);
  setShapeMode(QGraphicsPixmapItem::BoundingRectShape);
  set_raster(pixmap);
}

void PagePixmapItem::set_raster(const QPixmap& pixmap) {
  if (!pixmap.isNull() && pixmap.size() != raster_size_) {
    prepareGeometryChange();
    raster_size_ = pixmap.size();
  }
  setPixmap(pixmap);
  update();
}

QRectF PagePixmapItem::boundingRect() const { return QRectF(QPointF(0, 0), QSizeF(raster_size_)); }

QPainterPath PagePixmapItem::shape() const {
  QPainterPath path;
  path.addRect(boundingRect());
  return path;
}

bool PagePixmapItem::contains(const QPointF& point) const { return boundingRect().contains(point); }

void PagePixmapItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) {
  if (pixmap().isNull()) {
    painter->fillRect(boundingRect(), Qt::white);
    return;
  }
  QGraphicsPixmapItem::paint(painter, option, widget);
}
