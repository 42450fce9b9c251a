#pragma once
// What a case's folder sync leaves behind it: whether the last one got through
// (a kill, a quit or Cancel cuts it short), and the records of files it found gone.
#include <QSet>
#include <QString>
#include <QStringList>

namespace sw {

class WorkspaceService;

// True when a sync of one of the case's existing folders started and never got
// through: files may be missing from the case.
bool folder_sync_cut_short(const WorkspaceService& service, const QString& workspace_id);

namespace folder_sync_state {

// The case's folder links among the walked roots; their sync is noted as started.
QStringList note_started(const WorkspaceService& service, const QString& workspace_id,
                         const QStringList& roots);
// The sync of these links got through.
void note_through(const WorkspaceService& service, const QStringList& link_ids);
// Unlinks the case's documents whose recorded file is gone from under one of the
// roots, each read in full just now; gives how many. A file in `listed` (the sync's
// own listing) went while the sync ran, perhaps renamed: the next sync decides.
int drop_links_gone_from(WorkspaceService& service, const QString& workspace_id, const QStringList& roots,
                         const QSet<QString>& listed = {});

}  // namespace folder_sync_state
}  // namespace sw
