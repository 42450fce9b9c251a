// Case service: creating a case, registering a document, the case of a document.
#include <QFileInfo>

#include "platform/errors.h"
#include "smart_workspace/application/workspace_service.h"

namespace sw {

// Creates cases and finds the case a document belongs to, using the document's fingerprint
// together with its path. Each lookup registers the document first, so even a question about a
// file records its path. Opening a document then links it to the case, marks the case as opened,
// logs it and only after that takes the snapshot, which carries the fingerprint of the active
// document. A new case has no document yet and gets a pending fingerprint made from its own id.
WorkspaceSnapshot WorkspaceService::create_workspace(const QString& name,
                                                     const std::optional<QString>& profession,
                                                     const QString& description) {
  Q_UNUSED(profession);  // every case is "general"
  Workspace workspace = Workspace::create(name, std::nullopt, QStringLiteral("general"), description);
  workspace.metadata.document_fingerprint = pending_fingerprint(workspace.workspace_id());
  workspaces_.save(workspace);
  _log_activity(workspace.workspace_id(), ActivityType::WORKSPACE_CREATED,
                QStringLiteral("Workspace created: %1").arg(name));
  queue_case_catalog(workspace.workspace_id());
  return load_snapshot(workspace.workspace_id());
}

DocumentIdentity WorkspaceService::register_document(const QString& file_path) {
  DocumentIdentity identity = identity_for(file_path);
  record_path(identity, file_path);
  return identity;
}

std::optional<WorkspaceSnapshot> WorkspaceService::find_workspace_for_document(const QString& file_path) {
  const DocumentIdentity identity = register_document(file_path);
  const QString& digest = identity.fingerprint_value();

  // The sources are tried in a fixed order: folder, document link, the case's own fingerprint,
  // recorded path. A file lying in a folder of case A therefore opens case A, even if the same
  // bytes are linked to case B.
  std::optional<Workspace> owner = find_workspace_by_folder_containment(file_path);
  if (!owner) {
    // A link whose case no longer exists leaves the owner empty, and the search goes on with the
    // next source.
    if (const auto link = documents_.get_by_fingerprint(digest)) owner = workspaces_.get(link->workspace_id);
  }
  if (!owner) owner = workspaces_.get_by_fingerprint(digest);
  if (!owner) owner = _find_workspace_by_path(file_path);
  if (!owner) return std::nullopt;

  _ensure_document_linked(*owner, identity);
  workspaces_.mark_opened(owner->workspace_id());
  _log_activity(owner->workspace_id(), ActivityType::WORKSPACE_OPENED,
                QStringLiteral("Opened ") + identity.display_name());
  WorkspaceSnapshot snapshot = snapshot_to_show(owner->workspace_id());
  snapshot.active_document_fingerprint = digest;
  return snapshot;
}

// Not a pure query: it records the path, and delete_case_file relies on that when it reads the
// fingerprint for the path right afterwards. A file without a matching link still belongs if it
// lies under one of the case's folders.
bool WorkspaceService::file_belongs_to_workspace(const QString& workspace_id, const QString& file_path) {
  const DocumentIdentity identity = register_document(file_path);
  const auto link = documents_.get_by_fingerprint(identity.fingerprint_value());
  if (link && link->workspace_id == workspace_id) return true;
  return folder_links_.file_is_under_workspace_folders(workspace_id, file_path);
}

WorkspaceSnapshot WorkspaceService::touch_document_in_workspace(const QString& workspace_id,
                                                                const QString& file_path) {
  const DocumentIdentity identity = register_document(file_path);
  const auto workspace = workspaces_.get(workspace_id);
  // Unlike find_workspace_for_document, which returns nullopt when no case is found, this throws
  // for an unknown id. The path has been recorded by then.
  if (!workspace) throw ValueError(QStringLiteral("Unknown workspace: %1").arg(workspace_id));
  _ensure_document_linked(*workspace, identity);
  workspaces_.mark_opened(workspace_id);
  _log_activity(workspace_id, ActivityType::WORKSPACE_OPENED,
                QStringLiteral("Opened ") + identity.display_name());
  WorkspaceSnapshot snapshot = snapshot_to_show(workspace_id);
  snapshot.active_document_fingerprint = identity.fingerprint_value();
  return snapshot;
}

}  // namespace sw
