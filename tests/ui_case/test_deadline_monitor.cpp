// The deadline monitor: which deadlines alert, once per UTC day, in which
// window, and the chime file it writes.
#include <gtest/gtest.h>

#include <QDialog>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <QtEndian>
#include <memory>

#include "platform/chime_player.h"
#include "platform/clock.h"
#include "platform/data_paths.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/infrastructure/persistence/data_paths.h"
#include "smart_workspace/integration/deadline_monitor.h"
#include "support/event_loop.h"
#include "support/temp_folder.h"

namespace {

using Urgency = DeadlineMonitor::Urgency;

// Answers the monitor's questions from plain fields that a test sets. A started alert keeps
// running until the test clears flashing.
class FakeWindow : public DeadlineAlertTarget {
 public:
  QWidget window;
  bool document = true;
  bool bell = true;
  bool flashing = false;
  int flashes = 0;

  // The interface wants a changeable widget from a const method, hence the cast.
  QWidget* alert_window() const override { return const_cast<QWidget*>(&window); }
  bool shows_document() const override { return document; }
  bool offers_deadline_alert() const override { return bell; }
  bool deadline_alert_running() const override { return flashing; }
  // Counts the starts and also marks the alert as running, so the next check sees a bell that is
  // already flashing.
  void start_deadline_alert() override {
    ++flashes;
    flashing = true;
  }
};

UtcTime utc(int y, int m, int d, int hh, int mm = 0) { return UtcTime::from_parts(y, m, d, hh, mm); }

TEST(DeadlineUrgency, ClassesFollowUtcDatesAndTheNineOClockRule) {
  struct Case {
    const char* what;
    UtcTime now;
    UtcTime due;
    Urgency want;
  };
  // Several rows sit on the two sides of a limit. At 08:00, due 08:30 is DueNow and due 08:31 is
  // DueToday. The same deadline at noon tomorrow is None at 08:59 and DueTomorrow at 09:00.
  const Case cases[] = {
      {"a month overdue", utc(2024, 3, 10, 8), utc(2024, 2, 10, 8), Urgency::Overdue},
      {"due this instant", utc(2024, 3, 10, 8), utc(2024, 3, 10, 8), Urgency::Overdue},
      {"due in 20 minutes", utc(2024, 3, 10, 8), utc(2024, 3, 10, 8, 20), Urgency::DueNow},
      {"due in 30 minutes", utc(2024, 3, 10, 8), utc(2024, 3, 10, 8, 30), Urgency::DueNow},
      {"later today", utc(2024, 3, 10, 8), utc(2024, 3, 10, 8, 31), Urgency::DueToday},
      {"tomorrow before 09:00", utc(2024, 3, 10, 8, 59), utc(2024, 3, 11, 12), Urgency::None},
      {"tomorrow from 09:00", utc(2024, 3, 10, 9), utc(2024, 3, 11, 12), Urgency::DueTomorrow},
      {"in two days", utc(2024, 3, 10, 20), utc(2024, 3, 12, 1), Urgency::None},
      // 23:30 and 01:00 in Jerusalem: another local day, the same UTC day.
      {"same UTC day, next local day", utc(2024, 3, 10, 21, 30), utc(2024, 3, 10, 23), Urgency::DueToday},
      // 00:30 UTC tomorrow is tomorrow in UTC although the hour is early.
      {"just after UTC midnight", utc(2024, 3, 10, 22), utc(2024, 3, 11, 0, 45), Urgency::DueTomorrow},
      {"UTC morning, due the next UTC day", utc(2024, 3, 10, 6), utc(2024, 3, 11, 0, 10), Urgency::None},
  };
  // classify() takes the due time first, while the rows list the present time first.
  for (const Case& c : cases) EXPECT_EQ(DeadlineMonitor::classify(c.due, c.now), c.want) << c.what;
}

class DeadlineMonitorTest : public ::testing::Test {
 protected:
  // The seams are members, so they are in place before this runs: the context made here already
  // finds the test's folder and the fake clock. The monitor comes last because it needs the
  // service and the first window.
  void SetUp() override {
    context = std::make_shared<sw::SmartWorkspaceContext>(
        sw::create_smart_workspace_context(QStringLiteral("u_main")));
    case_id = service().create_workspace(QStringLiteral("Deadlines")).workspace.workspace_id();
    active = &first.window;
    monitor = std::make_unique<DeadlineMonitor>(&first, context->workspace_service, nullptr,
                                                temp.file(QStringLiteral("sounds/chime.wav")));
    // The provider reads the member at each call, so a test changes the window in front by
    // assigning active.
    monitor->set_active_window_provider([this] { return active; });
  }
  sw::WorkspaceService& service() { return *context->workspace_service; }
  QString add(const QString& title, UtcTime due) {
    return service().add_deadline(case_id, title, due).deadline_id;
  }

  // The order of the members matters. The folder comes before the paths built on it, and each seam
  // follows the object it points to. Destruction runs backwards, so the monitor goes first, while
  // its windows, service and player still exist.
  testsupport::TempFolder temp;
  // Each test has a database of its own.
  platform::FixedDataPaths paths{temp.path()};
  platform::ScopedSeam<platform::DataPaths> paths_seam{paths};
  // The tests place their due times around this moment, 10:00 UTC on 10 March 2024. That is past
  // 09:00, so a deadline of the next day would count too.
  platform::FakeClock clock{utc(2024, 3, 10, 10)};
  platform::ScopedSeam<platform::Clock> clock_seam{clock};
  platform::RecordingChimePlayer chime;
  platform::ScopedSeam<platform::ChimePlayer> chime_seam{chime};
  std::shared_ptr<sw::SmartWorkspaceContext> context;
  QString case_id;
  FakeWindow first;
  QWidget* active = nullptr;
  std::unique_ptr<DeadlineMonitor> monitor;
};

// A deadline two devices changed at once is never silenced by the conflict: it
// rings for the earlier of the two dates, and for the side still open when one side
// completed it.
TEST_F(DeadlineMonitorTest, ADeadlineInConflictRingsForTheEarlierDateAndTheOpenSide) {
  struct Case {
    const char* what;
    UtcTime local_due;
    bool local_done;
    UtcTime other_due;
    bool other_done;
    bool rings;
  };
  const Case cases[] = {
      {"the other device moved it to today", utc(2024, 3, 20, 10), false, utc(2024, 3, 10, 18), false, true},
      {"this device moved it to today", utc(2024, 3, 10, 18), false, utc(2024, 3, 20, 10), false, true},
      {"completed here, open and due there", utc(2024, 3, 10, 18), true, utc(2024, 3, 10, 18), false, true},
      {"both later", utc(2024, 3, 20, 10), false, utc(2024, 3, 21, 10), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the deadline of the row before, which could otherwise ring in this one.
    for (const auto& d : service().deadline_repository().list_all()) service().delete_deadline(d.deadline_id);
    const QString id = add(QStringLiteral("Limitation"), c.local_due);
    // A new deadline starts open, so one toggle completes it.
    if (c.local_done) service().toggle_deadline(id);
    // The other device's side is written straight into the store, which spares the test a real
    // synchronisation.
    sw::DeadlineConflict conflict;
    conflict.deadline_id = id;
    conflict.entity_id = id;
    conflict.other_title = QStringLiteral("Limitation");
    conflict.other_due_at = c.other_due;
    conflict.other_is_completed = c.other_done;
    conflict.other_version = 2;
    sw::DeadlineConflictRepository(service().store()).put(conflict);
    const int before = chime.plays();
    monitor->check_deadlines();
    // Row one is due here on the 20th and there today at 18:00: the earlier date counts, so it
    // rings. In the last row both dates are ten days off or more, so it stays silent. Plays are
    // compared with the count before the check, since the player is shared by the rows.
    EXPECT_EQ(chime.plays() > before, c.rings);
  }
}

TEST_F(DeadlineMonitorTest, ThreeUrgentDeadlinesGiveOneFlashAndOneChime) {
  EXPECT_TRUE(monitor->has_chime());
  EXPECT_DOUBLE_EQ(chime.volume(), 0.35);
  add(QStringLiteral("Overdue"), utc(2024, 3, 9, 10));
  add(QStringLiteral("Now"), utc(2024, 3, 10, 10, 20));
  add(QStringLiteral("Today"), utc(2024, 3, 10, 18));
  add(QStringLiteral("Next week"), utc(2024, 3, 17, 10));

  monitor->check_deadlines();
  EXPECT_EQ(first.flashes, 1);
  EXPECT_EQ(chime.plays(), 1);
  // The three urgent ones are remembered one by one although they shared a single chime. The one a
  // week away did not alert and is not remembered.
  EXPECT_EQ(monitor->alert_memory().size(), 3);

  // Later checks of the same UTC day stay silent.
  first.flashing = false;
  // By now the other two are overdue as well. A change of urgency within the day does not ring
  // again, since the memory goes by deadline and day.
  clock.set_now(utc(2024, 3, 10, 23, 59));
  monitor->check_deadlines();
  EXPECT_EQ(first.flashes, 1);
  EXPECT_EQ(chime.plays(), 1);

  // A clock moved back an hour stays on the same UTC day: still silent.
  clock.set_now(utc(2024, 3, 10, 22, 59));
  monitor->check_deadlines();
  EXPECT_EQ(chime.plays(), 1);

  // The next UTC day the open ones alert once more.
  clock.set_now(utc(2024, 3, 11, 0, 1));
  monitor->check_deadlines();
  EXPECT_EQ(first.flashes, 2);
  EXPECT_EQ(chime.plays(), 2);
}

TEST_F(DeadlineMonitorTest, ABellAlreadyFlashingOrMissingGetsTheChimeOnly) {
  struct Case {
    const char* what;
    bool bell;
    bool flashing;
  };
  const Case cases[] = {{"already flashing", true, true}, {"no bell", false, false}};
  for (const Case& c : cases) {
    // Each row needs a new deadline, because the one before is already remembered for this day.
    add(QString::fromLatin1(c.what), utc(2024, 3, 10, 10, 10));
    first.bell = c.bell;
    first.flashing = c.flashing;
    const int plays = chime.plays();
    monitor->check_deadlines();
    EXPECT_EQ(first.flashes, 0) << c.what;
    EXPECT_EQ(chime.plays(), plays + 1) << c.what;
  }
}

TEST_F(DeadlineMonitorTest, AcknowledgedDeadlinesWaitForTheNextUtcDay) {
  const QString id = add(QStringLiteral("Filing"), utc(2024, 3, 10, 10, 15));
  // Acknowledged before the first check, so the deadline is silenced without ever having rung.
  monitor->acknowledge_deadline(id);
  monitor->check_deadlines();
  EXPECT_EQ(chime.plays(), 0);

  // An acknowledgement replaces what that deadline had remembered.
  clock.set_now(utc(2024, 3, 11, 8));
  monitor->check_deadlines();
  EXPECT_EQ(chime.plays(), 1);
  monitor->acknowledge_deadline(id);
  // An entry is the deadline's id and the UTC date. The set holds just this one, so the entry of
  // 10 March was replaced and old days don't pile up.
  EXPECT_EQ(monitor->alert_memory(), (QSet<QString>{id + QStringLiteral(":2024-03-11")}));

  const QSet<QString> before = monitor->alert_memory();
  // An empty id must not leave an entry behind.
  monitor->acknowledge_deadline(QString());
  EXPECT_EQ(monitor->alert_memory(), before);
}

TEST_F(DeadlineMonitorTest, RebindingForgetsWhatAlerted) {
  add(QStringLiteral("Hearing"), utc(2024, 3, 10, 9));
  monitor->check_deadlines();
  EXPECT_EQ(chime.plays(), 1);

  // Binding the same service again also clears the memory, so the overdue hearing rings a second
  // time on the same day.
  monitor->rebind_service(context->workspace_service);
  EXPECT_TRUE(monitor->alert_memory().isEmpty());
  monitor->check_deadlines();
  EXPECT_EQ(chime.plays(), 2);

  // Another account's service is the one examined from then on.
  auto other = std::make_shared<sw::SmartWorkspaceContext>(
      sw::create_smart_workspace_context(QStringLiteral("u_other")));
  monitor->rebind_service(other->workspace_service);
  // The memory was cleared once more, so the hearing would ring a third time if the old service
  // were still examined. The other account has no deadlines.
  monitor->check_deadlines();
  EXPECT_EQ(chime.plays(), 2);
}

TEST_F(DeadlineMonitorTest, NothingAlertsOrIsRememberedWithoutADocumentInFront) {
  add(QStringLiteral("Reply"), utc(2024, 3, 10, 10, 5));
  FakeWindow stranger;  // a window the monitor does not know

  struct Case {
    const char* what;
    std::function<void()> set;
  };
  const Case silent[] = {
      {"home or sign-in screen", [&] { first.document = false; }},
      {"no active window", [&] { active = nullptr; }},
      {"another program's window", [&] { active = &stranger.window; }},
  };
  for (const Case& c : silent) {
    // Puts both conditions right again before the row breaks one of them, so a row does not
    // inherit the state of the last.
    first.document = true;
    active = &first.window;
    c.set();
    monitor->check_deadlines();
    EXPECT_EQ(chime.plays(), 0) << c.what;
    // An alert that nobody could see must not be remembered, or it would stay silent for the rest
    // of the day once a document is in front.
    EXPECT_TRUE(monitor->alert_memory().isEmpty()) << c.what;
  }

  // A dialog of the window counts as the window; the pending alert comes now.
  first.document = true;
  QDialog dialog(&first.window);
  active = &dialog;
  monitor->check_deadlines();
  EXPECT_EQ(chime.plays(), 1);
  EXPECT_EQ(first.flashes, 1);
}

TEST_F(DeadlineMonitorTest, TwoWindowsRingOncePerDeadlineAndDay) {
  FakeWindow second;
  monitor->add_target(&second);
  add(QStringLiteral("Appeal"), utc(2024, 3, 10, 10, 25));

  monitor->check_deadlines();
  active = &second.window;
  // The memory belongs to the monitor and not to a window, so bringing the other window to the
  // front does not ring again.
  monitor->check_deadlines();
  EXPECT_EQ(chime.plays(), 1);
  EXPECT_EQ(first.flashes + second.flashes, 1);

  // A new urgent deadline flashes the window now in front.
  add(QStringLiteral("Fee"), utc(2024, 3, 10, 10, 26));
  monitor->check_deadlines();
  EXPECT_EQ(second.flashes, 1);
  EXPECT_EQ(chime.plays(), 2);

  // A window that has gone is no host any more.
  monitor->remove_target(&second);
  add(QStringLiteral("Late"), utc(2024, 3, 10, 10, 27));
  monitor->check_deadlines();
  EXPECT_EQ(chime.plays(), 2);
}

TEST_F(DeadlineMonitorTest, StartArmsTheRepeatingCheckAndAnEarlyOne) {
  add(QStringLiteral("Soon"), utc(2024, 3, 10, 10, 5));
  // With no delay the early check runs on the next turn of the event loop, so the drain below is
  // enough to see it.
  monitor->first_check_delay_ms = 0;
  monitor->start();
  EXPECT_TRUE(monitor->check_timer()->isActive());
  EXPECT_FALSE(monitor->check_timer()->isSingleShot());
  EXPECT_EQ(monitor->check_timer()->interval(), DeadlineMonitor::CHECK_INTERVAL_MS);
  testsupport::drain();
  EXPECT_EQ(chime.plays(), 1);
}

// Reads the number byte by byte as little endian, whatever the machine's own order. The caller
// must keep the offset within the array; the size check in the test does that.
qint32 le32(const QByteArray& bytes, int at) { return qFromLittleEndian<qint32>(bytes.constData() + at); }
qint16 le16(const QByteArray& bytes, int at) { return qFromLittleEndian<qint16>(bytes.constData() + at); }

TEST(WorkspaceChime, TheWavIsMono16BitAt44100Hz) {
  const QByteArray wav = DeadlineMonitor::workspace_chime_wav();
  // 44 bytes of header and 24255 frames of two bytes: 44 + 48510 = 48554. At 44100 frames a second
  // that lasts 0.55 seconds.
  ASSERT_EQ(wav.size(), 48554);
  EXPECT_EQ(wav.left(4), "RIFF");
  // The RIFF size leaves out its own eight bytes, the tag and the size field.
  EXPECT_EQ(le32(wav, 4), 48554 - 8);
  EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(wav, 16), 16);
  EXPECT_EQ(le16(wav, 20), 1);  // PCM
  EXPECT_EQ(le16(wav, 22), 1);  // mono
  EXPECT_EQ(le32(wav, 24), 44100);
  // Bytes per second: 44100 frames of one channel with two bytes each.
  EXPECT_EQ(le32(wav, 28), 88200);
  EXPECT_EQ(le16(wav, 32), 2);
  EXPECT_EQ(le16(wav, 34), 16);
  EXPECT_EQ(wav.mid(36, 4), "data");
  EXPECT_EQ(le32(wav, 40), 24255 * 2);

  // Frame i at t = i / 44100, truncated towards zero.
  const std::pair<int, qint16> samples[] = {{0, 0},        {1, 2843},     {10, 22620}, {100, 8485},
                                            {1000, -1120}, {5000, -4568}, {24254, -45}};
  // Frame i starts at byte 44 + 2 * i. The last one, 24254, starts at 48552 and fills the final
  // two bytes of the file.
  for (const auto& [frame, value] : samples) EXPECT_EQ(le16(wav, 44 + 2 * frame), value) << frame;
}

TEST(WorkspaceChime, AFileAlreadyThereIsNeverRewritten) {
  testsupport::TempFolder temp;
  // Puts the data root inside the test's folder, so the default chime below is not written into
  // the user's own data.
  platform::FixedDataPaths paths(temp.file(QStringLiteral("home")));
  platform::ScopedSeam<platform::DataPaths> paths_seam(paths);
  const QString existing = temp.write(QStringLiteral("a/chime.wav"), "not a wav");
  // The file counts as present by its path alone. Its content is not examined, so a sound that was
  // put there by hand survives.
  EXPECT_EQ(DeadlineMonitor::ensure_workspace_chime(existing), existing);
  EXPECT_EQ(temp.read(QStringLiteral("a/chime.wav")), "not a wav");

  const QString fresh = temp.file(QStringLiteral("b/c/chime.wav"));
  // The folders b and c do not exist yet and have to be made on the way.
  EXPECT_EQ(DeadlineMonitor::ensure_workspace_chime(fresh), fresh);
  EXPECT_EQ(temp.read(QStringLiteral("b/c/chime.wav")), DeadlineMonitor::workspace_chime_wav());

  // The default lives in the data root, never beside the program.
  const QString path = DeadlineMonitor::ensure_workspace_chime();
  EXPECT_EQ(path, sw::resolve_app_support_base() + QStringLiteral("/assets/sounds/workspace_chime.wav"));
  EXPECT_EQ(QFile(path).size(), 48554);
}

TEST_F(DeadlineMonitorTest, AChimeThatCannotBeWrittenLeavesTheFlash) {
  // The chime's folder is a file: nothing can be written there.
  const QString blocked = temp.write(QStringLiteral("blocked"), "file") + QStringLiteral("/chime.wav");
  DeadlineMonitor mute(&first, context->workspace_service, nullptr, blocked);
  mute.set_active_window_provider([this] { return active; });
  // Already known after construction, because the monitor prepares its chime file there.
  EXPECT_FALSE(mute.has_chime());
  add(QStringLiteral("Due"), utc(2024, 3, 10, 10, 10));
  mute.check_deadlines();
  // The flash must not depend on the sound: the deadline still reaches the user by the bell.
  EXPECT_EQ(first.flashes, 1);
  EXPECT_EQ(chime.plays(), 0);
}

// No audio: the player cannot load the chime. A due deadline still flashes the
// bell, and nothing is ever played.
TEST_F(DeadlineMonitorTest, WithoutAudioTheMonitorIsSilent) {
  // Refuses to load a file but still counts plays, so the 0 below shows that the monitor did not
  // try to play.
  struct NoAudio : platform::RecordingChimePlayer {
    bool set_source(const QString&) override { return false; }
  } no_audio;
  // Must be set before the monitor is built, since the chime is loaded then. It stands in front of
  // the fixture's player until the test ends.
  platform::ScopedSeam<platform::ChimePlayer> seam(no_audio);
  DeadlineMonitor silent(&first, context->workspace_service, nullptr, temp.file(QStringLiteral("chime.wav")));
  silent.set_active_window_provider([this] { return active; });
  EXPECT_FALSE(silent.has_chime());
  add(QStringLiteral("Due"), utc(2024, 3, 10, 10, 10));
  silent.check_deadlines();
  EXPECT_EQ(first.flashes, 1);
  // Asked for directly, the chime still has to check that it was loaded.
  silent.play_attention_chime();
  EXPECT_EQ(no_audio.plays(), 0);

  // No window and no case service: nothing to check, nothing played.
  DeadlineMonitor alone(nullptr, nullptr, nullptr, temp.file(QStringLiteral("alone.wav")));
  alone.check_deadlines();
  EXPECT_TRUE(alone.alert_memory().isEmpty());
  EXPECT_EQ(no_audio.plays(), 0);
}

}  // namespace
