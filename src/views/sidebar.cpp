/*
 * Shows a document's pages as a scrolling column of thumbnails, with selection, reordering by
 * drag, file drops and keyboard control. A page costs one small slot, its height in the column and
 * the id of a blank picture; graphics items are built for pages near the view and dropped again as
 * the column scrolls, in keep_cards_near_view. Selection lives in its own manager and reaches
 * existing cards through callbacks, so a card made later reads its state from there. Moves,
 * deletions and dropped files leave as signals: the slots change through the add, remove, resize
 * and clear calls.
 */
#include "views/sidebar.h"

#include <QApplication>
#include <QDataStream>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "core/ui/style_builder.h"

// ---- SelectionManager ----

void SelectionManager::paint(int index, bool selected) {
  // A page far from the view has no callback. Its state still changes here without a repaint, and
  // make_card reads it when the card is built.
  const auto it = callbacks_.constFind(index);
  if (it != callbacks_.constEnd() && *it) (*it)(selected);
}

// A range wins over an additive request, but it needs an anchor: without one, it falls through to
// the additive or plain case.
void SelectionManager::select(int index, bool notify, bool additive, bool range_select,
                              std::optional<bool> navigate) {
  // The value counts in the plain case alone; the range and additive branches emit false whatever
  // the caller passed, so building up a multi-selection does not move the page view.
  const bool nav = navigate.value_or(!additive && !range_select);
  if (range_select && anchor_) {
    QSet<int> range;
    // Works in both directions: anchor 5 and index 2 give {2, 3, 4, 5}. The anchor itself stays
    // put, so the next range pivots on the same page.
    for (int i = std::min(*anchor_, index); i <= std::max(*anchor_, index); ++i) range.insert(i);
    const bool changed = range != selected_;
    selected_ = range;
    // The range replaces the old selection, so cards that fell out of it need a repaint as much as
    // those that came in.
    for (auto it = callbacks_.constBegin(); it != callbacks_.constEnd(); ++it)
      if (*it) (*it)(selected_.contains(it.key()));
    primary_ = index;
    if (changed && notify) emit selection_changed(index, false);
    return;
  }
  if (additive) {
    // QSet::remove reports whether the page was there, which makes it both the test and the first
    // half of the toggle.
    if (selected_.remove(index)) {
      paint(index, false);
    } else {
      selected_.insert(index);
      paint(index, true);
    }
    // The page becomes the primary even when it was just toggled off, so arrow keys go on from the
    // last card touched.
    primary_ = index;
    if (!anchor_) anchor_ = index;
    if (notify) emit selection_changed(index, false);
    return;
  }
  // Choosing the sole selected page again needs no repaint, but the signal still goes out so that
  // a click can bring the page view back to that page.
  if (selected_.size() == 1 && selected_.contains(index)) {
    primary_ = index;
    if (notify) emit selection_changed(index, nav);
    return;
  }
  for (int i : std::as_const(selected_)) paint(i, false);
  selected_ = {index};
  primary_ = anchor_ = index;
  paint(index, true);
  if (notify) emit selection_changed(index, nav);
}

// The index -1 stands for no selection; on_selection_changed returns on it before it looks for a
// slot.
void SelectionManager::clear(bool notify) {
  for (int i : std::as_const(selected_)) paint(i, false);
  selected_.clear();
  primary_.reset();
  anchor_.reset();
  if (notify) emit selection_changed(-1, false);
}

// Emits nothing, so restoring a selection neither scrolls the rail nor navigates. The primary is
// taken as given: set_selected_pages picks it from the pages it passes.
void SelectionManager::set_selection(const QList<int>& indices, int primary) {
  selected_ = QSet<int>(indices.begin(), indices.end());
  for (auto it = callbacks_.constBegin(); it != callbacks_.constEnd(); ++it)
    if (*it) (*it)(selected_.contains(it.key()));
  primary_ = anchor_ = primary;
}

void SelectionManager::register_thumbnail(int index, PaintCallback callback) {
  callbacks_.insert(index, std::move(callback));
}

void SelectionManager::unregister_thumbnail(int index) { callbacks_.remove(index); }

// There is no wrapping: from 0 with direction -1, or from total - 1 with direction 1, the result
// is empty and the caller stays where it is.
std::optional<int> SelectionManager::get_next_index(int current, int direction, int total) {
  const int next = current + direction;
  if (next < 0 || next >= total) return std::nullopt;
  return next;
}

// QSet has no fixed order, so the pages are sorted here; drags and deletions then carry them in
// page order.
QList<int> SelectionManager::selected_indices() const {
  QList<int> out(selected_.begin(), selected_.end());
  std::sort(out.begin(), out.end());
  return out;
}

// ---- DragDropManager ----

DragDropManager::DragDropManager(SidebarWidget* container) : QObject(container), container_(container) {}

// The payload is a count followed by the page numbers, all big-endian 32-bit integers: pages {3,
// 7} take 4 + 2 * 4 = 12 bytes. decode_pages relies on this exact layout.
QByteArray DragDropManager::encode_pages(const QList<int>& pages) {
  QByteArray data;
  QDataStream out(&data, QIODevice::WriteOnly);
  out.setByteOrder(QDataStream::BigEndian);
  out << qint32(pages.size());
  for (int p : pages) out << qint32(p);
  return data;
}

std::optional<QList<int>> DragDropManager::decode_pages(const QByteArray& data, int page_count) {
  // The shortest valid payload is 8 bytes, the count and one page; anything else must add whole
  // 4-byte numbers.
  if (data.size() < 8 || (data.size() - 4) % 4 != 0) return std::nullopt;
  QDataStream in(data);
  in.setByteOrder(QDataStream::BigEndian);
  qint32 n = 0;
  in >> n;
  // The count must agree with the size before it drives the loop. The product is taken in 64 bits,
  // as a huge count would overflow 32.
  if (n < 1 || n > page_count || qint64(data.size()) != 4 + 4 * qint64(n)) return std::nullopt;
  QList<int> pages;
  QSet<int> seen;
  for (qint32 i = 0; i < n; ++i) {
    qint32 page = 0;
    in >> page;
    // One bad or repeated page refuses the whole payload, since the moves computed from it assume
    // that each page occurs once and exists.
    if (page < 0 || page >= page_count || seen.contains(page)) return std::nullopt;
    seen.insert(page);
    pages.append(page);
  }
  if (in.status() != QDataStream::Ok) return std::nullopt;
  return pages;
}

QDrag* DragDropManager::start_drag(int page_index, const QPixmap& image) {
  const QList<int> selected = container_->selection_manager->selected_indices();
  // Dragging a card of a multi-selection takes the whole selection; with {1, 4, 6} selected, a
  // drag from 4 carries all three and a drag from 9 carries just 9.
  dragged_ = selected.size() > 1 && selected.contains(page_index) ? selected : QList<int>{page_index};
  pressed_ = page_index;
  QList<QPixmap> images;
  for (int p : std::as_const(dragged_)) {
    // Selected pages far from the view have no card. They add no picture to the preview, yet they
    // are in the payload and in the badge's count.
    if (ThumbnailGraphicsItem* c = container_->card(p)) {
      c->set_drag_source(true);
      if (!c->shown_pixmap().isNull()) images.append(c->shown_pixmap());
    }
  }
  container_->thumbnail_view->viewport()->update();

  auto* mime = new QMimeData;
  mime->setData(MIME_TYPE_PAGE_INDEX, encode_pages(dragged_));
  QPixmap preview = dragged_.size() > 1 && !images.isEmpty()
                        ? stacked_preview(images, int(dragged_.size()), container_->accent_color())
                        : (image.isNull() ? QPixmap() : image.scaledToWidth(92, Qt::SmoothTransformation));
  // The rail is named as the drag's source, which is_own_page_drag compares when the drop arrives.
  // The drag takes ownership of the mime data.
  auto* drag = new QDrag(container_);
  drag->setMimeData(mime);
  if (!preview.isNull()) {
    drag->setPixmap(preview);
    // The pointer holds the preview at its middle, a third of the way down but at most 28 pixels:
    // a preview 60 high is held at 20, one 192 high at 28.
    drag->setHotSpot(QPoint(preview.width() / 2, std::min(28, preview.height() / 3)));
  }
  return drag;
}

// Runs after the drag's event loop ends, however it ended. After a drop in this rail, reset has
// already run and finds no pages left; after a cancelled drag, this is what brightens the cards
// again.
void DragDropManager::finish_drag() {
  reset();
  container_->column_drag_leave();
}

void DragDropManager::reset() {
  // Has to come before dragged_ is cleared, because that list is the record of which cards were
  // dimmed.
  for (int p : std::as_const(dragged_))
    if (ThumbnailGraphicsItem* c = container_->card(p)) c->set_drag_source(false);
  pressed_.reset();
  dragged_.clear();
  clear_insertion_indicator();
}

// Takes the cards from top to bottom and returns the page the drop goes in front of, with
// page_count meaning the end of the document.
int DragDropManager::calculate_insert_before_page(double y, const QList<std::pair<int, QRectF>>& cards,
                                                  const QSet<int>& exclude, int page_count) {
  if (page_count <= 0) return 0;
  // Over one of the dragged cards the answer is the place just behind it. For a single page that
  // means no move: page 3 gives 4, which compute_move_target turns back into 3 and rejects.
  for (const auto& [page, rect] : cards)
    if (exclude.contains(page) && rect.top() <= y && y <= rect.bottom())
      return std::min(page_count, page + 1);
  for (const auto& [page, rect] : cards) {
    if (exclude.contains(page)) continue;
    // The middle of a card decides: for one from 100 to 200, a pointer at 140 lands before it and
    // one at 160 goes on to the next card.
    if (y < rect.center().y()) return page;
  }
  return page_count;
}

// Turns "in front of this page" into the index the page has after it was taken out. Moving down
// loses one: from 2, before 5, gives 4. Moving up does not: from 5, before 2, gives 2. Before 2 or
// before 3, page 2 stays put and the result is empty.
std::optional<int> DragDropManager::compute_move_target(int from, int insert_before, int page_count) {
  insert_before = std::clamp(insert_before, 0, std::max(0, page_count));
  const int to = from < insert_before ? insert_before - 1 : insert_before;
  if (to == from || to < 0 || to >= page_count) return std::nullopt;
  return to;
}

std::pair<std::optional<int>, std::optional<int>> DragDropManager::finalize_reorder(int from,
                                                                                    int insert_before,
                                                                                    int page_count) {
  // Both halves of the result are set or both are empty, so a caller never gets a source without a
  // target.
  const std::optional<int> to = compute_move_target(from, insert_before, page_count);
  if (!to) return {std::nullopt, std::nullopt};
  return {from, *to};
}

// Builds the wanted order, then lists single moves that lead to it. They must be applied in
// sequence, as each one counts in the order left by those before it. For 5 pages, dragging {1, 3}
// before 0 wants 1 3 0 2 4 and gives (1, 0), (3, 1).
QList<std::pair<int, int>> DragDropManager::compute_batch_moves(int page_count, const QList<int>& dragged,
                                                                int insert_before) {
  if (dragged.isEmpty() || page_count <= 0) return {};
  QList<int> block = dragged;
  std::sort(block.begin(), block.end());
  QList<int> rest;
  for (int p = 0; p < page_count; ++p)
    if (!block.contains(p)) rest.append(p);
  insert_before = std::clamp(insert_before, 0, page_count);
  // The place is counted among the pages that stay: with 5 pages, {1, 3} dropped before 3 has 0
  // and 2 ahead of it, so the block goes in at 2 and the order becomes 0 2 1 3 4.
  int position = int(rest.size());
  if (insert_before < page_count)
    position = int(std::count_if(rest.begin(), rest.end(), [&](int p) { return p < insert_before; }));
  QList<int> desired = rest.mid(0, position);
  desired += block;
  desired += rest.mid(position);

  QList<int> current;
  for (int p = 0; p < page_count; ++p) current.append(p);
  QList<std::pair<int, int>> moves;
  for (int t = 0; t < desired.size(); ++t) {
    const int c = int(current.indexOf(desired[t]));
    // A page already in place costs no move, so dropping a block where it stands yields an empty
    // list. A dragged number outside the document is not found and is skipped.
    if (c < 0 || c == t) continue;
    moves.append({c, t});
    // The working order has to follow each move, or the next index would be looked up in an order
    // that no longer holds.
    current.move(c, t);
  }
  return moves;
}

// Returns a position in the column rather than a page number. With card centres at 80, 220 and
// 360, a pointer at 230 gives 2; below the last centre it gives the number of cards.
int DragDropManager::calculate_insertion_index(const QPointF& pos,
                                               const QList<QRectF>& cards_in_visual_order) {
  for (int i = 0; i < cards_in_visual_order.size(); ++i)
    if (cards_in_visual_order[i].toRect().center().y() > pos.y()) return i;
  return int(cards_in_visual_order.size());
}

QPixmap DragDropManager::stacked_preview(const QList<QPixmap>& images, int count, const QColor& accent) {
  if (images.isEmpty() || images.front().isNull()) return {};
  const int card_w = 92;
  // The first picture's shape sets the height for the whole stack: 200 x 300 gives 92 * 300 / 200
  // = 138. Very wide pages are held at 48 so that the preview stays visible.
  const int card_h = std::max(48, int(92.0 * images.front().height() / std::max(1, images.front().width())));
  const int layers = std::min(count, 3);
  const int offset = 6, margin = 10, band = count > 1 ? 22 : 0;
  // Leaves room for the shifted layers and, below them, the badge: three layers of 92 x 138 need
  // 92 + 20 + 12 = 124 by 138 + 20 + 12 + 22 = 192.
  QPixmap canvas(card_w + 2 * margin + (layers - 1) * offset,
                 card_h + 2 * margin + (layers - 1) * offset + band);
  canvas.fill(Qt::transparent);
  QPainter p(&canvas);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  for (int layer = 0; layer < layers; ++layer) {
    // There can be fewer pictures than layers, as pages without a card supply none; the last
    // picture then fills the remaining layers.
    const QPixmap image = images[std::min(layer, int(images.size()) - 1)].scaled(
        card_w, card_h, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const int x = margin + offset * layer, y = x;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 35));
    p.drawRoundedRect(QRectF(x + 2, y + 3, card_w, card_h), 6, 6);
    p.drawPixmap(x, y, image);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 180), 1));
    p.drawRoundedRect(QRectF(x, y, card_w, card_h), 6, 6);
  }
  if (count > 1) {
    const QString text = QString::number(count);
    // The badge grows with the digits: 5 asks for 18 and gets the minimum of 26, while 100 gets 10
    // + 8 * 3 = 34.
    const int badge_w = std::max(26, 10 + 8 * int(text.size()));
    const QRectF badge(canvas.width() - badge_w - 4, canvas.height() - 22 - 2, badge_w, 18);
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawRoundedRect(badge, 9, 9);
    QFont font = p.font();
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(badge, Qt::AlignCenter, text);
  }
  return canvas;
}

void DragDropManager::update_insertion_indicator(int slot) {
  // Drag moves arrive in a stream, mostly over the same gap; the line is laid out again when the
  // slot really changes.
  if (slot_ == slot) return;
  slot_ = slot;
  emit insertion_position_changed(slot);
}

void DragDropManager::clear_insertion_indicator() {
  if (!slot_) return;
  slot_.reset();
  // The value -1 tells show_insertion_line to take the line away.
  emit insertion_position_changed(-1);
}

// ---- ThumbnailGraphicsItem ----

ThumbnailGraphicsItem::ThumbnailGraphicsItem(int index, const QPixmap& pixmap, SidebarWidget* rail)
    : page_index(index), rail_(rail) {
  setAcceptHoverEvents(true);
  // Selectable so a left press makes the card the mouse grabber; the scene's
  // own selection is never shown.
  setFlag(QGraphicsItem::ItemIsSelectable, true);
  // The picture is kept at its full size, so each rescale starts from it and not from an already
  // shrunken copy.
  source_ = pixmap;
  update_scale(THUMB_WIDTH);
}

// Gives a page's size before it has a card, which is how the rail places pages far from the view.
// The arithmetic must stay in step with update_scale and boundingRect, or cards would overlap or
// leave gaps.
QSizeF ThumbnailGraphicsItem::extent_for(const QPixmap& pixmap) {
  if (pixmap.isNull()) return {};
  // As update_scale and boundingRect size a card.
  const int width = THUMB_WIDTH;
  const int height = int(double(width) * pixmap.height() / std::max(1, pixmap.width()));
  const QSize shown = pixmap.size().scaled(QSize(width, std::max(1, height)), Qt::KeepAspectRatio);
  const double dpr = pixmap.devicePixelRatio();
  return QSizeF(shown.width() / dpr + 2 * CARD_PAD, shown.height() / dpr + LABEL_HEIGHT + 2 * CARD_PAD);
}

void ThumbnailGraphicsItem::setPixmap(const QPixmap& pixmap) {
  source_ = pixmap;
  // From here on the card has a picture of its own, which update_scale scales directly without
  // putting it in the shared cache.
  blank_ = false;
  update_scale(THUMB_WIDTH);
}

namespace {

// The cards of a long document start from a few shared blank pictures: their
// scaled copies are shared too (through Qt's pixmap cache), so a card not yet
// drawn costs no picture, and no smooth scaling, of its own.
QPixmap shared_scaled(const QPixmap& source, QSize size) {
  // The cache key of the source identifies its content, so cards with the same blank and size meet
  // in one entry. Qt may evict the entry at any time; the copy is then scaled and stored again.
  const QString key =
      QStringLiteral("tolvan-card:%1:%2x%3").arg(source.cacheKey()).arg(size.width()).arg(size.height());
  QPixmap scaled;
  if (QPixmapCache::find(key, &scaled)) return scaled;
  scaled = source.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QPixmapCache::insert(key, scaled);
  return scaled;
}

}  // namespace

void ThumbnailGraphicsItem::update_scale(int width) {
  width = std::clamp(width, 72, THUMB_WIDTH);
  // Must come before shown_ changes: boundingRect is derived from shown_, and the scene has to
  // learn that the old rectangle is about to become invalid.
  prepareGeometryChange();
  if (source_.isNull()) {
    shown_ = QPixmap();
  } else {
    const int height = int(double(width) * source_.height() / std::max(1, source_.width()));
    // An extremely wide page could round down to a height of 0, which would give an empty picture
    // and a card without bounds.
    const QSize size(width, std::max(1, height));
    shown_ = blank_ ? shared_scaled(source_, size)
                    : source_.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  update();
}

void ThumbnailGraphicsItem::apply_theme_colors(const QColor& accent, const QColor& label,
                                               const QColor& surface) {
  accent_ = accent;
  label_ = label;
  surface_ = surface;
  update();
}

void ThumbnailGraphicsItem::set_selected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  update();
}

void ThumbnailGraphicsItem::set_drag_source(bool drag_source) {
  if (drag_source_ == drag_source) return;
  drag_source_ = drag_source;
  update();
}

QRectF ThumbnailGraphicsItem::image_rect() const {
  // Pixels are turned into scene units: a picture 240 pixels wide with a device pixel ratio of 2
  // takes up 120 units.
  return QRectF(CARD_PAD, CARD_PAD, shown_.width() / shown_.devicePixelRatio(),
                shown_.height() / shown_.devicePixelRatio());
}

QRectF ThumbnailGraphicsItem::boundingRect() const {
  if (shown_.isNull()) return {};
  const QRectF image = image_rect();
  return QRectF(0, 0, image.width() + 2 * CARD_PAD, image.height() + LABEL_HEIGHT + 2 * CARD_PAD);
}

QRectF ThumbnailGraphicsItem::label_rect() const {
  // The strip runs from the picture's lower edge to the card's: CARD_PAD, the picture,
  // LABEL_HEIGHT and CARD_PAD add up to the height of boundingRect.
  return QRectF(0, image_rect().bottom(), boundingRect().width(), LABEL_HEIGHT + CARD_PAD);
}

void ThumbnailGraphicsItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  if (shown_.isNull()) return;
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  if (drag_source_) painter->setOpacity(0.38);
  const QRectF card = boundingRect();
  const QRectF image = image_rect();

  painter->setPen(Qt::NoPen);
  painter->setBrush(surface_);
  painter->drawRoundedRect(card, 10, 10);

  // The rounded clip is for the picture alone. Without the restore it would also cut off the
  // selection ring, which lies outside the picture.
  painter->save();
  QPainterPath clip;
  clip.addRoundedRect(image, CORNER_RADIUS, CORNER_RADIUS);
  painter->setClipPath(clip);
  painter->drawPixmap(image.topLeft().toPoint(), shown_);
  painter->restore();

  painter->setBrush(Qt::NoBrush);
  painter->setPen(QPen(QColor(0, 0, 0, 28), 1));
  painter->drawRoundedRect(image.adjusted(0.5, 0.5, -0.5, -0.5), CORNER_RADIUS, CORNER_RADIUS);

  const QRectF ring = image.adjusted(-1.5, -1.5, 1.5, 1.5);
  if (hovered_ && !selected_) {
    QColor hover = accent_;
    hover.setAlpha(110);
    painter->setPen(QPen(hover, 1.5));
    painter->drawRoundedRect(image.adjusted(-1, -1, 1, 1), 9, 9);
  }
  if (selected_) {
    QPen pen(accent_, 3);
    // A cosmetic pen stays 3 pixels wide whatever the view's transform.
    pen.setCosmetic(true);
    painter->setPen(pen);
    painter->drawRoundedRect(ring, 9, 9);
    QColor fill = accent_;
    fill.setAlpha(18);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(ring, 9, 9);
  }

  QFont font = painter->font();
  font.setPixelSize(11);
  font.setWeight(selected_ ? QFont::DemiBold : QFont::Medium);
  painter->setFont(font);
  painter->setPen(selected_ ? accent_ : label_);
  painter->drawText(label_rect(), Qt::AlignCenter, QString::number(page_index + 1));
  // The view sets DontSavePainterState, so the painter is not put back between items; the opacity
  // of a dimmed card could otherwise carry over to what is drawn next.
  painter->setOpacity(1.0);
}

void ThumbnailGraphicsItem::hoverEnterEvent(QGraphicsSceneHoverEvent*) {
  hovered_ = true;
  update();
}

void ThumbnailGraphicsItem::hoverLeaveEvent(QGraphicsSceneHoverEvent*) {
  hovered_ = false;
  update();
}

void ThumbnailGraphicsItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QGraphicsObject::mousePressEvent(event);
    return;
  }
  // Kept in scene coordinates as the origin from which mouseMoveEvent measures whether the press
  // has become a drag.
  press_pos_ = event->scenePos();
  const bool additive = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
  const bool range = event->modifiers() & Qt::ShiftModifier;
  if (rail_) rail_->selection_manager->select(page_index, true, additive, range);
  // The base handler is not called for the left button, so the scene's own selection logic does
  // not run beside the manager's.
  event->accept();
}

void ThumbnailGraphicsItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  if (!rail_ || !(event->buttons() & Qt::LeftButton) ||
      (event->scenePos() - press_pos_).manhattanLength() < QApplication::startDragDistance()) {
    QGraphicsObject::mouseMoveEvent(event);
    return;
  }
  // The drag runs its own event loop, in which the rail or this card may be deleted. The guarded
  // copy on the stack can still be read when rail_, a member of the card, may be gone.
  QPointer<SidebarWidget> rail(rail_);
  QDrag* drag = rail_->drag_manager->start_drag(page_index, shown_);
  drag->exec(Qt::MoveAction);
  // The drop may have rebuilt the rail and deleted this card.
  if (rail) rail->drag_manager->finish_drag();
}

// ---- ThumbnailView ----

ThumbnailView::ThumbnailView(QGraphicsScene* scene, SidebarWidget* rail) : QGraphicsView(scene), rail_(rail) {
  setRenderHint(QPainter::Antialiasing);
  setRenderHint(QPainter::SmoothPixmapTransform);
  setViewportUpdateMode(QGraphicsView::BoundingRectViewportUpdate);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  // A plain colour, filled where the view repaints: a cached copy of it would
  // only hold another image the size of the rail.
  setBackgroundBrush(QColor(0xf6, 0xf7, 0xf9));
  // Items have to leave the painter in order themselves; ThumbnailGraphicsItem::paint resets its
  // opacity for this reason.
  setOptimizationFlag(QGraphicsView::DontSavePainterState);
  setFocusPolicy(Qt::StrongFocus);
}

void ThumbnailView::keyPressEvent(QKeyEvent* event) {
  // The view usually holds the focus, so the rail's keys are tried here first; what handle_key
  // turns down, such as Page Down, scrolls the view as usual.
  if (rail_ && rail_->handle_key(event)) return;
  QGraphicsView::keyPressEvent(event);
}

void ThumbnailView::resizeEvent(QResizeEvent* event) {
  QGraphicsView::resizeEvent(event);
  if (!rail_) return;
  rail_->update_scene_rect();
  // A taller view uncovers pages without moving the scroll bar, so the bar's signal cannot be
  // relied on to bring up their cards.
  rail_->keep_cards_near_view();
}

// ---- SidebarWidget ----

SidebarWidget::SidebarWidget(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAcceptDrops(true);
  selection_manager = new SelectionManager(this);
  drag_manager = new DragDropManager(this);
  scene_ = new QGraphicsScene(this);
  thumbnail_view = new ThumbnailView(scene_, this);
  thumbnail_view->viewport()->setAcceptDrops(true);
  // Drags arrive at the viewport, not at this widget. The filter sees them before the view passes
  // them to its scene.
  thumbnail_view->viewport()->installEventFilter(this);
  connect(drag_manager, &DragDropManager::insertion_position_changed, this,
          &SidebarWidget::show_insertion_line);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(thumbnail_view);
  repaint_timer_ = new QTimer(this);
  repaint_timer_->setSingleShot(true);
  repaint_timer_->setInterval(LAZY_LOAD_DELAY);
  // Gathers the repaints of many pages into a single update of the viewport.
  connect(repaint_timer_, &QTimer::timeout, this, [this] {
    pending_repaints_.clear();
    thumbnail_view->viewport()->update();
  });
  connect(selection_manager, &SelectionManager::selection_changed, this,
          &SidebarWidget::on_selection_changed);
  connect(thumbnail_view->verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this] { keep_cards_near_view(); });
  // Repeats until stopped. It gets its interval when column_drag_move starts it.
  autoscroll_timer_ = new QTimer(this);
  connect(autoscroll_timer_, &QTimer::timeout, this, &SidebarWidget::autoscroll_step);
}

// The column goes before the scene and the managers: a scene going away
// moves the scroll bar, which would make cards from what is already gone.
SidebarWidget::~SidebarWidget() {
  // The viewport's last events come while the view is half destroyed: they must
  // not reach the filter, which asks the view for its viewport.
  thumbnail_view->viewport()->removeEventFilter(this);
  delete thumbnail_view;
  thumbnail_view = nullptr;
}

ThumbnailGraphicsItem* SidebarWidget::card(int page_index) const {
  return card_of(page_index);
}

// Null for a number out of range and for a gap, a slot whose blank is -1 because its page was not
// added or was removed. The pointer holds until slots_ grows or shrinks.
SidebarWidget::Slot* SidebarWidget::slot_at(int page_index) {
  if (page_index < 0 || page_index >= int(slots_.size()) || !slots_[size_t(page_index)].placed())
    return nullptr;
  return &slots_[size_t(page_index)];
}

const SidebarWidget::Slot* SidebarWidget::slot_at(int page_index) const {
  return const_cast<SidebarWidget*>(this)->slot_at(page_index);
}

// Equal pictures, compared by cache key, share one id. The id indexes both blanks_ and
// blank_extents_, so the two lists must grow together; ids hold until clear_all.
int SidebarWidget::blank_id(const QPixmap& pixmap) {
  const auto it = blank_ids_.constFind(pixmap.cacheKey());
  if (it != blank_ids_.constEnd()) return it.value();
  blanks_.append(pixmap);
  blank_extents_.push_back(ThumbnailGraphicsItem::extent_for(pixmap));
  blank_ids_.insert(pixmap.cacheKey(), int(blanks_.size()) - 1);
  return int(blanks_.size()) - 1;
}

// Returns a half-open range found by binary search, so the slots' y must not decrease, gaps
// included. With cards 100 high at 10, 120 and 230, the span 115 to 235 gives {1, 3}. The range
// can contain gaps, which callers have to skip.
std::pair<int, int> SidebarWidget::pages_between(double top, double bottom) const {
  const auto first = std::lower_bound(slots_.begin(), slots_.end(), top, [this](const Slot& slot, double y) {
    return slot.y + extent(slot).height() < y;
  });
  const auto last =
      std::upper_bound(first, slots_.end(), bottom, [](double y, const Slot& slot) { return y < slot.y; });
  return {int(first - slots_.begin()), int(last - slots_.begin())};
}

double SidebarWidget::card_x(double width) const {
  // Centred in the view, but a view too narrow for the card keeps the left margin and lets the
  // right side run over.
  return std::max<double>(SIDE_MARGIN, (thumbnail_view->viewport()->width() - width) / 2);
}

QRectF SidebarWidget::slot_rect(const Slot& slot) const {
  const QSizeF size = extent(slot);
  return QRectF(card_x(size.width()), slot.y, size.width(), size.height());
}

QRectF SidebarWidget::near_band() const {
  const QRectF seen = thumbnail_view->mapToScene(thumbnail_view->viewport()->rect()).boundingRect();
  // The huge sideways margin leaves only the vertical distance to decide which pages are near.
  return seen.adjusted(-1e9, -NEAR_DISTANCE, 1e9, NEAR_DISTANCE);
}

// Expects the page to have no card yet. A card may be built long after its page was added, so
// colours, selection, drag state and any drawn picture are all gathered here.
void SidebarWidget::make_card(int page_index, const Slot& slot) {
  auto* c = new ThumbnailGraphicsItem(page_index, blanks_[slot.blank], this);
  if (const QPixmap drawn = drawn_.value(page_index); !drawn.isNull()) c->setPixmap(drawn);
  c->apply_theme_colors(accent_, label_, surface_);
  const QList<int> selected = selection_manager->selected_indices();
  c->set_selected(selected.contains(page_index));
  c->set_drag_source(drag_manager->dragged_pages().contains(page_index));
  c->setPos(card_x(extent(slot).width()), slot.y);
  scene_->addItem(c);
  cards_[page_index] = c;
  // The manager holds this callback by page number; the guarded pointer turns it into a no-op
  // should the item be deleted by other means.
  QPointer<ThumbnailGraphicsItem> guarded(c);
  selection_manager->register_thumbnail(page_index, [guarded](bool selected) {
    if (guarded) guarded->set_selected(selected);
  });
}

// Only the item goes: the slot and the selection remain, so a page that scrolls back into view
// returns selected.
void SidebarWidget::drop_card(int page_index) {
  const auto it = cards_.find(page_index);
  if (it == cards_.end()) return;
  ThumbnailGraphicsItem* c = it->second;
  cards_.erase(it);
  selection_manager->unregister_thumbnail(page_index);
  // removeItem hands ownership back to the caller, hence the delete that follows.
  scene_->removeItem(c);
  delete c;
}

// A new page's place below the last page's.
void SidebarWidget::place_slot(int page_index, int blank, QSizeF size) {
  if (page_index >= int(slots_.size()))
    slots_.resize(size_t(page_index) + 1, Slot{running_y_, -1});
  Slot& slot = slots_[size_t(page_index)];
  slot.blank = blank;
  slot.y = running_y_;
  // The spacing is added after each page, so running_y_ is where the next page's top belongs.
  running_y_ += size.height() + THUMBNAIL_SPACING;
  ++placed_;
}

void SidebarWidget::add_thumbnail(int page_index, const QPixmap& pixmap) {
  if (page_index < 0) return;
  if (slot_at(page_index)) remove_thumbnail(page_index);
  if (placed_ == 0 && running_y_ == 0) running_y_ = TOP_PADDING;
  // Asked after the removal above, which shortens slots_ when it takes the last page; a replaced
  // last page thus counts as appended.
  const bool in_order = page_index >= int(slots_.size());
  place_slot(page_index, blank_id(pixmap), ThumbnailGraphicsItem::extent_for(pixmap));
  Slot& slot = slots_[size_t(page_index)];
  if (!in_order) {
    // Between pages already placed: the pages after it move down.
    relayout();
  } else {
    // An appended page moves no other, so widening the kept extent is enough and the full relayout
    // is avoided.
    extent_ = extent_.united(slot_rect(slot));
    update_scene_rect();
    if (slot_rect(slot).intersects(near_band())) make_card(page_index, slot);
  }
  schedule_repaint(page_index);
}

// The column's scene rectangle and the cards near the view once, not once per
// page; a page costs its place and nothing more until it comes near the view.
void SidebarWidget::add_thumbnails(const QList<std::pair<QPixmap, int>>& runs) {
  static_assert(sizeof(Slot) <= 16, "a page's place in the rail stays two words");
  if (placed_ == 0 && running_y_ == 0) running_y_ = TOP_PADDING;
  const double port = thumbnail_view->viewport()->width();
  QRectF added;
  int page = 0;
  // Room for every new place at once: each place is written once, with no
  // cleared record before it and no move of those already written.
  size_t total = 0;
  for (const auto& run : runs) total += size_t(std::max(0, run.second));
  slots_.reserve(std::max(slots_.size(), total));
  for (auto [pixmap, pages] : runs) {
    if (pages <= 0) continue;
    const int blank = blank_id(pixmap);
    const QSizeF size = ThumbnailGraphicsItem::extent_for(pixmap);
    // As slot_rect places it, without asking the view each time.
    const double x = std::max<double>(SIDE_MARGIN, (port - size.width()) / 2);
    // Pages placed before are added again one by one.
    for (; pages > 0 && page < int(slots_.size()); --pages, ++page) add_thumbnail(page, pixmap);
    if (pages <= 0) continue;
    // Read after the loop above, since adding pages again lays out the column and changes
    // running_y_.
    const double top = running_y_;
    const double step = size.height() + THUMBNAIL_SPACING;
    for (int k = 0; k < pages; ++k) slots_.push_back(Slot{top + k * step, blank});
    page += pages;
    placed_ += pages;
    running_y_ = top + pages * step;
    // The spacing below the run's last page belongs to no card and is left out of the extent.
    const QRectF run(x, top, size.width(), running_y_ - THUMBNAIL_SPACING - top);
    if (added.isNull()) {
      added = run;
    } else {
      added.setLeft(std::min(added.left(), run.left()));
      added.setRight(std::max(added.right(), run.right()));
      added.setBottom(run.bottom());
    }
  }
  if (!added.isNull()) extent_ = extent_.united(added);
  update_scene_rect();
  keep_cards_near_view();
  if (!repaint_timer_->isActive()) repaint_timer_->start();
}

void SidebarWidget::resize_thumbnails(const QList<std::pair<int, QPixmap>>& blanks) {
  // What the rail shows: the first card whose bottom is below the view's top,
  // and how far down it the top is.
  QScrollBar* bar = thumbnail_view->verticalScrollBar();
  const double top = thumbnail_view->mapToScene(QPoint(0, 0)).y();
  std::optional<int> anchor;
  double offset = 0;
  // The search starts at the first candidate but may land on a gap, which cannot serve as the
  // anchor.
  for (int index = pages_between(top, top).first; index < int(slots_.size()); ++index) {
    const Slot& slot = slots_[size_t(index)];
    if (slot.placed() && slot.y + extent(slot).height() >= top) {
      anchor = index;
      offset = top - slot.y;
      break;
    }
  }
  bool changed = false;
  for (const auto& [index, blank] : blanks) {
    Slot* slot = slot_at(index);
    if (!slot) continue;
    slot->blank = blank_id(blank);
    // A picture drawn at the old size is drawn again.
    drawn_.remove(index);
    // The old card has the old size; relayout then builds a new one through keep_cards_near_view
    // if the page is near.
    drop_card(index);
    changed = true;
  }
  if (!changed) return;
  relayout();
  if (anchor) {
    const Slot& slot = slots_[size_t(*anchor)];
    // Moves the bar by the distance the remembered point has drifted from the view's top. If the
    // view began 50 below a page at 1000 and that page is now at 1200, the point lies 200 down and
    // the bar advances by 200.
    bar->setValue(bar->value() + thumbnail_view->mapFromScene(QPointF(0, slot.y + offset)).y());
    keep_cards_near_view();
  }
}

void SidebarWidget::remove_thumbnail(int page_index) {
  Slot* slot = slot_at(page_index);
  if (!slot) return;
  drop_card(page_index);
  drawn_.remove(page_index);
  // The slot becomes a gap, so the pages behind it keep their numbers; gaps at the end are trimmed
  // right after.
  slot->blank = -1;
  --placed_;
  while (!slots_.empty() && !slots_.back().placed()) slots_.pop_back();
  if (selection_manager->selected_index() == page_index) selection_manager->clear(false);
  relayout();
}

void SidebarWidget::clear_all() {
  while (!cards_.empty()) drop_card(cards_.begin()->first);
  slots_.clear();
  placed_ = 0;
  drawn_.clear();
  // Ids index the blanks and their extents, so all three containers are emptied together, after
  // the slots that refer to them.
  blanks_.clear();
  blank_extents_.clear();
  blank_ids_.clear();
  // The selection named the removed cards; a rebuild restores what it keeps.
  selection_manager->clear(false);
  // The scene owns the line and deletes it in clear(), so the pointer must not outlive that call.
  insertion_line_ = nullptr;
  scene_->clear();
  running_y_ = TOP_PADDING;
  extent_ = QRectF();
  scene_->setSceneRect(QRectF());
}

// Places every page anew from the top in one pass. Needed whenever a size changes or a page comes
// or goes before the end.
void SidebarWidget::relayout() {
  double y = TOP_PADDING;
  extent_ = QRectF();
  const double port = thumbnail_view->viewport()->width();
  for (size_t index = 0; index < slots_.size(); ++index) {
    Slot& slot = slots_[index];
    // Gaps receive a y as well, though they take up no height, because pages_between searches
    // slots sorted by y.
    slot.y = y;
    if (!slot.placed()) continue;
    const QSizeF size = extent(slot);
    const double x = std::max<double>(SIDE_MARGIN, (port - size.width()) / 2);
    if (ThumbnailGraphicsItem* c = card_of(int(index))) c->setPos(x, y);
    y += size.height() + THUMBNAIL_SPACING;
    extent_ = extent_.united(QRectF(x, slot.y, size.width(), size.height()));
  }
  running_y_ = y;
  // The scene rectangle goes first: changing it can shift what the view shows, and the near band
  // is measured from that.
  update_scene_rect();
  keep_cards_near_view();
}

void SidebarWidget::keep_cards_near_view() {
  const QRectF band = near_band();
  const auto near = [&](const Slot& slot) { return slot.placed() && slot_rect(slot).intersects(band); };
  // Only the pages that have cards and the pages near the view are looked at.
  std::vector<int> carded;
  carded.reserve(cards_.size());
  // The numbers are copied out because drop_card erases from cards_, which would break a loop
  // running over the map.
  for (const auto& [index, c] : cards_) carded.push_back(index);
  for (const int index : carded) {
    // A carded page has a slot: remove_thumbnail and clear_all drop the card before its slot goes.
    const Slot& slot = slots_[size_t(index)];
    // Dragged pages keep their cards however far the column scrolls, as the pressed card is still
    // inside its mouseMoveEvent while the drag runs.
    if (near(slot) || drag_manager->dragged_pages().contains(index)) continue;
    drop_card(index);
    // The drawn picture is given up along with the card. The callback reports just the pages that
    // had one, not those still showing a blank.
    if (!drawn_.take(index).isNull() && picture_dropped) picture_dropped(index);
  }
  bool shown = false;
  const auto [first, last] = pages_between(band.top(), band.bottom());
  for (int index = first; index < last; ++index) {
    const Slot& slot = slots_[size_t(index)];
    if (cards_.count(index) || !near(slot)) continue;
    make_card(index, slot);
    shown = true;
  }
  // Called once after all new cards exist, however many came into view.
  if (shown && cards_shown) cards_shown();
}

// The cards' extent is kept as they are laid out: itemsBoundingRect() walks
// every card, and the rail adds its cards one at a time (a thousand cards
// would cost a million walks).
void SidebarWidget::update_scene_rect() {
  const QRectF items = extent_;
  const QSize viewport = thumbnail_view->viewport()->size();
  // The scene is at least as large as the viewport. A column 1000 high in a view of 600 gives
  // 1024, which leaves some room below the last card.
  scene_->setSceneRect(0, 0, std::max<double>(viewport.width(), items.width()),
                       std::max<double>(items.height() + 24, viewport.height()));
}

void SidebarWidget::schedule_repaint(int page_index) {
  pending_repaints_.insert(page_index);
  // A running timer is not restarted, so a steady stream of pages cannot keep pushing the repaint
  // back.
  if (!repaint_timer_->isActive()) repaint_timer_->start();
}

void SidebarWidget::update_thumbnail(int page_index, const QPixmap& pixmap) {
  Slot* slot = slot_at(page_index);
  if (!slot) return;
  ThumbnailGraphicsItem* c = card_of(page_index);
  if (!c) {
    // Far from view by now: the page is drawn again when it comes near.
    if (picture_dropped) picture_dropped(page_index);
    return;
  }
  // Pictures are stored for carded pages alone, which bounds their memory by the near band and the
  // drag, not by the document's length.
  drawn_.insert(page_index, pixmap);
  c->setPixmap(pixmap);
  schedule_repaint(page_index);
}

void SidebarWidget::highlight_thumbnail(int page_index) {
  if (!slot_at(page_index)) return;
  // A multi-selection survives scrolling in the page view.
  if (selection_manager->selected_indices().size() > 1) return;
  // The rail scrolls to the page, but navigate is false: no page_selected goes out to make the
  // page view jump in response.
  selection_manager->select(page_index, true, false, false, false);
}

// Drops repeated pages and pages without a slot; if none remain, the current selection stays. A
// primary that was not kept gives way to the lowest page: {7, 2, 2} with primary 5 selects {2, 7}
// with 2 as primary.
void SidebarWidget::set_selected_pages(const QList<int>& pages, std::optional<int> primary) {
  QList<int> kept;
  for (int p : pages)
    if (slot_at(p) && !kept.contains(p)) kept.append(p);
  if (kept.isEmpty()) return;
  std::sort(kept.begin(), kept.end());
  const int chosen = primary && kept.contains(*primary) ? *primary : kept.front();
  selection_manager->set_selection(kept, chosen);
}

QList<int> SidebarWidget::visible_thumbnail_indices() const {
  QList<int> out;
  const QRectF seen = thumbnail_view->mapToScene(thumbnail_view->viewport()->rect()).boundingRect();
  const auto [first, last] = pages_between(seen.top(), seen.bottom());
  for (int index = first; index < last; ++index) {
    const Slot& slot = slots_[size_t(index)];
    if (slot.placed() && slot_rect(slot).intersects(seen)) out.append(index);
  }
  return out;
}

void SidebarWidget::apply_theme(const ThemeColors& colors) {
  const auto pick = [&colors](const char* key) {
    return QColor(style::color(colors, QString::fromLatin1(key)));
  };
  accent_ = pick("primary");
  label_ = pick("text_secondary");
  surface_ = pick("surface");
  background_ = pick("background");
  thumbnail_view->setBackgroundBrush(background_);
  thumbnail_view->viewport()->update();
  // Pages without a card need nothing here, as make_card applies the stored colours.
  for (const auto& [index, c] : cards_) c->apply_theme_colors(accent_, label_, surface_);
}

void SidebarWidget::on_selection_changed(int index, bool navigate) {
  if (index < 0) return;
  if (const Slot* slot = slot_at(index)) {
    const QRectF rect = slot_rect(*slot);
    const QRect in_view = thumbnail_view->mapFromScene(rect).boundingRect();
    // Scrolls only when the card is out of the view, or shows no more than a strip of 8 pixels at
    // its edge; a partly visible card stays where it is, so a click does not shift the column
    // under the pointer.
    if (!in_view.intersects(thumbnail_view->viewport()->rect().adjusted(8, 8, -8, -8)))
      thumbnail_view->ensureVisible(rect, 12, 12);
  }
  if (navigate) emit page_selected(index);
}

// Shared by the key handlers of the rail and the view. True means the key is used up and must not
// reach the base class.
bool SidebarWidget::handle_key(QKeyEvent* event) {
  const int key = event->key();
  const std::optional<int> primary = selection_manager->selected_index();
  const int total = int(slots_.size());
  if (key == Qt::Key_Up || key == Qt::Key_Down) {
    if (slots_.empty()) return false;
    if (!primary) {
      selection_manager->select(0, true, false, false, true);
    } else if (auto next = SelectionManager::get_next_index(*primary, key == Qt::Key_Down ? 1 : -1, total)) {
      selection_manager->select(*next, true, false, false, true);
    }
    // Taken even at the first or last page, where nothing is selected anew; otherwise the view
    // would scroll on the same key.
    event->accept();
    return true;
  }
  if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
    QList<int> pages = selection_manager->selected_indices();
    // Toggling off the only selected page leaves it as the primary, so Delete then applies to that
    // page.
    if (pages.isEmpty() && primary) pages = {*primary};
    // The rail only asks for the deletion; its slots stay until remove_thumbnail or a rebuild is
    // called.
    if (pages.size() == 1) emit page_deleted(pages.front());
    if (pages.size() > 1) emit pages_deleted(pages);
    event->accept();
    return true;
  }
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    if (primary) emit page_selected(*primary);
    event->accept();
    return true;
  }
  return false;
}

void SidebarWidget::keyPressEvent(QKeyEvent* event) {
  if (!handle_key(event)) QWidget::keyPressEvent(event);
}

void SidebarWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A change of height alone leaves the cards centred as they are; the view's own resizeEvent
  // looks after the pages it uncovers.
  if (width() == last_width_) return;
  last_width_ = width();
  for (const auto& [index, c] : cards_) c->update_scale(ThumbnailGraphicsItem::THUMB_WIDTH);
  relayout();
}

// ---- drags over the column ----

QList<std::pair<int, QRectF>> SidebarWidget::cards_in_visual_order() const {
  QList<std::pair<int, QRectF>> out;
  out.reserve(placed_);
  // Goes over the slots and not the cards, so pages far from the view are included and a drop can
  // be placed against any of them.
  for (int index = 0; index < int(slots_.size()); ++index)
    if (slots_[size_t(index)].placed()) out.append({index, slot_rect(slots_[size_t(index)])});
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.second.y() < b.second.y(); });
  return out;
}

// Converts a page number into a position among the placed cards, the unit show_insertion_line
// counts in. A page that is not found gives the place after the last card.
int SidebarWidget::visual_slot(int insert_before) const {
  const auto cards = cards_in_visual_order();
  if (insert_before >= cards.size()) return int(cards.size());
  for (int i = 0; i < cards.size(); ++i)
    if (cards[i].first == insert_before) return i;
  return int(cards.size());
}

void SidebarWidget::show_insertion_line(int slot) {
  if (slot < 0) {
    if (insertion_line_) {
      scene_->removeItem(insertion_line_);
      delete insertion_line_;
      insertion_line_ = nullptr;
    }
    return;
  }
  // Between two cards the line sits halfway down the gap; before the first
  // and after the last card, 4 units off their edge.
  const auto cards = cards_in_visual_order();
  double y = TOP_PADDING;
  if (!cards.isEmpty()) {
    if (slot <= 0)
      y = cards.front().second.top() - 4;
    else if (slot >= cards.size())
      y = cards.back().second.bottom() + 4;
    else
      y = cards[slot - 1].second.bottom() + THUMBNAIL_SPACING / 2.0;
  }
  const double width = thumbnail_view->viewport()->width();
  // Keeps 12 units free on each side: a view 200 wide gives a line of 140 from x = 30, one 100
  // wide a line of 76 from x = 12.
  const double length = std::min(140.0, width - 24);
  const double x = std::max(12.0, (width - length) / 2);
  // The line is made on the first slot of a drag and then just moved until slot -1 removes it.
  if (!insertion_line_) {
    // A fixed colour, whatever the theme, above every card.
    insertion_line_ = scene_->addLine(QLineF(), QPen(QColor(58, 90, 120), 4, Qt::SolidLine, Qt::RoundCap));
    insertion_line_->setZValue(9999);
  }
  insertion_line_->setLine(x, y, x + length, y);
}

bool SidebarWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched != thumbnail_view->viewport()) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
      // Drag enter and drag move events derive from QDropEvent, so one handler can take both.
      // Returning true keeps them from the view, whose scene would otherwise handle the drag.
      column_drag_move(static_cast<QDropEvent*>(event));
      return true;
    case QEvent::DragLeave:
      column_drag_leave();
      return true;
    case QEvent::Drop:
      column_drop(static_cast<QDropEvent*>(event));
      return true;
    default:
      return QWidget::eventFilter(watched, event);
  }
}

namespace {

// Page drags are taken only from this rail: a drag from another window's rail
// names pages of another document.
bool is_own_page_drag(const QDropEvent* event, const SidebarWidget* rail) {
  return event->mimeData()->hasFormat(DragDropManager::MIME_TYPE_PAGE_INDEX) && event->source() == rail;
}

const QStringList& droppable_suffixes() {
  // Entries must be in lower case with their dot, because column_drop compares them with the end
  // of the lower-cased path; this way Scan.PDF passes.
  static const QStringList suffixes = {".pdf",  ".png",  ".jpg", ".jpeg", ".bmp", ".tif",
                                       ".tiff", ".webp", ".gif", ".docx", ".doc"};
  return suffixes;
}

}  // namespace

void SidebarWidget::column_drag_move(QDropEvent* event) {
  const bool page_drag = is_own_page_drag(event, this);
  if (!page_drag && !event->mimeData()->hasUrls()) {
    event->ignore();
    return;
  }
  // Kept in viewport coordinates for autoscroll_step, which has to find the slot again while the
  // pointer rests and no events arrive.
  drag_at_ = event->position().toPoint();
  drag_excludes_ = page_drag;
  show_drop_slot();
  // Near the top or bottom edge the column scrolls on by itself, so a page
  // can be dragged to any place of a long document.
  const int height = thumbnail_view->viewport()->height();
  // Negative scrolls up. The top edge is tested first, so it wins in a view so short that the two
  // zones overlap.
  autoscroll_step_ = drag_at_.y() < AUTOSCROLL_EDGE            ? -autoscroll_step_px
                     : drag_at_.y() > height - AUTOSCROLL_EDGE ? autoscroll_step_px
                                                               : 0;
  // A timer already running is left alone, since a restart on each move would delay its next tick.
  if (autoscroll_step_ == 0)
    autoscroll_timer_->stop();
  else if (!autoscroll_timer_->isActive())
    autoscroll_timer_->start(autoscroll_interval_ms);
  event->acceptProposedAction();
}

void SidebarWidget::show_drop_slot() {
  const QPointF at = thumbnail_view->mapToScene(drag_at_);
  QSet<int> exclude;
  // Dragged files have no cards in the column, so for them no card is excluded.
  if (drag_excludes_)
    exclude = QSet<int>(drag_manager->dragged_pages().begin(), drag_manager->dragged_pages().end());
  const int before =
      DragDropManager::calculate_insert_before_page(at.y(), cards_in_visual_order(), exclude, card_count());
  drag_manager->update_insertion_indicator(visual_slot(before));
}

void SidebarWidget::autoscroll_step() {
  QScrollBar* bar = thumbnail_view->verticalScrollBar();
  const int before = bar->value();
  bar->setValue(before + autoscroll_step_);
  // The bar limits its own range, so an unchanged value means that the end of the column is
  // reached.
  if (bar->value() == before) {
    autoscroll_timer_->stop();
    return;
  }
  show_drop_slot();
}

bool SidebarWidget::autoscrolling() const { return autoscroll_timer_->isActive(); }

// Does not call reset: a drag that leaves the column may come back, so its pages stay recorded and
// dimmed.
void SidebarWidget::column_drag_leave() {
  autoscroll_timer_->stop();
  drag_manager->clear_insertion_indicator();
  thumbnail_view->viewport()->update();
  update_scene_rect();
}

void SidebarWidget::column_drop(QDropEvent* event) {
  autoscroll_timer_->stop();
  const QPointF at = thumbnail_view->mapToScene(event->position().toPoint());
  // The signals below may lead to this rail being deleted, so finish checks the guarded pointer
  // before it uses any member.
  const QPointer<SidebarWidget> self(this);
  const auto finish = [&] {
    if (!self) return;
    drag_manager->reset();
    thumbnail_view->viewport()->update();
    update_scene_rect();
  };
  // Tested before the URLs, so page data from another rail is refused here and not taken as a file
  // drop.
  if (event->mimeData()->hasFormat(DragDropManager::MIME_TYPE_PAGE_INDEX)) {
    const std::optional<QList<int>> pages =
        is_own_page_drag(event, this)
            ? DragDropManager::decode_pages(event->mimeData()->data(DragDropManager::MIME_TYPE_PAGE_INDEX),
                                            card_count())
            : std::nullopt;
    if (!pages) {
      event->ignore();
      finish();
      return;
    }
    const QSet<int> exclude(pages->begin(), pages->end());
    const int before =
        DragDropManager::calculate_insert_before_page(at.y(), cards_in_visual_order(), exclude, card_count());
    if (pages->size() > 1) {
      const auto moves = DragDropManager::compute_batch_moves(card_count(), *pages, before);
      // A block dropped where it already stands emits no signal, yet the drop still counts as
      // accepted.
      if (!moves.isEmpty()) emit pages_reordered_batch(moves);
    } else {
      const auto [from, to] = DragDropManager::finalize_reorder(pages->front(), before, card_count());
      if (from && to) emit pages_reordered(*from, *to);
    }
    event->acceptProposedAction();
    finish();
    return;
  }
  if (event->mimeData()->hasUrls()) {
    QStringList paths;
    QStringList refused;
    for (const QUrl& url : event->mimeData()->urls()) {
      // Links to anything but local files are passed over and not reported as refused.
      if (!url.isLocalFile()) continue;
      const QString path = url.toLocalFile();
      const QString lower = path.toLower();
      if (std::any_of(droppable_suffixes().begin(), droppable_suffixes().end(),
                      [&](const QString& s) { return lower.endsWith(s); }))
        paths.append(path);
      else
        refused.append(path);
    }
    if (!paths.isEmpty()) {
      QList<QRectF> rects;
      for (const auto& [index, rect] : cards_in_visual_order()) rects.append(rect);
      // Files are placed by position in the column, unlike page moves, which are placed by page
      // number.
      const int insert_at = DragDropManager::calculate_insertion_index(at, rects);
      emit files_dropped(paths, insert_at);
      event->acceptProposedAction();
    } else {
      event->ignore();
    }
    // A mixed drop does both: supported files are announced first, then the others are reported.
    // The rail is checked again because the handler of files_dropped may have deleted it.
    if (self && !refused.isEmpty()) emit files_refused(refused);
    finish();
    return;
  }
  event->ignore();
}
