// Page sizes: near-standard detection, the reference size of a document, the
// uniform column width, and letterboxing of inserted pages.
#include <gtest/gtest.h>

#include "pdf/document.h"
#include "platform/errors.h"
#include "utils/pdf_page_fit.h"

using namespace utils;

namespace {

// Checks how page sizes are judged, chosen and fitted, from plain numbers up to an edited
// document. The earlier tests pass sizes and widths to the sizing functions and compare the
// answers with tables. The last two put a landscape A4 page into a portrait one, first as
// rectangle arithmetic and then as rendered pixels, so the blank bands in the image follow from
// the offsets worked out before. doc_of supplies blank pages in the order of the given sizes.
pdf::Document doc_of(const std::vector<QSizeF>& sizes) {
  pdf::Document d = pdf::Document::new_document();
  for (const QSizeF& s : sizes) d.new_page(-1, s);
  return d;
}

}  // namespace

TEST(PageFit, StandardSizes) {
  EXPECT_TRUE(is_standard_page_size(600, 850));    // within 1 % of A4
  EXPECT_TRUE(is_standard_page_size(842, 595));    // A4 landscape
  EXPECT_TRUE(is_standard_page_size(612, 792));    // Letter
  EXPECT_FALSE(is_standard_page_size(300, 400));
  EXPECT_FALSE(is_standard_page_size(595, 1000));  // height 19 % off
  // A zero reference side matches nothing, even when the other side is exact. The next two lines
  // fix the tolerance: 8 % over is still near, 8.5 % is not.
  EXPECT_FALSE(is_near_size(10, 10, 0, 10));
  EXPECT_TRUE(is_near_size(108, 100, 100, 100));
  EXPECT_FALSE(is_near_size(108.5, 100, 100, 100));
}

TEST(PageFit, ReferencePageSize) {
  struct Case {
    std::vector<QSizeF> pages;
    QSizeF expected;
  };
  // The limit is 1.2 times A4: 714 is 1.2 x 595, and 1000 stays under 1.2 x 842 = 1010.4. At 714.5
  // the only page drops out and A4 is the answer, as for an empty list.
  const std::vector<Case> cases = {
      {{}, {595, 842}},
      {{{2000, 3000}, {600, 850}, {612, 792}}, {600, 850}},  // first near-standard page, its own size
      {{{2000, 3000}, {1500, 1100}}, {595, 842}},             // large scans only
      {{{300, 400}, {300, 400}}, {300, 400}},
      {{{1000, 500}, {300, 400}, {200, 600}}, {300, 400}},    // smallest area, first of a tie
      {{{714, 1000}}, {714, 1000}},                           // exactly at the limit
      {{{714.5, 1000}}, {595, 842}},
  };
  for (const Case& c : cases) EXPECT_EQ(reference_page_size(c.pages), c.expected);
  EXPECT_EQ(reference_page_size(static_cast<const pdf::Document*>(nullptr)), QSizeF(595, 842));
  const pdf::Document d = doc_of({{300, 400}});
  EXPECT_EQ(reference_page_size(&d), QSizeF(300, 400));
}

TEST(PageFit, UniformDisplayWidth) {
  struct Case {
    std::vector<double> widths;
    double expected;
  };
  // 1250 is about 5 % wider than 1190 and sets the width; 1100 is 10 % wider than 1000 and does
  // not. Widths of zero or less still give 1, so the result stays positive.
  const std::vector<Case> cases = {
      {{}, 800.0},
      {{1000, 1050}, 1050.0},
      {{1000, 1100}, 1000.0},
      {{1190, 1250, 4000}, 1250.0},
      {{0, -5}, 1.0},
      {{1190, 1190, 2480, 1190}, 1190.0},  // A4 text pages set the width, the scan is shrunk
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(choose_uniform_display_width(c.widths), c.expected);
}

TEST(PageFit, LandscapeA4LetterboxedIntoPortrait) {
  // The smaller ratio decides: 595 / 842 = 0.7067 against 842 / 595. The height becomes 595 x
  // 0.7067 = 420.46, and half of the remaining 421.54 goes above the page.
  const QRectF r = fitted_page_rect({842, 595}, {595, 842});
  EXPECT_NEAR(r.width() / 842, 0.7067, 1e-4);
  EXPECT_NEAR(r.width(), 595, 1e-9);
  EXPECT_NEAR(r.height(), 420.46, 0.01);
  EXPECT_NEAR(r.x(), 0, 1e-9);
  EXPECT_NEAR(r.y(), 210.77, 0.01);
  const QRectF small = fitted_page_rect({100, 100}, {200, 400});  // enlarged
  EXPECT_EQ(small, QRectF(0, 100, 200, 200));
}

TEST(PageFit, InsertFittedPlacesAndLetterboxes) {
  pdf::Document dest = doc_of({{595, 842}, {595, 842}});
  pdf::Document src = doc_of({{842, 595}});
  src.draw_rect(0, QRectF(0, 0, 842, 595), Qt::black);

  // A position before the start is clamped to the front, and 99 further down to the end. At half
  // scale each blank band is about 105 pixels high, so the samples 20 pixels from the edges fall
  // inside them.
  EXPECT_EQ(insert_pdf_fitted(dest, src, -5), 1);
  ASSERT_EQ(dest.page_count(), 3);
  EXPECT_EQ(dest.page_size(0), QSizeF(595, 842));
  const QImage img = dest.render(0, 0.5);
  EXPECT_EQ(img.pixelColor(img.width() / 2, 20), QColor(Qt::white)) << "blank band above";
  EXPECT_EQ(img.pixelColor(img.width() / 2, img.height() / 2), QColor(Qt::black));
  EXPECT_EQ(img.pixelColor(img.width() / 2, img.height() - 20), QColor(Qt::white)) << "blank band below";

  EXPECT_EQ(insert_pdf_fitted(dest, src, 99, 300.0, 300.0), 1);
  ASSERT_EQ(dest.page_count(), 4);
  EXPECT_EQ(dest.page_size(3), QSizeF(300, 300));

  pdf::Document empty = pdf::Document::new_document();
  // The failure after the call catches an insert that returns normally. The count checked
  // afterwards shows that the refused insert left the destination unchanged.
  try {
    insert_pdf_fitted(dest, empty);
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_EQ(e.message(), "Source PDF contains no pages");
  }
  EXPECT_EQ(dest.page_count(), 4);
}
