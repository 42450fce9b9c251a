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

// ---------------------------------------------------------------- construction

void TolvanDocsApp::_build_text_tools_bar() {
  if (!text_toolbar_layout) return;
  const auto button = [this](std::function<void()> run, const char* tag) {
    auto* b = new QToolButton(text_toolbar);
    b->setCursor(Qt::PointingHandCursor);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    if (run) {
      connect(b, &QToolButton::clicked, this, [run = std::move(run), tag] { platform::guarded(tag, run); });
    }
    text_toolbar_layout->addWidget(b);
    return b;
  };
  text_add_btn = button([this] { add_custom_text(); }, "TEXT");
  text_white_box_btn = button([this] { add_white_box(); }, "WHITE_BOX");
  text_library_btn = button([this] { show_text_library(); }, "TEXT_LIBRARY");
  recent_menu = new QMenu(this);
  text_recent_btn = button({}, "TEXT");
  text_recent_btn->setMenu(recent_menu);
  text_recent_btn->setPopupMode(QToolButton::InstantPopup);

  auto* separator = new QFrame(text_toolbar);
  separator->setObjectName(QStringLiteral("textFormatBarSep"));
  separator->setFrameShape(QFrame::VLine);
  text_toolbar_layout->addWidget(separator);

  text_delete_btn = button([this] { delete_selected_text_item(); }, "TEXT");
  text_bold_btn = button([this] { toggle_selected_text_bold(); }, "TEXT");
  text_underline_btn = button([this] { toggle_selected_text_underline(); }, "TEXT");
  text_size_up_btn = button([this] { increase_selected_text_size(); }, "TEXT");
  text_size_down_btn = button([this] { decrease_selected_text_size(); }, "TEXT");

  font_family_combo = new QComboBox(text_toolbar);
  font_family_combo->addItems({QStringLiteral("Arial"), QStringLiteral("Arial Hebrew"),
                               QStringLiteral("David"), QStringLiteral("Times New Roman")});
  font_family_combo->setMinimumWidth(140);
  connect(font_family_combo, &QComboBox::currentTextChanged, this, [this](const QString& name) {
    platform::guarded("TEXT", [&] { change_selected_text_font(name); });
  });
  text_toolbar_layout->addWidget(font_family_combo);

  text_close_btn = button([this] { _hide_text_tools_bar(); }, "TEXT");
  text_close_btn->setFixedSize(28, 28);

  _retranslate_text_tools_bar();
  _rebuild_text_quick_menu();
}

// Without a duration the text is a confirmation ("✨ " and 3000 ms); with one
// it is shown as given.
void TolvanDocsApp::show_status_message(const QString& text, int ms) {
  if (ms <= 0) {
    _show_success_message(text);
  } else if (status_bar) {
    status_bar->showMessage(text, ms);
  }
}

void TolvanDocsApp::pin_text_tools_bar() {
  _text_tools_pinned = true;
  _rebuild_text_quick_menu();
  _retranslate_text_tools_bar();
  if (text_toolbar) text_toolbar->show();
}

void TolvanDocsApp::update_text_format_visibility() {
  if (!text_toolbar) return;
  const bool has_document = has_open_document();
  if (AnnotationController::text_bar_should_show(has_document, _get_selected_text_item() != nullptr,
                                                 _text_tools_pinned)) {
    text_toolbar->show();
    return;
  }
  text_toolbar->hide();
  if (!has_document) _text_tools_pinned = false;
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
  if (!pane_->text_controller() || !recent_menu) return;
  recent_menu->setTitle(t("Text quick recent"));
  pane_->text_controller()->rebuild_quick_menu(
      recent_menu,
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
  const bool visible = text_toolbar && !text_toolbar->isHidden();
  switch (AnnotationController::toggle_text_bar(has_open_document(), visible, _text_tools_pinned,
                                                _get_selected_text_item() != nullptr)) {
    case AnnotationController::ToggleResult::NeedDocument:
      _show_success_message(t("Text tools need document"));
      break;
    case AnnotationController::ToggleResult::Hide:
      if (text_toolbar) text_toolbar->hide();
      break;
    case AnnotationController::ToggleResult::Show:
      pin_text_tools_bar();
      break;
  }
}

void TolvanDocsApp::_hide_text_tools_bar() {
  _text_tools_pinned = false;
  if (text_toolbar) text_toolbar->hide();
}

void TolvanDocsApp::_retranslate_text_tools_bar() {
  const auto set = [this](QToolButton* b, const QString& text, const QString& tip_key) {
    if (!b) return;
    b->setText(text);
    b->setToolTip(ui_text::isolate_shortcuts(t(tip_key)));
  };
  set(text_add_btn, t("Text bar add"), "Add Custom Text");
  set(text_white_box_btn, t("Text bar white box"), "Text bar white box tip");
  set(text_library_btn, t("Text bar library"), "Text library open");
  set(text_recent_btn, t("Text bar recent"), "Text quick recent");
  set(text_delete_btn, t("Text bar delete"), "Delete selected text");
  set(text_bold_btn, QStringLiteral("B"), "Text bar bold tip");
  set(text_underline_btn, QStringLiteral("U"), "Text bar underline tip");
  // Kept left to right: a right-to-left bar would show "+A" and "-A".
  set(text_size_up_btn, ui_text::ltr_island(QStringLiteral("A+")), "Text bar size up tip");
  set(text_size_down_btn, ui_text::ltr_island(QStringLiteral("A-")), "Text bar size down tip");
  set(text_close_btn, QStringLiteral("✕"), "Hide text tools");
  if (recent_menu) recent_menu->setTitle(t("Text quick recent"));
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
  QHash<QString, QString> colors;
  if (theme_manager) {
    const ThemeColors& table = theme_manager->colors();
    for (auto it = table.begin(); it != table.end(); ++it) colors.insert(it.key(), it.value());
  }
  TextLibraryDialog dialog(translator(), pane_->text_controller()->predefined_texts, pane_->text_controller()->recent_texts,
                           _protected_predefined_texts(), theme_manager ? &colors : nullptr, this);
  connect(&dialog, &TextLibraryDialog::insert_requested, this, [this](const QString& text) {
    platform::guarded("TEXT_LIBRARY", [&] { add_predefined_text(text); });
  });
  connect(&dialog, &TextLibraryDialog::texts_changed, this, [this, &dialog] {
    platform::guarded("TEXT_LIBRARY", [&] {
      pane_->text_controller()->sync_library(dialog.saved_texts(), dialog.recent_texts());
      _rebuild_text_quick_menu();
    });
  });
  dialog.apply_theme();
  platform::prompter().exec_dialog(&dialog);
}

// ---------------------------------------------------------------- the save

bool TolvanDocsApp::save_pdf(bool as_new) { return pane_->save_pdf(std::nullopt, as_new); }

bool TolvanDocsApp::save_pdf(const QString& file_path, bool as_new) { return pane_->save_pdf(file_path, as_new); }
