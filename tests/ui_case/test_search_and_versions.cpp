// The document search and version history dialogs, with the case service faked.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "core/ui/display_text.h"
#include "translations/translation_manager.h"
#include "views/dialogs/search_dialog.h"
#include "views/dialogs/version_history_dialog.h"

namespace {

// The key is also the default value, so a key missing from the table appears as raw text and makes
// the wording checks fail visibly.
QString english(const QString& key) { return TranslationManager::table_for("en").value(key, key); }

// Text and source that are left out stay nullopt, which is distinct from an empty string. The
// workspace is fixed to "ws1", the value the choosing test later expects from a document hit.
sw::SearchDocumentRow row(const QString& fingerprint, const QString& title, std::optional<QString> text = {},
                          std::optional<QString> source = {}) {
  sw::SearchDocumentRow r;
  r.workspace_id = "ws1";
  r.document_fingerprint = fingerprint;
  r.title = title;
  r.content_text = text;
  r.text_source = source;
  return r;
}

// The callbacks capture this, so the fake has to outlive the dialog and stay in place; each test
// declares it before the dialog, which means it is destroyed after it. Results are read at the
// time of each search, not when the callback is made.
struct FakeIndex {
  int searches = 0;
  int index_runs = 0;
  QList<bool> globals;
  SearchDialog::Results results;
  SearchDialog::SearchFn search() {
    return [this](const QString&, bool global) {
      ++searches;
      globals << global;
      return results;
    };
  }
  std::function<void()> ensure(bool fail = false) {
    return [this, fail] {
      // Counted before the throw, so a failed run still shows up in index_runs.
      ++index_runs;
      if (fail) throw std::runtime_error("index failed");
    };
  }
};

TEST(SearchDialog, WithoutACaseEverySearchIsGlobal) {
  FakeIndex index;
  SearchDialog d(english, std::nullopt, QString(), index.search(), index.ensure());
  EXPECT_EQ(d.scope_label->text(), "Scope: All cases");
  EXPECT_TRUE(d.global_check->isChecked());
  EXPECT_FALSE(d.global_check->isEnabled());
  d.query_edit->setText("lease");
  d.run_search();
  // Comparing the whole list checks the scope and also that exactly one search ran.
  EXPECT_EQ(index.globals, QList<bool>({true}));
}

TEST(SearchDialog, IndexOnlyBeforeTheFirstSearchEvenWhenItFails) {
  FakeIndex index;
  SearchDialog d(english, QString("ws1"), "Levi", index.search(), index.ensure(/*fail=*/true));
  EXPECT_EQ(d.scope_label->text(), "Scope: Levi");
  EXPECT_FALSE(d.global_check->isChecked());
  // Spaces alone count as an empty query.
  d.query_edit->setText("   ");
  d.run_search();
  EXPECT_EQ(index.index_runs, 0) << "an empty query neither indexes nor searches";
  EXPECT_EQ(index.searches, 0);
  d.query_edit->setText("lease");
  d.run_search();
  // The scope changes between the two searches to show that a new scope does not start indexing
  // again.
  d.global_check->setChecked(true);
  d.run_search();
  // The one run threw, yet both searches went ahead and the second did not retry the index: one
  // run, two searches.
  EXPECT_EQ(index.index_runs, 1);
  EXPECT_EQ(index.globals, QList<bool>({false, true}));
  EXPECT_EQ(d.status_label->text(), "No matches found.");
}

TEST(SearchDialog, ItemTextsAndChoosing) {
  FakeIndex index;
  sw::CaseSearchHit hit;
  hit.workspace_id = "ws9";
  hit.name = "Levi v. Cohen";
  hit.file_number = "12/2025";
  hit.client_name = "Dana Levi";
  sw::SearchDocumentRow scanned = row("fp-scan", "Scan.pdf", std::nullopt, "empty");
  scanned.mime_kind = "pdf";
  scanned.lifecycle_status = "current";
  // Documents come first in this initializer and cases second, but the list shows them the other
  // way round: the case is item 0, the documents items 1 and 2.
  index.results = {{row("fp-lease", "Lease.pdf", "the tenant shall pay the lease on time"), scanned}, {hit}};
  SearchDialog d(english, QString("ws1"), "Levi", index.search());
  d.query_edit->setText("lease");
  d.run_search();
  ASSERT_EQ(d.results_list->count(), 3);
  EXPECT_EQ(d.status_label->text(), "3 results");
  // The list is right to left in every language: names and numbers are isolated.
  const auto n = [](const QString& name) { return ui_text::isolate_name(name); };
  EXPECT_EQ(d.results_list->item(0)->text(), "Case · Levi v. Cohen · No. " + n("12/2025") + " · Dana Levi");
  EXPECT_TRUE(d.results_list->item(1)->text().startsWith("File · " + n("Lease.pdf") + "\n"));
  // Only a fragment is checked, which leaves the exact cut of the excerpt around the match open.
  EXPECT_TRUE(d.results_list->item(1)->text().contains("lease on time"));
  EXPECT_EQ(
      d.results_list->item(2)->text(),
      "File · " + n("Scan.pdf") + " · current [pdf]\nNo searchable text yet (scanned PDF or not indexed).");

  EXPECT_TRUE(d.apply_selection(d.results_list->item(0)));
  // A case hit yields a workspace but no path, and that is how it differs from a chosen document.
  EXPECT_FALSE(d.selected_path);
  EXPECT_EQ(d.selected_workspace_id, "ws9");
  EXPECT_TRUE(d.apply_selection(d.results_list->item(2)));
  // For a document hit, selected_path holds the fingerprint, not a file path.
  EXPECT_EQ(d.selected_path, "fp-scan");
  EXPECT_EQ(d.selected_workspace_id, "ws1");

  // Passing the list as parent appends the item and gives the list ownership, so the test never
  // deletes it.
  auto* plain = new QListWidgetItem("x", d.results_list);
  plain->setData(Qt::UserRole, QString("/some/file.pdf"));
  EXPECT_TRUE(d.apply_selection(plain));
  EXPECT_EQ(d.selected_path, "/some/file.pdf");
  // An item without data is refused, and the refusal must also clear the path left by the previous
  // choice, or "/some/file.pdf" would still look selected.
  EXPECT_FALSE(d.apply_selection(new QListWidgetItem("no data", d.results_list)));
  EXPECT_FALSE(d.selected_path);
}

TEST(SearchDialog, OpenWithAnEmptyListSearchesThenAcceptsTheFirstResult) {
  FakeIndex index;
  index.results = {{row("fp-a", "A.pdf"), row("fp-b", "B.pdf")}, {}};
  SearchDialog d(english, QString("ws1"), "Levi", index.search());
  d.query_edit->setText("a");
  d.buttons->button(QDialogButtonBox::Open)->click();
  // A single click does both steps: one search fills the list, then its first row is accepted.
  EXPECT_EQ(index.searches, 1);
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(d.selected_path, "fp-a");
}

TEST(SearchDialog, ReturnInTheQueryFieldSearchesAndShowsTheHitsWithoutOpeningOne) {
  FakeIndex index;
  index.results = {{row("fp-a", "A.pdf"), row("fp-b", "B.pdf")}, {}};
  SearchDialog d(english, QString("ws1"), "Levi", index.search());
  d.show();  // the button box picks its default button when shown
  d.query_edit->setFocus();
  // Qt reports the main key and the keypad key separately. The second pass starts with two hits
  // already listed, so it also shows that a filled list does not make the key open one.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Enter");
    d.query_edit->setText("lease");
    QTest::keyClick(d.query_edit, key);
    EXPECT_TRUE(d.isVisible());
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_FALSE(d.selected_path);
    EXPECT_EQ(d.results_list->count(), 2);
    EXPECT_EQ(d.status_label->text(), "2 results");
  }
  // One search per key press; a press handled twice would raise this count.
  EXPECT_EQ(index.searches, 2);
  // Open still opens the hit the search made current.
  d.buttons->button(QDialogButtonBox::Open)->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(d.selected_path, "fp-a");
}

TEST(VersionHistoryDialog, LabelsAndRestore) {
  sw::DocumentVersion unlabeled;
  unlabeled.version_id = "0123456789abcdef";
  unlabeled.document_fingerprint = "fp-old";
  unlabeled.lifecycle_status = "superseded";
  sw::DocumentVersion labeled;
  labeled.version_id = "fedcba9876543210";
  labeled.document_fingerprint = "fp-new";
  // With a label set, the list shows it instead of the id. The status is left at its default here,
  // which is expected to read as current.
  labeled.version_label = "v2";
  QStringList asked;
  bool answer = false;
  // The answer is captured by reference, so changing it later alters what the same dialog is told
  // on the next click.
  VersionHistoryDialog d(english, "Lease.pdf", {unlabeled, labeled}, [&](const QString& id) {
    asked << id;
    return answer;
  });
  ASSERT_EQ(d.versions_list->count(), 2);
  // Without a label, the first eight characters of the id stand in: 0123456789abcdef becomes
  // 01234567.
  EXPECT_EQ(d.versions_list->item(0)->text(), "01234567  (superseded)");
  EXPECT_EQ(d.versions_list->item(1)->text(), "v2  (current)");
  EXPECT_EQ(d.restore_button->text(), "Restore");

  d.restore_button->click();
  EXPECT_TRUE(asked.isEmpty()) << "nothing chosen, nothing restored";
  d.versions_list->setCurrentRow(0);
  d.restore_button->click();
  EXPECT_EQ(asked, QStringList({"0123456789abcdef"}));
  // When the callback returns false, the dialog is not accepted and reports no fingerprint.
  EXPECT_FALSE(d.restored_fingerprint);
  EXPECT_NE(d.result(), QDialog::Accepted);
  answer = true;
  // Row 0 is still current after the refusal, so the retry needs no new choice.
  d.restore_button->click();
  // The callback receives the version id, while the dialog hands its caller the document
  // fingerprint of that version.
  EXPECT_EQ(d.restored_fingerprint, "fp-old");
  EXPECT_EQ(d.result(), QDialog::Accepted);
}

}  // namespace

// In the Hebrew interface a single hit reads in the singular, a document's
// state in Hebrew, and a file name with digits keeps its own order; in the English
// one too, as the list is right to left in every language.
TEST(SearchDialog, HebrewResultsReadAsHebrew) {
  const auto hebrew = [](const QString& key) { return TranslationManager::table_for("he").value(key, key); };
  FakeIndex index;
  sw::SearchDocumentRow decision = row("fp-1", QStringLiteral("החלטה 10.12.pdf"));
  decision.lifecycle_status = "draft";
  index.results = {{decision}, {}};
  SearchDialog d(hebrew, QString("ws1"), "Levi", index.search());
  d.query_edit->setText("x");
  d.run_search();
  ASSERT_EQ(d.results_list->count(), 1);
  EXPECT_EQ(d.status_label->text(), QStringLiteral("תוצאה אחת"));
  const QString text = d.results_list->item(0)->text();
  // This row has no text, source or file kind, so the translated state is the last thing in the
  // item.
  EXPECT_TRUE(text.endsWith(QStringLiteral(" · טיוטה"))) << qPrintable(text);
  EXPECT_TRUE(text.contains(ui_text::isolate_name(QStringLiteral("החלטה 10.12.pdf")))) << qPrintable(text);

  // Both dialogs share one fake and the same row, so only the translation differs between the two
  // texts.
  SearchDialog en(english, QString("ws1"), "Levi", index.search());
  en.query_edit->setText("x");
  en.run_search();
  ASSERT_EQ(en.results_list->count(), 1);
  const QString english_text = en.results_list->item(0)->text();
  EXPECT_EQ(english_text, "File · " + ui_text::isolate_name(QStringLiteral("החלטה 10.12.pdf")) + " · Draft")
      << qPrintable(english_text);
}
