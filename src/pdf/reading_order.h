#pragma once
// Structured text in reading order: see reading_order.cpp.
#include <mupdf/fitz.h>

namespace pdf::detail {

// Puts every line that holds right-to-left text into reading order, in place:
// pieces of one line on one baseline become one line, its characters keep
// their boxes. Lines without right-to-left text stay as MuPDF read them.
void put_in_reading_order(fz_context* ctx, fz_stext_page* page);

}  // namespace pdf::detail
