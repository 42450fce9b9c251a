// Window operations whose features are not part of the program yet. Each one does
// nothing (or the least the window needs) until its feature moves it into that
// feature's own tolvan_docs_app_<feature>.cpp; menu entries and keys that call them
// stay in place meanwhile.
#include <QGraphicsView>
#include <QWidget>

#include "core/app/tolvan_application.h"
#include "core/app/tolvan_docs_app.h"
#include "smart_workspace/application/work_context_store.h"
#include "smart_workspace/application/workspace_service.h"

// ---- case side ----

void TolvanDocsApp::_build_session_controllers() {}
QWidget* TolvanDocsApp::_create_welcome_widget() { return new QWidget; }
void TolvanDocsApp::_connect_workspace_panel() {}
void TolvanDocsApp::_refresh_context_bar_open_file_icon() {}
void TolvanDocsApp::show_case_find_dialog(bool) {}
void TolvanDocsApp::show_search_dialog() {}
void TolvanDocsApp::refresh_home_work_context() {}
void TolvanDocsApp::maybe_show_workspace_profile_onboarding() {}
void TolvanDocsApp::show_workspace_profile_settings() {}
void TolvanDocsApp::show_cloud_sync_settings() {}
void TolvanDocsApp::show_import_cases_from_folder_settings() {}

// ---- account ----

void TolvanDocsApp::_build_account_widgets() {}
void TolvanDocsApp::_build_account_chip() {}
// Without sign-in every window opens on its signed-in view.
void TolvanDocsApp::restore_session_state() { show_authenticated_ui(); }
void TolvanDocsApp::apply_session_data() {}
void TolvanDocsApp::logout() {}
void TolvanDocsApp::show_check_for_updates() {}
void TolvanDocsApp::_refresh_update_available_banner() {}
void TolvanDocsApp::_refresh_account_chip() {}


// ---- context bar and window switching ----
void TolvanDocsApp::update_context_bar() {}
void TolvanDocsApp::refresh_window_switcher() {}
void TolvanDocsApp::_refresh_window_menu_entries() {}
void TolvanDocsApp::open_case_folder_in_new_window_from_menu() {}

// ---- opening cases from the home page and folders, a deadline's document ----
void TolvanDocsApp::continue_last_work() {}
void TolvanDocsApp::_open_work_context_entry(const sw::WorkContextEntry&) {}
void TolvanDocsApp::_open_case_entry(const sw::WorkContextEntry&) {}
std::optional<QString> TolvanDocsApp::_resolve_case_last_document_path(const sw::WorkContextEntry&) {
  return std::nullopt;
}
void TolvanDocsApp::select_work_folder() {}
void TolvanDocsApp::present_case_after_folder_open(const std::optional<QString>&, bool) {}
std::optional<QString> TolvanDocsApp::_prompt_case_document_choice(const sw::WorkspaceSnapshot&, const QString&) {
  return std::nullopt;
}
std::optional<sw::WorkspaceSnapshot> TolvanDocsApp::_offer_locate_case_folder(
    const std::shared_ptr<sw::WorkspaceService>&, const QString&, const QString&, const std::optional<QString>&) {
  return std::nullopt;
}
void TolvanDocsApp::open_document_for_deadline(const std::optional<QString>&, const std::optional<QString>&,
                                               const std::optional<QString>&) {}
std::optional<QString> TolvanDocsApp::_resolve_deadline_document_path(const std::optional<QString>&,
                                                                      const std::optional<QString>&) {
  return std::nullopt;
}
QString TolvanDocsApp::_deadline_file_missing_message(const std::optional<QString>&,
                                                      const std::optional<QString>&) {
  return {};
}
void TolvanDocsApp::_open_deadline_in_new_window(const QString&, const std::optional<QString>&) {}

// ---- home page, case finder, document search and version hooks ----
void TolvanDocsApp::_open_case_from_search(const QString&, bool, bool) {}
void TolvanDocsApp::set_case_document_lifecycle(const QString&, const QString&) {}
void TolvanDocsApp::show_document_version_history(const QString&) {}

// ---- work environment profile ----
void TolvanDocsApp::apply_workspace_profile(bool) {}
