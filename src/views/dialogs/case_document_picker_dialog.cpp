/*
 * Shows a case's documents in a searchable list and records the path of the one picked. The
 * constructor builds the widgets and fills the list; after that, each edit of the search text,
 * Enter and the search button rebuild it from choices_, which stays unchanged. Double-click and
 * the Open button both end in _accept_item(), which stores selected_path before accepting. On
 * cancel selected_path stays empty.
 */
#include "views/dialogs/case_document_picker_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/ui/display_text.h"
#include "platform/format_rules.h"

namespace {
constexpr int kPathRole = Qt::UserRole;
}

// Clamps before multiplying: up to 4 choices give 244 pixels, 7 give 418, and 10 or more give 592,
// beyond which the list scrolls.
int CaseDocumentPickerDialog::list_minimum_height(int choices) {
  return std::clamp(choices, MIN_ROWS, MAX_ROWS) * ROW_HEIGHT + LIST_PADDING;
}

// A blank query keeps every choice. Otherwise a substring of either field is enough, so "scan"
// also finds a document whose name lacks it but whose folder is called "scans".
bool CaseDocumentPickerDialog::matches(const CaseDocumentChoice& choice, const QString& query) {
  const QString needle = platform::casefold(query.trimmed());
  if (needle.isEmpty()) return true;
  return platform::casefold(choice.display_name).contains(needle) ||
         platform::casefold(choice.path).contains(needle);
}

CaseDocumentPickerDialog::CaseDocumentPickerDialog(Translator translate, const QString& case_label,
                                                   QList<CaseDocumentChoice> choices, QWidget* parent)
    : QDialog(parent), translate_(std::move(translate)), choices_(std::move(choices)) {
  // Reads the member because the constructor parameter has been moved from. Without a translator
  // the key itself is shown.
  const auto t = [this](const QString& key) { return translate_ ? translate_(key) : key; };
  setModal(true);
  setLayoutDirection(Qt::RightToLeft);
  setWindowTitle(t(QStringLiteral("Home pick case document")));
  setMinimumSize(620, 480);

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(12);

  hint_label = new QLabel(this);
  hint_label->setWordWrap(true);
  hint_label->setTextFormat(Qt::PlainText);
  hint_label->setStyleSheet(QStringLiteral("font-size: 15px; line-height: 1.4;"));
  const QString hint = t(QStringLiteral("Home pick case document hint"));
  // In a right-to-left language or dialog (this one in every language) names keep
  // their own order ("החלטה 12.03.2026.pdf").
  isolate_names_ =
      ui_text::reading_direction(hint) == Qt::RightToLeft || layoutDirection() == Qt::RightToLeft;
  hint_label->setText(QString(hint).replace(QStringLiteral("{case_label}"),
                                            isolate_names_ ? ui_text::isolate_name(case_label) : case_label));
  layout->addWidget(hint_label);

  auto* search_row = new QHBoxLayout;
  search_edit = new QLineEdit(this);
  search_edit->setPlaceholderText(t(QStringLiteral("Home pick case document search")));
  search_edit->setMinimumHeight(36);
  search_edit->setStyleSheet(QStringLiteral("font-size: 14px; padding: 4px 10px;"));
  search_row->addWidget(search_edit, 1);
  search_button = new QPushButton(t(QStringLiteral("Case find search")), this);
  search_button->setMinimumHeight(36);
  // An auto-default button would be pressed by Enter in the search field; here Enter should only
  // refresh the list.
  search_button->setAutoDefault(false);
  search_button->setStyleSheet(QStringLiteral("font-size: 14px; padding: 6px 14px;"));
  search_row->addWidget(search_button);
  layout->addLayout(search_row);

  list = new QListWidget(this);
  list->setObjectName(QStringLiteral("caseDocumentPickerList"));
  list->setStyleSheet(
      QStringLiteral("QListWidget#caseDocumentPickerList { font-size: 16px; font-weight: 500; padding: 4px; }"
                     "QListWidget#caseDocumentPickerList::item { padding: 12px 14px; min-height: 52px; }"));
  // Based on the full number of choices, so the minimum height does not change while the user
  // filters.
  list->setMinimumHeight(list_minimum_height(int(choices_.size())));
  layout->addWidget(list, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  const QString button_style = QStringLiteral("font-size: 14px; padding: 6px 16px;");
  cancel_button = new QPushButton(t(QStringLiteral("Cancel")), this);
  open_button = new QPushButton(t(QStringLiteral("Open")), this);
  for (QPushButton* b : {cancel_button, open_button}) {
    b->setMinimumHeight(40);
    b->setAutoDefault(false);
    b->setStyleSheet(button_style);
    buttons->addWidget(b);
  }
  layout->addLayout(buttons);

  connect(search_edit, &QLineEdit::textChanged, this, [this] { _fill_list(); });
  connect(search_edit, &QLineEdit::returnPressed, this, [this] { _fill_list(); });
  connect(search_button, &QPushButton::clicked, this, [this] { _fill_list(); });
  connect(list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) { _accept_item(item); });
  connect(open_button, &QPushButton::clicked, this, [this] { _accept_item(list->currentItem()); });
  connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);

  _fill_list();
  search_edit->setFocus();
}

// Starts from scratch each time. clear() deletes the old items, so no item pointer may be kept
// across a call.
void CaseDocumentPickerDialog::_fill_list() {
  const QString query = search_edit->text();
  list->clear();
  for (const CaseDocumentChoice& choice : choices_) {
    if (!matches(choice, query)) continue;
    const QString icon =
        choice.kind == QStringLiteral("image") ? QStringLiteral("🖼️") : QStringLiteral("📄");
    auto* item = new QListWidgetItem(
        icon + QLatin1Char(' ') +
            (isolate_names_ ? ui_text::isolate_name(choice.display_name) : choice.display_name),
        list);
    // The path travels as item data because the visible text also holds an icon and perhaps
    // direction marks, and names need not be unique.
    item->setData(kPathRole, choice.path);
    item->setToolTip(choice.path);
  }
  // Selecting the first match lets Open work straight after filtering.
  if (list->count() > 0) list->setCurrentRow(0);
}

void CaseDocumentPickerDialog::_accept_item(QListWidgetItem* item) {
  // The Open button passes a null item when the filter leaves nothing; the dialog then stays open.
  if (!item) return;
  const QString path = item->data(kPathRole).toString();
  if (path.isEmpty()) return;
  selected_path = path;
  accept();
}
