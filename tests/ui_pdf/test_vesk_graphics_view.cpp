// The page view refuses smoothing, reports scale changes, zooms with
// Ctrl+wheel and lets the selected annotation take wheel and delete keys.
#include <gtest/gtest.h>

#include <QGraphicsRectItem>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "views/vesk_graphics_view.h"

namespace {

// The event goes to the viewport because a scroll area takes its wheel input there. sendEvent
// delivers it before returning, so callers can check the view at once. A positive dy turns the
// wheel away from the user, which zooms in.
void wheel(VeskGraphicsView& v, int dy, Qt::KeyboardModifiers mods) {
  QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, dy), Qt::NoButton, mods,
                Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(v.viewport(), &e);
}

}  // namespace

TEST(VeskGraphicsView, NeverSmoothsWhoeverAsks) {
  VeskGraphicsView v;
  EXPECT_FALSE(v.renderHints() & QPainter::Antialiasing);
  EXPECT_FALSE(v.renderHints() & QPainter::SmoothPixmapTransform);
  EXPECT_TRUE(v.renderHints() & QPainter::TextAntialiasing);
  // This set leaves out TextAntialiasing, yet line by line the checks below expect text smoothing
  // to survive, so the view cannot simply replace its hints with the requested ones.
  v.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  v.setRenderHint(QPainter::Antialiasing, true);
  v.setRenderHint(QPainter::SmoothPixmapTransform);
  EXPECT_FALSE(v.renderHints() & (QPainter::Antialiasing | QPainter::SmoothPixmapTransform));
  EXPECT_TRUE(v.renderHints() & QPainter::TextAntialiasing);
  // Only the two smoothing hints are refused; text antialiasing still follows an explicit request.
  v.setRenderHint(QPainter::TextAntialiasing, false);
  EXPECT_FALSE(v.renderHints() & QPainter::TextAntialiasing);
  EXPECT_EQ(v.layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(v.focusPolicy(), Qt::StrongFocus);
}

TEST(VeskGraphicsView, ScaleChangesAreReported) {
  QGraphicsScene scene(0, 0, 1000, 1000);
  VeskGraphicsView v(&scene);
  QSignalSpy spy(&v, &VeskGraphicsView::zoom_changed);
  v.scale(2.0, 2.0);
  v.resetTransform();
  // Stops the test here if a signal is absent, since spy[0] and spy[1] are indexed next.
  ASSERT_EQ(spy.size(), 2);
  EXPECT_DOUBLE_EQ(spy[0][0].toDouble(), 2.0);
  // The signal carries the resulting scale, not the factor applied: the reset reports 1.0, not
  // 0.5.
  EXPECT_DOUBLE_EQ(spy[1][0].toDouble(), 1.0);

  wheel(v, 120, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(v.transform().m11(), 1.1);
  wheel(v, -120, Qt::ControlModifier);
  // Steps multiply, so one notch in and one out give 1.1 * 0.9 = 0.99, not the starting 1.0.
  EXPECT_DOUBLE_EQ(v.transform().m11(), 1.1 * 0.9);
  EXPECT_EQ(spy.size(), 4);
  wheel(v, 120, Qt::NoModifier);  // plain wheel scrolls
  EXPECT_EQ(spy.size(), 4);
}

TEST(VeskGraphicsView, SelectedItemTakesTheWheelFirst) {
  QGraphicsScene scene(0, 0, 1000, 1000);
  VeskGraphicsView v(&scene);
  auto* item = scene.addRect(0, 0, 10, 10);
  // Qt ignores setSelected(true) on an item without this flag.
  item->setFlag(QGraphicsItem::ItemIsSelectable);
  item->setSelected(true);
  bool accept = true;
  int offered = 0;
  // The return value decides who gets the wheel: true keeps the scale at 1.0, false lets the view
  // zoom. Capturing accept by reference lets the test switch the answer later.
  v.selected_item_wheel_handler = [&](QGraphicsItem* it, QWheelEvent*) {
    EXPECT_EQ(it, item);
    ++offered;
    return accept;
  };
  wheel(v, 120, Qt::ControlModifier);
  EXPECT_EQ(offered, 1);
  EXPECT_DOUBLE_EQ(v.transform().m11(), 1.0);
  accept = false;
  wheel(v, 120, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(v.transform().m11(), 1.1) << "declined: the view zooms";
}

TEST(VeskGraphicsView, DeleteKeysGoToTheTextRemover) {
  VeskGraphicsView v;
  bool removed = true;
  int asked = 0;
  v.delete_selected_text_items = [&] {
    ++asked;
    return removed;
  };
  for (Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace}) QTest::keyClick(&v, key);
  EXPECT_EQ(asked, 2);
  QTest::keyClick(&v, Qt::Key_Escape);  // Escape deselects, it never removes a text
  EXPECT_EQ(asked, 2);
  removed = false;
  QTest::keyClick(&v, Qt::Key_Delete);
  // Delete is still offered when the handler returns false, making 2 + 1 = 3 calls; a letter key
  // adds none.
  QTest::keyClick(&v, Qt::Key_A);
  EXPECT_EQ(asked, 3);
}
