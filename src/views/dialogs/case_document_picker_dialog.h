#pragma once
// Lets the user pick one document of a case when the case was opened without
// one: a filterable list of the case's PDFs and linked images. Built anew for
// each question; the answer is left in selected_path.
#include <QDialog>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

struct CaseDocumentChoice {
  QString display_name;
  QString path;
  QString kind;  // "pdf" or "image"
  bool operator==(const CaseDocumentChoice&) const = default;
};

class CaseDocumentPickerDialog : public QDialog {
  Q_OBJECT
 public:
  using Translator = std::function<QString(const QString&)>;

  static constexpr int ROW_HEIGHT = 58;
  static constexpr int LIST_PADDING = 12;
  static constexpr int MIN_ROWS = 4;
  static constexpr int MAX_ROWS = 10;
  // rows × 58 + 12 with rows between 4 and 10.
  static int list_minimum_height(int choices);
  // Whether a choice stays listed for a query (trimmed, case-folded; name or path).
  static bool matches(const CaseDocumentChoice& choice, const QString& query);

  CaseDocumentPickerDialog(Translator translate, const QString& case_label, QList<CaseDocumentChoice> choices,
                           QWidget* parent = nullptr);

  std::optional<QString> selected_path;

  QLabel* hint_label = nullptr;
  QLineEdit* search_edit = nullptr;
  QPushButton* search_button = nullptr;
  QListWidget* list = nullptr;
  QPushButton* cancel_button = nullptr;
  QPushButton* open_button = nullptr;

 private:
  void _fill_list();
  void _accept_item(QListWidgetItem* item);
  Translator translate_;
  QList<CaseDocumentChoice> choices_;
  bool isolate_names_ = false;
};
