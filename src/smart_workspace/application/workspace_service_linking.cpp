// Case service: linking and unlinking documents, the primary-digest rule and
// links whose files are gone.
#include <QFileInfo>

#include "platform/errors.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/account_services.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/domain/document_kinds.h"

namespace sw {

// Ties documents to a case by the digest of their bytes, decides which digest the case itself
// carries, and flags links whose files are gone. This entry point leaves the work to
// link_document_once and turns a busy or locked database into an error that names the file; other
// SQLite errors pass through unchanged. The mask is needed because extended result codes keep the
// primary code in their low byte: 517 & 0xff is 5, SQLITE_BUSY. Linking records the path before it
// indexes, since indexing looks the path up by digest. Pruning later compares those recorded paths
// with the disk.
WorkspaceDocument WorkspaceService::link_document(const QString& workspace_id, const QString& file_path,
                                                  bool make_primary, bool index_text) {
  try {
    return link_document_once(workspace_id, file_path, make_primary, index_text);
  } catch (const SQLite::Exception& e) {
    // Each write is its own transaction, so a busy database leaves no partial row behind.
    if ((e.getErrorCode() & 0xff) == SQLITE_BUSY || (e.getErrorCode() & 0xff) == SQLITE_LOCKED)
      throw RuntimeError(QStringLiteral("The case database is busy; %1 was not linked: %2")
                             .arg(QFileInfo(file_path).fileName(), QString::fromUtf8(e.what())));
    throw;
  }
}

WorkspaceDocument WorkspaceService::link_document_once(const QString& workspace_id, const QString& file_path,
                                                       bool make_primary, bool index_text) {
  const DocumentIdentity identity = identity_for(file_path);
  const QString& digest = identity.fingerprint_value();
  // Read before anything is written, because the check at the end needs to know whether this
  // digest was linked to the case before this call.
  const auto earlier = documents_.get_by_fingerprint(digest);
  // A second file with the same bytes (a second draft, a copy) is the same document:
  // it is recorded at its own path and the case's link stays with the first file.
  if (!make_primary) {
    if (const auto current = documents_.get_link_row(workspace_id, digest);
        current && !current->is_missing) {
      const auto known = paths_.get_path(digest);
      const QString here = resolve_existing_or_not(file_path).value_or(file_path);
      // All conditions must hold for the early return: the link is present, its known path is a
      // different one, and that file still exists. If the first file is gone, the code falls
      // through and the new path is recorded for the digest. The early return also skips the
      // activity entry and the indexing.
      if (known && *known != here && QFileInfo(*known).isFile()) {
        paths_.record_copy(digest, file_path);
        return *current;
      }
    }
  }
  const auto [mime, index] = classify_path(file_path);
  record_path(identity, file_path);

  LinkOptions options;
  options.is_primary = make_primary;
  options.mime_kind = mime;
  options.index_kind = index;
  WorkspaceDocument link = documents_.link(workspace_id, digest, identity.display_name(), options);

  auto workspace = workspaces_.get(workspace_id);
  // Changes the local workspace object as well as its row, so the indexing below works with the
  // updated case.
  if (make_primary && workspace) _set_workspace_primary_fingerprint(*workspace, digest);
  _log_activity(workspace_id, ActivityType::DOCUMENT_LINKED,
                QStringLiteral("Document linked: ") + identity.display_name());
  // With index_text off, an openable document still gets its logical document, so the returned
  // link carries the id either way. Other kinds then leave the id as it was.
  if (workspace && index_text) {
    index_link(*workspace, link);
  } else if (workspace && link.index_kind == QLatin1String("openable")) {
    link.logical_document_id = LogicalDocumentService(store_)
                                   .ensure_for_attachment(workspace_id, digest, link.display_name)
                                   .logical_document_id;
  }

  // Counted only when the digest was not found linked to this case beforehand. A failure to count
  // is swallowed, since the link is already stored by then.
  if (!earlier || earlier->workspace_id != workspace_id) {
    try {
      track(QStringLiteral("document_linked"),
            {{QStringLiteral("feature"), QStringLiteral("document")}, {QStringLiteral("count"), 1}});
    } catch (const std::exception&) {
    }
  }
  return link;
}

// Updates the link in place, which is how link_document_once returns it with the logical document
// id filled in.
void WorkspaceService::index_link(const Workspace& workspace, WorkspaceDocument& link) {
  LogicalDocumentService logical(store_);
  LogicalDocumentService::IndexArgs args;
  args.workspace_id = workspace.workspace_id();
  args.fingerprint = link.document_fingerprint;
  args.title = link.display_name;
  args.folder_path = get_folder_path(workspace.metadata.description);
  args.file_path = paths_.get_path(link.document_fingerprint);
  // Only openable documents get a logical document, and its id and status must be in args before
  // the indexing call. Other kinds are indexed without them.
  if (link.index_kind == QLatin1String("openable")) {
    const LogicalDocument document =
        logical.ensure_for_attachment(workspace.workspace_id(), link.document_fingerprint, link.display_name);
    link.logical_document_id = document.logical_document_id;
    args.logical_document_id = document.logical_document_id;
    args.lifecycle_status = document.lifecycle_status;
  }
  logical.index_attachment(args);
}

// False means nothing was unlinked, and in that case no activity is logged.
bool WorkspaceService::unlink_document(const QString& workspace_id, const QString& fingerprint) {
  if (!documents_.unlink(workspace_id, fingerprint)) return false;
  _log_activity(workspace_id, ActivityType::DOCUMENT_LINKED,
                QStringLiteral("Document unlinked: ") + fingerprint);
  return true;
}

// A case with a folder carries its pending value, not a document's digest. Without a folder it
// takes the digest unless another case already has it: if case A has digest D, making D primary in
// case B leaves B on a pending value.
void WorkspaceService::_set_workspace_primary_fingerprint(Workspace& workspace, const QString& fingerprint) {
  const QString pending = pending_fingerprint(workspace.workspace_id());
  auto store_value = [&](const QString& value) {
    workspace.metadata.document_fingerprint = value;
    workspaces_.save(workspace);
  };
  if (get_folder_path(workspace.metadata.description)) {
    if (workspace.document_fingerprint() != pending) store_value(pending);
    return;
  }
  const auto owner = workspaces_.get_by_fingerprint(fingerprint);
  if (owner && owner->workspace_id() != workspace.workspace_id()) {
    if (!is_pending_fingerprint(workspace.document_fingerprint())) store_value(pending);
    return;
  }
  // The lookup above and this save are separate steps, so the save can still be refused.
  // store_value has already changed the object by then, so storing the pending value puts both
  // object and row right; a second failure reaches the caller.
  try {
    store_value(fingerprint);
  } catch (const std::exception&) {
    store_value(pending);
  }
}

// The list handed out through read is the one loaded before any flag is changed here, so its
// is_missing values can be out of date when this returns true.
bool WorkspaceService::prune_missing_links(const QString& workspace_id, QList<WorkspaceDocument>* read) {
  const QList<WorkspaceDocument> links = documents_.list_for_workspace(workspace_id, true);
  if (read) *read = links;
  // Read through the case's links, not digest by digest: outside no folder is every path.
  const QHash<QString, QString> paths = known_paths_outside(workspace_id, {});
  PathResolver files;
  bool changed = false;
  for (const WorkspaceDocument& link : links) {
    const auto path = paths.constFind(link.document_fingerprint);
    // A file of the same content elsewhere in the case keeps the link present.
    bool present = path != paths.constEnd() && files.is_file(*path);
    if (!present) {
      present = follow_other_copy(workspace_id, link.document_fingerprint);
      changed = changed || present;  // it may have moved the known path
    }
    // The flag is written only where it disagrees with what was found, so a link that is already
    // right costs no write. A link marked missing whose copy turns up is cleared by the second
    // branch.
    if (!present && !link.is_missing) {
      documents_.mark_missing(workspace_id, link.document_fingerprint);
      changed = true;
    } else if (present && link.is_missing) {
      TouchOptions options;
      options.is_missing = false;
      documents_.touch_link(workspace_id, link.document_fingerprint, options);
      changed = true;
    }
  }
  return changed;
}

}  // namespace sw
