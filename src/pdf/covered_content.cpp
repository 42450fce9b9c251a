// Removing what is printed under a white cover before the cover is drawn.
//
// A glyph goes when the centre of its ink lies under a rectangle, so the text
// taken out is the text the cover hides: a line whose descenders or capitals
// only touch the cover's edge stays whole (its font box, ascender to
// descender, reaches far past its ink and into the neighbouring lines).
// MuPDF's filter gives a character's font box but not its ink, so the page is
// first run through a device that notes each glyph's origin and ink box; the
// filter then finds its glyph by origin. Image pixels under a rectangle are
// blanked; vector drawings stay; no mark is drawn.
#include <algorithm>
#include <cstring>
#include <vector>

#include "pdf/document.h"
#include "pdf/internal.h"

namespace pdf {

using detail::run;

namespace {

// One glyph as drawn: its origin and the box of its ink, in page space.
struct GlyphInk {
  float x = 0;
  float y = 0;
  fz_rect ink{};
};

struct InkDevice {
  fz_device super;
  detail::PodList<GlyphInk>* glyphs;
};

void note_glyphs(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
  detail::PodList<GlyphInk>* glyphs = reinterpret_cast<InkDevice*>(dev)->glyphs;
  for (const fz_text_span* span = text->head; span; span = span->next) {
    fz_matrix tm = span->trm;
    for (int i = 0; i < span->len; ++i) {
      const fz_text_item* item = &span->items[i];
      if (item->gid < 0) continue;  // a further character of a ligature
      tm.e = item->x;
      tm.f = item->y;
      const fz_matrix trm = fz_concat(tm, ctm);
      GlyphInk glyph;
      glyph.x = trm.e;
      glyph.y = trm.f;
      glyph.ink = fz_bound_glyph(ctx, span->font, item->gid, trm);
      detail::push(ctx, *glyphs, glyph);
    }
  }
}

void ink_fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace*,
                   const float*, float, fz_color_params) {
  note_glyphs(ctx, dev, text, ctm);
}
void ink_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state*,
                     fz_matrix ctm, fz_colorspace*, const float*, float, fz_color_params) {
  note_glyphs(ctx, dev, text, ctm);
}
void ink_clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect) {
  note_glyphs(ctx, dev, text, ctm);
}
void ink_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state*,
                          fz_matrix ctm, fz_rect) {
  note_glyphs(ctx, dev, text, ctm);
}
void ink_ignore_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
  note_glyphs(ctx, dev, text, ctm);
}

// What the content filter's callbacks read. Plain data: the callbacks run
// inside MuPDF, where a longjmp may pass over them.
struct CoverFilter {
  const fz_rect* covers = nullptr;
  int cover_count = 0;
  fz_matrix page_ctm = fz_identity;  // PDF user space to page space
  const GlyphInk* glyphs = nullptr;  // sorted by y, then x
  int glyph_count = 0;
};

bool point_under(const CoverFilter* f, fz_point p) {
  for (int i = 0; i < f->cover_count; ++i) {
    const fz_rect& r = f->covers[i];
    if (p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1) return true;
  }
  return false;
}

// The glyph the device saw at this origin, or null.
const GlyphInk* glyph_at(const CoverFilter* f, fz_point origin) {
  const float tolerance = 0.01f;
  const GlyphInk* end = f->glyphs + f->glyph_count;
  const GlyphInk* it = std::lower_bound(f->glyphs, end, origin.y - tolerance,
                                        [](const GlyphInk& g, float y) { return g.y < y; });
  for (; it != end && it->y <= origin.y + tolerance; ++it)
    if (it->x >= origin.x - tolerance && it->x <= origin.x + tolerance) return it;
  return nullptr;
}

fz_point centre_of(fz_rect r) { return fz_make_point((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2); }

int remove_covered_glyph(fz_context*, void* opaque, int*, int, fz_matrix trm, fz_matrix ctm, fz_rect bbox) {
  const CoverFilter* f = static_cast<const CoverFilter*>(opaque);
  const fz_matrix to_page = fz_concat(fz_concat(trm, ctm), f->page_ctm);
  // A glyph without ink (a space) counts by the middle of its font box.
  fz_point centre = centre_of(fz_transform_rect(bbox, to_page));
  const GlyphInk* glyph = glyph_at(f, fz_make_point(to_page.e, to_page.f));
  if (glyph && !fz_is_empty_rect(glyph->ink)) centre = centre_of(glyph->ink);
  return point_under(f, centre) ? 1 : 0;
}

// White pixels (and an opaque mask) where area lies over the image drawn by ctm.
fz_pixmap* blank_under(fz_context* ctx, fz_matrix ctm, fz_image* image, fz_pixmap* given, fz_pixmap** pmask,
                       fz_rect area) {
  fz_pixmap* pixmap = given;
  fz_var(pixmap);
  // A pixmap made here is the caller's only once this returns.
  const bool made_here = !pixmap;
  if (!pixmap) {
    fz_pixmap* original = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
    fz_pixmap* clone = nullptr;
    fz_var(clone);
    fz_try(ctx) {
      clone = fz_clone_pixmap(ctx, original);
      // A stencil's samples say where not to paint.
      if (image->imagemask) fz_invert_pixmap_alpha(ctx, clone);
    }
    fz_always(ctx) { fz_drop_pixmap(ctx, original); }
    fz_catch(ctx) {
      fz_drop_pixmap(ctx, clone);
      fz_rethrow(ctx);
    }
    pixmap = clone;
  }
  if (!*pmask && image->mask) {
    fz_pixmap* original = fz_get_pixmap_from_image(ctx, image->mask, nullptr, nullptr, nullptr, nullptr);
    fz_try(ctx) { *pmask = fz_clone_pixmap(ctx, original); }
    fz_always(ctx) { fz_drop_pixmap(ctx, original); }
    fz_catch(ctx) {
      if (made_here) fz_drop_pixmap(ctx, pixmap);
      fz_rethrow(ctx);
    }
  }
  fz_pixmap* mask = *pmask;
  const int colours = pixmap->n - pixmap->alpha;
  const unsigned char white = fz_colorspace_is_subtractive(ctx, pixmap->colorspace) ? 0 : 255;
  fz_irect r =
      fz_round_rect(fz_transform_rect(area, fz_post_scale(fz_invert_matrix(ctm), pixmap->w, pixmap->h)));
  // Image rows run from the top, image space from the bottom.
  const int x0 = fz_clampi(r.x0, 0, pixmap->w);
  const int x1 = fz_clampi(r.x1, 0, pixmap->w);
  const int top = fz_clampi(pixmap->h - r.y1, 0, pixmap->h);
  const int bottom = fz_clampi(pixmap->h - r.y0, 0, pixmap->h);
  for (int y = top; y < bottom; ++y) {
    for (int x = x0; x < x1; ++x) {
      unsigned char* s = &pixmap->samples[size_t(y) * size_t(pixmap->stride) + size_t(x) * size_t(pixmap->n)];
      for (int k = 0; k < colours; ++k) s[k] = white;
      if (pixmap->alpha) s[colours] = 255;
    }
  }
  if (mask) {
    r = fz_round_rect(fz_transform_rect(area, fz_post_scale(fz_invert_matrix(ctm), mask->w, mask->h)));
    const int mx0 = fz_clampi(r.x0, 0, mask->w);
    const int mx1 = fz_clampi(r.x1, 0, mask->w);
    const int mtop = fz_clampi(mask->h - r.y1, 0, mask->h);
    const int mbottom = fz_clampi(mask->h - r.y0, 0, mask->h);
    for (int y = mtop; y < mbottom; ++y)
      std::memset(&mask->samples[size_t(y) * size_t(mask->stride) + size_t(mx0)], 0xff, size_t(mx1 - mx0));
  }
  return pixmap;
}

// The filter drops a changed image it is given back, an unchanged one only
// for inline images.
fz_image* unchanged(fz_context* ctx, const char* name, fz_image* image) {
  return std::strcmp(name, "<inline>") == 0 ? fz_keep_image(ctx, image) : image;
}

fz_image* blank_covered_pixels(fz_context* ctx, void* opaque, fz_matrix ctm, const char* name,
                               fz_image* image) {
  const CoverFilter* f = static_cast<const CoverFilter*>(opaque);
  // Everything in page space from here on.
  ctm = fz_concat(ctm, f->page_ctm);
  const fz_quad area = fz_transform_quad(fz_quad_from_rect(fz_unit_rect), ctm);
  for (int i = 0; i < f->cover_count; ++i)
    if (fz_is_quad_inside_quad(area, fz_quad_from_rect(f->covers[i]))) return nullptr;  // wholly hidden

  fz_pixmap* redacted = nullptr;
  fz_pixmap* mask = nullptr;
  fz_var(redacted);
  fz_var(mask);
  fz_try(ctx) {
    for (int i = 0; i < f->cover_count; ++i)
      if (fz_is_quad_intersecting_quad(area, fz_quad_from_rect(f->covers[i])))
        redacted = blank_under(ctx, ctm, image, redacted, &mask, f->covers[i]);
  }
  fz_catch(ctx) {
    fz_drop_pixmap(ctx, redacted);
    fz_drop_pixmap(ctx, mask);
    fz_rethrow(ctx);
  }
  if (!redacted) return unchanged(ctx, name, image);

  const int imagemask = image->imagemask;
  fz_image* imask = fz_keep_image(ctx, image->mask);
  fz_image* result = nullptr;
  fz_var(imask);
  fz_var(result);
  fz_try(ctx) {
    if (mask) {
      fz_drop_image(ctx, imask);
      imask = nullptr;
      imask = fz_new_image_from_pixmap(ctx, mask, nullptr);
    }
    result = fz_new_image_from_pixmap(ctx, redacted, nullptr);
    result->imagemask = imagemask;
    result->mask = imask;
    imask = nullptr;
  }
  fz_always(ctx) {
    fz_drop_pixmap(ctx, redacted);
    fz_drop_pixmap(ctx, mask);
    fz_drop_image(ctx, imask);
  }
  fz_catch(ctx) { fz_rethrow(ctx); }
  return result;
}

// Links and free-text notes over hidden content go with it: a note is drawn
// above the page, so a cover in the page could not hide it.
void remove_covered_annotations(fz_context* ctx, pdf_page* pg, const CoverFilter* f) {
  pdf_obj* annots = pdf_dict_get(ctx, pg->obj, PDF_NAME(Annots));
  for (int k = pdf_array_len(ctx, annots) - 1; k >= 0; --k) {
    pdf_obj* link = pdf_array_get(ctx, annots, k);
    if (!pdf_name_eq(ctx, pdf_dict_get(ctx, link, PDF_NAME(Subtype)), PDF_NAME(Link))) continue;
    const fz_rect r = fz_transform_rect(pdf_dict_get_rect(ctx, link, PDF_NAME(Rect)), f->page_ctm);
    if (point_under(f, centre_of(r))) pdf_array_delete(ctx, annots, k);
  }
  pdf_annot* annot = pdf_first_annot(ctx, pg);
  while (annot) {
    pdf_annot* next = pdf_next_annot(ctx, annot);
    if (pdf_annot_type(ctx, annot) == PDF_ANNOT_FREE_TEXT &&
        point_under(f, centre_of(fz_transform_rect(
                           pdf_dict_get_rect(ctx, pdf_annot_obj(ctx, annot), PDF_NAME(Rect)), f->page_ctm))))
      pdf_delete_annot(ctx, pg, annot);
    annot = next;
  }
}

// Frees a MuPDF allocation when the caller's frame ends, thrown or not.
struct FreeLater {
  fz_context* ctx;
  void** ptr;
  ~FreeLater() { fz_free(ctx, *ptr); }
};

}  // namespace

void Document::remove_content_under(int page, const std::vector<QRectF>& rects) {
  pages_changed();
  pdf_document* doc = require_pdf();
  check_page(page);
  if (rects.empty()) return;
  std::vector<fz_rect> covers;
  for (const QRectF& r : rects) covers.push_back(detail::to_fz(r.normalized()));
  fz_context* ctx = context();

  detail::PodList<GlyphInk> glyphs;
  FreeLater free_glyphs{ctx, reinterpret_cast<void**>(&glyphs.items)};
  pdf_page* pg = nullptr;
  InkDevice* dev = nullptr;
  run(
      ctx,
      [&] {
        pg = pdf_load_page(ctx, doc, page);
        dev = fz_new_derived_device(ctx, InkDevice);
        dev->glyphs = &glyphs;
        dev->super.fill_text = ink_fill_text;
        dev->super.stroke_text = ink_stroke_text;
        dev->super.clip_text = ink_clip_text;
        dev->super.clip_stroke_text = ink_clip_stroke_text;
        dev->super.ignore_text = ink_ignore_text;
        pdf_run_page_contents(ctx, pg, &dev->super, fz_identity, nullptr);
        fz_close_device(ctx, &dev->super);
      },
      [&] {
        fz_drop_device(ctx, dev ? &dev->super : nullptr);
        fz_drop_page(ctx, reinterpret_cast<fz_page*>(pg));
      });
  std::sort(glyphs.items, glyphs.items + glyphs.len,
            [](const GlyphInk& a, const GlyphInk& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });

  CoverFilter filter_state;
  filter_state.covers = covers.data();
  filter_state.cover_count = int(covers.size());
  filter_state.glyphs = glyphs.items;
  filter_state.glyph_count = glyphs.len;
  CoverFilter* state = &filter_state;
  pg = nullptr;
  pdf_obj* wrapped = nullptr;
  int pagenum = 0;
  run(
      ctx,
      [&] {
        pg = pdf_load_page(ctx, doc, page);
        pagenum = pdf_to_num(ctx, pg->obj);
        pdf_page_transform(ctx, pg, nullptr, &state->page_ctm);
        // A single content stream is rewritten in place, and other pages may
        // share it (equal pages merged by a save): listed in an array, the
        // page gets a new stream of its own instead.
        pdf_obj* contents = pdf_dict_get(ctx, pg->obj, PDF_NAME(Contents));
        if (pdf_is_stream(ctx, contents)) {
          wrapped = pdf_new_array(ctx, doc, 1);
          pdf_array_push(ctx, wrapped, contents);
          pdf_dict_put(ctx, pg->obj, PDF_NAME(Contents), wrapped);
        }
        pdf_filter_options options;
        std::memset(&options, 0, sizeof options);
        options.opaque = state;
        options.text_filter = remove_covered_glyph;
        options.image_filter = blank_covered_pixels;
        options.recurse = 0;  // patterns, soft masks and Type 3 glyphs stay
        options.instance_forms = 1;
        options.sanitize = 1;
        options.ascii = 1;
        pdf_filter_page_contents(ctx, doc, pg, &options);
        remove_covered_annotations(ctx, pg, state);
      },
      [&] {
        pdf_drop_obj(ctx, wrapped);
        fz_drop_page(ctx, reinterpret_cast<fz_page*>(pg));
      });
  // The page's content was rewritten as one new stream: drawing starts afresh on it.
  tail_streams_.erase(pagenum);
}

}  // namespace pdf
