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

void TolvanDocsApp::_setup_smart_workspace() {
  // Until the case workspace is built every window runs as if it were switched off,
  // whatever the setting says: its controls would show and do nothing.
  smart_workspace_enabled = false;
  smart_workspace_context = nullptr;
  workspace_panel_controller = nullptr;
  tag_overlay_controller = nullptr;
  smart_workspace_bridge = nullptr;
  workspace_panel = new QWidget;
  if (auto* app = TolvanApplication::instance()) deadline_monitor = app->deadline_monitor;
}
void TolvanDocsApp::_connect_workspace_panel() {}
void TolvanDocsApp::toggle_workspace_panel(std::optional<bool>) {}
void TolvanDocsApp::maybe_show_workspace_profile_onboarding() {}
void TolvanDocsApp::show_workspace_profile_settings() {}
void TolvanDocsApp::show_cloud_sync_settings() {}
void TolvanDocsApp::show_import_cases_from_folder_settings() {}
QString TolvanDocsApp::_active_case_name() const { return {}; }
std::optional<QString> TolvanDocsApp::_case_database_path() const { return std::nullopt; }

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

// ---- smart workspace set-up, account binding and the workspace rail ----
std::optional<QString> TolvanDocsApp::_resolve_account_key(const std::optional<QVariantMap>&) const {
  return std::nullopt;
}
void TolvanDocsApp::_bind_smart_workspace_account(const std::optional<QVariantMap>&) {}
void TolvanDocsApp::_on_cloud_sync_completed(const QVariantMap&) {}
void TolvanDocsApp::_surface_incoming_reminders() {}
void TolvanDocsApp::_show_workspace_panel(const sw::WorkspaceSnapshot*) {}
void TolvanDocsApp::_hide_workspace_panel() {}
QString TolvanDocsApp::get_work_environment() const { return QStringLiteral("general"); }


// ---- work environment profile ----
void TolvanDocsApp::apply_workspace_profile(bool) {}
