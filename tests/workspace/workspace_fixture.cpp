/*
 * Gives each workspace test a database path in its temporary folder and a fake device service,
 * installed through set_device_service before the test and withdrawn after it.
 */
#include "workspace_fixture.h"

#include "platform/errors.h"

namespace sw::testing {

QString FakeDeviceService::get_device_id() const {
  if (fail) throw RuntimeError(QStringLiteral("Device fingerprint generation failed: no machine id"));
  return id;
}

void WorkspaceTest::SetUp() {
  ASSERT_TRUE(dir_.isValid());
  device_ = std::make_shared<FakeDeviceService>();
  set_device_service(device_);
  store_ = std::make_unique<LocalStore>(path(QStringLiteral("account/workspace.db")));
}

void WorkspaceTest::TearDown() { set_device_service(nullptr); }

}  // namespace sw::testing
