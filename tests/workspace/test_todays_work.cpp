// Today's work: the builder over in-memory cases at a fixed time (Israel), and the
// service around it.
#include <gtest/gtest.h>

#include "service_fixture.h"
#include "smart_workspace/application/todays_work.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/domain/pseudo_cases.h"

using namespace sw;
using namespace sw::testing;

namespace {

// The fixture clock starts at 2025-03-01 08:00 UTC, 10:00 in Jerusalem, and moves
// one second per reading: a scenario table stays well within the same minute.
const UtcTime kNow = UtcTime::from_parts(2025, 3, 1, 8, 0, 0);
// The cast drops any fraction of a second after the hours become seconds. hours_ago(47) is kNow
// minus 169200 seconds, or 09:00 UTC on 27 February.
UtcTime hours_ago(double h) { return kNow.add_seconds(static_cast<int64_t>(-h * 3600)); }

// Holds everything a scenario feeds the builder without touching a store. The three hashes are
// keyed by case id, and a case with no entry reads as an empty list, so a scenario sets up only
// the rows it is about.
struct World {
  QList<Workspace> cases;
  QHash<QString, QList<Deadline>> deadlines;
  QHash<QString, QList<Task>> tasks;
  QHash<QString, QList<WorkspaceDocument>> documents;

  // The returned reference points into cases, so it is good only until the next add_case, which
  // may move the list's storage.
  Workspace& add_case(const QString& id, const QString& name, const QString& status = QString(),
                      std::optional<UtcTime> opened = std::nullopt) {
    // With no status the marker argument stays a null string instead of a marker built from an
    // empty status, so the case counts as having none. Name comes before id here, the reverse of
    // this helper's own parameters.
    Workspace w = Workspace::create(name, id, QStringLiteral("general"),
                                    status.isEmpty() ? QString() : set_case_status_marker(QString(), status));
    w.metadata.last_opened_at = opened;
    cases << w;
    return cases.last();
  }
  void deadline(const QString& case_id, const QString& id, const QString& title, UtcTime due) {
    Deadline d;
    d.deadline_id = id;
    d.workspace_id = case_id;
    d.title = title;
    d.due_at = due;
    deadlines[case_id] << d;
  }
  void task(const QString& case_id, const QString& id, const QString& title, UtcTime created) {
    Task t;
    t.task_id = id;
    t.workspace_id = case_id;
    t.title = title;
    t.created_at = created;
    tasks[case_id] << t;
  }
  void document(const QString& case_id, const QString& name, UtcTime added, bool primary) {
    WorkspaceDocument d;
    d.workspace_id = case_id;
    d.document_fingerprint = name + QStringLiteral("-digest");
    d.display_name = name;
    d.is_primary = primary;
    d.added_at = added;
    documents[case_id] << d;
  }
  // The lambdas keep a pointer to this World, so it must outlive the returned inputs. The case
  // list is copied now, while tasks, deadlines and documents are looked up when the builder asks.
  // A case added after this call is therefore missed. No case resolves to a file path here.
  TodaysWorkInputs inputs() const {
    TodaysWorkInputs in;
    in.workspaces = cases;
    in.tasks_for_workspace = [this](const QString& id) { return tasks.value(id); };
    in.deadlines_for_workspace = [this](const QString& id) { return deadlines.value(id); };
    in.documents_for_workspace = [this](const QString& id) { return documents.value(id); };
    in.path_for_workspace = [](const Workspace&) { return std::optional<QString>(); };
    return in;
  }
};

// title|priority|section|source per item.
QStringList describe(const QList<TodaysWorkItem>& items) {
  // Section and source come from the same helper functions that classify an item, so an expected
  // line such as "Overdue|100|urgent|docs" pins the ranking and the classification together, in
  // list order.
  QStringList out;
  for (const TodaysWorkItem& it : items)
    out << QStringLiteral("%1|%2|%3|%4")
               .arg(it.title)
               .arg(it.priority)
               .arg(item_section(it), item_source(it));
  return out;
}

class TodaysWork : public ServiceTest {};

TEST_F(TodaysWork, Scenarios) {
  struct Scenario {
    const char* name;
    // Setup fills the World with case data. It uses the second argument only for settings that
    // belong to no case: the cap, the reply drafts and the sync count.
    std::function<void(World&, TodaysWorkInputs&)> setup;
    QStringList expected;
  };
  const Scenario scenarios[] = {
      {"overdue beats today and next week",
       [](World& w, TodaysWorkInputs&) {
         // All three deadlines sit in one case, and a single line is expected: the overdue one
         // stands for the case, and the others add no items of their own.
         w.add_case("c", "Case");
         w.deadline("c", "d1", "Overdue", kNow.add_days(-2));
         w.deadline("c", "d2", "Today", kNow.add_seconds(3600));
         w.deadline("c", "d3", "Next week", kNow.add_days(7));
       },
       {"Overdue|100|urgent|docs"}},
      {"two overdue: the earlier one",
       [](World& w, TodaysWorkInputs&) {
         // Both deadlines are overdue and would rank 100, so the due date alone decides which one
         // is shown: five days late wins over one day late.
         w.add_case("c", "Case");
         w.deadline("c", "d1", "Older", kNow.add_days(-5));
         w.deadline("c", "d2", "Newer", kNow.add_days(-1));
       },
       {"Older|100|urgent|docs"}},
      {"deadline tomorrow in local time",
       [](World& w, TodaysWorkInputs&) {
         // Priority 90 is what a deadline due tomorrow gets, against 96 for one due today.
         // Counting days in UTC would put this one on 1 March and give 96.
         w.add_case("c", "Case");
         // 22:30 UTC on 1 March is already 2 March in Jerusalem.
         w.deadline("c", "d1", "Late evening", UtcTime::from_parts(2025, 3, 1, 22, 30));
       },
       {"Late evening|90|today|docs"}},
      {"the day after tomorrow begins at local midnight",
       [](World& w, TodaysWorkInputs&) {
         // Two cases are needed because a case shows only its earliest deadline. In a single case
         // the first deadline would hide the second, and the missing item would prove nothing
         // about the midnight limit.
         w.add_case("a", "A");
         w.add_case("b", "B");
         // 23:30 and 00:30 in Jerusalem: the end of tomorrow, and already the day after.
         w.deadline("a", "d1", "Before midnight", UtcTime::from_parts(2025, 3, 2, 21, 30));
         w.deadline("b", "d2", "After midnight", UtcTime::from_parts(2025, 3, 2, 22, 30));
       },
       {"Before midnight|90|today|docs"}},
      {"remind later in a month",
       [](World& w, TodaysWorkInputs&) {
         // The case id alone makes the difference: a deadline 30 days away is listed at 120, above
         // an overdue deadline of an ordinary case, and its source is tasks instead of docs.
         w.add_case(REMIND_LATER_WORKSPACE_ID, "Remind");
         w.deadline(REMIND_LATER_WORKSPACE_ID, "d1", "Call back", kNow.add_days(30));
       },
       {"Call back|120|urgent|tasks"}},
      {"opened 47 hours ago: filed gives nothing, no status continues",
       [](World& w, TodaysWorkInputs&) {
         // Both cases were opened at the same moment, so only the filed status can explain why the
         // first gives no item. The title of the remaining item is the case name.
         w.add_case("a", "Filed case", "filed", hours_ago(47));
         w.add_case("b", "Fresh case", QString(), hours_ago(47));
       },
       {"Fresh case|88|soon|docs"}},
      {"task ages",
       [](World& w, TodaysWorkInputs&) {
         // The ages are 71 and 72 hours, one on each side of the three-day limit. The clock never
         // reads earlier than kNow, so the second task is at least 72 hours old when the list is
         // built. Separate cases keep one task from hiding the other.
         w.add_case("a", "A");
         w.add_case("b", "B");
         w.task("a", "t1", "Almost three days", hours_ago(2 * 24 + 23));
         w.task("b", "t2", "Three days", hours_ago(3 * 24));
       },
       {"Almost three days|64|soon|docs"}},
      {"review: recent non-primary only",
       [](World& w, TodaysWorkInputs&) {
         // The primary document is the newer one and still gives no item. The exhibit is 188 hours
         // old, or 7 days and 20 hours, and still counts as recent.
         w.add_case("c", "Case");
         w.document("c", "main.pdf", hours_ago(1), true);
         w.document("c", "exhibit.pdf", hours_ago(7 * 24 + 20), false);
       },
       {"exhibit.pdf|68|soon|docs"}},
      {"cap keeps the highest, ties by title ignoring case",
       [](World& w, TodaysWorkInputs& in) {
         // Cases 0 to 2 are overdue and rank 100; the other 17 are due in an hour and rank 96. A
         // cap of 7 keeps the three overdue ones and the first four of the rest by title.
         for (int i = 0; i < 20; ++i) {
           const QString id = QStringLiteral("c%1").arg(i);
           w.add_case(id, id);
           // Even numbers get "B" and odd ones "b", so a sort that respects case would put B02
           // ahead of b01. The number is padded to two digits, which makes text order equal number
           // order: 4 becomes "04" and stays ahead of "10".
           w.deadline(id, id + "d",
                      (i % 2 ? QStringLiteral("b%1") : QStringLiteral("B%1")).arg(i, 2, 10, QChar('0')),
                      i < 3 ? kNow.add_days(-1) : kNow.add_seconds(3600));
         }
         in.max_items = 7;
       },
       {"B00|100|urgent|docs", "b01|100|urgent|docs", "B02|100|urgent|docs", "b03|96|today|docs",
        "B04|96|today|docs", "b05|96|today|docs", "B06|96|today|docs"}},
      {"failed reply draft of a forgotten case",
       [](World&, TodaysWorkInputs& in) {
         // The World stays empty, so the item's workspace can only be made up from the id and name
         // carried by the draft itself. The checks after the table confirm both, and that the
         // dismiss key is built from the job id.
         LegalReplyReadyItem failed;
         failed.job_id = "job1";
         failed.workspace_id = "gone";
         failed.case_name = "Old client";
         failed.error = "no network";
         in.legal_reply_ready_items << failed;
       },
       {"Old client|124|urgent|tasks"}},
      {"cloud sync count",
       [](World& w, TodaysWorkInputs& in) {
         // The case has no deadlines, tasks or documents and was never opened, so it adds nothing,
         // and the sync line stands alone.
         w.add_case("c", "Case");
         in.pending_cloud_sync_count = 3;
       },
       {"Cloud sync|70|soon|system"}},
  };
  for (const Scenario& s : scenarios) {
    World world;
    TodaysWorkInputs in;
    s.setup(world, in);
    // Inputs are taken from the World after setup, because the case list is copied at that point.
    // Only the three fields below are carried over from in; a scenario that sets another field
    // needs a line here too.
    TodaysWorkInputs built = world.inputs();
    built.max_items = in.max_items;
    built.legal_reply_ready_items = in.legal_reply_ready_items;
    built.pending_cloud_sync_count = in.pending_cloud_sync_count;
    const QList<TodaysWorkItem> items = build_todays_work(built);
    EXPECT_EQ(describe(items), s.expected) << s.name;
    // These extra checks are chosen by how the scenario name begins, so renaming a scenario in the
    // table silently drops them.
    if (QString(s.name).startsWith("failed")) {
      ASSERT_EQ(items.size(), 1);
      EXPECT_EQ(items[0].workspace.workspace_id(), "gone");
      EXPECT_EQ(items[0].workspace.metadata.name, "Old client");
      EXPECT_EQ(items[0].dismiss_key, "legal_reply_ready:job1");
    }
    if (QString(s.name).startsWith("cloud")) {
      EXPECT_EQ(items[0].reason_params.value("count").toInt(), 3);
    }
    // 47 hours before 10:00 on 1 March is 11:00 on 27 February in Jerusalem, written as day/month.
    if (QString(s.name).startsWith("opened")) {
      EXPECT_EQ(items[0].reason_params.value("when").toString(), "27/02");
    }
  }
}

// A deadline changed on two devices is listed, whatever its own date or completion,
// for the earlier date, and names the other device; it leaves once the user chose.
TEST_F(TodaysWork, ADeadlineInConflictIsListedForTheEarlierDateUntilChosen) {
  const QString id = new_case(QStringLiteral("Case"));
  // Thirty days ahead and then completed: for both reasons this deadline would stay off the list
  // if it had no conflict.
  Deadline d = service().add_deadline(id, QStringLiteral("Limitation"), utc_now().add_seconds(30 * 86400));
  service().toggle_deadline(d.deadline_id);  // completed here
  DeadlineConflict conflict;
  conflict.deadline_id = d.deadline_id;
  conflict.entity_id = d.deadline_id;
  conflict.other_title = QStringLiteral("Limitation");
  // One hour ahead is the earlier of the two dates, and the one the item must show.
  conflict.other_due_at = utc_now().add_seconds(3600);
  conflict.other_version = 3;
  conflict.other_device_name = QStringLiteral("Office");
  // The conflict is written straight to the store, so no sync has to run for the test.
  DeadlineConflictRepository(service().store()).put(conflict);

  const QList<TodaysWorkItem> items = service().list_todays_work();
  ASSERT_FALSE(items.isEmpty());
  EXPECT_EQ(items.first().item_id, d.deadline_id);
  EXPECT_EQ(items.first().reason_key, TODAYS_WORK_CONFLICT_REASON);
  EXPECT_EQ(items.first().reason_params.value("device").toString(), "Office");
  EXPECT_EQ(items.first().due_at, conflict.other_due_at);

  // Passing false keeps the other device's side: the checks below find its due date, and the
  // completion made here is gone.
  ASSERT_TRUE(service().resolve_deadline_conflict(d.deadline_id, false));
  const auto chosen = service().deadline_repository().get(d.deadline_id);
  EXPECT_FALSE(chosen->is_completed);
  EXPECT_EQ(chosen->due_at, *conflict.other_due_at);
  EXPECT_GT(chosen->version, 3);  // newer than both sides, so every device takes it
  // The deadline itself may still be listed, since it is now open and due within the hour; only
  // the conflict reason must be gone.
  for (const TodaysWorkItem& it : service().list_todays_work())
    EXPECT_NE(it.reason_key, TODAYS_WORK_CONFLICT_REASON);
}

TEST_F(TodaysWork, DismissedDeadlineStaysHiddenAfterRescheduling) {
  const QString id = new_case(QStringLiteral("Case"));
  const Deadline d = service().add_deadline(id, QStringLiteral("Hearing"), utc_now().add_seconds(600));
  QList<TodaysWorkItem> items = service().list_todays_work();
  ASSERT_FALSE(items.isEmpty());
  const TodaysWorkItem& item = items.first();
  EXPECT_EQ(item.item_id, d.deadline_id);
  // Key and signature are taken from the listed item, so the dismissal is stored exactly as the
  // list produced it.
  service().dismiss_todays_work_item(item.dismiss_key, item.dismiss_signature);
  // The new date is twenty minutes ahead instead of ten, still today. Such a deadline would
  // normally be listed, so only the dismissal can keep it out.
  service().reschedule_deadline(d.deadline_id, utc_now().add_seconds(1200));
  for (const TodaysWorkItem& it : service().list_todays_work()) EXPECT_NE(it.item_id, d.deadline_id);
  service().dismiss_todays_work_item(QString());  // stores nothing, no error
}

// The service reads the whole account at once and groups it by case; what it builds
// must be what reading each case on its own gives, file paths included.
TEST_F(TodaysWork, AccountWideReadsGiveWhatPerCaseReadsGive) {
  // Read once, because each reading moves the clock; all deadlines below count from the same
  // instant.
  const UtcTime now = utc_now();
  const QString linked = new_case(QStringLiteral("Linked"));
  const QString brief = write_pdf(QStringLiteral("linked/brief.pdf"), {QStringLiteral("Brief")});
  service().link_document(linked, brief, true);
  service().link_document(linked,
                          write_pdf(QStringLiteral("linked/exhibit.pdf"), {QStringLiteral("Exhibit")}));
  const WorkspaceDocument gone =
      service().link_document(linked, write_pdf(QStringLiteral("linked/gone.pdf"), {QStringLiteral("Gone")}));
  // The link stays but its document is marked missing, so both ways of reading have to treat such
  // a row alike.
  service().workspace_document_repository().mark_missing(linked, gone.document_fingerprint);
  service().add_deadline(linked, QStringLiteral("Overdue"), now.add_days(-2));
  service().add_deadline(linked, QStringLiteral("Tomorrow"), now.add_days(1));

  // A case whose own digest is still pending while a primary link names its document.
  const QString pending = new_case(QStringLiteral("Pending"));
  const QString notice = write_pdf(QStringLiteral("pending/notice.pdf"), {QStringLiteral("Notice")});
  LinkOptions primary;
  primary.is_primary = true;
  // Linked through the repository instead of service().link_document, which leaves the case's own
  // digest pending as described above.
  service().workspace_document_repository().link(pending,
                                                 service().register_document(notice).fingerprint_value(),
                                                 QStringLiteral("notice.pdf"), primary);
  service().add_deadline(pending, QStringLiteral("Today"), now.add_seconds(600));
  service().add_task(pending, QStringLiteral("Draft motion"));

  // This case has no document, so its items carry no path. It also mixes an open task with a
  // completed one, which both ways of reading must handle the same.
  const QString bare = new_case(QStringLiteral("Bare"));
  service().add_deadline(bare, QStringLiteral("Next month"), now.add_days(30));
  service().add_task(bare, QStringLiteral("Call client"));
  service().complete_task(service().add_task(bare, QStringLiteral("Done already")).task_id);

  const TaskRepository tasks(store());
  TodaysWorkInputs per_case;
  per_case.workspaces = service().workspace_repository().list_all();
  per_case.tasks_for_workspace = [&](const QString& id) { return tasks.list_for_workspace(id); };
  per_case.deadlines_for_workspace = [&](const QString& id) {
    return service().deadline_repository().list_for_workspace(id);
  };
  per_case.documents_for_workspace = [&](const QString& id) {
    return service().list_workspace_documents(id);
  };
  per_case.path_for_workspace = [&](const Workspace& w) { return service().resolve_workspace_path(w); };
  // Must equal the limit passed to list_todays_work below, or the two lists could differ by the
  // cut alone.
  per_case.max_items = 50;

  // Joins the fields that matter into one line per item, with "-" for no path, so a mismatch
  // prints readably. Comparing the lists checks order as well as content.
  auto full = [](const QList<TodaysWorkItem>& items) {
    QStringList out;
    for (const TodaysWorkItem& it : items)
      out << QStringList{it.workspace.metadata.name,
                         it.kind,
                         it.title,
                         QString::number(it.priority),
                         it.item_id,
                         it.file_path.value_or(QStringLiteral("-")),
                         it.dismiss_key,
                         it.dismiss_signature}
                 .join(QLatin1Char('|'));
    return out;
  };
  const QStringList expected = full(build_todays_work(per_case));
  EXPECT_EQ(full(service().list_todays_work(50)), expected);
  // Equal lists would also result if neither side resolved a path, so the expected list must
  // really contain them. The separators around the path make the match cover the whole field.
  EXPECT_GE(expected.filter(QLatin1Char('|') + brief + QLatin1Char('|')).size(), 2)
      << expected.join('\n').toStdString();
  EXPECT_FALSE(expected.filter(QLatin1Char('|') + notice + QLatin1Char('|')).isEmpty())
      << expected.join('\n').toStdString();

  // The path handed out with each deadline, open or completed, must equal what resolving its case
  // separately gives.
  for (const bool completed : {false, true})
    for (const auto& [workspace, deadline, path] : service().list_all_deadlines_with_paths(completed))
      EXPECT_EQ(path, service().resolve_workspace_path(workspace)) << deadline.title.toStdString();
}

}  // namespace
