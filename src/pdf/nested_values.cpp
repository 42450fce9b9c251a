// Objects holding values nested too deeply for MuPDF's parser. It reads
// nested dictionaries and arrays recursively, each level inside an fz_try, so
// a value nested deeper than its exception stack makes the whole object
// unreadable: a page with 50,000 nested dictionaries in a key nothing reads
// could not be loaded at all. Such an object is read again here without
// recursion, values below kMaxNesting levels cut to null, and kept in the
// document's cache in its place, so every later lookup finds it.
#include "pdf/internal.h"

namespace pdf::detail {

namespace {

// Far below MuPDF's exception stack of 256, with room for the callers' own levels.
constexpr int kMaxNesting = 64;

bool opens(int tok) { return tok == PDF_TOK_OPEN_DICT || tok == PDF_TOK_OPEN_ARRAY; }
bool closes(int tok) { return tok == PDF_TOK_CLOSE_DICT || tok == PDF_TOK_CLOSE_ARRAY; }

// Copies one value from in to out token by token; a dictionary or array at
// kMaxNesting levels is skipped whole and written as null. Throws on a value
// that ends early.
void copy_value_cut(fz_context* ctx, fz_stream* in, fz_buffer* out, pdf_lexbuf* lex) {
  int depth = 0;
  do {
    const int tok = pdf_lex(ctx, in, lex);
    if (tok == PDF_TOK_EOF || tok == PDF_TOK_ERROR || tok == PDF_TOK_ENDOBJ || tok == PDF_TOK_STREAM)
      fz_throw(ctx, FZ_ERROR_SYNTAX, "object ends inside a value");
    if (opens(tok) && depth >= kMaxNesting) {
      int skipped = 1;
      while (skipped > 0) {
        const int inner = pdf_lex_no_string(ctx, in, lex);
        if (inner == PDF_TOK_EOF || inner == PDF_TOK_ERROR)
          fz_throw(ctx, FZ_ERROR_SYNTAX, "object ends inside a value");
        if (opens(inner)) ++skipped;
        if (closes(inner)) --skipped;
      }
      fz_append_string(ctx, out, "null ");
      continue;
    }
    if (opens(tok)) ++depth;
    if (closes(tok)) --depth;
    pdf_append_token(ctx, out, tok, lex);
    fz_append_byte(ctx, out, ' ');
  } while (depth > 0);
}

}  // namespace

bool mend_deeply_nested_object(fz_context* ctx, pdf_document* doc, int num) {
  if (!doc || num <= 0) return false;
  pdf_lexbuf lex;
  pdf_lexbuf_init(ctx, &lex, PDF_LEXBUF_SMALL);
  fz_buffer* text = nullptr;
  fz_buffer* objstm = nullptr;
  fz_stream* in = nullptr;
  fz_stream* parse = nullptr;
  pdf_obj* obj = nullptr;
  pdf_obj* first = nullptr;
  bool mended = false;
  const bool ok = attempt(
      ctx,
      [&] {
        if (num >= pdf_xref_len(ctx, doc)) return;
        pdf_xref_entry* entry = pdf_get_xref_entry(ctx, doc, num);
        if (!entry || entry->obj || (entry->type != 'n' && entry->type != 'o')) return;
        const int gen = entry->type == 'n' ? entry->gen : 0;
        text = fz_new_buffer(ctx, 1024);
        fz_append_printf(ctx, text, "%d %d obj ", num, gen);
        if (entry->type == 'n') {
          in = fz_keep_stream(ctx, doc->file);
          fz_seek(ctx, in, entry->ofs, SEEK_SET);
          if (pdf_lex(ctx, in, &lex) != PDF_TOK_INT || pdf_lex(ctx, in, &lex) != PDF_TOK_INT ||
              pdf_lex(ctx, in, &lex) != PDF_TOK_OBJ)
            fz_throw(ctx, FZ_ERROR_SYNTAX, "no object header");
        } else {
          // The entry's place in its object stream: the stream's header
          // pairs object numbers with offsets from /First.
          const int stm_num = static_cast<int>(entry->ofs);
          const int index = entry->gen;
          first = pdf_load_object(ctx, doc, stm_num);
          const int64_t base = pdf_dict_get_int(ctx, first, PDF_NAME(First));
          objstm = pdf_load_stream_number(ctx, doc, stm_num);
          in = fz_open_buffer(ctx, objstm);
          int64_t offset = -1;
          for (int i = 0; i <= index; ++i) {
            if (pdf_lex(ctx, in, &lex) != PDF_TOK_INT) fz_throw(ctx, FZ_ERROR_SYNTAX, "bad object stream");
            const int found = lex.i;
            if (pdf_lex(ctx, in, &lex) != PDF_TOK_INT) fz_throw(ctx, FZ_ERROR_SYNTAX, "bad object stream");
            if (i == index && found == num) offset = lex.i;
          }
          if (offset < 0) fz_throw(ctx, FZ_ERROR_SYNTAX, "object not in its object stream");
          fz_seek(ctx, in, base + offset, SEEK_SET);
        }
        copy_value_cut(ctx, in, text, &lex);
        // A stream's data sits behind its dictionary in the file: not read this way.
        if (entry->type == 'n' && pdf_lex(ctx, in, &lex) != PDF_TOK_ENDOBJ)
          fz_throw(ctx, FZ_ERROR_SYNTAX, "not a plain object");
        fz_append_string(ctx, text, "endobj\n");

        parse = fz_open_buffer(ctx, text);
        int parsed_num = 0;
        int parsed_gen = 0;
        int64_t stm_ofs = 0;
        int try_repair = 0;
        obj = pdf_parse_ind_obj(ctx, doc, parse, &parsed_num, &parsed_gen, &stm_ofs, &try_repair);
        if (entry->type == 'n' && doc->crypt) pdf_crypt_obj(ctx, doc->crypt, obj, num, gen);
        pdf_set_obj_parent(ctx, obj, num);
        // Looked up again: the loads above may have grown the table.
        entry = pdf_get_xref_entry(ctx, doc, num);
        if (!entry || entry->obj) return;
        entry->obj = obj;
        obj = nullptr;
        mended = true;
      },
      [&] {
        pdf_drop_obj(ctx, obj);
        pdf_drop_obj(ctx, first);
        fz_drop_stream(ctx, parse);
        fz_drop_stream(ctx, in);
        fz_drop_buffer(ctx, objstm);
        fz_drop_buffer(ctx, text);
        pdf_lexbuf_fin(ctx, &lex);
      });
  return ok && mended;
}

}  // namespace pdf::detail
