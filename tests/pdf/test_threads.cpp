// The engine used from several threads at once, each with its own document.
// Run under ThreadSanitizer by `make sanitize`.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "pdf/document.h"
#include "pdf/page_drawing.h"
#include "pdf_test_util.h"
#include "support/pdf_builder.h"

using pdf::Document;
using testpdf::PdfBuilder;

TEST(PdfThreads, TwoThreadsWorkOnTheirOwnDocuments) {
  std::atomic<int> failures{0};
  auto work = [&failures](int id) {
    try {
      for (int round = 0; round < 3; ++round) {
        Document doc = PdfBuilder().numbered_pages(4).document();
        doc.insert_textbox(0, QRectF(50, 300, 400, 60), QString::fromUtf8("שלום %1 مرحبا").arg(id));
        doc.move_page(0, 3);
        const Document copy = Document::open_bytes(doc.save_to_bytes());
        for (int i = 0; i < copy.page_count(); ++i) {
          if (copy.render(i, 0.5).isNull()) ++failures;
        }
        if (copy.page_text(0).trimmed() != "Page 2") ++failures;
        if (copy.search(3, "Page 1").size() != 1) ++failures;
      }
    } catch (const std::exception& e) {
      ADD_FAILURE() << "thread " << id << ": " << e.what();
      ++failures;
    }
  };
  std::thread a(work, 1);
  std::thread b(work, 2);
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
}

namespace {

// A PDF file of the given objects (object k + 1 is objects[k]; object 1 is the catalog).
QByteArray raw_pdf(const QList<QByteArray>& objects) {
  QByteArray out = "%PDF-1.4\n";
  QList<qsizetype> offsets;
  for (int k = 0; k < objects.size(); ++k) {
    offsets << out.size();
    out += QByteArray::number(k + 1) + " 0 obj\n" + objects[k] + "\nendobj\n";
  }
  const qsizetype xref = out.size();
  out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const qsizetype offset : offsets)
    out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
  out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
  return out;
}

QByteArray stream(const QByteArray& data) {
  return "<< /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A PDF whose pages carry their font as a dictionary inside the page (not by
// reference), after `padding` unused objects, so its page objects have numbers
// beyond the end of a smaller file's cross-reference table.
QByteArray direct_font_pdf(int pages, int padding) {
  QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
  QByteArray kids;
  for (int i = 0; i < pages; ++i) kids += QByteArray::number(3 + padding + 2 * i) + " 0 R ";
  objects << "<< /Type /Pages /Count " + QByteArray::number(pages) + " /Kids [" + kids + "] >>";
  for (int k = 0; k < padding; ++k) objects << "<< /Unused " + QByteArray::number(k) + " >>";
  for (int i = 0; i < pages; ++i) {
    objects
        << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " +
               QByteArray::number(objects.size() + 2) +
               " 0 R /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
               ">> >>";
    objects << stream("BT /F1 12 Tf 20 100 Td (Page " + QByteArray::number(i + 1) + ") Tj ET");
  }
  return raw_pdf(objects);
}

// One page filled with colour 0 of an indexed colour space written inside the
// page; its one-entry palette is object 5, holding the three bytes of `rgb`.
QByteArray indexed_colour_pdf(const QByteArray& rgb) {
  return raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
                  "/Resources << /ColorSpace << /C0 [/Indexed /DeviceRGB 0 5 0 R] >> >> >>",
                  stream("/C0 cs 0 sc 0 0 100 100 re f"), stream(rgb)});
}

// Runs body on its own thread; a body that has not finished after a minute is
// taken for a deadlock, and the test program ends there (it could not go on).
void run_or_report_deadlock(const std::function<void()>& body) {
  std::packaged_task<void()> task(body);
  std::future<void> done = task.get_future();
  std::thread worker(std::move(task));
  if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    std::fprintf(stderr, "deadlock: the engine did not return within a minute\n");
    std::_Exit(1);
  }
  worker.join();
  done.get();
}

}  // namespace

// Every open document shares MuPDF's resource store. Looking up a font given
// inside a page once locked up for good when another document's font was
// already there, and could touch that other document from this thread.
TEST(PdfThreads, DocumentsWithInlineFontsRenderSideBySide) {
  run_or_report_deadlock([] {
    const Document small = Document::open_bytes(direct_font_pdf(1, 0));
    EXPECT_FALSE(small.render(0, 1.0).isNull());
    const Document large = Document::open_bytes(direct_font_pdf(3, 50));
    for (int i = 0; i < 3; ++i) {
      const QImage image = large.render(i, 1.0);
      EXPECT_GT(pdftest::dark_pixels(image, image.rect()), 20) << "page " << i;
    }
    EXPECT_GT(pdftest::dark_pixels(small.render(0, 1.0), QRect(0, 0, 200, 200)), 20);
  });
  run_or_report_deadlock([] {
    std::atomic<int> failures{0};
    auto work = [&failures](int padding) {
      try {
        for (int round = 0; round < 5; ++round) {
          const Document doc = Document::open_bytes(direct_font_pdf(3, padding));
          for (int i = 0; i < doc.page_count(); ++i)
            if (doc.render(i, 0.5).isNull()) ++failures;
        }
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        ++failures;
      }
    };
    std::thread a(work, 0);
    std::thread b(work, 40);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
  });
}

// Two files whose pages name "the colour space with palette 5 0 R" in the same
// words: each palette is its own file's object 5, and each page gets its own.
TEST(PdfThreads, ResourcesOfOneDocumentAreNotTakenForAnothers) {
  const Document red = Document::open_bytes(indexed_colour_pdf(QByteArray("\xff\x00\x00", 3)));
  const Document blue = Document::open_bytes(indexed_colour_pdf(QByteArray("\x00\x00\xff", 3)));
  EXPECT_EQ(red.render(0, 0.5).pixelColor(25, 25), QColor(255, 0, 0));
  EXPECT_EQ(blue.render(0, 0.5).pixelColor(25, 25), QColor(0, 0, 255));
  EXPECT_EQ(red.render(0, 0.5).pixelColor(25, 25), QColor(255, 0, 0));
}

// The page view of a changed document: pages recorded on the document's thread
// are drawn on another while the document's thread goes on changing pages,
// recording and drawing others and reading text. Run under ThreadSanitizer.
TEST(PdfThreads, DrawingsOfAChangedDocumentRenderWhileItsThreadChangesPages) {
  Document doc = PdfBuilder().numbered_pages(12).document();
  doc.rotate_page(3, 90);
  std::vector<pdf::PageDrawing> drawings;
  std::vector<QImage> expected;
  for (int i = 0; i < 6; ++i) {
    drawings.push_back(pdf::PageDrawing::record(doc, i));
    expected.push_back(doc.render(i, 0.5, std::nullopt, std::nullopt, QImage::Format_RGB32));
  }
  std::vector<QImage> drawn(drawings.size());
  std::thread drawer([&] {
    for (int round = 0; round < 4; ++round)
      for (size_t i = 0; i < drawings.size(); ++i) drawn[i] = drawings[i].render(0.5);
  });
  for (int round = 0; round < 4; ++round) {
    doc.rotate_page(8, 90);
    doc.move_page(11, 6);
    EXPECT_FALSE(pdf::PageDrawing::record(doc, 7).render(0.25).isNull());
    EXPECT_FALSE(doc.page_text(9).isEmpty());
  }
  doc.delete_page(0);
  doc.delete_page(0);
  drawer.join();
  for (size_t i = 0; i < drawings.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(drawn[i], expected[i]);
  }
}
