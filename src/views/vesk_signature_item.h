#pragma once
// A signature image placed on a page: moved, scaled from its corner or by key,
// recoloured, and faded through three opacity levels. Qt's opacity accessors
// are not virtual, so the item keeps its own opacity (opacity()/setOpacity()
// here, also reachable as own_opacity()); the save reads own_opacity().
#include <QColor>
#include <QGraphicsObject>
#include <QPixmap>
#include <optional>
#include <utility>

#include "views/annotation_host.h"

class QMenu;

class VeskSignatureItem : public QGraphicsObject {
  Q_OBJECT
 public:
  enum { Type = annotations::SignatureItemType };
  int type() const override { return Type; }

  static constexpr double MinSize = 40.0;
  static constexpr double MIN_SCALE = 0.25;
  static constexpr double MAX_SCALE = 4.0;

  explicit VeskSignatureItem(const QPixmap& pixmap = {}, QGraphicsItem* parent = nullptr);

  QPixmap pixmap() const { return pixmap_; }
  QPixmap source_pixmap() const { return source_.copy(); }
  bool has_custom_stroke_color() const { return stroke_.has_value(); }
  QColor stroke_color() const { return stroke_ ? *stroke_ : QColor(0, 0, 0); }
  bool set_stroke_color(const QColor& color);
  bool reset_stroke_color();
  bool pick_stroke_color(QWidget* parent = nullptr);
  std::pair<double, double> get_relative_position(const QRectF& page_rect) const;

  double opacity() const { return opacity_; }
  double own_opacity() const { return opacity_; }
  void setOpacity(double value);

  int page_index = 0;

  // The opacity after one press of S: 1.0 -> 0.7 -> 0.4 -> 1.0, from the nearest level.
  static double next_opacity_level(double current);
  static double clamp_scale(double scale) { return std::clamp(scale, MIN_SCALE, MAX_SCALE); }
  // Scale after a corner drag of horizontal travel tx (item units) from a press
  // at press_scale with the press scene size w x h.
  static double corner_drag_scale(double press_scale, double w, double h, double tx);

  QRectF boundingRect() const override;

 signals:
  // The item was taken out of its scene (removed, burned in, or the scene cleared).
  void left_scene();

 public:
  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 protected:
  void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
  void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
  void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QGraphicsSceneWheelEvent* event) override;
  QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

 private:
  void _mark_document_changed(const QString& confirmation_key = {});
  void set_shown(const QPixmap& pixmap);
  bool at_resize_corner(const QPointF& pos) const;
  void _show_stroke_color_menu(const QPoint& screen_pos);

  QPixmap source_;
  QPixmap pixmap_;
  std::optional<QColor> stroke_;
  double opacity_ = 1.0;
  bool resize_corner_ = false;
  bool resizing_ = false;
  bool moving_ = false;
  QPointF press_pos_;
  QRectF press_scene_rect_;
  double press_scale_ = 1.0;
  bool menu_open_ = false;
  QString resize_tip_;
};
