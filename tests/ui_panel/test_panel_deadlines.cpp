// The panel controller's Dates part: the Today's Work actions, rescheduling, a
// deadline's state and workflow status, and deadlines changed on two devices.
#include <QDateTimeEdit>
#include <QDialog>
#include <QDir>
#include <QFileSystemWatcher>
#include <QGraphicsScene>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimeEdit>
#include <QTimer>
#include <cstdint>
#include <ctime>
#include <tuple>

#include "panel_controller_fixture.h"
#include "smart_workspace/application/legal_reply_ready_store.h"
#include "smart_workspace/application/overview_model.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/presentation/views/dialogs/deadline_card.h"
#include "smart_workspace/presentation/views/dialogs/deadline_conflict_dialog.h"
#include "smart_workspace/presentation/views/dialogs/deadline_look.h"
#include "smart_workspace/presentation/views/panel/documents_tree_widget.h"
#include "support/pdf_builder.h"
#include "support/workspace_panel_probe.h"

using namespace panel_controller_tests;
using deadline_tests::local;

namespace {

// Each key goes through both parsers, so a row also checks that the other parser refuses it. By
// the expected values, a job id is everything after the second colon and may hold colons itself,
// as "local:reply:v2.docx" does, while a deadline id is the part after the last colon. An empty
// job id and a deadline key without a case part both give nothing.
TEST_F(PanelControllerTest, DismissKeysNameTheirJobOrDeadline) {
  struct Row {
    const char* key;
    std::optional<QString> job;
    std::optional<QString> deadline;
  };
  const Row rows[] = {
      {"", std::nullopt, std::nullopt},
      {"legal_reply_ready:c1:job7", QStringLiteral("job7"), std::nullopt},
      {"legal_reply_ready:c1:local:reply:v2.docx", QStringLiteral("local:reply:v2.docx"), std::nullopt},
      {"legal_reply_ready:unknown:", std::nullopt, std::nullopt},
      {"deadline:c1:d9", std::nullopt, QStringLiteral("d9")},
      {"deadline:c1:x:d9", std::nullopt, QStringLiteral("d9")},
      {"deadline:d9", std::nullopt, std::nullopt},
      {"task:c1:t1", std::nullopt, std::nullopt},
      {"document:c1:abc", std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    const QString key = QString::fromUtf8(row.key);
    EXPECT_EQ(PanelDeadlines::reply_job_of_dismiss_key(key), row.job) << row.key;
    EXPECT_EQ(PanelDeadlines::deadline_id_of_dismiss_key(key), row.deadline) << row.key;
  }
}

TEST_F(PanelControllerTest, DismissingSilencesTheDeadlineOrDismissesTheReplyJob) {
  // The dismissal below goes through the controller, not through this object, yet list_active() on
  // it must show the change. The test therefore relies on the store reading shared state rather
  // than a list of its own.
  sw::LegalReplyReadyStore store = service->legal_reply_ready_store();
  store.add(QStringLiteral("local:a:b.docx"), QStringLiteral("c1"), tmp.write("b.docx", "x"),
            QStringLiteral("T"));
  // Checked first because the empty list expected after the dismissal would prove nothing if the
  // reply had not been added.
  ASSERT_EQ(store.list_active().size(), 1);

  controller->deadlines().on_dismiss_todays_work(QString(), QString());
  EXPECT_TRUE(host.acknowledged.isEmpty());

  // The job id in this key has colons of its own and must come out whole, as "local:a:b.docx", to
  // match the one added. A reply key leaves the acknowledged deadlines alone.
  controller->deadlines().on_dismiss_todays_work(QStringLiteral("legal_reply_ready:c1:local:a:b.docx"),
                                                 QStringLiteral("s"));
  EXPECT_TRUE(store.list_active().isEmpty());
  EXPECT_TRUE(host.acknowledged.isEmpty());

  // No deadline d1 is created in this test, so the acknowledgement has to come from the id in the
  // key alone.
  controller->deadlines().on_dismiss_todays_work(QStringLiteral("deadline:c1:d1"), QStringLiteral("s"));
  EXPECT_EQ(host.acknowledged, QStringList{QStringLiteral("d1")});
}

TEST_F(PanelControllerTest, CancellingAsksAndNoKeepsTheReminder) {
  const sw::WorkspaceSnapshot c = make_case(QStringLiteral("Levi"));
  const sw::Deadline d =
      service->add_deadline(c.workspace.workspace_id(), QStringLiteral("File"), local(2030, 1, 1, 10, 0));
  // Answers are set before the call, because the controller asks its question while the call is
  // running.
  prompter.answer(platform::StdButton::No);
  // The id comes with leading spaces here, and the question must still be asked. No is the default
  // button, so confirming without choosing keeps the reminder.
  controller->deadlines().on_cancel_todays_work_deadline(QStringLiteral("  ") + d.deadline_id);
  EXPECT_EQ(prompter.last_message().default_button, platform::StdButton::No);
  EXPECT_TRUE(service->deadline_repository().get(d.deadline_id));
  prompter.answer(platform::StdButton::Yes);
  controller->deadlines().on_cancel_todays_work_deadline(d.deadline_id);
  EXPECT_FALSE(service->deadline_repository().get(d.deadline_id));
  // Exactly one id, although cancelling was tried twice: the refused attempt must acknowledge
  // nothing.
  EXPECT_EQ(host.acknowledged, QStringList{d.deadline_id});
}

// The picked wall-clock time is kept whatever the offset was when the dialog opened.
TEST_F(PanelControllerTest, ReschedulingAcrossDaylightSavingKeepsThePickedLocalTime) {
  // A zone with daylight saving, whatever the test before left; given back at the end.
  struct ZoneForTheTest {
    // Member initialisers run before the constructor's body, so both fields hold the old setting
    // before TZ is replaced. The flag is kept apart from the value because an unset variable and
    // an empty one both read back as empty bytes.
    bool was_set = qEnvironmentVariableIsSet("TZ");
    QByteArray before = qgetenv("TZ");
    ZoneForTheTest() {
      qputenv("TZ", "Asia/Jerusalem");
      // The C library may go on using the zone it has already read until tzset() makes it look at
      // TZ again.
      tzset();
    }
    // Restoring in the destructor covers every way out of the test. Since the object is declared
    // before the rows and the clocks, the zone stays in force for as long as they are used.
    ~ZoneForTheTest() {
      if (was_set)
        qputenv("TZ", before);
      else
        qunsetenv("TZ");
      tzset();
    }
  } zone_for_the_test;
  struct Row {
    const char* what;
    UtcTime now;
    UtcTime due;
    // An invalid value means the user accepts the dialog without touching the date.
    QDateTime picked;  // local wall-clock
  };
  const QTimeZone zone("Asia/Jerusalem");
  // In each row the offset at "now" differs from the one on the date that matters. In the first,
  // 10:00 on 5 April is 07:00 UTC at +3; with the +2 of 20 March it would be stored as 08:00 UTC
  // and read back as 11:00. The second row is the reverse, and would read back as 09:00. The third
  // has its due date past the March change, so showing it with today's offset would give 09:30
  // instead of 10:30.
  const Row rows[] = {
      {"winter to summer", local(2026, 3, 20, 9, 0), local(2026, 3, 22, 10, 0),
       QDateTime(QDate(2026, 4, 5), QTime(10, 0))},
      {"summer to winter", local(2026, 10, 20, 9, 0), local(2026, 10, 21, 10, 0),
       QDateTime(QDate(2026, 11, 2), QTime(10, 0))},
      {"same day, unchanged", local(2026, 3, 26, 9, 0), local(2026, 3, 29, 10, 30), QDateTime()},
  };
  const sw::WorkspaceSnapshot c = make_case(QStringLiteral("Levi"));
  for (const Row& row : rows) {
    deadline_tests::ClockAt clock(2026, 1, 1, 0, 0);
    // Set before the deadline is added and the dialog opened, so that both happen at the row's own
    // time.
    clock.clock().set_now(row.now);
    const sw::Deadline d = service->add_deadline(c.workspace.workspace_id(), QStringLiteral("File"), row.due);
    QDateTime shown;
    prompter.answer_dialog(QDialog::Accepted, [&](QObject* dialog) {
      auto* editor = dialog->findChild<QDateTimeEdit*>(QStringLiteral("wsRescheduleEdit"));
      // A failed ASSERT leaves only this lambda, not the test. The shown time would then stay
      // invalid and the checks after the call would fail.
      ASSERT_NE(editor, nullptr);
      shown = editor->dateTime();
      if (row.picked.isValid()) editor->setDateTime(row.picked);
    });
    controller->deadlines().on_reschedule_todays_work_deadline(d.deadline_id);
    EXPECT_EQ(shown.time(), row.due.to_qdatetime().toTimeZone(zone).time()) << row.what;
    // In the row with nothing picked, the date the dialog showed is itself the expected result, so
    // accepting it untouched must not move the deadline.
    const QDateTime expected_local = row.picked.isValid() ? row.picked : shown;
    const UtcTime stored = service->deadline_repository().get(d.deadline_id)->due_at;
    // The stored value is a point in time, so it is turned back into local time with the offset
    // valid on its own date before the date and the time are compared.
    const QDateTime stored_local = stored.to_qdatetime().toTimeZone(zone);
    EXPECT_EQ(stored_local.date(), expected_local.date()) << row.what;
    EXPECT_EQ(stored_local.time(), expected_local.time()) << row.what;
    // Reopened, the dialog shows the same local time again.
    QDateTime reopened;
    // Rejected, so this second opening only reads the editor and stores nothing.
    prompter.answer_dialog(QDialog::Rejected, [&](QObject* dialog) {
      reopened = dialog->findChild<QDateTimeEdit*>(QStringLiteral("wsRescheduleEdit"))->dateTime();
    });
    controller->deadlines().on_reschedule_todays_work_deadline(d.deadline_id);
    EXPECT_EQ(reopened.time(), expected_local.time()) << row.what;
  }
}

TEST_F(PanelControllerTest, ReschedulingACompletedDeadlineOpensItAgain) {
  const sw::WorkspaceSnapshot c = make_case(QStringLiteral("Levi"));
  const sw::Deadline d =
      service->add_deadline(c.workspace.workspace_id(), QStringLiteral("File"), local(2030, 1, 1, 10, 0));
  // A new deadline starts open. This completes it, so that the later check for an open one proves
  // that rescheduling changed it.
  service->toggle_deadline(d.deadline_id);
  prompter.answer_dialog(QDialog::Accepted, [](QObject* dialog) {
    dialog->findChild<QDateTimeEdit*>(QStringLiteral("wsRescheduleEdit"))
        ->setDateTime(QDateTime(QDate(2030, 2, 3), QTime(14, 30)));
  });
  controller->deadlines().on_reschedule_todays_work_deadline(d.deadline_id);
  const sw::Deadline after = *service->deadline_repository().get(d.deadline_id);
  EXPECT_FALSE(after.is_completed);
  EXPECT_EQ(after.due_at, local(2030, 2, 3, 14, 30));
  EXPECT_EQ(ui_of(panel).status_label()->text(), deadline_tests::en("WS todays work rescheduled"));
}

// Another device's change that a sync brings while the reschedule dialog is open is
// not overwritten by the new date: neither a completion nor an edit is undone unseen.
TEST_F(PanelControllerTest, AChangeFromAnotherDeviceWhileReschedulingIsNotUndone) {
  const sw::WorkspaceSnapshot c = make_case(QStringLiteral("Levi"));
  const UtcTime due = local(2030, 1, 1, 10, 0);
  // Each row changes one thing only: the first completes the deadline and keeps its due date, the
  // second moves the date and leaves it open. Noticing just one kind of change would therefore
  // fail the other row.
  struct Row {
    const char* what;
    bool completed_elsewhere;
    UtcTime due_elsewhere;
  } rows[] = {
      {"completed on the other device", true, due},
      {"moved on the other device", false, local(2030, 1, 20, 10, 0)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const sw::Deadline d = service->add_deadline(c.workspace.workspace_id(), QStringLiteral("File"), due);
    prompter.answer_dialog(QDialog::Accepted, [&](QObject* dialog) {
      // This runs while the dialog is open, after the controller was asked to reschedule and
      // before the dialog is accepted. The higher version and the SYNCED state make the saved
      // record look like one that came in by a sync.
      sw::Deadline incoming = *service->deadline_repository().get(d.deadline_id);
      incoming.is_completed = row.completed_elsewhere;
      incoming.due_at = row.due_elsewhere;
      incoming.version += 1;
      incoming.sync_state = sw::SyncState::SYNCED;
      service->deadline_repository().save(incoming, {false, false});
      // A real new date is still picked, so the accepted dialog carries a change that has to be
      // dropped: 3 February must not be stored in either row.
      dialog->findChild<QDateTimeEdit*>(QStringLiteral("wsRescheduleEdit"))
          ->setDateTime(QDateTime(QDate(2030, 2, 3), QTime(14, 30)));
    });
    // Counted before the call because messages from the row before may still be in the list; one
    // more than this means that the user was told exactly once.
    const size_t told = prompter.messages().size();
    controller->deadlines().on_reschedule_todays_work_deadline(d.deadline_id);
    const sw::Deadline after = *service->deadline_repository().get(d.deadline_id);
    EXPECT_EQ(after.is_completed, row.completed_elsewhere);
    EXPECT_EQ(after.due_at, row.due_elsewhere);
    ASSERT_EQ(prompter.messages().size(), told + 1) << "the user was not told";
    EXPECT_EQ(prompter.last_message().text, deadline_tests::en("WS todays work reschedule changed"));
  }
}

// A second instance on the same home changed the deadline after this panel showed it:
// a toggle asks for the opposite of what the panel shows, so a deadline the other one
// already completed (or reopened) stays as it is, and the list catches up.
TEST_F(PanelControllerTest, ToggleOfADeadlineChangedByAnotherInstanceKeepsItsChange) {
  const sw::WorkspaceSnapshot c = make_case(QStringLiteral("Levi"));
  const QString id = c.workspace.workspace_id();
  for (const bool completed_elsewhere : {true, false}) {
    SCOPED_TRACE(completed_elsewhere ? "completed by the other" : "reopened by the other");
    const sw::Deadline d = service->add_deadline(id, QStringLiteral("File"), local(2030, 1, 1, 10, 0));
    // For the "reopened" case the deadline must start completed. It is toggled before the snapshot
    // is loaded, so the panel shows it as done.
    if (!completed_elsewhere) service->toggle_deadline(d.deadline_id);
    // The panel has to take in the starting state before the other instance writes; bound
    // afterwards, it would already show the change and nothing would be out of date.
    controller->bind_snapshot(service->load_snapshot(id));
    drop_waits();

    sw::WorkspaceServiceParts parts;
    // The second service opens the same database file through its own store, so its write reaches
    // the data without passing through this panel.
    parts.store = sw::LocalStore(tmp.file("case.db"));
    sw::WorkspaceService other(std::move(parts));
    other.toggle_deadline(d.deadline_id);

    // In the first case the panel shows the deadline open while the stored one is already done.
    // The click asks for "done", which it is, so nothing may flip; simply inverting the stored
    // value would reopen it.
    controller->deadlines().on_toggle_deadline(d.deadline_id);
    EXPECT_EQ(service->deadline_repository().get(d.deadline_id)->is_completed, completed_elsewhere);
    // Starts at the wrong answer, so a deadline absent from the panel's snapshot fails the check
    // instead of passing unnoticed.
    bool shown_done = !completed_elsewhere;
    for (const sw::Deadline& shown : panel->last_snapshot()->deadlines)
      if (shown.deadline_id == d.deadline_id) shown_done = shown.is_completed;
    EXPECT_EQ(shown_done, completed_elsewhere);

    // Asked again, on a list that is now up to date, it toggles.
    controller->deadlines().on_toggle_deadline(d.deadline_id);
    EXPECT_EQ(service->deadline_repository().get(d.deadline_id)->is_completed, !completed_elsewhere);
  }
}

TEST_F(PanelControllerTest, WorkflowStatusSilencesTheDeadlineAndStatusSetsTheCase) {
  const sw::WorkspaceSnapshot c = make_case(QStringLiteral("Levi"));
  const QString id = c.workspace.workspace_id();
  const sw::Deadline d = service->add_deadline(id, QStringLiteral("File"), local(2030, 1, 1, 10, 0));
  // This snapshot was taken before the deadline was added and does not hold it, so the status
  // change below must work from the id and the stored data.
  controller->bind_snapshot(c);
  drop_waits();
  struct Row {
    const char* status;
    bool done;
  };
  // The order makes every step a real change: open to done with "filed", back to open with
  // "draft", then done again with "closed".
  for (const Row& row : {Row{"filed", true}, Row{"draft", false}, Row{"closed", true}}) {
    controller->deadlines().on_deadline_workflow_status_changed(d.deadline_id, QString::fromUtf8(row.status));
    EXPECT_EQ(service->deadline_repository().get(d.deadline_id)->is_completed, row.done) << row.status;
  }
  // One acknowledgement for each status, including "draft", which reopens the deadline. An unknown
  // id, tried next, must add none.
  EXPECT_EQ(host.acknowledged.size(), 3);
  controller->deadlines().on_deadline_workflow_status_changed(QStringLiteral("nope"),
                                                              QStringLiteral("filed"));
  EXPECT_EQ(host.acknowledged.size(), 3);

  const sw::WorkspaceSnapshot other = make_case(QStringLiteral("Other"));
  controller->on_case_status_changed(other.workspace.workspace_id(), QStringLiteral("closed"));
  EXPECT_EQ(ui_of(panel).status_label()->text(), deadline_tests::en("WS case status updated"));
  const std::optional<sw::Workspace> stored = service->get_workspace(other.workspace.workspace_id());
  ASSERT_TRUE(stored);
  // The case status is kept inside the description text, so it is read back from there with the
  // domain helper.
  EXPECT_EQ(sw::get_case_status(stored->metadata.description), QStringLiteral("closed"));
}

// A deadline changed on two devices shows as such on its card; the user sees both
// sides with the other device's name, and the side chosen stays.
TEST_F(PanelControllerTest, ADeadlineInConflictShowsBothSidesAndTheChoiceStays) {
  const sw::WorkspaceSnapshot c = make_case(QStringLiteral("Levi"));
  const sw::Deadline d = service->add_deadline(c.workspace.workspace_id(), QStringLiteral("Defence (here)"),
                                               UtcTime::from_parts(2030, 5, 1, 9, 0, 0));
  // This record holds only the other device's side; this computer's side stays in the deadline
  // itself. The record and the conflict mark are both written before the snapshot is loaded, so
  // that the card is built from the conflicting state.
  sw::DeadlineConflict conflict;
  conflict.deadline_id = d.deadline_id;
  conflict.entity_id = d.deadline_id;
  conflict.other_title = QStringLiteral("Defence (office)");
  conflict.other_due_at = UtcTime::from_parts(2030, 4, 20, 9, 0, 0);
  conflict.other_version = 4;
  conflict.other_device_name = QStringLiteral("Office");
  sw::DeadlineConflictRepository(service->store()).put(conflict);
  sw::SyncDeadlineStates(service->store()).mark_conflict(d.deadline_id);
  controller->bind_snapshot(service->load_snapshot(c.workspace.workspace_id()));
  drop_waits();

  auto* card = qobject_cast<DeadlineCard*>(
      ui_of(panel).deadlines_list()->itemWidget(ui_of(panel).deadlines_list()->item(0)));
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->state_badge->text(), "Changed on two devices");
  // The case's next deadline is counted for the earlier of the two dates.
  const std::optional<sw::Deadline> next =
      sw::next_pending_deadline(service->load_snapshot(c.workspace.workspace_id()));
  ASSERT_TRUE(next.has_value());
  // The other device's 20 April counts, not the 1 May stored here, so an unsettled conflict cannot
  // hide the nearer date.
  EXPECT_EQ(next->due_at, *conflict.other_due_at);
  // Puts the sync's request on the status line, so that the last check can tell whether settling
  // the conflict removes it.
  panel->set_status(QStringLiteral("1 deadline(s) were changed on two devices: choose which version stays."));

  QStringList shown;
  prompter.answer_dialog(QDialog::Accepted, [&](QObject* object) {
    auto* dialog = qobject_cast<DeadlineConflictDialog*>(object);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->intro_label->text().contains("Office"));
    // Both columns are read before the button is clicked, while the dialog still shows the two
    // sides.
    for (const auto& [mine, theirs] : dialog->rows) shown << mine->text() + " | " + theirs->text();
    dialog->keep_other_button->click();
  });
  controller->deadlines().on_resolve_deadline_conflict(d.deadline_id);
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_EQ(shown.first(), "Defence (here) | Defence (office)");

  const auto kept = service->deadline_repository().get(d.deadline_id);
  EXPECT_EQ(kept->title, "Defence (office)");
  EXPECT_EQ(kept->due_at, *conflict.other_due_at);
  // Settling has to clean up in two places: the record of the other side goes, and the deadline
  // leaves the CONFLICT state.
  EXPECT_FALSE(service->deadline_conflict(d.deadline_id).has_value());
  EXPECT_NE(kept->sync_state, sw::SyncState::CONFLICT);
  EXPECT_FALSE(ui_of(panel).status_label()->text().contains("changed on two devices"))
      << "the status line still asks for a choice already made";
}

// A sync that changes the other side, or another window that changes this computer's
// side, while the dialog is open: the choice made on the old sides writes nothing; the
// dialog comes back with the sides as they are now, and the choice made there is the
// one kept.
TEST_F(PanelControllerTest, AConflictChangedWhileItsDialogIsOpenIsAskedAgain) {
  enum class Meanwhile { OtherEdited, OtherDeleted, HereEdited };
  struct Case {
    const char* name;
    Meanwhile meanwhile;
  } cases[] = {{"the other side was edited again", Meanwhile::OtherEdited},
               {"the other side was deleted", Meanwhile::OtherDeleted},
               {"this computer's side was changed in another window", Meanwhile::HereEdited}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const sw::WorkspaceSnapshot ws = make_case(QStringLiteral("Levi %1").arg(++n));
    const sw::Deadline d =
        service->add_deadline(ws.workspace.workspace_id(), QStringLiteral("Defence (here)"),
                              UtcTime::from_parts(2030, 5, 1, 9, 0, 0));
    sw::DeadlineConflict conflict;
    conflict.deadline_id = d.deadline_id;
    conflict.entity_id = d.deadline_id;
    conflict.other_title = QStringLiteral("Defence (office)");
    conflict.other_due_at = UtcTime::from_parts(2030, 1, 4, 9, 0, 0);
    conflict.other_version = 4;
    conflict.other_device_name = QStringLiteral("Office");
    // Kept for the whole round, because the first dialog's answer uses it to put the newer side
    // over the one stored here for the same deadline.
    const sw::DeadlineConflictRepository conflicts(service->store());
    conflicts.put(conflict);
    sw::SyncDeadlineStates(service->store()).mark_conflict(d.deadline_id);
    controller->bind_snapshot(service->load_snapshot(ws.workspace.workspace_id()));
    drop_waits();

    // When this computer's side is the one edited, this copy is never stored, and its due date
    // stays equal to the first one. The final check can then use it in that case too.
    sw::DeadlineConflict later = conflict;
    later.other_version = 5;
    if (c.meanwhile == Meanwhile::OtherDeleted)
      later.other_deleted = true;
    else if (c.meanwhile == Meanwhile::OtherEdited)
      later.other_due_at = UtcTime::from_parts(2030, 1, 6, 9, 0, 0);
    const UtcTime here_later = UtcTime::from_parts(2030, 5, 8, 9, 0, 0);
    QStringList first_sides, second_sides, second_here;
    // Collects the other side's texts, and this computer's when asked. The null pointer is cast
    // because both returns of a lambda without a declared return type must have the same type.
    auto sides = [](QObject* object, QStringList& into, QStringList* here = nullptr) {
      auto* dialog = qobject_cast<DeadlineConflictDialog*>(object);
      if (!dialog) return static_cast<DeadlineConflictDialog*>(nullptr);
      for (const auto& [mine, theirs] : dialog->rows) {
        into << theirs->text();
        if (here) *here << mine->text();
      }
      return dialog;
    };
    // The order inside this answer is the point of the test: the old sides are read, the data
    // changes behind the dialog, and only then is the choice made.
    prompter.answer_dialog(QDialog::Accepted, [&](QObject* object) {
      DeadlineConflictDialog* dialog = sides(object, first_sides);
      ASSERT_NE(dialog, nullptr);
      if (c.meanwhile == Meanwhile::HereEdited)
        ASSERT_TRUE(service->reschedule_deadline(d.deadline_id, here_later).has_value());
      else
        conflicts.put(later);  // a sync brings the other device's newer side
      dialog->keep_other_button->click();
    });
    std::optional<sw::Deadline> while_asked;
    // Both answers are queued before the single call below, which has to open the dialog twice by
    // itself.
    prompter.answer_dialog(QDialog::Accepted, [&](QObject* object) {
      DeadlineConflictDialog* dialog = sides(object, second_sides, &second_here);
      ASSERT_NE(dialog, nullptr);
      EXPECT_TRUE(dialog->intro_label->text().contains("changed again"));
      // Read before the second click, so it shows what the first choice left behind. It also stays
      // empty if the dialog does not come back.
      while_asked = service->deadline_repository().get(d.deadline_id);
      dialog->keep_other_button->click();
    });
    controller->deadlines().on_resolve_deadline_conflict(d.deadline_id);

    // Nothing was written on the choice made on the old sides.
    ASSERT_TRUE(while_asked.has_value()) << "the dialog was not shown again";
    EXPECT_EQ(while_asked->title, "Defence (here)");
    // The due date must still be this computer's: 8 May if it was edited here, otherwise 1 May,
    // and not the 4 January of the side chosen in the first dialog.
    EXPECT_EQ(while_asked->due_at, c.meanwhile == Meanwhile::HereEdited ? here_later : d.due_at);
    // The sizes are asserted because the second row, which holds the due date, is read by index
    // next.
    ASSERT_EQ(first_sides.size(), 3);
    EXPECT_EQ(first_sides.at(1), deadline_look::local_due_text(*conflict.other_due_at));
    ASSERT_EQ(second_sides.size(), 3);
    ASSERT_EQ(second_here.size(), 3);
    EXPECT_EQ(second_here.at(1),
              deadline_look::local_due_text(c.meanwhile == Meanwhile::HereEdited ? here_later : d.due_at));
    if (c.meanwhile == Meanwhile::OtherDeleted) {
      EXPECT_EQ(second_sides.first(), "Deleted");
      // Keeping the other side when that side is a deletion removes the deadline here as well.
      EXPECT_FALSE(service->deadline_repository().get(d.deadline_id).has_value());
    } else {
      EXPECT_EQ(second_sides.at(1), deadline_look::local_due_text(*later.other_due_at));
      const auto kept = service->deadline_repository().get(d.deadline_id);
      ASSERT_TRUE(kept.has_value());
      // The date kept is the one the second dialog showed: 6 January after the other side's edit,
      // and still 4 January when only this computer's side had changed.
      EXPECT_EQ(kept->due_at, *later.other_due_at);
    }
    EXPECT_FALSE(service->deadline_conflict(d.deadline_id).has_value());
  }
}

}  // namespace
