// The case service: the case of a document, linking, versions, search and the snapshot.
#include <gtest/gtest.h>

#include <QFile>

#include "platform/errors.h"
#include "platform/paths.h"
#include "service_fixture.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/infrastructure/persistence/sql.h"

using namespace sw;
using namespace sw::testing;

namespace {

using CaseOfDocument = ServiceTest;

// Case A holds a link to these very bytes, while B has no link and merely registers the folder
// around the file. The answer is B, so a path inside a registered folder decides before a linked
// digest is considered.
TEST_F(CaseOfDocument, FolderContainmentBeatsALinkOfTheDigest) {
  const QString a = new_case(QStringLiteral("A"));
  const QString b = new_case(QStringLiteral("B"));
  const QString file = write_pdf(QStringLiteral("b-folder/claim.pdf"), {QStringLiteral("claim")});
  service().link_document(a, file);
  service().folder_link_repository().add_folder(b, platform::resolve_path(path(QStringLiteral("b-folder"))));

  const auto found = service().find_workspace_for_document(file);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->workspace.workspace_id(), b);
}

// Both registered folders contain the file. The deeper one, office/client/appeal, is registered
// first and office second, so a lookup that took the latest registration would answer Outer and
// fail here.
TEST_F(CaseOfDocument, DeepestRegisteredFolderWins) {
  const QString outer = new_case(QStringLiteral("Outer"));
  const QString inner = new_case(QStringLiteral("Inner"));
  const QString file = write_file(QStringLiteral("office/client/appeal/brief.pdf"), "bytes");
  service().folder_link_repository().add_folder(
      inner, platform::resolve_path(folder(QStringLiteral("office/client/appeal"))));
  service().folder_link_repository().add_folder(outer,
                                                platform::resolve_path(folder(QStringLiteral("office"))));

  const auto found = service().find_workspace_for_document(file);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->workspace.workspace_id(), inner);
  // Nothing links this file, yet the snapshot names its digest as the active document, because the
  // lookup passes on the digest of the file it was asked about.
  EXPECT_EQ(found->active_document_fingerprint, service().fingerprint_for_path(file));
}

// The copy differs from the original in folder and name and no folder is registered, which leaves
// the digest as the one thing that can lead to case A.
TEST_F(CaseOfDocument, ByteIdenticalCopyElsewhereFindsTheLinkingCase) {
  const QString a = new_case(QStringLiteral("A"));
  const QString original = write_file(QStringLiteral("cases/a/contract.pdf"), "same bytes");
  service().link_document(a, original);
  const QString copy = write_file(QStringLiteral("downloads/contract (1).pdf"), "same bytes");

  const auto found = service().find_workspace_for_document(copy);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->workspace.workspace_id(), a);
  // The copy's digest was already linked, so no second link appears.
  EXPECT_EQ(found->documents.size(), 1);
}

// A new case without documents carries a placeholder as its primary digest. The lookup must not
// take that placeholder for a match and hand an unrelated file to the empty case.
TEST_F(CaseOfDocument, PendingPrimaryNeverClaimsAFile) {
  const QString pending_case = new_case(QStringLiteral("Empty"));
  const QString file = write_file(QStringLiteral("loose.pdf"), "loose");
  EXPECT_FALSE(service().find_workspace_for_document(file));
  EXPECT_TRUE(service().list_workspace_documents(pending_case).isEmpty());
  // The path was still recorded.
  EXPECT_TRUE(service().fingerprint_for_path(file));
}

TEST_F(CaseOfDocument, MissingFileRaisesBeforeAnyLookup) {
  new_case();
  EXPECT_THROW(service().find_workspace_for_document(path(QStringLiteral("gone.pdf"))), FileNotFoundError);
  // This call is wrong twice: the file is gone and the case id is unknown. FileNotFoundError
  // rather than ValueError shows that the file is checked before the case; with an existing file
  // the same id gives ValueError in the touch test below.
  EXPECT_THROW(
      service().touch_document_in_workspace(QStringLiteral("nope"), path(QStringLiteral("gone.pdf"))),
      FileNotFoundError);
}

// A successful lookup also writes: it stamps the opening time and logs an activity. Activities
// come newest first, so the first one is the opening and not something recorded while linking.
TEST_F(CaseOfDocument, FoundCaseIsOpenedAndLogged) {
  const QString a = new_case(QStringLiteral("A"));
  const QString file = write_file(QStringLiteral("a/notice.pdf"), "notice");
  service().link_document(a, file);
  const auto found = service().find_workspace_for_document(file);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->workspace.metadata.last_opened_at);
  EXPECT_EQ(found->activities.first().summary, QStringLiteral("Opened notice.pdf"));
}

TEST_F(CaseOfDocument, TouchKeepsTheCaseAndDoesNotStealAnotherCasesLink) {
  const QString a = new_case(QStringLiteral("A"));
  const QString b = new_case(QStringLiteral("B"));
  const QString file = write_file(QStringLiteral("x.pdf"), "x");
  service().link_document(a, file);
  // Touching a file in B that A has linked returns B's snapshot with the file as active document,
  // but adds no link to B. The last two checks confirm that ownership stays with A.
  const WorkspaceSnapshot snapshot = service().touch_document_in_workspace(b, file);
  EXPECT_EQ(snapshot.workspace.workspace_id(), b);
  EXPECT_EQ(snapshot.active_document_fingerprint, service().fingerprint_for_path(file));
  EXPECT_TRUE(snapshot.documents.isEmpty());
  EXPECT_THROW(service().touch_document_in_workspace(QStringLiteral("nope"), file), ValueError);
  EXPECT_TRUE(service().file_belongs_to_workspace(a, file));
  EXPECT_FALSE(service().file_belongs_to_workspace(b, file));
}

TEST_F(CaseOfDocument, OneDigestPerOperationAndNoneForAnUnchangedFile) {
  const QString a = new_case();
  const QString file = write_file(QStringLiteral("d.pdf"), "first");
  service().link_document(a, file);
  // The count is read after linking, which has already digested the file. Both lookups that follow
  // must then manage with the stored digest, because the file on disk has not changed.
  const int before = service().digests_computed();
  service().find_workspace_for_document(file);
  service().file_belongs_to_workspace(a, file);
  EXPECT_EQ(service().digests_computed(), before);
  // The new content has another length as well as other bytes (14 instead of 5), so the change
  // shows in the file size too. The next lookup must compute exactly one fresh digest, although it
  // needs the value in more than one step.
  write_file(QStringLiteral("d.pdf"), "second, longer");
  service().find_workspace_for_document(file);
  EXPECT_EQ(service().digests_computed(), before + 1);
}

using Linking = ServiceTest;

// Unlinking hides the link without discarding what hangs on it. Linking the same bytes again must
// bring back the old link id and logical document, with the status intact and still one version
// rather than two.
TEST_F(Linking, UnlinkAndReviveKeepLinkIdLogicalDocumentAndVersions) {
  const QString a = new_case();
  const QString file = write_pdf(QStringLiteral("motion.pdf"), {QStringLiteral("Motion to dismiss")});
  const WorkspaceDocument first = service().link_document(a, file);
  ASSERT_TRUE(first.logical_document_id);
  const QString digest = first.document_fingerprint;
  // The status is set before unlinking so that the check after the revival can tell a kept
  // document from one that was made anew.
  ASSERT_TRUE(service().set_document_lifecycle(a, digest, QStringLiteral("signed")));

  EXPECT_TRUE(service().unlink_document(a, digest));
  // The second unlink finds no active link and returns false. The check of the newest activity
  // below then still sees the entry of the first unlink.
  EXPECT_FALSE(service().unlink_document(a, digest));
  EXPECT_TRUE(service().list_workspace_documents(a).isEmpty());
  EXPECT_EQ(service().load_snapshot(a).activities.first().summary,
            QStringLiteral("Document unlinked: ") + digest);

  const WorkspaceDocument revived = service().link_document(a, file);
  EXPECT_EQ(revived.link_id, first.link_id);
  EXPECT_EQ(revived.logical_document_id, first.logical_document_id);
  EXPECT_EQ(service().get_document_lifecycle(a, digest), QStringLiteral("signed"));
  EXPECT_EQ(service().list_document_versions(a, digest).size(), 1);
  // Once the file is deleted, linking throws even though the case already knows this path and
  // digest: stored records do not stand in for the file.
  QFile::remove(file);
  EXPECT_THROW(service().link_document(a, file), FileNotFoundError);
}

TEST_F(Linking, WordAndImageLinksGetNoLogicalDocument) {
  const QString a = new_case();
  for (const char* name : {"reply.docx", "old.doc", "photo.png", "scan.heic"}) {
    SCOPED_TRACE(name);
    // The file name is mixed into the content so that the four files get different digests. With
    // equal bytes the later rounds would meet the link made by the first one instead of creating
    // their own.
    const WorkspaceDocument link =
        service().link_document(a, write_file(QString::fromLatin1(name), QByteArray("content of ") + name));
    EXPECT_FALSE(link.logical_document_id);
    EXPECT_EQ(link.index_kind, QStringLiteral("indexed_only"));
    // Lifecycle status lives on the logical document, so for a link without one the call changes
    // nothing and reports false instead of throwing.
    EXPECT_FALSE(service().set_document_lifecycle(a, link.document_fingerprint, QStringLiteral("filed")));
    EXPECT_TRUE(service().list_document_versions(a, link.document_fingerprint).isEmpty());
  }
  // The digest "x" is not linked either, which elsewhere in this test would just give false. The
  // exception shows that an unknown status is rejected before the link matters.
  EXPECT_THROW(service().set_document_lifecycle(a, QStringLiteral("x"), QStringLiteral("lost")), ValueError);
}

// A digest may be linked once per case, not once overall. Linking to B must therefore leave A's
// link in place.
TEST_F(Linking, SameBytesInTwoCasesStayLinkedInBoth) {
  const QString a = new_case(QStringLiteral("A"));
  const QString b = new_case(QStringLiteral("B"));
  const QString file = write_file(QStringLiteral("shared.pdf"), "shared");
  service().link_document(a, file);
  service().link_document(b, file);
  EXPECT_EQ(service().list_workspace_documents(a).size(), 1);
  EXPECT_EQ(service().list_workspace_documents(b).size(), 1);
}

TEST_F(Linking, PrimaryDigestRule) {
  const QString plain = new_case(QStringLiteral("Plain"));
  const QString file = write_file(QStringLiteral("p.pdf"), "primary");
  // The third argument asks for the document to become the primary one of the case. Plain still
  // has its placeholder, so the digest replaces it.
  const WorkspaceDocument link = service().link_document(plain, file, true);
  EXPECT_EQ(service().get_workspace(plain)->document_fingerprint(), link.document_fingerprint);

  // A folder case keeps its placeholder; a digest owned by another case is not taken.
  Workspace folder_case = *service().get_workspace(new_case(QStringLiteral("Folder")));
  // The marker in the description is what makes this a folder case. It has to be saved before
  // linking, because the service works from the stored case and not from this local copy.
  folder_case.metadata.description = set_folder_marker(QString(), folder(QStringLiteral("folder")));
  service().workspace_repository().save(folder_case);
  service().link_document(folder_case.workspace_id(), write_file(QStringLiteral("folder/f.pdf"), "f"), true);
  EXPECT_TRUE(
      is_pending_fingerprint(service().get_workspace(folder_case.workspace_id())->document_fingerprint()));

  const QString other = new_case(QStringLiteral("Other"));
  // The file is already the primary document of Plain. Other may link it, but its primary digest
  // stays the placeholder derived from its own id.
  service().link_document(other, file, true);
  EXPECT_EQ(service().get_workspace(other)->document_fingerprint(), pending_fingerprint(other));
}

// Text extraction failing must not stop the link. The document still gets an index row with no
// content and the source "empty", and the query finds it through the row's other fields.
TEST_F(Linking, UnreadablePdfIsLinkedWithAnEmptyIndexEntry) {
  const QString a = new_case(QStringLiteral("Broken"));
  const WorkspaceDocument link =
      service().link_document(a, write_file(QStringLiteral("broken.pdf"), testpdf::corrupt_pdf_bytes()));
  const auto rows = service().search_workspace(a, QStringLiteral("broken"));
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows.first().document_fingerprint, link.document_fingerprint);
  EXPECT_FALSE(rows.first().content_text);
  EXPECT_EQ(rows.first().text_source, QStringLiteral("empty"));
}

TEST_F(Linking, BusyDatabaseGivesAClearErrorAndNoLink) {
  LocalStore impatient(store().database_path());
  // The second service shares the database file but waits just 200 ms for a lock, so the test sees
  // the failure quickly. The timeout must be set before the store is copied into the parts.
  impatient.set_busy_timeout_ms(200);
  WorkspaceServiceParts parts;
  parts.store = impatient;
  WorkspaceService busy_service(std::move(parts));
  const QString a = new_case();
  const QString file = write_file(QStringLiteral("busy.pdf"), "busy");
  {
    Connection holder = store().connect();
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without waiting for a first write. The
    // case and the file are created beforehand, since creating the case while the lock is held
    // would block as well.
    holder.exec("BEGIN IMMEDIATE");
    try {
      busy_service.link_document(a, file);
      // ADD_FAILURE records the failure without leaving the function, so the rollback below still
      // runs and frees the database for the final check.
      ADD_FAILURE() << "linked while the database was locked";
    } catch (const RuntimeError& e) {
      EXPECT_TRUE(e.message().contains(QStringLiteral("busy"))) << e.message().toStdString();
    }
    holder.exec("ROLLBACK");
  }
  EXPECT_TRUE(service().list_workspace_documents(a).isEmpty());
}

using Versions = ServiceTest;

// A restore adds a new version instead of reactivating the old row. Linking creates one version
// and the two restores add one each, giving three, of which just the newest may be current.
TEST_F(Versions, RestoresKeepExactlyOneCurrentAndResetTheStatus) {
  const QString a = new_case();
  const WorkspaceDocument link =
      service().link_document(a, write_pdf(QStringLiteral("v.pdf"), {QStringLiteral("v")}));
  const QString digest = link.document_fingerprint;
  service().set_document_lifecycle(a, digest, QStringLiteral("signed"));
  const QString first = service().list_document_versions(a, digest).first().version_id;

  ASSERT_TRUE(service().restore_document_version(first));
  // Restoring the same version again covers the case where the source is no longer the current
  // one; the earlier restore must then lose that status.
  ASSERT_TRUE(service().restore_document_version(first));
  const auto versions = service().list_document_versions(a, digest);
  ASSERT_EQ(versions.size(), 3);
  EXPECT_EQ(
      std::count_if(versions.begin(), versions.end(),
                    [](const DocumentVersion& v) { return v.lifecycle_status == QStringLiteral("current"); }),
      1);
  EXPECT_EQ(versions.first().version_label, QStringLiteral("Restored from Current"));
  // The document was marked signed above. A restored version has not been signed, so the status
  // falls back to draft.
  EXPECT_EQ(service().get_document_lifecycle(a, digest), QStringLiteral("draft"));
  EXPECT_FALSE(service().restore_document_version(QStringLiteral("no-such-version")));

  // A version without a label is named by the start of its id.
  const DocumentVersion unlabelled =
      DocumentVersionRepository(store()).create_current(*link.logical_document_id, digest);
  ASSERT_TRUE(service().restore_document_version(unlabelled.version_id));
  EXPECT_EQ(service().list_document_versions(a, digest).first().version_label,
            QStringLiteral("Restored from ") + unlabelled.version_id.left(8));
}

using Search = ServiceTest;

// Words are matched one by one against the whole row, not as a phrase. For "CONTRACT 2024" both
// files contain the first word, but the second file says 1999, which leaves one hit. A blank query
// gives no rows rather than the full list.
TEST_F(Search, EveryWordMustMatchSomewhereInTheRow) {
  const QString a = new_case(QStringLiteral("Levi"));
  service().link_document(a,
                          write_pdf(QStringLiteral("lease.pdf"), {QStringLiteral("Rent contract for 2024")}));
  service().link_document(a,
                          write_pdf(QStringLiteral("other.pdf"), {QStringLiteral("Contract of 1999 only")}));
  const struct {
    const char* query;
    int hits;
  } cases[] = {
      {"CONTRACT 2024", 1},                         // both words, any letter case
      {"lease 2024", 1},                            // title and text together
      {"contract", 2},      {"openable draft", 2},  // doc type and status
      {"contract 1888", 0}, {"   ", 0},
  };
  for (const auto& c : cases) {
    // The expectation below does not stop the loop, so the trace is needed to tell which query a
    // failure belongs to.
    SCOPED_TRACE(c.query);
    EXPECT_EQ(service().search_workspace(a, QString::fromLatin1(c.query)).size(), c.hits);
  }
}

// The index keeps one row per digest, and that row names a single case. Linking in B takes the row
// away from A, whose own search then finds nothing although its link remains; reindexing A takes
// the row back.
TEST_F(Search, DigestRowMovesToTheLastIndexingCase) {
  const QString a = new_case(QStringLiteral("A"));
  const QString b = new_case(QStringLiteral("B"));
  const QString file = write_pdf(QStringLiteral("joint.pdf"), {QStringLiteral("Joint statement of claim")});
  service().link_document(a, file);
  service().link_document(b, file);
  const auto rows = service().search_all(QStringLiteral("joint"));
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows.first().workspace_id, b);
  EXPECT_TRUE(service().search_workspace(a, QStringLiteral("joint")).isEmpty());
  service().reindex_workspace_search(a);
  EXPECT_EQ(service().search_all(QStringLiteral("joint")).first().workspace_id, a);
}

TEST_F(Search, FullReindexCarriesTheCaseNameIntoEveryPdfRow) {
  const QString a = new_case(QStringLiteral("Cohen Estate"));
  service().link_document(a, write_pdf(QStringLiteral("inventory.pdf"), {QStringLiteral("List of assets")}));
  // Linking alone writes a row without the case name, so this search is empty. It must run before
  // the reindex below, which is requested by the third argument of load_snapshot.
  EXPECT_TRUE(service().search_workspace(a, QStringLiteral("cohen")).isEmpty());
  service().load_snapshot(a, std::nullopt, true);
  // The two words come from different places: "cohen" from the case name and "assets" from the PDF
  // text. Both have to sit in the same row for a hit.
  const auto rows = service().search_workspace(a, QStringLiteral("cohen assets"));
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows.first().text_source, QStringLiteral("native"));
}

using Snapshot = ServiceTest;

// A case without documents still has an active digest, namely its placeholder, so callers cannot
// treat a filled value as proof of a document. Neither path lookup yields a file, and an unknown
// case id throws.
TEST_F(Snapshot, EmptyCaseReportsItsPendingValue) {
  const QString a = new_case();
  const WorkspaceSnapshot snapshot = service().load_snapshot(a);
  EXPECT_EQ(snapshot.active_document_fingerprint, pending_fingerprint(a));
  EXPECT_FALSE(service().resolve_workspace_path(snapshot.workspace));
  EXPECT_FALSE(service().resolve_any_open_path_for_workspace(a));
  EXPECT_THROW(service().load_snapshot(QStringLiteral("missing")), ValueError);
}

TEST_F(Snapshot, ActiveDigestAndTheFiftyNewestActivities) {
  const QString a = new_case();
  const WorkspaceDocument first = service().link_document(a, write_file(QStringLiteral("1.pdf"), "1"));
  service().link_document(a, write_file(QStringLiteral("2.pdf"), "2"));
  // Without a requested digest the first linked document is active, even after a second one was
  // added. A requested digest is passed through as it is: "given" belongs to no linked document.
  EXPECT_EQ(service().load_snapshot(a).active_document_fingerprint, first.document_fingerprint);
  EXPECT_EQ(service().load_snapshot(a, QStringLiteral("given")).active_document_fingerprint,
            QStringLiteral("given"));
  // Sixty notes, 0 to 59, exceed the limit of 50. With the newest first, the list runs from 59
  // down to 10.
  for (int i = 0; i < 60; ++i) service().log_activity(a, ActivityType::NOTE_CREATED, QString::number(i));
  const auto activities = service().load_snapshot(a).activities;
  ASSERT_EQ(activities.size(), 50);
  EXPECT_EQ(activities.first().summary, QStringLiteral("59"));
}

TEST_F(Snapshot, DeletedFileIsHiddenUntilItReturns) {
  const QString a = new_case();
  const QString file = write_file(QStringLiteral("kept.pdf"), "kept");
  service().link_document(a, file);
  // Renaming takes the file off its recorded path without telling the service. The link itself
  // survives, as the load with the fourth argument false shows, and the normal load hides it until
  // the file is back.
  QFile::rename(file, file + QStringLiteral(".away"));
  EXPECT_EQ(service().load_snapshot(a, std::nullopt, false, false).documents.size(), 1);
  EXPECT_TRUE(service().load_snapshot(a).documents.isEmpty());
  QFile::rename(file + QStringLiteral(".away"), file);
  EXPECT_EQ(service().load_snapshot(a).documents.size(), 1);
}

TEST_F(Snapshot, AttachmentsListEachFileOnceAndSkipHiddenFiles) {
  Workspace w = *service().get_workspace(new_case());
  const QString root = folder(QStringLiteral("case"));
  w.metadata.description = set_folder_marker(QString(), root);
  service().workspace_repository().save(w);
  // This file is both linked and inside the case folder, so the link and the folder scan each
  // reach it. It must still appear once, and it comes first although it lies in a subfolder.
  const QString linked = write_file(QStringLiteral("case/sub/linked.pdf"), "linked");
  WorkspaceDocument link = service().link_document(w.workspace_id(), linked);
  write_file(QStringLiteral("case/.hidden.pdf"), "hidden");
  write_file(QStringLiteral("case/LOUD.PDF"), "loud");
  write_file(QStringLiteral("case/notes.txt"), "not indexable");
  write_file(QStringLiteral("case/a.docx"), "word");

  const auto all = service().list_attachments_for_workspace(w.workspace_id());
  QStringList names;
  for (const AttachmentEntry& e : all) names << e.display_name;
  // The hidden file and the text file are left out, while the upper-case extension of LOUD.PDF
  // counts like a lower-case one.
  EXPECT_EQ(names, (QStringList{QStringLiteral("linked.pdf"), QStringLiteral("LOUD.PDF"),
                                QStringLiteral("a.docx")}));
  const auto pdfs = service().list_pdf_paths_for_workspace(w.workspace_id());
  ASSERT_EQ(pdfs.size(), 2);
  EXPECT_EQ(pdfs.at(1).first, QStringLiteral("LOUD.PDF"));
  // The map is keyed by resolved paths, so a lookup with the raw path could miss when the
  // temporary folder is reached through a symbolic link.
  EXPECT_EQ(service().document_links_by_path(w.workspace_id()).value(platform::resolve_path(linked)).link_id,
            link.link_id);
}

TEST_F(Snapshot, AnyOpenPathFallsBackToTheCaseFolder) {
  Workspace w = *service().get_workspace(new_case());
  const QString root = folder(QStringLiteral("fold"));
  w.metadata.description = set_folder_marker(QString(), root);
  service().workspace_repository().save(w);
  const QString gone = write_file(QStringLiteral("elsewhere/gone.pdf"), "gone");
  service().link_document(w.workspace_id(), gone);
  QFile::remove(gone);
  // The case folder now holds a directory and no file, and the linked file is deleted, so there is
  // nothing to open yet.
  folder(QStringLiteral("fold/only-a-folder"));
  EXPECT_FALSE(service().resolve_any_open_path_for_workspace(w.workspace_id()));
  // b.pdf is written before a.pdf, so getting a.pdf shows that the choice does not follow the
  // order of creation.
  write_file(QStringLiteral("fold/b.pdf"), "b");
  write_file(QStringLiteral("fold/a.pdf"), "a");
  EXPECT_EQ(service().resolve_any_open_path_for_workspace(w.workspace_id()),
            platform::resolve_path(path(QStringLiteral("fold/a.pdf"))));
}

}  // namespace
