#pragma once
// Helpers the window's chrome parts share to read the theme table.
#include <QString>

#include "core/settings/theme_manager.h"

class QToolButton;

namespace chrome {

// The table's value for key, or fallback when the key is missing or empty.
inline QString theme_value(const ThemeColors& colors, const QString& key, const QString& fallback) {
  const auto it = colors.find(key);
  if (it == colors.end() || it->isEmpty()) return fallback;
  return *it;
}

// The central widget's sheet. Its rule names the widget itself: a sheet without a
// selector would paint every widget inside the window in the theme's background,
// behind the labels of the sign-in card and the case panel too.
inline QString central_widget_sheet(const QString& background) {
  return QStringLiteral("QWidget#centralWidget { background-color: %1; }").arg(background);
}

// The main window's own sheet, which every widget inherits: the font, the window's
// colours, the table's buttons and group boxes.
QString window_sheet(const ThemeManager& theme);

// The square chrome style of a toolbar control (38 px, icon only when it has an
// icon) or, is_toolbar false, of a small rail button.
void style_chrome_button(QToolButton* button, const ThemeColors& colors, bool is_toolbar);

}  // namespace chrome
