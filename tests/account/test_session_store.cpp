/*
 * Checks how a signed-in session is kept on disk and how the device identifier is derived from the
 * machine id. The session tests save through TokenStore or SessionManager and then read the JSON
 * file directly, which keeps what was stored apart from what loading adds. The device tests
 * compare fingerprints and swap the source of the machine id for a while. File modes are read and
 * changed with POSIX calls.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "account_fixture.h"
#include "core/account/device_service.h"
#include "core/account/session_manager.h"
#include "core/account/token_store.h"

using account_test::AccountTest;
using account_test::token_with_claims;

namespace {

// Keeps just the permission bits, so a regular file with mode 0100600 gives 0600. A failed stat
// gives 0, which equals neither 0600 nor 0700, so a missing file fails the comparison.
mode_t mode_of(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// Goes around TokenStore on purpose: load_token adds an alias to the record it returns, and this
// shows what the file really holds. A missing file or one without an object gives an empty object.
QJsonObject read_raw(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).object();
}

}  // namespace

using SessionStore = AccountTest;

TEST_F(SessionStore, SavedFileIsOneAsciiLineOwnerOnlyInOwnerOnlyFolder) {
  const QString dir = folder_.path() + QStringLiteral("/.tolvan-docs");
  ASSERT_TRUE(QDir().mkpath(dir));
  ::chmod(QFile::encodeName(dir).constData(), 0755);  // a folder made by an older run

  TokenStore::save_token(QJsonObject{{"sessionToken", "tok"}, {"email", QStringLiteral("דנה@example.com")}});
  QFile f(session_file());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  EXPECT_FALSE(bytes.contains('\n'));
  for (char c : bytes) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "non-ASCII or control byte";
  EXPECT_TRUE(bytes.contains("\\u05d3")) << bytes.constData();
  // A space follows the comma between entries; Qt's compact JSON output would have none.
  EXPECT_TRUE(bytes.contains("\", \"")) << bytes.constData();
  EXPECT_EQ(mode_of(session_file()), 0600u);
  EXPECT_EQ(mode_of(dir), 0700u);

  // Saved again over a file someone loosened: still 0600, and never a left-over temporary.
  ::chmod(QFile::encodeName(session_file()).constData(), 0644);
  // A bare string becomes a whole record with the token under both names. It replaces the earlier
  // record, so the email saved above is gone.
  TokenStore::save_token(QStringLiteral("bare"));
  EXPECT_EQ(mode_of(session_file()), 0600u);
  // Files whose names start with a dot are listed only with QDir::Hidden; without it a leftover
  // hidden temporary would go unnoticed. The one entry is the session file.
  EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 1);
  const QJsonObject raw = read_raw(session_file());
  EXPECT_EQ(raw, (QJsonObject{{"access_token", "bare"}, {"sessionToken", "bare"}}));
}

TEST_F(SessionStore, LoadTightensAReadableFileAndAliasesAccessToken) {
  const QString path =
      folder_.write(QStringLiteral(".tolvan-docs/session.json"), R"({"access_token": "abc"})");
  ::chmod(QFile::encodeName(path).constData(), 0644);
  // Loading tightens the mode from 0644 to 0600 and adds sessionToken to the returned record, but
  // leaves the stored content as it was.
  const auto session = TokenStore::load_token();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->value("sessionToken").toString(), QStringLiteral("abc"));
  EXPECT_EQ(mode_of(path), 0600u);
  // The file itself is not rewritten.
  EXPECT_FALSE(read_raw(path).contains(QStringLiteral("sessionToken")));
}

TEST_F(SessionStore, AnythingButAnObjectReadsAsSignedOut) {
  EXPECT_FALSE(TokenStore::load_token());  // no file
  // An empty file, an array, a plain string, a cut-off object and null all mean signed out,
  // without an exception. The string "tok" is not taken for a token here, although save_token
  // accepts a bare one.
  for (const QByteArray& text : {QByteArray(""), QByteArray("[1, 2]"), QByteArray("\"tok\""),
                                 QByteArray("{\"a\": "), QByteArray("null")}) {
    folder_.write(QStringLiteral(".tolvan-docs/session.json"), text);
    EXPECT_FALSE(TokenStore::load_token()) << text.constData();
  }
}

TEST_F(SessionStore, ClearRemovesTheFileAndIgnoresAMissingOne) {
  TokenStore::save_token(QStringLiteral("t"));
  SessionManager::clear_session();
  EXPECT_FALSE(QFile::exists(session_file()));
  EXPECT_NO_THROW(SessionManager::clear_session());
}

TEST_F(SessionStore, SessionTokenTakesTheFirstNonEmptyOfThreeKeys) {
  // Values are trimmed before they are judged: " " counts as empty, so the search moves on to
  // access_token, and " a " comes back as "a" ahead of token.
  EXPECT_EQ(TokenStore::session_token({{"sessionToken", " "}, {"access_token", " a "}, {"token", "t"}}),
            QStringLiteral("a"));
  // A value that is not a string is skipped, so the number 5 is not turned into a token.
  EXPECT_EQ(TokenStore::session_token({{"sessionToken", 5}, {"token", "t"}}), QStringLiteral("t"));
  EXPECT_FALSE(TokenStore::session_token({{"email", "x@y.z"}}));
}

TEST_F(SessionStore, CreateSessionMergesTokenClaims) {
  const QString token = token_with_claims({{"email", "Claim@Example.com"}, {"sub", "u-42"}});
  struct Case {
    const char* name;
    QJsonObject answer;
    QString email;
    QString user_id;  // empty: absent
    QString user_id_camel;
  };
  // An answer with userId "mine" already names the user under another spelling, so the claim
  // "u-42" is not added as user_id beside it.
  const Case cases[] = {
      {"claims fill what is missing", {{"sessionToken", token}}, "claim@example.com", "u-42", ""},
      {"own e-mail is kept", {{"token", token}, {"email", "own@example.com"}}, "own@example.com", "u-42", ""},
      {"empty e-mail takes the claim",
       {{"access_token", token}, {"email", ""}},
       "claim@example.com",
       "u-42",
       ""},
      {"userId blocks user_id",
       {{"sessionToken", token}, {"userId", "mine"}},
       "claim@example.com",
       "",
       "mine"},
      {"own user_id is kept", {{"sessionToken", token}, {"user_id", "7"}}, "claim@example.com", "7", ""},
  };
  // Every pass replaces the whole record. The row with userId depends on that: the row before it
  // stored user_id "u-42", and none may remain.
  for (const Case& c : cases) {
    SessionManager::create_session(c.answer);
    const QJsonObject raw = read_raw(session_file());
    EXPECT_EQ(raw.value("sessionToken").toString(), token) << c.name;
    EXPECT_EQ(raw.value("access_token").toString(), token) << c.name;
    EXPECT_EQ(raw.value("email").toString(), c.email) << c.name;
    // value() gives an empty string for an absent key as well as for an empty one, so presence is
    // checked separately.
    EXPECT_EQ(raw.contains("user_id"), !c.user_id.isEmpty()) << c.name;
    EXPECT_EQ(raw.value("user_id").toString(), c.user_id) << c.name;
    EXPECT_EQ(raw.value("userId").toString(), c.user_id_camel) << c.name;
  }
}

TEST_F(SessionStore, TokensWithoutReadableClaimsAreSavedWithout) {
  // Three ways to have no claims: no dot, characters outside the base64 alphabet, and a part that
  // decodes to text that is not JSON. None of them may stop the token from being saved.
  for (const QString& token : {QStringLiteral("nodot"), QStringLiteral("!!!.sig"),
                               QStringLiteral("bm90IGpzb24.sig") /* "not json" */}) {
    SessionManager::create_session(QJsonObject{{"sessionToken", token}});
    const QJsonObject raw = read_raw(session_file());
    EXPECT_EQ(raw.value("access_token").toString(), token);
    EXPECT_FALSE(raw.contains("email")) << token.toStdString();
    EXPECT_FALSE(raw.contains("user_id")) << token.toStdString();
  }
  // An answer without any token is stored as it came.
  SessionManager::create_session(QJsonObject{{"success", false}});
  EXPECT_EQ(read_raw(session_file()), (QJsonObject{{"success", false}}));
}

TEST_F(SessionStore, SaveFailureReachesTheCaller) {
  // The settings folder is a file: nothing can be created in it.
  QDir(folder_.path()).rmpath(QStringLiteral(".tolvan-docs"));
  // With a plain file in the folder's place the save fails even for root, whom permission bits
  // would not stop. The rmpath call above removes only empty folders, so this has to happen before
  // anything is saved.
  folder_.write(QStringLiteral(".tolvan-docs"), "not a folder");
  EXPECT_THROW(TokenStore::save_token(QStringLiteral("t")), TolvanError);
}

using Device = AccountTest;

TEST_F(Device, IdIsVersionTagAndSha256OfTheMachineId) {
  const QString id = DeviceService::get_device_id();
  // Three characters for the tag "v1:" plus 64 hex digits of the SHA-256 make 67.
  EXPECT_EQ(id.size(), 67);
  EXPECT_TRUE(id.startsWith(QStringLiteral("v1:")));
  // sha256("0123456789abcdef0123456789abcdef")
  EXPECT_EQ(id, QStringLiteral("v1:") +
                    QString::fromLatin1(QCryptographicHash::hash("0123456789abcdef0123456789abcdef",
                                                                 QCryptographicHash::Sha256)
                                            .toHex()));
  EXPECT_EQ(DeviceService::get_device_id(), id);
  EXPECT_EQ(DeviceService::get_device_name(), QStringLiteral("Linux Device"));
  const QJsonObject facts = DeviceService::get_device_metadata();
  EXPECT_EQ(facts.value("platform").toString(), QStringLiteral("Linux"));
  EXPECT_EQ(facts.value("device_name").toString(), QStringLiteral("Linux Device"));
  EXPECT_EQ(facts.value("hostname").toString(), QStringLiteral("test-host"));
}

TEST_F(Device, LinuxKeepsLetterCaseOthersFoldIt) {
  // Surrounding whitespace is dropped on Linux, but letter case counts. On Darwin the surrounding
  // quotes go too, and there as on Windows case is folded, so "ABC-1" in quotes and abc-1 are one
  // device.
  EXPECT_NE(DeviceService::fingerprint_for("Linux", "ABC"), DeviceService::fingerprint_for("Linux", "abc"));
  EXPECT_EQ(DeviceService::fingerprint_for("Linux", " abc\n"),
            DeviceService::fingerprint_for("Linux", "abc"));
  EXPECT_EQ(DeviceService::fingerprint_for("Darwin", "\"ABC-1\""),
            DeviceService::fingerprint_for("Darwin", "abc-1"));
  EXPECT_EQ(DeviceService::fingerprint_for("Windows", "ABC"),
            DeviceService::fingerprint_for("Windows", "abc"));
}

TEST_F(Device, MachineIdFilesFallBackToDbusAndFailClearly) {
  testsupport::TempFolder files;
  // A file with nothing but whitespace counts as having no id, so the next path in the list is
  // tried.
  const QString etc = files.write(QStringLiteral("etc-machine-id"), "  \n");
  const QString dbus = files.write(QStringLiteral("dbus-machine-id"), "DbusId\n");
  platform::LinuxDeviceIdentity with_dbus({etc, dbus});
  {
    // The inner block ends this replacement before the next one is installed further down.
    platform::ScopedSeam<platform::DeviceIdentity> seam(with_dbus);
    EXPECT_EQ(DeviceService::get_device_id(), DeviceService::fingerprint_for("Linux", "DbusId"));
  }
  platform::LinuxDeviceIdentity none({files.file("missing-1"), files.file("missing-2")});
  platform::ScopedSeam<platform::DeviceIdentity> seam(none);
  try {
    DeviceService::get_device_id();
    FAIL() << "no machine id, yet an identifier";
  } catch (const TolvanError& e) {
    EXPECT_EQ(e.message(),
              QStringLiteral("Device fingerprint generation failed: Unable to read linux machine id"));
  }
  // The device name does not depend on the machine id and still works while the identifier cannot
  // be made.
  EXPECT_EQ(DeviceService::get_device_name(), QStringLiteral("Linux Device"));
}
