/*
 * Resolves names against a QTemporaryDir and does plain file work there for a test.
 */
#include "temp_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testsupport {

// Qt replaces the XXXXXX with random characters, so folders of parallel tests do not collide.
TempFolder::TempFolder() : dir_(QDir::tempPath() + QStringLiteral("/tolvan-test-XXXXXX")) {}

QString TempFolder::file(const QString& relative) const { return dir_.filePath(relative); }

QString TempFolder::write(const QString& relative, const QByteArray& bytes) const {
  const QString path = file(relative);
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  // The path is returned even if the file could not be opened.
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
  return path;
}

QString TempFolder::mkdir(const QString& relative) const {
  const QString path = file(relative);
  QDir().mkpath(path);
  return path;
}

QByteArray TempFolder::read(const QString& relative) const {
  // Absolute paths are taken as they are, so a path returned by write() can be read back.
  QFile f(QDir::isAbsolutePath(relative) ? relative : file(relative));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

}  // namespace testsupport
