#pragma once
// The records of PDF compression: the level, the options of one pass, and what
// a run, a Ghostscript run and an analysis report.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

enum class CompressionLevel { LOSSLESS, BALANCED, MAXIMUM, CUSTOM };

// "lossless", "balanced", "maximum", "custom".
QString compression_level_value(CompressionLevel level);

struct CompressionOptions {
  CompressionLevel compression_level = CompressionLevel::BALANCED;
  std::optional<double> target_size_mb;  // megabytes of 1024 x 1024 bytes; absent or 0: no target
  int image_quality = 85;                // 1..100
  int image_dpi = 150;                   // 72..600
  bool optimize_images = true;
  // Carried unchanged; the run always removes unused objects and metadata,
  // compresses streams, never linearizes and keeps bookmarks, links and annotations.
  bool remove_unused_objects = true;
  bool compress_streams = true;
  bool remove_metadata = false;
  bool linearize_pdf = false;
  bool downsample_images = true;
  bool jpeg_progressive = true;
  bool preserve_bookmarks = true;
  bool preserve_links = true;
  bool preserve_annotations = true;

  bool operator==(const CompressionOptions&) const = default;
  // One line for the console.
  QString describe() const;
};

struct OptimizedImage {
  QByteArray image_bytes;
};

struct CompressionResult {
  QString output_path;
  qint64 original_size = 0;
  qint64 compressed_size = 0;
  int optimized_images = 0;
  int skipped_images = 0;
  // What the user should know about how the run went (English translation keys):
  // Ghostscript missing or failed, a target size not reached.
  QStringList notices;

  qint64 saved_bytes() const { return original_size - compressed_size; }
  double reduction_percent() const {
    return original_size == 0 ? 0.0 : double(saved_bytes()) / double(original_size) * 100.0;
  }
  QString describe() const;
};

struct GhostscriptResult {
  QString output_path;
  qint64 original_size = 0;
  qint64 compressed_size = 0;
};

struct PDFAnalysisResult {
  int page_count = 0;
  int image_count = 0;
  int font_count = 0;
  double estimated_reduction_percent = 0.0;
};

// Notices a run can carry (translation keys).
namespace compression_notice {
inline constexpr const char* GHOSTSCRIPT_MISSING =
    "Ghostscript was not found. The file was compressed without it.";
inline constexpr const char* GHOSTSCRIPT_TIMEOUT =
    "Ghostscript did not finish in time. The file was compressed without it.";
inline constexpr const char* GHOSTSCRIPT_FAILED = "Ghostscript failed. The file was compressed without it.";
inline constexpr const char* TARGET_NOT_REACHED =
    "The target size could not be reached. This is the smallest result.";
inline constexpr const char* ORIGINAL_KEPT = "The file could not be made smaller. The original was kept.";
}  // namespace compression_notice
