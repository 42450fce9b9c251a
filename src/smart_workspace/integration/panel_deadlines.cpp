/*
 * Turns the requests of the panel's Dates section into calls on the case service, then redraws
 * what the call touched. There are two ways to redraw: show_case_changes for the bound case, and
 * the reloads here for Today's Work and the list of all deadlines, which also run with no case
 * bound. Status changes, dismissals, cancels and reschedules write first, then acknowledge the
 * deadline, clear the alert and refresh. Rescheduling and settling a conflict wait on a dialog
 * while the stored deadline may change, so both check what was shown against the store before the
 * write counts.
 */
#include "smart_workspace/integration/panel_deadlines.h"

#include <QTimer>

#include "platform/clock.h"
#include "platform/guarded.h"
#include "platform/prompter.h"
#include "smart_workspace/application/legal_reply_ready_store.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/integration/panel_bound_case.h"
#include "smart_workspace/presentation/views/dialogs/deadline_conflict_dialog.h"
#include "smart_workspace/presentation/views/dialogs/reschedule_deadline_dialog.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"

namespace {
constexpr char kTag[] = "WORKSPACE_PANEL";
}  // namespace

// Both references are kept, so the panel and the bound case have to outlive this part.
PanelDeadlines::PanelDeadlines(WorkspacePanel& panel, PanelBoundCase& bound_case,
                               AcknowledgeDeadline acknowledge_deadline)
    : panel_(panel), bound_case_(bound_case), acknowledge_deadline_(std::move(acknowledge_deadline)) {
  // The panel is the timer's parent and deletes it; this part holds a plain pointer and must not
  // delete it.
  cross_case_timer_ = new QTimer(&panel);
  cross_case_timer_->setSingleShot(true);
  cross_case_timer_->setInterval(CROSS_CASE_REFRESH_MS);
  QObject::connect(cross_case_timer_, &QTimer::timeout, &receiver_,
                   [this] { platform::guarded(kTag, [this] { reload_cross_case_lists(); }); });

  DeadlinesSection* dates = panel.deadlines_section();
  // Each handler runs guarded: an error ends that handler and the event loop goes on.
  auto on = [this, dates](auto signal, auto handler) {
    // The generic arguments let one connector serve signals with one and with two parameters. They
    // are passed on by reference, which holds because the handler runs to its end inside the call.
    QObject::connect(dates, signal, &receiver_, [this, handler](auto&&... args) {
      platform::guarded(kTag, [&] { (this->*handler)(args...); });
    });
  };
  using S = DeadlinesSection;
  using D = PanelDeadlines;
  on(&S::add_deadline_requested, &D::on_add_deadline);
  on(&S::toggle_deadline_requested, &D::on_toggle_deadline);
  on(&S::delete_deadline_requested, &D::_on_delete_deadline);
  on(&S::resolve_deadline_conflict_requested, &D::on_resolve_deadline_conflict);
  on(&S::deadline_workflow_status_requested, &D::on_deadline_workflow_status_changed);
  on(&S::dismiss_todays_work_requested, &D::on_dismiss_todays_work);
  on(&S::cancel_todays_work_deadline_requested, &D::on_cancel_todays_work_deadline);
  on(&S::reschedule_todays_work_deadline_requested, &D::on_reschedule_todays_work_deadline);
}

DeadlinesSection* PanelDeadlines::section() const { return panel_.deadlines_section(); }
// Asked for at each use instead of being stored, because a rebind replaces the service and a kept
// pointer would still name the old one.
sw::WorkspaceService* PanelDeadlines::service() const { return bound_case_.case_service(); }
QString PanelDeadlines::t(const QString& key) const { return panel_.t(key); }
const std::optional<QString>& PanelDeadlines::case_id() const { return bound_case_.bound_case_id(); }
QWidget* PanelDeadlines::dialog_parent() const { return panel_.window(); }

void PanelDeadlines::_stop_deadline_alert() { section()->clear_deadline_alert(); }

// ---------------------------------------------------------------- cross-case lists

void PanelDeadlines::reload_cross_case_lists() {
  // Kept in a local until the function returns, so both list reads below fall within the one
  // scope. Without a service it is empty and the reloads return at once.
  const std::optional<sw::LocalStore::ReadScope> reads = service() ? service()->read_scope() : std::nullopt;
  ++cross_case_reloads_;
  reload_all_deadlines();
  reload_todays_work();
}

// Without a service the list keeps its rows. Called alone, this does not add to the reload count.
void PanelDeadlines::reload_todays_work() {
  if (!service()) return;
  section()->bind_todays_work(service()->list_todays_work(), case_id());
}

void PanelDeadlines::reload_all_deadlines() {
  if (!service()) return;
  section()->bind_global_deadlines(service()->list_all_deadlines_with_paths(true), case_id());
}

// Starting a running single-shot timer begins its wait again, so a burst gives one reload: calls
// at 0, 200 and 400 ms end in a single reload at about 850 ms.
void PanelDeadlines::reload_cross_case_lists_later() { cross_case_timer_->start(); }

// Needs no service, since the rows come with the call, and counts as one reload just as
// reload_cross_case_lists does. The bound case's id is read now, not when the rows were read.
void PanelDeadlines::show_cross_case_lists(
    const QList<sw::TodaysWorkItem>& todays_work,
    const QList<std::tuple<sw::Workspace, sw::Deadline, std::optional<QString>>>& deadlines) {
  ++cross_case_reloads_;
  section()->bind_global_deadlines(deadlines, case_id());
  section()->bind_todays_work(todays_work, case_id());
}

// ---------------------------------------------------------------- the bound case's deadlines

void PanelDeadlines::on_add_deadline(const QString& title) {
  const std::optional<QString>& workspace_id = case_id();
  if (!workspace_id) return;
  DeadlinesSection* dates = section();
  // The title comes with the signal, but the due moment is read from the section here, before the
  // write and before the fields go back to their defaults.
  const UtcTime due = UtcTime::from_qdatetime(dates->get_deadline_due_datetime());
  try {
    service()->add_deadline(*workspace_id, title, due);
  } catch (const std::exception& error) {
    // The return below skips the reset to default values, the redraw and the saved notice, which
    // belong to a deadline that was stored.
    dates->keep_typed();
    bound_case_.tell_write_failed(error);
    return;
  }
  dates->apply_default_deadline_values();
  bound_case_.show_case_changes({QStringLiteral("deadlines")}, true);
}

void PanelDeadlines::on_toggle_deadline(const QString& deadline_id) {
  // The panel may show a state another instance on this home (or a sync) has changed
  // since: the stored one already is what the user asked for, and toggling it would
  // undo that change. The list is brought up to date instead.
  if (panel_.last_snapshot()) {
    for (const sw::Deadline& shown : panel_.last_snapshot()->deadlines) {
      if (shown.deadline_id != deadline_id) continue;
      const std::optional<sw::Deadline> stored = service()->get_deadline(deadline_id);
      // Example: the row shows the deadline open while the store has it completed. The click asked
      // for completed, which is already so, and a toggle would reopen it. Equal states, or a
      // deadline the store no longer has, go on to the toggle below.
      if (stored && stored->is_completed != shown.is_completed) {
        bound_case_.show_case_changes({QStringLiteral("deadlines")}, true);
        return;
      }
      break;
    }
  }
  // Unlike in on_add_deadline, an error is not caught here: it leaves the handler before the
  // redraw and ends in the guard around the connection.
  service()->toggle_deadline(deadline_id);
  bound_case_.show_case_changes({QStringLiteral("deadlines")}, true);
}

void PanelDeadlines::_on_delete_deadline(const QString& deadline_id) {
  service()->delete_deadline(deadline_id);
  bound_case_.show_case_changes({QStringLiteral("deadlines")}, true);
}

void PanelDeadlines::on_resolve_deadline_conflict(const QString& deadline_id) {
  const QString id = deadline_id.trimmed();
  if (id.isEmpty()) return;
  const sw::Translator translator = [this](const QString& key) { return t(key); };
  using Choice = sw::WorkspaceService::ConflictChoice;
  // A sync may change either side while the dialog is open: the choice is carried out
  // on the sides it was made on, else the new sides are shown and asked about again.
  bool sides_changed = false;
  // Each pass reads both sides afresh. The loop ends when the conflict is gone, when the user
  // leaves without choosing, or when the service reports an outcome other than changed sides.
  for (;;) {
    const std::optional<sw::DeadlineConflict> conflict = service()->deadline_conflict(id);
    const std::optional<sw::Deadline> deadline = service()->get_deadline(id);
    if (!conflict || !deadline) {
      bound_case_.show_case_changes({QStringLiteral("deadlines")},
                                    true);  // settled meanwhile (by a sync or another window)
      return;
    }
    DeadlineConflictDialog dialog(translator, *deadline, *conflict, dialog_parent(), sides_changed);
    platform::prompter().exec_dialog(&dialog);
    // Absent means the user made no choice. A stored false is a choice as well, so the test below
    // has to be on presence, not on the value.
    const std::optional<bool> keep_this = dialog.choice();
    if (!keep_this) {
      if (sides_changed)
        bound_case_.show_case_changes({QStringLiteral("deadlines")}, true);  // the lists show the new sides
      return;
    }
    // The two sides the dialog showed go along with the choice, so the service can tell when they
    // are no longer the stored ones and answer SidesChanged.
    const Choice outcome =
        service()->resolve_deadline_conflict_as_shown(id, *keep_this, *deadline, *conflict);
    if (outcome == Choice::SidesChanged) {
      sides_changed = true;
      continue;
    }
    // Reached for every outcome but SidesChanged, so the lists are refreshed even when the choice
    // was not applied; the status line is kept for Applied.
    acknowledge_deadline_(id);
    reload_cross_case_lists();
    if (case_id()) bound_case_.show_case_changes({QStringLiteral("deadlines")}, false);
    // The sync's "choose which stays" line would otherwise outlive the choice.
    if (outcome == Choice::Applied) panel_.set_status(t(QStringLiteral("Deadline conflict resolved")));
    return;
  }
}

void PanelDeadlines::on_deadline_workflow_status_changed(const QString& deadline_id, const QString& status) {
  if (deadline_id.isEmpty() || status.isEmpty()) return;
  // No deadline returned means there is nothing to acknowledge or redraw, and the alert stays as
  // it is.
  const std::optional<sw::Deadline> deadline = service()->set_deadline_workflow_status(deadline_id, status);
  if (!deadline) return;
  acknowledge_deadline_(deadline_id);
  _stop_deadline_alert();
  // The deadline may belong to any case, as the overview lists them all; the bound case's sections
  // are read again only when it is theirs.
  if (case_id() == deadline->workspace_id)
    bound_case_.show_case_changes({QStringLiteral("deadlines")}, false);
  reload_cross_case_lists();
  panel_.set_status(t(QStringLiteral("WS deadline status updated")));
}

std::optional<QString> PanelDeadlines::reply_job_of_dismiss_key(const QString& dismiss_key) {
  static const QString prefix = QStringLiteral("legal_reply_ready:");
  if (!dismiss_key.startsWith(prefix)) return std::nullopt;
  // "legal_reply_ready:<case>:<job>"; the job id is everything after the second colon.
  const qsizetype case_end = dismiss_key.indexOf(QLatin1Char(':'), prefix.size());
  // Example: in "legal_reply_ready:c1:a:b" the search starts at index 18, finds the colon at 20
  // and leaves "a:b" as the job. Without a second colon, or with nothing after it, there is no
  // job.
  if (case_end < 0) return std::nullopt;
  const QString job = dismiss_key.mid(case_end + 1);
  if (job.isEmpty()) return std::nullopt;
  return job;
}

std::optional<QString> PanelDeadlines::deadline_id_of_dismiss_key(const QString& dismiss_key) {
  const QStringList parts = dismiss_key.split(QLatin1Char(':'));
  // "deadline:c1:d7" splits into three parts and gives "d7"; "deadline:c1" is too short and
  // "deadline:c1:" ends in an empty part, so both give nothing. The id is the last part, so it
  // must not hold a colon itself.
  if (parts.size() < 3 || parts.first() != QLatin1String("deadline")) return std::nullopt;
  if (parts.last().isEmpty()) return std::nullopt;
  return parts.last();
}

void PanelDeadlines::on_dismiss_todays_work(const QString& dismiss_key, const QString& signature) {
  if (dismiss_key.isEmpty()) return;
  // Guarded on its own, so an error in the reply store does not keep the item from being dismissed
  // below.
  if (const auto job = reply_job_of_dismiss_key(dismiss_key))
    platform::guarded(kTag, [&] { service()->legal_reply_ready_store().dismiss(*job); });
  service()->dismiss_todays_work_item(dismiss_key, signature);
  if (const auto deadline = deadline_id_of_dismiss_key(dismiss_key)) acknowledge_deadline_(*deadline);
  _stop_deadline_alert();
  // A dismissal reloads Today's Work alone; the list of all deadlines is left as it is.
  reload_todays_work();
}

void PanelDeadlines::on_cancel_todays_work_deadline(const QString& deadline_id) {
  const QString id = deadline_id.trimmed();
  if (id.isEmpty()) return;
  platform::MessageRequest question;
  question.icon = platform::MessageIcon::Question;
  question.parent = dialog_parent();
  question.title = t(QStringLiteral("WS todays work cancel confirm title"));
  question.text = t(QStringLiteral("WS todays work cancel confirm body"));
  question.buttons = platform::StdButton::Yes | platform::StdButton::No;
  question.default_button = platform::StdButton::No;
  // Any answer but Yes leaves before the write.
  if (platform::prompter().message(question).button != platform::StdButton::Yes) return;
  service()->cancel_todays_work_deadline(id);
  acknowledge_deadline_(id);
  _stop_deadline_alert();
  reload_cross_case_lists();
  // The cancel gives back no deadline, so its case is not known here and whichever case is bound
  // is refreshed.
  if (case_id()) bound_case_.show_case_changes({QStringLiteral("deadlines")}, false);
  panel_.set_status(t(QStringLiteral("WS todays work cancelled")));
}

// The zone carried by wall_time is ignored and its seconds are dropped. Example: 14:30:45 picked
// where the local offset is +2 hours becomes 14:30:00 local, so 12:30:00 UTC; where daylight
// saving has ended and the offset is +1, the same pick gives 13:30:00 UTC.
UtcTime PanelDeadlines::local_wall_time_to_utc(const QDateTime& wall_time) {
  // The wall-clock fields in the local zone's offset in force at that date and time.
  const QDateTime local(wall_time.date(), QTime(wall_time.time().hour(), wall_time.time().minute()),
                        platform::current_clock().local_zone());
  return UtcTime::from_qdatetime(local);
}

void PanelDeadlines::on_reschedule_todays_work_deadline(const QString& deadline_id) {
  const QString id = deadline_id.trimmed();
  if (id.isEmpty()) return;
  // This reading is kept until after the dialog: its due moment fills the dialog and its version
  // is what the later check compares with.
  const std::optional<sw::Deadline> deadline = service()->get_deadline(id);
  if (!deadline) return;

  const sw::Translator translator = [this](const QString& key) { return t(key); };
  RescheduleDeadlineDialog dialog(translator, panel_.language_code(),
                                  platform::current_clock().to_local(deadline->due_at), dialog_parent());
  if (platform::prompter().exec_dialog(&dialog) != QDialog::Accepted) return;

  // A sync may have brought another device's change (a completion, a delete) while the
  // dialog was open: rescheduling now would reopen or overwrite it unseen.
  const std::optional<sw::Deadline> now = service()->get_deadline(id);
  // Example: version 3 when the dialog opened and 4 now means someone else wrote in between, so
  // the picked time is dropped and the user is told, with the lists already brought up to date.
  if (!now || now->version != deadline->version) {
    reload_cross_case_lists();
    if (case_id()) bound_case_.show_case_changes({QStringLiteral("deadlines")}, false);
    platform::prompter().information(dialog_parent(), t(QStringLiteral("WS todays work reschedule title")),
                                     t(QStringLiteral("WS todays work reschedule changed")));
    return;
  }
  const QDateTime picked = dialog.picked();
  // A refused reschedule ends here: the deadline is not acknowledged, so its reminders and the
  // alert go on.
  if (!service()->reschedule_deadline(id, local_wall_time_to_utc(picked))) return;
  acknowledge_deadline_(id);
  _stop_deadline_alert();
  reload_cross_case_lists();
  if (case_id()) bound_case_.show_case_changes({QStringLiteral("deadlines")}, false);
  panel_.set_status(t(QStringLiteral("WS todays work rescheduled")));
}
