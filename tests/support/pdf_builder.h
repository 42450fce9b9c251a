#pragma once
// Test PDFs built in code with the engine, so tests need no binary fixtures.
#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "pdf/document.h"

namespace testpdf {

inline constexpr double kA4Width = 595.0;
inline constexpr double kA4Height = 842.0;

// Text lines are Helvetica 12 pt; line i has its baseline at (72, 72 + 18 * i) in page space.
inline constexpr double kFontSize = 12.0;
inline QPointF line_origin(int i) { return QPointF(72.0, 72.0 + 18.0 * i); }

struct PageSpec {
  QSizeF size{kA4Width, kA4Height};  // unrotated MediaBox size, points
  QStringList lines;
  int rotate = 0;                     // /Rotate
  QPointF mediabox_origin{0, 0};      // lower-left corner of the MediaBox in PDF user space
  bool black_background = false;      // the whole page filled black (for checking where overlays land)
  std::optional<QRectF> yellow_rect;  // page-space rectangle filled yellow (255, 242, 0)
  int tiny_paths = 0;                 // this many 0.5 pt filled squares (slow to draw)
};

class PdfBuilder {
 public:
  PdfBuilder& page(const PageSpec& spec);
  // A page of the given size whose only text is `label` on line 0.
  PdfBuilder& labelled_page(const QString& label, QSizeF size = {kA4Width, kA4Height});
  // n A4 pages labelled "Page 1" ... "Page n".
  PdfBuilder& numbered_pages(int n);

  pdf::Document document() const;
  QByteArray bytes(const pdf::SaveOptions& options = {}) const;
  // Writes bytes() to path; returns path.
  QString write(const QString& path, const pdf::SaveOptions& options = {}) const;

 private:
  std::vector<PageSpec> pages_;
};

// A file encrypted with a user password (opening it needs the password).
QByteArray password_protected_pdf(const QString& password = QStringLiteral("secret"));
// A PDF with no pages.
QByteArray zero_page_pdf();
// A file of the given objects (numbered from 1, object 1 the catalog) with a
// correct cross-reference table; trailer_entries go into the trailer.
QByteArray raw_pdf(const QList<QByteArray>& objects, const QByteArray& trailer_entries = {});
// Three A4 pages labelled "Page 1" ... "Page 3" with the document structure a
// save must keep: bookmarks "Alpha" (to page 1 by /Dest), "Beta" (page 2 by a
// GoTo action) and "Gamma" (named destination "gamma"); named destinations
// "alpha", "beta", "gamma" to pages 1, 2, 3; page labels "i", "A-5", "A-6";
// information Title "Case file" and Author "Office". Page 2 carries about
// `filler_bytes` of extra drawing, so whether it is still in a file shows in
// the file's size.
QByteArray structured_pdf(int filler_bytes = 0);
// Bytes that start like a PDF but are nothing MuPDF can repair.
QByteArray corrupt_pdf_bytes();

// A PDF written object by object: pages - 1 A4 pages labelled "Page 1" ...,
// except that the one before the last is US Letter, and a last page that sits
// behind a cycle in the page tree (MuPDF counts it but cannot load it).
QByteArray page_tree_cycle_pdf(int pages);
// One A4 page that draws a JBIG2 image whose page is width x height pixels:
// decoding it allocates width * height / 8 bytes at once.
QByteArray jbig2_bomb_pdf(int width, int height);
// A PDF whose page tree lists kids that are not pages: MuPDF opens it and
// counts `pages` pages, none of which can be loaded.
QByteArray no_loadable_page_pdf(int pages);
// A valid 3-page PDF ("Page 1" ... "Page 3", A4) whose page tree claims
// `claimed` pages: the root and its inner node both state a /Count larger
// than the kids they hold.
QByteArray lying_page_count_pdf(int claimed);
// One A4 page "Page 1" whose dictionary holds, in a key nothing reads,
// `dicts` dictionaries nested in one another, then `arrays` arrays nested in
// the innermost; in_object_stream puts the page in an object stream.
QByteArray nested_value_page_pdf(int dicts, int arrays, bool in_object_stream = false);

}  // namespace testpdf

namespace testpdf {

// Text the way right-to-left producers write it. A line is a list of runs in
// reading order; the builder lays them out itself (runs side by side from the
// line's start edge, a right-to-left run's characters from right to left) in
// DejaVu Sans 12 pt, baseline of line i at line_origin(i).y(). `visual` pages
// write the glyphs of each line from left to right (as word processors do),
// the others in reading order.
struct BidiRun {
  QString text;
  bool rtl = true;
};
struct BidiLine {
  QList<BidiRun> runs;
  bool rtl = true;  // right-aligned at the right margin, runs from right to left
};
struct BidiPage {
  QList<BidiLine> lines;
  bool visual = true;
  bool spaces = true;  // false: spaces take their room but are not written
};
QByteArray bidi_text_pdf(const QList<BidiPage>& pages);

}  // namespace testpdf
