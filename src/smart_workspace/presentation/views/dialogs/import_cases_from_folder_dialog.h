#pragma once
// Registers every direct child folder of a chosen container folder as a case of its
// own. The container never becomes a case and no file is moved. Accepted only after
// a registration without error.
#include <QDialog>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "core/ui/look_protocol.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class ThemeManager;

namespace sw {
class WorkspaceService;
}

class ImportCasesFromFolderDialog : public QDialog, public Retranslatable, public Themeable {
  Q_OBJECT
 public:
  using Translator = std::function<QString(const QString&)>;

  ImportCasesFromFolderDialog(Translator translate, std::shared_ptr<sw::WorkspaceService> service,
                              ThemeManager* theme_manager = nullptr, QWidget* parent = nullptr);

  // Asks for the container folder and previews it; a cancelled picker changes nothing.
  void choose_folder();
  // Takes a container folder as if it had been picked.
  void set_container(const QString& folder);
  void select_all();
  void select_none();
  void retranslate_ui() override;

  void register_cases();
  void apply_theme(const ThemeColors& colors) override;

  const QString& container_path() const { return container_path_; }
  const std::optional<QVariantMap>& preview() const { return preview_; }

  QLabel* heading_label = nullptr;
  QLabel* intro_label = nullptr;
  QLabel* rules_label = nullptr;
  QLabel* container_label = nullptr;
  QPushButton* choose_button = nullptr;
  QLabel* warning_label = nullptr;
  QLabel* list_caption = nullptr;
  QListWidget* list = nullptr;
  QPushButton* select_all_button = nullptr;
  QPushButton* select_none_button = nullptr;
  QLabel* status_label = nullptr;
  QPushButton* register_button = nullptr;
  QPushButton* cancel_button = nullptr;

 private:
  void _load_preview();
  void _update_register_button_state();
  QString t(const QString& key) const { return translate_ ? translate_(key) : key; }
  bool _parent_is_case() const;
  QString _row_text(const QVariantMap& item) const;
  // Text of the preview's listing error, empty when it listed.
  QString _preview_error_text() const;
  void _show_count_status(int selectable, int total);

  Translator translate_;
  std::shared_ptr<sw::WorkspaceService> service_;
  ThemeManager* theme_manager_;
  QString container_path_;
  std::optional<QVariantMap> preview_;
};
