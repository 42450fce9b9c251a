// Copying files and folders into a case (free names, kept permissions and times,
// cloud-only files, a disk that fills, unreadable files, folder-link loops) and
// case folders: opening, nested opening, moved folders and the folder sync.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/cloud_probe.h"
#include "platform/disk_full.h"
#include "platform/errors.h"
#include "platform/private_temp_dir.h"
#include "platform/process_runner.h"
#include "service_fixture.h"
#include "services/pdf/pdf_compression_service.h"
#include "smart_workspace/application/case_file_import.h"
#include "smart_workspace/application/case_folder_sync_state.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/infrastructure/persistence/data_paths.h"
#include "smart_workspace/infrastructure/persistence/document_repository.h"
#include "smart_workspace/infrastructure/persistence/workspace_repository.h"

using namespace sw;
using namespace sw::testing;

namespace {

// Accepts `budget` bytes, then reports a full disk.
class FillingWriter : public CaseCopyWriter {
 public:
  explicit FillingWriter(qint64 budget) : budget_(budget) {}
  ssize_t write(int fd, const char* data, size_t size) override {
    if (budget_ <= 0) {
      errno = ENOSPC;
      return -1;
    }
    const size_t n = std::min<size_t>(size, static_cast<size_t>(budget_));
    const ssize_t put = ::write(fd, data, n);
    if (put > 0) budget_ -= put;
    return put;
  }

 private:
  qint64 budget_;
};

QStringList files_below(const QString& root) {
  QStringList found;
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) found << QDir(root).relativeFilePath(it.next());
  found.sort();
  return found;
}

class CaseFolders : public ServiceTest {
 protected:
  // A case opened from a fresh folder under the test folder.
  QString case_on_folder(const QString& relative) {
    return service().open_folder(folder(relative)).workspace.workspace_id();
  }
  QStringList link_names(const QString& id) {
    QStringList names;
    for (const WorkspaceDocument& d : service().list_workspace_documents(id)) names << d.display_name;
    names.sort();
    return names;
  }
  QStringList activities(const QString& id) {
    QStringList summaries;
    for (const Activity& a : ActivityRepository(store()).list_for_workspace(id, 500)) summaries << a.summary;
    return summaries;
  }
};

TEST_F(CaseFolders, FreeNamesNeverOverwrite) {
  const QString dir = folder(QStringLiteral("names"));
  struct Case {
    const char* existing;
    const char* name;
    const char* expected;
  } cases[] = {
      {"", "Report.pdf", "Report.pdf"},
      {"Report.pdf", "Report.pdf", "Report (1).pdf"},
      {"Report.pdf|Report (1).pdf", "Report.pdf", "Report (2).pdf"},
      {"Case.2024", "Case.2024", "Case (1).2024"},
      {"Notes", "Notes", "Notes (1)"},
      {".env", ".env", ".env (1)"},
  };
  for (const Case& c : cases) {
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    for (const QString& name : QString::fromUtf8(c.existing).split(QLatin1Char('|'), Qt::SkipEmptyParts))
      write_file(QStringLiteral("names/") + name, "x");
    EXPECT_EQ(unique_destination_path(dir, QString::fromUtf8(c.name)),
              dir + QLatin1Char('/') + QString::fromUtf8(c.expected))
        << c.existing << " + " << c.name;
  }
  // A dangling link is a taken name: writing through it would land elsewhere.
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  ASSERT_EQ(::symlink(qPrintable(path(QStringLiteral("elsewhere.pdf"))),
                      qPrintable(dir + QStringLiteral("/a.pdf"))),
            0);
  EXPECT_EQ(unique_destination_path(dir, QStringLiteral("a.pdf")), dir + QStringLiteral("/a (1).pdf"));
}

TEST_F(CaseFolders, AddingCopiesUnderFreeNamesKeepingModeAndTimes) {
  const QString id = case_on_folder(QStringLiteral("case"));
  const QString source = write_pdf(QStringLiteral("inbox/Report.pdf"), {QStringLiteral("one")});
  ASSERT_EQ(::chmod(qPrintable(source), 0640), 0);
  const QDateTime old = QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC);
  QFile f(source);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
  f.close();

  EXPECT_EQ(service().add_files_to_workspace(id, {source}), 1);
  const QString copy = path(QStringLiteral("case/Report.pdf"));
  EXPECT_EQ(QFileInfo(copy).permissions(), QFileInfo(source).permissions());
  EXPECT_EQ(QFileInfo(copy).lastModified().toUTC(), old);
  EXPECT_EQ(service().last_added_paths(), QStringList{copy});

  // Other bytes under the same name: a free name, a new link.
  write_pdf(QStringLiteral("inbox/Report.pdf"), {QStringLiteral("two")});
  EXPECT_EQ(service().add_files_to_workspace(id, {source}), 1);
  EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("case/Report (1).pdf"))));
  // The same bytes again: stored under a free name, a further file of the same
  // document; the existing link stays with the first.
  EXPECT_EQ(service().add_files_to_workspace(id, {source}), 0);
  EXPECT_EQ(service().last_folder_sync_updated(), 1);
  EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("case/Report (2).pdf"))));
  EXPECT_EQ(link_names(id), (QStringList{QStringLiteral("Report (1).pdf"), QStringLiteral("Report.pdf")}));
  const auto further = service().document_link_for_path(id, path(QStringLiteral("case/Report (2).pdf")));
  ASSERT_TRUE(further);
  EXPECT_EQ(further->display_name, QStringLiteral("Report (1).pdf"));
  // Other kinds and missing files are passed over.
  EXPECT_EQ(service().add_files_to_workspace(
                id, {write_file(QStringLiteral("inbox/a.txt"), "t"), path(QStringLiteral("inbox/gone.pdf"))}),
            0);
}

TEST_F(CaseFolders, DestinationOutsideTheCaseFallsBackToItsRoot) {
  const QString id = case_on_folder(QStringLiteral("case"));
  folder(QStringLiteral("case/sub"));
  const QString a = write_pdf(QStringLiteral("inbox/a.pdf"), {QStringLiteral("a")});
  const QString b = write_pdf(QStringLiteral("inbox/b.pdf"), {QStringLiteral("b")});
  EXPECT_EQ(service().add_files_to_workspace(id, {a}, true, path(QStringLiteral("case/sub"))), 1);
  EXPECT_EQ(service().add_files_to_workspace(id, {b}, true, path(QStringLiteral("inbox"))), 1);
  EXPECT_EQ(
      files_below(path(QStringLiteral("case"))),
      (QStringList{QStringLiteral(".tolvan-case"), QStringLiteral("b.pdf"), QStringLiteral("sub/a.pdf")}));
}

TEST_F(CaseFolders, CloudOnlyFileIsCountedAndStopsAFolderCopy) {
  platform::FakeCloudProbe probe;
  probe.set_need(platform::DownloadNeed::Yes);
  platform::ScopedSeam<platform::CloudProbe> seam(probe);
  const QString id = case_on_folder(QStringLiteral("case"));
  write_pdf(QStringLiteral("src/Bundle/a.pdf"), {QStringLiteral("a")});
  write_file(QStringLiteral("src/Bundle/b.pdf"), QByteArray());  // a placeholder: no bytes here
  write_pdf(QStringLiteral("src/Bundle/c.pdf"), {QStringLiteral("c")});

  EXPECT_EQ(service().add_files_to_workspace(id, {path(QStringLiteral("src/Bundle/b.pdf"))}), 0);
  EXPECT_EQ(service().last_case_import_cloud_unavailable(), 1);

  EXPECT_EQ(service().import_folder_to_case(id, path(QStringLiteral("src/Bundle"))), 0);
  EXPECT_EQ(service().last_case_import_cloud_unavailable(), 1);
  EXPECT_TRUE(service().last_case_import_error()->startsWith(QStringLiteral("CLOUD_ONLY:")));
  // Copied in name order: what came before the placeholder stays, nothing after it.
  EXPECT_EQ(files_below(path(QStringLiteral("case/Bundle"))), QStringList{QStringLiteral("a.pdf")});
  EXPECT_TRUE(link_names(id).isEmpty());
}

TEST_F(CaseFolders, FullDiskLeavesNoPartialCopyAndNoRecord) {
  const QString id = case_on_folder(QStringLiteral("case"));
  const QByteArray big(3 * 1024 * 1024, 'z');
  const QString single = write_file(QStringLiteral("src/big.pdf"), big);
  write_file(QStringLiteral("src/Tree/one.pdf"), "small");
  write_file(QStringLiteral("src/Tree/two.pdf"), big);

  FillingWriter writer(1024 * 1024);
  platform::ScopedSeam<CaseCopyWriter> seam(writer);
  EXPECT_EQ(service().add_files_to_workspace(id, {single}), 0);
  EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("case/big.pdf"))));
  ASSERT_EQ(service().last_add_errors().size(), 1);
  EXPECT_TRUE(service().last_add_errors().first().contains(QString::fromLocal8Bit(::strerror(ENOSPC))));

  EXPECT_EQ(service().import_folder_to_case(id, path(QStringLiteral("src/Tree"))), 0);
  EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("case/Tree"))));
  EXPECT_EQ(files_below(path(QStringLiteral("case"))), QStringList{QStringLiteral(".tolvan-case")});
  EXPECT_TRUE(link_names(id).isEmpty());
  QFile source(single);
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  EXPECT_EQ(source.readAll(), big);
}

// Writes `budget` bytes, then kills its own process: a copy cut short by a kill.
class DyingWriter : public CaseCopyWriter {
 public:
  explicit DyingWriter(qint64 budget) : budget_(budget) {}
  ssize_t write(int fd, const char* data, size_t size) override {
    if (budget_ <= 0) ::kill(::getpid(), SIGKILL);
    const ssize_t put = ::write(fd, data, std::min<size_t>(size, static_cast<size_t>(budget_)));
    if (put > 0) budget_ -= put;
    return put;
  }

 private:
  qint64 budget_;
};

TEST_F(CaseFolders, CopyKilledHalfWayLeavesNothingUnderTheRealName) {
  const QString id = case_on_folder(QStringLiteral("case"));
  const QString source = write_file(QStringLiteral("src/big.pdf"), QByteArray(3 * 1024 * 1024, 'k'));
  const QString root = path(QStringLiteral("case"));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DyingWriter writer(1024 * 1024);
    platform::Seam<CaseCopyWriter>::install(&writer);
    try {
      copy_file_into_case_folder(source, root);
    } catch (...) {
    }
    ::_exit(0);  // not reached: the writer kills the process
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("case/big.pdf"))));
  QStringList leftovers = files_below(root).filter(QStringLiteral(".big.pdf.tmp-"));
  EXPECT_EQ(leftovers.size(), 1);
  EXPECT_EQ(service().sync_folder_documents_to_case(id), 0);
  EXPECT_TRUE(link_names(id).isEmpty());

  // The next copy there takes the real name and clears what the killed one left.
  EXPECT_EQ(service().add_files_to_workspace(id, {source}), 1);
  EXPECT_EQ(QFileInfo(path(QStringLiteral("case/big.pdf"))).size(), 3 * 1024 * 1024);
  EXPECT_EQ(files_below(root), (QStringList{QStringLiteral(".tolvan-case"), QStringLiteral("big.pdf")}));
}

// What killed writes leave in a case folder (hidden ".<name>.tmp-XXXXXX"
// files, and the archive library's file beside a reply draft's) goes at the
// next look at the folder; a write still in progress holds its file and stays.
TEST_F(CaseFolders, WhatKilledWritesLeftGoesAtTheNextSyncAndLiveWritesStay) {
  const QString id = case_on_folder(QStringLiteral("case"));
  const QString root = path(QStringLiteral("case"));
  // A compression running into the case (made first: its start sweeps the folder).
  platform::PrivateTempDir compressing(QString::fromLatin1(PDFCompressionService::TEMP_PREFIX), root);
  const QStringList left = {
      QStringLiteral(".claim.pdf.tmp-AbC123"),            // a save of claim.pdf
      QStringLiteral(".big.pdf.tmp-Xy7Z09"),              // a copy into the case
      QStringLiteral(".reply.docx.tmp-Qw3rty"),           // a reply draft
      QStringLiteral(".reply.docx.tmp-Qw3rty.A1b2C3"),    // ... while its archive was written
      QStringLiteral("sub/.deep.pdf.tmp-ZZZ111"),         // further down
      QStringLiteral(".claim.pdf.part-Pq4R5s"),           // a Word conversion of earlier versions
      QStringLiteral(".tolvan-gs-Gs1Ab2.pdf"),            // a compression of earlier versions
      QStringLiteral(".tolvan-pass-Ps1Ab2.pdf"),          // ... and its pass
      QStringLiteral(".tolvan-pass-K1lled/.pass-1.pdf"),  // a compression into the case
  };
  for (const QString& name : left) write_file(QStringLiteral("case/") + name, QByteArray(1000, 'x'));
  // Live writes: a save in progress, and a draft whose archive is being written.
  platform::AtomicFileWriter saving(root + QStringLiteral("/live.pdf"));
  const QString held = write_file(QStringLiteral("case/.held.docx.tmp-Hh1234"), "zip");
  const int held_fd = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held_fd, 0);
  ASSERT_EQ(::flock(held_fd, LOCK_EX | LOCK_NB), 0);
  write_file(QStringLiteral("case/.held.docx.tmp-Hh1234.Zz9876"), "zip");
  write_file(
      QStringLiteral("case/") + QFileInfo(compressing.path()).fileName() + QStringLiteral("/.pass-1.pdf"),
      "in use");
  // Names of the user's own that only look alike.
  write_file(QStringLiteral("case/.notes.tmp-1"), "mine");
  write_file(QStringLiteral("case/plan.tmp-AbC123"), "mine");
  write_file(QStringLiteral("case/.plan.docx.part-AbC123"), "mine");
  write_file(QStringLiteral("case/.tolvan-pass-mine/notes.pdf"), "mine");

  service().sync_folder_documents_to_case(id);
  const QStringList now = files_below(root);
  for (const QString& name : left) EXPECT_FALSE(now.contains(name)) << name.toStdString();
  EXPECT_TRUE(now.contains(QFileInfo(saving.temp_path()).fileName()));
  EXPECT_TRUE(now.contains(QStringLiteral(".held.docx.tmp-Hh1234")));
  EXPECT_TRUE(now.contains(QStringLiteral(".held.docx.tmp-Hh1234.Zz9876")));
  EXPECT_TRUE(now.contains(QFileInfo(compressing.path()).fileName() + QStringLiteral("/.pass-1.pdf")));
  EXPECT_TRUE(now.contains(QStringLiteral(".notes.tmp-1")));
  EXPECT_TRUE(now.contains(QStringLiteral("plan.tmp-AbC123")));
  EXPECT_TRUE(now.contains(QStringLiteral(".plan.docx.part-AbC123")));
  EXPECT_TRUE(now.contains(QStringLiteral(".tolvan-pass-mine/notes.pdf")));
  ::close(held_fd);

  // A case folder whose first copy was killed holds only that copy's
  // temporary and no case marker: making the case again takes the folder.
  const QString doc = write_pdf(QStringLiteral("inbox/claim.pdf"), {QStringLiteral("claim")});
  write_file(QStringLiteral("cases/Smith/.claim.pdf.tmp-K1lled"), QByteArray(5000, 'k'));
  const auto [made, stored] =
      service().create_case_with_real_folder(QStringLiteral("Smith"), path(QStringLiteral("cases")), doc);
  EXPECT_EQ(stored, path(QStringLiteral("cases/Smith/claim.pdf")));
  EXPECT_EQ(files_below(path(QStringLiteral("cases/Smith"))),
            (QStringList{QStringLiteral(".tolvan-case"), QStringLiteral("claim.pdf")}));
}

// A case creation killed after its copy was in place leaves the folder with the
// whole file and no marker: creating the case again makes it around that copy.
// A folder that holds anything else stays the user's, and the refusal says what
// is in the way.
TEST_F(CaseFolders, CaseCreationKilledAfterItsCopyIsFinishedByTheNextAttempt) {
  const QString doc = write_pdf(QStringLiteral("inbox/claim.pdf"), {QStringLiteral("claim")});
  ASSERT_TRUE(QFile::copy(doc, folder(QStringLiteral("cases/Smith")) + QStringLiteral("/claim.pdf")));

  const auto [made, stored] =
      service().create_case_with_real_folder(QStringLiteral("Smith"), path(QStringLiteral("cases")), doc);
  EXPECT_EQ(stored, path(QStringLiteral("cases/Smith/claim.pdf")));
  EXPECT_EQ(made.documents.size(), 1);
  EXPECT_EQ(files_below(path(QStringLiteral("cases/Smith"))),
            (QStringList{QStringLiteral(".tolvan-case"), QStringLiteral("claim.pdf")}));

  struct Taken {
    const char* name;
    std::function<void(const QString& relative)> fill;
    const char* said;  // in the refusal's text
  };
  const std::vector<Taken> taken = {
      {"another file of that name",
       [&](const QString& relative) { write_file(relative + QStringLiteral("/claim.pdf"), "other bytes"); },
       "holds 1 item(s)"},
      {"the copy and a file of the user's",
       [&](const QString& relative) {
         QFile::copy(doc, folder(relative) + QStringLiteral("/claim.pdf"));
         write_file(relative + QStringLiteral("/notes.txt"), "mine");
       },
       "claim.pdf, notes.txt"},
      {"an empty folder", [&](const QString& relative) { folder(relative); }, "empty folder"},
      {"a file", [&](const QString& relative) { write_file(relative, "x"); }, "A file of this name"},
  };
  int n = 0;
  for (const Taken& t : taken) {
    SCOPED_TRACE(t.name);
    const QString name = QStringLiteral("Taken%1").arg(++n);
    const QString root = path(QStringLiteral("cases/") + name);
    t.fill(QStringLiteral("cases/") + name);
    try {
      service().create_case_with_real_folder(name, path(QStringLiteral("cases")), doc);
      ADD_FAILURE() << "taken over";
    } catch (const FileExistsError& e) {
      EXPECT_TRUE(e.message().contains(QString::fromUtf8(t.said))) << e.message().toStdString();
      EXPECT_TRUE(e.message().contains(root)) << e.message().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/.tolvan-case")));
  }
}

TEST_F(CaseFolders, FullDiskLeavesNoEmptyCaseFolder) {
  const QString doc = write_pdf(QStringLiteral("inbox/claim.pdf"), {QStringLiteral("claim")});
  FillingWriter writer(0);
  platform::ScopedSeam<CaseCopyWriter> seam(writer);
  EXPECT_THROW(
      service().create_case_with_real_folder(QStringLiteral("Smith"), path(QStringLiteral("cases")), doc),
      NoSpaceLeftError);
  EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("cases/Smith"))));
  EXPECT_TRUE(WorkspaceRepository(store()).list_all().isEmpty());
}

// Refuses to open one file, as the system does for a file the user may not read.
class RefusingReader : public CaseCopyReader {
 public:
  explicit RefusingReader(QString refused) : refused_(std::move(refused)) {}
  int open(const QByteArray& path) override {
    if (QFileInfo(QFile::decodeName(path)).fileName() == refused_) {
      errno = EACCES;
      return -1;
    }
    return CaseCopyReader::open(path);
  }

 private:
  QString refused_;
};

TEST_F(CaseFolders, UnreadableFileIsReportedAndTheRestCopied) {
  const QString id = case_on_folder(QStringLiteral("case"));
  write_pdf(QStringLiteral("src/Mixed/ok.pdf"), {QStringLiteral("ok")});
  const QString locked = write_pdf(QStringLiteral("src/Mixed/locked.pdf"), {QStringLiteral("locked")});
  RefusingReader reader(QStringLiteral("locked.pdf"));
  platform::ScopedSeam<CaseCopyReader> seam(reader);
  EXPECT_EQ(service().import_folder_to_case(id, path(QStringLiteral("src/Mixed"))), 0);
  ASSERT_TRUE(service().last_case_import_error());
  EXPECT_TRUE(service().last_case_import_error()->contains(locked));
  EXPECT_TRUE(service().last_case_import_error()->contains(QString::fromLocal8Bit(::strerror(EACCES))));
  EXPECT_EQ(files_below(path(QStringLiteral("case/Mixed"))), QStringList{QStringLiteral("ok.pdf")});
}

// Root writes anywhere: a refused write comes from the copy's write step.
class RefusingWriter : public CaseCopyWriter {
 public:
  ssize_t write(int, const char*, size_t) override {
    errno = EACCES;
    return -1;
  }
};

TEST_F(CaseFolders, RefusedWritesAreReportedAndLeaveNoFiles) {
  const QString id = case_on_folder(QStringLiteral("case"));
  const QString doc = write_pdf(QStringLiteral("src/Refused/doc.pdf"), {QStringLiteral("doc")});
  RefusingWriter writer;
  platform::ScopedSeam<CaseCopyWriter> seam(writer);
  EXPECT_EQ(service().add_files_to_workspace(id, {doc}), 0);
  ASSERT_EQ(service().last_add_errors().size(), 1);
  EXPECT_TRUE(service().last_add_errors().first().contains(QString::fromLocal8Bit(::strerror(EACCES))));
  EXPECT_EQ(service().import_folder_to_case(id, path(QStringLiteral("src/Refused"))), 0);
  EXPECT_TRUE(service().last_case_import_error()->contains(QString::fromLocal8Bit(::strerror(EACCES))));
  EXPECT_EQ(files_below(path(QStringLiteral("case"))), QStringList{QStringLiteral(".tolvan-case")});
  EXPECT_TRUE(link_names(id).isEmpty());
}

TEST_F(CaseFolders, NamesOtherSystemsRefuseAreCopiedAsTheyAre) {
  const QString id = case_on_folder(QStringLiteral("case"));
  const QString odd = write_pdf(QStringLiteral("src/Odd/Q: what?.pdf"), {QStringLiteral("odd")});
  write_pdf(QStringLiteral("src/Odd/plain.pdf"), {QStringLiteral("plain")});
  // A name that is not UTF-8 cannot be named through the program's paths: it is reported.
  const QByteArray raw = QFile::encodeName(path(QStringLiteral("src/Odd/"))) + QByteArray("bad\xff.pdf");
  {
    FILE* f = ::fopen(raw.constData(), "w");
    ASSERT_TRUE(f);
    ::fputs("bytes", f);
    ::fclose(f);
  }
  EXPECT_EQ(service().import_folder_to_case(id, path(QStringLiteral("src/Odd"))), 0);
  EXPECT_TRUE(service().last_case_import_error()->contains(QStringLiteral("bad")));
  EXPECT_EQ(files_below(path(QStringLiteral("case/Odd"))),
            (QStringList{QStringLiteral("Q: what?.pdf"), QStringLiteral("plain.pdf")}));
  EXPECT_EQ(service().sync_folder_documents_to_case(id), 2);
  EXPECT_TRUE(link_names(id).contains(QStringLiteral("Q: what?.pdf")));
  EXPECT_EQ(service().add_files_to_workspace(id, {odd}), 0);  // the same bytes: the link follows the copy
  EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("case/Q: what?.pdf"))));
  EXPECT_FALSE(
      service().rename_case_file(id, path(QStringLiteral("case/Q: what?.pdf")), QStringLiteral("again?")));
  struct stat st {};
  EXPECT_EQ(::stat(raw.constData(), &st), 0);  // the source is untouched
  ::unlink(raw.constData());
}

TEST_F(CaseFolders, CaseFolderThatDisappearsLosesNothing) {
  write_pdf(QStringLiteral("mount/case/a.pdf"), {QStringLiteral("a")});
  write_pdf(QStringLiteral("mount/case/b.pdf"), {QStringLiteral("b")});
  const QString id = case_on_folder(QStringLiteral("mount/case"));
  ASSERT_TRUE(QDir().rename(path(QStringLiteral("mount")), path(QStringLiteral("unmounted"))));

  const QString doc = write_pdf(QStringLiteral("inbox/new.pdf"), {QStringLiteral("new")});
  EXPECT_EQ(service().add_files_to_workspace(id, {doc}), 0);
  EXPECT_EQ(service().last_add_errors(), QStringList{QStringLiteral("No case folder linked")});
  EXPECT_EQ(service().import_folder_to_case(id, path(QStringLiteral("inbox"))), 0);
  EXPECT_EQ(service().sync_folder_documents_to_case(id), 0);
  EXPECT_THROW(service().create_case_subfolder(id, QStringLiteral("x")), ValueError);
  EXPECT_TRUE(service().load_snapshot(id).documents.isEmpty());  // hidden while away, not unlinked

  ASSERT_TRUE(QDir().rename(path(QStringLiteral("unmounted")), path(QStringLiteral("mount"))));
  EXPECT_EQ(service().load_snapshot(id).documents.size(), 2);
  EXPECT_EQ(service().open_folder(path(QStringLiteral("mount/case"))).workspace.workspace_id(), id);
  EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("mount/case/new.pdf"))));
}

TEST_F(CaseFolders, FolderCopyRefusesItsOwnParentAndDoesNotFollowLoops) {
  const QString id = case_on_folder(QStringLiteral("outer/case"));
  // The case folder lies inside the source: copying would copy the copy.
  EXPECT_EQ(service().import_folder_to_case(id, path(QStringLiteral("outer"))), 0);
  EXPECT_EQ(files_below(path(QStringLiteral("outer/case"))), QStringList{QStringLiteral(".tolvan-case")});

  write_pdf(QStringLiteral("src/Loop/doc.pdf"), {QStringLiteral("doc")});
  folder(QStringLiteral("src/Loop/sub"));
  ASSERT_EQ(::symlink("..", qPrintable(path(QStringLiteral("src/Loop/sub/up")))), 0);
  ASSERT_EQ(::symlink(qPrintable(path(QStringLiteral("outer/case"))),
                      qPrintable(path(QStringLiteral("src/Loop/to-case")))),
            0);
  EXPECT_EQ(service().import_folder_to_case(id, path(QStringLiteral("src/Loop"))), 1);
  // The link into the case is followed once, past the copy itself; markers stay behind.
  EXPECT_EQ(files_below(path(QStringLiteral("outer/case/Loop"))), QStringList{QStringLiteral("doc.pdf")});
  EXPECT_TRUE(QFileInfo(path(QStringLiteral("outer/case/Loop/to-case"))).isDir());
  EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("outer/case/Loop/sub/up"))));
  EXPECT_EQ(link_names(id), QStringList{QStringLiteral("doc.pdf")});
  EXPECT_TRUE(activities(id).contains(QStringLiteral("Folder copied into case: Loop")));
  // A second import of the same name takes a free name.
  EXPECT_EQ(service().import_folder_to_case(id, path(QStringLiteral("src/Loop"))), 1);
  EXPECT_TRUE(QFileInfo(path(QStringLiteral("outer/case/Loop (1)"))).isDir());
}

TEST_F(CaseFolders, SubfolderNamesAreOneSegment) {
  const QString id = case_on_folder(QStringLiteral("case"));
  EXPECT_EQ(service().create_case_subfolder(id, QStringLiteral("  Evidence  ")),
            path(QStringLiteral("case/Evidence")));
  EXPECT_THROW(service().create_case_subfolder(id, QStringLiteral("Evidence")), FileExistsError);
  for (const char* bad : {"", "  ", "a/b", "..", ".", "/tmp/x", "a\\b"})
    EXPECT_THROW(service().create_case_subfolder(id, QString::fromUtf8(bad)), ValueError) << bad;
  for (const char* bad : {"../escape", "/tmp/abs", "a/b", ".."})
    EXPECT_THROW(
        service().create_case_with_real_folder(QString::fromUtf8(bad), path(QStringLiteral("parent")),
                                               write_pdf(QStringLiteral("doc.pdf"), {QStringLiteral("d")})),
        ValueError)
        << bad;
  EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("escape"))));
  const QString plain = new_case(QStringLiteral("No folder"));
  EXPECT_THROW(service().create_case_subfolder(plain, QStringLiteral("x")), ValueError);
}

TEST_F(CaseFolders, OpeningAFolderMakesOneCaseAndLinksItsFiles) {
  write_pdf(QStringLiteral("case/a.pdf"), {QStringLiteral("a")});
  write_pdf(QStringLiteral("case/sub/b.pdf"), {QStringLiteral("b")});
  write_pdf(QStringLiteral("case/.hidden/c.pdf"), {QStringLiteral("c")});
  write_pdf(QStringLiteral("case/.notes.pdf"), {QStringLiteral("n")});
  write_file(QStringLiteral("case/readme.txt"), "t");
  const WorkspaceSnapshot first = service().open_folder(path(QStringLiteral("case")));
  const QString id = first.workspace.workspace_id();
  EXPECT_EQ(link_names(id),
            (QStringList{QStringLiteral("a.pdf"), QStringLiteral("b.pdf"), QStringLiteral("c.pdf")}));
  EXPECT_EQ(read_case_marker_workspace_id(path(QStringLiteral("case"))), id);
  EXPECT_TRUE(is_pending_fingerprint(first.workspace.document_fingerprint()));

  EXPECT_EQ(service().open_folder(path(QStringLiteral("case"))).workspace.workspace_id(), id);
  EXPECT_EQ(service().open_folder(path(QStringLiteral("case/sub"))).workspace.workspace_id(), id);
  EXPECT_EQ(WorkspaceRepository(store()).list_all().size(), 1);
  EXPECT_EQ(service().list_folder_links(id).size(), 1);
  EXPECT_TRUE(activities(id).contains(QStringLiteral("Opened nested folder in case: sub")));
  EXPECT_THROW(service().open_folder(path(QStringLiteral("case/a.pdf"))), ValueError);
}

// A link in a case folder is that file only when the file is the case's own: a link to
// another client's document is named as such and never read, indexed or searched.
TEST_F(CaseFolders, LinksAreFollowedOnlyToFilesOfTheCase) {
  const QString secret = write_pdf(QStringLiteral("other client/secret.pdf"), {QStringLiteral("secret")});
  write_pdf(QStringLiteral("case/sub/real.pdf"), {QStringLiteral("real")});
  write_pdf(QStringLiteral("shared/common.pdf"), {QStringLiteral("common")});
  const QString id = case_on_folder(QStringLiteral("case"));
  ASSERT_TRUE(service().register_folder_to_workspace(id, path(QStringLiteral("shared"))));
  struct Link {
    const char* name;
    QString target;
  };
  const Link links[] = {
      {"case/exhibit.pdf", secret},                                         // outside: refused
      {"case/relative.pdf", QStringLiteral("../other client/secret.pdf")},  // outside, relative
      {"case/to-real.pdf", QStringLiteral("sub/real.pdf")},                 // inside
      {"case/to-shared.pdf", path(QStringLiteral("shared/common.pdf"))},    // another folder of the case
      {"case/dangling.pdf", path(QStringLiteral("gone.pdf"))},
      {"case/outside-dir", path(QStringLiteral("other client"))},  // folders are not followed
  };
  for (const Link& l : links)
    ASSERT_EQ(::symlink(qPrintable(l.target), qPrintable(path(QString::fromUtf8(l.name)))), 0) << l.name;

  const FileRunResult run = service().sync_folder(id, std::nullopt);
  // A link into the case counts as its file, once.
  EXPECT_EQ(link_names(id), (QStringList{QStringLiteral("real.pdf"), QStringLiteral("to-shared.pdf")}));
  EXPECT_FALSE(service().fingerprint_for_path(secret)) << "the outside file is never read";
  for (const char* name : {"case/exhibit.pdf", "case/relative.pdf"}) {
    const QString told = path(QString::fromUtf8(name)) + QStringLiteral(": link to a file outside the case");
    EXPECT_TRUE(run.errors.contains(told)) << run.errors.join('\n').toStdString();
  }
  EXPECT_EQ(run.errors.size(), 2) << run.errors.join('\n').toStdString();
  for (const CaseFileEntry& entry : service().list_case_files_for_finder(id))
    EXPECT_FALSE(entry.name.contains(QStringLiteral("secret")) ||
                 entry.name.contains(QStringLiteral("exhibit")) ||
                 entry.name.contains(QStringLiteral("relative")))
        << entry.name.toStdString();
}

TEST_F(CaseFolders, ResyncOfAnUnchangedFolderReadsNoFile) {
  for (int i = 0; i < 5; ++i) write_pdf(QStringLiteral("case/d%1.pdf").arg(i), {QString::number(i)});
  const QString id = case_on_folder(QStringLiteral("case"));
  EXPECT_EQ(service().digests_computed(), 5);
  // A fresh service has no digest cache: only the recorded paths can spare the reads.
  WorkspaceServiceParts parts;
  parts.store = store();
  WorkspaceService fresh(std::move(parts));
  EXPECT_EQ(fresh.sync_folder_documents_to_case(id), 0);
  EXPECT_EQ(fresh.digests_computed(), 0);
  EXPECT_EQ(fresh.last_folder_sync_updated(), 0);

  // A renamed file is read once and keeps its link under the new name; a new file is added.
  ASSERT_TRUE(QFile::rename(path(QStringLiteral("case/d0.pdf")), path(QStringLiteral("case/renamed.pdf"))));
  write_pdf(QStringLiteral("case/new.pdf"), {QStringLiteral("new")});
  EXPECT_EQ(fresh.sync_folder_documents_to_case(id), 1);
  EXPECT_EQ(fresh.last_folder_sync_updated(), 1);
  EXPECT_EQ(fresh.digests_computed(), 2);
  EXPECT_EQ(link_names(id).size(), 6);
  EXPECT_TRUE(link_names(id).contains(QStringLiteral("renamed.pdf")));
}

TEST_F(CaseFolders, MovedCaseFolderIsFollowedByItsMarker) {
  write_pdf(QStringLiteral("old/Case/a.pdf"), {QStringLiteral("a")});
  write_pdf(QStringLiteral("old/Case/sub/b.pdf"), {QStringLiteral("b")});
  const QString id = case_on_folder(QStringLiteral("old/Case"));
  folder(QStringLiteral("new"));
  ASSERT_TRUE(QDir().rename(path(QStringLiteral("old/Case")), path(QStringLiteral("new/Case"))));

  const WorkspaceSnapshot moved = service().open_folder(path(QStringLiteral("new/Case")));
  EXPECT_EQ(moved.workspace.workspace_id(), id);
  EXPECT_EQ(service().get_case_folder_path(id), path(QStringLiteral("new/Case")));
  EXPECT_EQ(moved.documents.size(), 2);
  for (const WorkspaceDocument& d : moved.documents) {
    EXPECT_FALSE(d.is_missing);
    EXPECT_TRUE(
        service().resolve_path(d.document_fingerprint)->startsWith(path(QStringLiteral("new/Case/"))));
  }
  EXPECT_TRUE(activities(id).contains(QStringLiteral("Retargeted case folder: Case")));
}

TEST_F(CaseFolders, RetargetToACopyKeepsSyncingTheOldFolder) {
  write_pdf(QStringLiteral("first/a.pdf"), {QStringLiteral("a")});
  const QString id = case_on_folder(QStringLiteral("first"));
  write_pdf(QStringLiteral("second/a.pdf"), {QStringLiteral("a")});
  service().retarget_case_folder(id, path(QStringLiteral("second")));
  EXPECT_EQ(service().get_case_folder_path(id), path(QStringLiteral("second")));
  EXPECT_EQ(service().resolve_path(service().list_workspace_documents(id).first().document_fingerprint),
            path(QStringLiteral("second/a.pdf")));
  write_pdf(QStringLiteral("first/late.pdf"), {QStringLiteral("late")});
  EXPECT_EQ(service().sync_folder_documents_to_case(id), 1);
  EXPECT_THROW(service().retarget_case_folder(id, path(QStringLiteral("none"))), ValueError);
  EXPECT_THROW(service().retarget_case_folder(QStringLiteral("nope"), path(QStringLiteral("second"))),
               ValueError);
}

TEST_F(CaseFolders, FolderInsideAnotherCasesLinkedFolderOpensThatCase) {
  const QString id = case_on_folder(QStringLiteral("root"));
  ASSERT_TRUE(QFile::remove(path(QStringLiteral("root/.tolvan-case"))));
  folder(QStringLiteral("root/deep/er"));
  EXPECT_EQ(service().open_folder(path(QStringLiteral("root/deep/er"))).workspace.workspace_id(), id);
  // A marker naming no case in an unknown folder gives a new case and is rewritten.
  folder(QStringLiteral("stray"));
  ASSERT_TRUE(write_case_marker(path(QStringLiteral("stray")), QStringLiteral("f00")));
  const QString stray = case_on_folder(QStringLiteral("stray"));
  EXPECT_NE(stray, id);
  EXPECT_EQ(read_case_marker_workspace_id(path(QStringLiteral("stray"))), stray);
}

TEST_F(CaseFolders, CaseFolderAroundADocumentJoinsAnEnclosingCase) {
  const QString doc = write_pdf(QStringLiteral("inbox/claim.pdf"), {QStringLiteral("claim")});
  const auto [made, stored] =
      service().create_case_with_real_folder(QStringLiteral(" Smith "), path(QStringLiteral("cases")), doc);
  EXPECT_EQ(stored, path(QStringLiteral("cases/Smith/claim.pdf")));
  EXPECT_EQ(made.workspace.metadata.name, QStringLiteral("Smith"));
  EXPECT_EQ(made.documents.size(), 1);
  EXPECT_THROW(
      service().create_case_with_real_folder(QStringLiteral("Smith"), path(QStringLiteral("cases")), doc),
      FileExistsError);
  const auto [nested, nested_path] = service().create_case_with_real_folder(
      QStringLiteral("Appeal"), path(QStringLiteral("cases/Smith")), doc);
  EXPECT_EQ(nested.workspace.workspace_id(), made.workspace.workspace_id());
  EXPECT_EQ(nested_path, path(QStringLiteral("cases/Smith/Appeal/claim.pdf")));
}

TEST_F(CaseFolders, MovingADocumentBetweenCasesUnlinksItThere) {
  const QString doc = write_pdf(QStringLiteral("loose/memo.pdf"), {QStringLiteral("memo")});
  const QString first = new_case(QStringLiteral("First"));
  service().link_document(first, doc);
  const QString second = case_on_folder(QStringLiteral("second"));
  const WorkspaceSnapshot snapshot = service().reassign_document_to_workspace(second, doc);
  EXPECT_EQ(link_names(second), QStringList{QStringLiteral("memo.pdf")});
  EXPECT_TRUE(link_names(first).isEmpty());
  EXPECT_TRUE(QFileInfo::exists(doc));
  EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("second/memo.pdf"))));
  EXPECT_EQ(snapshot.active_document_fingerprint,
            service().list_workspace_documents(second).first().document_fingerprint);
}

// The panel's folder-sync job runs on a pool thread while the window adds files on
// the main thread; run under ThreadSanitizer in CI.
TEST_F(CaseFolders, FolderSyncJobBesideTheMainThread) {
  QStringList inbox;
  for (int i = 0; i < 12; ++i)
    write_file(QStringLiteral("case/s%1.pdf").arg(i), QByteArray("sync ") + QByteArray::number(i));
  for (int i = 0; i < 6; ++i)
    inbox << write_file(QStringLiteral("inbox/a%1.docx").arg(i),
                        QByteArray("added ") + QByteArray::number(i));
  const QString id = service().create_workspace(QStringLiteral("Shared")).workspace.workspace_id();
  ASSERT_TRUE(service().register_folder_to_workspace(id, path(QStringLiteral("case"))));
  service().retarget_case_folder(id, path(QStringLiteral("case")));
  std::atomic<int> failures{0};
  std::thread job([&] {
    for (int run = 0; run < 3; ++run) {
      try {
        service().sync_folder_documents_to_case(id);
        (void)service().last_folder_sync_added();
      } catch (const std::exception&) {
        ++failures;
      }
    }
  });
  for (const QString& file : inbox) {
    service().add_files_to_workspace(id, {file});
    (void)service().last_added_paths();
  }
  job.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(service().list_workspace_documents(id).size(), 18);
}

// A folder sync sweeps what killed copies left in the case folder. A copy the
// window makes into it meanwhile, caught with its file made and not yet held,
// is still copied and linked.
TEST_F(CaseFolders, FolderSyncSweepingTheCaseFolderKeepsACopyBeingMade) {
  write_file(QStringLiteral("case/s.pdf"), "sync");
  const QString added = write_file(QStringLiteral("inbox/a.docx"), "added");
  const QString id = case_on_folder(QStringLiteral("case"));
  class SyncOnCreate : public platform::FileWrites {
   public:
    std::function<void(const QString&)> sync;
    int create_temporary(char* path_template) override {
      const int fd = FileWrites::create_temporary(path_template);
      if (fd >= 0 && sync) std::exchange(sync, nullptr)(QFile::decodeName(path_template));
      return fd;
    }
  } writes;
  writes.sync = [&](const QString& temporary) {
    EXPECT_EQ(service().sync_folder_documents_to_case(id), 0);
    EXPECT_FALSE(QFileInfo::exists(temporary));  // swept as a killed copy's leftover
  };
  {
    platform::ScopedSeam<platform::FileWrites> seam(writes);
    EXPECT_EQ(service().add_files_to_workspace(id, {added}), 1);
  }
  EXPECT_EQ(service().last_add_errors(), QStringList());
  EXPECT_EQ(link_names(id), (QStringList{QStringLiteral("a.docx"), QStringLiteral("s.pdf")}));
  EXPECT_EQ(files_below(path(QStringLiteral("case"))),
            (QStringList{QStringLiteral(".tolvan-case"), QStringLiteral("a.docx"), QStringLiteral("s.pdf")}));
}

// A compression into the case folder works in a hidden folder there. A folder
// sync that sweeps the case the moment that folder is made, before the run
// holds it, leaves the run a folder to work in, and the result lands.
TEST_F(CaseFolders, FolderSyncSweepingTheCaseFolderKeepsACompressionsFolder) {
  const QString input = write_pdf(QStringLiteral("inbox/claim.pdf"), {QStringLiteral("claim")});
  const QString id = case_on_folder(QStringLiteral("case"));
  class SyncOnCreate : public platform::FileWrites {
   public:
    std::function<void(const QString&)> sync;
    char* create_temporary_folder(char* path_template) override {
      char* made = FileWrites::create_temporary_folder(path_template);
      if (made && sync) std::exchange(sync, nullptr)(QFile::decodeName(path_template));
      return made;
    }
  } writes;
  writes.sync = [&](const QString& folder) {
    service().sync_folder_documents_to_case(id);
    EXPECT_FALSE(QFileInfo::exists(folder));  // swept as a killed run's leftover
  };
  CompressionOptions options;
  options.compression_level = CompressionLevel::LOSSLESS;
  const QString output = path(QStringLiteral("case/claim small.pdf"));
  {
    platform::ScopedSeam<platform::FileWrites> seam(writes);
    EXPECT_NO_THROW(PDFCompressionService().compress(input, output, options));
  }
  EXPECT_FALSE(writes.sync) << "no sweep ran";
  EXPECT_TRUE(QFileInfo(output).isFile());
  EXPECT_EQ(files_below(path(QStringLiteral("case"))),
            (QStringList{QStringLiteral(".tolvan-case"), QStringLiteral("claim small.pdf")}));
}

TEST_F(CaseFolders, FileChangedInPlaceIsReadAgainAndItsLinkFollows) {
  struct Case {
    const char* name;
    QByteArray before;
    QByteArray after;  // same size as before in the second row: only the time tells
  } cases[] = {
      {"grown.docx", QByteArray("first bytes"), QByteArray("first bytes and more")},
      {"same size.docx", QByteArray("AAAAAAAA"), QByteArray("BBBBBBBB")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString root = QStringLiteral("case ") + QString::fromUtf8(c.name);
    const QString relative = root + QLatin1Char('/') + QString::fromUtf8(c.name);
    const QString file = write_file(relative, c.before);
    const QString id = case_on_folder(root);
    const auto old_digest = service().fingerprint_for_path(file);
    ASSERT_TRUE(old_digest);
    const auto link = service().document_link_for_path(id, file);
    ASSERT_TRUE(link);
    service().add_note(id, QStringLiteral("a note"));

    write_file(relative, c.after);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(5), QFileDevice::FileModificationTime));
    f.close();

    // A new service object: no digest cache, only what the database recorded.
    WorkspaceServiceParts parts;
    parts.store = store();
    WorkspaceService fresh(std::move(parts));
    EXPECT_EQ(fresh.sync_folder_documents_to_case(id), 0);
    EXPECT_EQ(fresh.last_folder_sync_updated(), 1);
    const auto new_digest = fresh.fingerprint_for_path(file);
    ASSERT_TRUE(new_digest);
    EXPECT_NE(*new_digest, *old_digest);
    const QList<WorkspaceDocument> links = fresh.list_workspace_documents(id);
    ASSERT_EQ(links.size(), 1);  // one entry for one path
    EXPECT_EQ(links.first().link_id, link->link_id);
    EXPECT_EQ(links.first().document_fingerprint, *new_digest);
    EXPECT_EQ(fresh.load_snapshot(id).notes.size(), 1);
    // Unchanged since: the next sync reads nothing.
    const int read = fresh.digests_computed();
    EXPECT_EQ(fresh.sync_folder_documents_to_case(id), 0);
    EXPECT_EQ(fresh.digests_computed(), read);
  }
}

TEST_F(CaseFolders, ChangedPdfKeepsItsVersions) {
  const QString file =
      write_pdf(QStringLiteral("case/brief.pdf"), {QStringLiteral("first draft of the brief")});
  const QString id = case_on_folder(QStringLiteral("case"));
  const auto link = service().document_link_for_path(id, file);
  ASSERT_TRUE(link && link->logical_document_id);
  write_pdf(QStringLiteral("case/brief.pdf"), {QStringLiteral("second draft, changed by another program")});
  EXPECT_EQ(service().sync_folder_documents_to_case(id), 0);
  const QList<WorkspaceDocument> links = service().list_workspace_documents(id);
  ASSERT_EQ(links.size(), 1);
  EXPECT_EQ(links.first().logical_document_id, link->logical_document_id);
  EXPECT_NE(links.first().document_fingerprint, link->document_fingerprint);
}

TEST_F(CaseFolders, SyncListsWhatItLeftOut) {
  const QString id = case_on_folder(QStringLiteral("case"));
  write_pdf(QStringLiteral("case/plain.pdf"), {QStringLiteral("plain")});
  const QByteArray raw = QFile::encodeName(path(QStringLiteral("case/"))) + QByteArray("bad\xff.pdf");
  {
    FILE* f = ::fopen(raw.constData(), "w");
    ASSERT_TRUE(f);
    ::fputs("bytes", f);
    ::fclose(f);
  }
  const bool can_lock_out = ::geteuid() != 0;  // root reads any folder
  const QString locked = folder(QStringLiteral("case/locked"));
  write_pdf(QStringLiteral("case/locked/inside.pdf"), {QStringLiteral("inside")});
  if (can_lock_out) {
    ASSERT_EQ(::chmod(qPrintable(locked), 0), 0);
  }

  const FileRunResult run = service().sync_folder(id);
  EXPECT_EQ(run.added, can_lock_out ? 1 : 2);
  const QString text = run.errors.join(QLatin1Char('\n'));
  EXPECT_TRUE(text.contains(QStringLiteral("bad"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("not valid text"))) << text.toStdString();
  if (can_lock_out) {
    EXPECT_TRUE(text.contains(locked)) << text.toStdString();
  }
  // The figures of the calling thread say the same.
  EXPECT_EQ(service().sync_folder_documents_to_case(id), 0);
  EXPECT_TRUE(service().last_add_errors().join(QLatin1Char('\n')).contains(QStringLiteral("not valid text")));
  ::chmod(qPrintable(locked), 0755);
  ::unlink(raw.constData());
}

TEST_F(CaseFolders, EachThreadReadsTheFiguresOfItsOwnRun) {
  const QString id = case_on_folder(QStringLiteral("case"));
  const QString doc = write_pdf(QStringLiteral("inbox/one.pdf"), {QStringLiteral("one")});
  EXPECT_EQ(service().add_files_to_workspace(id, {doc}), 1);
  for (int i = 0; i < 3; ++i) write_file(QStringLiteral("case/sync%1.docx").arg(i), QByteArray::number(i));
  int job_added = -1;
  std::thread job([&] {
    service().sync_folder_documents_to_case(id);
    job_added = service().last_folder_sync_added();
  });
  job.join();
  EXPECT_EQ(job_added, 3);
  EXPECT_EQ(service().last_folder_sync_added(), 1);
  EXPECT_EQ(service().last_added_paths(), QStringList{path(QStringLiteral("case/one.pdf"))});
}

TEST_F(CaseFolders, CopiedCaseFolderCanBecomeACaseOfItsOwn) {
  write_pdf(QStringLiteral("first/a.pdf"), {QStringLiteral("a")});
  const QString first = case_on_folder(QStringLiteral("first"));
  // A copy of the folder, marker and all, while the first one is still there.
  write_pdf(QStringLiteral("copy/a.pdf"), {QStringLiteral("a")});
  write_pdf(QStringLiteral("copy/sub/b.pdf"), {QStringLiteral("b")});
  ASSERT_TRUE(
      QFile::copy(path(QStringLiteral("first/.tolvan-case")), path(QStringLiteral("copy/.tolvan-case"))));

  EXPECT_FALSE(service().foreign_case_marker(path(QStringLiteral("first"))));
  const auto foreign = service().foreign_case_marker(path(QStringLiteral("copy/sub")));
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->workspace_id, first);
  EXPECT_EQ(foreign->marked_folder, path(QStringLiteral("copy")));
  EXPECT_EQ(foreign->case_root, path(QStringLiteral("first")));

  const WorkspaceSnapshot own =
      service().open_folder(path(QStringLiteral("copy/sub")), std::nullopt, true, true);
  const QString copy_id = own.workspace.workspace_id();
  EXPECT_NE(copy_id, first);
  EXPECT_EQ(service().get_case_folder_path(copy_id), path(QStringLiteral("copy")));
  EXPECT_EQ(read_case_marker_workspace_id(path(QStringLiteral("copy"))), copy_id);
  EXPECT_EQ(link_names(copy_id), (QStringList{QStringLiteral("a.pdf"), QStringLiteral("b.pdf")}));
  EXPECT_FALSE(service().foreign_case_marker(path(QStringLiteral("copy"))));
  EXPECT_EQ(service().get_case_folder_path(first), path(QStringLiteral("first")));
}

// A folder another account of this machine made a case of is that account's,
// unless a case of this one holds it too; a marker no database here knows (a
// database lost) is not taken for another account's.
TEST_F(CaseFolders, AFolderMarkedByAnotherAccountsCaseIsKnownAsTheirs) {
  WorkspaceService other(
      WorkspaceServiceParts{LocalStore(resolve_database_path(QString("e_other_0a0b0c0d0e0f")))});
  const auto other_case = [&](const QString& relative) {
    return other.open_folder(folder(relative)).workspace.workspace_id();
  };
  other_case(QStringLiteral("theirs"));
  folder(QStringLiteral("theirs/sub"));
  ASSERT_TRUE(write_case_marker(folder(QStringLiteral("lost")), QString(32, QLatin1Char('f'))));
  case_on_folder(QStringLiteral("mine"));
  other_case(QStringLiteral("mine/theirs-inside"));
  const QString shared = other_case(QStringLiteral("shared"));
  // Linked to a case here before links were checked.
  service().folder_link_repository().add_folder(new_case(), path(QStringLiteral("shared")), "shared");

  const struct {
    const char* chosen;
    const char* theirs;  // the marked folder, or "" when the folder is not another account's
  } rows[] = {
      {"theirs", "theirs"},       {"theirs/sub", "theirs"}, {"lost", ""},
      {"mine/theirs-inside", ""}, {"shared", ""},
  };
  const QString letter = write_file(QStringLiteral("letter.pdf"), QByteArrayLiteral("%PDF-1.4 letter"));
  const QString mine_id = *read_case_marker_workspace_id(path(QStringLiteral("mine")));
  const auto marker_of = [this](const char* relative) {
    QFile f(path(QString::fromUtf8(relative)) + "/" + CASE_MARKER_FILENAME);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.chosen);
    const QString chosen = path(QString::fromUtf8(row.chosen));
    const auto found = service().other_accounts_case_folder(chosen);
    EXPECT_EQ(found.value_or(QString()), *row.theirs ? path(QString::fromUtf8(row.theirs)) : QString());
    if (!*row.theirs) continue;
    // Every way a folder becomes a case here refuses it before writing anything.
    const QByteArray marker = marker_of(row.theirs);
    EXPECT_THROW(service().open_folder(chosen), OtherAccountsCaseFolderError);
    EXPECT_THROW(service().open_folder(chosen, std::nullopt, false, true), OtherAccountsCaseFolderError);
    EXPECT_THROW(service().retarget_case_folder(mine_id, chosen), OtherAccountsCaseFolderError);
    EXPECT_THROW(service().register_folder_to_workspace(mine_id, chosen), OtherAccountsCaseFolderError);
    EXPECT_THROW(service().create_case_with_real_folder(QStringLiteral("New"), chosen, letter),
                 OtherAccountsCaseFolderError);
    EXPECT_FALSE(QFileInfo::exists(chosen + "/New"));
    EXPECT_EQ(marker_of(row.theirs), marker);
  }
  EXPECT_EQ(service().get_case_folder_path(mine_id), path(QStringLiteral("mine")));
  EXPECT_EQ(read_case_marker_workspace_id(path(QStringLiteral("shared"))), shared);
}

TEST_F(CaseFolders, OpeningWithoutSyncLeavesTheFilesToTheCaller) {
  for (int i = 0; i < 4; ++i) write_file(QStringLiteral("case/f%1.docx").arg(i), QByteArray::number(i));
  const QString id =
      service().open_folder(path(QStringLiteral("case")), std::nullopt, false).workspace.workspace_id();
  EXPECT_TRUE(link_names(id).isEmpty());
  FileRunControl control;
  int calls = 0;
  control.progress = [&](int done, int total) {
    EXPECT_EQ(total, 4);
    if (++calls == 2) control.cancel();
    EXPECT_EQ(done, calls);
  };
  const FileRunResult stopped = service().sync_folder(id, std::nullopt, &control);
  EXPECT_TRUE(stopped.cancelled);
  EXPECT_EQ(stopped.added, 2);
  EXPECT_EQ(link_names(id).size(), 2);  // what it linked stays
  const FileRunResult rest = service().sync_folder(id);
  EXPECT_EQ(rest.added, 2);
  EXPECT_EQ(rest.existing, 2);
  EXPECT_EQ(link_names(id).size(), 4);
}

TEST_F(CaseFolders, AFirstSyncKilledHalfWayIsKnownAfterTheRestartUntilOneGetsThrough) {
  for (int i = 0; i < 5; ++i) write_file(QStringLiteral("case/f%1.docx").arg(i), QByteArray::number(i));
  write_file(QStringLiteral("gone/x.docx"), QByteArray("x"));
  const QString id =
      service().open_folder(path(QStringLiteral("case")), std::nullopt, false).workspace.workspace_id();
  EXPECT_FALSE(folder_sync_cut_short(service(), id));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FileRunControl control;
    control.progress = [](int done, int) {
      if (done == 2) ::raise(SIGKILL);
    };
    service().sync_folder(id, std::nullopt, &control);
    ::_exit(0);  // not reached
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  // What a restart finds: a new service on the same database.
  WorkspaceServiceParts parts;
  parts.store = store();
  WorkspaceService restarted(std::move(parts));
  const int before = restarted.list_workspace_documents(id).size();
  EXPECT_GE(before, 1);
  EXPECT_LT(before, 5);
  EXPECT_TRUE(folder_sync_cut_short(restarted, id));
  // Opening the case reads its folder again: that is not a sync, and tells nothing.
  restarted.load_snapshot(id);
  EXPECT_TRUE(folder_sync_cut_short(restarted, id));

  FileRunControl stop;
  stop.progress = [&stop](int, int) { stop.cancel(); };
  EXPECT_TRUE(restarted.sync_folder(id, std::nullopt, &stop).cancelled);
  EXPECT_TRUE(folder_sync_cut_short(restarted, id));  // Cancel cuts it short too

  const FileRunResult rest = restarted.sync_folder(id);
  EXPECT_GE(rest.added, 1);
  EXPECT_FALSE(folder_sync_cut_short(restarted, id));
  EXPECT_EQ(restarted.list_workspace_documents(id).size(), 5);

  // A folder that is not there any more has nothing to resume.
  const QString other =
      service().open_folder(folder(QStringLiteral("gone")), std::nullopt, false).workspace.workspace_id();
  FileRunControl cut;
  cut.progress = [&cut](int, int) { cut.cancel(); };
  service().sync_folder(other, std::nullopt, &cut);
  ASSERT_TRUE(folder_sync_cut_short(service(), other));
  ASSERT_TRUE(QDir(path(QStringLiteral("gone"))).removeRecursively());
  EXPECT_FALSE(folder_sync_cut_short(service(), other));
}

// A delete killed between removing the file and its record, a folder delete the
// same way, a file deleted by another program: the next sync drops what is gone
// from a folder it read; what it cannot vouch for stays as it was.
TEST_F(CaseFolders, TheSyncDropsTheRecordsOfFilesGoneFromAFolderItRead) {
  const QString kept = write_file(QStringLiteral("case/kept.docx"), QByteArray("kept"));
  const QString deleted = write_file(QStringLiteral("case/deleted.docx"), QByteArray("deleted"));
  write_file(QStringLiteral("case/sub/one.docx"), QByteArray("one"));
  write_file(QStringLiteral("case/sub/deep/two.docx"), QByteArray("two"));
  const QString renamed = write_file(QStringLiteral("case/renamed.docx"), QByteArray("renamed"));
  const QString outside = write_file(QStringLiteral("elsewhere/outside.docx"), QByteArray("outside"));
  const QString unplugged = write_file(QStringLiteral("drive/on drive.docx"), QByteArray("drive"));
  const QString id = case_on_folder(QStringLiteral("case"));
  ASSERT_TRUE(service().register_folder_to_workspace(id, path(QStringLiteral("drive"))));
  EXPECT_EQ(service().add_files_to_workspace(id, {outside}, false), 1);
  service().sync_folder(id);
  ASSERT_EQ(link_names(id).size(), 7);

  ASSERT_TRUE(QFile::remove(deleted));
  ASSERT_TRUE(QDir(path(QStringLiteral("case/sub"))).removeRecursively());
  ASSERT_TRUE(QFile::rename(renamed, path(QStringLiteral("case/new name.docx"))));
  ASSERT_TRUE(QFile::remove(outside));  // linked from a folder the sync does not walk
  ASSERT_TRUE(QDir(path(QStringLiteral("drive"))).removeRecursively());  // a drive taken away

  const FileRunResult run = service().sync_folder(id);
  EXPECT_EQ(run.updated, 4);  // three dropped, one renamed
  // Missing or not, the links the sync could not vouch for are still the case's.
  QStringList active;
  for (const WorkspaceDocument& d : WorkspaceDocumentRepository(store()).list_for_workspace(id, true))
    active << d.display_name;
  active.sort();
  EXPECT_EQ(active, (QStringList{QStringLiteral("kept.docx"), QStringLiteral("new name.docx"),
                                 QStringLiteral("on drive.docx"), QStringLiteral("outside.docx")}));
  EXPECT_EQ(service().fingerprint_for_path(kept).has_value(), true);

  // A cut-short run drops nothing: it has not seen every file.
  write_file(QStringLiteral("case/late.docx"), QByteArray("late"));
  ASSERT_TRUE(QFile::remove(kept));
  FileRunControl stop;
  stop.progress = [&stop](int, int) { stop.cancel(); };
  EXPECT_EQ(service().sync_folder(id, std::nullopt, &stop).updated, 0);
  EXPECT_TRUE(link_names(id).contains(QStringLiteral("kept.docx")));
  EXPECT_EQ(service().sync_folder(id).updated, 1);
  EXPECT_FALSE(link_names(id).contains(QStringLiteral("kept.docx")));
}

// Another program renames a file while a sync reads the folder (new files came in):
// the sync listed the old name and finds it gone at its end. The link is the same
// document under its new name: it keeps its id, its place and its tags, and nothing
// is unlinked.
TEST_F(CaseFolders, AFileRenamedDuringASyncKeepsItsLinkAndItsTags) {
  for (const char* renamed : {"a.pdf", "z.pdf"}) {  // listed before the new files, after them
    SCOPED_TRACE(renamed);
    const QString dir = QStringLiteral("case %1").arg(renamed);
    folder(dir);
    auto make = [&](const QString& name) {
      const QString file = path(dir + QLatin1Char('/') + name);
      testpdf::PdfBuilder().labelled_page(dir + QLatin1Char(' ') + name).write(file);
      return file;
    };
    make("a.pdf");
    make("z.pdf");
    const QString id = case_on_folder(dir);
    service().sync_folder(id);
    auto links = [&] {
      QStringList out;
      for (const WorkspaceDocument& d : WorkspaceDocumentRepository(store()).list_for_workspace(id, true))
        out << QStringLiteral("%1 %2 %3 %4 %5")
                   .arg(d.link_id, d.document_fingerprint, d.logical_document_id.value_or("-"),
                        d.added_at.to_iso())
                   .arg(d.sort_order);
      out.sort();
      return out;
    };
    const QStringList before = links();
    ASSERT_EQ(before.size(), 2);
    const QString file = path(dir + QLatin1Char('/') + QLatin1String(renamed));
    const auto digest = service().fingerprint_for_path(file);
    ASSERT_TRUE(digest);
    const auto link = WorkspaceDocumentRepository(store()).get_link_row(id, *digest);
    ASSERT_TRUE(link && link->logical_document_id);
    service().add_tag(id, QStringLiteral("exhibit"), 1, std::nullopt, std::nullopt,
                      link->logical_document_id);

    const QStringList added{make("m1.pdf"), make("m2.pdf")};
    const QString moved = path(dir + QStringLiteral("/moved.pdf"));
    FileRunControl control;
    control.progress = [&](int, int) {
      if (QFileInfo::exists(file)) QFile::rename(file, moved);
    };
    ASSERT_FALSE(service().sync_folder(id, std::nullopt, &control).cancelled);
    ASSERT_TRUE(QFileInfo::exists(moved));
    service().sync_folder(id);  // the sync after it, as a watched change starts one

    QStringList after = links();
    for (const QString& file_added : added) {
      const auto other = service().fingerprint_for_path(file_added);
      ASSERT_TRUE(other);
      after.removeIf([&](const QString& l) { return l.contains(*other); });
    }
    EXPECT_EQ(after, before);
    EXPECT_FALSE(activities(id).contains(QStringLiteral("Document unlinked: ") + *digest));
    EXPECT_EQ(service().fingerprint_for_path(moved), digest);
    EXPECT_TRUE(link_names(id).contains(QStringLiteral("moved.pdf")));
    QStringList tags;
    for (const Tag& t : service().load_snapshot(id).tags)
      tags << t.name + QLatin1Char(' ') + t.logical_document_id.value_or("-");
    EXPECT_EQ(tags, QStringList{QStringLiteral("exhibit ") + *link->logical_document_id});
  }
}

}  // namespace

// A case whose first file is a scan: its OCR waits, like every other file's
// text, until the whole folder is linked.
TEST_F(CaseFolders, AFirstFileThatIsAScanIsReadAfterEveryFileIsLinked) {
  testpdf::PageSpec page;
  page.yellow_rect = QRectF(50, 50, 100, 100);
  write_file(QStringLiteral("first/b letter.docx"), "a letter");
  testpdf::PdfBuilder().page(page).write(path(QStringLiteral("first/a scan.pdf")));
  write_file(QStringLiteral("first/c photo.jpg"), "a photo");
  const QString id =
      service().open_folder(folder(QStringLiteral("first")), std::nullopt, false).workspace.workspace_id();

  platform::RecordingProcessRunner runner;
  const QString tesseract = QStringLiteral("/usr/bin/tesseract");
  runner.add_program(QStringLiteral("tesseract"), tesseract);
  QList<qsizetype> linked_when_read;
  runner.on_run(tesseract, [&](const platform::ProcessRequest& r) {
    if (r.arguments.contains(QStringLiteral("--version")))
      return platform::RecordingProcessRunner::exited(0, "tesseract 5.3.0");
    linked_when_read << service().list_workspace_documents(id).size();
    return platform::RecordingProcessRunner::exited(0, "scanned statement of claim\n");
  });
  platform::ScopedSeam<platform::ProcessRunner> seam(runner);

  EXPECT_EQ(service().sync_folder(id).added, 3);
  EXPECT_EQ(linked_when_read, QList<qsizetype>({3}));
  const QList<SearchDocumentRow> hits =
      SearchService(store()).search_case(QStringLiteral("statement"), id, 10);
  ASSERT_EQ(hits.size(), 1);
  EXPECT_EQ(hits[0].text_source, QStringLiteral("ocr"));
}

// A sync links every file before it reads any text, and reads scans with OCR on
// several threads at once: each OCR run here waits (briefly) until a second
// one has started, which never happens when files are read one at a time.
TEST_F(CaseFolders, ASyncLinksEveryFileFirstThenReadsScansSideBySide) {
  if (QThread::idealThreadCount() < 3) GTEST_SKIP() << "needs three cores (one kept for the window)";
  write_file(QStringLiteral("scans/0 first.jpg"), "the case's first document");
  const QString id = case_on_folder(QStringLiteral("scans"));
  // Scans first in the walk, then more files than one link transaction takes.
  for (int i = 0; i < 2; ++i) {
    testpdf::PageSpec page;
    page.yellow_rect = QRectF(50, 50, 100 + i, 100);
    testpdf::PdfBuilder().page(page).write(path(QStringLiteral("scans/a scan %1.pdf").arg(i)));
  }
  for (int i = 0; i < 210; ++i)
    write_file(QStringLiteral("scans/b photo %1.jpg").arg(i), QByteArray("photo ") + QByteArray::number(i));
  const int files = 213;

  platform::RecordingProcessRunner runner;
  const QString tesseract = QStringLiteral("/usr/bin/tesseract");
  runner.add_program(QStringLiteral("tesseract"), tesseract);
  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0, most_inside = 0;
  QList<qsizetype> linked_when_read;
  runner.on_run(tesseract, [&](const platform::ProcessRequest& r) {
    if (r.arguments.contains(QStringLiteral("--version")))
      return platform::RecordingProcessRunner::exited(0, "tesseract 5.3.0");
    const qsizetype linked = service().list_workspace_documents(id).size();
    std::unique_lock lock(mutex);
    linked_when_read << linked;
    most_inside = std::max(most_inside, ++inside);
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(3), [&] { return most_inside >= 2; });
    --inside;
    return platform::RecordingProcessRunner::exited(0, "scanned statement of claim\n");
  });
  platform::ScopedSeam<platform::ProcessRunner> seam(runner);

  EXPECT_EQ(service().sync_folder_documents_to_case(id), files - 1);
  EXPECT_EQ(linked_when_read, QList<qsizetype>({files, files}));
  EXPECT_EQ(most_inside, 2);
  const QList<SearchDocumentRow> hits =
      SearchService(store()).search_case(QStringLiteral("statement"), id, 10);
  EXPECT_EQ(hits.size(), 2);
  for (const SearchDocumentRow& hit : hits) EXPECT_EQ(hit.text_source, QStringLiteral("ocr"));
}

// A quit (a cancel) while the sync reads scans with OCR keeps what it linked; the
// sync after it reads the texts it never got to, and not the others again.
TEST_F(CaseFolders, TheSyncAfterOneCutShortDuringOcrReadsTheTextsItNeverGotTo) {
  const QString id = case_on_folder(QStringLiteral("ocr"));
  const int scans = 12;  // more than the readers that run at once
  for (int i = 0; i < scans; ++i) {
    testpdf::PageSpec page;
    page.yellow_rect = QRectF(50, 50, 100 + i, 100);
    testpdf::PdfBuilder().page(page).write(path(QStringLiteral("ocr/scan %1.pdf").arg(i)));
  }
  platform::RecordingProcessRunner runner;
  const QString tesseract = QStringLiteral("/usr/bin/tesseract");
  runner.add_program(QStringLiteral("tesseract"), tesseract);
  std::atomic<int> read{0};
  FileRunControl quit;
  runner.on_run(tesseract, [&](const platform::ProcessRequest& r) {
    if (r.arguments.contains(QStringLiteral("--version")))
      return platform::RecordingProcessRunner::exited(0, "tesseract 5.3.0");
    ++read;
    quit.cancel();
    return platform::RecordingProcessRunner::exited(0, "scanned statement of claim\n");
  });
  platform::ScopedSeam<platform::ProcessRunner> seam(runner);
  auto found = [&] { return SearchService(store()).search_case(QStringLiteral("statement"), id, 50).size(); };

  service().sync_folder(id, std::nullopt, &quit);
  ASSERT_EQ(service().list_workspace_documents(id).size(), scans);
  const int first = read;
  ASSERT_LT(first, scans);
  EXPECT_EQ(found(), first);

  service().sync_folder(id);
  EXPECT_EQ(read, scans) << "each scan read once over both syncs";
  EXPECT_EQ(found(), scans);
}
