/*
 * Lists the matches of a query as they come in and steps through them, whether the search answers
 * at once or reports back later. Both kinds go through add_match, add_unreadable_page and
 * search_finished, which accept an answer only while its id equals search_id_ and searching_ is
 * set, so run_search sets both before any answer can arrive. Row i of results_list is always
 * matches[i]. Choosing ends in select_index, and pending_ holds a step that has to wait for a
 * match.
 */
#include "views/dialogs/pdf_find_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

PdfFindDialog::PdfFindDialog(Translator translate, SearchFn search_fn, QWidget* parent)
    : QDialog(parent), _search_fn(std::move(search_fn)), translate_(std::move(translate)) {
  setWindowTitle(t("Find in PDF"));
  setModal(false);
  resize(560, 420);
  setLayoutDirection(Qt::RightToLeft);
  auto* layout = new QVBoxLayout(this);
  auto* hint = new QLabel(t("Find in PDF hint"));
  hint->setWordWrap(true);
  layout->addWidget(hint);
  auto* row = new QHBoxLayout;
  query_edit = new QLineEdit;
  query_edit->setPlaceholderText(t("Find in PDF placeholder"));
  auto* find = new QPushButton(t("Find"));
  find->setAutoDefault(false);
  row->addWidget(query_edit, 1);
  row->addWidget(find);
  layout->addLayout(row);
  status_label = new QLabel;
  status_label->setWordWrap(true);
  layout->addWidget(status_label);
  results_list = new QListWidget;
  layout->addWidget(results_list, 1);
  note_label = new QLabel;
  note_label->setWordWrap(true);
  note_label->hide();
  layout->addWidget(note_label);
  auto* steps = new QHBoxLayout;
  auto* previous = new QPushButton(t("Find previous"));
  auto* next = new QPushButton(t("Find next"));
  previous->setAutoDefault(false);
  next->setAutoDefault(false);
  steps->addWidget(previous);
  steps->addWidget(next);
  steps->addStretch(1);
  layout->addLayout(steps);
  cancel_button = new QPushButton(t("Cancel"));
  cancel_button->setAutoDefault(false);
  cancel_button->hide();
  // Index 2 puts the button after Find previous (0) and Find next (1) and before the stretch;
  // added at the end, it would sit apart at the far side.
  steps->insertWidget(2, cancel_button);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  // Return in the query field is Find next; as the default, Close took it too
  // and stopped the search it had just started.
  buttons->button(QDialogButtonBox::Close)->setAutoDefault(false);
  // A desktop style's icon is drawn black in either theme: unseen on the dark dialog.
  buttons->button(QDialogButtonBox::Close)->setIcon(QIcon());
  layout->addWidget(buttons);

  connect(find, &QPushButton::clicked, this, &PdfFindDialog::run_search);
  connect(query_edit, &QLineEdit::returnPressed, this, &PdfFindDialog::find_next);
  connect(next, &QPushButton::clicked, this, &PdfFindDialog::find_next);
  connect(previous, &QPushButton::clicked, this, &PdfFindDialog::find_previous);
  connect(cancel_button, &QPushButton::clicked, this, &PdfFindDialog::cancel_search);
  // Closing stops a search nobody waits for any more.
  connect(buttons, &QDialogButtonBox::rejected, this, [this] {
    cancel_search();
    hide();
  });
  connect(results_list, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { select_index(results_list->row(item)); });
}

// The old results are dropped before the query is looked at, so a blank query leaves an empty
// dialog and starts nothing.
void PdfFindDialog::run_search() {
  const QString query = query_edit->text().trimmed();
  // A new query stops the search in progress.
  if (searching_) cancel_search();
  results_list->clear();
  matches.clear();
  selected_match.reset();
  current_.reset();
  pending_ = Pending::None;
  unreadable_.clear();
  pages_read_ = pages_ = 0;
  note_label->clear();
  note_label->hide();
  if (query.isEmpty()) {
    status_label->clear();
    return;
  }
  // The id is raised here even if cancel_search just raised it: with search 4 running, cancelling
  // makes it 5 and the new search is 6, so late answers for 4 match nothing.
  const quint64 id = ++search_id_;
  searching_ = true;
  search_query_ = query;
  // The starter may return before any match is known. The dialog then counts as searching until
  // search_finished or cancel_search is called.
  if (start_search_fn) {
    cancel_button->show();
    show_status();
    start_search_fn(id, query);
    return;
  }
  // Without a start function the whole search happens inside this call, and searching_ is false
  // again on return. wait_for_search relies on that to tell the two kinds apart.
  const QList<pdf_text::PdfTextMatch> found =
      _search_fn ? _search_fn(query) : QList<pdf_text::PdfTextMatch>{};
  for (const auto& m : found) add_match(id, m);
  if (_unreadable_pages_fn)
    for (int page : _unreadable_pages_fn()) add_unreadable_page(id, page);
  search_finished(id);
}

void PdfFindDialog::add_match(quint64 search, const pdf_text::PdfTextMatch& match) {
  if (search != search_id_ || !searching_) return;
  matches.append(match);
  // The snippet goes in last, so a "{page}" that happens to stand in the document's text is not
  // replaced.
  results_list->addItem(t("Find in PDF result")
                            .replace(QStringLiteral("{page}"), QString::number(match.page_number))
                            .replace(QStringLiteral("{snippet}"), match.snippet));
  // The first row is highlighted while current_ stays empty, so the next Find next goes to match 0
  // and not to match 1.
  if (matches.size() == 1 && !current_) {
    results_list->setCurrentRow(0);
    // Find next started this search: its first match is shown as soon as it is found.
    if (pending_ == Pending::First) {
      pending_ = Pending::None;
      select_index(0);
      return;
    }
  }
  show_status();
}

void PdfFindDialog::add_unreadable_page(quint64 search, int page) {
  if (search != search_id_ || !searching_) return;
  unreadable_.append(page);
  show_unreadable_note();
}

void PdfFindDialog::set_search_progress(quint64 search, int pages_read, int pages) {
  if (search != search_id_ || !searching_) return;
  pages_read_ = pages_read;
  pages_ = pages;
  show_status();
}

// A waiting Find previous is served here, since only now is the last match known: with 5 matches
// it selects index 4. A waiting Find next needs nothing, because add_match served it with the
// first match or there was none.
void PdfFindDialog::search_finished(quint64 search) {
  if (search != search_id_ || !searching_) return;
  searching_ = false;
  cancel_button->hide();
  const Pending pending = std::exchange(pending_, Pending::None);
  if (pending == Pending::Last && !matches.isEmpty()) {
    select_index(int(matches.size()) - 1);
    return;
  }
  show_status();
}

void PdfFindDialog::cancel_search() {
  if (!searching_) return;
  // Answers still on their way belong to no search now.
  ++search_id_;
  // The state is cleared before cancel_search_fn runs, so an answer given from inside that call is
  // already ignored.
  searching_ = false;
  pending_ = Pending::None;
  cancel_button->hide();
  if (cancel_search_fn) cancel_search_fn();
  show_status();
  // show_status has just written that there are no matches, which a search stopped halfway cannot
  // know, so the text is replaced.
  if (matches.isEmpty()) status_label->setText(t("Find in PDF stopped"));
}

void PdfFindDialog::show_unreadable_note() {
  if (unreadable_.isEmpty()) {
    note_label->clear();
    note_label->hide();
    return;
  }
  QStringList pages;
  // Pages are counted from 0 inside and from 1 on screen: 0 and 4 are shown as "1, 5".
  for (int page : std::as_const(unreadable_)) pages.append(QString::number(page + 1));
  note_label->setText(t("Find in PDF unreadable pages").replace(QStringLiteral("{pages}"), pages.join(", ")));
  note_label->show();
}

void PdfFindDialog::show_status() {
  QString progress;
  if (searching_) {
    progress = pages_ > 0 ? t("Find in PDF searching")
                                .replace(QStringLiteral("{current}"), QString::number(pages_read_))
                                .replace(QStringLiteral("{total}"), QString::number(pages_))
                          : t("Find in PDF searching start");
  }
  if (matches.isEmpty()) {
    status_label->setText(searching_ ? progress : t("Find in PDF no matches"));
    return;
  }
  // Before a match is chosen the status describes match 0, the row add_match highlighted.
  const int index = current_ ? *current_ : 0;
  QString text = t("Find in PDF current")
                     .replace(QStringLiteral("{current}"), QString::number(index + 1))
                     .replace(QStringLiteral("{total}"), QString::number(matches.size()))
                     .replace(QStringLiteral("{page}"), QString::number(matches[index].page_number));
  if (searching_) text += QLatin1Char('\n') + progress;
  status_label->setText(text);
}

// An index out of range is moved to the nearest match: of 3 matches, 7 becomes 2 and -1 becomes 0.
// The empty list must leave first, as std::clamp needs an upper bound that is not below the lower
// one.
void PdfFindDialog::select_index(int index) {
  if (matches.isEmpty()) return;
  index = std::clamp(index, 0, int(matches.size()) - 1);
  current_ = index;
  results_list->setCurrentRow(index);
  // This is set before accept, whose signal handlers run at once and may read it. A search still
  // running is not stopped by accepting, and its further matches are still listed.
  selected_match = matches[index];
  show_status();
  accept();
}

// A search still running for the query in the field is waited for; another
// query starts a new one.
bool PdfFindDialog::wait_for_search(Pending pending) {
  if (!searching_ || search_query_ != query_edit->text().trimmed()) run_search();
  // False here means that the search has already finished or the query was blank, so the caller
  // goes on with what matches holds.
  if (!searching_) return false;
  // This comes after run_search, which resets pending_.
  pending_ = pending;
  return true;
}

void PdfFindDialog::find_next() {
  if (matches.isEmpty() && wait_for_search(Pending::First)) return;
  if (matches.isEmpty()) return;
  // Steps wrap around: of 3 matches, index 2 is followed by 0.
  select_index(current_ ? (*current_ + 1) % int(matches.size()) : 0);
}

void PdfFindDialog::find_previous() {
  if (matches.isEmpty() && wait_for_search(Pending::Last)) return;
  if (matches.isEmpty()) return;
  // The last match is known only once the search is done.
  if (!current_ && searching_) {
    pending_ = Pending::Last;
    return;
  }
  const int count = int(matches.size());
  // With 3 matches, no current match or index 0 leads to 2, and index 2 leads to 1.
  select_index(!current_ || *current_ == 0 ? count - 1 : *current_ - 1);
}

void PdfFindDialog::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  // Only a window manager hands the focus back to the window under a closing
  // dialog; without one, that window's keys went nowhere until it was clicked.
  QWidget* under = parentWidget() ? parentWidget()->window() : nullptr;
  QWidget* active = QApplication::activeWindow();
  // The parent's window is activated only when no window is active or this one still is, so focus
  // the user has moved to another window stays there.
  if (under && under->isVisible() && (!active || active == this)) under->activateWindow();
}
