#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QTemporaryDir>
#include <QTextDocument>

#include "controllers/pdf/overlay_burn_in.h"
#include "pdf/document.h"
#include "support/pdf_builder.h"
#include "views/vesk_signature_item.h"
#include "views/vesk_text_item.h"
#include "views/white_box_item.h"

namespace {
// Pages drawn at 2 scene units per point, 25 apart, from (20, 20).
QList<QRectF> column_for(const pdf::Document& doc) {
  QList<QRectF> rects;
  double y = 20;
  for (int i = 0; i < doc.page_count(); ++i) {
    const QSizeF s = doc.page_size(i);
    rects.append(QRectF(20, y, s.width() * 2, s.height() * 2));
    y += s.height() * 2 + 25;
  }
  return rects;
}

bool dark(const QColor& c) { return c.red() < 90 && c.green() < 90 && c.blue() < 90; }

int dark_pixels(const QImage& img, const QRect& area) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) n += dark(img.pixelColor(x, y));
  return n;
}

struct SaveFixture : ::testing::Test {
  QTemporaryDir dir;
  QGraphicsScene scene;
  QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
  std::unique_ptr<pdf::Document> open(const testpdf::PdfBuilder& b, const QString& name = "in.pdf") {
    b.write(path(name));
    return std::make_unique<pdf::Document>(pdf::Document::open_file(path(name)));
  }
};
}  // namespace

TEST_F(SaveFixture, HebrewTextIsBurnedRightAlignedInBlack) {
  testpdf::PdfBuilder b;
  b.page({});
  auto doc = open(b);
  const auto rects = column_for(*doc);
  auto* text = new VeskTextItem(QStringLiteral("שלום עולם"));
  QFont f("Noto Sans Hebrew");
  f.setPointSizeF(20);
  text->setFont(f);
  text->setDefaultTextColor(Qt::red);
  text->setTextWidth(400);
  text->apply_text_alignment();
  scene.addItem(text);
  text->setPos(20 + 100, 20 + 100);  // (50, 50) in points; the box is 200 points wide
  const QString saved = save_document_with_overlays(doc, &scene, rects, path("out"));
  EXPECT_EQ(saved, path("out.pdf"));
  const QImage img = doc->render(0, 2.0);
  const int left = dark_pixels(img, QRect(104, 100, 180, 60));
  const int right = dark_pixels(img, QRect(320, 100, 176, 60));
  EXPECT_EQ(left, 0);
  EXPECT_GT(right, 20);
  // No red ink anywhere: the text was drawn black.
  int red = 0;
  for (int y = 100; y < 160; ++y)
    for (int x = 100; x < 500; ++x) {
      const QColor c = img.pixelColor(x, y);
      red += c.red() > 180 && c.green() < 80;
    }
  EXPECT_EQ(red, 0);
}

TEST_F(SaveFixture, SignatureOpacityAndCoverPageAndSecondSaveKeepsOneCopy) {
  testpdf::PdfBuilder b;
  testpdf::PageSpec black;
  black.black_background = true;
  b.page(black).page(black);
  auto doc = open(b);
  const auto rects = column_for(*doc);

  QImage ink(100, 100, QImage::Format_ARGB32);
  ink.fill(Qt::black);
  auto* sig = new VeskSignatureItem(QPixmap::fromImage(ink));
  sig->setOpacity(0.4);
  scene.addItem(sig);
  sig->setPos(20 + 200, rects[1].top() + 200);  // page 2 at (100, 100), 50 x 50 points

  // A cover reaching from the end of page 1 into page 2, its centre on page 2.
  auto* cover = new WhiteBoxItem(400, 200);
  scene.addItem(cover);
  cover->setPos(20 + 100, rects[1].top() - 40);

  auto* blank = new VeskTextItem(QStringLiteral("   "));
  scene.addItem(blank);
  blank->setPos(100, 100);

  save_document_with_overlays(doc, &scene, rects, path("out.PDF"));
  EXPECT_TRUE(QFile::exists(path("out.PDF")));
  const QImage p1 = doc->render(0, 1.0);
  const QImage p2 = doc->render(1, 1.0);
  EXPECT_TRUE(dark(p1.pixelColor(100, 839)));  // page 1 keeps its black under the cover's top
  EXPECT_EQ(p2.pixelColor(100, 30), QColor(Qt::white));
  // Black ink at 0.4 over the white cover? No: the signature is away from it, on black.
  // On black paper the ink shows black; check its alpha on a white page instead below.
  EXPECT_EQ(doc->page_images(1).size(), 1u);

  // Burned items left the scene; the blank text was not burned and stays.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(scene.items().size(), 1);
  save_document_with_overlays(doc, &scene, rects, path("out.PDF"));
  EXPECT_EQ(doc->page_images(1).size(), 1u);
  EXPECT_FALSE(QFile::exists(path("out.PDF.tmp.pdf")));
}

TEST_F(SaveFixture, SignatureAtOpacityPointFourKeepsFortyPercentOfItsInk) {
  testpdf::PdfBuilder b;
  b.page({});
  auto doc = open(b);
  QImage ink(100, 100, QImage::Format_ARGB32);
  ink.fill(Qt::black);
  auto* sig = new VeskSignatureItem(QPixmap::fromImage(ink));
  sig->setOpacity(0.4);
  scene.addItem(sig);
  sig->setPos(20 + 200, 20 + 200);
  save_document_with_overlays(doc, &scene, column_for(*doc), path("o.pdf"));
  const QColor c = doc->render(0, 1.0).pixelColor(125, 125);
  EXPECT_NEAR(c.red(), 255 - int(255 * 0.4), 8);
  const QImage alpha = signature_image_for_burn(ink, 0.4);
  EXPECT_EQ(alpha.pixelColor(0, 0).alpha(), int(255 * 0.4));
  EXPECT_EQ(signature_image_for_burn(ink, 1.0).pixelColor(0, 0).alpha(), 255);
}

TEST_F(SaveFixture, TurnedPageAndShiftedMediaBoxGetCoversWhereShown) {
  testpdf::PdfBuilder b;
  testpdf::PageSpec turned;
  turned.rotate = 90;
  turned.black_background = true;
  testpdf::PageSpec shifted;
  shifted.mediabox_origin = QPointF(100, 200);
  shifted.black_background = true;
  b.page(turned).page(shifted);
  auto doc = open(b);
  const auto rects = column_for(*doc);
  ASSERT_GT(rects[0].width(), rects[0].height());  // landscape as shown
  for (int p = 0; p < 2; ++p) {
    auto* cover = new WhiteBoxItem(100, 60);
    scene.addItem(cover);
    cover->setPos(rects[p].topLeft() + QPointF(40, 40));  // (20, 20) points, 50 x 30
  }
  save_document_with_overlays(doc, &scene, rects, path("t.pdf"));
  for (int p = 0; p < 2; ++p) {
    const QImage img = doc->render(p, 1.0);
    EXPECT_EQ(img.pixelColor(45, 35), QColor(Qt::white)) << p;
    EXPECT_TRUE(dark(img.pixelColor(80, 60))) << p;
    EXPECT_TRUE(dark(img.pixelColor(15, 15))) << p;
  }
}

TEST_F(SaveFixture, TopInTheGapIsNotBurnedAndSignaturesArePulledInside) {
  const QList<QRectF> rects{QRectF(20, 20, 100, 100), QRectF(20, 145, 100, 100)};
  EXPECT_EQ(find_page_at_position(rects, 130), std::nullopt);
  EXPECT_EQ(find_page_at_position(rects, 120), 0);
  EXPECT_EQ(find_page_at_position(rects, 145), 1);
  EXPECT_EQ(pdf_save_target("report"), "report.pdf");
  EXPECT_EQ(pdf_save_target("report.PDF"), "report.PDF");

  testpdf::PdfBuilder b;
  b.page({});
  auto doc = open(b);
  const auto column = column_for(*doc);
  QImage ink(100, 100, QImage::Format_ARGB32);
  ink.fill(Qt::black);
  auto* sig = new VeskSignatureItem(QPixmap::fromImage(ink));
  scene.addItem(sig);
  sig->setPos(column[0].right() - 20, 20 + 200);  // 40 points past the right edge
  save_document_with_overlays(doc, &scene, column, path("pulled.pdf"));
  const QImage img = doc->render(0, 1.0);
  EXPECT_TRUE(dark(img.pixelColor(590, 120)));
  EXPECT_TRUE(dark(img.pixelColor(550, 120)));
}

TEST(BurnPage, CoversGoByTheirCentreTextsAndSignaturesByTheirTop) {
  const QList<QRectF> rects{QRectF(20, 20, 100, 100), QRectF(20, 145, 100, 100)};
  QGraphicsScene scene;
  struct Case {
    QGraphicsItem* item;
    QPointF pos;
    std::optional<int> page;
  };
  const std::vector<Case> cases = {
      {new WhiteBoxItem(50, 80), {30, 110}, 1},  // top on page 0, centre on page 1
      {new WhiteBoxItem(50, 20), {30, 110}, 0},
      {new WhiteBoxItem(50, 20), {30, 125}, std::nullopt},  // centre in the gap
      {new VeskTextItem("x"), {30, 110}, 0},
      {new VeskTextItem("x"), {30, 130}, std::nullopt},
      {new VeskSignatureItem(QPixmap(40, 80)), {30, 110}, 0},
      {new VeskSignatureItem(QPixmap(40, 80)), {30, 145}, 1},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    scene.addItem(cases[i].item);
    cases[i].item->setPos(cases[i].pos);
    EXPECT_EQ(annotations::burn_page_of(rects, cases[i].item), cases[i].page) << i;
  }
}

TEST_F(SaveFixture, FailedRenameKeepsDocumentItemsAndLeavesNoTemporaryFile) {
  testpdf::PdfBuilder b;
  b.page({});
  auto doc = open(b);
  pdf::Document* before = doc.get();
  auto* cover = new WhiteBoxItem(100, 60);
  scene.addItem(cover);
  cover->setPos(60, 60);
  QDir(dir.path()).mkpath("target.pdf/inside");
  EXPECT_ANY_THROW(save_document_with_overlays(doc, &scene, column_for(*doc), path("target.pdf")));
  EXPECT_EQ(doc.get(), before);
  EXPECT_TRUE(doc->is_open());
  EXPECT_EQ(cover->scene(), &scene);
  EXPECT_EQ(QDir(dir.path()).entryList({"*.tmp*"}, QDir::AllEntries | QDir::Hidden | QDir::System),
            QStringList());
  EXPECT_TRUE(QDir(path("target.pdf/inside")).exists());

  std::unique_ptr<pdf::Document> none;
  EXPECT_ANY_THROW(save_document_with_overlays(none, &scene, {}, path("x.pdf")));
}

TEST_F(SaveFixture, SavingOverTheOpenFileReplacesIt) {
  testpdf::PdfBuilder b;
  testpdf::PageSpec black;
  black.black_background = true;
  b.page(black);
  auto doc = open(b, "same.pdf");
  auto* cover = new WhiteBoxItem(100, 60);
  scene.addItem(cover);
  cover->setPos(60, 60);  // (20, 20) points, 50 x 30
  EXPECT_EQ(save_document_with_overlays(doc, &scene, column_for(*doc), path("same.pdf")), path("same.pdf"));
  EXPECT_EQ(QDir(dir.path()).entryList({"*.tmp*"}, QDir::AllEntries | QDir::Hidden | QDir::System),
            QStringList());
  // The document now reads the bytes that were written there.
  ASSERT_TRUE(doc->source());
  EXPECT_EQ(doc->source()->path(), path("same.pdf"));
  // The file itself, and the document read back from it, carry the cover.
  for (const QImage& img : {doc->render(0, 1.0), pdf::Document::open_file(path("same.pdf")).render(0, 1.0)}) {
    EXPECT_EQ(img.pixelColor(45, 35), QColor(Qt::white));
    EXPECT_TRUE(dark(img.pixelColor(15, 15)));
  }
}

// A document opened through a symbolic link is saved into the file the link
// names; the link stays a link.
TEST_F(SaveFixture, SavingThroughALinkUpdatesTheFileItNamesAndKeepsTheLink) {
  testpdf::PdfBuilder b;
  testpdf::PageSpec black;
  black.black_background = true;
  b.page(black);
  QDir(dir.path()).mkpath("real");
  QDir(dir.path()).mkpath("links");
  b.write(path("real/doc.pdf"));
  ASSERT_TRUE(QFile::link("../real/doc.pdf", path("links/doc.pdf")));
  auto doc = std::make_unique<pdf::Document>(pdf::Document::open_file(path("links/doc.pdf")));
  auto* cover = new WhiteBoxItem(100, 60);
  scene.addItem(cover);
  cover->setPos(60, 60);
  save_document_with_overlays(doc, &scene, column_for(*doc), path("links/doc.pdf"));
  EXPECT_TRUE(QFileInfo(path("links/doc.pdf")).isSymLink());
  EXPECT_EQ(pdf::Document::open_file(path("real/doc.pdf")).render(0, 1.0).pixelColor(45, 35),
            QColor(Qt::white));
  EXPECT_EQ(
      QDir(path("links")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
      QStringList{"doc.pdf"});
  EXPECT_EQ(
      QDir(path("real")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
      QStringList{"doc.pdf"});
}

// A signature the save could not draw (no image, or a page the file does not
// have) stays on screen; only the one drawn into the page leaves the scene.
TEST_F(SaveFixture, OnlySignaturesDrawnIntoThePageLeaveTheScene) {
  testpdf::PdfBuilder b;
  b.page({});
  auto doc = open(b);
  QList<QRectF> rects = column_for(*doc);
  rects.append(QRectF(20, rects[0].bottom() + 25, rects[0].width(), rects[0].height()));  // no such page

  QImage ink(60, 60, QImage::Format_ARGB32);
  ink.fill(Qt::black);
  auto* drawn = new VeskSignatureItem(QPixmap::fromImage(ink));
  auto* empty = new VeskSignatureItem(QPixmap());
  auto* beyond = new VeskSignatureItem(QPixmap::fromImage(ink));
  for (VeskSignatureItem* sig : {drawn, empty, beyond}) scene.addItem(sig);
  drawn->setPos(rects[0].topLeft() + QPointF(100, 100));
  empty->setPos(rects[0].topLeft() + QPointF(300, 300));
  beyond->setPos(rects[1].topLeft() + QPointF(100, 100));

  // Texts: one with its top in the gap below the page, one of blanks only
  // (never burned, so not missed).
  auto* in_gap = new VeskTextItem(QStringLiteral("Between"));
  auto* blank = new VeskTextItem(QStringLiteral("   "));
  scene.addItem(in_gap);
  scene.addItem(blank);
  in_gap->setPos(100, rects[0].bottom() + 10);
  blank->setPos(rects[0].topLeft() + QPointF(400, 400));

  int left_out = -1;
  save_document_with_overlays(doc, &scene, rects, path("out.pdf"), {}, &left_out);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(doc->page_images(0).size(), 1u);
  EXPECT_EQ(left_out, 3) << "the empty and the off-page signature, and the text in the gap";
  const QList<QGraphicsItem*> left = scene.items();
  EXPECT_EQ(left.size(), 4);
  for (QGraphicsItem* item : std::initializer_list<QGraphicsItem*>{empty, beyond, in_gap, blank})
    EXPECT_TRUE(left.contains(item));
}

// A cover hides what is printed: the saved file has nothing under it to
// extract, search or copy, while the words beside it stay.
TEST_F(SaveFixture, ACoverTakesAwayTheTextAndPixelsItHides) {
  testpdf::PageSpec spec;
  spec.lines = QStringList{"Confidential client name", "Visible words stay"};
  testpdf::PdfBuilder b;
  b.page(spec);
  auto doc = open(b);
  QImage photo(60, 60, QImage::Format_RGB32);
  photo.fill(Qt::black);
  doc->insert_image(0, QRectF(300, 300, 60, 60), photo, pdf::ImageFit::Stretch);
  const auto rects = column_for(*doc);
  // Line 0: baseline at 72 points; the cover spans 58..76 points, 2 units a point.
  auto* cover = new WhiteBoxItem(640, 36);
  scene.addItem(cover);
  cover->setPos(20 + 2 * 60, 20 + 2 * 58);
  auto* photo_cover = new WhiteBoxItem(60, 120);  // the left half of the image
  scene.addItem(photo_cover);
  photo_cover->setPos(20 + 2 * 300, 20 + 2 * 300);

  save_document_with_overlays(doc, &scene, rects, path("out.pdf"));
  const pdf::Document from_file = pdf::Document::open_file(path("out.pdf"));
  for (const pdf::Document* reopened : std::initializer_list<const pdf::Document*>{doc.get(), &from_file}) {
    const pdf::Document& saved = *reopened;
    const QString text = saved.page_text(0);
    EXPECT_FALSE(text.contains("Confidential")) << text.toStdString();
    EXPECT_TRUE(text.contains("Visible words stay")) << text.toStdString();
    EXPECT_TRUE(saved.search(0, "client").empty());
    ASSERT_EQ(saved.page_images(0).size(), 1u);
    const QImage pixels = QImage::fromData(saved.extract_image(saved.page_images(0)[0].xref).data);
    ASSERT_FALSE(pixels.isNull());
    EXPECT_FALSE(dark(pixels.pixelColor(5, 30))) << "pixels under the cover are blanked in the image itself";
    EXPECT_TRUE(dark(pixels.pixelColor(55, 30)));
    const QImage page = saved.render(0, 1.0);
    EXPECT_EQ(page.pixelColor(100, 65), QColor(Qt::white));
    EXPECT_TRUE(dark(page.pixelColor(350, 330)));
  }
}

// A cover laid over a signature after it hides that part of the signature in the
// file too: the saved image's own soft mask has no ink there. The printed page
// looks the same either way, so only the image's data tells.
TEST_F(SaveFixture, ACoverOverASignatureTakesItsInkOutOfTheSavedImage) {
  testpdf::PdfBuilder b;
  b.page({});
  auto doc = open(b);
  QImage ink(100, 100, QImage::Format_ARGB32);
  ink.fill(Qt::black);
  auto* sig = new VeskSignatureItem(QPixmap::fromImage(ink));
  scene.addItem(sig);
  sig->setPos(20 + 200, 20 + 200);          // (100, 100) points, 50 x 50 points
  auto* cover = new WhiteBoxItem(50, 100);  // the signature's left half
  scene.addItem(cover);
  cover->setPos(20 + 200, 20 + 200);
  cover->setZValue(sig->zValue() + 1);

  save_document_with_overlays(doc, &scene, column_for(*doc), path("out.pdf"));
  const pdf::Document saved = pdf::Document::open_file(path("out.pdf"));
  const QImage page = saved.render(0, 1.0);
  EXPECT_EQ(page.pixelColor(110, 125), QColor(Qt::white));
  EXPECT_TRUE(dark(page.pixelColor(140, 125)));
  int masks = 0;
  for (const pdf::ImageInfo& info : saved.page_images(0)) {
    if (!info.smask_xref) continue;
    ++masks;
    const QImage mask = QImage::fromData(saved.extract_image(info.smask_xref).data);
    ASSERT_FALSE(mask.isNull());
    const int x_hidden = mask.width() / 4, x_shown = mask.width() * 3 / 4, y = mask.height() / 2;
    EXPECT_EQ(qGray(mask.pixel(x_hidden, y)), 0) << "the hidden half keeps no ink in the mask";
    EXPECT_EQ(qGray(mask.pixel(x_shown, y)), 255) << "the half in view keeps its ink";
  }
  EXPECT_EQ(masks, 1);
}

TEST_F(SaveFixture, SavingKeepsBookmarksNamedDestinationsPageLabelsAndInfo) {
  const QString in = path("structured.pdf");
  {
    QFile f(in);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(testpdf::structured_pdf());
  }
  auto doc = std::make_unique<pdf::Document>(pdf::Document::open_file(in));
  auto* cover = new WhiteBoxItem(100, 60);
  scene.addItem(cover);
  cover->setPos(60, 60);
  save_document_with_overlays(doc, &scene, column_for(*doc), in);
  const pdf::Document saved = pdf::Document::open_file(in);
  const auto outline = saved.outline();
  ASSERT_EQ(outline.size(), 3u);
  EXPECT_EQ(outline[1].title, "Beta");
  EXPECT_EQ(outline[1].page, 1);
  EXPECT_EQ(outline[2].page, 2);
  EXPECT_EQ(saved.named_destination_page("gamma"), 2);
  EXPECT_EQ(saved.page_label(0), "i");
  EXPECT_EQ(saved.page_label(2), "A-6");
  EXPECT_EQ(saved.info("Title"), "Case file");
  EXPECT_EQ(saved.info("Author"), "Office");
}

// The save writes under a hidden name of its own, created exclusively: a link
// planted under the old predictable name is never followed, and what a killed
// save left beside the target goes with the next save.
TEST_F(SaveFixture, TheTemporaryFileIsExclusiveAndLeftoversOfAKilledSaveGo) {
  testpdf::PdfBuilder b;
  b.page({});
  auto doc = open(b);
  const QString victim = path("victim.txt");
  {
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep");
  }
  ASSERT_TRUE(QFile::link(victim, path("out.pdf.tmp.pdf")));
  {
    QFile f(path(".out.pdf.tmp-X1y2Z3"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.7 half written");
  }
  save_document_with_overlays(doc, &scene, column_for(*doc), path("out.pdf"));
  QFile v(victim);
  ASSERT_TRUE(v.open(QIODevice::ReadOnly));
  EXPECT_EQ(v.readAll(), QByteArray("keep"));
  EXPECT_TRUE(QFileInfo(path("out.pdf.tmp.pdf")).isSymLink());
  EXPECT_EQ(QDir(dir.path()).entryList({".out.pdf.tmp-*"}, QDir::Files | QDir::Hidden), QStringList());
  EXPECT_EQ(pdf::Document::open_file(path("out.pdf")).page_count(), 1);
}
