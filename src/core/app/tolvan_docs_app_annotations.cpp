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
#include "platform/log.h"
#include "platform/prompter.h"
#include "smart_workspace/integration/document_session_bridge.h"
#include "views/dialogs/text_library_dialog.h"
#include "views/vesk_graphics_view.h"
#include "views/vesk_signature_item.h"
#include "views/vesk_text_item.h"
#include "views/white_box_item.h"

// ---------------------------------------------------------------- construction

// Without a duration the text is a confirmation ("✨ " and 3000 ms); with one
// it is shown as given.
void TolvanDocsApp::show_status_message(const QString& text, int ms) {
  if (ms <= 0) {
    _show_success_message(text);
  } else if (status_) {
    status_->showMessage(text, ms);
  }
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
  if (pane_->annotation_controller()) pane_->annotation_controller()->_on_scene_selection_changed_for_cover();
}

WhiteBoxItem* TolvanDocsApp::add_white_box() {
  return pane_->annotation_controller() ? pane_->annotation_controller()->add_white_box() : nullptr;
}

VeskTextItem* TolvanDocsApp::add_custom_text() {
  if (!pane_->annotation_controller()) return nullptr;
  VeskTextItem* item = pane_->annotation_controller()->add_custom_text();
  if (item) {
    QPointer<VeskTextItem> guard(item);
    QTimer::singleShot(0, this, [guard] {
      if (guard) guard->setFocus(Qt::OtherFocusReason);
    });
  }
  return item;
}

VeskTextItem* TolvanDocsApp::add_predefined_text(const QString& text) {
  if (!pane_->annotation_controller()) return nullptr;
  VeskTextItem* item = pane_->annotation_controller()->add_predefined_text(text);
  if (item) _rebuild_text_quick_menu();
  return item;
}

QStringList TolvanDocsApp::_protected_predefined_texts() const {
  return pane_->text_controller() ? pane_->text_controller()->protected_predefined_texts() : QStringList();
}

void TolvanDocsApp::_rebuild_text_quick_menu() {
  QMenu* quick_menu = text_tools_bar_ ? text_tools_bar_->quick_menu() : nullptr;
  if (!pane_->text_controller() || !quick_menu) return;
  quick_menu->setTitle(t("Text quick recent"));
  pane_->text_controller()->rebuild_quick_menu(
      quick_menu,
      [this](const QString& text) { platform::guarded("TEXT", [&] { add_predefined_text(text); }); },
      [this] { platform::guarded("TEXT_LIBRARY", [this] { show_text_library(); }); });
}

double TolvanDocsApp::_next_annotation_z() const { return annotations::next_annotation_z(pane_->scene()); }

void TolvanDocsApp::_remember_white_cover(WhiteBoxItem* cover) {
  if (pane_->annotation_controller()) pane_->annotation_controller()->_remember_white_cover(cover);
}
WhiteBoxItem* TolvanDocsApp::_get_selected_white_box() const {
  return pane_->annotation_controller() ? pane_->annotation_controller()->_get_selected_white_box() : nullptr;
}
WhiteBoxItem* TolvanDocsApp::_resolve_white_cover(WhiteBoxItem* cover) {
  return pane_->annotation_controller() ? pane_->annotation_controller()->_resolve_white_cover(cover) : nullptr;
}
void TolvanDocsApp::_attach_text_to_cover_or_stack(VeskTextItem* text, WhiteBoxItem* cover) {
  if (pane_->annotation_controller()) pane_->annotation_controller()->_attach_text_to_cover_or_stack(text, cover);
}

VeskTextItem* TolvanDocsApp::_get_selected_text_item() const {
  return pane_->annotation_controller() ? pane_->annotation_controller()->_get_selected_text_item() : nullptr;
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
  if (pane_->annotation_controller()) pane_->annotation_controller()->toggle_selected_text_bold();
}
void TolvanDocsApp::toggle_selected_text_underline() {
  if (pane_->annotation_controller()) pane_->annotation_controller()->toggle_selected_text_underline();
}
void TolvanDocsApp::increase_selected_text_size() {
  if (pane_->annotation_controller()) pane_->annotation_controller()->increase_selected_text_size();
}
void TolvanDocsApp::decrease_selected_text_size() {
  if (pane_->annotation_controller()) pane_->annotation_controller()->decrease_selected_text_size();
}
void TolvanDocsApp::change_selected_text_font(const QString& name) {
  if (pane_->annotation_controller()) pane_->annotation_controller()->change_selected_text_font(name);
}
void TolvanDocsApp::delete_selected_text_item() {
  if (pane_->annotation_controller()) pane_->annotation_controller()->delete_selected_text_item();
}

void TolvanDocsApp::show_text_library() {
  if (!pane_->text_controller()) return;
  TextLibraryDialog dialog(translator(), pane_->text_controller()->predefined_texts,
                           pane_->text_controller()->recent_texts, _protected_predefined_texts(),
                           theme_manager ? &theme_manager->colors() : nullptr, this);
  connect(&dialog, &TextLibraryDialog::insert_requested, this, [this](const QString& text) {
    platform::guarded("TEXT_LIBRARY", [&] { add_predefined_text(text); });
  });
  connect(&dialog, &TextLibraryDialog::texts_changed, this, [this, &dialog] {
    platform::guarded("TEXT_LIBRARY", [&] {
      pane_->text_controller()->sync_library(dialog.saved_texts(), dialog.recent_texts());
      _rebuild_text_quick_menu();
    });
  });
  platform::prompter().exec_dialog(&dialog);
}

// ---------------------------------------------------------------- the save

bool TolvanDocsApp::save_pdf(bool as_new) { return pane_->save_pdf(std::nullopt, as_new); }

bool TolvanDocsApp::save_pdf(const QString& file_path, bool as_new) { return pane_->save_pdf(file_path, as_new); }
