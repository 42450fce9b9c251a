#pragma once
// The window's page column: lays out the pages of the open document in one
// scrolling column (page_items), swaps finished rasters in for their white
// placeholders one per event-loop turn (nearest the view first, within the
// controller's memory budget), builds the rail's cards lazily, moves to pages,
// fits and zooms the view and tracks the current page.
#include <QColor>
#include <QGraphicsScene>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPen>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "controllers/pdf/overlay_page_map.h"
#include "controllers/pdf/page_overlay_keeper.h"
#include "controllers/pdf/page_places.h"
#include "controllers/pdf/page_raster_worker.h"
#include "views/vesk_graphics_view.h"

class PDFController;
class PagePixmapItem;
class QGraphicsRectItem;
class QTimer;
class QThreadPool;
namespace pdf {
class RenderCancel;
}
class ThumbnailRail;

// What the column asks of its window. Every member has a harmless default, so
// a window (or a test) overrides only what it has.
class PageViewHost {
 public:
  virtual ~PageViewHost() = default;
  virtual PDFController* pdf_controller() = 0;
  virtual QString t(const QString& key) const { return key; }
  virtual ThumbnailRail* thumbnail_rail() { return nullptr; }
  virtual void set_page_status(const QString& /*text*/) {}
  virtual void set_zoom_status(const QString& /*text*/) {}
  // Ends the live signature's placement (it stays in the scene).
  virtual void commit_current_signature() {}
  virtual void remove_find_highlights() {}
  // The case's tag badges: dropped before a layout, drawn again after it.
  virtual void discard_tag_markers() {}
  virtual void sync_tag_overlays_from_snapshot() {}
  // The workspace panel's current page (1-based), when the window has a panel.
  virtual void set_workspace_current_page(int /*page_number*/) {}
  virtual void update_context_bar() {}
  // A colour of the window's theme table, or the fallback.
  virtual QColor theme_color(const QString& key, const QColor& fallback) const;
  // A click in the page view closes the client identity panel when it asks so.
  virtual bool dismiss_identity_on_view_click() const { return false; }
  virtual void close_client_identity_for_page_edit() {}
};

// The state of the page column. The document pane inherits it, so every part
// reads app->page_items, app->current_page_number and the others directly.
struct PageColumnState {
  PagePlaces page_items;
  double page_spacing = 25.0;
  int current_page_number = 0;
  double current_zoom = 1.0;
  bool fit_to_width_mode = true;
  bool is_dragging = false;
  bool sidebar_navigating = false;
  int progressive_load_token = 0;
};

class PageViewController : public QObject {
  Q_OBJECT
 public:
  static constexpr double COLUMN_LEFT = 20.0;
  static constexpr double COLUMN_TOP = 20.0;
  static constexpr double ZOOM_STEP_IN = 1.1;
  static constexpr double ZOOM_STEP_OUT = 0.9;
  static constexpr double MAX_STEP_ZOOM = 5.0;
  static constexpr double MIN_STEP_ZOOM = 0.15;
  static constexpr int NAVIGATION_HOLD_MS = 50;
  // Cards around the current page that get their images first when the rail
  // cannot say which cards are in sight.
  static constexpr int THUMBNAIL_WINDOW = 8;
  // Pages on each side of the pages in view that keep their scene items; a
  // long document costs the scene only what is near the view.
  static constexpr int NEAR_PAGES = 50;

  // The state belongs to the window and outlives the controller.
  PageViewController(PageViewHost* host, PageColumnState& state, QGraphicsScene* scene,
                     VeskGraphicsView* view, QObject* parent = nullptr);
  ~PageViewController() override;

  // How long a move to a page holds off the scroll's current-page tracking (tests shorten it).
  int navigation_hold_ms = NAVIGATION_HOLD_MS;
  // Quiet time after a zoom or a scroll before the pages in view are drawn
  // again at the scale they are shown at.
  static constexpr int ZOOM_SETTLE_MS = 150;
  int zoom_settle_ms = ZOOM_SETTLE_MS;
  // After a layout the background render waits for the view's first paint
  // (the page on screen comes first), or this long when no paint comes.
  static constexpr int FIRST_PAINT_WAIT_MS = 100;
  // Once the background render has had nothing to do for this long, the
  // memory kept for the next page images goes back to the system.
  static constexpr int QUIET_RELEASE_MS = 1000;
  int quiet_release_ms = QUIET_RELEASE_MS;

  PageColumnState& state() const { return s_; }
  // Filters the view's viewport, switches on mouse tracking there and follows
  // the vertical scroll bar (a window that does this itself forwards instead).
  void attach_view();
  QGraphicsScene* scene() const { return scene_; }
  VeskGraphicsView* view() const { return view_; }
  PageViewHost* host() const { return host_; }

  void add_overlay_keeper(std::unique_ptr<PageOverlayKeeper> keeper);
  // Where the pages went under the page operation whose layout comes next, so
  // the overlays follow their pages. Used by that one layout and then dropped;
  // without one, every overlay stays on the page of its old index.
  // With a park token, overlays of removed pages are kept under it; with a
  // revive token, the overlays kept under it come back (an undo).
  void set_overlay_page_map(OverlayPageMap map, int park = 0, int revive = 0) {
    overlay_page_map_ = std::move(map);
    overlay_park_ = park;
    overlay_revive_ = revive;
  }
  void clear_overlay_page_map() {
    overlay_page_map_.reset();
    overlay_park_ = overlay_revive_ = 0;
  }
  const std::optional<OverlayPageMap>& overlay_page_map() const { return overlay_page_map_; }
  int overlay_park_token() const { return overlay_park_; }
  int overlay_revive_token() const { return overlay_revive_; }
  // Overlays kept under other tokens are dropped.
  void retain_parked_overlays(const std::set<int>& tokens);

  // Layout. The pages near the one shown have their sizes read first; the
  // others stand at an estimate until theirs are read (a page the view comes
  // to, or the controller's reads after the open), and the column is laid out
  // again where they differ, keeping the place in view where it is.
  void display_all_pages();
  void update_thumbnails(std::optional<QList<int>> selection = std::nullopt);
  // The document was reopened with the same pages (after a save): each page
  // item takes its page's current raster, the pages in view are drawn again at
  // the scale they are shown at, and the rail's cards are drawn again
  // as the progressive render comes to them. The column is not laid out
  // again, so the zoom, the fit mode and the page in view stay as they were.
  // Falls back to a full layout when the page count changed.
  void refresh_page_rasters();
  // Empties the column and the rail and stops the progressive render (no document).
  void clear_pages();
  // The column on the scene was laid out for the window's current document
  // elsewhere (a parked document put back): its overlays are carried across
  // the next layout as for any layout of that document.
  void adopt_laid_out_document();

  // Progressive rendering.
  void start_progressive_pdf_load();
  void cancel_progressive_pdf_load();
  void progressive_load_next_page(int token);
  bool progressive_load_running() const { return progressive_running_; }

  // Moving to a page.
  void scroll_to_page(int page_index, bool animate = true, bool align_top = false);
  std::tuple<int, double, double> get_viewport_tag_anchor();

  // Zoom, fit and current page.
  void fit_current_page_to_width();
  void fit_current_page_to_page();
  void toggle_fit_mode();
  void fit_and_show_page_top(std::optional<int> page_index = std::nullopt);
  void safe_zoom_in();
  void safe_zoom_out();
  void update_zoom_status();
  std::optional<int> get_page_index_at_scene_point(const QPointF& point) const;
  std::optional<int> sync_current_page_from_viewport(std::optional<QPointF> point = std::nullopt);
  void on_view_scrolled();
  // A trackpad pinch of the given value; the recorded zoom stays within 0.05..20.
  void apply_pinch(double value);

  // Page-relative positions: (point - rect origin) / rect size, and back.
  static QPointF relative_position(const QRectF& rect, const QPointF& scene_point);
  static QPointF scene_position(const QRectF& rect, const QPointF& relative);

  // Tells the controller the view's size in device pixels (PDFController::view_pixels),
  // so it draws rasters at the size they are shown at.
  void share_view_size();

  // The pages whose rectangles meet the visible part of the scene, widened
  // by reach view heights above and below it.
  std::pair<int, int> visible_page_range(double reach = 0) const;
  // The pages within this many view heights of the view are drawn before
  // they come in; the controller keeps rasters only near them.
  static constexpr double DRAW_AHEAD_VIEWS = 0.5;
  // While the view scrolls, the pages this many view heights further on in
  // the direction it moves are drawn as well, so the next page is ready when
  // it comes in; the reach goes when the view settles, and so do their
  // rasters. A move of at most SCROLL_STEP_VIEWS at one zoom, or a move to
  // the next or previous page, is a scroll; a jump (another page chosen, the
  // scroll bar dragged far), a layout or a fit draws nothing ahead.
  static constexpr double SCROLL_AHEAD_VIEWS = 1.5;
  static constexpr double SCROLL_STEP_VIEWS = 2.0;
  // -1 while the view scrolls up, 1 down, 0 at rest.
  int scroll_direction() const { return scroll_direction_; }
  // The zoom settled: the pages in view are drawn at the scale they are shown
  // at where that is below their raster's (shrinking a raster loses strokes),
  // and after a change of zoom a page in view that failed is tried once more.
  void refresh_pages_in_view();
  // A fit mode is in force (the last change of scale was a fit): a resize of
  // the view fits again.
  bool fit_active() const { return fit_active_; }
  // The rail scrolled: its newly visible cards get their images.
  void on_thumbnails_scrolled();
  bool thumbnail_rendered(int page_index) const;

  bool eventFilter(QObject* watched, QEvent* event) override;

  // Renders of pages in view at the zoom they are shown at run off the
  // window's thread; the page keeps what it shows until one is done.
  bool view_render_running(int page_index) const { return view_renders_.count(page_index) > 0; }
  int view_renders_running() const { return static_cast<int>(view_renders_.size()); }
  // Stops the renders in flight (a zoom change, another layout); their results are dropped.
  void cancel_view_renders();
  // Waits until no render runs off the window's thread (their results still come queued).
  void wait_for_view_renders();

 private:
  void _apply_rendered_page(int page_index);
  void _ensure_page_visible(int page_index);
  void _align_page_top(int page_index);
  void _update_workspace_page_hint(int page_index);

  struct ViewRender {
    std::shared_ptr<pdf::RenderCancel> cancel;
    std::shared_ptr<PageRasterWorker::Job> job;  // drawn from the file instead
    double scale = 0;
    int generation = 0;
  };
  void start_view_render(int page_index, double scale);
  void cancel_view_render(int page_index);
  void on_view_render_done(int page_index, int generation, quint64 serial, double scale, QImage image,
                           QString error);

  // Gives the pages within NEAR_PAGES of first..last their scene items and
  // takes them from the others (reading their sizes first).
  void keep_items_near(int first, int last);
  void lay_out(bool keep_place);
  // Reads the sizes of the pages within NEAR_PAGES of first..last; where one
  // differed from the size it stood at, the column is laid out again around
  // the place in view. True when it was.
  bool read_sizes_near(int first, int last);
  // The controller read sizes that move pages: lay out again around the place in view.
  void on_page_sizes_changed();
  // The rail's cards of resized pages take their new size.
  void resize_cards(const QList<int>& pages);
  // The page at the view's top and how far down it the top is (a fraction of
  // its height, or scene units above it), and back.
  struct ViewPlace {
    int page = -1;
    double fraction = 0;
    double above = 0;
  };
  ViewPlace place_in_view() const;
  void restore_place(const ViewPlace& place);
  void make_page_item(PageItem& page);
  void make_current(int page_index);
  void show_page_status_for_current();
  void update_view_range();
  // The pages whose rectangles meet the visible part widened by above and
  // below view heights.
  std::pair<int, int> page_range_around_view(double above, double below) const;
  // The view stopped moving: the reach ahead of a scroll goes.
  void on_view_settled();
  void forget_scroll();
  QRectF visible_scene_rect() const;
  // A move the program makes (a layout, a fit, a page chosen): no reader's
  // scroll, so nothing is drawn ahead for it.
  void place_view(const std::function<void()>& move);
  void ensure_progressive_running();
  bool render_one_thumbnail(const PDFController& ctl);
  void on_raster_released(int page_index);
  void on_page_raster_ready(int page_index);
  void on_page_preview_ready(int page_index);
  void on_page_thumbnail_ready(int page_index, const QPixmap& thumbnail);
  // A picture the background render waited for arrived (or was dropped).
  void go_on_after_picture();
  void on_view_zoom_changed(double scale);
  void apply_fit(double scale, bool width_mode);
  // Fitted to width the view scrolls only up and down; otherwise it takes the scene's rectangle.
  void keep_fitted_width_in_view();
  void refit();
  void schedule_refresh();
  void schedule_progressive_step(int token);
  void show_page_state(int page_index);
  void step_zoom(double factor);
  QPixmap placeholder_card(QSize size);
  void bind_controller(PDFController* ctl);

  PageViewHost* host_;
  PageColumnState& s_;
  QPointer<QGraphicsScene> scene_;
  QPointer<VeskGraphicsView> view_;
  std::vector<std::unique_ptr<PageOverlayKeeper>> keepers_;
  std::optional<OverlayPageMap> overlay_page_map_;
  int overlay_park_ = 0;
  int overlay_revive_ = 0;
  QPointer<PDFController> bound_controller_;
  // The document the column was last laid out for: overlays are carried across
  // a new layout of that document only.
  std::optional<quint64> laid_out_document_;
  bool progressive_running_ = false;
  std::vector<char> thumb_done_;  // per page: the card has its real image
  QHash<qint64, QPixmap> placeholder_cards_;
  // The pages' border and paper, taken from the theme at each layout.
  QPen frame_pen_;
  QColor frame_fill_;
  QTimer* settle_timer_ = nullptr;
  QTimer* progressive_timer_ = nullptr;
  QTimer* quiet_timer_ = nullptr;
  int progressive_step_token_ = 0;
  bool fit_active_ = false;
  bool in_fit_ = false;
  // The view holds a rectangle of its own (keep_fitted_width_in_view).
  bool across_set_ = false;
  bool await_first_paint_ = false;   // a layout is not on screen yet
  bool waiting_for_raster_ = false;  // the background render waits for a raster, preview or thumbnail
  double settled_scale_ = 0.0;       // the view's scale at the last refresh; 0 after a layout
  QRectF last_visible_;              // the scene's visible part at the last range update
  int scroll_direction_ = 0;
  bool placing_view_ = false;
  bool laying_out_ = false;
  std::map<int, ViewRender> view_renders_;  // page -> its render in flight
  int view_render_generation_ = 0;
  QThreadPool* render_pool_ = nullptr;
};

// A page operation's map for the layout it triggers, dropped when the
// operation ends even if it failed before laying out.
class ScopedOverlayPageMap {
 public:
  ScopedOverlayPageMap(PageViewController* pages, OverlayPageMap map, int park = 0, int revive = 0)
      : pages_(pages) {
    if (pages_) pages_->set_overlay_page_map(std::move(map), park, revive);
  }
  ~ScopedOverlayPageMap() {
    if (pages_) pages_->clear_overlay_page_map();
  }
  ScopedOverlayPageMap(const ScopedOverlayPageMap&) = delete;
  ScopedOverlayPageMap& operator=(const ScopedOverlayPageMap&) = delete;

 private:
  QPointer<PageViewController> pages_;
};
