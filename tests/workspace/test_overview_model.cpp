// The overview under a case's name: time left counted in whole days rounded down, the
// urgency by local calendar dates, the status label and which deadline is next.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "platform/clock.h"
#include "smart_workspace/application/overview_model.h"
#include "smart_workspace/domain/case_markers.h"
#include "translations/translation_manager.h"

namespace {

const QTimeZone& jerusalem() {
  static const QTimeZone zone("Asia/Jerusalem");
  return zone;
}

// Takes a Jerusalem wall time and returns the UTC moment, independent of the machine's zone. In
// July 17:00 becomes 14:00 UTC.
UtcTime local(int y, int m, int d, int hh, int mm, int ss = 0) {
  return UtcTime::from_qdatetime(QDateTime(QDate(y, m, d), QTime(hh, mm, ss), jerusalem()));
}

sw::Translator english() {
  // A pointer is copied into the lambda because the lambda is returned; capturing this local by
  // reference would leave it dangling. The table itself has to outlive the translator.
  const TranslationTable* table = &TranslationManager::table_for(QStringLiteral("en"));
  return [table](const QString& key) { return table->value(key, key); };
}

sw::Deadline deadline(const QString& id, UtcTime due, bool completed = false) {
  sw::Deadline d;
  d.deadline_id = id;
  d.workspace_id = QStringLiteral("c1");
  // The id is repeated in the title, which lets a test tell from the model which deadline was
  // picked.
  d.title = QStringLiteral("Deadline ") + id;
  d.due_at = due;
  d.is_completed = completed;
  return d;
}

sw::WorkspaceSnapshot snapshot_with(const QString& description = {}) {
  sw::Workspace w = sw::Workspace::create(QStringLiteral("Levi v. Cohen"), QStringLiteral("c1"));
  // Status and blueprint markers travel inside the description text, so this one argument is
  // enough to set up either.
  w.metadata.description = description;
  // The snapshot is filled by position, so inserting a member before the last ones shifts the
  // values after it, including the nullopt in eighth place.
  return sw::WorkspaceSnapshot{w, {}, {}, {}, {}, {}, {}, std::nullopt, {}, {}};
}

}  // namespace

TEST(OverviewModel, TimeLeftAndUrgencyTable) {
  const UtcTime now = local(2028, 7, 16, 17, 0);
  // The two results follow different rules. Remaining counts full 24-hour spans: tomorrow at 09:00
  // is 16 hours away, zero full days, hence "today", while its date makes the urgency "tomorrow".
  // At 30 hours one full day has passed, and at 50 hours two. For past times the local date
  // decides in both: 16:59 today is "today", yesterday 23:59 "overdue".
  struct Case {
    const char* what;
    UtcTime due;
    const char* remaining;
    const char* urgency;
  } cases[] = {
      // Overdue by local dates, as in the deadline lists: earlier today is still today.
      {"one minute ago", local(2028, 7, 16, 16, 59), "today", "today"},
      {"at 08:00 today", local(2028, 7, 16, 8, 0), "today", "today"},
      {"exactly now", now, "today", "today"},
      {"23 hours ago", local(2028, 7, 15, 18, 0), "overdue", "overdue"},
      {"yesterday 23:59", local(2028, 7, 15, 23, 59), "overdue", "overdue"},
      {"in two hours", local(2028, 7, 16, 19, 0), "today", "today"},
      {"tomorrow 09:00 seen 17:00", local(2028, 7, 17, 9, 0), "today", "tomorrow"},
      {"in 30 hours", local(2028, 7, 17, 23, 0), "tomorrow", "tomorrow"},
      {"in 50 hours", local(2028, 7, 18, 19, 0), "2 days left", "upcoming"},
      {"in ten days", local(2028, 7, 26, 17, 0), "10 days left", "upcoming"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fake clock also carries the zone, which decides where one calendar date ends and the
    // next begins.
    platform::FakeClock clock(now, "Asia/Jerusalem");
    // The clock is declared before the seam, so the seam is undone first and the replaced clock is
    // not destroyed while still in use.
    platform::ScopedSeam<platform::Clock> seam(clock);
    EXPECT_EQ(sw::format_deadline_remaining(english(), c.due, now), QString::fromUtf8(c.remaining));
    EXPECT_EQ(sw::deadline_urgency(c.due, now), QString::fromUtf8(c.urgency));
    // Without an explicit time the clock seam's now is used.
    EXPECT_EQ(sw::format_deadline_remaining(english(), c.due), QString::fromUtf8(c.remaining));
  }
}

TEST(OverviewModel, StatusLabels) {
  struct Case {
    QString description;
    std::optional<QString> label;
  } cases[] = {
      {QString(), std::nullopt},
      {sw::set_case_status_marker(QString(), QStringLiteral("in_progress")), QStringLiteral("In progress")},
      {sw::set_case_status_marker(QString(), QStringLiteral("waiting_for_response")),
       QStringLiteral("Waiting for response")},
      {sw::set_case_status_marker(QString(), QStringLiteral("closed")), QStringLiteral("Closed")},
      // A status this program does not know is shown as stored.
      {sw::set_case_status_marker(QString(), QStringLiteral("appeal")), QStringLiteral("appeal")},
  };
  // An empty description has no marker and gives no label at all, which differs from an empty
  // label. Known statuses are translated, and "appeal" comes back unchanged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description.toStdString());
    EXPECT_EQ(sw::case_status_label(english(), c.description), c.label);
  }
}

TEST(OverviewModel, BuildsFromSnapshot) {
  platform::FakeClock clock(local(2028, 7, 16, 17, 0), "Asia/Jerusalem");
  platform::ScopedSeam<platform::Clock> seam(clock);

  sw::WorkspaceSnapshot empty = snapshot_with();
  sw::OverviewModel model = sw::build_overview_model(english(), empty);
  EXPECT_FALSE(model.status_label);
  // The hint about a missing status stays off for a case without a blueprint, as the next step
  // shows by adding one.
  EXPECT_FALSE(model.show_no_status);
  EXPECT_FALSE(model.next_deadline_title);
  EXPECT_FALSE(model.next_deadline_urgency);

  // A blueprint but no status: "not set" is shown.
  model = sw::build_overview_model(
      english(), snapshot_with(sw::set_applied_blueprint_marker(QString(), QStringLiteral("litigation"))));
  EXPECT_TRUE(model.show_no_status);

  sw::WorkspaceSnapshot full = snapshot_with(sw::set_case_status_marker(QString(), QStringLiteral("filed")));
  // The completed deadline has the earliest date and must be passed over. The later one is listed
  // ahead of the first, so taking the first open entry without comparing dates would fail.
  full.deadlines = {deadline(QStringLiteral("done"), local(2028, 7, 1, 9, 0), true),
                    deadline(QStringLiteral("later"), local(2028, 7, 20, 9, 0)),
                    deadline(QStringLiteral("first"), local(2028, 7, 18, 9, 30)),
                    deadline(QStringLiteral("same time"), local(2028, 7, 18, 9, 30))};
  sw::Task open_task;
  open_task.status = sw::TaskStatus::PENDING;
  // Copying the pending task means the three differ in status alone.
  sw::Task cancelled = open_task;
  cancelled.status = sw::TaskStatus::CANCELLED;
  sw::Task done = open_task;
  done.status = sw::TaskStatus::COMPLETED;
  full.tasks = {open_task, cancelled, done};
  full.notes = {sw::Note{}, sw::Note{}};
  model = sw::build_overview_model(english(), full);
  EXPECT_EQ(model.status_label, QStringLiteral("Filed"));
  EXPECT_FALSE(model.show_no_status);
  // Everything except completed tasks is counted, so the pending and the cancelled one make 2.
  EXPECT_EQ(model.pending_tasks, 2);  // cancelled tasks count
  EXPECT_EQ(model.notes_count, 2);
  EXPECT_EQ(model.tags_count, 0);
  EXPECT_EQ(model.next_deadline_title, QStringLiteral("Deadline first"));  // the first of equal times
  // The text shows local time; the stored moment is 06:30 UTC.
  EXPECT_EQ(model.next_deadline_due_text, QStringLiteral("18/07/2028 09:30"));
  // From 16 July 17:00 to 18 July 09:30 is 40.5 hours, one full day, so the text says "tomorrow".
  // The date is two days on, which makes the urgency "upcoming".
  EXPECT_EQ(model.next_deadline_remaining, QStringLiteral("tomorrow"));
  EXPECT_EQ(model.next_deadline_urgency, QStringLiteral("upcoming"));

  // Only completed deadlines: no next deadline.
  full.deadlines = {deadline(QStringLiteral("done"), local(2028, 7, 30, 9, 0), true)};
  EXPECT_FALSE(sw::build_overview_model(english(), full).next_deadline_title);
}

// Until the user chooses between two devices' changes, the strip counts down to the
// earlier of the two dates and keeps the deadline while either side is open.
TEST(OverviewModel, ADeadlineChangedOnTwoDevicesCountsForTheEarlierDateAndTheOpenSide) {
  platform::FakeClock clock(local(2028, 7, 16, 17, 0), "Asia/Jerusalem");
  platform::ScopedSeam<platform::Clock> seam(clock);
  // Seen from 16 July 17:00, this side is exactly ten days away and the sooner date three, so the
  // text shows which date was used.
  const UtcTime here = local(2028, 7, 26, 17, 0);
  const UtcTime sooner = local(2028, 7, 19, 17, 0);
  struct Case {
    const char* what;
    bool completed_here;
    UtcTime other_due;
    bool other_completed;
    // A deletion on the other device takes its date out of the comparison, so the last row shows
    // 10 days although the other date is earlier.
    bool other_deleted;
    const char* remaining;  // nullptr: no next deadline
  } cases[] = {
      {"the other side is earlier", false, sooner, false, false, "3 days left"},
      {"this side is earlier", false, local(2028, 7, 30, 17, 0), false, false, "10 days left"},
      {"completed here, open there", true, sooner, false, false, "3 days left"},
      {"open here, completed there", false, sooner, true, false, "3 days left"},
      {"completed on both sides", true, sooner, true, false, nullptr},
      {"deleted there: this side stands", false, sooner, false, true, "10 days left"},
  };
  // Completion and date are judged apart: one open side keeps the deadline, and the earlier date
  // counts even if it belongs to the completed side. In "open here, completed there" the result is
  // therefore 3 days and not 10.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sw::WorkspaceSnapshot s = snapshot_with();
    s.deadlines = {deadline(QStringLiteral("d1"), here, c.completed_here)};
    sw::DeadlineConflict conflict;
    conflict.deadline_id = QStringLiteral("d1");
    conflict.other_due_at = c.other_due;
    conflict.other_is_completed = c.other_completed;
    conflict.other_deleted = c.other_deleted;
    // The conflict is keyed by deadline id, which must equal the id in the deadline list for the
    // two sides to be paired.
    s.deadline_conflicts.insert(conflict.deadline_id, conflict);
    const sw::OverviewModel model = sw::build_overview_model(english(), s);
    if (!c.remaining) {
      EXPECT_FALSE(model.next_deadline_title);
      continue;
    }
    // Stops here if no deadline was chosen, since the remaining text would then have nothing to
    // describe.
    ASSERT_TRUE(model.next_deadline_title);
    EXPECT_EQ(model.next_deadline_remaining, QString::fromUtf8(c.remaining));
  }
}
