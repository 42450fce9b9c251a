#include "utils/pdf_text_service.h"

#include <QFileInfo>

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

}  // namespace pdf_text
