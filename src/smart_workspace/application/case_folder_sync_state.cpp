#include "smart_workspace/application/case_folder_sync_state.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "platform/paths.h"
#include "smart_workspace/application/case_file_import.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/infrastructure/persistence/sql.h"

namespace sw {

namespace {

bool lexists(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

std::optional<QString> existing_dir(const QString& path) {
  const auto resolved = resolve_existing_or_not(expand_user(path));
  if (!resolved || !QFileInfo(*resolved).isDir()) return std::nullopt;
  return resolved;
}

// last_indexed_at is none from a sync's start until it got through.
void set_last_indexed(const WorkspaceService& service, const QStringList& link_ids,
                      const std::optional<UtcTime>& at) {
  if (link_ids.isEmpty()) return;
  service.store().write([&](SQLite::Database& db) {
    for (const QString& link_id : link_ids)
      sql::exec(db, "UPDATE workspace_folder_links SET last_indexed_at = ? WHERE link_id = ?", at, link_id);
  });
}

}  // namespace

bool folder_sync_cut_short(const WorkspaceService& service, const QString& workspace_id) {
  for (const FolderLink& link : service.list_folder_links(workspace_id))
    if (!link.last_indexed_at && existing_dir(link.folder_path)) return true;
  return false;
}

namespace folder_sync_state {

QStringList note_started(const WorkspaceService& service, const QString& workspace_id,
                         const QStringList& roots) {
  QStringList link_ids;
  for (const FolderLink& link : service.list_folder_links(workspace_id)) {
    const auto dir = existing_dir(link.folder_path);
    if (dir && roots.contains(*dir)) link_ids << link.link_id;
  }
  set_last_indexed(service, link_ids, std::nullopt);
  return link_ids;
}

void note_through(const WorkspaceService& service, const QStringList& link_ids) {
  set_last_indexed(service, link_ids, utc_now());
}

int drop_links_gone_from(WorkspaceService& service, const QString& workspace_id, const QStringList& roots,
                         const QSet<QString>& listed) {
  const QList<WorkspaceDocument> links = service.list_workspace_documents(workspace_id);
  const QHash<QString, QString> paths = service.resolve_paths(links);
  int dropped = 0;
  for (const WorkspaceDocument& link : links) {
    const auto found = paths.constFind(link.document_fingerprint);
    if (found == paths.constEnd() || found->isEmpty()) continue;
    const QString path = *found;
    if (lexists(path)) continue;
    // Gone since the listing: a rename is taken by the next sync as a move of this link,
    // where an unlink here would make it a new document without its tags and history.
    if (listed.contains(path)) continue;
    const auto root = std::find_if(roots.cbegin(), roots.cend(),
                                   [&](const QString& r) { return r != path && folder_contains(r, path); });
    if (root == roots.cend()) continue;  // not in a folder this sync walked: kept
    // The nearest folder still there must read now; an unreadable one says nothing of its files.
    QString folder = QFileInfo(path).path();
    while (folder.size() > root->size() && !QFileInfo(folder).isDir()) folder = QFileInfo(folder).path();
    if (!folder_contains(*root, folder) || !QDir(folder).isReadable()) continue;
    // Another file of the case with the same bytes keeps the document.
    if (service.follow_other_copy(workspace_id, link.document_fingerprint, path)) {
      ++dropped;
      continue;
    }
    if (service.unlink_document(workspace_id, link.document_fingerprint)) ++dropped;
  }
  return dropped;
}

}  // namespace folder_sync_state
}  // namespace sw
