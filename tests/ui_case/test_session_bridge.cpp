// The window's session bridge: where every opened document lands, what each
// answer of the ownership question does, saves, folders and the last work.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QStatusBar>
#include <QThreadPool>
#include <functional>

#include "bridge_fixture.h"
#include "controllers/case_session_controller.h"
#include "controllers/pdf/page_view_controller.h"
#include "core/app/window/case_side.h"
#include "core/app/window/case_side_context.h"
#include "core/app/window/document_pane.h"
#include "platform/errors.h"
#include "smart_workspace/application/work_context_store.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/infrastructure/persistence/document_repository.h"
#include "smart_workspace/presentation/views/dialogs/import_cases_from_folder_dialog.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"
#include "views/context_bar.h"

using namespace bridgetest;
using Kind = testsupport::ScriptedPrompter::Kind;

namespace {

bool under(const QString& file, const QString& folder) {
  return QFileInfo(file).canonicalFilePath().startsWith(QFileInfo(folder).canonicalFilePath() + "/");
}

}  // namespace

TEST_F(BridgeTest, SuppressFlagResumesQuietlyForOneOpenOnly) {
  TolvanDocsApp* w = new_window();
  const QString first = make_pdf("loose/first.pdf");
  const QString second = make_pdf("loose/second.pdf");

  w->case_side_host()->ownership_prompt_suppressed() = true;
  open(w, first);
  EXPECT_EQ(dialog_count(), 0);
  EXPECT_FALSE(w->case_side_host()->ownership_prompt_suppressed());
  EXPECT_EQ(bridge(w).pending_file_path(), first);
  const auto last = bridge(w).work_context_store().load_last();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->kind, sw::WORK_CONTEXT_KIND_DOCUMENT);

  open(w, second);  // unscripted: the question is closed, which keeps it standalone
  EXPECT_EQ(dialog_count(), 1);
  EXPECT_FALSE(bridge(w).active_workspace_id());
  EXPECT_EQ(bridge(w).pending_file_path(), second);
}

TEST_F(BridgeTest, ForceCreateFlagActsOnlyOnItsOwnFile) {
  TolvanDocsApp* w = new_window();
  const QString other = make_pdf("loose/report.docx.pdf");
  const QString forced = make_pdf("loose/forced.pdf");

  w->case_side_host()->forced_case_path() = docs.file("loose/report.docx");
  SeenPrompt seen;
  answer_ownership(CaseOwnershipChoice::KEEP_STANDALONE, &seen);
  open(w, other);
  EXPECT_EQ(w->case_side_host()->forced_case_path(), docs.file("loose/report.docx"));
  EXPECT_TRUE(seen.asked) << "the ordinary order asks about an unknown document";

  w->case_side_host()->forced_case_path() = forced;
  answer_create_folder("Forced case", docs.path());
  open(w, forced);
  EXPECT_TRUE(w->case_side_host()->forced_case_path().isEmpty());
  ASSERT_TRUE(bridge(w).active_workspace_id());
  EXPECT_TRUE(under(shown(w), docs.file("Forced case")));
}

TEST_F(BridgeTest, DocumentsOfTheActiveOrOwningCaseOpenWithoutAQuestion) {
  TolvanDocsApp* w = new_window();
  const QString case_id = make_case(w, "Cohen");
  const QString a = make_pdf("Cohen/claim.pdf");
  const QString b = make_pdf("Cohen/sub/defence.pdf");

  open(w, a);  // no active case: the owner (by folder) takes it
  EXPECT_EQ(bridge(w).active_workspace_id(), case_id);
  open(w, b);  // the active case holds it
  EXPECT_EQ(bridge(w).active_workspace_id(), case_id);
  EXPECT_EQ(bridge(w).pending_file_path(), b);
  EXPECT_EQ(dialog_count(), 0);
  EXPECT_TRUE(service(w).file_belongs_to_workspace(case_id, b));
  const auto last = bridge(w).work_context_store().load_last();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->case_id, case_id);
  EXPECT_EQ(last->document_path, b);
  // The page tags and the client identity follow the active case.
  ASSERT_NE(w->case_side()->panel().page_tags(), nullptr);
  EXPECT_EQ(w->case_side()->panel().page_tags()->shown_case_id(), case_id);
  bridge(w).on_document_closed();
  EXPECT_EQ(w->case_side()->panel().page_tags()->shown_case_id(), QString());
}

TEST_F(BridgeTest, LastUsedCaseIsTheCurrentCaseOfTheQuestionOnlyWhileItLoads) {
  struct Row {
    const char* name;
    bool last_is_gone;
    bool folder_deleted;  // by another program: the case loads, its folder cannot take the document
    bool expect_current;
  };
  for (const Row& row :
       {Row{"last case loads", false, false, true}, Row{"last case gone", true, false, false},
        Row{"last case folder deleted", false, true, false}}) {
    SCOPED_TRACE(row.name);
    TolvanDocsApp* w = new_window();
    const QString live = make_case(w, QString("Live %1").arg(row.name));
    if (row.folder_deleted) {
      ASSERT_TRUE(QDir(docs.file(QString("Live %1").arg(row.name))).removeRecursively());
    }
    sw::WorkContextEntry recent{sw::WORK_CONTEXT_KIND_CASE, "Live", std::nullopt, live, std::nullopt, 0, {}};
    bridge(w).work_context_store().save_last(recent);
    if (row.last_is_gone) {
      sw::WorkContextEntry gone{sw::WORK_CONTEXT_KIND_CASE,
                                "Gone",
                                std::nullopt,
                                "0123456789abcdef0123456789abcdef",
                                std::nullopt,
                                0,
                                {}};
      bridge(w).work_context_store().save_last(gone);
    }
    SeenPrompt seen;
    answer_ownership(CaseOwnershipChoice::KEEP_STANDALONE, &seen);
    open(w, make_pdf(QString("loose/%1.pdf").arg(row.name)));
    EXPECT_TRUE(seen.asked);
    EXPECT_EQ(seen.add_to_current, row.expect_current);
    if (row.folder_deleted) {
      EXPECT_TRUE(seen.intro.contains("Live")) << "the rest of the question is as before";
    }
    // Without an active case the question never offers to switch to an owner.
    EXPECT_FALSE(seen.switch_to_owner);
  }
}

// The active case's folder deleted, or left as a link to nothing, by another
// program: a document opened or made afterwards is not offered a place there.
TEST_F(BridgeTest, AnActiveCaseWhoseFolderIsGoneIsNotOfferedForANewDocument) {
  for (const bool dangling_link : {false, true}) {
    SCOPED_TRACE(dangling_link ? "a link to nothing" : "deleted");
    const QString name = dangling_link ? "Linked" : "Deleted";
    TolvanDocsApp* w = new_window();
    const QString case_id = make_case(w, name);
    open(w, make_pdf(name + "/claim.pdf"));
    ASSERT_EQ(bridge(w).active_workspace_id(), case_id);
    ASSERT_TRUE(QDir(docs.file(name)).removeRecursively());
    if (dangling_link) {
      ASSERT_TRUE(QFile::link(docs.file("nowhere"), docs.file(name)));
    }

    SeenPrompt seen;
    answer_ownership(CaseOwnershipChoice::KEEP_STANDALONE, &seen);
    const QString loose = make_pdf(QString("loose/new-%1.pdf").arg(name));
    open(w, loose);
    EXPECT_TRUE(seen.asked);
    EXPECT_FALSE(seen.add_to_current);
    EXPECT_TRUE(seen.intro.contains(name)) << "the question still names the current case";
    EXPECT_EQ(shown(w), loose);
    EXPECT_FALSE(QFileInfo(docs.file(name)).isDir()) << "nothing made the folder again";
  }
}

TEST_F(BridgeTest, EachAnswerWithoutAnActiveCase) {
  TolvanDocsApp* w = new_window();
  const QString current = make_case(w, "Current");
  const QString current_folder = docs.file("Current");
  sw::WorkContextEntry last{
      sw::WORK_CONTEXT_KIND_CASE, "Current", std::nullopt, current, current_folder, 0, {}};

  struct Row {
    CaseOwnershipChoice choice;
    std::function<void()> script;
    std::function<void(const QString& opened)> check;
  };
  const QString picked = docs.mkdir("Picked");
  const std::vector<Row> rows = {
      {CaseOwnershipChoice::ADD_TO_CURRENT, [] {},
       [&](const QString& opened) {
         // The window shows the copy inside the case folder, in this same window.
         EXPECT_TRUE(under(shown(w), current_folder)) << shown(w).toStdString();
         EXPECT_TRUE(QFileInfo::exists(opened));
         EXPECT_EQ(bridge(w).active_workspace_id(), current);
       }},
      {CaseOwnershipChoice::CHOOSE_EXISTING_CASE, [&] { prompter.answer_path(picked); },
       [&](const QString&) {
         ASSERT_TRUE(bridge(w).active_workspace_id());
         EXPECT_NE(*bridge(w).active_workspace_id(), current);
         EXPECT_TRUE(under(shown(w), picked));
       }},
      {CaseOwnershipChoice::CREATE_NEW_FOLDER,
       [&] { answer_create_folder("  Levi v. Katz ", docs.file("new-parent")); },
       [&](const QString&) {
         ASSERT_TRUE(bridge(w).active_workspace_id());
         EXPECT_TRUE(under(shown(w), docs.file("new-parent/Levi v. Katz")));
         EXPECT_EQ(bridge(w).work_context_store().load_last()->case_id, bridge(w).active_workspace_id());
       }},
      {CaseOwnershipChoice::KEEP_STANDALONE, [] {},
       [&](const QString& opened) {
         EXPECT_FALSE(bridge(w).active_workspace_id());
         EXPECT_EQ(shown(w), opened);
         const auto entry = bridge(w).work_context_store().load_last();
         ASSERT_TRUE(entry);
         EXPECT_EQ(entry->kind, sw::WORK_CONTEXT_KIND_DOCUMENT);
         EXPECT_EQ(entry->document_path, opened);
       }},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(case_ownership_choice_text(row.choice).toStdString());
    bridge(w).on_document_closed();
    bridge(w).work_context_store().save_last(last);
    answer_ownership(row.choice);
    row.script();
    const QString opened = make_pdf(QString("outside/doc%1.pdf").arg(++n));
    open(w, opened);
    row.check(opened);
    EXPECT_EQ(windows.size(), 1u);
    // The tab follows the document to its copy: no tab of the outside file stays behind.
    ASSERT_TRUE(w->case_tabs());
    EXPECT_TRUE(w->case_tabs()->find_by_document(shown(w)));
    if (shown(w) != opened) {
      EXPECT_FALSE(w->case_tabs()->find_by_document(opened));
    }
  }
  EXPECT_TRUE(prompter.all_answers_used());
}

TEST_F(BridgeTest, ActiveCaseAndADocumentOfAnotherCaseAsksAndSwitchesInANewWindow) {
  TolvanDocsApp* w = new_window();
  manage(w);
  const QString first = make_case(w, "First");
  const QString second = make_case(w, "Second");
  const QString mine = make_pdf("First/mine.pdf");
  const QString theirs = make_pdf("Second/theirs.pdf");
  open(w, mine);
  ASSERT_EQ(bridge(w).active_workspace_id(), first);

  SeenPrompt seen;
  answer_ownership(CaseOwnershipChoice::SWITCH_TO_OWNER, &seen);
  open(w, theirs);
  drain();
  EXPECT_TRUE(seen.asked);
  EXPECT_TRUE(seen.switch_to_owner);
  ASSERT_EQ(windows.size(), 2u) << "exactly one new window";
  TolvanDocsApp* moved = windows.back().get();
  // The source window keeps its case and what it shows.
  EXPECT_EQ(bridge(w).active_workspace_id(), first);
  EXPECT_EQ(shown(w), theirs);
  EXPECT_EQ(bridge(moved).active_workspace_id(), second);
  EXPECT_EQ(shown(moved), theirs);
  EXPECT_EQ(dialog_count(), 1) << "the new window resumed quietly";
  EXPECT_TRUE(moved->statusBar()->currentMessage().contains("Second"));
}

TEST_F(BridgeTest, CancellingTheCreateCaseFolderDialogKeepsTheDocumentOutOfEveryCase) {
  TolvanDocsApp* w = new_window();
  const QString case_id = make_case(w, "Active");
  open(w, make_pdf("Active/held.pdf"));
  ASSERT_EQ(bridge(w).active_workspace_id(), case_id);

  // With a case open the create flow moves to a new window; without a window manager it runs here.
  answer_ownership(CaseOwnershipChoice::CREATE_NEW_FOLDER);
  prompter.answer_dialog(0);
  const QString loose = make_pdf("loose/stray.pdf");
  open(w, loose);
  EXPECT_EQ(bridge(w).active_workspace_id(), case_id);
  EXPECT_FALSE(service(w).file_belongs_to_workspace(case_id, loose));
  const auto last = bridge(w).work_context_store().load_last();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->case_id, case_id);
  EXPECT_EQ(last->document_path, loose);
}

TEST_F(BridgeTest, AnExistingFolderNameAsksAgainWithTheDefaults) {
  TolvanDocsApp* w = new_window();
  docs.mkdir("parent/Taken");
  const QString doc = make_pdf("loose/Agreement.pdf");
  answer_ownership(CaseOwnershipChoice::CREATE_NEW_FOLDER);
  answer_create_folder("Taken", docs.file("parent"));
  QString name_again;
  QString parent_again;
  prompter.answer_dialog(0, [&](QObject* object) {
    auto* dialog = qobject_cast<CreateCaseFolderDialog*>(object);
    name_again = dialog->folder_name();
    parent_again = dialog->parent_directory();
  });
  open(w, doc);
  EXPECT_EQ(prompter.last_message().text, w->t("Create case folder exists"));
  EXPECT_EQ(name_again, "Agreement");
  EXPECT_EQ(parent_again, w->get_default_work_folder());
  EXPECT_FALSE(bridge(w).active_workspace_id());
}

TEST_F(BridgeTest, CancellingTheFolderPickerRecordsNothing) {
  TolvanDocsApp* w = new_window();
  answer_ownership(CaseOwnershipChoice::CHOOSE_EXISTING_CASE);
  prompter.answer_path(QString());
  open(w, make_pdf("loose/picked-nothing.pdf"));
  EXPECT_FALSE(bridge(w).active_workspace_id());
  EXPECT_FALSE(bridge(w).work_context_store().load_last());
  EXPECT_FALSE(QFileInfo::exists(bridge(w).work_context_store().path()));
}

// "Continue read-only — without a case" holds for that file while the program runs:
// opened again, here or in another window, with or without an active case, it is
// not asked about again. A question closed without an answer is asked again, and
// the panel's own "Organize document" always asks.
TEST_F(BridgeTest, AFileKeptWithoutACaseIsNotAskedAboutAgain) {
  TolvanDocsApp* w = new_window();
  const QString kept = make_pdf("loose/kept.pdf");
  const QString closed = make_pdf("loose/closed.pdf");

  answer_ownership(CaseOwnershipChoice::KEEP_STANDALONE);
  open(w, kept);
  open(w, closed);  // unscripted: the question is closed unanswered
  ASSERT_EQ(dialog_count(), 2);

  struct Step {
    const char* name;
    bool second_window;
    bool case_active;
    QString file;
    int questions;  // asked so far, after the step
  } steps[] = {
      {"kept file again", false, false, kept, 2},
      {"closed file again", false, false, closed, 3},
      {"kept file in another window", true, false, kept, 3},
      {"kept file beside an active case", false, true, kept, 3},
  };
  TolvanDocsApp* other = nullptr;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    TolvanDocsApp* target = w;
    if (step.second_window) target = other ? other : (other = new_window());
    std::optional<QString> case_id;
    if (step.case_active) {
      case_id = make_case(target, "Active");
      open(target, make_pdf("Active/held.pdf"));
      ASSERT_EQ(bridge(target).active_workspace_id(), case_id);
    }
    open(target, step.file);
    EXPECT_EQ(dialog_count(), step.questions);
    EXPECT_EQ(bridge(target).pending_file_path(), step.file);
    EXPECT_EQ(bridge(target).active_workspace_id(), case_id);
    if (case_id) {
      EXPECT_TRUE(service(target).load_snapshot(*case_id).documents.size() == 1)
          << "the kept file was not linked to the active case";
    }
  }

  TolvanDocsApp* fresh = new_window();
  open(fresh, kept);
  ASSERT_EQ(dialog_count(), 3);
  bridge(fresh).prompt_organize_current_document();
  EXPECT_EQ(dialog_count(), 4);
}

TEST_F(BridgeTest, SavingRelinksOnlyACaseThatHoldsTheDocument) {
  TolvanDocsApp* w = new_window();
  // A case opened from an empty folder, and a document kept standalone beside it.
  const QString case_id = make_case(w, "Empty");
  bridge(w).on_folder_opened(docs.file("Empty"));
  answer_ownership(CaseOwnershipChoice::KEEP_STANDALONE);
  const QString loose = make_pdf("loose/kept.pdf");
  open(w, loose);
  ASSERT_EQ(bridge(w).active_workspace_id(), case_id);
  ASSERT_TRUE(w->save_pdf(loose));
  EXPECT_EQ(bridge(w).active_workspace_id(), case_id);
  EXPECT_TRUE(service(w).load_snapshot(case_id).documents.isEmpty())
      << "the save moved no link into the case";
  EXPECT_EQ(bridge(w).work_context_store().load_last()->kind, sw::WORK_CONTEXT_KIND_DOCUMENT);

  // A document opened within its case stays linked under its new digest.
  const QString held = make_pdf("Empty/held.pdf");
  open(w, held);
  ASSERT_EQ(bridge(w).pending_file_path(), held);
  w->document_pane()->pdf_controller()->set_changed(true);
  ASSERT_TRUE(w->save_pdf(held));
  const QString digest = service(w).register_document(held).fingerprint_value();
  QStringList linked;
  for (const sw::WorkspaceDocument& d : service(w).load_snapshot(case_id).documents)
    linked << d.document_fingerprint;
  EXPECT_TRUE(linked.contains(digest));
  EXPECT_EQ(bridge(w).work_context_store().load_last()->case_id, case_id);

  // The standalone document shown again (a tab brought back) and saved: still no link.
  bridge(w).set_pending_file_path(loose);
  bridge(w).on_document_saved(loose);
  EXPECT_EQ(service(w).load_snapshot(case_id).documents.size(), 1);
  EXPECT_EQ(bridge(w).work_context_store().load_last()->kind, sw::WORK_CONTEXT_KIND_DOCUMENT);
}

TEST_F(BridgeTest, SavingADocumentWhoseCaseIdWasItsDigestGivesANewActiveCase) {
  TolvanDocsApp* w = new_window();
  const QString file = make_pdf("legacy/old.pdf");
  {
    // A trailing comment the window's save does not write back: the save changes the digest.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("\n% written elsewhere\n");
  }
  const QString old_id = service(w).register_document(file).fingerprint_value();
  sw::Workspace legacy =
      sw::Workspace::create(QStringLiteral("Legacy"), old_id, QStringLiteral("general"), QString(), old_id);
  service(w).workspace_repository().save(legacy);
  sw::LinkOptions primary;
  primary.is_primary = true;
  service(w).workspace_document_repository().link(old_id, old_id, QStringLiteral("old.pdf"), primary);

  open(w, file);
  ASSERT_EQ(bridge(w).active_workspace_id(), old_id);
  w->document_pane()->pdf_controller()->set_changed(true);
  ASSERT_TRUE(w->save_pdf(file));
  ASSERT_TRUE(bridge(w).active_workspace_id());
  EXPECT_NE(*bridge(w).active_workspace_id(), old_id);
  EXPECT_TRUE(service(w).get_workspace(*bridge(w).active_workspace_id()));
}

// A save relinks its case on the window's thread and reads the case after it on a pool
// thread: the window answers again before the case is read, and the panel then shows
// the case with the saved bytes linked and marked as the shown document.
TEST_F(BridgeTest, TheCaseASaveRelinkedIsReadOffTheWindowsThreadAndShowsTheSavedBytes) {
  TolvanDocsApp* w = new_window();
  const QString case_id = make_case(w, "Saved");
  const QString doc = make_pdf("Saved/brief.pdf");
  {
    // A trailing comment the window's save does not write back: the save changes the digest.
    QFile f(doc);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("\n% written elsewhere\n");
  }
  open(w, doc);
  QThreadPool::globalInstance()->waitForDone();
  drain();
  WorkspacePanel* panel = w->case_side()->panel().workspace_panel();
  ASSERT_TRUE(panel && panel->last_snapshot());
  ASSERT_EQ(panel->last_snapshot()->workspace.workspace_id(), case_id);
  const std::optional<QString> before = panel->last_snapshot()->active_document_fingerprint;

  w->document_pane()->pdf_controller()->set_changed(true);
  ASSERT_TRUE(w->save_pdf(doc));
  const QString digest = service(w).register_document(doc).fingerprint_value();
  ASSERT_NE(before, digest);
  EXPECT_EQ(panel->last_snapshot()->active_document_fingerprint, before)
      << "the save read its case on the window's thread";
  EXPECT_TRUE(testsupport::wait_until(
      [&] { return panel->last_snapshot()->active_document_fingerprint == digest; }, 10000));
  QStringList linked;
  for (const sw::WorkspaceDocument& d : panel->last_snapshot()->documents) linked << d.document_fingerprint;
  EXPECT_TRUE(linked.contains(digest));
  EXPECT_EQ(bridge(w).active_workspace_id(), case_id);
}

TEST_F(BridgeTest, ContinueLastWorkWithNothingToResume) {
  TolvanDocsApp* w = new_window();
  EXPECT_FALSE(bridge(w).continue_last_work());
  const QString gone = make_pdf("loose/gone.pdf");
  bridge(w).work_context_store().save_last(
      {sw::WORK_CONTEXT_KIND_DOCUMENT, "gone.pdf", gone, std::nullopt, std::nullopt, 0, {}});
  QFile::remove(gone);
  EXPECT_FALSE(bridge(w).continue_last_work());
  EXPECT_FALSE(bridge(w).work_context_store().load_last());
}

TEST_F(BridgeTest, AFolderInsideACaseFolderActivatesThatCaseAndDropsThePendingDocument) {
  TolvanDocsApp* w = new_window();
  const QString case_id = make_case(w, "Outer");
  const QString inner = docs.mkdir("Outer/evidence");
  answer_ownership(CaseOwnershipChoice::KEEP_STANDALONE);
  open(w, make_pdf("loose/shown.pdf"));
  ASSERT_TRUE(bridge(w).pending_file_path());
  bridge(w).on_folder_opened(inner);
  EXPECT_EQ(bridge(w).active_workspace_id(), case_id);
  EXPECT_FALSE(bridge(w).pending_file_path());
  EXPECT_FALSE(shown(w).isEmpty());
}

TEST_F(BridgeTest, ADocumentDeletedBeforeTheDecisionStaysOpenAndJoinsNoCase) {
  TolvanDocsApp* w = new_window();
  const QString doc = make_pdf("loose/vanishing.pdf");
  w->load_pdf_file(doc, true);
  QFile::remove(doc);  // before the queued decision runs
  drain();
  EXPECT_EQ(shown(w), doc);
  EXPECT_FALSE(bridge(w).active_workspace_id());
  EXPECT_EQ(dialog_count(), 0);
}

TEST_F(BridgeTest, ADamagedWorkContextFileReadsAsEmptyAndIsRewrittenWhole) {
  TolvanDocsApp* w = new_window();
  const QString path = bridge(w).work_context_store().path();
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write("{\"last\": [broken");
  f.close();
  const QString doc = make_pdf("loose/after-damage.pdf");
  open(w, doc);  // the question is closed: standalone
  QFile g(path);
  ASSERT_TRUE(g.open(QIODevice::ReadOnly));
  const QJsonObject root = QJsonDocument::fromJson(g.readAll()).object();
  EXPECT_EQ(root.value("last").toObject().value("document_path").toString(), doc);
}

TEST_F(BridgeTest, ACaseDeletedInAnotherWindowIsNeitherDecidedOnNorRelinked) {
  TolvanDocsApp* w = new_window();
  const QString case_id = make_case(w, "Doomed");
  const QString doc = make_pdf("Doomed/file.pdf");
  open(w, doc);
  ASSERT_EQ(bridge(w).active_workspace_id(), case_id);

  TolvanDocsApp* other = new_window();
  ASSERT_TRUE(service(other).forget_case(case_id));

  w->document_pane()->pdf_controller()->set_changed(true);
  ASSERT_TRUE(w->save_pdf(doc));
  EXPECT_FALSE(service(w).get_workspace(case_id));
  EXPECT_NE(bridge(w).active_workspace_id(), case_id);
  open(w, make_pdf("loose/next.pdf"));  // the question is closed: standalone
  EXPECT_FALSE(service(w).get_workspace(case_id));
}

// Another account on this machine made a case of a folder (its marker names a case
// of that account's database). Picking that folder to add a document to a case of
// this account says why it was not added and lets the user pick again; the other
// account's marker, folder and database stay as they were, and nothing of its case
// enters this account.
TEST_F(BridgeTest, AddingToAnotherAccountsCaseFolderTellsWhyAndTakesNothing) {
  const auto& [anna, cohen, cohen_id, nested, marker_before, files_before] = other_accounts_case();
  ASSERT_TRUE(marker_before.contains(cohen_id.toUtf8()));

  TolvanDocsApp* w = new_window();
  ASSERT_NE(service(w).store().database_path(), anna.store.database_path());
  const QString letter = make_pdf("loose/letter.pdf");
  const auto refusals = [&] {
    int n = 0;
    for (const auto& message : prompter.messages())
      n += message.text.contains("another account") && message.text.contains(cohen + "\"");
    return n;
  };

  // The case folder itself, then Cancel at the picker shown again.
  answer_ownership(CaseOwnershipChoice::CHOOSE_EXISTING_CASE);
  prompter.answer_path(cohen).answer_path(QString());
  open(w, letter);
  EXPECT_EQ(refusals(), 1);
  EXPECT_FALSE(bridge(w).active_workspace_id());
  EXPECT_EQ(shown(w), letter);
  EXPECT_TRUE(service(w).list_workspaces().isEmpty());

  // From the panel's Organize: a folder inside it, then a folder of this account's own.
  const QString mine = docs.mkdir("Mine");
  answer_ownership(CaseOwnershipChoice::CHOOSE_EXISTING_CASE);
  prompter.answer_path(nested).answer_path(mine);
  bridge(w).prompt_organize_current_document();
  drain();
  EXPECT_EQ(refusals(), 2);
  ASSERT_TRUE(bridge(w).active_workspace_id());
  const sw::WorkspaceSnapshot added = service(w).load_snapshot(*bridge(w).active_workspace_id());
  EXPECT_TRUE(under(shown(w), mine)) << shown(w).toStdString();
  EXPECT_EQ(added.documents.size(), 1);
  EXPECT_EQ(service(w).list_workspaces().size(), 1);
  EXPECT_FALSE(service(w).find_workspace_for_document(docs.file("Cohen/claim.pdf")));
  EXPECT_TRUE(prompter.all_answers_used());

  EXPECT_EQ(marker_bytes(cohen), marker_before);
  EXPECT_EQ(listing(cohen), files_before);
  ASSERT_EQ(anna.workspace_service->list_workspaces().size(), 1);
  EXPECT_EQ(anna.workspace_service->load_snapshot(cohen_id).documents.size(), 1);
}

// Each way a user opens a folder as a case refuses another account's case folder
// (or a folder inside it) with a notice and takes nothing of it; a marker no
// database here knows (a database lost) still opens as a case of this account.
TEST_F(BridgeTest, OpeningAnotherAccountsCaseFolderTellsWhyAndTakesNothing) {
  const auto& [anna, cohen, cohen_id, nested, marker_before, files_before] = other_accounts_case();

  TolvanDocsApp* w = new_window();
  manage(w);
  int listed_as_theirs = 0;  // told in the import's list of folders
  const auto refusals = [&] {
    int n = listed_as_theirs;
    for (const auto& message : prompter.messages())
      n += message.text.contains("another account") && message.text.contains(cohen + "\"");
    return n;
  };
  const struct {
    const char* way;
    std::function<void(const QString&)> open;
  } ways[] = {
      {"home page Open Folder",
       [&](const QString& folder) {
         prompter.answer_path(folder);
         w->case_side()->cases().select_work_folder();
       }},
      {"new case window",
       [&](const QString& folder) {
         prompter.answer_path(folder);
         w->case_side()->context().open_case_folder_in_new_window();
       }},
      {"recent folder",
       [&](const QString& folder) {
         sw::WorkContextEntry entry;
         entry.kind = sw::WORK_CONTEXT_KIND_CASE;
         entry.label = "Cohen";
         entry.folder_path = folder;
         w->case_side()->cases().open_work_context_entry(entry);
       }},
      {"bulk import over a container holding another account's case",
       [&](const QString& folder) {
         prompter.answer_dialog(QDialog::Rejected, [&, folder](QObject* o) {
           auto* importer = qobject_cast<ImportCasesFromFolderDialog*>(o);
           ASSERT_NE(importer, nullptr);
           importer->set_container(QFileInfo(folder).absolutePath());
           for (int i = 0; i < importer->list->count(); ++i) {
             const QListWidgetItem* row = importer->list->item(i);
             listed_as_theirs += row->data(Qt::UserRole).toMap().value("path").toString() == folder &&
                                 row->text().contains("another account");
           }
           // Whatever can be registered is, as a user pressing Register would.
           importer->select_all();
           if (!importer->register_button->isEnabled()) return;
           prompter.answer(platform::StdButton::Yes);
           importer->register_button->click();
         });
         w->case_side()->show_import_cases_from_folder_settings();
       }},
  };
  int expected = 0;
  for (const auto& way : ways) {
    for (const QString& folder : {cohen, nested}) {
      SCOPED_TRACE(std::string(way.way) + " " + folder.toStdString());
      way.open(folder);
      drain();
      EXPECT_EQ(refusals(), ++expected);
      EXPECT_TRUE(service(w).list_workspaces().isEmpty());
      EXPECT_FALSE(bridge(w).active_workspace_id());
      EXPECT_EQ(marker_bytes(cohen), marker_before);
      EXPECT_EQ(manager->windows().size(), 1) << "a window was left for the refused folder";
    }
  }
  EXPECT_EQ(listing(cohen), files_before);
  ASSERT_EQ(anna.workspace_service->list_workspaces().size(), 1);
  EXPECT_EQ(anna.workspace_service->load_snapshot(cohen_id).documents.size(), 1);

  const QString lost = docs.mkdir("Lost");
  ASSERT_TRUE(sw::write_case_marker(lost, QString(32, QLatin1Char('e'))));
  prompter.answer_path(lost);
  w->case_side()->cases().select_work_folder();
  drain();
  EXPECT_EQ(refusals(), expected);
  EXPECT_TRUE(bridge(w).active_workspace_id());
  EXPECT_EQ(service(w).list_workspaces().size(), 1);
}

// The context bar names the case at every page change and after every save: it reads
// the case's own row, never its documents, however many the case holds.
TEST_F(BridgeTest, APageChangeAndASaveReadNoneOfTheCasesDocumentsOnTheWindowsThread) {
  TolvanDocsApp* w = new_window();
  const QString case_id = make_case(w, "Large");
  const QString doc = docs.file("Large/brief.pdf");
  {
    testpdf::PdfBuilder builder;
    for (int i = 1; i <= 3; ++i) builder.labelled_page(QString("brief page %1").arg(i));
    builder.write(doc);
  }
  const sw::WorkspaceDocumentRepository& links = service(w).workspace_document_repository();
  for (int i = 0; i < 300; ++i)
    links.link(case_id, QString("%1").arg(i, 64, 10, QLatin1Char('0')), QString("file %1.pdf").arg(i));
  open(w, doc);
  QThreadPool::globalInstance()->waitForDone();
  drain();
  ASSERT_EQ(bridge(w).active_workspace_id(), case_id);
  ASSERT_EQ(w->case_side()->context().context_bar()->case_label->text(), "Large");

  std::uint64_t before = sw::WorkspaceDocumentRepository::rows_read();
  w->document_pane()->page_view_controller()->scroll_to_page(2);
  EXPECT_EQ(w->case_side()->context().context_bar()->details_label->text(), "Page 3 / 3");
  EXPECT_EQ(sw::WorkspaceDocumentRepository::rows_read() - before, 0u) << "a page change";

  w->document_pane()->pdf_controller()->set_changed(true);
  before = sw::WorkspaceDocumentRepository::rows_read();
  ASSERT_TRUE(w->save_pdf(doc));
  EXPECT_EQ(sw::WorkspaceDocumentRepository::rows_read() - before, 0u) << "a save";
  EXPECT_EQ(w->case_side()->context().context_bar()->case_label->text(), "Large");
  QThreadPool::globalInstance()->waitForDone();
  drain();
}
