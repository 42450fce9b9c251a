/*
 * Checks the main window as a whole: what its constructor sets up, then how menus, keys, toolbar,
 * side rails, titles and closing react. The shared state is the settings file on disk, which a
 * window reads while it is being built, so a test writes its settings first and constructs the
 * window after. It then drives the window with real key events, resizes or direct calls and reads
 * the result from the parts the window exposes. Two tests at the end work without that setup: one
 * runs a separate probe program and reads its output, the other sends events straight to a tooltip
 * filter.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>
#include <optional>

#include "core/app/tolvan_docs_app.h"
#include "core/app/window/command_registry.h"
#include "core/app/window/main_toolbar.h"
#include "core/app/window/status_presenter.h"
#include "core/app/window/text_tools_bar.h"
#include "core/ui/display_text.h"
#include "core/ui/fast_toolbar_tooltip_filter.h"
#include "platform/paths.h"
#include "support/scripted_prompter.h"
#include "support/settings_file.h"
#include "support/tolvan_docs_app_probe.h"
#include "views/account_chip.h"

namespace {

// A window whose document and case answers come from the test.
class TestWindow : public TolvanDocsApp {
 public:
  // Counts calls instead of opening a file dialog, which would block the test. It lets a test
  // prove that a key opened the dialog once and not twice.
  int select_pdf_calls = 0;
  // Plain fields that a test may change between calls. The overrides below read them afresh at
  // each call, so one window can go through many document states.
  QString case_name;
  QString document_path;
  bool document_loaded = false;

  void select_pdf() override { ++select_pdf_calls; }

 protected:
  QString _active_case_name() const override { return case_name; }
  QString _current_document_path() const override { return document_path; }
  bool _has_loaded_document() const override { return document_loaded; }
};

using testsupport::read_settings;
using testsupport::settings_file;
using testsupport::write_settings;

// Gives each test a settings file that says just one thing, that the smart workspace is off. A
// test that needs other settings must write them before it constructs its window.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Removing the file first keeps keys saved by an earlier test, such as a hidden sidebar or
    // another language, from reaching this one.
    QFile::remove(settings_file());
    write_settings({{"smart_workspace_enabled", false}});
  }
  void TearDown() override { QFile::remove(settings_file()); }

  // Keyboard shortcuts and focus need the active window, so tests that send keys call this first.
  // ASSERT_TRUE needs a function that returns void, and its failure leaves just this helper, not
  // the test that called it.
  static void activate(QWidget* window) {
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  }
};

}  // namespace

TEST_F(MainWindowTest, ConstructionWithSmartWorkspaceOffCompletesAndHidesItsParts) {
  TestWindow window;
  EXPECT_FALSE(ui_of(window).smart_workspace_enabled());
  EXPECT_EQ(window.case_side()->workspace_context(), nullptr);
  EXPECT_EQ(window.case_side()->bridge(), nullptr);
  // Before show() every child reports isVisible() as false, so that would prove nothing here.
  // isHidden() is true only for a widget that was hidden explicitly, which is what is being
  // checked.
  EXPECT_TRUE(ui_of(window).workspace_container()->isHidden());
  EXPECT_TRUE(window.toolbar_part()->button("workspace_toggle")->isHidden());
  // An action's visibility is a property of its own and does not depend on the window being shown,
  // so isVisible() can be used at once.
  EXPECT_FALSE(window.commands()->action("workspace_panel")->isVisible());

  EXPECT_EQ(window.windowTitle(), window.t("Tolvan Docs - Professional Document Management and PDF Editing"));
  EXPECT_EQ(window.minimumSize(), QSize(860, 560));
  EXPECT_EQ(window.size(), QSize(1400, 850));
  EXPECT_EQ(window.layoutDirection(), Qt::RightToLeft);

  // Signed-in view without a document: the home page, not the page view.
  EXPECT_FALSE(ui_of(window).welcome_widget()->isHidden());
  EXPECT_TRUE(window.document_pane()->view()->isHidden());
  EXPECT_FALSE(window.toolbar_part()->zoom_bar()->isHidden());
  EXPECT_TRUE(window.text_tools_bar()->isHidden());
  EXPECT_EQ(window.status_presenter()->file_label()->text(), window.t("📁 No file open"));
  EXPECT_EQ(window.status_presenter()->page_label()->text(), window.t("📄 Pages: 0"));
  EXPECT_EQ(window.status_presenter()->zoom_label()->text(), window.t("🔍 Zoom: 100% (Fit Width)"));
  EXPECT_EQ(window.document_pane()->scene()->sceneRect(), QRectF(0, 0, 1000, 1000));

  // Once the window is on screen isVisible() covers the parents as well: the workspace must stay
  // away and the sidebar must really appear.
  window.show();
  EXPECT_FALSE(ui_of(window).workspace_container()->isVisible());
  EXPECT_TRUE(ui_of(window).sidebar_container()->isVisible());
}

TEST_F(MainWindowTest, WorkspaceControlsShowOnlyWithTheirPanel) {
  // The default settings switch the workspace on: its button and menu entry show,
  // the rail stays closed until it is opened. Switched off, there is no panel and
  // its controls stay hidden.
  struct Row {
    const char* what;
    // No value means that no settings file exists at all, which differs from a file that says
    // false.
    std::optional<bool> setting;
    bool shown;
  };
  for (const Row& row : {Row{"default settings", std::nullopt, true}, Row{"switched on", true, true},
                         Row{"switched off", false, false}}) {
    SCOPED_TRACE(row.what);
    // SetUp has already written the setting as false, and each row leaves its own file behind.
    // Without this removal the default row would read one of those values instead of the built-in
    // default.
    QFile::remove(settings_file());
    if (row.setting) write_settings({{"smart_workspace_enabled", *row.setting}});
    TestWindow window;
    // The checks below use isVisible() on child widgets, which can be true only after the window
    // itself is shown.
    window.show();
    EXPECT_EQ(ui_of(window).smart_workspace_enabled(), row.shown);
    EXPECT_EQ(window.toolbar_part()->button("workspace_toggle")->isVisible(), row.shown);
    EXPECT_FALSE(ui_of(window).workspace_container()->isVisible());
    EXPECT_EQ(window.commands()->action("workspace_panel")->isVisible(), row.shown);
  }
}

TEST_F(MainWindowTest, MenusCarryTheirKeysAndTheAccountMenuStaysHidden) {
  TestWindow window;
  QStringList titles;
  for (QAction* action : window.menuBar()->actions()) titles << action->text();
  const QStringList expected = {
      window.t("📁 File"),      window.t("✏️ Edit"), window.t("👁️ View"), window.t("⚙️ Settings"),
      window.t("🪟 Window"), window.t("❓ Help"),      window.t("👤 Account")};
  EXPECT_EQ(titles, expected);
  // A menu in the menu bar is shown or hidden through its menuAction(), so the title is still in
  // the list above although the user does not see it.
  EXPECT_FALSE(window.commands()->menu("account")->menuAction()->isVisible());
  ASSERT_EQ(window.commands()->menu("account")->actions().size(), 1);
  EXPECT_EQ(window.commands()->menu("account")->actions().front()->data().toString(), "Logout");

  QStringList file_keys;
  // The data of an action is its untranslated key, so this list is the same in every language. An
  // entry without data gives an empty string, which is how the two gaps in the expected list
  // arise.
  for (QAction* action : window.commands()->menu("file")->actions()) file_keys << action->data().toString();
  EXPECT_EQ(file_keys, QStringList({"Open File", "Open case", "Images to PDF", "Save", "Save As", "",
                                    "Compress PDF", "Print", "", "Close Window"}));
  // With NoRole, Qt does not move the entry into the macOS application menu on account of its
  // text.
  EXPECT_EQ(window.commands()->action("close_window")->menuRole(), QAction::NoRole);
  // "Open case" sits in File and View as one action, so its key is not ambiguous.
  EXPECT_TRUE(window.commands()->menu("view")->actions().contains(window.commands()->action("open_case")));
  EXPECT_EQ(window.commands()->action("theme_toggle")->data().toString(), "theme_toggle");
  EXPECT_EQ(window.commands()->action("theme_toggle")->text(), window.t("🌙 Dark Mode"));

  QStringList languages;
  for (QAction* action : window.toolbar_part()->language_menu()->actions()) {
    languages << action->data().toString();
    EXPECT_TRUE(action->isCheckable());
    // The settings name no language here, so Hebrew is the default, and it must be the one checked
    // entry.
    EXPECT_EQ(action->isChecked(), action->data().toString() == "he");
  }
  EXPECT_EQ(languages, QStringList({"ar", "he", "en"}));
  EXPECT_EQ(window.toolbar_part()->language_menu()->actions().at(0)->text(), QString("العربية"));

  // The account chip shows the same commands: one action each, in any language.
  const auto chip_entries = [&window] {
    QList<QAction*> entries;
    for (QAction* action : window.status_presenter()->account_chip()->menu()->actions())
      if (!action->isSeparator()) entries << action;
    return entries;
  };
  // These are pointers, so the comparison asks for the very same action objects in the same order.
  // Copies with equal texts would fail.
  const QList<QAction*> account_commands = {
      window.commands()->action("profile_settings"), window.commands()->action("cloud_sync_settings"),
      window.commands()->action("import_cases_settings"), window.commands()->action("logout")};
  EXPECT_EQ(chip_entries(), account_commands);
  // Switching the language must change the texts of the existing actions and must not create new
  // ones. The last check reads the old pointer and expects the new translation.
  window.on_language_changed("ar");
  EXPECT_EQ(chip_entries(), account_commands);
  EXPECT_EQ(account_commands.last()->text(), window.t("Logout"));
}

TEST_F(MainWindowTest, CopyCutAndPasteShowTheirKeysButAreDisabled) {
  TestWindow window;
  // A disabled action still shows its shortcut in the menu but does not take the key, so Ctrl+C
  // still reaches the widget that has the focus.
  const std::pair<QAction*, const char*> entries[] = {
      {window.commands()->action("copy"), "Ctrl+C"}, {window.commands()->action("cut"), "Ctrl+X"}, {window.commands()->action("paste"), "Ctrl+V"}};
  for (const auto& [action, key] : entries) {
    ASSERT_NE(action, nullptr);
    EXPECT_FALSE(action->isEnabled());
    EXPECT_EQ(action->shortcut(), QKeySequence(key));
    EXPECT_TRUE(window.commands()->menu("edit")->actions().contains(action));
  }
}

TEST_F(MainWindowTest, EveryKeyHasOneActionAndCtrlOOpensOnce) {
  TestWindow window;
  activate(&window);
  // Two enabled actions on one key would make Qt fire neither.
  QHash<QString, QAction*> owners;
  // The search is recursive, so it also finds actions that belong to menus, toolbars and other
  // parts, where a second owner of a key could easily go unnoticed.
  for (QAction* action : window.findChildren<QAction*>()) {
    if (action->shortcut().isEmpty()) continue;
    // The portable form spells a key the same way on each platform, so it can serve as the hash
    // key.
    const QString key = action->shortcut().toString(QKeySequence::PortableText);
    // Gives nullptr for a key not seen before. Any other action already stored under the key is a
    // conflict.
    QAction* previous = owners.value(key);
    EXPECT_TRUE(previous == nullptr || previous == action) << key.toStdString();
    owners.insert(key, action);
  }
  for (const char* key :
       {"Ctrl+F", "Ctrl+O",       "Ctrl+Shift+I", "Ctrl+I",        "Ctrl+S",       "Ctrl+N",
        "Ctrl+P", "Ctrl++",       "Ctrl+-",       "Ctrl+0",        "Del",          "Backspace",
        "Ctrl+B", "Ctrl+T",       "Ctrl+[",       "Ctrl+]",        "Ctrl+Z",       "Ctrl+Shift+Z",
        "Meta+Z", "Meta+Shift+Z", "Ctrl+F6",      "Ctrl+Shift+F6", "Ctrl+Shift+F", "Ctrl+Shift+S",
        "Ctrl+Q", "Ctrl+Alt+F",   "Ctrl+Shift+W"}) {
    // The literal goes through QKeySequence as well, so both sides are spelled alike before they
    // are compared.
    EXPECT_TRUE(owners.contains(QKeySequence(key).toString(QKeySequence::PortableText))) << key;
  }

  // Goes through the shortcut system and not through a direct call. If two actions claimed Ctrl+O
  // the count would stay at 0; if one press were handled twice it would be 2.
  QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(window.select_pdf_calls, 1);
  window.commands()->menu("file")->actions().front()->trigger();
  EXPECT_EQ(window.select_pdf_calls, 2);
}

TEST_F(MainWindowTest, DeleteKeysReachTheRailThePageViewAndTextFields) {
  TestWindow window;
  // Created before the window is shown, so it becomes visible together with it. A child added
  // later would stay hidden until shown itself and could not take the focus. The content widget
  // owns it.
  auto* editor = new QLineEdit(ui_of(window).content_widget());
  activate(&window);
  QAction* remove_signature = window.commands()->action_for_key("Del");
  ASSERT_NE(remove_signature, nullptr);
  // Records each trigger of the window-wide Del action, so a count of 0 shows that the focused
  // widget got the key first.
  QSignalSpy fired(remove_signature, &QAction::triggered);

  ui_of(window).sidebar()->setFocus();
  QTest::keyClick(ui_of(window).sidebar(), Qt::Key_Delete);
  QTest::keyClick(ui_of(window).sidebar(), Qt::Key_Backspace);
  // Without a document the page view is hidden, and a hidden widget cannot take the focus.
  window.document_pane()->view()->show();
  window.document_pane()->view()->setFocus();
  QTest::keyClick(window.document_pane()->view(), Qt::Key_Delete);
  editor->setText("abc");
  editor->setFocus();
  // Puts the cursor behind the last letter with nothing selected, so Backspace turns "abc" into
  // "ab".
  editor->end(false);
  QTest::keyClick(editor, Qt::Key_Backspace);
  EXPECT_EQ(editor->text(), "ab");
  EXPECT_EQ(fired.count(), 0);

  // Anywhere else the key is the window's.
  window.toolbar_part()->button("sidebar_toggle")->setFocus();
  QTest::keyClick(window.toolbar_part()->button("sidebar_toggle"), Qt::Key_Delete);
  EXPECT_EQ(fired.count(), 1);
}

TEST_F(MainWindowTest, ToolbarOrderFollowsTheLayoutDirection) {
  const QStringList rtl = MainToolbar::layout_keys(Qt::RightToLeft);
  const QStringList ltr = MainToolbar::layout_keys(Qt::LeftToRight);
  EXPECT_EQ(rtl.front(), "workspace_toggle");
  EXPECT_EQ(rtl.back(), "sidebar_toggle");
  EXPECT_EQ(ltr.front(), "sidebar_toggle");
  EXPECT_EQ(ltr.back(), "workspace_toggle");
  // Cutting off the first and last key leaves the middle, which must be identical: the direction
  // swaps the two ends and does not mirror the rest of the list.
  EXPECT_EQ(rtl.mid(1, rtl.size() - 2), ltr.mid(1, ltr.size() - 2));

  // With the workspace off its toggle would be hidden, and the position checks further down need
  // it on screen.
  write_settings({{"smart_workspace_enabled", true}});
  TestWindow window;
  QList<QWidget*> widgets;
  for (QAction* action : window.toolbar_part()->actions()) {
    // Actions without a widget are skipped, so the indexes below are positions among the widgets.
    if (QWidget* widget = window.toolbar_part()->widgetForAction(action)) widgets << widget;
  }
  const QList<QWidget*> expected_ends = {window.toolbar_part()->button("workspace_toggle"), window.toolbar_part()->button("sidebar_toggle")};
  ASSERT_GE(widgets.size(), 2);
  EXPECT_EQ(widgets.front(), window.toolbar_part()->button("workspace_toggle"));
  EXPECT_EQ(widgets.back(), window.toolbar_part()->button("sidebar_toggle"));
  const int signatures_at = widgets.indexOf(window.toolbar_part()->button("signatures"));
  EXPECT_LT(signatures_at, widgets.indexOf(window.toolbar_part()->button("signature_color")));
  EXPECT_LT(widgets.indexOf(window.toolbar_part()->zoom_bar()), widgets.indexOf(window.toolbar_part()->button("numbering")));
  EXPECT_LT(widgets.indexOf(window.toolbar_part()->button("client_identity")), widgets.indexOf(window.toolbar_part()->button("language")));
  EXPECT_LT(widgets.indexOf(window.toolbar_part()->button("language")), widgets.indexOf(window.toolbar_part()->button("theme")));

  // Right to left: the first control, the workspace toggle, stands at the right.
  window.show();
  // Lets pending layout work finish first; until then the buttons may not have their final x
  // positions.
  QApplication::processEvents();
  EXPECT_TRUE(window.toolbar_part()->button("workspace_toggle")->isVisible());
  // mapTo() turns each button's corner into window coordinates. In a right-to-left layout an
  // earlier control has the larger x.
  EXPECT_GT(window.toolbar_part()->button("workspace_toggle")->mapTo(&window, QPoint()).x(),
            window.toolbar_part()->button("signatures")->mapTo(&window, QPoint()).x());
  EXPECT_GT(window.toolbar_part()->button("signatures")->mapTo(&window, QPoint()).x(),
            window.toolbar_part()->button("sidebar_toggle")->mapTo(&window, QPoint()).x());
  // The rails: workspace at the right edge, pages at the left.
  EXPECT_EQ(ui_of(window).main_splitter()->widget(0), ui_of(window).workspace_container());
  EXPECT_EQ(ui_of(window).main_splitter()->widget(2), ui_of(window).sidebar_container());

  // Toolbar controls: icon only, 38 px, with their keys; the signatures icon is larger.
  EXPECT_EQ(window.toolbar_part()->button("signatures")->iconSize(), QSize(28, 28));
  EXPECT_EQ(window.toolbar_part()->button("text")->maximumSize(), QSize(38, 38));
  EXPECT_EQ(window.toolbar_part()->button("text")->toolButtonStyle(), Qt::ToolButtonIconOnly);
  EXPECT_EQ(window.toolbar_part()->button("text")->property("toolbarIconKey").toString(), "text");
  EXPECT_EQ(window.toolbar_part()->button("zoom_in")->maximumSize(), QSize(30, 30));
  EXPECT_EQ(window.toolbar_part()->button("zoom_in")->width(), 30);
  EXPECT_EQ(window.toolbar_part()->button("zoom_in")->iconSize(), QSize(18, 18));
  // The theme button shows a text symbol in place of an icon, so a null icon is the expected
  // state.
  EXPECT_TRUE(window.toolbar_part()->button("theme")->icon().isNull());
  EXPECT_EQ(window.toolbar_part()->button("theme")->text(), QString("🌙"));
  // Reloading the icons must not put the buttons with special sizes, such as signatures and zoom,
  // back to the common size.
  window.toolbar_part()->refresh_icons();
  EXPECT_EQ(window.toolbar_part()->button("signatures")->iconSize(), QSize(28, 28));
  EXPECT_EQ(window.toolbar_part()->button("zoom_in")->maximumSize(), QSize(30, 30));
  EXPECT_EQ(window.toolbar_part()->icon_buttons().size(), 12);
}

TEST_F(MainWindowTest, SplitterSizingTable) {
  TestWindow window;
  window.show();
  struct Row {
    int width;
    bool workspace;
    int pages;
    int content;
    int workspace_width;
  };
  // The first row shows the rule: 1600 less 40 leaves 1560, the page rail takes 15 percent, 234,
  // and the content gets the other 1326. The rail is kept between 180 and 320. At 860 the content
  // would get 820 - 180 - 320 = 320 and is raised to 400, so there the three sizes add up to 900,
  // more than the 820 available.
  const Row rows[] = {
      {1600, false, 234, 1326, 0},  // 1560 x 0.15
      {1000, true, 180, 460, 320},  // 144 raised to the minimum
      {860, true, 180, 400, 320},   // content never below 400
      {2400, false, 320, 2040, 0},  // 354 capped
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.width);
    // The flag and the widget's own visibility are set together, so that the size computation
    // finds the same state in both.
    ui_of(window).workspace_visible() = row.workspace;
    ui_of(window).workspace_container()->setVisible(row.workspace);
    window.resize(row.width, 850);
    window.update_sidebar_width();
    const auto sizes = window.compute_splitter_sizes();
    // The panes are looked up by index accessors, since their order in the splitter is not the
    // order of the table's columns.
    EXPECT_EQ(sizes[ui_of(window).sidebar_pane_index()], row.pages);
    EXPECT_EQ(sizes[ui_of(window).content_pane_index()], row.content);
    EXPECT_EQ(sizes[ui_of(window).workspace_pane_index()], row.workspace_width);
  }

  // A resize while a file is dragged over the window leaves the rail as it was.
  ui_of(window).workspace_visible() = false;
  ui_of(window).workspace_container()->hide();
  window.resize(1600, 850);
  // Nothing calls update_sidebar_width() here: the resize event itself must bring the rail from
  // 320 down to 234. Qt delivers that event at once because the window is visible.
  ASSERT_EQ(ui_of(window).sidebar_width(), 234);
  window.document_pane()->is_dragging = true;
  window.resize(2400, 850);
  EXPECT_EQ(ui_of(window).sidebar_width(), 234);
  window.document_pane()->is_dragging = false;
  // One pixel more than before, because a resize to the current size sends no event. 15 percent of
  // 2361 is about 354, so the rail is capped at 320.
  window.resize(2401, 850);
  EXPECT_EQ(ui_of(window).sidebar_width(), 320);

  window.update_sidebar_visibility(false);
  EXPECT_EQ(window.compute_splitter_sizes()[ui_of(window).sidebar_pane_index()], 0);
  EXPECT_EQ(ui_of(window).hide_sidebar_btn()->text(), QString("☰"));
}

TEST_F(MainWindowTest, CtrlBHidesTheRailAndTheNextWindowStartsWithoutIt) {
  {
    // The inner block ends the first window before the next is built, so the hidden state can
    // travel only through the settings file.
    TestWindow window;
    activate(&window);
    ASSERT_TRUE(ui_of(window).sidebar_visible());
    QTest::keyClick(&window, Qt::Key_B, Qt::ControlModifier);
    EXPECT_FALSE(ui_of(window).sidebar_visible());
    EXPECT_FALSE(ui_of(window).sidebar_container()->isVisible());
    // Read while the window still exists: the choice is saved when the key is pressed, not when
    // the window closes.
    EXPECT_TRUE(read_settings().value("sidebar_hidden").toBool());
  }
  TestWindow next;
  EXPECT_FALSE(ui_of(next).sidebar_visible());
  // This window is never shown, so isHidden() is the check that tells an explicitly hidden rail
  // from one that is merely not on screen yet.
  EXPECT_TRUE(ui_of(next).sidebar_container()->isHidden());
  next.toggle_sidebar();
  EXPECT_TRUE(ui_of(next).sidebar_visible());
  // The default of true makes a missing key fail the check. Showing the rail again must store an
  // explicit false.
  EXPECT_FALSE(read_settings().value("sidebar_hidden").toBool(true));
}

TEST_F(MainWindowTest, TitleAndFileLabelTable) {
  TestWindow window;
  const QString app = window.t("Tolvan Docs");
  const QString long_title = window.t("Tolvan Docs - Professional Document Management and PDF Editing");
  const QString file = window.t("📁 File:");
  const QString none = window.t("📁 No file open");
  // The bar is right to left in every language: each name keeps its own order.
  ASSERT_EQ(window.layoutDirection(), Qt::RightToLeft);
  const auto n = [](const QString& name) { return ui_text::isolate_name(name); };
  struct Row {
    const char* name;
    // The first two paths are separate sources: document_path is what the window's override
    // answers, current_file is what the PDF controller holds. The row that has just the second
    // shows that it is used when the first is empty.
    QString case_name;
    QString document_path;
    QString current_file;
    bool loaded;
    QString title;
    QString label;
  };
  // The title puts the case before the document, the label puts the document before the case. Both
  // use the file name without its folder, so /cases/a/Report.pdf appears as Report.pdf. The title
  // takes names as they are, while the label wraps each one with isolate_name().
  const QList<Row> rows = {
      {"nothing", "", "", "", false, long_title, none},
      {"document", "", "/cases/a/Report.pdf", "", true, app + " — Report.pdf", file + " " + n("Report.pdf")},
      {"case and document", "Cohen v. State", "/cases/a/Report.pdf", "", true,
       app + " — Cohen v. State — Report.pdf", file + " " + n("Report.pdf") + "  ·  " + n("Cohen v. State")},
      {"case only", "Cohen v. State", "", "", false, app + " — Cohen v. State", none},
      {"window's current file", "", "", "/cases/b/Brief.pdf", true, app + " — Brief.pdf",
       file + " " + n("Brief.pdf")},
      {"names that look like markup", "<i>Levi</i>", "/cases/c/<b>Draft & Co.pdf", "", true,
       app + " — <i>Levi</i> — <b>Draft & Co.pdf", file + " " + n("<b>Draft & Co.pdf") + "  ·  " + n("<i>Levi</i>")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A known wrong title, so that a row cannot pass on a title left over from the row before.
    window.setWindowTitle("before");
    window.case_name = row.case_name;
    window.document_path = row.document_path;
    window.document_pane()->pdf_controller()->set_file_paths(row.current_file);
    window.document_loaded = row.loaded;
    window.update_open_document_display();
    EXPECT_EQ(window.windowTitle(), row.title);
    EXPECT_EQ(window.status_presenter()->file_label()->text(), row.label);
    // Plain text matters for the row with tags in its names: a label that detects rich text could
    // read them as formatting and not show them.
    EXPECT_EQ(window.status_presenter()->file_label()->textFormat(), Qt::PlainText);
  }

  // A document made from images has no path yet: its title stays.
  window.case_name.clear();
  window.document_path.clear();
  window.document_pane()->pdf_controller()->set_file_paths({});
  window.document_loaded = true;
  window.setWindowTitle("Images");
  // With a document loaded but no path from either source there is no name to show, so the present
  // title must be left alone and not replaced by the general one.
  window.update_window_title_for_context();
  EXPECT_EQ(window.windowTitle(), "Images");
  // An explicit path wins over the document's.
  window.update_open_document_display("/elsewhere/Given.pdf");
  EXPECT_EQ(window.windowTitle(), app + " — Given.pdf");
}

TEST_F(MainWindowTest, ShortcutTextsStayLeftToRightAndNameThisPlatformsKeys) {
  TestWindow window;
  // U+202D forces left-to-right order and U+202C ends it. Without the pair, the plus signs in a
  // text such as "Ctrl++" could change sides within a right-to-left menu.
  const auto island = [](const QString& text) { return QChar(0x202D) + text + QChar(0x202C); };
  struct Entry {
    const char* key;
    const char* shortcut;
  };
  for (const Entry& e :
       {Entry{"Zoom In", "Ctrl++"}, Entry{"Zoom Out", "Ctrl+-"}, Entry{"Fit to Page", "Ctrl+0"}}) {
    SCOPED_TRACE(e.key);
    QAction* action = nullptr;
    // Found by its key and not by its text, because the text is translated and is itself what the
    // test checks.
    for (QAction* a : window.commands()->menu("view")->actions())
      if (a->data().toString() == e.key) action = a;
    ASSERT_NE(action, nullptr);
    const QKeySequence keys(QString::fromLatin1(e.shortcut));
    EXPECT_EQ(action->shortcut(), keys);
    // The native form uses the platform's own names or symbols for keys, so the expected text is
    // computed here and not written out.
    QString native = keys.toString(QKeySequence::NativeText);
    native.remove(QChar(0x202A));  // the Hebrew Qt texts mark the parts; the island replaces that
    // In a menu text a tab starts the shortcut column, so the label and the key are laid out
    // apart.
    EXPECT_EQ(action->text(), window.t(e.key) + "\t" + island(native));
  }
  EXPECT_EQ(window.text_tools_bar()->control(TextToolsBar::Control::SizeUp)->text(), island("A+"));
  EXPECT_EQ(window.text_tools_bar()->control(TextToolsBar::Control::SizeDown)->text(), island("A-"));
  EXPECT_TRUE(window.toolbar_part()->button("zoom_in")->toolTip().contains(island("Ctrl++")));
#ifndef Q_OS_MACOS
  // Left out on macOS, where the keys in this hint go by other names.
  EXPECT_EQ(ui_of(window).sidebar_hint()->text(), island("Shift/Ctrl") + " · Delete · " + island("Ctrl+Z"));
#endif
}

TEST_F(MainWindowTest, QtsOwnTextsAndTheLocaleFollowTheInterfaceLanguage) {
  struct Row {
    const char* language;
    QLocale::Language locale;
    // Whether Qt's standard buttons should differ from their English texts. For English they must
    // stay equal, so the comparisons below expect false.
    bool qt_translated;
  };
  for (const Row& row : {Row{"he", QLocale::Hebrew, true}, Row{"ar", QLocale::Arabic, true},
                         Row{"en", QLocale::English, false}}) {
    SCOPED_TRACE(row.language);
    write_settings({{"smart_workspace_enabled", false}, {"language", row.language}});
    TestWindow window;
    // QLocale() is the default of the whole process, so building a window changes it for code
    // outside the window too. Each row must set it anew.
    EXPECT_EQ(QLocale().language(), row.locale);
    EXPECT_EQ(window.locale().language(), row.locale);
    // Numbers stay in Latin digits in every language.
    QSpinBox spin(&window);
    spin.setRange(0, 5000);
    spin.setValue(1234);
    EXPECT_EQ(spin.locale().toString(1234), "1,234");
    // The locale writes 1234 with a group separator, but the spin box shows it without one, as Qt
    // does by default.
    EXPECT_EQ(spin.text(), "1234");

    QMessageBox box(&window);
    box.setStandardButtons(QMessageBox::Cancel | QMessageBox::Save);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text() != "Cancel", row.qt_translated);
    EXPECT_EQ(box.button(QMessageBox::Save)->text() != "Save", row.qt_translated);
  }
}

TEST_F(MainWindowTest, HelpBoxesAndTheUnsavedChangesQuestion) {
  TestWindow window;
  testsupport::ScriptedPrompter prompter;
  // Routes the window's message boxes to the scripted prompter for the rest of the test, so no
  // real dialog waits for a click. It is declared after the prompter and therefore goes away
  // before it.
  platform::ScopedSeam<platform::Prompter> installed(prompter);

  window.show_about_tolvan_docs();
  const platform::MessageRequest about = prompter.last_message();
  EXPECT_EQ(about.title, window.t("About Tolvan Docs"));
  EXPECT_EQ(about.text, window.t("Tolvan Docs - Professional Document Management and PDF Editing") + "\n\n" +
                            window.t("Version") + ": 2.5.1");
  window.show_technical_support();
  EXPECT_EQ(prompter.last_message().text, window.t("Technical support module is under construction."));

  // Save, Don't save, Cancel; Escape or closing the box counts as Cancel.
  prompter.answer_custom(0).answer_custom(1).answer_custom(2);
  EXPECT_EQ(window.ask_save_changes_before_close(), platform::UnsavedChoice::Save);
  EXPECT_EQ(window.ask_save_changes_before_close(), platform::UnsavedChoice::Discard);
  EXPECT_EQ(window.ask_save_changes_before_close(), platform::UnsavedChoice::Cancel);
  EXPECT_EQ(window.ask_save_changes_before_close(),
            platform::UnsavedChoice::Cancel);  // unscripted: dismissed
  const platform::MessageRequest question = prompter.last_message();
  EXPECT_EQ(question.title, window.t("Unsaved Changes"));
  EXPECT_EQ(question.icon, platform::MessageIcon::Question);
  ASSERT_EQ(question.custom_buttons.size(), 3u);
  EXPECT_EQ(question.custom_buttons[1].text, window.t("Don't save"));
  // Index 0 is Save, so pressing Enter without reading keeps the user's work.
  EXPECT_EQ(question.default_custom, 0);
  EXPECT_EQ(question.parent, &window);
}

TEST_F(MainWindowTest, SuccessMessageGoesToTheStatusBar) {
  TestWindow window;
  window.show_success_text("✓ Saved");
  // The window adds its own symbol and a space in front: "✓ Saved" becomes "✨ ✓ Saved".
  EXPECT_EQ(window.statusBar()->currentMessage(), QString("✨ ✓ Saved"));
}

TEST_F(MainWindowTest, ClosingHidesUntilTheLastVisibleWindowAndSavesSettings) {
  // SetUp has written this file already. If it stayed, the check for its existence below would
  // pass no matter what closing does.
  QFile::remove(settings_file());
  auto first = std::make_unique<TestWindow>();
  auto second = std::make_unique<TestWindow>();
  first->show();
  second->show();
  // close() returns false when the window refuses the close event. That is the sign that it was
  // only hidden and still exists.
  EXPECT_FALSE(first->close());  // another window is visible: hidden, not closed
  EXPECT_TRUE(first->isHidden());
  EXPECT_TRUE(QFile::exists(settings_file()));
  EXPECT_TRUE(second->close());  // the last visible window closes and the program ends
}

TEST_F(MainWindowTest, TwoWindowsAreBuiltAndDestroyedCleanly) {
  // Run under the address sanitizer build as well: nothing may touch a window
  // part after it is gone.
  write_settings({{"smart_workspace_enabled", true}});
  // The second round builds new windows after the first pair is gone, so anything left pointing at
  // the old ones gets a chance to show itself.
  for (int round = 0; round < 2; ++round) {
    auto first = std::make_unique<TolvanDocsApp>();
    auto second = std::make_unique<TolvanDocsApp>();
    first->show();
    second->show();
    first->document_pane()->scene()->addRect(0, 0, 10, 10)->setSelected(true);
    QApplication::processEvents();
    second.reset();
    // The first window must keep working after the second is destroyed, so nothing it uses may
    // have belonged to the other.
    first->toolbar_part()->refresh_icons();
    first.reset();
    QApplication::processEvents();
  }
}

// Runs in a process of its own, because the end of the application object is under test and this
// test program still needs its own.
TEST(ApplicationRun, StartUpWiresTheFirstWindowAndQuittingWithAChildDialogEndsCleanly) {
  // Deleting a window deletes the top-level widgets it owns (its menus, a child
  // dialog): the application object's end must not touch them afterwards.
  QProcess probe;
  // Keeps error output apart from the name=value lines on standard output. The error text is shown
  // when the exit checks fail.
  probe.setProcessChannelMode(QProcess::SeparateChannels);
  probe.start(QStringLiteral(TOLVAN_APP_PROBE), {});
  ASSERT_TRUE(probe.waitForStarted(30000));
  ASSERT_TRUE(probe.waitForFinished(120000));
  const QString out = QString::fromUtf8(probe.readAllStandardOutput());
  const QString err = QString::fromUtf8(probe.readAllStandardError());
  // Checked before the exit code, which has a meaning only if the process ended by itself and did
  // not crash.
  EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << err.toStdString();
  EXPECT_EQ(probe.exitCode(), 0) << err.toStdString();

  const QString icon = platform::resource_path("assets/icon.png");
  EXPECT_TRUE(QFileInfo(icon).isFile()) << "the application icon ships with the program";
  // The closing line break is part of the match, so the whole value has to agree and not just its
  // beginning.
  EXPECT_TRUE(out.contains("resource_path=" + icon + "\n")) << out.toStdString();
  EXPECT_TRUE(out.contains("absolute_path=/tmp/x.pdf\n")) << "absolute paths pass unchanged";
  EXPECT_TRUE(out.contains("application_icon=1\n")) << out.toStdString();
  EXPECT_TRUE(out.contains("window_icon=1\n")) << out.toStdString();
  // The application's style is in place before the first widget: set while the window
  // is built it would restyle every widget made so far. Dialog buttons are their texts.
  EXPECT_TRUE(out.contains("style_set_after_widgets=0\n")) << out.toStdString();
  EXPECT_TRUE(out.contains("dialog_button_icons=0\n")) << out.toStdString();
}

TEST(FastToolbarTooltip, WaitsAfterEnterAndForgetsOnPressOrLeave) {
  FastToolbarTooltipFilter filter;
  QToolButton button;
  button.setToolTip("Zoom in");
  button.resize(38, 38);
  // The filter now sees each event before the button does. It is declared first and so outlives
  // both buttons.
  button.installEventFilter(&filter);
  QEvent enter(QEvent::Enter);
  // sendEvent() delivers at once, without a real pointer or a running event loop, so the waiting
  // state can be read on the next line before any delay has passed.
  QApplication::sendEvent(&button, &enter);
  EXPECT_TRUE(filter.is_waiting());
  EXPECT_EQ(filter.pending_widget(), &button);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&button, &press);
  EXPECT_FALSE(filter.is_waiting());
  EXPECT_EQ(filter.pending_widget(), nullptr);

  QToolButton blank;
  // A tooltip of nothing but spaces counts as empty: entering such a button must not start the
  // wait.
  blank.setToolTip("   ");
  blank.installEventFilter(&filter);
  QApplication::sendEvent(&blank, &enter);
  EXPECT_FALSE(filter.is_waiting());

  // For a button of 38 by 38 the point is 19, half the width, and 40, two pixels below the lower
  // edge, converted to screen coordinates.
  EXPECT_EQ(FastToolbarTooltipFilter::tooltip_position(&button), button.mapToGlobal(QPoint(19, 40)));
}
