// A full disk where the user keeps a document: a save, a save under another
// name, a compression and a Word conversion each say so in the interface's
// language, with the file, the folder and about how much it needs and how much
// is free; the file there stays as it was, nothing is left beside it, and the
// window goes on (a save elsewhere then keeps the unsaved note).
#include <QDir>
#include <QRegularExpression>
#include <QTest>

#include "core/app/window/document_pane.h"
#include "core/ui/display_text.h"
#include "dialogs/compress_pdf_dialog.h"
#include "platform/process_runner.h"
#include "support/compress_pdf_dialog_probe.h"
#include "support/full_disk.h"
#include "utils/file_size.h"
#include "window_fixture.h"

using wintest::drain;
using wintest::file_bytes;

namespace {

class FullDiskTest : public wintest::WindowTest {
 protected:
  void SetUp() override {
    testsupport::write_settings({{"smart_workspace_enabled", false}, {"language", "he"}});
  }
  // The names in folder, hidden ones too.
  static QStringList names_in(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }
  // The interface's sentence for a full disk, for file in folder, whatever the sizes.
  static void expect_disk_full(const TolvanDocsApp& w, const QString& text, const QString& lead,
                               const QString& file, const QString& folder) {
    QString sentence = w.t("Disk full text");
    ASSERT_NE(sentence, "Disk full text");
    sentence.replace("{file}", ui_text::isolate_name(file))
        .replace("{folder}", ui_text::isolate_name(folder));
    QString pattern = QRegularExpression::escape(lead + sentence);
    pattern.replace(QRegularExpression::escape("{needed}"), ".*\\d.*B.*")
        .replace(QRegularExpression::escape("{free}"), ".*\\d.*B.*");
    EXPECT_TRUE(QRegularExpression("^" + pattern + "$").match(text).hasMatch()) << text.toStdString();
  }
};

}  // namespace

TEST_F(FullDiskTest, EachWriteIntoAFullFolderSaysWhereAndHowMuchInTheInterfacesLanguage) {
  const QString folder = tmp.mkdir("full");
  const QString path = folder + "/brief.pdf";
  testpdf::PdfBuilder().numbered_pages(2).write(path);
  const QByteArray before = file_bytes(path);
  TolvanDocsApp* w = new_window();
  w->load_pdf_file(path);
  drain();
  w->document_pane()->add_predefined_text("Placed note");
  testsupport::FullDisk disk(folder);

  // Save.
  EXPECT_FALSE(w->save_pdf());
  ASSERT_EQ(prompter.messages().size(), 1u);
  EXPECT_EQ(prompter.last_message().title, w->t("Error"));
  expect_disk_full(*w, prompter.last_message().text, w->t("Unable to save file:") + "\n", "brief.pdf",
                   folder);
  EXPECT_EQ(file_bytes(path), before);
  EXPECT_EQ(names_in(folder), QStringList{"brief.pdf"});
  EXPECT_TRUE(w->document_pane()->pdf_controller()->has_changes());

  // Save under another name in the same folder.
  prompter.answer_path(folder + "/copy.pdf");
  EXPECT_FALSE(w->save_pdf(true));
  ASSERT_EQ(prompter.messages().size(), 2u);
  expect_disk_full(*w, prompter.last_message().text, w->t("Unable to save file:") + "\n", "copy.pdf", folder);
  EXPECT_EQ(names_in(folder), QStringList{"brief.pdf"});

  // A compression into the folder.
  prompter.answer_path(folder + "/brief_compressed.pdf");
  prompter.answer_dialog(1, [](QObject* o) {
    ui_of(qobject_cast<CompressPDFDialog*>(o)).level_combo()->setCurrentIndex(3);  // MuPDF only
  });
  w->document_pane()->show_compress_pdf_dialog();
  QTRY_VERIFY_WITH_TIMEOUT(prompter.messages().size() == 3u, 60000);
  EXPECT_EQ(prompter.last_message().title, w->t("Error"));
  expect_disk_full(*w, prompter.last_message().text, w->t("Compression failed.") + "\n\n",
                   "brief_compressed.pdf", folder);
  EXPECT_EQ(names_in(folder), QStringList{"brief.pdf"});

  // A Word file in the folder: its conversion cannot be put beside it. It is
  // told with the whole size of the conversion (it is copied in chunks) and what
  // was free for it, not what was left once its partial copy took that.
  const QByteArray converted = testpdf::structured_pdf(1900 * 1000);
  ASSERT_GT(converted.size(), 1 << 20);
  platform::RecordingProcessRunner runner;
  runner.add_program("soffice", "/opt/soffice");
  runner.on_run("/opt/soffice", [converted](const platform::ProcessRequest& r) {
    QFile f(r.arguments[r.arguments.indexOf("--outdir") + 1] + "/memo.pdf");
    f.open(QIODevice::WriteOnly);
    f.write(converted);
    return platform::RecordingProcessRunner::exited(0);
  });
  platform::ScopedSeam<platform::ProcessRunner> office(runner);
  QFile word(folder + "/memo.docx");
  ASSERT_TRUE(word.open(QIODevice::WriteOnly));
  word.write("word");
  word.close();
  int refused = 0;
  {
    testsupport::FullDisk some_room(folder, 292 * 1024);
    w->load_pdf_file(folder + "/memo.docx");
    drain();
    refused = some_room.refused();
  }
  ASSERT_EQ(prompter.messages().size(), 4u);
  EXPECT_EQ(prompter.last_message().title, w->t("Conversion Error"));
  expect_disk_full(*w, prompter.last_message().text, QString(), "memo.pdf", folder);
  EXPECT_TRUE(prompter.last_message().text.contains(utils::format_file_size(converted.size())))
      << prompter.last_message().text.toStdString();
  EXPECT_TRUE(prompter.last_message().text.contains(utils::format_file_size(292 * 1024)))
      << prompter.last_message().text.toStdString();
  EXPECT_EQ(names_in(folder), QStringList({"brief.pdf", "memo.docx"}));
  EXPECT_GE(disk.refused() + refused, 4);

  // The window goes on: the note is saved where there is room.
  prompter.answer_path(tmp.mkdir("room") + "/copy.pdf");
  EXPECT_TRUE(w->save_pdf(true));
  EXPECT_GE(wintest::images_on_first_page(tmp.file("room/copy.pdf")), 1) << "the note is in the file";
  EXPECT_EQ(file_bytes(path), before);
}
