#include "support/settings_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include "platform/paths.h"

namespace testsupport {

QString settings_file() { return platform::settings_dir() + QStringLiteral("/settings.json"); }

void write_settings(const QJsonObject& values) {
  QDir().mkpath(platform::settings_dir());
  QFile file(settings_file());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(settings_file());
  file.write(QJsonDocument(values).toJson());
}

QJsonObject read_settings() {
  QFile file(settings_file());
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

}  // namespace testsupport
