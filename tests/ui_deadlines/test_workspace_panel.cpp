// The workspace panel as a view: display modes, section navigation and titles, the
// status line, the list sections and their signals, the hidden deadline inputs, the
// overview strip, the look and language, the bell and the kept cross-case windows.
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

#include "deadline_fixtures.h"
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
#include "support/rtl_layout.h"
#include "support/scripted_prompter.h"
#include "support/workspace_panel_probe.h"
#include "translations/translation_manager.h"

using namespace deadline_tests;

namespace {

// Binds hand-made snapshots to the workspace panel and its helper widgets, then reads the widgets
// through ui_of and the signals through spies. Data of one case arrives with bind_snapshot or the
// lighter refresh_workspace_sync_data, while today's work and the list of all deadlines go to the
// deadlines section separately and outlast a cleared case. Where dates matter the clock is set
// before the panel is built. Windows, prompts and the host are replaced or driven by hand, so no
// test waits for a user or a timer. The translator made here keeps a pointer to its table, which
// has to stay in place, and returns the key itself when a text is missing.
sw::Translator table(const char* language) {
  const TranslationTable* t = &TranslationManager::table_for(QString::fromLatin1(language));
  return [t](const QString& key) { return t->value(key, key); };
}

// Gives a case with empty lists, which tests then fill as they need. The description matters
// because the applied blueprint and the case status are stored in it as markers, which the panel
// reads back when it binds.
sw::WorkspaceSnapshot snapshot_of(const QString& id = QStringLiteral("c1"),
                                  const QString& name = QStringLiteral("Levi v. Cohen"),
                                  const QString& description = {}) {
  sw::Workspace w = make_case(id, name);
  w.metadata.description = description;
  // The values go in by position, so this list has to match the members of WorkspaceSnapshot in
  // number and order. A member added or moved there means a change here.
  return sw::WorkspaceSnapshot{w, {}, {}, {}, {}, {}, {}, std::nullopt, {}, {}};
}

// The case id is fixed to c1. The test that binds the cases "a" and "b" uses this helper too, so
// the panel lists the tasks a snapshot holds without comparing their case id.
sw::Task task(const QString& id, const QString& title, sw::TaskStatus status = sw::TaskStatus::PENDING) {
  sw::Task t;
  t.task_id = id;
  t.workspace_id = QStringLiteral("c1");
  t.title = title;
  t.status = status;
  return t;
}

sw::Note note(const QString& id, const QString& content) {
  sw::Note n;
  n.note_id = id;
  n.content = content;
  return n;
}

sw::Tag tag(const QString& id, const QString& name, int page) {
  sw::Tag t;
  t.tag_id = id;
  t.name = name;
  t.page_number = page;
  return t;
}

// The default time is what gives the log row its "2028-07-16 09:30" in ListRowsAndEmptyStates.
sw::Activity activity(sw::ActivityType type, const QString& summary,
                      UtcTime when = local(2028, 7, 16, 9, 30)) {
  sw::Activity a;
  a.activity_type = type;
  a.summary = summary;
  a.created_at = when;
  return a;
}

// A snapshot with a few of everything.
sw::WorkspaceSnapshot full_snapshot() {
  sw::WorkspaceSnapshot s = snapshot_of();
  // One open and one completed task: the section title counts both, so it reads "Tasks · 2".
  s.tasks = {task(QStringLiteral("t1"), QStringLiteral("Draft reply")),
             task(QStringLiteral("t2"), QStringLiteral("File motion"), sw::TaskStatus::COMPLETED)};
  s.deadlines = {make_deadline(QStringLiteral("d1"), QStringLiteral("c1"), QStringLiteral("Hearing"),
                               local(2028, 7, 20, 9, 30))};
  s.notes = {note(QStringLiteral("n1"), QStringLiteral("Call the client"))};
  s.tags = {tag(QStringLiteral("g1"), QStringLiteral("contract"), 3)};
  s.activities = {activity(sw::ActivityType::WORKSPACE_OPENED, QStringLiteral("Opened"))};
  sw::WorkspaceDocument doc;
  doc.document_fingerprint = QStringLiteral("abc");
  doc.display_name = QStringLiteral("/cases/levi/claim.pdf");
  // This document does not show up in the section count. The panel takes its file rows from the
  // case service, so SectionTitlesWithCounts still expects the bare "Documents".
  s.documents = {doc};
  return s;
}

// Stands in for the window around the panel and counts what the panel asks of it. The two switches
// steer request_cloud_sync: has_scheduler is its answer, and throw_on_sync makes it fail after the
// request has been counted. Tests declare the host before the panel, so the panel is destroyed
// first and does not outlive the pointer it was given.
class FakeHost : public WorkspacePanelHost {
 public:
  bool has_scheduler = true;
  bool throw_on_sync = false;
  int sync_requests = 0;
  int settings_opened = 0;
  int alerts_marked = 0;
  bool request_cloud_sync() override {
    ++sync_requests;
    if (throw_on_sync) throw std::runtime_error("scheduler failed");
    return has_scheduler;
  }
  void show_cloud_sync_settings() override { ++settings_opened; }
  void mark_legal_reply_alerts_seen() override {
    ++alerts_marked;
    throw std::runtime_error("store unreadable");  // ignored: the flashing stops anyway
  }
};

// The cast drops the fraction, so 93.6 reads column 93. That lets callers give positions as a
// share of the icon's side.
QColor pixel(const QImage& image, double x, double y) { return image.pixelColor(int(x), int(y)); }

}  // namespace

// ---------------------------------------------------------------- frame

TEST(WorkspacePanel, DisplayModes) {
  ClockAt clock(2028, 7, 16, 15, 0);
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  // No document at the start.
  EXPECT_FALSE(panel.is_case_mode());
  EXPECT_FALSE(panel.is_pending_mode());
  EXPECT_EQ(ui_of(panel).document_label()->text(), en("No document"));
  EXPECT_EQ(ui_of(panel).status_label()->text(), en("Ready"));

  // The steps run on one panel in this order, so each also checks that the mode before it was
  // left: "cleared" follows a bound case and has to hide its title. An empty file name does not
  // count as a pending document. It leaves pending mode and the Create button off, although the
  // hint already replaces "No document".
  struct Step {
    const char* what;
    std::function<void()> act;
    bool active, pending, create_enabled, title_shown, pending_line_shown;
    // A translation key, or null when the document line has to be hidden altogether, as it is for
    // a bound case.
    const char* document_line;
  } steps[] = {
      {"pending with a name", [&] { panel.bind_pending_document(QStringLiteral("claim.pdf")); }, false, true,
       true, false, true, "WS organize work hint"},
      {"pending without a name", [&] { panel.bind_pending_document(QString()); }, false, false, false, false,
       false, "WS organize work hint"},
      {"case", [&] { panel.bind_snapshot(full_snapshot()); }, true, false, false, true, false, nullptr},
      {"cleared", [&] { panel.clear(); }, false, false, false, false, false, "No document"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(panel.is_case_mode(), s.active);
    EXPECT_EQ(panel.is_pending_mode(), s.pending);
    EXPECT_EQ(ui_of(panel).create_btn()->isEnabled(), s.create_enabled);
    // The panel is not shown in this test, so the checks use isHidden, the widget's own flag.
    // isVisible would be false here for shown and hidden parts alike.
    EXPECT_EQ(!ui_of(panel).title_label()->isHidden(), s.title_shown);
    EXPECT_EQ(!ui_of(panel).pending_document_label()->isHidden(), s.pending_line_shown);
    if (s.document_line) {
      EXPECT_FALSE(ui_of(panel).document_label()->isHidden());
      EXPECT_EQ(ui_of(panel).document_label()->text(), en(s.document_line));
    } else {
      EXPECT_TRUE(ui_of(panel).document_label()->isHidden());
    }
    // With a case bound, the strip depends on the deadlines and the status in the snapshot, so it
    // is checked in the other modes and left to its own tests here.
    if (!s.active) {
      EXPECT_TRUE(ui_of(panel).overview()->isHidden());
    }
  }
}

// Takes one panel through a pending document, a case, a light refresh, another case and a clear,
// and checks after each step what changed and what was kept.
TEST(WorkspacePanel, BindingSetsTitleStatusAndKeepsCrossCaseLists) {
  ClockAt clock(2028, 7, 16, 15, 0);
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  panel.bind_pending_document(QStringLiteral("claim.pdf"));
  EXPECT_EQ(ui_of(panel).pending_document_label()->text(), QStringLiteral("Document: claim.pdf"));
  EXPECT_EQ(ui_of(panel).status_label()->text(), en("WS standalone optional hint"));

  // Today's work spans cases and is therefore bound apart from the snapshot. One default item is
  // enough, since the end of the test looks at the count alone.
  panel.deadlines_section()->bind_todays_work({sw::TodaysWorkItem{}}, std::nullopt);
  panel.bind_snapshot(full_snapshot());
  EXPECT_EQ(panel.workspace_id(), QStringLiteral("c1"));
  EXPECT_EQ(ui_of(panel).title_label()->text(), QStringLiteral("Workspace: Levi v. Cohen"));
  EXPECT_EQ(ui_of(panel).status_label()->text(), en("Workspace loaded"));
  // The environment chooses the word in front of the name, "Case" for legal and "Workspace" for
  // general. The title is rewritten at once, with no new bind.
  panel.set_work_environment(QStringLiteral("legal"));
  EXPECT_EQ(ui_of(panel).title_label()->text(), QStringLiteral("Case: Levi v. Cohen"));
  // An empty environment is stored as general, so readers of work_environment get a usable name.
  panel.set_work_environment(QString());
  EXPECT_EQ(panel.work_environment(), QStringLiteral("general"));

  // The light render keeps the title; the next full render shows the new name.
  sw::WorkspaceSnapshot renamed = full_snapshot();
  renamed.workspace.metadata.name = QStringLiteral("Levi v. Cohen (appeal)");
  panel.refresh_workspace_sync_data(renamed);
  EXPECT_EQ(ui_of(panel).title_label()->text(), QStringLiteral("Workspace: Levi v. Cohen"));
  EXPECT_EQ(ui_of(panel).status_label()->text(), en("Workspace loaded"));

  // The Remind Later case shows its translated name whatever is stored.
  sw::WorkspaceSnapshot remind = snapshot_of(sw::REMIND_LATER_WORKSPACE_ID, QStringLiteral("anything"));
  panel.bind_snapshot(remind);
  EXPECT_EQ(ui_of(panel).title_label()->text(), QStringLiteral("Workspace: ") + en("WS remind later case"));

  panel.clear();
  // The id is an optional and holds nothing once the case is cleared. Callers have to test it
  // before they use the value.
  EXPECT_FALSE(panel.workspace_id());
  EXPECT_EQ(panel.count_of(QStringLiteral("tasks")), 0);
  EXPECT_EQ(panel.deadlines_section()->todays_work_count(), 1);  // the cross-case lists stay
}

// Covers the two rows of section buttons, the click on the overview strip and the request to show
// the documents.
TEST(WorkspacePanel, MoreNavigation) {
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  panel.bind_snapshot(full_snapshot());
  EXPECT_EQ(panel.active_section(), QStringLiteral("documents"));
  EXPECT_TRUE(ui_of(panel).more_nav()->isHidden());

  // The steps build on each other. "more" opens the second row and goes to the section last shown
  // there: notes at first, tags after a visit to tags, activity after the log. A section of the
  // main row closes the second row again. An unknown key changes nothing, so "no such page" leaves
  // tasks on screen.
  struct Step {
    const char* key;
    const char* shown;
    bool more_row;
  } steps[] = {
      {"more", "notes", true},          {"tags", "tags", true},         {"deadlines", "deadlines", false},
      {"more", "tags", true},           {"activity", "activity", true}, {"tasks", "tasks", false},
      {"no such page", "tasks", false}, {"more", "activity", true},     {"documents", "documents", false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.key);
    panel.switch_section(QString::fromLatin1(s.key));
    const QString shown = QString::fromLatin1(s.shown);
    EXPECT_EQ(panel.active_section(), shown);
    EXPECT_EQ(ui_of(panel).section_stack()->currentWidget(), ui_of(panel).section_pages().value(shown));
    EXPECT_EQ(!ui_of(panel).more_nav()->isHidden(), s.more_row);
    EXPECT_EQ(ui_of(panel).more_btn()->isChecked(), s.more_row);
    // Goes over the whole map and not just the expected button, so a button that stayed checked
    // from an earlier step is found, also when its row is hidden.
    for (auto it = ui_of(panel).section_buttons().cbegin(); it != ui_of(panel).section_buttons().cend(); ++it)
      EXPECT_EQ(it.value()->isChecked(), it.key() == shown) << it.key().toStdString();
  }

  // The strip's click shows the Dates section.
  emit ui_of(panel).overview()->clicked();
  EXPECT_EQ(panel.active_section(), QStringLiteral("deadlines"));
  // Documents are shown on request only while a case is shown.
  panel.set_documents_expanded(true);
  EXPECT_EQ(panel.active_section(), QStringLiteral("documents"));
  panel.switch_section(QStringLiteral("tasks"));
  // Clearing the case leaves the active section alone. Tasks is therefore still shown, and a
  // request for the documents that went through by mistake would be visible.
  panel.clear();
  panel.set_documents_expanded(true);
  EXPECT_EQ(panel.active_section(), QStringLiteral("tasks"));
}

TEST(WorkspacePanel, SectionTitlesWithCounts) {
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  sw::WorkspaceSnapshot s = full_snapshot();
  // Leaves one countable section at zero, to show that the title then drops the number rather than
  // reading "Notes · 0".
  s.notes.clear();
  panel.bind_snapshot(s);
  // The button text joins label and count with a middle dot and the tooltip with a dash. Both
  // signs lie outside plain ASCII, which is why the loop reads these columns with fromUtf8.
  struct Case {
    const char* key;
    const char* text;
    const char* tip;
  } cases[] = {
      {"documents", "Documents", "Documents"},  // rows come from the case service: none without one
      {"deadlines", "Dates · 1", "Dates — 1"},
      {"tasks", "Tasks · 2", "Tasks — 2"},
      {"notes", "Notes", "Notes"},  // none: the bare label
      {"tags", "Tags · 1", "Tags — 1"},
      {"blueprints", "Blueprints", "Blueprints"},  // never counted
      {"activity", "Log · 1", "Log — 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    QPushButton* button = ui_of(panel).section_buttons().value(QString::fromLatin1(c.key));
    EXPECT_EQ(button->text(), QString::fromUtf8(c.text));
    EXPECT_EQ(button->toolTip(), QString::fromUtf8(c.tip));
  }
  EXPECT_EQ(ui_of(panel).more_btn()->text(), QStringLiteral("More"));
  // A cleared case takes the counts away and leaves the bare labels, so no number of the previous
  // case stays on a button.
  panel.clear();
  EXPECT_EQ(ui_of(panel).section_buttons().value(QStringLiteral("tasks"))->text(), QStringLiteral("Tasks"));
  EXPECT_EQ(ui_of(panel).section_buttons().value(QStringLiteral("documents"))->text(),
            QStringLiteral("Documents"));
}

TEST(WorkspacePanel, NotifySavedFollowUpWinsOverLaterStatus) {
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  panel.notify_saved();
  EXPECT_EQ(ui_of(panel).status_label()->text(), en("Saved just now"));
  EXPECT_TRUE(ui_of(panel).saved_timer()->isActive());
  EXPECT_TRUE(ui_of(panel).saved_timer()->isSingleShot());
  EXPECT_EQ(ui_of(panel).saved_timer()->interval(), WorkspacePanel::SAVED_NOTICE_DELAY_MS);
  // A status set in the meantime shows at once but does not cancel the pending notice. When the
  // timer fires, its text replaces this one.
  panel.set_status(QStringLiteral("Something else"));
  EXPECT_EQ(ui_of(panel).status_label()->text(), QStringLiteral("Something else"));
  // Stopping the timer and calling its handler directly saves the wait, and the stopped timer
  // cannot run the handler a second time.
  ui_of(panel).saved_timer()->stop();
  ui_of(panel).on_saved_timer();  // what the timer does at 2500 ms
  EXPECT_EQ(ui_of(panel).status_label()->text(), en("Saved locally on this device"));
}

// ---------------------------------------------------------------- list sections

TEST(WorkspacePanel, ListRowsAndEmptyStates) {
  ClockAt clock(2028, 7, 16, 15, 0);
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  // Starts with a case that has no rows at all: the lists hide and the label for the empty state
  // takes their place. The fuller snapshot then has to turn this round.
  panel.bind_snapshot(snapshot_of());
  for (QListWidget* list :
       {ui_of(panel).tasks_list(), ui_of(panel).deadlines_list(), ui_of(panel).notes_list(),
        ui_of(panel).tags_list(), ui_of(panel).activity_list()})
    EXPECT_TRUE(list->isHidden());
  EXPECT_FALSE(ui_of(panel).tasks_empty()->isHidden());

  sw::WorkspaceSnapshot s = full_snapshot();
  // Adds the two remaining statuses used here. The row text knows two forms: a completed task gets
  // the check mark, while pending, cancelled and in-progress tasks read "• Pending".
  s.tasks << task(QStringLiteral("t3"), QStringLiteral("Wait"), sw::TaskStatus::CANCELLED)
          << task(QStringLiteral("t4"), QStringLiteral("Work"), sw::TaskStatus::IN_PROGRESS);
  // The light refresh rebuilds the lists as well, so new rows appear without a full bind.
  panel.refresh_workspace_sync_data(s);
  ASSERT_EQ(ui_of(panel).tasks_list()->count(), 4);
  EXPECT_EQ(ui_of(panel).tasks_list()->item(0)->text(), QStringLiteral("• Pending: Draft reply"));
  EXPECT_EQ(ui_of(panel).tasks_list()->item(1)->text(), QStringLiteral("✓ Completed: File motion"));
  EXPECT_EQ(ui_of(panel).tasks_list()->item(2)->text(), QStringLiteral("• Pending: Wait"));
  EXPECT_EQ(ui_of(panel).tasks_list()->item(3)->text(), QStringLiteral("• Pending: Work"));
  // The row's id travels in UserRole. A tag row also keeps its page number, in the role after it.
  EXPECT_EQ(ui_of(panel).tasks_list()->item(0)->data(Qt::UserRole).toString(), QStringLiteral("t1"));
  EXPECT_FALSE(ui_of(panel).tasks_list()->isHidden());
  EXPECT_TRUE(ui_of(panel).tasks_empty()->isHidden());
  ASSERT_EQ(ui_of(panel).tags_list()->count(), 1);
  EXPECT_EQ(ui_of(panel).tags_list()->item(0)->text(), QStringLiteral("🏷️ contract — p. 3"));
  EXPECT_EQ(ui_of(panel).tags_list()->item(0)->data(Qt::UserRole + 1).toInt(), 3);
  // The stored summary is just "Opened". The log builds its text from the type of the activity,
  // and the time is shown as local time.
  EXPECT_EQ(ui_of(panel).activity_list()->item(0)->text(),
            QStringLiteral("2028-07-16 09:30 — Workspace opened"));
  // itemWidget returns null for a row without a card, and the cast returns null for a widget of
  // another class. The assertion below stops the test before the pointer is used.
  auto* card = qobject_cast<DeadlineCard*>(
      ui_of(panel).deadlines_list()->itemWidget(ui_of(panel).deadlines_list()->item(0)));
  ASSERT_TRUE(card);
  EXPECT_EQ(card->when_label->text(), QStringLiteral("20/07/2028 09:30"));
  EXPECT_EQ(card->state_badge->text(), QStringLiteral("Upcoming"));
  // In the list of a single case the card has no case label and this pointer stays null, so code
  // that handles cards in general has to check it first.
  EXPECT_EQ(card->case_label, nullptr);
}

// The limit is 90 characters. A text of 90 stays whole, and one of 91 keeps its first 87 and gets
// three dots, which makes 90 again. An emoji takes two QChars, so 90 of them have a QString size
// of 180 and still fit. A line break becomes one space, and "\r\n" becomes one as well, not two.
TEST(WorkspacePanel, NotePreviewTable) {
  const QString ninety(90, QLatin1Char('a'));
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
  for (const Case& c : cases) EXPECT_EQ(NotesSection::note_preview(c.content), c.shown) << c.content.size();
}

TEST(WorkspacePanel, DeadlineStatesByLocalDate) {
  ClockAt clock(2028, 7, 16, 15, 0);
  // The state follows the local calendar day and not the hours passed. At 15:00 a deadline of
  // 08:00 the same day is still "today", while one from 23:59 the evening before is overdue. In
  // summer Jerusalem is three hours ahead of UTC, so 22:30 UTC on the 16th is 01:30 on the 17th
  // and counts as tomorrow.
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
  // One list of deadlines goes both to the static function and to the cards, so the two have to
  // agree on the state. The description of a row serves as its deadline id as well.
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  sw::WorkspaceSnapshot s = snapshot_of();
  for (const Case& c : cases)
    s.deadlines << make_deadline(QString::fromLatin1(c.what), QStringLiteral("c1"), QStringLiteral("x"),
                                 c.due, c.completed);
  panel.bind_snapshot(s);
  // Row i belongs to deadline i although the dates are out of order. The panel keeps the order of
  // the snapshot and does not sort.
  for (int i = 0; i < int(std::size(cases)); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DeadlinesSection::deadline_state_key(s.deadlines.at(i)), QString::fromLatin1(c.state));
    auto* card = qobject_cast<DeadlineCard*>(
        ui_of(panel).deadlines_list()->itemWidget(ui_of(panel).deadlines_list()->item(i)));
    ASSERT_TRUE(card);
    // Among these states just the overdue one is marked urgent; a deadline due today is not. A
    // sync conflict also sets the mark, as a later test shows.
    EXPECT_EQ(card->property("urgent").toBool(), QString::fromLatin1(c.state) == QLatin1String("overdue"));
    EXPECT_EQ(card->property("completed").toBool(), c.completed);
    EXPECT_EQ(card->state_badge->property("stateKey").toString(), QString::fromLatin1(c.state));
  }
}

TEST(WorkspacePanel, ActivitySummaries) {
  ClockAt clock(2028, 7, 16, 15, 0);
  LogSection english_log(english());
  LogSection hebrew_log(table("he"));
  // Reads the table without a default. A missing key gives an empty string here but the key itself
  // in the log, so the comparison fails instead of passing on an untranslated text.
  const auto he = [](const char* key) {
    return TranslationManager::table_for(QStringLiteral("he")).value(QString::fromUtf8(key));
  };
  using A = sw::ActivityType;
  // For opened, created and note entries the stored text is replaced as a whole. The others have
  // their known English prefix exchanged for the translated label and keep what follows: "Task
  // created: Draft" becomes the label plus " Draft". If the prefix does not match the type, as
  // with "Deleted file: a.pdf", the text is left alone.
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
  // English goes through the table too. The result has the wording of the table and no colon, so
  // it differs from the stored line.
  EXPECT_EQ(
      english_log.activity_summary(activity(A::BLUEPRINT_APPLIED, QStringLiteral("Blueprint applied: x"))),
      QStringLiteral("Workspace blueprint applied x"));
}

// Sends blank and then padded text through the three input fields. The blank round uses the button
// for the task and Return for the tag, and the second round swaps them, so both ways are covered
// for both fields.
TEST(WorkspacePanel, InputsEmitTrimmedTextAndBlankTextNothing) {
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  panel.bind_snapshot(full_snapshot());
  QSignalSpy tasks(panel.tasks_section(), &TasksSection::add_task_requested);
  QSignalSpy notes(panel.notes_section(), &NotesSection::add_note_requested);
  QSignalSpy tags(panel.tags_section(), &TagsSection::add_tag_requested);

  ui_of(panel).task_input()->setText(QStringLiteral("   "));
  ui_of(panel).task_add_btn()->click();
  ui_of(panel).note_input()->setPlainText(QStringLiteral(" \n "));
  ui_of(panel).note_add_btn()->click();
  ui_of(panel).tag_input()->setText(QStringLiteral("  "));
  emit ui_of(panel).tag_input()->returnPressed();
  // The counts cannot be negative, so a sum of zero means that none of the three sections sent
  // anything.
  EXPECT_EQ(tasks.count() + notes.count() + tags.count(), 0);
  EXPECT_EQ(ui_of(panel).task_input()->text(), QStringLiteral("   "));  // left as it was
  EXPECT_EQ(ui_of(panel).note_input()->toPlainText(), QStringLiteral(" \n "));

  ui_of(panel).task_input()->setText(QStringLiteral("  Draft reply "));
  emit ui_of(panel).task_input()->returnPressed();
  ui_of(panel).note_input()->setPlainText(QStringLiteral(" line one\nline two "));
  ui_of(panel).note_add_btn()->click();
  ui_of(panel).tag_input()->setText(QStringLiteral(" contract "));
  ui_of(panel).tag_add_btn()->click();
  ASSERT_EQ(tasks.count(), 1);
  EXPECT_EQ(tasks.at(0).at(0).toString(), QStringLiteral("Draft reply"));
  // Trimming takes blanks off the two ends and leaves the line break inside the note.
  EXPECT_EQ(notes.at(0).at(0).toString(), QStringLiteral("line one\nline two"));
  EXPECT_EQ(tags.at(0).at(0).toString(), QStringLiteral("contract"));
  // An accepted text empties its field, ready for the next entry, while the refused blanks above
  // were left in place.
  EXPECT_TRUE(ui_of(panel).task_input()->text().isEmpty());
  EXPECT_TRUE(ui_of(panel).note_input()->toPlainText().isEmpty());
  EXPECT_TRUE(ui_of(panel).tag_input()->text().isEmpty());
}

TEST(WorkspacePanel, RowMenusAndSelection) {
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  panel.bind_snapshot(full_snapshot());
  // A spy on one signal of the section that owns the list.
  using Spy = std::function<std::unique_ptr<QSignalSpy>()>;
  // Returns a function that makes the spy, not the spy itself. It is called right before an action
  // is triggered, so the count of 1 below belongs to that action alone.
  const auto spy_on = [](auto* sender, auto signal) -> Spy {
    return [sender, signal] { return std::make_unique<QSignalSpy>(sender, signal); };
  };
  // Entry i of the menu belongs to spy i, so the two lists have to stay the same length and order.
  // The id is that of the first row in full_snapshot. The underscore in signals_ is needed because
  // Qt defines signals as a macro.
  struct Case {
    QListWidget* list;
    QStringList entries;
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
    // Takes the current row away first, so the check below shows that build_row_menu sets it. The
    // actions work on the current row and would otherwise hit whatever was chosen before.
    c.list->setCurrentRow(-1);
    std::unique_ptr<QMenu> menu(ui_of(panel).build_row_menu(c.list, 0));
    ASSERT_TRUE(menu);
    EXPECT_EQ(c.list->currentRow(), 0);  // the row under the pointer becomes current
    const QList<QAction*> actions = menu->actions();
    // Ends the test on a wrong number of actions, since the loop uses the same index for the
    // expected texts and the spies.
    ASSERT_EQ(actions.size(), c.entries.size());
    for (int i = 0; i < actions.size(); ++i) {
      EXPECT_EQ(actions[i]->text(), c.entries[i]);
      const std::unique_ptr<QSignalSpy> spy = c.signals_[i]();
      actions[i]->trigger();
      ASSERT_EQ(spy->count(), 1);
      EXPECT_EQ(spy->at(0).at(0).toString(), QString::fromLatin1(c.id));
    }
  }
  EXPECT_EQ(ui_of(panel).build_row_menu(ui_of(panel).activity_list(), 0), nullptr);  // no menu in the log
  EXPECT_EQ(ui_of(panel).build_row_menu(ui_of(panel).tasks_list(), 5), nullptr);

  // Without a current row: "Select an item first" and no signal.
  QSignalSpy navigate(panel.tags_section(), &TagsSection::navigate_tag_requested);
  ui_of(panel).tags_list()->setCurrentRow(-1);
  // Wipes the status line, so that the text checked below can come from this click alone.
  panel.set_status(QString());
  ui_of(panel).tag_goto_btn()->click();
  EXPECT_EQ(navigate.count(), 0);
  EXPECT_EQ(ui_of(panel).status_label()->text(), en("Select an item first"));
}

TEST(WorkspacePanel, BlueprintChoiceAndStatus) {
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  // Both blueprints have the same name on purpose. For the built-in one the name serves as a
  // translation key and shows as "Case", while the custom one shows its name as it was given, even
  // though a translation exists.
  panel.blueprints_section()->bind_catalog(
      {{QStringLiteral("litigation"), QStringLiteral("WS unit case"), QStringLiteral("legal")},
       {QStringLiteral("custom_1"), QStringLiteral("WS unit case"), QStringLiteral("legal")}});
  // Two blueprints give three rows, because row 0 stands for no choice. With that row current,
  // Apply sends nothing and asks the user to choose first.
  ASSERT_EQ(ui_of(panel).blueprint_combo()->count(), 3);
  EXPECT_EQ(ui_of(panel).blueprint_combo()->itemText(1), QStringLiteral("Case"));  // built-in: translated
  EXPECT_EQ(ui_of(panel).blueprint_combo()->itemText(2), QStringLiteral("WS unit case"));  // custom: as named
  QSignalSpy apply(panel.blueprints_section(), &BlueprintsSection::apply_template_requested);
  ui_of(panel).blueprint_apply_btn()->click();
  EXPECT_EQ(apply.count(), 0);
  EXPECT_EQ(ui_of(panel).status_label()->text(), en("WS blueprint choose first"));

  // The applied blueprint is read from the marker in the description. Binding the case shows its
  // name and also selects it in the box, which is why Apply works right after without another
  // choice.
  panel.bind_snapshot(snapshot_of(QStringLiteral("c1"), QStringLiteral("x"),
                                  sw::set_applied_blueprint_marker(QString(), QStringLiteral("custom_1"))));
  EXPECT_EQ(ui_of(panel).blueprint_status_label()->text(), QStringLiteral("Active blueprint: WS unit case"));
  EXPECT_EQ(ui_of(panel).blueprint_combo()->currentData().toString(), QStringLiteral("custom_1"));
  ui_of(panel).blueprint_apply_btn()->click();
  ASSERT_EQ(apply.count(), 1);
  EXPECT_EQ(apply.at(0).at(0).toString(), QStringLiteral("custom_1"));

  // Not in the catalogue: the id itself, through the translation.
  panel.bind_snapshot(snapshot_of(QStringLiteral("c1"), QStringLiteral("x"),
                                  sw::set_applied_blueprint_marker(QString(), QStringLiteral("gone"))));
  EXPECT_EQ(ui_of(panel).blueprint_status_label()->text(), QStringLiteral("Active blueprint: gone"));
}

TEST(WorkspacePanel, PageLineNeverBelowOne) {
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  // 4 is kept, while 0 and -3 are raised to 1. The label is built from the corrected number, so it
  // cannot show a page that the section would not use.
  for (const auto& [given, shown] : {std::pair{4, 4}, std::pair{0, 1}, std::pair{-3, 1}}) {
    panel.tags_section()->set_current_page_number(given);
    EXPECT_EQ(panel.tags_section()->current_page_number(), shown);
    EXPECT_EQ(ui_of(panel).tag_page_label()->text(),
              QStringLiteral("New tag will be linked to page: %1").arg(shown));
  }
}

// ---------------------------------------------------------------- hidden deadline inputs

TEST(WorkspacePanel, DefaultDueTime) {
  // Before 17:00 the default is 17:00 on the same day, so 16:59:30 gives 17:00. From 17:00 on it
  // is thirty minutes from now with the seconds dropped: 17:10:45 gives 17:40. At 23:45 the half
  // hour crosses midnight, and the date has to move on to the 17th along with the time of 00:15.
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
    // ClockAt takes hours and minutes here, so the seconds are added by moving its clock forward.
    clock.clock().set_now(clock.clock().now_utc().add_seconds(c.ss));
    WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
    panel.deadlines_section()->apply_default_deadline_values();
    const QDateTime due = panel.deadlines_section()->get_deadline_due_datetime();
    EXPECT_EQ(due.date(), c.date);
    EXPECT_EQ(due.time(), c.time);
    // The zone is checked separately, because the same date and time of day in another zone would
    // be a different moment and still pass the two checks above.
    EXPECT_EQ(due.timeZone(), jerusalem());
  }
}

TEST(WorkspacePanel, TypedDates) {
  ClockAt clock(2028, 1, 10, 9, 0);
  // A date is read day first unless it starts with a four-digit year: "07/08/2026" is 7 August,
  // and the short year in "16.7.28" becomes 2028. Text that names no real day, such as 31
  // February, gives back the date the field held before.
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
      // This is the date the field holds, the one to fall back on. Its signals are blocked so that
      // nothing connected to the field reacts to the setup.
      const QSignalBlocker blocker(ui_of(panel).deadline_date_input());
      ui_of(panel).deadline_date_input()->setDate(QDate(2028, 1, 10));
    }
    // The line edit inside the date field is its direct child. Writing to it bypasses the field,
    // so the typed text and the held date differ, as they do while a user is still typing.
    QLineEdit* line =
        ui_of(panel).deadline_date_input()->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    {
      // With the line's signals blocked, the field is not told about the new text. The reading
      // function therefore has to look at the text itself and not just ask the field for its date.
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
  // "24:00" is out of range and "7" is no complete time, so both give the held 10:00. The reads in
  // between do not change what is held: after "19:30" has been read, "7" still falls back to
  // 10:00.
  for (const auto& [typed, read] : {std::pair{"9:05", QTime(9, 5)}, std::pair{"24:00", QTime(10, 0)},
                                    std::pair{"19:30", QTime(19, 30)}, std::pair{"7", QTime(10, 0)}}) {
    const QSignalBlocker blocker(time_line);
    time_line->setText(QString::fromLatin1(typed));
    EXPECT_EQ(panel.deadlines_section()->get_deadline_due_datetime().time(), read) << typed;
  }
}

TEST(WorkspacePanel, AddDeadlineFlowFillsHiddenInputsAndKeepsTheWindow) {
  ClockAt clock(2028, 7, 16, 15, 0);
  // While seam is in scope this prompter takes the place of the real one. The dialog opened by a
  // click is answered at once with the reply set before it, and the optional function fills its
  // fields first, as a user would.
  testsupport::ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam(prompter);
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  QSignalSpy added(panel.deadlines_section(), &DeadlinesSection::add_deadline_requested);
  // Both values are copied inside the handler, because the panel clears the hidden title after the
  // signal. Read after the click, the field would already be empty.
  QString title_when_emitted;
  QDateTime due_when_emitted;
  QObject::connect(panel.deadlines_section(), &DeadlinesSection::add_deadline_requested, &panel, [&] {
    title_when_emitted = ui_of(panel).deadline_title_input()->text();
    due_when_emitted = panel.deadlines_section()->get_deadline_due_datetime();
  });

  prompter.answer_dialog(QDialog::Rejected);
  ui_of(panel).add_deadline_btn()->click();
  EXPECT_EQ(added.count(), 0);
  // A QPointer turns null when its dialog is deleted. The comparison after the second click
  // therefore proves that the same window was used again, even though the first round ended in a
  // rejection.
  QPointer<AddDeadlineDialog> first = ui_of(panel).add_deadline_dialog();
  ASSERT_TRUE(first);

  prompter.answer_dialog(QDialog::Accepted, [](QObject* d) {
    auto* dialog = qobject_cast<AddDeadlineDialog*>(d);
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
    ui_of(qobject_cast<AddDeadlineDialog*>(d)).title_edit()->setText(QStringLiteral("   "));
  });
  ui_of(panel).add_deadline_btn()->click();
  EXPECT_EQ(added.count(), 1);
}

// A file row of a right-to-left panel keeps the name's own order: "החלטה 10.12.pdf"
// never shows as "pdf.10.12 החלטה".
TEST(WorkspacePanel, FileRowsKeepTheirNamesInOrderRightToLeft) {
  WorkspacePanel panel([](const QString& key) { return TranslationManager::table_for("he").value(key, key); },
                       nullptr, QStringLiteral("he"));
  panel.setLayoutDirection(Qt::RightToLeft);
  for (const bool active : {false, true}) {
    const QString text =
        ui_of(panel).file_row_text(QStringLiteral("pdf"), QStringLiteral("החלטה 10.12.pdf"), active);
    // Compares where the pieces land on screen and not the string, since a wrong reading order
    // shows up in the drawn line alone. The numbers and "pdf" must run from left to right, with
    // the Hebrew word to the right of them, where a right-to-left line begins.
    const QList<qreal> x = testsupport::rtl_screen_x(text, panel.font(), {"10.", "12.", "pdf", "החלטה"});
    EXPECT_LT(x[0], x[1]) << active;
    EXPECT_LT(x[1], x[2]) << active;
    EXPECT_LT(x[2], x[3]) << active;
  }
}

// The program runs right to left: the panel's own time field once read 17:00 as
// 00:17, so a deadline added at 17:00 was stored for a quarter past midnight.
TEST(WorkspacePanel, AddedDeadlineKeepsItsTimeInARightToLeftProgram) {
  ClockAt clock(2028, 7, 16, 15, 0);
  const Qt::LayoutDirection saved = QGuiApplication::layoutDirection();
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  // The layout direction belongs to the whole application. The destructor puts it back even when
  // an ASSERT leaves the test early, so the tests that follow do not run right to left.
  struct Restore {
    Qt::LayoutDirection direction;
    ~Restore() { QGuiApplication::setLayoutDirection(direction); }
  } restore{saved};
  testsupport::ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam(prompter);
  // The panel is built after the direction has been switched, so that its fields are created under
  // it, as they are in the program.
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  QList<QDateTime> read;
  QObject::connect(panel.deadlines_section(), &DeadlinesSection::add_deadline_requested, &panel,
                   [&] { read << panel.deadlines_section()->get_deadline_due_datetime(); });
  // Each time shows a swap of hours and minutes in its own way: 17:00 would become 00:17, 23:05
  // would become 05:23, and 09:45 would become 45:09, which is no time at all.
  for (const QTime time : {QTime(17, 0), QTime(9, 45), QTime(23, 5)}) {
    SCOPED_TRACE(time.toString().toStdString());
    prompter.answer_dialog(QDialog::Accepted, [time](QObject* d) {
      auto* dialog = qobject_cast<AddDeadlineDialog*>(d);
      ui_of(dialog).title_edit()->setText(QStringLiteral("Reply"));
      ui_of(dialog).mode_combo()->setCurrentIndex(1);
      ui_of(dialog).direct_date_edit()->setDate(QDate(2028, 8, 1));
      ui_of(dialog).time_edit()->setTime(time);
    });
    // Emptied on every round, so that a size of 1 means exactly one signal from this click. The
    // assertion also protects the call of first below.
    read.clear();
    ui_of(panel).add_deadline_btn()->click();
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read.first(), QDateTime(QDate(2028, 8, 1), time, jerusalem()));
  }
}

// ---------------------------------------------------------------- overview strip

TEST(WorkspaceOverviewWidget, BindShowsWhatTheModelHas) {
  // Binds one widget to a series of models. Each bind has to replace the previous state
  // completely, so a part the new model lacks must disappear.
  WorkspaceOverviewWidget widget;
  sw::OverviewModel status_only;
  status_only.status_label = QStringLiteral("In progress");
  widget.bind(english(), status_only);
  EXPECT_FALSE(widget.isHidden());
  EXPECT_FALSE(widget.status_label->isHidden());
  EXPECT_EQ(widget.status_label->text(), QStringLiteral("Status: In progress"));
  EXPECT_TRUE(widget.strip->isHidden());

  widget.bind(english(), sw::OverviewModel{});
  EXPECT_TRUE(widget.isHidden());

  // An empty model hides the whole widget. This flag is the difference: it asks for the line
  // "Status: not set" in a case that has no status and nothing else to show.
  sw::OverviewModel no_status;
  no_status.show_no_status = true;
  widget.bind(english(), no_status);
  EXPECT_EQ(widget.status_label->text(), QStringLiteral("Status: not set"));

  // The strip prefers the time left to the due date, so with both given it says "2 days left".
  // Without a remaining text it falls back to the date, and without either it shows the title
  // alone and drops the words "Next deadline:".
  sw::OverviewModel next;
  next.next_deadline_title = QStringLiteral("Hearing");
  next.next_deadline_due_text = QStringLiteral("18/07/2028 09:30");
  next.next_deadline_remaining = QStringLiteral("2 days left");
  next.next_deadline_urgency = QStringLiteral("upcoming");
  widget.bind(english(), next);
  EXPECT_EQ(widget.strip->text(), QStringLiteral("Next deadline: Hearing — 2 days left"));
  EXPECT_EQ(widget.strip->toolTip(), QStringLiteral("Dates"));
  EXPECT_TRUE(widget.strip->styleSheet().isEmpty());  // unstyled before the first theme
  next.next_deadline_remaining = QString();
  widget.bind(english(), next);
  EXPECT_EQ(widget.strip->text(), QStringLiteral("Next deadline: Hearing — 18/07/2028 09:30"));
  next.next_deadline_due_text.reset();
  widget.bind(english(), next);
  EXPECT_EQ(widget.strip->text(), QStringLiteral("Hearing"));

  QSignalSpy clicked(&widget, &WorkspaceOverviewWidget::clicked);
  widget.strip->click();
  EXPECT_EQ(clicked.count(), 1);
  widget.clear();
  EXPECT_TRUE(widget.isHidden());
  // Clearing also drops the stored urgency, which apply_theme would otherwise go on using for its
  // colours.
  EXPECT_FALSE(widget.urgency());
}

TEST(WorkspaceOverviewWidget, UrgencyColours) {
  ThemeColors dark = ThemeManager::DARK_THEME();
  // Overdue and today share the accent and differ in the strength of the background, 0.14 against
  // 0.10. An upcoming deadline and a missing urgency get the same neutral pair taken from the
  // theme.
  struct Case {
    std::optional<QString> urgency;
    QString accent, background;
  } cases[] = {
      {QStringLiteral("overdue"), dark.value("danger"), QStringLiteral("rgba(180, 35, 46, 0.14)")},
      {QStringLiteral("today"), dark.value("danger"), QStringLiteral("rgba(180, 35, 46, 0.10)")},
      {QStringLiteral("tomorrow"), dark.value("warning"), QStringLiteral("rgba(196, 146, 20, 0.12)")},
      {QStringLiteral("upcoming"), dark.value("primary"), dark.value("overlay")},
      {std::nullopt, dark.value("primary"), dark.value("overlay")},
  };
  for (const Case& c : cases) {
    const auto [accent, background] = WorkspaceOverviewWidget::urgency_colors(c.urgency, dark);
    EXPECT_EQ(accent, c.accent);
    EXPECT_EQ(background, c.background);
  }
  // A table without warning, danger and overlay takes the defaults.
  ThemeColors bare{
      {"primary", "#123456"}, {"background", "#fff"}, {"text_primary", "#000"}, {"border", "#ccc"}};
  EXPECT_EQ(WorkspaceOverviewWidget::urgency_colors(QStringLiteral("tomorrow"), bare).first,
            QStringLiteral("#c49214"));
  EXPECT_EQ(WorkspaceOverviewWidget::urgency_colors(QStringLiteral("overdue"), bare).first,
            QStringLiteral("#b4232e"));
  EXPECT_EQ(WorkspaceOverviewWidget::urgency_colors(std::nullopt, bare).second,
            QStringLiteral("rgba(27, 74, 110, 0.08)"));

  WorkspaceOverviewWidget widget;
  sw::OverviewModel model;
  model.next_deadline_title = QStringLiteral("Hearing");
  model.next_deadline_urgency = QStringLiteral("overdue");
  // The urgency has to be bound before the theme is applied, because apply_theme picks the border
  // colour from the stored value.
  widget.bind(english(), model);
  widget.apply_theme(dark);
  EXPECT_TRUE(
      widget.strip->styleSheet().contains(QStringLiteral("border-left: 3px solid ") + dark.value("danger")));
}

// ---------------------------------------------------------------- look and language

TEST(WorkspacePanel, ReThemedAndReTextedWithTheWindow) {
  ClockAt clock(2028, 7, 16, 15, 0);
  ThemeManager theme;
  QString language = QStringLiteral("en");
  // The lambda holds a reference and looks the table up on each call. Changing the variable later
  // therefore switches the language of a panel that already exists. The variable has to outlive
  // the panel.
  sw::Translator translator = [&language](const QString& key) {
    return TranslationManager::table_for(language).value(key, key);
  };
  WorkspacePanel panel(translator, &theme, QStringLiteral("en"));
  const ThemeColors light = ThemeManager::LIGHT_THEME();
  EXPECT_TRUE(
      panel.styleSheet().contains(QStringLiteral("QLabel#wsTitle { color: ") + light.value("primary")));
  // The add button's plus is drawn in the text colour: no font on a plain install has the glyph.
  const auto plus_colour = [&panel]() -> QColor {
    // The middle of the icon is where the two strokes of a plus cross, so that pixel has the
    // colour it is drawn in. The null check below keeps pixelColor away from an empty image.
    const QImage image = ui_of(panel).documents_add_btn()->icon().pixmap(18).toImage();
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
  };
  EXPECT_EQ(ui_of(panel).documents_add_btn()->toolButtonStyle(), Qt::ToolButtonIconOnly);
  EXPECT_EQ(plus_colour().name(), QColor(light.value("text_primary")).name());
  panel.bind_snapshot(full_snapshot());
  panel.deadlines_section()->start_deadline_alert();

  // The window switches to dark and walks its widgets.
  const ThemeColors& dark = theme.set_dark(true);
  QWidget window;
  // The walk goes over the descendants of a window, so the panel has to be put into one. It
  // returns 1: the panel is the one widget that takes the theme from the walk, and it passes the
  // theme on to its lists, icon and strip itself, as the checks below show.
  panel.setParent(&window);
  EXPECT_EQ(look::apply_theme_to_descendants(&window, dark), 1);
  EXPECT_TRUE(
      panel.styleSheet().contains(QStringLiteral("QLabel#wsTitle { color: ") + dark.value("primary")));
  EXPECT_TRUE(panel.styleSheet().contains(QStringLiteral("background: ") + dark.value("surface")));
  EXPECT_EQ(ui_of(panel).tasks_list()->palette().color(QPalette::Base), QColor(dark.value("background")));
  EXPECT_TRUE(ui_of(panel).overview()->styleSheet().contains(dark.value("text_primary")));
  EXPECT_EQ(plus_colour().name(), QColor(dark.value("text_primary")).name());

  // Then the language: fixed texts at once, the lists when the controller binds again.
  language = QStringLiteral("he");
  EXPECT_EQ(look::retranslate_descendants(&window), 1);
  const TranslationTable& he = TranslationManager::table_for(QStringLiteral("he"));
  EXPECT_EQ(ui_of(panel).more_btn()->text(), he.value("WS section more"));
  EXPECT_EQ(ui_of(panel).section_buttons().value(QStringLiteral("tasks"))->text(),
            he.value("WS section tasks") + QStringLiteral(" · 2"));
  EXPECT_EQ(ui_of(panel).add_deadline_btn()->text(), he.value("WS deadline show add form"));
  EXPECT_EQ(ui_of(panel).task_input()->placeholderText(), he.value("New task..."));
  EXPECT_TRUE(ui_of(panel).title_label()->text().startsWith(he.value("WS unit workspace")));
  EXPECT_TRUE(ui_of(panel).todays_work_btn()->toolTip().startsWith(he.value("WS todays work tip")));
  EXPECT_EQ(ui_of(panel).tasks_list()->item(0)->text(),
            QStringLiteral("• Pending: Draft reply"));  // until the next bind
  panel.bind_snapshot(full_snapshot());
  EXPECT_EQ(ui_of(panel).tasks_list()->item(0)->text(),
            QStringLiteral("• ") + he.value("Pending") + QStringLiteral(": Draft reply"));
  // The window is declared after the panel and is destroyed first. As the parent it would delete
  // the panel, which lives on the stack and would then be destroyed twice, so the panel is taken
  // out again here.
  panel.setParent(nullptr);
}

// The rail is 320 px wide at least: in every language the section buttons keep their
// whole text inside it ("ocuments · 1" was cut at its edge), and the next-deadline
// strip shortens a long title rather than losing the time left.
TEST(WorkspacePanel, SectionButtonsAndTheDeadlineStripFitTheRailInEveryLanguage) {
  ClockAt clock(2028, 7, 16, 15, 0);
  QString language;
  const sw::Translator translator = [&language](const QString& key) {
    return TranslationManager::table_for(language).value(key, key);
  };
  sw::WorkspaceSnapshot snapshot = full_snapshot();
  // The title is much longer than the strip, and the date lies six days before the clock's 16
  // July. The strip therefore has a long title to shorten and a text about the time that must
  // survive.
  snapshot.deadlines = {make_deadline(QStringLiteral("d9"), QStringLiteral("c1"),
                                      QStringLiteral("Statement of defence and counterclaim against the "
                                                     "third respondent in the district court"),
                                      local(2028, 7, 10, 9, 0))};
  // Together with the two tasks of full_snapshot this makes 14, so the button is measured with a
  // count of two digits.
  for (int i = 0; i < 12; ++i) snapshot.tasks << task(QStringLiteral("x%1").arg(i), QStringLiteral("Task"));
  // Holds a window as wide as the narrowest rail with a panel in it. The panel is created with
  // new, and the layout gives it the window as its parent, which then deletes it. The window is a
  // member declared before the pointer, so it exists before the panel is made.
  struct Shown {
    QWidget window;
    WorkspacePanel* panel;
    Shown(const sw::Translator& t, const QString& code) : panel(new WorkspacePanel(t, nullptr, code)) {
      // The program is right to left in every language, and its window gives every push
      // button a minimum width.
      window.setLayoutDirection(Qt::RightToLeft);
      window.setStyleSheet(
          ThemeManager::stylesheet_for(ThemeManager::LIGHT_THEME(), QStringLiteral("button")));
      auto* layout = new QVBoxLayout(&window);
      // Without this the default margins of the layout would take some of the 320 pixels away from
      // the panel.
      layout->setContentsMargins(0, 0, 0, 0);
      layout->addWidget(panel);
      window.setFixedSize(320, 800);
      window.show();
    }
  };
  // The button must lie between the panel's edges and be at least 10 pixels wider than its text.
  // mapTo is needed because a button's own position counts from its direct parent. QRect::right is
  // left plus width minus one, hence the minus one on the panel's side.
  const auto inside = [](WorkspacePanel* panel, QPushButton* button) {
    const QRect at(button->mapTo(panel, QPoint(0, 0)), button->size());
    EXPECT_GE(at.left(), 0) << button->text().toStdString();
    EXPECT_LE(at.right(), panel->width() - 1) << button->text().toStdString();
    EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()) + 10)
        << button->text().toStdString();
  };
  for (const char* code : {"he", "ar", "en"}) {
    SCOPED_TRACE(code);
    language = QString::fromLatin1(code);
    Shown shown(translator, language);
    WorkspacePanel* panel = shown.panel;
    panel->bind_snapshot(snapshot);
    // Lets the layout run. The sizes read before that would not be the final ones.
    QCoreApplication::processEvents();
    for (const QString& key :
         {QStringLiteral("documents"), QStringLiteral("deadlines"), QStringLiteral("tasks")})
      inside(panel, ui_of(panel).section_buttons().value(key));
    inside(panel, ui_of(panel).more_btn());
    // The remaining buttons sit on the second row, which is hidden until one of its sections is
    // chosen. They can be measured once it is open and laid out again.
    panel->switch_section(QStringLiteral("tags"));
    QCoreApplication::processEvents();
    for (const QString& key : {QStringLiteral("notes"), QStringLiteral("tags"), QStringLiteral("blueprints"),
                               QStringLiteral("activity")})
      inside(panel, ui_of(panel).section_buttons().value(key));

    QPushButton* strip = ui_of(panel).overview()->strip;
    ASSERT_TRUE(strip->isVisible());
    EXPECT_LE(strip->fontMetrics().horizontalAdvance(strip->text()), strip->width() - 20)
        << strip->text().toStdString();
    // U+2026 is the ellipsis. It has to be there, because the title does not fit, but not at the
    // end: the shortening must hit the title in the middle of the line and leave the time after it
    // whole.
    EXPECT_TRUE(strip->text().contains(QChar(0x2026))) << strip->text().toStdString();
    EXPECT_FALSE(strip->text().endsWith(QChar(0x2026)))
        << "the time left was cut: " << strip->text().toStdString();
  }
}

TEST(WorkspacePanel, ThemeFallbacksForMissingKeys) {
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  // No theme manager: the light table.
  EXPECT_TRUE(panel.styleSheet().contains(QStringLiteral("QFrame#wsHeader { background: #ffffff")));
  // A copy of the dark table with two keys taken out. The hover colour has to fall back to primary
  // and the muted surface to background, so that the sheet does not end up with empty colour
  // values.
  ThemeColors theme = ThemeManager::DARK_THEME();
  theme.remove(QStringLiteral("primary_hover"));
  theme.remove(QStringLiteral("surface_muted"));
  panel.apply_theme(theme);
  const QString sheet = panel.styleSheet();
  EXPECT_TRUE(sheet.contains(QStringLiteral("QPushButton#wsPrimaryAction:hover { background: ") +
                             theme.value("primary")));
  EXPECT_TRUE(
      sheet.contains(QStringLiteral("QFrame#wsHelpInline { background: ") + theme.value("background")));
}

// ---------------------------------------------------------------- bell

TEST(TodaysWorkBell, IconTable) {
  const double c = bell_icon::SIDE;
  // The badge shows the number up to 9 and "9+" from 10 on, and there is none at 0. For the bell
  // itself ringing wins over the count: it is white while ringing, red with work waiting and grey
  // without.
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
    // The positions below are partly fixed pixels, such as 5 and 115, and hold for an icon of this
    // size alone.
    ASSERT_EQ(image.size(), QSize(120, 120));
    EXPECT_EQ(pixel(image, 0.42 * c, 0.50 * c), QColor(QString::fromLatin1(k.body)));  // bell body
    EXPECT_EQ(pixel(image, 0.42 * c, 0.80 * c), QColor(QString::fromLatin1(k.body)));  // clapper
    EXPECT_EQ(pixel(image, 5, 115).alpha(), 0);                                        // transparent corner
    // The badge's red ring edge (inside the white ring, outside the label).
    const QColor badge_edge = pixel(image, 93.6, 26.4 + 20);
    // The cast in pixel makes this column 93, row 46. Without a count no badge is drawn, and the
    // spot has to be fully transparent, not just of another colour.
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
  // Three default items are enough, because the bell looks at the length of the list. The count
  // also goes into the tooltip in brackets, while an empty list leaves the bare text.
  panel.deadlines_section()->bind_todays_work(QList<sw::TodaysWorkItem>(3), std::nullopt);
  EXPECT_EQ(panel.deadlines_section()->todays_work_count(), 3);
  EXPECT_EQ(ui_of(panel).todays_work_btn()->property("hasWork").toString(), QStringLiteral("yes"));
  EXPECT_EQ(ui_of(panel).todays_work_btn()->toolTip(), en("WS todays work tip") + QStringLiteral(" (3)"));
}

// A timer's timeout as the event loop would deliver it when its time comes.
void fire(QTimer* timer) {
  // A stopped timer would not fire in the event loop either, and it has no valid id to put into
  // the event.
  if (!timer->isActive()) return;
  // QTimer emits timeout when the event carries its own id, and a single-shot timer stops itself
  // first. sendEvent delivers at once, so the handlers have run by the time this returns.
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
  // Plays eight seconds without waiting. The flash timer fires at the multiples of its interval
  // and the stop timer at its own. The last step meets the stop timer alone: 17 times 450 is 7650
  // and the next multiple, 8100, lies beyond 8000, so no flash can colour the bell again at that
  // moment.
  for (const auto& [ms, state] : expected) {
    // The timers due at this time fire, in the order the event loop would take them.
    if (ms > 0 && flash->isActive() && ms % flash->interval() == 0) fire(flash);
    if (ms > 0 && stop->isActive() && ms == stop->interval()) fire(stop);
    EXPECT_EQ(bell(), QString::fromLatin1(state)) << "at " << ms << " ms";
  }
  EXPECT_FALSE(flash->isActive());
  EXPECT_FALSE(stop->isActive());
  // When the flash runs out by itself, the panel tells the host that the alerts were seen. It does
  // so once, although the bell changed its colour many times.
  EXPECT_EQ(host.alerts_marked, 1);

  // A second alert during a flash starts over: red at once, the full duration again.
  panel.deadlines_section()->start_deadline_alert();
  // Turns the bell black first. The red checked below can then come from the new start alone and
  // is not left over from the old one.
  fire(flash);
  panel.deadlines_section()->start_deadline_alert(3000);
  EXPECT_EQ(bell(), QStringLiteral("red"));
  EXPECT_EQ(stop->interval(), 3000);

  // Clearing stops both; the host's failure to mark drafts seen changes nothing.
  panel.deadlines_section()->clear_deadline_alert();
  EXPECT_EQ(bell(), QString());
  // After the first alert, cleared means an empty string and no longer a missing property. Code
  // that tests the state has to compare the text and not ask whether the property is valid.
  EXPECT_TRUE(ui_of(panel).todays_work_btn()->property("deadlineAlert").isValid());
  EXPECT_FALSE(flash->isActive());
  EXPECT_FALSE(stop->isActive());
  // One more than before, for this clear. Starting an alert over while it was still flashing did
  // not count as seen.
  EXPECT_EQ(host.alerts_marked, 2);
}

TEST(TodaysWorkBell, ClickOpensTodaysWorkAndStopsTheFlash) {
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  panel.deadlines_section()->bind_todays_work(QList<sw::TodaysWorkItem>(2), QStringLiteral("c1"));
  panel.deadlines_section()->start_deadline_alert();
  // No host is set in this test, so stopping the flash has to work without one as well.
  ui_of(panel).todays_work_btn()->click();
  ASSERT_TRUE(ui_of(panel).todays_work_dialog());
  EXPECT_TRUE(ui_of(panel).todays_work_dialog()->isVisible());
  EXPECT_EQ(ui_of(panel).todays_work_dialog()->entries().size(), 2);
  EXPECT_EQ(ui_of(panel).todays_work_btn()->property("deadlineAlert").toString(), QString());
  EXPECT_FALSE(ui_of(panel).deadline_alert_timer()->isActive());
  ui_of(panel).todays_work_dialog()->close();
  // Closing does not destroy the window, because the panel keeps it for the next time. The test
  // deletes it itself, and the panel's pointer to it turns null.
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
  EXPECT_EQ(first->entries().size(), 0);
  ui_of(panel).open_todays_work();
  EXPECT_EQ(ui_of(panel).todays_work_dialog(), first);
  EXPECT_EQ(first->entries().size(), 4);

  // Destroys the window from outside. The panel notices through its pointer, which is now null,
  // and the next opening has to make a new window.
  delete first.data();
  EXPECT_FALSE(ui_of(panel).todays_work_dialog());
  ui_of(panel).open_todays_work();
  TodaysWorkDialog* second = ui_of(panel).todays_work_dialog();
  ASSERT_TRUE(second);

  // These spies sit on the section, while the signals below are sent from the second window. They
  // arrive only if a new window is connected again when it is made. Otherwise it would open and
  // show its entries, but its buttons would do nothing.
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
  EXPECT_EQ(open.at(0).at(1).toString(), QStringLiteral("/a.pdf"));
  EXPECT_EQ(detail.count(), 1);
  // The cloud sync request takes another path than its neighbours: it goes to the host, which
  // opens the settings, and not to a signal of the section.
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
  // The button counts open deadlines, so the completed d2 is left out. d3 is counted even though
  // its date, 2 July, has already passed on the clock's 16 July: two in all.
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
  // Opening the window asks the host for a sync. The text about syncing appears because the host
  // answers that one was started.
  EXPECT_EQ(host.sync_requests, 1);
  EXPECT_EQ(ui_of(panel).status_label()->text(), en("WS all deadlines syncing"));
  ASSERT_TRUE(ui_of(panel).all_deadlines_dialog());
  EXPECT_TRUE(ui_of(panel).all_deadlines_dialog()->isVisible());
  QSignalSpy reschedule(panel.deadlines_section(),
                        &DeadlinesSection::reschedule_todays_work_deadline_requested);
  // Rescheduling from this window comes out of the same section signal as from Today's Work, so a
  // listener needs one handler for both.
  emit ui_of(panel).all_deadlines_dialog()->reschedule_deadline_requested(QStringLiteral("d1"));
  EXPECT_EQ(reschedule.count(), 1);

  // No scheduler, or one that fails: the window still opens, no syncing text.
  host.has_scheduler = false;
  // A marker text: if it is still there after the click, the panel did not write its message about
  // syncing. The same marker then serves the round in which the host throws.
  panel.set_status(QStringLiteral("before"));
  ui_of(panel).all_deadlines_btn()->click();
  EXPECT_EQ(ui_of(panel).status_label()->text(), QStringLiteral("before"));
  host.throw_on_sync = true;
  ui_of(panel).all_deadlines_btn()->click();
  EXPECT_EQ(ui_of(panel).status_label()->text(), QStringLiteral("before"));
  EXPECT_TRUE(ui_of(panel).all_deadlines_dialog()->isVisible());
  delete ui_of(panel).all_deadlines_dialog().data();
}

// ---------------------------------------------------------------- bad input

// A case of n deadlines "d0"… a minute apart, from 1 August 2028 09:00.
static sw::WorkspaceSnapshot snapshot_with_deadlines(int n) {
  // The dates rise with the index, so the ids d0, d1 and so on follow the order of the rows.
  sw::WorkspaceSnapshot s = snapshot_of();
  for (int i = 0; i < n; ++i)
    s.deadlines << make_deadline(QStringLiteral("d%1").arg(i), QStringLiteral("c1"),
                                 QStringLiteral("Deadline %1").arg(i),
                                 local(2028, 8, 1, 9, 0).add_seconds(i * 60));
  return s;
}

TEST(WorkspacePanel, LargeCaseBuildsDeadlineCardsLazily) {
  ClockAt clock(2028, 7, 16, 15, 0);
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  // The size is fixed because the number of rows in sight, and with it the number of cards built,
  // depends on it.
  panel.resize(360, 700);
  sw::WorkspaceSnapshot s = snapshot_with_deadlines(5000);
  panel.bind_snapshot(s);
  EXPECT_EQ(ui_of(panel).deadlines_list()->count(), 5000);
  // The rows themselves exist at once as plain items, which is why the list and the title already
  // count 5000. Building the card of a row is put off until the row comes into sight.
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
  // The argument is a target for the total and not a number to add: the cards built while the
  // panel was shown are included in the 100.
  ui_of(panel).build_deadline_cards_up_to(100);
  EXPECT_EQ(panel.deadlines_section()->built_deadline_card_count(), 100);
  // A double click on a row beyond the built cards still toggles its deadline.
  QSignalSpy toggled(panel.deadlines_section(), &DeadlinesSection::toggle_deadline_requested);
  // Row 4999 has no card that could answer. The list has to find the deadline from the item, so a
  // double click must not depend on a card being there.
  ui_of(panel).deadlines_list()->setCurrentRow(4999);
  emit ui_of(panel).deadlines_list()->itemDoubleClicked(ui_of(panel).deadlines_list()->item(4999));
  ASSERT_EQ(toggled.count(), 1);
  EXPECT_EQ(toggled.at(0).at(0).toString(), QStringLiteral("d4999"));

  // Shown, and then scrolled far down (a drag of the bar), the rows in sight have
  // their cards, and only those: the rows between were left empty.
  panel.switch_section(QStringLiteral("deadlines"));
  panel.show();
  QApplication::processEvents();
  QListWidget* list = ui_of(panel).deadlines_list();
  // The jump lands around row 2500. It goes there in one step, as a dragged bar does, so the rows
  // in between are not passed one by one.
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
  QApplication::processEvents();
  const QRect sight = list->viewport()->rect();
  int rows_seen = 0;
  // Probes down the middle of the viewport in steps of 8 pixels, which is finer than the height of
  // a card. A row can be hit more than once, so rows_seen counts hits. It guards against a loop
  // that finds no row and checks nothing.
  for (int y = sight.top(); y <= sight.bottom(); y += 8) {
    const QModelIndex index = list->indexAt(QPoint(sight.center().x(), y));
    if (!index.isValid()) continue;
    ++rows_seen;
    EXPECT_NE(list->itemWidget(list->item(index.row())), nullptr) << "row " << index.row();
  }
  EXPECT_GT(rows_seen, 0);
  // The 100 cards from before and those now in sight stay below this limit. Building each row down
  // to the middle of the list would give about 2500.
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
  // The addresses are kept to compare them after the second bind. With three rows the cards exist
  // right after binding, although the list is not in sight; the long list above put them off.
  QList<DeadlineCard*> cards;
  for (int row = 0; row < 3; ++row)
    cards << qobject_cast<DeadlineCard*>(
        ui_of(panel).deadlines_list()->itemWidget(ui_of(panel).deadlines_list()->item(row)));
  // Selects a row so that the second bind has a selection to remove.
  ui_of(panel).deadlines_list()->setCurrentRow(1);

  // One change for each card: a new title, a completed state and a sync conflict. A card that is
  // kept has to take over each of them without being built again.
  s.deadlines[0].title = QStringLiteral("Renamed");
  s.deadlines[1].is_completed = true;
  s.deadlines[2].sync_state = sw::SyncState::CONFLICT;
  panel.bind_snapshot(s);
  for (int row = 0; row < 3; ++row)
    EXPECT_EQ(ui_of(panel).deadlines_list()->itemWidget(ui_of(panel).deadlines_list()->item(row)), cards[row])
        << row;
  EXPECT_EQ(ui_of(panel).deadlines_list()->currentRow(), -1);
  EXPECT_EQ(cards[0]->title_label->text(), QStringLiteral("Renamed"));
  EXPECT_TRUE(cards[1]->property("completed").toBool());
  EXPECT_FALSE(cards[1]->property("selected").toBool());
  EXPECT_EQ(cards[2]->state_badge->text(), panel.t(QStringLiteral("Deadline conflict badge")));
  // The conflict alone makes the card urgent, as its date, 1 August, is still ahead of the clock.
  EXPECT_TRUE(cards[2]->property("urgent").toBool());
  QSignalSpy toggled(panel.deadlines_section(), &DeadlinesSection::toggle_deadline_requested);
  QSignalSpy settle(panel.deadlines_section(), &DeadlinesSection::resolve_deadline_conflict_requested);
  // This card was built for an ordinary deadline and is now in conflict. Its double click has to
  // follow the present state and ask to settle the conflict, while the ordinary card still
  // toggles. An action fixed when the card was built would send the wrong signal.
  emit cards[2]->double_clicked();
  emit cards[0]->double_clicked();
  ASSERT_EQ(settle.count(), 1);
  EXPECT_EQ(settle.at(0).at(0).toString(), QStringLiteral("d2"));
  ASSERT_EQ(toggled.count(), 1);
  EXPECT_EQ(toggled.at(0).at(0).toString(), QStringLiteral("d0"));
}

// Another case bound while a long list's section is hidden: shown, the list opens at
// its top (the first row with its card), not where the case before was scrolled to.
TEST(WorkspacePanel, ANewlyBoundCaseOpensItsListsAtTheirTop) {
  ClockAt clock(2028, 7, 16, 15, 0);
  const int n = 3000;
  // One row for each list that is tried: the section key, a way to reach the list and a way to
  // fill a case. The ids begin with the case id, so the two cases share none and the second bind
  // cannot pass for a refresh of the first.
  const struct {
    const char* section;
    std::function<QListWidget*(WorkspacePanel&)> list;
    std::function<void(sw::WorkspaceSnapshot&, const QString& id)> fill;
  } rows[] = {
      {"deadlines", [](WorkspacePanel& p) { return ui_of(p).deadlines_list(); },
       [n](sw::WorkspaceSnapshot& s, const QString& id) {
         for (int i = 0; i < n; ++i)
           s.deadlines << make_deadline(id + QString::number(i), id, QStringLiteral("Deadline %1").arg(i),
                                        local(2028, 8, 1, 9, 0).add_seconds(i * 60));
       }},
      {"tasks", [](WorkspacePanel& p) { return ui_of(p).tasks_list(); },
       [n](sw::WorkspaceSnapshot& s, const QString& id) {
         for (int i = 0; i < n; ++i)
           s.tasks << task(id + QString::number(i), QStringLiteral("Task %1").arg(i));
       }},
      {"notes", [](WorkspacePanel& p) { return ui_of(p).notes_list(); },
       [n](sw::WorkspaceSnapshot& s, const QString& id) {
         for (int i = 0; i < n; ++i)
           s.notes << note(id + QString::number(i), QStringLiteral("Note %1").arg(i));
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.section);
    const QString section = QString::fromLatin1(row.section);
    WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
    panel.resize(360, 700);
    sw::WorkspaceSnapshot a = snapshot_of(QStringLiteral("a"), QStringLiteral("Levi v. Cohen"));
    row.fill(a, QStringLiteral("a"));
    panel.bind_snapshot(a);
    panel.switch_section(section);
    panel.show();
    QApplication::processEvents();
    QListWidget* list = row.list(panel);
    ASSERT_TRUE(list->isVisible());
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() * 92 / 100);
    QApplication::processEvents();
    // Makes sure the list really was scrolled. Otherwise the check for 0 at the end would pass
    // without proving anything.
    ASSERT_GT(list->verticalScrollBar()->value(), 0);

    // Moves to another section, so that the second case is bound while the list is hidden. For
    // tasks that has to be notes, since going to tasks would leave the list in sight.
    panel.switch_section(QString::fromLatin1(section == QLatin1String("tasks") ? "notes" : "tasks"));
    QApplication::processEvents();
    sw::WorkspaceSnapshot b = snapshot_of(QStringLiteral("b"), QStringLiteral("Mizrahi v. State"));
    row.fill(b, QStringLiteral("b"));
    panel.bind_snapshot(b);
    panel.switch_section(section);
    QApplication::processEvents();
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    // The scroll bar at 0 is not enough on its own, so the row found just inside the corner of the
    // viewport is checked as well.
    EXPECT_EQ(list->indexAt(QPoint(4, 4)).row(), 0) << "the first row is not the one in sight";
    if (section == "deadlines") {
      EXPECT_NE(list->itemWidget(list->item(0)), nullptr) << "the first row has no card";
    }
  }
}

TEST(WorkspacePanel, LongTextsNeverWidenTheRail) {
  ClockAt clock(2028, 7, 16, 15, 0);
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  panel.bind_pending_document(QStringLiteral("claim.pdf"));  // the long standalone hint as status
  sw::WorkspaceSnapshot s = full_snapshot();
  // Word wrap cannot break 300 letters without a space, so a plain label would ask for the full
  // width of the text.
  s.deadlines.first().title = QString(300, QLatin1Char('x'));
  panel.bind_snapshot(s);
  panel.set_status(QString(300, QLatin1Char('y')));
  // A layout does not go below this hint. A small value here means that the texts are shortened on
  // screen and do not push the rail wider. The tooltip keeps the whole status.
  EXPECT_LT(panel.minimumSizeHint().width(), 400);
  EXPECT_EQ(ui_of(panel).status_label()->toolTip(), QString(300, QLatin1Char('y')));
}

// A status longer than the rail is drawn exactly as its text shortened with "…" at
// its end: the reading order's end, so the left of a Hebrew or Arabic line. The whole
// text stays the line's text and its tooltip. The text's own direction decides, not
// the panel's: an English text in a right-to-left panel is drawn as in a left-to-right one.
TEST(WorkspacePanel, LongStatusEndsInAnEllipsisAtItsEnd) {
  const QString english_message = QStringLiteral(
      "The document was saved in the case folder and added to the case's documents with three more "
      "appendices");
  struct Case {
    const char* language;
    Qt::LayoutDirection direction;
    QString message;
  } cases[] = {
      {"he", Qt::RightToLeft,
       QStringLiteral("המסמך נשמר בתיקיית התיק ונוסף לרשימת המסמכים של התיק יחד עם שלושה נספחים נוספים")},
      {"ar", Qt::RightToLeft,
       QStringLiteral("تم حفظ المستند في مجلد القضية وأضيف إلى قائمة مستندات القضية مع ثلاثة ملاحق أخرى")},
      {"en", Qt::LeftToRight, english_message},
      {"he", Qt::RightToLeft, english_message},
  };
  ClockAt clock(2028, 7, 16, 15, 0);
  ThemeManager theme;
  // Keeps the picture of each message. The English one comes twice, in a panel of each direction,
  // and the second time it is compared with the first.
  QHash<QString, QImage> drawn_by_message;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    WorkspacePanel panel(table(c.language), &theme, QString::fromLatin1(c.language));
    panel.setLayoutDirection(c.direction);
    // The same size in every round; pictures of different widths could not be equal.
    panel.resize(300, 600);
    panel.show();
    panel.set_status(c.message);
    QApplication::processEvents();
    QLabel* line = ui_of(panel).status_label();
    // A framed label keeps half an "x" of indent on the text's side, as a plain QLabel does.
    int indent = std::max(line->indent(), 0);
    if (line->indent() < 0 && line->frameWidth() > 0)
      indent = line->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - line->margin();
    // The room left for the text: the margin goes off on both sides, the indent on one. The
    // shortened text is computed for this width, so a pixel too many here would cut it at another
    // letter.
    const int width = line->contentsRect().width() - 2 * line->margin() - indent;
    // Makes sure the message is too long for the line. A text that fits would be drawn whole, and
    // the comparison would show nothing about shortening.
    ASSERT_GT(line->fontMetrics().horizontalAdvance(c.message), width);
    const QString shortened = line->fontMetrics().elidedText(c.message, Qt::ElideRight, width);
    ASSERT_TRUE(shortened.endsWith(QChar(0x2026))) << shortened.toStdString();
    const QImage drawn = line->grab().toImage();
    EXPECT_EQ(line->text(), c.message);
    EXPECT_EQ(line->toolTip(), c.message);
    // The same text is drawn the same in a panel of either direction.
    if (const auto same = drawn_by_message.constFind(c.message); same != drawn_by_message.constEnd()) {
      EXPECT_TRUE(*same == drawn) << "drawn otherwise than in a panel of the other direction";
    }
    drawn_by_message.insert(c.message, drawn);

    // Setting the shortened text itself has to give the same picture, pixel for pixel. This shows
    // that the long text is cut in the drawing alone and at the same letter as by elidedText, with
    // the stored text left whole.
    panel.set_status(shortened);
    QApplication::processEvents();
    EXPECT_TRUE(line->grab().toImage() == drawn);
  }
}

TEST(WorkspacePanel, UnknownStatusIsShownRaw) {
  ClockAt clock(2028, 7, 16, 15, 0);
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  // There is no translation for this status, so the line shows the stored word. The status alone
  // is enough to show the overview, while the strip stays hidden because the case has no deadline.
  panel.bind_snapshot(snapshot_of(QStringLiteral("c1"), QStringLiteral("x"),
                                  sw::set_case_status_marker(QString(), QStringLiteral("appeal"))));
  EXPECT_FALSE(ui_of(panel).overview()->isHidden());
  EXPECT_EQ(ui_of(panel).overview()->status_label->text(), QStringLiteral("Status: appeal"));
  EXPECT_TRUE(ui_of(panel).overview()->strip->isHidden());
}

// ---------------------------------------------------------------- drawn on screen

// Hebrew, right to left, light and dark: the bell sits at the start (right) of the
// header and the close button at its end. Set TOLVAN_PANEL_GRAB_DIR to keep the PNGs.
TEST(WorkspacePanel, HebrewRightToLeftGrab) {
  ClockAt clock(2028, 7, 16, 15, 0);
  ThemeManager theme;
  const QString grab_dir = qEnvironmentVariable("TOLVAN_PANEL_GRAB_DIR");
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    theme.set_dark(dark);
    WorkspacePanel panel(table("he"), &theme, QStringLiteral("he"));
    panel.setLayoutDirection(Qt::RightToLeft);
    panel.resize(380, 760);
    sw::WorkspaceSnapshot s = full_snapshot();
    s.workspace.metadata.description = sw::set_case_status_marker(QString(), QStringLiteral("in_progress"));
    s.deadlines << make_deadline(QStringLiteral("d0"), QStringLiteral("c1"), QStringLiteral("הגשת כתב הגנה"),
                                 local(2028, 7, 17, 9, 0));
    // The new deadline was added at the end but is due on 17 July, before the hearing on the 20th.
    // It is sorted here because the panel shows the order it is given.
    std::sort(s.deadlines.begin(), s.deadlines.end(),
              [](const sw::Deadline& a, const sw::Deadline& b) { return a.due_at < b.due_at; });
    panel.set_work_environment(QStringLiteral("legal"));
    panel.bind_snapshot(s);
    panel.deadlines_section()->bind_todays_work(QList<sw::TodaysWorkItem>(3), QStringLiteral("c1"));
    panel.switch_section(QStringLiteral("deadlines"));
    panel.show();
    QApplication::processEvents();
    const QImage image = panel.grab().toImage();
    ASSERT_FALSE(image.isNull());
    // x counts from the left, so in a right-to-left header the larger value is nearer to the
    // start.
    EXPECT_GT(ui_of(panel).todays_work_btn()->x(), ui_of(panel).close_btn()->x());
    // Each card's row is as tall as the card: no card covers the next one's top.
    for (int row = 0; row < ui_of(panel).deadlines_list()->count(); ++row) {
      QListWidgetItem* item = ui_of(panel).deadlines_list()->item(row);
      EXPECT_GE(ui_of(panel).deadlines_list()->visualItemRect(item).height(),
                ui_of(panel).deadlines_list()->itemWidget(item)->height())
          << row;
    }
    // What follows saves pictures for a person to look at and checks nothing, so it is skipped
    // when no folder is named.
    if (grab_dir.isEmpty()) continue;
    const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
    image.save(grab_dir + QStringLiteral("/panel_he_%1.png").arg(look));
    panel.switch_section(QStringLiteral("tags"));
    ui_of(panel).help_btn()->click();
    QApplication::processEvents();
    panel.grab().save(grab_dir + QStringLiteral("/panel_he_%1_tags.png").arg(look));
    panel.bind_pending_document(QStringLiteral("כתב תביעה.pdf"));
    QApplication::processEvents();
    panel.grab().save(grab_dir + QStringLiteral("/panel_he_%1_pending.png").arg(look));
  }
}
