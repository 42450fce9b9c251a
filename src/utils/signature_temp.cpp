/*
 * Saves an image as a uniquely named PNG in this process's private folder and returns its path, or
 * an empty string when the image is null or the file cannot be written.
 */
#include "utils/signature_temp.h"

#include <QDir>
#include <QTemporaryFile>

#include "platform/private_temp_dir.h"

QString signature_temp_dir() {
  const QString dir = platform::run_temp_dir(QString::fromLatin1(SIGNATURE_TEMP_PREFIX));
  if (!dir.isEmpty())
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return dir;
}

QString write_signature_temp_png(const QImage& image, const QString& prefix) {
  if (image.isNull()) return {};
  const QString dir = signature_temp_dir();
  if (dir.isEmpty()) return {};
  QTemporaryFile file(QDir(dir).filePath(prefix + QStringLiteral("XXXXXX.png")));
  // The file must outlive this object, because the caller gets just its path.
  file.setAutoRemove(false);
  if (!file.open()) return {};
  const QString path = file.fileName();
  if (!image.save(&file, "PNG") || !file.flush()) {
    file.close();
    QFile::remove(path);
    return {};
  }
  file.close();
  return path;
}
