/*
 * Searches cases and documents for one query, lists the hits in a single list and leaves the
 * chosen one in selected_path and selected_workspace_id for the caller. run_search stores a map
 * with the kind and ids on each row under kItemRole, and apply_selection reads it back, so both
 * must use the same keys. Double click and the Open button accept the dialog only when
 * apply_selection finds a usable target. Without a workspace id every search is global.
 */
#include "views/dialogs/search_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantMap>

#include "core/ui/display_text.h"
#include "translations/translation_manager.h"
#include "utils/pdf_text_service.h"
#include "views/dialogs/query_return_filter.h"

namespace {

constexpr int kItemRole = Qt::UserRole;
const QString kSeparator = QStringLiteral(" · ");

}  // namespace

// An empty workspace id is stored as no id, so the rest of the class has one case to test for.
SearchDialog::SearchDialog(Translator translate, const std::optional<QString>& workspace_id,
                           const QString& workspace_name, SearchFn search_fn,
                           std::function<void()> ensure_index_fn, ThemeManager*, QWidget* parent,
                           bool default_global)
    : QDialog(parent),
      translate_(std::move(translate)),
      workspace_id_(workspace_id && !workspace_id->isEmpty() ? workspace_id : std::nullopt),
      search_fn_(std::move(search_fn)),
      ensure_index_fn_(std::move(ensure_index_fn)) {
  setWindowTitle(t("Search dialog title"));
  setModal(true);
  setLayoutDirection(Qt::RightToLeft);
  resize(620, 460);
  auto* layout = new QVBoxLayout(this);

  // The workspace's name is shown only when there is an id to go with it; a name alone still reads
  // as all cases.
  const QString scope =
      workspace_name.trimmed().isEmpty() || !workspace_id_ ? t("Search all cases") : workspace_name;
  scope_label = new QLabel(t("Search dialog scope").replace(QStringLiteral("{scope}"), scope), this);
  layout->addWidget(scope_label);
  layout->addWidget(new QLabel(t("Search dialog pdf hint"), this));
  query_edit = new QLineEdit(this);
  query_edit->setPlaceholderText(t("Search dialog placeholder"));
  // No pointer is kept, because the filter makes itself a child of query_edit and is deleted with
  // it.
  new QueryReturnFilter(query_edit, [this] { run_search(); });
  layout->addWidget(query_edit);
  global_check = new QCheckBox(t("Search expand global"), this);
  // Without a workspace the box is checked and locked, as there is nothing narrower to search.
  global_check->setEnabled(workspace_id_.has_value());
  global_check->setChecked(!workspace_id_ || default_global);
  layout->addWidget(global_check);
  results_list = new QListWidget(this);
  connect(results_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    if (apply_selection(item)) accept();
  });
  layout->addWidget(results_list, 1);
  status_label = new QLabel(this);
  status_label->setWordWrap(true);
  layout->addWidget(status_label);
  buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, this);
  // This alone does not keep Return from opening a hit, since the button box picks a default
  // button when shown; the filter on query_edit stops the key before that.
  buttons->button(QDialogButtonBox::Open)->setAutoDefault(false);
  buttons->button(QDialogButtonBox::Cancel)->setAutoDefault(false);
  connect(buttons, &QDialogButtonBox::accepted, this, &SearchDialog::open_clicked);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  query_edit->setFocus();
}

// The second test holds as long as the constructor's layout direction stands, so names are
// isolated even where the translated text reads left to right.
QString SearchDialog::shown_name(const QString& name) const {
  // The results are laid out right to left in every language.
  const bool rtl = ui_text::reading_direction(t("Search document result")) == Qt::RightToLeft ||
                   layoutDirection() == Qt::RightToLeft;
  return rtl ? ui_text::isolate_name(name) : name;
}

QString SearchDialog::case_text(const sw::CaseSearchHit& hit) const {
  QStringList parts{t("Search case result"), hit.name};
  // A blank file number or client name adds no part, so the line never shows two separators in a
  // row.
  if (!hit.file_number.trimmed().isEmpty())
    parts << t("Search case file number").replace(QStringLiteral("{number}"), shown_name(hit.file_number));
  if (!hit.client_name.trimmed().isEmpty()) parts << hit.client_name;
  return parts.join(kSeparator);
}

QString SearchDialog::document_text(const sw::SearchDocumentRow& row, const QString& query) const {
  QString line = t("Search document result") + kSeparator + shown_name(row.title);
  if (row.lifecycle_status && !row.lifecycle_status->isEmpty()) {
    // The known states in the interface language; any other stored word as it is.
    const QString key = QStringLiteral("Lifecycle status ") + *row.lifecycle_status;
    // A translation equal to its key is taken as missing. For a stored "abc" the key is "Lifecycle
    // status abc"; if that comes back unchanged, the row shows "abc".
    const QString label = t(key);
    line += kSeparator + (label == key ? *row.lifecycle_status : label);
  }
  if (row.mime_kind && !row.mime_kind->isEmpty())
    line += QStringLiteral(" [") + *row.mime_kind + QLatin1Char(']');
  const QString snippet = row.content_text && !row.content_text->isEmpty()
                              ? pdf_text::make_text_snippet(*row.content_text, query)
                              : QString();
  // A snippet takes precedence over the note about missing text, which appears only when there is
  // no snippet and the source is marked "empty".
  if (!snippet.isEmpty()) return line + QLatin1Char('\n') + snippet;
  if (row.text_source == QStringLiteral("empty")) return line + QLatin1Char('\n') + t("Search no pdf text");
  return line;
}

// A blank query clears the list and returns before the index is touched, so opening the dialog and
// pressing Return costs nothing.
void SearchDialog::run_search() {
  const QString query = query_edit->text().trimmed();
  results_list->clear();
  status_label->clear();
  if (query.isEmpty()) return;
  if (!index_ensured_) {
    index_ensured_ = true;  // once per dialog, even when it fails
    if (ensure_index_fn_) {
      try {
        // An exception from the index step is dropped here, and the search below still runs.
        ensure_index_fn_();
      } catch (...) {
      }
    }
  }
  const bool global = global_check->isChecked() || !workspace_id_;
  const Results results = search_fn_ ? search_fn_(query, global) : Results{};
  for (const sw::CaseSearchHit& hit : results.cases) {
    // Passing results_list to the constructor appends the item and gives the list ownership, so
    // there is no addItem, and clear() deletes the items. Cases are added first and so stand above
    // documents.
    auto* item = new QListWidgetItem(case_text(hit), results_list);
    item->setData(kItemRole, QVariantMap{{"kind", KIND_CASE}, {"workspace_id", hit.workspace_id}});
  }
  for (const sw::SearchDocumentRow& row : results.documents) {
    auto* item = new QListWidgetItem(document_text(row, query), results_list);
    // A missing fingerprint or workspace id is stored as an empty string, which apply_selection
    // treats as absent.
    item->setData(kItemRole, QVariantMap{{"kind", KIND_DOCUMENT},
                                         {"fingerprint", row.document_fingerprint.value_or(QString())},
                                         {"workspace_id", row.workspace_id.value_or(QString())}});
  }
  // Cases and documents count together: 2 cases and 3 documents give 5.
  const int count = results_list->count();
  if (count > 0) {
    status_label->setText(
        count == 1 ? t("Search results count one")
                   : count_text([this](const QString& key) { return t(key); }, "Search results count", count)
                         .replace(QStringLiteral("{count}"), QString::number(count)));
    // Making the first row current lets Open work without a click in the list.
    results_list->setCurrentRow(0);
  } else {
    status_label->setText(t("Search no results"));
  }
}

// Returns true only when the row names something to open. Both results are reset first, so a
// failed attempt cannot leave the target of an earlier one behind.
bool SearchDialog::apply_selection(QListWidgetItem* item) {
  selected_path.reset();
  selected_workspace_id.reset();
  if (!item) return false;
  const QVariant data = item->data(kItemRole);
  if (data.typeId() == QMetaType::QVariantMap) {
    const QVariantMap map = data.toMap();
    const QString kind = map.value("kind").toString();
    const QString workspace = map.value("workspace_id").toString();
    if (kind == QLatin1String(KIND_CASE)) {
      if (!workspace.isEmpty()) selected_workspace_id = workspace;
      return !workspace.isEmpty();
    }
    if (kind == QLatin1String(KIND_DOCUMENT)) {
      const QString fingerprint = map.value("fingerprint").toString();
      // For a document, selected_path receives the fingerprint from the row. The workspace id is
      // optional here, while a case row is refused without one.
      selected_path = fingerprint;
      if (!workspace.isEmpty()) selected_workspace_id = workspace;
      return !fingerprint.isEmpty();
    }
    return false;
  }
  // A row that holds a plain string instead of a map is taken as the path itself.
  if (data.typeId() == QMetaType::QString && !data.toString().isEmpty()) {
    selected_path = data.toString();
    return true;
  }
  return false;
}

void SearchDialog::open_clicked() {
  // With no current row, Open runs the search first. If that finds something, row 0 becomes
  // current and is opened by the same click; otherwise the dialog stays open with its status text.
  if (!results_list->currentItem()) run_search();
  if (results_list->currentItem() && apply_selection(results_list->currentItem())) accept();
}
