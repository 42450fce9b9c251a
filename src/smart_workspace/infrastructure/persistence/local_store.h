#pragma once
// The connection manager of one account database. It holds only the file's path:
// every operation opens its own connection on the calling thread (foreign keys on,
// 5 s busy wait, WAL, synchronous=NORMAL, schema checked and upgraded), uses it
// there, and closes it. SQLite's file locking orders the threads and windows. The
// one exception is a read connection its user keeps between read scopes of one
// thread (KeptReadConnection), for reads made again and again.
//
// The write-ahead log is emptied into the database file when the last connection of
// this process to that file closes, after a commit once the log has grown past a few
// dozen pages, and at quit (checkpoint_all_stores), so that workspace.db alone holds
// every committed change whenever nothing is using it: a backup or a folder sync
// that copies only that file loses nothing.
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace sw {

inline constexpr int SCHEMA_VERSION = 17;
inline constexpr int BUSY_TIMEOUT_MS = 5000;
extern const QString DATABASE_FILENAME;      // "workspace.db"
extern const QString DATA_FOLDER_NAME;       // "smart_workspace"
extern const QString ACCOUNTS_FOLDER_NAME;   // "accounts"
extern const QString WORK_CONTEXT_FILENAME;  // "work_context.json"

// One open connection. Closing the last one of this process to a database file
// empties the write-ahead log into that file first (a kept read connection does not
// count as one: see KeptReadConnection). Usable wherever a SQLite::Database& is
// expected; it cannot be copied into a plain SQLite::Database, which would close
// without that step.
class Connection {
 public:
  Connection(Connection&& other) noexcept = default;
  Connection& operator=(Connection&&) = delete;
  ~Connection();

  SQLite::Database& database() { return *db_; }
  operator SQLite::Database&() { return *db_; }
  SQLite::Database* operator->() { return db_.get(); }

  int exec(const char* sql_text) { return db_->exec(sql_text); }
  SQLite::Column execAndGet(const char* sql_text) { return db_->execAndGet(sql_text); }
  sqlite3* getHandle() const noexcept { return db_->getHandle(); }

 private:
  friend class LocalStore;
  Connection(std::unique_ptr<SQLite::Database> db, QString key, bool counted);
  std::unique_ptr<SQLite::Database> db_;
  QString key_;
  bool counted_ = true;
};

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
  // Busy errors while the first statements run (the schema check, the switch to WAL,
  // the upgrade) are tried again, all within one busy budget of elapsed time.
  Connection connect() const;
  // Connections this process has opened so far, to any file (the kept ones too).
  static std::uint64_t connections_opened();

  // The budget above and the busy wait of each statement; BUSY_TIMEOUT_MS unless a
  // test shortens it.
  int busy_timeout_ms() const { return busy_timeout_ms_; }
  void set_busy_timeout_ms(int ms) { busy_timeout_ms_ = ms; }

  // Checks a database file before the first connection of this process uses it
  // (connect() runs it once per file; the guest move runs it before moving):
  // - a non-empty write-ahead log is tried on a copy of the database with its log;
  //   when that copy fails integrity_check, a copy of the database alone is checked
  //   the same way: the log of a sound database is kept aside
  //   ("workspace.db-wal.refused-<time>") and never applied; a database that fails
  //   too is kept aside with its log, as below, nothing of the log applied;
  // - a database that fails quick_check (not a database, damaged pages, cut short)
  //   or an empty file where data was is renamed aside as
  //   "workspace.db.damaged-<time>" with its -wal and -shm, and a fresh one starts.
  // Each such step is told to the user (platform data notices). Never writes into
  // the file it checks. Throws RuntimeError when a damaged file cannot be moved
  // aside: nothing may then be written into it.
  static void check_before_first_use(const QString& database_path);
  // Forgets which files were checked (tests start over with a new file of the same name).
  static void forget_checked_files();
  // Tells the user (once per session) when an error means case data cannot be
  // opened, read or written: a full disk, a read-only or unreadable file or folder.
  static void note_failure(const QString& database_path, std::exception_ptr error) noexcept;
  // The copies of the database kept aside after it failed its check, newest first.
  static QStringList kept_aside_copies(const QString& database_path);

  // Empties the log of every database this process has opened into its file (quit).
  // Waits for no other connection; false when a log could not be emptied (another
  // connection was reading), which the last connection's close then does.
  static bool checkpoint_all_stores();

  // A read connection kept between read scopes, by one user of one thread: a window
  // that looks at a case's change counters several times a second opens and checks
  // it once instead of at every look (the schema check alone made SQLite parse the
  // whole schema each time). A scope given it uses it, and leaves it open at its end.
  // It is opened again when the scope's store names another file (another account),
  // when the file was moved or replaced under it (a restore, a sync of the folder,
  // a damaged file set aside), or when the schema changed (checked as on a new
  // connection); it is closed when a scope ends inside a transaction, by close(), and
  // with this object. It holds no lock between scopes, so writers never wait for it,
  // and it is not counted among the file's open connections: the log is still
  // emptied when the last other connection closes (or, when this one was reading
  // then, at the end of its scope). Only the thread that opened it uses it; a scope
  // on another thread opens its own connection.
  class KeptReadConnection {
   public:
    KeptReadConnection() = default;
    ~KeptReadConnection();
    KeptReadConnection(const KeptReadConnection&) = delete;
    KeptReadConnection& operator=(const KeptReadConnection&) = delete;
    // Closes it now, or at the end of the scope using it.
    void close();

   private:
    friend class LocalStore;
    // The connection for a scope of `store` on this thread, opened or checked; null
    // on another thread.
    SQLite::Database* use(const LocalStore& store);
    // The scope using it ended.
    void done() noexcept;
    std::optional<Connection> connection_;
    QString path_;
    int busy_timeout_ms_ = BUSY_TIMEOUT_MS;
    int schema_cookie_ = 0;
    std::thread::id thread_;
    bool in_use_ = false;
    bool close_after_use_ = false;
  };

  // While one is alive, this thread's reads of the database share one connection,
  // opened at the first of them: an event of the window that reads a case piece by
  // piece opens, checks and closes one connection instead of one for each piece.
  // Each read is still a transaction of its own, so it sees what was committed
  // before it; writes keep connections of their own. A scope inside another of the
  // same database uses the outer one's connection. Given a kept connection, the
  // scope reads on it instead of opening one.
  class ReadScope {
   public:
    explicit ReadScope(const LocalStore& store, KeptReadConnection* kept = nullptr);
    ~ReadScope();
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

   private:
    friend class LocalStore;
    QString key_;
    bool active_ = false;
    KeptReadConnection* kept_ = nullptr;
    SQLite::Database* database_ = nullptr;
    std::optional<Connection> connection_;
  };

  // One unit of work on its own connection: committed when fn returns, rolled back
  // (and the error passed on) when it throws; the connection is closed either way.
  // Inside a write transaction of this thread on the same database, the work joins
  // that transaction as a savepoint instead: a second connection would only wait
  // on the first one's write lock, and a batch of steps is all-or-nothing. Else a
  // read inside a ReadScope runs on the scope's connection (inside a read already
  // running there, as part of it).
  template <class F>
  auto transaction(F&& fn, TxMode mode = TxMode::Read) const -> std::invoke_result_t<F, SQLite::Database&> {
    if (SQLite::Database* outer = joinable_write())
      return between(*outer, "SAVEPOINT joined", "RELEASE joined", std::forward<F>(fn),
                     [outer] { rollback_savepoint_quietly(*outer); });
    if (mode == TxMode::Read) {
      if (SQLite::Database* shared = scoped_read()) {
        if (sqlite3_get_autocommit(shared->getHandle()) == 0) return std::forward<F>(fn)(*shared);
        return between(*shared, "BEGIN", "COMMIT", std::forward<F>(fn), [this, shared] {
          rollback_quietly(*shared);
          note_failure(database_path_, std::current_exception());
        });
      }
    }
    Connection connection = connect();
    SQLite::Database& db = connection.database();
    const JoinScope joinable(*this, mode == TxMode::Write ? &db : nullptr);
    return between(db, mode == TxMode::Write ? "BEGIN IMMEDIATE" : "BEGIN", "COMMIT", std::forward<F>(fn),
                   [this, &db] {
                     rollback_quietly(db);
                     note_failure(database_path_, std::current_exception());
                   });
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
  // counted: among the file's open connections, whose last close empties the log.
  Connection open_connection(bool counted) const;
  // Makes this thread's write transaction on the database joinable while alive.
  class JoinScope {
   public:
    JoinScope(const LocalStore& store, SQLite::Database* db);
    ~JoinScope();
    JoinScope(const JoinScope&) = delete;
    JoinScope& operator=(const JoinScope&) = delete;

   private:
    QString key_;
    SQLite::Database* previous_ = nullptr;
    bool active_ = false;
  };
  // fn's work on db between the statements `begin` and `end`; when it throws, `undo`
  // runs (inside the handler) and the error is passed on.
  template <class F, class Undo>
  static auto between(SQLite::Database& db, const char* begin, const char* end, F&& fn, Undo&& undo)
      -> std::invoke_result_t<F, SQLite::Database&> {
    db.exec(begin);
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<F, SQLite::Database&>>) {
        std::forward<F>(fn)(db);
        db.exec(end);
      } else {
        auto result = std::forward<F>(fn)(db);
        db.exec(end);
        return result;
      }
    } catch (...) {
      undo();
      throw;
    }
  }
  // This thread's open write transaction on the database, if any.
  SQLite::Database* joinable_write() const;
  // The connection of this thread's read scope on the database, opened on first use;
  // null outside a scope.
  SQLite::Database* scoped_read() const;
  static void rollback_quietly(SQLite::Database& db) noexcept;
  static void rollback_savepoint_quietly(SQLite::Database& db) noexcept;
  QString database_path_;
  int busy_timeout_ms_ = BUSY_TIMEOUT_MS;
};

}  // namespace sw
