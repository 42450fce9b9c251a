#pragma once

#include <QByteArray>
#include <QList>
#include <optional>
#include <set>

#include "controllers/pdf/change_flag.h"
#include "controllers/pdf/overlay_page_map.h"

// The page history of the live document: before each deletion or move the
// whole document is kept as PDF bytes; undo swaps the current bytes for the
// newest kept ones. Holds at most MAX_ENTRIES snapshots, oldest first.
//
// An entry may also say what its change did to the pages, so that the page
// annotations (which are not in the bytes until a save) can follow.
//
// It also keeps where the pages of the document's file (as last opened or
// saved) stand in the document now, through every change, undo and redo, so
// that what is anchored to the file's pages outside the document (a case's
// page tags) follows the pages the file has once it is saved, and nothing
// before.
class PageUndoStack {
 public:
  static constexpr int MAX_ENTRIES = 25;

  struct Step {
    QByteArray snapshot;
    std::optional<PageHistoryChange> change;
    // Where the file's pages stood in the document this entry brings back
    // (absent: where they are in the file).
    std::optional<OverlayPageMap> file_pages;
    // Whether the document this entry brings back was its file's (absent: unknown, changed).
    std::optional<ChangeFlag::Mark> state;
  };

  // state: the document's change state as the snapshot holds it.
  void record_before_change(const QByteArray& snapshot,
                            std::optional<PageHistoryChange> change = std::nullopt,
                            std::optional<ChangeFlag::Mark> state = std::nullopt);
  bool can_undo() const { return !undo_.isEmpty(); }
  bool can_redo() const { return !redo_.isEmpty(); }
  // Empty when there is nothing to undo; otherwise the newest snapshot, with
  // the given current bytes kept for redo.
  QByteArray take_undo(const QByteArray& current) { return take_undo_step(current).snapshot; }
  QByteArray take_redo(const QByteArray& current) { return take_redo_step(current).snapshot; }
  // The same with the change: the redo entry keeps it; a redo's undo entry
  // keeps it with the annotations it removes kept under park. state is the
  // change state of the current document, kept with it.
  Step take_undo_step(const QByteArray& current, std::optional<ChangeFlag::Mark> state = std::nullopt);
  Step take_redo_step(const QByteArray& current, int park = 0,
                      std::optional<ChangeFlag::Mark> state = std::nullopt);
  // Forgets the history and the page changes: another document is shown.
  void clear();

  // The document's pages changed (a deletion, a move, an insertion): the
  // file's pages follow. Recorded changes call it after record_before_change.
  void note_page_change(const OverlayPageMap& forward);
  // The document was built again from its file as it is (its pages are the file's).
  void forget_page_changes() { file_pages_.reset(); }
  // Where the file's pages stand now; absent when they are where the file has them.
  const std::optional<OverlayPageMap>& file_pages() const { return file_pages_; }
  // The document was written to its file: returns where the former file's
  // pages went (absent when nowhere else), and from now on the pages are
  // counted from the file just written, in the entries of the history too.
  std::optional<OverlayPageMap> take_file_page_changes();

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
  std::optional<OverlayPageMap> file_pages_;
};
