#pragma once
// Every body that travels to the workspace cloud, and the case matching both sync
// directions share: the folder key that stays the same for one case folder on every
// system, and the resolution of a remote case id to a local case.
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

#include "smart_workspace/domain/deadline.h"
#include "smart_workspace/infrastructure/persistence/local_store.h"

namespace sw {

// {"case_name", "case_folder_path", "case_folder_key"}, each null when absent.
QJsonObject build_case_sync_fields(const std::optional<QString>& case_name,
                                   const std::optional<QString>& case_folder_path);

// The deadline payload, with its origin-device fields (left out without any device id)
// and case fields. The store's device directory names devices other than this one.
QJsonObject deadline_to_sync_payload(const Deadline& deadline, const std::optional<QString>& case_name,
                                     const std::optional<QString>& case_folder_path, const LocalStore& store);

// The folder's last component, case-folded; "\" and "/" alike; absent when nothing is left.
std::optional<QString> case_folder_sync_key(const std::optional<QString>& folder_path);

// A leading "~" expanded to the home folder; the path otherwise as given.
QString expand_home(const QString& path);

// The account's cases as the resolution reads them, loaded once for a batch of
// changes; cases created or renamed during the batch are told to it.
class LocalCaseIndex {
 public:
  explicit LocalCaseIndex(const LocalStore& store);
  bool has(const QString& workspace_id) const { return names_.contains(workspace_id); }
  std::optional<QString> name_of(const QString& workspace_id) const;
  void note_case(const QString& workspace_id, const QString& name, const std::optional<QString>& folder_path);
  // Exactly one case with that folder key, or that case-folded name; else absent.
  std::optional<QString> unique_by_key(const QString& key) const;
  std::optional<QString> unique_by_name(const QString& folded_name) const;

 private:
  void add(const QString& workspace_id, const QString& name, const std::optional<QString>& folder_path);
  void drop(const QString& workspace_id);
  QHash<QString, QString> names_;        // id -> name
  QHash<QString, QString> keys_of_;      // id -> folder key
  QHash<QString, QStringList> by_key_;   // folder key -> ids
  QHash<QString, QStringList> by_name_;  // folded name -> ids
};

// The local case for a remote case id: the same id; else a case folder link with
// exactly that path; else the one case whose folder has that key; else the one case
// of that name; else the remote id itself (empty when none was given).
QString resolve_local_workspace_id(const LocalStore& store, const QString& remote_workspace_id,
                                   const std::optional<QString>& case_name = std::nullopt,
                                   const std::optional<QString>& case_folder_path = std::nullopt,
                                   const std::optional<QString>& case_folder_key = std::nullopt,
                                   const LocalCaseIndex* index = nullptr);

}  // namespace sw
