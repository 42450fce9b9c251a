// The pages rail: card geometry and layout, the selection rules and the
// keyboard, and the window's rebuild of the cards after page operations.
#include <gtest/gtest.h>

#include <QGraphicsLineItem>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QUrl>

#include "views/sidebar.h"

namespace {

// Checks the pages rail from its parts upwards: the geometry of one card, the column that
// SidebarWidget lays out, the rules of SelectionManager, the keyboard, and the page drags worked
// out by DragDropManager. The layout tests share one set of numbers: a 224 x 316 picture is shown
// at 112 x 158 in a card of 118 x 186, the first card starts at 10 and cards stand 10 apart. The
// rail keeps a place for each page but a card only near the view, so card() can give null for a
// page that exists. Key presses and drops end in signals, which the tests collect with QSignalSpy.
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
  // The landscape numbers: 112 x 224 / 316 is 79.4, taken as 79, and 79 x 316 / 224 is 111.4,
  // taken as 111.
  const Case cases[] = {
      {{224, 316}, {112, 158}},  // portrait, scaled down
      {{316, 224}, {111, 79}},   // landscape: the whole height fits, the width rounds down
      {{56, 79}, {112, 158}},    // small sources grow to the card width
  };
  for (const Case& c : cases) {
    ThumbnailGraphicsItem card(0, page_image(c.source.width(), c.source.height()), nullptr);
    // The image sits 3 in from the card's left and top, and the card is 6 wider than the image.
    // The 28 of extra height are the 3 above it and the 25 of the label: a portrait card is 118 x
    // 186, with its label from 161 to 186.
    EXPECT_EQ(card.image_rect(), QRectF(QPointF(3, 3), c.image));
    EXPECT_EQ(card.boundingRect(), QRectF(0, 0, c.image.width() + 6, c.image.height() + 28));
    EXPECT_EQ(card.label_rect(), QRectF(0, 3 + c.image.height(), c.image.width() + 6, 25));
  }
  // A card without a picture takes no room at all, not even for its label.
  ThumbnailGraphicsItem empty(0, QPixmap(), nullptr);
  EXPECT_TRUE(empty.boundingRect().isEmpty());
}

// A long document's cards all start from one blank picture: they share its
// scaled copy (no picture per card), and a page drawn later gets its own.
TEST(SidebarCard, BlankCardsShareOnePictureUntilTheirPageIsDrawn) {
  SidebarWidget rail;
  const QPixmap blank = page_image(224, 316);
  for (int i = 0; i < 3; ++i) rail.add_thumbnail(i, blank);
  // Copies of a QPixmap that share their data have the same cacheKey, so equal keys prove one
  // shared picture and not merely equal pixels.
  const qint64 shared = rail.card(0)->shown_pixmap().cacheKey();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rail.card(i)->shown_pixmap().cacheKey(), shared) << i;
    EXPECT_EQ(rail.card(i)->shown_pixmap().size(), QSize(112, 158)) << i;
  }
  QPixmap drawn(224, 316);
  drawn.fill(Qt::red);
  rail.update_thumbnail(1, drawn);
  EXPECT_NE(rail.card(1)->shown_pixmap().cacheKey(), shared);
  EXPECT_EQ(rail.card(1)->shown_pixmap().toImage().pixelColor(50, 50), QColor(Qt::red));
  // The neighbours must still be white: drawing page 1 into the shared copy would have turned them
  // red as well.
  for (int i : {0, 2}) {
    EXPECT_EQ(rail.card(i)->shown_pixmap().cacheKey(), shared) << i;
    EXPECT_EQ(rail.card(i)->shown_pixmap().toImage().pixelColor(50, 50), QColor(Qt::white)) << i;
  }
}

TEST(SidebarLayout, CardsStackCentredAndCloseUpOnRemoval) {
  SidebarWidget rail;
  rail.resize(200, 600);
  rail.show();
  for (int i = 0; i < 3; ++i) rail.add_thumbnail(i, page_image(224, 316));
  const double card_h = 158 + 28;
  const double vw = rail.thumbnail_view->viewport()->width();
  for (int i = 0; i < 3; ++i) {
    // With cards 186 high, the tops are at 10, 206 and 402.
    EXPECT_DOUBLE_EQ(rail.card(i)->pos().y(), 10 + i * (card_h + 10));
    // The card, 118 wide, is centred in the viewport but never starts left of 14, even where the
    // rail is too narrow for that.
    EXPECT_DOUBLE_EQ(rail.card(i)->pos().x(), std::max(14.0, (vw - 118) / 2));
  }
  // The place for the next card, 598 after three of them.
  EXPECT_DOUBLE_EQ(rail.running_position(), 10 + 3 * (card_h + 10));

  rail.remove_thumbnail(0);
  EXPECT_EQ(rail.card_count(), 2);
  // Cards keep their page numbers when one is removed: pages 1 and 2 move up to 10 and 206 but are
  // still asked for as 1 and 2.
  EXPECT_DOUBLE_EQ(rail.card(1)->pos().y(), 10);
  EXPECT_DOUBLE_EQ(rail.card(2)->pos().y(), 10 + card_h + 10);

  rail.clear_thumbnails();
  EXPECT_EQ(rail.card_count(), 0);
  EXPECT_DOUBLE_EQ(rail.running_position(), 10);
}

// Where a drop would go: a short line centred in the rail, halfway down the
// gap between two cards, 4 off the first and the last card, in its own colour
// above every card.
TEST(SidebarLayout, InsertionLineMarksTheSlot) {
  // Finds the marker by its item type, so it counts on no other line item being in the scene. Null
  // means that no marker is shown.
  const auto line_of = [](SidebarWidget& rail) -> QGraphicsLineItem* {
    for (QGraphicsItem* item : rail.thumbnail_view->scene()->items())
      if (auto* line = qgraphicsitem_cast<QGraphicsLineItem*>(item)) return line;
    return nullptr;
  };
  // The wide rail has room for the full length of 140. In the narrow one the line shrinks to the
  // viewport's width less 24, which leaves 12 on each side.
  for (const int rail_width : {400, 120}) {
    SCOPED_TRACE(rail_width);
    SidebarWidget rail;
    rail.resize(rail_width, 800);
    rail.show();
    const double vw = rail.thumbnail_view->viewport()->width();
    const double length = std::min(140.0, vw - 24);
    const double x = std::max(12.0, (vw - length) / 2);

    // Without cards there is no first card to stay 4 away from, so the line lies at the top margin
    // of 10 itself.
    rail.show_insertion_line(0);  // no cards yet
    ASSERT_NE(line_of(rail), nullptr);
    EXPECT_EQ(line_of(rail)->line(), QLineF(x, 10, x + length, 10));

    for (int i = 0; i < 3; ++i) rail.add_thumbnail(i, page_image(224, 316));
    const double card_h = 158 + 28;
    struct Case {
      int slot;
      double y;
    };
    // With cards 186 high the lines lie at 6, 201, 397 and 592. Slot 7 is past the end and gets
    // the same line as slot 3.
    const Case cases[] = {
        {0, 10 - 4},
        {1, 10 + card_h + 5},
        {2, 10 + 2 * card_h + 10 + 5},
        {3, 10 + 3 * card_h + 20 + 4},
        {7, 10 + 3 * card_h + 20 + 4},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.slot);
      rail.show_insertion_line(c.slot);
      QGraphicsLineItem* line = line_of(rail);
      ASSERT_NE(line, nullptr);
      EXPECT_EQ(line->line(), QLineF(x, c.y, x + length, c.y));
      EXPECT_EQ(line->pen().color(), QColor(58, 90, 120));
      EXPECT_EQ(line->pen().widthF(), 4.0);
      EXPECT_EQ(line->pen().capStyle(), Qt::RoundCap);
      EXPECT_EQ(line->zValue(), 9999);
    }
    // A negative slot takes the marker out of the scene.
    rail.show_insertion_line(-1);
    EXPECT_EQ(line_of(rail), nullptr);
  }
}

TEST(SelectionManager, SingleAdditiveAndRangeRules) {
  SelectionManager sel;
  QSignalSpy spy(&sel, &SelectionManager::selection_changed);
  QMap<int, bool> painted;
  // Each page hands in a function that paints its selection, and painted keeps the last state each
  // page was told. i is captured by value, so every function keeps its own page.
  for (int i = 0; i < 6; ++i) sel.register_thumbnail(i, [&painted, i](bool on) { painted[i] = on; });

  sel.select(2);
  EXPECT_EQ(sel.selected_indices(), QList<int>({2}));
  // The signal carries the page and a flag, which is true for this plain selection and false for
  // the additive and range ones below.
  EXPECT_EQ(spy.takeLast(), QList<QVariant>({2, true}));

  sel.select(4, true, true);  // additive
  EXPECT_EQ(sel.selected_indices(), QList<int>({2, 4}));
  EXPECT_EQ(sel.selected_index(), 4);
  // An additive press moves the primary page to 4 but leaves the anchor at 2, and the range that
  // follows depends on that.
  EXPECT_EQ(sel.anchor(), 2);
  EXPECT_EQ(spy.takeLast(), QList<QVariant>({4, false}));

  sel.select(5, true, false, true);  // range from the anchor
  // The range runs from the anchor 2 to 5 and so takes in page 3. Counted from the primary page 4
  // it would have been just 4 and 5.
  EXPECT_EQ(sel.selected_indices(), QList<int>({2, 3, 4, 5}));
  EXPECT_EQ(sel.selected_index(), 5);
  EXPECT_TRUE(painted[3]);
  EXPECT_EQ(spy.takeLast(), QList<QVariant>({5, false}));
  spy.clear();
  sel.select(5, true, false, true);  // the same range: no signal
  EXPECT_TRUE(spy.isEmpty());

  sel.select(3, true, true);  // additive removal keeps it primary
  EXPECT_EQ(sel.selected_indices(), QList<int>({2, 4, 5}));
  // The primary page can thus be one that is not selected: 3 is missing from the list above.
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

  // The arguments are the page, the step and the number of pages. A step past either end gives no
  // page and does not wrap around.
  EXPECT_EQ(SelectionManager::get_next_index(0, -1, 3), std::nullopt);
  EXPECT_EQ(SelectionManager::get_next_index(1, 1, 3), 2);
  EXPECT_EQ(SelectionManager::get_next_index(2, 1, 3), std::nullopt);
}

// A long document's rail holds a place per page and cards only near its
// visible part: a far card (and its drawn picture) goes, and comes back with
// its selection when the rail scrolls to it.
TEST(SidebarLayout, ALongRailMakesCardsOnlyNearItsVisiblePart) {
  SidebarWidget rail;
  rail.resize(180, 600);
  rail.show();
  const int count = 400;
  QPixmap landscape = page_image(632, 448);  // a high-density picture, drawn at half its pixels
  landscape.setDevicePixelRatio(2);
  // Odd pages are landscape and even ones portrait, so the cards differ in height and a place
  // cannot be had by multiplying the page by one height.
  for (int i = 0; i < count; ++i) rail.add_thumbnail(i, i % 2 ? landscape : page_image(224, 316));
  QList<int> dropped;
  rail.picture_dropped = [&dropped](int page) { dropped << page; };
  int shown = 0;
  rail.cards_shown = [&shown] { ++shown; };
  QScrollBar* bar = rail.thumbnail_view->verticalScrollBar();

  // Every card that exists sits at its page's place; every page has a place.
  const auto check_places = [&rail, count](const char* when) {
    const auto places = rail.cards_in_visual_order();
    ASSERT_EQ(places.size(), count) << when;
    for (int i = 0; i < count; ++i) {
      const auto& [page, rect] = places[i];
      EXPECT_EQ(page, i) << when;
      if (ThumbnailGraphicsItem* c = rail.card(page)) {
        EXPECT_EQ(c->sceneBoundingRect(), rect) << when << " page " << page;
      }
    }
    // Far fewer items than pages: under 200 for the 400 pages, wherever the rail is scrolled.
    EXPECT_LT(rail.thumbnail_view->scene()->items().size(), count / 2) << when;
    // The scene reaches down to the last page's place although that page may have no card, so the
    // scroll bar covers the whole document.
    EXPECT_GE(rail.thumbnail_view->scene()->sceneRect().bottom(), places.back().second.bottom()) << when;
  };
  EXPECT_EQ(rail.card_count(), count);
  ASSERT_NE(rail.card(0), nullptr);
  EXPECT_EQ(rail.card(count - 1), nullptr);
  check_places("at the top");

  QPixmap drawn(224, 316);
  drawn.fill(Qt::red);
  // Page 2 is near the top and has a card, so it keeps the red picture for now. The other pages
  // still have the picture they were added with, and so page 2 alone is reported when the rail
  // scrolls away.
  rail.update_thumbnail(2, drawn);
  rail.selection_manager->select(0);
  bar->setValue(bar->maximum());
  ASSERT_NE(rail.card(count - 1), nullptr);
  EXPECT_EQ(rail.card(0), nullptr);
  EXPECT_EQ(dropped, QList<int>{2}) << "the drawn picture went with its card";
  EXPECT_GT(shown, 0);
  check_places("at the end");

  // A picture for a page far from view is not kept.
  rail.update_thumbnail(0, drawn);
  // Page 0 has no card at this moment, so its picture is refused at once and reported by the same
  // callback as a dropped one.
  EXPECT_EQ(dropped, (QList<int>{2, 0}));

  // The keyboard and the page view reach pages without cards.
  rail.highlight_thumbnail(1);
  ASSERT_NE(rail.card(1), nullptr) << "the rail scrolled to the selected page";
  EXPECT_TRUE(rail.card(1)->is_selected());
  EXPECT_EQ(rail.selected_index(), 1);
  EXPECT_EQ(rail.card(2)->shown_pixmap().toImage().pixelColor(50, 50), QColor(Qt::white))
      << "page 2 waits to be drawn again";
  // The last page has no card while it is being selected. The selection must be kept apart from
  // the cards and applied when the card is made.
  rail.set_selected_pages({0, count - 1}, count - 1);
  bar->setValue(bar->maximum());
  ASSERT_NE(rail.card(count - 1), nullptr);
  EXPECT_TRUE(rail.card(count - 1)->is_selected()) << "a card made later shows its selection";
  check_places("after the selection");
}

// A long document's cards come as runs of pages that share a blank picture:
// each page is only its place until it comes near the view, wherever it is.
TEST(SidebarLayout, PagesAddedInRunsTakeTheirPlacesInOrder) {
  SidebarWidget rail;
  rail.resize(180, 600);
  rail.show();
  const QPixmap portrait = page_image(224, 316), landscape = page_image(316, 224);
  const int count = 200000;
  rail.add_thumbnails({{portrait, 2}, {landscape, 1}, {portrait, count - 3}});
  EXPECT_EQ(rail.card_count(), count);
  // card_count counts pages, and live_card_count the cards that really exist.
  EXPECT_LT(rail.live_card_count(), 100);
  const double tall = 158 + 28 + 10, wide = 79 + 28 + 10;
  const auto place_of = [&](int page) {
    // A tall page takes 196 with its gap and the wide one 117. Page 2 starts at 402 and page 3 at
    // 519, and from there each page adds 196.
    return 10 + (page < 3 ? page * tall : 2 * tall + wide + (page - 3) * tall);
  };
  // In a rail 600 high, page 3 at 519 still shows its upper part, while page 4 would start at 715.
  EXPECT_EQ(rail.visible_thumbnail_indices(), (QList<int>{0, 1, 2, 3}));
  for (int page : {0, 1, 2, 3}) EXPECT_DOUBLE_EQ(rail.card(page)->pos().y(), place_of(page)) << page;
  // One past the last page is where the next card would go.
  EXPECT_DOUBLE_EQ(rail.running_position(), place_of(count));

  for (int page : {count / 2, count - 1}) {
    SCOPED_TRACE(page);
    EXPECT_EQ(rail.card(page), nullptr);
    rail.highlight_thumbnail(page);
    ASSERT_NE(rail.card(page), nullptr) << "the page scrolled into view has its card";
    EXPECT_TRUE(rail.card(page)->is_selected());
    EXPECT_DOUBLE_EQ(rail.card(page)->pos().y(), place_of(page));
    EXPECT_TRUE(rail.visible_thumbnail_indices().contains(page));
    // Scrolling far away also gives up the first page's card, which keeps the number of cards
    // small however far the rail has moved.
    EXPECT_EQ(rail.card(0), nullptr);
    EXPECT_LT(rail.live_card_count(), 100);
  }
}

TEST(SidebarKeyboard, StepsDeletesAndEnter) {
  SidebarWidget rail;
  rail.resize(200, 400);
  QSignalSpy selected(&rail, &SidebarWidget::page_selected);
  QSignalSpy deleted(&rail, &SidebarWidget::page_deleted);
  QSignalSpy several(&rail, &SidebarWidget::pages_deleted);
  const auto press = [&rail](int key) {
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    // The result tells whether the rail used the key.
    return rail.handle_key(&e);
  };

  EXPECT_FALSE(press(Qt::Key_Down)) << "no cards: Up and Down do nothing";
  for (int i = 0; i < 3; ++i) rail.add_thumbnail(i, page_image(100, 140));

  struct Step {
    int key;
    std::optional<int> primary;
    QList<QVariant> signal;  // page_selected's payload, empty for none
  };
  // With nothing selected, Down starts at page 0. On the last page it stays there without a
  // signal, Return sends the current page again, and an unrelated key changes nothing. The steps
  // build on each other, so their order matters.
  const Step steps[] = {
      {Qt::Key_Down, 0, {0}}, {Qt::Key_Down, 1, {1}},   {Qt::Key_Down, 2, {2}}, {Qt::Key_Down, 2, {}},
      {Qt::Key_Up, 1, {1}},   {Qt::Key_Return, 1, {1}}, {Qt::Key_A, 1, {}},
  };
  for (const Step& s : steps) {
    selected.clear();
    press(s.key);
    EXPECT_EQ(rail.selected_index(), s.primary) << s.key;
    // value(0) gives an empty list when no signal came, so a missing signal fails the comparison
    // instead of reading past the end.
    if (s.signal.isEmpty())
      EXPECT_TRUE(selected.isEmpty()) << s.key;
    else
      EXPECT_EQ(selected.value(0), s.signal) << s.key;
  }

  EXPECT_TRUE(press(Qt::Key_Delete));
  EXPECT_EQ(deleted.takeFirst(), QList<QVariant>({1}));
  // Page 9 does not exist among three cards and is left out, and the rest is put in page order.
  rail.set_selected_pages({2, 0, 9}, 2);
  EXPECT_EQ(rail.selected_indices(), QList<int>({0, 2}));
  EXPECT_EQ(rail.selected_index(), 2);
  EXPECT_TRUE(press(Qt::Key_Backspace));
  // Several selected pages are deleted with one signal holding the whole list, not with one
  // page_deleted for each.
  ASSERT_EQ(several.size(), 1);
  EXPECT_EQ(several.takeFirst().value(0).value<QList<int>>(), QList<int>({0, 2}));
  EXPECT_EQ(rail.card_count(), 3) << "the window, not the rail, removes pages";

  rail.highlight_thumbnail(1);
  EXPECT_EQ(rail.selected_indices(), QList<int>({0, 2})) << "a multi-selection survives scrolling";
}

}  // namespace

namespace {

TEST(PageDrag, OnePageDropTargets) {
  struct Case {
    int from, insert_before, count;
    std::optional<int> to;
  };
  // insert_before counts places before the page is taken out. Moving page 0 in front of page 3
  // gives 2, since the pages after it have moved up by one; moving page 3 in front of page 0 gives
  // 0 unchanged.
  const Case cases[] = {
      {0, 0, 4, std::nullopt},  // on its own place
      {0, 1, 4, std::nullopt},  // just below itself
      {0, 3, 4, 2},
      {0, 4, 4, 3},
      {3, 0, 4, 0},
      {2, 2, 4, std::nullopt},
      {2, 3, 4, std::nullopt},
      {1, 99, 4, 3},  // clamped to the end
      {1, -5, 4, 0},
  };
  for (const Case& c : cases) {
    const auto [from, to] = DragDropManager::finalize_reorder(c.from, c.insert_before, c.count);
    EXPECT_EQ(to, c.to) << c.from << "->" << c.insert_before;
    EXPECT_EQ(from.has_value(), c.to.has_value());
  }
}

TEST(PageDrag, BatchMovesGoTowardsTheStartAndGiveTheDesiredOrder) {
  struct Case {
    int count;
    QList<int> dragged;
    int insert_before;
    QList<int> expected_order;
  };
  // Dragged pages land in page order, whatever order they were picked in: {3, 1} dropped before
  // page 3 gives 0, 2, 1, 3, 4.
  const Case cases[] = {
      {5, {1, 3}, 0, {1, 3, 0, 2, 4}}, {5, {0, 1}, 5, {2, 3, 4, 0, 1}}, {5, {3, 1}, 3, {0, 2, 1, 3, 4}},
      {5, {0, 1}, 1, {0, 1, 2, 3, 4}}, {4, {0, 3}, 2, {1, 0, 3, 2}},
  };
  for (const Case& c : cases) {
    const auto moves = DragDropManager::compute_batch_moves(c.count, c.dragged, c.insert_before);
    QList<int> order;
    for (int i = 0; i < c.count; ++i) order.append(i);
    // The moves are carried out one after another, so each one counts places in the order left by
    // those before it. Pages 0 and 1 go to the end of five by bringing the others forward, for
    // instance 2 to 0, 3 to 1 and 4 to 2.
    for (const auto& [from, to] : moves) {
      EXPECT_GT(from, to);
      order.move(from, to);
    }
    EXPECT_EQ(order, c.expected_order);
  }
  EXPECT_TRUE(DragDropManager::compute_batch_moves(0, {0}, 0).isEmpty());
  EXPECT_TRUE(DragDropManager::compute_batch_moves(3, {}, 0).isEmpty());
}

TEST(PageDrag, DropPositionSkipsTheDraggedCards) {
  const QList<std::pair<int, QRectF>> cards = {
      {0, QRectF(0, 10, 100, 100)}, {1, QRectF(0, 120, 100, 100)}, {2, QRectF(0, 230, 100, 100)}};
  // The middle of a card decides. Card 0 runs from 10 to 110, so 50 is above its middle at 60 and
  // gives 0, and 70 is below it and gives 1.
  EXPECT_EQ(DragDropManager::calculate_insert_before_page(50, cards, {}, 3), 0);
  EXPECT_EQ(DragDropManager::calculate_insert_before_page(70, cards, {}, 3), 1);
  // 150 is above card 1's middle at 170 and would give 1, but card 1 is being dragged and is
  // passed over, so card 2 decides.
  EXPECT_EQ(DragDropManager::calculate_insert_before_page(150, cards, {1}, 3), 2)
      << "over a dragged card: after it";
  EXPECT_EQ(DragDropManager::calculate_insert_before_page(400, cards, {}, 3), 3);
  // A page count of zero gives place 0 whatever cards are passed.
  EXPECT_EQ(DragDropManager::calculate_insert_before_page(50, cards, {}, 0), 0);
}

TEST(PageDrag, DataRoundTripAndRefusal) {
  const QByteArray data = DragDropManager::encode_pages({2, 0, 5});
  // Four bytes for each number with the highest first: the count 3, then the pages 2, 0 and 5 in
  // the order given.
  EXPECT_EQ(data.toHex(), "00000003000000020000000000000005");
  EXPECT_EQ(DragDropManager::decode_pages(data, 6), QList<int>({2, 0, 5}));

  const auto bytes = [](std::initializer_list<int> ints) {
    QByteArray out;
    for (int v : ints) {
      // Made unsigned before the shifts, so that -1 comes out as four bytes of ff.
      const quint32 u = quint32(v);
      out.append(char(u >> 24)).append(char(u >> 16)).append(char(u >> 8)).append(char(u));
    }
    return out;
  };
  // Checked against a document of 6 pages, where an index runs from 0 to 5. The count must be at
  // least 1, fit the document and match the length exactly. The entry with count 7 does have seven
  // numbers after it, so comparing the length alone would not refuse it.
  const std::pair<const char*, QByteArray> refused[] = {
      {"empty", QByteArray()},
      {"count only", bytes({0})},
      {"negative count", bytes({-1, 0})},
      {"short", bytes({2, 0})},
      {"trailing bytes", bytes({1, 0, 1})},
      {"odd length", bytes({1, 0}) + QByteArray(1, '\0')},
      {"more pages than the document", bytes({7, 0, 1, 2, 3, 4, 5, 0})},
      {"index past the end", bytes({1, 6})},
      {"negative index", bytes({1, -1})},
      {"repeated index", bytes({2, 1, 1})},
  };
  for (const auto& [name, raw] : refused)
    EXPECT_EQ(DragDropManager::decode_pages(raw, 6), std::nullopt) << name;
}

}  // namespace

namespace {

// Drops built by hand have no source widget, like a drag from another window.
// A drag held near the column's top or bottom edge scrolls a long rail on by
// itself, so a page or a file can be dropped at any place.
TEST(PageDrag, ADragNearAnEdgeScrollsTheColumn) {
  SidebarWidget rail;
  rail.resize(200, 600);
  rail.show();
  const int count = 20;
  for (int i = 0; i < count; ++i) rail.add_thumbnail(i, page_image(224, 316));
  // With no wait between steps, each turn of the event loop can scroll on, and steps of 300 cross
  // the twenty cards, about 3900 high, in a few turns.
  rail.autoscroll_interval_ms = 0;
  rail.autoscroll_step_px = 300;
  QScrollBar* bar = rail.thumbnail_view->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  QSignalSpy files(&rail, &SidebarWidget::files_dropped);
  QMimeData urls;
  urls.setUrls({QUrl::fromLocalFile("/tmp/A.pdf")});
  const int height = rail.thumbnail_view->viewport()->height();
  const auto hold = [&](int y) {
    QDragMoveEvent move(QPoint(100, y), Qt::CopyAction, &urls, Qt::LeftButton, Qt::NoModifier);
    rail.column_drag_move(&move);
    // The limit on turns keeps a scroll that does not stop from hanging the test; the
    // autoscrolling check after it then fails.
    for (int turn = 0; turn < 5000 && rail.autoscrolling(); ++turn) QCoreApplication::processEvents();
  };
  struct Step {
    const char* where;
    int y;
    int value;  // -1: the bottom
  };
  // Each step starts from where the last one left the bar, so the second stay in the middle must
  // keep it at the bottom.
  const Step steps[] = {{"the middle", height / 2, 0},
                        {"the bottom edge", height - 4, -1},
                        {"the middle again", height / 2, -1},
                        {"the top edge", 4, 0}};
  for (const Step& s : steps) {
    hold(s.y);
    EXPECT_EQ(bar->value(), s.value < 0 ? bar->maximum() : s.value) << s.where;
    EXPECT_FALSE(rail.autoscrolling()) << s.where << ": it stops at the end or away from the edges";
  }
  // The last step left the rail at the top, so it is scrolled down once more. Without this the
  // drop would land among the first cards.
  hold(height - 4);
  QDropEvent drop(QPoint(100, height - 4), Qt::CopyAction, &urls, Qt::LeftButton, Qt::NoModifier);
  rail.column_drop(&drop);
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(files[0][1].toInt(), count) << "dropped below the last card";
}

TEST(PageDrag, ColumnRefusesForeignPageDataAndFiltersFiles) {
  SidebarWidget rail;
  rail.resize(200, 600);
  rail.show();
  for (int i = 0; i < 3; ++i) rail.add_thumbnail(i, page_image(100, 140));
  QSignalSpy one(&rail, &SidebarWidget::pages_reordered);
  QSignalSpy batch(&rail, &SidebarWidget::pages_reordered_batch);
  QSignalSpy files(&rail, &SidebarWidget::files_dropped);
  QSignalSpy refused_files(&rail, &SidebarWidget::files_refused);
  const QPoint bottom(100, 590);

  QMimeData pages;
  pages.setData(DragDropManager::MIME_TYPE_PAGE_INDEX, DragDropManager::encode_pages({0}));
  // The bytes are valid and page 0 exists in this rail. It is the missing source widget that makes
  // the rail refuse the drop, as page numbers from elsewhere would point at the wrong pages.
  QDropEvent foreign(bottom, Qt::MoveAction, &pages, Qt::LeftButton, Qt::NoModifier);
  rail.column_drop(&foreign);
  EXPECT_FALSE(foreign.isAccepted());
  EXPECT_TRUE(one.isEmpty());
  EXPECT_TRUE(batch.isEmpty());

  QMimeData urls;
  // The ending is compared without regard to case, so A.PDF is taken, and so is the picture. The
  // text file goes into the list of refused files, while the web address, which is no local file,
  // appears in neither list.
  urls.setUrls({QUrl::fromLocalFile("/tmp/A.PDF"), QUrl::fromLocalFile("/tmp/notes.txt"),
                QUrl("https://example.com/x.pdf"), QUrl::fromLocalFile("/tmp/scan.jpeg")});
  QDropEvent drop(bottom, Qt::CopyAction, &urls, Qt::LeftButton, Qt::NoModifier);
  rail.column_drop(&drop);
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(files[0][0].toStringList(), QStringList({"/tmp/A.PDF", "/tmp/scan.jpeg"}));
  EXPECT_EQ(files[0][1].toInt(), 3) << "below every card";
  ASSERT_EQ(refused_files.size(), 1) << "the window names what it could not use";
  EXPECT_EQ(refused_files[0][0].toStringList(), QStringList({"/tmp/notes.txt"}));

  QMimeData text;
  text.setUrls({QUrl::fromLocalFile("/tmp/notes.txt")});
  QDropEvent refused(bottom, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  // With nothing usable in it the drop is not accepted and files_dropped stays silent, but the
  // refused name is still reported.
  rail.column_drop(&refused);
  EXPECT_FALSE(refused.isAccepted());
  EXPECT_EQ(files.size(), 1);
  EXPECT_EQ(refused_files.size(), 2);
}

}  // namespace
