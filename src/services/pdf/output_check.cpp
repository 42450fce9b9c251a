#include "services/pdf/output_check.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "pdf/document.h"
#include "pdf/errors.h"
#include "services/pdf/compression_errors.h"

namespace {

// The last "startxref" in the file's last 1024 bytes, with the offset after it
// naming a cross-reference table ("xref") or stream ("12 0 obj") inside the
// file, and "%%EOF" after that.
bool ends_soundly(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const qint64 size = file.size();
  const qint64 from = std::max<qint64>(0, size - 1024);
  if (!file.seek(from)) return false;
  const QByteArray tail = file.read(size - from);
  static const QRegularExpression end(QStringLiteral("startxref\\s+(\\d+)\\s+%%EOF\\s*$"));
  const qsizetype at = tail.lastIndexOf("startxref");
  if (at < 0) return false;
  const QRegularExpressionMatch match = end.match(QString::fromLatin1(tail.mid(at)));
  if (!match.hasMatch()) return false;
  bool ok = false;
  const qint64 offset = match.captured(1).toLongLong(&ok);
  if (!ok || offset <= 0 || offset >= size || !file.seek(offset)) return false;
  static const QRegularExpression section(QStringLiteral("^(xref|\\d+\\s+\\d+\\s+obj)"));
  return section.match(QString::fromLatin1(file.read(32))).hasMatch();
}

// A page whose text shows. The fonts its resources name are looked at first
// (a page that names none shows no text, and a copy's page that names some was
// written with its text); only a page that names fonts against a copy's page
// that names none has its text read.
bool names_fonts(const pdf::Document& doc, int page) { return !doc.page_fonts(page).empty(); }
bool shows_text(const pdf::Document& doc, int page) { return !doc.page_text(page).trimmed().isEmpty(); }

// What the original's page holds, when it can be read: a page the engine cannot
// read asks nothing of the copy.
template <class Read>
bool original_has(const Read& read) {
  try {
    return read();
  } catch (const pdf::Error&) {
    return false;
  }
}

// Ghostscript writes a box's corners to two decimals (595.276 as 595.28).
bool same_size(const std::optional<QSizeF>& original, const std::optional<QSizeF>& copy) {
  if (!original) return true;
  if (!copy) return false;
  constexpr double slack = 1.0;
  return std::abs(original->width() - copy->width()) <= slack &&
         std::abs(original->height() - copy->height()) <= slack;
}

QString size_text(const std::optional<QSizeF>& s) {
  return s ? QStringLiteral("%1 x %2").arg(s->width(), 0, 'f', 1).arg(s->height(), 0, 'f', 1)
           : QStringLiteral("unreadable");
}

}  // namespace

void check_compressed_output(const QString& path, const QString& original, PageTurns turns) {
  if (QFile(path).size() <= 0) throw CompressedOutputError(QStringLiteral("The compressed copy is empty."));
  if (!ends_soundly(path))
    throw CompressedOutputError(
        QStringLiteral("The compressed copy is damaged: it does not end as a PDF ends (cut short)."));
  const pdf::Document before = pdf::Document::open_file(original);
  const int pages = before.page_count();
  try {
    const pdf::Document copy = pdf::Document::open_file(path);
    const int found = copy.page_count();
    if (found != pages)
      throw CompressedOutputError(
          QStringLiteral("The compressed copy has %1 pages instead of %2.").arg(found).arg(pages));
    const std::vector<std::optional<QSizeF>> sizes = before.page_sizes();
    const std::vector<std::optional<QSizeF>> copy_sizes = copy.page_sizes();
    for (int p = 0; p < pages; ++p) {
      const auto i = static_cast<size_t>(p);
      if (!same_size(sizes[i], copy_sizes[i]))
        throw CompressedOutputError(
            QStringLiteral("Page %1 of the compressed copy is %2 points instead of %3.")
                .arg(p + 1)
                .arg(size_text(copy_sizes[i]), size_text(sizes[i])));
      if (turns == PageTurns::Kept) {
        int turned = -1;
        original_has([&] { return (turned = before.page_rotation(p)) >= 0; });
        if (turned >= 0 && copy.page_rotation(p) != turned)
          throw CompressedOutputError(
              QStringLiteral("Page %1 of the compressed copy is turned %2 degrees instead of %3.")
                  .arg(p + 1)
                  .arg(copy.page_rotation(p))
                  .arg(turned));
      }
      if (original_has([&] { return names_fonts(before, p); }) && !names_fonts(copy, p) &&
          original_has([&] { return shows_text(before, p); }) && !shows_text(copy, p))
        throw CompressedOutputError(
            QStringLiteral("Page %1 of the compressed copy has lost its text.").arg(p + 1));
    }
  } catch (const pdf::Error& e) {
    throw CompressedOutputError(QStringLiteral("The compressed copy cannot be read: ") + e.message());
  }
}
