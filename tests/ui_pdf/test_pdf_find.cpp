// The find dialog's steps through the matches and the window's highlights.
#include <gtest/gtest.h>

#include <QFile>
#include <QGraphicsRectItem>
#include <QLabel>
#include <QLineEdit>

#include "controllers/pdf_controller.h"
#include "core/app/tolvan_docs_app.h"
#include "dialogs/pdf_find_dialog.h"
#include "pdf/document.h"
#include "platform/paths.h"
#include "support/pdf_builder.h"
#include "support/scripted_prompter.h"
#include "support/settings_file.h"
#include "support/temp_folder.h"

namespace {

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
  dialog._run_search();
  EXPECT_EQ(searches, 0) << "a query of blanks does not search";
  EXPECT_TRUE(dialog.status_label->text().isEmpty());

  dialog.query_edit->setText("lease");
  QList<int> shown;
  for (int i = 0; i < 4; ++i) {
    dialog.find_next();
    shown.append(dialog.selected_match->page_index);
  }
  EXPECT_EQ(shown, QList<int>({0, 2, 5, 0}));
  EXPECT_EQ(searches, 1);

  dialog._run_search();
  EXPECT_FALSE(dialog.current_position());
  dialog.find_previous();
  EXPECT_EQ(dialog.selected_match->page_index, 5) << "previous right after a search shows the last";
  dialog.find_previous();
  EXPECT_EQ(dialog.selected_match->page_index, 2);
}

struct EnglishSettings {
  EnglishSettings() { testsupport::write_settings({{"smart_workspace_enabled", false}, {"language", "en"}}); }
};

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
  w.document_pane()->find_dialog()->matches = {m};
  w.document_pane()->find_dialog()->_select_index(0);
  EXPECT_EQ(w.document_pane()->current_page_number, 1);
  ASSERT_EQ(w.document_pane()->find_highlight_items().size(), 2);
  EXPECT_DOUBLE_EQ(w.document_pane()->find_highlight_items()[0]->rect().width(), 4.0) << "a narrow hit is widened";
  const QRectF page = w.document_pane()->page_items[1].rect;
  EXPECT_NEAR(w.document_pane()->find_highlight_items()[1]->rect().left(), page.left() + 200 * page.width() / 595, 1e-6);

  w.document_pane()->page_view_controller()->display_all_pages();
  EXPECT_TRUE(w.document_pane()->find_highlight_items().isEmpty()) << "a layout drops the highlights";

  w.document_pane()->find_dialog()->query_edit->setText("WORD");
  w.document_pane()->find_dialog()->_run_search();
  w.document_pane()->find_dialog()->find_next();
  EXPECT_EQ(w.document_pane()->find_dialog()->selected_match->page_index, 1);
  EXPECT_EQ(w.document_pane()->find_highlight_items().size(), 1);
}

TEST_F(WindowFindTest, AnUnreadablePageIsSkippedWithOneNote) {
  QFile f(tmp.file("cycle.pdf"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(testpdf::page_tree_cycle_pdf(4));
  f.close();
  w.resize(1000, 700);
  w.load_pdf_file(tmp.file("cycle.pdf"));
  ASSERT_TRUE(w.document_pane()->pdf_controller()->doc);
  const size_t boxes = prompter.messages().size();

  w.document_pane()->show_pdf_find_dialog();
  w.document_pane()->find_dialog()->query_edit->setText("Page");
  w.document_pane()->find_dialog()->_run_search();
  EXPECT_EQ(w.document_pane()->find_dialog()->matches.size(), 3) << "the readable pages are all searched";
  EXPECT_FALSE(w.document_pane()->find_dialog()->note_label->isHidden());
  EXPECT_EQ(w.document_pane()->find_dialog()->note_label->text(), "Pages that could not be read were skipped: 4");
  EXPECT_EQ(prompter.messages().size(), boxes) << "no box per page";

  w.document_pane()->find_dialog()->query_edit->setText(" ");
  w.document_pane()->find_dialog()->_run_search();
  EXPECT_TRUE(w.document_pane()->find_dialog()->note_label->isHidden());
}

}  // namespace
