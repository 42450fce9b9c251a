// Case service: following a document to its new digest after a save, and where a
// document that is not on this machine was last seen.
#include <QFileInfo>

#include "platform/errors.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/domain/document_kinds.h"
#include "smart_workspace/infrastructure/persistence/sql.h"

namespace sw {

namespace {

#define ACTIVE_LINK "(unlinked_at IS NULL OR unlinked_at = '')"

bool has_row(SQLite::Statement&& st) { return st.executeStep(); }

// The digest the file had before this save, which tells which of the case's links is
// its own; read before the new digest is recorded for the path.
std::optional<QString> digest_before_save(const FingerprintPathRepository& paths, const QString& saved_path,
                                          const std::optional<QString>& previous_path) {
  std::optional<QString> previous;
  if (previous_path && !previous_path->isEmpty()) previous = paths.get_fingerprint_for_path(*previous_path);
  if (!previous) previous = paths.get_fingerprint_for_path(saved_path);
  // A further file of a document's bytes is not its known path, yet is the document.
  if (!previous) previous = paths.fingerprint_seen_at(saved_path);
  return previous;
}

// Whether the file lies in one of the case's linked folders or under its folder marker.
bool case_folders_hold(const FolderLinkRepository& folder_links, const QString& workspace_id,
                       const Workspace& workspace, const QString& saved_path) {
  if (folder_links.file_is_under_workspace_folders(workspace_id, saved_path)) return true;
  const auto marker = get_folder_path(workspace.metadata.description);
  if (!marker) return false;
  const auto folder = resolve_existing_or_not(*marker);
  const auto file = resolve_existing_or_not(saved_path);
  return folder && file && folder_contains(*folder, *file);
}

// Another relink of the same save (the folder sync meeting the new bytes) may have
// moved the link since it was read: then its work is done, and the link on the new
// digest is this one, not another document of the same bytes to give way to. The case
// the link is in then.
std::optional<QString> case_of_link_moved_to(SQLite::Database& db, const QString& link_id,
                                             const QString& new_digest) {
  auto row = sql::query(db,
                        "SELECT document_fingerprint, workspace_id FROM workspace_documents"
                        " WHERE link_id = ? AND " ACTIVE_LINK,
                        link_id);
  if (row.executeStep() && sql::text(row.getColumn(0)) == new_digest) return sql::text(row.getColumn(1));
  return std::nullopt;
}

// The document's own link follows its new bytes; when they equal another document of
// the case, that link stays and this one goes.
void follow_own_link(SQLite::Database& db, const QString& link_id, bool bytes_in_case,
                     const QString& new_digest, const QString& name, const QString& now) {
  if (bytes_in_case) {
    sql::exec(db, "UPDATE workspace_documents SET unlinked_at = ?, is_primary = 0 WHERE link_id = ?", now,
              link_id);
    return;
  }
  sql::exec(db,
            "UPDATE workspace_documents SET document_fingerprint = ?, display_name = ?, last_seen_at = ?,"
            " is_missing = 0 WHERE link_id = ?",
            new_digest, name, now, link_id);
}

// Bytes no case links yet become a document of the case, after its others.
void link_if_unlinked_anywhere(SQLite::Database& db, const QString& workspace_id, const QString& new_digest,
                               const QString& name, const QString& saved_path, const QString& now) {
  const bool linked_anywhere = has_row(sql::query(
      db, "SELECT 1 FROM workspace_documents WHERE document_fingerprint = ? AND " ACTIVE_LINK, new_digest));
  if (linked_anywhere) return;
  const auto [mime, index] = classify_path(saved_path);
  auto st = sql::query(db,
                       "SELECT COALESCE(MAX(sort_order) + 1, 0) FROM workspace_documents WHERE "
                       "workspace_id = ? AND " ACTIVE_LINK,
                       workspace_id);
  st.executeStep();
  const int sort_order = st.getColumn(0).getInt();
  sql::exec(db,
            "INSERT INTO workspace_documents (link_id, workspace_id, document_fingerprint, display_name,"
            " is_primary, sort_order, added_at, mime_kind, index_kind, last_seen_at, is_missing, unlinked_at)"
            " VALUES (?, ?, ?, ?, 0, ?, ?, ?, ?, ?, 0, NULL)",
            new_id(), workspace_id, new_digest, name, sort_order, now, mime, index, now);
}

// The saved document becomes the case's primary one. The case's id after it: the
// earliest cases were keyed by their document's digest and follow it, unless another
// case already has these bytes as its primary document (this one waits then).
QString take_primary_digest(SQLite::Database& db, const QString& id, const QString& old_primary,
                            const QString& new_digest, const QString& now) {
  sql::exec(db,
            "UPDATE workspace_documents SET is_primary = (document_fingerprint = ?) WHERE workspace_id = ?"
            " AND " ACTIVE_LINK,
            new_digest, id);
  const QString target_id = id == old_primary ? new_digest : id;
  const bool clash = has_row(sql::query(
      db,
      "SELECT 1 FROM workspaces WHERE (document_fingerprint = ? OR workspace_id = ?) AND workspace_id != ?",
      new_digest, target_id, id));
  if (clash) {
    sql::exec(db, "UPDATE workspaces SET document_fingerprint = ?, updated_at = ? WHERE workspace_id = ?",
              pending_fingerprint(id), now, id);
    return id;
  }
  WorkspaceRepository::migrate_workspace_identity_in(db, id, target_id, new_digest);
  return target_id;
}

}  // namespace

WorkspaceSnapshot WorkspaceService::relink_workspace_after_save(const QString& workspace_id,
                                                                const QString& saved_path,
                                                                const std::optional<QString>& previous_path) {
  const LocalStore::ReadScope reads(store_);
  const RelinkedCase relinked = relink_case_after_save(workspace_id, saved_path, previous_path);
  // Without the missing-file check: in a case of thousands of files it held the
  // window at every save. The folder sync the bind after a save starts runs it.
  WorkspaceSnapshot snapshot = snapshot_to_show(relinked.workspace.workspace_id());
  snapshot.active_document_fingerprint = relinked.active_document_fingerprint;
  return snapshot;
}

WorkspaceService::RelinkedCase WorkspaceService::relink_case_after_save(
    const QString& workspace_id, const QString& saved_path, const std::optional<QString>& previous_path) {
  // Its reads, between its writes, share one connection.
  const LocalStore::ReadScope reads(store_);
  const auto workspace = workspaces_.get(workspace_id);
  if (!workspace) {
    if (auto found = find_workspace_for_document(saved_path))
      return {found->workspace, found->active_document_fingerprint};
    throw RuntimeError(QStringLiteral("Cannot relink: workspace not found"));
  }
  const std::optional<QString> previous = digest_before_save(paths_, saved_path, previous_path);
  const DocumentIdentity identity = identity_for(saved_path);
  const QString new_digest = identity.fingerprint_value();
  const QString old_primary = workspace->document_fingerprint();
  // The new digest's path is recorded with the relink, in its transaction: recorded
  // alone first, a relink that then failed would find the path already on the new
  // digest next time and never be redone.
  bool path_recorded = false;

  auto relinked_as = [&](const QString& id) {
    if (!path_recorded) record_path(identity, saved_path);
    path_recorded = true;
    const auto relinked = workspaces_.get(id);
    if (!relinked) throw ValueError(QStringLiteral("Workspace not found: %1").arg(id));
    return RelinkedCase{*relinked, new_digest};
  };
  if (new_digest == old_primary || (previous && *previous == new_digest)) return relinked_as(workspace_id);

  const QString id = workspace_id;
  const bool pending = is_pending_fingerprint(old_primary);
  std::optional<WorkspaceDocument> own_link;
  if (previous) own_link = documents_.get_link_row(id, *previous);
  if (!own_link && !pending && documents_.get_link_row(id, new_digest))
    return relinked_as(id);  // already held under its new digest
  const bool in_folders = case_folders_hold(folder_links_, id, *workspace, saved_path);
  // A case that does not hold the file keeps its links and its primary digest; a case
  // with no document yet takes the saved one, which moves no link of its own.
  auto empty_case = [&] { return pending && documents_.list_for_workspace(id, true).isEmpty(); };
  if (!own_link && !in_folders && !empty_case()) return relinked_as(id);

  // Other files of the case that still hold the bytes before this save stay files of
  // the case: they are linked again once the link has followed the saved file.
  QStringList unchanged;
  if (own_link) {
    const QString saved = resolve_existing_or_not(saved_path).value_or(saved_path);
    for (const QString& other : case_file_paths(id, {*own_link}).value(*previous))
      if (resolve_existing_or_not(other).value_or(other) != saved && QFileInfo(other).isFile())
        unchanged << other;
  }
  const QString name = identity.display_name();
  QString final_id = id;
  bool moved_meanwhile = false;
  store_.write([&](SQLite::Database& db) {
    paths_.upsert(identity, saved_path);
    const QString now = utc_now().to_iso();
    if (own_link) {
      if (const auto moved_to = case_of_link_moved_to(db, own_link->link_id, new_digest)) {
        moved_meanwhile = true;
        final_id = *moved_to;
        return;
      }
    }
    const bool has_primary_link = has_row(sql::query(
        db, "SELECT 1 FROM workspace_documents WHERE workspace_id = ? AND is_primary = 1 AND " ACTIVE_LINK,
        id));
    bool takes_digest = false;
    if (own_link) {
      const bool bytes_in_case =
          has_row(sql::query(db,
                             "SELECT 1 FROM workspace_documents WHERE workspace_id = ? "
                             "AND document_fingerprint = ? AND " ACTIVE_LINK,
                             id, new_digest));
      takes_digest =
          own_link->is_primary || (previous && *previous == old_primary) || (pending && !has_primary_link);
      follow_own_link(db, own_link->link_id, bytes_in_case, new_digest, name, now);
    } else {
      link_if_unlinked_anywhere(db, id, new_digest, name, saved_path, now);
      takes_digest = pending && !has_primary_link;
    }
    if (!takes_digest) {
      sql::exec(db, "UPDATE workspaces SET updated_at = ? WHERE workspace_id = ?", now, id);
      return;
    }
    final_id = take_primary_digest(db, id, old_primary, new_digest, now);
  });
  registry_->register_identity(identity, saved_path);
  if (moved_meanwhile) return relinked_as(final_id);
  path_recorded = true;
  _log_activity(final_id, ActivityType::WORKSPACE_OPENED,
                QStringLiteral("Workspace relinked after save for ") + name);
  if (!unchanged.isEmpty()) {
    try {
      link_document(final_id, unchanged.first());
    } catch (const std::exception&) {
      // The next folder sync links it.
    }
  }
  return relinked_as(final_id);
}

std::optional<MissingDocumentLocation> WorkspaceService::describe_missing_document_location(
    const std::optional<QString>& workspace_id, const std::optional<QString>& file_path,
    const std::optional<QString>& fingerprint) {
  std::optional<PathLocation> row;
  if (fingerprint && !fingerprint->isEmpty()) row = paths_.get_location(*fingerprint);
  if (!row && workspace_id && workspaces_.exists(*workspace_id)) {
    for (const WorkspaceDocument& link : documents_.list_for_workspace(*workspace_id)) {
      if ((row = paths_.get_location(link.document_fingerprint))) break;
    }
  }
  QString device_id = row ? row->device_id.value_or(QString()) : QString();
  QString label = row ? row->device_label.value_or(QString()) : QString();
  QString platform = row ? row->device_platform.value_or(QString()) : QString();
  std::optional<QString> path;
  if (row && !row->last_known_path.isEmpty()) path = row->last_known_path;
  if (device_id.isEmpty()) {
    label.clear();
    platform.clear();
    path.reset();
    if (workspace_id) {
      QList<Deadline> deadlines = deadlines_.list_for_workspace(*workspace_id);
      std::stable_sort(deadlines.begin(), deadlines.end(),
                       [](const Deadline& a, const Deadline& b) { return a.updated_at > b.updated_at; });
      for (const Deadline& deadline : deadlines) {
        if (deadline.device_id && !deadline.device_id->isEmpty()) {
          device_id = *deadline.device_id;
          break;
        }
      }
    }
  }
  if (!path && file_path && !file_path->isEmpty()) path = file_path;
  if (!path && workspace_id) {
    if (const auto workspace = workspaces_.get(*workspace_id))
      path = get_folder_path(workspace->metadata.description);
  }
  if (path && QFileInfo::exists(*path)) return std::nullopt;
  const std::optional<QString> here = local_device_id();
  if (device_id.isEmpty() || (here && *here == device_id)) return std::nullopt;
  if (label.isEmpty()) {
    if (const auto info = DeviceDirectory(store_).describe(device_id)) {
      label = info->label;
      platform = info->platform;
    }
  }
  if (label.isEmpty()) return std::nullopt;
  return MissingDocumentLocation{device_id, label, platform, path};
}

}  // namespace sw
