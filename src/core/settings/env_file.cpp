#include "core/settings/env_file.h"

#include <QDir>
#include <QFileInfo>

#include "platform/atomic_file.h"

namespace {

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
        out = value;
        return true;
      }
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

QString find_env_file(const QString& start_dir) {
  QDir dir(QDir::cleanPath(QDir(start_dir).absolutePath()));
  while (true) {
    const QString candidate = dir.filePath(QStringLiteral(".env"));
    if (QFileInfo(candidate).isFile()) return candidate;
    if (dir.isRoot() || !dir.cdUp()) return {};
  }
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
    if (eq <= 0) continue;
    const QString name = line.left(eq).trimmed();
    if (!valid_name(name)) continue;
    QString value;
    if (!parse_value(line.mid(eq + 1), value)) continue;
    out.emplace_back(name, value);
  }
  return out;
}

QString load_env_file(const QString& start_dir) {
  const QString path = find_env_file(start_dir.isEmpty() ? QDir::currentPath() : start_dir);
  if (path.isEmpty()) return {};
  QByteArray data;
  if (!platform::read_file(path, data)) return {};
  for (const auto& [name, value] : parse_env_text(data)) {
    const QByteArray key = name.toUtf8();
    if (qEnvironmentVariableIsSet(key.constData())) continue;
    qputenv(key.constData(), value.toUtf8());
  }
  return path;
}
