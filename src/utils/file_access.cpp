/*
 * Decides whether a path can be opened now, waiting briefly when its bytes may still be on their
 * way. Control runs through prepare: cheap checks for existence and permission come first, then
 * one sample read, and only an empty sample leads to the cloud probe and the polling loop. Reads
 * and permission tests go through the two function members, so replacing them changes how prepare
 * behaves. The free functions build a new object per call and share no state.
 */
#include "utils/file_access.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/clock.h"
#include "platform/cloud_probe.h"
#include "platform/errors.h"

namespace utils {

namespace {

QByteArray read_file_sample(const QString& path, qint64 max_bytes) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.read(max_bytes);  // empty on a failed read
}

bool process_can_read(const QString& path) {
  return ::access(QFile::encodeName(path).constData(), R_OK) == 0;
}

// "~/a.pdf" becomes the home path plus "/a.pdf", since mid(1) keeps the slash; "~name/a.pdf" is
// returned unchanged.
QString expand_home(const QString& path) {
  if (path == QLatin1String("~")) return QDir::homePath();
  if (path.startsWith(QLatin1String("~/"))) return QDir::homePath() + path.mid(1);
  return path;
}

}  // namespace

LocalFileAccess::LocalFileAccess() : read_sample(read_file_sample), can_read(process_can_read) {}

bool LocalFileAccess::has_local_bytes(const QString& path) const { return !read_sample(path, 64).isEmpty(); }

bool LocalFileAccess::try_materialize(const QString& path, double timeout_sec) const {
  platform::Clock& clock = platform::current_clock();
  // A timeout of 2.5 gives a deadline 2500 ms ahead; zero or less returns false without a read.
  const qint64 deadline = clock.monotonic_ms() + static_cast<qint64>(timeout_sec * 1000.0);
  while (clock.monotonic_ms() < deadline) {
    if (!read_sample(path, 4096).isEmpty()) return true;
    clock.sleep_ms(RETRY_PAUSE_MS);
  }
  return false;
}

void LocalFileAccess::prepare(const QString& given) const {
  const QString path = expand_home(given);
  const QFileInfo info(path);
  // Messages carry the path as given, not the expanded one. A directory also ends here.
  if (path.isEmpty() || !info.isFile()) throw FileNotFoundError(QStringLiteral("File not found: ") + given);
  if (!can_read(path)) throw PermissionError(QStringLiteral("Unable to read file: ") + given);
  QFileInfo fresh(path);
  fresh.setCaching(false);
  if (!fresh.exists()) throw FileNotFoundError(QStringLiteral("File not found: ") + given);
  const qint64 size = fresh.size();

  if (!read_sample(path, 1024).isEmpty()) return;

  const platform::CloudProbe& probe = platform::cloud_probe();
  // Without placeholders an empty or unreadable file stays so: waiting would
  // only hold the window. Its reader says what is wrong with it.
  if (!probe.has_placeholders()) return;
  const platform::DownloadNeed need = probe.needs_download(path);
  // Size 0 counts as cloud-backed whatever the probe answers. The attribute is consulted only when
  // the probe is undetermined. The result picks both the wait and the message.
  const bool cloud_backed = size == 0 || need == platform::DownloadNeed::Yes ||
                            (need == platform::DownloadNeed::Undetermined && probe.has_cloud_attribute(path));

  if (try_materialize(path, cloud_backed ? CLOUD_WAIT_SEC : LOCAL_WAIT_SEC) &&
      !read_sample(path, 1024).isEmpty())
    return;
  throw CloudFileNotAvailableError(
      cloud_backed ? QStringLiteral("CLOUD_ONLY: Download this file in Finder (iCloud) before opening.")
                   : QStringLiteral("CLOUD_ONLY: File is empty or not downloaded from cloud storage."));
}

void prepare_local_file_access(const QString& path) { LocalFileAccess().prepare(path); }

bool file_has_local_bytes(const QString& path) { return LocalFileAccess().has_local_bytes(path); }

bool is_cloud_unavailable_error(const std::exception& e) {
  if (dynamic_cast<const CloudFileNotAvailableError*>(&e)) return true;
  // The text test also catches errors of another type that kept the marker.
  return error_text(e).contains(QLatin1String("CLOUD_ONLY"));
}

}  // namespace utils
