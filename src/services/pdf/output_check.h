#pragma once
// What a compression wrote is read back before it takes the place of anything:
// a file cut short (a full disk under Ghostscript, which still exits 0) is
// smaller than the original and would otherwise pass for a fine result.
#include <QString>

// Throws CompressedOutputError (saying what is wrong, for the log) unless path
// ends as a PDF writer ends a file ("startxref", the offset of a
// cross-reference section inside it, "%%EOF"), opens with the engine and has
// `pages` pages. The engine would rebuild a file cut short and show the pages
// it finds, so the end is looked at first.
void check_compressed_output(const QString& path, int pages);

// The page count of a PDF as the engine reads it; throws pdf::Error when it cannot.
int pdf_page_count(const QString& path);
