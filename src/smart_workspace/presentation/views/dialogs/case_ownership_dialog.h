#pragma once
// Asks where an opened document that is not part of the window's case belongs.
// The dialog only returns the answer; the document session bridge acts on it.
#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

#include "core/ui/look_protocol.h"

class QLabel;
class QPushButton;
class ThemeManager;

enum class CaseOwnershipChoice {
  ADD_TO_CURRENT,
  SWITCH_TO_OWNER,
  CHOOSE_EXISTING_CASE,
  CREATE_NEW_FOLDER,
  KEEP_STANDALONE
};

// "add_to_current", "switch_to_owner", ...
QString case_ownership_choice_text(CaseOwnershipChoice choice);

class CaseOwnershipDialog : public QDialog, public Themeable {
  Q_OBJECT
 public:
  using Translator = std::function<QString(const QString&)>;

  CaseOwnershipDialog(Translator translate, const QString& document_path,
                      const std::optional<QString>& current_case_name = std::nullopt,
                      const std::optional<QString>& current_case_folder = std::nullopt,
                      const std::optional<QString>& owner_case_name = std::nullopt,
                      ThemeManager* theme_manager = nullptr, QWidget* parent = nullptr,
                      bool offer_current_case = true);

  // Read after the dialog has ended; KEEP_STANDALONE unless a button was pressed.
  CaseOwnershipChoice choice() const { return choice_; }
  void apply_theme(const ThemeColors& colors) override;

  QLabel* intro_label = nullptr;
  QLabel* owner_hint_label = nullptr;  // null without a different owner
  // Null without a current case, and when the current case's folder cannot
  // take the document (offer_current_case false: deleted or unreachable).
  QPushButton* add_to_current_button = nullptr;
  QPushButton* choose_folder_button = nullptr;
  QPushButton* switch_to_owner_button = nullptr;  // null without a different owner
  QPushButton* create_folder_button = nullptr;
  QPushButton* keep_standalone_button = nullptr;

 private:
  QString t(const QString& key) const { return translate_ ? translate_(key) : key; }
  // An answer showing text, filled from the table's key (whose words give its direction).
  QPushButton* answer_button(const QString& key, const QString& text, CaseOwnershipChoice choice);

  Translator translate_;
  ThemeManager* theme_manager_;
  CaseOwnershipChoice choice_ = CaseOwnershipChoice::KEEP_STANDALONE;
};
