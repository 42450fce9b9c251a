// The panel controller's watch of the case's folders and their background sync:
// the watch list, bursts of changes, results of older bindings, files renamed or
// moved by other programs.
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

namespace {

// A panel host whose tree lists the case's folders through the given case service.
struct ServiceHost : WorkspacePanelHost {
  sw::WorkspaceService* service = nullptr;
  bool request_cloud_sync() override { return false; }
  void show_cloud_sync_settings() override {}
  void mark_legal_reply_alerts_seen() override {}
  sw::WorkspaceService* case_service() override { return service; }
};

}  // namespace

// A file another window or process linked before this window's sync looked (its save
// brought back a file deleted here): the sync links nothing, and the tree lists it all
// the same, as it lists a file that went.
TEST_F(PanelControllerTest, AFolderChangeShowsFilesLinkedElsewhere) {
  ServiceHost panel_host;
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

// A change in the case's folders is shown within a bounded time: while another program
// keeps writing in one folder (a sync client, an editor's autosave) and in a folder the
// user has open in the tree, however deep. The watcher is played by hand (a change is
// told for a folder it watches) and the debounce runs out when the clock passes it.
TEST_F(PanelControllerTest, AChangeInTheCasesFoldersIsShownWithinABoundedTime) {
  platform::FakeClock clock;
  platform::ScopedSeam<platform::Clock> clock_seam{clock};
  ServiceHost panel_host;
  panel_host.service = service.get();
  panel->set_host(&panel_host);
  const struct {
    const char* name;
    QStringList open;     // folders opened in the tree, in order
    bool stream;          // another program writes in "busy" every 0.5 s for 10 s
    const char* dropped;  // the file copied in, under the case's folder
  } rows[] = {
      {"changes every 0.5 s in one folder for 10 s and a file added in another",
       {"quiet"},
       true,
       "quiet/added.pdf"},
      {"open folder two levels down", {"many", "s599"}, false, "many/s599/added.pdf"},
  };
  QTimer* debounce = controller->folders().folder_watch_timer();
  DocumentsTreeWidget* tree = ui_of(panel).documents_tree();
  const auto find_row = [&](const QString& label) {
    QTreeWidgetItem* found = nullptr;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
      DocumentsTreeWidget::walk_rows(tree->topLevelItem(i), [&](QTreeWidgetItem* item) {
        if (!found && item->data(0, DocumentsTreeWidget::DOC_BARE_LABEL_ROLE).toString() == label)
          found = item;
      });
    return found;
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const QString name = QStringLiteral("Case%1").arg(n++);
    for (const char* sub : {"/busy", "/quiet", "/many/s599"}) tmp.mkdir(name + QString::fromLatin1(sub));
    const sw::WorkspaceSnapshot c = make_case_with_folder(name);
    controller->bind_snapshot(c);
    run_waits();
    finish_folder_sync();
    run_waits();
    ASSERT_FALSE(controller->folders().folder_watch_muted());
    ASSERT_GT(tree->topLevelItemCount(), 0);
    tree->topLevelItem(0)->setExpanded(true);
    for (const QString& folder : row.open) {
      QTreeWidgetItem* item = find_row(folder);
      ASSERT_TRUE(item) << qPrintable(folder);
      item->setExpanded(true);
    }

    // The watcher tells a change only for a folder it watches.
    const auto tell = [&](const QString& relative_dir) {
      const QString dir = QFileInfo(tmp.file(name + "/" + relative_dir)).canonicalFilePath();
      if (controller->folders().folder_watcher()->directories().contains(dir))
        controller->folders().on_case_folder_changed(dir);
    };
    const int syncs_before = controller->folders().folder_syncs_started();
    const QString dropped = tmp.file(name + "/" + QString::fromLatin1(row.dropped));
    for (int tick = 1; tick <= 20; ++tick) {
      clock.advance_ms(500);
      if (debounce->isActive() && clock.monotonic_ms() >= controller->folders().debounce_due_ms().value()) {
        debounce->stop();
        controller->folders().sync_after_external_folder_change();
        finish_folder_sync();
        run_waits();
      }
      if (row.stream) {
        const QString lock = name + QStringLiteral("/busy/autosave.tmp");
        if (tick % 3 == 0) {
          tmp.write(lock, QByteArray::number(tick));
        } else if (tick % 3 == 1) {
          QFile::rename(tmp.file(lock), tmp.file(lock + "~"));
        } else {
          QFile::remove(tmp.file(lock + "~"));
        }
        tell(QStringLiteral("busy"));
      }
      if (tick == 2) {
        testpdf::PdfBuilder().labelled_page(name + " added").write(dropped);
        tell(QFileInfo(QString::fromLatin1(row.dropped)).path());
      }
    }
    EXPECT_GT(controller->folders().folder_syncs_started(), syncs_before)
        << "no sync before the stream ended";
    QStringList linked;
    for (const sw::WorkspaceDocument& document : panel->last_snapshot()->documents)
      linked << document.display_name;
    EXPECT_TRUE(linked.contains(QStringLiteral("added.pdf"))) << qPrintable(linked.join(' '));
    EXPECT_TRUE(find_row(QStringLiteral("added.pdf"))) << "the tree does not list it";
    debounce->stop();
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

}  // namespace
