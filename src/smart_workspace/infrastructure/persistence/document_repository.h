#pragma once
// The `workspace_documents` table: links between cases and document contents. A link
// is never deleted: unlinking stamps and hides it, and linking again reuses the row.
#include <QHash>
#include <QList>
#include <optional>

#include "smart_workspace/domain/document_records.h"
#include "smart_workspace/infrastructure/persistence/local_store.h"

namespace sw {

struct LinkOptions {
  bool is_primary = false;
  std::optional<int> sort_order = std::nullopt;  // default: one after the case's last active link
  QString mime_kind = QStringLiteral("unknown");
  QString index_kind = QStringLiteral("indexed_only");
};

struct TouchOptions {
  std::optional<QString> mime_kind = std::nullopt;
  std::optional<QString> index_kind = std::nullopt;
  std::optional<QString> display_name = std::nullopt;
  bool is_missing = false;
};

class WorkspaceDocumentRepository {
 public:
  explicit WorkspaceDocumentRepository(LocalStore store = LocalStore()) : store_(std::move(store)) {}
  const LocalStore& store() const { return store_; }
  // Link rows this thread has read so far, in any case: what an event of the
  // window costs as the case grows.
  static std::uint64_t rows_read();

  // Links a digest to a case, reusing an earlier row of the pair (active or unlinked).
  WorkspaceDocument link(const QString& workspace_id, const QString& fingerprint, const QString& display_name,
                         const LinkOptions& options = {}) const;
  // Upsert of every column but logical_document_id (added_at kept).
  const WorkspaceDocument& save(const WorkspaceDocument& document) const;
  void touch_link(const QString& workspace_id, const QString& fingerprint,
                  const TouchOptions& options = {}) const;
  void mark_missing(const QString& workspace_id, const QString& fingerprint) const;
  // An active link with this digest in any case.
  std::optional<WorkspaceDocument> get_by_fingerprint(const QString& fingerprint) const;
  // Active links: primary first, then sort order, then added_at.
  QList<WorkspaceDocument> list_for_workspace(const QString& workspace_id,
                                              bool include_missing = false) const;
  // list_for_workspace's links of these digests only, in the same order.
  QList<WorkspaceDocument> list_for_workspace_of(const QString& workspace_id,
                                                 const QStringList& fingerprints) const;
  // The case's active, present links whose digest has no search row yet.
  QList<WorkspaceDocument> list_unindexed(const QString& workspace_id) const;
  // The active links of every case in one read, each case's in the order above.
  QList<WorkspaceDocument> list_all(bool include_missing = false) const;
  // What a look for each case's first recent non-primary document reads: per case, in
  // the order above, its active, present, non-primary links added on or after the day
  // of `floor`, up to and including the first one added after `settled`.
  QList<WorkspaceDocument> list_first_added_since(const UtcTime& floor, const UtcTime& settled) const;
  std::optional<WorkspaceDocument> get_primary(const QString& workspace_id) const;
  // get_primary of every case that has one, in one read.
  QHash<QString, WorkspaceDocument> primaries() const;
  // Clears every primary flag of the case, then sets it on the active link of the digest (if any).
  void set_primary(const QString& workspace_id, const QString& fingerprint) const;
  bool unlink(const QString& workspace_id, const QString& fingerprint) const;
  void update_fingerprint(const QString& workspace_id, const QString& old_fingerprint,
                          const QString& new_fingerprint,
                          const std::optional<QString>& display_name = std::nullopt) const;
  // The newest row of the pair by added_at (active only unless asked).
  std::optional<WorkspaceDocument> get_link_row(const QString& workspace_id, const QString& fingerprint,
                                                 bool include_unlinked = false) const;

 private:
  LocalStore store_;
};

}  // namespace sw
