#pragma once
// Searchable text of PDF files for the case search index and other readers that
// need the words of a whole file. Opens and closes its own document, so it may run
// on any thread.
#include <QList>
#include <QRectF>
#include <QString>
#include <utility>

namespace pdf {
class Document;
}

namespace pdf_text {

inline constexpr int MAX_INDEX_CHARS = 300000;
inline constexpr int MIN_NATIVE_CHARS = 12;

// (text, source) with source "native", "ocr" or "empty". A path that is not an
// existing ".pdf" file, or a file that cannot be opened, gives ("", "empty").
// Never throws. Recognition of scanned pages needs an OCR engine; this build has
// none, so a file without embedded text gives ("", "empty") whatever allow_ocr says.
std::pair<QString, QString> index_pdf_file(const QString& file_path, bool allow_ocr = true);

// One page that holds the query: every hit's rectangle (page points, origin
// top left) and an excerpt around the first hit.
struct PdfTextMatch {
  int page_index = 0;
  int page_number = 1;
  QList<QRectF> rects;
  QString snippet;
};

inline constexpr int SNIPPET_RADIUS = 48;

// NFKC, then case-folded: letter case, ligatures and full-width forms compare equal.
QString normalize_search_text(const QString& text);
QString make_text_snippet(const QString& text, const QString& query, int radius = SNIPPET_RADIUS);
// One match per page whose text holds the query. A page whose text cannot be
// read is skipped and, when unreadable_pages is given, listed there.
QList<PdfTextMatch> search_pdf_document(const pdf::Document* doc, const QString& query,
                                        QList<int>* unreadable_pages = nullptr);

}  // namespace pdf_text
