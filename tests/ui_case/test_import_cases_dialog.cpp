// Importing the child folders of a container folder as cases, on a real case
// service over a temporary database: the preview rows, registering with its
// confirmation, the blocked and empty containers, a container that vanished, the
// batch limit, and the window's entry that opens the dialog.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <functional>
#include <memory>

#include "core/app/tolvan_docs_app.h"
#include "platform/paths.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/presentation/views/dialogs/import_cases_from_folder_dialog.h"
#include "support/scripted_prompter.h"
#include "support/settings_file.h"
#include "support/temp_folder.h"
#include "translations/translation_manager.h"

using platform::StdButton;
using testsupport::ScriptedPrompter;
using testsupport::TempFolder;

namespace {

// A key with no English entry comes back unchanged, so a missing translation shows up as the raw
// key in a failed comparison.
QString english(const QString& key) { return TranslationManager::table_for("en").value(key, key); }

// Keeps the list's own order, so comparing the result checks the sorting as well as the wording.
QStringList row_texts(const QListWidget* list) {
  QStringList texts;
  for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
  return texts;
}

// Looks at the item flag rather than the check state, because a row that cannot be checked also
// reads as unchecked.
QList<bool> checkable_rows(const QListWidget* list) {
  QList<bool> out;
  for (int i = 0; i < list->count(); ++i) out << bool(list->item(i)->flags() & Qt::ItemIsUserCheckable);
  return out;
}

// Gives each test its own folder, database, case service and scripted answers. A test fills the
// container, hands it to a dialog, queues the answers and clicks; the click runs through the
// prompts before it returns, so answers must be queued first.
class ImportCasesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sw::WorkspaceServiceParts parts;
    parts.store = sw::LocalStore(tmp.file("case.db"));
    service = std::make_shared<sw::WorkspaceService>(std::move(parts));
    container = tmp.mkdir("Cases");
  }
  // Finding an owner is not enough: the owner's case folder must equal the given path exactly, so
  // a folder that merely lies inside a case gives false, as does one with no owner. The comparison
  // is on strings, so the path must be spelled as the service returns it.
  bool is_case_root(const QString& folder) {
    const auto owner = service->find_workspace_for_folder(folder);
    return owner && service->get_case_folder_path(owner->workspace.workspace_id()) == folder;
  }

 public:
  // Public because the table in ContainersThatOfferNothingKeepTheButtonDisabled reaches these
  // through an ImportCasesTest reference, which a derived test class may not do with protected
  // members. Order matters too: members are destroyed in reverse, so the service goes before the
  // folder holding its database, and the seam before the prompter it refers to.
  TempFolder tmp;
  ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam{prompter};
  std::shared_ptr<sw::WorkspaceService> service;
  QString container;
};

TEST_F(ImportCasesTest, PreviewMarksEachChildAndRegistersTheCheckedOnes) {
  const QString alpha = tmp.mkdir("Cases/alpha");
  const QString beta = tmp.mkdir("Cases/Beta");
  tmp.mkdir("Cases/.hidden");
  const QString done = tmp.mkdir("Cases/done");
  // Makes this child a case before the dialog lists the container, which gives its row the already
  // registered mark.
  service->open_folder(done);
  // A plain file must add neither a row nor a count: the five folders listed below are .hidden,
  // alpha, Beta, done and gone.
  tmp.write("Cases/loose.pdf", "x");
  // A child that cannot be resolved: a link to a folder that is gone.
  ASSERT_TRUE(QFile::link(tmp.file("nowhere"), tmp.file("Cases/gone")));

  ImportCasesFromFolderDialog d(english, service);
  EXPECT_EQ(d.windowTitle(), "Import Cases from Folder");
  EXPECT_FALSE(d.register_button->isEnabled());
  EXPECT_EQ(d.container_label->text(), "No container folder selected yet.");

  // An empty path stands for a picker closed without a choice.
  prompter.answer_path(QString());
  d.choose_button->click();
  EXPECT_TRUE(d.container_path().isEmpty()) << "a cancelled picker changes nothing";
  EXPECT_EQ(prompter.calls().back().file.directory, QDir::homePath());
  prompter.answer_path(container);
  d.choose_button->click();
  EXPECT_EQ(d.container_label->text(), "Container: " + container);
  // The order ignores case: alpha comes before Beta, although an uppercase B sorts first by
  // character code.
  EXPECT_EQ(row_texts(d.list), QStringList({"🚫 .hidden (hidden)", "🆕 alpha", "🆕 Beta",
                                            "✓ done (already registered)", "🚫 gone (unreadable)"}));
  EXPECT_EQ(checkable_rows(d.list), QList<bool>({false, true, true, false, false}));
  EXPECT_EQ(d.list->item(1)->toolTip(), alpha);
  EXPECT_EQ(d.status_label->text(), "2 ready to register · 5 folders listed");
  EXPECT_TRUE(d.warning_label->isHidden());
  EXPECT_TRUE(d.register_button->isEnabled());

  // Unchecking every row disables the button; checking one enables it.
  d.select_none();
  EXPECT_FALSE(d.register_button->isEnabled());
  // Row 2 is Beta, the only one checked from here on, hence "1 folder" in the confirmation and
  // "Created: 1" in the summary.
  d.list->item(2)->setCheckState(Qt::Checked);
  EXPECT_TRUE(d.register_button->isEnabled());

  // No at the confirmation keeps everything as it was.
  prompter.answer(StdButton::No);
  d.register_button->click();
  EXPECT_EQ(prompter.last_message().title, "Confirm case registration");
  EXPECT_TRUE(prompter.last_message().text.startsWith("Register 1 folder as a case?"));
  EXPECT_FALSE(is_case_root(beta));
  // A dialog's result starts as Rejected, so this shows only that it was not accepted.
  EXPECT_EQ(d.result(), QDialog::Rejected);
  EXPECT_TRUE(d.register_button->isEnabled());
  EXPECT_EQ(d.list->item(1)->checkState(), Qt::Unchecked);

  // Answers are used in order: Yes for the confirmation, then Ok for the summary that follows it.
  prompter.answer(StdButton::Yes);
  prompter.answer(StdButton::Ok);
  d.register_button->click();
  EXPECT_EQ(prompter.last_message().text,
            "Done.\nCreated: 1\nSkipped: 0\nFailed: 0\n\nUse Find Case to open any registered case.");
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_TRUE(is_case_root(beta));
  EXPECT_FALSE(is_case_root(alpha));
  EXPECT_FALSE(is_case_root(container)) << "the container never becomes a case";
}

TEST_F(ImportCasesTest, ContainersThatOfferNothingKeepTheButtonDisabled) {
  struct Case {
    const char* name;
    // Runs when the loop reaches its row, just before the dialog gets the path. The rows share one
    // folder and one service, so each uses a name of its own.
    std::function<QString(ImportCasesTest&)> make;
    QString status;
    bool warning;
    QStringList rows;
  };
  const std::vector<Case> cases = {
      {"empty",
       [](ImportCasesTest& t) { return t.tmp.mkdir("Empty"); },
       "0 ready to register · 0 folders listed",
       false,
       {}},
      {"a file",
       [](ImportCasesTest& t) { return t.tmp.write("note.txt", "x"); },
       "The selected path is not a folder.",
       false,
       {}},
      {"missing",
       [](ImportCasesTest& t) { return t.tmp.file("missing"); },
       "The selected path is not a folder.",
       false,
       {}},
      {"itself a case",
       [](ImportCasesTest& t) {
         // Opening the root makes it a case, so its child is still listed but cannot be
         // registered: one folder listed, none ready, and the warning shown.
         const QString root = t.tmp.mkdir("Single");
         t.tmp.mkdir("Single/evidence");
         t.service->open_folder(root);
         return root;
       },
       "0 ready to register · 1 folder listed",
       true,
       {"🚫 evidence (blocked — parent is a case)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportCasesFromFolderDialog d(english, service);
    d.set_container(c.make(*this));
    EXPECT_EQ(d.status_label->text(), c.status);
    // The dialog is never shown, so isVisible() would be false in every row; isHidden() reports
    // the label's own state.
    EXPECT_EQ(!d.warning_label->isHidden(), c.warning);
    EXPECT_EQ(row_texts(d.list), c.rows);
    EXPECT_FALSE(d.register_button->isEnabled());
    // Matters most for the row with a blocked child: selecting all must not check it.
    d.select_all();
    EXPECT_FALSE(d.register_button->isEnabled());
  }
}

TEST_F(ImportCasesTest, AContainerThatVanishedBeforeRegisteringFailsAndReloads) {
  tmp.mkdir("Cases/alpha");
  ImportCasesFromFolderDialog d(english, service);
  d.set_container(container);
  // A click on a disabled button does nothing, so without this the later checks would not test
  // registering.
  ASSERT_TRUE(d.register_button->isEnabled());
  ASSERT_TRUE(QDir(container).removeRecursively());
  prompter.answer(StdButton::Yes);
  d.register_button->click();
  EXPECT_EQ(prompter.last_message().text, "Could not register the selected folders.");
  EXPECT_EQ(d.result(), QDialog::Rejected);
  EXPECT_EQ(d.status_label->text(), "The selected path is not a folder.");
  EXPECT_EQ(d.list->count(), 0);
  EXPECT_FALSE(d.register_button->isEnabled());
}

TEST_F(ImportCasesTest, MoreThanOneBatchRegistersNothingAndStaysOpen) {
  // One folder past the limit of 200, with names padded to three digits: case-000 to case-200.
  for (int i = 0; i < 201; ++i) tmp.mkdir(QStringLiteral("Cases/case-%1").arg(i, 3, 10, QLatin1Char('0')));
  ImportCasesFromFolderDialog d(english, service);
  d.set_container(container);
  EXPECT_EQ(d.status_label->text(), "201 ready to register · 201 folders listed");
  prompter.answer(StdButton::Yes);
  d.register_button->click();
  EXPECT_EQ(prompter.last_message().text, "Too many folders selected (201). Maximum is 200 per batch.");
  EXPECT_EQ(d.result(), QDialog::Rejected);
  // The refused selection stays in place, so it can be reduced and tried again.
  EXPECT_TRUE(d.register_button->isEnabled());
  EXPECT_EQ(d.list->count(), 201);
  // The first folder stands for the batch: going over the limit must not register the first 200.
  EXPECT_FALSE(is_case_root(container + "/case-000"));
}

TEST_F(ImportCasesTest, ALanguageChangeRetextsRowsAndStatus) {
  tmp.mkdir("Cases/alpha");
  service->open_folder(tmp.mkdir("Cases/done"));
  QString language = "en";
  // Holds the language by reference, so the dialog's stored function gives Hebrew once the
  // variable changes; the texts already set wait for retranslate_ui().
  const auto translate = [&language](const QString& key) {
    return TranslationManager::table_for(language).value(key, key);
  };
  ImportCasesFromFolderDialog d(translate, service);
  d.set_container(container);
  language = "he";
  d.retranslate_ui();
  EXPECT_EQ(d.windowTitle(), translate("Import cases settings title"));
  EXPECT_EQ(row_texts(d.list),
            QStringList({translate("Import cases item new").replace("{name}", "alpha"),
                         translate("Import cases item already").replace("{name}", "done")}));
  // The adjective agrees with the one ready folder.
  EXPECT_EQ(d.status_label->text(), QString::fromUtf8("1 מוכנה לרישום · 2 תיקיות ברשימה"));
  EXPECT_EQ(d.container_label->text(),
            translate("Import cases folder selected").replace("{folder}", container));
  // The ready row is still checked after its text was replaced.
  EXPECT_TRUE(d.register_button->isEnabled());
}

// ---------------------------------------------------------------- the window's entry

using testsupport::settings_file;

TEST_F(ImportCasesTest, TheWindowEntryShowsTheFindHintOnlyAfterCasesWereRegistered) {
  testsupport::write_settings(
      {{"smart_workspace_enabled", false}, {"language", "en"}, {"workspace_profile_completed", true}});
  tmp.mkdir("Cases/alpha");
  TolvanDocsApp w;
  auto context = std::make_shared<sw::SmartWorkspaceContext>();
  // Opens the same database file as the fixture's service, so the context's store and service work
  // on the same cases.
  context->store = sw::LocalStore(tmp.file("case.db"));
  context->workspace_service = service;
  w.case_side()->set_workspace_context(context);

  // First pass: the dialog is rejected, so no message may follow.
  prompter.answer_dialog(QDialog::Rejected,
                         [](QObject* o) { EXPECT_TRUE(qobject_cast<ImportCasesFromFolderDialog*>(o)); });
  w.case_side()->show_import_cases_from_folder_settings();
  EXPECT_TRUE(prompter.messages().empty());

  // Second pass: the callback works the real dialog, choosing the container and registering alpha,
  // before the entry sees Accepted.
  prompter.answer_dialog(QDialog::Accepted, [this](QObject* o) {
    auto* d = qobject_cast<ImportCasesFromFolderDialog*>(o);
    d->set_container(container);
    prompter.answer(StdButton::Yes);
    d->register_button->click();
  });
  w.case_side()->show_import_cases_from_folder_settings();
  // The dialog shows its own summary first, so finding the hint as the last message proves that it
  // came after.
  EXPECT_EQ(prompter.last_message().title, "Import Cases from Folder");
  EXPECT_EQ(prompter.last_message().text,
            "Cases are ready. Use Find Case (Ctrl+Shift+F) to search and open them from Docs.");
  EXPECT_TRUE(is_case_root(container + "/alpha"));
  // Failed EXPECT checks do not end the test, so this cleanup is still reached and later tests do
  // not pick up these settings.
  QFile::remove(settings_file());
}

}  // namespace
