// The all-deadlines window: filters and states by local dates, search by local date,
// in-place refresh versus deferred rebuild, the selection, and the status chooser.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "smart_workspace/application/overview_model.h"
#include "smart_workspace/domain/pseudo_cases.h"
#include "smart_workspace/presentation/views/dialogs/all_deadlines_dialog.h"
#include "smart_workspace/presentation/views/dialogs/deadline_card.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"
#include "support/deadline_fixtures.h"

using namespace deadline_tests;

namespace {

// Reads the dialog's row list and not its cards, so rows whose cards are not built yet are
// included too. The ids come in display order, which lets one comparison check both filtering and
// sorting.
QStringList shown_ids(const AllDeadlinesDialog& dialog) {
  QStringList ids;
  for (const DeadlineEntry& e : dialog.shown_rows()) ids << std::get<1>(e).deadline_id;
  return ids;
}

// findData() gives -1 for a value the combo does not hold, and index -1 leaves the combo with no
// choice. Choosing the entry that is already current emits no currentIndexChanged.
void choose(QComboBox* combo, const QString& value) { combo->setCurrentIndex(combo->findData(value)); }

// Now is 00:30 on 10 June 2025 in Jerusalem (21:30 UTC on 9 June).
struct Account {
  // Declared first: members are built in order, so the clock stands at 00:30 before the other
  // members exist and is released after them.
  ClockAt at{2025, 6, 10, 0, 30};
  sw::Workspace smith = make_case("c1", "Smith v. Jones");
  sw::Workspace levi = make_case("c2", "Levi Estate");
  // Builds a fresh list on each call, so a test can change its copy and still get the original
  // rows again. The open rows stand in due order with the completed one last, and tests rely on
  // the positions: 0 is "late", 1 is "today", 2 is "tomorrow". The dues sit on both sides of the
  // range ends: 17 June 23:59 is the last minute of the seventh day ahead and 18 June 00:00 is
  // just past it, as 10 July and 11 July are for the month.
  QList<DeadlineEntry> entries() const {
    return {
        {smith, make_deadline("late", "c1", "Reply brief", local(2025, 6, 9, 23, 30)),
         QStringLiteral("/cases/smith.pdf")},
        {levi, make_deadline("today", "c2", "Hearing", local(2025, 6, 10, 9, 0)), std::nullopt},
        {smith, make_deadline("tomorrow", "c1", "Filing", local(2025, 6, 11, 0, 10)), std::nullopt},
        {levi, make_deadline("week", "c2", "Exhibits", local(2025, 6, 17, 23, 59)), std::nullopt},
        {levi, make_deadline("week+1", "c2", "Witnesses", local(2025, 6, 18, 0, 0)), std::nullopt},
        // 01:00 local on 1 July is still 30 June in UTC.
        {levi, make_deadline("early-july", "c2", "Costs", local(2025, 7, 1, 1, 0)), std::nullopt},
        {smith, make_deadline("month", "c1", "Summary", local(2025, 7, 10, 12, 0)), std::nullopt},
        {smith, make_deadline("month+1", "c1", "July motion", local(2025, 7, 11, 1, 0)), std::nullopt},
        {smith, make_deadline("done", "c1", "Old filing", local(2025, 6, 1, 10, 0), true), std::nullopt},
    };
  }
};

}  // namespace

// Just after midnight the local and UTC dates differ, which is what makes these rows telling.
// "late" is due at 20:30 UTC on 9 June and now is 21:30 UTC on 9 June: by UTC dates it would count
// as today, by local dates it is yesterday and overdue.
TEST(AllDeadlinesDialog, FiltersAndStatesUseLocalDatesJustAfterMidnight) {
  Account account;
  AllDeadlinesDialog dialog(english());
  dialog.set_entries(account.entries(), std::nullopt);

  struct Case {
    const char* filter;
    QStringList ids;
  };
  // The range filters start at today, so "late" is missing from this_week, next_month and upcoming
  // although it is open. The upcoming filter takes in today and tomorrow, unlike the state key
  // "upcoming" checked below, which starts after tomorrow.
  const Case cases[] = {
      {"all_open", {"late", "today", "tomorrow", "week", "week+1", "early-july", "month", "month+1"}},
      {"overdue", {"late"}},
      {"today", {"today"}},
      {"tomorrow", {"tomorrow"}},
      {"this_week", {"today", "tomorrow", "week"}},
      {"next_month", {"today", "tomorrow", "week", "week+1", "early-july", "month"}},
      {"upcoming", {"today", "tomorrow", "week", "week+1", "early-july", "month", "month+1"}},
      {"completed", {"done"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    choose(dialog.filter_combo, QString::fromLatin1(c.filter));
    EXPECT_EQ(shown_ids(dialog), c.ids);
    // One card for each row holds here because the longest list, eight rows, fits in the first
    // batch of cards.
    EXPECT_EQ(dialog.cards.size(), c.ids.size());
  }

  // The loop above ended on "completed", so the open rows must be brought back before cards are
  // read by position.
  choose(dialog.filter_combo, QStringLiteral("all_open"));
  const QString states[] = {"overdue", "today", "tomorrow", "upcoming"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(dialog.cards[i]->state_badge->property("stateKey").toString(), states[i]);
    // Of these four cards just the overdue one is marked urgent; a deadline due today is not.
    EXPECT_EQ(dialog.cards[i]->property("urgent").toBool(), i == 0);
  }
  EXPECT_EQ(dialog.cards[0]->state_badge->text(), en("WS deadlines state overdue"));
  // The due moment is shown in local time: the same moment is 20:30 in UTC.
  EXPECT_EQ(dialog.cards[0]->when_label->text(), QStringLiteral("09/06/2025 23:30"));
  EXPECT_EQ(dialog.cards[0]->toolTip(), QStringLiteral("/cases/smith.pdf"));

  // The open count ignores filter and search; only the shown count follows them.
  dialog.search_edit->setText(QStringLiteral("hearing"));
  // Nine entries less the completed one give 8 open. The overdue count ignores the search as well:
  // "late" does not match "hearing" and is still counted.
  EXPECT_EQ(dialog.summary_label->text(), QStringLiteral("8 open · 1 shown · 1 overdue"));
}

// Hebrew and Arabic adjectives agree with each count's form: "1 מוצג", not "1 מוצגים".
TEST(AllDeadlinesDialog, SummaryAdjectivesAgreeWithEachCount) {
  // The counts are picked to reach different word forms: 1 and 8 in Hebrew, 1 and 2 in Arabic,
  // which has a dual. The search "2025-07-1" gives the 2 because it is matched as part of the
  // date: it finds 2025-07-10 and 2025-07-11 but not 2025-07-01.
  const struct {
    const char* language;
    const char* search;
    const char* summary;
  } cases[] = {
      {"he", "hearing", "8 פתוחים · 1 מוצג · 1 באיחור"},
      {"he", "", "8 פתוחים · 8 מוצגים · 1 באיחור"},
      {"ar", "hearing", "8 مفتوحة · 1 معروض · 1 متأخر"},
      {"ar", "2025-07-1", "8 مفتوحة · 2 معروضان · 1 متأخر"},
  };
  Account account;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.search);
    const TranslationTable* table = &TranslationManager::table_for(QString::fromLatin1(c.language));
    // The lambda holds a pointer to the manager's table, not a copy, so the table must outlive the
    // dialog. A missing key comes back as itself and would show up in the compared summary.
    AllDeadlinesDialog dialog([table](const QString& key) { return table->value(key, key); });
    dialog.set_entries(account.entries(), std::nullopt);
    dialog.search_edit->setText(QString::fromUtf8(c.search));
    EXPECT_EQ(dialog.summary_label->text(), QString::fromUtf8(c.summary));
  }
}

TEST(AllDeadlinesDialog, SearchMatchesTitleCaseAndLocalIsoDate) {
  Account account;
  AllDeadlinesDialog dialog(english());
  dialog.set_entries(account.entries(), std::nullopt);
  struct Case {
    const char* text;
    QStringList ids;
  };
  // "2025-06-30" must find nothing: "early-july" falls on that day in UTC but on 1 July locally.
  // The Levi row shows that outer spaces and letter case are ignored and that the case title is
  // searched, while "motion" is found in a deadline's own title.
  const Case cases[] = {
      {"2025-07", {"early-july", "month", "month+1"}},
      {"2025-06-30", {}},
      {"  LEVI estate ", {"today", "week", "week+1", "early-july"}},
      {"motion", {"month+1"}},
      {"", {"late", "today", "tomorrow", "week", "week+1", "early-july", "month", "month+1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    dialog.search_edit->setText(QString::fromUtf8(c.text));
    EXPECT_EQ(shown_ids(dialog), c.ids);
    // isHidden() reads the label's own flag. The dialog is not shown in this test, so isVisible()
    // would be false whatever the search found.
    EXPECT_EQ(dialog.empty_label->isHidden(), !c.ids.isEmpty());
  }
}

TEST(AllDeadlinesDialog, SortsAreStableOnDueOrder) {
  Account account;
  AllDeadlinesDialog dialog(english());
  dialog.set_entries(account.entries(), std::nullopt);
  choose(dialog.sort_combo, QStringLiteral("case"));
  // Levi comes before Smith, and inside each case the rows keep their due order, from "today" to
  // "early-july" and from "late" to "month+1". A sort that did not keep equal rows in order could
  // mix them.
  EXPECT_EQ(shown_ids(dialog),
            (QStringList{"today", "week", "week+1", "early-july", "late", "tomorrow", "month", "month+1"}));
  choose(dialog.sort_combo, QStringLiteral("due_desc"));
  EXPECT_EQ(shown_ids(dialog).first(), QStringLiteral("month+1"));
  choose(dialog.sort_combo, QStringLiteral("title"));
  EXPECT_EQ(shown_ids(dialog).first(), QStringLiteral("early-july"));  // "Costs"
}

TEST(AllDeadlinesDialog, RefreshUpdatesCardsInPlaceOrRebuildsLaterKeepingTheSelection) {
  Account account;
  AllDeadlinesDialog dialog(english());
  dialog.show();
  dialog.set_entries(account.entries(), std::nullopt);
  // Calls the card's clicked() directly, so no mouse event or card position is involved.
  dialog.cards[2]->clicked();
  ASSERT_EQ(dialog.selected_deadline_id(), QStringLiteral("tomorrow"));
  // A copy of the pointers: comparing it with dialog.cards later tells whether the same card
  // objects are still in use, which equal texts would not show.
  const QList<DeadlineCard*> before = dialog.cards;

  // Same rows: titles and times change on the same cards.
  QList<DeadlineEntry> renamed = account.entries();
  std::get<1>(renamed[2]).title = QStringLiteral("Filing (amended)");
  // Moving the hearing from 09:00 to 10:15 keeps it today and ahead of "tomorrow", so neither the
  // set of rows nor their order changes and the cards can be updated where they are.
  std::get<1>(renamed[1]).due_at = local(2025, 6, 10, 10, 15);
  // The second argument is the id of the current case; the cards of that case get the "(current
  // file)" suffix checked below.
  dialog.sync_entries(renamed, QStringLiteral("c2"));
  EXPECT_FALSE(dialog.rebuild_pending());
  EXPECT_EQ(dialog.cards, before);
  EXPECT_EQ(dialog.cards[2]->title_label->text(), QStringLiteral("Filing (amended)"));
  EXPECT_EQ(dialog.cards[1]->when_label->text(), QStringLiteral("10/06/2025 10:15"));
  EXPECT_EQ(dialog.cards[1]->case_label->text(), QStringLiteral("Levi Estate (current file)"));
  EXPECT_EQ(dialog.selected_deadline_id(), QStringLiteral("tomorrow"));
  EXPECT_TRUE(dialog.cards[2]->property("selected").toBool());

  // A shown deadline completed: the list is rebuilt later, not inside the refresh.
  QList<DeadlineEntry> completed = renamed;
  // Entry 0 is "late". Once completed it no longer passes the open filter, so the shown rows
  // differ and updating the existing cards is not enough.
  std::get<1>(completed[0]).is_completed = true;
  dialog.sync_entries(completed, QStringLiteral("c2"));
  EXPECT_TRUE(dialog.rebuild_pending());
  EXPECT_TRUE(dialog.rebuild_timer->isActive());
  EXPECT_EQ(dialog.rebuild_timer->interval(), AllDeadlinesDialog::REBUILD_DELAY_MS);
  EXPECT_EQ(dialog.cards, before);
  // Entries that arrive meanwhile go to the pending rebuild.
  dialog.set_entries(completed, QStringLiteral("c2"));
  EXPECT_EQ(dialog.cards, before);
  // The timer is stopped and its handler called by hand, so the test neither waits for the delay
  // nor has the rebuild run a second time.
  dialog.rebuild_timer->stop();
  dialog.on_rebuild_timer();
  EXPECT_FALSE(dialog.rebuild_pending());
  EXPECT_FALSE(shown_ids(dialog).contains(QStringLiteral("late")));
  // The selection is kept by id and not by row number: with "late" gone, "tomorrow" has moved from
  // row 2 to row 1.
  EXPECT_EQ(dialog.selected_deadline_id(), QStringLiteral("tomorrow"));

  // The selected deadline gone: the first row is selected.
  QList<DeadlineEntry> removed = completed;
  // Index 2 is still "tomorrow", because "late" was marked completed and not taken out of the
  // list. That also makes "today" the first shown row afterwards.
  removed.removeAt(2);
  dialog.set_entries(removed, std::nullopt);
  EXPECT_EQ(dialog.selected_deadline_id(), QStringLiteral("today"));

  // A deferred rebuild that fires while hidden is dropped.
  dialog.hide();
  dialog.schedule_rebuild();
  const QList<DeadlineCard*> hidden_cards = dialog.cards;
  dialog.on_rebuild_timer();
  // The pointers are unchanged, so the handler built no new cards while the window was hidden.
  EXPECT_EQ(dialog.cards, hidden_cards);
}

TEST(AllDeadlinesDialog, StatusChooserFollowsTheSelectionAndEmitsOnChoice) {
  ClockAt at(2025, 6, 10, 9, 0);
  struct Case {
    QString case_status;
    bool completed;
    QString shown;
  };
  // An open deadline shows its case's status if that is draft or waiting_for_response, and
  // in_progress for closed, filed or empty. A completed one shows closed if the case is closed and
  // filed otherwise, so a completed deadline in a draft case reads "filed".
  const Case cases[] = {
      {"closed", false, "in_progress"},
      {"draft", false, "draft"},
      {"waiting_for_response", false, "waiting_for_response"},
      {"", false, "in_progress"},
      {"filed", false, "in_progress"},
      {"draft", true, "filed"},
      {"closed", true, "closed"},
      {"filed", true, "filed"},
      {"", true, "filed"},
  };
  QList<DeadlineEntry> entries;
  for (int i = 0; i < int(std::size(cases)); ++i) {
    // The id is the index into cases, so the expected status can be looked up from a shown row
    // after filtering. The due minute is the index too, which gives each row its own place in due
    // order.
    const QString id = QString::number(i);
    entries.append({make_case("c" + id, "Case " + id, cases[i].case_status),
                    make_deadline(id, "c" + id, "D" + id, local(2025, 6, 20, 9, i), cases[i].completed),
                    std::nullopt});
  }
  AllDeadlinesDialog dialog(english());
  EXPECT_FALSE(dialog.open_button->isEnabled());
  EXPECT_FALSE(dialog.status_combo->isEnabled());
  // With no entries there is no selection: the chooser is disabled and rests on in_progress.
  EXPECT_EQ(dialog.status_combo->currentData().toString(), QStringLiteral("in_progress"));
  EXPECT_EQ(dialog.status_combo->count(), 5);
  dialog.set_entries(entries, std::nullopt);
  choose(dialog.filter_combo, QStringLiteral("all_open"));
  QSignalSpy changed(&dialog, &AllDeadlinesDialog::deadline_status_changed);
  for (const bool completed : {false, true}) {
    choose(dialog.filter_combo, completed ? QStringLiteral("completed") : QStringLiteral("all_open"));
    for (int row = 0; row < dialog.shown_rows().size(); ++row) {
      const QString id = std::get<1>(dialog.shown_rows()[row]).deadline_id;
      SCOPED_TRACE(id.toStdString());
      dialog.select_row(row);
      EXPECT_EQ(dialog.status_combo->currentData().toString(), cases[id.toInt()].shown);
      EXPECT_EQ(dialog.reschedule_button->isEnabled(), !completed);
    }
  }
  EXPECT_EQ(changed.count(), 0);  // following the selection emits nothing

  // The loop ended on the completed filter, so row 0 is entry 5, the completed deadline of a draft
  // case, and the chooser stands on "filed". That is the first status expected below.
  dialog.select_row(0);
  const QString id = *dialog.selected_deadline_id();
  // activated is the signal Qt emits for a user's choice, even when the index stays the same.
  // Setting the index in code does not emit it, so the test has to emit it itself.
  dialog.status_combo->activated(dialog.status_combo->currentIndex());  // the entry already shown counts
  dialog.status_combo->activated(dialog.status_combo->findData(QStringLiteral("closed")));
  ASSERT_EQ(changed.count(), 2);
  EXPECT_EQ(changed[0], (QVariantList{id, QStringLiteral("filed")}));
  EXPECT_EQ(changed[1], (QVariantList{id, QStringLiteral("closed")}));
}

TEST(AllDeadlinesDialog, AChoiceWhoseRefreshCompletesTheDeadlineRebuildsAfterThePopupCloses) {
  Account account;
  AllDeadlinesDialog dialog(english());
  dialog.show();
  dialog.set_entries(account.entries(), std::nullopt);
  // The controller completes the deadline and refreshes while the choice is handled.
  QObject::connect(&dialog, &AllDeadlinesDialog::deadline_status_changed, &dialog,
                   [&](const QString& id, const QString&) {
                     // Runs inside the emission of the signal, as sender and receiver share a
                     // thread. sync_entries is therefore called while the chooser is still
                     // handling activated, the moment at which the cards must not be replaced.
                     QList<DeadlineEntry> after = account.entries();
                     for (DeadlineEntry& e : after)
                       if (std::get<1>(e).deadline_id == id) std::get<1>(e).is_completed = true;
                     dialog.sync_entries(after, std::nullopt);
                   });
  const QList<DeadlineCard*> before = dialog.cards;
  dialog.select_row(1);
  dialog.status_combo->activated(dialog.status_combo->findData(QStringLiteral("filed")));
  EXPECT_EQ(dialog.cards, before);
  EXPECT_TRUE(dialog.rebuild_pending());
  // Here the real timer fires: qWaitFor runs the event loop for up to 2000 ms, so the rebuild
  // delay has to stay below that. The dialog must be shown, since a hidden one drops the rebuild.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.rebuild_pending(); }, 2000));
  EXPECT_FALSE(shown_ids(dialog).contains(QStringLiteral("today")));
  // The selected deadline was the one completed, so the selection falls back to the first
  // remaining row.
  EXPECT_EQ(dialog.selected_deadline_id(), QStringLiteral("late"));
}

TEST(AllDeadlinesDialog, OpenRoutesRemindersToTheirDetailsAndDocumentsToTheirCase) {
  ClockAt at(2025, 6, 10, 9, 0);
  // A reminder is recognised in two ways here: r1 by its case id, r2 by its "Remind later:" title
  // although it belongs to an ordinary case.
  const sw::Workspace remind = make_case(sw::REMIND_LATER_WORKSPACE_ID, "__remind_later__");
  const sw::Workspace office = make_case("c1", "Office");
  const sw::Workspace gone = make_case("deleted-case", "Unknown case");  // the service's stand-in
  const QList<DeadlineEntry> entries = {
      {remind,
       make_deadline("r1", sw::REMIND_LATER_WORKSPACE_ID, "Call the client", local(2025, 6, 11, 9, 0)),
       std::nullopt},
      {office, make_deadline("r2", "c1", "Remind later: buy stamps", local(2025, 6, 12, 9, 0)), std::nullopt},
      {office, make_deadline("d1", "c1", "Hearing", local(2025, 6, 13, 9, 0)),
       QStringLiteral("/cases/office.pdf")},
      {gone, make_deadline("d2", "deleted-case", "Orphan", local(2025, 6, 14, 9, 0)), std::nullopt},
  };
  AllDeadlinesDialog dialog(english());
  dialog.set_entries(entries, std::nullopt);
  // The reminder case is labelled with a translated name, not with its stored title.
  EXPECT_EQ(dialog.cards[0]->case_label->text(), en("WS remind later case"));
  QSignalSpy details(&dialog, &AllDeadlinesDialog::reminder_detail_requested);
  QSignalSpy opens(&dialog, &AllDeadlinesDialog::open_requested);
  // Walks the dialog's own list of cards, so handling a double-click must not replace that list.
  // Rows are in due order, hence r1 before r2 and d1 before d2 in the spies.
  for (DeadlineCard* card : dialog.cards) card->double_clicked();
  ASSERT_EQ(details.count(), 2);
  EXPECT_EQ(details[0][0].toString(), QStringLiteral("r1"));
  EXPECT_EQ(details[1][0].toString(), QStringLiteral("r2"));
  ASSERT_EQ(opens.count(), 2);
  EXPECT_EQ(opens[0], (QVariantList{QStringLiteral("c1"), QStringLiteral("/cases/office.pdf")}));
  // Without a document the request still carries the case id, with an empty path.
  EXPECT_EQ(opens[1], (QVariantList{QStringLiteral("deleted-case"), QString()}));
  EXPECT_EQ(dialog.selected_deadline_id(), QStringLiteral("d2"));

  // Reschedule asks only for an open deadline; the window has no selection without rows.
  QSignalSpy reschedules(&dialog, &AllDeadlinesDialog::reschedule_deadline_requested);
  dialog.reschedule_button->click();
  ASSERT_EQ(reschedules.count(), 1);
  EXPECT_EQ(reschedules[0][0].toString(), QStringLiteral("d2"));
  dialog.set_entries({}, std::nullopt);
  EXPECT_FALSE(dialog.selected_deadline_id());
  EXPECT_FALSE(dialog.open_button->isEnabled());
  // Called directly because a disabled button would swallow the click. Both must do nothing
  // without a selection, so the counts stay at 2 and 1.
  dialog.open_selected();
  dialog.reschedule_selected();
  EXPECT_EQ(opens.count(), 2);
  EXPECT_EQ(reschedules.count(), 1);
  EXPECT_EQ(dialog.summary_label->text(), QStringLiteral("0 open · 0 shown · 0 overdue"));
}

TEST(AllDeadlinesDialog, LongListsGetTheirCardsAsTheyScrollIntoReach) {
  ClockAt at(2025, 6, 10, 9, 0);
  const sw::Workspace office = make_case("c1", "Office");
  QList<DeadlineEntry> entries;
  // The extra 7 leave a last batch that is not full, so building to the end is tested on an uneven
  // length.
  const int count = 3 * AllDeadlinesDialog::CARD_BATCH + 7;
  for (int i = 0; i < count; ++i)
    entries.append({office,
                    make_deadline(QStringLiteral("d%1").arg(i), "c1", QStringLiteral("D%1").arg(i),
                                  local(2025, 6, 11, 9, 0).add_seconds(i * 60)),
                    std::nullopt});
  AllDeadlinesDialog dialog(english());
  // A fixed size and a shown window give the scroll area a real layout, and with it a range to
  // scroll.
  dialog.resize(720, 560);
  dialog.show();
  dialog.set_entries(entries, std::nullopt);
  EXPECT_EQ(dialog.shown_rows().size(), count);
  EXPECT_EQ(dialog.cards.size(), AllDeadlinesDialog::CARD_BATCH);
  EXPECT_EQ(dialog.summary_label->text(), QStringLiteral("%1 open · %1 shown · 0 overdue").arg(count));

  // Scrolling to the end of the built cards builds the next batch.
  QApplication::processEvents();
  // The events processed just before let the layout settle, so that maximum() belongs to the cards
  // already built.
  QScrollBar* bar = dialog.scroll_area->verticalScrollBar();
  bar->setValue(bar->maximum());
  EXPECT_EQ(dialog.cards.size(), 2 * AllDeadlinesDialog::CARD_BATCH);
  // The second batch goes on where the first stopped: its last card is row 2 * CARD_BATCH - 1.
  EXPECT_EQ(dialog.cards.last()->title_label->text(),
            QStringLiteral("D%1").arg(2 * AllDeadlinesDialog::CARD_BATCH - 1));

  // Selecting a later row builds up to it; a rebuild keeps it selected.
  dialog.select_row(count - 1);
  EXPECT_EQ(dialog.cards.size(), count);
  EXPECT_TRUE(dialog.cards.last()->property("selected").toBool());
  dialog.set_entries(entries, std::nullopt);
  EXPECT_EQ(dialog.selected_deadline_id(), QStringLiteral("d%1").arg(count - 1));
  // The rebuild has to go past the first batch again, because the selected row is the last one and
  // needs its card.
  EXPECT_EQ(dialog.cards.size(), count);

  // An in-place refresh reaches the built cards; later cards are built from the new rows.
  dialog.set_entries(entries, std::nullopt);
  dialog.select_row(0);
  dialog.set_entries(entries, std::nullopt);
  // With row 0 selected, a rebuild needs no more than the first batch. This brings back the partly
  // built list that the refresh below is tested on.
  ASSERT_EQ(dialog.cards.size(), AllDeadlinesDialog::CARD_BATCH);
  QList<DeadlineEntry> renamed = entries;
  for (DeadlineEntry& e : renamed) std::get<1>(e).title += QStringLiteral(" (new)");
  dialog.sync_entries(renamed, std::nullopt);
  EXPECT_EQ(dialog.cards.first()->title_label->text(), QStringLiteral("D0 (new)"));
  dialog.select_row(count - 1);
  EXPECT_EQ(dialog.cards.last()->title_label->text(), QStringLiteral("D%1 (new)").arg(count - 1));
}

// A reminder whose hour has passed is judged alike by the panel's list, the
// case overview strip and All Deadlines: overdue only once its day is over.
TEST(AllDeadlinesRules, EveryViewJudgesAPassedReminderAlike) {
  ClockAt at(2028, 7, 16, 15, 0);
  const struct {
    UtcTime due;
    const char* state;
  } cases[] = {
      {local(2028, 7, 16, 8, 0), "today"},     {local(2028, 7, 16, 14, 59), "today"},
      {local(2028, 7, 15, 23, 59), "overdue"}, {local(2028, 7, 17, 9, 0), "tomorrow"},
      {local(2028, 7, 20, 9, 0), "upcoming"},
  };
  // Must be the same day as the clock above: state_key is handed today's date, while the other
  // rules are given just the deadline or its due moment.
  const QDate today(2028, 7, 16);
  for (const auto& c : cases) {
    const sw::Deadline d = make_deadline("d", "c", "Reminder", c.due);
    const QDate local_date = c.due.to_qdatetime().toTimeZone(jerusalem()).date();
    EXPECT_EQ(DeadlinesSection::deadline_state_key(d), c.state);
    EXPECT_EQ(AllDeadlinesDialog::state_key(d, local_date, today), c.state);
    EXPECT_EQ(sw::deadline_urgency(d.due_at), c.state);
    // Compares two yes/no answers: the remaining-time text reads "overdue" exactly when the
    // expected state does. For 08:00 today, seven hours past, it must read something else.
    EXPECT_EQ(sw::format_deadline_remaining(english(), d.due_at) == en("WS overview deadline overdue"),
              QLatin1String(c.state) == QLatin1String("overdue"));
  }
}
