// What the window knows of its document's file: whether another program put
// other bytes there since it was read. New times at the same size are looked
// into by the bytes, once for each status: the window looks at every change in
// the file's folder, and a large file must not be read again each time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QEventLoop>
#include <QFile>
#include <optional>
#include <utility>
#include <vector>

#include "controllers/pdf/file_stamp.h"
#include "support/temp_folder.h"

using testsupport::TempFolder;

namespace {

// The bytes this process (or this thread alone) has read so far, page cache or not.
qint64 bytes_read(bool this_thread = false) {
  QFile io(this_thread ? QStringLiteral("/proc/thread-self/io") : QStringLiteral("/proc/self/io"));
  if (!io.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : io.readAll().split('\n'))
    if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
  return -1;
}

enum class Change { ModeChanged, TimeChanged, SameBytesWritten, OtherBytesSameSizeAndTime, Longer };

void change(const QString& path, Change how, const QByteArray& ours) {
  const QByteArray name = QFile::encodeName(path);
  struct stat before {};
  ASSERT_EQ(::stat(name.constData(), &before), 0);
  if (how == Change::ModeChanged) {
    ASSERT_EQ(::chmod(name.constData(), 0600), 0);
    return;
  }
  QByteArray theirs = ours;
  if (how == Change::OtherBytesSameSizeAndTime)
    theirs[theirs.size() / 2] = char(theirs[theirs.size() / 2] ^ 1);
  if (how == Change::Longer) theirs.append("more");
  if (how != Change::TimeChanged) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(theirs), theirs.size());
    file.close();
  }
  // Set back to the nanosecond (cp -p, rsync -t), or a later time (touch).
  struct timespec time = before.st_mtim;
  if (how == Change::TimeChanged || how == Change::SameBytesWritten) time.tv_sec += 7;
  const struct timespec times[2] = {time, time};
  ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
}

}  // namespace

TEST(FileStamp, NewTimesAreLookedIntoOnceAndOnlyOtherBytesCountAsChanged) {
  struct Case {
    const char* name;
    Change how;
    bool changed;
    bool reads;  // the first look reads the file
  };
  const std::vector<Case> cases = {
      {"mode changed", Change::ModeChanged, false, true},
      {"time changed, same bytes", Change::TimeChanged, false, true},
      {"same bytes written again", Change::SameBytesWritten, false, true},
      {"other bytes, same size and time", Change::OtherBytesSameSizeAndTime, true, true},
      {"longer", Change::Longer, true, false},
  };
  TempFolder tmp;
  QByteArray ours(4 << 20, Qt::Uninitialized);
  for (qsizetype i = 0; i < ours.size(); ++i) ours[i] = char((i * 131) >> 7);
  for (const auto& [in_place, looked_from_timer] :
       std::vector<std::pair<bool, bool>>{{false, false}, {true, false}, {false, true}, {true, true}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (in_place ? ", a document reading it in place" : ", the file") +
                   (looked_from_timer ? ", looked at from the window's timer" : ""));
      const QString path = tmp.write(QStringLiteral("doc.pdf"), ours);
      std::shared_ptr<const pdf::Source> source;
      if (in_place) {
        source = pdf::Source::read_file(path, 0);
        ASSERT_TRUE(source->in_place());
      }
      const FileStamp stamp = in_place ? FileStamp::of_source(path, source) : FileStamp::take(path);
      QFuture<QString> digest = stamp.digest;
      ASSERT_FALSE(digest.result().isEmpty());
      change(path, c.how, ours);

      const qint64 at_first = bytes_read();
      if (looked_from_timer) {
        // The window's look: nothing is read on its thread, the answer comes back to it.
        QObject window;
        QEventLoop loop;
        std::optional<bool> answer;
        const qint64 on_thread = bytes_read(true);
        stamp.look_on_disk(path, &window, [&](bool changed) {
          answer = changed;
          loop.quit();
        });
        const qint64 read_here = bytes_read(true) - on_thread;
        if (!answer) loop.exec();
        EXPECT_LT(read_here, ours.size() / 4) << "read on the window's thread";
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, c.changed);
      } else {
        EXPECT_EQ(stamp.changed_on_disk(path), c.changed);
      }
      const qint64 at_second = bytes_read();
      EXPECT_EQ(stamp.changed_on_disk(path), c.changed) << "looked at twice";
      const qint64 at_end = bytes_read();
      EXPECT_EQ(at_second - at_first >= ours.size(), c.reads) << at_second - at_first << " bytes read";
      EXPECT_LT(at_end - at_second, ours.size() / 4) << "the second look read the file again";
      if (source) {
        // The document reads on past the same bytes, and stops at others.
        EXPECT_EQ(source->intact(), !c.changed);
      }
      QFile::remove(path);
    }
  }
}
