// Reading pages: plain text, text in a rectangle, search and filled paths.
#include <QScopeGuard>

#include "pdf/document.h"
#include "pdf/handles.h"
#include "pdf/internal.h"
#include "pdf/reading_order.h"

namespace pdf {

using detail::from_fz;
using detail::PodList;
using detail::run;

namespace {

// Characters outside the page's media box are dropped. A ligature stays the one character the page
// has, not its separate letters.
constexpr int kTextFlags =
    FZ_STEXT_PRESERVE_LIGATURES | FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_MEDIABOX_CLIP;
// Adds the joining of words hyphenated at a line end, so search() can match a word that
// page_text() returns split over two lines.
constexpr int kSearchFlags = kTextFlags | FZ_STEXT_DEHYPHENATE;

// Body of an fz_try: the page's structured text, run under the cookie.
fz_stext_page* load_stext(fz_context* ctx, fz_page* page, int flags, fz_cookie* cookie) {
  fz_stext_page* text = nullptr;
  fz_device* dev = nullptr;
  // fz_try is built on setjmp: without fz_var, the values assigned inside it could be lost by the
  // time the cleanup blocks read them.
  fz_var(text);
  fz_var(dev);
  fz_stext_options options{};
  options.flags = flags;
  fz_try(ctx) {
    text = fz_new_stext_page(ctx, fz_bound_page(ctx, page));
    dev = fz_new_stext_device(ctx, text, &options);
    fz_run_page(ctx, page, dev, fz_identity, cookie);
    // Closing flushes what the device still holds into the text page, so it must come before the
    // drop. After an error it is skipped and the device is only dropped.
    fz_close_device(ctx, dev);
  }
  fz_always(ctx) { fz_drop_device(ctx, dev); }
  fz_catch(ctx) {
    // The caller gets either a finished page, which it then owns, or an exception, not a
    // half-built page.
    fz_drop_stext_page(ctx, text);
    fz_rethrow(ctx);
  }
  return text;
}

// The text of the characters whose box meets clip (all of them when clip is
// null): each line ends with a line feed, each block with one more.
void write_text(fz_context* ctx, fz_stext_page* text, const fz_rect* clip, fz_buffer* out) {
  for (fz_stext_block* block = text->first_block; block; block = block->next) {
    if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
    if (clip && fz_is_empty_rect(fz_intersect_rect(block->bbox, *clip))) continue;
    int written = 0;
    for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
      int any = 0;
      for (fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
        // Boxes that only touch at an edge have an empty intersection, so such a character is left
        // out.
        if (clip && fz_is_empty_rect(fz_intersect_rect(fz_rect_from_quad(ch->quad), *clip))) continue;
        fz_append_rune(ctx, out, ch->c);
        any = 1;
      }
      // Without a clip, a line without characters still gives its line feed; with one, a line that
      // has no character inside adds nothing. A block with lines "ab" and "cd" gives "ab\ncd\n\n",
      // and a clip over the second line alone gives "cd\n\n".
      if (any || !clip) {
        fz_append_byte(ctx, out, '\n');
        written = 1;
      }
    }
    if (written) fz_append_byte(ctx, out, '\n');
  }
}

// The length is passed along, so the bytes need no terminator, and fromUtf8 copies them, so the
// result outlives the buffer.
QString buffer_text(fz_context* ctx, fz_buffer* buf) {
  unsigned char* data = nullptr;
  size_t len = 0;
  run(ctx, [&] { len = fz_buffer_storage(ctx, buf, &data); });
  return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(len));
}

// Plain data, because it is filled inside MuPDF's error handling, where a jump runs no C++
// destructors. filled_paths() turns it into FilledPath afterwards.
struct PathRecord {
  fz_rect rect;
  int has_color;
  float rgb[3];
  int components;
  float alpha;
};

// super must stay the first member: MuPDF hands back an fz_device pointer and collect_fill() casts
// it to the whole struct. The list in out belongs to filled_paths().
struct PathDevice {
  fz_device super;
  PodList<PathRecord>* out;
};

void collect_fill(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm, fz_colorspace* cs,
                  const float* color, float alpha, fz_color_params params) {
  PathRecord record{};
  // No stroke state is passed, so the bounds are those of the fill alone, moved into page space by
  // ctm.
  record.rect = fz_bound_path(ctx, path, nullptr, ctm);
  record.alpha = alpha;
  // A fill without a colour space, or with an indexed one, is still recorded, with has_color,
  // components and rgb left at zero.
  if (cs && color && fz_colorspace_type(ctx, cs) != FZ_COLORSPACE_INDEXED) {
    // Counts the components of the source space, not of the converted colour: a CMYK fill gives 4
    // beside three rgb values.
    record.components = fz_colorspace_n(ctx, cs);
    fz_convert_color(ctx, cs, color, fz_device_rgb(ctx), record.rgb, nullptr, params);
    record.has_color = 1;
  }
  detail::push(ctx, *reinterpret_cast<PathDevice*>(dev)->out, record);
}

QString extract_text(fz_document* doc, int page, const fz_rect* clip, const TimeLimit& limit) {
  fz_context* ctx = context();
  fz_buffer* out = nullptr;
  run(ctx, [&] { out = fz_new_buffer(ctx, 1024); });
  const BufferHandle owned(out);
  fz_page* pg = nullptr;
  fz_stext_page* text = nullptr;
  // Captures text by reference, so it frees whatever the pointer holds on leaving, which is null
  // when loading failed.
  const auto drop_text = qScopeGuard([&] { fz_drop_stext_page(ctx, text); });
  detail::run_limited(
      ctx, "text extraction", limit,
      [&](fz_cookie* cookie) {
        pg = fz_load_page(ctx, doc, page);
        text = load_stext(ctx, pg, kTextFlags, cookie);
      },
      [&] { fz_drop_page(ctx, pg); });
  // write_text() follows the linked blocks as they stand, so they must be sorted before it runs.
  detail::put_in_reading_order(ctx, text);
  run(ctx, [&] { write_text(ctx, text, clip, out); });
  return buffer_text(ctx, out);
}

}  // namespace

QString Document::page_text(int page, TimeLimit limit) const {
  check_page(page);
  QString text = extract_text(doc_, page, nullptr, limit);
  check_source_intact();
  return text;
}

QString Document::text_in_rect(int page, const QRectF& rect, TimeLimit limit) const {
  check_page(page);
  // A rectangle with negative width or height would meet no character. Normalized, x 100 with
  // width -40 becomes 60 to 100.
  const fz_rect clip = detail::to_fz(rect.normalized());
  QString text = extract_text(doc_, page, &clip, limit);
  check_source_intact();
  return text;
}

// Keeps the text of each page after the first read, and the counter rises only when the page is
// really read. The entry is stored after the source check. This text is not dehyphenated, unlike
// the one search() looks through.
QString Document::search_text(int page) const {
  check_page(page);
  const auto kept = search_texts_.find(page);
  if (kept != search_texts_.end()) return kept->second;
  ++search_text_reads_;
  QString text = extract_text(doc_, page, nullptr, std::nullopt);
  check_source_intact();
  search_texts_.emplace(page, text);
  return text;
}

std::vector<QRectF> Document::search(int page, const QString& needle) const {
  check_page(page);
  std::vector<QRectF> rects;
  const QByteArray utf8 = needle.toUtf8();
  // Trimming serves this test only; the search itself uses the needle with its spaces, and so does
  // the cache key.
  if (utf8.trimmed().isEmpty()) return rects;
  const auto key = std::make_pair(page, needle);
  if (const auto kept = search_hits_.find(key); kept != search_hits_.end()) return kept->second;
  const char* cneedle = utf8.constData();
  fz_context* ctx = context();
  fz_page* pg = nullptr;
  fz_stext_page* text = nullptr;
  fz_quad* quads = nullptr;
  int* marks = nullptr;
  int count = 0;
  bool done = false;
  const auto drop_text = qScopeGuard([&] { fz_drop_stext_page(ctx, text); });
  run(
      ctx,
      [&] {
        pg = fz_load_page(ctx, doc_, page);
        text = load_stext(ctx, pg, kSearchFlags, nullptr);
      },
      [&] { fz_drop_page(ctx, pg); });
  detail::put_in_reading_order(ctx, text);
  run(
      ctx,
      [&] {
        // Grow the buffer until every hit fits.
        for (int max = 64;; max *= 4) {
          quads = static_cast<fz_quad*>(fz_realloc(ctx, quads, sizeof(fz_quad) * static_cast<size_t>(max)));
          marks = static_cast<int*>(fz_realloc(ctx, marks, sizeof(int) * static_cast<size_t>(max)));
          count = fz_search_stext_page(ctx, text, cneedle, marks, quads, max);
          // A full array may mean that hits were cut off, so the search runs again with four times
          // the room: 64, 256, 1024 and so on. At 1048576 it stops growing and keeps what fitted.
          if (count < max || max >= (1 << 20)) break;
        }
        // On success the arrays must survive the cleanup below, because the merging loop reads
        // them; they are freed after it.
        done = true;
      },
      [&] {
        if (!done) {
          fz_free(ctx, quads);
          fz_free(ctx, marks);
        }
      });
  // MuPDF gives one quad per run of characters; right-to-left text comes as
  // one quad per character. Quads of one hit on one line become one rectangle.
  for (int i = 0; i < count; ++i) {
    const QRectF r = from_fz(fz_rect_from_quad(quads[i]));
    const bool same_hit = i > 0 && !marks[i] && !rects.empty();
    // A nonzero mark starts a new hit. Within one hit, quads spanning 100 to 112 and 101 to 113
    // overlap in height and merge; a next one at 115 to 127 gets its own rectangle.
    if (same_hit && r.top() < rects.back().bottom() && rects.back().top() < r.bottom())
      rects.back() = rects.back().united(r);
    else
      rects.push_back(r);
  }
  fz_free(ctx, quads);
  fz_free(ctx, marks);
  // An empty result is kept too, so a needle that is not on the page is searched for once.
  search_hits_.emplace(key, rects);
  return rects;
}

// Draws the page into a device that handles fills only, so strokes, text and images leave no
// record. The paths come out in painting order.
std::vector<FilledPath> Document::filled_paths(int page, TimeLimit limit) const {
  check_page(page);
  fz_context* ctx = context();
  fz_page* pg = nullptr;
  PathDevice* dev = nullptr;
  PodList<PathRecord> records;
  const auto free_records = qScopeGuard([&] { fz_free(ctx, records.items); });
  detail::run_limited(
      ctx, "page drawing", limit,
      [&](fz_cookie* cookie) {
        pg = fz_load_page(ctx, doc_, page);
        // The new device is zeroed, and MuPDF skips the handlers that stay null. out must be set
        // before the page runs, since collect_fill() writes through it.
        dev = fz_new_derived_device(ctx, PathDevice);
        dev->super.fill_path = collect_fill;
        dev->out = &records;
        fz_run_page(ctx, pg, &dev->super, fz_identity, cookie);
        fz_close_device(ctx, &dev->super);
      },
      [&] {
        // dev is still null when loading the page failed, hence the test before taking the address
        // of its member.
        fz_drop_device(ctx, dev ? &dev->super : nullptr);
        fz_drop_page(ctx, pg);
      });
  std::vector<FilledPath> paths;
  paths.reserve(static_cast<size_t>(records.len));
  for (int i = 0; i < records.len; ++i) {
    const PathRecord& r = records.items[i];
    FilledPath p;
    p.rect = from_fz(r.rect);
    // Without a colour the rgb values are zero, just like black, so callers need this flag to tell
    // the two apart.
    p.has_color = r.has_color != 0;
    p.r = r.rgb[0];
    p.g = r.rgb[1];
    p.b = r.rgb[2];
    p.components = r.components;
    p.alpha = r.alpha;
    paths.push_back(p);
  }
  return paths;
}

}  // namespace pdf
