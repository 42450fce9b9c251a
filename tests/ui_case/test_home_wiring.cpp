// The window's home page, case finder, document search and version hooks on a
// real case service under a temporary data root, with scripted dialog answers.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRect>
#include <QStatusBar>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "controllers/case_session_controller.h"
#include "controllers/home_controller.h"
#include "controllers/pdf_controller.h"
#include "controllers/window/window_manager.h"
#include "core/app/tolvan_docs_app.h"
#include "core/ui/display_text.h"
#include "platform/data_paths.h"
#include "platform/paths.h"
#include "smart_workspace/application/smart_workspace_context.h"
#include "smart_workspace/application/work_context_store.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/integration/document_session_bridge.h"
#include "smart_workspace/presentation/views/dialogs/import_cases_from_folder_dialog.h"
#include "support/event_loop.h"
#include "support/owned_windows.h"
#include "support/pdf_builder.h"
#include "support/scripted_prompter.h"
#include "support/settings_file.h"
#include "support/temp_folder.h"
#include "support/tolvan_docs_app_probe.h"
#include "views/dialogs/case_find_dialog.h"
#include "views/dialogs/search_dialog.h"
#include "views/dialogs/version_history_dialog.h"
#include "views/home/matter_home_widget.h"
#include "views/recent_files_widget.h"

using testsupport::ScriptedPrompter;
using testsupport::TempFolder;

namespace {

using testsupport::drain;

// The case document chooser answers from the test.
class HomeWindow : public TolvanDocsApp {
 public:
  // Takes the current seams, swaps the one chooser and sets them all again, so the other seams
  // keep their behaviour. The lambda reads document_choice when it is called, so a test may set it
  // after the window is built.
  HomeWindow() {
    CaseSideSeams seams = case_side()->seams();
    seams.prompt_case_document_choice = [this](const sw::WorkspaceSnapshot&, const QString& label) {
      choice_labels << label;
      return document_choice;
    };
    case_side()->set_seams(std::move(seams));
  }
  // The chooser's answer; left empty, it reports that no document was chosen.
  std::optional<QString> document_choice;
  // Collects the label of each chooser call, which shows both that the chooser ran and for which
  // case.
  QStringList choice_labels;
};

class HomeWiringTest : public ::testing::Test {
 protected:
  // Runs after the members are built, so the data-path seam is already in place when the settings
  // are written and the context is created. The language is fixed to English because the tests
  // compare literal English texts.
  void SetUp() override {
    testsupport::write_settings({{"smart_workspace_enabled", false}, {"language", "en"}});
    context = sw::create_smart_workspace_context();
  }
  // Closes the windows while the prompter and the other members still exist, since members are
  // destroyed only after TearDown.
  void TearDown() override { windows.close_all(); }

  // Each window gets its own bridge and its own copy of the context, yet all work on the same
  // cases: what a test creates through service() can be found from any window. The windows stay
  // with the fixture, which closes them in TearDown.
  HomeWindow* new_window() {
    HomeWindow* w = windows.make<HomeWindow>();
    w->case_side()->set_workspace_context(std::make_shared<sw::SmartWorkspaceContext>(context));
    w->case_side()->set_bridge(new DocumentSessionBridge(*w, *w->case_side(), context));
    return w;
  }
  sw::WorkspaceService& service() { return *context.workspace_service; }
  QString make_pdf(const QString& name) {
    // The name on the page keeps every file's content, and so its digest, apart.
    const QString path = tmp.file(name);
    testpdf::PageSpec page;
    page.lines = {name, "Statement of claim filed with the court"};
    testpdf::PdfBuilder().page(page).write(path);
    return path;
  }
  QString new_case(const QString& name) { return service().create_workspace(name).workspace.workspace_id(); }
  // Returns the document's fingerprint, which later calls use in place of the path; it still names
  // the document after its file is deleted.
  QString link(const QString& case_id, const QString& path) {
    return service().link_document(case_id, path).document_fingerprint;
  }
  // Gives an empty string both when the pane has no controller and when the controller has no
  // document, so tests need only one check for "nothing open".
  static QString shown(TolvanDocsApp* w) {
    return w->document_pane()->pdf_controller() && w->document_pane()->pdf_controller()->has_document()
               ? w->document_pane()->pdf_controller()->current_file_path()
               : QString();
  }
  static std::optional<QString> active(TolvanDocsApp* w) {
    return w->case_side()->bridge()->active_workspace_id();
  }

  // The next finder run returns this choice.
  void finder_returns(std::optional<QString> case_id, std::optional<QString> file, bool case_only = false) {
    // The answer is queued and runs only when the dialog opens, so this must be called before the
    // flow under test. The choice is captured by value because the arguments are gone by then. A
    // failed ASSERT leaves only the lambda, not the test.
    prompter.answer_dialog(QDialog::Accepted, [=](QObject* o) {
      auto* d = qobject_cast<CaseFindDialog*>(o);
      ASSERT_NE(d, nullptr);
      d->selected_workspace_id = case_id;
      d->selected_file_path = file;
      d->open_case_only = case_only;
    });
  }
  // The next search run returns this hit.
  void search_returns(const QString& fingerprint, std::optional<QString> case_id) {
    prompter.answer_dialog(QDialog::Accepted, [=](QObject* o) {
      auto* d = qobject_cast<SearchDialog*>(o);
      ASSERT_NE(d, nullptr);
      // For a search hit selected_path holds the document's fingerprint, not a file path.
      d->selected_path = fingerprint;
      d->selected_workspace_id = case_id;
    });
  }

  TempFolder tmp;
  platform::FixedDataPaths paths{tmp.path() + "/data"};
  // Declared after tmp and paths, which it builds on; destruction runs in reverse, so the seam
  // goes before the object it refers to.
  platform::ScopedSeam<platform::DataPaths> paths_seam{paths};
  ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> prompter_seam{prompter};
  sw::SmartWorkspaceContext context;
  // Declared last and so destroyed first, before the context and the seams that its windows use.
  testsupport::OwnedWindows windows;
};

TEST_F(HomeWiringTest, TheHomePageIsTheWelcomeViewUntilADocumentOpensAndFollowsLanguageAndTheme) {
  HomeWindow* w = new_window();
  ASSERT_NE(w->case_side()->home().matter_home(), nullptr);
  // Compares addresses: the home page must be the very widget the window shows as its welcome
  // view, not a second page beside it.
  EXPECT_EQ(static_cast<QWidget*>(w->case_side()->home().matter_home()), ui_of(w).welcome_widget());
  ASSERT_NE(w->case_side()->home().home_controller(), nullptr);
  ASSERT_NE(w->case_side()->home().recent_files_widget(), nullptr);
  // Hidden but still in use: the next test reads its files() after a removal.
  EXPECT_TRUE(w->case_side()->home().recent_files_widget()->isHidden());

  w->show_authenticated_ui();
  EXPECT_FALSE(ui_of(w).welcome_widget()->isHidden());
  ASSERT_TRUE(w->open_document_path(make_pdf("a.pdf")));
  // Lets queued work finish before the view is checked.
  drain();
  EXPECT_TRUE(ui_of(w).welcome_widget()->isHidden());

  const QString english = w->case_side()->home().matter_home()->open_center_button->text();
  w->on_language_changed("he");
  // Needed beside the next check: if the Hebrew text were missing and fell back to English, both
  // sides of that comparison would still be equal.
  EXPECT_NE(w->case_side()->home().matter_home()->open_center_button->text(), english);
  EXPECT_EQ(w->case_side()->home().matter_home()->open_center_button->text(), w->t("Open case"));

  const QString light = w->case_side()->home().matter_home()->styleSheet();
  w->toggle_theme();
  EXPECT_NE(w->case_side()->home().matter_home()->styleSheet(), light);
}

TEST_F(HomeWiringTest, HomePageButtonsAndRecentFilesReachTheWindow) {
  HomeWindow* w = new_window();
  // Open case runs the finder (cancelled here).
  bool finder_ran = false;
  // Rejecting ends the finder without a choice. The cast tells whether the dialog that ran was the
  // finder and not some other one.
  prompter.answer_dialog(QDialog::Rejected,
                         [&](QObject* o) { finder_ran = qobject_cast<CaseFindDialog*>(o) != nullptr; });
  emit w->case_side()->home().matter_home()->open_case_requested();
  EXPECT_TRUE(finder_ran);

  const QString a = make_pdf("a.pdf");
  const QString b = make_pdf("b.pdf");
  // Written straight into the settings without a refresh, so the removal handler has to work from
  // the settings and not from rows already on the page.
  ui_of(w).settings().recent_files = {a, b};
  emit w->case_side()->home().matter_home()->file_remove_requested(a);
  EXPECT_EQ(ui_of(w).settings().recent_files, QStringList({b}));
  EXPECT_EQ(w->case_side()->home().recent_files_widget()->files(), QStringList({b}));

  // The signal is emitted directly, so this covers the window's connection; the click on a row is
  // tested with the page alone.
  emit w->case_side()->home().matter_home()->file_open_requested(b);
  drain();
  EXPECT_EQ(shown(w), b);
}

TEST_F(HomeWiringTest, AGoneRecentFileOrLastDocumentSaysSoAndOffersItsRemoval) {
  HomeWindow* w = new_window();
  w->show_authenticated_ui();
  const QString gone = make_pdf("gone.pdf");
  const QString kept = make_pdf("kept.pdf");
  ui_of(w).settings().recent_files = {gone, kept};
  w->refresh_home_work_context();
  const auto row_button = [w](int i) {
    return w->case_side()->home().matter_home()->recent_files_container->itemAt(i)->widget()->findChild<QPushButton*>(
        "matterRecentButton");
  };
  // The page is right to left in every language: its names are isolated.
  const auto n = [](const QString& name) { return ui_text::isolate_name(name); };
  QPushButton* button = row_button(0);
  ASSERT_EQ(button->text(), n("gone.pdf"));
  // Removed after the rows were filled, so the loss comes to light only at the click.
  QFile::remove(gone);

  // Keep: told where it was, the entry stays, nothing opens.
  prompter.answer_custom(1);
  button->click();
  drain();
  ASSERT_EQ(prompter.messages().size(), 1u);
  EXPECT_EQ(prompter.last_message().title, "File not found");
  // The message quotes the plain name, while the row's text wraps the same name in isolation
  // marks.
  EXPECT_TRUE(prompter.last_message().text.startsWith("“gone.pdf” is no longer in\n"))
      << prompter.last_message().text.toStdString();
  EXPECT_TRUE(prompter.last_message().text.contains(QDir::toNativeSeparators(tmp.path())));
  EXPECT_EQ(prompter.last_message().custom_buttons.at(0).text, "Remove from list");
  EXPECT_EQ(shown(w), QString());
  EXPECT_EQ(ui_of(w).settings().recent_files, QStringList({gone, kept}));
  // The same button object carries the mark, so keeping the entry does not rebuild the list.
  EXPECT_EQ(button->text(), n("gone.pdf") + "  (not found)");

  // Remove: the entry leaves the list; the other file stays.
  prompter.answer_custom(0);
  button->click();
  drain();
  EXPECT_EQ(ui_of(w).settings().recent_files, QStringList({kept}));
  // Looked up again, because the removal refills the list and the old button pointer may no longer
  // be valid.
  EXPECT_EQ(row_button(0)->text(), n("kept.pdf"));

  // Continue on a document deleted since the page was filled.
  const QString draft = make_pdf("draft.pdf");
  sw::WorkContextEntry last;
  last.kind = "document";
  last.label = "draft.pdf";
  last.document_path = draft;
  w->case_side()->bridge()->work_context_store().save_last(last);
  // The entry was saved behind the page's back, so the card needs this refresh before it can be
  // clicked. The file must still exist here, or the card would stay hidden.
  w->refresh_home_work_context();
  ASSERT_FALSE(w->case_side()->home().matter_home()->continue_card->isHidden());
  QFile::remove(draft);
  prompter.answer_custom(0);
  w->case_side()->home().matter_home()->continue_work_button->click();
  drain();
  // Three boxes in all: keep and remove for gone.pdf, then one for draft.pdf.
  ASSERT_EQ(prompter.messages().size(), 3u);
  EXPECT_EQ(prompter.last_message().title, "File not found");
  EXPECT_TRUE(prompter.last_message().text.startsWith("“draft.pdf” is no longer in"));
  // Removal clears the stored last entry as well, so the card would not return at the next
  // refresh.
  EXPECT_FALSE(w->case_side()->bridge()->work_context_store().load_last());
  EXPECT_TRUE(w->case_side()->home().matter_home()->continue_card->isHidden());
}

TEST_F(HomeWiringTest, FinderCaseWithoutFileOpensWithADocumentChoice) {
  const QString doc = make_pdf("brief.pdf");
  const QString case_id = new_case("Levi v. Acme");
  link(case_id, doc);
  HomeWindow* w = new_window();
  w->document_choice = doc;
  // A case with no file and case_only set: the window has to ask which document to open, and the
  // chooser scripted above answers.
  finder_returns(case_id, std::nullopt, true);
  w->case_side()->home().show_case_find_dialog();
  drain();
  EXPECT_EQ(w->choice_labels, QStringList({"Levi v. Acme"}));
  EXPECT_EQ(shown(w), doc);
  EXPECT_EQ(active(w), case_id);
  // The active case is held in two places, the bridge and the case tabs, and both must name the
  // chosen case.
  ASSERT_TRUE(w->case_tabs()->active_session());
  EXPECT_EQ(w->case_tabs()->active_session()->workspace_id, case_id);
}

TEST_F(HomeWiringTest, FinderCaseInANewWindowLeavesTheSourceWindowAsItWas) {
  const QString shown_doc = make_pdf("shown.pdf");
  const QString shown_case = new_case("Cohen");
  link(shown_case, shown_doc);
  tmp.mkdir("Levi Case");
  make_pdf("Levi Case/brief.pdf");
  const QString folder_case = service().open_folder(tmp.file("Levi Case")).workspace.workspace_id();
  // Brings brief.pdf from the folder into the case, so the case has a document of its own to open.
  service().sync_folder_documents_to_case(folder_case);

  WindowManager manager;
  // A fixed area of 3000 by 2000 keeps the placing of the new window independent of the screen the
  // test runs on.
  manager.available_geometry = [](QWidget*, QWidget*) {
    return std::optional<QRect>(QRect(0, 0, 3000, 2000));
  };
  // Windows the manager opens are built like the test's own, with the same cases, and are closed
  // by the fixture too.
  manager.window_factory = [this] { return new_window(); };
  HomeWindow* w = new_window();
  w->set_registry(&manager);
  manager.register_window(w);
  w->show();
  // First gives the source window a document and an active case, so that a later change to either
  // would show.
  finder_returns(shown_case, shown_doc);
  w->case_side()->home().show_case_find_dialog();
  drain();
  ASSERT_EQ(shown(w), shown_doc);
  ASSERT_EQ(active(w), shown_case);

  finder_returns(folder_case, std::nullopt, true);
  // With true the case goes to a new window, hence the count of two; the source window keeps its
  // document, its case and its tab session.
  w->case_side()->home().show_case_find_dialog(true);
  drain();
  EXPECT_EQ(manager.windows().size(), 2);
  EXPECT_EQ(shown(w), shown_doc);
  EXPECT_EQ(active(w), shown_case);
  ASSERT_TRUE(w->case_tabs()->active_session());
  EXPECT_EQ(w->case_tabs()->active_session()->workspace_id, shown_case);
}

TEST_F(HomeWiringTest, FinderFileAlreadyOpenInAnotherWindowActivatesItAndLeavesThisOne) {
  const QString doc = make_pdf("brief.pdf");
  const QString case_id = new_case("Levi v. Acme");
  link(case_id, doc);
  WindowManager manager;
  QList<QWidget*> activated;
  // Records which window would be brought forward, so the test does not depend on the real window
  // focus.
  manager.set_last_active_window = [&](QWidget* window) { activated << window; };
  HomeWindow* here = new_window();
  HomeWindow* there = new_window();
  for (HomeWindow* w : {here, there}) {
    w->set_registry(&manager);
    manager.register_window(w);
    w->show();
  }
  ASSERT_TRUE(there->open_document_path(doc));
  drain();

  finder_returns(case_id, doc);
  here->case_side()->home().show_case_find_dialog();
  drain();
  EXPECT_EQ(activated, QList<QWidget*>({there}));
  // This window must take neither the document nor the case: making the case active here would
  // leave it with a case whose file is shown elsewhere.
  EXPECT_EQ(shown(here), QString());
  EXPECT_EQ(active(here), std::nullopt);
}

TEST_F(HomeWiringTest, ACaseWhoseFolderIsGoneIsFoundAsMissingAndCanBeForgotten) {
  tmp.mkdir("Levi Case");
  make_pdf("Levi Case/brief.pdf");
  const QString gone = service().open_folder(tmp.file("Levi Case")).workspace.workspace_id();
  service().sync_folder_documents_to_case(gone);
  tmp.mkdir("Cohen Case");
  service().open_folder(tmp.file("Cohen Case"));
  // Deleted only after the case was registered, so its record outlives its folder. The Cohen
  // folder stays and is the one case the browse list shows.
  ASSERT_TRUE(QDir(tmp.file("Levi Case")).removeRecursively());
  HomeWindow* w = new_window();
  sw::WorkContextEntry entry;
  entry.kind = sw::WORK_CONTEXT_KIND_CASE;
  entry.case_id = gone;
  entry.label = "Levi Case";
  w->case_side()->bridge()->work_context_store().save_last(entry);

  // Queued before the finder runs, because the question comes up inside the dialog's own callback,
  // when remove_case is called.
  prompter.answer(platform::StdButton::Yes);  // the removal question
  prompter.answer_dialog(QDialog::Rejected, [&](QObject* o) {
    auto* d = qobject_cast<CaseFindDialog*>(o);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->cases_list->count(), 1) << "the browse list leaves the missing case out";
    // Unlike the browse list, a search does return the missing case, marked as such; that is the
    // way to reach it for removal.
    d->query_edit->setText("Levi");
    d->run_search();
    ASSERT_EQ(d->cases_list->count(), 1);
    auto* label = d->cases_list->itemWidget(d->cases_list->item(0))->findChild<QLabel*>("caseFindRowLabel");
    EXPECT_TRUE(label->text().contains("folder missing")) << label->text().toStdString();
    d->remove_case(gone);
    // Zero and not one, because the query "Levi" still applies and Cohen does not match it.
    EXPECT_EQ(d->cases_list->count(), 0);
  });
  w->case_side()->home().show_case_find_dialog();
  EXPECT_TRUE(service().search_cases("Levi").isEmpty());
  // The case was also the last work context, so forgetting it must clear that entry too, or
  // Continue would point to a case that is gone.
  EXPECT_EQ(w->case_side()->bridge()->work_context_store().load_last(), std::nullopt);
  EXPECT_EQ(shown(w), QString());
}

TEST_F(HomeWiringTest, ImportingCasesFromTheFinderListsThemAtOnce) {
  tmp.mkdir("Office/Levi");
  tmp.mkdir("Office/Cohen");
  // Starts at -1, so a callback that never ran differs from a list that stayed empty.
  int listed_after_import = -1;
  prompter.answer_dialog(QDialog::Rejected, [&](QObject* o) {
    auto* d = qobject_cast<CaseFindDialog*>(o);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->cases_list->count(), 0);
    d->on_import_cases_clicked();
    // Read while the finder is still open: the import dialog runs inside the call above, and its
    // cases must be listed when that call returns.
    listed_after_import = d->cases_list->count();
  });
  // Queued second, because the finder opens first and the import dialog opens from within it.
  prompter.answer_dialog(QDialog::Accepted, [&](QObject* o) {
    auto* importer = qobject_cast<ImportCasesFromFolderDialog*>(o);
    ASSERT_NE(importer, nullptr);
    importer->set_container(tmp.file("Office"));
    importer->select_all();
    importer->register_cases();
  });
  prompter.answer(platform::StdButton::Yes);  // register both folders
  new_window()->case_side()->home().show_case_find_dialog();
  EXPECT_EQ(listed_after_import, 2);
  EXPECT_EQ(service().list_cases_for_finder().size(), 2);
}

TEST_F(HomeWiringTest, FinderFileOpensHereAndMakesItsCaseActive) {
  const QString doc = make_pdf("brief.pdf");
  const QString case_id = new_case("Levi v. Acme");
  link(case_id, doc);
  HomeWindow* w = new_window();
  // With both a case and a file given and case_only left false, the window opens that file
  // directly and leaves the chooser alone.
  finder_returns(case_id, doc);
  w->case_side()->home().show_case_find_dialog();
  drain();
  EXPECT_EQ(shown(w), doc);
  EXPECT_EQ(active(w), case_id);
}

TEST_F(HomeWiringTest, AChosenFileThatNoLongerExistsWarnsWithTheDialogsTitle) {
  const QString doc = make_pdf("gone.pdf");
  const QString case_id = new_case("Levi v. Acme");
  // Taken before the file is deleted; the search flow below names the document only by this
  // fingerprint.
  const QString fingerprint = link(case_id, doc);
  ASSERT_TRUE(QFile::remove(doc));
  struct Row {
    const char* flow;
    QString title;
  };
  for (const Row& row : {Row{"finder", "Find Case"}, Row{"search", "Search file names & PDF text"}}) {
    SCOPED_TRACE(row.flow);
    // A new window for each flow, so what the finder leaves behind cannot hide a result of the
    // search.
    HomeWindow* w = new_window();
    if (QString(row.flow) == "finder") {
      finder_returns(case_id, doc);
      w->case_side()->home().show_case_find_dialog();
    } else {
      search_returns(fingerprint, case_id);
      w->case_side()->home().show_search_dialog();
    }
    const platform::MessageRequest box = prompter.last_message();
    EXPECT_EQ(box.icon, platform::MessageIcon::Warning);
    EXPECT_EQ(box.title, row.title);
    EXPECT_EQ(box.text, w->t("WS deadline file missing"));
    EXPECT_EQ(shown(w), QString());
    // The case must not become active either: a window without the file would otherwise be left
    // inside its case.
    EXPECT_EQ(active(w), std::nullopt);
  }
}

TEST_F(HomeWiringTest, ASearchHitOpensWithinItsCaseOnlyWhenItReplacesTheShownDocument) {
  const QString hit = make_pdf("hit.pdf");
  const QString before = make_pdf("before.pdf");
  const QString case_id = new_case("Levi v. Acme");
  const QString other_case = new_case("Cohen");
  const QString fingerprint = link(case_id, hit);
  const QString image = tmp.file("scan.png");
  QImage pixels(40, 30, QImage::Format_RGB32);
  pixels.fill(Qt::darkGreen);
  ASSERT_TRUE(pixels.save(image));
  // The image belongs to the same case as the PDF, so the last row differs from the first only in
  // the kind of file.
  const QString image_fingerprint = link(case_id, image);
  struct Row {
    const char* name;
    QString hit_fingerprint;
    bool hit_has_case;
    bool unsaved_then_cancel;
    QString expect_shown;
    std::optional<QString> expect_active;
    bool expect_suppress;
  };
  // The case changes only in the first row, where the hit comes with a case and replaces
  // before.pdf. A hit without a case leaves other_case active, and a cancelled question or an
  // image leaves the document and the case as they were.
  const Row rows[] = {
      {"hit with its case", fingerprint, true, false, hit, case_id, true},
      {"hit without a case", fingerprint, false, false, hit, other_case, false},
      {"unsaved question cancelled", fingerprint, true, true, before, other_case, false},
      {"image hit only previewed", image_fingerprint, true, false, before, other_case, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HomeWindow* w = new_window();
    ASSERT_TRUE(w->open_document_path(before));
    drain();
    // Starts in another case, so a switch that happens, or one that should not, can be seen.
    w->case_side()->bridge()->set_active_workspace_id(other_case);
    if (row.unsaved_then_cancel) {
      w->document_pane()->pdf_controller()->set_changed(true);
      prompter.answer_custom(2);  // Cancel
    }
    // The prompter keeps its messages across the rows, so only the growth from here on counts: one
    // box for the cancelled question, none otherwise.
    const size_t boxes = prompter.messages().size();
    search_returns(row.hit_fingerprint, row.hit_has_case ? std::optional<QString>(case_id) : std::nullopt);
    w->case_side()->home().show_search_dialog();
    // The flag is for the bridge's decision on the next turn, which also clears it.
    EXPECT_EQ(w->case_side_host()->ownership_prompt_suppressed(), row.expect_suppress);
    drain();
    EXPECT_FALSE(w->case_side_host()->ownership_prompt_suppressed());
    EXPECT_EQ(shown(w), row.expect_shown);
    EXPECT_EQ(active(w), row.expect_active);
    EXPECT_EQ(prompter.messages().size(), boxes + (row.unsaved_then_cancel ? 1 : 0));
    // Clears the mark, so that closing the window in TearDown finds no unsaved changes to ask
    // about.
    if (row.unsaved_then_cancel) w->document_pane()->pdf_controller()->set_changed(false);
  }
}

TEST_F(HomeWiringTest, TheSearchDialogFindsTheCasesDocumentsAndPunctuationFindsNothing) {
  const QString case_id = new_case("Levi v. Acme");
  const QString fingerprint = link(case_id, make_pdf("contract.pdf"));
  // A second case with a matching name gives the two scopes different results: "contract" finds
  // one document in the active case and two everywhere.
  link(new_case("Cohen"), make_pdf("contract-cohen.pdf"));
  HomeWindow* w = new_window();
  w->case_side()->bridge()->set_active_workspace_id(case_id);

  struct Row {
    QString query;
    bool global;
    int expected;
  };
  // Characters that query languages read as wildcards or quotes must be taken literally. No name
  // or page text here contains one, so a "%" acting as a wildcard would list one or two documents
  // instead of none.
  const Row rows[] = {{"contract", false, 1}, {"contract", true, 2}, {"%", false, 0}, {"%", true, 0},
                      {"_", true, 0},         {"*", true, 0},        {"\"", true, 0}, {"'", true, 0},
                      {"%_*\"'", false, 0},   {"  %  ", true, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query.toStdString() + (row.global ? " everywhere" : " in the case"));
    prompter.answer_dialog(QDialog::Rejected, [&](QObject* o) {
      auto* d = qobject_cast<SearchDialog*>(o);
      ASSERT_NE(d, nullptr);
      d->global_check->setChecked(row.global);
      d->query_edit->setText(row.query);
      d->run_search();
      EXPECT_EQ(d->results_list->count(), row.expected);
      // Only the search within the case has a single hit, so only there is it certain which
      // document the first row stands for.
      if (row.expected == 1) {
        d->results_list->setCurrentRow(0);
        ASSERT_TRUE(d->apply_selection(d->results_list->currentItem()));
        EXPECT_EQ(d->selected_path, fingerprint);
        EXPECT_EQ(d->selected_workspace_id, case_id);
      }
    });
    w->case_side()->home().show_search_dialog();
    // Sends the raw query straight to the service as well, so a check made by the dialog cannot
    // hide a query that would throw there.
    EXPECT_NO_THROW(service().search_all(row.query));
  }
  EXPECT_TRUE(prompter.messages().empty());
}

TEST_F(HomeWiringTest, OpeningACaseFromASearch) {
  const QString empty_case = new_case("Empty");
  const QString doc = make_pdf("brief.pdf");
  const QString full_case = new_case("Full");
  link(full_case, doc);
  // The expected warning is empty where no box may appear. The unknown id is 32 times "f", which
  // belongs to no case made here, and it must leave the window without a document and without an
  // active case.
  struct Row {
    const char* name;
    QString case_id;
    bool open_document;
    QString expect_shown;
    std::optional<QString> expect_active;
    QString expect_status;
    QString expect_warning;
  };
  const Row rows[] = {
      {"case with a document", full_case, true, doc, full_case, "", ""},
      {"case without an openable file", empty_case, true, "", empty_case,
       "Case opened — no linked document yet.", ""},
      {"no document wanted (the case tabs load their own)", full_case, false, "", full_case, "", ""},
      {"unknown case", QString(32, 'f'), true, "", std::nullopt, "", "Could not open the case."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets a fresh window, so the document, the active case and the status text all start
    // out empty.
    HomeWindow* w = new_window();
    const size_t boxes = prompter.messages().size();
    // With open_document false the case still becomes active but nothing is loaded, and no status
    // message claims that a document is lacking.
    w->case_side()->home().open_case_from_search(row.case_id, row.open_document, false);
    drain();
    EXPECT_EQ(shown(w), row.expect_shown);
    EXPECT_EQ(active(w), row.expect_active);
    EXPECT_EQ(w->statusBar()->currentMessage(), row.expect_status);
    if (row.expect_warning.isEmpty()) {
      EXPECT_EQ(prompter.messages().size(), boxes);
    } else {
      EXPECT_EQ(prompter.last_message().title, "Find Case");
      EXPECT_EQ(prompter.last_message().text, row.expect_warning);
    }
  }
}

TEST_F(HomeWiringTest, ForgettingTheLastWorkContextsCaseClearsContinueAndKeepsTheOthers) {
  const QString gone = new_case("Levi");
  const QString kept = new_case("Cohen");
  HomeWindow* w = new_window();
  sw::WorkContextStore& store = w->case_side()->bridge()->work_context_store();
  const auto case_entry = [](const QString& id, const QString& label) {
    sw::WorkContextEntry e;
    e.kind = sw::WORK_CONTEXT_KIND_CASE;
    e.case_id = id;
    e.label = label;
    return e;
  };
  sw::WorkContextEntry document;
  document.kind = sw::WORK_CONTEXT_KIND_DOCUMENT;
  document.label = "memo.pdf";
  document.document_path = make_pdf("memo.pdf");
  // The order matters: the entry saved last is the one Continue offers, so Levi goes in last and
  // the other two stay behind it.
  store.save_last(case_entry(kept, "Cohen"));
  store.save_last(document);
  store.save_last(case_entry(gone, "Levi"));

  EXPECT_FALSE(w->case_side()->home().forget_case_from_finder(QString(32, 'f')));  // refused: nothing changes
  EXPECT_EQ(store.list_recent().size(), 3);

  ASSERT_TRUE(w->case_side()->home().forget_case_from_finder(gone));
  // The last entry is cleared, not replaced by the next one: memo.pdf still exists and could be
  // opened, yet Continue must not offer it.
  EXPECT_EQ(store.load_last(), std::nullopt);
  QStringList labels;
  for (const sw::WorkContextEntry& e : store.list_recent()) labels << e.label;
  // Newest first, so memo.pdf comes before Cohen, which was saved earlier.
  EXPECT_EQ(labels, QStringList({"memo.pdf", "Cohen"}));
  // The page is checked only after a refresh, which fills it again from the store.
  w->case_side()->home().home_controller()->refresh();
  EXPECT_TRUE(w->case_side()->home().matter_home()->continue_card->isHidden());
}

TEST_F(HomeWiringTest, VersionHistoryShowsTheDialogOrSaysThereAreNone) {
  const QString case_id = new_case("Levi v. Acme");
  const QString fingerprint = link(case_id, make_pdf("brief.pdf"));
  HomeWindow* w = new_window();
  w->case_side()->bridge()->set_active_workspace_id(case_id);
  // Linking alone already records a first version, which is the single row expected in the dialog.
  ASSERT_EQ(service().list_document_versions(case_id, fingerprint).size(), 1);

  // Starts at -1, so a dialog that never opened cannot pass for one with an empty list.
  int rows = -1;
  prompter.answer_dialog(QDialog::Rejected, [&](QObject* o) {
    auto* d = qobject_cast<VersionHistoryDialog*>(o);
    ASSERT_NE(d, nullptr);
    rows = d->versions_list->count();
  });
  w->case_side()->home().show_document_version_history(fingerprint);
  EXPECT_EQ(rows, 1);
  EXPECT_TRUE(prompter.messages().empty());

  // A fingerprint with no versions recorded: a message box appears in place of an empty dialog.
  w->case_side()->home().show_document_version_history(QString(64, 'a'));
  EXPECT_EQ(prompter.last_message().title, "Version History");
  EXPECT_EQ(prompter.last_message().text, "No versions recorded for this document yet.");
}

TEST_F(HomeWiringTest, LifecycleStatusOfTheActiveCasesDocument) {
  const QString case_id = new_case("Levi v. Acme");
  const QString fingerprint = link(case_id, make_pdf("brief.pdf"));
  HomeWindow* w = new_window();
  w->case_side()->home().set_case_document_lifecycle(fingerprint, "filed");  // no active case: nothing changes
  EXPECT_EQ(service().get_document_lifecycle(case_id, fingerprint), "draft");

  // The call names only the document, so the case comes from the bridge; from here on the same
  // call takes effect.
  w->case_side()->bridge()->set_active_workspace_id(case_id);
  w->case_side()->home().set_case_document_lifecycle(fingerprint, "filed");
  EXPECT_EQ(service().get_document_lifecycle(case_id, fingerprint), "filed");
  // A status the service refuses is reported, never thrown out of the menu's slot.
  EXPECT_NO_THROW(w->case_side()->home().set_case_document_lifecycle(fingerprint, "misfiled"));
  // The refused status must leave the stored one as it was, not set it back to "draft".
  EXPECT_EQ(service().get_document_lifecycle(case_id, fingerprint), "filed");
}

}  // namespace
