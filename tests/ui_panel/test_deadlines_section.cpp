// The panel's Dates section: deadline states and cards, the hidden deadline inputs, the
// Today's Work bell and the kept cross-case windows.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTextLayout>
#include <QTimeEdit>
#include <QTimer>
#include <QTimerEvent>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "panel_fixtures.h"
#include "platform/prompter.h"
#include "smart_workspace/domain/pseudo_cases.h"
#include "smart_workspace/presentation/views/dialogs/add_deadline_dialog.h"
#include "smart_workspace/presentation/views/dialogs/all_deadlines_dialog.h"
#include "smart_workspace/presentation/views/dialogs/deadline_card.h"
#include "smart_workspace/presentation/views/dialogs/deadline_date_edit.h"
#include "smart_workspace/presentation/views/dialogs/todays_work_dialog.h"
#include "smart_workspace/presentation/views/panel/log_section.h"
#include "smart_workspace/presentation/views/panel/todays_work_bell_icon.h"
#include "smart_workspace/presentation/views/panel/workspace_overview_widget.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"
#include "support/add_deadline_dialog_probe.h"
#include "support/deadline_fixtures.h"
#include "support/rtl_layout.h"
#include "support/scripted_prompter.h"
#include "support/workspace_panel_probe.h"
#include "translations/translation_manager.h"

using namespace deadline_tests;
using namespace panel_tests;

namespace {

// The state follows the calendar date, not the time gone by: with the clock at 15:00 on 16 July
// 2028, 08:00 that morning is still "today", while 23:59 the evening before is "overdue". Midnight
// ending the day already counts as "tomorrow", and a completed deadline is "completed" however old
// it is.
TEST(WorkspacePanel, DeadlineStatesByLocalDate) {
  // Declared before the panel, so the fixed time is still in force when the panel is destroyed.
  ClockAt clock(2028, 7, 16, 15, 0);
  struct Case {
    const char* what;
    UtcTime due;
    bool completed;
    const char* state;
  } cases[] = {
      {"today 08:00 seen 15:00", local(2028, 7, 16, 8, 0), false, "today"},
      {"yesterday 23:59", local(2028, 7, 15, 23, 59), false, "overdue"},
      {"today 23:59", local(2028, 7, 16, 23, 59), false, "today"},
      {"tomorrow 00:00", local(2028, 7, 17, 0, 0), false, "tomorrow"},
      {"in two days", local(2028, 7, 18, 0, 0), false, "upcoming"},
      {"completed last year", local(2027, 1, 1, 9, 0), true, "completed"},
      // 22:30 UTC is already the next day in Jerusalem.
      {"UTC evening", UtcTime::from_parts(2028, 7, 16, 22, 30, 0), false, "tomorrow"},
  };
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  sw::WorkspaceSnapshot s = snapshot_of();
  for (const Case& c : cases)
    s.deadlines << make_deadline(QString::fromLatin1(c.what), QStringLiteral("c1"), QStringLiteral("x"),
                                 c.due, c.completed);
  panel.bind_snapshot(s);
  // Row i is held against deadline i, so the list has to keep the snapshot's order. The table is
  // out of date order on purpose of this check: sorted by due time, the deadline of 2027 would
  // come first and the properties below would not match.
  for (int i = 0; i < int(std::size(cases)); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    // The key comes from two sides: here from the deadline itself, further down from the badge of
    // its card. Both have to give the same word.
    EXPECT_EQ(DeadlinesSection::deadline_state_key(s.deadlines.at(i)), QString::fromLatin1(c.state));
    auto* card = qobject_cast<DeadlineCard*>(
        ui_of(panel).deadlines_list()->itemWidget(ui_of(panel).deadlines_list()->item(i)));
    // Seven rows have their cards straight after the bind, though the panel was not shown. A list
    // of thousands behaves otherwise, see LargeCaseBuildsDeadlineCardsLazily. A null card ends the
    // test here, before it is used.
    ASSERT_TRUE(card);
    // Of the states in this table only "overdue" makes a card urgent; a deadline due today does
    // not.
    EXPECT_EQ(card->property("urgent").toBool(), QString::fromLatin1(c.state) == QLatin1String("overdue"));
    EXPECT_EQ(card->property("completed").toBool(), c.completed);
    EXPECT_EQ(card->state_badge->property("stateKey").toString(), QString::fromLatin1(c.state));
  }
}

// The default is 17:00 today while that is still ahead, and otherwise half an hour from now with
// the seconds dropped. 16:59:30 gives 17:00, but 17:00:00 counts as past and gives 17:30; 17:10:45
// gives 17:40, and 23:45 runs over midnight to 00:15 on 17 July.
TEST(WorkspacePanel, DefaultDueTime) {
  struct Case {
    int hh, mm, ss;
    QDate date;
    QTime time;
  } cases[] = {
      {16, 59, 30, QDate(2028, 7, 16), QTime(17, 0)},
      {17, 0, 0, QDate(2028, 7, 16), QTime(17, 30)},
      {17, 10, 45, QDate(2028, 7, 16), QTime(17, 40)},
      {23, 45, 0, QDate(2028, 7, 17), QTime(0, 15)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QTime(c.hh, c.mm, c.ss).toString().toStdString());
    ClockAt clock(2028, 7, 16, c.hh, c.mm);
    // The clock is set to the minute, so the seconds are put on afterwards. They matter in two
    // rows: 16:59:30 must still count as before 17:00, and the 45 seconds of 17:10:45 must not
    // show in the result.
    clock.clock().set_now(clock.clock().now_utc().add_seconds(c.ss));
    WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
    panel.deadlines_section()->apply_default_deadline_values();
    const QDateTime due = panel.deadlines_section()->get_deadline_due_datetime();
    EXPECT_EQ(due.date(), c.date);
    EXPECT_EQ(due.time(), c.time);
    // The zone has a check of its own, because comparing the date and the time alone would pass
    // for the same wall clock time in another zone.
    EXPECT_EQ(due.timeZone(), jerusalem());
  }
}

// The due date is read from the text standing in the field, even when the field itself has not
// taken it in. Day comes before month, so 07/08/2026 is 7 August; a leading four-digit year turns
// the order round, and the two-digit 28 is read as 2028. Text that gives no date falls back to the
// date the field holds.
TEST(WorkspacePanel, TypedDates) {
  ClockAt clock(2028, 1, 10, 9, 0);
  struct Case {
    const char* typed;
    QDate read;
  } cases[] = {
      {"16/07/2028", QDate(2028, 7, 16)},
      {"2028-07-16", QDate(2028, 7, 16)},
      {"2028.07.16", QDate(2028, 7, 16)},
      {"16.7.28", QDate(2028, 7, 16)},
      {"07/08/2026", QDate(2026, 8, 7)},
      {"31/02/2028", QDate(2028, 1, 10)},  // impossible: the held date again
      {"", QDate(2028, 1, 10)},            // empty: the held date
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    WorkspacePanel panel(english(), nullptr, QStringLiteral("he"));
    {
      // The held date is set quietly, so that nothing listening to the field reacts before the
      // typed text is in place.
      const QSignalBlocker blocker(ui_of(panel).deadline_date_input());
      ui_of(panel).deadline_date_input()->setDate(QDate(2028, 1, 10));
    }
    // The search stops at the field's direct children, so a line edit deeper inside one of its
    // child widgets cannot be taken for the field's own.
    QLineEdit* line =
        ui_of(panel).deadline_date_input()->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    {
      // With the line's signals blocked the date field does not hear of the new text and goes on
      // holding 10 January. A reading of 16 July can then come only from the text, as when the
      // user has typed but not left the field.
      const QSignalBlocker blocker(line);
      line->setText(QString::fromUtf8(c.typed));
    }
    EXPECT_EQ(panel.deadlines_section()->get_deadline_due_datetime().date(), c.read);
  }
  // A typed time within range is read; anything else leaves the held time.
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  QLineEdit* time_line =
      ui_of(panel).deadline_time_input()->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
  ui_of(panel).deadline_time_input()->setTime(QTime(10, 0));
  // All rows share one panel, and their order matters: "24:00" comes after "9:05" and "7" after
  // "19:30", yet both give 10:00. Reading a typed time therefore must not store it as the held
  // one. "9:05" needs no leading zero, while an hour without minutes is not a time.
  for (const auto& [typed, read] : {std::pair{"9:05", QTime(9, 5)}, std::pair{"24:00", QTime(10, 0)},
                                    std::pair{"19:30", QTime(19, 30)}, std::pair{"7", QTime(10, 0)}}) {
    const QSignalBlocker blocker(time_line);
    time_line->setText(QString::fromLatin1(typed));
    EXPECT_EQ(panel.deadlines_section()->get_deadline_due_datetime().time(), read) << typed;
  }
}

// An accepted dialog goes through the panel's hidden inputs: its values are copied there,
// add_deadline_requested is emitted, and the listener reads the inputs during the signal. A
// refused dialog emits nothing, and the same window serves each later showing.
TEST(WorkspacePanel, AddDeadlineFlowFillsHiddenInputsAndKeepsTheWindow) {
  ClockAt clock(2028, 7, 16, 15, 0);
  testsupport::ScriptedPrompter prompter;
  // While this object lives, dialogs are answered by the script, so a click on the button returns
  // without waiting for a user.
  platform::ScopedSeam<platform::Prompter> seam(prompter);
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  QSignalSpy added(panel.deadlines_section(), &DeadlinesSection::add_deadline_requested);
  QString title_when_emitted;
  QDateTime due_when_emitted;
  // The values have to be taken inside the slot. Once click() returns, the hidden title has been
  // emptied again, as the check after the add shows.
  QObject::connect(panel.deadlines_section(), &DeadlinesSection::add_deadline_requested, &panel, [&] {
    title_when_emitted = ui_of(panel).deadline_title_input()->text();
    due_when_emitted = panel.deadlines_section()->get_deadline_due_datetime();
  });

  prompter.answer_dialog(QDialog::Rejected);
  ui_of(panel).add_deadline_btn()->click();
  EXPECT_EQ(added.count(), 0);
  // The pointer is kept from the refused showing, to tell later whether the accepted one used the
  // same window. Being guarded, it would turn null if the window were deleted in between.
  QPointer<AddDeadlineDialog> first = ui_of(panel).add_deadline_dialog();
  ASSERT_TRUE(first);

  prompter.answer_dialog(QDialog::Accepted, [](QObject* d) {
    auto* dialog = qobject_cast<AddDeadlineDialog*>(d);
    // The blanks around the title are there to be trimmed: both the signal's argument and the
    // hidden input must read "Statement of defence". The mode is switched to index 1 before the
    // direct date is filled in, so that this date is the one that counts.
    ui_of(dialog).title_edit()->setText(QStringLiteral("  Statement of defence "));
    ui_of(dialog).mode_combo()->setCurrentIndex(1);
    ui_of(dialog).direct_date_edit()->setDate(QDate(2028, 8, 1));
    ui_of(dialog).time_edit()->setTime(QTime(9, 30));
  });
  ui_of(panel).add_deadline_btn()->click();
  ASSERT_EQ(added.count(), 1);
  EXPECT_EQ(added.at(0).at(0).toString(), QStringLiteral("Statement of defence"));
  EXPECT_EQ(title_when_emitted, QStringLiteral("Statement of defence"));
  EXPECT_EQ(due_when_emitted, QDateTime(QDate(2028, 8, 1), QTime(9, 30), jerusalem()));
  EXPECT_TRUE(ui_of(panel).deadline_title_input()->text().isEmpty());
  EXPECT_EQ(ui_of(panel).add_deadline_dialog(), first);  // kept, not made again

  // A title of blanks emits nothing.
  prompter.answer_dialog(QDialog::Accepted, [](QObject* d) {
    // The dialog is accepted here, so it is the trimmed title, now empty, that holds the signal
    // back; the count stays at the one add made above.
    ui_of(qobject_cast<AddDeadlineDialog*>(d)).title_edit()->setText(QStringLiteral("   "));
  });
  ui_of(panel).add_deadline_btn()->click();
  EXPECT_EQ(added.count(), 1);

  // A showing for a new deadline starts empty; after an add that was not saved it
  // shows what the user typed.
  bool saved = true;
  // This slot joins the capturing one from above, so both run at each emission. Calling
  // keep_typed() while the signal is being delivered stands for a save that failed. The flag is
  // captured by reference, so each row of the table below can switch it.
  QObject::connect(panel.deadlines_section(), &DeadlinesSection::add_deadline_requested, &panel, [&] {
    if (!saved) panel.deadlines_section()->keep_typed();
  });
  // Each row shows the dialog twice: the first showing adds, the second is refused and serves to
  // read what the dialog opened with. After a saved add that is an empty title and the default
  // time, 17:00 since the clock says 15:00; after one that was not saved, it is the typed title
  // with 1 August 09:30.
  const struct {
    const char* name;
    bool saved;
    const char* title;
    QDateTime due;
  } openings[] = {
      {"opened again after Add", true, "", QDateTime(QDate(2028, 7, 16), QTime(17, 0), jerusalem())},
      {"opened again after an Add that was not saved", false, "Reply to motion",
       QDateTime(QDate(2028, 8, 1), QTime(9, 30), jerusalem())},
  };
  for (const auto& opening : openings) {
    SCOPED_TRACE(opening.name);
    saved = opening.saved;
    prompter.answer_dialog(QDialog::Accepted, [](QObject* d) {
      auto* dialog = qobject_cast<AddDeadlineDialog*>(d);
      ui_of(dialog).title_edit()->setText(QStringLiteral("Reply to motion"));
      ui_of(dialog).direct_date_edit()->setDate(QDate(2028, 8, 1));
      ui_of(dialog).time_edit()->setTime(QTime(9, 30));
    });
    ui_of(panel).add_deadline_btn()->click();
    QString title;
    // Stays empty if the second showing does not take place. The title alone would not tell, since
    // an empty title is what the first row expects.
    std::optional<QDateTime> due;
    prompter.answer_dialog(QDialog::Rejected, [&](QObject* d) {
      auto* dialog = qobject_cast<AddDeadlineDialog*>(d);
      title = ui_of(dialog).title_edit()->text();
      due = dialog->due_datetime();
    });
    ui_of(panel).add_deadline_btn()->click();
    EXPECT_EQ(title, QString::fromUtf8(opening.title));
    EXPECT_EQ(due, opening.due);
  }
}

// The program runs right to left: the panel's own time field once read 17:00 as
// 00:17, so a deadline added at 17:00 was stored for a quarter past midnight.
TEST(WorkspacePanel, AddedDeadlineKeepsItsTimeInARightToLeftProgram) {
  ClockAt clock(2028, 7, 16, 15, 0);
  const Qt::LayoutDirection saved = QGuiApplication::layoutDirection();
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  // The layout direction belongs to the whole program, so it would reach the tests that run after
  // this one. A destructor puts it back even when the ASSERT in the loop leaves early, and since
  // it is declared before the panel it runs after the panel is gone.
  struct Restore {
    Qt::LayoutDirection direction;
    ~Restore() { QGuiApplication::setLayoutDirection(direction); }
  } restore{saved};
  testsupport::ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam(prompter);
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  QList<QDateTime> read;
  QObject::connect(panel.deadlines_section(), &DeadlinesSection::add_deadline_requested, &panel,
                   [&] { read << panel.deadlines_section()->get_deadline_due_datetime(); });
  // The times are ones a swap of hours and minutes would change: 17:00 would turn into 00:17 and
  // 23:05 into 05:23, both valid times that would be stored without complaint, while 9:45 would
  // turn into the impossible 45:09.
  for (const QTime time : {QTime(17, 0), QTime(9, 45), QTime(23, 5)}) {
    SCOPED_TRACE(time.toString().toStdString());
    prompter.answer_dialog(QDialog::Accepted, [time](QObject* d) {
      auto* dialog = qobject_cast<AddDeadlineDialog*>(d);
      ui_of(dialog).title_edit()->setText(QStringLiteral("Reply"));
      ui_of(dialog).mode_combo()->setCurrentIndex(1);
      ui_of(dialog).direct_date_edit()->setDate(QDate(2028, 8, 1));
      ui_of(dialog).time_edit()->setTime(time);
    });
    // Emptied for each time, so that the size check below counts the emissions of this one click.
    read.clear();
    ui_of(panel).add_deadline_btn()->click();
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read.first(), QDateTime(QDate(2028, 8, 1), time, jerusalem()));
  }
}

// The count picks the colour of the bell at rest, grey for 0 and red from 1 up. While ringing, the
// body is white whatever the count. The badge depends on the count alone: none for 0, the digit up
// to 9, then "9+".
TEST(TodaysWorkBell, IconTable) {
  const double c = bell_icon::SIDE;
  struct Case {
    int count;
    bool ringing;
    const char* body;
    const char* badge;
  } cases[] = {
      {0, false, "#7a8794", ""},    {1, false, "#d92d20", "1"}, {9, false, "#d92d20", "9"},
      {10, false, "#d92d20", "9+"}, {0, true, "#ffffff", ""},   {12, true, "#ffffff", "9+"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.count);
    EXPECT_EQ(bell_icon::badge_label(k.count), QString::fromLatin1(k.badge));
    const QImage image = bell_icon::paint(k.count, k.count > 0, k.ringing);
    // The size has to be settled before the probes below, because some of them are plain pixel
    // positions: (5, 115) lies in the bottom left corner only in an image 120 high, and the badge
    // edge is taken at (93.6, 46.4).
    ASSERT_EQ(image.size(), QSize(120, 120));
    EXPECT_EQ(pixel(image, 0.42 * c, 0.50 * c), QColor(QString::fromLatin1(k.body)));  // bell body
    EXPECT_EQ(pixel(image, 0.42 * c, 0.80 * c), QColor(QString::fromLatin1(k.body)));  // clapper
    EXPECT_EQ(pixel(image, 5, 115).alpha(), 0);                                        // transparent corner
    // The badge's red ring edge (inside the white ring, outside the label).
    const QColor badge_edge = pixel(image, 93.6, 26.4 + 20);
    if (k.count > 0)
      EXPECT_EQ(badge_edge, QColor(QStringLiteral("#d92d20")));
    else
      EXPECT_EQ(badge_edge.alpha(), 0);
  }
}

TEST(TodaysWorkBell, CountAndTooltip) {
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  EXPECT_EQ(ui_of(panel).todays_work_btn()->property("hasWork").toString(), QStringLiteral("no"));
  EXPECT_EQ(ui_of(panel).todays_work_btn()->toolTip(), en("WS todays work tip"));
  // Three default items are enough, since the button shows how many there are and not what they
  // hold. The number appears in the tooltip only when there is work: with none, the tooltip is the
  // plain text.
  panel.deadlines_section()->bind_todays_work(QList<sw::TodaysWorkItem>(3), std::nullopt);
  EXPECT_EQ(panel.deadlines_section()->todays_work_count(), 3);
  EXPECT_EQ(ui_of(panel).todays_work_btn()->property("hasWork").toString(), QStringLiteral("yes"));
  EXPECT_EQ(ui_of(panel).todays_work_btn()->toolTip(), en("WS todays work tip") + QStringLiteral(" (3)"));
}

// A timer's timeout as the event loop would deliver it when its time comes.
void fire(QTimer* timer) {
  // A stopped timer gets no event, just as the event loop would send it none. Without this the
  // timing tests could drive a flash that has already ended.
  if (!timer->isActive()) return;
  // The id is read at each call, because a timer started again gets a new one and QTimer ignores
  // events that carry another id. For a single-shot timer the delivery also stops it, so the
  // checks on isActive() hold without any real waiting.
  QTimerEvent event(timer->timerId());
  QCoreApplication::sendEvent(timer, &event);
}

TEST(TodaysWorkBell, FlashTiming) {
  FakeHost host;
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  panel.set_host(&host);
  const auto bell = [&] { return ui_of(panel).todays_work_btn()->property("deadlineAlert").toString(); };
  EXPECT_FALSE(
      ui_of(panel).todays_work_btn()->property("deadlineAlert").isValid());  // unset before the first alert

  // The bell against time (ms after the alert): red at once, then every 450 ms the
  // other colour, and cleared at 8000 ms.
  const std::vector<std::pair<int, const char*>> expected = {
      {0, "red"},      {450, "black"},  {900, "red"},    {1350, "black"}, {1800, "red"},
      {2250, "black"}, {2700, "red"},   {3150, "black"}, {3600, "red"},   {4050, "black"},
      {4500, "red"},   {4950, "black"}, {5400, "red"},   {5850, "black"}, {6300, "red"},
      {6750, "black"}, {7200, "red"},   {7650, "black"}, {8000, ""}};
  panel.deadlines_section()->start_deadline_alert();
  QTimer* flash = ui_of(panel).deadline_alert_timer();
  QTimer* stop = ui_of(panel).deadline_alert_stop_timer();
  EXPECT_FALSE(flash->isSingleShot());
  EXPECT_TRUE(stop->isSingleShot());
  for (const auto& [ms, state] : expected) {
    // The timers due at this time fire, in the order the event loop would take them.
    if (ms > 0 && flash->isActive() && ms % flash->interval() == 0) fire(flash);
    // At 8000 ms only this timer is due, as 8000 is not a multiple of 450. The last change of
    // colour was the seventeenth, at 7650 ms, and left the bell black; the stop then clears it.
    if (ms > 0 && stop->isActive() && ms == stop->interval()) fire(stop);
    EXPECT_EQ(bell(), QString::fromLatin1(state)) << "at " << ms << " ms";
  }
  EXPECT_FALSE(flash->isActive());
  EXPECT_FALSE(stop->isActive());
  // The mark is made once for the whole flash, not once for each change of colour. The later count
  // of 2 shows more: a start in the middle of a flash adds no mark of its own.
  EXPECT_EQ(host.alerts_marked, 1);

  // A second alert during a flash starts over: red at once, the full duration again.
  panel.deadlines_section()->start_deadline_alert();
  // One step turns the bell black first. Without it the bell would be red anyway, and the check
  // after the second start would prove nothing.
  fire(flash);
  panel.deadlines_section()->start_deadline_alert(3000);
  EXPECT_EQ(bell(), QStringLiteral("red"));
  EXPECT_EQ(stop->interval(), 3000);

  // Clearing stops both; the host's failure to mark drafts seen changes nothing.
  panel.deadlines_section()->clear_deadline_alert();
  EXPECT_EQ(bell(), QString());
  // A cleared bell differs from one that has not rung yet: the property now exists and holds an
  // empty string, whereas before the first alert it was not set at all.
  EXPECT_TRUE(ui_of(panel).todays_work_btn()->property("deadlineAlert").isValid());
  EXPECT_FALSE(flash->isActive());
  EXPECT_FALSE(stop->isActive());
  EXPECT_EQ(host.alerts_marked, 2);
}

// No host is set here, so opening the window and ending the flash must both work without one.
TEST(TodaysWorkBell, ClickOpensTodaysWorkAndStopsTheFlash) {
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  panel.deadlines_section()->bind_todays_work(QList<sw::TodaysWorkItem>(2), QStringLiteral("c1"));
  panel.deadlines_section()->start_deadline_alert();
  ui_of(panel).todays_work_btn()->click();
  ASSERT_TRUE(ui_of(panel).todays_work_dialog());
  EXPECT_TRUE(ui_of(panel).todays_work_dialog()->isVisible());
  EXPECT_EQ(ui_of(panel).todays_work_dialog()->entries().size(), 2);
  EXPECT_EQ(ui_of(panel).todays_work_btn()->property("deadlineAlert").toString(), QString());
  EXPECT_FALSE(ui_of(panel).deadline_alert_timer()->isActive());
  ui_of(panel).todays_work_dialog()->close();
  // The window is deleted by the test while the panel still lives. The panel has to bear that, as
  // the next test checks by opening it again.
  delete ui_of(panel).todays_work_dialog().data();
}

TEST(TodaysWorkBell, KeptWindowsAreRecreatedWithTheirSignals) {
  FakeHost host;
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  panel.set_host(&host);
  ui_of(panel).open_todays_work();
  QPointer<TodaysWorkDialog> first = ui_of(panel).todays_work_dialog();
  ASSERT_TRUE(first);
  first->hide();

  // Hidden: a bind does not touch it; opening again shows the stored entries.
  panel.deadlines_section()->bind_todays_work(QList<sw::TodaysWorkItem>(4), std::nullopt);
  // Still 0, though four items were just bound: a hidden window is left alone and the section
  // keeps the list. The next opening fills the same window with the four.
  EXPECT_EQ(first->entries().size(), 0);
  ui_of(panel).open_todays_work();
  EXPECT_EQ(ui_of(panel).todays_work_dialog(), first);
  EXPECT_EQ(first->entries().size(), 4);

  // Deleting the window from outside must leave the panel with a null pointer, not a dangling one.
  // The next opening then makes a new window, and all its signals have to be connected afresh.
  delete first.data();
  EXPECT_FALSE(ui_of(panel).todays_work_dialog());
  ui_of(panel).open_todays_work();
  TodaysWorkDialog* second = ui_of(panel).todays_work_dialog();
  ASSERT_TRUE(second);

  // The spies watch the section while the signals are emitted by the dialog, so a count of 1 means
  // exactly one connection passes it on: 0 would be a forgotten one, 2 a doubled one.
  QSignalSpy open(panel.deadlines_section(), &DeadlinesSection::open_deadline_document_requested);
  QSignalSpy detail(panel.deadlines_section(), &DeadlinesSection::open_reminder_detail_requested);
  QSignalSpy dismiss(panel.deadlines_section(), &DeadlinesSection::dismiss_todays_work_requested);
  QSignalSpy cancel(panel.deadlines_section(), &DeadlinesSection::cancel_todays_work_deadline_requested);
  QSignalSpy reschedule(panel.deadlines_section(),
                        &DeadlinesSection::reschedule_todays_work_deadline_requested);
  QSignalSpy status(panel.deadlines_section(), &DeadlinesSection::deadline_workflow_status_requested);
  emit second->open_requested(QStringLiteral("c1"), QStringLiteral("/a.pdf"));
  emit second->reminder_detail_requested(QStringLiteral("d1"));
  emit second->cloud_sync_requested();
  emit second->dismiss_requested(QStringLiteral("k"), QStringLiteral("s"));
  emit second->cancel_deadline_requested(QStringLiteral("d2"));
  emit second->reschedule_deadline_requested(QStringLiteral("d3"));
  emit second->deadline_status_changed(QStringLiteral("d4"), QStringLiteral("filed"));
  EXPECT_EQ(open.count(), 1);
  // Looking at the second argument shows that the case id and the path were passed on in their
  // order.
  EXPECT_EQ(open.at(0).at(1).toString(), QStringLiteral("/a.pdf"));
  EXPECT_EQ(detail.count(), 1);
  // The request for cloud settings goes to the host rather than out through a signal of the
  // section, so the host's counter is checked instead of a spy.
  EXPECT_EQ(host.settings_opened, 1);
  EXPECT_EQ(dismiss.count(), 1);
  EXPECT_EQ(dismiss.at(0).at(1).toString(), QStringLiteral("s"));
  EXPECT_EQ(cancel.count(), 1);
  EXPECT_EQ(reschedule.count(), 1);
  EXPECT_EQ(status.count(), 1);
  delete second;
}

TEST(TodaysWorkBell, AllDeadlinesCountsOpenOnesAndAsksForASync) {
  ClockAt clock(2028, 7, 16, 15, 0);
  FakeHost host;
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  panel.set_host(&host);
  const sw::Workspace c = make_case(QStringLiteral("c1"), QStringLiteral("Levi"));
  // Of the three, d2 is completed and falls out of the count. d3 was due on 2 July, two weeks
  // before the clock's date, but is still open and counts, which gives the 2 on the button.
  QList<WorkspacePanel::GlobalDeadlineEntry> entries{
      {c,
       make_deadline(QStringLiteral("d1"), QStringLiteral("c1"), QStringLiteral("a"),
                     local(2028, 7, 20, 9, 0)),
       std::nullopt},
      {c,
       make_deadline(QStringLiteral("d2"), QStringLiteral("c1"), QStringLiteral("b"), local(2028, 7, 1, 9, 0),
                     true),
       std::nullopt},
      {c,
       make_deadline(QStringLiteral("d3"), QStringLiteral("c1"), QStringLiteral("c"),
                     local(2028, 7, 2, 9, 0)),
       std::nullopt},
  };
  panel.deadlines_section()->bind_global_deadlines(entries, QStringLiteral("c1"));
  EXPECT_EQ(ui_of(panel).all_deadlines_btn()->text(), QStringLiteral("📅 All deadlines (2)"));

  ui_of(panel).all_deadlines_btn()->click();
  EXPECT_EQ(host.sync_requests, 1);
  EXPECT_EQ(ui_of(panel).status_label()->text(), en("WS all deadlines syncing"));
  ASSERT_TRUE(ui_of(panel).all_deadlines_dialog());
  EXPECT_TRUE(ui_of(panel).all_deadlines_dialog()->isVisible());
  QSignalSpy reschedule(panel.deadlines_section(),
                        &DeadlinesSection::reschedule_todays_work_deadline_requested);
  // Both kept windows share one outgoing signal for a new date: a request from the list of all
  // deadlines leaves the section under the same name as one from Today's Work.
  emit ui_of(panel).all_deadlines_dialog()->reschedule_deadline_requested(QStringLiteral("d1"));
  EXPECT_EQ(reschedule.count(), 1);

  // No scheduler, or one that fails: the window still opens, no syncing text.
  host.has_scheduler = false;
  // A text of the test's own, so that any message written by the next two clicks would show as a
  // difference.
  panel.set_status(QStringLiteral("before"));
  ui_of(panel).all_deadlines_btn()->click();
  EXPECT_EQ(ui_of(panel).status_label()->text(), QStringLiteral("before"));
  host.throw_on_sync = true;
  ui_of(panel).all_deadlines_btn()->click();
  EXPECT_EQ(ui_of(panel).status_label()->text(), QStringLiteral("before"));
  EXPECT_TRUE(ui_of(panel).all_deadlines_dialog()->isVisible());
  delete ui_of(panel).all_deadlines_dialog().data();
}

// A case of n deadlines "d0"… a minute apart, from 1 August 2028 09:00.
static sw::WorkspaceSnapshot snapshot_with_deadlines(int n) {
  sw::WorkspaceSnapshot s = snapshot_of();
  // Row order and due order agree, so row i holds deadline "d" followed by i. The last of 5000 is
  // due 4999 minutes after the first, on 4 August at 20:19.
  for (int i = 0; i < n; ++i)
    s.deadlines << make_deadline(QStringLiteral("d%1").arg(i), QStringLiteral("c1"),
                                 QStringLiteral("Deadline %1").arg(i),
                                 local(2028, 8, 1, 9, 0).add_seconds(i * 60));
  return s;
}

// The list has an item for each deadline at once, but a card is a widget and is made only when its
// row comes into sight or when asked for. The section button counts the deadlines, not the cards.
TEST(WorkspacePanel, LargeCaseBuildsDeadlineCardsLazily) {
  ClockAt clock(2028, 7, 16, 15, 0);
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  // The height limits how many rows are in sight, which is what keeps the number of cards under
  // the bounds checked below.
  panel.resize(360, 700);
  sw::WorkspaceSnapshot s = snapshot_with_deadlines(5000);
  panel.bind_snapshot(s);
  EXPECT_EQ(ui_of(panel).deadlines_list()->count(), 5000);
  EXPECT_EQ(panel.deadlines_section()->built_deadline_card_count(), 0)
      << "out of sight, a long list has no cards yet";
  EXPECT_EQ(ui_of(panel).section_buttons().value(QStringLiteral("deadlines"))->text(),
            QStringLiteral("Dates · 5000"));
  // Shown, before any scroll, the rows in sight have their cards.
  panel.switch_section(QStringLiteral("deadlines"));
  panel.show();
  QApplication::processEvents();
  ASSERT_TRUE(ui_of(panel).deadlines_list()->isVisible());
  EXPECT_NE(ui_of(panel).deadlines_list()->itemWidget(ui_of(panel).deadlines_list()->item(0)), nullptr)
      << "the first row is in sight";
  EXPECT_LT(panel.deadlines_section()->built_deadline_card_count(), 100);
  panel.hide();
  ui_of(panel).build_deadline_cards_up_to(100);
  // The argument is a total, not an addition: cards built for the rows in sight are part of the
  // 100.
  EXPECT_EQ(panel.deadlines_section()->built_deadline_card_count(), 100);
  // A double click on a row beyond the built cards still toggles its deadline.
  QSignalSpy toggled(panel.deadlines_section(), &DeadlinesSection::toggle_deadline_requested);
  ui_of(panel).deadlines_list()->setCurrentRow(4999);
  // A row without a card has no widget to send the double click, so it arrives through the list's
  // own signal and the id has to come from the row.
  emit ui_of(panel).deadlines_list()->itemDoubleClicked(ui_of(panel).deadlines_list()->item(4999));
  ASSERT_EQ(toggled.count(), 1);
  EXPECT_EQ(toggled.at(0).at(0).toString(), QStringLiteral("d4999"));

  // Shown, and then scrolled far down (a drag of the bar), the rows in sight have
  // their cards, and only those: the rows between were left empty.
  panel.switch_section(QStringLiteral("deadlines"));
  panel.show();
  QApplication::processEvents();
  QListWidget* list = ui_of(panel).deadlines_list();
  // The bar jumps to the middle in one move, so the rows passed over do not come into sight.
  // Building all cards on the way would make some 2500 of them, far over the limit of 200 at the
  // end.
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
  QApplication::processEvents();
  const QRect sight = list->viewport()->rect();
  int rows_seen = 0;
  // Eight pixels a step may hit the same row several times, so rows_seen counts hits and not rows.
  // It only has to be above 0, which shows that the loop did check something.
  for (int y = sight.top(); y <= sight.bottom(); y += 8) {
    const QModelIndex index = list->indexAt(QPoint(sight.center().x(), y));
    if (!index.isValid()) continue;
    ++rows_seen;
    EXPECT_NE(list->itemWidget(list->item(index.row())), nullptr) << "row " << index.row();
  }
  EXPECT_GT(rows_seen, 0);
  EXPECT_LT(panel.deadlines_section()->built_deadline_card_count(), 200);
}

// The same case bound again (the window does it after every save): the deadline
// cards built stay, each showing its deadline as it is now, the conflict one acting
// as a conflict, and no row stays selected, as after a build anew.
TEST(WorkspacePanel, TheSameCaseBoundAgainKeepsItsDeadlineCardsWithTheirNewState) {
  ClockAt clock(2028, 7, 16, 15, 0);
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  panel.resize(360, 700);
  sw::WorkspaceSnapshot s = snapshot_with_deadlines(3);
  panel.bind_snapshot(s);
  QList<DeadlineCard*> cards;
  for (int row = 0; row < 3; ++row)
    cards << qobject_cast<DeadlineCard*>(
        ui_of(panel).deadlines_list()->itemWidget(ui_of(panel).deadlines_list()->item(row)));
  // A row is selected before the second bind, so that finding none selected afterwards tells
  // something.
  ui_of(panel).deadlines_list()->setCurrentRow(1);

  s.deadlines[0].title = QStringLiteral("Renamed");
  s.deadlines[1].is_completed = true;
  s.deadlines[2].sync_state = sw::SyncState::CONFLICT;
  panel.bind_snapshot(s);
  // Comparing the pointers shows that the cards are the same objects, not new ones that look
  // alike.
  for (int row = 0; row < 3; ++row)
    EXPECT_EQ(ui_of(panel).deadlines_list()->itemWidget(ui_of(panel).deadlines_list()->item(row)), cards[row])
        << row;
  EXPECT_EQ(ui_of(panel).deadlines_list()->currentRow(), -1);
  EXPECT_EQ(cards[0]->title_label->text(), QStringLiteral("Renamed"));
  EXPECT_TRUE(cards[1]->property("completed").toBool());
  EXPECT_FALSE(cards[1]->property("selected").toBool());
  EXPECT_EQ(cards[2]->state_badge->text(), panel.t(QStringLiteral("Deadline conflict badge")));
  // A conflict makes the card urgent although its deadline lies in August, after the clock's date.
  EXPECT_TRUE(cards[2]->property("urgent").toBool());
  QSignalSpy toggled(panel.deadlines_section(), &DeadlinesSection::toggle_deadline_requested);
  QSignalSpy settle(panel.deadlines_section(), &DeadlinesSection::resolve_deadline_conflict_requested);
  // The card was built for an ordinary deadline, so this shows that a kept card takes on the new
  // behaviour and not only the new badge. Its double click asks to settle the conflict; with
  // exactly one toggle in the end, for d0, it did not toggle as well.
  emit cards[2]->double_clicked();
  emit cards[0]->double_clicked();
  ASSERT_EQ(settle.count(), 1);
  EXPECT_EQ(settle.at(0).at(0).toString(), QStringLiteral("d2"));
  ASSERT_EQ(toggled.count(), 1);
  EXPECT_EQ(toggled.at(0).at(0).toString(), QStringLiteral("d0"));
}

}  // namespace
