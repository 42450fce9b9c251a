#pragma once
// Edits the work environment together with the interface language, region, date
// format and legal-calendar flag. It only builds the result; the window switches the
// language and stores the profile.
#include <QDialog>
#include <QString>
#include <functional>

#include "core/settings/workspace_profile.h"
#include "core/ui/look_protocol.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class ThemeManager;

class WorkspaceProfileSettingsDialog : public QDialog, public Retranslatable, public Themeable {
  Q_OBJECT
 public:
  using Translator = std::function<QString(const QString&)>;

  WorkspaceProfileSettingsDialog(Translator translate, const WorkspaceProfile& profile,
                                 const QString& language = QStringLiteral("he"),
                                 ThemeManager* theme_manager = nullptr, QWidget* parent = nullptr);

  // The edited profile after Save; a copy of the given one until then.
  WorkspaceProfile result_profile;
  // The chosen interface language code, "he" when none is chosen.
  QString selected_language() const;

  void save();
  void retranslate_ui() override;
  void apply_theme(const ThemeColors& colors) override;

  QLabel* heading_label = nullptr;
  QLabel* environment_label = nullptr;
  QLabel* language_label = nullptr;
  QLabel* region_label = nullptr;
  QLabel* date_format_label = nullptr;
  QComboBox* environment_combo = nullptr;
  QComboBox* language_combo = nullptr;
  QComboBox* region_combo = nullptr;
  QComboBox* date_format_combo = nullptr;
  QCheckBox* legal_calendar_check = nullptr;
  QPushButton* save_button = nullptr;
  QPushButton* cancel_button = nullptr;

 private:
  // The legal-calendar box shows only for "legal", and choosing "legal" checks it.
  void _sync_legal_calendar_visibility();
  QString t(const QString& key) const { return translate_ ? translate_(key) : key; }
  // Relabels a list entry by entry from the keys it was built with.
  void _relabel(QComboBox* combo, const QStringList& keys);

  Translator translate_;
  ThemeManager* theme_manager_;
  QStringList environment_keys_;
  QStringList region_keys_;
  QStringList date_format_keys_;
};
