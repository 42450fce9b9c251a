#pragma once
// Cleans a photo, scan or drawing of a handwritten signature into a tightly
// cropped image with a transparent background. Everything is static; the only
// process-wide state is the neural back end's, which this build does not have:
// it reports itself unusable and the array method does the removal.
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <utility>

class ImageProcessor {
 public:
  // Longest side of the copy the background is removed on.
  static constexpr int WORKING_SIDE = 1600;
  // Photos above this many pixels are decoded reduced: the result is at most
  // a few hundred pixels wide, and a full decode of a 100-megapixel photo
  // alone would take 400 MB.
  static constexpr qint64 MAX_DECODED_PIXELS = 16'000'000;

  // (pixmap, processed ARGB32 image), or a pair of null values when the file
  // is missing, cannot be decoded or the processing fails.
  static std::pair<QPixmap, QImage> process_signature_image(const QString& path, int max_size = 300,
                                                            bool remove_bg = true, bool auto_crop = true,
                                                            bool enhance = true);
  // The same on an image already in memory; used by the file variant.
  static QImage process_image(QImage image, int max_size = 300, bool remove_bg = true, bool auto_crop = true,
                              bool enhance = true, bool* removal_ran = nullptr);

  static QImage remove_background(const QImage& image);
  static QImage auto_crop(const QImage& image, int margin = 0);
  static QImage enhance_contrast(const QImage& image, double factor = 1.5);
  static QImage resize_with_aspect(const QImage& image, int max_size = 300);
  static QPixmap tint_signature_pixmap(const QPixmap& pixmap, const QColor& ink);

  // Whether the image carries an alpha band with more than 15 % of its pixels
  // below 200 (a palette image never counts).
  static bool is_already_transparent(const QImage& image);

  // The neural remover is not part of this build: always null.
  static QImage remove_background_neural(const QImage& image);
  // The array method: local paper lighting by a wide Gaussian, strokes kept
  // where they are darker than it. Input any format; output ARGB32 of the same size.
  static QImage remove_background_arrays(const QImage& rgb);

 private:
  static bool _neural_failed;
  static QString _neural_error;
};
