/*
 * Draws an opaque white rectangle that can be dragged, resized and deleted, and that takes its
 * linked text items along. A press picks a resize mode from the pointer's distance to the right
 * and bottom edges. Later moves either rebuild the rectangle from the one saved at the press, or
 * go to Qt's own dragging, where itemChange shifts the linked texts by the same step. Size changes
 * pass through setRect, which keeps the item's record in step. A free function at the end finds a
 * place for a new rectangle.
 */
#include "views/white_box_item.h"

#include <QCursor>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <algorithm>

#include "views/vesk_text_item.h"

namespace {
// Ids count up from 1 and are unique within one program run only. The plain static counter expects
// calls from a single thread.
int next_cover_id() {
  static int counter = 0;
  return ++counter;
}
}  // namespace

WhiteBoxItem::WhiteBoxItem(double width, double height, QGraphicsItem* parent)
    : QGraphicsObject(parent), rect_(0, 0, width, height), _cover_id(next_cover_id()) {
  // Without ItemSendsGeometryChanges, itemChange gets no position notices and linked texts would
  // stay behind. Key presses need the focusable flag.
  setFlags(ItemIsMovable | ItemIsSelectable | ItemIsFocusable | ItemSendsGeometryChanges);
  setAcceptHoverEvents(true);
  setZValue(40);
  // setRect returns early for an equal rectangle, so the first record has to be written here.
  write_record();
}

void WhiteBoxItem::setRect(const QRectF& rect) {
  if (rect == rect_) return;
  // Must run before rect_ changes: boundingRect returns rect_, and the scene needs the old area to
  // repaint and reindex.
  prepareGeometryChange();
  rect_ = rect;
  write_record();
  update();
}

void WhiteBoxItem::write_record() {
  // Starts from the stored record, so keys not set below survive a resize.
  QVariantMap record = data(annotations::kRecordSlot).toMap();
  record["annotation_type"] = QStringLiteral("white_box");
  record["persistent"] = true;
  record["cover_id"] = _cover_id;
  record["width"] = double(rect_.width());
  record["height"] = double(rect_.height());
  setData(annotations::kRecordSlot, record);
}

// Drops links whose text was destroyed or is in no scene. A text should therefore be in a scene
// before it is linked.
void WhiteBoxItem::prune_links() {
  _linked_texts.erase(std::remove_if(_linked_texts.begin(), _linked_texts.end(),
                                     [](const QPointer<VeskTextItem>& t) { return !t || !t->scene(); }),
                      _linked_texts.end());
}

void WhiteBoxItem::link_text_item(VeskTextItem* text) {
  if (!text) return;
  prune_links();
  if (!_linked_texts.contains(text)) _linked_texts.append(text);
  // Linking the same text again adds no second entry but does refresh its offset.
  text->setData(annotations::kCoverOffsetSlot, text->scenePos() - scenePos());
}

QList<VeskTextItem*> WhiteBoxItem::linked_texts() {
  prune_links();
  QList<VeskTextItem*> out;
  for (const auto& t : _linked_texts) out.append(t.data());
  return out;
}

// For a 250 by 60 rectangle the band is 10 wide: (245, 55) gives Corner, (245, 20) gives Right and
// (100, 20) gives None. Corner is tested first because it meets both edge conditions.
WhiteBoxItem::ResizeMode WhiteBoxItem::resize_mode_at(const QPointF& pos, const QRectF& rect) {
  const bool near_right = std::abs(rect.right() - pos.x()) <= EDGE_BAND;
  const bool near_bottom = std::abs(rect.bottom() - pos.y()) <= EDGE_BAND;
  if (near_right && near_bottom) return ResizeMode::Corner;
  if (near_right) return ResizeMode::Right;
  if (near_bottom) return ResizeMode::Bottom;
  return ResizeMode::None;
}

// The top left stays at 0,0, so only the size changes. Dragging the corner of a 250 by 60
// rectangle by (-230, 10) gives 40 by 70, the width being held at its floor.
QRectF WhiteBoxItem::resized_rect(ResizeMode mode, const QRectF& start, const QPointF& delta) {
  double w = start.width();
  double h = start.height();
  if (mode == ResizeMode::Right || mode == ResizeMode::Corner) w = std::max(MIN_WIDTH, start.width() + delta.x());
  if (mode == ResizeMode::Bottom || mode == ResizeMode::Corner) h = std::max(MIN_HEIGHT, start.height() + delta.y());
  return QRectF(0, 0, w, h);
}

QPainterPath WhiteBoxItem::shape() const {
  QPainterPath path;
  path.addRect(rect_);
  return path;
}

void WhiteBoxItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  painter->save();
  // Hard edges keep the border pixels from blending with the page beneath, as opaqueArea promises.
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setPen(Qt::NoPen);
  painter->setCompositionMode(QPainter::CompositionMode_Source);
  painter->fillRect(rect_, QColor(255, 255, 255, 255));
  painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (isSelected()) {
    const QColor knob("#1b6ca8");
    const double h = _HANDLE;
    const QRectF r = rect_;
    painter->fillRect(QRectF(r.left(), r.top(), h, h), knob);
    painter->fillRect(QRectF(r.right() - h, r.top(), h, h), knob);
    painter->fillRect(QRectF(r.left(), r.bottom() - h, h, h), knob);
    painter->fillRect(QRectF(r.right() - h, r.bottom() - h, h, h), knob);
  }
  painter->restore();
}

QVariant WhiteBoxItem::itemChange(GraphicsItemChange change, const QVariant& value) {
  // Moving from (100, 100) to (110, 105) adds (10, 5) to each linked text, then stores its new
  // offset. The baseline advances on every notice, so no step is applied twice.
  if (change == ItemPositionHasChanged && scene()) {
    const QPointF now = scenePos();
    const QPointF delta = now - last_scene_pos_;
    if (std::abs(delta.x()) > 0.01 || std::abs(delta.y()) > 0.01) {
      for (const auto& text : _linked_texts) {
        if (!text || !text->scene()) continue;
        text->setPos(text->pos() + delta);
        text->setData(annotations::kCoverOffsetSlot, text->scenePos() - now);
      }
    }
    last_scene_pos_ = now;
  }
  // Sets the baseline on entering a scene, so the first move is not measured from the origin.
  if (change == ItemSceneHasChanged && scene()) last_scene_pos_ = scenePos();
  return QGraphicsObject::itemChange(change, value);
}

void WhiteBoxItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event) {
  switch (resize_mode_at(event->pos(), rect_)) {
    case ResizeMode::Corner: setCursor(Qt::SizeFDiagCursor); break;
    case ResizeMode::Right: setCursor(Qt::SizeHorCursor); break;
    case ResizeMode::Bottom: setCursor(Qt::SizeVerCursor); break;
    case ResizeMode::None: setCursor(Qt::SizeAllCursor); break;
  }
  QGraphicsObject::hoverMoveEvent(event);
}

void WhiteBoxItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  last_scene_pos_ = scenePos();
  resize_mode_ = resize_mode_at(event->pos(), rect_);
  // Resizing works from the press point and starting rectangle, not from the previous move, so
  // size floors do not build up an error.
  resize_press_ = event->pos();
  resize_start_rect_ = rect_;
  QGraphicsObject::mousePressEvent(event);
}

void WhiteBoxItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  if (resize_mode_ != ResizeMode::None) {
    setRect(resized_rect(resize_mode_, resize_start_rect_, event->pos() - resize_press_));
    // Returning here keeps the base class from also dragging the item.
    event->accept();
    return;
  }
  QGraphicsObject::mouseMoveEvent(event);
}

void WhiteBoxItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  resize_mode_ = ResizeMode::None;
  write_record();
  last_scene_pos_ = scenePos();
  QGraphicsObject::mouseReleaseEvent(event);
  for (VeskTextItem* text : linked_texts()) text->sync_annotation_metadata();
}

void WhiteBoxItem::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
    event->accept();
    if (scene()) {
      // removeItem hands ownership back to the caller. Deletion is deferred because this handler
      // is still running on the object.
      scene()->removeItem(this);
      deleteLater();
    }
    return;
  }
  QGraphicsObject::keyPressEvent(event);
}

QPointF place_new_cover(const QRectF& page, const QRectF& visible, const QSizeF& size,
                        const std::optional<QRectF>& anchor, const QList<QRectF>& existing_covers) {
  const double w = size.width();
  const double h = size.height();
  double x, y;
  if (anchor) {
    x = anchor->left();
    y = anchor->bottom() + 28;
    // On a 600 by 800 page, a 250 by 60 cover below an anchor ending at y 760 would reach 848,
    // past 792, so it goes beside the anchor.
    if (y + h > page.bottom() - 8) {
      x = anchor->right() + 28;
      y = anchor->top();
    }
  } else {
    x = visible.center().x() - w / 2;
    y = visible.center().y() - h / 2;
  }
  // Lower bound wins when the page is too small.
  const double max_x = page.right() - w - 8;
  const double max_y = page.bottom() - h - 8;
  x = std::max(page.left() + 8, std::min(x, max_x));
  y = std::max(page.top() + 8, std::min(y, max_y));
  auto overlaps = [&](double cx, double cy) {
    const QRectF candidate(cx, cy, w, h);
    for (const QRectF& other : existing_covers) {
      if (candidate.intersects(other.adjusted(4, 4, -4, -4))) return true;
    }
    return false;
  };
  // A cover 60 high steps down by 80. Past the bottom margin it restarts at the top, up to 40
  // further right. After eight moves the place is taken as it is.
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (!overlaps(x, y)) break;
    y += h + 20;
    if (y + h > page.bottom() - 8) {
      y = page.top() + 8;
      x = std::min(x + 40, max_x);
    }
  }
  return {x, y};
}
