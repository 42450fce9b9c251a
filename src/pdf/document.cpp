// Opening, page structure, rendering and saving.
#include "pdf/document.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "pdf/internal.h"
#include "pdf/page_drawing.h"
#include "pdf/spare_memory.h"
#include "platform/disk_full.h"
#include "platform/format_rules.h"
#include "platform/paths.h"

namespace pdf {

using detail::from_fz;
using detail::run;

Document::Document(fz_document* doc, QString source_path) : doc_(doc), source_path_(std::move(source_path)) {
  pdf_ = doc_ ? pdf_specifics(context(), doc_) : nullptr;
}

Document::~Document() { close(); }

Document::Document(Document&& other) noexcept
    : doc_(std::exchange(other.doc_, nullptr)),
      pdf_(std::exchange(other.pdf_, nullptr)),
      source_path_(std::move(other.source_path_)),
      owns_source_(std::exchange(other.owns_source_, false)),
      source_(std::move(other.source_)),
      head_stream_(std::exchange(other.head_stream_, 0)),
      tail_streams_(std::move(other.tail_streams_)),
      helvetica_(std::exchange(other.helvetica_, 0)),
      search_texts_(std::move(other.search_texts_)),
      search_hits_(std::move(other.search_hits_)),
      search_text_reads_(std::exchange(other.search_text_reads_, 0)),
      page_objects_(std::exchange(other.page_objects_, {})),
      page_objects_read_(std::exchange(other.page_objects_read_, false)),
      page_tree_walks_(std::exchange(other.page_tree_walks_, 0)),
      page_counts_mended_(std::exchange(other.page_counts_mended_, false)) {
  other.pages_changed();
}

Document& Document::operator=(Document&& other) noexcept {
  if (this != &other) {
    close();
    doc_ = std::exchange(other.doc_, nullptr);
    pdf_ = std::exchange(other.pdf_, nullptr);
    source_path_ = std::move(other.source_path_);
    owns_source_ = std::exchange(other.owns_source_, false);
    source_ = std::move(other.source_);
    head_stream_ = std::exchange(other.head_stream_, 0);
    tail_streams_ = std::move(other.tail_streams_);
    helvetica_ = std::exchange(other.helvetica_, 0);
    search_texts_ = std::move(other.search_texts_);
    search_hits_ = std::move(other.search_hits_);
    search_text_reads_ = std::exchange(other.search_text_reads_, 0);
    page_objects_ = std::exchange(other.page_objects_, {});
    page_objects_read_ = std::exchange(other.page_objects_read_, false);
    page_tree_walks_ = std::exchange(other.page_tree_walks_, 0);
    page_counts_mended_ = std::exchange(other.page_counts_mended_, false);
    other.pages_changed();
  }
  return *this;
}

void Document::forget_drawing_state() const {
  // A renumbering save moves objects: the page list is read again.
  page_tree_changed();
  head_stream_ = 0;
  tail_streams_.clear();
  helvetica_ = 0;
}

void Document::pages_changed() const {
  search_texts_.clear();
  search_hits_.clear();
}

void Document::close() {
  pages_changed();
  page_tree_changed();
  fz_document* doc = std::exchange(doc_, nullptr);
  pdf_ = nullptr;
  const QString source = std::exchange(source_path_, QString());
  const bool remove_source = std::exchange(owns_source_, false);
  forget_drawing_state();
  if (doc) fz_drop_document(context(), doc);
  // Only once MuPDF has let go of its bytes.
  source_.reset();
  if (remove_source) QFile::remove(source);
}

namespace {

[[noreturn]] void throw_memory_limit(size_t limit) {
  // MuPDF keeps what it could decode of a refused image (padded with blank
  // rows) in its store; drop it, or the next render would show that as the page.
  fz_empty_store(context());
  throw MemoryLimitError(QStringLiteral("page render needs more than %1 MB of memory").arg(limit >> 20));
}

// Loads a page and its bounds; a failure under the memory ceiling says so.
PageHandle load_bounded_page(fz_context* ctx, fz_document* doc, int page,
                             const std::optional<MemoryCeiling>& ceiling, MemoryLimit memory_limit,
                             fz_rect* bounds) {
  fz_page* raw = nullptr;
  const bool loaded = detail::attempt(
      ctx,
      [&] {
        raw = fz_load_page(ctx, doc, page);
        *bounds = fz_bound_page(ctx, raw);
      },
      [] {});
  PageHandle pg(raw);
  if (!loaded) {
    if (ceiling && ceiling->exceeded) throw_memory_limit(*memory_limit);
    throw_caught(ctx);
  }
  return pg;
}

struct PageTreeFrame {
  pdf_obj* node;
  int next;
  int first_leaf;
};

// Walks the page tree from root in page order without recursion, at most 64
// levels deep: leaf(page object) for each page, left(node, pages under it) as
// each node is done. Throws (MuPDF's way) for a tree too deep; the caller owns
// stack and frees it whatever happens.
template <typename Leaf, typename Left>
void walk_page_tree(fz_context* ctx, pdf_obj* root, detail::PodList<PageTreeFrame>& stack, Leaf&& leaf,
                    Left&& left) {
  int leaves = 0;
  detail::push(ctx, stack, PageTreeFrame{root, 0, 0});
  while (stack.len > 0) {
    const int top = stack.len - 1;
    pdf_obj* kids = pdf_dict_get(ctx, stack.items[top].node, PDF_NAME(Kids));
    if (stack.items[top].next >= pdf_array_len(ctx, kids)) {
      left(stack.items[top].node, leaves - stack.items[top].first_leaf);
      --stack.len;
      continue;
    }
    pdf_obj* kid = pdf_array_get(ctx, kids, stack.items[top].next++);
    if (pdf_is_indirect(ctx, kid) && !pdf_is_dict(ctx, kid))
      detail::mend_deeply_nested_object(ctx, pdf_get_indirect_document(ctx, kid), pdf_to_num(ctx, kid));
    pdf_obj* type = pdf_dict_get(ctx, kid, PDF_NAME(Type));
    const bool node = pdf_name_eq(ctx, type, PDF_NAME(Pages)) ||
                      (!pdf_name_eq(ctx, type, PDF_NAME(Page)) &&
                       pdf_is_array(ctx, pdf_dict_get(ctx, kid, PDF_NAME(Kids))));
    if (node) {
      if (stack.len >= 64) fz_throw(ctx, FZ_ERROR_GENERIC, "page tree too deep");
      detail::push(ctx, stack, PageTreeFrame{kid, 0, leaves});
    } else {
      leaf(kid);
      ++leaves;
    }
  }
}

// A page tree whose /Count claims more pages than its kids hold would have
// every reader allocate, look up and lay out pages that are not there (a 1 KB
// file claiming 100,000 pages). When one walk of the tree reaches fewer leaves
// than claimed, each node's /Count is set to what it holds, so MuPDF and
// everything above it count the pages that exist. A tree the walk cannot take
// (a cycle, too deep, more leaves than claimed) is left to the per-page lookups.
// The walk's leaves, in page order, go to pages (whatever the walk reached;
// walked says whether it took the whole tree). True when it changed a count.
bool trust_reachable_pages(fz_context* ctx, pdf_document* pdf, detail::PodList<pdf_obj*>& pages,
                           bool& walked) {
  struct NodeCount {
    pdf_obj* node;
    int leaves;
  };
  detail::PodList<PageTreeFrame> stack;
  detail::PodList<NodeCount> counts;
  int claimed = 0;
  int leaves = 0;
  walked = detail::attempt(
      ctx,
      [&] {
        pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, pdf), "Root/Pages");
        claimed = pdf_to_int(ctx, pdf_dict_get(ctx, root, PDF_NAME(Count)));
        if (!pdf_is_dict(ctx, root) || claimed <= 0) fz_throw(ctx, FZ_ERROR_GENERIC, "no page tree");
        walk_page_tree(
            ctx, root, stack,
            [&](pdf_obj* kid) {
              if (++leaves > claimed) fz_throw(ctx, FZ_ERROR_GENERIC, "more pages than counted");
              detail::push(ctx, pages, kid);
            },
            [&](pdf_obj* node, int under) {
              detail::push(ctx, counts, NodeCount{node, under});
            });
      },
      [] {});
  bool repaired = false;
  if (walked && leaves > 0 && leaves < claimed) {
    NodeCount* items = counts.items;
    const int n = counts.len;
    repaired = true;
    detail::attempt(
        ctx,
        [&] {
          for (int i = 0; i < n; ++i)
            if (pdf_dict_get_int(ctx, items[i].node, PDF_NAME(Count)) != items[i].leaves)
              pdf_dict_put_int(ctx, items[i].node, PDF_NAME(Count), items[i].leaves);
        },
        [] {});
  }
  fz_free(ctx, stack.items);
  fz_free(ctx, counts.items);
  return repaired;
}

}  // namespace

void Document::page_tree_changed() const {
  if (!page_objects_.empty()) {
    fz_context* ctx = context();
    for (pdf_obj* obj : page_objects_) pdf_drop_obj(ctx, obj);
  }
  page_objects_.clear();
  page_objects_read_ = false;
}

void Document::read_page_objects() const {
  if (page_objects_read_ || !pdf_) return;
  page_tree_changed();
  ++page_tree_walks_;
  fz_context* ctx = context();
  const int count = page_count();
  detail::PodList<pdf_obj*> leaves;
  detail::PodList<PageTreeFrame> stack;
  pdf_document* pdf = pdf_;
  const bool walked = detail::attempt(
      ctx,
      [&] {
        walk_page_tree(
            ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, pdf), "Root/Pages"), stack,
            [&](pdf_obj* kid) {
              if (leaves.len >= count) fz_throw(ctx, FZ_ERROR_GENERIC, "more pages than counted");
              detail::push(ctx, leaves, kid);
            },
            [](pdf_obj*, int) {});
      },
      [] {});
  // A tree the walk cannot take (kids that do not add up, a cycle) is left
  // to MuPDF's lookup page by page.
  if (walked && leaves.len == count) {
    page_objects_.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) page_objects_.push_back(pdf_keep_obj(ctx, leaves.items[i]));
  }
  fz_free(ctx, leaves.items);
  fz_free(ctx, stack.items);
  page_objects_read_ = true;
}

pdf_obj* Document::page_obj(fz_context* ctx, int page) const {
  if (page_objects_read_ && page >= 0 && static_cast<size_t>(page) < page_objects_.size())
    return page_objects_[static_cast<size_t>(page)];
  return pdf_lookup_page_obj(ctx, pdf_, page);
}

detail::PageObjects Document::page_objects() const {
  read_page_objects();
  detail::PageObjects pages;
  pages.items = page_objects_.data();
  pages.len = static_cast<int>(page_objects_.size());
  pages.count = page_count();
  return pages;
}

bool Document::append_page_object(fz_context* ctx, pdf_obj* pageref) {
  read_page_objects();
  if (page_objects_.empty() || static_cast<int>(page_objects_.size()) != page_count()) return false;
  pdf_obj* last = page_objects_.back();
  const int last_num = pdf_to_num(ctx, last);
  bool appended = false;
  run(ctx, [&] {
    pdf_obj* parent = pdf_dict_get(ctx, last, PDF_NAME(Parent));
    pdf_obj* kids = pdf_dict_get(ctx, parent, PDF_NAME(Kids));
    int at = -1;
    for (int k = pdf_array_len(ctx, kids) - 1; k >= 0 && at < 0; --k) {
      pdf_obj* kid = pdf_array_get(ctx, kids, k);
      if (kid == last || (last_num > 0 && pdf_to_num(ctx, kid) == last_num)) at = k;
    }
    if (at < 0) return;
    pdf_array_insert(ctx, kids, pageref, at + 1);
    pdf_dict_put(ctx, pageref, PDF_NAME(Parent), parent);
    int depth = 0;
    for (pdf_obj* node = parent; node && depth < 64;
         node = pdf_dict_get(ctx, node, PDF_NAME(Parent)), ++depth)
      pdf_dict_put_int(ctx, node, PDF_NAME(Count), pdf_dict_get_int(ctx, node, PDF_NAME(Count)) + 1);
    appended = true;
  });
  if (appended) page_objects_.push_back(pdf_keep_obj(ctx, pageref));
  return appended;
}

namespace {

// Page images come from a small pool of buffers that keeps the ones given
// back: a fresh 8 MB block costs a page fault per 4 KB the first time it is
// written, which was most of the cost of drawing a text page. The image hands
// its buffer back when its last copy (a pixmap's, say) goes, on any thread.
class RasterPool {
 public:
  static constexpr size_t kKeptBytes = size_t(48) << 20;

  static RasterPool& instance() {
    static RasterPool* pool = new RasterPool;  // never destroyed: images may outlive statics
    return *pool;
  }

  unsigned char* take(size_t bytes) {
    {
      std::lock_guard lock(mutex_);
      for (auto it = free_.begin(); it != free_.end(); ++it) {
        if (it->bytes == bytes) {
          unsigned char* data = it->data;
          kept_ -= bytes;
          free_.erase(it);
          return data;
        }
      }
    }
    return static_cast<unsigned char*>(std::malloc(bytes));
  }

  size_t kept() {
    std::lock_guard lock(mutex_);
    return kept_;
  }

  void release() {
    std::vector<Buffer> spare;
    {
      std::lock_guard lock(mutex_);
      spare.swap(free_);
      kept_ = 0;
    }
    for (const Buffer& buffer : spare) std::free(buffer.data);
  }

  void give_back(unsigned char* data, size_t bytes) {
    std::lock_guard lock(mutex_);
    if (bytes > kKeptBytes / 2) {
      std::free(data);
      return;
    }
    // The oldest go first when the pool is full.
    while (!free_.empty() && kept_ + bytes > kKeptBytes) {
      std::free(free_.front().data);
      kept_ -= free_.front().bytes;
      free_.erase(free_.begin());
    }
    free_.push_back({data, bytes});
    kept_ += bytes;
  }

 private:
  struct Buffer {
    unsigned char* data;
    size_t bytes;
  };
  std::mutex mutex_;
  std::vector<Buffer> free_;
  size_t kept_ = 0;
};

struct PooledRaster {
  unsigned char* data;
  size_t bytes;
};

void return_raster(void* info) {
  auto* raster = static_cast<PooledRaster*>(info);
  RasterPool::instance().give_back(raster->data, raster->bytes);
  delete raster;
}

// An image of w x h pixels in format over a pooled buffer (null when no memory).
QImage pooled_image(int w, int h, QImage::Format format) {
  const int depth = format == QImage::Format_RGB32 ? 4 : 3;
  const qsizetype stride = ((qsizetype(w) * depth + 3) / 4) * 4;
  const size_t bytes = size_t(stride) * size_t(h);
  unsigned char* data = RasterPool::instance().take(bytes);
  if (!data) return {};
  auto* info = new PooledRaster{data, bytes};
  QImage image(data, w, h, stride, format, return_raster, info);
  if (image.isNull()) return_raster(info);
  return image;
}

}  // namespace

// A protected file opens in MuPDF but cannot be read without its password.
// The walk of the page tree that mends its counts (walk false: none) also
// gives the page list, so nothing walks the tree again for it.
void Document::check_opened(bool walk) {
  fz_context* ctx = context();
  fz_document* raw = doc_;
  int needs = 0;
  run(ctx, [&] { needs = fz_needs_password(ctx, raw); });
  if (needs) throw Error(QStringLiteral("cannot open document: it is encrypted and needs a password"));
  pdf_document* pdf = pdf_;
  if (pdf && walk) {
    detail::PodList<pdf_obj*> leaves;
    bool walked = false;
    page_counts_mended_ = trust_reachable_pages(ctx, pdf, leaves, walked);
    ++page_tree_walks_;
    page_tree_changed();
    // A tree the walk cannot take is looked up page by page (walking it again
    // would end the same way).
    int count = -1;
    try {
      if (walked) count = page_count();
    } catch (const Error&) {
    }
    if (count >= 0 && leaves.len == count) {
      page_objects_.reserve(static_cast<size_t>(count));
      for (int i = 0; i < count; ++i) page_objects_.push_back(pdf_keep_obj(ctx, leaves.items[i]));
    }
    fz_free(ctx, leaves.items);
    page_objects_read_ = true;
    return;
  }
  // Without the walk (which mends what it passes), the first page's object is
  // mended here when it is nested too deeply to read: MuPDF would show an
  // empty page in its place.
  if (pdf)
    detail::attempt(
        ctx,
        [&] {
          pdf_obj* first = pdf_lookup_page_obj(ctx, pdf, 0);
          if (pdf_is_indirect(ctx, first) && !pdf_is_dict(ctx, first))
            detail::mend_deeply_nested_object(ctx, pdf, pdf_to_num(ctx, first));
        },
        [] {});
}

Document Document::open_path(const QString& path, bool walk) {
  fz_context* ctx = context();
  const QByteArray name = QFile::encodeName(path);
  const char* cname = name.constData();
  fz_document* raw = nullptr;
  run(ctx, [&] { raw = fz_open_document(ctx, cname); });
  Document doc(raw, platform::resolve_path(path));
  doc.check_opened(walk);
  return doc;
}

Document Document::open_file(const QString& path) { return open_path(path, true); }

Document Document::open_file_unwalked(const QString& path) { return open_path(path, false); }

Document Document::open_bytes(const QByteArray& bytes) {
  fz_context* ctx = context();
  const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.constData());
  const size_t size = static_cast<size_t>(bytes.size());
  fz_document* raw = nullptr;
  fz_buffer* buf = nullptr;
  fz_stream* stm = nullptr;
  run(
      ctx,
      [&] {
        // The stream reads from its own copy, so the caller's bytes may go away.
        buf = fz_new_buffer_from_copied_data(ctx, data, size);
        stm = fz_open_buffer(ctx, buf);
        raw = fz_open_document_with_stream(ctx, "application/pdf", stm);
      },
      [&] {
        fz_drop_stream(ctx, stm);
        fz_drop_buffer(ctx, buf);
      });
  Document doc(raw, QString());
  doc.check_opened(true);
  return doc;
}

namespace {

// A stream over a Source read in place: every refill goes through its checked
// read, so a file rewritten since it was read stops the document's reads.
struct PlaceStream {
  std::shared_ptr<const Source> source;
  QByteArray changed_message;
  unsigned char buffer[64 * 1024];
};

int place_next(fz_context* ctx, fz_stream* stm, size_t) {
  auto* state = static_cast<PlaceStream*>(stm->state);
  const qint64 n =
      state->source->read_at(stm->pos, reinterpret_cast<char*>(state->buffer), sizeof(state->buffer));
  if (n == Source::CHANGED) fz_throw(ctx, FZ_ERROR_GENERIC, "%s", state->changed_message.constData());
  if (n < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot read the file: %s", std::strerror(errno));
  if (n == 0) return EOF;
  stm->rp = state->buffer;
  stm->wp = state->buffer + n;
  stm->pos += n;
  return *stm->rp++;
}

void place_seek(fz_context*, fz_stream* stm, int64_t offset, int whence) {
  auto* state = static_cast<PlaceStream*>(stm->state);
  const int64_t size = state->source->size();
  if (whence == SEEK_END) offset += size;
  if (whence == SEEK_CUR) offset += stm->pos;
  stm->pos = std::clamp<int64_t>(offset, 0, size);
  stm->rp = stm->wp = state->buffer;
}

void place_drop(fz_context*, void* state) { delete static_cast<PlaceStream*>(state); }

}  // namespace

QString Document::source_changed_message(const QString& path) {
  return QStringLiteral(
             "The file %1 was changed by another program after it was opened here; "
             "this document can no longer be read from it")
      .arg(path);
}

void Document::check_source_intact() const {
  if (source_ && !source_->intact())
    throw SourceChangedError(source_changed_message(source_->path()), source_->path());
}

Document Document::open_source(std::shared_ptr<const Source> source, bool walk) {
  if (!source) throw Error(QStringLiteral("no document source"));
  if (source->in_place()) {
    fz_context* ctx = context();
    auto* state = new PlaceStream{source, source_changed_message(source->path()).toUtf8(), {}};
    fz_document* raw = nullptr;
    fz_stream* stm = nullptr;
    run(
        ctx,
        [&] {
          // The stream owns its state from here (dropped with it, or at once when it cannot be made).
          stm = fz_new_stream(ctx, state, place_next, place_drop);
          stm->seek = place_seek;
          raw = fz_open_document_with_stream(ctx, "application/pdf", stm);
        },
        [&] { fz_drop_stream(ctx, stm); });
    Document doc(raw, QString());
    doc.source_ = std::move(source);
    doc.check_opened(walk);
    doc.check_source_intact();
    return doc;
  }
  if (!source->in_memory()) {
    // A private copy nobody else writes: MuPDF may read it lazily.
    Document doc = open_path(source->copy_path(), walk);
    doc.source_ = std::move(source);
    return doc;
  }
  fz_context* ctx = context();
  const QByteArray& bytes = source->bytes();
  const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.constData());
  const size_t size = static_cast<size_t>(bytes.size());
  fz_document* raw = nullptr;
  fz_stream* stm = nullptr;
  run(
      ctx,
      [&] {
        // Read in place: the Source lives as long as the document.
        stm = fz_open_memory(ctx, data, size);
        raw = fz_open_document_with_stream(ctx, "application/pdf", stm);
      },
      [&] { fz_drop_stream(ctx, stm); });
  Document doc(raw, QString());
  doc.source_ = std::move(source);
  doc.check_opened(walk);
  return doc;
}

Document Document::new_document() {
  fz_context* ctx = context();
  pdf_document* raw = nullptr;
  run(ctx, [&] { raw = pdf_create_document(ctx); });
  return Document(reinterpret_cast<fz_document*>(raw), QString());
}

pdf_document* Document::require_pdf() const {
  if (!doc_) throw Error(QStringLiteral("no open document"));
  if (!pdf_) throw Error(QStringLiteral("document is not a PDF"));
  return pdf_;
}

void Document::check_page(int page) const {
  if (!doc_) throw Error(QStringLiteral("no open document"));
  const int count = page_count();
  if (page < 0 || page >= count)
    throw Error(QStringLiteral("page index %1 out of range (0..%2)").arg(page).arg(count - 1));
}

int Document::page_count() const {
  if (!doc_) return 0;
  fz_context* ctx = context();
  int count = 0;
  run(ctx, [&] { count = fz_count_pages(ctx, doc_); });
  return count;
}

QRectF Document::page_bounds(int page) const {
  check_page(page);
  fz_context* ctx = context();
  if (pdf_) {
    // What loading the page would give (its MediaBox through the page's
    // transform), read from the page object alone.
    read_page_objects();
    fz_rect bounds = fz_empty_rect;
    run(ctx, [&] {
      pdf_obj* pageobj = page_obj(ctx, page);
      if (!pdf_is_dict(ctx, pageobj)) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot find page %d", page + 1);
      fz_rect mediabox;
      fz_matrix ctm;
      pdf_page_obj_transform(ctx, pageobj, &mediabox, &ctm);
      bounds = fz_transform_rect(mediabox, ctm);
    });
    return from_fz(bounds);
  }
  fz_page* pg = nullptr;
  fz_rect bounds = fz_empty_rect;
  run(
      ctx,
      [&] {
        pg = fz_load_page(ctx, doc_, page);
        bounds = fz_bound_page(ctx, pg);
      },
      [&] { fz_drop_page(ctx, pg); });
  return from_fz(bounds);
}

QSizeF Document::page_size(int page) const { return page_bounds(page).size(); }

int Document::page_rotation(int page) const {
  check_page(page);
  fz_context* ctx = context();
  if (!pdf_) return 0;
  int rotate = 0;
  read_page_objects();
  run(ctx, [&] {
    pdf_obj* pageobj = page_obj(ctx, page);
    rotate = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, pageobj, PDF_NAME(Rotate)));
  });
  return static_cast<int>(platform::floor_mod(static_cast<int64_t>(rotate), 360));
}

std::vector<std::optional<QSizeF>> Document::page_sizes() const { return page_sizes(0, page_count()); }

bool Document::page_tree_walkable() const {
  if (!pdf_) return false;
  read_page_objects();
  return static_cast<int>(page_objects_.size()) == page_count();
}

std::vector<std::optional<QSizeF>> Document::page_sizes(int first, int count) const {
  const int pages = page_count();
  first = std::clamp(first, 0, pages);
  count = std::clamp(count, 0, pages - first);
  std::vector<std::optional<QSizeF>> sizes(static_cast<size_t>(count));
  if (sizes.empty()) return sizes;
  fz_context* ctx = context();
  if (!pdf_) {
    // Other formats have no page objects to read: load each page.
    for (size_t i = 0; i < sizes.size(); ++i) {
      try {
        sizes[i] = page_size(first + static_cast<int>(i));
      } catch (const Error&) {
      }
    }
    return sizes;
  }
  // Every page object from the page list (one walk of the tree). A tree the
  // walk cannot take is looked up page by page instead, as loading a page
  // would, so one bad branch costs only its own pages.
  read_page_objects();
  std::vector<fz_rect> rects(sizes.size(), fz_empty_rect);
  std::vector<char> found(sizes.size(), 0);
  fz_rect* rect_of = rects.data();
  char* found_of = found.data();
  for (int i = 0; i < count; ++i) {
    detail::attempt(
        ctx,
        [&] {
          pdf_obj* pageobj = page_obj(ctx, first + i);
          if (!pdf_is_dict(ctx, pageobj))
            fz_throw(ctx, FZ_ERROR_GENERIC, "cannot find page %d", first + i + 1);
          fz_rect mediabox;
          fz_matrix ctm;
          pdf_page_obj_transform(ctx, pageobj, &mediabox, &ctm);
          rect_of[i] = fz_transform_rect(mediabox, ctm);
          found_of[i] = 1;
        },
        [] {});
  }
  for (int i = 0; i < count; ++i)
    if (found[static_cast<size_t>(i)])
      sizes[static_cast<size_t>(i)] = from_fz(rects[static_cast<size_t>(i)]).size();
  return sizes;
}

QImage Document::render(int page, double scale, TimeLimit limit, MemoryLimit memory_limit,
                        QImage::Format format) const {
  if (!(scale > 0)) throw ValueError(QStringLiteral("render scale must be positive"));
  if (format != QImage::Format_RGB888 && format != QImage::Format_RGB32)
    throw ValueError(QStringLiteral("pages render to RGB888 or RGB32"));
  check_page(page);
  fz_context* ctx = context();
  // The page is loaded once, for its bounds and its drawing, under the same
  // ceiling: loading parses its content and resources.
  std::optional<MemoryCeiling> ceiling;
  if (memory_limit) ceiling.emplace(*memory_limit);
  fz_rect fz_bounds = fz_empty_rect;
  PageHandle pg = load_bounded_page(ctx, doc_, page, ceiling, memory_limit, &fz_bounds);
  const QRectF bounds = from_fz(fz_bounds);
  const int w = std::max(1, static_cast<int>(bounds.width() * scale));
  const int h = std::max(1, static_cast<int>(bounds.height() * scale));
  QImage image = pooled_image(w, h, format);
  if (image.isNull()) throw Error(QStringLiteral("cannot allocate a %1 x %2 page image").arg(w).arg(h));
  unsigned char* samples = image.bits();
  const int stride = static_cast<int>(image.bytesPerLine());
  const fz_matrix ctm =
      fz_pre_translate(fz_scale(static_cast<float>(scale), static_cast<float>(scale)),
                       static_cast<float>(-bounds.left()), static_cast<float>(-bounds.top()));
  // RGB32 is B, G, R, 0xff in memory: MuPDF's BGR with an alpha byte, which
  // stays opaque over the opaque white paper.
  const int with_alpha = format == QImage::Format_RGB32 ? 1 : 0;

  fz_page* loaded_page = pg.get();
  fz_pixmap* pix = nullptr;
  fz_device* dev = nullptr;
  try {
    detail::run_limited(
        ctx, "page render", limit,
        [&](fz_cookie* cookie) {
          // White paper (and an opaque alpha byte) is every byte 0xff: one
          // memset, several times faster than MuPDF's per-pixel clear.
          memset(samples, 0xff, static_cast<size_t>(stride) * static_cast<size_t>(h));
          pix = fz_new_pixmap_with_data(ctx, with_alpha ? fz_device_bgr(ctx) : fz_device_rgb(ctx), w, h,
                                        nullptr, with_alpha, stride, samples);
          dev = fz_new_draw_device(ctx, fz_identity, pix);
          fz_run_page(ctx, loaded_page, dev, ctm, cookie);
          fz_close_device(ctx, dev);
        },
        [&] {
          fz_drop_device(ctx, dev);
          fz_drop_pixmap(ctx, pix);
        });
  } catch (const TimeoutError&) {
    throw;
  } catch (const Error&) {
    if (ceiling && ceiling->exceeded) throw_memory_limit(*memory_limit);
    throw;
  }
  // The interpreter skips an image or a font it could not load and draws the
  // rest: a page drawn without what the ceiling refused is not a good page.
  if (ceiling && ceiling->exceeded) throw_memory_limit(*memory_limit);
  check_source_intact();
  return image;
}

void Document::delete_page(int page) {
  pages_changed();
  page_tree_changed();
  require_pdf();
  check_page(page);
  fz_context* ctx = context();
  std::vector<detail::PageLabelSpec> labels = detail::read_page_labels(ctx, pdf_);
  run(ctx, [&] { pdf_delete_page(ctx, pdf_, page); });
  if (!labels.empty()) {
    labels.erase(labels.begin() + page);
    detail::write_page_labels(ctx, pdf_, labels);
  }
}

void Document::delete_pages(std::vector<int> pages) {
  pages_changed();
  require_pdf();
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  for (int p : pages) check_page(p);
  for (auto it = pages.rbegin(); it != pages.rend(); ++it) delete_page(*it);
}

void Document::move_page(int from, int to) {
  pages_changed();
  page_tree_changed();
  require_pdf();
  check_page(from);
  check_page(to);
  if (from == to) return;
  fz_context* ctx = context();
  std::vector<detail::PageLabelSpec> labels = detail::read_page_labels(ctx, pdf_);
  pdf_obj* pageref = nullptr;
  run(
      ctx,
      [&] {
        pageref = pdf_keep_obj(ctx, page_obj(ctx, from));
        pdf_delete_page(ctx, pdf_, from);
        // After the removal, inserting before `to` leaves the page at index `to`.
        pdf_insert_page(ctx, pdf_, to, pageref);
      },
      [&] { pdf_drop_obj(ctx, pageref); });
  if (!labels.empty()) {
    const detail::PageLabelSpec moved = labels[size_t(from)];
    labels.erase(labels.begin() + from);
    labels.insert(labels.begin() + to, moved);
    detail::write_page_labels(ctx, pdf_, labels);
  }
}

void Document::set_page_rotation(int page, int degrees) {
  pages_changed();
  require_pdf();
  check_page(page);
  const int rotate = static_cast<int>(platform::floor_mod(static_cast<int64_t>(degrees), 360));
  if (rotate % 90 != 0) throw ValueError(QStringLiteral("page rotation must be a multiple of 90"));
  fz_context* ctx = context();
  read_page_objects();
  run(ctx, [&] {
    pdf_obj* pageobj = page_obj(ctx, page);
    pdf_dict_put_int(ctx, pageobj, PDF_NAME(Rotate), rotate);
  });
}

void Document::rotate_page(int page, int delta) { set_page_rotation(page, page_rotation(page) + delta); }

int Document::new_page(int at, QSizeF size) {
  pages_changed();
  require_pdf();
  const int count = page_count();
  const int index = (at < 0 || at > count) ? count : at;
  const fz_rect box = fz_make_rect(0, 0, static_cast<float>(std::max(1.0, size.width())),
                                   static_cast<float>(std::max(1.0, size.height())));
  fz_context* ctx = context();
  std::vector<detail::PageLabelSpec> labels = detail::read_page_labels(ctx, pdf_);
  pdf_obj* res = nullptr;
  fz_buffer* contents = nullptr;
  pdf_obj* pageref = nullptr;
  run(
      ctx,
      [&] {
        res = pdf_new_dict(ctx, pdf_, 1);
        contents = fz_new_buffer(ctx, 1);
        pageref = pdf_add_page(ctx, pdf_, box, 0, res, contents);
      },
      [&] {
        fz_drop_buffer(ctx, contents);
        pdf_drop_obj(ctx, res);
      });
  const ObjHandle page_ref(pageref);
  // Pages added one after another (a bundle, a new document) go after the
  // last page without a walk of the whole tree for each.
  if (!(index == count && count > 0 && append_page_object(ctx, pageref))) {
    page_tree_changed();
    run(ctx, [&] { pdf_insert_page(ctx, pdf_, index, pageref); });
  }
  if (!labels.empty()) {
    detail::insert_page_labels(labels, index, 1);
    detail::write_page_labels(ctx, pdf_, labels);
  }
  return index;
}

int Document::insert_pages_from(const Document& src, int at, int first, int last) {
  pages_changed();
  page_tree_changed();
  require_pdf();
  src.require_pdf();
  const int src_count = src.page_count();
  if (src_count == 0) return 0;
  if (last < 0 || last >= src_count) last = src_count - 1;
  first = std::max(0, first);
  if (first > last) return 0;
  if (src.pdf_ == pdf_) {
    // Grafting a document into itself would share page objects; copy it first.
    const Document copy = open_bytes(src.save_to_bytes(SaveOptions{0, false, false, {}, {}}));
    return insert_pages_from(copy, at, first, last);
  }
  const int count = page_count();
  const int index = (at < 0 || at > count) ? count : at;
  fz_context* ctx = context();
  std::vector<detail::PageLabelSpec> labels = detail::read_page_labels(ctx, pdf_);
  pdf_graft_map* map = nullptr;
  pdf_document* srcdoc = src.pdf_;
  run(
      ctx,
      [&] {
        map = pdf_new_graft_map(ctx, pdf_);
        for (int i = first; i <= last; ++i) pdf_graft_mapped_page(ctx, map, index + (i - first), srcdoc, i);
      },
      [&] { pdf_drop_graft_map(ctx, map); });
  if (!labels.empty()) {
    detail::insert_page_labels(labels, index, last - first + 1);
    detail::write_page_labels(ctx, pdf_, labels);
  }
  return last - first + 1;
}

namespace {

pdf_write_options write_options(const SaveOptions& options) {
  pdf_write_options opts = pdf_default_write_options;
  // Levels 3 and 4 (merging duplicates) are done by merge_duplicate_objects and
  // merge_duplicate_streams. MuPDF's own compares every pair of streams with
  // equal dictionaries (minutes for a large file) and merges equal page
  // objects too, which lists one page several times in the page tree.
  opts.do_garbage = std::clamp(options.garbage, 0, 2);
  opts.do_compress = options.deflate ? 1 : 0;
  opts.do_compress_images = options.deflate ? 1 : 0;
  opts.do_compress_fonts = options.deflate ? 1 : 0;
  opts.do_clean = options.clean ? 1 : 0;
  if (!options.user_password.isEmpty()) {
    const QByteArray user = options.user_password.toUtf8();
    const QByteArray owner =
        (options.owner_password.isEmpty() ? options.user_password : options.owner_password).toUtf8();
    opts.do_encrypt = PDF_ENCRYPT_AES_256;
    opts.permissions = ~0;
    std::strncpy(opts.upwd_utf8, user.constData(), sizeof(opts.upwd_utf8) - 1);
    std::strncpy(opts.opwd_utf8, owner.constData(), sizeof(opts.opwd_utf8) - 1);
  }
  return opts;
}

struct StreamKey {
  int num;
  int64_t length;
  unsigned char digest[16];
};

// The /Length of object num when it is a stream, else -1 (broken objects too).
int64_t stream_length(fz_context* ctx, pdf_document* doc, int num) {
  pdf_obj* ref = nullptr;
  int64_t length = -1;
  fz_var(ref);
  fz_var(length);
  fz_try(ctx) {
    ref = pdf_new_indirect(ctx, doc, num, 0);
    if (pdf_is_stream(ctx, ref))
      length = std::max<int64_t>(0, pdf_to_int64(ctx, pdf_dict_get(ctx, ref, PDF_NAME(Length))));
  }
  fz_always(ctx) { pdf_drop_obj(ctx, ref); }
  fz_catch(ctx) {
    fz_rethrow_if(ctx, FZ_ERROR_MEMORY);
    length = -1;
  }
  return length;
}

void list_streams(fz_context* ctx, pdf_document* doc, int len, detail::PodList<StreamKey>& out) {
  for (int num = 1; num < len; ++num) {
    const int64_t length = stream_length(ctx, doc, num);
    if (length < 0) continue;
    StreamKey key{};
    key.num = num;
    key.length = length;
    detail::push(ctx, out, key);
  }
}

void digest_stream(fz_context* ctx, pdf_document* doc, StreamKey* key) {
  fz_buffer* raw = nullptr;
  fz_var(raw);
  fz_try(ctx) {
    raw = pdf_load_raw_stream_number(ctx, doc, key->num);
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(ctx, raw, &data);
    fz_md5 md5;
    fz_md5_init(&md5);
    fz_md5_update(&md5, data, size);
    fz_md5_final(&md5, key->digest);
  }
  fz_always(ctx) { fz_drop_buffer(ctx, raw); }
  fz_catch(ctx) {
    fz_rethrow_if(ctx, FZ_ERROR_MEMORY);
    key->num = 0;  // unreadable: never merged
  }
}

// True when both streams have equal dictionaries (compared as written, so
// references compare by object number) and equal encoded bytes.
int same_stream(fz_context* ctx, pdf_document* doc, int a, int b) {
  pdf_obj* ra = nullptr;
  pdf_obj* rb = nullptr;
  char* ta = nullptr;
  char* tb = nullptr;
  fz_buffer* ba = nullptr;
  fz_buffer* bb = nullptr;
  int same = 0;
  fz_var(ra);
  fz_var(rb);
  fz_var(ta);
  fz_var(tb);
  fz_var(ba);
  fz_var(bb);
  fz_var(same);
  fz_try(ctx) {
    ra = pdf_new_indirect(ctx, doc, a, 0);
    rb = pdf_new_indirect(ctx, doc, b, 0);
    size_t la = 0;
    size_t lb = 0;
    ta = pdf_sprint_obj(ctx, nullptr, 0, &la, pdf_resolve_indirect(ctx, ra), 1, 0);
    tb = pdf_sprint_obj(ctx, nullptr, 0, &lb, pdf_resolve_indirect(ctx, rb), 1, 0);
    if (la == lb && std::memcmp(ta, tb, la) == 0) {
      ba = pdf_load_raw_stream_number(ctx, doc, a);
      bb = pdf_load_raw_stream_number(ctx, doc, b);
      unsigned char* da = nullptr;
      unsigned char* db = nullptr;
      const size_t sa = fz_buffer_storage(ctx, ba, &da);
      const size_t sb = fz_buffer_storage(ctx, bb, &db);
      same = sa == sb && (sa == 0 || std::memcmp(da, db, sa) == 0);
    }
  }
  fz_always(ctx) {
    fz_drop_buffer(ctx, bb);
    fz_drop_buffer(ctx, ba);
    fz_free(ctx, tb);
    fz_free(ctx, ta);
    pdf_drop_obj(ctx, rb);
    pdf_drop_obj(ctx, ra);
  }
  fz_catch(ctx) {
    fz_rethrow_if(ctx, FZ_ERROR_MEMORY);
    same = 0;
  }
  return same;
}

// Points every reference to a merged object at the object it was merged into.
void remap_references(fz_context* ctx, pdf_document* doc, pdf_obj* obj, const int* remap, int len,
                      int depth) {
  if (depth > 100) return;
  const int is_dict = pdf_is_dict(ctx, obj);
  const int n = is_dict ? pdf_dict_len(ctx, obj) : pdf_array_len(ctx, obj);
  for (int i = 0; i < n; ++i) {
    pdf_obj* value = is_dict ? pdf_dict_get_val(ctx, obj, i) : pdf_array_get(ctx, obj, i);
    if (pdf_is_indirect(ctx, value)) {
      const int num = pdf_to_num(ctx, value);
      if (num > 0 && num < len && remap[num]) {
        pdf_obj* target = pdf_new_indirect(ctx, doc, remap[num], 0);
        if (is_dict)
          pdf_dict_put_drop(ctx, obj, pdf_dict_get_key(ctx, obj, i), target);
        else
          pdf_array_put_drop(ctx, obj, i, target);
      }
    } else if (pdf_is_dict(ctx, value) || pdf_is_array(ctx, value)) {
      remap_references(ctx, doc, value, remap, len, depth + 1);
    }
  }
}

void remap_object(fz_context* ctx, pdf_document* doc, int num, const int* remap, int len) {
  pdf_obj* obj = nullptr;
  fz_var(obj);
  fz_try(ctx) {
    obj = pdf_load_object(ctx, doc, num);
    if (pdf_is_dict(ctx, obj) || pdf_is_array(ctx, obj)) remap_references(ctx, doc, obj, remap, len, 0);
  }
  fz_always(ctx) { pdf_drop_obj(ctx, obj); }
  fz_catch(ctx) { fz_rethrow_if(ctx, FZ_ERROR_MEMORY); }
}

// Garbage level 4: streams with equal dictionaries and equal encoded bytes
// become one object. Candidates are found by length and digest, so the cost
// grows with the size of the file, not with the square of its streams; the
// copies left unreferenced are dropped by the save's garbage collection.
void merge_duplicate_streams(pdf_document* doc) {
  fz_context* ctx = context();
  int len = 0;
  detail::PodList<StreamKey> streams;
  const bool listed = detail::attempt(
      ctx,
      [&] {
        len = pdf_xref_len(ctx, doc);
        list_streams(ctx, doc, len, streams);
      },
      [] {});
  std::vector<StreamKey> keys(streams.items, streams.items + streams.len);
  fz_free(ctx, streams.items);
  if (!listed) throw_caught(ctx);

  std::sort(keys.begin(), keys.end(), [](const StreamKey& a, const StreamKey& b) {
    return a.length != b.length ? a.length < b.length : a.num < b.num;
  });
  std::vector<StreamKey*> candidates;
  for (size_t i = 0; i < keys.size(); ++i) {
    const bool shares_length = (i > 0 && keys[i - 1].length == keys[i].length) ||
                               (i + 1 < keys.size() && keys[i + 1].length == keys[i].length);
    if (shares_length) candidates.push_back(&keys[i]);
  }
  if (candidates.empty()) return;
  StreamKey** cand = candidates.data();
  const size_t count = candidates.size();
  run(ctx, [&] {
    for (size_t i = 0; i < count; ++i) digest_stream(ctx, doc, cand[i]);
  });
  std::sort(candidates.begin(), candidates.end(), [](const StreamKey* a, const StreamKey* b) {
    if (a->length != b->length) return a->length < b->length;
    const int c = std::memcmp(a->digest, b->digest, sizeof(a->digest));
    return c != 0 ? c < 0 : a->num < b->num;
  });

  std::vector<int> remap(static_cast<size_t>(len), 0);
  int* map = remap.data();
  bool merged = false;
  for (size_t i = 0; i < count;) {
    size_t j = i + 1;
    while (j < count && cand[j]->length == cand[i]->length &&
           std::memcmp(cand[j]->digest, cand[i]->digest, sizeof(cand[i]->digest)) == 0)
      ++j;
    for (size_t k = i; k < j; ++k) {
      if (!cand[k]->num || map[cand[k]->num]) continue;
      for (size_t other = k + 1; other < j; ++other) {
        const int a = cand[k]->num;
        const int b = cand[other]->num;
        if (!b || map[b]) continue;
        int same = 0;
        run(ctx, [&] { same = same_stream(ctx, doc, a, b); });
        if (same) {
          map[b] = a;
          merged = true;
        }
      }
    }
    i = j;
  }
  if (!merged) return;
  run(ctx, [&] {
    for (int num = 1; num < len; ++num) remap_object(ctx, doc, num, map, len);
    remap_references(ctx, doc, pdf_trailer(ctx, doc), map, len, 0);
  });
}

// ---- merging equal objects (garbage level 3) ----

// Marks obj's object number in keep (when it is a reference).
void keep_ref(fz_context* ctx, pdf_obj* obj, char* keep, int len) {
  const int num = pdf_is_indirect(ctx, obj) ? pdf_to_num(ctx, obj) : 0;
  if (num > 0 && num < len) keep[num] = 1;
}

// Objects that must stay distinct even when they print alike: every node of
// the page tree and every annotation of a page (with its popup, parent field
// and the annotation it replies to). Merging two of them lists one object
// twice where a reader expects two.
void mark_distinct_objects(fz_context* ctx, pdf_document* doc, const detail::PageObjects& pages, char* keep,
                           int len) {
  for (int i = 0; i < pages.count; ++i) {
    pdf_obj* page = detail::page_at(ctx, doc, pages, i);
    keep_ref(ctx, page, keep, len);
    int depth = 0;
    for (pdf_obj* node = pdf_dict_get(ctx, page, PDF_NAME(Parent)); node && depth < 64;
         node = pdf_dict_get(ctx, node, PDF_NAME(Parent)), ++depth)
      keep_ref(ctx, node, keep, len);
    pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
    keep_ref(ctx, annots, keep, len);
    const int n = pdf_array_len(ctx, annots);
    for (int k = 0; k < n; ++k) {
      pdf_obj* annot = pdf_array_get(ctx, annots, k);
      keep_ref(ctx, annot, keep, len);
      keep_ref(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Popup)), keep, len);
      keep_ref(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Parent)), keep, len);
      keep_ref(ctx, pdf_dict_get(ctx, annot, PDF_NAME(IRT)), keep, len);
    }
  }
}

// Tree nodes (linked to a parent, a page or siblings), pages, annotations
// and optional content groups (two layers may share a name) keep their identity.
int is_tree_node(fz_context* ctx, pdf_obj* obj) {
  if (!pdf_is_dict(ctx, obj)) return 0;
  pdf_obj* type = pdf_dict_get(ctx, obj, PDF_NAME(Type));
  if (pdf_name_eq(ctx, type, PDF_NAME(Page)) || pdf_name_eq(ctx, type, PDF_NAME(Pages)) ||
      pdf_name_eq(ctx, type, PDF_NAME(Annot)) || pdf_name_eq(ctx, type, PDF_NAME(OCG)))
    return 1;
  return pdf_dict_get(ctx, obj, PDF_NAME(Parent)) || pdf_dict_get(ctx, obj, PDF_NAME(P)) ||
         pdf_dict_get(ctx, obj, PDF_NAME(Kids)) || pdf_dict_get(ctx, obj, PDF_NAME(Prev)) ||
         pdf_dict_get(ctx, obj, PDF_NAME(Next)) || pdf_dict_get(ctx, obj, PDF_NAME(First));
}

// Key of a non-stream object that may be merged: its printed length and
// digest; num is set to 0 for objects that must stay as they are.
void key_object(fz_context* ctx, pdf_document* doc, const char* keep, StreamKey* key) {
  pdf_obj* obj = nullptr;
  char* text = nullptr;
  fz_var(obj);
  fz_var(text);
  fz_try(ctx) {
    if (keep[key->num] || pdf_obj_num_is_stream(ctx, doc, key->num)) {
      key->num = 0;
    } else {
      obj = pdf_load_object(ctx, doc, key->num);
      if ((!pdf_is_dict(ctx, obj) && !pdf_is_array(ctx, obj)) || is_tree_node(ctx, obj)) {
        key->num = 0;
      } else {
        size_t len = 0;
        text = pdf_sprint_obj(ctx, nullptr, 0, &len, obj, 1, 0);
        fz_md5 md5;
        fz_md5_init(&md5);
        fz_md5_update(&md5, reinterpret_cast<const unsigned char*>(text), len);
        fz_md5_final(&md5, key->digest);
        key->length = static_cast<int64_t>(len);
      }
    }
  }
  fz_always(ctx) {
    fz_free(ctx, text);
    pdf_drop_obj(ctx, obj);
  }
  fz_catch(ctx) {
    fz_rethrow_if(ctx, FZ_ERROR_MEMORY);
    key->num = 0;  // unreadable: never merged
  }
}

int same_object(fz_context* ctx, pdf_document* doc, int a, int b) {
  pdf_obj* oa = nullptr;
  pdf_obj* ob = nullptr;
  int same = 0;
  fz_var(oa);
  fz_var(ob);
  fz_var(same);
  fz_try(ctx) {
    oa = pdf_load_object(ctx, doc, a);
    ob = pdf_load_object(ctx, doc, b);
    same = pdf_objcmp(ctx, oa, ob) == 0;  // references compare by number
  }
  fz_always(ctx) {
    pdf_drop_obj(ctx, ob);
    pdf_drop_obj(ctx, oa);
  }
  fz_catch(ctx) {
    fz_rethrow_if(ctx, FZ_ERROR_MEMORY);
    same = 0;
  }
  return same;
}

// Garbage level 3: equal dictionaries and arrays (fonts, resources, colour
// spaces ...) become one object, found by digest so the cost grows with the
// size of the file. Merging makes the objects that refer to them equal in
// turn, so this repeats a few times. Pages, annotations and other tree nodes
// are never merged.
void merge_duplicate_objects(pdf_document* doc, const detail::PageObjects& pages) {
  fz_context* ctx = context();
  int len = 0;
  run(ctx, [&] { len = pdf_xref_len(ctx, doc); });
  if (len <= 1) return;
  std::vector<char> keep(static_cast<size_t>(len), 0);
  char* keep_data = keep.data();
  run(ctx, [&] { mark_distinct_objects(ctx, doc, pages, keep_data, len); });
  std::vector<char> merged_away(static_cast<size_t>(len), 0);
  for (int pass = 0; pass < 4; ++pass) {
    std::vector<StreamKey> keys;
    keys.reserve(static_cast<size_t>(len));
    for (int num = 1; num < len; ++num)
      if (!merged_away[static_cast<size_t>(num)]) keys.push_back(StreamKey{num, 0, {}});
    StreamKey* key_data = keys.data();
    const size_t key_count = keys.size();
    run(ctx, [&] {
      for (size_t i = 0; i < key_count; ++i) key_object(ctx, doc, keep_data, &key_data[i]);
    });
    keys.erase(std::remove_if(keys.begin(), keys.end(), [](const StreamKey& k) { return k.num == 0; }),
               keys.end());
    std::sort(keys.begin(), keys.end(), [](const StreamKey& a, const StreamKey& b) {
      if (a.length != b.length) return a.length < b.length;
      const int c = std::memcmp(a.digest, b.digest, sizeof(a.digest));
      return c != 0 ? c < 0 : a.num < b.num;
    });
    std::vector<int> remap(static_cast<size_t>(len), 0);
    int* map = remap.data();
    bool merged = false;
    for (size_t i = 0; i < keys.size();) {
      size_t j = i + 1;
      while (j < keys.size() && keys[j].length == keys[i].length &&
             std::memcmp(keys[j].digest, keys[i].digest, sizeof(keys[i].digest)) == 0)
        ++j;
      for (size_t k = i; k < j; ++k) {
        const int a = keys[k].num;
        if (map[a]) continue;
        for (size_t other = k + 1; other < j; ++other) {
          const int b = keys[other].num;
          if (map[b]) continue;
          int same = 0;
          run(ctx, [&] { same = same_object(ctx, doc, a, b); });
          if (same) {
            map[b] = a;
            merged_away[static_cast<size_t>(b)] = 1;
            merged = true;
          }
        }
      }
      i = j;
    }
    if (!merged) return;
    run(ctx, [&] {
      for (int num = 1; num < len; ++num)
        if (!map[num]) remap_object(ctx, doc, num, map, len);
      remap_references(ctx, doc, pdf_trailer(ctx, doc), map, len, 0);
    });
  }
}

void merge_duplicates(pdf_document* doc, const detail::PageObjects& pages, int garbage) {
  if (garbage >= 3) merge_duplicate_objects(doc, pages);
  if (garbage >= 4) merge_duplicate_streams(doc);
}

// An fz_output onto a descriptor the caller owns.
struct DescriptorOutput {
  int fd;
  int64_t offset;
  int error = 0;
};

void descriptor_write(fz_context* ctx, void* opaque, const void* data, size_t n) {
  auto* state = static_cast<DescriptorOutput*>(opaque);
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t done = platform::write_bytes(state->fd, p, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      state->error = errno;
      fz_throw(ctx, FZ_ERROR_GENERIC, "cannot write: %s", std::strerror(errno));
    }
    p += done;
    n -= static_cast<size_t>(done);
    state->offset += done;
  }
}

int64_t descriptor_tell(fz_context*, void* opaque) { return static_cast<DescriptorOutput*>(opaque)->offset; }

}  // namespace

namespace detail {

fz_buffer* write_to_buffer(fz_context* ctx, pdf_document* doc, const pdf_write_options& opts) {
  fz_buffer* buf = nullptr;
  fz_output* out = nullptr;
  bool done = false;
  run(
      ctx,
      [&] {
        buf = fz_new_buffer(ctx, 64 * 1024);
        out = fz_new_output_with_buffer(ctx, buf);
        pdf_write_document(ctx, doc, out, &opts);
        fz_close_output(ctx, out);
        done = true;
      },
      [&] {
        fz_drop_output(ctx, out);
        if (!done) fz_drop_buffer(ctx, buf);
      });
  return buf;
}

}  // namespace detail

QByteArray Document::save_to_bytes(const SaveOptions& options) const {
  require_pdf();
  if (options.garbage >= 3) merge_duplicates(pdf_, page_objects(), options.garbage);
  const pdf_write_options opts = write_options(options);
  fz_context* ctx = context();
  fz_buffer* buf = detail::write_to_buffer(ctx, pdf_, opts);
  // Garbage collection renumbers the objects of the document in memory.
  if (options.garbage >= 2) forget_drawing_state();
  unsigned char* data = nullptr;
  const size_t len = fz_buffer_storage(ctx, buf, &data);
  QByteArray result(reinterpret_cast<const char*>(data), static_cast<qsizetype>(len));
  fz_drop_buffer(ctx, buf);
  check_source_intact();
  return result;
}

void Document::save_to_path(const QString& path, const SaveOptions& options) const {
  require_pdf();
  if (path.isEmpty()) throw ValueError(QStringLiteral("no file name to save to"));
  if (!source_path_.isEmpty() && platform::resolve_path(path) == source_path_)
    throw Error(QStringLiteral("cannot save over the file the document is read from: ") + path);
  // Through a descriptor of its own, so that a full file system is told as such
  // (NoSpaceError), not as a failed write of the C library.
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int err = errno;
    const QString text =
        QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(err)));
    if (err == ENOSPC || err == EDQUOT) throw NoSpaceError(text, 0);
    throw Error(text);
  }
  try {
    save_to_descriptor(fd, options);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0 && errno != EINTR) {
    const int err = errno;
    const QString text =
        QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(err)));
    if (err == ENOSPC || err == EDQUOT) throw NoSpaceError(text, QFileInfo(path).size());
    throw Error(text);
  }
}

void Document::save_to_descriptor(int fd, const SaveOptions& options) const {
  require_pdf();
  if (fd < 0) throw ValueError(QStringLiteral("no file to save to"));
  if (options.garbage >= 3) merge_duplicates(pdf_, page_objects(), options.garbage);
  const pdf_write_options opts = write_options(options);
  DescriptorOutput state{fd, 0};
  const off_t start = ::lseek(fd, 0, SEEK_CUR);
  if (start > 0) state.offset = start;
  fz_context* ctx = context();
  fz_output* out = nullptr;
  try {
    run(
        ctx,
        [&] {
          out = fz_new_output(ctx, 64 * 1024, &state, descriptor_write, nullptr, nullptr);
          out->tell = descriptor_tell;
          pdf_write_document(ctx, pdf_, out, &opts);
          fz_close_output(ctx, out);
        },
        [&] { fz_drop_output(ctx, out); });
  } catch (const Error& e) {
    if (state.error == ENOSPC || state.error == EDQUOT) throw NoSpaceError(e.message(), state.offset);
    throw;
  }
  if (options.garbage >= 2) forget_drawing_state();
  check_source_intact();
}

void Document::set_page_mediabox(int page, const QRectF& box) {
  pages_changed();
  require_pdf();
  check_page(page);
  const fz_rect r = detail::to_fz(box);
  fz_context* ctx = context();
  read_page_objects();
  run(ctx, [&] {
    pdf_obj* pageobj = page_obj(ctx, page);
    pdf_dict_put_rect(ctx, pageobj, PDF_NAME(MediaBox), r);
  });
}

// ---------------------------------------------------------------- page drawings

void RenderCancel::cancel() {
  cancelled_.store(true);
  std::lock_guard lock(mutex_);
  if (abort_) std::atomic_ref<int>(*abort_).store(1);
}

PageDrawing::~PageDrawing() {
  if (list_) fz_drop_display_list(context(), list_);
}

PageDrawing::PageDrawing(const PageDrawing& other) : bounds_(other.bounds_) {
  if (other.list_) list_ = fz_keep_display_list(context(), other.list_);
}

PageDrawing& PageDrawing::operator=(const PageDrawing& other) {
  if (this == &other) return *this;
  fz_display_list* kept = other.list_ ? fz_keep_display_list(context(), other.list_) : nullptr;
  if (list_) fz_drop_display_list(context(), list_);
  list_ = kept;
  bounds_ = other.bounds_;
  return *this;
}

PageDrawing PageDrawing::record(const Document& doc, int page, TimeLimit limit, MemoryLimit memory_limit) {
  doc.check_page(page);
  fz_context* ctx = context();
  std::optional<MemoryCeiling> ceiling;
  if (memory_limit) ceiling.emplace(*memory_limit);
  fz_rect fz_bounds = fz_empty_rect;
  PageHandle pg = load_bounded_page(ctx, doc.doc_, page, ceiling, memory_limit, &fz_bounds);
  fz_page* loaded_page = pg.get();
  fz_display_list* list = nullptr;
  fz_device* dev = nullptr;
  try {
    detail::run_limited(
        ctx, "page render", limit,
        [&](fz_cookie* cookie) {
          list = fz_new_display_list(ctx, fz_bounds);
          dev = fz_new_list_device(ctx, list);
          fz_run_page(ctx, loaded_page, dev, fz_identity, cookie);
          fz_close_device(ctx, dev);
        },
        [&] { fz_drop_device(ctx, dev); });
  } catch (const Error&) {
    fz_drop_display_list(ctx, list);
    if (ceiling && ceiling->exceeded) throw_memory_limit(*memory_limit);
    throw;
  }
  if (ceiling && ceiling->exceeded) {
    fz_drop_display_list(ctx, list);
    throw_memory_limit(*memory_limit);
  }
  PageDrawing drawing;
  drawing.list_ = list;
  drawing.bounds_ = from_fz(fz_bounds);
  return drawing;
}

QImage PageDrawing::render(double scale, RenderCancel* cancel, TimeLimit limit, MemoryLimit memory_limit,
                           QImage::Format format) const {
  if (!list_) throw Error(QStringLiteral("no page drawing"));
  if (!(scale > 0)) throw ValueError(QStringLiteral("render scale must be positive"));
  if (format != QImage::Format_RGB888 && format != QImage::Format_RGB32)
    throw ValueError(QStringLiteral("pages render to RGB888 or RGB32"));
  if (cancel && cancel->cancelled()) return {};
  fz_context* ctx = context();
  const int w = std::max(1, static_cast<int>(bounds_.width() * scale));
  const int h = std::max(1, static_cast<int>(bounds_.height() * scale));
  QImage image = pooled_image(w, h, format);
  if (image.isNull()) throw Error(QStringLiteral("cannot allocate a %1 x %2 page image").arg(w).arg(h));
  unsigned char* samples = image.bits();
  const int stride = static_cast<int>(image.bytesPerLine());
  const fz_matrix ctm =
      fz_pre_translate(fz_scale(static_cast<float>(scale), static_cast<float>(scale)),
                       static_cast<float>(-bounds_.left()), static_cast<float>(-bounds_.top()));
  const int with_alpha = format == QImage::Format_RGB32 ? 1 : 0;
  std::optional<MemoryCeiling> ceiling;
  if (memory_limit) ceiling.emplace(*memory_limit);

  fz_display_list* list = list_;
  fz_pixmap* pix = nullptr;
  fz_device* dev = nullptr;
  fz_cookie cookie{};
  if (cancel) {
    std::lock_guard lock(cancel->mutex_);
    if (cancel->cancelled()) return {};
    cancel->abort_ = &cookie.abort;
  }
  bool ok = false;
  bool expired = false;
  {
    Deadline deadline(&cookie, limit);
    ok = detail::attempt(
        ctx,
        [&] {
          memset(samples, 0xff, static_cast<size_t>(stride) * static_cast<size_t>(h));
          pix = fz_new_pixmap_with_data(ctx, with_alpha ? fz_device_bgr(ctx) : fz_device_rgb(ctx), w, h,
                                        nullptr, with_alpha, stride, samples);
          dev = fz_new_draw_device(ctx, fz_identity, pix);
          fz_run_display_list(ctx, list, dev, ctm, fz_infinite_rect, &cookie);
          fz_close_device(ctx, dev);
        },
        [&] {
          fz_drop_device(ctx, dev);
          fz_drop_pixmap(ctx, pix);
        });
    expired = deadline.expired();
  }
  if (cancel) {
    std::lock_guard lock(cancel->mutex_);
    cancel->abort_ = nullptr;
  }
  // A cancelled render also stops with the cookie's flag set: it is no time-out.
  if (cancel && cancel->cancelled()) return {};
  if (expired)
    throw TimeoutError(QStringLiteral("page render timeout after %1 ms").arg(limit ? limit->count() : 0));
  if (!ok) {
    if (ceiling && ceiling->exceeded) throw_memory_limit(*memory_limit);
    throw_caught(ctx);
  }
  if (ceiling && ceiling->exceeded) throw_memory_limit(*memory_limit);
  return image;
}

size_t spare_raster_bytes() { return RasterPool::instance().kept(); }

void release_spare_memory() {
  RasterPool::instance().release();
  // MuPDF's cache too: after a scan's pages, previews and cards were drawn it
  // holds up to its limit in decoded page images, more than the document's
  // file; a page is decoded again when it is drawn again.
  fz_empty_store(context());
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace pdf
