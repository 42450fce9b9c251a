// A real window under the panel's file operations: deleting the document the window
// shows asks about its unsaved changes first, through the window's own question.
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>
#include <future>

#include "bridge_fixture.h"
#include "controllers/case_session_controller.h"
#include "controllers/document/document_session_router.h"
#include "core/app/window/case_side.h"
#include "core/app/window/case_side_context.h"
#include "core/app/window/document_pane.h"
#include "platform/errors.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/integration/workspace_panel_controller.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"
#include "support/tolvan_docs_app_probe.h"
#include "support/workspace_panel_probe.h"
#include "views/context_bar.h"

using namespace bridgetest;

namespace {

QByteArray read_bytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class PanelFilesTest : public BridgeTest {
 protected:
  // The window's panel controller bound to the case (null without a panel).
  static WorkspacePanelController* bound_panel(TolvanDocsApp* w, const QString& id) {
    WorkspacePanelController* controller = w->case_side()->panel().panel_controller();
    if (controller) controller->bind_snapshot(service(w).load_snapshot(id));
    return controller;
  }
  // A case in its own folder holding brief.pdf and other.pdf, known to the case.
  struct CaseFiles {
    QString id;
    QString doc;    // brief.pdf
    QString other;  // other.pdf
  };
  CaseFiles case_with_two_files(TolvanDocsApp* w, const QString& folder) {
    CaseFiles files;
    files.id = make_case(w, folder);
    files.doc = make_pdf(folder + QStringLiteral("/brief.pdf"));
    files.other = make_pdf(folder + QStringLiteral("/other.pdf"));
    service(w).sync_folder_documents_to_case(files.id);
    return files;
  }
  // One turn of the window as the tests drive it: its events, the folder syncs' threads,
  // then the calls the panel put off (collected in `later`) that are due.
  static void settle(std::vector<std::function<void()>>& later) {
    drain();
    QThreadPool::globalInstance()->waitForDone();
    drain();
    std::vector<std::function<void()>> due;
    due.swap(later);
    for (const auto& fn : due) fn();
  }
  // Saves the window's document and checks that the save wrote the file where another
  // program moved it (`now`), without asking where, and nothing under the name it left.
  void expect_saved_where_moved(TolvanDocsApp* w, const QString& now, const QString& left) {
    const qint64 size_before = QFileInfo(now).size();
    const size_t asked_before = prompter.calls().size();
    ASSERT_TRUE(w->save_pdf());
    EXPECT_EQ(prompter.calls().size(), asked_before) << "the save asked where to write";
    EXPECT_FALSE(QFileInfo::exists(left)) << "the save wrote the old name again";
    EXPECT_NE(QFileInfo(now).size(), size_before) << "the unsaved edit did not reach the new file";
  }
};

TEST_F(PanelFilesTest, DeletingTheShownDocumentFromThePanelAsksAboutItsChangesFirst) {
  struct Row {
    const char* label;
    int unsaved_answer;  // the custom button pressed: 0 Save, 1 Don't Save, 2 Cancel
    bool deleted;
  };
  const Row rows[] = {
      {"cancelled: the document stays and so does its file", 2, false},
      {"don't save: closed, then deleted", 1, true},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TolvanDocsApp* w = new_window();
    const QString folder = QStringLiteral("case%1").arg(n++);
    const QString id = make_case(w, folder);
    const QString doc = make_pdf(folder + QStringLiteral("/brief.pdf"));
    service(w).sync_folder_documents_to_case(id);
    open(w, doc);
    ASSERT_EQ(shown(w), doc);
    WorkspacePanelController* controller = bound_panel(w, id);
    ASSERT_NE(controller, nullptr);
    w->document_pane()->pdf_controller()->set_changed(true);

    const size_t asked_before = prompter.messages().size();
    prompter.answer(platform::StdButton::Yes);  // delete it
    prompter.answer_custom(row.unsaved_answer);
    controller->files().on_remove_document(doc, QString());

    const auto asked = prompter.messages();
    ASSERT_EQ(asked.size(), asked_before + 2);
    EXPECT_EQ(asked.back().custom_buttons.size(), 3u);  // Save, Don't Save, Cancel
    EXPECT_EQ(QFileInfo::exists(doc), !row.deleted);
    EXPECT_EQ(shown(w), row.deleted ? QString() : doc);
    EXPECT_EQ(w->has_open_document(), !row.deleted);
    if (row.deleted) {
      EXPECT_TRUE(ui_of(w).welcome_widget()->isVisibleTo(w));
    }
    EXPECT_EQ(controller->workspace_id(), id);
    drain();
  }
}

// The shown document renamed or moved from the panel with unsaved changes: its tab
// follows the file, so a switch to another tab and back shows it again and a save
// writes the new file; no tab is left on the old name.
TEST_F(PanelFilesTest, RenamingOrMovingTheShownDocumentTakesItsTabAlong) {
  struct Row {
    const char* label;
    const char* after;  // the file's place in the case folder afterwards
  };
  const Row rows[] = {{"rename", "final.pdf"}, {"move", "sub/brief.pdf"}};
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TolvanDocsApp* w = new_window();
    manage(w);
    const QString folder = QStringLiteral("follow%1").arg(n++);
    const QString sub = docs.mkdir(folder + QStringLiteral("/sub"));
    const auto [id, doc, other] = case_with_two_files(w, folder);
    const QString after = docs.file(folder + QLatin1Char('/') + QString::fromLatin1(row.after));
    w->case_tabs()->open_case(id, doc);
    drain();
    ASSERT_EQ(shown(w), doc);
    WorkspacePanelController* controller = bound_panel(w, id);
    ASSERT_NE(controller, nullptr);
    w->document_pane()->add_predefined_text(QStringLiteral("Unsaved note"));

    if (QByteArray(row.label) == "rename") {
      prompter.answer_text(QStringLiteral("final"));
      controller->files().on_rename_document(doc, QString());
    } else {
      prompter.answer(platform::StdButton::Yes);
      controller->files().on_move_document_to_folder(doc, sub);
    }
    ASSERT_EQ(shown(w), after);
    ASSERT_FALSE(QFileInfo::exists(doc));

    w->case_tabs()->open_case(id, other);
    drain();
    ASSERT_EQ(shown(w), other);
    QStringList tab_files;
    QString tab_of_doc;
    for (const CaseSession& tab : w->case_tabs()->sessions()) {
      tab_files << tab.document_path.value_or(QString());
      if (tab.document_path == after) tab_of_doc = tab.tab_id;
    }
    EXPECT_EQ(tab_files.size(), 2) << tab_files.join(' ').toStdString();
    EXPECT_FALSE(tab_files.contains(doc)) << "a tab was left on the old name";
    ASSERT_FALSE(tab_of_doc.isEmpty());

    w->case_tabs()->activate_tab(tab_of_doc);
    drain();
    ASSERT_EQ(shown(w), after);
    ASSERT_TRUE(w->save_pdf());
    EXPECT_FALSE(QFileInfo::exists(doc)) << "the save wrote the old name again";
    EXPECT_GT(QFileInfo(after).size(), 0);
    drain();
  }
}

// The same, for a document the panel's window does not show: parked in a background
// tab of that window, or shown in another window. It follows the file, and its save
// writes the new name instead of asking where to save or bringing the old name back.
TEST_F(PanelFilesTest, ACaseFileRenamedFromThePanelIsFollowedWhereverItIsOpen) {
  struct Row {
    const char* label;
    bool other_window;
  };
  const Row rows[] = {{"a background tab", false}, {"another window", true}};
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TolvanDocsApp* w = new_window();
    manage(w);
    const QString folder = QStringLiteral("elsewhere%1").arg(n++);
    const auto [id, doc, other] = case_with_two_files(w, folder);
    const QString after = docs.file(folder + QStringLiteral("/final.pdf"));

    TolvanDocsApp* holder = w;
    if (row.other_window) {
      holder = new_window();
      manage(holder);
    }
    holder->case_tabs()->open_case(id, doc);
    drain();
    ASSERT_EQ(shown(holder), doc);
    holder->document_pane()->add_predefined_text(QStringLiteral("Unsaved note"));
    w->case_tabs()->open_case(id, other);
    drain();
    ASSERT_EQ(shown(w), other);

    WorkspacePanelController* controller = bound_panel(w, id);
    ASSERT_NE(controller, nullptr);
    prompter.answer_text(QStringLiteral("final"));
    controller->files().on_rename_document(doc, QString());
    ASSERT_TRUE(QFileInfo::exists(after));
    ASSERT_FALSE(QFileInfo::exists(doc));

    QString tab_of_doc;
    for (const CaseSession& tab : holder->case_tabs()->sessions()) {
      EXPECT_NE(tab.document_path, doc) << "a tab was left on the old name";
      if (tab.document_path == after) tab_of_doc = tab.tab_id;
    }
    ASSERT_FALSE(tab_of_doc.isEmpty());
    if (!row.other_window) {
      holder->case_tabs()->activate_tab(tab_of_doc);
      drain();
    }
    ASSERT_EQ(shown(holder), after);
    ASSERT_NO_FATAL_FAILURE(expect_saved_where_moved(holder, after, doc));
    drain();
  }
}

// A case file deleted from the panel while it is open somewhere: every place that
// holds it is asked about its changes first and closes it, so no save writes it
// back; Cancel anywhere deletes nothing. The same for a folder holding it.
TEST_F(PanelFilesTest, ADeleteFromThePanelClosesTheFileWhereverItIsOpen) {
  enum Where { kShownHere, kBackgroundTab, kOtherWindow };
  enum Answer { kSave = 0, kDiscard = 1, kCancel = 2, kNotAsked = -1 };
  struct Row {
    Where where;
    bool changes;
    Answer answer;
    bool whole_folder;
  };
  std::vector<Row> rows;
  for (Where where : {kShownHere, kBackgroundTab, kOtherWindow}) {
    rows.push_back({where, false, kNotAsked, false});
    for (Answer answer : {kSave, kDiscard, kCancel}) rows.push_back({where, true, answer, false});
  }
  rows.push_back({kBackgroundTab, true, kDiscard, true});
  rows.push_back({kOtherWindow, true, kCancel, true});
  rows.push_back({kOtherWindow, true, kDiscard, true});
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "where " << row.where << ", changes " << row.changes << ", answer "
                                    << row.answer << (row.whole_folder ? ", the folder" : ""));
    TolvanDocsApp* w = new_window();
    manage(w);
    const QString folder = QStringLiteral("gone%1").arg(n++);
    const QString sub = docs.mkdir(folder + QStringLiteral("/sub"));
    const QString id = make_case(w, folder);
    const QString doc = make_pdf(folder + QStringLiteral("/sub/brief.pdf"));
    const QString other = make_pdf(folder + QStringLiteral("/other.pdf"));
    service(w).sync_folder_documents_to_case(id);

    TolvanDocsApp* holder = row.where == kOtherWindow ? new_window() : w;
    if (holder != w) manage(holder);
    holder->case_tabs()->open_case(id, doc);
    drain();
    ASSERT_EQ(shown(holder), doc);
    if (row.changes) holder->document_pane()->add_predefined_text(QStringLiteral("Unsaved note"));
    if (row.where == kBackgroundTab) {
      w->case_tabs()->open_case(id, other);
      drain();
      ASSERT_EQ(shown(w), other);
    }
    WorkspacePanelController* controller = bound_panel(w, id);
    ASSERT_NE(controller, nullptr);
    for (TolvanDocsApp* window : {w, holder}) {
      window->case_side()->home().add_to_recent_files(doc);
      window->case_side()->home().add_to_recent_files(other);
    }

    const size_t asked_before = prompter.messages().size();
    prompter.answer(platform::StdButton::Yes);  // delete it
    if (row.answer != kNotAsked) prompter.answer_custom(row.answer);
    if (row.whole_folder)
      controller->files().on_remove_folder(sub);
    else
      controller->files().on_remove_document(doc, QString());

    const bool cancelled = row.answer == kCancel;
    EXPECT_EQ(prompter.messages().size(), asked_before + (row.answer == kNotAsked ? 1 : 2));
    // Asked over a document that is not this window's current one: the question names it.
    if (row.answer != kNotAsked && row.where != kShownHere) {
      EXPECT_TRUE(prompter.messages().back().text.contains("brief.pdf"))
          << prompter.messages().back().text.toStdString();
    }
    for (TolvanDocsApp* window : {w, holder}) {
      EXPECT_EQ(ui_of(window).settings().recent_files.contains(doc), cancelled)
          << "Recent Files lists a deleted file";
      EXPECT_TRUE(ui_of(window).settings().recent_files.contains(other));
    }
    EXPECT_EQ(QFileInfo::exists(doc), cancelled);
    QList<QWidget*> windows;
    for (QWidget* window : manager->windows()) windows << window;
    EXPECT_EQ(bool(WindowManager::find_document_holder(windows, doc)), cancelled)
        << "still open after the delete, a save there would write it back";
    drain();
  }
}

// A folder deleted from the panel while two windows each hold an edited file of it:
// both are asked before either document is closed or an edit dropped, so a Cancel in
// the second window keeps the first window's document and edits too, and a Save
// answered first writes nothing until every holder has agreed.
TEST_F(PanelFilesTest, ADeleteAsksEveryHolderBeforeClosingAny) {
  enum Answer { kSave = 0, kDiscard = 1, kCancel = 2 };
  struct Row {
    Answer here;   // the window the delete starts from, about its own document
    Answer there;  // the other window
  };
  const Row rows[] = {{kDiscard, kCancel}, {kSave, kCancel}, {kDiscard, kDiscard}, {kSave, kDiscard}};
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "here " << row.here << ", there " << row.there);
    TolvanDocsApp* w = new_window();
    manage(w);
    TolvanDocsApp* other = new_window();
    manage(other);
    const QString folder = QStringLiteral("both%1").arg(n++);
    const QString sub = docs.mkdir(folder + QStringLiteral("/sub"));
    const QString id = make_case(w, folder);
    const QString mine = make_pdf(folder + QStringLiteral("/sub/a.pdf"));
    const QString theirs = make_pdf(folder + QStringLiteral("/sub/b.pdf"));
    service(w).sync_folder_documents_to_case(id);
    const QByteArray mine_bytes = read_bytes(mine);
    w->case_tabs()->open_case(id, mine);
    other->case_tabs()->open_case(id, theirs);
    drain();
    ASSERT_EQ(shown(w), mine);
    ASSERT_EQ(shown(other), theirs);
    for (TolvanDocsApp* window : {w, other})
      window->document_pane()->add_predefined_text(QStringLiteral("Unsaved note"));
    WorkspacePanelController* controller = bound_panel(w, id);
    ASSERT_NE(controller, nullptr);

    const size_t asked_before = prompter.messages().size();
    prompter.answer(platform::StdButton::Yes);  // delete the folder
    prompter.answer_custom(row.here);
    prompter.answer_custom(row.there);
    controller->files().on_remove_folder(sub);

    EXPECT_EQ(prompter.messages().size(), asked_before + 3) << "every holder is asked";
    const bool cancelled = row.there == kCancel;
    EXPECT_EQ(QFileInfo::exists(sub), cancelled);
    if (cancelled) {
      EXPECT_EQ(read_bytes(mine), mine_bytes) << "saved before every holder agreed";
      EXPECT_TRUE(QFileInfo::exists(theirs));
      for (TolvanDocsApp* window : {w, other}) {
        EXPECT_TRUE(window->has_open_document());
        EXPECT_TRUE(window->document_pane()->pdf_controller()->has_changes()) << "an edit was dropped";
      }
      EXPECT_EQ(shown(w), mine);
      EXPECT_EQ(shown(other), theirs);
    } else {
      EXPECT_FALSE(w->has_open_document());
      EXPECT_FALSE(other->has_open_document());
    }
    drain();
  }
}

// A file deleted from the panel leaves no tab behind that names it (one with nothing
// to show did nothing when clicked), and every tab that stays shows its own file
// when clicked. The same for a folder holding it.
TEST_F(PanelFilesTest, ADeletedFileLeavesNoTabBehind) {
  enum Holder { kShown, kReplacedInPlace, kParked };
  struct Row {
    const char* label;
    Holder holder;
    bool whole_folder;
  };
  const Row rows[] = {
      {"the shown document", kShown, false},
      {"a tab whose document another one replaced in place", kReplacedInPlace, false},
      {"a tab holding its document parked", kParked, false},
      {"the folder of the shown document", kShown, true},
      {"the folder of a tab replaced in place", kReplacedInPlace, true},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TolvanDocsApp* w = new_window();
    manage(w);
    const QString folder = QStringLiteral("tabs%1").arg(n++);
    const QString sub = docs.mkdir(folder + QStringLiteral("/sub"));
    const QString id = make_case(w, folder);
    const QString doc = make_pdf(folder + QStringLiteral("/sub/brief.pdf"));
    const QString other = make_pdf(folder + QStringLiteral("/other.pdf"));
    service(w).sync_folder_documents_to_case(id);
    if (row.holder == kReplacedInPlace) {
      open(w, doc);
      open(w, other);
    } else {
      const QString first = row.holder == kShown ? other : doc;
      w->case_tabs()->open_case(id, first);
      drain();
      w->case_tabs()->open_case(id, first == doc ? other : doc);
      drain();
    }
    ASSERT_EQ(shown(w), row.holder == kShown ? doc : other);
    ASSERT_TRUE(w->case_tabs()->find_by_document(doc));
    WorkspacePanelController* controller = bound_panel(w, id);
    ASSERT_NE(controller, nullptr);

    prompter.answer(platform::StdButton::Yes);  // delete it
    if (row.whole_folder)
      controller->files().on_remove_folder(sub);
    else
      controller->files().on_remove_document(doc, QString());
    drain();
    ASSERT_FALSE(QFileInfo::exists(doc));

    EXPECT_FALSE(w->case_tabs()->find_by_document(doc)) << "a tab still names the deleted file";
    for (const CaseSession& tab : w->case_tabs()->sessions()) {
      w->case_tabs()->activate_tab(tab.tab_id);
      drain();
      EXPECT_EQ(shown(w), tab.document_path.value_or(QString())) << "a tab did nothing when clicked";
    }
    drain();
  }
}

// Another program renames the file of a background tab: the tab follows it as
// the shown document does, so its save writes the new name without asking where.
TEST_F(PanelFilesTest, ABackgroundTabFollowsItsFileRenamedByAnotherProgram) {
  TolvanDocsApp* w = new_window();
  manage(w);
  const auto [id, doc, other] = case_with_two_files(w, QStringLiteral("outside"));
  w->case_tabs()->open_case(id, doc);
  drain();
  ASSERT_EQ(shown(w), doc);
  w->document_pane()->add_predefined_text(QStringLiteral("Unsaved note"));
  w->case_tabs()->open_case(id, other);
  drain();
  ASSERT_EQ(shown(w), other);
  WorkspacePanelController* controller = bound_panel(w, id);
  ASSERT_NE(controller, nullptr);
  std::vector<std::function<void()>> later;
  controller->run_later = [&](int, std::function<void()> fn) { later.push_back(std::move(fn)); };

  // The rename is seen while a folder sync runs (the case's first one, on a slow
  // machine): the sync after it takes the change.
  QThreadPool::globalInstance()->waitForDone();
  drain();
  for (size_t i = 0; i < later.size(); ++i) later[i]();
  later.clear();
  ASSERT_FALSE(controller->folders().folder_sync_running());
  // A sync just before this one: what it put off until after its end comes due
  // while the next one runs.
  controller->folders().start_folder_sync_async();
  QThreadPool::globalInstance()->waitForDone();
  drain();
  ASSERT_FALSE(controller->folders().folder_sync_running());
  std::vector<std::function<void()>> after_the_sync_before;
  after_the_sync_before.swap(later);
  ASSERT_FALSE(after_the_sync_before.empty());
  std::promise<void> reading, go_on;
  std::shared_future<void> released = go_on.get_future().share();
  controller->folders().folder_sync_progress = [&reading, released, first = std::make_shared<bool>(true)](
                                                   int, int) {
    if (!std::exchange(*first, false)) return;
    reading.set_value();
    released.wait();
  };
  make_pdf(QStringLiteral("outside/arrived.pdf"));  // a file the sync reads, so it reports
  controller->folders().start_folder_sync_async();
  ASSERT_EQ(reading.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  controller->folders().folder_sync_progress = {};

  const QString after = docs.file(QStringLiteral("outside/renamed elsewhere.pdf"));
  ASSERT_TRUE(QFile::rename(doc, after));
  drain();  // the folder's watch reports it
  controller->folders().sync_after_external_folder_change();
  for (const auto& fn : after_the_sync_before) fn();
  go_on.set_value();
  QString tab_of_doc;
  testsupport::wait_until(
      [&] {
        // A sync a timer started in the last turn ends before the calls it postponed.
        settle(later);
        for (const CaseSession& tab : w->case_tabs()->sessions())
          if (tab.document_path == after) tab_of_doc = tab.tab_id;
        return !tab_of_doc.isEmpty();
      },
      20000);
  ASSERT_FALSE(tab_of_doc.isEmpty()) << "the tab stayed on the old name";
  w->case_tabs()->activate_tab(tab_of_doc);
  drain();
  ASSERT_EQ(shown(w), after);
  ASSERT_NO_FATAL_FAILURE(expect_saved_where_moved(w, after, doc));
  drain();
}

// Another program moves the file of an edited document into another case's folder:
// once the move is seen, everything in the window that names the document's case
// names the new one (its tab, the window title, the context bar, the panel's case),
// at once where the document is shown and when its background tab is shown again; its
// save writes the moved file without asking where. A move made just as a folder sync
// ended, while the watch is still muted after it, is taken all the same.
TEST_F(PanelFilesTest, ADocumentMovedIntoAnotherCasesFolderTakesThatCaseAlong) {
  const struct {
    const char* label;
    const char* prefix;
    bool shown_here;
    bool just_after_a_sync;
  } rows[] = {
      {"shown", "s", true, false},
      {"in a background tab", "b", false, false},
      {"in a background tab, moved just after a sync ended", "m", false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const bool shown_here = row.shown_here;
    const QString prefix = QString::fromLatin1(row.prefix);
    TolvanDocsApp* w = new_window();
    manage(w);
    const auto [a, doc, other] = case_with_two_files(w, prefix + QStringLiteral("CaseA"));
    const QString b = make_case(w, prefix + QStringLiteral("CaseB"));
    make_pdf(prefix + QStringLiteral("CaseB/own.pdf"));
    service(w).sync_folder_documents_to_case(b);
    const QString b_name = service(w).case_name(b);
    const QString a_name = service(w).case_name(a);
    w->case_tabs()->open_case(a, doc);
    drain();
    w->document_pane()->add_predefined_text(QStringLiteral("Unsaved note"));
    if (!shown_here) {
      w->case_tabs()->open_case(a, other);
      drain();
    }
    ASSERT_EQ(shown(w), shown_here ? doc : other);
    WorkspacePanelController* controller = bound_panel(w, a);
    ASSERT_NE(controller, nullptr);
    std::vector<std::function<void()>> later;
    controller->run_later = [&](int, std::function<void()> fn) { later.push_back(std::move(fn)); };
    const auto settle = [&] { PanelFilesTest::settle(later); };
    settle();
    const auto tab_of = [&](const QString& path) {
      for (const CaseSession& tab : w->case_tabs()->sessions())
        if (tab.document_path == path) return std::optional<CaseSession>(tab);
      return std::optional<CaseSession>();
    };

    if (row.just_after_a_sync) {
      // The sync's end put off the watch's unmute: the move comes before it.
      // A sync the folder's debounce starts meanwhile (a slow run) ends too.
      controller->folders().start_folder_sync_async();
      ASSERT_TRUE(testsupport::wait_until([&] {
        QThreadPool::globalInstance()->waitForDone();
        drain();
        return !controller->folders().folder_sync_running();
      }, 10000));
      ASSERT_TRUE(controller->folders().folder_watch_muted());
    }

    const QString moved = docs.file(prefix + QStringLiteral("CaseB/brief.pdf"));
    ASSERT_TRUE(QFile::rename(doc, moved));
    drain();  // the folder's watch reports it
    controller->folders().sync_after_external_folder_change();
    QTimer* debounce = controller->folders().folder_watch_timer();
    testsupport::wait_until(
        [&] {
          settle();
          // The debounce after the unmute, at once.
          if (debounce->isActive()) {
            debounce->stop();
            controller->folders().sync_after_external_folder_change();
          }
          return tab_of(moved).has_value();
        },
        20000);
    ASSERT_TRUE(tab_of(moved)) << "the tab stayed on the old place";
    EXPECT_EQ(tab_of(moved)->workspace_id, b);
    if (!shown_here) {
      EXPECT_EQ(bridge(w).active_workspace_id(), a) << "the shown document's case stays";
      w->case_tabs()->activate_tab(tab_of(moved)->tab_id);
      settle();
    }
    ASSERT_EQ(shown(w), moved);
    EXPECT_EQ(bridge(w).active_workspace_id(), b);
    EXPECT_EQ(controller->workspace_id(), b) << "the panel shows the old case";
    EXPECT_TRUE(w->windowTitle().contains(b_name)) << w->windowTitle().toStdString();
    EXPECT_FALSE(w->windowTitle().contains(a_name)) << w->windowTitle().toStdString();
    EXPECT_TRUE(w->case_side()->context().context_bar()->case_label->text().contains(b_name))
        << w->case_side()->context().context_bar()->case_label->text().toStdString();

    ASSERT_NO_FATAL_FAILURE(expect_saved_where_moved(w, moved, doc));
    settle();
  }
}

// A case file that is not a PDF at all, opened from the panel into a case tab: the
// window tells its error, keeps the document it showed, and the panel's line does not
// say the file opened.
TEST_F(PanelFilesTest, AForeignFileOpenedFromThePanelIsNotReportedOpened) {
  TolvanDocsApp* w = new_window();
  manage(w);
  const QString id = make_case(w, QStringLiteral("foreign"));
  const QString doc = make_pdf(QStringLiteral("foreign/brief.pdf"));
  const QString foreign = docs.file(QStringLiteral("foreign/scan.pdf"));
  {
    QFile file(foreign);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
  }
  service(w).sync_folder_documents_to_case(id);
  w->case_tabs()->open_case(id, doc);
  drain();
  ASSERT_EQ(shown(w), doc);
  WorkspacePanelController* controller = bound_panel(w, id);
  ASSERT_NE(controller, nullptr);
  w->case_side()->panel().workspace_panel()->set_status(QString());

  const size_t asked_before = prompter.messages().size();
  controller->opening().open_case_file_path(foreign, std::nullopt, id);
  drain();
  EXPECT_EQ(shown(w), doc);
  EXPECT_EQ(prompter.messages().size(), asked_before + 1);  // the window's own error
  EXPECT_FALSE(
      ui_of(w->case_side()->panel().workspace_panel()).status_label()->text().contains(QStringLiteral("scan.pdf")))
      << ui_of(w->case_side()->panel().workspace_panel()).status_label()->text().toStdString();

  // A readable one still says so.
  controller->opening().open_case_file_path(doc, std::nullopt, id);
  drain();
  EXPECT_TRUE(
      ui_of(w->case_side()->panel().workspace_panel()).status_label()->text().contains(QStringLiteral("brief.pdf")));
}

TEST_F(PanelFilesTest, WordFilesFromThePanelConvertOnTheWindowsWorker) {
  TolvanDocsApp* w = new_window();
  const QString id = make_case(w, QStringLiteral("word"));
  const QString word = docs.file(QStringLiteral("word/brief.docx"));
  {
    QFile file(word);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("PK");
  }
  const QString pdf = make_pdf(QStringLiteral("word/brief.pdf"));
  WorkspacePanelController* controller = bound_panel(w, id);
  ASSERT_NE(controller, nullptr);

  struct Row {
    const char* label;
    bool cancel;
  };
  for (const Row& row : {Row{"cancelled", true}, Row{"converted", false}}) {
    SCOPED_TRACE(row.label);
    QStringList converted;
    const bool cancel = row.cancel;
    w->case_side()->router()->convert_word =
        [&converted, pdf, cancel](const QString& path, const std::function<bool()>&) -> QString {
      converted << path;
      if (cancel) throw CancelledError(QStringLiteral("stopped"));
      return pdf;
    };
    const size_t asked_before = prompter.messages().size();
    controller->opening().open_case_file_path(word, std::nullopt, id, true);
    drain();
    EXPECT_EQ(converted, QStringList{word});
    EXPECT_EQ(shown(w), cancel ? QString() : pdf);
    EXPECT_EQ(prompter.messages().size(), asked_before);
  }
}

}  // namespace

// A case removed by another process while a document of it is shown: the panel's next
// look leaves the case, and the window's case bar and title no longer name it.
TEST_F(PanelFilesTest, ACaseRemovedElsewhereLeavesTheWindowsCaseBarToo) {
  TolvanDocsApp* w = new_window();
  const CaseFiles files = case_with_two_files(w, QStringLiteral("Gone"));
  open(w, files.doc);
  QThreadPool::globalInstance()->waitForDone();
  drain();
  ASSERT_EQ(bridge(w).active_workspace_id(), files.id);
  ContextBarWidget* bar = w->case_side()->context().context_bar();
  ASSERT_EQ(bar->case_label->text(), "Gone");
  WorkspacePanelController* controller = bound_panel(w, files.id);
  ASSERT_NE(controller, nullptr);

  sw::WorkspaceServiceParts parts;
  parts.store = sw::LocalStore(service(w).database_path());
  ASSERT_TRUE(sw::WorkspaceService(std::move(parts)).forget_case(files.id));
  controller->follow_case_changes();
  drain();
  EXPECT_FALSE(bridge(w).active_workspace_id());
  EXPECT_EQ(bar->case_label->text(), "Unclassified document");
  EXPECT_FALSE(w->windowTitle().contains("Gone")) << w->windowTitle().toStdString();
}
