// The case side and cloud sync: what the window shows after a sync run of its
// account, and the cloud sync settings of the account.
#include "core/app/window/case_side_sync.h"

#include <QDialog>
#include <QJsonObject>

#include "core/app/window/case_side_window.h"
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

// Carries the result of a sync run into the window and opens the account's sync settings. A result
// is first reduced to an outcome, whose flags choose the steps: reload the panel's case, refresh
// the home page, have the shared monitor check deadlines, surface reminders, then write one status
// line. The panel, its controller, the case service and the scheduler are asked of the host at
// each use and tested for null, so a missing one skips only the work that needs it.
CaseSideSync::CaseSideSync(CaseSideWindow& window, CaseSideSyncHost& host, ThemeManager* theme, QObject* parent)
    : QObject(parent), window_(window), host_(host), theme_(theme) {}

QString CaseSideSync::t(const QString& key) const { return window_.t(key); }

void CaseSideSync::after_cloud_sync(const QJsonObject& result) {
  const sw::SyncOutcome outcome = sw::decide_sync_outcome(result.toVariantMap());
  // Without the refresh flag nothing below runs, so even an error or notices in the outcome stay
  // unshown.
  if (!outcome.refresh) return;
  if (WorkspacePanelController* controller = host_.panel_controller())
    platform::guarded("CLOUD_SYNC", [controller] { controller->refresh_after_cloud_sync(); });
  platform::guarded("CLOUD_SYNC", [this] { window_.refresh_home_work_context(); });
  DeadlineMonitor* monitor = SharedDeadlineMonitor::current();
  if (monitor) platform::guarded("CLOUD_SYNC", [monitor] { monitor->check_deadlines(); });
  if (outcome.surface_reminders) platform::guarded("CLOUD_SYNC", [this] { surface_incoming_reminders(); });
  WorkspacePanel* panel = host_.workspace_panel();
  if (outcome.start_deadline_alert && panel) panel->deadlines_section()->start_deadline_alert();
  // Only the status text needs the panel from here on; the reloads and the deadline check above
  // have already run without it.
  if (!panel) return;
  QStringList lines;
  // A failed run fills {error}, with empty text if none came. An error without failure is appended
  // in brackets: "timeout" ends the line with " (timeout)".
  if (outcome.failed)
    lines << t("Cloud sync notice failed")
                 .replace(QStringLiteral("{error}"), outcome.error.value_or(QString()));
  else if (outcome.error)
    lines << t("WS all deadlines syncing") + QStringLiteral(" (") + *outcome.error + QLatin1Char(')');
  for (const auto& [key, count] : outcome.notices)
    lines << tn(key, count);
  if (!lines.isEmpty()) panel->set_status(lines.join(QStringLiteral(" · ")));
}

void CaseSideSync::surface_incoming_reminders() {
  const std::shared_ptr<sw::WorkspaceService> service = host_.case_service();
  if (!service) return;
  const auto pending = service->list_pending_deadlines();
  if (pending.isEmpty()) return;
  const platform::Clock& clock = platform::current_clock();
  // Ids surfaced earlier go in beside the pending deadlines, and the chosen ones join that set
  // below, so the next run's choice is made knowing them.
  const QStringList ring =
      sw::reminders_to_surface(pending, surfaced_reminder_ids_, clock.local_today(), clock.now_utc());
  if (ring.isEmpty()) return;
  for (const QString& id : ring) surfaced_reminder_ids_.insert(id);
  if (WorkspacePanel* panel = host_.workspace_panel()) panel->deadlines_section()->start_deadline_alert();
  // The chime does not depend on the panel: without one, the ids are still recorded and the
  // monitor still plays.
  if (DeadlineMonitor* monitor = SharedDeadlineMonitor::current())
    platform::guarded("CLOUD_SYNC", [monitor] { monitor->play_attention_chime(); });
}

void CaseSideSync::show_cloud_sync_settings() {
  // Its runs are the account's scheduler's, the same the windows hear.
  sw::CloudSyncScheduler* scheduler = host_.cloud_sync_scheduler();
  if (!scheduler || !scheduler->sync_service()) {
    platform::prompter().information(window_.window_widget(), t("Cloud sync settings title"),
                                     t("Cloud sync error workspace disabled"));
    return;
  }
  // The dialog is a local object, so exec_dialog must not return before the dialog is finished
  // with.
  CloudSyncSettingsDialog dialog(window_.translator(), scheduler, theme_, window_.window_widget());
  platform::prompter().exec_dialog(&dialog);
}
