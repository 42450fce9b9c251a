/*
 * Turns a workspace snapshot into the values the overview shows: a status label, counts, and the
 * texts of the next open deadline. build_overview_model gathers them and hands the deadline picked
 * by next_pending_deadline to the two functions that word its time left and its urgency. Those two
 * accept a moment to use as now and ask the platform clock when none is given. No state is kept
 * between calls.
 */
#include "smart_workspace/application/overview_model.h"

#include <algorithm>

#include "platform/clock.h"
#include "smart_workspace/domain/case_markers.h"
#include "translations/translation_manager.h"

namespace sw {

namespace {

// Falls back to the key itself when there is no translator or it throws, so a failed lookup cannot
// stop the overview from being built.
QString tr(const Translator& t, const QString& key) {
  if (!t) return key;
  try {
    return t(key);
  } catch (...) {
    return key;
  }
}

UtcTime now_or(const std::optional<UtcTime>& now) { return now ? *now : platform::current_clock().now_utc(); }

// Floor division: a moment already past counts as a negative day, never as day 0.
qint64 floor_div(qint64 a, qint64 b) {
  // C++ division truncates toward zero, so -1 / 10 gives 0 with remainder -1; the signs differ,
  // and the next line lowers the result to -1. b must not be 0.
  qint64 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

std::optional<QString> case_status_label(const Translator& t, const QString& description) {
  const std::optional<QString> status = get_case_status(description);
  if (!status) return std::nullopt;
  if (const std::optional<CaseStatus> known = case_status_from_text(*status))
    return tr(t, case_status_label_key(*known));
  return *status;
}

std::optional<Deadline> next_pending_deadline(const WorkspaceSnapshot& snapshot) {
  std::optional<Deadline> best;
  // Taken by value because the conflict rules below change the date and the completed flag; the
  // snapshot stays as it was, and the returned deadline carries the adjusted values.
  for (Deadline d : snapshot.deadlines) {
    // Changed on two devices: counted for the earlier date, and open while either
    // side is open, until the user chooses.
    if (const auto c = snapshot.deadline_conflicts.constFind(d.deadline_id);
        c != snapshot.deadline_conflicts.constEnd() && !c->other_deleted) {
      if (c->other_due_at && *c->other_due_at < d.due_at) d.due_at = *c->other_due_at;
      d.is_completed = d.is_completed && c->other_is_completed;
    }
    if (d.is_completed) continue;
    // The strict comparison keeps the first of two deadlines with equal due times.
    if (!best || d.due_at < best->due_at) best = d;
  }
  return best;
}

int pending_task_count(const WorkspaceSnapshot& snapshot) {
  int n = 0;
  for (const Task& task : snapshot.tasks)
    if (task.status != TaskStatus::COMPLETED) ++n;
  return n;
}

// Overdue is judged by local calendar dates, as in every deadline view: a
// deadline whose hour has passed today is still due today.
bool due_before_today(const UtcTime& due_at, const UtcTime& current) {
  const platform::Clock& clock = platform::current_clock();
  return clock.to_local(due_at).date() < clock.to_local(current).date();
}

QString format_deadline_remaining(const Translator& t, const UtcTime& due_at,
                                  const std::optional<UtcTime>& now) {
  const UtcTime current = now_or(now);
  if (due_before_today(due_at, current)) return tr(t, QStringLiteral("WS overview deadline overdue"));
  const qint64 micros = due_at.micros() - current.micros();
  // A deadline whose hour passed earlier today gives -1 here; the lower bound of 0 makes it read
  // as today.
  const qint64 days = std::max<qint64>(0, floor_div(micros, qint64(86400) * 1000 * 1000));
  if (days == 0) return tr(t, QStringLiteral("WS overview deadline today"));
  if (days == 1) return tr(t, QStringLiteral("WS overview deadline tomorrow"));
  return count_text([&t](const QString& key) { return tr(t, key); }, QStringLiteral("WS overview deadline days"), days)
      .replace(QStringLiteral("{days}"), QString::number(days));
}

QString deadline_urgency(const UtcTime& due_at, const std::optional<UtcTime>& now) {
  const UtcTime current = now_or(now);
  const platform::Clock& clock = platform::current_clock();
  const QDate due_date = clock.to_local(due_at).date();
  const QDate today = clock.to_local(current).date();
  if (due_date < today) return QStringLiteral("overdue");
  if (due_date == today) return QStringLiteral("today");
  if (due_date == today.addDays(1)) return QStringLiteral("tomorrow");
  return QStringLiteral("upcoming");
}

OverviewModel build_overview_model(const Translator& t, const WorkspaceSnapshot& snapshot) {
  OverviewModel model;
  const QString& description = snapshot.workspace.metadata.description;
  model.status_label = case_status_label(t, description);
  // The hint needs an applied blueprint: a case with neither blueprint nor status shows nothing
  // about its status.
  model.show_no_status = get_applied_blueprint_id(description).has_value() && !model.status_label;
  model.pending_tasks = pending_task_count(snapshot);
  model.notes_count = int(snapshot.notes.size());
  model.tags_count = int(snapshot.tags.size());
  if (const std::optional<Deadline> next = next_pending_deadline(snapshot)) {
    // One moment serves both calls below, so the text and the urgency cannot fall on different
    // sides of midnight.
    const UtcTime now = platform::current_clock().now_utc();
    model.next_deadline_title = next->title;
    model.next_deadline_due_text =
        platform::current_clock().to_local(next->due_at).toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    model.next_deadline_remaining = format_deadline_remaining(t, next->due_at, now);
    model.next_deadline_urgency = deadline_urgency(next->due_at, now);
  }
  return model;
}

}  // namespace sw
