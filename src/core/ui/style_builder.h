#pragma once
// Style sheets of the views and dialogs, built from the window's colour table.
// A sheet names its colours as @key (@surface, @text_primary, ...); each is read
// from the table, and a key the table lacks from the one fallback palette, the
// theme manager's light table. Widgets with no theme manager use that table too.
#include <QMap>
#include <QString>

#include "core/settings/theme_manager.h"

namespace style {

// The table a widget themes with: its theme manager's, else the light table.
const ThemeColors& colors_of(const ThemeManager* theme);

// colors[key]; when empty or absent, the light table's; when that lacks it too, fallback.
QString color(const ThemeColors& colors, const QString& key, const QString& fallback = {});

// The sheet with every @key replaced by color(colors, key), or by extra[key] when
// given there (for colours derived from the table). A key found nowhere is left as written.
QString build(const QString& sheet, const ThemeColors& colors, const QMap<QString, QString>& extra = {});

}  // namespace style
