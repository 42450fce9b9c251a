// Appendix creation from a real main window: the guard without a document,
// what the user composed surviving a cancel or a No, the bundle built from
// the live document with the placed items burned in once, and a failure that
// leaves the document, its items and the composed appendices as they were.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGraphicsScene>
#include <QImage>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QStatusBar>
#include <QTimer>

#include "controllers/appendix_controller.h"
#include "controllers/pdf_controller.h"
#include "core/app/tolvan_docs_app.h"
#include "pdf/document.h"
#include "platform/paths.h"
#include "smart_workspace/application/workspace_service.h"
#include "support/event_loop.h"
#include "support/pdf_builder.h"
#include "support/scripted_prompter.h"
#include "support/settings_file.h"
#include "support/temp_folder.h"
#include "views/dialogs/appendix_dialog.h"
#include "views/vesk_text_item.h"

using platform::StdButton;
using testpdf::PdfBuilder;
using testsupport::ScriptedPrompter;
using testsupport::TempFolder;

namespace {

using testsupport::drain;

// Counts the placed texts still floating over the pages. Once they are burned in, they are part of
// a page and no longer scene items, so the count falls to 0.
int text_items(QGraphicsScene* scene) {
  int n = 0;
  for (QGraphicsItem* item : scene->items())
    if (item->type() == VeskTextItem::Type) ++n;
  return n;
}

// Lets a test choose the active case by setting a field. The field starts empty, so the window
// behaves as one without a case until a test fills it.
class CaseWindow : public TolvanDocsApp {
 public:
  std::optional<ActiveCase> _active_case() const override { return active; }
  std::optional<ActiveCase> active;
};

class WindowAppendixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings are written before any window exists, since each test makes its window in its
    // own body. The expected messages are in English, hence the language.
    testsupport::write_settings({{"smart_workspace_enabled", false}, {"language", "en"}});
    appendix_dialog::FileRowWidget::fade_ms = 0;
    // Built bundles go to a folder of their own, apart from the test's input files, so an empty
    // listing there shows that no temporary result was left behind.
    AppendixController::set_result_folder_for_tests(results.path());
    // Two labelled pages, so that a test can look for "Attached two" at an exact page of the
    // finished bundle.
    attachment =
        PdfBuilder().labelled_page("Attached one").labelled_page("Attached two").write(tmp.file("att.pdf"));
    QImage img(40, 20, QImage::Format_RGB32);
    img.fill(Qt::darkGreen);
    picture = tmp.file("picture.png");
    img.save(picture, "PNG");
  }
  // Both values are static and would reach the next test. The result folder must not go on
  // pointing to a directory that is removed along with this fixture.
  void TearDown() override {
    appendix_dialog::FileRowWidget::fade_ms = 150;
    AppendixController::set_result_folder_for_tests({});
  }
  // Keeps the file's path in the fixture, so that tests can check later which file the window
  // saves to. Pending events are run before the document is checked.
  void open(TolvanDocsApp& w, int pages, const QString& name = "doc.pdf") {
    path = tmp.file(name);
    PdfBuilder().numbered_pages(pages).write(path);
    w.resize(1200, 800);
    w.show();
    w.load_pdf_file(path);
    drain();
    ASSERT_TRUE(w.has_open_document());
  }
  // Next dialog: the first card gets these files (and more cards one file each), then closes with code.
  void compose(int code, QList<QStringList> cards) {
    // The answer runs when create_appendices() opens the dialog, after compose() has returned, so
    // cards is captured by value; a reference would point to a dead argument.
    prompter.answer_dialog(code, [cards](QObject* o) {
      auto* dialog = static_cast<AppendixDialog*>(o);
      for (qsizetype i = 0; i < cards.size(); ++i) {
        // Cards already in the dialog are filled first, and a new one is added when they run out.
        // With one card and two lists, the second list gets a new card.
        AppendixItemWidget* card =
            i < dialog->appendix_widgets.size() ? dialog->appendix_widgets[i] : dialog->add_appendix();
        card->add_files(cards[i]);
      }
    });
  }

  ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam{prompter};
  TempFolder tmp;
  TempFolder results;
  QString path;
  QString attachment;
  QString picture;
};

}  // namespace

TEST_F(WindowAppendixTest, WithoutADocumentTheUserIsToldToOpenOne) {
  TolvanDocsApp w;
  // No dialog answer is queued, and the single message shows that the check for a document comes
  // before the dialog.
  w.document_pane()->create_appendices();
  ASSERT_EQ(prompter.messages().size(), 1u);
  EXPECT_EQ(prompter.last_message().title, "Notice");
  EXPECT_EQ(prompter.last_message().text, "You must open a PDF file first");
}

TEST_F(WindowAppendixTest, ComposedAppendicesSurviveCancelAndNoButNotAnotherDocument) {
  TolvanDocsApp w;
  open(w, 2);
  // Code 0 closes the dialog as a cancel, yet the composed appendix must be kept, while the
  // document stays at 2 pages.
  compose(0, {{attachment}});
  w.document_pane()->create_appendices();
  ASSERT_EQ(w.document_pane()->appendix_items().size(), 1);
  EXPECT_EQ(w.document_pane()->pdf_controller()->page_count(), 2);

  // Opened again, the dialog shows them; accepting and answering No builds nothing.
  prompter.answer_dialog(1, [&](QObject* o) {
    auto* dialog = static_cast<AppendixDialog*>(o);
    ASSERT_EQ(dialog->appendix_widgets.size(), 1);
    EXPECT_EQ(dialog->appendix_widgets[0]->files.size(), 1);
    dialog->add_appendix()->add_files({picture});
  });
  // The reply to the question that follows an accepted dialog. The appendix added in this round is
  // kept as well, so there are 2 afterwards, and the document is not marked as changed.
  prompter.answer(StdButton::No);
  w.document_pane()->create_appendices();
  EXPECT_EQ(prompter.last_message().text, "Create 2 appendices?");
  EXPECT_EQ(w.document_pane()->appendix_items().size(), 2);
  EXPECT_EQ(w.document_pane()->pdf_controller()->page_count(), 2);
  EXPECT_FALSE(w.document_pane()->pdf_controller()->has_changes());

  // Cancelling after removing every file keeps what was there before.
  prompter.answer_dialog(0, [](QObject* o) {
    auto* dialog = static_cast<AppendixDialog*>(o);
    // The inner loop walks a copy of the card's files, because remove_file() changes the list it
    // would otherwise be iterating over.
    for (AppendixItemWidget* card : dialog->appendix_widgets)
      for (const QString& f : QStringList(card->files)) card->remove_file(f);
  });
  w.document_pane()->create_appendices();
  // A cancel stores what was composed, but not an empty composition: the two appendices from
  // before are still there.
  EXPECT_EQ(w.document_pane()->appendix_items().size(), 2);

  // Accepting with only empty appendices changes nothing.
  prompter.answer_dialog(1, [](QObject* o) {
    auto* dialog = static_cast<AppendixDialog*>(o);
    for (AppendixItemWidget* card : dialog->appendix_widgets)
      for (const QString& f : QStringList(card->files)) card->remove_file(f);
  });
  // No answer is queued for a "Create" question here: with no files in the cards, the message
  // comes in its place and nothing is built.
  w.document_pane()->create_appendices();
  EXPECT_EQ(prompter.last_message().text, "At least one appendix must be added");
  EXPECT_EQ(w.document_pane()->pdf_controller()->page_count(), 2);

  compose(0, {{attachment}});
  w.document_pane()->create_appendices();
  // Makes sure something is kept before the other document is loaded. Without it, the last check
  // would also pass on a list that was already empty.
  ASSERT_FALSE(w.document_pane()->appendix_items().isEmpty());
  const QString other = tmp.file("other.pdf");
  PdfBuilder().numbered_pages(1).write(other);
  w.load_pdf_file(other);
  drain();
  EXPECT_TRUE(w.document_pane()->appendix_items().isEmpty());
}

TEST_F(WindowAppendixTest, TheBundleIsBuiltFromTheLiveDocumentWithItsTextBurnedInOnce) {
  TolvanDocsApp w;
  open(w, 3);
  // An unsaved page deletion and a placed text: both belong in the bundle.
  prompter.answer(StdButton::Yes);
  // Pages count from 0, so this removes the third page. The saved file confirms it later: its
  // second page still reads "Page 2".
  w.document_pane()->delete_page(2);
  drain();
  ASSERT_EQ(w.document_pane()->pdf_controller()->page_count(), 2);
  // The text is placed on the page in view, so the first page is brought there. The image count of
  // page 0 below depends on it.
  w.document_pane()->page_view_controller()->scroll_to_page(0);
  VeskTextItem* text = w.document_pane()->add_predefined_text("Signed copy");
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(text_items(w.document_pane()->scene()), 1);

  compose(1, {{attachment}, {picture}});
  prompter.answer(StdButton::Yes);
  w.document_pane()->create_appendices();
  drain();
  EXPECT_EQ(prompter.last_message().text, "Create 2 appendices?");
  // 2 pages, contents, cover + 2 pages, cover + 1 image page.
  ASSERT_EQ(w.document_pane()->pdf_controller()->page_count(), 8);
  // The view must be rebuilt along with the document, with one page item for each of the 8 pages.
  EXPECT_EQ(w.document_pane()->page_items.size(), 8);
  EXPECT_TRUE(w.document_pane()->pdf_controller()->has_changes());
  EXPECT_TRUE(w.statusBar()->currentMessage().contains("Created 2 Appendices"))
      << w.statusBar()->currentMessage().toStdString();
  EXPECT_EQ(text_items(w.document_pane()->scene()), 0) << "the text is part of its page now";
  // Burned-in text appears as an image on the page. The numbered page has none of its own, so 1
  // means burned once and 2 would mean the text was applied again.
  EXPECT_EQ(w.document_pane()->pdf_controller()->document()->page_images(0).size(), 1u)
      << "the text, burned once";
  // The bundle is built elsewhere, but the window must still hold the user's own path, or saving
  // would write to the temporary file.
  EXPECT_EQ(w.document_pane()->pdf_controller()->original_file_path(), path);
  EXPECT_EQ(w.document_pane()->pdf_controller()->current_file_path(), path);

  // Saved and reopened: the bundle with the text once, and the temporary file gone.
  ASSERT_TRUE(w.save_pdf());
  drain();
  EXPECT_TRUE(QDir(results.path()).entryList(QDir::Files).isEmpty());
  // Reads the file from disk apart from the window, so the checks cover what was really saved and
  // not what the window holds in memory.
  const pdf::Document saved = pdf::Document::open_file(path);
  ASSERT_EQ(saved.page_count(), 8);
  EXPECT_EQ(saved.page_images(0).size(), 1u);
  // Counting from 0, the document is at 0-1, the contents at 2, the first cover at 3, the attached
  // PDF at 4-5, the second cover at 6 and the picture at 7. "Attached two" is therefore page 5.
  EXPECT_TRUE(saved.page_text(5).contains("Attached two"));
  EXPECT_TRUE(saved.page_text(1).contains("Page 2"));
  w.document_pane()->pdf_controller()->set_changed(false);
}

TEST_F(WindowAppendixTest, CancelDuringTheBuildLeavesEverythingAsItWas) {
  TolvanDocsApp w;
  open(w, 2);
  w.document_pane()->page_view_controller()->scroll_to_page(0);
  ASSERT_NE(w.document_pane()->add_predefined_text("Kept on screen"), nullptr);
  // The pointer is kept for comparison: finding the same object afterwards shows that the live
  // document was not swapped for a rebuilt one.
  const pdf::Document* live = w.document_pane()->pdf_controller()->document();
  compose(1, {{attachment}, {picture}});
  prompter.answer(StdButton::Yes);
  // The build shows its progress at once; its Cancel is pressed while it runs.
  w.document_pane()->appendix_progress_delay_ms = 0;
  bool cancelled = false;
  QTimer press;
  // A timer with interval 0 fires whenever events are processed. It finds nothing until the
  // progress dialog exists, then cancels once and stops itself.
  QObject::connect(&press, &QTimer::timeout, &w, [&] {
    if (auto* progress = w.findChild<QProgressDialog*>("appendix_progress")) {
      progress->cancel();
      cancelled = true;
      press.stop();
    }
  });
  // Started before create_appendices(), because that call contains the whole build. The press can
  // come through only while the build lets events run.
  press.start(0);
  w.document_pane()->create_appendices();
  drain();
  // Without this check the test could not tell a cancelled build from one that never offered a
  // Cancel.
  EXPECT_TRUE(cancelled) << "the build shows a progress dialog";
  // The last message is still the question from before the build, so nothing was reported after
  // the cancel.
  EXPECT_EQ(prompter.last_message().text, "Create 2 appendices?") << "a cancel is no error";
  EXPECT_EQ(w.document_pane()->pdf_controller()->document(), live);
  EXPECT_EQ(w.document_pane()->pdf_controller()->page_count(), 2);
  EXPECT_EQ(text_items(w.document_pane()->scene()), 1) << "the text stays to be burned later";
  EXPECT_EQ(w.document_pane()->appendix_items().size(), 2) << "the composed appendices stay";
  EXPECT_TRUE(QDir(results.path()).entryList(QDir::Files).isEmpty());
  EXPECT_EQ(w.document_pane()->pdf_controller()->document()->page_images(0).size(), 0u)
      << "nothing burned in";
  w.document_pane()->pdf_controller()->set_changed(false);
}

TEST_F(WindowAppendixTest, AFileThatCannotBePlacedLeavesEverythingAsItWas) {
  TolvanDocsApp w;
  open(w, 2);
  w.document_pane()->page_view_controller()->scroll_to_page(0);
  ASSERT_NE(w.document_pane()->add_predefined_text("Kept on screen"), nullptr);
  const pdf::Document* live = w.document_pane()->pdf_controller()->document();
  const QString doomed = tmp.file("doomed.pdf");
  PdfBuilder().numbered_pages(1).write(doomed);
  // The file goes away between the dialog and the build.
  prompter.answer_dialog(1, [&](QObject* o) {
    auto* dialog = static_cast<AppendixDialog*>(o);
    dialog->appendix_widgets[0]->add_files({attachment});
    // The file still exists when the card takes it and is removed right after, inside the same
    // callback. It is in the second appendix, so a usable one stands before it when the build
    // fails.
    dialog->add_appendix()->add_files({doomed});
    QFile::remove(doomed);
  });
  prompter.answer(StdButton::Yes);
  w.document_pane()->create_appendices();
  drain();
  const platform::MessageRequest error = prompter.last_message();
  EXPECT_EQ(error.title, "Error");
  // The file must be named, so that the user knows which one to correct. The reason after the
  // colon is left open, as its wording is not part of this check.
  EXPECT_TRUE(error.text.startsWith("Failed to merge appendix file 'doomed.pdf': "))
      << error.text.toStdString();
  EXPECT_EQ(w.document_pane()->pdf_controller()->document(), live);
  EXPECT_EQ(w.document_pane()->pdf_controller()->page_count(), 2);
  EXPECT_EQ(w.document_pane()->page_items.size(), 2);
  EXPECT_EQ(text_items(w.document_pane()->scene()), 1) << "the text stays to be burned later";
  // The text must not have reached the live page either; burned in while its item stayed on
  // screen, it would be applied a second time by a later build.
  EXPECT_EQ(w.document_pane()->pdf_controller()->document()->page_images(0).size(), 0u);
  EXPECT_EQ(w.document_pane()->appendix_items().size(), 2) << "kept for the user to correct";
  EXPECT_TRUE(QDir(results.path()).entryList(QDir::Files).isEmpty());
  // Clears the changed mark left by the placed text, so the window holds no unsaved work when it
  // is destroyed.
  w.document_pane()->pdf_controller()->set_changed(false);
}

TEST_F(WindowAppendixTest, TheActiveCaseOffersItsPdfsAndImages) {
  const QString folder = tmp.mkdir("case");
  // Enough text to be indexed without the OCR program.
  PdfBuilder().labelled_page("Decision of the court").write(folder + "/decision.pdf");
  QImage img(10, 10, QImage::Format_RGB32);
  img.fill(Qt::blue);
  img.save(folder + "/scan.png", "PNG");
  // The Word file lies in the case folder but must not be offered, so the expected list has two
  // entries for three files.
  tmp.write("case/letter.docx", "word");
  sw::WorkspaceServiceParts parts;
  // The database lies beside the case folder, not in it, so it is not among the files the case is
  // opened on.
  parts.store = sw::LocalStore(tmp.file("case.db"));
  auto service = std::make_shared<sw::WorkspaceService>(std::move(parts));
  const QString case_id = service->open_folder(folder).workspace.workspace_id();

  CaseWindow w;
  open(w, 1);
  QStringList offered;
  bool button_shown = false;
  prompter.answer_dialog(0, [&](QObject* o) {
    auto* dialog = static_cast<AppendixDialog*>(o);
    button_shown = !dialog->appendix_widgets[0]->case_button_empty->isHidden();
    // Without a case the dialog has no provider, and calling an empty std::function would throw.
    // Nothing is added to offered in this round, so the final list comes from the second one.
    if (!dialog->case_index_provider) return;
    for (const AppendixCaseFile& f : dialog->case_index_provider(dialog->case_id)) offered << f.path;
  });
  w.document_pane()->create_appendices();
  EXPECT_FALSE(button_shown) << "no case: no case button";

  // The same window is used again: the case has to be looked up each time the dialog opens, not
  // once when the window is made.
  w.active = TolvanDocsApp::ActiveCase{case_id, service};
  prompter.answer_dialog(0, [&](QObject* o) {
    auto* dialog = static_cast<AppendixDialog*>(o);
    button_shown = !dialog->appendix_widgets[0]->case_button_empty->isHidden();
    // The picker is built straight from the dialog's case id and provider, to see what the user
    // would be offered. Paths come from the row's user data, since the visible text carries an
    // icon and an isolated name.
    appendix_dialog::CaseAttachmentPickerDialog picker(dialog->case_id, dialog->case_index_provider, {});
    for (int i = 0; i < picker.list->count(); ++i)
      offered << picker.list->item(i)->data(Qt::UserRole).toString();
  });
  w.document_pane()->create_appendices();
  EXPECT_TRUE(button_shown);
  // Sorted because the order in which the case lists its files does not matter here; decision.pdf
  // then comes before scan.png.
  offered.sort();
  EXPECT_EQ(offered, QStringList({folder + "/decision.pdf", folder + "/scan.png"}));
}
