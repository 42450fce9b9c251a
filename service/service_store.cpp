#include "service/service_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstring>
#include <tuple>

#include "platform/errors.h"
#include "service/deadline_order.h"
#include "service/service_email.h"

namespace tolvan_service {

namespace {

constexpr int kSchemaVersion = 5;
constexpr size_t kMaxIdleConnections = 16;
constexpr qint64 kJournalSizeLimit = 16LL * 1024 * 1024;

const char* const kSchema[] = {
    R"(CREATE TABLE IF NOT EXISTS accounts(
         user_id TEXT PRIMARY KEY,
         email TEXT NOT NULL UNIQUE,
         password_hash TEXT NOT NULL,
         created_at TEXT NOT NULL,
         last_seq INTEGER NOT NULL DEFAULT 0,
         email_key TEXT))",
    "CREATE INDEX IF NOT EXISTS accounts_by_email_key ON accounts(email_key)",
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
         open_deadline INTEGER NOT NULL DEFAULT 0,
         due_order INTEGER,
         PRIMARY KEY(user_id, entity_type, entity_id)))",
    // The open-deadline list, read a page at a time in its order.
    "CREATE INDEX IF NOT EXISTS entities_open_deadlines ON entities(user_id, due_order, entity_id) "
    "WHERE open_deadline = 1",
    // The answer to each keyed push and how many rows it had, so that a batch
    // sent again under its key is answered as before and not applied twice.
    R"(CREATE TABLE IF NOT EXISTS push_keys(
         user_id TEXT NOT NULL REFERENCES accounts(user_id) ON DELETE CASCADE,
         device_id TEXT NOT NULL,
         idempotency_key BLOB NOT NULL,
         answer_json TEXT NOT NULL,
         created_epoch INTEGER NOT NULL,
         batch_size INTEGER NOT NULL,
         PRIMARY KEY(user_id, device_id, idempotency_key)))",
    // Which desktop drafts a reply job (one claim per job and version), and the
    // desktops that cannot draft it here.
    R"(CREATE TABLE IF NOT EXISTS reply_job_claims(
         user_id TEXT NOT NULL REFERENCES accounts(user_id) ON DELETE CASCADE,
         job_id TEXT NOT NULL,
         job_version INTEGER NOT NULL,
         device_id TEXT NOT NULL,
         drafted INTEGER NOT NULL DEFAULT 0,
         claimed_epoch INTEGER NOT NULL,
         draft_name TEXT,
         PRIMARY KEY(user_id, job_id)))",
    R"(CREATE TABLE IF NOT EXISTS reply_job_declines(
         user_id TEXT NOT NULL REFERENCES accounts(user_id) ON DELETE CASCADE,
         job_id TEXT NOT NULL,
         job_version INTEGER NOT NULL,
         device_id TEXT NOT NULL,
         PRIMARY KEY(user_id, job_id, device_id)))",
    R"(CREATE TABLE IF NOT EXISTS analytics_counts(
         product_slug TEXT NOT NULL,
         event_name TEXT NOT NULL,
         event_count INTEGER NOT NULL,
         first_seen_at TEXT NOT NULL,
         last_seen_at TEXT NOT NULL,
         PRIMARY KEY(product_slug, event_name)))",
};

void fill_deadline_order(SQLite::Database& db) {
  std::vector<std::tuple<std::string, std::string, std::string, int64_t>> open;  // user, type, id, order
  {
    SQLite::Statement st(db,
                         "SELECT user_id, entity_type, entity_id, payload_json, deleted_at FROM entities "
                         "WHERE entity_type = 'deadline'");
    while (st.executeStep()) {
      const QJsonObject payload =
          QJsonDocument::fromJson(QByteArray::fromStdString(st.getColumn(3).getString())).object();
      const auto order = open_deadline_order(QString::fromStdString(st.getColumn(1).getString()),
                                             QString::fromStdString(st.getColumn(2).getString()), payload,
                                             !st.getColumn(4).isNull());
      if (order)
        open.emplace_back(st.getColumn(0).getString(), st.getColumn(1).getString(),
                          st.getColumn(2).getString(), *order);
    }
  }
  SQLite::Statement set(db,
                        "UPDATE entities SET open_deadline = 1, due_order = ? "
                        "WHERE user_id = ? AND entity_type = ? AND entity_id = ?");
  for (const auto& [user_id, type, id, order] : open) {
    set.bind(1, order);
    set.bind(2, user_id);
    set.bind(3, type);
    set.bind(4, id);
    set.exec();
    set.reset();
  }
}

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
  // After a checkpoint the log is cut back to this size instead of keeping its peak.
  db->exec("PRAGMA journal_size_limit=" + std::to_string(kJournalSizeLimit));
  return db;
}

void ServiceStore::checkpoint() const {
  auto db = connect();
  // Busy (a reader or writer came in meanwhile) is no failure: the next quiet moment does it.
  SQLite::Statement st(*db, "PRAGMA wal_checkpoint(TRUNCATE)");
  st.executeStep();
}

void ServiceStore::write(const std::function<void(SQLite::Database&)>& fn) const {
  auto db = connect();
  SQLite::Transaction tx(*db, SQLite::TransactionBehavior::IMMEDIATE);
  fn(*db);
  tx.commit();
}

void ServiceStore::check_integrity() const {
  // Read-only, so a damaged file stays exactly as it was found (no journal
  // replayed into it, no checkpoint on close).
  const std::pair<const char*, bool> side_files[] = {{"-wal", QFile::exists(path_ + QLatin1String("-wal"))},
                                                     {"-shm", QFile::exists(path_ + QLatin1String("-shm"))}};
  std::string problem;
  try {
    SQLite::Database db(QFile::encodeName(path_).toStdString(), SQLite::OPEN_READONLY);
    db.setBusyTimeout(5000);
    SQLite::Statement check(db, "PRAGMA quick_check(5)");
    while (check.executeStep()) {
      const std::string line = check.getColumn(0).getString();
      if (line == "ok") continue;
      if (!problem.empty()) problem += "; ";
      problem += line;
    }
  } catch (const SQLite::Exception& e) {
    // Anything else (a lock, a journal this connection may not replay) is for
    // the ordinary open to meet and report.
    const int code = e.getErrorCode() & 0xff;
    if (code != SQLITE_CORRUPT && code != SQLITE_NOTADB) return;
    problem = e.what();
  }
  if (problem.empty()) return;
  // The check may have made the journal's side files; only those go again.
  for (const auto& [suffix, existed] : side_files)
    if (!existed) QFile::remove(path_ + QLatin1String(suffix));
  throw RuntimeError(
      QStringLiteral("The service database %1 is damaged (%2). The service did not start and left the "
                     "file as it is. To recover: keep a copy of the file, then either restore a backup "
                     "of it, or salvage what is readable with \"sqlite3 service.db .recover | sqlite3 "
                     "recovered.db\" and put recovered.db in its place, or move the file aside to start "
                     "with an empty database (accounts and synced data are then gone).")
          .arg(path_, QString::fromStdString(problem).left(300)));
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

  check_integrity();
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
    if (version == 1 || version == 2) {
      // Addresses are compared by a key (NFC, case-folded); the stored address stays as it was.
      db.exec("ALTER TABLE accounts ADD COLUMN email_key TEXT");
    }
    // A database of the first schema has no entities yet: they are made whole below.
    const bool add_deadline_order =
        version >= 1 && version <= 3 &&
        db.execAndGet("SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table' AND name = 'entities'")
                .getInt() > 0 &&
        db.execAndGet("SELECT COUNT(*) FROM pragma_table_info('entities') WHERE name = 'open_deadline'")
                .getInt() == 0;
    if (add_deadline_order) {
      // Each entity keeps its place in the open-deadline list beside it.
      db.exec("ALTER TABLE entities ADD COLUMN open_deadline INTEGER NOT NULL DEFAULT 0");
      db.exec("ALTER TABLE entities ADD COLUMN due_order INTEGER");
    }
    for (const char* statement : kSchema) db.exec(statement);
    // The file a claim's desktop meant to write, told to a desktop that takes the claim over.
    if (db.execAndGet("SELECT COUNT(*) FROM pragma_table_info('reply_job_claims') WHERE name = 'draft_name'")
            .getInt() == 0)
      db.exec("ALTER TABLE reply_job_claims ADD COLUMN draft_name TEXT");
    std::vector<std::pair<std::string, std::string>> missing;  // user id, key
    {
      // Keys of earlier versions are made again: how addresses compare has changed since.
      SQLite::Statement st(db, version < kSchemaVersion
                                   ? "SELECT user_id, email FROM accounts"
                                   : "SELECT user_id, email FROM accounts WHERE email_key IS NULL");
      while (st.executeStep())
        missing.emplace_back(st.getColumn(0).getString(),
                             email_key(QString::fromStdString(st.getColumn(1).getString())).toStdString());
    }
    SQLite::Statement fill(db, "UPDATE accounts SET email_key = ? WHERE user_id = ?");
    for (const auto& [user_id, key] : missing) {
      fill.bind(1, key);
      fill.bind(2, user_id);
      fill.exec();
      fill.reset();
    }
    if (add_deadline_order) fill_deadline_order(db);
    db.exec("PRAGMA user_version=" + std::to_string(kSchemaVersion));
  });
}

}  // namespace tolvan_service
