#pragma once
// Searches the file names and indexed PDF text of the active case's documents
// (or of every case) and returns the chosen one; the window opens it.
#include <QDialog>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "smart_workspace/domain/document_records.h"

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class ThemeManager;

class SearchDialog : public QDialog {
  Q_OBJECT
 public:
  using Translator = std::function<QString(const QString&)>;
  static constexpr const char* KIND_DOCUMENT = "document";
  static constexpr const char* KIND_CASE = "case";

  struct Results {
    QList<sw::SearchDocumentRow> documents;
    QList<sw::CaseSearchHit> cases;
  };
  using SearchFn = std::function<Results(const QString& query, bool global_search)>;

  SearchDialog(Translator translate, const std::optional<QString>& workspace_id,
               const QString& workspace_name, SearchFn search_fn,
               std::function<void()> ensure_index_fn = nullptr, ThemeManager* theme_manager = nullptr,
               QWidget* parent = nullptr, bool default_global = false);

  std::optional<QString> selected_path;  // a document's content digest
  std::optional<QString> selected_workspace_id;

  void run_search();
  bool apply_selection(QListWidgetItem* item);
  void open_clicked();

  QLabel* scope_label = nullptr;
  QLineEdit* query_edit = nullptr;
  QCheckBox* global_check = nullptr;
  QListWidget* results_list = nullptr;
  QLabel* status_label = nullptr;
  QDialogButtonBox* buttons = nullptr;

 private:
  QString t(const QString& key) const { return translate_ ? translate_(key) : key; }
  // A file name or case number kept in its own order in a right-to-left list.
  QString shown_name(const QString& name) const;
  QString case_text(const sw::CaseSearchHit& hit) const;
  QString document_text(const sw::SearchDocumentRow& row, const QString& query) const;

  Translator translate_;
  std::optional<QString> workspace_id_;
  SearchFn search_fn_;
  std::function<void()> ensure_index_fn_;
  bool index_ensured_ = false;
};
