#pragma once
#include <QMap>
#include <QString>
#include <QVariant>

namespace platform {

// Fills "{name}" placeholders ("{{" and "}}" stand for braces). When any
// placeholder has no value, or a brace is unbalanced, the text comes back unchanged.
QString fill_braces(const QString& text, const QMap<QString, QString>& values);
QString fill_braces(const QString& text, const QVariantMap& values);

}  // namespace platform
