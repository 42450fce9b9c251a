#include "controllers/pdf/page_undo_stack.h"

void PageUndoStack::record_before_change(const QByteArray& snapshot,
                                         std::optional<PageHistoryChange> change) {
  undo_.append(Step{snapshot, std::move(change)});
  while (undo_.size() > MAX_ENTRIES) undo_.removeFirst();
  redo_.clear();
}

PageUndoStack::Step PageUndoStack::take_undo_step(const QByteArray& current) {
  if (undo_.isEmpty()) return {};
  Step step = undo_.takeLast();
  // What comes back on undo is no longer kept: the redo removes it again.
  std::optional<PageHistoryChange> redo_change = step.change;
  if (redo_change) redo_change->parked = 0;
  redo_.append(Step{current, std::move(redo_change)});
  return step;
}

PageUndoStack::Step PageUndoStack::take_redo_step(const QByteArray& current, int park) {
  if (redo_.isEmpty()) return {};
  Step step = redo_.takeLast();
  std::optional<PageHistoryChange> undo_change = step.change;
  if (undo_change) undo_change->parked = park;
  undo_.append(Step{current, std::move(undo_change)});
  while (undo_.size() > MAX_ENTRIES) undo_.removeFirst();
  return step;
}

void PageUndoStack::clear() {
  undo_.clear();
  redo_.clear();
}

std::set<int> PageUndoStack::parked_tokens() const {
  std::set<int> tokens;
  for (const Step& step : undo_)
    if (step.change && step.change->parked) tokens.insert(step.change->parked);
  return tokens;
}
