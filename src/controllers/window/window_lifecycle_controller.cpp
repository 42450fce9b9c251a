/*
 * Settles what becomes of a main window when the user closes it or quits. A close request first
 * puts the unsaved documents to the user, then saves the window's settings, and then either
 * empties and hides the window or, when no other main window is visible, ends the program.
 * Quitting puts the same questions for the whole set of windows before anything ends. Both ways
 * set quitting_, which lets later close events through unasked.
 */
#include "controllers/window/window_lifecycle_controller.h"

#include <QApplication>
#include <QCloseEvent>

#include "controllers/case_session_controller.h"
#include "controllers/document/document_session_controller.h"
#include "controllers/pdf_controller.h"
#include "controllers/window/document_window.h"
#include "controllers/window/window_manager.h"
#include "platform/guarded.h"
#include "platform/log.h"

namespace {

// A failed write is logged and goes no further, so that it can't keep a window open or the program
// running.
void save_settings(DocumentWindow* window) {
  try {
    window->save_window_settings();
  } catch (const std::exception& e) {
    platform::log("SETTINGS", "save failed: " + QString::fromUtf8(e.what()));
  }
}

}  // namespace

WindowLifecycleController::WindowLifecycleController(WindowManager* manager, QObject* parent)
    : QObject(parent), window_manager(manager), quit_application([] { QCoreApplication::quit(); }) {}

bool WindowLifecycleController::settle_unsaved_documents(DocumentWindow* window) {
  if (!window) return true;
  bool changed = false;
  platform::guarded("CLOSE", [&] {
    const PDFController* ctl = window->live_pdf_controller();
    changed = ctl && ctl->has_document() && ctl->has_changes();
  });
  if (changed) {
    const platform::UnsavedChoice answer = window->ask_save_changes_before_close();
    if (answer == platform::UnsavedChoice::Cancel) return false;
    if (answer == platform::UnsavedChoice::Save) {
      // Starts false, so a save that never reaches its result counts as failed and the window
      // stays open.
      bool saved = false;
      platform::guarded("CLOSE", [&] { saved = window->save_live_document(); });
      if (!saved) return false;
    }
  }
  // Parked documents are asked about one by one and saved to their own files.
  if (DocumentSessionController* sessions = window->document_sessions()) {
    // The first refusal ends the loop; parked documents saved before it stay saved.
    for (const auto& record : sessions->parked_sessions())
      if (!sessions->confirm_save_parked(*record)) return false;
  }
  return true;
}

bool WindowLifecycleController::is_last_visible(DocumentWindow* window) const {
  QList<QWidget*> shown;
  if (window_manager) {
    shown = window_manager->visible_windows();
  } else {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && WindowManager::document_window(w)) shown.append(w);
  }
  // The closing window doesn't count: with A and B visible, closing A leaves B and gives false;
  // closing B after that leaves nothing and gives true.
  shown.removeAll(window->window_widget());
  return shown.isEmpty();
}

void WindowLifecycleController::quit() {
  quitting_ = true;
  if (quit_application) quit_application();
}

// Returns true when the window was hidden or the program is ending, false when it stays. The event
// is accepted only when the program ends.
bool WindowLifecycleController::request_hide_window(DocumentWindow* window, QCloseEvent* event) {
  if (!window) return false;
  if (quitting_) {
    if (event) event->accept();
    return true;
  }
  const auto keep = [event] {
    if (event) event->ignore();
    return false;
  };
  if (!settle_unsaved_documents(window)) return keep();
  save_settings(window);

  if (is_last_visible(window)) {
    // Nothing could bring a hidden window back: the program ends, once every
    // other window's unsaved documents were asked about as well.
    if (window_manager) {
      // Hidden windows are in this list too, and one Cancel among them keeps this window open.
      for (QWidget* other : window_manager->windows()) {
        DocumentWindow* app = WindowManager::document_window(other);
        if (app && app != window && !settle_unsaved_documents(app)) return keep();
      }
    }
    if (event) event->accept();
    quit();
    return true;
  }

  DocumentSessionController* sessions = window->document_sessions();
  // Every unsaved document was asked about above: the tabs go without a question.
  platform::guarded("CLOSE", [&] {
    if (window->case_tabs()) window->case_tabs()->clear_sessions();
  });
  platform::guarded("CLOSE", [&] {
    if (sessions) sessions->reset_document_session();
  });
  platform::guarded("CLOSE", [&] {
    if (sessions) sessions->dispose_parked_sessions();
  });
  platform::guarded("CLOSE", [&] { window->show_authenticated_ui(); });
  platform::guarded("CLOSE", [&] { window->refresh_home_work_context(); });
  platform::guarded("CLOSE", [&] { window->update_open_document_display(); });
  if (window_manager)
    window_manager->hide_window(window->window_widget());
  else
    window->window_widget()->hide();
  // Ignored although the close went through: the window is already hidden, and an accepted event
  // would have Qt carry on with its own close.
  if (event) event->ignore();
  return true;
}

bool WindowLifecycleController::request_quit() {
  QList<DocumentWindow*> all;
  const QList<QWidget*> candidates =
      window_manager ? window_manager->windows() : QApplication::topLevelWidgets();
  for (QWidget* w : candidates)
    if (DocumentWindow* app = WindowManager::document_window(w)) all.append(app);
  // The questions all come before the first settings are saved, so a refusal leaves quitting_
  // unset and the program running.
  for (DocumentWindow* app : std::as_const(all))
    if (!settle_unsaved_documents(app)) return false;
  for (DocumentWindow* app : std::as_const(all)) save_settings(app);
  quit();
  return true;
}
