#pragma once
// The two colour tables, which one is current, and the style sheets built from it.
// One manager per window; themed widgets read colors() again each time they apply a theme.
#include <QMap>
#include <QString>

using ThemeColors = QMap<QString, QString>;

class ThemeManager {
 public:
  static const ThemeColors& LIGHT_THEME();
  static const ThemeColors& DARK_THEME();

  ThemeManager();

  bool is_dark() const { return is_dark_; }
  // The current table. A theme switch replaces it with a fresh copy of the other table;
  // a copy taken earlier keeps the earlier colours.
  const ThemeColors& colors() const { return colors_; }
  // Switches when the flag differs; returns the current table either way.
  const ThemeColors& set_dark(bool value);

  // "rgba(r, g, b, alpha)" of a "#rrggbb" colour (leading "#"s optional); anything that
  // is not six characters long gives the light accent. Throws ValueError for six
  // characters that are not hexadecimal.
  static QString hex_to_rgba(const QString& hex_color, double alpha);

  // Style sheet of the current table for "toolbar", "view", "statusbar" or "button";
  // empty for any other kind.
  QString get_stylesheet(const QString& widget_type) const;
  // The same for any table; keys it lacks fall back as documented in the .cpp.
  static QString stylesheet_for(const ThemeColors& colors, const QString& widget_type);

 private:
  bool is_dark_ = false;
  ThemeColors colors_;
};
