/*
 * Hands a local file or a web address to a launcher program, and works out which application would
 * take a file by reading the desktop's association files. Both open calls check their input and
 * then go through launch(). handler_name() starts no process: it goes from the file's MIME type
 * through the association lists to the name in a desktop entry, reading the disk afresh on each
 * call. The recording variant starts nothing; it keeps what it was asked to open and answers with
 * a preset error or name.
 */
#include "platform/desktop_opener.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTextStream>

#include "platform/process_runner.h"

namespace platform {

// The host test refuses an address such as "https:/page", which has the right scheme but names no
// server.
bool DesktopOpener::is_web_url(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

XdgDesktopOpener::XdgDesktopOpener(ProcessRunner* runner, QString program)
    : runner_(runner), program_(std::move(program)) {}

OpenResult XdgDesktopOpener::launch(const QString& argument) {
  // Looked up at each launch rather than in the constructor, so a long-lived opener does not hold
  // on to an earlier default runner.
  ProcessRunner& runner = runner_ ? *runner_ : process_runner();
  OpenResult result;
  // ok tells whether the launcher was started, not whether a handler then showed the file.
  result.ok = runner.start_detached(program_, {argument}, &result.error);
  return result;
}

OpenResult XdgDesktopOpener::open_file(const QString& path) {
  if (path.isEmpty()) return {false, QStringLiteral("No file to open")};
  // An absolute path never starts with "-", so it cannot be read as an option.
  const QString absolute = QFileInfo(path).absoluteFilePath();
  // A folder passes this test too. The message quotes the path as the caller gave it, not the
  // absolute form.
  if (!QFileInfo::exists(absolute)) return {false, QStringLiteral("File not found: %1").arg(path)};
  return launch(absolute);
}

OpenResult XdgDesktopOpener::open_url(const QUrl& url) {
  // A file: address goes through open_file, so it meets the same existence check as a plain path.
  if (url.isLocalFile()) return open_file(url.toLocalFile());
  if (!is_web_url(url)) return {false, QStringLiteral("Unsupported address: %1").arg(url.toDisplayString())};
  // Fully encoded, a space becomes %20 and other letters become percent codes, so the argument is
  // plain ASCII that starts with the scheme.
  return launch(url.toString(QUrl::FullyEncoded));
}

namespace {

// Keeps the order of the list and drops relative entries: "/etc/xdg:conf:/opt/x/" gives /etc/xdg
// and /opt/x.
QStringList env_dirs(const char* name, const QString& fallback) {
  QStringList dirs;
  for (const QString& dir : qEnvironmentVariable(name, fallback).split(QLatin1Char(':'), Qt::SkipEmptyParts))
    if (QDir::isAbsolutePath(dir)) dirs << QDir::cleanPath(dir);
  return dirs;
}

// An unset, empty or relative value is not an absolute path, so all three give the fallback.
QString env_dir(const char* name, const QString& fallback) {
  const QString dir = qEnvironmentVariable(name);
  return QDir::isAbsolutePath(dir) ? QDir::cleanPath(dir) : fallback;
}

// The entries of one [section] of a desktop-style file (later keys do not replace earlier ones).
QHash<QString, QString> read_section(const QString& path, const QString& section) {
  QHash<QString, QString> entries;
  QFile file(path);
  // A missing file reads as an empty section, so callers can try every candidate path without
  // testing for it first.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return entries;
  QTextStream in(&file);
  bool inside = false;
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    if (line.startsWith(QLatin1Char('['))) {
      // Decided again at each header, so any other section ends the reading and a repeated one
      // resumes it.
      inside = line == QLatin1Char('[') + section + QLatin1Char(']');
      continue;
    }
    if (!inside) continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // Skips lines with no "=" (-1) or no key (0). The split is at the first "=", so "Name=a=b"
    // gives the value "a=b".
    if (eq <= 0) continue;
    const QString key = line.left(eq).trimmed();
    if (!entries.contains(key)) entries.insert(key, line.mid(eq + 1).trimmed());
  }
  return entries;
}

// The order within both lists decides the lookup: the user's own folder comes before the system's.
struct XdgDirs {
  QStringList config;  // most important first
  QStringList data;
};

XdgDirs xdg_dirs() {
  const QString home = QDir::homePath();
  XdgDirs dirs;
  dirs.config << env_dir("XDG_CONFIG_HOME", home + QStringLiteral("/.config"))
              << env_dirs("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
  dirs.data << env_dir("XDG_DATA_HOME", home + QStringLiteral("/.local/share"))
            << env_dirs("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
  return dirs;
}

// The name a desktop entry gives itself: Name[ll], else Name; empty for a hidden
// entry or one that cannot be found.
QString desktop_entry_name(const XdgDirs& dirs, const QString& id, const QString& language) {
  // The id is text from a list file and becomes part of a path; a slash could lead out of the
  // applications folder.
  if (id.isEmpty() || id.contains(QLatin1Char('/')) || !id.endsWith(QLatin1String(".desktop"))) return {};
  for (const QString& data : dirs.data) {
    const QString path = data + QStringLiteral("/applications/") + id;
    if (!QFileInfo(path).isFile()) continue;
    const QHash<QString, QString> entry = read_section(path, QStringLiteral("Desktop Entry"));
    // A hidden entry ends the search instead of moving on, so a user's hidden copy masks the
    // system's entry of the same id.
    if (entry.value(QStringLiteral("Hidden")) == QLatin1String("true")) return {};
    const QString localized = entry.value(QStringLiteral("Name[%1]").arg(language));
    return localized.isEmpty() ? entry.value(QStringLiteral("Name")) : localized;
  }
  return {};
}

}  // namespace

QString XdgDesktopOpener::handler_name(const QString& path, const QString& language) const {
  const QMimeType mime = QMimeDatabase().mimeTypeForFile(path);
  // The default type only says that the content was not recognised, so no handler is named for it.
  if (!mime.isValid() || mime.isDefault()) return {};
  // A list may file its choice under an alias; the main name comes first so that its associations
  // win.
  const QStringList types = QStringList{mime.name()} + mime.aliases();
  const XdgDirs dirs = xdg_dirs();

  // The user's and the system's choices, most important first; then what the
  // installed programs say they open.
  QStringList lists;
  for (const QString& config : dirs.config) lists << config + QStringLiteral("/mimeapps.list");
  for (const QString& data : dirs.data)
    lists << data + QStringLiteral("/applications/mimeapps.list")
          << data + QStringLiteral("/applications/defaults.list");
  // Ids are tried left to right, and one without a usable entry is passed over: for
  // "a.desktop;b.desktop" with a.desktop not installed, b's name is returned.
  auto first_named = [&](const QHash<QString, QString>& associations) -> QString {
    for (const QString& type : types)
      for (const QString& id : associations.value(type).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = desktop_entry_name(dirs, id.trimmed(), language);
        if (!name.isEmpty()) return name;
      }
    return {};
  };
  // Every default list is read before any cache, so a default set in the last system folder still
  // beats a program in the user's own cache.
  for (const QString& list : lists) {
    const QString name = first_named(read_section(list, QStringLiteral("Default Applications")));
    if (!name.isEmpty()) return name;
  }
  for (const QString& data : dirs.data) {
    const QString name = first_named(
        read_section(data + QStringLiteral("/applications/mimeinfo.cache"), QStringLiteral("MIME Cache")));
    if (!name.isEmpty()) return name;
  }
  return {};
}

QString RecordingDesktopOpener::handler_name(const QString&, const QString&) const {
  std::lock_guard lock(mutex_);
  return handler_name_;
}

void RecordingDesktopOpener::set_handler_name(const QString& name) {
  std::lock_guard lock(mutex_);
  handler_name_ = name;
}

// The path is recorded as given, without the real opener's checks, and also when a failure is
// preset. An empty error_ means success.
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
  // Built on first use with no runner of its own, so launch() asks for the installed one.
  static XdgDesktopOpener opener;
  return opener;
}

}  // namespace platform
