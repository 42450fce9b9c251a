#pragma once
// The user guide's texts: one JSON file per language among the shipped resources.
#include <QHash>
#include <QJsonObject>
#include <QString>

// Language code -> file name in the help resource folder; English is the fallback.
extern const QHash<QString, QString> HELP_TRANSLATIONS;

// The folder the help files are read from (assets/help under the resource root).
QString help_resource_dir();

// The parsed guide of a language: the code is lower-cased ("" counts as "en"); a code
// without a file of its own, or whose file is missing, gets the English file.
// Throws FileNotFoundError when the English file is needed and missing, ValueError when
// the file is not a JSON object.
QJsonObject load_help_translation(const QString& language = QString());
