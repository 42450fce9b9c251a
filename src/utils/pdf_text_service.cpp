#include "utils/pdf_text_service.h"

#include <QFileInfo>
#include <algorithm>

#include "pdf/document.h"

namespace pdf_text {

std::pair<QString, QString> index_pdf_file(const QString& file_path, bool allow_ocr) {
  Q_UNUSED(allow_ocr);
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
      if (text.trimmed().isEmpty()) continue;
      total += text.size();
      parts.append(text);
    }
    const QString joined = parts.join(QLatin1Char('\n')).left(MAX_INDEX_CHARS).trimmed();
    if (joined.size() >= MIN_NATIVE_CHARS) return {joined, QStringLiteral("native")};
  } catch (const std::exception&) {
    return empty;
  }
  return empty;
}

QString normalize_search_text(const QString& text) {
  if (text.isEmpty()) return {};
  return text.normalized(QString::NormalizationForm_KC).toCaseFolded();
}

QString make_text_snippet(const QString& text, const QString& query, int radius) {
  const QString needle = normalize_search_text(query);
  const qsizetype at = needle.isEmpty() ? -1 : normalize_search_text(text).indexOf(needle);
  if (at < 0) return text.left(2 * radius).trimmed();
  // The position is taken in the text itself; NFKC rarely changes lengths.
  const qsizetype start = std::max<qsizetype>(0, at - radius);
  const qsizetype end = std::min<qsizetype>(text.size(), at + query.size() + radius);
  if (start >= text.size()) return text.left(2 * radius).trimmed();
  QString excerpt = text.mid(start, end - start);
  excerpt.replace(QLatin1Char('\n'), QLatin1Char(' '));
  excerpt = excerpt.trimmed();
  if (start > 0) excerpt.prepend(QStringLiteral("…"));
  if (end < text.size()) excerpt.append(QStringLiteral("…"));
  return excerpt;
}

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
    QString text;
    try {
      text = doc->page_text(page);
    } catch (const std::exception&) {
      if (unreadable_pages) unreadable_pages->append(page);
      continue;
    }
    if (!normalize_search_text(text).contains(needle)) continue;
    std::vector<QRectF> rects;
    try {
      rects = doc->search(page, typed);
    } catch (const std::exception&) {
      rects.clear();
    }
    if (rects.empty()) {
      try {
        rects = doc->search(page, needle);
      } catch (const std::exception&) {
        rects.clear();
      }
    }
    PdfTextMatch match;
    match.page_index = page;
    match.page_number = page + 1;
    match.rects = QList<QRectF>(rects.begin(), rects.end());
    match.snippet = make_text_snippet(text, typed);
    if (match.snippet.isEmpty()) match.snippet = typed;
    matches.append(match);
  }
  return matches;
}

}  // namespace pdf_text
