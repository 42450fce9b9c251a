/*
 * Checks the covers, texts and signature images laid over document pages: where they land, how
 * they resize, stack and move together, and how they are removed or recoloured. Placement,
 * resizing, opacity steps and tinting are tested as functions of plain values, with the arithmetic
 * visible in the expected numbers. The item tests put objects into a scene, send them key events
 * or move them, and read back the result. The controller tests run against a fake window whose
 * pages must be laid out first, because without a page nothing is added and a warning is raised.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QPainter>

#include "annotation_fixture.h"
#include "controllers/text_controller.h"
#include "utils/signature_tint.h"
#include "views/vesk_signature_item.h"
#include "views/vesk_text_item.h"
#include "views/white_box_item.h"

namespace {
// The event goes straight to the item, whatever has the focus. The item must be in a scene, so no
// further key can be sent once a Delete has taken it out.
void press(QGraphicsItem* item, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent event(QEvent::KeyPress, key, mods);
  item->scene()->sendEvent(item, &event);
}
const QRectF kPage(20, 20, 1190, 1684);
const QSizeF kCover(320, 72);
}  // namespace

TEST(CoverPlacement, FirstCoverIsCentredAndClampedInsideThePage) {
  // The cover is centred in the visible area: (800 - 320) / 2 = 240 and (600 - 72) / 2 = 264. In
  // the second call centring gives x = -1110, which is raised to the page's left edge plus 8, that
  // is 28.
  const QPointF p = place_new_cover(kPage, QRectF(0, 0, 800, 600), kCover, std::nullopt, {});
  EXPECT_EQ(p, QPointF(240, 264));
  // A visible area off the page's left edge clamps 8 inside.
  EXPECT_EQ(place_new_cover(kPage, QRectF(-1000, 0, 100, 100), kCover, std::nullopt, {}).x(), 28);
}

TEST(CoverPlacement, BelowTheAnchorElseBesideItAndOffOverlaps) {
  const QRectF anchor(100, 100, 320, 72);
  // Below the anchor means its height plus a gap of 28: 100 + 72 + 28 = 200.
  EXPECT_EQ(place_new_cover(kPage, kPage, kCover, anchor, {anchor}), QPointF(100, 200));
  const QRectF low(100, 1600, 320, 72);
  // Below this anchor the cover would span 1700 to 1772, past the page bottom at 1704. It goes
  // beside it instead, at 100 + 320 + 28 = 448.
  EXPECT_EQ(place_new_cover(kPage, kPage, kCover, low, {low}), QPointF(448, 1600));
  // Overlap: the spot below the anchor is taken, so it moves down by 92.
  const QRectF taken(100, 200, 320, 72);
  EXPECT_EQ(place_new_cover(kPage, kPage, kCover, anchor, {anchor, taken}), QPointF(100, 292));
  // Within the 4-unit tolerance a touching cover is no overlap.
  const QRectF touching(100, 200 + 72 - 4, 320, 72);
  EXPECT_EQ(place_new_cover(kPage, kPage, kCover, anchor, {anchor, touching}), QPointF(100, 200));
}

TEST(CoverPlacement, RemeberedCoverOnAnotherPageAnchorsAtTheCurrentPageTop) {
  const QRectF page5(20, 4 * 1709 + 20, 1190, 1684);
  const QRectF on_page1(300, 100, 320, 72);
  // The remembered cover is on page 1, so its y is of no use here. Its x of 300 is kept, and y
  // becomes the page top, 6856, plus 8.
  const QPointF p = place_new_cover(page5, page5, kCover, on_page1, {on_page1});
  EXPECT_EQ(p, QPointF(300, page5.top() + 8));
}

TEST(WhiteBox, ResizeFloorsAndModes) {
  const QRectF r(0, 0, 320, 72);
  EXPECT_EQ(WhiteBoxItem::resize_mode_at({315, 70}, r), WhiteBoxItem::ResizeMode::Corner);
  EXPECT_EQ(WhiteBoxItem::resize_mode_at({315, 30}, r), WhiteBoxItem::ResizeMode::Right);
  EXPECT_EQ(WhiteBoxItem::resize_mode_at({100, 70}, r), WhiteBoxItem::ResizeMode::Bottom);
  EXPECT_EQ(WhiteBoxItem::resize_mode_at({100, 30}, r), WhiteBoxItem::ResizeMode::None);
  // Each mode changes only its own side: Right ignores the vertical drag and Bottom the horizontal
  // one. A drag far past the opposite edge stops at 40 wide or 24 high, so the box can't vanish or
  // turn inside out.
  EXPECT_EQ(WhiteBoxItem::resized_rect(WhiteBoxItem::ResizeMode::Right, r, {-1000, -1000}), QRectF(0, 0, 40, 72));
  EXPECT_EQ(WhiteBoxItem::resized_rect(WhiteBoxItem::ResizeMode::Bottom, r, {-1000, -1000}), QRectF(0, 0, 320, 24));
  EXPECT_EQ(WhiteBoxItem::resized_rect(WhiteBoxItem::ResizeMode::Corner, r, {10, 20}), QRectF(0, 0, 330, 92));
}

TEST(WhiteBox, DraggingACoverCarriesItsTextsAndDeletingItLeavesThem) {
  FakeAnnotationWindow window;
  window.lay_out(2, 1000, 1000);
  auto* cover = new WhiteBoxItem(320, 72);
  window.scene->addItem(cover);
  cover->setPos(100, 100);
  auto* text = new VeskTextItem("x");
  window.scene->addItem(text);
  text->setPos(110, 110);
  // Linking stores the text's offset from the cover, here (110, 110) - (100, 100). Later moves of
  // the cover place the text from it.
  cover->link_text_item(text);
  EXPECT_EQ(text->data(annotations::kCoverOffsetSlot).toPointF(), QPointF(10, 10));
  cover->setPos(100, 1045 + 100);
  EXPECT_EQ(text->pos(), QPointF(110, 1045 + 110));
  // The record is brought up to date by this call. The second page starts at 1045 and is 1000
  // high, so the text at 1155 gives (1155 - 1045) / 1000 = 0.11.
  text->sync_annotation_metadata();
  EXPECT_NEAR(text->annotation_record()["rel_y"].toDouble(), 0.11, 1e-9);
  // The cover is still read after this, so Delete must take it out of the scene without freeing it
  // at once.
  press(cover, Qt::Key_Delete);
  EXPECT_EQ(cover->scene(), nullptr);
  EXPECT_EQ(text->scene(), window.scene);
}

// The next z is one above the highest annotation, or 11 when there is none. Other scene items are
// skipped, so the rectangle at 100 does not raise it.
TEST(Stacking, NextAnnotationZ) {
  QGraphicsScene scene;
  EXPECT_EQ(annotations::next_annotation_z(&scene), 11);
  auto* cover = new WhiteBoxItem;
  scene.addItem(cover);  // z 40 at construction
  EXPECT_EQ(annotations::next_annotation_z(&scene), 41);
  auto* sig = new VeskSignatureItem(QPixmap(10, 10));
  sig->setZValue(60);
  scene.addItem(sig);
  EXPECT_EQ(annotations::next_annotation_z(&scene), 61);
  scene.addRect(0, 0, 5, 5)->setZValue(100);  // not an annotation
  EXPECT_EQ(annotations::next_annotation_z(&scene), 61);
}

TEST(AnnotationController, CoversStackAndTextsGoOntoTheRememberedCover) {
  FakeAnnotationWindow window;
  window.lay_out(5);
  TextController texts;
  AnnotationController ctl(&window, &texts);
  WhiteBoxItem* first = ctl.add_white_box();
  ASSERT_TRUE(first);
  // A new cover has z 40 from its constructor, and the controller replaces that with the next free
  // value.
  EXPECT_EQ(first->zValue(), 11);
  EXPECT_EQ(window.changes, 1);
  EXPECT_TRUE(window.pinned);
  WhiteBoxItem* second = ctl.add_white_box();
  EXPECT_EQ(second->zValue(), 12);
  EXPECT_EQ(second->pos(), first->pos() + QPointF(0, 72 + 28));

  // With nothing selected, the text can only find its cover through the one the controller
  // remembers, which is the last one added.
  window.scene->clearSelection();  // a click on an empty spot
  VeskTextItem* text = ctl.add_predefined_text("Signed");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->zValue(), second->zValue() + 1);
  EXPECT_EQ(text->pos(), second->scenePos() + QPointF(10, 10));
  // The text is as wide as the cover less 10 on each side: 320 - 20.
  EXPECT_EQ(text->textWidth(), 300);
  EXPECT_TRUE(text->is_editing());
  EXPECT_EQ(texts.recent_texts.value(0), "Signed");

  // A removed cover is forgotten: the next text is stacked on top instead.
  window.scene->removeItem(second);
  delete second;
  window.scene->removeItem(first);
  delete first;
  EXPECT_EQ(ctl.remembered_cover(), nullptr);
  VeskTextItem* loose = ctl.add_predefined_text("Loose");
  // The text is already in the scene, so the next z is one above its own. Subtracting 1 shows that
  // it lies on top.
  EXPECT_EQ(loose->zValue(), annotations::next_annotation_z(window.scene) - 1);
  EXPECT_FALSE(loose->is_editing());
}

TEST(AnnotationController, NoPageWarns) {
  FakeAnnotationWindow window;
  TextController texts;
  AnnotationController ctl(&window, &texts);
  EXPECT_EQ(ctl.add_white_box(), nullptr);
  EXPECT_EQ(ctl.add_predefined_text("x"), nullptr);
  EXPECT_EQ(window.warnings.size(), 2);
}

TEST(SignatureItem, OpacityScaleAndRelativePosition) {
  EXPECT_EQ(VeskSignatureItem::next_opacity_level(1.0), 0.7);
  EXPECT_EQ(VeskSignatureItem::next_opacity_level(0.7), 0.4);
  EXPECT_EQ(VeskSignatureItem::next_opacity_level(0.4), 1.0);
  // A value between levels is first matched to the nearest one: 0.8 counts as 0.7, and the level
  // after that is 0.4.
  EXPECT_EQ(VeskSignatureItem::next_opacity_level(0.8), 0.4);
  EXPECT_NEAR(VeskSignatureItem::corner_drag_scale(1.5, 300, 100, 100), 1.9, 1e-9);

  QGraphicsScene scene;
  auto* sig = new VeskSignatureItem(QPixmap(100, 50));
  scene.addItem(sig);
  sig->setSelected(true);
  // Scaling by key is held between 0.25 and 4.0. A step from 3.9 stops at the top, and one from
  // 0.1 is brought up to the bottom.
  sig->setScale(3.9);
  press(sig, Qt::Key_Plus);
  EXPECT_DOUBLE_EQ(sig->scale(), 4.0);
  sig->setScale(0.1);
  press(sig, Qt::Key_Plus);
  EXPECT_DOUBLE_EQ(sig->scale(), 0.25);
  for (int i = 0; i < 3; ++i) press(sig, Qt::Key_S);
  EXPECT_EQ(sig->own_opacity(), 1.0);
  press(sig, Qt::Key_S);
  EXPECT_EQ(sig->own_opacity(), 0.7);
  EXPECT_EQ(static_cast<QGraphicsItem*>(sig)->opacity(), 0.7);
  sig->setPos(0, 0);
  press(sig, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(sig->pos(), QPointF(5, 0));

  sig->setPos(-10, -10);
  EXPECT_EQ(sig->get_relative_position(QRectF(0, 0, 100, 100)), std::make_pair(0.0, 0.0));
  sig->setPos(500, 500);
  EXPECT_EQ(sig->get_relative_position(QRectF(0, 0, 100, 100)), std::make_pair(1.0, 1.0));
  // An empty page rectangle has no size to divide by, so the middle is returned.
  EXPECT_EQ(sig->get_relative_position(QRectF()), std::make_pair(0.5, 0.5));

  press(sig, Qt::Key_Delete);  // plain Delete does nothing here
  EXPECT_EQ(sig->scene(), &scene);
  press(sig, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(sig->scene(), nullptr);
}

TEST(SignatureItem, InkNeverStacksAndResetRestoresTheSource) {
  QImage img(4, 4, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  img.setPixelColor(1, 1, QColor(0, 0, 0, 255));
  img.setPixelColor(2, 2, QColor(0, 0, 0, 128));
  VeskSignatureItem sig(QPixmap::fromImage(img));
  EXPECT_FALSE(sig.set_stroke_color(QColor()));
  EXPECT_TRUE(sig.set_stroke_color(Qt::red));
  // Blue is applied over a signature already tinted red. The pure blue below shows that tinting
  // starts from the source image, while each pixel keeps its own alpha.
  EXPECT_TRUE(sig.set_stroke_color(Qt::blue));
  QImage shown = sig.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(shown.pixelColor(1, 1), QColor(0, 0, 255, 255));
  EXPECT_EQ(shown.pixelColor(2, 2).alpha(), 128);
  EXPECT_EQ(shown.pixelColor(0, 0).alpha(), 0);
  EXPECT_TRUE(sig.reset_stroke_color());
  EXPECT_FALSE(sig.has_custom_stroke_color());
  EXPECT_EQ(sig.pixmap().toImage().convertToFormat(QImage::Format_ARGB32).pixelColor(1, 1), QColor(0, 0, 0));

  // Transparent ink paints opaque ink; an invalid colour gives a copy.
  QColor clear(255, 0, 0, 0);
  EXPECT_EQ(tint_signature_pixmap(QPixmap::fromImage(img), clear).toImage().pixelColor(1, 1), QColor(255, 0, 0));
  EXPECT_EQ(tint_signature_pixmap(QPixmap::fromImage(img), QColor()).toImage().pixelColor(1, 1), QColor(0, 0, 0));
}
