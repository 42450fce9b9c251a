#pragma once
// Page sizes that inserted material must match, letterboxing of inserted PDF
// pages, and the one on-screen width of a column of mixed page sizes. Sizes
// are in PDF points, width before height.
#include <QRectF>
#include <QSizeF>
#include <optional>
#include <vector>

namespace pdf {
class Document;
}

namespace utils {

inline constexpr double A4_WIDTH = 595.0;
inline constexpr double A4_HEIGHT = 842.0;
inline constexpr double LETTER_WIDTH = 612.0;
inline constexpr double LETTER_HEIGHT = 792.0;
inline constexpr double STANDARD_SIZE_TOLERANCE = 0.08;

// A4 portrait, A4 landscape, Letter portrait, Letter landscape, in that order.
const std::vector<QSizeF>& standard_sizes();

// Both sides within the relative tolerance of the target; false for a target side <= 0.
bool is_near_size(double width, double height, double target_width, double target_height,
                  double tolerance = STANDARD_SIZE_TOLERANCE);
bool is_standard_page_size(double width, double height, double tolerance = STANDARD_SIZE_TOLERANCE);

// The size attachments and image pages are fitted to, from the page sizes of a
// document in page order: the first near-standard page's own size; else the
// smallest page unless it is larger than A4 by a fifth; else A4.
QSizeF reference_page_size(const std::vector<QSizeF>& page_sizes);
// The same for a document (A4 for none or an empty one).
QSizeF reference_page_size(const pdf::Document* doc);

// One column width for pages of mixed widths (800 for none).
double choose_uniform_display_width(const std::vector<double>& widths);

// Where a source page of the given size lands inside a target page when it is
// scaled to fit with its proportions kept and centred (sides raised to 1).
QRectF fitted_page_rect(QSizeF source, QSizeF target);

// A new document with every page of source letterboxed into the target size.
pdf::Document build_fitted_pdf(const pdf::Document& source, double target_width, double target_height);

// Inserts the letterboxed pages of source into dest at start_at (clamped; the
// end when absent) and returns how many were inserted. Without both target
// sides the destination's reference size is used. Throws ValueError "Source
// PDF contains no pages" for an empty source, leaving dest unchanged.
int insert_pdf_fitted(pdf::Document& dest, const pdf::Document& source, std::optional<int> start_at = std::nullopt,
                      std::optional<double> target_width = std::nullopt,
                      std::optional<double> target_height = std::nullopt);

}  // namespace utils
