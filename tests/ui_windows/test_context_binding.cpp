// The context bar bound to the window's case and document, the window title
// that follows it, the window switcher, the Window menu's list of windows and
// opening a case folder in a new window from that menu.
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>

#include "controllers/pdf_controller.h"
#include "controllers/window/window_manager.h"
#include "core/app/window/command_registry.h"
#include "core/app/window/window_menu.h"
#include "core/ui/display_text.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/client_identity.h"
#include "smart_workspace/integration/document_session_bridge.h"
#include "support/tolvan_docs_app_probe.h"
#include "translations/translation_manager.h"
#include "views/case_session_bar.h"
#include "views/context_bar.h"
#include "window_fixture.h"

using wintest::drain;
using wintest::WindowTest;

namespace {

// No test creates a case under this id, so a window can have it as its active case while nothing
// can be read for it.
const QString kUnknownCase = QStringLiteral("0123456789abcdef0123456789abcdef");
// The next and previous entries as the menu shows them (label, tab, the isolated keys).
const QString kNextEntry = ui_text::menu_entry_text(QStringLiteral("Next Window"), QKeySequence("Ctrl+F6"));
const QString kPrevEntry =
    ui_text::menu_entry_text(QStringLiteral("Previous Window"), QKeySequence("Ctrl+Shift+F6"));

// Windows that share one window manager and, where a test asks for it, one case database. The
// manager's hooks are replaced so that neither the screen size nor the real window focus matters.
// Windows belong to the base fixture's list: after windows.clear() the pointers returned by
// shown_window() must not be used.
class ContextTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // A fixed area of 3000 by 2000, whatever display the tests run on.
    manager.available_geometry = [](QWidget*, QWidget*) {
      return std::optional<QRect>(QRect(0, 0, 3000, 2000));
    };
    // Notes the window the manager reports as active, so that tests can compare it without asking
    // the platform.
    manager.set_last_active_window = [this](QWidget* w) { last_activated = w; };
  }

  // Made at the first call and then reused, so that a case created through service() is found by
  // each window given a case side in the same test.
  std::shared_ptr<sw::SmartWorkspaceContext> context() {
    if (!context_)
      context_ = std::make_shared<sw::SmartWorkspaceContext>(sw::create_smart_workspace_context());
    return context_;
  }
  // The reference stays valid as long as the fixture, because context_ keeps the context alive
  // after the temporary pointer is gone.
  sw::WorkspaceService& service() { return *context()->workspace_service; }

  // A window on the shared case database, with a bridge whose active case tests set.
  void give_case_side(TolvanDocsApp* w) {
    // The context goes in before the bridge, which is built on the window, its case side and that
    // same context. A window that skips this helper has no active case to set.
    w->case_side()->set_workspace_context(context());
    w->case_side()->set_bridge(new DocumentSessionBridge(*w, *w->case_side(), *context()));
  }
  // Links window and manager both ways, since the window needs the registry to find the others and
  // the manager needs the window in its list. Without a path the window stays empty. drain() lets
  // the queued work of showing and loading finish before the caller looks at the result.
  TolvanDocsApp* shown_window(const QString& pdf = {}) {
    TolvanDocsApp* w = new_window();
    w->set_registry(&manager);
    manager.register_window(w);
    w->show();
    if (!pdf.isEmpty()) w->load_pdf_file(pdf);
    drain();
    return w;
  }
  // The menu is not opened on screen, so its aboutToShow signal is sent by hand; that is when the
  // list of windows is brought up to date. Separators are returned as "---" so that their place
  // can be compared too.
  static QStringList menu_texts(TolvanDocsApp* w) {
    emit w->window_menu()->menu()->aboutToShow();
    QStringList texts;
    for (QAction* a : w->window_menu()->menu()->actions())
      texts << (a->isSeparator() ? QStringLiteral("---") : a->text());
    return texts;
  }

  WindowManager manager;
  // Null until a window is activated. Nothing clears it within a test, so each check sees the
  // latest activation, including one from an earlier step.
  QWidget* last_activated = nullptr;

 private:
  std::shared_ptr<sw::SmartWorkspaceContext> context_;
};

}  // namespace

// Needs no window: the summary is a static function of the identity and a translator. Parts come
// in the order name, id number, file number, and only the file number carries a label.
TEST(ClientSummary, PartsTable) {
  struct Case {
    const char* name;
    sw::ClientIdentity identity;
    QString expected;
  };
  const auto identity = [](QString name, QString id, QString file) {
    sw::ClientIdentity i;
    i.client_name = name;
    i.id_number = id;
    i.file_number = file;
    return i;
  };
  // Translates the one label that the summary uses and hands any other key back, so the result
  // does not depend on the current language.
  const auto translate = [](const QString& key) {
    return key == "Client identity file number" ? QStringLiteral("File number") : key;
  };
  for (const Case& c : std::vector<Case>{
           {"only a file number", identity("", "", "123"), "File number 123"},
           {"all three", identity("Dana Levi", "012345678", "7/24"),
            "Dana Levi · 012345678 · File number 7/24"},
           {"name and id", identity("Dana Levi", "012345678", ""), "Dana Levi · 012345678"},
           {"blanks count as unset", identity("  ", " 55 ", " "), "55"},
           {"nothing", identity("", "", ""), ""},
       }) {
    // Parts are trimmed before they are joined. In the blanks row the name and file number vanish
    // and " 55 " becomes "55", with no separator left over.
    EXPECT_EQ(CaseSideContext::client_summary_text(c.identity, translate), c.expected) << c.name;
  }
}

TEST_F(ContextTest, BindsCaseDocumentAndTitleAndFallsBackWhenTheCaseCannotBeRead) {
  const QString pdf = make_pdf("brief.pdf", 3);
  const sw::WorkspaceSnapshot matter = service().create_workspace("Levi v. Cohen");
  const QString id = matter.workspace.workspace_id();
  sw::ClientIdentity only_file;
  only_file.file_number = QStringLiteral("123");
  ASSERT_TRUE(service().set_client_identity(id, only_file, false));

  struct Case {
    const char* name;
    bool document;
    // Unset means that no case is active. That differs from kUnknownCase, where a case is active
    // but cannot be read; with a document open, both must show the same texts.
    std::optional<QString> active_case;
    bool shown;
    // The details join the client summary and the page with two spaces on each side of the dot,
    // while the parts within the summary have one. With only one of the two present there is no
    // separator.
    QString case_text, document_text, details, title;
  };
  const QString product = QStringLiteral("Tolvan Docs");
  const std::vector<Case> cases = {
      {"neither case nor document", false, std::nullopt, false, "", "", "",
       "Tolvan Docs - Professional Document Management and PDF Editing"},
      {"document without a case", true, std::nullopt, true, "Unclassified document", "brief.pdf",
       "Page 1 / 3", product + " — brief.pdf"},
      {"case and document", true, id, true, "Levi v. Cohen", "brief.pdf", "File number 123  ·  Page 1 / 3",
       product + " — Levi v. Cohen — brief.pdf"},
      {"case without a document", false, id, true, "Levi v. Cohen", "", "File number 123",
       product + " — Levi v. Cohen"},
      {"a case that cannot be read", true, kUnknownCase, true, "Unclassified document", "brief.pdf",
       "Page 1 / 3", product + " — brief.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a fresh window, so nothing bound by the row before can be mistaken for this
    // row's result.
    TolvanDocsApp* w = shown_window(c.document ? pdf : QString());
    give_case_side(w);
    w->case_side()->bridge()->set_active_workspace_id(c.active_case);
    // The id was set straight on the bridge, so the bar is bound again explicitly before it is
    // read.
    w->update_context_bar();
    ContextBarWidget* bar = w->case_side()->context().context_bar();
    ASSERT_NE(bar, nullptr);
    // isHidden() reads the bar's own flag. isVisible() would also depend on its parents being on
    // screen.
    EXPECT_EQ(!bar->isHidden(), c.shown);
    EXPECT_EQ(bar->case_label->text(), c.case_text);
    // The window is right to left in every language: the name is isolated.
    EXPECT_EQ(bar->document_label->text(),
              c.document_text.isEmpty() ? QString() : ui_text::isolate_name(c.document_text));
    EXPECT_EQ(bar->details_label->text(), c.details);
    EXPECT_EQ(bar->open_file_button->isHidden(), !c.document);
    EXPECT_EQ(w->windowTitle(), c.title);
    // The window is destroyed before the next row, otherwise it would still be open and count as a
    // second one.
    windows.clear();
    drain();
  }
}

// Follows one window through the events that must rebind its bar: a load, a page change, an
// accepted identity and the loss of the case. None of the steps calls update_context_bar() itself.
TEST_F(ContextTest, PageChangesLoadsAndTheClientIdentityRebindTheBar) {
  const sw::WorkspaceSnapshot matter = service().create_workspace("Estate of Amir");
  const QString id = matter.workspace.workspace_id();
  TolvanDocsApp* w = shown_window();
  give_case_side(w);
  w->case_side()->bridge()->set_active_workspace_id(id);

  // The loader binds the bar itself once the pages are laid out.
  w->load_pdf_file(make_pdf("will.pdf", 3));
  drain();
  EXPECT_EQ(w->case_side()->context().context_bar()->document_label->text(),
            ui_text::isolate_name("will.pdf"));
  // The case has no client identity yet, so the page stands alone.
  EXPECT_EQ(w->case_side()->context().context_bar()->details_label->text(), "Page 1 / 3");

  // Pages are counted from 0 here and from 1 in the bar: index 2 of three pages is "Page 3 / 3".
  w->document_pane()->page_view_controller()->scroll_to_page(2);
  EXPECT_EQ(w->case_side()->context().context_bar()->details_label->text(), "Page 3 / 3");

  sw::ClientIdentity identity;
  identity.client_name = QStringLiteral("Amir Haddad");
  identity.file_number = QStringLiteral("55");
  ASSERT_TRUE(service().set_client_identity(id, identity, false));
  // Calls the handler for a finished identity dialog directly, without a dialog. The identity is
  // stored first, because the handler is given only the case id and the service to read it from.
  w->case_side()->context().on_client_identity_finished(nullptr, QDialog::Accepted, id, context()->workspace_service);
  // The id number was not set and leaves no gap, and the page reached before is kept.
  EXPECT_EQ(w->case_side()->context().context_bar()->details_label->text(),
            "Amir Haddad · File number 55  ·  Page 3 / 3");

  // The case removed from another window: the document stays, unclassified.
  ASSERT_TRUE(service().forget_case(id));
  // The page change makes the bar look the case up again. As it is gone, the client's name and
  // file number must go from the details along with the case name.
  w->document_pane()->page_view_controller()->scroll_to_page(1);
  EXPECT_EQ(w->case_side()->context().context_bar()->case_label->text(), "Unclassified document");
  EXPECT_EQ(w->case_side()->context().context_bar()->details_label->text(), "Page 2 / 3");
}

// The name a window goes by in menus and switchers: case and document joined by a dash, one of
// them alone, or else the window title.
TEST_F(ContextTest, WindowSummaryTable) {
  const QString id = service().create_workspace("Bar-On lease").workspace.workspace_id();
  const QString hebrew = service().create_workspace("תיק כהן").workspace.workspace_id();
  struct Case {
    const char* name;
    bool document;
    std::optional<QString> active_case;
    // Given only in the two rows with neither case nor document, where the summary falls back to
    // the title. The last of them shows that a blank title comes back as it is.
    QString title;
    QString expected;
    const char* file = "lease.pdf";
    Qt::LayoutDirection direction = Qt::LeftToRight;
  };
  // In the right-to-left row U+2068 opens an isolate around each name and U+2069 closes it. Within
  // the file name, 12.03.pdf has a left-to-right isolate of its own (U+2066), which is why two
  // closing marks stand at the end.
  for (const Case& c : std::vector<Case>{
           {"case and document", true, id, {}, "Bar-On lease — lease.pdf"},
           {"case only", false, id, {}, "Bar-On lease"},
           {"document only", true, std::nullopt, {}, "lease.pdf"},
           {"unreadable case, document", true, kUnknownCase, {}, "lease.pdf"},
           {"neither: the title", false, std::nullopt, "Some title", "Some title"},
           {"nothing at all", false, std::nullopt, " ", " "},
           // Right to left each name keeps its own order: the extension at its end.
           {"right to left, a dotted name",
            true,
            hebrew,
            {},
            QString::fromUtf8("\u2068תיק כהן\u2069 — \u2068החלטה \u206612.03.pdf\u2069\u2069"),
            "החלטה 12.03.pdf",
            Qt::RightToLeft},
       }) {
    SCOPED_TRACE(c.name);
    TolvanDocsApp* w = shown_window(c.document ? make_pdf(c.file) : QString());
    give_case_side(w);
    w->case_side()->bridge()->set_active_workspace_id(c.active_case);
    if (!c.title.isEmpty()) w->setWindowTitle(c.title);
    // The direction is passed in, so the right-to-left row needs no change of the window's
    // language.
    EXPECT_EQ(WindowManager::window_summary(w, c.direction), c.expected);
    windows.clear();
    drain();
  }
  // A null window is accepted and gives the product name.
  EXPECT_EQ(WindowManager::window_summary(nullptr), "Tolvan Docs");
}

TEST_F(ContextTest, OneWindowHidesTheSwitcherAndKeepsTheFourFixedEntries) {
  TolvanDocsApp* w = shown_window(make_pdf("alone.pdf"));
  w->refresh_window_switcher();
  EXPECT_TRUE(w->case_side()->context().context_bar()->window_switch_button->isHidden());

  // A single window is not listed, not even with its check mark, and the separator that would
  // follow the list is left out with it.
  EXPECT_EQ(menu_texts(w), (QStringList{kNextEntry, kPrevEntry, "Open Case Folder in New Window…",
                                        "Shortcuts: Mac ⌘` · Windows Ctrl+F6"}));
  // This entry only tells the keys, so it cannot be chosen.
  EXPECT_FALSE(w->window_menu()->shortcuts_help_action()->isEnabled());
  EXPECT_EQ(w->window_menu()->shortcuts_help_action()->toolTip(),
            "Windows: Ctrl+F6 — next window · Ctrl+Shift+F6 — previous window");
  EXPECT_EQ(w->window_menu()->next_action()->toolTip(), "Switch between Tolvan Docs windows (Ctrl+F6)");
  EXPECT_EQ(w->window_menu()->previous_action()->toolTip(), "Switch to the previous window (Ctrl+Shift+F6)");
  EXPECT_EQ(w->window_menu()->new_case_action()->toolTip(),
            "Pick a case folder on disk — it opens in a new window without closing the current case.");

  // Cycling alone goes nowhere and says nothing.
  w->window_menu()->cycle_to_next_window();
  // Still null from the fixture: the cycle found no other window and activated nothing, not even
  // this one.
  EXPECT_EQ(last_activated, nullptr);
  EXPECT_TRUE(w->statusBar()->currentMessage().isEmpty());
}

// The order in which the windows were registered decides both the menu list and which window comes
// next, with the last wrapping round to the first.
TEST_F(ContextTest, ThreeWindowsAreListedInOrderAndTheSwitcherNamesTheNextOne) {
  const QString matter = service().create_workspace("Katz appeal").workspace.workspace_id();
  TolvanDocsApp* first = shown_window(make_pdf("a.pdf"));
  TolvanDocsApp* second = shown_window(make_pdf("b.pdf"));
  TolvanDocsApp* third = shown_window(make_pdf("c.pdf"));
  give_case_side(third);
  third->case_side()->bridge()->set_active_workspace_id(matter);
  // The third window got its case after it was shown, so the switchers are refreshed before their
  // texts are compared.
  manager.refresh_window_switchers();

  // The check mark is on the window whose menu it is. The third window is named by case and
  // document, the others by document alone.
  EXPECT_EQ(menu_texts(second),
            (QStringList{kNextEntry, kPrevEntry, "a.pdf", "✓ b.pdf", "Katz appeal — c.pdf", "---",
                         "Open Case Folder in New Window…", "Shortcuts: Mac ⌘` · Windows Ctrl+F6"}));
  // Shown again: the listed windows are replaced, not added to.
  EXPECT_EQ(menu_texts(second).size(), 8);

  const struct {
    TolvanDocsApp* window;
    QString label;
  } switchers[] = {
      {first, "Switch · b.pdf"}, {second, "Switch · Katz appeal — c.pdf"}, {third, "Switch · a.pdf"}};
  // first names second, second names third and third names first. The tooltip counts all three
  // windows, the button's own included.
  for (const auto& s : switchers) {
    QPushButton* button = s.window->case_side()->context().context_bar()->window_switch_button;
    EXPECT_FALSE(button->isHidden());
    EXPECT_EQ(button->text(), s.label);
    EXPECT_EQ(button->toolTip(),
              "3 windows open. Click to switch, or press Ctrl+F6.\nSwitch windows: Ctrl+F6");
  }

  // A menu entry activates its window.
  for (QAction* a : second->window_menu()->menu()->actions())
    if (a->text() == "a.pdf") a->trigger();
  EXPECT_EQ(last_activated, first);

  // Windows closed (hidden): the others fall back to the hidden switcher and the fixed menu.
  manager.hide_window(second);
  // With second hidden, the window after first is third.
  EXPECT_EQ(first->case_side()->context().context_bar()->window_switch_button->text(), "Switch · Katz appeal — c.pdf");
  manager.hide_window(third);
  EXPECT_TRUE(first->case_side()->context().context_bar()->window_switch_button->isHidden());
  // Only the fixed entries are left, as for a window that was always alone.
  EXPECT_EQ(menu_texts(first).size(), 4);
  // Shown again, they are offered again.
  manager.restore_hidden_windows(first);
  // The second window has its old place back, ahead of the third, so it is next after first once
  // more.
  EXPECT_EQ(first->case_side()->context().context_bar()->window_switch_button->text(), "Switch · b.pdf");
}

// Activation is only recorded by the fixture, so each step starts from the window it is called on,
// not from the one activated last.
TEST_F(ContextTest, TheSwitchButtonGoesForwardOnlyAndEveryCycleRefreshesTheSwitchers) {
  TolvanDocsApp* first = shown_window(make_pdf("a.pdf"));
  TolvanDocsApp* second = shown_window(make_pdf("b.pdf"));
  TolvanDocsApp* third = shown_window(make_pdf("c.pdf"));

  first->case_side()->context().context_bar()->window_switch_button->click();
  EXPECT_EQ(last_activated, second);
  // The window that is left tells in its status bar where the switch went.
  EXPECT_EQ(first->statusBar()->currentMessage(), "✨ ✓ b.pdf");
  first->case_side()->context().context_bar()->window_switch_button->click();
  // The button's target is worked out from its own window, so a second click does not move on to
  // third.
  EXPECT_EQ(last_activated, second) << "the button always names and goes to the window after this one";

  first->window_menu()->previous_action()->trigger();
  // Going back from the first window wraps round to the last.
  EXPECT_EQ(last_activated, third);
  first->commands()->action("previous_window")->trigger();
  EXPECT_EQ(last_activated, third);
  // The command registry's entries cycle as the Window menu's do, here forward from the last
  // window to the first.
  third->commands()->action("next_window")->trigger();
  EXPECT_EQ(last_activated, first);

  // A window that appeared without a refresh is counted once any window cycles: with
  // neither case nor document it has only the product's title, which names nothing.
  TolvanDocsApp* fourth = new_window();
  // Registered by hand and without a load, so nothing has yet told the other switchers about this
  // window.
  fourth->set_registry(&manager);
  manager.register_window(fourth);
  fourth->show();
  third->window_menu()->cycle_to_next_window();
  // The window after third is now fourth, which has no name to offer, so the button shows the
  // count instead.
  EXPECT_EQ(third->case_side()->context().context_bar()->window_switch_button->text(), "4 windows");
  EXPECT_TRUE(
      third->case_side()->context().context_bar()->window_switch_button->toolTip().startsWith("4 windows open."));
  windows.back().reset();  // the fourth window is gone: no switcher names it
  // No refresh is called here: the window's destruction alone brings the button up to date, and
  // third wraps round to first again.
  EXPECT_EQ(third->case_side()->context().context_bar()->window_switch_button->text(), "Switch · a.pdf");
}

// Goes to Hebrew and back, so that texts set only once at construction, or entries added again at
// each change, would show.
TEST_F(ContextTest, ALanguageChangeKeepsTheMenuShortcutsAndOneListOfWindows) {
  TolvanDocsApp* first = shown_window(make_pdf("a.pdf"));
  TolvanDocsApp* second = shown_window(make_pdf("b.pdf"));
  manager.refresh_window_switchers();
  first->on_language_changed("he");
  // Right to left the name is isolated, so that it keeps its own order.
  EXPECT_EQ(first->case_side()->context().context_bar()->window_switch_button->text(),
            "מעבר · " + ui_text::isolate_name("b.pdf"));
  first->on_language_changed("en");
  // The expected text includes the keys, so a translation that set the bare label would fail here.
  EXPECT_EQ(first->window_menu()->next_action()->text(), kNextEntry);
  EXPECT_EQ(first->window_menu()->previous_action()->text(), kPrevEntry);
  // Two cycling entries, two windows, a separator and two fixed entries make 7.
  EXPECT_EQ(menu_texts(first).size(), 7) << "one list of windows";
  EXPECT_EQ(first->case_side()->context().context_bar()->window_switch_button->text(), "Switch · b.pdf");
  (void)second;
}

// The language is switched in the second window, while the first holds the case and client
// identity. Its texts must be built again from their parts, not just relabelled.
TEST_F(ContextTest, TheBarsOfEveryWindowFollowALanguageSwitch) {
  const QString id = service().create_workspace("Estate of Amir").workspace.workspace_id();
  sw::ClientIdentity identity;
  identity.client_name = QStringLiteral("Amir Haddad");
  identity.file_number = QStringLiteral("55");
  ASSERT_TRUE(service().set_client_identity(id, identity, false));
  TolvanDocsApp* first = shown_window();
  give_case_side(first);
  first->case_side()->bridge()->set_active_workspace_id(id);
  first->load_pdf_file(make_pdf("will.pdf", 3));
  drain();
  TolvanDocsApp* second = shown_window(make_pdf("b.pdf"));
  ASSERT_EQ(first->case_side()->context().context_bar()->details_label->text(),
            "Amir Haddad · File number 55  ·  Page 1 / 3");

  // English comes last, so the way back from a right-to-left language is covered as well.
  for (const char* code : {"ar", "he", "en"}) {
    SCOPED_TRACE(code);
    // Expected words are taken from the language's own table, with the key itself where the table
    // has none, so the test holds no translations of its own.
    const auto in = [code](const QString& key) {
      return TranslationManager::table_for(code).value(key, key);
    };
    second->on_language_changed(code);  // switched in the other window
    // In a right-to-left language the number is isolated so that it keeps its own order.
    const QString number = QLatin1String(code) == "en" ? QString("55") : ui_text::isolate_name("55");
    // The client's name is data and stays as typed. Only the label and the page text change, with
    // the page numbers put into the translated pattern.
    EXPECT_EQ(first->case_side()->context().context_bar()->details_label->text(),
              "Amir Haddad · " + in("Client identity file number") + " " + number + "  ·  " +
                  in("Context bar page").replace("{page}", "1").replace("{total}", "3"));
    EXPECT_EQ(second->case_side()->context().context_bar()->case_label->text(), in("Context bar unclassified"));
    EXPECT_EQ(second->case_side()->context().context_bar()->details_label->text(),
              in("Context bar page").replace("{page}", "1").replace("{total}", "2"));
    // Both windows are checked, the one that was switched and the one that was not.
    for (TolvanDocsApp* w : {first, second}) {
      EXPECT_EQ(w->case_side()->context().context_bar()->open_file_button->toolTip(), in("Open File tip"));
      EXPECT_EQ(w->case_side()->cases().case_tab_bar()->add_button->toolTip(), in("Case tab open tip"));
      EXPECT_EQ(w->case_side()->cases().case_tab_bar()->add_menu->actions().at(0)->text(), in("Case tab open here"));
    }
  }
}

TEST_F(ContextTest, ADarkSwitchInOneWindowReachesEveryWindowAndItsBars) {
  TolvanDocsApp* first = shown_window(make_pdf("a.pdf"));
  TolvanDocsApp* second = shown_window(make_pdf("b.pdf"));
  // Both windows must start light, or a toggle would not be a change to dark.
  ASSERT_FALSE(ui_of(first).is_dark_mode());
  ASSERT_FALSE(ui_of(second).is_dark_mode());
  const QString dark_surface = ThemeManager::DARK_THEME().value("surface");
  const QString light_surface = ThemeManager::LIGHT_THEME().value("surface");

  first->toggle_theme();
  for (TolvanDocsApp* w : {first, second}) {
    SCOPED_TRACE(w == first ? "the window toggled" : "the other window");
    EXPECT_TRUE(ui_of(w).is_dark_mode());
    // Each window keeps its own settings, so the new theme must arrive there as well as in the
    // colours.
    EXPECT_EQ(ui_of(w).settings().theme, "dark");
    EXPECT_TRUE(w->case_side()->context().context_bar()->styleSheet().contains(dark_surface));
    // Looks for the light surface used as a background, so the same colour value used for
    // something else does not count.
    EXPECT_FALSE(w->case_side()->context().context_bar()->styleSheet().contains("background: " + light_surface));
    EXPECT_TRUE(w->case_side()->cases().case_tab_bar()->styleSheet().contains(dark_surface));
  }

  // Toggled back from the other window. Had the first toggle not reached it, this one would turn
  // it dark instead of light.
  second->toggle_theme();
  for (TolvanDocsApp* w : {first, second}) {
    SCOPED_TRACE(w == first ? "the other window" : "the window toggled");
    EXPECT_FALSE(ui_of(w).is_dark_mode());
    EXPECT_FALSE(w->case_side()->context().context_bar()->styleSheet().contains(dark_surface));
    EXPECT_FALSE(w->case_side()->cases().case_tab_bar()->styleSheet().contains(dark_surface));
  }
}

TEST_F(ContextTest, AnotherWindowsNewDocumentOrCaseReachesThisWindowsSwitcherAtOnce) {
  const QString matter = service().create_workspace("Katz appeal").workspace.workspace_id();
  TolvanDocsApp* first = shown_window(make_pdf("a.pdf"));
  TolvanDocsApp* second = shown_window(make_pdf("b.pdf"));
  manager.refresh_window_switchers();
  ASSERT_EQ(first->case_side()->context().context_bar()->window_switch_button->text(), "Switch · b.pdf");

  second->load_pdf_file(make_pdf("c.pdf"), true);  // in place of b.pdf
  drain();
  // Still two windows: the load replaced the document and opened no further window.
  ASSERT_EQ(manager.visible_windows().size(), 2);
  // No refresh is called after the load, so the new name must have been passed on by the loading
  // itself.
  EXPECT_EQ(first->case_side()->context().context_bar()->window_switch_button->text(), "Switch · c.pdf");

  give_case_side(second);
  second->case_side()->bridge()->set_active_workspace_id(matter);
  second->update_context_bar();
  // Updating the second window's bar is enough to change the button in the first.
  EXPECT_EQ(first->case_side()->context().context_bar()->window_switch_button->text(), "Switch · Katz appeal — c.pdf");
}

TEST_F(ContextTest, TheOpenFileButtonAsksForAFile) {
  TolvanDocsApp* w = shown_window(make_pdf("a.pdf"));
  w->case_side()->context().context_bar()->open_file_button->click();
  // No answer was prepared: the test looks only at what was asked, not at a file being opened.
  ASSERT_FALSE(prompter.calls().empty());
  EXPECT_EQ(prompter.calls().back().kind, testsupport::ScriptedPrompter::Kind::OpenFile);
  EXPECT_FALSE(w->case_side()->context().context_bar()->open_file_button->icon().isNull());
}

// Runs the menu entry through its refusals, its failures and its two ways of success. Each row
// builds its own source window, while the stored case and its folder serve the whole table.
TEST_F(ContextTest, OpeningACaseFolderFromTheWindowMenu) {
  const QString folder = tmp.mkdir("Cohen matter");
  // Other bytes than a.pdf: a case holding a.pdf's content would own it, and its folder would come first.
  make_pdf("Cohen matter/claim.pdf", 3);
  // The folder's own case, renamed so that its name differs from the folder's.
  const QString matter = service().open_folder(folder).workspace.workspace_id();
  // With two different names the notice shows which one was used: the case's when the new window
  // has a case side, the folder's when it has none.
  ASSERT_TRUE(service().set_workspace_name(matter, "Cohen v. State"));
  struct Case {
    const char* name;
    bool bridge;
    // Without a manager the folder is still asked for, but then nothing opens and no box is shown.
    bool manager;
    QString picked;  // empty: cancelled
    bool factory_fails;
    bool case_in_new_window;              // the new window has a case side
    QString message_title, message_text;  // the box shown, if any
    // Also tells whether a window is expected at all: an empty notice means that none may open.
    QString notice;                       // the new window's notice, if one opens
  };
  const QString hint = QStringLiteral("\nSwitch windows: Mac: ⌘` · Windows: Ctrl+F6");
  // The last row adds a slash to the folder, which must not leave the name in the notice empty.
  const std::vector<Case> cases = {
      {"no bridge", false, true, folder, false, false, "Notice", "Smart Workspace is not available.", ""},
      {"picker cancelled", true, true, "", false, false, "", "", ""},
      {"no window manager", true, false, folder, false, false, "", "", ""},
      {"the new window fails", true, true, folder, true, false, "Notice",
       "Could not open the case folder in a new window.", ""},
      {"a folder that is gone", true, true, tmp.file("gone"), false, false, "Notice",
       "Could not open the case folder in a new window.", ""},
      {"opened with its case", true, true, folder, false, true, "", "",
       "✨ ✓ New window: case “Cohen v. State” — folder “Cohen matter”" + hint},
      {"opened without a case side: the folder names it", true, true, folder + "/", false, false, "", "",
       "✨ ✓ New window: case “Cohen matter” — folder “Cohen matter”" + hint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TolvanDocsApp* source = shown_window(make_pdf("a.pdf"));
    if (c.bridge) give_case_side(source);
    // Only the source loses its registry; the manager itself stays as it was for the rows that
    // follow.
    if (!c.manager) source->set_registry(nullptr);
    // With no delay the notice is already there after the drain() below.
    change_case_side_seams(*source, [](CaseSideSeams& seams) { seams.new_case_notice_delay_ms = 0; });
    // Set only when the factory gets past its failure check. It must stay null for a folder that
    // is gone, so that folder has to be refused before a window is made.
    TolvanDocsApp* opened = nullptr;
    // The factory refers to this row's variables, so it is replaced in each row and must not be
    // called after the row ends.
    manager.window_factory = [&]() -> TolvanDocsApp* {
      if (c.factory_fails) return nullptr;
      opened = new TolvanDocsApp;
      // Hands the window to the fixture, so that windows.clear() destroys it with the source.
      adopt(opened);
      // With its case side the new window's bridge binds the folder's case itself.
      if (c.case_in_new_window) give_case_side(opened);
      return opened;
    };
    // The prompter keeps its calls over the whole test, so only those after this point belong to
    // the row.
    const size_t calls_before = prompter.calls().size();
    // Without a bridge no folder is asked for, so no answer is prepared either.
    if (c.bridge) prompter.answer_path(c.picked);
    source->window_menu()->new_case_action()->trigger();
    drain();

    std::vector<testsupport::ScriptedPrompter::Call> calls(prompter.calls().begin() + calls_before,
                                                           prompter.calls().end());
    if (c.bridge) {
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls.front().kind, testsupport::ScriptedPrompter::Kind::Directory);
      EXPECT_EQ(calls.front().file.caption, "Open Case Folder in New Window…");
      EXPECT_EQ(calls.front().file.directory, tmp.path()) << "the document's folder is the work folder";
      // The folder question has been checked; what is left are the questions that came after it.
      calls.erase(calls.begin());
    }
    // Only boxes count: the new window may go on to ask for one of its case's documents.
    std::erase_if(calls,
                  [](const auto& call) { return call.kind != testsupport::ScriptedPrompter::Kind::Message; });
    if (c.message_text.isEmpty()) {
      EXPECT_TRUE(calls.empty())
          << (calls.empty()
                  ? std::string()
                  : (calls.front().message.title + " / " + calls.front().message.text).toStdString());
    } else {
      // Exactly one box: a failure must not be reported twice.
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls.front().message.title, c.message_title);
      EXPECT_EQ(calls.front().message.text, c.message_text);
    }
    // Checked in every row, so a window that opens after a cancelled or refused request is caught
    // too.
    EXPECT_EQ(opened != nullptr, !c.notice.isEmpty());
    if (opened) {
      EXPECT_EQ(opened->statusBar()->currentMessage(), c.notice);
      // The source was alone before, so its button can be showing only because the new window was
      // registered.
      EXPECT_FALSE(source->case_side()->context().context_bar()->window_switch_button->isHidden())
          << "the source names the new window";
    }
    windows.clear();
    drain();
  }
}

TEST_F(ContextTest, SaveAsNamesTheNewFileInTheBarAndTheWindowList) {
  TolvanDocsApp* first = shown_window(make_pdf("draft.pdf"));
  TolvanDocsApp* second = shown_window(make_pdf("other.pdf"));
  const QString target = tmp.file("final.pdf");
  prompter.answer_path(target);
  // The argument makes it a save under a new name, and the path prepared above answers the
  // question for it.
  ASSERT_TRUE(first->save_pdf(true));
  EXPECT_EQ(first->case_side()->context().context_bar()->document_label->text(),
            ui_text::isolate_name("final.pdf"));
  // The menus and switchers read this summary, so it must follow the new path as the bar does.
  EXPECT_EQ(WindowManager::window_summary(first), "final.pdf");
  // A page change binds the bar again, which would bring draft.pdf back if only the label had been
  // changed.
  first->document_pane()->page_view_controller()->scroll_to_page(1);
  EXPECT_EQ(first->case_side()->context().context_bar()->document_label->text(),
            ui_text::isolate_name("final.pdf"))
      << "a page change keeps the new name";
  manager.refresh_window_switchers();
  EXPECT_EQ(second->case_side()->context().context_bar()->window_switch_button->text(), "Switch · final.pdf");
}
