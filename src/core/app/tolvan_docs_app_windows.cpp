// Several main windows: the document opener and router, the document session
// controller, and what the window-level controllers ask of the window. The
// Window menu and going from window to window are the WindowMenu part's.

#include "controllers/document/document_session_controller.h"
#include "controllers/document/document_session_router.h"
#include "controllers/pdf/page_view_controller.h"
#include "controllers/window/document_opener.h"
#include "controllers/window/window_manager.h"
#include "core/app/tolvan_docs_app.h"
#include "core/app/window/case_side.h"
#include "core/app/window/document_pane.h"
#include "platform/guarded.h"
#include "platform/prompter.h"
#include "smart_workspace/integration/document_session_bridge.h"
#include "views/thumbnail_rail.h"

DocumentWindow* TolvanDocsApp::make_new_window() const { return new TolvanDocsApp; }

DocumentWindow* TolvanDocsApp::load_pdf_here(const QString& path, bool force_in_place) {
  return load_pdf_file(path, force_in_place);
}

void TolvanDocsApp::join_registry(WindowManager* manager, DocumentWindow* source) {
  window_manager = manager;
  if (!source) return;
  document_opener = source->opener();
  window_lifecycle_controller = source->lifecycle();
}

void TolvanDocsApp::prepare_for_opened_file(const QString& path, bool force_create_case,
                                            bool suppress_ownership) {
  if (force_create_case) case_side_host()->forced_case_path() = path;
  if (suppress_ownership) case_side_host()->ownership_prompt_suppressed() = true;
}

CaseDocumentEvents* TolvanDocsApp::case_bridge() const { return case_side_->bridge(); }

void TolvanDocsApp::open_document_via_opener(const QString& path) {
  if (document_opener)
    document_opener->open_document(this, {}, path);
  else
    load_pdf_file(path);
}
