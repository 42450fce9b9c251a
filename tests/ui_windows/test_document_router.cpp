// Routing a path by its kind (images to the preview, PDF and Word into the
// window, anything else to a notice), Word conversion off the window's thread
// for every caller, and the preview's zoom steps and cap.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QThread>
#include <atomic>

#include "controllers/document/document_session_router.h"
#include "controllers/pdf_controller.h"
#include "platform/errors.h"
#include "platform/process_runner.h"
#include "utils/document_converter.h"
#include "views/dialogs/image_preview_dialog.h"
#include "window_fixture.h"

using wintest::drain;
using RouterTest = wintest::WindowTest;

namespace {

// One row of the table: the file to put on disk, the outcome the converter lambda plays out, and
// what must be seen afterwards. The lambda compares the converted field with its keywords, so any
// other text is taken as the name of a PDF to make.
struct RouteCase {
  const char* name;
  const char* file;       // created unless null content
  const char* content;    // "pdf", "jpeg", "garbage" or nullptr (no file)
  // Left null in rows that are not about Word. A QString built from null equals none of the
  // keywords, so the comparisons below need no null check.
  const char* converted;  // Word: the PDF the converter gives, "fail", "vanished", "kept"
                          // (the converter kept the user's PDF of that name and wrote beside it)
                          // or "LibreOffice fails"
  bool result;
  // The untranslated key; the test passes it through the window's translation before comparing it
  // with the box.
  const char* message_title;  // the box shown, or nullptr
  bool preview;
  bool opens;  // the window shows the (converted) PDF afterwards
};

}  // namespace

// Each row gets its own window, so a document opened by one row can't satisfy the check of the
// next. The temporary folder and the prompter are shared: file names therefore differ from row to
// row, and messages are counted from a baseline.
TEST_F(RouterTest, RoutingTable) {
  const std::vector<RouteCase> cases = {
      {"pdf", "doc.pdf", "pdf", nullptr, true, nullptr, false, true},
      {"upper-case PDF", "DOC2.PDF", "pdf", nullptr, true, nullptr, false, true},
      {"upper-case JPG is an image", "photo.JPG", "jpeg", nullptr, true, nullptr, true, false},
      {"undecodable HEIC still previews", "scan.HEIC", "garbage", nullptr, true, nullptr, true, false},
      {"text file", "notes.txt", "garbage", nullptr, false, "Notice", false, false},
      {"no extension", "README", "garbage", nullptr, false, "Notice", false, false},
      {"missing file", "missing.pdf", nullptr, nullptr, false, nullptr, false, false},
      {"Word converted", "letter.DOCX", "garbage", "letter-converted.pdf", true, nullptr, false, true},
      {"Word conversion fails", "broken.docx", "garbage", "fail", false, "Error", false, false},
      {"LibreOffice fails", "damaged.docx", "garbage", "LibreOffice fails", false, "Error", false, false},
      {"converted PDF vanished", "gone.doc", "garbage", "vanished", false, nullptr, false, false},
      {"Word converted beside the user's PDF", "memo.docx", "garbage", "kept", true, "Notice", false, true},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.name);
    TolvanDocsApp* w = new_window();
    w->show();
    DocumentSessionRouter router(w);
    QString failure_text;
    // The return type is spelled out because the branches return different things, a plain path or
    // a path with a second one in braces, and a lambda could not deduce one type from them.
    router.convert_word = [&](const QString&, const std::function<bool()>&) -> word_conversion::Converted {
      const QString converted = QString::fromLatin1(c.converted);
      // This error carries a finished text that is shown as it is, while the next one carries the
      // file and a reason code, from which the window builds a translated text. Both end in an
      // Error box, so the check further down tells them apart by the text.
      if (converted == "fail") throw DocumentConversionError(QStringLiteral("converter said no"));
      if (converted == "LibreOffice fails") {
        throw WordConversionError("LibreOffice conversion failed: " + tmp.file("damaged.docx"),
                                  tmp.file("damaged.docx"), DocumentConverter::REASON_FAILED);
      }
      // A path at which nothing was created: the conversion itself succeeds, but there is no file
      // to load. The row expects false and no message.
      if (converted == "vanished") return tmp.file("vanished.pdf");
      // The first path is the PDF to open, the second the user's PDF that was kept. The notice
      // names both: memo.pdf as {file} and memo (Word).pdf as {name}.
      if (converted == "kept") return {make_pdf("memo (Word).pdf"), tmp.file("memo.pdf")};
      return make_pdf(converted);
    };
    const QString path = tmp.file(QString::fromLatin1(c.file));
    // Null content becomes an empty string, which matches none of the branches below, so
    // missing.pdf is never created.
    const QString content = QString::fromLatin1(c.content ? c.content : "");
    if (content == "pdf") make_pdf(c.file);
    if (content == "jpeg") {
      // The format is passed to save() by name, so the encoding does not depend on the upper-case
      // suffix that the row is about.
      QImage image(64, 48, QImage::Format_RGB32);
      image.fill(Qt::darkCyan);
      image.save(path, "JPG");
    }
    // Bytes that fit no format show that the route is chosen by the name: scan.HEIC still reaches
    // the preview, and letter.DOCX still reaches the converter.
    if (content == "garbage") tmp.write(c.file, "not what the name says");

    bool previewed = false, preview_failed = false;
    if (c.preview) {
      // Registered before open(), because the preview is answered while open() runs. The callback
      // is the moment to inspect the dialog; both flags stay false if it is never called or is
      // given another kind of dialog.
      prompter.answer_dialog(QDialog::Rejected, [&](QObject* dialog) {
        auto* preview = qobject_cast<ImagePreviewDialog*>(dialog);
        previewed = preview != nullptr;
        if (preview) preview_failed = !preview->has_image() && !preview->zoom_in_btn->isEnabled();
      });
    }
    // The prompter keeps the messages of earlier rows, so a row may only judge what was added
    // since this count.
    const size_t before = prompter.messages().size();
    EXPECT_EQ(router.open(path), c.result);
    // The notice of a kept PDF comes once the load's own questions are answered.
    if (QString(c.converted) == "kept")
      testsupport::wait_until([&] { return prompter.messages().size() > before; }, 5000);
    EXPECT_EQ(previewed, c.preview);
    // Only the HEIC row combines garbage with a preview, so only there must the dialog have no
    // image and a disabled zoom button. For the JPEG row this expects false, which proves that the
    // image was decoded.
    EXPECT_EQ(preview_failed, content == "garbage" && c.preview) << "the failure text, not an empty window";
    const auto messages = prompter.messages();
    if (c.message_title) {
      // An ASSERT, since back() on an empty list is undefined. It ends the whole test, not just
      // this row.
      ASSERT_EQ(messages.size(), before + 1);
      EXPECT_EQ(messages.back().title, w->t(c.message_title));
      if (QString(c.message_title) == "Error") {
        // LibreOffice's failure is told by the file and the reason in the window's language.
        EXPECT_EQ(messages.back().text, QString(c.converted) == "fail"
                                            ? QString("converter said no")
                                            : w->t("Word conversion failed")
                                                  .replace("{name}", "damaged.docx")
                                                  .replace("{reason}", w->t(DocumentConverter::REASON_FAILED)));
      }
      // Two different causes share this title, an unsupported kind and a kept PDF, so the title
      // alone would not show that the right one was told.
      if (QString(c.message_title) == "Notice") {
        EXPECT_EQ(messages.back().text, QString(c.converted) == "kept"
                                            ? w->t("Word conversion kept your PDF")
                                                  .replace("{file}", "memo.pdf")
                                                  .replace("{name}", "memo (Word).pdf")
                                            : w->t("Doc unsupported open message"));
      }
    } else {
      EXPECT_EQ(messages.size(), before);
    }
    EXPECT_EQ(bool(w->document_pane()->pdf_controller()->has_document()), c.opens);
  }
  // An empty path is refused as well; here the router keeps its own converter.
  EXPECT_FALSE(DocumentSessionRouter(new_window()).open(QString()));
}

// Runs the conversion code down to the process runner, and only the soffice process is replaced.
// Each caller must start it exactly once, off the window's thread, and end up with the converted
// pages.
TEST_F(RouterTest, WordFilesConvertOffTheWindowThreadForEveryCaller) {
  struct Caller {
    const char* name;
    bool with_document;  // a PDF shown first
    std::function<void(TolvanDocsApp*, const QString& word)> open;
    // The converted PDF has 3 pages: 3 when it becomes the document, 5 when it joins the 2 pages
    // already shown.
    int pages_after;
  };
  const std::vector<Caller> callers = {
      {"router (recent files, Find Case, search hits, tabs, deadlines)", false,
       [](TolvanDocsApp* w, const QString& word) { EXPECT_TRUE(w->open_document_path(word, true)); }, 3},
      {"Images to PDF", false,
       [](TolvanDocsApp* w, const QString& word) { w->document_pane()->insert_images_into_document(QStringList{word}); }, 3},
      {"drop without a document", false,
       [](TolvanDocsApp* w, const QString& word) { w->document_pane()->handle_files_dropped({word}, 0); }, 3},
      {"drop into the document", true,
       [](TolvanDocsApp* w, const QString& word) { w->document_pane()->handle_files_dropped({word}, 1); }, 5},
      {"attaching", true,
       [](TolvanDocsApp* w, const QString& word) { w->document_pane()->attach_files_to_current_document({word}); }, 5},
  };
  // Read once up front, so that the runner's callback, which is called on another thread, has only
  // bytes to write.
  const QByteArray converted = wintest::file_bytes(make_pdf("converted.pdf", 3));
  for (const Caller& c : callers) {
    SCOPED_TRACE(c.name);
    // The caller names contain spaces and punctuation, so their hash names the folder. A folder
    // for each caller keeps one memo.docx and its results apart from the next.
    const QString folder = tmp.mkdir(QString::number(qHash(QString::fromLatin1(c.name))));
    const QString word = tmp.write(QFileInfo(folder).fileName() + "/memo.docx", "word");
    platform::RecordingProcessRunner runner;
    runner.add_program("soffice", "/opt/soffice");
    // Atomic, because the callback writes these on the converting thread while the test reads them
    // on the window's thread.
    std::atomic<int> runs{0};
    std::atomic<bool> on_window_thread{false};
    const QThread* window_thread = QThread::currentThread();
    runner.on_run("/opt/soffice", [&](const platform::ProcessRequest& r) {
      ++runs;
      on_window_thread = QThread::currentThread() == window_thread;
      // Plays LibreOffice's part: the result goes into the directory named after --outdir and
      // takes the source's base name, memo.docx becoming memo.pdf.
      QFile out(r.arguments[r.arguments.indexOf("--outdir") + 1] + "/memo.pdf");
      out.open(QIODevice::WriteOnly);
      out.write(converted);
      return platform::RecordingProcessRunner::exited(0);
    });
    // Declared after the runner and so destroyed before it; the seam must not outlive the object
    // it refers to.
    platform::ScopedSeam<platform::ProcessRunner> seam_runner(runner);

    TolvanDocsApp* w = new_window();
    w->show();
    if (c.with_document) {
      // A file of its own: writing one that an earlier window still shows is
      // a change by another program, which that window tells about.
      w->load_pdf_file(make_pdf(QFileInfo(folder).fileName() + "/shown.pdf", 2));
      drain();
    }
    c.open(w, word);
    drain();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(on_window_thread) << "the window's thread stays free while LibreOffice runs";
    ASSERT_TRUE(w->document_pane()->pdf_controller()->has_document());
    EXPECT_EQ(w->document_pane()->pdf_controller()->page_count(), c.pages_after);
    // Nothing resets the prompter between callers, so this also covers the callers that ran
    // before.
    EXPECT_TRUE(prompter.messages().empty());
  }
}

// The converter lambda has Cancel pressed on the progress dialog and then waits for its stop
// callback to turn true. That works only if the window's thread goes on handling events during the
// conversion.
TEST_F(RouterTest, ACancelledConversionOpensNothingAndSaysNothing) {
  TolvanDocsApp* w = new_window();
  w->show();
  DocumentSessionRouter router(w);
  const QThread* window_thread = QThread::currentThread();
  // Starts as true, so the check below also fails if the converter never runs.
  std::atomic<bool> on_window_thread{true};
  router.convert_word = [&](const QString&, const std::function<bool()>& stop) -> QString {
    on_window_thread = QThread::currentThread() == window_thread;
    // Cancel pressed while it runs: the converter sees the stop and gives up.
    QMetaObject::invokeMethod(w, [w] {
      // Widgets may be touched only on the window's thread, so the search for the dialog is queued
      // there through w. Hidden progress dialogs are skipped.
      for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* busy = qobject_cast<QProgressDialog*>(top); busy && busy->isVisible()) busy->cancel();
    });
    // Polls every millisecond but gives up after 5000 rounds, so a stop that never arrives ends in
    // an empty path and not in a hang.
    for (int i = 0; i < 5000 && !stop(); ++i) QThread::msleep(1);
    if (stop()) throw CancelledError(QStringLiteral("The Word conversion was cancelled."));
    return QString();
  };
  EXPECT_FALSE(router.open(tmp.write("memo.docx", "word")));
  EXPECT_FALSE(on_window_thread);
  EXPECT_TRUE(prompter.messages().empty()) << "a cancelled conversion is no error";
  EXPECT_FALSE(w->document_pane()->pdf_controller()->has_document());
}

TEST_F(RouterTest, PreviewLeavesTheOpenDocumentAlone) {
  TolvanDocsApp* w = new_window();
  const QString pdf = make_pdf("doc.pdf");
  w->load_pdf_file(pdf);
  // Gives the document an unsaved change. Opening an image must neither clear it nor ask about
  // saving it.
  w->document_pane()->add_predefined_text("Placed note");
  const QString image = tmp.file("p.png");
  QImage(20, 20, QImage::Format_RGB32).save(image, "PNG");
  prompter.answer_dialog(QDialog::Rejected);
  EXPECT_TRUE(w->open_document_path(image));
  EXPECT_EQ(w->document_pane()->pdf_controller()->current_file_path(), pdf);
  EXPECT_TRUE(w->document_pane()->pdf_controller()->has_changes());
  EXPECT_EQ(wintest::count_type(w->document_pane()->scene(), VeskTextItem::Type), 1);
  EXPECT_TRUE(prompter.messages().empty());
}

// The expected values fit the smallest of three limits: 12, 16384 divided by the longer side, and
// the root of 100 million divided by the pixel count. For 4000x3000 the side would allow 4.096,
// but 12 million pixels allow only about 2.887, so the area decides.
TEST(ImagePreviewZoom, LargestZoomTable) {
  struct Case {
    QSize size;
    double expected;
  };
  // 1365 is the widest whole width that still gets the full 12 (16380 pixels), 8192 tests the
  // height, and 200000 forces a zoom below 1. An empty size must give 12 and not a division by
  // zero.
  for (const Case& c : std::vector<Case>{{{100, 100}, 12.0},
                                         {{1365, 10}, 12.0},
                                         {{4096, 10}, 4.0},
                                         {{10, 8192}, 2.0},
                                         {{4000, 3000}, std::sqrt(100.0e6 / 12.0e6)},
                                         {{200000, 10}, 0.08192},
                                         {{0, 0}, 12.0}}) {
    EXPECT_NEAR(ImagePreviewDialog::max_zoom_for(c.size), c.expected, 1e-9)
        << c.size.width() << "x" << c.size.height();
    const double z = ImagePreviewDialog::max_zoom_for(c.size);
    // The small allowances absorb rounding, since a zoom that comes from a root or a quotient may
    // land a hair above the limit.
    EXPECT_LE(c.size.width() * z, 16384.0 + 1e-6);
    EXPECT_LE(c.size.width() * z * c.size.height() * z, 100.0e6 + 1e-3);
  }
}

TEST_F(RouterTest, PreviewZoomStepsFitAndCap) {
  const auto image_file = [&](const char* name, QSize size) {
    const QString path = tmp.file(name);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::gray);
    image.save(path, "PNG");
    return path;
  };
  // Returns the key itself, so the dialog needs no language files.
  const auto translate = [](const QString& key) { return key; };

  ImagePreviewDialog steps(image_file("square.png", {100, 100}), translate);
  steps.actual_size();
  EXPECT_EQ(steps.zoom_label->text(), "100%");
  // The labels fit a factor of 1.2 a step: 1.2 to the 10th is about 6.19, hence 619%. The 14th
  // step would give about 12.8 and is held at 12, so the next loop runs into the cap.
  for (int i = 0; i < 10; ++i) steps.zoom_in();
  EXPECT_EQ(steps.zoom_label->text(), "619%");
  for (int i = 0; i < 10; ++i) steps.zoom_in();
  EXPECT_EQ(steps.zoom_label->text(), "1200%");
  EXPECT_FALSE(steps.zoom_in_btn->isEnabled());
  // From 1200% about 27 steps reach the 10% floor; the rest show that further steps do not go
  // below it.
  for (int i = 0; i < 40; ++i) steps.zoom_out();
  EXPECT_EQ(steps.zoom_label->text(), "10%");
  EXPECT_FALSE(steps.zoom_out_btn->isEnabled());
  EXPECT_TRUE(steps.zoom_in_btn->isEnabled());

  // A tiny image is enlarged by the fit, at most 12 times.
  ImagePreviewDialog tiny(image_file("tiny.png", {10, 10}), translate);
  tiny.show();
  drain();
  EXPECT_EQ(tiny.zoom_label->text(), "1200%");

  // The cap: a wide image stops where its scaled side reaches 16384 pixels.
  ImagePreviewDialog wide(image_file("wide.png", {4096, 10}), translate);
  // 16384 / 4096 = 4. Asking for 12 below must be cut to that, in the label as well as in the size
  // shown.
  EXPECT_DOUBLE_EQ(wide.max_zoom(), 4.0);
  wide.set_zoom(12.0);
  EXPECT_EQ(wide.zoom_label->text(), "400%");
  EXPECT_EQ(wide.shown_size().width(), 16384);
  EXPECT_FALSE(wide.zoom_in_btn->isEnabled());

  // A fit follows resizes; a zoom the user chose stays.
  ImagePreviewDialog resized(image_file("photo.png", {1600, 1200}), translate);
  // Smaller than the 1600x1200 image, so the fit has to shrink it, and there is room for the zoom
  // to grow with the window.
  resized.resize(820, 640);
  resized.show();
  drain();
  const double fitted = resized.zoom();
  EXPECT_LT(fitted, 1.0);
  resized.resize(1200, 900);
  drain();
  EXPECT_GT(resized.zoom(), fitted);
  // Zooming by hand ends the fit. The window then shrinks, which would have lowered a fitted zoom,
  // so an unchanged value shows that the choice was kept.
  resized.zoom_in();
  const double chosen = resized.zoom();
  resized.resize(900, 700);
  drain();
  EXPECT_DOUBLE_EQ(resized.zoom(), chosen);
}
