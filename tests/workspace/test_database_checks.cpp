// The case database is checked before the first connection of a start: a damaged
// file, or a write-ahead log that does not belong to it, is kept aside, the user is
// told, and a fresh (or the unharmed) database is used; nothing is written into a
// file that failed its check.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <functional>

#include "platform/data_notices.h"
#include "smart_workspace/infrastructure/persistence/data_paths.h"
#include "smart_workspace/infrastructure/persistence/local_store.h"
#include "smart_workspace/infrastructure/persistence/sql.h"
#include "workspace_fixture.h"

using namespace sw;
using platform::DataNotice;
using platform::DataNoticeKind;

namespace {

void insert_case(SQLite::Database& db, const QString& id, const QString& name) {
  sql::exec(db,
            "INSERT INTO workspaces (workspace_id, document_fingerprint, name, created_at, updated_at)"
            " VALUES (?, ?, ?, '2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00')",
            id, QStringLiteral("fp-") + id, name);
}

int count_cases(const LocalStore& store) {
  return store.read(
      [](SQLite::Database& db) { return db.execAndGet("SELECT COUNT(*) FROM workspaces").getInt(); });
}

QByteArray read_all(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write_all(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// A database of this program with many cases (many pages), every commit in the file itself.
void make_database(const QString& path, int cases, const QString& prefix = QStringLiteral("case")) {
  LocalStore store(path);
  store.write([&](SQLite::Database& db) {
    const QString filler(300, QLatin1Char('x'));
    for (int i = 0; i < cases; ++i) insert_case(db, prefix + QString::number(i), filler + QString::number(i));
  });
}

// Commits left in the log only, as a killed program leaves them.
void commit_into_log_only(const QString& path, const QString& id) {
  SQLite::Database raw(QFile::encodeName(path).toStdString(), SQLite::OPEN_READWRITE);
  sqlite3_db_config(raw.getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  insert_case(raw, id, QStringLiteral("only in the log"));
}

enum class Damage { InTheLog, InTheFile };

// Gives the database an index that claims another column than the one its entries
// came from: the schema edit is left in the log, or checkpointed into the file.
void put_index_out_of_step(const QString& path, Damage where) {
  SQLite::Database raw(QFile::encodeName(path).toStdString(), SQLite::OPEN_READWRITE);
  sqlite3_db_config(raw.getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  raw.exec("CREATE INDEX cases_by_name ON workspaces(name)");
  if (where == Damage::InTheLog) raw.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  raw.exec("PRAGMA writable_schema=ON");
  raw.exec(
      "UPDATE sqlite_schema SET sql = 'CREATE INDEX cases_by_name ON workspaces(workspace_id)'"
      " WHERE name = 'cases_by_name'");
  if (where == Damage::InTheFile) raw.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

QStringList names_in(const QString& folder, const QString& pattern) {
  return QDir(folder).entryList({pattern}, QDir::Files | QDir::Hidden | QDir::System);
}

class DatabaseChecks : public sw::testing::WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    platform::reset_data_notices();
  }
  void TearDown() override {
    platform::reset_data_notices();
    WorkspaceTest::TearDown();
  }
};

}  // namespace

TEST_F(DatabaseChecks, DamagedDatabaseIsKeptAsideToldAndAFreshOneStarts) {
  struct Case {
    const char* name;
    std::function<void(const QString& db)> damage;
  };
  const Case cases[] = {
      {"empty file", [](const QString& db) { write_all(db, {}); }},
      {"zeroed header",
       [](const QString& db) {
         QByteArray bytes = read_all(db);
         bytes.replace(0, 100, QByteArray(100, '\0'));
         write_all(db, bytes);
       }},
      {"random pages",
       [](const QString& db) {
         QByteArray bytes = read_all(db);
         const qsizetype page = 4096;
         QRandomGenerator random(7);
         for (qsizetype at = bytes.size() / 2; at < bytes.size() / 2 + 3 * page && at < bytes.size(); ++at)
           bytes[at] = static_cast<char>(random.bounded(256));
         write_all(db, bytes);
       }},
      {"cut short", [](const QString& db) { write_all(db, read_all(db).left(read_all(db).size() / 2)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::reset_data_notices();
    const QString folder = path(QString::fromLatin1(c.name).replace(' ', '_'));
    const QString db = folder + QStringLiteral("/workspace.db");
    make_database(db, 200);
    c.damage(db);
    // A log and an index beside it go aside with it.
    write_all(db + QStringLiteral("-shm"), QByteArray(32768, '\0'));
    const QByteArray damaged = read_all(db);
    LocalStore::forget_checked_files();  // the next start

    LocalStore store(db);
    EXPECT_EQ(count_cases(store), 0);
    store.write([](SQLite::Database& d) { insert_case(d, QStringLiteral("new"), QStringLiteral("New")); });
    EXPECT_EQ(count_cases(store), 1);

    const QList<DataNotice> notices = platform::take_data_notices();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].kind, DataNoticeKind::CaseDatabaseDamaged);
    EXPECT_EQ(notices[0].path, QFileInfo(db).absoluteFilePath());
    const QString aside = notices[0].kept_aside;
    EXPECT_TRUE(QFileInfo(aside).fileName().startsWith(QStringLiteral("workspace.db.damaged-")))
        << aside.toStdString();
    EXPECT_EQ(QFileInfo(aside).absolutePath(), QFileInfo(db).absolutePath());
    // Kept as it was found: nothing was written into it.
    EXPECT_EQ(read_all(aside), damaged);
    EXPECT_TRUE(QFileInfo::exists(aside + QStringLiteral("-shm")));
  }
}

TEST_F(DatabaseChecks, ALogThatDoesNotBelongIsKeptAsideAndNeverApplied) {
  const QString db = path(QStringLiteral("mine/workspace.db"));
  const QString other = path(QStringLiteral("other/workspace.db"));
  make_database(db, 200);
  // Another machine's database, killed with commits still in its log.
  {
    LocalStore other_store(other);
    other_store.read([](SQLite::Database&) {});
  }
  commit_into_log_only(other, QStringLiteral("foreign"));
  ASSERT_GT(QFileInfo(other + QStringLiteral("-wal")).size(), 0);
  QFile::remove(db + QStringLiteral("-wal"));
  ASSERT_TRUE(QFile::copy(other + QStringLiteral("-wal"), db + QStringLiteral("-wal")));
  const QByteArray log = read_all(db + QStringLiteral("-wal"));
  LocalStore::forget_checked_files();

  LocalStore store(db);
  EXPECT_EQ(count_cases(store), 200);
  EXPECT_FALSE(store.read([](SQLite::Database& d) {
    return d.execAndGet("SELECT COUNT(*) FROM workspaces WHERE workspace_id = 'foreign'").getInt() > 0;
  }));
  const QList<DataNotice> notices = platform::take_data_notices();
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices[0].kind, DataNoticeKind::CaseLogRefused);
  EXPECT_TRUE(
      QFileInfo(notices[0].kept_aside).fileName().startsWith(QStringLiteral("workspace.db-wal.refused-")));
  EXPECT_EQ(read_all(notices[0].kept_aside), log);
  // The copy the log was tried on is gone.
  EXPECT_EQ(names_in(QFileInfo(db).absolutePath(), QStringLiteral(".workspace.db.check-*")), QStringList());
  store.write([](SQLite::Database& d) { insert_case(d, QStringLiteral("after"), QStringLiteral("After")); });
  EXPECT_EQ(count_cases(store), 201);
}

// A log whose commits leave an index that no longer matches its table: the
// quick check passes it (it does not compare indexes with their rows), the
// full check does not.
TEST_F(DatabaseChecks, ALogThatLeavesAnIndexOutOfStepWithItsTableIsRefused) {
  const QString db = path(QStringLiteral("index/workspace.db"));
  make_database(db, 100);
  put_index_out_of_step(db, Damage::InTheLog);
  ASSERT_GT(QFileInfo(db + QStringLiteral("-wal")).size(), 0);
  LocalStore::forget_checked_files();

  LocalStore store(db);
  EXPECT_EQ(count_cases(store), 100);
  const QList<DataNotice> notices = platform::take_data_notices();
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices[0].kind, DataNoticeKind::CaseLogRefused);
  EXPECT_EQ(store.read([](SQLite::Database& d) {
    return QString::fromStdString(d.execAndGet("PRAGMA integrity_check").getString());
  }),
            QStringLiteral("ok"));
}

// The database file itself with an index out of step with its table (which the
// quick check passes) and its own sound log left by a kill: the database is at
// fault, not the log. Both go aside together, nothing of the log is applied, and
// the user is told as for any damaged database; the log's commits are not dropped
// from a database kept in use.
TEST_F(DatabaseChecks, ADamagedDatabaseGoesAsideWithItsOwnLogRatherThanLoseIt) {
  const QString db = path(QStringLiteral("damaged_index/workspace.db"));
  make_database(db, 100);
  put_index_out_of_step(db, Damage::InTheFile);
  ASSERT_EQ(QFileInfo(db + QStringLiteral("-wal")).size(), 0) << "the damage is in the database file";
  commit_into_log_only(db, QStringLiteral("late"));
  ASSERT_GT(QFileInfo(db + QStringLiteral("-wal")).size(), 0);
  const QByteArray damaged = read_all(db);
  const QByteArray log = read_all(db + QStringLiteral("-wal"));
  LocalStore::forget_checked_files();

  LocalStore store(db);
  EXPECT_EQ(count_cases(store), 0) << "a fresh database, not the damaged one without its log";
  const QList<DataNotice> notices = platform::take_data_notices();
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices[0].kind, DataNoticeKind::CaseDatabaseDamaged);
  const QString aside = notices[0].kept_aside;
  EXPECT_EQ(read_all(aside), damaged);
  EXPECT_EQ(read_all(aside + QStringLiteral("-wal")), log) << "the log went aside with it, whole";
  EXPECT_EQ(names_in(QFileInfo(db).absolutePath(), QStringLiteral("workspace.db-wal.refused-*")),
            QStringList());
}

// A log the database's own writer left by a kill is its own: it is applied, and
// nobody is told anything.
TEST_F(DatabaseChecks, ItsOwnLogLeftByAKillIsApplied) {
  const QString db = path(QStringLiteral("own/workspace.db"));
  make_database(db, 50);
  commit_into_log_only(db, QStringLiteral("late"));
  ASSERT_GT(QFileInfo(db + QStringLiteral("-wal")).size(), 0);
  LocalStore::forget_checked_files();
  // The copy an earlier check killed mid-way left, and a folder of the user's that only looks alike.
  const QString folder = QFileInfo(db).absolutePath();
  for (const char* name : {"/.workspace.db.check-K1lled", "/.workspace.db.check-mine"})
    ASSERT_TRUE(QDir().mkpath(folder + QLatin1String(name)));
  write_all(folder + QStringLiteral("/.workspace.db.check-K1lled/check.db"), read_all(db));
  write_all(folder + QStringLiteral("/.workspace.db.check-mine/check.db"), "mine");

  LocalStore store(db);
  EXPECT_EQ(count_cases(store), 51);
  EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/.workspace.db.check-K1lled")));
  EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/.workspace.db.check-mine/check.db")));
  EXPECT_EQ(platform::take_data_notices().size(), 0);
  EXPECT_EQ(names_in(QFileInfo(db).absolutePath(), QStringLiteral("workspace.db*.refused-*")), QStringList());
  EXPECT_EQ(names_in(QFileInfo(db).absolutePath(), QStringLiteral("workspace.db.damaged-*")), QStringList());
}

// A sound database is left as it is, and told nothing; a damaged guest database is
// not emptied into an account's folder by the first sign-in.
TEST_F(DatabaseChecks, SoundDatabaseIsUntouchedAndADamagedGuestDatabaseIsNotMoved) {
  const QString db = path(QStringLiteral("sound/workspace.db"));
  make_database(db, 20);
  LocalStore::forget_checked_files();
  EXPECT_EQ(count_cases(LocalStore(db)), 20);
  EXPECT_EQ(platform::take_data_notices().size(), 0);
  EXPECT_EQ(names_in(QFileInfo(db).absolutePath(), QStringLiteral("workspace.db.*")), QStringList());

  const QString data = resolve_app_support_base() + QStringLiteral("/smart_workspace");
  QDir(data).removeRecursively();
  const QString guest = resolve_database_path();
  make_database(guest, 20);
  QByteArray bytes = read_all(guest);
  bytes.replace(0, 100, QByteArray(100, '\0'));
  write_all(guest, bytes);
  LocalStore::forget_checked_files();
  EXPECT_FALSE(maybe_migrate_legacy_workspace(QStringLiteral("e_first")));
  EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/accounts/e_first/workspace.db")));
  const QList<DataNotice> notices = platform::take_data_notices();
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices[0].kind, DataNoticeKind::CaseDatabaseDamaged);
  EXPECT_EQ(read_all(notices[0].kept_aside), bytes);
}

// Case data that cannot be opened (here a folder where the file should be) is
// told to the user once, not only printed.
TEST_F(DatabaseChecks, CaseDataThatCannotBeOpenedIsToldOnce) {
  const QString db = path(QStringLiteral("blocked/workspace.db"));
  ASSERT_TRUE(QDir().mkpath(db));
  LocalStore store(db);
  EXPECT_ANY_THROW(count_cases(store));
  EXPECT_ANY_THROW(count_cases(store));
  const QList<DataNotice> notices = platform::take_data_notices();
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices[0].kind, DataNoticeKind::CaseDataUnavailable);
  EXPECT_EQ(notices[0].path, db);
  EXPECT_TRUE(QFileInfo(db).isDir());
}
