#include "smart_workspace/infrastructure/persistence/local_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/data_notices.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/private_temp_dir.h"
#include "smart_workspace/infrastructure/persistence/data_paths.h"
#include "smart_workspace/infrastructure/persistence/schema.h"

namespace sw {

namespace {

// About 128 KB with 4 KB pages: small enough that the file is rarely far behind while
// several connections overlap, large enough that a burst of writes does not wait for
// the disk after every commit.
constexpr int kCheckpointPages = 32;

// Empties the log into the database file without waiting for anyone: a checkpoint
// that meets a reader copies what it can and leaves the rest for a later one.
// True when the log is empty afterwards.
bool checkpoint_now(sqlite3* db, int busy_timeout_ms) {
  sqlite3_busy_timeout(db, 0);
  int log_frames = -1;
  int copied = -1;
  const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &log_frames, &copied);
  sqlite3_busy_timeout(db, busy_timeout_ms);
  return rc == SQLITE_OK && log_frames <= 0;
}

// Runs after each commit; the connection's busy wait travels in the context pointer
// (the connection may outlive its store).
int checkpoint_when_large(void* busy_timeout, sqlite3* db, const char*, int pages) {
  if (pages >= kCheckpointPages)
    checkpoint_now(db, static_cast<int>(reinterpret_cast<std::intptr_t>(busy_timeout)));
  return SQLITE_OK;
}

// Open connections of this process per database file; a connection counts from the
// moment it is ready. The checkpoint at the last close runs under the lock, so no
// other connection of this process becomes ready meanwhile. Kept read connections
// are not counted; one that was reading when the last counted connection closed
// empties the log at the end of its read instead (owed).
struct OpenConnections {
  std::mutex mutex;
  std::map<QString, int> count;  // files opened since start stay listed with 0
  std::map<QString, bool> owed;  // the last close could not empty the log
};

std::atomic<std::uint64_t> opened_connections{0};

OpenConnections& open_connections() {
  static OpenConnections registry;
  return registry;
}

QString connection_key(const QString& database_path) {
  return QDir::cleanPath(QFileInfo(database_path).absoluteFilePath());
}

void acquire(const QString& key) {
  OpenConnections& r = open_connections();
  std::lock_guard lock(r.mutex);
  ++r.count[key];
}

void release(const QString& key, sqlite3* db) noexcept {
  OpenConnections& r = open_connections();
  std::lock_guard lock(r.mutex);
  int& count = r.count[key];
  if (count > 0) --count;
  if (count > 0) return;
  // The close would roll an unfinished transaction back anyway; the checkpoint needs it gone.
  if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  // Only other programs, or a kept read connection, can hold the file now; they are
  // not waited for.
  r.owed[key] = !checkpoint_now(db, 0);
}

// A file a kept read connection was opened to: listed for the checkpoint at quit.
void list_file(const QString& key) {
  OpenConnections& r = open_connections();
  std::lock_guard lock(r.mutex);
  r.count.try_emplace(key, 0);
}

// A kept read connection ended a read or closes: the log the last counted close
// could not empty (this connection was reading then) is emptied now, when no
// counted connection is open (the last of those empties it otherwise).
void settle_owed_checkpoint(const QString& key, sqlite3* db, int busy_timeout_ms) noexcept {
  OpenConnections& r = open_connections();
  std::lock_guard lock(r.mutex);
  const auto owed = r.owed.find(key);
  if (owed == r.owed.end() || !owed->second) return;
  const auto count = r.count.find(key);
  if ((count != r.count.end() && count->second > 0) || !sqlite3_get_autocommit(db)) return;
  owed->second = !checkpoint_now(db, busy_timeout_ms);
}

// ---- the check before first use

// Files checked (or kept aside and started afresh) by this process.
struct CheckedFiles {
  std::mutex mutex;
  QSet<QString> checked;
};

CheckedFiles& checked_files() {
  static CheckedFiles files;
  return files;
}

enum class Verdict { Sound, Damaged, Unknown };

struct CheckResult {
  Verdict verdict = Verdict::Unknown;
  QString reason;
};

bool is_damage_code(int code) {
  code &= 0xff;
  return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

// How thorough a check is: quick_check reads every page but does not compare
// indexes with their tables; integrity_check does (a row missing from an
// index, as a log from elsewhere can leave, passes only the quick one).
enum class Thoroughness { Quick, Full };

// A check of a file through a connection that only reads and never
// checkpoints (read-write only so that SQLite may set up its log index).
CheckResult check_file(const QString& path, int busy_timeout_ms, Thoroughness how) {
  CheckResult result;
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE;
  int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_busy_timeout(db, busy_timeout_ms);
    sqlite3_stmt* stmt = nullptr;
    const char* pragma = how == Thoroughness::Full ? "PRAGMA integrity_check" : "PRAGMA quick_check";
    rc = sqlite3_prepare_v2(db, pragma, -1, &stmt, nullptr);
    QStringList problems;
    if (rc == SQLITE_OK) {
      while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        const QString line = QString::fromUtf8(text ? text : "");
        if (line != QLatin1String("ok")) problems << line;
      }
      if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    if (stmt) sqlite3_finalize(stmt);
    if (rc == SQLITE_OK && problems.isEmpty()) {
      result.verdict = Verdict::Sound;
    } else if (rc == SQLITE_OK) {
      result.verdict = Verdict::Damaged;
      result.reason = problems.mid(0, 3).join(QStringLiteral("; "));
    } else {
      result.verdict = is_damage_code(sqlite3_extended_errcode(db)) || is_damage_code(rc) ? Verdict::Damaged
                                                                                          : Verdict::Unknown;
      result.reason = QString::fromUtf8(sqlite3_errmsg(db));
    }
  } else {
    result.verdict = is_damage_code(rc) ? Verdict::Damaged : Verdict::Unknown;
    result.reason = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  }
  sqlite3_close_v2(db);
  return result;
}

qint64 file_size(const QString& path) {
  const QFileInfo info(path);
  return info.exists() ? info.size() : -1;
}

bool copy_file(const QString& from, const QString& to) {
  QFile::remove(to);
  return QFile::copy(from, to);
}

// Whether another connection holds a lock on the file (is setting it up): a
// write lock is refused at once then. Nothing is written either way.
bool being_written(const QString& database) {
  sqlite3* db = nullptr;
  bool held = true;
  if (sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
      SQLITE_OK) {
    sqlite3_busy_timeout(db, 0);
    held = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK;
    if (!held) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  sqlite3_close_v2(db);
  return held;
}

// The database, with its log or alone, checked fully on a copy: is the log
// this database's, and when not, is the database itself sound? The full check
// costs more, but only when a log was left, and only on the copy.
enum class WithLog { Yes, No };
CheckResult check_copy(const QString& database, WithLog log, int busy_timeout_ms) {
  const QString folder = QFileInfo(database).absolutePath();
  // Held while the check runs; what a check killed mid-copy left goes with the next one.
  platform::PrivateTempDir scratch(
      QStringLiteral(".") + QFileInfo(database).fileName() + QStringLiteral(".check"), folder);
  if (!scratch.isValid()) return {Verdict::Unknown, QStringLiteral("no room for a copy to check")};
  const QString copy = scratch.path() + QStringLiteral("/check.db");
  // The log first: a checkpoint meanwhile leaves the pages in both, never in neither.
  if ((log == WithLog::Yes && !copy_file(database + QStringLiteral("-wal"), copy + QStringLiteral("-wal"))) ||
      !copy_file(database, copy))
    return {Verdict::Unknown, QStringLiteral("cannot copy the database to check it")};
  return check_file(copy, busy_timeout_ms, Thoroughness::Full);
}

void move_aside_with_side_files(const QString& database, const QString& aside) {
  for (const char* suffix : {"-wal", "-shm"}) {
    const QString side = database + QLatin1String(suffix);
    if (QFileInfo::exists(side))
      std::rename(QFile::encodeName(side).constData(),
                  QFile::encodeName(aside + QLatin1String(suffix)).constData());
  }
}

void keep_damaged_database_aside(const QString& database, const QString& reason) {
  const QString aside = platform::aside_name(database);
  if (std::rename(QFile::encodeName(database).constData(), QFile::encodeName(aside).constData()) != 0) {
    const QString why = QString::fromLocal8Bit(std::strerror(errno));
    platform::report_data_notice({platform::DataNoticeKind::CaseDataUnavailable,
                                  database,
                                  reason + QStringLiteral("; cannot be moved aside: ") + why,
                                  {}});
    throw RuntimeError(
        QStringLiteral("The case database is damaged and cannot be moved aside: %1").arg(database));
  }
  move_aside_with_side_files(database, aside);
  platform::fsync_folder(QFileInfo(database).absolutePath());
  platform::report_data_notice({platform::DataNoticeKind::CaseDatabaseDamaged, database, reason, aside});
}

// Keeps a log that does not belong with its database aside, with no index of it.
void refuse_log(const QString& database, const QString& reason) {
  const QString wal = database + QStringLiteral("-wal");
  const QString aside = platform::keep_aside(wal, QStringLiteral("refused"));
  if (aside.isEmpty()) {
    const QString why = QString::fromLocal8Bit(std::strerror(errno));
    platform::report_data_notice({platform::DataNoticeKind::CaseDataUnavailable,
                                  database,
                                  reason + QStringLiteral("; its log cannot be moved aside: ") + why,
                                  {}});
    throw RuntimeError(QStringLiteral("The case database's log does not fit it and cannot be moved aside: %1")
                           .arg(database));
  }
  QFile::remove(database + QStringLiteral("-shm"));
  platform::fsync_folder(QFileInfo(database).absolutePath());
  platform::report_data_notice({platform::DataNoticeKind::CaseLogRefused, database, reason, aside});
}

// True when the file was dealt with (sound, or kept aside); false when it could
// not be checked now (busy, unreadable), to be tried again at the next connection.
bool check_database_file(const QString& database, int busy_timeout_ms) {
  const QString wal = database + QStringLiteral("-wal");
  const qint64 size = file_size(database);
  const qint64 log_size = std::max<qint64>(0, file_size(wal));
  if (size < 0) {
    // Nothing to protect; a log alone would be read as the new file's.
    if (log_size > 0) refuse_log(database, QStringLiteral("a log without its database"));
    return true;
  }
  if (size == 0) {
    // SQLite writes its header with the first change it commits: an empty file
    // nobody is creating right now has lost what it held.
    if (being_written(database)) return false;
    if (file_size(database) != 0) return check_database_file(database, busy_timeout_ms);
    keep_damaged_database_aside(database, QStringLiteral("the file is empty"));
    return true;
  }
  if (log_size > 0) {
    const CheckResult with_log = check_copy(database, WithLog::Yes, busy_timeout_ms);
    if (with_log.verdict == Verdict::Unknown) return false;
    if (with_log.verdict == Verdict::Sound) return true;
    // Which of the two is at fault: a log is refused only beside a sound
    // database; a damaged database goes aside with its log, nothing applied,
    // rather than stay in use without the writes the log holds.
    const CheckResult alone = check_copy(database, WithLog::No, busy_timeout_ms);
    if (alone.verdict == Verdict::Unknown) return false;
    if (alone.verdict == Verdict::Damaged) {
      keep_damaged_database_aside(database, alone.reason);
      return true;
    }
    refuse_log(database, with_log.reason);
    return true;
  }
  const CheckResult alone = check_file(database, busy_timeout_ms, Thoroughness::Quick);
  if (alone.verdict == Verdict::Unknown) return false;
  if (alone.verdict == Verdict::Damaged) keep_damaged_database_aside(database, alone.reason);
  return true;
}

// The one-time switch of a fresh file to WAL is answered "busy" at once (not through
// the busy handler) while another first connection holds the file; these waits
// between tries are short.
constexpr int kRetryPauseMs = 25;

}  // namespace

const QString DATABASE_FILENAME = QStringLiteral("workspace.db");
const QString DATA_FOLDER_NAME = QStringLiteral("smart_workspace");
const QString ACCOUNTS_FOLDER_NAME = QStringLiteral("accounts");
const QString WORK_CONTEXT_FILENAME = QStringLiteral("work_context.json");

Connection::Connection(std::unique_ptr<SQLite::Database> db, QString key, bool counted)
    : db_(std::move(db)), key_(std::move(key)), counted_(counted) {}

Connection::~Connection() {
  if (!db_) return;
  if (counted_)
    release(key_, db_->getHandle());
  else
    settle_owed_checkpoint(key_, db_->getHandle(), 0);
}

LocalStore::LocalStore(std::optional<QString> database_path) {
  database_path_ = database_path && !database_path->isEmpty() ? *database_path : resolve_database_path();
  const QString parent = QFileInfo(database_path_).absolutePath();
  if (!platform::make_dirs(parent, 0700))
    throw PermissionError(QStringLiteral("Cannot create folder: %1").arg(parent));
}

void LocalStore::check_before_first_use(const QString& database_path) {
  const QString key = connection_key(database_path);
  CheckedFiles& files = checked_files();
  std::lock_guard lock(files.mutex);
  if (files.checked.contains(key)) return;
  QLockFile check_lock(key + QStringLiteral(".check-lock"));
  check_lock.setStaleLockTime(30000);
  check_lock.tryLock(BUSY_TIMEOUT_MS);
  if (check_database_file(key, BUSY_TIMEOUT_MS)) files.checked.insert(key);
}

void LocalStore::forget_checked_files() {
  CheckedFiles& files = checked_files();
  std::lock_guard lock(files.mutex);
  files.checked.clear();
}

QStringList LocalStore::kept_aside_copies(const QString& database_path) {
  const QFileInfo info(database_path);
  const QString prefix = info.fileName() + QStringLiteral(".damaged-");
  QStringList copies;
  for (const QString& name : QDir(info.absolutePath()).entryList({prefix + QLatin1Char('*')}, QDir::Files)) {
    // Its log and index went aside with it under the same name.
    if (name.endsWith(QLatin1String("-wal")) || name.endsWith(QLatin1String("-shm"))) continue;
    copies << info.absoluteDir().filePath(name);
  }
  // The names carry the time they were kept aside.
  std::sort(copies.begin(), copies.end(), std::greater<QString>());
  return copies;
}

void LocalStore::note_failure(const QString& database_path, std::exception_ptr error) noexcept {
  try {
    std::rethrow_exception(error);
  } catch (const SQLite::Exception& e) {
    const int code = e.getErrorCode() & 0xff;
    // Busy and constraint errors are the caller's to handle; these mean the data cannot be kept.
    if (code == SQLITE_FULL || code == SQLITE_READONLY || code == SQLITE_IOERR || code == SQLITE_CANTOPEN ||
        code == SQLITE_PERM || code == SQLITE_CORRUPT || code == SQLITE_NOTADB || code == SQLITE_AUTH)
      platform::report_data_notice(
          {platform::DataNoticeKind::CaseDataUnavailable, database_path, QString::fromUtf8(e.what()), {}});
  } catch (const PermissionError& e) {
    platform::report_data_notice(
        {platform::DataNoticeKind::CaseDataUnavailable, database_path, QString::fromUtf8(e.what()), {}});
  } catch (...) {
  }
}

Connection LocalStore::connect() const {
  try {
    return open_connection(true);
  } catch (...) {
    note_failure(database_path_, std::current_exception());
    throw;
  }
}

std::uint64_t LocalStore::connections_opened() { return opened_connections.load(); }

Connection LocalStore::open_connection(bool counted) const {
  // The first connection of this process to a file checks it first, and sets a
  // fresh file up while no other instance's first connection can take its empty
  // file for one that lost its content.
  const QString checked_key = connection_key(database_path_);
  CheckedFiles& files = checked_files();
  std::unique_lock first_use(files.mutex);
  std::optional<QLockFile> check_lock;
  if (files.checked.contains(checked_key)) {
    first_use.unlock();
  } else {
    check_lock.emplace(checked_key + QStringLiteral(".check-lock"));
    check_lock->setStaleLockTime(30000);
    check_lock->tryLock(busy_timeout_ms_);
    if (!check_database_file(checked_key, busy_timeout_ms_)) {
      // Not checkable now (busy, unreadable): the next connection tries again.
      check_lock.reset();
      first_use.unlock();
    }
  }
  auto db =
      std::make_unique<SQLite::Database>(QFile::encodeName(database_path_).toStdString(),
                                         SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, busy_timeout_ms_);
  sqlite3* handle = db->getHandle();
  // SQLite's own checkpoint at the last close would also delete the log file, for the
  // next connection to make again; the last connection of this process empties it
  // instead (Connection).
  sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_wal_hook(handle, &checkpoint_when_large,
                   reinterpret_cast<void*>(static_cast<std::intptr_t>(busy_timeout_ms_)));
  // Outside any transaction, or it would be a no-op.
  db->exec("PRAGMA foreign_keys = ON");
  // Each try may itself wait in the busy handler, so the tries are bounded by the
  // time that has passed, and each busy wait by what is left of the budget.
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    try {
      // A newer file is refused before anything (the journal mode included) is changed in it.
      const int version = check_schema_not_newer(*db);
      db->exec("PRAGMA journal_mode = WAL");
      db->exec("PRAGMA synchronous = NORMAL");
      // A current file is not asked for its version a second time.
      if (version != SCHEMA_VERSION) apply_migrations(*db);
      sqlite3_busy_timeout(handle, busy_timeout_ms_);
      const QString key = connection_key(database_path_);
      if (first_use.owns_lock()) files.checked.insert(key);
      if (counted)
        acquire(key);
      else
        list_file(key);
      ++opened_connections;
      return Connection(std::move(db), key, counted);
    } catch (const SQLite::Exception& e) {
      const int code = e.getErrorCode() & 0xff;
      if (code != SQLITE_BUSY && code != SQLITE_LOCKED) throw;
      const auto elapsed_ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
              .count();
      const int left_ms = busy_timeout_ms_ - static_cast<int>(elapsed_ms);
      if (left_ms <= 0) throw;
      rollback_quietly(*db);
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kRetryPauseMs, left_ms)));
      sqlite3_busy_timeout(handle, std::max(1, left_ms - kRetryPauseMs));
    }
  }
}

bool LocalStore::checkpoint_all_stores() {
  OpenConnections& r = open_connections();
  std::lock_guard lock(r.mutex);
  bool all_empty = true;
  for (const auto& [path, count] : r.count) {
    (void)count;
    if (!QFileInfo::exists(path)) continue;
    try {
      SQLite::Database db(QFile::encodeName(path).toStdString(), SQLite::OPEN_READWRITE);
      sqlite3_db_config(db.getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
      // A connection that has read nothing yet has not opened the log: it would
      // report success without copying anything.
      db.execAndGet("SELECT COUNT(*) FROM sqlite_master");
      const bool emptied = checkpoint_now(db.getHandle(), 0);
      r.owed[path] = !emptied;
      if (!emptied) all_empty = false;
    } catch (const SQLite::Exception&) {
      all_empty = false;
    }
  }
  return all_empty;
}

namespace {

QHash<QString, SQLite::Database*>& open_writes() {
  thread_local QHash<QString, SQLite::Database*> writes;
  return writes;
}

QHash<QString, LocalStore::ReadScope*>& read_scopes() {
  thread_local QHash<QString, LocalStore::ReadScope*> scopes;
  return scopes;
}

}  // namespace

LocalStore::JoinScope::JoinScope(const LocalStore& store, SQLite::Database* db) {
  if (!db) return;
  key_ = store.database_path_;
  previous_ = open_writes().value(key_);
  open_writes().insert(key_, db);
  active_ = true;
}

LocalStore::JoinScope::~JoinScope() {
  if (!active_) return;
  if (previous_)
    open_writes().insert(key_, previous_);
  else
    open_writes().remove(key_);
}

SQLite::Database* LocalStore::joinable_write() const { return open_writes().value(database_path_); }

LocalStore::ReadScope::ReadScope(const LocalStore& store, KeptReadConnection* kept) {
  if (read_scopes().contains(store.database_path_)) return;
  key_ = store.database_path_;
  kept_ = kept;
  read_scopes().insert(key_, this);
  active_ = true;
}

LocalStore::ReadScope::~ReadScope() {
  if (!active_) return;
  read_scopes().remove(key_);
  if (database_ && !connection_) kept_->done();
}

SQLite::Database* LocalStore::scoped_read() const {
  ReadScope* scope = read_scopes().value(database_path_);
  if (!scope) return nullptr;
  if (!scope->database_ && scope->kept_) scope->database_ = scope->kept_->use(*this);
  if (!scope->database_) {
    scope->connection_.emplace(connect());
    scope->database_ = &scope->connection_->database();
  }
  return scope->database_;
}

namespace {

// Whether the file the connection has open is no longer the one its path names
// (renamed, deleted, or another file put in its place).
bool file_has_moved(sqlite3* db) {
  int moved = 0;
  return sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved != 0;
}

// Bumped by SQLite at every change of the schema, by any connection.
int schema_cookie(SQLite::Database& db) { return db.execAndGet("PRAGMA schema_version").getInt(); }

}  // namespace

LocalStore::KeptReadConnection::~KeptReadConnection() = default;

void LocalStore::KeptReadConnection::close() {
  if (in_use_)
    close_after_use_ = true;
  else
    connection_.reset();
}

SQLite::Database* LocalStore::KeptReadConnection::use(const LocalStore& store) {
  const std::thread::id here = std::this_thread::get_id();
  if (thread_ == std::thread::id()) thread_ = here;
  // Another thread's scope, or a scope of another file inside the one using it.
  if (thread_ != here || in_use_) return nullptr;
  if (connection_) {
    bool fits = path_ == store.database_path_ && !file_has_moved(connection_->getHandle());
    try {
      fits = fits && schema_cookie(connection_->database()) == schema_cookie_;
    } catch (const SQLite::Exception&) {
      fits = false;  // a new connection meets the error again, and reports it
    }
    if (!fits) connection_.reset();
  }
  if (!connection_) {
    try {
      connection_.emplace(store.open_connection(false));
    } catch (...) {
      note_failure(store.database_path_, std::current_exception());
      throw;
    }
    path_ = store.database_path_;
    busy_timeout_ms_ = store.busy_timeout_ms_;
    try {
      schema_cookie_ = schema_cookie(connection_->database());
    } catch (...) {
      connection_.reset();
      note_failure(store.database_path_, std::current_exception());
      throw;
    }
  }
  in_use_ = true;
  return &connection_->database();
}

void LocalStore::KeptReadConnection::done() noexcept {
  in_use_ = false;
  if (!connection_) return;
  if (close_after_use_ || !sqlite3_get_autocommit(connection_->getHandle())) {
    close_after_use_ = false;
    connection_.reset();
    return;
  }
  settle_owed_checkpoint(connection_->key_, connection_->getHandle(), busy_timeout_ms_);
}

void LocalStore::rollback_savepoint_quietly(SQLite::Database& db) noexcept {
  try {
    db.exec("ROLLBACK TO joined");
    db.exec("RELEASE joined");
  } catch (...) {
  }
}

void LocalStore::rollback_quietly(SQLite::Database& db) noexcept {
  try {
    if (!sqlite3_get_autocommit(db.getHandle())) db.exec("ROLLBACK");
  } catch (...) {
  }
}

}  // namespace sw
