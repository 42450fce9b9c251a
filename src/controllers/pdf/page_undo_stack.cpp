/*
 * Keeps two lists of snapshots that trade entries: an undo takes the newest step from undo_ and
 * puts the current document on redo_, and a redo does the reverse. Each step carries the page map
 * that belongs to its snapshot, so taking one also sets file_pages_ back to match. Recording a new
 * change empties the redo list.
 */
#include "controllers/pdf/page_undo_stack.h"

#include <utility>

void PageUndoStack::record_before_change(const QByteArray& snapshot, std::optional<PageHistoryChange> change,
                                         std::optional<ChangeFlag::Mark> state) {
  undo_.append(Step{snapshot, std::move(change), file_pages_, state});
  while (undo_.size() > MAX_ENTRIES) undo_.removeFirst();
  redo_.clear();
}

PageUndoStack::Step PageUndoStack::take_undo_step(const QByteArray& current,
                                                  std::optional<ChangeFlag::Mark> state) {
  if (undo_.isEmpty()) return {};
  Step step = undo_.takeLast();
  // What comes back on undo is no longer kept: the redo removes it again.
  std::optional<PageHistoryChange> redo_change = step.change;
  if (redo_change) redo_change->parked = 0;
  redo_.append(Step{current, std::move(redo_change), file_pages_, state});
  file_pages_ = step.file_pages;
  return step;
}

PageUndoStack::Step PageUndoStack::take_redo_step(const QByteArray& current, int park,
                                                  std::optional<ChangeFlag::Mark> state) {
  if (redo_.isEmpty()) return {};
  Step step = redo_.takeLast();
  std::optional<PageHistoryChange> undo_change = step.change;
  if (undo_change) undo_change->parked = park;
  undo_.append(Step{current, std::move(undo_change), file_pages_, state});
  while (undo_.size() > MAX_ENTRIES) undo_.removeFirst();
  file_pages_ = step.file_pages;
  return step;
}

void PageUndoStack::clear() {
  undo_.clear();
  redo_.clear();
  file_pages_.reset();
}

void PageUndoStack::note_page_change(const OverlayPageMap& forward) {
  // With file page 3 now at 5 and a change that takes 5 to 2, the joined map takes 3 to 2.
  file_pages_ = file_pages_ ? file_pages_->then(forward) : forward;
}

std::optional<OverlayPageMap> PageUndoStack::take_file_page_changes() {
  std::optional<OverlayPageMap> changes = std::exchange(file_pages_, std::nullopt);
  if (!changes) return std::nullopt;
  // The new file's pages are the document's now; each entry's pages are
  // counted from them (a page the new file lacks maps to nothing).
  const OverlayPageMap from_new_file = changes->inverse();
  // The inverse leads from the new file's pages to the former file's, and a step's own map goes on
  // from there. A step without a map stood as the former file did, so the inverse alone serves.
  for (QList<Step>* steps : {&undo_, &redo_})
    for (Step& step : *steps)
      step.file_pages = step.file_pages ? from_new_file.then(*step.file_pages) : from_new_file;
  return changes;
}

std::set<int> PageUndoStack::parked_tokens() const {
  std::set<int> tokens;
  // Only undo_ is searched: take_undo_step sets the token to 0 in what it puts on redo_.
  for (const Step& step : undo_)
    if (step.change && step.change->parked) tokens.insert(step.change->parked);
  return tokens;
}
