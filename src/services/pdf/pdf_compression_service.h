#pragma once
// Compresses one PDF file into another: Ghostscript first for the Balanced and
// Maximum levels (its copy is kept when it saves at least 5 %), otherwise up to
// five MuPDF passes that scrub the document, re-encode its larger images and
// save it compactly, tightening the options between passes toward a target
// size. Runs on the compression worker's thread and opens its own documents
// there; reports through callbacks and checks a cancellation test.
//
// Errors: compress throws (FileNotFoundError, PermissionError, pdf::Error,
// DiskFullError, CompressedOutputError, CompressionCancelledError; see each
// function) and leaves the output as it was, since every copy is written beside
// it, read back, and renamed over it only when whole.
// A Ghostscript failure is not an error of the compression: the MuPDF passes run
// instead. count_reencoded_images never throws.
#include <QString>
#include <functional>
#include <memory>

#include "models/pdf/compression_models.h"
#include "services/pdf/ghostscript_compression_service.h"
#include "services/pdf/image_optimizer.h"

namespace pdf {
class Document;
}

class PDFCompressionService {
 public:
  static constexpr int MAX_PASSES = 5;
  static constexpr double GHOSTSCRIPT_KEEP_RATIO = 0.95;
  static constexpr int MIN_IMAGE_PIXELS = 40000;
  static constexpr double REPLACE_RATIO = 0.98;
  // The image step re-encodes images side by side on up to this many threads,
  // while the memory they may hold stays within the allowance (one image
  // always runs, whatever its size). Two A4 pages scanned at 300 dpi fit:
  // already several times faster than Ghostscript, and a third would add its
  // decoded picture to the run's peak.
  static constexpr int MAX_IMAGE_WORKERS = 8;
  // The name of the hidden folder a run writes into beside the output.
  static constexpr char TEMP_PREFIX[] = ".tolvan-pass";
  static constexpr qint64 IMAGE_MEMORY_ALLOWANCE = qint64(40) * 1024 * 1024;

  using CancelTest = std::function<bool()>;
  using IntReporter = std::function<void(int)>;
  using TextReporter = std::function<void(const QString&)>;

  explicit PDFCompressionService(std::shared_ptr<ImageOptimizer> image_optimizer = nullptr,
                                 std::shared_ptr<TargetSizeOptimizer> target_size_optimizer = nullptr,
                                 std::shared_ptr<GhostscriptCompressionService> ghostscript = nullptr);

  // Throws FileNotFoundError for a missing input, pdf::Error when MuPDF cannot
  // open or save, DiskFullError when the output's file system is full,
  // CompressedOutputError when what a pass wrote does not read back whole,
  // PermissionError when the output folder cannot be written, and
  // CompressionCancelledError when is_cancelled answers true at a checkpoint.
  CompressionResult compress(const QString& input_file, const QString& output_file,
                             const CompressionOptions& options, const CancelTest& is_cancelled = {},
                             const IntReporter& on_progress = {}, const TextReporter& on_status = {},
                             const TextReporter& on_eta = {}) const;

  // The images of after that are not as stored in before: page by page, the
  // n-th image of after against the n-th of before (its size in pixels, depth,
  // colour space, filter, and for JPEG its bytes), each image once. 0 when
  // either file cannot be read.
  static int count_reencoded_images(const QString& before, const QString& after);

  struct ImageCounts {
    int optimized = 0;
    int skipped = 0;
  };
  // Re-encodes the larger images of an open document with the options of a
  // pass. The optimizer is called from several threads at once.
  ImageCounts optimize_images(pdf::Document& doc, const CompressionOptions& options,
                              const CancelTest& is_cancelled, const IntReporter& on_progress) const;

  GhostscriptCompressionService& ghostscript() const { return *ghostscript_; }

  // The memory the image step's re-encodings in flight may hold (tests lower it).
  qint64 image_memory_allowance = IMAGE_MEMORY_ALLOWANCE;

 private:
  std::shared_ptr<ImageOptimizer> image_optimizer_;
  std::shared_ptr<TargetSizeOptimizer> target_size_optimizer_;
  std::shared_ptr<GhostscriptCompressionService> ghostscript_;
};

class PDFAnalyzer {
 public:
  // Throws pdf::Error when MuPDF cannot open the file.
  PDFAnalysisResult analyze(const QString& pdf_path) const;
};
