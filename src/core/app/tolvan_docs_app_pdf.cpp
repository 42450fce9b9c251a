// The window's document and page view: the PDF controller, the page column,
// the open handlers, zoom and fit, printing. The work is done by the
// controllers; this file wires them to the window.
#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>

#include "controllers/case_session_controller.h"
#include "controllers/document/document_load_controller.h"
#include "controllers/document/document_session_controller.h"
#include "controllers/pdf/page_undo_stack.h"
#include "controllers/pdf/page_view_controller.h"
#include "controllers/pdf_controller.h"
#include "controllers/print_controller.h"
#include "controllers/signature/session_controller.h"
#include "controllers/window/document_events.h"
#include "controllers/window/window_manager.h"
#include "core/app/tolvan_docs_app.h"
#include "core/app/window/case_page_tags.h"
#include "core/app/window/main_toolbar.h"
#include "core/app/window/status_presenter.h"
#include "platform/guarded.h"
#include "platform/startup_trace.h"
#include "smart_workspace/application/case_index_provider.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/integration/document_session_bridge.h"
#include "smart_workspace/integration/tag_overlay_controller.h"
#include "views/page_pixmap_item.h"
#include "views/thumbnail_rail.h"
#include "views/vesk_graphics_view.h"

// ---- what the document pane asks of the window ----

void TolvanDocsApp::pane_show_page_view() {
  // The rail comes back only if the user's visibility setting has it on; opening a document
  // doesn't override that.
  if (welcome_widget) welcome_widget->hide();
  if (pane_->view()) pane_->view()->show();
  if (sidebar_visible && sidebar_container) sidebar_container->show();
  _sync_viewer_zoom_bar_visibility(true);
}

// Null means no window was opened, either for lack of a window manager or because the manager
// returned none.
QObject* TolvanDocsApp::pane_open_document_in_new_window(const QString& path) {
  DocumentWindow* opened =
      window_manager ? window_manager->open_document_in_new_window({}, path, this) : nullptr;
  return opened ? opened->window_widget() : nullptr;
}

// True lets the pane go on and replace the document. The session controller decides when there is
// one; otherwise the window asks itself, and only about unsaved changes. Save goes on only if
// saving succeeded, Discard goes on, and any other answer keeps the current document.
bool TolvanDocsApp::pane_prepare_open_document() {
  if (document_session_controller) return document_session_controller->confirm_save_if_needed();
  const PDFController* ctl = pane_->pdf_controller();
  if (!ctl || !ctl->has_document() || !ctl->has_changes()) return true;
  const platform::UnsavedChoice answer = ask_save_changes_before_close();
  if (answer == platform::UnsavedChoice::Save) return save_pdf();
  return answer == platform::UnsavedChoice::Discard;
}

// An active case without a workspace service counts as no case, so the id is empty then as well.
QString TolvanDocsApp::pane_case_id() const {
  const std::optional<ActiveCase> active = _active_case();
  return active && active->service ? active->workspace_id : QString();
}

CaseFileProvider TolvanDocsApp::pane_case_files() const {
  const std::optional<ActiveCase> active = _active_case();
  if (!active || active->workspace_id.isEmpty() || !active->service) return {};
  // The provider may be called long after this method returns, so it holds a share of the service
  // instead of referring to the window. The files are listed anew on each call, for the case id
  // passed in then.
  const std::shared_ptr<sw::WorkspaceService> service = active->service;
  return [service](const QString& case_id) {
    QList<AppendixCaseFile> files;
    for (const sw::CaseAttachmentEntry& e : sw::CaseIndexProvider(*service).list_for_case(case_id))
      files.append({e.display_name, e.path, e.mime_kind});
    return files;
  };
}

void TolvanDocsApp::pane_lay_out_pages_rail() {
  if (!main_splitter) return;
  update_sidebar_visibility(sidebar_visible);
  update_sidebar_width();
}

namespace {

// With the start-up trace on: the first paint of the first page's raster, and
// each later paint that shows that page somewhere else on the screen (moved,
// scaled), so a launch can be counted to the page the user sees settled, and
// the page's place on the screen each time.
void trace_first_page_paint(const DocumentPane& pane) {
  // Both values are static, so they are shared by all windows of the process: the first page
  // painted in whichever window comes first is the one reported as painted.
  static bool traced = false;
  static QRect shown_at;
  // A placeholder is not the page's raster yet, so its paint doesn't count.
  if (pane.page_items.isEmpty() || !pane.page_items[0].item || pane.page_items[0].item->is_placeholder() ||
      !pane.view())
    return;
  const QGraphicsView* view = pane.view();
  const QRectF page = pane.page_items[0].rect;
  // Mapped from scene to viewport to screen, so scrolling, zooming and moving the window all
  // change the result. QRect counts both corners as inside: from 100,50 to 699,849 it is 600x800.
  const QRect at(view->viewport()->mapToGlobal(view->mapFromScene(page.topLeft())),
                 view->viewport()->mapToGlobal(view->mapFromScene(page.bottomRight())));
  // Where it is, so a screen watcher can look at the page alone.
  const auto say_place = [&at] {
    platform::startup_step(QStringLiteral("first page at %1,%2 %3x%4")
                               .arg(at.x())
                               .arg(at.y())
                               .arg(at.width())
                               .arg(at.height())
                               .toUtf8()
                               .constData());
  };
  if (traced) {
    // A repaint at the same place reports nothing; only a changed position or size does.
    if (at != shown_at) {
      platform::startup_step("first page moved");
      say_place();
    }
    shown_at = at;
    return;
  }
  traced = true;
  shown_at = at;
  platform::startup_step("first page painted");
  say_place();
  // Queued, not called directly, so the paint event now being handled finishes before the
  // application quits.
  if (platform::startup_trace_exits()) QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
}

}  // namespace

// Qt delivers a graphics view's paint and mouse events to its viewport, so that is the object
// compared here. Its events go to the page view controller, whose answer decides whether they are
// consumed; those of other objects take the main window's usual way.
bool TolvanDocsApp::eventFilter(QObject* watched, QEvent* event) {
  if (pane_->page_view_controller() && pane_->view() && watched == pane_->view()->viewport()) {
    if (platform::startup_trace_on() && event->type() == QEvent::Paint) trace_first_page_paint(*pane_);
    return pane_->page_view_controller()->eventFilter(watched, event);
  }
  return QMainWindow::eventFilter(watched, event);
}

void TolvanDocsApp::select_pdf() {
  if (pane_->document_load_controller()) pane_->document_load_controller()->select_pdf();
}

// Returns the window the load controller reports for the document. It is null without a load
// controller, and also when the controller returns nothing or an object that isn't such a window.
TolvanDocsApp* TolvanDocsApp::load_pdf_file(const QString& path, bool force_in_place) {
  if (!pane_->document_load_controller()) return nullptr;
  return qobject_cast<TolvanDocsApp*>(pane_->document_load_controller()->load_pdf_file(path, force_in_place));
}

// Empty when there is no PDF controller.
QString TolvanDocsApp::_current_document_path() const {
  return pane_->pdf_controller() ? pane_->pdf_controller()->current_file_path() : QString();
}

bool TolvanDocsApp::_has_loaded_document() const {
  return pane_->pdf_controller() && pane_->pdf_controller()->has_document();
}

// Passes no path on, in contrast to the overload below, which names the target file.
bool TolvanDocsApp::save_pdf(bool as_new) { return pane_->save_pdf(std::nullopt, as_new); }

bool TolvanDocsApp::save_pdf(const QString& file_path, bool as_new) {
  return pane_->save_pdf(file_path, as_new);
}
