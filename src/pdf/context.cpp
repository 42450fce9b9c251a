#include "pdf/context.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "pdf/errors.h"
#include "pdf/resource_store.h"
#include "platform/log.h"

namespace pdf {
namespace {

std::mutex g_locks[FZ_LOCK_MAX];

void lock_fn(void*, int lock) { g_locks[lock].lock(); }
void unlock_fn(void*, int lock) { g_locks[lock].unlock(); }

fz_locks_context g_lock_context{nullptr, lock_fn, unlock_fn};

// MuPDF's own cache of decoded images, fonts and colour spaces. Its default
// (256 MB) comes on top of the page rasters the window keeps; decoded scans
// are cheap to decode again compared with the memory they hold.
constexpr size_t kStoreLimit = size_t(64) << 20;

// The allocator of every context. Plain malloc, except on a thread inside a
// MemoryCeiling: there it counts what MuPDF holds (sizes come from the C
// library, so blocks from before the scope, or freed on other threads, need
// no bookkeeping) and refuses what would pass the ceiling, so MuPDF fails
// the call instead of growing without end.
thread_local MemoryCeiling* t_ceiling = nullptr;

bool take(MemoryCeiling* c, size_t bytes) {
  if (bytes > c->limit || c->used > c->limit - bytes) {
    c->exceeded = true;
    return false;
  }
  c->used += bytes;
  return true;
}

void give_back(MemoryCeiling* c, size_t bytes) { c->used -= std::min(c->used, bytes); }

void* counted_malloc(void*, size_t size) {
  MemoryCeiling* c = t_ceiling;
  if (!c) return std::malloc(size);
  if (!take(c, size)) return nullptr;
  void* p = std::malloc(size);
  give_back(c, size);
  if (p) c->used += malloc_usable_size(p);
  return p;
}

void* counted_realloc(void*, void* old, size_t size) {
  MemoryCeiling* c = t_ceiling;
  if (!c) return std::realloc(old, size);
  const size_t before = old ? malloc_usable_size(old) : 0;
  if (size > before && !take(c, size - before)) return nullptr;
  void* p = std::realloc(old, size);
  if (size > before) give_back(c, size - before);
  if (!p) return nullptr;  // old is untouched
  give_back(c, before);
  c->used += malloc_usable_size(p);
  return p;
}

void counted_free(void*, void* p) {
  if (!p) return;
  if (MemoryCeiling* c = t_ceiling) give_back(c, malloc_usable_size(p));
  std::free(p);
}

fz_alloc_context g_alloc_context{nullptr, counted_malloc, counted_realloc, counted_free};

// MuPDF prints every error and warning to stderr; errors reach callers as
// exceptions, so the console stays quiet unless TOLVAN_MUPDF_DEBUG is set.
void print_message(void* user, const char* message) {
  platform::log("MUPDF",
                QString::fromUtf8(static_cast<const char*>(user)) + ": " + QString::fromUtf8(message));
}
void ignore_message(void*, const char*) {}

void install_callbacks(fz_context* ctx) {
  static const bool verbose = std::getenv("TOLVAN_MUPDF_DEBUG") != nullptr;
  fz_set_error_callback(ctx, verbose ? print_message : ignore_message, const_cast<char*>("error"));
  fz_set_warning_callback(ctx, verbose ? print_message : ignore_message, const_cast<char*>("warning"));
}

// MuPDF builds a page's text, display list and glyph runs from many small
// blocks and frees them all once the page is done. At glibc's start values the
// freed top of the heap goes back to the kernel after every page, and the next
// page faults each block in again: half of a find's time over a long document.
// glibc raises those values itself once a large mapped block is freed (a page
// image, say); one such block is freed at the start, so text read before any
// page is drawn keeps its heap too. Setting the values outright would stop
// glibc from adjusting them, and page images would then be mapped and faulted
// in anew at each page.
void keep_heap_top() {
#if defined(__GLIBC__)
  constexpr size_t kPageImageSize = size_t(8) << 20;
  void* block = std::malloc(kPageImageSize);
  if (block) static_cast<volatile char*>(block)[0] = 0;
  std::free(block);
#endif
}

// The base context lives for the whole process: worker threads may still hold
// clones while static objects are destroyed, and a clone must never outlive it.
fz_context* base_context() {
  static fz_context* base = [] {
    if (!detail::resource_store_installed()) std::abort();
    keep_heap_top();
    fz_context* ctx = fz_new_context(&g_alloc_context, &g_lock_context, kStoreLimit);
    if (!ctx) {
      platform::log("PDF", "cannot create the MuPDF context");
      std::abort();
    }
    install_callbacks(ctx);
    int failed = 0;
    fz_try(ctx) { fz_register_document_handlers(ctx); }
    fz_catch(ctx) { failed = 1; }
    if (failed) {
      platform::log("PDF", "cannot register MuPDF document handlers");
      std::abort();
    }
    return ctx;
  }();
  return base;
}

struct ThreadContext {
  fz_context* ctx = nullptr;
  ~ThreadContext() {
    if (ctx) fz_drop_context(ctx);
  }
};

thread_local ThreadContext t_context;

}  // namespace

fz_context* context() {
  if (!t_context.ctx) {
    fz_context* ctx = fz_clone_context(base_context());
    if (!ctx) throw Error(QStringLiteral("cannot create a MuPDF context for this thread"));
    install_callbacks(ctx);
    t_context.ctx = ctx;
  }
  return t_context.ctx;
}

MemoryCeiling::MemoryCeiling(size_t limit_bytes) : limit(limit_bytes), outer_(t_ceiling) { t_ceiling = this; }

MemoryCeiling::~MemoryCeiling() { t_ceiling = outer_; }

void throw_caught(fz_context* ctx) {
  const int code = fz_caught(ctx);
  const QString message = QString::fromUtf8(fz_caught_message(ctx));
  if (code == FZ_ERROR_ABORT) throw TimeoutError(QStringLiteral("timeout: ") + message);
  throw Error(message);
}

}  // namespace pdf
