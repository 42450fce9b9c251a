/*
 * Formats a page's number, works out where it goes, and puts it on the page. stamp drives the
 * rest: it takes the pages in order, formats the text, anchors it from that page's size, then
 * either inserts ASCII text directly or has number_image draw the text into a picture to insert.
 * Both routes rest on the same estimated width, so the anchor and the picture agree on where the
 * text ends. The shared state is the hook, which stamp looks up before it touches a page.
 */
#include "utils/page_numbering.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "pdf/document.h"

namespace page_numbering {

namespace {

// The 22 letters count one by one (11 is kaf), not by their numeric values.
const char16_t kHebrewLetters[] = u"אבגדהוזחטיכלמנסעפצקרשת";

// Shifts each decimal digit by its distance from '0', so 12 becomes U+0661 U+0662. Expects n
// without a minus sign, since every character is taken for a digit.
QString arabic_indic(int n) {
  QString out = QString::number(n);
  for (QChar& c : out) c = QChar(char16_t(0x0660 + (c.unicode() - u'0')));
  return out;
}

std::function<void(int)>& before_page_hook() {
  static std::function<void(int)> hook;
  return hook;
}

}  // namespace

void set_before_page_hook(std::function<void(int)> hook) { before_page_hook() = std::move(hook); }

QString to_roman(int n) {
  // Must stay in descending order with the subtractive pairs in place, because the loop takes the
  // largest value that still fits: 1994 gives M, CM, XC, IV. Zero or less gives an empty text.
  static const std::pair<int, const char*> pairs[] = {
      {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
      {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},  {1, "I"}};
  QString out;
  for (const auto& [value, text] : pairs) {
    while (n >= value) {
      out += QLatin1String(text);
      n -= value;
    }
  }
  return out;
}

QString to_letters(int n) {
  QString out;
  while (n > 0) {
    // There is no zero digit, hence the n - 1 here and in the division: 52 gives rem 25 (Z) and
    // leaves 1 (A), so AZ.
    const int rem = (n - 1) % 26;
    out.prepend(QChar(char16_t(u'A' + rem)));
    n = (n - 1) / 26;
  }
  return out;
}

QString format_number(int n, int format_index) {
  switch (format_index) {
    case HEBREW_LETTERS:
      // The range check guards the table index; 23 and above come out as ordinary digits.
      if (n >= 1 && n <= 22) return QString(QChar(kHebrewLetters[n - 1]));
      return QString::number(n);
    case ARABIC_INDIC:
      return arabic_indic(n);
    case ROMAN_UPPER:
      return to_roman(n);
    case ROMAN_LOWER:
      return to_roman(n).toLower();
    case LETTERS_UPPER:
      return to_letters(n);
    case LETTERS_LOWER:
      return to_letters(n).toLower();
    default:
      return QString::number(n);
  }
}

QString normalize_position(const QString& position) {
  const QString p = position.trimmed().toLower();
  static const QStringList known = {"top left",    "top center",    "top right",
                                    "bottom left", "bottom center", "bottom right"};
  return known.contains(p) ? p : QStringLiteral("top right");
}

// An estimate without font metrics: two characters at size 10 count as 12 points.
double estimated_text_width(const QString& text, double font_size) {
  // Counted in code points, as the text is shown.
  return double(text.toUcs4().size()) * font_size * CHAR_WIDTH_FACTOR;
}

bool is_ascii(const QString& text) {
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 127; });
}

QPointF anchor(const QString& position, double w, double h, double fs, const QString& text) {
  const QString p = normalize_position(position);
  const double tw = estimated_text_width(text, fs);
  double x = w - MARGIN - tw;
  if (p.endsWith(QLatin1String("left")))
    x = MARGIN;
  else if (p.endsWith(QLatin1String("center")))
    x = (w - tw) / 2.0;
  // y grows downwards and names the baseline, so at the top a font size is added to keep the
  // glyphs below the margin: size 12 gives 32.
  const double y = p.startsWith(QLatin1String("bottom")) ? h - MARGIN : MARGIN + fs;
  return {x, y};
}

NumberImage number_image(const QString& text, int format_index, const QString& position, QPointF at,
                         double fs) {
  const double tw = estimated_text_width(text, fs);
  const int width = std::max(200, int(tw + 80));
  const int height = std::max(80, int(fs * 4));
  NumberImage out;
  out.image = QImage(width, height, QImage::Format_RGB32);
  out.image.fill(Qt::white);

  // The named families are the usual ones for these scripts; fontconfig answers
  // for them on machines that lack them, Noto and DejaVu carry both scripts.
  QFont font;
  const bool hebrew = format_index == HEBREW_LETTERS;
  font.setFamilies(hebrew ? QStringList{"Geeza Pro", "Noto Sans Hebrew", "DejaVu Sans"}
                          : QStringList{"Arial", "Noto Sans Arabic", "Noto Naskh Arabic", "DejaVu Sans"});
  const double e = std::max(fs * 3.0, 36.0);
  font.setPointSizeF(e);
  // Measured for the image itself, because a point size becomes pixels by the device's resolution.
  const double advance = QFontMetricsF(font, &out.image).horizontalAdvance(text);
  {
    // The block ends the painter before the image is handed back.
    QPainter painter(&out.image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QRect box(20, 0, width - 40, height);
    painter.drawText(
        box, (hebrew ? (Qt::AlignRight | Qt::AlignVCenter) : Qt::AlignCenter) | Qt::TextSingleLine, text);
  }

  const double wi = std::max(advance + 40.0, e);
  const QString p = normalize_position(position);
  // At the right the rectangle ends where the estimated text would, so a picture wider than the
  // estimate grows leftwards and not into the margin.
  const double left = p.endsWith(QLatin1String("right")) ? at.x() + tw - wi : at.x();
  out.target = QRectF(QPointF(left, at.y() - e * 1.4), QPointF(left + wi, at.y() + e * 0.25));
  return out;
}

void stamp(pdf::Document& doc, const QString& position, int font_size, int format_index, int start_number,
           const std::function<void(int, int)>& progress) {
  const double fs = font_size;
  const int pages = doc.page_count();
  for (int i = 0; i < pages; ++i) {
    // Runs before the page is changed; a throw here or from an insert ends the loop with the
    // earlier pages already stamped.
    if (before_page_hook()) before_page_hook()(i);
    const QString text = format_number(start_number + i, format_index);
    const QSizeF size = doc.page_size(i);
    const QPointF at = anchor(position, size.width(), size.height(), fs, text);
    // Decided by the text and not by the format: Hebrew numbering goes over to this branch from 23
    // on, where the text is plain digits.
    if (is_ascii(text)) {
      doc.insert_text(i, at, text, fs, Qt::black);
    } else {
      const NumberImage img = number_image(text, format_index, position, at, fs);
      doc.insert_image(i, img.target, img.image, pdf::ImageFit::KeepAspect);
    }
    if (progress) progress(i + 1, pages);
  }
}

}  // namespace page_numbering
