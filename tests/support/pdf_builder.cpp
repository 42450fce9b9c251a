/*
 * Makes PDF bytes for tests in two ways. PdfBuilder collects page specs and replays them into a
 * pdf::Document, whose save gives the bytes. The free functions mostly write the objects as text,
 * which allows structures such as a page tree with a cycle or a false page count. There an
 * object's number is its place in the list, counted from 1 with the catalog first, so adding or
 * moving an entry breaks the references written by hand. Offsets are read off the growing output,
 * so nothing may be inserted before an object once its offset is noted.
 */
#include "pdf_builder.h"

#include <QFile>
#include <QList>
#include <QMap>
#include <QRawFont>
#include <algorithm>
#include <cmath>

namespace testpdf {

PdfBuilder& PdfBuilder::page(const PageSpec& spec) {
  pages_.push_back(spec);
  return *this;
}

PdfBuilder& PdfBuilder::labelled_page(const QString& label, QSizeF size) {
  PageSpec spec;
  spec.size = size;
  spec.lines = {label};
  return page(spec);
}

PdfBuilder& PdfBuilder::numbered_pages(int n) {
  for (int i = 1; i <= n; ++i) labelled_page(QStringLiteral("Page %1").arg(i));
  return *this;
}

namespace {

// Lays half-point squares on a one-point grid, row by row, and starts again at the bottom when the
// page is full. On a 100 x 50 page square 250 lies at x 50, y 2, and square 5000 covers square 0.
// The minimum of one per row avoids a division by zero on pages narrower than a point.
QByteArray tiny_paths_ops(int count, QSizeF size, QPointF origin) {
  QByteArray ops = "0 0 1 rg\n";
  ops.reserve(count * 24);
  const int per_row = std::max(1, static_cast<int>(size.width()));
  for (int i = 0; i < count; ++i) {
    const double x = origin.x() + (i % per_row) * 1.0;
    const double y = origin.y() + std::fmod((i / per_row) * 1.0, size.height());
    ops += QByteArray::number(x, 'f', 1) + ' ' + QByteArray::number(y, 'f', 1) + " 0.5 0.5 re f\n";
  }
  return ops;
}

}  // namespace

// Builds a fresh document on each call, so one builder can be saved several times with different
// options. The steps go from back to front: background, tiny paths, rectangle, then text.
pdf::Document PdfBuilder::document() const {
  pdf::Document doc = pdf::Document::new_document();
  for (const PageSpec& spec : pages_) {
    const int index = doc.new_page(-1, spec.size);
    if (!spec.mediabox_origin.isNull()) doc.set_page_mediabox(index, QRectF(spec.mediabox_origin, spec.size));
    if (spec.rotate) doc.set_page_rotation(index, spec.rotate);
    if (spec.black_background) {
      // Raw content uses the page's own coordinates, so the black area has to start at the
      // MediaBox origin; from 0 0 it would miss part of a shifted page.
      const QPointF o = spec.mediabox_origin;
      doc.append_raw_content(index, "0 0 0 rg " + QByteArray::number(o.x()) + ' ' +
                                        QByteArray::number(o.y()) + ' ' +
                                        QByteArray::number(spec.size.width()) + ' ' +
                                        QByteArray::number(spec.size.height()) + " re f");
    }
    if (spec.tiny_paths > 0)
      doc.append_raw_content(index, tiny_paths_ops(spec.tiny_paths, spec.size, spec.mediabox_origin));
    if (spec.yellow_rect) doc.draw_rect(index, *spec.yellow_rect, QColor(255, 242, 0));
    for (int i = 0; i < spec.lines.size(); ++i)
      doc.insert_text(index, line_origin(i), spec.lines[i], kFontSize);
  }
  return doc;
}

QByteArray PdfBuilder::bytes(const pdf::SaveOptions& options) const {
  return document().save_to_bytes(options);
}

// A failed open or write ends the test program through qFatal, so a caller can use the returned
// path without a check.
QString PdfBuilder::write(const QString& path, const pdf::SaveOptions& options) const {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes(options)) < 0)
    qFatal("cannot write test PDF %s", qPrintable(path));
  return path;
}

QByteArray password_protected_pdf(const QString& password) {
  pdf::SaveOptions options;
  options.user_password = password;
  // The two passwords differ, so opening with the user's one can be told from opening with the
  // owner's.
  options.owner_password = password + QStringLiteral("-owner");
  return PdfBuilder().labelled_page(QStringLiteral("Secret page")).bytes(options);
}

QByteArray zero_page_pdf() { return pdf::Document::new_document().save_to_bytes(); }

// The first object has to be the catalog, since the trailer names object 1 as /Root.
// trailer_entries goes into the trailer dictionary as it stands, so it must be whole key and value
// pairs, such as "/Info 15 0 R".
QByteArray raw_pdf(const QList<QByteArray>& objects, const QByteArray& trailer_entries) {
  QByteArray out = "%PDF-1.7\n";
  QList<qsizetype> offsets;
  for (qsizetype i = 0; i < objects.size(); ++i) {
    offsets << out.size();
    out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const qsizetype xref = out.size();
  out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
  // A cross-reference entry is exactly 20 bytes, with the space before the line end included,
  // because readers find entries by multiplying. The header line takes 9 bytes, so object 1 is
  // listed as 0000000009.
  for (qsizetype offset : offsets) out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
  out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R " + trailer_entries +
         " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
  return out;
}

// Three pages with bookmarks, named destinations, page labels and document information.
// filler_bytes swells the content of page 2; the filler stops at the first whole operator that
// reaches that size, so it may run slightly over.
QByteArray structured_pdf(int filler_bytes) {
  QByteArray filler;
  // A fixed seed and wrapping 32-bit arithmetic give the same bytes on each run, while the varied
  // numbers keep the filler from being one repeated line.
  quint32 seed = 12345;
  while (filler.size() < filler_bytes) {
    seed = seed * 1103515245u + 12345u;
    filler += QByteArray::number((seed >> 8) % 500) + ' ' + QByteArray::number((seed >> 4) % 800) +
              " 0.3 0.3 re f\n";
  }
  auto content = [&](const QByteArray& label, const QByteArray& extra) {
    const QByteArray ops = "BT /F1 12 Tf 72 770 Td (" + label + ") Tj ET\n" + extra;
    return "<< /Length " + QByteArray::number(ops.size()) + " >>\nstream\n" + ops + "\nendstream";
  };
  auto page = [](int contents) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 6 0 R >> >> "
           "/Contents " +
           QByteArray::number(contents) + " 0 R >>";
  };
  // By place: 3 to 5 are pages, 6 the font, 7 to 9 their contents, 10 to 13 the outline, 14 the
  // named destinations, 15 the information. Each bookmark reaches its page by another route: Alpha
  // by a direct destination, Beta by a GoTo action, Gamma by name. The labels read i, A-5, A-6.
  const QList<QByteArray> objects = {
      "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R /Names << /Dests 14 0 R >> "
      "/PageLabels << /Nums [0 << /S /r >> 1 << /S /D /P (A-) /St 5 >>] >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      page(7),
      page(8),
      page(9),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      content("Page 1", {}),
      content("Page 2", filler),
      content("Page 3", {}),
      "<< /Type /Outlines /First 11 0 R /Last 13 0 R /Count 3 >>",
      "<< /Title (Alpha) /Parent 10 0 R /Next 12 0 R /Dest [3 0 R /Fit] >>",
      "<< /Title (Beta) /Parent 10 0 R /Prev 11 0 R /Next 13 0 R /A << /S /GoTo /D [4 0 R /Fit] >> >>",
      "<< /Title (Gamma) /Parent 10 0 R /Prev 12 0 R /Dest (gamma) >>",
      "<< /Names [(alpha) [3 0 R /Fit] (beta) [4 0 R /Fit] (gamma) << /D [5 0 R /Fit] >>] >>",
      "<< /Title (Case file) /Author (Office) >>",
  };
  return raw_pdf(objects, "/Info 15 0 R");
}

// Past the header there is no object, cross-reference table or trailer, and the brackets do not
// balance, so a reader that tries to rebuild the file finds no page either.
QByteArray corrupt_pdf_bytes() {
  QByteArray bytes = "%PDF-1.7\n";
  for (int i = 0; i < 64; ++i) bytes += "\x01\x02garbage(((<<>>]]\n";
  return bytes;
}

namespace {

// Numbered objects (1-based, in order) with a correct cross-reference table.
QByteArray assemble_pdf(const QList<QByteArray>& objects) {
  QByteArray out = "%PDF-1.7\n";
  QList<qint64> offsets;
  for (int i = 0; i < objects.size(); ++i) {
    offsets << out.size();
    out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const qint64 xref = out.size();
  out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (qint64 off : offsets) out += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
  out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
  return out;
}

// /Length counts the data alone; the line break before endstream is not part of it. dict holds
// bare entries without the angle brackets and may be empty.
QByteArray stream_object(const QByteArray& dict, const QByteArray& data) {
  return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

QByteArray ref(int num) { return QByteArray::number(num) + " 0 R"; }

// Most significant byte first, as both JBIG2 segments and cross-reference streams need: 595
// becomes 00 00 02 53.
QByteArray be32(quint32 v) {
  QByteArray b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = char((v >> (24 - 8 * i)) & 0xff);
  return b;
}

}  // namespace

// With 3 pages the page objects are 5, 7 and 9. The root lists 5, 7 and node 4, and node 4 lists
// itself and then 9. The counts still add up to 3, so the cycle shows when the tree is walked.
// pages has to be at least 1, as the last page hangs under node 4.
QByteArray page_tree_cycle_pdf(int pages) {
  // 1 catalog, 2 root of the page tree, 3 font, 4 the node that holds itself,
  // then for each page its object and its content stream.
  const int first_page = 5;
  // Places 1 to 4 are held free here so that the pages appended below start at number 5; they are
  // filled once kids is complete.
  QList<QByteArray> objects(4);
  QByteArray kids;
  for (int i = 0; i < pages; ++i) {
    const int page_num = first_page + 2 * i;
    // The last page but one has another size, so a lookup that lands on the wrong page shows in
    // its dimensions.
    const bool letter = i == pages - 2;
    const QByteArray box = letter ? "[0 0 612 792]" : "[0 0 595 842]";
    const QByteArray text = "BT /F1 24 Tf 72 700 Td (Page " + QByteArray::number(i + 1) + ") Tj ET";
    const QByteArray parent = i == pages - 1 ? ref(4) : ref(2);
    objects << "<< /Type /Page /Parent " + parent + " /MediaBox " + box + " /Resources << /Font << /F1 " +
                   ref(3) + " >> >> /Contents " + ref(page_num + 1) + " >>";
    objects << stream_object("", text);
    if (i < pages - 1) kids += ref(page_num) + " ";
  }
  kids += ref(4);
  objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
  objects[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  // The node names itself first: a lookup of the last page goes round it.
  objects[3] =
      "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R " + ref(first_page + 2 * (pages - 1)) + "] /Count 1 >>";
  return assemble_pdf(objects);
}

// The file stays tiny whatever size is claimed: at one bit per pixel, 40000 x 40000 stands for 200
// MB of bitmap.
QByteArray jbig2_bomb_pdf(int width, int height) {
  // An embedded JBIG2 stream holding only a page information segment: the
  // decoder allocates the whole page bitmap when it reads it.
  QByteArray info = be32(quint32(width)) + be32(quint32(height)) + be32(0) + be32(0);
  info += char(0);              // flags
  info += QByteArray(2, '\0');  // no striping
  QByteArray jbig2 = be32(0);   // segment number
  jbig2 += char(48);            // page information
  jbig2 += char(0);             // no referred-to segments
  jbig2 += char(1);             // page 1
  // The length closes the segment header, so info has to be complete by now: four 32-bit fields,
  // one flag byte and two striping bytes make 19.
  jbig2 += be32(quint32(info.size()));
  jbig2 += info;
  // Stretches the image over the whole page, so drawing the page leads to the decoder.
  const QByteArray content = "q 595 0 0 842 0 0 cm /Im1 Do Q";
  QList<QByteArray> objects;
  objects << "<< /Type /Catalog /Pages 2 0 R >>";
  objects << "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  objects
      << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im1 5 0 R >> >> "
         "/Contents 4 0 R >>";
  objects << stream_object("", content);
  objects << stream_object("/Type /XObject /Subtype /Image /Width " + QByteArray::number(width) +
                               " /Height " + QByteArray::number(height) +
                               " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode",
                           jbig2);
  return assemble_pdf(objects);
}

// The page count and the number of kids agree, but each kid points to object 3, which is a plain
// number instead of a page dictionary.
QByteArray no_loadable_page_pdf(int pages) {
  QByteArray kids;
  for (int i = 0; i < pages; ++i) kids += ref(3) + " ";
  QList<QByteArray> objects;
  objects << "<< /Type /Catalog /Pages 2 0 R >>";
  objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
  objects << "42";
  return assemble_pdf(objects);
}

// Puts deeply nested values into a page dictionary, either in a plain object or inside an object
// stream, so both ways of reading an object can be tested. With 2 dicts and 2 arrays the value is
// <</A <</A [[]]>>>>.
QByteArray nested_value_page_pdf(int dicts, int arrays, bool in_object_stream) {
  QByteArray nested;
  // A dictionary level costs 7 bytes, 5 to open and 2 to close, and an array level costs 2.
  nested.reserve(qsizetype(dicts) * 7 + qsizetype(arrays) * 2 + 8);
  for (int i = 0; i < dicts; ++i) nested += "<</A ";
  nested += QByteArray(arrays, '[') + QByteArray(arrays, ']');
  for (int i = 0; i < dicts; ++i) nested += ">>";
  QList<QByteArray> objects;
  objects << "<< /Type /Catalog /Pages 2 0 R >>";
  objects << "<< /Type /Pages /Kids [4 0 R] /Count 1 >>";
  objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  const QByteArray page =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
      "/Contents 5 0 R /Unused " +
      nested + " >>";
  objects << page;
  objects << stream_object("", "BT /F1 24 Tf 72 700 Td (Page 1) Tj ET");
  if (!in_object_stream) return assemble_pdf(objects);

  // Object 4 in object stream 6, found through the cross-reference stream 7
  // (entries of 1 + 4 + 2 bytes, nothing compressed).
  const QByteArray header = "4 0 ";
  // The emptied entry stays in the list, or the objects after it would move down a number. The
  // header pairs object number 4 with offset 0, counted from /First, which is the header's own
  // length.
  objects[3].clear();
  objects << stream_object("/Type /ObjStm /N 1 /First " + QByteArray::number(header.size()), header + page);
  QByteArray out = "%PDF-1.7\n";
  // The leading 0 stands for object 0, so offsets can be indexed by object number directly.
  QList<qint64> offsets = {0};
  for (int i = 0; i < objects.size(); ++i) {
    offsets << out.size();
    // Object 4 has no body of its own here, but its offset was still pushed to keep the later
    // indexes right.
    if (i == 3) continue;
    out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const qint64 xref = out.size();
  QByteArray entries;
  for (int num = 0; num <= 7; ++num) {
    // Type 0 is a free entry, 1 gives a byte offset and a generation, 2 gives an object stream's
    // number and an index in it. Object 4 becomes 02 00000006 0000, the first object in stream 6.
    // The field widths must match /W [1 4 2].
    const auto entry = [&](char type, quint32 field2, quint16 field3) {
      entries += type;
      entries += be32(field2);
      entries += char(field3 >> 8);
      entries += char(field3 & 0xff);
    };
    if (num == 0)
      entry(0, 0, 0xffff);
    else if (num == 4)
      entry(2, 6, 0);
    else if (num == 7)
      entry(1, quint32(xref), 0);
    else
      entry(1, quint32(offsets[num]), 0);
  }
  // The stream lists itself too, at the offset taken before it was written, so nothing may be
  // added to out in between.
  out += "7 0 obj\n" + stream_object("/Type /XRef /Size 8 /W [1 4 2] /Root 1 0 R", entries) + "\nendobj\n";
  out += "startxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
  return out;
}

// Three real pages under counts that agree with each other: for claimed 100 the root says 100 and
// node 4 says 99, which with page 5 beside it fits. The error shows when the kids are followed.
// The pages are objects 5, 7 and 9, each followed by its content.
QByteArray lying_page_count_pdf(int claimed) {
  QList<QByteArray> objects;
  objects << "<< /Type /Catalog /Pages 2 0 R >>";
  objects << "<< /Type /Pages /Kids [5 0 R 4 0 R] /Count " + QByteArray::number(claimed) + " >>";
  objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  objects << "<< /Type /Pages /Parent 2 0 R /Kids [7 0 R 9 0 R] /Count " + QByteArray::number(claimed - 1) +
                 " >>";
  for (int i = 0; i < 3; ++i) {
    const QByteArray parent = i == 0 ? ref(2) : ref(4);
    const QByteArray text = "BT /F1 24 Tf 72 700 Td (Page " + QByteArray::number(i + 1) + ") Tj ET";
    objects << "<< /Type /Page /Parent " + parent + " /MediaBox [0 0 595 842] /Resources << /Font << /F1 " +
                   ref(3) + " >> >> /Contents " + ref(6 + 2 * i) + " >>";
    objects << stream_object("", text);
  }
  return assemble_pdf(objects);
}

}  // namespace testpdf

namespace testpdf {

namespace {

// Holds a glyph apart from its run, so that a whole line can be sorted by position across runs.
struct PlacedGlyph {
  quint32 gid;
  double x;  // left edge, points
};

}  // namespace

// Lays out mixed left-to-right and right-to-left lines by hand, giving each glyph its own
// position. Glyph ids serve directly as character codes through Identity-H, and the ToUnicode map
// leads back from them to text. The whole font file is embedded, and a machine without it ends the
// test program.
QByteArray bidi_text_pdf(const QList<BidiPage>& pages) {
  const QString font_path = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  QFile font_file(font_path);
  if (!font_file.open(QIODevice::ReadOnly)) qFatal("bidi_text_pdf needs %s", qPrintable(font_path));
  const QByteArray font_bytes = font_file.readAll();
  // At a size of 1000 the advances come out in thousandths of the font size, the unit of /W. At 12
  // points an advance of 600 is 7.2 points. The content stream sets its size as a literal 12, so
  // kFontSize has to agree with it.
  const QRawFont raw(font_bytes, 1000);
  const double margin = 72.0;
  const quint32 space_gid = raw.glyphIndexesForString(QStringLiteral(" ")).value(0);

  QMap<quint32, QPair<char32_t, qreal>> used;  // gid -> (code point, advance per 1000)
  QList<QByteArray> contents;
  for (const BidiPage& page : pages) {
    QByteArray ops = "BT /F1 12 Tf\n";
    for (int li = 0; li < page.lines.size(); ++li) {
      const BidiLine& line = page.lines[li];
      // line_origin counts down from the top of the page and PDF counts up from the bottom, hence
      // the subtraction.
      const double baseline = kA4Height - line_origin(li).y();
      // Glyphs in reading order with their left edges.
      QList<PlacedGlyph> glyphs;
      double pen = line.rtl ? kA4Width - margin : margin;
      for (const BidiRun& run : line.runs) {
        const QList<uint> ucs4 = run.text.toUcs4();
        QList<qreal> advances;
        QList<quint32> gids;
        double run_width = 0;
        for (const uint cp : ucs4) {
          const QList<quint32> g =
              raw.glyphIndexesForString(QString::fromUcs4(reinterpret_cast<const char32_t*>(&cp), 1));
          const quint32 gid = g.isEmpty() ? 0 : g.first();
          const qreal adv = raw.advancesForGlyphIndexes({gid}).value(0).x();
          // A glyph shared by two code points keeps the later one, so extracted text may give that
          // character for both.
          used.insert(gid, qMakePair(char32_t(cp), adv));
          gids << gid;
          advances << adv * kFontSize / 1000.0;
          run_width += advances.last();
        }
        // The run's left edge, then each glyph from there in the run's direction.
        const double run_left = line.rtl ? pen - run_width : pen;
        // Advances of 5 and 7 from left edge 100 put the glyphs at 100 and 105 left to right, or
        // at 107 and 100 right to left. The line's direction places the runs; the run's direction
        // places the glyphs inside it.
        double x = run.rtl ? run_left + run_width : run_left;
        for (int i = 0; i < gids.size(); ++i) {
          if (run.rtl) x -= advances[i];
          glyphs << PlacedGlyph{gids[i], x};
          if (!run.rtl) x += advances[i];
        }
        pen = line.rtl ? pen - run_width : pen + run_width;
      }
      // Visual pages store glyphs from left to right, whatever the reading order. The stable sort
      // keeps glyphs with the same left edge in reading order.
      if (page.visual)
        std::stable_sort(glyphs.begin(), glyphs.end(),
                         [](const PlacedGlyph& a, const PlacedGlyph& b) { return a.x < b.x; });
      // Each glyph sets its own text matrix, so leaving out a space keeps the gap and moves
      // nothing.
      for (const PlacedGlyph& g : glyphs)
        if (page.spaces || g.gid != space_gid)
          ops += "1 0 0 1 " + QByteArray::number(g.x, 'f', 3) + ' ' + QByteArray::number(baseline, 'f', 3) +
                 " Tm <" + QByteArray::number(g.gid, 16).rightJustified(4, '0') + "> Tj\n";
    }
    ops += "ET\n";
    contents << ops;
  }

  // 1 catalog, 2 pages, 3 Type0 font, 4 CID font, 5 descriptor, 6 font file,
  // 7 ToUnicode, then a page and its content per page.
  QByteArray widths, cmap_entries;
  for (auto it = used.cbegin(); it != used.cend(); ++it) {
    widths += QByteArray::number(it.key()) + " [" + QByteArray::number(qRound(it.value().second)) + "] ";
    const QString unit = QString::fromUcs4(&it.value().first, 1);
    QByteArray hex;
    // ToUnicode values are UTF-16 in hex: U+05D0 gives 05d0, and a code point above FFFF gives a
    // surrogate pair of eight digits.
    for (const QChar c : unit) hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
    cmap_entries += "<" + QByteArray::number(it.key(), 16).rightJustified(4, '0') + "> <" + hex + ">\n";
  }
  const QByteArray cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n" +
      QByteArray::number(used.size()) + " beginbfchar\n" + cmap_entries +
      "endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end";
  QByteArray kids;
  // Seven shared objects come first, so page i is object 8 + 2i and its content 9 + 2i. The loop
  // that appends them must keep that order.
  for (int i = 0; i < pages.size(); ++i) kids += ref(8 + 2 * i) + " ";
  QList<QByteArray> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size()) + " >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H /DescendantFonts [4 0 R] "
      "/ToUnicode 7 0 R >>",
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 5 0 R /CIDToGIDMap /Identity /W [" +
          widths + "] >>",
      "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] "
      "/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 6 0 R >>",
      stream_object("/Length1 " + QByteArray::number(font_bytes.size()), font_bytes),
      stream_object("", cmap)};
  for (int i = 0; i < pages.size(); ++i) {
    objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
               "/Contents " +
                   ref(9 + 2 * i) + " >>";
    objects << stream_object("", contents[i]);
  }
  return assemble_pdf(objects);
}

}  // namespace testpdf
