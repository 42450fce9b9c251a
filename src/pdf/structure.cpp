// Whole-document copies and the document's structure beyond its pages:
// bookmarks, named destinations, page labels, information.
#include <QByteArray>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "pdf/document.h"
#include "pdf/internal.h"

namespace pdf {

using detail::run;

namespace {

// A destination's page object: the first element of an explicit destination
// array, or of the /D of a destination dictionary.
pdf_obj* dest_page(fz_context* ctx, pdf_obj* dest) {
  // A named destination (a string or a name) is neither dictionary nor array here, so it gives
  // nullptr and its bookmark or link keeps its target. The object returned is borrowed from the
  // document and must not be dropped.
  if (pdf_is_dict(ctx, dest)) dest = pdf_dict_get(ctx, dest, PDF_NAME(D));
  return pdf_is_array(ctx, dest) ? pdf_array_get(ctx, dest, 0) : nullptr;
}

// True when the item's own target (/Dest, or the /D of a GoTo action) is a
// page that has gone (its object is now null).
int leads_to_removed_page(fz_context* ctx, pdf_obj* item, pdf_obj** key) {
  // /Dest is looked at first and /A only when it is missing. key is set to the entry that holds
  // the target, so the caller can delete just that one; it stays as it was when the action is not
  // a GoTo.
  pdf_obj* dest = pdf_dict_get(ctx, item, PDF_NAME(Dest));
  if (dest) {
    *key = PDF_NAME(Dest);
  } else {
    pdf_obj* action = pdf_dict_get(ctx, item, PDF_NAME(A));
    if (!pdf_name_eq(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)), PDF_NAME(GoTo))) return 0;
    dest = pdf_dict_get(ctx, action, PDF_NAME(D));
    *key = PDF_NAME(A);
  }
  pdf_obj* page = dest_page(ctx, dest);
  // A reference to a deleted object is still indirect but resolves to null, and both must hold. A
  // page given as a plain number is not indirect, and a literal null names no object, so neither
  // counts as removed.
  return page && pdf_is_indirect(ctx, page) && pdf_is_null(ctx, page);
}

void drop_removed_target(fz_context* ctx, pdf_obj* item) {
  pdf_obj* key = nullptr;
  // The item itself stays, a bookmark with its title and children, a link with its rectangle. When
  // the target was in /A the whole action goes, with anything chained to it.
  if (leads_to_removed_page(ctx, item, &key)) pdf_dict_del(ctx, item, key);
}

void clean_outline(fz_context* ctx, pdf_obj* first, int depth) {
  int guard = 0;
  // Both limits guard against damaged files. A /Next chain that loops back ends after 100000
  // items, counted afresh for each list of siblings, and a /First that points to an ancestor ends
  // at depth 64.
  for (pdf_obj* item = first; item && depth < 64 && guard < 100000;
       item = pdf_dict_get(ctx, item, PDF_NAME(Next)), ++guard) {
    drop_removed_target(ctx, item);
    clean_outline(ctx, pdf_dict_get(ctx, item, PDF_NAME(First)), depth + 1);
  }
}

// Page objects that a page delete took out of the page tree still sit in
// the file, kept alive by bookmarks, destinations, links or the structure
// tree; a copy must not carry their content. They are deleted (what refers
// to them reads null), and the
// bookmarks and links that led to them lose that target.
void drop_pages_outside_tree(fz_context* ctx, pdf_document* doc, const detail::PageObjects& pages,
                             char* in_tree, int len) {
  // pdf_to_num gives 0 for an object that is not a reference, and a number from len up would fall
  // outside in_tree, so neither is marked. in_tree must come in with len zeroed entries.
  for (int i = 0; i < pages.count; ++i) {
    const int num = pdf_to_num(ctx, detail::page_at(ctx, doc, pages, i));
    if (num > 0 && num < len) in_tree[num] = 1;
  }
  int dropped = 0;
  // Numbering starts at 1 because object 0 heads the free list and never holds content.
  for (int num = 1; num < len; ++num) {
    if (in_tree[num]) continue;
    pdf_obj* obj = nullptr;
    int orphan = 0;
    // MuPDF's try and catch are built on setjmp and longjmp; without fz_var, values changed inside
    // the try could be lost when an error jumps out of it.
    fz_var(obj);
    fz_var(orphan);
    fz_try(ctx) {
      obj = pdf_load_object(ctx, doc, num);
      orphan =
          pdf_is_dict(ctx, obj) && pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Type)), PDF_NAME(Page));
    }
    fz_always(ctx) { pdf_drop_obj(ctx, obj); }
    fz_catch(ctx) {
      // An object that cannot be parsed is taken as no page and left alone, so one damaged object
      // does not fail the whole copy. Running out of memory is passed on.
      fz_rethrow_if(ctx, FZ_ERROR_MEMORY);
      orphan = 0;
    }
    if (orphan) {
      pdf_delete_object(ctx, doc, num);  // references to it now read as null
      ++dropped;
    }
  }
  // With nothing deleted here, no target was lost to this pass, and the walk over bookmarks and
  // annotations is spared.
  if (!dropped) return;
  pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
  clean_outline(ctx, pdf_dict_getp(ctx, root, "Outlines/First"), 0);
  for (int i = 0; i < pages.count; ++i) {
    pdf_obj* annots = pdf_dict_get(ctx, detail::page_at(ctx, doc, pages, i), PDF_NAME(Annots));
    const int n = pdf_array_len(ctx, annots);
    for (int k = 0; k < n; ++k) drop_removed_target(ctx, pdf_array_get(ctx, annots, k));
  }
}

// node points into the tree from fz_load_outline, so a row is valid only until that tree is
// dropped.
struct OutlineRow {
  fz_outline* node;
  int level;
};

// Parents come before their children, and children before the next sibling: A with a child B,
// followed by C, gives A at 0, B at 1, C at 0. Items at level 64 and deeper are left out.
void flatten_outline(fz_outline* node, int level, std::vector<OutlineRow>& out) {
  for (; node && level < 64; node = node->next) {
    out.push_back({node, level});
    flatten_outline(node->down, level + 1, out);
  }
}

// The /PageLabels entry that covers page: the largest key not above it.
// Follows /Kids of the number tree.
void find_label_range(fz_context* ctx, pdf_obj* node, int page, int* best_key, pdf_obj** best, int depth) {
  if (!node || depth > 32) return;
  pdf_obj* nums = pdf_dict_get(ctx, node, PDF_NAME(Nums));
  const int n = pdf_array_len(ctx, nums);
  // Nums alternates key and value; a last key without a value is skipped.
  for (int i = 0; i + 1 < n; i += 2) {
    const int key = pdf_to_int(ctx, pdf_array_get(ctx, nums, i));
    // Keys need not be sorted, as the best one so far is kept. With keys 0, 4 and 10 and page 6, 0
    // is taken, then 4 replaces it, and 10 is above the page. Of two equal keys the later wins.
    if (key <= page && key >= *best_key) {
      *best_key = key;
      *best = pdf_array_get(ctx, nums, i + 1);
    }
  }
  pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
  const int k = pdf_array_len(ctx, kids);
  // Every kid is searched, without regard to its /Limits; the depth limit ends a tree that
  // contains itself.
  for (int i = 0; i < k; ++i)
    find_label_range(ctx, pdf_array_get(ctx, kids, i), page, best_key, best, depth + 1);
}

// The label a page takes from the range that covers it; absent when none does.
std::optional<detail::PageLabelSpec> label_spec_at(fz_context* ctx, pdf_document* doc, int page) {
  char style = 0;
  int start = 1;
  int first = -1;
  char prefix[512] = {0};
  // Only plain values are written inside run, because a MuPDF error leaves by longjmp and would
  // skip the destructor of a QByteArray made there. The spec is built afterwards.
  run(ctx, [&] {
    pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/PageLabels");
    pdf_obj* range = nullptr;
    find_label_range(ctx, root, page, &first, &range, 0);
    if (!range) return;
    // pdf_to_name gives an empty string when /S is missing, so style becomes 0: a label with a
    // prefix and no number.
    style = pdf_to_name(ctx, pdf_dict_get(ctx, range, PDF_NAME(S)))[0];
    pdf_obj* st = pdf_dict_gets(ctx, range, "St");
    if (pdf_is_int(ctx, st)) start = pdf_to_int(ctx, st);
    // At most 511 bytes are copied; the last byte of the zeroed array stays as the terminator.
    std::strncpy(prefix, pdf_to_text_string(ctx, pdf_dict_get(ctx, range, PDF_NAME(P))), sizeof(prefix) - 1);
  });
  if (first < 0) return std::nullopt;
  detail::PageLabelSpec spec;
  spec.style = style;
  spec.prefix = QByteArray(prefix);
  // A range that starts at page 4 with /St 5 gives page 6 the number 5 + (6 - 4) = 7. Page indexes
  // count from 0.
  spec.number = start + (page - first);
  return spec;
}

QString roman(int value, bool upper) {
  static const std::pair<int, const char*> table[] = {
      {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
      {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
  QString out;
  // The largest value that fits is taken each time, and the pairs such as cm and iv sit in the
  // table in order, so 1994 becomes m, cm, xc, iv. Zero and negative values give an empty string.
  for (const auto& [n, text] : table)
    while (value >= n) {
      out += QLatin1String(text);
      value -= n;
    }
  return upper ? out.toUpper() : out;
}

// A, B, ... Z, AA, BB, ... ZZ, AAA ...
QString letters(int value, bool upper) {
  if (value < 1) return {};
  // The remainder picks the letter and the quotient its repeats: 26 gives one z, 27 gives aa, and
  // 28 gives (27 % 26) = 1, a b, repeated 27 / 26 + 1 = 2 times.
  const QChar letter(QLatin1Char(static_cast<char>((upper ? 'A' : 'a') + (value - 1) % 26)));
  return QString((value - 1) / 26 + 1, letter);
}

}  // namespace

Document Document::duplicate() const {
  require_pdf();
  fz_context* ctx = context();
  pdf_write_options opts = pdf_default_write_options;  // no garbage collection: a plain copy
  opts.do_encrypt = PDF_ENCRYPT_NONE;
  fz_buffer* buf = nullptr;
  try {
    buf = detail::write_to_buffer(ctx, pdf_, opts);
  } catch (const Error&) {
    // MuPDF words a refused read as an object it could not parse.
    check_source_intact();
    throw;
  }
  // The write can finish although the file changed under it, so the source is asked once more
  // before the buffer is used. The buffer is dropped first, since an exception leaving here would
  // otherwise leak it.
  if (source_ && !source_->intact()) {
    fz_drop_buffer(ctx, buf);
    check_source_intact();
  }
  fz_stream* stm = nullptr;
  fz_document* raw = nullptr;
  run(
      ctx,
      [&] {
        stm = fz_open_buffer(ctx, buf);  // the document reads the buffer in place
        raw = fz_open_document_with_stream(ctx, "application/pdf", stm);
      },
      [&] {
        // The opened document holds its own reference to the stream, and the stream to the buffer,
        // so these drops give up only this function's references.
        fz_drop_stream(ctx, stm);
        fz_drop_buffer(ctx, buf);
      });
  Document copy(raw, QString());
  pdf_document* doc = copy.pdf_;
  int len = 0;
  run(ctx, [&] { len = pdf_xref_len(ctx, doc); });
  // At least one entry, so data() has something to point to. The vector lives outside run, where
  // an error jumping out of MuPDF cannot skip its destructor.
  std::vector<char> in_tree(static_cast<size_t>(std::max(len, 1)), 0);
  char* in_tree_data = in_tree.data();
  const detail::PageObjects pages = copy.page_objects();
  run(ctx, [&] { drop_pages_outside_tree(ctx, doc, pages, in_tree_data, len); });
  return copy;
}

std::vector<Document::OutlineEntry> Document::outline() const {
  if (!doc_) throw Error(QStringLiteral("no open document"));
  fz_context* ctx = context();
  fz_outline* root = nullptr;
  run(ctx, [&] { root = fz_load_outline(ctx, doc_); });
  std::vector<OutlineRow> rows;
  flatten_outline(root, 0, rows);
  std::vector<OutlineEntry> entries;
  for (const OutlineRow& row : rows) {
    OutlineEntry entry;
    entry.title = QString::fromUtf8(row.node->title ? row.node->title : "");
    // An entry without a target, or with one outside the first chapter, gets page -1.
    entry.page = row.node->uri && row.node->page.chapter == 0 ? row.node->page.page : -1;
    entry.level = row.level;
    entries.push_back(std::move(entry));
  }
  // Dropped only now, as the rows point into this tree; the titles were copied into the entries.
  fz_drop_outline(ctx, root);
  return entries;
}

std::optional<int> Document::named_destination_page(const QString& name) const {
  pdf_document* doc = require_pdf();
  const QByteArray utf8 = name.toUtf8();
  const char* cname = utf8.constData();
  fz_context* ctx = context();
  pdf_obj* needle = nullptr;
  int page = -1;
  run(
      ctx,
      [&] {
        needle = pdf_new_text_string(ctx, cname);
        pdf_obj* target = dest_page(ctx, pdf_lookup_dest(ctx, doc, needle));
        // Looked up in the page tree: a page deleted from it leads nowhere.
        const int num = pdf_is_dict(ctx, target) ? pdf_to_num(ctx, target) : 0;
        // A destination that is missing or is no page object leaves count at 0, so the loop is
        // skipped and page stays -1.
        const int count = num > 0 ? pdf_count_pages(ctx, doc) : 0;
        for (int i = 0; i < count && page < 0; ++i)
          if (pdf_to_num(ctx, pdf_lookup_page_obj(ctx, doc, i)) == num) page = i;
      },
      [&] { pdf_drop_obj(ctx, needle); });
  if (page < 0) return std::nullopt;
  return page;
}

namespace detail {

std::vector<PageLabelSpec> read_page_labels(fz_context* ctx, pdf_document* doc) {
  std::vector<PageLabelSpec> labels;
  int has_labels = 0;
  int pages = 0;
  run(ctx, [&] {
    has_labels = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/PageLabels") != nullptr;
    pages = pdf_count_pages(ctx, doc);
  });
  // Empty means the document has no labels at all, which insert_page_labels relies on; otherwise
  // there is one entry per page, blank where no range covers it.
  if (!has_labels) return labels;
  labels.reserve(size_t(pages));
  for (int page = 0; page < pages; ++page)
    labels.push_back(label_spec_at(ctx, doc, page).value_or(PageLabelSpec{}));
  return labels;
}

void write_page_labels(fz_context* ctx, pdf_document* doc, const std::vector<PageLabelSpec>& labels) {
  struct Range {
    int first;
    char style;
    // Borrowed from labels, which must stay unchanged until the tree is written.
    const char* prefix;
    int start;
  };
  std::vector<Range> ranges;
  for (size_t i = 0; i < labels.size(); ++i) {
    const PageLabelSpec& l = labels[i];
    if (i > 0) {
      const PageLabelSpec& p = labels[i - 1];
      // A page joins the range before it when it only continues the count: i, ii, iii, 1, 2 gives
      // two ranges, at pages 0 and 3. Without a style no number is shown, so numbers are not
      // compared.
      if (p.style == l.style && p.prefix == l.prefix && (l.style == 0 || l.number == p.number + 1)) continue;
    }
    ranges.push_back(Range{int(i), l.style, l.prefix.constData(), l.number});
  }
  const Range* data = ranges.data();
  const int count = int(ranges.size());
  pdf_obj* tree = nullptr;
  run(
      ctx,
      [&] {
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        // No labels means the entry is removed, not written as an empty tree.
        if (count == 0) {
          pdf_dict_dels(ctx, root, "PageLabels");
          return;
        }
        tree = pdf_new_dict(ctx, doc, 1);
        pdf_obj* nums = pdf_dict_put_array(ctx, tree, PDF_NAME(Nums), count * 2);
        for (int i = 0; i < count; ++i) {
          pdf_array_push_int(ctx, nums, data[i].first);
          pdf_obj* range = pdf_array_push_dict(ctx, nums, 3);
          if (data[i].style) {
            const char name[2] = {data[i].style, 0};
            pdf_dict_put_name(ctx, range, PDF_NAME(S), name);
            pdf_dict_puts_drop(ctx, range, "St", pdf_new_int(ctx, data[i].start));
          }
          if (data[i].prefix[0]) pdf_dict_put_text_string(ctx, range, PDF_NAME(P), data[i].prefix);
        }
        // pdf_dict_puts takes a reference of its own, so the cleanup below still drops tree.
        pdf_dict_puts(ctx, root, "PageLabels", tree);
      },
      [&] { pdf_drop_obj(ctx, tree); });
}

void insert_page_labels(std::vector<PageLabelSpec>& labels, int index, int count) {
  if (labels.empty() || count <= 0) return;
  index = std::clamp(index, 0, int(labels.size()));
  // Pages put before the first page get a blank label.
  std::vector<PageLabelSpec> added(static_cast<size_t>(count));
  if (index > 0) {
    // New pages continue the label before them, and later pages keep theirs: two pages put at
    // index 2 of 1, 2, 3 give 1, 2, 3, 4, 3.
    PageLabelSpec next = labels[size_t(index - 1)];
    for (PageLabelSpec& spec : added) {
      ++next.number;
      spec = next;
    }
  }
  labels.insert(labels.begin() + index, added.begin(), added.end());
}

}  // namespace detail

QString Document::page_label(int page) const {
  pdf_document* doc = require_pdf();
  check_page(page);
  const std::optional<detail::PageLabelSpec> spec = label_spec_at(context(), doc, page);
  if (!spec) return {};
  const char style = spec->style;
  const int value = spec->number;
  QString number;
  switch (style) {
    case 'D':
      number = QString::number(value);
      break;
    case 'R':
    case 'r':
      number = roman(value, style == 'R');
      break;
    case 'A':
    case 'a':
      number = letters(value, style == 'A');
      break;
    // No style, or an unknown one, leaves the number empty, so the label is the prefix alone.
    default:
      break;
  }
  return QString::fromUtf8(spec->prefix) + number;
}

QString Document::info(const QString& key) const {
  if (!doc_) throw Error(QStringLiteral("no open document"));
  const QByteArray name = "info:" + key.toUtf8();
  const char* cname = name.constData();
  fz_context* ctx = context();
  // Longer values are cut to fit this buffer with its terminator. A negative result means the key
  // was not found.
  char value[2048] = {0};
  int found = -1;
  run(ctx, [&] { found = fz_lookup_metadata(ctx, doc_, cname, value, sizeof(value)); });
  if (found < 0) return {};
  return QString::fromUtf8(value);
}

}  // namespace pdf
