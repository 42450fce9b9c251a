#pragma once
// Where the pages of a document go under a page operation: old index -> new
// index, or nothing when the page was deleted. The page operations build one
// and hand it to the page column, so overlays (texts, covers, signatures)
// follow their page and a deleted page takes its overlays with it.
#include <optional>
#include <utility>
#include <vector>

class OverlayPageMap {
 public:
  // Every page stays where it is.
  static OverlayPageMap identity(int page_count);
  // The given pages are deleted (any order; duplicates and out-of-range ignored).
  static OverlayPageMap after_delete(int page_count, const std::vector<int>& deleted);
  // `count` new pages are inserted before index `at` (clamped to 0..page_count).
  static OverlayPageMap after_insert(int page_count, int at, int count);
  // Move pairs (from, to) applied one after another: take the page at `from`
  // out and put it back so that its index is `to`.
  static OverlayPageMap after_moves(int page_count, const std::vector<std::pair<int, int>>& moves);
  // This map followed by `next`.
  OverlayPageMap then(const OverlayPageMap& next) const;

  // The way back: new index -> old index (a page that came in maps to nothing).
  OverlayPageMap inverse() const;

  // The new index of an old page; nothing when it is gone or out of range.
  std::optional<int> operator()(int old_index) const;
  int old_page_count() const { return int(new_index_.size()); }
  int new_page_count() const { return new_count_; }

 private:
  std::vector<std::optional<int>> new_index_;
  int new_count_ = 0;
};

// What a recorded page operation did, kept with its undo entry so that what
// lies on the pages follows an undo or a redo: where the pages of the older
// state went, and the token under which the overlays of pages it removed are
// kept (0: none kept).
struct PageHistoryChange {
  OverlayPageMap forward;
  int parked = 0;
};
