// The home page and its wiring, the case finder, the document search, opening a
// case chosen in a search, and the lifecycle and version hooks of case documents.
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QStatusBar>

#include "controllers/case_session_controller.h"
#include "controllers/home_controller.h"
#include "controllers/window/window_manager.h"
#include "core/app/tolvan_docs_app.h"
#include "core/ui/display_text.h"
#include "platform/guarded.h"
#include "platform/prompter.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/application/work_context_store.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/document_kinds.h"
#include "smart_workspace/integration/document_session_bridge.h"
#include "smart_workspace/presentation/views/dialogs/import_cases_from_folder_dialog.h"
#include "views/dialogs/case_find_dialog.h"
#include "views/dialogs/search_dialog.h"
#include "views/dialogs/version_history_dialog.h"
#include "views/home/matter_home_widget.h"
#include "views/recent_files_widget.h"

namespace {

constexpr int FORGET_RECENT_SCAN = 50;

std::shared_ptr<sw::WorkspaceService> service_of(const std::shared_ptr<sw::SmartWorkspaceContext>& context) {
  return context ? context->workspace_service : nullptr;
}

std::optional<QString> non_empty(const std::optional<QString>& text) {
  if (text && !text->trimmed().isEmpty()) return text;
  return std::nullopt;
}

bool is_existing_file(const std::optional<QString>& path) { return path && QFileInfo(*path).isFile(); }

// The file of a home-page entry is gone: says so, naming where it was, and offers to
// drop the entry. True when the user chose to remove it.
bool ask_remove_missing_entry(TolvanDocsApp* window, const QString& path) {
  const QFileInfo info(path);
  platform::MessageRequest request;
  request.parent = window;
  request.icon = platform::MessageIcon::Warning;
  request.title = window->t(QStringLiteral("Home file gone title"));
  // The folder is a line of its own: a label aligns each line by its own first
  // letter, so it carries the sentence's direction around its left-to-right path.
  const QString body = window->t(QStringLiteral("Home file gone body"));
  const QString folder = ui_text::read_as(ui_text::ltr_island(QDir::toNativeSeparators(info.absolutePath())),
                                          ui_text::reading_direction(body));
  request.text =
      QString(body).replace(QStringLiteral("{name}"), info.fileName()).replace(QStringLiteral("{folder}"), folder);
  request.buttons = unsigned(platform::StdButton::NoButton);
  request.custom_buttons = {
      {window->t(QStringLiteral("Home remove recent tip")), platform::ButtonRole::Accept},
      {window->t(QStringLiteral("Home keep recent")), platform::ButtonRole::Reject}};
  request.default_custom = 1;
  request.escape_custom = 1;
  return platform::prompter().message(request).custom == 0;
}

// An image only shows in its preview: the window's document, case and flags stay.
bool replaces_shown_document(const QString& path, bool opened) {
  return opened && sw::classify_path(path).first != QLatin1String("image");
}

}  // namespace

// ---------------------------------------------------------------- home page

QWidget* TolvanDocsApp::_create_welcome_widget() {
  auto* home = new MatterHomeWidget(translator(), theme_manager.get());
  matter_home = home;

  const auto wire = [this, home](auto signal, auto run) {
    connect(home, signal, this, [run](auto&&... args) { platform::guarded("HOME", [&] { run(args...); }); });
  };
  wire(&MatterHomeWidget::open_case_requested, [this] { show_case_find_dialog(false); });
  wire(&MatterHomeWidget::continue_requested, [this] { continue_last_work(); });
  wire(&MatterHomeWidget::open_folder_requested, [this] { select_work_folder(); });
  wire(&MatterHomeWidget::open_pdf_requested, [this] { select_pdf(); });
  wire(&MatterHomeWidget::entry_open_requested,
       [this](const sw::WorkContextEntry& entry) { _open_work_context_entry(entry); });
  wire(&MatterHomeWidget::entry_remove_requested, [this](const sw::WorkContextEntry& entry) {
    if (home_controller) home_controller->remove_work_recent(entry);
  });
  wire(&MatterHomeWidget::file_open_requested, [this](const QString& path) { open_document_path(path); });
  wire(&MatterHomeWidget::file_remove_requested, [this](const QString& path) {
    if (home_controller) home_controller->remove_pdf_recent(path);
  });
  wire(&MatterHomeWidget::missing_file_requested, [this](const QString& path) {
    if (ask_remove_missing_entry(this, path) && home_controller) home_controller->remove_pdf_recent(path);
  });
  wire(&MatterHomeWidget::missing_entry_requested, [this](const sw::WorkContextEntry& entry) {
    if (ask_remove_missing_entry(this, entry.document_path.value_or(entry.label)) && home_controller)
      home_controller->remove_work_recent(entry);
  });

  HomeController::Host host;
  host.matter_home = [this] { return matter_home; };
  host.work_context_store = [this]() -> sw::WorkContextStore* {
    return smart_workspace_bridge ? &smart_workspace_bridge->work_context_store() : nullptr;
  };
  host.recent_files = [this] { return settings.recent_files; };
  host.set_recent_files = [this](const QStringList& files) {
    settings.recent_files = files;
    _save_settings_quietly();
  };
  host.remove_from_recent_files = [this](const QString& path) { remove_from_recent_files(path); };
  auto* controller = new HomeController(std::move(host));
  home_controller = controller;
  // The controller lives as long as the page it fills.
  connect(home, &QObject::destroyed, [this, controller] {
    if (home_controller == controller) home_controller = nullptr;
    delete controller;
  });

  QStringList recent;
  for (const QString& path : std::as_const(settings.recent_files))
    if (!path.isEmpty()) recent << path;
  recent_files_widget = new RecentFilesWidget(recent, this, theme_manager.get());
  connect(recent_files_widget, &RecentFilesWidget::file_selected, this,
          [this](const QString& path) { platform::guarded("HOME", [&] { open_document_path(path); }); });
  recent_files_widget->set_translator(translator());
  recent_files_widget->hide();

  platform::guarded("HOME", [this] { refresh_home_work_context(); });
  return home;
}

// ---------------------------------------------------------------- Find Case

bool TolvanDocsApp::_forget_case_from_finder(const QString& workspace_id) {
  const auto service = service_of(smart_workspace_context);
  if (!service || !service->forget_case(workspace_id)) return false;
  if (smart_workspace_bridge) {
    platform::guarded("HOME", [&] {
      sw::WorkContextStore& store = smart_workspace_bridge->work_context_store();
      const auto of_case = [&](const sw::WorkContextEntry& entry) {
        return entry.kind == sw::WORK_CONTEXT_KIND_CASE && entry.case_id == workspace_id;
      };
      for (const sw::WorkContextEntry& entry : store.list_recent(FORGET_RECENT_SCAN))
        if (of_case(entry)) store.remove_recent(entry);
      if (const auto last = store.load_last(); last && of_case(*last)) store.remove_recent(*last);
    });
  }
  platform::guarded("HOME", [this] { refresh_home_work_context(); });
  return true;
}

void TolvanDocsApp::show_case_find_dialog(bool prefer_new_window) {
  const auto service = service_of(smart_workspace_context);
  if (!service) return;

  CaseFindDialog::Callables fn;
  fn.search_cases = [service](const QString& query) {
    return service->search_cases(query, std::nullopt, 100);
  };
  fn.list_files = [service](const QString& id) { return service->list_case_files_for_finder(id); };
  fn.list_recent_cases = [service] { return service->list_cases_for_finder(2000, true, false); };
  fn.list_recent_files = [this] {
    QList<CaseFindDialog::RecentFile> files;
    for (const QString& path : std::as_const(settings.recent_files))
      if (!path.isEmpty()) files.append(path);
    return files;
  };
  fn.import_cases = [this, service] {
    ImportCasesFromFolderDialog importer(translator(), service, theme_manager.get(), this);
    return platform::prompter().exec_dialog(&importer) == QDialog::Accepted;
  };
  fn.forget_case = [this](const QString& id) { return _forget_case_from_finder(id); };
  fn.count_case_deadlines = [service](const QString& id) {
    return service->count_open_deadlines_for_case(id);
  };

  CaseFindDialog dialog(translator(), std::move(fn), theme_manager.get(), this);
  if (platform::prompter().exec_dialog(&dialog) != QDialog::Accepted) return;

  // The chosen case becomes this window's only when a step below opens it here.
  const std::optional<QString> case_id = non_empty(dialog.selected_workspace_id);
  const std::optional<QString> file = non_empty(dialog.selected_file_path);
  if (dialog.open_case_only || !file) {
    if (!case_id) return;
    if (case_session_controller)
      case_session_controller->open_case(*case_id, std::nullopt, true, prefer_new_window);
    else
      _open_case_from_search(*case_id, true, true);
    return;
  }
  if (!is_existing_file(file)) {
    platform::prompter().warning(this, t("Case find title"), t("WS deadline file missing"));
    return;
  }
  // Another window that already shows the file is brought forward; this one stays as it is.
  if (window_manager) {
    TolvanDocsApp* holder = window_manager->find_window_with_document(*file);
    if (holder && holder != this) {
      window_manager->activate_window(holder);
      return;
    }
  }
  if (case_id && case_session_controller) {
    case_session_controller->open_case(*case_id, *file, false, prefer_new_window);
    return;
  }
  const bool opened = open_document_path(*file);
  if (case_id && replaces_shown_document(*file, opened)) {
    // Active before the bridge's deferred decision for the loaded file.
    platform::guarded("FIND_CASE", [&] {
      const sw::WorkspaceSnapshot snapshot = service->load_snapshot(*case_id);
      if (smart_workspace_bridge) smart_workspace_bridge->set_active_workspace_id(*case_id);
      _show_workspace_panel(&snapshot);
    });
  }
  if (case_session_controller) case_session_controller->sync_from_app_state();
}

// ---------------------------------------------------------------- document search

void TolvanDocsApp::show_search_dialog() {
  const auto service = service_of(smart_workspace_context);
  if (!service) return;

  const std::optional<QString> case_id =
      smart_workspace_bridge ? non_empty(smart_workspace_bridge->active_workspace_id()) : std::nullopt;
  QString case_name;
  if (case_id)
    platform::guarded("SEARCH",
                      [&] { case_name = service->load_snapshot(*case_id).workspace.metadata.name; });

  SearchDialog::SearchFn search = [service, case_id](const QString& query, bool global_search) {
    SearchDialog::Results results;
    platform::guarded("SEARCH", [&] {
      results.documents =
          global_search || !case_id ? service->search_all(query) : service->search_workspace(*case_id, query);
    });
    return results;
  };
  std::function<void()> prepare_index = [service, case_id] {
    if (case_id) platform::guarded("SEARCH", [&] { service->_reindex_workspace_search(*case_id); });
  };
  SearchDialog dialog(translator(), case_id, case_name, std::move(search), std::move(prepare_index),
                      theme_manager.get(), this, !case_id);
  if (platform::prompter().exec_dialog(&dialog) != QDialog::Accepted) return;
  const std::optional<QString> fingerprint = non_empty(dialog.selected_path);
  if (!fingerprint) return;

  std::optional<QString> path;
  platform::guarded("SEARCH", [&] { path = service->resolve_path(*fingerprint); });
  if (!is_existing_file(path)) {
    platform::prompter().warning(this, t("Search dialog title"), t("WS deadline file missing"));
    return;
  }
  const bool opened = open_document_path(*path, true);
  // Set only once the file has replaced the shown one: a cancelled question or an
  // image preview leaves the window's case and flags as they were. The bridge
  // decides for the loaded file on a later turn of the event loop.
  const std::optional<QString> hit_case = non_empty(dialog.selected_workspace_id);
  if (hit_case && replaces_shown_document(*path, opened)) {
    if (smart_workspace_bridge) smart_workspace_bridge->set_active_workspace_id(*hit_case);
    _suppress_case_ownership_prompt = true;
  }
}

// ---------------------------------------------------------------- a case from a search or the tabs

void TolvanDocsApp::_open_case_from_search(const QString& workspace_id, bool open_document,
                                           bool prompt_document) {
  const auto service = service_of(smart_workspace_context);
  if (!service || workspace_id.isEmpty()) return;

  std::optional<sw::WorkspaceSnapshot> snapshot;
  try {
    snapshot = service->load_snapshot(workspace_id);
  } catch (const std::exception& e) {
    qWarning("[SEARCH] case %s not loaded: %s", qPrintable(workspace_id), e.what());
    platform::prompter().warning(this, t("Case find title"), t("Search case open failed"));
    return;
  }
  if (smart_workspace_bridge) smart_workspace_bridge->set_active_workspace_id(workspace_id);
  platform::guarded("SEARCH", [&] { _show_workspace_panel(&*snapshot); });
  const QString name = snapshot->workspace.metadata.name.trimmed();
  const QString label = name.isEmpty() ? t("Case") : snapshot->workspace.metadata.name;

  const auto sync_tabs = [this] {
    if (case_session_controller) case_session_controller->sync_from_app_state();
  };
  // The flag is for the load that follows; an open that did not happen must not
  // leave it set for an unrelated document later.
  const auto open_in_case = [this](const QString& path) {
    const bool before = _suppress_case_ownership_prompt;
    _suppress_case_ownership_prompt = true;
    if (!replaces_shown_document(path, open_document_path(path, true)))
      _suppress_case_ownership_prompt = before;
  };

  if (prompt_document) {
    const std::optional<QString> chosen = _prompt_case_document_choice(*snapshot, label);
    if (is_existing_file(chosen)) open_in_case(*chosen);
    update_context_bar();
    sync_tabs();
    return;
  }
  if (open_document) {
    std::optional<QString> path;
    platform::guarded("SEARCH", [&] { path = service->resolve_any_open_path_for_workspace(workspace_id); });
    if (is_existing_file(path)) {
      open_in_case(*path);
      sync_tabs();
      return;
    }
  }
  update_context_bar();
  // Said on the window's status bar while the workspace rail is not part of the
  // window, and only when a document was wanted: the case tabs bind a case here
  // without one and then load their own document, which the notice would contradict.
  if (open_document) statusBar()->showMessage(t("Search case opened no document"));
  sync_tabs();
}

// ---------------------------------------------------------------- lifecycle and versions

void TolvanDocsApp::set_case_document_lifecycle(const QString& fingerprint, const QString& status) {
  const auto service = service_of(smart_workspace_context);
  if (!service || !smart_workspace_bridge) return;
  const std::optional<QString> case_id = non_empty(smart_workspace_bridge->active_workspace_id());
  if (!case_id) return;
  // The rail reloads the case after a change once it is part of the window.
  platform::guarded("LIFECYCLE", [&] { service->set_document_lifecycle(*case_id, fingerprint, status); });
}

void TolvanDocsApp::show_document_version_history(const QString& fingerprint) {
  const auto service = service_of(smart_workspace_context);
  if (!service || !smart_workspace_bridge) return;
  const std::optional<QString> case_id = non_empty(smart_workspace_bridge->active_workspace_id());
  if (!case_id) return;

  QList<sw::DocumentVersion> versions;
  platform::guarded("VERSIONS", [&] { versions = service->list_document_versions(*case_id, fingerprint); });
  if (versions.isEmpty()) {
    platform::prompter().information(this, t("Version history title"), t("Version history empty"));
    return;
  }
  QString name = fingerprint;
  platform::guarded("VERSIONS", [&] {
    for (const sw::WorkspaceDocument& link : service->load_snapshot(*case_id).documents) {
      if (link.document_fingerprint != fingerprint) continue;
      if (!link.display_name.isEmpty()) name = link.display_name;
      break;
    }
  });
  VersionHistoryDialog dialog(
      translator(), name, versions,
      [service](const QString& version_id) {
        bool restored = false;
        platform::guarded("VERSIONS", [&] { restored = service->restore_document_version(version_id); });
        return restored;
      },
      [service](const QString& digest) {
        std::optional<QString> path;
        platform::guarded("VERSIONS", [&] { path = service->resolve_path(digest); });
        return path;
      },
      theme_manager.get(), this);
  platform::prompter().exec_dialog(&dialog);
  // The rail reloads the case after a restore once it is part of the window.
}
