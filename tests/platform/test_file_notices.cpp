#include <gtest/gtest.h>
#include <stdio.h>

#include <QFile>
#include <functional>

#include "platform/file_notices.h"
#include "support/event_loop.h"
#include "support/temp_folder.h"

namespace {

void append(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::Append));
  f.write(bytes);
}

}  // namespace

// A name keeps giving notices after its file is replaced by a rename (a restore, a
// sync of the folder) and once a file that was not there at first is made (a
// database's log): a watch set once would hold the old file, or nothing.
TEST(FileNotices, FollowTheNamesToTheirNewFiles) {
  testsupport::TempFolder tmp;
  int notices = 0;
  platform::FileNotices watch([&] { ++notices; });
  const QString database = tmp.write("case.db", "one");
  const QString log = tmp.file("case.db-wal");
  watch.watch({database, log});
  QFile held(database);

  struct Row {
    const char* what;
    std::function<void()> before;
    QString written;
  };
  const Row rows[] = {
      {"the file as it was", [] {}, database},
      {"replaced by a rename while open (a database's connection holds it)",
       [&] {
         ASSERT_TRUE(held.open(QIODevice::ReadOnly));
         const QString fresh = tmp.write("fresh.db", "two");
         ASSERT_EQ(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(database).constData()),
                   0);
       },
       database},
      {"made after the watch began", [&] { tmp.write("case.db-wal", "log"); }, log},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.before();
    testsupport::drain();  // the notices of the step itself
    watch.rewatch();
    testsupport::drain();
    const int before = notices;
    append(row.written, "more");
    EXPECT_TRUE(testsupport::wait_until([&] { return notices > before; }, 30000));
  }
}
