#pragma once
// The program's settings file in the test's home, written before a window reads it.
#include <QJsonObject>
#include <QString>

namespace testsupport {

QString settings_file();
// Replaces the settings file (and makes its folder) with these values; a file
// that cannot be written fails the test.
void write_settings(const QJsonObject& values);
// What the file holds; empty when there is none.
QJsonObject read_settings();

// A signed-in session in the test's home ("session.json", a token without
// claims, so the window stays on the guest account's database).
void write_session(const QJsonObject& session = {});
// Test programs of windows start signed in: each new home written by
// write_settings gets a session too (windows open on their signed-in view).
void set_signed_in_by_default(bool signed_in);

}  // namespace testsupport
