#include "smart_workspace/application/remind_later_names.h"

#include "smart_workspace/domain/pseudo_cases.h"

namespace sw {

int localize_remind_later_workspaces(const WorkspaceRepository& repository, const QString& language_code) {
  const QString target = localized_case_name(language_code);
  int renamed = 0;
  for (Workspace workspace : repository.list_all()) {
    if (!is_remind_later_workspace(workspace.workspace_id(), workspace.metadata.name)) continue;
    if (workspace.metadata.name.trimmed() == target) continue;
    workspace.metadata.name = target;
    repository.save(workspace);
    ++renamed;
  }
  return renamed;
}

}  // namespace sw
