#pragma once
// Searchable text of PDF files for the case search index and other readers that
// need the words of a whole file. Opens and closes its own document, so it may run
// on any thread.
#include <QString>
#include <utility>

namespace pdf_text {

inline constexpr int MAX_INDEX_CHARS = 300000;
inline constexpr int MIN_NATIVE_CHARS = 12;

// (text, source) with source "native", "ocr" or "empty". A path that is not an
// existing ".pdf" file, or a file that cannot be opened, gives ("", "empty").
// Never throws. Recognition of scanned pages needs an OCR engine; this build has
// none, so a file without embedded text gives ("", "empty") whatever allow_ocr says.
std::pair<QString, QString> index_pdf_file(const QString& file_path, bool allow_ocr = true);

}  // namespace pdf_text
