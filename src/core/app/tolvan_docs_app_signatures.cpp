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

class WindowSignatureHost : public QObject, public SignatureWindow {
 public:
  // The window is also the QObject parent and deletes this host, so nobody else may delete it.
  explicit WindowSignatureHost(TolvanDocsApp& window) : QObject(&window), w_(window) {}

  AnnotationWindow& annotations() override { return w_; }
  SignatureController* library() override { return w_.signature_controller; }
  QWidget* dialog_parent() override { return &w_; }
  QString t(const QString& key) const override { return w_.t(key); }
  // Answers only for a signature that still sits in the window's present scene. An item taken out
  // of it, or left over from a scene since replaced, counts as none even while the pointer still
  // holds it.
  VeskSignatureItem* live_signature() const override {
    auto* item = qobject_cast<VeskSignatureItem*>(w_.current_signature_item.data());
    return item && item->scene() == w_.scene ? item : nullptr;
  }
  void set_live_signature(VeskSignatureItem* item) override { w_._set_live_signature(item); }
  void set_original_signature_pixmap(const QPixmap& pixmap) override {
    w_.original_signature_pixmap = pixmap;
  }
  QString default_work_folder() const override { return w_.get_default_work_folder(); }
  void remember_image_path(const QString& path) override {
    w_.settings.last_image_path = path;
    w_.settings.touch(QStringLiteral("last_image_path"));
    // The new path is already in the settings object, so this session uses it whatever becomes of
    // the save.
    platform::guarded("SETTINGS", [this] { w_.settings.save(); });
  }
  // This and the two colour actions are looked up through the toolbar part at each call and are
  // null while there is none; callers have to check.
  QMenu* signatures_menu() override { return w_.toolbar_part() ? w_.toolbar_part()->signatures_menu() : nullptr; }
  QAction* signature_color_action() override {
    return w_.toolbar_part() ? w_.toolbar_part()->signature_color_action() : nullptr;
  }
  QAction* signature_color_reset_action() override {
    return w_.toolbar_part() ? w_.toolbar_part()->signature_color_reset_action() : nullptr;
  }
  void repaint_pages() override {
    if (w_.scene) w_.scene->update();
    if (w_.view) w_.view->viewport()->update();
  }

 private:
  TolvanDocsApp& w_;
};

// The order matters: the session controller takes the host by reference, and the host's library()
// reads signature_controller from the window, so both must exist before the session controller is
// built.
void TolvanDocsApp::_build_signature_controllers() {
  signature_controller = new SignatureController(&settings, this);
  _signature_host = new WindowSignatureHost(*this);
  signature_session_controller = new SignatureSessionController(*_signature_host, this);
}

// Keeps one left_scene handler per item. Say A leaves the scene: the handler clears the pointer
// but stays connected. If A is then set again, there is no old item to disconnect, and without the
// second disconnect A would carry two handlers. Null just drops the present signature.
void TolvanDocsApp::_set_live_signature(VeskSignatureItem* item) {
  if (auto* old = qobject_cast<VeskSignatureItem*>(current_signature_item.data()))
    disconnect(old, &VeskSignatureItem::left_scene, this, nullptr);
  current_signature_item = item;
  if (!item) return;
  // Burned in, removed by its own key or dropped with the scene: it is no
  // longer this window's live signature, whatever took it out.
  disconnect(item, &VeskSignatureItem::left_scene, this, nullptr);
  connect(item, &VeskSignatureItem::left_scene, this, [this, item] {
    // The comparison keeps a signal from an item that is no longer the live one from clearing its
    // successor.
    if (current_signature_item == item) current_signature_item.clear();
  });
}

void TolvanDocsApp::_add_signature_from_image() {
  if (signature_session_controller) signature_session_controller->select_image();
}

void TolvanDocsApp::_remove_current_signature() {
  if (signature_session_controller) signature_session_controller->remove_current_signature();
}

void TolvanDocsApp::_refresh_signatures_menu() {
  if (signature_session_controller) signature_session_controller->refresh_signatures_menu();
}

// A selected signature goes before the live one, which is the fallback when the selection holds no
// signature. With several selected, the first in the list is taken, and Qt promises no order for
// that list.
VeskSignatureItem* TolvanDocsApp::_get_selected_signature_item() const {
  if (!scene) return nullptr;
  for (QGraphicsItem* item : scene->selectedItems())
    if (item->type() == VeskSignatureItem::Type) return static_cast<VeskSignatureItem*>(item);
  auto* live = qobject_cast<VeskSignatureItem*>(current_signature_item.data());
  return live && live->scene() == scene ? live : nullptr;
}

void TolvanDocsApp::color_selected_signature() {
  VeskSignatureItem* target = _get_selected_signature_item();
  if (!target) {
    _show_success_message(t(QStringLiteral("Please select a signature first")));
    return;
  }
  // False means no colour was applied: the document is then not marked as changed and no message
  // appears.
  if (target->pick_stroke_color(this)) {
    if (pdf_controller) pdf_controller->has_changes = true;
    _show_success_message(t(QStringLiteral("Signature color applied")));
  }
}

void TolvanDocsApp::reset_selected_signature_color() {
  VeskSignatureItem* target = _get_selected_signature_item();
  if (!target) {
    _show_success_message(t(QStringLiteral("Please select a signature first")));
    return;
  }
  // A signature in its own colour has nothing to reset, so the document must not become unsaved
  // through this call.
  if (!target->has_custom_stroke_color()) return;
  if (target->reset_stroke_color() && pdf_controller) pdf_controller->has_changes = true;
}

// Return is the main key and Enter the one on the keypad; either commits the live signature.
// Without one the key goes on to QMainWindow. A focused child widget that accepts the key keeps it
// from getting here at all.
void TolvanDocsApp::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && signature_session_controller &&
      _signature_host && _signature_host->live_signature()) {
    platform::guarded("SIGNATURE", [this] { signature_session_controller->commit_current_signature(); });
    event->accept();
    return;
  }
  QMainWindow::keyPressEvent(event);
}
