/*
 * Opens an account's database and builds the case service over it, with a cloud outbox from the
 * registered factory on the same store. The factory is one slot for the whole process, so a
 * context made before it is registered has no outbox.
 */
#include "smart_workspace/application/smart_workspace_context.h"

#include <mutex>

#include "smart_workspace/infrastructure/persistence/data_paths.h"

namespace sw {

namespace {
std::mutex factory_mutex;
CloudSyncFactory& factory_slot() {
  static CloudSyncFactory factory;
  return factory;
}
}  // namespace

void set_cloud_sync_factory(CloudSyncFactory factory) {
  std::lock_guard<std::mutex> lock(factory_mutex);
  factory_slot() = std::move(factory);
}

SmartWorkspaceContext create_smart_workspace_context(const std::optional<QString>& account_key,
                                                     const std::optional<QString>& default_profession_code) {
  // An empty key counts as no key.
  const bool has_key = account_key && !account_key->isEmpty();
  if (has_key) maybe_migrate_legacy_workspace(account_key);
  const std::optional<QString> key = has_key ? account_key : std::nullopt;
  LocalStore store(resolve_database_path(key));
  std::shared_ptr<CloudSyncOutbox> cloud;
  {
    // The factory runs while the lock is held, so it must not call either public function here.
    std::lock_guard<std::mutex> lock(factory_mutex);
    if (factory_slot()) cloud = factory_slot()(store);
  }
  WorkspaceServiceParts parts;
  parts.store = store;
  parts.cloud_sync_service = cloud;
  parts.default_profession_code = default_profession_code;
  auto service = std::make_shared<WorkspaceService>(std::move(parts));
  return SmartWorkspaceContext{store, std::move(service), std::move(cloud), key};
}

}  // namespace sw
