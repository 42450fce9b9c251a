#pragma once
// The window's non-modal find dialog: a query, the pages that hold it, and
// next/previous through them. Choosing a match accepts the dialog, which
// hides it; the window then shows the match.
#include <QDialog>
#include <functional>
#include <optional>

#include "utils/pdf_text_service.h"

class QLabel;
class QLineEdit;
class QListWidget;

class PdfFindDialog : public QDialog {
  Q_OBJECT
 public:
  using SearchFn = std::function<QList<pdf_text::PdfTextMatch>(const QString&)>;
  using Translator = std::function<QString(const QString&)>;

  PdfFindDialog(Translator translate, SearchFn search_fn, QWidget* parent = nullptr);

  QList<pdf_text::PdfTextMatch> matches;
  std::optional<pdf_text::PdfTextMatch> selected_match;
  SearchFn _search_fn;
  // The pages the last search could not read (0-based), asked right after it;
  // they get one note under the results.
  std::function<QList<int>()> _unreadable_pages_fn;

  void _run_search();
  void _select_index(int index);
  void find_next();
  void find_previous();
  std::optional<int> current_position() const { return current_; }

  QLineEdit* query_edit = nullptr;
  QLabel* status_label = nullptr;
  QLabel* note_label = nullptr;
  QListWidget* results_list = nullptr;

 private:
  QString t(const QString& key) const { return translate_ ? translate_(key) : key; }

  Translator translate_;
  std::optional<int> current_;
};
