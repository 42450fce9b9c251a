// The window's document and page view: the PDF controller, the page column,
// the open handlers, zoom and fit, printing. The work is done by the
// controllers; this file wires them to the window.
#include <QFileInfo>
#include <QLabel>
#include <QScrollBar>

#include "controllers/case_session_controller.h"
#include "controllers/document/document_load_controller.h"
#include "controllers/document/document_session_controller.h"
#include "controllers/pdf/page_undo_stack.h"
#include "controllers/pdf/page_view_controller.h"
#include "controllers/pdf_controller.h"
#include "controllers/print_controller.h"
#include "controllers/signature/session_controller.h"
#include "controllers/window/window_manager.h"
#include "core/app/tolvan_docs_app.h"
#include "core/app/window/status_presenter.h"
#include "platform/guarded.h"
#include "smart_workspace/integration/document_session_bridge.h"
#include "views/thumbnail_rail.h"
#include "views/vesk_graphics_view.h"

// What the document controllers ask of the window, answered from its members.
// Parts of later features (signature session, find, case side, window
// manager, recent files) answer with their defaults until they exist.
class WindowDocumentHost : public QObject,
                           public PageViewHost,
                           public PDFControllerHost,
                           public DocumentLoadHost,
                           public PrintHost {
 public:
  explicit WindowDocumentHost(TolvanDocsApp& window) : QObject(&window), w_(window) {}

  PDFController* pdf_controller() override { return w_.pdf_controller; }
  QString t(const QString& key) const override { return w_.t(key); }
  ThumbnailRail* thumbnail_rail() override { return dynamic_cast<ThumbnailRail*>(w_.sidebar); }
  void set_page_status(const QString& text) override {
    if (w_.status_presenter()) w_.status_presenter()->set_page_text(text);
  }
  void set_zoom_status(const QString& text) override {
    if (w_.status_presenter()) w_.status_presenter()->set_zoom_text(text);
  }
  // Committing ends only the live state of the placed signature.
  void commit_current_signature() override {
    if (w_.signature_session_controller)
      w_.signature_session_controller->commit_current_signature();
    else
      w_.current_signature_item.clear();
  }
  QColor theme_color(const QString& key, const QColor& fallback) const override {
    if (!w_.theme_manager) return fallback;
    const auto& colors = w_.theme_manager->colors();
    const auto it = colors.find(key);
    return it == colors.end() || it->isEmpty() ? fallback : QColor(*it);
  }

  void reset_for_new_document() override {
    w_.current_signature_item.clear();
    w_.original_signature_pixmap = QPixmap();
    w_.current_page_number = 0;
    // The history belongs to the document it was taken from.
    if (w_.page_undo_stack) w_.page_undo_stack->clear();
    w_._forget_unreachable_parked_overlays();
    w_._reset_appendix_state();
  }
  void display_all_pages() override { w_.display_all_pages(); }
  void remove_find_highlights() override { w_._clear_pdf_find_highlights(); }
  bool dismiss_identity_on_view_click() const override { return w_._dismiss_identity_on_view_click; }
  void close_client_identity_for_page_edit() override { w_._close_client_identity_for_page_edit(); }

  QWidget* window_widget() override { return &w_; }
  PageViewController* page_view() override { return w_.page_view_controller; }
  QGraphicsScene* page_scene() override { return w_.scene; }
  void open_document_via_opener(const QString& path) override { w_.open_document_via_opener(path); }
  bool has_window_manager() const override { return w_.window_manager != nullptr; }
  QObject* open_document_in_new_window(const QString& path) override {
    return w_.window_manager ? w_.window_manager->open_document_in_new_window({}, path, &w_) : nullptr;
  }
  bool force_pdf_in_place() const override { return w_._force_pdf_in_place; }
  void session_bridge_document_opened(const QString& path) override {
    if (w_.smart_workspace_bridge) w_.smart_workspace_bridge->on_document_opened(path);
  }
  // Only the question: the load replaces the document once the new one has
  // opened, so a file that fails to open leaves the shown document.
  bool prepare_open_document() override {
    if (w_.document_session_controller) return w_.document_session_controller->confirm_save_if_needed();
    if (!w_.pdf_controller || !w_.pdf_controller->doc || !w_.pdf_controller->has_changes) return true;
    const QString answer = w_.ask_save_changes_before_close();
    if (answer == QLatin1String("save")) return w_.save_pdf();
    return answer == QLatin1String("discard");
  }
  void set_current_file(const QString& path) override { w_.current_file = path; }
  void add_to_recent_files(const QString& path) override { w_.add_to_recent_files(path); }
  void show_page_view() override {
    if (w_.welcome_widget) w_.welcome_widget->hide();
    if (w_.view) w_.view->show();
    if (w_.sidebar_visible && w_.sidebar_container) w_.sidebar_container->show();
    w_._sync_viewer_zoom_bar_visibility(true);
  }
  void update_open_document_display() override { w_.update_open_document_display(w_.current_file); }
  void update_splitter_sizes() override { w_._update_splitter_sizes(); }
  void case_tabs_register_open_document(const QString& path) override {
    if (w_.case_session_controller) w_.case_session_controller->register_open_document(path);
  }
  void update_context_bar() override { w_.update_context_bar(); }

  QWidget* print_parent() override { return &w_; }

 private:
  TolvanDocsApp& w_;
};

void TolvanDocsApp::_build_document_controllers() {
  _document_host = new WindowDocumentHost(*this);
  pdf_controller = new PDFController(&settings, this);
  pdf_controller->app = _document_host;
  print_controller = new PrintController(_document_host, this);
  document_load_controller = new DocumentLoadController(_document_host, this);
}

VeskGraphicsView* TolvanDocsApp::_create_page_view() { return new VeskGraphicsView; }

void TolvanDocsApp::_attach_scene_to_document() {
  if (pdf_controller) pdf_controller->scene = scene;
  if (!page_view_controller && scene && view)
    page_view_controller = new PageViewController(_document_host, *this, scene, view, this);
}

void TolvanDocsApp::_on_view_scrolled(int) {
  if (page_view_controller) page_view_controller->_on_view_scrolled();
}

bool TolvanDocsApp::eventFilter(QObject* watched, QEvent* event) {
  if (page_view_controller && view && watched == view->viewport())
    return page_view_controller->eventFilter(watched, event);
  return QMainWindow::eventFilter(watched, event);
}

void TolvanDocsApp::select_pdf() {
  if (document_load_controller) document_load_controller->select_pdf();
}

TolvanDocsApp* TolvanDocsApp::load_pdf_file(const QString& path, bool force_in_place) {
  if (!document_load_controller) return nullptr;
  return qobject_cast<TolvanDocsApp*>(document_load_controller->load_pdf_file(path, force_in_place));
}

void TolvanDocsApp::_print_current_document() {
  if (print_controller) print_controller->print_current_document();
}

QString TolvanDocsApp::_current_document_path() const {
  return pdf_controller ? pdf_controller->current_file_path : QString();
}

bool TolvanDocsApp::_has_loaded_document() const { return pdf_controller && pdf_controller->doc; }

// ---- the page column, for every part that lays out or moves the pages ----

void TolvanDocsApp::display_all_pages() {
  if (page_view_controller) page_view_controller->display_all_pages();
}
void TolvanDocsApp::update_thumbnails(std::optional<QList<int>> selection) {
  if (page_view_controller) page_view_controller->update_thumbnails(std::move(selection));
}
void TolvanDocsApp::start_progressive_pdf_load() {
  if (page_view_controller) page_view_controller->start_progressive_pdf_load();
}
void TolvanDocsApp::_cancel_progressive_pdf_load() {
  if (page_view_controller) page_view_controller->_cancel_progressive_pdf_load();
}
void TolvanDocsApp::scroll_to_page(int page_index, bool animate, bool align_top) {
  if (page_view_controller) page_view_controller->scroll_to_page(page_index, animate, align_top);
}
void TolvanDocsApp::fit_current_page_to_width() {
  if (page_view_controller) page_view_controller->fit_current_page_to_width();
}
void TolvanDocsApp::fit_current_page_to_page() {
  if (page_view_controller) page_view_controller->fit_current_page_to_page();
}
void TolvanDocsApp::toggle_fit_mode() {
  if (page_view_controller) page_view_controller->toggle_fit_mode();
}
void TolvanDocsApp::_fit_and_show_page_top(std::optional<int> page_index) {
  if (page_view_controller) page_view_controller->_fit_and_show_page_top(page_index);
}
void TolvanDocsApp::_safe_zoom_in() {
  if (page_view_controller) page_view_controller->_safe_zoom_in();
}
void TolvanDocsApp::_safe_zoom_out() {
  if (page_view_controller) page_view_controller->_safe_zoom_out();
}
void TolvanDocsApp::_update_zoom_status() {
  if (page_view_controller) page_view_controller->_update_zoom_status();
}
std::optional<int> TolvanDocsApp::get_page_index_at_scene_point(const QPointF& point) const {
  return page_view_controller ? page_view_controller->get_page_index_at_scene_point(point) : std::nullopt;
}
std::optional<int> TolvanDocsApp::sync_current_page_from_viewport(std::optional<QPointF> point) {
  return page_view_controller ? page_view_controller->sync_current_page_from_viewport(point) : std::nullopt;
}
std::tuple<int, double, double> TolvanDocsApp::get_viewport_tag_anchor() {
  if (!page_view_controller) return {1, 0.5, 0.45};
  return page_view_controller->get_viewport_tag_anchor();
}
