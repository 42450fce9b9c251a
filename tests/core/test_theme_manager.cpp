// Colour tables, the dark switch, rgba texts and the style sheets built from a table.
#include <gtest/gtest.h>

#include <QColor>
#include <QRegularExpression>

#include "core/settings/theme_manager.h"
#include "platform/errors.h"

namespace {

TEST(ThemeManager, TablesHoldTheSameKeysInValidForms) {
  const ThemeColors& light = ThemeManager::LIGHT_THEME();
  const ThemeColors& dark = ThemeManager::DARK_THEME();
  // A new colour has to be added to both tables and counted here.
  EXPECT_EQ(light.size(), 21);
  EXPECT_EQ(light.keys(), dark.keys());
  // Six lower-case digits only; short forms and capitals are not allowed in the tables.
  const QRegularExpression hex("^#[0-9a-f]{6}$");
  for (const ThemeColors* table : {&light, &dark}) {
    for (auto it = table->begin(); it != table->end(); ++it) {
      // The start of the key decides the form of its value: radius is a bare whole number, to
      // which the style sheet adds px, overlay is a finished rgba text, and the rest are hex
      // colours. A new key must fit one of these.
      if (it.key().startsWith("radius")) {
        bool ok = false;
        it.value().toInt(&ok);
        EXPECT_TRUE(ok);
      } else if (it.key().startsWith("overlay")) {
        EXPECT_TRUE(it.value().startsWith("rgba("));
      } else {
        EXPECT_TRUE(hex.match(it.value()).hasMatch()) << it.key().toStdString();
        EXPECT_TRUE(QColor(it.value()).isValid());
      }
    }
  }
  // Overlays are each table's own accent at its alphas.
  EXPECT_EQ(light["overlay"], ThemeManager::hex_to_rgba(light["primary"], 0.08));
  EXPECT_EQ(light["overlay_strong"], ThemeManager::hex_to_rgba(light["primary"], 0.14));
  EXPECT_EQ(dark["overlay"], ThemeManager::hex_to_rgba(dark["primary"], 0.12));
  // Written out because a double cannot carry the closing zero of 0.20. The numbers are those of
  // #5ba3d4: 5b is 91, a3 is 163, d4 is 212.
  EXPECT_EQ(dark["overlay_strong"], "rgba(91, 163, 212, 0.20)");
  // Pairs of keys that share one colour within a table; changing one means changing the other.
  EXPECT_EQ(dark["secondary"], dark["text_secondary"]);
  EXPECT_EQ(light["sidebar_bg"], light["surface_muted"]);
}

TEST(ThemeManager, SwitchingReplacesTheTableAndNeverTouchesTheConstants) {
  ThemeManager m;
  EXPECT_FALSE(m.is_dark());
  EXPECT_EQ(m.colors(), ThemeManager::LIGHT_THEME());
  ThemeColors held = m.colors();  // a widget's earlier copy

  // Addresses are kept, not copies, to show that both calls return the manager's one table.
  const ThemeColors* first = &m.set_dark(true);
  const ThemeColors first_copy = *first;
  const ThemeColors* second = &m.set_dark(true);
  EXPECT_EQ(first, second);
  EXPECT_TRUE(first_copy.isSharedWith(*second));  // unchanged by the second call
  EXPECT_TRUE(m.is_dark());
  EXPECT_EQ(m.colors(), ThemeManager::DARK_THEME());
  EXPECT_EQ(held, ThemeManager::LIGHT_THEME());

  // Writes into the manager's current dark table. The copy must separate from the shared constant
  // first, so the constant keeps its own primary; the next switch then discards the altered table.
  const_cast<ThemeColors&>(m.colors())["primary"] = "#000000";
  EXPECT_EQ(ThemeManager::DARK_THEME()["primary"], "#5ba3d4");
  m.set_dark(false);
  EXPECT_EQ(m.colors(), ThemeManager::LIGHT_THEME());
}

TEST(ThemeManager, HexToRgba) {
  EXPECT_EQ(ThemeManager::hex_to_rgba("#1b4a6e", 0.08), "rgba(27, 74, 110, 0.08)");
  // Leading # signs are optional and may be repeated, and capital digits are accepted.
  EXPECT_EQ(ThemeManager::hex_to_rgba("##5ba3d4", 0.12), "rgba(91, 163, 212, 0.12)");
  EXPECT_EQ(ThemeManager::hex_to_rgba("5BA3D4", 1.0), "rgba(91, 163, 212, 1.0)");
  // A text that does not have six digits gives the light accent, 27, 74, 110, with the alpha asked
  // for. Six characters that are not hex digits throw instead.
  EXPECT_EQ(ThemeManager::hex_to_rgba("#abc", 0.5), "rgba(27, 74, 110, 0.5)");
  EXPECT_EQ(ThemeManager::hex_to_rgba("", 0.5), "rgba(27, 74, 110, 0.5)");
  EXPECT_THROW(ThemeManager::hex_to_rgba("#zzzzzz", 0.5), ValueError);
  // Each pair here is "+1", which a number parser could take as a signed 1, so signs have to be
  // refused explicitly.
  EXPECT_THROW(ThemeManager::hex_to_rgba("#+1+1+1", 0.5), ValueError);
}

TEST(ThemeManager, StyleSheets) {
  ThemeManager m;
  for (const char* kind : {"toolbar", "view", "statusbar", "button"})
    EXPECT_FALSE(m.get_stylesheet(kind).isEmpty());
  // An unknown kind gives an empty sheet, not an error.
  EXPECT_TRUE(m.get_stylesheet("dialog").isEmpty());
  EXPECT_TRUE(m.get_stylesheet("").isEmpty());

  const QString toolbar = m.get_stylesheet("toolbar");
  EXPECT_TRUE(toolbar.contains("border-radius: 10px"));
  EXPECT_TRUE(
      toolbar.contains("QToolButton:checked { background: #1b4a6e; color: white; border-color: #1b4a6e; }"));
  EXPECT_TRUE(toolbar.contains("QToolButton:hover { background: rgba(27, 74, 110, 0.08)"));
  EXPECT_TRUE(toolbar.contains("QLabel#toolbarGroupLabel"));
  EXPECT_TRUE(m.get_stylesheet("view").contains("background: #e4e9ef"));
  // Sheets follow the table in force when they are asked for, so a text fetched earlier keeps the
  // old colours and has to be fetched again after a switch.
  m.set_dark(true);
  EXPECT_TRUE(m.get_stylesheet("view").contains("background: #181c22"));
  EXPECT_TRUE(
      m.get_stylesheet("button").contains("QPushButton:disabled { background: #252b33; color: #9aa8b8; }"));

  // A foreign table without the optional keys uses the fallbacks.
  ThemeColors partial = ThemeManager::LIGHT_THEME();
  for (const char* key : {"radius", "radius_sm", "overlay", "overlay_strong", "surface_muted"})
    partial.remove(key);
  // A different accent shows that the missing overlays are computed from the table at hand:
  // #102030 gives 16, 32, 48.
  partial["primary"] = "#102030";
  const QString button = ThemeManager::stylesheet_for(partial, "button");
  EXPECT_TRUE(button.contains("border-radius: 8px"));
  EXPECT_TRUE(button.contains("QPushButton:hover { background: rgba(16, 32, 48, 0.08)"));
  // With overlay_strong missing, pressed uses the same 0.08 as hover, not the stronger alpha of
  // the light table.
  EXPECT_TRUE(button.contains("QPushButton:pressed { background: rgba(16, 32, 48, 0.08); }"));
  EXPECT_TRUE(button.contains("QPushButton:disabled { background: #d5dce5;"));
}

}  // namespace
