#pragma once
// The account database in one include: the store, the case repository and the upgrade.
#include "smart_workspace/infrastructure/persistence/local_store.h"
#include "smart_workspace/infrastructure/persistence/schema.h"
#include "smart_workspace/infrastructure/persistence/workspace_repository.h"
