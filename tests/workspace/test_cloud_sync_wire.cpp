// The workspace cloud client's addresses and answers, and the payloads it carries.
#include <gtest/gtest.h>

#include "cloud_sync_fixture.h"
#include "smart_workspace/infrastructure/cloud/cloud_payloads.h"
#include "smart_workspace/infrastructure/persistence/device_directory.h"

namespace sw::testing {
namespace {

using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

// Checks the workspace cloud client against the fixture's local server, and the payloads built
// from stored deadlines. ScopedEnv changes one environment variable for a block and restores it at
// the end, so a client made inside the block sees the test's address. The client tests script an
// answer, make the call, then compare the returned record or the requests the server recorded. The
// payload tests send nothing: they read the JSON built from a deadline and the device directory.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<QByteArray>& value) : name_(name) {
    // The old value is kept only if the variable was set, so the destructor can tell an unset
    // variable from an empty one.
    if (qEnvironmentVariableIsSet(name)) old_ = qgetenv(name);
    if (value)
      qputenv(name, *value);
    else
      qunsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      qputenv(name_, *old_);
    else
      qunsetenv(name_);
  }

 private:
  // The pointer is kept, not a copy of the text, so the name must outlive the object; string
  // literals do.
  const char* name_;
  std::optional<QByteArray> old_;
};

class CloudClient : public CloudSyncTest {};

TEST_F(CloudClient, AddressesFollowTheEnvironment) {
  // The same path answers "4" under the API prefix and "9" without it, so the cursor that comes
  // back shows which address the client used.
  route("GET", "/sync/status", [](const RecordedRequest&) { return json(200, {{"cursor", "4"}}); });
  server_.on("GET", "/sync/status", ScriptedResponse::json(200, QByteArray(R"({"cursor":"9"})")));
  {
    // The two trailing slashes must be dropped, or base_url() would differ from the origin and
    // paths would be joined with extra slashes.
    const ScopedEnv url("TOLVAN_WORKSPACE_CLOUD_URL", (server_.origin() + "//").toUtf8());
    const ScopedEnv prefix("TOLVAN_WORKSPACE_API_PREFIX", std::nullopt);
    const WorkspaceCloudClient client;
    EXPECT_EQ(client.base_url(), server_.origin());
    EXPECT_EQ(client.sync_status(kToken, device_->id).data.value("cursor").toString(), "4");
  }
  {
    const ScopedEnv url("TOLVAN_WORKSPACE_CLOUD_URL", server_.origin().toUtf8());
    // Set but empty means no prefix at all, whereas the unset variable above falls back to the
    // default prefix.
    const ScopedEnv prefix("TOLVAN_WORKSPACE_API_PREFIX", QByteArray());
    const WorkspaceCloudClient client;
    EXPECT_EQ(client.path_prefix(), "");
    EXPECT_EQ(client.sync_status(kToken, device_->id).data.value("cursor").toString(), "9");
  }
}

TEST_F(CloudClient, AnswersBecomeResponseRecords) {
  const WorkspaceCloudClient client(server_.origin(), kPrefix, 300);
  // An array is valid JSON but not an object, so its text is kept under "raw" and the call still
  // counts as ok.
  route("GET", "/sync/status",
        [](const RecordedRequest&) { return ScriptedResponse::json(200, QByteArray("[1,2]")); });
  CloudClientResponse r = client.sync_status(kToken, device_->id);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.data.value("raw").toString(), "[1,2]");

  r = client.sync_status("wrong", device_->id);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.status_code, 401);

  route("GET", "/sync/status", [](const RecordedRequest&) {
    ScriptedResponse held = ScriptedResponse::json(200, QByteArray("{}"));
    held.hold = true;
    return held;
  });
  r = client.sync_status(kToken, device_->id);
  // Released only after the call has returned, so the client had to give up by itself; status 0
  // marks a call that got no HTTP answer.
  server_.release_held();
  EXPECT_EQ(r.status_code, 0);
  EXPECT_TRUE(r.data.value("error").toString().contains("timeout"));

  // The token is only ever sent to https or to this machine.
  const WorkspaceCloudClient remote(QStringLiteral("http://example.com"), kPrefix, 300);
  r = remote.sync_status(kToken, device_->id);
  EXPECT_EQ(r.status_code, 0);
  EXPECT_FALSE(r.data.value("error").toString().contains(kToken));
}

TEST_F(CloudClient, PullAndListSendTheirDefaults) {
  const WorkspaceCloudClient client(server_.origin(), kPrefix, 2000);
  client.sync_pull(kToken, device_->id);
  client.sync_pull(kToken, device_->id, QString("12"));
  client.list_deadlines(kToken, device_->id);
  const auto pulls = server_.requests_to(kPrefix + "/sync/pull");
  ASSERT_EQ(pulls.size(), 2u);
  // The whole raw query is compared, which also shows that a pull without a cursor sends no
  // since_cursor.
  EXPECT_EQ(pulls[0].raw_query, "limit=500");
  EXPECT_EQ(pulls[1].query.queryItemValue("since_cursor"), "12");
  EXPECT_EQ(server_.requests_to(kPrefix + "/deadlines")[0].query.queryItemValue("scope"), "bell");
}

TEST(CaseFolderSyncKey, OneKeyForOneFolderOnEverySystem) {
  // The key is the folder's last name in folded case, whichever separator the path uses and
  // whether or not it ends in one.
  EXPECT_EQ(case_folder_sync_key(QString("C:\\Users\\dana\\Lease 12\\")), QString("lease 12"));
  EXPECT_EQ(case_folder_sync_key(QString("/Users/dana/lease 12")), QString("lease 12"));
  // Folding turns "ß" into "ss"; plain lowercasing would leave it as it is.
  EXPECT_EQ(case_folder_sync_key(QString("/srv/Straße")), QString("strasse"));
  EXPECT_FALSE(case_folder_sync_key(QString(" / ")).has_value());
  EXPECT_FALSE(case_folder_sync_key(std::nullopt).has_value());
}

class SyncPayloads : public CloudSyncTest {};

TEST_F(SyncPayloads, ADeadlineCarriesItsOwnDeviceAndItsCase) {
  const QString case_id = make_case("A");
  Deadline mine = make_deadline(case_id, "Mine");
  // The spaces around the case name and the slash ending the path are dropped, and the key is
  // derived from the path's last folder.
  QJsonObject p =
      deadline_to_sync_payload(mine, QString(" Lease 12 "), QString("/srv/cases/Lease 12/"), store());
  EXPECT_EQ(p.value("device_id").toString(), device_->id);
  EXPECT_EQ(p.value("device_name").toString(), local_device_label());
  EXPECT_EQ(p.value("case_name").toString(), "Lease 12");
  EXPECT_EQ(p.value("case_folder_path").toString(), "/srv/cases/Lease 12");
  EXPECT_EQ(p.value("case_folder_key").toString(), "lease 12");

  // The name of another device comes from this directory by its id, so it has to be remembered
  // before the payload is built.
  DeviceDirectory(store()).remember("v1:other", QString("Dana's Mac"), QString("Darwin"));
  Deadline theirs = mine;
  theirs.device_id = QString("v1:other");
  p = deadline_to_sync_payload(theirs, std::nullopt, std::nullopt, store());
  EXPECT_EQ(p.value("device_id").toString(), "v1:other");
  EXPECT_EQ(p.value("device_name").toString(), "Dana's Mac");
  // Qt's isNull() is false for a missing key, so the field must be present and hold null.
  EXPECT_TRUE(p.value("case_name").isNull());

  theirs.device_id = QString("v1:unknown");
  p = deadline_to_sync_payload(theirs, std::nullopt, std::nullopt, store());
  // A device the directory doesn't know gets a null name, not this machine's label.
  EXPECT_TRUE(p.value("device_name").isNull());
}

}  // namespace
}  // namespace sw::testing
