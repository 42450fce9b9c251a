#pragma once
// Finds a registered case by name, folder, client, file number or identity
// number, lists its files, and returns a file or the case to open. It does no
// searching itself: the window hands it callables over the case service. It
// also forgets a case (its files on disk stay) and starts importing cases.
#include <QDialog>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <variant>

#include "smart_workspace/domain/document_records.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTimer;
class ThemeManager;

class CaseFindDialog : public QDialog {
  Q_OBJECT
 public:
  using Translator = std::function<QString(const QString&)>;
  // A recent file as the settings or the service give it: a file record, a
  // path, or a map with "path", "fingerprint" and "name".
  using RecentFile = std::variant<sw::CaseFileEntry, QString, QVariantMap>;

  struct Callables {
    std::function<QList<sw::CaseSearchHit>(const QString& query)> search_cases;
    std::function<QList<sw::CaseFileEntry>(const QString& workspace_id)> list_files;
    std::function<QList<sw::CaseSearchHit>()> list_recent_cases;
    std::function<QList<RecentFile>()> list_recent_files;
    std::function<bool()> import_cases;
    std::function<bool(const QString& workspace_id)> forget_case;
    std::function<int(const QString& workspace_id)> count_case_deadlines;
  };

  static constexpr int DEBOUNCE_MS = 280;

  CaseFindDialog(Translator translate, Callables callables, ThemeManager* theme_manager = nullptr,
                 QWidget* parent = nullptr);

  std::optional<QString> selected_workspace_id;
  std::optional<QString> selected_file_path;
  std::optional<QString> selected_fingerprint;
  bool open_case_only = false;

  void retranslate_ui();
  void run_search();
  void remove_case(const QString& workspace_id);
  void on_import_cases_clicked();
  bool showing_recent_files() const { return showing_recent_files_; }

  QLabel* hint_label = nullptr;
  QLineEdit* query_edit = nullptr;
  QPushButton* search_button = nullptr;
  QLabel* cases_label = nullptr;
  QListWidget* cases_list = nullptr;
  QLabel* files_label = nullptr;
  QListWidget* files_list = nullptr;
  QLabel* status_label = nullptr;
  QPushButton* open_file_button = nullptr;
  QPushButton* open_case_button = nullptr;
  QPushButton* import_button = nullptr;
  QTimer* debounce_timer = nullptr;

 private:
  void _show_browse_home();
  void _accept_case_only();
  void _accept_file();
  QString t(const QString& key) const { return translate_ ? translate_(key) : key; }
  // The key's text in the form its noun takes for the count, the count written in.
  QString counted(const QString& key, qint64 count) const;
  QString case_label_text(const sw::CaseSearchHit& hit) const;
  void add_case_row(const sw::CaseSearchHit& hit);
  void add_file_item(const sw::CaseFileEntry& entry);
  QList<sw::CaseFileEntry> load_recent_files() const;
  void clear_lists();
  void show_recent_files_in_list();
  void on_case_selected();
  std::optional<sw::CaseSearchHit> current_case() const;
  void set_browse_status();

  Translator translate_;
  Callables fn_;
  bool showing_recent_files_ = false;
};
