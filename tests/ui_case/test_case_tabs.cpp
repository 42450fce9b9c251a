// The document tabs of a window: which tab a close leaves active, the save
// question for a background tab (asked about its own document and saved to its
// own file), switching back without reading the file, a tab whose file is
// gone, the same document named two ways, case opens, and closing or quitting
// with background tabs that hold changes.
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include "controllers/case_session_controller.h"
#include "controllers/document/document_session_controller.h"
#include "controllers/pdf/page_undo_stack.h"
#include "controllers/pdf_controller.h"
#include "controllers/window/window_lifecycle_controller.h"
#include "controllers/window/window_manager.h"
#include "core/app/window/command_registry.h"
#include "core/app/window/status_presenter.h"
#include "core/ui/display_text.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/application/workspace_service.h"
#include "support/tolvan_docs_app_probe.h"
#include "ui_windows/window_fixture.h"
#include "views/case_session_bar.h"

using wintest::count_type;
using wintest::drain;
using wintest::file_bytes;

namespace {

// A case id that the tests never create in a workspace service, so a title lookup for it in
// CaseOpens has to fall back to "Case".
const QString kCase = QStringLiteral("0123456789abcdef0123456789abcdef");

// The case side's window operations, recorded instead of done.
class TabsWindow : public TolvanDocsApp {
 public:
  // One call of open_case_from_search with its arguments. The records stay in call order, so a
  // test can look at the first or the last of them.
  struct CaseOpen {
    QString workspace_id;
    bool open_document;
    bool prompt_document;
  };
  QList<CaseOpen> case_opens;
  QList<bool> finder_preferences;
  std::optional<QString> chosen_document;
  int chooser_calls = 0;

  TabsWindow() {
    CaseSideSeams stand_ins = case_side()->seams();
    stand_ins.open_case_from_search = [this](const QString& workspace_id, bool open_document,
                                             bool prompt_document) {
      case_opens.append({workspace_id, open_document, prompt_document});
    };
    stand_ins.show_case_find_dialog = [this](bool prefer_new_window) {
      finder_preferences.append(prefer_new_window);
    };
    // The count is what separates "not asked" from "asked and nothing chosen": both leave the
    // shown document where it is.
    stand_ins.prompt_case_document_choice = [this](const sw::WorkspaceSnapshot&, const QString&) {
      ++chooser_calls;
      return chosen_document;
    };
    case_side()->set_seams(std::move(stand_ins));
  }
};

// Positions handed to prompter.answer_custom() for the save question. The enum is unscoped so that
// the names convert to plain numbers without a cast.
enum Answer { kSave = 0, kDiscard = 1, kCancel = 2 };

class CaseTabsTest : public wintest::WindowTest {
 protected:
  // Made through the fixture's window list, which windows.close_all() and windows.clear() act on,
  // so the pointer is borrowed. It has to be shown because some tests ask isVisible(), which is
  // false for a window that was not shown.
  TabsWindow* shown_window() {
    auto* w = windows.make<TabsWindow>();
    w->show();
    return w;
  }
  // Three documents opened here through the tabs: a and b parked, c live.
  struct Three {
    QString a, b, c;
  };
  // The first document comes in by a plain load and the other two by open_case(), which parks the
  // document in view. The drain after each step lets queued work finish before the next open. The
  // tabs stand in the order A, B, C.
  Three open_three(TabsWindow* w) {
    Three docs{make_pdf("A.pdf"), make_pdf("B.pdf"), make_pdf("C.pdf")};
    w->load_pdf_file(docs.a);
    drain();
    tabs(w)->open_case(kCase, docs.b);
    drain();
    tabs(w)->open_case(kCase, docs.c);
    drain();
    return docs;
  }
  static CaseSessionController* tabs(TolvanDocsApp* w) { return w->case_tabs(); }
  static QStringList titles(TolvanDocsApp* w) {
    QStringList out;
    for (const CaseSession& s : tabs(w)->sessions()) out << s.title;
    return out;
  }
  // An empty string means that no tab is active.
  static QString active_title(TolvanDocsApp* w) {
    const auto active = tabs(w)->active_session();
    return active ? active->title : QString();
  }
  // Finds the first tab with that title, so the titles within a test must differ. A title that is
  // missing is recorded as a failure, but the test goes on with an empty id.
  static QString tab_id(TolvanDocsApp* w, const QString& title) {
    for (const CaseSession& s : tabs(w)->sessions())
      if (s.title == title) return s.tab_id;
    ADD_FAILURE() << "no tab " << title.toStdString();
    return {};
  }
  // The title the tab bar draws for the tab.
  static QString drawn_title(TolvanDocsApp* w, const QString& title) {
    QWidget* tab = w->case_side()->cases().case_tab_bar()->tab_widget(tab_id(w, title));
    // The button is looked up by its object name. A missing tab or button gives an empty text,
    // which shows up as a failed comparison instead of a crash.
    auto* button = tab ? tab->findChild<QPushButton*>(QStringLiteral("caseTabTitle")) : nullptr;
    return button ? button->text() : QString();
  }
  // Reads the name from the live controller and not from the tab list. Checked next to
  // active_title(), it catches a tab bar and a page view that disagree. Empty when there is no
  // controller or no open document.
  static QString live_file(TolvanDocsApp* w) {
    return w->document_pane()->pdf_controller() && w->document_pane()->pdf_controller()->has_document()
               ? QFileInfo(w->document_pane()->pdf_controller()->current_file_path()).fileName()
               : QString();
  }
  // Counts the prompter's messages since the test began, the page deletion question among them, so
  // tests compare running totals.
  size_t questions() const { return prompter.messages().size(); }
};

}  // namespace

TEST_F(CaseTabsTest, ClosingATabLeavesTheNeighbourActive) {
  struct Case {
    const char* active;  // made active before the close
    const char* closed;
    const char* then_active;
    QStringList left;
  };
  const Case cases[] = {
      {"B.pdf", "B.pdf", "C.pdf", {"A.pdf", "C.pdf"}},  // the one after it
      {"C.pdf", "C.pdf", "B.pdf", {"A.pdf", "B.pdf"}},  // last: the one before it
      {"C.pdf", "A.pdf", "C.pdf", {"B.pdf", "C.pdf"}},  // a background tab: nothing switches
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.closed);
    TabsWindow* w = shown_window();
    open_three(w);
    ASSERT_EQ(titles(w), QStringList({"A.pdf", "B.pdf", "C.pdf"}));
    // In the first row this brings B back from parked to live. In the other two C is already the
    // live one.
    tabs(w)->activate_tab(tab_id(w, c.active));
    drain();
    ASSERT_EQ(live_file(w), c.active);
    tabs(w)->close_tab(tab_id(w, c.closed));
    drain();
    EXPECT_EQ(titles(w), c.left);
    EXPECT_EQ(active_title(w), c.then_active);
    EXPECT_EQ(live_file(w), c.then_active);
    EXPECT_EQ(questions(), 0u) << "nothing had changes";
    const QList<CaseTabInfo> drawn = w->case_side()->cases().case_tab_bar()->tabs();
    ASSERT_EQ(drawn.size(), 2);
    // The drawn tabs are in the same order as the titles, so the position in the expected list is
    // the position in the bar: C in {A, C} is index 1. The size check above keeps that index in
    // range.
    EXPECT_EQ(drawn[c.left.indexOf(c.then_active)].active, true);
    // The next case writes its files again: a window still showing them
    // would be told that another program changed them.
    windows.close_all();
    drain();
  }
}

TEST_F(CaseTabsTest, ClosingTheOnlyTabReturnsToTheHomePage) {
  TabsWindow* w = shown_window();
  w->load_pdf_file(make_pdf("only.pdf"));
  drain();
  ASSERT_EQ(titles(w), QStringList{"only.pdf"});
  // isHidden() tells whether the widget itself was hidden, not whether it can be seen on screen,
  // so the answer does not depend on the widgets around it.
  EXPECT_FALSE(w->case_side()->cases().case_tab_bar()->isHidden());
  tabs(w)->close_tab(tabs(w)->sessions().first().tab_id);
  drain();
  EXPECT_TRUE(tabs(w)->sessions().isEmpty());
  EXPECT_TRUE(w->case_side()->cases().case_tab_bar()->isHidden());
  // The controller is still there after the last close and is used here without a null check; it
  // is its document that has gone.
  EXPECT_FALSE(w->document_pane()->pdf_controller()->has_document());
  // The home page and the page view must change places together: one shown without the other
  // hidden would leave both or neither on the window.
  EXPECT_FALSE(ui_of(w).welcome_widget()->isHidden());
  EXPECT_TRUE(w->document_pane()->view()->isHidden());
  EXPECT_FALSE(w->windowTitle().contains("only.pdf"));
  // Compared through the window's own translation, so the check holds in whichever language the
  // window runs.
  EXPECT_EQ(w->status_presenter()->file_label()->text(), w->t("📁 No file open"));
}

TEST_F(CaseTabsTest, TheDocumentCommandsFollowTheTabShownUntilTheLastTabCloses) {
  TabsWindow* w = shown_window();
  // "1" for each document command that can be chosen.
  const auto document_commands = [w] {
    QString marks;
    // The order is fixed, so the place of a "0" names the command: "1111011" would mean that
    // find_pdf is off.
    for (const char* id : {"save", "save_as", "print", "compress", "find_pdf", "zoom_in", "undo"})
      marks += w->commands()->action(id)->isEnabled() ? '1' : '0';
    return marks;
  };
  open_three(w);
  // Undo is expected to be on although nothing was edited: the mark follows the presence of a
  // document, not its history.
  EXPECT_EQ(document_commands(), "1111111") << "C shown";
  // A switch puts C away before A comes back: A's commands, not the blank between.
  tabs(w)->activate_tab(tab_id(w, "A.pdf"));
  drain();
  ASSERT_EQ(live_file(w), "A.pdf");
  EXPECT_EQ(document_commands(), "1111111") << "A shown";
  tabs(w)->close_tab(tab_id(w, "A.pdf"));
  drain();
  ASSERT_EQ(live_file(w), "B.pdf");
  EXPECT_EQ(document_commands(), "1111111") << "A closed, B shown";
  tabs(w)->close_tab(tab_id(w, "B.pdf"));
  drain();
  ASSERT_EQ(live_file(w), "C.pdf");
  tabs(w)->close_tab(tab_id(w, "C.pdf"));
  drain();
  // Asserted first, so that a mark still on below can't be put down to a document that stayed
  // open.
  ASSERT_FALSE(w->document_pane()->has_loaded_document());
  EXPECT_EQ(document_commands(), "0000000") << "the last tab closed";
}

TEST_F(CaseTabsTest, ABackgroundTabWithChangesIsAskedAboutAndSavedToItsOwnFile) {
  TabsWindow* w = shown_window();
  const QString a = make_pdf("A.pdf");
  const QString b = make_pdf("B.pdf");
  w->load_pdf_file(a);
  drain();
  // Two kinds of edit, a cover and a text, so that the save further down has to carry both into
  // the file.
  w->document_pane()->add_white_box();
  w->document_pane()->add_predefined_text("Placed note");
  tabs(w)->open_case(kCase, b);
  drain();
  ASSERT_EQ(live_file(w), "B.pdf");
  EXPECT_EQ(drawn_title(w, "A.pdf"), QString::fromUtf8("\u25CF ") + ui_text::isolate_name("A.pdf"))
      << "the background tab's edits are marked";
  EXPECT_EQ(drawn_title(w, "B.pdf"), ui_text::isolate_name("B.pdf"));
  // Kept to show later that asking about A and saving it did not swap the document in view: the
  // same controller must still be there.
  PDFController* live = w->document_pane()->pdf_controller();
  // The edits are still in memory at this point, so these bytes are the file as it was made.
  // Cancel must leave them as they are.
  const QByteArray a_before = file_bytes(a);
  const QByteArray b_before = file_bytes(b);

  // Cancel keeps the tab and leaves the shown document alone.
  prompter.answer_custom(kCancel);
  tabs(w)->close_tab(tab_id(w, "A.pdf"));
  // No drain is needed before this: the question is asked and answered inside close_tab().
  ASSERT_EQ(questions(), 1u);
  // Isolated: the window is right to left, and a name like "החלטה 12.03.2026.pdf" keeps its order.
  EXPECT_EQ(prompter.last_message().informative_text, ui_text::isolate_name("A.pdf"))
      << "the question names the background document";
  EXPECT_EQ(prompter.last_message().text,
            w->t("Document has unsaved changes").replace("{name}", ui_text::isolate_name("A.pdf")))
      << "a background tab is not the current document";
  EXPECT_EQ(titles(w), QStringList({"A.pdf", "B.pdf"}));
  EXPECT_EQ(w->document_pane()->pdf_controller(), live);
  EXPECT_EQ(active_title(w), "B.pdf");
  EXPECT_EQ(file_bytes(a), a_before);
  EXPECT_EQ(drawn_title(w, "A.pdf"), QString::fromUtf8("\u25CF ") + ui_text::isolate_name("A.pdf"))
      << "kept with its edits";

  // Save writes A with its cover and text into A; B is not written.
  prompter.answer_custom(kSave);
  tabs(w)->close_tab(tab_id(w, "A.pdf"));
  drain();
  EXPECT_EQ(questions(), 2u);
  EXPECT_EQ(titles(w), QStringList{"B.pdf"});
  // A placed text is written to the page as an image, so one image stands for the note, written
  // once. Other tests expect 0 for a file whose note was not saved.
  EXPECT_EQ(wintest::images_on_first_page(a), 1) << "the text";
  EXPECT_EQ(wintest::white_fills_on_first_page(a), 1) << "the cover";
  // B was the document in view during the save. A save that took the live document instead of the
  // tab's own would change these bytes.
  EXPECT_EQ(file_bytes(b), b_before);
  EXPECT_EQ(w->document_pane()->pdf_controller(), live);
  EXPECT_FALSE(w->document_pane()->pdf_controller()->has_changes());
  // Closing the tab must also let go of A's parked copy, or a document without a tab would stay in
  // memory.
  EXPECT_TRUE(w->document_sessions()->parked_sessions().isEmpty());

  // A background tab without changes closes without a question.
  tabs(w)->open_case(kCase, a);
  drain();
  // B is the background tab now. It has no edits, so it is drawn without the mark.
  EXPECT_EQ(drawn_title(w, "B.pdf"), ui_text::isolate_name("B.pdf"));
  tabs(w)->close_tab(tab_id(w, "B.pdf"));
  // Still the two questions from before, checked without a drain because the close is done when
  // close_tab() returns.
  EXPECT_EQ(questions(), 2u);
  EXPECT_EQ(titles(w), QStringList{"A.pdf"});
}

TEST_F(CaseTabsTest, SwitchingBackRestoresItemsAndChangesWithoutReadingTheFile) {
  TabsWindow* w = shown_window();
  const QString a = make_pdf("A.pdf", 4);
  w->load_pdf_file(a);
  drain();
  w->document_pane()->add_predefined_text("Placed note");
  // The answer is queued before the deletion, because delete_page() asks its question during the
  // call.
  prompter.answer(platform::StdButton::Yes);
  w->document_pane()->delete_page(3);
  // Compared after the switch back: the same pointer means that the parked document returned, and
  // not a new one built from the file.
  PDFController* a_controller = w->document_pane()->pdf_controller();
  tabs(w)->open_case(kCase, make_pdf("B.pdf"));
  drain();
  // The scene in view must be free of A's note while B is shown, or the note would appear on B's
  // page.
  ASSERT_EQ(count_type(w->document_pane()->scene(), VeskTextItem::Type), 0);
  EXPECT_FALSE(w->document_pane()->page_undo_stack()->can_undo()) << "A's page history stays with A";
  EXPECT_EQ(a_controller->raster_bytes_in_use(), 0) << "a background tab holds no page rasters";
  ASSERT_TRUE(QFile::remove(a)) << "a reread would fail";

  tabs(w)->activate_tab(tab_id(w, "A.pdf"));
  drain();
  EXPECT_EQ(w->document_pane()->pdf_controller(), a_controller);
  EXPECT_TRUE(w->document_pane()->pdf_controller()->has_changes());
  EXPECT_EQ(count_type(w->document_pane()->scene(), VeskTextItem::Type), 1);
  // Three, because one of the four pages was deleted. Four here would mean that the deletion was
  // lost on the way.
  EXPECT_EQ(w->document_pane()->page_items.size(), 3);
  EXPECT_EQ(active_title(w), "A.pdf");
  EXPECT_EQ(w->document_sessions()->parked_sessions().size(), 1) << "B is parked now";
  EXPECT_EQ(questions(), 1u) << "only the page deletion's own question";
  ASSERT_TRUE(w->document_pane()->page_undo_stack()->can_undo());
  // The file is gone, so the deleted page has to come back from what the window still holds: three
  // pages become four.
  w->document_pane()->undo_page_change();
  EXPECT_EQ(w->document_pane()->pdf_controller()->page_count(), 4);
}

TEST_F(CaseTabsTest, ATabReopenedFromDiskShowsItsRememberedPage) {
  TabsWindow* w = shown_window();
  w->load_pdf_file(make_pdf("A.pdf", 4));
  drain();
  // Moves A off its first page before it is parked, so that the tab has a page worth remembering.
  w->document_pane()->page_view_controller()->scroll_to_page(2, false, true);
  drain();
  tabs(w)->open_case(kCase, make_pdf("B.pdf"));
  drain();
  // The parked copy is lost (its document closed): the tab reads the file again.
  tabs(w)->find_by_document(tmp.file("A.pdf"))->parked->pdf_controller->close();
  tabs(w)->activate_tab(tab_id(w, "A.pdf"));
  drain();
  EXPECT_EQ(live_file(w), "A.pdf");
  EXPECT_EQ(active_title(w), "A.pdf");
  // The closed copy can't supply the page any more, so the 2 has to come from the tab.
  EXPECT_EQ(w->document_pane()->current_page_number, 2);
  // Reading the file again reuses A's tab. A third entry would mean that it was added as a new
  // document.
  EXPECT_EQ(tabs(w)->sessions().size(), 2);
}

TEST_F(CaseTabsTest, ATabWhoseFileWasDeletedLeavesTheShownDocument) {
  TabsWindow* w = shown_window();
  const QString b = make_pdf("B.pdf");
  w->load_pdf_file(b);
  drain();
  // Another in-place open closes B: its tab is reopened from disk later.
  w->open_document_path(make_pdf("A.pdf"), true);
  drain();
  ASSERT_EQ(titles(w), QStringList({"B.pdf", "A.pdf"}));
  // Without a parked copy, activating this tab depends on the file, which is removed next.
  ASSERT_FALSE(tabs(w)->find_by_document(b)->parked);
  ASSERT_TRUE(QFile::remove(b));
  // Gives the shown document something to lose: if A were put away before the read of B failed,
  // this note would show it.
  w->document_pane()->add_predefined_text("Placed note");

  tabs(w)->activate_tab(tab_id(w, "B.pdf"));
  drain();
  EXPECT_EQ(live_file(w), "A.pdf");
  EXPECT_EQ(active_title(w), "A.pdf");
  EXPECT_TRUE(w->document_pane()->pdf_controller()->has_changes());
  EXPECT_EQ(count_type(w->document_pane()->scene(), VeskTextItem::Type), 1);
  // The tab stays in the bar even though its file could not be opened.
  EXPECT_EQ(titles(w), QStringList({"B.pdf", "A.pdf"}));
  EXPECT_EQ(questions(), 0u);
}

TEST_F(CaseTabsTest, ADocumentAlreadyTabbedIsActivatedNotAddedAgain) {
  TabsWindow* w = shown_window();
  // The file must lie in the home folder, because the test names it a second time through "~".
  const QString home_pdf = QDir::homePath() + "/Tilde.pdf";
  testpdf::PdfBuilder().numbered_pages(2).write(home_pdf);
  w->load_pdf_file(home_pdf);
  drain();
  w->document_pane()->add_predefined_text("Placed note");
  tabs(w)->open_case(kCase, make_pdf("B.pdf"));
  drain();
  ASSERT_EQ(titles(w), QStringList({"Tilde.pdf", "B.pdf"}));

  // The same file through "~": the existing tab comes forward with its changes.
  tabs(w)->open_case(kCase, QStringLiteral("~/Tilde.pdf"));
  drain();
  EXPECT_EQ(titles(w), QStringList({"Tilde.pdf", "B.pdf"}));
  EXPECT_EQ(active_title(w), "Tilde.pdf");
  EXPECT_TRUE(w->document_pane()->pdf_controller()->has_changes());
  // The lookup accepts the "~" form too and ends at the same tab, so both spellings count as one
  // document.
  EXPECT_EQ(tabs(w)->find_by_document("~/Tilde.pdf")->tab_id, tab_id(w, "Tilde.pdf"));

  // Loaded again from disk by another in-place route while its tab holds it
  // parked: the parked copy with its changes stays the one shown, unasked.
  tabs(w)->activate_tab(tab_id(w, "B.pdf"));
  drain();
  // Goes round open_case(), so the match with the parked copy must also be made for documents that
  // are opened by path.
  w->open_document_path(home_pdf, true);
  drain();
  EXPECT_EQ(titles(w), QStringList({"Tilde.pdf", "B.pdf"}));
  EXPECT_EQ(active_title(w), "Tilde.pdf");
  EXPECT_TRUE(w->document_pane()->pdf_controller()->has_changes());
  // Exactly one: 0 would mean that the copy from disk replaced the edited one, 2 that the note was
  // put back twice.
  EXPECT_EQ(count_type(w->document_pane()->scene(), VeskTextItem::Type), 1);
  // The active tab's document is the live one, so the tab must no longer hold it as parked as
  // well.
  EXPECT_FALSE(tabs(w)->active_session()->parked);
  EXPECT_EQ(questions(), 0u);
}

TEST_F(CaseTabsTest, CaseOpens) {
  // A real store in the test's folder, so that a case can be created and its name looked up.
  sw::WorkspaceServiceParts parts;
  parts.store = sw::LocalStore(tmp.file("case.db"));
  auto service = std::make_shared<sw::WorkspaceService>(std::move(parts));
  const QString empty_case = service->create_workspace("Levi v. Acme").workspace.workspace_id();

  TabsWindow* w = shown_window();
  w->case_side()->set_workspace_context(std::make_shared<sw::SmartWorkspaceContext>());
  w->case_side()->workspace_context()->workspace_service = service;
  WindowManager manager;
  manager.register_window(w);
  w->set_registry(&manager);

  // Titles: a document's file name, else the case's name, else "Case".
  EXPECT_EQ(tabs(w)->make_title(empty_case, tmp.file("x/Reply.pdf")), "Reply.pdf");
  EXPECT_EQ(tabs(w)->make_title(empty_case, std::nullopt), "Levi v. Acme");
  EXPECT_EQ(tabs(w)->make_title(std::nullopt, std::nullopt), "Case");
  EXPECT_EQ(tabs(w)->make_title(kCase, std::nullopt), "Case") << "an unknown case";

  // A case without a folder, asked for a new window, opens here without a prompt.
  tabs(w)->open_case(empty_case, std::nullopt, false, true);
  // One window is registered before the call and one after it, so no second window was made.
  EXPECT_EQ(manager.windows().size(), 1);
  ASSERT_EQ(w->case_opens.size(), 1);
  EXPECT_EQ(w->case_opens[0].workspace_id, empty_case);
  EXPECT_TRUE(w->case_opens[0].open_document);
  EXPECT_EQ(w->chooser_calls, 0);

  // From a window showing a document, a case without openable documents
  // leaves the document in view; nothing is parked.
  w->load_pdf_file(make_pdf("A.pdf"));
  drain();
  PDFController* shown = w->document_pane()->pdf_controller();
  tabs(w)->open_case(empty_case);
  EXPECT_EQ(w->document_pane()->pdf_controller(), shown);
  EXPECT_EQ(live_file(w), "A.pdf");
  EXPECT_TRUE(w->document_sessions()->parked_sessions().isEmpty());
  EXPECT_EQ(titles(w), QStringList{"A.pdf"});

  // Asked for a document, nothing chosen: the document stays, nothing parked.
  tabs(w)->open_case(empty_case, std::nullopt, true);
  EXPECT_EQ(w->chooser_calls, 1);
  EXPECT_EQ(w->document_pane()->pdf_controller(), shown);
  EXPECT_TRUE(w->document_sessions()->parked_sessions().isEmpty());

  // A chosen document opens in a tab of its own under the case.
  w->chosen_document = make_pdf("Chosen.pdf");
  tabs(w)->open_case(empty_case, std::nullopt, true);
  drain();
  EXPECT_EQ(titles(w), QStringList({"A.pdf", "Chosen.pdf"}));
  EXPECT_EQ(tabs(w)->active_session()->workspace_id, empty_case);
  EXPECT_EQ(w->case_opens.last().open_document, false) << "bound without opening its own document";
  // The tab is found by its case but titled by its document, since a file name goes before the
  // case's name.
  EXPECT_EQ(tabs(w)->find_by_workspace(empty_case)->title, "Chosen.pdf");
  // The manager is a local and is destroyed before the fixture's window, which must not keep a
  // pointer to it.
  w->set_registry(nullptr);
}

TEST_F(CaseTabsTest, TheCaseFinderPrefersANewWindowOnceTheWindowHasWork) {
  struct Case {
    const char* name;
    bool load;    // a live document
    bool reopen;  // only a tab to be reopened from disk
    // Unset leaves the choice to the window, which asks for a new one when it has a document or a
    // tab. A value overrides that: "explicit here" stays false although a document is loaded.
    std::optional<bool> flag;
    bool preferred;
  };
  const Case cases[] = {
      {"empty window", false, false, std::nullopt, false},
      {"live document", true, false, std::nullopt, true},
      {"tab without a live document", false, true, std::nullopt, true},
      {"explicit here", true, false, false, false},
      {"explicit new window", false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TabsWindow* w = shown_window();
    if (c.load || c.reopen) {
      w->load_pdf_file(make_pdf("A.pdf"));
      drain();
    }
    // Drops the live document but leaves its tab, so the window has work without anything in view.
    if (c.reopen) w->document_sessions()->reset_document_session();
    tabs(w)->request_open_case_dialog(c.flag);
    // Each row has a window of its own, so its list holds this one request.
    ASSERT_EQ(w->finder_preferences.size(), 1);
    EXPECT_EQ(w->finder_preferences[0], c.preferred);
  }
}

TEST_F(CaseTabsTest, TheTabBarDrivesTheTabs) {
  TabsWindow* w = shown_window();
  open_three(w);
  // The signals are emitted directly instead of clicking in the bar, so this covers the
  // connections from the bar to the tabs.
  emit w->case_side()->cases().case_tab_bar()->tab_activated(tab_id(w, "A.pdf"));
  drain();
  EXPECT_EQ(live_file(w), "A.pdf");
  emit w->case_side()->cases().case_tab_bar()->tab_close_requested(tab_id(w, "B.pdf"));
  EXPECT_EQ(titles(w), QStringList({"A.pdf", "C.pdf"}));
  emit w->case_side()->cases().case_tab_bar()->open_case_requested();
  emit w->case_side()->cases().case_tab_bar()->open_case_here_requested();
  emit w->case_side()->cases().case_tab_bar()->open_case_new_window_requested();
  // The plain request gives true because this window has documents open; the other two carry their
  // choice with them, false for here and true for a new window.
  EXPECT_EQ(w->finder_preferences, QList<bool>({true, false, true}));
}

TEST_F(CaseTabsTest, ClearingTheTabsAsksNothing) {
  TabsWindow* w = shown_window();
  const Three docs = open_three(w);
  // After the loop B is live with changes and A is parked with changes, so clearing meets both
  // kinds.
  for (const char* name : {"A.pdf", "B.pdf"}) {
    tabs(w)->activate_tab(tab_id(w, name));
    w->document_pane()->add_predefined_text("Placed note");
  }
  tabs(w)->clear_sessions();
  EXPECT_EQ(questions(), 0u);
  EXPECT_TRUE(tabs(w)->sessions().isEmpty());
  EXPECT_TRUE(w->document_sessions()->parked_sessions().isEmpty());
  EXPECT_TRUE(w->case_side()->cases().case_tab_bar()->isHidden());
  // The note is thrown away, not saved quietly: A on disk still has no image.
  EXPECT_EQ(wintest::images_on_first_page(docs.a), 0);
}

TEST_F(CaseTabsTest, ClosingOrQuittingAsksAboutEveryBackgroundTabWithChanges) {
  struct Case {
    const char* name;
    bool quit;
    bool other_window;  // closing hides instead of ending the program
  };
  // The first row hides the only window, which ends the program. The second quits outright. The
  // third has another window open, so hiding this one must not quit.
  const Case cases[] = {{"close last window", false, false}, {"quit", true, false}, {"hide", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowManager manager;
    WindowLifecycleController lifecycle(&manager);
    int quits = 0;
    // Counts the quits instead of ending the test program.
    lifecycle.quit_application = [&quits] { ++quits; };
    TabsWindow* w = shown_window();
    w->set_registry(&manager);
    w->set_lifecycle(&lifecycle);
    manager.register_window(w);
    if (c.other_window) {
      TabsWindow* other = shown_window();
      manager.register_window(other);
    }
    const Three docs = open_three(w);
    for (const char* name : {"A.pdf", "B.pdf"}) {
      tabs(w)->activate_tab(tab_id(w, name));
      drain();
      w->document_pane()->add_predefined_text("Placed note");
    }
    // C comes to the front without edits, so the questions that follow can only be about the two
    // tabs in the background.
    tabs(w)->activate_tab(tab_id(w, "C.pdf"));
    drain();
    // The prompter's count runs on through the rows, so each row measures from here.
    const size_t before = questions();
    const auto close = [&] { return c.quit ? lifecycle.request_quit() : lifecycle.request_hide_window(w); };

    // Don't save for the first, Cancel for the second: the window stays whole.
    prompter.answer_custom(kDiscard).answer_custom(kCancel);
    close();
    EXPECT_EQ(questions(), before + 2);
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(tabs(w)->sessions().size(), 3);
    // The "don't save" given for A must not take effect until the whole close is agreed: after the
    // Cancel both parked copies are still there.
    EXPECT_EQ(w->document_sessions()->parked_sessions().size(), 2);

    prompter.answer_custom(kDiscard).answer_custom(kDiscard);
    close();
    drain();
    // Two questions from the cancelled try and two from this one. The first try's answer for A is
    // not remembered, so A is asked about again.
    EXPECT_EQ(questions(), before + 4) << "nothing asked twice";
    EXPECT_EQ(quits, c.other_window ? 0 : 1);
    if (c.other_window) {
      EXPECT_FALSE(w->isVisible());
      EXPECT_TRUE(tabs(w)->sessions().isEmpty());
      EXPECT_TRUE(w->document_sessions()->parked_sessions().isEmpty());
    }
    EXPECT_EQ(wintest::images_on_first_page(docs.a), 0);
    // The manager and the lifecycle end with this round of the loop, so the windows must let go of
    // both before they are destroyed.
    for (auto& window : windows) window->set_registry(nullptr), window->set_lifecycle(nullptr);
    windows.clear();
  }
}

TEST_F(CaseTabsTest, AppendicesComposedForADocumentStayWithItsTab) {
  TabsWindow* w = shown_window();
  const auto composed = [](const QString& name) {
    AppendixItem item;
    item.appendix_name = name;
    item.files.append({QStringLiteral("/tmp/exhibit.pdf"), QStringLiteral("exhibit.pdf"), 1});
    return QList<AppendixItem>{item};
  };
  // Read from the pane at each call, because the pane's list is exchanged when the tab changes.
  const auto names = [w] {
    QStringList out;
    for (const AppendixItem& item : w->document_pane()->appendix_items()) out << item.appendix_name;
    return out;
  };
  w->load_pdf_file(make_pdf("A.pdf"));
  drain();
  w->document_pane()->appendix_items() = composed("for A");
  // Has to differ from the default, or the checks below could not tell a value that was kept from
  // one that was reset.
  w->document_pane()->appendix_settings().title_font_size = 40;

  tabs(w)->open_case(kCase, make_pdf("B.pdf"));
  drain();
  EXPECT_TRUE(w->document_pane()->appendix_items().isEmpty()) << "B was never given A's appendices";
  EXPECT_EQ(w->document_pane()->appendix_settings().title_font_size, AppendixSettings{}.title_font_size);
  // B gets a list of its own, so that switching both ways shows that neither tab overwrites the
  // other.
  w->document_pane()->appendix_items() = composed("for B");

  tabs(w)->activate_tab(tab_id(w, "A.pdf"));
  drain();
  EXPECT_EQ(names(), QStringList{"for A"});
  EXPECT_EQ(w->document_pane()->appendix_settings().title_font_size, 40);
  tabs(w)->activate_tab(tab_id(w, "B.pdf"));
  drain();
  EXPECT_EQ(names(), QStringList{"for B"});
}
