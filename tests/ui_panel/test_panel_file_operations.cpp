// The panel's file operations on a real case folder with a fake window: renaming,
// moving, deleting files and folders (the open document asked about and closed
// first), adding files, new sub-folders and attaching.
#include <errno.h>
#include <string.h>

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidgetItemIterator>

#include "core/ui/display_text.h"
#include "panel_controller_fixture.h"
#include "smart_workspace/application/case_file_import.h"
#include "smart_workspace/presentation/views/panel/documents_tree_widget.h"
#include "support/workspace_panel_probe.h"
#include "translations/translation_manager.h"

using namespace panel_controller_tests;
using deadline_tests::en;
using platform::StdButton;

namespace {

// Expected texts are looked up by translation key, so rewording a text breaks no test here.
// Placeholders such as {name} come back unfilled, and each test replaces them itself.
QString tr(const char* key) { return en(key); }

// Holds one bound case at a time. The table tests call bind_case_folder again for every row with a
// new folder name, so files left by one row can't change the result of the next.
class PanelFileOperationsTest : public PanelControllerTest {
 protected:
  // A bound case on folder `name` holding the files (linked to the case when `sync`);
  // its folder path is `root`.
  void bind_case_folder(const QString& name, const QStringList& files, bool sync = false) {
    bound = make_case_with_folder(name, files, sync);
    // The folder must exist by now, since canonicalFilePath gives an empty string for a missing
    // path. Resolving symbolic links here lets later comparisons with paths reported by the code
    // under test match letter by letter.
    root = QFileInfo(tmp.file(name)).canonicalFilePath();
    controller->bind_snapshot(*bound);
    // Binding may queue delayed work. It is thrown away here, so a later run_waits reports just
    // the delays of the operation under test.
    drop_waits();
  }
  // Joins text and checks nothing on disk, so tests also use it for files that are gone or not yet
  // made.
  QString in_case(const QString& relative) const { return root + QLatin1Char('/') + relative; }
  // Needs a bound case: the optional is dereferenced without a check, so bind_case_folder must
  // have run.
  QString case_id() const { return bound->workspace.workspace_id(); }
  // Questions and warnings land in the same list in the order they were shown, so comparing the
  // whole list also catches a box nobody expected.
  QStringList message_texts() const {
    QStringList texts;
    for (const platform::MessageRequest& m : prompter.messages()) texts << m.text;
    return texts;
  }
  QString status() const { return ui_of(panel).status_label()->text(); }
  // Sets the fake window's fields directly and loads nothing. Both paths start equal, so a test
  // can tell whether an operation moved both of them.
  void open_in_window(const QString& path) {
    host.open_document = true;
    host.current_path = path;
    host.original_path = path;
  }

  // Empty until bind_case_folder runs, and replaced as a whole by the next call.
  std::optional<sw::WorkspaceSnapshot> bound;
  // Canonical and without a trailing slash, which is why in_case adds the separator itself.
  QString root;
};

// ---------------------------------------------------------------- rename

TEST_F(PanelFileOperationsTest, RenameTable) {
  // A missing answer means the name dialog was cancelled, which differs from an answer made of
  // spaces, though both must leave the file and the status alone.
  struct Row {
    const char* label;
    std::optional<QString> answer;
    const char* file_after;  // the .pdf beside other.pdf afterwards
    QStringList messages;    // boxes shown, in order
  };
  // The extension is fixed while the name part is free. "summary.docx" becomes summary.pdf with a
  // notice, "report.docx" comes down to the present name and so does nothing silently, and "
  // summary  " is trimmed to summary.pdf.
  const std::vector<Row> rows = {
      {"locked extension",
       QStringLiteral("summary.docx"),
       "summary.pdf",
       {tr("WS document rename ext locked").replace("{ext}", ".pdf")}},
      {"only the extension changed", QStringLiteral("report.docx"), "report.pdf", {}},
      {"slash", QStringLiteral("a/b"), "report.pdf", {tr("WS document rename invalid")}},
      {"colon", QStringLiteral("a:b"), "report.pdf", {tr("WS document rename invalid")}},
      {"dot dot", QStringLiteral(".."), "report.pdf", {tr("WS document rename invalid")}},
      {"leading dot hides the file",
       QStringLiteral(".hidden"),
       "report.pdf",
       {tr("WS document rename invalid")}},
      {"only spaces", QStringLiteral("   "), "report.pdf", {}},
      {"cancelled", std::nullopt, "report.pdf", {}},
      {"existing target",
       QStringLiteral("other"),
       "report.pdf",
       {tr("WS document rename exists").replace("{name}", "other.pdf")}},
      {"plain", QStringLiteral("  summary  "), "summary.pdf", {}},
      // The dots of a date are the name's: kept, and no word of a file type.
      {"dotted date", QStringLiteral("החלטה 12.03.2026"), "החלטה 12.03.2026.pdf", {}},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // A fresh prompter per row drops recorded messages and any answer an earlier row left unused.
    prompter = testsupport::ScriptedPrompter();
    const QString name = QStringLiteral("rename%1").arg(n++);
    bind_case_folder(name, {QStringLiteral("report.pdf"), QStringLiteral("other.pdf")});
    // Rows that rename nothing expect an empty status, so text left over from binding or from the
    // row before has to be cleared first.
    panel->set_status(QString());
    // The answer is queued before the call because the rename asks for the name while it runs.
    prompter.answer_text(row.answer);
    controller->files().on_rename_document(in_case("report.pdf"), QString());

    // With other.pdf taken out, exactly one name must remain. In the "existing target" row an
    // overwrite would leave this list empty, so the comparison also proves that report.pdf was not
    // moved over other.pdf.
    QStringList pdfs = QDir(root).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    pdfs.removeAll(QStringLiteral("other.pdf"));
    EXPECT_EQ(pdfs, QStringList{QString::fromUtf8(row.file_after)});
    EXPECT_EQ(message_texts(), row.messages);
    // Success is derived from the expected file name. The locked extension row therefore expects
    // both a message box and the renamed status, since the rename still goes through.
    const bool renamed = QByteArray(row.file_after) != "report.pdf";
    EXPECT_EQ(status(), renamed
                            ? tr("WS document renamed").replace("{name}", QString::fromUtf8(row.file_after))
                            : QString());
    drop_waits();
  }
}

TEST_F(PanelFileOperationsTest, RenamingTheOpenDocumentRepointsItWithTheWatchMuted) {
  // The file is linked to the case here, because the test reads the document list of the panel's
  // snapshot and not just the disk.
  bind_case_folder(QStringLiteral("open"), {QStringLiteral("report.pdf")}, true);
  // Fetches the snapshot anew on each call, so the same lambda gives the list before and after the
  // rename.
  const auto shown_names = [&] {
    QStringList names;
    for (const sw::WorkspaceDocument& d : panel->last_snapshot()->documents) names << d.display_name;
    return names;
  };
  // Proves that the list held the old name, without which the later check for the new name would
  // say little.
  ASSERT_EQ(shown_names(), QStringList{QStringLiteral("report.pdf")});
  open_in_window(in_case("report.pdf"));
  prompter.answer_text(QStringLiteral("final"));
  controller->files().on_rename_document(in_case("report.pdf"), QString());

  EXPECT_EQ(host.current_path, in_case("final.pdf"));
  EXPECT_EQ(host.original_path, in_case("final.pdf"));
  // Comparing with a one-element list also proves that the window was told about the rename
  // exactly once.
  EXPECT_EQ(host.renamed_to, QStringList{in_case("final.pdf")});
  // The panel lists the file under its new name at once (its own watch is muted).
  EXPECT_EQ(shown_names(), QStringList{QStringLiteral("final.pdf")});
  // The rename's own change events find the watch muted until 900 ms after it.
  EXPECT_TRUE(controller->folders().folder_watch_muted());
  // Reports a folder change by hand, as the rename itself would cause on disk. While the watch is
  // muted this must not start the refresh timer.
  controller->folders().on_case_folder_changed(root);
  EXPECT_FALSE(controller->folders().folder_watch_timer()->isActive());
  // run_waits runs the queued callbacks at once and returns their delays, so no real time passes.
  // A single 900 means the unmuting was the one thing queued, and running it is what makes the
  // next check hold.
  EXPECT_EQ(run_waits(), std::vector<int>{900});
  EXPECT_FALSE(controller->folders().folder_watch_muted());
}

TEST_F(PanelFileOperationsTest, RenamingAFileDeletedBehindThePanelReportsTheFailure) {
  bind_case_folder(QStringLiteral("gone"), {QStringLiteral("report.pdf")});
  // The file goes after the case was bound, so the rename starts from a path that was valid at
  // binding and fails when it reaches the disk.
  QFile::remove(in_case("report.pdf"));
  prompter.answer_text(QStringLiteral("final"));
  controller->files().on_rename_document(in_case("report.pdf"), QString());
  // The failure has to show twice, in a box and in the status line, and must leave no file under
  // the new name.
  EXPECT_EQ(message_texts(), QStringList{tr("WS document rename failed")});
  EXPECT_EQ(status(), tr("WS document rename failed"));
  EXPECT_FALSE(QFileInfo::exists(in_case("final.pdf")));
}

// ---------------------------------------------------------------- move

TEST_F(PanelFileOperationsTest, MoveTable) {
  // The source is relative to the case folder, and so is the destination, where an empty string
  // stands for the case folder itself.
  struct Row {
    const char* label;
    const char* source;
    const char* destination;
    std::optional<StdButton> answer;  // none: no question may be asked
    bool moved;
    const char* message_key;  // a warning shown, or empty
  };
  // The fixture puts a.pdf both at the top and in sub, while b.pdf is only at the top. Moving
  // a.pdf to sub therefore collides and is refused before any question, whereas b.pdf gets as far
  // as the confirmation.
  const std::vector<Row> rows = {
      {"onto its own folder", "a.pdf", "", std::nullopt, false, ""},
      {"same name there", "a.pdf", "sub", std::nullopt, false, "WS document move exists"},
      {"declined", "b.pdf", "sub", StdButton::No, false, ""},
      {"confirmed", "b.pdf", "sub", StdButton::Yes, true, ""},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    prompter = testsupport::ScriptedPrompter();
    bind_case_folder(QStringLiteral("move%1").arg(n++),
                     {QStringLiteral("a.pdf"), QStringLiteral("b.pdf"), QStringLiteral("sub/a.pdf")});
    // The moved file is also the open document, so a confirmed move has to take the window's path
    // along.
    open_in_window(in_case(row.source));
    // Scripted just for the rows that should ask. A question in another row shows up in the
    // message count below.
    if (row.answer) prompter.answer(*row.answer);
    const QString destination = QByteArray(row.destination).isEmpty() ? root : in_case(row.destination);
    controller->files().on_move_document_to_folder(in_case(row.source), destination);

    const QString name = QString::fromUtf8(row.source);
    const QString target = destination + QLatin1Char('/') + name;
    // The source must vanish exactly when the move happened, so a copy that leaves the original
    // behind fails here.
    EXPECT_EQ(QFileInfo::exists(in_case(row.source)), !row.moved);
    if (row.moved) {
      EXPECT_TRUE(QFileInfo::exists(target));
      EXPECT_EQ(host.current_path, target);
      EXPECT_EQ(status(), tr("WS document moved").replace("{name}", name).replace("{folder}", "sub"));
      EXPECT_TRUE(controller->folders().folder_watch_muted());
      EXPECT_EQ(run_waits(), std::vector<int>{900});
    }
    const int questions = row.answer ? 1 : 0;
    const int warnings = QByteArray(row.message_key).isEmpty() ? 0 : 1;
    // Questions and warnings share one list: "confirmed" expects 1 + 0, "same name there" 0 + 1
    // and "onto its own folder" 0 + 0.
    EXPECT_EQ(int(prompter.messages().size()), questions + warnings);
    if (warnings) {
      EXPECT_EQ(prompter.last_message().text, tr(row.message_key).replace("{name}", name));
    }
    drop_waits();
  }
}

// The window's side of the panel that lists the case's folders for the documents tree.
class FolderListingHost : public WorkspacePanelHost {
 public:
  // Borrowed from the fixture, which owns the service. It is null until SetUp fills it in.
  sw::WorkspaceService* service = nullptr;
  sw::WorkspaceService* case_service() override { return service; }
  bool request_cloud_sync() override { return false; }
  void show_cloud_sync_settings() override {}
  void mark_legal_reply_alerts_seen() override {}
};

// The file operations seen in the Documents tree, which lists the case's folders.
class PanelFileTreeTest : public PanelFileOperationsTest {
 protected:
  // The base set-up has to come first, since it creates the service and the panel used here.
  void SetUp() override {
    PanelFileOperationsTest::SetUp();
    lists.service = service.get();
    panel->set_host(&lists);
  }
  DocumentsTreeWidget* tree() const { return ui_of(panel).documents_tree(); }
  // Finds the first row with this label in top-to-bottom order, even when it is hidden or inside a
  // closed folder, and returns null if there is none. Callers use the result unchecked, so labels
  // must exist and be unique within a test.
  QTreeWidgetItem* row(const QString& label) const {
    for (QTreeWidgetItemIterator it(tree()); *it; ++it)
      if ((*it)->data(0, DocumentsTreeWidget::DOC_BARE_LABEL_ROLE).toString() == label) return *it;
    return nullptr;
  }
  // The labels of the rows a user sees, top to bottom.
  QStringList shown_rows() const {
    QStringList labels;
    for (QTreeWidgetItemIterator it(tree()); *it; ++it) {
      bool shown = !(*it)->isHidden();
      // Having its own row unhidden is not enough: one closed or hidden ancestor hides everything
      // below it. With sub open but the case's row closed, s.pdf does not count as shown.
      for (QTreeWidgetItem* up = (*it)->parent(); up && shown; up = up->parent())
        shown = up->isExpanded() && !up->isHidden();
      if (shown) labels << (*it)->data(0, DocumentsTreeWidget::DOC_BARE_LABEL_ROLE).toString();
    }
    return labels;
  }
  FolderListingHost lists;
};

// A file row dragged onto another folder and dropped there, as the tree's own drag
// runs it: the drag starts, hovers the case's row (which opens it) and the destination,
// drops, the move is confirmed and the panel rebuilt while the drag still runs, then
// the drag ends. The tree opens again as it was before the drag; the rebuild had left
// the case's row open with nothing under it.
TEST_F(PanelFileTreeTest, ADroppedFileLeavesTheTreeOpenAsBeforeTheDrag) {
  bind_case_folder(QStringLiteral("drag"),
                   {QStringLiteral("a.pdf"), QStringLiteral("sub/s.pdf"), QStringLiteral("dest/d.pdf")});
  panel->show();
  // The drag's events at the middle of a row.
  QMimeData* data = DocumentsTreeWidget::make_case_file_mime(in_case("sub/s.pdf"));
  // The layout is forced first because rows shift when folders open or the tree is rebuilt, and
  // the item rectangles would be out of date. The point is in viewport coordinates, which is why
  // the events go to the viewport and not to the tree.
  const auto at = [&](const QString& label) {
    tree()->doItemsLayout();
    return tree()->visualItemRect(row(label)).center();
  };
  const auto hover = [&](const QString& label) {
    QDragMoveEvent move(at(label), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers before it returns, so the event can live on the stack.
    QCoreApplication::sendEvent(tree()->viewport(), &move);
  };

  tree()->topLevelItem(0)->setExpanded(true);
  // sub is opened while dest stays closed, which gives the tree a mixed state that simply
  // expanding or collapsing everything would not restore.
  row(QStringLiteral("sub"))->setExpanded(true);
  // Taken before the drag starts, as hovering and the rebuild both change which rows are open.
  const QStringList before = shown_rows();
  // Without s.pdf in view beforehand, the expected list below would equal the starting list and
  // prove nothing.
  ASSERT_TRUE(before.contains(QStringLiteral("s.pdf")));
  tree()->setCurrentItem(row(QStringLiteral("s.pdf")));
  ASSERT_TRUE(tree()->begin_drag_state());
  // The first shown row is the top-level one, the case's own row.
  const QString root_label = before.first();
  QDragEnterEvent enter(at(root_label), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton,
                        Qt::NoModifier);
  QCoreApplication::sendEvent(tree()->viewport(), &enter);
  hover(root_label);
  hover(QStringLiteral("dest"));
  // Queued before the drop, because the confirmation is asked while the drop event is being
  // handled.
  prompter.answer(StdButton::Yes);
  // The position is worked out again here and not kept from the hover, since rows may have moved
  // in between.
  QDropEvent drop(QPointF(at(QStringLiteral("dest"))), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton,
                  Qt::NoModifier);
  QCoreApplication::sendEvent(tree()->viewport(), &drop);
  // Ends the drag after the drop has been handled. Called earlier, the rebuild would no longer
  // happen during a running drag, which is the case this test is about.
  tree()->finish_drag();
  // Drag and drop events do not own their mime data and no QDrag object exists here to delete it,
  // so the test frees it once the last event is done.
  delete data;

  ASSERT_TRUE(QFileInfo::exists(in_case("dest/s.pdf")));
  // The file now lies in dest, which was closed before and must be closed again, so its label
  // disappears from the shown rows altogether.
  QStringList expected = before;
  expected.removeAll(QStringLiteral("s.pdf"));
  EXPECT_EQ(shown_rows(), expected);
  // sub held nothing but s.pdf and is now empty, so the list of labels cannot tell whether it is
  // open. That needs its own check.
  EXPECT_TRUE(row(QStringLiteral("sub"))->isExpanded());
  drop_waits();
}

// ---------------------------------------------------------------- delete a file

TEST_F(PanelFileOperationsTest, DeletingTheOpenDocumentClosesItFirstWithItsQuestion) {
  struct Row {
    const char* label;
    bool window_closes;  // false: the user cancelled the question about unsaved changes
    bool deleted;
  };
  for (const Row& row : {Row{"closed after the question", true, true}, Row{"kept open", false, false}}) {
    SCOPED_TRACE(row.label);
    prompter = testsupport::ScriptedPrompter();
    // The fake window is shared by both rows, so its counter starts over here.
    host.close_calls = 0;
    // A made-up pending path, set so that the check for an empty one after a successful delete has
    // something to detect.
    host.pending_path = QStringLiteral("/somewhere/else.pdf");
    // The flag is formatted as a number, giving the separate folders del_1 and del_0.
    bind_case_folder(QStringLiteral("del_%1").arg(row.window_closes), {QStringLiteral("report.pdf")});
    open_in_window(in_case("report.pdf"));
    host.close_answer = row.window_closes;
    prompter.answer(StdButton::Yes);
    controller->files().on_remove_document(in_case("report.pdf"), QString());

    // The window is asked to close once in both rows. What differs is its answer, which decides
    // whether the delete goes on.
    EXPECT_EQ(host.close_calls, 1);
    EXPECT_EQ(QFileInfo::exists(in_case("report.pdf")), !row.deleted);
    EXPECT_EQ(host.open_document, !row.window_closes);
    if (row.deleted) {
      EXPECT_EQ(host.pending_path, std::nullopt);
      EXPECT_EQ(status(), tr("WS document deleted from case"));
      EXPECT_EQ(run_waits(), std::vector<int>{900});
    } else {
      // When closing is refused the operation must stop before it mutes the watch. Otherwise the
      // watch would stay silent with no queued callback to turn it on again.
      EXPECT_FALSE(controller->folders().folder_watch_muted());
      EXPECT_TRUE(waits.empty());
    }
  }
}

TEST_F(PanelFileOperationsTest, DeletingAnotherFileLeavesTheOpenDocumentAlone) {
  bind_case_folder(QStringLiteral("other"), {QStringLiteral("a.pdf"), QStringLiteral("b.pdf")});
  open_in_window(in_case("a.pdf"));
  prompter.answer(StdButton::Yes);
  controller->files().on_remove_document(in_case("b.pdf"), QString());
  // Closing belongs to the open document alone. Asking here would bother the user about unsaved
  // changes in a file that isn't being deleted.
  EXPECT_EQ(host.close_calls, 0);
  EXPECT_FALSE(QFileInfo::exists(in_case("b.pdf")));
  EXPECT_TRUE(QFileInfo::exists(in_case("a.pdf")));
}

TEST_F(PanelFileOperationsTest, DeclinedDeleteTouchesNothing) {
  bind_case_folder(QStringLiteral("declined"), {QStringLiteral("a.pdf")});
  open_in_window(in_case("a.pdf"));
  prompter.answer(StdButton::No);
  controller->files().on_remove_document(in_case("a.pdf"), QString());
  // The box must default to No, so confirming it by reflex deletes nothing.
  EXPECT_EQ(prompter.last_message().default_button, StdButton::No);
  EXPECT_EQ(host.close_calls, 0);
  EXPECT_TRUE(QFileInfo::exists(in_case("a.pdf")));
}

TEST_F(PanelFileOperationsTest, AFailedDeleteReportsTheServiceTextAndTheDocumentStaysClosed) {
  bind_case_folder(QStringLiteral("failed"), {QStringLiteral("a.pdf")});
  // A document the case links from outside its folders is not the case's to remove.
  const QString outside = tmp.write(QStringLiteral("elsewhere/x.pdf"), "x");
  // The link makes the file a document of the case although it lies outside the case's folders, so
  // the delete gets as far as the service and is refused there.
  service->link_document(case_id(), outside);
  open_in_window(outside);
  prompter.answer(StdButton::Yes);
  controller->files().on_remove_document(outside, QString());

  EXPECT_TRUE(QFileInfo::exists(outside));
  // The window closes before the service is asked to delete. By the time the refusal comes the
  // document is already closed, and it is not opened again.
  EXPECT_EQ(host.close_calls, 1);
  EXPECT_FALSE(host.open_document);
  // The box joins a translated headline and the service's own untranslated reason with a line
  // break.
  EXPECT_EQ(prompter.last_message().text,
            tr("WS document delete failed disk") + QStringLiteral("\nfile is outside the case folders"));
  EXPECT_EQ(status(), tr("WS document remove failed"));
  // The watch must be unmuted after a failure too, or the panel would go on missing changes in the
  // folder.
  EXPECT_EQ(run_waits(), std::vector<int>{900});
  EXPECT_FALSE(controller->folders().folder_watch_muted());
}

// ---------------------------------------------------------------- delete a folder

TEST_F(PanelFileOperationsTest, FolderDeleteTable) {
  struct Row {
    const char* label;
    const char* folder;     // relative to the case folder; "." is the case folder itself
    const char* open_file;  // the document the window shows
    bool asked;             // the confirmation question was asked
    bool window_closes;
    int close_calls;
    bool folder_gone;
    const char* warning;  // text of the warning shown, or empty
  };
  const QString root_refused = tr("WS cannot delete case root");
  // sub and sub2 share a prefix. Deleting sub while sub2/x.pdf is open must not close the window,
  // so a test for "inside the folder" has to compare whole path parts and not just leading
  // characters.
  const std::vector<Row> rows = {
      {"case root", ".", "sub/x.pdf", false, true, 0, false, "root"},
      {"a nested case's folder", "nest", "nest/inner/y.pdf", false, true, 0, false, "nested"},
      {"a sibling with a longer name", "sub", "sub2/x.pdf", true, true, 0, true, ""},
      {"the open document inside, kept open", "sub", "sub/x.pdf", true, false, 1, false, ""},
      {"the open document inside, closed", "sub", "sub/x.pdf", true, true, 1, true, ""},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    prompter = testsupport::ScriptedPrompter();
    host.close_calls = 0;
    const QString name = QStringLiteral("folders%1").arg(n++);
    bind_case_folder(name, {QStringLiteral("sub/x.pdf"), QStringLiteral("sub2/x.pdf"),
                            QStringLiteral("nest/inner/y.pdf")});
    // Another case links a folder inside this one.
    const sw::WorkspaceSnapshot other = make_case(QStringLiteral("Other Case %1").arg(n));
    // Linking nest/inner to the second case makes its parent nest undeletable. The refusal has to
    // consider folders at any depth below the chosen one, not just the folder itself.
    ASSERT_TRUE(service->register_folder_to_workspace(other.workspace.workspace_id(), in_case("nest/inner")));
    open_in_window(in_case(row.open_file));
    host.close_answer = row.window_closes;
    // The two refused rows queue no answer, since they must be turned down before anything is
    // asked.
    if (row.asked) prompter.answer(StdButton::Yes);
    const QString folder = QByteArray(row.folder) == "." ? root : in_case(row.folder);
    controller->files().on_remove_folder(folder);

    EXPECT_EQ(!QFileInfo::exists(folder), row.folder_gone);
    EXPECT_EQ(host.close_calls, row.close_calls);
    // sub2 has to survive in every row, including those where its neighbour sub is deleted.
    EXPECT_TRUE(QFileInfo::exists(in_case("sub2/x.pdf")));
    // The field holds a short tag that selects which checks run below, not the text that the box
    // shows.
    const QByteArray warning(row.warning);
    EXPECT_EQ(int(prompter.messages().size()), (row.asked ? 1 : 0) + (warning.isEmpty() ? 0 : 1));
    if (warning == "root") {
      EXPECT_EQ(prompter.last_message().text, root_refused);
    }
    if (warning == "nested") {
      EXPECT_TRUE(
          prompter.last_message().text.startsWith(tr("WS folder delete failed disk") + QLatin1Char('\n')));
      // The reason names the other case, so the user can tell whose folder stands in the way.
      EXPECT_TRUE(prompter.last_message().text.contains(QStringLiteral("Other Case")));
      EXPECT_EQ(status(), tr("WS folder delete failed"));
    }
    if (row.folder_gone) {
      EXPECT_EQ(status(), tr("WS folder deleted from case"));
    }
    drop_waits();
  }
}

// A folder linked to the case from outside it is refused as such, not as the
// case's root; nothing is asked and nothing goes.
TEST_F(PanelFileOperationsTest, AFolderLinkedFromOutsideIsRefusedAsALink) {
  bind_case_folder(QStringLiteral("linked"), {QStringLiteral("sub/x.pdf")});
  tmp.write(QStringLiteral("outside/y.pdf"), "y");
  // Resolved after the write, because the folder has to exist before it has a canonical path.
  const QString outside = QFileInfo(tmp.file(QStringLiteral("outside"))).canonicalFilePath();
  ASSERT_TRUE(service->register_folder_to_workspace(case_id(), outside));
  controller->files().on_remove_folder(outside);
  // Exactly one message, the refusal itself, which proves that no confirmation came before it.
  ASSERT_EQ(prompter.messages().size(), 1u);
  EXPECT_EQ(prompter.last_message().text, tr("WS cannot delete folder link"));
  EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/y.pdf")));
  // With the outside link still in place, the case's own folder must get its own wording, so the
  // two refusals can't have been mixed up.
  controller->files().on_remove_folder(root);
  EXPECT_EQ(prompter.last_message().text, tr("WS cannot delete case root"));
  drop_waits();
}

// ---------------------------------------------------------------- add files

// Every write of a copy finds the disk full.
class FullDiskWriter : public sw::CaseCopyWriter {
 public:
  // Fails the way the system call does, with -1 and errno set. errno matters because the warning
  // shown to the user is expected to contain its text.
  ssize_t write(int, const char*, size_t) override {
    errno = ENOSPC;
    return -1;
  }
};

TEST_F(PanelFileOperationsTest, AddFilesOutcomes) {
  struct Row {
    const char* label;
    QStringList picked;  // relative to the temporary folder
    bool full_disk;
    QString status;
    QStringList in_case_after;  // files the case folder holds afterwards (besides keep.pdf)
    bool opened;                // the one added file opens right after
    bool warned;
  };
  // A single file uses its own key without a number, while two files fill {count} with 2. An
  // unsupported type fails in the status line alone, but a full disk also brings up a warning box.
  const std::vector<Row> rows = {
      {"nothing picked", {}, false, QString(), {}, false, false},
      {"one file", {"src/one.pdf"}, false, tr("WS documents copied [one]"), {"one.pdf"}, true, false},
      {"two files",
       {"src/one.pdf", "src/two.pdf"},
       false,
       tr("WS documents copied").replace("{count}", "2"),
       {"one.pdf", "two.pdf"},
       false,
       false},
      {"unsupported", {"src/notes.txt"}, false, tr("WS documents add failed"), {}, false, false},
      {"full disk", {"src/one.pdf"}, true, tr("WS documents add failed"), {}, false, true},
  };
  // Declared outside the loop so that it outlives the seam that refers to it in the last row.
  FullDiskWriter full_disk;
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    prompter = testsupport::ScriptedPrompter();
    host.loaded.clear();
    bind_case_folder(QStringLiteral("add%1").arg(n++), {QStringLiteral("keep.pdf")});
    panel->set_status(QString());
    QStringList picked;
    // The files are written outside the case folder and start with a PDF header. The path added
    // behind it gives every picked file different content.
    for (const QString& p : row.picked) picked << tmp.write(p, "%PDF-1.4 " + p.toUtf8());
    prompter.answer_paths(picked);
    // Optional so that just the full-disk row replaces the writer. The other rows copy for real.
    std::optional<platform::ScopedSeam<sw::CaseCopyWriter>> writer;
    if (row.full_disk) writer.emplace(full_disk);
    controller->files().on_add_case_files();
    // Ends the replacement right after the call, before the results are checked.
    writer.reset();

    // Hidden files are included because a partial copy could be left under a name starting with a
    // dot. The next check then looks at visible names, and the one after it at temporary ones.
    QStringList files = QDir(root).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    files.removeAll(QStringLiteral("keep.pdf"));
    EXPECT_EQ(files.filter(QRegularExpression(QStringLiteral("^[^.]"))), row.in_case_after);
    // A failed copy leaves nothing half-written behind, and the source stays.
    EXPECT_EQ(files.filter(QStringLiteral(".tmp")), QStringList());
    for (const QString& p : picked) EXPECT_TRUE(QFileInfo::exists(p));
    EXPECT_EQ(status(), row.status);
    // The add button must be usable again after every outcome, failures and an empty selection
    // included.
    EXPECT_TRUE(ui_of(panel).documents_add_btn()->isEnabled());
    if (!row.picked.isEmpty() && !row.in_case_after.isEmpty()) {
      EXPECT_EQ(panel->active_section(), QStringLiteral("documents"));
    }
    // Opening the added file is delayed work, so the queue has to run before host.loaded is
    // compared.
    run_waits();
    EXPECT_EQ(host.loaded, row.opened ? QStringList{in_case("one.pdf")} : QStringList());
    const bool warned = !prompter.messages().empty();
    EXPECT_EQ(warned, row.warned);
    if (row.warned) {
      EXPECT_TRUE(prompter.last_message().text.contains(QString::fromLocal8Bit(::strerror(ENOSPC))));
    }
  }
}

TEST_F(PanelFileOperationsTest, AddingFilesToACaseWithoutFolderOffersToLocateIt) {
  const sw::WorkspaceSnapshot c = make_case(QStringLiteral("No folder"));
  controller->bind_snapshot(c);
  drop_waits();
  prompter.answer_paths({tmp.write(QStringLiteral("src/one.pdf"), "%PDF-1.4")});
  controller->files().on_add_case_files();
  // With no folder to copy into, the window is asked once to offer locating it. The second element
  // of the recorded offer is the case's name.
  ASSERT_EQ(host.locate_offers.size(), 1u);
  EXPECT_EQ(std::get<1>(host.locate_offers.front()), QStringLiteral("No folder"));
  EXPECT_EQ(status(), tr("WS no case folder linked"));
}

// ---------------------------------------------------------------- sub-folders, attach

TEST_F(PanelFileOperationsTest, SubfolderNames) {
  struct Row {
    std::optional<QString> answer;
    const char* status_key;
    const char* created;
  };
  // Names with a slash, ".." and a leading dot are reported as failures, since they would lead
  // elsewhere or make a hidden folder. Blank and cancelled answers stay silent, and an existing
  // name gets its own status.
  const std::vector<Row> rows = {
      {QStringLiteral("Evidence"), "WS case folder created", "Evidence"},
      {QStringLiteral("sub"), "WS case folder exists", ""},
      {QStringLiteral("a/b"), "WS case folder create failed", ""},
      {QStringLiteral(".."), "WS case folder create failed", ""},
      {QStringLiteral(".hidden"), "WS case folder create failed", ""},
      {QStringLiteral("   "), "", ""},
      {std::nullopt, "", ""},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answer.value_or(QStringLiteral("<cancel>")).toStdString());
    bind_case_folder(QStringLiteral("subs%1").arg(n++), {QStringLiteral("sub/x.pdf")});
    panel->set_status(QString());
    prompter.answer_text(row.answer);
    controller->files().on_create_case_subfolder();
    QString expected = QByteArray(row.status_key).isEmpty() ? QString() : tr(row.status_key);
    expected.replace(QStringLiteral("{name}"), QString::fromUtf8(row.created));
    EXPECT_EQ(status(), expected);
    // Hidden folders are listed as well, otherwise a wrongly created .hidden would go unnoticed.
    QStringList folders = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    QStringList expected_folders{QStringLiteral("sub")};
    // The expected name goes in front because the listing is sorted by name and "Evidence" comes
    // before "sub". A new row whose name sorts after "sub" would need another position.
    if (*row.created) expected_folders.prepend(QString::fromUtf8(row.created));
    EXPECT_EQ(folders, expected_folders);
  }
}

// A folder made from the add menu of a row inside an open folder: the folders open
// below the case's row stay open, so the new folder shows where it was made. They
// closed, and the new folder with them.
TEST_F(PanelFileTreeTest, ANewFolderShowsInsideTheOpenFolderItWasMadeIn) {
  bind_case_folder(QStringLiteral("made"), {QStringLiteral("a.pdf"), QStringLiteral("sub/s.pdf")});
  panel->show();
  tree()->topLevelItem(0)->setExpanded(true);
  row(QStringLiteral("sub"))->setExpanded(true);
  // The current row is a file, so the new folder belongs in the folder containing it, which is sub
  // and not the case's top folder.
  tree()->setCurrentItem(row(QStringLiteral("s.pdf")));
  QMenu menu;
  ui_of(panel).populate_documents_add_menu(&menu, std::nullopt);
  // Guards the fixed index used below: triggering the third entry makes sense only while the menu
  // has exactly three.
  ASSERT_EQ(menu.actions().size(), 3);
  prompter.answer_text(QStringLiteral("new"));
  menu.actions().at(2)->trigger();  // Create folder

  ASSERT_TRUE(QFileInfo(in_case("sub/new")).isDir());
  // An open sub alone would not show that the tree was refreshed, so the new folder's row is
  // looked for among the shown rows too.
  EXPECT_TRUE(row(QStringLiteral("sub"))->isExpanded());
  const QStringList shown = shown_rows();
  EXPECT_TRUE(shown.contains(QStringLiteral("new"))) << shown.join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("s.pdf")));
}

// A Hebrew panel's status line keeps each file and folder name in its own order:
// without it "החלטה 12.03.2026.pdf" reads "pdf.12.03.2026 החלטה".
TEST_F(PanelFileOperationsTest, AHebrewStatusLineKeepsNamesInTheirOwnOrder) {
  // A key missing from the table comes back as itself, so the expected text and the panel's text
  // fall back alike.
  const sw::Translator hebrew = [](const QString& key) {
    return TranslationManager::table_for(QStringLiteral("he")).value(key, key);
  };
  panel = std::make_unique<WorkspacePanel>(hebrew, nullptr, QStringLiteral("he"));
  // The controller works on the panel it is given, so the replaced panel needs a new one. The
  // fixture's hooks on the old controller do not carry over and are set again below.
  controller = new WorkspacePanelController(panel.get(), service, {}, &host);
  controller->set_shown_document(&host.shown);
  // Records delayed work in the fixture's queue instead of starting timers. bind_case_folder
  // empties that queue, so this has to be in place before it is called.
  controller->run_later = [this](int ms, std::function<void()> fn) { waits.emplace_back(ms, std::move(fn)); };
  bind_case_folder(QStringLiteral("hebrew"), {QStringLiteral("report.pdf")});
  const QString ruling = QString::fromUtf8("החלטה 12.03.2026.pdf");
  const QString folder = QString::fromUtf8("נספח 7");

  // The typed name already ends in the file's own .pdf, and the file must end up with exactly this
  // name, without a second extension.
  prompter.answer_text(ruling);
  controller->files().on_rename_document(in_case(QStringLiteral("report.pdf")), QString());
  ASSERT_TRUE(QFileInfo::exists(in_case(ruling)));
  // The name is wrapped before it goes into the translated sentence, so the expectation holds the
  // same invisible direction marks as the status line.
  EXPECT_EQ(status(),
            hebrew(QStringLiteral("WS document renamed")).replace("{name}", ui_text::isolate_name(ruling)));

  prompter.answer_text(folder);
  controller->files().on_create_case_subfolder();
  EXPECT_EQ(
      status(),
      hebrew(QStringLiteral("WS case folder created")).replace("{name}", ui_text::isolate_name(folder)));

  // Opening builds its status differently, by appending the name behind the text instead of
  // filling a placeholder, so isolation is checked on that path as well.
  controller->opening().on_open_case_file_direct(in_case(ruling));
  EXPECT_EQ(status(),
            hebrew(QStringLiteral("✓ File opened:")) + QLatin1Char(' ') + ui_text::isolate_name(ruling));
}

TEST_F(PanelFileOperationsTest, AttachTable) {
  bind_case_folder(QStringLiteral("attach"), {QStringLiteral("a.pdf"), QStringLiteral("b.pdf")});
  open_in_window(in_case("a.pdf"));
  // Attaching the open document to itself is refused with its own message, distinct from the
  // general failure given for the missing file next.
  controller->files().on_attach_to_current_document(in_case("a.pdf"));
  EXPECT_EQ(prompter.last_message().text, tr("WS attach same file"));
  controller->files().on_attach_to_current_document(in_case("gone.pdf"));
  EXPECT_EQ(prompter.last_message().text, tr("WS attach failed"));
  // Neither refusal may reach the window, so the single entry found afterwards can come only from
  // b.pdf.
  EXPECT_TRUE(host.attached.empty());
  controller->files().on_attach_to_current_document(in_case("b.pdf"));
  ASSERT_EQ(host.attached.size(), 1u);
  EXPECT_EQ(host.attached.front(), QStringList{in_case("b.pdf")});
}

}  // namespace
