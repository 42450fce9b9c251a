// The pane's page operations: deleting, moving and turning pages, with the
// deletions and moves undoable through the page history; zoom and fit.
#include <QGraphicsScene>
#include <QTimer>
#include <algorithm>
#include <set>

#include "controllers/pdf/overlay_page_map.h"
#include "controllers/pdf/page_undo_stack.h"
#include "controllers/pdf/page_view_controller.h"
#include "controllers/pdf_controller.h"
#include "controllers/window/document_events.h"
#include "core/app/window/document_pane.h"
#include "pdf/document.h"
#include "platform/guarded.h"
#include "platform/log.h"
#include "platform/prompter.h"
#include "translations/translation_manager.h"
#include "views/thumbnail_rail.h"

namespace {

// The page history keeps the document as it is: no clean-up, so a restore
// gives back the same objects.
QByteArray document_bytes(const pdf::Document& doc) {
  pdf::SaveOptions as_is;
  as_is.garbage = 0;
  as_is.deflate = false;
  return doc.save_to_bytes(as_is);
}

QString failure_text(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Current-page tracking resumes a moment after a move, once the column settled.
constexpr int DRAG_RELEASE_MS = 100;

}  // namespace

// Rebuilds the page column from the controller's current document. With a map, the previews are
// taken before the pixmaps are loaded anew and handed back afterwards under the new page numbers.
// Without one, as after a rotation or a restored snapshot, no previews are carried over.
void DocumentPane::reload_pages_after_change(const OverlayPageMap* unchanged_pages) {
  if (!pdf_controller_) return;
  // Pages deleted, moved or inserted around them keep their previews.
  const PagePictures previews = unchanged_pages ? pdf_controller_->page_previews() : PagePictures{};
  pdf_controller_->load_page_pixmaps(0);
  if (unchanged_pages) pdf_controller_->carry_previews(previews, *unchanged_pages);
  page_view_controller_->display_all_pages();
}

// Must run before the document is edited, because it stores the bytes as they are now. The result
// says whether an undo exists for the coming change; callers pass it to history_step, and a
// deletion also parks annotations only if it is true.
bool DocumentPane::record_page_undo_snapshot(std::optional<PageHistoryChange> change) {
  if (!pdf_controller_ || !pdf_controller_->has_document() || !page_undo_stack_) return false;
  try {
    page_undo_stack_->record_before_change(document_bytes(*pdf_controller_->document()), std::move(change),
                                           pdf_controller_->change_mark());
    forget_unreachable_parked_overlays();
    return true;
  } catch (const std::exception& e) {
    // The operation goes on without a way back.
    platform::log("PAGES", "no undo snapshot: " + QString::fromUtf8(e.what()));
    return false;
  }
}

// Swaps the open document for the snapshot and shows it; undo and redo share it. Undo passes a
// revive token and redo a park token, with 0 for none. The snapshot is opened before anything is
// replaced, so an exception there leaves the current document in place for the caller's catch.
void DocumentPane::apply_pdf_snapshot(const QByteArray& snapshot, std::optional<OverlayPageMap> overlays,
                                      int park, int revive) {
  if (!pdf_controller_ || snapshot.isEmpty()) return;
  auto restored = std::make_unique<pdf::Document>(pdf::Document::open_bytes(snapshot));
  const int count = restored->page_count();
  // Keeps the reader at the same index where the restored document has it: from index 9, a
  // restored document of 5 pages gives 4. The inner floor keeps an empty document from giving -1.
  const int target = std::min(current_page_number, std::max(0, count - 1));
  // Read before the swap, since the map's old side counts the pages of the document being
  // replaced.
  const int before = pdf_controller_->page_count();
  pdf_controller_->replace_document(std::move(restored));
  pdf_controller_->set_changed(true);
  {
    // The annotations follow the pages back (or forward again); without a
    // map that fits they stay on the page of the same index.
    const bool fits = overlays && overlays->old_page_count() == before && overlays->new_page_count() == count;
    // Declared before the reload and alive until the block ends, so the column is rebuilt while
    // the map applies.
    ScopedOverlayPageMap follow(page_view_controller_, fits ? *overlays : OverlayPageMap::identity(before),
                                park, revive);
    reload_pages_after_change();
  }
  // The old selection named pages of the replaced document.
  page_view_controller_->update_thumbnails(QList<int>{});
  if (count > 0) {
    current_page_number = target;
    page_view_controller_->scroll_to_page(target, false);
  }
}

// Goes one step back in the page history. The stack receives the present bytes and change mark
// while it hands out the earlier state. A failure is only logged, with no message to the user.
void DocumentPane::undo_page_change() {
  if (!pdf_controller_ || !pdf_controller_->has_document() || !page_undo_stack_ ||
      !page_undo_stack_->can_undo())
    return;
  try {
    PDFController& ctl = *pdf_controller_;
    const PageUndoStack::Step step =
        page_undo_stack_->take_undo_step(document_bytes(*ctl.document()), ctl.change_mark());
    if (step.snapshot.isEmpty()) return;
    std::optional<OverlayPageMap> back;
    // The entry holds the map in the direction of the change, so going back needs its inverse.
    // Deleting one page of 5 maps 5 pages to 4; the inverse maps 4 to 5, which matches the counts
    // apply_pdf_snapshot checks.
    if (step.change) back = step.change->forward.inverse();
    {
      // Its scope ends before the change mark is restored below. That restore has to come last,
      // because apply_pdf_snapshot marks the document as changed.
      const ChangeFlag::HistoryStep history = ctl.history_step();
      // The annotations the change took off its pages come back with them.
      apply_pdf_snapshot(step.snapshot, back, 0, step.change ? step.change->parked : 0);
    }
    // Undone back to what was saved: nothing is left to save.
    if (step.state) ctl.restore_change_mark(*step.state);
    forget_unreachable_parked_overlays();
    show_success_message(t("✓ Page change undone"));
  } catch (const std::exception& e) {
    platform::log("PAGES", "undo failed: " + QString::fromUtf8(e.what()));
  }
}

void DocumentPane::redo_page_change() {
  if (!pdf_controller_ || !pdf_controller_->has_document() || !page_undo_stack_ ||
      !page_undo_stack_->can_redo())
    return;
  try {
    PDFController& ctl = *pdf_controller_;
    // Repeating a deletion takes its annotations off again. The same new token goes to the stack
    // and to the overlay map, so a later undo can name what was parked.
    const int park = page_undo_stack_->new_park_token();
    const PageUndoStack::Step step =
        page_undo_stack_->take_redo_step(document_bytes(*ctl.document()), park, ctl.change_mark());
    if (step.snapshot.isEmpty()) return;
    std::optional<OverlayPageMap> forward;
    // Redo runs in the direction of the original change, so the map is used without inverting it.
    if (step.change) forward = step.change->forward;
    {
      const ChangeFlag::HistoryStep history = ctl.history_step();
      apply_pdf_snapshot(step.snapshot, forward, park, 0);
    }
    // Comes after apply_pdf_snapshot, whose set_changed(true) would otherwise override the
    // restored mark.
    if (step.state) ctl.restore_change_mark(*step.state);
    forget_unreachable_parked_overlays();
    show_success_message(t("✓ Page change redone"));
  } catch (const std::exception& e) {
    platform::log("PAGES", "redo failed: " + QString::fromUtf8(e.what()));
  }
}

void DocumentPane::delete_page(int page_index) { delete_pages({page_index}); }

// Deletes the given pages after a single confirmation. Indices outside the document are dropped
// and duplicates merge: {4, 1, 4, 99} in a document of 6 pages becomes 1 and 4. If nothing is
// left, no question is asked. The set also sorts them, and the code below relies on that order.
void DocumentPane::delete_pages(const QList<int>& page_indices) {
  if (!pdf_controller_ || !pdf_controller_->has_document()) return;
  const int count = pdf_controller_->page_count();
  std::set<int> wanted;
  for (int i : page_indices)
    if (i >= 0 && i < count) wanted.insert(i);
  if (wanted.empty()) return;
  const std::vector<int> pages(wanted.begin(), wanted.end());

  QWidget* parent = host_.pane_window();
  const QString question = pages.size() == 1 ? t("Delete page") + QStringLiteral(" ") +
                                                   QString::number(pages.front() + 1) + QStringLiteral("?")
                                             : tn("Delete selected pages", qint64(pages.size()));
  if (platform::prompter().question(parent, t("Confirmation"), question) != platform::StdButton::Yes) return;

  try {
    // The deleted pages' annotations are kept with the history entry so an undo brings them back.
    const OverlayPageMap map = OverlayPageMap::after_delete(count, pages);
    // Drawn before the snapshot is recorded, because the history entry and the overlay map must
    // carry the same token.
    const int park = page_undo_stack_ ? page_undo_stack_->new_park_token() : 0;
    const bool recorded = record_page_undo_snapshot(PageHistoryChange{map, park});
    // A deletion the history holds is undone back to the state before it.
    const ChangeFlag::HistoryStep history = pdf_controller_->history_step(recorded);
    {
      // Without a recorded snapshot no undo could bring the annotations back, so they are not
      // parked.
      ScopedOverlayPageMap follow(page_view_controller_, map, recorded ? park : 0);
      pdf_controller_->edit_pages([&pages](pdf::Document& doc) {
        // Highest index first, so the pages still to be deleted keep their numbers. With 1 and 4,
        // deleting 1 first would move the old page 4 to index 3.
        for (auto it = pages.rbegin(); it != pages.rend(); ++it) doc.delete_page(*it);
      });
      pdf_controller_->set_changed(true);
      reload_pages_after_change(&map);
    }
    // The selection named the deleted pages.
    page_view_controller_->update_thumbnails(QList<int>{});
    const int remaining = pdf_controller_->page_count();
    // Shows the page that moved into the first gap. Deleting 1 and 4 of 6 stays at index 1;
    // deleting only the last page, index 5, falls back to 4.
    current_page_number = std::min(pages.front(), std::max(0, remaining - 1));
    if (remaining == 0) {
      if (page_view_controller_) page_view_controller_->clear_pages();
      // Dropped before the scene is cleared, since QGraphicsScene::clear deletes the items it
      // holds.
      discard_tag_markers();
      if (scene_) scene_->clear();
      page_items.clear();
    } else {
      page_view_controller_->scroll_to_page(current_page_number, false);
    }
    notify_pages_changed(map);
    show_success_message(pages.size() == 1
                             ? t("✓ Page deleted") + QStringLiteral(" ") + QString::number(pages.front() + 1)
                             : tn("✓ Pages deleted", qint64(pages.size())));
  } catch (const std::exception& e) {
    // Some pages may be gone already.
    pdf_controller_->set_changed(true);
    platform::prompter().critical(parent, t("Error"), failure_text(e));
  }
}

void DocumentPane::reorder_pages(int from_index, int to_index) {
  reorder_pages_batch({{from_index, to_index}});
}

// Applies the moves one after another, so each pair counts positions as the earlier moves left
// them. On pages A B C D, the moves 0 to 2 and then 0 to 1 give B C A D and then C B A D.
void DocumentPane::reorder_pages_batch(const QList<std::pair<int, int>>& moves) {
  if (!pdf_controller_ || !pdf_controller_->has_document() || moves.isEmpty()) return;
  QWidget* parent = host_.pane_window();
  const int count = pdf_controller_->page_count();
  // A refused batch changes nothing, its history included.
  for (const auto& [from, to] : moves) {
    // Moves do not alter the page count, so one check against it up front holds for the whole
    // batch.
    if (from < 0 || from >= count || to < 0 || to >= count) {
      platform::prompter().critical(parent, t("Error"), QStringLiteral("page move outside the document"));
      return;
    }
  }
  bool recorded = false;
  {
    std::vector<std::pair<int, int>> all(moves.begin(), moves.end());
    // A move takes no page away, so there are no annotations to park and the token is 0.
    recorded = record_page_undo_snapshot(PageHistoryChange{OverlayPageMap::after_moves(count, all), 0});
  }
  // Stays set until the timer at the end fires. The catch below does not return, so a failed move
  // releases it as well.
  is_dragging = true;
  ThumbnailRail* rail = thumbnail_rail();
  // Read before the pages move: these are old positions, carried to the new ones further down.
  const QList<int> selected = rail ? rail->selected_indices() : QList<int>{};
  const std::optional<int> primary = rail ? rail->selected_index() : std::nullopt;
  try {
    const ChangeFlag::HistoryStep history = pdf_controller_->history_step(recorded);
    std::vector<std::pair<int, int>> applied;
    for (const auto& move : moves)
      if (move.first != move.second) applied.push_back(move);
    {
      const OverlayPageMap map = OverlayPageMap::after_moves(count, applied);
      ScopedOverlayPageMap follow(page_view_controller_, map);
      pdf_controller_->edit_pages([&applied](pdf::Document& doc) {
        for (const auto& [from, to] : applied) doc.move_page(from, to);
      });
      pdf_controller_->set_changed(true);
      reload_pages_after_change(&map);
    }
    if (!selected.isEmpty()) {
      // The selected pages stay selected at their new places.
      const QList<int> carried = remap_page_indices_after_moves(selected, moves);
      page_view_controller_->update_thumbnails(carried);
      // One index goes in and one comes out, so front() has a value to read.
      if (primary && rail)
        rail->set_selected_pages(carried, remap_page_indices_after_moves({*primary}, moves).front());
    } else {
      page_view_controller_->update_thumbnails();
    }
    // The target of the last move becomes the current page.
    current_page_number = std::min(moves.back().second, pdf_controller_->page_count() - 1);
    page_view_controller_->scroll_to_page(current_page_number, false);
    notify_pages_changed(OverlayPageMap::after_moves(count, applied));
    show_success_message(moves.size() == 1
                             ? t("✓ Page moved from") + QStringLiteral(" ") +
                                   QString::number(moves.front().first + 1) + QStringLiteral(" ") + t("to") +
                                   QStringLiteral(" ") + QString::number(moves.front().second + 1)
                             : tn("✓ Pages moved", qint64(moves.size())));
  } catch (const std::exception& e) {
    pdf_controller_->set_changed(true);
    platform::prompter().critical(parent, t("Error"), failure_text(e));
  }
  // With the pane as context, the timer does not call into a pane that was destroyed meanwhile.
  QTimer::singleShot(DRAG_RELEASE_MS, this, [this] { is_dragging = false; });
}

// Follows each index through the moves in order. For {1, 3} and a move from 3 to 0, index 3
// becomes 0 and 1 slides up to 2, giving {0, 2}. The result is sorted, so its positions no longer
// pair up with those of the input.
QList<int> DocumentPane::remap_page_indices_after_moves(const QList<int>& indices,
                                                        const QList<std::pair<int, int>>& moves) {
  QList<int> result = indices;
  // Inside this loop t is the target index and hides the pane's translation call of the same name.
  for (const auto& [f, t] : moves) {
    if (f == t) continue;
    for (int& s : result) {
      if (s == f)
        s = t;
      else if (f < t && s > f && s <= t)
        --s;
      else if (f > t && s >= t && s < f)
        ++s;
    }
  }
  std::sort(result.begin(), result.end());
  return result;
}

// Turns the current page in the document itself, not only on screen, so the document counts as
// changed. It records no undo snapshot.
void DocumentPane::rotate_view(int degrees) {
  if (!pdf_controller_ || !pdf_controller_->has_document()) return;
  try {
    const int count = pdf_controller_->page_count();
    // Has to precede the clamp, whose upper bound would be -1, below the lower one, for an empty
    // document; std::clamp is undefined then.
    if (count == 0) return;
    const int page = std::clamp(current_page_number, 0, count - 1);
    pdf_controller_->edit_pages([&](pdf::Document& doc) { doc.rotate_page(page, degrees); });
    pdf_controller_->set_changed(true);
    reload_pages_after_change();
    page_view_controller_->update_thumbnails();
  } catch (const std::exception& e) {
    platform::log("PAGES", "rotation failed: " + QString::fromUtf8(e.what()));
    platform::prompter().critical(host_.pane_window(), t("Error"),
                                  t("Page rotation failed") + QStringLiteral("\n\n") + failure_text(e));
  }
}

void DocumentPane::notify_pages_changed(const OverlayPageMap& forward) {
  // What is anchored to the file's pages (the case's page tags) takes the new
  // pages when the file is saved, not before: the change is kept with the
  // document's history, so an undo, a redo or "Don't Save" moves or drops it.
  if (page_undo_stack_) page_undo_stack_->note_page_change(forward);
  // Emitted after the stack has noted the change, so a directly connected slot runs with the
  // history up to date.
  emit events_.pages_changed();
}

// ---------------------------------------------------------------- zoom and fit

void DocumentPane::fit_current_page_to_page() {
  // Like the zoom calls below, this does nothing while there is no page view controller.
  if (page_view_controller_) page_view_controller_->fit_current_page_to_page();
}

void DocumentPane::toggle_fit_mode() {
  if (page_view_controller_) page_view_controller_->toggle_fit_mode();
}

void DocumentPane::safe_zoom_in() {
  if (page_view_controller_) page_view_controller_->safe_zoom_in();
}

void DocumentPane::safe_zoom_out() {
  if (page_view_controller_) page_view_controller_->safe_zoom_out();
}
