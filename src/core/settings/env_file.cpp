/*
 * Picks a .env file, parses its text into name and value pairs, and puts the permitted ones into
 * the process environment. The load_env_file without arguments resolves the executable and the
 * source tree, env_file_candidates turns them into an ordered list, and the other overload takes
 * the first file it can read. Parsing does not know the allow list: parse_env_text returns each
 * well-formed assignment, and the filter runs just before qputenv. The environment is the one
 * state these functions share.
 */
#include "core/settings/env_file.h"

#include <QDir>
#include <QFileInfo>

#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace {

// Compares code units with ASCII ranges, so accented letters and other scripts' digits are
// refused. A leading digit passes.
bool valid_name(const QString& name) {
  if (name.isEmpty()) return false;
  for (const QChar c : name) {
    const ushort u = c.unicode();
    const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' ||
                    u == '.' || u == '-';
    if (!ok) return false;
  }
  return true;
}

// Value text after "=": quoted values end at their closing quote, unquoted ones at a
// " #" comment; both are trimmed.
bool parse_value(const QString& raw, QString& out) {
  const QString v = raw.trimmed();
  if (v.isEmpty()) {
    out.clear();
    return true;
  }
  const QChar q = v.at(0);
  if (q == QLatin1Char('\'') || q == QLatin1Char('"')) {
    QString value;
    for (qsizetype i = 1; i < v.size(); ++i) {
      const QChar c = v.at(i);
      if (c == q) {
        // Whatever follows the closing quote is dropped: 'a' b gives a.
        out = value;
        return true;
      }
      // Only double quotes know escapes. An unknown one keeps its backslash, so \x stays \x; a
      // backslash at the very end has nothing to escape and is taken as it stands.
      if (q == QLatin1Char('"') && c == QLatin1Char('\\') && i + 1 < v.size()) {
        const QChar n = v.at(++i);
        if (n == QLatin1Char('n'))
          value += QLatin1Char('\n');
        else if (n == QLatin1Char('t'))
          value += QLatin1Char('\t');
        else if (n == QLatin1Char('r'))
          value += QLatin1Char('\r');
        else if (n == QLatin1Char('"') || n == QLatin1Char('\\'))
          value += n;
        else
          value += QLatin1Char('\\') + QString(n);
        continue;
      }
      value += c;
    }
    return false;  // no closing quote
  }
  QString value = v;
  // Starts at 1 because the character before "#" decides: a#b stays whole, a #b gives a, and a
  // value that begins with "#" is kept.
  for (qsizetype i = 1; i < value.size(); ++i) {
    if (value.at(i) == QLatin1Char('#') && value.at(i - 1).isSpace()) {
      value.truncate(i);
      break;
    }
  }
  out = value.trimmed();
  return true;
}

}  // namespace

bool env_variable_allowed(const QString& name) {
  // The prefix has 7 characters, so the bare "TOLVAN_" is refused.
  return (name.startsWith(QLatin1String("TOLVAN_")) && name.size() > 7) ||
         name == QLatin1String("OPENAI_API_KEY");
}

QStringList env_file_candidates(const QString& settings_dir, const QString& source_dir,
                                const QString& executable) {
  QStringList files;
  if (!settings_dir.isEmpty()) files << QDir(settings_dir).filePath(QStringLiteral(".env"));
  if (!source_dir.isEmpty() && !executable.isEmpty()) {
    const QString tree = QDir::cleanPath(QDir(source_dir).absolutePath());
    const QString program = QDir::cleanPath(QFileInfo(executable).absoluteFilePath());
    // The added "/" keeps a tree /src/app from matching a program under /src/app2.
    if (program.startsWith(tree + QLatin1Char('/'))) files << QDir(tree).filePath(QStringLiteral(".env"));
  }
  return files;
}

std::vector<std::pair<QString, QString>> parse_env_text(const QByteArray& text) {
  std::vector<std::pair<QString, QString>> out;
  const QString all = QString::fromUtf8(text);
  for (QString line : all.split(QLatin1Char('\n'))) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    if (line.startsWith(QLatin1String("export ")) || line.startsWith(QLatin1String("export\t")))
      line = line.mid(7).trimmed();
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // Covers both a line without "=" (-1) and one with nothing before it (0).
    if (eq <= 0) continue;
    const QString name = line.left(eq).trimmed();
    if (!valid_name(name)) continue;
    QString value;
    if (!parse_value(line.mid(eq + 1), value)) continue;
    out.emplace_back(name, value);
  }
  return out;
}

QString load_env_file(const QStringList& files) {
  for (const QString& path : files) {
    if (!QFileInfo(path).isFile()) continue;
    QByteArray data;
    // A file that cannot be read passes the turn to the next candidate.
    if (!platform::read_file(path, data)) continue;
    for (const auto& [name, value] : parse_env_text(data)) {
      if (!env_variable_allowed(name)) continue;
      const QByteArray key = name.toUtf8();
      // A variable set to an empty string counts as set. Of two lines with the same name in one
      // file the first wins, because its qputenv makes this test true for the second.
      if (qEnvironmentVariableIsSet(key.constData())) continue;
      qputenv(key.constData(), value.toUtf8());
    }
    // Returned even when no variable was taken from it; later candidates are not merged in.
    return path;
  }
  return {};
}

QString load_env_file() {
  // Resolved by the kernel, so a link or a relative start path cannot pass for the tree.
  const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  const QString source = platform::resolve_path(platform::source_dir());
  return load_env_file(
      env_file_candidates(platform::home_dir() + QStringLiteral("/.tolvan-docs"), source, executable));
}
