// The worker's run: its signals for a result, a failure and a cancellation, and
// a run on a thread of its own that opens its own documents.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QThread>

#include "compression_fixtures.h"
#include "platform/process_runner.h"
#include "services/pdf/pdf_compression_service.h"
#include "support/pdf_builder.h"
#include "support/temp_folder.h"
#include "workers/pdf_compression_worker.h"

using testsupport::TempFolder;

namespace {

// The path predicate answers false to everything and the runner gets no program added, so the
// lookup has nothing to find. The runner is a plain pointer to a local of the test and must
// outlive the service and its worker.
std::shared_ptr<PDFCompressionService> service_without_ghostscript(platform::ProcessRunner* runner) {
  return std::make_shared<PDFCompressionService>(
      nullptr, nullptr,
      std::make_shared<GhostscriptCompressionService>(runner, [](const QString&) { return false; }));
}

CompressionOptions custom() {
  CompressionOptions o;
  o.compression_level = CompressionLevel::CUSTOM;
  return o;
}

}  // namespace

TEST(CompressionWorker, SignalsOfEachEnding) {
  TempFolder tmp;
  platform::RecordingProcessRunner runner;
  const QString in = testpdf::PdfBuilder().numbered_pages(2).write(tmp.file("in.pdf"));

  struct Case {
    // The key is compared only in cases that expect an error. A cancelled run expects neither a
    // result nor an error, just done.
    const char* name;
    QString input;
    bool cancel_first;
    int finished, errors;
    QString key;
  };
  const std::vector<Case> cases = {
      {"result", in, false, 1, 0, {}},
      {"cancelled", in, true, 0, 0, {}},
      {"damaged", tmp.write("bad.pdf", testpdf::corrupt_pdf_bytes()), false, 0, 1,
       "The PDF file could not be opened. It may be damaged or protected by a password."},
      {"protected", tmp.write("locked.pdf", testpdf::password_protected_pdf()), false, 0, 1,
       "The PDF file could not be opened. It may be damaged or protected by a password."},
  };
  for (const auto& c : cases) {
    PDFCompressionWorker worker(c.input, tmp.file(QString("%1.out.pdf").arg(c.name)), custom(),
                                service_without_ghostscript(&runner));
    // A spy records from its construction on, so all five must exist before cancel() and run().
    // The run is a direct call on this thread, so the counts can be read as soon as it returns.
    QSignalSpy progress(&worker, &PDFCompressionWorker::progress);
    QSignalSpy eta(&worker, &PDFCompressionWorker::eta_changed);
    QSignalSpy finished(&worker, &PDFCompressionWorker::finished);
    QSignalSpy errors(&worker, &PDFCompressionWorker::error);
    QSignalSpy done(&worker, &PDFCompressionWorker::done);
    // The request is made before the run starts, so run() must honour it rather than clear it at
    // its beginning.
    if (c.cancel_first) worker.cancel();
    worker.run();
    EXPECT_EQ(finished.size(), c.finished) << c.name;
    EXPECT_EQ(errors.size(), c.errors) << c.name;
    // Exactly one done for every ending is what lets the owner of a thread use it to stop that
    // thread.
    EXPECT_EQ(done.size(), 1) << c.name;
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first().at(0).toInt(), 0);
    EXPECT_EQ(eta.first().at(0).toString(), "Estimating...");
    if (c.finished) {
      EXPECT_EQ(progress.last().at(0).toInt(), 100);
      EXPECT_EQ(eta.last().at(0).toString(), "Completed");
    }
    if (c.errors) {
      EXPECT_EQ(errors.first().at(1).toString(), c.key) << c.name;
    }
  }
}

TEST(CompressionWorker, RunsOnItsOwnThreadWhileTheDocumentIsOpenHere) {
  TempFolder tmp;
  const QString in = compression_fixtures::write_image_pdf(
      tmp.file("in.pdf"),
      {compression_fixtures::photo(600, 600, 1), compression_fixtures::photo(600, 600, 2)});
  // The same file open on this thread, as a window keeps it.
  const pdf::Document shown = pdf::Document::open_file(in);
  platform::RecordingProcessRunner runner;
  QThread thread;
  auto* worker =
      new PDFCompressionWorker(in, tmp.file("out.pdf"), custom(), service_without_ghostscript(&runner));
  // From here on, the thread's started signal runs the worker's slot on the new thread, not on
  // this one.
  worker->moveToThread(&thread);
  QObject::connect(&thread, &QThread::started, worker, &PDFCompressionWorker::run);
  // The QThread object belongs to the test's thread. A queued quit would wait for that thread's
  // event loop, which does not turn during thread.wait(), and both would hang; the direct call
  // runs in the emitting thread.
  QObject::connect(worker, &PDFCompressionWorker::done, &thread, &QThread::quit, Qt::DirectConnection);
  QSignalSpy finished(worker, &PDFCompressionWorker::finished);
  thread.start();
  ASSERT_TRUE(finished.wait(60000));
  // The worker is deleted from this thread, which is sound only after its own thread has ended.
  // The spy keeps the recorded arguments, so the result can still be read afterwards.
  thread.wait();
  delete worker;
  const auto result = finished.first().at(0).value<CompressionResult>();
  EXPECT_EQ(result.optimized_images, 2);
  EXPECT_EQ(shown.page_count(), 2);
  EXPECT_EQ(pdf::Document::open_file(tmp.file("out.pdf")).page_count(), 2);
}
