// Account keys, the per-account folders, the guest database move and the store's transactions.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cstdio>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "smart_workspace/infrastructure/persistence/data_paths.h"
#include "smart_workspace/infrastructure/persistence/local_store.h"
#include "smart_workspace/infrastructure/persistence/sql.h"
#include "workspace_fixture.h"

using namespace sw;

namespace {

QJsonValue json(const char* text) { return QJsonDocument::fromJson(text).object(); }

void insert_case(SQLite::Database& db, const QString& id, const QString& name) {
  sql::exec(db,
            "INSERT INTO workspaces (workspace_id, document_fingerprint, name, created_at, updated_at)"
            " VALUES (?, ?, ?, '2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00')",
            id, QStringLiteral("fp-") + id, name);
}

// What a backup that copies only the database file (not "-wal" or "-shm") would hold:
// the number of cases in such a copy, -1 when the copy has no case table at all.
int cases_in_copy_of_file_alone(const QString& database) {
  const QString copy = database + QStringLiteral(".copy");
  for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(copy + QLatin1String(suffix));
  if (!QFile::copy(database, copy)) return -2;
  SQLite::Database db(QFile::encodeName(copy).toStdString(), SQLite::OPEN_READWRITE);
  if (!db.tableExists("workspaces")) return -1;
  return db.execAndGet("SELECT COUNT(*) FROM workspaces").getInt();
}

qint64 file_size(const QString& path) { return QFileInfo(path).size(); }

QString token_with(const QByteArray& claims) {
  return QString::fromLatin1(
             claims.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
         ".sig.more";
}

}  // namespace

TEST(AccountKey, EmailAndUserIdForms) {
  const auto key = account_key_from_identity(QStringLiteral("  Dana.Cohen+law@Example.CO.IL "), std::nullopt);
  ASSERT_TRUE(key);
  EXPECT_EQ(key,
            account_key_from_identity(QStringLiteral("dana.cohen+law@example.co.il"), QStringLiteral("7")));
  EXPECT_TRUE(key->startsWith(QStringLiteral("e_dana.cohen_law_example.co.il_")));
  EXPECT_EQ(*key, QStringLiteral("e_dana.cohen_law_example.co.il_") + key->right(12));
  const QString digest = QString::fromLatin1(
      QCryptographicHash::hash("email:dana.cohen+law@example.co.il", QCryptographicHash::Sha256).toHex());
  EXPECT_TRUE(key->endsWith(digest.left(12)));

  const auto uid = account_key_from_identity(QStringLiteral("not-an-email"), QStringLiteral(" 42 "));
  ASSERT_TRUE(uid);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^u_[0-9a-f]{16}$")).match(*uid).hasMatch());
  EXPECT_EQ(uid, account_key_from_identity(std::nullopt, QStringLiteral("42")));
  EXPECT_FALSE(account_key_from_identity(QStringLiteral(" "), QStringLiteral("  ")));
}

TEST(AccountKey, LongEmailsAreCutButStayDistinct) {
  const QString prefix = QString(60, QLatin1Char('a'));
  const auto a = account_key_from_identity(prefix + QStringLiteral("1@x.org"), std::nullopt);
  const auto b = account_key_from_identity(prefix + QStringLiteral("2@x.org"), std::nullopt);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 63);
  EXPECT_EQ(a->mid(2, 48), QString(48, QLatin1Char('a')));
  EXPECT_NE(*a, *b);
  // Letters outside a-z collapse with their neighbours into one "_".
  EXPECT_TRUE(account_key_from_identity(QStringLiteral("דנה@x.org"), std::nullopt)->startsWith("e__x.org_"));
}

TEST(AccountKey, IdentityFromSessionPayload) {
  using Pair = std::pair<OptText, OptText>;
  EXPECT_EQ(identity_from_session_payload(QJsonValue(QStringLiteral("x"))), Pair());
  EXPECT_EQ(identity_from_session_payload(json(R"({"email":" A@B.com ","user_id":12})")),
            Pair(QStringLiteral("a@b.com"), QStringLiteral("12")));
  EXPECT_EQ(identity_from_session_payload(
                json(R"({"email":"","user_email":"c@d.org","userId":0,"accountId":"x9"})")),
            Pair(QStringLiteral("c@d.org"), QStringLiteral("x9")));
  EXPECT_EQ(identity_from_session_payload(json(R"({"user":{"email":"e@f.net","id":" u-1 "}})")),
            Pair(QStringLiteral("e@f.net"), QStringLiteral("u-1")));
  EXPECT_EQ(identity_from_session_payload(json(R"({"email":17,"user":{"email":"e@f.net"}})")), Pair());
}

TEST(AccountKey, SessionTokenClaims) {
  using Pair = std::pair<OptText, OptText>;
  EXPECT_EQ(email_from_session_token(token_with(R"({"email":"X@Y.com","sub":" 99 "})")),
            Pair(QStringLiteral("x@y.com"), QStringLiteral("99")));
  EXPECT_EQ(email_from_session_token(token_with(R"(["list"])")), Pair());
  EXPECT_EQ(email_from_session_token(QStringLiteral("no-dot")), Pair());
  EXPECT_EQ(email_from_session_token(QStringLiteral("!!!.x")), Pair());
  EXPECT_EQ(email_from_session_token(std::nullopt), Pair());
}

TEST(DataPaths, FoldersUnderTheDataRoot) {
  const QString root = QDir::homePath() + QStringLiteral("/.tolvan-docs");
  EXPECT_EQ(resolve_app_support_base(), root);
  EXPECT_EQ(resolve_database_path(), root + QStringLiteral("/smart_workspace/workspace.db"));
  EXPECT_EQ(resolve_database_path(QStringLiteral("u_1")),
            root + QStringLiteral("/smart_workspace/accounts/u_1/workspace.db"));
  EXPECT_TRUE(QFileInfo(root + QStringLiteral("/smart_workspace/accounts/u_1")).isDir());
  EXPECT_EQ(resolve_work_context_path(), root + QStringLiteral("/work_context.json"));
  EXPECT_EQ(resolve_work_context_path(QStringLiteral("u_1")),
            root + QStringLiteral("/smart_workspace/accounts/u_1/work_context.json"));
  EXPECT_EQ(LocalStore().database_path(), resolve_database_path());
}

TEST(DataPaths, GuestDataMovesToTheFirstAccountOnly) {
  const QString root = resolve_app_support_base();
  const QString data = root + QStringLiteral("/smart_workspace");
  QDir(data + QStringLiteral("/accounts")).removeRecursively();
  QFile::remove(data + QStringLiteral("/workspace.db"));
  {
    LocalStore guest;
    guest.write([](SQLite::Database& db) {
      sql::exec(
          db,
          "INSERT INTO workspaces (workspace_id, document_fingerprint, name, created_at, updated_at)"
          " VALUES ('g', 'fp', 'Guest case', '2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00')");
    });
  }
  QFile context(root + QStringLiteral("/work_context.json"));
  ASSERT_TRUE(context.open(QIODevice::WriteOnly));
  context.write("{}");
  context.close();

  EXPECT_FALSE(maybe_migrate_legacy_workspace(QStringLiteral("__logged_out__")));
  EXPECT_FALSE(maybe_migrate_legacy_workspace(std::nullopt));
  ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/accounts/__logged_out__")));
  EXPECT_TRUE(maybe_migrate_legacy_workspace(QStringLiteral("e_first")));
  EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/workspace.db")));
  EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/work_context.json")));
  EXPECT_TRUE(QFileInfo::exists(data + QStringLiteral("/accounts/e_first/work_context.json")));
  LocalStore moved(resolve_database_path(QStringLiteral("e_first")));
  EXPECT_EQ(moved.read([](SQLite::Database& db) {
    return db.execAndGet("SELECT name FROM workspaces").getString();
  }),
            "Guest case");

  // A new guest database later is not taken by a second account.
  LocalStore().read([](SQLite::Database&) {});
  EXPECT_FALSE(maybe_migrate_legacy_workspace(QStringLiteral("e_second")));
  EXPECT_TRUE(QFileInfo::exists(data + QStringLiteral("/workspace.db")));
}

TEST(DataPaths, GuestDataStillInItsLogMovesWhole) {
  const QString data = resolve_app_support_base() + QStringLiteral("/smart_workspace");
  QDir(data).removeRecursively();
  const QString guest_db = resolve_database_path();
  LocalStore guest;
  guest.read([](SQLite::Database&) {});
  {
    // A writer that closed without emptying its log (an older version, or a crash).
    SQLite::Database raw(QFile::encodeName(guest_db).toStdString(), SQLite::OPEN_READWRITE);
    sqlite3_db_config(raw.getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    insert_case(raw, QStringLiteral("g"), QStringLiteral("Guest case"));
  }
  ASSERT_GT(file_size(guest_db + QStringLiteral("-wal")), 0);

  ASSERT_TRUE(maybe_migrate_legacy_workspace(QStringLiteral("e_first")));
  const QString moved = resolve_database_path(QStringLiteral("e_first"));
  EXPECT_EQ(cases_in_copy_of_file_alone(moved), 1);
  for (const char* suffix : {"", "-wal", "-shm"})
    EXPECT_FALSE(QFileInfo::exists(guest_db + QLatin1String(suffix))) << suffix;
}

TEST(DataPaths, GuestMoveThatCannotTakeItsLogMovesNothing) {
  const QString data = resolve_app_support_base() + QStringLiteral("/smart_workspace");
  QDir(data).removeRecursively();
  LocalStore().write(
      [](SQLite::Database& db) { insert_case(db, QStringLiteral("g"), QStringLiteral("Guest")); });
  const QString guest_db = resolve_database_path();
  // A stale log in the account folder would be replayed into the moved database.
  const QString target_db = data + QStringLiteral("/accounts/e_first/workspace.db");
  ASSERT_TRUE(QDir().mkpath(QFileInfo(target_db).absolutePath()));
  QFile stale(target_db + QStringLiteral("-wal"));
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.write("stale");
  stale.close();

  EXPECT_FALSE(maybe_migrate_legacy_workspace(QStringLiteral("e_first")));
  EXPECT_FALSE(QFileInfo::exists(target_db));
  EXPECT_FALSE(QFileInfo::exists(target_db + QStringLiteral("-shm")));
  EXPECT_EQ(LocalStore().read([](SQLite::Database& db) {
    return db.execAndGet("SELECT name FROM workspaces").getString();
  }),
            "Guest");

  // Once the leftover is gone the move goes through.
  ASSERT_TRUE(QFile::remove(target_db + QStringLiteral("-wal")));
  EXPECT_TRUE(maybe_migrate_legacy_workspace(QStringLiteral("e_first")));
  EXPECT_EQ(cases_in_copy_of_file_alone(target_db), 1);
}

class StoreTransactions : public sw::testing::WorkspaceTest {};

// After every connection of the process has closed, or a large write, or the quit
// step, the database file alone holds every commit.
TEST_F(StoreTransactions, TheDatabaseFileAloneHoldsTheCommittedData) {
  const QString db_path = store().database_path();
  store().write([](SQLite::Database& db) { insert_case(db, QStringLiteral("a"), QStringLiteral("A")); });
  EXPECT_EQ(cases_in_copy_of_file_alone(db_path), 1);
  EXPECT_EQ(file_size(db_path + QStringLiteral("-wal")), 0);

  {
    // While another connection stays open, a write that grows the log past a small
    // size is emptied into the file right after its commit.
    Connection open = store().connect();
    store().write([](SQLite::Database& db) {
      const QString filler(1000, QLatin1Char('x'));
      for (int i = 0; i < 200; ++i)
        insert_case(db, QStringLiteral("big-%1").arg(i), filler + QString::number(i));
    });
    EXPECT_EQ(cases_in_copy_of_file_alone(db_path), 201);

    // A small write waits for the last close, or for the quit step.
    store().write([](SQLite::Database& db) { insert_case(db, QStringLiteral("b"), QStringLiteral("B")); });
    EXPECT_TRUE(LocalStore::checkpoint_all_stores());
    EXPECT_EQ(cases_in_copy_of_file_alone(db_path), 202);
    store().write([](SQLite::Database& db) { insert_case(db, QStringLiteral("c"), QStringLiteral("C")); });
  }
  EXPECT_EQ(cases_in_copy_of_file_alone(db_path), 203);

  // Writers on several threads: whichever closes last empties the log.
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([this, t] {
      for (int i = 0; i < 10; ++i)
        store().write([&](SQLite::Database& db) {
          insert_case(db, QStringLiteral("t%1-%2").arg(t).arg(i), QStringLiteral("T"));
        });
    });
  for (auto& w : writers) w.join();
  EXPECT_EQ(cases_in_copy_of_file_alone(db_path), 243);
}

// A file held by another writer: the first connection gives up once its busy budget
// has passed, however many tries that allows.
TEST_F(StoreTransactions, FirstConnectionGivesUpWithinItsBusyBudget) {
  const QString db_path = store().database_path();
  SQLite::Database holder(QFile::encodeName(db_path).toStdString(),
                          SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  holder.exec("BEGIN EXCLUSIVE");
  holder.exec("CREATE TABLE held (x)");

  LocalStore short_wait(db_path);
  short_wait.set_busy_timeout_ms(300);
  QElapsedTimer timer;
  timer.start();
  try {
    short_wait.connect();
    FAIL() << "connected to a locked file";
  } catch (const SQLite::Exception& e) {
    EXPECT_EQ(e.getErrorCode() & 0xff, SQLITE_BUSY);
  }
  // Counting only the pauses between tries let each try wait its full busy time
  // again: twelve tries of 300 ms here, 200 tries of 5 s at the real budget.
  EXPECT_LT(timer.elapsed(), 2000);

  holder.exec("ROLLBACK");
  Connection db = short_wait.connect();
  EXPECT_EQ(db.execAndGet("PRAGMA busy_timeout").getInt(), 300);
}

TEST_F(StoreTransactions, AFailingBlockLeavesNothingBehind) {
  EXPECT_THROW(store().write([](SQLite::Database& db) {
    sql::exec(db,
              "INSERT INTO workspaces (workspace_id, document_fingerprint, name, created_at, updated_at)"
              " VALUES ('w', 'f', 'n', 't', 't')");
    throw std::runtime_error("stop");
  }),
               std::runtime_error);
  EXPECT_EQ(store().read([](SQLite::Database& db) {
    return db.execAndGet("SELECT COUNT(*) FROM workspaces").getInt();
  }),
            0);
}

TEST_F(StoreTransactions, ConnectionSettings) {
  Connection db = store().connect();
  EXPECT_EQ(db.execAndGet("PRAGMA foreign_keys").getInt(), 1);
  EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
  EXPECT_EQ(db.execAndGet("PRAGMA synchronous").getInt(), 1);  // NORMAL
  EXPECT_EQ(db.execAndGet("PRAGMA busy_timeout").getInt(), 5000);
}

// The reads of one window event share a connection: each still sees what was
// committed before it, a read inside a write sees that write, a read inside a read
// is part of it, a failed read leaves the next one working, other threads keep
// their own connections, and once the scope ends the file alone holds every commit.
TEST_F(StoreTransactions, ReadsOfOneScopeShareAConnectionAndSeeEachCommit) {
  const QString db_path = store().database_path();
  auto count = [this] {
    return store().read([](SQLite::Database& db) {
      return db.execAndGet("SELECT COUNT(*) FROM workspaces").getInt();
    });
  };
  auto handle = [this] {
    return store().read([](SQLite::Database& db) { return reinterpret_cast<quintptr>(db.getHandle()); });
  };
  {
    const LocalStore::ReadScope scope(store());
    EXPECT_EQ(count(), 0);
    const quintptr shared = handle();
    EXPECT_EQ(handle(), shared);

    store().write([](SQLite::Database& db) { insert_case(db, QStringLiteral("a"), QStringLiteral("A")); });
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(store().read([&](SQLite::Database&) { return count(); }), 1);
    store().write([&](SQLite::Database& db) {
      insert_case(db, QStringLiteral("b"), QStringLiteral("B"));
      EXPECT_EQ(count(), 2) << "a read inside a write sees the write";
    });

    EXPECT_THROW(store().read([](SQLite::Database& db) -> int {
      db.execAndGet("SELECT COUNT(*) FROM workspaces");
      throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(handle(), shared);
    // The failed read ended its transaction: the next read is a new one and sees a later write.
    store().write([](SQLite::Database& db) { insert_case(db, QStringLiteral("c"), QStringLiteral("C")); });
    EXPECT_EQ(count(), 3) << "a read after a failed one sees what was committed since";

    quintptr other_thread = 0;
    std::thread([&] { other_thread = handle(); }).join();
    EXPECT_NE(other_thread, shared);
    {
      const LocalStore::ReadScope inner(store());
      EXPECT_EQ(handle(), shared) << "an inner scope uses the outer one's connection";
    }
    EXPECT_EQ(handle(), shared);
  }
  EXPECT_EQ(cases_in_copy_of_file_alone(db_path), 3);
}

// A window's kept read connection is opened once for all its scopes, and again only
// when its scope is another file's, the file was replaced under it, the schema
// changed, or a scope left it inside a transaction (whose old snapshot it would
// otherwise go on reading). It is not counted among the file's connections: the file
// alone holds each commit once the others close, even one committed while it read.
// Another thread's scope opens its own connection.
TEST_F(StoreTransactions, AKeptReadConnectionIsOpenedAgainOnlyWhenItsFileChanges) {
  const QString db_path = store().database_path();
  const LocalStore other_file(path(QStringLiteral("other/workspace.db")));
  LocalStore::KeptReadConnection kept;
  // The cases seen through a scope on the kept connection, and the connections it opened.
  auto look = [&](const LocalStore& s) {
    const std::uint64_t before = LocalStore::connections_opened();
    const LocalStore::ReadScope scope(s, &kept);
    const int cases = s.read(
        [](SQLite::Database& db) { return db.execAndGet("SELECT COUNT(*) FROM workspaces").getInt(); });
    return std::pair{cases, LocalStore::connections_opened() - before};
  };
  auto write_case = [](const LocalStore& s, const QString& id) {
    s.write([&](SQLite::Database& db) { insert_case(db, id, QStringLiteral("Case")); });
  };
  EXPECT_EQ(look(store()), std::pair(0, std::uint64_t{1}));

  struct Row {
    const char* what;
    std::function<void()> change;
    int cases;
    std::uint64_t opened;
  };
  const Row rows[] = {
      {"nothing changed", [] {}, 0, 0},
      {"a case written by another connection", [&] { write_case(store(), QStringLiteral("a")); }, 1, 0},
      {"a case written while it was reading",
       [&] {
         const LocalStore::ReadScope scope(store(), &kept);
         store().read([&](SQLite::Database& db) {
           db.execAndGet("SELECT COUNT(*) FROM workspaces");
           write_case(store(), QStringLiteral("b"));
         });
       },
       2, 0},
      {"a scope that left it inside a transaction",
       [&] {
         const LocalStore::ReadScope scope(store(), &kept);
         sqlite3* handle = store().read([](SQLite::Database& db) { return db.getHandle(); });
         sqlite3_exec(handle, "BEGIN; SELECT COUNT(*) FROM workspaces;", nullptr, nullptr, nullptr);
         write_case(store(), QStringLiteral("c"));
       },
       3, 1},
      {"a scope of another file", [&] { EXPECT_EQ(look(other_file).second, 1u); }, 3, 1},
      {"the file replaced by another holding one case",
       [&] {
         const QString fresh = path(QStringLiteral("fresh.db"));
         write_case(LocalStore(fresh), QStringLiteral("only"));
         for (const char* side : {"-wal", "-shm"}) QFile::remove(fresh + QLatin1String(side));
         ASSERT_EQ(std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(db_path).constData()),
                   0);
       },
       1, 1},
      {"a table added by another program",
       [&] {
         SQLite::Database db(QFile::encodeName(db_path).toStdString(), SQLite::OPEN_READWRITE);
         db.exec("CREATE TABLE added_later (x)");
       },
       1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.change();
    EXPECT_EQ(look(store()), std::pair(row.cases, row.opened));
    EXPECT_EQ(cases_in_copy_of_file_alone(db_path), row.cases);
  }

  sqlite3* kept_handle = nullptr;
  {
    const LocalStore::ReadScope scope(store(), &kept);
    store().read([&](SQLite::Database& db) { kept_handle = db.getHandle(); });
  }
  sqlite3* other_thread = nullptr;
  std::thread([&] {
    const LocalStore::ReadScope scope(store(), &kept);
    store().read([&](SQLite::Database& db) { other_thread = db.getHandle(); });
  }).join();
  EXPECT_NE(other_thread, kept_handle);
  EXPECT_EQ(look(store()).second, 0u) << "another thread's scope took the kept connection";
}
