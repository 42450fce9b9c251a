// The Today's Work bell, its alert flashing, the two cross-case lists and the kept
// Today's Work and all-deadlines windows.
#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "core/ui/style_builder.h"
#include "platform/guarded.h"
#include "platform/log.h"
#include "smart_workspace/presentation/views/dialogs/all_deadlines_dialog.h"
#include "smart_workspace/presentation/views/dialogs/deadline_look.h"
#include "smart_workspace/presentation/views/dialogs/todays_work_dialog.h"
#include "smart_workspace/presentation/views/panel/todays_work_bell_icon.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"

// ---------------------------------------------------------------- bell count and icon

void WorkspacePanel::bind_todays_work(const QList<sw::TodaysWorkItem>& entries,
                                      const std::optional<QString>& current_workspace_id) {
  // The list is kept even while no window is shown, because _open_todays_work_unguarded fills the
  // window from this copy when the bell is clicked.
  todays_work_entries_ = entries;
  todays_work_case_id_ = current_workspace_id;
  _set_todays_work_count(int(entries.size()));
  // Only a window on screen is refreshed here; a hidden one gets the kept entries when it is next
  // opened. The pointer is tested first because the window may not have been made yet or may have
  // been destroyed.
  if (_todays_work_dialog && _todays_work_dialog->isVisible())
    _todays_work_dialog->set_entries(todays_work_entries_, current_workspace_id);
}

void WorkspacePanel::_set_todays_work_count(int count) {
  todays_work_count_ = count;
  QString tip = t(QStringLiteral("WS todays work tip"));
  // With 3 entries the tip ends in " (3)"; with none the translated tip stands alone.
  if (count > 0) tip += QStringLiteral(" (%1)").arg(count);
  todays_work_btn->setToolTip(tip);
  // The panel's style sheet selects on the text "yes", so the property holds words rather than a
  // bool. It must be set before the restyle below.
  todays_work_btn->setProperty("hasWork", count > 0 ? QStringLiteral("yes") : QStringLiteral("no"));
  _restyle_todays_work_button();
}

void WorkspacePanel::_restyle_todays_work_button() {
  // Qt does not re-apply property selectors by itself when a dynamic property changes, so a change
  // to hasWork or deadlineAlert has to be followed by this method.
  deadline_look::restyle(todays_work_btn);
  // Only the red phase counts as ringing, so the icon alternates together with the button's
  // colours and settles once the property is emptied.
  const bool ringing = todays_work_btn->property("deadlineAlert").toString() == QLatin1String("red");
  todays_work_btn->setIcon(
      QIcon(QPixmap::fromImage(bell_icon::paint(todays_work_count_, todays_work_count_ > 0, ringing))));
  todays_work_btn->update();
}

// ---------------------------------------------------------------- alert flashing

void WorkspacePanel::start_deadline_alert(int duration_ms) {
  // Starting from false makes the toggle below land on red, also when an alert is restarted in the
  // middle of a flash.
  deadline_alert_phase_ = false;
  _toggle_deadline_alert_phase();  // red at once
  deadline_alert_timer->start(DEADLINE_ALERT_FLASH_MS);
  // A negative duration becomes 0, which fires as soon as control is back in the event loop.
  // Starting a running timer restarts it, so a second alert gets its full duration.
  deadline_alert_stop_timer->start(std::max(duration_ms, 0));
}

void WorkspacePanel::_toggle_deadline_alert_phase() {
  deadline_alert_phase_ = !deadline_alert_phase_;
  todays_work_btn->setProperty("deadlineAlert",
                               deadline_alert_phase_ ? QStringLiteral("red") : QStringLiteral("black"));
  _restyle_todays_work_button();
}

bool WorkspacePanel::deadline_alert_running() const {
  // The property is the record of a running alert, not the timers: both phases count, while the
  // empty text left by clear_deadline_alert, or a property never set, does not.
  const QString phase = todays_work_btn->property("deadlineAlert").toString();
  return phase == QLatin1String("red") || phase == QLatin1String("black");
}

void WorkspacePanel::clear_deadline_alert() {
  deadline_alert_timer->stop();
  deadline_alert_stop_timer->stop();
  deadline_alert_phase_ = false;
  // Empty text matches neither deadlineAlert rule of the style sheet, so the button falls back to
  // its hasWork look. The count is untouched.
  todays_work_btn->setProperty("deadlineAlert", QString());
  _restyle_todays_work_button();
  // The flashing stops whatever happens to the drafts' seen marks.
  if (host_) platform::guarded("PANEL", [&] { host_->mark_legal_reply_alerts_seen(); });
}

void WorkspacePanel::_on_todays_work_clicked() {
  // A failed opening is turned into a status message inside this call, so the alert is cleared in
  // that case too.
  _open_todays_work();
  clear_deadline_alert();
}

// ---------------------------------------------------------------- cross-case windows

void WorkspacePanel::bind_global_deadlines(const QList<GlobalDeadlineEntry>& entries,
                                           const std::optional<QString>& current_workspace_id) {
  global_deadline_entries_ = entries;
  _update_all_deadlines_button();
  // A visible window takes the new list through sync_entries; set_entries is kept for the opening.
  if (_all_deadlines_dialog && _all_deadlines_dialog->isVisible())
    _all_deadlines_dialog->sync_entries(global_deadline_entries_, current_workspace_id);
}

void WorkspacePanel::_open_all_deadlines() {
  // Ask for a sync first; a failing scheduler leaves the status alone.
  platform::guarded("PANEL", [&] {
    // The status changes only when there is a host and it accepts the request. The window then
    // opens with the entries held at that moment, and later ones reach it through
    // bind_global_deadlines.
    if (host_ && host_->request_cloud_sync()) set_status(t(QStringLiteral("WS all deadlines syncing")));
  });
  if (!platform::guarded("PANEL", [&] { _open_all_deadlines_unguarded(); }))
    set_status(t(QStringLiteral("WS all deadlines open failed")));
}

void WorkspacePanel::_open_all_deadlines_unguarded() {
  // The window is built and connected once, then reused. Connecting again at each opening would
  // make one click in it emit the panel's signal several times.
  if (!_all_deadlines_dialog) {
    auto* dialog = new AllDeadlinesDialog(translator_, theme_manager_, window());
    connect(dialog, &AllDeadlinesDialog::open_requested, this,
            &WorkspacePanel::open_deadline_document_requested);
    connect(dialog, &AllDeadlinesDialog::reminder_detail_requested, this,
            &WorkspacePanel::open_reminder_detail_requested);
    connect(dialog, &AllDeadlinesDialog::deadline_status_changed, this,
            &WorkspacePanel::deadline_workflow_status_requested);
    connect(dialog, &AllDeadlinesDialog::reschedule_deadline_requested, this,
            &WorkspacePanel::reschedule_todays_work_deadline_requested);
    connect(dialog, &AllDeadlinesDialog::resolve_conflict_requested, this,
            &WorkspacePanel::resolve_deadline_conflict_requested);
    _all_deadlines_dialog = dialog;
  } else {
    // The panel's apply_theme does not reach this window, so a reused one takes the current
    // colours here. Its texts are likewise renewed at each opening, by retranslate_ui below.
    _all_deadlines_dialog->apply_theme(style::colors_of(theme_manager_));
  }
  _all_deadlines_dialog->set_entries(global_deadline_entries_, workspace_id_);
  _all_deadlines_dialog->retranslate_ui();
  _all_deadlines_dialog->show();
  // Showing a window that is already open does not bring it forward, so a repeated click needs the
  // raise and the activation.
  _all_deadlines_dialog->raise();
  _all_deadlines_dialog->activateWindow();
}

void WorkspacePanel::_open_todays_work() {
  if (!platform::guarded("PANEL", [&] { _open_todays_work_unguarded(); }))
    set_status(t(QStringLiteral("WS todays work open failed")));
}

void WorkspacePanel::_open_todays_work_unguarded() {
  // A kept window that was destroyed has already left the guarded pointer.
  if (!_todays_work_dialog) {
    auto* dialog = new TodaysWorkDialog(translator_, theme_manager_, window());
    connect(dialog, &TodaysWorkDialog::open_requested, this,
            &WorkspacePanel::open_deadline_document_requested);
    connect(dialog, &TodaysWorkDialog::reminder_detail_requested, this,
            &WorkspacePanel::open_reminder_detail_requested);
    connect(dialog, &TodaysWorkDialog::cloud_sync_requested, this, [this] {
      // This runs on a later click inside the window, outside the guard around the opening, so it
      // needs a guard of its own.
      platform::guarded("PANEL", [&] {
        if (host_) host_->show_cloud_sync_settings();
      });
    });
    connect(dialog, &TodaysWorkDialog::dismiss_requested, this,
            &WorkspacePanel::dismiss_todays_work_requested);
    connect(dialog, &TodaysWorkDialog::cancel_deadline_requested, this,
            &WorkspacePanel::cancel_todays_work_deadline_requested);
    connect(dialog, &TodaysWorkDialog::reschedule_deadline_requested, this,
            &WorkspacePanel::reschedule_todays_work_deadline_requested);
    connect(dialog, &TodaysWorkDialog::deadline_status_changed, this,
            &WorkspacePanel::deadline_workflow_status_requested);
    connect(dialog, &TodaysWorkDialog::resolve_conflict_requested, this,
            &WorkspacePanel::resolve_deadline_conflict_requested);
    _todays_work_dialog = dialog;
  } else {
    _todays_work_dialog->apply_theme(style::colors_of(theme_manager_));
  }
  // Needed at each opening, since bind_todays_work passes over a hidden window and its rows may be
  // out of date.
  _todays_work_dialog->set_entries(todays_work_entries_, workspace_id_);
  _todays_work_dialog->retranslate_ui();
  _todays_work_dialog->show();
  _todays_work_dialog->raise();
  _todays_work_dialog->activateWindow();
}
