/*
 * Turns the first command-line argument into a document to open, and deals with files whose name
 * bytes have no QString form. startup_document classifies the argument as a path, a raw byte path
 * or a problem; a raw path then goes through readable_name_beside, which tries a hard link, a copy
 * and last a symbolic link in the temporary folder. startup_document_notice words the outcome for
 * the user. Around a save, undecodable_names_of must run before the file is replaced and
 * give_names_to after it. Paths stay bytes wherever a system call needs the exact name.
 */
#include "core/settings/startup_args.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/disk_full.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "platform/private_temp_dir.h"

bool has_supported_document_suffix(const QString& path) {
  return path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) ||
         path.endsWith(QLatin1String(".docx"), Qt::CaseInsensitive) ||
         path.endsWith(QLatin1String(".doc"), Qt::CaseInsensitive);
}

StartupDocument startup_document(const QList<QByteArray>& arguments) {
  StartupDocument found;
  // The first entry is the program name, so fewer than two means no document was given.
  if (arguments.size() < 2) return found;
  QByteArray raw = arguments.at(1);
  const QString decoded = QFile::decodeName(raw);
  if (raw.isEmpty() || !has_supported_document_suffix(decoded)) return found;
  found.shown_name = QFileInfo(decoded).fileName();
  // Taken against the working folder now: the open comes later, and a relative
  // path there would be read against the resource folder.
  if (!raw.startsWith('/')) raw = QFile::encodeName(QDir::currentPath()) + '/' + raw;
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file is accepted and a dangling one is
  // reported as missing.
  if (::stat(raw.constData(), &st) != 0) {
    // EACCES here means a folder on the way may not be searched, so whether the file exists is
    // unknown.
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
  // The round trip covers the whole path, so an undecodable folder name leads here as well as an
  // undecodable file name. path stays empty and problem stays None; raw_path alone marks this
  // case.
  if (QFile::encodeName(absolute) != raw) {
    found.raw_path = raw;
    return found;
  }
  found.path = QDir::cleanPath(absolute);
  return found;
}

QString startup_document_argument(const QStringList& arguments) {
  // Arguments that already passed through QString are encoded again, so a name whose bytes were
  // lost in decoding cannot be recovered here. A raw_path result comes back as an empty string.
  QList<QByteArray> raw;
  for (const QString& argument : arguments) raw << QFile::encodeName(argument);
  return startup_document(raw).path;
}

namespace {

// Whether a file name's bytes come back from the QString they decode to.
bool name_decodes(const QByteArray& name) { return QFile::encodeName(QFile::decodeName(name)) == name; }

// A second name of the file at raw_path in the program's own temporary
// folder: a symbolic link, so that a save goes to the file itself (where its
// folder lets it), never to a copy that goes when the program ends.
QString readable_link_in_temp(const QByteArray& raw_path, const QString& name, QString* failure) {
  const QString folder = platform::run_temp_dir(QString::fromLatin1(READABLE_NAMES_TEMP_PREFIX));
  // failure is left alone, so the caller still reports the reason it met beside the file.
  if (folder.isEmpty()) return {};
  const QFileInfo parts(name);
  // Tries up to 99 names: a.pdf, then a (2).pdf up to a (99).pdf.
  for (int n = 1; n < 100; ++n) {
    const QString candidate =
        n == 1
            ? name
            : QStringLiteral("%1 (%2).%3").arg(parts.completeBaseName(), QString::number(n), parts.suffix());
    const QByteArray target = QFile::encodeName(folder) + '/' + QFile::encodeName(candidate);
    if (::symlink(raw_path.constData(), target.constData()) == 0) return QFile::decodeName(target);
    if (errno != EEXIST) {
      *failure = QString::fromLocal8Bit(std::strerror(errno));
      return {};
    }
    // Made for the same file earlier in this run: taken again.
    QByteArray link(4096, '\0');
    // readlink writes no terminating zero and returns the length, so the buffer is cut to n_read
    // before comparing. A link to another file moves on to the next number.
    const ssize_t n_read = ::readlink(target.constData(), link.data(), size_t(link.size()));
    if (n_read > 0 && link.left(n_read) == raw_path) return QFile::decodeName(target);
  }
  return {};
}

}  // namespace

// Needs an absolute raw_path, as startup_document supplies: the last slash splits it into folder
// and name. For a file in the root the folder is empty and the targets still begin with "/".
QString readable_name_beside(const QByteArray& raw_path, QString* error) {
  const qsizetype slash = raw_path.lastIndexOf('/');
  const QByteArray folder = raw_path.left(slash);
  // Each undecodable byte shows as U+FFFD; the readable name shows it as "_".
  QString name = QFile::decodeName(raw_path.mid(slash + 1));
  // With a UTF-8 file name encoding, the bytes "caf", 0xE9, ".pdf" become "caf_.pdf".
  name.replace(QChar(QChar::ReplacementCharacter), QLatin1Char('_'));
  const QFileInfo parts(name);
  // The reason reported if all 99 candidates are taken by other files, since that path through the
  // loop sets no other.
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
    // lstat keeps a symbolic link under this name from counting as the second name. Inode numbers
    // are unique only within one device, hence both comparisons.
    if (::lstat(target.constData(), &made) == 0 && ::stat(raw_path.constData(), &original) == 0 &&
        S_ISREG(made.st_mode) && made.st_ino == original.st_ino && made.st_dev == original.st_dev)
      return QFile::decodeName(target);
    if (platform::Seam<platform::FileWrites>::get().link(raw_path.constData(), target.constData()) == 0)
      return QFile::decodeName(target);
    // The name belongs to something else; the next number is tried and nothing is overwritten.
    if (errno == EEXIST) continue;
    failure = QString::fromLocal8Bit(std::strerror(errno));
    // No hard links here (a FAT stick): a copy, made only under a free name.
    try {
      // Closes the descriptor however the block is left: return, break, continue or exception.
      struct Closing {
        int fd;
        ~Closing() {
          if (fd >= 0) ::close(fd);
        }
      } source{::open(raw_path.constData(), O_RDONLY | O_CLOEXEC)};
      const int from = source.fd;
      // The source cannot be opened, so another name would not help; the loop ends and the
      // temporary link is tried, which needs no read access.
      if (from < 0) break;
      platform::AtomicFileWriter copy(QFile::decodeName(target), 0644);
      QByteArray buffer(1 << 20, Qt::Uninitialized);
      for (;;) {
        const ssize_t got = ::read(from, buffer.data(), static_cast<size_t>(buffer.size()));
        // A signal interrupted the read before any data came; the same read is repeated.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw PermissionError(QString::fromLocal8Bit(std::strerror(errno)));
        if (got == 0) break;
        copy.write(buffer.left(got));
      }
      copy.commit_new();
      return QFile::decodeName(target);
    } catch (const FileExistsError&) {
      // The name was taken while the copy was being made, so the next number gets a fresh copy.
      continue;
    } catch (const std::exception& e) {
      failure = QString::fromUtf8(e.what());
      break;
    }
  }
  // Nothing can be made beside it (a read-only folder, or one whose own name
  // does not decode either).
  const QString in_temp = readable_link_in_temp(raw_path, name, &failure);
  // failure is handed out only when this last resort fails too; on success error is not touched.
  if (!in_temp.isEmpty()) return in_temp;
  if (error) *error = failure;
  return {};
}

// Judges the path text alone, so the file need not exist. With a temporary path of /tmp,
// /tmp/tolvan-names-x/a.pdf matches, while a file in a deeper subfolder does not.
bool in_readable_names_folder(const QString& path) {
  const QFileInfo folder(QFileInfo(path).absolutePath());
  return folder.fileName().startsWith(QString::fromLatin1(READABLE_NAMES_TEMP_PREFIX) + QLatin1Char('-')) &&
         QDir::cleanPath(folder.absolutePath()) == QDir::cleanPath(QDir::tempPath());
}

QList<QByteArray> undecodable_names_of(const QString& path) {
  const QByteArray file = QFile::encodeName(path);
  struct stat st {};
  // A link count below 2 means no other name exists anywhere, which spares reading the folder.
  if (::lstat(file.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink < 2) return {};
  const QByteArray folder = file.left(file.lastIndexOf('/'));
  QList<QByteArray> names;
  DIR* dir = ::opendir(folder.isEmpty() ? "/" : folder.constData());
  if (!dir) return {};
  while (const dirent* entry = ::readdir(dir)) {
    // The entry's inode number is a cheap first filter; the lstat below confirms device and file
    // type.
    if (entry->d_ino != st.st_ino) continue;
    const QByteArray name(entry->d_name);
    if (name_decodes(name)) continue;
    const QByteArray other = folder + '/' + name;
    struct stat same {};
    if (::lstat(other.constData(), &same) == 0 && S_ISREG(same.st_mode) && same.st_dev == st.st_dev &&
        same.st_ino == st.st_ino)
      names.append(other);
  }
  ::closedir(dir);
  return names;
}

// Relies on saved already naming the new content, because link attaches each name to the inode
// saved has at that moment. Names are handled one by one, and a failure with one does not stop the
// rest.
void give_names_to(const QString& saved, const QList<QByteArray>& names) {
  const QByteArray file = QFile::encodeName(saved);
  for (const QByteArray& name : names) {
    const QByteArray folder = name.left(name.lastIndexOf('/'));
    bool done = false;
    // Under a hidden name first, then renamed over the old name in one step:
    // the name never goes missing. A leftover is what the writers' sweep removes.
    for (int attempt = 0; attempt < 8 && !done; ++attempt) {
      QByteArray suffix;
      for (int i = 0; i < 6; ++i)
        suffix += "abcdefghijklmnopqrstuvwxyz0123456789"[QRandomGenerator::global()->bounded(36)];
      // For /d/x.pdf and the suffix abc123 this is /d/.x.pdf.tmp-abc123. It lies in the same
      // folder because rename cannot cross file systems.
      const QByteArray temp = folder + "/." + name.mid(name.lastIndexOf('/') + 1) + ".tmp-" + suffix;
      if (::link(file.constData(), temp.constData()) != 0) {
        // Only a taken temporary name is worth a new suffix; another link error ends the attempts.
        if (errno == EEXIST) continue;
        break;
      }
      done = ::rename(temp.constData(), name.constData()) == 0;
      // Removes the hidden name before the next attempt, so that retries do not pile up leftovers.
      if (!done) ::unlink(temp.constData());
    }
    if (!done) {
      platform::log("SAVE",
                    QStringLiteral("%1 was saved, but its other name %2 still names the former file: %3")
                        .arg(saved, QFile::decodeName(name), QString::fromLocal8Bit(std::strerror(errno))));
      // The save itself stands; the log entry is the only sign that the old name still leads to
      // the former content.
      continue;
    }
    // Syncing the folder puts the rename itself on disk. This is best effort: a folder that cannot
    // be opened is skipped.
    const int dir_fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
      ::fsync(dir_fd);
      ::close(dir_fd);
    }
  }
}

QString startup_document_notice(const StartupDocument& given, const QString& readable_name,
                                const QString& error, const std::function<QString(const QString&)>& t) {
  if (!given.raw_path.isEmpty() && !readable_name.isEmpty()) {
    // Compared as bytes, because the folder in raw_path may itself have no faithful QString form.
    // It decides whether the user hears of a lasting name or a temporary one.
    const bool beside = QFile::encodeName(QFileInfo(readable_name).absolutePath()) ==
                        given.raw_path.left(given.raw_path.lastIndexOf('/'));
    return t(beside ? QStringLiteral("Startup file opened under readable name")
                    : QStringLiteral("Startup file opened under temporary readable name"))
        .replace(QStringLiteral("{name}"), given.shown_name)
        .replace(QStringLiteral("{file}"), QFileInfo(readable_name).fileName());
  }
  QString reason;
  switch (given.problem) {
    case StartupDocument::Problem::None:
      // With no problem and no raw path, either no document was named or it opens normally. A raw
      // path that gets past this point has no readable name, so error holds the reason.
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
