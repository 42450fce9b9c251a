// The window's workspace set-up: the account binding, the rail and its panel,
// and what a finished cloud sync decides.
#include <QAction>
#include <QFrame>
#include <QThreadPool>
#include <QToolButton>

#include "bridge_fixture.h"
#include "core/app/window/command_registry.h"
#include "core/app/window/main_toolbar.h"
#include "pdf/document.h"
#include "smart_workspace/domain/pseudo_cases.h"
#include "smart_workspace/infrastructure/persistence/data_paths.h"
#include "smart_workspace/integration/deadline_monitor.h"
#include "smart_workspace/integration/window_workspace_rules.h"
#include "smart_workspace/integration/workspace_panel_controller.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"
#include "support/settings_file.h"
#include "support/tolvan_docs_app_probe.h"

using namespace bridgetest;

namespace {

// Builds the result map of one sync step. Text values arrive as const char* and become QString
// inside the QVariant, so {"applied", "3"} holds text, not a number; the tables below rely on that
// difference. A key given twice keeps its last value.
QVariantMap step(std::initializer_list<std::pair<const char*, QVariant>> values) {
  QVariantMap m;
  for (const auto& [k, v] : values) m.insert(QString::fromLatin1(k), v);
  return m;
}

}  // namespace

// Each row feeds a whole sync result to decide_sync_outcome and checks four decisions taken from
// it. A step absent from the map counts as one that ran, which is why the empty result still
// expects a refresh.
TEST(SyncOutcome, DecisionTable) {
  const QVariantMap skipped = step({{"skipped", true}});
  struct Row {
    const char* name;
    QVariantMap result;
    bool refresh;
    bool surface;
    bool alert;
    std::optional<QString> error;
  };
  // Surfacing follows the numeric total of applied changes, or reply drafts. Text in one count
  // spoils that total even when the other is sound: "3" from the pull and 4 from the import expect
  // no surfacing, neither 4 nor 7. For the error, a step with ok false gives its error text, or
  // its status code when it has no text, so code 0 must come out as "0" and not be taken for a
  // missing value.
  const std::vector<Row> rows = {
      {"all skipped, whatever reconcile holds",
       {{"pull", skipped},
        {"push", skipped},
        {"import", skipped},
        {"reconcile", step({{"ok", false}, {"applied", 9}})}},
       false,
       false,
       false,
       std::nullopt},
      {"one step ran, nothing applied",
       {{"pull", step({{"applied", 0}})}, {"push", skipped}, {"import", skipped}},
       true,
       false,
       false,
       std::nullopt},
      {"missing steps ran", {}, true, false, false, std::nullopt},
      {"pulled changes", {{"pull", step({{"applied", 2}})}}, true, true, false, std::nullopt},
      {"imported changes", {{"import", step({{"applied", 1}})}}, true, true, false, std::nullopt},
      {"a count that is not a number spoils the total",
       {{"pull", step({{"applied", "3"}})}, {"import", step({{"applied", 4}})}},
       true,
       false,
       false,
       std::nullopt},
      {"reply drafts ring the bell",
       {{"import", step({{"legal_replies", 1}})}},
       true,
       true,
       true,
       std::nullopt},
      {"replies that are not a number count 0",
       {{"import", step({{"legal_replies", "1"}})}},
       true,
       false,
       false,
       std::nullopt},
      {"failed import with status code 0",
       {{"import", step({{"ok", false}, {"status_code", 0}})}},
       true,
       false,
       false,
       QString("0")},
      {"import error before pull error",
       {{"import", step({{"ok", false}, {"error", "import down"}})},
        {"pull", step({{"ok", false}, {"error", "x"}})}},
       true,
       false,
       false,
       QString("import down")},
      {"pull error",
       {{"pull", step({{"ok", false}, {"error", "timeout"}})}},
       true,
       false,
       false,
       QString("timeout")},
      {"a step that is fine shows nothing",
       {{"pull", step({{"ok", true}, {"error", "old"}})}},
       true,
       false,
       false,
       std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const sw::SyncOutcome outcome = sw::decide_sync_outcome(row.result);
    EXPECT_EQ(outcome.refresh, row.refresh);
    EXPECT_EQ(outcome.surface_reminders, row.surface);
    EXPECT_EQ(outcome.start_deadline_alert, row.alert);
    // Compares optionals, so no error (nullopt) is a different result from an error with empty
    // text.
    EXPECT_EQ(outcome.error, row.error);
  }
}

// What would stop sync for good, or silently keep one device's change, is told.
TEST(SyncOutcome, StuckRunsAndConflictsAreTold) {
  // Carries a status code but no error text, so the message expected for a run in which each step
  // failed is "503".
  const QVariantMap down = step({{"ok", false}, {"status_code", 503}});
  struct Row {
    const char* name;
    QVariantMap result;
    bool failed;
    QList<std::pair<QString, int>> notices;
  };
  // failed needs more than one broken step: the row where the push is down but the pull answered
  // stays false and gives no notice. Conflicts are counted under different keys, conflict_count
  // for the push and conflicts for the pull, and added: 1 + 2 gives one notice with 3. The cursor
  // notice has nothing to count and carries 0.
  const std::vector<Row> rows = {
      {"every step failed",
       {{"push", down}, {"reconcile", down}, {"pull", down}, {"import", down}},
       true,
       {}},
      {"only the push failed", {{"push", down}, {"pull", step({{"applied", 0}})}}, false, {}},
      {"rows set aside", {{"push", step({{"set_aside", 2}})}}, false, {{"Cloud sync notice set aside", 2}}},
      {"the cursor started again",
       {{"pull", step({{"cursor_reset", true}})}},
       false,
       {{"Cloud sync notice cursor reset", 0}}},
      {"conflicts found by push and pull",
       {{"push", step({{"conflict_count", 1}})}, {"pull", step({{"conflicts", 2}})}},
       false,
       {{"Cloud sync notice conflicts", 3}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const sw::SyncOutcome outcome = sw::decide_sync_outcome(row.result);
    EXPECT_EQ(outcome.failed, row.failed);
    // The error text is checked for failed runs alone; the row with just the push down makes no
    // statement about it.
    if (row.failed) {
      EXPECT_EQ(outcome.error, QString("503"));
    }
    EXPECT_EQ(outcome.notices, row.notices);
  }
}

TEST(ReminderSurfacing, DueOrRemindLaterRingOnceEach) {
  // 2024-01-15 11:00 in Jerusalem (UTC+2).
  const UtcTime now = UtcTime::from_parts(2024, 1, 15, 9, 0, 0);
  // Must stay the local day of the moment above, as both are passed to the function; move them
  // together.
  const QDate today(2024, 1, 15);
  const sw::Workspace work = sw::Workspace::create(QStringLiteral("Cohen"), QStringLiteral("a1"));
  auto deadline = [](const QString& id, const QString& title, UtcTime due) {
    sw::Deadline d;
    d.deadline_id = id;
    d.workspace_id = QStringLiteral("a1");
    d.title = title;
    d.due_at = due;
    return d;
  };
  // One entry for each reason to ring or stay silent. "tomorrow" has a plain title and is due on
  // the 16th, after today, so it is left out. "later" is due only on 1 February but rings because
  // of its title prefix. "yesterday" is overdue and rings. The last is overdue too, but has no id
  // under which it could be remembered as rung, so it is left out.
  QList<std::pair<sw::Workspace, sw::Deadline>> pending = {
      {work, deadline("tomorrow", "File reply", UtcTime::from_parts(2024, 1, 16, 8, 0, 0))},
      {work, deadline("later", sw::REMIND_LATER_TITLE_PREFIXES().first() + QStringLiteral("call the client"),
                      UtcTime::from_parts(2024, 2, 1, 8, 0, 0))},
      {work, deadline("yesterday", "Pay fee", UtcTime::from_parts(2024, 1, 14, 8, 0, 0))},
      {work, deadline("", "No identity", UtcTime::from_parts(2024, 1, 1, 8, 0, 0))},
  };
  // With both ids set, entity_id wins: the expected list names "entity-yesterday", not
  // "yesterday". The index depends on the order of the list above.
  pending[2].second.entity_id = QStringLiteral("entity-yesterday");

  const QStringList first = sw::reminders_to_surface(pending, {}, today, now);
  // The result keeps the order of the pending list and is not sorted by due time: "later" comes
  // first although it is due after the other.
  EXPECT_EQ(first, (QStringList{"later", "entity-yesterday"}));
  // The returned ids are the same keys the function looks up in the rung set, so a caller can add
  // them as they are.
  const QSet<QString> rung(first.begin(), first.end());
  EXPECT_TRUE(sw::reminders_to_surface(pending, rung, today, now).isEmpty()) << "not again at the next sync";
}

TEST_F(BridgeTest, AccountBindingKeepsOrReplacesTheContext) {
  TolvanDocsApp* w = new_window();
  ASSERT_TRUE(w->case_side()->workspace_context());
  EXPECT_FALSE(w->case_side()->account_key()) << "no saved session: the guest data";

  // No key never counts as the same account.
  auto guest = w->case_side()->workspace_context();
  w->case_side()->bind_account();
  EXPECT_NE(w->case_side()->workspace_context(), guest);

  const QVariantMap dana{{"email", "Dana@Example.com"}};
  w->case_side()->bind_account(dana);
  const auto dana_context = w->case_side()->workspace_context();
  ASSERT_TRUE(w->case_side()->account_key());
  EXPECT_EQ(bridge(w).account_key(), w->case_side()->account_key());
  // The work context store and the database must both be resolved from the same key as the
  // binding, or one account's cases would be paired with another's files.
  EXPECT_EQ(bridge(w).work_context_store().path(),
            sw::resolve_work_context_path(w->case_side()->account_key()));
  EXPECT_EQ(dana_context->store.database_path(), sw::resolve_database_path(w->case_side()->account_key()));

  w->case_side()->bind_account(dana);  // the same account only refreshes
  EXPECT_EQ(w->case_side()->workspace_context(), dana_context);

  w->case_side()->bind_account(QVariantMap{{"email", "other@example.com"}});
  EXPECT_NE(w->case_side()->workspace_context(), dana_context);
  // The former context is still read here after it has been replaced, so the handle taken earlier
  // has to remain valid across a new binding.
  EXPECT_NE(bridge(w).account_key(), dana_context->account_key);
  // The bridge outlives the change of account, so its own context must be pointed at the new
  // service as well.
  EXPECT_EQ(bridge(w).context().workspace_service, w->case_side()->workspace_context()->workspace_service);
  // The panel's controller, its tag badges and the shared deadline monitor follow the account.
  const auto service = w->case_side()->workspace_context()->workspace_service;
  ASSERT_NE(w->case_side()->panel().panel_controller(), nullptr);
  EXPECT_EQ(w->case_side()->panel().panel_controller()->service(), service);
  ASSERT_NE(w->case_side()->panel().tag_overlay(), nullptr);
  EXPECT_EQ(w->case_side()->panel().tag_overlay()->service(), service);
  ASSERT_NE(w->case_side()->panel().deadline_monitor(), nullptr);
  EXPECT_EQ(w->case_side()->panel().deadline_monitor()->service(), service);
}

TEST_F(BridgeTest, TheFirstWindowMakesTheDeadlineMonitorAndLaterOnesShareIt) {
  TolvanDocsApp* first = new_window();
  TolvanDocsApp* second = new_window();
  ASSERT_NE(first->case_side()->panel().deadline_monitor(), nullptr);
  EXPECT_EQ(second->case_side()->panel().deadline_monitor(), first->case_side()->panel().deadline_monitor());
  // A window without the case workspace takes its turn with the same monitor.
  testsupport::write_settings({{"smart_workspace_enabled", false}, {"language", "en"}});
  // Built only after the settings are written, because this window has to come up with the case
  // workspace turned off.
  auto off = std::make_unique<TolvanDocsApp>();
  EXPECT_EQ(off->case_side()->panel().deadline_monitor(), first->case_side()->panel().deadline_monitor());
}

// The toolbar shows the rail's button while its action is visible.
bool toolbar_offers_rail(TolvanDocsApp* w) {
  // A widget placed in a QToolBar is shown or hidden through the action that wraps it, so the
  // button is traced back to its action. The action's flag also holds when the window itself is
  // not on screen. A button without an action in the toolbar counts as not offered.
  QToolButton* toggle = w->toolbar_part()->button("workspace_toggle");
  for (QAction* action : w->toolbar_part()->actions())
    if (w->toolbar_part()->widgetForAction(action) == toggle) return action->isVisible();
  return false;
}

TEST_F(BridgeTest, TheRailOpensOnlyOnALoadedDocument) {
  TolvanDocsApp* w = new_window();
  EXPECT_TRUE(ui_of(w).smart_workspace_enabled());
  ASSERT_NE(w->case_side()->panel().workspace_panel(), nullptr);
  EXPECT_TRUE(toolbar_offers_rail(w));
  EXPECT_TRUE(w->commands()->action("workspace_panel")->isVisible());

  // The rail's button is checked exactly while the rail is shown.
  QToolButton* toggle = w->toolbar_part()->button("workspace_toggle");
  // A click flips a checkable button by itself, so when the rail refuses to open, the button has
  // to be set back to unchecked.
  toggle->click();  // no document
  EXPECT_FALSE(ui_of(w).workspace_visible());
  EXPECT_FALSE(toggle->isChecked());
  const QString loose = make_pdf("loose/rail.pdf");
  open(w, loose);
  toggle->click();  // a standalone document: the rail offers to organise it
  EXPECT_TRUE(ui_of(w).workspace_visible());
  EXPECT_TRUE(toggle->isChecked());
  // isVisibleTo asks whether the container would show if the window did, so the test does not need
  // a window on screen.
  EXPECT_TRUE(ui_of(w).workspace_container()->isVisibleTo(w));
  EXPECT_TRUE(w->case_side()->panel().workspace_panel()->is_pending_mode());
  EXPECT_EQ(w->case_side()->panel().panel_controller()->pending_file_path(), loose);
  // The panel's close button closes the rail and leaves it empty.
  emit w->case_side()->panel().workspace_panel()->close_requested();
  EXPECT_FALSE(ui_of(w).workspace_visible());
  EXPECT_FALSE(toggle->isChecked());
  EXPECT_FALSE(ui_of(w).workspace_container()->isVisibleTo(w));
  EXPECT_FALSE(w->case_side()->panel().workspace_panel()->is_pending_mode());
}

// The rail's toggle on a case's document opens the rail at once and reads the case off
// the window's thread, binding it when read. Closed again before the read is back, the
// rail stays closed and shows no case.
TEST_F(BridgeTest, TheRailOpensOnItsCaseAfterItsReadAndStaysClosedWhenClosedBeforeIt) {
  TolvanDocsApp* w = new_window();
  const QString case_id = make_case(w, "Railed");
  open(w, make_pdf("Railed/brief.pdf"));
  ASSERT_EQ(bridge(w).active_workspace_id(), case_id);
  // The order matters: first the pool finishes its reads, then the results handed back to the
  // window's thread are processed. Draining first could miss a read that ends a moment later.
  const auto settle = [] {
    QThreadPool::globalInstance()->waitForDone();
    drain();
  };
  QToolButton* toggle = w->toolbar_part()->button("workspace_toggle");
  WorkspacePanelController* controller = w->case_side()->panel().panel_controller();
  ASSERT_NE(controller, nullptr);
  // Starts from a closed rail without a case, whatever opening the document did to it, so that the
  // id seen later can only come from the click.
  w->toggle_workspace_panel(false);
  settle();
  ASSERT_FALSE(controller->workspace_id());

  toggle->click();
  EXPECT_TRUE(ui_of(w).workspace_visible());
  EXPECT_TRUE(toggle->isChecked());
  // No events have been processed since the click, so a case bound by now would mean the read had
  // blocked the window.
  EXPECT_FALSE(controller->workspace_id()) << "the case was read on the window's thread";
  settle();
  EXPECT_EQ(controller->workspace_id(), case_id);
  ASSERT_TRUE(w->case_side()->panel().workspace_panel()->last_snapshot());
  EXPECT_EQ(w->case_side()->panel().workspace_panel()->last_snapshot()->workspace.workspace_id(), case_id);
  EXPECT_TRUE(w->case_side()->panel().workspace_panel()->is_case_mode());

  // Closes the rail opened above and settles, so that no earlier read is under way when the next
  // two clicks open and close it with no events between them.
  toggle->click();
  settle();
  toggle->click();
  toggle->click();  // closed before the read is back
  settle();
  EXPECT_FALSE(ui_of(w).workspace_visible());
  EXPECT_FALSE(toggle->isChecked());
  // The read started by the second click has finished by now; its late result must be dropped
  // instead of binding the case to a closed rail.
  EXPECT_FALSE(controller->workspace_id());
  EXPECT_FALSE(w->case_side()->panel().workspace_panel()->is_case_mode());
}

TEST_F(BridgeTest, WorkspaceOffBuildsNoBridge) {
  testsupport::write_settings({{"smart_workspace_enabled", false}, {"language", "en"}});
  auto w = std::make_unique<TolvanDocsApp>();
  EXPECT_FALSE(ui_of(w).smart_workspace_enabled());
  EXPECT_EQ(w->case_side()->bridge(), nullptr);
  EXPECT_FALSE(w->case_side()->workspace_context());
  EXPECT_EQ(w->case_side()->panel().page_tags(), nullptr);
  // No panel: the rail's controls stay hidden and the toggle does nothing.
  EXPECT_EQ(w->case_side()->panel().workspace_panel(), nullptr);
  EXPECT_FALSE(toolbar_offers_rail(w.get()));
  // The command stays registered, so looking it up still works; it is merely hidden.
  EXPECT_FALSE(w->commands()->action("workspace_panel")->isVisible());
  w->toggle_workspace_panel(true);
  EXPECT_FALSE(ui_of(w).workspace_visible());
}

namespace {

// Opens the file from disk, so it counts the pages that were really saved and not those of the
// document held in the window.
int page_count_of(const QString& path) { return pdf::Document::open_file(path).page_count(); }

}  // namespace

// "Add to current case" copies the document into the case folder: unsaved changes
// are asked about first and go into that copy; the original file keeps its bytes.
TEST_F(BridgeTest, AddingAnEditedDocumentToTheCurrentCaseSavesTheChangesIntoTheCopy) {
  struct Row {
    const char* what;
    platform::StdButton answer;
    bool copied;
  };
  const Row rows[] = {{"cancel", platform::StdButton::Cancel, false},
                      {"save", platform::StdButton::Save, true}};
  // Numbers the case folder and the document of each row, so the second row works with Current2
  // and edited2.pdf and does not meet what the first left behind. The increment happens where the
  // folder is named, before the other uses of n.
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TolvanDocsApp* w = new_window();
    const QString case_folder = QStringLiteral("Current%1").arg(++n);
    const QString current = make_case(w, case_folder);
    // The loose document will be opened as standalone, so the case that counts as current is
    // recorded here as the last work context.
    bridge(w).work_context_store().save_last(
        {sw::WORK_CONTEXT_KIND_CASE, case_folder, std::nullopt, current, docs.file(case_folder), 0, {}});
    const QString loose = docs.file(QStringLiteral("outside/edited%1.pdf").arg(n));
    QDir().mkpath(QFileInfo(loose).absolutePath());
    testpdf::PdfBuilder().labelled_page(QStringLiteral("one %1").arg(n)).labelled_page("two").write(loose);
    // The file is read and closed again before the window opens it. Should the read fail, the
    // empty array cannot match the PDF later, so the comparison below would fail too.
    const QByteArray original = [&] {
      QFile f(loose);
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // Answers are queued ahead of the call that asks for them, here the opening and further down
    // on_create_workspace.
    answer_ownership(CaseOwnershipChoice::KEEP_STANDALONE);
    open(w, loose);
    ASSERT_EQ(shown(w), loose);
    PDFController* pdf = w->document_pane()->pdf_controller();
    // Takes the document from two pages to one in memory, which lets the page count tell an edited
    // copy (1) from a plain copy of the original (2).
    pdf->delete_page(1);
    pdf->set_changed(true);

    answer_ownership(CaseOwnershipChoice::ADD_TO_CURRENT);
    prompter.answer(row.answer);
    w->case_side()->panel().panel_controller()->on_create_workspace();
    drain();
    EXPECT_TRUE(prompter.last_message().text.contains(QStringLiteral("unsaved changes")));
    // Save is the default whichever answer the row gives, so a hasty confirmation keeps the
    // changes.
    EXPECT_EQ(prompter.last_message().default_button, platform::StdButton::Save);
    QFile f(loose);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), original) << "the original file changed";
    const QString copy = docs.file(case_folder + QStringLiteral("/edited%1.pdf").arg(n));
    EXPECT_EQ(QFileInfo::exists(copy), row.copied);
    // After saving, the window has moved to the copy, with nothing unsaved and the case active.
    // After cancelling, it still shows the loose file with the edit pending: one page in memory,
    // two on disk.
    if (row.copied) {
      EXPECT_EQ(shown(w), copy);
      EXPECT_EQ(page_count_of(copy), 1) << "the change did not reach the copy";
      EXPECT_FALSE(pdf->has_changes());
      EXPECT_EQ(bridge(w).active_workspace_id(), current);
    } else {
      EXPECT_EQ(shown(w), loose);
      EXPECT_TRUE(pdf->has_changes());
      EXPECT_EQ(pdf->document()->page_count(), 1);
    }
  }
  // An answer left over would mean that a question expected in one of the rows was never asked.
  EXPECT_TRUE(prompter.all_answers_used());
}
