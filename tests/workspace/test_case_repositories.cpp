// Cases, deadlines, devices and today's-work dismissals.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/device_identity.h"
#include "platform/errors.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/infrastructure/persistence/deadline_repository.h"
#include "smart_workspace/infrastructure/persistence/device_directory.h"
#include "smart_workspace/infrastructure/persistence/document_history_repositories.h"
#include "smart_workspace/infrastructure/persistence/document_repository.h"
#include "smart_workspace/infrastructure/persistence/folder_link_repository.h"
#include "smart_workspace/infrastructure/persistence/sql.h"
#include "smart_workspace/infrastructure/persistence/tag_repository.h"
#include "smart_workspace/infrastructure/persistence/task_note_activity_repositories.h"
#include "smart_workspace/infrastructure/persistence/workspace_repository.h"
#include "workspace_fixture.h"

using namespace sw;
using namespace sw::testing;

namespace {

// Fixture for tests on the store that WorkspaceTest supplies. Repositories are built anew for each
// call, so a check after a save reads through a different object than the one that wrote. Where a
// test needs a row state that is easier to force than to reach, it writes SQL through
// store().write.
class CaseRepositories : public WorkspaceTest {
 protected:
  Workspace add_case(const QString& name, const QString& fingerprint = QString()) {
    // The nullopt leaves the id to Workspace::create. Cases without a fingerprint can stand side
    // by side, while two with the same one cannot.
    Workspace w = Workspace::create(name, std::nullopt, QStringLiteral("general"), QString(), fingerprint);
    cases().save(w);
    return w;
  }
  WorkspaceRepository cases() { return WorkspaceRepository(store()); }
  DeadlineRepository deadlines() { return DeadlineRepository(store()); }
  int count(const char* statement) {
    // Reads the first column of the first row, so it serves any query giving one integer; a query
    // that yields no row throws.
    return store().read([&](SQLite::Database& db) { return db.execAndGet(statement).getInt(); });
  }
};

}  // namespace

TEST_F(CaseRepositories, SaveUpdatesInPlaceAndKeepsCreation) {
  Workspace w = add_case(QStringLiteral("First"));
  const UtcTime created = w.metadata.created_at;
  w.metadata.name = QStringLiteral("Renamed");
  w.status = WorkspaceStatus::ARCHIVED;
  w.metadata.created_at = created.add_days(5);  // never written over the stored one
  cases().save(w);
  const auto stored = cases().get(w.workspace_id());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->metadata.name, "Renamed");
  EXPECT_EQ(stored->status, WorkspaceStatus::ARCHIVED);
  EXPECT_EQ(stored->metadata.created_at, created);
  EXPECT_EQ(stored->metadata.updated_at, w.metadata.updated_at);
  EXPECT_EQ(stored->profession(), "general");
  EXPECT_FALSE(stored->state.is_loaded);
  // Still one row: the second save found the first by id and updated it rather than adding
  // another.
  EXPECT_EQ(count("SELECT COUNT(*) FROM workspaces"), 1);
}

TEST_F(CaseRepositories, DuplicatePrimaryFingerprintIsRefused) {
  const Workspace first = add_case(QStringLiteral("A"), QStringLiteral("digest-1"));
  Workspace second = Workspace::create(QStringLiteral("B"), std::nullopt, QStringLiteral("legal"), QString(),
                                       QStringLiteral("digest-1"));
  EXPECT_THROW(cases().save(second), SQLite::Exception);
  EXPECT_EQ(cases().list_all().size(), 1);
  EXPECT_EQ(cases().get(first.workspace_id())->metadata.name, "A");
}

TEST_F(CaseRepositories, LookupByFingerprintIncludesUnlinkedLinks) {
  const Workspace a = add_case(QStringLiteral("A"), QStringLiteral("primary-a"));
  const Workspace b = add_case(QStringLiteral("B"));
  WorkspaceDocumentRepository links(store());
  links.link(b.workspace_id(), QStringLiteral("doc"), QStringLiteral("doc.pdf"));
  links.unlink(b.workspace_id(), QStringLiteral("doc"));
  // Only an unlinked link connects doc to case B, so unlinking must keep enough behind for this
  // lookup to work. Case A has no link at all and is found by its own fingerprint.
  EXPECT_EQ(cases().get_by_fingerprint(QStringLiteral("doc"))->workspace_id(), b.workspace_id());
  EXPECT_EQ(cases().get_by_fingerprint(QStringLiteral("primary-a"))->workspace_id(), a.workspace_id());
  EXPECT_FALSE(cases().get_by_fingerprint(QStringLiteral("nothing")));
}

TEST_F(CaseRepositories, MarkOpenedMovesToFrontAndListReadsEmptyProfession) {
  const Workspace a = add_case(QStringLiteral("A"));
  const Workspace b = add_case(QStringLiteral("B"));
  EXPECT_EQ(cases().list_all().first().workspace_id(), b.workspace_id());
  const auto opened = cases().mark_opened(a.workspace_id());
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->metadata.last_opened_at, opened->metadata.updated_at);
  EXPECT_EQ(cases().list_all().first().workspace_id(), a.workspace_id());
  EXPECT_FALSE(cases().mark_opened(QStringLiteral("nobody")));
  EXPECT_EQ(count("SELECT COUNT(*) FROM workspaces"), 2);

  store().write([&](SQLite::Database& db) {
    // SQL puts in values to see how they are read back: an empty profession becomes legal, while
    // an unknown status throws instead of falling back to a default.
    sql::exec(db, "UPDATE workspaces SET profession = '' WHERE workspace_id = ?", b.workspace_id());
  });
  EXPECT_EQ(cases().get(b.workspace_id())->profession(), "legal");
  store().write([&](SQLite::Database& db) {
    sql::exec(db, "UPDATE workspaces SET status = 'gone' WHERE workspace_id = ?", b.workspace_id());
  });
  EXPECT_THROW(cases().get(b.workspace_id()), ValueError);
}

TEST_F(CaseRepositories, IdentityChangeWithEqualIdsOnlyTouchesTheDigest) {
  Workspace w = add_case(QStringLiteral("A"), QStringLiteral("old"));
  deadlines().create(w.workspace_id(), QStringLiteral("D"), UtcTime::from_parts(2025, 5, 1));
  // With equal ids there is no row to move. The digest and updated_at change, and the name and the
  // one deadline must survive.
  cases().migrate_workspace_identity(w.workspace_id(), w.workspace_id(), QStringLiteral("new"));
  const auto stored = cases().get(w.workspace_id());
  EXPECT_EQ(stored->document_fingerprint(), "new");
  EXPECT_GT(stored->metadata.updated_at, w.metadata.updated_at);
  EXPECT_EQ(stored->metadata.name, "A");
  EXPECT_EQ(deadlines().list_for_workspace(w.workspace_id()).size(), 1);
}

TEST_F(CaseRepositories, IdentityChangeMovesEveryChildRow) {
  const QString old_id = QStringLiteral("fp-old");
  // The id is set to the digest, so the move has to change both the key and the fingerprint. Each
  // child table in the loop below gets exactly one row, which lets the loop expect a count of one.
  Workspace w =
      Workspace::create(QStringLiteral("By digest"), old_id, QStringLiteral("legal"), QString(), old_id);
  cases().save(w);
  const Deadline d = deadlines().create(old_id, QStringLiteral("D"), UtcTime::from_parts(2025, 5, 1));
  TaskRepository(store()).create(old_id, QStringLiteral("T"));
  NoteRepository(store()).create(old_id, QStringLiteral("N"));
  TagRepository(store()).create(old_id, QStringLiteral("G"));
  ActivityRepository(store()).add(old_id, ActivityType::TASK_CREATED, QStringLiteral("x"));
  WorkspaceDocumentRepository(store()).link(old_id, old_id, QStringLiteral("a.pdf"), {.is_primary = true});
  FolderLinkRepository(store()).upsert_primary(old_id, QStringLiteral("/cases/a"));
  const auto logical = LogicalDocumentRepository(store()).create(old_id, QStringLiteral("a"));
  // A version is created under a logical document id, not a case id, so the table loop leaves it
  // out and it is counted on its own afterwards.
  DocumentVersionRepository(store()).create_current(logical.logical_document_id, old_id);
  SearchDocumentRow row;
  row.workspace_id = old_id;
  row.document_fingerprint = old_id;
  row.title = QStringLiteral("a.pdf");
  SearchRepository(store()).upsert(row);

  cases().migrate_workspace_identity(old_id, QStringLiteral("fp-new"), QStringLiteral("fp-new"));
  EXPECT_FALSE(cases().exists(old_id));
  EXPECT_EQ(cases().get(QStringLiteral("fp-new"))->document_fingerprint(), "fp-new");
  for (const char* table : {"tasks", "deadlines", "notes", "tags", "activities", "workspace_documents",
                            "workspace_folder_links", "logical_documents", "search_documents"}) {
    // Table names cannot be bound as parameters, so they are joined into the text from the fixed
    // list above. Zero rows under the old id and one under the new catch both a row left behind
    // and a row copied twice.
    const std::string q = std::string("SELECT COUNT(*) FROM ") + table + " WHERE workspace_id = 'fp-old'";
    EXPECT_EQ(count(q.c_str()), 0) << table;
    const std::string q2 = std::string("SELECT COUNT(*) FROM ") + table + " WHERE workspace_id = 'fp-new'";
    EXPECT_EQ(count(q2.c_str()), 1) << table;
  }
  const auto moved = deadlines().get(d.deadline_id);
  // A move is not an edit: the version stays at the 2 that creation gave it, and the sync state is
  // carried over.
  EXPECT_EQ(moved->version, d.version);
  EXPECT_EQ(moved->sync_state, d.sync_state);
  EXPECT_EQ(count("SELECT COUNT(*) FROM document_versions"), 1);

  // The new id already taken: nothing changes.
  add_case(QStringLiteral("Other"), QStringLiteral("fp-other"));
  const QString other_id = cases().get_by_fingerprint(QStringLiteral("fp-other"))->workspace_id();
  EXPECT_THROW(cases().migrate_workspace_identity(QStringLiteral("fp-new"), other_id, QStringLiteral("fp-x")),
               SQLite::Exception);
  // The task is still under fp-new, so the refused move did not leave half its changes behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE workspace_id = 'fp-new'"), 1);
  // An unknown old id is no error.
  cases().migrate_workspace_identity(QStringLiteral("nobody"), QStringLiteral("nobody-2"),
                                     QStringLiteral("z"));
}

TEST_F(CaseRepositories, DeleteCascadesAndReportsMissingRows) {
  const Workspace w = add_case(QStringLiteral("A"));
  deadlines().create(w.workspace_id(), QStringLiteral("D"), UtcTime::from_parts(2025, 5, 1));
  TaskRepository(store()).create(w.workspace_id(), QStringLiteral("T"));
  WorkspaceDocumentRepository(store()).link(w.workspace_id(), QStringLiteral("doc"), QStringLiteral("d.pdf"));
  EXPECT_TRUE(cases().remove(w.workspace_id()));
  EXPECT_FALSE(cases().remove(w.workspace_id()));
  // Counts cannot be negative, so a sum of zero means that each of the three tables is empty.
  EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM deadlines) + (SELECT COUNT(*) FROM tasks)"
                  " + (SELECT COUNT(*) FROM workspace_documents)"),
            0);
}

TEST_F(CaseRepositories, DeadlineCreateAndSaveBookkeeping) {
  const Workspace w = add_case(QStringLiteral("A"));
  const Deadline created = deadlines().create(w.workspace_id(), QStringLiteral("  File reply  "),
                                              UtcTime::from_parts(2025, 4, 1, 21, 59));
  EXPECT_EQ(created.title, "File reply");
  // Create ends at version 2, not 1; the version sums in the later tests start from here.
  EXPECT_EQ(created.version, 2);
  EXPECT_EQ(created.sync_state, SyncState::PENDING_UPLOAD);
  EXPECT_EQ(created.entity_id, created.deadline_id);
  EXPECT_EQ(created.device_id, device_->id);
  // Creating a deadline also enters the local device in the directory, which is why it can be
  // described without a call to remember.
  EXPECT_EQ(DeviceDirectory(store()).describe(device_->id)->device_id, device_->id);
  const auto stored = deadlines().get(created.deadline_id);
  EXPECT_EQ(stored->due_at, UtcTime::from_parts(2025, 4, 1, 21, 59));
  EXPECT_EQ(stored->version, 2);

  // Stored from the server: version and state as given, but stamped and given an entity id.
  Deadline pulled;
  pulled.deadline_id = QStringLiteral("remote-1");
  pulled.workspace_id = w.workspace_id();
  pulled.title = QStringLiteral("Pulled");
  pulled.due_at = UtcTime::from_parts(2025, 4, 2);
  pulled.version = 7;
  pulled.sync_state = SyncState::SYNCED;
  const UtcTime before = pulled.updated_at;
  // Bumping or marking pending here would turn a copy from the server into a local change waiting
  // to be uploaded.
  deadlines().save(pulled, {.bump_version = false, .mark_pending = false});
  const auto back = deadlines().get(QStringLiteral("remote-1"));
  EXPECT_EQ(back->version, 7);
  EXPECT_EQ(back->sync_state, "synced");
  EXPECT_EQ(back->entity_id, "remote-1");
  EXPECT_GT(back->updated_at, before);

  // Without a device service the deadline carries no device.
  device_->fail = true;
  EXPECT_FALSE(
      deadlines().create(w.workspace_id(), QStringLiteral("x"), UtcTime::from_parts(2025, 1, 1)).device_id);
}

TEST_F(CaseRepositories, DeadlineCompletionAndCaseStayPut) {
  const Workspace a = add_case(QStringLiteral("A"));
  const Workspace b = add_case(QStringLiteral("B"));
  Deadline d = deadlines().create(a.workspace_id(), QStringLiteral("D"), UtcTime::from_parts(2025, 4, 1));
  EXPECT_EQ(deadlines().set_completed(d.deadline_id, false)->version, 2);  // unchanged: nothing written
  EXPECT_EQ(deadlines().get(d.deadline_id)->updated_at, d.updated_at);
  EXPECT_TRUE(deadlines().toggle_completed(d.deadline_id)->is_completed);
  EXPECT_FALSE(deadlines().toggle_completed(d.deadline_id)->is_completed);
  // Creation left 2, the skipped write added nothing, and the two toggles made 3 and 4; setting
  // true then makes 5.
  EXPECT_EQ(deadlines().get(d.deadline_id)->version, 4);
  EXPECT_EQ(deadlines().set_completed(d.deadline_id, true)->version, 5);
  EXPECT_FALSE(deadlines().toggle_completed(QStringLiteral("nope")));
  EXPECT_FALSE(deadlines().set_completed(QStringLiteral("nope"), true));

  // Save does not move a deadline: the case given here is ignored and the stored one stays.
  d.workspace_id = b.workspace_id();
  deadlines().save(d);
  EXPECT_EQ(deadlines().get(d.deadline_id)->workspace_id, a.workspace_id());

  Deadline orphan;
  orphan.deadline_id = new_id();
  orphan.workspace_id = QStringLiteral("no-such-case");
  orphan.title = QStringLiteral("x");
  EXPECT_THROW(deadlines().save(orphan), SQLite::Exception);
  EXPECT_FALSE(deadlines().remove(QStringLiteral("nope")));
  EXPECT_TRUE(deadlines().remove(d.deadline_id));
}

TEST_F(CaseRepositories, DeadlineListsLeaveOutDeletedRows) {
  const Workspace a = add_case(QStringLiteral("A"));
  const auto mk = [&](const char* title, int day) {
    return deadlines().create(a.workspace_id(), QString::fromUtf8(title), UtcTime::from_parts(2025, 4, day));
  };
  // The due days differ from the order of creation, so the lists below show sorting by due date.
  const Deadline late = mk("late", 20), early = mk("early", 2), deleted = mk("deleted", 5),
                 blank = mk("blank", 9);
  const Deadline synced = mk("synced", 12), conflict = mk("conflict", 14), done = mk("done", 16);
  store().write([&](SQLite::Database& db) {
    sql::exec(db, "UPDATE deadlines SET deleted_at = '2025-03-01T00:00:00+00:00' WHERE deadline_id = ?",
              deleted.deadline_id);
    // An empty deleted_at counts as not deleted, so blank stays in the lists and reads back
    // without a deletion time.
    sql::exec(db, "UPDATE deadlines SET deleted_at = '' WHERE deadline_id = ?", blank.deadline_id);
    sql::exec(db, "UPDATE deadlines SET sync_state = 'synced' WHERE deadline_id = ?", synced.deadline_id);
    sql::exec(db, "UPDATE deadlines SET sync_state = 'conflict' WHERE deadline_id = ?", conflict.deadline_id);
  });
  deadlines().set_completed(done.deadline_id, true);

  auto titles = [](const QList<Deadline>& list) {
    QStringList out;
    for (const Deadline& d : list) out << d.title;
    return out;
  };
  EXPECT_EQ(titles(deadlines().list_for_workspace(a.workspace_id())),
            (QStringList{"early", "blank", "synced", "conflict", "done", "late"}));
  EXPECT_EQ(titles(deadlines().list_all(false)),
            (QStringList{"early", "blank", "synced", "conflict", "late"}));
  // Synced and conflict rows are left out. The completed one is listed, since completing a
  // deadline does not settle its pending state.
  EXPECT_EQ(titles(deadlines().list_needing_sync()), (QStringList{"early", "blank", "done", "late"}));
  // Lookup by id still returns a deleted deadline with its deletion time, though the lists hide
  // it.
  EXPECT_TRUE(deadlines().get(deleted.deadline_id)->deleted_at);
  EXPECT_FALSE(deadlines().get(blank.deadline_id)->deleted_at);
  (void)late;
}

TEST_F(CaseRepositories, TwoThreadsWritingDeadlinesBothSucceed) {
  const Workspace a = add_case(QStringLiteral("A"));
  const Deadline shared =
      deadlines().create(a.workspace_id(), QStringLiteral("shared"), UtcTime::from_parts(2025, 4, 1));
  std::atomic<int> failures{0};
  constexpr int kPerThread = 25;
  auto worker = [&](int seed) {
    DeadlineRepository repo(store());
    for (int i = 0; i < kPerThread; ++i) {
      // An exception leaving a thread function would end the whole program, so it is turned into a
      // test failure here.
      try {
        repo.create(a.workspace_id(), QStringLiteral("t%1-%2").arg(seed).arg(i),
                    UtcTime::from_parts(2025, 5, 1));
        repo.toggle_completed(shared.deadline_id);
      } catch (const std::exception& e) {
        ++failures;
        ADD_FAILURE() << e.what();
      }
    }
  };
  std::thread t1(worker, 1), t2(worker, 2);
  // Both threads must end before the checks and before the locals they hold by reference go away.
  t1.join();
  t2.join();
  EXPECT_EQ(failures.load(), 0);
  // One shared deadline plus 25 from each thread makes 51. The shared one ends at 2 + 50 = 52; a
  // toggle that overwrote another's result would leave it lower.
  EXPECT_EQ(deadlines().list_for_workspace(a.workspace_id()).size(), 1 + 2 * kPerThread);
  // Every toggle read the version the other thread wrote.
  EXPECT_EQ(deadlines().get(shared.deadline_id)->version, 2 + 2 * kPerThread);
}

TEST_F(CaseRepositories, DeviceDirectoryRemembers) {
  DeviceDirectory devices(store());
  devices.remember(QString());
  EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_devices_cache"), 0);
  const QString id = QStringLiteral("v1:0123456789abcdef");
  devices.remember(id);
  auto info = devices.describe(id);
  // Without a label the first 12 characters of the id are used: v1: and nine digits.
  EXPECT_EQ(info->label, "v1:012345678");
  EXPECT_EQ(info->platform, "unknown");
  devices.remember(id, QStringLiteral(" Office Mac "), QStringLiteral("Darwin"));
  // The new label replaces the old, but unknown does not erase a known platform.
  devices.remember(id, QStringLiteral("Office Mac 2"), QStringLiteral("unknown"));
  info = devices.describe(id);
  EXPECT_EQ(info->label, "Office Mac 2");
  EXPECT_EQ(info->platform, "Darwin");
  // A missing label puts the id prefix back rather than keeping Office Mac 2.
  devices.remember(id, std::nullopt, QStringLiteral("Linux"));
  info = devices.describe(id);
  EXPECT_EQ(info->label, "v1:012345678");
  EXPECT_EQ(info->platform, "Linux");
  EXPECT_FALSE(devices.describe(QStringLiteral("v1:other")));
  EXPECT_FALSE(devices.describe(QString()));
  // This reads the is_trusted value itself, not a number of rows. It has to come before
  // remember_local adds a second row, as count looks at the first.
  EXPECT_EQ(count("SELECT is_trusted FROM cloud_devices_cache"), 1);

  EXPECT_EQ(devices.remember_local(), device_->id);
  EXPECT_EQ(devices.describe(device_->id)->platform, local_device_platform());
  device_->fail = true;
  EXPECT_FALSE(devices.remember_local());
}

TEST(DeviceInfoDisplay, NamesThePlatformOnce) {
  EXPECT_EQ((DeviceInfo{"id", "Mac", "Darwin"}.display_name()), "Mac (Darwin)");
  // The platform is left out when the name has it already, whatever the letter case (linux and
  // Linux). An empty platform adds no brackets.
  EXPECT_EQ((DeviceInfo{"id", "dana-linux-box", "Linux"}.display_name()), "dana-linux-box");
  EXPECT_EQ((DeviceInfo{"id", "Laptop", ""}.display_name()), "Laptop");
}

namespace {

// Host and system are plain fields so that a test can change them while the object stays
// installed; the next call to a label function sees the new value.
class HostIdentity : public platform::FixedDeviceIdentity {
 public:
  QString host = QStringLiteral("office-pc.example.com");
  QString system = QStringLiteral("Linux");
  QString host_name() const override { return host; }
  QString system_name() const override { return system; }
};

}  // namespace

TEST_F(CaseRepositories, LocalDeviceLabelFallsBackThroughServiceAndPlatform) {
  HostIdentity identity;
  // Declared after identity, so at the end of the test the seam goes first, while the object it
  // refers to is still alive.
  platform::ScopedSeam<platform::DeviceIdentity> installed(identity);
  EXPECT_EQ(local_device_label(), "office-pc");
  EXPECT_EQ(local_device_platform(), "Linux");
  // Neither the leading space nor the capitals hide that this is localhost, a name that tells no
  // device apart, so the name from the service is used.
  identity.host = QStringLiteral(" LocalHost.localdomain");
  device_->name = QStringLiteral("Mac");
  EXPECT_EQ(local_device_label(), "Mac");
  device_->fail = true;  // the name still comes from the service; only the id fails
  EXPECT_EQ(local_device_label(), "Mac");
  EXPECT_FALSE(local_device_id());
  set_device_service(nullptr);
  // With no service and a host called unknown, the label falls through to the platform; with no
  // system name the platform is unknown too.
  identity.host = QStringLiteral("unknown");
  EXPECT_EQ(local_device_label(), "Linux");
  identity.system.clear();
  EXPECT_EQ(local_device_platform(), "unknown");
}

TEST_F(CaseRepositories, TodaysWorkDismissals) {
  TodaysWorkDismissalRepository dismissals(store());
  dismissals.dismiss(QString(), QStringLiteral("x"));
  EXPECT_TRUE(dismissals.active().isEmpty());
  dismissals.dismiss(QStringLiteral("deadline:c1:d1"), QStringLiteral("sig-1"));
  dismissals.dismiss(QStringLiteral("task:c1:t1"));
  // A second dismissal of a key replaces its signature, so * takes the place of sig-1 and two
  // entries remain.
  dismissals.dismiss(QStringLiteral("deadline:c1:d1"), QStringLiteral("*"));
  const auto active = dismissals.active();
  // The size matters: value returns an empty string for a missing key too, so the check on the
  // task alone would not show that it is there.
  EXPECT_EQ(active.size(), 2);
  EXPECT_EQ(active.value(QStringLiteral("deadline:c1:d1")), "*");
  EXPECT_EQ(active.value(QStringLiteral("task:c1:t1")), "");
  dismissals.clear(QStringLiteral("nothing"));
  dismissals.clear(QStringLiteral("task:c1:t1"));
  EXPECT_EQ(dismissals.active().keys(), QStringList{"deadline:c1:d1"});
}
