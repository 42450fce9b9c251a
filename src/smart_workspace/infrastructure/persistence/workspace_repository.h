#pragma once
// The `workspaces` table: one row per case.
#include <QHash>
#include <QList>
#include <optional>

#include "smart_workspace/domain/workspace.h"
#include "smart_workspace/infrastructure/persistence/local_store.h"

namespace sw {

class WorkspaceRepository {
 public:
  explicit WorkspaceRepository(LocalStore store = LocalStore()) : store_(std::move(store)) {}
  const LocalStore& store() const { return store_; }

  // Upsert on the id; stamps updated_at now (in the record too). created_at is kept.
  // A fingerprint another case holds fails with the uniqueness error.
  Workspace& save(Workspace& workspace) const;
  Workspace save(const Workspace& workspace) const;
  std::optional<Workspace> get(const QString& workspace_id) const;
  // The case of any link row (active or unlinked) with this digest, else the case whose
  // own primary digest it is.
  std::optional<Workspace> get_by_fingerprint(const QString& fingerprint) const;
  bool remove(const QString& workspace_id) const;  // "delete"; child rows go through the cascade
  bool exists(const QString& workspace_id) const;
  // Newest updated_at first.
  QList<Workspace> list_all() const;
  // The case's change counters by part ("case", "documents", "tasks", "deadlines",
  // "notes", "tags", "activity"): each write of a part, by any window or process,
  // raises its counter; a part never written has none.
  QHash<QString, qint64> change_revisions(const QString& workspace_id) const;
  // last_opened_at and updated_at become now; absent (nothing written) for an unknown id.
  std::optional<Workspace> mark_opened(const QString& workspace_id) const;
  // Gives a case a new primary digest and, when the ids differ, a new id that every
  // child row follows; all or nothing.
  void migrate_workspace_identity(const QString& old_workspace_id, const QString& new_workspace_id,
                                  const QString& new_fingerprint) const;
  // The same inside a write transaction the caller holds.
  static void migrate_workspace_identity_in(SQLite::Database& db, const QString& old_workspace_id,
                                            const QString& new_workspace_id, const QString& new_fingerprint);

 private:
  LocalStore store_;
};

}  // namespace sw
