/*
 * Builds the case and deadline JSON for the cloud and maps a remote case id to a local case.
 * Folder keys made here come from case_folder_sync_key, so one case folder can be matched although
 * its full path differs between machines. LocalCaseIndex files each case by id, folder key and
 * folded name, and remembers what it filed so that the entries can be taken out again.
 * resolve_local_workspace_id goes from the strongest evidence to the weakest and uses the index
 * for the last two steps.
 */
#include "smart_workspace/infrastructure/cloud/cloud_payloads.h"

#include <QDir>

#include "platform/format_rules.h"
#include "platform/paths.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/domain/ids.h"
#include "smart_workspace/infrastructure/persistence/device_directory.h"
#include "smart_workspace/infrastructure/persistence/folder_link_repository.h"
#include "smart_workspace/infrastructure/persistence/workspace_repository.h"

namespace sw {

namespace {

QJsonValue text_or_null(const std::optional<QString>& value) {
  return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// A blank path becomes absent. Trimming comes first because expand_home recognises "~" only as the
// first character; " ~/cases//a/ " ends as the home folder plus "/cases/a".
std::optional<QString> normal_folder_path(const std::optional<QString>& path) {
  if (!path) return std::nullopt;
  const QString trimmed = path->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return QDir::cleanPath(expand_home(trimmed));
}

// Filing, removal and lookup by name must share this folding, or entries would be missed: " Lease
// " and "LEASE" both become "lease".
QString folded_name(const QString& name) { return platform::casefold(name.trimmed()); }

}  // namespace

QString expand_home(const QString& path) {
  if (path == QLatin1String("~")) return platform::home_dir();
  // mid(1) keeps the slash, so "~/a" becomes home plus "/a". A form such as "~other/a" is returned
  // unchanged.
  if (path.startsWith(QLatin1String("~/"))) return platform::home_dir() + path.mid(1);
  return path;
}

QJsonObject build_case_sync_fields(const std::optional<QString>& case_name,
                                   const std::optional<QString>& case_folder_path) {
  std::optional<QString> name;
  if (case_name && !case_name->trimmed().isEmpty()) name = case_name->trimmed();
  const auto folder = normal_folder_path(case_folder_path);
  // The key is taken from the normalised folder, so a path of "~" yields the home folder's own
  // name and not "~".
  return QJsonObject{{"case_name", text_or_null(name)},
                     {"case_folder_path", text_or_null(folder)},
                     {"case_folder_key", text_or_null(case_folder_sync_key(folder))}};
}

QJsonObject deadline_to_sync_payload(const Deadline& deadline, const std::optional<QString>& case_name,
                                     const std::optional<QString>& case_folder_path,
                                     const LocalStore& store) {
  // An empty entity id counts as absent, and the deadline's own id takes its place.
  const QString entity_id =
      deadline.entity_id && !deadline.entity_id->isEmpty() ? *deadline.entity_id : deadline.deadline_id;
  QJsonObject payload{{"entity_id", entity_id},
                      {"deadline_id", deadline.deadline_id},
                      {"workspace_id", deadline.workspace_id},
                      {"title", deadline.title},
                      {"due_at", format_datetime(deadline.due_at)},
                      {"is_completed", deadline.is_completed},
                      {"timezone", deadline.timezone.isEmpty() ? QStringLiteral("UTC") : deadline.timezone},
                      {"version", deadline.version},
                      {"updated_at", format_datetime(deadline.updated_at)},
                      {"deleted_at", text_or_null(format_datetime(deadline.deleted_at))}};

  const std::optional<QString> local_id = local_device_id();
  // A deadline with no recorded device is credited to this one.
  std::optional<QString> device_id =
      deadline.device_id && !deadline.device_id->isEmpty() ? deadline.device_id : local_id;
  if (device_id) {
    payload.insert("device_id", *device_id);
    // This device describes itself from local values; the directory is read only for other
    // devices.
    if (local_id && *device_id == *local_id) {
      payload.insert("device_name", local_device_label());
      payload.insert("device_platform", local_device_platform());
    } else {
      std::optional<DeviceInfo> info;
      try {
        info = DeviceDirectory(store).describe(device_id);
      } catch (const std::exception&) {
        info.reset();  // an unknown device travels with null name and platform
      }
      // A default QJsonValue is null, so the name and platform keys stay in the payload even when
      // nothing is known.
      payload.insert("device_name", info ? QJsonValue(info->label) : QJsonValue());
      payload.insert("device_platform",
                     info && !info->platform.isEmpty() ? QJsonValue(info->platform) : QJsonValue());
    }
  }
  const QJsonObject fields = build_case_sync_fields(case_name, case_folder_path);
  for (auto it = fields.begin(); it != fields.end(); ++it) payload.insert(it.key(), it.value());
  return payload;
}

// "C:\Cases\Lease 12\" becomes "C:/Cases/Lease 12", whose last part gives "lease 12". A path of
// slashes alone has no key.
std::optional<QString> case_folder_sync_key(const std::optional<QString>& folder_path) {
  if (!folder_path) return std::nullopt;
  QString path = folder_path->trimmed();
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  if (path.isEmpty()) return std::nullopt;
  QString key = path.section(QLatin1Char('/'), -1).trimmed();
  // The last part is blank when it holds only spaces: "/a/ /" is cut to "/a/ ", and the walk
  // backwards then settles on "a".
  if (key.isEmpty()) {
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (auto it = parts.crbegin(); it != parts.crend(); ++it)
      if (!it->trimmed().isEmpty()) {
        key = it->trimmed();
        break;
      }
  }
  if (key.isEmpty()) return std::nullopt;
  return platform::casefold(key);
}

// Loads the cases once; later changes reach the index only through note_case.
LocalCaseIndex::LocalCaseIndex(const LocalStore& store) {
  for (const Workspace& w : WorkspaceRepository(store).list_all())
    add(w.workspace_id(), w.metadata.name, get_folder_path(w.metadata.description));
}

std::optional<QString> LocalCaseIndex::name_of(const QString& workspace_id) const {
  const auto it = names_.constFind(workspace_id);
  if (it == names_.constEnd()) return std::nullopt;
  return *it;
}

// The old entries must go first. Otherwise a former name would still match, and noting an
// unchanged case would list its id twice and make it look ambiguous.
void LocalCaseIndex::note_case(const QString& workspace_id, const QString& name,
                               const std::optional<QString>& folder_path) {
  drop(workspace_id);
  add(workspace_id, name, folder_path);
}

void LocalCaseIndex::add(const QString& workspace_id, const QString& name,
                         const std::optional<QString>& folder_path) {
  names_.insert(workspace_id, name);
  if (const auto key = case_folder_sync_key(folder_path)) {
    keys_of_.insert(workspace_id, *key);
    by_key_[*key].append(workspace_id);
  }
  const QString folded = folded_name(name);
  // A case with a blank name is not filed by name but is still found by id.
  if (!folded.isEmpty()) by_name_[folded].append(workspace_id);
}

void LocalCaseIndex::drop(const QString& workspace_id) {
  // take gives an empty string for an unknown id, so dropping a case not yet filed changes
  // nothing. This must run before add overwrites the old name and key.
  const auto name = names_.take(workspace_id);
  if (const QString key = keys_of_.take(workspace_id); !key.isEmpty()) by_key_[key].removeAll(workspace_id);
  const QString folded = folded_name(name);
  if (!folded.isEmpty()) by_name_[folded].removeAll(workspace_id);
}

// Two case folders both called "contract" share one key, so neither is chosen. An unknown key
// gives an empty list and the same absent result.
std::optional<QString> LocalCaseIndex::unique_by_key(const QString& key) const {
  const QStringList ids = by_key_.value(key);
  if (ids.size() != 1) return std::nullopt;
  return ids.first();
}

std::optional<QString> LocalCaseIndex::unique_by_name(const QString& folded) const {
  const QStringList ids = by_name_.value(folded);
  if (ids.size() != 1) return std::nullopt;
  return ids.first();
}

QString resolve_local_workspace_id(const LocalStore& store, const QString& remote_workspace_id,
                                   const std::optional<QString>& case_name,
                                   const std::optional<QString>& case_folder_path,
                                   const std::optional<QString>& case_folder_key,
                                   const LocalCaseIndex* index) {
  const QString remote = remote_workspace_id.trimmed();
  // With an index the id is checked in memory, so a case created during the batch must have been
  // noted there; without one the repository is asked.
  if (!remote.isEmpty() && (index ? index->has(remote) : WorkspaceRepository(store).exists(remote)))
    return remote;

  if (case_folder_path && !case_folder_path->trimmed().isEmpty()) {
    const QString expanded = expand_home(case_folder_path->trimmed());
    QString resolved = platform::resolve_path(expanded);
    // If the path resolves to nothing, the expanded text is still tried against the links.
    if (resolved.isEmpty()) resolved = expanded;
    if (const auto link = FolderLinkRepository(store).find_by_path(resolved)) return link->workspace_id;
  }

  std::optional<QString> key;
  // A key that was sent wins over one derived from the path. It is only trimmed, not folded, so it
  // matches only if it was folded already.
  if (case_folder_key && !case_folder_key->trimmed().isEmpty())
    key = case_folder_key->trimmed();
  else
    key = case_folder_sync_key(case_folder_path);
  std::optional<LocalCaseIndex> own;
  // Without a caller's index, one is loaded at the first key or name lookup and kept for the
  // second. A match by id or link avoids that load.
  auto cases = [&]() -> const LocalCaseIndex& {
    if (index) return *index;
    if (!own) own.emplace(store);
    return *own;
  };
  if (key)
    if (const auto hit = cases().unique_by_key(*key)) return *hit;

  if (case_name) {
    const QString folded = folded_name(*case_name);
    if (!folded.isEmpty())
      if (const auto hit = cases().unique_by_name(folded)) return *hit;
  }
  // The result may be an id that no local case has, so the caller cannot take it as proof that the
  // case exists.
  return remote;
}

}  // namespace sw
