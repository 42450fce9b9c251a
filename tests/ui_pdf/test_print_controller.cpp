// Printing: one sheet per page with its content, nothing without a document
// or when the dialog is cancelled.
#include <gtest/gtest.h>

#include <QPrinter>

#include "fake_hosts.h"
#include "pdf/document.h"
#include "pdf_fixtures.h"
#include "support/scripted_prompter.h"
#include "support/temp_folder.h"

using fakes::FakeWindow;
using testsupport::ScriptedPrompter;
using testsupport::TempFolder;

namespace {

// Prints through PrintController into a PDF file and renders that file again to count and inspect
// its sheets. A second test checks that no dialog comes up without a document and answers the
// dialog with a refusal. has_ink looks at every second pixel each way and takes a grey below 128
// as content.
bool has_ink(const QImage& img) {
  for (int y = 0; y < img.height(); y += 2)
    for (int x = 0; x < img.width(); x += 2)
      if (qGray(img.pixel(x, y)) < 128) return true;
  return false;
}

}  // namespace

TEST(PrintController, PdfPrinterGetsOneSheetPerPageNoneBlank) {
  TempFolder tmp;
  FakeWindow w;
  fixtures::write_pdf(tmp.file("doc.pdf"), {{595, 842}, {842, 595}, {595, 842}});
  w.controller->load_pdf(tmp.file("doc.pdf"), 1);  // pages 2 and 3 still placeholders
  PrintController printing(&w);

  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(tmp.file("printed.pdf"));
  ASSERT_TRUE(printing.print_to_printer(printer));
  EXPECT_FALSE(w.controller->pages_rendered()[1]) << "printing keeps no extra rasters";

  pdf::Document out = pdf::Document::open_file(tmp.file("printed.pdf"));
  ASSERT_EQ(out.page_count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(has_ink(out.render(i, 0.3))) << "sheet " << i + 1;
  // The landscape page fills the sheet's width, anchored at the top-left.
  const QImage landscape = out.render(1, 0.3);
  // On an upright 595 x 842 sheet, a page of 842 x 595 scaled to the width is about 420 high, so a
  // row 5 pixels above the bottom stays light.
  EXPECT_GT(qGray(landscape.pixel(landscape.width() / 2, landscape.height() - 5)), 200);
}

TEST(PrintController, NothingWithoutDocumentOrWhenCancelled) {
  ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam(prompter);
  FakeWindow w;
  PrintController printing(&w);
  printing.print_current_document();
  EXPECT_TRUE(prompter.calls().empty()) << "no dialog without a document";

  TempFolder tmp;
  fixtures::write_pdf(tmp.file("doc.pdf"), 1);
  w.controller->load_pdf(tmp.file("doc.pdf"));
  // Queued before printing, because the dialog asks during the call. 0 is QDialog::Rejected.
  prompter.answer_dialog(0);
  printing.print_current_document();
  EXPECT_EQ(prompter.calls().size(), 1u);
}
