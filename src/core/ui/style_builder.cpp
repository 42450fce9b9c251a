/*
 * Fills @key tokens in a single left-to-right pass, so inserted values are not scanned for further
 * tokens. A token's value comes from the extra map, then the given table, then the light table.
 */
#include "core/ui/style_builder.h"

namespace style {

const ThemeColors& colors_of(const ThemeManager* theme) {
  return theme ? theme->colors() : ThemeManager::LIGHT_THEME();
}

QString color(const ThemeColors& colors, const QString& key, const QString& fallback) {
  const QString value = colors.value(key);
  if (!value.isEmpty()) return value;
  const QString light = ThemeManager::LIGHT_THEME().value(key);
  return light.isEmpty() ? fallback : light;
}

namespace {

// Upper-case letters end a key, so "@Surface" is no token and stays as written.
bool key_char(QChar c) {
  return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('_') || c.isDigit();
}

}  // namespace

QString build(const QString& sheet, const ThemeColors& colors, const QMap<QString, QString>& extra) {
  QString out;
  out.reserve(sheet.size() + sheet.size() / 4);
  for (qsizetype i = 0; i < sheet.size(); ++i) {
    const QChar c = sheet.at(i);
    qsizetype end = i + 1;
    if (c == QLatin1Char('@'))
      while (end < sheet.size() && key_char(sheet.at(end))) ++end;
    if (c != QLatin1Char('@') || end == i + 1) {
      out += c;
      continue;
    }
    const QString key = sheet.mid(i + 1, end - i - 1);
    // An empty entry counts as absent and falls through to the table.
    QString value = extra.value(key);
    if (value.isEmpty()) value = color(colors, key);
    out += value.isEmpty() ? sheet.mid(i, end - i) : value;
    // The loop's own increment then lands on end: for "@bg;" end is 3, i becomes 2, and ";" is
    // read next.
    i = end - 1;
  }
  return out;
}

}  // namespace style
