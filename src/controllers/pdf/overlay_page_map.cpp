/*
 * Builds, chains and reverses tables that give each old page index its index after a page
 * operation, or nothing once the page is gone. The slot is the old index; the new page count is
 * held beside the slots because inserted pages have none. A negative page count is taken as zero.
 */
#include "controllers/pdf/overlay_page_map.h"

#include <algorithm>
#include <set>

OverlayPageMap OverlayPageMap::identity(int page_count) {
  OverlayPageMap map;
  for (int i = 0; i < std::max(0, page_count); ++i) map.new_index_.push_back(i);
  map.new_count_ = std::max(0, page_count);
  return map;
}

OverlayPageMap OverlayPageMap::after_delete(int page_count, const std::vector<int>& deleted) {
  std::set<int> gone;
  for (int d : deleted)
    if (d >= 0 && d < page_count) gone.insert(d);
  OverlayPageMap map;
  // Only kept pages take a number: deleting page 1 of 4 gives 0, nothing, 1, 2 and a count of 3.
  int next = 0;
  for (int i = 0; i < std::max(0, page_count); ++i) {
    if (gone.count(i))
      map.new_index_.push_back(std::nullopt);
    else
      map.new_index_.push_back(next++);
  }
  map.new_count_ = next;
  return map;
}

OverlayPageMap OverlayPageMap::after_insert(int page_count, int at, int count) {
  at = std::clamp(at, 0, std::max(0, page_count));
  count = std::max(0, count);
  OverlayPageMap map;
  for (int i = 0; i < std::max(0, page_count); ++i) map.new_index_.push_back(i < at ? i : i + count);
  map.new_count_ = std::max(0, page_count) + count;
  return map;
}

OverlayPageMap OverlayPageMap::after_moves(int page_count, const std::vector<std::pair<int, int>>& moves) {
  // order[k] = the old index of the page now at k.
  std::vector<int> order;
  for (int i = 0; i < std::max(0, page_count); ++i) order.push_back(i);
  for (auto [from, to] : moves) {
    if (from < 0 || from >= int(order.size()) || to < 0 || to >= int(order.size()) || from == to) continue;
    const int page = order[from];
    order.erase(order.begin() + from);
    // The erase has already closed the gap, so this gives the page exactly index `to`: moving 0 to
    // 2 turns 0 1 2 into 1 2 0.
    order.insert(order.begin() + to, page);
  }
  OverlayPageMap map;
  map.new_index_.assign(order.size(), std::nullopt);
  // Turns order round: 1 2 0 becomes 0 -> 2, 1 -> 0, 2 -> 1.
  for (int k = 0; k < int(order.size()); ++k) map.new_index_[order[k]] = k;
  map.new_count_ = int(order.size());
  return map;
}

OverlayPageMap OverlayPageMap::then(const OverlayPageMap& next) const {
  OverlayPageMap map;
  // A page already gone stays gone, and an index outside next's range becomes nothing too.
  for (const auto& idx : new_index_) map.new_index_.push_back(idx ? next(*idx) : std::nullopt);
  map.new_count_ = next.new_count_;
  return map;
}

OverlayPageMap OverlayPageMap::inverse() const {
  OverlayPageMap map;
  map.new_index_.assign(size_t(new_count_), std::nullopt);
  for (int old = 0; old < int(new_index_.size()); ++old)
    if (const auto& idx = new_index_[size_t(old)]; idx && *idx >= 0 && *idx < new_count_)
      map.new_index_[size_t(*idx)] = old;
  // The old count returns even after a delete, but no slot leads to the deleted page.
  map.new_count_ = int(new_index_.size());
  return map;
}

std::optional<int> OverlayPageMap::operator()(int old_index) const {
  if (old_index < 0 || old_index >= int(new_index_.size())) return std::nullopt;
  return new_index_[old_index];
}
