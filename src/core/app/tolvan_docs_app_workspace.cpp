// The workspace rail beside the page column and what the window answers about
// the case it shows; the case workspace itself, with the panel in the rail, is
// the case side's.
#include <QFrame>
#include <QLayout>
#include <QStatusBar>

#include "controllers/pdf_controller.h"
#include "core/app/tolvan_docs_app.h"
#include "core/app/window/account_side.h"
#include "core/app/window/case_side.h"
#include "core/app/window/main_toolbar.h"

void TolvanDocsApp::side_show_case_rail(bool shown) {
  if (!workspace_container) return;
  workspace_visible = shown;
  workspace_container->setVisible(shown);
  if (toolbar_) toolbar_->show_workspace_shown(shown);
  _update_splitter_sizes();
}

void TolvanDocsApp::toggle_workspace_panel(std::optional<bool> force_state) {
  if (smart_workspace_enabled && workspace_container && case_side_->panel().workspace_panel()) {
    if (force_state.value_or(!workspace_visible))
      case_side_->panel().open_case_rail();
    else
      case_side_->panel().hide_case_rail();
  }
  // A click checks the button whether or not the rail opened (none without a document).
  if (toolbar_) toolbar_->show_workspace_shown(workspace_visible);
}

void TolvanDocsApp::side_show_status_text(const QString& text) { statusBar()->showMessage(text); }

std::optional<QString> TolvanDocsApp::_case_database_path() const { return case_side_->case_database_path(); }

std::optional<TolvanDocsApp::ActiveCase> TolvanDocsApp::_active_case() const {
  return case_side_->active_case();
}

QString TolvanDocsApp::_active_case_name() const { return case_side_->active_case_name(); }
