// The context bar above the page view (the active case, the document and the
// page), the window title that follows it, and moving between main windows:
// the bar's window switcher, the Window menu's list of windows and opening a
// case folder in a new window.
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>

#include "controllers/pdf_controller.h"
#include "controllers/window/window_manager.h"
#include "controllers/window/window_navigation.h"
#include "core/app/tolvan_docs_app.h"
#include "platform/errors.h"
#include "platform/guarded.h"
#include "platform/prompter.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/integration/document_session_bridge.h"
#include "views/context_bar.h"

namespace {

// The bridge's active case and the service that keeps it; nothing while the
// window shows no case.
std::optional<std::pair<QString, std::shared_ptr<sw::WorkspaceService>>> bridge_case(const TolvanDocsApp& w) {
  // Each pointer is tested before it is followed, so callers need only test the returned optional.
  if (!w.smart_workspace_bridge || !w.smart_workspace_context ||
      !w.smart_workspace_context->workspace_service)
    return std::nullopt;
  const std::optional<QString>& id = w.smart_workspace_bridge->active_workspace_id();
  // An empty id counts as no case, so a returned pair has a non-empty id.
  if (!id || id->isEmpty()) return std::nullopt;
  // The pair holds its own copy of the id and a shared_ptr, so both outlast a change of active
  // case while the caller works with them.
  return std::make_pair(*id, w.smart_workspace_context->workspace_service);
}

// The snapshot without pruning or reindexing: this runs on every page change.
QString case_name_of(sw::WorkspaceService& service, const QString& workspace_id) {
  return service.load_snapshot(workspace_id, std::nullopt, false, false).workspace.metadata.name;
}

// A folder's last component, trailing separators ignored; else the folder as given.
QString folder_label(const QString& folder) {
  // With forward slashes only, one loop strips the trailing separators: "/cases/1042/" becomes
  // "/cases/1042" and gives "1042". Left in place, the last slash would make fileName() empty. The
  // size test keeps a lone "/" from being chopped to nothing.
  QString trimmed = QDir::fromNativeSeparators(folder);
  while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
  const QString name = QFileInfo(trimmed).fileName();
  // A root such as "/" has no last component, so the caller gets the folder text itself and not an
  // empty label.
  return name.isEmpty() ? folder : name;
}

}  // namespace

// Joins the trimmed name, id number and file number in that order. Blank fields are left out
// before joining, so no stray separator appears: an id of "77" and a file number of "12" without a
// name give "77 · <label> 12".
QString TolvanDocsApp::client_summary_text(const sw::ClientIdentity& identity,
                                           const std::function<QString(const QString&)>& translate) {
  QStringList parts;
  const QString name = identity.client_name.trimmed();
  const QString id_number = identity.id_number.trimmed();
  const QString file_number = identity.file_number.trimmed();
  if (!name.isEmpty()) parts << name;
  if (!id_number.isEmpty()) parts << id_number;
  if (!file_number.isEmpty()) {
    // Without a translate function the lookup key itself serves as the label.
    const QString label = translate ? translate(QStringLiteral("Client identity file number"))
                                    : QStringLiteral("Client identity file number");
    parts << label + QLatin1Char(' ') + file_number;
  }
  return parts.join(QStringLiteral(" · "));
}

// An empty result can mean no active case or a case without a name;
// open_case_folder_in_new_window_from_menu then shows the folder's label.
QString TolvanDocsApp::_context_case_name() const {
  QString name;
  platform::guarded("CONTEXT", [&] {
    if (const auto active = bridge_case(*this)) name = case_name_of(*active->second, active->first);
  });
  return name;
}

// Gathers the case and document texts, binds them to the bar, sets the title and then refreshes
// the switchers. The title has to come before the switchers, because the text compared below
// includes windowTitle().
void TolvanDocsApp::update_context_bar() {
  if (!context_bar) return;
  QString case_name;
  QString case_folder;
  QString client_summary;
  if (const auto active = bridge_case(*this)) {
    const auto& [workspace_id, service] = *active;
    try {
      case_name = case_name_of(*service, workspace_id);
      case_folder = service->get_case_folder_path(workspace_id).value_or(QString());
      client_summary = client_summary_text(service->get_client_identity(workspace_id), translator());
    } catch (const std::exception& e) {
      // A case deleted elsewhere (or a database that cannot be read) leaves the document alone.
      qWarning().noquote() << "[CONTEXT] reading the active case failed:" << error_text(e);
      // The failure may come after the name or folder was already read, so all three are cleared
      // and the bar never shows half a case.
      case_name.clear();
      case_folder.clear();
      client_summary.clear();
    }
  }

  QString document_name;
  if (_has_loaded_document()) {
    // The original path wins when there is one, so the bar names that file and not the one
    // currently loaded in its place.
    const QString path = pdf_controller->original_file_path.isEmpty() ? pdf_controller->current_file_path
                                                                      : pdf_controller->original_file_path;
    document_name = QFileInfo(path).fileName();
  }

  ContextBarWidget::Binding binding;
  binding.case_name = case_name;
  binding.case_folder = case_folder;
  binding.document_name = document_name;
  binding.page = current_page_number;
  binding.page_count = int(page_items.size());
  // Either name is enough to show the bar. A document "a.pdf" without a case name gives visible
  // and standalone; a case name without a document gives visible only; neither hides the bar. A
  // case whose read failed counts as no case here.
  binding.visible = !case_name.isEmpty() || !document_name.isEmpty();
  binding.standalone = !document_name.isEmpty() && case_name.isEmpty();
  binding.client_summary = client_summary;
  context_bar->bind_context(binding);

  _update_window_title_for_context(case_name, document_name);
  // The other windows' switchers name this one: they follow when its case or
  // document changed, not only at the next cycle. A page change alone tells nobody.
  const QString told = case_name + QLatin1Char('\n') + document_name + QLatin1Char('\n') + windowTitle();
  if (window_manager && told != _switcher_summary_told) {
    // Stored before the call, so if the refresh leads back into this method the texts already
    // match and it does not start again.
    _switcher_summary_told = told;
    window_manager->refresh_window_switchers();
  } else {
    refresh_window_switcher();
  }
}

// Shows the switcher only when at least two windows are visible, labelled with the window that
// comes next after this one. Without a window manager the list is empty and the switcher is
// hidden.
void TolvanDocsApp::refresh_window_switcher() {
  if (!context_bar) return;
  const QList<QWidget*> shown = window_manager ? window_manager->visible_windows() : QList<QWidget*>();
  if (shown.size() < 2) {
    context_bar->update_window_switcher(false);
    return;
  }
  QString summary;
  platform::guarded("WINDOW", [&] {
    // The modulo wraps from the last window to the first: with three windows and this one at index
    // 2, (2 + 1) % 3 picks index 0. If this window is not in the list, indexOf gives -1, the
    // summary stays empty and the label falls back to the count alone.
    const qsizetype here = shown.indexOf(this);
    if (here >= 0) summary = WindowManager::window_summary(shown[(here + 1) % shown.size()]);
  });
  const QString count = QString::number(shown.size());
  const QString label = summary.isEmpty()
                            ? t("Window switcher button").replace(QStringLiteral("{count}"), count)
                            : t("Window switcher other case")
                                  .replace(QStringLiteral("{case}"), summary)
                                  .replace(QStringLiteral("{count}"), count);
  // The shortcut is filled in here first, because the finished hint is then inserted whole into
  // the tooltip as {help}.
  const QString hint =
      t("Window switch keyboard hint").replace(QStringLiteral("{shortcut}"), next_window_shortcut_display());
  const QString tooltip = t("Window switcher tooltip")
                              .replace(QStringLiteral("{count}"), count)
                              .replace(QStringLiteral("{shortcut}"), next_window_shortcut_display())
                              .replace(QStringLiteral("{help}"), hint);
  context_bar->update_window_switcher(true, label, tooltip);
}

// Rebuilds the window list from scratch: everything except the four fixed actions is removed, then
// one entry per visible window is inserted. An action added to this menu elsewhere must join the
// fixed list or it is dropped here.
void TolvanDocsApp::_refresh_window_menu_entries() {
  if (!window_menu) return;
  const QList<QAction*> fixed = {window_next_action, window_prev_action, window_new_case_action,
                                 window_shortcuts_help_action};
  // actions() returns a list by value, so removing actions from the menu does not disturb the
  // loop.
  for (QAction* action : window_menu->actions()) {
    if (fixed.contains(action)) continue;
    window_menu->removeAction(action);
    // Only actions the menu owns are deleted. Deletion waits for the event loop, so an entry whose
    // triggered signal is still being handled stays alive until then.
    if (action->parent() == window_menu) action->deleteLater();
  }
  if (!window_manager) return;
  const QList<QWidget*> shown = window_manager->visible_windows();
  // Checked after the removal, so old entries disappear when only one window is left.
  if (shown.size() < 2) return;
  // A null anchor makes the insertions below append at the end of the menu.
  QAction* before = window_new_case_action && window_menu->actions().contains(window_new_case_action)
                        ? window_new_case_action
                        : nullptr;
  for (QWidget* other : shown) {
    QString text = WindowManager::window_summary(other);
    if (other == this) text.prepend(QStringLiteral("✓ "));
    auto* entry = new QAction(text, window_menu);
    // The window may be closed between this refresh and the click; the QPointer is then null and
    // the entry does nothing.
    QPointer<QWidget> target(other);
    connect(entry, &QAction::triggered, this, [this, target] {
      platform::guarded("WINDOW", [&] {
        if (target && window_manager) window_manager->activate_window(target);
      });
    });
    window_menu->insertAction(before, entry);
  }
  // Inserted before the same anchor after all entries, so the order is windows, separator, new
  // case action.
  window_menu->insertSeparator(before);
}

// Asks for a folder, has the window manager open it in another window and shows a delayed notice
// there. This window keeps its own case.
void TolvanDocsApp::open_case_folder_in_new_window_from_menu() {
  if (!smart_workspace_bridge) {
    platform::prompter().information(this, t("Notice"), t("Window menu new case unavailable"));
    return;
  }
  platform::FileRequest request;
  request.parent = this;
  request.caption = t("Window menu new case");
  const QString work_folder = get_default_work_folder();
  // The work folder is offered only if it still exists as a directory; otherwise the dialog starts
  // in the home folder.
  request.directory =
      !work_folder.isEmpty() && QFileInfo(work_folder).isDir() ? work_folder : QDir::homePath();
  const QString folder = platform::prompter().existing_directory(request);
  // An empty folder means the choice was cancelled, so nothing is reported.
  if (folder.isEmpty() || !window_manager) return;

  TolvanDocsApp* opened = window_manager->open_case_folder_in_new_window({}, folder, this);
  if (!opened) {
    platform::prompter().warning(this, t("Notice"), t("Window menu new case failed"));
    return;
  }
  const QString case_name = opened->_context_case_name();
  const QString label = folder_label(folder);
  // A case without a name is announced by its folder: "/cases/1042" puts "1042" in both places.
  const QString notice = t("Opened case in new window notice")
                             .replace(QStringLiteral("{case}"), case_name.isEmpty() ? label : case_name)
                             .replace(QStringLiteral("{folder}"), label) +
                         QLatin1Char('\n') +
                         t("Window switch keyboard hint")
                             .replace(QStringLiteral("{shortcut}"), t("Window switch shortcut next"));
  QPointer<TolvanDocsApp> target(opened);
  // The new window is the timer's context object, so the notice is dropped if that window is
  // destroyed before the delay ends.
  QTimer::singleShot(new_case_notice_delay_ms, opened, [target, notice] {
    platform::guarded("WINDOW", [&] {
      if (!target) return;
      target->_show_success_message(notice);
    });
  });
  window_manager->refresh_window_switchers();
}

// Does nothing without a bar, so the bar must be created first for its buttons to act.
void TolvanDocsApp::_connect_context_bar() {
  if (!context_bar) return;
  context_bar->set_window_switch_handler(
      [this] { platform::guarded("WINDOW", [this] { cycle_to_next_window(); }); });
  context_bar->set_open_file_handler([this] { platform::guarded("OPEN", [this] { select_pdf(); }); });
  _refresh_context_bar_open_file_icon();
}

void TolvanDocsApp::_refresh_context_bar_open_file_icon() {
  if (context_bar) context_bar->set_open_file_icon(_toolbar_make_icon(QStringLiteral("open_file"), 26));
}
