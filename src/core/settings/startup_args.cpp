#include "core/settings/startup_args.h"

#include <QDir>
#include <QFileInfo>

bool has_supported_document_suffix(const QString& path) {
  return path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) ||
         path.endsWith(QLatin1String(".docx"), Qt::CaseInsensitive) ||
         path.endsWith(QLatin1String(".doc"), Qt::CaseInsensitive);
}

QString startup_document_argument(const QStringList& arguments) {
  if (arguments.size() < 2) return {};
  const QString candidate = arguments.at(1);
  if (candidate.isEmpty() || !has_supported_document_suffix(candidate)) return {};
  const QFileInfo info(candidate);
  if (!info.exists() || !info.isFile()) return {};
  // Taken against the working folder now: the open comes later, and a relative
  // path there would be read against the resource folder.
  return QDir::cleanPath(info.absoluteFilePath());
}
