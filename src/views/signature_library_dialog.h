#pragma once
// Every stored signature as a card in a three-column grid with a search field:
// rename, delete for good, add a new one through the capture flow, or use one
// (placed on the current page; the dialog closes).
#include <QDialog>
#include <QString>
#include <QStringList>

class QGridLayout;
class QLineEdit;
class QFrame;
class SignatureController;
class SignatureSessionController;

class SignatureLibraryDialog : public QDialog {
  Q_OBJECT
 public:
  explicit SignatureLibraryDialog(SignatureSessionController* session, QWidget* parent = nullptr);

  void set_signature_controller(SignatureController* controller) { signature_controller = controller; }
  void load_signatures();
  void filter_signatures(const QString& text);
  QFrame* create_signature_card(const QString& name, const QString& path, bool pinned = false,
                                bool highlighted = false);
  void rename_signature(const QString& path);
  void delete_signature(const QString& path);
  void select_signature(const QString& path);
  void add_new_signature();

  SignatureController* signature_controller = nullptr;
  QString latest_added_path;
  QStringList _all_signatures;
  QLineEdit* search_input = nullptr;
  QGridLayout* grid = nullptr;

 private:
  QString tr_(const QString& key) const;
  void clear_grid();
  void show_label(const QString& text);
  void add_cards(const QStringList& paths, const std::function<QString(const QString&)>& name_of,
                 bool highlight);
  void refresh_menu();

  SignatureSessionController* session_ = nullptr;
};
