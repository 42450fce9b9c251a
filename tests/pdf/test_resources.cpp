// Images and fonts of pages, image replacement and scrubbing.
#include <gtest/gtest.h>
#include <malloc.h>

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <functional>

#include "pdf/document.h"
#include "pdf_test_util.h"
#include "support/pdf_builder.h"

using pdf::Document;
using testpdf::PdfBuilder;

namespace {

// The alpha of the colour picks the format. An opaque image needs no mask, while a translucent
// one, stored as ARGB32, leads to the soft mask checked in the listing test.
QImage solid(QColor color, int w = 40, int h = 20) {
  QImage image(w, h, color.alpha() < 255 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  image.fill(color);
  return image;
}

// A scanned-looking picture: noise does not compress, so its JPEG is large.
QImage noise(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  // The fixed seed gives the same picture, and so about the same JPEG size, on every run.
  QRandomGenerator rng(11);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, rng.generate() | 0xff000000u);
  return image;
}

// What this thread's heap holds now, mapped blocks included.
qint64 heap_in_use() {
  // Large blocks are mapped separately and are missing from uordblks, so hblkhd is added. The sum
  // is signed because callers subtract two readings, and the heap may have shrunk in between.
  const struct mallinfo2 m = mallinfo2();
  return qint64(m.uordblks + m.hblkhd);
}

}  // namespace

// Three ways in are compared: an opaque picture, ready JPEG bytes and a translucent picture. The
// differing widths, 40 and 64, identify the images on page 0, so the test does not depend on
// listing order.
TEST(PdfImages, ListsAndExtractsPageImages) {
  Document doc = PdfBuilder().numbered_pages(2).document();
  doc.insert_image(0, QRectF(50, 50, 40, 20), solid(Qt::red));
  doc.insert_image(0, QRectF(50, 100, 40, 20), pdftest::encode(solid(Qt::blue, 64, 32), "JPEG"));
  doc.insert_image(1, QRectF(50, 100, 40, 20), solid(QColor(0, 255, 0, 100)));

  const auto first = doc.page_images(0);
  ASSERT_EQ(first.size(), 2u);
  const auto red =
      std::find_if(first.begin(), first.end(), [](const pdf::ImageInfo& i) { return i.width == 40; });
  const auto jpeg =
      std::find_if(first.begin(), first.end(), [](const pdf::ImageInfo& i) { return i.width == 64; });
  // Both iterators must be checked before they are dereferenced below.
  ASSERT_NE(red, first.end());
  ASSERT_NE(jpeg, first.end());
  EXPECT_EQ(red->smask_xref, 0);
  EXPECT_EQ(jpeg->filter, "DCTDecode");
  EXPECT_EQ(jpeg->height, 32);

  // Pixels that were not stored as JPEG come out as PNG, which is lossless, so the exact red can
  // be expected. The JPEG comes back in its own format, beginning with the FF D8 marker.
  const pdf::ExtractedImage png = doc.extract_image(red->xref);
  EXPECT_EQ(png.ext, "png");
  const QImage decoded = QImage::fromData(png.data);
  ASSERT_EQ(decoded.size(), QSize(40, 20));
  EXPECT_EQ(QColor(decoded.pixel(5, 5)), QColor(Qt::red));
  const pdf::ExtractedImage stored = doc.extract_image(jpeg->xref);
  EXPECT_EQ(stored.ext, "jpeg");
  EXPECT_TRUE(stored.data.startsWith("\xFF\xD8"));
  EXPECT_EQ(QImage::fromData(stored.data).size(), QSize(64, 32));

  const auto second = doc.page_images(1);
  ASSERT_EQ(second.size(), 1u);
  // A nonzero number refers to a separate mask object; zero, as for the red image, means there is
  // none.
  EXPECT_NE(second[0].smask_xref, 0);
  EXPECT_NE(doc.extract_image(second[0].xref).smask_xref, 0);
  EXPECT_THROW(doc.extract_image(1), pdf::Error);  // not an image object
}

TEST(PdfImages, ReplacementKeepsTheObjectNumberOnEveryPage) {
  Document doc = PdfBuilder().numbered_pages(2).document();
  doc.insert_image(0, QRectF(100, 100, 100, 100), pdftest::encode(solid(Qt::red, 300, 300), "JPEG"),
                   pdf::ImageFit::Stretch);
  // Page 1 shows page 0 whole, so one image object is drawn on both pages.
  doc.show_pdf_page(1, QRectF(0, 0, testpdf::kA4Width, testpdf::kA4Height), doc, 0);
  // The object number is the identity under test. Both pages must already share it, or replacing
  // it could not change both.
  const int xref = doc.page_images(0).at(0).xref;
  ASSERT_EQ(doc.page_images(1).at(0).xref, xref);

  doc.replace_image(xref, pdftest::encode(solid(Qt::blue, 100, 100), "JPEG"));
  for (int page : {0, 1}) {
    const auto images = doc.page_images(page);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].xref, xref);
    EXPECT_EQ(images[0].width, 100);
    // At scale 1 a point is a pixel, so (150, 150) is the middle of the square from 100 to 200.
    // JPEG shifts colours slightly, hence thresholds and not exact values.
    const QRgb c = doc.render(page, 1.0).pixel(150, 150);
    EXPECT_GT(qBlue(c), 200) << page;
    EXPECT_LT(qRed(c), 60) << page;
  }
  // A PNG replacement is stored deflated; the file stays valid.
  doc.replace_image(xref, pdftest::encode(solid(Qt::green, 10, 10), "PNG"));
  // Reads the result back from saved bytes on page 1, the page that reaches the image indirectly.
  const Document saved = Document::open_bytes(doc.save_to_bytes());
  EXPECT_GT(qGreen(saved.render(1, 1.0).pixel(150, 150)), 200);
  EXPECT_THROW(doc.replace_image(xref, QByteArray("not an image")), pdf::Error);
}

// A replacement goes into the image's object alone: a save that collects no
// garbage writes the new bytes once, not a second time as a stray object.
TEST(PdfImages, AReplacedImageIsStoredOnce) {
  // The grey case matters because the first image is RGB: its replacement must also change the
  // recorded colour space to DeviceGray, or the one-channel data would be read wrongly.
  struct Case {
    const char* name;
    QImage image;
    const char* colorspace;
  };
  const std::vector<Case> cases = {
      {"colour JPEG", solid(Qt::blue, 120, 80), "DeviceRGB"},
      {"grey JPEG", solid(QColor(90, 90, 90), 120, 80).convertToFormat(QImage::Format_Grayscale8),
       "DeviceGray"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc = PdfBuilder().numbered_pages(1).document();
    doc.insert_image(0, QRectF(100, 100, 120, 80), pdftest::encode(solid(Qt::red, 300, 200), "JPEG"),
                     pdf::ImageFit::Stretch);
    const int xref = doc.page_images(0).at(0).xref;
    const QByteArray jpeg = pdftest::encode(c.image, "JPEG");
    doc.replace_image(xref, jpeg);
    const QByteArray saved = doc.save_to_bytes(pdf::SaveOptions{0, false, false, {}, {}});
    // Finding the bytes literally in the file requires that they are stored without re-encoding or
    // further compression. A count of 0 would mean they were altered, 2 that a copy was left
    // behind.
    EXPECT_EQ(saved.count(jpeg), 1);
    const Document reopened = Document::open_bytes(saved);
    const auto images = reopened.page_images(0);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].xref, xref);
    EXPECT_EQ(images[0].width, 120);
    EXPECT_EQ(images[0].colorspace, c.colorspace);
    EXPECT_EQ(images[0].filter, "DCTDecode");
    EXPECT_EQ(reopened.extract_image(xref).data, jpeg);
    // The pixel is the centre of the 120 x 80 rectangle placed at (100, 100). Red is near 0 for
    // the blue image and near 90 for the grey one, while the old picture would give about 255.
    EXPECT_LT(QColor(reopened.render(0, 1.0).pixel(160, 140)).red(), 120);
  }
}

// Reading a scan's image out, or cleaning its pages, leaves no copy of the image
// in the cache all documents share: a long scan would fill it, pushing out what
// open pages need, and a compression would hold every image to its end.
TEST(PdfImages, ReadingOrCleaningKeepsNoCopyOfTheImage) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("scan.pdf"));
  const QByteArray jpeg = pdftest::encode(noise(1000, 1000), "JPEG");
  // Guards the measurement at the end: the allowance is half the JPEG size, so it must be large
  // enough, here over 200 KiB, to hide ordinary small allocations.
  ASSERT_GT(jpeg.size(), 400 * 1024);
  {
    // The inner scope destroys this document before anything is measured; the cases work on a copy
    // opened from disk.
    Document scan = Document::new_document();
    const int page = scan.new_page(-1, QSizeF(595, 842));
    scan.insert_image(page, QRectF(0, 0, 595, 842), jpeg, pdf::ImageFit::Stretch);
    scan.save_to_path(path, pdf::SaveOptions{0, false, false, {}, {}});
  }
  struct Case {
    const char* name;
    // The object number is passed to both cases, though cleaning works on the whole document and
    // ignores it.
    std::function<void(Document&, int)> run;
  };
  const std::vector<Case> cases = {
      {"image read", [](Document& d, int xref) { EXPECT_FALSE(d.extract_image(xref).data.isEmpty()); }},
      {"pages cleaned", [](Document& d, int) { d.scrub(); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh document for each case keeps what one loaded out of the other's figures.
    Document doc = Document::open_file(path);
    // Looked up before the first reading, so that memory taken by loading the page is not charged
    // to the operation.
    const int xref = doc.page_images(0).at(0).xref;
    const qint64 before = heap_in_use();
    c.run(doc, xref);
    // A kept JPEG would add its full size, and decoded RGB pixels about 3,000,000 bytes, so either
    // one exceeds half the JPEG. The extracted data itself is a temporary, already freed inside
    // the case.
    EXPECT_LT(heap_in_use() - before, jpeg.size() / 2);
  }
}

TEST(PdfFonts, ListsTheBaseFontsOfEachPage) {
  Document doc = PdfBuilder().numbered_pages(2).document();
  // Hebrew letters are not in the page's Helvetica, so the insertion brings in a composite Type0
  // font next to it. At least two fonts are expected, since more than one may be added.
  doc.insert_textbox(1, QRectF(50, 300, 300, 50), QString::fromUtf8("שלום"));
  const auto first = doc.page_fonts(0);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].base_font, "Helvetica");
  EXPECT_EQ(first[0].subtype, "Type1");
  const auto second = doc.page_fonts(1);
  EXPECT_GE(second.size(), 2u);
  EXPECT_TRUE(
      std::any_of(second.begin(), second.end(), [](const pdf::FontInfo& f) { return f.subtype == "Type0"; }));
}

namespace {

// A small hand-written file with everything scrubbing removes; MuPDF rebuilds
// its missing cross-reference table on opening.
QByteArray file_with_hidden_parts() {
  // Scripts hang from OpenAction (5) and from the name tree (6 to 7). The attachment in 13 is
  // reached through 9 by two routes, the name tree in 8 and annotation 11, so dropping one route
  // is not enough. Link 15 and the text in 4 are what must survive. If the text changes, its
  // Length must follow: 40 characters and a newline make 41. The doubled backslashes leave one in
  // the file, escaping the brackets inside the PDF string.
  return "%PDF-1.7\n"
         "1 0 obj <</Type/Catalog/Pages 2 0 R/OpenAction 5 0 R"
         "/Names <</JavaScript 6 0 R/EmbeddedFiles 8 0 R>>/Metadata 10 0 R>> endobj\n"
         "2 0 obj <</Type/Pages/Kids[3 0 R]/Count 1>> endobj\n"
         "3 0 obj <</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 4 0 R"
         "/Resources <</Font <</F1 <</Type/Font/Subtype/Type1/BaseFont/Helvetica>> >> >>"
         "/Annots[11 0 R 15 0 R]/Thumb 12 0 R>> endobj\n"
         "4 0 obj <</Length 41>>stream\nBT /F1 12 Tf 20 100 Td (Kept text) Tj ET\nendstream endobj\n"
         "5 0 obj <</S/JavaScript/JS(app.alert\\(1\\))>> endobj\n"
         "6 0 obj <</Names[(a) 7 0 R]>> endobj\n"
         "7 0 obj <</S/JavaScript/JS(app.alert\\(2\\))>> endobj\n"
         "8 0 obj <</Names[(attached.txt) 9 0 R]>> endobj\n"
         "9 0 obj <</Type/Filespec/F(attached.txt)/EF <</F 13 0 R>> >> endobj\n"
         "10 0 obj <</Type/Metadata/Subtype/XML/Length 14>>stream\n<x:xmpmeta/>\nendstream endobj\n"
         "11 0 obj <</Type/Annot/Subtype/FileAttachment/Rect[0 0 10 10]/FS 9 0 R>> endobj\n"
         "12 0 obj <</Width 1/Height 1/ColorSpace/DeviceGray/BitsPerComponent 8/Length "
         "1>>stream\nA\nendstream "
         "endobj\n"
         "13 0 obj <</Type/EmbeddedFile/Length 15>>stream\nsecret attached\nendstream endobj\n"
         "14 0 obj <</Author(Somebody Private)/Title(Case file)>> endobj\n"
         "15 0 obj <</Type/Annot/Subtype/Link/Rect[0 0 50 50]/A <</S/URI/URI(https://example.com/)>> >> "
         "endobj\n"
         "trailer <</Root 1 0 R/Info 14 0 R/Size 16>>\n%%EOF\n";
}

}  // namespace

TEST(PdfScrub, RemovesScriptsAttachmentsMetadataAndThumbnails) {
  Document doc = Document::open_bytes(file_with_hidden_parts());
  ASSERT_EQ(doc.page_text(0).trimmed(), "Kept text");
  pdf::SaveOptions plain;
  // Streams must stay uncompressed for the byte searches to mean anything; a deflated "secret
  // attached" would not be found even if it were still there.
  plain.deflate = false;
  // The control reading: each part must be visible before scrubbing, otherwise its absence
  // afterwards proves nothing.
  const QByteArray before = doc.save_to_bytes(plain);
  for (const char* part :
       {"app.alert", "secret attached", "Somebody Private", "FileAttachment", "xmpmeta", "/Thumb"})
    ASSERT_TRUE(before.contains(part)) << part;

  doc.scrub();
  const QByteArray after = doc.save_to_bytes(plain);
  for (const char* part :
       {"app.alert", "secret attached", "Somebody Private", "FileAttachment", "xmpmeta", "/Thumb"})
    EXPECT_FALSE(after.contains(part)) << part;
  // Links stay, and so does what the page shows.
  EXPECT_TRUE(after.contains("https://example.com/"));
  // Reopening the saved bytes shows that the file still parses and has its text once the objects
  // are gone.
  EXPECT_EQ(Document::open_bytes(after).page_text(0).trimmed(), "Kept text");
}

TEST(PdfScrub, KeepsWhatThePagesShow) {
  Document doc = PdfBuilder().numbered_pages(2).document();
  doc.insert_image(0, QRectF(100, 100, 100, 100), solid(Qt::red));
  // Taken from the same document at the same scale, so the two renders can be compared pixel for
  // pixel, with no tolerance.
  const QImage before = doc.render(0, 0.5);
  doc.scrub();
  EXPECT_EQ(doc.render(0, 0.5), before);
  EXPECT_EQ(pdftest::labels(doc), QStringList({"Page 1", "Page 2"}));
  // Writing after the scrub checks that the page's contents and fonts can still be extended, and
  // the search in a reopened copy that the new text was saved.
  doc.insert_text(0, QPointF(300, 300), "After scrub", 12);
  EXPECT_EQ(Document::open_bytes(doc.save_to_bytes()).search(0, "After scrub").size(), 1u);
}
