// Find Case with the case service faked: browse view, debounced search, files
// of the chosen case, accepting, and forgetting a case.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "support/scripted_prompter.h"
#include "support/temp_folder.h"
#include "translations/translation_manager.h"
#include "views/dialogs/case_find_dialog.h"

using testsupport::TempFolder;

namespace {

// These tests run the find dialog against callables that read and record the fixture's own fields,
// so no case database is involved. Building the dialog fills the browse view from the known cases
// and recent files; a query replaces that with hits and the files of the first one. Opening a file
// or a case leaves the answer in the dialog's selected fields. Removal goes through a confirmation
// that the scripted prompter answers.
QString english(const QString& key) { return TranslationManager::table_for("en").value(key, key); }

sw::CaseSearchHit hit(const QString& id, const QString& name) {
  sw::CaseSearchHit h;
  h.workspace_id = id;
  h.name = name;
  h.folder_path = "/cases/" + name;
  h.folder_name = name;
  return h;
}

// The callables capture this and read the fields at each call. Lists for the browse view must be
// set before the dialog is built, while hits, forget_answer and open_deadlines can still change
// between actions.
class CaseFindTest : public ::testing::Test {
 protected:
  CaseFindDialog::Callables callables() {
    CaseFindDialog::Callables c;
    c.search_cases = [this](const QString& q) {
      // Recording each query lets the tests count searches as well as check their text.
      queries << q;
      return hits;
    };
    // An id with no entry gives an empty list, so a case without files needs no setup.
    c.list_files = [this](const QString& id) { return files.value(id); };
    c.list_recent_cases = [this] { return known; };
    c.list_recent_files = [this] { return recent; };
    c.forget_case = [this](const QString& id) {
      // The id is recorded even when the removal is set to fail, so an empty list proves the
      // dialog never asked for one.
      forgotten << id;
      return forget_answer;
    };
    c.count_case_deadlines = [this](const QString&) { return open_deadlines; };
    return c;
  }

  TempFolder temp;
  testsupport::ScriptedPrompter prompter;
  // It must follow the prompter: members are built in this order and destroyed in reverse, so the
  // hook is released while the prompter still exists.
  platform::ScopedSeam<platform::Prompter> seam{prompter};
  QStringList queries;
  QList<sw::CaseSearchHit> hits, known;
  QHash<QString, QList<sw::CaseFileEntry>> files;
  QList<CaseFindDialog::RecentFile> recent;
  QStringList forgotten;
  bool forget_answer = true;
  int open_deadlines = 0;
};

TEST_F(CaseFindTest, BrowseViewListsKnownCasesAndExistingRecentFilesOnce) {
  known = {hit("c1", "Levi"), hit("c2", "Cohen")};
  const QString a = temp.write("docs/a.pdf", "x");
  QFile::link(a, temp.file("link.pdf"));
  // Five entries give two rows: the link leads to the same file as a.pdf, gone.pdf was never
  // written and the last entry is empty. An entry may be a plain path or a map that also carries a
  // fingerprint.
  recent = {a, temp.file("link.pdf"), temp.file("gone.pdf"),
            QVariantMap{{"path", temp.write("b.pdf", "x")}, {"fingerprint", "fp-b"}}, QString()};
  CaseFindDialog d(english, callables());
  EXPECT_EQ(d.windowTitle(), "Find Case");
  EXPECT_EQ(d.cases_list->count(), 2);
  ASSERT_EQ(d.files_list->count(), 2) << "the link to a.pdf and the missing file are skipped";
  EXPECT_EQ(d.files_list->item(0)->text(), "a.pdf  ·  docs");
  EXPECT_EQ(d.status_label->text(), "2 cases/folders · 2 recent files");
  EXPECT_TRUE(d.showing_recent_files());

  // A recent file accepted from the browse view opens as a plain document.
  d.files_list->setCurrentRow(1);
  // Row 1 is b.pdf, the entry given as a map, so its fingerprint has to travel with the path into
  // the answer.
  d.open_file_button->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(d.selected_file_path, temp.file("b.pdf"));
  EXPECT_EQ(d.selected_fingerprint, "fp-b");
  // No case id is set, although known cases are listed beside the file.
  EXPECT_FALSE(d.selected_workspace_id);
}

TEST_F(CaseFindTest, TypingIsDebouncedAndASearchListsTheFirstCasesFiles) {
  hits = {hit("c1", "Levi"), hit("c2", "Levin")};
  files["c1"] = {{"Lease.pdf", QString("/cases/Levi/Lease.pdf"), QString("fp1")},
                 {"Scan.pdf", std::nullopt, std::nullopt}};
  CaseFindDialog d(english, callables());
  // Each change starts the wait again, so five edits lead to one search. It uses the last text,
  // “Levi ”, trimmed to “Levi”.
  for (const char* text : {"L", "Le", "Lev", "Levi", "Levi "}) d.query_edit->setText(text);
  EXPECT_TRUE(queries.isEmpty());
  EXPECT_TRUE(d.debounce_timer->isActive());
  EXPECT_EQ(d.debounce_timer->interval(), 280);
  // Changing the interval of a running QTimer restarts it with the new value, so the pending
  // search still comes from the timer and not from a direct call.
  d.debounce_timer->setInterval(1);  // let the pending run come now rather than in 280 ms
  ASSERT_TRUE(QTest::qWaitFor([&] { return !queries.isEmpty(); }, 5000));
  EXPECT_FALSE(d.debounce_timer->isActive()) << "no second search is pending";
  EXPECT_EQ(queries, QStringList({"Levi"}));
  EXPECT_EQ(d.status_label->text(), "Levi — 2 files");
  // The first hit is chosen without a click, which is why its files and its name in the status
  // line appear straight after the search.
  EXPECT_EQ(d.selected_workspace_id, "c1");
  EXPECT_EQ(d.files_list->currentRow(), 0);
  EXPECT_EQ(d.files_list->item(1)->text(), "Scan.pdf  (Not available on this device)");
  // An entry without a path stays in the list but is disabled, so the user can see that the case
  // has the file.
  EXPECT_FALSE(d.files_list->item(1)->flags() & Qt::ItemIsEnabled);

  d.files_list->setCurrentRow(1);  // not selectable in the UI; the button still refuses to open it
  d.open_file_button->click();
  EXPECT_TRUE(d.open_case_only) << "no openable file: the case opens alone";
  EXPECT_FALSE(d.selected_file_path);

  d.query_edit->setText("");
  // Calling run_search() directly skips the wait. An empty query goes back to the browse view, and
  // as no known cases or recent files are set here, the status line shows the prompt to type
  // instead of counts.
  d.run_search();
  EXPECT_TRUE(d.showing_recent_files());
  EXPECT_EQ(d.status_label->text(), "Type an ID or case name, or pick from the list.");
}

TEST_F(CaseFindTest, ReturnInTheQueryFieldSearchesAndShowsTheHitsWithoutOpeningOne) {
  hits = {hit("c1", "Levi"), hit("c2", "Levin")};
  files["c1"] = {{"Lease.pdf", QString("/cases/Levi/Lease.pdf"), QString("fp1")}};
  CaseFindDialog d(english, callables());
  d.show();  // the button box picks its default button when shown
  d.query_edit->setFocus();
  d.query_edit->setText("Levi");
  // Return must stop at the query field. If it also reached the default button, the dialog would
  // accept and open Lease.pdf, the first file of the first hit, before the user had seen the hits.
  QTest::keyClick(d.query_edit, Qt::Key_Return);
  EXPECT_EQ(queries, QStringList({"Levi"}));
  // The search that Return runs also cancels the pending one; otherwise the same query would run
  // again a moment later.
  EXPECT_FALSE(d.debounce_timer->isActive());
  EXPECT_TRUE(d.isVisible());
  EXPECT_NE(d.result(), QDialog::Accepted);
  EXPECT_FALSE(d.selected_file_path);
  EXPECT_EQ(d.cases_list->count(), 2);
  EXPECT_EQ(d.status_label->text(), "Levi — 1 file");
  // The chosen file opens with the button, as before.
  d.open_file_button->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(d.selected_file_path, "/cases/Levi/Lease.pdf");
}

TEST_F(CaseFindTest, OpenCaseWithoutASelectionAsksForOne) {
  CaseFindDialog d(english, callables());
  d.open_case_button->click();
  EXPECT_EQ(d.status_label->text(), "Select a case from the list first.");
  EXPECT_NE(d.result(), QDialog::Accepted);
  d.query_edit->setText("nothing");
  // With text in the field, the button first runs the search that is still waiting on the timer,
  // so the message speaks of no match instead of a missing selection.
  d.open_case_button->click();
  EXPECT_EQ(queries, QStringList({"nothing"}));
  EXPECT_EQ(d.status_label->text(), "No matching case found.");
}

TEST_F(CaseFindTest, MissingFolderLabelAndRemovalWithDeadlines) {
  sw::CaseSearchHit gone = hit("c9", "Old case");
  gone.folder_missing = true;
  gone.file_number = "7/2020";
  // The same hit carries a file number and a missing folder, so the label must join all three
  // parts in order.
  hits = {gone};
  open_deadlines = 3;
  CaseFindDialog d(english, callables());
  d.query_edit->setText("old");
  d.run_search();
  auto* label = d.cases_list->itemWidget(d.cases_list->item(0))->findChild<QLabel*>();
  EXPECT_EQ(label->text(), "Old case · File no. 7/2020 · folder missing");
  EXPECT_TRUE(label->styleSheet().contains("#8a6d3b"));
  EXPECT_TRUE(d.cases_list->item(0)->toolTip().contains("moved or deleted"));

  QToolButton* remove = d.cases_list->itemWidget(d.cases_list->item(0))->findChild<QToolButton*>();
  // The reply is queued before the click because the confirmation is asked and answered inside it.
  prompter.answer(platform::StdButton::No);
  remove->click();
  EXPECT_TRUE(prompter.last_message().text.contains("This case has 3 open reminders/deadlines."));
  EXPECT_EQ(prompter.last_message().default_button, platform::StdButton::No);
  // Declining must stop before the callable runs; the unchanged row alone would not prove that.
  EXPECT_TRUE(forgotten.isEmpty());
  EXPECT_EQ(d.cases_list->count(), 1);

  // Here the user agrees but the removal reports failure. The row has to stay, and its button too,
  // since the same one is pressed again below.
  forget_answer = false;
  prompter.answer(platform::StdButton::Yes);
  remove->click();
  EXPECT_EQ(prompter.last_message().text, "Could not remove this case.");
  EXPECT_EQ(d.cases_list->count(), 1);

  forget_answer = true;
  prompter.answer(platform::StdButton::Yes);
  remove->click();
  EXPECT_EQ(d.cases_list->count(), 0);
  // Removing the chosen case also clears the selected id, so the dialog cannot answer with a case
  // that has just been forgotten.
  EXPECT_FALSE(d.selected_workspace_id);
  EXPECT_EQ(d.status_label->text(), "Removed “Old case” from Docs.");
}

TEST_F(CaseFindTest, FailingCallablesCountAsEmpty) {
  CaseFindDialog::Callables c = callables();
  c.search_cases = [](const QString&) -> QList<sw::CaseSearchHit> { throw std::runtime_error("db gone"); };
  // This one has to be replaced before the dialog is built, because the constructor already lists
  // the known cases. A throw there must leave a usable dialog with an empty list.
  c.list_recent_cases = []() -> QList<sw::CaseSearchHit> { throw std::runtime_error("db gone"); };
  CaseFindDialog d(english, c);
  EXPECT_FALSE(d.import_button->isEnabled());
  d.query_edit->setText("x");
  d.run_search();
  // A failed search reads the same to the user as one without hits.
  EXPECT_EQ(d.status_label->text(), "No matching case found.");
}

}  // namespace

// Each row's text is a label widget laid over the list item, so the list does not recolour it on
// selection; the dialog has to change the label's colour role itself.
TEST_F(CaseFindTest, TheChosenCasesNameTakesTheSelectionsTextColour) {
  known = {hit("c1", "Levi"), hit("c2", "Cohen")};
  CaseFindDialog d(english, callables());
  const auto label_role = [&](int row) {
    return d.cases_list->itemWidget(d.cases_list->item(row))
        ->findChild<QLabel*>("caseFindRowLabel")
        ->foregroundRole();
  };
  d.cases_list->setCurrentRow(1);
  EXPECT_EQ(label_role(1), QPalette::HighlightedText);
  EXPECT_EQ(label_role(0), QPalette::WindowText);
  // Moving the selection back checks both halves of the change: the new row takes the highlighted
  // role and the row just left returns to the normal one.
  d.cases_list->setCurrentRow(0);
  EXPECT_EQ(label_role(0), QPalette::HighlightedText);
  EXPECT_EQ(label_role(1), QPalette::WindowText);
}
