#pragma once
// Page numbers: the seven number formats, the six positions and the stamping
// of one number per page into a document. Texts of ASCII characters are written
// as Helvetica; Hebrew letters and Arabic-Indic digits are drawn with Qt into a
// white image (MuPDF's base-14 fonts have no such glyphs) and placed from memory.
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <functional>

namespace pdf {
class Document;
}

namespace page_numbering {

inline constexpr double MARGIN = 20.0;
inline constexpr double CHAR_WIDTH_FACTOR = 0.6;

enum Format {
  DIGITS = 0,
  HEBREW_LETTERS = 1,
  ARABIC_INDIC = 2,
  ROMAN_UPPER = 3,
  ROMAN_LOWER = 4,
  LETTERS_UPPER = 5,
  LETTERS_LOWER = 6,
};

// The text of number n (n >= 1) in a format; an index outside 0..6 counts as digits.
QString format_number(int n, int format_index);
QString to_roman(int n);
// Bijective base 26: 1 A, 26 Z, 27 AA, 703 AAA.
QString to_letters(int n);

// "top left" ... "bottom right" after trimming and lower-casing; anything else "top right".
QString normalize_position(const QString& position);

// Left end of the estimated text on its baseline, for a page of width w and height h.
QPointF anchor(const QString& position, double page_width, double page_height, double font_size,
               const QString& text);
double estimated_text_width(const QString& text, double font_size);
bool is_ascii(const QString& text);

// The white canvas with the text drawn on it, and where it goes on the page.
struct NumberImage {
  QImage image;
  QRectF target;
};
NumberImage number_image(const QString& text, int format_index, const QString& position, QPointF anchor,
                         double font_size);

// Stamps every page of doc. Throws pdf::Error at the first page MuPDF refuses.
// progress, when given, hears (pages stamped, page count) after each page.
void stamp(pdf::Document& doc, const QString& position, int font_size, int format_index, int start_number,
           const std::function<void(int, int)>& progress = {});

// Tests: called with each page index before that page is stamped; a throw stands
// in for a page the engine refuses. Empty restores normal stamping.
void set_before_page_hook(std::function<void(int)> hook);

}  // namespace page_numbering
