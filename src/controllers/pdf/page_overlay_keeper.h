#pragma once
// Overlays (signatures, texts, covers) live as items in the page scene, which a
// new layout clears. Each kind of overlay registers one keeper with the page
// column: it records its items against the old column and rebuilds them against
// the new one. Keepers run in the order they were added.
#include <set>

class PageViewController;

class PageOverlayKeeper {
 public:
  virtual ~PageOverlayKeeper() = default;
  // Before the scene is cleared: record this kind's items (page_items still
  // describe the old column).
  virtual void capture(PageViewController& pages) = 0;
  // After the new column is laid out: rebuild what was recorded. An item that
  // fails to come back is dropped; the others go on.
  // Overlays whose page the layout's page map removed are kept under the
  // column's park token (when set) instead of dropped, and those kept under
  // its revive token come back on the pages they were recorded on.
  virtual void restore(PageViewController& pages) = 0;
  // Drops the overlays kept under tokens other than these.
  virtual void retain_parked(const std::set<int>& /*tokens*/) {}
};
