// The window's chrome parts built on their own, without a window around them.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QToolButton>
#include <stdexcept>
#include <utility>

#include "core/app/window/command_registry.h"
#include "core/app/window/main_toolbar.h"
#include "core/app/window/status_presenter.h"
#include "core/app/window/text_tools_bar.h"
#include "core/settings/theme_manager.h"
#include "core/ui/display_text.h"
#include "views/account_chip.h"

namespace {

// Stands in for the translation table. The brackets show that a text went through the lookup, so
// "[Logout]" was translated by key and a bare "B" was not.
QString echo(const QString& key) { return "[" + key + "]"; }

using Control = TextToolsBar::Control;

TEST(TextToolsBarTest, EachButtonAsksForItsOwnAction) {
  TextToolsBar bar(echo);
  // Pairs each control with the signal it must send, held as a member pointer so that one loop can
  // spy on them in turn.
  const struct {
    Control control;
    void (TextToolsBar::*signal)();
  } cases[] = {
      {Control::Add, &TextToolsBar::add_text_requested},
      {Control::WhiteBox, &TextToolsBar::white_box_requested},
      {Control::Library, &TextToolsBar::library_requested},
      {Control::Delete, &TextToolsBar::delete_requested},
      {Control::Bold, &TextToolsBar::bold_requested},
      {Control::Underline, &TextToolsBar::underline_requested},
      {Control::SizeUp, &TextToolsBar::size_up_requested},
      {Control::SizeDown, &TextToolsBar::size_down_requested},
  };
  for (const auto& c : cases) {
    // The spy records only what is sent after it is made, so it has to exist before the click. A
    // new one for each row starts its count at zero.
    QSignalSpy asked(&bar, c.signal);
    bar.control(c.control)->click();
    EXPECT_EQ(asked.count(), 1) << static_cast<int>(c.control);
  }
  QSignalSpy font(&bar, &TextToolsBar::font_requested);
  bar.font_combo()->setCurrentText("David");
  // Stops the test here on a wrong count, because the next line indexes the first recorded signal
  // and would read past an empty list.
  ASSERT_EQ(font.count(), 1);
  EXPECT_EQ(font[0][0].toString(), "David");
  // This button has no signal in the table above. It works through its menu, which must be the
  // same object that quick_menu() hands out.
  EXPECT_EQ(bar.control(Control::Recent)->menu(), bar.quick_menu());
}

TEST(TextToolsBarTest, ShowsWhileADocumentIsOpenAndPinnedOrATextSelected) {
  // The first three flags are the input, the last two the expected result. {true, false, false}
  // ends unpinned: updating without a document drops the pin as well as hiding the bar. {false,
  // true, true} shows the bar for the selected text but leaves it unpinned.
  const struct {
    bool pinned, document, selected, shown, pinned_after;
  } cases[] = {
      {false, false, false, false, false}, {false, false, true, false, false},
      {true, false, false, false, false},  {false, true, false, false, false},
      {false, true, true, true, false},    {true, true, false, true, true},
  };
  for (const auto& c : cases) {
    // Each row needs its own bar, since update_visibility() can clear the pin and that state would
    // carry into the next row.
    TextToolsBar bar(echo);
    if (c.pinned) bar.pin();
    bar.update_visibility(c.document, c.selected);
    EXPECT_EQ(!bar.isHidden(), c.shown) << c.pinned << c.document << c.selected;
    EXPECT_EQ(bar.is_pinned(), c.pinned_after) << c.pinned << c.document << c.selected;
  }
}

TEST(TextToolsBarTest, TheTextButtonPinsHidesOrAsksForADocument) {
  TextToolsBar bar(echo);
  // The first argument says whether a document is open, the second whether a text is selected. The
  // calls below build on each other: refused without a document, then shown and pinned, kept up by
  // a selection, and at last hidden.
  EXPECT_EQ(bar.toggle(false, false), AnnotationController::ToggleResult::NeedDocument);
  EXPECT_TRUE(bar.isHidden());
  EXPECT_EQ(bar.toggle(true, false), AnnotationController::ToggleResult::Show);
  EXPECT_FALSE(bar.isHidden());
  EXPECT_TRUE(bar.is_pinned());
  // A selected text keeps a pinned bar up.
  EXPECT_EQ(bar.toggle(true, true), AnnotationController::ToggleResult::Show);
  EXPECT_FALSE(bar.isHidden());
  // These are the arguments that gave Show earlier. The answer is now Hide because the bar is
  // already pinned and no selected text holds it up.
  EXPECT_EQ(bar.toggle(true, false), AnnotationController::ToggleResult::Hide);
  EXPECT_TRUE(bar.isHidden());
  EXPECT_FALSE(bar.is_pinned());

  bar.pin();
  bar.control(Control::Close)->click();
  EXPECT_TRUE(bar.isHidden());
  // Closing must clear the pin too. A bar left pinned would come back at the next
  // update_visibility() with a document open.
  EXPECT_FALSE(bar.is_pinned());
}

TEST(TextToolsBarTest, TextsAndStylesComeFromTheTableItIsGiven) {
  TextToolsBar bar(echo);
  EXPECT_EQ(bar.control(Control::Add)->text(), "[Text bar add]");
  EXPECT_EQ(bar.quick_menu()->title(), "[Text quick recent]");
  // The letter has no brackets, so it is set directly and stays the same in each language.
  EXPECT_EQ(bar.control(Control::Bold)->text(), "B");
  bar.apply_theme({{"surface", "#101010"}, {"primary", "#abcdef"}});
  EXPECT_TRUE(bar.styleSheet().contains("#101010"));
  EXPECT_TRUE(bar.styleSheet().contains("#abcdef"));
  // A missing or empty value falls back rather than writing an empty colour.
  bar.apply_theme({{"surface", ""}});
  // The property name is part of the match, so a white used for something else in the style sheet
  // cannot satisfy the check.
  EXPECT_TRUE(bar.styleSheet().contains("background: #ffffff"));
}

TEST(StatusPresenterTest, LabelsReTextFromWhatTheyShow) {
  StatusPresenter::PageFigures figures;
  QString language = "he";
  // Captures the language by reference, so assigning to the variable switches what later lookups
  // return without building a new presenter.
  const auto translate = [&language](const QString& key) { return language + ":" + key; };
  // The page figures are pulled through a callback rather than pushed in. Both captured variables
  // are declared before the presenter and so outlive it.
  StatusPresenter status(translate, [&figures] { return figures; });
  // The figures are page count, current page, zoom and whether the width is fitted. The current
  // page counts from zero, so {3, 1} reads "2 / 3". A zoom of 0.755 shows as 75%, not 76%: the
  // fraction is cut off.
  const struct {
    StatusPresenter::PageFigures figures;
    QString file, case_name, page, zoom, file_label;
  } cases[] = {
      {{0, 0, 1.0, true}, "", "", "en:📄 Pages: 0", "en:🔍 Zoom: 100% (en:Fit Width)", "en:📁 No file open"},
      {{3, 1, 1.5, false},
       "brief.pdf",
       "",
       "en:📄 Page: 2 / 3",
       "en:🔍 Zoom: 150% (en:Fit Page)",
       "en:📁 File: brief.pdf"},
      {{1, 0, 0.755, true},
       "a.pdf",
       "Case",
       "en:📄 Page: 1 / 1",
       "en:🔍 Zoom: 75% (en:Fit Width)",
       "en:📁 File: a.pdf  ·  Case"},
  };
  for (const auto& c : cases) {
    // The labels are first written in "he" and then re-texted in "en". They match only if the
    // presenter remembers the file and case names and builds the whole text again.
    language = "he";
    figures = c.figures;
    status.show_open_file(c.file, c.case_name);
    language = "en";
    status.retranslate_ui();
    EXPECT_EQ(status.page_label()->text(), c.page);
    EXPECT_EQ(status.zoom_label()->text(), c.zoom);
    EXPECT_EQ(status.file_label()->text(), c.file_label);
  }
  // Names are shown as they are.
  EXPECT_EQ(status.file_label()->textFormat(), Qt::PlainText);
}

TEST(StatusPresenterTest, ConfirmationsAndTheLeadingWidgets) {
  // The figures callback is left empty, so the "Pages: 0" expected below has to come out without
  // calling one.
  StatusPresenter status(echo, {});
  status.show_success("Saved", 50);
  EXPECT_EQ(status.currentMessage(), "✨ Saved");
  status.show_open_file("x.pdf");
  status.show_no_document();
  EXPECT_EQ(status.file_label()->text(), "[📁 No file open]");
  EXPECT_EQ(status.page_label()->text(), "[📄 Pages: 0]");

  // A chip that is replaced leaves the bar's leading side.
  auto* chip = new QLabel("chip");
  auto* other = new QLabel("other");
  status.set_account_chip(chip);
  status.set_account_chip(other);
  // Replacing a chip hides the old one but does not delete it, so the pointer can still be read
  // here.
  EXPECT_TRUE(chip->isHidden());
  EXPECT_EQ(other->parentWidget(), &status);
  status.apply_theme({{"text_primary", "#123456"}});
  EXPECT_TRUE(status.page_label()->styleSheet().contains("#123456"));
  // The replaced chip is still alive and is freed by the test. The other one is a child of the bar
  // and goes with it.
  delete chip;
}

// The account chip's menu: the window's commands in order, each carrying its key, in
// the current language after a change, and a chosen entry running its command.
TEST(StatusPresenterTest, TheAccountChipMenu) {
  QString language = "en";
  const auto translate = [&language](const QString& key) { return language + ":" + key; };
  QMainWindow window;
  CommandRegistry commands(translate, &window);
  int logouts = 0;
  // Only the first entry names std::pair. The list's element type is deduced from it, and the
  // plain braces after it are converted to that type.
  for (const auto& [id, key] : {std::pair{"profile_settings", "WP profile settings menu"},
                                {"cloud_sync_settings", "Cloud sync settings menu"},
                                {"import_cases_settings", "Import cases settings menu"}})
    commands.add({id, key});
  commands.add({"logout", "Logout", {}, {}, [&] { ++logouts; }});
  StatusPresenter status(translate, {});
  // The registry is handed over before the widgets are built, because the chip's menu is made up
  // of the registry's actions.
  status.set_commands(&commands);
  status.build_account_widgets();
  ASSERT_NE(status.account_chip(), nullptr);
  ASSERT_NE(status.update_banner(), nullptr);
  EXPECT_TRUE(status.account_chip()->isHidden()) << "hidden until an identity is shown";
  // Flattens the menu to "text=key" strings, with "-" for a separator, so order, translation and
  // the key kept in data() are compared in one go.
  const auto entries = [&] {
    QStringList texts;
    for (QAction* action : status.account_chip()->menu()->actions())
      texts << (action->isSeparator() ? QString("-") : action->text() + "=" + action->data().toString());
    return texts;
  };
  EXPECT_EQ(entries(), QStringList({"en:WP profile settings menu=WP profile settings menu",
                                    "en:Cloud sync settings menu=Cloud sync settings menu",
                                    "en:Import cases settings menu=Import cases settings menu", "-",
                                    "en:Logout=Logout"}));
  // The menu holds the registry's own action, not a copy. That is why re-texting the registry
  // changes the menu and why triggering the entry runs the command.
  EXPECT_EQ(status.account_chip()->menu()->actions().last(), commands.action("logout"));
  language = "he";
  commands.retranslate_ui();
  status.retranslate_ui();
  EXPECT_TRUE(entries().last().startsWith("he:Logout"));
  status.account_chip()->menu()->actions().last()->trigger();
  EXPECT_EQ(logouts, 1);
}

TEST(CommandRegistryTest, OneActionPerCommandAndOneOwnerPerKey) {
  QMainWindow window;
  CommandRegistry commands(echo, &window);
  int opened = 0, saved = 0, key_only = 0;
  commands.add({"open", "Open File", "Ctrl+O", {}, [&] { ++opened; }});
  commands.add({"save", "Save", "Ctrl+S", {}, [&] { ++saved; }});
  // This command has no handler, and its check returns false, which is what disables its action
  // below.
  commands.add({"copy", "Copy", "Ctrl+C", {}, {}, [] { return false; }});
  // The same key without a menu entry: the menu's entry keeps it.
  commands.add({"save_key", {}, "Ctrl+S", "SAVE", [&] { ++key_only; }});
  // The handler throws on purpose. The command has a shortcut but no menu text, so its action can
  // be reached only through the window.
  commands.add({"rotate", {}, "Ctrl+]", "ROTATE", [] { throw std::runtime_error("no page"); }});
  QMenu* file = commands.add_menu(window.menuBar(), "file", "File");
  QMenu* view = commands.add_menu(window.menuBar(), "view", "View");
  QAction* in_file = commands.place(file, "open");
  QAction* in_view = commands.place(view, "open");
  commands.place(file, "save");
  commands.place(file, "copy");
  // Runs once the menu entries are placed. Ctrl+S already belongs to "save", so "save_key" gets no
  // action, while Ctrl+] has no entry and gets one on the window.
  commands.install_window_shortcuts();

  EXPECT_EQ(in_file, in_view) << "one command, one action in every menu";
  EXPECT_EQ(commands.action("open"), in_file);
  EXPECT_EQ(in_file->data().toString(), "Open File");
  EXPECT_EQ(commands.action_for_key("Ctrl+S"), commands.action("save"));
  EXPECT_EQ(commands.action("save_key"), nullptr) << "a second action on a key makes both ambiguous";
  EXPECT_FALSE(commands.action("copy")->isEnabled());
  ASSERT_NE(commands.action("rotate"), nullptr);
  // A Qt shortcut works only if its action belongs to a widget, so an action that sits in no menu
  // has to be added to the window itself.
  EXPECT_TRUE(window.actions().contains(commands.action("rotate")));
  EXPECT_EQ(commands.action("rotate")->shortcutContext(), Qt::WindowShortcut);

  in_file->trigger();
  commands.action("save")->trigger();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(saved, 1);
  // Triggering the entry runs its own handler alone, although the other command names the same
  // key.
  EXPECT_EQ(key_only, 0);
  // A handler that throws is stopped at the action.
  EXPECT_NO_THROW(commands.action("rotate")->trigger());
}

TEST(CommandRegistryTest, LanguageChangeReTextsMenusAndEntriesWithTheirKeys) {
  QMainWindow window;
  QString language = "he";
  bool dark = false;
  CommandRegistry commands([&language](const QString& key) { return language + ":" + key; }, &window);
  commands.add({"open", "Open File", "Ctrl+O", {}, [] {}});
  commands.add({"guide", "User Guide", {}, {}, [] {}});
  // This command has no text key. Its last field builds the text, reading both the language and
  // the dark flag each time it is called.
  commands.add(
      {"theme", {}, {}, "THEME", [] {}, {}, [&] { return dark ? language + ":light" : language + ":dark"; }});
  QMenu* file = commands.add_menu(window.menuBar(), "file", "File");
  commands.place(file, "open");
  commands.place(file, "guide");
  commands.place(file, "theme");
  // With no text key to carry, the action's data falls back to the command's id.
  EXPECT_EQ(commands.action("theme")->data().toString(), "theme");

  language = "en";
  commands.retranslate_ui();
  EXPECT_EQ(file->title(), "en:File");
  // An entry with a shortcut gets its text through menu_entry_text(), so the expected value is
  // built the same way. The guide entry has no shortcut and shows the plain translation.
  EXPECT_EQ(commands.action("open")->text(),
            ui_text::menu_entry_text("en:Open File", QKeySequence("Ctrl+O")));
  EXPECT_EQ(commands.action("guide")->text(), "en:User Guide");
  EXPECT_EQ(commands.action("theme")->text(), "en:dark");
  dark = true;
  // The flag changes without a language change, so nothing re-texts the entry until refresh_text()
  // is called for this one command.
  commands.refresh_text("theme");
  EXPECT_EQ(commands.action("theme")->text(), "en:light");
}

TEST(MainToolbarTest, EachControlAsksForItsOwnAction) {
  ThemeManager theme;
  MainToolbar toolbar(echo, &theme, Qt::RightToLeft, "he");
  const struct {
    const char* key;
    void (MainToolbar::*signal)();
  } cases[] = {
      {"sidebar_toggle", &MainToolbar::sidebar_toggle_requested},
      {"workspace_toggle", &MainToolbar::workspace_toggle_requested},
      {"theme", &MainToolbar::theme_toggle_requested},
      {"signature_color", &MainToolbar::signature_color_requested},
      {"text", &MainToolbar::text_tools_requested},
      {"find_pdf", &MainToolbar::find_requested},
      {"zoom_out", &MainToolbar::zoom_out_requested},
      {"fit_page", &MainToolbar::fit_requested},
      {"zoom_in", &MainToolbar::zoom_in_requested},
      {"numbering", &MainToolbar::numbering_requested},
      {"appendices", &MainToolbar::appendices_requested},
      {"client_identity", &MainToolbar::client_identity_requested},
  };
  for (const auto& c : cases) {
    QSignalSpy asked(&toolbar, c.signal);
    // Stops at a key the toolbar does not know, since the next line would call click() through a
    // null pointer.
    ASSERT_NE(toolbar.button(c.key), nullptr) << c.key;
    toolbar.button(c.key)->click();
    EXPECT_EQ(asked.count(), 1) << c.key;
  }
  // The menu action sends the same signal as the button of that name. The loop's spies are gone,
  // so this one counts from zero.
  QSignalSpy color(&toolbar, &MainToolbar::signature_color_requested);
  toolbar.signature_color_action()->trigger();
  EXPECT_EQ(color.count(), 1);
  QSignalSpy reset(&toolbar, &MainToolbar::signature_color_reset_requested);
  toolbar.signature_color_reset_action()->trigger();
  EXPECT_EQ(reset.count(), 1);
  // Asking twice must return the same action. A new one per call would add duplicate entries, each
  // with its own connection.
  EXPECT_EQ(toolbar.signature_color_reset_action(), toolbar.signature_color_reset_action());

  QSignalSpy language(&toolbar, &MainToolbar::language_requested);
  toolbar.language_action("en")->trigger();
  ASSERT_EQ(language.count(), 1);
  EXPECT_EQ(language[0][0].toString(), "en");
}

TEST(MainToolbarTest, LanguageChecksTheWorkspaceToggleAndTheTexts) {
  ThemeManager theme;
  MainToolbar toolbar(echo, &theme, Qt::LeftToRight, "he");
  EXPECT_TRUE(toolbar.language_action("he")->isChecked());
  toolbar.check_language("ar");
  // Re-texting comes after the check has moved to "ar", so the lines below also show that it does
  // not put the first language's check back.
  toolbar.retranslate_ui();
  EXPECT_TRUE(toolbar.language_action("ar")->isChecked());
  EXPECT_FALSE(toolbar.language_action("he")->isChecked());
  EXPECT_EQ(toolbar.button("text")->toolTip(), "[Text tip]");
  // The button shows only an icon and its words live in the tooltip. The language button is
  // different: its globe is text.
  EXPECT_TRUE(toolbar.button("text")->text().isEmpty());
  EXPECT_EQ(toolbar.button("language")->text(), QString("🌐"));
  EXPECT_EQ(toolbar.signatures_menu()->title(), "[Signatures]");

  // Hidden toggles give their place back: the toolbar shows a widget whose action is visible.
  toolbar.hide_workspace_toggle();
  for (QAction* action : toolbar.actions()) {
    // A toolbar wraps each added widget in an action, and it is that action's visibility that
    // decides whether the widget takes up room.
    if (toolbar.widgetForAction(action) == toolbar.button("workspace_toggle")) {
      EXPECT_FALSE(action->isVisible());
    }
  }
  // Adding or removing an icon button has to change this count, and the sidebar toggle has to stay
  // first.
  EXPECT_EQ(toolbar.icon_buttons().size(), 12);
  EXPECT_EQ(toolbar.icon_buttons().front(), toolbar.button("sidebar_toggle"));
}

}  // namespace
