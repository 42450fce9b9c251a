// Opening, failing to open, and saving documents.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <future>

#include "pdf/document.h"
#include "pdf_test_util.h"
#include "support/pdf_builder.h"

using pdf::Document;
using testpdf::PdfBuilder;

namespace {

QString write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return path;
}

QByteArray read_file(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TEST(PdfOpen, OpensAFileAndClosesIt) {
  QTemporaryDir dir;
  const QString path = PdfBuilder().numbered_pages(3).write(dir.filePath("three.pdf"));
  Document doc = Document::open_file(path);
  ASSERT_TRUE(doc.is_open());
  EXPECT_TRUE(doc.is_pdf());
  EXPECT_EQ(doc.page_count(), 3);
  EXPECT_EQ(doc.page_size(0), QSizeF(testpdf::kA4Width, testpdf::kA4Height));
  EXPECT_EQ(pdftest::labels(doc), QStringList({"Page 1", "Page 2", "Page 3"}));
  doc.close();
  EXPECT_FALSE(doc.is_open());
  EXPECT_EQ(doc.page_count(), 0);
  EXPECT_THROW(doc.render(0, 1.0), pdf::Error);
}

TEST(PdfOpen, MissingAndCorruptFilesFailWithADocumentError) {
  QTemporaryDir dir;
  EXPECT_THROW(Document::open_file(dir.filePath("missing.pdf")), pdf::Error);
  EXPECT_THROW(Document::open_file(write_file(dir, "corrupt.pdf", testpdf::corrupt_pdf_bytes())), pdf::Error);
  EXPECT_THROW(Document::open_bytes(testpdf::corrupt_pdf_bytes()), pdf::Error);
  EXPECT_THROW(Document::open_bytes(QByteArray()), pdf::Error);
  // A document error is a RuntimeError to callers that do not know the engine.
  EXPECT_THROW(Document::open_bytes(testpdf::corrupt_pdf_bytes()), RuntimeError);
}

TEST(PdfOpen, ZeroPageFileOpensWithNoPages) {
  Document doc = Document::open_bytes(testpdf::zero_page_pdf());
  EXPECT_EQ(doc.page_count(), 0);
  EXPECT_THROW(doc.render(0, 1.0), pdf::Error);
  EXPECT_THROW(doc.page_text(0), pdf::Error);
}

TEST(PdfOpen, PasswordProtectedFileFailsMentioningPassword) {
  QTemporaryDir dir;
  const QByteArray bytes = testpdf::password_protected_pdf();
  for (const bool from_file : {true, false}) {
    try {
      if (from_file)
        Document::open_file(write_file(dir, "locked.pdf", bytes));
      else
        Document::open_bytes(bytes);
      ADD_FAILURE() << "a protected file opened";
    } catch (const pdf::Error& e) {
      EXPECT_TRUE(e.message().contains("password")) << e.message().toStdString();
    }
  }
}

TEST(PdfOpen, BytesAndFileGiveTheSameDocument) {
  QTemporaryDir dir;
  PdfBuilder builder;
  builder.labelled_page("First", QSizeF(300, 400)).labelled_page("Second", QSizeF(612, 792));
  const QByteArray bytes = builder.bytes();
  const Document from_file = Document::open_file(write_file(dir, "same.pdf", bytes));
  const Document from_bytes = Document::open_bytes(bytes);
  ASSERT_EQ(from_file.page_count(), from_bytes.page_count());
  for (int i = 0; i < from_file.page_count(); ++i) {
    EXPECT_EQ(from_file.page_bounds(i), from_bytes.page_bounds(i));
    EXPECT_EQ(from_file.page_text(i), from_bytes.page_text(i));
    EXPECT_EQ(from_file.render(i, 0.5), from_bytes.render(i, 0.5));
  }
  EXPECT_TRUE(from_bytes.source_path().isEmpty());
  EXPECT_TRUE(from_file.source_path().endsWith("same.pdf"));
}

TEST(PdfSave, SavedBytesAndFilesReopenWithTheChanges) {
  QTemporaryDir dir;
  Document doc = PdfBuilder().numbered_pages(4).document();
  doc.delete_page(1);
  doc.rotate_page(0, 90);

  const Document reopened = Document::open_bytes(doc.save_to_bytes());
  EXPECT_EQ(pdftest::labels(reopened), QStringList({"Page 1", "Page 3", "Page 4"}));
  EXPECT_EQ(reopened.page_rotation(0), 90);

  const QString path = dir.filePath("out.pdf");
  doc.save_to_path(path);
  const Document from_disk = Document::open_file(path);
  EXPECT_EQ(pdftest::labels(from_disk), QStringList({"Page 1", "Page 3", "Page 4"}));
  // The document in memory keeps working after a garbage-collecting save.
  doc.draw_white_rect(0, QRectF(10, 10, 20, 20));
  EXPECT_EQ(Document::open_bytes(doc.save_to_bytes()).page_count(), 3);
}

TEST(PdfSave, RefusesToWriteOverTheFileItReadsFrom) {
  QTemporaryDir dir;
  const QString path = PdfBuilder().numbered_pages(2).write(dir.filePath("source.pdf"));
  const QByteArray before = read_file(path);
  Document doc = Document::open_file(path);
  doc.delete_page(0);
  EXPECT_THROW(doc.save_to_path(path), pdf::Error);
  EXPECT_THROW(doc.save_to_path(dir.path() + "/./source.pdf"), pdf::Error);
  EXPECT_EQ(read_file(path), before);
  // Through a temporary file, as the program saves, it works.
  doc.save_to_path(path + ".tmp.pdf");
  doc.close();
  ASSERT_TRUE(QFile::remove(path));
  ASSERT_TRUE(QFile::rename(path + ".tmp.pdf", path));
  EXPECT_EQ(pdftest::labels(Document::open_file(path)), QStringList({"Page 2"}));
}

TEST(PdfSave, NewDocumentCollectsCopiedPages) {
  const Document a = PdfBuilder().numbered_pages(3).document();
  Document copy = Document::new_document();
  EXPECT_EQ(copy.page_count(), 0);
  EXPECT_EQ(copy.insert_pages_from(a), 3);
  EXPECT_EQ(pdftest::labels(Document::open_bytes(copy.save_to_bytes())),
            QStringList({"Page 1", "Page 2", "Page 3"}));
}

TEST(PdfSave, MostThoroughGarbageCollectionMergesDuplicateStreams) {
  Document doc = PdfBuilder().numbered_pages(3).document();
  QImage red(30, 30, QImage::Format_RGB32);
  red.fill(Qt::red);
  QImage blue = red;
  blue.fill(Qt::blue);
  doc.insert_image(0, QRectF(50, 50, 30, 30), red);
  doc.insert_image(1, QRectF(50, 50, 30, 30), red);
  doc.insert_image(2, QRectF(50, 50, 30, 30), blue);
  const auto xref = [](const Document& d, int page) { return d.page_images(page).at(0).xref; };
  ASSERT_NE(xref(doc, 0), xref(doc, 1));

  pdf::SaveOptions level3;
  level3.garbage = 3;
  const QByteArray kept_bytes = doc.save_to_bytes(level3);
  const Document kept = Document::open_bytes(kept_bytes);
  EXPECT_NE(xref(kept, 0), xref(kept, 1));
  const QByteArray merged_bytes = doc.save_to_bytes();
  const Document merged = Document::open_bytes(merged_bytes);
  EXPECT_EQ(xref(merged, 0), xref(merged, 1));
  EXPECT_NE(xref(merged, 0), xref(merged, 2));
  EXPECT_LT(merged_bytes.size(), kept_bytes.size());
  EXPECT_TRUE(pdftest::is_white(merged.render(2, 1.0).pixel(10, 10)));
  EXPECT_GT(qBlue(merged.render(2, 1.0).pixel(65, 65)), 200);
  EXPECT_GT(qRed(merged.render(1, 1.0).pixel(65, 65)), 200);
}

namespace {

// A document whose every page is labelled with word and its number.
QByteArray pages_saying(const QString& word, int pages) {
  PdfBuilder builder;
  for (int i = 1; i <= pages; ++i) builder.labelled_page(QStringLiteral("%1 %2").arg(word).arg(i));
  return builder.bytes();
}

// What another program does to the file after the document read it.
enum class Rewrite {
  SameSize,
  SameSizeAndTime,
  Longer,
  Shorter,
  Truncated,
  RenamedOver,
  MovedAway,
  ModeChanged,
  TimeChanged,
  SameBytesWritten
};

void rewrite(const QString& path, Rewrite how, const QByteArray& ours) {
  QByteArray theirs = pages_saying(QStringLiteral("BBB"), 5);
  const QByteArray name = QFile::encodeName(path);
  struct stat before {};
  ASSERT_EQ(::stat(name.constData(), &before), 0);
  if (how == Rewrite::ModeChanged) {
    // Only its status: the same bytes.
    ASSERT_EQ(::chmod(name.constData(), 0600), 0);
    return;
  }
  if (how == Rewrite::TimeChanged || how == Rewrite::SameBytesWritten) {
    // As touch, and a program writing the file again unchanged, leave it: a
    // later time, the same bytes.
    if (how == Rewrite::SameBytesWritten) {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(ours);
      file.close();
    }
    const struct timespec later { before.st_mtim.tv_sec + 7, before.st_mtim.tv_nsec };
    const struct timespec times[2] = {later, later};
    ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
    return;
  }
  if (how == Rewrite::SameSize || how == Rewrite::SameSizeAndTime) {
    theirs = pages_saying(QStringLiteral("BBB"), 3);
    // Both the same length: the shorter padded after its end.
    theirs = theirs.left(ours.size());
    theirs.append(QByteArray(ours.size() - theirs.size(), '\n'));
  }
  if (how == Rewrite::Shorter) theirs = pages_saying(QStringLiteral("B"), 1);
  if (how == Rewrite::Truncated) theirs.clear();
  if (how == Rewrite::MovedAway) {
    // Renamed elsewhere: the same bytes, only its status time changed.
    ASSERT_EQ(::rename(QFile::encodeName(path).constData(), QFile::encodeName(path + ".moved").constData()),
              0);
    return;
  }
  if (how == Rewrite::RenamedOver) {
    const QString other = path + QStringLiteral(".new");
    QFile file(other);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(theirs);
    file.close();
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    return;
  }
  // In place, as cat > file and cp onto it do: the same file, new bytes.
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(theirs);
  file.close();
  if (how == Rewrite::SameSizeAndTime) {
    // As cp -p, rsync -t and touch -r leave it: the time set back to the
    // nanosecond, only the status time tells.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
  }
}

struct RewriteCase {
  const char* name;
  Rewrite how;
};

std::vector<RewriteCase> rewrite_cases() {
  return {{"same size", Rewrite::SameSize},
          {"same size and time", Rewrite::SameSizeAndTime},
          {"longer", Rewrite::Longer},
          {"shorter", Rewrite::Shorter},
          {"truncated", Rewrite::Truncated},
          {"renamed over", Rewrite::RenamedOver},
          {"moved away", Rewrite::MovedAway},
          {"mode changed", Rewrite::ModeChanged},
          {"time changed, same bytes", Rewrite::TimeChanged},
          {"same bytes written again", Rewrite::SameBytesWritten}};
}

// Whether a copy sharing blocks can be made in folder (FICLONE: btrfs, XFS).
bool makes_block_sharing_copies(const QString& folder) {
  QTemporaryDir probe(folder + QStringLiteral("/probe-XXXXXX"));
  if (!probe.isValid()) return false;
  const QByteArray from = QFile::encodeName(probe.filePath(QStringLiteral("a")));
  const QByteArray to = QFile::encodeName(probe.filePath(QStringLiteral("b")));
  const int in = ::open(from.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  const int out = ::open(to.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  const QByteArray block(64 * 1024, 'p');
  const bool cloned = in >= 0 && out >= 0 &&
                      ::write(in, block.constData(), size_t(block.size())) == block.size() &&
                      ::fsync(in) == 0 && ::ioctl(out, FICLONE, in) == 0;
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
  return cloned;
}

// Whether every block of the file at path is shared with another file, as the
// file system tells it (what filefrag -v shows as "shared").
bool blocks_shared(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  constexpr unsigned kExtents = 64;
  std::vector<char> buffer(sizeof(fiemap) + kExtents * sizeof(fiemap_extent), 0);
  auto* map = reinterpret_cast<fiemap*>(buffer.data());
  map->fm_length = FIEMAP_MAX_OFFSET;
  map->fm_flags = FIEMAP_FLAG_SYNC;
  map->fm_extent_count = kExtents;
  const bool mapped = ::ioctl(fd, FS_IOC_FIEMAP, map) == 0;
  ::close(fd);
  if (!mapped || map->fm_mapped_extents == 0) return false;
  for (unsigned i = 0; i < map->fm_mapped_extents; ++i)
    if (!(map->fm_extents[i].fe_flags & FIEMAP_EXTENT_SHARED)) return false;
  return true;
}

}  // namespace

// Where the Source of a file above the memory limit reads from.
enum class Large { NotLarge, DefaultCopyFolder, NoCopyFolder };

// A document keeps the bytes its file had when read; a large file is never
// copied whole: its copy shares the file's blocks, or it is read in place, and
// then an in-place rewrite stops every read instead of feeding it the other
// program's bytes.
TEST(PdfSource, ADocumentKeepsTheBytesItsFileHadWhenRead) {
  const std::vector<RewriteCase> cases = rewrite_cases();
  QTemporaryDir dir;
  const QString copies = dir.filePath("copies");
  // A folder that cannot be made (a file is in the way), as a full or
  // read-only home folder refuses it.
  const QString blocked = write_file(dir, "blocked", "not a folder") + QStringLiteral("/copies");
  QByteArray ours = pages_saying(QStringLiteral("AAA"), 3);
  ours.append(QByteArray(4096, '\n'));  // room for the same-size rewrite
  for (const Large large : {Large::NotLarge, Large::DefaultCopyFolder, Large::NoCopyFolder}) {
    pdf::Source::set_copy_folder(large == Large::NoCopyFolder ? blocked : copies);
    for (const RewriteCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (large == Large::NotLarge            ? ", in memory"
                                          : large == Large::DefaultCopyFolder ? ", large"
                                                                              : ", large, no copy folder"));
      const QString path = write_file(dir, "doc.pdf", ours);
      std::shared_ptr<const pdf::Source> source =
          pdf::Source::read_file(path, large == Large::NotLarge ? pdf::Source::MEMORY_LIMIT : 0);
      EXPECT_EQ(source->in_memory(), large == Large::NotLarge);
      if (large == Large::NoCopyFolder) {
        EXPECT_TRUE(source->in_place());
      }
      if (source->in_place()) {
        EXPECT_TRUE(QDir(copies).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "no copy was made";
      }
      Document doc = Document::open_source(source);
      ASSERT_EQ(doc.page_count(), 3);
      EXPECT_EQ(doc.page_text(0).trimmed(), "AAA 1");  // one page read before the rewrite

      // The bytes read are known before the other program comes.
      if (source->in_place()) {
        EXPECT_EQ(source->digest().size(), 32);
      }
      rewrite(path, c.how, ours);
      const bool same_stat = c.how == Rewrite::SameSizeAndTime || c.how == Rewrite::ModeChanged;
      EXPECT_EQ(pdf::FileStat::of(path).same_content_as(source->stat()), same_stat);
      // Only other bytes stop it: the same bytes with new times read on.
      const bool same_bytes = c.how == Rewrite::RenamedOver || c.how == Rewrite::MovedAway ||
                              c.how == Rewrite::ModeChanged || c.how == Rewrite::TimeChanged ||
                              c.how == Rewrite::SameBytesWritten;
      if (source->in_place() && !same_bytes) {
        // Its file is no longer what was read: nothing more is read from it.
        for (int page = 0; page < 3; ++page) EXPECT_THROW(doc.page_text(page), pdf::Error) << page;
        EXPECT_THROW(doc.render(1, 0.5), pdf::Error);
        EXPECT_THROW(doc.save_to_bytes(), pdf::Error);
        EXPECT_THROW(doc.duplicate(), pdf::Error);
        // Said as such, not as an object MuPDF could not parse.
        for (const auto& read :
             std::vector<std::function<void()>>{[&] { doc.page_text(2); }, [&] { (void)doc.duplicate(); }}) {
          try {
            read();
          } catch (const pdf::Error& e) {
            EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
          }
        }
        EXPECT_FALSE(source->intact());
        continue;
      }
      EXPECT_EQ(pdftest::labels(doc), QStringList({"AAA 1", "AAA 2", "AAA 3"}));
      const Document saved = Document::open_bytes(doc.save_to_bytes());
      EXPECT_EQ(pdftest::labels(saved), QStringList({"AAA 1", "AAA 2", "AAA 3"}));
      if (!source->copy_path().isEmpty()) {
        // The copy is owner-only and goes with the last document that reads it.
        const QString copy = source->copy_path();
        EXPECT_EQ(QFile::permissions(copy) & (QFile::ReadGroup | QFile::ReadOther), 0);
        doc.close();
        EXPECT_TRUE(QFile::exists(copy));
        const std::weak_ptr<const pdf::Source> gone = source;
        source.reset();
        EXPECT_TRUE(gone.expired());
        EXPECT_FALSE(QFile::exists(copy));
      }
    }
  }

  // Read in place, the digest of the bytes read takes a while: another
  // program's touch meanwhile (a sync client answering the save it just saw)
  // is not taken for other bytes; other bytes still stop the reads.
  pdf::Source::set_copy_folder(blocked);
  struct DuringDigest {
    const char* name;
    bool after_save;
    Rewrite how;
  };
  const std::vector<DuringDigest> during = {
      {"touched while the open-time digest runs", false, Rewrite::TimeChanged},
      {"touched while the digest after a save runs", true, Rewrite::TimeChanged},
      {"the same bytes written while the digest runs", false, Rewrite::SameBytesWritten},
      {"other bytes written while the digest runs", false, Rewrite::SameSize},
      {"other bytes written while the digest after a save runs", true, Rewrite::SameSize},
  };
  for (const DuringDigest& c : during) {
    SCOPED_TRACE(c.name);
    const QString path = write_file(dir, "doc.pdf", ours);
    // The digest's first pass waits at its end until the other program came.
    std::promise<void> reached;
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    std::atomic<bool> held{false};
    pdf::Source::set_digest_pause([&reached, released, &held] {
      if (held.exchange(true)) return;
      reached.set_value();
      released.wait();
    });
    std::shared_ptr<const pdf::Source> source;
    if (c.after_save) {
      const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      std::shared_ptr<pdf::Source> written = pdf::Source::read_written(fd, path, 0);
      ::close(fd);
      written->settle(pdf::FileStat::of(path));
      source = written;
    } else {
      source = pdf::Source::read_file(path, 0);
    }
    ASSERT_TRUE(source->in_place());
    Document doc = Document::open_source(source);
    EXPECT_EQ(doc.page_text(0).trimmed(), "AAA 1");
    reached.get_future().wait();
    rewrite(path, c.how, ours);
    go.set_value();
    const bool same_bytes = c.how != Rewrite::SameSize;
    if (same_bytes) {
      EXPECT_EQ(pdftest::labels(doc), QStringList({"AAA 1", "AAA 2", "AAA 3"}));
      EXPECT_EQ(pdftest::labels(Document::open_bytes(doc.save_to_bytes())),
                QStringList({"AAA 1", "AAA 2", "AAA 3"}));
      EXPECT_TRUE(source->intact());
      EXPECT_EQ(source->digest().size(), 32);
    } else {
      EXPECT_THROW(doc.page_text(2), pdf::Error);
      EXPECT_THROW(doc.save_to_bytes(), pdf::Error);
      EXPECT_FALSE(source->intact());
    }
    doc.close();
    source.reset();
    pdf::Source::set_digest_pause({});
  }
  pdf::Source::set_copy_folder({});
}

// Where the file system makes copies that share a file's blocks (btrfs, XFS),
// a large file is read from such a copy: it takes no space, keeps the bytes the
// file had when read whatever another program then does to the file, is
// owner-only and goes with the last document that reads it; the bytes a save
// wrote are kept the same way. The temporary folder's file system is tried, or
// the folder TOLVAN_REFLINK_TEST_DIR names (one on btrfs, say, where the
// temporary folder's has no such copies).
TEST(PdfSource, ALargeFileIsReadFromACopySharingItsBlocks) {
  const QString named = QFile::decodeName(qgetenv("TOLVAN_REFLINK_TEST_DIR"));
  QTemporaryDir dir((named.isEmpty() ? QDir::tempPath() : named) + QStringLiteral("/tolvan-reflink-XXXXXX"));
  ASSERT_TRUE(dir.isValid()) << dir.errorString().toStdString();
  if (!makes_block_sharing_copies(dir.path())) {
    if (!named.isEmpty()) FAIL() << named.toStdString() << " makes no block-sharing copies";
    GTEST_SKIP() << "the temporary folder's file system makes no block-sharing copies; set "
                    "TOLVAN_REFLINK_TEST_DIR to a folder on btrfs or XFS to run this";
  }
  const QString copies = dir.filePath(QStringLiteral("copies"));
  pdf::Source::set_copy_folder(copies);
  QByteArray ours = pages_saying(QStringLiteral("AAA"), 3);
  ours.append(QByteArray(256 * 1024, '\n'));  // blocks of its own, not kept inline
  for (const RewriteCase& c : rewrite_cases()) {
    SCOPED_TRACE(c.name);
    const QString path = write_file(dir, QStringLiteral("doc.pdf"), ours);
    std::shared_ptr<const pdf::Source> source = pdf::Source::read_file(path, 0);
    ASSERT_FALSE(source->in_memory());
    ASSERT_FALSE(source->in_place()) << "no copy was made";
    const QString copy = source->copy_path();
    EXPECT_EQ(QFileInfo(copy).absolutePath(), QFileInfo(copies).absoluteFilePath());
    EXPECT_TRUE(blocks_shared(copy)) << "the copy has blocks of its own";
    EXPECT_EQ(QFile::permissions(copy) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);

    Document doc = Document::open_source(source);
    EXPECT_EQ(doc.page_text(0).trimmed(), "AAA 1");
    rewrite(path, c.how, ours);
    // Whatever the other program did, the document reads and saves what was read.
    EXPECT_TRUE(source->intact());
    EXPECT_EQ(pdftest::labels(doc), QStringList({"AAA 1", "AAA 2", "AAA 3"}));
    EXPECT_EQ(pdftest::labels(Document::open_bytes(doc.save_to_bytes())),
              QStringList({"AAA 1", "AAA 2", "AAA 3"}));
    EXPECT_EQ(read_file(copy), ours);
    doc.close();
    source.reset();
    EXPECT_FALSE(QFile::exists(copy)) << "the copy outlived its documents";
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".moved"));
  }

  // A save's written file, read back: a copy sharing its blocks, not a second copy of its bytes.
  const QString saved = write_file(dir, QStringLiteral("saved.pdf"), ours);
  const int fd = ::open(QFile::encodeName(saved).constData(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::shared_ptr<const pdf::Source> written = pdf::Source::read_written(fd, saved, 0);
  ::close(fd);
  ASSERT_FALSE(written->copy_path().isEmpty());
  EXPECT_TRUE(blocks_shared(written->copy_path()));
  EXPECT_EQ(pdftest::labels(Document::open_source(written)), QStringList({"AAA 1", "AAA 2", "AAA 3"}));
  written.reset();
  EXPECT_TRUE(QDir(copies).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "nothing is left behind";
  pdf::Source::set_copy_folder({});
}

// A save whose file system fills up says so (the window then says where and
// how much), to a descriptor as to a path (a compression's passes).
TEST(PdfSource, ASaveOntoAFullFileSystemSaysSo) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full here";
  const Document doc = Document::open_bytes(pages_saying(QStringLiteral("AAA"), 2));
  EXPECT_THROW(doc.save_to_descriptor(full), pdf::NoSpaceError);
  ::close(full);
  // Through a link of the test's own: a save that removed the file it writes
  // first would remove the link, never the device.
  QTemporaryDir dir;
  const QString link = dir.filePath(QStringLiteral("full.pdf"));
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), link));
  EXPECT_THROW(doc.save_to_path(link), pdf::NoSpaceError);
}

TEST(PdfSource, CopiesAKilledRunLeftAreRemovedAndLiveOnesKept) {
  QTemporaryDir dir;
  pdf::Source::set_copy_folder(dir.filePath("copies"));
  const QString path = write_file(dir, "doc.pdf", pages_saying(QStringLiteral("AAA"), 2));
  const auto live = pdf::Source::read_file(path, 0);
  ASSERT_TRUE(QDir().mkpath(dir.filePath("copies")));
  // One held as a live Source holds its copy (where the file system lets it
  // make one at all).
  const QString held = dir.filePath("copies/open-live12");
  ASSERT_TRUE(QFile::copy(path, held));
  const int held_fd = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held_fd, 0);
  ASSERT_EQ(::flock(held_fd, LOCK_EX | LOCK_NB), 0);
  // A copy nobody holds, as a killed run leaves it.
  const QString leftover = dir.filePath("copies/open-abc123");
  ASSERT_TRUE(QFile::copy(path, leftover));
  EXPECT_EQ(pdf::Source::remove_stale_copies(), 1);
  EXPECT_FALSE(QFile::exists(leftover));
  EXPECT_TRUE(QFile::exists(held));
  if (!live->copy_path().isEmpty()) {
    EXPECT_TRUE(QFile::exists(live->copy_path()));
  }
  EXPECT_EQ(pdftest::labels(Document::open_source(live)), QStringList({"AAA 1", "AAA 2"}));
  ::close(held_fd);
  pdf::Source::set_copy_folder({});
}
