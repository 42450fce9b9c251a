// The window's signatures: the library store, the session (placing, committing
// and removing the live signature, importing, the signatures menu) and the ink
// colour of the selected signature.
#include <QAction>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QMenu>

#include "controllers/pdf_controller.h"
#include "controllers/signature/session_controller.h"
#include "controllers/signature/signature_controller.h"
#include "controllers/signature/signature_window.h"
#include "core/app/tolvan_docs_app.h"
#include "core/app/window/main_toolbar.h"
#include "platform/guarded.h"
#include "views/vesk_signature_item.h"

QMenu* TolvanDocsApp::pane_signatures_menu() {
  return toolbar_part() ? toolbar_part()->signatures_menu() : nullptr;
}

QAction* TolvanDocsApp::pane_signature_color_action() {
  return toolbar_part() ? toolbar_part()->signature_color_action() : nullptr;
}

QAction* TolvanDocsApp::pane_signature_color_reset_action() {
  return toolbar_part() ? toolbar_part()->signature_color_reset_action() : nullptr;
}

void TolvanDocsApp::_add_signature_from_image() {
  if (pane_->signature_session_controller()) pane_->signature_session_controller()->select_image();
}

void TolvanDocsApp::_remove_current_signature() {
  if (pane_->signature_session_controller()) pane_->signature_session_controller()->remove_current_signature();
}

void TolvanDocsApp::_refresh_signatures_menu() {
  if (pane_->signature_session_controller()) pane_->signature_session_controller()->refresh_signatures_menu();
}

VeskSignatureItem* TolvanDocsApp::_get_selected_signature_item() const {
  if (!pane_->scene()) return nullptr;
  for (QGraphicsItem* item : pane_->scene()->selectedItems())
    if (item->type() == VeskSignatureItem::Type) return static_cast<VeskSignatureItem*>(item);
  auto* live = qobject_cast<VeskSignatureItem*>(pane_->current_signature_item().data());
  return live && live->scene() == pane_->scene() ? live : nullptr;
}

void TolvanDocsApp::color_selected_signature() {
  VeskSignatureItem* target = _get_selected_signature_item();
  if (!target) {
    _show_success_message(t(QStringLiteral("Please select a signature first")));
    return;
  }
  if (target->pick_stroke_color(this)) {
    if (pane_->pdf_controller()) pane_->pdf_controller()->has_changes = true;
    _show_success_message(t(QStringLiteral("Signature color applied")));
  }
}

void TolvanDocsApp::reset_selected_signature_color() {
  VeskSignatureItem* target = _get_selected_signature_item();
  if (!target) {
    _show_success_message(t(QStringLiteral("Please select a signature first")));
    return;
  }
  if (!target->has_custom_stroke_color()) return;
  if (target->reset_stroke_color() && pane_->pdf_controller()) pane_->pdf_controller()->has_changes = true;
}

void TolvanDocsApp::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && pane_->signature_session_controller() &&
      pane_->live_signature()) {
    platform::guarded("SIGNATURE", [this] { pane_->signature_session_controller()->commit_current_signature(); });
    event->accept();
    return;
  }
  QMainWindow::keyPressEvent(event);
}
