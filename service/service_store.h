#pragma once
// The service's SQLite database: accounts, sessions, browser sign-ins, devices,
// the per-account change log and entity state, and usage-event counts.
// Connections are opened once and reused for the life of the store, one per
// thread that is using the database at a time (the workers), so no request pays
// for opening, and closing never checkpoints the journal between requests.
// Values go in as bound parameters only.
#include <SQLiteCpp/SQLiteCpp.h>

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tolvan_service {

class ServiceStore {
 public:
  explicit ServiceStore(QString path);

  // Creates the file owner-only (0600) when missing, checks an existing one
  // (quick_check) and brings the schema up to date. Throws on failure; a
  // damaged file is refused with a message that names it and says how to
  // recover, and is left untouched.
  void initialize() const;

  // Copies the write-ahead log into the database and cuts the log to nothing
  // when no one else is using it (else leaves it for later).
  void checkpoint() const;

  ~ServiceStore();

  // A connection on loan to the caller's thread until the lease ends.
  class Lease {
   public:
    Lease(const ServiceStore* store, std::unique_ptr<SQLite::Database> db)
        : store_(store), db_(std::move(db)) {}
    Lease(Lease&&) = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    SQLite::Database& operator*() const { return *db_; }
    SQLite::Database* operator->() const { return db_.get(); }

   private:
    const ServiceStore* store_;
    std::unique_ptr<SQLite::Database> db_;
  };

  // An idle connection, or a new one: foreign keys on, 5 s busy timeout, WAL,
  // synchronous NORMAL (a commit survives the service being killed; an
  // operating-system crash can lose the last ones), the log bounded.
  Lease connect() const;

  // Runs fn inside BEGIN IMMEDIATE on a leased connection; commits when fn
  // returns, rolls back when it throws (the exception goes on to the caller).
  void write(const std::function<void(SQLite::Database&)>& fn) const;

  const QString& path() const { return path_; }

 private:
  std::unique_ptr<SQLite::Database> open() const;
  void check_integrity() const;
  void give_back(std::unique_ptr<SQLite::Database> db) const;

  QString path_;
  mutable std::mutex mutex_;
  mutable std::vector<std::unique_ptr<SQLite::Database>> idle_;
};

}  // namespace tolvan_service
