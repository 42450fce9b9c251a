#pragma once
// Shared set-up of the workspace tests: a database in a fresh folder, a pinned clock
// that moves one second per reading, and a device service under test control.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <memory>

#include "smart_workspace/application/account_services.h"
#include "smart_workspace/domain/ids.h"
#include "smart_workspace/infrastructure/persistence/local_store.h"

namespace sw::testing {

class FakeDeviceService : public DeviceService {
 public:
  QString id = QStringLiteral("v1:") + QString(64, QLatin1Char('a'));
  QString name = QStringLiteral("Linux Device");
  bool fail = false;
  QString get_device_id() const override;
  QString get_device_name() const override { return name; }
};

// Each reading returns the next second after 2025-03-01 08:00:00 UTC.
class SteppingClock {
 public:
  explicit SteppingClock(UtcTime start = UtcTime::from_parts(2025, 3, 1, 8, 0, 0))
      : micros_(start.micros()) {}
  UtcTime next() { return UtcTime::from_micros(micros_.fetch_add(1000000)); }
  UtcTime peek() const { return UtcTime::from_micros(micros_.load()); }
  void set(UtcTime t) { micros_ = t.micros(); }

 private:
  std::atomic<int64_t> micros_;
};

class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  QString path(const QString& relative) const { return dir_.path() + QLatin1Char('/') + relative; }
  LocalStore& store() { return *store_; }

  QTemporaryDir dir_;
  std::unique_ptr<LocalStore> store_;
  std::shared_ptr<SteppingClock> clock_;
  std::shared_ptr<FakeDeviceService> device_;
};

}  // namespace sw::testing
