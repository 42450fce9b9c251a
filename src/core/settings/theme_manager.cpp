/*
 * Holds the light and dark colour tables and builds Qt style sheets from them. set_dark swaps the
 * active table in colors_, and get_stylesheet passes that table to stylesheet_for, which also
 * accepts tables from elsewhere and fills some of their gaps. hex_to_rgba supplies the translucent
 * overlay when a table has none. Sheets are plain strings made from the colours of the moment, so
 * after set_dark they have to be requested and applied again.
 */
#include "core/settings/theme_manager.h"

#include "platform/errors.h"
#include "platform/json_writer.h"

// Built once at the first call and shared from then on. Both tables carry the same keys, which
// stylesheet_for relies on: a key added to one belongs in the other. The overlay entries repeat
// primary as decimal channels (#1b4a6e is 27, 74, 110), so a new primary needs new overlays too.
const ThemeColors& ThemeManager::LIGHT_THEME() {
  static const ThemeColors table = {
      {QStringLiteral("primary"), QStringLiteral("#1b4a6e")},
      {QStringLiteral("primary_hover"), QStringLiteral("#2a6a96")},
      {QStringLiteral("primary_dark"), QStringLiteral("#123a56")},
      {QStringLiteral("secondary"), QStringLiteral("#5c6b7a")},
      {QStringLiteral("success"), QStringLiteral("#1f7a3f")},
      {QStringLiteral("warning"), QStringLiteral("#c49214")},
      {QStringLiteral("danger"), QStringLiteral("#b4232e")},
      {QStringLiteral("background"), QStringLiteral("#eef1f5")},
      {QStringLiteral("surface"), QStringLiteral("#ffffff")},
      {QStringLiteral("surface_muted"), QStringLiteral("#f5f7fa")},
      {QStringLiteral("border"), QStringLiteral("#d5dce5")},
      {QStringLiteral("border_strong"), QStringLiteral("#b8c4d1")},
      {QStringLiteral("text_primary"), QStringLiteral("#1a2332")},
      {QStringLiteral("text_secondary"), QStringLiteral("#5a6a7a")},
      {QStringLiteral("gold"), QStringLiteral("#b8962e")},
      {QStringLiteral("sidebar_bg"), QStringLiteral("#f5f7fa")},
      {QStringLiteral("view_bg"), QStringLiteral("#e4e9ef")},
      {QStringLiteral("overlay"), QStringLiteral("rgba(27, 74, 110, 0.08)")},
      {QStringLiteral("overlay_strong"), QStringLiteral("rgba(27, 74, 110, 0.14)")},
      {QStringLiteral("radius"), QStringLiteral("10")},
      {QStringLiteral("radius_sm"), QStringLiteral("8")},
  };
  return table;
}

// The overlays follow this table's own primary (#5ba3d4 is 91, 163, 212), with higher alpha values
// than in the light table.
const ThemeColors& ThemeManager::DARK_THEME() {
  static const ThemeColors table = {
      {QStringLiteral("primary"), QStringLiteral("#5ba3d4")},
      {QStringLiteral("primary_hover"), QStringLiteral("#7bb8de")},
      {QStringLiteral("primary_dark"), QStringLiteral("#3d7eab")},
      {QStringLiteral("secondary"), QStringLiteral("#9aa8b8")},
      {QStringLiteral("success"), QStringLiteral("#4ade80")},
      {QStringLiteral("warning"), QStringLiteral("#f0c14d")},
      {QStringLiteral("danger"), QStringLiteral("#f07178")},
      {QStringLiteral("background"), QStringLiteral("#14171c")},
      {QStringLiteral("surface"), QStringLiteral("#1e2329")},
      {QStringLiteral("surface_muted"), QStringLiteral("#252b33")},
      {QStringLiteral("border"), QStringLiteral("#2f3844")},
      {QStringLiteral("border_strong"), QStringLiteral("#3d4856")},
      {QStringLiteral("text_primary"), QStringLiteral("#eef2f6")},
      {QStringLiteral("text_secondary"), QStringLiteral("#9aa8b8")},
      {QStringLiteral("gold"), QStringLiteral("#e0b84a")},
      {QStringLiteral("sidebar_bg"), QStringLiteral("#1a1f26")},
      {QStringLiteral("view_bg"), QStringLiteral("#181c22")},
      {QStringLiteral("overlay"), QStringLiteral("rgba(91, 163, 212, 0.12)")},
      {QStringLiteral("overlay_strong"), QStringLiteral("rgba(91, 163, 212, 0.20)")},
      {QStringLiteral("radius"), QStringLiteral("10")},
      {QStringLiteral("radius_sm"), QStringLiteral("8")},
  };
  return table;
}

// A copied Qt container shares its storage with the original until one is written to; detach gives
// colors_ storage of its own, apart from the static table.
ThemeManager::ThemeManager() : colors_(LIGHT_THEME()) { colors_.detach(); }

// The result refers to the member, not to a copy, so a caller that keeps the reference sees the
// other colours after the next switch.
const ThemeColors& ThemeManager::set_dark(bool value) {
  // Nothing is reloaded when the value is unchanged, so is_dark_ and colors_ have to agree from
  // the start: the constructor loads the light table, which fits is_dark_ being false.
  if (value != is_dark_) {
    is_dark_ = value;
    colors_ = value ? DARK_THEME() : LIGHT_THEME();
    colors_.detach();
  }
  return colors_;
}

// Splits six hexadecimal digits into three pairs: "#5ba3d4" gives the channels 91, 163 and 212.
// The leading "#" is optional.
QString ThemeManager::hex_to_rgba(const QString& hex_color, double alpha) {
  QString hex = hex_color;
  while (hex.startsWith(QLatin1Char('#'))) hex.remove(0, 1);
  const QString a = platform::shortest_float_text(alpha);
  // A value of any other length, such as "#abc" or an empty one, does not throw: it gets the light
  // theme's primary with the requested alpha. Six characters that are not all hexadecimal do throw
  // a ValueError below.
  if (hex.size() != 6) return QStringLiteral("rgba(27, 74, 110, ") + a + QLatin1Char(')');
  int channels[3];
  for (int i = 0; i < 3; ++i) {
    bool ok = false;
    const QString part = hex.mid(i * 2, 2);
    // toInt accepts a sign or "0x"; only two plain hexadecimal digits are a channel.
    for (const QChar c : part)
      if (!QStringLiteral("0123456789abcdefABCDEF").contains(c))
        throw ValueError(QStringLiteral("invalid literal for int() with base 16: '%1'").arg(part));
    channels[i] = part.toInt(&ok, 16);
  }
  return QStringLiteral("rgba(%1, %2, %3, %4)").arg(channels[0]).arg(channels[1]).arg(channels[2]).arg(a);
}

// The active table is read at the time of the call.
QString ThemeManager::get_stylesheet(const QString& widget_type) const {
  return stylesheet_for(colors_, widget_type);
}

// Fallbacks for tables from elsewhere: radius 10, radius_sm 8, overlay from primary at
// 0.08, overlay_strong from overlay, surface_muted from border.
QString ThemeManager::stylesheet_for(const ThemeColors& c, const QString& widget_type) {
  // A missing key yields an empty string, so surface, border, text_primary and the other keys
  // without a fallback must be in the table or the rule is left with a gap.
  const auto v = [&](const char* key) { return c.value(QLatin1String(key)); };
  // The table holds bare numbers and the unit is added here: "10" becomes "10px", while an entry
  // of "10px" would become "10pxpx".
  const QString radius = c.value(QStringLiteral("radius"), QStringLiteral("10")) + QStringLiteral("px");
  const QString radius_sm = c.value(QStringLiteral("radius_sm"), QStringLiteral("8")) + QStringLiteral("px");
  // Worked out before widget_type is looked at, so a table without overlay whose primary has six
  // characters that are not hexadecimal throws for every widget type. An entry that is present but
  // empty is used as it is.
  const QString overlay =
      c.contains(QStringLiteral("overlay")) ? v("overlay") : hex_to_rgba(v("primary"), 0.08);
  // When this falls back, pressed and hovered controls get the same background.
  const QString overlay_strong = c.contains(QStringLiteral("overlay_strong")) ? v("overlay_strong") : overlay;
  const QString surface_muted =
      c.contains(QStringLiteral("surface_muted")) ? v("surface_muted") : v("border");

  if (widget_type == QLatin1String("toolbar")) {
    // The order of the rules matters: of equally specific ones the later wins, so :checked after
    // :hover keeps a checked button's white text under the pointer. The two literals number their
    // placeholders separately: primary is %7 in the toolbar rules and %6 in the menu rules.
    return QStringLiteral(
               "QToolBar { background: %1; border: 1px solid %2; border-radius: %3; padding: 3px 8px; "
               "spacing: 2px; }\n"
               "QToolBar::separator { background: %2; width: 1px; margin: 8px 5px; }\n"
               "QToolButton { background: transparent; border: 1px solid transparent; border-radius: %4; "
               "padding: 4px 7px; font-weight: 600; color: %5; font-size: 12px; min-height: 30px; }\n"
               "QToolButton:hover { background: %6; border-color: %2; color: %7; }\n"
               "QToolButton:pressed { background: %8; }\n"
               "QToolButton:checked { background: %7; color: white; border-color: %7; }\n"
               "QToolButton::menu-indicator { image: none; width: 0; height: 0; }\n"
               "QLabel#toolbarGroupLabel { color: %9; font-size: 9px; font-weight: 700; letter-spacing: "
               "0.4px; "
               "padding: 0 2px; }\n")
               .arg(v("surface"), v("border"), radius, radius_sm, v("text_primary"), overlay, v("primary"),
                    overlay_strong, v("text_secondary")) +
           QStringLiteral(
               "QMenu { background: %1; border: 1px solid %2; border-radius: %3; padding: 6px; font-size: "
               "13px; "
               "color: %4; }\n"
               "QMenu::item { padding: 8px 22px 8px 12px; border-radius: 6px; }\n"
               "QMenu::item:selected { background: %5; color: %6; }\n"
               "QMenu::separator { height: 1px; background: %2; margin: 5px 4px; }\n")
               .arg(v("surface"), v("border"), radius, v("text_primary"), overlay, v("primary"));
  }
  if (widget_type == QLatin1String("view")) {
    return QStringLiteral("QGraphicsView { background: %1; border: 1px solid %2; border-radius: %3; }\n")
        .arg(v("view_bg"), v("border"), radius);
  }
  if (widget_type == QLatin1String("statusbar")) {
    // %2 colours both the bar and the labels inside it, and the transparent label background lets
    // the bar's surface show through.
    return QStringLiteral(
               "QStatusBar { background: %1; color: %2; border-top: 1px solid %3; padding: 5px 14px; "
               "font-size: 12px; }\n"
               "QStatusBar QLabel { color: %2; background: transparent; font-weight: 500; }\n")
        .arg(v("surface"), v("text_primary"), v("border"));
  }
  if (widget_type == QLatin1String("button")) {
    // On hover, border and text both take primary (%6). :disabled stands last so that its colours
    // win over the equally specific rules before it.
    return QStringLiteral(
               "QPushButton { background: %1; color: %2; border: 1px solid %3; padding: 8px 16px; "
               "border-radius: %4; font-weight: 600; font-size: 13px; min-width: 90px; }\n"
               "QPushButton:hover { background: %5; border-color: %6; color: %6; }\n"
               "QPushButton:pressed { background: %7; }\n"
               "QPushButton:disabled { background: %8; color: %9; }\n")
        .arg(v("surface"), v("text_primary"), v("border"), radius_sm, overlay, v("primary"), overlay_strong,
             surface_muted, v("text_secondary"));
  }
  // An unknown widget type is no error: the caller gets an empty sheet. The names are compared
  // with case, so "Button" ends here.
  return {};
}
