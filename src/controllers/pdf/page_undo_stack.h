#pragma once

#include <QByteArray>
#include <QList>
#include <optional>
#include <set>

#include "controllers/pdf/overlay_page_map.h"

// The page history of the live document: before each deletion or move the
// whole document is kept as PDF bytes; undo swaps the current bytes for the
// newest kept ones. Holds at most MAX_ENTRIES snapshots, oldest first.
//
// An entry may also say what its change did to the pages, so that the page
// annotations (which are not in the bytes until a save) can follow.
class PageUndoStack {
 public:
  static constexpr int MAX_ENTRIES = 25;

  struct Step {
    QByteArray snapshot;
    std::optional<PageHistoryChange> change;
  };

  void record_before_change(const QByteArray& snapshot,
                            std::optional<PageHistoryChange> change = std::nullopt);
  bool can_undo() const { return !undo_.isEmpty(); }
  bool can_redo() const { return !redo_.isEmpty(); }
  // Empty when there is nothing to undo; otherwise the newest snapshot, with
  // the given current bytes kept for redo.
  QByteArray take_undo(const QByteArray& current) { return take_undo_step(current).snapshot; }
  QByteArray take_redo(const QByteArray& current) { return take_redo_step(current).snapshot; }
  // The same with the change: the redo entry keeps it; a redo's undo entry
  // keeps it with the annotations it removes kept under park.
  Step take_undo_step(const QByteArray& current);
  Step take_redo_step(const QByteArray& current, int park = 0);
  void clear();

  // A fresh token for annotations a change takes off the pages.
  int new_park_token() { return ++last_token_; }
  // The tokens the entries still hold (annotations kept under others can go).
  std::set<int> parked_tokens() const;

  int undo_size() const { return int(undo_.size()); }
  int redo_size() const { return int(redo_.size()); }

 private:
  QList<Step> undo_;
  QList<Step> redo_;
  int last_token_ = 0;
};
