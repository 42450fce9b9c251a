// Deleting, moving and turning pages in the window, with the page history
// that undoes deletions and moves. The fixture's pages carry "Page N" so the
// order is read back from the document's text.
#include <gtest/gtest.h>

#include <QFile>
#include <QKeyEvent>

#include "controllers/pdf/page_undo_stack.h"
#include "controllers/pdf_controller.h"
#include "core/app/tolvan_docs_app.h"
#include "core/app/window/case_page_tags.h"
#include "pdf_fixtures.h"
#include "platform/paths.h"
#include "support/pdf_builder.h"
#include "support/scripted_prompter.h"
#include "support/settings_file.h"
#include "support/temp_folder.h"
#include "support/tolvan_docs_app_probe.h"
#include "views/sidebar.h"
#include "views/white_box_item.h"

using testsupport::ScriptedPrompter;
using testsupport::TempFolder;

namespace {

QByteArray bytes_of(int n) { return QByteArray::number(n); }

// The limit is 25 records: the 26th pushes out the first, so the undos hand back 26, 25 and so on
// down to 2. The test also holds that an undo with nothing recorded gives back empty bytes and
// does not put the state it was handed on the redo side.
TEST(PageUndoStack, KeepsTheNewestTwentyFive) {
  PageUndoStack stack;
  EXPECT_FALSE(stack.can_undo());
  EXPECT_TRUE(stack.take_undo("now").isEmpty());
  EXPECT_FALSE(stack.can_redo()) << "nothing to undo leaves redo empty";
  // One record more than the stack keeps, so that exactly one has to go.
  for (int i = 1; i <= 26; ++i) stack.record_before_change(bytes_of(i));
  int undos = 0;
  QByteArray last;
  // Each undo takes a record off, which is what ends the loop; the states handed in gather on the
  // redo side and do not count here.
  while (stack.can_undo()) {
    last = stack.take_undo("now");
    ++undos;
  }
  EXPECT_EQ(undos, 25);
  EXPECT_EQ(last, bytes_of(2)) << "the oldest record went";
}

// The argument is the state the document has now, and it goes to the opposite list while the call
// returns the state to show. With A and B recorded and C shown, undo returns B and keeps C for
// redo; redo with B returns C and puts B back for the next undo.
TEST(PageUndoStack, UndoRedoSwapAndANewRecordClearsRedo) {
  PageUndoStack stack;
  stack.record_before_change("A");
  stack.record_before_change("B");
  EXPECT_EQ(stack.take_undo("C"), "B");
  EXPECT_EQ(stack.take_redo("B"), "C");
  EXPECT_EQ(stack.take_undo("C"), "B");
  ASSERT_TRUE(stack.can_redo());
  // B was already taken off by the undo above, so the undo list becomes A, X. C can no longer be
  // reached, since it followed from a state the new change has left behind.
  stack.record_before_change("X");
  EXPECT_FALSE(stack.can_redo());
  EXPECT_EQ(stack.take_undo("Y"), "X");
  EXPECT_EQ(stack.take_undo("X"), "A");
  stack.clear();
  EXPECT_FALSE(stack.can_undo());
  EXPECT_FALSE(stack.can_redo());
}

// A move is {from, to}, where "to" is the index the page has once it stands there, and the moves
// of a list run in turn, each on the order the last one left. With {2, 0} then {3, 1}, index 3 is
// untouched by the first move and goes to 1 by the second. Indices 2, 0 come back as 0, 2: the
// result is in ascending order.
TEST(PageIndexRemap, FollowsTheMoveSemantics) {
  struct Case {
    QList<int> indices;
    QList<std::pair<int, int>> moves;
    QList<int> expected;
  };
  const Case cases[] = {
      {{0}, {{0, 2}}, {2}},         {{1, 2}, {{0, 2}}, {0, 1}},
      {{3}, {{0, 2}}, {3}},         {{0, 1, 2}, {{3, 0}}, {1, 2, 3}},
      {{3}, {{3, 0}}, {0}},         {{2, 0}, {{1, 1}}, {0, 2}},
      {{2}, {{2, 0}, {3, 1}}, {0}}, {{3}, {{2, 0}, {3, 1}}, {1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DocumentPane::remap_page_indices_after_moves(c.indices, c.moves), c.expected);
}

// The settings are in place before the window reads them.
struct EnglishSettings {
  EnglishSettings() { testsupport::write_settings({{"smart_workspace_enabled", false}, {"language", "en"}}); }
};

// The settings are a base class because bases are built before members: a call in SetUp would come
// after the window w is built.
class PageOperationsTest : public ::testing::Test, private EnglishSettings {
 protected:
  void SetUp() override {
    fixtures::write_pdf(tmp.file("abcd.pdf"), 4);
    w.resize(1000, 700);
    w.load_pdf_file(tmp.file("abcd.pdf"));
  }

  // The page numbers written on the pages, in document order: "1234" at first.
  std::string order() const {
    std::string out;
    const auto& doc = *w.document_pane()->pdf_controller()->document();
    for (int i = 0; i < doc.page_count(); ++i) {
      const QString text = doc.page_text(i);
      const int at = text.indexOf("Page ");
      // Reads the one character after "Page ", so the fixture documents must stay below ten pages
      // to be told apart. A page without the text shows as '?' and keeps its place in the string.
      out += at < 0 ? '?' : text.at(at + 5).toLatin1();
    }
    return out;
  }

  // The order of these members matters: the prompter and its seam are built before the window and
  // destroyed after it, so a question the window asks at any time of its life meets the script and
  // not a real dialog.
  ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam{prompter};
  TempFolder tmp;
  TolvanDocsApp w;
};

// For {2, 0} then {3, 1} the order goes 1234, 3124, 3412: the second move counts its indices in
// the order the first one left.
TEST_F(PageOperationsTest, MovesFollowTheSemantics) {
  struct Case {
    QList<std::pair<int, int>> moves;
    std::string expected;
  };
  const Case cases[] = {
      {{{0, 2}}, "2314"},         {{{3, 0}}, "4123"}, {{{1, 3}}, "1342"},
      {{{2, 0}, {3, 1}}, "3412"}, {{{1, 1}}, "1234"},
  };
  for (const Case& c : cases) {
    // The moves of the case before left the document changed; with the flag cleared, opening the
    // file again has no unsaved work to ask about, and the test ends by expecting no message at
    // all.
    w.document_pane()->pdf_controller()->set_changed(false);
    w.load_pdf_file(tmp.file("abcd.pdf"), true);
    ASSERT_EQ(order(), "1234");
    w.document_pane()->reorder_pages_batch(c.moves);
    EXPECT_EQ(order(), c.expected);
    // This holds for {1, 1} too: a move of a page onto itself leaves the order alone but still
    // marks the document changed.
    EXPECT_TRUE(w.document_pane()->pdf_controller()->has_changes());
    EXPECT_EQ(w.document_pane()->page_items.size(), 4);
    // The view goes with the page moved last, so {2, 0}, {3, 1} ends on index 1.
    EXPECT_EQ(w.document_pane()->current_page_number, c.moves.back().second);
  }
  EXPECT_TRUE(prompter.messages().empty());
}

// A batch is taken whole or not at all: {0, 1} would be valid alone, but index 9 does not exist
// among four pages, so the first move must not show either. The refusal gives one error message
// and leaves no trace in the history.
TEST_F(PageOperationsTest, AMoveOutsideTheDocumentChangesNothing) {
  w.document_pane()->reorder_pages_batch({{0, 1}, {2, 9}});
  EXPECT_EQ(order(), "1234");
  ASSERT_EQ(prompter.messages().size(), 1u);
  EXPECT_EQ(prompter.messages()[0].title, "Error");
  EXPECT_FALSE(w.document_pane()->page_undo_stack()->can_undo()) << "no step for a move that did not happen";
  EXPECT_FALSE(w.document_pane()->pdf_controller()->has_changes());

  // With a history on both sides, a refused batch leaves both as they were.
  w.document_pane()->reorder_pages(0, 3);  // "2341"
  w.document_pane()->reorder_pages(0, 3);  // "3412"
  w.document_pane()->undo_page_change();   // "2341", one step each way
  ASSERT_EQ(order(), "2341");
  // The first move is valid and the second has a negative source. Had the batch been recorded
  // before it was checked, the undo list would have grown and the redo list would be gone.
  w.document_pane()->reorder_pages_batch({{1, 0}, {-1, 2}});
  EXPECT_EQ(order(), "2341");
  EXPECT_EQ(w.document_pane()->page_undo_stack()->undo_size(), 1);
  EXPECT_EQ(w.document_pane()->page_undo_stack()->redo_size(), 1) << "the redo list is kept";
  w.document_pane()->redo_page_change();
  EXPECT_EQ(order(), "3412");
  // Two undos reach the first order only if the refused batch left no step of its own between
  // them.
  w.document_pane()->undo_page_change();
  w.document_pane()->undo_page_change();
  EXPECT_EQ(order(), "1234");
}

// Deletion asks first and acts on Yes alone. Deletions and moves share one history, so the later
// undos take back the move, then the deletion, and the redos bring them again in the order they
// were made.
TEST_F(PageOperationsTest, DeleteAsksThenUndoAndRedo) {
  w.document_pane()->delete_pages({1, 7, -1, 3, 1});  // out-of-range and repeated entries dropped
  ASSERT_EQ(prompter.messages().size(), 1u);
  EXPECT_EQ(prompter.messages()[0].title, "Confirmation");
  EXPECT_EQ(order(), "1234") << "any answer but Yes keeps the pages";

  // The answer has to be set before the call, because the question is asked and answered while
  // delete_pages runs.
  prompter.answer(platform::StdButton::Yes);
  // The indices are given out of order on purpose: both refer to the document before the deletion.
  // Taking out index 1 first and then index 3 of what is left would miss page 4.
  w.document_pane()->delete_pages({3, 1});
  EXPECT_EQ(order(), "13");
  EXPECT_EQ(w.document_pane()->page_items.size(), 2);
  EXPECT_EQ(w.document_pane()->current_page_number, 1);
  auto* rail = qobject_cast<SidebarWidget*>(ui_of(w).sidebar());
  ASSERT_NE(rail, nullptr);
  EXPECT_EQ(rail->card_count(), 2) << "the rail is rebuilt";

  w.document_pane()->reorder_pages(1, 0);
  EXPECT_EQ(order(), "31");
  w.document_pane()->undo_page_change();
  EXPECT_EQ(order(), "13");
  w.document_pane()->undo_page_change();
  EXPECT_EQ(order(), "1234");
  EXPECT_EQ(w.document_pane()->page_items.size(), 4);
  w.document_pane()->undo_page_change();  // nothing more to undo
  EXPECT_EQ(order(), "1234");
  w.document_pane()->redo_page_change();
  EXPECT_EQ(order(), "13");
  w.document_pane()->redo_page_change();
  EXPECT_EQ(order(), "31");
}

// The redo leaves two pages while the current page index is 3, so the index must come down to 1,
// the last one there is. Left at 3, it would point past the end of page_items.
TEST_F(PageOperationsTest, UndoAndRedoClampTheCurrentPage) {
  prompter.answer(platform::StdButton::Yes);
  w.document_pane()->delete_pages({0, 1});
  EXPECT_EQ(order(), "34");
  w.document_pane()->undo_page_change();
  EXPECT_EQ(order(), "1234");
  w.document_pane()->current_page_number = 3;
  w.document_pane()->redo_page_change();
  EXPECT_EQ(order(), "34");
  EXPECT_EQ(w.document_pane()->current_page_number, 1);
}

// A document may go down to no pages at all. The current page index is then 0 although no page has
// it, so code that uses the index must look at page_items first.
TEST_F(PageOperationsTest, DeletingEveryPageEmptiesTheColumn) {
  prompter.answer(platform::StdButton::Yes);
  w.document_pane()->delete_pages({0, 1, 2, 3});
  EXPECT_EQ(w.document_pane()->pdf_controller()->page_count(), 0);
  EXPECT_TRUE(w.document_pane()->page_items.isEmpty());
  EXPECT_EQ(w.document_pane()->current_page_number, 0);
  w.document_pane()->undo_page_change();
  EXPECT_EQ(order(), "1234");
}

// Rotations add up and stay within 0 to 359: -90 from 0 reads as 270, and two turns of 90 from
// there pass 360 and end at 90. Only the current page turns, and the undo list stays empty.
TEST_F(PageOperationsTest, RotationTurnsTheCurrentPageWithoutHistory) {
  w.document_pane()->current_page_number = 1;
  w.document_pane()->rotate_view(-90);
  EXPECT_EQ(w.document_pane()->pdf_controller()->document()->page_rotation(1), 270);
  w.document_pane()->rotate_view(90);
  w.document_pane()->rotate_view(90);
  EXPECT_EQ(w.document_pane()->pdf_controller()->document()->page_rotation(1), 90);
  EXPECT_EQ(w.document_pane()->pdf_controller()->document()->page_rotation(0), 0);
  EXPECT_FALSE(w.document_pane()->page_undo_stack()->can_undo());
}

// A page that cannot be turned (its page object is no dictionary) is told in
// the window, not only on the console.
TEST_F(PageOperationsTest, ARotationThatFailsIsToldInTheWindow) {
  tmp.write("broken.pdf",
            "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
            "2 0 obj << /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >> endobj\n"
            "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >> endobj\n"
            "4 0 obj [1 2 3] endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");
  w.load_pdf_file(tmp.file("broken.pdf"), true);
  ASSERT_EQ(w.document_pane()->pdf_controller()->page_count(), 2);
  // Counted after loading, so that a message the damaged file may cause while it is opened does
  // not count as one about the rotation.
  const size_t before = prompter.messages().size();
  w.document_pane()->current_page_number = 1;
  w.document_pane()->rotate_view(90);
  ASSERT_EQ(prompter.messages().size(), before + 1);
  EXPECT_EQ(prompter.last_message().icon, platform::MessageIcon::Critical);
  // Only the start is compared, in the window's language, as the reason for the failure may follow
  // it.
  EXPECT_TRUE(prompter.last_message().text.startsWith(w.t("Page rotation failed")))
      << prompter.last_message().text.toStdString();
  // The page that can be turned still is, without a word.
  w.document_pane()->current_page_number = 0;
  w.document_pane()->rotate_view(90);
  EXPECT_EQ(w.document_pane()->pdf_controller()->document()->page_rotation(0), 90);
  EXPECT_EQ(prompter.messages().size(), before + 1);
}

// The history belongs to the document that is open, not to its path: it goes even when the same
// file is opened again. Otherwise an undo would put pages of the earlier document into the new
// one.
TEST_F(PageOperationsTest, OpeningAnotherDocumentEmptiesTheHistory) {
  w.document_pane()->reorder_pages(0, 3);
  ASSERT_TRUE(w.document_pane()->page_undo_stack()->can_undo());
  w.document_pane()->pdf_controller()->set_changed(false);
  w.load_pdf_file(tmp.file("abcd.pdf"), true);
  EXPECT_FALSE(w.document_pane()->page_undo_stack()->can_undo());
}

}  // namespace

namespace {

// The rail's Delete key reaches the window's confirmation and deletion.
TEST_F(PageOperationsTest, RailDeleteKeyDeletesTheSelectedPages) {
  auto* rail = qobject_cast<SidebarWidget*>(ui_of(w).sidebar());
  ASSERT_NE(rail, nullptr);
  ASSERT_EQ(rail->card_count(), 4);
  // Selected are indices 0 and 2, which are pages 1 and 3; the second argument makes index 0 the
  // current card.
  rail->set_selected_pages({0, 2}, 0);
  prompter.answer(platform::StdButton::Yes);
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  // The event is handed straight to the rail, so the test does not depend on which widget has the
  // focus.
  EXPECT_TRUE(rail->handle_key(&del));
  EXPECT_EQ(order(), "24");
  EXPECT_EQ(rail->card_count(), 2);
}

}  // namespace

namespace {

// The rail selects by index, so a move has to carry the selection along: indices 2 and 3 become 0
// and 1, and the current card goes from 3 to 1. If they stayed as they were, the deletion that
// follows would take pages 1 and 2 instead of 3 and 4.
TEST_F(PageOperationsTest, AMovedSelectionStaysOnItsPages) {
  auto* rail = qobject_cast<SidebarWidget*>(ui_of(w).sidebar());
  ASSERT_NE(rail, nullptr);
  rail->set_selected_pages({2, 3}, 3);
  w.document_pane()->reorder_pages_batch({{2, 0}, {3, 1}});
  EXPECT_EQ(order(), "3412");
  EXPECT_EQ(rail->selected_indices(), QList<int>({0, 1}));
  EXPECT_EQ(rail->selected_index(), 1);

  prompter.answer(platform::StdButton::Yes);
  w.document_pane()->delete_pages(rail->selected_indices());
  EXPECT_EQ(order(), "12");
  EXPECT_LE(rail->selected_indices().size(), 1) << "no selection left on pages that were not chosen";
}

// The pages (0-based) the covers in the scene sit on, sorted.
std::vector<int> cover_pages(const TolvanDocsApp& w) {
  std::vector<int> pages;
  for (QGraphicsItem* item : w.document_pane()->scene()->items()) {
    if (item->type() != WhiteBoxItem::Type) continue;
    for (const PageItem& p : w.document_pane()->page_items)
      if (p.rect.contains(item->sceneBoundingRect().center())) pages.push_back(p.index);
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

// Covers are scene items and not part of the page bytes, so each deletion, move, undo and redo has
// to carry them separately. Deleting index 1 takes its cover and shifts the one on index 3 to 2;
// moving index 3 to 0 shifts the other from 1 to 2.
TEST_F(PageOperationsTest, AnnotationsFollowTheirPagesThroughUndoAndRedo) {
  for (int page : {1, 3}) {
    auto* cover = new WhiteBoxItem(80, 40);
    cover->setPos(w.document_pane()->page_items[page].rect.center());
    // The scene owns the item from here on, so the test does not delete it.
    w.document_pane()->scene()->addItem(cover);
  }
  using Pages = std::vector<int>;
  prompter.answer(platform::StdButton::Yes);
  w.document_pane()->delete_page(1);
  EXPECT_EQ(cover_pages(w), Pages({2})) << "the deleted page took its cover";
  w.document_pane()->undo_page_change();
  EXPECT_EQ(order(), "1234");
  EXPECT_EQ(cover_pages(w), Pages({1, 3})) << "and the undo brings it back on its page";
  w.document_pane()->redo_page_change();
  EXPECT_EQ(cover_pages(w), Pages({2}));
  w.document_pane()->undo_page_change();
  EXPECT_EQ(cover_pages(w), Pages({1, 3}));

  w.document_pane()->reorder_pages(3, 0);
  EXPECT_EQ(order(), "4123");
  EXPECT_EQ(cover_pages(w), Pages({0, 2}));
  w.document_pane()->undo_page_change();
  EXPECT_EQ(cover_pages(w), Pages({1, 3})) << "a move undone puts them back";

  prompter.answer(platform::StdButton::Yes);
  w.document_pane()->delete_pages({0, 1, 2, 3});
  EXPECT_TRUE(cover_pages(w).empty());
  w.document_pane()->undo_page_change();
  EXPECT_EQ(cover_pages(w), Pages({1, 3})) << "even when no page was left";
}

// Undone back to what the file holds, the document has nothing to save and
// closing asks nothing; any change the history does not hold (a text placed, a
// page turned, a save in between) keeps it changed.
TEST_F(PageOperationsTest, UndoingBackToTheSavedDocumentLeavesNothingToSave) {
  // Each step works on fixed indices, so a row is told by its order alone. In Delete, Save,
  // Delete, Undo, Undo the first undo returns to the three saved pages and the second goes on to
  // four, which the file no longer has; one Redo comes back to the saved three.
  enum Step { Delete, Move, Undo, Redo, Save, PlaceText, Turn };
  const struct {
    const char* name;
    std::vector<Step> steps;
    bool changed;
  } rows[] = {
      {"a page deleted, then undone", {Delete, Undo}, false},
      {"two moves undone", {Move, Move, Undo, Undo}, false},
      {"undone, then redone", {Delete, Undo, Redo}, true},
      {"undone past the saved state", {Delete, Save, Delete, Undo, Undo}, true},
      {"undone past the saved state, then redone to it", {Delete, Save, Delete, Undo, Undo, Redo}, false},
      {"a text placed after the deletion", {Delete, PlaceText, Undo}, true},
      {"a page turned before the deletion", {Turn, Delete, Undo}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Written anew for each row, as a row with a Save step may leave fewer pages in abcd.pdf than
    // the next one starts from.
    fixtures::write_pdf(tmp.file("abcd.pdf"), 4);
    w.document_pane()->pdf_controller()->set_changed(false);
    w.load_pdf_file(tmp.file("abcd.pdf"), true);
    ASSERT_EQ(order(), "1234");
    ASSERT_FALSE(w.document_pane()->pdf_controller()->has_changes());
    for (Step step : row.steps) {
      switch (step) {
        case Delete:
          prompter.answer(platform::StdButton::Yes);
          w.document_pane()->delete_page(0);
          break;
        case Move:
          w.document_pane()->reorder_pages(0, 2);
          break;
        case Undo:
          w.document_pane()->undo_page_change();
          break;
        case Redo:
          w.document_pane()->redo_page_change();
          break;
        case Save:
          ASSERT_TRUE(w.save_pdf());
          ASSERT_FALSE(w.document_pane()->pdf_controller()->has_changes());
          break;
        case PlaceText:
          ASSERT_TRUE(w.document_pane()->add_predefined_text("Noted"));
          break;
        case Turn:
          w.document_pane()->rotate_view(90);
          break;
      }
    }
    EXPECT_EQ(bool(w.document_pane()->pdf_controller()->has_changes()), row.changed) << order();
  }
  // The deletions have left their own confirmations among the messages, so only this title is
  // ruled out.
  for (const auto& message : prompter.messages()) EXPECT_NE(message.title, "Unsaved Changes");
}

TEST_F(PageOperationsTest, TheRailTakesTheWindowsTheme) {
  auto* rail = qobject_cast<SidebarWidget*>(ui_of(w).sidebar());
  ASSERT_NE(rail, nullptr);
  // Taken before the toggle: if both themes had the same accent, the last comparison would pass
  // even for a rail that ignores the change.
  const QColor before = rail->accent_color();
  w.toggle_theme();
  const QColor expected(ui_of(w).theme_manager()->colors().value("primary"));
  ASSERT_NE(expected, before) << "the two themes differ in accent";
  EXPECT_EQ(rail->accent_color(), expected);
}

// What points at a page must go on pointing at the same page, not at the same index. Page 1 ends
// at index 1 and Page 3 at index 0, so Alpha leads to 1 and Gamma to 0. Beta keeps its entry in
// the outline, without a page, and labels travel with their pages instead of being counted afresh.
TEST_F(PageOperationsTest, BookmarksDestinationsAndLabelsFollowThePagesIntoTheSavedFile) {
  QFile f(tmp.file("structured.pdf"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(testpdf::structured_pdf());
  f.close();
  w.load_pdf_file(tmp.file("structured.pdf"));
  prompter.answer(platform::StdButton::Yes);
  w.document_pane()->delete_page(1);       // Page 1, Page 3
  w.document_pane()->reorder_pages(1, 0);  // Page 3, Page 1
  ASSERT_TRUE(w.save_pdf(tmp.file("out.pdf")));

  // Read with a new document from the saved file, so the checks see what was written and not what
  // the window holds in memory.
  const pdf::Document saved = pdf::Document::open_file(tmp.file("out.pdf"));
  ASSERT_EQ(saved.page_count(), 2);
  EXPECT_TRUE(saved.page_text(0).contains("Page 3"));
  const auto outline = saved.outline();
  ASSERT_EQ(outline.size(), 3u);
  EXPECT_EQ(outline[0].page, 1) << "Alpha follows Page 1";
  EXPECT_EQ(outline[1].page, -1) << "Beta's page is gone";
  EXPECT_EQ(outline[2].page, 0) << "Gamma follows Page 3";
  EXPECT_EQ(saved.named_destination_page("alpha"), 1);
  EXPECT_EQ(saved.named_destination_page("gamma"), 0);
  EXPECT_EQ(saved.page_label(0), "A-6") << "each page keeps its label";
  EXPECT_EQ(saved.page_label(1), "i");
}

// Where the file's pages stand in the document, as "file page -> shown page"
// over the file's pages ('-' for a page gone); "" when they stand as in the file.
std::string file_pages(const PageUndoStack& stack) {
  if (!stack.file_pages()) return "";
  std::string out;
  const OverlayPageMap& map = *stack.file_pages();
  // One character for each page of the file, so pages inserted since then do not show up here:
  // five shown pages can give "-340". A position is written as a single digit and has to stay
  // below ten.
  for (int i = 0; i < map.old_page_count(); ++i) out += map(i) ? char('0' + *map(i)) : '-';
  return out;
}

// The recorded bytes are plain words, since only the map from file pages to shown pages matters
// here. A change is recorded first and then noted with its map, and the maps are chained: after
// "-012" the move of index 2 to 0 turns 0, 1, 2 into 1, 2, 0, which gives "-120".
TEST(PageUndoStack, TheFilesPagesFollowChangesUndoRedoAndSaves) {
  PageUndoStack stack;
  stack.record_before_change("4 pages");
  stack.note_page_change(OverlayPageMap::after_delete(4, {0}));
  EXPECT_EQ(file_pages(stack), "-012");
  stack.record_before_change("3 pages");
  stack.note_page_change(OverlayPageMap::after_moves(3, {{2, 0}}));
  EXPECT_EQ(file_pages(stack), "-120");
  stack.take_undo_step("moved");
  EXPECT_EQ(file_pages(stack), "-012") << "undo takes the move back";
  stack.take_redo_step("3 pages");
  EXPECT_EQ(file_pages(stack), "-120") << "redo brings it again";
  stack.take_undo_step("moved");
  stack.take_undo_step("3 pages");
  EXPECT_EQ(file_pages(stack), "") << "back to the file's own pages";
  stack.take_redo_step("4 pages");

  // Saved with page 1 gone: the file has three pages, the history counts from them.
  const std::optional<OverlayPageMap> saved = stack.take_file_page_changes();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->old_page_count(), 4);
  EXPECT_FALSE((*saved)(0));
  EXPECT_EQ(file_pages(stack), "");
  stack.take_undo_step("3 pages");  // the deleted page is back before the saved ones
  // Undoing the deletion puts a page the file does not have at index 0, so the file's three pages
  // stand at 1, 2 and 3.
  EXPECT_EQ(file_pages(stack), "123");
  stack.take_redo_step("4 pages");
  stack.take_redo_step("3 pages");  // the move again
  EXPECT_EQ(file_pages(stack), "120");
  EXPECT_FALSE(stack.take_file_page_changes() == std::nullopt);
  // Two pages go in at index 1 of three: the first file page stays at 0 and the others move on by
  // two, to 3 and 4.
  stack.note_page_change(OverlayPageMap::after_insert(3, 1, 2));
  EXPECT_EQ(file_pages(stack), "034");
  stack.clear();
  EXPECT_EQ(file_pages(stack), "") << "another document";
}

// Records what the window tells the shown case.
class RecordingCaseTags : public CasePageTagHost {
 public:
  // An empty id stands for no case being shown, which is how the recorder starts.
  QString shown_case_id() const override { return shown; }
  void refresh_after_page_change() override { ++refreshes; }

  QString shown;
  int refreshes = 0;
};

TEST_F(PageOperationsTest, PageChangesStayWithTheDocumentUntilItIsSaved) {
  RecordingCaseTags tags;
  ui_of(w).smart_workspace_enabled() = true;
  w.case_side()->panel().set_page_tags(&tags);
  prompter.answer(platform::StdButton::Yes);
  w.document_pane()->delete_page(0);
  EXPECT_EQ(tags.refreshes, 0) << "no case shown: nobody is told";
  EXPECT_EQ(file_pages(*w.document_pane()->page_undo_stack()), "-012");

  tags.shown = "case-7";
  prompter.answer(platform::StdButton::Yes);
  w.document_pane()->delete_pages({0, 2});  // "234" -> "3"
  w.document_pane()->undo_page_change();    // "234" again
  w.document_pane()->reorder_pages(2, 0);   // "423"
  fixtures::write_pdf(tmp.file("two.pdf"), 2);
  // The pages of two.pdf go in at index 1 of "423", which gives 4, 1, 2, 2, 3. They carry "Page 1"
  // and "Page 2" as well, so the first 2 is an inserted page and the second one the document's
  // own.
  w.document_pane()->handle_files_dropped({tmp.file("two.pdf")}, 1);
  EXPECT_EQ(order(), "41223");
  EXPECT_EQ(file_pages(*w.document_pane()->page_undo_stack()), "-340") << "file pages 2, 3, 4 now at 4, 5, 1";
  EXPECT_EQ(tags.refreshes, 3);

  ASSERT_TRUE(w.save_pdf(tmp.file("saved.pdf")));
  EXPECT_EQ(file_pages(*w.document_pane()->page_undo_stack()), "") << "the saved file has the pages shown";
  // The move undone (the insertion was never in the history): the saved
  // file's pages 4 and 5 are shown first, its first page last, the inserted ones gone.
  w.document_pane()->undo_page_change();
  EXPECT_EQ(order(), "234");
  // Saved were 4, 1, 2, 2, 3, and shown is 2, 3, 4: the first file page is now at 2, the two
  // inserted ones are gone, and the last two are at 0 and 1.
  EXPECT_EQ(file_pages(*w.document_pane()->page_undo_stack()), "2--01");
  // The panel lives in the fixture's window and outlasts this local recorder, so it must let go of
  // the pointer before the test returns.
  w.case_side()->panel().set_page_tags(nullptr);
}

}  // namespace
