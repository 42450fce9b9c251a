// The incoming side of cloud sync: pull, apply, import and backfill.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "cloud_sync_fixture.h"
#include "platform/errors.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/domain/pseudo_cases.h"

namespace sw::testing {
namespace {

using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

// Checks what a pull or import from the cloud service does to the local store. Each test scripts
// the answers of a local test server, runs the service against it and then reads deadlines, cases
// and the sync cursor back from the store. Changes pass through version checks, case matching and
// folder checks before they are written, and the count of queued rows shows that incoming data is
// not sent out again. The cursor must move only forward, except when the service rejects it. The
// import tests read the list of open deadlines instead of the change log, and the last one covers
// queueing local data for upload.
QJsonObject change(const QString& entity_id, int version, const QJsonObject& extra = {}) {
  QJsonObject payload{{"entity_id", entity_id},
                      {"deadline_id", entity_id},
                      {"workspace_id", "remote-case"},
                      {"case_name", "Lease dispute 2024"},
                      {"title", "Hearing"},
                      {"due_at", "2025-05-01T09:00:00+00:00"},
                      {"is_completed", false},
                      {"version", version}};
  // Extra fields replace the defaults in the payload only; the outer id, operation and version
  // stay as given. Passing QJsonValue() sends an explicit null, which is how tests take a default
  // away.
  for (auto it = extra.begin(); it != extra.end(); ++it) payload.insert(it.key(), it.value());
  return QJsonObject{{"entity_type", "deadline"},
                     {"entity_id", entity_id},
                     {"operation", "upsert"},
                     {"version", version},
                     {"payload", payload}};
}

class CloudSyncPull : public CloudSyncTest {
 protected:
  // Serves everything as one page, since has_more is false. Calling it again replaces the answer
  // for the next pull.
  void serve_changes(const QJsonArray& changes, const QString& cursor = "7") {
    route("GET", "/sync/pull", [changes, cursor](const RecordedRequest&) {
      return json(200, {{"changes", changes}, {"cursor", cursor}, {"has_more", false}});
    });
  }
  // Stores a deadline with the same title and due time that change() sends by default, so an
  // incoming change of equal version differs only where a test says so. The save must not queue
  // anything: the delete test calls this again after counting rows and still expects the same
  // count.
  Deadline local_at_version(const QString& case_id, int version, const QString& title = "Hearing") {
    Deadline d;
    d.deadline_id = "d1";
    d.entity_id = QString("d1");
    d.workspace_id = case_id;
    d.title = title;
    d.due_at = UtcTime::from_parts(2025, 5, 1, 9, 0, 0);
    d.version = version;
    d.sync_state = SyncState::SYNCED;
    DeadlineRepository(store()).save(d, {false, false});
    return d;
  }
};

// One pairing of local and incoming version. When applied is false, title_after is the local title
// that must survive.
struct VersionCase {
  const char* name;
  int local_version;
  int incoming_version;
  QJsonObject incoming_extra;
  bool applied;
  QString title_after;
};

// GoogleTest prints the parameter with this in failure messages; without it the struct would
// appear as raw bytes.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class CloudSyncPullVersions : public CloudSyncPull, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(CloudSyncPullVersions, HigherLocalVersionWinsAndIdenticalChangesAreNotCounted) {
  const VersionCase c = GetParam();
  const QString case_id = make_case("Lease dispute 2024");
  local_at_version(case_id, c.local_version);
  auto service = enabled_service();
  QJsonObject extra = c.incoming_extra;
  // The case id exists only at run time, so it cannot stand in the table. It points the change at
  // the local case instead of the default "remote-case".
  extra.insert("workspace_id", case_id);
  serve_changes({change("d1", c.incoming_version, extra)});
  // Counted after the service is enabled, so rows queued during setup do not disturb the
  // comparison at the end.
  const int rows_before = count_rows();
  const QJsonObject result = service->pull_changes();
  EXPECT_EQ(result.value("applied").toInt(), c.applied ? 1 : 0);
  const auto after = DeadlineRepository(store()).get("d1");
  EXPECT_EQ(after->title, c.title_after);
  // The version and state are checked just for applied changes: the deadline must take the
  // incoming version and stay synced, or it would look like a local edit waiting to go out.
  if (c.applied) {
    EXPECT_EQ(after->version, c.incoming_version);
    EXPECT_EQ(after->sync_state, SyncState::SYNCED);
  }
  EXPECT_EQ(count_rows(), rows_before);  // an applied change never goes back out
}

// A lower version is skipped and a higher one written. At equal versions the content decides: a
// due time 400 ms apart counts as the same, a different title does not. The names become part of
// the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Versions, CloudSyncPullVersions,
    ::testing::Values(
        VersionCase{"older_skipped", 5, 4, {{"title", "Old"}}, false, "Hearing"},
        VersionCase{"equal_within_a_second_skipped",
                    5,
                    5,
                    {{"due_at", "2025-05-01T09:00:00.400+00:00"}},
                    false,
                    "Hearing"},
        VersionCase{
            "equal_with_a_new_title_written", 5, 5, {{"title", "Hearing moved"}}, true, "Hearing moved"},
        VersionCase{"newer_written", 5, 6, {{"title", "Hearing 2"}}, true, "Hearing 2"}),
    [](const auto& info) { return std::string(info.param.name); });

// A number where the service usually sends text is read as it was written: 0.1, not
// 0.10000000000000001.
TEST_F(CloudSyncPull, DecimalNumbersFromTheServerKeepTheirShortestForm) {
  const QString case_id = make_case("Lease dispute 2024");
  auto service = enabled_service();
  serve_changes({change("d1", 1, {{"workspace_id", case_id}, {"title", 0.1}})});
  service->pull_changes();
  EXPECT_EQ(DeadlineRepository(store()).get("d1")->title, "0.1");

  // The cursor may arrive as a number as well, and it has to be stable as text because it is
  // compared and sent back in that form.
  route("GET", "/sync/status", [](const RecordedRequest&) { return json(200, {{"cursor", 0.1}}); });
  EXPECT_EQ(service->reconcile_sync_cursor().value("remote").toString(), "0.1");
}

TEST_F(CloudSyncPull, DeletesRemoveTheLocalDeadlineWithoutQueueingAnything) {
  const QString case_id = make_case("A");
  local_at_version(case_id, 3);
  auto service = enabled_service();
  const int rows_before = count_rows();
  // A delete needs no version and no payload; the entity id alone is enough to remove the
  // deadline.
  serve_changes({QJsonObject{{"entity_type", "deadline"},
                             {"entity_id", "d1"},
                             {"operation", "delete"},
                             {"payload", QJsonObject()}}});
  EXPECT_EQ(service->pull_changes().value("applied").toInt(), 1);
  EXPECT_FALSE(DeadlineRepository(store()).get("d1").has_value());

  // The deadline is put back for the second form of deletion: an upsert whose payload carries
  // deleted_at must remove it as well.
  local_at_version(case_id, 3);
  serve_changes({change("d1", 9, {{"deleted_at", "2025-05-02T00:00:00+00:00"}, {"workspace_id", case_id}})});
  EXPECT_EQ(service->pull_changes().value("applied").toInt(), 1);
  EXPECT_FALSE(DeadlineRepository(store()).get("d1").has_value());
  EXPECT_EQ(count_rows(), rows_before);
}

TEST_F(CloudSyncPull, UnknownCasesAreCreatedAndASyncedCaseTakesTheNameThatComesLater) {
  auto service = enabled_service();
  // Both case ids are unknown here, so two cases are created under the remote ids. The second has
  // no name yet and gets the placeholder "Synced case".
  serve_changes(
      {change("d1", 2), change("d2", 2, {{"workspace_id", "other-remote"}, {"case_name", QJsonValue()}})});
  EXPECT_EQ(service->pull_changes().value("applied").toInt(), 2);
  const WorkspaceRepository cases(store());
  EXPECT_EQ(cases.get("remote-case")->metadata.name, "Lease dispute 2024");
  EXPECT_EQ(cases.get("other-remote")->metadata.name, "Synced case");
  EXPECT_EQ(DeadlineRepository(store()).get("d1")->workspace_id, "remote-case");

  // Version 3 is above the stored 2, so the change is applied, and its real name replaces the
  // placeholder.
  serve_changes({change("d2", 3, {{"workspace_id", "other-remote"}, {"case_name", "Estate of Levi"}})});
  service->pull_changes();
  EXPECT_EQ(cases.get("other-remote")->metadata.name, "Estate of Levi");
}

TEST_F(CloudSyncPull, ACaseIsFoundByFolderKeyOrNameAcrossMachines) {
  const QString by_folder = make_case("Whatever", set_folder_marker({}, "/srv/cases/Lease 12"));
  const QString by_name = make_case("Estate of Levi");
  auto service = enabled_service();
  // Neither workspace id exists locally. The first change can match only by folder, since its name
  // is "x": the last part of the path is compared without regard to case, separator style or a
  // trailing slash. The second has no folder and matches by name, again ignoring case.
  serve_changes({change("d1", 2, {{"case_folder_path", "C:\\Users\\dana\\LEASE 12\\"}, {"case_name", "x"}}),
                 change("d2", 2, {{"workspace_id", "elsewhere"}, {"case_name", "estate of levi"}})});
  EXPECT_EQ(service->pull_changes().value("applied").toInt(), 2);
  EXPECT_EQ(DeadlineRepository(store()).get("d1")->workspace_id, by_folder);
  EXPECT_EQ(DeadlineRepository(store()).get("d2")->workspace_id, by_name);
}

// A folder named by another machine must not become this case's folder: the panel
// would list, watch and write into whatever happens to lie at that path here.
TEST_F(CloudSyncPull, AServerFolderBecomesTheCaseFolderOnlyWhenItExistsHere) {
  const QString here = path("cases/Lease 12");
  ASSERT_TRUE(QDir().mkpath(here));
  // The marker has to be written before the pull, because it is what ties the existing folder to
  // case-b. The path sent for case-a does not exist here, so that case is created without a
  // folder.
  ASSERT_TRUE(write_case_marker(here, "case-b"));  // this case's own folder here
  auto service = enabled_service();
  serve_changes(
      {change("d1", 2, {{"workspace_id", "case-a"}, {"case_folder_path", "/Users/dana/Cases/Gone 7"}}),
       change("d2", 2, {{"workspace_id", "case-b"}, {"case_name", "B"}, {"case_folder_path", here}})});
  service->pull_changes();
  const WorkspaceRepository cases(store());
  EXPECT_FALSE(get_folder_path(cases.get("case-a")->metadata.description).has_value());
  EXPECT_EQ(get_folder_path(cases.get("case-b")->metadata.description), here);
}

TEST_F(CloudSyncPull, CatalogueEntriesNeverBecomeDeadlines) {
  auto service = enabled_service();
  // Three forms mark a catalogue entry: the prefix of the id, a source field that is compared
  // after trimming and without regard to case, and the entity type "case".
  serve_changes({change("case-catalog:abc", 1), change("x1", 1, {{"source", " Case_Catalog "}}),
                 QJsonObject{{"entity_type", "case"}, {"entity_id", "abc"}, {"payload", QJsonObject()}}});
  EXPECT_EQ(service->pull_changes().value("applied").toInt(), 0);
  EXPECT_TRUE(DeadlineRepository(store()).list_all().isEmpty());
  // Skipping has to come before the case lookup, otherwise the first two entries would leave an
  // empty "remote-case" behind.
  EXPECT_FALSE(WorkspaceRepository(store()).exists("remote-case"));
}

TEST_F(CloudSyncPull, ChangesThatCannotBeStoredAreSkippedAndTheRestApplied) {
  auto service = enabled_service();
  serve_changes(
      {change("bad-due", 2, {{"due_at", QJsonValue()}}), change("bad-version", 2, {}), change("good", 2)});
  // A version that is not a whole number.
  route("GET", "/sync/pull", [](const RecordedRequest&) {
    // Only the outer version is replaced by text; the payload still holds 2. The unreadable outer
    // value is enough to have the change skipped.
    QJsonObject odd = change("bad-version", 2);
    odd.insert("version", "two");
    return json(200, {{"changes",
                       QJsonArray{change("bad-due", 2, {{"due_at", QJsonValue()}}), odd, change("good", 2)}},
                      {"cursor", "3"}});
  });
  EXPECT_EQ(service->pull_changes().value("applied").toInt(), 1);
  EXPECT_TRUE(DeadlineRepository(store()).get("good").has_value());
  // The cursor moves past the two skipped changes as well, so one bad entry does not hold up the
  // log on every later pull.
  EXPECT_EQ(SyncCursorRepository(store()).get(), QString("3"));
}

// The stand-in service pages its log (about 4 MB a page) and says has_more.
TEST_F(CloudSyncPull, FollowsHasMoreUntilTheLogIsRead) {
  auto service = enabled_service();
  // The first request carries no cursor, which reads as 0 and returns p0 with cursor 1. Cursors 1
  // and 2 bring p1 and p2, and the page with cursor 3 says has_more is false. That makes three
  // changes in three requests.
  route("GET", "/sync/pull", [](const RecordedRequest& r) {
    const int since = r.query.queryItemValue("since_cursor").toInt();
    if (since >= 3) return json(200, {{"changes", QJsonArray()}, {"cursor", "3"}, {"has_more", false}});
    return json(200, {{"changes", QJsonArray{change(QStringLiteral("p%1").arg(since), 1)}},
                      {"cursor", QString::number(since + 1)},
                      {"has_more", since + 1 < 3}});
  });
  const QJsonObject result = service->pull_changes();
  EXPECT_EQ(result.value("applied").toInt(), 3);
  EXPECT_EQ(SyncCursorRepository(store()).get(), QString("3"));
  const auto pulls = server_.requests_to(kPrefix + "/sync/pull");
  ASSERT_EQ(pulls.size(), 3u);
  // With nothing stored the parameter is left out altogether, not sent empty.
  EXPECT_FALSE(pulls[0].query.hasQueryItem("since_cursor"));
  EXPECT_EQ(pulls[0].query.queryItemValue("limit"), "500");
  EXPECT_EQ(pulls[2].query.queryItemValue("since_cursor"), "2");
}

TEST_F(CloudSyncPull, ACursorThatGoesBackIsNotStoredAndEndsThePaging) {
  auto service = enabled_service();
  SyncCursorRepository(store()).set("50");
  // The answer claims more pages but returns 10, behind the stored 50. Following it would repeat
  // the same request without end, so exactly one request is expected.
  route("GET", "/sync/pull", [](const RecordedRequest&) {
    return json(200, {{"changes", QJsonArray()}, {"cursor", "10"}, {"has_more", true}});
  });
  service->pull_changes();
  EXPECT_EQ(SyncCursorRepository(store()).get(), QString("50"));
  EXPECT_EQ(server_.requests_to(kPrefix + "/sync/pull").size(), 1u);
}

TEST_F(CloudSyncPull, AFailedOrMalformedPullChangesNothing) {
  auto service = enabled_service();
  SyncCursorRepository(store()).set("5");
  // A server error, JSON that breaks off, and valid JSON whose changes are not a list. The last
  // one carries a plausible cursor of 99, which must not be stored because its changes could not
  // be read.
  for (const ScriptedResponse& answer :
       {ScriptedResponse::json(500, QByteArray("{}")),
        ScriptedResponse::json(200, QByteArray("{\"changes\":[{")),
        ScriptedResponse::json(200, QByteArray(R"({"changes":"x","cursor":"99"})"))}) {
    route("GET", "/sync/pull", [answer](const RecordedRequest&) { return answer; });
    const QJsonObject result = service->pull_changes();
    // The default of true makes a missing "ok" fail the check: the result has to say false
    // outright.
    EXPECT_FALSE(result.value("ok").toBool(true));
    EXPECT_EQ(SyncCursorRepository(store()).get(), QString("5"));
  }
}

// A cursor the service cannot read would fail every later pull: the stream starts
// again from the beginning, and the run says so.
TEST_F(CloudSyncPull, AnUnreadableCursorStartsTheStreamAgain) {
  auto service = enabled_service();
  SyncCursorRepository(store()).set("not-a-cursor");
  route("GET", "/sync/pull", [](const RecordedRequest& r) {
    // Only the stored cursor is refused, so a request without it succeeds, and d1 is applied
    // within the same pull.
    if (r.query.queryItemValue("since_cursor") == "not-a-cursor")
      return json(400, {{"error", "invalid_cursor"}});
    return json(200, {{"changes", QJsonArray{change("d1", 1)}}, {"cursor", "7"}, {"has_more", false}});
  });
  const QJsonObject result = service->pull_changes();
  EXPECT_EQ(result.value("applied").toInt(), 1);
  EXPECT_TRUE(result.value("cursor_reset").toBool());
  EXPECT_EQ(SyncCursorRepository(store()).get(), QString("7"));
  // The flag belongs to the run that started over. The next pull continues from 7 and must not
  // report a reset again.
  EXPECT_FALSE(service->pull_changes().contains("cursor_reset"));
}

// A folder a service answer names is bound only when it is already this case's folder
// here; nothing is written into any folder it names.
TEST_F(CloudSyncPull, AFolderNamedByTheServiceIsBoundOnlyWhenItHoldsTheCasesMarker) {
  auto service = enabled_service();
  const QString home = QDir::homePath();
  ASSERT_TRUE(QDir(home).mkpath("cases/own") && QDir(home).mkpath("cases/other") &&
              QDir(home).mkpath(".ssh"));
  ASSERT_TRUE(write_case_marker(home + "/cases/own", "case-own"));
  ASSERT_TRUE(write_case_marker(home + "/cases/other", "someone-else"));
  QFile file(home + "/cases/notes.txt");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // This folder lies outside the home but holds the right marker for case-link. The row for it
  // therefore tests the link and not the marker.
  const QString outside = path("outside");
  ASSERT_TRUE(QDir().mkpath(outside) && write_case_marker(outside, "case-link"));
  // The home is the test program's: a run before this one in the same process left its links.
  QFile::remove(home + "/cases/link-out");
  QFile::remove(home + "/cases/etc");
  // QFile::link fails when the link name is already taken, so leftovers have to be removed first.
  ASSERT_TRUE(QFile::link(outside, home + "/cases/link-out"));
  ASSERT_TRUE(QFile::link("/etc", home + "/cases/etc"));

  struct Case {
    const char* case_id;
    QString folder;
    // Empty means that the case is created but no folder is bound to it.
    std::optional<QString> bound;
  };
  // Only the first row is bound: its folder exists, is named directly and holds the marker of that
  // same case. The others fail on another case's marker, a system or hidden folder, a relative
  // path, something that is not a folder, or a link that leads elsewhere.
  const Case cases[] = {
      {"case-own", home + "/cases/own", home + "/cases/own"},
      {"case-tilde", "~/cases/other", std::nullopt},  // the marker names another case
      {"case-etc", "/etc", std::nullopt},
      {"case-root", "/", std::nullopt},
      {"case-ssh", "~/.ssh", std::nullopt},
      {"case-up", "../..", std::nullopt},
      {"case-dots", home + "/cases/other/../other", std::nullopt},
      {"case-other", home + "/cases/other", std::nullopt},
      {"case-file", home + "/cases/notes.txt", std::nullopt},
      {"case-device", "/dev/null", std::nullopt},
      {"case-link", home + "/cases/link-out", std::nullopt},
      {"case-etc-link", home + "/cases/etc", std::nullopt},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.case_id);
    // A new id and case name for each row keep it from updating the deadline of an earlier row or
    // matching its case by name.
    const QString id = QStringLiteral("d%1").arg(++n);
    serve_changes({change(id, 1,
                          {{"workspace_id", c.case_id},
                           {"case_name", QStringLiteral("Case %1").arg(n)},
                           {"case_folder_key", QJsonValue()},
                           {"case_folder_path", c.folder}})});
    // A refused folder does not hold back the rest of the change: the deadline is still stored and
    // counted.
    EXPECT_EQ(service->pull_changes().value("applied").toInt(), 1);
    const auto deadline = DeadlineRepository(store()).get(id);
    ASSERT_TRUE(deadline.has_value());
    const auto workspace = WorkspaceRepository(store()).get(deadline->workspace_id);
    ASSERT_TRUE(workspace.has_value());
    EXPECT_EQ(get_folder_path(workspace->metadata.description), c.bound);
  }
  for (const QString& folder : {QString("/etc"), QString("/"), home + "/.ssh", home, home + "/cases"})
    EXPECT_FALSE(QFile::exists(folder + "/.tolvan-case")) << folder.toStdString();
  // The marker behind the link still names its own case, so nothing was written through the link
  // either.
  EXPECT_EQ(read_case_marker_workspace_id(outside), QString("case-link"));
}

class CloudSyncImport : public CloudSyncTest {};

TEST_F(CloudSyncImport, DefaultsLandAReminderWithoutCaseInTheRemindLaterCase) {
  auto service = enabled_service();
  route("GET", "/deadlines", [](const RecordedRequest& r) {
    EXPECT_EQ(r.query.queryItemValue("scope"), "bell");
    EXPECT_EQ(r.query.queryItemValue("limit"), "200");
    // Of the three items only the first is usable. The second has a blank id and the third is not
    // an object, and neither counts as fetched.
    return json(
        200, {{"items", QJsonArray{QJsonObject{{"entity_id", "m1"}, {"due_at", "2025-05-01T09:00:00+00:00"}},
                                   QJsonObject{{"entity_id", "  "}}, 5}}});
  });
  const QJsonObject result = service->import_open_deadlines_from_cloud();
  EXPECT_EQ(result.value("applied").toInt(), 1);
  EXPECT_EQ(result.value("fetched").toInt(), 1);
  EXPECT_EQ(result.value("legal_replies").toInt(), 0);
  const auto d = DeadlineRepository(store()).get("m1");
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->title, QString());  // as on the device that made it, whatever the language here
  // Without a workspace id the reminder needs some case to belong to, so the remind-later case is
  // created on demand, named in the current language.
  EXPECT_EQ(d->workspace_id, REMIND_LATER_WORKSPACE_ID);
  EXPECT_EQ(WorkspaceRepository(store()).get(REMIND_LATER_WORKSPACE_ID)->metadata.name,
            localized_case_name(docs_ui_language()));
  // The device was registered when sync came on: not again at every run.
  EXPECT_EQ(server_.requests_to(kPrefix + "/devices/register").size(), 0u);
}

// Registered once per account and device, and again only when the service no longer
// knows the device.
TEST_F(CloudSyncImport, TheDeviceIsRegisteredAgainOnlyWhenTheServiceForgotIt) {
  auto service = enabled_service();
  for (int run = 0; run < 3; ++run) service->sync_now();
  EXPECT_EQ(server_.requests_to(kPrefix + "/devices/register").size(), 0u);

  // After this refusal the device has to be registered anew. Exactly one registration is expected
  // over all three imports, so the last one must not send another.
  route("GET", "/deadlines", [](const RecordedRequest&) {
    return json(403, {{"error", "device_not_registered"}});
  });
  service->import_open_deadlines_from_cloud();
  route("GET", "/deadlines", [](const RecordedRequest&) { return json(200, {{"items", QJsonArray()}}); });
  service->import_open_deadlines_from_cloud();
  service->import_open_deadlines_from_cloud();
  EXPECT_EQ(server_.requests_to(kPrefix + "/devices/register").size(), 1u);
}

// Replaces the drafting of replies. It either returns a made-up draft path built from the entity
// id or throws, so the test can follow both outcomes without producing a document.
class FakeReplyJobs : public ReplyJobProcessor {
 public:
  explicit FakeReplyJobs(bool fail) : fail_(fail) {}
  std::optional<QString> process_imported_payload(const QJsonObject& payload) override {
    if (fail_) throw RuntimeError(QStringLiteral("drafting failed"));
    return QStringLiteral("/drafts/") + payload.value("entity_id").toString() + ".docx";
  }
  QStringList process_open_jobs() override { return {}; }

 private:
  bool fail_;
};

TEST_F(CloudSyncImport, ReplyJobsGoToTheProcessorAndItsFailureNeverFailsTheImport) {
  for (const bool fail : {false, true}) {
    // The parts are put together by hand so that a reply_jobs factory can be passed in. It
    // captures fail by value and creates a new processor when the service asks for one.
    CloudSyncServiceParts parts;
    parts.store = store();
    parts.client = std::make_shared<WorkspaceCloudClient>(server_.origin(), kPrefix, 5000);
    parts.token_provider = [] { return std::optional<QJsonValue>(QJsonValue(kToken)); };
    parts.reply_jobs = [fail](const LocalStore&) { return std::make_unique<FakeReplyJobs>(fail); };
    CloudSyncService service(std::move(parts));
    service.enable();
    route("GET", "/deadlines", [](const RecordedRequest&) {
      return json(200, {{"items", QJsonArray{QJsonObject{{"entity_id", "job1"},
                                                         {"title", "Prepare reply"},
                                                         {"due_at", "2025-05-01T09:00:00+00:00"}}}}});
    });
    const QJsonObject result = service.import_open_deadlines_from_cloud();
    // legal_replies counts jobs that produced a draft: 1 when the processor returns a path, 0 when
    // it throws. In both rounds the import itself completes and the deadline is in the store.
    EXPECT_EQ(result.value("legal_replies").toInt(), fail ? 0 : 1) << fail;
    EXPECT_TRUE(DeadlineRepository(store()).get("job1").has_value());
  }
}

TEST_F(CloudSyncImport, BackfillQueuesEachCaseAndDeadlineOnceWhileTheyWait) {
  const QString case_id = make_case("Lease dispute 2024", set_folder_marker({}, "/srv/Lease"));
  make_case("mobile-remind-later-named", {});
  // This case carries the remind-later id, so it is not backfilled. The case above has only a
  // similar name and counts as a real one: the id decides, not the name.
  Workspace remind = Workspace::create("Remind", REMIND_LATER_WORKSPACE_ID);
  WorkspaceRepository(store()).save(remind);
  make_deadline(case_id, "One");
  auto service = make_service();
  // Enabling already runs the backfill, which is why the explicit calls below find nothing to add.
  service->ensure_enabled_if_authenticated();
  const int rows = count_rows();
  EXPECT_EQ(rows, 1 + 2 * 2);  // one deadline; two real cases, two rows each
  EXPECT_EQ(service->backfill_cases(), 0);
  EXPECT_EQ(service->backfill_deadlines(), 0);
  EXPECT_EQ(count_rows(), rows);
  // A push killed on the wire left the deadline's change in flight: it still waits.
  const SyncQueueRepository queue(store());
  // Catalogue rows can share the entity type "deadline" and differ by the prefix of their id, so
  // both are checked to pick out the row of the real deadline.
  for (const SyncQueueEntry& row : queue.list_pending())
    if (row.entity_type == "deadline" && !row.entity_id.startsWith(CASE_CATALOG_ENTITY_PREFIX))
      queue.mark_in_flight(row.queue_id);
  // A row in flight is no longer pending. If the backfill looked only at pending rows, it would
  // queue the same deadline a second time.
  EXPECT_EQ(service->backfill_deadlines(), 0);
  EXPECT_EQ(count_rows(), rows);
}

}  // namespace
}  // namespace sw::testing
