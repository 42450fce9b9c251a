#pragma once
// Asks for the name of a new case folder and where to create it. The dialog
// checks only that both are given; the case service creates the folder and
// reports a taken name or a missing parent.
#include <QDialog>
#include <QString>
#include <functional>

#include "core/ui/look_protocol.h"

class QLabel;
class QLineEdit;
class QPushButton;
class ThemeManager;

class CreateCaseFolderDialog : public QDialog, public Themeable {
  Q_OBJECT
 public:
  using Translator = std::function<QString(const QString&)>;

  CreateCaseFolderDialog(Translator translate, const QString& document_path,
                         const QString& default_parent = QString(),
                         const QString& default_folder_name = QString(),
                         ThemeManager* theme_manager = nullptr, QWidget* parent = nullptr);

  // The fields' text without surrounding blanks.
  QString folder_name() const;
  QString parent_directory() const;
  void apply_theme(const ThemeColors& colors) override;

  void browse();
  void accept() override;

  QLineEdit* name_edit = nullptr;
  QLineEdit* parent_edit = nullptr;
  QPushButton* browse_button = nullptr;
  QLabel* hint_label = nullptr;

 private:
  QString t(const QString& key) const { return translate_ ? translate_(key) : key; }

  Translator translate_;
  ThemeManager* theme_manager_;
};
