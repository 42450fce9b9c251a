// The two questions asked when an opened document is not part of the window's case.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

#include "core/ui/display_text.h"
#include "smart_workspace/presentation/views/dialogs/case_ownership_dialog.h"
#include "smart_workspace/presentation/views/dialogs/create_case_folder_dialog.h"
#include "support/scripted_prompter.h"
#include "translations/translation_manager.h"

namespace {

// These tests build the ownership dialog and the create-folder dialog directly, with no main
// window, and read their widgets, results and stored answers. The text comes from a lookup in a
// translation table, where a missing key comes back as the key itself. The ownership dialog is
// given names only, and which names are present decides its introduction, its hint and its
// buttons. The create-folder dialog is driven through its fields, accept() and browse(), with a
// scripted prompter standing in for the system's path chooser.
QString english(const QString& key) { return TranslationManager::table_for("en").value(key, key); }

// The answer buttons in the order they are laid out.
QStringList answer_texts(const CaseOwnershipDialog& dialog) {
  // An answer that is not offered is a null button, so it is skipped; the resulting list shows
  // both which answers exist and their order.
  QStringList texts;
  for (QPushButton* b : {dialog.add_to_current_button, dialog.choose_folder_button,
                         dialog.switch_to_owner_button, dialog.create_folder_button})
    if (b) texts << b->text();
  return texts;
}

// The question and its answers read in the language's direction inside the window,
// which is laid out right to left in every language: English reads left to right.
TEST(CaseOwnershipDialog, TheIntroductionReadsInItsLanguagesDirectionWhateverTheFileName) {
  struct Case {
    const char* language;
    const char* document;
    bool right_to_left;
  };
  // The fourth row is the telling one. The English introduction begins with the quoted file name,
  // so with חוזה.pdf its first strong letter is Hebrew and the sentence would count as right to
  // left without a leading direction mark.
  const Case cases[] = {
      {"he", "/cases/x/Lease.pdf", true},  {"ar", "/cases/x/Lease.pdf", true},
      {"en", "/cases/x/Lease.pdf", false}, {"en", "/cases/x/חוזה.pdf", false},
      {"he", "/cases/x/חוזה.pdf", true},
  };
  // As the program lays out every window.
  const Qt::LayoutDirection was = QApplication::layoutDirection();
  // This setting belongs to the whole application, so the guard below puts it back even when an
  // ASSERT leaves the test early; otherwise later tests in the same process would inherit it.
  QApplication::setLayoutDirection(Qt::RightToLeft);
  const auto restore = qScopeGuard([was] { QApplication::setLayoutDirection(was); });
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.document);
    const QString code = QString::fromLatin1(c.language);
    const auto in = [code](const QString& key) {
      return TranslationManager::table_for(code).value(key, key);
    };
    // After the document come the current case, its folder and the case that owns the file. Having
    // both a current case and a different owner makes every part checked below exist.
    CaseOwnershipDialog d(in, QString::fromUtf8(c.document), QString("Levi"), QString("Levi folder"),
                          QString("Cohen"));
    EXPECT_EQ(d.intro_label->text().isRightToLeft(), c.right_to_left);
    const Qt::LayoutDirection direction = c.right_to_left ? Qt::RightToLeft : Qt::LeftToRight;
    EXPECT_EQ(d.layoutDirection(), direction);
    // Each part is checked on its own because the application default is right to left: a widget
    // that missed the language's direction would show up here in the English rows. The ASSERT
    // comes first so that a missing part is not dereferenced.
    for (QWidget* part : std::initializer_list<QWidget*>{
             d.intro_label, d.owner_hint_label, d.add_to_current_button, d.choose_folder_button,
             d.switch_to_owner_button, d.create_folder_button, d.keep_standalone_button}) {
      ASSERT_TRUE(part);
      EXPECT_EQ(part->layoutDirection(), direction)
          << part->metaObject()->className() << " " << qPrintable(part->property("text").toString());
    }
    EXPECT_EQ(d.owner_hint_label->text().isRightToLeft(), c.right_to_left);
    // Only a direction mark is added, and in a right-to-left language the file
    // name is isolated so it keeps its own order: the words are the language's own.
    QString shown = d.intro_label->text();
    // Only the two direction marks are stripped. Whatever isolate_name puts around the file name
    // stays, which is why the expected text below applies it too in the right-to-left rows.
    shown.remove(QChar(0x200F)).remove(QChar(0x200E));
    const QString name = QFileInfo(QString::fromUtf8(c.document)).fileName();
    EXPECT_EQ(shown, in("Case ownership dialog intro current")
                         .replace("{document}", c.right_to_left ? ui_text::isolate_name(name) : name)
                         .replace("{current_case}", "Levi"));
  }
}

// Each block varies the current case, its folder or the owner and reads off which buttons remain.
// Code that uses the dialog has to expect null for the add, switch and hint members.
TEST(CaseOwnershipDialog, ButtonsFollowTheCurrentCaseAndTheOwner) {
  const QString doc = "/cases/x/Lease.pdf";
  {
    CaseOwnershipDialog d(english, doc, QString("Levi"), QString("Levi folder"), QString("Cohen"));
    EXPECT_EQ(d.intro_label->text(), "“Lease.pdf” is not part of case “Levi”. How should we organize it?");
    ASSERT_TRUE(d.owner_hint_label);
    EXPECT_EQ(d.owner_hint_label->text(), "This file is already linked to case “Cohen”.");
    EXPECT_EQ(answer_texts(d), QStringList({"Add to current case “Levi” — folder “Levi folder”",
                                            english("Case ownership choose folder"), "Open case “Cohen”",
                                            english("Case ownership create folder")}));
  }
  {  // no current case: the orphan introduction and no add-to-current; a case without folder
    // Without a current case the add button goes, but the owner is still known, so opening “Cohen”
    // stays on offer.
    CaseOwnershipDialog d(english, doc, std::nullopt, std::nullopt, QString("Cohen"));
    EXPECT_EQ(d.intro_label->text(), "“Lease.pdf” is not linked to any case yet. How should we organize it?");
    EXPECT_EQ(answer_texts(d), QStringList({english("Case ownership choose folder"), "Open case “Cohen”",
                                            english("Case ownership create folder")}));
    // A current case without a folder name still gets its add button; the text “No folder” fills
    // the folder's place.
    CaseOwnershipDialog no_folder(english, doc, QString("Levi"));
    EXPECT_EQ(no_folder.add_to_current_button->text(), "Add to current case “Levi” — folder “No folder”");
  }
  {  // the current case's folder is gone: the case is named, not offered as a place
    // The final false is what withholds the add button: the case and folder names are the same as
    // in the first block, where the button is present.
    CaseOwnershipDialog d(english, doc, QString("Levi"), QString("Levi folder"), QString("Cohen"), nullptr,
                          nullptr, false);
    EXPECT_EQ(d.intro_label->text(), "“Lease.pdf” is not part of case “Levi”. How should we organize it?");
    EXPECT_FALSE(d.add_to_current_button);
    EXPECT_EQ(answer_texts(d), QStringList({english("Case ownership choose folder"), "Open case “Cohen”",
                                            english("Case ownership create folder")}));
  }
  {  // the owner is the current case: no hint, no switch
    // Levi is both the current case and the owner, so switching would lead back to where the user
    // already is.
    CaseOwnershipDialog d(english, doc, QString("Levi"), std::nullopt, QString("Levi"));
    EXPECT_FALSE(d.owner_hint_label);
    EXPECT_FALSE(d.switch_to_owner_button);
  }
}

TEST(CaseOwnershipDialog, EachButtonGivesItsAnswerAndClosingGivesStandalone) {
  struct Row {
    // A pointer to a member lets one loop press a different button on each fresh dialog.
    QPushButton* CaseOwnershipDialog::*button;
    CaseOwnershipChoice expected;
    const char* text;
  } rows[] = {
      {&CaseOwnershipDialog::add_to_current_button, CaseOwnershipChoice::ADD_TO_CURRENT, "add_to_current"},
      {&CaseOwnershipDialog::choose_folder_button, CaseOwnershipChoice::CHOOSE_EXISTING_CASE,
       "choose_existing_case"},
      {&CaseOwnershipDialog::switch_to_owner_button, CaseOwnershipChoice::SWITCH_TO_OWNER, "switch_to_owner"},
      {&CaseOwnershipDialog::create_folder_button, CaseOwnershipChoice::CREATE_NEW_FOLDER,
       "create_new_folder"},
      {&CaseOwnershipDialog::keep_standalone_button, CaseOwnershipChoice::KEEP_STANDALONE, "keep_standalone"},
  };
  for (const Row& row : rows) {
    // A new dialog for each row keeps an earlier result or choice from passing for this one. Levi
    // as current case and Cohen as owner make all the buttons in the table exist; with either left
    // out, a row would click a null pointer.
    CaseOwnershipDialog d(english, "/a.pdf", QString("Levi"), std::nullopt, QString("Cohen"));
    (d.*row.button)->click();
    EXPECT_EQ(d.result(), QDialog::Accepted) << row.text;
    EXPECT_EQ(d.choice(), row.expected) << row.text;
    EXPECT_EQ(case_ownership_choice_text(d.choice()), row.text);
  }
  CaseOwnershipDialog closed(english, "/a.pdf", QString("Levi"));
  // open() shows the dialog without blocking, so the test can go on to reject it itself.
  closed.open();
  closed.reject();  // Escape or the window's close button
  EXPECT_EQ(closed.result(), QDialog::Rejected);
  // Closing and the keep-standalone button give the same choice but different results, Rejected
  // here and Accepted above, so choice() can be read without checking the result first.
  EXPECT_EQ(closed.choice(), CaseOwnershipChoice::KEEP_STANDALONE);
}

// accept() checks the name before the parent folder and moves the focus to the first one that is
// blank. Text made only of spaces counts as blank, and the dialog closes only once both fields
// hold something.
TEST(CreateCaseFolderDialog, BlankFieldsKeepItOpenAndAnswersAreTrimmed) {
  CreateCaseFolderDialog d(english, "/docs/Lease.pdf", QString(), QString("  "));
  EXPECT_EQ(d.windowTitle(), "Create case folder");
  // The dialog has to be shown first, or the visibility checks after each accept() could not tell
  // a refusal from a dialog that was never open.
  d.show();
  d.accept();
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.focusWidget(), d.name_edit);

  d.name_edit->setText("  Levi v. Cohen ");
  d.parent_edit->setText("   ");
  d.accept();
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.focusWidget(), d.parent_edit);

  d.parent_edit->setText(" /work/cases ");
  d.accept();
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(d.folder_name(), "Levi v. Cohen");
  EXPECT_EQ(d.parent_directory(), "/work/cases");
}

TEST(CreateCaseFolderDialog, BrowseStartsAtHomeWhenEmptyAndCancelChangesNothing) {
  testsupport::ScriptedPrompter prompter;
  // Declared after the prompter, the seam is destroyed before it, so the platform hook does not
  // outlive the object it points to.
  platform::ScopedSeam<platform::Prompter> seam(prompter);
  CreateCaseFolderDialog d(english, "/docs/Lease.pdf");
  // The answer is queued before browse(), which asks for the path and uses the reply within the
  // same call.
  prompter.answer_path("/chosen/parent");
  d.browse();
  EXPECT_EQ(prompter.calls().back().file.directory, QDir::homePath());
  EXPECT_EQ(d.parent_directory(), "/chosen/parent");

  prompter.answer_path(QString());  // cancelled
  d.browse();
  // The second chooser starts from the parent picked the first time, and the empty reply leaves
  // that parent in place.
  EXPECT_EQ(prompter.calls().back().file.directory, "/chosen/parent");
  EXPECT_EQ(d.parent_directory(), "/chosen/parent");
}

}  // namespace
