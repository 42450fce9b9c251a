#pragma once
// The `deadlines` table, with the bookkeeping cloud sync needs. Every local change
// raises the version and marks the deadline for upload unless the caller says otherwise.
#include <QList>
#include <optional>

#include "smart_workspace/domain/deadline.h"
#include "smart_workspace/infrastructure/persistence/local_store.h"

namespace sw {

struct DeadlineSaveOptions {
  bool bump_version = true;
  bool mark_pending = true;
};

class DeadlineRepository {
 public:
  explicit DeadlineRepository(LocalStore store = LocalStore()) : store_(std::move(store)) {}
  const LocalStore& store() const { return store_; }

  // New id, trimmed title, this machine's device id; stored with version 2, "pending_upload".
  Deadline create(const QString& workspace_id, const QString& title, const UtcTime& due_at) const;
  // Stamps updated_at, fills an empty entity_id, bumps and marks as asked, then upserts
  // (the case and created_at of a stored row never change).
  Deadline& save(Deadline& deadline, DeadlineSaveOptions options = {}) const;
  // Not deleted, earliest due first.
  QList<Deadline> list_for_workspace(const QString& workspace_id) const;
  QList<Deadline> list_all(bool include_completed = true) const;
  // Not deleted, "local_only" or "pending_upload".
  QList<Deadline> list_needing_sync() const;
  // Deleted or not.
  std::optional<Deadline> get(const QString& deadline_id) const;
  bool remove(const QString& deadline_id) const;  // "delete"
  std::optional<Deadline> toggle_completed(const QString& deadline_id) const;
  // Writes nothing when the deadline already has that completion.
  std::optional<Deadline> set_completed(const QString& deadline_id, bool completed) const;

 private:
  LocalStore store_;
};

}  // namespace sw
