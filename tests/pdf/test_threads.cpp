// The engine used from several threads at once, each with its own document.
// Run under ThreadSanitizer by `make sanitize`.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "pdf/document.h"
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
