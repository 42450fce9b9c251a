/*
 * Lets tests drive the real page column, PDF controller and document loader with one object
 * answering the host interfaces they call back into. Calls that ask for an action are mostly
 * appended to a shared log in the order they arrive, status texts keep just their latest value,
 * and answers come from fields a test sets beforehand. A request to display the pages is the
 * exception: it is passed on to the real page column, which works on the real scene and the fake
 * rail. Part of an open is queued, so a test has to turn the event loop through the helpers at the
 * end before it checks late results.
 */
#pragma once
// A window stand-in for the page column, the document load handlers and the
// printing: it owns a controller, a scene and a view, records what the column
// tells the window, and keeps a fake pages rail.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QMap>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <memory>

#include "controllers/document/document_load_controller.h"
#include "controllers/pdf/page_view_controller.h"
#include "controllers/pdf_controller.h"
#include "controllers/print_controller.h"
#include "views/thumbnail_rail.h"
#include "views/vesk_graphics_view.h"

namespace fakes {

class FakeRail : public ThumbnailRail {
 public:
  QMap<int, QPixmap> cards;
  QMap<int, int> updates;  // page -> number of update_thumbnail calls
  QList<int> selected;
  std::optional<int> primary;
  // -1 until a page is highlighted; clear_thumbnails() leaves it, and the runs, as they were.
  int highlighted = -1;
  // Filled by the test; the rail reports it unchanged as the thumbnails in view.
  QList<int> visible;
  int clears = 0;

  void clear_thumbnails() override {
    ++clears;
    cards.clear();
    updates.clear();
    selected.clear();
    primary.reset();
  }
  void add_thumbnail(int i, const QPixmap& p) override { cards[i] = p; }
  QList<int> runs;  // the pages of each run the rail was last given
  // Keeps the length of each run, then lets the base class expand the runs, which is what fills
  // the cards. With 1000 pages where just page index 3 differs in size, runs is {3, 1, 996} and
  // cards holds 1000 entries.
  void add_thumbnails(const QList<std::pair<QPixmap, int>>& given) override {
    runs.clear();
    for (const auto& run : given) runs.append(run.second);
    ThumbnailRail::add_thumbnails(given);
  }
  void resize_thumbnails(const QList<std::pair<int, QPixmap>>& blanks) override {
    for (const auto& [i, p] : blanks)
      if (cards.contains(i)) cards[i] = p;
  }
  // An update for a page without a card leaves no trace, so a count in updates also proves the
  // card was there.
  void update_thumbnail(int i, const QPixmap& p) override {
    if (!cards.contains(i)) return;
    cards[i] = p;
    ++updates[i];
  }
  void highlight_thumbnail(int i) override { highlighted = i; }
  void set_selected_pages(const QList<int>& pages, std::optional<int> p) override {
    selected = pages;
    primary = p;
  }
  QList<int> selected_indices() const override { return selected; }
  std::optional<int> selected_index() const override { return primary; }
  QList<int> visible_thumbnail_indices() const override { return visible; }
};

class FakeWindow : public PageColumnState,
                   public PageViewHost,
                   public PDFControllerHost,
                   public DocumentLoadHost,
                   public PrintHost {
 public:
  explicit FakeWindow(QSize view_size = QSize(800, 600)) {
    widget.resize(view_size);
    view = new VeskGraphicsView(&scene, &widget);
    // No layout ties the view to the widget, so it needs its own size, and a test resizes the view
    // itself.
    view->resize(view_size);
    // With the bars off, a long document can't narrow the viewport and shift the sizes tests
    // compute.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    widget.show();
    controller = std::make_unique<PDFController>();
    controller->set_host(this);
    // Comes after the controller and view, which it reaches through this host; until then
    // display_all_pages() has no column to call.
    pages = std::make_unique<PageViewController>(this, *this, &scene, view);
    pages->attach_view();
    loader = std::make_unique<DocumentLoadController>(this);
  }
  ~FakeWindow() override {
    // Torn down here, while the log and the overrides still exist; left to member order, the
    // strings below would be destroyed first.
    pages.reset();
    loader.reset();
  }

  QWidget widget;
  QGraphicsScene scene;
  // Owned by widget as its Qt parent, so it is not deleted here.
  VeskGraphicsView* view;
  FakeRail rail;
  bool has_rail = true;
  std::unique_ptr<PDFController> controller;
  std::unique_ptr<PageViewController> pages;
  std::unique_ptr<DocumentLoadController> loader;

  QStringList events;  // what the column and the loader told the window, in order
  QString page_status;
  QString zoom_status;
  int workspace_page = 0;
  bool has_manager = false;
  // False plays a user who cancels: the open stops after "prepare_open".
  bool prepare_answer = true;

  // PageViewHost
  PDFController* pdf_controller() override { return controller.get(); }
  ThumbnailRail* thumbnail_rail() override { return has_rail ? &rail : nullptr; }
  void set_page_status(const QString& text) override { page_status = text; }
  void set_zoom_status(const QString& text) override { zoom_status = text; }
  void commit_current_signature() override { events << "commit_signature"; }
  void remove_find_highlights() override { events << "remove_find_highlights"; }
  void discard_tag_markers() override { events << "discard_tag_markers"; }
  void sync_tag_overlays_from_snapshot() override { events << "sync_tag_overlays"; }
  void set_workspace_current_page(int n) override { workspace_page = n; }
  void update_context_bar() override { events << "update_context_bar"; }

  // PDFControllerHost
  void reset_for_new_document() override { events << "reset_for_new_document"; }
  void display_all_pages() override { pages->display_all_pages(); }

  // DocumentLoadHost
  QWidget* window_widget() override { return &widget; }
  PageViewController* page_view() override { return pages.get(); }
  QGraphicsScene* page_scene() override { return &scene; }
  void open_document_via_opener(const QString& path) override { events << "opener:" + path; }
  bool has_window_manager() const override { return has_manager; }
  QObject* open_document_in_new_window(const QString& path) override {
    events << "new_window:" + path;
    // No window is made; the scene is just a non-null object a test can recognise in the loader's
    // result.
    return &scene;
  }
  bool prepare_open_document() override {
    events << "prepare_open";
    return prepare_answer;
  }
  void show_page_view() override {
    events << "show_page_view";
    if (on_show_page_view) on_show_page_view();
  }
  // What the window does as it shows its page view (lays it out, say).
  std::function<void()> on_show_page_view;
  void add_to_recent_files(const QString& path) override { events << "recent:" + path; }
  void update_open_document_display() override { events << "display_name"; }
  void update_splitter_sizes() override { events << "splitter"; }
  void session_bridge_document_opened(const QString& path) override {
    // Logged before the hook, which may run a nested event loop, so later entries still follow
    // this one.
    events << "bridge:" + path;
    if (on_bridge_opened) on_bridge_opened(path);
  }
  // What the case side does for an opened document (asks its question, say).
  std::function<void(const QString&)> on_bridge_opened;
  void case_tabs_register_open_document(const QString& path) override { events << "tabs:" + path; }

  // PrintHost
  QWidget* print_parent() override { return &widget; }

  // Runs queued work until the progressive render is idle (bounded).
  void run_progressive() {
    QElapsedTimer t;
    t.start();
    // Turns the loop at least once, so a render that is still queued gets to start; reaching the
    // 20 seconds returns without failing the test.
    do {
      QCoreApplication::processEvents();
    } while (pages->progressive_load_running() && t.elapsed() < 20000);
  }
  void pump(int turns = 5) {
    // Doesn't wait for timers not yet due or for other threads; for those, repeat it under a
    // deadline.
    for (int i = 0; i < turns; ++i) QCoreApplication::processEvents();
  }
};

}  // namespace fakes
