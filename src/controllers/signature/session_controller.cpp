/*
 * Forwards signature requests to three child controllers, which place, import and list signatures,
 * and itself takes the live signature off the scene. Deletions and library changes both end by
 * refreshing the menu, so it follows what the library holds.
 */
#include "controllers/signature/session_controller.h"

#include <QGraphicsScene>

#include "controllers/annotation_controller.h"
#include "controllers/signature/import_controller.h"
#include "controllers/signature/menu_controller.h"
#include "controllers/signature/placement_controller.h"
#include "controllers/signature/signature_controller.h"
#include "controllers/signature/signature_window.h"
#include "views/vesk_signature_item.h"

SignatureSessionController::SignatureSessionController(SignatureWindow& window, QObject* parent)
    : QObject(parent), w_(window) {
  placement_controller = new SignaturePlacementController(window, this);
  // The placement controller has to exist by now, since it is dereferenced here.
  import_controller = new SignatureImportController(window, *placement_controller, this);
  menu_controller = new SignatureMenuController(*this, this);
  import_controller->on_library_changed = [this] { refresh_signatures_menu(); };
}

void SignatureSessionController::commit_current_signature() {
  placement_controller->commit_current_signature();
}

void SignatureSessionController::add_signature_to_current_page(const QPixmap& pixmap) {
  placement_controller->add_signature_to_current_page(pixmap);
}

void SignatureSessionController::remove_current_signature() {
  VeskSignatureItem* item = w_.live_signature();
  if (!item || !item->scene()) return;
  // removeItem hands ownership back, so the item has to be deleted here; deleteLater waits for the
  // event loop, in case one of the item's own handlers is still running.
  item->scene()->removeItem(item);
  w_.set_live_signature(nullptr);
  item->deleteLater();
  w_.annotations().show_status_message(w_.t(QStringLiteral("✓ Signature removed")), 2000);
}

void SignatureSessionController::refresh_signatures_menu() { menu_controller->refresh_signatures_menu(); }

void SignatureSessionController::add_signature_from_file(const QString& path) {
  import_controller->add_signature_from_file(path);
}

void SignatureSessionController::select_image() { import_controller->select_image(); }

void SignatureSessionController::delete_signature(const QString& path) {
  // This takes the signature off the list and leaves its image file in the folder.
  if (SignatureController* library = w_.library()) library->remove_signature(path);
  refresh_signatures_menu();
  w_.annotations().show_status_message(w_.t(QStringLiteral("✓ Signature deleted")), 2000);
}
