/*
 * Turns the theme's colour table into Qt style sheets: one for the main window, one set on a
 * single tool button. Both look each colour up through theme_value with a built-in fallback, so a
 * theme with gaps still yields a complete sheet. Nothing is cached, so after a theme change both
 * have to run again.
 */
#include "core/app/window/chrome_style.h"

#include <QToolButton>

namespace chrome {

// The button rules are joined on after each literal has had its own arguments filled in, so a
// percent sign inside them is never taken for a placeholder.
QString window_sheet(const ThemeManager& theme) {
  const auto c = [&theme](const char* key, const char* fallback) {
    return theme_value(theme.colors(), QString::fromLatin1(key), QString::fromLatin1(fallback));
  };
  return QStringLiteral(
             "* { font-family: -apple-system, BlinkMacSystemFont, 'Helvetica Neue', Arial; }\n"
             "QMainWindow { background: %1; color: %2; }\n")
             .arg(c("background", "#eef1f5"), c("text_primary", "#1a2332")) +
         theme.get_stylesheet(QStringLiteral("button")) +
         QStringLiteral(
             "QGroupBox { font-weight: 600; color: %1; border: 1px solid %2; border-radius: 10px; "
             "margin-top: 12px; padding-top: 10px; background: %3; }\n"
             "QGroupBox::title { subcontrol-origin: margin; right: 12px; left: auto; "
             "padding: 0 8px; color: %4; }\n")
             .arg(c("text_primary", "#1a2332"), c("border", "#d5dce5"), c("surface", "#ffffff"),
                  c("gold", "#b8962e"));
}

// Sets the sheet for either kind of button, then fixes size and icon mode for toolbar buttons
// only.
void style_chrome_button(QToolButton* button, const ThemeColors& colors, bool is_toolbar) {
  if (!button) return;
  const auto c = [&colors](const char* key, const QString& fallback) {
    return theme_value(colors, QString::fromLatin1(key), fallback);
  };
  const QString primary = c("primary", QStringLiteral("#1b4a6e"));
  // Fallbacks nest: surface_muted first, then background, then the literal colour.
  const QString background = c("surface_muted", c("background", QStringLiteral("#eef1f5")));
  const QString border = c("border", QStringLiteral("#d5dce5"));
  const QString text = c("text_primary", QStringLiteral("#1a2332"));
  const QString radius = c("radius_sm", QStringLiteral("8"));
  const QString hover = c("overlay", ThemeManager::hex_to_rgba(primary, 0.08));
  const QString pressed = c("overlay_strong", ThemeManager::hex_to_rgba(primary, 0.14));
  const int font_size = is_toolbar ? 16 : 11;
  // The minimum excludes the border: 34 plus 1 px on each side makes 36, which fits the fixed 38
  // px set below.
  const int minimum = is_toolbar ? 34 : 26;
  button->setStyleSheet(
      QStringLiteral("QToolButton { background-color: %1; color: %2; border: 1px solid %3; "
                     "border-radius: %4px; padding: 0px; font-size: %5px; font-weight: 600; "
                     "min-width: %6px; min-height: %6px; }"
                     "QToolButton:hover { background-color: %7; border-color: %8; color: %8; }"
                     "QToolButton:pressed { background-color: %9; }"
                     "QToolButton:checked { background-color: %8; color: white; border-color: %8; }"
                     "QToolButton::menu-indicator { image: none; width: 0px; height: 0px; }")
          .arg(background, text, border, radius, QString::number(font_size), QString::number(minimum), hover,
               primary, pressed));
  // A rail button stops here and keeps its own size, icon and text.
  if (!is_toolbar) return;
  constexpr int kToolbarControlSize = 38;
  button->setFixedSize(kToolbarControlSize, kToolbarControlSize);
  // A button with an icon key counts as having an icon even while its icon is still null, so its
  // text is cleared. Set the key or icon before calling this.
  const bool has_icon = !button->property("toolbarIconKey").toString().isEmpty() || !button->icon().isNull();
  if (has_icon) {
    button->setIconSize(QSize(24, 24));
    button->setText(QString());
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  } else {
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  }
}

}  // namespace chrome
