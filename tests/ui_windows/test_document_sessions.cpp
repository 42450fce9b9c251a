// Parking a document with its placed items and restoring it: texts,
// signatures, covers, the change flag and the current page come back, the
// parked document keeps no page rasters, a parked document is saved to its
// own file with its own items, and a file deleted meanwhile asks for a place.
#include <atomic>
#include <future>

#include "controllers/document/document_session_controller.h"
#include "controllers/pdf/page_undo_stack.h"
#include "controllers/pdf_controller.h"
#include "controllers/signature/session_controller.h"
#include "support/tolvan_docs_app_probe.h"
#include "ui_signatures/signature_fixture.h"
#include "views/page_pixmap_item.h"
#include "views/sidebar.h"
#include "window_fixture.h"

using wintest::count_type;
using wintest::drain;
using wintest::file_bytes;

namespace {

// Shared steps for the session tests: a shown window, a document with one item of each kind, and a
// count by kind that can be compared before parking and after restoring.
class SessionTest : public wintest::WindowTest {
 protected:
  TolvanDocsApp* shown_window() {
    TolvanDocsApp* w = new_window();
    w->show();
    return w;
  }
  // A cover, a text and a signature on the open document, page 3 current.
  void decorate(TolvanDocsApp* w) {
    // Needs an open document. It leaves unsaved changes and one item of each kind, which the
    // counts below report as {1, 1, 1}.
    w->document_pane()->add_white_box();
    w->document_pane()->add_predefined_text("Placed note");
    w->document_pane()->signature_session_controller()->add_signature_from_file(
        write_signature(tmp, "sig.png", 3));
    // Page indexes start at 0, so 2 is page 3. The current page is stored when the document is
    // parked, so the scroll has to be settled by then.
    w->document_pane()->page_view_controller()->scroll_to_page(2, false, true);
    drain();
  }
  // Compares numbers of items only, not their places or contents.
  struct Items {
    int covers, texts, signatures;
    bool operator==(const Items&) const = default;
  };
  static Items items_of(const QGraphicsScene* scene) {
    return {count_type(scene, WhiteBoxItem::Type), count_type(scene, VeskTextItem::Type),
            count_type(scene, VeskSignatureItem::Type)};
  }
};

}  // namespace

// Follows one document through its whole stay: parked in the middle of a render, replaced by
// another, restored, and saved. The second record then shows what happens when a parked document
// has been closed.
TEST_F(SessionTest, ParkThenRestoreKeepsEverythingPlacedAndDropsRasters) {
  TolvanDocsApp* w = shown_window();
  DocumentSessionController* sessions = w->document_sessions();
  EXPECT_EQ(sessions->park_current_session(), nullptr) << "nothing to park without a document";

  // Page 3's first raster is still being drawn when the document is parked.
  PDFController* parked_controller = w->document_pane()->pdf_controller();
  // Holds back the render of page 3 until the document is parked. If an assertion ends the test
  // early, destroying the promise also releases the waiting render.
  std::promise<void> go_on;
  // Set before the load, so that no render slips past it. The observer may be copied, so it
  // captures a shared future, which unlike a plain one can be copied, and a flag behind a shared
  // pointer, which the copies have in common.
  parked_controller->set_render_observer([released = go_on.get_future().share(),
                                        held = std::make_shared<std::atomic<bool>>(false)](int page, double) {
    // exchange() returns the old value, so only the first render of page 3 waits and later ones
    // pass. The time limit keeps the worker from being stuck for good.
    if (page == 2 && !held->exchange(true)) released.wait_for(std::chrono::seconds(30));
  });
  // A plain int is enough: with w as the context object the slot runs on the window's thread, and
  // a signal from the worker arrives there while events are handled.
  int late_rasters = 0;
  QObject::connect(parked_controller, &PDFController::page_raster_ready, w,
                   [&late_rasters](int page) { late_rasters += page == 2; });
  const QString a = make_pdf("a.pdf", 4);
  w->load_pdf_file(a);
  // The observer and the connection sit on this controller. Had the load swapped it, the checks on
  // late rasters would be watching the wrong one.
  ASSERT_EQ(w->document_pane()->pdf_controller(), parked_controller);
  // Changed before the background render reaches page 3: its raster is drawn
  // from the document as it is.
  decorate(w);
  const Items placed = items_of(w->document_pane()->scene());
  ASSERT_EQ(placed, (Items{1, 1, 1}));
  ASSERT_TRUE(w->document_pane()->pdf_controller()->has_changes());
  // Proves that page 3 is still held back, so parking really happens during its render.
  ASSERT_FALSE(parked_controller->pages_rendered()[2]);

  auto record = sessions->park_current_session();
  ASSERT_TRUE(record);
  // Released only after parking, so the raster reaches a controller that is already parked.
  // Waiting for its signal matters too: otherwise the zero bytes checked below could just mean
  // that it had not arrived yet.
  go_on.set_value();
  ASSERT_TRUE(testsupport::wait_until([&] { return late_rasters > 0; }, 30000));
  EXPECT_TRUE(w->document_pane()->scene()->items().isEmpty());
  EXPECT_TRUE(w->document_pane()->page_items.isEmpty());
  EXPECT_EQ(w->document_pane()->current_page_number, 0);
  EXPECT_TRUE(w->document_pane()->current_file().isEmpty());
  // The parked controller leaves with the record and the pane gets a new one, so loading the next
  // document can't touch the parked one.
  EXPECT_NE(w->document_pane()->pdf_controller(), parked_controller);
  EXPECT_FALSE(w->document_pane()->pdf_controller()->has_document()) << "an empty live controller";
  EXPECT_EQ(qobject_cast<SidebarWidget*>(ui_of(w).sidebar())->card_count(), 0);
  EXPECT_EQ(record->current_page_number, 2);
  EXPECT_EQ(record->current_file(), a);
  EXPECT_EQ(sessions->parked_sessions().size(), 1);
  // No rasters while parked, in the controller or on the page items.
  EXPECT_EQ(parked_controller->raster_bytes_in_use(), 0);
  for (const QPixmap& p : parked_controller->page_pixmaps()) EXPECT_TRUE(p.isNull());
  // The page items stay in the record, but as placeholders; their pictures are drawn again after
  // the restore.
  for (const PageItem& page : record->page_items) EXPECT_TRUE(page.item->is_placeholder());

  // Another document in between, then back.
  const QString b = make_pdf("b.pdf", 1);
  w->load_pdf_file(b);
  drain();
  // A text like the one in the first document: if it stayed behind in the scene, the count after
  // the restore would be 2 texts, not 1.
  w->document_pane()->add_predefined_text("Placed note");
  auto other = sessions->park_current_session();
  ASSERT_TRUE(other);

  ASSERT_TRUE(sessions->restore_session(record));
  EXPECT_EQ(w->document_pane()->pdf_controller(), parked_controller);
  EXPECT_EQ(items_of(w->document_pane()->scene()), placed);
  EXPECT_TRUE(w->document_pane()->pdf_controller()->has_changes());
  EXPECT_EQ(w->document_pane()->current_file(), a);
  EXPECT_EQ(w->document_pane()->page_items.size(), 4);
  // Restoring moves the controller out of the record, so the record can't be restored a second
  // time.
  EXPECT_FALSE(record->pdf_controller) << "the record handed everything back";
  // Drawn again from the open document, on the worker.
  EXPECT_TRUE(testsupport::wait_until(
      [&] { return !w->document_pane()->page_items[2].item->is_placeholder(); }, 30000));
  EXPECT_EQ(w->document_pane()->current_page_number, 2);
  EXPECT_TRUE(w->document_pane()->fit_to_width_mode);
  EXPECT_TRUE(w->document_pane()->pdf_controller()->pages_rendered()[2]);
  EXPECT_EQ(sessions->parked_sessions().size(), 1) << "only the other one is still parked";

  // Saving the restored document writes its own items into its own file.
  ASSERT_TRUE(w->save_pdf());
  // Read back from disk, so the check does not rely on what the window holds in memory. The images
  // are summed over the pages, so it does not matter which page an item was placed on.
  const pdf::Document saved = pdf::Document::open_file(a);
  size_t images = 0;
  for (int page = 0; page < saved.page_count(); ++page) images += saved.page_images(page).size();
  EXPECT_EQ(images, 2u) << "the text and the signature";

  // A record whose document was closed meanwhile is refused and disposed.
  other->pdf_controller->close();
  sessions->reset_document_session();
  EXPECT_FALSE(sessions->restore_session(other));
  EXPECT_TRUE(other->scene_items.isEmpty());
  EXPECT_FALSE(other->pdf_controller);
}

TEST_F(SessionTest, RestoreRefusesToDropALiveDocument) {
  TolvanDocsApp* w = shown_window();
  w->load_pdf_file(make_pdf("a.pdf"));
  auto record = w->document_sessions()->park_current_session();
  w->load_pdf_file(make_pdf("b.pdf"));
  // The unsaved change makes the live document worth protecting. After the refusal both sides must
  // be as before: this text still in the scene, and the other document still in its record.
  w->document_pane()->add_predefined_text("Placed note");
  EXPECT_FALSE(w->document_sessions()->restore_session(record));
  EXPECT_TRUE(w->document_pane()->pdf_controller()->has_changes());
  EXPECT_EQ(count_type(w->document_pane()->scene(), VeskTextItem::Type), 1);
  EXPECT_TRUE(record->pdf_controller) << "still parked";
}

// The parked document gets only a text and the live one only a cover, so an item saved into the
// wrong file shows at once.
TEST_F(SessionTest, AParkedDocumentIsSavedToItsOwnFileWithItsOwnItems) {
  TolvanDocsApp* w = shown_window();
  DocumentSessionController* sessions = w->document_sessions();
  const QString a = make_pdf("a.pdf");
  const QString b = make_pdf("b.pdf");
  w->load_pdf_file(a);
  w->document_pane()->add_predefined_text("Placed note");
  auto record = sessions->park_current_session();
  w->load_pdf_file(b);
  w->document_pane()->add_white_box();
  const QByteArray b_before = file_bytes(b);

  ASSERT_TRUE(sessions->save_parked_session(*record));
  EXPECT_FALSE(record->has_changes());
  // Saving writes a text as an image and a cover as a white fill, which is how the two are told
  // apart in the file.
  EXPECT_EQ(wintest::images_on_first_page(a), 1);
  EXPECT_EQ(wintest::white_fills_on_first_page(a), 0) << "the live cover stays out of the parked file";
  EXPECT_EQ(file_bytes(b), b_before);
  EXPECT_EQ(count_type(w->document_pane()->scene(), WhiteBoxItem::Type), 1) << "the live scene is untouched";
  EXPECT_TRUE(w->document_pane()->pdf_controller()->has_changes());
  EXPECT_TRUE(record->scene_items.size() > 0) << "the pages stay with the record";
  for (const PageItem& page : record->page_items) EXPECT_TRUE(page.item->is_placeholder());

  // A failing save (its folder is gone) reports and keeps the changes.
  w->document_pane()->add_predefined_text("Placed note");
  auto second = sessions->park_current_session();
  // That folder is never created, so writing there must fail. The same path is queued as the
  // answer, so being asked for another place can't rescue the save.
  second->pdf_controller->set_file_paths(tmp.file("gone/b.pdf"));
  prompter.answer_path(tmp.file("gone/b.pdf"));
  EXPECT_FALSE(sessions->save_parked_session(*second));
  EXPECT_TRUE(second->has_changes());
  // The document's path was redirected before the save, so its original file must be left as it
  // was.
  EXPECT_EQ(file_bytes(b), b_before);
}

TEST_F(SessionTest, AParkedDocumentWhoseFileWentAwayRestoresFromMemoryAndAsksWhereToSave) {
  TolvanDocsApp* w = shown_window();
  DocumentSessionController* sessions = w->document_sessions();
  const QString a = make_pdf("a.pdf", 3);
  w->load_pdf_file(a);
  w->document_pane()->add_predefined_text("Placed note");
  auto record = sessions->park_current_session();
  // Removed only after parking, so the restore has nothing to read from disk and must draw the
  // pages from the document in memory.
  ASSERT_TRUE(QFile::remove(a));

  ASSERT_TRUE(sessions->restore_session(record));
  drain();
  EXPECT_EQ(w->document_pane()->page_items.size(), 3);
  EXPECT_TRUE(w->document_pane()->pdf_controller()->pages_rendered()[0]);
  // The restored document gives up its old path, which is why the save below asks for one.
  EXPECT_TRUE(w->document_pane()->current_file().isEmpty());

  const QString chosen = tmp.file("again.pdf");
  prompter.answer_path(chosen);
  ASSERT_TRUE(w->save_pdf());
  EXPECT_FALSE(QFile::exists(a)) << "not written back blindly";
  EXPECT_EQ(wintest::images_on_first_page(chosen), 1);
}

TEST_F(SessionTest, ThePageHistoryTravelsWithItsDocument) {
  TolvanDocsApp* w = shown_window();
  DocumentSessionController* sessions = w->document_sessions();
  w->load_pdf_file(make_pdf("a.pdf", 3));
  // Answers the question about deleting the page, so it has to be queued before the call.
  prompter.answer(platform::StdButton::Yes);
  w->document_pane()->delete_page(0);
  ASSERT_TRUE(w->document_pane()->page_undo_stack()->can_undo());
  auto record = sessions->park_current_session();
  EXPECT_FALSE(w->document_pane()->page_undo_stack()->can_undo())
      << "another document starts without this history";
  sessions->reset_document_session();
  ASSERT_TRUE(sessions->restore_session(record));
  EXPECT_TRUE(w->document_pane()->page_undo_stack()->can_undo());
  // Really undoing goes further than can_undo(): the count goes from 3 to 2 by the deletion and
  // back to 3, so the history works on the restored document.
  w->document_pane()->undo_page_change();
  EXPECT_EQ(w->document_pane()->pdf_controller()->page_count(), 3);
}

// Asks about unsaved changes twice with different answers: the first must leave document and text
// in place, the second must empty the viewer.
TEST_F(SessionTest, PrepareAndResetLeaveAnEmptyViewer) {
  TolvanDocsApp* w = shown_window();
  DocumentSessionController* sessions = w->document_sessions();
  EXPECT_TRUE(sessions->prepare_open_document()) << "nothing open";
  EXPECT_TRUE(prompter.messages().empty());

  w->load_pdf_file(make_pdf("a.pdf"));
  w->document_pane()->add_predefined_text("Placed note");
  // With this answer prepare_open_document() returns false, and a caller must then not open
  // anything; with the 1 queued below it returns true.
  prompter.answer_custom(2);
  EXPECT_FALSE(sessions->prepare_open_document());
  EXPECT_TRUE(w->document_pane()->pdf_controller()->has_document());
  EXPECT_EQ(count_type(w->document_pane()->scene(), VeskTextItem::Type), 1);
  EXPECT_EQ(prompter.last_message().title, w->t("Save Changes"));

  prompter.answer_custom(1);
  EXPECT_TRUE(sessions->prepare_open_document());
  EXPECT_FALSE(w->document_pane()->pdf_controller()->has_document());
  EXPECT_TRUE(w->document_pane()->scene()->items().isEmpty());
  EXPECT_TRUE(w->document_pane()->current_file().isEmpty());
  // The controller left behind must draw into the scene the pane shows, or the next document would
  // load out of sight.
  EXPECT_EQ(w->document_pane()->pdf_controller()->scene(), w->document_pane()->scene());
}

// Two more documents pass through the viewer while the first is parked. The page deletion after
// the restore then makes the pane rebuild its layout, which must still know the restored text.
TEST_F(SessionTest, ARestoredDocumentKeepsItsItemsThroughAPageChange) {
  TolvanDocsApp* w = shown_window();
  DocumentSessionController* sessions = w->document_sessions();
  w->load_pdf_file(make_pdf("a.pdf", 3));
  drain();
  w->document_pane()->add_predefined_text("Placed note");
  auto record = sessions->park_current_session();
  w->load_pdf_file(make_pdf("b.pdf", 1));
  drain();
  w->load_pdf_file(make_pdf("c.pdf", 1), true);
  drain();
  sessions->reset_document_session();
  ASSERT_TRUE(sessions->restore_session(record));
  drain();
  prompter.answer(platform::StdButton::Yes);
  // Index 2 is the last of the three pages, so two remain.
  w->document_pane()->delete_page(2);
  drain();
  EXPECT_EQ(w->document_pane()->pdf_controller()->page_count(), 2);
  EXPECT_EQ(count_type(w->document_pane()->scene(), VeskTextItem::Type), 1)
      << "the page column is laid out again with the text";
}
