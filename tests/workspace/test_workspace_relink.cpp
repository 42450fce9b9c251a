// Following a case to its document's new digest after a save; where a document that
// is not here was last seen; the account context; two threads on one service.
#include <gtest/gtest.h>

#include <QFile>
#include <QThread>
#include <atomic>
#include <thread>

#include "platform/errors.h"
#include "platform/paths.h"
#include "service_fixture.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/infrastructure/persistence/data_paths.h"
#include "smart_workspace/infrastructure/persistence/sql.h"

using namespace sw;
using namespace sw::testing;

namespace {

// Checks how a case follows its document when a save changes the file's digest, and beside that
// the naming of another device, the account context, two threads on one service, and the undoing
// of failed changes. The usual path is to make a case from a file, write new bytes to the same
// path, call relink_workspace_after_save, and read the links and activities to see what moved. The
// file has mostly been linked or registered before the rewrite, so that the service knows the old
// digest. FailingWrites breaks one table through a trigger in the same database that the service
// uses.
class Relink : public ServiceTest {
 protected:
  // A case made from its document, with a task, a deadline and a tag.
  QString case_from_document(const QString& file) {
    const QString id = new_case(QStringLiteral("From document"));
    // The third argument makes the link the primary one; calls without it add a further document.
    service().link_document(id, file, true);
    TaskRepository(store()).create(id, QStringLiteral("File reply"));
    DeadlineRepository(store()).create(id, QStringLiteral("Hearing"), UtcTime::from_parts(2025, 6, 1));
    TagRepository(store()).create(id, QStringLiteral("exhibit"));
    return id;
  }
  // For a known path this can be the recorded digest and not that of the bytes on disk: after a
  // failed relink it still gives the old one. Tests therefore ask for the new digest after the
  // relink. The result is dereferenced unchecked, so the path must be one the service can answer
  // for.
  QString digest_of(const QString& file) { return *service().fingerprint_for_path(file); }
  // Counts by the start of the summary, among up to 500 activities, so other entries made along
  // the way do not matter.
  int relink_activities(const QString& id) {
    int n = 0;
    for (const Activity& a : ActivityRepository(store()).list_for_workspace(id, 500))
      n += a.summary.startsWith(QStringLiteral("Workspace relinked after save for ")) ? 1 : 0;
    return n;
  }
  // A leading star marks the primary link, so one list shows digests, order and role, such as
  // "*abc" then "def".
  QStringList link_digests(const QString& id) {
    QStringList digests;
    for (const WorkspaceDocument& d : service().list_workspace_documents(id))
      digests << (d.is_primary ? QStringLiteral("*") : QString()) + d.document_fingerprint;
    return digests;
  }
};

TEST_F(Relink, UnchangedFileChangesNothing) {
  const QString file = write_file(QStringLiteral("same.pdf"), "same");
  const QString id = case_from_document(file);
  const QString digest = digest_of(file);
  const WorkspaceSnapshot snapshot = service().relink_workspace_after_save(id, file);
  EXPECT_EQ(snapshot.active_document_fingerprint, digest);
  EXPECT_EQ(snapshot.workspace.document_fingerprint(), digest);
  // No activity either: a save that leaves the bytes alone must not fill the case's history.
  EXPECT_EQ(relink_activities(id), 0);
}

TEST_F(Relink, SavedPrimaryMovesLinkAndCaseDigestAndKeepsTheCaseRows) {
  const QString file = write_file(QStringLiteral("primary.pdf"), "before");
  const QString id = case_from_document(file);
  // Same path, new bytes; the link still holds the digest of "before" until the relink.
  write_file(QStringLiteral("primary.pdf"), "after the save");
  const WorkspaceSnapshot snapshot = service().relink_workspace_after_save(id, file);
  const QString now = digest_of(file);
  EXPECT_EQ(snapshot.workspace.workspace_id(), id);
  EXPECT_EQ(snapshot.workspace.document_fingerprint(), now);
  EXPECT_EQ(snapshot.active_document_fingerprint, now);
  // One link, still primary: the old digest is moved on, not kept beside the new one.
  EXPECT_EQ(link_digests(id), QStringList{QStringLiteral("*") + now});
  EXPECT_EQ(snapshot.tasks.size(), 1);
  EXPECT_EQ(snapshot.deadlines.size(), 1);
  EXPECT_EQ(snapshot.tags.size(), 1);
  EXPECT_EQ(relink_activities(id), 1);
}

// Here the case id is itself the document's digest. A new digest therefore means a new id, and the
// rows that refer to the case have to be carried over or they would be left behind under the old
// one.
TEST_F(Relink, CaseKeyedByItsDigestMovesEveryRowToTheNewId) {
  const QString file = write_file(QStringLiteral("old.pdf"), "legacy");
  const DocumentIdentity identity = service().register_document(file);
  const QString old_id = identity.fingerprint_value();
  // Built by hand with old_id as both digest and id, because new_case gives no control over the
  // id.
  Workspace legacy =
      Workspace::create(QStringLiteral("Legacy"), old_id, QStringLiteral("general"), QString(), old_id);
  service().workspace_repository().save(legacy);
  LinkOptions primary;
  primary.is_primary = true;
  service().workspace_document_repository().link(old_id, old_id, QStringLiteral("old.pdf"), primary);
  TaskRepository(store()).create(old_id, QStringLiteral("Carry me"));
  NoteRepository(store()).create(old_id, QStringLiteral("And me"));

  write_file(QStringLiteral("old.pdf"), "legacy, saved");
  const WorkspaceSnapshot snapshot = service().relink_workspace_after_save(old_id, file);
  const QString now = digest_of(file);
  EXPECT_EQ(snapshot.workspace.workspace_id(), now);
  EXPECT_EQ(snapshot.workspace.document_fingerprint(), now);
  // The case has moved and not been copied, so nothing may answer to the old id.
  EXPECT_FALSE(service().get_workspace(old_id));
  EXPECT_EQ(snapshot.tasks.size(), 1);
  EXPECT_EQ(snapshot.notes.size(), 1);
  EXPECT_EQ(link_digests(now), QStringList{QStringLiteral("*") + now});
  EXPECT_EQ(relink_activities(now), 1);
}

TEST_F(Relink, FolderCaseTakesTheSavedDocumentAsPrimary) {
  Workspace w = *service().get_workspace(new_case(QStringLiteral("Folder")));
  // The folder marker is the case's tie to the file: the document below is registered but not
  // linked, and lies inside this folder.
  w.metadata.description = set_folder_marker(QString(), folder(QStringLiteral("matter")));
  service().workspace_repository().save(w);
  const QString file = write_file(QStringLiteral("matter/draft.pdf"), "draft");
  service().register_document(file);
  write_file(QStringLiteral("matter/draft.pdf"), "draft, saved");
  const WorkspaceSnapshot snapshot = service().relink_workspace_after_save(w.workspace_id(), file);
  const QString now = digest_of(file);
  EXPECT_EQ(snapshot.workspace.document_fingerprint(), now);
  // The case had no document link, so the saved file becomes its primary one.
  EXPECT_EQ(link_digests(w.workspace_id()), QStringList{QStringLiteral("*") + now});
}

TEST_F(Relink, CaseWithoutDocumentsTakesTheSavedOne) {
  const QString id = new_case(QStringLiteral("New"));
  // The file was neither linked nor registered before; a case that has no documents takes it all
  // the same.
  const QString file = write_file(QStringLiteral("new.pdf"), "first save");
  const WorkspaceSnapshot snapshot = service().relink_workspace_after_save(id, file);
  EXPECT_EQ(snapshot.workspace.document_fingerprint(), digest_of(file));
  EXPECT_EQ(link_digests(id), QStringList{QStringLiteral("*") + digest_of(file)});
}

TEST_F(Relink, SavingAnotherDocumentLeavesThePrimaryAlone) {
  const QString main_file = write_file(QStringLiteral("main.pdf"), "main");
  const QString id = case_from_document(main_file);
  const QString main_digest = digest_of(main_file);
  const QString exhibit = write_file(QStringLiteral("exhibit.pdf"), "exhibit");
  // Linked without the primary flag, so a save of this file must leave the case's own digest
  // alone.
  const WorkspaceDocument exhibit_link = service().link_document(id, exhibit);

  write_file(QStringLiteral("exhibit.pdf"), "exhibit, annotated");
  service().relink_workspace_after_save(id, exhibit);
  const QString now = digest_of(exhibit);
  EXPECT_EQ(service().get_workspace(id)->document_fingerprint(), main_digest);
  EXPECT_EQ(link_digests(id), (QStringList{QStringLiteral("*") + main_digest, now}));
  // The same link row with a new digest: what refers to the link by its id still finds it.
  EXPECT_EQ(service().list_workspace_documents(id).at(1).link_id, exhibit_link.link_id);
}

TEST_F(Relink, FileTheCaseDoesNotHoldIsNotLinked) {
  const QString main_file = write_file(QStringLiteral("main.pdf"), "main");
  const QString id = case_from_document(main_file);
  const QString stranger = write_file(QStringLiteral("elsewhere/stranger.pdf"), "stranger");
  // Registered, so the service knows the file, yet it is neither linked to this case nor in a
  // folder of it. Being known is not enough to be taken in.
  service().register_document(stranger);
  write_file(QStringLiteral("elsewhere/stranger.pdf"), "stranger, saved");
  const WorkspaceSnapshot snapshot = service().relink_workspace_after_save(id, stranger);
  EXPECT_EQ(snapshot.workspace.document_fingerprint(), digest_of(main_file));
  EXPECT_EQ(link_digests(id), QStringList{QStringLiteral("*") + digest_of(main_file)});
  EXPECT_EQ(relink_activities(id), 0);
}

TEST_F(Relink, SaveAsFollowsTheNewFile) {
  const QString file = write_file(QStringLiteral("v1.pdf"), "version one");
  const QString id = case_from_document(file);
  const QString copy = write_file(QStringLiteral("v2.pdf"), "version two");
  // The third argument is the path the document had before. The new path has no link of its own,
  // so the old file's link shows which document to move.
  const WorkspaceSnapshot snapshot = service().relink_workspace_after_save(id, copy, file);
  EXPECT_EQ(snapshot.workspace.document_fingerprint(), digest_of(copy));
  EXPECT_EQ(snapshot.documents.first().display_name, QStringLiteral("v2.pdf"));
  EXPECT_TRUE(QFile::exists(file));
}

TEST_F(Relink, DigestOwnedByAnotherCaseLeavesThisCasePendingWithItsLinkMoved) {
  const QString theirs = write_file(QStringLiteral("theirs.pdf"), "identical");
  const QString other = case_from_document(theirs);
  const QString file = write_file(QStringLiteral("mine.pdf"), "mine");
  const QString id = case_from_document(file);
  // Now both files hold the same bytes and so share one digest, which the other case already has
  // as its own.
  write_file(QStringLiteral("mine.pdf"), "identical");
  const WorkspaceSnapshot snapshot = service().relink_workspace_after_save(id, file);
  const QString now = digest_of(file);
  EXPECT_EQ(snapshot.workspace.workspace_id(), id);
  // A digest can be the own digest of one case at a time. This case gets the pending value made
  // from its id, while its link takes the real digest, so the document is still found in the case.
  EXPECT_EQ(snapshot.workspace.document_fingerprint(), pending_fingerprint(id));
  EXPECT_EQ(link_digests(id), QStringList{QStringLiteral("*") + now});
  EXPECT_EQ(service().get_workspace(other)->document_fingerprint(), now);
}

TEST_F(Relink, UnknownCaseFallsBackToTheDocumentsCase) {
  const QString file = write_file(QStringLiteral("known.pdf"), "known");
  const QString id = case_from_document(file);
  // The id is unknown, so the case is found through the document instead.
  EXPECT_EQ(service().relink_workspace_after_save(QStringLiteral("gone"), file).workspace.workspace_id(), id);
  const QString loose = write_file(QStringLiteral("loose.pdf"), "loose");
  try {
    // Neither the id nor the file leads to a case, so there is nothing to move and the call must
    // throw.
    service().relink_workspace_after_save(QStringLiteral("gone"), loose);
    ADD_FAILURE() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Cannot relink: workspace not found"));
  }
}

// The platform is added in brackets unless it is empty or the label already contains it, whatever
// the case of the letters: a label with "Windows" and the platform "windows" stays as it is.
TEST(MissingDocumentLocationName, LabelAndPlatform) {
  const struct {
    const char* label;
    const char* platform;
    const char* expected;
  } cases[] = {
      {"OFFICE-PC", "Windows", "OFFICE-PC (Windows)"},
      {"Dana's Windows laptop", "windows", "Dana's Windows laptop"},
      {"macbook", "Darwin", "macbook (Darwin)"},
      {"studio", "", "studio"},
  };
  for (const auto& c : cases) {
    const MissingDocumentLocation location{QStringLiteral("dev"), QString::fromUtf8(c.label),
                                           QString::fromUtf8(c.platform), std::nullopt};
    EXPECT_EQ(location.device_display_name(), QString::fromUtf8(c.expected)) << c.label;
  }
}

using MissingDocument = ServiceTest;

TEST_F(MissingDocument, NamesTheOtherDeviceOnlyWhenTheFileIsNotHere) {
  const QString id = new_case();
  Deadline deadline =
      DeadlineRepository(store()).create(id, QStringLiteral("Hearing"), UtcTime::from_parts(2025, 5, 1));
  // The device recorded on the deadline is what ties the case to another machine.
  deadline.device_id = QStringLiteral("v1:other");
  DeadlineRepository(store()).save(deadline);
  // Gives the device id a readable name; the message shown is built from this label and platform.
  DeviceDirectory(store()).remember(QStringLiteral("v1:other"), QStringLiteral("OFFICE-PC"),
                                    QStringLiteral("Windows"));

  const auto away = service().describe_missing_document_location(id, path(QStringLiteral("not-here.pdf")));
  ASSERT_TRUE(away);
  EXPECT_EQ(away->device_display_name(), QStringLiteral("OFFICE-PC (Windows)"));
  EXPECT_EQ(away->last_known_path, path(QStringLiteral("not-here.pdf")));

  // The same case and foreign device, but the file exists here, so there is nothing to explain.
  EXPECT_FALSE(service().describe_missing_document_location(id, write_file(QStringLiteral("here.pdf"), "x")));
  // With this machine's own id on the deadline, a missing file is simply missing, and no other
  // device is named.
  deadline.device_id = device_->id;  // recorded by this machine
  DeadlineRepository(store()).save(deadline);
  EXPECT_FALSE(service().describe_missing_document_location(id, path(QStringLiteral("not-here.pdf"))));
  EXPECT_FALSE(
      service().describe_missing_document_location(std::nullopt, std::nullopt, QStringLiteral("unknown")));
}

TEST_F(ServiceTest, ContextWithoutKeyUsesTheGuestDatabase) {
  const SmartWorkspaceContext guest = create_smart_workspace_context();
  EXPECT_EQ(guest.store.database_path(), resolve_database_path());
  EXPECT_FALSE(guest.account_key);
  ASSERT_TRUE(guest.workspace_service);
  EXPECT_EQ(guest.workspace_service->store().database_path(), guest.store.database_path());

  const SmartWorkspaceContext one = create_smart_workspace_context(QStringLiteral("u_0123456789abcdef"));
  const SmartWorkspaceContext two = create_smart_workspace_context(QStringLiteral("u_0123456789abcdef"));
  EXPECT_EQ(one.store.database_path(), two.store.database_path());
  // One key leads to one database, but each call builds its own service, so two contexts share
  // data and not objects.
  EXPECT_NE(one.workspace_service, two.workspace_service);
  EXPECT_NE(one.store.database_path(), guest.store.database_path());
}

// The folder-sync job links and registers a folder's files while the main thread
// opens documents and loads the case; run under ThreadSanitizer in CI.
TEST_F(ServiceTest, FolderSyncThreadAndMainThreadShareOneService) {
  const QString id = new_case(QStringLiteral("Shared"));
  QStringList synced;
  QStringList opened;
  for (int i = 0; i < 12; ++i) {
    synced << write_file(QStringLiteral("sync/%1.pdf").arg(i), QByteArray("sync ") + QByteArray::number(i));
    opened << write_file(QStringLiteral("open/%1.docx").arg(i), QByteArray("open ") + QByteArray::number(i));
  }
  // Written by the worker and read after the join.
  std::atomic<int> failures{0};
  std::thread worker([&] {
    for (const QString& file : synced) {
      try {
        service().link_document(id, file);
        service().register_document(file);
      } catch (const std::exception&) {
        // Counted, not rethrown: an exception that leaves a std::thread function ends the whole
        // program through std::terminate.
        ++failures;
      }
    }
  });
  for (const QString& file : opened) {
    // Touching also links the file to the case, which is where the second dozen of the 24
    // documents comes from.
    service().touch_document_in_workspace(id, file);
    service().load_snapshot(id, std::nullopt, false, false);
    service().find_workspace_for_document(file);
  }
  // Joined before the checks, so they see the finished work of both threads.
  worker.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(service().list_workspace_documents(id).size(), 24);
  for (const QString& file : synced)
    EXPECT_TRUE(service().fingerprint_registry().contains(*service().fingerprint_for_path(file)));
}

// The window relinks a saved file while the folder sync, which met the new bytes,
// relinks it too: both read the link before either moved it. The case keeps its one
// link, moved to the new digest; the second relink must not take the moved link for
// another document of the same bytes and drop it.
TEST_F(Relink, TwoRelinksOfOneSaveAtOnceKeepTheLink) {
  const QString file = write_file(QStringLiteral("raced.pdf"), "before");
  const QString id = case_from_document(file);
  // Compared after every round: a link dropped and made again would have a different id.
  const QString link_id = service().list_workspace_documents(id).first().link_id;
  // Whether the two calls really overlap depends on scheduling, so many rounds give the race more
  // chances.
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    // New bytes in each round, so that there is a digest change to follow.
    write_file(QStringLiteral("raced.pdf"), QByteArray("saved ") + QByteArray::number(round));
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    auto relink = [&] {
      // Both threads wait here until the other has arrived, so that the two relinks start as close
      // together as possible.
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      try {
        service().relink_workspace_after_save(id, file);
      } catch (const std::exception&) {
        ++failures;
      }
    };
    std::thread sync(relink);
    // The main thread is the second party: it runs the same function while the other thread is in
    // it.
    relink();
    sync.join();
    EXPECT_EQ(failures.load(), 0);
    const QList<WorkspaceDocument> links = service().list_workspace_documents(id);
    // Fatal on a mismatch, because first() needs a list that is not empty.
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links.first().link_id, link_id);
    EXPECT_EQ(links.first().document_fingerprint, digest_of(file));
  }
}

}  // namespace

namespace {

// Makes every write of a table fail until dropped, as a failing disk or a broken
// connection would in the middle of a multi-step change.
class FailingWrites {
 public:
  // The trigger is part of the database, so it stops writes made by the service as well.
  // RAISE(ABORT) fails the statement with an error. Table and event are pasted into the text
  // because SQLite cannot bind names as parameters. The trigger name is fixed, so one object at a
  // time can be active on a database.
  FailingWrites(const LocalStore& store, const char* table, const char* event = "UPDATE") : store_(store) {
    store_.write([&](SQLite::Database& db) {
      db.exec((std::string("CREATE TRIGGER fail_writes BEFORE ") + event + " ON " + table +
               " BEGIN SELECT RAISE(ABORT, 'injected failure'); END")
                  .c_str());
    });
  }
  // Runs at the end of the enclosing block, so the next call after it can write again.
  ~FailingWrites() {
    store_.write([](SQLite::Database& db) { db.exec("DROP TRIGGER IF EXISTS fail_writes"); });
  }

 private:
  LocalStore store_;
};

// Reads the first column of the first row as a number, so it suits COUNT queries.
int rows(const LocalStore& store, const char* sql_text) {
  return store.read([&](SQLite::Database& db) { return db.execAndGet(sql_text).getInt(); });
}

TEST_F(Relink, RelinkWhoseWriteFailedIsDoneAgainNextTime) {
  const QString file = write_file(QStringLiteral("draft.pdf"), "before");
  const QString id = case_from_document(file);
  const QString before = digest_of(file);
  write_file(QStringLiteral("draft.pdf"), "after the save");
  {
    // Moving the link updates this table, so the relink fails part of the way through.
    FailingWrites failing(store(), "workspace_documents");
    EXPECT_ANY_THROW(service().relink_workspace_after_save(id, file));
  }
  // Nothing of the relink stayed, the new digest's path included.
  EXPECT_EQ(service().fingerprint_for_path(file), before);
  EXPECT_EQ(link_digests(id), QStringList{QStringLiteral("*") + before});
  // The file is not written again. Had the first attempt left the new digest recorded for the
  // path, this call could take the file for unchanged and leave the link on the old digest.
  service().relink_workspace_after_save(id, file);
  const QString after = digest_of(file);
  EXPECT_NE(after, before);
  EXPECT_EQ(link_digests(id), QStringList{QStringLiteral("*") + after});
}

// Attaching and restoring both touch several tables. A failure is injected in each, and the tables
// must look as if the call had not been made; then the same call must work.
TEST_F(Relink, LogicalDocumentStepsAreOneTransaction) {
  const QString file = write_file(QStringLiteral("word.docx"), "bytes");
  const QString id = new_case(QStringLiteral("Case"));
  service().link_document(id, file);
  const QString digest = digest_of(file);
  LogicalDocumentService logical(store());
  {
    // The last step fails: the document and its version made before it go too.
    FailingWrites failing(store(), "workspace_documents");
    EXPECT_ANY_THROW(logical.ensure_for_attachment(id, digest, QStringLiteral("word.docx")));
  }
  // Together the two zero counts show that the rows were rolled back, since only the update of the
  // link was blocked.
  EXPECT_EQ(rows(store(), "SELECT COUNT(*) FROM logical_documents"), 0);
  EXPECT_EQ(rows(store(), "SELECT COUNT(*) FROM document_versions"), 0);

  // The same arguments as the failed call: a leftover from it could get in the way here.
  const LogicalDocument document = logical.ensure_for_attachment(id, digest, QStringLiteral("word.docx"));
  const QString first_version = *document.current_version_id;
  {
    // A different table this time, so that the restore fails where it updates the document.
    FailingWrites failing(store(), "logical_documents");
    EXPECT_ANY_THROW(logical.restore_version(first_version));
  }
  const QList<DocumentVersion> versions = logical.list_versions(document.logical_document_id);
  ASSERT_EQ(versions.size(), 1);
  // The old version must still be current; a half-done restore could leave the document without a
  // current version or with an extra one.
  EXPECT_EQ(versions.first().lifecycle_status, QStringLiteral("current"));
  ASSERT_TRUE(logical.restore_version(first_version));
  // A restore adds a version and does not switch back to the old row, so one becomes two.
  EXPECT_EQ(logical.list_versions(document.logical_document_id).size(), 2);
}

}  // namespace
