/*
 * Checks that @name placeholders in a style sheet are filled from a colour table, and that real
 * views and dialogs restyle from the table they are handed. The first two tests call the style
 * functions directly, with small tables or none. The last one builds each widget, applies the
 * light and then the dark table through Themeable, and reads the style sheet back after each. The
 * tests share no state, and each widget is destroyed before the next is made.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QWidget>
#include <functional>
#include <memory>

#include "core/settings/theme_manager.h"
#include "core/ui/look_protocol.h"
#include "core/ui/style_builder.h"
#include "smart_workspace/presentation/views/dialogs/add_deadline_dialog.h"
#include "smart_workspace/presentation/views/dialogs/all_deadlines_dialog.h"
#include "smart_workspace/presentation/views/dialogs/case_ownership_dialog.h"
#include "smart_workspace/presentation/views/dialogs/create_case_folder_dialog.h"
#include "smart_workspace/presentation/views/dialogs/reminder_detail_dialog.h"
#include "smart_workspace/presentation/views/dialogs/todays_work_dialog.h"
#include "smart_workspace/presentation/views/dialogs/workspace_profile_onboarding_dialog.h"
#include "views/case_session_bar.h"
#include "views/context_bar.h"
#include "views/dialogs/client_identity_dialog.h"
#include "views/dialogs/text_library_dialog.h"
#include "views/home/matter_home_widget.h"

namespace {

TEST(StyleBuilder, FillsEachNamedColourFromTheTableThenTheLightTable) {
  // r2 has a digit in its key: a match that stopped at letters would look up r and leave the 2
  // behind.
  const ThemeColors table{{"surface", "#111111"}, {"border", ""}, {"r2", "#222222"}};
  struct Case {
    const char* sheet;
    // Entries laid over the table for one call. surface is in both, and the #333333 given here
    // wins over the table's #111111.
    QMap<QString, QString> extra;
    const char* expected;
  };
  const Case cases[] = {
      {"a { background: @surface; }", {}, "a { background: #111111; }"},
      // absent or empty in the table: the light table's colour
      {"a { color: @text_primary; border: 1px solid @border; }",
       {},
       "a { color: #1a2332; border: 1px solid #d5dce5; }"},
      {"@surface@surface", {}, "#111111#111111"},
      {"b { color: @r2 }", {}, "b { color: #222222 }"},
      {"b { color: @tint; }", {{"tint", "rgba(1, 2, 3, 0.5)"}}, "b { color: rgba(1, 2, 3, 0.5); }"},
      {"b { color: @surface; }", {{"surface", "#333333"}}, "b { color: #333333; }"},
      // nowhere to be found, or no key at all: left as written
      {"b { color: @no_such_key; }", {}, "b { color: @no_such_key; }"},
      {"@ @; x@", {}, "@ @; x@"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sheet);
    EXPECT_EQ(style::build(QString::fromUtf8(c.sheet), table, c.extra), QString::fromUtf8(c.expected));
  }
}

TEST(StyleBuilder, OneFallbackPaletteTheThemeManagersLightTable) {
  // Compares addresses, not contents: without a theme manager the very same light table must come
  // back, so an equal copy would fail.
  EXPECT_EQ(&style::colors_of(nullptr), &ThemeManager::LIGHT_THEME());
  ThemeManager theme;
  theme.set_dark(true);
  EXPECT_EQ(style::colors_of(&theme), ThemeManager::DARK_THEME());
  EXPECT_EQ(style::color({}, "primary"), ThemeManager::LIGHT_THEME().value("primary"));
  // With an empty table and a fallback given as third argument, that argument is the result.
  EXPECT_EQ(style::color({}, "danger_soft", "rgba(1, 2, 3, 0.1)"), "rgba(1, 2, 3, 0.1)");
}

// Every themed view and dialog takes its colours from the table it is handed (not
// from a table of its own), and leaves no colour of its sheet unfilled.
TEST(StyleBuilder, ThemedViewsAndDialogsStyleFromTheTableTheyAreGiven) {
  struct Case {
    const char* name;
    // A factory rather than a widget, so that each one is built inside its own loop turn, under
    // its own trace.
    std::function<QWidget*()> make;
  };
  const Case cases[] = {
      {"all deadlines", [] { return new AllDeadlinesDialog({}); }},
      {"today's work", [] { return new TodaysWorkDialog({}); }},
      {"add deadline", [] { return new AddDeadlineDialog({}); }},
      {"reminder", [] { return new ReminderDetailDialog({}, sw::Deadline{}); }},
      {"create case folder", [] { return new CreateCaseFolderDialog({}, "/tmp/a.pdf"); }},
      {"case ownership", [] { return new CaseOwnershipDialog({}, "/tmp/a.pdf"); }},
      {"profile onboarding", [] { return new WorkspaceProfileOnboardingDialog({}); }},
      {"text library", [] { return new TextLibraryDialog(nullptr, {}, {}, {}); }},
      {"client identity", [] { return new ClientIdentityDialog(nullptr, sw::ClientIdentity()); }},
      {"context bar", [] { return new ContextBarWidget({}); }},
      {"case tabs", [] { return new CaseSessionBar({}); }},
      {"home", [] { return new MatterHomeWidget({}); }},
  };
  static const QRegularExpression unfilled(QStringLiteral("@[a-z]"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QWidget> widget(c.make());
    // A class that is not Themeable gives null here. The assertion then ends the whole test, as
    // the lines below call through the pointer.
    auto* themed = dynamic_cast<Themeable*>(widget.get());
    ASSERT_NE(themed, nullptr);
    themed->apply_theme(ThemeManager::LIGHT_THEME());
    const QString light = widget->styleSheet();
    themed->apply_theme(ThemeManager::DARK_THEME());
    const QString dark = widget->styleSheet();
    EXPECT_FALSE(light.isEmpty());
    // A widget that ignored the table it was handed would give the same sheet twice.
    EXPECT_NE(light, dark);
    EXPECT_FALSE(light.contains(unfilled)) << light.toStdString();
    EXPECT_FALSE(dark.contains(unfilled)) << dark.toStdString();
    // Either colour is enough, since a sheet need not use both.
    EXPECT_TRUE(dark.contains(ThemeManager::DARK_THEME().value("text_primary")) ||
                dark.contains(ThemeManager::DARK_THEME().value("surface")))
        << dark.toStdString();
  }
}

}  // namespace
