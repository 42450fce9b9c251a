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


