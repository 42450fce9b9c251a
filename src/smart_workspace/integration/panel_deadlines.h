#pragma once
// The deadlines from the panel, one part of the panel's controller, paired with the
// panel's Dates section and its Today's Work bell: adding, completing, deleting and
// settling a deadline of the bound case, and the Today's Work and deadline overview
// actions (dismiss, cancel, reschedule, workflow status) on any case's deadline.
// It reaches the bound case through PanelBoundCase, never the controller itself.
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <tuple>

#include "platform/utc_time.h"

class DeadlinesSection;
class PanelBoundCase;
class QTimer;
class QWidget;
class WorkspacePanel;
namespace sw {
class WorkspaceService;
struct TodaysWorkItem;
class Workspace;
struct Deadline;
}  // namespace sw

class PanelDeadlines {
 public:
  static constexpr int CROSS_CASE_REFRESH_MS = 450;

  // The window's deadline monitor is told a deadline was handled (it stops reminding of it).
  using AcknowledgeDeadline = std::function<void(const QString& deadline_id)>;

  // Takes the requests of the panel's Dates section from now on.
  PanelDeadlines(WorkspacePanel& panel, PanelBoundCase& bound_case, AcknowledgeDeadline acknowledge_deadline);

  // The cross-case lists now (Today's Work and all deadlines), or one of them.
  void reload_cross_case_lists();
  void reload_todays_work();
  void reload_all_deadlines();
  // Both lists 450 ms after the last call.
  void reload_cross_case_lists_later();
  // Both lists as read off the window's thread, shown as a reload shows them.
  void show_cross_case_lists(
      const QList<sw::TodaysWorkItem>& todays_work,
      const QList<std::tuple<sw::Workspace, sw::Deadline, std::optional<QString>>>& deadlines);
  // The cross-case refresh timer (450 ms, single shot) and how many cross-case reloads ran.
  QTimer* cross_case_refresh_timer() const { return cross_case_timer_; }
  int cross_case_reload_count() const { return cross_case_reloads_; }

  void on_add_deadline(const QString& title);
  void on_toggle_deadline(const QString& deadline_id);
  void on_resolve_deadline_conflict(const QString& deadline_id);
  void on_deadline_workflow_status_changed(const QString& deadline_id, const QString& status);
  void on_dismiss_todays_work(const QString& dismiss_key, const QString& signature);
  void on_cancel_todays_work_deadline(const QString& deadline_id);
  void on_reschedule_todays_work_deadline(const QString& deadline_id);

  // The deadline id a Today's Work dismiss key names ("deadline:<case>:<id>"), if any.
  static std::optional<QString> deadline_id_of_dismiss_key(const QString& dismiss_key);
  // The reply job a dismiss key names ("legal_reply_ready:<case>:<job id with colons>"), if any.
  static std::optional<QString> reply_job_of_dismiss_key(const QString& dismiss_key);
  // The reschedule dialog's local wall-clock date and time as a UTC moment (offset in force then).
  static UtcTime local_wall_time_to_utc(const QDateTime& wall_time);

 private:
  void _on_delete_deadline(const QString& deadline_id);
  void _stop_deadline_alert();
  DeadlinesSection* section() const;
  sw::WorkspaceService* service() const;
  QString t(const QString& key) const;
  // The bound case, if any.
  const std::optional<QString>& case_id() const;
  QWidget* dialog_parent() const;

  WorkspacePanel& panel_;
  PanelBoundCase& bound_case_;
  AcknowledgeDeadline acknowledge_deadline_;
  // The receiver of the section's and the timer's signals: they end with this part.
  QObject receiver_;
  QTimer* cross_case_timer_ = nullptr;
  int cross_case_reloads_ = 0;
};
