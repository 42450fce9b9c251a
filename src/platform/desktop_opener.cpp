#include "platform/desktop_opener.h"

#include <QFileInfo>

#include "platform/process_runner.h"

namespace platform {

bool DesktopOpener::is_web_url(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

XdgDesktopOpener::XdgDesktopOpener(ProcessRunner* runner, QString program)
    : runner_(runner), program_(std::move(program)) {}

OpenResult XdgDesktopOpener::launch(const QString& argument) {
  ProcessRunner& runner = runner_ ? *runner_ : process_runner();
  OpenResult result;
  result.ok = runner.start_detached(program_, {argument}, &result.error);
  return result;
}

OpenResult XdgDesktopOpener::open_file(const QString& path) {
  if (path.isEmpty()) return {false, QStringLiteral("No file to open")};
  // An absolute path never starts with "-", so it cannot be read as an option.
  const QString absolute = QFileInfo(path).absoluteFilePath();
  if (!QFileInfo::exists(absolute)) return {false, QStringLiteral("File not found: %1").arg(path)};
  return launch(absolute);
}

OpenResult XdgDesktopOpener::open_url(const QUrl& url) {
  if (url.isLocalFile()) return open_file(url.toLocalFile());
  if (!is_web_url(url)) return {false, QStringLiteral("Unsupported address: %1").arg(url.toDisplayString())};
  return launch(url.toString(QUrl::FullyEncoded));
}

OpenResult RecordingDesktopOpener::open_file(const QString& path) {
  std::lock_guard lock(mutex_);
  files_.push_back(path);
  return {error_.isEmpty(), error_};
}

OpenResult RecordingDesktopOpener::open_url(const QUrl& url) {
  std::lock_guard lock(mutex_);
  urls_.push_back(url);
  return {error_.isEmpty(), error_};
}

std::vector<QString> RecordingDesktopOpener::files() const {
  std::lock_guard lock(mutex_);
  return files_;
}

std::vector<QUrl> RecordingDesktopOpener::urls() const {
  std::lock_guard lock(mutex_);
  return urls_;
}

template <>
DesktopOpener& Seam<DesktopOpener>::fallback() {
  static XdgDesktopOpener opener;
  return opener;
}

}  // namespace platform
