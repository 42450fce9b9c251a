#include "core/settings/startup_args.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/errors.h"

bool has_supported_document_suffix(const QString& path) {
  return path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) ||
         path.endsWith(QLatin1String(".docx"), Qt::CaseInsensitive) ||
         path.endsWith(QLatin1String(".doc"), Qt::CaseInsensitive);
}

StartupDocument startup_document(const QList<QByteArray>& arguments) {
  StartupDocument found;
  if (arguments.size() < 2) return found;
  QByteArray raw = arguments.at(1);
  const QString decoded = QFile::decodeName(raw);
  if (raw.isEmpty() || !has_supported_document_suffix(decoded)) return found;
  found.shown_name = QFileInfo(decoded).fileName();
  // Taken against the working folder now: the open comes later, and a relative
  // path there would be read against the resource folder.
  if (!raw.startsWith('/')) raw = QFile::encodeName(QDir::currentPath()) + '/' + raw;
  struct stat st {};
  if (::stat(raw.constData(), &st) != 0) {
    found.problem =
        errno == EACCES ? StartupDocument::Problem::Unreadable : StartupDocument::Problem::Missing;
    return found;
  }
  if (!S_ISREG(st.st_mode)) {
    found.problem = StartupDocument::Problem::NotARegularFile;
    return found;
  }
  if (::access(raw.constData(), R_OK) != 0) {
    found.problem = StartupDocument::Problem::Unreadable;
    return found;
  }
  const QString absolute = QFile::decodeName(raw);
  if (QFile::encodeName(absolute) != raw) {
    found.raw_path = raw;
    return found;
  }
  found.path = QDir::cleanPath(absolute);
  return found;
}

QString startup_document_argument(const QStringList& arguments) {
  QList<QByteArray> raw;
  for (const QString& argument : arguments) raw << QFile::encodeName(argument);
  return startup_document(raw).path;
}

QString readable_name_beside(const QByteArray& raw_path, QString* error) {
  const qsizetype slash = raw_path.lastIndexOf('/');
  const QByteArray folder = raw_path.left(slash);
  // Each undecodable byte shows as U+FFFD; the readable name shows it as "_".
  QString name = QFile::decodeName(raw_path.mid(slash + 1));
  name.replace(QChar(QChar::ReplacementCharacter), QLatin1Char('_'));
  const QFileInfo parts(name);
  QString failure = QString::fromLocal8Bit(std::strerror(EEXIST));
  for (int n = 1; n < 100; ++n) {
    const QString candidate =
        n == 1
            ? name
            : QStringLiteral("%1 (%2).%3").arg(parts.completeBaseName(), QString::number(n), parts.suffix());
    const QByteArray target = folder + '/' + QFile::encodeName(candidate);
    // Made at an earlier start and still the same file: taken again.
    struct stat made {};
    struct stat original {};
    if (::lstat(target.constData(), &made) == 0 && ::stat(raw_path.constData(), &original) == 0 &&
        S_ISREG(made.st_mode) && made.st_ino == original.st_ino && made.st_dev == original.st_dev)
      return QFile::decodeName(target);
    if (::link(raw_path.constData(), target.constData()) == 0) return QFile::decodeName(target);
    if (errno == EEXIST) continue;
    failure = QString::fromLocal8Bit(std::strerror(errno));
    // No hard links here (a FAT stick): a copy, made only under a free name.
    try {
      struct Closing {
        int fd;
        ~Closing() {
          if (fd >= 0) ::close(fd);
        }
      } source{::open(raw_path.constData(), O_RDONLY | O_CLOEXEC)};
      const int from = source.fd;
      if (from < 0) break;
      platform::AtomicFileWriter copy(QFile::decodeName(target), 0644);
      QByteArray buffer(1 << 20, Qt::Uninitialized);
      for (;;) {
        const ssize_t got = ::read(from, buffer.data(), static_cast<size_t>(buffer.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw PermissionError(QString::fromLocal8Bit(std::strerror(errno)));
        if (got == 0) break;
        copy.write(buffer.left(got));
      }
      copy.commit_new();
      return QFile::decodeName(target);
    } catch (const FileExistsError&) {
      continue;
    } catch (const std::exception& e) {
      failure = QString::fromUtf8(e.what());
      break;
    }
  }
  if (error) *error = failure;
  return {};
}

QString startup_document_notice(const StartupDocument& given, const QString& readable_name,
                                const QString& error, const std::function<QString(const QString&)>& t) {
  if (!given.raw_path.isEmpty() && !readable_name.isEmpty()) {
    return t(QStringLiteral("Startup file opened under readable name"))
        .replace(QStringLiteral("{name}"), given.shown_name)
        .replace(QStringLiteral("{file}"), QFileInfo(readable_name).fileName());
  }
  QString reason;
  switch (given.problem) {
    case StartupDocument::Problem::None:
      if (given.raw_path.isEmpty()) return {};
      reason = error;
      break;
    case StartupDocument::Problem::Missing:
      reason = t(QStringLiteral("File does not exist"));
      break;
    case StartupDocument::Problem::NotARegularFile:
      reason = t(QStringLiteral("Startup file not a regular file"));
      break;
    case StartupDocument::Problem::Unreadable:
      reason = t(QStringLiteral("Unable to read file"));
      break;
  }
  return t(QStringLiteral("Startup file cannot be opened"))
      .replace(QStringLiteral("{name}"), given.shown_name)
      .replace(QStringLiteral("{reason}"), reason);
}
