/*
 * Reduces the workspace service's attachment listing for a case to four text fields per file.
 */
#include "smart_workspace/application/case_index_provider.h"

#include "smart_workspace/application/workspace_service.h"

namespace sw {

QList<CaseAttachmentEntry> CaseIndexProvider::list_for_case(const QString& workspace_id,
                                                            bool openable_only) const {
  // Nothing is filtered or sorted here: the service's order is kept, and an empty listing gives an
  // empty list.
  QList<CaseAttachmentEntry> entries;
  for (const AttachmentEntry& entry : service_.list_attachments_for_workspace(workspace_id, openable_only))
    entries.append({entry.display_name, entry.path, entry.mime_kind, entry.index_kind});
  return entries;
}

}  // namespace sw
