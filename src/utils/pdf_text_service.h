#pragma once
// Searchable text of PDF files for the case search index and other readers that
// need the words of a whole file. Opens and closes its own document, so it may run
// on any thread.
//
// Errors: never throws. A file that cannot be read indexes as ("", "empty"), a page
// whose text cannot be read is skipped by the search (and listed when asked), and a
// missing or silent OCR engine gives no text.
#include <QList>
#include <QRectF>
#include <QString>
#include <functional>
#include <utility>

namespace pdf {
class Document;
}

namespace pdf_text {

inline constexpr int MAX_INDEX_CHARS = 300000;
inline constexpr int MIN_NATIVE_CHARS = 12;
inline constexpr int MAX_OCR_PAGES = 40;
inline constexpr const char* OCR_LANGS = "heb+eng+ara";
// A page the engine has not read in this time is skipped.
inline constexpr int OCR_PAGE_TIMEOUT_MS = 60000;
inline constexpr int OCR_VERSION_TIMEOUT_MS = 10000;
// Pages are drawn for the engine at twice their size.
inline constexpr double OCR_RENDER_SCALE = 2.0;

// (text, source) with source "native", "ocr" or "empty". A path that is not an
// existing ".pdf" file, or a file that cannot be opened, gives ("", "empty").
// A file with too little embedded text is read by the OCR engine (tesseract,
// through the process-runner seam) when allowed and installed. Never throws;
// opens its own document, so it may run on any thread. `cancelled`, when given,
// is asked between pages and while the engine runs: true ends the reading with
// what was read so far, and `cut_short` (when given) is set.
std::pair<QString, QString> index_pdf_file(const QString& file_path, bool allow_ocr = true,
                                           const std::function<bool()>& cancelled = {},
                                           bool* cut_short = nullptr);

// The OCR text of the first MAX_OCR_PAGES pages of a PDF; empty when the
// engine is missing or silent, or the file cannot be opened.
QString _ocr_pdf_text(const QString& file_path, const std::function<bool()>& cancelled = {},
                      bool* cut_short = nullptr);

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

enum class PageSearch { NoMatch, Match, Unreadable };
// One page of search_pdf_document: typed is the stripped query, needle its
// normalised form (both not empty); match is filled for a Match.
PageSearch search_pdf_page(const pdf::Document& doc, int page, const QString& typed, const QString& needle,
                           PdfTextMatch& match);

}  // namespace pdf_text
