/*
 * Keeps settings.json and session.json in the platform's settings folder for tests.
 * write_settings() also creates a session when the default is switched on and none exists, so
 * set_signed_in_by_default() has to come before it.
 */
#include "support/settings_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include "platform/paths.h"

namespace testsupport {

namespace {
bool signed_in_by_default = false;
}

QString settings_file() { return platform::settings_dir() + QStringLiteral("/settings.json"); }

void write_settings(const QJsonObject& values) {
  QDir().mkpath(platform::settings_dir());
  QFile file(settings_file());
  // ASSERT_TRUE returns from the function on failure, so no session is written then; it also
  // requires a void return type.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(settings_file());
  file.write(QJsonDocument(values).toJson());
  file.close();
  // A session the test wrote earlier is kept.
  if (signed_in_by_default && !QFile::exists(platform::settings_dir() + QStringLiteral("/session.json")))
    write_session();
}

void write_session(const QJsonObject& session) {
  QDir().mkpath(platform::settings_dir());
  const QJsonObject content =
      session.isEmpty() ? QJsonObject{{"sessionToken", "test-session"}, {"access_token", "test-session"}} : session;
  QFile file(platform::settings_dir() + QStringLiteral("/session.json"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // Access is narrowed to the owner before the content is written.
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  file.write(QJsonDocument(content).toJson(QJsonDocument::Compact));
}

void set_signed_in_by_default(bool signed_in) { signed_in_by_default = signed_in; }

QJsonObject read_settings() {
  QFile file(settings_file());
  // A missing file, invalid JSON and JSON that is not an object all give an empty object.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

}  // namespace testsupport
