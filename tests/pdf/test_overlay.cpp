// Drawing over pages: covers, images, other pages, Helvetica and text boxes
// land at the page-space rectangle whatever the page's rotation or MediaBox.
#include <gtest/gtest.h>

#include <QPainter>

#include "pdf/document.h"
#include "pdf_test_util.h"
#include "platform/format_rules.h"
#include "support/pdf_builder.h"

using pdf::Document;
using testpdf::PageSpec;
using testpdf::PdfBuilder;

namespace {

// These tests draw on page 0 of small PDFs built in memory, then judge the result by the pixels of
// a render at scale 1 or by the text that search and extraction return. Those that loop over the
// page variants pass the same coordinates for every variant, so a drawing call that skips the
// page's rotation or MediaBox origin misses its expected place. Several save the document and
// reopen the bytes before checking, which covers what was written to the file as well as the state
// in memory.
struct PageVariant {
  const char* name;
  int rotate;
  QPointF origin;
};

// The order matters: the proportions test takes entry 1 by index and labels it "rotate 90".
const PageVariant kVariants[] = {
    {"plain", 0, {0, 0}},
    {"rotate 90", 90, {0, 0}},
    {"mediabox at 100,100", 0, {100, 100}},
    {"rotate 90 and mediabox at 100,100", 90, {100, 100}},
    {"rotate 180", 180, {0, 0}},
    {"rotate 270 and mediabox at -50,20", 270, {-50, 20}},
};

// A 300 x 500 page turned and placed as the variant says.
Document variant_page(const PageVariant& v, bool black_background = false) {
  PageSpec spec;
  // This is the size before rotation. At 90 and 270 the page shows as 500 x 300, so a rectangle
  // whose pixels are checked on every variant has to stay within 300 x 300.
  spec.size = QSizeF(300, 500);
  spec.rotate = v.rotate;
  spec.mediabox_origin = v.origin;
  spec.black_background = black_background;
  return PdfBuilder().page(spec).document();
}

// Red top half, green bottom half: shows whether an image arrives upright.
QImage two_tone(bool with_alpha) {
  QImage image(40, 40, with_alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  image.fill(Qt::red);
  // The painter is a temporary, so painting has ended before the image is returned.
  QPainter(&image).fillRect(0, 20, 40, 20, Qt::green);
  return image;
}

// Thresholds instead of exact values leave room for small colour shifts from scaling and
// rendering.
bool is_red(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }
bool is_green(QRgb c) { return qGreen(c) > 200 && qRed(c) < 60 && qBlue(c) < 60; }

// Checks that `inside` holds at the four inner corners of r and that the page
// stays black just outside each edge (rendered at scale 1: pixels are points).
void expect_placed(const QImage& image, const QRectF& r, const char* what, const char* variant) {
  // Samples keep 4 pixels off each edge, clear of antialiasing. For the cover (30, 40, 100 x 50)
  // the outside points are (26, 65), (134, 65), (80, 36) and (80, 94), the inner ones (34, 44) and
  // (126, 86). The page must be black, and r needs more than this margin to the page edge and to
  // other drawings.
  const int m = 4;
  const QPoint outside[] = {{int(r.left()) - m, int(r.center().y())},
                            {int(r.right()) + m, int(r.center().y())},
                            {int(r.center().x()), int(r.top()) - m},
                            {int(r.center().x()), int(r.bottom()) + m}};
  for (const QPoint& p : outside)
    EXPECT_TRUE(pdftest::is_dark(image.pixel(p)))
        << what << " spills outside at " << p.x() << "," << p.y() << " on " << variant;
  EXPECT_FALSE(pdftest::is_dark(image.pixel(int(r.left()) + m, int(r.top()) + m)))
      << what << " on " << variant;
  EXPECT_FALSE(pdftest::is_dark(image.pixel(int(r.right()) - m, int(r.bottom()) - m)))
      << what << " on " << variant;
}

}  // namespace

TEST(PdfOverlay, WhiteCoverAndImagesLandAtTheirPageSpaceRectangle) {
  // The three rectangles lie at least 30 points apart, so one drawing never reaches the outside
  // samples of another.
  const QRectF cover(30, 40, 100, 50);
  const QRectF image_rect(160, 40, 60, 80);
  const QRectF png_rect(30, 150, 60, 60);
  for (const PageVariant& v : kVariants) {
    Document doc = variant_page(v, true);
    doc.draw_white_rect(0, cover);
    doc.insert_image(0, image_rect, two_tone(false), pdf::ImageFit::Stretch);
    // The image goes in as encoded PNG bytes with an alpha channel here, and as an opaque QImage
    // above, so both kinds of input are placed.
    doc.insert_image(0, png_rect, pdftest::encode(two_tone(true), "PNG"), pdf::ImageFit::Stretch);
    // Checked on the saved file, as the program reopens what it saved.
    const QImage page = Document::open_bytes(doc.save_to_bytes()).render(0, 1.0);

    expect_placed(page, cover, "cover", v.name);
    // The placement check accepts anything that isn't dark, so white needs a check of its own.
    EXPECT_TRUE(pdftest::is_white(page.pixel(cover.center().toPoint()))) << v.name;
    for (const QRectF& r : {image_rect, png_rect}) {
      expect_placed(page, r, "image", v.name);
      // For image_rect the samples are (190, 45) and (190, 115), one in each half of the image.
      // Upside down, the colours would swap.
      EXPECT_TRUE(is_red(page.pixel(int(r.center().x()), int(r.top()) + 5))) << "image top on " << v.name;
      EXPECT_TRUE(is_green(page.pixel(int(r.center().x()), int(r.bottom()) - 5)))
          << "image bottom on " << v.name;
    }
  }
}

TEST(PdfOverlay, ImageKeepsItsProportionsCentredInItsRectangle) {
  Document doc = variant_page(kVariants[1], true);
  const QRectF rect(50, 50, 200, 100);  // a square image fits as 100 x 100 in the middle
  doc.insert_image(0, rect, pdftest::encode(two_tone(false), "JPEG"), pdf::ImageFit::KeepAspect);
  const QImage page = doc.render(0, 1.0);
  // The scale is the smaller of 200 / 40 and 100 / 40, so 2.5, giving 100 x 100. The spare width
  // is split evenly: left = 50 + (200 - 100) / 2 = 100.
  expect_placed(page, QRectF(100, 50, 100, 100), "fitted image", "rotate 90");
  // Both points lie inside the given rectangle but beside the fitted image, where a stretched one
  // would have painted.
  EXPECT_TRUE(pdftest::is_dark(page.pixel(70, 100)));
  EXPECT_TRUE(pdftest::is_dark(page.pixel(230, 100)));
}

TEST(PdfOverlay, ImageAlphaBecomesTransparency) {
  Document doc = PdfBuilder().numbered_pages(1).document();
  QImage half(10, 10, QImage::Format_ARGB32);
  half.fill(QColor(255, 0, 0, 128));
  doc.insert_image(0, QRectF(300, 300, 50, 50), half, pdf::ImageFit::Stretch);
  doc.insert_image(0, QRectF(400, 300, 50, 50), pdftest::encode(half, "PNG"), pdf::ImageFit::Stretch);
  const QImage page = doc.render(0, 1.0);
  for (const QPoint p : {QPoint(325, 325), QPoint(425, 325)}) {
    // Red at alpha 128 over white leaves green and blue at 255 x (1 - 128 / 255) = 127. Lost alpha
    // would give 0 there, a missing image 255.
    const QRgb c = page.pixel(p);
    EXPECT_GT(qRed(c), 240);
    EXPECT_NEAR(qGreen(c), 127, 12);
    EXPECT_NEAR(qBlue(c), 127, 12);
  }
}

TEST(PdfOverlay, HelveticaTextStartsAtItsBaselineOrigin) {
  for (const PageVariant& v : kVariants) {
    Document doc = variant_page(v);
    doc.insert_text(0, QPointF(40, 100), "Numbered 7", 10);
    const auto hits = doc.search(0, "Numbered 7");
    // Stops the test before hits[0] is read from an empty result.
    ASSERT_EQ(hits.size(), 1u) << v.name;
    EXPECT_NEAR(hits[0].left(), 40, 1.5) << v.name;
    // The hit must straddle y = 100, which shows that the point given is the baseline and not the
    // top of the text.
    EXPECT_LT(hits[0].top(), 100) << v.name;
    EXPECT_GT(hits[0].bottom(), 100) << v.name;
    EXPECT_LT(hits[0].height(), 20) << v.name;  // upright, not turned on its side
  }
}

TEST(PdfOverlay, ShowsAnotherPageInsideARectangle) {
  PdfBuilder source_builder;
  // Source page 0 is an upright labelled page. Page 1 carries its own rotation, which has to be
  // applied when it is shown on another page.
  source_builder.labelled_page("Source words").page([] {
    PageSpec turned;
    turned.size = QSizeF(300, 500);
    turned.rotate = 90;
    turned.lines = {"Turned words"};
    return turned;
  }());
  const Document source = source_builder.document();
  for (const PageVariant& v : kVariants) {
    Document doc = variant_page(v);
    const QRectF box(20, 20, 200, 200);
    doc.show_pdf_page(0, box, source, 0);
    // The second box spans y 230 to 430, 10 points below the first.
    doc.show_pdf_page(0, box.translated(0, 230 - 20), source, 1);
    const Document saved = Document::open_bytes(doc.save_to_bytes());
    for (const char* word : {"Source", "Turned"}) {
      const auto hits = saved.search(0, word);
      ASSERT_EQ(hits.size(), 1u) << word << " on " << v.name;
      // This rectangle covers both boxes and the gap between them, y 20 to 430.
      EXPECT_TRUE(QRectF(20, 20, 200, 410).contains(hits[0])) << word << " on " << v.name;
      EXPECT_LT(hits[0].height(), hits[0].width()) << word << " reads across on " << v.name;
    }
    // A4 portrait in a 200 x 200 box: scale 200 / 842, centred horizontally.
    const auto hit = saved.search(0, "Source")[0];
    // s is about 0.2375, so the page is 141.3 wide with 29.3 free on each side. The text starts 72
    // points into the source page, which gives 20 + 29.3 + 17.1 = 66.4.
    const double s = 200.0 / 842.0;
    EXPECT_NEAR(hit.left(), 20 + (200 - 595 * s) / 2 + 72 * s, 1.0) << v.name;
  }
}

TEST(PdfOverlay, OldContentStateDoesNotLeakIntoOverlays) {
  // A file whose content leaves a scaling transform and a fill colour in force
  // (the leading Q closes the q that wraps fixture content).
  Document original = PdfBuilder().numbered_pages(1).document();
  original.append_raw_content(0, "Q 3 0 0 3 0 0 cm 0 0 1 rg");
  // Reopening makes the unbalanced state part of the file's existing content before anything is
  // drawn over it.
  Document doc = Document::open_bytes(original.save_to_bytes());
  doc.draw_white_rect(0, QRectF(100, 100, 50, 50));
  doc.insert_text(0, QPointF(300, 300), "Kept in place", 12);
  const auto hits = Document::open_bytes(doc.save_to_bytes()).search(0, "Kept in place");
  ASSERT_EQ(hits.size(), 1u);
  // Under the leftover scale of 3 the text would start at x = 900 instead.
  EXPECT_NEAR(hits[0].left(), 300, 1.5);
}

TEST(PdfOverlay, HebrewAndArabicTextBoxesAreExtractableAndRightAligned) {
  Document doc = PdfBuilder().numbered_pages(1).document();
  pdf::TextBoxStyle style;
  style.font_size = 14;
  style.align = pdf::TextAlign::Right;
  // Brackets are left out: MuPDF draws a mirrored bracket glyph in right-to-left
  // text, and its text extraction reports that glyph's own character.
  const QString hebrew = QString::fromUtf8("נספח 12 - עמוד שער");
  const QString arabic = QString::fromUtf8("مرحبا بالعالم");
  const QRectF hebrew_box(100, 200, 300, 40);
  const QRectF arabic_box(100, 300, 300, 40);
  EXPECT_TRUE(doc.insert_textbox(0, hebrew_box, hebrew, style).fits);
  EXPECT_TRUE(doc.insert_textbox(0, arabic_box, arabic, style).fits);
  const Document saved = Document::open_bytes(doc.save_to_bytes());

  // NFKC turns Arabic presentation forms, which extraction can return for shaped glyphs, back into
  // the base letters used in the literals.
  const QString text = platform::nfkc(saved.page_text(0));
  EXPECT_TRUE(text.contains(hebrew)) << text.toStdString();
  EXPECT_TRUE(text.contains(arabic)) << text.toStdString();

  // Right-aligned: the first word of a right-to-left line ends at the box's right edge.
  const auto hits = saved.search(0, QString::fromUtf8("נספח"));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_NEAR(hits[0].right(), hebrew_box.right(), 2.0);
  // The box is split at x = 250. The Arabic line is short enough for the right half, so an empty
  // left half proves the alignment.
  const QRectF left_half(arabic_box.left(), arabic_box.top(), arabic_box.width() / 2, arabic_box.height());
  const QRectF right_half = left_half.translated(arabic_box.width() / 2, 0);
  EXPECT_TRUE(saved.text_in_rect(0, left_half).trimmed().isEmpty());
  EXPECT_TRUE(platform::nfkc(saved.text_in_rect(0, right_half)).contains(arabic));
}

TEST(PdfOverlay, TextBoxAlignsWrapsAndReportsOverflow) {
  Document doc = PdfBuilder().page(PageSpec{}).document();
  pdf::TextBoxStyle style;
  style.font_size = 12;
  style.align = pdf::TextAlign::Center;
  const QRectF box(100, 100, 300, 40);
  EXPECT_TRUE(doc.insert_textbox(0, box, "Centred words", style).fits);
  const auto hits = doc.search(0, "Centred words");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_NEAR(hits[0].center().x(), box.center().x(), 1.5);

  style.align = pdf::TextAlign::Left;
  // At 1.2 x 12 = 14.4 points a line, a box 20 high holds one line, and six words don't fit across
  // 60 points.
  const pdf::TextBoxResult small =
      doc.insert_textbox(0, QRectF(100, 300, 60, 20), "one two three four five six", style);
  EXPECT_FALSE(small.fits);
  const pdf::TextBoxResult lines =
      doc.insert_textbox(0, QRectF(100, 400, 300, 200), "first\nsecond\nthird", style);
  EXPECT_TRUE(lines.fits);
  // The filled height is that of the three lines, 43.2, not the 200 of the box.
  EXPECT_NEAR(lines.filled.height(), 3 * 12 * 1.2, 2.0);
}

TEST(PdfOverlay, TextBoxWritesWithAGivenFontFile) {
  const QString font = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  if (!QFile::exists(font)) GTEST_SKIP() << "DejaVu Sans is not installed";
  Document doc = PdfBuilder().numbered_pages(1).document();
  pdf::TextBoxStyle style;
  style.font_file = font;
  doc.insert_textbox(0, QRectF(100, 100, 300, 40), QString::fromUtf8("תוכן עניינים"), style);
  bool found = false;
  // Matches part of the name, since an embedded subset's font name can carry a prefix.
  for (const pdf::FontInfo& f : doc.page_fonts(0)) found = found || f.base_font.contains("DejaVu");
  EXPECT_TRUE(found);
  EXPECT_TRUE(doc.page_text(0).contains(QString::fromUtf8("תוכן עניינים")));
  style.font_file = QStringLiteral("/nonexistent/font.ttf");
  // A font file that can't be found has to raise an error, not fall back to another font.
  EXPECT_THROW(doc.insert_textbox(0, QRectF(100, 200, 300, 40), "x", style), pdf::Error);
}
