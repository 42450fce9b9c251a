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

// Each line on the first page holds "beta" once, in the middle, at the start and in the middle
// again, while the second page has none. A search can therefore be checked for its count, its
// places and its page.
Document three_lines() {
  PageSpec spec;
  spec.lines = {"Alpha beta gamma", "beta again here", "last beta line"};
  return PdfBuilder().page(spec).labelled_page("Other page").document();
}

}  // namespace

TEST(PdfText, PlainTextHasEveryLineInOrder) {
  const Document doc = three_lines();
  // page_text ends each line with a newline and the text with one more, so this exact comparison
  // includes two at the end. Where only the words matter, the tests trim.
  EXPECT_EQ(doc.page_text(0), "Alpha beta gamma\nbeta again here\nlast beta line\n\n");
  EXPECT_EQ(doc.page_text(1).trimmed(), "Other page");
}

TEST(PdfText, SearchGivesEveryHitOnThePage) {
  const Document doc = three_lines();
  const auto hits = doc.search(0, "beta");
  // Stops the test on a wrong count, because the loop below indexes three hits.
  ASSERT_EQ(hits.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // y grows downwards, so a hit's box starts above its line's baseline and ends below it.
    // Checking hit i against line i also fixes the order of hits, from the top of the page down.
    EXPECT_LT(hits[i].top(), line_origin(i).y()) << i;
    EXPECT_GT(hits[i].bottom(), line_origin(i).y()) << i;
    EXPECT_GT(hits[i].width(), 15) << i;
  }
  EXPECT_EQ(doc.search(0, "BETA").size(), 3u);  // ASCII case does not matter
  EXPECT_TRUE(doc.search(0, "delta").empty());
  // A needle of spaces gives no hits, although the lines do contain spaces.
  EXPECT_TRUE(doc.search(0, "   ").empty());
  EXPECT_TRUE(doc.search(1, "beta").empty());
}

TEST(PdfText, ClippedTextHasOnlyTheLinesInTheRectangle) {
  const Document doc = three_lines();
  // The strip ends on the second baseline and reaches 8 points up, which leaves out the lines
  // above and below.
  const QRectF second_line(60, line_origin(1).y() - 8, 300, 8);
  EXPECT_EQ(doc.text_in_rect(0, second_line).trimmed(), "beta again here");
  // With baselines 18 points apart, 8 + 18 = 26 brings the bottom edge down to the third baseline.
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
  // The page also has text, so a count of one shows that glyphs are not reported as filled paths.
  ASSERT_EQ(paths.size(), 1u);
  const pdf::FilledPath& p = paths[0];
  EXPECT_TRUE(p.has_color);
  EXPECT_EQ(p.components, 3);
  EXPECT_NEAR(p.r, 1.0, 0.01);
  EXPECT_NEAR(p.g, 242 / 255.0, 0.01);
  EXPECT_NEAR(p.b, 0.0, 0.01);
  // The expected edges are 100, 200, 250 and 240. On a page turned by 90 degrees, a box left in
  // unturned coordinates would have its width and height swapped and miss them.
  EXPECT_NEAR(p.rect.left(), stamp.left(), 0.5);
  EXPECT_NEAR(p.rect.top(), stamp.top(), 0.5);
  EXPECT_NEAR(p.rect.right(), stamp.right(), 0.5);
  EXPECT_NEAR(p.rect.bottom(), stamp.bottom(), 0.5);
}

namespace {

struct ReadingOrderCase {
  const char* name;
  testpdf::BidiLine line;
  QString text;    // in reading order
  QString needle;  // a part of it to find
};

QString trimmed_text(const Document& doc, int page) { return doc.page_text(page).trimmed(); }

}  // namespace

// Right-to-left lines read in reading order whichever order the producer wrote
// the glyphs in; hits of a search cover exactly the glyphs of the needle.
TEST(PdfText, RightToLeftLinesReadInReadingOrderFromVisualAndLogicalProducers) {
  using testpdf::BidiLine;
  using testpdf::BidiPage;
  // Runs are listed in reading order, and those of digits or Latin letters carry false. The
  // English line passes false for the line as well.
  const QList<ReadingOrderCase> cases = {
      {"hebrew", BidiLine{{{"לפני כב' השופטת דנה לוי"}}}, "לפני כב' השופטת דנה לוי", "השופטת דנה"},
      {"hebrew with a date", BidiLine{{{"ניתנה היום, "}, {"10.01.2027", false}, {", בהעדר הצדדים."}}},
       "ניתנה היום, 10.01.2027, בהעדר הצדדים.", "היום, 10.01.2027"},
      {"case number and a Latin name",
       BidiLine{{{"ת\"א "}, {"12345-01-27", false}, {" של "}, {"Acme Ltd", false}, {" (נתבעת)"}}},
       "ת\"א 12345-01-27 של Acme Ltd (נתבעת)", "Acme Ltd"},
      {"arabic with both kinds of digits",
       BidiLine{{{"قرار المحكمة رقم "}, {"2027", false}, {" لسنة "}, {"٢٠٢٦", false}}},
       "قرار المحكمة رقم 2027 لسنة ٢٠٢٦", "المحكمة"},
      {"hebrew, arabic, latin, digits, a date and parentheses",
       BidiLine{{{"בקשה ("}, {"Motion 5", false}, {") قرار "}, {"20.01.2027", false}}},
       "בקשה (Motion 5) قرار 20.01.2027", "قرار"},
      {"an english line with a hebrew word",
       BidiLine{{{"The judge ", false}, {"השופטת"}, {" said", false}}, false}, "The judge השופטת said",
       "השופטת"},
  };
  for (const ReadingOrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // One document, visual order on its first page and reading order on its second.
    const Document doc =
        Document::open_bytes(testpdf::bidi_text_pdf({BidiPage{{c.line}, true}, BidiPage{{c.line}, false}}));
    std::vector<QRectF> boxes[2];
    for (int page = 0; page < 2; ++page) {
      SCOPED_TRACE(page == 0 ? "visual" : "logical");
      EXPECT_EQ(trimmed_text(doc, page), c.text);
      EXPECT_EQ(doc.search_text(page).trimmed(), c.text);
      boxes[page] = doc.search(page, c.needle);
      // Must hold before boxes[page][0] is read below.
      ASSERT_EQ(boxes[page].size(), 1u);
      // Shrinking the hit by half a point at the sides and 2 points above and below keeps glyphs
      // that merely touch its edges out of the text read back.
      const QRectF hit = boxes[page][0].adjusted(0.5, 2, -0.5, -2);
      EXPECT_EQ(doc.text_in_rect(page, hit).trimmed(), c.needle);
    }
    // The place of a hit must not depend on the order in which the glyphs were written.
    EXPECT_EQ(boxes[0], boxes[1]);
  }
}

// A text layer without spaces (only room between the words) still reads as words.
TEST(PdfText, WordsOfARightToLeftLineWithoutSpacesAreSetApart) {
  const testpdf::BidiLine line{{{"החלטה על הנתבע "}, {"2027", false}}};
  for (const bool visual : {true, false}) {
    testpdf::BidiPage page{{line}, visual};
    // The runs still contain spaces, but the page is built without them, so those expected below
    // must come from the gaps between words.
    page.spaces = false;
    const Document doc = Document::open_bytes(testpdf::bidi_text_pdf({page}));
    EXPECT_EQ(trimmed_text(doc, 0), "החלטה על הנתבע 2027") << visual;
    // The needle spans such a gap, so search has to see the same word breaks as page_text.
    EXPECT_EQ(doc.search(0, "על הנתבע").size(), 1u) << visual;
  }
}
