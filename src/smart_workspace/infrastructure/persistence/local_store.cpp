#include "smart_workspace/infrastructure/persistence/local_store.h"

#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <thread>

#include "platform/errors.h"
#include "platform/paths.h"
#include "smart_workspace/infrastructure/persistence/data_paths.h"
#include "smart_workspace/infrastructure/persistence/schema.h"

namespace sw {

namespace {

constexpr int kCheckpointPages = 256;

// Runs after each commit. Never waits for other connections: a checkpoint that meets
// a reader copies what it can and is tried again after a later commit.
int checkpoint_when_large(void*, sqlite3* db, const char* name, int pages) {
  if (pages < kCheckpointPages) return SQLITE_OK;
  sqlite3_busy_timeout(db, 0);
  sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
  return SQLITE_OK;
}

}  // namespace

const QString DATABASE_FILENAME = QStringLiteral("workspace.db");
const QString DATA_FOLDER_NAME = QStringLiteral("smart_workspace");
const QString ACCOUNTS_FOLDER_NAME = QStringLiteral("accounts");
const QString WORK_CONTEXT_FILENAME = QStringLiteral("work_context.json");

LocalStore::LocalStore(std::optional<QString> database_path) {
  database_path_ = database_path && !database_path->isEmpty() ? *database_path : resolve_database_path();
  const QString parent = QFileInfo(database_path_).absolutePath();
  if (!platform::make_dirs(parent, 0700))
    throw PermissionError(QStringLiteral("Cannot create folder: %1").arg(parent));
}

SQLite::Database LocalStore::connect() const {
  SQLite::Database db(QFile::encodeName(database_path_).toStdString(),
                      SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, BUSY_TIMEOUT_MS);
  // Every operation opens and closes its own connection. Closing the last one would
  // checkpoint the log into the file and wait for the disk each time; instead the log
  // is checkpointed and emptied once it holds a few hundred pages, which also keeps
  // the next connection's scan of it short.
  sqlite3_db_config(db.getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_wal_hook(db.getHandle(), &checkpoint_when_large, nullptr);
  // Outside any transaction, or it would be a no-op.
  db.exec("PRAGMA foreign_keys = ON");
  // Switching a fresh file to WAL needs the file to itself, and SQLite answers "busy"
  // at once rather than through the busy handler while another first connection holds
  // it; such a start is tried again, within the same busy budget.
  for (int waited_ms = 0;; waited_ms += 25) {
    try {
      // A newer file is refused before anything (the journal mode included) is changed in it.
      const int version = check_schema_not_newer(db);
      db.exec("PRAGMA journal_mode = WAL");
      db.exec("PRAGMA synchronous = NORMAL");
      // A current file is not asked for its version a second time.
      if (version != SCHEMA_VERSION) apply_migrations(db);
      return db;
    } catch (const SQLite::Exception& e) {
      const int code = e.getErrorCode() & 0xff;
      if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || waited_ms >= BUSY_TIMEOUT_MS) throw;
      rollback_quietly(db);
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
}

void LocalStore::rollback_quietly(SQLite::Database& db) noexcept {
  try {
    if (!sqlite3_get_autocommit(db.getHandle())) db.exec("ROLLBACK");
  } catch (...) {
  }
}

}  // namespace sw
