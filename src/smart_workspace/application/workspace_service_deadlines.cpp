// Case service: tasks, deadlines and the account-wide deadline lists.
#include <algorithm>

#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/pseudo_cases.h"

namespace sw {

namespace {

// Creates, completes, reschedules and deletes tasks and deadlines, and lists the deadlines of all
// cases together. A deadline change is stored locally first and then handed on for sync, and
// completing a deadline may also advance the status of its case. Conflicts with another device are
// held in a repository of their own and settled inside one store write, so the row, the waiting
// queue and the conflict record change together. The lists across cases join deadlines, cases and
// paths in memory.
bool status_counts_as_done(const QString& status) {
  return status == QLatin1String("filed") || status == QLatin1String("closed");
}

bool is_reply_preparation(const Deadline& deadline) {
  try {
    return is_prepare_legal_reply_payload(std::nullopt, std::nullopt, deadline.title, deadline.workspace_id);
  } catch (const std::exception&) {
    return false;  // a deadline we cannot classify stays visible
  }
}

}  // namespace

Workspace WorkspaceService::orphan_case(const QString& workspace_id) {
  const UtcTime now = utc_now();
  return Workspace(WorkspaceMetadata(workspace_id, workspace_id, QStringLiteral("Unknown case"),
                                     QStringLiteral("general"), QString(), now, now, std::nullopt, 1));
}

Task WorkspaceService::add_task(const QString& workspace_id, const QString& title,
                                const QString& description) {
  Task task = tasks_.create(workspace_id, title, description);
  _log_activity(workspace_id, ActivityType::TASK_CREATED, QStringLiteral("Task created: ") + task.title);
  return task;
}

std::optional<Task> WorkspaceService::complete_task(const QString& task_id) {
  auto task = tasks_.set_status(task_id, TaskStatus::COMPLETED);
  // An unknown task gives nullopt and logs nothing. Unlike set_deadline_workflow_status, this does
  // not compare with the state before.
  if (task)
    _log_activity(task->workspace_id, ActivityType::TASK_COMPLETED,
                  QStringLiteral("Task completed: ") + task->title);
  return task;
}

bool WorkspaceService::delete_task(const QString& task_id) { return tasks_.remove(task_id); }

Deadline WorkspaceService::add_deadline(const QString& workspace_id, const QString& title,
                                        const UtcTime& due_at) {
  Deadline deadline = deadlines_.create(workspace_id, title, due_at);
  _log_activity(workspace_id, ActivityType::DEADLINE_CREATED,
                QStringLiteral("Deadline created: ") + deadline.title);
  sync_deadline(deadline);
  return deadline;
}

std::optional<Deadline> WorkspaceService::get_deadline(const QString& deadline_id) const {
  return deadlines_.get(deadline_id);
}

QList<Deadline> WorkspaceService::list_deadlines(const QString& workspace_id) const {
  return deadlines_.list_for_workspace(workspace_id);
}

// Only the step to completed is logged and may advance the case. Reopening a deadline does not
// move the case status back, but it is synced like a completion.
std::optional<Deadline> WorkspaceService::toggle_deadline(const QString& deadline_id) {
  auto deadline = deadlines_.toggle_completed(deadline_id);
  if (!deadline) return std::nullopt;
  if (deadline->is_completed) {
    _log_activity(deadline->workspace_id, ActivityType::DEADLINE_COMPLETED,
                  QStringLiteral("Deadline completed: ") + deadline->title);
    sync_case_status_if_deadlines_complete(deadline->workspace_id);
  }
  sync_deadline(*deadline);
  return deadline;
}

std::optional<Deadline> WorkspaceService::set_deadline_workflow_status(const QString& deadline_id,
                                                                       const QString& status) {
  // The earlier state is read so that only a real change to completed counts. Going from "filed"
  // to "closed" is done both times, so the second call adds no log entry and does not advance the
  // case again.
  const auto before = deadlines_.get(deadline_id);
  if (!before) return std::nullopt;
  // The status text is reduced to done or not done, and the text itself is not stored on the
  // deadline. Any text other than "filed" or "closed" reopens it.
  const bool target = status_counts_as_done(status);
  auto after = deadlines_.set_completed(deadline_id, target);
  if (!after) return std::nullopt;
  if (!before->is_completed && after->is_completed) {
    _log_activity(after->workspace_id, ActivityType::DEADLINE_COMPLETED,
                  QStringLiteral("Deadline completed: ") + after->title);
    sync_case_status_if_deadlines_complete(after->workspace_id);
  }
  sync_deadline(*after);
  return after;
}

bool WorkspaceService::delete_deadline(const QString& deadline_id) {
  // Read before the removal, because afterwards the row with its version is gone.
  const std::optional<Deadline> before = deadlines_.get(deadline_id);
  const bool removed = deadlines_.remove(deadline_id);
  if (!removed) return false;
  if (sync_enabled()) {
    // The delete names the version it read, so one crossing a change elsewhere is a conflict.
    if (before)
      cloud_->queue_deadline_delete_of(*before);
    else
      queue_deadline_delete(deadline_id);
  }
  // A conflict record must not outlive its deadline, or deadline_conflicts would go on listing a
  // choice that can no longer be made.
  DeadlineConflictRepository(store_).remove(deadline_id);
  return true;
}

QMap<QString, DeadlineConflict> WorkspaceService::deadline_conflicts() const {
  return DeadlineConflictRepository(store_).list_all();
}

std::optional<DeadlineConflict> WorkspaceService::deadline_conflict(const QString& deadline_id) const {
  return DeadlineConflictRepository(store_).get(deadline_id);
}

// There are three ways out: the chosen side is a deletion, so the row goes; the other side is
// chosen over a local deletion, so the row is restored without sending anything; otherwise the
// chosen values are saved and sent. Returns false, before changing anything, when the conflict or
// the deadline row is missing.
bool WorkspaceService::resolve_deadline_conflict(const QString& deadline_id, bool keep_this_device) {
  // One write: a push never sees the changes dropped without the choice queued.
  return store_.write([&](SQLite::Database&) {
    const DeadlineConflictRepository conflicts(store_);
    const std::optional<DeadlineConflict> conflict = conflicts.get(deadline_id);
    std::optional<Deadline> deadline = deadlines_.get(deadline_id);
    if (!conflict || !deadline) return false;
    // Only the choice goes out. Changes of the deadline still waiting here (one made
    // while the conflict was open, one whose push never heard back) belong to the side
    // the user just judged: sent first, they would reach the other devices.
    QStringList entities{deadline_id};
    // Waiting changes may stand under the deadline id, its entity id or the conflict's entity id.
    // Each different, non-empty id is added once, so the list holds one to three entries.
    if (deadline->entity_id && !deadline->entity_id->isEmpty() && *deadline->entity_id != deadline_id)
      entities << *deadline->entity_id;
    if (!conflict->entity_id.isEmpty() && !entities.contains(conflict->entity_id))
      entities << conflict->entity_id;
    SyncQueueRepository(store_).supersede_waiting(entities);
    // The side that is deleted on the chosen side is deleted for good.
    const bool delete_it = keep_this_device ? conflict->local_deleted : conflict->other_deleted;
    if (delete_it) {
      // The queued delete is built from this object, so it must carry the higher version: with 3
      // here and 5 on the other side it goes out with 5.
      deadline->version = std::max(deadline->version, conflict->other_version);
      // If the other side has deleted the deadline already, removing the local row and the
      // conflict is enough and no delete is queued.
      const bool server_has_it = !conflict->other_deleted;
      deadlines_.remove(deadline_id);
      conflicts.remove(deadline_id);
      if (server_has_it && sync_enabled()) cloud_->queue_deadline_delete_of(*deadline);
      return true;
    }
    if (!keep_this_device && conflict->local_deleted) {
      // The server holds the other device's values: the row takes them back (an edit
      // made here while the conflict was open is what the user threw away).
      conflicts.remove(deadline_id);
      deadline->title = conflict->other_title;
      // When the conflict holds no due date for the other side, the row keeps its own.
      if (conflict->other_due_at) deadline->due_at = *conflict->other_due_at;
      deadline->is_completed = conflict->other_is_completed;
      // The server's version is taken as it is, even if lower than the local one, because the row
      // has to match what the server holds. This differs from the other two branches, which take
      // the higher version.
      if (conflict->other_version > 0) deadline->version = conflict->other_version;
      deadlines_.save(*deadline, DeadlineSaveOptions{false, false});
      // The row now equals the server's copy, so it is marked as synced and sync_deadline is not
      // called.
      SyncDeadlineStates(store_).mark_synced({deadline_id});
      return true;
    }
    // When this device is kept, the row already holds the chosen values, so only its version and
    // sync state change below.
    if (!keep_this_device) {
      deadline->title = conflict->other_title;
      if (conflict->other_due_at) deadline->due_at = *conflict->other_due_at;
      deadline->is_completed = conflict->other_is_completed;
    }
    // Newer than both sides, so every device takes the choice.
    deadline->version = std::max(deadline->version, conflict->other_version);
    deadline->sync_state = SyncState::PENDING_UPLOAD;
    conflicts.remove(deadline_id);
    deadlines_.save(*deadline);
    sync_deadline(*deadline);
    return true;
  });
}

// Carries out the choice only if both sides are still what the user saw. Settled means there was
// no conflict or deadline left to decide on; SidesChanged means nothing was applied and the caller
// has to show the new values before asking again.
WorkspaceService::ConflictChoice WorkspaceService::resolve_deadline_conflict_as_shown(
    const QString& deadline_id, bool keep_this_device, const Deadline& shown,
    const DeadlineConflict& shown_conflict) {
  // Compared and carried out in one write: a sync's change cannot land in between.
  return store_.write([&](SQLite::Database&) {
    const std::optional<DeadlineConflict> conflict = DeadlineConflictRepository(store_).get(deadline_id);
    const std::optional<Deadline> deadline = deadlines_.get(deadline_id);
    if (!conflict || !deadline) return ConflictChoice::Settled;
    // The values are compared as well as the version, so a change that left the version alone is
    // noticed too. If version 3 was shown due on the 10th and version 3 is now due on the 12th,
    // the result is SidesChanged.
    const bool same_here = deadline->version == shown.version && deadline->title == shown.title &&
                           deadline->due_at == shown.due_at && deadline->is_completed == shown.is_completed;
    const bool same_there = conflict->local_deleted == shown_conflict.local_deleted &&
                            conflict->other_deleted == shown_conflict.other_deleted &&
                            conflict->other_version == shown_conflict.other_version &&
                            conflict->other_title == shown_conflict.other_title &&
                            conflict->other_due_at == shown_conflict.other_due_at &&
                            conflict->other_is_completed == shown_conflict.other_is_completed;
    if (!same_here || !same_there) return ConflictChoice::SidesChanged;
    // resolve_deadline_conflict opens a store write of its own inside this one, so the store's
    // write must go on accepting nested calls.
    return resolve_deadline_conflict(deadline_id, keep_this_device) ? ConflictChoice::Applied
                                                                    : ConflictChoice::Settled;
  });
}

// Cancelling is a full delete, including the queued delete for other devices when sync is on. A
// blank id is turned away before it reaches the store.
bool WorkspaceService::cancel_todays_work_deadline(const QString& deadline_id) {
  const QString id = deadline_id.trimmed();
  if (id.isEmpty()) return false;
  return delete_deadline(id);
}

std::optional<Deadline> WorkspaceService::reschedule_deadline(const QString& deadline_id,
                                                              const std::optional<UtcTime>& due_at) {
  const QString id = deadline_id.trimmed();
  if (id.isEmpty() || !due_at) return std::nullopt;
  auto deadline = deadlines_.get(id);
  if (!deadline) return std::nullopt;
  deadline->due_at = *due_at;
  // A new date reopens a completed deadline. The case status is not moved back, even if completing
  // this deadline had advanced it.
  deadline->is_completed = false;
  deadlines_.save(*deadline);
  sync_deadline(*deadline);
  return deadline;
}

QList<std::tuple<Workspace, Deadline, std::optional<QString>>>
WorkspaceService::list_all_deadlines_with_paths(bool include_completed) const {
  // One path lookup per case, none per deadline.
  const QList<Workspace> workspaces = workspaces_.list_all();
  const QHash<QString, std::optional<QString>> paths = primary_paths(workspaces);
  QHash<QString, std::pair<Workspace, std::optional<QString>>> cases;
  for (const Workspace& workspace : workspaces)
    cases.insert(workspace.workspace_id(), {workspace, paths.value(workspace.workspace_id())});

  QList<std::tuple<Workspace, Deadline, std::optional<QString>>> rows;
  for (const Deadline& deadline : deadlines_.list_all(include_completed)) {
    if (deadline.is_completed && !include_completed) continue;
    // Skipping these here also keeps them out of list_pending_deadlines, which is built from this
    // list.
    if (is_reply_preparation(deadline)) continue;
    const auto it = cases.constFind(deadline.workspace_id);
    // A deadline whose case is not in the list is still shown, with a placeholder case and no
    // path, so that a due date does not silently disappear.
    if (it == cases.constEnd())
      rows.append({orphan_case(deadline.workspace_id), deadline, std::nullopt});
    else
      rows.append({it->first, deadline, it->second});
  }
  // Compares the due time alone. Deadlines due at the same moment keep the order the repository
  // gave them, which is why the sort below is a stable one.
  const auto by_due = [](const auto& a, const auto& b) {
    return std::get<1>(a).due_at < std::get<1>(b).due_at;
  };
  // The rows come in due order already; sort only when the stored texts disagreed.
  if (!std::is_sorted(rows.begin(), rows.end(), by_due)) std::stable_sort(rows.begin(), rows.end(), by_due);
  return rows;
}

// Uses the full list so that both share the same filter, placeholder cases and due order, and then
// drops the path.
QList<std::pair<Workspace, Deadline>> WorkspaceService::list_pending_deadlines() const {
  QList<std::pair<Workspace, Deadline>> pairs;
  for (const auto& [workspace, deadline, path] : list_all_deadlines_with_paths(false))
    pairs.append({workspace, deadline});
  return pairs;
}

}  // namespace sw
