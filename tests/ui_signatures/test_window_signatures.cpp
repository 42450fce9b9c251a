// Signatures in a real main window: the menu built from the library, a card
// placing its signature, the live signature committed by Return, saved into
// the file, forgotten when it leaves the scene, and nothing carried over to
// the next document.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QWidgetAction>

#include "controllers/pdf_controller.h"
#include "controllers/signature/menu_controller.h"
#include "controllers/signature/session_controller.h"
#include "controllers/signature/signature_controller.h"
#include "core/app/tolvan_docs_app.h"
#include "core/app/window/command_registry.h"
#include "core/app/window/main_toolbar.h"
#include "pdf/document.h"
#include "platform/data_paths.h"
#include "platform/paths.h"
#include "signature_fixture.h"
#include "support/event_loop.h"
#include "support/pdf_builder.h"
#include "support/scripted_prompter.h"
#include "support/settings_file.h"
#include "views/signature_library_dialog.h"
#include "views/vesk_signature_item.h"
#include "views/white_box_item.h"

using testsupport::ScriptedPrompter;
using testsupport::TempFolder;

namespace {

using testsupport::drain;

// Matches on the key kept in the action's data, not on its label, so the lookup does not depend on
// the interface language. It gives null when no action carries the key, and the save step below
// triggers the result unchecked, so pass a key that the file menu has.
QAction* file_action(TolvanDocsApp& w, const QString& key) {
  for (QAction* a : w.commands()->menu("file")->actions())
    if (a->data().toString() == key) return a;
  return nullptr;
}

// The type() test is what makes the static_cast valid: a plain QGraphicsItem is not a QObject, so
// qobject_cast cannot be used on what scene->items() returns. Committed signatures and the live
// one both count.
QList<VeskSignatureItem*> signatures_in(QGraphicsScene* scene) {
  QList<VeskSignatureItem*> out;
  for (QGraphicsItem* item : scene->items())
    if (item->type() == VeskSignatureItem::Type) out.append(static_cast<VeskSignatureItem*>(item));
  return out;
}

// Counts by the same type() test as signatures_in, but without a cast, since the callers need only
// the number.
int cover_count(QGraphicsScene* scene) {
  int n = 0;
  for (QGraphicsItem* item : scene->items()) n += item->type() == WhiteBoxItem::Type ? 1 : 0;
  return n;
}

// The cards are widgets embedded through QWidgetAction, so plain actions fall out at the first
// cast. A QLabel is itself a QFrame, so the second cast alone would let a label through; the
// object name is what marks a card. The result keeps the menu's order, which the favourites-first
// check relies on.
QList<QFrame*> menu_cards(QMenu* menu) {
  QList<QFrame*> cards;
  for (QAction* a : menu->actions())
    if (auto* wa = qobject_cast<QWidgetAction*>(a))
      if (auto* frame = qobject_cast<QFrame*>(wa->defaultWidget());
          frame && frame->objectName() == "signatureCard")
        cards.append(frame);
  return cards;
}

// The tests build their window as a local, after SetUp has written the settings and emptied the
// library, so it starts from that state. The local is also destroyed before the fixture's prompter
// and temporary folder.
class WindowSignatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::write_settings({{"smart_workspace_enabled", false}, {"language", "en"}});
    // Each test starts from an empty library.
    QDir(platform::Seam<platform::DataPaths>::get().data_root() + "/signatures").removeRecursively();
    // The index lies beside the signatures folder, not in it, so removing the folder does not take
    // it along. Left behind, it would carry entries from the test before.
    QFile::remove(platform::Seam<platform::DataPaths>::get().data_root() + "/signatures.json");
  }
  // Gives two pages, so "First" yields the pages "First" and "First 2". The file lies in the
  // test's own temporary folder.
  QString make_pdf(const QString& name, const QString& label) {
    const QString path = tmp.file(name);
    testpdf::PdfBuilder().labelled_page(label).labelled_page(label + " 2").write(path);
    return path;
  }
  ScriptedPrompter prompter;
  // Must stay declared after prompter: members are built in order and destroyed in reverse, so the
  // seam never refers to a prompter that is not yet made or already gone.
  platform::ScopedSeam<platform::Prompter> seam{prompter};
  TempFolder tmp;
};

}  // namespace

TEST_F(WindowSignatureTest, MenuOfAnEmptyLibraryAndItsSections) {
  TolvanDocsApp w;
  w.document_pane()->signature_session_controller()->refresh_signatures_menu();
  QMenu* menu = w.toolbar_part()->signatures_menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu_cards(menu).isEmpty());
  EXPECT_NE(menu->findChild<QLabel*>("signatureMenuEmpty"), nullptr);
  const QList<QAction*> actions = menu->actions();
  // Guards the size() - 2 index below, which would be out of range in a shorter menu.
  ASSERT_GE(actions.size(), 2);
  EXPECT_EQ(actions[actions.size() - 2], w.toolbar_part()->signature_color_action());
  EXPECT_EQ(actions.last(), w.toolbar_part()->signature_color_reset_action());

  // One pinned and one not: a card each, favourites first.
  w.document_pane()->signature_controller()->add_signature(write_signature(tmp, "a.png", 1), "Alpha");
  w.document_pane()->signature_controller()->add_signature(write_signature(tmp, "b.png", 2), "Beta");
  // The library lists newest first, so last() is Alpha, the one added first. Unpinned, the order
  // would be Beta, Alpha; the pin is what puts Alpha on top in the checks below.
  w.document_pane()->signature_controller()->set_signature_pinned(w.document_pane()->signature_controller()->get_all_signatures().last());
  w.document_pane()->signature_session_controller()->refresh_signatures_menu();
  drain();
  const QList<QFrame*> cards = menu_cards(menu);
  ASSERT_EQ(cards.size(), 2);
  EXPECT_EQ(cards[0]->findChild<QLabel*>("signatureName")->text(), "Alpha");
  EXPECT_EQ(cards[1]->findChild<QLabel*>("signatureName")->text(), "Beta");
  // The colour actions survive every rebuild.
  EXPECT_EQ(menu->actions().last(), w.toolbar_part()->signature_color_reset_action());

  // A listed file deleted outside the program is skipped (and unlisted).
  QFile::remove(cards[1]->property("signaturePath").toString());
  w.document_pane()->signature_session_controller()->refresh_signatures_menu();
  // The cards are collected again here because the earlier list holds frames from before the
  // rebuild.
  EXPECT_EQ(menu_cards(menu).size(), 1);
  EXPECT_EQ(w.document_pane()->signature_controller()->get_all_signatures().size(), 1);
}

TEST_F(WindowSignatureTest, PlacedFromTheMenuSavedIntoTheFileAndNotCarriedOver) {
  TolvanDocsApp w;
  const QString path = make_pdf("doc.pdf", "First");
  w.resize(1200, 800);
  w.show();
  w.load_pdf_file(path);
  drain();
  ASSERT_TRUE(w.has_open_document());

  w.document_pane()->signature_controller()->add_signature(write_signature(tmp, "sig.png", 3), "Mine");
  w.document_pane()->signature_session_controller()->refresh_signatures_menu();
  const QList<QFrame*> cards = menu_cards(w.toolbar_part()->signatures_menu());
  ASSERT_EQ(cards.size(), 1);
  // The point is in the card's own coordinates. The click goes through the card's mouse handling,
  // so this covers the route from menu to page without calling the session controller directly.
  QTest::mouseClick(cards[0], Qt::LeftButton, {}, QPoint(150, 20));
  drain();
  auto* live = qobject_cast<VeskSignatureItem*>(w.document_pane()->current_signature_item().data());
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(signatures_in(w.document_pane()->scene()).size(), 1);
  EXPECT_TRUE(w.document_pane()->pdf_controller()->has_changes());
  // Both rectangles are in scene coordinates, so they compare directly; the item's page_index
  // picks the page it must lie in completely.
  const QRectF page = w.document_pane()->page_items[live->page_index].rect;
  EXPECT_TRUE(page.contains(live->sceneBoundingRect()));

  // The card names the signature as the library does, not by its stored file.
  EXPECT_EQ(w.statusBar()->currentMessage(), w.t("✓ Signature added:") + " Mine");

  // Return commits it: it stays, no longer live, and the window does not claim a save.
  const auto file_bytes = [](const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  // Taken before the key is sent, so that the comparison afterwards shows Return wrote nothing to
  // the document's file.
  const QByteArray before_return = file_bytes(path);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // sendEvent delivers straight to the window and returns when it is handled, so neither the
  // keyboard focus nor a drain matters here.
  QCoreApplication::sendEvent(&w, &enter);
  EXPECT_TRUE(w.document_pane()->current_signature_item().isNull());
  EXPECT_EQ(signatures_in(w.document_pane()->scene()).size(), 1);
  EXPECT_EQ(file_bytes(path), before_return);
  // page_index counts from 0 and the message from 1, so index 0 reads as page 1. Reading through
  // live is still valid: the item is no longer the current one but stays in the scene.
  EXPECT_EQ(w.statusBar()->currentMessage(),
            w.t("Signature fixed on page").replace("{page}", QString::number(live->page_index + 1)));
  EXPECT_FALSE(w.statusBar()->currentMessage().contains(".png"));

  // Place another and save while it is live: it is burned in and forgotten.
  w.document_pane()->signature_session_controller()->add_signature_from_file(
      w.document_pane()->signature_controller()->get_all_signatures().first());
  ASSERT_FALSE(w.document_pane()->current_signature_item().isNull());
  // The page and the rectangle are copied out before the save, because the save takes the item out
  // of the scene and they are needed to find its ink.
  const int page_index = qobject_cast<VeskSignatureItem*>(w.document_pane()->current_signature_item().data())->page_index;
  const QRectF placed = w.document_pane()->current_signature_item()->sceneBoundingRect();
  file_action(w, "Save")->trigger();
  drain();
  // Empty means both are gone: the live signature and the one committed earlier with Return.
  EXPECT_TRUE(signatures_in(w.document_pane()->scene()).isEmpty());
  EXPECT_TRUE(w.document_pane()->current_signature_item().isNull()) << "the window forgets a signature that left the scene";

  // Reopened from disk, the page carries the ink where the signature was.
  pdf::Document saved = pdf::Document::open_file(path);
  const QImage img = saved.render(page_index, 1.0);
  const QRectF page_rect = w.document_pane()->page_items[page_index].rect;
  // Scene units to page units. A page 600 wide in the file and 1200 wide in the scene gives 0.5,
  // so a signature starting 200 scene units from the page's left edge is looked for at pixel 100.
  // This relies on the render at scale 1.0 having one pixel per page unit.
  const double k = saved.page_size(page_index).width() / page_rect.width();
  const QRect area(((placed.topLeft() - page_rect.topLeft()) * k).toPoint(), (placed.size() * k).toSize());
  int dark = 0;
  // QRect's bottom() and right() are the last row and column inside it, hence <=. The contains()
  // test keeps pixel() within the image if rounding pushes the area over an edge.
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (img.rect().contains(x, y) && qGray(img.pixel(x, y)) < 100) ++dark;
  // A count of dark pixels, not an exact image, so scaling and smoothing of the ink do not matter.
  EXPECT_GT(dark, 20);

  // Another document: no signature, no live item, no remembered image.
  w.document_pane()->signature_session_controller()->add_signature_from_file(
      w.document_pane()->signature_controller()->get_all_signatures().first());
  ASSERT_FALSE(w.document_pane()->current_signature_item().isNull());
  // Queued before the load, since the unsaved question is asked during that call. The signature
  // just placed is the unsaved change.
  prompter.answer_custom(1);  // discard
  w.load_pdf_file(make_pdf("other.pdf", "Other"));
  drain();
  EXPECT_TRUE(signatures_in(w.document_pane()->scene()).isEmpty());
  EXPECT_TRUE(w.document_pane()->current_signature_item().isNull());
  EXPECT_TRUE(w.document_pane()->original_signature_pixmap().isNull());
}

TEST_F(WindowSignatureTest, DeleteKeyRemovesOnlyTheLiveSignature) {
  TolvanDocsApp w;
  w.resize(1200, 800);
  w.show();
  w.load_pdf_file(make_pdf("doc.pdf", "Doc"));
  drain();
  const QString source = write_signature(tmp, "s.png", 5);
  w.document_pane()->signature_session_controller()->add_signature_from_file(source);
  // The second placing becomes the live signature; the first stays on the page as an earlier one.
  w.document_pane()->signature_session_controller()->add_signature_from_file(source);
  ASSERT_EQ(signatures_in(w.document_pane()->scene()).size(), 2);
  w.document_pane()->signature_session_controller()->remove_current_signature();
  drain();
  EXPECT_EQ(signatures_in(w.document_pane()->scene()).size(), 1);
  // Nothing is live now, so the call must do nothing and not fall back to the signature that
  // remains.
  w.document_pane()->signature_session_controller()->remove_current_signature();
  EXPECT_EQ(signatures_in(w.document_pane()->scene()).size(), 1);

  // Removed by its own Ctrl+Delete: forgotten at once, before it is destroyed.
  w.document_pane()->signature_session_controller()->add_signature_from_file(source);
  auto* live = qobject_cast<VeskSignatureItem*>(w.document_pane()->current_signature_item().data());
  ASSERT_NE(live, nullptr);
  live->setSelected(true);
  QKeyEvent ctrl_delete(QEvent::KeyPress, Qt::Key_Delete, Qt::ControlModifier);
  w.document_pane()->scene()->sendEvent(live, &ctrl_delete);
  // Read before the drain: the item has left the scene but still exists. Once events have run,
  // live must not be used.
  EXPECT_EQ(live->scene(), nullptr);
  EXPECT_TRUE(w.document_pane()->current_signature_item().isNull());
  drain();
}

// The keys pressed while the page view has the focus (the window's own
// Delete shortcut gives way to the view there): the live signature goes, an
// earlier one stays, and a cover with the focus takes the key itself.
TEST_F(WindowSignatureTest, DeleteOrBackspaceInThePageViewRemovesTheLiveSignature) {
  const QString source = write_signature(tmp, "s.png", 5);
  for (const Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace}) {
    SCOPED_TRACE(key == Qt::Key_Delete ? "Delete" : "Backspace");
    TolvanDocsApp w;
    w.resize(1200, 800);
    w.show();
    w.load_pdf_file(make_pdf("doc.pdf", "Doc"));
    drain();
    QApplication::setActiveWindow(&w);
    // QApplication::focusWidget() reports a widget only in an active window, so the focus check
    // below would fail without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.document_pane()->signature_session_controller()->add_signature_from_file(source);
    w.document_pane()->signature_session_controller()->add_signature_from_file(source);
    ASSERT_EQ(signatures_in(w.document_pane()->scene()).size(), 2);
    ASSERT_FALSE(w.document_pane()->current_signature_item().isNull());
    w.document_pane()->view()->setFocus();
    drain();
    ASSERT_EQ(QApplication::focusWidget(), w.document_pane()->view());

    QTest::keyClick(w.document_pane()->view(), key);
    drain();
    EXPECT_EQ(signatures_in(w.document_pane()->scene()).size(), 1);
    EXPECT_TRUE(w.document_pane()->current_signature_item().isNull());
    QTest::keyClick(w.document_pane()->view(), key);  // nothing live: the earlier one stays
    drain();
    EXPECT_EQ(signatures_in(w.document_pane()->scene()).size(), 1);

    // A focused cover is what the key removes, not the live signature.
    w.document_pane()->signature_session_controller()->add_signature_from_file(source);
    WhiteBoxItem* cover = w.document_pane()->add_white_box();
    ASSERT_NE(cover, nullptr);
    w.document_pane()->view()->setFocus();
    // Keys reach the view first and the scene then hands them to its focus item, so the view needs
    // the widget focus and the cover the scene focus.
    cover->setFocus();
    ASSERT_EQ(w.document_pane()->scene()->focusItem(), cover);
    QTest::keyClick(w.document_pane()->view(), key);
    drain();
    EXPECT_EQ(cover_count(w.document_pane()->scene()), 0);
    // The earlier signature and the new live one: the key went to the cover alone.
    EXPECT_EQ(signatures_in(w.document_pane()->scene()).size(), 2);
  }
}

TEST_F(WindowSignatureTest, LibraryDialogSearchRenameDeleteAndUse) {
  TolvanDocsApp w;
  w.resize(1200, 800);
  w.show();
  w.load_pdf_file(make_pdf("doc.pdf", "Doc"));
  drain();
  w.document_pane()->signature_controller()->add_signature(write_signature(tmp, "x.png", 1), "Contract Sign");
  w.document_pane()->signature_controller()->add_signature(write_signature(tmp, "y.png", 2), "Initials");
  const auto library = make_signature_library_dialog(*w.document_pane()->signature_session_controller(),
                                                     w.document_pane()->signature_controller(), &w);
  SignatureLibraryDialog& dialog = *library;
  dialog.load_signatures();
  // Drains first because findChildren still returns cards that wait for deferred deletion. Frames
  // without a path are left out, so the size is the number of signatures shown.
  const auto cards = [&] {
    drain();
    QStringList paths;
    for (QFrame* f : dialog.findChildren<QFrame*>("signatureLibraryCard"))
      if (!f->property("signaturePath").toString().isEmpty())
        paths << f->property("signaturePath").toString();
    return paths;
  };
  EXPECT_EQ(cards().size(), 2);
  dialog.filter_signatures("con");
  EXPECT_EQ(cards().size(), 1);
  // Matches inside "Contract Sign" in another case, so the search is neither tied to the start of
  // the name nor case-sensitive.
  dialog.filter_signatures("TRAC");
  EXPECT_EQ(cards().size(), 1);
  dialog.filter_signatures("zzz");
  EXPECT_EQ(cards().size(), 0);
  EXPECT_EQ(dialog.findChild<QLabel*>("signatureLibraryMessage")->text(), "No image");
  // Clears the search, so that the count after the deletion is not reduced by a filter.
  dialog.filter_signatures("");

  const QString first = w.document_pane()->signature_controller()->get_all_signatures().first();  // "Initials"
  prompter.answer_text(QString("Short"));
  dialog.rename_signature(first);
  EXPECT_EQ(w.document_pane()->signature_controller()->get_signature_display_name(first), "Short");

  // The answer is queued before the call that asks for it. No must leave the stored file, and Yes
  // must remove it from disk as well as from the list.
  prompter.answer(platform::StdButton::No);
  dialog.delete_signature(first);
  EXPECT_TRUE(QFile::exists(first));
  prompter.answer(platform::StdButton::Yes);
  dialog.delete_signature(first);
  EXPECT_FALSE(QFile::exists(first));
  EXPECT_EQ(cards().size(), 1);

  // Choosing a signature both accepts the dialog and places it as the live one in the window.
  dialog.select_signature(w.document_pane()->signature_controller()->get_all_signatures().first());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(w.document_pane()->current_signature_item().isNull());
}

// With no document and no signature, both colour commands must return without marking the document
// changed.
TEST_F(WindowSignatureTest, InkColourNeedsASelectedSignature) {
  TolvanDocsApp w;
  w.show();
  w.document_pane()->color_selected_signature();
  w.document_pane()->reset_selected_signature_color();
  EXPECT_FALSE(w.document_pane()->pdf_controller()->has_changes());
}
