// Opening cases from the home page and folders, and a deadline's document, in a
// real window on a case service under a temporary data root. The window's own
// opening of a path is recorded where only the chosen path matters.
#include <gtest/gtest.h>
#include <stdio.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <atomic>
#include <map>

#include "controllers/case_session_controller.h"
#include "controllers/pdf_controller.h"
#include "controllers/window/window_manager.h"
#include "platform/data_notices.h"
#include "platform/data_paths.h"
#include "smart_workspace/application/case_folder_sync_state.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/application/work_context_store.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/infrastructure/persistence/deadline_repository.h"
#include "smart_workspace/infrastructure/persistence/device_directory.h"
#include "smart_workspace/infrastructure/persistence/local_store.h"
#include "smart_workspace/integration/document_session_bridge.h"
#include "support/tolvan_docs_app_probe.h"
#include "ui_windows/window_fixture.h"
#include "views/dialogs/case_document_picker_dialog.h"

using platform::StdButton;
using wintest::drain;

namespace {

// Records the paths the window is asked to open instead of opening them.
class RecordingWindow : public TolvanDocsApp {
 public:
  // The window installs both seams on its own case side, so what it is asked to open ends up in
  // `opened` and `prompted_cases` for the test to compare. Answering true makes the caller go on
  // as if the document had opened, although nothing is loaded.
  RecordingWindow() {
    change_case_side_seams(*this, [this](CaseSideSeams& seams) {
      seams.open_document_path = [this](const QString& path, bool) {
        opened << path;
        return true;
      };
      // Unlike the open seam, this one passes the request on: it notes the case id and then runs
      // the real choice. The picker dialog still appears, so a test that gets here has to queue an
      // answer for it first.
      seams.prompt_case_document_choice = [this](const sw::WorkspaceSnapshot& snapshot,
                                                 const QString& case_label) {
        prompted_cases << snapshot.workspace.workspace_id();
        return case_side()->cases().choose_case_document(snapshot, case_label);
      };
    });
  }
  // From here on the window opens what it is asked to.
  void stop_recording_opens() {
    // Clearing this one seam leaves the recording of document choices in place, so a test can load
    // real files and still check `prompted_cases`, as the case tabs test does.
    change_case_side_seams(*this, [](CaseSideSeams& seams) { seams.open_document_path = nullptr; });
  }
  QStringList opened;
  QStringList prompted_cases;
};

// What one picker dialog listed, as two parallel lists: index i in both is the same row.
// `answer_picker` appends and does not clear, so each dialog needs a fresh object.
struct ListedRows {
  QStringList texts;
  QStringList tooltips;
};

class CaseOpenTest : public wintest::WindowTest {
 protected:
  // The members below are built before this runs, so the data path seam is already in place when
  // the context is created and its database lands under `data_root_`.
  void SetUp() override {
    WindowTest::SetUp();
    context = std::make_shared<sw::SmartWorkspaceContext>(sw::create_smart_workspace_context());
  }

  sw::WorkspaceService& service() { return *context->workspace_service; }

  // A window on the test's case service, without case tabs (they have their own tests).
  RecordingWindow* case_window() {
    auto* w = windows.make<RecordingWindow>();
    attach(w);
    return w;
  }
  // Gives a window the fixture's shared context, so that windows in one test see the same cases.
  // The window factories call it too, for windows that are not made by `case_window`. A test that
  // wants case tabs sets its own controller afterwards.
  void attach(TolvanDocsApp* w) {
    w->case_side()->set_workspace_context(context);
    w->case_side()->set_bridge(new DocumentSessionBridge(*w, *w->case_side(), *context));
    w->case_side()->set_case_tabs(nullptr);
  }

  // PDFs of distinct content, so each has its own digest.
  QString pdf(const QString& relative) {
    // Missing parent folders are created on the way, so a name such as "X/x.pdf" needs no `mkdir`
    // first. The relative name is also the page's text: writing the same file name into two
    // folders gives two different documents.
    const QString path = tmp.file(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    testpdf::PageSpec page;
    page.lines = {"Case document " + relative};  // enough text to index without OCR
    testpdf::PdfBuilder().page(page).write(path);
    return path;
  }
  // `shade` tells images apart: files of the same bytes are one document of a case.
  QString image(const QString& relative, int shade = 0) {
    const QString path = tmp.file(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The picture depends on `shade` alone, not on the path. Two calls with shade 7 make equal
    // images under different names, while shades 0, 40, 80 and 120 make four distinct ones.
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(QColor(255, shade, 0));
    EXPECT_TRUE(img.save(path));
    return path;
  }
  // A case opened on a folder with its files linked; the bridge's own folder
  // opening lands on this same case.
  QString folder_case(const QString& folder) {
    // Opens the folder as a case and links the files that are in it at this moment. A file written
    // later is not covered, which is why the last-document test syncs again after adding
    // other.pdf.
    const QString id = service().open_folder(folder).workspace.workspace_id();
    service().sync_folder_documents_to_case(id);
    return id;
  }

  // Answers the next pick-case-document dialog: records its rows, then picks
  // the row showing `pick` (empty: cancels). The rows are recorded without the
  // isolates that keep their names in order (the picker's own tests check those).
  void answer_picker(ListedRows& rows, const QString& pick = {}) {
    // Must be called before the step that opens the dialog, because it only queues the answer.
    // `rows` is captured by reference and has to live until the dialog has run; `pick` is copied.
    // The code 0 or 1 is the dialog's result, rejected or accepted.
    prompter.answer_dialog(pick.isEmpty() ? 0 : 1, [&rows, pick](QObject* object) {
      auto* dialog = qobject_cast<CaseDocumentPickerDialog*>(object);
      // A failed assertion here leaves this handler, not the test body, which goes on to compare
      // whatever rows were collected.
      ASSERT_TRUE(dialog);
      for (int i = 0; i < dialog->list->count(); ++i) {
        QString text = dialog->list->item(i)->text();
        // The isolates have to go before the comparison below: a closing U+2069 after the name
        // would make `endsWith("other.pdf")` false and the row would not be picked.
        text.remove(QRegularExpression(QStringLiteral("[\\x{2066}-\\x{2069}]")));
        rows.texts << text;
        rows.tooltips << dialog->list->item(i)->toolTip();
        // Rows begin with an icon, as in "📄 other.pdf", so the name is matched at the end. The
        // loop does not stop at a match: if two rows end alike the later one stays selected, so
        // `pick` should be the ending of a single row.
        if (!pick.isEmpty() && text.endsWith(pick)) dialog->list->setCurrentRow(i);
      }
      if (!pick.isEmpty()) dialog->open_button->click();
    });
  }

  // The three optional parts let a test build an entry that knows just some of its case: an id
  // without a folder, a folder without an id, or a document that is no longer on disk.
  static sw::WorkContextEntry case_entry(const QString& label, std::optional<QString> case_id,
                                         std::optional<QString> folder, std::optional<QString> document) {
    sw::WorkContextEntry e;
    e.kind = sw::WORK_CONTEXT_KIND_CASE;
    e.label = label;
    e.case_id = std::move(case_id);
    e.folder_path = std::move(folder);
    e.document_path = std::move(document);
    return e;
  }

  // The declaration order matters. The paths are built from the folder and the seam from the
  // paths, and destruction runs backwards: the context goes first, while the seam and the folder
  // it stores in still exist.
  testsupport::TempFolder data_root_;
  platform::FixedDataPaths paths_{data_root_.path()};
  platform::ScopedSeam<platform::DataPaths> paths_seam_{paths_};
  std::shared_ptr<sw::SmartWorkspaceContext> context;
};

}  // namespace

TEST_F(CaseOpenTest, CaseEntryWithoutIdOpensItsFolderFirstAndKeepsItsDocument) {
  const QString folder = tmp.mkdir("Levi");
  pdf("Levi/a.pdf");
  const QString b = pdf("Levi/b.pdf");
  const QString id = folder_case(folder);
  RecordingWindow* w = case_window();
  w->case_side()->bridge()->set_active_workspace_id(id);

  // The entry names no case id, so the folder has to lead to the case. That folder also holds
  // a.pdf; getting exactly b.pdf shows that the entry's own document wins and that no choice is
  // offered.
  w->case_side()->cases().open_case_entry(case_entry("Levi", std::nullopt, folder, b));
  EXPECT_EQ(w->opened, QStringList({b}));
  EXPECT_EQ(w->case_side()->bridge()->active_workspace_id(), id);
  EXPECT_TRUE(prompter.messages().empty());

  // Neither an id nor an existing folder: the entry cannot be opened.
  RecordingWindow* other = case_window();
  // `tmp.file` names a path without creating it, so this folder does not exist. The document b
  // does exist, yet it is not opened: a case entry is not reduced to its document when its case
  // cannot be reached.
  other->case_side()->cases().open_case_entry(case_entry("Gone", std::nullopt, tmp.file("Gone"), b));
  EXPECT_TRUE(other->opened.isEmpty());
  ASSERT_EQ(prompter.messages().size(), 1u);
  EXPECT_EQ(prompter.last_message().title, "Recent Work");
  EXPECT_EQ(prompter.last_message().text, "This case could not be opened. The folder may be unavailable.");

  // A case id the service no longer knows: the same warning, and the window keeps its case.
  w->case_side()->cases().open_case_entry(
      case_entry("Forgotten", QString("0123456789abcdef0123456789abcdef"), std::nullopt, b));
  EXPECT_EQ(prompter.messages().size(), 2u);
  EXPECT_EQ(prompter.last_message().title, "Recent Work");
  EXPECT_EQ(w->case_side()->bridge()->active_workspace_id(), id);
  EXPECT_EQ(w->opened, QStringList({b}));
}

// After the case database was found damaged and kept aside, a recent case
// that lived in it says where its data is, not only that it cannot be opened.
TEST_F(CaseOpenTest, ARecentCaseOfADatabaseKeptAsideSaysWhereItsDataIs) {
  const QString folder = tmp.mkdir("Cohen");
  const QString doc = pdf("Cohen/claim.pdf");
  const QString id = folder_case(folder);
  const QString database = context->store.database_path();
  // The check at the next start kept the damaged file aside; a fresh one is used.
  const QString aside = platform::aside_name(database);
  // The C function takes bytes, hence the encoded names. If the move failed, the case would still
  // be in the database and the checks below would be about an ordinary opening, so the test stops
  // here.
  ASSERT_EQ(::rename(QFile::encodeName(database).constData(), QFile::encodeName(aside).constData()), 0);
  sw::LocalStore::forget_checked_files();

  RecordingWindow* w = case_window();
  // The folder and claim.pdf are still on disk and the entry has both, but its id belongs to the
  // database that was moved. The message has to give the full path of that moved file.
  w->case_side()->cases().open_case_entry(case_entry("Cohen", id, folder, doc));
  EXPECT_TRUE(w->opened.isEmpty());
  ASSERT_EQ(prompter.messages().size(), 1u);
  EXPECT_EQ(prompter.last_message().title, "Recent Work");
  EXPECT_TRUE(prompter.last_message().text.contains("kept aside")) << prompter.last_message().text.toStdString();
  EXPECT_TRUE(prompter.last_message().text.contains(aside)) << prompter.last_message().text.toStdString();
}

TEST_F(CaseOpenTest, LastDocumentOfACaseComesFromItsRecentEntries) {
  const QString x_doc = pdf("X/x.pdf");
  const QString z_doc = pdf("Z/z.pdf");
  const QString deleted = tmp.file("X/deleted.pdf");
  RecordingWindow* w = case_window();
  sw::WorkContextStore& store = w->case_side()->bridge()->work_context_store();
  // Oldest first: each touch goes to the front of the list.
  store.touch_recent(case_entry("X", QString("x-id"), tmp.file("X"), x_doc));
  store.touch_recent(case_entry("Z", QString("z-id"), tmp.file("Z"), z_doc));
  sw::WorkContextEntry standalone;
  standalone.kind = sw::WORK_CONTEXT_KIND_DOCUMENT;
  standalone.label = "z.pdf";
  standalone.document_path = z_doc;
  // The recent list is now, newest first: the standalone z.pdf, case Z, case X. The document entry
  // in front is there for the last row of the table: an entry with neither id nor folder must not
  // match it, although z.pdf exists.
  store.touch_recent(standalone);

  // Each row is one way of matching an entry to a recent one. The first has an id and no folder,
  // so "x-id" alone must find x.pdf in place of the deleted file; the second has no id, so the
  // folder path must find z.pdf; the other two must find nothing.
  struct Case {
    const char* what;
    sw::WorkContextEntry entry;
    std::optional<QString> expected;
  } cases[] = {
      {"same case id", case_entry("X", QString("x-id"), std::nullopt, deleted), x_doc},
      {"same folder text without id", case_entry("Z", std::nullopt, tmp.file("Z"), std::nullopt), z_doc},
      {"no recent entry of that case", case_entry("Y", QString("y-id"), tmp.file("Y"), deleted),
       std::nullopt},
      {"a document entry is not a case", case_entry("Q", std::nullopt, std::nullopt, std::nullopt),
       std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(w->case_side()->cases().resolve_case_last_document_path(c.entry), c.expected) << c.what;

  // A case entry whose document was deleted opens the case's last existing one
  // (opening the entry first makes it the case's own recent entry).
  const QString folder = tmp.mkdir("Cohen");
  const QString kept = pdf("Cohen/kept.pdf");
  const QString id = folder_case(folder);
  store.touch_recent(case_entry("Cohen", std::nullopt, folder, kept));
  // removed.pdf was never written, so the entry's own document is no use. The recent entry touched
  // just above shares its folder but has no case id, and it still has to be recognised as the same
  // case and supply kept.pdf.
  w->case_side()->cases().open_work_context_entry(case_entry("Cohen", id, folder, tmp.file("Cohen/removed.pdf")));
  EXPECT_EQ(w->opened, QStringList({kept}));
  EXPECT_TRUE(w->prompted_cases.isEmpty());
  EXPECT_EQ(w->case_side()->bridge()->active_workspace_id(), id);
  EXPECT_EQ(store.load_last()->case_id, id) << "the entry became the last work";

  // Without any: the user picks one of the case's documents.
  QFile::remove(kept);
  const QString other = pdf("Cohen/other.pdf");
  // other.pdf was written after `folder_case` ran, so it needs this sync to be linked. With
  // kept.pdf deleted, no recent entry of the case points at an existing file and the picker lists
  // other.pdf alone.
  service().sync_folder_documents_to_case(id);
  ListedRows rows;
  answer_picker(rows, "other.pdf");
  w->case_side()->cases().open_work_context_entry(case_entry("Cohen", id, folder, tmp.file("Cohen/removed.pdf")));
  EXPECT_EQ(w->prompted_cases, QStringList({id}));
  EXPECT_EQ(rows.texts, QStringList({"📄 other.pdf"}));
  // `opened` still holds kept.pdf from the step before, so the last element is compared and not
  // the whole list.
  EXPECT_EQ(w->opened.last(), other);
}

TEST_F(CaseOpenTest, DocumentChoiceListsRelativeNamesLinkedImagesAndOutsideFiles) {
  const QString folder = tmp.mkdir("Levi");
  pdf("Levi/b.pdf");
  pdf("Levi/court/A ruling.pdf");
  image("Levi/evidence/scan.png");
  const QString outside = pdf("elsewhere/Outside.pdf");
  const QString id = folder_case(folder);
  // Syncing covers the case folder, and this file lies beside it, so it gets into the case through
  // an explicit link.
  service().link_document(id, outside);
  RecordingWindow* w = case_window();

  ListedRows rows;
  answer_picker(rows);
  // The picker is cancelled, so no path comes back, but its rows were recorded. Ignoring case
  // gives b, court, evidence, Outside; a plain character comparison would put "Outside.pdf" first,
  // since capital letters sort before small ones.
  EXPECT_FALSE(w->case_side()->cases().prompt_case_document_choice(service().load_snapshot(id), "Levi"));
  // Sorted by display name, ignoring case; inside the folder relative with "/".
  EXPECT_EQ(rows.texts,
            QStringList({"📄 b.pdf", "📄 court/A ruling.pdf", "🖼️ evidence/scan.png", "📄 Outside.pdf"}));
  // An outside file is listed by its bare name, so the tooltip is where the user can see which
  // folder it comes from.
  EXPECT_EQ(rows.tooltips.last(), outside);
  EXPECT_EQ(prompter.messages().size(), 0u);
}

// Two cases hold files of the same bytes (a lease copied into both folders, one scan
// saved twice). Each case's picker offers that case's own files, whichever case's
// copy was read last, never the other case's copy.
TEST_F(CaseOpenTest, DocumentChoiceOffersTheCasesOwnCopyOfSharedBytes) {
  for (const bool levi_first : {true, false}) {
    SCOPED_TRACE(levi_first ? "Levi synced first" : "Cohen synced first");
    // Each round gets its own parent folder, "a" or "b", so the second round starts on folders
    // that no case has been opened on yet.
    const QString run = levi_first ? "a" : "b";
    const QString levi = tmp.mkdir(run + "/Levi");
    const QString cohen = tmp.mkdir(run + "/Cohen");
    const QString lease = pdf(run + "/Levi/lease.pdf");
    // The lease is copied and not written with `pdf`, which puts the path on the page and would
    // give the two cases different bytes. The scans can be made separately, because their shade is
    // the same.
    ASSERT_TRUE(QFile::copy(lease, cohen + "/lease.pdf"));
    image(run + "/Levi/scan.png", 7);
    image(run + "/Cohen/scan.png", 7);
    // Keyed by folder, so the lookup below is the same in both rounds although the cases are
    // created in opposite order.
    std::map<QString, QString> ids;
    for (const QString& folder : levi_first ? QStringList{levi, cohen} : QStringList{cohen, levi})
      ids[folder] = folder_case(folder);
    RecordingWindow* w = case_window();

    for (const QString& folder : {levi, cohen}) {
      SCOPED_TRACE(folder.toStdString());
      ListedRows rows;
      answer_picker(rows);
      EXPECT_FALSE(w->case_side()->cases().prompt_case_document_choice(service().load_snapshot(ids[folder]), "Case"));
      EXPECT_EQ(rows.texts, QStringList({"📄 lease.pdf", "🖼️ scan.png"}));
      // Both cases list the same two names, so the full paths in the tooltips are what tells the
      // copies apart. Canonical paths keep a symbolic link in the temporary path from mattering,
      // and the added "/" stops a sibling folder whose name merely starts the same from passing.
      for (const QString& path : rows.tooltips)
        EXPECT_TRUE(
            QFileInfo(path).canonicalFilePath().startsWith(QFileInfo(folder).canonicalFilePath() + "/"))
            << path.toStdString();
    }
  }
}

// A case whose first folder sync was cut short (a kill, a quit, Cancel) finishes it
// before Home offers its documents, off the window's thread, and says it got through.
TEST_F(CaseOpenTest, OpeningACaseFromHomeFinishesItsCutShortFolderSyncFirst) {
  const QString folder = tmp.mkdir("Levi");
  pdf("Levi/a.pdf");
  for (int i = 0; i < 4; ++i) image(QStringLiteral("Levi/scan %1.png").arg(i), i * 40);
  // With false the folder is opened without linking its files, so the sync below starts from
  // nothing and can be cut short.
  const QString id = service().open_folder(folder, std::nullopt, false).workspace.workspace_id();
  sw::FileRunControl stop;
  // The folder holds five files, a.pdf and four scans. Cancelling when two are done leaves three
  // for the opening from Home to finish, and the picker must list all five.
  stop.progress = [&stop](int done, int) {
    if (done == 2) stop.cancel();
  };
  ASSERT_TRUE(service().sync_folder(id, std::nullopt, &stop).cancelled);
  ASSERT_TRUE(sw::folder_sync_cut_short(service(), id));
  RecordingWindow* w = case_window();
  // Atomic because the sync's worker thread counts up while the window's thread reads the total.
  std::atomic<int> worker_steps{0};
  change_case_side_seams(*w, [&](CaseSideSeams& seams) {
    seams.case_folder_sync_worker_progress = [&](int, int) { ++worker_steps; };
  });

  ListedRows rows;
  answer_picker(rows);
  w->case_side()->cases().open_case_entry(case_entry("Levi", id, folder, std::nullopt));
  EXPECT_EQ(w->prompted_cases, QStringList({id}));
  EXPECT_EQ(rows.texts, QStringList({"📄 a.pdf", "🖼️ scan 0.png", "🖼️ scan 1.png",
                                     "🖼️ scan 2.png", "🖼️ scan 3.png"}));
  EXPECT_GT(worker_steps.load(), 0) << "the sync did not run through the window's runner";
  EXPECT_FALSE(sw::folder_sync_cut_short(service(), id));
  EXPECT_EQ(w->statusBar()->currentMessage(),
            QStringLiteral("The case folder's documents are all in the case."));
  // The seam refers to the local `worker_steps`, while the window belongs to the fixture and
  // outlives this function, so the callback is removed before the counter goes away.
  change_case_side_seams(*w, [](CaseSideSeams& seams) { seams.case_folder_sync_worker_progress = nullptr; });
}

TEST_F(CaseOpenTest, MovedCaseFolderAsksToLocateItFirst) {
  const QString folder = tmp.mkdir("Levi");
  pdf("Levi/a.pdf");
  const QString outside = pdf("elsewhere/Linked.pdf");
  const QString id = folder_case(folder);
  service().link_document(id, outside);
  // Taken before the folder is renamed, so it carries the old path. Both blocks below start from
  // this same stale snapshot, the state of a window that has not noticed the move.
  const sw::WorkspaceSnapshot before_move = service().load_snapshot(id);
  const QString moved = tmp.file("Moved Levi");
  ASSERT_TRUE(QDir().rename(folder, moved));

  {  // No: the documents found through the case's links are still offered.
    RecordingWindow* w = case_window();
    // The question about the folder comes before the picker. After No, a.pdf cannot be reached, as
    // it moved with the folder, and the linked file outside it is all that is left to offer.
    prompter.answer(StdButton::No);
    ListedRows rows;
    answer_picker(rows);
    EXPECT_FALSE(w->case_side()->cases().prompt_case_document_choice(before_move, "Levi"));
    ASSERT_EQ(prompter.messages().size(), 1u);
    const platform::MessageRequest question = prompter.last_message();
    EXPECT_EQ(question.title, "Case folder not found");
    EXPECT_TRUE(
        question.text.startsWith("The folder for case “Levi” appears to have been moved or deleted."));
    EXPECT_TRUE(question.text.endsWith("\n\nPrevious path:\n" + folder)) << question.text.toStdString();
    EXPECT_EQ(question.default_button, StdButton::Yes);
    EXPECT_EQ(rows.texts, QStringList({"📄 Linked.pdf"}));
  }
  {  // Yes, the new place, then no document: the case keeps its new folder; the
     // window's case and document stay as they were.
    RecordingWindow* w = case_window();
    // The window has to open files for real here. With recording on, a document opened by mistake
    // would leave `current_file` as it was, and the check that the shown file stays would prove
    // nothing.
    w->stop_recording_opens();
    const QString shown = make_pdf("shown.pdf");
    w->load_pdf_file(shown);
    drain();
    // An id that differs from the located case, so that a switch to that case would show in the
    // check below.
    w->case_side()->bridge()->set_active_workspace_id(QString("another-case"));
    prompter.answer(StdButton::Yes).answer_path(moved);
    ListedRows rows;
    answer_picker(rows);
    EXPECT_FALSE(w->case_side()->cases().prompt_case_document_choice(before_move, "Levi"));
    EXPECT_EQ(rows.texts, QStringList({"📄 a.pdf", "📄 Linked.pdf"}));
    // The calls end with the question, the folder picker and the document picker, so the second
    // from last is the folder picker. It starts in the parent of the old Levi folder, which still
    // exists.
    EXPECT_EQ(prompter.calls()[prompter.calls().size() - 2].file.directory, tmp.path())
        << "the picker starts next to the old place";
    EXPECT_EQ(w->case_side()->bridge()->active_workspace_id(), QString("another-case"));
    EXPECT_EQ(w->document_pane()->current_file(), shown);
    EXPECT_EQ(QFileInfo(*service().get_case_folder_path(id)).canonicalFilePath(),
              QFileInfo(moved).canonicalFilePath());
    // Locating the folder updates the last work too, even though the window's active case is a
    // different one and no document was chosen.
    EXPECT_EQ(w->case_side()->bridge()->work_context_store().load_last()->folder_path, moved);
  }
}

TEST_F(CaseOpenTest, CaseWithoutOpenableDocuments) {
  const QString empty_folder = tmp.mkdir("Empty");
  const QString id = folder_case(empty_folder);
  RecordingWindow* w = case_window();

  // Declined: nothing to open, said once.
  prompter.answer(StdButton::No);
  // The folder exists but holds nothing to open, and that leads to the same question as a missing
  // folder. After No a second message follows, titled with the label passed in here.
  EXPECT_FALSE(w->case_side()->cases().prompt_case_document_choice(service().load_snapshot(id), "Empty case"));
  ASSERT_EQ(prompter.messages().size(), 2u);
  EXPECT_EQ(prompter.messages()[0].title, "Case folder not found");
  EXPECT_EQ(prompter.last_message().title, "Empty case");
  EXPECT_EQ(prompter.last_message().text, "No openable PDF files were found in this case.");

  // Files added behind the case's back are found by syncing its folder again.
  const QString late = pdf("Empty/late.pdf");
  ListedRows rows;
  answer_picker(rows, "late.pdf");
  EXPECT_EQ(w->case_side()->cases().prompt_case_document_choice(service().load_snapshot(id), "Empty case"), late);
  EXPECT_EQ(rows.texts, QStringList({"📄 late.pdf"}));

  // A failed relocation keeps the old folder and says why.
  QFile::remove(late);
  // With late.pdf deleted and the folder synced again, the case has nothing to offer once more,
  // which brings the question about the folder back.
  service().sync_folder_documents_to_case(id);
  prompter.answer(StdButton::Yes).answer_path(tmp.file("no such folder"));
  const size_t before = prompter.messages().size();
  EXPECT_FALSE(w->case_side()->cases().prompt_case_document_choice(service().load_snapshot(id), "Empty case"));
  ASSERT_EQ(prompter.messages().size(), before + 3);
  // Counted from `before`, the question comes first and the failure second, with one more message
  // after them. The first two share a title, so the warning icon is what marks this one as the
  // failure.
  EXPECT_EQ(prompter.messages()[before + 1].title, "Case folder not found");
  EXPECT_EQ(prompter.messages()[before + 1].icon, platform::MessageIcon::Warning);
  EXPECT_EQ(QFileInfo(*service().get_case_folder_path(id)).canonicalFilePath(),
            QFileInfo(empty_folder).canonicalFilePath());
}

TEST_F(CaseOpenTest, PresentingAFolderCaseOpensItsFileUnlessTheSaveQuestionIsCancelled) {
  const QString folder = tmp.mkdir("Levi");
  const QString initial = pdf("Levi/initial.pdf");
  const QString id = folder_case(folder);
  RecordingWindow* w = case_window();
  // Real opening is needed, since the test follows which file the window shows before and after
  // the save question.
  w->stop_recording_opens();
  w->show();
  const QString shown = make_pdf("shown.pdf");
  w->load_pdf_file(shown);
  drain();
  w->document_pane()->add_predefined_text("Unsaved note");
  // Without unsaved changes there would be no question to cancel, and the queued answers would go
  // unused.
  ASSERT_TRUE(w->document_pane()->pdf_controller()->has_changes());
  w->case_side()->bridge()->set_active_workspace_id(id);

  prompter.answer_custom(2);  // Cancel
  w->present_case_after_folder_open(initial);
  EXPECT_EQ(prompter.last_message().title, "Save Changes");
  EXPECT_EQ(w->document_pane()->current_file(), shown);
  EXPECT_TRUE(w->document_pane()->pdf_controller()->has_changes());
  // A cancelled opening must not leave this flag set. It is expected further down, once the file
  // has really opened in place of the shown one.
  EXPECT_FALSE(w->case_side_host()->ownership_prompt_suppressed());

  prompter.answer_custom(1);  // Don't Save
  // The cancelled attempt kept the note, so the document still has changes and the same call asks
  // again.
  w->present_case_after_folder_open(initial);
  EXPECT_EQ(w->document_pane()->current_file(), initial);
  EXPECT_TRUE(w->case_side_host()->ownership_prompt_suppressed()) << "the bridge resumes the file within the case";
}

TEST_F(CaseOpenTest, OpenFolderFromTheHomePageOffersTheCaseDocuments) {
  const QString folder = tmp.mkdir("Levi");
  const QString a = pdf("Levi/a.pdf");
  pdf("Levi/b.pdf");
  const QString id = service().open_folder(folder).workspace.workspace_id();
  RecordingWindow* w = case_window();
  // The folder picker starts in the folder of the last PDF, so this path, Levi/a.pdf, gives Levi
  // as the directory checked below.
  ui_of(w).settings().last_pdf_path = tmp.file("Levi/a.pdf");

  // Cancelled picker: nothing happens.
  w->case_side()->cases().select_work_folder();
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].file.directory, folder);
  EXPECT_EQ(prompter.calls()[0].file.caption, "Open Folder");
  EXPECT_TRUE(w->opened.isEmpty());

  w->case_side()->bridge()->set_active_workspace_id(id);
  // Two answers are queued in the order they are used: the folder first, then the document in the
  // picker that follows.
  prompter.answer_path(folder);
  ListedRows rows;
  answer_picker(rows, "a.pdf");
  w->case_side()->cases().select_work_folder();
  EXPECT_EQ(rows.texts, QStringList({"📄 a.pdf", "📄 b.pdf"})) << "the folder's files were linked first";
  EXPECT_EQ(w->opened, QStringList({a}));
}

TEST_F(CaseOpenTest, ContinueAndStandaloneEntries) {
  RecordingWindow* w = case_window();
  w->case_side()->cases().continue_last_work();
  EXPECT_EQ(prompter.last_message().title, "Continue Working");
  EXPECT_EQ(prompter.last_message().text, "No previous work yet. Open a document or folder to begin.");

  const QString doc = pdf("loose.pdf");
  sw::WorkContextEntry entry;
  entry.kind = sw::WORK_CONTEXT_KIND_DOCUMENT;
  entry.label = "loose.pdf";
  entry.document_path = doc;
  w->case_side()->cases().open_work_context_entry(entry);
  // The same entry now names a file that does not exist. Opening it must add nothing to `opened`,
  // which is compared after both attempts.
  entry.document_path = tmp.file("deleted.pdf");
  w->case_side()->cases().open_work_context_entry(entry);
  EXPECT_EQ(w->opened, QStringList({doc}));

  // Without the smart workspace these do nothing.
  RecordingWindow* off = case_window();
  // `case_window` has just set a bridge; taking it away is how a window without the smart
  // workspace is made. The calls counted below include messages as well as pickers, so an equal
  // count means the user was shown neither.
  off->case_side()->set_bridge(nullptr);
  const size_t asked = prompter.calls().size();
  off->case_side()->cases().continue_last_work();
  off->case_side()->cases().select_work_folder();
  off->case_side()->cases().open_work_context_entry(entry);
  EXPECT_EQ(prompter.calls().size(), asked);
}

TEST_F(CaseOpenTest, DeadlineDocumentInThisWindow) {
  const QString folder = tmp.mkdir("Levi");
  const QString in_folder = pdf("Levi/brief.pdf");
  const QString id = service().open_folder(folder).workspace.workspace_id();
  const QString no_device_case = service().create_workspace("Cohen").workspace.workspace_id();
  const QString away_case = service().create_workspace("Away").workspace.workspace_id();
  sw::Deadline deadline =
      sw::DeadlineRepository(service().store()).create(away_case, "Hearing", UtcTime::from_parts(2025, 5, 1));
  // The deadline is created first and then saved again under another device's id. The directory
  // entry below gives that id a name and a system, which the messages combine as "OFFICE-PC
  // (Windows)". The Cohen case has no deadline at all, so it gets the general message.
  deadline.device_id = "v1:other";
  sw::DeadlineRepository(service().store()).save(deadline);
  sw::DeviceDirectory(service().store()).remember("v1:other", "OFFICE-PC", "Windows");
  RecordingWindow* w = case_window();

  // The deadline's file is gone, but its case has a PDF in its folder.
  w->case_side()->cases().open_document_for_deadline(tmp.file("Levi/old.pdf"), id);
  // brief.pdf is the one PDF in the folder and it opens directly: no picker answer was queued for
  // this call.
  EXPECT_EQ(w->opened, QStringList({in_folder}));

  const QString missing = tmp.file("nowhere/Notice.pdf");
  // The cases used here have no folder to fall back on, so each row ends in a message. When a path
  // is known it stands on a line of its own; when it is not, the sentence closes after the device.
  struct Case {
    const char* what;
    std::optional<QString> path;
    QString workspace_id;
    QString message;
  } cases[] = {
      {"not known elsewhere", missing, no_device_case,
       "Could not find the file for this deadline. Open the document manually first."},
      {"on another device, path known", missing, away_case,
       "The file for this deadline is stored on “OFFICE-PC (Windows)”:\n" + missing +
           "\nOpen it there, or copy it to this computer."},
      {"on another device", std::nullopt, away_case,
       "The file for this deadline is stored on “OFFICE-PC (Windows)”. Open it there, or copy it to this "
       "computer."},
  };
  for (const Case& c : cases) {
    w->case_side()->cases().open_document_for_deadline(c.path, c.workspace_id);
    EXPECT_EQ(prompter.last_message().title, "Error") << c.what;
    EXPECT_EQ(prompter.last_message().text, c.message) << c.what;
  }
  // The one entry is brief.pdf from the fallback above; none of the three rows opened anything.
  EXPECT_EQ(w->opened.size(), 1);

  // The recording seam answers true for whatever path it gets, so it has to be gone before the
  // window's own refusal of an empty path can be seen.
  w->stop_recording_opens();
  EXPECT_FALSE(static_cast<TolvanDocsApp*>(w)->open_document_path(QString()));
}

TEST_F(CaseOpenTest, DeadlineDocumentWhileADocumentIsShownOpensANewWindow) {
  WindowManager manager;
  // A fixed area of 3000 by 2000 keeps the placing of new windows independent of the screen the
  // test runs on.
  manager.available_geometry = [](QWidget*, QWidget*) {
    return std::optional<QRect>(QRect(0, 0, 3000, 2000));
  };
  QString expected_case;  // stands in for the new window's own folder opening
  // `expected_case` is captured by reference, so each block below decides what the next window
  // starts with. The second block clears it: that window starts without a case, and the id it ends
  // up with must come from the opening itself.
  manager.window_factory = [this, &expected_case] {
    auto* w = new TolvanDocsApp;
    adopt(w);
    attach(w);
    if (!expected_case.isEmpty()) w->case_side()->bridge()->set_active_workspace_id(expected_case);
    return w;
  };
  RecordingWindow* w = case_window();
  w->stop_recording_opens();
  w->set_registry(&manager);
  change_case_side_seams(*w, [](CaseSideSeams& seams) {
    // With both delays at zero, a `drain` is enough for the notice to reach the status bar.
    seams.deadline_window_rail_delay_ms = 0;
    seams.deadline_window_notice_delay_ms = 0;
  });
  manager.register_window(w);
  w->show();
  w->load_pdf_file(make_pdf("shown.pdf"));
  drain();
  // A window that already shows a document is what sends the deadline's file to a new window. In
  // an empty one it would open in place, as in the test before this.
  ASSERT_TRUE(w->has_open_document());

  {  // A case with an existing folder: a case-folder window that opens the file.
    // The name is given with a trailing slash, and the notice must still show “Levi Case” as the
    // folder.
    const QString folder = tmp.mkdir("Levi Case/");
    const QString brief = pdf("Levi Case/brief.pdf");
    const QString id = folder_case(folder);
    service().set_workspace_name(id, "Levi v. Cohen");
    expected_case = id;
    w->case_side()->cases().open_document_for_deadline(brief, id);
    ASSERT_EQ(manager.windows().size(), 2);
    auto* opened = qobject_cast<TolvanDocsApp*>(manager.windows().last());
    EXPECT_EQ(opened->document_pane()->current_file(), brief);
    drain();
    EXPECT_EQ(opened->statusBar()->currentMessage(),
              "✨ ✓ New window: case “Levi v. Cohen” — folder “Levi Case”\nSwitch windows: Mac: ⌘` · Windows: "
              "Ctrl+F6");
    EXPECT_EQ(w->document_pane()->current_file(), tmp.file("shown.pdf")) << "the first window keeps its document";
  }
  {  // No usable folder: a plain window on the file, bound to the case before its load settles.
    expected_case.clear();
    const QString note = pdf("loose/note.pdf");
    // This case is created by name and has no folder, so the notice below shows the file name,
    // note.pdf, where the folder would stand.
    const QString id = service().create_workspace("Mizrahi").workspace.workspace_id();
    w->case_side()->cases().open_document_for_deadline(note, id);
    ASSERT_EQ(manager.windows().size(), 3);
    auto* opened = qobject_cast<TolvanDocsApp*>(manager.windows().last());
    EXPECT_EQ(opened->document_pane()->current_file(), note);
    // Checked before `drain`, so the case has to be set during the call itself and not by
    // something queued for later.
    EXPECT_EQ(opened->case_side()->bridge()->active_workspace_id(), id);
    drain();
    EXPECT_EQ(
        opened->statusBar()->currentMessage(),
        "✨ ✓ New window: case “Mizrahi” — folder “note.pdf”\nSwitch windows: Mac: ⌘` · Windows: Ctrl+F6");
  }
  // The manager is local while the windows belong to the fixture and live longer, so they are
  // taken off its list before it is destroyed.
  for (QWidget* window : manager.windows()) manager.unregister_window(window);
}

TEST_F(CaseOpenTest, CaseFolderWindowWithoutAFileLetsTheUserPickOne) {
  WindowManager manager;
  manager.available_geometry = [](QWidget*, QWidget*) {
    return std::optional<QRect>(QRect(0, 0, 3000, 2000));
  };
  const QString folder = tmp.mkdir("Levi");
  pdf("Levi/a.pdf");
  const QString b = pdf("Levi/b.pdf");
  const QString id = service().open_folder(folder).workspace.workspace_id();
  manager.window_factory = [this, id] {
    auto* w = new TolvanDocsApp;
    adopt(w);
    attach(w);
    w->case_side()->bridge()->set_active_workspace_id(id);  // what its folder opening gives
    return w;
  };
  RecordingWindow* source = case_window();
  manager.register_window(source);

  ListedRows rows;
  // Queued before the window is opened, because the picker runs inside that call: its rows and the
  // chosen file are checked right after it returns.
  answer_picker(rows, "b.pdf");
  auto* opened = dynamic_cast<TolvanDocsApp*>(manager.open_case_folder_in_new_window({}, folder, source));
  ASSERT_TRUE(opened);
  EXPECT_EQ(rows.texts, QStringList({"📄 a.pdf", "📄 b.pdf"}));
  EXPECT_EQ(opened->document_pane()->current_file(), b);
  // A folder that does not exist gives no window, and no picker answer is queued for this call.
  EXPECT_EQ(manager.open_case_folder_in_new_window({}, tmp.file("missing"), source), nullptr);
  for (QWidget* window : manager.windows()) manager.unregister_window(window);
}

TEST_F(CaseOpenTest, CaseEntryOpensThroughTheCaseTabs) {
  const QString folder = tmp.mkdir("Levi");
  const QString kept = pdf("Levi/kept.pdf");
  const QString other = pdf("Levi/other.pdf");
  const QString id = folder_case(folder);
  RecordingWindow* w = case_window();
  CaseSessionController* tabs = new CaseSessionController(*w, *w->case_side(), w);
  // Replaces the null tabs that `attach` set, so the entries below go through the tab controller
  // instead of straight to the window.
  w->case_side()->set_case_tabs(tabs);
  w->stop_recording_opens();
  w->show();
  w->case_side()->bridge()->work_context_store().touch_recent(
      case_entry("Levi", std::nullopt, folder, kept));

  // The entry's document is gone: the tabs open the case's last existing document.
  w->case_side()->cases().open_work_context_entry(case_entry("Levi", id, folder, tmp.file("Levi/removed.pdf")));
  drain();
  EXPECT_EQ(w->document_pane()->current_file(), kept);
  EXPECT_TRUE(w->prompted_cases.isEmpty());
  ASSERT_TRUE(tabs->active_session());
  EXPECT_EQ(tabs->active_session()->workspace_id, id);

  // Nothing to resume: the tabs let the user pick a document of the case.
  w->case_side()->bridge()->work_context_store().remove_recent(
      case_entry("Levi", std::nullopt, folder, kept));
  // With its recent entry removed, the case has no last document to fall back on, although
  // kept.pdf is still on disk and is the file now shown. Picking other.pdf makes the change
  // visible in `current_file`.
  ListedRows rows;
  answer_picker(rows, "other.pdf");
  w->case_side()->cases().open_work_context_entry(case_entry("Levi", id, folder, tmp.file("Levi/removed.pdf")));
  drain();
  EXPECT_EQ(w->prompted_cases, QStringList({id}));
  EXPECT_EQ(w->document_pane()->current_file(), other);
}
