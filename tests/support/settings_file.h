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

}  // namespace testsupport
