#pragma once
// MuPDF contexts: one process-wide base context with a lock table, and a clone
// per thread. Only src/pdf includes this header (it pulls in MuPDF).
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <QString>
#include <cstddef>

namespace pdf {

// The calling thread's context (a clone of the base context, made on first use).
fz_context* context();

// While one lives, MuPDF's allocations on this thread count against a
// ceiling: an allocation that would pass it fails (MuPDF then fails the call),
// and exceeded stays set. Only for the duration of one call on one thread.
struct MemoryCeiling {
  explicit MemoryCeiling(size_t limit_bytes);
  ~MemoryCeiling();
  MemoryCeiling(const MemoryCeiling&) = delete;
  MemoryCeiling& operator=(const MemoryCeiling&) = delete;

  size_t limit;
  size_t used = 0;
  bool exceeded = false;

 private:
  MemoryCeiling* outer_;
};

// Throws the error MuPDF just caught on ctx: pdf::TimeoutError for an aborted
// cookie, else pdf::Error with MuPDF's message. Call right after fz_catch.
[[noreturn]] void throw_caught(fz_context* ctx);

}  // namespace pdf
