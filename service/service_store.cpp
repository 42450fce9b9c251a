#include "service/service_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

#include "platform/errors.h"

namespace tolvan_service {

namespace {

constexpr int kSchemaVersion = 2;
constexpr size_t kMaxIdleConnections = 16;

const char* const kSchema[] = {
    R"(CREATE TABLE IF NOT EXISTS accounts(
         user_id TEXT PRIMARY KEY,
         email TEXT NOT NULL UNIQUE,
         password_hash TEXT NOT NULL,
         created_at TEXT NOT NULL,
         last_seq INTEGER NOT NULL DEFAULT 0))",
    R"(CREATE TABLE IF NOT EXISTS sessions(
         session_id TEXT PRIMARY KEY,
         user_id TEXT NOT NULL REFERENCES accounts(user_id) ON DELETE CASCADE,
         issued_at INTEGER NOT NULL,
         device_id TEXT,
         created_at TEXT NOT NULL,
         last_used_epoch INTEGER))",
    R"(CREATE TABLE IF NOT EXISTS browser_sign_ins(
         request_hash TEXT PRIMARY KEY,
         browser_code TEXT NOT NULL UNIQUE,
         created_epoch INTEGER NOT NULL,
         session_id TEXT REFERENCES sessions(session_id) ON DELETE CASCADE,
         client_address TEXT))",
    R"(CREATE TABLE IF NOT EXISTS devices(
         user_id TEXT NOT NULL REFERENCES accounts(user_id) ON DELETE CASCADE,
         device_id TEXT NOT NULL,
         platform TEXT,
         device_name TEXT,
         app_version TEXT,
         registered_at TEXT NOT NULL,
         last_seen_at TEXT NOT NULL,
         PRIMARY KEY(user_id, device_id)))",
    R"(CREATE TABLE IF NOT EXISTS changes(
         user_id TEXT NOT NULL REFERENCES accounts(user_id) ON DELETE CASCADE,
         seq INTEGER NOT NULL,
         mutation_id TEXT NOT NULL,
         entity_type TEXT NOT NULL,
         entity_id TEXT NOT NULL,
         operation TEXT NOT NULL,
         version INTEGER NOT NULL,
         payload_json TEXT NOT NULL,
         updated_at TEXT,
         deleted_at TEXT,
         device_id TEXT,
         device_name TEXT,
         platform TEXT,
         created_at TEXT NOT NULL,
         PRIMARY KEY(user_id, seq),
         UNIQUE(user_id, mutation_id)))",
    R"(CREATE TABLE IF NOT EXISTS entities(
         user_id TEXT NOT NULL REFERENCES accounts(user_id) ON DELETE CASCADE,
         entity_type TEXT NOT NULL,
         entity_id TEXT NOT NULL,
         version INTEGER NOT NULL,
         payload_json TEXT NOT NULL,
         deleted_at TEXT,
         updated_at TEXT,
         device_name TEXT,
         seq INTEGER NOT NULL,
         PRIMARY KEY(user_id, entity_type, entity_id)))",
    R"(CREATE TABLE IF NOT EXISTS analytics_counts(
         product_slug TEXT NOT NULL,
         event_name TEXT NOT NULL,
         event_count INTEGER NOT NULL,
         first_seen_at TEXT NOT NULL,
         last_seen_at TEXT NOT NULL,
         PRIMARY KEY(product_slug, event_name)))",
};

}  // namespace

ServiceStore::ServiceStore(QString path) : path_(std::move(path)) {}

ServiceStore::~ServiceStore() = default;

ServiceStore::Lease::~Lease() {
  if (db_) store_->give_back(std::move(db_));
}

ServiceStore::Lease ServiceStore::connect() const {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      std::unique_ptr<SQLite::Database> db = std::move(idle_.back());
      idle_.pop_back();
      return Lease(this, std::move(db));
    }
  }
  return Lease(this, open());
}

void ServiceStore::give_back(std::unique_ptr<SQLite::Database> db) const {
  // A connection left inside a transaction (a failed rollback) is not reused.
  if (!sqlite3_get_autocommit(db->getHandle())) {
    try {
      db->exec("ROLLBACK");
    } catch (...) {
    }
    if (!sqlite3_get_autocommit(db->getHandle())) return;
  }
  std::lock_guard lock(mutex_);
  // More than the workers ever use at once are closed.
  if (idle_.size() < kMaxIdleConnections) idle_.push_back(std::move(db));
}

std::unique_ptr<SQLite::Database> ServiceStore::open() const {
  auto db = std::make_unique<SQLite::Database>(QFile::encodeName(path_).toStdString(),
                                               SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  db->setBusyTimeout(5000);
  db->exec("PRAGMA foreign_keys=ON");
  db->exec("PRAGMA journal_mode=WAL");
  db->exec("PRAGMA synchronous=NORMAL");
  return db;
}

void ServiceStore::write(const std::function<void(SQLite::Database&)>& fn) const {
  auto db = connect();
  SQLite::Transaction tx(*db, SQLite::TransactionBehavior::IMMEDIATE);
  fn(*db);
  tx.commit();
}

void ServiceStore::initialize() const {
  // SQLite gives its -wal and -shm files the mode of the database file.
  const QByteArray native = QFile::encodeName(path_);
  const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0)
    throw RuntimeError(QStringLiteral("Cannot open the service database: ") +
                       QString::fromLocal8Bit(std::strerror(errno)));
  ::fchmod(fd, 0600);
  ::close(fd);

  write([](SQLite::Database& db) {
    const int version = db.execAndGet("PRAGMA user_version").getInt();
    if (version > kSchemaVersion)
      throw RuntimeError(
          QStringLiteral("The service database is newer than this service (schema %1)").arg(version));
    if (version == 1) {
      // Sessions end after a time without use; browser sign-ins are counted per client.
      db.exec("ALTER TABLE sessions ADD COLUMN last_used_epoch INTEGER");
      db.exec("ALTER TABLE browser_sign_ins ADD COLUMN client_address TEXT");
    }
    for (const char* statement : kSchema) db.exec(statement);
    db.exec("PRAGMA user_version=" + std::to_string(kSchemaVersion));
  });
}

}  // namespace tolvan_service
