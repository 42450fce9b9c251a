// Help > User Guide.
#include "core/app/tolvan_docs_app.h"
#include "views/help/main_help_window.h"

void TolvanDocsApp::show_user_guide() {
  // An empty language setting falls back to "en"; current_language is overwritten before the guide
  // opens.
  current_language = settings.language.isEmpty() ? QStringLiteral("en") : settings.language;
  open_user_guide(this, current_language);
}
