/*
 * Keeps one account context for the whole application in a static slot and counts the objects that
 * use it. The first join builds the context, later joins share it whatever key they pass, and the
 * leave that empties the member list deletes it. A rebind swaps the services in place, so joined
 * objects keep their pointer and learn of the change through a signal. The cloud sync scheduler is
 * created on request, belongs to the context and is stopped before the context's services are
 * released.
 */
#include "smart_workspace/integration/account_context.h"

#include <QCoreApplication>

#include "platform/guarded.h"
#include "smart_workspace/application/cloud_sync_scheduler.h"
#include "smart_workspace/application/cloud_sync_service.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/integration/deadline_monitor.h"
#include "smart_workspace/integration/shared_deadline_monitor.h"

namespace {

// Kept outside the application object so that tests (another QApplication) share one too.
QPointer<AccountContext>& current_slot() {
  // QPointer turns null by itself when the context is deleted by some other route, so the slot
  // cannot dangle.
  static QPointer<AccountContext> current;
  return current;
}

std::shared_ptr<sw::SmartWorkspaceContext> make_context(const std::optional<QString>& key) {
  return std::make_shared<sw::SmartWorkspaceContext>(
      sw::create_smart_workspace_context(key, AccountContext::default_profession_code()));
}

}  // namespace

AccountContext::AccountContext(std::shared_ptr<sw::SmartWorkspaceContext> context,
                               const std::optional<QString>& key)
    : context_(std::move(context)), key_(key) {}

// Stopping here, while context_ still exists, matters: left to the QObject parent, the scheduler
// would be deleted only after the members were gone.
AccountContext::~AccountContext() { stop_cloud_sync(); }

AccountContext* AccountContext::current() { return current_slot(); }

AccountContext* AccountContext::join(QObject* member, const std::optional<QString>& key) {
  QPointer<AccountContext>& slot = current_slot();
  // The context is made before the slot is assigned, so a throw leaves the slot null and the next
  // join tries again.
  if (!slot) slot = new AccountContext(make_context(key), key);
  // A null member gets the context without being counted, and a repeated join adds no second
  // entry.
  if (member && !slot->members_.contains(member)) slot->members_.append(member);
  return slot;
}

void AccountContext::leave(QObject* member) {
  QPointer<AccountContext>& slot = current_slot();
  if (!slot) return;
  slot->members_.removeAll(member);
  if (!slot->members_.isEmpty()) return;
  AccountContext* last = slot;
  // The slot is emptied before the delete, so current() answers null while the destructor runs.
  slot = nullptr;
  delete last;
}

std::shared_ptr<sw::WorkspaceService> AccountContext::case_service() const {
  return context_ ? context_->workspace_service : nullptr;
}

std::shared_ptr<sw::CloudSyncService> AccountContext::sync_service() const {
  return context_ ? sw::cloud_sync_service_of(*context_) : nullptr;
}

bool AccountContext::rebind(const std::optional<QString>& key) {
  // Two absent keys do not count as equal: going from no key to no key builds a new context.
  if (key && key_ && *key == *key_) return false;
  // This is the step that may throw, so it comes before the key, monitor or scheduler are touched.
  context_ = make_context(key);
  key_ = key;
  if (DeadlineMonitor* monitor = SharedDeadlineMonitor::current())
    platform::guarded("WORKSPACE", [&] { monitor->rebind_service(context_->workspace_service); });
  if (const std::shared_ptr<sw::CloudSyncService> sync = sync_service(); sync && scheduler_)
    scheduler_->rebind_sync_service(sync);
  emit rebound();
  return true;
}

sw::CloudSyncScheduler* AccountContext::scheduler() const { return scheduler_.data(); }

sw::CloudSyncScheduler* AccountContext::start_cloud_sync() {
  if (scheduler_) return scheduler_;
  const std::shared_ptr<sw::CloudSyncService> sync = sync_service();
  if (!sync) return nullptr;
  auto* scheduler = new sw::CloudSyncScheduler(sync, this);
  scheduler_ = scheduler;
  scheduler->start();
  // The worker thread must be joined before the application object goes.
  if (QCoreApplication* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, scheduler,
            [scheduler] { platform::guarded("CLOUD_SYNC", [scheduler] { scheduler->stop(); }); });
  // Switching sync on registers this device over the network: the scheduler's worker does it.
  platform::guarded("CLOUD_SYNC", [scheduler] { scheduler->request_enable_and_sync(); });
  return scheduler;
}

void AccountContext::stop_cloud_sync() {
  sw::CloudSyncScheduler* scheduler = scheduler_;
  // Cleared first, so scheduler() no longer hands out an object that is being stopped.
  scheduler_ = nullptr;
  if (!scheduler) return;
  platform::guarded("CLOUD_SYNC", [scheduler] { scheduler->stop(); });
  delete scheduler;
}
