#pragma once
// What the signature controllers ask of the window that hosts them. The
// window implements it through a small adapter; tests use a fake over a real
// scene.
#include <QDir>
#include <QPixmap>
#include <QString>

class AnnotationWindow;
class QAction;
class QMenu;
class QWidget;
class SignatureController;
class VeskSignatureItem;

class SignatureWindow {
 public:
  virtual ~SignatureWindow() = default;
  virtual AnnotationWindow& annotations() = 0;
  virtual SignatureController* library() = 0;
  virtual QWidget* dialog_parent() = 0;
  virtual QString t(const QString& key) const { return key; }

  // The live (placed, not yet committed) signature; forgotten by the window
  // as soon as it leaves the scene.
  virtual VeskSignatureItem* live_signature() const = 0;
  virtual void set_live_signature(VeskSignatureItem* item) = 0;
  virtual void set_original_signature_pixmap(const QPixmap&) {}

  virtual QString default_work_folder() const { return QDir::homePath(); }
  // Remembers the folder a signature image was picked from (settings).
  virtual void remember_image_path(const QString&) {}

  // The toolbar's signatures menu and the window's two ink actions (null
  // when the window has no toolbar).
  virtual QMenu* signatures_menu() { return nullptr; }
  virtual QAction* signature_color_action() { return nullptr; }
  virtual QAction* signature_color_reset_action() { return nullptr; }
  virtual void repaint_pages() {}
};
