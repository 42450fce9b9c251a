// The workspace panel's controller on a real panel, a fresh case database and a
// fake window: binding and the light refresh, the cross-case lists, changes made
// elsewhere and the case item handlers.
#include <QDateTimeEdit>
#include <QDialog>
#include <QDir>
#include <QFileSystemWatcher>
#include <QGraphicsScene>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimeEdit>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <tuple>

#include "panel_controller_fixture.h"
#include "smart_workspace/application/legal_reply_ready_store.h"
#include "smart_workspace/application/overview_model.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/presentation/views/dialogs/add_deadline_dialog.h"
#include "smart_workspace/presentation/views/dialogs/deadline_card.h"
#include "smart_workspace/presentation/views/dialogs/deadline_conflict_dialog.h"
#include "smart_workspace/presentation/views/dialogs/deadline_look.h"
#include "smart_workspace/presentation/views/panel/documents_tree_widget.h"
#include "support/add_deadline_dialog_probe.h"
#include "support/pdf_builder.h"
#include "support/workspace_panel_probe.h"

using namespace panel_controller_tests;
using deadline_tests::local;

namespace {

TEST_F(PanelControllerTest, LightRefreshWithoutBoundCaseChangesNothing) {
  const int reloads = controller->deadlines().cross_case_reload_count();
  controller->refresh();
  EXPECT_FALSE(controller->deadlines().cross_case_refresh_timer()->isActive());
  EXPECT_EQ(controller->deadlines().cross_case_reload_count(), reloads);
  EXPECT_TRUE(waits.empty());
}

TEST_F(PanelControllerTest, FiveLightRefreshesReloadTheCrossCaseListsOnce) {
  const sw::WorkspaceSnapshot c = make_case(QStringLiteral("Levi"));
  controller->bind_snapshot(c);
  drop_waits();
  const int reloads = controller->deadlines().cross_case_reload_count();
  for (int i = 0; i < 5; ++i) controller->tasks().on_add_task(QStringLiteral("task %1").arg(i));
  QTimer* timer = controller->deadlines().cross_case_refresh_timer();
  EXPECT_TRUE(timer->isActive());
  EXPECT_TRUE(timer->isSingleShot());
  EXPECT_EQ(timer->interval(), 450);
  EXPECT_EQ(controller->deadlines().cross_case_reload_count(), reloads);
  // The timer fires once, 450 ms after the last refresh.
  timer->setInterval(0);
  testsupport::drain();
  EXPECT_EQ(controller->deadlines().cross_case_reload_count(), reloads + 1);
  EXPECT_FALSE(timer->isActive());
  EXPECT_EQ(panel->last_snapshot()->tasks.size(), 5);
}

TEST_F(PanelControllerTest, BindingPendingAndClearSetTheThreeStates) {
  const sw::WorkspaceSnapshot c = make_case(QStringLiteral("Levi"));
  controller->bind_snapshot(c);
  EXPECT_EQ(controller->workspace_id(), c.workspace.workspace_id());
  EXPECT_EQ(host.active_case, c.workspace.workspace_id());
  EXPECT_TRUE(panel->is_case_mode());
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits.front().first, 600);

  controller->bind_pending_document(QStringLiteral("/tmp/x/doc.pdf"), QStringLiteral("doc.pdf"));
  EXPECT_FALSE(controller->workspace_id());
  EXPECT_EQ(controller->pending_file_path(), QStringLiteral("/tmp/x/doc.pdf"));
  EXPECT_TRUE(panel->is_pending_mode());
  EXPECT_TRUE(controller->folders().folder_watcher()->directories().isEmpty());
  // The first folder sync of the case no longer runs once another view is bound.
  run_waits();
  EXPECT_EQ(controller->folders().folder_syncs_started(), 0);

  controller->clear();
  EXPECT_FALSE(controller->workspace_id());
  EXPECT_FALSE(controller->pending_file_path());
  EXPECT_FALSE(panel->is_case_mode());
  EXPECT_FALSE(panel->is_pending_mode());
}

TEST_F(PanelControllerTest, RebindKeepsTheOldContentButNoHandlerActsOnIt) {
  const sw::WorkspaceSnapshot a = make_case(QStringLiteral("Levi"));
  service->add_task(a.workspace.workspace_id(), QStringLiteral("first"));
  controller->bind_snapshot(service->load_snapshot(a.workspace.workspace_id()));
  drop_waits();

  sw::WorkspaceServiceParts parts;
  parts.store = sw::LocalStore(tmp.file("other.db"));
  auto other = std::make_shared<sw::WorkspaceService>(std::move(parts));
  controller->rebind_service(other);
  EXPECT_EQ(controller->service(), other);
  EXPECT_FALSE(controller->workspace_id());
  // The panel still shows the old case...
  ASSERT_TRUE(panel->last_snapshot());
  EXPECT_EQ(panel->last_snapshot()->workspace.workspace_id(), a.workspace.workspace_id());
  // ...but what the user does there reaches neither account.
  controller->tasks().on_add_task(QStringLiteral("second"));
  controller->notes().on_add_note(QStringLiteral("note"));
  controller->deadlines().on_add_deadline(QStringLiteral("due"));
  controller->tags().on_add_tag(QStringLiteral("tag"));
  controller->on_apply_template(QStringLiteral("general_case"));
  const sw::WorkspaceSnapshot after = service->load_snapshot(a.workspace.workspace_id());
  EXPECT_EQ(titles_of_tasks(after), QStringList{QStringLiteral("first")});
  EXPECT_TRUE(after.notes.isEmpty());
  EXPECT_TRUE(after.deadlines.isEmpty());
  EXPECT_TRUE(after.tags.isEmpty());
  EXPECT_TRUE(other->list_all_deadlines_with_paths(true).isEmpty());
}

// A bind reads its case off the window's thread. A read that ends after the window
// moved on (another case bound, the rail closed, the account signed out, the window
// closed) shows nothing; the last bind's case alone is shown.
TEST_F(PanelControllerTest, ABindsReadThatEndsAfterTheWindowMovedOnShowsNothing) {
  const QString a = make_case(QStringLiteral("Levi")).workspace.workspace_id();
  const QString b = make_case(QStringLiteral("Cohen")).workspace.workspace_id();
  service->add_note(a, QStringLiteral("Levi's note"));
  struct Row {
    const char* what;
    std::function<void()> then;
    std::optional<QString> shown;
  };
  const Row rows[] = {
      {"another case bound", [&] { controller->bind_case(b); }, b},
      {"another case bound from the window's own read",
       [&] { controller->bind_snapshot(service->snapshot_to_show(b)); }, b},
      {"the rail closed", [&] { controller->clear(); }, std::nullopt},
      {"the account signed out", [&] { controller->rebind_service(service); }, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    controller->clear();
    int shown_calls = 0;
    controller->bind_case(a, [&] { ++shown_calls; });
    QThreadPool::globalInstance()->waitForDone();  // the read waits in the queue
    row.then();
    finish_folder_sync();
    drop_waits();
    EXPECT_EQ(shown_calls, 0);
    EXPECT_EQ(controller->workspace_id(), row.shown);
    if (row.shown) {
      ASSERT_TRUE(panel->last_snapshot());
      EXPECT_EQ(panel->last_snapshot()->workspace.workspace_id(), *row.shown);
      EXPECT_EQ(ui_of(panel).notes_list()->count(), 0);
    }
  }
  // The window closed: the read's end finds no controller to show it.
  controller->bind_case(a);
  QThreadPool::globalInstance()->waitForDone();
  panel.reset();
  testsupport::drain();
}

// After a bind every case's lists are read on a pool thread and shown when read. Lists
// read again meanwhile (after a deadline was added) are newer: the late read does not
// take the new deadline off them.
TEST_F(PanelControllerTest, TheCrossCaseListsOfABindAreReadOffTheWindowsThreadAndYieldToNewerOnes) {
  const QString id = make_case(QStringLiteral("Levi")).workspace.workspace_id();
  service->add_deadline(id, QStringLiteral("Hearing"), local(2030, 1, 1, 10, 0));
  const auto listed = [&] { return panel->deadlines_section()->global_deadline_entries().size(); };
  // The pool's threads are held, so the bind's read waits in its queue.
  QThreadPool* pool = QThreadPool::globalInstance();
  QSemaphore release;
  const int threads = pool->maxThreadCount();
  for (int i = 0; i < threads; ++i) pool->start([&release] { release.acquire(); });
  const int reloads = controller->deadlines().cross_case_reload_count();
  controller->bind_snapshot(service->snapshot_to_show(id));
  drop_waits();
  testsupport::wait_until([] { return false; }, 50);  // the bind's turn for the lists
  EXPECT_EQ(controller->deadlines().cross_case_reload_count(), reloads) << "read on the window's thread";

  service->add_deadline(id, QStringLiteral("Filing"), local(2030, 2, 1, 10, 0));
  controller->deadlines().reload_cross_case_lists();
  ASSERT_EQ(listed(), 2);
  release.release(threads);
  pool->waitForDone();
  testsupport::drain();
  EXPECT_EQ(listed(), 2) << "the late read showed the lists from before";
  EXPECT_EQ(controller->deadlines().cross_case_reload_count(), reloads + 1);

  // Nothing newer: the read is shown.
  service->add_deadline(id, QStringLiteral("Appeal"), local(2030, 3, 1, 10, 0));
  controller->bind_snapshot(service->snapshot_to_show(id));
  drop_waits();
  testsupport::wait_until([&] { return listed() == 3; }, 10000);
  EXPECT_EQ(listed(), 3);
}

// The tree's reads (its top level at a bind, the folders a reveal opens down to a file)
// run on the connection the panel keeps for its reads: none opens a connection of its own.
TEST_F(PanelControllerTest, TheTreesReadsShareThePanelsKeptConnection) {
  struct TreeHost : WorkspacePanelHost {
    sw::WorkspaceService* service = nullptr;
    sw::WorkspaceService* case_service() override { return service; }
    bool request_cloud_sync() override { return false; }
    void show_cloud_sync_settings() override {}
    void mark_legal_reply_alerts_seen() override {}
  } tree_host;
  tree_host.service = service.get();
  panel->set_host(&tree_host);
  const QString id =
      make_case_with_folder(QStringLiteral("Levi"),
                            {QStringLiteral("a/b/target.pdf"), QStringLiteral("a/c.pdf")}, true)
          .workspace.workspace_id();
  const sw::WorkspaceSnapshot snapshot = service->snapshot_to_show(id);
  controller->bind_snapshot(snapshot);
  drop_waits();
  const std::uint64_t opened = sw::LocalStore::connections_opened();
  panel->documents()->reveal_document_path(tmp.file(QStringLiteral("Levi/a/b/target.pdf")));
  ASSERT_NE(ui_of(panel).documents_tree()->currentItem(), nullptr);
  EXPECT_EQ(ui_of(panel)
                .documents_tree()
                ->currentItem()
                ->data(0, DocumentsTreeWidget::DOC_BARE_LABEL_ROLE)
                .toString(),
            QStringLiteral("target.pdf"));
  controller->bind_snapshot(snapshot);
  panel->documents()->update_documents_if_due();
  EXPECT_EQ(sw::LocalStore::connections_opened(), opened) << "the tree opened a connection of its own";
  drop_waits();
  panel->set_host(nullptr);
}

// An edit the user makes while the bind's read runs is on screen after the bind: the
// read from before it does not take it off the lists.
TEST_F(PanelControllerTest, AnEditMadeWhileABindsReadRunsStaysInTheLists) {
  const QString id = make_case(QStringLiteral("Levi")).workspace.workspace_id();
  controller->bind_snapshot(service->snapshot_to_show(id));
  drop_waits();
  bool shown = false;
  controller->bind_case(id, [&] { shown = true; });
  QThreadPool::globalInstance()->waitForDone();  // read before the edit
  controller->notes().on_add_note(QStringLiteral("Met the judge"));
  controller->tasks().on_add_task(QStringLiteral("Call client"));
  ASSERT_EQ(ui_of(panel).notes_list()->count(), 1);
  testsupport::drain();
  drop_waits();
  EXPECT_TRUE(shown);
  EXPECT_EQ(ui_of(panel).notes_list()->count(), 1);
  EXPECT_EQ(ui_of(panel).tasks_list()->count(), 1);
  EXPECT_FALSE(controller->follow_case_changes()) << "shown with the bind";
}

TEST_F(PanelControllerTest, ReplyCommandsAreRecognised) {
  struct Row {
    const char* text;
    std::optional<const char*> title;
  };
  const Row rows[] = {
      {"Prepare  Reply", ""},
      {"  draft   reply  —  appeal ", "appeal"},
      {"draft reply: answer to motion", "answer to motion"},
      {"Prepare replyXYZ", "XYZ"},
      {"הכן טיוטת תגובה", ""},
      {"הכן תגובה - תגובה לבקשה", "תגובה לבקשה"},
      {"حضّر رد: طلب", "طلب"},
      {"generate reply -- x", "- x"},
      {"GENERATE REPLY：x", "x"},
      {"buy milk", std::nullopt},
      {"   ", std::nullopt},
      {"reply draft", std::nullopt},
  };
  for (const Row& row : rows) {
    const auto got = PanelTasks::parse_generate_reply_task_command(QString::fromUtf8(row.text));
    if (row.title)
      EXPECT_EQ(got, QString::fromUtf8(*row.title)) << row.text;
    else
      EXPECT_FALSE(got) << row.text;
  }
}

TEST_F(PanelControllerTest, ItemHandlersWriteTheBoundCaseAndRefresh) {
  const sw::WorkspaceSnapshot c = make_case(QStringLiteral("Levi"));
  const QString id = c.workspace.workspace_id();
  // Without a bound case nothing is written.
  controller->tasks().on_add_task(QStringLiteral("lost"));
  controller->tasks().on_add_task(QStringLiteral("prepare reply"));
  controller->notes().on_add_note(QStringLiteral("lost"));
  controller->tags().on_add_tag(QStringLiteral("lost"));
  controller->deadlines().on_add_deadline(QStringLiteral("lost"));
  EXPECT_TRUE(service->load_snapshot(id).tasks.isEmpty());
  EXPECT_NE(ui_of(panel).status_label()->text(), QStringLiteral("פותח יצירת טיוטת תגובה..."));

  controller->bind_snapshot(c);
  drop_waits();
  controller->tasks().on_add_task(QStringLiteral("Call client"));
  controller->tasks().on_add_task(QStringLiteral("draft reply: appeal"));  // starts the reply flow instead
  EXPECT_EQ(ui_of(panel).status_label()->text(), QStringLiteral("פותח יצירת טיוטת תגובה..."));
  controller->notes().on_add_note(QStringLiteral("Met the judge"));
  host.anchor = ShownDocument::Anchor{3, 0.2, 0.7};
  controller->tags().on_add_tag(QStringLiteral("Exhibit"));
  controller->tags().on_add_tag(QStringLiteral("Exhibit"));  // same page: kept once
  host.anchor.reset();
  controller->tags().on_add_tag(QStringLiteral("Exhibit"));  // no pages shown: page 1, default point
  ui_of(panel).deadline_time_input()->setTime(QTime(11, 15));
  controller->deadlines().on_add_deadline(QStringLiteral("Hearing"));

  const sw::WorkspaceSnapshot s = service->load_snapshot(id);
  EXPECT_EQ(titles_of_tasks(s), QStringList{QStringLiteral("Call client")});
  ASSERT_EQ(s.notes.size(), 1);
  ASSERT_EQ(s.tags.size(), 2);
  QList<std::tuple<int, double, double>> tags;
  for (const sw::Tag& t : s.tags) tags.append({t.page_number, t.pos_x, t.pos_y});
  std::sort(tags.begin(), tags.end());
  EXPECT_EQ(tags, (QList<std::tuple<int, double, double>>{{1, 0.5, 0.45}, {3, 0.2, 0.7}}));
  ASSERT_EQ(s.deadlines.size(), 1);
  EXPECT_EQ(s.deadlines.first().due_at.to_qdatetime().toTimeZone(QTimeZone("Asia/Jerusalem")).time(),
            QTime(11, 15));
  // The panel shows it all and says it saved.
  EXPECT_EQ(ui_of(panel).tasks_list()->count(), 1);
  EXPECT_EQ(panel->last_snapshot()->tags.size(), 2);
  EXPECT_EQ(panel->last_snapshot()->deadlines.size(), 1);

  // Completing and deleting act on the id, whatever case is bound.
  controller->tasks().on_complete_task(s.tasks.first().task_id);
  controller->notes().on_delete_note(s.notes.first().note_id);
  controller->deadlines().on_toggle_deadline(s.deadlines.first().deadline_id);
  const sw::WorkspaceSnapshot t = service->load_snapshot(id);
  EXPECT_EQ(t.tasks.first().status, sw::TaskStatus::COMPLETED);
  EXPECT_TRUE(t.notes.isEmpty());
  EXPECT_TRUE(t.deadlines.first().is_completed);
  EXPECT_TRUE(host.acknowledged.isEmpty());  // toggling does not tell the monitor
}

// An edit in one section draws that section again and leaves the others as the user
// has them: the row chosen in each other list stays chosen.
TEST_F(PanelControllerTest, AnEditInOneSectionLeavesTheOtherSectionsAsTheUserHasThem) {
  const QString id = make_case(QStringLiteral("Levi")).workspace.workspace_id();
  for (int i = 0; i < 3; ++i) {
    service->add_task(id, QStringLiteral("Task %1").arg(i));
    service->add_note(id, QStringLiteral("Note %1").arg(i));
    service->add_deadline(id, QStringLiteral("Hearing %1").arg(i), local(2030, 1, 1 + i, 10, 0));
  }
  controller->bind_snapshot(service->load_snapshot(id));
  drop_waits();
  const WorkspacePanelProbe ui = ui_of(panel);
  const QList<QListWidget*> lists{ui.tasks_list(), ui.notes_list(), ui.deadlines_list()};
  struct Row {
    const char* what;
    std::function<void()> edit;
    QListWidget* list;
    int rows;
  };
  const Row rows[] = {
      {"a note", [&] { controller->notes().on_add_note(QStringLiteral("Met the judge")); }, ui.notes_list(),
       4},
      {"a task", [&] { controller->tasks().on_add_task(QStringLiteral("Call client")); }, ui.tasks_list(), 4},
      {"a deadline", [&] { controller->deadlines().on_add_deadline(QStringLiteral("Filing")); },
       ui.deadlines_list(), 4},
      {"a tag", [&] { controller->tags().on_add_tag(QStringLiteral("Exhibit")); }, ui.tags_list(), 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (QListWidget* list : lists) list->setCurrentRow(1);
    row.edit();
    EXPECT_EQ(row.list->count(), row.rows);
    for (int i = 0; i < lists.size(); ++i) {
      if (lists[i] == row.list) continue;
      EXPECT_EQ(lists[i]->currentRow(), 1) << "list " << i;
    }
  }
}

// Another window, or a second launch of the program on the same home, changes the
// case this panel shows: the panel's next look at the case's change counters (well
// within a second) shows it, reading again only the part that changed, never the
// whole case; a look that finds nothing new, or the panel's own change, reads nothing.
// The looks share one connection: none opens one of its own.
TEST_F(PanelControllerTest, AChangeMadeElsewhereIsShownAtTheNextLook) {
  const QString id = make_case(QStringLiteral("Levi")).workspace.workspace_id();
  controller->bind_snapshot(service->load_snapshot(id));
  drop_waits();
  EXPECT_TRUE(controller->case_change_timer()->isActive());
  EXPECT_FALSE(controller->follow_case_changes());
  const std::uint64_t opened = sw::LocalStore::connections_opened();
  for (int look = 0; look < 3; ++look) EXPECT_FALSE(controller->follow_case_changes());
  EXPECT_EQ(sw::LocalStore::connections_opened(), opened) << "a look that found nothing opened a connection";

  sw::WorkspaceServiceParts parts;
  parts.store = sw::LocalStore(tmp.file("case.db"));
  sw::WorkspaceService other(std::move(parts));
  const WorkspacePanelProbe ui = ui_of(panel);
  std::optional<sw::Note> note;
  std::optional<sw::Deadline> hearing;
  struct Row {
    const char* what;
    std::function<void()> change;
    std::function<int()> shown;
    int want;
  };
  const Row rows[] = {
      {"a note", [&] { note = other.add_note(id, QStringLiteral("Met the judge")); },
       [&] { return ui.notes_list()->count(); }, 1},
      {"a task", [&] { other.add_task(id, QStringLiteral("Call client")); },
       [&] { return ui.tasks_list()->count(); }, 1},
      {"a deadline",
       [&] { hearing = other.add_deadline(id, QStringLiteral("Hearing"), local(2030, 1, 1, 10, 0)); },
       [&] { return int(panel->last_snapshot()->deadlines.size()); }, 1},
      {"a conflict recorded by another launch's sync",
       [&] {
         sw::DeadlineConflict conflict;
         conflict.deadline_id = conflict.entity_id = hearing->deadline_id;
         conflict.other_title = QStringLiteral("Hearing");
         conflict.other_due_at = local(2029, 12, 1, 10, 0);
         conflict.other_version = 2;
         conflict.other_device_name = QStringLiteral("Office");
         sw::DeadlineConflictRepository(other.store()).put(conflict);
         sw::SyncDeadlineStates(other.store()).mark_conflict(hearing->deadline_id);
       },
       [&] { return int(panel->last_snapshot()->deadline_conflicts.size()); }, 1},
      {"a tag", [&] { other.add_tag(id, QStringLiteral("Exhibit"), 1, 0.5, 0.5); },
       [&] { return ui.tags_list()->count(); }, 1},
      {"the note deleted", [&] { other.delete_note(note->note_id); },
       [&] { return ui.notes_list()->count(); }, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_NE(row.shown(), row.want);
    row.change();
    const quint64 whole_reads = controller->case_reads()->load();
    const std::uint64_t connections = sw::LocalStore::connections_opened();
    EXPECT_TRUE(controller->follow_case_changes());
    EXPECT_EQ(row.shown(), row.want);
    EXPECT_EQ(controller->case_reads()->load(), whole_reads) << "the whole case was read again";
    EXPECT_FALSE(controller->follow_case_changes()) << "shown once";
    EXPECT_EQ(sw::LocalStore::connections_opened(), connections) << "a look opened a connection";
  }
  controller->notes().on_add_note(QStringLiteral("Mine"));
  EXPECT_FALSE(controller->follow_case_changes()) << "the panel's own change is shown already";

  // Nothing is bound: nothing is looked at.
  controller->clear();
  EXPECT_FALSE(controller->case_change_timer()->isActive());
}

// A case that is gone under the window: removed by another process, or its database set
// aside by another launch that started an empty one. The next look says so and leaves
// it; an add whose write fails keeps what was typed in its field and tells why.
TEST_F(PanelControllerTest, ACaseThatIsGoneIsToldAndLeftAndWhatWasTypedThereStays) {
  sw::WorkspaceServiceParts parts;
  parts.store = sw::LocalStore(tmp.file("case.db"));
  sw::WorkspaceService other(std::move(parts));
  const QString db_path = tmp.file("case.db");
  const struct {
    const char* name;
    std::function<void(const QString& id)> gone;
  } rows[] = {
      {"case deleted by another process", [&](const QString& id) { ASSERT_TRUE(other.forget_case(id)); }},
      {"database replaced by an empty one",
       [&](const QString&) {
         const QString fresh = tmp.file("fresh.db");
         {
           sw::WorkspaceServiceParts fresh_parts;
           fresh_parts.store = sw::LocalStore(fresh);
           sw::WorkspaceService started_empty(std::move(fresh_parts));
           ASSERT_TRUE(started_empty.list_workspaces().isEmpty());
         }
         for (const char* side : {"-wal", "-shm"}) QFile::remove(fresh + QLatin1String(side));
         ASSERT_EQ(std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(db_path).constData()),
                   0);
       }},
  };
  const WorkspacePanelProbe ui = ui_of(panel);
  const QString typed = QStringLiteral("Keep me");
  // Each way of adding: type and ask, then what the field (or the add dialog shown
  // again) holds.
  const struct {
    const char* what;
    std::function<void()> add;
    std::function<QString()> field;
  } adds[] = {
      {"look", [] {}, [] { return QString(); }},
      {"a note",
       [&] {
         ui.note_input()->setPlainText(typed);
         ui.note_add_btn()->click();
       },
       [&] { return ui.note_input()->toPlainText(); }},
      {"a task",
       [&] {
         ui.task_input()->setText(typed);
         ui.task_add_btn()->click();
       },
       [&] { return ui.task_input()->text(); }},
      {"a tag",
       [&] {
         ui.tag_input()->setText(typed);
         ui.tag_add_btn()->click();
       },
       [&] { return ui.tag_input()->text(); }},
      {"a deadline",
       [&] {
         prompter.answer_dialog(QDialog::Accepted, [&](QObject* d) {
           ui_of(qobject_cast<AddDeadlineDialog*>(d)).title_edit()->setText(typed);
         });
         ui.add_deadline_btn()->click();
       },
       [&] {
         QString shown;
         prompter.answer_dialog(QDialog::Rejected, [&](QObject* d) {
           shown = ui_of(qobject_cast<AddDeadlineDialog*>(d)).title_edit()->text();
         });
         ui.add_deadline_btn()->click();
         return shown;
       }},
  };
  int n = 0;
  for (const auto& row : rows) {
    for (const auto& add : adds) {
      SCOPED_TRACE(std::string(row.name) + ", " + add.what);
      const QString name = QStringLiteral("Levi %1").arg(++n);
      const QString id = make_case(name).workspace.workspace_id();
      service->add_note(id, QStringLiteral("Met the judge"));
      host.status_texts.clear();
      controller->bind_snapshot(service->load_snapshot(id));
      drop_waits();
      ASSERT_EQ(ui.notes_list()->count(), 1);
      row.gone(id);
      QString told = deadline_tests::en("WS case gone").replace("{name}", panel->shown_name(name));
      if (std::string(add.what) == "look") {
        EXPECT_TRUE(controller->follow_case_changes());
      } else {
        add.add();
        told = deadline_tests::en("WS change not saved").replace("{error}", told);
      }
      EXPECT_FALSE(controller->workspace_id()) << "the case was not left";
      EXPECT_EQ(ui.notes_list()->count(), 0) << "its rows are still shown";
      EXPECT_EQ(ui.status_label()->text(), told);
      EXPECT_EQ(host.status_texts, QStringList{told});
      EXPECT_FALSE(controller->follow_case_changes());
      if (std::string(add.what) != "look") {
        EXPECT_EQ(add.field(), typed) << "what was typed went";
      }
    }
  }
}

// The looks follow the notices of writes to the account's database: a change another
// connection commits is shown soon after, while the slow look alone runs when nothing
// changes and still shows a change whose notice was lost.
TEST_F(PanelControllerTest, AChangeElsewhereIsShownOnTheDatabasesNotice) {
  const QString id = make_case(QStringLiteral("Levi")).workspace.workspace_id();
  controller->bind_snapshot(service->load_snapshot(id));
  drop_waits();
  EXPECT_GE(controller->case_change_timer()->interval(), 2000)
      << "an idle window looks several times a second";
  sw::WorkspaceServiceParts parts;
  parts.store = sw::LocalStore(tmp.file("case.db"));
  sw::WorkspaceService other(std::move(parts));
  const WorkspacePanelProbe ui = ui_of(panel);

  controller->case_change_timer()->stop();  // the notice alone shows it
  other.add_note(id, QStringLiteral("Met the judge"));
  EXPECT_TRUE(testsupport::wait_until([&] { return ui.notes_list()->count() == 1; }, 30000));

  {
    const QSignalBlocker lost(controller->case_database_watcher());
    testsupport::drain();
    controller->case_notice_timer()->stop();
    other.add_task(id, QStringLiteral("Call client"));
    testsupport::drain();
    ASSERT_FALSE(controller->case_notice_timer()->isActive()) << "the notice was not lost";
    controller->case_change_timer()->start(1);  // the slow look, made quick
    EXPECT_TRUE(testsupport::wait_until([&] { return ui.tasks_list()->count() == 1; }, 30000));
  }
}

// A damaged database: the look fails, and its own opens touch the watched files. Their
// notices start no look: the slow look alone tries again, and once a look reads the
// case again a notice starts one as before.
TEST_F(PanelControllerTest, AFailedLookIsTriedAgainByTheSlowLookNotByNotices) {
  const QString id = make_case(QStringLiteral("Levi")).workspace.workspace_id();
  controller->bind_snapshot(service->load_snapshot(id));
  drop_waits();
  const QString db_path = tmp.file("case.db");
  QFile original(db_path);
  ASSERT_TRUE(original.open(QIODevice::ReadOnly));
  const QByteArray bytes = original.readAll();
  original.close();
  // Another program puts a file in the database's place.
  const auto put = [&](const QByteArray& content) {
    const QString next = tmp.file("next.db");
    QFile file(next);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content), content.size());
    file.close();
    ASSERT_EQ(std::rename(QFile::encodeName(next).constData(), QFile::encodeName(db_path).constData()), 0);
  };
  // A notice of the file, as another program or a look's own open would make it.
  const auto notice = [&] {
    controller->case_database_watcher()->addPath(db_path);  // the replaced file, as the look would watch it
    QSignalSpy told(controller->case_database_watcher(), &QFileSystemWatcher::fileChanged);
    QFile file(db_path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    ASSERT_TRUE(told.wait(5000)) << "no notice";
    testsupport::drain();
  };
  controller->case_notice_timer()->stop();
  put(QByteArray(100, 'x') + bytes.mid(100));
  EXPECT_ANY_THROW(controller->follow_case_changes());
  notice();
  EXPECT_FALSE(controller->case_notice_timer()->isActive()) << "a notice after a failed look started a look";
  EXPECT_TRUE(controller->case_change_timer()->isActive()) << "nothing tries again";

  put(bytes);
  EXPECT_NO_THROW(controller->follow_case_changes());
  notice();
  EXPECT_TRUE(controller->case_notice_timer()->isActive()) << "a notice after a look that read the case";
}

// A look while a bind's read of the case runs, or its folders are synced, leaves to
// them what they show: the bind the case as read after the change, with what moved
// since; the sync the tree once its files are linked. A change of the documents the
// sync does not show is shown by a look soon after.
TEST_F(PanelControllerTest, ALookLeavesToABindsReadAndAFolderSyncWhatTheyShow) {
  const sw::WorkspaceSnapshot c = make_case_with_folder(QStringLiteral("Levi"));
  const QString id = c.workspace.workspace_id();
  controller->bind_snapshot(c);
  drop_waits();
  sw::WorkspaceServiceParts parts;
  parts.store = sw::LocalStore(tmp.file("case.db"));
  sw::WorkspaceService other(std::move(parts));
  const WorkspacePanelProbe ui = ui_of(panel);

  controller->bind_case(id);
  QThreadPool::globalInstance()->waitForDone();  // read; shown at the next turn
  other.add_note(id, QStringLiteral("Met the judge"));
  EXPECT_FALSE(controller->follow_case_changes());
  EXPECT_EQ(ui.notes_list()->count(), 0);
  testsupport::drain();
  drop_waits();
  EXPECT_EQ(ui.notes_list()->count(), 1) << "the bind shows what moved since its read";
  EXPECT_FALSE(controller->follow_case_changes());

  // The pool's threads are held: the sync waits in its queue.
  QThreadPool* pool = QThreadPool::globalInstance();
  QSemaphore release;
  const int threads = pool->maxThreadCount();
  for (int i = 0; i < threads; ++i) pool->start([&release] { release.acquire(); });
  controller->folders().start_folder_sync_async();
  ASSERT_TRUE(controller->folders().folder_sync_running());
  const QString brief = tmp.file(QStringLiteral("Levi/brief.pdf"));
  testpdf::PdfBuilder().page({}).write(brief);
  other.link_document(id, brief);
  other.add_task(id, QStringLiteral("Call client"));
  EXPECT_TRUE(controller->follow_case_changes());
  EXPECT_EQ(ui.tasks_list()->count(), 1);
  EXPECT_TRUE(panel->last_snapshot()->documents.isEmpty()) << "the tree was read while the sync ran";
  EXPECT_TRUE(controller->case_notice_timer()->isActive()) << "no look after the sync";
  release.release(threads);
  finish_folder_sync();  // it finds the file linked: nothing of its own to show
  drop_waits();
  controller->follow_case_changes();  // the look after the sync, unless its timer ran it
  EXPECT_EQ(panel->last_snapshot()->documents.size(), 1);
}

TEST_F(PanelControllerTest, BlueprintsApplyOnceAndAskOnlyForACaseWithItems) {
  const sw::WorkspaceSnapshot c = make_case(QStringLiteral("Levi"));
  const QString id = c.workspace.workspace_id();
  controller->bind_snapshot(c);
  drop_waits();
  const auto catalog = service->list_workspace_templates(QStringLiteral("general"));
  ASSERT_GE(catalog.size(), 2);
  const QString first = catalog.at(0).template_id;
  const QString second = catalog.at(1).template_id;

  controller->on_apply_template(first);  // an empty case: no question
  EXPECT_TRUE(prompter.messages().empty());
  EXPECT_EQ(ui_of(panel).status_label()->text(), deadline_tests::en("WS blueprint apply success"));
  const int tasks = service->load_snapshot(id).tasks.size();

  controller->on_apply_template(first);
  EXPECT_EQ(ui_of(panel).status_label()->text(), deadline_tests::en("WS blueprint already applied"));
  EXPECT_EQ(service->load_snapshot(id).tasks.size(), tasks);

  prompter.answer(platform::StdButton::No);
  controller->on_apply_template(second);
  EXPECT_EQ(prompter.messages().size(), 1u);
  EXPECT_EQ(service->load_snapshot(id).tasks.size(), tasks);
}

TEST_F(PanelControllerTest, OrganisingNeedsAPendingDocument) {
  host.pending_path.reset();
  controller->on_create_workspace();
  EXPECT_EQ(ui_of(panel).status_label()->text(), deadline_tests::en("WS create workspace no document"));
  EXPECT_EQ(host.organize_prompts, 0);
  host.pending_path = QStringLiteral("/tmp/doc.pdf");
  controller->on_create_workspace();
  EXPECT_EQ(host.organize_prompts, 1);
}

}  // namespace
