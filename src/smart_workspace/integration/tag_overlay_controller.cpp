/*
 * Draws tags as movable, resizable badges over the page images and writes user changes back
 * through the case service. A sync clears the old badges, maps each tag's saved page to the page
 * shown now, and gives each new badge callbacks that carry its tag id. On mouse release the badge
 * reports its scale, its centre or both; the overlay stores the value and puts the badge where the
 * stored tag says. Positions are stored as fractions of the page and refer to the badge's centre,
 * so they survive a new layout or zoom.
 */
#include "smart_workspace/integration/tag_overlay_controller.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <algorithm>

#include "platform/guarded.h"

namespace {

const QColor FALLBACK_PRIMARY(QStringLiteral("#2c5f8a"));

}  // namespace

// ---------------------------------------------------------------- the badge

TagMarkerItem::TagMarkerItem(const QString& tag_id, const QString& name, const QColor& primary_color,
                             double scale, double render_scale, PositionCallback on_position_changed,
                             ScaleCallback on_scale_changed, QGraphicsItem* parent)
    : QGraphicsObject(parent),
      tag_id_(tag_id),
      name_(name),
      primary_(primary_color.isValid() ? primary_color : FALLBACK_PRIMARY),
      on_position_changed_(std::move(on_position_changed)),
      on_scale_changed_(std::move(on_scale_changed)) {
  // Sizes follow the page images' render scale so a badge looks the same on any screen.
  const double render = render_scale > 0 ? std::max(render_scale, 1.0) : REFERENCE_RENDER_SCALE;
  // At render scale 4 the factor is 2: font 18, paddings 16 and 8, handle 18 (12 * 2 * 0.75). At
  // render scale 1 the factor is 0.5: the font halves to 4.5, but paddings and handle stop at
  // their minimums of 8, 4 and 12.
  const double factor = render / REFERENCE_RENDER_SCALE;
  base_font_size_ = LOGICAL_FONT_SIZE * factor;
  padding_x_ = std::max(8.0, 8.0 * factor);
  padding_y_ = std::max(4.0, 4.0 * factor);
  handle_size_ = std::max(double(HANDLE_SIZE), HANDLE_SIZE * factor * 0.75);

  font_ = QFont();
  font_.setPointSizeF(base_font_size_);
  font_.setWeight(QFont::DemiBold);
  const QFontMetricsF metrics(font_);
  // The base size is measured with the unscaled font and stays fixed; apply_scale multiplies it,
  // so repeated resizes do not accumulate rounding.
  base_width_ = std::max(56.0 * factor, metrics.horizontalAdvance(name_) + 2 * padding_x_);
  base_height_ = std::max(22.0 * factor, metrics.height() + 2 * padding_y_);
  rect_ = QRectF(0, 0, base_width_, base_height_);

  setZValue(60);  // above the page images
  setFlag(ItemIsMovable, true);
  // Without this flag Qt does not send ItemPositionChange to itemChange, and a dragged badge could
  // leave its page.
  setFlag(ItemSendsGeometryChanges, true);
  setAcceptHoverEvents(true);
  setAcceptedMouseButtons(Qt::LeftButton);
  setCursor(Qt::OpenHandCursor);
  setToolTip(name_);
  apply_scale(scale);
}

void TagMarkerItem::apply_scale(double scale) {
  scale_ = std::clamp(scale, sw::MIN_TAG_SCALE, sw::MAX_TAG_SCALE);
  // Must come before rect_ changes, because boundingRect() derives from it and the scene needs the
  // old bounds to update its index and repaint.
  prepareGeometryChange();
  rect_ = QRectF(0, 0, base_width_ * scale_, base_height_ * scale_);
  font_.setPointSizeF(base_font_size_ * scale_);
  font_.setWeight(QFont::DemiBold);
  update();
}

// Half a unit on each side covers the outer half of the 1-unit pen that paint() draws along rect_.
QRectF TagMarkerItem::boundingRect() const { return rect_.adjusted(-0.5, -0.5, 0.5, 0.5); }

void TagMarkerItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  const double radius = std::min(8.0 * scale_, rect_.height() / 2);
  painter->setPen(QPen(QColor(Qt::white), 1));
  painter->setBrush(primary_);
  painter->drawRoundedRect(rect_, radius, radius);

  painter->setFont(font_);
  painter->drawText(
      rect_.adjusted(padding_x_ * scale_, padding_y_ * scale_, -padding_x_ * scale_, -padding_y_ * scale_),
      Qt::AlignCenter, name_);

  // The handle keeps its size at any badge scale, so it stays as easy to grab on a small badge;
  // is_near_handle tests the same square.
  const QRectF handle(rect_.right() - handle_size_, rect_.bottom() - handle_size_, handle_size_,
                      handle_size_);
  painter->setPen(QPen(primary_, 1));
  painter->setBrush(QColor(Qt::white));
  painter->drawRect(handle);
  painter->restore();
}

bool TagMarkerItem::is_near_handle(const QPointF& pos) const {
  return rect_.right() - pos.x() < handle_size_ && rect_.bottom() - pos.y() < handle_size_;
}

// An unset slot gives an invalid rectangle, which itemChange takes as no page limit.
QRectF TagMarkerItem::page_rect() const {
  const QVariant value = data(PAGE_RECT_SLOT);
  return value.canConvert<QRectF>() ? value.toRectF() : QRectF();
}

void TagMarkerItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event) {
  if (is_near_handle(event->pos()) || (!dragging_ && resizing_))
    setCursor(Qt::SizeFDiagCursor);
  else
    setCursor(dragging_ ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
  QGraphicsObject::hoverMoveEvent(event);
}

void TagMarkerItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  if (is_near_handle(event->pos())) {
    // The press is taken so the badge does not move while it is resized.
    resizing_ = true;
    resize_start_ = event->pos();
    resize_start_scale_ = scale_;
    setCursor(Qt::SizeFDiagCursor);
    event->accept();
    return;
  }
  dragging_ = true;
  setCursor(Qt::ClosedHandCursor);
  // The base class starts the actual move for a movable item; the resize branch returns before it
  // for that reason.
  QGraphicsObject::mousePressEvent(event);
}

void TagMarkerItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  if (resizing_) {
    const QPointF delta = event->pos() - resize_start_;
    const double change = (delta.x() + delta.y()) / 2;
    // The mean of the horizontal and vertical travel is added to the starting width. With a base
    // width of 100 and a start scale of 1, a drag of (30, 10) adds 20 and gives 1.2. Item
    // coordinates stay steady during the resize because the top-left corner does not move.
    apply_scale((base_width_ * resize_start_scale_ + change) / base_width_);
    event->accept();
    return;
  }
  QGraphicsObject::mouseMoveEvent(event);
}

void TagMarkerItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  const bool was_resizing = resizing_;
  const bool was_dragging = dragging_;
  // Both flags are cleared before the callbacks run, so the setPos calls they lead to pass through
  // itemChange unaltered.
  resizing_ = false;
  dragging_ = false;
  setCursor(Qt::OpenHandCursor);
  if (was_resizing)
    event->accept();
  else
    QGraphicsObject::mouseReleaseEvent(event);

  // The scale goes first: its write-back re-centres the badge on its stored
  // point, which the position write then keeps.
  QPointer<TagMarkerItem> alive(this);
  if (was_resizing && on_scale_changed_) on_scale_changed_(scale_);
  // The scale callback is outside code that may delete this badge, for instance through a redraw;
  // its members must not be read after that.
  if (!alive) return;
  // A press outside the handle sets dragging_, so a plain click also reports the centre.
  if ((was_resizing || was_dragging) && on_position_changed_)
    on_position_changed_(mapToScene(rect_).boundingRect().center());
}

QVariant TagMarkerItem::itemChange(GraphicsItemChange change, const QVariant& value) {
  // The limit applies to the user's drag alone; positions set by _place are taken as they are.
  if (change == ItemPositionChange && dragging_ && !resizing_) {
    const QRectF page = page_rect();
    if (page.isValid()) {
      // The whole badge stays on its page.
      const QPointF proposed = value.toPointF();
      // On a page from 0 to 600, a badge 100 wide proposed at 550 is held at 500. When the badge
      // is wider than the page, the outer max wins and its left edge sits on the page's left edge.
      const double x = std::max(page.left(), std::min(proposed.x(), page.right() - rect_.width()));
      const double y = std::max(page.top(), std::min(proposed.y(), page.bottom() - rect_.height()));
      return QPointF(x, y);
    }
  }
  return QGraphicsObject::itemChange(change, value);
}

// ---------------------------------------------------------------- the overlay

TagOverlayController::TagOverlayController(TagOverlayHost& host,
                                           std::shared_ptr<sw::WorkspaceService> service, QObject* parent)
    : QObject(parent), host_(host), service_(std::move(service)) {}

// Badges left in the scene hold only a guarded pointer back here.
TagOverlayController::~TagOverlayController() = default;

void TagOverlayController::rebind_service(std::shared_ptr<sw::WorkspaceService> service) {
  service_ = std::move(service);
}

QPointF TagOverlayController::relative_to_scene(const QRectF& page, double x, double y) {
  return QPointF(page.left() + x * page.width(), page.top() + y * page.height());
}

QPointF TagOverlayController::scene_to_relative(const QRectF& page, const QPointF& point) {
  // A page without width or height maps to 0 instead of dividing by zero.
  const double x = page.width() > 0 ? (point.x() - page.left()) / page.width() : 0.0;
  const double y = page.height() > 0 ? (point.y() - page.top()) / page.height() : 0.0;
  return QPointF(std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0));
}

// Uses the badge's current size to turn a centre into a top-left corner, so any new scale must be
// applied first.
void TagOverlayController::_place(TagMarkerItem* item, const QRectF& page, double x, double y) {
  const QPointF centre = relative_to_scene(page, x, y);
  const QRectF r = item->rect();
  item->setPos(centre.x() - r.width() / 2, centre.y() - r.height() / 2);
}

void TagOverlayController::sync_tags(const QList<sw::Tag>& tags) {
  // Clearing comes before the early return, so a window with no pages or no scene ends up without
  // tracked badges.
  clear();
  const QList<QRectF> pages = host_.page_rects();
  QGraphicsScene* scene = host_.page_scene();
  if (pages.isEmpty() || !scene) return;

  QColor primary = host_.primary_color();
  if (!primary.isValid()) primary = FALLBACK_PRIMARY;
  double render_scale = host_.render_scale();
  if (render_scale <= 0) render_scale = TagMarkerItem::DEFAULT_RENDER_SCALE;

  // Badges can outlive the overlay in the scene, so their callbacks check this pointer before use.
  // They capture the shown page index of this sync, which holds until the pages are laid out or
  // changed again.
  QPointer<TagOverlayController> self(this);
  for (const sw::Tag& tag : tags) {
    // Tags name the saved file's pages; the badge goes where that page is shown now.
    const std::optional<int> shown =
        tag.page_number >= 1 ? _shown_page_of_file_page(tag.page_number - 1) : std::nullopt;
    if (!shown || *shown < 0 || *shown >= pages.size()) continue;  // not a shown page
    const int index = *shown;
    const QString id = tag.tag_id;
    auto* item = new TagMarkerItem(
        id, tag.name, primary, tag.scale, render_scale,
        [self, id, index](const QPointF& centre) {
          platform::guarded("TAGS", [&] {
            if (self) self->on_marker_moved(id, index, centre.x(), centre.y());
          });
        },
        [self, id](double scale) {
          platform::guarded("TAGS", [&] {
            if (self) self->on_marker_scaled(id, scale);
          });
        });
    item->setData(TagMarkerItem::PAGE_RECT_SLOT, pages[index]);
    _place(item, pages[index], tag.pos_x, tag.pos_y);
    scene->addItem(item);
    // When two tags share an id the later one wins; deleting the earlier badge also takes it out
    // of the scene, which would otherwise keep an untracked copy.
    if (TagMarkerItem* previous = markers_.value(id)) delete previous;
    markers_.insert(id, item);
  }
}

void TagOverlayController::clear() {
  // A badge the window's own scene clear already deleted is gone from its pointer.
  for (const QPointer<TagMarkerItem>& item : std::as_const(markers_)) {
    if (!item) continue;
    // removeItem hands ownership back to the caller, hence the delete that follows.
    if (QGraphicsScene* scene = item->scene()) scene->removeItem(item.data());
    delete item.data();
  }
  markers_.clear();
  if (QGraphicsScene* scene = host_.page_scene()) {
    const QList<QGraphicsItem*> items = scene->items();
    for (QGraphicsItem* item : items) {
      // The cast compares the item's type() with TagMarkerItem::Type, so other scene items are
      // left alone.
      if (qgraphicsitem_cast<TagMarkerItem*>(item)) delete item;
    }
  }
}

void TagOverlayController::discard_markers() { markers_.clear(); }

std::optional<int> TagOverlayController::_shown_page_of_file_page(int index) const {
  return shown_ ? shown_->shown_page_of_file_page(index) : std::optional<int>(index);
}

std::optional<int> TagOverlayController::shown_page_number(int page_number) const {
  // Numbers below 1 name no page and come back unchanged. Otherwise the mapping is 0-based: file
  // page 3 is looked up as index 2, and if that is shown at index 4 the result is 5.
  if (page_number < 1) return page_number;
  const std::optional<int> shown = _shown_page_of_file_page(page_number - 1);
  return shown ? std::optional<int>(*shown + 1) : std::nullopt;
}

void TagOverlayController::reveal_tag(const sw::Tag& tag) {
  // A tag whose page was deleted falls back to the first page.
  const int index = _shown_page_of_file_page(std::max(0, tag.page_number - 1)).value_or(0);
  host_.scroll_to_page(index, true);
  const QList<QRectF> pages = host_.page_rects();
  if (index >= pages.size()) return;
  const QPointF point = relative_to_scene(pages[index], tag.pos_x, tag.pos_y);
  // The rectangle is 160 by 80 and centred on the tag's point, so the surroundings of the badge
  // come into view with it.
  host_.ensure_visible(QRectF(point.x() - 80, point.y() - 40, 160, 80), 80, 80);
}

// Null covers both an unknown id and a badge that was deleted while its entry remained.
TagMarkerItem* TagOverlayController::marker(const QString& tag_id) const {
  const auto it = markers_.constFind(tag_id);
  return it == markers_.cend() ? nullptr : it->data();
}

QStringList TagOverlayController::marker_ids() const {
  QStringList ids;
  for (auto it = markers_.cbegin(); it != markers_.cend(); ++it) {
    if (it.value()) ids.append(it.key());
  }
  // QHash has no defined order; sorting makes the result repeatable.
  ids.sort();
  return ids;
}

void TagOverlayController::on_marker_moved(const QString& tag_id, int page_index, double x, double y) {
  const QList<QRectF> pages = host_.page_rects();
  if (page_index < 0 || page_index >= pages.size() || !service_) return;
  const QPointF relative = scene_to_relative(pages[page_index], QPointF(x, y));
  const std::optional<sw::Tag> stored = service_->update_tag_position(tag_id, relative.x(), relative.y());
  if (!stored) return;  // the tag is gone: the badge stays until the next redraw
  // Placing from the stored values shows what was saved, including the clamp to the page: a centre
  // dropped left of the page is sent as 0.
  if (TagMarkerItem* item = marker(tag_id)) _place(item, pages[page_index], stored->pos_x, stored->pos_y);
}

void TagOverlayController::on_marker_scaled(const QString& tag_id, double scale) {
  if (!service_) return;
  service_->update_tag_scale(tag_id, scale);
  // The tag is read again so that the badge takes the scale and point the case now holds, not the
  // ones passed in.
  const std::optional<sw::Tag> tag = service_->get_tag(tag_id);
  TagMarkerItem* item = marker(tag_id);
  const QList<QRectF> pages = host_.page_rects();
  if (!item || !tag || tag->page_number < 1) return;
  // The stored page is the saved file's: it is shown elsewhere while page changes wait.
  const std::optional<int> shown = _shown_page_of_file_page(tag->page_number - 1);
  if (!shown || *shown < 0 || *shown >= pages.size()) return;
  const int index = *shown;
  // Scale before place: _place centres by the badge's size, and the resize had grown it from its
  // top-left corner, moving the centre off the stored point.
  item->apply_scale(tag->scale);
  _place(item, pages[index], tag->pos_x, tag->pos_y);
}
