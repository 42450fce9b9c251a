/*
 * Reads text out of PDFs for an index and finds queries in open documents. Indexing takes the text
 * stored in the file first and turns to tesseract on rendered pages when that is too short.
 * Searching folds the query and the page text the same way, decides on a match from the folded
 * text, and asks for rectangles afterwards. Failures on a single page are caught at that page, so
 * the loops carry on with the next.
 */
#include "utils/pdf_text_service.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <algorithm>

#include "pdf/document.h"
#include "platform/process_runner.h"

namespace pdf_text {

namespace {

// Pages joined by newlines until the running total reaches the cap.
QString join_capped(const QStringList& parts) { return parts.join(QLatin1Char('\n')).left(MAX_INDEX_CHARS); }

// A null image writes nothing, and the OCR loop skips a page whose bytes are empty.
QByteArray png_bytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

}  // namespace

// Returns empty text when the engine is absent or does not start, or when the document cannot be
// opened. cut_short is only ever set to true here, so the caller must initialise it to false. A
// cancelled run still returns the text of the pages read so far.
QString _ocr_pdf_text(const QString& file_path, const std::function<bool()>& cancelled, bool* cut_short) {
  platform::ProcessRunner& runner = platform::process_runner();
  const QString program = runner.find_program(QStringLiteral("tesseract"));
  if (program.isEmpty()) return {};
  platform::ProcessRequest version;
  version.program = program;
  version.arguments = {QStringLiteral("--version")};
  version.timeout_ms = OCR_VERSION_TIMEOUT_MS;
  // Makes sure the engine really starts before any page is rendered for it.
  if (!runner.run(version).ok()) return {};

  // One thread per engine run: its OpenMP threads fight each other and the
  // rest of the machine and make a page take many times as long.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // A limit already set in the environment is kept.
  if (!environment.contains(QStringLiteral("OMP_THREAD_LIMIT")))
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));

  QStringList parts;
  try {
    pdf::Document document = pdf::Document::open_file(file_path);
    const int pages = std::min(document.page_count(), MAX_OCR_PAGES);
    qsizetype total = 0;
    // The total is tested before a page is read, so the last page may overshoot the cap;
    // join_capped cuts off the excess.
    for (int i = 0; i < pages && total < MAX_INDEX_CHARS; ++i) {
      // Asked before the costly render; the same callback goes along with the engine's request
      // below, so a cancel can also end a page in progress.
      if (cancelled && cancelled()) {
        if (cut_short) *cut_short = true;
        break;
      }
      QByteArray image;
      try {
        image =
            png_bytes(document.render(i, OCR_RENDER_SCALE, std::chrono::milliseconds(OCR_PAGE_TIMEOUT_MS)));
      } catch (const std::exception&) {
        continue;  // a page that cannot be drawn is not read
      }
      if (image.isEmpty()) continue;
      platform::ProcessRequest read;
      read.program = program;
      // The picture goes in and the text comes out through the standard streams, so no temporary
      // file is written here.
      read.arguments = {QStringLiteral("stdin"), QStringLiteral("stdout"), QStringLiteral("-l"),
                        QString::fromLatin1(OCR_LANGS)};
      read.standard_input = image;
      read.timeout_ms = OCR_PAGE_TIMEOUT_MS;
      read.environment = environment;
      read.cancelled = cancelled;
      const platform::ProcessResult result = runner.run(read);
      // Kept apart from other failures: a failed page is skipped, while a cancel ends the whole
      // loop.
      if (result.status == platform::ProcessResult::Status::Cancelled) {
        if (cut_short) *cut_short = true;
        break;
      }
      if (!result.ok()) continue;  // too slow, or the engine failed on this page
      const QString text = QString::fromUtf8(result.standard_output).trimmed();
      if (text.isEmpty()) continue;
      total += text.size();
      parts.append(text);
    }
  } catch (const std::exception&) {
    return {};
  }
  return join_capped(parts);
}

// The second value tells where the text came from: "native", "ocr" or "empty". Text from a
// cancelled OCR run is still labelled "ocr", so cut_short is what tells a caller that it is
// partial.
std::pair<QString, QString> index_pdf_file(const QString& file_path, bool allow_ocr,
                                           const std::function<bool()>& cancelled, bool* cut_short) {
  const std::pair<QString, QString> empty{QString(), QStringLiteral("empty")};
  const QFileInfo info(file_path);
  if (!info.isFile() || !file_path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) return empty;
  try {
    const pdf::Document document = pdf::Document::open_file(file_path);
    QStringList parts;
    qsizetype total = 0;
    const int pages = document.page_count();
    for (int i = 0; i < pages && total < MAX_INDEX_CHARS; ++i) {
      QString text;
      try {
        text = document.page_text(i);
      } catch (const std::exception&) {
        continue;  // one broken page does not hide the others
      }
      // Blank pages are left out, so they add no newlines that would count towards the minimum
      // length.
      if (text.trimmed().isEmpty()) continue;
      total += text.size();
      parts.append(text);
    }
    const QString joined = join_capped(parts).trimmed();
    // Text below the minimum is dropped, not merged with the OCR result: if OCR is off or finds
    // nothing, the answer is "empty".
    if (joined.size() >= MIN_NATIVE_CHARS) return {joined, QStringLiteral("native")};
  } catch (const std::exception&) {
    // Returns without OCR, which would have to open the same file.
    return empty;
  }
  if (allow_ocr) {
    try {
      const QString text = _ocr_pdf_text(file_path, cancelled, cut_short).trimmed();
      if (!text.isEmpty()) return {text, QStringLiteral("ocr")};
    } catch (const std::exception&) {
    }
  }
  return empty;
}

// Query and page text must both pass through here to be comparable. NFKC also splits ligatures, so
// "file" is found where the page holds the single character "ﬁ" followed by "le".
QString normalize_search_text(const QString& text) {
  if (text.isEmpty()) return {};
  // NFKC leaves ASCII as it is, and most pages of a long document are ASCII:
  // skipping the normalisation there halves the cost of a find.
  const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
  if (ascii) return text.toCaseFolded();
  return text.normalized(QString::NormalizationForm_KC).toCaseFolded();
}

QString make_text_snippet(const QString& text, const QString& query, int radius) {
  const QString needle = normalize_search_text(query);
  const qsizetype at = needle.isEmpty() ? -1 : normalize_search_text(text).indexOf(needle);
  // Without a match the snippet is the beginning of the text, about as long as an excerpt around a
  // match.
  if (at < 0) return text.left(2 * radius).trimmed();
  // The position is taken in the text itself; NFKC rarely changes lengths.
  const qsizetype start = std::max<qsizetype>(0, at - radius);
  const qsizetype end = std::min<qsizetype>(text.size(), at + query.size() + radius);
  // The offset comes from the normalised text, which can be longer than the original, so it may
  // lie past the end.
  if (start >= text.size()) return text.left(2 * radius).trimmed();
  QString excerpt = text.mid(start, end - start);
  excerpt.replace(QLatin1Char('\n'), QLatin1Char(' '));
  excerpt = excerpt.trimmed();
  // Added after trimming, and just on a side where text was cut off: a match near the beginning
  // gets no leading ellipsis.
  if (start > 0) excerpt.prepend(QStringLiteral("…"));
  if (end < text.size()) excerpt.append(QStringLiteral("…"));
  return excerpt;
}

// Expects typed trimmed and needle as its normalised form, not empty, since an empty needle is
// contained in every page. match is written only when the result is Match.
PageSearch search_pdf_page(const pdf::Document& doc, int page, const QString& typed, const QString& needle,
                           PdfTextMatch& match) {
  QString text;
  try {
    text = doc.search_text(page);
  } catch (const std::exception&) {
    return PageSearch::Unreadable;
  }
  if (!normalize_search_text(text).contains(needle)) return PageSearch::NoMatch;
  std::vector<QRectF> rects;
  try {
    rects = doc.search(page, typed);
  } catch (const std::exception&) {
    rects.clear();
  }
  // The typed form is tried first, then the folded one. If both find nothing or throw, the page
  // still counts as a match, with no rectangles to mark.
  if (rects.empty()) {
    try {
      rects = doc.search(page, needle);
    } catch (const std::exception&) {
      rects.clear();
    }
  }
  match = PdfTextMatch{};
  match.page_index = page;
  match.page_number = page + 1;
  match.rects = QList<QRectF>(rects.begin(), rects.end());
  match.snippet = make_text_snippet(text, typed);
  // Gives a caller something to show when trimming leaves nothing of the excerpt.
  if (match.snippet.isEmpty()) match.snippet = typed;
  return PageSearch::Match;
}

// Gives at most one match per page, in page order; the unreadable pages are zero-based indexes and
// are dropped when no list is passed. A failing page count yields an empty result with nothing
// listed as unreadable.
QList<PdfTextMatch> search_pdf_document(const pdf::Document* doc, const QString& query,
                                        QList<int>* unreadable_pages) {
  QList<PdfTextMatch> matches;
  const QString typed = query.trimmed();
  const QString needle = normalize_search_text(typed);
  if (!doc || typed.isEmpty() || needle.isEmpty()) return matches;
  int count = 0;
  try {
    count = doc->page_count();
  } catch (const std::exception&) {
    return matches;
  }
  for (int page = 0; page < count; ++page) {
    PdfTextMatch match;
    switch (search_pdf_page(*doc, page, typed, needle, match)) {
      case PageSearch::Match:
        matches.append(match);
        break;
      case PageSearch::Unreadable:
        if (unreadable_pages) unreadable_pages->append(page);
        break;
      case PageSearch::NoMatch:
        break;
    }
  }
  return matches;
}

}  // namespace pdf_text
