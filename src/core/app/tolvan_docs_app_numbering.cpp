// The window's page numbering: the toolbar button and Ctrl+N reach the
// numbering controller, which is built on first use.
#include <QDebug>

#include "controllers/numbering/page_number_controller.h"
#include "controllers/pdf/page_view_controller.h"
#include "controllers/pdf_controller.h"
#include "core/app/tolvan_docs_app.h"
#include "platform/guarded.h"
#include "platform/log.h"

void TolvanDocsApp::_apply_page_numbers() { pane_->apply_page_numbers(); }
