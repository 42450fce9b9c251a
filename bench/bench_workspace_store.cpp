// The account database at the sizes a busy office reaches: cases, deadlines, document
// links and search rows; times the everyday reads and writes and the schema upgrade.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "account_fixture.h"
#include "common.h"
#include "smart_workspace/infrastructure/persistence/deadline_repository.h"
#include "smart_workspace/infrastructure/persistence/document_history_repositories.h"
#include "smart_workspace/infrastructure/persistence/document_repository.h"
#include "smart_workspace/infrastructure/persistence/local_store.h"
#include "smart_workspace/infrastructure/persistence/sql.h"
#include "smart_workspace/infrastructure/persistence/workspace_repository.h"
#include "workspace/schema_fixtures.h"

using namespace sw;

namespace {

using bench::AccountSize;
using bench::case_id;
using bench::figure;
using bench::median_ms;

// Counts from a fixed day instead of today, so the old-schema file gets the same dates on every
// run; offset 31 is 1 February 2024.
QString iso(int day_offset, int second = 0) {
  return bench::iso(UtcTime::from_parts(2024, 1, 1), day_offset, second);
}

// Writes the old-schema file with plain SQLite, not through LocalStore, so that run() can time
// LocalStore's first opening of it. `size.cases` must be above zero when there are deadlines,
// since it is the divisor that spreads them. The connection closes on return, before that opening.
void write_v2_file(const QString& path, const AccountSize& size, std::mt19937& rng) {
  SQLite::Database db(QFile::encodeName(path).toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  // One transaction for the schema and all rows; otherwise SQLite would commit each insert on its
  // own, which is far slower. If an insert throws, closing the connection rolls everything back.
  db.exec("BEGIN");
  // Must come before the statements below, because SQLite compiles an insert against tables that
  // already exist.
  db.exec(sw::testing::kSchemaV2);
  SQLite::Statement cases(db,
                          "INSERT INTO workspaces (workspace_id, document_fingerprint, name, description,"
                          " created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)");
  for (int i = 0; i < size.cases; ++i) {
    cases.reset();
    sql::bind_all(cases, case_id(i), QStringLiteral("fp-%1").arg(i), QStringLiteral("Case %1.pdf").arg(i),
                  QStringLiteral("notes\nws_folder:/cases/%1").arg(i), iso(i), iso(i));
    cases.exec();
  }
  // ?5 appears twice, so five bound values fill six columns and created_at equals updated_at.
  SQLite::Statement deadlines(db,
                              "INSERT INTO deadlines (deadline_id, workspace_id, title, due_at, created_at,"
                              " updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?5)");
  for (int i = 0; i < size.deadlines; ++i) {
    deadlines.reset();
    // Deadlines go round the cases: with 200 cases, deadline 201 belongs to case 1, and 20,000
    // make 100 each. Due days run from 0 to 699, the last being 30 November 2025, and creation
    // times are one second apart.
    sql::bind_all(deadlines, QStringLiteral("deadline-%1").arg(i), case_id(i % size.cases),
                  QStringLiteral("Deadline %1").arg(i), iso(static_cast<int>(rng() % 700)), iso(0, i));
    deadlines.exec();
  }
  SQLite::Statement tags(db, "INSERT INTO tags (tag_id, workspace_id, name, created_at) VALUES (?, ?, ?, ?)");
  for (int i = 0; i < size.cases * 10; ++i) {
    tags.reset();
    sql::bind_all(tags, QStringLiteral("tag-%1").arg(i), case_id(i % size.cases),
                  QStringLiteral("tag %1").arg(i), iso(0));
    tags.exec();
  }
  db.exec("COMMIT");
}

// The generator is shared: populate_account draws from it first and write_v2_file continues the
// sequence, so swapping the two would change the due dates in the old file.
void run(const AccountSize& size, const QString& label) {
  QTemporaryDir dir;
  std::mt19937 rng(7);
  const LocalStore store(dir.path() + QStringLiteral("/workspace.db"));
  bench::Stopwatch fill;
  bench::populate_account(store, size, rng);
  figure(label + " populate", fill.ms(), "ms");

  const WorkspaceRepository cases(store);
  const DeadlineRepository deadlines(store);
  const WorkspaceDocumentRepository links(store);
  const SearchRepository search(store);
  const QString one_case = case_id(size.cases / 2);

  // The callback does nothing, so this is the fixed cost of reaching the database, a baseline for
  // the figures below.
  figure(label + " empty operation (open, check, close)",
         median_ms(50, [&] { store.read([](SQLite::Database&) {}); }), "ms");
  figure(label + " cases list_all", median_ms(15, [&] { cases.list_all(); }), "ms");
  figure(label + " deadlines list_all", median_ms(7, [&] { deadlines.list_all(); }), "ms");
  figure(label + " deadlines list_for_workspace",
         median_ms(25, [&] { deadlines.list_for_workspace(one_case); }), "ms");
  figure(label + " links list_for_workspace", median_ms(25, [&] { links.list_for_workspace(one_case); }),
         "ms");
  // Every run toggles the same row, so the runs alternate between its two states. The list timings
  // above come first and see the data as it was filled.
  figure(label + " deadline toggle",
         median_ms(25, [&] { deadlines.toggle_completed(QStringLiteral("deadline-17")); }), "ms");
  figure(label + " search two words, all cases",
         median_ms(9, [&] { search.search(QStringLiteral("appeal witness")); }), "ms");
  figure(label + " search two words, one case",
         median_ms(9, [&] { search.search(QStringLiteral("appeal witness"), one_case); }), "ms");
  figure(label + " search two words, no match",
         median_ms(5, [&] { search.search(QStringLiteral("appeal zebra")); }), "ms");

  const QString old_path = dir.path() + QStringLiteral("/old.db");
  // Filled before the stopwatch starts, so building the old file is not counted.
  write_v2_file(old_path, size, rng);
  bench::Stopwatch upgrade;
  // The empty read makes the store open the old file; the temporary store is gone by the end of
  // the statement.
  LocalStore(old_path).read([](SQLite::Database&) {});
  figure(label + " schema upgrade from version 2", upgrade.ms(), "ms");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Every number is a quarter of the full size below, so both runs have 100 deadlines per case.
  run({50, 5000, 12500, 12500}, QStringLiteral("quarter size"));
  run({200, 20000, 50000, 50000}, QStringLiteral("full size"));
  bench::figure("peak memory", bench::peak_rss_mib(), "MiB");
  return 0;
}
