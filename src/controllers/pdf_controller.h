#pragma once
// The open document of one window: the MuPDF document, one page raster per page
// with a rendered flag, the change flag and the two paths that name the document:
// the one place that holds them (the window's parts read and ask it).
//
// Rasters are kept within a memory budget. Pages outside it hold a placeholder:
// a null pixmap whose final size is known (_page_raster_sizes), painted white by
// the page view, so swapping a raster in or out never moves the page column.
// A placeholder shows the page's preview, a small picture kept within a budget
// of its own, once the page has one.
#include <QDeadlineTimer>
#include <QGraphicsScene>
#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QVariantMap>
#include <array>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "controllers/page_pictures.h"
#include "controllers/pdf/change_flag.h"
#include "controllers/pdf/file_stamp.h"
#include "controllers/pdf/page_raster_worker.h"
#include "pdf/page_drawing.h"
#include "utils/pdf_find_worker.h"

class AppSettings;
class OverlayPageMap;
class QTimer;

namespace pdf {
class Document;
}

// What the controller asks of its window.
class PDFControllerHost {
 public:
  virtual ~PDFControllerHost() = default;
  // A new document replaced the old one: drop the live signature and its
  // source image, and make page 0 current.
  virtual void reset_for_new_document() {}
  // Lays the page column out again from the current rasters, when the window has one.
  virtual void display_all_pages() {}
};

class PDFController : public QObject {
  Q_OBJECT
 public:
  static constexpr int OPEN_EAGER_PAGES = 2;
  static constexpr int THUMB_MAX_WIDTH = 160;
  static constexpr double _INK_GAMMA = 1.32;
  static constexpr int _PAPER_WHITE_FLOOR = 248;
  // Full rasters kept at once without a view (about 8 A4 pages at scale 2).
  // With a view the pages near it are the budget (SHOWN_MARGIN_PAGES).
  static constexpr qint64 RASTER_MEMORY_BUDGET = qint64(64) * 1024 * 1024;
  // Without a view: pages on each side of the view range that are never given
  // up for the budget.
  static constexpr int VIEW_MARGIN_PAGES = 2;
  // With a view only the pages it shows or is about to show are drawn; a page
  // drawn for it keeps its raster while it is this many pages from them, so
  // going back and forth over a page's edge draws nothing again. Farther
  // rasters go, whatever the document's length: a page is megabytes at the
  // view's size, the window without them tens.
  static constexpr int SHOWN_MARGIN_PAGES = 1;
  // A page that takes longer than this to draw stays a placeholder.
  static constexpr int RENDER_TIME_LIMIT_MS = 4000;
  // MuPDF memory one page render may hold (besides the raster itself); a
  // decompression bomb fails here instead of growing without end.
  static constexpr qint64 RENDER_MEMORY_LIMIT = qint64(1) << 30;
  // A page's preview is this many pixels wide; previews take at most the
  // budget (about 55 A4 pages, those nearest the view).
  static constexpr int PREVIEW_WIDTH = 80;
  static constexpr qint64 PREVIEW_MEMORY_BUDGET = qint64(2) * 1024 * 1024;
  // Printing waits longer for a slow page before it gives up.
  static constexpr int PRINT_RENDER_TIME_LIMIT_MS = 30000;
  // An open reads the sizes of this many first pages (of every page when the
  // page tree cannot be walked whole). The others stand at the size of the
  // last page read until they are read: the pages a view or a drawing needs
  // at once, the rest a slice of at most SIZE_SLICE_MS per event-loop turn.
  static constexpr int OPEN_SIZE_PAGES = 64;
  static constexpr int SIZE_SLICE_MS = 8;
  static constexpr int SIZE_SLICE_PAGES = 16384;

  explicit PDFController(AppSettings* settings = nullptr, QObject* parent = nullptr);
  ~PDFController() override;

  // ---- the document itself: read here, changed and replaced by request ----
  bool has_document() const { return doc_ != nullptr; }
  // The open document to read (its pages, text, bytes, a copy); null without one.
  const pdf::Document* document() const { return doc_.get(); }
  // Changes the open document's pages where they are (pages deleted, moved,
  // turned or added); the caller marks the change and lays the pages out
  // again. Raises ValueError without a document.
  void edit_pages(const std::function<void(pdf::Document&)>& edit);
  // Another reading of the same document takes the open one's place (a page
  // history step brought back, an appendix bundle built from it): its paths,
  // serial and change flag stay, and the one it replaces is closed. The
  // caller lays the pages out again. Raises ValueError for no document.
  void replace_document(std::unique_ptr<pdf::Document> replacement);
  // Writes the document with the scene's items burned into its pages
  // (save_document_with_overlays) and goes on with the document read back
  // from the bytes written; on failure the document stays as it was. Returns
  // the path written; the caller tells the controller it is that file's now.
  QString save_with_overlays(QGraphicsScene* scene, const QList<QRectF>& page_rects, const QString& path,
                             const QList<QSize>& raster_sizes = {}, int* left_out = nullptr,
                             const std::function<bool()>& before_rename = {});

  // One raster per page, null while the page is a placeholder, and whether it was drawn.
  const PagePictures& page_pixmaps() const { return page_pixmaps_; }
  const QList<bool>& pages_rendered() const { return pages_rendered_; }

  // ---- the document's file: held here only ----
  // The file the document is written to, and the file it stands for when that
  // differs; both empty for a document built in memory.
  const QString& current_file_path() const { return current_path_; }
  const QString& original_file_path() const { return original_path_; }
  // The original file when there is one, else the current one.
  QString file_path() const { return original_path_.isEmpty() ? current_path_ : original_path_; }
  // Where a save writes without asking: the current file, unless it was found
  // gone when the document was shown again (a save then asks where).
  QString save_path() const { return save_path_lost_ ? QString() : current_path_; }
  // The document's file is now current (original: the file it stands for, the
  // same when empty), as after a rename or move of its file.
  void set_file_paths(const QString& current, const QString& original = {});
  // The file old_path is at new_path now: the document's paths that named it
  // follow (the current one with either). False when neither named it.
  bool follow_file(const QString& old_path, const QString& new_path);
  // A file deleted or moved away meanwhile is not written back blindly: while
  // the current file is not there, a save asks where.
  void recheck_save_path();
  // The document was written to path: it is that file's from now on (a Save As
  // leaves the old one behind), and a later save checks against what it holds now.
  void saved_to(const QString& path);
  // What the file holds now is what a later save checks against (the document
  // keeps what it was read from).
  void restamp_file();
  // What the file held when it was opened or last saved here (none for a
  // document built in memory); a save over it asks when it changed since.
  const FileStamp& file_stamp() const { return file_stamp_; }

  // ---- whether the document differs from its file: set here only ----
  bool has_changes() const { return changed_; }
  void set_changed(bool changed);
  // The page history keeps this with a snapshot and brings it back with it.
  ChangeFlag::Mark change_mark() const { return changed_.mark(); }
  void restore_change_mark(const ChangeFlag::Mark& mark) { changed_.restore(mark); }
  // While it lives, what a history step changes is the step's (nothing when not active).
  [[nodiscard]] ChangeFlag::HistoryStep history_step(bool active = true) {
    return ChangeFlag::HistoryStep(changed_, active);
  }

  // ---- what the window gives it ----
  // The scene its pages are shown in (none while the document is parked).
  QGraphicsScene* scene() const { return scene_; }
  void set_scene(QGraphicsScene* scene) { scene_ = scene; }
  PDFControllerHost* host() const { return app_; }
  void set_host(PDFControllerHost* host) { app_ = host; }
  // Resolves a resource's relative path.
  const std::function<QString(const QString&)>& resource_path() const { return resource_path_; }
  void set_resource_path(std::function<QString(const QString&)> resolve) { resource_path_ = std::move(resolve); }
  // The cloud-placeholder test run before MuPDF opens a file.
  const std::function<void(const QString&)>& prepare_file_access() const { return prepare_file_access_; }
  void set_prepare_file_access(std::function<void(const QString&)> prepare) { prepare_file_access_ = std::move(prepare); }
  // The most detail a page raster is drawn with (pixels per point); printing uses it.
  double max_render_scale() const { return max_render_scale_; }
  void set_max_render_scale(double scale) { max_render_scale_ = scale; }
  // The page view in device pixels: width is what a page's width takes at fit
  // to width, height the view's. Empty without a view. Rasters are drawn at
  // the size the view shows them (never above max_render_scale), and an open
  // draws before returning only the pages this view shows at first.
  QSize view_pixels() const { return view_pixels_; }
  void set_view_pixels(QSize pixels) { view_pixels_ = pixels; }
  // A page not drawn yet gets its first raster off the window's thread (the
  // page view switches this on): from the file while the document is still
  // what its file holds, else recorded here and drawn there. The page stays a
  // placeholder until it comes (page_raster_ready).
  bool first_rasters_off_thread() const { return first_rasters_off_thread_; }
  void set_first_rasters_off_thread(bool off_thread) { first_rasters_off_thread_ = off_thread; }
  // How long the open and a move to a page wait for such a raster before
  // they show the placeholder.
  static constexpr int FIRST_RASTER_WAIT_MS = 250;
  int first_raster_wait_ms() const { return first_raster_wait_ms_; }
  void set_first_raster_wait_ms(int ms) { first_raster_wait_ms_ = ms; }

  // ---- observers and limits, adjustable by tests and benchmarks ----
  // Hears every page render of the view's rasters (page, pixels per point),
  // on the thread that draws it.
  const std::function<void(int, double)>& render_observer() const { return render_observer_; }
  void set_render_observer(std::function<void(int, double)> observer) { render_observer_ = std::move(observer); }
  // Hears every drawing of a preview or rail thumbnail (page, width in
  // pixels), on the thread that draws it.
  void set_picture_observer(std::function<void(int, int)> observer) { picture_observer_ = std::move(observer); }
  // Hears every read of page sizes from the document (first page, count).
  void set_size_observer(std::function<void(int, int)> observer) { size_observer_ = std::move(observer); }
  // The most page sizes one slice after the open reads.
  void set_size_slice_pages(int pages) { size_slice_pages_ = pages; }
  qint64 raster_memory_budget() const { return raster_memory_budget_; }
  void set_raster_memory_budget(qint64 bytes) { raster_memory_budget_ = bytes; }
  qint64 preview_memory_budget() const { return preview_memory_budget_; }
  void set_preview_memory_budget(qint64 bytes) { preview_memory_budget_ = bytes; }
  int render_time_limit_ms() const { return render_time_limit_ms_; }
  void set_render_time_limit_ms(int ms) { render_time_limit_ms_ = ms; }
  qint64 render_memory_limit() const { return render_memory_limit_; }
  void set_render_memory_limit(qint64 bytes) { render_memory_limit_ = bytes; }
  // Files larger than this (opened, or written by a save) are not held in memory (pdf::Source).
  void set_source_memory_limit(qint64 bytes) { source_memory_limit_ = bytes; }
  // Opens the document a Source holds (begin_open calls it on a thread of its own).
  using SourceOpener = std::function<std::unique_ptr<pdf::Document>(std::shared_ptr<const pdf::Source>)>;
  void set_open_source(SourceOpener open) { open_source_ = std::move(open); }

  // Opening (raises FileNotFoundError, PermissionError, RuntimeError,
  // CloudFileNotAvailableError). Any failure leaves the controller as it was:
  // the open document goes only once the new one has its first pages. Pages
  // that cannot be loaded or drawn become failed placeholders (unshown_pages).
  void load_pdf(const QString& file_path, std::optional<int> eager_pages = std::nullopt);
  // The window's load of file_path begins: the file's first page starts being
  // drawn off the window's thread at once (before the busy dialog paints), and
  // the next load_pdf does not wait for its first pages: the window lays its
  // column out first, then calls settle_first_rasters, which waits for them
  // (at most first_raster_wait_ms from the open) and hands them to the view
  // (page_raster_ready).
  // The file is also opened there, off the window's thread, for the next
  // load_pdf: a long page tree is read while the window paints; the window's
  // load calls wait_for_early_open before load_pdf, which serves the window's
  // events (not the user's input, which waits for the open) until it is done.
  void begin_open(const QString& file_path);
  void wait_for_early_open();
  void settle_first_rasters();
  // Rebuilds both lists: every page rendered without a count (within the
  // budget), else the first count pages rendered and placeholders for the rest.
  void load_page_pixmaps(std::optional<int> eager_pages = std::nullopt);
  // Shows a document built in memory (no file): both paths empty, changed,
  // the first pages rendered (the rest as for an open). It counts as another
  // document, so nothing placed on the old one's pages carries over.
  void adopt_document(std::unique_ptr<pdf::Document> built);

  bool has_pending_pages() const;
  // A first raster of the page is being drawn off the window's thread.
  bool raster_in_flight(int page_index) const;
  bool rasters_in_flight() const { return !first_jobs_.empty(); }
  std::optional<int> next_pending_page() const;
  bool render_pending_page(int page_index);
  bool ensure_page_rendered(int page_index);

  // The page a progressive render should draw next: the pending page nearest
  // the pages in view, as long as it fits in the budget or a rendered page
  // farther from the view can give way; empty when the budget is full.
  std::optional<int> next_page_to_render() const;
  // With a view: the page is about to be drawn in full (it is in the view's
  // range and has no raster yet), so its card can wait for that raster.
  bool raster_coming(int page_index) const;
  // The page next_page_to_render names goes to the worker now, without
  // waiting for it (nothing while a first raster is being drawn, or when
  // pages are not drawn off the window's thread).
  void start_next_page_off_thread();
  // A page's preview (null when it has none). Every raster drawn leaves one;
  // the background render draws the others off the window's thread.
  QPixmap page_preview(int page_index) const;
  qint64 preview_bytes_in_use() const { return preview_bytes_; }
  const PagePictures& page_previews() const { return page_previews_; }
  // After pages were deleted, moved or inserted (and the lists rebuilt): the
  // previews of the pages that were there before, at their new places.
  void carry_previews(const PagePictures& previews, const OverlayPageMap& moved);
  // The page whose preview the background render should draw next: the page
  // nearest the view with neither raster nor preview, while the previews'
  // budget has room and pages can be drawn off the window's thread.
  std::optional<int> next_preview_to_render() const;
  // Queues its drawing off the window's thread (page_preview_ready).
  bool request_preview(int page_index);
  // A thumbnail for the page rail drawn off the window's thread when that is
  // possible (page_thumbnail_ready); false when it is not (draw it here).
  bool request_thumbnail(int page_index);
  bool pictures_in_flight() const { return !preview_jobs_.empty() || !thumbnail_jobs_.empty(); }
  // The rail's thumbnail made from the page's raster, null without one.
  QPixmap thumbnail_from_raster(int page_index) const;
  // The pages shown in the view (with the page view, the pages it is about to
  // show as well); rasters near them are kept, the farthest go first.
  void set_view_range(int first_page, int last_page);
  // A raster drawn for the view at the page's own scale (render_scale) takes
  // the place of the page's raster drawn smaller for an earlier view size;
  // false (nothing kept) otherwise.
  bool adopt_view_raster(int page_index, const QPixmap& raster);
  // With a view, the rasters of pages more than SHOWN_MARGIN_PAGES from its
  // range go (keep_index's stays).
  void release_rasters_far_from_view(int keep_index = -1);
  std::pair<int, int> view_range() const { return {view_first_, view_last_}; }

  // Changes whenever another document is opened or the document is closed (not
  // when the open one is saved or its pages change): what lies on the pages of
  // one document never belongs to the next.
  quint64 document_serial() const { return document_serial_; }

  int page_count() const;
  // Size in points of a page (0 x 0 outside the document); until the page's
  // size is read (page_size_known), the size it stands at.
  QSizeF page_size(int page_index) const;
  bool page_size_known(int page_index) const;
  // Pages whose size is not read yet.
  int page_sizes_unread() const { return sizes_unread_; }
  // Reads the sizes of the pages first..last not read yet; true when one of
  // them differed from the size it stood at (take_resized_pages names them).
  bool read_page_sizes(int first, int last);
  // The pages whose read size differed from the size they stood at, since the
  // last call (sorted). Whoever lays the pages out again takes them.
  QList<int> take_resized_pages();
  bool has_resized_pages() const { return !resized_pages_.isEmpty(); }
  // Pixel size of a page's raster at max_render_scale, rendered or not: the
  // page's size in the column. The raster itself may be drawn smaller
  // (render_scale) and is shown stretched to this size.
  QSize raster_size(int page_index) const;
  // Pixels per point page_index's raster is drawn at: the size the view shows
  // it at fit to width, at most max_render_scale.
  double render_scale(int page_index) const;
  qint64 raster_bytes_in_use() const { return raster_bytes_; }
  // A page that could not be loaded or drawn (too slow, too much memory, a
  // broken page tree): its placeholder stays and is not drawn again on every
  // visit; allow_retry_of_failed_renders gives each one new attempt.
  bool render_failed(int page_index) const;
  // The pages whose placeholder stands for a page that could not be shown.
  QList<int> unshown_pages() const;
  // After a zoom change: the pages first..last that failed to draw may be
  // tried once more (all pages without a range). Pages missing from the page
  // tree stay failed.
  void allow_retry_of_failed_renders(int first = 0, int last = -1);
  // A raster of one page at another scale (the scale the view shows it at),
  // not kept; null when the page fails to draw (it is then marked failed).
  QPixmap render_page_at_scale(int page_index, double scale);

  // A page's drawing, to be rendered off the window's thread (the last few
  // asked for are kept until the document or its pages change); null when
  // the page cannot be loaded (it is then marked failed).
  pdf::PageDrawing page_drawing(int page_index);
  // Draws page_index at scale off the window's thread from the file, when the
  // document is still its file's (else null: record a page_drawing instead);
  // done(job) runs on the window's thread once it is done, failed or cancelled.
  std::shared_ptr<PageRasterWorker::Job> draw_off_thread(
      int page_index, double scale, std::function<void(const std::shared_ptr<PageRasterWorker::Job>&)> done);
  // What a find off the window's thread reads: the file while the document is
  // still what it holds, else a copy of the document as it stands.
  pdf_text::PdfFindWorker::Source find_source() const;
  // A render off the window's thread failed: the page stays as it is, marked failed.
  void note_render_failure(int page_index, const QString& message);

  // A page raster made for one use (printing) without keeping it.
  QPixmap render_page_for_output(int page_index);

  QPixmap render_thumbnail_pixmap(int page_index, int max_width = -1);
  // The size render_thumbnail_pixmap will give, without rendering.
  QSize thumbnail_size(int page_index, int max_width = -1) const;
  static double thumbnail_scale(double page_width, int max_width, double device_pixel_ratio);

  void reload_all_pages();
  // Every page back to a bare placeholder (a parked document keeps no rasters
  // and no previews).
  void release_all_rasters();
  void delete_page(int page_index);
  // Stamps a number on every page (pdf_controller_numbering.cpp). The pages are
  // stamped on a copy that replaces the document only when every page took its
  // number; a failure throws and leaves the document as it was.
  // progress, when given, hears (pages stamped, page count) after each page.
  void add_page_numbers(const QString& position, int font_size, int format_index, int start_number,
                        const std::function<void(int, int)>& progress = {});
  void close();

  // The ink-darkening table: 255 from the paper-white floor up, else
  // 255 * (v / 255) ^ 1.32 rounded.
  static const std::array<uint8_t, 256>& deepen_ink_lut();
  static void apply_ink_lut(QImage& rgb_image);
  static QSize raster_size_for(QSizeF points, double scale);
  // A page's picture made small: to size, or width pixels wide for its preview.
  static QImage shrunk(const QImage& image, QSize size);
  static QImage preview_of(const QImage& image, int width);

 signals:
  // A page's raster went back to its placeholder to stay within the budget.
  void raster_released(int page_index);
  // A raster drawn off the window's thread arrived, or the page failed, or
  // its drawing was dropped (-1: every drawing in flight was dropped).
  void page_raster_ready(int page_index);
  // A page's preview arrived (-1: the previews and thumbnails in flight were dropped).
  void page_preview_ready(int page_index);
  // A thumbnail asked for by request_thumbnail arrived (null when it failed).
  void page_thumbnail_ready(int page_index, const QPixmap& thumbnail);
  // close() let the open document go: the controller holds none now.
  void closed();
  // Every page's size is read, and some differed from the size their page
  // stood at (take_resized_pages): the pages' places change.
  void page_sizes_changed();

 private:
  QPixmap _render_page_pixmap(int page_index);
  // The page's first raster from the worker: true when it is stored (or the
  // page failed) within wait_ms, false while it is still being drawn.
  bool request_first_raster(int page_index, int wait_ms);
  // Queues a first raster at scale (or across fit_width pixels when scale is 0).
  // From drawing when it is not null, else from the file.
  std::shared_ptr<PageRasterWorker::Job> post_first_raster(int page_index, double scale, int fit_width,
                                                           bool unwalked = false,
                                                           pdf::PageDrawing drawing = {});
  std::shared_ptr<PageRasterWorker::Job> new_job(int page_index, double scale, int fit_width) const;
  // The open's first page of path, drawn from a file not yet opened here
  // (null without a view to size it for).
  std::shared_ptr<PageRasterWorker::Job> post_open_first_page(
      const std::shared_ptr<const pdf::Source>& source);
  bool worker_usable() const;  // the worker may draw from the file
  // First rasters are drawn off the window's thread (from the file, or from drawings recorded here).
  bool first_rasters_leave_thread() const;
  bool take_finished_job(int page_index);
  // A page the open waits for, drawn or being drawn for another view width
  // than the view's now, is drawn again for this one.
  void aim_first_raster_at_view(int page_index);
  void drop_first_raster_jobs();
  void on_first_raster_finished(int page_index, const std::shared_ptr<PageRasterWorker::Job>& job);
  QImage render_image(int page_index, double scale, int time_limit_ms);
  pdf::MemoryLimit memory_limit() const;
  // The page's drawing, recorded here; null when it cannot be (the page is then marked failed).
  pdf::PageDrawing record_drawing(int page_index);
  void build_page_list();
  void append_page(QSizeF size, bool known, bool missing);
  // Reads the page's size before it is drawn (page_sizes_changed tells when it moved the page).
  void know_size(int page_index);
  // Reads the next slice of unread sizes; tells page_sizes_changed once all are read.
  void read_size_slice();
  void schedule_size_reads();
  // with_preview: a page without a preview gets one made from the raster.
  void store_raster(int page_index, const QPixmap& pixmap, bool with_preview = true);
  // keep_preview: a page without a preview keeps one made from the raster.
  void release_raster(int page_index, bool keep_preview = true);
  // Keeps image as the page's preview when the budget has room (a preview
  // farther from the view gives way).
  void store_preview(int page_index, const QImage& image);
  std::shared_ptr<PageRasterWorker::Job> post_picture(
      int page_index, int width, std::map<int, std::shared_ptr<PageRasterWorker::Job>>& jobs,
      void (PDFController::*arrived)(int, const std::shared_ptr<PageRasterWorker::Job>&));
  void on_preview_finished(int page_index, const std::shared_ptr<PageRasterWorker::Job>& job);
  void on_thumbnail_finished(int page_index, const std::shared_ptr<PageRasterWorker::Job>& job);
  void make_room_for(qint64 bytes, int keep_index);
  // Rasters drawn at this distance from the view range or nearer stay.
  int kept_margin() const;
  int distance_from_view(int page_index) const;
  void reset_rasters();
  void take_device_pixel_ratio();
  static qint64 pixmap_bytes(QSize size);
  // How many of the first pages the view shows at once at fit to width (all
  // pages without a view).
  int pages_in_first_view(int limit) const;
  // Pixel size of the raster render_scale gives.
  QSize shown_raster_size(int page_index) const;

  // Everything that belongs to the open document, set aside while another opens.
  struct OpenState {
    std::unique_ptr<pdf::Document> doc;
    PagePictures page_pixmaps;
    QList<bool> pages_rendered;
    QList<QSize> raster_sizes;
    QList<QSizeF> page_sizes;
    QList<bool> size_known;
    int sizes_unread = 0;
    int size_cursor = 0;
    QList<int> resized_pages;
    QList<bool> render_failed;
    QList<bool> page_missing;
    PagePictures previews;
    qint64 raster_bytes = 0;
    qint64 preview_bytes = 0;
    int view_first = 0;
    int view_last = 0;
    double device_pixel_ratio = 1.0;
    double render_scale = 2.0;
    std::shared_ptr<const pdf::Source> worker_source;
    const pdf::Document* worker_doc = nullptr;
  };
  OpenState take_state();
  void put_state(OpenState state);

  std::unique_ptr<pdf::Document> doc_;
  AppSettings* settings_ = nullptr;
  QPointer<QGraphicsScene> scene_;
  PagePictures page_pixmaps_;
  QList<bool> pages_rendered_;
  std::function<QString(const QString&)> resource_path_;
  std::function<void(const QString&)> prepare_file_access_;
  PDFControllerHost* app_ = nullptr;
  double device_pixel_ratio_ = 1.0;
  double max_render_scale_ = 2.0;
  QSize view_pixels_;
  bool first_rasters_off_thread_ = false;
  int first_raster_wait_ms_ = FIRST_RASTER_WAIT_MS;
  std::function<void(int, double)> render_observer_;
  std::function<void(int, int)> picture_observer_;
  std::function<void(int, int)> size_observer_;
  int size_slice_pages_ = SIZE_SLICE_PAGES;
  qint64 raster_memory_budget_ = RASTER_MEMORY_BUDGET;
  qint64 preview_memory_budget_ = PREVIEW_MEMORY_BUDGET;
  int render_time_limit_ms_ = RENDER_TIME_LIMIT_MS;
  qint64 render_memory_limit_ = RENDER_MEMORY_LIMIT;
  qint64 source_memory_limit_ = pdf::Source::MEMORY_LIMIT;
  SourceOpener open_source_;

  QString current_path_;
  QString original_path_;
  bool save_path_lost_ = false;
  FileStamp file_stamp_;
  ChangeFlag changed_;

  QList<QSize> _page_raster_sizes;
  QList<QSizeF> _page_sizes;
  QList<bool> _size_known;  // the page's size was read (else it stands at an estimate)
  int sizes_unread_ = 0;
  int size_cursor_ = 0;  // every page before it has its size read
  QList<int> resized_pages_;
  QTimer* size_timer_ = nullptr;
  QList<bool> _render_failed;
  QList<bool> _page_missing;                          // not found in the page tree
  QList<std::pair<int, pdf::PageDrawing>> drawings_;  // the last pages asked for, newest last
  qint64 raster_bytes_ = 0;
  PagePictures page_previews_;
  // Cards the worker made with a page's raster, until the rail takes them (or
  // the raster goes, or the pages change).
  mutable std::map<int, QImage> raster_cards_;
  qint64 preview_bytes_ = 0;
  int view_first_ = 0;
  int view_last_ = 0;
  quint64 document_serial_ = 0;
  std::unique_ptr<PageRasterWorker> worker_;
  // The bytes the worker may draw from (null when the document is not its file's).
  std::shared_ptr<const pdf::Source> worker_source_;
  std::shared_ptr<const pdf::Source> early_source_;  // begin_open's, for the next load_pdf
  // begin_open's document, opened from early_source_ on a thread of its own
  // and used here only once that thread is done with it.
  std::future<std::unique_ptr<pdf::Document>> early_open_;
  const pdf::Document* worker_doc_ = nullptr;  // the document opened from it
  bool opening_ = false;
  std::shared_ptr<PageRasterWorker::Job> prefetched_first_page_;
  std::shared_ptr<PageRasterWorker::Job> early_first_page_;  // begin_open's
  bool settle_next_open_later_ = false;                      // set by begin_open for the next load_pdf
  bool settle_later_ = false;  // this open's first pages wait for settle_first_rasters
  std::optional<QDeadlineTimer> first_wait_deadline_;
  std::vector<int> first_wait_pages_;
  std::map<int, std::shared_ptr<PageRasterWorker::Job>> first_jobs_;
  std::map<int, std::shared_ptr<PageRasterWorker::Job>> preview_jobs_;
  std::map<int, std::shared_ptr<PageRasterWorker::Job>> thumbnail_jobs_;
};
