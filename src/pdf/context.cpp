#include "pdf/context.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "pdf/errors.h"
#include "pdf/resource_store.h"

namespace pdf {
namespace {

std::mutex g_locks[FZ_LOCK_MAX];

void lock_fn(void*, int lock) { g_locks[lock].lock(); }
void unlock_fn(void*, int lock) { g_locks[lock].unlock(); }

fz_locks_context g_lock_context{nullptr, lock_fn, unlock_fn};

// MuPDF prints every error and warning to stderr; errors reach callers as
// exceptions, so the console stays quiet unless TOLVAN_MUPDF_DEBUG is set.
void print_message(void* user, const char* message) {
  std::fprintf(stderr, "[MUPDF] %s: %s\n", static_cast<const char*>(user), message);
}
void ignore_message(void*, const char*) {}

void install_callbacks(fz_context* ctx) {
  static const bool verbose = std::getenv("TOLVAN_MUPDF_DEBUG") != nullptr;
  fz_set_error_callback(ctx, verbose ? print_message : ignore_message, const_cast<char*>("error"));
  fz_set_warning_callback(ctx, verbose ? print_message : ignore_message, const_cast<char*>("warning"));
}

// The base context lives for the whole process: worker threads may still hold
// clones while static objects are destroyed, and a clone must never outlive it.
fz_context* base_context() {
  static fz_context* base = [] {
    if (!detail::resource_store_installed()) std::abort();
    fz_context* ctx = fz_new_context(nullptr, &g_lock_context, FZ_STORE_DEFAULT);
    if (!ctx) {
      std::fprintf(stderr, "[PDF] cannot create the MuPDF context\n");
      std::abort();
    }
    install_callbacks(ctx);
    int failed = 0;
    fz_try(ctx) { fz_register_document_handlers(ctx); }
    fz_catch(ctx) { failed = 1; }
    if (failed) {
      std::fprintf(stderr, "[PDF] cannot register MuPDF document handlers\n");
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

void throw_caught(fz_context* ctx) {
  const int code = fz_caught(ctx);
  const QString message = QString::fromUtf8(fz_caught_message(ctx));
  if (code == FZ_ERROR_ABORT) throw TimeoutError(QStringLiteral("timeout: ") + message);
  throw Error(message);
}

}  // namespace pdf
