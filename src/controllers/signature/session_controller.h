#pragma once
// The window's one entry to signatures: placing, committing and removing the
// live signature, importing a new one, and the signatures menu.
#include <QObject>
#include <QPixmap>
#include <QString>

class SignatureWindow;
class SignatureImportController;
class SignatureMenuController;
class SignaturePlacementController;

class SignatureSessionController : public QObject {
  Q_OBJECT
 public:
  explicit SignatureSessionController(SignatureWindow& window, QObject* parent = nullptr);

  void commit_current_signature();
  void add_signature_to_current_page(const QPixmap& pixmap);
  void remove_current_signature();
  void refresh_signatures_menu();
  void add_signature_from_file(const QString& path);
  void select_image();
  void delete_signature(const QString& path);

  SignatureWindow& window() { return w_; }
  SignaturePlacementController* placement_controller = nullptr;
  SignatureImportController* import_controller = nullptr;
  SignatureMenuController* menu_controller = nullptr;

 private:
  SignatureWindow& w_;
};
