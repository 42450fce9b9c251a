// The window's page operations: deleting, moving and turning pages, with the
// deletions and moves undoable through the page history.
#include <QDebug>
#include <QTimer>
#include <algorithm>
#include <set>

#include "controllers/pdf/overlay_page_map.h"
#include "controllers/pdf/page_undo_stack.h"
#include "controllers/pdf/page_view_controller.h"
#include "controllers/pdf_controller.h"
#include "core/app/case_page_tags.h"
#include "core/settings/theme_manager.h"
#include "core/app/tolvan_docs_app.h"
#include "pdf/document.h"
#include "platform/guarded.h"
#include "platform/log.h"
#include "views/sidebar.h"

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

// The rail is made without a parent, so it belongs to the caller until it is placed in another
// widget.
QWidget* TolvanDocsApp::_create_pages_rail() {
  auto* rail = new SidebarWidget;
  if (theme_manager) rail->apply_theme(theme_manager->colors());
  return rail;
}

// The window holds the rail as a plain widget, so the cast decides whether there is anything to
// connect. With another kind of widget in its place, none of the page signals and no drop handlers
// are set up.
void TolvanDocsApp::_connect_pages_rail() {
  auto* rail = qobject_cast<SidebarWidget*>(sidebar);
  if (!rail) return;
  connect(rail, &SidebarWidget::page_selected, this,
          [this](int index) { pane_->page_view_controller()->scroll_to_page(index, true, true); });
  connect(rail, &SidebarWidget::page_deleted, this, [this](int index) { delete_page(index); });
  connect(rail, &SidebarWidget::pages_deleted, this,
          [this](const QList<int>& pages) { delete_pages(pages); });
  connect(rail, &SidebarWidget::pages_reordered, this, [this](int from, int to) { reorder_pages(from, to); });
  connect(rail, &SidebarWidget::pages_reordered_batch, this,
          [this](const QList<std::pair<int, int>>& moves) { reorder_pages_batch(moves); });
  connect(rail, &SidebarWidget::files_dropped, this, [this](const QStringList& paths, int index) {
    platform::guarded("DROP", [&] { handle_files_dropped(paths, index); });
  });
  connect(rail, &SidebarWidget::files_refused, this, [this](const QStringList& paths) {
    platform::guarded("DROP", [&] { _report_unusable_files(paths); });
  });
  _install_file_drop_handlers();
}

// Rebuilds the page column after the document changed. The rasters are loaded before the pages are
// laid out from them. Callers that change which page has which index run this inside a
// ScopedOverlayPageMap, so the annotations land on the right pages while the column is rebuilt.
void TolvanDocsApp::_reload_pages_after_change() {
  if (!pane_->pdf_controller()) return;
  pane_->pdf_controller()->load_page_pixmaps(0);
  pane_->page_view_controller()->display_all_pages();
}

// Has to run before the document is touched, since it stores the bytes as they are now. True means
// an undo can return to this state; delete_pages relies on that answer to decide whether
// annotations are worth keeping.
bool TolvanDocsApp::_record_page_undo_snapshot(std::optional<PageHistoryChange> change) {
  if (!pane_->pdf_controller() || !pane_->pdf_controller()->doc || !pane_->page_undo_stack()) return false;
  try {
    pane_->page_undo_stack()->record_before_change(document_bytes(*pane_->pdf_controller()->doc), std::move(change));
    // Recording changes which entries the history holds, so overlays parked for entries it no
    // longer names are let go here.
    _forget_unreachable_parked_overlays();
    return true;
  } catch (const std::exception& e) {
    // The operation goes on without a way back.
    platform::log("PAGES", "no undo snapshot: " + QString::fromUtf8(e.what()));
    return false;
  }
}

// Hands the view the tokens the history still refers to. Without a history the set is empty and
// nothing parked is retained.
void TolvanDocsApp::_forget_unreachable_parked_overlays() {
  if (pane_->page_view_controller())
    pane_->page_view_controller()->retain_parked_overlays(pane_->page_undo_stack() ? pane_->page_undo_stack()->parked_tokens()
                                                                 : std::set<int>{});
}

// Replaces the whole document by the saved bytes, for undo and redo alike. The two tokens are
// opposites: park names the group under which annotations of vanishing pages are put away, revive
// the group that comes back; 0 stands for none. Undo passes only revive, redo only park.
void TolvanDocsApp::_apply_pdf_snapshot(const QByteArray& snapshot, std::optional<OverlayPageMap> overlays,
                                        int park, int revive) {
  if (!pane_->pdf_controller() || snapshot.isEmpty()) return;
  // Opened before the current document is closed: if the bytes can't be read, the exception leaves
  // the window with the document it had.
  auto restored = std::make_unique<pdf::Document>(pdf::Document::open_bytes(snapshot));
  const int count = restored->page_count();
  // Keeps the reader near the same place. Page index 9 with a snapshot of 6 pages becomes 5; an
  // empty snapshot gives 0.
  const int target = std::min(pane_->current_page_number, std::max(0, count - 1));
  // Read while the old document is still in place, because the map is checked against this count
  // further down.
  const int before = pane_->pdf_controller()->page_count();
  if (pane_->pdf_controller()->doc) {
    // A failed close must not stop the restore, as the old document is dropped on the next line
    // anyway.
    try {
      pane_->pdf_controller()->doc->close();
    } catch (...) {
    }
  }
  pane_->pdf_controller()->doc = std::move(restored);
  pane_->pdf_controller()->has_changes = true;
  {
    // The annotations follow the pages back (or forward again); without a
    // map that fits they stay on the page of the same index.
    const bool fits = overlays && overlays->old_page_count() == before && overlays->new_page_count() == count;
    // The reload has to happen while this object lives, hence the block around both. A map made
    // for other page counts would send annotations to wrong pages, so it is used only if both
    // counts match.
    ScopedOverlayPageMap follow(pane_->page_view_controller(), fits ? *overlays : OverlayPageMap::identity(before),
                                park, revive);
    _reload_pages_after_change();
  }
  // The old selection named pages of the replaced document.
  pane_->page_view_controller()->update_thumbnails(QList<int>{});
  if (count > 0) {
    pane_->current_page_number = target;
    pane_->page_view_controller()->scroll_to_page(target, false);
  }
}

void TolvanDocsApp::undo_page_change() {
  if (!pane_->pdf_controller() || !pane_->pdf_controller()->doc || !pane_->page_undo_stack() || !pane_->page_undo_stack()->can_undo()) return;
  try {
    // The current bytes go into the history in exchange for the step, which is what lets a later
    // redo come back to this state.
    const PageUndoStack::Step step = pane_->page_undo_stack()->take_undo_step(document_bytes(*pane_->pdf_controller()->doc));
    if (step.snapshot.isEmpty()) return;
    std::optional<OverlayPageMap> back;
    // The stored map runs from before the change to after it, so undo needs it reversed. If one
    // page of 5 was deleted, the map goes from 5 pages to 4 and its inverse from 4 to 5.
    if (step.change) back = step.change->forward.inverse();
    // The annotations the change took off its pages come back with them.
    _apply_pdf_snapshot(step.snapshot, back, 0, step.change ? step.change->parked : 0);
    // Only after the restore: pruning earlier could drop the very annotations that step was about
    // to bring back.
    _forget_unreachable_parked_overlays();
    _show_success_message(t("✓ Page change undone"));
  } catch (const std::exception& e) {
    platform::log("PAGES", "undo failed: " + QString::fromUtf8(e.what()));
  }
}

void TolvanDocsApp::redo_page_change() {
  if (!pane_->pdf_controller() || !pane_->pdf_controller()->doc || !pane_->page_undo_stack() || !pane_->page_undo_stack()->can_redo()) return;
  try {
    // Redoing a deletion takes the annotations off their pages once more, so they are parked under
    // a new token, which the history stores with the step for the next undo.
    const int park = pane_->page_undo_stack()->new_park_token();
    const PageUndoStack::Step step =
        pane_->page_undo_stack()->take_redo_step(document_bytes(*pane_->pdf_controller()->doc), park);
    if (step.snapshot.isEmpty()) return;
    std::optional<OverlayPageMap> forward;
    if (step.change) forward = step.change->forward;
    _apply_pdf_snapshot(step.snapshot, forward, park, 0);
    _forget_unreachable_parked_overlays();
    _show_success_message(t("✓ Page change redone"));
  } catch (const std::exception& e) {
    platform::log("PAGES", "redo failed: " + QString::fromUtf8(e.what()));
  }
}

void TolvanDocsApp::delete_page(int page_index) { delete_pages({page_index}); }

void TolvanDocsApp::delete_pages(const QList<int>& page_indices) {
  if (!pane_->pdf_controller() || !pane_->pdf_controller()->doc) return;
  const int count = pane_->pdf_controller()->page_count();
  // The set removes duplicates and sorts, and indices outside the document are skipped. For 6
  // pages, the request 4, 1, 1, 9 becomes 1, 4. The code below relies on that ascending order.
  std::set<int> wanted;
  for (int i : page_indices)
    if (i >= 0 && i < count) wanted.insert(i);
  if (wanted.empty()) return;
  const std::vector<int> pages(wanted.begin(), wanted.end());

  const QString question =
      pages.size() == 1
          ? t("Delete page") + QStringLiteral(" ") + QString::number(pages.front() + 1) + QStringLiteral("?")
          : t("Delete selected pages").replace(QStringLiteral("{count}"), QString::number(pages.size()));
  if (platform::prompter().question(this, t("Confirmation"), question) != platform::StdButton::Yes) return;

  try {
    // The deleted pages' annotations are kept with the history entry so an undo brings them back.
    const OverlayPageMap map = OverlayPageMap::after_delete(count, pages);
    // Token 0 parks nothing, which fits a window without a page history.
    const int park = pane_->page_undo_stack() ? pane_->page_undo_stack()->new_park_token() : 0;
    const bool recorded = _record_page_undo_snapshot(PageHistoryChange{map, park});
    {
      // If no snapshot could be stored, no undo can bring these pages back, so their annotations
      // aren't parked either.
      ScopedOverlayPageMap follow(pane_->page_view_controller(), map, recorded ? park : 0);
      // Deleted from the highest index down, so the indices still to come stay valid. With 1 and
      // 4, deleting 1 first would turn the old page 4 into page 3.
      for (auto it = pages.rbegin(); it != pages.rend(); ++it) pane_->pdf_controller()->doc->delete_page(*it);
      pane_->pdf_controller()->has_changes = true;
      _reload_pages_after_change();
    }
    // The selection named the deleted pages.
    pane_->page_view_controller()->update_thumbnails(QList<int>{});
    const int remaining = pane_->pdf_controller()->page_count();
    // Shows the page that took the place of the first deleted one, or the last page if there is
    // none. Deleting index 5 of 6 pages leaves 5, and min(5, 4) shows index 4.
    pane_->current_page_number = std::min(pages.front(), std::max(0, remaining - 1));
    if (remaining == 0) {
      // With no pages left there is nothing to scroll to, so the column is emptied by hand. The
      // page_items list goes too, since it refers to items of the scene just cleared.
      if (pane_->page_view_controller()) pane_->page_view_controller()->clear_pages();
      if (pane_->scene()) pane_->scene()->clear();
      pane_->page_items.clear();
    } else {
      pane_->page_view_controller()->scroll_to_page(pane_->current_page_number, false);
    }
    _notify_workspace_pages_changed(map);
    _show_success_message(
        pages.size() == 1
            ? t("✓ Page deleted") + QStringLiteral(" ") + QString::number(pages.front() + 1)
            : t("✓ Pages deleted").replace(QStringLiteral("{count}"), QString::number(pages.size())));
  } catch (const std::exception& e) {
    platform::prompter().critical(this, t("Error"), failure_text(e));
  }
}

void TolvanDocsApp::reorder_pages(int from_index, int to_index) {
  reorder_pages_batch({{from_index, to_index}});
}

// Applies the moves one after another, so each pair names positions in the order the earlier moves
// left behind. A move doesn't alter the page count, which is why all pairs can be checked against
// one count before anything changes.
void TolvanDocsApp::reorder_pages_batch(const QList<std::pair<int, int>>& moves) {
  if (!pane_->pdf_controller() || !pane_->pdf_controller()->doc || moves.isEmpty()) return;
  const int count = pane_->pdf_controller()->page_count();
  // A refused batch changes nothing, its history included.
  for (const auto& [from, to] : moves) {
    if (from < 0 || from >= count || to < 0 || to >= count) {
      platform::prompter().critical(this, t("Error"), QStringLiteral("page move outside the document"));
      return;
    }
  }
  {
    std::vector<std::pair<int, int>> all(moves.begin(), moves.end());
    // Recorded before the first move. The token is 0 because a move takes no page away and so
    // leaves no annotations to park. Its result isn't needed: the move goes on without an undo
    // entry.
    _record_page_undo_snapshot(PageHistoryChange{OverlayPageMap::after_moves(count, all), 0});
  }
  pane_->_is_dragging = true;
  auto* rail = qobject_cast<SidebarWidget*>(sidebar);
  // Selection and primary page are read before the reload, while they still name the old
  // positions.
  const QList<int> selected = rail ? rail->selected_indices() : QList<int>{};
  const std::optional<int> primary = rail ? rail->selected_index() : std::nullopt;
  try {
    std::vector<std::pair<int, int>> applied;
    // Moves onto the same place are left out of the document work and its map.
    for (const auto& move : moves)
      if (move.first != move.second) applied.push_back(move);
    {
      ScopedOverlayPageMap follow(pane_->page_view_controller(), OverlayPageMap::after_moves(count, applied));
      for (const auto& [from, to] : applied) pane_->pdf_controller()->doc->move_page(from, to);
      pane_->pdf_controller()->has_changes = true;
      _reload_pages_after_change();
    }
    if (!selected.isEmpty()) {
      // The selected pages stay selected at their new places.
      const QList<int> carried = _remap_page_indices_after_moves(selected, moves);
      pane_->page_view_controller()->update_thumbnails(carried);
      // The primary page is mapped on its own, because the carried list comes back sorted and no
      // longer tells which entry it was. One index in gives one index out, so front() is valid.
      if (primary && rail)
        rail->set_selected_pages(carried, _remap_page_indices_after_moves({*primary}, moves).front());
    } else {
      pane_->page_view_controller()->update_thumbnails();
    }
    // The view follows the page moved last.
    pane_->current_page_number = std::min(moves.back().second, pane_->pdf_controller()->page_count() - 1);
    pane_->page_view_controller()->scroll_to_page(pane_->current_page_number, false);
    _notify_workspace_pages_changed(OverlayPageMap::after_moves(count, applied));
    _show_success_message(
        moves.size() == 1
            ? t("✓ Page moved from") + QStringLiteral(" ") + QString::number(moves.front().first + 1) +
                  QStringLiteral(" ") + t("to") + QStringLiteral(" ") +
                  QString::number(moves.front().second + 1)
            : t("✓ Pages moved").replace(QStringLiteral("{count}"), QString::number(moves.size())));
  } catch (const std::exception& e) {
    platform::prompter().critical(this, t("Error"), failure_text(e));
  }
  // Stands after the try block so that page tracking resumes even when a move failed.
  QTimer::singleShot(DRAG_RELEASE_MS, this, [this] { pane_->_is_dragging = false; });
}

// Follows each index through the moves in order. The moved page takes the target index and the
// pages between shift by one towards the gap. Indices 1, 2, 4 with the move 1 to 3 become 3, 1, 4;
// a further move 4 to 0 makes them 4, 2, 0. The result is sorted, here 0, 2, 4, so it doesn't line
// up with the input.
QList<int> TolvanDocsApp::_remap_page_indices_after_moves(const QList<int>& indices,
                                                          const QList<std::pair<int, int>>& moves) {
  QList<int> result = indices;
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

// Turns only the current page. Pages keep their indices, so the reload needs no overlay map.
void TolvanDocsApp::rotate_view(int degrees) {
  if (!pane_->pdf_controller() || !pane_->pdf_controller()->doc) return;
  try {
    const int count = pane_->pdf_controller()->page_count();
    // Must come before the clamp, whose upper bound would otherwise be -1, below its lower one.
    if (count == 0) return;
    const int page = std::clamp(pane_->current_page_number, 0, count - 1);
    pane_->pdf_controller()->doc->rotate_page(page, degrees);
    pane_->pdf_controller()->has_changes = true;
    _reload_pages_after_change();
    pane_->page_view_controller()->update_thumbnails();
  } catch (const std::exception& e) {
    platform::log("PAGES", "rotation failed: " + QString::fromUtf8(e.what()));
  }
}

void TolvanDocsApp::_notify_workspace_pages_changed(const OverlayPageMap& forward) {
  // What is anchored to the file's pages (the case's page tags) takes the new
  // pages when the file is saved, not before: the change is kept with the
  // document's history, so an undo, a redo or "Don't Save" moves or drops it.
  if (pane_->page_undo_stack()) pane_->page_undo_stack()->note_page_change(forward);
  // The history note above is made in any case; refreshing the tags needs the workspace, its tag
  // object and a shown case.
  if (!smart_workspace_enabled || !case_page_tags) return;
  platform::guarded("TAGS", [&] {
    if (!case_page_tags->shown_case_id().isEmpty()) case_page_tags->refresh_after_page_change();
  });
}
