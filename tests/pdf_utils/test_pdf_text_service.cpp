// Searchable text of a PDF file for the case index.
#include <gtest/gtest.h>

#include <QImage>
#include <iostream>
#include <thread>

#include "platform/process_runner.h"
#include "support/pdf_builder.h"
#include "support/temp_folder.h"
#include "utils/pdf_text_service.h"

using platform::ProcessRequest;
using platform::ProcessResult;
using platform::RecordingProcessRunner;
using testsupport::TempFolder;

namespace {

// Checks which text a PDF file gives to the index and which source label comes with it: "native"
// for text in the file, "ocr" for text read from pictures, "empty" when neither yields anything.
// Most OCR tests replace the process runner for their scope with a recording one, which answers in
// place of tesseract and keeps the requests, so both the text and the number of engine runs can be
// checked. One test uses the real engine, and another compares several threads with a single run.
const QString kTesseract = QStringLiteral("/usr/bin/tesseract");

// Pages that hold a picture and no text, as a scanner makes them.
QString write_scanned_pdf(const QString& path, int pages) {
  // Each page is 120 x 90 points and holds only a grey picture, so there is no native text to
  // find. The OCR test relies on this page size when it checks the size of the picture sent.
  pdf::Document doc = pdf::Document::new_document();
  QImage picture(60, 40, QImage::Format_RGB32);
  picture.fill(Qt::darkGray);
  for (int i = 0; i < pages; ++i) {
    const int p = doc.new_page(-1, QSizeF(120, 90));
    doc.insert_image(p, QRectF(10, 10, 100, 70), picture);
  }
  doc.save_to_path(path);
  return path;
}

// Tells the one request that asks whether the engine works from the requests that read a page. The
// fake runners answer the two differently.
bool is_version_query(const ProcessRequest& r) { return r.arguments == QStringList{"--version"}; }

TEST(IndexPdfFile, NativeTextOfNonBlankPagesInOrder) {
  TempFolder tmp;
  testpdf::PdfBuilder builder;
  testpdf::PageSpec first;
  first.lines = {QStringLiteral("Statement of claim, first page")};
  testpdf::PageSpec blank;
  testpdf::PageSpec last;
  last.lines = {QStringLiteral("Relief sought on the last page")};
  // The upper-case extension is part of the test: the file must still count as a PDF.
  const QString file =
      builder.page(first).page(blank).page(last).write(tmp.file(QStringLiteral("claim.PDF")));

  const auto [text, source] = pdf_text::index_pdf_file(file);
  EXPECT_EQ(source, QStringLiteral("native"));
  EXPECT_TRUE(text.startsWith(QStringLiteral("Statement of claim")));
  EXPECT_LT(text.indexOf(QStringLiteral("Statement")), text.indexOf(QStringLiteral("Relief")));
  // The blank page adds no separator of its own.
  const pdf::Document document = pdf::Document::open_file(file);
  // Exactly one line break joins pages 0 and 2. A separator for the blank page would make it two
  // and fail here.
  EXPECT_EQ(text, (document.page_text(0) + QLatin1Char('\n') + document.page_text(2)).trimmed());
}

TEST(IndexPdfFile, EverythingElseIsEmpty) {
  TempFolder tmp;
  testpdf::PageSpec tiny;
  // Five characters of real text are not enough to count as native, so this file ends up empty
  // although it can be read without trouble.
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
  // No program is registered, so the lookup finds no engine. Without this replacement the result
  // could depend on whether tesseract is installed on the machine running the test.
  RecordingProcessRunner no_ocr_engine;
  platform::ScopedSeam<platform::ProcessRunner> seam(no_ocr_engine);
  // The file named pages.txt holds a valid PDF and is refused for its name alone. Missing, damaged
  // and locked files must come back as an ordinary empty result, with no exception reaching the
  // caller.
  for (const auto& c : cases) {
    const auto [text, source] = pdf_text::index_pdf_file(c.file);
    EXPECT_TRUE(text.isEmpty()) << c.name;
    EXPECT_EQ(source, QStringLiteral("empty")) << c.name;
  }
}

TEST(IndexPdfFile, ScannedFilesAreReadByOcrForTheirFirstFortyPages) {
  TempFolder tmp;
  const QString scanned = write_scanned_pdf(tmp.file("scan.pdf"), 45);
  RecordingProcessRunner runner;
  runner.add_program("tesseract", kTesseract);
  // Counts page reads only, since the version query returns before the increment. The number goes
  // into the answer, so the joined text shows the order of the calls.
  int page = 0;
  runner.on_run(kTesseract, [&](const ProcessRequest& r) {
    if (is_version_query(r)) return RecordingProcessRunner::exited(0, "tesseract 5.3.0");
    ++page;
    // Every third page reads as blank and adds nothing.
    return RecordingProcessRunner::exited(
        0, page % 3 == 0 ? "  \n" : QByteArray("words of page ") + QByteArray::number(page) + "\n");
  });
  // Declared after the runner and therefore destroyed before it, so the replacement does not
  // outlast the object it points to.
  platform::ScopedSeam<platform::ProcessRunner> seam(runner);

  const auto [text, source] = pdf_text::index_pdf_file(scanned);
  EXPECT_EQ(source, "ocr");
  // Page 3 reads as blank, so page 4 follows page 2 directly with a single line break. Page 40 is
  // not a multiple of three and therefore ends the text.
  EXPECT_TRUE(text.startsWith("words of page 1\nwords of page 2\nwords of page 4"));
  EXPECT_TRUE(text.endsWith("words of page 40"));
  const auto runs = runner.runs();
  // Stops the test on a wrong count, because the next line takes the second entry. Entry 0 is the
  // version query and entry 1 the first page.
  ASSERT_EQ(runs.size(), 41u) << "the version, then the first 40 pages only";
  const ProcessRequest& read = runs[1];
  EXPECT_EQ(read.arguments, QStringList({"stdin", "stdout", "-l", "heb+eng+ara"}));
  EXPECT_EQ(read.timeout_ms, pdf_text::OCR_PAGE_TIMEOUT_MS);
  ASSERT_TRUE(read.environment);
  EXPECT_EQ(read.environment->value("OMP_THREAD_LIMIT"), "1") << "one engine thread per page";
  // The page travels as PNG data on standard input, matching the "stdin" argument. Its size is 2 x
  // 120 by 2 x 90 pixels.
  const QImage sent = QImage::fromData(read.standard_input, "PNG");
  EXPECT_EQ(sent.size(), QSize(240, 180)) << "drawn at twice the page size";

  // Native text is never sent to the engine; with OCR not allowed nothing runs.
  const auto native =
      pdf_text::index_pdf_file(testpdf::PdfBuilder().numbered_pages(2).write(tmp.file("text.pdf")));
  EXPECT_EQ(native.second, "native");
  // The second argument forbids OCR, so the same scan that gave text above is now empty. The
  // unchanged count of 41 covers this call and the native file before it.
  EXPECT_EQ(pdf_text::index_pdf_file(scanned, false), std::make_pair(QString(), QString("empty")));
  EXPECT_EQ(runner.runs().size(), 41u);
}

TEST(IndexPdfFile, AMissingSilentOrSlowEngineLeavesTheFileEmpty) {
  TempFolder tmp;
  const QString scanned = write_scanned_pdf(tmp.file("scan.pdf"), 3);
  struct Case {
    const char* name;
    bool installed;
    ProcessResult version;
    ProcessResult page;
    // Engine runs expected for the three-page scan: none without a program, one when the version
    // query fails, and 1 + 3 = 4 when the query succeeds. The four also show that a page that
    // fails or times out does not stop the pages after it.
    size_t runs;
  };
  const Case cases[] = {
      {"not installed", false, {}, {}, 0},
      {"no answer to the version query", true, RecordingProcessRunner::exited(1), {}, 1},
      {"every page past its time limit", true, RecordingProcessRunner::exited(0, "tesseract 5"),
       RecordingProcessRunner::timed_out(), 4},
      {"missing language data", true, RecordingProcessRunner::exited(0, "tesseract 5"),
       RecordingProcessRunner::exited(1, {}, "Failed loading language 'heb'"), 4},
  };
  for (const Case& c : cases) {
    // A new runner for each case, so the recorded runs start from zero and no answer carries over.
    RecordingProcessRunner runner;
    if (c.installed) runner.add_program("tesseract", kTesseract);
    runner.on_run(kTesseract,
                  [&](const ProcessRequest& r) { return is_version_query(r) ? c.version : c.page; });
    platform::ScopedSeam<platform::ProcessRunner> seam(runner);
    EXPECT_EQ(pdf_text::index_pdf_file(scanned), std::make_pair(QString(), QString("empty"))) << c.name;
    EXPECT_EQ(runner.runs().size(), c.runs) << c.name;
  }
}

TEST(IndexPdfFile, WorkerThreadsEachReadTheirOwnDocument) {
  TempFolder tmp;
  const QString file = testpdf::PdfBuilder().numbered_pages(30).write(tmp.file("long.pdf"));
  // OCR is off, so the comparison covers native text alone and no engine is started from the
  // threads.
  const auto expected = pdf_text::index_pdf_file(file, false);
  ASSERT_EQ(expected.second, "native");
  std::vector<std::pair<QString, QString>> results(4);
  std::vector<std::thread> workers;
  // The results already have their full length, so no thread makes the vector grow, and each
  // writes only its own element. The index is captured by value because the loop goes on changing
  // it while the threads run.
  for (size_t i = 0; i < results.size(); ++i)
    workers.emplace_back([&, i] { results[i] = pdf_text::index_pdf_file(file, false); });
  // All threads must have ended before the results are read; joining also makes their writes
  // visible here.
  for (auto& t : workers) t.join();
  for (const auto& r : results) EXPECT_EQ(r, expected);
}

// One run of the real engine, when it is installed.
TEST(IndexPdfFile, RealOcrReadsAScannedPage) {
  platform::SystemProcessRunner real;
  // The lookup comes before any page is built, so a machine without the engine reports a skipped
  // test, not a failed one.
  if (real.find_program("tesseract").isEmpty()) {
    std::cout << "tesseract not installed: real OCR run skipped\n";
    GTEST_SKIP();
  }
  platform::ScopedSeam<platform::ProcessRunner> seam(real);
  TempFolder tmp;
  // A page of printed words turned into a picture of itself.
  pdf::Document printed = pdf::Document::new_document();
  printed.new_page(-1, QSizeF(420, 120));
  printed.insert_text(0, QPointF(20, 70), "SETTLEMENT AGREEMENT", 28);
  // Three times the page size gives 1260 x 360 pixels, which keeps the letters sharp. The second
  // page has the same size as the first, so the picture fills it without distortion.
  const QImage picture = printed.render(0, 3.0);
  pdf::Document scan = pdf::Document::new_document();
  scan.new_page(-1, QSizeF(420, 120));
  scan.insert_image(0, QRectF(0, 0, 420, 120), picture);
  scan.save_to_path(tmp.file("scan.pdf"));

  const auto [text, source] = pdf_text::index_pdf_file(tmp.file("scan.pdf"));
  EXPECT_EQ(source, "ocr");
  // Only one of the two printed words is required, which leaves room for a misread elsewhere on
  // the page.
  EXPECT_TRUE(text.contains("SETTLEMENT")) << text.toStdString();
}

}  // namespace
