// The pane's texts and white covers: placing them, formatting the selected
// text, the quick menu of recent texts and the text library. The work is done
// by the annotation and text controllers.
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include "controllers/annotation_controller.h"
#include "controllers/text_controller.h"
#include "core/app/window/document_pane.h"
#include "platform/guarded.h"
#include "platform/prompter.h"
#include "translations/translation_manager.h"
#include "views/dialogs/text_library_dialog.h"
#include "views/vesk_text_item.h"
#include "views/white_box_item.h"

// Passes text and white cover actions to the annotation controller, and does nothing or returns
// null while that controller is missing. Predefined texts arrive from the quick menu and from the
// library dialog, and both go through add_predefined_text, which places the text and then rebuilds
// the menu. The text controller holds the saved and recent lists that the dialog starts from and
// writes back to.
WhiteBoxItem* DocumentPane::add_white_box() {
  return annotation_controller_ ? annotation_controller_->add_white_box() : nullptr;
}

VeskTextItem* DocumentPane::add_custom_text() {
  if (!annotation_controller_) return nullptr;
  VeskTextItem* item = annotation_controller_->add_custom_text();
  if (item) {
    // Focus is set from the event loop, after the current call has finished. The item may be
    // deleted before then, so the timer holds a guarded pointer that turns null instead of
    // dangling.
    QPointer<VeskTextItem> guard(item);
    QTimer::singleShot(0, this, [guard] {
      if (guard) guard->setFocus(Qt::OtherFocusReason);
    });
  }
  return item;
}

VeskTextItem* DocumentPane::add_predefined_text(const QString& text) {
  if (!annotation_controller_) return nullptr;
  VeskTextItem* item = annotation_controller_->add_predefined_text(text);
  // The menu is rebuilt only when a text was really placed; a null result leaves it as it was.
  if (item) rebuild_text_quick_menu();
  return item;
}

void DocumentPane::rebuild_text_quick_menu() {
  QMenu* quick_menu = text_quick_menu_;
  // Either one may be missing, and then the call is a no-op, so callers need not check first.
  if (!text_controller_ || !quick_menu) return;
  quick_menu->setTitle(t("Text quick recent"));
  text_controller_->rebuild_quick_menu(
      quick_menu,
      [this](const QString& text) { platform::guarded("TEXT", [&] { add_predefined_text(text); }); },
      [this] { platform::guarded("TEXT_LIBRARY", [this] { show_text_library(); }); });
}

WhiteBoxItem* DocumentPane::resolve_white_cover(WhiteBoxItem* cover) {
  return annotation_controller_ ? annotation_controller_->resolve_white_cover(cover) : nullptr;
}

void DocumentPane::attach_text_to_cover_or_stack(VeskTextItem* text, WhiteBoxItem* cover) {
  if (annotation_controller_) annotation_controller_->attach_text_to_cover_or_stack(text, cover);
}

VeskTextItem* DocumentPane::selected_text_item() const {
  return annotation_controller_ ? annotation_controller_->get_selected_text_item() : nullptr;
}

void DocumentPane::toggle_selected_text_bold() {
  if (annotation_controller_) annotation_controller_->toggle_selected_text_bold();
}

void DocumentPane::toggle_selected_text_underline() {
  if (annotation_controller_) annotation_controller_->toggle_selected_text_underline();
}

void DocumentPane::increase_selected_text_size() {
  if (annotation_controller_) annotation_controller_->increase_selected_text_size();
}

void DocumentPane::decrease_selected_text_size() {
  if (annotation_controller_) annotation_controller_->decrease_selected_text_size();
}

void DocumentPane::change_selected_text_font(const QString& name) {
  if (annotation_controller_) annotation_controller_->change_selected_text_font(name);
}

void DocumentPane::delete_selected_text_item() {
  if (annotation_controller_) annotation_controller_->delete_selected_text_item();
}

void DocumentPane::show_text_library() {
  if (!text_controller_) return;
  // The dialog gets the lists as they stand now; later edits reach the text controller only
  // through texts_changed. Without a theme it is given a null colour set.
  TextLibraryDialog dialog([](const QString& key) { return translation_manager.translate(key); },
                           text_controller_->predefined_texts, text_controller_->recent_texts,
                           text_controller_->protected_predefined_texts(),
                           theme_ ? &theme_->colors() : nullptr, host_.pane_window());
  connect(&dialog, &TextLibraryDialog::insert_requested, this, [this](const QString& text) {
    platform::guarded("TEXT_LIBRARY", [&] { add_predefined_text(text); });
  });
  // The lists are synced first because the text controller fills the quick menu; rebuilding before
  // that would show the old texts. Capturing the dialog by reference works because the signal
  // comes from the dialog itself, so it exists whenever the handler runs.
  connect(&dialog, &TextLibraryDialog::texts_changed, this, [this, &dialog] {
    platform::guarded("TEXT_LIBRARY", [&] {
      text_controller_->sync_library(dialog.saved_texts(), dialog.recent_texts());
      rebuild_text_quick_menu();
    });
  });
  // The dialog is a local object, so this call has to last until the user is done with it; both
  // connections end when it is destroyed.
  platform::prompter().exec_dialog(&dialog);
}
