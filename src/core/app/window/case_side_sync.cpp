// The case side and cloud sync: what the window shows after a sync run of its
// account, and the cloud sync settings of the account.
#include <QDialog>
#include <QJsonObject>

#include "core/app/tolvan_application.h"
#include "core/app/window/case_side.h"
#include "platform/guarded.h"
#include "platform/prompter.h"
#include "smart_workspace/application/cloud_sync_service.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/integration/deadline_monitor.h"
#include "smart_workspace/integration/window_workspace_rules.h"
#include "views/settings/cloud_sync_settings_dialog.h"

void CaseSide::after_cloud_sync(const QJsonObject& result) {
  const sw::SyncOutcome outcome = sw::decide_sync_outcome(result.toVariantMap());
  if (!outcome.refresh) return;
  // The panel's refresh after a sync and incoming reminders' bell and chime go here.
  platform::guarded("CLOUD_SYNC", [this] { host_.refresh_home_work_context(); });
  if (DeadlineMonitor* monitor = TolvanApplication::current_deadline_monitor())
    platform::guarded("CLOUD_SYNC", [monitor] { monitor->check_deadlines(); });
}

void CaseSide::show_cloud_sync_settings() {
  const std::shared_ptr<sw::CloudSyncService> sync =
      context_ ? sw::cloud_sync_service_of(*context_) : nullptr;
  if (!sync) {
    platform::prompter().information(window(), t("Cloud sync settings title"),
                                     t("Cloud sync error workspace disabled"));
    return;
  }
  CloudSyncSettingsDialog dialog(host_.translator(), sync, host_.theme(), window());
  platform::prompter().exec_dialog(&dialog);
}
