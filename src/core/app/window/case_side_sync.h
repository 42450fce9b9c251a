#pragma once
// The case side and cloud sync: what the window shows after a sync run of its
// account (the panel's lists, the home page, the deadline bell and the reminders a
// sync brought in), the account's cloud sync settings, and a run asked for now. It
// asks the rest of the case side through CaseSideSyncHost.
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

class CaseSideWindow;
class QJsonObject;
class ThemeManager;
class WorkspacePanel;
class WorkspacePanelController;
namespace sw {
class CloudSyncScheduler;
class WorkspaceService;
}  // namespace sw

// What the sync part asks of the rest of the case side.
class CaseSideSyncHost {
 public:
  virtual ~CaseSideSyncHost() = default;
  virtual std::shared_ptr<sw::WorkspaceService> case_service() const = 0;
  // The account's one scheduler (null while the workspace is off).
  virtual sw::CloudSyncScheduler* cloud_sync_scheduler() const = 0;
  // The workspace panel and its controller, made now if they are still to be made.
  virtual WorkspacePanel* workspace_panel() = 0;
  virtual WorkspacePanelController* panel_controller() = 0;
};

class CaseSideSync : public QObject {
 public:
  CaseSideSync(CaseSideWindow& window, CaseSideSyncHost& host, ThemeManager* theme, QObject* parent);

  void after_cloud_sync(const QJsonObject& result);
  void show_cloud_sync_settings();
  // Asks the window's cloud sync for a run now; false without a scheduler.
  bool request_cloud_sync() const { return request_ && request_(); }
  void set_cloud_sync_request(std::function<bool()> request) { request_ = std::move(request); }

 private:
  QString t(const QString& key) const;
  // Rings once for reminders a sync brought in that are due or set to remind later.
  void surface_incoming_reminders();

  CaseSideWindow& window_;
  CaseSideSyncHost& host_;
  ThemeManager* theme_ = nullptr;
  std::function<bool()> request_;
  // Reminders a sync brought in that have rung already (by entity id, else deadline id).
  QSet<QString> surfaced_reminder_ids_;
};
