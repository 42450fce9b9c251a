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

// A photo of more pixels than this is decoded reduced to it (a page needs no more:
// an A4 page at 400 dpi), so a 48- or 200-megapixel phone photo takes bounded memory.
inline constexpr qint64 MAX_PAGE_IMAGE_PIXELS = 16'000'000;
// Images beyond this are refused before anything is decoded.
inline constexpr qint64 MAX_IMAGE_MEGAPIXELS = 250;

// The path of a file to embed or show: the file itself, or a temporary JPEG for
// formats the page cannot take and for images above MAX_PAGE_IMAGE_PIXELS. Throws
// FileNotFoundError "Image not found: <path>", and RuntimeError for an image that
// cannot be decoded or is beyond MAX_IMAGE_MEGAPIXELS (the message states the limit).
QString normalize_image_for_pdf(const QString& image_path);

// Pixel size of the normalised image, read from the image's header: a photo that
// normalisation would reduce is not converted to learn it (HEIC still is).
QSize image_size(const QString& image_path);

// Temporary JPEG files made by normalisation, in the order made, in a folder
// "tolvan-image-XXXXXX" under the temporary folder. They are removed when the
// application object goes away.
QStringList temp_image_paths();

// The name the folder of those files starts with.
inline constexpr char IMAGE_TEMP_PREFIX[] = "tolvan-image";

}  // namespace utils
