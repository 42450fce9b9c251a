#pragma once

#include <QByteArray>
#include <QList>

// The page history of the live document: before each deletion or move the
// whole document is kept as PDF bytes; undo swaps the current bytes for the
// newest kept ones. Holds at most MAX_ENTRIES snapshots, oldest first.
class PageUndoStack {
 public:
  static constexpr int MAX_ENTRIES = 25;

  void record_before_change(const QByteArray& snapshot);
  bool can_undo() const { return !undo_.isEmpty(); }
  bool can_redo() const { return !redo_.isEmpty(); }
  // Empty when there is nothing to undo; otherwise the newest snapshot, with
  // the given current bytes kept for redo.
  QByteArray take_undo(const QByteArray& current);
  QByteArray take_redo(const QByteArray& current);
  void clear();

  int undo_size() const { return int(undo_.size()); }
  int redo_size() const { return int(redo_.size()); }

 private:
  QList<QByteArray> undo_;
  QList<QByteArray> redo_;
};
