/*
 * Drives real application windows through theme and language changes and checks what reaches their
 * widgets, each window's settings record and the settings file. A test first writes the settings
 * file and sets the system's light or dark answer, then builds its windows, because a window takes
 * its starting theme and language from these. After that the test moves the system with set_dark
 * and makes the window look again through a poll or a theme-change event, or calls the window's
 * own toggle and language methods. The settings file, the application palette and the translation
 * manager are shared by the whole process, so one test could disturb the next, and one window's
 * choice has to reach the others.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGraphicsView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <memory>
#include <vector>

#include "core/account/token_store.h"
#include "core/app/tolvan_docs_app.h"
#include "core/app/window/account_side.h"
#include "core/app/window/command_registry.h"
#include "core/app/window/main_toolbar.h"
#include "core/app/window/status_presenter.h"
#include "core/app/window/text_tools_bar.h"
#include "core/app/window/theme_follower.h"
#include "core/ui/display_text.h"
#include "core/ui/look_protocol.h"
#include "platform/appearance.h"
#include "platform/data_notices.h"
#include "platform/paths.h"
#include "smart_workspace/domain/pseudo_cases.h"
#include "smart_workspace/infrastructure/persistence/workspace_repository.h"
#include "support/desktop_style.h"
#include "support/scripted_prompter.h"
#include "support/settings_file.h"
#include "support/tolvan_docs_app_probe.h"
#include "translations/translation_manager.h"

namespace {

// A window whose document path and case database are plain fields, so a test can claim an open
// document or a database without loading one. The fields exist only after the base class is
// constructed: they are set on the finished window, and nothing the base constructor does can see
// them.
class LookWindow : public TolvanDocsApp {
 public:
  QString document_path;
  // Left unset, the window reports that it has no case database.
  std::optional<QString> database;

 protected:
  QString _current_document_path() const override { return document_path; }
  bool _has_loaded_document() const override { return !document_path.isEmpty(); }
  std::optional<QString> _case_database_path() const override { return database; }
};

using testsupport::read_settings;
using testsupport::settings_file;
using testsupport::write_settings;

// A themed child that counts its restyles and remembers the table it was given.
class CountingThemed : public QWidget, public Themeable {
 public:
  using QWidget::QWidget;
  // Raised before the failure is thrown, so a widget that fails still proves it was asked.
  int calls = 0;
  QString background;
  bool fail = false;
  void apply_theme(const ThemeColors& colors) override {
    ++calls;
    background = colors.value("background");
    if (fail) throw std::runtime_error("restyle failed");
  }
};

// The language counterpart of CountingThemed: it counts how often it is asked to take new texts
// and can fail on request, after counting.
class CountingTexted : public QWidget, public Retranslatable {
 public:
  using QWidget::QWidget;
  int calls = 0;
  bool fail = false;
  void retranslate_ui() override {
    ++calls;
    if (fail) throw std::runtime_error("retranslate failed");
  }
};

// Gives each test a settings file with the smart workspace off and a system that answers "light"
// until the test says otherwise.
class LookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QFile::remove(settings_file());
    write_settings({{"smart_workspace_enabled", false}});
  }
  // The language belongs to the process, not to a window, so a test that switched to English or
  // Arabic would otherwise hand it on to the next test.
  void TearDown() override {
    QFile::remove(settings_file());
    translation_manager.set_language("he");
  }

  // Writes the starting settings: the smart workspace off, then the given values on top. A key in
  // extra replaces the default, so passing smart_workspace_enabled as true turns it on. Call it
  // before building the window that should read it.
  static void use_settings(const QJsonObject& extra) {
    QJsonObject values{{"smart_workspace_enabled", false}};
    for (auto it = extra.begin(); it != extra.end(); ++it) values.insert(it.key(), it.value());
    write_settings(values);
  }

  // Declared before seam_, which refers to it: members are destroyed in reverse order, so the
  // provider outlives the seam that installed it.
  platform::FixedAppearanceProvider system_{false};
  platform::ScopedSeam<platform::AppearanceProvider> seam_{system_};
};

// ---------------------------------------------------------------- theme preference

TEST_F(LookTest, PreferenceTableDecidesTheTableAtConstruction) {
  // One row holds the stored settings, the system's answer and the expected look. For example,
  // theme "blue" with a dark system gives dark, because an unknown value follows the system, while
  // "light" beside dark_mode false stays light under the same dark system.
  struct Case {
    QJsonObject stored;
    bool system_dark;
    bool dark;
  };
  const Case cases[] = {
      {{{"theme", "dark"}}, false, true},
      {{{"theme", "system"}}, true, true},
      {{{"theme", "system"}}, false, false},
      {{{"theme", "blue"}}, true, true},
      {{{"theme", "blue"}}, false, false},
      // A stored "light" on its own is read as "system" at start; beside the old flag it holds.
      {{{"theme", "light"}}, true, true},
      {{{"theme", "light"}, {"dark_mode", false}}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QJsonDocument(c.stored).toJson(QJsonDocument::Compact).toStdString() +
                 (c.system_dark ? " / system dark" : " / system light"));
    // Both the file and the system's answer must be in place before the window is built, since
    // this test checks the choice made at construction.
    use_settings(c.stored);
    system_.set_dark(c.system_dark);
    LookWindow window;
    EXPECT_EQ(ui_of(window).is_dark_mode(), c.dark);
    EXPECT_EQ(ui_of(window).theme_manager()->is_dark(), c.dark);
    // The button shows the theme a click would lead to: a sun while dark, a moon while light.
    EXPECT_EQ(window.toolbar_part()->button("theme")->text(), c.dark ? QString("☀️") : QString("🌙"));
  }
}

TEST_F(LookTest, AnyOtherValueInTheRecordBehavesAsSystem) {
  LookWindow window;
  for (const char* value : {"blue", "", "Dark", "LIGHT"}) {
    // Changes the window's record directly, without the file, so the preference has to be worked
    // out from the record at each call. The match is exact: "Dark" and "LIGHT" count as "system"
    // just as "blue" does.
    ui_of(window).settings().theme = value;
    EXPECT_EQ(window.theme_follower()->preference(), QString("system")) << value;
  }
  ui_of(window).settings().theme = "light";
  EXPECT_EQ(window.theme_follower()->preference(), QString("light"));
}

TEST_F(LookTest, AnExplicitPreferenceIgnoresEverySystemPath) {
  use_settings({{"theme", "dark"}});
  system_.set_dark(true);
  LookWindow window;
  // The system turns light while the stored choice is dark. The direct notice, the theme-change
  // event and the poll are then tried in turn, and obeying even one of them would leave the window
  // light.
  system_.set_dark(false);
  window.theme_follower()->on_system_changed(false);
  QEvent theme_change(QEvent::ThemeChange);
  QApplication::sendEvent(&window, &theme_change);
  window.theme_follower()->poll_if_needed();
  EXPECT_TRUE(ui_of(window).is_dark_mode());
  EXPECT_TRUE(ui_of(window).theme_manager()->is_dark());
}

TEST_F(LookTest, SystemPreferenceRestylesOnlyOnARealChange) {
  use_settings({{"theme", "system"}});
  LookWindow window;
  // The timer is only checked for being active at 2000 ms. The test calls poll_if_needed itself,
  // so it does not wait for a tick.
  ASSERT_TRUE(window.theme_follower()->poll_timer());
  EXPECT_TRUE(window.theme_follower()->poll_timer()->isActive());
  EXPECT_EQ(window.theme_follower()->poll_timer()->interval(), 2000);

  auto* themed = new CountingThemed(&window);
  // A harmless style sheet comment as a tripwire: restyling the view replaces its sheet, so
  // finding the marker still there after a poll with nothing changed shows that no restyle took
  // place.
  const QString marker = "/* untouched */";
  window.document_pane()->view()->setStyleSheet(marker);
  window.theme_follower()->poll_if_needed();
  EXPECT_EQ(window.document_pane()->view()->styleSheet(), marker);
  EXPECT_EQ(themed->calls, 0);

  system_.set_dark(true);
  window.theme_follower()->poll_if_needed();
  EXPECT_TRUE(ui_of(window).is_dark_mode());
  EXPECT_TRUE(window.document_pane()->view()->styleSheet().contains("#181c22"));
  EXPECT_EQ(themed->calls, 1);
  EXPECT_EQ(window.toolbar_part()->button("theme")->text(), QString("☀️"));
  EXPECT_EQ(window.commands()->action("theme_toggle")->text(), window.t("☀️ Light Mode"));

  // The theme-change event detects afresh.
  system_.set_dark(false);
  // sendEvent delivers the event before it returns, so the result can be checked on the next line
  // without running the event loop.
  QEvent theme_change(QEvent::ThemeChange);
  QApplication::sendEvent(&window, &theme_change);
  EXPECT_FALSE(ui_of(window).is_dark_mode());
  EXPECT_EQ(themed->calls, 2);

  // A system that gives no answer counts as light.
  system_.set_dark(std::nullopt);
  // The window is already light and no answer counts as light, so the look does not change and the
  // count stays at 2.
  window.theme_follower()->poll_if_needed();
  EXPECT_FALSE(ui_of(window).is_dark_mode());
  EXPECT_EQ(themed->calls, 2);
}

TEST_F(LookTest, ALatePortalAnswerRestylesWithoutWaitingForThePoll) {
  // Keeps the portal's callbacks instead of answering them, so the test decides when the answer
  // arrives and can give it even after the window is gone.
  std::vector<std::function<void(std::optional<unsigned>)>> reads;
  platform::PortalAppearanceProvider portal(
      [&](std::function<void(std::optional<unsigned>)> done) { reads.push_back(std::move(done)); },
      [] { return 0; });
  // Takes the place of the fixture's provider for this test and must be installed before the
  // window is built, so that the window asks the portal.
  platform::ScopedSeam<platform::AppearanceProvider> seam(portal);
  use_settings({{"theme", "system"}});
  {
    LookWindow window;
    EXPECT_FALSE(ui_of(window).is_dark_mode());  // built at once, light until the portal answers
    ASSERT_EQ(reads.size(), 1u);
    // Answers the pending read with 1, which the window must take as dark at once, with no poll in
    // between.
    reads[0](1u);
    EXPECT_TRUE(ui_of(window).is_dark_mode());
    EXPECT_TRUE(window.document_pane()->view()->styleSheet().contains("#181c22"));
  }
  // A window that is gone is not told.
  std::function<void(std::optional<unsigned>)> late = reads.back();
  // The copy in late keeps the callback usable once the list is emptied. The window was destroyed
  // at the end of the block above but the portal still exists, so the call below must reach the
  // portal without touching the dead window.
  reads.clear();
  late(2u);
}

TEST_F(LookTest, ToggleFixesThePreferenceAndUpdatesButtonMenuAndStatus) {
  use_settings({{"theme", "dark"}, {"sidebar_hidden", true}});
  LookWindow window;
  ASSERT_TRUE(ui_of(window).is_dark_mode());

  // The toggle stores the opposite of the present look as a fixed choice: "dark" becomes "light",
  // never "system". That is why the dark system set further down no longer has an effect.
  window.toggle_theme();
  EXPECT_FALSE(ui_of(window).is_dark_mode());
  EXPECT_EQ(ui_of(window).settings().theme, QString("light"));
  EXPECT_EQ(window.toolbar_part()->button("theme")->text(), QString("🌙"));
  EXPECT_TRUE(window.toolbar_part()->button("theme")->icon().isNull());
  EXPECT_EQ(window.commands()->action("theme_toggle")->text(), window.t("🌙 Dark Mode"));
  EXPECT_EQ(window.statusBar()->currentMessage(),
            QString("✨ ") + window.t("✓ Switched to") + " " + window.t("Light Mode ☀️"));
  const QJsonObject stored = read_settings();
  EXPECT_EQ(stored.value("theme").toString(), QString("light"));
  // Saving the theme must keep the other stored values, here the hidden sidebar.
  EXPECT_TRUE(stored.value("sidebar_hidden").toBool());

  // Fixed now: the system no longer moves it.
  system_.set_dark(true);
  window.theme_follower()->poll_if_needed();
  EXPECT_FALSE(ui_of(window).is_dark_mode());

  window.toggle_theme();
  EXPECT_EQ(ui_of(window).settings().theme, QString("dark"));
  EXPECT_EQ(window.statusBar()->currentMessage(),
            QString("✨ ") + window.t("✓ Switched to") + " " + window.t("Dark Mode ✨"));
}

TEST_F(LookTest, ToggleWithAnUnwritableSettingsFolderStillSwitches) {
  use_settings({{"theme", "light"}});
  LookWindow window;
  // A folder where the file should be makes every save fail.
  QFile::remove(settings_file());
  // The window has already read its settings, so only saving is affected: a folder under the
  // file's name cannot be opened for writing.
  ASSERT_TRUE(QDir().mkpath(settings_file()));
  window.toggle_theme();
  EXPECT_TRUE(ui_of(window).is_dark_mode());
  EXPECT_EQ(window.toolbar_part()->button("theme")->text(), QString("☀️"));
  // QFile::remove does not delete a folder, so TearDown alone would leave this one in the way of
  // the next test's settings file.
  QDir(settings_file()).removeRecursively();
}

// A folder where the settings file should be: the user is told once, in the
// window, that settings cannot be saved, however many saves fail.
TEST_F(LookTest, UnwritableSettingsAreToldOnceInTheWindow) {
  // The notice is given once per process rather than once per window, so the record of it is
  // cleared first, in case an earlier test used it up, and again at the end for later tests.
  platform::reset_data_notices();
  testsupport::ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> prompter_seam(prompter);
  use_settings({{"theme", "light"}});
  LookWindow window;
  window.show();
  QFile::remove(settings_file());
  ASSERT_TRUE(QDir().mkpath(settings_file()));
  window.toggle_theme();
  window.toggle_theme();
  window.toggle_sidebar();
  // Gives queued work several turns of the event loop, so that a notice put off until later is
  // shown, and so would be an unwanted second one.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  int told = 0;
  for (const platform::MessageRequest& m : prompter.messages()) {
    // The prompter records every message, so only those under the data notice's title are counted.
    if (m.title != window.t("Data notice title")) continue;
    ++told;
    EXPECT_TRUE(m.text.contains(window.t("Data notice settings not saved")));
    EXPECT_TRUE(m.text.contains(settings_file()));
  }
  EXPECT_EQ(told, 1);
  QDir(settings_file()).removeRecursively();
  platform::reset_data_notices();
}

// A choice set back, in one window, to the value that window loaded is stored
// although another window changed it meanwhile.
TEST_F(LookTest, AChoiceSetBackInOneWindowIsStoredAfterAnotherWindowChangedIt) {
  use_settings({{"sidebar_hidden", false}});
  LookWindow first;
  LookWindow second;
  // The argument says whether the sidebar is shown, so false stores sidebar_hidden as true. The
  // second window loaded false and now chooses false again: a save that wrote only values
  // differing from those it loaded would skip this one and leave the first window's true in the
  // file.
  first.toggle_sidebar(false);
  EXPECT_TRUE(read_settings().value("sidebar_hidden").toBool());
  second.toggle_sidebar(true);
  EXPECT_FALSE(read_settings().value("sidebar_hidden").toBool());
}

// ---------------------------------------------------------------- theme on the chrome

TEST_F(LookTest, DarkChromeCarriesTheDarkTableAndIsTheSameWhenAppliedTwice) {
  use_settings({{"theme", "light"}});
  LookWindow window;
  window.toggle_theme();
  ASSERT_TRUE(ui_of(window).is_dark_mode());

  EXPECT_TRUE(window.document_pane()->view()->styleSheet().contains("#181c22"));
  EXPECT_TRUE(window.menuBar()->styleSheet().contains("background: #1e2329"));
  for (QToolBar* bar : window.findChildren<QToolBar*>()) EXPECT_TRUE(bar->styleSheet().contains("#1e2329"));
  EXPECT_TRUE(ui_of(window).central_widget()->styleSheet().contains("#14171c"));
  EXPECT_TRUE(window.styleSheet().contains("QGroupBox::title"));
  EXPECT_TRUE(window.styleSheet().contains("#e0b84a"));
  EXPECT_TRUE(ui_of(window).sidebar_container()->styleSheet().contains("#14171c"));
  EXPECT_TRUE(window.text_tools_bar()->styleSheet().contains("#1e2329"));
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#14171c"));
  EXPECT_EQ(QApplication::palette().color(QPalette::HighlightedText), QColor("#ffffff"));
  EXPECT_EQ(window.toolbar_part()->button("language")->text(), QString("🌐"));
  EXPECT_TRUE(window.toolbar_part()->button("language")->icon().isNull());

  // Takes the style sheets as plain strings. Applying the same theme again must give equal
  // strings, which would fail if a sheet were added to instead of replaced.
  const auto sheets = [&] {
    return QStringList{window.styleSheet(),
                       window.document_pane()->view()->styleSheet(),
                       window.menuBar()->styleSheet(),
                       ui_of(window).central_widget()->styleSheet(),
                       window.statusBar()->styleSheet(),
                       window.text_tools_bar()->styleSheet()};
  };
  const QStringList once = sheets();
  window.apply_theme_to_ui();
  EXPECT_EQ(sheets(), once);
}

// What the page view paints around the pages: the table's own colour, also after a
// switch while it was already on screen and in a window opened after the switch.
TEST_F(LookTest, ThePageViewPaintsTheCurrentTablesBackground) {
  use_settings({{"theme", "light"}});
  // Returns the colour at the centre of the page view as it is really painted. No document is
  // open, so no page covers that point. The events are run first so that showing and restyling
  // have taken effect before the picture is taken.
  const auto painted = [](TolvanDocsApp& window) {
    QGraphicsView* view = window.document_pane()->view();
    window.show();
    view->show();
    QCoreApplication::processEvents();
    const QImage image = view->viewport()->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2).name();
  };
  LookWindow first;
  EXPECT_EQ(painted(first), QString("#e4e9ef"));
  first.toggle_theme();
  EXPECT_EQ(painted(first), QString("#181c22"));
  LookWindow later;
  EXPECT_EQ(painted(later), QString("#181c22"));
  // Toggling the later window turns both light again, so the first one must be repainted although
  // the switch was not made in it.
  later.toggle_theme();
  for (LookWindow* w : {&first, &later}) EXPECT_EQ(painted(*w), QString("#e4e9ef"));
}

// The sign-in card keeps its own light look in either theme: its texts stand on the
// white card, not on the window's background.
TEST_F(LookTest, TheSignInCardsTextsStandOnTheWhiteCardInEitherTheme) {
  struct Case {
    const char* theme;
    bool switched;
  };
  for (const Case& c : {Case{"light", false}, Case{"dark", false}, Case{"light", true}, Case{"dark", true}}) {
    SCOPED_TRACE(std::string(c.theme) + (c.switched ? " then switched" : ""));
    use_settings({{"theme", c.theme}});
    // Without a stored session the window starts at the sign-in card. The file has to go before
    // the window is built.
    QFile::remove(TokenStore::session_path());
    LookWindow window;
    window.resize(1200, 900);
    window.show();
    ASSERT_TRUE(window.account_side()->shows_sign_in());
    if (c.switched) window.toggle_theme();
    QCoreApplication::processEvents();
    QWidget* card = window.account_side()->sign_in_view();
    const QImage image = card->grab().toImage();
    for (const char* name : {"brandTitle", "brandTagline", "sectionTitle"}) {
      auto* label = card->findChild<QLabel*>(name);
      ASSERT_NE(label, nullptr) << name;
      // The text is centred: the label's first pixels show what it stands on.
      const QPoint at = label->mapTo(card, QPoint(1, label->height() / 2));
      EXPECT_EQ(image.pixelColor(at).name(), QString("#ffffff")) << name;
    }
  }
}

// The window's background belongs to the window: a label in a rail stands on the
// rail's surface in either theme, as the case panel's do.
TEST_F(LookTest, ALabelInARailStandsOnTheRailsSurface) {
  for (const char* theme : {"light", "dark"}) {
    SCOPED_TRACE(theme);
    use_settings({{"theme", theme}});
    LookWindow window;
    window.resize(1200, 900);
    auto* label = new QLabel(QStringLiteral("Linking to a case is optional"));
    // The layout hands the label to the container, which deletes it. The label is added after the
    // window was styled and has no style of its own, so what it stands on comes from the rail.
    ui_of(window).workspace_container()->layout()->addWidget(label);
    ui_of(window).workspace_container()->show();
    window.show();
    QCoreApplication::processEvents();
    const QImage image = ui_of(window).workspace_container()->grab().toImage();
    // A point in the label's second pixel row near its right edge, turned into the container's
    // coordinates because the picture is of the container.
    const QPoint at = label->mapTo(ui_of(window).workspace_container(), QPoint(label->width() - 2, 1));
    EXPECT_EQ(image.pixelColor(at).name(), ui_of(window).theme_manager()->colors().value("surface"));
  }
}

// A desktop style's icons on dialog buttons are drawn black in either theme: unseen
// on a dark dialog. Every dialog button, in the window or without a parent, is its text.
TEST_F(LookTest, DialogButtonsShowTheirTextsWithoutTheDesktopStylesIcons) {
  // Installed before the window and the dialogs, and so removed only after they are destroyed.
  testsupport::ScopedDesktopStyle desktop;
  use_settings({{"theme", "dark"}});
  LookWindow window;
  window.toggle_theme();  // a switch keeps the buttons bare as well
  // Lives on the stack with the window as its parent, so it must be declared after the window: it
  // is then destroyed first and leaves the parent's list of children. The other way round, the
  // window would try to delete an object it does not own.
  QMessageBox question(QMessageBox::Question, "Save?", "Save the changes?",
                       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, &window);
  QMessageBox alone(QMessageBox::Warning, "Close", "Close?", QMessageBox::Save | QMessageBox::Discard);
  QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Close);
  for (QWidget* dialog : std::initializer_list<QWidget*>{&question, &alone, &box})
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
      EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString();
}

// With the home page as with a document, the toolbar heads the column in either direction.
TEST_F(LookTest, AfterSigningInWithNoDocumentTheToolbarStandsAboveTheHomePage) {
  for (const char* language : {"he", "en"}) {
    SCOPED_TRACE(language);
    use_settings({{"language", language}});
    QFile::remove(TokenStore::session_path());
    LookWindow window;
    window.resize(1200, 900);
    window.show();
    ASSERT_TRUE(window.account_side()->shows_sign_in());
    // Hands over a finished sign-in result directly, so the test needs no account or form input.
    window.account_side()->on_login_success(
        QJsonObject{{"sessionToken", "tok"}, {"email", "dana@example.com"}});
    QCoreApplication::processEvents();
    ASSERT_TRUE(ui_of(window).welcome_widget()->isVisible());
    QWidget* toolbar = window.toolbar_part();
    EXPECT_LT(toolbar->geometry().bottom(), ui_of(window).welcome_widget()->geometry().top());
  }
}

TEST_F(LookTest, ToggleInOneWindowSwitchesEveryWindowAndItsPreference) {
  use_settings({{"theme", "system"}});
  LookWindow first;
  LookWindow second;
  // The system is light, so the toggle leads to dark. Both records move from "system" to "dark",
  // because a window still on "system" would turn light again at its next poll.
  first.toggle_theme();
  for (LookWindow* w : {&first, &second}) {
    SCOPED_TRACE(w == &first ? "the window toggled" : "the other window");
    EXPECT_TRUE(ui_of(w).is_dark_mode());
    EXPECT_EQ(ui_of(w).settings().theme, QString("dark"));
    EXPECT_TRUE(w->document_pane()->view()->styleSheet().contains("#181c22"));
    EXPECT_EQ(w->toolbar_part()->button("theme")->text(), QString("☀️"));
    EXPECT_EQ(w->commands()->action("theme_toggle")->text(), w->t("☀️ Light Mode"));
  }
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#14171c"));
  // Only the window toggled confirms it; the other's status bar stays quiet.
  EXPECT_TRUE(second.statusBar()->currentMessage().isEmpty());

  second.toggle_theme();
  for (LookWindow* w : {&first, &second}) {
    EXPECT_FALSE(ui_of(w).is_dark_mode());
    EXPECT_EQ(ui_of(w).settings().theme, QString("light"));
    EXPECT_FALSE(w->document_pane()->view()->styleSheet().contains("#181c22"));
  }
}

TEST_F(LookTest, ThemedWidgetsAreAskedAndOneFailureStopsNoOther) {
  LookWindow window;
  auto* failing = new CountingThemed(&window);
  failing->fail = true;
  // Sits below a plain widget rather than directly under the window, so the search for themed
  // widgets has to go deeper than the first level. It must also be reached although the other
  // widget throws.
  auto* nested = new CountingThemed(new QWidget(&window));
  window.toggle_theme();
  EXPECT_EQ(failing->calls, 1);
  EXPECT_EQ(nested->calls, 1);
  EXPECT_EQ(nested->background, QString("#14171c"));
}

// ---------------------------------------------------------------- language

TEST_F(LookTest, LanguageSwitchReTextsMenusKeepsDirectionTitleAndPlacesAndReachesOtherWindows) {
  use_settings({{"language", "he"}, {"theme", "dark"}, {"sidebar_hidden", true}});
  LookWindow window;
  // Only the name is used for the title and the status bar, so the file does not have to exist.
  window.document_path = QDir::temp().filePath("brief.pdf");
  window.update_open_document_display();
  LookWindow other;
  auto* in_other = new CountingTexted(&other);
  ASSERT_EQ(window.commands()->menu("file")->title(), QString("📁 קובץ"));

  auto* texted = new CountingTexted(&window);
  auto* failing = new CountingTexted(&window);
  failing->fail = true;
  // It has no parent, so walking down from the application windows would miss it: it has to be
  // found among the top-level widgets.
  CountingTexted loose;  // a top-level window of its own

  window.on_language_changed("en");

  EXPECT_EQ(translation_manager.language(), QString("en"));
  EXPECT_EQ(window.commands()->menu("file")->title(), QString("📁 File"));
  EXPECT_EQ(window.commands()->menu("help")->title(), QString("❓ Help"));
  // The entry is looked up by its data, the untranslated key, because its visible text changes
  // with the language and also carries the shortcut.
  QAction* open = nullptr;
  for (QAction* action : window.commands()->menu("file")->actions())
    if (action->data().toString() == "Open File") open = action;
  ASSERT_TRUE(open);
  EXPECT_EQ(open->text(), ui_text::menu_entry_text("Open File", QKeySequence("Ctrl+O")));
  EXPECT_EQ(window.commands()->action("theme_toggle")->text(), QString("☀️ Light Mode"));
  EXPECT_EQ(window.commands()->action("theme_toggle")->data().toString(), QString("theme_toggle"));
  EXPECT_EQ(window.layoutDirection(), Qt::RightToLeft);
  EXPECT_TRUE(window.windowTitle().contains("brief.pdf"));
  // The bar stays right to left in English: the name is isolated there too.
  EXPECT_TRUE(window.status_presenter()->file_label()->text().startsWith("📁 File: " +
                                                                         ui_text::isolate_name("brief.pdf")));
  EXPECT_EQ(window.status_presenter()->page_label()->text(), QString("📄 Pages: 0"));
  EXPECT_EQ(window.locale().language(), QLocale::English);
  // If painting is held back during the switch it must be turned on again, or the window would
  // stop repainting.
  EXPECT_TRUE(window.updatesEnabled());
  EXPECT_TRUE(window.toolbar_part()->updatesEnabled());
  // The window is never shown in this test, so isVisible would be false in any case. isVisibleTo
  // tells whether the toolbar would appear along with the window.
  EXPECT_TRUE(window.toolbar_part()->isVisibleTo(&window));

  // At least one call is required, not exactly one: how often a widget is asked during a switch is
  // left open.
  EXPECT_GE(texted->calls, 1);
  EXPECT_GE(failing->calls, 1);
  EXPECT_GE(loose.calls, 1);
  EXPECT_GE(in_other->calls, 1);

  // The other window is re-texted and its record names the new language.
  EXPECT_EQ(other.commands()->menu("file")->title(), QString("📁 File"));
  EXPECT_EQ(ui_of(other).settings().language, QString("en"));
  EXPECT_TRUE(other.toolbar_part()->language_action("en")->isChecked());
  EXPECT_FALSE(other.toolbar_part()->language_action("he")->isChecked());

  const QJsonObject stored = read_settings();
  EXPECT_EQ(stored.value("language").toString(), QString("en"));
  EXPECT_EQ(stored.value("theme").toString(), QString("dark"));
  EXPECT_TRUE(stored.value("sidebar_hidden").toBool());

  // The language entries keep their own names.
  EXPECT_EQ(window.toolbar_part()->language_action("ar")->text(), QString("العربية"));
  EXPECT_EQ(window.toolbar_part()->language_action("he")->text(), QString("עברית"));
}

TEST_F(LookTest, ChoosingTheActiveLanguageOrNoneChangesNothing) {
  use_settings({{"language", "en"}});
  LookWindow window;
  QAction* english = window.toolbar_part()->language_action("en");
  // The menu has already unchecked the entry the user clicked again.
  english->setChecked(false);
  auto* texted = new CountingTexted(&window);
  // The language is already active, so no text is renewed, but the tick the click removed has to
  // come back. Otherwise the menu would show no language as chosen.
  window.on_language_changed("en");
  EXPECT_TRUE(english->isChecked());
  window.on_language_changed(QString());
  EXPECT_EQ(texted->calls, 0);
  EXPECT_EQ(ui_of(window).settings().language, QString("en"));
}

TEST_F(LookTest, PageLabelShowsTheCurrentPageInTheNewLanguage) {
  LookWindow window;
  window.document_path = QDir::temp().filePath("three.pdf");
  // Puts three pages in the list without loading a document. The current page counts from zero, so
  // 1 is shown as "2 / 3".
  window.document_pane()->page_items.append_run(3, 20, 100, 20, 60, 75, 1.0);
  window.document_pane()->current_page_number = 1;
  window.on_language_changed("en");
  EXPECT_EQ(window.status_presenter()->page_label()->text(), QString("📄 Page: 2 / 3"));
  EXPECT_TRUE(window.status_presenter()->zoom_label()->text().startsWith("🔍 Zoom: 100% ("));
  window.document_pane()->page_items.clear();
}

TEST_F(LookTest, RemindLaterCasesAreRenamedAndABrokenDatabaseStopsNoSwitch) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString database = folder.filePath("workspace.db");
  // Opens the same database file the window will use, so what the window writes can be read back
  // here.
  const sw::WorkspaceRepository cases{sw::LocalStore(database)};
  // Three cases: one known by its reserved id and named in Hebrew, one with an ordinary id that is
  // known only by its name, and one unrelated. The first two must become "Remind Later", which for
  // the second changes just one letter's case, and the third must keep its name.
  cases.save(sw::Workspace::create(sw::localized_case_name(QString("he")), sw::REMIND_LATER_WORKSPACE_ID));
  cases.save(sw::Workspace::create("Remind later", QString("ordinary-but-named")));
  cases.save(sw::Workspace::create("Smith v. Jones", QString("smith")));

  LookWindow window;
  window.database = database;
  window.on_language_changed("en");
  EXPECT_EQ(cases.get(sw::REMIND_LATER_WORKSPACE_ID)->metadata.name, QString("Remind Later"));
  EXPECT_EQ(cases.get("ordinary-but-named")->metadata.name, QString("Remind Later"));
  EXPECT_EQ(cases.get("smith")->metadata.name, QString("Smith v. Jones"));

  // The renaming now fails, yet the menus and the language must still change to Arabic.
  window.database = folder.path();  // a folder cannot be opened as a database
  window.on_language_changed("ar");
  EXPECT_EQ(window.commands()->menu("file")->title(), translation_manager.translate("📁 File"));
  EXPECT_EQ(translation_manager.language(), QString("ar"));
}

TEST_F(LookTest, RemindLaterCasesTakeTheWindowsLanguageAfterStartUp) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString database = folder.filePath("workspace.db");
  const sw::WorkspaceRepository cases{sw::LocalStore(database)};
  cases.save(sw::Workspace::create(sw::localized_case_name(QString("he")), sw::REMIND_LATER_WORKSPACE_ID));
  use_settings({{"smart_workspace_enabled", true}, {"language", "en"}});

  // The database is named once the window is made: the renaming comes after it.
  LookWindow window;
  window.database = database;
  // The renaming happens after construction, from the event loop, which qWaitFor keeps running. It
  // returns as soon as the name has changed and gives up after 10000 ms.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return cases.get(sw::REMIND_LATER_WORKSPACE_ID)->metadata.name == QString("Remind Later"); },
      10000));
}

}  // namespace
