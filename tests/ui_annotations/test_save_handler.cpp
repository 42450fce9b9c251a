#include <gtest/gtest.h>

#include <QDir>
#include <QMap>

#include "controllers/save_handler.h"
#include "core/ui/display_text.h"
#include "platform/errors.h"
#include "support/scripted_prompter.h"

namespace {
// A file in a folder that is there (the test's own home): a save writes it in place.
QString in_home(const QString& name) { return QDir::home().filePath(name); }

struct FakeSaveHost : SaveHost {
  QString current;
  QString written_to;
  bool fail = false;
  QString failure = "disk full";
  QMap<QString, QString> words;  // the interface's words for some keys
  bool cleared = false;
  QStringList recent;
  QString bridged;
  QString current_file() const override { return current; }
  QString default_work_folder() const override { return "/work/folder"; }
  int left_out = 0;
  QString t(const QString& key) const override {
    if (words.contains(key)) return words.value(key);
    return key == "Items not saved" ? QStringLiteral("{count} items are not in the file") : key;
  }
  QString save_document_to_path(const QString& target) {
    if (fail) throw RuntimeError(failure);
    written_to = target.endsWith(".pdf", Qt::CaseInsensitive) ? target : target + ".pdf";
    current = written_to;  // the document is the written file's
    return written_to;
  }
  SavedDocument save_document_to(const QString& target) override {
    return SavedDocument{save_document_to_path(target), left_out};
  }
  void add_to_recent_files(const QString& p) override { recent << p; }
  void clear_document_changes() override { cleared = true; }
  void on_document_saved(const QString& p) override { bridged = p; }
};
}  // namespace

TEST(SaveHandler, PlainSaveWritesTheCurrentFileWithoutAsking) {
  testsupport::ScriptedPrompter prompter(true);
  platform::ScopedSeam<platform::Prompter> seam(prompter);
  FakeSaveHost host;
  host.current = in_home("a.pdf");
  EXPECT_TRUE(run_save_pdf(host));
  EXPECT_EQ(host.written_to, in_home("a.pdf"));
  EXPECT_TRUE(prompter.calls().empty());
  EXPECT_TRUE(host.cleared);
  EXPECT_EQ(host.bridged, in_home("a.pdf"));
}

TEST(SaveHandler, SaveAsProposesTheNameAndTakesTheAddedExtension) {
  testsupport::ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam(prompter);
  FakeSaveHost host;
  prompter.answer_path("/out/report");
  EXPECT_TRUE(run_save_pdf(host, std::nullopt, true));
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].file.directory, "/work/folder/document.pdf");
  EXPECT_EQ(prompter.calls()[0].file.filter, "PDF Files (*.pdf)");
  EXPECT_EQ(host.current, "/out/report.pdf");
  EXPECT_EQ(host.recent, QStringList{"/out/report.pdf"});

  host.current = "/docs/brief.pdf";
  prompter.answer_path("");  // cancelled
  EXPECT_FALSE(run_save_pdf(host, std::nullopt, true));
  EXPECT_EQ(prompter.calls().back().file.directory, "/work/folder/brief.pdf");
}

TEST(SaveHandler, AFailedSaveShowsTheErrorAndKeepsTheState) {
  testsupport::ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam(prompter);
  FakeSaveHost host;
  host.current = in_home("a.pdf");
  host.fail = true;
  prompter.answer(platform::StdButton::Ok);
  EXPECT_FALSE(run_save_pdf(host));
  EXPECT_FALSE(host.cleared);
  EXPECT_EQ(prompter.last_message().title, "Error");
  EXPECT_EQ(prompter.last_message().text, "Unable to save file:\ndisk full");

  // In a right-to-left interface the error's own words keep their order: the
  // path's leading "/" stays at its start.
  host.words = {{"Error", "שגיאה"}, {"Unable to save file:", "לא ניתן לשמור את הקובץ:"}};
  host.failure = "Cannot write /home/dana/תיקים/a.pdf: Permission denied";
  prompter.answer(platform::StdButton::Ok);
  EXPECT_FALSE(run_save_pdf(host));
  EXPECT_EQ(prompter.last_message().text, "לא ניתן לשמור את הקובץ:\n" + ui_text::isolate_name(host.failure));
}

// Items that could not go into the file: the file is written, but the change
// flag stays, the user learns how many are missing, and a close waiting on
// this save does not go ahead.
TEST(SaveHandler, ItemsLeftOutKeepTheChangesAndAreReported) {
  testsupport::ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam(prompter);
  FakeSaveHost host;
  host.current = in_home("a.pdf");
  host.left_out = 2;
  prompter.answer(platform::StdButton::Ok);
  EXPECT_FALSE(run_save_pdf(host));
  EXPECT_EQ(host.written_to, in_home("a.pdf"));
  EXPECT_FALSE(host.cleared);
  EXPECT_EQ(host.bridged, in_home("a.pdf"));
  ASSERT_EQ(prompter.messages().size(), 1u);
  EXPECT_EQ(prompter.last_message().title, "Notice");
  EXPECT_EQ(prompter.last_message().icon, platform::MessageIcon::Warning);
  EXPECT_EQ(prompter.last_message().text, "2 items are not in the file");
}
