#pragma once
// Re-encoding of one embedded image, and the step that tightens the options
// between two passes when a file is still above its target size. Neither
// touches a PDF, a thread or a widget.
#include <QByteArray>
#include <QString>

#include "models/pdf/compression_models.h"

class ImageOptimizer {
 public:
  virtual ~ImageOptimizer() = default;
  // image_format is the stored format as the engine names it ("jpeg", "png", ...).
  // Throws ValueError when the bytes cannot be decoded.
  virtual OptimizedImage optimize(const QByteArray& image_bytes, const QString& image_format,
                                  const CompressionOptions& options) const;
};

class TargetSizeOptimizer {
 public:
  virtual ~TargetSizeOptimizer() = default;
  // The options of the next pass; the given record is not changed.
  virtual CompressionOptions optimize(qint64 current_size_bytes, double target_size_mb,
                                      const CompressionOptions& options) const;

  static constexpr int MIN_QUALITY = 40;
  static constexpr int MIN_DPI = 72;
};
