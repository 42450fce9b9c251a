/*
 * Maps a language code to a help file, reads it whole and returns its top-level JSON object. Only
 * an absent file leads to the English one: a file that exists but cannot be opened or parsed
 * throws.
 */
#include "views/help/help_translations.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>

#include "platform/errors.h"
#include "platform/paths.h"

// Filled during static initialisation, so static initialisers in other source files must not read
// it.
const QHash<QString, QString> HELP_TRANSLATIONS = {
    {QStringLiteral("ar"), QStringLiteral("help_ar.json")},
    {QStringLiteral("en"), QStringLiteral("help_en.json")},
    {QStringLiteral("he"), QStringLiteral("help_he.json")},
};

QString help_resource_dir() { return platform::resource_path(QStringLiteral("assets/help")); }

QJsonObject load_help_translation(const QString& language) {
  QString code = language.isEmpty() ? QStringLiteral("en") : language.toLower();
  const QString english = help_resource_dir() + QStringLiteral("/") + HELP_TRANSLATIONS.value(QStringLiteral("en"));
  QString path = english;
  // "HE" becomes "he" and finds help_he.json; "he_IL" becomes "he_il", which is no key, and stays
  // on English.
  if (HELP_TRANSLATIONS.contains(code)) path = help_resource_dir() + QStringLiteral("/") + HELP_TRANSLATIONS.value(code);
  if (!QFileInfo(path).isFile()) path = english;

  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw FileNotFoundError(QStringLiteral("Help file not found: ") + path);
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError)
    throw ValueError(QStringLiteral("Help file is not valid JSON: ") + path + QStringLiteral(": ") + error.errorString());
  if (!doc.isObject()) throw ValueError(QStringLiteral("Help file is not a JSON object: ") + path);
  return doc.object();
}
