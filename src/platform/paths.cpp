/*
 * Makes paths absolute and finds the folders for data, settings and shipped resources. make_dirs
 * passes its path through resolve_path first, so it walks down from the root with no "." or ".."
 * left. app_data_dir and settings_dir try to create their folder at each call and return its path
 * even when that fails.
 */
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QStringList split_components(const QString& path) {
  QStringList parts;
  for (const QString& p : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) parts << p;
  return parts;
}

QString join_root(const QStringList& parts) { return QLatin1Char('/') + parts.join(QLatin1Char('/')); }

}  // namespace

QString resolve_path(const QString& path) {
  QString input = path.isEmpty() ? QDir::currentPath() : path;
  // Only "~" and "~/..." name the home folder; "~$draft.docx" is an ordinary name.
  if (input == QLatin1String("~") || input.startsWith(QLatin1String("~/"))) input = QDir::homePath() + input.mid(1);
  if (!input.startsWith(QLatin1Char('/'))) input = QDir::currentPath() + QLatin1Char('/') + input;

  QStringList pending = split_components(input);
  QStringList resolved;
  int links_followed = 0;
  // Components are taken from the front, and a link's target is put back there, so links inside
  // the target are resolved too. With /a/b where b links to ../c, b is dropped, ".." drops a, and
  // the result is /c.
  while (!pending.isEmpty()) {
    const QString comp = pending.takeFirst();
    if (comp == QLatin1String(".")) continue;
    if (comp == QLatin1String("..")) {
      // At the root ".." has nothing to remove, so "/../x" gives "/x".
      if (!resolved.isEmpty()) resolved.removeLast();
      continue;
    }
    resolved << comp;
    // Every component is looked at: after "..", a path that left the existing
    // tree may be back in it ("missing/../link").
    const QByteArray native = QFile::encodeName(join_root(resolved));
    struct stat st {};
    // A name that cannot be looked up stays in the result as written.
    if (lstat(native.constData(), &st) != 0) continue;
    // The limit ends link cycles: after 40 links, further ones are kept as ordinary names.
    if (S_ISLNK(st.st_mode) && links_followed < 40) {
      char buf[PATH_MAX];
      const ssize_t n = readlink(native.constData(), buf, sizeof buf - 1);
      if (n <= 0) continue;
      ++links_followed;
      const QString target = QFile::decodeName(QByteArray(buf, static_cast<int>(n)));
      // A relative target counts from the link's folder, so only the link's own name goes; an
      // absolute one starts again at the root.
      resolved.removeLast();
      QStringList target_parts = split_components(target);
      if (target.startsWith(QLatin1Char('/'))) resolved.clear();
      pending = target_parts + pending;
    }
  }
  return join_root(resolved);
}

QString home_dir() { return QDir::homePath(); }

bool make_dirs(const QString& path, unsigned mode) {
  const QString abs = resolve_path(path);
  QStringList parts = split_components(abs);
  QString current;
  for (const QString& p : parts) {
    current += QLatin1Char('/') + p;
    const QByteArray native = QFile::encodeName(current);
    struct stat st {};
    // Follows links, so a link to a folder passes as one. Folders already there keep their mode.
    if (stat(native.constData(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return false;
      continue;
    }
    // EEXIST is no failure: another process or thread may have made the folder since the stat.
    if (mkdir(native.constData(), mode) != 0 && errno != EEXIST) return false;
  }
  return true;
}

HostSystem host_system() {
#if defined(Q_OS_MACOS)
  return HostSystem::MacOS;
#elif defined(Q_OS_WIN)
  return HostSystem::Windows;
#else
  return HostSystem::Other;
#endif
}

QString data_root_for(HostSystem system, const QString& home, const QString& appdata) {
  switch (system) {
    case HostSystem::MacOS:
      return home + QStringLiteral("/Library/Application Support/Tolvan Docs");
    case HostSystem::Windows:
      return (appdata.isEmpty() ? home : appdata) + QStringLiteral("/Tolvan Docs");
    case HostSystem::Other:
      break;
  }
  return home + QStringLiteral("/.tolvan-docs");
}

QString app_data_dir() {
  const QString dir = data_root_for(host_system(), home_dir(), qEnvironmentVariable("APPDATA"));
  make_dirs(dir, 0700);
  return dir;
}

QString settings_dir() {
  const QString dir = home_dir() + QStringLiteral("/.tolvan-docs");
  make_dirs(dir, 0700);
  return dir;
}

QString resource_root() {
  const QString env = qEnvironmentVariable("TOLVAN_RESOURCE_DIR");
  if (!env.isEmpty()) return env;
  if (QCoreApplication::instance()) {
    const QString installed = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/tolvan-docs");
    // The share folder counts only when it holds an assets folder; otherwise the source tree is
    // used.
    if (QFileInfo(installed + QStringLiteral("/assets")).isDir()) return QDir::cleanPath(installed);
  }
  return source_dir();
}

QString source_dir() { return QStringLiteral(TOLVAN_SOURCE_DIR); }

QString resource_path(const QString& relative_path) {
  if (QDir::isAbsolutePath(relative_path)) return relative_path;
  return QDir::cleanPath(resource_root() + QLatin1Char('/') + relative_path);
}

}  // namespace platform

namespace platform {

bool file_is_gone(const QString& path) {
  if (path.isEmpty()) return true;
  const QFileInfo info(path);
  if (info.isFile()) return false;
  const QFileInfo folder(info.absolutePath());
  // Without search permission on the folder, a file still in it would also look missing, so
  // reading alone is not enough.
  return folder.isDir() && folder.isReadable() && folder.isExecutable();
}

}  // namespace platform
