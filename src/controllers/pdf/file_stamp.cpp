#include "controllers/pdf/file_stamp.h"

#include <openssl/evp.h>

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

QString digest_of_bytes(const QByteArray& bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), out, &length, EVP_sha256(), nullptr) !=
      1)
    return {};
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), int(length)).toHex());
}

}  // namespace

FileStamp FileStamp::of_source(const QString& path, const std::shared_ptr<const pdf::Source>& source) {
  if (!source) return take(path);
  FileStamp stamp;
  if (path.isEmpty()) return stamp;
  stamp.key = file_key(path);
  stamp.stat = source->stat();
  stamp.digest = QtConcurrent::run([source] {
    return source->in_memory() ? digest_of_bytes(source->bytes()) : digest_of(source->copy_path());
  });
  return stamp;
}

FileStamp FileStamp::take(const QString& path) {
  FileStamp stamp;
  if (path.isEmpty() || !QFileInfo(path).isFile()) return stamp;
  stamp.key = file_key(path);
  stamp.stat = pdf::FileStat::of(path);
  const QString key = stamp.key;
  stamp.digest = QtConcurrent::run([key] { return digest_of(key); });
  return stamp;
}

bool FileStamp::changed_on_disk(const QString& path) const {
  if (key.isEmpty() || file_key(path) != key) return false;
  const pdf::FileStat now = pdf::FileStat::of(key);
  if (!now.valid()) return false;
  if (!now.regular) return true;
  if (!now.same_content_as(stat)) return true;
  // The same file, size and time: only a rewrite that set the time back is
  // left, and it still changed the status time; the bytes tell.
  if (now.ctime_ns == stat.ctime_ns || !digest.isValid()) return false;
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
