// A compression run: when Ghostscript's copy is kept, the MuPDF passes and their
// image step, target sizes, cancellation, bad input, and the analysis.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "compression_fixtures.h"
#include "pdf/document.h"
#include "pdf/errors.h"
#include "platform/disk_full.h"
#include "platform/errors.h"
#include "platform/private_temp_dir.h"
#include "platform/process_runner.h"
#include "services/pdf/compression_errors.h"
#include "services/pdf/output_check.h"
#include "services/pdf/pdf_compression_service.h"
#include "support/full_disk.h"
#include "support/pdf_builder.h"
#include "support/temp_folder.h"

using compression_fixtures::photo;
using compression_fixtures::write_image_pdf;
using platform::ProcessRequest;
using platform::RecordingProcessRunner;
using testsupport::TempFolder;

namespace {

// 13 is the length of "-sOutputFile=". Without such an argument the result is an empty string.
QString output_arg(const QStringList& args) {
  for (const QString& a : args)
    if (a.startsWith("-sOutputFile=")) return a.mid(13);
  return {};
}

// Two text pages ("Page 1", "Page 2") of exactly `size` bytes: a stream that
// nothing refers to pads the file.
QByteArray two_pages_of(qint64 size) {
  // The length in ten digits, so the padding changes the size by its own length only.
  auto stream = [](const QByteArray& data) {
    return "<< /Length " + QByteArray::number(data.size()).rightJustified(10, '0') + " >>\nstream\n" + data +
           "\nendstream";
  };
  // Object numbers follow the order of the list given to raw_pdf: the pages are objects 3 and 4,
  // the font is 5, and page(6) points at the sixth entry, the first text stream.
  auto page = [](int contents) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> "
           "/Contents " +
           QByteArray::number(contents) + " 0 R >>";
  };
  qint64 pad = 0;
  // The first round builds the file without padding and measures what is missing. If the bare file
  // had 1,200 bytes and 10,000 were asked for, pad becomes 8,800 and the next round fits. Should
  // another part of the file grow by a digit along with it, a further round takes that off again.
  for (;;) {
    const QByteArray bytes = testpdf::raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        page(6),
        page(7),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        stream("BT /F1 12 Tf 72 770 Td (Page 1) Tj ET"),
        stream("BT /F1 12 Tf 72 770 Td (Page 2) Tj ET"),
        stream(QByteArray(pad, 'x')),
    });
    // A size below that of the bare file cannot be reached, so the bare, larger file is returned.
    // Without this second condition pad would stay 0 and the loop would never end.
    if (bytes.size() == size || (bytes.size() > size && pad == 0)) return bytes;
    pad = std::max<qint64>(0, pad + size - bytes.size());
  }
}

// progress keeps the values in the order they came, repeats included, because tests count the 5s
// to learn how many passes ran.
struct RunRecord {
  QList<int> progress;
  QStringList status;
  CompressionResult result;
};

// Each test gets its own folder and its own scripted runner. The services hold a pointer to the
// runner, so they must not outlive the fixture. Programs are added before run() is called; without
// one, Ghostscript counts as missing.
class CompressionServiceTest : public ::testing::Test {
 protected:
  // A service whose Ghostscript is scripted by `runner` (none installed until add_program).
  PDFCompressionService service() {
    auto gs = std::make_shared<GhostscriptCompressionService>(&runner, [](const QString&) { return false; });
    return PDFCompressionService(nullptr, nullptr, gs);
  }
  // gs writes a whole copy of the input of `ratio` times its size.
  void gs_writes_ratio(double ratio) {
    // The scripted program takes the last argument as its input and measures it at the time of the
    // run, so the input file must exist by then. The product is cut to whole bytes, and a ratio
    // too small for the bare two-page file gives a larger copy than asked for.
    runner.add_program("gs", "/usr/bin/gs");
    runner.on_run("/usr/bin/gs", [ratio](const ProcessRequest& r) {
      QFile out(output_arg(r.arguments));
      out.open(QIODevice::WriteOnly);
      out.write(two_pages_of(qint64(QFileInfo(r.arguments.last()).size() * ratio)));
      return RecordingProcessRunner::exited(0);
    });
  }
  // Builds a new service for each call, so runs share nothing but the folder and the runner. The
  // callbacks write into the local record and may only be called before compress returns. When
  // compress throws, what was recorded is lost with it, so tests of failures look at the files
  // instead.
  RunRecord run(const QString& in, const QString& out, const CompressionOptions& o,
                PDFCompressionService::CancelTest cancel = {}) {
    RunRecord r;
    PDFCompressionService s = service();
    r.result = s.compress(
        in, out, o, cancel, [&](int v) { r.progress << v; }, [&](const QString& t) { r.status << t; });
    return r;
  }
  // What a run may leave beside the output: hidden files and folders of its own.
  QStringList own_leftovers() const {
    // QDir::Hidden is needed because the names start with a dot; without it the list would be
    // empty whatever a run left.
    return QDir(tmp.path())
        .entryList(QStringList{".tolvan-*"}, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
  }
  // Writes in.pdf anew on each call. The two seeds differ, so the pages hold two distinct images,
  // and 800 x 1000 is far above the 40,000 pixels below which the image step leaves an image
  // alone.
  QString big_input() {
    return write_image_pdf(tmp.file("in.pdf"), {photo(800, 1000, 1), photo(800, 1000, 2)});
  }

  TempFolder tmp;
  RecordingProcessRunner runner;
};

CompressionOptions level(CompressionLevel l, int quality = 72, int dpi = 120) {
  CompressionOptions o;
  o.compression_level = l;
  o.image_quality = quality;
  o.image_dpi = dpi;
  return o;
}

// One page showing a grey image of random bytes stored without compression:
// nothing a pass does makes the file smaller (deflate only adds to noise).
QByteArray incompressible_pdf() {
  // Must agree with /Width 320 and /Height 320 in the image object below: 320 x 320 at one byte a
  // pixel is 102,400 bytes, the stream's length.
  const int side = 320;
  QByteArray noise(side * side, 0);
  // A fixed seed gives the same bytes on each call, so a failure can be repeated.
  QRandomGenerator random(7);
  for (char& c : noise) c = char(random.bounded(256));
  const QByteArray content = "q 300 0 0 300 100 400 cm /Im1 Do Q";
  return testpdf::raw_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im1 5 0 R >> >> "
      "/Contents 4 0 R >>",
      "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /XObject /Subtype /Image /Width 320 /Height 320 /ColorSpace /DeviceGray /BitsPerComponent 8 "
      "/Length " +
          QByteArray::number(noise.size()) + " >>\nstream\n" + noise + "\nendstream",
  });
}

}  // namespace

TEST_F(CompressionServiceTest, GhostscriptCopyAtNinetyPercentIsKept) {
  const QString in = big_input();
  gs_writes_ratio(0.90);
  CompressionOptions o = level(CompressionLevel::BALANCED);
  // About a thousand bytes, far below what the copy will have. If target passes ran after
  // Ghostscript, the progress would show them and a notice would say that the target was missed.
  o.target_size_mb = 0.001;
  const RunRecord r = run(in, tmp.file("out.pdf"), o);
  // No 5 between the two values: a MuPDF pass would have reported it.
  EXPECT_EQ(r.progress, (QList<int>{50, 100}));
  EXPECT_EQ(r.status, (QStringList{"Compressing with Ghostscript...", "Completed"}));
  // The same product cut to whole bytes as in gs_writes_ratio, and two_pages_of pads to the exact
  // byte, so the sizes can be compared for equality.
  EXPECT_EQ(r.result.compressed_size, qint64(QFileInfo(in).size() * 0.90));
  // The scripted copy holds only text, so there is no image to count.
  EXPECT_EQ(r.result.optimized_images + r.result.skipped_images, 0);
  EXPECT_TRUE(r.result.notices.isEmpty()) << "no target passes after Ghostscript's copy";
  ASSERT_EQ(runner.runs().size(), 1u);
  EXPECT_TRUE(runner.runs()[0].arguments.contains("-dPDFSETTINGS=/ebook"));
  EXPECT_TRUE(runner.runs()[0].arguments.contains("-dJPEGQ=72"));
}

TEST_F(CompressionServiceTest, GhostscriptCopyAtNinetySevenPercentGoesThroughMuPDF) {
  const QString in = big_input();
  const qint64 in_size = QFileInfo(in).size();
  // The copy is smaller than the input but saves only 3 percent. Together with the test above this
  // places the limit for keeping it between 90 and 97 percent.
  gs_writes_ratio(0.97);
  const RunRecord r = run(in, tmp.file("out.pdf"), level(CompressionLevel::MAXIMUM, 55, 96));
  EXPECT_TRUE(runner.runs()[0].arguments.contains("-dPDFSETTINGS=/screen"));
  EXPECT_EQ(r.progress.first(), 50);
  // Progress goes back from 50 to 5 here, so the values do not simply rise when passes follow
  // Ghostscript.
  EXPECT_TRUE(r.progress.contains(5));
  EXPECT_EQ(r.progress.last(), 100);
  EXPECT_EQ(r.result.original_size, in_size);
  // The passes read Ghostscript's copy: two text pages, no images.
  const pdf::Document out = pdf::Document::open_file(tmp.file("out.pdf"));
  EXPECT_EQ(out.page_count(), 2);
  // The input has images and no text, so finding "Page 1" proves which file the passes read.
  EXPECT_TRUE(out.page_text(0).contains("Page 1"));
  EXPECT_LT(r.result.compressed_size, in_size);
}

TEST_F(CompressionServiceTest, WithoutGhostscriptMuPDFRunsAndSaysSo) {
  const QString in = big_input();
  const RunRecord r = run(in, tmp.file("out.pdf"), level(CompressionLevel::BALANCED));
  EXPECT_TRUE(runner.runs().empty());
  EXPECT_EQ(r.result.notices, QStringList{compression_notice::GHOSTSCRIPT_MISSING});
  EXPECT_EQ(r.result.optimized_images, 2);
  EXPECT_LT(r.result.compressed_size, r.result.original_size / 3);
  const QList<int> expected_start = {5, 30};
  EXPECT_EQ(r.progress.mid(0, 2), expected_start);
  // The values between 30 and 80 depend on the number of images, so only the start and the last
  // four are checked.
  EXPECT_EQ(r.progress.mid(r.progress.size() - 4), (QList<int>{80, 90, 95, 100}));
  EXPECT_EQ(pdf::Document::open_file(tmp.file("out.pdf")).page_count(), 2);
}

TEST_F(CompressionServiceTest, GhostscriptFailureFallsBackToTheInput) {
  const QString in = big_input();
  runner.add_program("gs", "/usr/bin/gs");
  // The program exists but runs out of time, which must give a different notice from a missing
  // one. The two optimized images show that the passes then read the input itself.
  runner.on_run("/usr/bin/gs", RecordingProcessRunner::timed_out());
  const RunRecord r = run(in, tmp.file("out.pdf"), level(CompressionLevel::BALANCED));
  EXPECT_EQ(r.result.notices, QStringList{compression_notice::GHOSTSCRIPT_TIMEOUT});
  EXPECT_EQ(r.result.optimized_images, 2);
  EXPECT_EQ(own_leftovers(), QStringList{});
}

TEST_F(CompressionServiceTest, LosslessAndCustomNeverStartGhostscript) {
  const QString in = big_input();
  // Ghostscript is installed on purpose: the empty list of runs is then due to the level, not to a
  // missing program.
  runner.add_program("gs", "/usr/bin/gs");
  const RunRecord lossless = run(in, tmp.file("a.pdf"), level(CompressionLevel::LOSSLESS, 100, 300));
  // Lossless keeps every image as it was stored.
  EXPECT_EQ(lossless.result.optimized_images, 0);
  EXPECT_FALSE(lossless.status.contains("Optimizing images..."));
  const pdf::Document a = pdf::Document::open_file(tmp.file("a.pdf"));
  // The fixture stores images losslessly, so "png" means the stream was not turned into a JPEG.
  EXPECT_EQ(a.extract_image(a.page_images(0)[0].xref).ext, "png");
  run(in, tmp.file("b.pdf"), level(CompressionLevel::CUSTOM, 60, 100));
  EXPECT_TRUE(runner.runs().empty());
  EXPECT_TRUE(lossless.result.notices.isEmpty());
}

TEST_F(CompressionServiceTest, ImageStepRules) {
  // 199 x 200 is below 40,000 pixels; 200 x 200 is not.
  write_image_pdf(tmp.file("in.pdf"), {photo(199, 200, 3), photo(200, 200, 4), photo(400, 400, 5)});
  PDFCompressionService s = service();
  pdf::Document doc = pdf::Document::open_file(tmp.file("in.pdf"));
  QList<int> progress;
  const auto counts =
      s.optimize_images(doc, level(CompressionLevel::CUSTOM, 70, 300), {}, [&](int v) { progress << v; });
  EXPECT_EQ(counts.skipped, 1);
  EXPECT_EQ(counts.optimized, 2);
  // The image step covers 30 to 80 and reports after each image, a skipped one included. The
  // values fit 30 + 50 * n / 3 in whole numbers: 30 + 16, 30 + 33 and 30 + 50.
  EXPECT_EQ(progress, (QList<int>{46, 63, 80}));
  // Saved and opened again, so the checks see what a reader of the written file would get.
  const pdf::Document saved = pdf::Document::open_bytes(doc.save_to_bytes());
  EXPECT_EQ(saved.extract_image(saved.page_images(0)[0].xref).ext, "png");
  EXPECT_EQ(saved.extract_image(saved.page_images(1)[0].xref).ext, "jpeg");
  EXPECT_EQ(saved.extract_image(saved.page_images(2)[0].xref).ext, "jpeg");

  // A re-encoding that saves less than 2 % is not worth a lossy copy.
  pdf::Document again = pdf::Document::open_bytes(doc.save_to_bytes());
  // Two images are JPEG by now and quality 100 gains nothing on them; the third is still too
  // small. Empty cancel and progress callbacks are accepted.
  const auto second = s.optimize_images(again, level(CompressionLevel::CUSTOM, 100, 300), {}, {});
  EXPECT_EQ(second.optimized, 0);
  EXPECT_EQ(second.skipped, 3);
}

namespace {

// Counts the re-encodings running at once. With wait_for_company the first
// one waits (a bounded time) until another starts beside it.
class OverlapOptimizer : public ImageOptimizer {
 public:
  explicit OverlapOptimizer(bool wait_for_company) : wait_for_company_(wait_for_company) {}
  // The base method is const, so the counters are mutable, and the mutex guards them because
  // several threads may be in here at once.
  OptimizedImage optimize(const QByteArray& bytes, const QString& format,
                          const CompressionOptions& options) const override {
    {
      // The lock covers only the counting and is released before the encoding. Held throughout, it
      // would make the calls run one after another and most could never pass 1.
      std::unique_lock lock(mutex_);
      // running_ is raised before the comparison, so a single call already gives most = 1. Waiters
      // are woken after both have changed, so they see the new value.
      most = std::max(most, ++running_);
      changed_.notify_all();
      // Only the first call waits. wait_for gives up the mutex meanwhile, so a second call can
      // enter and raise most to 2. If none comes within three seconds the encoding goes on, and
      // the test fails instead of hanging.
      if (wait_for_company_ && ++calls_ == 1)
        changed_.wait_for(lock, std::chrono::seconds(3), [this] { return most >= 2; });
    }
    OptimizedImage out = ImageOptimizer::optimize(bytes, format, options);
    std::lock_guard lock(mutex_);
    --running_;
    return out;
  }
  // Read by the test without the lock, so only after optimize_images has returned.
  mutable int most = 0;

 private:
  bool wait_for_company_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable int running_ = 0;
  mutable int calls_ = 0;
};

}  // namespace

TEST_F(CompressionServiceTest, ImagesAreReencodedSideBySideWithinTheMemoryAllowance) {
  if (QThread::idealThreadCount() < 2) GTEST_SKIP() << "one core: nothing runs side by side";
  const int side = 400;
  const QString in = write_image_pdf(tmp.file("in.pdf"),
                                     {photo(side, side, 11), photo(side, side, 12), photo(side, side, 13)});
  struct Case {
    const char* name;
    qint64 allowance;
    bool side_by_side;
  };
  // A 400 x 400 RGB image takes 480,000 bytes, far more than 1,024, so in the second row no image
  // fits the allowance. Such images must still be processed, but one at a time.
  const std::vector<Case> cases = {
      {"images within the allowance", PDFCompressionService::IMAGE_MEMORY_ALLOWANCE, true},
      {"each image above the allowance", 1024, false}};
  for (const Case& c : cases) {
    // The optimizer waits for company only where overlap is expected; in the other row the wait
    // would just cost three seconds.
    auto optimizer = std::make_shared<OverlapOptimizer>(c.side_by_side);
    auto gs = std::make_shared<GhostscriptCompressionService>(&runner, [](const QString&) { return false; });
    PDFCompressionService s(optimizer, nullptr, gs);
    s.image_memory_allowance = c.allowance;
    pdf::Document doc = pdf::Document::open_file(in);
    QList<int> progress;
    const auto counts =
        s.optimize_images(doc, level(CompressionLevel::CUSTOM, 70, 150), {}, [&](int v) { progress << v; });
    EXPECT_EQ(optimizer->most >= 2, c.side_by_side) << c.name << ": " << optimizer->most << " at once";
    EXPECT_EQ(counts.optimized, 3) << c.name;
    // Progress keeps its order and its values even when the images are encoded side by side.
    EXPECT_EQ(progress, (QList<int>{46, 63, 80})) << c.name;
    // Each page shows its own image, re-encoded at the smaller size.
    const pdf::Document saved = pdf::Document::open_bytes(doc.save_to_bytes());
    for (int p = 0; p < 3; ++p) {
      const pdf::ExtractedImage image = saved.extract_image(saved.page_images(p)[0].xref);
      EXPECT_EQ(image.ext, "jpeg") << c.name << " page " << p;
      // At 150 dpi 400 pixels become 200, a factor of 150 / 300. The size on the page plays no
      // part: 400 pixels across 555 points are about 52 dpi, already below 150.
      EXPECT_EQ(QImage::fromData(image.data).size(), QSize(side / 2, side / 2)) << c.name << " page " << p;
    }
  }
}

TEST_F(CompressionServiceTest, SharedImageIsProcessedOnce) {
  // Three equal image streams become one object shown on three pages.
  const QImage image = photo(500, 500, 6);
  pdf::Document d = compression_fixtures::image_document({image, image, image});
  d.save_to_path(tmp.file("one.pdf"));
  pdf::Document doc = pdf::Document::open_file(tmp.file("one.pdf"));
  const int xref = doc.page_images(0)[0].xref;
  // The premise of the test: had the images stayed separate objects, the count of one below would
  // say nothing about sharing.
  ASSERT_EQ(doc.page_images(2)[0].xref, xref);
  PDFCompressionService s = service();
  const auto counts = s.optimize_images(doc, level(CompressionLevel::CUSTOM), {}, {});
  EXPECT_EQ(counts.optimized, 1);
  // The other two pages showing the image do not count as skipped either.
  EXPECT_EQ(counts.skipped, 0);
  const pdf::Document saved = pdf::Document::open_bytes(doc.save_to_bytes());
  for (int p = 0; p < 3; ++p) EXPECT_EQ(saved.extract_image(saved.page_images(p)[0].xref).ext, "jpeg");
}

TEST_F(CompressionServiceTest, TargetSizePassesEndAtTheSmallestResult) {
  const QString in = write_image_pdf(tmp.file("in.pdf"), {photo(1200, 1600, 7), photo(1200, 1600, 8)});
  CompressionOptions o = level(CompressionLevel::CUSTOM, 95, 300);
  o.target_size_mb = 0.001;  // out of reach
  const RunRecord r = run(in, tmp.file("out.pdf"), o);
  // Each pass reports 5 once as it begins, so this is the number of passes.
  const int passes = int(r.progress.count(5));
  EXPECT_GE(passes, 2);
  EXPECT_LE(passes, 5);
  EXPECT_TRUE(r.result.notices.contains(compression_notice::TARGET_NOT_REACHED));
  EXPECT_EQ(r.result.compressed_size, QFileInfo(tmp.file("out.pdf")).size());

  CompressionOptions once = level(CompressionLevel::CUSTOM, 95, 300);
  const RunRecord single = run(in, tmp.file("single.pdf"), once);
  EXPECT_EQ(single.progress.count(5), 1);
  EXPECT_LT(r.result.compressed_size, single.result.compressed_size) << "later passes went lower";

  CompressionOptions reachable = level(CompressionLevel::CUSTOM, 95, 300);
  // 100 MB is more than the first pass can give, so the target is met at once and no further pass
  // or notice follows.
  reachable.target_size_mb = 100;
  const RunRecord fits = run(in, tmp.file("fits.pdf"), reachable);
  EXPECT_EQ(fits.progress.count(5), 1);
  EXPECT_TRUE(fits.result.notices.isEmpty());
}

TEST_F(CompressionServiceTest, OutputEqualToInputIsReplacedWhole) {
  const QString in = big_input();
  // Measured before the run, which replaces this very file.
  const qint64 before = QFileInfo(in).size();
  const RunRecord r = run(in, in, level(CompressionLevel::CUSTOM, 60, 150));
  EXPECT_EQ(r.result.original_size, before);
  EXPECT_EQ(r.result.compressed_size, QFileInfo(in).size());
  EXPECT_LT(r.result.compressed_size, before);
  EXPECT_EQ(pdf::Document::open_file(in).page_count(), 2);
  // Lists hidden entries as well, so a temporary folder left beside the document would show up.
  EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"in.pdf"});
}

TEST_F(CompressionServiceTest, CancellationAtEachCheckpoint) {
  const QString in = big_input();
  // Cancel at the n-th question: before the first pass, inside the image step, before saving, after saving.
  for (int n : {1, 2, 4, 5}) {
    int asked = 0;
    PDFCompressionService s = service();
    EXPECT_THROW(
        s.compress(in, tmp.file("out.pdf"), level(CompressionLevel::CUSTOM), [&] { return ++asked >= n; }),
        CompressionCancelledError)
        << n;
    // Equal to n: after the first yes the run stops and does not ask again.
    EXPECT_EQ(asked, n);
  }
}

// A run writes into a hidden folder beside the output, held while it lives: a
// sweep meanwhile leaves it, and the run removes what a killed run left there
// (not a folder of the user's whose name only looks alike).
TEST_F(CompressionServiceTest, ARunHoldsItsFolderAndTakesWhatAKilledRunLeft) {
  const QString in = big_input();
  tmp.write(".tolvan-pass-K1lled/.pass-1.pdf", "half a pass");
  tmp.write(".tolvan-pass-mine/notes.pdf", "mine");
  QStringList during;
  int swept = 0;
  // The cancel callback serves as a look into the running service and answers false so that it
  // goes on. The first call notes the folders present; each call then sweeps, and the results are
  // added up, so even one removal during the run shows.
  const RunRecord r = run(in, tmp.file("out.pdf"), level(CompressionLevel::CUSTOM, 60, 150), [&] {
    if (during.isEmpty()) during = own_leftovers();
    swept += platform::remove_stale_temp_dirs({QString::fromLatin1(PDFCompressionService::TEMP_PREFIX)},
                                              tmp.path());
    return false;
  });
  // The two entries are the run's own folder and the user's. The killed run's folder is gone by
  // the first question, so it was cleared before the work began.
  ASSERT_EQ(during.size(), 2) << during.join(' ').toStdString();
  EXPECT_TRUE(during.contains(".tolvan-pass-mine"));
  EXPECT_FALSE(during.contains(".tolvan-pass-K1lled"));
  EXPECT_EQ(swept, 0) << "a live run's folder was swept";
  EXPECT_LT(r.result.compressed_size, r.result.original_size);
  EXPECT_EQ(pdf::Document::open_file(tmp.file("out.pdf")).page_count(), 2);
  EXPECT_EQ(own_leftovers(), QStringList{".tolvan-pass-mine"});
}

TEST_F(CompressionServiceTest, BadInputLeavesFilesAsTheyWere) {
  const QString out = tmp.write("out.pdf", "previous");
  const QString damaged = tmp.write("damaged.pdf", testpdf::corrupt_pdf_bytes());
  const QString locked = tmp.write("locked.pdf", testpdf::password_protected_pdf());
  PDFCompressionService s = service();
  const CompressionOptions o = level(CompressionLevel::CUSTOM);
  EXPECT_THROW(s.compress(tmp.file("missing.pdf"), out, o), FileNotFoundError);
  EXPECT_THROW(s.compress(damaged, out, o), pdf::Error);
  // Caught by hand rather than with EXPECT_THROW, because the message has to mention the password.
  try {
    s.compress(locked, out, o);
    ADD_FAILURE() << "a protected file compressed";
  } catch (const pdf::Error& e) {
    EXPECT_TRUE(e.message().contains("password"));
  }
  // in.pdf is a plain file, so no folder can exist beneath it, and the run must fail for the
  // output path and not for the input.
  EXPECT_THROW(s.compress(big_input(), tmp.file("in.pdf/sub/out.pdf"), o), PermissionError);
  EXPECT_EQ(tmp.read("out.pdf"), "previous");
  EXPECT_EQ(own_leftovers(), QStringList{});
}

TEST(PDFAnalyzer, CountsAndEstimate) {
  TempFolder tmp;
  // Ten copies of the same picture, one a page; the expected count of ten includes the repeats.
  std::vector<QImage> images(10, photo(20, 20));
  write_image_pdf(tmp.file("ten.pdf"), images);
  const PDFAnalysisResult ten = PDFAnalyzer().analyze(tmp.file("ten.pdf"));
  EXPECT_EQ(ten.page_count, 10);
  EXPECT_EQ(ten.image_count, 10);
  EXPECT_DOUBLE_EQ(ten.estimated_reduction_percent, 25.0);
  std::vector<QImage> many(40, photo(10, 10));
  write_image_pdf(tmp.file("forty.pdf"), many);
  // The estimate does not grow in proportion: ten images give 25 percent, and four times as many
  // give 80, not 100.
  EXPECT_DOUBLE_EQ(PDFAnalyzer().analyze(tmp.file("forty.pdf")).estimated_reduction_percent, 80.0);

  testpdf::PdfBuilder().numbered_pages(3).write(tmp.file("text.pdf"));
  const PDFAnalysisResult text = PDFAnalyzer().analyze(tmp.file("text.pdf"));
  // Three pages of text, one font: a font used on several pages is counted once.
  EXPECT_EQ(text.font_count, 1);
  EXPECT_EQ(text.image_count, 0);
  EXPECT_THROW(PDFAnalyzer().analyze(tmp.write("bad.pdf", testpdf::corrupt_pdf_bytes())), pdf::Error);
}

namespace {

// A disk that keeps only the first `keep` bytes of each file written under
// folder (of those whose name holds `only`, when given) and says it wrote them all (a
// share that tells its errors late, or never).
class LosingDisk : public platform::FileWrites {
 public:
  // The path is made canonical because the links under /proc/self/fd name the real file, without
  // symbolic links. The closing slash keeps a neighbour whose name merely starts the same from
  // matching.
  LosingDisk(const QString& folder, qint64 keep, const QString& only = {})
      : folder_(QFileInfo(folder).canonicalFilePath() + QLatin1Char('/')), keep_(keep), only_(only) {}
  ssize_t write(int fd, const void* data, size_t size) override {
    QByteArray target(4096, '\0');
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), target.data(), size_t(target.size()));
    // readlink writes no terminating zero, so only the first n bytes are taken. If it fails the
    // name is empty, does not match the folder, and the write goes through unchanged.
    const QString name = n > 0 ? QFile::decodeName(target.left(n)) : QString();
    if (!name.startsWith(folder_) || (!only_.isEmpty() && !QFileInfo(name).fileName().contains(only_)))
      return FileWrites::write(fd, data, size);
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    // With keep 4096, a write of 1,000 bytes at offset 3,500 keeps 596 of them; one at offset
    // 5,000 gives a negative number, which is raised to 0.
    const qint64 kept = std::clamp<qint64>(keep_ - at, 0, qint64(size));
    if (kept > 0 && FileWrites::write(fd, data, size_t(kept)) != kept) return -1;
    ::lseek(fd, at + off_t(size), SEEK_SET);
    // The whole size is reported and the position has been moved past it, so the next write
    // continues as if nothing were lost. Seeking does not lengthen the file, which therefore ends
    // at keep_ bytes.
    return ssize_t(size);
  }

 private:
  QString folder_;
  qint64 keep_;
  QString only_;
  // Declared last, so the replacement takes effect once the other members are ready and is
  // withdrawn before they are destroyed.
  platform::ScopedSeam<platform::FileWrites> seam_{*this};
};

}  // namespace

// A run that cannot make the file smaller never hands back a larger one: the
// output is the original, byte for byte (the input untouched when it is the
// output), and the result says so.
TEST_F(CompressionServiceTest, NothingSmallerKeepsTheOriginalAndSaysSo) {
  const struct {
    const char* name;
    bool onto_input;
    bool copy_loses_its_end;  // the copy of the original (the run's second file) is cut short
  } cases[] = {
      {"separate output", false, false},
      {"output is the input", true, false},
      {"separate output, the copy of the original losing its end", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray original = incompressible_pdf();
    const QString in = tmp.write(c.onto_input ? "same.pdf" : "noise.pdf", original);
    const QString out = c.onto_input ? in : tmp.file("noise_out.pdf");
    // An earlier row leaves this file behind; without the removal the check that no output exists
    // would look at the old one.
    QFile::remove(tmp.file("noise_out.pdf"));
    std::optional<LosingDisk> losing;
    // Held in an optional so that the faulty disk is in place only for this row and goes away at
    // the end of the round.
    if (c.copy_loses_its_end) losing.emplace(tmp.path(), 4096, ".pass-2.pdf");
    if (c.copy_loses_its_end) {
      try {
        run(in, out, level(CompressionLevel::LOSSLESS));
        ADD_FAILURE() << "a copy cut short was placed as the original";
      } catch (const TolvanError& e) {
        EXPECT_STREQ(e.kind(), "CompressedOutputError") << e.message().toStdString();
      }
      EXPECT_FALSE(QFileInfo::exists(out));
      EXPECT_TRUE(tmp.read("noise.pdf") == original);
      EXPECT_EQ(own_leftovers(), QStringList{});
      // The checks below are for a run that succeeds; this row ends with the error.
      continue;
    }
    const RunRecord r = run(in, out, level(CompressionLevel::LOSSLESS));
    EXPECT_EQ(r.result.compressed_size, r.result.original_size);
    EXPECT_EQ(r.result.saved_bytes(), 0);
    EXPECT_TRUE(r.result.notices.contains(compression_notice::ORIGINAL_KEPT))
        << r.result.notices.join("; ").toStdString();
    // The output is the original, so an image that a discarded pass touched must not be counted.
    EXPECT_EQ(r.result.optimized_images, 0);
    QFile written(out);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll() == original);
    EXPECT_EQ(own_leftovers(), QStringList{});
  }
}

// Ghostscript's kept copy counts the images it wrote anew.
TEST_F(CompressionServiceTest, GhostscriptCopyCountsTheImagesItReencoded) {
  const QString in = big_input();
  runner.add_program("gs", "/usr/bin/gs");
  runner.on_run("/usr/bin/gs", [](const ProcessRequest& r) {
    // Two images of 200 x 250 in place of 800 x 1000 make a copy far below the limit for keeping
    // it.
    write_image_pdf(output_arg(r.arguments), {photo(200, 250, 1), photo(200, 250, 2)});
    return RecordingProcessRunner::exited(0);
  });
  const RunRecord r = run(in, tmp.file("out.pdf"), level(CompressionLevel::BALANCED));
  // Checked first because the MuPDF passes would also report two optimized images; only without
  // them does the count below belong to Ghostscript's copy.
  ASSERT_EQ(r.progress, (QList<int>{50, 100})) << "Ghostscript's copy is kept";
  EXPECT_EQ(r.result.optimized_images, 2);
  EXPECT_LT(r.result.compressed_size, r.result.original_size);
  EXPECT_EQ(r.result.compressed_size, QFileInfo(tmp.file("out.pdf")).size());
  EXPECT_EQ(own_leftovers(), QStringList{});
}

// A copy cut short never takes the place of anything: not Ghostscript's (a full
// disk under it leaves half a file, maybe an error line, and exit status 0) nor a
// pass's own (a disk that loses its end). A full disk is told as such; the
// input, and the output when it is another file, stay as they were.
TEST_F(CompressionServiceTest, ACopyCutShortNeverReplacesTheDocument) {
  const QByteArray ioerror = "GPL Ghostscript 10.00.0: ERROR: ioerror (-12) on closing pdfwrite device.\n";
  struct Case {
    const char* name;
    CompressionLevel level;
    QByteArray gs_error;  // Ghostscript writes half a copy, prints this and exits 0
    enum Disk { Room, Full, LosesTheEnd, LaterPassLosesTheEnd } disk;
    const char* error;  // the failure's kind; none: the passes' result stands
  };
  const Case cases[] = {
      {"Ghostscript cut short by a full disk, silent", CompressionLevel::BALANCED, "", Case::Full,
       "DiskFullError"},
      {"Ghostscript cut short by a full disk, with its error line", CompressionLevel::MAXIMUM, ioerror,
       Case::Full, "DiskFullError"},
      {"Ghostscript cut short, room for the passes", CompressionLevel::BALANCED, ioerror, Case::Room,
       nullptr},
      {"a pass's copy losing its end", CompressionLevel::CUSTOM, "", Case::LosesTheEnd,
       "CompressedOutputError"},
      {"a later pass's copy losing its end", CompressionLevel::CUSTOM, "", Case::LaterPassLosesTheEnd,
       "CompressedOutputError"},
  };
  // The program is scripted once, ahead of the loops, and reads this variable by reference, so
  // each row sets its text before the run.
  QByteArray gs_error;
  runner.add_program("gs", "/usr/bin/gs");
  runner.on_run("/usr/bin/gs", [&gs_error](const ProcessRequest& r) {
    const qint64 size = QFileInfo(r.arguments.last()).size();
    QFile out(output_arg(r.arguments));
    out.open(QIODevice::WriteOnly);
    // A document of half the input's size, cut in its middle: an input of 2,000,000 bytes gives
    // 500,000. By size alone it would be kept, so only a look at its content can turn it down.
    out.write(two_pages_of(size / 2).left(size / 4));
    return RecordingProcessRunner::exited(0, {}, gs_error);
  });
  for (const bool in_place : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (in_place ? ", onto the input" : ""));
      gs_error = c.gs_error;
      // Written anew each round, since a run onto the input may have replaced it, and before the
      // faulty disk is put in place.
      const QString in = big_input();
      const QByteArray original = tmp.read("in.pdf");
      const QString out = in_place ? in : tmp.write("out.pdf", "previous");
      std::optional<testsupport::FullDisk> full;
      std::optional<LosingDisk> losing;
      if (c.disk == Case::Full) full.emplace(tmp.path());
      if (c.disk == Case::LosesTheEnd) losing.emplace(tmp.path(), 4096);
      // The first pass's copy is whole; the second (a few KB, the target out of reach) loses its end.
      if (c.disk == Case::LaterPassLosesTheEnd) losing.emplace(tmp.path(), 1024, ".pass-2.pdf");
      CompressionOptions options = level(c.level);
      if (c.disk == Case::LaterPassLosesTheEnd) options.target_size_mb = 0.001;
      // A second folder, so the reference copy is outside the reach of the faulty disk and does
      // not appear in the listing of the first one.
      TempFolder kept;
      const QString before = kept.write("original.pdf", original);
      try {
        const RunRecord r = run(in, out, options);
        if (c.error) ADD_FAILURE() << "the run went through";
        // Reached without a failure only by the row with room on the disk: Ghostscript's cut copy
        // is dropped with a notice and the passes work from the input.
        EXPECT_TRUE(r.result.notices.contains(compression_notice::GHOSTSCRIPT_FAILED));
        EXPECT_NO_THROW(check_compressed_output(out, before, PageTurns::Kept));
        EXPECT_LT(r.result.compressed_size, r.result.original_size);
      } catch (const TolvanError& e) {
        // For a row that expects no error, "none" makes the comparison fail and show the message.
        EXPECT_STREQ(e.kind(), c.error ? c.error : "none") << e.message().toStdString();
        if (const auto* disk = dynamic_cast<const DiskFullError*>(&e)) {
          // The user is told the name of the output, not that of a temporary file.
          EXPECT_EQ(disk->file(), QFileInfo(out).fileName());
        }
        if (c.disk == Case::LaterPassLosesTheEnd) {
          // The first pass's whole copy stands where it was placed; the cut one never does.
          EXPECT_NO_THROW(check_compressed_output(out, before, PageTurns::Kept));
          // Smaller than the original, which shows that a pass's result is standing there and not
          // the untouched input.
          EXPECT_LT(QFileInfo(out).size(), original.size());
        } else {
          EXPECT_TRUE(tmp.read("in.pdf") == original);
          if (!in_place) {
            EXPECT_EQ(tmp.read("out.pdf"), "previous");
          }
        }
      }
      // The disk works normally again before the folder is checked and the next round writes its
      // input.
      full.reset();
      losing.reset();
      QStringList expected{"in.pdf"};
      if (!in_place) expected << "out.pdf";
      EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
                expected);
      // The rounds onto the input expect in.pdf alone, so an out.pdf from an earlier round would
      // fail them.
      QFile::remove(tmp.file("out.pdf"));
    }
  }
}
