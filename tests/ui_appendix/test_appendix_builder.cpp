// The bundle builder on documents built in code: the page plan, the contents
// pages and covers read back by text extraction, page numbers at every foot,
// right-to-left names, page sizes, files that cannot be placed, and the
// temporary file the result is read from.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "controllers/appendix_controller.h"
#include "controllers/pdf_controller.h"
#include "pdf/document.h"
#include "platform/errors.h"
#include "platform/format_rules.h"
#include "platform/paths.h"
#include "support/pdf_builder.h"
#include "support/temp_folder.h"

using testpdf::PdfBuilder;
using testsupport::TempFolder;

namespace {

// The tests write small source files, open a main document in the controller, build a bundle over
// it and then inspect the resulting document's text, page sizes, pixels and backing file. A bundle
// runs in a fixed order: the original pages, the contents pages, then for each appendix a cover
// followed by its files. Page arguments to pdf::Document count from 0, while printed numbers and
// the appendix info count from 1, so index 4 is page 5. The fixture sends result files to a folder
// of its own, which lets a test count what a build leaves behind. The constant is the label
// printed before page numbers in the contents.
const QString kGershayimPage = QString::fromUtf8("ע״מ");

QString write_png(const TempFolder& tmp, const QString& name, int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  // A plain blue that cannot be mistaken for white paper: the pixel checks rely on its low red
  // (30) and high blue (200).
  img.fill(QColor(30, 90, 200));
  const QString path = tmp.file(name);
  EXPECT_TRUE(img.save(path, "PNG"));
  return path;
}

// Keeps the files in the order given and lists each under its bare name, so a path ending in
// /one.pdf appears as one.pdf.
AppendixItem item(const QString& name, const QStringList& paths) {
  AppendixItem out;
  out.appendix_name = name;
  for (const QString& p : paths) out.files.append({p, QFileInfo(p).fileName(), 1});
  return out;
}

// Extracted Hebrew or Arabic may come back as presentation forms; NFKC folds these into the
// ordinary letters that the expected strings use.
QString page_text(const pdf::Document& doc, int page) { return platform::nfkc(doc.page_text(page)); }

QString foot_number(const pdf::Document& doc, int page) {
  const QSizeF s = doc.page_size(page);
  // Reads a strip 100 points wide around the middle, from 40 to 10 points above the bottom edge.
  // On a 595 x 842 page that is x 247.5 to 347.5 and y 802 to 832.
  return doc.text_in_rect(page, QRectF(s.width() / 2 - 50, s.height() - 40, 100, 30)).trimmed();
}

class AppendixBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override { AppendixController::set_result_folder_for_tests(results.path()); }
  // The setting is static and outlives the fixture, so it is replaced here, before the folder it
  // names is deleted.
  void TearDown() override { AppendixController::set_result_folder_for_tests({}); }

  // Opens the built document in the controller from a file.
  void open(const PdfBuilder& builder) {
    // The same path is used each time, so a test that opens documents in a loop overwrites the
    // earlier file.
    builder.write(tmp.file("doc.pdf"));
    pdf.load_pdf(tmp.file("doc.pdf"), 0);
  }
  QStringList result_files() const { return QDir(results.path()).entryList(QDir::Files); }

  TempFolder tmp;
  TempFolder results;
  // Declared last so that it is destroyed first, while the folder holding its document's backing
  // file still exists.
  PDFController pdf;
};

}  // namespace

TEST_F(AppendixBuilderTest, NinePageBundleHasContentsCoversRangesAndNumbers) {
  open(PdfBuilder().numbered_pages(3));
  const QString two_pages =
      PdfBuilder().labelled_page("Exhibit alpha").labelled_page("Exhibit beta").write(tmp.file("two.pdf"));
  const QString image = write_png(tmp, "photo.png", 300, 200);
  AppendixController builder(&pdf);
  const int placed = builder.create_appendix_document(
      {item(QString::fromUtf8("חוזה שכירות"), {two_pages}), item("Photo", {image})}, AppendixSettings{});
  EXPECT_EQ(placed, 2);

  // Fetched only after the build, because the bundle takes the place of the document that was
  // open.
  const pdf::Document& doc = *pdf.document();
  // 3 original pages + 1 contents page + a cover with 2 pages + a cover with 1 page = 9.
  ASSERT_EQ(doc.page_count(), 9);
  for (int p = 0; p < 9; ++p) EXPECT_EQ(foot_number(doc, p), QString::number(p + 1)) << "page " << p + 1;

  const QString contents = page_text(doc, 3);
  // An entry names its cover page and its content pages separately: cover 5 with content 6-7, then
  // cover 8 with the single page 9.
  for (const QString& piece :
       {AppendixController::default_contents_title(), QString::fromUtf8("1. חוזה שכירות"),
        kGershayimPage + " 5", kGershayimPage + " 6-7", kGershayimPage + " 8", kGershayimPage + " 9"})
    EXPECT_TRUE(contents.contains(piece)) << piece.toStdString() << "\n" << contents.toStdString();
  // A one-page content is its page, not a range from it to itself.
  EXPECT_FALSE(contents.contains("9-9")) << contents.toStdString();
  EXPECT_TRUE(page_text(doc, 4).contains(QString::fromUtf8("נספח 1")));
  EXPECT_TRUE(page_text(doc, 4).contains(QString::fromUtf8("חוזה שכירות")));
  EXPECT_TRUE(page_text(doc, 5).contains("Exhibit alpha"));
  EXPECT_TRUE(page_text(doc, 6).contains("Exhibit beta"));
  EXPECT_TRUE(page_text(doc, 7).contains(QString::fromUtf8("נספח 2")));
  // The photo has no text to search for, so its page is recognised by the one image on it.
  EXPECT_EQ(doc.page_images(8).size(), 1u);

  const QList<AppendixInfo>& info = builder.get_appendix_info();
  ASSERT_EQ(info.size(), 2);
  EXPECT_EQ(info[0].title_page, 5);
  EXPECT_EQ(info[0].content_start, 6);
  EXPECT_EQ(info[0].content_pages, 2);
  EXPECT_EQ(info[1].title_page, 8);
  EXPECT_EQ(info[1].content_pages, 1);
  // The end page is inclusive: content that starts on page 9 and is 1 page long also ends on 9.
  EXPECT_EQ(builder.appendix_items[1].content_end, 9);
  EXPECT_EQ(builder.original_page_count, 3);
}

TEST_F(AppendixBuilderTest, TenAppendicesOnA4ContinueOnASecondContentsPage) {
  open(PdfBuilder().numbered_pages(1));
  const QString one = PdfBuilder().labelled_page("Attached").write(tmp.file("one.pdf"));
  QList<AppendixItem> items;
  // The same file serves all ten appendices; a repeated path is placed again each time.
  for (int i = 1; i <= 10; ++i) items << item(QStringLiteral("Exhibit %1").arg(i), {one});
  AppendixController builder(&pdf);
  ASSERT_EQ(builder.create_appendix_document(items, AppendixSettings{}), 10);

  const pdf::Document& doc = *pdf.document();
  // 1 page, 2 contents pages, 10 x (cover + 1 page).
  ASSERT_EQ(doc.page_count(), 1 + 2 + 20);
  const int per_page = AppendixController::contents_entries_per_page(842);
  // The first page's entries start at 180 and are 100 points apart, so six end at 780, while a
  // seventh would reach 880, beyond the page height of 842. Ten entries therefore split into 6 and
  // 4.
  EXPECT_EQ(per_page, 6);
  for (int n = 1; n <= 10; ++n) {
    // Each appendix takes two pages after the first three, so the covers fall on 4, 6, 8 and so on
    // up to 22, and the last content page is 23.
    const int cover = 3 + 2 * n - 1;  // 1-based: first cover is page 4
    // This is a 0-based index: the contents pages follow the single original page at index 0.
    const int contents_page = n <= per_page ? 1 : 2;
    const QString entry = page_text(doc, contents_page);
    EXPECT_TRUE(entry.contains(kGershayimPage + QStringLiteral(" %1").arg(cover + 1))) << n;
    EXPECT_FALSE(entry.contains(QStringLiteral("%1-%1").arg(cover + 1))) << n;
    EXPECT_TRUE(page_text(doc, cover - 1).contains(QStringLiteral("Exhibit %1").arg(n))) << n;
    // Every entry lies on its page, above the page number.
    const auto hits = doc.search(contents_page, QStringLiteral("Exhibit %1").arg(n));
    ASSERT_FALSE(hits.empty()) << n;
    // 842 - 40 = 802 is where the strip read by foot_number() begins, so an entry reaching lower
    // could mix with the page number.
    EXPECT_LT(hits.back().bottom(), 842 - 40) << n;
  }
  for (int p = 0; p < doc.page_count(); ++p) EXPECT_EQ(foot_number(doc, p), QString::number(p + 1));
  EXPECT_TRUE(page_text(doc, 2).contains(AppendixController::default_contents_title()));
}

TEST_F(AppendixBuilderTest, CoverNameSizeFollowsItsLength) {
  struct Case {
    int length;
    double size;
  };
  // The two lengths sit on either side of the switch: 48 characters still get 36 points, 49 drop
  // to 28.
  for (const Case& c : {Case{48, 36}, Case{49, 28}}) {
    open(PdfBuilder().numbered_pages(1));
    const QString one = PdfBuilder().labelled_page("Attached").write(tmp.file("one.pdf"));
    QString name = QStringLiteral("Lease");
    while (name.size() < c.length) name += QStringLiteral(" abcd");
    // The name grows from 5 characters in steps of 5 to 50 and is then cut to the exact length, 48
    // or 49. Neither cut leaves a space at the end.
    name = name.left(c.length);
    AppendixController builder(&pdf);
    builder.create_appendix_document({item(name, {one})}, AppendixSettings{});
    // Index 2 is the cover, after one original page and one contents page. Its foot number is 3,
    // so the search for "1" below does not pick that up.
    const auto hits = pdf.document()->search(2, "Lease");
    ASSERT_EQ(hits.size(), 1u) << c.length;
    const auto title = pdf.document()->search(2, "1");  // the cover title's number, 36 points
    ASSERT_FALSE(title.empty());
    // Comparing the name with the title on the same page cancels out the font's own line height.
    // The expected ratios are 36/36 = 1 and 28/36, about 0.78, far enough apart for a tolerance of
    // 0.05.
    EXPECT_NEAR(hits[0].height() / title[0].height(), c.size / 36.0, 0.05) << c.length;
  }
}

TEST_F(AppendixBuilderTest, HebrewArabicAndMixedNamesReadInOrderAndSitAtTheRight) {
  // Each name as its pieces come out of the page: a Latin run inside a
  // right-to-left line is extracted as a span of its own.
  const QList<QStringList> names = {{QString::fromUtf8("כתב הגנה מתוקן")},
                                    {QString::fromUtf8("عقد البيع")},
                                    {QString::fromUtf8("הסכם"), "Lease", QString::fromUtf8("מיום 2024")}};
  open(PdfBuilder().numbered_pages(1));
  const QString one = PdfBuilder().labelled_page("Attached").write(tmp.file("one.pdf"));
  QList<AppendixItem> items;
  // The pieces are joined with spaces into one name, so the third is a single line that changes
  // direction twice.
  for (const QStringList& n : names) items << item(n.join(' '), {one});
  AppendixController builder(&pdf);
  builder.create_appendix_document(items, AppendixSettings{});
  const pdf::Document& doc = *pdf.document();
  const QString contents = page_text(doc, 1);
  for (qsizetype i = 0; i < names.size(); ++i) {
    EXPECT_TRUE(contents.contains(QStringLiteral("%1. ").arg(i + 1) + names[i][0]))
        << names[i][0].toStdString() << "\n"
        << contents.toStdString();
    // The entry's first line keeps to the right half of its box (x 60 .. w - 60).
    const QRectF line(60, 180 + 100 * i, 595 - 120, 20);
    const QString first_line = platform::nfkc(doc.text_in_rect(1, line));
    for (const QString& piece : names[i]) EXPECT_TRUE(first_line.contains(piece)) << first_line.toStdString();
    // Covers x 60 to 297.5. Since this half must be empty, the pieces found in the whole line have
    // to lie in the right half.
    const QRectF left_half(60, line.top(), (595 - 120) / 2.0, line.height());
    EXPECT_TRUE(doc.text_in_rect(1, left_half).trimmed().isEmpty()) << names[i][0].toStdString();
  }
  // "1. " leads the line, at its right end; the name's first word just left of it.
  const auto hits = doc.search(1, QString::fromUtf8("מתוקן"));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_GT(hits[0].right(), 595 - 60 - 100);
  // The last 15 points of the box, x 520 to 535, where a right-to-left line begins.
  const auto number = doc.text_in_rect(1, QRectF(595 - 60 - 15, 180, 15, 20));
  EXPECT_TRUE(number.contains("1")) << number.toStdString();
}

TEST_F(AppendixBuilderTest, ALargeFirstPageSizesContentsAndCoversWhileFilesFitA4) {
  open(PdfBuilder().labelled_page("Scan", {1700, 2200}));
  const QString one = PdfBuilder().labelled_page("Attached", {612, 792}).write(tmp.file("one.pdf"));
  const QString image = write_png(tmp, "small.png", 100, 50);
  AppendixController builder(&pdf);
  builder.create_appendix_document({item("A", {one, image})}, AppendixSettings{});
  const pdf::Document& doc = *pdf.document();
  // The original page, contents, cover, the attached PDF page and the image page.
  ASSERT_EQ(doc.page_count(), 5);
  EXPECT_EQ(doc.page_size(1), QSizeF(1700, 2200));  // contents
  EXPECT_EQ(doc.page_size(2), QSizeF(1700, 2200));  // cover
  EXPECT_EQ(doc.page_size(3), QSizeF(595, 842));
  EXPECT_EQ(doc.page_size(4), QSizeF(595, 842));
  // The small image is enlarged to the full width and centred vertically.
  const QImage page = doc.render(4, 0.5);
  const QColor middle = page.pixelColor(page.width() / 2, page.height() / 2);
  EXPECT_LT(middle.red(), 80);
  // Two pixels from the left edge is 4 points in; blue there shows that the image reaches the side
  // of the page.
  EXPECT_GT(page.pixelColor(2, page.height() / 2).blue(), 150);
  // Five pixels down is 10 points, well above the image, so the paper must still be white.
  EXPECT_EQ(page.pixelColor(page.width() / 2, 5), QColor(Qt::white));
  EXPECT_EQ(foot_number(doc, 1), "2");
}

TEST_F(AppendixBuilderTest, FilesThatCannotBePlacedNameTheFileAndChangeNothing) {
  const QString good = PdfBuilder().labelled_page("Attached").write(tmp.file("good.pdf"));
  const QString broken = tmp.write("broken.pdf", testpdf::corrupt_pdf_bytes());
  const QString empty = tmp.write("empty.pdf", testpdf::zero_page_pdf());
  const QString not_image = tmp.write("scan.png", "this is not a picture");
  const QString wrong_kind = tmp.write("notes.txt", "plain text");
  struct Case {
    QString path;
    QString reason;  // part of the message after the file's name
  };
  const std::vector<Case> cases = {
      {tmp.file("missing.pdf"), "File not found"}, {broken, ""},
      {empty, "Source PDF contains no pages"},     {not_image, "Cannot decode image"},
      {tmp.file("gone.jpg"), "Image not found"},   {wrong_kind, "Cannot decode image"},
  };
  for (const Case& c : cases) {
    open(PdfBuilder().numbered_pages(2));
    pdf.set_changed(false);
    const pdf::Document* before = pdf.document();
    const QString original = pdf.original_file_path();
    AppendixController builder(&pdf);
    try {
      // The bad file comes last, after two good ones, so the failure arrives when part of the
      // bundle has already been put together.
      builder.create_appendix_document({item("A", {good}), item("B", {good, c.path})}, AppendixSettings{});
      ADD_FAILURE() << "no failure for " << c.path.toStdString();
    } catch (const RuntimeError& e) {
      // The message carries only the file's bare name, for example 'broken.pdf', and not its
      // folder.
      const QString expected = "Failed to merge appendix file '" + QFileInfo(c.path).fileName() + "': ";
      EXPECT_TRUE(e.message().startsWith(expected)) << e.message().toStdString();
      EXPECT_TRUE(e.message().contains(c.reason)) << e.message().toStdString();
    }
    // Compares addresses: the controller must still hold the very same document, not an equal copy
    // of it.
    EXPECT_EQ(pdf.document(), before);
    EXPECT_EQ(pdf.document()->page_count(), 2);
    EXPECT_EQ(pdf.original_file_path(), original);
    EXPECT_TRUE(result_files().isEmpty());
  }
}

TEST_F(AppendixBuilderTest, TheResultFileIsPrivateAndGoesWithTheDocument) {
  open(PdfBuilder().numbered_pages(1));
  // Noted before the build, to compare with the paths the controller reports once the bundle is
  // open.
  const QString own_file = pdf.current_file_path();
  const QString one = PdfBuilder().labelled_page("Attached").write(tmp.file("one.pdf"));
  AppendixController builder(&pdf);
  AppendixSettings settings;
  settings.appendix_contents_title = "  Index of exhibits  ";
  builder.create_appendix_document({item("A", {one})}, settings);
  EXPECT_TRUE(page_text(*pdf.document(), 1).contains("Index of exhibits"));

  const QStringList files = result_files();
  ASSERT_EQ(files.size(), 1);
  // The name is vesk_ followed by exactly 32 lowercase hexadecimal digits.
  EXPECT_TRUE(QRegularExpression("^vesk_[0-9a-f]{32}\\.pdf$").match(files[0]).hasMatch())
      << files[0].toStdString();
  const QString backing = QDir(results.path()).filePath(files[0]);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(backing).constData(), &st), 0);
  // The mask drops the file type bits. 0600 lets the owner read and write and gives group and
  // others nothing.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The document reports a resolved path, so the expected one is resolved too; the temporary
  // folder may be reached through a symbolic link.
  EXPECT_EQ(pdf.document()->source_path(), platform::resolve_path(backing));
  // The document keeps its own file as its name and save target.
  EXPECT_EQ(pdf.current_file_path(), own_file);
  EXPECT_EQ(pdf.original_file_path(), own_file);

  // Replaced by another document (as a save or an open does), the file goes.
  pdf.replace_document(
      std::make_unique<pdf::Document>(pdf::Document::open_bytes(pdf.document()->save_to_bytes())));
  // The replacement was read from bytes in memory and does not depend on this file, which goes
  // with the document that used it.
  EXPECT_FALSE(QFile::exists(backing));

  // Built again and then closed: the same.
  AppendixController again(&pdf);
  again.create_appendix_document({item("A", {one})}, AppendixSettings{});
  // Confirms that a file is there before the close; otherwise the empty folder afterwards would
  // prove nothing.
  ASSERT_EQ(result_files().size(), 1);
  pdf.close();
  EXPECT_TRUE(result_files().isEmpty());
}

TEST_F(AppendixBuilderTest, WithoutAFileTheBundleStaysInMemoryAndAnEmptyListChangesNothing) {
  // Adopted straight from memory, so this document has no file behind it.
  pdf.adopt_document(std::make_unique<pdf::Document>(PdfBuilder().numbered_pages(2).document()));
  const QString one = PdfBuilder().labelled_page("Attached").write(tmp.file("one.pdf"));
  AppendixController builder(&pdf);
  EXPECT_EQ(builder.create_appendix_document({}, AppendixSettings{}), 0);
  EXPECT_EQ(pdf.document()->page_count(), 2);
  EXPECT_EQ(builder.create_appendix_document({item("A", {one})}, AppendixSettings{}), 1);
  // 2 original pages + contents + cover + 1 attached page = 5.
  EXPECT_EQ(pdf.document()->page_count(), 5);
  EXPECT_TRUE(pdf.document()->source_path().isEmpty());
  EXPECT_TRUE(result_files().isEmpty());
}

// The background build: the bundle of the plain build, made on another
// thread while the caller's loop runs; a cancel, even one after the last
// step, leaves the document and the result folder as they were.
TEST_F(AppendixBuilderTest, ABuildInTheBackgroundLeavesTheCallerFreeAndCancelChangesNothing) {
  open(PdfBuilder().numbered_pages(2));
  const QString one = PdfBuilder().numbered_pages(3).write(tmp.file("one.pdf"));
  const QList<AppendixItem> items = {item("A", {one}), item("B", {one})};
  const std::thread::id caller = std::this_thread::get_id();

  // Atomic because this thread sets it while the build thread may be reading it.
  std::atomic<bool> cancel{false};
  std::mutex mutex;
  std::set<std::thread::id> progress_threads;
  int last_done = 0, last_steps = 0;
  AppendixController::BuildControl control;
  control.cancel = &cancel;
  control.progress = [&](int done, int steps) {
    // The callback runs on the build thread, so the values it shares with the test are written
    // under the mutex.
    std::lock_guard<std::mutex> lock(mutex);
    progress_threads.insert(std::this_thread::get_id());
    last_done = done;
    last_steps = steps;
  };
  int waits = 0;
  // Stands in for the caller's loop: the build calls it once with a test for completion, and it
  // returns when that test is true.
  const auto wait = [&](const std::function<bool()>& done) {
    ++waits;
    while (!done()) std::this_thread::yield();
  };
  AppendixController builder(&pdf);
  // The build works on a duplicate, so the other thread does not touch the document that is still
  // open here.
  EXPECT_EQ(builder.create_appendix_document_in_background(items, AppendixSettings{},
                                                           pdf.document()->duplicate(), control, wait),
            2);
  EXPECT_EQ(waits, 1);
  // 2 original pages + 1 contents page + two appendices of a cover and 3 pages each = 11.
  ASSERT_EQ(pdf.document()->page_count(), 2 + 1 + 2 * 4);
  // Index 4 is the first page of the first attachment, after two original pages, the contents and
  // the cover.
  EXPECT_TRUE(page_text(*pdf.document(), 4).contains("Page 1"));
  EXPECT_EQ(foot_number(*pdf.document(), 10), "11");
  EXPECT_EQ(result_files().size(), 1u);
  // The first appendix fills pages 4 to 7, so the second cover is page 8.
  EXPECT_EQ(builder.get_appendix_info()[1].title_page, 8);
  EXPECT_FALSE(progress_threads.empty());
  EXPECT_EQ(progress_threads.count(caller), 0u) << "built off the calling thread";
  EXPECT_EQ(last_done, last_steps);

  // From here on the open document is the 11-page bundle just built, and both cancelled builds
  // must leave it in place.
  const pdf::Document* before = pdf.document();
  for (const bool after_the_end : {false, true}) {
    SCOPED_TRACE(after_the_end ? "cancelled once done" : "cancelled at once");
    // Both rounds share the flag through the control, so the one raised in the first round must be
    // lowered again.
    cancel = false;
    const auto cancelling = [&](const std::function<bool()>& done) {
      // In the second round the flag goes up only after the work has finished, so a complete
      // result still has to be thrown away. In the first it goes up at once, whatever stage the
      // build has reached.
      if (after_the_end)
        while (!done()) std::this_thread::yield();
      cancel = true;
    };
    AppendixController again(&pdf);
    EXPECT_THROW(again.create_appendix_document_in_background(
                     items, AppendixSettings{}, pdf.document()->duplicate(), control, cancelling),
                 AppendixBuildCancelled);
    EXPECT_EQ(pdf.document(), before);
    EXPECT_EQ(pdf.document()->page_count(), 11);
    // The one remaining file belongs to the successful build above, whose document is still open.
    EXPECT_EQ(result_files().size(), 1u) << "no second result file is left behind";
  }
}
