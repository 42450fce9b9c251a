// Help > User Guide.
#include "core/app/tolvan_docs_app.h"
#include "views/help/main_help_window.h"

void TolvanDocsApp::_open_user_guide_dialog() { open_user_guide(this, current_language); }
