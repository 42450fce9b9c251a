/*
 * Paints one page into a rectangle fixed at raster_size, whatever pixmap is at hand. The painting
 * takes the first source it has: the screen raster, the page raster, the preview, and last a white
 * sheet, crossed when the page failed. The setters swap these sources and ask for a repaint, while
 * bounds, shape and hit test rest on raster_size alone.
 */
#include "views/page_pixmap_item.h"

#include <QPainter>
#include <QPen>

PagePixmapItem::PagePixmapItem(const QPixmap& pixmap, QSize raster_size, QGraphicsItem* parent)
    : QGraphicsPixmapItem(parent), raster_size_(raster_size) {
  // The item sets the painter's smoothing itself, whatever the view's hints.
  setTransformationMode(Qt::SmoothTransformation);
  setShapeMode(QGraphicsPixmapItem::BoundingRectShape);
  set_raster(pixmap);
}

void PagePixmapItem::set_raster(const QPixmap& pixmap) {
  // A null pixmap leaves the failed mark standing, so giving up the raster of a failed page keeps
  // its cross.
  if (!pixmap.isNull()) failed_ = false;
  setPixmap(pixmap);
  update();
}

void PagePixmapItem::set_screen_raster(const QPixmap& pixmap, double shown_scale) {
  screen_raster_ = pixmap;
  screen_scale_ = pixmap.isNull() ? 0.0 : shown_scale;
  if (!pixmap.isNull()) failed_ = false;
  update();
}

void PagePixmapItem::set_preview(const QPixmap& preview) {
  // Equal cache keys mean the same pixmap content, so setting the same preview again costs no
  // repaint.
  if (preview.cacheKey() == preview_.cacheKey()) return;
  preview_ = preview;
  if (pixmap().isNull()) update();
}

void PagePixmapItem::set_failed(bool failed) {
  if (failed_ == failed) return;
  failed_ = failed;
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
  if (!screen_raster_.isNull()) {
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawPixmap(boundingRect(), screen_raster_, QRectF(screen_raster_.rect()));
    return;
  }
  if (pixmap().isNull()) {
    const QRectF sheet = boundingRect();
    if (!failed_ && !preview_.isNull()) {
      painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
      painter->drawPixmap(sheet, preview_, QRectF(preview_.rect()));
      return;
    }
    painter->fillRect(sheet, Qt::white);
    if (failed_) {
      QPen pen(QColor(0xc0, 0xc0, 0xc0));
      // A cosmetic pen keeps its width on screen at any zoom.
      pen.setCosmetic(true);
      painter->setPen(pen);
      painter->drawLine(sheet.topLeft(), sheet.bottomRight());
      painter->drawLine(sheet.topRight(), sheet.bottomLeft());
    }
    return;
  }
  // A 600x800 raster for a 1200x1600 raster_size is stretched to twice its size here; an exact
  // match goes to the base class.
  if (pixmap().size() != raster_size_) {
    // Drawn at the size the view shows the page, not at the column's.
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawPixmap(boundingRect(), pixmap(), QRectF(pixmap().rect()));
    return;
  }
  QGraphicsPixmapItem::paint(painter, option, widget);
}
