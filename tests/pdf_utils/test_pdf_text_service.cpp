// Searchable text of a PDF file for the case index.
#include <gtest/gtest.h>

#include "support/pdf_builder.h"
#include "support/temp_folder.h"
#include "utils/pdf_text_service.h"

using testsupport::TempFolder;

namespace {

TEST(IndexPdfFile, NativeTextOfNonBlankPagesInOrder) {
  TempFolder tmp;
  testpdf::PdfBuilder builder;
  testpdf::PageSpec first;
  first.lines = {QStringLiteral("Statement of claim, first page")};
  testpdf::PageSpec blank;
  testpdf::PageSpec last;
  last.lines = {QStringLiteral("Relief sought on the last page")};
  const QString file =
      builder.page(first).page(blank).page(last).write(tmp.file(QStringLiteral("claim.PDF")));

  const auto [text, source] = pdf_text::index_pdf_file(file);
  EXPECT_EQ(source, QStringLiteral("native"));
  EXPECT_TRUE(text.startsWith(QStringLiteral("Statement of claim")));
  EXPECT_LT(text.indexOf(QStringLiteral("Statement")), text.indexOf(QStringLiteral("Relief")));
  // The blank page adds no separator of its own.
  const pdf::Document document = pdf::Document::open_file(file);
  EXPECT_EQ(text, (document.page_text(0) + QLatin1Char('\n') + document.page_text(2)).trimmed());
}

TEST(IndexPdfFile, EverythingElseIsEmpty) {
  TempFolder tmp;
  testpdf::PageSpec tiny;
  tiny.lines = {QStringLiteral("short")};  // fewer than 12 characters
  const struct {
    const char* name;
    QString file;
  } cases[] = {
      {"missing file", tmp.file(QStringLiteral("missing.pdf"))},
      {"not a pdf name",
       testpdf::PdfBuilder().numbered_pages(1).write(tmp.file(QStringLiteral("pages.txt")))},
      {"corrupt", tmp.write(QStringLiteral("corrupt.pdf"), testpdf::corrupt_pdf_bytes())},
      {"password", tmp.write(QStringLiteral("locked.pdf"), testpdf::password_protected_pdf())},
      {"too little text", testpdf::PdfBuilder().page(tiny).write(tmp.file(QStringLiteral("tiny.pdf")))},
      {"a folder", tmp.mkdir(QStringLiteral("folder.pdf"))},
  };
  for (const auto& c : cases) {
    const auto [text, source] = pdf_text::index_pdf_file(c.file);
    EXPECT_TRUE(text.isEmpty()) << c.name;
    EXPECT_EQ(source, QStringLiteral("empty")) << c.name;
  }
}

}  // namespace
