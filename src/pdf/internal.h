#pragma once
// Helpers shared by the engine's source files. MuPDF errors are longjmps: the
// bodies given to attempt()/run() call C functions only and create no C++
// object with a destructor; anything they must share with the caller lives in
// the caller's frame, captured by reference (so it is in memory, not in a
// register, when a longjmp lands).
#include <QByteArray>
#include <QRectF>
#include <chrono>
#include <optional>
#include <vector>

#include "pdf/context.h"
#include "pdf/errors.h"
#include "pdf/handles.h"
#include "pdf/watchdog.h"

namespace pdf::detail {

// The label of one page as its /PageLabels range gives it: style (0 for none),
// prefix and number. Labels are kept per page through page deletes, moves and
// insertions by reading them all before and writing them back after.
struct PageLabelSpec {
  char style = 0;
  QByteArray prefix;
  int number = 1;
};
// One entry per page; empty when the document has no page labels.
std::vector<PageLabelSpec> read_page_labels(fz_context* ctx, pdf_document* doc);
// Rewrites /PageLabels with as few ranges as give every page its label.
void write_page_labels(fz_context* ctx, pdf_document* doc, const std::vector<PageLabelSpec>& labels);
// count new pages at index continue the range of the page before them.
void insert_page_labels(std::vector<PageLabelSpec>& labels, int index, int count);

// Reads object num again when MuPDF could not, because of a value nested
// deeper than its parser goes, with such values cut to null, and keeps it in
// the document's cache; true when it did (nested_values.cpp).
bool mend_deeply_nested_object(fz_context* ctx, pdf_document* doc, int num);

inline fz_rect to_fz(const QRectF& r) {
  return fz_make_rect(static_cast<float>(r.left()), static_cast<float>(r.top()),
                      static_cast<float>(r.right()), static_cast<float>(r.bottom()));
}
inline QRectF from_fz(const fz_rect& r) { return QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1)); }

// Runs body under fz_try with cleanup in fz_always. Returns false when MuPDF
// threw; the caller then reads the error with throw_caught(ctx) before making
// any other MuPDF call.
template <class Body, class Cleanup>
bool attempt(fz_context* ctx, Body&& body, Cleanup&& cleanup) {
  int failed = 0;
  fz_try(ctx) { body(); }
  fz_always(ctx) { cleanup(); }
  fz_catch(ctx) { failed = 1; }
  return failed == 0;
}

template <class Body, class Cleanup>
void run(fz_context* ctx, Body&& body, Cleanup&& cleanup) {
  if (!attempt(ctx, body, cleanup)) throw_caught(ctx);
}

template <class Body>
void run(fz_context* ctx, Body&& body) {
  run(ctx, body, [] {});
}

// run() for the long page walks: body(cookie) runs under a deadline that
// aborts the cookie once limit has passed. Throws TimeoutError "<what> timeout
// after N ms" when it did, whatever body got done.
template <class Body, class Cleanup>
void run_limited(fz_context* ctx, const char* what, const std::optional<std::chrono::milliseconds>& limit,
                 Body&& body, Cleanup&& cleanup) {
  fz_cookie cookie{};
  bool ok = false;
  bool expired = false;
  {
    Deadline deadline(&cookie, limit);
    ok = attempt(
        ctx, [&] { body(&cookie); }, cleanup);
    expired = deadline.expired();
  }
  if (expired)
    throw TimeoutError(
        QStringLiteral("%1 timeout after %2 ms").arg(QLatin1String(what)).arg(limit ? limit->count() : 0));
  if (!ok) throw_caught(ctx);
}

// Writes the whole document into a new buffer the caller drops; throws on a
// MuPDF error with nothing left to drop.
fz_buffer* write_to_buffer(fz_context* ctx, pdf_document* doc, const pdf_write_options& opts);

// An image object added to a document, and its pixel size.
struct ImageRef {
  ObjHandle ref;
  int width = 0;
  int height = 0;
};

// Adds encoded bytes of any format MuPDF reads as a new image object; JPEG
// stays JPEG in the file.
ImageRef add_encoded_image(pdf_document* doc, const QByteArray& encoded);

// A growable array of plain values allocated with MuPDF (so it can grow
// inside fz_try); free it with fz_free in the cleanup.
template <class T>
struct PodList {
  T* items = nullptr;
  int len = 0;
  int cap = 0;
};

template <class T>
void push(fz_context* ctx, PodList<T>& list, const T& value) {
  if (list.len == list.cap) {
    const int cap = list.cap ? list.cap * 2 : 16;
    list.items = static_cast<T*>(fz_realloc(ctx, list.items, sizeof(T) * static_cast<size_t>(cap)));
    list.cap = cap;
  }
  list.items[list.len++] = value;
}

// The pages of a document in page order, as Document's page list read them
// in one walk of the page tree. A list that does not hold every page (a tree
// the walk cannot take) leaves the rest to MuPDF's lookup page by page.
struct PageObjects {
  pdf_obj* const* items = nullptr;
  int len = 0;    // page objects in items
  int count = 0;  // pages in the document
};

inline pdf_obj* page_at(fz_context* ctx, pdf_document* doc, const PageObjects& pages, int i) {
  return i < pages.len ? pages.items[i] : pdf_lookup_page_obj(ctx, doc, i);
}

}  // namespace pdf::detail
