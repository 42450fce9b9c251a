// The find dialog's steps through the matches and the window's highlights.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QGraphicsRectItem>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "controllers/pdf_controller.h"
#include "core/app/tolvan_docs_app.h"
#include "pdf/document.h"
#include "platform/paths.h"
#include "support/desktop_style.h"
#include "support/event_loop.h"
#include "support/pdf_builder.h"
#include "support/scripted_prompter.h"
#include "support/settings_file.h"
#include "support/temp_folder.h"
#include "views/dialogs/pdf_find_dialog.h"

namespace {

// Drives PdfFindDialog on its own and then inside the real window. Matches reach the dialog by one
// of two routes: a function given to the constructor returns the whole list at once, or
// start_search_fn receives an id and a query and the answers come later through add_match,
// add_unreadable_page and search_finished, each carrying that id. match_on makes the stand-alone
// matches, and StartedSearches records ids and queries so that a test can answer when it likes.
// WindowFindTest loads written PDF files into a TolvanDocsApp, waits for the search on the event
// loop and checks which page is shown and where the highlights lie.
pdf_text::PdfTextMatch match_on(int page) {
  pdf_text::PdfTextMatch m;
  m.page_index = page;
  m.page_number = page + 1;
  m.snippet = "s";
  return m;
}

TEST(PdfFindDialog, NextAndPreviousWrapAround) {
  int searches = 0;
  PdfFindDialog dialog({}, [&](const QString&) {
    ++searches;
    return QList<pdf_text::PdfTextMatch>{match_on(0), match_on(2), match_on(5)};
  });
  dialog.query_edit->setText("  ");
  dialog.run_search();
  EXPECT_EQ(searches, 0) << "a query of blanks does not search";
  EXPECT_TRUE(dialog.status_label->text().isEmpty());

  dialog.query_edit->setText("lease");
  QList<int> shown;
  // Four steps over three matches: the first find_next runs the search itself and shows page index
  // 0, then come 2 and 5, and the fourth wraps to 0. The later steps reuse the list, so the search
  // count stays at 1.
  for (int i = 0; i < 4; ++i) {
    dialog.find_next();
    shown.append(dialog.selected_match->page_index);
  }
  EXPECT_EQ(shown, QList<int>({0, 2, 5, 0}));
  EXPECT_EQ(searches, 1);

  // Searching the same query again builds a new list with no current position. Previous therefore
  // starts from the end, at 5, and then steps back to 2.
  dialog.run_search();
  EXPECT_FALSE(dialog.current_position());
  dialog.find_previous();
  EXPECT_EQ(dialog.selected_match->page_index, 5) << "previous right after a search shows the last";
  dialog.find_previous();
  EXPECT_EQ(dialog.selected_match->page_index, 2);
}

// A search that runs elsewhere answers later: the test plays its answers.
struct StartedSearches {
  // Each started search in order, as its id and query. The id has to be handed back with the
  // answers, because the dialog drops those of another search.
  QList<std::pair<quint64, QString>> started;
  int cancels = 0;
  // Both functions only take notes and find nothing, so the dialog stays in its searching state
  // until the test finishes or cancels the search.
  void bind(PdfFindDialog& dialog) {
    dialog.start_search_fn = [this](quint64 id, const QString& query) { started.append({id, query}); };
    dialog.cancel_search_fn = [this] { ++cancels; };
  }
  // back() needs a list that is not empty, so a search must have been started before this is
  // called.
  quint64 last() const { return started.back().first; }
};

TEST(PdfFindDialog, MatchesAreListedAsTheyComeAndFindNextShowsTheFirstAtOnce) {
  PdfFindDialog dialog({}, {});
  StartedSearches searches;
  searches.bind(dialog);
  dialog.show();
  dialog.query_edit->setText("lease");
  dialog.find_next();
  ASSERT_EQ(searches.started.size(), 1);
  EXPECT_TRUE(dialog.searching());
  EXPECT_FALSE(dialog.cancel_button->isHidden()) << "a running search can be cancelled";
  // No match has come yet, so this second request joins the waiting one instead of starting a
  // second search.
  dialog.find_next();
  EXPECT_EQ(searches.started.size(), 1) << "the search in progress is waited for, not started again";

  const quint64 id = searches.last();
  dialog.set_search_progress(id, 3, 1000);
  dialog.add_match(id, match_on(3));
  ASSERT_TRUE(dialog.selected_match) << "the first match is shown as soon as it is found";
  EXPECT_EQ(dialog.selected_match->page_index, 3);
  // The waiting find_next closes the dialog at the first match while the search goes on: the match
  // on page index 8 is still listed after this.
  EXPECT_TRUE(dialog.isHidden());
  dialog.add_match(id, match_on(8));
  EXPECT_EQ(dialog.results_list->count(), 2);
  dialog.find_next();
  EXPECT_EQ(dialog.selected_match->page_index, 8) << "next goes through what was found so far";
  dialog.search_finished(id);
  EXPECT_FALSE(dialog.searching());
  EXPECT_TRUE(dialog.cancel_button->isHidden());

  // Previous right after a Find waits for the last match.
  dialog.run_search();
  const quint64 second = searches.last();
  dialog.add_match(second, match_on(1));
  // The last match is not known while the search runs, so previous leaves the position unset
  // although index 1 is already listed. search_finished settles it, and 900, the last of the two,
  // is shown.
  dialog.find_previous();
  EXPECT_FALSE(dialog.current_position());
  dialog.add_match(second, match_on(900));
  dialog.search_finished(second);
  ASSERT_TRUE(dialog.current_position());
  EXPECT_EQ(dialog.selected_match->page_index, 900);
}

// Return in the query field is Find next: the dialog stays up until the first
// match comes, and the search is not stopped by it.
TEST(PdfFindDialog, ReturnInTheQueryFieldFindsInsteadOfClosing) {
  PdfFindDialog dialog({}, {});
  StartedSearches searches;
  searches.bind(dialog);
  dialog.show();
  dialog.activateWindow();
  dialog.query_edit->setFocus();
  QTest::keyClicks(dialog.query_edit, "lease");
  // QDialog answers Return with a click on its default button, so the choice of that button
  // decides what happens here. It must start one search, and neither close the dialog nor cancel.
  QTest::keyClick(dialog.query_edit, Qt::Key_Return);
  ASSERT_EQ(searches.started.size(), 1);
  EXPECT_FALSE(dialog.isHidden());
  EXPECT_EQ(searches.cancels, 0);
  EXPECT_TRUE(dialog.searching());

  dialog.add_match(searches.last(), match_on(39));
  ASSERT_TRUE(dialog.selected_match);
  EXPECT_EQ(dialog.selected_match->page_index, 39);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// The style's button icons are drawn black whatever the theme: on the dark dialog the
// Close button's cross could not be seen. Every button is its text alone.
TEST(PdfFindDialog, ItsButtonsShowTheirTextsWithoutTheStylesIcons) {
  // In place before the dialog is built, so that the buttons are made under this style.
  testsupport::ScopedDesktopStyle desktop;
  PdfFindDialog dialog({}, {});
  for (QPushButton* button : dialog.findChildren<QPushButton*>())
    EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString();
}

// Only a window manager hands the focus back to the window under a closing
// dialog: without one, the window's keys (Ctrl+S, Ctrl+Q) went nowhere.
TEST(PdfFindDialog, TheWindowHasTheKeysAgainOnceTheDialogCloses) {
  // The dialog closes by two different paths, a chosen match and the Close button, and both must
  // give the window its keys back.
  for (const bool by_match : {true, false}) {
    SCOPED_TRACE(by_match ? "a match chosen" : "closed");
    QWidget window;
    window.show();
    QApplication::setActiveWindow(&window);
    PdfFindDialog dialog(
        {}, [](const QString&) { return QList<pdf_text::PdfTextMatch>{match_on(4)}; }, &window);
    dialog.show();
    dialog.activateWindow();
    // Set by hand, since the test cannot count on a window manager to activate the dialog.
    QApplication::setActiveWindow(&dialog);
    dialog.query_edit->setText("lease");
    // The constructor's function returns its match at once, so find_next has closed the dialog by
    // the time it returns.
    if (by_match)
      dialog.find_next();
    else
      dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
    ASSERT_TRUE(dialog.isHidden());
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &window);
  }
}

TEST(PdfFindDialog, CancelAndANewQueryStopTheSearchInProgress) {
  PdfFindDialog dialog({}, {});
  StartedSearches searches;
  searches.bind(dialog);
  dialog.query_edit->setText("lease");
  dialog.run_search();
  const quint64 first = searches.last();
  dialog.add_match(first, match_on(0));

  dialog.query_edit->setText("rent");
  dialog.run_search();
  EXPECT_EQ(searches.cancels, 1) << "a new query stops the old search";
  ASSERT_EQ(searches.started.size(), 2);
  EXPECT_EQ(searches.started.back().second, "rent");
  // All three kinds of answer come with the old id. The empty list also shows that the match found
  // for "lease" went when "rent" was started, and searching() that the old finish does not end the
  // new search.
  dialog.add_match(first, match_on(4));
  dialog.add_unreadable_page(first, 2);
  dialog.search_finished(first);
  EXPECT_TRUE(dialog.matches.isEmpty()) << "the old search's late answers are dropped";
  EXPECT_TRUE(dialog.note_label->isHidden());
  EXPECT_TRUE(dialog.searching());

  const quint64 second = searches.last();
  dialog.add_match(second, match_on(6));
  dialog.cancel_button->click();
  EXPECT_EQ(searches.cancels, 2);
  EXPECT_FALSE(dialog.searching());
  // The id is that of the latest search, but Cancel has ended it, so the match is refused all the
  // same.
  dialog.add_match(second, match_on(7));
  EXPECT_EQ(dialog.matches.size(), 1) << "what was found before Cancel stays, nothing after";

  dialog.query_edit->setText("deed");
  dialog.run_search();
  dialog.cancel_search();
  EXPECT_EQ(dialog.status_label->text(), "Find in PDF stopped");
}

struct EnglishSettings {
  EnglishSettings() { testsupport::write_settings({{"smart_workspace_enabled", false}, {"language", "en"}}); }
};

// Bases are built before members, and members in the order they are declared: the settings are
// written first, then the prompter is put in place, and the window comes last and finds both.
// Written in SetUp(), the settings would come after the window was built. Destruction runs the
// other way, so the window goes while its prompter and folder still exist.
class WindowFindTest : public ::testing::Test, private EnglishSettings {
 protected:
  testsupport::ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam{prompter};
  testsupport::TempFolder tmp;
  TolvanDocsApp w;
};

TEST_F(WindowFindTest, AMatchIsHighlightedOnItsPage) {
  w.document_pane()->show_pdf_find_dialog();
  ASSERT_EQ(prompter.messages().size(), 1u) << "no document: an information box";

  pdf::Document d = pdf::Document::new_document();
  for (const char* line : {"first page", "the word i here"}) {
    const int p = d.new_page(-1, QSizeF(595, 842));
    d.insert_text(p, QPointF(72, 100), line, 12);
  }
  d.save_to_path(tmp.file("f.pdf"));
  w.resize(1000, 700);
  w.load_pdf_file(tmp.file("f.pdf"));

  w.document_pane()->show_pdf_find_dialog();
  ASSERT_TRUE(w.document_pane()->find_dialog());
  pdf_text::PdfTextMatch m = match_on(1);
  m.rects = {QRectF(100, 90, 1, 12), QRectF(200, 90, 50, 12)};
  // The match is put in by hand, past any search, so that its rectangles are known exactly.
  w.document_pane()->find_dialog()->matches = {m};
  w.document_pane()->find_dialog()->select_index(0);
  // current_page_number counts from zero here, like page_index: 1 is the second page.
  EXPECT_EQ(w.document_pane()->current_page_number, 1);
  ASSERT_EQ(w.document_pane()->find_highlight_items().size(), 2);
  EXPECT_DOUBLE_EQ(w.document_pane()->find_highlight_items()[0]->rect().width(), 4.0)
      << "a narrow hit is widened";
  // Match rectangles are in page points and highlights in scene units. On a page shown 1190 wide,
  // x = 200 of 595 lies 400 from the page's left edge.
  const QRectF page = w.document_pane()->page_items[1].rect;
  EXPECT_NEAR(w.document_pane()->find_highlight_items()[1]->rect().left(),
              page.left() + 200 * page.width() / 595, 1e-6);

  w.document_pane()->page_view_controller()->display_all_pages();
  EXPECT_TRUE(w.document_pane()->find_highlight_items().isEmpty()) << "a layout drops the highlights";

  PdfFindDialog* dialog = w.document_pane()->find_dialog();
  // The page holds "word" in small letters, so this also checks that case is ignored.
  dialog->query_edit->setText("WORD");
  dialog->run_search();
  // Asked while the search may still be running. The answers arrive as wait_until turns the event
  // loop, and the first of them is shown.
  dialog->find_next();
  ASSERT_TRUE(testsupport::wait_until([&] { return !dialog->searching(); }));
  ASSERT_TRUE(dialog->selected_match);
  EXPECT_EQ(dialog->selected_match->page_index, 1);
  EXPECT_EQ(w.document_pane()->find_highlight_items().size(), 1);
  EXPECT_EQ(w.document_pane()->pdf_controller()->document()->search_text_reads(), 0)
      << "the window's document is not searched on the window's thread";

  // A changed document is searched as it stands, not as its file holds it.
  w.document_pane()->pdf_controller()->edit_pages([](pdf::Document& doc) { doc.move_page(1, 0); });
  // The file still has the word on its second page and the open document now has it on the first.
  // Index 1 below would mean that the file had been searched.
  w.document_pane()->pdf_controller()->set_changed(true);
  dialog->run_search();
  ASSERT_TRUE(testsupport::wait_until([&] { return !dialog->searching(); }));
  ASSERT_EQ(dialog->matches.size(), 1);
  EXPECT_EQ(dialog->matches[0].page_index, 0);
}

TEST_F(WindowFindTest, AnUnreadablePageIsSkippedWithOneNote) {
  QFile f(tmp.file("cycle.pdf"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(testpdf::page_tree_cycle_pdf(4));
  // Closed before loading, so that the buffered bytes are in the file when the window reads it.
  f.close();
  w.resize(1000, 700);
  w.load_pdf_file(tmp.file("cycle.pdf"));
  ASSERT_TRUE(w.document_pane()->pdf_controller()->has_document());
  // The open names its unshown page once, after it returned.
  ASSERT_TRUE(testsupport::wait_until([&] { return !prompter.messages().empty(); }, 5000));
  // Counted after the open has shown its own message. Taken earlier, that late message would look
  // like one from the search.
  const size_t boxes = prompter.messages().size();

  w.document_pane()->show_pdf_find_dialog();
  w.document_pane()->find_dialog()->query_edit->setText("Page");
  w.document_pane()->find_dialog()->run_search();
  ASSERT_TRUE(testsupport::wait_until([&] { return !w.document_pane()->find_dialog()->searching(); }));
  EXPECT_EQ(w.document_pane()->find_dialog()->matches.size(), 3) << "the readable pages are all searched";
  EXPECT_FALSE(w.document_pane()->find_dialog()->note_label->isHidden());
  EXPECT_EQ(w.document_pane()->find_dialog()->note_label->text(),
            "Pages that could not be read were skipped: 4");
  EXPECT_EQ(prompter.messages().size(), boxes) << "no box per page";

  // A blank query starts no search but still clears the note of the one before, so there is
  // nothing to wait for.
  w.document_pane()->find_dialog()->query_edit->setText(" ");
  w.document_pane()->find_dialog()->run_search();
  EXPECT_TRUE(w.document_pane()->find_dialog()->note_label->isHidden());
}

}  // namespace
