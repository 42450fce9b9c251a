#include "controllers/pdf/page_undo_stack.h"

void PageUndoStack::record_before_change(const QByteArray& snapshot) {
  undo_.append(snapshot);
  while (undo_.size() > MAX_ENTRIES) undo_.removeFirst();
  redo_.clear();
}

QByteArray PageUndoStack::take_undo(const QByteArray& current) {
  if (undo_.isEmpty()) return {};
  QByteArray snapshot = undo_.takeLast();
  redo_.append(current);
  return snapshot;
}

QByteArray PageUndoStack::take_redo(const QByteArray& current) {
  if (redo_.isEmpty()) return {};
  QByteArray snapshot = redo_.takeLast();
  undo_.append(current);
  while (undo_.size() > MAX_ENTRIES) undo_.removeFirst();
  return snapshot;
}

void PageUndoStack::clear() {
  undo_.clear();
  redo_.clear();
}
