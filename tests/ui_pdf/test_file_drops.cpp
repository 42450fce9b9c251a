// Building documents from files and adding files to the open one: drops on
// the pages rail, Images to PDF, image pages and their fit, and files that
// cannot be used, which must leave the document as it was.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGraphicsScene>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <functional>

#include "controllers/pdf/page_undo_stack.h"
#include "controllers/pdf_controller.h"
#include "core/app/tolvan_docs_app.h"
#include "pdf_fixtures.h"
#include "platform/paths.h"
#include "support/scripted_prompter.h"
#include "support/settings_file.h"
#include "support/temp_folder.h"
#include "support/tolvan_docs_app_probe.h"
#include "utils/image_pdf.h"
#include "views/sidebar.h"
#include "views/vesk_text_item.h"
#include "views/white_box_item.h"

using testsupport::ScriptedPrompter;
using testsupport::TempFolder;

namespace {

// Used as a base class of the fixture so that the settings file is on disk before any member of
// the fixture, the application window included, is constructed. The tests compare English texts
// such as the window title.
struct EnglishSettings {
  EnglishSettings() { testsupport::write_settings({{"smart_workspace_enabled", false}, {"language", "en"}}); }
};

// The image format follows from the suffix of the path, so the same helper makes PNG and JPEG
// files. The default red is what red_area looks for.
QString write_image(const QString& path, QSize size, QColor colour = Qt::red) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  EXPECT_TRUE(image.save(path));
  return path;
}

// The QFile closes and flushes as it goes out of scope, so the bytes are on disk by the time the
// caller uses the returned path.
QString write_bytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  return path;
}

// The red area of a page drawn at one pixel per point.
QRect red_area(const pdf::Document& doc, int page) {
  // At scale 1.0 a pixel equals a point, so the result can be compared directly with page sizes
  // and positions in points.
  const QImage image = doc.render(page, 1.0);
  QRect area;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // The thresholds accept near-red pixels. Uniting one-pixel rectangles yields the bounding
      // box: red from (0, 322) to (594, 519) gives a width of 595 and a height of 198. Without a
      // red pixel the result stays a null rectangle.
      if (c.red() > 200 && c.green() < 60 && c.blue() < 60) area |= QRect(x, y, 1, 1);
    }
  return area;
}

class FileDropTest : public ::testing::Test, private EnglishSettings {
 protected:
  // abcd.pdf is written but not opened, so each test starts without a document and calls
  // open_abcd() when it needs one.
  void SetUp() override {
    fixtures::write_pdf(tmp.file("abcd.pdf"), 4);
    w.resize(1000, 700);
  }

  void open_abcd() {
    w.load_pdf_file(tmp.file("abcd.pdf"));
    // A fatal failure here ends only this helper; the calling test carries on with its next
    // statement.
    ASSERT_TRUE(w.document_pane()->pdf_controller()->has_document());
  }

  // What each page says: its fixture number, or '*' for a page without text (an image).
  std::string order() const {
    std::string out;
    const auto& doc = *w.document_pane()->pdf_controller()->document();
    for (int i = 0; i < doc.page_count(); ++i) {
      const QString text = doc.page_text(i);
      const int at = text.indexOf("Page ");
      // Skips the five characters of "Page " and takes the one character after them, so a page
      // number must have a single digit. A page with other text gives '?', which keeps it apart
      // from an image page.
      out += at >= 0 ? text.at(at + 5).toLatin1() : (text.trimmed().isEmpty() ? '*' : '?');
    }
    return out;
  }

  // The declaration order matters. The seam holds a reference to the prompter, so the prompter
  // must come first, and the window comes last so that it is destroyed while the prompter and the
  // folder still exist.
  ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam{prompter};
  TempFolder tmp;
  TolvanDocsApp w;
};

TEST_F(FileDropTest, AnImagePageIsScaledToTheReferencePageAndCentred) {
  struct Case {
    QSize image;
    std::optional<QSizeF> receiving_page;  // none: an empty document (A4)
    QRectF expected;                       // points
  };
  // The scale is the smaller of the two page-to-image ratios, and the spare space is halved. 3000
  // x 1000 on 595 x 842 gives 595 / 3000, so the height is 198.333 and the top about 321.8. 1000 x
  // 3000 is limited by the height instead: width 280.667, left about 157.2. 300 x 100 on 612 x 792
  // is enlarged 2.04 times.
  const Case cases[] = {
      {{3000, 1000}, std::nullopt, {0, (842 - 198.333) / 2, 595, 198.333}},
      {{1000, 3000}, std::nullopt, {(595 - 280.667) / 2, 0, 280.667, 842}},
      {{300, 100}, QSizeF(612, 792), {0, (792 - 204) / 2, 612, 204}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image.width());
    pdf::Document doc = pdf::Document::new_document();
    if (c.receiving_page) doc.new_page(-1, *c.receiving_page);
    // The page count before the call is also the zero-based index of the page about to be
    // appended: 0 for the empty document, 1 after a receiving page.
    const int before = doc.page_count();
    w.document_pane()->append_image_page_to_doc(doc, write_image(tmp.file("img.png"), c.image));
    ASSERT_EQ(doc.page_count(), before + 1);
    const QSizeF page = doc.page_size(before);
    EXPECT_NEAR(page.width(), c.receiving_page ? c.receiving_page->width() : 595, 0.01);
    const QRect red = red_area(doc, before);
    EXPECT_NEAR(red.left(), c.expected.left(), 1.0);
    EXPECT_NEAR(red.top(), c.expected.top(), 1.0);
    // Images are drawn grid-fitted: whole pixels at each edge.
    EXPECT_NEAR(red.width(), c.expected.width(), 2.0);
    EXPECT_NEAR(red.height(), c.expected.height(), 2.0);
  }
}

TEST_F(FileDropTest, DropWithoutADocumentBuildsOneFromThePdfThenTheImages) {
  fixtures::write_pdf(tmp.file("brief.pdf"), 2);
  const QString first = write_image(tmp.file("first.png"), {400, 300});
  const QString second = write_image(tmp.file("second.jpg"), {300, 400});
  // An image is deliberately listed before the PDF: the pages must come out as PDF, then images,
  // whatever the order of the drop. The suggested name and the work folder come from the PDF too.
  w.document_pane()->handle_files_dropped({first, tmp.file("brief.pdf"), second}, 0);

  ASSERT_TRUE(w.document_pane()->pdf_controller()->has_document());
  EXPECT_EQ(order(), "12**") << "the PDF first, then one page per image";
  EXPECT_EQ(w.document_pane()->unsaved_image_bundle_name(), "brief_organized.pdf");
  // The built document has no path of its own, neither current nor original, so a save cannot land
  // on brief.pdf. It counts as changed from the start because it exists only in memory.
  EXPECT_TRUE(w.document_pane()->current_file().isEmpty());
  EXPECT_TRUE(w.document_pane()->pdf_controller()->current_file_path().isEmpty());
  EXPECT_TRUE(w.document_pane()->pdf_controller()->original_file_path().isEmpty());
  EXPECT_TRUE(w.document_pane()->pdf_controller()->has_changes());
  EXPECT_EQ(w.document_pane()->page_items.size(), 4);
  EXPECT_TRUE(w.windowTitle().contains("New document from images"));
  EXPECT_EQ(w.get_default_work_folder(), QFileInfo(tmp.file("brief.pdf")).absolutePath());

  // The first save asks where to write it.
  prompter.answer_path(tmp.file("out.pdf"));
  // The scripted answer has to be queued before this call, which asks for the path while it runs.
  // The page count is then read back from the written file, not from the open document.
  EXPECT_TRUE(w.save_pdf());
  EXPECT_EQ(pdf::Document::open_file(tmp.file("out.pdf")).page_count(), 4);
}

// A 6000 x 4000 phone photo is reduced for its page once: checking it before the
// build and placing it read the same converted copy.
TEST_F(FileDropTest, ALargePhotoIsConvertedOnceForItsPage) {
  // A tiny JPEG is encoded and only its declared size is altered, which spares the test from
  // encoding 24 million pixels.
  QImage small(64, 48, QImage::Format_RGB888);
  small.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(small.save(&buffer, "JPEG", 90));
  // The frame header says 6000 x 4000; the rest decodes as it can.
  const qsizetype sof = bytes.indexOf(QByteArray("\xff\xc0", 2));
  // indexOf gives -1 when the marker is absent, and the writes below would then hit the wrong
  // bytes.
  ASSERT_GT(sof, 0);
  // After the two marker bytes come two of length and one of precision, so the height starts at
  // offset 5 and the width at 7, both high byte first. 4000 becomes 0F A0 and 6000 becomes 17 70.
  bytes[sof + 5] = char(4000 >> 8);
  bytes[sof + 6] = char(4000 & 0xff);
  bytes[sof + 7] = char(6000 >> 8);
  bytes[sof + 8] = char(6000 & 0xff);
  const QString photo = write_bytes(tmp.file("photo.jpg"), bytes);

  // The list may already hold entries, so the test measures growth instead of an absolute count.
  const qsizetype made = utils::temp_image_paths().size();
  w.document_pane()->handle_files_dropped({photo}, 0);
  ASSERT_TRUE(w.document_pane()->pdf_controller()->has_document());
  EXPECT_EQ(order(), "*");
  EXPECT_EQ(utils::temp_image_paths().size(), made + 1);
}

TEST_F(FileDropTest, WithADocumentAnImageBuildsANewOneButAPdfIsInsertedAtTheDrop) {
  open_abcd();
  fixtures::write_pdf(tmp.file("two.pdf"), 2);
  // Drop positions are zero-based gaps: 1 lies between the first and second page, so "1234"
  // becomes "1" + "12" + "234". The inserted pages get indexes 1 and 2, hence the current page
  // number 2 below.
  w.document_pane()->handle_files_dropped({tmp.file("two.pdf")}, 1);
  EXPECT_EQ(order(), "112234") << "inserted before page 2";
  EXPECT_EQ(w.document_pane()->current_page_number, 2) << "the last inserted page";
  EXPECT_EQ(w.document_pane()->pdf_controller()->current_file_path(), tmp.file("abcd.pdf")) << "the same document, changed";
  EXPECT_TRUE(w.document_pane()->pdf_controller()->has_changes());
  EXPECT_FALSE(w.document_pane()->page_undo_stack()->can_undo()) << "insertions leave the history as it was";

  // An image with unsaved changes open: the new document is built from the
  // file as the answer leaves it.
  struct Answer {
    int button;  // Save, Don't save
    std::string expected;
  };
  const QString image = write_image(tmp.file("scan.png"), {200, 100});
  // Declining the save leaves four pages in abcd.pdf, so the build gives "1234*"; saving first
  // writes the two inserted pages, giving "112234*". The saving case must run last, because it
  // rewrites the abcd.pdf that the other case expects to have four pages.
  for (const Answer& a : {Answer{1, "1234*"}, Answer{0, "112234*"}}) {
    SCOPED_TRACE(a.button);
    w.load_pdf_file(tmp.file("abcd.pdf"), true);
    w.document_pane()->handle_files_dropped({tmp.file("two.pdf")}, 1);
    ASSERT_TRUE(w.document_pane()->pdf_controller()->has_changes());
    prompter.answer_custom(a.button);
    w.document_pane()->handle_files_dropped({image}, 0);
    EXPECT_EQ(order(), a.expected);
    EXPECT_EQ(w.document_pane()->unsaved_image_bundle_name(), "abcd_organized.pdf");
    EXPECT_TRUE(w.document_pane()->pdf_controller()->current_file_path().isEmpty());
    // The built document is still unsaved. Clearing its flag lets the next pass start without
    // leftover changes for which no answer is scripted.
    w.document_pane()->pdf_controller()->set_changed(false);
  }
}

TEST_F(FileDropTest, FilesThatCannotBeUsedAreNamedAndChangeNothing) {
  // A directory with a PDF suffix shows that the name alone does not make a path usable.
  QDir(tmp.path()).mkdir("folder.pdf");
  const QString broken_image = write_bytes(tmp.file("broken.png"), "not an image at all");
  const QString broken_pdf = write_bytes(tmp.file("broken.pdf"), "%PDF-1.7\nnothing useful here");
  const QString text = write_bytes(tmp.file("notes.txt"), "hello");
  fixtures::write_pdf(tmp.file("good.pdf"), 1);
  struct Case {
    QStringList paths;
    QString named;
  };
  // The pair of good.pdf and broken.pdf checks that a drop is all or nothing: the readable file
  // must not be added when its neighbour fails.
  const Case cases[] = {
      {{tmp.file("folder.pdf")}, "folder.pdf"},           {{text}, "notes.txt"},
      {{tmp.file("missing.png")}, "missing.png"},         {{broken_image}, "broken.png"},
      {{tmp.file("good.pdf"), broken_pdf}, "broken.pdf"}, {{broken_pdf}, "broken.pdf"},
  };
  // The pass without a document must come first, as nothing in the loop closes a document once it
  // is open. Failed drops leave the state alone, so the cases can share one window.
  for (bool with_document : {false, true}) {
    if (with_document) open_abcd();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.named.toStdString() + (with_document ? " with a document" : " alone"));
      // Messages accumulate over the cases, and two neighbouring cases both name broken.pdf.
      // Without the count, a message left from the earlier one could pass for the later one.
      const size_t asked = prompter.messages().size();
      w.document_pane()->handle_files_dropped(c.paths, 1);
      ASSERT_GT(prompter.messages().size(), asked);
      EXPECT_TRUE(prompter.last_message().text.contains(c.named))
          << prompter.last_message().text.toStdString();
      if (with_document) {
        EXPECT_EQ(order(), "1234");
        EXPECT_FALSE(w.document_pane()->pdf_controller()->has_changes());
        EXPECT_EQ(w.document_pane()->pdf_controller()->current_file_path(), tmp.file("abcd.pdf"));
      } else {
        EXPECT_FALSE(w.document_pane()->pdf_controller()->has_document());
      }
    }
  }
}

TEST_F(FileDropTest, CoversFollowTheirPagesPastInsertedPages) {
  open_abcd();
  // The scene takes ownership in addItem, so the test does not delete the cover.
  auto* cover = new WhiteBoxItem(100, 50);
  // Page rectangles are in scene coordinates. Placing the cover's origin at the centre of the
  // second page keeps its top left corner, which is tested below, well inside that page.
  cover->setPos(w.document_pane()->page_items[1].rect.center());
  w.document_pane()->scene()->addItem(cover);
  fixtures::write_pdf(tmp.file("three.pdf"), 3);
  w.document_pane()->handle_files_dropped({tmp.file("three.pdf")}, 0);
  ASSERT_EQ(order(), "1231234");
  int on_page = -1;
  // The page rectangles are read again after the insertion and the cover is matched by position.
  // Three pages inserted at 0 move index 1 to 4; a cover that fell outside every page would leave
  // -1.
  for (QGraphicsItem* item : w.document_pane()->scene()->items())
    if (item->type() == WhiteBoxItem::Type)
      for (const PageItem& p : std::as_const(w.document_pane()->page_items))
        if (p.rect.contains(item->sceneBoundingRect().topLeft())) on_page = p.index;
  EXPECT_EQ(on_page, 4) << "the cover stays on the old second page, now fifth";
}

TEST_F(FileDropTest, ImagesToPdfWithAnUnsavedBuiltDocumentUsesACopyAndKeepsItsStem) {
  w.document_pane()->insert_images_into_document(QStringList{write_image(tmp.file("photo.png"), {300, 200})});
  ASSERT_EQ(order(), "*");
  EXPECT_EQ(w.document_pane()->unsaved_image_bundle_name(), "photo_organized.pdf");

  // Declining the save must not lose the built page: it has no file to be read from again, so the
  // new document has to take it from memory. The name keeps the stem "photo" and gains no second
  // "_organized".
  prompter.answer_custom(1);  // Don't save
  w.document_pane()->insert_images_into_document(QStringList{write_image(tmp.file("more.png"), {200, 300})});
  EXPECT_EQ(order(), "**") << "the built document, then the new image";
  EXPECT_EQ(w.document_pane()->unsaved_image_bundle_name(), "photo_organized.pdf");

  // Nothing picked: nothing happens.
  prompter.answer_paths({});
  // Called without paths, the method asks for them, and the empty list queued above stands for a
  // cancelled choice.
  w.document_pane()->insert_images_into_document();
  EXPECT_EQ(order(), "**");
}

int items_of_type(const QGraphicsScene* scene, int type) {
  int n = 0;
  if (scene)
    for (QGraphicsItem* item : scene->items()) n += item->type() == type;
  // The comparison adds 1 for a match and 0 otherwise. Without a scene the count is 0.
  return n;
}

// A built document is a document of its own: a file opened in its place after
// "Don't Save" shows none of what was placed on it.
TEST_F(FileDropTest, ItemsPlacedOnABuiltDocumentStayBehindWhenAFileOpensInItsPlace) {
  struct Case {
    const char* name;
    std::function<void()> build;
  };
  // Both ways end in a document without a path, but the second starts from an open file, so it
  // also covers the change from a document with a path to one without.
  const Case cases[] = {
      {"images to PDF",
       [&] {
         w.document_pane()->insert_images_into_document(QStringList{write_image(tmp.file("photo.png"), {300, 200})});
       }},
      {"image drop",
       [&] {
         open_abcd();
         w.document_pane()->handle_files_dropped({write_image(tmp.file("scan.png"), {200, 100})}, 0);
       }},
  };
  fixtures::write_pdf(tmp.file("next.pdf"), 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.build();
    ASSERT_TRUE(w.document_pane()->pdf_controller()->current_file_path().isEmpty()) << "a built document";
    w.document_pane()->add_white_box();
    w.document_pane()->add_predefined_text("Placed note");
    ASSERT_EQ(items_of_type(w.document_pane()->scene(), WhiteBoxItem::Type), 1);

    // The added items count as unsaved changes, so the answer must be waiting before the next file
    // is opened.
    prompter.answer_custom(1);  // Don't save
    ASSERT_TRUE(w.open_document_path(tmp.file("next.pdf"), true));
    EXPECT_EQ(w.document_pane()->pdf_controller()->current_file_path(), tmp.file("next.pdf"));
    EXPECT_EQ(items_of_type(w.document_pane()->scene(), WhiteBoxItem::Type), 0) << "the cover stayed with the built document";
    EXPECT_EQ(items_of_type(w.document_pane()->scene(), VeskTextItem::Type), 0) << "the text stayed with the built document";
    EXPECT_FALSE(w.document_pane()->pdf_controller()->has_changes());

    // Nothing of them reaches the file at the next save either.
    w.document_pane()->pdf_controller()->set_changed(true);
    // Opening left the change flag clear, so it is set by hand above. Reading the saved file back
    // catches items that are gone from the scene but still kept for writing.
    ASSERT_TRUE(w.save_pdf(tmp.file("next-saved.pdf")));
    const pdf::Document saved = pdf::Document::open_file(tmp.file("next-saved.pdf"));
    EXPECT_TRUE(saved.page_images(0).empty());
    EXPECT_TRUE(saved.page_text(0).contains("Page 1")) << "no cover over the text";
    // Replaces next.pdf before the next case, so that its own opening of next.pdf is a real change
    // of document.
    w.load_pdf_file(tmp.file("abcd.pdf"), true);
  }
}

TEST_F(FileDropTest, AFileThatFailsToOpenInPlaceLeavesTheShownChangesUnsaved) {
  open_abcd();
  w.document_pane()->add_predefined_text("Placed note");
  ASSERT_TRUE(w.document_pane()->pdf_controller()->has_changes());
  const QString broken = write_bytes(tmp.file("broken.pdf"), "%PDF-1.4 not really");

  prompter.answer_custom(1);  // Don't save
  // True is returned even though the file cannot be opened, so the result does not tell whether
  // the document changed. The path, the items and the change flag checked below do.
  EXPECT_TRUE(w.document_pane()->open_document_in_place(broken));
  EXPECT_EQ(w.document_pane()->pdf_controller()->current_file_path(), tmp.file("abcd.pdf")) << "the shown document stays";
  EXPECT_EQ(items_of_type(w.document_pane()->scene(), VeskTextItem::Type), 1);
  EXPECT_TRUE(w.document_pane()->pdf_controller()->has_changes()) << "its edits are still unsaved";

  // Once another file did open, the answer holds.
  fixtures::write_pdf(tmp.file("next.pdf"), 2);
  // A second answer is needed because the failed attempt left the changes unsaved, so the question
  // comes up again.
  prompter.answer_custom(1);
  EXPECT_TRUE(w.document_pane()->open_document_in_place(tmp.file("next.pdf")));
  EXPECT_EQ(w.document_pane()->pdf_controller()->current_file_path(), tmp.file("next.pdf"));
  EXPECT_FALSE(w.document_pane()->pdf_controller()->has_changes());
}

TEST_F(FileDropTest, AttachingAddsFilesAtTheEndInTheGivenOrder) {
  fixtures::write_pdf(tmp.file("two.pdf"), 2);
  const QString image = write_image(tmp.file("scan.png"), {100, 100});
  w.document_pane()->attach_files_to_current_document({tmp.file("two.pdf")});
  // The expected text goes through the same translation lookup as the window, so the check does
  // not depend on the wording.
  EXPECT_EQ(prompter.last_message().text, w.t("You must open a PDF file first"));

  open_abcd();
  w.document_pane()->attach_files_to_current_document({tmp.file("missing.pdf")});
  EXPECT_EQ(prompter.last_message().text, w.t("WS attach failed"));
  EXPECT_EQ(order(), "1234");

  // Unlike a drop that builds a new document, attaching keeps the given order: the image comes
  // before the PDF's two pages. That makes seven pages, so the last one has index 6.
  w.document_pane()->attach_files_to_current_document({image, tmp.file("two.pdf"), write_bytes(tmp.file("notes.txt"), "x")});
  EXPECT_EQ(order(), "1234*12") << "other kinds of file are skipped";
  EXPECT_EQ(w.document_pane()->current_page_number, 6) << "the last added page";
  EXPECT_TRUE(w.document_pane()->pdf_controller()->has_changes());
  EXPECT_EQ(w.document_pane()->pdf_controller()->current_file_path(), tmp.file("abcd.pdf"));
  EXPECT_FALSE(w.document_pane()->page_undo_stack()->can_undo());
}

TEST_F(FileDropTest, RecentFilesKeepTenWithoutDuplicates) {
  QStringList files;
  // Eleven files, f0 to f10, are one more than the list keeps. Their content is a single letter,
  // since the list deals with paths only.
  for (int i = 0; i < 11; ++i) files << write_bytes(tmp.file(QString("f%1.pdf").arg(i)), "x");
  for (const QString& f : files) w.case_side()->home().add_to_recent_files(f);
  ASSERT_EQ(ui_of(w).settings().recent_files.size(), 10);
  EXPECT_EQ(ui_of(w).settings().recent_files.front(), files[10]);
  EXPECT_FALSE(ui_of(w).settings().recent_files.contains(files[0])) << "the oldest went";
  // Adding a path already in the list moves it to the front instead of repeating it, so f5 must
  // lead and occur once.
  w.case_side()->home().add_to_recent_files(files[5]);
  EXPECT_EQ(ui_of(w).settings().recent_files.front(), files[5]);
  EXPECT_EQ(ui_of(w).settings().recent_files.count(files[5]), 1);
  w.case_side()->home().remove_from_recent_files(files[5]);
  EXPECT_FALSE(ui_of(w).settings().recent_files.contains(files[5]));
}

}  // namespace
