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

void TolvanDocsApp::_connect_workspace_panel() {}
void TolvanDocsApp::_refresh_context_bar_open_file_icon() {}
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


// ---- work environment profile ----
void TolvanDocsApp::apply_workspace_profile(bool) {}
