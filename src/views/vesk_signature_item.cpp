/*
 * Draws a signature and lets the user move, scale, recolour and fade it. The untouched image stays
 * in source_, and a recolour is tinted from it into pixmap_, which is what gets painted and
 * measured. A left press decides between resizing and moving by where it lands; what it stores
 * serves the move handler until the release. Colour changes from the menu are reported to the
 * scene's annotation host, and leaving the scene is announced through left_scene.
 */
#include "views/vesk_signature_item.h"

#include <QAction>
#include <QCursor>
#include <QGraphicsScene>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QGraphicsView>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "platform/prompter.h"
#include "translations/translation_manager.h"
#include "utils/signature_tint.h"

namespace {
const QColor kKnob(0, 122, 255);
const QColor kSelectFrame(58, 90, 120, 200);
const QColor kSelectFill(58, 90, 120, 30);

// The hot spot 12, 12 is the middle of the diagonal from 6, 6 to 18, 18.
QCursor painted_resize_cursor() {
  QPixmap pm(24, 24);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(kKnob, 3));
  p.drawLine(6, 6, 18, 18);
  p.drawLine(6, 6, 10, 6);
  p.drawLine(6, 6, 6, 10);
  p.drawLine(18, 18, 14, 18);
  p.drawLine(18, 18, 18, 14);
  p.end();
  return QCursor(pm, 12, 12);
}
}  // namespace

VeskSignatureItem::VeskSignatureItem(const QPixmap& pixmap, QGraphicsItem* parent)
    : QGraphicsObject(parent), source_(pixmap.copy()), pixmap_(pixmap) {
  setFlags(ItemIsMovable | ItemIsSelectable | ItemSendsGeometryChanges | ItemIsFocusable);
  setAcceptHoverEvents(true);
  setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
  setCacheMode(NoCache);
  // Scaling from the top-left corner keeps that corner fixed while the bottom-right one is
  // dragged.
  setTransformOriginPoint(0, 0);
  setCursor(Qt::OpenHandCursor);
  resize_tip_ = translation_manager.translate(QStringLiteral("Drag to resize"));
  setFocus();
}

// Measured in device-independent units, so an image 200 pixels wide with a pixel ratio of 2 is 100
// wide. A null pixmap gives an empty rectangle.
QRectF VeskSignatureItem::boundingRect() const {
  return QRectF(QPointF(0, 0), pixmap_.isNull() ? QSizeF(0, 0) : pixmap_.deviceIndependentSize());
}

QPainterPath VeskSignatureItem::shape() const {
  QPainterPath path;
  path.addRect(boundingRect());
  return path;
}

void VeskSignatureItem::set_shown(const QPixmap& pixmap) {
  // boundingRect() follows pixmap_, so the scene must be told before the pixmap changes, or it
  // goes on using the old area.
  prepareGeometryChange();
  pixmap_ = pixmap;
  update();
}

// Tints from the source, not from the shown image, so repeated recolouring does not build up.
// stroke_ is set only once the tint worked: on false the old colour and picture stand.
bool VeskSignatureItem::set_stroke_color(const QColor& color) {
  if (!color.isValid()) return false;
  QColor c(color);
  // A fully transparent colour is taken as opaque; other alpha values are kept.
  if (c.alpha() <= 0) c.setAlpha(255);
  if (source_.isNull()) source_ = pixmap_.copy();
  const QPixmap tinted = tint_signature_pixmap(source_, c);
  if (tinted.isNull()) return false;
  stroke_ = c;
  set_shown(tinted);
  return true;
}

bool VeskSignatureItem::reset_stroke_color() {
  if (source_.isNull()) return false;
  stroke_.reset();
  set_shown(source_.copy());
  return true;
}

bool VeskSignatureItem::pick_stroke_color(QWidget* parent) {
  platform::ColorRequest request;
  request.parent = parent;
  request.title = translation_manager.translate(QStringLiteral("Signature color title"));
  request.initial = stroke_color().name();
  const auto chosen = platform::prompter().get_color(request);
  if (!chosen) return false;
  return set_stroke_color(QColor(*chosen));
}

// Where the item's top-left corner lies on the page, as fractions held within 0 to 1: on a page
// from x 100 with width 400, scene x 200 gives 0.25. A page without area gives the middle.
std::pair<double, double> VeskSignatureItem::get_relative_position(const QRectF& page_rect) const {
  if (page_rect.width() <= 0 || page_rect.height() <= 0) return {0.5, 0.5};
  const QPointF p = scenePos();
  return {std::clamp((p.x() - page_rect.left()) / page_rect.width(), 0.0, 1.0),
          std::clamp((p.y() - page_rect.top()) / page_rect.height(), 0.0, 1.0)};
}

// The value goes to Qt's opacity as well, which is what the scene paints with.
void VeskSignatureItem::setOpacity(double value) {
  const double v = std::clamp(value, 0.0, 1.0);
  if (v == opacity_) return;
  opacity_ = v;
  QGraphicsObject::setOpacity(v);
  update();
}

// 0.6 is nearest to 0.7, so the next level is 0.4; after the last level the modulo leads back to
// 1.0.
double VeskSignatureItem::next_opacity_level(double current) {
  static const double levels[] = {1.0, 0.7, 0.4};
  int nearest = 0;
  for (int i = 1; i < 3; ++i) {
    if (std::abs(levels[i] - current) < std::abs(levels[nearest] - current)) nearest = i;
  }
  return levels[(nearest + 1) % 3];
}

double VeskSignatureItem::corner_drag_scale(double press_scale, double w, double h, double tx) {
  w = std::max(1.0, w);
  h = std::max(1.0, h);
  // Only 0.8 of the travel counts. With press scale 1, size 200 x 100 and tx 50: t = 40 and s =
  // 240 / 200 = 1.2. With tx -240 the ratio drops to 0.04, the floor 40 / 200 = 0.2 takes over,
  // and clamp_scale lifts the result to 0.25.
  const double t = 0.8 * tx;
  const double s = std::max((w + t) / w, MinSize / std::max(w, h));
  return clamp_scale(press_scale * s);
}

// Without a host nothing is reported. With an empty key the change is marked but no message is
// shown.
void VeskSignatureItem::_mark_document_changed(const QString& confirmation_key) {
  auto* host = AnnotationHost::for_scene(scene());
  if (!host) return;
  host->mark_document_changed();
  if (!confirmation_key.isEmpty()) host->show_success_message(host->translate(confirmation_key));
}

void VeskSignatureItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter->setRenderHint(QPainter::TextAntialiasing, false);
  const QRectF r = boundingRect();
  if (isSelected()) {
    // This inner save keeps the 0.15 opacity off the signature drawn next.
    painter->save();
    painter->setOpacity(0.15);
    painter->setPen(Qt::NoPen);
    painter->setBrush(kSelectFill);
    painter->drawRect(r.adjusted(-2, -2, 2, 2));
    painter->restore();
  }
  // The base opacity already holds opacity_; the painter's is relative to it.
  painter->drawPixmap(QPointF(0, 0), pixmap_);
  if (isSelected()) {
    painter->setPen(QPen(kSelectFrame, 1, Qt::DashLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(r);
    painter->setRenderHint(QPainter::Antialiasing, true);
    // A 100 x 50 image gets its knob from 88, 38 to 100, 50, centred on 94, 44; the lines around
    // that centre draw a double arrow.
    const QRectF knob(r.right() - 12, r.bottom() - 12, 12, 12);
    painter->setPen(QPen(Qt::white, 1));
    painter->setBrush(kKnob);
    painter->drawEllipse(knob);
    const QPointF c = knob.center();
    painter->setPen(QPen(Qt::white, 2));
    painter->drawLine(c - QPointF(3, 3), c + QPointF(3, 3));
    painter->drawLine(c - QPointF(3, 3), c + QPointF(-1, 2));
    painter->drawLine(c - QPointF(3, 3), c + QPointF(2, -1));
    painter->drawLine(c + QPointF(3, 3), c + QPointF(1, -2));
    painter->drawLine(c + QPointF(3, 3), c + QPointF(-2, 1));
  }
  painter->restore();
}

// Only a selected item can be resized, as only then is the knob drawn.
bool VeskSignatureItem::at_resize_corner(const QPointF& pos) const {
  const QRectF r = boundingRect();
  return isSelected() && (r.right() - pos.x()) < 10 && (r.bottom() - pos.y()) < 10;
}

void VeskSignatureItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event) {
  if (!isSelected()) {
    resize_corner_ = false;
    setCursor(Qt::ArrowCursor);
    QToolTip::hideText();
  } else if (at_resize_corner(event->pos())) {
    // Shown on entering the corner only, else the tip would be raised again with each move.
    if (!resize_corner_) QToolTip::showText(event->screenPos(), resize_tip_);
    resize_corner_ = true;
    setCursor(painted_resize_cursor());
  } else {
    resize_corner_ = false;
    setCursor(Qt::OpenHandCursor);
    QToolTip::hideText();
  }
  QGraphicsObject::hoverMoveEvent(event);
}

void VeskSignatureItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event) {
  QToolTip::hideText();
  resize_corner_ = false;
  if (!isSelected()) setCursor(Qt::ArrowCursor);
  QGraphicsObject::hoverLeaveEvent(event);
}

void VeskSignatureItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  if (event->button() == Qt::LeftButton && at_resize_corner(event->pos())) {
    resizing_ = true;
    press_pos_ = event->pos();
    // Size and scale at the press are kept because mouseMoveEvent works the new scale out from
    // them, not from the last move.
    press_scene_rect_ = sceneBoundingRect();
    press_scale_ = std::max(0.1, scale());
    setFlag(ItemIsMovable, false);
    setCursor(Qt::SizeFDiagCursor);
    event->accept();
    return;
  }
  if (event->button() == Qt::LeftButton) {
    QGraphicsObject::mousePressEvent(event);
    moving_ = true;
    press_pos_ = event->pos();
    setFlag(ItemIsMovable, true);
    setSelected(true);
    setFocus(Qt::MouseFocusReason);
    setCursor(Qt::ClosedHandCursor);
    event->accept();
    return;
  }
  if (event->button() == Qt::RightButton) {
    setSelected(true);
    setFocus(Qt::MouseFocusReason);
    _show_stroke_color_menu(event->screenPos());
    event->accept();
    return;
  }
  QGraphicsObject::mousePressEvent(event);
}

void VeskSignatureItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  if (resizing_) {
    const double tx = event->pos().x() - press_pos_.x();
    setScale(corner_drag_scale(press_scale_, press_scene_rect_.width(), press_scene_rect_.height(), tx));
    update();
    event->accept();
    return;
  }
  QGraphicsObject::mouseMoveEvent(event);
  event->accept();
}

void VeskSignatureItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  resizing_ = false;
  moving_ = false;
  resize_corner_ = false;
  press_scene_rect_ = QRectF();
  setCursor(isSelected() ? Qt::OpenHandCursor : Qt::ArrowCursor);
  setFlag(ItemIsMovable, true);
  setSelected(true);
  update();
  QGraphicsObject::mouseReleaseEvent(event);
}

void VeskSignatureItem::contextMenuEvent(QGraphicsSceneContextMenuEvent* event) {
  setSelected(true);
  setFocus(Qt::MouseFocusReason);
  _show_stroke_color_menu(event->screenPos());
  event->accept();
}

void VeskSignatureItem::_show_stroke_color_menu(const QPoint& screen_pos) {
  // exec() below runs an event loop, so a second request can arrive while the menu is open.
  if (menu_open_) return;
  QWidget* parent = nullptr;
  if (scene() && !scene()->views().isEmpty()) parent = scene()->views().first()->window();
  menu_open_ = true;
  QMenu menu(parent);
  QAction* pick = menu.addAction(translation_manager.translate(QStringLiteral("Signature color")));
  QAction* reset = menu.addAction(translation_manager.translate(QStringLiteral("Signature color reset")));
  reset->setEnabled(has_custom_stroke_color());
  // The item can be deleted while the menu is open; its members are touched afterwards only if it
  // still lives.
  QPointer<VeskSignatureItem> self(this);
  QAction* chosen = menu.exec(screen_pos);
  if (self) {
    menu_open_ = false;
    if (chosen == pick && pick_stroke_color(parent)) _mark_document_changed(QStringLiteral("Signature color applied"));
    else if (chosen == reset && reset_stroke_color()) _mark_document_changed();
  }
}

void VeskSignatureItem::keyPressEvent(QKeyEvent* event) {
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const int key = event->key();
  // Without Ctrl these keys stop here and remove nothing; the view offers them to its own handlers
  // before the item sees them. The removing case further down is reached with Ctrl held.
  if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && !ctrl) {
    event->accept();
    return;
  }
  if (!isSelected()) {
    QGraphicsObject::keyPressEvent(event);
    return;
  }
  // Steps are in the parent's units, so they do not grow with the item's scale.
  const double step = (event->modifiers() & Qt::ShiftModifier) ? 5.0 : 1.0;
  switch (key) {
    case Qt::Key_Left: moveBy(-step, 0); event->accept(); return;
    case Qt::Key_Right: moveBy(step, 0); event->accept(); return;
    case Qt::Key_Up: moveBy(0, -step); event->accept(); return;
    case Qt::Key_Down: moveBy(0, step); event->accept(); return;
    case Qt::Key_Plus:
    // Ctrl makes the step finer. clamp_scale holds the end: 3.8 * 1.1 = 4.18 becomes 4.0.
    case Qt::Key_Equal: setScale(clamp_scale(scale() * (ctrl ? 1.05 : 1.1))); event->accept(); return;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: setScale(clamp_scale(scale() * (ctrl ? 0.95 : 0.9))); event->accept(); return;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
      setSelected(false);
      event->accept();
      if (scene()) {
        // removeItem ends the scene's ownership and sets off left_scene; the deletion waits for
        // the event loop because this handler is still running.
        scene()->removeItem(this);
        deleteLater();  // the window's QPointer to its live signature forgets it
      }
      return;
    case Qt::Key_S: setOpacity(next_opacity_level(opacity_)); event->accept(); return;
    default: break;
  }
  QGraphicsObject::keyPressEvent(event);
}

void VeskSignatureItem::wheelEvent(QGraphicsSceneWheelEvent* event) { event->ignore(); }

QVariant VeskSignatureItem::itemChange(GraphicsItemChange change, const QVariant& value) {
  if (change == ItemSelectedHasChanged || change == ItemTransformHasChanged || change == ItemScaleHasChanged ||
      change == ItemPositionHasChanged)
    update();
  // Signals on leaving only: entering a scene carries a non-null scene.
  if (change == ItemSceneHasChanged && !value.value<QGraphicsScene*>()) emit left_scene();
  return QGraphicsObject::itemChange(change, value);
}
