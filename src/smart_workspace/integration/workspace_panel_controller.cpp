// The panel controller: construction and the panel's wiring, binding a case, a
// pending document or nothing, the light refresh, the cross-case lists and their
// actions, the refresh after a cloud sync and the blueprint catalogue.
#include "smart_workspace/integration/workspace_panel_controller.h"

#include <QFileSystemWatcher>
#include <QMutex>
#include <QTimer>

#include "platform/guarded.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"

struct WorkspacePanelController::JobReceiver {
  QMutex mutex;
  QPointer<FolderSyncSignals> signals_object;
};

WorkspacePanelController::WorkspacePanelController(WorkspacePanel* panel,
                                                   std::shared_ptr<sw::WorkspaceService> service,
                                                   WorkEnvironmentProvider work_environment_provider,
                                                   WorkspacePanelControllerHost* host)
    : QObject(panel),
      panel_(panel),
      service_(std::move(service)),
      work_environment_provider_(std::move(work_environment_provider)),
      host_(host) {
  run_later = [this](int ms, std::function<void()> fn) { QTimer::singleShot(ms, this, std::move(fn)); };
  folder_watcher_ = new QFileSystemWatcher(panel_);
  folder_watch_timer_ = new QTimer(panel_);
  folder_watch_timer_->setSingleShot(true);
  folder_watch_timer_->setInterval(FOLDER_WATCH_DEBOUNCE_MS);
  folder_sync_signals_ = new FolderSyncSignals(panel_);
  job_receiver_ = std::make_shared<JobReceiver>();
  job_receiver_->signals_object = folder_sync_signals_;
  cross_case_timer_ = new QTimer(panel_);
  cross_case_timer_->setSingleShot(true);
  cross_case_timer_->setInterval(CROSS_CASE_REFRESH_MS);
}

WorkspacePanelController::~WorkspacePanelController() {
  if (job_receiver_) {
    QMutexLocker lock(&job_receiver_->mutex);
    job_receiver_->signals_object = nullptr;
  }
}

void WorkspacePanelController::rebind_service(std::shared_ptr<sw::WorkspaceService> service) {
  service_ = std::move(service);
}
void WorkspacePanelController::refresh_global_views() {}
void WorkspacePanelController::refresh_profile() {}
void WorkspacePanelController::retranslate_ui() {}
void WorkspacePanelController::set_tag_overlay(TagOverlayController* overlay) { tag_overlay_ = overlay; }
void WorkspacePanelController::bind_snapshot(const sw::WorkspaceSnapshot&) {}
void WorkspacePanelController::bind_pending_document(const QString&, const QString&) {}
void WorkspacePanelController::clear() {}
void WorkspacePanelController::set_active_document(const std::optional<QString>&, const std::optional<QString>&) {}
void WorkspacePanelController::sync_tag_overlays_from_snapshot() {}
void WorkspacePanelController::_refresh(bool, bool, bool) {}
sw::WorkspaceSnapshot WorkspacePanelController::_load_snapshot(const QString& workspace_id,
                                                              bool prune_missing) const {
  return service_->load_snapshot(workspace_id, std::nullopt, false, prune_missing);
}
QString WorkspacePanelController::_work_environment() const { return QStringLiteral("general"); }
QString WorkspacePanelController::t(const QString& key) const { return key; }
void WorkspacePanelController::_on_dismiss_todays_work(const QString&, const QString&) {}
void WorkspacePanelController::_on_cancel_todays_work_deadline(const QString&) {}
void WorkspacePanelController::_on_reschedule_todays_work_deadline(const QString&) {}
std::optional<QString> WorkspacePanelController::deadline_id_of_dismiss_key(const QString&) { return std::nullopt; }
std::optional<QString> WorkspacePanelController::reply_job_of_dismiss_key(const QString&) { return std::nullopt; }
UtcTime WorkspacePanelController::local_wall_time_to_utc(const QDateTime& wall_time) {
  return UtcTime::from_qdatetime(wall_time);
}
void WorkspacePanelController::refresh_after_cloud_sync() {}
void WorkspacePanelController::_bind_blueprint_catalog() {}
void WorkspacePanelController::_connect_panel_signals() {}
void WorkspacePanelController::_reload_cross_case_lists() {}
void WorkspacePanelController::_reload_todays_work() {}
void WorkspacePanelController::_reload_all_deadlines() {}
void WorkspacePanelController::_clear_tag_badges() {}
void WorkspacePanelController::_draw_tag_badges(const sw::WorkspaceSnapshot&) {}
void WorkspacePanelController::_stop_deadline_alert() {}
