// The case side and cloud sync: what the window shows after a sync run of its
// account, and the cloud sync settings of the account.
#include <QDialog>
#include <QJsonObject>

#include "core/app/window/case_side.h"
#include "platform/clock.h"
#include "platform/guarded.h"
#include "platform/prompter.h"
#include "smart_workspace/application/cloud_sync_scheduler.h"
#include "smart_workspace/application/cloud_sync_service.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/integration/account_context.h"
#include "smart_workspace/integration/deadline_monitor.h"
#include "smart_workspace/integration/shared_deadline_monitor.h"
#include "smart_workspace/integration/window_workspace_rules.h"
#include "smart_workspace/integration/workspace_panel_controller.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"
#include "translations/translation_manager.h"
#include "views/settings/cloud_sync_settings_dialog.h"

void CaseSide::after_cloud_sync(const QJsonObject& result) {
  const sw::SyncOutcome outcome = sw::decide_sync_outcome(result.toVariantMap());
  if (!outcome.refresh) return;
  ensure_workspace_panel();
  if (panel_controller_)
    platform::guarded("CLOUD_SYNC", [this] {
      if (panel_controller_) panel_controller_->refresh_after_cloud_sync();
    });
  platform::guarded("CLOUD_SYNC", [this] { host_.refresh_home_work_context(); });
  DeadlineMonitor* monitor = SharedDeadlineMonitor::current();
  if (monitor) platform::guarded("CLOUD_SYNC", [monitor] { monitor->check_deadlines(); });
  if (outcome.surface_reminders) platform::guarded("CLOUD_SYNC", [this] { surface_incoming_reminders(); });
  if (outcome.start_deadline_alert && workspace_panel_)
    workspace_panel_->deadlines_section()->start_deadline_alert();
  if (!workspace_panel_) return;
  QStringList lines;
  if (outcome.failed)
    lines << t("Cloud sync notice failed")
                 .replace(QStringLiteral("{error}"), outcome.error.value_or(QString()));
  else if (outcome.error)
    lines << t("WS all deadlines syncing") + QStringLiteral(" (") + *outcome.error + QLatin1Char(')');
  for (const auto& [key, count] : outcome.notices)
    lines << tn(key, count);
  if (!lines.isEmpty()) workspace_panel_->set_status(lines.join(QStringLiteral(" · ")));
}

void CaseSide::surface_incoming_reminders() {
  const std::shared_ptr<sw::WorkspaceService> service = case_service();
  if (!service) return;
  const auto pending = service->list_pending_deadlines();
  if (pending.isEmpty()) return;
  const platform::Clock& clock = platform::current_clock();
  const QStringList ring =
      sw::reminders_to_surface(pending, surfaced_reminder_ids_, clock.local_today(), clock.now_utc());
  if (ring.isEmpty()) return;
  for (const QString& id : ring) surfaced_reminder_ids_.insert(id);
  ensure_workspace_panel();
  if (workspace_panel_) workspace_panel_->deadlines_section()->start_deadline_alert();
  if (DeadlineMonitor* monitor = SharedDeadlineMonitor::current())
    platform::guarded("CLOUD_SYNC", [monitor] { monitor->play_attention_chime(); });
}

void CaseSide::show_cloud_sync_settings() {
  // Its runs are the account's scheduler's, the same the windows hear.
  sw::CloudSyncScheduler* scheduler = account_ ? account_->scheduler() : nullptr;
  if (!scheduler || !scheduler->sync_service()) {
    platform::prompter().information(window(), t("Cloud sync settings title"),
                                     t("Cloud sync error workspace disabled"));
    return;
  }
  CloudSyncSettingsDialog dialog(host_.translator(), scheduler, theme(), window());
  platform::prompter().exec_dialog(&dialog);
}
