/*
 * Keeps the session as a JSON file and reads it back on every call, holding no state of its own.
 * Saving checks and tightens the folder before the file is written; loading tightens the file
 * before its bytes are read. The token lookup works on whatever load_token returns, so it sees the
 * same filled-in keys as other readers.
 */
#include "core/account/token_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QJsonDocument>
#include <cerrno>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/data_paths.h"
#include "platform/errors.h"
#include "platform/json_writer.h"

namespace {

constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

// Clears group and other bits of an existing path (the folder may predate us).
void tighten(const QString& path, mode_t wanted) {
  // A path that cannot be examined is left alone, and a chmod failure is not reported, so callers
  // carry on either way.
  struct stat st {};
  const QByteArray native = QFile::encodeName(path);
  if (::stat(native.constData(), &st) != 0) return;
  // 077 masks the group and other bits: 0644 leaves 044 and leads to chmod, while 0600 leaves 0
  // and nothing changes.
  if ((st.st_mode & 077) == 0) return;
  ::chmod(native.constData(), wanted);
}

}  // namespace

QString TokenStore::session_path() {
  return platform::data_paths().settings_dir() + QLatin1Char('/') + QLatin1String(SESSION_FILE_NAME);
}

void TokenStore::save_token(const QJsonObject& token_data) {
  const QString dir = platform::data_paths().settings_dir();
  struct stat st {};
  // stat follows symbolic links, so a link to a folder passes, but a plain file at this path is
  // refused.
  if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw PermissionError(QStringLiteral("Cannot create folder: %1").arg(dir));
  tighten(dir, kFolderMode);
  platform::JsonStyle style;  // one line, ", " and ": ", ASCII only
  const QByteArray text = platform::write_json(platform::Json::from_qjson(token_data), style);
  // A 0600 temporary file renamed into place: the token is never readable by others.
  platform::write_file_atomic(dir + QLatin1Char('/') + QLatin1String(SESSION_FILE_NAME), text, kFileMode);
}

void TokenStore::save_token(const QString& token) {
  save_token(QJsonObject{{"access_token", token}, {"sessionToken", token}});
}

std::optional<QJsonObject> TokenStore::load_token() {
  const QString path = session_path();
  if (!QFile::exists(path)) return std::nullopt;
  tighten(path, kFileMode);
  QByteArray bytes;
  if (!platform::read_file(path, bytes)) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  QJsonObject session = doc.object();
  // The copy is made only in the returned object; the file keeps its single key until the next
  // save.
  if (session.contains(QStringLiteral("access_token")) && !session.contains(QStringLiteral("sessionToken")))
    session.insert(QStringLiteral("sessionToken"), session.value(QStringLiteral("access_token")));
  return session;
}

void TokenStore::clear_token() {
  const QString path = session_path();
  if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT) return;
  // Saved at once, because building the message may call functions that change errno.
  const int err = errno;
  const QString msg =
      QStringLiteral("Cannot delete %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(err)));
  if (err == EACCES || err == EPERM || err == EROFS) throw PermissionError(msg);
  throw RuntimeError(msg);
}

std::optional<QString> TokenStore::session_token(const QJsonObject& session) {
  for (const char* key : {"sessionToken", "access_token", "token"}) {
    const QJsonValue value = session.value(QLatin1String(key));
    if (!value.isString()) continue;
    const QString text = value.toString().trimmed();
    // Whitespace alone does not end the search; the next key is tried.
    if (!text.isEmpty()) return text;
  }
  return std::nullopt;
}

std::optional<QString> TokenStore::load_session_token() {
  const auto session = load_token();
  if (!session) return std::nullopt;
  return session_token(*session);
}
