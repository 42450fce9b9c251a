// What a save keeps and what it must not merge or carry: distinct pages,
// the document's structure beyond its pages, and nothing left under a cover.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdlib>
#include <functional>
#include <iostream>

#include "pdf/document.h"
#include "pdf_test_util.h"
#include "support/pdf_builder.h"

using pdf::Document;
using testpdf::PdfBuilder;

namespace {

// qpdf's structural check of a file: empty when clean, else its complaint.
// Absent qpdf gives nullopt (the caller notes the skipped check).
std::optional<QString> qpdf_complaints(const QByteArray& bytes) {
  const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
  if (qpdf.isEmpty()) return std::nullopt;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("check.pdf"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return QStringLiteral("cannot write the file to check");
  file.write(bytes);
  file.close();
  QProcess run;
  run.start(qpdf, {QStringLiteral("--check"), path});
  run.waitForFinished(60000);
  const QString out = QString::fromUtf8(run.readAllStandardOutput() + run.readAllStandardError());
  if (run.exitCode() != 0 || out.contains(QStringLiteral("WARNING"))) return out;
  return QString();
}

}  // namespace

// Two copies of one page (as `qpdf --pages a.pdf a.pdf` makes) print alike;
// merging the page objects themselves listed one page twice in the page tree.
TEST(PdfSaveMerging, EqualPagesStayDistinctPageObjects) {
  const QByteArray twin =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources 5 0 R /Contents 6 0 R >>";
  const QByteArray ops = "1 1 0 rg 50 692 100 100 re f";
  const QByteArray source = testpdf::raw_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 7 0 R 8 0 R] /Count 4 >>",
      twin,
      twin,
      "<< >>",
      "<< /Length " + QByteArray::number(ops.size()) + " >>\nstream\n" + ops + "\nendstream",
      twin,
      // Equal resources and contents as separate objects: equal once those are merged.
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources 9 0 R /Contents 10 0 R >>",
      "<< >>",
      "<< /Length " + QByteArray::number(ops.size()) + " >>\nstream\n" + ops + "\nendstream",
  });
  for (int garbage : {3, 4}) {
    SCOPED_TRACE(garbage);
    Document twins = Document::open_bytes(source);
    ASSERT_EQ(twins.page_count(), 4);
    pdf::SaveOptions options;
    options.garbage = garbage;
    const QByteArray merged = twins.save_to_bytes(options);
    EXPECT_LT(merged.size(), source.size()) << "equal resources and contents are still merged";

    Document saved = Document::open_bytes(merged);
    ASSERT_EQ(saved.page_count(), 4);
    // Drawing on the first page must leave its twins alone.
    saved.draw_rect(0, QRectF(300, 300, 100, 100), Qt::black);
    EXPECT_TRUE(pdftest::is_dark(saved.render(0, 1.0).pixel(350, 350)));
    for (int p : {1, 2, 3}) {
      EXPECT_TRUE(pdftest::is_white(saved.render(p, 1.0).pixel(350, 350))) << p;
      EXPECT_GT(qRed(saved.render(p, 1.0).pixel(100, 100)), 200) << p;
    }

    if (const auto complaints = qpdf_complaints(merged)) {
      EXPECT_TRUE(complaints->isEmpty()) << complaints->toStdString();
    } else {
      std::cout << "qpdf not installed: structural check skipped\n";
    }
  }
}

TEST(PdfDuplicate, KeepsOutlineNamedDestinationsPageLabelsAndInfo) {
  Document doc = Document::open_bytes(testpdf::structured_pdf());
  Document copy = doc.duplicate();
  const Document saved = Document::open_bytes(copy.save_to_bytes());
  for (const Document* d : std::initializer_list<const Document*>{&doc, &saved}) {
    const auto outline = d->outline();
    ASSERT_EQ(outline.size(), 3u);
    EXPECT_EQ(outline[0].title, "Alpha");
    EXPECT_EQ(outline[1].title, "Beta");
    EXPECT_EQ(outline[2].title, "Gamma");
    EXPECT_EQ(outline[0].page, 0);
    EXPECT_EQ(outline[1].page, 1);
    EXPECT_EQ(outline[2].page, 2);
    EXPECT_EQ(d->named_destination_page("alpha"), 0);
    EXPECT_EQ(d->named_destination_page("gamma"), 2);
    EXPECT_EQ(d->named_destination_page("nowhere"), std::nullopt);
    EXPECT_EQ(d->page_label(0), "i");
    EXPECT_EQ(d->page_label(1), "A-5");
    EXPECT_EQ(d->page_label(2), "A-6");
    EXPECT_EQ(d->info("Title"), "Case file");
    EXPECT_EQ(d->info("Author"), "Office");
  }
}

// Bookmarks follow a moved page; a deleted page takes its targets with it and
// its content does not ride along in the file through them.
TEST(PdfDuplicate, TargetsFollowMovedPagesAndADeletedPageIsNotCarried) {
  const int filler = 300 * 1024;
  Document doc = Document::open_bytes(testpdf::structured_pdf(filler));
  doc.move_page(2, 0);  // Page 3, Page 1, Page 2
  const QByteArray moved = doc.duplicate().save_to_bytes();
  EXPECT_GT(moved.size(), filler / 10) << "the filler page is in the file while it is a page";
  doc.delete_page(2);  // Page 3, Page 1

  const QByteArray bytes = doc.duplicate().save_to_bytes();
  const Document saved = Document::open_bytes(bytes);
  EXPECT_EQ(pdftest::labels(saved), QStringList({"Page 3", "Page 1"}));
  const auto outline = saved.outline();
  ASSERT_EQ(outline.size(), 3u);
  EXPECT_EQ(outline[0].page, 1);   // Alpha: Page 1
  EXPECT_EQ(outline[1].page, -1);  // Beta: its page is gone
  EXPECT_EQ(outline[2].page, 0);   // Gamma: Page 3, by name
  EXPECT_EQ(saved.named_destination_page("alpha"), 1);
  EXPECT_EQ(saved.named_destination_page("gamma"), 0);
  EXPECT_EQ(saved.named_destination_page("beta"), std::nullopt);
  EXPECT_LT(bytes.size() * 10, moved.size()) << "the deleted page's content was carried into the file";
  // The live document is untouched by the copy.
  EXPECT_EQ(pdftest::labels(doc), QStringList({"Page 3", "Page 1"}));
  EXPECT_EQ(doc.named_destination_page("beta"), std::nullopt);
}

TEST(PdfRedact, RemovesTextAndImagePixelsUnderTheRectanglesOnly) {
  testpdf::PageSpec spec;
  spec.lines = QStringList{"Hidden words here", "Visible words stay"};
  Document doc = PdfBuilder().page(spec).document();
  QImage black(100, 100, QImage::Format_RGB32);
  black.fill(Qt::black);
  doc.insert_image(0, QRectF(300, 300, 100, 100), black, pdf::ImageFit::Stretch);

  // Line 0 has its baseline at y 72, line 1 at 90 (12 pt Helvetica).
  doc.remove_content_under(0, {QRectF(60, 58, 300, 18), QRectF(300, 300, 50, 100)});

  const QString text = doc.page_text(0);
  EXPECT_FALSE(text.contains("Hidden")) << text.toStdString();
  EXPECT_TRUE(text.contains("Visible words stay")) << text.toStdString();
  EXPECT_TRUE(doc.search(0, "Hidden").empty());
  EXPECT_EQ(doc.search(0, "Visible").size(), 1u);

  const QImage page = doc.render(0, 1.0);
  EXPECT_FALSE(pdftest::is_dark(page.pixel(320, 350))) << "pixels under the rectangle are blanked";
  EXPECT_TRUE(pdftest::is_dark(page.pixel(380, 350))) << "pixels beside it stay";
  // No mark is drawn where the text was.
  EXPECT_EQ(pdftest::dark_pixels(page, QRect(60, 58, 300, 18)), 0);
}

// A cover hides one line between two others at the usual leadings, its edges
// just touching the neighbours (below the line above's baseline, above the
// line below's capitals): only the hidden line goes, in the text and in the
// ink; the neighbours' ink outside the cover is drawn exactly as before.
TEST(PdfRedact, ACoverBetweenTwoLinesTakesOnlyTheLineItHides) {
  const double cap_height = 0.718 * 12;  // Helvetica capitals at 12 pt
  struct Case {
    double leading;
    double below_baseline;  // cover top under the line above's baseline
    double above_capitals;  // cover bottom over the line below's capitals
  };
  const Case cases[] = {
      {12, 0.3, 0.1}, {13, 1.3, 0.1}, {14, 1.3, 0.1}, {14, 0.1, 1.0}, {15, 1.3, 0.5}, {16, 1.3, 0.1},
      {16, 0.5, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("leading %1, margins %2 / %3")
                     .arg(c.leading)
                     .arg(c.below_baseline)
                     .arg(c.above_capitals)
                     .toStdString());
    Document doc = Document::new_document();
    doc.new_page(-1, QSizeF(595, 842));
    const double upper = 100;
    const double middle = upper + c.leading;
    const double lower = middle + c.leading;
    doc.insert_text(0, QPointF(72, upper), QStringLiteral("Keep gyp jumpy quay pg"), 12);
    doc.insert_text(0, QPointF(72, middle), QStringLiteral("HIDDEN middle words"), 12);
    doc.insert_text(0, QPointF(72, lower), QStringLiteral("KEEP THESE CAPITALS Ok"), 12);
    const QRectF cover(60, upper + c.below_baseline, 300,
                       (lower - cap_height - c.above_capitals) - (upper + c.below_baseline));
    ASSERT_GT(cover.height(), 0);
    const double scale = 4;
    const QImage before = doc.render(0, scale, std::nullopt, std::nullopt, QImage::Format_RGB32);

    doc.remove_content_under(0, {cover});

    const QString text = doc.page_text(0);
    EXPECT_FALSE(text.contains("HIDDEN")) << text.toStdString();
    EXPECT_FALSE(text.contains("middle")) << text.toStdString();
    EXPECT_TRUE(text.contains("Keep gyp jumpy quay pg")) << text.toStdString();
    EXPECT_TRUE(text.contains("KEEP THESE CAPITALS Ok")) << text.toStdString();

    const QImage after = doc.render(0, scale, std::nullopt, std::nullopt, QImage::Format_RGB32);
    const QRect hidden = QRectF(cover.x() * scale, cover.y() * scale, cover.width() * scale,
                                cover.height() * scale)
                             .toAlignedRect()
                             .adjusted(-1, -1, 1, 1);
    int changed_outside = 0;
    int ink_outside = 0;
    for (int y = 0; y < before.height(); ++y) {
      const QRgb* was = reinterpret_cast<const QRgb*>(before.constScanLine(y));
      const QRgb* now = reinterpret_cast<const QRgb*>(after.constScanLine(y));
      for (int x = 0; x < before.width(); ++x) {
        if (hidden.contains(x, y)) continue;
        if (pdftest::is_dark(was[x])) ++ink_outside;
        if (std::abs(qGray(was[x]) - qGray(now[x])) > 40) ++changed_outside;
      }
    }
    EXPECT_GT(ink_outside, 1000) << "the neighbouring lines show outside the cover";
    EXPECT_EQ(changed_outside, 0) << "ink of the neighbouring lines went";
    const QRect middle_band = QRectF(cover.x() * scale, (middle - cap_height) * scale, cover.width() * scale,
                                     (cap_height + 2) * scale)
                                  .toAlignedRect();
    EXPECT_GT(pdftest::dark_pixels(before, middle_band), 100);
    EXPECT_EQ(pdftest::dark_pixels(after, middle_band), 0) << "the hidden line left ink";
  }
}

// Equal pages share their content once a save merged them; taking text away
// under a rectangle on one must leave the other page whole.
TEST(PdfRedact, APageSharingItsContentKeepsItsTwinWhole) {
  testpdf::PageSpec spec;
  spec.lines = QStringList{"Shared words"};
  const Document one = PdfBuilder().page(spec).document();
  Document twins = Document::new_document();
  twins.insert_pages_from(one);
  twins.insert_pages_from(one);
  Document saved = Document::open_bytes(twins.save_to_bytes());
  saved.remove_content_under(0, {QRectF(60, 58, 300, 18)});
  EXPECT_FALSE(saved.page_text(0).contains("Shared"));
  EXPECT_TRUE(saved.page_text(1).contains("Shared words"));
  // And once more through a file written after the change.
  const Document again = Document::open_bytes(saved.save_to_bytes());
  EXPECT_FALSE(again.page_text(0).contains("Shared"));
  EXPECT_TRUE(again.page_text(1).contains("Shared words"));
}

// Rectangles are in page space as shown, whatever /Rotate or the MediaBox origin.
TEST(PdfRedact, TurnedAndShiftedPagesLoseTheTextWhereShown) {
  struct Case {
    int rotate;
    QPointF origin;
  };
  for (const Case& c : {Case{90, {0, 0}}, Case{180, {0, 0}}, Case{0, {100, 200}}}) {
    SCOPED_TRACE(c.rotate);
    testpdf::PageSpec spec;
    spec.lines = QStringList{"Hidden words here", "Visible words stay"};
    spec.rotate = c.rotate;
    spec.mediabox_origin = c.origin;
    Document doc = PdfBuilder().page(spec).document();
    ASSERT_TRUE(doc.page_text(0).contains("Hidden"));
    doc.remove_content_under(0, {QRectF(60, 58, 300, 18)});
    const QString text = doc.page_text(0);
    EXPECT_FALSE(text.contains("Hidden")) << text.toStdString();
    EXPECT_TRUE(text.contains("Visible words stay")) << text.toStdString();
  }
}

namespace {

// Labels belong to pages: a page keeps its label when pages before it go,
// when it moves, and when pages are put in before it.
TEST(PdfPageLabels, EachPageKeepsItsLabel) {
  struct Case {
    const char* name;
    std::function<void(Document&)> change;
    QStringList expected;
  };
  const Case cases[] = {
      {"delete the first", [](Document& d) { d.delete_page(0); }, {"A-5", "A-6"}},
      {"delete the middle", [](Document& d) { d.delete_page(1); }, {"i", "A-6"}},
      {"move the last first", [](Document& d) { d.move_page(2, 0); }, {"A-6", "i", "A-5"}},
      {"move the first last", [](Document& d) { d.move_page(0, 2); }, {"A-5", "A-6", "i"}},
      {"a new page continues the one before it",
       [](Document& d) { d.new_page(1, QSizeF(595, 842)); },
       {"i", "ii", "A-5", "A-6"}},
      {"pages put first have none",
       [](Document& d) { d.insert_pages_from(PdfBuilder().numbered_pages(2).document(), 0); },
       {"", "", "i", "A-5", "A-6"}},
  };
  const auto labels = [](const Document& d) {
    QStringList out;
    for (int i = 0; i < d.page_count(); ++i) out << d.page_label(i);
    return out;
  };
  for (const Case& c : cases) {
    Document doc = Document::open_bytes(testpdf::structured_pdf());
    c.change(doc);
    EXPECT_EQ(labels(doc), c.expected) << c.name;
    EXPECT_EQ(labels(Document::open_bytes(doc.save_to_bytes())), c.expected) << c.name << " (saved)";
  }
  // A document without labels gets none.
  Document plain = PdfBuilder().numbered_pages(3).document();
  plain.move_page(0, 2);
  plain.delete_page(0);
  EXPECT_EQ(labels(plain), QStringList({"", ""}));
}

}  // namespace
