#include "controllers/pdf/file_stamp.h"

#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include "controllers/pdf/overlay_burn_in.h"
#include "platform/prompter.h"
#include "smart_workspace/infrastructure/fingerprint/fingerprint.h"

namespace {

QString file_key(const QString& path) {
  if (path.isEmpty()) return {};
  const QString canonical = QFileInfo(path).canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

QString digest_of(const QString& path) {
  try {
    return sw::FingerprintCalculator().compute(path).value();
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

FileStamp FileStamp::take(const QString& path) {
  FileStamp stamp;
  const QFileInfo info(path);
  if (path.isEmpty() || !info.isFile()) return stamp;
  stamp.key = file_key(path);
  stamp.size = info.size();
  stamp.modified = info.lastModified();
  const QString key = stamp.key;
  stamp.digest = QtConcurrent::run([key] { return digest_of(key); });
  return stamp;
}

bool FileStamp::changed_on_disk(const QString& path) const {
  if (key.isEmpty() || file_key(path) != key) return false;
  const QFileInfo now(key);
  if (!now.isFile()) return false;
  if (now.size() != size || now.lastModified() != modified) return true;
  // Same size and time: only the bytes tell (a copy that kept the time).
  if (!digest.isValid()) return false;
  const QString before = digest.result();
  if (before.isEmpty()) return false;
  const QString current = digest_of(key);
  return !current.isEmpty() && current != before;
}

bool confirm_replacing_changed_file(QObject* parent, const std::function<QString(const QString&)>& t,
                                    const FileStamp* stamp, const QString& target) {
  if (!stamp || !stamp->changed_on_disk(pdf_save_target(target))) return true;
  const auto tr = [&](const char* key) { return t ? t(QString::fromUtf8(key)) : QString::fromUtf8(key); };
  const platform::StdButton answer = platform::prompter().question(
      parent, tr("File changed on disk"),
      tr("File changed on disk text").replace(QStringLiteral("{file}"), QFileInfo(target).fileName()),
      platform::StdButton::Save | platform::StdButton::Cancel, platform::StdButton::Cancel);
  return answer == platform::StdButton::Save;
}
