// The window's open handlers: file checks, Word conversion, in place or in a
// new window, the busy load and its failures, and the queued follow-ups.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <future>
#include <mutex>

#include "fake_hosts.h"
#include "pdf_fixtures.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/process_runner.h"
#include "support/pdf_builder.h"
#include "support/scripted_prompter.h"
#include "support/temp_folder.h"
#include "translations/translation_manager.h"
#include "utils/document_converter.h"
#include "views/page_pixmap_item.h"

using fakes::FakeWindow;
using testsupport::ScriptedPrompter;
using testsupport::TempFolder;

namespace {

class LoadTest : public ::testing::Test {
 protected:
  ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam{prompter};
  TempFolder tmp;
  FakeWindow w;

  void expect_box(const QString& title, const QString& text) {
    ASSERT_EQ(prompter.messages().size(), 1u);
    const platform::MessageRequest m = prompter.last_message();
    EXPECT_EQ(m.icon, platform::MessageIcon::Critical);
    EXPECT_EQ(m.title, title);
    EXPECT_EQ(m.text, text);
  }
};

}  // namespace

TEST_F(LoadTest, OpensLaysOutAndQueuesTheCaseBindingTheTabThenTheRecentList) {
  fixtures::write_pdf(tmp.file("brief.pdf"), 3);
  EXPECT_EQ(w.loader->load_pdf_file(tmp.file("brief.pdf")), nullptr);
  EXPECT_TRUE(prompter.messages().empty());
  EXPECT_EQ(w.controller->current_file_path(), tmp.file("brief.pdf"));
  EXPECT_EQ(w.controller->scene(), &w.scene);
  EXPECT_EQ(w.page_items.size(), 3);
  EXPECT_EQ(w.rail.cards.size(), 3);
  EXPECT_FALSE(w.events.contains("bridge:" + tmp.file("brief.pdf"))) << "queued, not called at once";
  EXPECT_FALSE(w.events.contains("recent:" + tmp.file("brief.pdf"))) << "written after the first paint";
  w.pump();
  const int bridge = w.events.indexOf("bridge:" + tmp.file("brief.pdf"));
  const int tabs = w.events.indexOf("tabs:" + tmp.file("brief.pdf"));
  const int recent = w.events.indexOf("recent:" + tmp.file("brief.pdf"));
  ASSERT_GE(bridge, 0);
  EXPECT_GT(tabs, bridge);
  EXPECT_GT(recent, tabs) << "the file is listed once the open's turns ran";
}

// The file is opened off the window's thread: the window's queued work goes
// on while its page tree is read (a long tree held the window for seconds),
// and the document opened there is the one shown.
TEST_F(LoadTest, TheWindowAnswersWhileTheFileIsOpened) {
  fixtures::write_pdf(tmp.file("brief.pdf"), 3);
  QThread* window_thread = QThread::currentThread();
  std::atomic<int> served{0};
  std::atomic<bool> off_thread{false};
  w.controller->set_open_source([&](std::shared_ptr<const pdf::Source> source) {
    off_thread = QThread::currentThread() != window_thread;
    // Each call is posted once the one before it was served: the window's
    // thread has to come back to its events again and again meanwhile.
    for (int k = 0; k < 3; ++k) {
      auto ack = std::make_shared<std::promise<void>>();
      std::future<void> done = ack->get_future();
      QMetaObject::invokeMethod(
          qApp,
          [ack, &served] {
            ++served;
            ack->set_value();
          },
          Qt::QueuedConnection);
      if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) break;
    }
    return std::make_unique<pdf::Document>(pdf::Document::open_source(std::move(source)));
  });
  EXPECT_EQ(w.loader->load_pdf_file(tmp.file("brief.pdf")), nullptr);
  EXPECT_TRUE(prompter.messages().empty());
  EXPECT_TRUE(off_thread);
  EXPECT_EQ(served, 3);
  EXPECT_EQ(w.controller->current_file_path(), tmp.file("brief.pdf"));
  EXPECT_EQ(w.page_items.size(), 3);
}

TEST_F(LoadTest, FileChecksStopBeforeAnythingChanges) {
  struct Case {
    QString path;
    QString text;
  };
  const std::vector<Case> cases = {
      {tmp.file("missing.pdf"), "File does not exist"},
      {tmp.mkdir("x.pdf"), "File does not exist"},
  };
  for (const Case& c : cases) {
    ScriptedPrompter p;
    platform::ScopedSeam<platform::Prompter> s(p);
    w.loader->load_pdf_file(c.path);
    ASSERT_EQ(p.messages().size(), 1u);
    EXPECT_EQ(p.last_message().title, "Error");
    EXPECT_EQ(p.last_message().text, c.text);
  }
  fixtures::write_pdf(tmp.file("locked.pdf"), 1);
  w.loader->can_read = [](const QString&) { return false; };
  w.loader->load_pdf_file(tmp.file("locked.pdf"));
  expect_box("Error", "Unable to read file");
  EXPECT_FALSE(w.events.contains("prepare_open"));
  EXPECT_FALSE(w.controller->has_document());
}

TEST_F(LoadTest, DamagedPdfLeavesTheWindowAsItWas) {
  const QString bad = tmp.write("bad.pdf", "%PDF-1.4\ngarbage garbage garbage");
  w.loader->load_pdf_file(bad);
  ASSERT_EQ(prompter.messages().size(), 1u);
  EXPECT_EQ(prompter.last_message().title, "Error");
  EXPECT_TRUE(prompter.last_message().text.startsWith(
      "An error occurred while loading the file:\nFailed to open PDF document: "))
      << prompter.last_message().text.toStdString();
  EXPECT_FALSE(w.controller->has_document());
  EXPECT_TRUE(w.page_items.isEmpty());

  fixtures::write_pdf(tmp.file("good.pdf"), 2);
  w.loader->load_pdf_file(tmp.file("good.pdf"));
  ASSERT_EQ(w.page_items.size(), 2);
  w.loader->load_pdf_file(bad, true);
  EXPECT_EQ(prompter.messages().size(), 2u);
  ASSERT_TRUE(w.controller->has_document()) << "the shown document stays";
  EXPECT_EQ(w.page_items.size(), 2);
  EXPECT_EQ(w.rail.cards.size(), 2);
  EXPECT_EQ(w.controller->current_file_path(), tmp.file("good.pdf"));
}

TEST_F(LoadTest, CloudPlaceholderGetsItsOwnNotice) {
  const QString path = tmp.write("cloud.pdf", "x");
  w.controller->set_prepare_file_access([](const QString&) {
    throw CloudFileNotAvailableError("CLOUD_ONLY: File is empty or not downloaded from cloud storage.");
  });
  w.loader->load_pdf_file(path);
  expect_box("Error", "An error occurred while loading the file:\nPDF cloud download required");
}

TEST_F(LoadTest, ShownDocumentSendsTheNextToANewWindow) {
  fixtures::write_pdf(tmp.file("a.pdf"), 1);
  fixtures::write_pdf(tmp.file("b.pdf"), 2);
  w.loader->load_pdf_file(tmp.file("a.pdf"));
  w.has_manager = true;
  w.events.clear();
  EXPECT_EQ(w.loader->load_pdf_file(tmp.file("b.pdf")), &w.scene);
  EXPECT_EQ(w.events, QStringList{"new_window:" + tmp.file("b.pdf")});
  EXPECT_EQ(w.controller->current_file_path(), tmp.file("a.pdf"));

  w.events.clear();
  w.prepare_answer = false;  // Cancel in the unsaved-changes prompt
  w.loader->load_pdf_file(tmp.file("b.pdf"), true);
  EXPECT_EQ(w.events, QStringList{"prepare_open"});
  EXPECT_EQ(w.controller->page_count(), 1);
}

// What LibreOffice printed is no reason the user can act on: the box says which
// file could not be converted and why, in the interface's language.
TEST_F(LoadTest, WordConversionFailureNamesTheFileAndTheReasonNotLibreOfficesText) {
  platform::RecordingProcessRunner runner;
  runner.add_program("soffice", "/opt/soffice");
  runner.on_run("/opt/soffice",
                platform::RecordingProcessRunner::exited(1, "", "source file could not be loaded"));
  platform::ScopedSeam<platform::ProcessRunner> s(runner);
  w.loader->load_pdf_file(tmp.write("memo.docx", "not really word"));
  expect_box("Conversion Error", t("Word conversion failed")
                                     .replace("{name}", "memo.docx")
                                     .replace("{reason}", t(DocumentConverter::REASON_FAILED)));
  EXPECT_FALSE(prompter.last_message().text.contains("could not be loaded"));
  EXPECT_FALSE(w.controller->has_document());
}

TEST_F(LoadTest, WordDocumentOpensItsConvertedPdf) {
  fixtures::write_pdf(tmp.file("converted.pdf"), 2);
  const QByteArray pdf = tmp.read("converted.pdf");
  platform::RecordingProcessRunner runner;
  runner.add_program("soffice", "/opt/soffice");
  runner.on_run("/opt/soffice", [pdf](const platform::ProcessRequest& r) {
    QFile f(r.arguments[r.arguments.indexOf("--outdir") + 1] + "/memo.pdf");
    f.open(QIODevice::WriteOnly);
    f.write(pdf);
    return platform::RecordingProcessRunner::exited(0);
  });
  platform::ScopedSeam<platform::ProcessRunner> s(runner);
  w.loader->load_pdf_file(tmp.write("memo.docx", "word"));
  EXPECT_TRUE(prompter.messages().empty());
  EXPECT_TRUE(w.controller->current_file_path().endsWith("/memo.pdf"));
  EXPECT_EQ(w.controller->page_count(), 2);
}

TEST_F(LoadTest, WordConversionRunsOffTheWindowThreadBehindABusyDialogWhoseCancelEndsLibreOffice) {
  platform::RecordingProcessRunner runner;
  runner.add_program("soffice", "/opt/soffice");
  const QThread* window_thread = QThread::currentThread();
  std::atomic<bool> ran_on_window_thread{false};
  std::atomic<bool> stopped{false};
  runner.on_run("/opt/soffice", [&](const platform::ProcessRequest& r) {
    ran_on_window_thread = QThread::currentThread() == window_thread;
    // A LibreOffice that does not end on its own: only the caller's stop ends it.
    QDeadlineTimer limit(5000);
    while (!limit.hasExpired()) {
      if (r.cancelled && r.cancelled()) {
        stopped = true;
        platform::ProcessResult cancelled;
        cancelled.status = platform::ProcessResult::Status::Cancelled;
        return cancelled;
      }
      QThread::msleep(2);
    }
    return platform::RecordingProcessRunner::exited(0);
  });
  platform::ScopedSeam<platform::ProcessRunner> s(runner);

  // The window's event loop keeps running: the busy dialog shows and its Cancel is pressed.
  bool dialog_shown = false;
  QTimer press;
  press.setInterval(5);
  QObject::connect(&press, &QTimer::timeout, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* busy = qobject_cast<QProgressDialog*>(top);
      if (!busy || !busy->isVisible()) continue;
      dialog_shown = true;
      if (auto* cancel = busy->findChild<QPushButton*>()) cancel->click();
    }
  });
  press.start();
  w.loader->load_pdf_file(tmp.write("memo.docx", "word"));
  press.stop();

  EXPECT_FALSE(ran_on_window_thread);
  EXPECT_TRUE(dialog_shown);
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(prompter.messages().empty()) << "a cancelled conversion is no error";
  EXPECT_FALSE(w.controller->has_document());
  EXPECT_FALSE(QFile::exists(tmp.file("memo.pdf")));
}

TEST_F(LoadTest, RelativePathComesFromTheResourceFolder) {
  tmp.mkdir("res");
  fixtures::write_pdf(tmp.file("res/sample.pdf"), 1);
  qputenv("TOLVAN_RESOURCE_DIR", tmp.file("res").toUtf8());
  w.loader->load_pdf_file("sample.pdf");
  qunsetenv("TOLVAN_RESOURCE_DIR");
  EXPECT_TRUE(prompter.messages().empty());
  EXPECT_TRUE(w.controller->current_file_path().endsWith("res/sample.pdf"));
}

TEST_F(LoadTest, OpenDialogHandsTheChoiceToTheOpener) {
  prompter.answer_path(tmp.file("chosen.pdf"));
  w.loader->select_pdf();
  ASSERT_EQ(prompter.calls().size(), 1u);
  const platform::FileRequest& req = prompter.calls()[0].file;
  EXPECT_EQ(req.caption, "Select PDF File");
  EXPECT_EQ(req.filter, "Documents (*.pdf *.docx *.doc);;All Files (*)");
  EXPECT_TRUE(req.directory.isEmpty());
  EXPECT_EQ(w.events, QStringList{"opener:" + tmp.file("chosen.pdf")});

  prompter.answer_path("");
  w.loader->select_pdf();
  EXPECT_EQ(w.events.size(), 1);
}

TEST_F(LoadTest, PagesThatCannotBeShownLeaveTheShownDocumentOrAreNamed) {
  fixtures::write_pdf(tmp.file("good.pdf"), 2);
  w.loader->load_pdf_file(tmp.file("good.pdf"));
  ASSERT_EQ(w.page_items.size(), 2);

  // Opens, but not one page can be loaded: nothing changes in the window.
  w.loader->load_pdf_file(tmp.write("none.pdf", testpdf::no_loadable_page_pdf(3)), true);
  ASSERT_EQ(prompter.messages().size(), 1u);
  EXPECT_TRUE(prompter.last_message().text.startsWith(
      "An error occurred while loading the file:\nFailed rendering PDF pages: "))
      << prompter.last_message().text.toStdString();
  ASSERT_TRUE(w.controller->has_document());
  EXPECT_EQ(w.controller->current_file_path(), tmp.file("good.pdf"));
  EXPECT_EQ(w.page_items.size(), 2);
  EXPECT_EQ(w.rail.cards.size(), 2);

  // One page behind a broken page tree: the document opens and the window says which.
  w.loader->load_pdf_file(tmp.write("cycle.pdf", testpdf::page_tree_cycle_pdf(300)), true);
  w.pump();
  ASSERT_EQ(prompter.messages().size(), 2u);
  EXPECT_EQ(prompter.last_message().icon, platform::MessageIcon::Warning);
  EXPECT_EQ(prompter.last_message().text, "Some pages could not be shown: 300");
  EXPECT_EQ(w.controller->current_file_path(), tmp.file("cycle.pdf"));
  EXPECT_EQ(w.page_items.size(), 300);
  EXPECT_FALSE(w.page_items[0].item->is_placeholder());
}

TEST_F(LoadTest, TheUnshownPagesNoticeWaitsForTheCaseQuestion) {
  // The case side asks about the opened document on the next turn; the
  // notice about its pages comes only once that question is answered.
  w.loader->question_retry_ms = 1;
  size_t notices_while_asked = 99;
  bool asked = false;
  w.on_bridge_opened = [&](const QString&) {
    asked = true;
    QDialog question(&w.widget);
    question.setModal(true);
    QTimer::singleShot(20, &question, [&] {
      notices_while_asked = prompter.messages().size();
      question.accept();
    });
    question.exec();
  };
  w.loader->load_pdf_file(tmp.write("cycle.pdf", testpdf::page_tree_cycle_pdf(300)));
  EXPECT_TRUE(prompter.messages().empty()) << "nothing shown before the queued question";
  QDeadlineTimer limit(5000);
  while (prompter.messages().empty() && !limit.hasExpired()) w.pump(1);
  EXPECT_TRUE(asked);
  EXPECT_EQ(notices_while_asked, 0u) << "no notice under the open question";
  ASSERT_EQ(prompter.messages().size(), 1u);
  EXPECT_EQ(prompter.last_message().text, "Some pages could not be shown: 300");
}

TEST_F(LoadTest, EmptyFileIsAnEmptyPdfAtOnce) {
  platform::FakeClock clock;
  platform::ScopedSeam<platform::Clock> clock_seam(clock);
  w.loader->load_pdf_file(tmp.write("empty.pdf", ""));
  expect_box("Error", "An error occurred while loading the file:\nInvalid or empty PDF file");
  EXPECT_EQ(clock.slept_ms(), 0) << "no wait for bytes that cannot arrive";
}

// Before the first paint only the page the view shows is drawn, once, at the
// size it is shown at. After it, however short the document, only the pages
// the view shows or is about to show are drawn; scrolling through it draws
// each page once, and coming back to the page before draws nothing again.
TEST_F(LoadTest, OnlyThePageInViewIsDrawnBeforeTheFirstPaintAtItsShownSize) {
  struct Case {
    const char* name;
    QSizeF page;
    int pages;
    int drawn_before_paint;
  };
  const Case cases[] = {
      {"A4 portrait: one page fills the view", QSizeF(595, 842), 10, 1},
      {"short pages: three meet the view, the two eager ones are drawn", QSizeF(595, 200), 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = tmp.file(QStringLiteral("shown-%1.pdf").arg(c.pages));
    fixtures::write_pdf(path, c.pages, c.page);
    QList<std::pair<int, double>> renders;
    w.controller->set_render_observer([&](int page, double scale) { renders.append({page, scale}); });
    w.pages->zoom_settle_ms = 0;
    w.loader->load_pdf_file(path, true);
    ASSERT_TRUE(w.controller->has_document());

    const double shown = w.controller->render_scale(0);
    EXPECT_LT(shown, w.controller->max_render_scale()) << "an 800-pixel view shows the page below scale 2";
    ASSERT_EQ(renders.size(), c.drawn_before_paint);
    for (int i = 0; i < c.drawn_before_paint; ++i) {
      EXPECT_EQ(renders[i].first, i);
      EXPECT_DOUBLE_EQ(renders[i].second, shown);
    }
    EXPECT_NEAR(w.controller->page_pixmaps()[0].width(), w.controller->view_pixels().width(), 1);

    w.run_progressive();
    w.pump(10);
    EXPECT_EQ(std::count_if(renders.begin(), renders.end(), [](const auto& r) { return r.first == 0; }), 1)
        << "the page in view is not drawn a second time for the zoom it is shown at";
    EXPECT_TRUE(w.page_items[0].item->screen_raster().isNull());
    const auto [near_first, near_last] = w.pages->visible_page_range(PageViewController::DRAW_AHEAD_VIEWS);
    for (int i = 0; i < c.pages; ++i)
      EXPECT_EQ(w.controller->page_pixmaps()[i].isNull(), i < near_first || i > near_last) << "page " << i;
    for (int i = 0; i < c.pages; ++i) {
      w.pages->scroll_to_page(i, false, true);
      w.run_progressive();
    }
    w.pump(10);
    const auto times_drawn = [&renders](int i) {
      return std::count_if(renders.begin(), renders.end(), [i](const auto& r) { return r.first == i; });
    };
    for (int i = 0; i < c.pages; ++i) EXPECT_EQ(times_drawn(i), 1) << "page " << i << " is drawn once";
    w.pages->scroll_to_page(c.pages - 2, false, true);
    w.run_progressive();
    w.pump(10);
    const int from_view = w.pages->visible_page_range(PageViewController::DRAW_AHEAD_VIEWS).first;
    for (int i = from_view; i < c.pages; ++i)
      EXPECT_EQ(times_drawn(i), 1) << "a step back draws again only pages above the view: page " << i;
    EXPECT_EQ(w.controller->page_pixmaps()[0].isNull(), from_view > PDFController::SHOWN_MARGIN_PAGES)
        << "the first page keeps its raster only near the view";
    w.controller->set_render_observer(nullptr);
  }
}

// A long document opens with a place per page and nothing more: its rail is
// given runs of pages of one size, and a page holds a picture only once it is
// drawn, wherever the view goes.
TEST_F(LoadTest, ALongDocumentsPagesAreOnlyPlacesUntilTheyAreDrawn) {
  std::vector<QSizeF> sizes(1000, QSizeF(595, 842));
  sizes[3] = QSizeF(842, 595);
  fixtures::write_pdf(tmp.file("long.pdf"), sizes);
  w.loader->load_pdf_file(tmp.file("long.pdf"), true);
  ASSERT_TRUE(w.controller->has_document());
  EXPECT_EQ(w.rail.runs, (QList<int>{3, 1, 996}));
  EXPECT_EQ(w.rail.cards.size(), 1000);
  EXPECT_EQ(w.controller->page_pixmaps().size(), 1000);
  EXPECT_EQ(w.controller->page_previews().size(), 1000);
  const auto pictures = [this] {
    return w.controller->page_pixmaps().held().size() + w.controller->page_previews().held().size();
  };
  EXPECT_LT(pictures(), 10u);

  w.pages->scroll_to_page(900, false, true);
  w.run_progressive();
  EXPECT_FALSE(w.controller->page_pixmaps()[900].isNull());
  EXPECT_TRUE(w.controller->page_pixmaps()[0].isNull());
  EXPECT_LT(pictures(), 200u);
  // A deleted page's pictures go, and the pages after it keep theirs.
  const qint64 raster = w.controller->page_pixmaps()[900].cacheKey();
  w.controller->delete_page(899);
  EXPECT_EQ(w.controller->page_pixmaps().size(), 999);
  EXPECT_EQ(w.controller->page_pixmaps()[899].cacheKey(), raster);
}

// The window's page view hides behind its home page until a document is
// shown, so the open's first page starts being drawn for the size it had
// there; the view gets its own as it is shown. The page is drawn for that
// one before the first paint, not shown soft and sharpened after it.
TEST_F(LoadTest, FirstPageIsDrawnForTheSizeTheViewGetsAsItIsShown) {
  fixtures::write_pdf(tmp.file("brief.pdf"), 3);
  w.controller->set_first_raster_wait_ms(600000);  // a bound, not a pause: the drawing is waited for
  w.pages->zoom_settle_ms = 0;
  w.view->resize(300, 200);
  w.on_show_page_view = [&] { w.view->resize(800, 600); };
  std::mutex mutex;
  QList<double> scales;  // page 1's renders
  w.controller->set_render_observer([&](int page, double scale) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (page == 0) scales.append(scale);
  });
  w.loader->load_pdf_file(tmp.file("brief.pdf"));
  ASSERT_TRUE(w.controller->has_document());
  EXPECT_EQ(w.controller->view_pixels().width(), 760);
  EXPECT_NEAR(w.controller->page_pixmaps()[0].width(), 760, 1) << "drawn for the view it is shown in";
  const qsizetype before_paint = [&] {
    const std::lock_guard<std::mutex> lock(mutex);
    return scales.size();
  }();

  w.run_progressive();
  w.pump(10);
  w.pages->wait_for_view_renders();
  w.pump(10);
  const std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(scales.size(), before_paint) << "not drawn again after the first paint";
  ASSERT_FALSE(scales.isEmpty());
  EXPECT_DOUBLE_EQ(scales.last(), w.controller->render_scale(0));
  EXPECT_TRUE(w.page_items[0].item->screen_raster().isNull());
  w.controller->set_render_observer(nullptr);
}

namespace {

// Counts the paints of the page view that show the first page's raster.
class FirstPagePaints : public QObject {
 public:
  explicit FirstPagePaints(FakeWindow& w) : w_(w) { w_.view->viewport()->installEventFilter(this); }
  ~FirstPagePaints() override { w_.view->viewport()->removeEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && !w_.page_items.isEmpty() && w_.page_items[0].item &&
        !w_.page_items[0].item->is_placeholder())
      ++count;
    return false;
  }

 private:
  FakeWindow& w_;
};

}  // namespace

// The open holds the window's paints while it lays the document out. Qt
// spends the paint asked for meanwhile and asks for none again when they
// are let go, so the window painted its first page only at its next change
// (a tab, a bar): it is painted as soon as the paints are let go.
TEST_F(LoadTest, TheFirstPageIsPaintedAsSoonAsThePaintsAreLetGo) {
  fixtures::write_pdf(tmp.file("brief.pdf"), 3);
  w.pump();
  w.widget.repaint();
  FirstPagePaints paints(w);
  w.loader->load_pdf_file(tmp.file("brief.pdf"));
  ASSERT_TRUE(w.controller->has_document());
  w.pump(10);
  EXPECT_GT(paints.count, 0);
}
