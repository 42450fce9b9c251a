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


