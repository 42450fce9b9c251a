#pragma once
// MuPDF contexts: one process-wide base context with a lock table, and a clone
// per thread. Only src/pdf includes this header (it pulls in MuPDF).
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <QString>

namespace pdf {

// The calling thread's context (a clone of the base context, made on first use).
fz_context* context();

// Throws the error MuPDF just caught on ctx: pdf::TimeoutError for an aborted
// cookie, else pdf::Error with MuPDF's message. Call right after fz_catch.
[[noreturn]] void throw_caught(fz_context* ctx);

}  // namespace pdf
