// The annotations wired into a real main window: texts and covers placed
// through the window and saved through File > Save land in the file and leave
// the scene; a failed save keeps everything; a new layout keeps every overlay
// on its page (and a page operation's map moves them with their pages); items
// removed by any path are forgotten; the text tools bar reaches the items.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QWheelEvent>

#include "controllers/pdf/overlay_page_map.h"
#include "controllers/pdf/page_view_controller.h"
#include "controllers/pdf_controller.h"
#include "controllers/text_controller.h"
#include "core/app/tolvan_docs_app.h"
#include "core/app/window/command_registry.h"
#include "core/app/window/main_toolbar.h"
#include "core/app/window/status_presenter.h"
#include "core/app/window/text_tools_bar.h"
#include "pdf/document.h"
#include "platform/paths.h"
#include "support/event_loop.h"
#include "support/pdf_builder.h"
#include "support/scripted_prompter.h"
#include "support/settings_file.h"
#include "support/temp_folder.h"
#include "views/dialogs/text_library_dialog.h"
#include "views/page_pixmap_item.h"
#include "views/vesk_signature_item.h"
#include "views/vesk_text_item.h"
#include "views/white_box_item.h"

using testsupport::ScriptedPrompter;
using testsupport::TempFolder;

namespace {

template <class T>
QList<T*> items_of(QGraphicsScene* scene) {
  QList<T*> out;
  for (QGraphicsItem* item : scene->items(Qt::AscendingOrder))
    if (item->type() == T::Type) out.append(static_cast<T*>(item));
  return out;
}

QPointF rel_on(const QRectF& page, const QPointF& p) {
  return {(p.x() - page.x()) / page.width(), (p.y() - page.y()) / page.height()};
}

bool dark(const QColor& c) { return c.red() < 90 && c.green() < 90 && c.blue() < 90; }
bool white(const QColor& c) { return c.red() > 240 && c.green() > 240 && c.blue() > 240; }

QAction* file_action(TolvanDocsApp& w, const QString& key) {
  for (QAction* a : w.commands()->menu("file")->actions())
    if (a->data().toString() == key) return a;
  return nullptr;
}

using testsupport::drain;

class WindowAnnotationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::write_settings({{"smart_workspace_enabled", false}, {"language", "en"}});
  }
  // A shown window holding a fresh copy of the document built by b.
  void open(TolvanDocsApp& w, const testpdf::PdfBuilder& b, const QString& name = "doc.pdf") {
    path = tmp.file(name);
    b.write(path);
    w.resize(1200, 800);
    w.show();
    w.load_pdf_file(path);
    drain();
    ASSERT_TRUE(w.has_open_document());
  }
  ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam{prompter};
  TempFolder tmp;
  QString path;
};

}  // namespace

TEST_F(WindowAnnotationTest, TextOnACoverSavedThroughFileSaveIsBurnedAndLeavesTheScene) {
  TolvanDocsApp w;
  testpdf::PageSpec black;
  black.black_background = true;
  open(w, testpdf::PdfBuilder().page(black).labelled_page("Second"));

  w.document_pane()->page_view_controller()->scroll_to_page(0);
  WhiteBoxItem* cover = w.document_pane()->add_white_box();
  ASSERT_NE(cover, nullptr);
  const QRectF page = w.document_pane()->page_items[0].rect;
  cover->setPos(page.topLeft() + QPointF(200, 300));
  VeskTextItem* text = w.document_pane()->add_predefined_text("Hello");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->pos(), cover->pos() + QPointF(10, 10)) << "a new text goes onto the selected cover";
  EXPECT_TRUE(w.document_pane()->pdf_controller()->has_changes());
  const QRectF cover_scene = cover->sceneBoundingRect();

  file_action(w, "Save")->trigger();
  drain();
  EXPECT_TRUE(prompter.messages().empty());
  EXPECT_FALSE(w.document_pane()->pdf_controller()->has_changes());
  EXPECT_EQ(w.document_pane()->current_file(), path);
  EXPECT_FALSE(QFile::exists(path + ".tmp.pdf"));
  EXPECT_TRUE(items_of<WhiteBoxItem>(w.document_pane()->scene()).isEmpty())
      << "burned items are part of the page now";
  EXPECT_TRUE(items_of<VeskTextItem>(w.document_pane()->scene()).isEmpty());
  ASSERT_EQ(w.document_pane()->page_items.size(), 2);

  // The pages on screen are drawn again from the saved file: the cover is in the raster.
  const QImage raster = w.document_pane()->pdf_controller()->page_pixmaps()[0].toImage();
  const double s = w.document_pane()->page_items[0].display_scale;
  // The raster is drawn at the size the page is shown, stretched over the column's.
  const double drawn = raster.width() / double(w.document_pane()->page_items[0].item->raster_size().width());
  const QPointF inside = (cover_scene.topLeft() - page.topLeft() + QPointF(4, 4)) / s * drawn;
  EXPECT_TRUE(white(raster.pixelColor(inside.toPoint())));

  pdf::Document saved = pdf::Document::open_file(path);
  ASSERT_EQ(saved.page_count(), 2);
  EXPECT_TRUE(saved.page_text(1).contains("Second"));
  const QImage img = saved.render(0, 1.0);
  const double k = saved.page_size(0).width() / page.width();
  const QRect burned(((cover_scene.topLeft() - page.topLeft()) * k).toPoint(),
                     (cover_scene.size() * k).toSize());
  EXPECT_TRUE(white(img.pixelColor(burned.topLeft() + QPoint(2, 2))));
  EXPECT_TRUE(white(img.pixelColor(burned.bottomRight() - QPoint(2, 2))));
  EXPECT_TRUE(dark(img.pixelColor(burned.topLeft() - QPoint(6, 6))))
      << "outside the cover the page stays black";
  int ink = 0;
  for (int y = burned.top() + 2; y < burned.bottom() - 2; ++y)
    for (int x = burned.left() + 2; x < burned.right() - 2; ++x) ink += dark(img.pixelColor(x, y));
  EXPECT_GT(ink, 20) << "the text is burned on the cover in black";

  // Nothing is left to burn twice: saving again leaves the page as it is.
  w.document_pane()->pdf_controller()->set_changed(true);
  ASSERT_TRUE(w.save_pdf());
  EXPECT_EQ(pdf::Document::open_file(path).render(0, 1.0), img);
}

// The saved page stacks the items as the screen does: a cover laid over a text
// after it hides the text in the file too, while a text written on its cover
// stays on it.
TEST_F(WindowAnnotationTest, TheSavedPageStacksCoversAndTextsAsTheScreenDoes) {
  const struct {
    const char* name;
    bool cover_after_text;
    bool text_seen;
  } rows[] = {
      {"a text written on its cover", false, true},
      {"a cover placed over a text after it", true, false},
  };
  const auto ink_in = [](const QImage& img, const QRect& r) {
    int ink = 0;
    for (int y = r.top() + 2; y < r.bottom() - 2; ++y)
      for (int x = r.left() + 2; x < r.right() - 2; ++x) ink += !white(img.pixelColor(x, y));
    return ink;
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TolvanDocsApp w;
    open(w, testpdf::PdfBuilder().numbered_pages(1),
         QString::fromLatin1(row.name).replace(' ', '_') + ".pdf");
    w.document_pane()->page_view_controller()->scroll_to_page(0);
    const QRectF page = w.document_pane()->page_items[0].rect;
    WhiteBoxItem* cover = nullptr;
    VeskTextItem* text = nullptr;
    if (row.cover_after_text) {
      text = w.document_pane()->add_predefined_text("Hidden words");
      ASSERT_NE(text, nullptr);
      text->setPos(page.topLeft() + QPointF(400, 310));
      cover = w.document_pane()->add_white_box();
      ASSERT_NE(cover, nullptr);
      // Over the text's first part: the rest of it stays in sight.
      cover->setPos(text->pos() + QPointF(40 - cover->rect().width(), -10));
      ASSERT_TRUE(cover->linked_texts().isEmpty());
      ASSERT_GT(cover->zValue(), text->zValue()) << "the cover lies over the text on screen";
    } else {
      cover = w.document_pane()->add_white_box();
      ASSERT_NE(cover, nullptr);
      cover->setPos(page.topLeft() + QPointF(200, 300));
      text = w.document_pane()->add_predefined_text("Shown words");
      ASSERT_NE(text, nullptr);
      ASSERT_TRUE(cover->linked_texts().contains(text));
    }
    const QRectF cover_scene = cover->sceneBoundingRect();
    const QRectF text_scene = text->sceneBoundingRect();
    ASSERT_TRUE(cover_scene.intersects(text_scene));

    file_action(w, "Save")->trigger();
    drain();
    EXPECT_TRUE(prompter.messages().empty());
    ASSERT_FALSE(w.document_pane()->pdf_controller()->has_changes());

    pdf::Document saved = pdf::Document::open_file(path);
    const QImage img = saved.render(0, 1.0);
    const double k = saved.page_size(0).width() / page.width();
    const auto on_page = [&](const QRectF& r) {
      return QRect(((r.topLeft() - page.topLeft()) * k).toPoint(), (r.size() * k).toSize());
    };
    const int ink = ink_in(img, on_page(cover_scene));
    if (row.text_seen) {
      EXPECT_GT(ink, 20) << "the text stays on its cover";
    } else {
      EXPECT_EQ(ink, 0) << "the cover hides the text under it";
      const QRectF beside(cover_scene.right() + 2, text_scene.top(),
                          text_scene.right() - cover_scene.right() - 2, text_scene.height());
      EXPECT_GT(ink_in(img, on_page(beside)), 20) << "the text beside the cover stays";
    }
  }
}

TEST_F(WindowAnnotationTest, AFailedSaveKeepsDocumentItemsAndChangeFlagAndSaveAsStillWorks) {
  TolvanDocsApp w;
  open(w, testpdf::PdfBuilder().numbered_pages(2));
  QPointer<WhiteBoxItem> cover = w.document_pane()->add_white_box();
  ASSERT_TRUE(cover);
  const pdf::Document* live = w.document_pane()->pdf_controller()->document();

  // The target is replaced by a folder that is not empty: the rename must fail.
  ASSERT_TRUE(QFile::remove(path));
  ASSERT_TRUE(QDir().mkpath(path + "/inside"));
  // That is a change on disk: the save asks first, and the user saves anyway.
  prompter.answer(platform::StdButton::Save);
  file_action(w, "Save")->trigger();
  drain();
  ASSERT_EQ(prompter.messages().size(), 2u);
  EXPECT_EQ(prompter.messages()[0].title, w.t("File changed on disk"));
  EXPECT_EQ(prompter.last_message().title, "Error");
  EXPECT_TRUE(prompter.last_message().text.startsWith("Unable to save file:\n"));
  EXPECT_TRUE(w.document_pane()->pdf_controller()->has_changes());
  EXPECT_EQ(w.document_pane()->pdf_controller()->document(), live);
  ASSERT_TRUE(cover);
  EXPECT_EQ(cover->scene(), w.document_pane()->scene());
  EXPECT_FALSE(QFile::exists(path + ".tmp.pdf"));
  EXPECT_EQ(w.document_pane()->page_items.size(), 2);

  // The document is still whole: Save As writes it (with the cover) elsewhere.
  const QString other = tmp.file("copy");
  prompter.answer_path(other);
  file_action(w, "Save As")->trigger();
  drain();
  EXPECT_EQ(w.document_pane()->current_file(), other + ".pdf");
  EXPECT_FALSE(w.document_pane()->pdf_controller()->has_changes());
  EXPECT_EQ(pdf::Document::open_file(other + ".pdf").page_count(), 2);
  EXPECT_FALSE(cover) << "the burned cover left the scene and was deleted";

  // Without a document the save fails once the target is known.
  TolvanDocsApp empty;
  prompter.answer_path(tmp.file("nothing.pdf"));
  EXPECT_FALSE(empty.save_pdf());
  EXPECT_EQ(prompter.last_message().text, "Unable to save file:\nNo open document");
  EXPECT_FALSE(QFile::exists(tmp.file("nothing.pdf")));
}

TEST_F(WindowAnnotationTest, AnotherDocumentOpenedInPlaceStartsWithoutTheItemsOfTheFirst) {
  TolvanDocsApp w;
  open(w, testpdf::PdfBuilder().labelled_page("First"));
  const QString second = tmp.file("second.pdf");
  testpdf::PdfBuilder().labelled_page("Second").labelled_page("Third").write(second);
  w.document_pane()->page_view_controller()->scroll_to_page(0);
  ASSERT_NE(w.document_pane()->add_white_box(), nullptr);
  ASSERT_NE(w.document_pane()->add_predefined_text("Carried over"), nullptr);

  prompter.answer_path(second);
  prompter.answer_custom(1);  // Don't save
  file_action(w, "Open File")->trigger();
  drain();
  ASSERT_EQ(w.document_pane()->current_file(), second);
  ASSERT_EQ(w.document_pane()->page_items.size(), 2);
  EXPECT_TRUE(items_of<WhiteBoxItem>(w.document_pane()->scene()).isEmpty());
  EXPECT_TRUE(items_of<VeskTextItem>(w.document_pane()->scene()).isEmpty());
  EXPECT_FALSE(w.document_pane()->pdf_controller()->has_changes());

  // A later layout of the same document still carries what is placed on it.
  w.document_pane()->page_view_controller()->scroll_to_page(0);
  ASSERT_NE(w.document_pane()->add_predefined_text("Stays"), nullptr);
  w.document_pane()->page_view_controller()->display_all_pages();
  ASSERT_EQ(items_of<VeskTextItem>(w.document_pane()->scene()).size(), 1);
  EXPECT_EQ(items_of<VeskTextItem>(w.document_pane()->scene()).front()->toPlainText(), "Stays");

  // And a save burns that one text (texts are burned as images) and nothing of
  // the first document: no second text, no white cover.
  file_action(w, "Save")->trigger();
  drain();
  EXPECT_FALSE(w.document_pane()->pdf_controller()->has_changes());
  const pdf::Document saved = pdf::Document::open_file(second);
  EXPECT_EQ(saved.page_images(0).size() + saved.page_images(1).size(), 1u);
  for (int page = 0; page < 2; ++page) {
    for (const pdf::FilledPath& filled : saved.filled_paths(page))
      EXPECT_FALSE(filled.has_color && filled.r > 0.99 && filled.g > 0.99 && filled.b > 0.99);
  }
}

TEST_F(WindowAnnotationTest, ClosingWithUnsavedChangesAsksAndOnlySaveOrDontSaveLetsTheWindowGo) {
  struct Case {
    const char* name;
    int answer;  // -1: no question expected
    bool change;
    bool save_fails;
    bool closes;
    bool saved;
  };
  const std::vector<Case> cases = {
      {"unchanged", -1, false, false, true, false}, {"cancel", 2, true, false, false, false},
      {"don't save", 1, true, false, true, false},  {"save", 0, true, false, true, true},
      {"save fails", 0, true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPrompter p;
    platform::ScopedSeam<platform::Prompter> s(p);
    TolvanDocsApp w;
    open(w, testpdf::PdfBuilder().labelled_page("Page"), QString("close-%1.pdf").arg(c.answer + 1));
    const QByteArray before = tmp.read(QFileInfo(path).fileName());
    if (c.change) {
      ASSERT_NE(w.document_pane()->add_predefined_text("Pending"), nullptr);
    }
    if (c.save_fails) {
      ASSERT_TRUE(QFile::remove(path));
      ASSERT_TRUE(QDir().mkpath(path + "/inside"));
    }
    if (c.answer >= 0) p.answer_custom(c.answer);

    // File > Close Window (Ctrl+Q) and the window's close button take the same path.
    w.commands()->action("close_window")->trigger();
    drain();
    if (c.answer >= 0) {
      ASSERT_FALSE(p.messages().empty());
      EXPECT_EQ(p.messages().front().title, "Unsaved Changes");
    } else {
      EXPECT_TRUE(p.messages().empty());
    }
    EXPECT_EQ(w.isVisible(), !c.closes);
    EXPECT_EQ(w.document_pane()->pdf_controller()->has_changes(), c.change && !c.saved);
    if (!c.save_fails) {
      const QByteArray after = tmp.read(QFileInfo(path).fileName());
      EXPECT_EQ(after != before, c.saved);
    }
    if (!c.closes) {
      // Still open with its changes: the close button asks again.
      p.answer_custom(2);
      EXPECT_FALSE(w.close());
      EXPECT_TRUE(w.isVisible());
    }
  }
}

TEST_F(WindowAnnotationTest, OverlaysKeepTheirPagePlaceAcrossZoomAndLayoutAndFollowTheirPages) {
  TolvanDocsApp w;
  open(w, testpdf::PdfBuilder().numbered_pages(3));
  auto rect = [&](int i) { return w.document_pane()->page_items[i].rect; };

  // A cover on page 0 (its page is deleted later), a text on page 1, and on
  // page 2 a cover carrying a text plus a signature.
  w.document_pane()->page_view_controller()->scroll_to_page(0);
  WhiteBoxItem* doomed = w.document_pane()->add_white_box();
  doomed->setPos(rect(0).topLeft() + QPointF(50, 50));
  VeskTextItem* loose = w.document_pane()->add_predefined_text("Loose");
  w.document_pane()->scene()->clearSelection();
  loose->setPos(rect(1).topLeft() + QPointF(200, 300));  // moved without its record
  w.document_pane()->page_view_controller()->scroll_to_page(2);
  WhiteBoxItem* cover = w.document_pane()->add_white_box();
  cover->setPos(rect(2).topLeft() + QPointF(100, 400));
  VeskTextItem* carried = w.document_pane()->add_predefined_text("Carried");
  carried->stop_editing();
  QPixmap ink(120, 40);
  ink.fill(Qt::black);
  auto* sig = new VeskSignatureItem(ink);
  w.document_pane()->scene()->addItem(sig);
  sig->setPos(rect(2).topLeft() + QPointF(300, 700));
  sig->setOpacity(0.4);

  const QPointF loose_rel = rel_on(rect(1), loose->pos());
  const QPointF cover_rel = rel_on(rect(2), cover->pos());
  const QPointF sig_rel = rel_on(rect(2), sig->pos());
  const double cover_share = cover->rect().width() / rect(2).width();

  w.document_pane()->safe_zoom_in();
  EXPECT_EQ(rel_on(rect(1), loose->pos()), loose_rel) << "zooming moves nothing in the scene";

  // Pages drawn at another scale: a new, narrower column.
  w.document_pane()->pdf_controller()->set_max_render_scale(1.5);
  w.document_pane()->pdf_controller()->reload_all_pages();
  ASSERT_EQ(items_of<VeskSignatureItem>(w.document_pane()->scene()).size(), 1);
  EXPECT_EQ(w.document_pane()->current_signature_item().data(),
            items_of<VeskSignatureItem>(w.document_pane()->scene())[0])
      << "the restored signature is the live one until the view moves";
  drain();
  auto texts = items_of<VeskTextItem>(w.document_pane()->scene());
  auto covers = items_of<WhiteBoxItem>(w.document_pane()->scene());
  auto sigs = items_of<VeskSignatureItem>(w.document_pane()->scene());
  ASSERT_EQ(texts.size(), 2);
  ASSERT_EQ(covers.size(), 2);
  ASSERT_EQ(sigs.size(), 1);
  const auto text_named = [&](const QString& s) {
    for (VeskTextItem* t : items_of<VeskTextItem>(w.document_pane()->scene()))
      if (t->toPlainText() == s) return t;
    return static_cast<VeskTextItem*>(nullptr);
  };
  const auto cover_on = [&](int page) {
    for (WhiteBoxItem* c : items_of<WhiteBoxItem>(w.document_pane()->scene()))
      if (rect(page).contains(c->sceneBoundingRect().center())) return c;
    return static_cast<WhiteBoxItem*>(nullptr);
  };
  ASSERT_LT(rect(1).width(), 1000) << "the column really changed";
  ASSERT_TRUE(text_named("Loose"));
  EXPECT_NEAR(rel_on(rect(1), text_named("Loose")->pos()).y(), loose_rel.y(), 1e-9);
  EXPECT_NEAR(rel_on(rect(1), text_named("Loose")->pos()).x(), loose_rel.x(), 1e-9);
  ASSERT_TRUE(cover_on(2));
  EXPECT_NEAR(rel_on(rect(2), cover_on(2)->pos()).y(), cover_rel.y(), 1e-9) << "covers follow their page too";
  EXPECT_NEAR(cover_on(2)->rect().width() / rect(2).width(), cover_share, 1e-9)
      << "and keep hiding the same part";
  EXPECT_NEAR(rel_on(rect(2), sigs[0]->pos()).y(), sig_rel.y(), 1e-9);
  EXPECT_DOUBLE_EQ(sigs[0]->own_opacity(), 0.4);

  // A page operation's map: page 0 is deleted and takes its cover; the others move up a page.
  {
    ScopedOverlayPageMap map(w.document_pane()->page_view_controller(), OverlayPageMap::after_delete(3, {0}));
    w.document_pane()->pdf_controller()->delete_page(0);
    w.document_pane()->pdf_controller()->reload_all_pages();
  }
  drain();
  EXPECT_FALSE(w.document_pane()->page_view_controller()->overlay_page_map())
      << "the map serves one layout only";
  ASSERT_EQ(w.document_pane()->page_items.size(), 2);
  ASSERT_EQ(items_of<WhiteBoxItem>(w.document_pane()->scene()).size(), 1);
  ASSERT_TRUE(text_named("Loose"));
  EXPECT_NEAR(rel_on(rect(0), text_named("Loose")->pos()).y(), loose_rel.y(), 1e-9);
  EXPECT_NEAR(text_named("Loose")->annotation_record()["rel_y"].toDouble(), loose_rel.y(), 1e-9);
  WhiteBoxItem* moved = cover_on(1);
  ASSERT_TRUE(moved);
  EXPECT_NEAR(rel_on(rect(1), moved->pos()).y(), cover_rel.y(), 1e-9);
  sigs = items_of<VeskSignatureItem>(w.document_pane()->scene());
  ASSERT_EQ(sigs.size(), 1);
  EXPECT_NEAR(rel_on(rect(1), sigs[0]->pos()).y(), sig_rel.y(), 1e-9);
  EXPECT_EQ(sigs[0]->page_index, 1);

  // The text that sat on the cover is linked to it again and moves with it.
  VeskTextItem* on_cover = text_named("Carried");
  ASSERT_TRUE(on_cover);
  const QPointF before = on_cover->pos();
  moved->setPos(moved->pos() + QPointF(30, 0));
  EXPECT_EQ(on_cover->pos(), before + QPointF(30, 0));
}

// A new text grows with what is typed or pasted into it, on the window's own
// path (whose controller starts editing a second time once the placeholder is
// gone), until the page's edge: a short sentence stays on one line and a long
// one wraps only at the edge, a right-to-left one keeping its right edge. Edited
// again after editing ended (a double-click, Enter), the box keeps its width and lines.
TEST_F(WindowAnnotationTest, ANewTextGrowsWithItsSentenceUpToThePageEdge) {
  enum class Again { No, DoubleClick, Enter };
  const QString long_sentence = QString::fromUtf8(
      "בהתאם להחלטת בית המשפט הנכבד מיום 10.01.2027, מוגשת בקשה זו במועדה, ויש לקבלה "
      "במלואה ולחייב את המשיבות בהוצאות ההליך.");
  const struct {
    QString sentence;
    bool pasted;
    Again again;
  } cases[] = {
      {"Signed in Tel Aviv", false, Again::No},
      {long_sentence, true, Again::No},
      // edited again after editing ended
      {long_sentence, true, Again::DoubleClick},
      {long_sentence, true, Again::Enter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence.toStdString());
    SCOPED_TRACE(c.again == Again::No ? "" : c.again == Again::DoubleClick ? "double-click" : "Enter");
    TolvanDocsApp w;
    open(w, testpdf::PdfBuilder().numbered_pages(1));
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QGraphicsView* view = w.document_pane()->view();
    const QPointF visible_centre = view->mapToScene(view->viewport()->rect().center());
    const QRectF page = w.document_pane()->page_items[0].rect;

    VeskTextItem* text = w.document_pane()->add_custom_text();
    ASSERT_NE(text, nullptr);
    drain();
    ASSERT_TRUE(text->is_editing());
    EXPECT_EQ(text->textWidth(), VeskTextItem::EDIT_WIDTH);
    const double right_edge = text->sceneBoundingRect().right();
    if (c.pasted) {
      QApplication::clipboard()->setText(c.sentence);
      QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
    } else {
      QTest::keyClicks(view, c.sentence);
    }
    drain();
    ASSERT_EQ(text->toPlainText(), c.sentence);
    const QRectF box = text->sceneBoundingRect();
    EXPECT_GE(box.left(), page.left() - 0.5);
    EXPECT_LE(box.right(), page.right() + 0.5);
    EXPECT_NEAR(text->annotation_record()["x"].toDouble(), text->pos().x(), 1e-6);
    if (c.pasted) {
      // Right-to-left text grows to the left, to the page's edge, before it wraps.
      EXPECT_GT(text->textWidth(), VeskTextItem::EDIT_WIDTH);
      EXPECT_NEAR(box.right(), right_edge, 1);
      EXPECT_NEAR(box.left(), page.left(), 1);
      EXPECT_LE(text->document()->lineCount(), 2);
    } else {
      EXPECT_EQ(text->document()->lineCount(), 1);
      // The wider box stays centred where the text was placed.
      EXPECT_NEAR(box.center().x(), visible_centre.x(), 3);
    }
    if (c.again == Again::No) continue;
    const double width = text->textWidth();
    const int lines = text->document()->lineCount();
    QTest::keyClick(view, Qt::Key_Escape);
    drain();
    ASSERT_FALSE(text->is_editing());
    if (c.again == Again::DoubleClick) {
      QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(box.center()));
    } else {
      text->setSelected(true);
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      w.document_pane()->scene()->sendEvent(text, &enter);
    }
    drain();
    ASSERT_TRUE(text->is_editing());
    EXPECT_EQ(text->textWidth(), width) << "the box shrank when edited again";
    EXPECT_EQ(text->document()->lineCount(), lines);
    EXPECT_EQ(text->sceneBoundingRect(), box);
    QTest::keyClick(view, Qt::Key_Escape);
    drain();
    EXPECT_EQ(text->annotation_record()["text_width"].toDouble(), width) << "saved at another width";
  }
}

TEST_F(WindowAnnotationTest, ItemsRemovedByAnyPathAreForgottenByTheWindow) {
  TolvanDocsApp w;
  open(w, testpdf::PdfBuilder().numbered_pages(1));

  // The live signature removed with Ctrl+Delete on the item.
  QPixmap ink(80, 30);
  ink.fill(Qt::black);
  auto* sig = new VeskSignatureItem(ink);
  w.document_pane()->scene()->addItem(sig);
  sig->setPos(w.document_pane()->page_items[0].rect.topLeft() + QPointF(100, 100));
  w.document_pane()->set_current_signature_item(sig);
  sig->setSelected(true);
  QKeyEvent ctrl_delete(QEvent::KeyPress, Qt::Key_Delete, Qt::ControlModifier);
  w.document_pane()->scene()->sendEvent(sig, &ctrl_delete);
  drain();
  EXPECT_TRUE(w.document_pane()->current_signature_item().isNull());

  // The remembered cover removed with its Delete key: new text no longer goes onto it.
  WhiteBoxItem* cover = w.document_pane()->add_white_box();
  ASSERT_EQ(w.document_pane()->annotation_controller()->remembered_cover(), cover);
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  w.document_pane()->scene()->sendEvent(cover, &del);
  drain();
  EXPECT_EQ(w.document_pane()->annotation_controller()->remembered_cover(), nullptr);
  VeskTextItem* text = w.document_pane()->add_predefined_text("Alone");
  ASSERT_NE(text, nullptr);
  EXPECT_FALSE(text->is_editing()) << "placed on no cover";

  // A text removed through the controller's fallback is deleted, not only detached.
  QPointer<VeskTextItem> guard(text);
  EXPECT_TRUE(w.document_pane()->text_controller()->delete_text_item(text, w.document_pane()->scene()));
  drain();
  EXPECT_TRUE(guard.isNull());
}

TEST_F(WindowAnnotationTest, TextToolsBarFollowsDocumentPinAndSelectionAndReachesTheItem) {
  TolvanDocsApp w;
  w.toggle_text_tools_bar();
  EXPECT_TRUE(w.text_tools_bar()->isHidden());
  EXPECT_EQ(w.statusBar()->currentMessage(), "✨ " + w.t("Text tools need document"));

  open(w, testpdf::PdfBuilder().numbered_pages(1));
  w.toolbar_part()->button("text")->click();
  EXPECT_FALSE(w.text_tools_bar()->isHidden());
  EXPECT_TRUE(w.text_tools_bar()->is_pinned());
  EXPECT_EQ(w.text_tools_bar()->control(TextToolsBar::Control::Recent)->menu(),
            w.text_tools_bar()->quick_menu());
  EXPECT_EQ(w.text_tools_bar()->findChildren<QFrame*>("textFormatBarSep").size(), 1);

  // A quick-text entry places its text and records it as the most recent.
  ASSERT_FALSE(w.text_tools_bar()->quick_menu()->actions().isEmpty());
  QAction* entry = w.text_tools_bar()->quick_menu()->actions().first();
  const QString quick = entry->toolTip();
  entry->trigger();
  VeskTextItem* text = items_of<VeskTextItem>(w.document_pane()->scene()).value(0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->toPlainText(), quick);
  EXPECT_EQ(w.document_pane()->text_controller()->recent_texts.value(0), quick);
  EXPECT_TRUE(w.document_pane()->pdf_controller()->has_changes());

  w.text_tools_bar()->control(TextToolsBar::Control::Close)->click();
  EXPECT_TRUE(w.text_tools_bar()->isHidden());
  EXPECT_FALSE(w.text_tools_bar()->is_pinned());
  text->setSelected(true);
  EXPECT_FALSE(w.text_tools_bar()->isHidden()) << "a selected text shows the bar";

  w.text_tools_bar()->control(TextToolsBar::Control::Bold)->click();
  EXPECT_EQ(text->font().weight(), QFont::ExtraBold);
  w.text_tools_bar()->font_combo()->setCurrentText("David");
  EXPECT_EQ(text->font().family(), "David");
  EXPECT_EQ(text->annotation_record()["font_name"].toString(), "David");

  // The page view hands the selected text every wheel turn.
  const double size = text->font().pointSizeF();
  const QPointF at = w.document_pane()->view()->viewport()->rect().center();
  QWheelEvent up(at, w.document_pane()->view()->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120),
                 Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w.document_pane()->view()->viewport(), &up);
  EXPECT_DOUBLE_EQ(text->font().pointSizeF(), size + 1);

  // Delete in the page view removes a selected text that is not being edited.
  w.document_pane()->pdf_controller()->set_changed(false);
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(w.document_pane()->view(), &del);
  drain();
  EXPECT_TRUE(items_of<VeskTextItem>(w.document_pane()->scene()).isEmpty());
  EXPECT_TRUE(w.document_pane()->pdf_controller()->has_changes());
  EXPECT_TRUE(w.text_tools_bar()->isHidden());

  // The library's Use places the text.
  prompter.answer_dialog(
      1, [](QObject* dialog) { static_cast<TextLibraryDialog*>(dialog)->use_text("From library"); });
  w.text_tools_bar()->control(TextToolsBar::Control::Library)->click();
  ASSERT_EQ(items_of<VeskTextItem>(w.document_pane()->scene()).size(), 1);
  VeskTextItem* placed = items_of<VeskTextItem>(w.document_pane()->scene())[0];
  EXPECT_EQ(placed->toPlainText(), "From library");
  EXPECT_EQ(w.document_pane()->text_controller()->recent_texts.value(0), "From library");

  // A text being edited survives the view's Delete; the bar's Delete button ends the edit and removes it.
  placed->setSelected(true);
  placed->start_editing();
  QKeyEvent del_again(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(w.document_pane()->view(), &del_again);
  drain();
  ASSERT_EQ(items_of<VeskTextItem>(w.document_pane()->scene()).size(), 1);
  w.text_tools_bar()->control(TextToolsBar::Control::Delete)->click();
  drain();
  EXPECT_TRUE(items_of<VeskTextItem>(w.document_pane()->scene()).isEmpty());
  EXPECT_EQ(w.statusBar()->currentMessage(), "✨ " + w.t("Text deleted"));
}

// A save puts the saved pages in place without laying the column out again:
// the zoom, the fit mode and the page in view stay as the user left them.
TEST_F(WindowAnnotationTest, SavingKeepsTheZoomAndThePageInView) {
  TolvanDocsApp w;
  testpdf::PageSpec black;
  black.black_background = true;
  open(w, testpdf::PdfBuilder().page(black).page(black).page(black).page(black));
  w.document_pane()->safe_zoom_in();
  w.document_pane()->safe_zoom_in();
  w.document_pane()->page_view_controller()->scroll_to_page(2, false, true);
  drain();
  WhiteBoxItem* cover = w.document_pane()->add_white_box();
  ASSERT_NE(cover, nullptr);
  const double scale = w.document_pane()->view()->transform().m11();
  const double zoom = w.document_pane()->current_zoom;
  const int scroll = w.document_pane()->view()->verticalScrollBar()->value();
  const int page = w.document_pane()->current_page_number;  // the cover's page, in view
  ASSERT_GT(scroll, 0);
  ASSERT_TRUE(w.document_pane()->page_items[page].rect.contains(cover->sceneBoundingRect().center()));
  const PageItem shown = w.document_pane()->page_items[page];
  const QPointF on_raster =
      (cover->sceneBoundingRect().center() - shown.rect.topLeft()) / shown.display_scale;

  file_action(w, "Save")->trigger();
  drain();
  EXPECT_FALSE(w.document_pane()->pdf_controller()->has_changes());
  EXPECT_DOUBLE_EQ(w.document_pane()->view()->transform().m11(), scale);
  EXPECT_DOUBLE_EQ(w.document_pane()->current_zoom, zoom);
  EXPECT_EQ(w.document_pane()->view()->verticalScrollBar()->value(), scroll);
  EXPECT_EQ(w.document_pane()->current_page_number, page);
  // The page in view shows the saved file, the cover now part of its raster.
  ASSERT_EQ(w.document_pane()->page_items.size(), 4);
  const QImage raster = w.document_pane()->page_items[page].item->pixmap().toImage();
  ASSERT_FALSE(raster.isNull());
  const double drawn =
      raster.width() / double(w.document_pane()->page_items[page].item->raster_size().width());
  EXPECT_TRUE(white(raster.pixelColor((on_raster * drawn).toPoint())));
  EXPECT_TRUE(dark(raster.pixelColor(5, 5)));
}

// The page as the user sees it after a save: drawn at the zoom it is shown
// at, it carries what the save burned in (the items have left the scene).
TEST_F(WindowAnnotationTest, TheViewAfterASaveShowsTheSavedPage) {
  TolvanDocsApp w;
  testpdf::PageSpec black;
  black.black_background = true;
  open(w, testpdf::PdfBuilder().page(black).page(black));
  // At fit the raster is drawn at the size shown; a step out shows it smaller.
  w.document_pane()->safe_zoom_out();
  w.document_pane()->page_view_controller()->refresh_pages_in_view();
  w.document_pane()->page_view_controller()->wait_for_view_renders();
  drain();
  const auto shown_scale = [&] {
    return w.document_pane()->view()->transform().m11() * w.document_pane()->page_items[0].display_scale;
  };
  ASSERT_LT(shown_scale(), 0.999) << "the page is shown smaller than its raster";
  ASSERT_FALSE(w.document_pane()->page_items[0].item->screen_raster().isNull());
  WhiteBoxItem* cover = w.document_pane()->add_white_box();
  ASSERT_NE(cover, nullptr);
  const QPointF centre = cover->sceneBoundingRect().center();
  ASSERT_TRUE(w.document_pane()->page_items[w.document_pane()->current_page_number].rect.contains(centre));
  const auto grab = [&] {
    QImage image(w.document_pane()->view()->viewport()->size(), QImage::Format_RGB32);
    image.fill(Qt::red);
    QPainter painter(&image);
    w.document_pane()->view()->render(&painter, QRectF(image.rect()),
                                      w.document_pane()->view()->viewport()->rect());
    return image;
  };
  const QPoint at = w.document_pane()->view()->mapFromScene(centre);
  ASSERT_TRUE(white(grab().pixelColor(at))) << "the cover is on screen before the save";

  file_action(w, "Save")->trigger();
  drain();
  ASSERT_FALSE(w.document_pane()->pdf_controller()->has_changes());
  ASSERT_TRUE(items_of<WhiteBoxItem>(w.document_pane()->scene()).isEmpty())
      << "the cover is part of the page now";
  const QImage after = grab();
  EXPECT_TRUE(white(after.pixelColor(at))) << "the saved cover shows where it was";
  EXPECT_TRUE(dark(after.pixelColor(w.document_pane()->view()->mapFromScene(
      w.document_pane()->page_items[0].rect.topLeft() + QPointF(8, 8)))));
}

// An item the save could not put on a page stays on screen, the document
// keeps its unsaved changes, and the user is told.
TEST_F(WindowAnnotationTest, ASaveThatLeavesATextOutSaysSoAndKeepsTheChanges) {
  TolvanDocsApp w;
  open(w, testpdf::PdfBuilder().numbered_pages(2));
  VeskTextItem* text = w.document_pane()->add_predefined_text("Between pages");
  ASSERT_NE(text, nullptr);
  text->stop_editing();
  w.document_pane()->scene()->clearSelection();
  text->setPos(w.document_pane()->page_items[0].rect.left() + 50,
               w.document_pane()->page_items[0].rect.bottom() + 5);  // top in the gap
  w.document_pane()->pdf_controller()->set_changed(true);
  prompter.answer(platform::StdButton::Ok);

  EXPECT_FALSE(w.save_pdf());
  drain();
  EXPECT_TRUE(w.document_pane()->pdf_controller()->has_changes());
  ASSERT_EQ(prompter.messages().size(), 1u);
  EXPECT_EQ(prompter.last_message().title, "Notice");
  EXPECT_TRUE(prompter.last_message().text.startsWith("1 item was not saved"))
      << prompter.last_message().text.toStdString();
  EXPECT_EQ(text->scene(), w.document_pane()->scene());
  EXPECT_FALSE(pdf::Document::open_file(path).page_text(0).contains("Between"));
}

TEST_F(WindowAnnotationTest, ThemeAndLanguageSwitchesKeepWhatIsPlacedAndTheFileName) {
  TolvanDocsApp w;
  open(w, testpdf::PdfBuilder().numbered_pages(2), "contract.pdf");
  w.document_pane()->page_view_controller()->scroll_to_page(0);
  WhiteBoxItem* cover = w.document_pane()->add_white_box();
  ASSERT_NE(cover, nullptr);
  cover->setPos(w.document_pane()->page_items[0].rect.topLeft() + QPointF(120, 160));
  VeskTextItem* text = w.document_pane()->add_predefined_text("Hello");
  ASSERT_NE(text, nullptr);
  drain();
  const QPointF cover_at = cover->pos();
  const QPointF text_at = text->pos();

  w.toggle_theme();
  w.on_language_changed("he");
  w.on_language_changed("ar");
  w.toggle_theme();
  w.on_language_changed("en");
  drain();

  ASSERT_EQ(items_of<WhiteBoxItem>(w.document_pane()->scene()).size(), 1);
  ASSERT_EQ(items_of<VeskTextItem>(w.document_pane()->scene()).size(), 1);
  EXPECT_EQ(items_of<WhiteBoxItem>(w.document_pane()->scene()).first()->pos(), cover_at);
  EXPECT_EQ(items_of<VeskTextItem>(w.document_pane()->scene()).first()->pos(), text_at);
  EXPECT_EQ(items_of<VeskTextItem>(w.document_pane()->scene()).first()->toPlainText(), QString("Hello"));
  EXPECT_TRUE(w.document_pane()->pdf_controller()->has_changes());
  EXPECT_TRUE(w.windowTitle().contains("contract.pdf"));
  EXPECT_TRUE(w.status_presenter()->file_label()->text().contains("contract.pdf"));
  EXPECT_EQ(w.status_presenter()->page_label()->text().right(5), QString("1 / 2"));
  EXPECT_EQ(w.layoutDirection(), Qt::RightToLeft);

  // The placed items still reach the file.
  file_action(w, "Save")->trigger();
  drain();
  EXPECT_FALSE(w.document_pane()->pdf_controller()->has_changes());
  EXPECT_TRUE(items_of<VeskTextItem>(w.document_pane()->scene()).isEmpty());
  w.close();
  drain();
}
