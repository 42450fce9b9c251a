// The workspace panel's frame as a view: display modes, section navigation and titles,
// the status line, the look and language, large and odd cases, and the drawn rail.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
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

// One panel goes through the steps in order, so each step also checks that what the mode before it
// had shown is put away.
TEST(WorkspacePanel, DisplayModes) {
  // Sets the time the code under test sees to 16 July 2028, 15:00, so that texts such as the days
  // left do not depend on the day the test runs.
  ClockAt clock(2028, 7, 16, 15, 0);
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  // No document at the start.
  EXPECT_FALSE(panel.is_case_mode());
  EXPECT_FALSE(panel.is_pending_mode());
  EXPECT_EQ(ui_of(panel).document_label()->text(), en("No document"));
  EXPECT_EQ(ui_of(panel).status_label()->text(), en("Ready"));

  // A pending document without a name does not count as pending: the create button is off and the
  // pending line hidden, though the document line shows the same hint as for a named one.
  struct Step {
    const char* what;
    std::function<void()> act;
    bool active, pending, create_enabled, title_shown, pending_line_shown;
    // Null means that the document line must be hidden, as it is while a case is shown.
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
    EXPECT_EQ(!ui_of(panel).title_label()->isHidden(), s.title_shown);
    EXPECT_EQ(!ui_of(panel).pending_document_label()->isHidden(), s.pending_line_shown);
    if (s.document_line) {
      EXPECT_FALSE(ui_of(panel).document_label()->isHidden());
      EXPECT_EQ(ui_of(panel).document_label()->text(), en(s.document_line));
    } else {
      EXPECT_TRUE(ui_of(panel).document_label()->isHidden());
    }
    // The overview belongs to a case, so it has to be hidden in the other modes. In the case step
    // its visibility depends on the snapshot and is not checked here.
    if (!s.active) {
      EXPECT_TRUE(ui_of(panel).overview()->isHidden());
    }
  }
}

TEST(WorkspacePanel, BindingSetsTitleStatusAndKeepsCrossCaseLists) {
  ClockAt clock(2028, 7, 16, 15, 0);
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  panel.bind_pending_document(QStringLiteral("claim.pdf"));
  EXPECT_EQ(ui_of(panel).pending_document_label()->text(), QStringLiteral("Document: claim.pdf"));
  EXPECT_EQ(ui_of(panel).status_label()->text(), en("WS standalone optional hint"));

  // One item is put in the cross-case list before a case is bound. The last check counts it again
  // after bind_snapshot and clear() have both run.
  panel.deadlines_section()->bind_todays_work({sw::TodaysWorkItem{}}, std::nullopt);
  panel.bind_snapshot(full_snapshot());
  EXPECT_EQ(panel.workspace_id(), QStringLiteral("c1"));
  EXPECT_EQ(ui_of(panel).title_label()->text(), QStringLiteral("Workspace: Levi v. Cohen"));
  EXPECT_EQ(ui_of(panel).status_label()->text(), en("Workspace loaded"));
  // The environment changes the unit word in front of the name, "Workspace" to "Case", at once and
  // without a new bind.
  panel.set_work_environment(QStringLiteral("legal"));
  EXPECT_EQ(ui_of(panel).title_label()->text(), QStringLiteral("Case: Levi v. Cohen"));
  // An empty environment is stored as "general", which also brings the "Workspace" prefix back for
  // the checks below.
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
  // clear() drops the case's own data, its id and its counts, in contrast to the cross-case list
  // checked last.
  EXPECT_FALSE(panel.workspace_id());
  EXPECT_EQ(panel.count_of(QStringLiteral("tasks")), 0);
  EXPECT_EQ(panel.deadlines_section()->todays_work_count(), 1);  // the cross-case lists stay
}

// Documents, deadlines and tasks have their buttons in the main row. Notes, tags, blueprints and
// activity sit in a second row that shows only while one of them is in view.
TEST(WorkspacePanel, MoreNavigation) {
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  panel.bind_snapshot(full_snapshot());
  EXPECT_EQ(panel.active_section(), QStringLiteral("documents"));
  EXPECT_TRUE(ui_of(panel).more_nav()->isHidden());

  // The steps run on one panel because "more" depends on what came before: it opens notes the
  // first time, then the last section used from the second row. After tags and deadlines it
  // returns to tags, after activity and tasks to activity. An unknown key leaves tasks in view.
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
    // The page on screen is checked as well as the name, since the two could come apart.
    EXPECT_EQ(ui_of(panel).section_stack()->currentWidget(), ui_of(panel).section_pages().value(shown));
    EXPECT_EQ(!ui_of(panel).more_nav()->isHidden(), s.more_row);
    // While a section of the second row is in view, two buttons are checked: More and the
    // section's own.
    EXPECT_EQ(ui_of(panel).more_btn()->isChecked(), s.more_row);
    for (auto it = ui_of(panel).section_buttons().cbegin(); it != ui_of(panel).section_buttons().cend(); ++it)
      EXPECT_EQ(it.value()->isChecked(), it.key() == shown) << it.key().toStdString();
  }

  // The strip's click shows the Dates section.
  emit ui_of(panel).overview()->clicked();
  EXPECT_EQ(panel.active_section(), QStringLiteral("deadlines"));
  // Documents are shown on request only while a case is shown.
  panel.set_documents_expanded(true);
  EXPECT_EQ(panel.active_section(), QStringLiteral("documents"));
  // Moves away from documents first, so that the refusal after clear() can be seen. The chosen
  // section itself outlives clear().
  panel.switch_section(QStringLiteral("tasks"));
  panel.clear();
  panel.set_documents_expanded(true);
  EXPECT_EQ(panel.active_section(), QStringLiteral("tasks"));
}

// A case shown for the first time brings the section in view at once and the others
// a turn later; a section asked for before that turn shows at once, and every section
// shows the case's rows once it is there.
TEST(WorkspacePanel, TheSectionsOutOfViewFollowTheFirstShowingOfACase) {
  // Pages are put into the stack as they are needed, so the stack's count tells how far the first
  // showing has come: 1 right after the bind, 7 when it is complete.
  ClockAt clock(2028, 7, 16, 15, 0);
  const sw::WorkspaceSnapshot snapshot = full_snapshot();
  // The order the pages must have in the stack however they got there. Tags asked for first still
  // ends up at index 4, after notes.
  const QStringList order{QStringLiteral("documents"), QStringLiteral("tasks"),      QStringLiteral("deadlines"),
                          QStringLiteral("notes"),     QStringLiteral("tags"),       QStringLiteral("blueprints"),
                          QStringLiteral("activity")};
  // The expected row counts are read from the snapshot, so these checks follow the fixture if its
  // contents change.
  const struct {
    const char* section;
    std::function<QListWidget*(WorkspacePanel&)> list;
    int rows;
  } lists[] = {
      {"tasks", [](WorkspacePanel& p) { return ui_of(p).tasks_list(); }, int(snapshot.tasks.size())},
      {"notes", [](WorkspacePanel& p) { return ui_of(p).notes_list(); }, int(snapshot.notes.size())},
      {"tags", [](WorkspacePanel& p) { return ui_of(p).tags_list(); }, int(snapshot.tags.size())},
      {"activity", [](WorkspacePanel& p) { return ui_of(p).activity_list(); }, int(snapshot.activities.size())},
  };
  // OwnTurn leaves the pages to the event loop, AskedAtOnce switches section before the loop has
  // run, and ShownAgainWithTasksChosen clears the panel and binds the case again with a section
  // other than documents in view.
  enum class Showing { OwnTurn, AskedAtOnce, ShownAgainWithTasksChosen };
  const struct {
    const char* name;
    Showing showing;
  } showings[] = {
      {"the sections' own turn", Showing::OwnTurn},
      {"a section asked for at once", Showing::AskedAtOnce},
      {"the case shown again with Tasks chosen", Showing::ShownAgainWithTasksChosen},
  };
  for (const auto& showing : showings) {
    SCOPED_TRACE(showing.name);
    const bool asked_at_once = showing.showing == Showing::AskedAtOnce;
    WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
    panel.resize(360, 700);
    // The panel is on screen before the case is bound, because isVisible() below is true only for
    // a widget whose whole chain of parents is shown.
    panel.show();
    QApplication::processEvents();
    QStackedWidget* stack = ui_of(panel).section_stack();
    if (showing.showing == Showing::ShownAgainWithTasksChosen) {
      // This first showing is only preparation: it makes Tasks the chosen section, which must
      // still be chosen after clear() and the next bind.
      panel.bind_snapshot(snapshot);
      panel.switch_section(QStringLiteral("tasks"));
      QApplication::processEvents();
      panel.clear();
      panel.bind_snapshot(snapshot);
      // After clear() the same case counts as shown for the first time again: the stack is back to
      // a single page, now that of Tasks instead of documents.
      EXPECT_EQ(stack->count(), 1);
      EXPECT_EQ(stack->currentWidget(), ui_of(panel).section_pages().value(QStringLiteral("tasks")));
      EXPECT_TRUE(ui_of(panel).section_buttons().value(QStringLiteral("tasks"))->isChecked());
      QApplication::processEvents();
      EXPECT_TRUE(ui_of(panel).tasks_list()->isVisible());
      // The remaining pages may need several turns of the event loop. The five-second limit turns
      // a page that never comes into a failed check instead of a test that hangs.
      QElapsedTimer waited;
      waited.start();
      while (stack->count() < order.size() && waited.elapsed() < 5000) QApplication::processEvents();
      // Documents comes in ahead of Tasks, which moves Tasks from index 0 to 1. The page in view
      // has to stay the same while the indexes shift.
      EXPECT_EQ(stack->currentWidget(), ui_of(panel).section_pages().value(QStringLiteral("tasks")));
    } else {
      panel.bind_snapshot(snapshot);
      EXPECT_EQ(stack->count(), 1);
      EXPECT_EQ(stack->currentWidget(), ui_of(panel).section_pages().value(QStringLiteral("documents")));
    }
    if (asked_at_once) {
      // No events are processed between the bind and this call, so switch_section itself has to
      // put the page in and fill it.
      panel.switch_section(QStringLiteral("tags"));
      EXPECT_EQ(stack->currentWidget(), ui_of(panel).section_pages().value(QStringLiteral("tags")));
      EXPECT_EQ(ui_of(panel).tags_list()->count(), 1);
    } else {
      QElapsedTimer waited;
      waited.start();
      while (stack->count() < order.size() && waited.elapsed() < 5000) QApplication::processEvents();
    }
    // In the asked-at-once case no event has been processed since the bind, so this also demands
    // that switch_section bring in the other pages along with the one asked for. It is an assert
    // because the loop below reads the stack by index.
    ASSERT_EQ(stack->count(), order.size());
    for (int i = 0; i < order.size(); ++i)
      EXPECT_EQ(stack->widget(i), ui_of(panel).section_pages().value(order[i])) << order[i].toStdString();
    // Each list is looked at through a real section switch, which shows that a page added later
    // holds the case's rows and not just an empty list.
    for (const auto& list : lists) {
      SCOPED_TRACE(list.section);
      panel.switch_section(QString::fromLatin1(list.section));
      QApplication::processEvents();
      EXPECT_TRUE(list.list(panel)->isVisible());
      EXPECT_EQ(list.list(panel)->count(), list.rows);
    }
  }
}

TEST(WorkspacePanel, SectionTitlesWithCounts) {
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  sw::WorkspaceSnapshot s = full_snapshot();
  // Emptied so that one countable section has nothing in it: a count of 0 leaves the bare label
  // instead of "Notes · 0".
  s.notes.clear();
  panel.bind_snapshot(s);
  // The button joins label and count with a middle dot and the tooltip with a dash. With no count,
  // both are the plain label.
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
  // With the case gone the button loses its count too: "Tasks · 2" goes back to "Tasks".
  panel.clear();
  EXPECT_EQ(ui_of(panel).section_buttons().value(QStringLiteral("tasks"))->text(), QStringLiteral("Tasks"));
  EXPECT_EQ(ui_of(panel).section_buttons().value(QStringLiteral("documents"))->text(),
            QStringLiteral("Documents"));
}

// A save shows one text at once and a second one later from a single-shot timer. The second text
// replaces whatever the status line holds by then.
TEST(WorkspacePanel, NotifySavedFollowUpWinsOverLaterStatus) {
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  panel.notify_saved();
  EXPECT_EQ(ui_of(panel).status_label()->text(), en("Saved just now"));
  EXPECT_TRUE(ui_of(panel).saved_timer()->isActive());
  EXPECT_TRUE(ui_of(panel).saved_timer()->isSingleShot());
  EXPECT_EQ(ui_of(panel).saved_timer()->interval(), WorkspacePanel::SAVED_NOTICE_DELAY_MS);
  panel.set_status(QStringLiteral("Something else"));
  EXPECT_EQ(ui_of(panel).status_label()->text(), QStringLiteral("Something else"));
  // The timer is stopped and its handler called by hand, so the test neither waits for the delay
  // nor risks the handler running twice.
  ui_of(panel).saved_timer()->stop();
  ui_of(panel).on_saved_timer();  // what the timer does at 2500 ms
  EXPECT_EQ(ui_of(panel).status_label()->text(), en("Saved locally on this device"));
}

// A file row of a right-to-left panel keeps the name's own order: "החלטה 10.12.pdf"
// never shows as "pdf.10.12 החלטה".
TEST(WorkspacePanel, FileRowsKeepTheirNamesInOrderRightToLeft) {
  // The translator falls back to the key itself when the Hebrew table lacks a text.
  WorkspacePanel panel([](const QString& key) { return TranslationManager::table_for("he").value(key, key); },
                       nullptr, QStringLiteral("he"));
  panel.setLayoutDirection(Qt::RightToLeft);
  // The row is built in two forms, for an active and an inactive file, and each has to keep the
  // name in order.
  for (const bool active : {false, true}) {
    const QString text =
        ui_of(panel).file_row_text(QStringLiteral("pdf"), QStringLiteral("החלטה 10.12.pdf"), active);
    // The helper gives the screen position of each piece. Right to left, the Hebrew word starts
    // the name and so lies farthest right, while "10.12.pdf" to its left still reads from left to
    // right. That makes the positions rise in the order the pieces are listed.
    const QList<qreal> x = testsupport::rtl_screen_x(text, panel.font(), {"10.", "12.", "pdf", "החלטה"});
    EXPECT_LT(x[0], x[1]) << active;
    EXPECT_LT(x[1], x[2]) << active;
    EXPECT_LT(x[2], x[3]) << active;
  }
}

TEST(WorkspacePanel, ReThemedAndReTextedWithTheWindow) {
  ClockAt clock(2028, 7, 16, 15, 0);
  ThemeManager theme;
  // The translator holds this variable by reference and reads it on each call, so assigning a new
  // code is enough to make later lookups use the other language. It has to outlive the panel.
  QString language = QStringLiteral("en");
  sw::Translator translator = [&language](const QString& key) {
    return TranslationManager::table_for(language).value(key, key);
  };
  WorkspacePanel panel(translator, &theme, QStringLiteral("en"));
  const ThemeColors light = ThemeManager::LIGHT_THEME();
  EXPECT_TRUE(
      panel.styleSheet().contains(QStringLiteral("QLabel#wsTitle { color: ") + light.value("primary")));
  // The add button's plus is drawn in the text colour: no font on a plain install has the glyph.
  const auto plus_colour = [&panel]() -> QColor {
    // The middle pixel is where the two strokes of the plus cross, so its colour is the colour the
    // plus was drawn in.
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
  // The walk visits the descendants of a window, so the panel has to be a child of one before it
  // can be reached.
  panel.setParent(&window);
  // The count is 1 because the walk themes the panel alone. Passing the colours on to its parts is
  // the panel's work, which the task list's palette, the overview's sheet and the redrawn plus
  // show below.
  EXPECT_EQ(look::apply_theme_to_descendants(&window, dark), 1);
  EXPECT_TRUE(
      panel.styleSheet().contains(QStringLiteral("QLabel#wsTitle { color: ") + dark.value("primary")));
  EXPECT_TRUE(panel.styleSheet().contains(QStringLiteral("background: ") + dark.value("surface")));
  EXPECT_EQ(ui_of(panel).tasks_list()->palette().color(QPalette::Base), QColor(dark.value("background")));
  EXPECT_TRUE(ui_of(panel).overview()->styleSheet().contains(dark.value("text_primary")));
  EXPECT_EQ(plus_colour().name(), QColor(dark.value("text_primary")).name());

  // Then the language: fixed texts at once, the lists when the controller binds again.
  language = QStringLiteral("he");
  // Again a single widget is reached: the panel, which renews the fixed texts of its own parts.
  EXPECT_EQ(look::retranslate_descendants(&window), 1);
  const TranslationTable& he = TranslationManager::table_for(QStringLiteral("he"));
  EXPECT_EQ(ui_of(panel).more_btn()->text(), he.value("WS section more"));
  // The button's text is put together again from the new label and the count already known, so the
  // 2 stays without a new bind.
  EXPECT_EQ(ui_of(panel).section_buttons().value(QStringLiteral("tasks"))->text(),
            he.value("WS section tasks") + QStringLiteral(" · 2"));
  EXPECT_EQ(ui_of(panel).add_deadline_btn()->text(), he.value("WS deadline show add form"));
  EXPECT_EQ(ui_of(panel).task_input()->placeholderText(), he.value("New task..."));
  // Only the unit word in front is translated; the case's name after it is data, which is why just
  // the start is compared.
  EXPECT_TRUE(ui_of(panel).title_label()->text().startsWith(he.value("WS unit workspace")));
  EXPECT_TRUE(ui_of(panel).todays_work_btn()->toolTip().startsWith(he.value("WS todays work tip")));
  // Row texts are made when a case is bound, so the word "Pending" keeps the old language here and
  // changes with the bind that follows.
  EXPECT_EQ(ui_of(panel).tasks_list()->item(0)->text(),
            QStringLiteral("• Pending: Draft reply"));  // until the next bind
  panel.bind_snapshot(full_snapshot());
  EXPECT_EQ(ui_of(panel).tasks_list()->item(0)->text(),
            QStringLiteral("• ") + he.value("Pending") + QStringLiteral(": Draft reply"));
  // Both objects live on the stack and the window, declared later, is destroyed first. It would
  // delete the panel as its child, and the panel would then be destroyed a second time, so the tie
  // is cut here.
  panel.setParent(nullptr);
}

// The rail is 320 px wide at least: in every language the section buttons keep their
// whole text inside it ("ocuments · 1" was cut at its edge), and the next-deadline
// strip shortens a long title rather than losing the time left.
TEST(WorkspacePanel, SectionButtonsAndTheDeadlineStripFitTheRailInEveryLanguage) {
  // Text widths differ by language and font, so the test measures the real widgets in a shown
  // window instead of comparing texts.
  ClockAt clock(2028, 7, 16, 15, 0);
  QString language;
  const sw::Translator translator = [&language](const QString& key) {
    return TranslationManager::table_for(language).value(key, key);
  };
  sw::WorkspaceSnapshot snapshot = full_snapshot();
  // A title far too long for the rail, due on 10 July, six days before the time set above, so the
  // strip has to shorten the title and still say how the date stands.
  snapshot.deadlines = {make_deadline(QStringLiteral("d9"), QStringLiteral("c1"),
                                      QStringLiteral("Statement of defence and counterclaim against the "
                                                     "third respondent in the district court"),
                                      local(2028, 7, 10, 9, 0))};
  // Twelve tasks on top of the two in the snapshot make 14, so the Tasks button must also find
  // room for a count of two digits.
  for (int i = 0; i < 12; ++i) snapshot.tasks << task(QStringLiteral("x%1").arg(i), QStringLiteral("Task"));
  // Holds a window at the rail's smallest width with the panel inside. The panel is created
  // without a parent, and addWidget hands it to the window, which then owns and deletes it.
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
      layout->setContentsMargins(0, 0, 0, 0);
      layout->addWidget(panel);
      // Fixed at the smallest width the rail can have; a wider window would hide a text that does
      // not fit.
      window.setFixedSize(320, 800);
      window.show();
    }
  };
  // Checks that a button lies within the panel and is at least 10 px wider than its text.
  // QRect::right() is the last pixel inside, so in a panel 320 px wide it may be 319 at most.
  const auto inside = [](WorkspacePanel* panel, QPushButton* button) {
    const QRect at(button->mapTo(panel, QPoint(0, 0)), button->size());
    EXPECT_GE(at.left(), 0) << button->text().toStdString();
    EXPECT_LE(at.right(), panel->width() - 1) << button->text().toStdString();
    EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()) + 10)
        << button->text().toStdString();
  };
  for (const char* code : {"he", "ar", "en"}) {
    SCOPED_TRACE(code);
    // Set before the panel is built, since the panel takes its first texts through the translator
    // that reads this variable.
    language = QString::fromLatin1(code);
    Shown shown(translator, language);
    WorkspacePanel* panel = shown.panel;
    panel->bind_snapshot(snapshot);
    // Lets the layout run, since a button's size and position mean nothing before that.
    QCoreApplication::processEvents();
    for (const QString& key :
         {QStringLiteral("documents"), QStringLiteral("deadlines"), QStringLiteral("tasks")})
      inside(panel, ui_of(panel).section_buttons().value(key));
    inside(panel, ui_of(panel).more_btn());
    // The second row of buttons is hidden until one of its sections is chosen, and hidden buttons
    // are not laid out, so they can be measured only after this switch.
    panel->switch_section(QStringLiteral("tags"));
    QCoreApplication::processEvents();
    for (const QString& key : {QStringLiteral("notes"), QStringLiteral("tags"), QStringLiteral("blueprints"),
                               QStringLiteral("activity")})
      inside(panel, ui_of(panel).section_buttons().value(key));

    QPushButton* strip = ui_of(panel).overview()->strip;
    ASSERT_TRUE(strip->isVisible());
    EXPECT_LE(strip->fontMetrics().horizontalAdvance(strip->text()), strip->width() - 20)
        << strip->text().toStdString();
    // The ellipsis has to be in the text but not at its end: the title is cut in the middle of the
    // line and the time left follows it whole. Cutting the line as one piece would put the
    // ellipsis last and lose the time.
    EXPECT_TRUE(strip->text().contains(QChar(0x2026))) << strip->text().toStdString();
    EXPECT_FALSE(strip->text().endsWith(QChar(0x2026)))
        << "the time left was cut: " << strip->text().toStdString();
  }
}

TEST(WorkspacePanel, ThemeFallbacksForMissingKeys) {
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  // No theme manager: the light table.
  EXPECT_TRUE(panel.styleSheet().contains(QStringLiteral("QFrame#wsHeader { background: #ffffff")));
  // A copy of the dark table, so removing keys here does not touch the theme other tests use.
  ThemeColors theme = ThemeManager::DARK_THEME();
  theme.remove(QStringLiteral("primary_hover"));
  theme.remove(QStringLiteral("surface_muted"));
  // Without primary_hover the hover colour becomes primary, and without surface_muted the help box
  // takes background. The values come from the table given, not from the light one the panel
  // started with.
  panel.apply_theme(theme);
  const QString sheet = panel.styleSheet();
  EXPECT_TRUE(sheet.contains(QStringLiteral("QPushButton#wsPrimaryAction:hover { background: ") +
                             theme.value("primary")));
  EXPECT_TRUE(
      sheet.contains(QStringLiteral("QFrame#wsHelpInline { background: ") + theme.value("background")));
}

// Another case bound while a long list's section is hidden: shown, the list opens at
// its top (the first row with its card), not where the case before was scrolled to.
TEST(WorkspacePanel, ANewlyBoundCaseOpensItsListsAtTheirTop) {
  ClockAt clock(2028, 7, 16, 15, 0);
  // Enough rows for a scroll range far beyond one screen. Both cases get the same number, so a
  // position kept from the first would still be valid in the second and would be noticed.
  const int n = 3000;
  const struct {
    const char* section;
    std::function<QListWidget*(WorkspacePanel&)> list;
    // The case's id goes in front of each row's id, so "a0" and "b0" differ and no row of the
    // second case can pass for one of the first.
    std::function<void(sw::WorkspaceSnapshot&, const QString& id)> fill;
  } rows[] = {
      {"deadlines", [](WorkspacePanel& p) { return ui_of(p).deadlines_list(); },
       [n](sw::WorkspaceSnapshot& s, const QString& id) {
         // Due times are one minute apart, starting on 1 August at 9:00: the last, 2999 minutes
         // later, falls on 3 August at 10:59. They are distinct and already in rising order.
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
    // Each list gets a fresh panel, so no scroll position or section choice carries over from the
    // row before.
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
    // Goes deep into the list without reaching its end. The multiplication has to come first: with
    // whole numbers, 92 / 100 on its own would be 0 and the list would not move.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() * 92 / 100);
    QApplication::processEvents();
    // Makes sure the list really was scrolled. Otherwise the check for 0 further down would hold
    // without showing anything.
    ASSERT_GT(list->verticalScrollBar()->value(), 0);

    // Any other section will do to hide the list, so Tasks is used except when Tasks is itself the
    // one under test.
    panel.switch_section(QString::fromLatin1(section == QLatin1String("tasks") ? "notes" : "tasks"));
    QApplication::processEvents();
    sw::WorkspaceSnapshot b = snapshot_of(QStringLiteral("b"), QStringLiteral("Mizrahi v. State"));
    row.fill(b, QStringLiteral("b"));
    // Bound while the list is out of view, which is the case that matters: the list is filled
    // without being on screen and has to be at its top when next shown.
    panel.bind_snapshot(b);
    panel.switch_section(section);
    QApplication::processEvents();
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    // The scroll bar alone does not prove what is on screen, so this asks which row lies just
    // inside the top left corner of the list.
    EXPECT_EQ(list->indexAt(QPoint(4, 4)).row(), 0) << "the first row is not the one in sight";
    // itemWidget is null for a row on which no widget was set, so this checks that the card is
    // there for the row now in sight, and not only for rows seen while the first case was shown.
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
  // Three hundred letters without a space give no place to break the line, so a label that asks
  // for the width of its longest word would push the panel out.
  s.deadlines.first().title = QString(300, QLatin1Char('x'));
  panel.bind_snapshot(s);
  panel.set_status(QString(300, QLatin1Char('y')));
  // The smallest width the panel asks for is what would force the rail wider. The full status
  // stays available as the tooltip.
  EXPECT_LT(panel.minimumSizeHint().width(), 400);
  EXPECT_EQ(ui_of(panel).status_label()->toolTip(), QString(300, QLatin1Char('y')));
}

// A status longer than the rail is drawn exactly as its text shortened with "…" at
// its end: the reading order's end, so the left of a Hebrew or Arabic line. The whole
// text stays the line's text and its tooltip. The text's own direction decides, not
// the panel's: an English text in a right-to-left panel is drawn as in a left-to-right one.
TEST(WorkspacePanel, LongStatusEndsInAnEllipsisAtItsEnd) {
  // Used in two rows, once in a left-to-right panel and once in a right-to-left one, so that the
  // two drawings can be compared.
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
  // Keeps the picture drawn for each message. Only the English text occurs twice, so the last row
  // is the one that finds an earlier picture to match, and the row order matters.
  QHash<QString, QImage> drawn_by_message;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    WorkspacePanel panel(table(c.language), &theme, QString::fromLatin1(c.language));
    panel.setLayoutDirection(c.direction);
    panel.resize(300, 600);
    panel.show();
    panel.set_status(c.message);
    QApplication::processEvents();
    QLabel* line = ui_of(panel).status_label();
    // A framed label keeps half an "x" of indent on the text's side, as a plain QLabel does.
    int indent = std::max(line->indent(), 0);
    // A negative indent means that QLabel picks one itself, and it does so only when the label has
    // a frame. The margin is taken off because the width below already subtracts it.
    if (line->indent() < 0 && line->frameWidth() > 0)
      indent = line->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - line->margin();
    // The room left for the text: the margin counts on both sides, the indent only on the side
    // where the text starts.
    const int width = line->contentsRect().width() - 2 * line->margin() - indent;
    // If the message fitted, nothing would be shortened and the comparison of pictures would prove
    // nothing.
    ASSERT_GT(line->fontMetrics().horizontalAdvance(c.message), width);
    const QString shortened = line->fontMetrics().elidedText(c.message, Qt::ElideRight, width);
    ASSERT_TRUE(shortened.endsWith(QChar(0x2026))) << shortened.toStdString();
    // Taken while the label holds the whole message, so the ellipsis in this picture can come only
    // from the drawing and not from the text.
    const QImage drawn = line->grab().toImage();
    EXPECT_EQ(line->text(), c.message);
    EXPECT_EQ(line->toolTip(), c.message);
    // The same text is drawn the same in a panel of either direction.
    if (const auto same = drawn_by_message.constFind(c.message); same != drawn_by_message.constEnd()) {
      EXPECT_TRUE(*same == drawn) << "drawn otherwise than in a panel of the other direction";
    }
    drawn_by_message.insert(c.message, drawn);

    // Now the shortened text itself is set. It fits the width worked out above, so it is drawn as
    // it is, and the picture has to match the earlier one pixel for pixel.
    panel.set_status(shortened);
    QApplication::processEvents();
    EXPECT_TRUE(line->grab().toImage() == drawn);
  }
}

TEST(WorkspacePanel, UnknownStatusIsShownRaw) {
  ClockAt clock(2028, 7, 16, 15, 0);
  WorkspacePanel panel(english(), nullptr, QStringLiteral("en"));
  // The status travels inside the case's description as a marker. The value "appeal" has no label
  // of its own, so the overview shows the stored word.
  panel.bind_snapshot(snapshot_of(QStringLiteral("c1"), QStringLiteral("x"),
                                  sw::set_case_status_marker(QString(), QStringLiteral("appeal"))));
  EXPECT_FALSE(ui_of(panel).overview()->isHidden());
  EXPECT_EQ(ui_of(panel).overview()->status_label->text(), QStringLiteral("Status: appeal"));
  // This snapshot has no deadline to show, so the overview is visible for its status line alone
  // and the strip stays hidden.
  EXPECT_TRUE(ui_of(panel).overview()->strip->isHidden());
}

// Hebrew, right to left, light and dark: the bell sits at the start (right) of the
// header and the close button at its end. Set TOLVAN_PANEL_GRAB_DIR to keep the PNGs.
TEST(WorkspacePanel, HebrewRightToLeftGrab) {
  ClockAt clock(2028, 7, 16, 15, 0);
  ThemeManager theme;
  const QString grab_dir = qEnvironmentVariable("TOLVAN_PANEL_GRAB_DIR");
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    // Set before the panel is built, so the panel starts in this look and needs no change of
    // theme.
    theme.set_dark(dark);
    WorkspacePanel panel(table("he"), &theme, QStringLiteral("he"));
    panel.setLayoutDirection(Qt::RightToLeft);
    panel.resize(380, 760);
    sw::WorkspaceSnapshot s = full_snapshot();
    // The status is written into the description as a marker, which gives the overview a status
    // line to draw.
    s.workspace.metadata.description = sw::set_case_status_marker(QString(), QStringLiteral("in_progress"));
    // Due on 17 July at 9:00, 18 hours after the time set above, so the panel also has a deadline
    // for the next day with a Hebrew title.
    s.deadlines << make_deadline(QStringLiteral("d0"), QStringLiteral("c1"), QStringLiteral("הגשת כתב הגנה"),
                                 local(2028, 7, 17, 9, 0));
    // The new deadline was added at the end of the list; sorting by due time puts it in its place
    // among the others before the bind.
    std::sort(s.deadlines.begin(), s.deadlines.end(),
              [](const sw::Deadline& a, const sw::Deadline& b) { return a.due_at < b.due_at; });
    panel.set_work_environment(QStringLiteral("legal"));
    panel.bind_snapshot(s);
    // Three items give the bell a count to show in the picture.
    panel.deadlines_section()->bind_todays_work(QList<sw::TodaysWorkItem>(3), QStringLiteral("c1"));
    panel.switch_section(QStringLiteral("deadlines"));
    panel.show();
    QApplication::processEvents();
    const QImage image = panel.grab().toImage();
    ASSERT_FALSE(image.isNull());
    // Right to left, the start of the header is on the right, so the bell must have the larger x.
    EXPECT_GT(ui_of(panel).todays_work_btn()->x(), ui_of(panel).close_btn()->x());
    // Each card's row is as tall as the card: no card covers the next one's top.
    for (int row = 0; row < ui_of(panel).deadlines_list()->count(); ++row) {
      QListWidgetItem* item = ui_of(panel).deadlines_list()->item(row);
      EXPECT_GE(ui_of(panel).deadlines_list()->visualItemRect(item).height(),
                ui_of(panel).deadlines_list()->itemWidget(item)->height())
          << row;
    }
    // The checks end here. What follows only makes more pictures, so it is skipped when no folder
    // is given.
    if (grab_dir.isEmpty()) continue;
    const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
    image.save(grab_dir + QStringLiteral("/panel_he_%1.png").arg(look));
    panel.switch_section(QStringLiteral("tags"));
    ui_of(panel).help_btn()->click();
    QApplication::processEvents();
    panel.grab().save(grab_dir + QStringLiteral("/panel_he_%1_tags.png").arg(look));
    // Comes last because a pending document takes the panel out of the case that the two pictures
    // before it show.
    panel.bind_pending_document(QStringLiteral("כתב תביעה.pdf"));
    QApplication::processEvents();
    panel.grab().save(grab_dir + QStringLiteral("/panel_he_%1_pending.png").arg(look));
  }
}

}  // namespace
