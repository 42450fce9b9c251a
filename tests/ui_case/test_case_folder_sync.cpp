// The first sync of a case folder runs on a worker thread behind a progress dialog
// with Cancel; opening a copied case folder asks before it takes the other case's
// identity.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "controllers/case_folder_sync_runner.h"
#include "platform/data_paths.h"
#include "platform/process_runner.h"
#include "smart_workspace/application/case_folder_sync_state.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/application/work_context_store.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/integration/document_session_bridge.h"
#include "smart_workspace/integration/workspace_panel_controller.h"
#include "smart_workspace/presentation/views/dialogs/case_ownership_dialog.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"
#include "support/pdf_builder.h"
#include "support/tolvan_docs_app_probe.h"
#include "support/workspace_panel_probe.h"
#include "translations/translation_manager.h"
#include "ui_windows/window_fixture.h"

namespace {

// A file name that is not text.
constexpr char kUndecodableName[] = "/bad\xff.docx";

class CaseFolderSyncTest : public wintest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    context = std::make_shared<sw::SmartWorkspaceContext>(sw::create_smart_workspace_context());
  }
  // The temporary folder cannot remove a name that does not decode: the one a test
  // wrote into a case folder (wherever a row moved the folder) goes here.
  void TearDown() override {
    WindowTest::TearDown();
    for (const QString& folder : QDir(tmp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
      ::unlink((QFile::encodeName(tmp.file(folder)) + kUndecodableName).constData());
  }
  sw::WorkspaceService& service() { return *context->workspace_service; }
  TolvanDocsApp* case_window() {
    TolvanDocsApp* w = new_window();
    w->case_side()->set_workspace_context(context);
    w->case_side()->set_bridge(new DocumentSessionBridge(*w, *w->case_side(), *context));
    w->case_side()->set_case_tabs(nullptr);
    return w;
  }
  // Word files of distinct bytes: linked without reading any text.
  QString folder_with_files(const QString& name, int files) {
    const QString folder = tmp.mkdir(name);
    for (int i = 0; i < files; ++i) {
      QFile f(folder + QStringLiteral("/file %1.docx").arg(i));
      EXPECT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(QByteArray("bytes of file ") + QByteArray::number(i));
    }
    return folder;
  }
  int linked(const QString& id) { return service().list_workspace_documents(id).size(); }
  // A one-page scan with no text, which linking reads with OCR; `mark` makes its bytes its own.
  static void write_scan(const QString& path, const QRectF& mark = QRectF(50, 50, 100, 100)) {
    testpdf::PageSpec scan;
    scan.yellow_rect = mark;
    testpdf::PdfBuilder().page(scan).write(path);
  }

  testsupport::TempFolder data_root_;
  platform::FixedDataPaths paths_{data_root_.path()};
  platform::ScopedSeam<platform::DataPaths> paths_seam_{paths_};
  std::shared_ptr<sw::SmartWorkspaceContext> context;
};

TEST_F(CaseFolderSyncTest, FirstSyncRunsOffTheWindowThreadAndCancelKeepsWhatItLinked) {
  const QString folder = folder_with_files("Large", 6);
  const QString id = service().open_folder(folder, std::nullopt, false).workspace.workspace_id();
  ASSERT_EQ(linked(id), 0);
  TolvanDocsApp* w = case_window();

  const std::thread::id window_thread = std::this_thread::get_id();
  std::thread::id sync_thread;
  std::promise<void> cancelled;
  std::future<void> cancelled_seen = cancelled.get_future();
  bool cancel_pressed = false;
  CaseFolderSyncHooks hooks;
  hooks.on_worker_progress = [&](int done, int) {
    sync_thread = std::this_thread::get_id();
    // The worker waits here until the window, still painting, has pressed Cancel.
    if (done == 2) {
      ASSERT_EQ(cancelled_seen.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    }
  };
  hooks.on_progress = [&](QProgressDialog& dialog, int done, int total) {
    EXPECT_EQ(total, 6);
    if (done >= 2 && !cancel_pressed) {
      cancel_pressed = true;
      auto* button = dialog.findChild<QPushButton*>();
      ASSERT_TRUE(button);
      button->click();
      cancelled.set_value();
    }
  };
  const sw::FileRunResult stopped =
      run_case_folder_sync(w, context->workspace_service, id, "Syncing", "Cancel", hooks);
  EXPECT_NE(sync_thread, window_thread);
  EXPECT_TRUE(cancel_pressed);
  EXPECT_TRUE(stopped.cancelled);
  EXPECT_EQ(stopped.added, 2);
  EXPECT_EQ(linked(id), 2);  // kept

  // The next sync goes on from there.
  const sw::FileRunResult rest = run_case_folder_sync(w, context->workspace_service, id, "Syncing", "Cancel");
  EXPECT_FALSE(rest.cancelled);
  EXPECT_EQ(rest.added, 4);
  EXPECT_EQ(linked(id), 6);
}

// Quit stops the panel's background sync at its next file, so the process ends
// soon after its last window instead of reading the rest of a large folder;
// the next sync goes on from there.
TEST_F(CaseFolderSyncTest, QuitStopsTheBackgroundSyncAtItsNextFile) {
  const QString folder = folder_with_files("Scans", 8);
  const QString id = service().open_folder(folder, std::nullopt, false).workspace.workspace_id();
  ASSERT_EQ(linked(id), 0);
  WorkspacePanel panel({}, nullptr, QStringLiteral("en"));
  auto* controller = new WorkspacePanelController(&panel, context->workspace_service);
  controller->run_later = [](int, std::function<void()>) {};
  controller->bind_snapshot(service().load_snapshot(id, std::nullopt, false, false));

  std::promise<void> first_file, stopped;
  std::shared_future<void> stop_seen = stopped.get_future().share();
  controller->folders().folder_sync_progress = [&, stop_seen](int done, int) {
    if (done != 1) return;
    first_file.set_value();
    stop_seen.wait();
  };
  std::future<void> first_seen = first_file.get_future();
  controller->folders().start_folder_sync_async();
  ASSERT_EQ(first_seen.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  PanelFolderWatch::stop_folder_syncs();  // what quit does before it waits
  stopped.set_value();
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_EQ(linked(id), 1) << "the sync read on after quit";

  controller->folders().folder_sync_progress = {};
  testsupport::drain();
  ASSERT_FALSE(controller->folders().folder_sync_running());
  controller->folders().start_folder_sync_async();
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_EQ(linked(id), 8);
  testsupport::drain();
}

// The panel lists a folder's files once they are linked, while their texts are
// still being read (a scan's OCR takes seconds each): the search index fills behind.
TEST_F(CaseFolderSyncTest, ThePanelListsTheFilesBeforeTheirTextsAreRead) {
  const QString folder = folder_with_files("Scanned", 3);
  write_scan(folder + QStringLiteral("/scan.pdf"));
  const QString id = service().open_folder(folder, std::nullopt, false).workspace.workspace_id();
  ASSERT_EQ(linked(id), 0);

  platform::RecordingProcessRunner runner;
  const QString tesseract = QStringLiteral("/usr/bin/tesseract");
  runner.add_program(QStringLiteral("tesseract"), tesseract);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  runner.on_run(tesseract, [released](const platform::ProcessRequest& r) {
    if (r.arguments.contains(QStringLiteral("--version")))
      return platform::RecordingProcessRunner::exited(0, "tesseract 5.3.0");
    released.wait_for(std::chrono::seconds(20));  // the reading goes on until the window has looked
    return platform::RecordingProcessRunner::exited(0, "scanned statement of claim\n");
  });
  platform::ScopedSeam<platform::ProcessRunner> programs(runner);

  WorkspacePanel panel({}, nullptr, QStringLiteral("en"));
  auto* controller = new WorkspacePanelController(&panel, context->workspace_service);
  controller->run_later = [](int, std::function<void()>) {};
  controller->bind_snapshot(service().load_snapshot(id, std::nullopt, false, false));
  // What the panel's documents tree is built from.
  const auto listed = [&panel] {
    QStringList names;
    if (panel.last_snapshot())
      for (const sw::WorkspaceDocument& doc : panel.last_snapshot()->documents) names << doc.display_name;
    names.sort();
    return names;
  };
  const QStringList all = {QStringLiteral("file 0.docx"), QStringLiteral("file 1.docx"),
                           QStringLiteral("file 2.docx"), QStringLiteral("scan.pdf")};

  controller->folders().start_folder_sync_async();
  for (int i = 0; i < 5000 && listed() != all && controller->folders().folder_sync_running(); ++i) {
    QCoreApplication::processEvents();
    QThread::msleep(1);
  }
  const QStringList while_reading = listed();
  const bool still_reading = controller->folders().folder_sync_running();
  release.set_value();
  QThreadPool::globalInstance()->waitForDone();
  testsupport::drain();
  EXPECT_TRUE(still_reading);
  EXPECT_EQ(while_reading, all);
  EXPECT_EQ(listed(), all);
  EXPECT_EQ(sw::SearchService(context->store).search_case(QStringLiteral("statement"), id, 10).size(), 1);
}

// The first sync's dialog ends once every file is linked; the texts (a scan's OCR
// takes seconds each) are read after it returns. Quit stops that reading, its
// running OCR child too, and the next sync reads what was left.
TEST_F(CaseFolderSyncTest, TheFirstSyncEndsOnceLinkedAndItsTextsAreReadAfterUntilQuit) {
  const QString folder = folder_with_files("Scanned", 2);
  write_scan(folder + QStringLiteral("/scan.pdf"));
  const QString id = service().open_folder(folder, std::nullopt, false).workspace.workspace_id();
  TolvanDocsApp* w = case_window();
  const auto found = [&] {
    return sw::SearchService(context->store).search_case(QStringLiteral("statement"), id, 10).size();
  };

  platform::RecordingProcessRunner runner;
  const QString tesseract = QStringLiteral("/usr/bin/tesseract");
  runner.add_program(QStringLiteral("tesseract"), tesseract);
  enum class Engine { Held, StoppedOnlyByCancel, Quick };
  std::atomic<Engine> engine{Engine::Held};
  std::atomic<int> reading{0};
  std::atomic<bool> cancel_seen{false};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  runner.on_run(tesseract, [&, released](const platform::ProcessRequest& r) {
    if (r.arguments.contains(QStringLiteral("--version")))
      return platform::RecordingProcessRunner::exited(0, "tesseract 5.3.0");
    ++reading;
    const struct Done {
      std::atomic<int>& n;
      ~Done() { --n; }
    } done{reading};
    if (engine == Engine::Held) released.wait_for(std::chrono::seconds(10));
    if (engine == Engine::StoppedOnlyByCancel) {
      for (int i = 0; i < 10000 && !(r.cancelled && r.cancelled()); ++i) QThread::msleep(1);
      cancel_seen = r.cancelled && r.cancelled();
      platform::ProcessResult stopped;
      stopped.status = platform::ProcessResult::Status::Cancelled;
      return stopped;
    }
    return platform::RecordingProcessRunner::exited(0, "scanned statement of claim\n");
  });
  platform::ScopedSeam<platform::ProcessRunner> programs(runner);

  const sw::FileRunResult first =
      run_case_folder_sync(w, context->workspace_service, id, "Syncing", "Cancel");
  const bool returned_while_reading = testsupport::wait_until([&] { return reading > 0; }, 10000);
  EXPECT_EQ(first.added, 3);
  EXPECT_EQ(linked(id), 3);
  EXPECT_TRUE(returned_while_reading) << "the dialog waited for the texts";
  EXPECT_TRUE(case_folder_texts_reading());
  EXPECT_EQ(found(), 0u);
  release.set_value();
  wait_for_case_folder_texts();
  EXPECT_EQ(found(), 1u) << "read after the dialog";

  // Another scan, whose reading quit stops: its OCR child is ended, nothing is kept for it.
  write_scan(folder + QStringLiteral("/scan 2.pdf"), QRectF(60, 60, 90, 90));
  engine = Engine::StoppedOnlyByCancel;
  run_case_folder_sync(w, context->workspace_service, id, "Syncing", "Cancel");
  ASSERT_TRUE(testsupport::wait_until([&] { return reading > 0; }, 10000));
  stop_case_folder_texts();
  EXPECT_TRUE(cancel_seen) << "the OCR child was left running";
  EXPECT_FALSE(case_folder_texts_reading());
  EXPECT_EQ(reading, 0);
  EXPECT_EQ(found(), 1u);

  // The next sync reads what was left.
  engine = Engine::Quick;
  run_case_folder_sync(w, context->workspace_service, id, "Syncing", "Cancel");
  wait_for_case_folder_texts();
  EXPECT_EQ(found(), 2u);
}

// A first sync cut short (a kill, a quit, Cancel) goes on when the case is next
// opened in the panel, showing how far it got; a case synced in full shows nothing.
TEST_F(CaseFolderSyncTest, ACaseOpenedInThePanelFinishesItsCutShortSyncInView) {
  const QString folder = folder_with_files("Half", 6);
  const QString id = service().open_folder(folder, std::nullopt, false).workspace.workspace_id();
  sw::FileRunControl stop;
  stop.progress = [&stop](int done, int) {
    if (done == 2) stop.cancel();
  };
  ASSERT_TRUE(service().sync_folder(id, std::nullopt, &stop).cancelled);
  ASSERT_EQ(linked(id), 2);
  const QString whole = folder_with_files("Whole", 2);
  const QString whole_id = service().open_folder(whole).workspace.workspace_id();

  const TranslationTable* table = &TranslationManager::table_for(QStringLiteral("en"));
  WorkspacePanel panel([table](const QString& key) { return table->value(key, key); }, nullptr,
                       QStringLiteral("en"));
  auto* controller = new WorkspacePanelController(&panel, context->workspace_service);
  std::vector<std::function<void()>> later;
  controller->run_later = [&later](int, std::function<void()> fn) { later.push_back(std::move(fn)); };
  // The worker waits at its second step until the window has shown the first.
  std::promise<void> seen;
  std::shared_future<void> seen_future = seen.get_future().share();
  auto steps = std::make_shared<std::atomic<int>>(0);
  std::atomic<int> first_done{0};
  controller->folders().folder_sync_progress = [seen_future, steps, &first_done](int done, int) {
    const int step = ++*steps;
    if (step == 1) first_done = done;
    if (step == 2) seen_future.wait_for(std::chrono::seconds(60));
  };
  QString bound_status;
  const auto run_bind = [&](const QString& case_id) {
    later.clear();
    controller->bind_snapshot(service().load_snapshot(case_id));
    bound_status = ui_of(panel).status_label()->text();
    for (std::size_t i = 0; i < later.size(); ++i) later[i]();  // the 600 ms timer
  };

  run_bind(id);
  ASSERT_TRUE(controller->folders().folder_sync_running());
  for (int i = 0; i < 6000 && ui_of(panel).status_label()->text() == bound_status; ++i) {
    QCoreApplication::processEvents();
    QThread::msleep(1);
  }
  const QString first = ui_of(panel).status_label()->text();
  seen.set_value();
  QThreadPool::globalInstance()->waitForDone();
  testsupport::drain();
  EXPECT_EQ(first, QStringLiteral("Finishing the case folder's sync that was cut short: %1 / 6 files")
                       .arg(first_done.load()))
      << first.toStdString();
  EXPECT_EQ(linked(id), 6);
  EXPECT_EQ(ui_of(panel).status_label()->text(),
            QStringLiteral("The case folder's documents are all in the case."));
  EXPECT_FALSE(sw::folder_sync_cut_short(service(), id));

  controller->folders().folder_sync_progress = {};
  run_bind(whole_id);
  QThreadPool::globalInstance()->waitForDone();
  testsupport::drain();
  EXPECT_EQ(ui_of(panel).status_label()->text(), bound_status);
  testsupport::drain();
}

TEST_F(CaseFolderSyncTest, TheFirstStartQuestionWaitsForARunningSync) {
  const QString folder = folder_with_files("Waiting", 3);
  const QString id = service().open_folder(folder, std::nullopt, false).workspace.workspace_id();
  TolvanDocsApp* w = case_window();
  ui_of(w).settings().workspace_profile_completed = false;
  w->show();
  const auto dialogs = [this] {
    int n = 0;
    for (const auto& call : prompter.calls()) n += call.kind == testsupport::ScriptedPrompter::Kind::Dialog;
    return n;
  };
  prompter.answer_dialog(QDialog::Rejected);
  // The window's start-up timer may fire inside the sync's event loop, before the
  // progress dialog shows: the question must not open over the sync.
  bool asked_during_sync = false;
  CaseFolderSyncHooks hooks;
  hooks.on_progress = [&](QProgressDialog&, int, int) {
    w->case_side()->maybe_show_workspace_profile_onboarding();
    asked_during_sync = asked_during_sync || dialogs() > 0;
  };
  const sw::FileRunResult result =
      run_case_folder_sync(w, context->workspace_service, id, "Syncing", "Cancel", hooks);
  EXPECT_EQ(result.added, 3);
  EXPECT_FALSE(asked_during_sync);
  EXPECT_EQ(dialogs(), 0);
  QTRY_COMPARE_WITH_TIMEOUT(dialogs(), 1, 3000);  // asked once the sync is over
}

TEST_F(CaseFolderSyncTest, EveryPathThatSyncsACaseFolderSyncsOffTheWindowThread) {
  constexpr int kFiles = 4;
  struct Row {
    const char* name;
    // Drives the path on the folder (kFiles files) and returns the case it synced.
    std::function<QString(TolvanDocsApp*, const QString& folder)> run;
    int linked_after;
  };
  const std::vector<Row> rows = {
      {"recent folder entry without a case id",
       [&](TolvanDocsApp* w, const QString& folder) {
         sw::WorkContextEntry entry;
         entry.kind = sw::WORK_CONTEXT_KIND_CASE;
         entry.label = QStringLiteral("Recent");
         entry.folder_path = folder;
         w->case_side()->cases().open_case_entry(entry);
         return w->case_side()->bridge()->active_workspace_id().value_or(QString());
       },
       kFiles},
      {"locating a moved case folder",
       [&](TolvanDocsApp* w, const QString& folder) {
         const QString id = service().open_folder(folder, std::nullopt, false).workspace.workspace_id();
         const QString moved = folder + QStringLiteral(" moved");
         EXPECT_TRUE(QDir().rename(folder, moved));
         prompter.answer(platform::StdButton::Yes).answer_path(moved);
         EXPECT_TRUE(
             w->case_side()->cases().offer_locate_case_folder(context->workspace_service, id, "Moved", folder));
         return id;
       },
       kFiles},
      {"adding a document to a case folder",
       [&](TolvanDocsApp* w, const QString& folder) {
         const QString pdf = tmp.file("loose.pdf");
         // Enough text to be indexed without the OCR program.
         testpdf::PdfBuilder().labelled_page("loose document page").write(pdf);
         prompter
             .answer_dialog(1,
                            [](QObject* object) {
                              auto* dialog = qobject_cast<CaseOwnershipDialog*>(object);
                              ASSERT_TRUE(dialog && dialog->choose_folder_button);
                              dialog->choose_folder_button->click();
                            })
             .answer_path(folder);
         w->case_side()->bridge()->on_document_opened(pdf);
         return w->case_side()->bridge()->active_workspace_id().value_or(QString());
       },
       kFiles + 1},
  };
  const std::thread::id window_thread = std::this_thread::get_id();
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QString folder = folder_with_files(QStringLiteral("Case %1").arg(++n), kFiles);
    // A name that is not text: left out of the case, and the user is told on every path.
    const QByteArray raw = QFile::encodeName(folder) + kUndecodableName;
    {
      FILE* f = ::fopen(raw.constData(), "w");
      ASSERT_TRUE(f);
      ::fputs("bytes", f);
      ::fclose(f);
    }
    const std::size_t messages_before = prompter.messages().size();
    TolvanDocsApp* w = case_window();
    std::mutex mutex;
    std::vector<std::thread::id> sync_threads;
    change_case_side_seams(*w, [&](CaseSideSeams& seams) {
      seams.case_folder_sync_worker_progress = [&](int, int) {
        std::lock_guard lock(mutex);
        sync_threads.push_back(std::this_thread::get_id());
      };
    });
    const QString id = row.run(w, folder);
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(linked(id), row.linked_after);
    std::lock_guard lock(mutex);
    EXPECT_FALSE(sync_threads.empty()) << "the sync did not run through the window's runner";
    for (const std::thread::id& thread : sync_threads) EXPECT_NE(thread, window_thread);
    change_case_side_seams(*w, [](CaseSideSeams& seams) { seams.case_folder_sync_worker_progress = nullptr; });
    const auto messages = prompter.messages();
    bool told = false;
    for (std::size_t i = messages_before; i < messages.size(); ++i)
      told = told || messages[i].text.contains(QStringLiteral("bad"));
    EXPECT_TRUE(told) << "what the sync left out was not told";
  }
}

TEST_F(CaseFolderSyncTest, CopiedCaseFolderAsksBeforeTakingTheOtherCase) {
  const QString first_folder = folder_with_files("First", 1);
  const QString first = service().open_folder(first_folder).workspace.workspace_id();
  const QString copy = folder_with_files("Copy", 2);
  ASSERT_TRUE(QFile::copy(first_folder + "/.tolvan-case", copy + "/.tolvan-case"));
  TolvanDocsApp* w = case_window();

  // Cancel: nothing opens, the copy keeps its marker.
  prompter.answer(platform::StdButton::Cancel);
  EXPECT_FALSE(w->case_side()->bridge()->on_folder_opened(copy, std::nullopt, true));
  ASSERT_EQ(prompter.messages().size(), 1u);
  EXPECT_EQ(prompter.last_message().title, "Copied case folder");
  EXPECT_TRUE(prompter.last_message().text.contains(first_folder));
  EXPECT_FALSE(w->case_side()->bridge()->active_workspace_id());

  // As the other case: the earlier behaviour, the copy is part of that case.
  prompter.answer_custom(1);
  EXPECT_TRUE(w->case_side()->bridge()->on_folder_opened(copy, std::nullopt, true));
  EXPECT_EQ(w->case_side()->bridge()->active_workspace_id(), first);

  // A case of its own: a new case rooted at the copy, with its own marker.
  prompter.answer_custom(0);
  EXPECT_TRUE(w->case_side()->bridge()->on_folder_opened(copy, std::nullopt, true));
  const auto own = w->case_side()->bridge()->active_workspace_id();
  ASSERT_TRUE(own);
  EXPECT_NE(*own, first);
  EXPECT_EQ(sw::read_case_marker_workspace_id(copy), *own);
  EXPECT_EQ(prompter.messages().size(), 3u);
  // The copy is a case now: opening it again asks nothing.
  EXPECT_TRUE(w->case_side()->bridge()->on_folder_opened(copy, std::nullopt, true));
  EXPECT_EQ(prompter.messages().size(), 3u);
}

}  // namespace
