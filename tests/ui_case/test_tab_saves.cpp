// Saves of documents that reach the window through its case tabs: switched
// back to, saved in the background at a tab's close, at the window's close or
// at quit, saved under a new name. Whatever the route, the case that holds the
// file ends with one link for it, on the digest the file now has, and the
// case's page tags follow the pages the saved file has.
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QThreadPool>

#include "bridge_fixture.h"
#include "controllers/case_session_controller.h"
#include "controllers/document/document_session_controller.h"
#include "controllers/pdf/page_undo_stack.h"
#include "controllers/window/window_lifecycle_controller.h"
#include "core/app/window/document_pane.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/integration/tag_overlay_controller.h"
#include "smart_workspace/integration/workspace_panel_controller.h"
#include "smart_workspace/presentation/views/panel/documents_tree_widget.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"
#include "support/event_loop.h"
#include "support/tolvan_docs_app_probe.h"
#include "support/workspace_panel_probe.h"

using namespace bridgetest;

namespace {

enum Answer { kSave = 0, kDiscard = 1, kCancel = 2 };

class TabSavesTest : public BridgeTest {
 protected:
  // A PDF of several pages, each saying its label; its digest is its own.
  QString make_pages(const QString& relative, int pages) {
    const QString path = docs.file(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    testpdf::PdfBuilder builder;
    for (int i = 1; i <= pages; ++i) builder.labelled_page(QString("%1 page %2").arg(relative).arg(i));
    builder.write(path);
    return path;
  }
  QString digest_of(TolvanDocsApp* w, const QString& path) {
    return service(w).register_document(path).fingerprint_value();
  }
  // The case's links as "name=digest", sorted and joined by blanks.
  std::string links(TolvanDocsApp* w, const QString& case_id) {
    QStringList out;
    for (const sw::WorkspaceDocument& d : service(w).load_snapshot(case_id).documents)
      out << d.display_name + "=" + d.document_fingerprint;
    out.sort();
    return out.join(' ').toStdString();
  }
  static std::string link(const QString& name, const QString& digest) {
    return (name + "=" + digest).toStdString();
  }
  // The case's tags as "name@page", sorted and joined by blanks.
  std::string tags(TolvanDocsApp* w, const QString& case_id) {
    QStringList out;
    for (const sw::Tag& t : service(w).load_snapshot(case_id).tags)
      out << QString("%1@%2").arg(t.name).arg(t.page_number);
    out.sort();
    return out.join(' ').toStdString();
  }
  static CaseSessionController* tabs(TolvanDocsApp* w) { return w->case_tabs(); }
  static QString tab_id(TolvanDocsApp* w, const QString& title) {
    for (const CaseSession& s : tabs(w)->sessions())
      if (s.title == title) return s.tab_id;
    ADD_FAILURE() << "no tab " << title.toStdString();
    return {};
  }
  static std::shared_ptr<ParkedDocumentSession> parked(TolvanDocsApp* w, const QString& title) {
    for (const CaseSession& s : tabs(w)->sessions())
      if (s.title == title) return s.parked;
    return nullptr;
  }

  // Case X holds A (opened first, within X); case Y holds B (opened through the tabs).
  struct Setup {
    TolvanDocsApp* w;
    QString x, y, a, b;
  };
  // Each call its own folders: the cases of a table's rows share one database.
  Setup two_cases(int a_pages = 1) {
    TolvanDocsApp* w = new_window();
    manage(w);
    const QString n = QString::number(++made_);
    Setup s{w, make_case(w, "X" + n), make_case(w, "Y" + n), make_pages("X" + n + "/A.pdf", a_pages),
            make_pdf("Y" + n + "/B.pdf")};
    open(w, s.a);
    EXPECT_EQ(bridge(w).active_workspace_id(), s.x);
    return s;
  }
  int made_ = 0;
  void open_b_through_tabs(const Setup& s) {
    tabs(s.w)->open_case(s.y, s.b);
    drain();
    EXPECT_EQ(shown(s.w), s.b);
    EXPECT_EQ(bridge(s.w).active_workspace_id(), s.y);
  }
};

}  // namespace

TEST_F(TabSavesTest, EveryRouteOfASaveLeavesOneLinkPerFileOnItsNewDigest) {
  struct Route {
    const char* name;
    // Edits A and has it saved, by this route, with B opened through the tabs.
    std::function<void(const Setup&)> save;
  };
  const Route routes[] = {
      {"switched back, then saved",
       [this](const Setup& s) {
         open_b_through_tabs(s);
         tabs(s.w)->activate_tab(tab_id(s.w, "A.pdf"));
         drain();
         ASSERT_EQ(shown(s.w), s.a);
         s.w->document_pane()->add_predefined_text("Placed note");
         ASSERT_TRUE(s.w->save_pdf());
       }},
      {"in the background, at its tab's close",
       [this](const Setup& s) {
         s.w->document_pane()->add_predefined_text("Placed note");
         open_b_through_tabs(s);
         prompter.answer_custom(kSave);
         tabs(s.w)->close_tab(tab_id(s.w, "A.pdf"));
       }},
      {"in the background, at the window's close",
       [this](const Setup& s) {
         s.w->document_pane()->add_predefined_text("Placed note");
         open_b_through_tabs(s);
         WindowLifecycleController lifecycle(manager.get());
         prompter.answer_custom(kSave);
         ASSERT_TRUE(lifecycle.settle_unsaved_documents(s.w));
       }},
      {"in the background, at quit",
       [this](const Setup& s) {
         s.w->document_pane()->add_predefined_text("Placed note");
         open_b_through_tabs(s);
         WindowLifecycleController lifecycle(manager.get());
         lifecycle.quit_application = [] {};
         prompter.answer_custom(kSave);
         ASSERT_TRUE(lifecycle.request_quit());
       }},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    const Setup s = two_cases();
    const QString b_digest = digest_of(s.w, s.b);
    const QString a_before = digest_of(s.w, s.a);
    route.save(s);
    drain();
    const QString a_after = digest_of(s.w, s.a);
    ASSERT_NE(a_after, a_before) << "the edit reached the file";
    EXPECT_EQ(links(s.w, s.x), link("A.pdf", a_after));
    EXPECT_EQ(links(s.w, s.y), link("B.pdf", b_digest));
    EXPECT_EQ(ui_of(s.w).settings().recent_files.value(0), s.a) << "the saved file is the most recent";
    // The next open of the saved file finds it in its case: nothing linked twice.
    TolvanDocsApp* other = new_window();
    open(other, s.a);
    EXPECT_EQ(bridge(other).active_workspace_id(), s.x);
    EXPECT_EQ(links(s.w, s.x), link("A.pdf", a_after));
    windows.clear();
    manager.reset();
    drain();
  }
}

TEST_F(TabSavesTest, AParkedDocumentSavedUnderANewNameTakesItsCaseAndItsTabAlong) {
  const Setup s = two_cases();
  s.w->document_pane()->add_predefined_text("Placed note");
  open_b_through_tabs(s);
  // Moved away while in the background: the save asks where to write it.
  const QString moved = QFileInfo(s.a).dir().filePath("A-moved.pdf");
  ASSERT_TRUE(QFile::rename(s.a, moved));
  const QString renamed = QFileInfo(s.a).dir().filePath("A-final.pdf");
  prompter.answer_path(renamed);
  std::shared_ptr<ParkedDocumentSession> record = parked(s.w, "A.pdf");
  ASSERT_TRUE(record);
  ASSERT_TRUE(s.w->document_sessions()->save_parked_session(*record));

  // The renamed file stays in the case's folder with the old bytes: the folder's
  // sync links it as a file of its own whenever it runs, which the machine's load
  // decides. What counts is the saved document's one link.
  const std::string other = " " + link("A-moved.pdf", digest_of(s.w, moved));
  const auto saved_links = [&] {
    std::string now = links(s.w, s.x);
    if (const auto at = now.find(other); at != std::string::npos) now.erase(at, other.size());
    return now;
  };
  EXPECT_EQ(record->pdf_controller->original_file_path(), renamed) << "the document is the new file now";
  EXPECT_EQ(tabs(s.w)->find_by_document(renamed)->title, "A-final.pdf");
  EXPECT_EQ(saved_links(), link("A-final.pdf", digest_of(s.w, renamed)));
  EXPECT_EQ(ui_of(s.w).settings().recent_files.value(0), renamed);
  EXPECT_EQ(shown(s.w), s.b) << "the shown document is not touched";
  EXPECT_EQ(bridge(s.w).active_workspace_id(), s.y);

  // Shown again and saved once more: still the one link.
  tabs(s.w)->activate_tab(tab_id(s.w, "A-final.pdf"));
  drain();
  ASSERT_EQ(shown(s.w), renamed);
  s.w->document_pane()->add_predefined_text("Second note");
  ASSERT_TRUE(s.w->save_pdf());
  EXPECT_EQ(saved_links(), link("A-final.pdf", digest_of(s.w, renamed)));
}

TEST_F(TabSavesTest, ACaseDeletedInAnotherWindowBeforeTheBackgroundSaveIsNotRelinked) {
  const Setup s = two_cases();
  s.w->document_pane()->add_predefined_text("Placed note");
  open_b_through_tabs(s);
  TolvanDocsApp* other = new_window();
  ASSERT_TRUE(service(other).forget_case(s.x));

  prompter.answer_custom(kSave);
  tabs(s.w)->close_tab(tab_id(s.w, "A.pdf"));
  EXPECT_FALSE(service(s.w).get_workspace(s.x));
  EXPECT_EQ(pdf::Document::open_file(s.a).page_images(0).size(), 1u) << "the file is written all the same";
  EXPECT_EQ(bridge(s.w).active_workspace_id(), s.y);
}

// The case folder deleted by another program (or left as a link to nothing)
// while its document holds unsaved edits: each way out of the document tells
// the user why the file cannot be written there and offers Save As. Save As
// writes where the user picks and the close or quit goes on; Cancel keeps the
// document with its edits, and nothing brings the folder back.
TEST_F(TabSavesTest, ASaveIntoACaseFolderThatIsGoneOffersSaveAs) {
  struct Route {
    const char* name;
    bool background;  // A parked behind B
    bool as_link;     // tried with the folder left as a link to nothing too
    // Closes A's document this way: true when it went.
    std::function<bool(const Setup&)> close;
  };
  const auto quit = [this](const Setup&) {
    WindowLifecycleController lifecycle(manager.get());
    int quits = 0;
    lifecycle.quit_application = [&quits] { ++quits; };
    const bool done = lifecycle.request_quit();
    EXPECT_EQ(quits, done ? 1 : 0);
    return done;
  };
  const auto close_tab = [](const Setup& s) {
    const qsizetype before = tabs(s.w)->sessions().size();
    tabs(s.w)->close_tab(tab_id(s.w, "A.pdf"));
    return tabs(s.w)->sessions().size() == before - 1;
  };
  const Route routes[] = {
      {"shown, at quit", false, true, quit},
      {"shown, at the window's close", false, false,
       [](const Setup& s) { return WindowLifecycleController::settle_unsaved_documents(s.w); }},
      {"shown, at its tab's close", false, false, close_tab},
      {"in the background, at quit", true, false, quit},
      {"in the background, at its tab's close", true, true, close_tab},
  };
  int n = 0;
  for (const bool dangling_link : {false, true}) {
    for (const Route& route : routes) {
      if (dangling_link && !route.as_link) continue;
      for (const bool save_as : {true, false}) {
        SCOPED_TRACE(std::string(route.name) + (dangling_link ? ", a link to nothing" : ", deleted") +
                     (save_as ? ", Save As" : ", Cancel"));
        const Setup s = two_cases();
        s.w->document_pane()->add_predefined_text("Placed note");
        if (route.background) open_b_through_tabs(s);
        const QString folder = QFileInfo(s.a).absolutePath();
        ASSERT_TRUE(QDir(folder).removeRecursively());
        if (dangling_link) {
          ASSERT_TRUE(QFile::link(docs.file("nowhere"), folder));
        }
        const QString picked = docs.file(QString("picked%1.pdf").arg(++n));
        const size_t asked_before = prompter.messages().size();
        prompter.answer_custom(kSave);
        if (save_as) {
          prompter.answer_custom(0);
          prompter.answer_path(picked);
        } else {
          prompter.answer(platform::StdButton::Cancel);
        }

        EXPECT_EQ(route.close(s), save_as);
        drain();
        bool told = false;
        const auto messages = prompter.messages();
        for (size_t i = asked_before; i < messages.size(); ++i) {
          const platform::MessageRequest& m = messages[i];
          if (m.title != s.w->t("Save folder gone title")) continue;
          told = true;
          EXPECT_EQ(m.text,
                    s.w->t("Save folder gone text").replace("{file}", "A.pdf").replace("{folder}", folder));
          ASSERT_EQ(m.custom_buttons.size(), 1u);
          EXPECT_EQ(m.custom_buttons[0].text, s.w->t("Save As"));
        }
        EXPECT_TRUE(told);
        EXPECT_TRUE(prompter.all_answers_used());
        EXPECT_FALSE(QFileInfo(folder).isDir()) << "the folder is not made again";
        EXPECT_EQ(QFileInfo(folder).isSymLink(), dangling_link);
        if (save_as) {
          EXPECT_EQ(pdf::Document::open_file(picked).page_images(0).size(), 1u)
              << "the note is in the picked file";
        } else {
          EXPECT_FALSE(QFileInfo::exists(picked));
          const bool kept = route.background ? parked(s.w, "A.pdf") && parked(s.w, "A.pdf")->has_changes()
                                             : s.w->document_pane()->pdf_controller()->has_changes();
          EXPECT_TRUE(kept) << "the edits stay";
        }
        windows.clear();
        manager.reset();
        drain();
      }
    }
  }
}

TEST_F(TabSavesTest, PageTagsFollowThePagesTheSavedFileHas) {
  const Setup s = two_cases(4);
  for (int page = 1; page <= 4; ++page) service(s.w).add_tag(s.x, QString("t%1").arg(page), page);
  const std::string untouched = "t1@1 t2@2 t3@3 t4@4";

  prompter.answer(platform::StdButton::Yes);
  s.w->document_pane()->delete_page(0);       // 2 3 4
  s.w->document_pane()->reorder_pages(2, 0);  // 4 2 3
  EXPECT_EQ(tags(s.w, s.x), untouched) << "nothing changes before the file does";
  s.w->document_pane()->undo_page_change();  // 2 3 4
  s.w->document_pane()->redo_page_change();  // 4 2 3
  s.w->document_pane()->undo_page_change();  // 2 3 4
  EXPECT_EQ(tags(s.w, s.x), untouched);
  ASSERT_TRUE(s.w->save_pdf());
  EXPECT_EQ(tags(s.w, s.x), "t2@1 t3@2 t4@3") << "page 1 went with its tag";

  // Undone after the save: the saved file's pages move back behind the page that returns.
  s.w->document_pane()->undo_page_change();  // 1 2 3 4 again
  ASSERT_EQ(s.w->document_pane()->pdf_controller()->page_count(), 4);
  ASSERT_TRUE(s.w->save_pdf());
  EXPECT_EQ(tags(s.w, s.x), "t2@2 t3@3 t4@4");

  // A page change given up ("Don't Save") leaves the tags where they are.
  s.w->document_pane()->reorder_pages(3, 0);
  prompter.answer_custom(kDiscard);
  ASSERT_TRUE(s.w->open_document_path(s.b, true));
  drain();
  EXPECT_EQ(shown(s.w), s.b);
  EXPECT_EQ(tags(s.w, s.x), "t2@2 t3@3 t4@4");
}

namespace {

// Where each badge sits: "name@shown page" (1-based), sorted.
std::string badges(TolvanDocsApp* w) {
  TagOverlayController* overlay = w->case_side()->panel().tag_overlay();
  QStringList out;
  if (!overlay) return "no overlay";
  const PagePlaces& pages = w->document_pane()->page_items;
  for (const QString& id : overlay->marker_ids()) {
    TagMarkerItem* badge = overlay->marker(id);
    int shown = 0;
    for (int i = 0; i < pages.size(); ++i)
      if (pages[i].rect == badge->page_rect()) shown = i + 1;
    out << QString("%1@%2").arg(badge->name()).arg(shown);
  }
  out.sort();
  return out.join(' ').toStdString();
}

// The panel's Tags list as "name@page", sorted, and its section title.
std::string listed(TolvanDocsApp* w, bool with_title = true) {
  WorkspacePanel* panel = w->case_side()->panel().workspace_panel();
  QStringList out;
  for (int row = 0; row < ui_of(panel).tags_list()->count(); ++row) {
    const QListWidgetItem* item = ui_of(panel).tags_list()->item(row);
    const QString name = item->text().section(QString::fromUtf8(" — "), 0, 0).section(' ', 1, -1);
    out << QString("%1@%2").arg(name).arg(item->data(Qt::UserRole + 1).toInt());
  }
  out.sort();
  if (with_title) out << ui_of(panel).section_buttons().value("tags")->text();
  return out.join(' ').toStdString();
}

}  // namespace

// Tags name the saved file's pages; while page changes are not saved the badges
// sit on the pages the user sees, a tag added goes to the page it was added on,
// and after the save every tag is on the page the user saw it on.
TEST_F(TabSavesTest, TagsDuringUnsavedPageChangesSitOnThePagesShownAndSurviveTheSave) {
  struct Row {
    const char* label;
    std::function<void(const Setup&)> change;
    int tag_on;         // the shown page (0-based) the new tag is added on
    std::string shown;  // badges before the save
    std::string saved;  // tags after the save
  };
  const auto insert_one = [this](const Setup& s) {
    const QString extra = make_pages("extra" + QString::number(++made_) + ".pdf", 1);
    s.w->document_pane()->handle_files_dropped({extra}, 0);
  };
  const auto yes = [this] { prompter.answer(platform::StdButton::Yes); };
  const Row rows[] = {
      {"first page deleted",
       [yes](const Setup& s) {
         yes();
         s.w->document_pane()->delete_page(0);
       },
       0, "new@1 t2@1 t3@2 t4@3", "new@1 t2@1 t3@2 t4@3"},
      {"last page moved first", [](const Setup& s) { s.w->document_pane()->reorder_pages(3, 0); }, 0,
       "new@1 t1@2 t2@3 t3@4 t4@1", "new@1 t1@2 t2@3 t3@4 t4@1"},
      {"a page inserted first", insert_one, 1, "new@2 t1@2 t2@3 t3@4 t4@5", "new@2 t1@2 t2@3 t3@4 t4@5"},
      {"deleted, undone, redone",
       [yes](const Setup& s) {
         yes();
         s.w->document_pane()->delete_page(1);
         s.w->document_pane()->undo_page_change();
         s.w->document_pane()->redo_page_change();
       },
       1, "new@2 t1@1 t3@2 t4@3", "new@2 t1@1 t3@2 t4@3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const Setup s = two_cases(4);
    WorkspacePanelController* panel = s.w->case_side()->panel().panel_controller();
    ASSERT_NE(panel, nullptr);
    panel->bind_snapshot(service(s.w).load_snapshot(s.x));
    for (int page = 1; page <= 4; ++page) {
      s.w->document_pane()->page_view_controller()->scroll_to_page(page - 1, false, true);
      panel->tags().on_add_tag(QString("t%1").arg(page));
    }
    ASSERT_EQ(tags(s.w, s.x), "t1@1 t2@2 t3@3 t4@4");
    row.change(s);
    s.w->document_pane()->page_view_controller()->scroll_to_page(row.tag_on, false, true);
    panel->tags().on_add_tag("new");
    drain();
    EXPECT_EQ(badges(s.w), row.shown);
    EXPECT_EQ(listed(s.w, false), row.shown) << "the Tags list names the pages shown";
    ASSERT_TRUE(s.w->save_pdf());
    drain();
    EXPECT_EQ(tags(s.w, s.x), row.saved);
    // The folder sync after the save moves the file's link; its end draws the badges.
    testsupport::wait_until([&] { return badges(s.w) == row.saved; }, 10000);
    EXPECT_EQ(badges(s.w), row.saved);
    EXPECT_EQ(listed(s.w, false), row.saved);
  }
}

// A page added since the last save has no page in the file yet: no tag is
// stored for it (it would land on another page).
TEST_F(TabSavesTest, NoTagGoesOnAPageAddedSinceTheSave) {
  const Setup s = two_cases(2);
  WorkspacePanelController* panel = s.w->case_side()->panel().panel_controller();
  ASSERT_NE(panel, nullptr);
  panel->bind_snapshot(service(s.w).load_snapshot(s.x));
  s.w->document_pane()->handle_files_dropped({make_pages("extra.pdf", 1)}, 0);
  ASSERT_EQ(s.w->document_pane()->pdf_controller()->page_count(), 3);
  s.w->document_pane()->page_view_controller()->scroll_to_page(0, false, true);
  panel->tags().on_add_tag("new");
  EXPECT_EQ(tags(s.w, s.x), "");
  s.w->document_pane()->page_view_controller()->scroll_to_page(1, false, true);
  panel->tags().on_add_tag("new");
  EXPECT_EQ(tags(s.w, s.x), "new@1");
}

// A tag is placed on one document: another document of the case does not show
// it, and a saved page change there leaves it where it is.
TEST_F(TabSavesTest, ATagShowsAndMovesOnlyWithTheDocumentItWasPlacedOn) {
  const Setup s = two_cases(3);
  const QString second = make_pages(QFileInfo(s.a).dir().dirName() + "/A2.pdf", 3);
  service(s.w).sync_folder_documents_to_case(s.x);
  service(s.w).add_tag(s.x, "kept before", 2);  // of no document: shows on both
  WorkspacePanelController* panel = s.w->case_side()->panel().panel_controller();
  ASSERT_NE(panel, nullptr);
  panel->bind_snapshot(service(s.w).load_snapshot(s.x));
  s.w->document_pane()->page_view_controller()->scroll_to_page(0, false, true);
  panel->tags().on_add_tag("on A");
  EXPECT_EQ(badges(s.w), "kept before@2 on A@1");

  open(s.w, second);
  ASSERT_EQ(shown(s.w), second);
  panel->bind_snapshot(service(s.w).load_snapshot(s.x));
  EXPECT_EQ(badges(s.w), "kept before@2");
  s.w->document_pane()->page_view_controller()->scroll_to_page(0, false, true);
  panel->tags().on_add_tag("on A");  // the same name, on the other document's page
  EXPECT_EQ(badges(s.w), "kept before@2 on A@1");
  prompter.answer(platform::StdButton::Yes);
  s.w->document_pane()->delete_page(0);
  ASSERT_TRUE(s.w->save_pdf());
  drain();
  EXPECT_EQ(tags(s.w, s.x), "kept before@1 on A@1") << "A's tag stays; A2's went with its page";

  open(s.w, s.a);
  ASSERT_EQ(shown(s.w), s.a);
  panel->bind_snapshot(service(s.w).load_snapshot(s.x));
  EXPECT_EQ(badges(s.w), "kept before@1 on A@1");
}

// Another program renames the shown document's file: once the window follows the
// file, the Tags list and the page badges still show the document's tags.
TEST_F(TabSavesTest, TheShownDocumentsTagsStayWhenAnotherProgramRenamesItsFile) {
  const Setup s = two_cases(3);
  WorkspacePanelController* panel = s.w->case_side()->panel().panel_controller();
  ASSERT_NE(panel, nullptr);
  tabs(s.w)->open_case(s.x, s.a);
  drain();
  panel->bind_snapshot(service(s.w).load_snapshot(s.x));
  s.w->document_pane()->page_view_controller()->scroll_to_page(1, false, true);
  panel->tags().on_add_tag("on A");
  ASSERT_EQ(listed(s.w), "on A@2 Tags · 1");
  ASSERT_EQ(badges(s.w), "on A@2");

  const QString renamed = QFileInfo(s.a).dir().filePath("A renamed.pdf");
  ASSERT_TRUE(QFile::rename(s.a, renamed));
  drain();  // the folder's watch reports it
  panel->folders().sync_after_external_folder_change();
  testsupport::wait_until(
      [&] {
        drain();
        QThreadPool::globalInstance()->waitForDone();
        drain();
        return shown(s.w) == renamed && !panel->folders().folder_sync_running();
      },
      20000);
  ASSERT_EQ(shown(s.w), renamed);
  drain();
  EXPECT_EQ(listed(s.w), "on A@2 Tags · 1");
  EXPECT_EQ(badges(s.w), "on A@2");
}

// The panel lists the tags of the document shown, as the badges do, whether it
// came by a new binding or by a tab; "Go to page" on another document's tag
// leaves the shown document where it is.
TEST_F(TabSavesTest, ThePanelListsTheShownDocumentsTagsAndJumpsOnlyWithinIt) {
  const Setup s = two_cases(3);
  const QString second = make_pages(QFileInfo(s.a).dir().dirName() + "/A2.pdf", 3);
  service(s.w).sync_folder_documents_to_case(s.x);
  service(s.w).add_tag(s.x, "kept before", 2);
  WorkspacePanelController* panel = s.w->case_side()->panel().panel_controller();
  ASSERT_NE(panel, nullptr);
  tabs(s.w)->open_case(s.x, s.a);
  drain();
  panel->bind_snapshot(service(s.w).load_snapshot(s.x));
  s.w->document_pane()->page_view_controller()->scroll_to_page(2, false, true);
  EXPECT_EQ(s.w->case_side()->panel().workspace_panel()->tags_section()->current_page_number(), 3) << "the page in view is named";
  panel->tags().on_add_tag("on A");
  EXPECT_EQ(listed(s.w), "kept before@2 on A@3 Tags · 2");
  QString of_a;
  for (const sw::Tag& t : service(s.w).load_snapshot(s.x).tags)
    if (t.name == "on A") of_a = t.tag_id;
  ASSERT_FALSE(of_a.isEmpty());

  tabs(s.w)->open_case(s.x, second);
  drain();
  ASSERT_EQ(shown(s.w), second);
  panel->bind_snapshot(service(s.w).load_snapshot(s.x));
  EXPECT_EQ(listed(s.w), "kept before@2 Tags · 1");
  s.w->document_pane()->page_view_controller()->scroll_to_page(0, false, true);
  drain();
  const int top = s.w->document_pane()->view()->verticalScrollBar()->value();
  panel->tags().on_navigate_tag(of_a);
  drain();
  EXPECT_EQ(s.w->document_pane()->view()->verticalScrollBar()->value(), top) << "A's page 3 shown in A2";

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    tabs(s.w)->activate_tab(tab_id(s.w, "A.pdf"));
    drain();
    ASSERT_EQ(shown(s.w), s.a);
    EXPECT_EQ(listed(s.w), "kept before@2 on A@3 Tags · 2");
    tabs(s.w)->activate_tab(tab_id(s.w, "A2.pdf"));
    drain();
    ASSERT_EQ(shown(s.w), second);
    EXPECT_EQ(listed(s.w), "kept before@2 Tags · 1");
  }
}

// Switching between tabs of two cases shows each document with its own case's
// badges, however often the tabs change.
TEST_F(TabSavesTest, EveryTabShownAgainShowsItsOwnCasesBadges) {
  const Setup s = two_cases();
  service(s.w).add_tag(s.x, "of X", 1);
  service(s.w).add_tag(s.y, "of Y", 1);
  open_b_through_tabs(s);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    tabs(s.w)->activate_tab(tab_id(s.w, "A.pdf"));
    drain();
    ASSERT_EQ(shown(s.w), s.a);
    EXPECT_EQ(badges(s.w), "of X@1");
    tabs(s.w)->activate_tab(tab_id(s.w, "B.pdf"));
    drain();
    ASSERT_EQ(shown(s.w), s.b);
    EXPECT_EQ(badges(s.w), "of Y@1");
  }
}

TEST_F(TabSavesTest, APageChangeSavedInTheBackgroundMovesItsCasesTags) {
  const Setup s = two_cases(3);
  for (int page = 1; page <= 3; ++page) service(s.w).add_tag(s.x, QString("t%1").arg(page), page);
  prompter.answer(platform::StdButton::Yes);
  s.w->document_pane()->delete_page(1);
  open_b_through_tabs(s);
  EXPECT_EQ(tags(s.w, s.x), "t1@1 t2@2 t3@3");
  prompter.answer_custom(kSave);
  tabs(s.w)->close_tab(tab_id(s.w, "A.pdf"));
  EXPECT_EQ(tags(s.w, s.x), "t1@1 t3@2");
  EXPECT_EQ(pdf::Document::open_file(s.a).page_count(), 2);
}

TEST_F(TabSavesTest, PageChangesOfADocumentTheCaseDoesNotHoldMoveNoTag) {
  TolvanDocsApp* w = new_window();
  const QString x = make_case(w, "X");
  service(w).add_tag(x, "first", 1);
  service(w).add_tag(x, "second", 2);
  bridge(w).on_folder_opened(docs.file("X"));
  answer_ownership(CaseOwnershipChoice::KEEP_STANDALONE);
  const QString loose = make_pages("loose/S.pdf", 3);
  open(w, loose);
  ASSERT_EQ(bridge(w).active_workspace_id(), x) << "the case stays active beside it";

  prompter.answer(platform::StdButton::Yes);
  w->document_pane()->delete_page(0);
  w->document_pane()->reorder_pages(1, 0);
  EXPECT_EQ(tags(w, x), "first@1 second@2");
  ASSERT_TRUE(w->save_pdf());
  EXPECT_EQ(tags(w, x), "first@1 second@2");
  EXPECT_EQ(pdf::Document::open_file(loose).page_count(), 2);
}

TEST_F(TabSavesTest, TwoWindowsSavingDocumentsOfOneCaseKeepOneLinkEach) {
  const Setup s = two_cases();
  const QString second = make_pages(QFileInfo(s.a).dir().dirName() + "/A2.pdf", 1);
  TolvanDocsApp* other = new_window();
  open(other, second);
  ASSERT_EQ(bridge(other).active_workspace_id(), s.x);
  for (TolvanDocsApp* w : {s.w, other}) {
    w->document_pane()->add_predefined_text("Placed note");
    ASSERT_TRUE(w->save_pdf());
  }
  // The first window saves again after the second one relinked the case.
  s.w->document_pane()->add_predefined_text("Second note");
  ASSERT_TRUE(s.w->save_pdf());
  QStringList expected{QString::fromStdString(link("A.pdf", digest_of(s.w, s.a))),
                       QString::fromStdString(link("A2.pdf", digest_of(s.w, second)))};
  expected.sort();
  EXPECT_EQ(links(s.w, s.x), expected.join(' ').toStdString());
}

// A document opened from the panel's tree into a tab of its own starts on its first
// page, wherever the document shown before was: it started on that one's page.
TEST_F(TabSavesTest, ADocumentOpenedFromThePanelStartsOnItsFirstPage) {
  const Setup s = two_cases(4);
  s.w->show();
  const QString other = make_pages("X" + QString::number(made_) + "/C.pdf", 3);
  service(s.w).sync_folder_documents_to_case(s.x);
  WorkspacePanelController* panel = s.w->case_side()->panel().panel_controller();
  ASSERT_NE(panel, nullptr);
  panel->bind_snapshot(service(s.w).load_snapshot(s.x));
  for (int from : {2, 3}) {
    SCOPED_TRACE(testing::Message() << "from page " << from + 1);
    s.w->case_tabs()->activate_tab(tab_id(s.w, "A.pdf"));
    drain();
    ASSERT_EQ(shown(s.w), s.a);
    s.w->document_pane()->page_view_controller()->scroll_to_page(from, false, true);
    drain();
    ASSERT_EQ(s.w->case_side_host()->shown_page_index(), from);
    if (from == 3) {  // the second time its tab is there: closed first, so it opens afresh
      s.w->case_tabs()->close_tab(tab_id(s.w, "C.pdf"));
      drain();
    }
    panel->opening().open_case_file_path(other, std::nullopt, s.x);
    drain();
    ASSERT_EQ(shown(s.w), other);
    EXPECT_EQ(s.w->case_side_host()->shown_page_index(), 0);
  }
}

// A case document opened from Home (its Recent Files), again after its tab closed,
// or beside a rail the user closed, shows its tags on its pages: with the rail
// closed no case was bound for the badges.
TEST_F(TabSavesTest, ACaseDocumentOpenedWithTheRailClosedShowsItsBadges) {
  struct Row {
    const char* name;
    std::function<void(TolvanDocsApp*, const QString& a)> before;  // what the user did first
  };
  const Row rows[] = {
      {"opened from Home", [](TolvanDocsApp*, const QString&) {}},
      {"its tab closed, opened again",
       [](TolvanDocsApp* w, const QString& a) {
         w->open_document_path(a);
         drain();
         tabs(w)->close_tab(tab_id(w, "A.pdf"));
         drain();
         ASSERT_TRUE(shown(w).isEmpty());
       }},
      {"the rail closed beside another document of the case",
       [this](TolvanDocsApp* w, const QString& a) {
         w->open_document_path(
             make_pdf(QDir(docs.path()).relativeFilePath(QFileInfo(a).path()) + "/other.pdf"));
         drain();
         w->toggle_workspace_panel(false);
         drain();
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TolvanDocsApp* w = new_window();
    manage(w);
    w->show();
    const QString n = QString::number(++made_);
    const QString x = make_case(w, "X" + n);
    const QString a = make_pages("X" + n + "/A.pdf", 2);
    service(w).add_tag(x, "of X", 2);
    row.before(w, a);
    ASSERT_FALSE(ui_of(w).workspace_visible());
    w->open_document_path(a);
    drain();
    ASSERT_EQ(shown(w), a);
    EXPECT_EQ(badges(w), "of X@2");
    EXPECT_FALSE(ui_of(w).workspace_visible()) << "the rail stays as the user left it";
  }
}

// The panel's tree highlights the document its window shows, however it came to be
// shown (a tab opened or switched to, a save), and each window's panel its own one.
TEST_F(TabSavesTest, EachPanelHighlightsTheDocumentItsWindowShows) {
  const Setup s = two_cases();
  s.w->show();
  const QString c = make_pages(QFileInfo(s.a).dir().dirName() + "/C.pdf", 1);
  service(s.w).sync_folder_documents_to_case(s.x);
  // The tree's current row, then the rows marked active.
  auto highlighted = [](TolvanDocsApp* w) {
    QTreeWidget* tree = ui_of(w->case_side()->panel().workspace_panel()).documents_tree();
    QStringList out{tree->currentItem()
                        ? tree->currentItem()->data(0, DocumentsTreeWidget::DOC_BARE_LABEL_ROLE).toString()
                        : QStringLiteral("none")};
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
      if (item->text(0).contains(QStringLiteral("Active")))
        out << item->data(0, DocumentsTreeWidget::DOC_BARE_LABEL_ROLE).toString();
      for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i));
    return out.join(' ').toStdString();
  };
  auto show_folders = [](TolvanDocsApp* w) {
    w->case_side()->panel().panel_controller()->bind_snapshot(
        service(w).load_snapshot(*bridge(w).active_workspace_id()));
    w->case_side()->panel().workspace_panel()->documents()->expand_case_folder_roots();
  };
  show_folders(s.w);
  EXPECT_EQ(highlighted(s.w), "A.pdf A.pdf");

  tabs(s.w)->open_case(s.x, c);
  drain();
  EXPECT_EQ(highlighted(s.w), "C.pdf C.pdf") << "a tab opened";
  tabs(s.w)->activate_tab(tab_id(s.w, "A.pdf"));
  drain();
  EXPECT_EQ(highlighted(s.w), "A.pdf A.pdf") << "a tab switched to";
  s.w->document_pane()->add_predefined_text("Placed note");
  ASSERT_TRUE(s.w->save_pdf());
  drain();
  EXPECT_EQ(highlighted(s.w), "A.pdf A.pdf") << "saved";
  // Renamed by another program: the sync lists the new name, then the window follows it.
  const QString renamed = QFileInfo(s.a).dir().filePath("A renamed.pdf");
  ASSERT_TRUE(QFile::rename(s.a, renamed));
  service(s.w).sync_folder_documents_to_case(s.x);
  s.w->case_side()->panel().workspace_panel()->refresh_documents_from_snapshot(service(s.w).load_snapshot(s.x));
  s.w->case_side()->panel().panel_controller()->files().retarget_open_document_path(s.a, renamed);
  EXPECT_EQ(highlighted(s.w), "A renamed.pdf A renamed.pdf") << "renamed by another program";

  TolvanDocsApp* other = new_window();
  manage(other);
  open(other, c);
  ASSERT_EQ(bridge(other).active_workspace_id(), s.x);
  show_folders(other);
  EXPECT_EQ(highlighted(other), "C.pdf C.pdf") << "the second window";
  EXPECT_EQ(highlighted(s.w), "A renamed.pdf A renamed.pdf") << "the first window";
}
