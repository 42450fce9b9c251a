#include "services/pdf/output_check.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>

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

}  // namespace

void check_compressed_output(const QString& path, int pages) {
  if (QFile(path).size() <= 0) throw CompressedOutputError(QStringLiteral("The compressed copy is empty."));
  if (!ends_soundly(path))
    throw CompressedOutputError(
        QStringLiteral("The compressed copy is damaged: it does not end as a PDF ends (cut short)."));
  int found = 0;
  try {
    found = pdf::Document::open_file(path).page_count();
  } catch (const pdf::Error& e) {
    throw CompressedOutputError(QStringLiteral("The compressed copy cannot be read: ") + e.message());
  }
  if (found != pages)
    throw CompressedOutputError(
        QStringLiteral("The compressed copy has %1 pages instead of %2.").arg(found).arg(pages));
}

int pdf_page_count(const QString& path) { return pdf::Document::open_file(path).page_count(); }
