#pragma once
// The Blueprints section of the case panel: the choice of a blueprint to apply to the
// case, the button that makes a custom one and the line naming the one applied. What
// the user asks leaves as its signals, which the panel's controller takes.
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>
#include <tuple>

#include "core/settings/theme_manager.h"
#include "smart_workspace/domain/translator.h"

class QComboBox;
class QLabel;
class QPushButton;

class BlueprintsSection : public QWidget {
  Q_OBJECT
  friend class WorkspacePanelProbe;

 public:
  // (blueprint id, title key, work environment); a custom blueprint's title is its name.
  using Catalog = QList<std::tuple<QString, QString, QString>>;

  explicit BlueprintsSection(sw::Translator translator, QWidget* parent = nullptr);

  // The choice's entries in the controller's order.
  void bind_catalog(const Catalog& catalog);
  void select_blueprint(const QString& blueprint_id);
  // The line naming the blueprint a case's description marks as applied, and the choice
  // set to it; "none" and the choice unset without one.
  void show_applied(const QString& case_description);
  void show_none();
  // Texts again in the translator's language (the choice unset); the choice's colours
  // and its popup's from the table.
  void retranslate();
  void apply_palette(const ThemeColors& colors);

 signals:
  void apply_template_requested(const QString& blueprint_id);
  void create_custom_blueprint_requested();
  // A line for the panel's status ("choose a blueprint first").
  void status_requested(const QString& message);

 private:
  QString t(const QString& key) const;
  void _rebuild_combo(const std::optional<QString>& select_id = std::nullopt);
  void _on_apply();

  sw::Translator translator_;
  Catalog catalog_;
  QLabel* hint_ = nullptr;
  QComboBox* combo_ = nullptr;
  QPushButton* apply_btn_ = nullptr;
  QPushButton* custom_btn_ = nullptr;
  QLabel* status_label_ = nullptr;
};
