#pragma once
// What the case service hands to the account's cloud sync: deadline changes and the
// account's case catalogue. The account side implements it; a case service built
// without one queues nothing.
#include <QString>
#include <optional>

#include "smart_workspace/domain/deadline.h"

namespace sw {

extern const QString CASE_CATALOG_ENTITY_PREFIX;  // "case-catalog:"

struct CaseCatalogEntry {
  QString workspace_id;
  QString case_name;
  std::optional<QString> case_folder_path;
  std::optional<QString> document_fingerprint;
  std::optional<QString> file_number;
  std::optional<QString> client_name;
  int version = 1;
};

class Workspace;
// The catalogue entry of a case as every path queues it: its name (else its folder's
// name), folder, trimmed fingerprint, file number and client; absent without a name.
std::optional<CaseCatalogEntry> case_catalog_entry_of(const Workspace& workspace);

class CloudSyncOutbox {
 public:
  virtual ~CloudSyncOutbox() = default;
  virtual bool is_enabled() const = 0;
  virtual void queue_deadline_upsert(const Deadline& deadline, const std::optional<QString>& case_name,
                                     const std::optional<QString>& case_folder_path) = 0;
  // Also removes a case from the catalogue when given its catalogue entity id.
  virtual void queue_deadline_delete(const QString& entity_id) = 0;
  // A deadline's delete, carrying the version this device last saw of it, so that
  // a delete that crosses another device's change becomes a conflict.
  virtual void queue_deadline_delete_of(const Deadline& deadline) {
    queue_deadline_delete(deadline.entity_id && !deadline.entity_id->isEmpty() ? *deadline.entity_id
                                                                               : deadline.deadline_id);
  }
  // True when something was queued.
  virtual bool queue_case_upsert(const CaseCatalogEntry& entry) = 0;
  // Deadline changes still waiting for upload.
  virtual int pending_deadline_count() const { return 0; }
};

}  // namespace sw
