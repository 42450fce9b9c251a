// A numbering request from the window's side: the guard without a document, the
// dialog's defaults and choice, the stored font size, and a failed page that
// leaves the open document as it was.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPalette>
#include <QStatusBar>

#include "controllers/numbering/page_number_controller.h"
#include "controllers/pdf/page_view_controller.h"
#include "controllers/pdf_controller.h"
#include "core/app/tolvan_docs_app.h"
#include "pdf/document.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "support/pdf_builder.h"
#include "support/scripted_prompter.h"
#include "support/settings_file.h"
#include "support/temp_folder.h"
#include "support/tolvan_docs_app_probe.h"
#include "translations/translation_manager.h"
#include "utils/page_numbering.h"
#include "views/dialogs/page_number_dialog.h"
#include "views/page_pixmap_item.h"
#include "views/vesk_graphics_view.h"

using platform::MessageIcon;
using testsupport::ScriptedPrompter;
using testsupport::TempFolder;

namespace {

// Stands in for the window. The translator gives each key back unchanged, so the tests compare
// messages with their English keys, and the counters show which steps a request reached.
class FakeNumberingHost : public PageNumberHost {
 public:
  PDFController* controller = nullptr;
  int font_size = 10;
  int stores = 0;
  int refreshes = 0;
  QStringList successes;

  PDFController* current_pdf_controller() const override { return controller; }
  QWidget* dialog_parent() const override { return nullptr; }
  QString translate(const QString& key) const override { return key; }
  int stored_font_size() const override { return font_size; }
  // Writes the size back as well as counting, so a later stored_font_size() call gives the new
  // value, as a real store would.
  void store_font_size(int size) override {
    font_size = size;
    ++stores;
  }
  void refresh_pages() override { ++refreshes; }
  void show_success(const QString& text) override { successes << text; }
};

// Loads a three-page PDF and hands it to the controller through the host. The controller keeps
// only a pointer to the host, so a test may swap host.controller before a request.
class PageNumberControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testpdf::PdfBuilder().numbered_pages(3).write(tmp.file("a.pdf"));
    pdf.load_pdf(tmp.file("a.pdf"));
    host.controller = &pdf;
  }
  // The hook is set through a free function and outlives the fixture, so it is cleared here or a
  // throwing hook would reach the next test.
  void TearDown() override { page_numbering::set_before_page_hook({}); }

  // Accepts the next dialog after choosing a position row, a format row and a first number.
  void choose(int position_row, int format_row, int start, int font = -1) {
    // The callback runs later, when the dialog is shown, so the choices are captured by copy;
    // references to these parameters would dangle by then. The 1 accepts the dialog, 0 cancels it.
    prompter.answer_dialog(1, [=](QObject* o) {
      auto* d = qobject_cast<PageNumberDialog*>(o);
      ASSERT_NE(d, nullptr);
      d->position_combo->setCurrentIndex(position_row);
      d->format_combo->setCurrentIndex(format_row);
      d->start_spin->setValue(start);
      // With the default of -1 the spin box keeps the size the dialog opened with.
      if (font > 0) d->font_size_spin->setValue(font);
    });
  }

  TempFolder tmp;
  ScriptedPrompter prompter;
  // Declared after the prompter, so it is destroyed first and the seam never refers to a prompter
  // that is gone.
  platform::ScopedSeam<platform::Prompter> seam{prompter};
  PDFController pdf;
  FakeNumberingHost host;
  PageNumberController numbering{&host};
};

}  // namespace

TEST_F(PageNumberControllerTest, WithoutADocumentOnlyWarns) {
  PDFController empty;
  // The controller exists but holds no document, so the guard has to look past a null pointer
  // check.
  host.controller = &empty;
  numbering.apply_to_all();
  ASSERT_EQ(prompter.messages().size(), 1u);
  EXPECT_EQ(prompter.last_message().icon, MessageIcon::Warning);
  EXPECT_EQ(prompter.last_message().title, "Notice");
  EXPECT_EQ(prompter.last_message().text, "You must open a PDF file first");
  // The warning is itself a recorded call; a dialog shown as well would make the count 2.
  EXPECT_EQ(prompter.calls().size(), 1u) << "no dialog";
}

TEST_F(PageNumberControllerTest, CancelChangesNothing) {
  prompter.answer_dialog(0);
  numbering.apply_to_all();
  EXPECT_FALSE(pdf.has_changes());
  EXPECT_EQ(host.stores, 0);
  EXPECT_TRUE(host.successes.isEmpty());
  EXPECT_EQ(pdf.document()->page_text(0).trimmed(), "Page 1");
}

TEST_F(PageNumberControllerTest, AppliesTheChoiceAndRemembersTheFontSize) {
  choose(4, 5, 25, 14);  // top center, upper-case letters from 25
  numbering.apply_to_all();
  EXPECT_TRUE(pdf.has_changes());
  EXPECT_EQ(host.font_size, 14);
  EXPECT_EQ(host.stores, 1);
  EXPECT_EQ(host.refreshes, 1);
  EXPECT_EQ(host.successes, QStringList{"✓ Numbering added"});
  // Letters run on past Z: 25 gives Y, 26 gives Z and 27 gives AA, so the third page covers the
  // step to two letters.
  const QStringList expected = {"Y", "Z", "AA"};
  for (int i = 0; i < 3; ++i) {
    // None of these letters occurs in the page labels, so a hit can come only from the stamped
    // number. A small bottom() means near the top, as y grows downwards here.
    const auto hits = pdf.document()->search(i, expected[i]);
    ASSERT_FALSE(hits.empty()) << i;
    EXPECT_LT(hits.back().bottom(), 60) << "top of the page";
  }

  // The next dialog offers the stored size and starts again at Bottom Center, digits, 1.
  PageNumberDialog next(nullptr, host.font_size);
  const PageNumberResults r = next.get_results();
  // The size comes from the value the host stored, while position, format and first number are not
  // carried over from the previous dialog.
  EXPECT_EQ(r.font_size, 14);
  EXPECT_EQ(PageNumberController::position_of(r), "bottom center");
  EXPECT_EQ(r.format_index, 0);
  EXPECT_EQ(r.start_number, 1);
}

TEST_F(PageNumberControllerTest, NumbersTheDocumentShownAtTheTimeOfTheRequest) {
  PDFController other;
  testpdf::PdfBuilder().numbered_pages(2).write(tmp.file("b.pdf"));
  other.load_pdf(tmp.file("b.pdf"));
  // The controller object was built while the host still named the first PDF, so this passes only
  // if the host is asked again at the request.
  host.controller = &other;  // a case tab switched the window's document
  choose(1, 0, 40);
  numbering.apply_to_all();
  EXPECT_TRUE(other.has_changes());
  EXPECT_FALSE(pdf.has_changes());
  // Page index 1 gets 40 + 1 = 41, which its label "Page 2" cannot match.
  EXPECT_FALSE(other.document()->search(1, "41").empty());
}

TEST_F(PageNumberControllerTest, AFailedPageLeavesTheDocumentAsItWas) {
  // Throws part of the way through: whether pages are counted from 0 or from 1, at least one comes
  // before page 2, so the run has already begun when it fails.
  page_numbering::set_before_page_hook([](int page) {
    if (page == 2) throw RuntimeError("page refused");
  });
  // Kept only to compare addresses afterwards: a failed run must not put another document object
  // in place of the open one.
  const pdf::Document* before = pdf.document();
  choose(1, 0, 1);
  numbering.apply_to_all();
  EXPECT_EQ(pdf.document(), before);
  EXPECT_FALSE(pdf.has_changes());
  // The font size is remembered only after a run that succeeds, so a failure leaves the stored
  // value alone.
  EXPECT_EQ(host.stores, 0);
  EXPECT_TRUE(host.successes.isEmpty());
  ASSERT_EQ(prompter.messages().size(), 1u);
  EXPECT_EQ(prompter.last_message().icon, MessageIcon::Critical);
  EXPECT_EQ(prompter.last_message().title, "Error");
  EXPECT_TRUE(prompter.last_message().text.contains("page refused"));
  // An exact match of the whole text shows that no page kept a number, including those handled
  // before the failure.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(pdf.document()->page_text(i).trimmed(), QString("Page %1").arg(i + 1));
}

TEST(PageNumberDialogTest, DefaultsRangesPositionsAndDarkPalette) {
  PageNumberDialog d(nullptr, 14);
  EXPECT_EQ(d.position_combo->count(), 6);
  EXPECT_EQ(d.format_combo->count(), 7);
  EXPECT_TRUE(d.position_combo->itemText(0).startsWith("⬇️ "));
  EXPECT_TRUE(d.format_combo->itemText(1).startsWith("🇮🇱 "));
  // QSpinBox clamps a value outside its range to the nearest end, so setting one step beyond each
  // limit reveals it: 0 becomes 1 and 10000 becomes 9999.
  d.start_spin->setValue(0);
  EXPECT_EQ(d.start_spin->value(), 1);
  d.start_spin->setValue(10000);
  EXPECT_EQ(d.start_spin->value(), 9999);
  d.font_size_spin->setValue(7);
  EXPECT_EQ(d.font_size_spin->value(), 8);
  d.font_size_spin->setValue(49);
  EXPECT_EQ(d.font_size_spin->value(), 48);

  // The order of the combo rows is fixed here, since position_of turns a row into the name the
  // stamping takes. Row 4, for example, is "top center".
  const QStringList expected = {"bottom right", "bottom center", "bottom left",
                                "top right",    "top center",    "top left"};
  for (int i = 0; i < 6; ++i) {
    d.position_combo->setCurrentIndex(i);
    EXPECT_EQ(PageNumberController::position_of(*safe_get_page_number_results(&d)), expected[i]);
  }
  EXPECT_FALSE(safe_get_page_number_results(nullptr).has_value());
  EXPECT_FALSE(d.is_dark_mode);

  // The dialog settles its look while it is built, so the dark palette is needed only around the
  // constructor. Restoring it before the checks keeps a failed one from leaving later tests dark.
  const QPalette saved = QApplication::palette();
  QPalette dark = saved;
  dark.setColor(QPalette::Window, QColor(30, 30, 30));
  QApplication::setPalette(dark);
  PageNumberDialog night;
  QApplication::setPalette(saved);
  EXPECT_TRUE(night.is_dark_mode);
  EXPECT_TRUE(night.styleSheet().contains(page_number_dialog::DesignTokens::BG_DARK));
  // The footer buttons have no parent when styled, so they keep the light look.
  EXPECT_TRUE(night.apply_button->styleSheet().contains(page_number_dialog::DesignTokens::SUCCESS));
  EXPECT_FALSE(night.cancel_button->styleSheet().contains(page_number_dialog::DesignTokens::BORDER_DARK));
}

TEST(PageNumberWindowTest, ToolbarRequestNumbersTheWindowsDocument) {
  testsupport::write_settings({{"smart_workspace_enabled", false}, {"language", "en"}});
  TempFolder tmp;
  ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam{prompter};
  TolvanDocsApp w;
  testpdf::PdfBuilder().numbered_pages(2).write(tmp.file("a.pdf"));
  w.load_pdf_file(tmp.file("a.pdf"));
  ASSERT_TRUE(w.has_open_document());

  prompter.answer_dialog(
      1, [](QObject* o) { qobject_cast<PageNumberDialog*>(o)->font_size_spin->setValue(16); });
  // Goes through the real window, so the host behind the pane is the application's own and not the
  // fake.
  w.document_pane()->apply_page_numbers();
  EXPECT_TRUE(w.document_pane()->pdf_controller()->has_changes());
  EXPECT_FALSE(w.document_pane()->pdf_controller()->document()->search(1, "2").empty());
  // The size is checked twice, in the live settings here and in the file below, because a change
  // held only in memory would be lost at exit.
  EXPECT_EQ(ui_of(w).settings().page_number_font_size, 16);
  EXPECT_EQ(w.document_pane()->page_items.size(), 2);
  EXPECT_TRUE(w.statusBar()->currentMessage().contains("Numbering added"));
  QFile saved(platform::settings_dir() + "/settings.json");
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_TRUE(saved.readAll().contains("\"page_number_font_size\": 16"));
}

// Numbering a long document draws again only the pages in view (the others
// as the background render reaches them): the window is not held while every
// page is drawn, and the old rasters are not kept beside a full new set.
TEST(PageNumberWindowTest, OnlyThePagesInViewAreDrawnAgainAtOnce) {
  testsupport::write_settings({{"smart_workspace_enabled", false}, {"language", "en"}});
  TempFolder tmp;
  ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam{prompter};
  TolvanDocsApp w;
  w.resize(1200, 800);
  w.show();
  testpdf::PdfBuilder().numbered_pages(24).write(tmp.file("long.pdf"));
  w.load_pdf_file(tmp.file("long.pdf"));
  ASSERT_TRUE(w.has_open_document());
  PDFController* ctl = w.document_pane()->pdf_controller();
  // Read to the end and back, each time until the background render is done.
  // Pages come from a thread of their own: a guard against a run that never ends, not a timing.
  PageViewController* pages = w.document_pane()->page_view_controller();
  // Visiting the last page and then the first lets the background render cover the document, so
  // that pages out of view have rasters to lose when the numbering is applied.
  for (int page : {23, 0}) {
    pages->scroll_to_page(page, false, true);
    QElapsedTimer guard;
    guard.start();
    while (pages->progressive_load_running() && guard.elapsed() < 60000) QCoreApplication::processEvents();
  }
  // Without a drawn page beforehand, the low count checked later would prove nothing.
  ASSERT_TRUE(ctl->pages_rendered()[0]);
  // m11 is the horizontal scale of the view; it is compared at the end to show that redrawing
  // keeps the user's zoom.
  const double scale = w.document_pane()->view()->transform().m11();

  prompter.answer_dialog(1, [](QObject*) {});
  w.document_pane()->apply_page_numbers();
  ASSERT_TRUE(w.document_pane()->pdf_controller()->has_changes());
  const auto [first, last] = w.document_pane()->page_view_controller()->visible_page_range();
  int rendered = 0;
  for (bool done : ctl->pages_rendered()) rendered += done ? 1 : 0;
  // The range includes both ends: with pages 0 to 1 in view, at most 1 - 0 + 1 = 2 may be drawn.
  EXPECT_LE(rendered, last - first + 1) << "pages out of view were drawn at once";
  for (int i = first; i <= last; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(ctl->pages_rendered()[i]);
    // Copies of a QPixmap share a cache key until one is modified, so equal keys mean the item
    // shows the controller's new raster and not an older one.
    EXPECT_EQ(w.document_pane()->page_items[i].item->pixmap().cacheKey(), ctl->page_pixmaps()[i].cacheKey());
  }
  for (int i = 0; i < w.document_pane()->page_items.size(); ++i)
    if (i < first || i > last) {
      EXPECT_TRUE(w.document_pane()->page_items[i].item->is_placeholder()) << i;
    }
  EXPECT_DOUBLE_EQ(w.document_pane()->view()->transform().m11(), scale);
  // Index 23 is page 24, and the default numbering starts at 1, so "24" is found in the label and
  // again in the stamp.
  EXPECT_GE(ctl->document()->search(23, "24").size(), 2u) << "the label and the number";
}

// The stamping reports each page as it goes, for the progress it shows.
TEST_F(PageNumberControllerTest, StampingReportsEveryPage) {
  QList<std::pair<int, int>> seen;
  // Calls the stamping directly, with no dialog. The count is one-based and ends at the total, and
  // the reports must arrive before the call returns, as the list is compared straight after.
  pdf.add_page_numbers("bottom center", 12, 0, 1, [&](int done, int total) { seen.append({done, total}); });
  EXPECT_EQ(seen, (QList<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
}

// The dialog speaks the window's language, though no annotation host is among its parents.
TEST(PageNumberWindowTest, DialogSpeaksTheWindowsLanguage) {
  testsupport::write_settings({{"smart_workspace_enabled", false}, {"language", "he"}});
  TempFolder tmp;
  ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam{prompter};
  TolvanDocsApp w;
  testpdf::PdfBuilder().numbered_pages(1).write(tmp.file("a.pdf"));
  w.load_pdf_file(tmp.file("a.pdf"));
  ASSERT_TRUE(w.has_open_document());

  QStringList shown;
  // The texts are copied while the dialog exists. Answering 0 then cancels it, so nothing is
  // stamped.
  prompter.answer_dialog(0, [&](QObject* o) {
    auto* dialog = qobject_cast<PageNumberDialog*>(o);
    shown << dialog->windowTitle() << dialog->apply_button->text() << dialog->position_combo->itemText(0);
  });
  w.document_pane()->apply_page_numbers();
  const TranslationTable& he = TranslationManager::table_for("he");
  // Stops here if the dialog never appeared, since indexing the empty list below would be out of
  // range.
  ASSERT_EQ(shown.size(), 3);
  EXPECT_EQ(shown[0], he.value("Add Page Numbers"));
  // Equality with the table would also hold if the table gave back the English key, so a real
  // translation is checked for separately.
  EXPECT_NE(shown[0], "Add Page Numbers");
  EXPECT_TRUE(shown[1].contains(he.value("Apply"))) << qPrintable(shown[1]);
  // Position rows begin with an arrow icon, so only the end of the text is compared.
  EXPECT_TRUE(shown[2].endsWith(he.value("Bottom Right"))) << qPrintable(shown[2]);
  EXPECT_NE(he.value("Bottom Right"), "Bottom Right");
}
