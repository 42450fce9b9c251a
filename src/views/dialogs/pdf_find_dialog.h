#pragma once
// The window's non-modal find dialog: a query, the pages that hold it, and
// next/previous through them. Choosing a match accepts the dialog, which
// hides it; the window then shows the match.
//
// A search may run elsewhere (start_search_fn): its matches are listed as
// they arrive, Cancel stops it, and a new Find stops the one in progress.
#include <QDialog>
#include <functional>
#include <optional>

#include "utils/pdf_text_service.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class PdfFindDialog : public QDialog {
  Q_OBJECT
 public:
  using SearchFn = std::function<QList<pdf_text::PdfTextMatch>(const QString&)>;
  // Starts the search with that id; it answers through add_match,
  // add_unreadable_page, set_search_progress and search_finished with the id.
  using StartSearchFn = std::function<void(quint64, const QString&)>;
  using Translator = std::function<QString(const QString&)>;

  PdfFindDialog(Translator translate, SearchFn search_fn, QWidget* parent = nullptr);

  QList<pdf_text::PdfTextMatch> matches;
  std::optional<pdf_text::PdfTextMatch> selected_match;
  // When set, searches run through it instead of _search_fn; cancel_search_fn stops one.
  StartSearchFn start_search_fn;
  std::function<void()> cancel_search_fn;

  // The answers of a search started through start_search_fn (those of an
  // earlier search are ignored).
  void add_match(quint64 search, const pdf_text::PdfTextMatch& match);
  void add_unreadable_page(quint64 search, int page);
  void set_search_progress(quint64 search, int pages_read, int pages);
  void search_finished(quint64 search);
  bool searching() const { return searching_; }
  // Stops the search in progress; what it found stays listed.
  void cancel_search();

  void run_search();
  void select_index(int index);
  void find_next();
  void find_previous();
  std::optional<int> current_position() const { return current_; }

  QLineEdit* query_edit = nullptr;
  QLabel* status_label = nullptr;
  QLabel* note_label = nullptr;
  QListWidget* results_list = nullptr;
  QPushButton* cancel_button = nullptr;

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  SearchFn _search_fn;
  // The pages the last search could not read (0-based), asked right after it;
  // they get one note under the results.
  std::function<QList<int>()> _unreadable_pages_fn;
  QString t(const QString& key) const { return translate_ ? translate_(key) : key; }

  // What Find next or Find previous waits for when it started the search.
  enum class Pending { None, First, Last };
  void show_status();
  void show_unreadable_note();
  // Starts a search unless one for the field's query runs; true when the
  // caller waits for it (pending is done once it answers).
  bool wait_for_search(Pending pending);

  Translator translate_;
  std::optional<int> current_;
  quint64 search_id_ = 0;
  bool searching_ = false;
  QString search_query_;
  Pending pending_ = Pending::None;
  QList<int> unreadable_;
  int pages_read_ = 0;
  int pages_ = 0;
};
