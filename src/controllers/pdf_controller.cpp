#include "controllers/pdf_controller.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "controllers/pdf/overlay_burn_in.h"
#include "controllers/pdf/overlay_page_map.h"
#include "pdf/document.h"
#include "pdf/errors.h"
#include "platform/errors.h"
#include "platform/guarded.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "utils/file_access.h"

namespace {

// Unique across controllers: a window holds several (parked documents), and
// what lies on one document's pages must never pass for another's.
quint64 next_document_serial() {
  static quint64 serial = 0;
  return ++serial;
}

}  // namespace

namespace {

pdf::TimeLimit time_limit(int ms) {
  if (ms < 0) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

}  // namespace

PDFController::PDFController(AppSettings* s, QObject* parent)
    : QObject(parent),
      settings_(s),
      resource_path_([](const QString& p) { return p; }),
      prepare_file_access_(utils::prepare_local_file_access),
      open_source_([](std::shared_ptr<const pdf::Source> source) {
        return std::make_unique<pdf::Document>(pdf::Document::open_source(std::move(source)));
      }) {
  size_timer_ = new QTimer(this);
  size_timer_->setSingleShot(true);
  connect(size_timer_, &QTimer::timeout, this,
          [this] { platform::guarded("PAGES", [this] { read_size_slice(); }); });
}

PDFController::~PDFController() {
  // Its window may be half gone by now: no one hears of the dropped drawings.
  blockSignals(true);
  drop_first_raster_jobs();
  worker_.reset();  // joins the thread while this object can still take its last result
}

// ---------------------------------------------------------------- ink and sizes

const std::array<uint8_t, 256>& PDFController::deepen_ink_lut() {
  static const std::array<uint8_t, 256> lut = [] {
    std::array<uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) {
      if (v >= _PAPER_WHITE_FLOOR) {
        t[v] = 255;
        continue;
      }
      const double out = std::nearbyint(255.0 * std::pow(v / 255.0, _INK_GAMMA));  // half to even
      t[v] = static_cast<uint8_t>(std::min(255.0, out));
    }
    return t;
  }();
  return lut;
}

void PDFController::apply_ink_lut(QImage& image) {
  if (image.format() != QImage::Format_RGB888 && image.format() != QImage::Format_RGB32)
    image = image.convertToFormat(QImage::Format_RGB888);
  const auto& lut = deepen_ink_lut();
  if (image.format() == QImage::Format_RGB32) {
    // A pixel at a time: white pixels (most of a page) are stepped over, the
    // others go through the table byte by byte in one load and one store.
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
      auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
      for (int x = 0; x < width; ++x) {
        const quint32 p = row[x];
        if (p == 0xffffffffu) continue;
        row[x] = (quint32(lut[p >> 24]) << 24) | (quint32(lut[(p >> 16) & 0xff]) << 16) |
                 (quint32(lut[(p >> 8) & 0xff]) << 8) | lut[p & 0xff];
      }
    }
    return;
  }
  const int row_bytes = image.width() * 3;
  for (int y = 0; y < image.height(); ++y) {
    uchar* p = image.scanLine(y);
    int x = 0;
    // Paper is most of a page and maps to itself: runs of eight 0xff bytes
    // are stepped over, the rest goes through the table byte by byte.
    for (; x + 8 <= row_bytes; x += 8) {
      quint64 word;
      std::memcpy(&word, p + x, sizeof(word));
      if (word == ~quint64(0)) continue;
      for (int k = x; k < x + 8; ++k) p[k] = lut[p[k]];
    }
    for (; x < row_bytes; ++x) p[x] = lut[p[x]];
  }
}

QSize PDFController::raster_size_for(QSizeF points, double scale) {
  return QSize(std::max(1, static_cast<int>(points.width() * scale)),
               std::max(1, static_cast<int>(points.height() * scale)));
}

qint64 PDFController::pixmap_bytes(QSize size) { return qint64(size.width()) * size.height() * 4; }

double PDFController::thumbnail_scale(double page_width, int max_width, double dpr) {
  const double width = std::max(page_width, 1.0);
  const double scale = max_width * std::max(dpr, 1.0) / width;
  return std::clamp(scale, 0.15, 1.5);
}

int PDFController::page_count() const { return doc_ ? doc_->page_count() : 0; }

QSizeF PDFController::page_size(int i) const {
  if (i < 0 || i >= _page_sizes.size()) return {};
  return _page_sizes[i];
}

bool PDFController::page_size_known(int i) const {
  return i >= 0 && i < _size_known.size() && _size_known[i];
}

bool PDFController::read_page_sizes(int first, int last) {
  if (!doc_ || sizes_unread_ == 0) return false;
  const int count = std::min<int>(_size_known.size(), doc_->page_count());
  first = std::max(0, first);
  last = std::min(last, count - 1);
  bool changed = false;
  for (int i = first; i <= last; ++i) {
    if (_size_known[i]) continue;
    int end = i;
    while (end < last && !_size_known[end + 1]) ++end;
    if (size_observer_) size_observer_(i, end - i + 1);
    const std::vector<std::optional<QSizeF>> sizes = doc_->page_sizes(i, end - i + 1);
    for (int k = i; k <= end; ++k) {
      const std::optional<QSizeF>& read = sizes[static_cast<size_t>(k - i)];
      _size_known[k] = true;
      --sizes_unread_;
      // A page the page tree does not give stands at the size of the page before it.
      const QSizeF size = read ? *read : k > 0 ? _page_sizes[k - 1] : _page_sizes[k];
      if (!read) {
        _render_failed[k] = true;
        _page_missing[k] = true;
      }
      if (size == _page_sizes[k]) continue;
      _page_sizes[k] = size;
      _page_raster_sizes[k] = raster_size_for(size, max_render_scale_);
      // A raster or preview drawn at the size it stood at does not fit it.
      if (pages_rendered_[k]) release_raster(k, false);
      if (!page_previews_[k].isNull()) {
        preview_bytes_ -= pixmap_bytes(page_previews_[k].size());
        page_previews_.set(k, QPixmap());
      }
      resized_pages_.append(k);
      changed = true;
    }
    while (size_cursor_ < count && _size_known[size_cursor_]) ++size_cursor_;
    i = end;
  }
  return changed;
}

void PDFController::know_size(int i) {
  if (read_page_sizes(i, i)) schedule_size_reads();
}

QList<int> PDFController::take_resized_pages() {
  QList<int> pages = std::exchange(resized_pages_, {});
  std::sort(pages.begin(), pages.end());
  return pages;
}

void PDFController::schedule_size_reads() {
  if ((sizes_unread_ > 0 || !resized_pages_.isEmpty()) && !size_timer_->isActive()) size_timer_->start(0);
}

void PDFController::read_size_slice() {
  if (!doc_) return;
  QElapsedTimer slice;
  slice.start();
  const int run = std::max(1, std::min(size_slice_pages_, 1024));
  int left = std::max(1, size_slice_pages_);
  while (sizes_unread_ > 0 && left > 0 && slice.elapsed() < SIZE_SLICE_MS) {
    const int from = size_cursor_;
    read_page_sizes(from, from + std::min(run, left) - 1);
    if (size_cursor_ == from) break;  // nothing more the document gives
    left -= size_cursor_ - from;
  }
  if (sizes_unread_ > 0 && size_cursor_ < _size_known.size()) {
    size_timer_->start(0);
    return;
  }
  if (!resized_pages_.isEmpty()) emit page_sizes_changed();
}

QSize PDFController::raster_size(int i) const {
  if (i < 0 || i >= _page_raster_sizes.size()) return {};
  return _page_raster_sizes[i];
}

double PDFController::render_scale(int i) const {
  if (view_pixels_.isEmpty() || i < 0 || i >= _page_sizes.size()) return max_render_scale_;
  const double width = std::max(1.0, _page_sizes[i].width());
  return std::clamp(view_pixels_.width() / width, 0.05, max_render_scale_);
}

int PDFController::pages_in_first_view(int limit) const {
  if (view_pixels_.isEmpty()) return limit;
  // At fit to width every page is as wide as the view; the column starts and
  // its pages are spaced a little below the top, which this leaves out.
  double top = 0;
  int pages = 0;
  for (int i = 0; i < limit && i < _page_sizes.size(); ++i) {
    if (pages > 0 && top >= view_pixels_.height()) break;
    ++pages;
    const double width = std::max(1.0, _page_sizes[i].width());
    top += view_pixels_.width() * _page_sizes[i].height() / width;
  }
  return pages;
}

bool PDFController::render_failed(int i) const {
  return i >= 0 && i < _render_failed.size() && _render_failed[i];
}

// ---------------------------------------------------------------- opening

void PDFController::take_device_pixel_ratio() {
  double ratio = 2.0;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) ratio = screen->devicePixelRatio();
  if (!(ratio > 0)) ratio = 2.0;
  device_pixel_ratio_ = ratio;
  max_render_scale_ = std::max(2.0, ratio);
}

void PDFController::load_pdf(const QString& file_path, std::optional<int> eager_pages) {
  const QString path = resource_path_ ? resource_path_(file_path) : file_path;
  settle_later_ = std::exchange(settle_next_open_later_, false);
  // The first page is drawn off the window's thread from the file while this
  // thread opens it and lays out its pages (begin_open may have started it).
  std::shared_ptr<PageRasterWorker::Job> first_page = std::exchange(early_first_page_, nullptr);
  // Not wanted when this open fails.
  struct CancelUnused {
    std::shared_ptr<PageRasterWorker::Job>& job;
    ~CancelUnused() {
      if (job) job->cancel.cancel();
    }
  } cancel_unused{first_page};
  std::shared_ptr<const pdf::Source> source = std::exchange(early_source_, nullptr);
  std::future<std::unique_ptr<pdf::Document>> early_open = std::exchange(early_open_, {});
  if (source && source->path() != path) source.reset();
  if (!source) early_open = {};
  if (first_page && (!source || first_page->source != source))
    std::exchange(first_page, nullptr)->cancel.cancel();
  if (path.isEmpty() || !QFileInfo::exists(path))
    throw FileNotFoundError(QStringLiteral("File not found: ") + path);

  std::optional<CloudFileNotAvailableError> cloud_error;
  try {
    if (prepare_file_access_) prepare_file_access_(path);
  } catch (const CloudFileNotAvailableError& e) {
    cloud_error = e;
  }

  std::unique_ptr<pdf::Document> opened;
  try {
    // The document reads the bytes the file has now, never what another
    // program writes there later.
    if (!source) source = pdf::Source::read_file(path, source_memory_limit_);
    if (!first_page) first_page = post_open_first_page(source);
    opened = early_open.valid() ? early_open.get() : open_source_(source);
    if (!opened) throw RuntimeError(QStringLiteral("PDF failed to load"));
  } catch (const FileNotFoundError&) {
    throw;
  } catch (const PermissionError&) {
    throw;
  } catch (const std::exception& e) {
    const QString message = error_text(e);
    const QString lower = message.toLower();
    if (lower.contains(QLatin1String("password")))
      throw RuntimeError(QStringLiteral("Failed to open PDF document: ") + message);
    if (cloud_error) throw CloudFileNotAvailableError(*cloud_error);
    if (lower.contains(QLatin1String("icloud")) || lower.contains(QLatin1String("not downloaded")) ||
        lower.contains(QLatin1String("cloud_only")) || lower.contains(QLatin1String("ubiquitous")))
      throw CloudFileNotAvailableError(
          QStringLiteral("CLOUD_ONLY: Download this file locally before opening."));
    // Nothing in it to read: the same answer as a file without pages.
    if (QFileInfo(path).size() == 0) throw RuntimeError(QStringLiteral("Invalid or empty PDF file"));
    throw RuntimeError(QStringLiteral("Failed to open PDF document: ") + message);
  }
  if (opened->page_count() <= 0) throw RuntimeError(QStringLiteral("Invalid or empty PDF file"));

  // The new document gets its first pages while the open one is kept aside,
  // so a file that cannot be shown leaves the window as it was.
  OpenState previous = take_state();
  try {
    doc_ = std::move(opened);
    worker_source_ = source;
    worker_doc_ = doc_.get();
    take_device_pixel_ratio();
    // Drawn from a page tree nobody checked: kept only when the tree told the truth.
    if (first_page && doc_->page_counts_mended()) first_page->cancel.cancel();
    if (first_page && !first_page->cancel.cancelled()) prefetched_first_page_ = first_page;
    first_page.reset();
    opening_ = true;
    first_wait_pages_.clear();
    first_wait_deadline_.reset();
    load_page_pixmaps(eager_pages.value_or(OPEN_EAGER_PAGES));
    opening_ = false;
    if (prefetched_first_page_) std::exchange(prefetched_first_page_, nullptr)->cancel.cancel();
    if (std::all_of(_page_missing.begin(), _page_missing.end(), [](bool m) { return m; }))
      throw RuntimeError(QStringLiteral("no page can be loaded"));
  } catch (const std::exception& e) {
    opening_ = false;
    first_wait_pages_.clear();
    first_wait_deadline_.reset();
    if (prefetched_first_page_) std::exchange(prefetched_first_page_, nullptr)->cancel.cancel();
    const QString message = error_text(e);
    put_state(std::move(previous));
    throw RuntimeError(QStringLiteral("Failed rendering PDF pages: ") + message);
  }
  if (previous.doc) {
    try {
      previous.doc->close();
    } catch (...) {
    }
  }
  // Another document is shown from now on (a failed open leaves the old one's).
  document_serial_ = next_document_serial();
  set_file_paths(path);
  file_stamp_ = FileStamp::of_source(path, source);
  set_changed(false);
  if (app_) app_->reset_for_new_document();
}

void PDFController::adopt_document(std::unique_ptr<pdf::Document> built) {
  if (!built || !built->is_open()) throw ValueError(QStringLiteral("No document to show"));
  std::unique_ptr<pdf::Document> old = std::move(doc_);
  if (old) {
    try {
      old->close();
    } catch (...) {
    }
  }
  reset_rasters();
  view_first_ = view_last_ = 0;
  worker_source_.reset();
  worker_doc_ = nullptr;
  doc_ = std::move(built);
  // From the shared counter: a count of its own could meet the serial the next
  // load is given, and the page view would take that file for this document.
  document_serial_ = next_document_serial();
  set_file_paths({});
  file_stamp_ = FileStamp();
  take_device_pixel_ratio();
  // The first pages at once, the others by the progressive render within the budget.
  load_page_pixmaps(OPEN_EAGER_PAGES);
  set_changed(true);
  if (app_) app_->reset_for_new_document();
}

void PDFController::set_file_paths(const QString& current, const QString& original) {
  current_path_ = current;
  original_path_ = original.isEmpty() ? current : original;
  save_path_lost_ = false;
}

bool PDFController::follow_file(const QString& old_path, const QString& new_path) {
  // Two paths name the same file when they resolve alike; an empty one names none.
  const auto names_old = [&old_path](const QString& path) {
    if (path.isEmpty() || old_path.isEmpty()) return false;
    const QString a = platform::resolve_path(path);
    const QString b = platform::resolve_path(old_path);
    return a.isEmpty() || b.isEmpty() ? path == old_path : a == b;
  };
  const bool current_same = names_old(current_path_);
  const bool original_same = names_old(original_path_);
  if (!current_same && !original_same) return false;
  set_file_paths(new_path, original_path_.isEmpty() || original_same ? new_path : original_path_);
  return true;
}

void PDFController::saved_to(const QString& path) {
  set_file_paths(path);
  file_stamp_ = FileStamp::of_source(path, doc_ ? doc_->source() : nullptr);
}

void PDFController::recheck_save_path() { save_path_lost_ = !QFileInfo(current_path_).isFile(); }

void PDFController::restamp_file() { file_stamp_ = FileStamp::take(current_path_); }

void PDFController::set_changed(bool changed) { changed_ = changed; }

PDFController::OpenState PDFController::take_state() {
  OpenState state;
  drop_first_raster_jobs();
  drawings_.clear();
  state.worker_source = std::exchange(worker_source_, nullptr);
  state.worker_doc = std::exchange(worker_doc_, nullptr);
  state.doc = std::move(doc_);
  state.page_pixmaps = std::exchange(page_pixmaps_, {});
  state.pages_rendered = std::exchange(pages_rendered_, {});
  state.raster_sizes = std::exchange(_page_raster_sizes, {});
  state.page_sizes = std::exchange(_page_sizes, {});
  state.size_known = std::exchange(_size_known, {});
  state.sizes_unread = std::exchange(sizes_unread_, 0);
  state.size_cursor = std::exchange(size_cursor_, 0);
  state.resized_pages = std::exchange(resized_pages_, {});
  state.render_failed = std::exchange(_render_failed, {});
  state.page_missing = std::exchange(_page_missing, {});
  state.previews = std::exchange(page_previews_, {});
  state.raster_bytes = std::exchange(raster_bytes_, 0);
  state.preview_bytes = std::exchange(preview_bytes_, 0);
  state.view_first = std::exchange(view_first_, 0);
  state.view_last = std::exchange(view_last_, 0);
  state.device_pixel_ratio = device_pixel_ratio_;
  state.render_scale = max_render_scale_;
  return state;
}

void PDFController::put_state(OpenState state) {
  drop_first_raster_jobs();
  worker_source_ = state.worker_source;
  worker_doc_ = state.worker_doc;
  doc_ = std::move(state.doc);
  page_pixmaps_ = std::move(state.page_pixmaps);
  pages_rendered_ = std::move(state.pages_rendered);
  _page_raster_sizes = std::move(state.raster_sizes);
  _page_sizes = std::move(state.page_sizes);
  _size_known = std::move(state.size_known);
  sizes_unread_ = state.sizes_unread;
  size_cursor_ = state.size_cursor;
  resized_pages_ = std::move(state.resized_pages);
  schedule_size_reads();
  _render_failed = std::move(state.render_failed);
  _page_missing = std::move(state.page_missing);
  page_previews_ = std::move(state.previews);
  raster_bytes_ = state.raster_bytes;
  preview_bytes_ = state.preview_bytes;
  view_first_ = state.view_first;
  view_last_ = state.view_last;
  device_pixel_ratio_ = state.device_pixel_ratio;
  max_render_scale_ = state.render_scale;
}

void PDFController::reset_rasters() {
  drop_first_raster_jobs();
  drawings_.clear();
  page_pixmaps_.clear();
  pages_rendered_.clear();
  _page_raster_sizes.clear();
  _page_sizes.clear();
  _size_known.clear();
  sizes_unread_ = 0;
  size_cursor_ = 0;
  resized_pages_.clear();
  _render_failed.clear();
  _page_missing.clear();
  page_previews_.clear();
  raster_bytes_ = 0;
  preview_bytes_ = 0;
}

void PDFController::append_page(QSizeF size, bool known, bool missing) {
  _page_sizes.append(size);
  _size_known.append(known);
  if (!known) ++sizes_unread_;
  _page_raster_sizes.append(raster_size_for(size, max_render_scale_));
  page_pixmaps_.append(QPixmap());
  page_previews_.append(QPixmap());
  pages_rendered_.append(false);
  _render_failed.append(missing);
  _page_missing.append(missing);
}

// Sizes come from the page objects (no page is loaded for them). A page the
// page tree does not give gets the size of the page before it, so the column
// keeps its shape, and stays a failed placeholder. Only the first pages are
// read here when the tree can be walked whole: the others stand at the last
// size read until their own is read (a long document's open does not wait).
void PDFController::build_page_list() {
  const int count = doc_->page_count();
  int read = doc_->page_tree_walkable() ? std::min(count, OPEN_SIZE_PAGES) : count;
  if (size_observer_ && read > 0) size_observer_(0, read);
  std::vector<std::optional<QSizeF>> sizes = doc_->page_sizes(0, read);
  // Not one page among the first: the open needs to know whether any page can be shown.
  if (read < count && std::none_of(sizes.begin(), sizes.end(), [](const auto& size) { return bool(size); })) {
    if (size_observer_) size_observer_(read, count - read);
    std::vector<std::optional<QSizeF>> rest = doc_->page_sizes(read, count - read);
    sizes.insert(sizes.end(), rest.begin(), rest.end());
    read = count;
  }
  QSizeF previous(595, 842);
  for (const auto& size : sizes) {
    if (size) {
      previous = *size;
      break;
    }
  }
  const auto reserve = [count](auto& list) { list.reserve(count); };
  reserve(_page_sizes), reserve(_size_known), reserve(_page_raster_sizes);
  reserve(pages_rendered_), reserve(_render_failed), reserve(_page_missing);
  const int read_count = std::min(count, static_cast<int>(sizes.size()));
  for (int i = 0; i < read_count; ++i) {
    const bool missing = !sizes[static_cast<size_t>(i)];
    const QSizeF size = missing ? previous : *sizes[static_cast<size_t>(i)];
    previous = size;
    append_page(size, true, missing);
  }
  // The pages not read yet all stand at the last size read: filled at once,
  // not page by page (a long document has hundreds of thousands).
  if (const int rest = count - read_count; rest > 0) {
    const auto fill = [rest](auto& list, const auto& value) { list.insert(list.size(), rest, value); };
    fill(_page_sizes, previous);
    fill(_size_known, false);
    fill(_page_raster_sizes, raster_size_for(previous, max_render_scale_));
    fill(pages_rendered_, false);
    fill(_render_failed, false);
    fill(_page_missing, false);
    page_pixmaps_.resize(count);
    page_previews_.resize(count);
    sizes_unread_ += rest;
  }
  size_cursor_ = static_cast<int>(sizes.size());
  schedule_size_reads();
}

void PDFController::load_page_pixmaps(std::optional<int> eager_pages) {
  // The same pages again (a save, a rotation): their sizes as they were stand
  // until read, so what did not change does not move.
  const QList<QSizeF> before = _page_sizes;
  reset_rasters();
  if (!doc_) return;
  // The open's first page, already being drawn.
  if (prefetched_first_page_) first_jobs_[0] = std::exchange(prefetched_first_page_, nullptr);
  build_page_list();
  if (before.size() == _page_sizes.size()) {
    for (int i = 0; i < _page_sizes.size(); ++i) {
      if (_size_known[i]) continue;
      _page_sizes[i] = before[i];
      _page_raster_sizes[i] = raster_size_for(before[i], max_render_scale_);
    }
  }
  const int count = page_pixmaps_.size();
  // Before the first paint only what the view shows at once: the other eager
  // pages are the first the progressive render draws.
  const int eager = eager_pages ? pages_in_first_view(std::clamp(*eager_pages, 0, count)) : count;
  // A full render keeps to the budget too: the first pages fill it, the rest
  // stay placeholders until they come into view.
  for (int i = 0; i < eager; ++i) {
    if (_page_missing[i]) continue;
    if (!eager_pages && i > 0 && raster_bytes_ + pixmap_bytes(shown_raster_size(i)) > raster_memory_budget_)
      break;
    // With a view, the pages it shows; the progressive render draws them.
    if (!eager_pages && !view_pixels_.isEmpty() && distance_from_view(i) > 0) continue;
    if (first_rasters_leave_thread()) {
      // Drawn off the window's thread; a slow page comes after the open. The
      // window's load waits for it once the column is laid out (settle_first_rasters).
      if (opening_ && settle_later_) {
        if (!first_wait_deadline_) first_wait_deadline_ = QDeadlineTimer(first_raster_wait_ms_);
        first_wait_pages_.push_back(i);
        request_first_raster(i, 0);
      } else {
        request_first_raster(i, first_raster_wait_ms_);
      }
      continue;
    }
    const QPixmap pixmap = _render_page_pixmap(i);
    if (!pixmap.isNull()) store_raster(i, pixmap);
  }
}

QList<int> PDFController::unshown_pages() const {
  QList<int> pages;
  for (int i = 0; i < _render_failed.size(); ++i)
    if (_render_failed[i]) pages << i;
  return pages;
}

void PDFController::allow_retry_of_failed_renders(int first, int last) {
  if (last < 0 || last >= _render_failed.size()) last = _render_failed.size() - 1;
  for (int i = std::max(0, first); i <= last; ++i)
    if (!_page_missing[i]) _render_failed[i] = false;
}

// ---------------------------------------------------------------- rendering

pdf::MemoryLimit PDFController::memory_limit() const {
  return render_memory_limit_ > 0 ? pdf::MemoryLimit(static_cast<size_t>(render_memory_limit_)) : std::nullopt;
}

QImage PDFController::render_image(int i, double scale, int time_limit_ms) {
  // Rendered in the pixmap's own format, so making the pixmap copies nothing.
  return doc_->render(i, scale, time_limit(time_limit_ms), memory_limit(), QImage::Format_RGB32);
}

pdf::PageDrawing PDFController::record_drawing(int i) {
  try {
    return pdf::PageDrawing::record(*doc_, i, time_limit(render_time_limit_ms_), memory_limit());
  } catch (const pdf::Error& e) {
    note_render_failure(i, e.message());
    return {};
  }
}

QPixmap PDFController::_render_page_pixmap(int i) { return render_page_at_scale(i, render_scale(i)); }

QSize PDFController::shown_raster_size(int i) const {
  return i >= 0 && i < _page_sizes.size() ? raster_size_for(_page_sizes[i], render_scale(i)) : QSize();
}

QPixmap PDFController::render_page_at_scale(int i, double scale) {
  if (!doc_ || i < 0 || i >= _render_failed.size()) return {};
  know_size(i);
  if (_page_missing[i]) return {};
  if (render_observer_) render_observer_(i, scale);
  QImage image;
  try {
    image = render_image(i, scale, render_time_limit_ms_);
  } catch (const pdf::Error& e) {
    // Too slow, too large or broken: the page stays a placeholder marked as
    // failed and the window stays usable; it is not drawn again on every visit.
    _render_failed[i] = true;
    platform::log("PDF", QStringLiteral("page %1 not drawn: %2").arg(i + 1).arg(e.message()));
    return {};
  }
  apply_ink_lut(image);
  image.setDevicePixelRatio(1.0);
  return QPixmap::fromImage(std::move(image));
}

void PDFController::store_raster(int i, const QPixmap& pixmap, bool with_preview) {
  const qint64 bytes = pixmap_bytes(pixmap.size());
  make_room_for(bytes, i);
  if (!page_pixmaps_[i].isNull()) raster_bytes_ -= pixmap_bytes(page_pixmaps_[i].size());
  page_pixmaps_.set(i, pixmap);
  pages_rendered_[i] = true;
  _render_failed[i] = false;
  raster_bytes_ += bytes;
  // A raster drawn here leaves its preview too (the worker's come with theirs).
  if (with_preview && i < page_previews_.size() && page_previews_[i].isNull() && !pixmap.isNull())
    store_preview(i, preview_of(pixmap.toImage(), PREVIEW_WIDTH));
}

// ---------------------------------------------------------------- previews and thumbnails

namespace {

// Each pixel averages a 4 x 4 grid of points sampled from its share of the
// picture, in one pass on the calling thread: Qt's smooth scaling of a large
// picture hands its parts to the shared thread pool and waits for all of them,
// which on a busy machine holds the window's thread for every page drawn.
QImage average_of_samples(const QImage& image, QSize size) {
  constexpr int N = 4;  // 16 samples: the sums below divide by shifting
  const int sw = image.width();
  const int sh = image.height();
  const int dw = size.width();
  const int dh = size.height();
  QImage out(size, image.format());
  std::vector<int> xs(static_cast<size_t>(dw) * N);
  for (int x = 0; x < dw * N; ++x)
    xs[static_cast<size_t>(x)] = std::min(sw - 1, static_cast<int>((x + 0.5) * sw / (double(dw) * N)));
  for (int y = 0; y < dh; ++y) {
    const QRgb* rows[N];
    for (int k = 0; k < N; ++k) {
      const int sy = std::min(sh - 1, static_cast<int>((y * N + k + 0.5) * sh / (double(dh) * N)));
      rows[k] = reinterpret_cast<const QRgb*>(image.constScanLine(sy));
    }
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    const int* column = xs.data();
    for (int x = 0; x < dw; ++x, column += N) {
      // Two channels per word: 16 samples of 255 fit in its 16-bit halves.
      quint32 red_blue = 0;
      quint32 alpha_green = 0;
      for (int k = 0; k < N; ++k) {
        const QRgb* row = rows[k];
        for (int j = 0; j < N; ++j) {
          const QRgb p = row[column[j]];
          red_blue += p & 0x00ff00ffu;
          alpha_green += (p >> 8) & 0x00ff00ffu;
        }
      }
      // Divided by 16, rounded, in both halves at once.
      red_blue = ((red_blue + 0x00080008u) >> 4) & 0x00ff00ffu;
      alpha_green = ((alpha_green + 0x00080008u) >> 4) & 0x00ff00ffu;
      line[x] = red_blue | (alpha_green << 8);
    }
  }
  return out;
}

}  // namespace

QImage PDFController::shrunk(const QImage& image, QSize size) {
  if (image.isNull() || size.isEmpty() || size.width() >= image.width()) return image;
  // Averaging premultiplied or opaque pixels channel by channel is exact.
  const QImage::Format format = image.format();
  if (image.width() > 4 * size.width() && image.height() >= size.height() &&
      (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied))
    return average_of_samples(image, size);
  // Sampled down to four times the size first: smoothing a whole raster down
  // costs about a millisecond a page, most of a long scroll's extra time.
  const QImage sampled = image.width() > 4 * size.width()
                             ? image.scaled(4 * size, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                             : image;
  return sampled.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage PDFController::preview_of(const QImage& image, int width) {
  if (image.isNull() || width <= 0) return image;
  const int height = std::max(1, qRound(double(width) * image.height() / image.width()));
  return shrunk(image, QSize(width, height));
}

QPixmap PDFController::page_preview(int i) const {
  return i >= 0 && i < page_previews_.size() ? page_previews_[i] : QPixmap();
}

void PDFController::store_preview(int i, const QImage& image) {
  if (image.isNull() || i < 0 || i >= page_previews_.size() || !page_previews_[i].isNull()) return;
  const qint64 bytes = pixmap_bytes(image.size());
  while (preview_bytes_ + bytes > preview_memory_budget_) {
    int victim = -1;
    int victim_distance = distance_from_view(i);
    for (const auto& [j, preview] : page_previews_.held()) {
      const int d = distance_from_view(int(j));
      if (d > victim_distance) {
        victim = int(j);
        victim_distance = d;
      }
    }
    if (victim < 0) return;  // the page is farther from the view than every kept preview
    preview_bytes_ -= pixmap_bytes(page_previews_[victim].size());
    page_previews_.set(victim, QPixmap());
    emit page_preview_ready(victim);
  }
  page_previews_.set(i, QPixmap::fromImage(image));
  preview_bytes_ += bytes;
}

void PDFController::carry_previews(const PagePictures& previews, const OverlayPageMap& moved) {
  for (const auto& [old, preview] : previews.held()) {
    const std::optional<int> now = moved(int(old));
    if (!now || *now >= page_previews_.size() || !page_previews_[*now].isNull()) continue;
    const qint64 bytes = pixmap_bytes(preview.size());
    if (preview_bytes_ + bytes > preview_memory_budget_) continue;
    page_previews_.set(*now, preview);
    preview_bytes_ += bytes;
  }
}

std::optional<int> PDFController::next_preview_to_render() const {
  if (!worker_usable()) return std::nullopt;
  int best = -1;
  const int count = int(page_previews_.size());
  const auto wanted = [this, count](int i) {
    return i >= 0 && i < count && page_previews_[i].isNull() && page_pixmaps_[i].isNull() &&
           !_render_failed[i] && !_page_missing[i] && !preview_jobs_.count(i) && !thumbnail_jobs_.count(i) &&
           !raster_in_flight(i);
  };
  // The nearest page to the view that wants one (the first of two as near):
  // looked for outwards from the view, not over every page of a long document.
  for (int i = std::max(0, view_first_); i <= std::min(view_last_, count - 1) && best < 0; ++i)
    if (wanted(i)) best = i;
  for (int d = 1; best < 0 && (view_first_ - d >= 0 || view_last_ + d < count); ++d) {
    if (wanted(view_first_ - d))
      best = view_first_ - d;
    else if (wanted(view_last_ + d))
      best = view_last_ + d;
  }
  if (best < 0) return std::nullopt;
  const QSizeF size = _page_sizes[best];
  const int best_distance = distance_from_view(best);
  const QSize preview(PREVIEW_WIDTH,
                      std::max(1, qRound(PREVIEW_WIDTH * size.height() / std::max(1.0, size.width()))));
  if (preview_bytes_ + pixmap_bytes(preview) <= preview_memory_budget_) return best;
  for (const auto& [j, preview] : page_previews_.held())
    if (distance_from_view(int(j)) > best_distance) return best;
  return std::nullopt;
}

std::shared_ptr<PageRasterWorker::Job> PDFController::post_picture(
    int i, int width, std::map<int, std::shared_ptr<PageRasterWorker::Job>>& jobs,
    void (PDFController::*arrived)(int, const std::shared_ptr<PageRasterWorker::Job>&)) {
  if (const auto it = jobs.find(i); it != jobs.end() && it->second) return it->second;
  know_size(i);
  std::shared_ptr<PageRasterWorker::Job>& job = jobs[i];
  job = new_job(i, 0, std::max(1, width));
  // Not one of the view's rasters.
  job->observer = nullptr;
  if (picture_observer_)
    job->observer = [observer = picture_observer_, width](int page, double) { observer(page, width); };
  if (!worker_) worker_ = std::make_unique<PageRasterWorker>();
  worker_->post(job, [this, i, arrived](const std::shared_ptr<PageRasterWorker::Job>& done) {
    QMetaObject::invokeMethod(
        this, [this, i, arrived, done] { platform::guarded("PAGES", [&] { (this->*arrived)(i, done); }); },
        Qt::QueuedConnection);
  });
  return job;
}

bool PDFController::request_preview(int i) {
  if (!worker_usable() || i < 0 || i >= page_previews_.size() || _page_missing[i]) return false;
  post_picture(i, PREVIEW_WIDTH, preview_jobs_, &PDFController::on_preview_finished);
  return true;
}

bool PDFController::request_thumbnail(int i) {
  if (!worker_usable() || i < 0 || i >= page_previews_.size() || _page_missing[i]) return false;
  post_picture(i, thumbnail_size(i).width(), thumbnail_jobs_, &PDFController::on_thumbnail_finished);
  return true;
}

void PDFController::on_preview_finished(int i, const std::shared_ptr<PageRasterWorker::Job>& job) {
  auto it = preview_jobs_.find(i);
  if (it == preview_jobs_.end() || it->second != job) return;  // dropped meanwhile
  preview_jobs_.erase(it);
  if (!job->error.isEmpty()) {
    // What cannot be drawn small cannot be drawn in full either.
    note_render_failure(i, job->error);
  } else if (!job->image.isNull()) {
    store_preview(i, job->image);
  }
  emit page_preview_ready(i);
}

void PDFController::on_thumbnail_finished(int i, const std::shared_ptr<PageRasterWorker::Job>& job) {
  auto it = thumbnail_jobs_.find(i);
  if (it == thumbnail_jobs_.end() || it->second != job) return;
  thumbnail_jobs_.erase(it);
  if (!job->error.isEmpty()) note_render_failure(i, job->error);
  if (job->image.isNull()) {
    emit page_thumbnail_ready(i, QPixmap());
    return;
  }
  if (i < page_previews_.size() && page_previews_[i].isNull()) {
    store_preview(i, preview_of(job->image, PREVIEW_WIDTH));
    emit page_preview_ready(i);
  }
  emit page_thumbnail_ready(i, QPixmap::fromImage(job->image));
}

QPixmap PDFController::thumbnail_from_raster(int i) const {
  if (i < 0 || i >= page_pixmaps_.size() || page_pixmaps_[i].isNull()) return {};
  // Made by the worker with the raster: the window's thread does not shrink it.
  if (auto card = raster_cards_.find(i); card != raster_cards_.end()) {
    QImage image = std::move(card->second);
    raster_cards_.erase(card);
    if (image.size() == thumbnail_size(i)) return QPixmap::fromImage(std::move(image));
  }
  return QPixmap::fromImage(shrunk(page_pixmaps_[i].toImage(), thumbnail_size(i)));
}

void PDFController::release_raster(int i, bool keep_preview) {
  if (page_pixmaps_[i].isNull() && !pages_rendered_[i]) return;
  // The page goes on showing what it holds, small.
  if (keep_preview && i < page_previews_.size() && page_previews_[i].isNull() && !page_pixmaps_[i].isNull())
    store_preview(i, preview_of(page_pixmaps_[i].toImage(), PREVIEW_WIDTH));
  raster_bytes_ -= pixmap_bytes(page_pixmaps_[i].size());
  page_pixmaps_.set(i, QPixmap());
  raster_cards_.erase(i);
  pages_rendered_[i] = false;
  emit raster_released(i);
}

void PDFController::release_all_rasters() {
  // A raster still being drawn would land after this and leave its page marked
  // drawn while its item shows none.
  drop_first_raster_jobs();
  for (int i = 0; i < page_pixmaps_.size(); ++i) release_raster(i, false);
  page_previews_.drop_pictures();
  preview_bytes_ = 0;
}

int PDFController::distance_from_view(int i) const {
  if (i < view_first_) return view_first_ - i;
  if (i > view_last_) return i - view_last_;
  return 0;
}

int PDFController::kept_margin() const {
  return view_pixels_.isEmpty() ? VIEW_MARGIN_PAGES : SHOWN_MARGIN_PAGES;
}

void PDFController::release_rasters_far_from_view(int keep_index) {
  // The view's own budget: rasters far from it go even when bytes are left.
  if (view_pixels_.isEmpty()) return;
  for (int j = 0; j < page_pixmaps_.size(); ++j)
    if (j != keep_index && pages_rendered_[j] && distance_from_view(j) > SHOWN_MARGIN_PAGES)
      release_raster(j);
}

void PDFController::make_room_for(qint64 bytes, int keep_index) {
  release_rasters_far_from_view(keep_index);
  while (raster_bytes_ + bytes > raster_memory_budget_) {
    int victim = -1;
    int victim_distance = kept_margin();  // pages this close to the view are never given up
    for (int j = 0; j < page_pixmaps_.size(); ++j) {
      if (j == keep_index || !pages_rendered_[j]) continue;
      const int d = distance_from_view(j);
      if (d > victim_distance) {
        victim = j;
        victim_distance = d;
      }
    }
    if (victim < 0) return;  // the pages in view always get their rasters
    release_raster(victim);
  }
}

void PDFController::set_view_range(int first, int last) {
  if (first > last) std::swap(first, last);
  view_first_ = std::max(0, first);
  view_last_ = std::max(view_first_, last);
}

bool PDFController::adopt_view_raster(int i, const QPixmap& raster) {
  // Only in place of a raster with less detail: one with more stays for a
  // later zoom, and a placeholder gets its raster from the progressive render.
  if (!doc_ || i < 0 || i >= page_pixmaps_.size() || raster.isNull() ||
      raster.size() != shown_raster_size(i) || page_pixmaps_[i].isNull() ||
      page_pixmaps_[i].width() >= raster.width() || raster_in_flight(i))
    return false;
  store_raster(i, raster, false);
  return true;
}

bool PDFController::has_pending_pages() const {
  return std::any_of(pages_rendered_.begin(), pages_rendered_.end(), [](bool r) { return !r; });
}

std::optional<int> PDFController::next_pending_page() const {
  for (int i = 0; i < pages_rendered_.size(); ++i)
    if (!pages_rendered_[i]) return i;
  return std::nullopt;
}

std::optional<int> PDFController::next_page_to_render() const {
  if (!doc_) return std::nullopt;
  int best = -1;
  int best_distance = 0;
  for (int i = 0; i < pages_rendered_.size(); ++i) {
    if (pages_rendered_[i] || _render_failed[i] || raster_in_flight(i)) continue;
    const int d = distance_from_view(i);
    if (best < 0 || d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  if (best < 0) return std::nullopt;
  // With a view nothing is drawn ahead of what it shows or is about to show.
  if (!view_pixels_.isEmpty()) return best_distance == 0 ? std::optional<int>(best) : std::nullopt;
  if (best_distance <= VIEW_MARGIN_PAGES) return best;
  if (raster_bytes_ + pixmap_bytes(shown_raster_size(best)) <= raster_memory_budget_) return best;
  // Full: go on only when a rendered page farther from the view can give way.
  for (int j = 0; j < pages_rendered_.size(); ++j)
    if (pages_rendered_[j] && distance_from_view(j) > best_distance) return best;
  return std::nullopt;
}

bool PDFController::raster_coming(int i) const {
  return doc_ && !view_pixels_.isEmpty() && i >= 0 && i < pages_rendered_.size() && !pages_rendered_[i] &&
         !_render_failed[i] && !_page_missing[i] && distance_from_view(i) == 0;
}

void PDFController::start_next_page_off_thread() {
  if (!first_rasters_leave_thread() || rasters_in_flight()) return;
  if (const std::optional<int> next = next_page_to_render()) request_first_raster(*next, 0);
}

bool PDFController::render_pending_page(int i) {
  if (!doc_ || i < 0 || i >= pages_rendered_.size() || pages_rendered_[i]) return false;
  know_size(i);
  // The background render never waits: the raster comes by page_raster_ready.
  if (first_rasters_leave_thread()) return request_first_raster(i, 0) && pages_rendered_[i];
  const QPixmap pixmap = _render_page_pixmap(i);
  if (pixmap.isNull()) return false;
  store_raster(i, pixmap);
  return true;
}

bool PDFController::ensure_page_rendered(int i) {
  if (!doc_ || i < 0 || i >= doc_->page_count()) return false;
  if (pages_rendered_.size() <= i) {
    // The lists have not caught up with the document yet: extend them.
    const QSizeF previous = _page_sizes.isEmpty() ? QSizeF(595, 842) : _page_sizes.last();
    while (pages_rendered_.size() <= i) append_page(previous, false, false);
    schedule_size_reads();
  }
  read_page_sizes(i, i);
  if (pages_rendered_[i] || _render_failed[i]) return false;
  if (first_rasters_leave_thread())
    return request_first_raster(i, first_raster_wait_ms_) && pages_rendered_[i];
  return render_pending_page(i);
}

// ---------------------------------------------------------------- first rasters off the window's thread

bool PDFController::worker_usable() const {
  // The worker reads the document's own bytes, whatever its file holds by
  // now; only changes made here since keep it off.
  return first_rasters_off_thread_ && doc_ && doc_.get() == worker_doc_ && doc_->is_pdf() && worker_source_ &&
         doc_->source() == worker_source_ && (opening_ || !has_changes());
}

std::shared_ptr<PageRasterWorker::Job> PDFController::post_open_first_page(
    const std::shared_ptr<const pdf::Source>& source) {
  if (!first_rasters_off_thread_ || view_pixels_.isEmpty() || !source) return nullptr;
  // Drawn at the scale the file's page will have once it is open.
  std::shared_ptr<const pdf::Source> kept_source = std::exchange(worker_source_, source);
  const double kept_scale = max_render_scale_;
  const double kept_ratio = device_pixel_ratio_;
  take_device_pixel_ratio();
  std::shared_ptr<PageRasterWorker::Job> job = post_first_raster(0, 0, view_pixels_.width(), true);
  worker_source_ = kept_source;
  max_render_scale_ = kept_scale;
  device_pixel_ratio_ = kept_ratio;
  return job;
}

void PDFController::begin_open(const QString& file_path) {
  if (early_first_page_) std::exchange(early_first_page_, nullptr)->cancel.cancel();
  early_source_.reset();
  early_open_ = {};
  settle_next_open_later_ = true;
  const QString path = resource_path_ ? resource_path_(file_path) : file_path;
  // A file whose bytes are elsewhere is left to load_pdf, which prepares it first.
  if (path.isEmpty() || !QFileInfo(path).isFile() || !utils::file_has_local_bytes(path)) return;
  // The bytes are read here once; load_pdf opens the same ones.
  try {
    early_source_ = pdf::Source::read_file(path, source_memory_limit_);
  } catch (const std::exception&) {
    return;  // load_pdf says what is wrong
  }
  early_first_page_ = post_open_first_page(early_source_);
  // The document is handed to this thread once its own thread is done with
  // it (a document is used by one thread at a time).
  try {
    early_open_ =
        std::async(std::launch::async, [open = open_source_, source = early_source_] { return open(source); });
  } catch (const std::system_error&) {
    // No thread to spare: load_pdf opens it here.
  }
}

void PDFController::wait_for_early_open() {
  if (!early_open_.valid()) return;
  while (early_open_.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void PDFController::settle_first_rasters() {
  const std::optional<QDeadlineTimer> deadline = std::exchange(first_wait_deadline_, std::nullopt);
  const std::vector<int> pages = std::exchange(first_wait_pages_, {});
  if (!deadline) return;
  // The view may have got its size only now, with the column (a page view
  // shown for this document had none before): a page drawn, or being drawn,
  // for another width is drawn again for the one it is shown at, before the
  // first paint rather than sharpened after it.
  for (int i : pages) aim_first_raster_at_view(i);
  for (int i : pages) {
    auto it = first_jobs_.find(i);
    if (it == first_jobs_.end()) continue;
    const std::shared_ptr<PageRasterWorker::Job> job = it->second;
    job->wait(static_cast<int>(std::max<qint64>(0, deadline->remainingTime())));
    if (take_finished_job(i)) emit page_raster_ready(i);
  }
}

void PDFController::aim_first_raster_at_view(int i) {
  if (!worker_usable() || i < 0 || i >= _page_sizes.size() || _page_missing[i] || _render_failed[i]) return;
  const double wanted = render_scale(i);
  const double width = std::max(1.0, _page_sizes[i].width());
  // The tolerance of the view's own refresh (refresh_pages_in_view).
  const auto aimed_elsewhere = [wanted](double scale) { return std::abs(scale - wanted) > 0.02 * wanted; };
  if (auto it = first_jobs_.find(i); it != first_jobs_.end()) {
    const PageRasterWorker::Job& job = *it->second;
    const double aimed = job.scale > 0 ? job.scale : std::clamp(job.fit_width / width, 0.05, job.max_scale);
    if (!aimed_elsewhere(aimed)) return;
    it->second->cancel.cancel();
    first_jobs_.erase(it);
  } else if (pages_rendered_[i] && !page_pixmaps_[i].isNull()) {
    if (!aimed_elsewhere(page_pixmaps_[i].width() / width)) return;
    release_raster(i, false);
  } else {
    return;
  }
  // The open's first page again without walking the page tree, as it was
  // drawn at first (where the tree was sound).
  const bool unwalked = i == 0 && !doc_->page_counts_mended();
  first_jobs_[i] = post_first_raster(i, wanted, 0, unwalked);
}

bool PDFController::first_rasters_leave_thread() const { return first_rasters_off_thread_ && doc_; }

pdf_text::PdfFindWorker::Source PDFController::find_source() const {
  pdf_text::PdfFindWorker::Source source;
  if (!doc_) return source;
  // The bytes the document was read from, never its file again: another
  // program may have rewritten it since.
  if (worker_source_ && doc_.get() == worker_doc_ && doc_->source() == worker_source_ && !has_changes()) {
    source.document = worker_source_;
    return source;
  }
  // Without compression or clean-up: a plain copy is written fastest.
  if (doc_->is_pdf()) source.bytes = doc_->save_to_bytes(pdf::SaveOptions{0, false, false, {}, {}});
  return source;
}

bool PDFController::raster_in_flight(int i) const { return first_jobs_.count(i) > 0; }

std::shared_ptr<PageRasterWorker::Job> PDFController::new_job(int i, double scale, int fit_width) const {
  auto job = std::make_shared<PageRasterWorker::Job>();
  job->source = worker_source_;
  job->page = i;
  job->scale = scale;
  job->fit_width = fit_width;
  job->max_scale = max_render_scale_;
  job->limit = time_limit(render_time_limit_ms_);
  job->memory = memory_limit();
  job->observer = render_observer_;
  return job;
}

std::shared_ptr<PageRasterWorker::Job> PDFController::post_first_raster(int i, double scale, int fit_width,
                                                                        bool unwalked,
                                                                        pdf::PageDrawing drawing) {
  std::shared_ptr<PageRasterWorker::Job> job = new_job(i, scale, fit_width);
  job->unwalked = unwalked;
  job->drawing = std::move(drawing);
  // The open's first page goes on screen without waiting for its preview or card.
  if (!unwalked) {
    job->preview_width = PREVIEW_WIDTH;
    job->card_size = thumbnail_size(i);
  }
  if (!worker_) worker_ = std::make_unique<PageRasterWorker>();
  worker_->post(job, [this, i](const std::shared_ptr<PageRasterWorker::Job>& done) {
    QMetaObject::invokeMethod(
        this, [this, i, done] { platform::guarded("PAGES", [&] { on_first_raster_finished(i, done); }); },
        Qt::QueuedConnection);
  });
  return job;
}

std::shared_ptr<PageRasterWorker::Job> PDFController::draw_off_thread(
    int i, double scale, std::function<void(const std::shared_ptr<PageRasterWorker::Job>&)> done) {
  if (!worker_usable() || i < 0 || i >= _page_missing.size() || _page_missing[i] || !(scale > 0))
    return nullptr;
  std::shared_ptr<PageRasterWorker::Job> job = new_job(i, scale, 0);
  if (!worker_) worker_ = std::make_unique<PageRasterWorker>();
  worker_->post(job, [this, done](const std::shared_ptr<PageRasterWorker::Job>& finished) {
    QMetaObject::invokeMethod(
        this, [done, finished] { platform::guarded("PAGES", [&] { done(finished); }); },
        Qt::QueuedConnection);
  });
  return job;
}

bool PDFController::request_first_raster(int i, int wait_ms) {
  know_size(i);
  std::shared_ptr<PageRasterWorker::Job> kept;
  if (auto it = first_jobs_.find(i); it != first_jobs_.end()) kept = it->second;
  // A page the view waits for goes before the background's pictures: the one
  // being drawn stops (it is asked for again later).
  if (!kept && wait_ms > 0) {
    for (auto* jobs : {&preview_jobs_, &thumbnail_jobs_})
      for (auto& [page, job] : *jobs) job->cancel.cancel();
  }
  if (!kept && worker_usable()) kept = first_jobs_[i] = post_first_raster(i, render_scale(i), 0);
  if (!kept) {
    // A document that is not its file's (changed, or built in memory): the
    // page is recorded here, from the document as it is, and drawn there.
    if (i < 0 || i >= _page_missing.size() || _page_missing[i]) return false;
    pdf::PageDrawing drawing = record_drawing(i);
    if (drawing.is_null()) return true;  // the page failed
    kept = first_jobs_[i] = post_first_raster(i, render_scale(i), 0, false, std::move(drawing));
  }
  kept->wait(wait_ms);
  return take_finished_job(i);
}

// True when the page has its raster or failed; the job is gone once done.
bool PDFController::take_finished_job(int i) {
  auto it = first_jobs_.find(i);
  if (it == first_jobs_.end() || !it->second->done()) return false;
  const std::shared_ptr<PageRasterWorker::Job> job = it->second;
  first_jobs_.erase(it);
  // A raster from the file counts while the document is still the file's; one
  // from a drawing counts while its job is kept (a change of pages drops it).
  if (i < 0 || i >= pages_rendered_.size() || (job->drawing.is_null() && !worker_usable())) return false;
  if (pages_rendered_[i]) return true;
  if (!job->error.isEmpty()) {
    note_render_failure(i, job->error);
    return true;
  }
  if (job->image.isNull()) return false;
  store_preview(i, job->preview);
  store_raster(i, QPixmap::fromImage(std::move(job->image)), false);
  if (!job->card.isNull()) raster_cards_[i] = std::move(job->card);
  return true;
}

void PDFController::on_first_raster_finished(int i, const std::shared_ptr<PageRasterWorker::Job>& job) {
  // Told also when the raster was taken already (a move to the page waited
  // for it): the background render may be waiting for it.
  auto it = first_jobs_.find(i);
  if (it != first_jobs_.end() && it->second == job) take_finished_job(i);
  emit page_raster_ready(i);
}

void PDFController::drop_first_raster_jobs() {
  raster_cards_.clear();
  if (!preview_jobs_.empty() || !thumbnail_jobs_.empty()) {
    std::vector<int> thumbnails;
    for (auto& [page, job] : thumbnail_jobs_) thumbnails.push_back(page);
    for (auto* jobs : {&preview_jobs_, &thumbnail_jobs_}) {
      for (auto& [page, job] : *jobs) job->cancel.cancel();
      jobs->clear();
    }
    // Their cards are asked for again; whoever waits goes on.
    for (int page : thumbnails) emit page_thumbnail_ready(page, QPixmap());
    emit page_preview_ready(-1);
  }
  if (first_jobs_.empty()) return;
  for (auto& [page, job] : first_jobs_) job->cancel.cancel();
  first_jobs_.clear();
  // Whoever waits for them goes on.
  emit page_raster_ready(-1);
}

pdf::PageDrawing PDFController::page_drawing(int i) {
  if (!doc_ || i < 0 || i >= _render_failed.size()) return {};
  know_size(i);
  if (_page_missing[i]) return {};
  for (qsizetype k = 0; k < drawings_.size(); ++k) {
    if (drawings_[k].first != i) continue;
    auto kept = drawings_.takeAt(k);
    drawings_.append(kept);
    return kept.second;
  }
  const pdf::PageDrawing drawing = record_drawing(i);
  if (drawing.is_null()) return {};
  // A few pages: those in view, whose zoom may change again.
  constexpr qsizetype kKept = 6;
  if (drawings_.size() >= kKept) drawings_.removeFirst();
  drawings_.append({i, drawing});
  return drawing;
}

void PDFController::note_render_failure(int i, const QString& message) {
  if (i < 0 || i >= _render_failed.size()) return;
  _render_failed[i] = true;
  platform::log("PDF", QStringLiteral("page %1 not drawn: %2").arg(i + 1).arg(message));
}

QPixmap PDFController::render_page_for_output(int i) {
  if (!doc_ || i < 0 || i >= doc_->page_count()) return {};
  // A raster drawn smaller for the view is not good enough for paper.
  if (i < page_pixmaps_.size() && pages_rendered_[i] && page_pixmaps_[i].size() == raster_size(i))
    return page_pixmaps_[i];
  QImage image = render_image(i, max_render_scale_, PRINT_RENDER_TIME_LIMIT_MS);
  apply_ink_lut(image);
  return QPixmap::fromImage(std::move(image));
}

QSize PDFController::thumbnail_size(int i, int max_width) const {
  // The page lists follow the document; counting its pages costs a look at its page tree.
  if (!doc_ || i < 0 || (i >= _page_sizes.size() && i >= doc_->page_count())) return {};
  const QSizeF size = i < _page_sizes.size() ? _page_sizes[i] : doc_->page_size(i);
  const double scale =
      thumbnail_scale(size.width(), max_width > 0 ? max_width : THUMB_MAX_WIDTH, device_pixel_ratio_);
  return raster_size_for(size, scale);
}

QPixmap PDFController::render_thumbnail_pixmap(int i, int max_width) {
  if (!doc_ || i < 0 || i >= doc_->page_count()) return {};
  know_size(i);
  const QSizeF size = i < _page_sizes.size() ? _page_sizes[i] : doc_->page_size(i);
  const double scale =
      thumbnail_scale(size.width(), max_width > 0 ? max_width : THUMB_MAX_WIDTH, device_pixel_ratio_);
  QImage image;
  if (i < _page_missing.size() && _page_missing[i]) return {};
  if (picture_observer_) picture_observer_(i, raster_size_for(size, scale).width());
  try {
    image = render_image(i, scale, render_time_limit_ms_);
  } catch (const pdf::Error&) {
    return {};  // the card keeps its blank image
  }
  return QPixmap::fromImage(std::move(image));
}

// ---------------------------------------------------------------- changes

void PDFController::reload_all_pages() {
  load_page_pixmaps();
  if (app_) app_->display_all_pages();
}

void PDFController::edit_pages(const std::function<void(pdf::Document&)>& edit) {
  if (!doc_) throw ValueError(QStringLiteral("No open document"));
  edit(*doc_);
}

void PDFController::replace_document(std::unique_ptr<pdf::Document> replacement) {
  if (!replacement) throw ValueError(QStringLiteral("No document to show"));
  std::unique_ptr<pdf::Document> old = std::exchange(doc_, std::move(replacement));
  if (old) {
    try {
      old->close();
    } catch (...) {
    }
  }
}

QString PDFController::save_with_overlays(QGraphicsScene* scene, const QList<QRectF>& page_rects,
                                          const QString& path, const QList<QSize>& raster_sizes,
                                          int* left_out, const std::function<bool()>& before_rename) {
  return save_document_with_overlays(doc_, scene, page_rects, path, raster_sizes, left_out, before_rename,
                                     source_memory_limit_);
}

void PDFController::delete_page(int i) {
  if (!doc_ || i < 0 || i >= doc_->page_count()) throw ValueError(QStringLiteral("Invalid page index"));
  doc_->delete_page(i);
  drop_first_raster_jobs();
  drawings_.clear();
  if (i < page_pixmaps_.size()) {
    if (!page_pixmaps_[i].isNull()) raster_bytes_ -= pixmap_bytes(page_pixmaps_[i].size());
    page_pixmaps_.removeAt(i);
  }
  if (i < pages_rendered_.size()) pages_rendered_.removeAt(i);
  if (i < page_previews_.size()) {
    if (!page_previews_[i].isNull()) preview_bytes_ -= pixmap_bytes(page_previews_[i].size());
    page_previews_.removeAt(i);
  }
  if (i < _page_raster_sizes.size()) _page_raster_sizes.removeAt(i);
  if (i < _page_sizes.size()) _page_sizes.removeAt(i);
  if (i < _size_known.size()) {
    if (!_size_known[i]) --sizes_unread_;
    _size_known.removeAt(i);
    if (i < size_cursor_) --size_cursor_;
  }
  // The layout after a deletion takes every size as it stands.
  resized_pages_.clear();
  if (i < _render_failed.size()) _render_failed.removeAt(i);
  if (i < _page_missing.size()) _page_missing.removeAt(i);
  if (!current_path_.isEmpty()) original_path_ = current_path_;
  set_changed(true);
}

void PDFController::close() {
  const bool held = doc_ != nullptr;
  drop_first_raster_jobs();
  if (worker_) worker_->forget_document();
  worker_source_.reset();
  worker_doc_ = nullptr;
  std::unique_ptr<pdf::Document> old = std::move(doc_);
  if (old) {
    document_serial_ = next_document_serial();
    try {
      old->close();
    } catch (...) {
    }
  }
  reset_rasters();
  view_first_ = view_last_ = 0;
  set_file_paths({});
  file_stamp_ = FileStamp();
  set_changed(false);
  if (held) emit closed();
}
