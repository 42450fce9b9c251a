#pragma once
// Turns any supported image into a file MuPDF and the page view can embed or
// show: PNG, JPEG, GIF, BMP and TIFF as they are, everything else as a new
// temporary JPEG (HEIC/HEIF through heif-convert when it is installed).
#include <QSize>
#include <QString>
#include <QStringList>

namespace utils {

// ".bmp", ".gif", ".heic", ".heif", ".jpeg", ".jpg", ".png", ".tif", ".tiff", ".webp".
const QStringList& supported_image_extensions();

bool is_image_path(const QString& path);

// The path of a file to embed or show. Throws FileNotFoundError "Image not
// found: <path>" and RuntimeError for an image that cannot be decoded.
QString normalize_image_for_pdf(const QString& image_path);

// Pixel size of the normalised image.
QSize image_size(const QString& image_path);

// Temporary JPEG files made by normalisation, in the order made. They are
// removed when the application object goes away.
QStringList temp_image_paths();

}  // namespace utils
