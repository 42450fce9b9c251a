/*
 * Checks a text annotation at two levels: the fixed rules for alignment, width and font size as
 * tables of values, then live items in a scene that are edited, typed into, dragged and removed.
 * Items are driven by keys sent straight to them, by clicks and keys through a view, or by edits
 * on their text cursor. Part of an item's reaction comes only on a later turn of the event loop,
 * so the tests process events before they check it. Grace timing runs on a settable clock instead
 * of real waiting.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include "annotation_fixture.h"
#include "views/vesk_graphics_view.h"
#include "views/vesk_text_item.h"

namespace {
// Milliseconds the replaced clock reports. Nothing resets it between tests, so a test sets it
// before it starts editing.
qint64 fake_now = 0;

// Swaps the item's static clock for fake_now as long as it lives. The old function is stored by
// the member initialiser, before the constructor body overwrites it, and put back at the end so
// later tests run on the clock they expect.
struct FakeClock {
  std::function<qint64()> saved = VeskTextItem::monotonic_ms;
  FakeClock() {
    VeskTextItem::monotonic_ms = [] { return fake_now; };
  }
  ~FakeClock() { VeskTextItem::monotonic_ms = saved; }
};

// Delivers a key press directly to the item, whatever has the focus. The item must be in a scene,
// since the event goes through item->scene().
void press(QGraphicsItem* item, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
           const QString& text = {}) {
  QKeyEvent event(QEvent::KeyPress, key, mods, text);
  item->scene()->sendEvent(item, &event);
}
}  // namespace

// Only the start of the text counts: a digit or bracket before Hebrew gives left, and blank or
// empty text gives right. The last row tests the borders: U+08FF is still right-to-left, U+0900
// and U+058F are not.
TEST(TextItemRules, AlignmentFollowsTheFirstCharacter) {
  const struct {
    QString text;
    Qt::Alignment expected;
  } cases[] = {
      {QStringLiteral("שלום"), Qt::AlignRight},      {QStringLiteral("مرحبا"), Qt::AlignRight},
      {QStringLiteral("Hello שלום"), Qt::AlignLeft}, {QStringLiteral("12 שלום"), Qt::AlignLeft},
      {QStringLiteral("(שלום)"), Qt::AlignLeft},     {QStringLiteral("   "), Qt::AlignRight},
      {QStringLiteral(""), Qt::AlignRight},          {QStringLiteral(" Type here "), Qt::AlignRight},
      {QStringLiteral("הקלד כאן"), Qt::AlignRight},  {QString(QChar(0x08FF)) + "x", Qt::AlignRight},
      {QString(QChar(0x0900)) + "x", Qt::AlignLeft}, {QString(QChar(0x058F)), Qt::AlignLeft},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VeskTextItem::alignment_for_text(c.text), c.expected) << c.text.toStdString();
}

TEST(TextItemRules, EditWidthDragAndWheelTables) {
  // A width of 500 is not cut to some maximum but replaced by 320, as is -1, Qt's value for no
  // width set. 420 and 300 are kept.
  EXPECT_EQ(VeskTextItem::edit_mode_width(500), 320);
  EXPECT_EQ(VeskTextItem::edit_mode_width(-1), 320);
  EXPECT_EQ(VeskTextItem::edit_mode_width(420), 420);
  EXPECT_EQ(VeskTextItem::edit_mode_width(300), 300);

  // The horizontal drag adds to the width, 200 + 100 = 300, and a tenth of the vertical one to the
  // font size, 18 + 50 / 10 = 23. Large negative drags stop at width 50 and size 6.
  EXPECT_EQ(VeskTextItem::resized_by_drag(200, 18, 100, 50), std::make_pair(300.0, 23.0));
  EXPECT_EQ(VeskTextItem::resized_by_drag(200, 18, -1000, -1000), std::make_pair(50.0, 6.0));

  EXPECT_EQ(VeskTextItem::wheel_font_size(6, -120), 6);
  EXPECT_EQ(VeskTextItem::wheel_font_size(18, 120), 19);
  EXPECT_EQ(VeskTextItem::wheel_font_size(18, 0), 17);  // no vertical turn counts as down
  // A turn changes the width by 20, but 60 - 20 would be 40, so the lower limit of 50 applies.
  EXPECT_EQ(VeskTextItem::wheel_width(60, -120), 50);
  EXPECT_EQ(VeskTextItem::wheel_width(60, 120), 80);
}

TEST(TextItem, EditingAPlaceholderClearsItAndOtherTextKeepsTheCursorAtTheEnd) {
  FakeAnnotationWindow window;
  auto* placeholder = new VeskTextItem(QStringLiteral("Type here"));
  placeholder->setTextWidth(500);
  window.scene->addItem(placeholder);
  placeholder->start_editing();
  EXPECT_TRUE(placeholder->toPlainText().isEmpty());
  EXPECT_EQ(placeholder->textCursor().position(), 0);
  // Starting to edit passes the old width of 500 through the edit width rule.
  EXPECT_EQ(placeholder->textWidth(), 320);

  auto* other = new VeskTextItem(QStringLiteral("abc"));
  other->setTextWidth(300);
  window.scene->addItem(other);
  other->start_editing();
  EXPECT_EQ(other->toPlainText(), "abc");
  // The cursor stands behind the last character, so typing appends to the text.
  EXPECT_EQ(other->textCursor().position(), 3);
  EXPECT_EQ(other->textWidth(), 300);
}

TEST(TextItem, FocusLossWithinTheGraceKeepsEditingAndLaterEndsIt) {
  FakeClock clock;
  FakeAnnotationWindow window;
  window.lay_out(1);
  window.show();
  QApplication::setActiveWindow(&window);
  auto* item = new VeskTextItem(QStringLiteral("abc"));
  window.scene->addItem(item);
  // An item holds the focus only in an active scene. Without the active window and focused view,
  // clearFocus could have nothing to take away.
  window.view->setFocus();
  fake_now = 1000;
  item->start_editing();
  // 200 ms after the start the loss is ignored; the second one, at 500 ms, ends the edit.
  fake_now = 1200;
  item->clearFocus();
  QCoreApplication::processEvents();
  EXPECT_TRUE(item->is_editing());

  fake_now = 1500;
  item->clearFocus();
  QCoreApplication::processEvents();
  EXPECT_FALSE(item->is_editing());
  EXPECT_EQ(item->annotation_record().value("text").toString(), "abc");
}

TEST(TextItem, TypingLatinIntoAnEmptyItemTurnsLeftOnTheNextTurn) {
  FakeAnnotationWindow window;
  auto* item = new VeskTextItem();
  window.scene->addItem(item);
  item->start_editing();
  EXPECT_EQ(item->stored_alignment(), Qt::AlignRight);
  QTextCursor cursor = item->textCursor();
  cursor.insertText("a");
  // The insertion alone leaves the alignment as it was; it is worked out again once events are
  // processed.
  EXPECT_EQ(item->stored_alignment(), Qt::AlignRight);
  QCoreApplication::processEvents();
  EXPECT_EQ(item->stored_alignment(), Qt::AlignLeft);
  EXPECT_EQ(item->annotation_record().value("alignment").toInt(), 1);
  // The text now begins with "a" and goes on in Hebrew, so the first character still decides for
  // left.
  cursor.insertText(QStringLiteral("שלום"));
  QCoreApplication::processEvents();
  EXPECT_EQ(item->stored_alignment(), Qt::AlignLeft);
}

TEST(TextItem, KeysDeleteOnlyEmptyTextsInEditModeAndAnyTextOutsideIt) {
  FakeAnnotationWindow window;
  QPointer<VeskTextItem> item = new VeskTextItem(QStringLiteral("ab"));
  window.scene->addItem(item);
  item->start_editing();
  press(item, Qt::Key_Backspace);
  EXPECT_EQ(item->toPlainText(), "a");
  press(item, Qt::Key_Backspace);
  // The first two presses empty the text, "ab" to "a" to nothing; this third one finds it empty
  // and removes the item.
  press(item, Qt::Key_Backspace);
  EXPECT_EQ(item->scene(), nullptr);
  // Removal takes the item out of the scene at once but deletes it later. processEvents does not
  // run deferred deletes, so they are sent explicitly before the QPointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(item.isNull());

  // Outside edit mode Delete and Backspace remove the text; Escape only lets it go.
  const struct {
    Qt::Key key;
    bool removed;
  } resting_keys[] = {{Qt::Key_Escape, false}, {Qt::Key_Delete, true}, {Qt::Key_Backspace, true}};
  for (const auto& k : resting_keys) {
    SCOPED_TRACE(k.key);
    auto* resting = new VeskTextItem(QStringLiteral("keep"));
    window.scene->addItem(resting);
    resting->setSelected(true);
    press(resting, k.key);
    // Reads the item after its removal, which relies on the deletion waiting for the event loop.
    EXPECT_EQ(resting->scene() == nullptr, k.removed);
    if (!k.removed) {
      EXPECT_EQ(resting->toPlainText(), "keep");
      EXPECT_FALSE(resting->isSelected());
    }
  }
  EXPECT_EQ(window.changes, 0);  // the item's own keys leave the flag alone
}

// The keys as the page view hands them on: a click on a resting text, then
// Escape, Enter and typing through the view's own focus.
TEST(TextItem, KeysThroughThePageViewAfterAClick) {
  FakeAnnotationWindow window;
  window.lay_out(1);
  VeskGraphicsView view(window.scene);
  view.delete_selected_text_items = [&] {
    return AnnotationController::delete_selected_text_items(window.scene, &window);
  };
  view.resize(800, 600);
  view.show();
  QApplication::setActiveWindow(&view);
  view.setFocus();
  const QString paragraph(130, QChar(0x05D0));
  QPointer<VeskTextItem> item = new VeskTextItem(paragraph);
  item->setTextWidth(300);
  item->setPos(200, 200);
  window.scene->addItem(item);
  // The click goes to a viewport position, so the item must be scrolled into sight first.
  view.centerOn(item);
  // Works out the position anew on each call, because editing can change the item's box.
  const auto click = [&] {
    const QPoint at = view.mapFromScene(item->sceneBoundingRect().center());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
  };

  click();
  ASSERT_TRUE(item->isSelected());
  QTest::keyClick(&view, Qt::Key_Escape);
  ASSERT_FALSE(item.isNull());
  EXPECT_EQ(item->scene(), window.scene);
  EXPECT_EQ(item->toPlainText(), paragraph);
  EXPECT_FALSE(item->isSelected());

  click();
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_TRUE(item->is_editing());
  QTest::keyClicks(&view, QStringLiteral("x"));
  // Return only opened the edit: it added no line break, and the "x" landed at the end.
  EXPECT_EQ(item->toPlainText(), paragraph + "x");
  QTest::keyClick(&view, Qt::Key_Escape);  // leaves edit mode
  EXPECT_FALSE(item->is_editing());
  EXPECT_EQ(item->toPlainText(), paragraph + "x");

  click();
  QTest::keyClick(&view, Qt::Key_Delete);
  EXPECT_EQ(item->scene(), nullptr);
}

TEST(TextItem, RecordFollowsThePageTheTextNowLiesOn) {
  FakeAnnotationWindow window;
  window.lay_out(2, 1000, 1000);
  auto* item = new VeskTextItem(QStringLiteral("x"));
  window.scene->addItem(item);
  // The first page starts at (20, 20), so the place is (120 - 20) / 1000 = 0.1 across and (220 -
  // 20) / 1000 = 0.2 down.
  item->setPos(120, 220);
  item->sync_annotation_metadata();
  EXPECT_NEAR(item->annotation_record()["rel_x"].toDouble(), 0.1, 1e-9);
  EXPECT_NEAR(item->annotation_record()["rel_y"].toDouble(), 0.2, 1e-9);
  // The second page starts at y 1045, below the first page and a gap of 25. Measured from there
  // the text is at 0.5 both ways; measured from page one, rel_y would be above 1.
  item->setPos(520, 1045 + 500);  // dragged onto page 2
  item->sync_annotation_metadata();
  EXPECT_NEAR(item->annotation_record()["rel_x"].toDouble(), 0.5, 1e-9);
  EXPECT_NEAR(item->annotation_record()["rel_y"].toDouble(), 0.5, 1e-9);
  EXPECT_EQ(item->annotation_record()["page_width"].toDouble(), 1000);
}

TEST(TextItem, CentredAlignmentSurvivesARecordSync) {
  FakeAnnotationWindow window;
  window.lay_out(1);
  auto* item = new VeskTextItem(QStringLiteral("Quick"));
  window.scene->addItem(item);
  item->apply_alignment_from_value(int(Qt::AlignCenter));
  item->setPos(100, 100);
  item->sync_annotation_metadata();
  // Qt::AlignCenter is 4 (horizontal) + 128 (vertical) = 132. The first-character rule would give
  // left for "Quick", so the sync must not apply it here.
  EXPECT_EQ(item->annotation_record()["alignment"].toInt(), 132);
}

// A new text box widens with what is typed, up to the page's edge, before it
// wraps: to the right for left-to-right text, to the left for right-to-left text.
TEST(TextItem, ANewBoxGrowsWithItsTextUpToThePageEdge) {
  FakeAnnotationWindow window;
  window.lay_out(1);  // the page spans x 20 to 1210
  const struct {
    const char* text;
    double x;
    bool one_line;
  } cases[] = {
      {"Saved text should stay visible", 100, true},
      {"ההחלטה ניתנה ביום 10.01.2027 בהעדר הצדדים", 800, true},
      {"A sentence long enough to reach the edge of the page before it ends, and then some more words", 600,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto* item = new VeskTextItem(QStringLiteral("Type here"));
    QFont font = item->font();
    font.setPointSize(24);
    item->setFont(font);
    item->setPos(c.x, 200);
    window.scene->addItem(item);
    item->start_editing();
    // Taken after the edit width is set and before any text goes in, as this is the edge a
    // right-to-left box has to keep while it grows.
    const double right_edge = c.x + item->textWidth();
    item->textCursor().insertText(QString::fromUtf8(c.text));
    QCoreApplication::processEvents();
    const bool rtl = item->stored_alignment() == Qt::AlignRight;
    // Less than two line spacings leaves room for the document's margins around one line.
    const bool single_line =
        item->document()->size().height() < 2 * QFontMetricsF(item->font()).lineSpacing();
    EXPECT_EQ(single_line, c.one_line);
    EXPECT_GT(item->textWidth(), VeskTextItem::EDIT_WIDTH);
    EXPECT_LE(item->pos().x() + item->textWidth(), 1210.5);
    if (rtl) {
      EXPECT_NEAR(item->pos().x() + item->textWidth(), right_edge, 0.5);  // the right edge stays
    } else {
      EXPECT_EQ(item->pos().x(), c.x);
      if (!c.one_line) {
        // The box starts at x 600, so it can widen to 1210 - 600 = 610 before the text has to
        // wrap.
        EXPECT_NEAR(item->pos().x() + item->textWidth(), 1210, 0.5);  // wraps at the edge
      }
    }
  }
}
