// Cloud placeholder access: which files pass at once, how long the others are
// waited for, and which CLOUD_ONLY message they end with.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/cloud_probe.h"
#include "platform/errors.h"
#include "support/temp_folder.h"
#include "utils/file_access.h"

using platform::DownloadNeed;
using testsupport::TempFolder;
using utils::LocalFileAccess;

namespace {

// Fixture that runs LocalFileAccess against a fake clock and a fake cloud probe, so the waits are
// counted in fake time. Member order matters: each seam refers to the fake declared just above it,
// and reverse destruction removes the seam before that fake.
class FileAccessTest : public ::testing::Test {
 protected:
  platform::FakeClock clock;
  platform::ScopedSeam<platform::Clock> clock_seam{clock};
  platform::FakeCloudProbe probe;
  platform::ScopedSeam<platform::CloudProbe> probe_seam{probe};
  TempFolder tmp;
  LocalFileAccess access;
  int reads = 0;

  // Reads that give nothing until the fake clock reaches `arrive_ms` (never when negative).
  void placeholder_reads(qint64 arrive_ms = -1) {
    // Taken when the reader is installed, so arrive_ms counts from this call and not from the
    // clock's zero. With 1000, a read at 999 ms is empty and one at 1000 ms gives up to 4 bytes.
    const qint64 start = clock.monotonic_ms();
    access.read_sample = [this, start, arrive_ms](const QString&, qint64 n) {
      ++reads;
      if (arrive_ms >= 0 && clock.monotonic_ms() - start >= arrive_ms)
        return QByteArray(int(std::min<qint64>(n, 4)), 'x');
      return QByteArray();
    };
  }
  // Returns the message of the cloud error that prepare must throw. Any other exception type
  // escapes and fails the test; no exception records a failure and returns an empty string.
  QString expect_cloud_error(const QString& path) {
    try {
      access.prepare(path);
    } catch (const CloudFileNotAvailableError& e) {
      EXPECT_TRUE(utils::is_cloud_unavailable_error(e));
      return e.message();
    }
    ADD_FAILURE() << "no cloud error";
    return {};
  }
};

}  // namespace

TEST_F(FileAccessTest, LocalFilePassesAfterOneRead) {
  const QString path = tmp.write("a.pdf", "%PDF-1.4");
  // A copy of the reader is kept because the replacement calls it; going through
  // access.read_sample there would recurse.
  const auto real_read = access.read_sample;
  access.read_sample = [&](const QString& p, qint64 n) {
    ++reads;
    EXPECT_EQ(n, 1024);
    return real_read(p, n);
  };
  access.prepare(path);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(clock.sleep_calls(), 0);
  EXPECT_EQ(probe.calls(), 0);
}

TEST_F(FileAccessTest, MissingOrUnreadableFailAtOnce) {
  for (const QString& bad : {tmp.file("nope.pdf"), tmp.mkdir("dir.pdf"), QString()}) {
    try {
      access.prepare(bad);
      ADD_FAILURE() << bad.toStdString();
    } catch (const FileNotFoundError& e) {
      EXPECT_EQ(e.message(), "File not found: " + bad);
    }
  }
  const QString path = tmp.write("locked.pdf", "%PDF");
  // Replacing the check keeps the result independent of the permissions of the account running the
  // test.
  access.can_read = [](const QString&) { return false; };
  try {
    access.prepare(path);
    ADD_FAILURE();
  } catch (const PermissionError& e) {
    EXPECT_EQ(e.message(), "Unable to read file: " + path);
  }
  EXPECT_EQ(clock.sleep_calls(), 0);
}

TEST_F(FileAccessTest, WaitsAndMessagesFollowTheCloudVerdict) {
  struct Case {
    const char* name;
    QByteArray content;
    DownloadNeed need;
    bool attribute;
    qint64 wait_ms;
    const char* message;
  };
  const char* finder = "CLOUD_ONLY: Download this file in Finder (iCloud) before opening.";
  const char* other = "CLOUD_ONLY: File is empty or not downloaded from cloud storage.";
  // The attribute counts only when the verdict is Undetermined: with No it is set, yet the wait
  // stays at 2500. An empty file gets the long wait even with No.
  const std::vector<Case> cases = {
      {"empty file", "", DownloadNeed::No, false, 8000, finder},
      {"system says download", "bytes", DownloadNeed::Yes, false, 8000, finder},
      {"undetermined with attribute", "bytes", DownloadNeed::Undetermined, true, 8000, finder},
      {"not a cloud item", "bytes", DownloadNeed::No, true, 2500, other},
      {"undetermined, no attribute", "bytes", DownloadNeed::Undetermined, false, 2500, other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = tmp.write(QString("f%1.pdf").arg(c.wait_ms), c.content);
    probe.set_need(c.need);
    probe.set_cloud_attribute(c.attribute);
    // Every sample comes back empty in all cases, so only the file's real content sets the first
    // case apart from the last.
    placeholder_reads();
    // The clock is shared by all cases and its total keeps growing, so each wait is measured as a
    // difference.
    const qint64 before = clock.slept_ms();
    EXPECT_EQ(expect_cloud_error(path), c.message);
    const qint64 waited = clock.slept_ms() - before;
    EXPECT_GE(waited, c.wait_ms);
    EXPECT_LT(waited, c.wait_ms + LocalFileAccess::RETRY_PAUSE_MS + 1);  // one pause may overrun
  }
}

TEST_F(FileAccessTest, WithoutPlaceholdersNothingIsWaitedFor) {
  // Linux: an empty or unreadable file stays so; its reader reports it.
  probe.set_has_placeholders(false);
  for (const QByteArray& content : {QByteArray(), QByteArray("bytes")}) {
    const QString path = tmp.write("f.pdf", content);
    placeholder_reads();
    // Must return normally although no read ever gives bytes; a cloud error here would fail the
    // test.
    access.prepare(path);
  }
  EXPECT_EQ(clock.sleep_calls(), 0);
  EXPECT_FALSE(platform::LinuxCloudProbe().has_placeholders());
}

TEST_F(FileAccessTest, BytesArrivingDuringTheWaitPass) {
  const QString path = tmp.write("late.pdf", "");
  placeholder_reads(1000);
  access.prepare(path);
  EXPECT_GE(clock.slept_ms(), 1000);
  // The upper bound shows that waiting ends soon after the bytes arrive, instead of using up the
  // 8000 ms an empty file is allowed.
  EXPECT_LT(clock.slept_ms(), 2000);
}

TEST_F(FileAccessTest, LocalBytesProbe) {
  EXPECT_TRUE(utils::file_has_local_bytes(tmp.write("a", "x")));
  EXPECT_FALSE(utils::file_has_local_bytes(tmp.write("b", "")));
  EXPECT_FALSE(utils::file_has_local_bytes(tmp.file("missing")));
  // Recognition works from the message text, even mid-message in a plain RuntimeError; the word
  // "cloud" alone is not enough.
  EXPECT_TRUE(utils::is_cloud_unavailable_error(RuntimeError("wrapped: CLOUD_ONLY: x")));
  EXPECT_FALSE(utils::is_cloud_unavailable_error(RuntimeError("cloud")));
}
