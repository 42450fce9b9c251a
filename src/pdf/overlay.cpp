// Drawing over existing pages. Everything is drawn in page space behind a
// "cm" with the inverse of the page transform, so rotated pages and MediaBoxes
// that do not start at (0, 0) need no special cases.
#include <QBuffer>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <mutex>

#include "pdf/document.h"
#include "pdf/handles.h"
#include "pdf/internal.h"

namespace pdf {

using detail::run;

namespace {

// Formats a number as a content stream operand: four decimals at most, with no trailing zeros or
// bare point. 12.5 becomes "12.5000" and then "12.5"; 3 becomes "3.0000", "3." and then "3".
// Magnitudes below 1e-6 are written as a plain "0".
QByteArray num(double v) {
  if (std::abs(v) < 1e-6) return "0";
  // Fixed notation matters here: PDF syntax has no exponent form, so a number like 1e-05 could not
  // be read back.
  QByteArray s = QByteArray::number(v, 'f', 4);
  while (s.endsWith('0')) s.chop(1);
  // The loop above stops at the point, so zeros before it survive: "100.0000" is cut to "100." and
  // here to "100".
  if (s.endsWith('.')) s.chop(1);
  return s;
}

// Three operands between 0 and 1, without the operator, so that the same text serves "rg" for
// filling and "RG" for stroking. Pure red gives "1 0 0"; the colour's alpha is not written.
QByteArray rgb(const QColor& c) { return num(c.redF()) + ' ' + num(c.greenF()) + ' ' + num(c.blueF()); }

QByteArray matrix(const fz_matrix& m) {
  return num(m.a) + ' ' + num(m.b) + ' ' + num(m.c) + ' ' + num(m.d) + ' ' + num(m.e) + ' ' + num(m.f);
}

// Helvetica's WinAnsi string for text: Latin-1 letters stay, anything else is "?".
QByteArray winansi_literal(const QString& text) {
  QByteArray out = "(";
  for (const QChar ch : text) {
    const char16_t u = ch.unicode();
    // WinAnsi agrees with Latin-1 in the ASCII range and from 0xA0 to 0xFF but not between 0x80
    // and 0x9F, so that gap also becomes "?". The loop goes by UTF-16 units, so a character
    // outside the basic plane gives two of them.
    unsigned char b = (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) ? static_cast<unsigned char>(u) : '?';
    // Parentheses delimit a PDF literal string and the backslash starts an escape, so all three
    // need a backslash in front.
    if (b == '(' || b == ')' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (b < 0x20 || b >= 0x80) {
      out += '\\';
      // Padded to three octal digits, because a shorter escape followed by a digit in the text
      // would be read together with it: 0xE9 becomes \351 and a line feed \012.
      out += QByteArray::number(b, 8).rightJustified(3, '0');
    } else {
      out += static_cast<char>(b);
    }
  }
  return out + ")";
}

// Works in one pass over the input, so the "&" of an entity it has just written is not escaped
// again.
QString html_escape(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar ch : text) {
    switch (ch.unicode()) {
      case '&':
        out += QStringLiteral("&amp;");
        break;
      case '<':
        out += QStringLiteral("&lt;");
        break;
      case '>':
        out += QStringLiteral("&gt;");
        break;
      case '"':
        out += QStringLiteral("&quot;");
        break;
      // Dropped so that a CR LF pair leaves one line feed, which the text box's pre-wrap style
      // shows as one line break.
      case '\r':
        break;
      default:
        out += ch;
    }
  }
  return out;
}

QString css_escape(const QString& text) {
  QString out = text;
  // Backslashes go first: the next replacement adds backslashes of its own, which would otherwise
  // be doubled.
  out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  out.replace(QLatin1Char('\''), QStringLiteral("\\'"));
  return out;
}

// An explicit direction wins. Under Auto the first strongly directional character decides, and
// digits, spaces and punctuation are passed over: "12" followed by a Hebrew word is right-to-left.
// Text with no strong character counts as left-to-right.
bool right_to_left(const QString& text, TextDirection direction) {
  if (direction != TextDirection::Auto) return direction == TextDirection::RightToLeft;
  for (const QChar ch : text) {
    switch (ch.direction()) {
      case QChar::DirR:
      case QChar::DirAL:
        return true;
      case QChar::DirL:
        return false;
      default:
        break;
    }
  }
  return false;
}

// MuPDF's layout (1.21) reads left and right as start and end, so in a
// right-to-left paragraph they are swapped to land where they are meant to.
const char* align_css(TextAlign align, bool rtl) {
  switch (align) {
    case TextAlign::Center:
      return "center";
    case TextAlign::Justify:
      return "justify";
    case TextAlign::Right:
      return rtl ? "left" : "right";
    case TextAlign::Left:
      break;
  }
  return rtl ? "right" : "left";
}

}  // namespace

// Unlike append_overlay, this adds no transform: the operators work in the PDF's own user space.
// The q/Q pair keeps their state changes from whatever is appended later.
void Document::append_raw_content(int page, const QByteArray& operators) {
  append_content(page, "q\n" + operators + "\nQ");
}

// The first append to a page turns its contents into [head, old streams, tail]: the head holds "q"
// and the tail opens with "Q", so state left behind by the old content cannot affect the new.
// Later appends extend that tail, found in tail_streams_ by the page object's number. Operators
// passed in must balance their own q and Q, since they all run one after another in the same
// stream.
void Document::append_content(int page, const QByteArray& operators) {
  pages_changed();
  require_pdf();
  check_page(page);
  fz_context* ctx = context();
  int pagenum = 0;
  read_page_objects();
  // The number is 0 for a page object that is not an indirect reference. Such a page is not
  // entered in tail_streams_, so each append wraps its contents once more.
  run(ctx, [&] { pagenum = pdf_to_num(ctx, page_obj(ctx, page)); });
  const auto known = pagenum > 0 ? tail_streams_.find(pagenum) : tail_streams_.end();

  if (known != tail_streams_.end()) {
    const QByteArray more = '\n' + operators + '\n';
    const char* more_data = more.constData();
    const size_t more_len = static_cast<size_t>(more.size());
    const int tail = known->second;
    pdf_obj* ref = nullptr;
    fz_buffer* buf = nullptr;
    run(
        ctx,
        [&] {
          ref = pdf_new_indirect(ctx, pdf_, tail, 0);
          buf = pdf_load_stream(ctx, ref);
          fz_append_data(ctx, buf, more_data, more_len);
          // The stream was loaded decoded and is written back whole; the final 0 tells MuPDF that
          // the data is not compressed.
          pdf_update_stream(ctx, pdf_, ref, buf, 0);
        },
        [&] {
          fz_drop_buffer(ctx, buf);
          pdf_drop_obj(ctx, ref);
        });
    return;
  }

  // The leading Q closes the q of the head stream and so restores the state the page began with.
  const QByteArray tail = "\nQ\n" + operators + '\n';
  const char* tail_data = tail.constData();
  const size_t tail_len = static_cast<size_t>(tail.size());
  // Worked on as a local copy: head_stream_ and tail_streams_ are set only after the run below, so
  // an exception from it leaves them as they were.
  int head = head_stream_;
  int tail_num = 0;
  fz_buffer* head_buf = nullptr;
  fz_buffer* tail_buf = nullptr;
  pdf_obj* headref = nullptr;
  pdf_obj* tailref = nullptr;
  pdf_obj* array = nullptr;
  run(
      ctx,
      [&] {
        pdf_obj* pageobj = page_obj(ctx, page);
        pdf_obj* contents = pdf_dict_get(ctx, pageobj, PDF_NAME(Contents));
        // One head stream serves every page wrapped here, as it holds nothing but "q". It is
        // created the first time it is needed and afterwards referred to by number.
        if (head) {
          headref = pdf_new_indirect(ctx, pdf_, head, 0);
        } else {
          head_buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>("q\n"), 2);
          headref = pdf_add_stream(ctx, pdf_, head_buf, nullptr, 0);
          head = pdf_to_num(ctx, headref);
        }
        tail_buf =
            fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(tail_data), tail_len);
        tailref = pdf_add_stream(ctx, pdf_, tail_buf, nullptr, 0);
        tail_num = pdf_to_num(ctx, tailref);
        array = pdf_new_array(ctx, pdf_, 4);
        pdf_array_push(ctx, array, headref);
        // Contents may be an array, a single stream or absent. Array entries are copied into the
        // new array one by one, so the result is not nested and the old array is left unchanged.
        if (pdf_is_array(ctx, contents)) {
          const int n = pdf_array_len(ctx, contents);
          for (int i = 0; i < n; ++i) pdf_array_push(ctx, array, pdf_array_get(ctx, contents, i));
        } else if (contents) {
          pdf_array_push(ctx, array, contents);
        }
        pdf_array_push(ctx, array, tailref);
        pdf_dict_put(ctx, pageobj, PDF_NAME(Contents), array);
      },
      [&] {
        // The array and the page dictionary hold references of their own, so the local ones are
        // given up here.
        pdf_drop_obj(ctx, array);
        pdf_drop_obj(ctx, tailref);
        pdf_drop_obj(ctx, headref);
        fz_drop_buffer(ctx, tail_buf);
        fz_drop_buffer(ctx, head_buf);
      });
  head_stream_ = head;
  if (pagenum > 0) tail_streams_[pagenum] = tail_num;
}

// Takes operators in page space, with the origin at the top left and y pointing down. For an
// unrotated page of 595 by 842 points starting at (0, 0), the matrix written is "1 0 0 -1 0 842",
// which puts the operators' (0, 0) at the page's upper left corner.
void Document::append_overlay(int page, const QByteArray& operators) {
  require_pdf();
  check_page(page);
  fz_context* ctx = context();
  fz_matrix inverse = fz_identity;
  read_page_objects();
  run(ctx, [&] {
    fz_rect mediabox;
    fz_matrix page_ctm;
    pdf_page_obj_transform(ctx, page_obj(ctx, page), &mediabox, &page_ctm);
    inverse = fz_invert_matrix(page_ctm);
  });
  // The surrounding q and Q confine the "cm"; without them the next append to the same tail stream
  // would be transformed twice.
  append_content(page, "q " + matrix(inverse) + " cm\n" + operators + "\nQ");
}

// Returns the name without its slash, which callers add when they write operators. The dictionary
// takes its own reference to obj, so the caller still owns and drops the one it passed.
QByteArray Document::add_resource(int page, const char* category, pdf_obj* obj, const char* prefix) {
  pages_changed();
  require_pdf();
  check_page(page);
  fz_context* ctx = context();
  char name[32] = {0};
  read_page_objects();
  run(ctx, [&] {
    pdf_obj* pageobj = page_obj(ctx, page);
    // The page gets direct dictionaries of its own, so that adding a name never
    // changes resources that other pages share or inherit.
    pdf_obj* res = pdf_dict_get(ctx, pageobj, PDF_NAME(Resources));
    if (!res || pdf_is_indirect(ctx, res)) {
      // A page's own Resources replaces the inherited one altogether, so the inherited entries are
      // copied; starting from an empty dictionary would leave the existing content without its
      // fonts and images.
      pdf_obj* shared = res ? res : pdf_dict_get_inheritable(ctx, pageobj, PDF_NAME(Resources));
      shared = pdf_resolve_indirect(ctx, shared);
      res = pdf_is_dict(ctx, shared) ? pdf_copy_dict(ctx, shared) : pdf_new_dict(ctx, pdf_, 2);
      // Ownership passes to the page dictionary, and res stays usable below as a borrowed pointer.
      pdf_dict_put_drop(ctx, pageobj, PDF_NAME(Resources), res);
    }
    pdf_obj* names = pdf_dict_gets(ctx, res, category);
    if (!names || pdf_is_indirect(ctx, names)) {
      pdf_obj* shared = pdf_resolve_indirect(ctx, names);
      names = pdf_is_dict(ctx, shared) ? pdf_copy_dict(ctx, shared) : pdf_new_dict(ctx, pdf_, 2);
      pdf_dict_puts_drop(ctx, res, category, names);
    }
    // An object the page already names keeps its name.
    const int num = pdf_to_num(ctx, obj);
    const int n = pdf_dict_len(ctx, names);
    int found = 0;
    // Direct objects have the number 0 and would match one another, so the search runs only for a
    // numbered object. Through it, a second insert_text on a page gets the same font name back.
    for (int i = 0; num > 0 && i < n && !found; ++i) {
      if (pdf_to_num(ctx, pdf_dict_get_val(ctx, names, i)) == num) {
        fz_strlcpy(name, pdf_to_name(ctx, pdf_dict_get_key(ctx, names, i)), sizeof(name));
        found = 1;
      }
    }
    if (!found) {
      // Takes the first free number: with TvX0 and TvX1 present, the next form is named TvX2.
      // Names that the page brought with it are stepped over in the same way.
      for (int i = 0;; ++i) {
        fz_snprintf(name, sizeof(name), "%s%d", prefix, i);
        if (!pdf_dict_gets(ctx, names, name)) break;
      }
      pdf_dict_puts(ctx, names, name, obj);
    }
  });
  return QByteArray(name);
}

// The font object is created once per document and later calls only make a new reference to its
// number. The caller owns the returned reference and must drop it, as insert_text does through
// ObjHandle.
pdf_obj* Document::helvetica_ref() {
  fz_context* ctx = context();
  int num = helvetica_;
  pdf_obj* ref = nullptr;
  pdf_obj* font = nullptr;
  run(
      ctx,
      [&] {
        if (num) {
          ref = pdf_new_indirect(ctx, pdf_, num, 0);
        } else {
          font = pdf_new_dict(ctx, pdf_, 4);
          pdf_dict_put(ctx, font, PDF_NAME(Type), PDF_NAME(Font));
          pdf_dict_put(ctx, font, PDF_NAME(Subtype), PDF_NAME(Type1));
          pdf_dict_put_name(ctx, font, PDF_NAME(BaseFont), "Helvetica");
          // Has to stay in step with winansi_literal, which writes its bytes for this encoding.
          pdf_dict_put(ctx, font, PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding));
          ref = pdf_add_object(ctx, pdf_, font);
          num = pdf_to_num(ctx, ref);
        }
      },
      [&] { pdf_drop_obj(ctx, font); });
  helvetica_ = num;
  return ref;
}

void Document::draw_rect(int page, const QRectF& rect, const QColor& fill,
                         const std::optional<QColor>& stroke, double line_width) {
  QByteArray ops = "q\n" + rgb(fill) + " rg\n";
  // A negative width is raised to 0, which PDF draws as the thinnest line the device can show. The
  // line is centred on the rectangle's edge, so half its width falls outside.
  if (stroke) ops += rgb(*stroke) + " RG\n" + num(std::max(0.0, line_width)) + " w\n";
  ops +=
      num(rect.left()) + ' ' + num(rect.top()) + ' ' + num(rect.width()) + ' ' + num(rect.height()) + " re\n";
  // "B" fills and strokes the path, "f" only fills it.
  ops += stroke ? "B\nQ" : "f\nQ";
  append_overlay(page, ops);
}

// The origin is the start of the baseline, not the top of the text. Nothing is wrapped: a line
// feed in the text goes into the string as an escaped byte and starts no new line.
void Document::insert_text(int page, const QPointF& origin, const QString& text, double font_size,
                           const QColor& color) {
  // Both checks are made again further down, but here they come before the font is added to the
  // document.
  require_pdf();
  check_page(page);
  const ObjHandle font(helvetica_ref());
  const QByteArray name = add_resource(page, "Font", font.get(), "TvF");
  // The text matrix flips y back, so glyphs stand upright in the y-down page space.
  append_overlay(page, "BT\n/" + name + ' ' + num(font_size) + " Tf\n" + rgb(color) + " rg\n1 0 0 -1 " +
                           num(origin.x()) + ' ' + num(origin.y()) + " Tm\n" + winansi_literal(text) +
                           " Tj\nET");
}

namespace detail {

// The returned reference is owned by the ImageRef. Width and height are in pixels, and the callers
// use them only for the proportions of the drawn image.
ImageRef add_encoded_image(pdf_document* doc, const QByteArray& encoded) {
  if (encoded.isEmpty()) throw Error(QStringLiteral("empty image data"));
  fz_context* ctx = context();
  const unsigned char* data = reinterpret_cast<const unsigned char*>(encoded.constData());
  const size_t len = static_cast<size_t>(encoded.size());
  fz_buffer* buf = nullptr;
  fz_image* image = nullptr;
  pdf_obj* ref = nullptr;
  int w = 0;
  int h = 0;
  run(
      ctx,
      [&] {
        buf = fz_new_buffer_from_copied_data(ctx, data, len);
        image = fz_new_image_from_buffer(ctx, buf);
        w = image->w;
        h = image->h;
        ref = pdf_add_image(ctx, doc, image);
      },
      [&] {
        fz_drop_image(ctx, image);
        fz_drop_buffer(ctx, buf);
      });
  return ImageRef{ObjHandle(ref), w, h};
}

}  // namespace detail

namespace {

using detail::ImageRef;

// Pixels of a QImage; an alpha channel is written as a soft mask.
ImageRef add_qimage(pdf_document* doc, const QImage& source) {
  if (source.isNull()) throw Error(QStringLiteral("empty image"));
  const bool alpha = source.hasAlphaChannel();
  // MuPDF pixmaps with alpha hold premultiplied samples.
  const QImage image =
      source.convertToFormat(alpha ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGB888);
  const int w = image.width();
  const int h = image.height();
  // QImage pads its rows to four bytes, so the stride is not always width times samples: 5 RGB
  // pixels take 15 bytes in a row of 16.
  const int stride = static_cast<int>(image.bytesPerLine());
  // The pixmap uses the QImage's memory in place and does not own it. The image must therefore
  // outlive the pixmap, which is dropped before this function returns.
  unsigned char* samples = const_cast<unsigned char*>(image.constBits());
  fz_context* ctx = context();
  fz_pixmap* pix = nullptr;
  fz_image* fzimage = nullptr;
  pdf_obj* ref = nullptr;
  run(
      ctx,
      [&] {
        pix = fz_new_pixmap_with_data(ctx, fz_device_rgb(ctx), w, h, nullptr, alpha ? 1 : 0, stride, samples);
        fzimage = fz_new_image_from_pixmap(ctx, pix, nullptr);
        ref = pdf_add_image(ctx, doc, fzimage);
      },
      [&] {
        fz_drop_image(ctx, fzimage);
        fz_drop_pixmap(ctx, pix);
      });
  return ImageRef{ObjHandle(ref), w, h};
}

// Scales by the smaller ratio and centres the result. An image of 200 by 100 in a 100 by 100
// rectangle at (0, 0) gets the scale 0.5 and lands at (0, 25) with size 100 by 50. Images without
// a positive size would divide by zero, so they get the whole rectangle, as Stretch does.
QRectF fit_rect(const QRectF& rect, double w, double h, ImageFit fit) {
  if (fit == ImageFit::Stretch || w <= 0 || h <= 0) return rect;
  const double s = std::min(rect.width() / w, rect.height() / h);
  const double fw = w * s;
  const double fh = h * s;
  return QRectF(rect.left() + (rect.width() - fw) / 2, rect.top() + (rect.height() - fh) / 2, fw, fh);
}

// Unit square to the target in y-down page space: the image's top row at the top.
QByteArray image_ops(const QRectF& target, const QByteArray& name) {
  // PDF draws an image into the unit square with its top row at y = 1. For a target at (10, 20) of
  // 100 by 50 the matrix is "100 0 0 -50 10 70", which takes y = 1 to 70 - 50 = 20, the target's
  // top edge.
  return "q " + num(target.width()) + " 0 0 " + num(-target.height()) + ' ' + num(target.left()) + ' ' +
         num(target.bottom()) + " cm /" + name + " Do Q";
}

}  // namespace

void Document::insert_image(int page, const QRectF& rect, const QByteArray& encoded, ImageFit fit) {
  require_pdf();
  check_page(page);
  const ImageRef image = detail::add_encoded_image(pdf_, encoded);
  const QByteArray name = add_resource(page, "XObject", image.ref.get(), "TvI");
  append_overlay(page, image_ops(fit_rect(rect, image.width, image.height, fit), name));
}

void Document::insert_image(int page, const QRectF& rect, const QImage& image, ImageFit fit) {
  require_pdf();
  check_page(page);
  const ImageRef added = add_qimage(pdf_, image);
  const QByteArray name = add_resource(page, "XObject", added.ref.get(), "TvI");
  append_overlay(page, image_ops(fit_rect(rect, added.width, added.height, fit), name));
}

// Joins the source page's content streams into one form XObject, gives it the source's resources,
// and draws it scaled and centred in rect. The source may be this same document.
void Document::show_pdf_page(int page, const QRectF& rect, const Document& src, int src_page) {
  require_pdf();
  check_page(page);
  src.require_pdf();
  src.check_page(src_page);
  fz_context* ctx = context();
  pdf_document* srcdoc = src.pdf_;
  pdf_graft_map* map = nullptr;
  pdf_obj* res = nullptr;
  fz_buffer* contents = nullptr;
  fz_buffer* part = nullptr;
  pdf_obj* form = nullptr;
  fz_rect src_box = fz_empty_rect;
  fz_matrix src_ctm = fz_identity;
  src.read_page_objects();
  run(
      ctx,
      [&] {
        pdf_obj* srcpage = src.page_obj(ctx, src_page);
        pdf_page_obj_transform(ctx, srcpage, &src_box, &src_ctm);
        // The map remembers what has been copied, so an object reached by several paths in the
        // source's resources is copied only once.
        map = pdf_new_graft_map(ctx, pdf_);
        pdf_obj* src_res = pdf_dict_get_inheritable(ctx, srcpage, PDF_NAME(Resources));
        // Within one document the resources are shared, not copied.
        if (!src_res)
          res = pdf_new_dict(ctx, pdf_, 1);
        else if (srcdoc == pdf_)
          res = pdf_keep_obj(ctx, src_res);
        else
          res = pdf_graft_mapped_object(ctx, map, src_res);
        contents = fz_new_buffer(ctx, 1024);
        pdf_obj* src_contents = pdf_dict_get(ctx, srcpage, PDF_NAME(Contents));
        const int n =
            pdf_is_array(ctx, src_contents) ? pdf_array_len(ctx, src_contents) : (src_contents ? 1 : 0);
        for (int i = 0; i < n; ++i) {
          pdf_obj* stream =
              pdf_is_array(ctx, src_contents) ? pdf_array_get(ctx, src_contents, i) : src_contents;
          if (!pdf_is_stream(ctx, stream)) continue;
          part = pdf_load_stream(ctx, stream);
          fz_append_buffer(ctx, contents, part);
          // Keeps the last token of one stream apart from the first token of the next.
          fz_append_byte(ctx, contents, '\n');
          fz_drop_buffer(ctx, part);
          // Cleared after the drop, because the cleanup drops part too and would otherwise release
          // it a second time.
          part = nullptr;
        }
        // The form keeps the source page's own coordinates, clipped to its visible box.
        form = pdf_new_xobject(ctx, pdf_, src_box, fz_identity, res, contents);
      },
      [&] {
        fz_drop_buffer(ctx, part);
        fz_drop_buffer(ctx, contents);
        pdf_drop_obj(ctx, res);
        pdf_drop_graft_map(ctx, map);
      });
  const ObjHandle form_ref(form);

  // Source user space -> source page space -> fitted into rect in this page's space.
  const fz_rect shown = fz_transform_rect(src_box, src_ctm);
  // A floor that keeps the divisions below defined when the source box has no width or height.
  const double sw = std::max(1e-3, static_cast<double>(shown.x1 - shown.x0));
  const double sh = std::max(1e-3, static_cast<double>(shown.y1 - shown.y0));
  const double s = std::min(rect.width() / sw, rect.height() / sh);
  // Centres the scaled page and takes away the scaled offset of its box. With a box of 200 by 100
  // at (0, 0) and a rect at (10, 10) of 100 by 100, s is 0.5, tx is 10 and ty is 10 + (100 - 50) /
  // 2 = 35.
  const double tx = rect.left() + (rect.width() - sw * s) / 2 - shown.x0 * s;
  const double ty = rect.top() + (rect.height() - sh * s) / 2 - shown.y0 * s;
  // fz_concat applies its left matrix first: the source page's transform, then the scale, then the
  // shift.
  const fz_matrix m = fz_concat(fz_concat(src_ctm, fz_scale(static_cast<float>(s), static_cast<float>(s))),
                                fz_translate(static_cast<float>(tx), static_cast<float>(ty)));

  const QByteArray name = add_resource(page, "XObject", form_ref.get(), "TvX");
  append_overlay(page, "q " + matrix(m) + " cm /" + name + " Do Q");
}

// Lays the text out as a small HTML paragraph with MuPDF's story engine, records the drawing in a
// form and places that on the page. Empty text returns a default result and leaves the page alone.
// Text that does not fit in rect is left out, and fits is then false.
TextBoxResult Document::insert_textbox(int page, const QRectF& rect, const QString& text,
                                       const TextBoxStyle& style) {
  require_pdf();
  check_page(page);
  TextBoxResult result;
  if (text.isEmpty()) return result;

  const bool rtl = right_to_left(text, style.direction);
  QString family = QStringLiteral("sans-serif");
  QString css;
  QByteArray font_dir;
  if (!style.font_file.isEmpty()) {
    const QFileInfo info(style.font_file);
    if (!info.isFile()) throw Error(QStringLiteral("font file not found: ") + style.font_file);
    // The font's directory is opened as an archive below, so the style sheet can name the file by
    // its bare name.
    font_dir = QFile::encodeName(info.absolutePath());
    css += QStringLiteral("@font-face{font-family:'tvbox';src:url('%1');}").arg(css_escape(info.fileName()));
    family = QStringLiteral("'tvbox',sans-serif");
  }
  css +=
      QStringLiteral(
          "body{margin:0;padding:0}"
          "p{margin:0;padding:0;font-family:%1;font-size:%2pt;line-height:%3;color:%4;text-align:%5;"
          "white-space:pre-wrap}")
          .arg(family, QString::fromLatin1(num(style.font_size)), QString::fromLatin1(num(style.line_height)),
               style.color.name(QColor::HexRgb), QString::fromLatin1(align_css(style.align, rtl)));
  // This form of arg() fills both places in a single pass, so a "%1" inside the user's text stays
  // as it is.
  const QByteArray html = QStringLiteral("<html><body><p dir=\"%1\">%2</p></body></html>")
                              .arg(rtl ? QStringLiteral("rtl") : QStringLiteral("ltr"), html_escape(text))
                              .toUtf8();
  const QByteArray css_utf8 = css.toUtf8();
  const char* html_data = html.constData();
  const size_t html_len = static_cast<size_t>(html.size());
  const char* css_data = css_utf8.constData();
  const char* dir = font_dir.isEmpty() ? nullptr : font_dir.constData();
  const float em = static_cast<float>(style.font_size);
  const fz_rect where = detail::to_fz(rect);

  fz_context* ctx = context();
  fz_buffer* htmlbuf = nullptr;
  fz_archive* archive = nullptr;
  fz_story* story = nullptr;
  fz_device* dev = nullptr;
  fz_buffer* contents = nullptr;
  pdf_obj* res = nullptr;
  fz_rect filled = fz_empty_rect;
  int more = 0;
  bool done = false;
  // The layout takes its Hebrew and Arabic faces from a font cache that every
  // thread shares, and embedding a face reads (and, the first time, fills)
  // FreeType's cached names without a lock: one layout at a time.
  static std::mutex layout_lock;
  std::unique_lock<std::mutex> one_layout(layout_lock);
  run(
      ctx,
      [&] {
        htmlbuf =
            fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(html_data), html_len);
        if (dir) archive = fz_open_directory(ctx, dir);
        story = fz_new_story(ctx, htmlbuf, css_data, em, archive);
        // A non-zero result means that some text found no room; filled receives the area actually
        // used.
        more = fz_place_story(ctx, story, where, &filled);
        res = pdf_new_dict(ctx, pdf_, 4);
        contents = fz_new_buffer(ctx, 1024);
        // With an identity transform the device records in page space, the same space as rect, and
        // append_overlay's matrix later converts it for the page.
        dev = pdf_new_pdf_device(ctx, pdf_, fz_identity, res, contents);
        fz_draw_story(ctx, story, dev, fz_identity);
        // Closing completes the recorded content, so it has to come before contents is put into a
        // form.
        fz_close_device(ctx, dev);
        done = true;
      },
      [&] {
        fz_drop_device(ctx, dev);
        fz_drop_story(ctx, story);
        fz_drop_archive(ctx, archive);
        fz_drop_buffer(ctx, htmlbuf);
        // After a failure the handles below are never reached, so both objects are dropped here.
        // On success they must survive, because those handles take them over.
        if (!done) {
          fz_drop_buffer(ctx, contents);
          pdf_drop_obj(ctx, res);
        }
      });
  one_layout.unlock();
  const ObjHandle resources(res);
  const BufferHandle content(contents);
  // The device names its fonts and states freely, so its drawing keeps its own
  // resources inside a form.
  pdf_obj* form = nullptr;
  read_page_objects();
  run(ctx, [&] {
    fz_rect mediabox;
    fz_matrix page_ctm;
    pdf_page_obj_transform(ctx, page_obj(ctx, page), &mediabox, &page_ctm);
    // The form's box is the whole page in page space, not rect, so glyph parts reaching slightly
    // outside the text box are not clipped.
    form = pdf_new_xobject(ctx, pdf_, fz_transform_rect(mediabox, page_ctm), fz_identity, res, contents);
  });
  const ObjHandle form_ref(form);
  const QByteArray name = add_resource(page, "XObject", form_ref.get(), "TvX");
  append_overlay(page, "/" + name + " Do");
  result.fits = more == 0;
  result.filled = detail::from_fz(filled);
  return result;
}

}  // namespace pdf
