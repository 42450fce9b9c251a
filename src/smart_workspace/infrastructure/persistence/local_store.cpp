#include "smart_workspace/infrastructure/persistence/local_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

#include "platform/errors.h"
#include "platform/paths.h"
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
// other connection of this process becomes ready meanwhile.
struct OpenConnections {
  std::mutex mutex;
  std::map<QString, int> count;  // files opened since start stay listed with 0
};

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
  // Only other programs can hold the file now; they are not waited for.
  checkpoint_now(db, 0);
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

Connection::Connection(std::unique_ptr<SQLite::Database> db, QString key)
    : db_(std::move(db)), key_(std::move(key)) {}

Connection::~Connection() {
  if (db_) release(key_, db_->getHandle());
}

LocalStore::LocalStore(std::optional<QString> database_path) {
  database_path_ = database_path && !database_path->isEmpty() ? *database_path : resolve_database_path();
  const QString parent = QFileInfo(database_path_).absolutePath();
  if (!platform::make_dirs(parent, 0700))
    throw PermissionError(QStringLiteral("Cannot create folder: %1").arg(parent));
}

Connection LocalStore::connect() const {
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
      acquire(key);
      return Connection(std::move(db), key);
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
      if (!checkpoint_now(db.getHandle(), 0)) all_empty = false;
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
