#pragma once
// Every stored signature as a card in a three-column grid with a search field:
// rename, delete for good, add a new one through the capture flow, or use one
// (placed on the current page; the dialog closes).
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QGridLayout;
class QLineEdit;
class QFrame;

// What the dialog reads and changes in the stored signatures.
class SignatureLibrary {
 public:
  virtual ~SignatureLibrary() = default;
  virtual QStringList all_signatures() = 0;
  virtual QString display_name(const QString& path) const = 0;
  // The name the signature was stored under; empty when none was kept.
  virtual QString original_name(const QString& path) const = 0;
  virtual bool rename(const QString& path, const QString& name) = 0;
  // Throws when the signature cannot be deleted.
  virtual void remove(const QString& path) = 0;
  // Asks for an image and stores it: its stored path, empty when the user cancelled.
  // Throws when it cannot be stored.
  virtual QString import_image() = 0;
};

class SignatureLibraryDialog : public QDialog {
  Q_OBJECT
 public:
  // Without a library the dialog stays empty.
  explicit SignatureLibraryDialog(std::shared_ptr<SignatureLibrary> library, QWidget* parent = nullptr);

  void load_signatures();
  void filter_signatures(const QString& text);
  QFrame* create_signature_card(const QString& name, const QString& path, bool pinned = false,
                                bool highlighted = false);
  void rename_signature(const QString& path);
  void delete_signature(const QString& path);
  void select_signature(const QString& path);
  void add_new_signature();

  QString latest_added_path;
  QLineEdit* search_input = nullptr;
  QGridLayout* grid = nullptr;

 private:
  QStringList _all_signatures;
  QString tr_(const QString& key) const;
  void clear_grid();
  void show_label(const QString& text);
  void add_cards(const QStringList& paths, const std::function<QString(const QString&)>& name_of,
                 bool highlight);
  void refresh_menu();

  std::shared_ptr<SignatureLibrary> library_;

 signals:
  // The user picked this signature to place; the dialog closes after it.
  void signature_chosen(const QString& path);
  // A signature was added, renamed or deleted.
  void library_changed();
};
