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

// The bytes a Source holds outside memory, read as documents read them (a
// file read in place that changed gives no digest).
QString digest_of_source(const pdf::Source& source) {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  if (!md) return {};
  bool ok = EVP_DigestInit_ex(md, EVP_sha256(), nullptr) == 1;
  QByteArray chunk(4 << 20, Qt::Uninitialized);
  qint64 offset = 0;
  while (ok) {
    const qint64 n = source.read_at(offset, chunk.data(), chunk.size());
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = EVP_DigestUpdate(md, chunk.constData(), static_cast<size_t>(n)) == 1;
    offset += n;
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  ok = ok && offset == source.size() && EVP_DigestFinal_ex(md, out, &length) == 1;
  EVP_MD_CTX_free(md);
  if (!ok) return {};
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), int(length)).toHex());
}

}  // namespace

FileStamp FileStamp::of_source(const QString& path, const std::shared_ptr<const pdf::Source>& source) {
  if (!source) return take(path);
  FileStamp stamp;
  if (path.isEmpty()) return stamp;
  stamp.key = file_key(path);
  stamp.stat = source->stat();
  stamp.source = source;
  stamp.digest = QtConcurrent::run([source] {
    return source->in_memory() ? digest_of_bytes(source->bytes()) : digest_of_source(*source);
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
  const bool other_bytes = !current.isEmpty() && current != before;
  // A document reading this very file in place must not read on.
  if (other_bytes)
    if (const auto read = source.lock();
        read && read->stat().device == now.device && read->stat().inode == now.inode)
      read->mark_changed();
  return other_bytes;
}

bool FileStamp::gone_from_disk(const QString& path) const {
  if (key.isEmpty() || file_key(path) != key) return false;
  const QFileInfo now(key);
  return !now.exists() && !now.isSymLink();
}

SaveOverCheck::SaveOverCheck(QObject* parent, std::function<QString(const QString&)> t,
                             const FileStamp* stamp, const QString& target)
    : parent_(parent), t_(std::move(t)), stamp_(stamp), target_(pdf_save_target(target)) {}

bool SaveOverCheck::confirm() {
  if (!stamp_) return true;
  const bool gone = stamp_->gone_from_disk(target_);
  if (!gone && !stamp_->changed_on_disk(target_)) return true;
  if (!ask(gone)) return false;
  agreed_ = true;
  agreed_stat_ = pdf::FileStat::of(target_);
  return true;
}

bool SaveOverCheck::confirm_again() {
  if (!stamp_) return true;
  if (!agreed_) return confirm();
  const pdf::FileStat now = pdf::FileStat::of(target_);
  if (now == agreed_stat_) return true;
  if (!ask(!now.valid())) return false;
  agreed_stat_ = now;
  return true;
}

bool SaveOverCheck::ask(bool gone) {
  const auto tr = [&](const char* key) { return t_ ? t_(QString::fromUtf8(key)) : QString::fromUtf8(key); };
  const platform::StdButton answer = platform::prompter().question(
      parent_, tr("File changed on disk"),
      tr(gone ? "File deleted on disk text" : "File changed on disk text")
          .replace(QStringLiteral("{file}"), QFileInfo(target_).fileName()),
      platform::StdButton::Save | platform::StdButton::Cancel, platform::StdButton::Cancel);
  return answer == platform::StdButton::Save;
}

bool confirm_replacing_changed_file(QObject* parent, const std::function<QString(const QString&)>& t,
                                    const FileStamp* stamp, const QString& target) {
  return SaveOverCheck(parent, t, stamp, target).confirm();
}
