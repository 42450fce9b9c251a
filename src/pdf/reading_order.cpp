// Right-to-left lines of structured text put into reading order.
//
// MuPDF keeps the glyphs in content-stream order. Word processors write
// Hebrew and Arabic lines in visual order (left to right, often a line's
// spaces apart from its words, even as separate lines on the same baseline);
// other producers write them in reading order. Sorting a line's characters by
// position gives its visual order whatever the producer did; the bidirectional
// algorithm run over that visual sequence gives it back in reading order
// (right-to-left runs turn round, numbers and Latin words inside them keep
// their own order). Characters keep their boxes, so search hits still cover
// the glyphs they were found in.
#include "pdf/reading_order.h"

#include <QChar>
#include <algorithm>
#include <cmath>
#include <vector>

#include "pdf/internal.h"

namespace pdf::detail {

namespace {

enum class Bidi { L, R, AL, EN, ES, ET, AN, CS, NSM, BN, B, S, WS, ON };

Bidi bidi_class(int c) {
  switch (QChar::direction(static_cast<char32_t>(c))) {
    case QChar::DirL:
      return Bidi::L;
    case QChar::DirR:
      return Bidi::R;
    case QChar::DirAL:
      return Bidi::AL;
    case QChar::DirEN:
      return Bidi::EN;
    case QChar::DirES:
      return Bidi::ES;
    case QChar::DirET:
      return Bidi::ET;
    case QChar::DirAN:
      return Bidi::AN;
    case QChar::DirCS:
      return Bidi::CS;
    case QChar::DirNSM:
      return Bidi::NSM;
    case QChar::DirBN:
      return Bidi::BN;
    case QChar::DirB:
      return Bidi::B;
    case QChar::DirS:
      return Bidi::S;
    case QChar::DirWS:
      return Bidi::WS;
    default:  // ON and the explicit controls, which extracted text does not carry as such
      return Bidi::ON;
  }
}

bool is_rtl(Bidi b) { return b == Bidi::R || b == Bidi::AL; }

bool is_mark(int c) {
  const QChar::Category cat = QChar::category(static_cast<char32_t>(c));
  return cat == QChar::Mark_NonSpacing || cat == QChar::Mark_Enclosing;
}

bool is_space(int c) { return QChar::isSpace(static_cast<char32_t>(c)); }

// Embedding levels of a line by the bidirectional algorithm's weak, neutral
// and implicit rules (extracted text has no explicit embeddings).
std::vector<int> bidi_levels(std::vector<Bidi> t, bool rtl) {
  const size_t n = t.size();
  const Bidi sos = rtl ? Bidi::R : Bidi::L;
  // W1: a mark takes the type before it.
  for (size_t i = 0; i < n; ++i)
    if (t[i] == Bidi::NSM) t[i] = i ? t[i - 1] : sos;
  // W2, W3: European digits after Arabic letters are Arabic numbers.
  Bidi strong = sos;
  for (size_t i = 0; i < n; ++i) {
    if (t[i] == Bidi::L || t[i] == Bidi::R || t[i] == Bidi::AL)
      strong = t[i];
    else if (t[i] == Bidi::EN && strong == Bidi::AL)
      t[i] = Bidi::AN;
  }
  for (Bidi& b : t)
    if (b == Bidi::AL) b = Bidi::R;
  // W4: one separator between two numbers of a kind joins them.
  for (size_t i = 1; i + 1 < n; ++i) {
    if (t[i] == Bidi::ES && t[i - 1] == Bidi::EN && t[i + 1] == Bidi::EN) t[i] = Bidi::EN;
    if (t[i] == Bidi::CS && t[i - 1] == t[i + 1] && (t[i - 1] == Bidi::EN || t[i - 1] == Bidi::AN))
      t[i] = t[i - 1];
  }
  // W5: terminators next to European digits join them.
  for (size_t i = 0; i < n;) {
    if (t[i] != Bidi::ET) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < n && t[j] == Bidi::ET) ++j;
    if ((i > 0 && t[i - 1] == Bidi::EN) || (j < n && t[j] == Bidi::EN))
      for (size_t k = i; k < j; ++k) t[k] = Bidi::EN;
    i = j;
  }
  // W6: the rest of the separators are neutral.
  for (Bidi& b : t)
    if (b == Bidi::ES || b == Bidi::ET || b == Bidi::CS) b = Bidi::ON;
  // W7: European digits after Latin letters are Latin.
  strong = sos;
  for (Bidi& b : t) {
    if (b == Bidi::L || b == Bidi::R)
      strong = b;
    else if (b == Bidi::EN && strong == Bidi::L)
      b = Bidi::L;
  }
  // N1, N2: neutrals between two of one direction take it, others the line's.
  auto direction_of = [](Bidi b) { return b == Bidi::L ? Bidi::L : Bidi::R; };
  auto neutral = [](Bidi b) {
    return b == Bidi::B || b == Bidi::S || b == Bidi::WS || b == Bidi::ON || b == Bidi::BN;
  };
  for (size_t i = 0; i < n;) {
    if (!neutral(t[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < n && neutral(t[j])) ++j;
    const Bidi before = i ? direction_of(t[i - 1]) : sos;
    const Bidi after = j < n ? direction_of(t[j]) : sos;
    const Bidi resolved = before == after ? before : sos;
    for (size_t k = i; k < j; ++k) t[k] = resolved;
    i = j;
  }
  // I1, I2.
  const int base = rtl ? 1 : 0;
  std::vector<int> levels(n, base);
  for (size_t i = 0; i < n; ++i) {
    if (base == 0)
      levels[i] = t[i] == Bidi::R ? 1 : (t[i] == Bidi::AN || t[i] == Bidi::EN) ? 2 : 0;
    else
      levels[i] = t[i] == Bidi::R ? 1 : 2;
  }
  return levels;
}

// A base character and the marks drawn on it.
struct Cluster {
  fz_stext_char* first;
  fz_stext_char* last;
  float pos;    // the base's centre along the baseline
  float start;  // the base's edges along the baseline
  float end;
  Bidi type;
};

float along(const fz_point& dir, const fz_point& p) { return p.x * dir.x + p.y * dir.y; }
float across(const fz_point& dir, const fz_point& p) { return p.y * dir.x - p.x * dir.y; }

struct Row {
  fz_stext_line* line;  // the line that keeps the row's characters
  std::vector<fz_stext_line*> merged;
  float baseline;  // across the direction
  float size;
};

struct Counts {
  int rtl = 0;
  int ltr = 0;
};

Counts count_strong(const fz_stext_line* line) {
  Counts c;
  for (const fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
    const Bidi b = bidi_class(ch->c);
    if (is_rtl(b)) ++c.rtl;
    if (b == Bidi::L) ++c.ltr;
  }
  return c;
}

bool same_direction(const fz_point& a, const fz_point& b) { return a.x * b.x + a.y * b.y > 0.99f; }

float line_size(const fz_stext_line* line) {
  float size = 0;
  for (const fz_stext_char* ch = line->first_char; ch; ch = ch->next) size = std::max(size, ch->size);
  return size > 0 ? size : 1;
}

// Lines of a block that share a baseline, in the block's line order.
std::vector<Row> rows_of(fz_stext_block* block) {
  std::vector<Row> rows;
  for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
    if (!line->first_char) {
      rows.push_back({line, {}, 0, 1});
      continue;
    }
    const float baseline = across(line->dir, line->first_char->origin);
    const float size = line_size(line);
    Row* into = nullptr;
    if (line->wmode == 0)
      for (Row& row : rows)
        if (row.line->wmode == 0 && row.line->first_char && same_direction(row.line->dir, line->dir) &&
            std::fabs(row.baseline - baseline) < 0.3f * std::max(row.size, size)) {
          into = &row;
          break;
        }
    if (into) {
      into->merged.push_back(line);
      into->size = std::max(into->size, size);
    } else {
      rows.push_back({line, {}, baseline, size});
    }
  }
  return rows;
}

fz_stext_char* new_space(fz_context* ctx, fz_stext_page* page, const fz_stext_char* left,
                         const fz_stext_char* right) {
  fz_stext_char* ch = nullptr;
  run(ctx, [&] { ch = static_cast<fz_stext_char*>(fz_pool_alloc(ctx, page->pool, sizeof(fz_stext_char))); });
  ch->c = ' ';
  ch->color = left->color;
  ch->origin = left->origin;
  ch->quad.ul = left->quad.ur;
  ch->quad.ll = left->quad.lr;
  ch->quad.ur = right->quad.ul;
  ch->quad.lr = right->quad.ll;
  ch->origin.x = ch->quad.ll.x;
  ch->origin.y = left->origin.y;
  ch->size = left->size;
  ch->font = nullptr;
  ch->next = nullptr;
  return ch;
}

// Which way a row reads: clear majorities of letters decide; otherwise the
// edge of the block the row keeps to; otherwise the page's letters.
bool row_is_rtl(const Counts& row, const fz_rect& row_box, const fz_stext_block* block, float size,
                const Counts& page) {
  if (row.rtl > 0 && row.rtl >= 2 * row.ltr) return true;
  if (row.ltr > 0 && row.ltr >= 2 * row.rtl) return false;
  const bool right_flush = std::fabs(block->bbox.x1 - row_box.x1) < size;
  const bool left_flush = std::fabs(row_box.x0 - block->bbox.x0) < size;
  if (right_flush != left_flush) return right_flush;
  return page.rtl >= page.ltr;
}

void order_row(fz_context* ctx, fz_stext_page* page, fz_stext_block* block, Row& row, bool block_rtl,
               const Counts& page_counts) {
  fz_stext_line* line = row.line;
  Counts counts = count_strong(line);
  for (fz_stext_line* other : row.merged) {
    const Counts c = count_strong(other);
    counts.rtl += c.rtl;
    counts.ltr += c.ltr;
  }
  // Rows of Latin text read as they are drawn; only a row that was split in
  // pieces needs its pieces put side by side.
  const bool bidi = counts.rtl > 0 || (counts.ltr == 0 && block_rtl);
  if (!bidi && row.merged.empty()) return;

  const fz_point dir = line->dir;
  std::vector<Cluster> clusters;
  fz_rect box = line->bbox;
  auto collect = [&](fz_stext_line* from) {
    box = fz_union_rect(box, from->bbox);
    for (fz_stext_char* ch = from->first_char; ch; ch = ch->next) {
      if (is_mark(ch->c) && !clusters.empty()) {
        clusters.back().last = ch;
        continue;
      }
      const fz_rect r = fz_rect_from_quad(ch->quad);
      const float a = along(dir, ch->quad.ll);
      const float b = along(dir, ch->quad.lr);
      clusters.push_back({ch, ch, along(dir, fz_make_point((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2)),
                          std::min(a, b), std::max(a, b), bidi_class(ch->c)});
    }
  };
  collect(line);
  for (fz_stext_line* other : row.merged) collect(other);
  std::stable_sort(clusters.begin(), clusters.end(),
                   [](const Cluster& a, const Cluster& b) { return a.pos < b.pos; });

  if (bidi) {
    // Words set apart by distance alone get a space between them.
    std::vector<Cluster> spaced;
    spaced.reserve(clusters.size());
    for (size_t i = 0; i < clusters.size(); ++i) {
      if (i > 0) {
        const Cluster& prev = spaced.back();
        const Cluster& next = clusters[i];
        if (next.start - prev.end > 0.25f * row.size && !is_space(prev.first->c) &&
            !is_space(next.first->c)) {
          fz_stext_char* space = new_space(ctx, page, prev.first, next.first);
          spaced.push_back({space, space, (prev.end + next.start) / 2, prev.end, next.start, Bidi::WS});
        }
      }
      spaced.push_back(clusters[i]);
    }
    clusters.swap(spaced);

    std::vector<Bidi> types;
    types.reserve(clusters.size());
    for (const Cluster& c : clusters) types.push_back(c.type);
    const bool rtl = row_is_rtl(counts, box, block, row.size, page_counts);
    std::vector<int> levels = bidi_levels(types, rtl);
    // L1: spaces at the end of the line go back to the line's own level.
    for (size_t i = levels.size(); i-- > 0 && (types[i] == Bidi::WS || types[i] == Bidi::S);)
      levels[i] = rtl ? 1 : 0;
    // L2: from the highest level down to the lowest odd one, turn every run round.
    const int highest = levels.empty() ? 0 : *std::max_element(levels.begin(), levels.end());
    int lowest_odd = highest + 1;
    for (int l : levels)
      if (l % 2) lowest_odd = std::min(lowest_odd, l);
    for (int level = highest; level >= lowest_odd; --level) {
      for (size_t i = 0; i < levels.size();) {
        if (levels[i] < level) {
          ++i;
          continue;
        }
        size_t j = i;
        while (j < levels.size() && levels[j] >= level) ++j;
        std::reverse(clusters.begin() + static_cast<std::ptrdiff_t>(i),
                     clusters.begin() + static_cast<std::ptrdiff_t>(j));
        std::reverse(levels.begin() + static_cast<std::ptrdiff_t>(i),
                     levels.begin() + static_cast<std::ptrdiff_t>(j));
        i = j;
      }
    }
  }

  // Relink the characters in the new order into the row's first line, and
  // drop the other lines of the row from the block.
  fz_stext_char* tail = nullptr;
  line->first_char = nullptr;
  for (const Cluster& c : clusters) {
    if (tail)
      tail->next = c.first;
    else
      line->first_char = c.first;
    tail = c.last;
  }
  if (tail) tail->next = nullptr;
  line->last_char = tail;
  line->bbox = box;
  for (fz_stext_line* other : row.merged) {
    if (other->prev)
      other->prev->next = other->next;
    else
      block->u.t.first_line = other->next;
    if (other->next)
      other->next->prev = other->prev;
    else
      block->u.t.last_line = other->prev;
    other->first_char = other->last_char = nullptr;
  }
}

}  // namespace

void put_in_reading_order(fz_context* ctx, fz_stext_page* page) {
  if (!page) return;
  Counts page_counts;
  for (fz_stext_block* block = page->first_block; block; block = block->next) {
    if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
      const Counts c = count_strong(line);
      page_counts.rtl += c.rtl;
      page_counts.ltr += c.ltr;
    }
  }
  if (page_counts.rtl == 0) return;  // nothing reads right to left
  for (fz_stext_block* block = page->first_block; block; block = block->next) {
    if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
    Counts block_counts;
    for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
      const Counts c = count_strong(line);
      block_counts.rtl += c.rtl;
      block_counts.ltr += c.ltr;
    }
    if (block_counts.rtl == 0) continue;
    std::vector<Row> rows = rows_of(block);
    for (Row& row : rows) order_row(ctx, page, block, row, block_counts.rtl >= block_counts.ltr, page_counts);
  }
}

}  // namespace pdf::detail
