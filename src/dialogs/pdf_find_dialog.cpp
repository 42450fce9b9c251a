/*
 * Runs a text query through a search callback, lists the hits and lets the user step through them.
 * _run_search fills matches and results_list in the same order, so a list row is also an index
 * into matches. Double clicks, find_next and find_previous all end in _select_index, which stores
 * the hit in selected_match and accepts the dialog.
 */
#include "dialogs/pdf_find_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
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
  // Return in the query field is handled through returnPressed; an auto-default button could be
  // clicked by the same key press.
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
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  layout->addWidget(buttons);

  connect(find, &QPushButton::clicked, this, &PdfFindDialog::_run_search);
  connect(query_edit, &QLineEdit::returnPressed, this, &PdfFindDialog::find_next);
  connect(next, &QPushButton::clicked, this, &PdfFindDialog::find_next);
  connect(previous, &QPushButton::clicked, this, &PdfFindDialog::find_previous);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
  connect(results_list, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { _select_index(results_list->row(item)); });
}

void PdfFindDialog::_run_search() {
  const QString query = query_edit->text().trimmed();
  results_list->clear();
  matches.clear();
  // A new search drops the old choice as well, since its index belongs to a list that is gone.
  selected_match.reset();
  current_.reset();
  if (query.isEmpty()) {
    status_label->clear();
    note_label->clear();
    note_label->hide();
    return;
  }
  note_label->clear();
  note_label->hide();
  matches = _search_fn ? _search_fn(query) : QList<pdf_text::PdfTextMatch>{};
  // Asked only after the search has run, because the answer is about that search. Page indexes
  // start at 0, so 0 and 4 are shown as "1, 5".
  const QList<int> skipped = _unreadable_pages_fn ? _unreadable_pages_fn() : QList<int>{};
  if (!skipped.isEmpty()) {
    QStringList pages;
    for (int page : skipped) pages.append(QString::number(page + 1));
    note_label->setText(
        t("Find in PDF unreadable pages").replace(QStringLiteral("{pages}"), pages.join(", ")));
    note_label->show();
  }
  // The snippet goes in last, so document text that happens to hold {page} is not replaced.
  for (const auto& m : std::as_const(matches))
    results_list->addItem(t("Find in PDF result")
                              .replace(QStringLiteral("{page}"), QString::number(m.page_number))
                              .replace(QStringLiteral("{snippet}"), m.snippet));
  if (matches.isEmpty()) {
    status_label->setText(t("Find in PDF no matches"));
    return;
  }
  // Row 0 is only highlighted; current_ stays empty, so the next find_next chooses this first
  // match instead of skipping to the second.
  results_list->setCurrentRow(0);
  status_label->setText(t("Find in PDF current")
                            .replace(QStringLiteral("{current}"), QStringLiteral("1"))
                            .replace(QStringLiteral("{total}"), QString::number(matches.size()))
                            .replace(QStringLiteral("{page}"), QString::number(matches.front().page_number)));
}

void PdfFindDialog::_select_index(int index) {
  if (matches.isEmpty()) return;
  // An index out of range moves to the nearest match: with 3 matches, 7 becomes 2.
  index = std::clamp(index, 0, int(matches.size()) - 1);
  current_ = index;
  results_list->setCurrentRow(index);
  selected_match = matches[index];
  status_label->setText(t("Find in PDF current")
                            .replace(QStringLiteral("{current}"), QString::number(index + 1))
                            .replace(QStringLiteral("{total}"), QString::number(matches.size()))
                            .replace(QStringLiteral("{page}"), QString::number(matches[index].page_number)));
  // Comes last, because slots connected directly to the accepted signal run inside this call and
  // may read selected_match.
  accept();
}

void PdfFindDialog::find_next() {
  if (matches.isEmpty()) _run_search();
  if (matches.isEmpty()) return;
  // Wraps past the end: with 3 matches, index 2 goes to (2 + 1) % 3 = 0.
  _select_index(current_ ? (*current_ + 1) % int(matches.size()) : 0);
}

void PdfFindDialog::find_previous() {
  if (matches.isEmpty()) _run_search();
  if (matches.isEmpty()) return;
  const int count = int(matches.size());
  // With no choice yet, or at the first match, this goes to the last one: with 3 matches, index 0
  // goes to 2.
  _select_index(!current_ || *current_ == 0 ? count - 1 : *current_ - 1);
}
