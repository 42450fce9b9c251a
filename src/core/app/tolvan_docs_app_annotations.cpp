// The window's page annotations: texts, white covers and the text tools bar,
// the annotations kept across a new layout of the page column, and the save
// (File > Save and Save As), which burns them into the file. The work is done
// by the annotation, text and save controllers; this file wires them in.
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGraphicsSceneWheelEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <cstdio>

#include "controllers/annotation_controller.h"
#include "controllers/pdf/annotation_overlay_keeper.h"
#include "controllers/pdf/overlay_burn_in.h"
#include "controllers/pdf/page_undo_stack.h"
#include "controllers/pdf_controller.h"
#include "controllers/save_handler.h"
#include "controllers/text_controller.h"
#include "core/app/tolvan_docs_app.h"
#include "core/app/window/status_presenter.h"
#include "core/app/window/text_tools_bar.h"
#include "core/ui/display_text.h"
#include "pdf/document.h"
#include "platform/errors.h"
#include "platform/guarded.h"
#include "platform/prompter.h"
#include "smart_workspace/integration/document_session_bridge.h"
#include "views/dialogs/text_library_dialog.h"
#include "views/vesk_graphics_view.h"
#include "views/vesk_signature_item.h"
#include "views/vesk_text_item.h"
#include "views/white_box_item.h"

// What the save handler asks of the window. A separate object because the
// window's current_file is a member the handler reaches as an accessor.
class WindowSaveHost : public QObject, public SaveHost {
 public:
  explicit WindowSaveHost(TolvanDocsApp& window) : QObject(&window), w_(window) {}

  QString t(const QString& key) const override { return w_.t(key); }
  QObject* dialog_parent() override { return &w_; }
  QString current_file() const override { return w_.current_file; }
  void set_current_file(const QString& path) override { w_.current_file = path; }
  void update_open_document_display(const QString& path) override {
    w_.update_open_document_display(path);
    w_.update_context_bar();
  }
  void clear_document_changes() override {
    if (w_.pdf_controller) w_.pdf_controller->has_changes = false;
  }

  QString default_work_folder() const override { return w_.get_default_work_folder(); }
  bool confirm_replacing_target(const QString& target) override {
    const PDFController* ctl = w_.pdf_controller;
    return confirm_replacing_changed_file(
        &w_, [this](const QString& key) { return w_.t(key); }, ctl ? &ctl->file_stamp : nullptr, target);
  }
  void add_to_recent_files(const QString& path) override { w_.add_to_recent_files(path); }
  void on_document_saved(const QString& path) override {
    // The file has the document's pages now, whether or not a case takes them.
    std::optional<OverlayPageMap> pages;
    if (w_.page_undo_stack) pages = w_.page_undo_stack->take_file_page_changes();
    if (w_.smart_workspace_bridge) w_.smart_workspace_bridge->on_document_saved(path, pages);
  }

  SavedDocument save_document_to(const QString& target) override {
    PDFController* ctl = w_.pdf_controller;
    if (!ctl || !ctl->doc) throw ValueError(QStringLiteral("No open document"));
    const QList<QRectF> rects = w_.annotation_page_rects();
    QList<QSize> raster_sizes;
    for (const PageItem& page : w_.page_items) raster_sizes.append(ctl->raster_size(page.index));
    // On failure this throws with the document and the scene as they were (the
    // target too, unless only the reopening of the written file failed).
    int left_out = 0;
    const QString saved =
        save_document_with_overlays(ctl->doc, w_.scene, rects, target, raster_sizes, &left_out);
    ctl->current_file_path = saved;
    // The saved file is the document from now on (a Save As leaves the old one behind).
    ctl->original_file_path = saved;
    ctl->file_stamp = FileStamp::take(saved);
    // The burned items have left the scene; the pages now carry them, so they
    // are drawn again from the saved file: the pages in view at once, the
    // others by the progressive render, as after an open (drawing them all
    // here held the window for seconds on long documents). The file is
    // written whatever the drawing does: a page that fails stays a placeholder.
    std::pair<int, int> shown{w_.current_page_number, w_.current_page_number};
    if (w_.page_view_controller && !w_.page_items.isEmpty())
      shown = w_.page_view_controller->visible_page_range();
    w_._cancel_progressive_pdf_load();
    try {
      ctl->load_page_pixmaps(0);
      for (int i = shown.first; i <= shown.second; ++i) ctl->ensure_page_rendered(i);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[SAVE] pages not drawn again: %s\n", e.what());
    }
    // The pages are the same: their new rasters go in place, so the zoom
    // and the page in view stay.
    if (w_.page_view_controller) w_.page_view_controller->refresh_page_rasters();
    return SavedDocument{saved, left_out};
  }

 private:
  TolvanDocsApp& w_;
};

// ---------------------------------------------------------------- construction

void TolvanDocsApp::_build_annotation_controllers() {
  text_controller = new TextController(&settings, this);
  annotation_controller = new AnnotationController(this, text_controller, this);
  _save_host = new WindowSaveHost(*this);
}

void TolvanDocsApp::_connect_page_annotations() {
  if (page_view_controller) {
    page_view_controller->add_overlay_keeper(std::make_unique<AnnotationOverlayKeeper>(
        [this](VeskSignatureItem* signature) { _set_live_signature(signature); }));
  }
  if (!view) return;
  view->delete_selected_text_items = [this] {
    return AnnotationController::_delete_selected_text_items(scene, this);
  };
  view->remove_live_signature = [this] {
    // A cover or a text being edited takes the key itself.
    const QGraphicsItem* focus = scene ? scene->focusItem() : nullptr;
    if (focus && focus->type() != VeskSignatureItem::Type) return false;
    const QGraphicsObject* live = current_signature_item.data();
    if (!live || !live->scene()) return false;
    _remove_current_signature();
    return current_signature_item.isNull() || !current_signature_item->scene();
  };
  // A selected text takes every wheel turn: it sizes itself (Shift: its width).
  view->selected_item_wheel_handler = [this](QGraphicsItem* item, QWheelEvent* event) {
    if (!item || item->type() != VeskTextItem::Type || !scene) return false;
    const QPoint angle = event->angleDelta();
    const bool vertical = angle.y() != 0 || angle.x() == 0;
    QGraphicsSceneWheelEvent wheel(QEvent::GraphicsSceneWheel);
    wheel.setWidget(view->viewport());
    wheel.setScenePos(view->mapToScene(event->position().toPoint()));
    wheel.setScreenPos(event->globalPosition().toPoint());
    wheel.setButtons(event->buttons());
    wheel.setModifiers(event->modifiers());
    wheel.setDelta(vertical ? angle.y() : angle.x());
    wheel.setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
    wheel.setPixelDelta(event->pixelDelta());
    wheel.setAccepted(false);
    scene->sendEvent(item, &wheel);
    return wheel.isAccepted();
  };
}

// ---------------------------------------------------------------- AnnotationWindow

QList<QRectF> TolvanDocsApp::annotation_page_rects() const {
  QList<QRectF> rects;
  rects.reserve(page_items.size());
  for (const PageItem& page : page_items) rects.append(page.rect);
  return rects;
}

void TolvanDocsApp::mark_document_changed() {
  if (pdf_controller && pdf_controller->doc) pdf_controller->has_changes = true;
}

void TolvanDocsApp::show_success_message(const QString& translated) { _show_success_message(translated); }

QGraphicsView* TolvanDocsApp::annotation_view() const { return view; }

void TolvanDocsApp::make_viewport_page_current() { sync_current_page_from_viewport(); }

// Without a duration the text is a confirmation ("✨ " and 3000 ms); with one
// it is shown as given.
void TolvanDocsApp::show_status_message(const QString& text, int ms) {
  if (ms <= 0) {
    _show_success_message(text);
  } else if (status_) {
    status_->showMessage(text, ms);
  }
}

void TolvanDocsApp::show_warning(const QString& title, const QString& text) {
  platform::prompter().warning(this, title, text);
}

void TolvanDocsApp::pin_text_tools_bar() {
  _rebuild_text_quick_menu();
  if (text_tools_bar_) text_tools_bar_->pin();
}

void TolvanDocsApp::update_text_format_visibility() {
  if (text_tools_bar_) text_tools_bar_->update_visibility(has_open_document(), _get_selected_text_item() != nullptr);
}

// ---------------------------------------------------------------- texts and covers

void TolvanDocsApp::_on_scene_selection_changed() {
  update_text_format_visibility();
  if (annotation_controller) annotation_controller->_on_scene_selection_changed_for_cover();
}

WhiteBoxItem* TolvanDocsApp::add_white_box() {
  return annotation_controller ? annotation_controller->add_white_box() : nullptr;
}

VeskTextItem* TolvanDocsApp::add_custom_text() {
  if (!annotation_controller) return nullptr;
  VeskTextItem* item = annotation_controller->add_custom_text();
  if (item) {
    QPointer<VeskTextItem> guard(item);
    QTimer::singleShot(0, this, [guard] {
      if (guard) guard->setFocus(Qt::OtherFocusReason);
    });
  }
  return item;
}

VeskTextItem* TolvanDocsApp::add_predefined_text(const QString& text) {
  if (!annotation_controller) return nullptr;
  VeskTextItem* item = annotation_controller->add_predefined_text(text);
  if (item) _rebuild_text_quick_menu();
  return item;
}

QStringList TolvanDocsApp::_protected_predefined_texts() const {
  return text_controller ? text_controller->protected_predefined_texts() : QStringList();
}

void TolvanDocsApp::_rebuild_text_quick_menu() {
  QMenu* quick_menu = text_tools_bar_ ? text_tools_bar_->quick_menu() : nullptr;
  if (!text_controller || !quick_menu) return;
  quick_menu->setTitle(t("Text quick recent"));
  text_controller->rebuild_quick_menu(
      quick_menu,
      [this](const QString& text) { platform::guarded("TEXT", [&] { add_predefined_text(text); }); },
      [this] { platform::guarded("TEXT_LIBRARY", [this] { show_text_library(); }); });
}

double TolvanDocsApp::_next_annotation_z() const { return annotations::next_annotation_z(scene); }

void TolvanDocsApp::_remember_white_cover(WhiteBoxItem* cover) {
  if (annotation_controller) annotation_controller->_remember_white_cover(cover);
}
WhiteBoxItem* TolvanDocsApp::_get_selected_white_box() const {
  return annotation_controller ? annotation_controller->_get_selected_white_box() : nullptr;
}
WhiteBoxItem* TolvanDocsApp::_resolve_white_cover(WhiteBoxItem* cover) {
  return annotation_controller ? annotation_controller->_resolve_white_cover(cover) : nullptr;
}
void TolvanDocsApp::_attach_text_to_cover_or_stack(VeskTextItem* text, WhiteBoxItem* cover) {
  if (annotation_controller) annotation_controller->_attach_text_to_cover_or_stack(text, cover);
}

VeskTextItem* TolvanDocsApp::_get_selected_text_item() const {
  return annotation_controller ? annotation_controller->_get_selected_text_item() : nullptr;
}

// ---------------------------------------------------------------- the text tools bar

void TolvanDocsApp::_toggle_text_tools_bar() {
  if (!text_tools_bar_) return;
  switch (text_tools_bar_->toggle(has_open_document(), _get_selected_text_item() != nullptr)) {
    case AnnotationController::ToggleResult::NeedDocument:
      _show_success_message(t("Text tools need document"));
      break;
    case AnnotationController::ToggleResult::Show:
      _rebuild_text_quick_menu();
      break;
    case AnnotationController::ToggleResult::Hide:
      break;
  }
}

void TolvanDocsApp::toggle_selected_text_bold() {
  if (annotation_controller) annotation_controller->toggle_selected_text_bold();
}
void TolvanDocsApp::toggle_selected_text_underline() {
  if (annotation_controller) annotation_controller->toggle_selected_text_underline();
}
void TolvanDocsApp::increase_selected_text_size() {
  if (annotation_controller) annotation_controller->increase_selected_text_size();
}
void TolvanDocsApp::decrease_selected_text_size() {
  if (annotation_controller) annotation_controller->decrease_selected_text_size();
}
void TolvanDocsApp::change_selected_text_font(const QString& name) {
  if (annotation_controller) annotation_controller->change_selected_text_font(name);
}
void TolvanDocsApp::delete_selected_text_item() {
  if (annotation_controller) annotation_controller->delete_selected_text_item();
}

void TolvanDocsApp::show_text_library() {
  if (!text_controller) return;
  QHash<QString, QString> colors;
  if (theme_manager) {
    const ThemeColors& table = theme_manager->colors();
    for (auto it = table.begin(); it != table.end(); ++it) colors.insert(it.key(), it.value());
  }
  TextLibraryDialog dialog(translator(), text_controller->predefined_texts, text_controller->recent_texts,
                           _protected_predefined_texts(), theme_manager ? &colors : nullptr, this);
  connect(&dialog, &TextLibraryDialog::insert_requested, this, [this](const QString& text) {
    platform::guarded("TEXT_LIBRARY", [&] { add_predefined_text(text); });
  });
  connect(&dialog, &TextLibraryDialog::texts_changed, this, [this, &dialog] {
    platform::guarded("TEXT_LIBRARY", [&] {
      text_controller->sync_library(dialog.saved_texts(), dialog.recent_texts());
      _rebuild_text_quick_menu();
    });
  });
  dialog.apply_theme();
  platform::prompter().exec_dialog(&dialog);
}

// ---------------------------------------------------------------- the save

bool TolvanDocsApp::save_pdf(bool as_new) {
  return _save_host ? run_save_pdf(*_save_host, std::nullopt, as_new) : false;
}

bool TolvanDocsApp::save_pdf(const QString& file_path, bool as_new) {
  return _save_host ? run_save_pdf(*_save_host, file_path, as_new) : false;
}
