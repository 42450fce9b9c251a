// Finding text in an open document: normalisation, hits with rectangles and
// the excerpts shown in the results.
#include <gtest/gtest.h>

#include <functional>

#include "pdf/document.h"
#include "utils/pdf_text_service.h"

namespace {

// Checks text search from the comparison form of a string up to a whole document. Normalisation
// and excerpts are tested on plain strings; the document tests then search three small pages whose
// text is known. The last test changes one document step by step and uses its count of page reads
// to tell whether kept text was used again or read anew.
TEST(SearchNormalisation, CaseLigatureAndFullWidthCompareEqual) {
  const std::pair<QString, QString> same[] = {
      {"Contract", "cONTRACT"},
      {QString::fromUtf8("\xef\xac\x81le"), "file"},                       // the "fi" ligature
      {QString::fromUtf8("\xef\xbc\xa1\xef\xbc\xa2\xef\xbc\xa3"), "abc"},  // full-width ABC
  };
  for (const auto& [a, b] : same)
    EXPECT_EQ(pdf_text::normalize_search_text(a), pdf_text::normalize_search_text(b));
  EXPECT_TRUE(pdf_text::normalize_search_text("").isEmpty());
}

TEST(SearchSnippet, ExcerptRules) {
  // The match has 10 characters before it, fewer than the default reach of 48, so the excerpt
  // starts at the beginning without an ellipsis. It ends 48 characters after the match: 10 + 6 +
  // 48 = 64 characters, then the ellipsis.
  const QString text = QString("0123456789needle") + QString(100, 'x');
  const QString near_start = pdf_text::make_text_snippet(text, "needle");
  EXPECT_FALSE(near_start.startsWith(QStringLiteral("…")));
  EXPECT_TRUE(near_start.endsWith(QStringLiteral("…")));
  EXPECT_EQ(near_start, text.left(10 + 6 + 48) + QStringLiteral("…"));

  const QString deep = QString(100, 'a') + "Needle\nend";
  // With a reach of 5 the front is cut, but the four characters after the match all fit, so no
  // ellipsis closes the excerpt. The line break becomes a space, and the text keeps its own
  // capitals.
  const QString middle = pdf_text::make_text_snippet(deep, "needle", 5);
  EXPECT_EQ(middle, QStringLiteral("…aaaaaNeedle end"));

  // Without a hit the trimmed text is returned. An empty query gives the first 96 characters,
  // twice the default reach, with no ellipsis.
  EXPECT_EQ(pdf_text::make_text_snippet("  short text  ", "absent"), "short text");
  EXPECT_EQ(pdf_text::make_text_snippet(QString(200, 'b'), ""), QString(96, 'b'));
}

pdf::Document three_pages() {
  pdf::Document d = pdf::Document::new_document();
  // The first page lacks the word, the second has it three times in different case and the third
  // once. The tests below depend on this order.
  const QStringList lines = {"Nothing here", "The Lease and the lease and the LEASE", "Lease ends"};
  for (const QString& line : lines) {
    const int p = d.new_page(-1, QSizeF(595, 842));
    d.insert_text(p, QPointF(72, 100), line, 14);
  }
  return d;
}

TEST(SearchDocument, OneMatchPerPageWithEveryHit) {
  const pdf::Document d = three_pages();
  const auto matches = pdf_text::search_pdf_document(&d, "  lease ");
  ASSERT_EQ(matches.size(), 2);
  EXPECT_EQ(matches[0].page_index, 1);
  EXPECT_EQ(matches[0].page_number, 2);
  EXPECT_EQ(matches[0].rects.size(), 3);
  for (const QRectF& r : matches[0].rects) {
    EXPECT_GT(r.width(), 0);
    EXPECT_NEAR(r.center().y(), 100, 15);
  }
  EXPECT_TRUE(matches[0].snippet.contains("Lease"));
  EXPECT_EQ(matches[1].page_index, 2);

  EXPECT_TRUE(pdf_text::search_pdf_document(&d, "   ").isEmpty());
  EXPECT_TRUE(pdf_text::search_pdf_document(nullptr, "lease").isEmpty());
  EXPECT_TRUE(pdf_text::search_pdf_document(&d, "absent").isEmpty());
}

// A repeated find reads no page again; a change to the pages drops what was
// read, so the next find sees the page as it is now.
TEST(SearchDocument, RepeatedFindReadsNoPageUntilThePagesChange) {
  pdf::Document d = three_pages();
  ASSERT_EQ(pdf_text::search_pdf_document(&d, "lease").size(), 2);
  const int first_reads = d.search_text_reads();
  // One read for each page, including the page without a hit. A different query later, "nothing",
  // must be answered from the same kept text.
  EXPECT_EQ(first_reads, 3);
  const auto again = pdf_text::search_pdf_document(&d, "lease");
  ASSERT_EQ(again.size(), 2);
  EXPECT_EQ(again[0].rects.size(), 3);
  EXPECT_TRUE(pdf_text::search_pdf_document(&d, "nothing").size() == 1);
  EXPECT_EQ(d.search_text_reads(), first_reads) << "a repeated find read the pages again";

  struct Change {
    const char* what;
    std::function<void(pdf::Document&)> apply;
    QList<int> lease_pages;  // pages that hold "lease" afterwards
  };
  // The changes build on one another, so their order matters. After the move the page without the
  // word is last; the added text gives it one; deleting the first page leaves two; covering the
  // second of these leaves only page 0.
  const Change changes[] = {
      {"page moved", [](pdf::Document& doc) { doc.move_page(0, 2); }, {0, 1}},
      {"text added", [](pdf::Document& doc) { doc.insert_text(2, QPointF(72, 300), "lease", 14); }, {0, 1, 2}},
      {"page deleted", [](pdf::Document& doc) { doc.delete_page(0); }, {0, 1}},
      {"text covered", [](pdf::Document& doc) { doc.remove_content_under(1, {QRectF(0, 0, 595, 842)}); }, {0}},
  };
  for (const Change& change : changes) {
    const int reads = d.search_text_reads();
    change.apply(d);
    QList<int> pages;
    for (const auto& m : pdf_text::search_pdf_document(&d, "lease")) pages << m.page_index;
    EXPECT_EQ(pages, change.lease_pages) << change.what;
    // Only a rise in the count is required, so the test does not fix how many pages are read again
    // after a change.
    EXPECT_GT(d.search_text_reads(), reads) << change.what;
  }
}

}  // namespace
