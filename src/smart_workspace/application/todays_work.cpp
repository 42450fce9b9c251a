// Builds today's work from readers the case service hands in; keeps no state.
#include "smart_workspace/application/todays_work.h"

#include <QHash>
#include <algorithm>
#include <memory>

#include "platform/clock.h"
#include "platform/log.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/domain/pseudo_cases.h"

namespace sw {

const QString PERMANENT_DISMISS_SIGNATURE = QStringLiteral("*");
const QString TODAYS_WORK_CONFLICT_REASON = QStringLiteral("WS tw reason deadline conflict");

namespace {

// All of these but kTomorrow are compared in item_section, so giving an item another reason can
// move it to another section even when its priority stays the same.
const QString kOverdue = QStringLiteral("WS tw reason deadline overdue");
const QString kToday = QStringLiteral("WS tw reason deadline today");
const QString kTomorrow = QStringLiteral("WS tw reason deadline tomorrow");
const QString kRemindLater = QStringLiteral("WS tw reason remind later");
const QString kReplyFailed = QStringLiteral("WS tw reason legal reply failed");
const QString kTaskToday = QStringLiteral("WS tw reason task due today");

// Day comparisons follow the user's midnight, not the UTC one: at UTC+2, 22:30 UTC on the 3rd
// already belongs to the 4th.
QDate local_date(const UtcTime& time) {
  return time.to_qdatetime().toTimeZone(platform::current_clock().local_zone()).date();
}

// The first instant of a local calendar day, in UTC.
UtcTime local_day_start(const QDate& day) {
  return UtcTime::from_qdatetime(QDateTime(day, QTime(0, 0), platform::current_clock().local_zone()));
}

// A case's document added within the last week (whole days) is offered for review.
bool added_for_review(const UtcTime& added_at, const UtcTime& now) {
  // The division drops the part of a day, so a document added 7 days and 23 hours ago counts as 7
  // and is still offered, while one added 8 full days ago is not.
  return (now.micros() - added_at.micros()) / (86400LL * 1000000) <= 7;
}

// A deadline the check throws on counts as an ordinary one, so it stays in the list and the rest
// of the list is still built.
bool is_reply_job(const Deadline& deadline) {
  try {
    return is_prepare_legal_reply_payload(std::nullopt, std::nullopt, deadline.title, deadline.workspace_id);
  } catch (const std::exception&) {
    return false;
  }
}

TodaysWorkItem item(const Workspace& workspace, const std::optional<QString>& path, const QString& kind,
                    const QString& title, const QString& reason, int priority) {
  TodaysWorkItem it;
  it.workspace = workspace;
  it.file_path = path;
  it.kind = kind;
  it.title = title;
  it.reason_key = reason;
  it.priority = priority;
  return it;
}

// Tells an item apart from others of the same case and kind. Items with neither an id nor a
// fingerprint, such as "continue", fall back to the title, which there is the case name, so
// renaming the case gives them a new key.
QString anchor(const TodaysWorkItem& it) {
  if (!it.item_id.isEmpty()) return it.item_id;
  if (it.document_fingerprint) return *it.document_fingerprint;
  return it.title;
}

// Describes the state an item shows now. A dismissal stored with this text hides the item only
// while the state lasts: after a due date moves, the "due:" text differs and the item comes back.
// A dismissal stored as the permanent signature ignores it.
QString signature(const TodaysWorkItem& it) {
  const auto& opened = it.workspace.metadata.last_opened_at;
  if (it.kind == QLatin1String("continue"))
    return QStringLiteral("opened:") + (opened ? opened->to_iso() : QStringLiteral("none"));
  if (it.kind == QLatin1String("deadline") || it.kind == QLatin1String("task"))
    return QStringLiteral("due:") + (it.due_at ? it.due_at->to_iso() : QStringLiteral("none"));
  if (it.kind == QLatin1String("cloud_sync"))
    return QStringLiteral("pending:") + it.reason_params.value(QStringLiteral("count")).toString();
  if (it.kind == QLatin1String("review_document"))
    return QStringLiteral("doc:") + it.document_fingerprint.value_or(QString());
  if (it.kind == QLatin1String("case_draft"))
    return QStringLiteral("draft:") +
           (opened ? opened->to_qdatetime().date().toString(Qt::ISODate) : QStringLiteral("none"));
  return QStringLiteral("static");
}

}  // namespace

Workspace placeholder_workspace(const QString& workspace_id, const QString& name) {
  const UtcTime now = utc_now();
  return Workspace(WorkspaceMetadata(workspace_id, workspace_id, name.trimmed(), QStringLiteral("general"),
                                     QString(), now, now, std::nullopt, 1));
}

namespace {

// The days the items are measured against, in the local zone.
struct Days {
  UtcTime now;
  QDate today;
  QDate tomorrow;
  // Anything due from here on is after tomorrow: most of a busy account's deadlines
  // are passed over without a time-zone conversion each.
  UtcTime after_tomorrow;
};

// Worked out once per list, so every case is measured against the same moment. If today is the
// 10th, after_tomorrow is local midnight at the start of the 12th: a deadline at 23:59 on the 11th
// is before it, one at 00:00 on the 12th is not.
Days days_from(const UtcTime& now) {
  const QDate today = local_date(now);
  const QDate tomorrow = today.addDays(1);
  return {now, today, tomorrow, local_day_start(tomorrow.addDays(1))};
}

// Replies drafted in the background: the ready ones and the ones that failed.
void add_reply_items(const TodaysWorkInputs& in, QList<TodaysWorkItem>& items) {
  // Holds pointers into in.workspaces, which must stay unchanged while this map is in use.
  QHash<QString, const Workspace*> by_id;
  for (const Workspace& w : in.workspaces) by_id.insert(w.workspace_id(), &w);
  for (const LegalReplyReadyItem& ready : in.legal_reply_ready_items) {
    // A reply whose case is not in the list still gets an item, under a stand-by case built from
    // the id and name the reply recorded.
    const Workspace workspace = by_id.contains(ready.workspace_id)
                                    ? *by_id.value(ready.workspace_id)
                                    : placeholder_workspace(ready.workspace_id, ready.case_name);
    const QString fallback = !ready.title.isEmpty() ? ready.title : ready.case_name;
    TodaysWorkItem it;
    // Priorities 125 for a ready reply and 124 for a failed one put both above everything else in
    // the list, where the next highest is 120.
    if (ready.is_failed()) {
      it = item(workspace, std::nullopt, QStringLiteral("legal_reply_ready"),
                fallback.isEmpty() ? ready.job_id : fallback, kReplyFailed, 124);
      it.reason_params.insert(QStringLiteral("error"), ready.error);
      it.dismiss_signature = QStringLiteral("fail:") + ready.error;
    } else {
      it = item(workspace, ready.file_path, QStringLiteral("legal_reply_ready"),
                fallback.isEmpty() ? ready.file_path : fallback,
                ready.used_ai ? QStringLiteral("WS tw reason legal reply ready")
                              : QStringLiteral("WS tw reason legal reply ready no ai"),
                125);
      it.dismiss_signature = ready.file_path;
    }
    it.item_id = ready.job_id;
    // Setting the key here makes without_dismissed_and_doubles keep it and the signature as they
    // are. The key rests on the job id alone, so it does not change with the reply's title or
    // case.
    it.dismiss_key = QStringLiteral("legal_reply_ready:") + ready.job_id;
    items << it;
  }
}

// A deadline changed on two devices: shown until the user chooses, for the earlier
// date, and open while either side is open.
TodaysWorkItem conflict_item(const Workspace& workspace, const std::optional<QString>& path, Deadline d,
                             const DeadlineConflict& conflict) {
  // When the other device deleted the deadline there is no other date to weigh, and the local one
  // stands. Otherwise the earlier wins: 12th here and 10th there is shown as due on the 10th.
  if (!conflict.other_deleted) {
    if (conflict.other_due_at && *conflict.other_due_at < d.due_at) d.due_at = *conflict.other_due_at;
    d.is_completed = d.is_completed && conflict.other_is_completed;
  }
  TodaysWorkItem it =
      item(workspace, path, QStringLiteral("deadline"), d.title, TODAYS_WORK_CONFLICT_REASON, 110);
  const QString device = conflict.other_device_name.value_or(QString()).trimmed();
  it.reason_params.insert(QStringLiteral("device"), device);
  it.item_id = d.deadline_id;
  it.due_at = d.due_at;
  return it;
}

// The case's deadlines: every conflict and every "remind later" one, and of the rest
// only the most pressing that is overdue or due today or tomorrow.
void add_deadline_items(const Workspace& workspace, const std::optional<QString>& path,
                        const TodaysWorkInputs& in, const Days& days, QList<TodaysWorkItem>& items) {
  std::optional<TodaysWorkItem> best_deadline;
  const bool remind_later_case = is_remind_later_workspace(workspace.workspace_id(), workspace.metadata.name);
  for (const Deadline& d : in.deadlines_for_workspace(workspace.workspace_id())) {
    // Conflicts are taken before the filters below, so a deadline completed here or due far ahead
    // is still shown while its conflict is open.
    if (const auto c = in.conflicts.constFind(d.deadline_id); c != in.conflicts.constEnd()) {
      items << conflict_item(workspace, path, d, *c);
      continue;
    }
    if (d.is_completed) continue;
    // Either the case or the title prefix is enough, and from here on the due date no longer
    // decides whether the deadline is shown.
    const bool remind_later = remind_later_case || has_remind_later_title_prefix(d.title);
    if (!remind_later && !(d.due_at < days.after_tomorrow)) continue;
    // Open reply jobs are left out as deadlines; their outcome is listed by add_reply_items. The
    // check comes after the plain time comparison, so far-off deadlines do not pay for it.
    if (is_reply_job(d)) continue;
    const QDate due = local_date(d.due_at);
    if (!remind_later && due > days.tomorrow) continue;
    TodaysWorkItem it;
    if (remind_later) {
      it = item(workspace, path, QStringLiteral("deadline"), d.title, kRemindLater, 120);
    } else if (due < days.today) {
      it = item(workspace, path, QStringLiteral("deadline"), d.title, kOverdue, 100);
    } else if (due == days.today) {
      it = item(workspace, path, QStringLiteral("deadline"), d.title, kToday, 96);
    } else {
      it = item(workspace, path, QStringLiteral("deadline"), d.title, kTomorrow, 90);
    }
    it.item_id = d.deadline_id;
    it.due_at = d.due_at;
    // Remind-later items all go in, while the others compete for one place: higher priority first,
    // then the earlier due time. Of one due today and two overdue since the 3rd and the 5th, the
    // one from the 3rd is kept. On a full tie the first one read stays.
    if (remind_later) {
      items << it;
    } else if (!best_deadline || it.priority > best_deadline->priority ||
               (it.priority == best_deadline->priority && *it.due_at < *best_deadline->due_at)) {
      best_deadline = it;
    }
  }
  if (best_deadline) items << *best_deadline;
}

// The case's one most pressing open task: due today, else made in the last two days.
std::optional<TodaysWorkItem> task_item(const Workspace& workspace, const std::optional<QString>& path,
                                        const TodaysWorkInputs& in, const Days& days) {
  std::optional<TodaysWorkItem> best_task;
  for (const Task& t : in.tasks_for_workspace(workspace.workspace_id())) {
    if (t.status == TaskStatus::COMPLETED) continue;
    TodaysWorkItem it;
    // A task due today counts whatever its age; a task due on any other day, or with no date, has
    // only its age to bring it in. Whole days are counted, so one made 2 days and 20 hours ago
    // still passes, and one made 72 hours ago does not.
    if (t.due_at && local_date(*t.due_at) == days.today) {
      it = item(workspace, path, QStringLiteral("task"), t.title, kTaskToday, 82);
    } else if ((days.now.micros() - t.created_at.micros()) / (86400LL * 1000000) <= 2) {
      it = item(workspace, path, QStringLiteral("task"), t.title, QStringLiteral("WS tw reason task recent"),
                64);
    } else {
      continue;
    }
    it.item_id = t.task_id;
    it.due_at = t.due_at;
    // Strictly higher, so among tasks of equal priority the first in the reader's order is kept.
    if (!best_task || it.priority > best_task->priority) best_task = it;
  }
  return best_task;
}

// The first of the case's documents added lately (the primary one aside), to review.
std::optional<TodaysWorkItem> review_item(const Workspace& workspace, const std::optional<QString>& path,
                                          const TodaysWorkInputs& in, const Days& days) {
  for (const WorkspaceDocument& doc : in.documents_for_workspace(workspace.workspace_id())) {
    if (doc.is_primary || !added_for_review(doc.added_at, days.now)) continue;
    TodaysWorkItem it = item(workspace, path, QStringLiteral("review_document"), doc.display_name,
                             QStringLiteral("WS tw reason review"), 68);
    // The item's file path is the one given for the case, not this document's, so the fingerprint
    // is what identifies the document. It also serves as the anchor and signature for dismissal.
    it.document_fingerprint = doc.document_fingerprint;
    return it;
  }
  return std::nullopt;
}

// What one case offers: to continue it, its deadlines, a task, a document to review,
// and a draft case opened yesterday.
void add_case_items(const Workspace& workspace, const TodaysWorkInputs& in, const Days& days,
                    QList<TodaysWorkItem>& items) {
  // This reader may be left unset, and items then carry no path. The task, deadline and document
  // readers are called without such a check and must be set, since calling an empty std::function
  // throws.
  const std::optional<QString> path = in.path_for_workspace ? in.path_for_workspace(workspace) : std::nullopt;
  const std::optional<QString> status = get_case_status(workspace.metadata.description);
  const auto& opened = workspace.metadata.last_opened_at;

  // Elapsed hours, not calendar days: a case opened 47 hours ago is offered, one opened 49 hours
  // ago is not. A case without a status is treated like an open one; any status other than these
  // two rules it out.
  if (opened && (days.now.micros() - opened->micros()) <= 48LL * 3600 * 1000000 &&
      (!status || *status == QLatin1String("draft") || *status == QLatin1String("in_progress"))) {
    TodaysWorkItem it = item(workspace, path, QStringLiteral("continue"), workspace.metadata.name,
                             QStringLiteral("WS tw reason continue"), 88);
    it.reason_params.insert(QStringLiteral("when"), local_date(*opened).toString(QStringLiteral("dd/MM")));
    items << it;
  }
  add_deadline_items(workspace, path, in, days, items);
  if (const auto task = task_item(workspace, path, in, days)) items << *task;
  if (const auto review = review_item(workspace, path, in, days)) items << *review;
  // A missing status never equals "draft". Yesterday is a local calendar day here, so such a case
  // usually passes the 48-hour test too; the two items differ in kind, and neither replaces the
  // other as a double.
  if (status == QStringLiteral("draft") && opened && local_date(*opened) == days.today.addDays(-1))
    items << item(workspace, path, QStringLiteral("case_draft"), workspace.metadata.name,
                  QStringLiteral("WS tw reason case draft"), 72);
}

// The items not dismissed (for good, or for what they show now), one per case, kind
// and anchor: the one of highest priority, in the place of the first.
QList<TodaysWorkItem> without_dismissed_and_doubles(QList<TodaysWorkItem> items,
                                                    const QMap<QString, QString>& dismissed_signatures) {
  QList<TodaysWorkItem> kept;
  QHash<QString, int> place;  // (case, kind, anchor) -> index in kept
  for (TodaysWorkItem& it : items) {
    if (it.dismiss_key.isEmpty()) {
      it.dismiss_key =
          it.kind + QLatin1Char(':') + it.workspace.workspace_id() + QLatin1Char(':') + anchor(it);
      it.dismiss_signature = signature(it);
    }
    // Dismissed items are dropped before doubles are looked for, so they never take the place of
    // one that should be shown.
    const auto dismissed = dismissed_signatures.constFind(it.dismiss_key);
    if (dismissed != dismissed_signatures.constEnd() &&
        (*dismissed == PERMANENT_DISMISS_SIGNATURE || *dismissed == it.dismiss_signature))
      continue;
    // The null character keeps the parts apart, so "ab" with "c" and "a" with "bc" do not give the
    // same key.
    const QString key = it.workspace.workspace_id() + QChar(0) + it.kind + QChar(0) + anchor(it);
    const auto at = place.constFind(key);
    if (at == place.constEnd()) {
      place.insert(key, kept.size());
      kept << it;
    } else if (it.priority > kept[*at].priority) {
      // Replaced in place, which keeps the indexes in the map valid. With priorities 90 and then
      // 100 under one key, the second takes over the first one's position.
      kept[*at] = it;
    }
  }
  return kept;
}

}  // namespace

QList<TodaysWorkItem> build_todays_work(const TodaysWorkInputs& in) {
  const Days days = days_from(utc_now());
  QList<TodaysWorkItem> items;
  add_reply_items(in, items);
  for (const Workspace& workspace : in.workspaces) add_case_items(workspace, in, days, items);
  if (in.pending_cloud_sync_count > 0) {
    // The waiting uploads belong to the account, not to a case, but an item must carry one: the
    // first case is borrowed, or the system placeholder when there is none.
    TodaysWorkItem it = item(in.workspaces.isEmpty() ? placeholder_workspace() : in.workspaces.first(),
                             std::nullopt, QStringLiteral("cloud_sync"), QStringLiteral("Cloud sync"),
                             QStringLiteral("WS tw reason cloud sync"), 70);
    it.reason_params.insert(QStringLiteral("count"), in.pending_cloud_sync_count);
    items << it;
  }

  QList<TodaysWorkItem> kept = without_dismissed_and_doubles(std::move(items), in.dismissed);
  // The sort is stable, so items equal in priority and in title (ignoring case) keep the order
  // they were added in, which follows the order of in.workspaces.
  std::stable_sort(kept.begin(), kept.end(), [](const TodaysWorkItem& a, const TodaysWorkItem& b) {
    if (a.priority != b.priority) return a.priority > b.priority;
    return a.title.toLower() < b.title.toLower();
  });
  // Cut only after sorting, so the limit drops the least pressing items. A negative limit gives an
  // empty list.
  if (kept.size() > in.max_items) kept.resize(std::max(0, in.max_items));
  return kept;
}

// The order of the tests matters. A conflict is urgent through its priority of 110; a deadline due
// tomorrow has 90 and lands in "today"; a task due today has only 82 and gets there by its reason;
// a "continue" item at 88 is "soon".
QString item_section(const TodaysWorkItem& it) {
  if (it.priority >= 100 || it.reason_key == kOverdue || it.reason_key == kRemindLater ||
      it.reason_key == kReplyFailed)
    return QStringLiteral("urgent");
  if (it.reason_key == kToday || it.reason_key == kTaskToday || it.priority >= 90)
    return QStringLiteral("today");
  return QStringLiteral("soon");
}

QString item_source(const TodaysWorkItem& it) {
  if (it.kind == QLatin1String("cloud_sync")) return QStringLiteral("system");
  // The reason is tested because remind-later items have the kind "deadline", like ordinary
  // deadlines.
  if (it.reason_key == kRemindLater || it.kind == QLatin1String("legal_reply_ready"))
    return QStringLiteral("tasks");
  return QStringLiteral("docs");
}

// Gathers the inputs and leaves every choice to build_todays_work. Replies and conflicts may fail
// without losing the list; an error from the other reads reaches the caller.
QList<TodaysWorkItem> WorkspaceService::list_todays_work(int max_items) const {
  TodaysWorkInputs in;
  in.workspaces = workspaces_.list_all();
  // A few reads over the whole account, grouped by case, instead of several per case.
  auto tasks = std::make_shared<QHash<QString, QList<Task>>>();
  for (const Task& task : tasks_.list_all()) (*tasks)[task.workspace_id].append(task);
  auto deadlines = std::make_shared<QHash<QString, QList<Deadline>>>();
  for (const Deadline& deadline : deadlines_.list_all(true))
    (*deadlines)[deadline.workspace_id].append(deadline);
  auto documents = std::make_shared<QHash<QString, QList<WorkspaceDocument>>>();
  // Only the rows the look for each case's first recent document reaches, not every
  // link of every case. Rows up to one an hour younger than the week's edge are read,
  // so the look (a moment later) meets the same rows it would meet in the full list.
  const UtcTime read_at = utc_now();
  // Eight days, not seven, because added_for_review counts whole days: 7 days and 23 hours still
  // passes as 7.
  for (const WorkspaceDocument& link : documents_.list_first_added_since(
           read_at.add_seconds(-8 * 86400), read_at.add_seconds(-8 * 86400 + 3600)))
    (*documents)[link.workspace_id].append(link);
  auto paths = std::make_shared<QHash<QString, std::optional<QString>>>(primary_paths(in.workspaces));
  // The readers share the maps through shared pointers, so copying a reader copies no rows. A case
  // without rows gets an empty list.
  in.tasks_for_workspace = [tasks](const QString& id) { return tasks->value(id); };
  in.deadlines_for_workspace = [deadlines](const QString& id) { return deadlines->value(id); };
  in.documents_for_workspace = [documents](const QString& id) { return documents->value(id); };
  in.path_for_workspace = [paths](const Workspace& w) { return paths->value(w.workspace_id()); };
  // Without an outbox, or with sync off, the count stays 0 and no cloud item is added.
  if (cloud_ && cloud_->is_enabled()) in.pending_cloud_sync_count = cloud_->pending_deadline_count();
  try {
    in.legal_reply_ready_items = legal_reply_ready_store().list_active();
  } catch (const std::exception&) {
    // Without the drafts the rest of the list still helps.
  }
  in.max_items = max_items;
  in.dismissed = dismissals_.active();
  try {
    // If this read fails, deadlines in conflict are handled like any others, by their local date
    // and state.
    in.conflicts = DeadlineConflictRepository(store_).list_all();
  } catch (const std::exception& e) {
    platform::log("TODAYS_WORK",
                  QStringLiteral("Deadline conflicts not read: ") + QString::fromUtf8(e.what()));
  }
  return build_todays_work(in);
}

LegalReplyReadyStore WorkspaceService::legal_reply_ready_store() const {
  return LegalReplyReadyStore::for_database(store_.database_path());
}

void WorkspaceService::dismiss_todays_work_item(const QString& dismiss_key, const QString& signature) {
  Q_UNUSED(signature);  // a dismissal is for good
  if (dismiss_key.isEmpty()) return;
  // The permanent signature matches whatever state the item shows later, so it stays hidden for as
  // long as its key is the same.
  dismissals_.dismiss(dismiss_key, PERMANENT_DISMISS_SIGNATURE);
}

}  // namespace sw
