// Reading text, searching, clipped text and filled paths.
#include <gtest/gtest.h>

#include "pdf/document.h"
#include "pdf_test_util.h"
#include "support/pdf_builder.h"

using pdf::Document;
using testpdf::line_origin;
using testpdf::PageSpec;
using testpdf::PdfBuilder;

namespace {

Document three_lines() {
  PageSpec spec;
  spec.lines = {"Alpha beta gamma", "beta again here", "last beta line"};
  return PdfBuilder().page(spec).labelled_page("Other page").document();
}

}  // namespace

TEST(PdfText, PlainTextHasEveryLineInOrder) {
  const Document doc = three_lines();
  EXPECT_EQ(doc.page_text(0), "Alpha beta gamma\nbeta again here\nlast beta line\n\n");
  EXPECT_EQ(doc.page_text(1).trimmed(), "Other page");
}

TEST(PdfText, SearchGivesEveryHitOnThePage) {
  const Document doc = three_lines();
  const auto hits = doc.search(0, "beta");
  ASSERT_EQ(hits.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_LT(hits[i].top(), line_origin(i).y()) << i;
    EXPECT_GT(hits[i].bottom(), line_origin(i).y()) << i;
    EXPECT_GT(hits[i].width(), 15) << i;
  }
  EXPECT_EQ(doc.search(0, "BETA").size(), 3u);  // ASCII case does not matter
  EXPECT_TRUE(doc.search(0, "delta").empty());
  EXPECT_TRUE(doc.search(0, "   ").empty());
  EXPECT_TRUE(doc.search(1, "beta").empty());
}

TEST(PdfText, ClippedTextHasOnlyTheLinesInTheRectangle) {
  const Document doc = three_lines();
  const QRectF second_line(60, line_origin(1).y() - 8, 300, 8);
  EXPECT_EQ(doc.text_in_rect(0, second_line).trimmed(), "beta again here");
  const QRectF two_lines(60, line_origin(1).y() - 8, 300, 26);
  EXPECT_EQ(doc.text_in_rect(0, two_lines).trimmed(), "beta again here\nlast beta line");
  EXPECT_TRUE(doc.text_in_rect(0, QRectF(300, 600, 100, 100)).trimmed().isEmpty());
}

TEST(PdfText, FilledPathWalkerFindsAYellowStampAndItsBox) {
  PageSpec spec;
  spec.lines = {"Decision text"};
  const QRectF stamp(100, 200, 150, 40);
  spec.yellow_rect = stamp;
  spec.rotate = 90;  // boxes come back in the page space of the shown page
  const Document doc = Document::open_bytes(PdfBuilder().page(spec).bytes());
  const auto paths = doc.filled_paths(0);
  ASSERT_EQ(paths.size(), 1u);
  const pdf::FilledPath& p = paths[0];
  EXPECT_TRUE(p.has_color);
  EXPECT_EQ(p.components, 3);
  EXPECT_NEAR(p.r, 1.0, 0.01);
  EXPECT_NEAR(p.g, 242 / 255.0, 0.01);
  EXPECT_NEAR(p.b, 0.0, 0.01);
  EXPECT_NEAR(p.rect.left(), stamp.left(), 0.5);
  EXPECT_NEAR(p.rect.top(), stamp.top(), 0.5);
  EXPECT_NEAR(p.rect.right(), stamp.right(), 0.5);
  EXPECT_NEAR(p.rect.bottom(), stamp.bottom(), 0.5);
}
