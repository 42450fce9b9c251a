// The pages rail: card geometry and layout, the selection rules and the
// keyboard, and the window's rebuild of the cards after page operations.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QSignalSpy>

#include "views/sidebar.h"

namespace {

QPixmap page_image(int w, int h) {
  QPixmap p(w, h);
  p.fill(Qt::white);
  return p;
}

TEST(SidebarCard, GeometryFollowsTheImage) {
  struct Case {
    QSize source;
    QSizeF image;
  };
  const Case cases[] = {
      {{224, 316}, {112, 158}},  // portrait, scaled down
      {{316, 224}, {111, 79}},   // landscape: the whole height fits, the width rounds down
      {{56, 79}, {112, 158}},    // small sources grow to the card width
  };
  for (const Case& c : cases) {
    ThumbnailGraphicsItem card(0, page_image(c.source.width(), c.source.height()), nullptr);
    EXPECT_EQ(card.image_rect(), QRectF(QPointF(3, 3), c.image));
    EXPECT_EQ(card.boundingRect(), QRectF(0, 0, c.image.width() + 6, c.image.height() + 28));
    EXPECT_EQ(card.label_rect(), QRectF(0, 3 + c.image.height(), c.image.width() + 6, 25));
  }
  ThumbnailGraphicsItem empty(0, QPixmap(), nullptr);
  EXPECT_TRUE(empty.boundingRect().isEmpty());
}

TEST(SidebarLayout, CardsStackCentredAndCloseUpOnRemoval) {
  SidebarWidget rail;
  rail.resize(200, 600);
  rail.show();
  for (int i = 0; i < 3; ++i) rail.add_thumbnail(i, page_image(224, 316));
  const double card_h = 158 + 28;
  const double vw = rail.thumbnail_view->viewport()->width();
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(rail.card(i)->pos().y(), 10 + i * (card_h + 10));
    EXPECT_DOUBLE_EQ(rail.card(i)->pos().x(), std::max(14.0, (vw - 118) / 2));
  }
  EXPECT_DOUBLE_EQ(rail.running_position(), 10 + 3 * (card_h + 10));

  rail.remove_thumbnail(0);
  EXPECT_EQ(rail.card_count(), 2);
  EXPECT_DOUBLE_EQ(rail.card(1)->pos().y(), 10);
  EXPECT_DOUBLE_EQ(rail.card(2)->pos().y(), 10 + card_h + 10);

  rail.clear_thumbnails();
  EXPECT_EQ(rail.card_count(), 0);
  EXPECT_DOUBLE_EQ(rail.running_position(), 10);
}

TEST(SelectionManager, SingleAdditiveAndRangeRules) {
  SelectionManager sel;
  QSignalSpy spy(&sel, &SelectionManager::selection_changed);
  QMap<int, bool> painted;
  for (int i = 0; i < 6; ++i) sel.register_thumbnail(i, [&painted, i](bool on) { painted[i] = on; });

  sel.select(2);
  EXPECT_EQ(sel.selected_indices(), QList<int>({2}));
  EXPECT_EQ(spy.takeLast(), QList<QVariant>({2, true}));

  sel.select(4, true, true);  // additive
  EXPECT_EQ(sel.selected_indices(), QList<int>({2, 4}));
  EXPECT_EQ(sel.selected_index(), 4);
  EXPECT_EQ(sel.anchor(), 2);
  EXPECT_EQ(spy.takeLast(), QList<QVariant>({4, false}));

  sel.select(5, true, false, true);  // range from the anchor
  EXPECT_EQ(sel.selected_indices(), QList<int>({2, 3, 4, 5}));
  EXPECT_EQ(sel.selected_index(), 5);
  EXPECT_TRUE(painted[3]);
  EXPECT_EQ(spy.takeLast(), QList<QVariant>({5, false}));
  spy.clear();
  sel.select(5, true, false, true);  // the same range: no signal
  EXPECT_TRUE(spy.isEmpty());

  sel.select(3, true, true);  // additive removal keeps it primary
  EXPECT_EQ(sel.selected_indices(), QList<int>({2, 4, 5}));
  EXPECT_EQ(sel.selected_index(), 3);
  EXPECT_FALSE(painted[3]);

  sel.select(0);  // a plain press leaves one page
  EXPECT_EQ(sel.selected_indices(), QList<int>({0}));
  EXPECT_FALSE(painted[5]);
  EXPECT_EQ(sel.anchor(), 0);

  sel.clear();
  EXPECT_TRUE(sel.selected_indices().isEmpty());
  EXPECT_FALSE(sel.selected_index());
  EXPECT_EQ(spy.takeLast(), QList<QVariant>({-1, false}));

  EXPECT_EQ(SelectionManager::get_next_index(0, -1, 3), std::nullopt);
  EXPECT_EQ(SelectionManager::get_next_index(1, 1, 3), 2);
  EXPECT_EQ(SelectionManager::get_next_index(2, 1, 3), std::nullopt);
}

TEST(SidebarKeyboard, StepsDeletesAndEnter) {
  SidebarWidget rail;
  rail.resize(200, 400);
  QSignalSpy selected(&rail, &SidebarWidget::page_selected);
  QSignalSpy deleted(&rail, &SidebarWidget::page_deleted);
  QSignalSpy several(&rail, &SidebarWidget::pages_deleted);
  const auto press = [&rail](int key) {
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    return rail.handle_key(&e);
  };

  EXPECT_FALSE(press(Qt::Key_Down)) << "no cards: Up and Down do nothing";
  for (int i = 0; i < 3; ++i) rail.add_thumbnail(i, page_image(100, 140));

  struct Step {
    int key;
    std::optional<int> primary;
    QList<QVariant> signal;  // page_selected's payload, empty for none
  };
  const Step steps[] = {
      {Qt::Key_Down, 0, {0}}, {Qt::Key_Down, 1, {1}},   {Qt::Key_Down, 2, {2}}, {Qt::Key_Down, 2, {}},
      {Qt::Key_Up, 1, {1}},   {Qt::Key_Return, 1, {1}}, {Qt::Key_A, 1, {}},
  };
  for (const Step& s : steps) {
    selected.clear();
    press(s.key);
    EXPECT_EQ(rail.selected_index(), s.primary) << s.key;
    if (s.signal.isEmpty())
      EXPECT_TRUE(selected.isEmpty()) << s.key;
    else
      EXPECT_EQ(selected.value(0), s.signal) << s.key;
  }

  EXPECT_TRUE(press(Qt::Key_Delete));
  EXPECT_EQ(deleted.takeFirst(), QList<QVariant>({1}));
  rail.set_selected_pages({2, 0, 9}, 2);
  EXPECT_EQ(rail.selected_indices(), QList<int>({0, 2}));
  EXPECT_EQ(rail.selected_index(), 2);
  EXPECT_TRUE(press(Qt::Key_Backspace));
  ASSERT_EQ(several.size(), 1);
  EXPECT_EQ(several.takeFirst().value(0).value<QList<int>>(), QList<int>({0, 2}));
  EXPECT_EQ(rail.card_count(), 3) << "the window, not the rail, removes pages";

  rail.highlight_thumbnail(1);
  EXPECT_EQ(rail.selected_indices(), QList<int>({0, 2})) << "a multi-selection survives scrolling";
}

}  // namespace
