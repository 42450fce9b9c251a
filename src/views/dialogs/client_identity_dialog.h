#pragma once
// The client identity of the window's active case: name, ID number, file number,
// court, opposing parties and three optional dates, with the limitation dates that
// follow from the incident date. Non-modal and docked beside the window, so the
// page stays readable; it can place the name or ID number on the current page.
//
// Save stores through the save handler before the dialog closes: a refused date or
// a failed store keeps the dialog open with everything typed and shows why.
#include <QDialog>
#include <QString>
#include <functional>

#include "core/settings/theme_manager.h"
#include "core/ui/look_protocol.h"
#include "smart_workspace/domain/client_identity.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class OptionalDateEdit;

class ClientIdentityDialog : public QDialog, public Themeable {
  Q_OBJECT
 public:
  static constexpr int MIN_WIDTH = 520;
  static constexpr int MAX_WIDTH = 580;

  // Stores the identity; returns the failure's message, empty when it was stored.
  using SaveHandler = std::function<QString(const sw::ClientIdentity&)>;

  ClientIdentityDialog(std::function<QString(const QString&)> translator, const sw::ClientIdentity& identity,
                       const QString& case_name = QString(), bool may_place = false,
                       const ThemeManager* theme = nullptr, QWidget* parent = nullptr);

  void apply_theme(const ThemeColors& colors) override;

  void set_save_handler(SaveHandler handler) { save_handler_ = std::move(handler); }
  // Docks the dialog beside the window (left of it when the window is right to left).
  void position_beside_host(QWidget* window);
  // The identity built from the fields, normalized.
  sw::ClientIdentity current_identity() const;
  // The Save button: refuses unreadable dates, stores, then accepts. False when the
  // dialog stayed open.
  bool save();
  // Typing that differs from the identity the dialog opened with.
  bool has_unsaved_changes() const;

  bool file_number_by_hand() const { return file_by_hand_; }

  // Fields and buttons, for the window and for tests.
  QLineEdit* name_edit = nullptr;
  QLineEdit* id_edit = nullptr;
  QLineEdit* file_edit = nullptr;
  QLineEdit* court_edit = nullptr;
  QLineEdit* parties_two_edit = nullptr;
  OptionalDateEdit* birth_date = nullptr;
  OptionalDateEdit* id_issue_date = nullptr;
  OptionalDateEdit* incident_date = nullptr;
  QToolButton* place_name_button = nullptr;
  QToolButton* place_id_button = nullptr;
  QToolButton* suggest_button = nullptr;
  QLabel* prescription_bodily = nullptr;
  QLabel* prescription_bituach = nullptr;
  QLabel* date_error = nullptr;  // the refused-date message under the form
  QPushButton* save_button = nullptr;
  QPushButton* cancel_button = nullptr;

 signals:
  void place_id_requested(const QString& text);
  void place_name_requested(const QString& text);

 private:
  QString t(const QString& key) const { return translator_ ? translator_(key) : key; }
  void build(const QString& case_name, bool may_place);
  QToolButton* make_copy_button(QLineEdit* source);
  void load(const sw::ClientIdentity& identity);
  void suggest_file_number();
  void on_identity_source_changed();
  void update_prescription();
  void update_date_error();

  std::function<QString(const QString&)> translator_;
  sw::ClientIdentity identity_;
  sw::ClientIdentity opened_with_;  // the fields as loaded, for has_unsaved_changes
  const ThemeManager* theme_ = nullptr;
  SaveHandler save_handler_;
  bool file_by_hand_ = false;
  QFrame* prescription_box_ = nullptr;
  QLabel* prescription_title_ = nullptr;
  QList<QLabel*> muted_labels_;
  QLabel* heading_ = nullptr;
};
