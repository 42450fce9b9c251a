#include "utils/signature_temp.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <memory>

QString signature_temp_dir() {
  static std::unique_ptr<QTemporaryDir> dir;
  if (!dir || !dir->isValid()) {
    dir = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("tolvan-signatures-XXXXXX")));
    if (!dir->isValid()) return {};
  }
  QFile::setPermissions(dir->path(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return dir->path();
}

QString write_signature_temp_png(const QImage& image, const QString& prefix) {
  if (image.isNull()) return {};
  const QString dir = signature_temp_dir();
  if (dir.isEmpty()) return {};
  QTemporaryFile file(QDir(dir).filePath(prefix + QStringLiteral("XXXXXX.png")));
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
