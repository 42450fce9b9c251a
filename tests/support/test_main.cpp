// The main of every test program: an offscreen QApplication, a fresh HOME (which
// holds the runtime folder when the machine gives none) and a fixed time zone, so
// no test touches the real home folder or depends on the machine's zone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSet>
#include <QTemporaryDir>
#include <QTranslator>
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

// A window sets the process's default locale and installs Qt's own translation of
// its language, which turns the application right to left; a test may set the
// direction itself. Each test starts with these as the one before it started, so
// no test reads what an earlier one left.
class RestoredProcessLook : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    locale_ = QLocale();
    translators_.clear();
    for (QTranslator* translator : installed_translators()) translators_.insert(translator);
  }
  // Called once the test's fixture is gone, so its windows no longer need them.
  void OnTestEnd(const ::testing::TestInfo&) override {
    for (QTranslator* translator : installed_translators()) {
      if (translators_.contains(translator)) continue;
      QCoreApplication::removeTranslator(translator);
      delete translator;
    }
    QLocale::setDefault(locale_);
    // As at start, the direction follows the translators again (Qt's own says right
    // to left for Hebrew and Arabic), whatever a test set explicitly.
    QGuiApplication::setLayoutDirection(Qt::LayoutDirectionAuto);
  }
  // The program installs its translators as children of the application object.
  static QList<QTranslator*> installed_translators() {
    return QCoreApplication::instance()->findChildren<QTranslator*>(Qt::FindDirectChildrenOnly);
  }

  QLocale locale_;
  QSet<QTranslator*> translators_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshDataNotices);
  // A death test's child runs this main again and ends without unwinding it: its
  // home goes inside the parent's, which the parent removes.
  const bool death_test_child = !GTEST_FLAG_GET(internal_run_death_test).empty();
  const QString homes = death_test_child ? QString::fromLocal8Bit(qgetenv("HOME")) : QDir::tempPath();
  QTemporaryDir home(homes + "/tolvan-test-home-XXXXXX");
  if (!home.isValid()) return 2;
  setenv("HOME", home.path().toUtf8().constData(), 1);
  // Without a runtime folder Qt and the sound library make theirs in the temporary
  // folder and leave them there; the home's goes with the home.
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    if (!QDir().mkdir(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) return 2;
    setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime).constData(), 1);
  }
  setenv("TZ", "Asia/Jerusalem", 1);
  tzset();
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  unsetenv("APPDATA");
  // Nothing a test starts may reach beyond loopback: a service origin that refuses at once.
  setenv("TOLVAN_CORE_URL", "http://127.0.0.1:9", 0);
  QApplication app(argc, argv);
  QApplication::setApplicationName("Tolvan Docs tests");
  ::testing::UnitTest::GetInstance()->listeners().Append(new RestoredProcessLook);
#ifdef TOLVAN_TEST_SIGNED_IN
  // The windows of these programs open on their signed-in view, as after a sign-in.
  testsupport::set_signed_in_by_default(true);
  testsupport::write_session();
#endif
  return RUN_ALL_TESTS();
}
