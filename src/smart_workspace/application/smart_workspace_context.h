#pragma once
// One window's view of an account: the account's store, the case service over it
// and the account's cloud outbox over the same store. Holds no open connection.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "smart_workspace/application/cloud_outbox.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/infrastructure/persistence/local_store.h"

namespace sw {

struct SmartWorkspaceContext {
  LocalStore store;
  std::shared_ptr<WorkspaceService> workspace_service;
  std::shared_ptr<CloudSyncOutbox> cloud_sync_service;  // null until the account side registers a maker
  std::optional<QString> account_key;

  // The copies of the account's database kept aside after it failed its check, newest first.
  QStringList kept_aside_copies() const { return LocalStore::kept_aside_copies(store.database_path()); }
};

// The account side registers how its cloud sync service is made over a store.
using CloudSyncFactory = std::function<std::shared_ptr<CloudSyncOutbox>(const LocalStore&)>;
void set_cloud_sync_factory(CloudSyncFactory factory);

// Without a key: the guest database, and no move of guest data. Folder creation
// errors reach the caller.
SmartWorkspaceContext create_smart_workspace_context(
    const std::optional<QString>& account_key = std::nullopt,
    const std::optional<QString>& default_profession_code = QStringLiteral("legal"));

}  // namespace sw
