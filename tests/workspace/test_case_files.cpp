// Renaming, moving and deleting a case's files and folders, and the Word reply
// written into a case folder.
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <functional>

#include "legal/docx_fixture.h"
#include "platform/errors.h"
#include "service_fixture.h"
#include "smart_workspace/application/legal_docx_template_service.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/infrastructure/persistence/sql.h"

using namespace sw;
using namespace sw::testing;

namespace {

// Fixture for the tests on one case: report.pdf sits in the case's root folder and nested.pdf two
// folders further down. The two depths let a test delete a subfolder and check that one link goes
// while the other stays.
class CaseFiles : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // Both PDFs have to be on disk before open_folder, because opening the folder is what links
    // them. A file that a test writes later stays unlinked until a sync or link_document.
    report_ = write_pdf(QStringLiteral("case/report.pdf"), {QStringLiteral("report")});
    nested_ = write_pdf(QStringLiteral("case/sub/deeper/nested.pdf"), {QStringLiteral("nested")});
    id_ = service().open_folder(path(QStringLiteral("case"))).workspace.workspace_id();
  }
  // Looks the name up among this case's links, not on disk, so it can be true for a file that is
  // gone. The match is on the exact display name without its folder.
  bool linked(const QString& name) {
    for (const WorkspaceDocument& d : service().list_workspace_documents(id_))
      if (d.display_name == name) return true;
    return false;
  }
  // Reads the summaries back from the store rather than from the service. Tests call contains() on
  // the list, which compares whole strings, so the wording of a log line is part of what they pin
  // down.
  QStringList activities() {
    QStringList summaries;
    for (const Activity& a : ActivityRepository(store()).list_for_workspace(id_, 500)) summaries << a.summary;
    return summaries;
  }
  QString report_, nested_, id_;
};

// The new name takes its type from the current file, never from what was typed. "Final.docx" typed
// over report.pdf loses ".docx" and gains ".pdf". "Agreement 1.2 final" and "החלטה 12.03.2026"
// keep all their dots, since what follows the last one is not taken for a file type. For scan.JPG,
// the typed ".jpg" counts as the same type, and the spelling on disk, ".JPG", is the one kept.
// README has no type, so "notes.txt" ends as "notes".
TEST_F(CaseFiles, FileNameRules) {
  struct Case {
    const char* current;
    const char* typed;
    const char* renamed;
  } cases[] = {
      {"report.pdf", "Final", "Final.pdf"},
      {"report.pdf", "Final.docx", "Final.pdf"},
      {"report.pdf", "Agreement 1.2 final", "Agreement 1.2 final.pdf"},
      {"report.pdf", "החלטה 12.03.2026", "החלטה 12.03.2026.pdf"},
      {"report.pdf", "Final.PDF", "Final.pdf"},
      {"scan.JPG", "Receipt 3.5.jpg", "Receipt 3.5.JPG"},
      {"report.pdf", "  spaced  ", "spaced.pdf"},
      {"report.pdf", ".hidden", ".hidden.pdf"},
      {"README", "notes.txt", "notes"},
      // A type the program does not know is still the file's own: typed again, it is not doubled.
      {"contract.p7m", "signed.p7m", "signed.p7m"},
      {"contract.p7m", "signed", "signed.p7m"},
      {"report.pdf", "a/b", ""},
      {"report.pdf", "a:b", ""},
      {"report.pdf", "why?", ""},
      {"report.pdf", "..", ""},
      {"report.pdf", "dots...", "dots.pdf"},
      {"report.pdf", "   ", ""},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the typed name in
  // the message tells which row it was.
  for (const Case& c : cases)
    EXPECT_EQ(
        WorkspaceService::build_renamed_filename(QString::fromUtf8(c.current), QString::fromUtf8(c.typed)),
        QString::fromUtf8(c.renamed))
        << c.typed;
  // QStringLiteral takes its length from the literal, so the null character really reaches the
  // function. Built from a plain char pointer, the string would end after "a" and the test would
  // prove nothing. The null and the outer spaces go, leaving "ab.pdf".
  EXPECT_EQ(WorkspaceService::sanitize_document_filename(QStringLiteral(" a\u0000b.pdf ")),
            QStringLiteral("ab.pdf"));
}

TEST_F(CaseFiles, RenameKeepsTheLinkAndRefusesClashes) {
  // The typed ".docx" must not change the type of the file, so the path that comes back ends in
  // Final.pdf. The link is then found under the new name alone.
  const auto renamed = service().rename_case_file(id_, report_, QStringLiteral("Final.docx"));
  ASSERT_TRUE(renamed);
  EXPECT_EQ(*renamed, path(QStringLiteral("case/Final.pdf")));
  EXPECT_TRUE(linked(QStringLiteral("Final.pdf")));
  EXPECT_FALSE(linked(QStringLiteral("report.pdf")));
  EXPECT_TRUE(activities().contains(QStringLiteral("Renamed file: report.pdf \u2192 Final.pdf")));

  // "Final" resolves to Final.pdf, the name the file already has. That counts as success and
  // returns the same path, but it must add no log entry, hence the count taken beforehand.
  const int logged = activities().size();
  EXPECT_EQ(service().rename_case_file(id_, *renamed, QStringLiteral("Final")), *renamed);
  EXPECT_EQ(activities().size(), logged);
  // Taken.pdf is written to disk and never linked, so the refusal that follows has to come from
  // looking at the folder, not at the case's links.
  write_file(QStringLiteral("case/Taken.pdf"), "taken");
  EXPECT_FALSE(service().rename_case_file(id_, *renamed, QStringLiteral("Taken")));
  EXPECT_FALSE(service().rename_case_file(id_, *renamed, QStringLiteral("bad/name")));
  // A linked file outside the case's folders is not the case's to rename.
  const QString outside = write_pdf(QStringLiteral("outside.pdf"), {QStringLiteral("o")});
  // Linking the outside file first makes its location the reason for the refusals below, rather
  // than a missing link. Moving it into the case folder is refused just like renaming it.
  service().link_document(id_, outside);
  EXPECT_FALSE(service().rename_case_file(id_, outside, QStringLiteral("x")));
  EXPECT_FALSE(service().move_case_file(id_, outside, path(QStringLiteral("case"))));
}

TEST_F(CaseFiles, MoveWithinTheCase) {
  // A move into the folder the file is already in succeeds and hands back the unchanged path.
  EXPECT_EQ(service().move_case_file(id_, report_, path(QStringLiteral("case"))), report_);
  const auto moved = service().move_case_file(id_, report_, path(QStringLiteral("case/sub")));
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, path(QStringLiteral("case/sub/report.pdf")));
  // The link is looked up by the new path, which shows that the move carried the link along and
  // kept its display name.
  EXPECT_EQ(service().document_link_for_path(id_, *moved)->display_name, QStringLiteral("report.pdf"));
  // The log line of a move ends in the full destination path, while that of a rename gives just
  // the new file name.
  EXPECT_TRUE(activities().contains(QStringLiteral("Moved file: report.pdf \u2192 ") + *moved));

  // A new report.pdf now stands where the first one was, and the name is taken in case/sub. The
  // move must fail and leave both files as they were.
  const QString clash = write_file(QStringLiteral("case/report.pdf"), "other bytes");
  EXPECT_FALSE(service().move_case_file(id_, clash, path(QStringLiteral("case/sub"))));
  EXPECT_TRUE(QFileInfo::exists(clash));
  // Existence alone would not show an overwrite. The file in case/sub must still start with the
  // PDF header and not with "other bytes".
  QFile kept(*moved);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_TRUE(kept.readAll().startsWith("%PDF"));
  // The destination lies beside the case folder, not under it, and the test creates no folder
  // there.
  EXPECT_FALSE(service().move_case_file(id_, *moved, path(QStringLiteral("elsewhere"))));
}

TEST_F(CaseFiles, DeleteOnlyWhatBelongsToTheCase) {
  // Another case's document, outside this case's folders: its digest is recorded,
  // but this case has no business deleting it.
  const QString foreign = write_pdf(QStringLiteral("other/foreign.pdf"), {QStringLiteral("foreign")});
  const QString other = new_case(QStringLiteral("Other"));
  service().link_document(other, foreign);
  // Tried without and with a digest: knowing the digest of a file must not be enough to delete it.
  EXPECT_FALSE(service().delete_case_file(id_, foreign));
  EXPECT_FALSE(service().delete_case_file(id_, foreign, service().fingerprint_for_path(foreign)));
  EXPECT_TRUE(QFileInfo::exists(foreign));
  EXPECT_EQ(service().list_workspace_documents(other).size(), 1);
  // No error text is set for a file this case does not link. Compare the linked file outside the
  // folders below, where the refusal comes with a message.
  EXPECT_FALSE(service().last_delete_error());

  // The same bytes linked here too, but outside the case's folders: the case links
  // the file, it does not own it.
  const QString shared = write_pdf(QStringLiteral("other/shared.pdf"), {QStringLiteral("shared")});
  service().link_document(id_, shared);
  EXPECT_FALSE(service().delete_case_file(id_, shared));
  EXPECT_TRUE(QFileInfo::exists(shared));
  EXPECT_TRUE(linked(QStringLiteral("shared.pdf")));
  EXPECT_EQ(service().last_delete_error(), QStringLiteral("file is outside the case folders"));

  // A linked file in the case folder.
  EXPECT_TRUE(service().delete_case_file(id_, report_));
  EXPECT_FALSE(QFileInfo::exists(report_));
  EXPECT_FALSE(linked(QStringLiteral("report.pdf")));
  EXPECT_TRUE(activities().contains(QStringLiteral("Deleted file: report.pdf")));

  // Gone from disk already: the link is dropped all the same.
  ASSERT_TRUE(QFile::remove(nested_));
  EXPECT_TRUE(service().delete_case_file(id_, nested_));
  EXPECT_FALSE(linked(QStringLiteral("nested.pdf")));

  // The system refuses (a folder is not a file): false, its message, nothing unlinked.
  const QString doc = write_pdf(QStringLiteral("case/keep.pdf"), {QStringLiteral("keep")});
  // keep.pdf was written after the case was opened, so without this sync it would have no link,
  // and the check that it stays linked could not pass.
  service().sync_folder_documents_to_case(id_);
  EXPECT_FALSE(service().delete_case_file(id_, path(QStringLiteral("case/sub"))));
  // The text comes from the system, so the test asks just that there is some. A missing error
  // becomes an empty string here and fails in the same way.
  EXPECT_FALSE(service().last_delete_error().value_or(QString()).isEmpty());
  EXPECT_TRUE(linked(QStringLiteral("keep.pdf")));
  EXPECT_TRUE(QFileInfo::exists(doc));
}

TEST_F(CaseFiles, DeleteFolderRules) {
  const QString outside = folder(QStringLiteral("outside"));
  // The case root and a folder outside the case are refused with the same message.
  // can_delete_case_folder has to give the same answer as the delete itself, so that a caller can
  // ask first.
  for (const QString& refused : {path(QStringLiteral("case")), outside}) {
    EXPECT_FALSE(service().can_delete_case_folder(id_, refused));
    EXPECT_FALSE(service().delete_case_folder(id_, refused));
    EXPECT_EQ(service().last_delete_error(), QStringLiteral("cannot delete case root"));
    EXPECT_TRUE(QFileInfo(refused).isDir());
  }
  // Deleting case/sub takes the whole tree below it, so the link of nested.pdf in sub/deeper has
  // to go too, while report.pdf in the root keeps its link.
  EXPECT_TRUE(service().delete_case_folder(id_, path(QStringLiteral("case/sub"))));
  EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("case/sub"))));
  EXPECT_FALSE(linked(QStringLiteral("nested.pdf")));
  EXPECT_TRUE(linked(QStringLiteral("report.pdf")));
  // The refusals above left an error behind. A delete that succeeds has to clear it, or a caller
  // would read the old message as its own.
  EXPECT_FALSE(service().last_delete_error());
  EXPECT_TRUE(activities().contains(QStringLiteral("Deleted folder: sub")));
}

TEST_F(CaseFiles, DeleteTakesTheLinkNotWhatItPointsTo) {
  const QString target = write_pdf(QStringLiteral("outside/target.pdf"), {QStringLiteral("target")});
  const QString in_case = path(QStringLiteral("case/link.pdf"));
  // An ASSERT, because the checks below mean nothing unless the link really exists.
  ASSERT_EQ(::symlink(qPrintable(target), qPrintable(in_case)), 0);
  // The file behind the link is another's: it is neither linked nor read.
  ASSERT_EQ(service().sync_folder_documents_to_case(id_), 0);
  // The sync recorded no digest for the target, and naming the target's own path gives no right to
  // delete it either.
  EXPECT_FALSE(service().fingerprint_for_path(target));
  EXPECT_FALSE(service().delete_case_file(id_, target));
  EXPECT_TRUE(QFileInfo::exists(target));

  EXPECT_TRUE(service().delete_case_file(id_, in_case));
  // isSymLink looks at the link itself, while exists() follows it. Had the delete removed the
  // target and left the link dangling, exists() on the link would still say false.
  EXPECT_FALSE(QFileInfo(in_case).isSymLink());
  EXPECT_TRUE(QFileInfo::exists(target));
  EXPECT_FALSE(linked(QStringLiteral("target.pdf")));
}

TEST_F(CaseFiles, FolderHoldingAnotherCaseIsNotDeleted) {
  const QString other = new_case(QStringLiteral("Other Case"));
  // Another case's root marker (a case folder moved in, or created apart).
  folder(QStringLiteral("case/a/inner"));
  // The marker sits one level below case/a, the folder to be deleted, so the check has to search
  // the tree and not just the folder named.
  ASSERT_TRUE(write_case_marker(path(QStringLiteral("case/a/inner")), other));
  // A folder the other case links.
  ASSERT_TRUE(service().register_folder_to_workspace(other, folder(QStringLiteral("case/b/theirs"))));
  // A document the other case links.
  service().link_document(other, write_pdf(QStringLiteral("case/c/theirs.pdf"), {QStringLiteral("theirs")}));
  // This case's own marker in a subfolder is no obstacle.
  folder(QStringLiteral("case/d"));
  ASSERT_TRUE(write_case_marker(path(QStringLiteral("case/d")), id_));

  // Each folder is refused for a different trace of the other case: a marker in case/a, a linked
  // folder in case/b and a linked document in case/c.
  for (const char* refused : {"case/a", "case/b", "case/c"}) {
    EXPECT_FALSE(service().delete_case_folder(id_, path(QString::fromUtf8(refused)))) << refused;
    // The message has to name the other case, so that the user can tell whose files stand in the
    // way.
    EXPECT_TRUE(service().last_delete_error().value_or(QString()).contains(QStringLiteral("Other Case")))
        << refused;
    EXPECT_TRUE(QFileInfo(path(QString::fromUtf8(refused))).isDir()) << refused;
  }
  EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("case/c/theirs.pdf"))));
  // The refused deletes must leave the other case's records alone as well as its file on disk.
  EXPECT_EQ(service().list_workspace_documents(other).size(), 1);
  EXPECT_TRUE(service().delete_case_folder(id_, path(QStringLiteral("case/d"))));
  EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("case/d"))));
}

TEST_F(CaseFiles, FolderLinkedToTheCaseIsNeverDeleted) {
  // extra is an ordinary subfolder of the case, like the case/sub that another test deletes.
  // Registering it as a folder of the case is what turns the delete into a refusal.
  const QString extra = folder(QStringLiteral("case/extra"));
  ASSERT_TRUE(service().register_folder_to_workspace(id_, extra));
  EXPECT_FALSE(service().delete_case_folder(id_, extra));
  EXPECT_TRUE(QFileInfo(extra).isDir());
  // A folder that does not exist cannot be registered.
  EXPECT_FALSE(service().register_folder_to_workspace(id_, path(QStringLiteral("none"))));
}

// Two files with the same bytes are one document of the case, yet each is listed
// at its own path, whatever happens to the other.
class IdenticalFiles : public CaseFiles {
 protected:
  // Runs after the base SetUp, since it needs the link that opening the case made. It notes the
  // bytes, the digest and the logical id of report.pdf, against which the tests compare. fresh()
  // calls it again, so these values belong to the current account and not to an earlier row.
  void SetUp() override {
    CaseFiles::SetUp();
    QFile source(report_);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    bytes_ = source.readAll();
    const auto link = service().document_link_for_path(id_, report_);
    ASSERT_TRUE(link);
    digest_ = link->document_fingerprint;
    logical_ = link->logical_document_id;
  }
  // Writes the same bytes to a second path and nothing more. The service learns of the file when
  // the caller syncs or links it.
  QString copy(const QString& relative) { return write_file(relative, bytes_); }
  // A new account and case folder for the next row.
  void fresh() {
    // The order matters: the service goes first, then the store, and the folder is wiped after
    // both are released. TearDown and SetUp are called by hand as a pair, so the final TearDown by
    // the test framework still finds a fixture that is set up. The folder is made again under the
    // same path.
    service_.reset();
    store_.reset();
    TearDown();
    ASSERT_TRUE(QDir(dir_.path()).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(dir_.path()));
    SetUp();
  }
  // The case's files of the document, relative to the test folder, as the documents tree finds them.
  QStringList listed() {
    // The map's keys are canonical paths, so the root must be canonical too. If the temporary
    // folder were reached through a symbolic link, a plain path would not match and nothing would
    // be cut off.
    const QString root = QFileInfo(path(QString())).canonicalFilePath() + QLatin1Char('/');
    QStringList files;
    // A QMap iterates in key order, so the result is sorted by path. Expected lists have to be
    // written in that order, with "case/copy.pdf" before "case/report.pdf".
    const QMap<QString, WorkspaceDocument> links = service().document_links_by_path(id_);
    for (auto it = links.cbegin(); it != links.cend(); ++it) {
      // A file whose bytes changed has another digest and drops out here, which is how the tests
      // see that it has left the document.
      if (it->document_fingerprint != digest_) continue;
      EXPECT_EQ(it->logical_document_id, logical_) << qPrintable(it.key());
      files << QString(it.key()).remove(root);
    }
    return files;
  }
  QByteArray bytes_;
  // Digest of the bytes of report.pdf as first linked. Files with equal bytes share it, so it
  // identifies the content and not the path.
  QString digest_;
  // Identity of the document apart from its bytes: after a save it stays the same while the digest
  // changes.
  std::optional<QString> logical_;
};

// Each row starts from a new case, performs one change to a pair of equal files, and names the
// paths that must be listed afterwards. The checks after that are common to the rows.
TEST_F(IdenticalFiles, EachFileIsListedAtItsOwnPathAndOutlivesTheOther) {
  struct Row {
    const char* what;
    // The rows are built before fresh() runs, but the lambdas capture by reference and read
    // report_, digest_ and the service when called. They therefore see the values of their own
    // row.
    std::function<void()> act;
    // Sorted by path, as listed() returns them, and never empty, because the loop below looks up
    // the first entry.
    QStringList listed;
  };
  const auto sync = [this] { service().sync_folder_documents_to_case(id_); };
  const Row rows[] = {
      {"a second draft linked",
       [&] { service().link_document(id_, copy(QStringLiteral("case/second.pdf"))); },
       {"case/report.pdf", "case/second.pdf"}},
      {"a copy made by another program",
       [&] {
         copy(QStringLiteral("case/copy.pdf"));
         // The second sync finds nothing new and must not undo what the first recorded.
         sync();
         sync();
       },
       {"case/copy.pdf", "case/report.pdf"}},
      {"a copy in a subfolder",
       [&] {
         copy(QStringLiteral("case/sub/copy.pdf"));
         sync();
       },
       {"case/report.pdf", "case/sub/copy.pdf"}},
      {"the copy renamed",
       [&] {
         sync();
         service().link_document(id_, copy(QStringLiteral("case/copy.pdf")));
         // "renamed" has no type of its own, so the file becomes renamed.pdf. The sync afterwards
         // must not bring the old path back.
         service().rename_case_file(id_, path(QStringLiteral("case/copy.pdf")), QStringLiteral("renamed"));
         sync();
       },
       {"case/renamed.pdf", "case/report.pdf"}},
      {"the first renamed",
       [&] {
         copy(QStringLiteral("case/copy.pdf"));
         sync();
         // The counterpart of the row above: here the file that was linked first changes its name,
         // and the copy has to stay listed.
         service().rename_case_file(id_, report_, QStringLiteral("renamed"));
         sync();
       },
       {"case/copy.pdf", "case/renamed.pdf"}},
      {"the copy moved",
       [&] {
         service().link_document(id_, copy(QStringLiteral("case/copy.pdf")));
         service().move_case_file(id_, path(QStringLiteral("case/copy.pdf")),
                                  path(QStringLiteral("case/sub")));
         sync();
       },
       {"case/report.pdf", "case/sub/copy.pdf"}},
      {"the first deleted in the panel",
       [&] {
         copy(QStringLiteral("case/copy.pdf"));
         sync();
         // Both files have this digest, so it cannot tell which one is meant. The path decides,
         // and the copy must survive.
         EXPECT_TRUE(service().delete_case_file(id_, report_, digest_));
       },
       {"case/copy.pdf"}},
      {"the copy deleted in the panel",
       [&] {
         service().link_document(id_, copy(QStringLiteral("case/copy.pdf")));
         EXPECT_TRUE(service().delete_case_file(id_, path(QStringLiteral("case/copy.pdf")), digest_));
       },
       {"case/report.pdf"}},
      {"the first deleted by another program",
       [&] {
         copy(QStringLiteral("case/sub/copy.pdf"));
         sync();
         // Removed behind the service's back, so it takes a sync to notice. Loading the snapshot
         // afterwards must leave the copy listed.
         QFile::remove(report_);
         sync();
         service().load_snapshot(id_);
       },
       {"case/sub/copy.pdf"}},
      {"the folder holding the first deleted",
       [&] {
         // The first file is moved into case/sub and the copy is put in the root. Deleting the
         // folder therefore removes one file of the document, while the document lives on through
         // the other.
         const QString moved = *service().move_case_file(id_, report_, path(QStringLiteral("case/sub")));
         copy(QStringLiteral("case/copy.pdf"));
         sync();
         EXPECT_TRUE(service().delete_case_folder(id_, path(QStringLiteral("case/sub"))));
         EXPECT_FALSE(QFileInfo::exists(moved));
       },
       {"case/copy.pdf"}},
      {"the first rewritten by another program",
       [&] {
         copy(QStringLiteral("case/copy.pdf"));
         sync();
         // The new words give report.pdf another digest, so it leaves this document, and the copy
         // alone keeps the old digest and logical id.
         write_pdf(QStringLiteral("case/report.pdf"), {QStringLiteral("other words entirely")});
         sync();
       },
       {"case/copy.pdf"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new account for each row keeps the files and links of one row out of the next.
    fresh();
    row.act();
    EXPECT_EQ(listed(), row.listed);
    // One document: one link, keeping its versions and tags.
    const auto link = service().document_link_for_path(id_, path(row.listed.first()));
    EXPECT_TRUE(link && link->document_fingerprint == digest_ && link->logical_document_id == logical_);
    // document_links_by_path has an entry for each path, while list_workspace_documents has one
    // for each document. Two equal files must therefore count once here.
    int links = 0;
    for (const WorkspaceDocument& d : service().list_workspace_documents(id_))
      links += d.document_fingerprint == digest_;
    EXPECT_EQ(links, 1);
    for (const QString& file : row.listed) EXPECT_TRUE(QFileInfo::exists(path(file))) << qPrintable(file);
  }
}

// A file changed under one of two equal files is a new document; the other keeps
// the old one. Syncs after the first read neither file again nor change the link.
TEST_F(IdenticalFiles, SyncsLeaveTwoEqualFilesAlone) {
  copy(QStringLiteral("case/copy.pdf"));
  service().sync_folder_documents_to_case(id_);
  // Taken after the first sync, which had to read the copy. From here on the counter must stand
  // still, which shows that unchanged files are not read again.
  const int read = service().digests_computed();
  for (int i = 0; i < 2; ++i) {
    service().sync_folder_documents_to_case(id_);
    EXPECT_EQ(service().last_folder_sync_updated(), 0);
  }
  EXPECT_EQ(service().digests_computed(), read);
  const auto first = service().document_link_for_path(id_, report_);
  ASSERT_TRUE(first);
  // The copy must not take the link over: the display name is still that of the file linked first.
  EXPECT_EQ(first->display_name, QStringLiteral("report.pdf"));

  // The copy gets other bytes without the service being told of a save. The sync then treats it as
  // a separate document, and report.pdf alone is left under the old digest.
  write_pdf(QStringLiteral("case/copy.pdf"), {QStringLiteral("new words")});
  service().sync_folder_documents_to_case(id_);
  EXPECT_EQ(listed(), QStringList{QStringLiteral("case/report.pdf")});
  const auto changed = service().document_link_for_path(id_, path(QStringLiteral("case/copy.pdf")));
  ASSERT_TRUE(changed);
  EXPECT_NE(changed->document_fingerprint, digest_);
}

// A save of one of two equal files: the document (its versions and tags) follows the
// saved file, whichever of the two it was, and the other stays a file of the case.
TEST_F(IdenticalFiles, ASaveOfOneTakesTheDocumentAndLeavesTheOtherLinked) {
  // Both directions are tried, because one of the files was linked first and the outcome must not
  // depend on that.
  for (const char* saved_name : {"case/copy.pdf", "case/report.pdf"}) {
    SCOPED_TRACE(saved_name);
    fresh();
    copy(QStringLiteral("case/copy.pdf"));
    service().sync_folder_documents_to_case(id_);
    const QString saved = path(QString::fromUtf8(saved_name));
    const QString other = saved == report_ ? path(QStringLiteral("case/copy.pdf")) : report_;
    write_pdf(QString::fromUtf8(saved_name), {QStringLiteral("annotated")});
    // This call, unlike a sync, says that the new bytes are a later state of the same document.
    // The saved path therefore gets a new digest but keeps the logical id, while the other path
    // keeps the old digest.
    service().relink_workspace_after_save(id_, saved);
    const auto followed = service().document_link_for_path(id_, saved);
    const auto kept = service().document_link_for_path(id_, other);
    ASSERT_TRUE(followed && kept);
    EXPECT_NE(followed->document_fingerprint, digest_);
    EXPECT_EQ(followed->logical_document_id, logical_);
    EXPECT_EQ(kept->document_fingerprint, digest_);
  }
}

// A database of the layout before every path was kept: its case shows both files
// once the case folder is synced.
TEST_F(IdenticalFiles, AnOlderDatabaseListsBothFilesAfterASync) {
  const QString second = copy(QStringLiteral("case/copy.pdf"));
  {
    // The inner block closes this connection before the service syncs on the same database.
    Connection db = store().connect();
    db.exec("DROP TABLE IF EXISTS document_paths");
    // Its known path is the file that took the link over.
    sql::exec(db, "UPDATE fingerprint_paths SET last_known_path = ?", QFileInfo(second).canonicalFilePath());
    // The stored version has to match the layout just imitated, in which no table of paths exists.
    // The sync then starts with copy.pdf as the known path and must find report.pdf on disk.
    db.exec("UPDATE schema_version SET version = 15");
  }
  service().sync_folder_documents_to_case(id_);
  EXPECT_EQ(listed(), (QStringList{QStringLiteral("case/copy.pdf"), QStringLiteral("case/report.pdf")}));
}

// Fixture for the Word replies: the case gets a client identity, and the template lies outside the
// case folder.
class Reply : public CaseFiles {
 protected:
  // The bars between the placeholders let a test check several filled values, and their order,
  // with a single search.
  QString make_template(const QString& relative) {
    const QString file = path(relative);
    QDir().mkpath(QFileInfo(file).absolutePath());
    legal_test::write_docx(
        file, legal_test::para(QStringLiteral("{{court_name}}|{{case_number}}|{{party_one}}|{{id_number}}")));
    return file;
  }
  // Reads template_ at the time of the call, so a test can switch templates by assigning that
  // field first. The output name is passed on as given, because its clean-up is under test.
  LegalReplyRequest request(const QString& output) {
    LegalReplyRequest r;
    r.template_path = template_;
    r.output_filename = output;
    r.request_title = QStringLiteral("Request");
    r.reply_body = QStringLiteral("Body");
    return r;
  }
  void SetUp() override {
    CaseFiles::SetUp();
    template_ = make_template(QStringLiteral("templates/reply.docx"));
    ClientIdentity identity;
    identity.client_name = QStringLiteral("Dana");
    identity.court_name = QStringLiteral("Haifa Court");
    identity.file_number = QStringLiteral("123-45");
    service().set_client_identity(id_, identity, false);
  }
  QString template_;
};

// A type other than Word's is replaced, a missing one is added, and ".DOCX" is kept as typed.
TEST_F(Reply, OutputNamesAndCaptionFromTheIdentity) {
  struct Case {
    const char* given;
    const char* written;
  } cases[] = {{"Reply.pdf", "Reply.docx"}, {"Answer", "Answer.docx"}, {"Upper.DOCX", "Upper.DOCX"}};
  for (const Case& c : cases) {
    EXPECT_EQ(service().create_legal_reply_document(id_, request(QString::fromUtf8(c.given))),
              path(QStringLiteral("case/")) + QString::fromUtf8(c.written));
  }
  const QString xml = sw::read_docx_document_xml(path(QStringLiteral("case/Reply.docx")));
  // The identity fills the template under other field names: file_number lands in {{case_number}}
  // and client_name in {{party_one}}. That gives "Haifa Court|123-45|Dana|".
  EXPECT_TRUE(xml.contains(QStringLiteral("Haifa Court|123-45|Dana|"))) << qPrintable(xml);
  // The three replies hold the same bytes: one document, under the first name, and
  // each reply is a file of the case at its own path.
  EXPECT_TRUE(linked(QStringLiteral("Reply.docx")));
  EXPECT_EQ(service().list_workspace_documents(id_).size(), 3);  // with report.pdf and nested.pdf
  for (const Case& c : cases)
    EXPECT_TRUE(
        service().document_link_for_path(id_, path(QStringLiteral("case/")) + QString::fromUtf8(c.written)))
        << c.written;
  // A bad name throws here, whereas rename_case_file reports it through an empty result.
  for (const char* bad : {"a/b.docx", "a:b", "  "})
    EXPECT_THROW(service().create_legal_reply_document(id_, request(QString::fromUtf8(bad))), ValueError)
        << bad;
}

TEST_F(Reply, NeverReplacesAFileOrItsTemplate) {
  const QString existing = write_file(QStringLiteral("case/Reply.docx"), "the user's own draft");
  // "Reply" would become Reply.docx, which is taken. The reply is still written, but to a
  // different path, and the user's draft keeps its bytes.
  const QString written = service().create_legal_reply_document(id_, request(QStringLiteral("Reply")));
  EXPECT_NE(written, existing);
  QFile kept(existing);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("the user's own draft"));

  // A template that is itself one of the case's Word files, asked for under its own name.
  template_ = make_template(QStringLiteral("case/Template.docx"));
  // Read before the request, so that the comparison at the end shows the template was not touched.
  const QByteArray before = [&] {
    QFile f(template_);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  // Here the service throws instead of choosing another free name, as it did for the draft above.
  EXPECT_THROW(service().create_legal_reply_document(id_, request(QStringLiteral("Template.docx"))),
               ValueError);
  QFile t(template_);
  ASSERT_TRUE(t.open(QIODevice::ReadOnly));
  EXPECT_EQ(t.readAll(), before);

  LegalReplyRequest r = request(QStringLiteral("Unlinked"));
  // Without linking, the reply is still written to disk and logged, and the case's document list
  // alone stays as it was.
  r.link_to_workspace = false;
  const QString unlinked = service().create_legal_reply_document(id_, r);
  EXPECT_FALSE(linked(QStringLiteral("Unlinked.docx")));
  EXPECT_TRUE(activities().contains(QStringLiteral("Legal reply draft created: Unlinked.docx")));
  EXPECT_TRUE(QFileInfo::exists(unlinked));
}

// A case made by new_case has no folder, so there is nowhere to write. The template and the output
// name are in order, which leaves the missing folder as the reason for the error.
TEST_F(Reply, NoCaseFolderNoReply) {
  EXPECT_THROW(
      service().create_legal_reply_document(new_case(QStringLiteral("Loose")), request(QStringLiteral("R"))),
      ValueError);
}

}  // namespace
