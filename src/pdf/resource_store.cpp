// The store of PDF resources, keyed by the object each was loaded from.
//
// MuPDF keeps what it loads from PDF objects (fonts, colour spaces, functions,
// shadings, images) in one store shared by every document of the process.
// Objects given by reference are found by number and document; others are
// found by comparing keys one by one while the store's lock is held. The
// library's comparison looks both keys up in the first key's cross-reference
// table: that lookup may allocate, which takes the store's lock again (the
// thread waits on itself), it may change another thread's document, and it
// compares one document's object with another's as if both were its own.
//
// MuPDF is linked statically, so these definitions stand in for the library's
// own. Keys of two documents are never the same key; comparing reads the two
// key objects only, never allocates and never throws; a dictionary given
// directly as a key (it may be a stream's) matches only itself.
#include "pdf/resource_store.h"

#include <cstring>

#include "pdf/context.h"

namespace {

constexpr int kMaxDepth = 32;

bool same_value(fz_context* ctx, pdf_obj* a, pdf_obj* b, int depth);

bool same_indirect(fz_context* ctx, pdf_obj* a, pdf_obj* b) {
  return pdf_to_num(ctx, a) == pdf_to_num(ctx, b) && pdf_to_gen(ctx, a) == pdf_to_gen(ctx, b) &&
         pdf_get_indirect_document(ctx, a) == pdf_get_indirect_document(ctx, b);
}

bool same_array(fz_context* ctx, pdf_obj* a, pdf_obj* b, int depth) {
  const int n = pdf_array_len(ctx, a);
  if (n != pdf_array_len(ctx, b)) return false;
  for (int i = 0; i < n; ++i)
    if (!same_value(ctx, pdf_array_get(ctx, a, i), pdf_array_get(ctx, b, i), depth + 1)) return false;
  return true;
}

// Same keys with the same values, in any order.
bool same_dict(fz_context* ctx, pdf_obj* a, pdf_obj* b, int depth) {
  const int n = pdf_dict_len(ctx, a);
  if (n != pdf_dict_len(ctx, b)) return false;
  for (int i = 0; i < n; ++i) {
    pdf_obj* key = pdf_dict_get_key(ctx, a, i);
    bool found = false;
    for (int j = 0; j < n && !found; ++j) {
      found = same_value(ctx, key, pdf_dict_get_key(ctx, b, j), depth + 1) &&
              same_value(ctx, pdf_dict_get_val(ctx, a, i), pdf_dict_get_val(ctx, b, j), depth + 1);
    }
    if (!found) return false;
  }
  return true;
}

// Never resolves a reference: every accessor used here reads the object it is
// given and nothing else.
bool same_value(fz_context* ctx, pdf_obj* a, pdf_obj* b, int depth) {
  if (a == b) return true;
  if (!a || !b || depth > kMaxDepth) return false;
  const bool a_ref = pdf_is_indirect(ctx, a) != 0;
  const bool b_ref = pdf_is_indirect(ctx, b) != 0;
  if (a_ref || b_ref) return a_ref && b_ref && same_indirect(ctx, a, b);
  if (pdf_is_name(ctx, a) || pdf_is_name(ctx, b))
    return pdf_is_name(ctx, a) && pdf_is_name(ctx, b) &&
           std::strcmp(pdf_to_name(ctx, a), pdf_to_name(ctx, b)) == 0;
  if (pdf_is_int(ctx, a) && pdf_is_int(ctx, b)) return pdf_to_int64(ctx, a) == pdf_to_int64(ctx, b);
  if (pdf_is_real(ctx, a) && pdf_is_real(ctx, b)) return pdf_to_real(ctx, a) == pdf_to_real(ctx, b);
  if (pdf_is_string(ctx, a) && pdf_is_string(ctx, b)) {
    size_t alen = 0;
    size_t blen = 0;
    const char* as = pdf_to_string(ctx, a, &alen);
    const char* bs = pdf_to_string(ctx, b, &blen);
    return alen == blen && std::memcmp(as, bs, alen) == 0;
  }
  const bool arrays = pdf_is_array(ctx, a) && pdf_is_array(ctx, b);
  const bool dicts = pdf_is_dict(ctx, a) && pdf_is_dict(ctx, b);
  if (!arrays && !dicts) return false;
  // Another document may belong to another thread: its objects are not read.
  if (pdf_get_bound_document(ctx, a) != pdf_get_bound_document(ctx, b)) return false;
  if (arrays) return same_array(ctx, a, b, depth);
  return depth > 0 && same_dict(ctx, a, b, depth);
}

int make_hash_key(fz_context* ctx, fz_store_hash* hash, void* key) {
  pdf_obj* obj = static_cast<pdf_obj*>(key);
  if (!pdf_is_indirect(ctx, obj)) return 0;
  hash->u.pi.i = pdf_to_num(ctx, obj);
  hash->u.pi.ptr = pdf_get_indirect_document(ctx, obj);
  return 1;
}

void* keep_key(fz_context* ctx, void* key) { return pdf_keep_obj(ctx, static_cast<pdf_obj*>(key)); }

void drop_key(fz_context* ctx, void* key) { pdf_drop_obj(ctx, static_cast<pdf_obj*>(key)); }

int cmp_key(fz_context* ctx, void* a, void* b) {
  return same_value(ctx, static_cast<pdf_obj*>(a), static_cast<pdf_obj*>(b), 0) ? 0 : 1;
}

void format_key(fz_context* ctx, char* buf, size_t size, void* key) {
  pdf_obj* obj = static_cast<pdf_obj*>(key);
  if (pdf_is_indirect(ctx, obj))
    fz_snprintf(buf, size, "(%d 0 R)", pdf_to_num(ctx, obj));
  else
    fz_snprintf(buf, size, "(direct object)");
}

const fz_store_type kStoreType = {"pdf_obj", make_hash_key, keep_key, drop_key, cmp_key, format_key, nullptr};

int belongs_to(fz_context* ctx, void* doc, void* key) {
  return pdf_get_bound_document(ctx, static_cast<pdf_obj*>(key)) == doc;
}

int is_local_of(fz_context* ctx, void* doc, void* key) {
  pdf_obj* obj = static_cast<pdf_obj*>(key);
  pdf_document* d = static_cast<pdf_document*>(doc);
  return pdf_get_bound_document(ctx, obj) == d && pdf_is_local_object(ctx, d, obj);
}

}  // namespace

extern "C" {

void pdf_store_item(fz_context* ctx, pdf_obj* key, void* val, size_t itemsize) {
  if (fz_store_item(ctx, key, val, itemsize, &kStoreType))
    fz_warn(ctx, "unexpectedly replacing entry in PDF store");
}

void* pdf_find_item(fz_context* ctx, fz_store_drop_fn* drop, pdf_obj* key) {
  return fz_find_item(ctx, drop, key, &kStoreType);
}

void pdf_remove_item(fz_context* ctx, fz_store_drop_fn* drop, pdf_obj* key) {
  fz_remove_item(ctx, drop, key, &kStoreType);
}

void pdf_empty_store(fz_context* ctx, pdf_document* doc) {
  fz_filter_store(ctx, belongs_to, doc, &kStoreType);
}

void pdf_purge_locals_from_store(fz_context* ctx, pdf_document* doc) {
  fz_filter_store(ctx, is_local_of, doc, &kStoreType);
}

}  // extern "C"

namespace pdf::detail {

// Referenced from the context's set-up so the linker always takes this file,
// ahead of the library's own store functions.
bool resource_store_installed() { return true; }

}  // namespace pdf::detail
