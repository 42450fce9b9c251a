// A compression run from the window: the analysis before the dialog, the run on
// its own thread, Cancel ending a running Ghostscript, one run at a time, and
// every failure shown in an error box.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <thread>

#include "compression/compression_fixtures.h"
#include "controllers/pdf_compression_controller.h"
#include "controllers/pdf_controller.h"
#include "core/app/tolvan_docs_app.h"
#include "core/app/window/document_pane.h"
#include "core/ui/display_text.h"
#include "dialogs/compress_pdf_dialog.h"
#include "pdf/document.h"
#include "pdf/errors.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/process_runner.h"
#include "support/compress_pdf_dialog_probe.h"
#include "support/event_loop.h"
#include "support/pdf_builder.h"
#include "support/scripted_prompter.h"
#include "support/settings_file.h"
#include "support/temp_folder.h"
#include "views/vesk_text_item.h"

using platform::MessageIcon;
using platform::ProcessRequest;
using platform::ProcessResult;
using platform::RecordingProcessRunner;
using testsupport::ScriptedPrompter;
using testsupport::TempFolder;

namespace {

class CompressionControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    input = compression_fixtures::write_image_pdf(
        tmp.file("in.pdf"),
        {compression_fixtures::photo(500, 500, 1), compression_fixtures::photo(500, 500, 2)});
    controller.service_factory = [this] {
      return std::make_shared<PDFCompressionService>(
          nullptr, nullptr,
          std::make_shared<GhostscriptCompressionService>(&runner, [](const QString&) { return false; }));
    };
  }
  void TearDown() override {
    if (controller.progress_dialog) controller.progress_dialog->reject();
    QTRY_VERIFY_WITH_TIMEOUT(!controller.is_running(), 10000);
  }
  // Accepts the next options dialog at a level.
  void choose_level(int row) {
    prompter.answer_dialog(1, [row](QObject* o) {
      ui_of(qobject_cast<CompressPDFDialog*>(o)).level_combo()->setCurrentIndex(row);
    });
  }
  // Dialogs run so far (their objects are gone once they return).
  int dialog_calls() const {
    int n = 0;
    for (const auto& c : prompter.calls())
      if (c.kind == ScriptedPrompter::Kind::Dialog) ++n;
    return n;
  }
  // Accepts the next dialog and notes its class.
  void accept_result() {
    prompter.answer_dialog(1, [this](QObject* o) {
      shown << o->metaObject()->className();
      progress_visible_at_result = controller.progress_dialog && controller.progress_dialog->isVisible();
    });
  }
  QStringList shown;
  bool progress_visible_at_result = true;

  TempFolder tmp;
  QString input;
  ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam{prompter};
  RecordingProcessRunner runner;
  QWidget window;
  PDFCompressionController controller{&window};
};

}  // namespace

TEST_F(CompressionControllerTest, FinishedRunShowsTheResultAfterTheProgress) {
  choose_level(3);  // Custom: MuPDF only
  accept_result();
  QSignalSpy finished(&controller, &PDFCompressionController::finished);
  QSignalSpy progress(&controller, &PDFCompressionController::progress);
  controller.start_compression(input, tmp.file("out.pdf"));
  ASSERT_NE(controller.progress_dialog, nullptr);
  EXPECT_TRUE(controller.progress_dialog->isVisible());
  EXPECT_EQ(controller.progress_dialog->windowModality(), Qt::ApplicationModal);
  ASSERT_TRUE(finished.wait(60000));
  EXPECT_EQ(shown, QStringList{"CompressResultDialog"});
  EXPECT_FALSE(progress_visible_at_result) << "the progress closes before the result shows";
  EXPECT_EQ(progress.last().at(0).toInt(), 100);
  const auto result = finished.first().at(0).value<CompressionResult>();
  EXPECT_EQ(result.optimized_images, 2);
  EXPECT_EQ(result.compressed_size, QFileInfo(tmp.file("out.pdf")).size());
  EXPECT_FALSE(controller.thread) << "the run is released";
  EXPECT_TRUE(prompter.messages().empty());
}

TEST_F(CompressionControllerTest, CancelEndsRunningGhostscriptAndOneRunAtATime) {
  std::atomic<bool> inside{false};
  std::atomic<bool> ended_by_cancel{false};
  runner.add_program("gs", "/usr/bin/gs");
  runner.on_run("/usr/bin/gs", [&](const ProcessRequest& r) {
    inside = true;
    while (!(r.cancelled && r.cancelled())) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ended_by_cancel = true;
    ProcessResult p;
    p.status = ProcessResult::Status::Cancelled;
    return p;
  });
  choose_level(1);  // Balanced: Ghostscript first
  QSignalSpy finished(&controller, &PDFCompressionController::finished);
  QSignalSpy errors(&controller, &PDFCompressionController::error);
  controller.start_compression(input, tmp.file("out.pdf"));
  QTRY_VERIFY_WITH_TIMEOUT(inside.load(), 10000);

  const size_t calls = prompter.calls().size();
  try {
    controller.start_compression(input, tmp.file("second.pdf"));
    ADD_FAILURE() << "a second run started";
  } catch (const ValueError& e) {
    EXPECT_EQ(e.message(), "A compression operation is already running.");
  }
  EXPECT_EQ(prompter.calls().size(), calls) << "no dialog for a refused start";

  controller.progress_dialog->reject();  // Cancel
  QTRY_VERIFY_WITH_TIMEOUT(!controller.is_running(), 10000);
  EXPECT_TRUE(ended_by_cancel.load());
  QCoreApplication::processEvents();
  EXPECT_TRUE(finished.isEmpty());
  EXPECT_TRUE(errors.isEmpty());
  EXPECT_EQ(dialog_calls(), 1) << "the options only, no result";
  EXPECT_FALSE(QFile::exists(tmp.file("out.pdf")));

  // The ended run is released by the next start.
  choose_level(3);
  prompter.answer_dialog(1);
  controller.start_compression(input, tmp.file("out.pdf"));
  ASSERT_TRUE(finished.wait(60000));
}

TEST_F(CompressionControllerTest, FailuresAreShownInAnErrorBox) {
  // Inside the run: the output folder cannot be made.
  choose_level(3);
  QSignalSpy errors(&controller, &PDFCompressionController::error);
  controller.start_compression(input, tmp.file("in.pdf/sub/out.pdf"));
  ASSERT_TRUE(errors.wait(60000));
  ASSERT_EQ(prompter.messages().size(), 1u);
  EXPECT_EQ(prompter.last_message().icon, MessageIcon::Critical);
  EXPECT_EQ(prompter.last_message().title, "Error");
  EXPECT_TRUE(prompter.last_message().text.startsWith("The output folder cannot be written."));
  EXPECT_FALSE(controller.progress_dialog);

  // Before any dialog: the analysis cannot open the file.
  const size_t calls = prompter.calls().size();
  EXPECT_THROW(
      controller.start_compression(tmp.write("bad.pdf", testpdf::corrupt_pdf_bytes()), tmp.file("o.pdf")),
      pdf::Error);
  EXPECT_EQ(prompter.calls().size(), calls);

  // The options dialog cancelled: no thread, no progress dialog, no file.
  prompter.answer_dialog(0);
  controller.start_compression(input, tmp.file("never.pdf"));
  EXPECT_FALSE(controller.thread);
  EXPECT_FALSE(controller.progress_dialog);
  EXPECT_FALSE(QFile::exists(tmp.file("never.pdf")));

  // In a right-to-left interface the error's own words keep their order: the
  // folder's leading "/" stays at its start.
  PDFCompressionController hebrew(&window, [](const QString& key) {
    if (key == "Error") return QStringLiteral("שגיאה");
    if (key == "The output folder cannot be written.") return QStringLiteral("לא ניתן לכתוב בתיקיית היעד.");
    return key;
  });
  hebrew.service_factory = controller.service_factory;
  choose_level(3);
  QSignalSpy hebrew_errors(&hebrew, &PDFCompressionController::error);
  hebrew.start_compression(input, tmp.file("in.pdf/sub/out.pdf"));
  ASSERT_TRUE(hebrew_errors.wait(60000));
  const QString reason = "The output folder cannot be written: " + tmp.file("in.pdf/sub");
  EXPECT_EQ(prompter.last_message().title, "שגיאה");
  EXPECT_EQ(prompter.last_message().text,
            QStringLiteral("לא ניתן לכתוב בתיקיית היעד.\n\n") + ui_text::isolate_name(reason));
  QTRY_VERIFY_WITH_TIMEOUT(!hebrew.is_running(), 10000);
}

class CompressWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::write_settings({{"smart_workspace_enabled", false}, {"language", "he"}});
  }
  TempFolder tmp;
  ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam{prompter};
};

TEST_F(CompressWindowTest, EntryGuardsProposesANameAndReportsBadFiles) {
  TolvanDocsApp w;
  w.document_pane()->show_compress_pdf_dialog();
  ASSERT_EQ(prompter.messages().size(), 1u);
  EXPECT_EQ(prompter.last_message().text, w.t("Open a PDF document first."));
  EXPECT_EQ(prompter.last_message().title, w.t("Compress PDF"));
  EXPECT_EQ(prompter.calls().size(), 1u) << "no file dialog";

  const QString doc = testpdf::PdfBuilder().numbered_pages(1).write(tmp.file("minutes.final.pdf"));
  w.load_pdf_file(doc);
  prompter.answer_path("");
  w.document_pane()->show_compress_pdf_dialog();
  const auto& pick = prompter.calls().back();
  ASSERT_EQ(pick.kind, ScriptedPrompter::Kind::SaveFile);
  EXPECT_EQ(pick.file.directory, tmp.file("minutes.final_compressed.pdf"));
  EXPECT_EQ(pick.file.filter, "PDF Files (*.pdf)");

  // A file the analysis cannot open: an error box in the interface's language.
  w.document_pane()->pdf_controller()->set_file_paths(tmp.write("broken.pdf", testpdf::corrupt_pdf_bytes()));
  prompter.answer_path(tmp.file("out.pdf"));
  w.document_pane()->show_compress_pdf_dialog();
  const auto box = prompter.last_message();
  EXPECT_EQ(box.icon, MessageIcon::Critical);
  EXPECT_EQ(box.title, w.t("Error"));
  EXPECT_TRUE(box.text.startsWith(
      w.t("The PDF file could not be opened. It may be damaged or protected by a password.")));
  EXPECT_NE(box.title, "Error") << "Hebrew interface";
  EXPECT_FALSE(QFile::exists(tmp.file("out.pdf")));
}

// The output named as the open document itself ("replace?" agreed in the file
// dialog): the write is the program's own, never told as another program's.
// The window shows the compressed file; changes not saved yet are saved first
// or the run does not start; a save afterwards asks nothing.
TEST_F(CompressWindowTest, CompressingOverTheOpenFileIsNotAnotherProgramsChange) {
  RecordingProcessRunner runner;
  platform::ScopedSeam<platform::ProcessRunner> runner_seam(runner);
  runner.add_program("gs", "/usr/bin/gs");
  // Ghostscript's stand-in: a much smaller copy with the same pages.
  runner.on_run("/usr/bin/gs", [](const ProcessRequest& r) {
    for (const QString& a : r.arguments)
      if (a.startsWith("-sOutputFile="))
        compression_fixtures::write_image_pdf(
            a.mid(13), {compression_fixtures::photo(40, 40, 1), compression_fixtures::photo(40, 40, 2)});
    return RecordingProcessRunner::exited(0);
  });
  const struct {
    const char* name;
    int level;
  } levels[] = {{"Balanced (Ghostscript)", 1}, {"Custom (the program's own passes)", 3}};
  // Changes not saved are not in the compressed copy: the user is asked first
  // to save them, or to stop (a success the next save undid was the fault).
  enum class Unsaved { None, SaveFirst, Cancel };
  int n = 0;
  for (const auto& level : levels) {
    for (const Unsaved unsaved : {Unsaved::None, Unsaved::SaveFirst, Unsaved::Cancel}) {
      SCOPED_TRACE(std::string(level.name) + (unsaved == Unsaved::None ? ", no changes"
                                              : unsaved == Unsaved::SaveFirst
                                                  ? ", changes not saved, saved first"
                                                  : ", changes not saved, Cancel"));
      const QString path = compression_fixtures::write_image_pdf(
          tmp.file(QStringLiteral("big%1.pdf").arg(++n)),
          {compression_fixtures::photo(500, 500, 1), compression_fixtures::photo(500, 500, 2)});
      const qint64 original = QFileInfo(path).size();
      TolvanDocsApp w;
      DocumentPane* pane = w.document_pane();
      pane->file_check_delay_ms = 0;
      w.load_pdf_file(path);
      testsupport::drain();
      PDFController* ctl = pane->pdf_controller();
      ASSERT_TRUE(ctl->has_document());
      if (unsaved != Unsaved::None) pane->add_predefined_text("Placed note");

      prompter.answer_path(path);
      if (unsaved == Unsaved::Cancel) {
        prompter.answer(platform::StdButton::Cancel);
        const size_t asked = prompter.messages().size();
        pane->show_compress_pdf_dialog();
        ASSERT_EQ(prompter.messages().size(), asked + 1);
        EXPECT_EQ(prompter.last_message().custom_buttons.at(0).text, w.t("Save and compress"));
        EXPECT_TRUE(!pane->compression_controller() || !pane->compression_controller()->thread);
        EXPECT_EQ(QFileInfo(path).size(), original) << "nothing compressed";
        EXPECT_TRUE(ctl->has_changes()) << "the edits stay";
        EXPECT_TRUE(prompter.all_answers_used());
        continue;
      }
      if (unsaved == Unsaved::SaveFirst) prompter.answer_custom(0);
      const int row = level.level;
      prompter.answer_dialog(1, [row](QObject* o) {
        ui_of(qobject_cast<CompressPDFDialog*>(o)).level_combo()->setCurrentIndex(row);
      });
      prompter.answer_dialog(1);  // the result
      const size_t before = prompter.messages().size();
      pane->show_compress_pdf_dialog();
      const size_t messages = before + (unsaved == Unsaved::SaveFirst ? 1 : 0);
      if (unsaved == Unsaved::SaveFirst) {
        ASSERT_GT(prompter.messages().size(), before);
        EXPECT_EQ(prompter.messages()[before].title, w.t("Compress PDF"));
        EXPECT_EQ(prompter.messages()[before].text,
                  w.t("Compress unsaved changes text")
                      .replace("{file}", ui_text::isolate_name(QFileInfo(path).fileName())));
      }
      ASSERT_TRUE(pane->compression_controller());
      QSignalSpy finished(pane->compression_controller(), &PDFCompressionController::finished);
      ASSERT_TRUE(finished.wait(60000));
      ASSERT_LT(QFileInfo(path).size(), original);
      // The file's watch looks, as it does after any write into the folder; a
      // look made while the run's dialogs were up tells once they are gone.
      pane->check_file_on_disk();
      testsupport::wait_until([&] { return prompter.messages().size() > messages; }, 600);
      EXPECT_EQ(prompter.messages().size(), messages) << "nothing told";

      ctl = pane->pdf_controller();
      ASSERT_TRUE(ctl->has_document());
      EXPECT_EQ(ctl->document()->page_count(), 2);
      // Saved first, the changes went into the file that was compressed.
      EXPECT_FALSE(ctl->has_changes());
      int texts = 0;
      for (QGraphicsItem* item : pane->scene()->items()) texts += item->type() == VeskTextItem::Type;
      EXPECT_EQ(texts, 0);
      EXPECT_EQ(ctl->document()->source()->size(), QFileInfo(path).size()) << "the compressed file is shown";

      // A save over it asks nothing.
      EXPECT_TRUE(w.save_pdf());
      EXPECT_EQ(prompter.messages().size(), messages);
      EXPECT_EQ(pdf::Document::open_file(path).page_count(), 2);
    }
  }
}
