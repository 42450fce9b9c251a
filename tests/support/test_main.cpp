// The main of every test program: an offscreen QApplication, a fresh HOME and a
// fixed time zone, so no test touches the real home folder or depends on the
// machine's zone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>

#include "platform/data_notices.h"
#include "support/settings_file.h"

namespace {

// Data notices are told once per session; each test is a session of its own, so
// one test's notice never pops up in another's window.
class FreshDataNotices : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { platform::reset_data_notices(); }
  void OnTestEnd(const ::testing::TestInfo&) override { platform::reset_data_notices(); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshDataNotices);
  QTemporaryDir home(QDir::tempPath() + "/tolvan-test-home-XXXXXX");
  if (!home.isValid()) return 2;
  setenv("HOME", home.path().toUtf8().constData(), 1);
  setenv("TZ", "Asia/Jerusalem", 1);
  tzset();
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  unsetenv("APPDATA");
  // Nothing a test starts may reach beyond loopback: a service origin that refuses at once.
  setenv("TOLVAN_CORE_URL", "http://127.0.0.1:9", 0);
  QApplication app(argc, argv);
  QApplication::setApplicationName("Tolvan Docs tests");
#ifdef TOLVAN_TEST_SIGNED_IN
  // The windows of these programs open on their signed-in view, as after a sign-in.
  testsupport::set_signed_in_by_default(true);
  testsupport::write_session();
#endif
  return RUN_ALL_TESTS();
}
