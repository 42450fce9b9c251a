/*
 * Picks the page size that inserted material should take and letterboxes PDF pages into it.
 * insert_pdf_fitted ties the steps together: it settles the target size, has build_fitted_pdf draw
 * the source into a temporary document, and inserts that document's pages into the destination.
 * The choice of a display width stands apart and works on plain numbers.
 */
#include "utils/pdf_page_fit.h"

#include <algorithm>
#include <cmath>

#include "pdf/document.h"
#include "platform/errors.h"

namespace utils {

const std::vector<QSizeF>& standard_sizes() {
  static const std::vector<QSizeF> sizes = {
      {A4_WIDTH, A4_HEIGHT}, {A4_HEIGHT, A4_WIDTH}, {LETTER_WIDTH, LETTER_HEIGHT}, {LETTER_HEIGHT, LETTER_WIDTH}};
  return sizes;
}

// Each side is measured against its own target: with 0.08 a width of 595 accepts about 547 to 643.
// Letter therefore also counts as near A4, being 2.9 % and 5.9 % off.
bool is_near_size(double width, double height, double target_width, double target_height, double tolerance) {
  if (target_width <= 0 || target_height <= 0) return false;
  return std::abs(width - target_width) / target_width <= tolerance &&
         std::abs(height - target_height) / target_height <= tolerance;
}

bool is_standard_page_size(double width, double height, double tolerance) {
  for (const QSizeF& s : standard_sizes())
    if (is_near_size(width, height, s.width(), s.height(), tolerance)) return true;
  return false;
}

QSizeF reference_page_size(const std::vector<QSizeF>& page_sizes) {
  const QSizeF a4(A4_WIDTH, A4_HEIGHT);
  if (page_sizes.empty()) return a4;
  for (const QSizeF& s : page_sizes)
    if (is_standard_page_size(s.width(), s.height())) return s;
  const QSizeF* smallest = &page_sizes.front();
  // Compares areas strictly, so the first of several equally small pages wins.
  for (const QSizeF& s : page_sizes)
    if (s.width() * s.height() < smallest->width() * smallest->height()) smallest = &s;
  // One side over the limit (714 or 1010.4 points) is enough to fall back to A4.
  if (smallest->width() > A4_WIDTH * 1.2 || smallest->height() > A4_HEIGHT * 1.2) return a4;
  return *smallest;
}

double choose_uniform_display_width(const std::vector<double>& widths) {
  if (widths.empty()) return 800.0;
  std::vector<double> w;
  w.reserve(widths.size());
  // Raising widths to 1 keeps the ratio below from dividing by zero.
  for (double x : widths) w.push_back(std::max(1.0, x));
  const auto [lo, hi] = std::minmax_element(w.begin(), w.end());
  const double narrowest = *lo;
  const double widest = *hi;
  if (widest / narrowest <= 1.08) return widest;
  // The limit is just above the geometric mean of the extremes, and the widest page within it
  // wins. For 595, 842 and 1191 it is about 859, so 842 is chosen; for 500 and 1000 it is about
  // 721, which leaves 500.
  const double limit = 1.02 * std::sqrt(narrowest * widest);
  double best = narrowest;
  for (double x : w)
    if (x <= limit && x > best) best = x;
  return best;
}

QRectF fitted_page_rect(QSizeF source, QSizeF target) {
  const double tw = std::max(1.0, target.width());
  const double th = std::max(1.0, target.height());
  const double sw = std::max(1.0, source.width());
  const double sh = std::max(1.0, source.height());
  // The tighter side sets the scale: 842 x 595 into 595 x 842 scales by 0.707 to a height of about
  // 420, with about 211 left free above and below.
  const double scale = std::min(tw / sw, th / sh);
  const double fw = sw * scale;
  const double fh = sh * scale;
  return QRectF((tw - fw) / 2.0, (th - fh) / 2.0, fw, fh);
}

QSizeF reference_page_size(const pdf::Document* doc) {
  if (!doc || !doc->is_open()) return QSizeF(A4_WIDTH, A4_HEIGHT);
  std::vector<QSizeF> sizes;
  const int count = doc->page_count();
  sizes.reserve(count);
  for (int i = 0; i < count; ++i) sizes.push_back(doc->page_size(i));
  return reference_page_size(sizes);
}

pdf::Document build_fitted_pdf(const pdf::Document& source, double target_width, double target_height) {
  // Raised to 1 as in fitted_page_rect, so the new page and the rectangle on it use the same size.
  const QSizeF target(std::max(1.0, target_width), std::max(1.0, target_height));
  pdf::Document out = pdf::Document::new_document();
  const int count = source.page_count();
  for (int i = 0; i < count; ++i) {
    const QRectF rect = fitted_page_rect(source.page_size(i), target);
    const int page = out.new_page(-1, target);
    out.show_pdf_page(page, rect, source, i);
  }
  return out;
}

int insert_pdf_fitted(pdf::Document& dest, const pdf::Document& source, std::optional<int> start_at,
                      std::optional<double> target_width, std::optional<double> target_height) {
  if (source.page_count() <= 0) throw ValueError(QStringLiteral("Source PDF contains no pages"));
  // One missing side replaces both, so width and height come from the same reference page; a side
  // given alone is not used.
  if (!target_width || !target_height) {
    const QSizeF reference = reference_page_size(&dest);
    target_width = reference.width();
    target_height = reference.height();
  }
  // Built completely before dest is touched, so an error while letterboxing leaves dest as it was.
  pdf::Document fitted = build_fitted_pdf(source, *target_width, *target_height);
  const int count = dest.page_count();
  // With 5 pages, 9 becomes 5 (the end) and -3 becomes 0.
  const int at = start_at ? std::clamp(*start_at, 0, count) : count;
  // The copy closes when it goes out of scope, also when MuPDF fails.
  return dest.insert_pages_from(fitted, at);
}

}  // namespace utils
