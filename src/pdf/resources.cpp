// Images and fonts of pages, image replacement and document clean-up.
#include "pdf/document.h"
#include "pdf/handles.h"
#include "pdf/internal.h"

namespace pdf {

using detail::PodList;
using detail::push;
using detail::run;

namespace {

// What the walk reads of one image or font. The name objects are borrowed
// from the document and stay valid while it is not changed.
struct ResourceEntry {
  int xref;
  int smask;
  int width;
  int height;
  int bpc;
  pdf_obj* resource_name;
  pdf_obj* kind_name;  // image: colour space family; font: subtype
  pdf_obj* name2;      // image: last filter; font: base font
};

bool seen(const PodList<ResourceEntry>& list, int xref) {
  for (int i = 0; i < list.len; ++i)
    if (list.items[i].xref == xref) return true;
  return false;
}

bool seen_form(const PodList<int>& forms, int num) {
  for (int i = 0; i < forms.len; ++i)
    if (forms.items[i] == num) return true;
  return false;
}

pdf_obj* first_or_last_name(fz_context* ctx, pdf_obj* obj, int last) {
  obj = pdf_resolve_indirect(ctx, obj);
  if (pdf_is_array(ctx, obj)) {
    const int n = pdf_array_len(ctx, obj);
    obj = n > 0 ? pdf_resolve_indirect(ctx, pdf_array_get(ctx, obj, last ? n - 1 : 0)) : nullptr;
  }
  return pdf_is_name(ctx, obj) ? obj : nullptr;
}

ResourceEntry image_entry(fz_context* ctx, int xref, pdf_obj* dict, pdf_obj* name) {
  ResourceEntry e{};
  e.xref = xref;
  e.smask = pdf_to_num(ctx, pdf_dict_get(ctx, dict, PDF_NAME(SMask)));
  e.width = pdf_dict_get_int(ctx, dict, PDF_NAME(Width));
  e.height = pdf_dict_get_int(ctx, dict, PDF_NAME(Height));
  e.bpc = pdf_dict_get_int(ctx, dict, PDF_NAME(BitsPerComponent));
  e.resource_name = name;
  e.kind_name = first_or_last_name(ctx, pdf_dict_get(ctx, dict, PDF_NAME(ColorSpace)), 0);
  e.name2 = first_or_last_name(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Filter)), 1);
  return e;
}

ResourceEntry font_entry(fz_context* ctx, int xref, pdf_obj* dict, pdf_obj* name) {
  ResourceEntry e{};
  e.xref = xref;
  e.resource_name = name;
  e.kind_name = first_or_last_name(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Subtype)), 0);
  e.name2 = first_or_last_name(ctx, pdf_dict_get(ctx, dict, PDF_NAME(BaseFont)), 0);
  return e;
}

// Walks a resource dictionary and the form XObjects it uses (each once).
// kind: 0 images, 1 fonts.
void walk_resources(fz_context* ctx, pdf_obj* res, int kind, PodList<ResourceEntry>& out, PodList<int>& forms,
                    int depth) {
  if (!res || depth > 32) return;
  if (kind == 1) {
    pdf_obj* fonts = pdf_dict_get(ctx, res, PDF_NAME(Font));
    const int n = pdf_dict_len(ctx, fonts);
    for (int i = 0; i < n; ++i) {
      pdf_obj* ref = pdf_dict_get_val(ctx, fonts, i);
      const int xref = pdf_to_num(ctx, ref);
      if (!pdf_is_dict(ctx, ref) || (xref && seen(out, xref))) continue;
      push(ctx, out, font_entry(ctx, xref, ref, pdf_dict_get_key(ctx, fonts, i)));
    }
  }
  pdf_obj* xobjects = pdf_dict_get(ctx, res, PDF_NAME(XObject));
  const int n = pdf_dict_len(ctx, xobjects);
  for (int i = 0; i < n; ++i) {
    pdf_obj* ref = pdf_dict_get_val(ctx, xobjects, i);
    pdf_obj* subtype = pdf_dict_get(ctx, ref, PDF_NAME(Subtype));
    const int xref = pdf_to_num(ctx, ref);
    if (pdf_name_eq(ctx, subtype, PDF_NAME(Image))) {
      if (kind == 0 && xref && !seen(out, xref))
        push(ctx, out, image_entry(ctx, xref, ref, pdf_dict_get_key(ctx, xobjects, i)));
    } else if (pdf_name_eq(ctx, subtype, PDF_NAME(Form))) {
      if (xref) {
        if (seen_form(forms, xref)) continue;
        push(ctx, forms, xref);
      }
      walk_resources(ctx, pdf_dict_get(ctx, ref, PDF_NAME(Resources)), kind, out, forms, depth + 1);
    }
  }
}

QString name_text(fz_context* ctx, pdf_obj* name) {
  return name ? QString::fromUtf8(pdf_to_name(ctx, name)) : QString();
}

// The images (kind 0) or fonts (kind 1) a page uses, each made into an Info by convert.
template <class Info, class Convert>
std::vector<Info> page_resources(pdf_document* doc, int page, int kind, Convert convert) {
  fz_context* ctx = context();
  PodList<ResourceEntry> entries;
  PodList<int> forms;
  const bool ok = detail::attempt(
      ctx,
      [&] {
        pdf_obj* pageobj = pdf_lookup_page_obj(ctx, doc, page);
        walk_resources(ctx, pdf_dict_get_inheritable(ctx, pageobj, PDF_NAME(Resources)), kind, entries, forms,
                       0);
      },
      [&] { fz_free(ctx, forms.items); });
  std::vector<Info> out;
  if (ok) {
    for (int i = 0; i < entries.len; ++i) out.push_back(convert(ctx, entries.items[i]));
  }
  fz_free(ctx, entries.items);
  if (!ok) throw_caught(ctx);
  return out;
}

}  // namespace

std::vector<ImageInfo> Document::page_images(int page) const {
  require_pdf();
  check_page(page);
  return page_resources<ImageInfo>(pdf_, page, 0, [](fz_context* ctx, const ResourceEntry& e) {
    ImageInfo info;
    info.xref = e.xref;
    info.smask_xref = e.smask;
    info.width = e.width;
    info.height = e.height;
    info.bpc = e.bpc;
    info.colorspace = name_text(ctx, e.kind_name);
    info.filter = name_text(ctx, e.name2);
    info.name = name_text(ctx, e.resource_name);
    return info;
  });
}

std::vector<FontInfo> Document::page_fonts(int page) const {
  require_pdf();
  check_page(page);
  return page_resources<FontInfo>(pdf_, page, 1, [](fz_context* ctx, const ResourceEntry& e) {
    FontInfo info;
    info.xref = e.xref;
    info.subtype = name_text(ctx, e.kind_name);
    info.base_font = name_text(ctx, e.name2);
    info.name = name_text(ctx, e.resource_name);
    return info;
  });
}

namespace {

void check_image_object(fz_context* ctx, pdf_document* doc, int xref) {
  int is_image = 0;
  run(ctx, [&] {
    if (xref > 0 && xref < pdf_xref_len(ctx, doc)) {
      pdf_obj* ref = pdf_new_indirect(ctx, doc, xref, 0);
      is_image = pdf_is_stream(ctx, ref) &&
                 pdf_name_eq(ctx, pdf_dict_get(ctx, ref, PDF_NAME(Subtype)), PDF_NAME(Image));
      pdf_drop_obj(ctx, ref);
    }
  });
  if (!is_image) throw Error(QStringLiteral("object %1 is not an image").arg(xref));
}

}  // namespace

ExtractedImage Document::extract_image(int xref) const {
  require_pdf();
  fz_context* ctx = context();
  check_image_object(ctx, pdf_, xref);
  pdf_obj* ref = nullptr;
  fz_image* image = nullptr;
  fz_buffer* png = nullptr;
  fz_buffer* stored = nullptr;  // borrowed from the image
  const char* ext = "png";
  int w = 0;
  int h = 0;
  int smask = 0;
  run(
      ctx,
      [&] {
        ref = pdf_new_indirect(ctx, pdf_, xref, 0);
        smask = pdf_to_num(ctx, pdf_dict_get(ctx, ref, PDF_NAME(SMask)));
        image = pdf_load_image(ctx, pdf_, ref);
        // The bytes are read once: the image does not stay in the store shared
        // by every document (a large scan would push out what the pages need).
        pdf_remove_item(ctx, image->key_storable.storable.drop, ref);
        w = image->w;
        h = image->h;
        fz_compressed_buffer* cbuf = fz_compressed_image_buffer(ctx, image);
        const int type = cbuf ? cbuf->params.type : FZ_IMAGE_UNKNOWN;
        if (type == FZ_IMAGE_JPEG || type == FZ_IMAGE_JPX || type == FZ_IMAGE_JBIG2) {
          ext = type == FZ_IMAGE_JPEG ? "jpeg" : type == FZ_IMAGE_JPX ? "jpx" : "jb2";
          stored = cbuf->buffer;
        } else {
          png = fz_new_buffer_from_image_as_png(ctx, image, fz_default_color_params);
        }
      },
      [&] { pdf_drop_obj(ctx, ref); });
  ExtractedImage result;
  unsigned char* data = nullptr;
  size_t len = 0;
  const bool ok = detail::attempt(
      ctx, [&] { len = fz_buffer_storage(ctx, png ? png : stored, &data); }, [] {});
  if (ok && data) result.data = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(len));
  fz_drop_buffer(ctx, png);
  fz_drop_image(ctx, image);
  if (!ok) throw_caught(ctx);
  result.ext = QString::fromLatin1(ext);
  result.width = w;
  result.height = h;
  result.smask_xref = smask;
  return result;
}

namespace {

// Puts a JPEG in device grey or RGB into object xref as it is, with the
// dictionary MuPDF's pdf_add_image gives one; false (nothing changed) for any
// other image. Going through pdf_add_image would leave a new object holding
// the same bytes behind, which a save without garbage collection writes twice.
bool put_plain_jpeg(fz_context* ctx, pdf_document* doc, int xref, const QByteArray& encoded) {
  const unsigned char* data = reinterpret_cast<const unsigned char*>(encoded.constData());
  const size_t len = static_cast<size_t>(encoded.size());
  fz_buffer* buf = nullptr;
  fz_image* image = nullptr;
  pdf_obj* dict = nullptr;
  pdf_obj* target = nullptr;
  bool put = false;
  run(
      ctx,
      [&] {
        buf = fz_new_buffer_from_copied_data(ctx, data, len);
        image = fz_new_image_from_buffer(ctx, buf);
        const fz_compressed_buffer* cbuf = fz_compressed_image_buffer(ctx, image);
        const bool device =
            image->colorspace == fz_device_rgb(ctx) || image->colorspace == fz_device_gray(ctx);
        if (cbuf && cbuf->params.type == FZ_IMAGE_JPEG && device && image->bpc == 8 && !image->imagemask &&
            !image->mask && !image->use_decode) {
          // In the order the library's own dictionary is written.
          dict = pdf_new_dict(ctx, doc, 8);
          pdf_dict_put(ctx, dict, PDF_NAME(Filter), PDF_NAME(DCTDecode));
          if (cbuf->params.u.jpeg.color_transform != -1) {
            pdf_obj* parms = pdf_dict_put_dict(ctx, dict, PDF_NAME(DecodeParms), 1);
            pdf_dict_put_int(ctx, parms, PDF_NAME(ColorTransform), cbuf->params.u.jpeg.color_transform);
          }
          pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(XObject));
          pdf_dict_put(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Image));
          pdf_dict_put_int(ctx, dict, PDF_NAME(BitsPerComponent), 8);
          pdf_dict_put_int(ctx, dict, PDF_NAME(Width), image->w);
          pdf_dict_put_int(ctx, dict, PDF_NAME(Height), image->h);
          pdf_dict_put(ctx, dict, PDF_NAME(ColorSpace),
                       image->colorspace == fz_device_rgb(ctx) ? PDF_NAME(DeviceRGB) : PDF_NAME(DeviceGray));
          target = pdf_new_indirect(ctx, doc, xref, 0);
          pdf_update_object(ctx, doc, xref, dict);
          pdf_update_stream(ctx, doc, target, buf, 1);
          put = true;
        }
      },
      [&] {
        pdf_drop_obj(ctx, target);
        pdf_drop_obj(ctx, dict);
        fz_drop_image(ctx, image);
        fz_drop_buffer(ctx, buf);
      });
  return put;
}

}  // namespace

void Document::replace_image(int xref, const QByteArray& encoded) {
  pages_changed();
  require_pdf();
  if (encoded.isEmpty()) throw Error(QStringLiteral("empty image data"));
  fz_context* ctx = context();
  check_image_object(ctx, pdf_, xref);
  if (put_plain_jpeg(ctx, pdf_, xref, encoded)) return;
  // Write the new image as its own object, then move its dictionary and
  // encoded stream into the old object number. The new object is left
  // unreferenced for the next garbage-collecting save to drop (MuPDF's image
  // cache may still point at it).
  const detail::ImageRef image = detail::add_encoded_image(pdf_, encoded);
  pdf_obj* added = image.ref.get();
  pdf_obj* dict = nullptr;
  pdf_obj* target = nullptr;
  fz_buffer* raw = nullptr;
  run(
      ctx,
      [&] {
        dict = pdf_copy_dict(ctx, pdf_resolve_indirect(ctx, added));
        raw = pdf_load_raw_stream_number(ctx, pdf_, pdf_to_num(ctx, added));
        target = pdf_new_indirect(ctx, pdf_, xref, 0);
        pdf_update_object(ctx, pdf_, xref, dict);
        pdf_update_stream(ctx, pdf_, target, raw, 1);
      },
      [&] {
        fz_drop_buffer(ctx, raw);
        pdf_drop_obj(ctx, target);
        pdf_drop_obj(ctx, dict);
      });
}

namespace {

bool is_javascript_action(fz_context* ctx, pdf_obj* obj) {
  return pdf_is_dict(ctx, obj) && pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(S)), PDF_NAME(JavaScript));
}

// Empties the script of object num when it is a JavaScript action; free or
// broken objects are skipped.
void neutralise_script(fz_context* ctx, pdf_document* doc, int num) {
  pdf_obj* obj = nullptr;
  fz_var(obj);
  fz_try(ctx) {
    obj = pdf_load_object(ctx, doc, num);
    if (is_javascript_action(ctx, obj)) pdf_dict_put_text_string(ctx, obj, PDF_NAME(JS), "");
  }
  fz_always(ctx) { pdf_drop_obj(ctx, obj); }
  fz_catch(ctx) {}
}

}  // namespace

void Document::scrub(const ScrubOptions& options) {
  pages_changed();
  require_pdf();
  fz_context* ctx = context();
  const int pages = page_count();
  const detail::PageObjects list = page_objects();
  run(ctx, [&] {
    pdf_obj* trailer = pdf_trailer(ctx, pdf_);
    pdf_obj* root = pdf_dict_get(ctx, trailer, PDF_NAME(Root));
    pdf_obj* names = pdf_dict_get(ctx, root, PDF_NAME(Names));
    if (options.metadata) pdf_dict_del(ctx, trailer, PDF_NAME(Info));
    if (options.xml_metadata) pdf_dict_del(ctx, root, PDF_NAME(Metadata));
    if (options.embedded_files && names) pdf_dict_del(ctx, names, PDF_NAME(EmbeddedFiles));
    if (options.javascript) {
      if (names) pdf_dict_del(ctx, names, PDF_NAME(JavaScript));
      pdf_dict_del(ctx, root, PDF_NAME(AA));
      if (is_javascript_action(ctx, pdf_dict_gets(ctx, root, "OpenAction")))
        pdf_dict_dels(ctx, root, "OpenAction");
      // Any JavaScript action left (links, fields, annotations) loses its script.
      const int len = pdf_xref_len(ctx, pdf_);
      for (int num = 1; num < len; ++num) neutralise_script(ctx, pdf_, num);
    }
    for (int i = 0; i < pages; ++i) {
      pdf_obj* pageobj = detail::page_at(ctx, pdf_, list, i);
      if (options.thumbnails) pdf_dict_dels(ctx, pageobj, "Thumb");
      if (options.javascript) pdf_dict_del(ctx, pageobj, PDF_NAME(AA));
      if (options.attached_files) {
        pdf_obj* annots = pdf_dict_get(ctx, pageobj, PDF_NAME(Annots));
        for (int k = pdf_array_len(ctx, annots) - 1; k >= 0; --k) {
          pdf_obj* annot = pdf_array_get(ctx, annots, k);
          if (pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(FileAttachment)))
            pdf_array_delete(ctx, annots, k);
        }
      }
    }
  });
  if (!options.clean_pages) return;
  for (int i = 0; i < pages; ++i) {
    pdf_page* pg = nullptr;
    run(
        ctx,
        [&] {
          pg = pdf_load_page(ctx, pdf_, i);
          pdf_filter_options filter{};
          filter.recurse = 0;
          filter.sanitize = 0;
          pdf_filter_page_contents(ctx, pdf_, pg, &filter);
        },
        [&] { fz_drop_page(ctx, pg ? &pg->super : nullptr); });
    // What the filter loaded (a scan's images above all) leaves the store that
    // every document shares: the pages of a long scan would fill it.
    detail::attempt(
        ctx, [&] { pdf_empty_store(ctx, pdf_); }, [] {});
  }
  // The filter rewrites every page's content as one new stream.
  forget_drawing_state();
}

}  // namespace pdf
