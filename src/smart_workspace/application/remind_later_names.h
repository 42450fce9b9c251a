#pragma once
// Remind-later cases carry the interface language's name: a language switch renames
// them in the account's database.
#include <QString>

#include "smart_workspace/infrastructure/persistence/workspace_repository.h"

namespace sw {

// Gives every remind-later case (by its id or by any of its known names) the name of
// the language when its trimmed name differs; other cases stay untouched. Returns how
// many were renamed. Throws the database's errors; the caller decides what a failure
// costs.
int localize_remind_later_workspaces(const WorkspaceRepository& repository, const QString& language_code);
// The same in the database file at this path (the window's, before any case is shown).
int localize_remind_later_workspaces(const QString& database_path, const QString& language_code);

}  // namespace sw
