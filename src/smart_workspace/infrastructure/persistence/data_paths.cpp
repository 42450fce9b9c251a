/*
 * Works out which folder and files belong to an account, and moves guest data into an account's
 * folder. An identity is read from a session answer or token, turned into a stable folder name,
 * and that name selects the database and work context paths; without a key the guest locations are
 * used. The guest move runs only when the target database is absent and no other account folder
 * exists. The resolve functions create folders as they go, whereas the search for a case in other
 * databases only reads.
 */
#include "smart_workspace/infrastructure/persistence/data_paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QVariant>
#include <cstdio>

#include "platform/data_paths.h"
#include "platform/errors.h"
#include "platform/json_writer.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/format_rules.h"
#include "smart_workspace/infrastructure/persistence/local_store.h"

namespace sw {

const QString LOGGED_OUT_ACCOUNT_KEY = QStringLiteral("__logged_out__");

namespace {

QString sha256_hex(const QString& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

OptText non_empty(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  return text;
}

// rename() replaces an existing target on POSIX systems, so the target is looked for first. Both
// the moves and their undo go through here.
bool move_no_replace(const QString& from, const QString& to) {
  if (QFileInfo::exists(to)) return false;
  return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

void report_move_failure(const QString& reason) {
  platform::log("WORKSPACE", "guest database not moved: " + reason);
}

// Empties the guest database's write-ahead log into the file, so that nothing
// committed depends on the log any more. False when the log still holds pages.
bool empty_write_ahead_log(const QString& database) {
  try {
    SQLite::Database db(QFile::encodeName(database).toStdString(), SQLite::OPEN_READWRITE, BUSY_TIMEOUT_MS);
    // SQLite normally checkpoints and deletes the log when the last connection closes. Turning
    // that off leaves the explicit checkpoint below as the one whose result decides the answer.
    sqlite3_db_config(db.getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // Reading first opens the log; a fresh connection would checkpoint nothing.
    db.execAndGet("SELECT COUNT(*) FROM sqlite_master");
    // A successful truncating checkpoint sets this to 0, and a database not in write-ahead mode
    // leaves it at -1. Both pass the test below; a positive count means that frames remain.
    int log_frames = -1;
    const int rc =
        sqlite3_wal_checkpoint_v2(db.getHandle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, &log_frames, nullptr);
    // Another connection still using the database can make the checkpoint return busy, which also
    // counts as failure: the move must not start while the log matters.
    if (rc != SQLITE_OK || log_frames > 0) {
      report_move_failure(
          QStringLiteral("its log could not be emptied (%1)").arg(QString::fromUtf8(sqlite3_errstr(rc))));
      return false;
    }
    return true;
  } catch (const SQLite::Exception& e) {
    report_move_failure(QString::fromUtf8(e.what()));
    return false;
  }
}

// Moves the database with its "-wal" and "-shm" files, all or nothing: the side
// files go first and come back when a later move fails, and the database file,
// whose presence makes the move done, goes last.
bool move_database_files(const QString& from, const QString& to) {
  // Its log is emptied into it below: a log or a file that fails the check is kept aside first.
  try {
    LocalStore::check_before_first_use(from);
  } catch (const std::exception& e) {
    report_move_failure(QString::fromUtf8(e.what()));
    return false;
  }
  // Looked up after the check, since the check may leave no file at this path.
  if (!QFileInfo::exists(from)) return false;
  if (!empty_write_ahead_log(from)) return false;
  // Holds the (from, to) pairs already renamed. The undo walks them backwards and swaps the two,
  // so the last file moved is the first to return.
  QList<QPair<QString, QString>> moved;
  auto undo = [&moved] {
    for (auto it = moved.crbegin(); it != moved.crend(); ++it) move_no_replace(it->second, it->first);
  };
  for (const char* suffix : {"-wal", "-shm"}) {
    const QString side_from = from + QLatin1String(suffix);
    const QString side_to = to + QLatin1String(suffix);
    // A missing side file is normal, as SQLite creates them on demand; only its counterpart at the
    // target is a reason to stop.
    if (!QFileInfo::exists(side_from)) {
      // A leftover log beside the target would be read as this database's.
      if (!QFileInfo::exists(side_to)) continue;
      report_move_failure(QStringLiteral("%1 already exists").arg(side_to));
      undo();
      return false;
    }
    if (!move_no_replace(side_from, side_to)) {
      report_move_failure(QStringLiteral("cannot move %1 to %2").arg(side_from, side_to));
      undo();
      return false;
    }
    moved.append({side_from, side_to});
  }
  // Until this rename succeeds the target database does not exist, so a failed attempt can be
  // repeated at a later call.
  if (!move_no_replace(from, to)) {
    report_move_failure(QStringLiteral("cannot move %1 to %2").arg(from, to));
    undo();
    return false;
  }
  return true;
}

}  // namespace

// An absent address becomes an empty string, so callers need a single isEmpty() test.
QString normalize_email(const OptText& email) { return email ? email->trimmed().toLower() : QString(); }

// The e-mail wins over the user id when it contains "@". Each run of characters outside a-z, 0-9,
// ".", "_" and "-" becomes one underscore, so "a+/b" gives "a_b". Changing any step here changes
// the folder name, and existing data would no longer be found under the new key.
OptText account_key_from_identity(const OptText& email, const OptText& user_id) {
  const QString normalized = normalize_email(email);
  if (!normalized.isEmpty() && normalized.contains(QLatin1Char('@'))) {
    QString safe;
    bool in_run = false;
    for (QChar ch : normalized) {
      const char16_t c = ch.unicode();
      const bool keep =
          (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-';
      if (keep) {
        safe += ch;
        in_run = false;
      } else if (!in_run) {
        safe += QLatin1Char('_');
        in_run = true;
      }
    }
    // Bounds the key at 2 + 48 + 1 + 12 = 63 characters. Cutting and replacing can make two
    // addresses look alike, so the hash is taken from the whole normalized address.
    safe = safe.left(48);
    return QStringLiteral("e_") + safe + QLatin1Char('_') +
           sha256_hex(QStringLiteral("email:") + normalized).left(12);
  }
  const QString uid = user_id ? user_id->trimmed() : QString();
  // The "uid:" and "email:" prefixes keep the hash inputs apart, so a user id spelled like an
  // address does not hash as that address.
  if (!uid.isEmpty()) return QStringLiteral("u_") + sha256_hex(QStringLiteral("uid:") + uid).left(16);
  return std::nullopt;
}

std::pair<OptText, OptText> identity_from_session_payload(const QJsonValue& payload) {
  if (!payload.isObject()) return {std::nullopt, std::nullopt};
  const QJsonObject object = payload.toObject();
  const QJsonValue user = object.value(QStringLiteral("user"));

  QJsonValue email = object.value(QStringLiteral("email"));
  // Tried in order: "email", "user_email", then "email" inside "user". A value that is set but is
  // not a string ends the search and gives no e-mail.
  if (!platform::json_is_set(email)) email = object.value(QStringLiteral("user_email"));
  if (!platform::json_is_set(email) && user.isObject())
    email = user.toObject().value(QStringLiteral("email"));
  OptText email_text;
  if (email.isString()) email_text = non_empty(normalize_email(email.toString()));

  OptText user_id;
  for (const char* key : {"user_id", "userId", "account_id", "accountId"}) {
    const QJsonValue v = object.value(QLatin1String(key));
    if (v.isNull() || v.isUndefined()) continue;
    // An empty string or an unset number or boolean does not count as an id, so the next key is
    // tried.
    if ((v.isString() && v.toString().isEmpty()) ||
        ((v.isDouble() || v.isBool()) && !platform::json_is_set(v)))
      continue;
    user_id = non_empty(platform::json_text(v).trimmed());
    // The first usable key ends the loop even if its text trims to nothing; the nested "id" of
    // "user" is then the remaining chance.
    break;
  }
  if (!user_id && user.isObject()) {
    const QJsonValue v = user.toObject().value(QStringLiteral("id"));
    if (!v.isUndefined() && !v.isNull()) user_id = non_empty(platform::json_text(v).trimmed());
  }
  return {email_text, user_id};
}

std::pair<OptText, OptText> email_from_session_token(const OptText& token) {
  if (!token || token->isEmpty() || !token->contains(QLatin1Char('.'))) return {std::nullopt, std::nullopt};
  // Session tokens may come without base64 padding, so "=" is added up to a multiple of four: 10
  // characters become 12.
  QByteArray part = token->section(QLatin1Char('.'), 0, 0).toLatin1();
  while (part.size() % 4 != 0) part += '=';
  // Stops at an invalid character; the default decoding would skip it and give different bytes.
  const auto decoded = QByteArray::fromBase64Encoding(
      part, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return {std::nullopt, std::nullopt};
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(*decoded, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return {std::nullopt, std::nullopt};
  const QJsonObject claims = doc.object();
  OptText email;
  if (claims.value(QStringLiteral("email")).isString())
    email = non_empty(normalize_email(claims.value(QStringLiteral("email")).toString()));
  OptText user_id;
  const QJsonValue sub = claims.value(QStringLiteral("sub"));
  if (!sub.isUndefined() && !sub.isNull()) user_id = non_empty(platform::json_text(sub).trimmed());
  return {email, user_id};
}

QString resolve_app_support_base() { return platform::data_paths().data_root(); }

QString resolve_data_directory(const OptText& account_key) {
  QString dir = resolve_app_support_base() + QLatin1Char('/') + DATA_FOLDER_NAME;
  if (account_key && !account_key->isEmpty())
    dir += QLatin1Char('/') + ACCOUNTS_FOLDER_NAME + QLatin1Char('/') + *account_key;
  // Mode 0700 asks for folders that only their owner can enter, as they hold account data.
  if (!platform::make_dirs(dir, 0700))
    throw FolderNotCreatedError(dir);
  return dir;
}

QString resolve_database_path(const OptText& account_key) {
  return resolve_data_directory(account_key) + QLatin1Char('/') + DATABASE_FILENAME;
}

QString resolve_work_context_path(const OptText& account_key) {
  // The guest work context sits directly in the data root, one level above the guest database; an
  // account's context sits beside its database.
  if (account_key && !account_key->isEmpty())
    return resolve_data_directory(account_key) + QLatin1Char('/') + WORK_CONTEXT_FILENAME;
  const QString base = resolve_app_support_base();
  if (!platform::make_dirs(base, 0700))
    throw FolderNotCreatedError(base);
  return base + QLatin1Char('/') + WORK_CONTEXT_FILENAME;
}

bool maybe_migrate_legacy_workspace(const OptText& account_key) {
  // Keys starting with "__", such as the logged-out key, are not real accounts and must not take
  // over the guest data.
  if (!account_key || account_key->isEmpty() || account_key->startsWith(QLatin1String("__"))) return false;
  const QString data_dir = resolve_app_support_base() + QLatin1Char('/') + DATA_FOLDER_NAME;
  const QString accounts_dir = data_dir + QLatin1Char('/') + ACCOUNTS_FOLDER_NAME;
  const QString account_dir = accounts_dir + QLatin1Char('/') + *account_key;
  const QString target_db = account_dir + QLatin1Char('/') + DATABASE_FILENAME;
  const QString guest_db = data_dir + QLatin1Char('/') + DATABASE_FILENAME;
  // An existing account database is left alone, which also makes repeated calls harmless once the
  // move has happened.
  if (QFileInfo::exists(target_db) || !QFileInfo::exists(guest_db)) return false;

  const QDir accounts(accounts_dir);
  if (accounts.exists()) {
    // An unreadable folder would list as empty and look as if no other account existed.
    if (!accounts.isReadable()) return false;
    // A folder for any other real account means the guest data cannot be assigned to this one with
    // certainty. This account's own folder may already exist without a database.
    const QStringList folders = accounts.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : folders)
      if (name != *account_key && !name.startsWith(QLatin1String("__"))) return false;
  }
  if (!platform::make_dirs(account_dir, 0700))
    throw FolderNotCreatedError(account_dir);
  if (!move_database_files(guest_db, target_db)) return false;
  const QString guest_context = resolve_app_support_base() + QLatin1Char('/') + WORK_CONTEXT_FILENAME;
  const QString target_context = account_dir + QLatin1Char('/') + WORK_CONTEXT_FILENAME;
  // Moved after the database so that a refused move leaves both guest files in place. An existing
  // account context is kept, and the answer reports the database move alone.
  if (QFileInfo::exists(guest_context) && !QFileInfo::exists(target_context))
    move_no_replace(guest_context, target_context);
  return true;
}

bool case_in_other_database(const QString& own_database, const QString& workspace_id) {
  const QString data_dir = resolve_app_support_base() + QLatin1Char('/') + DATA_FOLDER_NAME;
  QStringList databases{data_dir + QLatin1Char('/') + DATABASE_FILENAME};
  const QDir accounts(data_dir + QLatin1Char('/') + ACCOUNTS_FOLDER_NAME);
  for (const QString& name : accounts.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
    databases << accounts.filePath(name) + QLatin1Char('/') + DATABASE_FILENAME;
  // Both sides are compared as resolved paths, so the caller's own database is recognized when it
  // is reached through a link.
  const QString own = platform::resolve_path(own_database);
  for (const QString& database : databases) {
    // Account folders without a database are passed over, as is the caller's own.
    if (!QFileInfo(database).isFile() || platform::resolve_path(database) == own) continue;
    try {
      SQLite::Database db(QFile::encodeName(database).toStdString(), SQLite::OPEN_READONLY, BUSY_TIMEOUT_MS);
      SQLite::Statement query(db, "SELECT 1 FROM workspaces WHERE workspace_id = ? LIMIT 1");
      query.bind(1, workspace_id.toStdString());
      if (query.executeStep()) return true;
    } catch (const SQLite::Exception&) {
      // Unreadable, or not a case database: it does not hold the case.
    }
  }
  return false;
}

}  // namespace sw
