// The document controller: opening (and every way it can fail), eager and
// pending rasters, the memory budget, thumbnails, the ink table, deletion.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>

#include "controllers/pdf_controller.h"
#include "pdf/document.h"
#include "pdf_fixtures.h"
#include "platform/errors.h"
#include "support/pdf_builder.h"
#include "support/temp_folder.h"

using testsupport::TempFolder;

namespace {

// Counts the true flags, so a page left as a placeholder after a failed or skipped render is not
// included.
int rendered_count(const PDFController& c) {
  return static_cast<int>(std::count(c.pages_rendered().begin(), c.pages_rendered().end(), true));
}

// Only TolvanError is turned into a message; an exception outside that family escapes and fails
// the calling test. When the load succeeds, the failure is recorded without stopping the test, and
// the empty string returned then fails the caller's own checks too.
QString expect_load_error(PDFController& c, const QString& path) {
  try {
    c.load_pdf(path);
  } catch (const TolvanError& e) {
    return e.message();
  }
  ADD_FAILURE() << "opened " << path.toStdString();
  return {};
}

}  // namespace

TEST(InkTable, SampleEntries) {
  const auto& lut = PDFController::deepen_ink_lut();
  // The samples pin both ends and the bend between them. Middle values get darker, such as 64 to
  // 41 and 128 to 103, and there is a step near white: 247 still maps to 244, but 248 already
  // becomes 255.
  const std::vector<std::pair<int, int>> samples = {
      {0, 0}, {32, 16}, {64, 41}, {128, 103}, {192, 175}, {240, 235}, {247, 244}, {248, 255}, {255, 255}};
  for (auto [in, out] : samples) EXPECT_EQ(lut[in], out) << "input " << in;
}

// Paper is stepped over in runs; every other byte still goes through the table.
TEST(InkTable, ImagePassMapsEveryByteThroughTheTable) {
  for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_RGB888}) {
    // In RGB32 a row has 37 * 4 = 148 bytes, which is 18 runs of eight and 4 left over; in RGB888
    // it has 111 bytes, which is 13 runs and 7 left over. Both formats therefore reach the code
    // for the end of a row.
    QImage image(37, 5, format);  // rows that do not end on a run of eight bytes
    image.fill(Qt::white);
    // Counts pixel bytes only. Qt pads each scan line to a multiple of four bytes, so an RGB888
    // row of 111 bytes occupies 112, and the padding must stay out of the comparison.
    const int row_bytes = image.width() * (format == QImage::Format_RGB32 ? 4 : 3);
    for (int y = 0; y < image.height(); ++y) {
      uchar* p = image.scanLine(y);
      // The stride grows with the row, from 5 in row 0 to 9 in row 4, so the bytes that are not
      // white fall at different offsets within the runs of eight.
      for (int x = 0; x < row_bytes; x += 5 + y) p[x] = uchar((x * 37 + y * 11) % 256);
      // Puts ink in the last byte of each row, where a pass that stops at the last full run would
      // miss it.
      p[row_bytes - 1] = 100;
    }
    // The pass rewrites the image in place, so the expected values have to come from a copy of the
    // bytes as they were before.
    const QImage before = image.copy();
    PDFController::apply_ink_lut(image);
    const auto& lut = PDFController::deepen_ink_lut();
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < row_bytes; ++x)
        ASSERT_EQ(image.constScanLine(y)[x], lut[before.constScanLine(y)[x]])
            << format << " " << x << "," << y;
  }
}

TEST(Thumbnails, ScaleIsClamped) {
  EXPECT_DOUBLE_EQ(PDFController::thumbnail_scale(5000, 160, 1.0), 0.15);
  EXPECT_DOUBLE_EQ(PDFController::thumbnail_scale(50, 160, 1.0), 1.5);
  EXPECT_DOUBLE_EQ(PDFController::thumbnail_scale(595, 160, 0.5), 160.0 / 595);  // ratio below 1 counts as 1
  EXPECT_DOUBLE_EQ(PDFController::thumbnail_scale(0, 160, 2.0), 1.5);            // width raised to 1
  // Inside the bounds the device ratio multiplies the target width: 160 * 2 / 640 = 0.5.
  EXPECT_DOUBLE_EQ(PDFController::thumbnail_scale(640, 160, 2.0), 0.5);
}

TEST(PdfControllerOpen, EagerCountTable) {
  TempFolder tmp;
  const QString one = tmp.file("one.pdf");
  const QString five = tmp.file("five.pdf");
  fixtures::write_pdf(one, 1);
  // The fractional size tells truncation from rounding. At a scale of 2, for example, the height
  // is 801.8 pixels, which truncates to 801 but would round to 802.
  fixtures::write_pdf(five, 5, QSizeF(300.7, 400.9));
  struct Case {
    QString path;
    // No value leaves the count to the controller; the five-page row shows that it then draws the
    // first two pages.
    std::optional<int> eager;
    std::vector<bool> rendered;
  };
  // Counts outside the document are clamped instead of refused: 99 draws all five pages and -4
  // draws none.
  const std::vector<Case> cases = {
      {one, std::nullopt, {true}},
      {five, std::nullopt, {true, true, false, false, false}},
      {five, 0, {false, false, false, false, false}},
      {five, 3, {true, true, true, false, false}},
      {five, 99, {true, true, true, true, true}},
      {five, -4, {false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    PDFController ctl;
    ctl.load_pdf(c.path, c.eager);
    // These sizes are asserted, not just expected, because the loop below indexes both lists by
    // the length of the table row.
    ASSERT_EQ(ctl.pages_rendered().size(), static_cast<int>(c.rendered.size()));
    ASSERT_EQ(ctl.page_pixmaps().size(), static_cast<int>(c.rendered.size()));
    for (size_t i = 0; i < c.rendered.size(); ++i) {
      EXPECT_EQ(ctl.pages_rendered()[i], c.rendered[i]) << i;
      EXPECT_EQ(ctl.page_pixmaps()[i].isNull(), !c.rendered[i]);
      // Rendered or not, the raster size is truncated, never rounded.
      const QSize expected(int(ctl.page_size(i).width() * ctl.max_render_scale()),
                           int(ctl.page_size(i).height() * ctl.max_render_scale()));
      EXPECT_EQ(ctl.raster_size(i), expected);
      if (c.rendered[i]) {
        EXPECT_EQ(ctl.page_pixmaps()[i].size(), expected);
      }
    }
    EXPECT_EQ(ctl.has_pending_pages(),
              std::find(c.rendered.begin(), c.rendered.end(), false) != c.rendered.end());
    EXPECT_EQ(ctl.current_file_path(), c.path);
    EXPECT_EQ(ctl.original_file_path(), c.path);
    EXPECT_FALSE(ctl.has_changes());
    EXPECT_GE(ctl.max_render_scale(), 2.0);
  }
}

TEST(PdfControllerOpen, BadInputGivesTheMessageAndKeepsWhatWasOpen) {
  TempFolder tmp;
  fixtures::write_pdf(tmp.file("good.pdf"), 2);
  // A document saved without any page is a file that exists but has nothing to show, which gets
  // its own message below.
  pdf::Document empty = pdf::Document::new_document();
  empty.save_to_path(tmp.file("empty.pdf"));
  pdf::Document locked = pdf::Document::new_document();
  locked.new_page(-1, QSizeF(200, 200));
  pdf::SaveOptions secret;
  // The user password is the one that blocks opening. In a PDF an owner password alone restricts
  // permissions but still lets the file be read.
  secret.user_password = "s3cret";
  secret.owner_password = "owner";
  locked.save_to_path(tmp.file("locked.pdf"), secret);

  PDFController fresh;
  EXPECT_EQ(expect_load_error(fresh, tmp.file("missing.pdf")), "File not found: " + tmp.file("missing.pdf"));
  EXPECT_EQ(expect_load_error(fresh, ""), "File not found: ");
  // The path exists here but is a directory, and that is reported the same way as a missing file.
  EXPECT_EQ(expect_load_error(fresh, tmp.mkdir("x.pdf")), "File not found: " + tmp.file("x.pdf"));
  EXPECT_EQ(expect_load_error(fresh, tmp.file("empty.pdf")), "Invalid or empty PDF file");
  const QString locked_message = expect_load_error(fresh, tmp.file("locked.pdf"));
  // Only the prefix and the word "password" are checked, since the rest of the message may carry
  // the PDF library's own wording.
  EXPECT_TRUE(locked_message.startsWith("Failed to open PDF document: ")) << locked_message.toStdString();
  EXPECT_TRUE(locked_message.toLower().contains("password"));
  EXPECT_FALSE(fresh.has_document());
  EXPECT_TRUE(fresh.page_pixmaps().isEmpty());

  // A failed open leaves the document that was open, rasters, paths and changes.
  PDFController ctl;
  ctl.load_pdf(tmp.file("good.pdf"));
  // Sets the flag so that a failed load which reset it would show; a newly opened document has no
  // changes.
  ctl.set_changed(true);
  // The copy shares its pixel data with the controller's pixmap, so an equal cacheKey later proves
  // that the raster was kept. A page drawn again would look the same but have another key.
  const QPixmap first = ctl.page_pixmaps()[0];
  // The directory x.pdf was made by the checks on the fresh controller above, so this loop depends
  // on them having run first.
  for (const QString& bad :
       {tmp.file("missing.pdf"), tmp.file("x.pdf"), tmp.file("empty.pdf"), tmp.file("locked.pdf")}) {
    EXPECT_FALSE(expect_load_error(ctl, bad).isEmpty());
    ASSERT_TRUE(ctl.has_document());
    EXPECT_EQ(ctl.page_count(), 2);
    EXPECT_EQ(ctl.page_pixmaps().size(), 2);
    EXPECT_EQ(ctl.page_pixmaps()[0].cacheKey(), first.cacheKey());
    EXPECT_EQ(ctl.current_file_path(), tmp.file("good.pdf"));
    EXPECT_TRUE(ctl.has_changes());
  }
}

TEST(PdfControllerOpen, DamagedFilesFailWithoutCrashOrHang) {
  TempFolder tmp;
  fixtures::write_pdf(tmp.file("src.pdf"), 3);
  const QByteArray good = tmp.read("src.pdf");
  QByteArray broken_xref = good;
  // QByteArray::replace changes every occurrence, so "startxref" and "endobj" are hit as well.
  // With the object markers gone too, a repair that scans the file for objects finds nothing to
  // rebuild from.
  broken_xref.replace("xref", "xxxx");
  broken_xref.replace("obj", "jbo");
  const std::vector<std::pair<const char*, QByteArray>> damaged = {
      {"truncated", good.left(good.size() / 10)},
      {"header only", "%PDF-1.7\n"},
      {"broken xref", broken_xref},
      {"garbage after header", QByteArray("%PDF-1.4\n") + QByteArray(4096, '\x9c')},
      {"not a pdf", QByteArray("GIF89a") + QByteArray(100, 'x')},
      {"empty", QByteArray()},
  };
  for (const auto& [name, bytes] : damaged) {
    PDFController ctl;
    const QString path = tmp.write(QString("%1.pdf").arg(name), bytes);
    ctl.set_prepare_file_access(nullptr);  // an empty file would otherwise wait for the cloud
    const QString message = expect_load_error(ctl, path);
    EXPECT_FALSE(message.isEmpty()) << name;
  }
  // Cut anywhere: MuPDF repairs some of these. Each either fails cleanly or
  // opens with pages that render (placeholders at worst).
  for (int percent = 1; percent < 100; percent += 7) {
    PDFController ctl;
    ctl.set_prepare_file_access(nullptr);
    const QString path = tmp.write(QString("cut%1.pdf").arg(percent), good.left(good.size() * percent / 100));
    try {
      ctl.load_pdf(path);
      EXPECT_GT(ctl.page_count(), 0);
      for (int i = 0; i < ctl.page_count(); ++i) {
        // A page error must be caught here. If it reached the outer handler, that one would check
        // that no document is open, while this one did open.
        try {
          ctl.ensure_page_rendered(i);
        } catch (const RuntimeError&) {
        }
      }
    } catch (const RuntimeError&) {
      // A load that throws on a new controller must not leave a half-opened document behind.
      EXPECT_FALSE(ctl.has_document());
    }
  }
}

TEST(PdfControllerOpen, CloudVerdictAgainstWhatMuPdfCanRead) {
  TempFolder tmp;
  const QString garbage = tmp.write("placeholder.pdf", "not a pdf at all");
  fixtures::write_pdf(tmp.file("real.pdf"), 1);
  PDFController ctl;
  // The hook's cloud error is not final. The load still tries the file, and reports this error
  // only if the file cannot be opened, in place of the message about a bad PDF.
  ctl.set_prepare_file_access([](const QString&) {
    throw CloudFileNotAvailableError("CLOUD_ONLY: Download this file in Finder (iCloud) before opening.");
  });
  try {
    ctl.load_pdf(garbage);
    ADD_FAILURE();
  } catch (const CloudFileNotAvailableError& e) {
    EXPECT_EQ(e.message(), "CLOUD_ONLY: Download this file in Finder (iCloud) before opening.");
  }
  ctl.load_pdf(tmp.file("real.pdf"));  // flagged, but MuPDF reads it: it opens
  EXPECT_TRUE(ctl.has_document());

  // Unlike the cloud error, a permission error from the hook ends the load at once: the same file
  // opened a moment ago, yet now the load throws.
  ctl.set_prepare_file_access([](const QString& p) { throw PermissionError("Unable to read file: " + p); });
  EXPECT_THROW(ctl.load_pdf(tmp.file("real.pdf")), PermissionError);
  EXPECT_TRUE(ctl.has_document()) << "the document already open stays";
}

// A file renamed or moved: only a document that named the old path follows it.
TEST(PdfControllerFile, FollowingAMovedFileTouchesOnlyTheDocumentOfTheOldPath) {
  struct Row {
    const char* what;
    QString current;
    QString original;
    QString want_current;
    QString want_original;
  };
  // These paths are only compared as text; the test creates no files for them.
  const QString old_path = QStringLiteral("/cases/a/old.pdf");
  const QString new_path = QStringLiteral("/cases/a/new.pdf");
  const QString other = QStringLiteral("/cases/a/other.pdf");
  // The document follows the move when either its current or its original path is the old one. The
  // current path then becomes the new path, even for an edited copy under /tmp, while an original
  // that names a different file stays as it is.
  const Row rows[] = {
      {"both old", old_path, old_path, new_path, new_path},
      {"copy being edited", QStringLiteral("/tmp/edit.pdf"), old_path, new_path, new_path},
      {"no original", old_path, QString(), new_path, new_path},
      {"original elsewhere", old_path, other, new_path, other},
      {"another document", other, other, other, other},
      {"nothing open", QString(), QString(), QString(), QString()},
  };
  for (const Row& row : rows) {
    PDFController ctl;
    ctl.set_file_paths(row.current, row.original);
    // The return value says whether the document followed the move, which in these rows is the
    // same as the current path having changed.
    EXPECT_EQ(ctl.follow_file(old_path, new_path), row.want_current != row.current) << row.what;
    EXPECT_EQ(ctl.current_file_path(), row.want_current) << row.what;
    EXPECT_EQ(ctl.original_file_path(), row.want_original) << row.what;
  }
}

TEST(PdfControllerPages, PendingRenderingAndEnsure) {
  TempFolder tmp;
  fixtures::write_pdf(tmp.file("d.pdf"), 4);
  PDFController ctl;
  ctl.load_pdf(tmp.file("d.pdf"));
  // The load drew pages 0 and 1, so page 2 is the first one still waiting.
  EXPECT_EQ(ctl.next_pending_page(), 2);
  // False means that nothing was drawn by this call. Page 0 already has its raster, and -1 and 4
  // lie outside the four pages, which is not treated as an error.
  EXPECT_FALSE(ctl.ensure_page_rendered(0));
  EXPECT_FALSE(ctl.ensure_page_rendered(-1));
  EXPECT_FALSE(ctl.ensure_page_rendered(4));
  EXPECT_TRUE(ctl.ensure_page_rendered(3));
  EXPECT_FALSE(ctl.page_pixmaps()[3].isNull());
  // Page 3 was drawn by the ensure call above, so it is no longer pending; page 2 is the last one
  // left.
  EXPECT_FALSE(ctl.render_pending_page(3));
  EXPECT_TRUE(ctl.render_pending_page(2));
  EXPECT_FALSE(ctl.has_pending_pages());

  // The rendered raster has ink where the page's black bar is, white paper elsewhere.
  const QImage img = ctl.page_pixmaps()[0].toImage();
  // Page positions are in points from the top, so they are multiplied by the render scale to get
  // pixels: at a scale of 2, the bar at 35 points is at row 70.
  EXPECT_EQ(img.pixelColor(img.width() / 2, int(35 * ctl.max_render_scale())), QColor(Qt::black));
  EXPECT_EQ(img.pixelColor(img.width() / 2, img.height() - 10), QColor(Qt::white));

  const QPixmap thumb = ctl.render_thumbnail_pixmap(1);
  EXPECT_EQ(thumb.size(), ctl.thumbnail_size(1));
  EXPECT_EQ(thumb.width(), 160);
  EXPECT_TRUE(ctl.render_thumbnail_pixmap(4).isNull());
  EXPECT_TRUE(ctl.render_thumbnail_pixmap(-1).isNull());

  try {
    // With four pages, index 4 is one past the end. Deleting throws for a bad index, where the
    // render calls only return false or a null pixmap.
    ctl.delete_page(4);
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_EQ(e.message(), "Invalid page index");
  }
  // The page's raster slot must go together with the page, or each later raster would belong to
  // the wrong page.
  ctl.delete_page(1);
  EXPECT_EQ(ctl.page_count(), 3);
  EXPECT_EQ(ctl.page_pixmaps().size(), 3);
  EXPECT_TRUE(ctl.has_changes());

  ctl.close();
  EXPECT_FALSE(ctl.has_document());
  EXPECT_FALSE(ctl.has_pending_pages());
  EXPECT_TRUE(ctl.page_pixmaps().isEmpty());
  EXPECT_TRUE(ctl.current_file_path().isEmpty());
  EXPECT_TRUE(ctl.render_thumbnail_pixmap(0).isNull());
  // After closing there are no pages, so even index 0 is invalid.
  EXPECT_THROW(ctl.delete_page(0), ValueError);
}

TEST(PdfControllerPages, RastersStayWithinTheBudgetNearestTheViewFirst) {
  TempFolder tmp;
  fixtures::write_pdf(tmp.file("long.pdf"), 20, QSizeF(200, 300));
  PDFController ctl;
  ctl.load_pdf(tmp.file("long.pdf"));
  // Four bytes per pixel, widened to 64 bits before multiplying so that the product cannot
  // overflow an int.
  const qint64 page_bytes = qint64(ctl.raster_size(0).width()) * ctl.raster_size(0).height() * 4;
  ctl.set_raster_memory_budget(page_bytes * 6);
  // Attached after the load, so it records only the rasters given up from here on.
  QSignalSpy released(&ctl, &PDFController::raster_released);

  ctl.set_view_range(10, 10);
  std::vector<int> order;
  // Plays the part of the background render: ask for the next page, draw it, and repeat until the
  // controller has nothing more it wants within the budget.
  while (auto next = ctl.next_page_to_render()) {
    ASSERT_TRUE(ctl.render_pending_page(*next));
    order.push_back(*next);
    // Twice the number of pages. It stops the test if drawing and releasing keep undoing each
    // other, which would otherwise loop forever.
    ASSERT_LT(order.size(), 40u);
  }
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), 10) << "the page in view first";
  EXPECT_LE(ctl.raster_bytes_in_use(), ctl.raster_memory_budget());
  // The budget holds six rasters, and these are the five nearest the view. The sixth could be page
  // 7 or page 13, both three away, so neither is checked.
  for (int i = 8; i <= 12; ++i) EXPECT_TRUE(ctl.pages_rendered()[i]) << i;
  EXPECT_FALSE(ctl.pages_rendered()[0]) << "page 0 gave way to pages nearer the view";
  EXPECT_FALSE(released.isEmpty());
  EXPECT_TRUE(ctl.page_pixmaps()[0].isNull());

  // Jumping far away renders the target at once and drops the farthest rasters.
  ctl.set_view_range(19, 19);
  EXPECT_TRUE(ctl.ensure_page_rendered(19));
  EXPECT_LE(ctl.raster_bytes_in_use(), ctl.raster_memory_budget());

  // The pages in view always get their rasters, even past a tiny budget.
  ctl.set_raster_memory_budget(1);
  ctl.set_view_range(3, 4);
  EXPECT_TRUE(ctl.ensure_page_rendered(3));
  EXPECT_TRUE(ctl.ensure_page_rendered(4));
  EXPECT_TRUE(ctl.pages_rendered()[3] && ctl.pages_rendered()[4]);
}

TEST(PdfControllerPages, PageThatTakesTooLongStaysPlaceholder) {
  TempFolder tmp;
  fixtures::write_pdf(tmp.file("slow.pdf"), 3);
  PDFController ctl;
  ctl.set_render_time_limit_ms(0);  // every render runs out of time at once
  ctl.load_pdf(tmp.file("slow.pdf"));
  ASSERT_TRUE(ctl.has_document()) << "a slow page does not fail the open";
  EXPECT_FALSE(ctl.pages_rendered()[0]);
  EXPECT_TRUE(ctl.render_failed(0));
  // The load tried pages 0 and 1 and both ran out of time, so the next candidate is page 2.
  EXPECT_EQ(ctl.next_page_to_render(), 2)
      << "a page that ran out of time is not retried by the background render";
  EXPECT_FALSE(ctl.ensure_page_rendered(1));
  ctl.set_render_time_limit_ms(PDFController::RENDER_TIME_LIMIT_MS);
  // Clears the failure marks and draws all three pages, not just the first two. The normal limit
  // has to be restored first, or each page would run out of time again.
  ctl.load_page_pixmaps();  // a full re-render tries again
  EXPECT_EQ(rendered_count(ctl), 3);
}

TEST(PdfControllerPages, HostilePageIsCutOffByTheTimeLimit) {
  TempFolder tmp;
  testpdf::PdfBuilder builder;
  builder.labelled_page("fine");
  testpdf::PageSpec slow;
  // The sheer number of paths makes the page expensive to draw although the file itself is valid.
  slow.tiny_paths = 300000;
  builder.page(slow);
  const QString path = builder.write(tmp.file("hostile.pdf"));
  testpdf::PdfBuilder plain;
  plain.labelled_page("fine");
  const QString plain_path = plain.write(tmp.file("plain.pdf"));
  // The limit follows what an ordinary open costs on this machine right now
  // (after the process's one-time costs), so a busy machine moves it too.
  PDFController().load_pdf(plain_path);
  QElapsedTimer timer;
  timer.start();
  PDFController().load_pdf(plain_path);
  // Four times an ordinary open, but at least 20 ms: an open of 10 ms gives a limit of 40, and one
  // of 3 ms gives 20 instead of 12.
  const qint64 limit_ms = std::max<qint64>(4 * timer.elapsed(), 20);
  timer.restart();
  // Draws the slow page directly, without the controller's limit, to learn its real cost. Below
  // three times the limit, a timeout could not be told reliably from a normal finish, so the test
  // is skipped.
  pdf::Document::open_file(path).render(1, PDFController().max_render_scale());
  if (timer.elapsed() < 3 * limit_ms)
    GTEST_SKIP() << "the slow page is not slow enough here to tell the two apart";
  PDFController ctl;
  ctl.set_render_time_limit_ms(static_cast<int>(limit_ms));
  // The default load draws the first two pages, so the slow page at index 1 is already tried here.
  ctl.load_pdf(path);
  ASSERT_TRUE(ctl.has_document());
  EXPECT_TRUE(ctl.pages_rendered()[0]);
  EXPECT_FALSE(ctl.pages_rendered()[1]) << "the slow page stays a placeholder";
  EXPECT_TRUE(ctl.render_failed(1));
  EXPECT_EQ(ctl.raster_size(1), PDFController::raster_size_for(ctl.page_size(1), ctl.max_render_scale()));
}

TEST(PdfControllerPages, BrokenPageTreeOpensWithPlaceholdersOfTheSizeBefore) {
  TempFolder tmp;
  const QString path = tmp.write("cycle.pdf", testpdf::page_tree_cycle_pdf(300));
  PDFController ctl;
  ctl.load_pdf(path);
  ASSERT_TRUE(ctl.has_document());
  ASSERT_EQ(ctl.page_pixmaps().size(), 300);
  EXPECT_TRUE(ctl.pages_rendered()[0] && ctl.pages_rendered()[1]);
  // Only the last page cannot be reached through the damaged tree; the other 299 load normally.
  EXPECT_EQ(ctl.unshown_pages(), QList<int>{299});
  // Page 298 has a different size from page 297, so the match shows that the placeholder copied
  // its direct neighbour and not a size common to the whole document.
  EXPECT_EQ(ctl.raster_size(299), ctl.raster_size(298)) << "the page before is US Letter";
  EXPECT_NE(ctl.raster_size(299), ctl.raster_size(297));
  EXPECT_FALSE(ctl.ensure_page_rendered(299));
  EXPECT_TRUE(ctl.ensure_page_rendered(298));
  // This lifts the failure mark from pages that might draw on another try, but not from a page
  // that the tree does not contain.
  ctl.allow_retry_of_failed_renders();
  EXPECT_TRUE(ctl.render_failed(299)) << "a page missing from the tree never comes back";
}

TEST(PdfControllerPages, PageTreeClaimingMorePagesOpensThePagesItHolds) {
  TempFolder tmp;
  const QString path = tmp.write("lying.pdf", testpdf::lying_page_count_pdf(100000));
  PDFController ctl;
  ctl.load_pdf(path);
  ASSERT_TRUE(ctl.has_document());
  EXPECT_EQ(ctl.page_count(), 3);
  ASSERT_EQ(ctl.page_pixmaps().size(), 3) << "one placeholder per page found, none per page claimed";
  // The load leaves page 2 pending, so each page is requested to show that all three found in the
  // tree can be drawn.
  for (int i = 0; i < 3; ++i) ctl.ensure_page_rendered(i);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ctl.pages_rendered()[i]) << i;
  EXPECT_TRUE(ctl.unshown_pages().isEmpty());
}

TEST(PdfControllerPages, FailedPageIsTriedAgainOnlyAfterAZoomChange) {
  TempFolder tmp;
  fixtures::write_pdf(tmp.file("doc.pdf"), 3);
  PDFController ctl;
  ctl.set_render_time_limit_ms(0);
  // An eager count of 0 means that the load tries no page, so the failure below comes from the
  // ensure call alone.
  ctl.load_pdf(tmp.file("doc.pdf"), 0);
  EXPECT_FALSE(ctl.ensure_page_rendered(1));
  EXPECT_TRUE(ctl.render_failed(1));
  // The page would draw now, but a visit does not try it again...
  ctl.set_render_time_limit_ms(PDFController::RENDER_TIME_LIMIT_MS);
  EXPECT_FALSE(ctl.ensure_page_rendered(1));
  EXPECT_FALSE(ctl.pages_rendered()[1]);
  EXPECT_EQ(ctl.unshown_pages(), QList<int>{1});
  // ...until the zoom changed.
  ctl.allow_retry_of_failed_renders();
  EXPECT_TRUE(ctl.ensure_page_rendered(1));
  EXPECT_TRUE(ctl.unshown_pages().isEmpty());
}

TEST(PdfControllerPages, DecompressionBombStaysAFailedPlaceholder) {
  TempFolder tmp;
  pdf::Document doc = testpdf::PdfBuilder().labelled_page("fine").document();
  // The oversized image is appended as page 1, behind an ordinary page, so the document still has
  // something that can be drawn.
  doc.insert_pages_from(pdf::Document::open_bytes(testpdf::jbig2_bomb_pdf(40000, 40000)));
  doc.save_to_path(tmp.file("bomb.pdf"));
  PDFController ctl;
  // The limit is 64 MiB. The image has 40000 * 40000 = 1.6 billion pixels, about 200 million bytes
  // even at JBIG2's one bit per pixel, so it cannot be decoded within it.
  ctl.set_render_memory_limit(qint64(64) << 20);
  ctl.load_pdf(tmp.file("bomb.pdf"));
  ASSERT_TRUE(ctl.has_document());
  EXPECT_TRUE(ctl.pages_rendered()[0]);
  EXPECT_FALSE(ctl.pages_rendered()[1]);
  EXPECT_EQ(ctl.unshown_pages(), QList<int>{1});
  // Thumbnails are refused for the same page, so the small output size is no way around the memory
  // limit.
  EXPECT_TRUE(ctl.render_thumbnail_pixmap(1).isNull());
  EXPECT_FALSE(ctl.render_thumbnail_pixmap(0).isNull());
}

TEST(PdfControllerOpen, FileWithNoLoadablePageKeepsTheOpenDocument) {
  TempFolder tmp;
  fixtures::write_pdf(tmp.file("good.pdf"), 2);
  const QString broken = tmp.write("broken.pdf", testpdf::no_loadable_page_pdf(2));
  PDFController ctl;
  // Page 1 is left undrawn on purpose, so that the last check has to draw from the document that
  // was kept, not reuse a raster.
  ctl.load_pdf(tmp.file("good.pdf"), 1);
  ctl.set_changed(true);
  const qint64 first = ctl.page_pixmaps()[0].cacheKey();
  // This file gets past opening and fails only when its pages are rendered, so the old document
  // has to survive a failure at that later stage as well.
  const QString message = expect_load_error(ctl, broken);
  EXPECT_TRUE(message.startsWith("Failed rendering PDF pages: ")) << message.toStdString();
  ASSERT_TRUE(ctl.has_document());
  EXPECT_EQ(ctl.page_count(), 2);
  EXPECT_EQ(ctl.page_pixmaps()[0].cacheKey(), first);
  EXPECT_EQ(ctl.current_file_path(), tmp.file("good.pdf"));
  EXPECT_TRUE(ctl.has_changes());
  EXPECT_TRUE(ctl.ensure_page_rendered(1)) << "the kept document still draws";
}

namespace {

QByteArray content_stream(const QByteArray& text) {
  // The text goes into a PDF literal string unescaped, so it must not contain a backslash or an
  // unbalanced parenthesis. F1 has to be defined in the resources of the page that uses the
  // stream.
  const QByteArray ops = "BT /F1 24 Tf 72 700 Td (" + text + ") Tj ET";
  return "<< /Length " + QByteArray::number(ops.size()) + " >>\nstream\n" + ops + "\nendstream";
}

// Two pages behind an empty branch that claims five: only a walk of the tree
// finds that "First" is the first page.
QByteArray empty_branch_first_pdf() {
  // The dictionary is left open so that each page can add its own Contents entry and close it.
  const QByteArray page =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 8 0 R >> >> ";
  // Objects are referred to by their position in this list, counting from 1, so inserting or
  // moving an entry means changing the references. The root's count of 7 is the false 5 plus the
  // two real pages, so a lookup that relies on the counts would put "First" at index 5.
  return testpdf::raw_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 6 0 R] /Count 7 >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [] /Count 5 >>",
      page + "/Contents 5 0 R >>",
      content_stream("First"),
      page + "/Contents 7 0 R >>",
      content_stream("Second"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
}

}  // namespace

// The open draws its first page off the window's thread while it reads the
// page tree; that drawing is the first page the tree holds, lying counts or not.
TEST(PdfControllerPages, TheOpensFirstPageDrawnWhileTheTreeIsReadIsTheTreesFirstPage) {
  struct Case {
    const char* name;
    QByteArray file;
    int pages;
  };
  const Case cases[] = {
      {"a tree that tells the truth", testpdf::PdfBuilder().numbered_pages(3).bytes(), 3},
      {"an empty branch claiming pages before the first page", empty_branch_first_pdf(), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder tmp;
    const QString path = tmp.write("doc.pdf", c.file);
    PDFController ctl;
    // These settings come before the load because the first page is drawn during it.
    ctl.set_first_rasters_off_thread(true);
    ctl.set_view_pixels(QSize(600, 800));
    ctl.set_first_raster_wait_ms(600000);  // a bound, not a pause: the drawing is waited for
    ctl.load_pdf(path);
    ASSERT_TRUE(ctl.has_document());
    ASSERT_EQ(ctl.page_count(), c.pages);
    EXPECT_FALSE(ctl.render_failed(0));
    ASSERT_TRUE(ctl.pages_rendered()[0]);
    const QImage shown = ctl.page_pixmaps()[0].toImage().convertToFormat(QImage::Format_RGB32);
    // Draws the page again from the open document at the same scale, so the two can be compared
    // pixel by pixel. Both are converted to RGB32 so that a different pixel format does not count
    // as a difference.
    const QImage expected =
        ctl.render_page_at_scale(0, ctl.render_scale(0)).toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, expected) << "the first page as the walked tree gives it";
  }
}

// Pages are drawn off the window's thread from the file only while it still holds
// what the document was opened from: once another program (or another instance)
// writes the file, the pages drawn are still the open document's own.
TEST(PdfControllerPages, APageFirstDrawnAfterTheFileChangedOnDiskIsTheOpenDocuments) {
  TempFolder tmp;
  const QString path = tmp.write("doc.pdf", testpdf::PdfBuilder().numbered_pages(6).bytes());
  PDFController ctl;
  ctl.set_first_rasters_off_thread(true);
  ctl.set_view_pixels(QSize(600, 800));
  ctl.set_first_raster_wait_ms(600000);  // a bound, not a pause: the drawing is waited for
  ctl.load_pdf(path);
  ASSERT_EQ(ctl.page_count(), 6);
  // The page must still be undrawn when the file changes; a raster made earlier would pass the
  // check below without proving anything.
  ASSERT_FALSE(ctl.pages_rendered()[5]);

  testpdf::PdfBuilder other;
  for (int i = 0; i < 6; ++i) {
    testpdf::PageSpec page;
    // Black pages make the source plain: the middle of the page is white in the open document and
    // would be black if it were read from the new file.
    page.black_background = true;
    other.page(page);
  }
  // Overwrites the path the controller has open, with the same number of pages, so that the page
  // count cannot give the change away.
  other.write(path);
  ASSERT_TRUE(ctl.ensure_page_rendered(5));
  const QImage shown = ctl.page_pixmaps()[5].toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(qGray(shown.pixel(shown.width() / 2, shown.height() / 2)), 255)
      << "the page came from the file as another program wrote it";
}

