/*
 * Holds the page column as runs of equally sized, evenly spaced pages and computes each rectangle
 * from its run. Runs follow page order and cover the indexes without gaps, so a page is found by
 * binary search. Scene items sit apart in a map keyed by page index. The searches by y also need
 * tops and bottoms to ascend down the column.
 */
#include "controllers/pdf/page_places.h"

#include <algorithm>
#include <cmath>

const PagePlaces::Run& PagePlaces::run_of(qsizetype i) const {
  // The last run starting at or before i.
  auto it = std::upper_bound(runs_.begin(), runs_.end(), i, [](qsizetype page, const Run& r) { return page < r.first; });
  // Callers check the range first: with no runs or a negative i there would be nothing to step
  // back to. With runs starting at 0 and 4, page 3 finds the run at 4 and steps back to the one at
  // 0.
  return *(it - 1);
}

QRectF PagePlaces::rect(qsizetype i) const {
  if (i < 0 || i >= size_) return {};
  const Run& r = run_of(i);
  return {r.left, r.top + double(i - r.first) * r.step, r.width, r.height};
}

double PagePlaces::display_scale(qsizetype i) const {
  if (i < 0 || i >= size_) return 1.0;
  return run_of(i).scale;
}

PagePixmapItem* PagePlaces::item(qsizetype i) const {
  auto it = items_.find(int(i));
  return it == items_.end() ? nullptr : it->second.item;
}

QGraphicsRectItem* PagePlaces::frame(qsizetype i) const {
  auto it = items_.find(int(i));
  return it == items_.end() ? nullptr : it->second.frame;
}

PageItem PagePlaces::at(qsizetype i) const {
  if (i < 0 || i >= size_) return {};
  const Run& r = run_of(i);
  PageItem page{nullptr, QRectF(r.left, r.top + double(i - r.first) * r.step, r.width, r.height), int(i), r.scale};
  if (auto it = items_.find(int(i)); it != items_.end()) {
    page.item = it->second.item;
    page.frame = it->second.frame;
  }
  return page;
}

void PagePlaces::clear() {
  runs_.clear();
  items_.clear();
  size_ = 0;
}

void PagePlaces::append_run(int count, double top, double step, double left, double width, double height,
                            double scale) {
  // The searches by y work out a run's last page from count - 1, so a run must hold at least one
  // page.
  if (count <= 0) return;
  runs_.push_back(Run{int(size_), count, top, step, left, width, height, scale});
  size_ += count;
}

void PagePlaces::append(const PageItem& page) {
  const QRectF& r = page.rect;
  bool joined = false;
  if (!runs_.empty()) {
    Run& last = runs_.back();
    const bool same_size = last.left == r.left() && last.width == r.width() && last.height == r.height() &&
                           last.scale == page.display_scale;
    if (same_size && last.count == 1 && r.top() > last.top) {
      // The second page sets the spacing: tops 0 and 110 give step 110, and a third page joins
      // only at about 220.
      last.step = r.top() - last.top;
      joined = true;
    } else if (same_size && last.count > 1) {
      const double expected = last.top + double(last.count) * last.step;
      // Added-up tops can differ slightly from multiplied ones by rounding; a page that joins is
      // afterwards placed at the computed top.
      joined = std::abs(r.top() - expected) <= 1e-9 * std::max(1.0, std::abs(expected));
    }
    if (joined) ++last.count;
  }
  // The height only fills the step for now: a lone page multiplies it by 0, and a second page that
  // joins replaces it.
  if (!joined) runs_.push_back(Run{int(size_), 1, r.top(), r.height(), r.left(), r.width(), r.height(), page.display_scale});
  ++size_;
  if (page.item || page.frame) items_[int(size_ - 1)] = Items{page.item, page.frame};
}

void PagePlaces::set_items(qsizetype i, PagePixmapItem* item, QGraphicsRectItem* frame) {
  if (i < 0 || i >= size_) return;
  if (!item && !frame) {
    items_.erase(int(i));
  } else {
    items_[int(i)] = Items{item, frame};
  }
}

// A bottom exactly at y counts as reached; size_ means every page ends above y. The pages from
// first_reaching(a) up to, but not including, first_below(b) are those touching the band from a to
// b.
qsizetype PagePlaces::first_reaching(double y) const {
  // The first run whose last page's bottom is not above y.
  auto it = std::lower_bound(runs_.begin(), runs_.end(), y, [](const Run& r, double at) {
    return r.top + double(r.count - 1) * r.step + r.height < at;
  });
  if (it == runs_.end()) return size_;
  const Run& r = *it;
  qsizetype k = 0;
  // The division is only a first guess, which the loops then correct. With tops 0, 110, 220,
  // height 100 and y 205 it gives 0; bottom 100 is above y, so k moves to 1, whose bottom is 210.
  if (r.step > 0) k = std::clamp<qsizetype>(qsizetype(std::floor((y - r.height - r.top) / r.step)), 0, r.count - 1);
  const auto bottom = [&r](qsizetype n) { return r.top + double(n) * r.step + r.height; };
  while (k > 0 && !(bottom(k - 1) < y)) --k;
  while (k < r.count - 1 && bottom(k) < y) ++k;
  return r.first + k;
}

qsizetype PagePlaces::first_below(double y) const {
  // The first run whose last page's top is below y.
  auto it = std::upper_bound(runs_.begin(), runs_.end(), y, [](double at, const Run& r) {
    return at < r.top + double(r.count - 1) * r.step;
  });
  if (it == runs_.end()) return size_;
  const Run& r = *it;
  qsizetype k = 0;
  // A top equal to y is not below it: with tops 0, 110, 220 and y 110 the guess is 1 and the
  // second loop moves on to 2.
  if (r.step > 0) k = std::clamp<qsizetype>(qsizetype(std::floor((y - r.top) / r.step)), 0, r.count - 1);
  const auto top = [&r](qsizetype n) { return r.top + double(n) * r.step; };
  while (k > 0 && y < top(k - 1)) --k;
  while (k < r.count - 1 && !(y < top(k))) ++k;
  return r.first + k;
}

double PagePlaces::widest() const {
  double widest = 0;
  for (const Run& r : runs_) widest = std::max(widest, r.width);
  return widest;
}
