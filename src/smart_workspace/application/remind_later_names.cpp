/*
 * Goes through the stored cases and saves the language's name only on remind-later ones that lack
 * it, so cases already named right cost no write.
 */
#include "smart_workspace/application/remind_later_names.h"

#include "smart_workspace/domain/pseudo_cases.h"

namespace sw {

int localize_remind_later_workspaces(const WorkspaceRepository& repository, const QString& language_code) {
  const QString target = localized_case_name(language_code);
  int renamed = 0;
  for (Workspace workspace : repository.list_all()) {
    if (!is_remind_later_workspace(workspace.workspace_id(), workspace.metadata.name)) continue;
    if (workspace.metadata.name.trimmed() == target) continue;
    // The loop holds a copy, so the new name lasts only through the save that follows.
    workspace.metadata.name = target;
    repository.save(workspace);
    ++renamed;
  }
  return renamed;
}

int localize_remind_later_workspaces(const QString& database_path, const QString& language_code) {
  return localize_remind_later_workspaces(WorkspaceRepository(LocalStore(database_path)), language_code);
}

}  // namespace sw
