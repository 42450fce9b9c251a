// Several main windows: the Window menu, cycling between windows, the
// document opener and router, and the document session controller.
#include <QAction>
#include <QMenu>

#include "controllers/document/document_session_controller.h"
#include "controllers/document/document_session_router.h"
#include "controllers/window/document_opener.h"
#include "controllers/window/window_manager.h"
#include "controllers/window/window_navigation.h"
#include "core/app/tolvan_docs_app.h"
#include "core/ui/display_text.h"
#include "platform/guarded.h"
#include "platform/prompter.h"

void TolvanDocsApp::_build_window_controllers() {
  document_session_controller = new DocumentSessionController(this, this);
  document_session_router = new DocumentSessionRouter(this, this);
}

bool TolvanDocsApp::open_document_path(const QString& path, bool in_place, bool /*force_in_place*/) {
  if (path.isEmpty() || !document_session_router) return false;
  return document_session_router->open(path, in_place);
}

void TolvanDocsApp::open_document_via_opener(const QString& path) {
  if (document_opener)
    document_opener->open_document(this, {}, path);
  else
    load_pdf_file(path);
}

void TolvanDocsApp::cycle_to_next_window() {
  if (!window_manager) return;
  if (QWidget* target = window_manager->cycle_window(this, true)) {
    if (auto* other = qobject_cast<TolvanDocsApp*>(target))
      other->_show_success_message(
          t("Window switched notice")
              .replace(QStringLiteral("{window}"), WindowManager::window_summary(other)));
  }
}

void TolvanDocsApp::cycle_to_previous_window() {
  if (!window_manager) return;
  if (QWidget* target = window_manager->cycle_window(this, false)) {
    if (auto* other = qobject_cast<TolvanDocsApp*>(target))
      other->_show_success_message(
          t("Window switched notice")
              .replace(QStringLiteral("{window}"), WindowManager::window_summary(other)));
  }
}

void TolvanDocsApp::setup_window_menu() {
  if (!window_menu) return;
  window_menu->clear();
  const auto add = [this](const QString& key, const QString& shortcut, std::function<void()> run) {
    auto* action = new QAction(t(key), window_menu);
    action->setData(key);
    if (!shortcut.isEmpty()) action->setText(ui_text::menu_entry_text(t(key), QKeySequence(shortcut)));
    connect(action, &QAction::triggered, this,
            [run = std::move(run), tag = key.toUtf8()] { platform::guarded(tag.constData(), run); });
    window_menu->addAction(action);
    return action;
  };
  // The keys themselves are the window's shortcuts (setup_shortcuts).
  add(QStringLiteral("Window menu next"), next_window_shortcut(), [this] { cycle_to_next_window(); });
  add(QStringLiteral("Window menu previous"), previous_window_shortcut(),
      [this] { cycle_to_previous_window(); });
  window_menu->addSeparator();
  add(QStringLiteral("Window menu new case"), {}, [this] {
    if (!window_manager) return;
    platform::FileRequest request;
    request.parent = this;
    request.caption = t("Window menu new case");
    const QString folder = platform::prompter().existing_directory(request);
    if (folder.isEmpty()) return;
    if (!window_manager->open_case_folder_in_new_window({}, folder, this))
      platform::prompter().warning(this, t("Notice"), t("Window menu new case failed"));
  });
  window_menu->addSeparator();
  QAction* help = add(QStringLiteral("Window menu shortcuts help"), {}, {});
  help->setEnabled(false);
}
