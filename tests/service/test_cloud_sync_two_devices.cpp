// Two devices of one account keep their deadlines in step through the stand-in service.
#include <gtest/gtest.h>

#include "service_fixture.h"
#include "smart_workspace/application/cloud_sync_service.h"
#include "smart_workspace/application/workspace_service.h"

namespace service_test {
namespace {

class TwoDevices : public ServiceTest {
 protected:
  struct Device {
    sw::LocalStore store;
    std::shared_ptr<sw::CloudSyncService> sync;
    std::unique_ptr<sw::WorkspaceService> cases;
  };

  Device device(const QString& name, const QString& device_id, const QString& token) {
    Device d{sw::LocalStore(data_.path() + QStringLiteral("/%1/workspace.db").arg(name)), nullptr, nullptr};
    sw::CloudSyncServiceParts parts;
    parts.store = d.store;
    parts.client = std::make_shared<sw::WorkspaceCloudClient>(service_->origin(),
                                                              QString(tolvan_service::kWorkspacePrefix));
    parts.token_provider = [token] {
      return std::optional<QJsonValue>(QJsonObject{{"sessionToken", token}});
    };
    parts.device_id_provider = [device_id] { return std::optional<QString>(device_id); };
    d.sync = std::make_shared<sw::CloudSyncService>(std::move(parts));
    sw::WorkspaceServiceParts case_parts;
    case_parts.store = d.store;
    case_parts.cloud_sync_service = d.sync;
    d.cases = std::make_unique<sw::WorkspaceService>(std::move(case_parts));
    return d;
  }

  static std::optional<sw::Deadline> find(const Device& d, const QString& title) {
    for (const sw::Deadline& x : d.cases->deadline_repository().list_all())
      if (x.title == title) return x;
    return std::nullopt;
  }
};

TEST_F(TwoDevices, ADeadlineAndItsDeleteTravelFromOneToTheOther) {
  register_account("dana@example.com", "correct horse 1");
  const QString token = sign_in("dana@example.com", "correct horse 1");
  ASSERT_FALSE(token.isEmpty());
  Device office = device("office", "v1:" + QString(64, 'a'), token);
  Device laptop = device("laptop", "v1:" + QString(64, 'b'), token);
  ASSERT_TRUE(office.sync->enable());
  ASSERT_TRUE(laptop.sync->enable());

  const auto lease = office.cases->create_workspace("Lease dispute 2024");
  const sw::Deadline made = office.cases->add_deadline(lease.workspace.workspace_id(), "Statement of defence",
                                                       UtcTime::from_parts(2025, 6, 3, 9, 0, 0));
  const QJsonObject sent = office.sync->sync_now();
  EXPECT_TRUE(sent.value("push").toObject().contains("accepted")) << QJsonDocument(sent).toJson().constData();
  EXPECT_EQ(office.sync->pending_count(), 0);

  const QJsonObject received = laptop.sync->sync_now();
  EXPECT_GE(received.value("pull").toObject().value("applied").toInt(), 1);
  const auto arrived = find(laptop, "Statement of defence");
  ASSERT_TRUE(arrived.has_value());
  EXPECT_EQ(arrived->due_at, UtcTime::from_parts(2025, 6, 3, 9, 0, 0));
  EXPECT_EQ(arrived->sync_state, sw::SyncState::SYNCED);
  const auto home = laptop.cases->workspace_repository().get(arrived->workspace_id);
  ASSERT_TRUE(home.has_value());
  EXPECT_EQ(home->metadata.name, "Lease dispute 2024");
  // The catalogue entry that travelled with the case is no deadline.
  EXPECT_EQ(laptop.cases->deadline_repository().list_all().size(), 1);

  ASSERT_TRUE(office.cases->delete_deadline(made.deadline_id));
  office.sync->sync_now();
  laptop.sync->sync_now();
  EXPECT_FALSE(find(laptop, "Statement of defence").has_value());
  // Nothing the laptop applied went back to the server.
  EXPECT_EQ(laptop.sync->pending_count(), 0);
}

}  // namespace
}  // namespace service_test
