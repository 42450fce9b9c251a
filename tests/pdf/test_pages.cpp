// Deleting, moving, rotating, adding and copying pages.
#include <gtest/gtest.h>

#include <QFile>
#include <functional>
#include <utility>

#include "pdf/document.h"
#include "pdf_test_util.h"
#include "support/pdf_builder.h"
#include "support/temp_folder.h"

using pdf::Document;
using testpdf::PdfBuilder;

namespace {

Document abcd() {
  PdfBuilder b;
  for (const char* label : {"A", "B", "C", "D"}) b.labelled_page(label);
  return b.document();
}

}  // namespace

TEST(PdfPages, MoveEndsThePageAtTheTargetIndex) {
  struct Case {
    int from, to;
    QStringList expected;
  };
  const Case cases[] = {
      {0, 2, {"B", "C", "A", "D"}}, {3, 0, {"D", "A", "B", "C"}}, {0, 3, {"B", "C", "D", "A"}},
      {1, 1, {"A", "B", "C", "D"}}, {2, 1, {"A", "C", "B", "D"}},
  };
  for (const Case& c : cases) {
    Document doc = abcd();
    doc.move_page(c.from, c.to);
    EXPECT_EQ(pdftest::labels(doc), c.expected) << c.from << " -> " << c.to;
    // The page tree stays valid through a save.
    EXPECT_EQ(pdftest::labels(Document::open_bytes(doc.save_to_bytes())), c.expected);
  }
}

TEST(PdfPages, DeleteSingleAndSeveralPages) {
  Document doc = abcd();
  doc.delete_page(0);
  EXPECT_EQ(pdftest::labels(doc), QStringList({"B", "C", "D"}));
  doc.delete_pages({2, 0, 2});
  EXPECT_EQ(pdftest::labels(doc), QStringList({"C"}));
  EXPECT_THROW(doc.delete_page(1), pdf::Error);
  EXPECT_THROW(doc.delete_pages({0, 5}), pdf::Error);
  EXPECT_EQ(doc.page_count(), 1);
  doc.delete_page(0);
  EXPECT_EQ(doc.page_count(), 0);
}

TEST(PdfPages, InvalidIndicesAreRefused) {
  Document doc = abcd();
  EXPECT_THROW(doc.move_page(0, 4), pdf::Error);
  EXPECT_THROW(doc.move_page(-1, 0), pdf::Error);
  EXPECT_THROW(doc.render(4, 1.0), pdf::Error);
  EXPECT_THROW(doc.page_bounds(-1), pdf::Error);
  EXPECT_EQ(pdftest::labels(doc), QStringList({"A", "B", "C", "D"}));
}

TEST(PdfPages, RotationIsKeptModulo360) {
  Document doc = abcd();
  EXPECT_EQ(doc.page_rotation(0), 0);
  doc.rotate_page(0, -90);
  EXPECT_EQ(doc.page_rotation(0), 270);
  for (int i = 0; i < 4; ++i) doc.rotate_page(1, 90);
  EXPECT_EQ(doc.page_rotation(1), 0);
  doc.set_page_rotation(2, 450);
  EXPECT_EQ(doc.page_rotation(2), 90);
  EXPECT_THROW(doc.set_page_rotation(3, 45), ValueError);
  // A rotated page swaps its shown width and height.
  EXPECT_EQ(doc.page_size(0), QSizeF(testpdf::kA4Height, testpdf::kA4Width));
  EXPECT_EQ(Document::open_bytes(doc.save_to_bytes()).page_rotation(0), 270);
}

TEST(PdfPages, NewPageIsInsertedAtTheClampedIndex) {
  Document doc = abcd();
  EXPECT_EQ(doc.new_page(1, QSizeF(300, 200)), 1);
  EXPECT_EQ(doc.new_page(99, QSizeF(100, 100)), 5);
  EXPECT_EQ(doc.new_page(-1, QSizeF(100, 100)), 6);
  EXPECT_EQ(doc.page_size(1), QSizeF(300, 200));
  EXPECT_EQ(pdftest::labels(doc), QStringList({"A", "", "B", "C", "D", "", ""}));
}

TEST(PdfPages, CopiesPagesBetweenDocumentsAtAnIndex) {
  Document target = abcd();
  PdfBuilder source_builder;
  source_builder.labelled_page("X", QSizeF(300, 400)).labelled_page("Y").labelled_page("Z");
  const Document source = source_builder.document();

  EXPECT_EQ(target.insert_pages_from(source, 1, 0, 1), 2);
  EXPECT_EQ(pdftest::labels(target), QStringList({"A", "X", "Y", "B", "C", "D"}));
  EXPECT_EQ(target.page_size(1), QSizeF(300, 400));
  EXPECT_EQ(target.insert_pages_from(source, -1, 2), 1);
  EXPECT_EQ(target.insert_pages_from(source, 0, 2, 1), 0);
  EXPECT_EQ(pdftest::labels(target).last(), "Z");
  // The source is unchanged and both still save.
  EXPECT_EQ(pdftest::labels(source), QStringList({"X", "Y", "Z"}));
  EXPECT_EQ(pdftest::labels(Document::open_bytes(target.save_to_bytes())),
            QStringList({"A", "X", "Y", "B", "C", "D", "Z"}));
}

TEST(PdfPages, CopyingADocumentIntoItselfDuplicatesItsPages) {
  Document doc = abcd();
  EXPECT_EQ(doc.insert_pages_from(doc, 4, 0, 1), 2);
  doc.delete_page(0);
  EXPECT_EQ(pdftest::labels(Document::open_bytes(doc.save_to_bytes())),
            QStringList({"B", "C", "D", "A", "B"}));
}

TEST(PdfPages, SizesComeFromThePageObjects) {
  testpdf::PageSpec turned;
  turned.size = QSizeF(300, 500);
  turned.rotate = 90;
  testpdf::PageSpec shifted;
  shifted.size = QSizeF(200, 100);
  shifted.mediabox_origin = QPointF(-50, 30);
  const Document doc = PdfBuilder().page(turned).page(shifted).labelled_page("A").document();
  const auto sizes = doc.page_sizes();
  ASSERT_EQ(sizes.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(sizes[i].has_value()) << i;
    EXPECT_EQ(*sizes[i], doc.page_size(i)) << i;
  }
  EXPECT_EQ(*sizes[0], QSizeF(500, 300));
}

TEST(PdfPages, APageBehindACycleLeavesTheOtherSizes) {
  const Document doc = Document::open_bytes(testpdf::page_tree_cycle_pdf(300));
  ASSERT_EQ(doc.page_count(), 300);
  const auto sizes = doc.page_sizes();
  ASSERT_EQ(sizes.size(), 300u);
  EXPECT_FALSE(sizes[299].has_value());
  EXPECT_EQ(sizes[298], QSizeF(612, 792));
  EXPECT_EQ(sizes[0], QSizeF(595, 842));
  EXPECT_EQ(doc.render(0, 0.5).size(), QSize(297, 421));
  EXPECT_THROW(doc.render(299, 0.5), pdf::Error);
  EXPECT_EQ(doc.page_text(0).trimmed(), "Page 1");
}

// A tree that claims far more pages than its kids hold is counted by what it
// holds, so nothing is allocated or looked up per claimed page.
TEST(PdfPages, APageTreeThatClaimsMorePagesThanItHoldsCountsItsPages) {
  const Document doc = Document::open_bytes(testpdf::lying_page_count_pdf(100000));
  ASSERT_EQ(doc.page_count(), 3);
  const auto sizes = doc.page_sizes();
  ASSERT_EQ(sizes.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(sizes[i].has_value()) << i;
    EXPECT_EQ(*sizes[i], QSizeF(595, 842)) << i;
    EXPECT_EQ(doc.page_text(i).trimmed(), QStringLiteral("Page %1").arg(i + 1)) << i;
  }
  EXPECT_EQ(doc.render(2, 0.5).size(), QSize(297, 421));
  EXPECT_THROW(doc.render(3, 0.5), pdf::Error);
  // What it holds is what a save writes.
  const Document saved = Document::open_bytes(doc.save_to_bytes());
  EXPECT_EQ(saved.page_count(), 3);
}

// A page dictionary with a deeply nested value in a key nothing reads still
// loads: its size, drawing and text come out, from bytes, from a file opened
// without the walk of its page tree (the open's first page), and from an
// object stream.
TEST(PdfPages, APageWithADeeplyNestedValueLoads) {
  testsupport::TempFolder tmp;
  const struct {
    const char* name;
    int dicts;
    int arrays;
    bool in_object_stream;
  } cases[] = {{"50,000 dictionaries", 50000, 0, false},
               {"100,000 arrays", 0, 100000, false},
               {"both, in an object stream", 20000, 20000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray bytes = testpdf::nested_value_page_pdf(c.dicts, c.arrays, c.in_object_stream);
    const Document doc = Document::open_bytes(bytes);
    ASSERT_EQ(doc.page_count(), 1);
    const auto sizes = doc.page_sizes();
    ASSERT_TRUE(sizes[0].has_value());
    EXPECT_EQ(*sizes[0], QSizeF(595, 842));
    EXPECT_EQ(doc.render(0, 0.5).size(), QSize(297, 421));
    EXPECT_EQ(doc.page_text(0).trimmed(), "Page 1");

    QFile file(tmp.file("nested.pdf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    const Document first_page = Document::open_file_unwalked(tmp.file("nested.pdf"));
    const QImage image = first_page.render(0, 0.5);
    EXPECT_EQ(image.size(), QSize(297, 421));
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) ink += qGray(image.pixel(x, y)) < 128;
    EXPECT_GT(ink, 20) << "the page's text is drawn";
  }
}

// A build that addresses many pages by index (a bundle: pages appended one by
// one, each fitted from a source page, sized and numbered) reads the page
// tree once, not once per page; a page operation makes the next use read it
// again, and a tree the walk cannot take is still answered page by page.
// The save's own passes over every page (keeping page objects apart when
// merging, dropping pages outside the tree from a copy, the clean-up) use the
// page list, not a lookup from the tree's root per page: one walk per
// document, its open's.
TEST(PdfPages, TheSavesPassesOverEveryPageReadThePageTreeOnce) {
  const int pages = 60;
  struct Case {
    const char* name;
    // Runs the pass on doc; gives the walks it took and the document after it.
    std::function<std::pair<int, QByteArray>(Document&)> run;
    int documents = 1;
  };
  const Case cases[] = {
      {"save merging duplicates",
       [](Document& doc) {
         pdf::SaveOptions options;
         options.garbage = 3;
         const QByteArray bytes = doc.save_to_bytes(options);
         return std::make_pair(doc.page_tree_walks(), bytes);
       }},
      {"copy for a save",
       [](Document& doc) {
         Document copy = doc.duplicate();
         return std::make_pair(doc.page_tree_walks() + copy.page_tree_walks(), copy.save_to_bytes({}));
       },
       2},
      {"clean-up",
       [](Document& doc) {
         doc.scrub();
         const int walks = doc.page_tree_walks();
         return std::make_pair(walks, doc.save_to_bytes());
       }},
  };
  for (const Case& c : cases) {
    PdfBuilder builder;
    builder.numbered_pages(pages);
    Document doc = Document::open_bytes(builder.bytes());
    ASSERT_EQ(doc.page_tree_walks(), 1) << c.name << ": the open's";
    const auto [walks, bytes] = c.run(doc);
    EXPECT_EQ(walks, c.documents) << c.name;
    const Document result = Document::open_bytes(bytes);
    ASSERT_EQ(result.page_count(), pages) << c.name;
    for (int i : {0, 31, pages - 1})
      EXPECT_TRUE(result.page_text(i).contains(QStringLiteral("Page %1").arg(i + 1))) << c.name << " " << i;
  }
}

// The open's walk of the page tree (which mends its counts) is the page list:
// every page's size, bounds and rotation afterwards walk nothing again, for
// sound trees and for those the walk mends or cannot take alike.
TEST(PdfPages, OpeningWalksThePageTreeOnceForEveryPagesSize) {
  QByteArray kids;
  for (int i = 0; i < 2000; ++i) kids += "3 0 R ";
  const QByteArray one_page_listed = testpdf::raw_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Count 2000 /Kids [" + kids + "] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Rotate 90 >>",
  });
  PdfBuilder numbered;
  numbered.numbered_pages(60);
  const struct {
    const char* name;
    QByteArray bytes;
    int pages;
    QSizeF last;  // the last page's size (empty: it cannot be found)
  } cases[] = {
      {"sound tree", numbered.bytes(), 60, QSizeF(595, 842)},
      {"one page listed 2,000 times", one_page_listed, 2000, QSizeF(400, 300)},
      {"counts claiming more than the kids hold", testpdf::lying_page_count_pdf(100000), 3, QSizeF(595, 842)},
      {"a cycle before the last page", testpdf::page_tree_cycle_pdf(300), 300, QSizeF()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Document doc = Document::open_bytes(c.bytes);
    ASSERT_EQ(doc.page_count(), c.pages);
    EXPECT_EQ(doc.page_tree_walks(), 1) << "the open reads the page list";
    const auto sizes = doc.page_sizes();
    ASSERT_EQ(sizes.size(), size_t(c.pages));
    EXPECT_EQ(sizes.front(), std::optional<QSizeF>(c.pages == 2000 ? QSizeF(400, 300) : QSizeF(595, 842)));
    EXPECT_EQ(sizes.back(), c.last.isEmpty() ? std::nullopt : std::optional<QSizeF>(c.last));
    EXPECT_EQ(doc.page_rotation(c.pages / 2), c.pages == 2000 ? 90 : 0);
    EXPECT_FALSE(doc.page_size(c.pages - 2).isEmpty());
    EXPECT_EQ(doc.page_tree_walks(), 1) << "and nothing after it";
  }
}

TEST(PdfPages, ABuildThatAddressesPagesByIndexReadsThePageTreeOnce) {
  PdfBuilder source_builder;
  for (int i = 0; i < 30; ++i) source_builder.labelled_page(QStringLiteral("Source %1").arg(i + 1));
  const Document source = source_builder.document();
  Document bundle = Document::new_document();
  const int pages = 120;
  for (int i = 0; i < pages; ++i) {
    const int p = bundle.new_page(-1, QSizeF(595, 842));
    ASSERT_EQ(p, i);
    bundle.show_pdf_page(p, QRectF(0, 0, 595, 842), source, i % 30);
  }
  for (int i = 0; i < pages; ++i) {
    EXPECT_EQ(bundle.page_size(i), QSizeF(595, 842));
    bundle.insert_text(i, QPointF(500, 820), QString::number(i + 1), 10);
  }
  EXPECT_EQ(bundle.page_tree_walks(), 1);
  EXPECT_EQ(source.page_tree_walks(), 1);

  // The appended pages are where their indices say, in the file too.
  const Document saved = Document::open_bytes(bundle.save_to_bytes());
  ASSERT_EQ(saved.page_count(), pages);
  for (int i : {0, 1, 59, 119}) {
    const QString text = saved.page_text(i);
    EXPECT_TRUE(text.contains(QStringLiteral("Source %1").arg(i % 30 + 1))) << i;
    EXPECT_TRUE(text.contains(QString::number(i + 1))) << i;
  }

  bundle.move_page(0, 5);
  EXPECT_EQ(bundle.page_size(3), QSizeF(595, 842));
  EXPECT_EQ(bundle.page_tree_walks(), 2);
  bundle.new_page(2, QSizeF(300, 400));
  EXPECT_EQ(bundle.page_size(2), QSizeF(300, 400));
  EXPECT_EQ(bundle.page_size(3), QSizeF(595, 842));
  EXPECT_EQ(bundle.page_tree_walks(), 3);

  const Document cyclic = Document::open_bytes(testpdf::page_tree_cycle_pdf(300));
  EXPECT_EQ(cyclic.page_size(0), QSizeF(595, 842));
  EXPECT_EQ(cyclic.page_size(298), QSizeF(612, 792));
  EXPECT_THROW(cyclic.page_size(299), pdf::Error);
  EXPECT_EQ(cyclic.page_tree_walks(), 1);
}
