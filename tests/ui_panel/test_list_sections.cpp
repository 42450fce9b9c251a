// The panel's list sections (Tasks, Notes, Tags, Blueprints, Log): their rows and empty
// states, inputs and signals, row menus and selection.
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

// Each test here builds a WorkspacePanel with no controller behind it, feeds it a snapshot or
// catalogue, and reaches its widgets through the ui_of probe. Results are read either from the
// widgets or from signal spies on the section that owns a list or input. This first test binds an
// empty snapshot and then refreshes the same panel with a filled one, so each list checked twice
// has to switch from its empty state to its rows.
TEST(WorkspacePanel, ListRowsAndEmptyStates) {
  ClockAt clock(2028, 7, 16, 15, 0);
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  panel.bind_snapshot(snapshot_of());
  // The panel is never shown, so isVisible() would be false for every child. isHidden() tells only
  // whether a widget was hidden explicitly, which is what the empty state does to its list.
  for (QListWidget* list :
       {ui_of(panel).tasks_list(), ui_of(panel).deadlines_list(), ui_of(panel).notes_list(),
        ui_of(panel).tags_list(), ui_of(panel).activity_list()})
    EXPECT_TRUE(list->isHidden());
  EXPECT_FALSE(ui_of(panel).tasks_empty()->isHidden());

  sw::WorkspaceSnapshot s = full_snapshot();
  // Two more statuses join the two tasks of full_snapshot(), giving four rows. Of the statuses
  // tried here only the completed one gets its own mark and word; cancelled and in-progress tasks
  // both read as Pending.
  s.tasks << task(QStringLiteral("t3"), QStringLiteral("Wait"), sw::TaskStatus::CANCELLED)
          << task(QStringLiteral("t4"), QStringLiteral("Work"), sw::TaskStatus::IN_PROGRESS);
  panel.refresh_workspace_sync_data(s);
  ASSERT_EQ(ui_of(panel).tasks_list()->count(), 4);
  EXPECT_EQ(ui_of(panel).tasks_list()->item(0)->text(), QStringLiteral("• Pending: Draft reply"));
  EXPECT_EQ(ui_of(panel).tasks_list()->item(1)->text(), QStringLiteral("✓ Completed: File motion"));
  EXPECT_EQ(ui_of(panel).tasks_list()->item(2)->text(), QStringLiteral("• Pending: Wait"));
  EXPECT_EQ(ui_of(panel).tasks_list()->item(3)->text(), QStringLiteral("• Pending: Work"));
  // The row's text does not hold the task's id; it is kept under Qt::UserRole, so a row can be
  // traced back to its task whatever the text says.
  EXPECT_EQ(ui_of(panel).tasks_list()->item(0)->data(Qt::UserRole).toString(), QStringLiteral("t1"));
  EXPECT_FALSE(ui_of(panel).tasks_list()->isHidden());
  EXPECT_TRUE(ui_of(panel).tasks_empty()->isHidden());
  ASSERT_EQ(ui_of(panel).tags_list()->count(), 1);
  EXPECT_EQ(ui_of(panel).tags_list()->item(0)->text(), QStringLiteral("🏷️ contract — p. 3"));
  // A tag row keeps its page as a number one role further on, so nobody has to parse it back out
  // of the "p. 3" in the text.
  EXPECT_EQ(ui_of(panel).tags_list()->item(0)->data(Qt::UserRole + 1).toInt(), 3);
  // The time is the one stored with the entry. The clock was set to 15:00, so a row that used the
  // moment of drawing would not read 09:30.
  EXPECT_EQ(ui_of(panel).activity_list()->item(0)->text(),
            QStringLiteral("2028-07-16 09:30 — Workspace opened"));
  // The deadline is drawn by a card widget set on the list item, not by the item's text.
  // itemWidget() gives null when no widget is set and the cast passes null on, so the pointer is
  // asserted before its labels are read.
  auto* card = qobject_cast<DeadlineCard*>(
      ui_of(panel).deadlines_list()->itemWidget(ui_of(panel).deadlines_list()->item(0)));
  ASSERT_TRUE(card);
  EXPECT_EQ(card->when_label->text(), QStringLiteral("20/07/2028 09:30"));
  // The due time, 20 July 09:30, lies ahead of the 16 July 15:00 given to the clock; the expected
  // word depends on that pair of times.
  EXPECT_EQ(card->state_badge->text(), QStringLiteral("Upcoming"));
  // In the list of the case itself the card makes no case label at all: the pointer is null, not a
  // hidden label, so code that uses it must check first.
  EXPECT_EQ(card->case_label, nullptr);
}

TEST(WorkspacePanel, NotePreviewTable) {
  const QString ninety(90, QLatin1Char('a'));
  // The limit is 90 characters including the dots: 91 letters become 87 plus "...", again 90. Line
  // breaks turn into spaces, and "\r\n" gives one space, not two.
  struct Case {
    QString content;
    QString shown;
  } cases[] = {
      {ninety, ninety},
      {ninety + QLatin1Char('b'), QString(87, QLatin1Char('a')) + QStringLiteral("...")},
      {QStringLiteral("first\nsecond\r\nthird"), QStringLiteral("first second third")},
      // Counted in characters: 90 emoji are shown whole.
      {QString(90, QChar(0x05D0)), QString(90, QChar(0x05D0))},
      {QStringLiteral("😀").repeated(90), QStringLiteral("😀").repeated(90)},
      {QStringLiteral("😀").repeated(91), QStringLiteral("😀").repeated(87) + QStringLiteral("...")},
  };
  // The size printed on a failure counts UTF-16 units, not characters: the row of 90 emoji reports
  // 180 and the row of 91 reports 182. A limit measured with size() would therefore shorten the 90
  // emoji that must stay whole.
  for (const Case& c : cases) EXPECT_EQ(NotesSection::note_preview(c.content), c.shown) << c.content.size();
}

TEST(WorkspacePanel, ActivitySummaries) {
  ClockAt clock(2028, 7, 16, 15, 0);
  LogSection english_log(english());
  LogSection hebrew_log(table("he"));
  // The expected text comes from the Hebrew table by key, so rewording a translation does not
  // break the test; only a wrong choice of key or a lost remainder does.
  const auto he = [](const char* key) {
    return TranslationManager::table_for(QStringLiteral("he")).value(QString::fromUtf8(key));
  };
  using A = sw::ActivityType;
  // Summaries are stored in English and translated when shown. The first three kinds become a
  // fixed sentence and drop the stored detail, such as the file name. The others swap the English
  // prefix for the translation and keep what follows it: "Task created: Draft" ends in " Draft".
  struct Case {
    A type;
    QString stored;
    QString shown_he;
  } cases[] = {
      {A::WORKSPACE_OPENED, QStringLiteral("Opened claim.pdf"), he("WS activity opened")},
      {A::WORKSPACE_CREATED, QStringLiteral("Created"), he("WS activity created")},
      {A::NOTE_CREATED, QStringLiteral("Note: call"), he("WS activity note created")},
      {A::TASK_CREATED, QStringLiteral("Task created: Draft"),
       he("WS activity task created") + QStringLiteral(" Draft")},
      {A::TASK_COMPLETED, QStringLiteral("Task completed: Draft"),
       he("WS activity task completed") + QStringLiteral(" Draft")},
      {A::DEADLINE_CREATED, QStringLiteral("Deadline created: Hearing"),
       he("WS activity deadline created") + QStringLiteral(" Hearing")},
      {A::TAG_CREATED, QStringLiteral("Tag created: contract"),
       he("WS activity tag created") + QStringLiteral(" contract")},
      {A::DOCUMENT_LINKED, QStringLiteral("Document linked: a.pdf"),
       he("WS activity document linked") + QStringLiteral(" a.pdf")},
      // Other summaries of the document kind stay as stored, in English.
      {A::DOCUMENT_LINKED, QStringLiteral("Deleted file: a.pdf"), QStringLiteral("Deleted file: a.pdf")},
      {A::WORKFLOW_APPLIED, QStringLiteral("Workflow applied: litigation"),
       he("WS activity blueprint applied") + QStringLiteral(" litigation")},
      {A::TEMPLATE_APPLIED, QStringLiteral("Template applied: x"),
       he("WS activity blueprint applied") + QStringLiteral(" x")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.toStdString());
    EXPECT_EQ(hebrew_log.activity_summary(activity(c.type, c.stored)), c.shown_he);
  }
  // English goes through the table too: the stored "Blueprint applied: x" is shown with the
  // table's wording and without the colon, not as it was stored.
  EXPECT_EQ(
      english_log.activity_summary(activity(A::BLUEPRINT_APPLIED, QStringLiteral("Blueprint applied: x"))),
      QStringLiteral("Workspace blueprint applied x"));
}

TEST(WorkspacePanel, InputsEmitTrimmedTextAndBlankTextNothing) {
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  panel.bind_snapshot(full_snapshot());
  QSignalSpy tasks(panel.tasks_section(), &TasksSection::add_task_requested);
  QSignalSpy notes(panel.notes_section(), &NotesSection::add_note_requested);
  QSignalSpy tags(panel.tags_section(), &TagsSection::add_tag_requested);

  // Across the two halves of this test, tasks and tags are each sent once by button and once by
  // Return, so both triggers are covered for blank and for real text taken together.
  ui_of(panel).task_input()->setText(QStringLiteral("   "));
  ui_of(panel).task_add_btn()->click();
  ui_of(panel).note_input()->setPlainText(QStringLiteral(" \n "));
  ui_of(panel).note_add_btn()->click();
  ui_of(panel).tag_input()->setText(QStringLiteral("  "));
  // Emitting the signal stands for the key press, which would otherwise need a shown window with
  // focus.
  emit ui_of(panel).tag_input()->returnPressed();
  // Counts cannot be negative, so a zero sum means that none of the three sections emitted.
  EXPECT_EQ(tasks.count() + notes.count() + tags.count(), 0);
  EXPECT_EQ(ui_of(panel).task_input()->text(), QStringLiteral("   "));  // left as it was
  EXPECT_EQ(ui_of(panel).note_input()->toPlainText(), QStringLiteral(" \n "));

  ui_of(panel).task_input()->setText(QStringLiteral("  Draft reply "));
  emit ui_of(panel).task_input()->returnPressed();
  // Only the ends of a note are trimmed; the line break inside it has to survive into the signal.
  ui_of(panel).note_input()->setPlainText(QStringLiteral(" line one\nline two "));
  ui_of(panel).note_add_btn()->click();
  ui_of(panel).tag_input()->setText(QStringLiteral(" contract "));
  ui_of(panel).tag_add_btn()->click();
  ASSERT_EQ(tasks.count(), 1);
  EXPECT_EQ(tasks.at(0).at(0).toString(), QStringLiteral("Draft reply"));
  EXPECT_EQ(notes.at(0).at(0).toString(), QStringLiteral("line one\nline two"));
  EXPECT_EQ(tags.at(0).at(0).toString(), QStringLiteral("contract"));
  // Only the spies listen to these signals, so the fields are cleared on sending, without waiting
  // for an answer that the item was saved.
  EXPECT_TRUE(ui_of(panel).task_input()->text().isEmpty());
  EXPECT_TRUE(ui_of(panel).note_input()->toPlainText().isEmpty());
  EXPECT_TRUE(ui_of(panel).tag_input()->text().isEmpty());
}

TEST(WorkspacePanel, RowMenusAndSelection) {
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  panel.bind_snapshot(full_snapshot());
  // A spy on one signal of the section that owns the list.
  using Spy = std::function<std::unique_ptr<QSignalSpy>()>;
  // Returns a maker of spies, not a spy, so that each spy starts listening just before its own
  // action is triggered and counts nothing earlier. The maker holds a bare pointer to the section,
  // so it must not outlive the panel.
  const auto spy_on = [](auto* sender, auto signal) -> Spy {
    return [sender, signal] { return std::make_unique<QSignalSpy>(sender, signal); };
  };
  struct Case {
    QListWidget* list;
    QStringList entries;
    // Matched to entries by index: entry i must emit signal i. The trailing underscore is needed
    // because Qt defines signals as a macro.
    QList<Spy> signals_;
    const char* id;
  } cases[] = {
      {ui_of(panel).tasks_list(),
       {"Complete", "Delete"},
       {spy_on(panel.tasks_section(), &TasksSection::complete_task_requested),
        spy_on(panel.tasks_section(), &TasksSection::delete_task_requested)},
       "t1"},
      {ui_of(panel).deadlines_list(),
       {"Toggle done", "Delete"},
       {spy_on(panel.deadlines_section(), &DeadlinesSection::toggle_deadline_requested),
        spy_on(panel.deadlines_section(), &DeadlinesSection::delete_deadline_requested)},
       "d1"},
      {ui_of(panel).notes_list(),
       {"Delete"},
       {spy_on(panel.notes_section(), &NotesSection::delete_note_requested)},
       "n1"},
      {ui_of(panel).tags_list(),
       {"Go to page", "Delete"},
       {spy_on(panel.tags_section(), &TagsSection::navigate_tag_requested),
        spy_on(panel.tags_section(), &TagsSection::delete_tag_requested)},
       "g1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries.join(QLatin1Char(',')).toStdString());
    // Clears the current row first; otherwise the later check could pass on a row that was current
    // already.
    c.list->setCurrentRow(-1);
    // The caller owns the menu that is built, so it is held in a unique_ptr.
    std::unique_ptr<QMenu> menu(ui_of(panel).build_row_menu(c.list, 0));
    ASSERT_TRUE(menu);
    EXPECT_EQ(c.list->currentRow(), 0);  // the row under the pointer becomes current
    const QList<QAction*> actions = menu->actions();
    // Has to stop the test on a mismatch, since the loop indexes entries and signals_ by the
    // number of actions.
    ASSERT_EQ(actions.size(), c.entries.size());
    for (int i = 0; i < actions.size(); ++i) {
      EXPECT_EQ(actions[i]->text(), c.entries[i]);
      const std::unique_ptr<QSignalSpy> spy = c.signals_[i]();
      // Runs the action without opening the menu, which would block on user input. Nothing answers
      // the signal, so a delete leaves row 0 in place for the next action.
      actions[i]->trigger();
      ASSERT_EQ(spy->count(), 1);
      EXPECT_EQ(spy->at(0).at(0).toString(), QString::fromLatin1(c.id));
    }
  }
  EXPECT_EQ(ui_of(panel).build_row_menu(ui_of(panel).activity_list(), 0), nullptr);  // no menu in the log
  // A row past the end of the list gives no menu either, so callers have to handle null.
  EXPECT_EQ(ui_of(panel).build_row_menu(ui_of(panel).tasks_list(), 5), nullptr);

  // Without a current row: "Select an item first" and no signal.
  QSignalSpy navigate(panel.tags_section(), &TagsSection::navigate_tag_requested);
  // The loop above left row 0 current in this list, so the selection must be taken away again.
  ui_of(panel).tags_list()->setCurrentRow(-1);
  // Empties the status line, so the message found below can only come from this click.
  panel.set_status(QString());
  ui_of(panel).tag_goto_btn()->click();
  EXPECT_EQ(navigate.count(), 0);
  EXPECT_EQ(ui_of(panel).status_label()->text(), en("Select an item first"));
}

TEST(WorkspacePanel, BlueprintChoiceAndStatus) {
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  // Both entries carry the same name, which is also a translation key. Only the id can then decide
  // whether the name is translated.
  panel.blueprints_section()->bind_catalog(
      {{QStringLiteral("litigation"), QStringLiteral("WS unit case"), QStringLiteral("legal")},
       {QStringLiteral("custom_1"), QStringLiteral("WS unit case"), QStringLiteral("legal")}});
  // Two blueprints give three entries: the one at index 0 is not a blueprint, and applying while
  // it is chosen only asks for a choice.
  ASSERT_EQ(ui_of(panel).blueprint_combo()->count(), 3);
  EXPECT_EQ(ui_of(panel).blueprint_combo()->itemText(1), QStringLiteral("Case"));  // built-in: translated
  EXPECT_EQ(ui_of(panel).blueprint_combo()->itemText(2), QStringLiteral("WS unit case"));  // custom: as named
  QSignalSpy apply(panel.blueprints_section(), &BlueprintsSection::apply_template_requested);
  ui_of(panel).blueprint_apply_btn()->click();
  EXPECT_EQ(apply.count(), 0);
  EXPECT_EQ(ui_of(panel).status_label()->text(), en("WS blueprint choose first"));

  panel.bind_snapshot(snapshot_of(QStringLiteral("c1"), QStringLiteral("x"),
                                  sw::set_applied_blueprint_marker(QString(), QStringLiteral("custom_1"))));
  EXPECT_EQ(ui_of(panel).blueprint_status_label()->text(), QStringLiteral("Active blueprint: WS unit case"));
  // Binding also selects the applied blueprint in the combo, which is why the next click on apply
  // has something to send without a choice by the user.
  EXPECT_EQ(ui_of(panel).blueprint_combo()->currentData().toString(), QStringLiteral("custom_1"));
  ui_of(panel).blueprint_apply_btn()->click();
  // The earlier refused click added nothing, so this is the first signal the spy has seen.
  ASSERT_EQ(apply.count(), 1);
  EXPECT_EQ(apply.at(0).at(0).toString(), QStringLiteral("custom_1"));

  // Not in the catalogue: the id itself, through the translation.
  panel.bind_snapshot(snapshot_of(QStringLiteral("c1"), QStringLiteral("x"),
                                  sw::set_applied_blueprint_marker(QString(), QStringLiteral("gone"))));
  EXPECT_EQ(ui_of(panel).blueprint_status_label()->text(), QStringLiteral("Active blueprint: gone"));
}

TEST(WorkspacePanel, PageLineNeverBelowOne) {
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  // Pages start at 1: 4 is kept, while 0 and -3 are both raised to 1. The getter and the label are
  // checked against the same number, so the label cannot show a page other than the one the
  // section reports.
  for (const auto& [given, shown] : {std::pair{4, 4}, std::pair{0, 1}, std::pair{-3, 1}}) {
    panel.tags_section()->set_current_page_number(given);
    EXPECT_EQ(panel.tags_section()->current_page_number(), shown);
    EXPECT_EQ(ui_of(panel).tag_page_label()->text(),
              QStringLiteral("New tag will be linked to page: %1").arg(shown));
  }
}

}  // namespace
