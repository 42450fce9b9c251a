// The service's database file: a damaged one is refused at start and left as
// it was; the write-ahead log does not keep its peak size.
#include <SQLiteCpp/SQLiteCpp.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include "platform/errors.h"
#include "service_fixture.h"

using service_test::ServiceTest;

namespace {

// An unopenable file gives an empty array, which no readable file can: SHA-256 yields 32 bytes
// even for empty content.
QByteArray digest_of(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Overwrites bytes of the file at offset.
void overwrite(const QString& path, qint64 offset, const QByteArray& bytes) {
  // ReadWrite does not truncate, so the bytes outside the overwritten range stay as copied.
  // Closing the file on return flushes the damage before the caller takes its digest.
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.seek(offset));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

}  // namespace

TEST_F(ServiceTest, ADamagedDatabaseIsRefusedAtStartAndLeftAsItWas) {
  service_.reset();
  start_service(nullptr, [](tolvan_service::ServiceConfig& config) { config.sign_in_burst = 1000; });
  for (int i = 0; i < 20; ++i) register_account(QStringLiteral("user%1@example.com").arg(i), "password 1");
  const QString good = service_->data_dir() + "/service.db";
  // The cases copy service.db alone. With the service stopped, SQLite's last connection has moved
  // the write-ahead log into that file as it closed.
  service_.reset();
  int page_size = 0;
  {
    SQLite::Database db(QFile::encodeName(good).toStdString());
    page_size = db.execAndGet("PRAGMA page_size").getInt();
  }
  QByteArray garble(page_size, '\0');
  // A fixed pattern keeps a failure repeatable: 7, 138, 13 and so on, going through the 256 byte
  // values before it repeats.
  for (int i = 0; i < page_size; ++i) garble[i] = static_cast<char>((i * 131 + 7) & 0xff);
  struct Case {
    const char* name;
    qint64 offset;
    QByteArray bytes;
  };
  // Pages count from offset 0, so the zeroed page is the third and the garbled one the second.
  // Both leave the header on the first page intact; the last case wipes just the 100 bytes of that
  // header.
  const QList<Case> cases = {
      {"zeroed page", 2LL * page_size, QByteArray(page_size, '\0')},
      {"garbled page", 1LL * page_size, garble},
      {"zeroed header", 0, QByteArray(100, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString dir = data_.path() + "/" + QString::fromLatin1(c.name).replace(' ', '_');
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString path = dir + "/service.db";
    ASSERT_TRUE(QFile::copy(good, path));
    overwrite(path, c.offset, c.bytes);
    // Taken after the damage, so the later comparison shows whether the refused start itself wrote
    // to the file.
    const QByteArray before = digest_of(path);
    try {
      start_service(nullptr, [&](tolvan_service::ServiceConfig& config) { config.data_dir = dir; });
      ADD_FAILURE() << "a damaged database was opened";
    } catch (const RuntimeError& e) {
      EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
      EXPECT_TRUE(e.message().contains("damaged")) << e.message().toStdString();
      EXPECT_TRUE(e.message().contains("recover")) << e.message().toStdString();
    }
    // Stopped before the second digest, so a write made on closing would show up too.
    service_.reset();
    EXPECT_EQ(digest_of(path), before);
    EXPECT_FALSE(QFile::exists(path + "-wal"));
  }
  // The undamaged file still starts.
  start_service(nullptr,
                [&](tolvan_service::ServiceConfig& config) { config.data_dir = QFileInfo(good).path(); });
  EXPECT_EQ(sign_in("user3@example.com", "password 1").isEmpty(), false);
}

TEST_F(ServiceTest, TheWriteAheadLogIsCutBackWhenIdle) {
  service_.reset();
  start_service(nullptr, [](tolvan_service::ServiceConfig& config) { config.idle_checkpoint_ms = 30; });
  const QString wal = service_->data_dir() + "/service.db-wal";
  QJsonArray events;
  for (int i = 0; i < 200; ++i) events.append(QJsonObject{{"event_name", QStringLiteral("event_%1").arg(i)}});
  for (int i = 0; i < 5; ++i) ASSERT_EQ(post_json("/api/analytics/events", {{"events", events}}).status, 200);
  // The log must still exist with size 0 while the service runs. A new QFileInfo for each poll
  // avoids a cached size.
  EXPECT_TRUE(service_test::wait_until([&] { return QFile::exists(wal) && QFileInfo(wal).size() == 0; }))
      << QFileInfo(wal).size();
  // Nothing was lost by it.
  SQLite::Database db(QFile::encodeName(service_->data_dir() + "/service.db").toStdString());
  // Five posts of 200 events make 1000.
  EXPECT_EQ(db.execAndGet("SELECT SUM(event_count) FROM analytics_counts").getInt(), 1000);
}
