// The real main window with its document: opening lays out the pages, the
// status labels follow, the view stays unsmoothed, a bad file leaves the
// shown document, the menu's zoom and fit reach the page column, and what
// happens to the document reaches the window's parts through its events.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <functional>
#include <optional>

#include "controllers/pdf_controller.h"
#include "controllers/window/document_events.h"
#include "core/app/tolvan_docs_app.h"
#include "core/app/window/status_presenter.h"
#include "pdf_fixtures.h"
#include "platform/paths.h"
#include "support/scripted_prompter.h"
#include "support/settings_file.h"
#include "support/temp_folder.h"
#include "views/vesk_graphics_view.h"

using testsupport::ScriptedPrompter;
using testsupport::TempFolder;

namespace {

class WindowDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::write_settings({{"smart_workspace_enabled", false}, {"language", "en"}});
  }
  ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam{prompter};
  TempFolder tmp;
};

// Calls back at each paint of the widget it watches.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(std::function<void()> painted) : painted_(std::move(painted)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> painted_;
};

}  // namespace

TEST_F(WindowDocumentTest, OpenLayOutZoomAndFail) {
  TolvanDocsApp w;
  w.resize(1200, 800);
  w.show();
  fixtures::write_pdf(tmp.file("a.pdf"), 4);

  EXPECT_EQ(w.load_pdf_file(tmp.file("a.pdf")), nullptr);
  EXPECT_TRUE(prompter.messages().empty());
  ASSERT_EQ(w.document_pane()->page_items.size(), 4);
  EXPECT_EQ(w.document_pane()->current_file(), tmp.file("a.pdf"));
  EXPECT_TRUE(w.has_open_document());
  EXPECT_TRUE(w.status_presenter()->page_label()->text().endsWith("4")) << w.status_presenter()->page_label()->text().toStdString();
  EXPECT_FALSE(w.document_pane()->view()->renderHints() & QPainter::Antialiasing) << "the window's request is refused";
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(w.document_pane()->fit_to_width_mode);
  EXPECT_TRUE(w.status_presenter()->zoom_label()->text().contains("%")) << w.status_presenter()->zoom_label()->text().toStdString();

  const double fitted = w.document_pane()->view()->transform().m11();
  w.document_pane()->safe_zoom_in();
  EXPECT_NEAR(w.document_pane()->view()->transform().m11(), fitted * 1.1, 1e-9);
  w.document_pane()->toggle_fit_mode();
  EXPECT_FALSE(w.document_pane()->fit_to_width_mode);

  w.document_pane()->page_view_controller()->scroll_to_page(3, true, true);
  EXPECT_EQ(w.document_pane()->current_page_number, 3);
  // Drawn off the window's thread: the move waits only briefly, the raster comes after.
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.document_pane()->pdf_controller()->pages_rendered()[3]; }, 60000));

  const QString bad = tmp.write("bad.pdf", "%PDF-1.4 nothing else");
  w.load_pdf_file(bad, true);
  ASSERT_EQ(prompter.messages().size(), 1u);
  EXPECT_TRUE(w.has_open_document()) << "a file that fails to open leaves the shown document";
  EXPECT_EQ(w.document_pane()->page_items.size(), 4);
  EXPECT_EQ(w.document_pane()->current_file(), tmp.file("a.pdf"));
}

// The first page is first painted where it stays: at its fit to the width and
// under what the opening adds above it, not at the rasters' scale and moved a
// turn later.
TEST_F(WindowDocumentTest, AnOpenedDocumentsFirstPageIsFirstPaintedWhereItStays) {
  TolvanDocsApp w;
  w.resize(1200, 800);
  w.show();
  QCoreApplication::processEvents();
  fixtures::write_pdf(tmp.file("a.pdf"), 10);
  VeskGraphicsView* view = w.document_pane()->view();
  struct Placement {
    double scale = 0;
    QRect on_screen;
  };
  const auto placement = [&] {
    const QRectF page = w.document_pane()->page_items[0].rect;
    const QWidget* port = view->viewport();
    return Placement{view->transform().m11(),
                     QRect(port->mapToGlobal(view->mapFromScene(page.topLeft())),
                           port->mapToGlobal(view->mapFromScene(page.bottomRight())))};
  };
  std::optional<Placement> first;
  PaintWatch watch([&] {
    if (!first && !w.document_pane()->page_items.isEmpty()) first = placement();
  });
  view->viewport()->installEventFilter(&watch);

  ASSERT_EQ(w.load_pdf_file(tmp.file("a.pdf")), nullptr);
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  ASSERT_TRUE(first) << "the page was never painted";
  const Placement settled = placement();
  EXPECT_NEAR(first->scale, settled.scale, 1e-9);
  EXPECT_LT(settled.scale, 0.99) << "the page is fitted to the view, smaller than its raster";
  EXPECT_EQ(first->on_screen, settled.on_screen);
}

// A window closed while it shows a long document scrolled down: its scene goes
// before its view, and the view's scroll bar falls back to the top meanwhile. The
// window must not lay the column out again from page items already gone.
TEST_F(WindowDocumentTest, AWindowShowingALongDocumentScrolledDownClosesCleanly) {
  auto* w = new TolvanDocsApp;
  w->resize(1200, 800);
  w->show();
  fixtures::write_pdf(tmp.file("long.pdf"), 150);
  ASSERT_EQ(w->load_pdf_file(tmp.file("long.pdf")), nullptr);
  w->document_pane()->page_view_controller()->scroll_to_page(140, false, true);
  QCoreApplication::processEvents();
  ASSERT_GT(w->document_pane()->view()->verticalScrollBar()->value(), 0);
  delete w;
}

// What happens to a window's document is told once, on that window's events only,
// and in the order the case side relies on: the opening is linked to its case
// before the case tab takes the document, both after the load's own turn.
TEST_F(WindowDocumentTest, TheDocumentsNewsReachesItsOwnWindowOnceAndInOrder) {
  TolvanDocsApp w;
  TolvanDocsApp other;
  fixtures::write_pdf(tmp.file("a.pdf"), 3);
  const auto listen = [](DocumentEvents* events, QStringList& heard) {
    const auto name = [](const QString& path) { return QFileInfo(path).fileName(); };
    QObject::connect(events, &DocumentEvents::document_opened,
                     [&heard, name](const QString& path) { heard << "opened " + name(path); });
    QObject::connect(events, &DocumentEvents::document_settled,
                     [&heard, name](const QString& path) { heard << "settled " + name(path); });
    QObject::connect(events, &DocumentEvents::pages_changed, [&heard] { heard << "pages changed"; });
    QObject::connect(events, &DocumentEvents::document_saved,
                     [&heard, name](const QString& path, const std::optional<OverlayPageMap>& pages) {
                       heard << "saved " + name(path) + " with " +
                                    (pages ? QString::number(pages->new_page_count()) : QString("the same")) +
                                    " pages";
                     });
  };
  QStringList heard;
  QStringList heard_elsewhere;
  listen(w.events(), heard);
  listen(other.events(), heard_elsewhere);

  w.load_pdf_file(tmp.file("a.pdf"));
  EXPECT_TRUE(heard.isEmpty()) << heard.join(", ").toStdString();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(heard, QStringList({"opened a.pdf", "settled a.pdf"}));

  heard.clear();
  prompter.answer(platform::StdButton::Yes);
  w.document_pane()->delete_page(1);
  ASSERT_TRUE(w.save_pdf(tmp.file("b.pdf")));
  EXPECT_EQ(heard, QStringList({"pages changed", "saved b.pdf with 2 pages"}));
  EXPECT_TRUE(heard_elsewhere.isEmpty()) << heard_elsewhere.join(", ").toStdString();
}

TEST_F(WindowDocumentTest, OpeningOverUnsavedChangesAsksFirst) {
  TolvanDocsApp w;
  fixtures::write_pdf(tmp.file("a.pdf"), 1);
  fixtures::write_pdf(tmp.file("b.pdf"), 2);
  w.load_pdf_file(tmp.file("a.pdf"));
  w.document_pane()->pdf_controller()->set_changed(true);

  prompter.answer_custom(2);  // Cancel
  w.load_pdf_file(tmp.file("b.pdf"));
  EXPECT_EQ(w.document_pane()->pdf_controller()->page_count(), 1);
  EXPECT_TRUE(w.document_pane()->pdf_controller()->has_changes());

  prompter.answer_custom(1);  // Don't save
  w.load_pdf_file(tmp.file("b.pdf"));
  EXPECT_EQ(w.document_pane()->pdf_controller()->page_count(), 2);
  EXPECT_FALSE(w.document_pane()->pdf_controller()->has_changes());
  EXPECT_EQ(prompter.messages().size(), 2u);
}
