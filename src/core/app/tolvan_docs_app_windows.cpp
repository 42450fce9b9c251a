// Several main windows: the Window menu, cycling between windows, the
// document opener and router, the document session controller, and what the
// window-level controllers ask of the window.
#include <QAction>
#include <QFrame>
#include <QMenu>
#include <QPointer>

#include "controllers/document/document_session_controller.h"
#include "controllers/document/document_session_router.h"
#include "controllers/window/document_opener.h"
#include "controllers/window/window_manager.h"
#include "controllers/window/window_navigation.h"
#include "controllers/pdf/page_view_controller.h"
#include "core/app/tolvan_docs_app.h"
#include "core/app/window/case_side.h"
#include "core/app/window/document_pane.h"
#include "core/ui/display_text.h"
#include "smart_workspace/integration/document_session_bridge.h"
#include "views/thumbnail_rail.h"
#include "platform/guarded.h"
#include "platform/prompter.h"

void TolvanDocsApp::_build_window_controllers() {
  // The pane holds the live document that the case tabs park and restore.
  document_session_controller = new DocumentSessionController(pane_, this);
}

DocumentWindow* TolvanDocsApp::make_new_window() const { return new TolvanDocsApp; }

DocumentWindow* TolvanDocsApp::load_pdf_here(const QString& path, bool force_in_place) {
  return load_pdf_file(path, force_in_place);
}

void TolvanDocsApp::join_registry(WindowManager* manager, DocumentWindow* source) {
  window_manager = manager;
  if (!source) return;
  document_opener = source->opener();
  window_lifecycle_controller = source->lifecycle();
}

void TolvanDocsApp::prepare_for_opened_file(const QString& path, bool force_create_case,
                                            bool suppress_ownership) {
  if (force_create_case) case_side_->forced_case_path() = path;
  if (suppress_ownership) case_side_->ownership_prompt_suppressed() = true;
}

CaseDocumentEvents* TolvanDocsApp::case_bridge() const { return case_side_->bridge(); }

void TolvanDocsApp::open_document_via_opener(const QString& path) {
  if (document_opener)
    document_opener->open_document(this, {}, path);
  else
    load_pdf_file(path);
}

void TolvanDocsApp::_cycle_window(bool forward) {
  if (!window_manager) return;
  if (QWidget* target = window_manager->cycle_window(this, forward)) {
    _show_success_message(t("Window switched notice")
                              .replace(QStringLiteral("{window}"), WindowManager::window_summary(target)));
  }
  window_manager->refresh_window_switchers();
}

void TolvanDocsApp::cycle_to_next_window() { _cycle_window(true); }

void TolvanDocsApp::cycle_to_previous_window() { _cycle_window(false); }

void TolvanDocsApp::setup_window_menu() {
  if (!window_menu) return;
  window_menu->clear();
  // The next and previous keys belong to the window's own actions (setup_shortcuts):
  // the menu is rebuilt on every language change, so its entries only show them.
  const auto add = [this](const QString& key, const QString& shown_shortcut, std::function<void()> run) {
    auto* action = new QAction(window_menu);
    action->setData(key);
    action->setText(
        shown_shortcut.isEmpty() ? t(key) : ui_text::menu_entry_text(t(key), QKeySequence(shown_shortcut)));
    if (run) {
      connect(action, &QAction::triggered, this,
              [run = std::move(run), tag = key.toUtf8()] { platform::guarded(tag.constData(), run); });
    }
    window_menu->addAction(action);
    return action;
  };
  window_next_action =
      add(QStringLiteral("Window menu next"), next_window_shortcut(), [this] { cycle_to_next_window(); });
  window_next_action->setToolTip(
      t("Window menu next tip").replace(QStringLiteral("{shortcut}"), next_window_shortcut_display()));
  window_prev_action = add(QStringLiteral("Window menu previous"), previous_window_shortcut(),
                           [this] { cycle_to_previous_window(); });
  window_prev_action->setToolTip(
      t("Window menu previous tip")
          .replace(QStringLiteral("{shortcut}"), previous_window_shortcut_display()));
  window_menu->addSeparator();
  window_new_case_action =
      add(QStringLiteral("Window menu new case"), {}, [this] { case_side_->open_case_folder_in_new_window(); });
  window_new_case_action->setToolTip(t("Window menu new case tip"));
  window_menu->addSeparator();
  window_shortcuts_help_action = add(QStringLiteral("Window menu shortcuts help"), {}, {});
  window_shortcuts_help_action->setEnabled(false);
  window_shortcuts_help_action->setToolTip(window_switch_help_line());
  window_menu->setToolTipsVisible(true);
  if (!window_menu_refresh_connected_) {
    window_menu_refresh_connected_ = true;
    connect(window_menu, &QMenu::aboutToShow, this,
            [this] { platform::guarded("WINDOW", [this] { refresh_window_menu_entries(); }); });
  }
}

void TolvanDocsApp::refresh_window_menu_entries() {
  if (!window_menu) return;
  const QList<QAction*> fixed = {window_next_action, window_prev_action, window_new_case_action,
                                 window_shortcuts_help_action};
  for (QAction* action : window_menu->actions()) {
    if (fixed.contains(action)) continue;
    window_menu->removeAction(action);
    if (action->parent() == window_menu) action->deleteLater();
  }
  if (!window_manager) return;
  const QList<QWidget*> shown = window_manager->visible_windows();
  if (shown.size() < 2) return;
  QAction* before = window_new_case_action && window_menu->actions().contains(window_new_case_action)
                        ? window_new_case_action
                        : nullptr;
  for (QWidget* other : shown) {
    QString text = WindowManager::window_summary(other);
    if (other == this) text.prepend(QStringLiteral("✓ "));
    auto* entry = new QAction(text, window_menu);
    QPointer<QWidget> target(other);
    connect(entry, &QAction::triggered, this, [this, target] {
      platform::guarded("WINDOW", [&] {
        if (target && window_manager) window_manager->activate_window(target);
      });
    });
    window_menu->insertAction(before, entry);
  }
  window_menu->insertSeparator(before);
}
