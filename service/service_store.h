#pragma once
// The service's SQLite database: accounts, sessions, browser sign-ins, devices,
// the per-account change log and entity state, and usage-event counts.
// Every call opens its own connection; values go in as bound parameters only.
#include <SQLiteCpp/SQLiteCpp.h>

#include <QString>
#include <functional>
#include <memory>

namespace tolvan_service {

class ServiceStore {
 public:
  explicit ServiceStore(QString path);

  // Creates the file owner-only (0600) when missing and brings the schema up
  // to date. Throws on failure.
  void initialize() const;

  // A new connection: foreign keys on, 5 s busy timeout, WAL, synchronous NORMAL.
  std::unique_ptr<SQLite::Database> connect() const;

  // Runs fn inside BEGIN IMMEDIATE on a new connection; commits when fn returns,
  // rolls back when it throws (the exception goes on to the caller).
  void write(const std::function<void(SQLite::Database&)>& fn) const;

  const QString& path() const { return path_; }

 private:
  QString path_;
};

}  // namespace tolvan_service
