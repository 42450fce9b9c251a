/*
 * Finds a case by a typed query and lets the user open one of its files or the case alone. Case
 * and file data come through the callables in fn_, where one that is unset or throws yields a
 * fallback value. A blank query shows recent cases and files; otherwise the hits are listed, and
 * selecting a case loads its files. The selected_* members follow the selection, and
 * open_case_only tells the caller which kind of answer it got, so they are settled before
 * accept(). Lists are cleared under signal blockers to keep the selection handler from running
 * halfway through a rebuild.
 */
#include "views/dialogs/case_find_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/ui/display_text.h"
#include "platform/prompter.h"
#include "translations/translation_manager.h"
#include "views/dialogs/query_return_filter.h"

// Lets both record types be stored in a QVariant as item data. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(sw::CaseSearchHit)
Q_DECLARE_METATYPE(sw::CaseFileEntry)

namespace {

// Used in both lists with different contents: a CaseSearchHit on case rows, a CaseFileEntry on
// file rows. Reading one as the other would give a default-constructed record.
constexpr int kRecordRole = Qt::UserRole;
const QString kSeparator = QStringLiteral(" · ");

// A callable that throws counts as having nothing to say.
template <class T, class F, class... Args>
T call_or(T fallback, const F& fn, Args&&... args) {
  // An unset callable is treated like a failing one, so call sites need no test of their own.
  if (!fn) return fallback;
  try {
    return fn(std::forward<Args>(args)...);
  } catch (...) {
    return fallback;
  }
}

// Works on a copy and replaces every "{field}": "{count} files" with count 3 becomes "3 files".
// Where a count and a case name go into the same text, the name is filled in last, so a name that
// happens to contain "{count}" stays as typed.
QString fill(QString text, const QString& field, const QString& value) {
  return text.replace(QLatin1Char('{') + field + QLatin1Char('}'), value);
}

// canonicalFilePath() follows links and removes "..", but is empty for a path that does not exist;
// the path as given then serves instead.
QString resolved(const QString& path) {
  const QString canonical = QFileInfo(path).canonicalFilePath();
  return canonical.isEmpty() ? path : canonical;
}

}  // namespace

CaseFindDialog::CaseFindDialog(Translator translate, Callables callables, ThemeManager*, QWidget* parent)
    : QDialog(parent), translate_(std::move(translate)), fn_(std::move(callables)) {
  setModal(true);
  setLayoutDirection(Qt::RightToLeft);
  resize(720, 520);
  auto* layout = new QVBoxLayout(this);

  hint_label = new QLabel(this);
  hint_label->setWordWrap(true);
  layout->addWidget(hint_label);

  auto* query_row = new QHBoxLayout;
  query_edit = new QLineEdit(this);
  query_row->addWidget(query_edit, 1);
  search_button = new QPushButton(this);
  search_button->setAutoDefault(false);
  query_row->addWidget(search_button);
  layout->addLayout(query_row);

  auto* splitter = new QSplitter(Qt::Vertical, this);
  auto* top = new QWidget(splitter);
  auto* top_layout = new QVBoxLayout(top);
  top_layout->setContentsMargins(0, 0, 0, 0);
  cases_label = new QLabel(top);
  top_layout->addWidget(cases_label);
  cases_list = new QListWidget(top);
  top_layout->addWidget(cases_list);
  auto* bottom = new QWidget(splitter);
  auto* bottom_layout = new QVBoxLayout(bottom);
  bottom_layout->setContentsMargins(0, 0, 0, 0);
  files_label = new QLabel(bottom);
  bottom_layout->addWidget(files_label);
  files_list = new QListWidget(bottom);
  bottom_layout->addWidget(files_list);
  splitter->addWidget(top);
  splitter->addWidget(bottom);
  splitter->setStretchFactor(0, 2);
  splitter->setStretchFactor(1, 3);
  layout->addWidget(splitter, 1);

  status_label = new QLabel(this);
  status_label->setWordWrap(true);
  layout->addWidget(status_label);

  auto* buttons = new QDialogButtonBox(this);
  // The button box's accepted signal is not connected. The role only affects placement, and the
  // click handler decides whether the dialog may close.
  open_file_button = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
  open_case_button = buttons->addButton(QString(), QDialogButtonBox::ActionRole);
  import_button = buttons->addButton(QString(), QDialogButtonBox::ActionRole);
  // Without an import callable the button stays visible but disabled.
  import_button->setEnabled(static_cast<bool>(fn_.import_cases));
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  // An auto-default button would be pressed by Enter in the query field and could close the dialog
  // in the middle of a search.
  for (QPushButton* b : {open_file_button, open_case_button, import_button, cancel}) b->setAutoDefault(false);
  layout->addWidget(buttons);

  debounce_timer = new QTimer(this);
  debounce_timer->setSingleShot(true);
  debounce_timer->setInterval(DEBOUNCE_MS);
  connect(debounce_timer, &QTimer::timeout, this, &CaseFindDialog::run_search);
  // Each keystroke restarts the single-shot timer, so the search runs only after a pause of
  // DEBOUNCE_MS.
  connect(query_edit, &QLineEdit::textChanged, debounce_timer, qOverload<>(&QTimer::start));
  new QueryReturnFilter(query_edit, [this] { run_search(); });
  connect(search_button, &QPushButton::clicked, this, &CaseFindDialog::run_search);
  connect(cases_list, &QListWidget::currentItemChanged, this, &CaseFindDialog::on_case_selected);
  // A row is a widget of its own: its label follows the selection, or the chosen
  // case's name would stay dark on the selection's dark background.
  connect(cases_list, &QListWidget::itemSelectionChanged, this, [this] {
    for (int i = 0; i < cases_list->count(); ++i) {
      QListWidgetItem* item = cases_list->item(i);
      QWidget* row = cases_list->itemWidget(item);
      auto* label = row ? row->findChild<QLabel*>(QStringLiteral("caseFindRowLabel")) : nullptr;
      if (label)
        label->setForegroundRole(item->isSelected() ? QPalette::HighlightedText : QPalette::WindowText);
    }
  });
  connect(cases_list, &QListWidget::itemDoubleClicked, this, &CaseFindDialog::_accept_case_only);
  connect(files_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    // _accept_file() reads the current item, so the clicked row is made current first.
    files_list->setCurrentItem(item);
    _accept_file();
  });
  connect(open_file_button, &QPushButton::clicked, this, &CaseFindDialog::_accept_file);
  connect(open_case_button, &QPushButton::clicked, this, &CaseFindDialog::_accept_case_only);
  connect(import_button, &QPushButton::clicked, this, &CaseFindDialog::on_import_cases_clicked);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  // The lists are filled first because retranslate_ui() chooses its texts from the current case,
  // the row counts and showing_recent_files_.
  _show_browse_home();
  retranslate_ui();
  query_edit->setFocus();
}

// Joins only the parts that are present and leaves out a folder name equal to the case name. A
// case with such a folder, a file number, no id number and a client reads name · file number ·
// client.
QString CaseFindDialog::case_label_text(const sw::CaseSearchHit& hit) const {
  QStringList parts{hit.name};
  if (!hit.folder_name.isEmpty() && hit.folder_name != hit.name) parts << hit.folder_name;
  // The direction is taken from the translated text and not from the dialog, which is
  // right-to-left in every language. Isolation keeps a number such as 12/345 in its own order
  // inside right-to-left text.
  const bool rtl = ui_text::reading_direction(t("Case find file number")) == Qt::RightToLeft;
  const auto shown = [rtl](const QString& number) { return rtl ? ui_text::isolate_name(number) : number; };
  if (!hit.file_number.isEmpty()) parts << fill(t("Case find file number"), "number", shown(hit.file_number));
  if (!hit.id_number.isEmpty()) parts << fill(t("Case find id number"), "number", shown(hit.id_number));
  if (!hit.client_name.isEmpty()) parts << hit.client_name;
  if (hit.folder_missing) parts << t("Case find folder missing");
  return parts.join(kSeparator);
}

void CaseFindDialog::add_case_row(const sw::CaseSearchHit& hit) {
  auto* item = new QListWidgetItem(cases_list);
  // The whole hit is stored on the row, so current_case() and remove_case() can work from the list
  // alone.
  item->setData(kRecordRole, QVariant::fromValue(hit));
  QString tooltip = hit.folder_path;
  if (hit.folder_missing)
    tooltip += QStringLiteral("\n(") + t("Case find folder missing tip") + QLatin1Char(')');
  item->setToolTip(tooltip);

  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(8, 4, 8, 4);
  layout->setSpacing(6);
  auto* label = new QLabel(case_label_text(hit), row);
  label->setObjectName(QStringLiteral("caseFindRowLabel"));
  label->setWordWrap(true);
  if (hit.folder_missing) label->setStyleSheet(QStringLiteral("color: #8a6d3b;"));
  layout->addWidget(label, 1);
  // The remove button exists only when there is a callable to carry out the removal.
  if (fn_.forget_case) {
    auto* remove = new QToolButton(row);
    remove->setText(QStringLiteral("✕"));
    remove->setFixedSize(28, 28);
    remove->setCursor(Qt::PointingHandCursor);
    remove->setToolTip(t("Case find remove tip"));
    remove->setStyleSheet(QStringLiteral(
        "QToolButton { border: 1px solid #d5dce5; border-radius: 8px; background: #f5f7fa; color: #5a6a7a;"
        " font-weight: bold; }"
        "QToolButton:hover { background: rgba(180, 35, 46, 0.10); border-color: #b4232e; color: #b4232e; }"));
    // Captured by value: hit is a reference that may not outlive this call, and row numbers shift
    // when other cases are removed.
    const QString id = hit.workspace_id;
    connect(remove, &QToolButton::clicked, this, [this, id] { remove_case(id); });
    layout->addWidget(remove, 0, Qt::AlignVCenter);
  }
  // A list item does not take its size from the widget placed on it. The minimum of 36 equals the
  // 28-pixel button plus the 4-pixel margins above and below.
  item->setSizeHint(QSize(row->sizeHint().width(), std::max(36, row->sizeHint().height())));
  // The list takes ownership of the row widget here, which is why it was created without a parent.
  cases_list->setItemWidget(item, row);
}

// In the recent list the folder name is added, because files from different places stand side by
// side: /cases/alpha/scan.pdf shows as "scan.pdf  ·  alpha". In a case's own list it is left out.
void CaseFindDialog::add_file_item(const sw::CaseFileEntry& entry) {
  QString text = entry.name;
  const bool available = entry.path && !entry.path->isEmpty();
  if (!available) {
    text += QStringLiteral("  (") + t("Case find file missing") + QLatin1Char(')');
  } else if (showing_recent_files_) {
    const QString parent = QFileInfo(*entry.path).dir().dirName();
    if (!parent.isEmpty()) text += QStringLiteral("  ·  ") + parent;
  }
  auto* item = new QListWidgetItem(text, files_list);
  item->setData(kRecordRole, QVariant::fromValue(entry));
  // The row stays listed so the user sees that the file is known, but _accept_file() refuses a
  // disabled item.
  if (!available) item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
}

// Brings the three accepted forms (entry, plain path, map) to one record type, keeping the order
// in which the callable gave them.
QList<sw::CaseFileEntry> CaseFindDialog::load_recent_files() const {
  QList<sw::CaseFileEntry> out;
  if (!fn_.list_recent_files) return out;
  QSet<QString> seen;
  for (const RecentFile& item : call_or(QList<RecentFile>{}, fn_.list_recent_files)) {
    QString path, fingerprint, name;
    if (const auto* entry = std::get_if<sw::CaseFileEntry>(&item)) {
      path = entry->path.value_or(QString());
      fingerprint = entry->fingerprint.value_or(QString());
      name = entry->name;
    } else if (const auto* text = std::get_if<QString>(&item)) {
      path = *text;
    } else if (const auto* map = std::get_if<QVariantMap>(&item)) {
      path = map->value("path").toString();
      fingerprint = map->value("fingerprint").toString();
      name = map->value("name").toString();
    }
    if (path.isEmpty()) continue;
    // Duplicates are judged by the resolved path, so a file reached through a link and directly
    // appears once. The first occurrence wins and keeps its path as given.
    const QString key = resolved(path);
    if (seen.contains(key)) continue;
    seen.insert(key);
    // Recent files that are gone, and folders, are dropped. A case's own entries are not checked
    // here and show as disabled rows when they have no path.
    if (!QFileInfo(path).isFile()) continue;
    if (name.isEmpty()) name = QFileInfo(path).fileName();
    out << sw::CaseFileEntry{name, path,
                             fingerprint.isEmpty() ? std::nullopt : std::optional<QString>(fingerprint)};
  }
  return out;
}

// Without the blockers, clearing the cases would fire on_case_selected() and load files into a
// list about to be emptied. The selected_* members are left to the callers, and both reset them.
void CaseFindDialog::clear_lists() {
  const QSignalBlocker block_cases(cases_list);
  const QSignalBlocker block_files(files_list);
  cases_list->clear();
  files_list->clear();
}

void CaseFindDialog::show_recent_files_in_list() {
  showing_recent_files_ = true;
  files_label->setText(t("Case find recent files label"));
  for (const sw::CaseFileEntry& entry : load_recent_files()) add_file_item(entry);
}

// count_text() receives the key, the count and t() as its lookup; the number itself is put into
// "{count}" afterwards.
QString CaseFindDialog::counted(const QString& key, qint64 count) const {
  return fill(count_text([this](const QString& k) { return t(k); }, key, count), "count", QString::number(count));
}

void CaseFindDialog::set_browse_status() {
  if (cases_list->count() == 0 && files_list->count() == 0)
    status_label->setText(t("Case find type hint"));
  else
    status_label->setText(
        fill(fill(t("Case find browse status"), "cases", counted("Case find case count", cases_list->count())),
             "files", counted("Case find recent file count", files_list->count())));
}

// No case is made current, so selected_workspace_id stays empty until the user picks one, and
// opening a case before that only shows a hint.
void CaseFindDialog::_show_browse_home() {
  clear_lists();
  selected_workspace_id.reset();
  selected_file_path.reset();
  selected_fingerprint.reset();
  showing_recent_files_ = true;
  cases_label->setText(t("Case find known cases label"));
  files_label->setText(t("Case find recent files label"));
  for (const sw::CaseSearchHit& hit : call_or(QList<sw::CaseSearchHit>{}, fn_.list_recent_cases))
    add_case_row(hit);
  show_recent_files_in_list();
  set_browse_status();
}

void CaseFindDialog::run_search() {
  // Enter or the search button can come before the timer has run out; stopping it avoids running
  // the same search a second time.
  debounce_timer->stop();
  const QString query = query_edit->text().trimmed();
  if (query.isEmpty()) {
    _show_browse_home();
    return;
  }
  clear_lists();
  files_label->setText(t("Case find files label"));
  cases_label->setText(t("Case find cases label"));
  selected_workspace_id.reset();
  selected_file_path.reset();
  selected_fingerprint.reset();
  // Has to be cleared before any file rows are added, as add_file_item() and retranslate_ui() both
  // depend on it.
  showing_recent_files_ = false;
  status_label->clear();
  const QList<sw::CaseSearchHit> hits = call_or(QList<sw::CaseSearchHit>{}, fn_.search_cases, query);
  for (const sw::CaseSearchHit& hit : hits) add_case_row(hit);
  if (hits.isEmpty()) {
    status_label->setText(t("Case find no results"));
    return;
  }
  status_label->setText(counted("Case find results count", hits.size()));
  // Triggers on_case_selected(), which sets selected_workspace_id and loads the first hit's files.
  cases_list->setCurrentRow(0);
}

// Returns a copy of the record, so the result stays valid after the list is rebuilt.
std::optional<sw::CaseSearchHit> CaseFindDialog::current_case() const {
  QListWidgetItem* item = cases_list->currentItem();
  if (!item) return std::nullopt;
  return item->data(kRecordRole).value<sw::CaseSearchHit>();
}

// Drops the previous case's files and file choice before looking at the new row, so a file can't
// remain chosen for another case.
void CaseFindDialog::on_case_selected() {
  {
    const QSignalBlocker block(files_list);
    files_list->clear();
  }
  selected_file_path.reset();
  selected_fingerprint.reset();
  const std::optional<sw::CaseSearchHit> hit = current_case();
  // With no current case the lower list returns to recent files if the query is blank, and stays
  // empty during a search.
  if (!hit) {
    selected_workspace_id.reset();
    if (query_edit->text().trimmed().isEmpty())
      show_recent_files_in_list();
    else
      files_label->setText(t("Case find files label"));
    return;
  }
  selected_workspace_id = hit->workspace_id;
  showing_recent_files_ = false;
  files_label->setText(fill(t("Case find files for"), "name", hit->name));
  const QList<sw::CaseFileEntry> files =
      call_or(QList<sw::CaseFileEntry>{}, fn_.list_files, hit->workspace_id);
  for (const sw::CaseFileEntry& entry : files) add_file_item(entry);
  if (!files.isEmpty()) {
    // Preselecting the first file lets the open button work at once.
    files_list->setCurrentRow(0);
    status_label->setText(
        fill(counted("Case find files count", files.size()), "case", hit->name));
  } else {
    status_label->setText(fill(t("Case find no files"), "name", hit->name));
  }
}

// Opens the current file if it is enabled and has a path. Otherwise it falls back to the case:
// with a case selected whose only file is missing, the button opens the case alone.
void CaseFindDialog::_accept_file() {
  QListWidgetItem* item = files_list->currentItem();
  if (item && (item->flags() & Qt::ItemIsEnabled)) {
    const sw::CaseFileEntry entry = item->data(kRecordRole).value<sw::CaseFileEntry>();
    if (entry.path && !entry.path->isEmpty()) {
      selected_file_path = entry.path;
      selected_fingerprint = entry.fingerprint;
      open_case_only = false;
      accept();
      return;
    }
  }
  if (selected_workspace_id) _accept_case_only();
}

void CaseFindDialog::_accept_case_only() {
  // With no case chosen the dialog stays open. A typed query is searched at once without waiting
  // for the timer; a blank one gives a hint.
  if (!selected_workspace_id) {
    if (query_edit->text().trimmed().isEmpty())
      status_label->setText(t("Case find select case hint"));
    else
      run_search();
    return;
  }
  // Cleared so the caller doesn't get a file along with open_case_only.
  selected_file_path.reset();
  selected_fingerprint.reset();
  open_case_only = true;
  accept();
}

// Finds the row by workspace id and stops quietly if it is no longer listed. Nothing changes until
// the user has confirmed and forget_case has returned true.
void CaseFindDialog::remove_case(const QString& workspace_id) {
  int row = -1;
  sw::CaseSearchHit hit;
  for (int i = 0; i < cases_list->count(); ++i) {
    const auto candidate = cases_list->item(i)->data(kRecordRole).value<sw::CaseSearchHit>();
    if (candidate.workspace_id == workspace_id) {
      row = i;
      hit = candidate;
      break;
    }
  }
  if (row < 0) return;
  // If the count can't be obtained it becomes 0 and the question leaves out the deadlines.
  const int count = call_or(0, fn_.count_case_deadlines, workspace_id);
  const QString body = count > 0 ? fill(counted("Case find remove deadlines body", count), "name", hit.name)
                                 : fill(t("Case find remove body"), "name", hit.name);
  platform::MessageRequest question;
  question.parent = this;
  question.icon = platform::MessageIcon::Question;
  question.title = t("Case find remove title");
  question.text = body;
  question.buttons = platform::StdButton::Yes | platform::StdButton::No;
  // No is the default, so a stray Enter does not remove the case.
  question.default_button = platform::StdButton::No;
  if (!platform::prompter().message(question).is(platform::StdButton::Yes)) return;
  // An unset or throwing callable counts as a refusal, so the row stays and the user is told.
  if (!call_or(false, fn_.forget_case, workspace_id)) {
    platform::prompter().warning(this, t("Case find remove title"), t("Case find remove failed"));
    return;
  }
  // An empty optional never equals an id, so this is false when no case is selected.
  const bool was_selected = selected_workspace_id == workspace_id;
  {
    // Taking out the current row moves the current item to a neighbour; unblocked, that would load
    // the neighbour's files during the removal. takeItem() hands over ownership, hence the delete.
    const QSignalBlocker block(cases_list);
    delete cases_list->takeItem(row);
  }
  // The listed files belonged to the removed case. Removing any other case leaves the selection
  // and its files alone.
  if (was_selected) {
    selected_workspace_id.reset();
    const QSignalBlocker block(files_list);
    files_list->clear();
  }
  status_label->setText(fill(t("Case find removed"), "name", hit.name));
}

void CaseFindDialog::on_import_cases_clicked() {
  // False, whether returned or caused by an exception, leaves the query and both lists as they
  // are.
  if (!call_or(false, fn_.import_cases)) return;
  {
    // An unblocked clear() would start the debounce timer and rebuild the same view again after
    // the explicit call below.
    const QSignalBlocker block(query_edit);
    query_edit->clear();
  }
  _show_browse_home();
  query_edit->setFocus();
}

// Works out the labels again from what the dialog shows, without calling the data callables. A
// current case comes first, then the recent view, and what remains is a search with no case
// selected. Counts are read from the lists, so they match the rows on screen.
void CaseFindDialog::retranslate_ui() {
  setWindowTitle(t("Case find title"));
  hint_label->setText(t("Case find hint"));
  search_button->setText(t("Case find search"));
  query_edit->setPlaceholderText(t("Case find placeholder"));
  open_file_button->setText(t("Case find open file"));
  open_case_button->setText(t("Case find open case"));
  import_button->setText(t("Import cases settings menu"));
  if (const std::optional<sw::CaseSearchHit> hit = current_case()) {
    cases_label->setText(t("Case find cases label"));
    files_label->setText(fill(t("Case find files for"), "name", hit->name));
    if (files_list->count() > 0)
      status_label->setText(fill(counted("Case find files count", files_list->count()), "case", hit->name));
    else
      status_label->setText(fill(t("Case find no files"), "name", hit->name));
  } else if (showing_recent_files_) {
    cases_label->setText(t("Case find known cases label"));
    files_label->setText(t("Case find recent files label"));
    set_browse_status();
  } else {
    cases_label->setText(t("Case find cases label"));
    files_label->setText(t("Case find files label"));
    status_label->setText(cases_list->count() > 0 ? counted("Case find results count", cases_list->count())
                                                  : t("Case find no results"));
  }
}
