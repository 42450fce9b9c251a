#include "controllers/pdf/file_stamp.h"

#include <openssl/evp.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "controllers/pdf/overlay_burn_in.h"
#include "platform/prompter.h"
#include "smart_workspace/infrastructure/fingerprint/fingerprint.h"

namespace {

QString file_key(const QString& path) {
  if (path.isEmpty()) return {};
  const QString canonical = QFileInfo(path).canonicalFilePath();
  // A link to a name whose bytes do not decode has no canonical name that
  // can be looked at again: the link's own path stands for it.
  if (canonical.isEmpty() || !QFileInfo::exists(canonical))
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  return canonical;
}

// The file reads and digests of this file, which take seconds on a large
// file: threads of their own. Qt's painting hands work to the global pool and
// waits for it, so on a machine with one processor for this program a long
// read there would hold the window (and its busy indicator) until it ended.
// The pool belongs to the application object and goes with it, its running work
// waited for: a digest still running at exit would otherwise meet OpenSSL and
// MuPDF already torn down by the program's exit handlers.
QThreadPool& file_reads() {
  static QPointer<QThreadPool> pool;
  if (!pool) {
    pool = new QThreadPool(QCoreApplication::instance());
    // A look waits for the digest it compares with: never one thread alone.
    pool->setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
  }
  return *pool;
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
  stamp.digest = QtConcurrent::run(&file_reads(), [source] {
    if (source->in_memory()) return digest_of_bytes(source->bytes());
    // Read in place, the Source takes the digest of its bytes itself.
    if (source->in_place()) return QString::fromLatin1(source->digest().toHex());
    return digest_of_source(*source);
  });
  return stamp;
}

FileStamp FileStamp::take(const QString& path) {
  FileStamp stamp;
  if (path.isEmpty() || !QFileInfo(path).isFile()) return stamp;
  stamp.key = file_key(path);
  stamp.stat = pdf::FileStat::of(path);
  const QString key = stamp.key;
  stamp.digest = QtConcurrent::run(&file_reads(), [key] { return digest_of(key); });
  return stamp;
}

std::optional<bool> FileStamp::look_without_reading(const QString& path, pdf::FileStat* now) const {
  if (key.isEmpty() || file_key(path) != key) return false;
  *now = pdf::FileStat::of(key);
  if (!now->valid()) return false;
  if (!now->regular) return true;
  if (*now == stat) return false;
  if (now->device != stat.device || now->inode != stat.inode || now->size != stat.size) return true;
  // The same file and size with new times: a touch, a new mode, a rewrite
  // with the same bytes, or one that set the time back. The bytes tell, once
  // for each status: the window looks at every change in the file's folder.
  if (*now == looked_->at) return looked_->changed;
  return std::nullopt;
}

std::function<bool()> FileStamp::bytes_comparison(const pdf::FileStat& now) const {
  const auto read = source.lock();
  const QString file = key;
  const QFuture<QString> before = digest;
  const pdf::FileStat stamped = stat;
  return [read, file, before, stamped, now] {
    if (read && read->in_place() && read->stat().device == now.device && read->stat().inode == now.inode) {
      // The document reads this very file: its own check compares the bytes
      // (and stops its reads when they differ), so they are read only once.
      return !read->intact();
    }
    bool other_bytes = false;
    const QString digest_read = before.isValid() ? before.result() : QString();
    if (digest_read.isEmpty()) {
      // Nothing to compare with: a new modification time counts as new content.
      other_bytes = now.mtime_ns != stamped.mtime_ns;
    } else {
      const QString current = digest_of(file);
      other_bytes = current.isEmpty() ? now.mtime_ns != stamped.mtime_ns : current != digest_read;
    }
    // A document reading this very file in place must not read on.
    if (other_bytes && read && read->stat().device == now.device && read->stat().inode == now.inode)
      read->mark_changed();
    return other_bytes;
  };
}

void FileStamp::remember(const std::shared_ptr<Looked>& looked, const QString& key, const pdf::FileStat& now,
                         bool other_bytes) {
  // Not kept when the file was written while it was read: the next look reads again.
  if (pdf::FileStat::of(key) == now) {
    looked->at = now;
    looked->changed = other_bytes;
  }
}

void FileStamp::note_look(const pdf::FileStat& now, bool other_bytes) const {
  remember(looked_, key, now, other_bytes);
}

bool FileStamp::changed_on_disk(const QString& path) const {
  pdf::FileStat now;
  if (const std::optional<bool> known = look_without_reading(path, &now)) return *known;
  const bool other_bytes = bytes_comparison(now)();
  note_look(now, other_bytes);
  return other_bytes;
}

void FileStamp::look_on_disk(const QString& path, QObject* context, std::function<void(bool)> told) const {
  pdf::FileStat now;
  if (const std::optional<bool> known = look_without_reading(path, &now)) {
    told(*known);
    return;
  }
  const QPointer<QObject> alive(context);
  const std::shared_ptr<Looked> looked = looked_;
  const QString file = key;
  auto compare = bytes_comparison(now);
  (void)QtConcurrent::run(&file_reads(), [compare = std::move(compare), alive, looked, file, now,
                                          told = std::move(told)] {
    const bool other_bytes = compare();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [alive, looked, file, now, other_bytes, told] {
          if (!alive) return;
          remember(looked, file, now, other_bytes);
          told(other_bytes);
        },
        Qt::QueuedConnection);
  });
}

bool FileStamp::gone_from_disk(const QString& path) const {
  if (key.isEmpty() || file_key(path) != key) return false;
  const QFileInfo now(key);
  return !now.exists() && !now.isSymLink();
}

SaveOverCheck::SaveOverCheck(QObject* parent, std::function<QString(const QString&)> t,
                             const FileStamp* stamp, const QString& target)
    : parent_(parent), t_(std::move(t)), stamp_(stamp), target_(pdf_save_target(target)) {}

bool wait_behind_busy_indicator(QObject* parent, const QString& label, const std::function<bool()>& work) {
  QFuture<bool> done = QtConcurrent::run(&file_reads(), work);
  if (done.isFinished()) return done.result();
  QEventLoop loop;
  QFutureWatcher<bool> watcher;
  QObject::connect(&watcher, &QFutureWatcher<bool>::finished, &loop, &QEventLoop::quit);
  watcher.setFuture(done);
  QProgressDialog busy(label, QString(), 0, 0, qobject_cast<QWidget*>(parent));
  busy.setCancelButton(nullptr);
  busy.setWindowModality(Qt::WindowModal);
  busy.setAutoClose(false);
  busy.setAutoReset(false);
  // Shown once the work takes more than a moment: most answers come at once.
  QTimer::singleShot(200, &busy, [&busy] { busy.show(); });
  if (!done.isFinished()) loop.exec();
  busy.close();
  return done.result();
}

bool SaveOverCheck::changed_on_disk() {
  pdf::FileStat now;
  if (const std::optional<bool> known = stamp_->look_without_reading(target_, &now)) return *known;
  // The bytes of a large file take seconds to compare: off the window's
  // thread, while it shows it is busy.
  const auto tr = [&](const char* key) { return t_ ? t_(QString::fromUtf8(key)) : QString::fromUtf8(key); };
  const bool other_bytes =
      wait_behind_busy_indicator(parent_, tr("Checking file on disk"), stamp_->bytes_comparison(now));
  stamp_->note_look(now, other_bytes);
  return other_bytes;
}

bool SaveOverCheck::confirm() {
  if (!stamp_) return true;
  const bool gone = stamp_->gone_from_disk(target_);
  if (!gone && !changed_on_disk()) return true;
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
