#pragma once
// An opaque white rectangle laid over a page to hide what is printed there.
// It can carry text items, which move with it. A QGraphicsObject so that the
// window can remember it through a QPointer.
#include <QGraphicsObject>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <optional>

#include "views/annotation_host.h"

class VeskTextItem;

class WhiteBoxItem : public QGraphicsObject {
  Q_OBJECT
 public:
  enum { Type = annotations::WhiteBoxItemType };
  int type() const override { return Type; }

  static constexpr double _HANDLE = 8.0;
  static constexpr double EDGE_BAND = _HANDLE + 2.0;
  static constexpr double MIN_WIDTH = 40.0;
  static constexpr double MIN_HEIGHT = 24.0;
  enum class ResizeMode { None, Right, Bottom, Corner };

  explicit WhiteBoxItem(double width = 250, double height = 60, QGraphicsItem* parent = nullptr);

  QRectF rect() const { return rect_; }
  void setRect(const QRectF& rect);
  int cover_id() const { return _cover_id; }

  void link_text_item(VeskTextItem* text);
  QList<VeskTextItem*> linked_texts();

  // The resize mode a press at pos (item coordinates) starts.
  static ResizeMode resize_mode_at(const QPointF& pos, const QRectF& rect);
  // The rectangle after dragging by delta from the press, with the size floors.
  static QRectF resized_rect(ResizeMode mode, const QRectF& start, const QPointF& delta);

  QRectF boundingRect() const override { return rect_; }
  QPainterPath shape() const override;
  QPainterPath opaqueArea() const override { return shape(); }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 protected:
  QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
  void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void write_record();
  void prune_links();

  QRectF rect_;
  QList<QPointer<VeskTextItem>> _linked_texts;
  QPointF last_scene_pos_;
  int _cover_id;
  ResizeMode resize_mode_ = ResizeMode::None;
  QPointF resize_press_;
  QRectF resize_start_rect_;
};

// Where a new cover of the given size goes on a page: below (or beside) the
// anchor cover, else centred in the visible area; clamped 8 inside the page;
// moved off covers it would overlap (more than 4 units) up to 8 times.
QPointF place_new_cover(const QRectF& page, const QRectF& visible, const QSizeF& size,
                        const std::optional<QRectF>& anchor, const QList<QRectF>& existing_covers);
