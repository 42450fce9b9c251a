/*
 * Lets the user pick a container folder, lists the folders a preview finds in it as tickable rows,
 * and registers the ticked ones as cases through the service. Picking a folder stores its path and
 * loads the preview, whose result map then decides the row texts, the warning, the counts and
 * whether registering is possible. Each row carries its own item map, so registering and
 * retranslating work from the list without asking the service again. A refused or failed
 * registration leaves the dialog open, and one that returns no error reports its totals and closes
 * it.
 */
#include "smart_workspace/presentation/views/dialogs/import_cases_from_folder_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "core/settings/theme_manager.h"
#include "core/ui/style_builder.h"
#include "platform/log.h"
#include "platform/prompter.h"
#include "smart_workspace/application/workspace_service.h"
#include "translations/translation_manager.h"

namespace {

// Used only to fill in the "too many" message when the service's answer names no maximum; it
// limits nothing by itself.
constexpr int kDefaultMaxCases = 200;

}  // namespace

// Builds the widgets without text and leaves wording and colours to the last two calls, which need
// every label, button and the list to exist already.
ImportCasesFromFolderDialog::ImportCasesFromFolderDialog(Translator translate,
                                                         std::shared_ptr<sw::WorkspaceService> service,
                                                         ThemeManager* theme_manager, QWidget* parent)
    : QDialog(parent),
      translate_(std::move(translate)),
      service_(std::move(service)),
      theme_manager_(theme_manager) {
  setModal(true);
  // Child widgets inherit this direction, so the rows of buttons run from the right whatever
  // language the texts are in.
  setLayoutDirection(Qt::RightToLeft);
  setMinimumSize(640, 560);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->setSpacing(12);

  heading_label = new QLabel(this);
  heading_label->setObjectName(QStringLiteral("importCasesHeading"));
  layout->addWidget(heading_label);
  intro_label = new QLabel(this);
  intro_label->setWordWrap(true);
  layout->addWidget(intro_label);
  rules_label = new QLabel(this);
  rules_label->setObjectName(QStringLiteral("importCasesRules"));
  rules_label->setWordWrap(true);
  layout->addWidget(rules_label);

  auto* pick_row = new QHBoxLayout;
  container_label = new QLabel(this);
  container_label->setWordWrap(true);
  pick_row->addWidget(container_label, 1);
  choose_button = new QPushButton(this);
  // Push buttons in a dialog are auto-default unless told otherwise; turning it off keeps Enter
  // from opening the folder picker.
  choose_button->setAutoDefault(false);
  connect(choose_button, &QPushButton::clicked, this, &ImportCasesFromFolderDialog::choose_folder);
  pick_row->addWidget(choose_button);
  layout->addLayout(pick_row);

  warning_label = new QLabel(this);
  warning_label->setObjectName(QStringLiteral("importCasesWarning"));
  warning_label->setWordWrap(true);
  warning_label->hide();
  layout->addWidget(warning_label);

  list_caption = new QLabel(this);
  layout->addWidget(list_caption);
  list = new QListWidget(this);
  list->setObjectName(QStringLiteral("importCasesList"));
  // itemChanged fires for a changed text or flag as well as for a tick, which is why the methods
  // that edit many rows block the list's signals and refresh the button once themselves.
  connect(list, &QListWidget::itemChanged, this, [this] { _update_register_button_state(); });
  layout->addWidget(list, 1);

  auto* select_row = new QHBoxLayout;
  select_all_button = new QPushButton(this);
  select_none_button = new QPushButton(this);
  for (QPushButton* button : {select_all_button, select_none_button}) {
    button->setAutoDefault(false);
    select_row->addWidget(button);
  }
  select_row->addStretch(1);
  connect(select_all_button, &QPushButton::clicked, this, &ImportCasesFromFolderDialog::select_all);
  connect(select_none_button, &QPushButton::clicked, this, &ImportCasesFromFolderDialog::select_none);
  layout->addLayout(select_row);

  status_label = new QLabel(this);
  status_label->setWordWrap(true);
  layout->addWidget(status_label);

  auto* buttons = new QDialogButtonBox(this);
  register_button = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
  // Stays off until a loaded preview has at least one ticked row.
  register_button->setEnabled(false);
  cancel_button = buttons->addButton(QString(), QDialogButtonBox::RejectRole);
  // Registering asks first and closes the dialog only when it went through.
  connect(register_button, &QPushButton::clicked, this, &ImportCasesFromFolderDialog::register_cases);
  connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
  layout->addWidget(buttons);

  retranslate_ui();
  apply_theme(style::colors_of(theme_manager_));
}

// A cancelled picker returns an empty path, and the current container, its preview and its ticks
// then stay as they are.
void ImportCasesFromFolderDialog::choose_folder() {
  platform::FileRequest request;
  request.parent = this;
  request.caption = t("Import cases choose folder");
  request.directory = QDir::homePath();
  const QString chosen = platform::prompter().existing_directory(request);
  if (chosen.isEmpty()) return;
  set_container(chosen);
}

// The folder is not checked here; the preview reports one that cannot be used. Setting the same
// folder again reloads it and ticks every selectable row afresh.
void ImportCasesFromFolderDialog::set_container(const QString& folder) {
  container_path_ = folder;
  container_label->setText(t("Import cases folder selected").replace(QStringLiteral("{folder}"), folder));
  _load_preview();
}

// False before a preview is loaded and also when the map lacks the key, since an invalid QVariant
// converts to false.
bool ImportCasesFromFolderDialog::_parent_is_case() const {
  return preview_ && preview_->value(QStringLiteral("parent_is_case")).toBool();
}

// Returns an empty string both for no preview and for an error code it does not know, so callers
// that have seen an error must supply the general text themselves.
QString ImportCasesFromFolderDialog::_preview_error_text() const {
  if (!preview_) return {};
  const QString error = preview_->value(QStringLiteral("error")).toString();
  if (error == QLatin1String("not_a_folder")) return t("Import cases error not folder");
  if (error == QLatin1String("list_failed")) return t("Import cases error list failed");
  return {};
}

// The order of the tests decides which reason wins when several apply: an already registered
// folder inside a container that is itself a case reads as already registered, while an unreadable
// one there reads as blocked by its parent. A row without a known reason counts as new.
QString ImportCasesFromFolderDialog::_row_text(const QVariantMap& item) const {
  QString name = item.value(QStringLiteral("name")).toString();
  // An item without a name shows the last part of its path: "/cases/042" gives "042".
  if (name.isEmpty()) name = QFileInfo(item.value(QStringLiteral("path")).toString()).fileName();
  const QString reason = item.value(QStringLiteral("skip_reason")).toString();
  QString key;
  if (item.value(QStringLiteral("already_registered")).toBool())
    key = QStringLiteral("Import cases item already");
  else if (reason == QLatin1String("hidden"))
    key = QStringLiteral("Import cases item hidden");
  else if (reason == QLatin1String("parent_is_case") || _parent_is_case())
    key = QStringLiteral("Import cases item blocked parent");
  else if (reason == QLatin1String("unreadable"))
    key = QStringLiteral("Import cases item unreadable");
  else if (reason == QLatin1String("other_account"))
    key = QStringLiteral("Import cases item other account");
  else
    key = QStringLiteral("Import cases item new");
  return t(key).replace(QStringLiteral("{name}"), name);
}

// Takes the number of rows that can be ticked, not of those ticked now, so the line does not
// change as the user ticks and unticks.
void ImportCasesFromFolderDialog::_show_count_status(int selectable, int total) {
  status_label->setText(counted_parts_text(
      [this](const QString& key) { return t(key); }, QStringLiteral("Import cases preview status"),
      {{QStringLiteral("selectable"), QStringLiteral("Import cases ready count"), selectable},
       {QStringLiteral("total"), QStringLiteral("Import cases listed count"), total}}));
}

// Clears the old rows, warning and preview before asking the service, so a failure leaves an empty
// list and a disabled button rather than rows of the previous folder.
void ImportCasesFromFolderDialog::_load_preview() {
  {
    const QSignalBlocker blocker(list);
    list->clear();
  }
  warning_label->hide();
  register_button->setEnabled(false);
  preview_.reset();
  if (container_path_.isEmpty()) return;

  try {
    // A missing service gives the same error map as a caught exception, so one branch below
    // handles both.
    preview_ = service_ ? service_->preview_case_roots_in_container(container_path_)
                        : QVariantMap{{QStringLiteral("error"), QStringLiteral("list_failed")}};
  } catch (const std::exception& e) {
    platform::log("IMPORT", "preview failed: " + QString::fromUtf8(e.what()));
    preview_ = QVariantMap{{QStringLiteral("error"), QStringLiteral("list_failed")}};
  }
  // The presence of the key is enough, whatever its value; an unknown code gets the general "list
  // failed" text.
  if (preview_->contains(QStringLiteral("error"))) {
    const QString error = _preview_error_text();
    status_label->setText(error.isEmpty() ? t("Import cases error list failed") : error);
    return;
  }

  const bool parent_is_case = _parent_is_case();
  if (parent_is_case) {
    warning_label->setText(t("Import cases parent is case warning"));
    warning_label->show();
  }
  int checked = 0;
  {
    // Setting flags and ticks on rows already in the list would emit itemChanged each time and
    // rescan a half-built list; the single call after the loop replaces those.
    const QSignalBlocker blocker(list);
    for (const QVariant& value : preview_->value(QStringLiteral("items")).toList()) {
      const QVariantMap item = value.toMap();
      // Passing the list as parent appends the row and makes the list its owner, so clear()
      // deletes it.
      auto* row = new QListWidgetItem(_row_text(item), list);
      // The whole map is kept because register_cases() reads the path from it and retranslate_ui()
      // builds the label again from it.
      row->setData(Qt::UserRole, item);
      row->setToolTip(item.value(QStringLiteral("path")).toString());
      if (item.value(QStringLiteral("selectable")).toBool() && !parent_is_case) {
        // The checkable flag doubles as the mark of a row that may be registered: the tick
        // buttons, the button state and register_cases() all test it.
        row->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        row->setCheckState(Qt::Checked);
        ++checked;
      } else {
        row->setFlags(Qt::NoItemFlags);
      }
    }
  }
  // With five items of which two are not selectable this shows 3 and 5; if the container is itself
  // a case it shows 0 and 5.
  _show_count_status(checked, list->count());
  _update_register_button_state();
}

// Must run after any change made to the rows with signals blocked. The scan stops at the first
// ticked row, as one is enough.
void ImportCasesFromFolderDialog::_update_register_button_state() {
  bool any_checked = false;
  for (int i = 0; i < list->count() && !any_checked; ++i) {
    const QListWidgetItem* row = list->item(i);
    any_checked = (row->flags() & Qt::ItemIsUserCheckable) && row->checkState() == Qt::Checked;
  }
  if (_parent_is_case() || !any_checked) {
    register_button->setEnabled(false);
    return;
  }
  // Reached only when the container is not a case, so the parent warning is never hidden while it
  // applies.
  warning_label->hide();
  register_button->setEnabled(true);
}

// Rows without the checkable flag are passed over, because setting a check state on one would give
// it a check box.
void ImportCasesFromFolderDialog::select_all() {
  {
    const QSignalBlocker blocker(list);
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->flags() & Qt::ItemIsUserCheckable) list->item(i)->setCheckState(Qt::Checked);
  }
  _update_register_button_state();
}

void ImportCasesFromFolderDialog::select_none() {
  {
    const QSignalBlocker blocker(list);
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->flags() & Qt::ItemIsUserCheckable) list->item(i)->setCheckState(Qt::Unchecked);
  }
  _update_register_button_state();
}

// Collects the ticked paths, asks, then registers them in one call. A "too many" answer keeps the
// ticks so the user can remove some; the other errors reload the preview, which ticks all
// selectable rows again.
void ImportCasesFromFolderDialog::register_cases() {
  if (container_path_.isEmpty()) return;
  QStringList paths;
  for (int i = 0; i < list->count(); ++i) {
    const QListWidgetItem* row = list->item(i);
    if ((row->flags() & Qt::ItemIsUserCheckable) && row->checkState() == Qt::Checked)
      paths << row->data(Qt::UserRole).toMap().value(QStringLiteral("path")).toString();
  }
  const QString title = t("Import cases settings title");
  // The button is off when nothing is ticked, so this matters when the method is called some other
  // way.
  if (paths.isEmpty()) {
    platform::prompter().information(this, title, t("Import cases none selected"));
    return;
  }
  const platform::StdButton answer = platform::prompter().question(
      this, t("Import cases confirm title"),
      count_text([this](const QString& key) { return t(key); }, "Import cases confirm body", paths.size())
          .replace(QStringLiteral("{count}"), QString::number(paths.size())),
      platform::StdButton::Yes | platform::StdButton::No, platform::StdButton::No);
  // Any answer but Yes leaves before anything has changed, with the ticks intact.
  if (answer != platform::StdButton::Yes) return;

  register_button->setEnabled(false);
  status_label->setText(t("Import cases working"));
  QVariantMap result;
  try {
    // Thrown inside the try so that a missing service is logged and ends in the generic failure
    // message like any other exception.
    if (!service_) throw std::runtime_error("no case service");
    result = service_->register_case_roots_from_container(container_path_, paths);
  } catch (const std::exception& e) {
    platform::log("IMPORT", "registration failed: " + QString::fromUtf8(e.what()));
    result = QVariantMap{{QStringLiteral("error"), QStringLiteral("failed")}};
  }

  const QString error = result.value(QStringLiteral("error")).toString();
  if (error == QLatin1String("parent_is_case")) {
    platform::prompter().warning(this, title, t("Import cases parent is case warning"));
    // The preview on screen no longer matches what the service found, so it is loaded again and
    // the rows become blocked if the container is still reported as a case.
    _load_preview();
    return;
  }
  if (error == QLatin1String("too_many")) {
    // Both numbers have fallbacks: an answer holding only the error code, with 230 folders ticked,
    // is reported as 230 against 200.
    const int count = result.value(QStringLiteral("count"), int(paths.size())).toInt();
    const int maximum = result.value(QStringLiteral("max_cases"), kDefaultMaxCases).toInt();
    platform::prompter().warning(this, title,
                                 t("Import cases too many")
                                     .replace(QStringLiteral("{count}"), QString::number(count))
                                     .replace(QStringLiteral("{max}"), QString::number(maximum)));
    register_button->setEnabled(true);
    return;
  }
  if (!error.isEmpty()) {
    platform::prompter().warning(this, title, t("Import cases failed generic"));
    _load_preview();
    return;
  }
  // A key missing from the result counts as 0, since an invalid QVariant gives an empty list.
  const auto length = [&](const char* key) { return result.value(QString::fromLatin1(key)).toList().size(); };
  // Which folders another account's cases kept out, by name: those the preview
  // listed (never selectable, so not in the result) and any that became one since.
  QStringList others;
  // Kept so that a folder the service already counted as skipped is not added a second time below.
  QStringList skipped_paths;
  for (const QVariant& value : result.value(QStringLiteral("skipped")).toList())
    skipped_paths << value.toMap().value(QStringLiteral("path")).toString();
  qsizetype skipped = skipped_paths.size();
  QVariantList kept_out = preview_ ? preview_->value(QStringLiteral("items")).toList() : QVariantList();
  kept_out += result.value(QStringLiteral("skipped")).toList();
  for (const QVariant& value : kept_out) {
    const QVariantMap item = value.toMap();
    // The two sources name the field differently: entries of the result carry "reason", items of
    // the preview "skip_reason".
    const QString reason = item.value(item.contains(QStringLiteral("reason")) ? QStringLiteral("reason")
                                                                              : QStringLiteral("skip_reason"))
                               .toString();
    const QString path = item.value(QStringLiteral("path")).toString();
    const QString named = QStringLiteral("\"%1\"").arg(path);
    if (reason != QLatin1String("other_account") || others.contains(named)) continue;
    others << named;
    // Example: the service skipped A and the preview had listed B, both held by another account.
    // The count starts at 1 for A, B raises it to 2, and A, already among the skipped paths, adds
    // nothing.
    if (!skipped_paths.contains(path)) ++skipped;
  }
  QString done = t("Import cases done")
                     .replace(QStringLiteral("{created}"), QString::number(length("created")))
                     .replace(QStringLiteral("{skipped}"), QString::number(skipped))
                     .replace(QStringLiteral("{failed}"), QString::number(length("failed")));
  if (!others.isEmpty())
    done +=
        QStringLiteral("\n\n") + t("Import cases skipped other account")
                                     .replace(QStringLiteral("{folders}"), others.join(QLatin1Char('\n')));
  platform::prompter().information(this, title, done);
  // Also reached when some folders are in the "failed" list; their number is then in the message
  // just shown.
  accept();
}

// Rewrites every text from the stored preview and row maps without asking the service again, so
// the user's ticks survive. The constructor calls it before any preview exists, and it then stops
// after the fixed texts.
void ImportCasesFromFolderDialog::retranslate_ui() {
  setWindowTitle(t("Import cases settings title"));
  heading_label->setText(t("Import cases settings heading"));
  intro_label->setText(t("Import cases settings intro"));
  rules_label->setText(t("Import cases settings rules"));
  container_label->setText(
      container_path_.isEmpty()
          ? t("Import cases no folder")
          : t("Import cases folder selected").replace(QStringLiteral("{folder}"), container_path_));
  choose_button->setText(t("Import cases choose folder"));
  list_caption->setText(t("Import cases preview label"));
  select_all_button->setText(t("Import cases select all"));
  select_none_button->setText(t("Import cases select none"));
  register_button->setText(t("Import cases register"));
  cancel_button->setText(t("Cancel"));
  if (!preview_) return;

  const bool parent_is_case = _parent_is_case();
  warning_label->setText(t("Import cases parent is case warning"));
  warning_label->setVisible(parent_is_case);
  if (preview_->contains(QStringLiteral("error"))) {
    const QString error = _preview_error_text();
    status_label->setText(error.isEmpty() ? t("Import cases error list failed") : error);
  } else {
    int selectable = 0;
    // Counts by the same rule _load_preview() uses for ticking, so the numbers match those shown
    // on loading even if the user has since unticked rows.
    for (const QVariant& value : preview_->value(QStringLiteral("items")).toList())
      selectable += value.toMap().value(QStringLiteral("selectable")).toBool() && !parent_is_case;
    _show_count_status(selectable, list->count());
  }
  {
    // setText() emits itemChanged too, so the signals are held back until all rows have their new
    // text.
    const QSignalBlocker blocker(list);
    for (int i = 0; i < list->count(); ++i) {
      QListWidgetItem* row = list->item(i);
      const QVariantMap item = row->data(Qt::UserRole).toMap();
      row->setText(_row_text(item));
      row->setToolTip(item.value(QStringLiteral("path")).toString());
    }
  }
  _update_register_button_state();
}

// The "#" selectors match the object names given in the constructor; renaming one there without
// changing it here drops its styling with no error.
void ImportCasesFromFolderDialog::apply_theme(const ThemeColors& colors) {
  setStyleSheet(style::build(
      QStringLiteral("QDialog { background: @surface; color: @text_primary; }QLabel { color: @text_primary; }"
                     "QLabel#importCasesHeading { font-size: 16px; font-weight: bold; }"
                     "QLabel#importCasesRules { color: @text_secondary; font-size: 13px; }"
                     "QLabel#importCasesWarning { color: @danger; font-weight: 600; }"
                     "QListWidget#importCasesList { background: @background; border: 1px solid @border; "
                     "border-radius: 8px; padding: 4px; font-size: 14px; }"
                     "QListWidget#importCasesList::item { padding: 8px 10px; min-height: 28px; }"),
      colors));
}
