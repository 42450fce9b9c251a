#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/disk_full.h"
#include "platform/errors.h"
#include "platform/private_temp_dir.h"
#include "support/full_disk.h"
#include "support/temp_folder.h"

using namespace platform;
using testsupport::TempFolder;

namespace {

unsigned mode_of(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// Names in the folder other than the ones the test made: leftovers of a failed write.
QStringList leftovers(const QString& folder, const QStringList& expected) {
  QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  for (const QString& e : expected) names.removeAll(e);
  return names;
}

}  // namespace

TEST(AtomicFile, WritesAndReplacesWithTheGivenMode) {
  TempFolder dir;
  const QString path = dir.file(QStringLiteral("session.json"));
  write_file_atomic(path, "{}", 0600);
  EXPECT_EQ(dir.read(QStringLiteral("session.json")), QByteArray("{}"));
  EXPECT_EQ(mode_of(path), 0600u);

  // Replacing a world-readable file still leaves an owner-only one.
  const QString settings = dir.write(QStringLiteral("settings.json"), "old");
  ::chmod(QFile::encodeName(settings).constData(), 0644);
  write_file_atomic(settings, "new", 0600);
  EXPECT_EQ(dir.read(QStringLiteral("settings.json")), QByteArray("new"));
  EXPECT_EQ(mode_of(settings), 0600u);

  write_file_atomic(dir.file(QStringLiteral("plain.txt")), QByteArray());
  EXPECT_EQ(mode_of(dir.file(QStringLiteral("plain.txt"))), 0644u);
  EXPECT_EQ(leftovers(dir.path(), {"session.json", "settings.json", "plain.txt"}), QStringList());

  QByteArray read;
  EXPECT_TRUE(read_file(settings, read));
  EXPECT_EQ(read, QByteArray("new"));
  EXPECT_FALSE(read_file(dir.file(QStringLiteral("missing")), read));

  // Without the fsyncs the file is still replaced whole, with its mode.
  const QString queue = dir.write(QStringLiteral("queue.json"), "old");
  ::chmod(QFile::encodeName(queue).constData(), 0644);
  write_file_atomic(queue, "quick", 0600, Durability::Unsynced);
  EXPECT_EQ(dir.read(QStringLiteral("queue.json")), QByteArray("quick"));
  EXPECT_EQ(mode_of(queue), 0600u);
  EXPECT_EQ(leftovers(dir.path(), {"session.json", "settings.json", "plain.txt", "queue.json"}),
            QStringList());
}

TEST(AtomicFile, FailedRenameLeavesTheTargetAndNoTemporaryFile) {
  TempFolder dir;
  // A non-empty folder where the file should go: the final rename fails.
  dir.write(QStringLiteral("target.pdf/inside"), "x");
  EXPECT_THROW(write_file_atomic(dir.file(QStringLiteral("target.pdf")), "data"), TolvanError);
  EXPECT_EQ(leftovers(dir.path(), {"target.pdf"}), QStringList());
  EXPECT_THROW(write_file_atomic(dir.file(QStringLiteral("target.pdf")), "data", 0644, Durability::Unsynced),
               TolvanError);
  EXPECT_EQ(leftovers(dir.path(), {"target.pdf"}), QStringList());
  EXPECT_EQ(dir.read(QStringLiteral("target.pdf/inside")), QByteArray("x"));
}

TEST(AtomicFile, FailedWriteLeavesTheOldContentAndNoTemporaryFile) {
  TempFolder dir;
  const QString path = dir.write(QStringLiteral("doc.pdf"), "original");
  // A file-size limit makes the write itself fail (chmod cannot stop root).
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  bool threw = false;
  try {
    write_file_atomic(path, QByteArray(64 * 1024, 'x'));
  } catch (const TolvanError& e) {
    threw = true;
    EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_TRUE(threw);
  EXPECT_EQ(dir.read(QStringLiteral("doc.pdf")), QByteArray("original"));
  EXPECT_EQ(leftovers(dir.path(), {"doc.pdf"}), QStringList());
}

// A write that runs out of space says so, with the file, its folder, how much
// it needs (the whole file, also when it is copied in chunks) and how much was
// free for it (not what is left once its own partial file took the rest), so
// the window can tell it in the user's language; the old file stays whole and
// no temporary is left.
TEST(AtomicFile, AFullDiskIsToldWithTheFileItsFolderAndHowMuch) {
  constexpr qint64 chunk = 1 << 20;
  struct Case {
    const char* name;
    qint64 room;  // free before the write; -1: the kernel's full device
    qint64 size;
    bool in_chunks;  // a copy written a chunk at a time, its whole size told first
  };
  const Case cases[] = {
      {"one buffer", 1000, 64 * 1024, false},
      {"a conversion's copy in chunks", 292 * 1024, 1950000, true},
      {"the kernel's full device", -1, 64 * 1024, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const QString path = dir.write(QStringLiteral("doc.pdf"), "original");
    const QByteArray data(c.size, 'x');
    try {
      if (c.room < 0) {
        // Every write to /dev/full fails as a full disk's do.
        AtomicFileWriter writer(path);
        const int device = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (device < 0) GTEST_SKIP() << "no /dev/full here";
        ASSERT_GE(::dup2(device, writer.fd()), 0);
        ::close(device);
        writer.write(data);
      } else if (c.in_chunks) {
        testsupport::FullDisk disk(dir.path(), c.room);
        AtomicFileWriter writer(path, 0644);
        writer.expect_size(data.size());
        for (qint64 at = 0; at < data.size(); at += chunk) writer.write(data.mid(at, chunk));
        writer.commit();
      } else {
        testsupport::FullDisk disk(dir.path(), c.room);
        write_file_atomic(path, data);
      }
      ADD_FAILURE() << "the write went through";
    } catch (const DiskFullError& e) {
      EXPECT_EQ(e.file(), QStringLiteral("doc.pdf"));
      EXPECT_EQ(e.folder(), QFileInfo(path).absolutePath());
      if (c.room < 0) {
        EXPECT_GE(e.needed(), data.size());
        EXPECT_GE(e.free_bytes(), 0);
      } else {
        EXPECT_EQ(e.needed(), data.size());
        EXPECT_EQ(e.free_bytes(), c.room);
      }
      EXPECT_TRUE(e.message().contains(QStringLiteral("Not enough space to save doc.pdf in ")))
          << e.message().toStdString();
    }
    EXPECT_EQ(dir.read(QStringLiteral("doc.pdf")), QByteArray("original"));
    EXPECT_EQ(leftovers(dir.path(), {"doc.pdf"}), QStringList());
  }
}

TEST(AtomicFile, MissingFolderIsFileNotFoundAndReplaceFileMoves) {
  TempFolder dir;
  EXPECT_THROW(write_file_atomic(dir.file(QStringLiteral("no/such/folder/f.json")), "x"), FileNotFoundError);

  const QString a = dir.write(QStringLiteral("a.tmp.pdf"), "new");
  const QString b = dir.write(QStringLiteral("b.pdf"), "old");
  replace_file(a, b);
  EXPECT_EQ(dir.read(QStringLiteral("b.pdf")), QByteArray("new"));
  EXPECT_FALSE(QFile::exists(a));
  EXPECT_THROW(replace_file(a, b), FileNotFoundError);
}

namespace {

unsigned umask_now() {
  const mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

// The hidden temporary names of a target in its folder.
QStringList temporaries(const QString& folder, const QString& target_name) {
  return QDir(folder).entryList({"." + target_name + ".tmp-*"},
                                QDir::AllEntries | QDir::Hidden | QDir::System);
}

}  // namespace

TEST(AtomicFileWriter, WritesUnderAHiddenOwnerOnlyNameUntilCommit) {
  TempFolder dir;
  const QString target = dir.file(QStringLiteral("doc.pdf"));
  {
    AtomicFileWriter writer(target);
    const QFileInfo temp(writer.temp_path());
    EXPECT_EQ(temp.absolutePath(), QFileInfo(target).absolutePath());
    EXPECT_TRUE(temp.fileName().startsWith(QStringLiteral(".doc.pdf.tmp-")));
    EXPECT_EQ(mode_of(writer.temp_path()), 0600u);
    writer.write("partial");
    EXPECT_FALSE(QFile::exists(target));
  }  // dropped without commit: gone
  EXPECT_EQ(temporaries(dir.path(), "doc.pdf"), QStringList());

  AtomicFileWriter first(target);
  first.write("one");
  first.commit();
  EXPECT_EQ(dir.read(QStringLiteral("doc.pdf")), QByteArray("one"));
  EXPECT_EQ(mode_of(target), 0666u & ~umask_now());

  // Replacing keeps the target's permission.
  ::chmod(QFile::encodeName(target).constData(), 0640);
  AtomicFileWriter second(target);
  second.write("two");
  second.commit(Durability::Unsynced);
  EXPECT_EQ(dir.read(QStringLiteral("doc.pdf")), QByteArray("two"));
  EXPECT_EQ(mode_of(target), 0640u);
  EXPECT_EQ(temporaries(dir.path(), "doc.pdf"), QStringList());
}

// A killed writer leaves its temporary file; the next writer of the same
// target removes it, but never one a live writer holds, a link, or the
// temporaries of another target.
TEST(AtomicFileWriter, StaleTemporariesOfTheTargetAreRemoved) {
  TempFolder dir;
  const QString target = dir.file(QStringLiteral("doc.pdf"));
  const QString victim = dir.write(QStringLiteral("victim.txt"), "keep");
  dir.write(QStringLiteral(".doc.pdf.tmp-Ab12Cd"), "left by a killed save");
  dir.write(QStringLiteral(".other.pdf.tmp-Ab12Cd"), "another target's");
  dir.write(QStringLiteral(".doc.pdf.tmp-toolongname"), "not ours");
  dir.write(QStringLiteral(".doc.pdf.part-Pq4R5s"), "left by a killed Word conversion of earlier versions");
  ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(),
                      QFile::encodeName(dir.file(QStringLiteral(".doc.pdf.tmp-LnK001"))).constData()),
            0);
  AtomicFileWriter live(target);

  EXPECT_EQ(remove_stale_temporaries(target), 2);
  EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral(".doc.pdf.part-Pq4R5s"))));
  QStringList left = temporaries(dir.path(), "doc.pdf");
  left.sort();
  QStringList expected{QFileInfo(live.temp_path()).fileName(), ".doc.pdf.tmp-LnK001",
                       ".doc.pdf.tmp-toolongname"};
  expected.sort();
  EXPECT_EQ(left, expected);
  EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral(".other.pdf.tmp-Ab12Cd"))));
  EXPECT_EQ(dir.read(QStringLiteral("victim.txt")), QByteArray("keep"));
  live.write("done");
  live.commit();
  EXPECT_EQ(dir.read(QStringLiteral("doc.pdf")), QByteArray("done"));
}

namespace {

// Runs a sweep of the folder once, right after a writer made its temporary and
// before it could lock it: a folder sync or another writer that came just then.
class SweepOnCreate : public FileWrites {
 public:
  explicit SweepOnCreate(std::function<int()> sweep) : sweep_(std::move(sweep)) {}
  int create_temporary(char* path_template) override {
    const int fd = FileWrites::create_temporary(path_template);
    if (fd >= 0 && !swept_) {
      swept_ = true;
      removed_ = sweep_();
    }
    return fd;
  }
  int removed() const { return removed_; }

 private:
  std::function<int()> sweep_;
  bool swept_ = false;
  int removed_ = 0;
};

}  // namespace

// The sweep takes the unlocked new file for a killed write's leftover; the write
// still lands, under a temporary of its own, and leaves nothing behind.
TEST(AtomicFileWriter, ASweepBeforeTheTemporaryIsHeldLosesNoWrite) {
  struct Case {
    const char* sweep;
    std::function<int(const QString& folder, const QString& target)> run;
  } cases[] = {
      {"the folder's",
       [](const QString& folder, const QString&) { return remove_stale_temporaries_in(folder); }},
      {"the target's",
       [](const QString&, const QString& target) { return remove_stale_temporaries(target); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sweep);
    TempFolder dir;
    const QString target = dir.file(QStringLiteral("doc.pdf"));
    SweepOnCreate sweep([&] { return c.run(dir.path(), target); });
    {
      ScopedSeam<FileWrites> seam(sweep);
      write_file_atomic(target, "saved");
    }
    EXPECT_EQ(sweep.removed(), 1);
    EXPECT_EQ(dir.read(QStringLiteral("doc.pdf")), QByteArray("saved"));
    EXPECT_EQ(leftovers(dir.path(), {QStringLiteral("doc.pdf")}), QStringList());
  }
}

// A document reached through a symbolic link (relative, absolute, or a chain)
// is saved into the file the link names; the link stays a link, and the
// temporary file lives and dies beside the real file.
TEST(AtomicFileWriter, WritesThroughSymbolicLinksAndKeepsThem) {
  struct Case {
    const char* name;
    QList<QPair<QString, QString>> links;  // (link inside the folder, its text); ABS is the folder
  };
  const Case cases[] = {
      {"relative link", {{"links/doc.pdf", "../real/doc.pdf"}}},
      {"absolute link", {{"links/doc.pdf", "ABS/real/doc.pdf"}}},
      {"chain of links", {{"links/doc.pdf", "hop.pdf"}, {"links/hop.pdf", "../real/doc.pdf"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    dir.mkdir(QStringLiteral("links"));
    const QString real = dir.write(QStringLiteral("real/doc.pdf"), "old");
    ::chmod(QFile::encodeName(real).constData(), 0640);
    const QString link = dir.file(QStringLiteral("links/doc.pdf"));
    for (const auto& [at, text] : c.links) {
      const QString target = QString(text).replace(QStringLiteral("ABS"), dir.path());
      ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(dir.file(at)).constData()),
                0);
    }
    EXPECT_EQ(resolve_link_target(link), QFileInfo(real).absoluteFilePath());

    // A stale temporary of the real file is cleaned where the real file lives.
    dir.write(QStringLiteral("real/.doc.pdf.tmp-Ab12Cd"), "left by a killed save");
    EXPECT_EQ(remove_stale_temporaries(link), 1);

    AtomicFileWriter writer(link);
    EXPECT_EQ(QFileInfo(writer.temp_path()).absolutePath(), QFileInfo(real).absolutePath());
    writer.write("new");
    writer.commit();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(dir.read(QStringLiteral("real/doc.pdf")), QByteArray("new"));
    EXPECT_EQ(mode_of(real), 0640u);
    EXPECT_EQ(temporaries(dir.file("real"), "doc.pdf"), QStringList());
    EXPECT_EQ(leftovers(dir.file("links"), {"doc.pdf", "hop.pdf"}), QStringList());

    write_file_atomic(link, "again");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(dir.read(QStringLiteral("real/doc.pdf")), QByteArray("again"));
  }
}

namespace {

// A folder in which no file may be made (a read-only folder; root may make
// one anywhere, so the refusal is stood in).
class FolderRefuses : public FileWrites {
 public:
  int create_temporary(char*) override {
    errno = EACCES;
    return -1;
  }
};

}  // namespace

// A file the user may not write is never replaced (a rename needs only the
// folder's leave): the writer refuses it, naming the path as it was given,
// and the file keeps its bytes and its mode. So does a folder where no file
// may be made.
TEST(AtomicFileWriter, AFileThatMayNotBeWrittenIsKept) {
  enum class How { ReadOnlyFile, ThroughALink, MadeReadOnlyWhileWritten, ReadOnlyFolder };
  struct Case {
    const char* name;
    How how;
    unsigned mode;
  };
  const Case cases[] = {
      {"a read-only file", How::ReadOnlyFile, 0444},
      {"a file nobody may write", How::ReadOnlyFile, 0500},
      {"a read-only file reached through a link", How::ThroughALink, 0444},
      {"made read-only while it was written", How::MadeReadOnlyWhileWritten, 0444},
      {"a folder where no file may be made", How::ReadOnlyFolder, 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const QString real = dir.write(QStringLiteral("doc.pdf"), "original");
    const QByteArray name = QFile::encodeName(real);
    ASSERT_EQ(::chmod(name.constData(), c.how == How::MadeReadOnlyWhileWritten ? 0644 : c.mode), 0);
    QString asked = real;
    if (c.how == How::ThroughALink) {
      asked = dir.file(QStringLiteral("link.pdf"));
      ASSERT_EQ(::symlink(name.constData(), QFile::encodeName(asked).constData()), 0);
    }
    FolderRefuses refuses;
    std::optional<ScopedSeam<FileWrites>> seam;
    if (c.how == How::ReadOnlyFolder) seam.emplace(refuses);
    try {
      AtomicFileWriter writer(asked);
      writer.write("new bytes");
      ASSERT_EQ(::chmod(name.constData(), c.mode), 0);
      writer.commit();
      ADD_FAILURE() << "replaced";
    } catch (const ReadOnlyError& e) {
      EXPECT_EQ(e.path(), asked);
      EXPECT_EQ(e.folder(), c.how == How::ReadOnlyFolder);
      EXPECT_TRUE(e.message().contains(asked)) << e.message().toStdString();
    }
    if (c.how != How::ReadOnlyFolder) {
      EXPECT_THROW(write_file_atomic(asked, "new bytes", 0644), ReadOnlyError);
    }
    EXPECT_EQ(dir.read(QStringLiteral("doc.pdf")), QByteArray("original"));
    EXPECT_EQ(mode_of(real), c.mode);
    EXPECT_EQ(leftovers(dir.path(), {"doc.pdf", "link.pdf"}), QStringList());
    ::chmod(name.constData(), 0644);
  }
}

namespace {

// A sweep that took a new temporary's lock and stalled there, before removing
// it (a stopped process, a hung file system): the lock stays held until release().
class StallOnCreate : public FileWrites {
 public:
  int create_temporary(char* path_template) override {
    const int fd = FileWrites::create_temporary(path_template);
    if (fd >= 0) stall(path_template);
    return fd;
  }
  char* create_temporary_folder(char* path_template) override {
    char* made = FileWrites::create_temporary_folder(path_template);
    if (made) stall(path_template);
    return made;
  }
  void release() {
    std::lock_guard lock(mutex_);
    if (held_ >= 0) ::close(held_);
    held_ = -1;
  }
  ~StallOnCreate() override { release(); }
  QString stalled() const { return stalled_; }

 private:
  void stall(const char* path) {
    std::lock_guard lock(mutex_);
    if (!stalled_.isEmpty()) return;
    stalled_ = QFile::decodeName(path);
    held_ = ::open(path, O_RDONLY | O_CLOEXEC);
    ::flock(held_, LOCK_EX);
  }
  std::mutex mutex_;
  QString stalled_;
  int held_ = -1;
};

}  // namespace

// A sweep stalled on a write's new temporary holds it up only briefly: the
// write goes on under another name and leaves nothing behind.
TEST(AtomicFileWriter, ASweepStalledOnTheNewTemporaryHoldsTheWriteUpOnlyBriefly) {
  struct Case {
    const char* what;
    // Makes a temporary beside the folder's "doc.pdf" and returns its path.
    std::function<QString(const QString& folder)> make;
  } cases[] = {
      {"a file written beside its target",
       [](const QString& folder) {
         AtomicFileWriter writer(folder + QStringLiteral("/doc.pdf"));
         writer.write("saved");
         const QString temp = writer.temp_path();
         writer.commit();
         return temp;
       }},
      {"a private folder",
       [](const QString& folder) {
         PrivateTempDir run(QStringLiteral(".tolvan-pass"), folder);
         EXPECT_TRUE(run.isValid()) << run.errorString().toStdString();
         return run.path();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    FakeClock clock;
    StallOnCreate stall;
    // Should the wait have no end, the stalled sweep goes on after a while,
    // so the test fails instead of hanging.
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread guard([&] {
      std::unique_lock lock(mutex);
      if (!ended.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) stall.release();
    });
    QString made;
    {
      ScopedSeam<Clock> time(clock);
      ScopedSeam<FileWrites> seam(stall);
      made = c.make(dir.path());
    }
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    ended.notify_all();
    guard.join();
    ASSERT_FALSE(stall.stalled().isEmpty());
    EXPECT_NE(made, stall.stalled()) << "written under the stalled name";
    EXPECT_LE(clock.monotonic_ms(), TEMPORARY_LOCK_WAIT_MS + 100);
    stall.release();
    QStringList expected;
    if (QFileInfo::exists(dir.file(QStringLiteral("doc.pdf")))) expected << QStringLiteral("doc.pdf");
    EXPECT_EQ(leftovers(dir.path(), expected), QStringList());
    if (!expected.isEmpty()) {
      EXPECT_EQ(dir.read(QStringLiteral("doc.pdf")), QByteArray("saved"));
    }
  }
}
