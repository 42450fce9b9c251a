#include "views/sidebar.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

// ---- SelectionManager ----

void SelectionManager::paint(int index, bool selected) {
  const auto it = callbacks_.constFind(index);
  if (it != callbacks_.constEnd() && *it) (*it)(selected);
}

void SelectionManager::select(int index, bool notify, bool additive, bool range_select,
                              std::optional<bool> navigate) {
  const bool nav = navigate.value_or(!additive && !range_select);
  if (range_select && anchor_) {
    QSet<int> range;
    for (int i = std::min(*anchor_, index); i <= std::max(*anchor_, index); ++i) range.insert(i);
    const bool changed = range != selected_;
    selected_ = range;
    for (auto it = callbacks_.constBegin(); it != callbacks_.constEnd(); ++it)
      if (*it) (*it)(selected_.contains(it.key()));
    primary_ = index;
    if (changed && notify) emit selection_changed(index, false);
    return;
  }
  if (additive) {
    if (selected_.remove(index)) {
      paint(index, false);
    } else {
      selected_.insert(index);
      paint(index, true);
    }
    primary_ = index;
    if (!anchor_) anchor_ = index;
    if (notify) emit selection_changed(index, false);
    return;
  }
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

void SelectionManager::clear(bool notify) {
  for (int i : std::as_const(selected_)) paint(i, false);
  selected_.clear();
  primary_.reset();
  anchor_.reset();
  if (notify) emit selection_changed(-1, false);
}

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

std::optional<int> SelectionManager::get_next_index(int current, int direction, int total) {
  const int next = current + direction;
  if (next < 0 || next >= total) return std::nullopt;
  return next;
}

QList<int> SelectionManager::selected_indices() const {
  QList<int> out(selected_.begin(), selected_.end());
  std::sort(out.begin(), out.end());
  return out;
}

// ---- ThumbnailGraphicsItem ----

ThumbnailGraphicsItem::ThumbnailGraphicsItem(int index, const QPixmap& pixmap, SidebarWidget* rail)
    : page_index(index), rail_(rail) {
  setAcceptHoverEvents(true);
  // Selectable so a left press makes the card the mouse grabber; the scene's
  // own selection is never shown.
  setFlag(QGraphicsItem::ItemIsSelectable, true);
  setPixmap(pixmap);
}

void ThumbnailGraphicsItem::setPixmap(const QPixmap& pixmap) {
  source_ = pixmap;
  update_scale(THUMB_WIDTH);
}

void ThumbnailGraphicsItem::update_scale(int width) {
  width = std::clamp(width, 72, THUMB_WIDTH);
  prepareGeometryChange();
  if (source_.isNull()) {
    shown_ = QPixmap();
  } else {
    const int height = int(double(width) * source_.height() / std::max(1, source_.width()));
    shown_ = source_.scaled(width, std::max(1, height), Qt::KeepAspectRatio, Qt::SmoothTransformation);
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
  return QRectF(CARD_PAD, CARD_PAD, shown_.width() / shown_.devicePixelRatio(),
                shown_.height() / shown_.devicePixelRatio());
}

QRectF ThumbnailGraphicsItem::boundingRect() const {
  if (shown_.isNull()) return {};
  const QRectF image = image_rect();
  return QRectF(0, 0, image.width() + 2 * CARD_PAD, image.height() + LABEL_HEIGHT + 2 * CARD_PAD);
}

QRectF ThumbnailGraphicsItem::label_rect() const {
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
  press_pos_ = event->scenePos();
  const bool additive = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
  const bool range = event->modifiers() & Qt::ShiftModifier;
  if (rail_) rail_->selection_manager->select(page_index, true, additive, range);
  event->accept();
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
  setBackgroundBrush(QColor(0xf6, 0xf7, 0xf9));
  setCacheMode(QGraphicsView::CacheBackground);
  setOptimizationFlag(QGraphicsView::DontSavePainterState);
  setFocusPolicy(Qt::StrongFocus);
}

void ThumbnailView::keyPressEvent(QKeyEvent* event) {
  if (rail_ && rail_->handle_key(event)) return;
  QGraphicsView::keyPressEvent(event);
}

void ThumbnailView::resizeEvent(QResizeEvent* event) {
  QGraphicsView::resizeEvent(event);
  if (rail_) rail_->update_scene_rect();
}

// ---- SidebarWidget ----

SidebarWidget::SidebarWidget(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAcceptDrops(true);
  selection_manager = new SelectionManager(this);
  scene_ = new QGraphicsScene(this);
  thumbnail_view = new ThumbnailView(scene_, this);
  thumbnail_view->viewport()->setAcceptDrops(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(thumbnail_view);
  repaint_timer_ = new QTimer(this);
  repaint_timer_->setSingleShot(true);
  repaint_timer_->setInterval(LAZY_LOAD_DELAY);
  connect(repaint_timer_, &QTimer::timeout, this, [this] {
    pending_repaints_.clear();
    thumbnail_view->viewport()->update();
  });
  connect(selection_manager, &SelectionManager::selection_changed, this,
          &SidebarWidget::on_selection_changed);
}

ThumbnailGraphicsItem* SidebarWidget::card(int page_index) const {
  const auto it = cards_.find(page_index);
  return it == cards_.end() ? nullptr : it->second;
}

double SidebarWidget::card_x(const ThumbnailGraphicsItem* c) const {
  return std::max<double>(SIDE_MARGIN, (thumbnail_view->viewport()->width() - c->boundingRect().width()) / 2);
}

void SidebarWidget::add_thumbnail(int page_index, const QPixmap& pixmap) {
  if (cards_.count(page_index)) remove_thumbnail(page_index);
  if (cards_.empty() && running_y_ == 0) running_y_ = TOP_PADDING;
  auto* c = new ThumbnailGraphicsItem(page_index, pixmap, this);
  c->apply_theme_colors(accent_, label_, surface_);
  c->setPos(card_x(c), running_y_);
  scene_->addItem(c);
  cards_[page_index] = c;
  running_y_ += c->boundingRect().height() + THUMBNAIL_SPACING;
  update_scene_rect();
  QPointer<ThumbnailGraphicsItem> guarded(c);
  selection_manager->register_thumbnail(page_index, [guarded](bool selected) {
    if (guarded) guarded->set_selected(selected);
  });
  schedule_repaint(page_index);
}

void SidebarWidget::remove_thumbnail(int page_index) {
  const auto it = cards_.find(page_index);
  if (it == cards_.end()) return;
  ThumbnailGraphicsItem* c = it->second;
  cards_.erase(it);
  if (selection_manager->selected_index() == page_index) selection_manager->clear(false);
  scene_->removeItem(c);
  selection_manager->unregister_thumbnail(page_index);
  delete c;
  relayout();
}

void SidebarWidget::clear_all() {
  for (auto& [index, c] : cards_) {
    selection_manager->unregister_thumbnail(index);
    scene_->removeItem(c);
    delete c;
  }
  cards_.clear();
  scene_->clear();
  running_y_ = TOP_PADDING;
  scene_->setSceneRect(QRectF());
}

void SidebarWidget::relayout() {
  double y = TOP_PADDING;
  for (auto& [index, c] : cards_) {
    c->setPos(card_x(c), y);
    y += c->boundingRect().height() + THUMBNAIL_SPACING;
  }
  running_y_ = y;
  update_scene_rect();
}

void SidebarWidget::update_scene_rect() {
  const QRectF items = scene_->itemsBoundingRect();
  const QSize viewport = thumbnail_view->viewport()->size();
  scene_->setSceneRect(0, 0, std::max<double>(viewport.width(), items.width()),
                       std::max<double>(items.height() + 24, viewport.height()));
}

void SidebarWidget::schedule_repaint(int page_index) {
  if (!pending_repaints_.contains(page_index)) pending_repaints_.append(page_index);
  if (!repaint_timer_->isActive()) repaint_timer_->start();
}

void SidebarWidget::update_thumbnail(int page_index, const QPixmap& pixmap) {
  ThumbnailGraphicsItem* c = card(page_index);
  if (!c) return;
  c->setPixmap(pixmap);
  schedule_repaint(page_index);
}

void SidebarWidget::highlight_thumbnail(int page_index) {
  if (!card(page_index)) return;
  // A multi-selection survives scrolling in the page view.
  if (selection_manager->selected_indices().size() > 1) return;
  selection_manager->select(page_index, true, false, false, false);
}

void SidebarWidget::set_selected_pages(const QList<int>& pages, std::optional<int> primary) {
  QList<int> kept;
  for (int p : pages)
    if (card(p) && !kept.contains(p)) kept.append(p);
  if (kept.isEmpty()) return;
  std::sort(kept.begin(), kept.end());
  const int chosen = primary && kept.contains(*primary) ? *primary : kept.front();
  selection_manager->set_selection(kept, chosen);
}

QList<int> SidebarWidget::visible_thumbnail_indices() const {
  QList<int> out;
  const QRectF seen = thumbnail_view->mapToScene(thumbnail_view->viewport()->rect()).boundingRect();
  for (const auto& [index, c] : cards_)
    if (c->sceneBoundingRect().intersects(seen)) out.append(index);
  return out;
}

void SidebarWidget::apply_theme(const QMap<QString, QString>& colors) {
  const auto pick = [&colors](const char* key, const char* fallback) {
    const QString value = colors.value(QString::fromLatin1(key));
    return QColor(value.isEmpty() ? QString::fromLatin1(fallback) : value);
  };
  accent_ = pick("primary", "#1b4a6e");
  label_ = pick("text_secondary", "#5a6a7a");
  surface_ = pick("surface", "#ffffff");
  background_ = pick("background", "#f6f7f9");
  thumbnail_view->setBackgroundBrush(background_);
  thumbnail_view->viewport()->update();
  for (auto& [index, c] : cards_) c->apply_theme_colors(accent_, label_, surface_);
}

void SidebarWidget::on_selection_changed(int index, bool navigate) {
  if (index < 0) return;
  if (ThumbnailGraphicsItem* c = card(index)) {
    const QRect in_view = thumbnail_view->mapFromScene(c->sceneBoundingRect()).boundingRect();
    if (!in_view.intersects(thumbnail_view->viewport()->rect().adjusted(8, 8, -8, -8)))
      thumbnail_view->ensureVisible(c, 12, 12);
  }
  if (navigate) emit page_selected(index);
}

bool SidebarWidget::handle_key(QKeyEvent* event) {
  const int key = event->key();
  const std::optional<int> primary = selection_manager->selected_index();
  const int total = cards_.empty() ? 0 : cards_.rbegin()->first + 1;
  if (key == Qt::Key_Up || key == Qt::Key_Down) {
    if (cards_.empty()) return false;
    if (!primary) {
      selection_manager->select(0, true, false, false, true);
    } else if (auto next = SelectionManager::get_next_index(*primary, key == Qt::Key_Down ? 1 : -1, total)) {
      selection_manager->select(*next, true, false, false, true);
    }
    event->accept();
    return true;
  }
  if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
    QList<int> pages = selection_manager->selected_indices();
    if (pages.isEmpty() && primary) pages = {*primary};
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
  if (width() == last_width_) return;
  last_width_ = width();
  for (auto& [index, c] : cards_) c->update_scale(ThumbnailGraphicsItem::THUMB_WIDTH);
  relayout();
}
