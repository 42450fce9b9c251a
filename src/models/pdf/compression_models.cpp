/*
 * Turns compression levels, options and results into plain one-line text.
 */
#include "models/pdf/compression_models.h"

QString compression_level_value(CompressionLevel level) {
  switch (level) {
    case CompressionLevel::LOSSLESS:
      return QStringLiteral("lossless");
    case CompressionLevel::BALANCED:
      return QStringLiteral("balanced");
    case CompressionLevel::MAXIMUM:
      return QStringLiteral("maximum");
    case CompressionLevel::CUSTOM:
      return QStringLiteral("custom");
  }
  // Reached only by a value outside the four enumerators, such as one cast from an integer; it
  // reads as the default level of CompressionOptions.
  return QStringLiteral("balanced");
}

// An absent target prints None, while a target of 0 prints 0, though both mean no target. The
// bools print as 1 or 0.
QString CompressionOptions::describe() const {
  return QStringLiteral(
             "CompressionOptions(level=%1, target_size_mb=%2, image_quality=%3, image_dpi=%4, "
             "optimize_images=%5, downsample_images=%6, jpeg_progressive=%7)")
      .arg(compression_level_value(compression_level),
           target_size_mb ? QString::number(*target_size_mb) : QStringLiteral("None"))
      .arg(image_quality)
      .arg(image_dpi)
      .arg(optimize_images)
      .arg(downsample_images)
      .arg(jpeg_progressive);
}

// Sizes are printed as stored, and the notices are left out.
QString CompressionResult::describe() const {
  return QStringLiteral(
             "CompressionResult(output_path=%1, original_size=%2, compressed_size=%3, "
             "optimized_images=%4, skipped_images=%5)")
      .arg(output_path)
      .arg(original_size)
      .arg(compressed_size)
      .arg(optimized_images)
      .arg(skipped_images);
}
