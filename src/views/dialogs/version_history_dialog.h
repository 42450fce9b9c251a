/*
 * Declares a dialog that leaves the restore itself to a callback and reports the outcome through
 * restored_fingerprint.
 */
#pragma once
// The versions of one document of the active case; restores the chosen one.
#include <QDialog>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "smart_workspace/domain/document_records.h"

class QListWidget;
class QPushButton;
class ThemeManager;

class VersionHistoryDialog : public QDialog {
  Q_OBJECT
 public:
  using Translator = std::function<QString(const QString&)>;
  using RestoreFn = std::function<bool(const QString& version_id)>;
  using ResolvePathFn = std::function<std::optional<QString>(const QString& fingerprint)>;

  VersionHistoryDialog(Translator translate, const QString& document_name,
                       const QList<sw::DocumentVersion>& versions, RestoreFn restore_fn,
                       ResolvePathFn resolve_path_fn = nullptr, ThemeManager* theme_manager = nullptr,
                       QWidget* parent = nullptr);

  // Holds a value only after the restore callback returned true; stays empty when the user just
  // closes the dialog.
  std::optional<QString> restored_fingerprint;

  QListWidget* versions_list = nullptr;
  QPushButton* restore_button = nullptr;

 private:
  void _restore_selected();
  // Without a translator the key itself is shown.
  QString t(const QString& key) const { return translate_ ? translate_(key) : key; }

  Translator translate_;
  // Its result decides whether the dialog closes; with no callback set, the restore button does
  // nothing.
  RestoreFn restore_fn_;
};
