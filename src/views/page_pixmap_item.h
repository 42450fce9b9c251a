#pragma once
// The pixmap item of one page in the page column. While the page has no raster
// yet (or gave it up to the memory budget) it paints a white sheet of the
// raster's final size, so swapping the raster in never moves anything.
#include <QGraphicsPixmapItem>

class PagePixmapItem : public QGraphicsPixmapItem {
 public:
  // Apart from the annotation items' types (annotation_host.h), which the
  // save and the layout pick items out of the scene by.
  enum { Type = UserType + 1 };

  PagePixmapItem(const QPixmap& pixmap, QSize raster_size, QGraphicsItem* parent = nullptr);

  int type() const override { return Type; }
  QRectF boundingRect() const override;
  QPainterPath shape() const override;
  bool contains(const QPointF& point) const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

  // Shows a finished raster, or the white sheet for a null pixmap.
  void set_raster(const QPixmap& pixmap);
  bool is_placeholder() const { return pixmap().isNull(); }
  QSize raster_size() const { return raster_size_; }

 private:
  QSize raster_size_;
};
