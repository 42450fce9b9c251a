#pragma once
// A fake account service on loopback, a data folder of its own, a fixed machine
// identity and a browser that only records what it was asked to open.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "core/account/account_client.h"
#include "platform/data_paths.h"
#include "platform/desktop_opener.h"
#include "platform/device_identity.h"
#include "platform/seam.h"
#include "support/fake_http_server.h"
#include "support/temp_folder.h"

namespace account_test {

// A token whose first segment carries the claims (no signature test is made).
inline QString token_with_claims(const QJsonObject& claims) {
  return QString::fromLatin1(QJsonDocument(claims)
                                 .toJson(QJsonDocument::Compact)
                                 .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
         QStringLiteral(".sig");
}

class AccountTest : public ::testing::Test {
 protected:
  AccountTest()
      : paths_(folder_.path()), paths_seam_(paths_), identity_seam_(identity_), opener_seam_(opener_) {}

  void SetUp() override {
    ASSERT_NE(server_.port(), 0);
    AccountClient::set_base_url(server_.origin());
    AccountClient::set_timeout_ms(5000);
  }
  void TearDown() override { AccountClient::set_timeout_ms(AccountClient::TIMEOUT_MS); }

  QString session_file() const { return folder_.path() + QStringLiteral("/.tolvan-docs/session.json"); }

  testsupport::TempFolder folder_;
  platform::FixedDataPaths paths_;
  platform::FixedDeviceIdentity identity_;
  platform::RecordingDesktopOpener opener_;
  platform::ScopedSeam<platform::DataPaths> paths_seam_;
  platform::ScopedSeam<platform::DeviceIdentity> identity_seam_;
  platform::ScopedSeam<platform::DesktopOpener> opener_seam_;
  testsupport::FakeHttpServer server_;
};

}  // namespace account_test
