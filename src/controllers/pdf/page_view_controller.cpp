#include "controllers/pdf/page_view_controller.h"

#include <QColor>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPen>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <tuple>

#include "controllers/pdf_controller.h"
#include "pdf/page_drawing.h"
#include "pdf/spare_memory.h"
#include "platform/errors.h"
#include "platform/guarded.h"
#include "platform/log.h"
#include "utils/pdf_page_fit.h"
#include "views/page_pixmap_item.h"
#include "views/thumbnail_rail.h"
#include "views/vesk_graphics_view.h"

QColor PageViewHost::theme_color(const QString& /*key*/, const QColor& fallback) const { return fallback; }

PageViewController::PageViewController(PageViewHost* host, PageColumnState& state, QGraphicsScene* scene,
                                       VeskGraphicsView* view, QObject* parent)
    : QObject(parent), host_(host), s_(state), scene_(scene), view_(view) {
  render_pool_ = new QThreadPool(this);
  render_pool_->setMaxThreadCount(2);
  progressive_timer_ = new QTimer(this);
  progressive_timer_->setSingleShot(true);
  connect(progressive_timer_, &QTimer::timeout, this, [this] {
    const int token = progressive_step_token_;
    platform::guarded("PROGRESSIVE", [this, token] {
      try {
        progressive_load_next_page(token);
      } catch (...) {
        if (token == s_.progressive_load_token) progressive_running_ = false;
        throw;
      }
    });
  });
  quiet_timer_ = new QTimer(this);
  quiet_timer_->setSingleShot(true);
  connect(quiet_timer_, &QTimer::timeout, this, [] { pdf::release_spare_memory(); });
  settle_timer_ = new QTimer(this);
  settle_timer_->setSingleShot(true);
  connect(settle_timer_, &QTimer::timeout, this,
          [this] { platform::guarded("PAGES", [this] { on_view_settled(); }); });
  if (view_) {
    connect(view_, &VeskGraphicsView::zoom_changed, this,
            [this](double scale) { platform::guarded("PAGES", [&] { on_view_zoom_changed(scale); }); });
  }
  if (scene_)
    connect(scene_, &QGraphicsScene::sceneRectChanged, this,
            [this] { platform::guarded("PAGES", [this] { keep_fitted_width_in_view(); }); });
}

PageViewController::~PageViewController() {
  if (view_) view_->viewport()->removeEventFilter(this);
  // The renders post their results to this object: they end before it goes.
  cancel_view_renders();
  render_pool_->waitForDone();
}

void PageViewController::cancel_view_renders() {
  for (auto& [page, render] : view_renders_) {
    if (render.cancel) render.cancel->cancel();
    if (render.job) render.job->cancel.cancel();
  }
  view_renders_.clear();
}

void PageViewController::wait_for_view_renders() {
  render_pool_->waitForDone();
  std::vector<std::shared_ptr<PageRasterWorker::Job>> jobs;
  for (const auto& [page, render] : view_renders_)
    if (render.job) jobs.push_back(render.job);
  for (const auto& job : jobs)
    while (!job->wait(1000)) {
    }
}

void PageViewController::cancel_view_render(int i) {
  auto it = view_renders_.find(i);
  if (it == view_renders_.end()) return;
  if (it->second.cancel) it->second.cancel->cancel();
  if (it->second.job) it->second.job->cancel.cancel();
  view_renders_.erase(it);
}

void PageViewController::start_view_render(int i, double scale) {
  PDFController* ctl = host_->pdf_controller();
  if (!ctl) return;
  auto running = view_renders_.find(i);
  if (running != view_renders_.end() && std::abs(running->second.scale - scale) <= 1e-6) return;
  cancel_view_render(i);
  const int generation = ++view_render_generation_;
  const quint64 serial = ctl->document_serial();
  // Recorded and drawn from the file on the worker's thread while the
  // document is its file's: the window's thread never interprets the page.
  if (auto job = ctl->draw_off_thread(
          i, scale, [this, i, generation, serial, scale](const std::shared_ptr<PageRasterWorker::Job>& done) {
            if (done->cancel.cancelled()) return;
            on_view_render_done(i, generation, serial, scale, done->image, done->error);
          })) {
    view_renders_[i] = ViewRender{nullptr, job, scale, generation};
    return;
  }
  // Recorded here, where the document lives; drawn on the pool's thread.
  const pdf::PageDrawing drawing = ctl->page_drawing(i);
  if (drawing.is_null()) {
    show_page_state(i);
    return;
  }
  auto cancel = std::make_shared<pdf::RenderCancel>();
  view_renders_[i] = ViewRender{cancel, nullptr, scale, generation};
  const std::function<void(int, double)> observer = ctl->render_observer();
  const pdf::TimeLimit limit = ctl->render_time_limit_ms() < 0
                                   ? pdf::TimeLimit()
                                   : pdf::TimeLimit(std::chrono::milliseconds(ctl->render_time_limit_ms()));
  const pdf::MemoryLimit memory = ctl->render_memory_limit() > 0
                                      ? pdf::MemoryLimit(static_cast<size_t>(ctl->render_memory_limit()))
                                      : pdf::MemoryLimit();
  render_pool_->start([this, drawing, cancel, i, generation, serial, scale, observer, limit, memory] {
    QImage image;
    QString error;
    try {
      if (observer) observer(i, scale);
      image = drawing.render(scale, cancel.get(), limit, memory, QImage::Format_RGB32);
      if (!image.isNull()) PDFController::apply_ink_lut(image);
    } catch (const std::exception& e) {
      error = error_text(e);
      if (error.isEmpty()) error = QStringLiteral("page render failed");
    } catch (...) {
      error = QStringLiteral("page render failed");
    }
    if (cancel->cancelled()) return;
    QMetaObject::invokeMethod(
        this,
        [this, i, generation, serial, scale, image = std::move(image), error]() mutable {
          platform::guarded(
              "PAGES", [&] { on_view_render_done(i, generation, serial, scale, std::move(image), error); });
        },
        Qt::QueuedConnection);
  });
}

void PageViewController::on_view_render_done(int i, int generation, quint64 serial, double scale,
                                             QImage image, QString error) {
  auto it = view_renders_.find(i);
  if (it == view_renders_.end() || it->second.generation != generation) return;  // stopped or superseded
  view_renders_.erase(it);
  PDFController* ctl = host_->pdf_controller();
  if (!ctl || !ctl->has_document() || ctl->document_serial() != serial || i >= s_.page_items.size()) return;
  PagePixmapItem* item = s_.page_items[i].item;
  if (!item) return;
  if (!error.isEmpty()) {
    ctl->note_render_failure(i, error);
    show_page_state(i);
    return;
  }
  if (image.isNull()) return;
  image.setDevicePixelRatio(1.0);
  QPixmap raster = QPixmap::fromImage(std::move(image));
  // Drawn at the page's own scale (the view grew since its raster was drawn):
  // it becomes the page's raster instead of a second one beside it.
  if (ctl->adopt_view_raster(i, raster)) {
    item->set_screen_raster(QPixmap(), 0.0);
    _apply_rendered_page(i);
    return;
  }
  item->set_screen_raster(raster, scale);
}

void PageViewController::attach_view() {
  if (!view_) return;
  view_->viewport()->installEventFilter(this);
  view_->viewport()->setMouseTracking(true);
  connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this] { platform::guarded("PAGES", [this] { on_view_scrolled(); }); });
}

void PageViewController::share_view_size() {
  PDFController* ctl = host_->pdf_controller();
  if (!ctl || !view_) return;
  const QWidget* port = view_->viewport();
  int width = port->width();
  // A document of several pages brings the scroll bar, which takes its width
  // from the pages.
  if (!view_->verticalScrollBar()->isVisible() && view_->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
    width -= view_->verticalScrollBar()->sizeHint().width();
  const double dpr = std::max(1.0, view_->devicePixelRatioF());
  // As fit_current_page_to_width lays a page across the view.
  const int across = std::max(100, width - 40);
  ctl->set_view_pixels(QSize(static_cast<int>(across * dpr), static_cast<int>(std::max(1, port->height()) * dpr)));
  // A page shown here waits for its first raster as a placeholder, never the window for it.
  ctl->set_first_rasters_off_thread(true);
}

void PageViewController::add_overlay_keeper(std::unique_ptr<PageOverlayKeeper> keeper) {
  keepers_.push_back(std::move(keeper));
}

void PageViewController::retain_parked_overlays(const std::set<int>& tokens) {
  for (auto& keeper : keepers_) platform::guarded("LAYOUT", [&] { keeper->retain_parked(tokens); });
}

QPointF PageViewController::relative_position(const QRectF& rect, const QPointF& p) {
  return QPointF((p.x() - rect.x()) / rect.width(), (p.y() - rect.y()) / rect.height());
}

QPointF PageViewController::scene_position(const QRectF& rect, const QPointF& rel) {
  return QPointF(rect.x() + rel.x() * rect.width(), rect.y() + rel.y() * rect.height());
}

void PageViewController::bind_controller(PDFController* ctl) {
  share_view_size();
  if (bound_controller_ == ctl) return;
  if (bound_controller_) disconnect(bound_controller_, nullptr, this, nullptr);
  bound_controller_ = ctl;
  if (ctl) {
    connect(ctl, &PDFController::raster_released, this, &PageViewController::on_raster_released);
    connect(ctl, &PDFController::page_raster_ready, this,
            [this](int i) { platform::guarded("PAGES", [&] { on_page_raster_ready(i); }); });
    connect(ctl, &PDFController::page_preview_ready, this,
            [this](int i) { platform::guarded("PAGES", [&] { on_page_preview_ready(i); }); });
    connect(ctl, &PDFController::page_thumbnail_ready, this, [this](int i, const QPixmap& thumbnail) {
      platform::guarded("PAGES", [&] { on_page_thumbnail_ready(i, thumbnail); });
    });
    connect(ctl, &PDFController::page_sizes_changed, this,
            [this] { platform::guarded("PAGES", [this] { on_page_sizes_changed(); }); });
  }
}

void PageViewController::go_on_after_picture() {
  if (progressive_running_ && waiting_for_raster_) {
    waiting_for_raster_ = false;
    schedule_progressive_step(s_.progressive_load_token);
  } else if (!s_.page_items.isEmpty()) {
    ensure_progressive_running();
  }
}

void PageViewController::on_page_preview_ready(int i) {
  PDFController* ctl = host_->pdf_controller();
  if (ctl && i >= 0 && i < s_.page_items.size() && s_.page_items[i].item) {
    s_.page_items[i].item->set_preview(ctl->page_preview(i));
    show_page_state(i);
  }
  go_on_after_picture();
}

void PageViewController::on_page_thumbnail_ready(int i, const QPixmap& thumbnail) {
  PDFController* ctl = host_->pdf_controller();
  ThumbnailRail* rail = host_->thumbnail_rail();
  if (ctl && rail && i >= 0 && i < static_cast<int>(thumb_done_.size())) {
    if (!thumbnail.isNull()) {
      rail->update_thumbnail(i, thumbnail);
    } else if (!ctl->render_failed(i)) {
      thumb_done_[i] = 0;  // dropped before it was drawn: asked for again
    }
    show_page_state(i);
  }
  go_on_after_picture();
}

void PageViewController::on_page_raster_ready(int i) {
  _apply_rendered_page(i);
  show_page_state(i);
  // The background render waits while a first raster is being drawn.
  go_on_after_picture();
  // A page in view may want a raster for its zoom.
  const auto [first, last] = visible_page_range();
  if (i >= first && i <= last) schedule_refresh();
}

// ---------------------------------------------------------------- layout

void PageViewController::display_all_pages() { lay_out(false); }

// keep_place: the same document laid out again because page sizes were read
// (the zoom, the fit and the place in view stay as they are).
void PageViewController::lay_out(bool keep_place) {
  PDFController* ctl = host_->pdf_controller();
  if (!ctl || !ctl->has_document() || !scene_) return;
  bind_controller(ctl);
  const QScopedValueRollback busy(laying_out_, true);

  // Items placed on another document stay with it: a newly opened one starts bare.
  const bool same_document = laid_out_document_ == ctl->document_serial();
  keep_place = keep_place && same_document && view_ && !s_.page_items.isEmpty();
  const ViewPlace place = keep_place ? place_in_view() : ViewPlace{};
  laid_out_document_ = ctl->document_serial();
  if (same_document) {
    for (auto& keeper : keepers_) platform::guarded("LAYOUT", [&] { keeper->capture(*this); });
  } else {
    clear_overlay_page_map();
  }

  host_->commit_current_signature();
  host_->remove_find_highlights();
  host_->discard_tag_markers();
  cancel_view_renders();
  forget_scroll();
  scene_->clear();
  s_.page_items.clear();

  const int count = ctl->page_pixmaps().size();
  if (count == 0) {
    // No page is left to hold the overlays; the keepers may keep them for an undo.
    if (same_document) {
      for (auto& keeper : keepers_) platform::guarded("LAYOUT", [&] { keeper->restore(*this); });
    }
    clear_overlay_page_map();
    return;
  }
  const int shown = std::clamp(keep_place ? place.page : s_.current_page_number, 0, count - 1);
  // The pages shown first are laid out at their own sizes.
  ctl->read_page_sizes(shown - NEAR_PAGES, shown + NEAR_PAGES);
  resize_cards(ctl->take_resized_pages());

  // The column's width depends only on which widths there are: a long
  // document has a handful.
  std::vector<double> widths;
  int last_width = 0;
  for (int i = 0; i < count; ++i) {
    const int width = std::max(1, ctl->raster_size(i).width());
    if (width == last_width) continue;
    last_width = width;
    if (std::find(widths.begin(), widths.end(), double(width)) == widths.end()) widths.push_back(width);
  }
  const double column_width = utils::choose_uniform_display_width(widths);

  const QColor border = host_->theme_color(QStringLiteral("border"), QColor(0xd0, 0xd7, 0xde));
  frame_fill_ = host_->theme_color(QStringLiteral("surface"), QColor(Qt::white));
  frame_pen_ = QPen(border);
  frame_pen_.setWidthF(1.0);

  // Every page gets its place, pages of one size in a row as one run; only
  // the pages near the one shown get items.
  double y = COLUMN_TOP;
  for (int i = 0; i < count;) {
    const QSize raster = ctl->raster_size(i);
    int end = i + 1;
    while (end < count && ctl->raster_size(end) == raster) ++end;
    const double rw = std::max(1, raster.width());
    const double rh = std::max(1, raster.height());
    const double s = column_width / rw;
    const double display_height = rh * s;
    const double step = display_height + s_.page_spacing;
    s_.page_items.append_run(end - i, y, step, COLUMN_LEFT, column_width, display_height, s);
    y += (end - i) * step;
    i = end;
  }
  keep_items_near(shown, shown);
  if (keep_place) {
    {
      const QScopedValueRollback hold(s_.sidebar_navigating, true);
      place_view([&] {
        scene_->setSceneRect(0, 0, column_width + 80, y + 60);
        if (fit_active_) refit();
        restore_place(place);
      });
    }
    if (same_document) {
      for (auto& keeper : keepers_) platform::guarded("LAYOUT", [&] { keeper->restore(*this); });
    }
    clear_overlay_page_map();
    update_view_range();
    schedule_refresh();
    // Resized cards in sight want their pictures again.
    ensure_progressive_running();
    host_->sync_tag_overlays_from_snapshot();
    return;
  }
  {
    // The layout chose the page shown: the scroll a new scene size makes is no
    // reader's move. A new document starts at that page's top, not where the view
    // held the document shown before (a later page of this one).
    const QScopedValueRollback hold(s_.sidebar_navigating, true);
    place_view([&] {
      scene_->setSceneRect(0, 0, column_width + 80, y + 60);
      if (!same_document) _align_page_top(shown);
    });
  }
  settled_scale_ = 0.0;
  await_first_paint_ = view_ && view_->isVisible();

  if (same_document) {
    for (auto& keeper : keepers_) platform::guarded("LAYOUT", [&] { keeper->restore(*this); });
  }
  clear_overlay_page_map();

  host_->set_page_status(host_->t(QStringLiteral("📄 Pages:")) + QLatin1Char(' ') + QString::number(count));
  if (ThumbnailRail* rail = host_->thumbnail_rail()) rail->highlight_thumbnail(s_.current_page_number);
  s_.fit_to_width_mode = true;
  // A shown view has its width: the column is fitted and the page's top put
  // at the view's top before the first paint, not shown at the rasters' own
  // scale and moved a turn later. The turn's fit and move stay, for a view
  // not shown yet and for callers that move to another page after this.
  if (view_ && view_->isVisible()) {
    fit_current_page_to_width();
    place_view([&] { _align_page_top(shown); });
  }
  QTimer::singleShot(0, this, [this] { platform::guarded("PAGES", [this] { fit_and_show_page_top(); }); });
  host_->sync_tag_overlays_from_snapshot();
}

PageViewController::ViewPlace PageViewController::place_in_view() const {
  ViewPlace place;
  if (!view_ || s_.page_items.isEmpty()) return place;
  const double top = visible_scene_rect().top();
  // The first page whose bottom is below the view's top (rectangles ascend in y).
  place.page = int(std::min(s_.page_items.first_reaching(top), s_.page_items.size() - 1));
  const QRectF rect = s_.page_items.rect(place.page);
  if (top < rect.top()) {
    place.above = rect.top() - top;
  } else {
    place.fraction = (top - rect.top()) / std::max(1.0, rect.height());
  }
  return place;
}

void PageViewController::restore_place(const ViewPlace& place) {
  if (!view_ || place.page < 0 || place.page >= s_.page_items.size()) return;
  const QRectF rect = s_.page_items[place.page].rect;
  const double y = rect.top() - place.above + place.fraction * rect.height();
  QScrollBar* bar = view_->verticalScrollBar();
  bar->setValue(bar->value() + view_->mapFromScene(QPointF(rect.left(), y)).y());
}

bool PageViewController::read_sizes_near(int first, int last) {
  PDFController* ctl = host_->pdf_controller();
  if (laying_out_ || !ctl || !ctl->has_document() || ctl->page_sizes_unread() == 0) return false;
  // A column of other pages is laid out anew anyway (it takes the sizes then).
  if (s_.page_items.size() != ctl->page_pixmaps().size() || laid_out_document_ != ctl->document_serial())
    return false;
  if (!ctl->read_page_sizes(first - NEAR_PAGES, last + NEAR_PAGES)) return false;
  lay_out(true);
  return true;
}

void PageViewController::on_page_sizes_changed() {
  PDFController* ctl = host_->pdf_controller();
  if (laying_out_ || !ctl || !ctl->has_document() || s_.page_items.size() != ctl->page_pixmaps().size())
    return;
  if (laid_out_document_ != ctl->document_serial()) return;  // its own layout comes
  lay_out(true);
}

void PageViewController::resize_cards(const QList<int>& pages) {
  PDFController* ctl = host_->pdf_controller();
  ThumbnailRail* rail = host_->thumbnail_rail();
  if (pages.isEmpty() || !ctl || !rail) return;
  QList<std::pair<int, QPixmap>> blanks;
  blanks.reserve(pages.size());
  for (int i : pages) {
    if (i < 0 || i >= static_cast<int>(thumb_done_.size())) continue;
    // Its picture, if it had one, was of the size it stood at.
    thumb_done_[i] = 0;
    const QSize size = ctl->thumbnail_size(i);
    if (!size.isEmpty()) blanks.append({i, placeholder_card(size)});
  }
  if (!blanks.isEmpty()) rail->resize_thumbnails(blanks);
}

void PageViewController::make_page_item(PageItem& page) {
  PDFController* ctl = host_->pdf_controller();
  if (!ctl || !scene_ || page.index >= ctl->page_pixmaps().size()) return;
  const int i = page.index;
  auto* frame = scene_->addRect(QRectF(0, 0, page.rect.width(), page.rect.height()), frame_pen_, frame_fill_);
  frame->setPos(page.rect.topLeft());
  frame->setZValue(-2);

  auto* item = new PagePixmapItem(ctl->page_pixmaps()[i], ctl->raster_size(i));
  item->set_preview(ctl->page_preview(i));
  item->set_failed(ctl->render_failed(i));
  item->setPos(page.rect.topLeft());
  item->setScale(page.display_scale);
  item->setZValue(-1);
  item->setData(0, i);
  item->setData(1, page.display_scale);
  scene_->addItem(item);
  page.item = item;
  page.frame = frame;
}

void PageViewController::keep_items_near(int first, int last) {
  if (!scene_) return;
  const int from = first - NEAR_PAGES;
  const int to = last + NEAR_PAGES;
  std::vector<int> far;
  for (const auto& [i, page] : s_.page_items.items())
    if (i < from || i > to) far.push_back(i);
  for (int i : far) {
    const PageItem page = s_.page_items[i];
    cancel_view_render(i);
    delete page.item;
    delete page.frame;
    s_.page_items.set_items(i, nullptr, nullptr);
  }
  const int count = static_cast<int>(s_.page_items.size());
  for (int i = std::max(0, from); i <= std::min(to, count - 1); ++i) {
    if (s_.page_items.item(i)) continue;
    PageItem page = s_.page_items[i];
    make_page_item(page);
    s_.page_items.set_items(i, page.item, page.frame);
  }
}

void PageViewController::refresh_page_rasters() {
  PDFController* ctl = host_->pdf_controller();
  if (!ctl || !ctl->has_document() || !scene_) return;
  bind_controller(ctl);
  if (s_.page_items.size() != ctl->page_pixmaps().size()) {
    display_all_pages();
    update_thumbnails();
    start_progressive_pdf_load();
    return;
  }
  cancel_view_renders();
  for (const auto& [i, page] : s_.page_items.items()) {
    PagePixmapItem* item = page.item;
    if (!item) continue;
    item->set_raster(ctl->page_pixmaps()[i]);
    item->set_preview(ctl->page_preview(i));
    // A raster drawn for the zoom still shows the page as it was, and it is
    // painted in the raster's place: the pages in view get theirs again below.
    item->set_screen_raster(QPixmap(), 0.0);
  }
  // The cards keep their old images until each is drawn again.
  std::fill(thumb_done_.begin(), thumb_done_.end(), 0);
  refresh_pages_in_view();
  start_progressive_pdf_load();
}

void PageViewController::clear_pages() {
  cancel_progressive_pdf_load();
  cancel_view_renders();
  forget_scroll();
  host_->discard_tag_markers();
  if (scene_) scene_->clear();
  s_.page_items.clear();
  thumb_done_.clear();
  placeholder_cards_.clear();
  if (ThumbnailRail* rail = host_->thumbnail_rail()) rail->clear_thumbnails();
}

void PageViewController::adopt_laid_out_document() {
  PDFController* ctl = host_->pdf_controller();
  if (!ctl || !ctl->has_document()) return;
  bind_controller(ctl);
  laid_out_document_ = ctl->document_serial();
  overlay_page_map_.reset();
  settled_scale_ = 0.0;
  forget_scroll();
  // Sizes read while the document was put aside move its pages: told once
  // all are read, which may have been then.
  if (ctl->page_sizes_unread() == 0 && ctl->has_resized_pages())
    QTimer::singleShot(0, this, [this] { platform::guarded("PAGES", [this] { on_page_sizes_changed(); }); });
}

QPixmap PageViewController::placeholder_card(QSize size) {
  const qint64 key = (qint64(size.width()) << 32) | quint32(size.height());
  auto it = placeholder_cards_.find(key);
  if (it != placeholder_cards_.end()) return it.value();
  QPixmap card(size);
  card.fill(Qt::white);
  placeholder_cards_.insert(key, card);
  return card;
}

void PageViewController::update_thumbnails(std::optional<QList<int>> selection) {
  ThumbnailRail* rail = host_->thumbnail_rail();
  PDFController* ctl = host_->pdf_controller();
  std::optional<int> primary;
  if (rail && !selection) {
    QList<int> selected = rail->selected_indices();
    if (selected.size() > 1) {
      std::sort(selected.begin(), selected.end());
      selection = selected;
      primary = rail->selected_index();
    }
  }
  thumb_done_.clear();
  placeholder_cards_.clear();
  if (rail) rail->clear_thumbnails();
  if (!rail || !ctl || !ctl->has_document()) return;
  // The rail may outlive this column.
  const QPointer<PageViewController> self(this);
  rail->picture_dropped = [self](int i) {
    if (self && i >= 0 && i < static_cast<int>(self->thumb_done_.size())) self->thumb_done_[i] = 0;
  };
  rail->cards_shown = [self] {
    if (self && !self->s_.page_items.isEmpty())
      platform::guarded("PAGES", [&self] { self->ensure_progressive_running(); });
  };

  // Cards of their final size first; their images come lazily, the cards in
  // sight first (see progressive_load_next_page).
  const int count = ctl->page_count();
  thumb_done_.assign(count, 0);
  // Pages of one size in a row share a blank card (a long document's pages
  // are mostly one size, and most stand at one size until read).
  QList<std::pair<QPixmap, int>> runs;
  QSizeF last_page;
  int run = 0;
  for (int i = 0; i < count; ++i, ++run) {
    const QSizeF page = ctl->page_size(i);
    if (run > 0 && !page.isEmpty() && page.width() == last_page.width() &&
        page.height() == last_page.height())
      continue;
    const QSize size = ctl->thumbnail_size(i);
    if (size.isEmpty()) break;
    if (run > 0) runs.last().second = run;
    last_page = page;
    runs.append({placeholder_card(size), 0});
    run = 0;
  }
  if (!runs.isEmpty()) runs.last().second = run;
  rail->add_thumbnails(runs);
  if (selection && !selection->isEmpty()) {
    rail->set_selected_pages(*selection, primary);
  } else if (count > 0) {
    rail->highlight_thumbnail(std::clamp(s_.current_page_number, 0, count - 1));
  }
  ensure_progressive_running();
}

bool PageViewController::thumbnail_rendered(int i) const {
  return i >= 0 && i < static_cast<int>(thumb_done_.size()) && thumb_done_[i];
}

// ---------------------------------------------------------------- progressive rendering

void PageViewController::start_progressive_pdf_load() {
  cancel_progressive_pdf_load();
  const int token = s_.progressive_load_token;
  PDFController* ctl = host_->pdf_controller();
  if (!ctl || !ctl->has_document()) return;
  bind_controller(ctl);
  update_view_range();
  progressive_running_ = true;
  schedule_progressive_step(token);
}

// A timer, not a queued call: it fires once the events already waiting (input)
// are served. After a layout it waits for the view's paint (see eventFilter):
// a window's update waits for a short timer of its own, so a zero timer would
// draw another page before the first page is on screen.
void PageViewController::schedule_progressive_step(int token) {
  quiet_timer_->stop();
  progressive_step_token_ = token;
  progressive_timer_->start(await_first_paint_ ? FIRST_PAINT_WAIT_MS : 0);
}

void PageViewController::cancel_progressive_pdf_load() {
  ++s_.progressive_load_token;
  progressive_running_ = false;
  waiting_for_raster_ = false;
}

void PageViewController::ensure_progressive_running() {
  if (!progressive_running_) start_progressive_pdf_load();
}

bool PageViewController::render_one_thumbnail(const PDFController& ctl) {
  ThumbnailRail* rail = host_->thumbnail_rail();
  if (!rail || thumb_done_.empty()) return false;
  const int count = std::min<int>(ctl.page_count(), static_cast<int>(thumb_done_.size()));
  QList<int> wanted = rail->visible_thumbnail_indices();
  if (wanted.isEmpty()) {
    const int from = std::max(0, s_.current_page_number - THUMBNAIL_WINDOW);
    const int to = std::min(count - 1, s_.current_page_number + THUMBNAIL_WINDOW);
    for (int i = from; i <= to; ++i) wanted << i;
  }
  for (int i : wanted) {
    // A page about to be drawn in full gives its card that raster: a picture
    // of its own would only hold up the drawing.
    if (i < 0 || i >= count || thumb_done_[i] || ctl.raster_coming(i)) continue;
    thumb_done_[i] = 1;
    PDFController& drawing = const_cast<PDFController&>(ctl);
    // From the page's raster when it has one, else off the window's thread
    // when the file allows it (the card waits for page_thumbnail_ready).
    QPixmap thumb = drawing.thumbnail_from_raster(i);
    if (thumb.isNull() && drawing.request_thumbnail(i)) return true;
    if (thumb.isNull()) thumb = drawing.render_thumbnail_pixmap(i);
    if (!thumb.isNull()) rail->update_thumbnail(i, thumb);
    return true;
  }
  return false;
}

void PageViewController::progressive_load_next_page(int token) {
  if (token != s_.progressive_load_token) return;
  PDFController* ctl = host_->pdf_controller();
  if (!ctl || !ctl->has_document()) {
    progressive_running_ = false;
    return;
  }
  bool worked = false;
  // One piece of work per turn, so input is served in between: the cards in
  // sight, then the page nearest the view, then previews of the pages the
  // rasters' budget leaves out. One picture at a time off the window's thread.
  if (ctl->pictures_in_flight()) {
    waiting_for_raster_ = true;
    return;
  }
  if (render_one_thumbnail(*ctl)) {
    worked = true;
  } else if (ctl->rasters_in_flight()) {
    // One first raster at a time off the window's thread; its arrival goes on
    // (on_page_raster_ready), the run stays on meanwhile.
    waiting_for_raster_ = true;
    return;
  } else if (const std::optional<int> next = ctl->next_page_to_render()) {
    if (ctl->render_pending_page(*next)) {
      _apply_rendered_page(*next);
    } else {
      show_page_state(*next);
    }
    worked = true;
  } else if (const std::optional<int> page = ctl->next_preview_to_render()) {
    worked = ctl->request_preview(*page);
  }
  if (!worked || token != s_.progressive_load_token) {
    if (token == s_.progressive_load_token) {
      progressive_running_ = false;
      quiet_timer_->start(quiet_release_ms);
    }
    return;
  }
  schedule_progressive_step(token);
}

void PageViewController::_apply_rendered_page(int i) {
  PDFController* ctl = host_->pdf_controller();
  if (!ctl || i < 0 || i >= ctl->page_pixmaps().size()) return;
  if (i < s_.page_items.size() && s_.page_items[i].item) {
    s_.page_items[i].item->set_raster(ctl->page_pixmaps()[i]);
    s_.page_items[i].item->set_preview(ctl->page_preview(i));
  }
  // The card is made from the raster just drawn, not drawn again here.
  ThumbnailRail* rail = host_->thumbnail_rail();
  const QPixmap thumb = rail && !thumbnail_rendered(i) ? ctl->thumbnail_from_raster(i) : QPixmap();
  if (!thumb.isNull()) {
    if (i < static_cast<int>(thumb_done_.size())) thumb_done_[i] = 1;
    rail->update_thumbnail(i, thumb);
  }
}

void PageViewController::show_page_state(int i) {
  PDFController* ctl = host_->pdf_controller();
  if (!ctl || i < 0 || i >= s_.page_items.size() || !s_.page_items[i].item) return;
  PagePixmapItem* item = s_.page_items[i].item;
  // A page whose column raster failed but that was drawn for the view's zoom
  // shows that drawing: it is not marked failed while it has it.
  item->set_failed(ctl->render_failed(i) && item->screen_raster().isNull());
}

void PageViewController::schedule_refresh() {
  if (s_.page_items.isEmpty() || !view_) return;
  settle_timer_->start(zoom_settle_ms);
}

void PageViewController::refresh_pages_in_view() {
  PDFController* ctl = host_->pdf_controller();
  if (!ctl || !ctl->has_document() || s_.page_items.isEmpty() || !view_) return;
  const auto [first, last] = visible_page_range();
  const double scale = view_->transform().m11();
  // After a change of zoom a page in view that failed is tried once more, off
  // the window's thread: a page that takes seconds never holds the window.
  const bool zoom_changed = settled_scale_ > 0 && std::abs(scale - settled_scale_) > 1e-9 * settled_scale_;
  settled_scale_ = scale;
  const double dpr = std::max(1.0, view_->devicePixelRatioF());
  // Only the pages near the view have items.
  std::vector<int> near;
  near.reserve(s_.page_items.items().size());
  for (const auto& [i, page] : s_.page_items.items()) near.push_back(i);
  for (int i : near) {
    PagePixmapItem* item = s_.page_items.item(i);
    if (!item) continue;
    if (i < first || i > last) {
      cancel_view_render(i);
      if (!item->screen_raster().isNull()) item->set_screen_raster(QPixmap(), 0.0);
      continue;
    }
    if (ctl->ensure_page_rendered(i)) _apply_rendered_page(i);
    // Device pixels per point where the page is shown, up to the most detail
    // a raster gets, against the detail of the raster the page has.
    const QSize column_size = item->raster_size();
    const double page_width = std::max(1.0, column_size.width() / ctl->max_render_scale());
    const double shown = scale * s_.page_items[i].display_scale * dpr * ctl->max_render_scale();
    const double wanted = std::min(shown, ctl->max_render_scale());
    const double has = item->pixmap().isNull() ? ctl->render_scale(i) : item->pixmap().width() / page_width;
    if (ctl->render_failed(i)) {
      if (zoom_changed) start_view_render(i, wanted);
    } else if (std::abs(wanted - has) <= 0.02 * wanted) {
      cancel_view_render(i);
      if (!item->screen_raster().isNull()) item->set_screen_raster(QPixmap(), 0.0);
    } else if (std::abs(item->screen_raster_scale() - wanted) > 1e-6) {
      start_view_render(i, wanted);
    }
    show_page_state(i);
  }
}

void PageViewController::on_raster_released(int i) {
  PDFController* ctl = host_->pdf_controller();
  if (i >= 0 && i < s_.page_items.size() && s_.page_items[i].item) {
    s_.page_items[i].item->set_raster(QPixmap());
    if (ctl) s_.page_items[i].item->set_preview(ctl->page_preview(i));
  }
}

void PageViewController::on_thumbnails_scrolled() { ensure_progressive_running(); }

// ---------------------------------------------------------------- moving to a page

void PageViewController::show_page_status_for_current() {
  host_->set_page_status(host_->t(QStringLiteral("📄 Page:")) + QLatin1Char(' ') +
                         QString::number(s_.current_page_number + 1) + QStringLiteral(" / ") +
                         QString::number(s_.page_items.size()));
}

void PageViewController::make_current(int i) {
  s_.current_page_number = i;
  if (ThumbnailRail* rail = host_->thumbnail_rail()) rail->highlight_thumbnail(i);
  show_page_status_for_current();
  _update_workspace_page_hint(i);
  host_->update_context_bar();
}

void PageViewController::scroll_to_page(int i, bool /*animate*/, bool align_top) {
  if (s_.page_items.isEmpty() || i < 0 || i >= s_.page_items.size()) return;
  host_->commit_current_signature();
  // The page is put in view at its own size.
  read_sizes_near(i, i);
  if (PDFController* ctl = host_->pdf_controller()) {
    if (ctl->ensure_page_rendered(i)) {
      _apply_rendered_page(i);
    } else {
      show_page_state(i);
    }
  }
  const int from = s_.current_page_number;
  make_current(i);
  s_.sidebar_navigating = true;
  place_view([&] {
    platform::guarded("PAGES", [&] {
      if (align_top) {
        _align_page_top(i);
      } else {
        _ensure_page_visible(i);
      }
    });
  });
  // The next or previous page reads on in that direction; a page farther off is a jump.
  if (std::abs(i - from) == 1) scroll_direction_ = i > from ? 1 : -1;
  QTimer::singleShot(navigation_hold_ms, this, [this] { s_.sidebar_navigating = false; });
  update_view_range();
  ensure_progressive_running();
}

void PageViewController::_ensure_page_visible(int i) {
  if (!view_ || i < 0 || i >= s_.page_items.size()) return;
  const QRectF visible = view_->mapToScene(view_->viewport()->rect()).boundingRect();
  const QRectF rect = s_.page_items[i].rect;
  if (visible.intersects(rect)) return;
  view_->ensureVisible(rect, 24, 24);
}

void PageViewController::_align_page_top(int i) {
  if (!view_ || i < 0 || i >= s_.page_items.size()) return;
  view_->setTransformationAnchor(QGraphicsView::NoAnchor);
  view_->setResizeAnchor(QGraphicsView::NoAnchor);
  const QRectF rect = s_.page_items[i].rect;
  const double band = std::clamp(rect.height() * 0.02, 8.0, 24.0);
  view_->ensureVisible(QRectF(rect.x(), rect.y(), rect.width(), band), 0, 0);
  // ensureVisible stops a page below the view with its top at the bottom edge,
  // where the page before still fills the view: put the top at the top edge.
  // (The scroll may have read sizes that moved the page: its place is taken again.)
  QScrollBar* bar = view_->verticalScrollBar();
  bar->setValue(bar->value() + view_->mapFromScene(s_.page_items.rect(i).topLeft()).y());
}

void PageViewController::_update_workspace_page_hint(int i) { host_->set_workspace_current_page(i + 1); }

std::tuple<int, double, double> PageViewController::get_viewport_tag_anchor() {
  if (s_.page_items.isEmpty() || !view_) return {1, 0.5, 0.45};
  sync_current_page_from_viewport();
  const int page = std::clamp(s_.current_page_number, 0, static_cast<int>(s_.page_items.size()) - 1);
  const QRectF rect = s_.page_items[page].rect;
  const QPointF centre = view_->mapToScene(view_->viewport()->rect().center());
  QPointF rel(0.5, 0.45);
  if (rect.contains(centre)) rel = relative_position(rect, centre);
  return {page + 1, std::clamp(rel.x(), 0.05, 0.95), std::clamp(rel.y(), 0.05, 0.95)};
}

// ---------------------------------------------------------------- zoom and fit

void PageViewController::fit_current_page_to_width() {
  if (s_.page_items.isEmpty() || !view_) return;
  double widest = 1.0;
  widest = std::max(widest, s_.page_items.widest());
  const double available = std::max(100, view_->viewport()->width() - 40);
  apply_fit(available / widest, true);
}

void PageViewController::fit_current_page_to_page() {
  if (s_.page_items.isEmpty() || !view_) return;
  const int page = std::clamp(s_.current_page_number, 0, static_cast<int>(s_.page_items.size()) - 1);
  const QRectF rect = s_.page_items[page].rect;
  apply_fit(std::min((view_->viewport()->width() - 40) / rect.width(),
                     (view_->viewport()->height() - 40) / rect.height()),
            false);
  // The whole page, not wherever the view happened to be.
  // The fit may have read sizes that moved the page: its place is taken again.
  place_view([&] { view_->centerOn(s_.page_items.rect(page).center()); });
}

// A resize while a fit is in force fits again, keeping the current page.
void PageViewController::refit() {
  if (!fit_active_ || s_.page_items.isEmpty() || !view_) return;
  if (s_.fit_to_width_mode) {
    fit_current_page_to_width();
  } else {
    fit_current_page_to_page();
  }
}

// The view reports each scale change (on_view_zoom_changed), which follows the
// pages in view; the mode and the recorded zoom are set here.
void PageViewController::apply_fit(double scale, bool width_mode) {
  view_->setTransformationAnchor(QGraphicsView::AnchorViewCenter);
  in_fit_ = true;
  view_->resetTransform();
  view_->scale(scale, scale);
  in_fit_ = false;
  fit_active_ = true;
  s_.current_zoom = scale;
  s_.fit_to_width_mode = width_mode;
  keep_fitted_width_in_view();
  update_zoom_status();
}

// The scene's margins are scene units: for a page drawn small (a narrow page)
// the fit's scale makes them wider than the view, which then scrolled sideways
// and cut the page's left edge. Fitted to width, the view takes the column with
// the view's own margins and scrolls only up and down.
void PageViewController::keep_fitted_width_in_view() {
  if (!view_) return;
  QRectF across;
  const double scale = view_->transform().m11();
  if (fit_active_ && s_.fit_to_width_mode && scene_ && !s_.page_items.isEmpty() && scale > 0) {
    double widest = 1.0;
    widest = std::max(widest, s_.page_items.widest());
    const QRectF scene_rect = scene_->sceneRect();
    const double shown = std::max(1, view_->viewport()->width() - 1) / scale;
    if (shown < scene_rect.width() && widest <= shown) {
      const double centre = COLUMN_LEFT + widest / 2;
      across = QRectF(centre - shown / 2, scene_rect.y(), shown, scene_rect.height());
    }
  }
  if (across.isNull() && !across_set_) return;
  // A null rectangle gives the view the scene's own again; what was in sight stays.
  const QPointF centre = view_->mapToScene(view_->viewport()->rect().center());
  // The rectangles differ only across: the height in sight stays as it is.
  QScrollBar* down = view_->verticalScrollBar();
  const int top = down->value();
  view_->setSceneRect(across);
  across_set_ = !across.isNull();
  if (!across_set_) view_->centerOn(centre);
  down->setValue(top);
}

void PageViewController::toggle_fit_mode() {
  if (s_.page_items.isEmpty()) return;
  if (s_.fit_to_width_mode) {
    fit_current_page_to_page();
  } else {
    fit_current_page_to_width();
  }
}

void PageViewController::fit_and_show_page_top(std::optional<int> page_index) {
  if (s_.page_items.isEmpty()) return;
  const int i =
      std::clamp(page_index.value_or(s_.current_page_number), 0, static_cast<int>(s_.page_items.size()) - 1);
  s_.current_page_number = i;
  if (s_.fit_to_width_mode) {
    fit_current_page_to_width();
  } else {
    fit_current_page_to_page();
  }
  // The page's top at the view's top: a view left further down (a longer document
  // shown before) only brought the page's bottom into sight.
  scroll_to_page(i, false, true);
}

void PageViewController::safe_zoom_in() {
  if (view_ && view_->transform().m11() < MAX_STEP_ZOOM) step_zoom(ZOOM_STEP_IN);
}

void PageViewController::safe_zoom_out() {
  if (view_ && view_->transform().m11() > MIN_STEP_ZOOM) step_zoom(ZOOM_STEP_OUT);
}

// The view repaints and reports the change itself (on_view_zoom_changed).
void PageViewController::step_zoom(double factor) {
  // Around the mouse only while it is over the pages. Over a scroll bar (after a drag
  // of it) or away from the view, the view's last mouse point is where the mouse was
  // over the pages before the view moved, and the zoom would jump there: the pages in
  // sight stay in sight instead, around the view's centre.
  const bool over_pages = view_->viewport()->underMouse();
  view_->setTransformationAnchor(over_pages ? QGraphicsView::AnchorUnderMouse
                                            : QGraphicsView::AnchorViewCenter);
  const double before = s_.current_zoom;
  view_->scale(factor, factor);
  view_->setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
  s_.current_zoom = before * factor;
  fit_active_ = false;
  update_zoom_status();
}

void PageViewController::on_view_zoom_changed(double scale) {
  // Ctrl+wheel zooms in the view itself; the recorded zoom follows it. The
  // fit and step operations set their own value right after.
  s_.current_zoom = scale;
  // What is being drawn was for the old zoom.
  cancel_view_renders();
  if (!in_fit_) {
    fit_active_ = false;
    keep_fitted_width_in_view();
  }
  update_zoom_status();
  update_view_range();
  if (!s_.page_items.isEmpty()) ensure_progressive_running();
  schedule_refresh();
}

void PageViewController::apply_pinch(double value) {
  if (!view_) return;
  const double factor = std::clamp(1.0 + 0.25 * value, 0.8, 1.25);
  view_->setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
  const double before = s_.current_zoom;
  view_->scale(factor, factor);
  s_.current_zoom = std::clamp(before * factor, 0.05, 20.0);
  fit_active_ = false;
  update_zoom_status();
}

void PageViewController::update_zoom_status() {
  const QString mode =
      host_->t(s_.fit_to_width_mode ? QStringLiteral("Fit Width") : QStringLiteral("Fit Page"));
  host_->set_zoom_status(host_->t(QStringLiteral("🔍 Zoom:")) + QLatin1Char(' ') +
                         QString::number(static_cast<int>(s_.current_zoom * 100.0)) + QStringLiteral("% (") +
                         mode + QLatin1Char(')'));
}

std::optional<int> PageViewController::get_page_index_at_scene_point(const QPointF& p) const {
  if (s_.page_items.isEmpty()) return std::nullopt;
  // The page whose height holds the point (the column's pages stand one under
  // another), else the nearest one, the upper of two as near.
  const PagePlaces& pages = s_.page_items;
  const qsizetype k = pages.first_reaching(p.y());
  if (k < pages.size() && pages.rect(k).top() <= p.y()) return int(k);
  if (k == pages.size()) return int(k - 1);
  if (k == 0) return 0;
  const double above = p.y() - pages.rect(k - 1).bottom();
  const double below = pages.rect(k).top() - p.y();
  return int(below < above ? k : k - 1);
}

std::optional<int> PageViewController::sync_current_page_from_viewport(std::optional<QPointF> point) {
  if (s_.page_items.isEmpty() || !view_) return std::nullopt;
  const QPointF p = point.value_or(view_->mapToScene(view_->viewport()->rect().center()));
  const std::optional<int> page = get_page_index_at_scene_point(p);
  if (!page) return std::nullopt;
  if (*page == s_.current_page_number) return page;
  make_current(*page);
  return page;
}

std::pair<int, int> PageViewController::visible_page_range(double reach) const {
  return page_range_around_view(reach, reach);
}

std::pair<int, int> PageViewController::page_range_around_view(double above, double below) const {
  if (s_.page_items.isEmpty() || !view_) return {0, 0};
  QRectF visible = visible_scene_rect();
  visible.adjust(0, -above * visible.height(), 0, below * visible.height());
  // Page rectangles are in ascending y: find the first and last that meet the view.
  const qsizetype first = s_.page_items.first_reaching(visible.top());
  const qsizetype last = s_.page_items.first_below(visible.bottom());
  if (first == s_.page_items.size()) return {s_.page_items.size() - 1, s_.page_items.size() - 1};
  int a = static_cast<int>(first);
  int b = static_cast<int>(last) - 1;
  if (b < a) b = a;
  return {a, b};
}

void PageViewController::update_view_range() {
  PDFController* ctl = host_->pdf_controller();
  if (!ctl || s_.page_items.isEmpty()) return;
  auto [first, last] = visible_page_range();
  // Pages come into view whose sizes were not read: the column takes their
  // sizes first (laid out again around the place in view where they differ).
  if (read_sizes_near(first, last)) std::tie(first, last) = visible_page_range();
  keep_items_near(first, last);
  if (view_ && !placing_view_) {
    const QRectF visible = visible_scene_rect();
    const double moved = visible.top() - last_visible_.top();
    if (last_visible_.isEmpty() ||
        std::abs(visible.height() - last_visible_.height()) > 1e-6 * visible.height() ||
        std::abs(moved) > SCROLL_STEP_VIEWS * visible.height()) {
      scroll_direction_ = 0;
    } else if (moved != 0) {
      scroll_direction_ = moved > 0 ? 1 : -1;
    }
    last_visible_ = visible;
  }
  const auto [near_first, near_last] =
      page_range_around_view(DRAW_AHEAD_VIEWS + (scroll_direction_ < 0 ? SCROLL_AHEAD_VIEWS : 0),
                             DRAW_AHEAD_VIEWS + (scroll_direction_ > 0 ? SCROLL_AHEAD_VIEWS : 0));
  ctl->set_view_range(near_first, near_last);
  // Scrolling: the next page goes to the worker at once, not after the events
  // already waiting, so it is drawn while they are served.
  if (scroll_direction_ != 0) ctl->start_next_page_off_thread();
}

void PageViewController::on_view_settled() {
  if (scroll_direction_ != 0) {
    scroll_direction_ = 0;
    update_view_range();
    if (PDFController* ctl = host_->pdf_controller()) {
      ctl->release_rasters_far_from_view();
      // The run ends at once, and the memory freed goes back once it is quiet.
      ensure_progressive_running();
    }
  }
  refresh_pages_in_view();
}

void PageViewController::forget_scroll() {
  last_visible_ = QRectF();
  scroll_direction_ = 0;
}

QRectF PageViewController::visible_scene_rect() const {
  return view_ ? view_->mapToScene(view_->viewport()->rect()).boundingRect() : QRectF();
}

void PageViewController::place_view(const std::function<void()>& move) {
  {
    const QScopedValueRollback hold(placing_view_, true);
    move();
  }
  last_visible_ = visible_scene_rect();
  scroll_direction_ = 0;
}

void PageViewController::on_view_scrolled() {
  if (!s_.page_items.isEmpty()) {
    update_view_range();
    ensure_progressive_running();
    schedule_refresh();
  }
  if (s_.is_dragging || s_.sidebar_navigating || s_.page_items.isEmpty()) return;
  sync_current_page_from_viewport();
}

bool PageViewController::eventFilter(QObject* watched, QEvent* event) {
  if (!view_ || watched != view_->viewport()) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      platform::guarded("PAGES", [&] {
        if (host_->dismiss_identity_on_view_click())
          QTimer::singleShot(0, this, [this] {
            platform::guarded("PAGES", [this] { host_->close_client_identity_for_page_edit(); });
          });
        const int h = view_->horizontalScrollBar()->value();
        const int v = view_->verticalScrollBar()->value();
        const QPointF scene_point = view_->mapToScene(static_cast<QMouseEvent*>(event)->position().toPoint());
        const qsizetype at = s_.page_items.first_reaching(scene_point.y());
        if (at < s_.page_items.size() && s_.page_items.rect(at).contains(scene_point) &&
            at != s_.current_page_number)
          make_current(int(at));
        view_->horizontalScrollBar()->setValue(h);
        view_->verticalScrollBar()->setValue(v);
      });
      return false;
    }
    case QEvent::MouseMove: {
      auto* me = static_cast<QMouseEvent*>(event);
      if (!s_.is_dragging && !s_.page_items.isEmpty() && me->buttons() == Qt::NoButton) {
        platform::guarded(
            "PAGES", [&] { sync_current_page_from_viewport(view_->mapToScene(me->position().toPoint())); });
      }
      return false;
    }
    case QEvent::Resize: {
      platform::guarded("PAGES", [this] { share_view_size(); });
      if (fit_active_) platform::guarded("PAGES", [this] { refit(); });
      return false;
    }
    case QEvent::Paint: {
      // The background render goes on once the layout is on screen.
      if (await_first_paint_) {
        await_first_paint_ = false;
        if (progressive_timer_->isActive()) progressive_timer_->start(0);
      }
      return false;
    }
    case QEvent::NativeGesture: {
      auto* gesture = static_cast<QNativeGestureEvent*>(event);
      if (gesture->gestureType() != Qt::ZoomNativeGesture) break;
      if (platform::guarded("PAGES", [&] { apply_pinch(gesture->value()); })) return true;
      return false;
    }
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}
