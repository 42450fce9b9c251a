#pragma once
// The account database's layout at schema version 12 and the upgrade of older files.
#include <SQLiteCpp/SQLiteCpp.h>

namespace sw {

// The version row of the file; 0 without the table or its row.
int read_schema_version(SQLite::Database& db);

// The file's version; throws RuntimeError("Database schema version {n} is newer than
// supported version 12.") without changing anything.
int check_schema_not_newer(SQLite::Database& db);

// Brings the file to version 12 in one BEGIN IMMEDIATE transaction (the version is
// read again inside it, so two connections upgrading at once do no harm), or throws
// for a newer file. A current file costs one query. Must run outside a transaction.
void apply_migrations(SQLite::Database& db);

}  // namespace sw
