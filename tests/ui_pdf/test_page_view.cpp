// The page column: layout at one width, overlay keepers, progressive and lazy
// rendering within the budget, moving to pages, fit, zoom and the current page.
#include <gtest/gtest.h>

#include <QCursor>
#include <QFile>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QScrollBar>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>

#include "fake_hosts.h"
#include "pdf/spare_memory.h"
#include "pdf_fixtures.h"
#include "support/pdf_builder.h"
#include "support/temp_folder.h"
#include "utils/pdf_page_fit.h"
#include "views/page_pixmap_item.h"

using fakes::FakeWindow;
using testsupport::TempFolder;

namespace {

class PageViewTest : public ::testing::Test {
 protected:
  TempFolder tmp;
  void open(FakeWindow& w, int pages, QSizeF size = QSizeF(300, 400),
            std::optional<int> eager = std::nullopt) {
    fixtures::write_pdf(tmp.file("doc.pdf"), pages, size);
    w.controller->load_pdf(tmp.file("doc.pdf"), eager);
    w.pages->update_thumbnails();
    w.pages->display_all_pages();
  }
  static int placeholders(const FakeWindow& w) {
    int n = 0;
    for (const PageItem& p : w.page_items) n += p.item->is_placeholder() ? 1 : 0;
    return n;
  }
  // Scrolls so that page's top lies a quarter of a view below the view: out
  // of sight, within the background render's reach.
  static void bring_near(FakeWindow& w, int page) {
    w.pump();  // the layout's own fit
    QScrollBar* bar = w.view->verticalScrollBar();
    const int top = w.view->mapFromScene(w.page_items[page].rect.topLeft()).y();
    bar->setValue(bar->value() + top - w.view->viewport()->height() * 5 / 4);
  }
};

// Records the order of capture and restore around a layout.
class RecordingKeeper : public PageOverlayKeeper {
 public:
  explicit RecordingKeeper(QStringList* log, QString name) : log_(log), name_(std::move(name)) {}
  void capture(PageViewController& pages) override {
    *log_ << name_ + ":capture:" + QString::number(pages.state().page_items.size());
    if (!pages.state().page_items.isEmpty() && pages.scene()->items().size() > 0) {
      for (QGraphicsItem* item : pages.scene()->items())
        if (item->data(7).toString() == name_)
          rel_ = PageViewController::relative_position(pages.state().page_items[1].rect, item->pos());
    }
  }
  void restore(PageViewController& pages) override {
    *log_ << name_ + ":restore:" + QString::number(pages.state().page_items.size());
    if (rel_) {
      auto* item = pages.scene()->addRect(0, 0, 5, 5);
      item->setData(7, name_);
      item->setPos(PageViewController::scene_position(pages.state().page_items[1].rect, *rel_));
    }
  }
  std::optional<QPointF> rel_;

 private:
  QStringList* log_;
  QString name_;
};

}  // namespace

TEST_F(PageViewTest, MixedWidthsLaidOutAtOneColumnWidth) {
  FakeWindow w;
  fixtures::write_pdf(tmp.file("mixed.pdf"), {{595, 842}, {1240, 1754}, {595, 842}, {842, 595}});
  w.controller->load_pdf(tmp.file("mixed.pdf"));
  w.events.clear();
  w.pages->display_all_pages();
  ASSERT_EQ(w.page_items.size(), 4);
  std::vector<double> widths;
  for (int i = 0; i < 4; ++i) widths.push_back(w.controller->raster_size(i).width());
  const double column = utils::choose_uniform_display_width(widths);
  EXPECT_EQ(column, 1684.0) << "the landscape A4 width, the scan shrunk to it";
  double y = 20;
  for (const PageItem& p : w.page_items) {
    EXPECT_DOUBLE_EQ(p.rect.x(), 20);
    EXPECT_DOUBLE_EQ(p.rect.width(), column);
    EXPECT_DOUBLE_EQ(p.rect.y(), y);
    const QSize raster = w.controller->raster_size(p.index);
    EXPECT_DOUBLE_EQ(p.display_scale, column / raster.width());
    EXPECT_DOUBLE_EQ(p.rect.height(), raster.height() * p.display_scale);
    EXPECT_EQ(p.item->data(0).toInt(), p.index);
    EXPECT_DOUBLE_EQ(p.item->data(1).toDouble(), p.display_scale);
    EXPECT_DOUBLE_EQ(p.item->sceneBoundingRect().width(), column) << "the item is drawn at the column width";
    y += p.rect.height() + 25;
  }
  EXPECT_EQ(w.scene.sceneRect(), QRectF(0, 0, column + 80, y + 60));
  EXPECT_EQ(w.page_status, "📄 Pages: 4");
  EXPECT_TRUE(w.fit_to_width_mode);
  EXPECT_EQ(w.events.mid(0, 3),
            (QStringList{"commit_signature", "remove_find_highlights", "discard_tag_markers"}));
  EXPECT_TRUE(w.events.contains("sync_tag_overlays"));
}

TEST_F(PageViewTest, OverlayKeepersCaptureBeforeAndRestoreAfterEachLayout) {
  FakeWindow w;
  QStringList log;
  auto keeper = std::make_unique<RecordingKeeper>(&log, "sig");
  RecordingKeeper* sig = keeper.get();
  w.pages->add_overlay_keeper(std::move(keeper));
  w.pages->add_overlay_keeper(std::make_unique<RecordingKeeper>(&log, "text"));
  open(w, 3);
  EXPECT_TRUE(log.isEmpty()) << "a newly opened document starts without overlays";
  w.pages->display_all_pages();
  EXPECT_EQ(log, (QStringList{"sig:capture:3", "text:capture:3", "sig:restore:3", "text:restore:3"}));

  // An item on page 2 keeps its relative place when the pages move.
  auto* item = w.scene.addRect(0, 0, 5, 5);
  item->setData(7, "sig");
  const QRectF page2 = w.page_items[1].rect;
  item->setPos(page2.x() + page2.width() * 0.25, page2.y() + page2.height() * 0.5);
  w.controller->delete_page(0);
  w.controller->reload_all_pages();  // the window lays the column out again
  ASSERT_TRUE(sig->rel_);
  EXPECT_NEAR(sig->rel_->x(), 0.25, 1e-9);
  EXPECT_NEAR(sig->rel_->y(), 0.5, 1e-9);
}

TEST_F(PageViewTest, ProgressiveRenderFillsPlaceholdersAndANewRunCancelsTheOld) {
  FakeWindow w(QSize(800, 6000));  // shows all six pages
  open(w, 6);
  EXPECT_EQ(placeholders(w), 4);
  const QSizeF before = w.page_items[4].rect.size();

  w.pages->start_progressive_pdf_load();
  const int first_token = w.progressive_load_token;
  w.pages->start_progressive_pdf_load();
  EXPECT_EQ(w.progressive_load_token, first_token + 1);
  w.pages->progressive_load_next_page(first_token);  // a step of the old chain does nothing
  EXPECT_EQ(placeholders(w), 4);

  w.run_progressive();
  EXPECT_FALSE(w.pages->progressive_load_running());
  EXPECT_EQ(placeholders(w), 0);
  EXPECT_EQ(w.page_items[4].rect.size(), before) << "nothing moves when a raster arrives";
  EXPECT_FALSE(w.controller->has_pending_pages());
}

TEST_F(PageViewTest, ScrollToPlaceholderRendersItAndItsCard) {
  FakeWindow w;
  w.pages->navigation_hold_ms = 0;
  open(w, 30, QSizeF(300, 400), 0);
  w.controller->set_first_raster_wait_ms(600000);  // a bound: the move waits for the raster and takes it
  ASSERT_EQ(placeholders(w), 30);
  w.pages->scroll_to_page(30);  // past the end: nothing
  EXPECT_EQ(w.current_page_number, 0);

  w.pages->scroll_to_page(17, true, true);
  EXPECT_FALSE(w.page_items[17].item->is_placeholder());
  EXPECT_EQ(w.current_page_number, 17);
  EXPECT_EQ(w.page_status, "📄 Page: 18 / 30");
  EXPECT_EQ(w.workspace_page, 18);
  EXPECT_EQ(w.rail.highlighted, 17);
  EXPECT_EQ(w.rail.updates.value(17), 1) << "its card got a real image";
  EXPECT_TRUE(w.sidebar_navigating);
  const QRectF visible = w.view->mapToScene(w.view->viewport()->rect()).boundingRect();
  EXPECT_TRUE(visible.intersects(w.page_items[17].rect));
  w.pump();
  EXPECT_FALSE(w.sidebar_navigating);
}

// A card click puts the page's top at the view's top, from above and from
// below; the page stays current once the view settles (a page below used to
// stop with its top at the bottom edge, leaving the page before current).
TEST_F(PageViewTest, MovingToAPagePutsItsTopAtTheViewsTop) {
  struct Case {
    int from, to;
  } cases[] = {{0, 1}, {0, 4}, {5, 2}, {6, 0}, {3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    FakeWindow w;
    w.pages->navigation_hold_ms = 0;
    open(w, 8, QSizeF(300, 400));
    w.pages->fit_and_show_page_top(0);
    w.pages->scroll_to_page(c.from, false, true);
    w.pump();
    w.pages->scroll_to_page(c.to, true, true);
    w.pump();
    const QRectF visible = w.view->mapToScene(w.view->viewport()->rect()).boundingRect();
    EXPECT_NEAR(visible.top(), w.page_items[c.to].rect.top(), 1.0 / w.view->transform().m22() + 0.01);
    w.pages->sync_current_page_from_viewport();
    EXPECT_EQ(w.current_page_number, c.to);
    EXPECT_EQ(w.page_status, QStringLiteral("📄 Page: %1 / 8").arg(c.to + 1));
  }
}

// A long document's column is a place per page and scene items only near the
// view; the items follow the view and show what their pages have by then.
TEST_F(PageViewTest, ALongDocumentHasSceneItemsOnlyNearTheView) {
  FakeWindow w;
  w.pages->navigation_hold_ms = 0;
  const int count = 300;
  open(w, count, QSizeF(200, 260), 0);
  w.pump();
  const auto page_items_in_scene = [&w] {
    int n = 0;
    for (QGraphicsItem* item : w.scene.items()) n += dynamic_cast<PagePixmapItem*>(item) ? 1 : 0;
    return n;
  };
  const auto check_items = [&w](const char* when) {
    for (const PageItem& p : w.page_items) {
      if (!p.item) continue;
      EXPECT_EQ(p.item->data(0).toInt(), p.index) << when;
      EXPECT_EQ(p.item->sceneBoundingRect().topLeft(), p.rect.topLeft()) << when << " page " << p.index;
      EXPECT_DOUBLE_EQ(p.item->sceneBoundingRect().width(), p.rect.width()) << when << " page " << p.index;
    }
  };
  ASSERT_EQ(w.page_items.size(), count);
  for (int i = 1; i < count; ++i) EXPECT_GT(w.page_items[i].rect.top(), w.page_items[i - 1].rect.bottom());
  ASSERT_NE(w.page_items[0].item, nullptr);
  EXPECT_EQ(w.page_items[count - 1].item, nullptr);
  EXPECT_LT(page_items_in_scene(), count / 2);
  check_items("at the top");

  w.pages->scroll_to_page(count - 1, false, true);
  w.run_progressive();
  ASSERT_NE(w.page_items[count - 1].item, nullptr);
  EXPECT_FALSE(w.page_items[count - 1].item->is_placeholder()) << "the page in view is drawn";
  EXPECT_EQ(w.page_items[0].item, nullptr);
  EXPECT_LT(page_items_in_scene(), count / 2);
  check_items("at the end");

  // Back at the top the first page shows at once what it has (its raster or its preview).
  w.pages->scroll_to_page(0, false, true);
  ASSERT_NE(w.page_items[0].item, nullptr);
  EXPECT_EQ(w.page_items[0].item->pixmap().cacheKey(), w.controller->page_pixmaps()[0].cacheKey());
  EXPECT_EQ(w.page_items[0].item->preview().cacheKey(), w.controller->page_preview(0).cacheKey());
  EXPECT_EQ(w.page_items[count - 1].item, nullptr);
  check_items("back at the top");

  // A card whose picture the rail let go is drawn again.
  w.rail.visible = {0};
  w.run_progressive();
  ASSERT_TRUE(w.pages->thumbnail_rendered(0));
  ASSERT_TRUE(w.rail.picture_dropped);
  w.rail.picture_dropped(0);
  EXPECT_FALSE(w.pages->thumbnail_rendered(0));
  const int before = w.rail.updates.value(0);
  w.rail.cards_shown();
  w.run_progressive();
  EXPECT_EQ(w.rail.updates.value(0), before + 1);
}

TEST_F(PageViewTest, LongDocumentKeepsRastersWithinTheBudget) {
  FakeWindow w;
  open(w, 40, QSizeF(200, 260));
  const QSize raster = w.controller->raster_size(0);
  w.controller->set_raster_memory_budget(qint64(raster.width()) * raster.height() * 4 * 8);
  w.pages->fit_and_show_page_top(0);
  w.pages->start_progressive_pdf_load();
  w.run_progressive();
  const int rendered_at_top = 40 - placeholders(w);
  EXPECT_LE(rendered_at_top, 8 + 5);
  EXPECT_FALSE(w.page_items[0].item->is_placeholder());
  EXPECT_TRUE(w.page_items[39].item->is_placeholder());

  // Scrolling to the end: the pages there get rasters, the first ones give theirs up.
  w.pages->scroll_to_page(39, false, true);
  w.run_progressive();
  EXPECT_FALSE(w.page_items[39].item->is_placeholder());
  EXPECT_TRUE(w.page_items[0].item->is_placeholder());
  EXPECT_LE(w.controller->raster_bytes_in_use(), w.controller->raster_memory_budget());
  EXPECT_LE(40 - placeholders(w), 8 + 5);
}

TEST_F(PageViewTest, CardsComeAtFinalSizeAndImagesOnlyForCardsInSight) {
  FakeWindow w;
  w.rail.visible = {5, 6};
  fixtures::write_pdf(tmp.file("d.pdf"), 20);
  w.controller->load_pdf(tmp.file("d.pdf"), 0);
  w.pages->update_thumbnails();
  ASSERT_EQ(w.rail.cards.size(), 20);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(w.rail.cards[i].size(), w.controller->thumbnail_size(i));
  w.run_progressive();
  // The cards in sight, and the card of the page in view (0) as its raster arrives.
  EXPECT_EQ(w.rail.updates.keys(), (QList<int>{0, 5, 6}));

  w.rail.visible = {12};
  w.pages->on_thumbnails_scrolled();
  w.run_progressive();
  EXPECT_EQ(w.rail.updates.keys(), (QList<int>{0, 5, 6, 12}));
}

TEST_F(PageViewTest, ThumbnailRebuildKeepsAMultiSelection) {
  FakeWindow w;
  open(w, 5);
  w.rail.selected = {3, 0, 2};
  w.rail.primary = 2;
  w.pages->update_thumbnails();
  EXPECT_EQ(w.rail.selected, (QList<int>{0, 2, 3}));
  EXPECT_EQ(w.rail.primary, 2);
}

TEST_F(PageViewTest, FitToWidthAndPageArithmetic) {
  FakeWindow w(QSize(120, 300));
  open(w, 2);
  w.pages->fit_current_page_to_width();
  const double widest = w.page_items[0].rect.width();
  EXPECT_DOUBLE_EQ(w.view->transform().m11(), 100.0 / widest) << "at least 100 pixels are given to the page";
  EXPECT_DOUBLE_EQ(w.current_zoom, 100.0 / widest);

  FakeWindow big(QSize(840, 640));
  open(big, 2);
  big.pages->fit_current_page_to_page();
  const QRectF r = big.page_items[0].rect;
  EXPECT_DOUBLE_EQ(big.view->transform().m11(), std::min(800 / r.width(), 600 / r.height()));
  EXPECT_FALSE(big.fit_to_width_mode);
  big.pages->toggle_fit_mode();
  EXPECT_TRUE(big.fit_to_width_mode);
  EXPECT_DOUBLE_EQ(big.view->transform().m11(), 800 / r.width());
}

// Fitted to width the page lies across the view with its margins, its left edge in
// sight, and the view scrolls only up and down, however small the page is drawn;
// a zoom step gives the view the whole scene again.
TEST_F(PageViewTest, FitToWidthShowsThePageWithoutScrollingSideways) {
  const struct {
    const char* name;
    QSizeF size;
  } rows[] = {
      {"an A4 page", QSizeF(595, 842)},
      {"a small wide page", QSizeF(200, 50)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakeWindow w(QSize(900, 600));
    open(w, 1, row.size);
    w.pump();
    w.pages->fit_current_page_to_width();
    QCoreApplication::processEvents();
    const QRect page = w.view->mapFromScene(w.page_items[0].rect).boundingRect();
    const int width = w.view->viewport()->width();
    EXPECT_GE(page.left(), 0) << "the page's left edge is cut off";
    EXPECT_LE(page.right(), width);
    EXPECT_NEAR(page.left(), width - 1 - page.right(), 2) << "the margins are even";
    QScrollBar* across = w.view->horizontalScrollBar();
    EXPECT_EQ(across->minimum(), across->maximum())
        << "a sideways range of " << across->maximum() - across->minimum();

    w.pages->safe_zoom_in();
    QCoreApplication::processEvents();
    EXPECT_GT(across->maximum(), across->minimum()) << "zoomed in, the page can be scrolled across";
  }
}

TEST_F(PageViewTest, ZoomStepsAndTheirBounds) {
  FakeWindow w;
  open(w, 1);
  auto set_scale = [&](double s) {
    w.view->resetTransform();
    w.view->scale(s, s);
    w.current_zoom = s;
  };
  set_scale(4.95);
  w.pages->safe_zoom_in();
  EXPECT_NEAR(w.view->transform().m11(), 5.445, 1e-9);
  EXPECT_NEAR(w.current_zoom, 5.445, 1e-9);
  w.pages->safe_zoom_in();
  EXPECT_NEAR(w.view->transform().m11(), 5.445, 1e-9);

  set_scale(0.16);
  w.pages->safe_zoom_out();
  EXPECT_NEAR(w.view->transform().m11(), 0.144, 1e-9);
  w.pages->safe_zoom_out();
  EXPECT_NEAR(w.view->transform().m11(), 0.144, 1e-9);

  w.current_zoom = 0.7567;
  w.fit_to_width_mode = true;
  w.pages->update_zoom_status();
  EXPECT_EQ(w.zoom_status, "🔍 Zoom: 75% (Fit Width)");
  w.fit_to_width_mode = false;
  w.pages->update_zoom_status();
  EXPECT_EQ(w.zoom_status, "🔍 Zoom: 75% (Fit Page)");
}

TEST_F(PageViewTest, PinchIsClampedPerStepAndInTotal) {
  FakeWindow w;
  open(w, 1);
  struct Case {
    double value;
    double factor;
  };
  for (const Case c : {Case{2.0, 1.25}, Case{-1.0, 0.8}, Case{0.2, 1.05}}) {
    w.view->resetTransform();
    w.current_zoom = 1.0;
    w.pages->apply_pinch(c.value);
    EXPECT_NEAR(w.view->transform().m11(), c.factor, 1e-9) << c.value;
    EXPECT_NEAR(w.current_zoom, c.factor, 1e-9);
  }
  w.current_zoom = 19.0;
  w.pages->apply_pinch(2.0);
  EXPECT_DOUBLE_EQ(w.current_zoom, 20.0);

  // Through the viewport's event filter, as a trackpad delivers it.
  w.view->resetTransform();
  w.current_zoom = 1.0;
  QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2,
                            QPointF(10, 10), QPointF(10, 10), QPointF(10, 10), 2.0, QPointF());
  EXPECT_TRUE(w.pages->eventFilter(w.view->viewport(), &pinch));
  EXPECT_NEAR(w.current_zoom, 1.25, 1e-9);
}

TEST_F(PageViewTest, PageUnderAPointAndTheCurrentPage) {
  FakeWindow w;
  open(w, 3);
  const QRectF p0 = w.page_items[0].rect;
  const QRectF p1 = w.page_items[1].rect;
  EXPECT_EQ(w.pages->get_page_index_at_scene_point(p1.center()), 1);
  EXPECT_EQ(w.pages->get_page_index_at_scene_point(QPointF(5, p1.center().y())), 1)
      << "beside the page, in its band";
  EXPECT_EQ(w.pages->get_page_index_at_scene_point(QPointF(50, p0.bottom() + 5)), 0)
      << "gap, nearer page 1's edge";
  EXPECT_EQ(w.pages->get_page_index_at_scene_point(QPointF(50, p1.top() - 5)), 1);
  EXPECT_EQ(w.pages->get_page_index_at_scene_point(QPointF(50, -100)), 0);

  EXPECT_EQ(w.pages->sync_current_page_from_viewport(p1.center()), 1);
  EXPECT_EQ(w.current_page_number, 1);
  EXPECT_EQ(w.page_status, "📄 Page: 2 / 3");
  EXPECT_EQ(w.workspace_page, 2);

  // While the rail moves pages, scrolling does not change the current page.
  w.is_dragging = true;
  w.view->centerOn(w.page_items[2].rect.center());
  w.pages->on_view_scrolled();
  EXPECT_EQ(w.current_page_number, 1);
  w.is_dragging = false;
  w.pages->on_view_scrolled();
  EXPECT_EQ(w.current_page_number, 2);
}

TEST_F(PageViewTest, TagAnchor) {
  FakeWindow w;
  EXPECT_EQ(w.pages->get_viewport_tag_anchor(), std::make_tuple(1, 0.5, 0.45));
  open(w, 3, QSizeF(300, 400));
  w.pages->fit_current_page_to_width();
  w.view->scale(20, 20);  // zoomed in, so the view can centre near a page edge
  const QRectF p1 = w.page_items[1].rect;
  w.view->centerOn(QPointF(p1.x() + p1.width() * 0.01, p1.center().y()));
  const auto [page, rx, ry] = w.pages->get_viewport_tag_anchor();
  EXPECT_EQ(page, 2);
  EXPECT_DOUBLE_EQ(rx, 0.05);
  EXPECT_NEAR(ry, 0.5, 0.02);

  const QRectF p0 = w.page_items[0].rect;
  w.view->centerOn(QPointF(p0.center().x(), p0.bottom() + 12));  // in the gap
  const auto [gap_page, gx, gy] = w.pages->get_viewport_tag_anchor();
  EXPECT_EQ(gap_page, 1);
  EXPECT_DOUBLE_EQ(gx, 0.5);
  EXPECT_DOUBLE_EQ(gy, 0.45);
}

TEST_F(PageViewTest, ClickMakesAPageCurrentWithoutScrolling) {
  FakeWindow w(QSize(400, 300));
  open(w, 3);
  w.pump();
  const QRectF p1 = w.page_items[1].rect;
  w.view->centerOn(p1.center());
  const int v = w.view->verticalScrollBar()->value();
  const QPoint at = w.view->mapFromScene(p1.center());
  QTest::mousePress(w.view->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(w.current_page_number, 1);
  EXPECT_EQ(w.view->verticalScrollBar()->value(), v);
  QTest::mouseRelease(w.view->viewport(), Qt::LeftButton, {}, at);
}

namespace {

// The view as the user sees it.
QImage grab_view(VeskGraphicsView* view) {
  QImage image(view->viewport()->size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  view->render(&painter, QRectF(image.rect()), view->viewport()->rect());
  return image;
}

}  // namespace

TEST_F(PageViewTest, ThinStrokesSurviveAPageShownSmallerThanItsRaster) {
  // Hairlines one raster pixel wide; at 43 % most fall between sampled pixels
  // unless the page is smoothed and drawn again at the size it is shown.
  pdf::Document d = pdf::Document::new_document();
  const int p = d.new_page(-1, QSizeF(595, 842));
  std::vector<double> xs;
  for (int k = 0; k < 40; ++k) {
    xs.push_back(40 + 12.7 * k);
    d.draw_rect(p, QRectF(xs.back(), 100, 0.5, 600), Qt::black);
  }
  d.save_to_path(tmp.file("lines.pdf"));

  FakeWindow w(QSize(552, 700));
  w.controller->load_pdf(tmp.file("lines.pdf"));
  w.pages->display_all_pages();
  w.pump();  // the layout's own fit
  w.pages->fit_current_page_to_width();
  ASSERT_NEAR(w.view->transform().m11(), 0.43, 0.01);
  w.pages->refresh_pages_in_view();
  // Drawn off the window's thread; the result comes queued.
  w.pages->wait_for_view_renders();
  w.pump();
  EXPECT_FALSE(w.page_items[0].item->screen_raster().isNull());

  const QImage shown = grab_view(w.view);
  const PageItem& page = w.page_items[0];
  int missing = 0;
  for (double x : xs) {
    const QPointF scene_point(page.rect.x() + (x + 0.25) * page.display_scale * w.controller->max_render_scale(),
                              page.rect.y() + 300 * w.controller->max_render_scale());
    const QPoint at = w.view->mapFromScene(scene_point);
    int darkest = 255;
    for (int dx = -1; dx <= 1; ++dx) darkest = std::min(darkest, qGray(shown.pixel(at.x() + dx, at.y())));
    if (darkest > 200) ++missing;
  }
  EXPECT_EQ(missing, 0) << "hairlines lost at 43 %";

  // Shown at or above raster size, the raster itself is drawn.
  w.view->resetTransform();
  w.pages->refresh_pages_in_view();
  EXPECT_TRUE(w.page_items[0].item->screen_raster().isNull());
}

TEST_F(PageViewTest, FitToPageShowsTheCurrentPageWholeAndAResizeFitsAgain) {
  FakeWindow w(QSize(640, 480));
  open(w, 4);
  w.pages->fit_current_page_to_width();  // the view shows the top of page 1
  w.current_page_number = 2;
  w.pages->fit_current_page_to_page();
  auto visible = [&] { return w.view->mapToScene(w.view->viewport()->rect()).boundingRect(); };
  EXPECT_TRUE(visible().contains(w.page_items[2].rect)) << "page 3 is shown whole";

  struct Step {
    bool width_mode;
    QSize size;
  };
  for (const Step& step : {Step{false, QSize(500, 700)}, Step{true, QSize(900, 500)}}) {
    if (step.width_mode) {
      w.pages->fit_current_page_to_width();
    } else {
      w.pages->fit_current_page_to_page();
    }
    w.view->resize(step.size);
    QCoreApplication::processEvents();
    const QRectF r = w.page_items[2].rect;
    const QSize vp = w.view->viewport()->size();
    const double expected = step.width_mode
                                ? (vp.width() - 40) / r.width()
                                : std::min((vp.width() - 40) / r.width(), (vp.height() - 40) / r.height());
    EXPECT_DOUBLE_EQ(w.view->transform().m11(), expected) << (step.width_mode ? "width" : "page");
    EXPECT_EQ(w.fit_to_width_mode, step.width_mode);
    if (!step.width_mode) {
      EXPECT_TRUE(visible().contains(r));
    }
  }

  // After a manual zoom no fit is in force: a resize keeps the scale.
  w.pages->safe_zoom_in();
  const double zoomed = w.view->transform().m11();
  w.view->resize(QSize(700, 600));
  QCoreApplication::processEvents();
  EXPECT_DOUBLE_EQ(w.view->transform().m11(), zoomed);
  EXPECT_FALSE(w.pages->fit_active());
}

// A zoom step keeps the place the user looks at: around the mouse while it is over
// the pages, around the view's centre when it is elsewhere. Left on the scroll bar
// after dragging it, the mouse's last point over the pages lies where the view was
// before the drag; zooming there jumped pages away.
TEST_F(PageViewTest, ZoomStepKeepsThePlaceInSight) {
  struct Case {
    const char* name;
    bool mouse_on_bar;  // else over the pages, at the drop point
    bool zoom_in;
  } cases[] = {
      {"in, mouse left on the scroll bar", true, true},
      {"out, mouse left on the scroll bar", true, false},
      {"in, mouse over the pages", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWindow w;
    w.view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    open(w, 8);
    w.pump();
    w.pages->fit_current_page_to_width();
    QWidget* viewport = w.view->viewport();
    QScrollBar* bar = w.view->verticalScrollBar();
    auto move_mouse = [](QWidget* over, QPoint at) {
      QCursor::setPos(over->mapToGlobal(at));
      QTest::mouseMove(over, at);
    };
    // The mouse over the first page, then onto the bar, which is dragged to page 5.
    move_mouse(viewport, QPoint(viewport->width() / 2, 40));
    move_mouse(bar, bar->rect().center());
    ASSERT_TRUE(w.view->underMouse());
    ASSERT_FALSE(viewport->underMouse());
    bar->setValue(w.view->mapFromScene(w.page_items[5].rect.topLeft()).y() + bar->value());
    const QPoint drop = viewport->rect().center() + QPoint(0, viewport->height() / 4);
    if (!c.mouse_on_bar) {
      move_mouse(viewport, drop);
      ASSERT_TRUE(viewport->underMouse());
    }
    // The scene point that must stay where it is on screen.
    const QPoint kept_at = c.mouse_on_bar ? viewport->rect().center() : drop;
    const QPointF kept = w.view->mapToScene(kept_at);
    ASSERT_EQ(w.pages->get_page_index_at_scene_point(kept), 5);
    if (c.zoom_in)
      w.pages->safe_zoom_in();
    else
      w.pages->safe_zoom_out();
    const QPointF now = w.view->mapToScene(kept_at);
    // Zoomed out, pages narrower than the view are centred across it: only the height holds.
    if (c.zoom_in) {
      EXPECT_NEAR(now.x(), kept.x(), 2.0);
    }
    EXPECT_NEAR(now.y(), kept.y(), 2.0);
    EXPECT_EQ(w.view->transformationAnchor(), QGraphicsView::AnchorUnderMouse);
  }
}

TEST_F(PageViewTest, FailedPageIsMarkedAndTriedAgainOnceAfterAZoomChange) {
  FakeWindow w;
  w.pages->navigation_hold_ms = 0;
  w.pages->zoom_settle_ms = 60000;         // refreshed by hand below, never by the settle timer meanwhile
  w.controller->set_render_time_limit_ms(0);  // every render runs out of time
  open(w, 3, QSizeF(300, 400), 0);
  w.pump();  // the layout's own fit
  w.pages->fit_current_page_to_width();
  w.pages->refresh_pages_in_view();
  ASSERT_TRUE(w.controller->render_failed(0));
  EXPECT_TRUE(w.page_items[0].item->failed());

  // It would draw now, but visits and scrolls do not try it again...
  w.controller->set_render_time_limit_ms(PDFController::RENDER_TIME_LIMIT_MS);
  w.pages->scroll_to_page(0);
  w.pages->refresh_pages_in_view();
  EXPECT_TRUE(w.page_items[0].item->is_placeholder());
  // ...a change of zoom does, once, off the window's thread: a page that
  // takes seconds does not hold the window at any zoom step.
  w.pages->safe_zoom_out();
  w.pages->refresh_pages_in_view();
  EXPECT_TRUE(w.pages->view_render_running(0));
  EXPECT_TRUE(w.page_items[0].item->screen_raster().isNull()) << "the placeholder until it is drawn";
  w.pages->wait_for_view_renders();
  w.pump();
  EXPECT_FALSE(w.page_items[0].item->screen_raster().isNull());
  EXPECT_FALSE(w.page_items[0].item->failed());
  // Without another change of zoom it is not tried again, and a later
  // refresh (the settle timer's, a scroll) leaves the drawn page unmarked.
  w.pages->refresh_pages_in_view();
  EXPECT_FALSE(w.pages->view_render_running(0));
  EXPECT_FALSE(w.page_items[0].item->screen_raster().isNull());
  EXPECT_FALSE(w.page_items[0].item->failed());
}

// Scrolling through a document frees rasters the pool keeps for the next
// page; once the background render has gone quiet they go back to the system.
TEST_F(PageViewTest, MemoryKeptForTheNextPageGoesOnceTheRenderIsQuiet) {
  FakeWindow w(QSize(640, 480));
  w.pages->navigation_hold_ms = 0;
  w.pages->quiet_release_ms = 0;
  fixtures::write_pdf(tmp.file("quiet.pdf"), 8, QSizeF(595, 842));
  w.loader->load_pdf_file(tmp.file("quiet.pdf"), true);
  ASSERT_TRUE(w.controller->has_document());
  w.pages->quiet_release_ms = 60000;  // not while scrolling
  for (int i = 0; i < 8; ++i) {
    w.pages->scroll_to_page(i, false, true);
    w.run_progressive();
  }
  w.pages->wait_for_view_renders();
  w.pump();
  ASSERT_GT(pdf::spare_raster_bytes(), 0u) << "the rasters given up wait in the pool";

  w.pages->quiet_release_ms = 0;
  w.pages->scroll_to_page(0, false, true);
  w.run_progressive();
  w.pump();
  EXPECT_EQ(pdf::spare_raster_bytes(), 0u);
  EXPECT_FALSE(w.page_items[0].item->is_placeholder()) << "the pages in view keep theirs";
}

// While the view scrolls, the page just beyond the reach in the direction it
// moves is drawn before it comes in, the one behind is not; a jump draws
// nothing ahead, and once the view settles the pages drawn ahead go again.
TEST_F(PageViewTest, AScrollDrawsTheNextPageAheadInItsDirectionUntilTheViewSettles) {
  FakeWindow w(QSize(640, 480));
  w.pages->navigation_hold_ms = 0;
  w.pages->zoom_settle_ms = 60000;  // settled only when the test says so
  // Short pages: the reach ahead holds several.
  fixtures::write_pdf(tmp.file("ahead.pdf"), 30, QSizeF(595, 300));
  QSet<int> drawn;
  w.controller->set_render_observer([&drawn](int page, double) { drawn.insert(page); });
  w.loader->load_pdf_file(tmp.file("ahead.pdf"), true);
  ASSERT_TRUE(w.controller->has_document());
  w.run_progressive();
  const auto settle = [&w] {
    w.pages->zoom_settle_ms = 0;
    w.pages->on_view_scrolled();
    w.run_progressive();
    w.pump();
    w.pages->zoom_settle_ms = 60000;
  };
  const auto drawn_beyond_reach = [&w, &drawn] {
    const auto [first, last] = w.pages->visible_page_range(PageViewController::DRAW_AHEAD_VIEWS);
    QList<int> pages;
    for (int i : drawn)
      if (i < first || i > last) pages << i;
    return pages;
  };
  EXPECT_TRUE(drawn_beyond_reach().isEmpty()) << "nothing is drawn ahead at the open";

  drawn.clear();
  w.pages->scroll_to_page(15, false, true);
  w.run_progressive();
  EXPECT_EQ(w.pages->scroll_direction(), 0);
  EXPECT_TRUE(drawn_beyond_reach().isEmpty()) << "a jump draws nothing ahead";
  w.pages->wait_for_view_renders();
  settle();

  for (const int direction : {1, -1}) {
    SCOPED_TRACE(direction > 0 ? "down" : "up");
    drawn.clear();
    QScrollBar* bar = w.view->verticalScrollBar();
    bar->setValue(bar->value() + direction * w.view->viewport()->height() / 4);
    w.run_progressive();
    EXPECT_EQ(w.pages->scroll_direction(), direction);
    const auto [first, last] = w.pages->visible_page_range(PageViewController::DRAW_AHEAD_VIEWS);
    const int ahead = direction > 0 ? last + 2 : first - 2;
    const int behind = direction > 0 ? first - 2 : last + 2;
    EXPECT_TRUE(drawn.contains(ahead)) << "page " << ahead << " is drawn before it comes in";
    EXPECT_FALSE(w.controller->page_pixmaps()[ahead].isNull());
    EXPECT_FALSE(drawn.contains(behind)) << "page " << behind;

    settle();
    EXPECT_EQ(w.pages->scroll_direction(), 0);
    const auto [kept_first, kept_last] = w.pages->visible_page_range(PageViewController::DRAW_AHEAD_VIEWS);
    for (int i = 0; i < w.page_items.size(); ++i) {
      const bool near = i >= kept_first - PDFController::SHOWN_MARGIN_PAGES &&
                        i <= kept_last + PDFController::SHOWN_MARGIN_PAGES;
      if (!near) {
        EXPECT_TRUE(w.controller->page_pixmaps()[i].isNull()) << "page " << i << " went on settling";
      }
      if (i >= kept_first && i <= kept_last) {
        EXPECT_FALSE(w.page_items[i].item->is_placeholder()) << "page " << i;
      }
    }
  }
  w.controller->set_render_observer(nullptr);
}

// A page drawn while the view was small (a window still taking its size at
// launch) is drawn again when the view grows: that drawing becomes its raster,
// not a second picture of the page beside the first.
TEST_F(PageViewTest, APageDrawnForASmallerViewKeepsOnlyItsDrawingForTheGrownView) {
  FakeWindow w(QSize(400, 300));
  w.pages->zoom_settle_ms = 0;
  fixtures::write_pdf(tmp.file("grow.pdf"), 3, QSizeF(595, 842));
  w.loader->load_pdf_file(tmp.file("grow.pdf"), true);
  ASSERT_TRUE(w.controller->has_document());
  w.run_progressive();
  const int small = w.controller->page_pixmaps()[0].width();
  ASSERT_GT(small, 0);

  w.widget.resize(1000, 700);
  w.view->resize(1000, 700);
  w.pump();
  w.pages->refresh_pages_in_view();
  w.pages->wait_for_view_renders();
  w.pump();
  const QSize grown =
      w.controller->raster_size_for(w.controller->page_size(0), w.controller->render_scale(0));
  ASSERT_GT(grown.width(), small);
  EXPECT_EQ(w.controller->page_pixmaps()[0].size(), grown);
  EXPECT_EQ(w.page_items[0].item->pixmap().size(), grown);
  EXPECT_TRUE(w.page_items[0].item->screen_raster().isNull()) << "no second picture of the page";
  qint64 bytes = 0;
  for (const QPixmap& raster : w.controller->page_pixmaps())
    bytes += qint64(raster.width()) * raster.height() * 4;
  EXPECT_EQ(w.controller->raster_bytes_in_use(), bytes);
}

// A page in view is drawn for its zoom off the window's thread: the page
// keeps what it showed until the drawing is done, and a zoom change stops the
// drawing in flight, whose result never reaches the page.
TEST_F(PageViewTest, APageInViewIsDrawnForItsZoomOffTheWindowsThreadAndAZoomChangeStopsIt) {
  FakeWindow w(QSize(640, 480));
  w.pages->zoom_settle_ms = 60000;  // refreshed by hand below
  open(w, 2, QSizeF(595, 842));
  w.run_progressive();
  w.pump();

  QSemaphore started;
  QSemaphore go;
  std::atomic<int> calls{0};
  std::atomic<bool> on_window_thread{false};
  QThread* const window_thread = QThread::currentThread();
  w.controller->set_render_observer([&](int, double) {
    if (QThread::currentThread() == window_thread) {
      on_window_thread = true;  // never held: that would hold the window
      return;
    }
    if (calls.fetch_add(1) == 0) {
      started.release();
      go.acquire();  // the slow page: held until the test lets it go
    }
  });
  PagePixmapItem* item = w.page_items[0].item;
  const QPixmap before = item->pixmap();

  w.pages->safe_zoom_out();
  w.pages->refresh_pages_in_view();
  // A guard against a drawing on this thread, which would never come: no timing is asserted.
  ASSERT_TRUE(started.tryAcquire(1, 60000)) << "no drawing started off the window's thread";
  EXPECT_TRUE(w.pages->view_render_running(0));
  EXPECT_TRUE(item->screen_raster().isNull()) << "the page shows what it had until the drawing is done";
  EXPECT_EQ(item->pixmap().cacheKey(), before.cacheKey());

  w.pages->safe_zoom_out();
  EXPECT_FALSE(w.pages->view_render_running(0)) << "the zoom change stopped the drawing";
  go.release();
  w.pages->wait_for_view_renders();
  w.pump();
  EXPECT_TRUE(item->screen_raster().isNull()) << "a stopped drawing never reaches the page";

  w.pages->refresh_pages_in_view();
  w.pages->wait_for_view_renders();
  w.pump();
  const double shown = w.view->transform().m11() * w.page_items[0].display_scale * w.controller->max_render_scale();
  EXPECT_FALSE(item->screen_raster().isNull());
  EXPECT_NEAR(item->screen_raster_scale(), shown, 1e-9);
  EXPECT_GE(calls.load(), 2);
  EXPECT_FALSE(on_window_thread.load()) << "pages in view are drawn off the window's thread";
  w.controller->set_render_observer(nullptr);
}

// A page drawn for the first time is drawn off the window's thread: it stays a
// placeholder, and the window serves its events, until the drawing is done.
TEST_F(PageViewTest, APageDrawnForTheFirstTimeIsDrawnOffTheWindowsThread) {
  struct Case {
    const char* name;
    int page;                                // the slow page
    std::function<void(FakeWindow&)> reach;  // what first draws it
  };
  const Case cases[] = {
      {"the open's first page", 0, [](FakeWindow&) {}},
      {"a move to a page not drawn yet", 7, [](FakeWindow& w) { w.pages->scroll_to_page(7, false, true); }},
      {"the background render", 2,
       [](FakeWindow& w) {
         bring_near(w, 2);
         w.pages->start_progressive_pdf_load();
         QElapsedTimer guard;
         guard.start();
         while (!w.controller->raster_in_flight(2) && guard.elapsed() < 60000) w.pump(1);
       }},
      // Recorded on the window's thread from the changed document, drawn off it.
      {"a page of a changed document", 7,
       [](FakeWindow& w) {
         w.controller->edit_pages([](pdf::Document& doc) { doc.rotate_page(7, 90); });
         w.controller->set_changed(true);
         w.controller->reload_all_pages();
         w.pages->scroll_to_page(7, false, true);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWindow w(QSize(640, 480));
    w.pages->navigation_hold_ms = 0;
    w.controller->set_first_raster_wait_ms(0);  // the window never waits for it here
    QSemaphore started;
    QSemaphore go;
    std::atomic<bool> slow_on_window_thread{false};
    QThread* const window_thread = QThread::currentThread();
    w.controller->set_render_observer([&](int page, double) {
      if (page != c.page) return;
      if (QThread::currentThread() == window_thread) {
        slow_on_window_thread = true;  // never held: that would hold the window
        return;
      }
      started.release();
      go.acquire();  // the slow page: held until the test lets it go
    });
    const QString path = tmp.file("slow.pdf");
    fixtures::write_pdf(path, 10, QSizeF(595, 842));
    w.loader->load_pdf_file(path, true);
    ASSERT_TRUE(w.controller->has_document());
    c.reach(w);
    ASSERT_FALSE(slow_on_window_thread.load()) << "the page was drawn on the window's thread";
    // A guard against a drawing that never starts: no timing is asserted.
    ASSERT_TRUE(started.tryAcquire(1, 60000)) << "no drawing started off the window's thread";

    bool served = false;
    QTimer::singleShot(0, [&served] { served = true; });
    w.pump();
    EXPECT_TRUE(served) << "the window serves its events while the page is drawn";
    EXPECT_TRUE(w.page_items[c.page].item->is_placeholder()) << "the page shows its placeholder meanwhile";
    EXPECT_TRUE(w.controller->raster_in_flight(c.page));

    go.release();
    QElapsedTimer guard;
    guard.start();
    while (w.page_items[c.page].item->is_placeholder() && guard.elapsed() < 60000) w.pump(1);
    EXPECT_FALSE(w.page_items[c.page].item->is_placeholder()) << "the raster arrived";
    EXPECT_FALSE(w.controller->page_pixmaps()[c.page].isNull());
    EXPECT_FALSE(w.controller->render_failed(c.page));
    w.controller->set_render_observer(nullptr);
  }
}

// Pages the rasters' budget leaves out show small previews, drawn off the
// window's thread like the rail's cards; the previews keep to their own budget
// and follow the pages when one is deleted.
TEST_F(PageViewTest, PagesWithoutRastersShowPreviewsDrawnOffTheWindowsThread) {
  FakeWindow w(QSize(640, 480));
  w.pages->navigation_hold_ms = 0;
  std::atomic<int> on_window_thread{0};
  std::atomic<int> drawn{0};
  QThread* const window_thread = QThread::currentThread();
  w.controller->set_picture_observer([&](int, int) {
    ++drawn;
    if (QThread::currentThread() == window_thread) ++on_window_thread;
  });
  fixtures::write_pdf(tmp.file("long.pdf"), 40, QSizeF(300, 400));
  const QSize raster = w.controller->raster_size_for(QSizeF(300, 400), w.controller->max_render_scale());
  w.controller->set_raster_memory_budget(qint64(raster.width()) * raster.height() * 4 * 6);
  w.loader->load_pdf_file(tmp.file("long.pdf"), true);
  ASSERT_TRUE(w.controller->has_document());
  w.run_progressive();

  EXPECT_TRUE(w.page_items[39].item->is_placeholder()) << "far pages keep no raster";
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    if (!w.page_items[i].item->is_placeholder()) continue;
    ASSERT_FALSE(w.controller->page_preview(i).isNull());
    EXPECT_EQ(w.page_items[i].item->preview().cacheKey(), w.controller->page_preview(i).cacheKey());
    EXPECT_EQ(w.controller->page_preview(i).width(), PDFController::PREVIEW_WIDTH);
  }
  EXPECT_GT(drawn.load(), 0) << "previews of pages never drawn in full, and cards in sight";
  EXPECT_EQ(on_window_thread.load(), 0) << "a preview or card was drawn on the window's thread";
  EXPECT_FALSE(w.rail.updates.isEmpty());

  // A page giving its raster up to the budget keeps its picture, small.
  w.pages->scroll_to_page(39, false, true);
  w.run_progressive();
  ASSERT_TRUE(w.page_items[0].item->is_placeholder());
  EXPECT_FALSE(w.page_items[0].item->preview().isNull());

  // The page a preview stands for is the page it shows after a deletion too.
  const qint64 second = w.controller->page_preview(1).cacheKey();
  const qint64 last = w.controller->page_preview(39).cacheKey();
  w.controller->delete_page(0);
  w.pages->display_all_pages();
  EXPECT_EQ(w.page_items[0].item->preview().cacheKey(), second);
  EXPECT_EQ(w.page_items[38].item->preview().cacheKey(), last);
  // So after a move, once the page lists are rebuilt.
  const PagePictures before = w.controller->page_previews();
  w.controller->edit_pages([](pdf::Document& doc) { doc.move_page(0, 38); });
  w.controller->set_changed(true);
  w.controller->load_page_pixmaps(0);
  w.controller->carry_previews(before, OverlayPageMap::after_moves(39, {{0, 38}}));
  w.pages->display_all_pages();
  EXPECT_EQ(w.page_items[38].item->preview().cacheKey(), second);
  EXPECT_EQ(w.page_items[37].item->preview().cacheKey(), last);

  // A budget for five previews: those nearest the view, wherever it goes.
  w.controller->set_picture_observer(nullptr);
  const QSize preview = w.controller->page_preview(0).size();
  w.controller->set_preview_memory_budget(qint64(preview.width()) * preview.height() * 4 * 5);
  w.loader->load_pdf_file(tmp.file("long.pdf"), true);
  w.run_progressive();
  w.pages->scroll_to_page(30, false, true);
  w.run_progressive();
  EXPECT_LE(w.controller->preview_bytes_in_use(), w.controller->preview_memory_budget());
  int kept = 0;
  for (int i = 0; i < 40; ++i) {
    if (w.controller->page_preview(i).isNull()) continue;
    ++kept;
    EXPECT_LE(std::abs(i - 30), 10) << i;
  }
  EXPECT_GT(kept, 0);
}

// The background render waits for the page it sent off the window's thread; a
// move to that page may take the raster first, and the render still goes on.
TEST_F(PageViewTest, TheBackgroundRenderGoesOnWhenAMoveToAPageTookTheRasterItWaitedFor) {
  FakeWindow w(QSize(640, 480));
  w.pages->navigation_hold_ms = 0;
  QSemaphore started;
  QSemaphore go;
  w.controller->set_render_observer([&](int page, double) {
    if (page != 1 || QThread::currentThread() == qApp->thread()) return;
    started.release();
    go.acquire();
  });
  const QString path = tmp.file("ten.pdf");
  fixtures::write_pdf(path, 10, QSizeF(595, 842));
  w.loader->load_pdf_file(path, true);
  ASSERT_TRUE(w.controller->has_document());
  bring_near(w, 1);
  QElapsedTimer guard;
  guard.start();
  while (!started.tryAcquire() && guard.elapsed() < 60000) w.pump(1);  // a guard, not a timing
  ASSERT_TRUE(w.controller->raster_in_flight(1))
      << "the background render sent page 2 off the window's thread";
  go.release();
  w.controller->set_first_raster_wait_ms(600000);  // a bound: the move waits for the raster and takes it
  w.pages->scroll_to_page(1, false, true);
  EXPECT_FALSE(w.page_items[1].item->is_placeholder());
  w.controller->set_render_observer(nullptr);

  w.run_progressive();
  EXPECT_FALSE(w.pages->progressive_load_running()) << "the background render was left waiting";
  for (int i = 2; i < 10; ++i)
    EXPECT_FALSE(w.controller->page_preview(i).isNull()) << "previews after it: " << i;
}

// ---------------------------------------------------------------- long documents

namespace {

// The column's places as a layout with every page's size read gives them.
QList<QRectF> full_layout(const pdf::Document& doc, double render_scale) {
  std::vector<QSize> rasters;
  std::vector<double> widths;
  for (const auto& size : doc.page_sizes()) {
    rasters.push_back(PDFController::raster_size_for(size.value_or(QSizeF(595, 842)), render_scale));
    widths.push_back(std::max(1, rasters.back().width()));
  }
  const double column = utils::choose_uniform_display_width(widths);
  QList<QRectF> rects;
  double y = 20;
  for (const QSize& raster : rasters) {
    const double height = std::max(1, raster.height()) * column / std::max(1, raster.width());
    rects.append(QRectF(20, y, column, height));
    y += height + 25;
  }
  return rects;
}

// A first stretch of A4 pages, then narrow portrait and landscape pages by
// turns: once those are read the column is narrower and every place moves.
std::vector<QSizeF> mixed_sizes(int pages, int uniform) {
  std::vector<QSizeF> sizes;
  for (int i = 0; i < pages; ++i)
    sizes.push_back(i < uniform ? QSizeF(595, 842) : i % 2 ? QSizeF(842, 595) : QSizeF(400, 842));
  return sizes;
}

void read_every_size(FakeWindow& w) {
  QElapsedTimer guard;
  guard.start();
  while (w.controller->page_sizes_unread() > 0 && guard.elapsed() < 20000) w.pump(1);
  w.pump();
}

void expect_column(FakeWindow& w, const char* what) {
  const QList<QRectF> want = full_layout(*w.controller->document(), w.controller->max_render_scale());
  ASSERT_EQ(w.page_items.size(), want.size()) << what;
  for (int i = 0; i < want.size(); ++i) {
    ASSERT_EQ(w.page_items[i].rect, want[i]) << what << ": page " << i;
    ASSERT_EQ(w.rail.cards.value(i).size(), w.controller->thumbnail_size(i)) << what << ": card " << i;
  }
}

}  // namespace

// An open reads the sizes of the pages it shows first, not of every page;
// the others are read after it, each once.
TEST_F(PageViewTest, AnOpenReadsTheSizesOfTheFirstPagesOnlyAndTheRestAfterIt) {
  FakeWindow w;
  const QString path = tmp.file("long.pdf");
  fixtures::write_pdf(path, 300, QSizeF(300, 400));
  QList<std::pair<int, int>> reads;
  w.controller->set_size_observer([&](int first, int count) { reads.append({first, count}); });
  w.loader->load_pdf_file(path, true);
  ASSERT_TRUE(w.controller->has_document());
  int read = 0;
  for (const auto& [first, count] : reads) read += count;
  EXPECT_LE(read, PDFController::OPEN_SIZE_PAGES + PageViewController::NEAR_PAGES + 1)
      << "the open read the sizes of pages it does not show";
  EXPECT_EQ(w.page_items.size(), 300);
  EXPECT_EQ(w.rail.cards.size(), 300) << "every page has its place in the rail";

  read_every_size(w);
  std::vector<int> times(300, 0);
  for (const auto& [first, count] : reads)
    for (int i = first; i < first + count; ++i) ++times[static_cast<size_t>(i)];
  for (int i = 0; i < 300; ++i) EXPECT_EQ(times[static_cast<size_t>(i)], 1) << "page " << i;
}

// Pages whose sizes differ from the size they stood at move the column once
// they are read: the places end as a layout of the known sizes gives them,
// and the page the reader looks at stays where it is on the screen.
TEST_F(PageViewTest, SizesReadAfterTheOpenPlaceEveryPageAndKeepThePageInView) {
  FakeWindow w;
  w.pages->navigation_hold_ms = 0;
  const QString path = tmp.file("mixed-long.pdf");
  fixtures::write_pdf(path, mixed_sizes(400, 100));
  // The reads after the open take several turns.
  w.controller->set_size_slice_pages(20);
  w.loader->load_pdf_file(path, true);
  ASSERT_TRUE(w.controller->has_document());
  w.pump(2);  // the open's own fit
  ASSERT_GT(w.controller->page_sizes_unread(), 0);
  // The reader looks at the middle of page 31.
  w.pages->scroll_to_page(30, false, true);
  QScrollBar* bar = w.view->verticalScrollBar();
  bar->setValue(bar->value() + 150);
  const int top_before = w.view->mapFromScene(w.page_items[30].rect.topLeft()).y();
  ASSERT_EQ(top_before, -150);
  ASSERT_NE(w.page_items.back().rect,
            full_layout(*w.controller->document(), w.controller->max_render_scale()).back())
      << "the fixture's late pages must move the column once read";

  read_every_size(w);
  expect_column(w, "after the reads");
  EXPECT_EQ(w.current_page_number, 30);
  EXPECT_NEAR(w.view->mapFromScene(w.page_items[30].rect.topLeft()).y(), top_before, 1)
      << "the page in view moved";

  // A move to a page far on, while its size is not read yet, puts it at its own size.
  FakeWindow far;
  far.pages->navigation_hold_ms = 0;
  far.loader->load_pdf_file(path, true);
  far.pages->scroll_to_page(351, false, true);
  EXPECT_EQ(far.page_items[351].rect.size(),
            full_layout(*far.controller->document(), far.controller->max_render_scale())[351].size());
  EXPECT_NEAR(far.view->mapFromScene(far.page_items[351].rect.topLeft()).y(), 0, 1);
  read_every_size(far);
  EXPECT_NEAR(far.view->mapFromScene(far.page_items[351].rect.topLeft()).y(), 0, 1);
  expect_column(far, "after a move far on");
}

// A page edit while the sizes are still being read lays out a column that
// ends right once they are.
TEST_F(PageViewTest, APageEditWhileSizesAreReadEndsWithTheRightColumn) {
  const QString path = tmp.file("mixed-edit.pdf");
  fixtures::write_pdf(path, mixed_sizes(300, 80));
  const std::vector<std::pair<const char*, std::function<void(FakeWindow&)>>> edits = {
      // Changed as the window's page operations change it: what the open
      // still draws from the file is not taken for the changed pages.
      {"rotate",
       [](FakeWindow& w) {
         w.controller->edit_pages([](pdf::Document& doc) { doc.rotate_page(150, 90); });
         w.controller->set_changed(true);
         w.controller->load_page_pixmaps(0);
       }},
      {"move",
       [](FakeWindow& w) {
         w.controller->edit_pages([](pdf::Document& doc) { doc.move_page(201, 2); });
         w.controller->set_changed(true);
         w.controller->load_page_pixmaps(0);
       }},
      {"delete", [](FakeWindow& w) { w.controller->delete_page(3); }},
      {"delete late", [](FakeWindow& w) { w.controller->delete_page(250); }},
  };
  for (const auto& [name, edit] : edits) {
    FakeWindow w;
    w.loader->load_pdf_file(path, true);
    ASSERT_TRUE(w.controller->has_document());
    // Part of the way through the reads.
    w.controller->read_page_sizes(0, 120);
    ASSERT_GT(w.controller->page_sizes_unread(), 0) << name;
    edit(w);
    w.pages->display_all_pages();
    w.pages->update_thumbnails();
    read_every_size(w);
    expect_column(w, name);
  }
}

namespace {

// A file whose page tree lists one A4 page object over and over: a very long
// document in a small file.
void write_one_page_listed(const QString& path, int pages) {
  QByteArray kids;
  for (int i = 0; i < pages; ++i) kids += i ? " 3 0 R" : "3 0 R";
  const QList<QByteArray> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Count " + QByteArray::number(pages) + " /Kids [" + kids + "] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"};
  const QByteArray data = testpdf::raw_pdf(objects);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(data), data.size());
}

}  // namespace

// A very long document of one page size keeps a few place records, not one a
// page; a page far down stands where the pages above put it and is found at
// its place, also once a page of another size stands among them.
TEST_F(PageViewTest, AVeryLongDocumentKeepsItsPlacesAsRunsAndFindsAPageFarDown) {
  const int count = 200000;
  const QString path = tmp.file("listed.pdf");
  write_one_page_listed(path, count);
  FakeWindow w;
  w.pages->navigation_hold_ms = 0;
  w.loader->load_pdf_file(path, true);
  ASSERT_TRUE(w.controller->has_document());
  w.pump(2);
  read_every_size(w);

  const auto check = [&w](int page, double expected_top, double height, const char* when) {
    const QRectF rect = w.page_items[page].rect;
    EXPECT_NEAR(rect.top(), expected_top, 0.01) << when;
    EXPECT_NEAR(rect.height(), height, 0.01) << when;
    EXPECT_EQ(w.page_items[page].index, page) << when;
    EXPECT_EQ(w.pages->get_page_index_at_scene_point(rect.center()), page) << when;
    EXPECT_EQ(w.pages->get_page_index_at_scene_point(QPointF(rect.center().x(), rect.bottom() + 1)), page)
        << when << ": in the gap below, nearer this page";
    EXPECT_EQ(w.pages->get_page_index_at_scene_point(QPointF(rect.center().x(), rect.top() - 1)), page)
        << when << ": in the gap above, nearer this page";
    w.pages->scroll_to_page(page, false, true);
    EXPECT_EQ(w.current_page_number, page) << when;
    EXPECT_EQ(w.pages->visible_page_range().first, page) << when;
    EXPECT_NEAR(w.view->mapFromScene(w.page_items[page].rect.topLeft()).y(), 0, 1) << when;
    ASSERT_NE(w.page_items[page].item, nullptr) << when;
    EXPECT_EQ(w.page_items[page].item->sceneBoundingRect().topLeft(), rect.topLeft()) << when;
    EXPECT_LE(int(w.page_items.items().size()), 4 * PageViewController::NEAR_PAGES) << when;
  };

  ASSERT_EQ(w.page_items.size(), count);
  EXPECT_LE(w.page_items.runs().size(), 2u);
  const QRectF first = w.page_items[0].rect;
  const double step = w.page_items[1].rect.top() - first.top();
  ASSERT_GT(step, first.height());
  check(150000, first.top() + 150000 * step, first.height(), "one size");

  // A landscape page among them: the pages below it move by what it adds.
  w.controller->edit_pages([](pdf::Document& doc) { doc.new_page(100000, QSizeF(842, 595)); });
  w.controller->set_changed(true);
  w.controller->load_page_pixmaps(0);
  w.pages->display_all_pages();
  w.pages->update_thumbnails();
  read_every_size(w);
  ASSERT_EQ(w.page_items.size(), count + 1);
  EXPECT_LE(w.page_items.runs().size(), 4u);
  const QRectF wide = w.page_items[100000].rect;
  ASSERT_LT(wide.height(), first.height() * 0.8);
  EXPECT_NEAR(wide.top(), first.top() + 100000 * step, 0.01);
  check(100000, wide.top(), wide.height(), "the landscape page");
  check(150001, wide.top() + wide.height() + w.page_spacing + 50000 * step, first.height(),
        "below the landscape page");
  check(99999, first.top() + 99999 * step, first.height(), "above the landscape page");
}
