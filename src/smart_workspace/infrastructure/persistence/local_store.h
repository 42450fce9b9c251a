#pragma once
// The connection manager of one account database. It holds only the file's path:
// every operation opens its own connection on the calling thread (foreign keys on,
// 5 s busy wait, WAL, synchronous=NORMAL, schema checked and upgraded), uses it
// there, and closes it. SQLite's file locking orders the threads and windows.
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <QString>
#include <optional>
#include <type_traits>
#include <utility>

namespace sw {

inline constexpr int SCHEMA_VERSION = 12;
inline constexpr int BUSY_TIMEOUT_MS = 5000;
extern const QString DATABASE_FILENAME;      // "workspace.db"
extern const QString DATA_FOLDER_NAME;       // "smart_workspace"
extern const QString ACCOUNTS_FOLDER_NAME;   // "accounts"
extern const QString WORK_CONTEXT_FILENAME;  // "work_context.json"

enum class TxMode {
  Read,   // BEGIN (deferred): reads only
  Write,  // BEGIN IMMEDIATE: takes the write lock first, so a read-then-write never fails busy half-way
};

class LocalStore {
 public:
  // Without a path: the guest database. The parent folder is created; nothing is opened.
  explicit LocalStore(std::optional<QString> database_path = std::nullopt);

  const QString& database_path() const { return database_path_; }

  // A new connection with the schema at the current version. Throws the database's
  // errors, and RuntimeError for a file of a newer schema (which is left untouched).
  SQLite::Database connect() const;

  // One unit of work on its own connection: committed when fn returns, rolled back
  // (and the error passed on) when it throws; the connection is closed either way.
  template <class F>
  auto transaction(F&& fn, TxMode mode = TxMode::Read) const -> std::invoke_result_t<F, SQLite::Database&> {
    SQLite::Database db = connect();
    db.exec(mode == TxMode::Write ? "BEGIN IMMEDIATE" : "BEGIN");
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<F, SQLite::Database&>>) {
        std::forward<F>(fn)(db);
        db.exec("COMMIT");
      } else {
        auto result = std::forward<F>(fn)(db);
        db.exec("COMMIT");
        return result;
      }
    } catch (...) {
      rollback_quietly(db);
      throw;
    }
  }

  template <class F>
  auto write(F&& fn) const {
    return transaction(std::forward<F>(fn), TxMode::Write);
  }
  template <class F>
  auto read(F&& fn) const {
    return transaction(std::forward<F>(fn), TxMode::Read);
  }

 private:
  static void rollback_quietly(SQLite::Database& db) noexcept;
  QString database_path_;
};

}  // namespace sw
