// Today's Work: sections in order, the action bar by item kind, the signals of each
// action, and the texts of a row.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>

#include "smart_workspace/domain/pseudo_cases.h"
#include "smart_workspace/presentation/views/dialogs/todays_work_dialog.h"
#include "support/deadline_fixtures.h"

using namespace deadline_tests;
using sw::TodaysWorkItem;

namespace {

// Builds day entries by hand, feeds them to the dialog and checks the rows, texts and signals that
// come back. The helper below derives the dismiss key and signature from the other fields, so the
// expected signal arguments can be written out: kind task, case c1 and item t1 give task:c1:t1.
// Tests set the clock, call set_entries, then act through select, a button or a row signal. The
// index taken by select, double_clicked and build_row_menu counts in the received list, while
// dialog.rows follows the order on screen.
TodaysWorkItem item(const QString& kind, const QString& title, const QString& reason_key, int priority,
                    const QString& item_id = {}, const sw::Workspace& workspace = make_case("c1", "Cohen")) {
  TodaysWorkItem it;
  it.workspace = workspace;
  it.kind = kind;
  it.title = title;
  it.reason_key = reason_key;
  it.priority = priority;
  it.item_id = item_id;
  // An entry without an item id uses its title in the key, so "Soon A" of kind continue gets
  // continue:c1:Soon A. Two such entries with the same kind, case and title would share a key.
  it.dismiss_key = kind + ":" + workspace.workspace_id() + ":" + (item_id.isEmpty() ? title : item_id);
  it.dismiss_signature = QStringLiteral("sig-") + title;
  return it;
}

QStringList row_titles(const TodaysWorkDialog& dialog) {
  QStringList titles;
  for (TodaysWorkRow* row : dialog.rows) titles << row->title_label->text();
  return titles;
}

}  // namespace

// Five mixed entries come back in three groups: the overdue one and the one with priority 110,
// then the task due today, then the two soon ones. Priority can lift an entry into the urgent
// section but does not sort inside it: "Overdue" with 60 stays ahead of "Urgent by priority" with
// 110.
TEST(TodaysWorkDialog, SectionsInOrderEachKeepingTheReceivedOrder) {
  ClockAt at(2025, 6, 10, 9, 0);
  TodaysWorkDialog dialog(english());
  // isHidden reads the widget's own flag. The dialog is not shown in this test, so isVisible would
  // be false for its children whatever their state.
  EXPECT_FALSE(dialog.empty_label->isHidden());
  EXPECT_TRUE(dialog.scroll_area->isHidden());
  EXPECT_FALSE(dialog.open_button->isEnabled());
  EXPECT_FALSE(dialog.cancel_button->isEnabled());
  EXPECT_TRUE(dialog.status_combo->isHidden());
  EXPECT_TRUE(dialog.reschedule_button->isHidden());

  // The first entry (a task due today) is below the priority of the first soon item.
  const QList<TodaysWorkItem> entries = {
      item("task", "Task today", "WS tw reason task due today", 80, "t1"),
      item("continue", "Soon A", "WS tw reason continue", 85),
      item("deadline", "Overdue", "WS tw reason deadline overdue", 60, "d1"),
      item("review_document", "Soon B", "WS tw reason review", 40),
      item("deadline", "Urgent by priority", "WS tw reason deadline upcoming", 110, "d2"),
  };
  dialog.set_entries(entries, std::nullopt);
  EXPECT_EQ(row_titles(dialog),
            (QStringList{"Overdue", "Urgent by priority", "Task today", "Soon A", "Soon B"}));
  // An assertion that ends the test, because the indexing below would read past the list if a
  // header were missing.
  ASSERT_EQ(dialog.section_headers.size(), 3);
  EXPECT_EQ(dialog.section_headers[0]->text(), en("WS tw section urgent").toUpper());
  EXPECT_EQ(dialog.section_headers[2]->text(), en("WS tw section soon").toUpper());
  EXPECT_TRUE(dialog.rows[0]->property("urgent").toBool());
  EXPECT_FALSE(dialog.rows[2]->property("urgent").toBool());
  EXPECT_EQ(dialog.summary_label->text(), QStringLiteral("5 items need your attention today"));
  // Entry 0 is selected even though it is not the first row shown.
  EXPECT_EQ(dialog.selected_index(), 0);
  EXPECT_TRUE(dialog.rows[2]->property("selected").toBool());

  // Setting entries again replaces the old rows and headers. A section that has no entries gets no
  // header, so one of the three is left.
  dialog.set_entries({entries[3]}, std::nullopt);
  ASSERT_EQ(dialog.section_headers.size(), 1);
  EXPECT_EQ(dialog.section_headers[0]->property("sectionId").toString(), QStringLiteral("soon"));
}

// Walks the selection over entries of different kinds. The spies live through the whole test, so
// later checks are running totals: dismissals stays at 1 after the entry without a key, and opens
// reaches 2 with the double click.
TEST(TodaysWorkDialog, ActionsFollowTheSelectedItemKind) {
  ClockAt at(2025, 6, 10, 9, 0);
  const sw::Workspace remind = make_case(sw::REMIND_LATER_WORKSPACE_ID, "__remind_later__");
  TodaysWorkItem sync = item("cloud_sync", "Upload", "WS tw reason cloud sync", 50);
  sync.workspace = sw::placeholder_workspace();
  TodaysWorkItem doc = item("review_document", "Contract", "WS tw reason review", 40);
  doc.file_path = QStringLiteral("/cases/contract.pdf");
  TodaysWorkItem no_key = item("continue", "Nothing to dismiss", "WS tw reason continue", 30);
  no_key.dismiss_key.clear();
  const QList<TodaysWorkItem> entries = {
      item("deadline", "Hearing", "WS tw reason deadline today", 95, "d1"),
      item("deadline", "Call back", "WS tw reason remind later", 120, "r1", remind),
      item("task", "Draft memo", "WS tw reason task due today", 92, "t1"),
      sync,
      doc,
      no_key,
  };
  TodaysWorkDialog dialog(english());
  dialog.show();
  dialog.set_entries(entries, std::nullopt);
  QSignalSpy opens(&dialog, &TodaysWorkDialog::open_requested);
  QSignalSpy details(&dialog, &TodaysWorkDialog::reminder_detail_requested);
  QSignalSpy syncs(&dialog, &TodaysWorkDialog::cloud_sync_requested);
  QSignalSpy dismissals(&dialog, &TodaysWorkDialog::dismiss_requested);
  QSignalSpy cancels(&dialog, &TodaysWorkDialog::cancel_deadline_requested);
  QSignalSpy reschedules(&dialog, &TodaysWorkDialog::reschedule_deadline_requested);
  QSignalSpy statuses(&dialog, &TodaysWorkDialog::deadline_status_changed);

  // A deadline: status chooser and Reschedule; Cancel deletes the deadline.
  dialog.select(0);
  EXPECT_FALSE(dialog.status_combo->isHidden());
  EXPECT_FALSE(dialog.reschedule_button->isHidden());
  dialog.cancel_button->click();
  dialog.reschedule_button->click();
  // The signal is sent by hand because setCurrentIndex would not emit it: Qt keeps activated for a
  // choice made by the user. findData looks up the row, so the order of the statuses in the box
  // does not matter.
  dialog.status_combo->activated(dialog.status_combo->findData(QStringLiteral("waiting_for_response")));
  EXPECT_EQ(cancels.count(), 1);
  EXPECT_EQ(cancels[0][0].toString(), QStringLiteral("d1"));
  EXPECT_EQ(reschedules.count(), 1);
  EXPECT_EQ(statuses[0], (QVariantList{QStringLiteral("d1"), QStringLiteral("waiting_for_response")}));
  EXPECT_EQ(dismissals.count(), 0);

  // A task: Cancel dismisses with its key and signature; no status chooser.
  dialog.select(2);
  EXPECT_TRUE(dialog.status_combo->isHidden());
  EXPECT_TRUE(dialog.reschedule_button->isHidden());
  dialog.cancel_button->click();
  // Sent and called directly although both widgets are hidden, which shows that the handlers check
  // the kind of the selected entry themselves.
  dialog.status_combo->activated(0);
  dialog.reschedule_selected();
  ASSERT_EQ(dismissals.count(), 1);
  EXPECT_EQ(dismissals[0], (QVariantList{QStringLiteral("task:c1:t1"), QStringLiteral("sig-Draft memo")}));
  EXPECT_EQ(statuses.count(), 1);
  EXPECT_EQ(reschedules.count(), 1);
  EXPECT_EQ(cancels.count(), 1);

  // Without a dismiss key Cancel does nothing.
  dialog.select(5);
  dialog.cancel_button->click();
  EXPECT_EQ(dismissals.count(), 1);

  // Opening: a reminder shows its details, cloud sync its settings, others their document.
  struct OpenCase {
    int index;
    QSignalSpy* spy;
  };
  for (const OpenCase& c : {OpenCase{1, &details}, OpenCase{3, &syncs}, OpenCase{4, &opens}}) {
    // Opening hides the dialog, so it is shown again on each round. Otherwise the check that it
    // has closed would pass without proving anything.
    dialog.show();
    dialog.select(c.index);
    dialog.open_button->click();
    EXPECT_FALSE(dialog.isVisible()) << c.index;
    EXPECT_EQ(c.spy->count(), 1) << c.index;
  }
  EXPECT_EQ(details[0][0].toString(), QStringLiteral("r1"));
  EXPECT_EQ(opens[0], (QVariantList{QStringLiteral("c1"), QStringLiteral("/cases/contract.pdf")}));

  // A double click selects, then opens.
  dialog.show();
  // The signal carries the entry's index and not the row's place, so 2 opens the task. That task
  // has no file path, hence the empty second argument.
  dialog.rows[0]->double_clicked(2);
  EXPECT_EQ(opens.count(), 2);
  EXPECT_EQ(opens[1], (QVariantList{QStringLiteral("c1"), QString()}));

  // Row menu: Mark done files the deadline; a task's menu has no deadline entries.
  QMenu* menu = dialog.build_row_menu(0);
  ASSERT_EQ(menu->actions().size(), 4);
  EXPECT_EQ(menu->actions()[3]->text(), en("WS todays work complete action"));
  menu->actions()[3]->trigger();
  EXPECT_EQ(statuses.last(), (QVariantList{QStringLiteral("d1"), QStringLiteral("filed")}));
  delete menu;
  menu = dialog.build_row_menu(2);
  // Building a menu also selects its entry. The menu belongs to the caller, who deletes it, and an
  // index past the six entries, such as 17, gives null.
  EXPECT_EQ(dialog.selected_index(), 2);
  EXPECT_EQ(menu->actions().size(), 2);
  delete menu;
  EXPECT_EQ(dialog.build_row_menu(17), nullptr);
}

TEST(TodaysWorkDialog, RowTexts) {
  ClockAt at(2025, 6, 10, 9, 0);
  TodaysWorkDialog dialog(english());
  const sw::Workspace remind = make_case(sw::REMIND_LATER_WORKSPACE_ID, "הזכר לי מאוחר יותר");

  TodaysWorkItem failed = item("legal_reply_ready", "Reply", "WS tw reason legal reply failed", 124, "job1");
  failed.reason_params = {{QStringLiteral("error"), QStringLiteral("template missing")}};
  TodaysWorkItem unfilled = item("continue", "Continue", "WS tw reason continue", 30);  // {when} not given
  TodaysWorkItem sync = item("cloud_sync", "Upload", "WS tw reason cloud sync", 50);
  TodaysWorkItem reminder = item("deadline", "Call", "WS tw reason remind later", 120, "r1", remind);
  reminder.due_at = local(2025, 6, 10, 23, 30);
  TodaysWorkItem current =
      item("task", "Memo", "WS tw reason task due today", 92, "t1", make_case("c9", "Levi"));
  TodaysWorkItem odd = item("something_new", "Odd", "WS tw reason continue", 1);

  EXPECT_EQ(dialog.kind_text(failed), en("WS tw action legal reply failed"));
  EXPECT_EQ(dialog.reason_text(failed), QStringLiteral("Reply preparation failed: template missing"));
  // A placeholder without a value stays in the text as it is, so the result equals the raw table
  // text.
  EXPECT_EQ(dialog.reason_text(unfilled), en("WS tw reason continue"));
  // An unknown kind falls back to the label of a deadline.
  EXPECT_EQ(dialog.kind_text(odd), en("WS tw action deadline"));
  // The dash follows from the kind: this entry does carry case c1, and its name is still not
  // shown.
  EXPECT_EQ(dialog.case_text(sync), QStringLiteral("—"));
  EXPECT_EQ(dialog.case_text(reminder), en("WS remind later case"));

  dialog.set_entries({reminder, current, sync}, QStringLiteral("c9"));
  EXPECT_EQ(dialog.case_text(current), QStringLiteral("Levi (current file)"));
  EXPECT_EQ(dialog.rows[0]->when_label->text(), QStringLiteral("10/06/2025 23:30"));
  // A reminder has the kind deadline, yet its badge names tasks as the source.
  EXPECT_EQ(dialog.rows[0]->source_badge->property("sourceId").toString(), QStringLiteral("tasks"));
  EXPECT_EQ(dialog.rows[2]->when_label->text(), QStringLiteral("—"));
  EXPECT_EQ(dialog.rows[2]->source_badge->text(), en("WS tw source system"));
}
