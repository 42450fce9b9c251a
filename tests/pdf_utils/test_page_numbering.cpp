// Page numbers: the number formats, where a number lands on pages of different
// sizes, and which numbers become Helvetica text and which a white-backed image.
#include <gtest/gtest.h>

#include "pdf/document.h"
#include "utils/page_numbering.h"

using namespace page_numbering;

namespace {

// Checks page numbers from the formatted string to the stamped page. The expected places come from
// the same anchor, width and format functions that the tables check first, so a wrong table entry
// is the first thing to look at when a stamp test fails. Stamped documents are then examined in
// three ways: by reading text, fonts and images from the saved bytes, by searching for the number,
// and by looking for dark pixels in a rendering.
pdf::Document doc_of(const std::vector<QSizeF>& sizes) {
  pdf::Document d = pdf::Document::new_document();
  for (const QSizeF& s : sizes) d.new_page(-1, s);
  return d;
}

// Clips the area to the image first, so no pixel outside it is read. An area wholly outside gives
// false, the same answer as a blank one, so a false result means something only for an area that
// overlaps the image.
bool has_dark_pixel(const QImage& image, const QRect& area) {
  const QRect r = area.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (qGray(image.pixel(x, y)) < 128) return true;
  return false;
}

// A search hit is a box around the glyphs, not a baseline, so its bottom may lie up to 0.35 of the
// font size lower. For size 10 and baseline 822 it must fall between 821.5 and 825.5.
void expect_baseline(const QRectF& hit, double baseline, double font_size) {
  EXPECT_GE(hit.bottom(), baseline - 0.5);
  EXPECT_LE(hit.bottom(), baseline + 0.35 * font_size);
}

}  // namespace

TEST(PageNumberFormat, Table) {
  struct Case {
    int n;
    int format;
    QString text;
  };
  // Hebrew letters count by place in the alphabet, not by numeral value: 11 is the eleventh
  // letter, and after the 22nd the numbers turn to digits. Latin letters have no zero: 52 = 1 x 26
  // + 26 gives AZ, 702 = 26 x 26 + 26 gives ZZ, and 703 needs a third letter.
  const std::vector<Case> cases = {
      {1, DIGITS, "1"},
      {1234, DIGITS, "1234"},
      {1, HEBREW_LETTERS, "א"},
      {11, HEBREW_LETTERS, "כ"},
      {20, HEBREW_LETTERS, "ר"},
      {22, HEBREW_LETTERS, "ת"},
      {23, HEBREW_LETTERS, "23"},
      {9, ARABIC_INDIC, "٩"},
      {10, ARABIC_INDIC, "١٠"},
      {4, ROMAN_UPPER, "IV"},
      {1994, ROMAN_UPPER, "MCMXCIV"},
      {4000, ROMAN_UPPER, "MMMM"},
      {9, ROMAN_LOWER, "ix"},
      {1, LETTERS_UPPER, "A"},
      {26, LETTERS_UPPER, "Z"},
      {27, LETTERS_UPPER, "AA"},
      {52, LETTERS_UPPER, "AZ"},
      {53, LETTERS_UPPER, "BA"},
      {702, LETTERS_UPPER, "ZZ"},
      {703, LETTERS_UPPER, "AAA"},
      {28, LETTERS_LOWER, "ab"},
      {5, 7, "5"},  // outside the list: digits
      {5, -1, "5"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_number(c.n, c.format), c.text) << c.n << " format " << c.format;
}

// Outer spaces and case are ignored. An unknown or empty position falls back to top right, which
// the "nowhere" row of the anchor table relies on too.
TEST(PageNumberFormat, PositionsAreNormalised) {
  EXPECT_EQ(normalize_position("  Bottom Center "), "bottom center");
  EXPECT_EQ(normalize_position("middle"), "top right");
  EXPECT_EQ(normalize_position(""), "top right");
}

TEST(PageNumberLayout, AnchorTable) {
  // Font size 10, one character: estimated width 6.
  struct Case {
    QString position;
    QPointF at;
  };
  // The points are the left end of the baseline, with a margin of 20. On the right x = 595 - 20 -
  // 6 = 569, in the centre (595 - 6) / 2 = 294.5. At the top y = 20 + 10 = 30, as the font size is
  // added to the margin; at the bottom y = 842 - 20 = 822.
  const std::vector<Case> cases = {
      {"top left", {20, 30}},     {"top center", {294.5, 30}},     {"top right", {569, 30}},
      {"bottom left", {20, 822}}, {"bottom center", {294.5, 822}}, {"bottom right", {569, 822}},
      {"nowhere", {569, 30}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(anchor(c.position, 595, 842, 10, "7"), c.at) << c.position.toStdString();
  // Width counts characters, not UTF-16 units.
  EXPECT_DOUBLE_EQ(estimated_text_width("١٠", 10), 12.0);
}

TEST(PageNumberStamp, HebrewThirtyPagesImagesThenHelvetica) {
  pdf::Document doc = doc_of(std::vector<QSizeF>(30, QSizeF(595, 842)));
  stamp(doc, "bottom center", 10, HEBREW_LETTERS, 1);
  // Read back from the saved bytes, as the file will be.
  const pdf::Document saved = pdf::Document::open_bytes(doc.save_to_bytes());
  for (int i = 0; i < 30; ++i) {
    const auto images = saved.page_images(i);
    const QString text = saved.page_text(i).trimmed();
    // The index counts from zero, so 21 is page 22 and carries the last letter. Page 23 is the
    // first with digits, which go in as real text. An image page must have neither text nor fonts.
    if (i < 22) {
      EXPECT_EQ(images.size(), 1u) << "page " << i + 1;
      EXPECT_TRUE(text.isEmpty()) << "page " << i + 1 << ": " << text.toStdString();
      EXPECT_TRUE(saved.page_fonts(i).empty()) << "page " << i + 1;
    } else {
      EXPECT_TRUE(images.empty()) << "page " << i + 1;
      EXPECT_EQ(text, QString::number(i + 1));
      const auto fonts = saved.page_fonts(i);
      ASSERT_EQ(fonts.size(), 1u);
      EXPECT_EQ(fonts[0].base_font, "Helvetica");
    }
  }
}

TEST(PageNumberStamp, TextLandsOnEachPagesOwnRectangle) {
  const std::vector<QSizeF> sizes = {{595, 842}, {300, 400}, {842, 595}};
  pdf::Document doc = doc_of(sizes);
  stamp(doc, "bottom right", 10, DIGITS, 7);
  for (int i = 0; i < 3; ++i) {
    const QString text = QString::number(7 + i);
    const auto hits = doc.search(i, text);
    ASSERT_EQ(hits.size(), 1u) << "page " << i;
    // The estimate is 6 for one digit, so the left edges are 569, 274 and 816 on the three page
    // widths. A position worked out once from the first page would fail on the others.
    const double tw = estimated_text_width(text, 10);
    EXPECT_NEAR(hits[0].left(), sizes[i].width() - 20 - tw, 1.0) << "page " << i;
    // The baseline sits 20 points above the bottom edge; the box reaches a descender below it.
    expect_baseline(hits[0], sizes[i].height() - 20, 10);
  }
  // At the left the anchor does not depend on the text width, so I, II and III all start at 20.
  // The baseline is 20 + 12 = 32 on every page height.
  pdf::Document top = doc_of(sizes);
  stamp(top, "top left", 12, ROMAN_UPPER, 1);
  for (int i = 0; i < 3; ++i) {
    const auto hits = top.search(i, format_number(1 + i, ROMAN_UPPER));
    ASSERT_FALSE(hits.empty());
    EXPECT_NEAR(hits[0].left(), 20, 1.0);
    expect_baseline(hits[0], 32, 12);
  }
}

TEST(PageNumberStamp, ArabicImageAtBottomRightStaysInsideThePage) {
  const QPointF at = anchor("bottom right", 595, 842, 10, "١٠");
  const NumberImage img = number_image("١٠", ARABIC_INDIC, "bottom right", at, 10);
  EXPECT_NEAR(img.target.right(), at.x() + estimated_text_width("١٠", 10), 1e-9);
  EXPECT_TRUE(QRectF(0, 0, 595, 842).contains(img.target));
  // At size 10 the floor of 36 applies, since 3 x 10 is less. The box runs from 822 - 50.4 = 771.6
  // to 822 + 9 = 831, still above the page edge at 842. This is also why nothing dark may appear
  // above row 700 in the rendering below.
  EXPECT_NEAR(img.target.top(), 822 - 36 * 1.4, 1e-9);
  EXPECT_NEAR(img.target.bottom(), 822 + 36 * 0.25, 1e-9);
  EXPECT_EQ(img.image.size(), QSize(200, 80));
  EXPECT_TRUE(has_dark_pixel(img.image, img.image.rect())) << "the digits are drawn";

  pdf::Document doc = doc_of({{595, 842}});
  stamp(doc, "bottom right", 10, ARABIC_INDIC, 10);
  const QImage page = doc.render(0, 1.0);
  // The white canvas keeps its proportions inside the target, so the glyphs lie within it.
  EXPECT_TRUE(has_dark_pixel(page, img.target.toAlignedRect()));
  EXPECT_FALSE(has_dark_pixel(page, QRect(0, 0, 595, 700)));
}

TEST(PageNumberStamp, HebrewImageAlignsRightEdgeWithTheText) {
  // One position for each alignment. Only the right one is tied to the end of the estimated text;
  // left and centre start at the anchor. At size 14 the factor 3 x 14 = 42 exceeds the floor of
  // 36, so the height is 69.3, while the canvas stays 80 pixels high.
  for (const QString pos : {"bottom left", "top center", "top right"}) {
    const QPointF at = anchor(pos, 595, 842, 14, "ב");
    const NumberImage img = number_image("ב", HEBREW_LETTERS, pos, at, 14);
    if (pos.endsWith("right"))
      EXPECT_NEAR(img.target.right(), at.x() + estimated_text_width("ב", 14), 1e-9);
    else
      EXPECT_NEAR(img.target.left(), at.x(), 1e-9);
    EXPECT_EQ(img.image.height(), 80);
    EXPECT_NEAR(img.target.height(), 42 * 1.65, 1e-9);  // E = max(3 x 14, 36)
  }
}
