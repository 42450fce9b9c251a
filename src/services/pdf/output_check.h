#pragma once
// What a compression wrote is read back before it takes the place of anything:
// a file cut short (a full disk under Ghostscript, which still exits 0) is
// smaller than the original and would otherwise pass for a fine result, and a
// copy with pages of another size or pages without their text is no copy.
#include <QString>

// How a copy may hold a page's /Rotate. Ghostscript draws the turn into the
// page (a landscape box, /Rotate 0), so only the page as shown is compared;
// the engine's own passes keep /Rotate as it was.
enum class PageTurns { AsShown, Kept };

// Throws CompressedOutputError (saying what is wrong, for the log) unless path
// ends as a PDF writer ends a file ("startxref", the offset of a
// cross-reference section inside it, "%%EOF"), opens with the engine and has
// the pages of `original`: as many, each shown at the same size (and with the
// same /Rotate when turns is Kept), and each page whose text shows keeping
// text. The engine would rebuild a file cut short and show the pages it finds,
// so the end is looked at first.
void check_compressed_output(const QString& path, const QString& original, PageTurns turns);
