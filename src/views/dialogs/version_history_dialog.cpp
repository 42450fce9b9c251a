/*
 * Lists document versions and passes the chosen one's id to the restore callback. Each row carries
 * its version id and fingerprint as item data, so a restore needs no look-up in the original list.
 * The dialog closes as accepted only when the callback reports success.
 */
#include "views/dialogs/version_history_dialog.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kVersionIdRole = Qt::UserRole;
constexpr int kFingerprintRole = Qt::UserRole + 1;

}  // namespace

VersionHistoryDialog::VersionHistoryDialog(Translator translate, const QString&,
                                           const QList<sw::DocumentVersion>& versions, RestoreFn restore_fn,
                                           ResolvePathFn, ThemeManager*, QWidget* parent)
    : QDialog(parent), translate_(std::move(translate)), restore_fn_(std::move(restore_fn)) {
  setWindowTitle(t("Version history title"));
  setModal(true);
  setLayoutDirection(Qt::RightToLeft);
  resize(480, 360);
  auto* layout = new QVBoxLayout(this);
  versions_list = new QListWidget(this);
  for (const sw::DocumentVersion& version : versions) {
    // A missing or empty label falls back to the first eight characters of the id, so
    // "0123456789ab" shows as "01234567". The full id is kept in the item data.
    const QString label = version.version_label && !version.version_label->isEmpty()
                              ? *version.version_label
                              : version.version_id.left(8);
    auto* item = new QListWidgetItem(
        label + QStringLiteral("  (") + version.lifecycle_status + QLatin1Char(')'), versions_list);
    item->setData(kVersionIdRole, version.version_id);
    item->setData(kFingerprintRole, version.document_fingerprint);
  }
  layout->addWidget(versions_list, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::RestoreDefaults | QDialogButtonBox::Close, this);
  // This standard button has the reset role, so the box neither accepts nor rejects on it and it
  // needs its own connection; Close arrives through rejected.
  restore_button = buttons->button(QDialogButtonBox::RestoreDefaults);
  restore_button->setText(t("Version history restore"));
  connect(restore_button, &QPushButton::clicked, this, &VersionHistoryDialog::_restore_selected);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

void VersionHistoryDialog::_restore_selected() {
  QListWidgetItem* item = versions_list->currentItem();
  if (!item) return;
  const QString version_id = item->data(kVersionIdRole).toString();
  if (version_id.isEmpty() || !restore_fn_) return;
  // On false the dialog stays open and restored_fingerprint stays unset.
  if (!restore_fn_(version_id)) return;
  restored_fingerprint = item->data(kFingerprintRole).toString();
  accept();
}
