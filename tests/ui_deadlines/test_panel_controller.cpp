// The workspace panel's controller on a real panel, a fresh case database and a
// fake window: binding and the light refresh, the cross-case lists and their
// actions, the folder watch and background sync, and the case item handlers.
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

// Lets the background folder sync finish and its result arrive.
void finish_folder_sync() {
  QThreadPool::globalInstance()->waitForDone();
  testsupport::drain();
}

QStringList titles_of_tasks(const sw::WorkspaceSnapshot& s) {
  QStringList out;
  for (const sw::Task& t : s.tasks) out << t.title;
  return out;
}

// ---------------------------------------------------------------- binding and refresh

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

// ---------------------------------------------------------------- Today's Work actions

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
  sw::LegalReplyReadyStore store = service->legal_reply_ready_store();
  store.add(QStringLiteral("local:a:b.docx"), QStringLiteral("c1"), tmp.write("b.docx", "x"),
            QStringLiteral("T"));
  ASSERT_EQ(store.list_active().size(), 1);

  controller->deadlines().on_dismiss_todays_work(QString(), QString());
  EXPECT_TRUE(host.acknowledged.isEmpty());

  controller->deadlines().on_dismiss_todays_work(QStringLiteral("legal_reply_ready:c1:local:a:b.docx"),
                                                 QStringLiteral("s"));
  EXPECT_TRUE(store.list_active().isEmpty());
  EXPECT_TRUE(host.acknowledged.isEmpty());

  controller->deadlines().on_dismiss_todays_work(QStringLiteral("deadline:c1:d1"), QStringLiteral("s"));
  EXPECT_EQ(host.acknowledged, QStringList{QStringLiteral("d1")});
}

TEST_F(PanelControllerTest, CancellingAsksAndNoKeepsTheReminder) {
  const sw::WorkspaceSnapshot c = make_case(QStringLiteral("Levi"));
  const sw::Deadline d =
      service->add_deadline(c.workspace.workspace_id(), QStringLiteral("File"), local(2030, 1, 1, 10, 0));
  prompter.answer(platform::StdButton::No);
  controller->deadlines().on_cancel_todays_work_deadline(QStringLiteral("  ") + d.deadline_id);
  EXPECT_EQ(prompter.last_message().default_button, platform::StdButton::No);
  EXPECT_TRUE(service->deadline_repository().get(d.deadline_id));
  prompter.answer(platform::StdButton::Yes);
  controller->deadlines().on_cancel_todays_work_deadline(d.deadline_id);
  EXPECT_FALSE(service->deadline_repository().get(d.deadline_id));
  EXPECT_EQ(host.acknowledged, QStringList{d.deadline_id});
}

// The picked wall-clock time is kept whatever the offset was when the dialog opened.
TEST_F(PanelControllerTest, ReschedulingAcrossDaylightSavingKeepsThePickedLocalTime) {
  // A zone with daylight saving, whatever the test before left; given back at the end.
  struct ZoneForTheTest {
    bool was_set = qEnvironmentVariableIsSet("TZ");
    QByteArray before = qgetenv("TZ");
    ZoneForTheTest() {
      qputenv("TZ", "Asia/Jerusalem");
      tzset();
    }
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
    QDateTime picked;  // local wall-clock
  };
  const QTimeZone zone("Asia/Jerusalem");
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
    clock.clock().set_now(row.now);
    const sw::Deadline d = service->add_deadline(c.workspace.workspace_id(), QStringLiteral("File"), row.due);
    QDateTime shown;
    prompter.answer_dialog(QDialog::Accepted, [&](QObject* dialog) {
      auto* editor = dialog->findChild<QDateTimeEdit*>(QStringLiteral("wsRescheduleEdit"));
      ASSERT_NE(editor, nullptr);
      shown = editor->dateTime();
      if (row.picked.isValid()) editor->setDateTime(row.picked);
    });
    controller->deadlines().on_reschedule_todays_work_deadline(d.deadline_id);
    EXPECT_EQ(shown.time(), row.due.to_qdatetime().toTimeZone(zone).time()) << row.what;
    const QDateTime expected_local = row.picked.isValid() ? row.picked : shown;
    const UtcTime stored = service->deadline_repository().get(d.deadline_id)->due_at;
    const QDateTime stored_local = stored.to_qdatetime().toTimeZone(zone);
    EXPECT_EQ(stored_local.date(), expected_local.date()) << row.what;
    EXPECT_EQ(stored_local.time(), expected_local.time()) << row.what;
    // Reopened, the dialog shows the same local time again.
    QDateTime reopened;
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
      sw::Deadline incoming = *service->deadline_repository().get(d.deadline_id);
      incoming.is_completed = row.completed_elsewhere;
      incoming.due_at = row.due_elsewhere;
      incoming.version += 1;
      incoming.sync_state = sw::SyncState::SYNCED;
      service->deadline_repository().save(incoming, {false, false});
      dialog->findChild<QDateTimeEdit*>(QStringLiteral("wsRescheduleEdit"))
          ->setDateTime(QDateTime(QDate(2030, 2, 3), QTime(14, 30)));
    });
    const size_t told = prompter.messages().size();
    controller->deadlines().on_reschedule_todays_work_deadline(d.deadline_id);
    const sw::Deadline after = *service->deadline_repository().get(d.deadline_id);
    EXPECT_EQ(after.is_completed, row.completed_elsewhere);
    EXPECT_EQ(after.due_at, row.due_elsewhere);
    ASSERT_EQ(prompter.messages().size(), told + 1) << "the user was not told";
    EXPECT_EQ(prompter.last_message().text, deadline_tests::en("WS todays work reschedule changed"));
  }
}

// ---------------------------------------------------------------- folder watch and sync

TEST_F(PanelControllerTest, WatchListHoldsRootsAndTheirVisibleSubFoldersOnce) {
  const sw::WorkspaceSnapshot c = make_case_with_folder(QStringLiteral("Case"));
  const QString id = c.workspace.workspace_id();
  tmp.mkdir(QStringLiteral("Case/Letters/Deep"));
  tmp.mkdir(QStringLiteral("Case/.cache"));
  tmp.mkdir(QStringLiteral("Linked/Sub"));
  tmp.mkdir(QStringLiteral("Gone"));
  ASSERT_TRUE(service->register_folder_to_workspace(id, tmp.file(QStringLiteral("Linked"))));
  ASSERT_TRUE(service->register_folder_to_workspace(id, tmp.file(QStringLiteral("Gone"))));
  // A link to the case folder's own sub-folder is watched once.
  ASSERT_TRUE(service->register_folder_to_workspace(id, tmp.file(QStringLiteral("Case/Letters"))));
  QDir(tmp.file(QStringLiteral("Gone"))).removeRecursively();

  const auto canon = [&](const char* rel) {
    return QFileInfo(tmp.file(QString::fromUtf8(rel))).canonicalFilePath();
  };
  // Roots in order (case folder, then links), each followed by its direct visible sub-folders.
  const QStringList expected{canon("Case"), canon("Case/Letters"), canon("Linked"), canon("Linked/Sub"),
                             canon("Case/Letters/Deep")};
  EXPECT_EQ(PanelFolderWatch::case_folder_watch_list(*service, id).join(QLatin1Char('\n')),
            expected.join(QLatin1Char('\n')));

  controller->bind_snapshot(c);
  QStringList watched = controller->folders().folder_watcher()->directories();
  watched.sort();
  // And the folder above the roots, where a root's own rename shows.
  QStringList sorted = expected;
  sorted << QFileInfo(canon("Case")).absolutePath();
  sorted.sort();
  EXPECT_EQ(watched.join(QLatin1Char('\n')), sorted.join(QLatin1Char('\n')));
  EXPECT_TRUE(PanelFolderWatch::case_folder_watch_list(
                  *service, make_case(QStringLiteral("x")).workspace.workspace_id())
                  .isEmpty());
}

TEST_F(PanelControllerTest, ABurstOfChangesStartsOneSyncAndTheSyncsOwnChangesNone) {
  const sw::WorkspaceSnapshot c = make_case_with_folder(QStringLiteral("Case"));
  controller->bind_snapshot(c);
  drop_waits();  // not the first sync: the burst's

  for (int i = 0; i < 10; ++i) {
    tmp.write(QStringLiteral("Case/f%1.pdf").arg(i), QByteArray("%PDF-1.4 ") + QByteArray::number(i));
    controller->folders().on_case_folder_changed(tmp.file(QStringLiteral("Case")));
  }
  EXPECT_EQ(controller->folders().folder_syncs_started(), 0);
  EXPECT_TRUE(controller->folders().folder_watch_timer()->isActive());
  EXPECT_EQ(controller->folders().folder_watch_timer()->interval(), 1600);
  controller->folders().folder_watch_timer()->setInterval(0);
  testsupport::drain();
  EXPECT_EQ(controller->folders().folder_syncs_started(), 1);
  EXPECT_TRUE(controller->folders().folder_watch_muted());

  // Changes during the sync and until the unmute count for nothing.
  controller->folders().folder_watch_timer()->setInterval(1600);
  controller->folders().on_case_folder_changed(tmp.file(QStringLiteral("Case")));
  EXPECT_FALSE(controller->folders().folder_watch_timer()->isActive());
  finish_folder_sync();
  EXPECT_FALSE(controller->folders().folder_sync_running());
  controller->folders().on_case_folder_changed(tmp.file(QStringLiteral("Case")));
  EXPECT_FALSE(controller->folders().folder_watch_timer()->isActive());
  EXPECT_EQ(run_waits(), std::vector<int>{700});
  EXPECT_FALSE(controller->folders().folder_watch_muted());
  controller->folders().on_case_folder_changed(tmp.file(QStringLiteral("Case")));
  EXPECT_TRUE(controller->folders().folder_watch_timer()->isActive());
  EXPECT_EQ(controller->folders().folder_syncs_started(), 1);
  EXPECT_EQ(service->load_snapshot(c.workspace.workspace_id()).documents.size(), 10);
  // The tree shows what the sync linked.
  EXPECT_EQ(panel->last_snapshot()->documents.size(), 10);
}

// A file another window or process linked before this window's sync looked (its save
// brought back a file deleted here): the sync links nothing, and the tree lists it all
// the same, as it lists a file that went.
TEST_F(PanelControllerTest, AFolderChangeShowsFilesLinkedElsewhere) {
  // The tree lists the case's folders through the window's case service.
  struct ServiceHost : WorkspacePanelHost {
    sw::WorkspaceService* service = nullptr;
    bool request_cloud_sync() override { return false; }
    void show_cloud_sync_settings() override {}
    void mark_legal_reply_alerts_seen() override {}
    sw::WorkspaceService* case_service() override { return service; }
  } panel_host;
  panel_host.service = service.get();
  panel->set_host(&panel_host);
  const sw::WorkspaceSnapshot c =
      make_case_with_folder(QStringLiteral("Case"), {QStringLiteral("first.pdf")});
  const QString id = c.workspace.workspace_id();
  controller->bind_snapshot(c);
  run_waits();
  finish_folder_sync();
  run_waits();
  ASSERT_FALSE(controller->folders().folder_watch_muted());
  DocumentsTreeWidget* tree = ui_of(panel).documents_tree();
  ASSERT_GT(tree->topLevelItemCount(), 0);
  tree->topLevelItem(0)->setExpanded(true);
  const auto listed = [&] {
    QStringList names;
    QTreeWidgetItem* root = tree->topLevelItem(0);
    for (int i = 0; root && i < root->childCount(); ++i)
      names << root->child(i)->data(0, DocumentsTreeWidget::DOC_BARE_LABEL_ROLE).toString();
    names.sort();
    return names.join(QLatin1Char(' '));
  };
  ASSERT_EQ(listed(), QStringLiteral("first.pdf"));

  const QString file = tmp.file(QStringLiteral("Case/back.pdf"));
  testpdf::PdfBuilder().labelled_page(QStringLiteral("Back")).write(file);
  service->link_document(id, file);
  const struct {
    const char* name;
    std::function<void()> change;
    const char* listed;
  } rows[] = {{"linked by another process", [] {}, "back.pdf first.pdf"},
              {"deleted by another program", [&] { ASSERT_TRUE(QFile::remove(file)); }, "first.pdf"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.change();
    const int syncs = controller->folders().folder_syncs_started();
    controller->folders().on_case_folder_changed(tmp.file(QStringLiteral("Case")));
    controller->folders().folder_watch_timer()->setInterval(0);
    testsupport::drain();
    ASSERT_EQ(controller->folders().folder_syncs_started(), syncs + 1);
    finish_folder_sync();
    run_waits();
    EXPECT_EQ(listed(), QString::fromUtf8(row.listed));
  }
  panel->set_host(nullptr);
}

// A sync's result belongs to the binding it started under. The same case bound
// again after the account changed, as it was before the sync, must not show the
// sync's document; the same case bound again by a save or a tab switch (possibly
// read half-way through the sync) must.
TEST_F(PanelControllerTest, ASyncResultReachesOnlyTheBindingItStartedUnder) {
  const struct {
    const char* label;
    const char* folder;
    bool account_changed;
    qsizetype shown;
  } rows[] = {{"account changed, then the case bound again", "A", true, 0},
              {"the same case bound again", "B", false, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const sw::WorkspaceSnapshot a = make_case_with_folder(QString::fromLatin1(row.folder));
    const QString id = a.workspace.workspace_id();
    testpdf::PdfBuilder().page({}).write(tmp.file(QString::fromLatin1(row.folder) + "/one.pdf"));
    controller->bind_snapshot(a);
    drop_waits();
    const sw::WorkspaceSnapshot before_sync = service->load_snapshot(id, std::nullopt, false, false);
    ASSERT_TRUE(before_sync.documents.isEmpty());
    controller->folders().start_folder_sync_async();
    QThreadPool::globalInstance()->waitForDone();  // the result waits in the queue
    ASSERT_EQ(service->load_snapshot(id, std::nullopt, false, false).documents.size(), 1)
        << "the sync linked nothing";

    if (row.account_changed) controller->rebind_service(service);
    controller->bind_snapshot(before_sync);
    drop_waits();
    // The case-change looks show the linked file in their own time (on a loaded machine
    // within the drain): only the sync's result may reach the panel here.
    controller->case_change_timer()->stop();
    const QSignalBlocker no_notices(controller->case_database_watcher());
    controller->case_notice_timer()->stop();
    testsupport::drain();
    EXPECT_FALSE(controller->folders().folder_sync_running());
    EXPECT_EQ(panel->last_snapshot()->documents.size(), row.shown);
  }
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

// A save shows its case read without the missing-file check; the sync its bind starts
// marks a file that went meanwhile, and the panel stops listing it.
TEST_F(PanelControllerTest, TheSyncAfterABindMarksAFileThatWentSinceTheCaseWasRead) {
  const sw::WorkspaceSnapshot c = make_case_with_folder(QStringLiteral("Case"));
  const QString id = c.workspace.workspace_id();
  const QString loose = tmp.file(QStringLiteral("elsewhere/loose.pdf"));
  QDir().mkpath(QFileInfo(loose).path());
  testpdf::PdfBuilder().page({}).write(loose);
  service->link_document(id, loose);
  ASSERT_TRUE(QFile::remove(loose));

  const sw::WorkspaceSnapshot unchecked = service->load_snapshot(id, std::nullopt, false, false);
  ASSERT_EQ(unchecked.documents.size(), 1);
  controller->bind_snapshot(unchecked);
  run_waits();
  finish_folder_sync();
  EXPECT_TRUE(service->load_snapshot(id, std::nullopt, false, false).documents.isEmpty());
  EXPECT_TRUE(panel->last_snapshot()->documents.isEmpty());
}

// A sync reads the case for the tree off the window's thread. When the window read
// the case itself after that read began (an edit of its own), the sync's older read
// would bring back what the window has since shown: the case is read again instead.
TEST_F(PanelControllerTest, ASyncsReadOfTheCaseIsShownUnlessTheWindowReadTheCaseSince) {
  const sw::WorkspaceSnapshot c = make_case_with_folder(QStringLiteral("Case"));
  const QString id = c.workspace.workspace_id();
  controller->bind_snapshot(c);
  run_waits();
  finish_folder_sync();
  const sw::WorkspaceSnapshot read_by_sync = service->snapshot_to_show(id);
  ASSERT_TRUE(read_by_sync.documents.isEmpty());
  const QString file = tmp.file(QStringLiteral("Case/brief.pdf"));
  testpdf::PdfBuilder().page({}).write(file);
  service->link_document(id, file);

  const struct {
    const char* name;
    bool window_read_since;
    qsizetype shown;
  } rows[] = {{"nothing read since: the sync's read", false, 0},
              {"the window read since: read again", true, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const quint64 reads_before = controller->case_reads()->load();
    if (row.window_read_since) controller->refresh(false);
    ASSERT_TRUE(controller->show_synced_documents(id, read_by_sync, reads_before));
    EXPECT_EQ(panel->last_snapshot()->documents.size(), row.shown);
  }
}

TEST_F(PanelControllerTest, AnExternalRenameRepointsTheOpenDocument) {
  const sw::WorkspaceSnapshot c = make_case_with_folder(QStringLiteral("Case"));
  const QString old_path = tmp.file(QStringLiteral("Case/brief.pdf"));
  testpdf::PdfBuilder().page({}).write(old_path);
  service->sync_folder_documents_to_case(c.workspace.workspace_id());
  controller->bind_snapshot(c);
  drop_waits();
  host.current_path = old_path;
  host.original_path = old_path;

  const QString new_path = tmp.file(QStringLiteral("Case/brief renamed.pdf"));
  ASSERT_TRUE(QFile::rename(old_path, new_path));
  controller->folders().sync_after_external_folder_change();
  finish_folder_sync();
  const std::vector<int> delays = run_waits();
  EXPECT_NE(std::find(delays.begin(), delays.end(), 900), delays.end());
  EXPECT_EQ(host.current_path, new_path);
  EXPECT_EQ(host.original_path, new_path);
  EXPECT_EQ(host.pending_path, new_path);
  EXPECT_EQ(host.renamed_to, QStringList{new_path});
}

// Another program renames, moves or deletes the bound case's folder. The case follows
// its folder where its marker is (beside its old place, or below the nearest folder
// still there), the documents open from it follow their files, and a folder that is
// nowhere, or found twice, is told.
TEST_F(PanelControllerTest, TheCaseFollowsItsFolderMovedByAnotherProgramOrTellsItIsGone) {
  const auto canon = [&](const QString& relative) {
    return QFileInfo(tmp.file(relative)).canonicalFilePath();
  };
  const struct {
    const char* name;
    const char* parent;
    std::function<void(const QString& parent)> change;
    const char* found;  // the case's folder afterwards, under the temporary folder; "" when gone
    bool seen;          // the folder watch is told (not of a move two levels up)
    // Told gone first, then moved back within reach: the watch is told and the case follows.
    std::function<void(const QString& parent)> back = {};
  } rows[] = {
      {"renamed", "r0", [&](const QString& p) { ASSERT_TRUE(QDir(tmp.file(p)).rename("Case", "Case 2")); },
       "r0/Case 2", true},
      {"its parent renamed too", "r1",
       [&](const QString& p) { ASSERT_TRUE(QDir(tmp.file(".")).rename(p, p + " moved")); }, "r1 moved/Case",
       false},
      {"deleted", "r2",
       [&](const QString& p) { ASSERT_TRUE(QDir(tmp.file(p + "/Case")).removeRecursively()); }, "", true},
      {"renamed beside a copy", "r3",
       [&](const QString& p) {
         ASSERT_TRUE(QDir(tmp.file(p)).rename("Case", "Case 2"));
         ASSERT_TRUE(QDir().mkpath(tmp.file(p + "/Case copy")));
         ASSERT_TRUE(
             QFile::copy(tmp.file(p + "/Case 2/.tolvan-case"), tmp.file(p + "/Case copy/.tolvan-case")));
       },
       "", true},
      {"gone, then back within reach", "r4",
       [&](const QString& p) {
         ASSERT_TRUE(QDir().mkpath(tmp.file(p + "/a/b")));
         ASSERT_TRUE(QDir(tmp.file(p)).rename("Case", "a/b/Case"));
       },
       "r4/a/Case", true,
       [&](const QString& p) { ASSERT_TRUE(QDir(tmp.file(p)).rename("a/b/Case", "a/Case")); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const QString parent = QString::fromLatin1(row.parent);
    const sw::WorkspaceSnapshot c = make_case_with_folder(parent + "/Case");
    const QString id = c.workspace.workspace_id();
    ASSERT_TRUE(QFileInfo::exists(tmp.file(parent + "/Case/.tolvan-case")));
    // Each row's files have bytes of their own: a digest names one file.
    testpdf::PdfBuilder().labelled_page(parent + " brief").write(tmp.file(parent + "/Case/brief.pdf"));
    tmp.mkdir(parent + "/Case/sub");
    testpdf::PdfBuilder().labelled_page(parent + " annex").write(tmp.file(parent + "/Case/sub/annex.pdf"));
    service->sync_folder_documents_to_case(id);
    const QString old_root = *sw::get_folder_path(service->get_workspace(id)->metadata.description);
    const QString shown = canon(parent + "/Case/brief.pdf");
    const QString background = canon(parent + "/Case/sub/annex.pdf");
    controller->bind_snapshot(c);
    run_waits();
    finish_folder_sync();
    run_waits();
    host = FakePanelHost();
    host.open_document = true;
    host.current_path = host.original_path = shown;
    host.background_paths = {background};

    QSignalSpy changed(controller->folders().folder_watcher(), &QFileSystemWatcher::directoryChanged);
    row.change(parent);
    if (row.seen) {
      EXPECT_TRUE(changed.wait(5000)) << "the folder watch was not told";
      EXPECT_TRUE(controller->folders().folder_watch_timer()->isActive()) << "the change was not taken";
    }
    controller->folders().folder_watch_timer()->stop();
    controller->folders().sync_after_external_folder_change();
    finish_folder_sync();
    run_waits();
    if (row.back) {
      EXPECT_FALSE(service->get_case_folder_path(id));
      EXPECT_EQ(host.status_texts, QStringList{deadline_tests::en("WS case folder gone")
                                                   .replace("{name}", QFileInfo(old_root).fileName())
                                                   .replace("{path}", old_root)});
      host.status_texts.clear();
      row.back(parent);
      EXPECT_TRUE(changed.wait(5000)) << "nothing watches where the folder came back";
      EXPECT_TRUE(controller->folders().folder_watch_timer()->isActive()) << "the change was not taken";
      controller->folders().folder_watch_timer()->stop();
      controller->folders().sync_after_external_folder_change();
      finish_folder_sync();
      run_waits();
    }

    const QString found = *row.found ? canon(QString::fromUtf8(row.found)) : QString();
    EXPECT_EQ(service->get_case_folder_path(id).value_or(QString()), found);
    QString told;
    if (!found.isEmpty()) {
      EXPECT_EQ(host.current_path, found + "/brief.pdf");
      const std::pair<QString, QString> followed(background, found + "/sub/annex.pdf");
      EXPECT_NE(std::find(host.followed_elsewhere.begin(), host.followed_elsewhere.end(), followed),
                host.followed_elsewhere.end())
          << "the background tab did not follow";
      told = deadline_tests::en("WS case folder moved")
                 .replace("{name}", QFileInfo(found).fileName())
                 .replace("{path}", found);
    } else {
      EXPECT_EQ(host.current_path, shown) << "nothing to follow";
      EXPECT_TRUE(host.followed_elsewhere.empty());
      told = deadline_tests::en("WS case folder gone")
                 .replace("{name}", QFileInfo(old_root).fileName())
                 .replace("{path}", old_root);
    }
    EXPECT_EQ(ui_of(panel).status_label()->text(), told);
    EXPECT_EQ(host.status_texts, QStringList{told});
  }
}

// A file moved by another program into another case's folder: the sync of the bound
// case does not see it there, yet the background tab that holds it follows it, so its
// save writes the file where it now is instead of asking where to save. So too when
// the move is seen while the watch is muted just after a sync, or when another sync
// starts (the case bound again, its first sync) while the change waits for its debounce.
TEST_F(PanelControllerTest, ADocumentWhoseFileWentToAnotherCasesFolderFollowsIt) {
  enum class Moment { Listening, MutedAfterSync, CaseBoundAgain, FirstSync };
  const struct {
    const char* label;
    Moment moment;
  } rows[] = {
      {"the watch listening", Moment::Listening},
      {"the watch muted just after a sync", Moment::MutedAfterSync},
      {"the case bound again while the change waits", Moment::CaseBoundAgain},
      {"the case's first sync starting while the change waits", Moment::FirstSync},
  };
  QTimer* debounce = controller->folders().folder_watch_timer();
  // The debounce's call, made at once; then the syncs and waits until nothing is left.
  const auto settle = [&] {
    for (int i = 0; i < 4; ++i) {
      finish_folder_sync();
      run_waits();
      if (debounce->isActive()) {
        debounce->stop();
        controller->folders().sync_after_external_folder_change();
      }
    }
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const QString a_dir = QStringLiteral("A%1").arg(n);
    const QString b_dir = QStringLiteral("B%1").arg(n);
    const QString c_dir = QStringLiteral("C%1").arg(n++);
    const sw::WorkspaceSnapshot a = make_case_with_folder(a_dir);
    make_case_with_folder(b_dir);
    make_case_with_folder(c_dir);
    tmp.mkdir(b_dir + "/sub");
    // Each row's files have bytes of their own: a digest names one file.
    testpdf::PdfBuilder().labelled_page(a_dir + " brief").write(tmp.file(a_dir + "/brief.pdf"));
    // Another file of the same name elsewhere is not taken for it.
    testpdf::PdfBuilder().labelled_page(c_dir + " other").write(tmp.file(c_dir + "/brief.pdf"));
    service->sync_folder_documents_to_case(a.workspace.workspace_id());
    const QString old_path = QFileInfo(tmp.file(a_dir + "/brief.pdf")).canonicalFilePath();
    const QString a_root = QFileInfo(tmp.file(a_dir)).canonicalFilePath();
    host.followed_elsewhere.clear();
    host.background_paths = {old_path};
    controller->bind_snapshot(a);
    if (row.moment != Moment::FirstSync) {
      run_waits();
      finish_folder_sync();
      run_waits();
    }
    if (row.moment == Moment::MutedAfterSync) {
      controller->folders().start_folder_sync_async();
      finish_folder_sync();  // its unmute waits
      ASSERT_FALSE(controller->folders().folder_sync_running());
      ASSERT_TRUE(controller->folders().folder_watch_muted());
    }

    const QString new_path = QFileInfo(tmp.file(b_dir)).canonicalFilePath() + "/sub/brief.pdf";
    ASSERT_TRUE(QFile::rename(old_path, new_path));
    switch (row.moment) {
      case Moment::Listening:
        controller->folders().sync_after_external_folder_change();
        break;
      case Moment::MutedAfterSync:
        // Seen while muted: no debounce runs now; the unmute after the sync starts it.
        controller->folders().on_case_folder_changed(a_root);
        EXPECT_FALSE(debounce->isActive());
        break;
      case Moment::CaseBoundAgain:
        controller->folders().on_case_folder_changed(a_root);
        ASSERT_TRUE(debounce->isActive());
        controller->bind_snapshot(service->load_snapshot(a.workspace.workspace_id()));
        EXPECT_TRUE(debounce->isActive()) << "binding the case again dropped the waiting change";
        break;
      case Moment::FirstSync:
        controller->folders().on_case_folder_changed(a_root);
        ASSERT_TRUE(debounce->isActive());
        // The bind's first sync comes before the debounce ends.
        ASSERT_FALSE(waits.empty());
        run_waits();
        ASSERT_TRUE(controller->folders().folder_sync_running());
        break;
    }
    settle();
    EXPECT_FALSE(host.followed_elsewhere.empty()) << "the tab stayed on the old place";
    for (const auto& followed : host.followed_elsewhere) EXPECT_EQ(followed, std::pair(old_path, new_path));
  }
}

// ---------------------------------------------------------------- case items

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

// A second instance on the same home changed the deadline after this panel showed it:
// a toggle asks for the opposite of what the panel shows, so a deadline the other one
// already completed (or reopened) stays as it is, and the list catches up.
TEST_F(PanelControllerTest, ToggleOfADeadlineChangedByAnotherInstanceKeepsItsChange) {
  const sw::WorkspaceSnapshot c = make_case(QStringLiteral("Levi"));
  const QString id = c.workspace.workspace_id();
  for (const bool completed_elsewhere : {true, false}) {
    SCOPED_TRACE(completed_elsewhere ? "completed by the other" : "reopened by the other");
    const sw::Deadline d = service->add_deadline(id, QStringLiteral("File"), local(2030, 1, 1, 10, 0));
    if (!completed_elsewhere) service->toggle_deadline(d.deadline_id);
    controller->bind_snapshot(service->load_snapshot(id));
    drop_waits();

    sw::WorkspaceServiceParts parts;
    parts.store = sw::LocalStore(tmp.file("case.db"));
    sw::WorkspaceService other(std::move(parts));
    other.toggle_deadline(d.deadline_id);

    controller->deadlines().on_toggle_deadline(d.deadline_id);
    EXPECT_EQ(service->deadline_repository().get(d.deadline_id)->is_completed, completed_elsewhere);
    bool shown_done = !completed_elsewhere;
    for (const sw::Deadline& shown : panel->last_snapshot()->deadlines)
      if (shown.deadline_id == d.deadline_id) shown_done = shown.is_completed;
    EXPECT_EQ(shown_done, completed_elsewhere);

    // Asked again, on a list that is now up to date, it toggles.
    controller->deadlines().on_toggle_deadline(d.deadline_id);
    EXPECT_EQ(service->deadline_repository().get(d.deadline_id)->is_completed, !completed_elsewhere);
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

// A tag added in one window is drawn there at once from the tags alone, and another
// window of the account shows it in its list and on its pages at its next look; a later
// drawing of another part (a note) keeps the tags and their count as they are.
TEST_F(PanelControllerTest, ATagAddedInOneWindowShowsInEveryWindowsListAndBadges) {
  struct Pages : TagOverlayHost {
    QGraphicsScene scene;
    QList<QRectF> page_rects() const override { return {QRectF(0, 0, 100, 200), QRectF(0, 210, 100, 200)}; }
    QGraphicsScene* page_scene() const override { return const_cast<QGraphicsScene*>(&scene); }
    QColor primary_color() const override { return {}; }
    double render_scale() const override { return 2.0; }
    void scroll_to_page(int, bool) override {}
    void ensure_visible(const QRectF&, int, int) override {}
  } pages, other_pages;
  const QString id = make_case(QStringLiteral("Levi")).workspace.workspace_id();
  TagOverlayController overlay(pages, service);
  controller->tags().set_overlay(&overlay);
  controller->bind_snapshot(service->load_snapshot(id));
  drop_waits();

  // The other window: its own panel, controller and service on the same database.
  sw::WorkspaceServiceParts parts;
  parts.store = sw::LocalStore(tmp.file("case.db"));
  auto other_service = std::make_shared<sw::WorkspaceService>(std::move(parts));
  FakePanelHost other_host;
  WorkspacePanel other_panel(deadline_tests::english(), nullptr, QStringLiteral("en"));
  auto* other = new WorkspacePanelController(&other_panel, other_service, {}, &other_host);
  other->set_shown_document(&other_host.shown);
  other->run_later = [](int, std::function<void()>) {};
  TagOverlayController other_overlay(other_pages, other_service);
  other->tags().set_overlay(&other_overlay);
  other->bind_snapshot(other_service->load_snapshot(id));

  const quint64 whole_reads = controller->case_reads()->load();
  controller->tags().on_add_tag(QStringLiteral("Exhibit"));
  EXPECT_EQ(ui_of(panel).tags_list()->count(), 1);
  EXPECT_EQ(panel->count_of(QStringLiteral("tags")), 1);
  EXPECT_EQ(overlay.marker_ids().size(), 1);
  EXPECT_EQ(ui_of(panel).status_label()->text(), deadline_tests::en("Saved just now"));
  EXPECT_EQ(controller->case_reads()->load(), whole_reads + 1) << "one read of the tags, counted";

  EXPECT_TRUE(other->follow_case_changes());
  EXPECT_EQ(ui_of(&other_panel).tags_list()->count(), 1);
  EXPECT_EQ(other_overlay.marker_ids().size(), 1);

  other->notes().on_add_note(QStringLiteral("Met the judge"));
  EXPECT_TRUE(controller->follow_case_changes());
  EXPECT_EQ(ui_of(panel).notes_list()->count(), 1);
  EXPECT_EQ(ui_of(panel).tags_list()->count(), 1);
  EXPECT_EQ(panel->count_of(QStringLiteral("tags")), 1);
  EXPECT_EQ(panel->last_snapshot()->tags.size(), 1);
  EXPECT_EQ(overlay.marker_ids().size(), 1);

  controller->tags().on_delete_tag(service->load_snapshot(id).tags.at(0).tag_id);
  EXPECT_EQ(ui_of(panel).tags_list()->count(), 0);
  EXPECT_EQ(overlay.marker_ids().size(), 0);
  EXPECT_TRUE(other->follow_case_changes());
  EXPECT_EQ(ui_of(&other_panel).tags_list()->count(), 0);
  EXPECT_EQ(other_overlay.marker_ids().size(), 0);
  controller->tags().set_overlay(nullptr);
  other->tags().set_overlay(nullptr);
}

TEST_F(PanelControllerTest, WorkflowStatusSilencesTheDeadlineAndStatusSetsTheCase) {
  const sw::WorkspaceSnapshot c = make_case(QStringLiteral("Levi"));
  const QString id = c.workspace.workspace_id();
  const sw::Deadline d = service->add_deadline(id, QStringLiteral("File"), local(2030, 1, 1, 10, 0));
  controller->bind_snapshot(c);
  drop_waits();
  struct Row {
    const char* status;
    bool done;
  };
  for (const Row& row : {Row{"filed", true}, Row{"draft", false}, Row{"closed", true}}) {
    controller->deadlines().on_deadline_workflow_status_changed(d.deadline_id, QString::fromUtf8(row.status));
    EXPECT_EQ(service->deadline_repository().get(d.deadline_id)->is_completed, row.done) << row.status;
  }
  EXPECT_EQ(host.acknowledged.size(), 3);
  controller->deadlines().on_deadline_workflow_status_changed(QStringLiteral("nope"),
                                                              QStringLiteral("filed"));
  EXPECT_EQ(host.acknowledged.size(), 3);

  const sw::WorkspaceSnapshot other = make_case(QStringLiteral("Other"));
  controller->on_case_status_changed(other.workspace.workspace_id(), QStringLiteral("closed"));
  EXPECT_EQ(ui_of(panel).status_label()->text(), deadline_tests::en("WS case status updated"));
  const std::optional<sw::Workspace> stored = service->get_workspace(other.workspace.workspace_id());
  ASSERT_TRUE(stored);
  EXPECT_EQ(sw::get_case_status(stored->metadata.description), QStringLiteral("closed"));
}

// A tag typed in the Tags section lands on the page in view, at the view's point, and
// the list and its count show it; a page added since the save takes none and says why.
TEST_F(PanelControllerTest, TagTypedInTheSectionLandsOnThePageInView) {
  const sw::WorkspaceSnapshot c = make_case(QStringLiteral("Levi"));
  controller->bind_snapshot(c);
  drop_waits();
  host.anchor = ShownDocument::Anchor{2, 0.3, 0.6};
  ui_of(panel).tag_input()->setText(QStringLiteral(" Exhibit "));
  ui_of(panel).tag_add_btn()->click();
  const QList<sw::Tag> tags = service->load_snapshot(c.workspace.workspace_id()).tags;
  ASSERT_EQ(tags.size(), 1);
  EXPECT_EQ(std::tuple(tags[0].name, tags[0].page_number, tags[0].pos_x, tags[0].pos_y),
            std::tuple(QStringLiteral("Exhibit"), 2, 0.3, 0.6));
  EXPECT_EQ(ui_of(panel).tags_list()->count(), 1);
  EXPECT_EQ(panel->count_of(QStringLiteral("tags")), 1);

  host.anchor = ShownDocument::Anchor{3, 0.5, 0.5, false};
  ui_of(panel).tag_input()->setText(QStringLiteral("Later"));
  ui_of(panel).tag_add_btn()->click();
  EXPECT_EQ(service->load_snapshot(c.workspace.workspace_id()).tags.size(), 1);
  EXPECT_EQ(ui_of(panel).status_label()->text(), deadline_tests::en("WS tag page not saved"));
  EXPECT_EQ(ui_of(panel).tags_list()->count(), 1);
}

// "Go to tag" in the panel scrolls the window's pages to the tag's page (counted from 0)
// and brings its point into view.
TEST_F(PanelControllerTest, GoingToATagScrollsToItsPageAndPoint) {
  struct Pages : TagOverlayHost {
    std::vector<int> scrolled;
    std::vector<QPointF> shown_points;
    QList<QRectF> page_rects() const override {
      return {QRectF(0, 0, 100, 200), QRectF(0, 210, 100, 200), QRectF(0, 420, 100, 200)};
    }
    QGraphicsScene* page_scene() const override { return nullptr; }
    QColor primary_color() const override { return {}; }
    double render_scale() const override { return 2.0; }
    void scroll_to_page(int index, bool) override { scrolled.push_back(index); }
    void ensure_visible(const QRectF& rect, int, int) override { shown_points.push_back(rect.center()); }
  } pages;
  TagOverlayController overlay(pages, service);
  controller->tags().set_overlay(&overlay);
  const sw::WorkspaceSnapshot c = make_case(QStringLiteral("Levi"));
  const sw::Tag tag = service->add_tag(c.workspace.workspace_id(), QStringLiteral("Exhibit"), 3, 0.2, 0.7);
  controller->bind_snapshot(c);
  drop_waits();
  emit panel->tags_section()->navigate_tag_requested(tag.tag_id);
  EXPECT_EQ(pages.scrolled, std::vector<int>{2});
  EXPECT_EQ(pages.shown_points,
            std::vector<QPointF>{TagOverlayController::relative_to_scene(pages.page_rects()[2], 0.2, 0.7)});
  emit panel->tags_section()->navigate_tag_requested(QStringLiteral("no such tag"));
  EXPECT_EQ(pages.scrolled.size(), 1u);
  controller->tags().set_overlay(nullptr);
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

// ---------------------------------------------------------------- conflicts

// A deadline changed on two devices shows as such on its card; the user sees both
// sides with the other device's name, and the side chosen stays.
TEST_F(PanelControllerTest, ADeadlineInConflictShowsBothSidesAndTheChoiceStays) {
  const sw::WorkspaceSnapshot c = make_case(QStringLiteral("Levi"));
  const sw::Deadline d = service->add_deadline(c.workspace.workspace_id(), QStringLiteral("Defence (here)"),
                                               UtcTime::from_parts(2030, 5, 1, 9, 0, 0));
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
  EXPECT_EQ(next->due_at, *conflict.other_due_at);
  panel->set_status(QStringLiteral("1 deadline(s) were changed on two devices: choose which version stays."));

  QStringList shown;
  prompter.answer_dialog(QDialog::Accepted, [&](QObject* object) {
    auto* dialog = qobject_cast<DeadlineConflictDialog*>(object);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->intro_label->text().contains("Office"));
    for (const auto& [mine, theirs] : dialog->rows) shown << mine->text() + " | " + theirs->text();
    dialog->keep_other_button->click();
  });
  controller->deadlines().on_resolve_deadline_conflict(d.deadline_id);
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_EQ(shown.first(), "Defence (here) | Defence (office)");

  const auto kept = service->deadline_repository().get(d.deadline_id);
  EXPECT_EQ(kept->title, "Defence (office)");
  EXPECT_EQ(kept->due_at, *conflict.other_due_at);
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
    const sw::DeadlineConflictRepository conflicts(service->store());
    conflicts.put(conflict);
    sw::SyncDeadlineStates(service->store()).mark_conflict(d.deadline_id);
    controller->bind_snapshot(service->load_snapshot(ws.workspace.workspace_id()));
    drop_waits();

    sw::DeadlineConflict later = conflict;
    later.other_version = 5;
    if (c.meanwhile == Meanwhile::OtherDeleted)
      later.other_deleted = true;
    else if (c.meanwhile == Meanwhile::OtherEdited)
      later.other_due_at = UtcTime::from_parts(2030, 1, 6, 9, 0, 0);
    const UtcTime here_later = UtcTime::from_parts(2030, 5, 8, 9, 0, 0);
    QStringList first_sides, second_sides, second_here;
    auto sides = [](QObject* object, QStringList& into, QStringList* here = nullptr) {
      auto* dialog = qobject_cast<DeadlineConflictDialog*>(object);
      if (!dialog) return static_cast<DeadlineConflictDialog*>(nullptr);
      for (const auto& [mine, theirs] : dialog->rows) {
        into << theirs->text();
        if (here) *here << mine->text();
      }
      return dialog;
    };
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
    prompter.answer_dialog(QDialog::Accepted, [&](QObject* object) {
      DeadlineConflictDialog* dialog = sides(object, second_sides, &second_here);
      ASSERT_NE(dialog, nullptr);
      EXPECT_TRUE(dialog->intro_label->text().contains("changed again"));
      while_asked = service->deadline_repository().get(d.deadline_id);
      dialog->keep_other_button->click();
    });
    controller->deadlines().on_resolve_deadline_conflict(d.deadline_id);

    // Nothing was written on the choice made on the old sides.
    ASSERT_TRUE(while_asked.has_value()) << "the dialog was not shown again";
    EXPECT_EQ(while_asked->title, "Defence (here)");
    EXPECT_EQ(while_asked->due_at, c.meanwhile == Meanwhile::HereEdited ? here_later : d.due_at);
    ASSERT_EQ(first_sides.size(), 3);
    EXPECT_EQ(first_sides.at(1), deadline_look::local_due_text(*conflict.other_due_at));
    ASSERT_EQ(second_sides.size(), 3);
    ASSERT_EQ(second_here.size(), 3);
    EXPECT_EQ(second_here.at(1),
              deadline_look::local_due_text(c.meanwhile == Meanwhile::HereEdited ? here_later : d.due_at));
    if (c.meanwhile == Meanwhile::OtherDeleted) {
      EXPECT_EQ(second_sides.first(), "Deleted");
      EXPECT_FALSE(service->deadline_repository().get(d.deadline_id).has_value());
    } else {
      EXPECT_EQ(second_sides.at(1), deadline_look::local_due_text(*later.other_due_at));
      const auto kept = service->deadline_repository().get(d.deadline_id);
      ASSERT_TRUE(kept.has_value());
      EXPECT_EQ(kept->due_at, *later.other_due_at);
    }
    EXPECT_FALSE(service->deadline_conflict(d.deadline_id).has_value());
  }
}
