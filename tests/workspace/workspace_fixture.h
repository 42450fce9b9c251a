#pragma once
// Shared set-up of the workspace tests: a database in a fresh folder, a clock that
// moves one second per reading, a device service under test control, and a
// process runner on which no program is installed.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <memory>

#include "platform/clock.h"
#include "platform/process_runner.h"
#include "smart_workspace/domain/account_services.h"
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

// Each reading is one second after the one before, from 2025-03-01 08:00:00 UTC, so
// every stored stamp differs and orders by time are predictable.
class SteppingClock : public platform::Clock {
 public:
  explicit SteppingClock(UtcTime start = UtcTime::from_parts(2025, 3, 1, 8, 0, 0))
      : micros_(start.micros()) {}
  UtcTime now_utc() const override { return UtcTime::from_micros(micros_.fetch_add(1000000)); }
  QTimeZone local_zone() const override { return QTimeZone("Asia/Jerusalem"); }
  qint64 monotonic_ms() const override { return micros_.load() / 1000; }
  void sleep_ms(qint64 ms) override { micros_ += ms * 1000; }

 private:
  mutable std::atomic<int64_t> micros_;
};

class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  QString path(const QString& relative) const { return dir_.path() + QLatin1Char('/') + relative; }
  LocalStore& store() { return *store_; }

  QTemporaryDir dir_;
  SteppingClock clock_;
  platform::ScopedSeam<platform::Clock> clock_seam_{clock_};
  // Case folders index their PDFs, and the fixture PDFs hold too little text, so
  // the OCR engine would be asked: here it is absent, and the texts index as they are.
  platform::RecordingProcessRunner programs_;
  platform::ScopedSeam<platform::ProcessRunner> programs_seam_{programs_};
  std::unique_ptr<LocalStore> store_;
  std::shared_ptr<FakeDeviceService> device_;
};

}  // namespace sw::testing
