// What every window does when a case file moves or is deleted: the holders of a file
// about to be deleted are asked and closed together, a moved file is followed in every
// window, a deleted one leaves the recent files and the tabs.
#include <QPointer>
#include <QWidget>

#include "controllers/case_session_controller.h"
#include "controllers/document/document_session_controller.h"
#include "controllers/pdf_controller.h"
#include "controllers/window/case_side_host.h"
#include "controllers/window/document_window.h"
#include "controllers/window/window_manager.h"
#include "platform/guarded.h"

namespace {

using Held = std::function<bool(const QString&)>;

// The windows of the registry other than the asking one that have a case side.
QList<DocumentWindow*> other_case_windows(WindowManager* manager, DocumentWindow& asking) {
  QList<DocumentWindow*> others;
  // Without a manager the list is empty, so the operations below still run, but on the asking
  // window alone.
  if (!manager) return others;
  for (QWidget* widget : manager->windows()) {
    DocumentWindow* other = WindowManager::document_window(widget);
    // The asking window is left out because each caller handles it separately. It is compared by
    // widget, since the registry holds widgets.
    if (other && other->case_side_host() && widget != asking.window_widget()) others << other;
  }
  return others;
}

// A tab counts only while its parked PDF controller exists and has a document; a matching
// document_path alone is not enough. The file may be known under up to four paths, and one
// accepted path is sufficient. Empty paths are never passed to `held`.
bool tab_holds(const CaseSession& tab, const Held& held) {
  const ParkedDocumentSession* parked = tab.parked.get();
  const PDFController* pdf = parked ? parked->pdf_controller.data() : nullptr;
  if (!pdf || !pdf->has_document()) return false;
  for (const QString& path : {tab.document_path.value_or(QString()), parked->current_file(),
                              pdf->original_file_path(), pdf->current_file_path()})
    if (!path.isEmpty() && held(path)) return true;
  return false;
}

// The background tabs of a window whose document `held` accepts.
void add_background_tabs(QList<WindowManager::FileHolder>& holders, CaseSessionController* tabs,
                         DocumentSessionController* sessions, const Held& held) {
  // Both are needed: the tabs are listed and closed through one controller, the questions and
  // saves go through the other.
  if (!tabs || !sessions) return;
  const std::optional<CaseSession> active = tabs->active_session();
  // Closing one holder may take this controller down before a later holder's turn. The close step
  // then finds the guard null and reports success, as no tab is left to close.
  const QPointer<CaseSessionController> guard(tabs);
  for (const CaseSession& tab : tabs->sessions()) {
    if (active && active->tab_id == tab.tab_id) continue;  // the shown document
    if (!tab_holds(tab, held)) continue;
    // The steps run after this loop has moved on, so they keep their own copies: the shared
    // pointer keeps the parked session alive until the holders go, and the id finds the tab again.
    const std::shared_ptr<ParkedDocumentSession> parked = tab.parked;
    const QString id = tab.tab_id;
    holders.append({[sessions, parked] { return sessions->ask_about_parked_changes(*parked); },
                    [sessions, parked] { return sessions->save_parked_session(*parked); },
                    [guard, parked, id] {
                      if (!guard) return true;
                      // The changed mark is cleared first because the user has already answered;
                      // closing a tab still marked as changed could raise the question again.
                      if (PDFController* pdf = parked->pdf_controller.data()) pdf->set_changed(false);
                      guard->close_tab(id);
                      // Success is judged by the tab being gone, so a close that was refused
                      // counts as a failure.
                      return !guard->find_by_id(id);
                    },
                    std::nullopt});
  }
}

// Checks the live document by both its original and its current path, since the two can differ and
// either may be the file in question.
bool shown_holds(DocumentWindow& window, const Held& held) {
  PDFController* pdf = window.live_pdf_controller();
  if (!pdf || !pdf->has_document()) return false;
  return (!pdf->original_file_path().isEmpty() && held(pdf->original_file_path())) ||
         (!pdf->current_file_path().isEmpty() && held(pdf->current_file_path()));
}

// Closes another window's shown document, its answer given.
bool close_shown_document(DocumentWindow& window) {
  // Must come before the close for the same reason as with parked tabs: the answer was given and
  // any save has already run.
  if (PDFController* pdf = window.live_pdf_controller()) pdf->set_changed(false);
  DocumentSessionController* sessions = window.document_sessions();
  // With an active tab, closing that tab is the whole job. Otherwise the document session is reset
  // directly and the window's display is refreshed by hand below.
  if (CaseSessionController* tabs = window.case_tabs()) {
    if (const std::optional<CaseSession> active = tabs->active_session()) {
      tabs->close_tab(active->tab_id);
      return !tabs->find_by_id(active->tab_id);
    }
  }
  if (!sessions) return false;
  sessions->reset_document_session();
  platform::guarded("PANEL", [&] { window.show_authenticated_ui(); });
  platform::guarded("PANEL", [&] { window.update_open_document_display(); });
  platform::guarded("PANEL", [&] { window.update_context_bar(); });
  return true;
}

// A Cancel anywhere leaves everything as it was: nothing is saved or closed before
// every holder has answered.
bool ask_then_close(QList<WindowManager::FileHolder>& holders) {
  for (WindowManager::FileHolder& holder : holders) {
    holder.answer = holder.ask();
    // A holder whose window has gone gives no answer at all. That equals neither Cancel nor Save,
    // so it passes this test, skips the save loop and goes on to its close step.
    if (holder.answer == platform::UnsavedChoice::Cancel) return false;
  }
  for (WindowManager::FileHolder& holder : holders) {
    if (holder.answer != platform::UnsavedChoice::Save) continue;
    // Starts as false, so a save that ends early inside guarded counts as failed.
    bool saved = false;
    platform::guarded("PANEL", [&] { saved = holder.save(); });
    // Saves already made stay on disk. If two holders answered Save and the second save fails, the
    // first file is written, but no holder is closed.
    if (!saved) return false;
  }
  bool closed = true;
  // The call stands left of && so that every holder is closed even after one has failed; the other
  // way round, the first failure would skip the rest. One failure still makes the result false.
  for (WindowManager::FileHolder& holder : holders) closed = holder.close() && closed;
  return closed;
}

}  // namespace

bool WindowManager::close_file_holders(WindowManager* manager, DocumentWindow& asking, const Held& held,
                                       std::optional<FileHolder> shown_here) {
  // The order of this list is the order of the questions: the asking window's shown document, its
  // background tabs, then for each other window its background tabs and its shown document.
  QList<FileHolder> holders;
  if (shown_here) holders.append(std::move(*shown_here));
  add_background_tabs(holders, asking.case_tabs(), asking.document_sessions(), held);
  for (DocumentWindow* other : other_case_windows(manager, asking)) {
    DocumentSessionController* sessions = other->document_sessions();
    add_background_tabs(holders, other->case_tabs(), sessions, held);
    if (!sessions || !shown_holds(*other, held)) continue;
    // A window can be destroyed while another holder's question is open. The steps check this
    // pointer before they use the raw ones: a lost window gives no answer, cannot save, and counts
    // as closed.
    const QPointer<QWidget> alive(other->window_widget());
    holders.append({[sessions, alive] {
                      return alive ? sessions->ask_about_live_changes(true)
                                   : std::optional<platform::UnsavedChoice>();
                    },
                    [other, alive] { return alive && other->save_live_document(); },
                    [other, alive] { return !alive || close_shown_document(*other); }, std::nullopt});
  }
  return ask_then_close(holders);
}

void WindowManager::follow_moved_file(WindowManager* manager, DocumentWindow& asking, const QString& old_path,
                                      const QString& new_path) {
  if (CaseSessionController* tabs = asking.case_tabs())
    platform::guarded("PANEL", [&] { tabs->follow_parked_document_to(old_path, new_path); });
  for (DocumentWindow* other : other_case_windows(manager, asking)) {
    // One guarded call per window. The returns inside leave only this window's turn, and the loop
    // goes on to the next.
    platform::guarded("PANEL", [&] {
      if (CaseSessionController* tabs = other->case_tabs())
        tabs->follow_parked_document_to(old_path, new_path);
      PDFController* pdf = other->live_pdf_controller();
      if (!pdf || !pdf->has_document()) return;
      const QString shown =
          pdf->file_path();
      // Both sides are normalised, so that a different spelling of the same path does not leave
      // the window on the old file.
      if (CaseSessionController::norm_path(shown) != CaseSessionController::norm_path(old_path)) return;
      CaseSideHost* side = other->case_side_host();
      side->retarget_shown_document(new_path);
      if (CaseSessionController* tabs = other->case_tabs()) tabs->follow_document_to(old_path, new_path);
      // Its tab first follows the file: the window's case then follows the document.
      side->follow_moved_document(new_path);
      // The display comes last, once the document, its tab and its case have all moved to the new
      // path.
      other->update_open_document_display(new_path);
      other->update_context_bar();
    });
  }
}

void WindowManager::forget_deleted_files(WindowManager* manager, DocumentWindow& asking, const Held& gone) {
  // The asking window is put in without the case-side test that the others passed, hence the null
  // check on the case side below.
  QList<DocumentWindow*> windows{&asking};
  windows << other_case_windows(manager, asking);
  for (DocumentWindow* window : windows) {
    if (CaseSideHost* side = window->case_side_host()) side->forget_recent_files(gone);
    if (CaseSessionController* tabs = window->case_tabs())
      platform::guarded("TABS", [&] { tabs->drop_tabs_of_deleted_files(gone); });
  }
}
