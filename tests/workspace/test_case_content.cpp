// What a case says about itself (status, name, client identity) and its tasks and deadlines.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "service_fixture.h"
#include "smart_workspace/domain/case_markers.h"

using namespace sw;
using namespace sw::testing;

namespace {

// Stands in for cloud sync and notes each call as one string, such as "deadline Appeal", in call
// order. Tests compare the whole list, so an extra or missing call fails them too. The optional
// arguments of an upsert are not recorded.
class QueueRecorder : public CloudSyncOutbox {
 public:
  QStringList calls;
  bool is_enabled() const override { return true; }
  void queue_deadline_upsert(const Deadline& deadline, const std::optional<QString>&,
                             const std::optional<QString>&) override {
    calls << QStringLiteral("deadline ") + deadline.title;
  }
  void queue_deadline_delete(const QString& entity_id) override {
    calls << QStringLiteral("delete ") + entity_id;
  }
  bool queue_case_upsert(const CaseCatalogEntry& entry) override {
    calls << QStringLiteral("case ") + entry.case_name;
    return true;
  }
};

class CaseContent : public ServiceTest {
 protected:
  // The base class has already built a service without an outbox; this one replaces it over the
  // same store. The fixture keeps its own pointer to the recorder so tests can read and clear its
  // calls.
  void SetUp() override {
    ServiceTest::SetUp();
    outbox_ = std::make_shared<QueueRecorder>();
    WorkspaceServiceParts parts;
    parts.store = store();
    parts.cloud_sync_service = outbox_;
    service_ = std::make_unique<WorkspaceService>(std::move(parts));
  }
  // The status is not a field of its own but is read out of the case description. The case must
  // exist, since the lookup result is dereferenced unchecked.
  std::optional<QString> status(const QString& id) {
    return get_case_status(service().get_workspace(id)->metadata.description);
  }
  QStringList activity(const QString& id) {
    QStringList out;
    for (const Activity& a : service().load_snapshot(id).activities) out << a.summary;
    return out;
  }
  QList<Deadline> deadlines(const QString& id) {
    return service().deadline_repository().list_for_workspace(id);
  }
  static UtcTime at(int y, int m, int d) { return UtcTime::from_parts(y, m, d, 9); }

  std::shared_ptr<QueueRecorder> outbox_;
};

// With one of two deadlines still open the status stays at draft. Completing the last one moves it
// on within toggle_deadline itself, without a separate call.
TEST_F(CaseContent, StatusStepsOnOnceEveryDeadlineIsCompleted) {
  const QString id = new_case();
  service().set_case_status(id, QStringLiteral("draft"));
  const Deadline first = service().add_deadline(id, QStringLiteral("Hearing"), at(2025, 4, 1));
  const Deadline second = service().add_deadline(id, QStringLiteral("Filing"), at(2025, 4, 2));
  service().toggle_deadline(first.deadline_id);
  EXPECT_EQ(status(id), QStringLiteral("draft"));

  service().toggle_deadline(second.deadline_id);
  EXPECT_EQ(status(id), QStringLiteral("in_progress"));
  // Each call moves one step only: the toggle took draft to in_progress, this call takes
  // in_progress to filed, and the next finds nothing after filed and returns false.
  EXPECT_TRUE(service().sync_case_status_if_deadlines_complete(id));
  EXPECT_EQ(status(id), QStringLiteral("filed"));
  EXPECT_FALSE(service().sync_case_status_if_deadlines_complete(id));
  EXPECT_EQ(status(id), QStringLiteral("filed"));
}

// Covers the statuses that must not move: closed, a text outside the known set, and no status at
// all. The last row shows that a case without deadlines does not count as having completed them
// all.
TEST_F(CaseContent, StatusTableLeavesOtherStatusesAlone) {
  struct Case {
    std::optional<QString> start;
    bool has_deadline;
    std::optional<QString> expected;
    bool advanced;
  };
  const Case cases[] = {
      {QStringLiteral("waiting_for_response"), true, QStringLiteral("filed"), true},
      {QStringLiteral("closed"), true, QStringLiteral("closed"), false},
      {QStringLiteral("something"), true, QStringLiteral("something"), false},
      {std::nullopt, true, std::nullopt, false},
      {QStringLiteral("draft"), false, QStringLiteral("draft"), false},
  };
  for (const Case& c : cases) {
    // A new case for each row keeps the deadlines of earlier rows out of the check.
    const QString id = new_case();
    if (c.start) service().set_case_status(id, *c.start);
    if (c.has_deadline) {
      const Deadline d = service().add_deadline(id, QStringLiteral("D"), at(2025, 4, 1));
      // Completes the deadline through the repository because toggle_deadline would advance the
      // status on its own. In the first row it would already have moved waiting_for_response to
      // filed, and the call under test would then return false.
      service().deadline_repository().set_completed(d.deadline_id, true);
    }
    EXPECT_EQ(service().sync_case_status_if_deadlines_complete(id), c.advanced)
        << c.start.value_or("none").toStdString();
    EXPECT_EQ(status(id), c.expected);
  }
  EXPECT_FALSE(service().sync_case_status_if_deadlines_complete(QStringLiteral("no-such-case")));
}

TEST_F(CaseContent, NameIsTrimmedAndQueued) {
  const QString id = new_case(QStringLiteral("Old"));
  // Drops whatever creating the case queued, so the list below holds only the effect of the
  // rename.
  outbox_->calls.clear();
  EXPECT_EQ(service().set_workspace_name(id, QStringLiteral("  New name ")).value().metadata.name,
            QStringLiteral("New name"));
  // The queued entry carries the trimmed name, and the rename queues exactly one.
  EXPECT_EQ(outbox_->calls, QStringList{QStringLiteral("case New name")});
  EXPECT_FALSE(service().set_workspace_name(QStringLiteral("nope"), QStringLiteral("x")));
  EXPECT_FALSE(service().set_case_status(QStringLiteral("nope"), QStringLiteral("draft")));
}

// Starts from a leap day to pin down the year arithmetic: 29/02/2020 plus one year and plus seven
// years both land in years without that day, so the dates fall back to 28/02/2021 and 28/02/2027.
TEST_F(CaseContent, LimitationDeadlinesFollowTheIncidentDate) {
  const QString id = new_case();
  ClientIdentity identity;
  identity.client_name = QStringLiteral("Dana Levi");
  identity.incident_date = QStringLiteral("2020-02-29");
  ASSERT_TRUE(service().set_client_identity(id, identity));

  QList<Deadline> list = deadlines(id);
  ASSERT_EQ(list.size(), 2);
  // The list runs by due time, so the one-year deadline comes before the seven-year one.
  const Deadline bituach = list[0];
  const Deadline bodily = list[1];
  EXPECT_EQ(bodily.title, QStringLiteral("התיישנות נזקי גוף: 28/02/2027 — 7 שנים / נזקי גוף"));
  EXPECT_EQ(bituach.title, QStringLiteral("התיישנות ביטוח לאומי: 28/02/2021 — שנה / דמי פגיעה ביטוח לאומי"));
  // End of the day where the user lives, not in UTC.
  const QTimeZone israel("Asia/Jerusalem");
  // The first 16 characters hold date, hour and minute, which leaves seconds and offset out of the
  // comparison. Israel is at UTC+2 in February, so 23:59 there is stored as 21:59 UTC.
  EXPECT_EQ(bodily.due_at.to_qdatetime().toTimeZone(israel).toString(Qt::ISODate).left(16),
            QStringLiteral("2027-02-28T23:59"));
  EXPECT_EQ(bituach.due_at.to_qdatetime().toTimeZone(israel).toString(Qt::ISODate).left(16),
            QStringLiteral("2021-02-28T23:59"));
  // The identity was saved without a file number, so one is formed from the incident date:
  // 2020-02-29 gives 20200229.
  EXPECT_EQ(service().get_client_identity(id).file_number, QStringLiteral("20200229"));

  // A completed one is the user's record; the open one is updated in place.
  service().toggle_deadline(bituach.deadline_id);
  identity.incident_date = QStringLiteral("2021-05-10");
  service().set_client_identity(id, identity);
  list = deadlines(id);
  ASSERT_EQ(list.size(), 2);
  // Matches by id rather than position. The open deadline keeps its id and moves to 10/05/2028,
  // seven years after the new date, with its version raised by one and marked for upload. The
  // completed one keeps its title and due time, and the size of 2 shows that no replacement was
  // added beside it.
  for (const Deadline& d : list) {
    if (d.deadline_id == bodily.deadline_id) {
      EXPECT_EQ(d.title, QStringLiteral("התיישנות נזקי גוף: 10/05/2028 — 7 שנים / נזקי גוף"));
      EXPECT_EQ(d.version, bodily.version + 1);
      EXPECT_EQ(d.sync_state, SyncState::PENDING_UPLOAD);
    } else {
      EXPECT_EQ(d.deadline_id, bituach.deadline_id);
      EXPECT_EQ(d.title, bituach.title);
      EXPECT_EQ(d.due_at, bituach.due_at);
    }
  }

  // Clearing the incident date never deletes one.
  identity.incident_date.clear();
  service().set_client_identity(id, identity);
  EXPECT_EQ(deadlines(id).size(), 2);
}

TEST_F(CaseContent, ClientIdentitySaveVariants) {
  const QString id = new_case(QStringLiteral("Case"));
  // Every field empty: today's local date as file number, no deadline.
  ASSERT_TRUE(service().set_client_identity(id, std::optional<QMap<QString, QString>>()));
  EXPECT_EQ(service().get_client_identity(id).file_number,
            local_today().toString(QStringLiteral("yyyyMMdd")));
  EXPECT_TRUE(deadlines(id).isEmpty());

  // Without the deadline sync: stored and queued, deadlines untouched.
  outbox_->calls.clear();
  QMap<QString, QString> map{{QStringLiteral("client_name"), QStringLiteral(" Noa Cohen ")},
                             {QStringLiteral("incident_date"), QStringLiteral("2024-01-15")}};
  // The map does hold an incident date, which would normally produce limitation deadlines; the
  // false argument is what holds them back. The queue therefore gets one case entry and no
  // deadline entries.
  ASSERT_TRUE(service().set_client_identity(id, map, false));
  EXPECT_EQ(service().get_client_identity(id).client_name, QStringLiteral("Noa Cohen"));
  EXPECT_TRUE(deadlines(id).isEmpty());
  EXPECT_EQ(outbox_->calls, QStringList{QStringLiteral("case Case")});

  // A marker that does not decode reads as empty and is replaced by the next save.
  Workspace w = *service().get_workspace(id);
  // Written through the repository, past the service, because the service would store a
  // well-formed marker. The brace is never closed, so the text cannot be parsed as JSON.
  w.metadata.description = QStringLiteral("ws_client_identity:{broken\nnotes");
  service().workspace_repository().save(w);
  EXPECT_TRUE(service().get_client_identity(id).is_empty());
  service().set_client_identity(id, map, false);
  EXPECT_EQ(service().get_client_identity(id).client_name, QStringLiteral("Noa Cohen"));

  EXPECT_FALSE(service().set_client_identity(QStringLiteral("nope"), map));
  EXPECT_TRUE(service().get_client_identity(QStringLiteral("nope")).is_empty());
}

// Title and description are trimmed before they are stored, and the log uses the trimmed title.
// Both log entries are still there after the task is deleted, and a second delete of the same id
// returns false.
TEST_F(CaseContent, TasksAreLoggedWhenCreatedAndCompleted) {
  const QString id = new_case();
  const Task task = service().add_task(id, QStringLiteral("  Call client "), QStringLiteral(" about fees "));
  EXPECT_EQ(task.title, QStringLiteral("Call client"));
  EXPECT_EQ(task.description, QStringLiteral("about fees"));
  EXPECT_EQ(service().complete_task(task.task_id)->status, TaskStatus::COMPLETED);
  EXPECT_FALSE(service().complete_task(QStringLiteral("nope")));
  EXPECT_TRUE(service().delete_task(task.task_id));
  EXPECT_FALSE(service().delete_task(task.task_id));
  const QStringList log = activity(id);
  EXPECT_TRUE(log.contains(QStringLiteral("Task created: Call client")));
  EXPECT_TRUE(log.contains(QStringLiteral("Task completed: Call client")));
}

// The steps run on one deadline, so each row starts from the state the row before it left and
// their order matters. The logged column is a running total: "filed" raises it from 1 to 2,
// because the deadline had been re-opened, and "closed" leaves it at 2, because the deadline was
// already completed.
TEST_F(CaseContent, DeadlineToggleAndWorkflowStatus) {
  const QString id = new_case();
  const Deadline d = service().add_deadline(id, QStringLiteral(" Appeal "), at(2025, 4, 1));
  EXPECT_EQ(d.title, QStringLiteral("Appeal"));
  EXPECT_TRUE(activity(id).contains(QStringLiteral("Deadline created: Appeal")));

  auto count_completed = [&] { return activity(id).count(QStringLiteral("Deadline completed: Appeal")); };
  struct Step {
    const char* status;  // nullptr: toggle
    bool completed;
    int logged;
  };
  const Step steps[] = {
      {nullptr, true, 1},                  // open -> completed, logged
      {nullptr, false, 1},                 // re-opened, nothing logged
      {"filed", true, 2},                  // done status completes
      {"closed", true, 2},                 // already completed: no change, no log
      {"waiting_for_response", false, 2},  // re-opened without a log entry
      {"in_progress", false, 2},
  };
  for (const Step& step : steps) {
    // Cleared for each step, so the comparison at the end of the loop sees just the one entry that
    // step queued.
    outbox_->calls.clear();
    const auto after = step.status ? service().set_deadline_workflow_status(d.deadline_id, step.status)
                                   : service().toggle_deadline(d.deadline_id);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->is_completed, step.completed) << (step.status ? step.status : "toggle");
    EXPECT_EQ(count_completed(), step.logged) << (step.status ? step.status : "toggle");
    // Queued in every case, also when nothing changed.
    EXPECT_EQ(outbox_->calls, QStringList{QStringLiteral("deadline Appeal")});
  }
  EXPECT_FALSE(service().toggle_deadline(QStringLiteral("nope")));
  EXPECT_FALSE(service().set_deadline_workflow_status(QStringLiteral("nope"), QStringLiteral("filed")));
}

// Completes the deadline first so that the re-opening can be seen. The version is compared with
// the toggled copy, not the first one, so the check does not depend on what the toggle does to it.
TEST_F(CaseContent, RescheduleReopensAndBumpsTheVersion) {
  const QString id = new_case();
  const Deadline d = service().add_deadline(id, QStringLiteral("Reply"), at(2025, 4, 1));
  const Deadline done = *service().toggle_deadline(d.deadline_id);
  // The space before the id shows that ids are trimmed before the lookup.
  const auto moved = service().reschedule_deadline(QStringLiteral(" ") + d.deadline_id, at(2025, 4, 9));
  ASSERT_TRUE(moved);
  EXPECT_FALSE(moved->is_completed);
  EXPECT_EQ(moved->due_at, at(2025, 4, 9));
  EXPECT_EQ(moved->version, done.version + 1);
  EXPECT_EQ(moved->sync_state, SyncState::PENDING_UPLOAD);
  // Reads the row back to show that the new time was stored, not just set on the returned copy.
  EXPECT_EQ(service().deadline_repository().get(d.deadline_id)->due_at, at(2025, 4, 9));
  // A missing date, a blank id and an unknown id each give an empty result.
  EXPECT_FALSE(service().reschedule_deadline(d.deadline_id, std::nullopt));
  EXPECT_FALSE(service().reschedule_deadline(QStringLiteral("  "), at(2025, 4, 9)));
  EXPECT_FALSE(service().reschedule_deadline(QStringLiteral("nope"), at(2025, 4, 9)));
}

// Blank and null ids are refused and leave the deadline in place, while an id with spaces around
// it is trimmed and works.
TEST_F(CaseContent, DeleteAndCancel) {
  const QString id = new_case();
  const Deadline d = service().add_deadline(id, QStringLiteral("X"), at(2025, 4, 1));
  outbox_->calls.clear();
  EXPECT_FALSE(service().cancel_todays_work_deadline(QStringLiteral("  ")));
  EXPECT_FALSE(service().cancel_todays_work_deadline(QString()));
  EXPECT_EQ(deadlines(id).size(), 1);
  EXPECT_TRUE(
      service().cancel_todays_work_deadline(QStringLiteral(" ") + d.deadline_id + QStringLiteral(" ")));
  // The row is already gone, so this returns false and queues nothing: the list below still holds
  // a single delete, with the trimmed id.
  EXPECT_FALSE(service().delete_deadline(d.deadline_id));
  EXPECT_FALSE(service().deadline_repository().get(d.deadline_id));
  EXPECT_EQ(outbox_->calls, QStringList{QStringLiteral("delete ") + d.deadline_id});
}

// Sets up five deadlines in two cases: three open ones, a completed one and a reply job. The open
// ones are listed by due time across both cases, so the orphan due on 1 April comes before the two
// due on 1 May.
TEST_F(CaseContent, AllDeadlinesListOrphansAndReplyJobs) {
  const QString kept = new_case(QStringLiteral("Kept"));
  const QString gone = new_case(QStringLiteral("Gone"));
  service().add_deadline(kept, QStringLiteral("Later"), at(2025, 5, 1));
  const Deadline done = service().add_deadline(kept, QStringLiteral("Done"), at(2025, 3, 1));
  service().toggle_deadline(done.deadline_id);
  service().add_deadline(gone, QStringLiteral("Lost"), at(2025, 4, 1));
  service().add_deadline(kept, QStringLiteral("Same time"), at(2025, 5, 1));
  service().add_deadline(kept, QStringLiteral("Prepare reply: motion"), at(2025, 4, 2));
  {
    // The case row disappears without its deadlines, as after a sync from another machine.
    Connection c = store().connect();
    // With foreign keys enforced, deleting the case could not leave its deadline behind. SQLite
    // keeps this setting per connection, and the block ends the use of this one before the service
    // reads.
    c->exec("PRAGMA foreign_keys=OFF");
    SQLite::Statement del(c, "DELETE FROM workspaces WHERE workspace_id = ?");
    del.bind(1, gone.toStdString());
    del.exec();
  }

  const auto rows = service().list_all_deadlines_with_paths();
  QStringList seen;
  for (const auto& [workspace, deadline, path] : rows) seen << workspace.metadata.name + ":" + deadline.title;
  EXPECT_EQ(seen, (QStringList{"Unknown case:Lost", "Kept:Later", "Kept:Same time"}));
  // The missing case is replaced by a made-up workspace named "Unknown case", whose id also serves
  // as its fingerprint. It has no path, so callers must expect the third element of a row to be
  // empty.
  const Workspace& orphan = std::get<0>(rows[0]);
  EXPECT_EQ(orphan.workspace_id(), gone);
  EXPECT_EQ(orphan.document_fingerprint(), gone);
  EXPECT_EQ(orphan.profession(), QStringLiteral("general"));
  EXPECT_FALSE(std::get<2>(rows[0]));

  // Passing true adds the completed deadline, giving 4 of the 5; the pending list leaves it out
  // and gives 3.
  EXPECT_EQ(service().list_all_deadlines_with_paths(true).size(), 4);  // the reply job never
  EXPECT_EQ(service().list_pending_deadlines().size(), 3);
}

}  // namespace
