#pragma once
// The first-run question of what the program is mainly used for. It only builds a
// profile; the window stores and applies it. Skipping answers "general" and still
// counts as an answer; Escape or closing leaves the question for the next start.
#include <QDialog>
#include <QList>
#include <QString>
#include <functional>

#include "core/settings/workspace_profile.h"
#include "core/ui/look_protocol.h"

class QButtonGroup;
class QLabel;
class QPushButton;
class QRadioButton;
class ThemeManager;

class WorkspaceProfileOnboardingDialog : public QDialog, public Retranslatable, public Themeable {
  Q_OBJECT
 public:
  using Translator = std::function<QString(const QString&)>;

  explicit WorkspaceProfileOnboardingDialog(Translator translate, ThemeManager* theme_manager = nullptr,
                                            QWidget* parent = nullptr);

  // The answer once the dialog was accepted ("general" until then).
  WorkspaceProfile result_profile;

  // The environment of the checked button; "general" when none is checked.
  QString checked_environment() const;
  void continue_with_choice();
  void skip();
  void retranslate_ui() override;
  void apply_theme(const ThemeColors& colors) override;

  QLabel* heading_label = nullptr;
  QLabel* question_label = nullptr;
  QButtonGroup* environment_group = nullptr;
  QList<QRadioButton*> environment_buttons;  // in the order of ALL_WORK_ENVIRONMENTS
  QPushButton* skip_button = nullptr;
  QPushButton* continue_button = nullptr;

 private:
  QString t(const QString& key) const { return translate_ ? translate_(key) : key; }

  Translator translate_;
  ThemeManager* theme_manager_;
};
