#pragma once
// The pixmap item of one page in the page column. While the page has no raster
// yet (or gave it up to the memory budget) it paints the page's preview
// stretched over the raster's final size, or a white sheet without one, so
// swapping the raster in never moves anything.
//
// Rasters are drawn with smooth scaling: shrunk without it, thin strokes fall
// between the sampled pixels and drop out. Where the page is shown smaller
// than its raster, the column gives the item a screen raster drawn at the
// shown size, which is painted in the raster's place.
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

  // Shows a finished raster, or the white sheet for a null pixmap. A raster of
  // another size than raster_size is stretched over it.
  void set_raster(const QPixmap& pixmap);
  bool is_placeholder() const { return pixmap().isNull(); }
  QSize raster_size() const { return raster_size_; }

  // A raster made at the scale the page is shown at (shown_scale: its pixels
  // per point), painted over the whole page; null drops it.
  void set_screen_raster(const QPixmap& pixmap, double shown_scale);
  const QPixmap& screen_raster() const { return screen_raster_; }
  double screen_raster_scale() const { return screen_scale_; }

  // A small picture of the page, painted while it has no raster (null: none).
  void set_preview(const QPixmap& preview);
  const QPixmap& preview() const { return preview_; }

  // A page that could not be drawn: its sheet carries a cross.
  void set_failed(bool failed);
  bool failed() const { return failed_; }

 private:
  QSize raster_size_;
  QPixmap screen_raster_;
  QPixmap preview_;
  double screen_scale_ = 0.0;
  bool failed_ = false;
};
