/*
 * Sorts files into PDF, Word, image or other by their name, without opening them. file_suffix
 * reduces a path to a lower-case extension with its dot, the same form the extension sets hold,
 * and classify_path looks that up in the sets.
 */
#include "smart_workspace/domain/document_kinds.h"

namespace sw {

const QSet<QString>& PDF_EXTENSIONS() {
  static const QSet<QString> set = {QStringLiteral(".pdf")};
  return set;
}

const QSet<QString>& WORD_EXTENSIONS() {
  static const QSet<QString> set = {QStringLiteral(".doc"), QStringLiteral(".docx")};
  return set;
}

const QSet<QString>& IMAGE_EXTENSIONS() {
  static const QSet<QString> set = {QStringLiteral(".bmp"),  QStringLiteral(".gif"),  QStringLiteral(".jpg"),
                                    QStringLiteral(".jpeg"), QStringLiteral(".png"),  QStringLiteral(".tif"),
                                    QStringLiteral(".tiff"), QStringLiteral(".heic"), QStringLiteral(".heif"),
                                    QStringLiteral(".webp")};
  return set;
}

const QSet<QString>& INDEX_EXTENSIONS() {
  // Built from the other sets, so an extension added to one of them is included here too.
  static const QSet<QString> set = PDF_EXTENSIONS() + WORD_EXTENSIONS() + IMAGE_EXTENSIONS();
  return set;
}

QString file_suffix(const QString& path) {
  // The name after the last separator; a name that only starts with a dot (".profile") has none.
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const QString name = path.mid(slash + 1);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // No dot, only a leading dot or a trailing dot ("report.") all give an empty suffix.
  // "a.b/Scan.PDF" gives ".pdf" and "x.tar.gz" gives ".gz".
  if (dot <= 0 || dot == name.size() - 1) return QString();
  return name.mid(dot).toLower();
}

std::pair<QString, QString> classify_path(const QString& path) {
  const QString suffix = file_suffix(path);
  if (PDF_EXTENSIONS().contains(suffix)) return {QStringLiteral("pdf"), QStringLiteral("openable")};
  if (WORD_EXTENSIONS().contains(suffix)) return {QStringLiteral("word"), QStringLiteral("indexed_only")};
  if (IMAGE_EXTENSIONS().contains(suffix)) return {QStringLiteral("image"), QStringLiteral("indexed_only")};
  // An empty suffix is in none of the sets and ends up here as well.
  return {QStringLiteral("other"), QStringLiteral("indexed_only")};
}

}  // namespace sw
