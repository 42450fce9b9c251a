// The panel's Documents section against a real case service on a temporary database and
// case folders on disk: rows, counts and placeholders, sort, search, the active marker,
// drag and drop, edge scrolling, the add destinations and the menus of each row kind.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "core/ui/display_text.h"
#include "platform/clock.h"
#include "platform/process_runner.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/account_services.h"
#include "smart_workspace/presentation/views/panel/documents_tree_widget.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"
#include "support/deadline_fixtures.h"
#include "support/fake_shown_document.h"
#include "support/workspace_panel_probe.h"

using namespace deadline_tests;
using Tree = DocumentsTreeWidget;

namespace {

// A device with a fixed id and name, so that what the service does in these tests does not depend
// on the machine they run on.
class FixedDevice : public sw::DeviceService {
 public:
  QString get_device_id() const override { return QStringLiteral("v1:") + QString(64, QLatin1Char('b')); }
  QString get_device_name() const override { return QStringLiteral("Linux Device"); }
};

// Stands in for the window around the panel. Three callbacks write what they were asked into one
// shared list, so a test can check the order of calls of different kinds as well as their
// arguments. The service is borrowed: the fixture owns it and fills the pointer in before the
// panel gets this host.
class ServiceHost : public WorkspacePanelHost {
 public:
  sw::WorkspaceService* service = nullptr;
  QStringList calls;
  bool request_cloud_sync() override { return false; }
  void show_cloud_sync_settings() override {}
  void mark_legal_reply_alerts_seen() override {}
  sw::WorkspaceService* case_service() override { return service; }
  bool set_case_document_lifecycle(const QString& digest, const QString& status) override {
    calls << QStringLiteral("lifecycle %1 %2").arg(digest, status);
    return true;
  }
  bool show_document_version_history(const QString& digest) override {
    calls << QStringLiteral("history ") + digest;
    return true;
  }
  void save_documents_sort_mode(const QString& mode) override { calls << QStringLiteral("sort ") + mode; }
};

// Each test gets its own temporary directory, database, service and panel. A usual test writes
// files, calls open_case(), links what it needs and then calls bind(); rows inside a folder can be
// found only after that folder has been expanded.
class DocumentsSection : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    sw::set_device_service(device_);
    sw::WorkspaceServiceParts parts;
    // The database lies in "account", beside the case folder and not in it, so its files do not
    // turn up among the rows or in the counts.
    parts.store = sw::LocalStore(dir_.filePath(QStringLiteral("account/workspace.db")));
    service_ = std::make_unique<sw::WorkspaceService>(std::move(parts));
    host_.service = service_.get();
    root_ = mkdir(QStringLiteral("case"));
    panel_ = std::make_unique<WorkspacePanel>(english(), nullptr, QStringLiteral("en"));
    panel_->set_host(&host_);
    panel_->resize(420, 700);
  }
  // The panel goes first, while the host, the shown document and the service it points to still
  // exist. The device service is global to the program and is taken back so that the next test
  // does not inherit it.
  void TearDown() override {
    panel_.reset();
    sw::set_device_service(nullptr);
  }

  QString mkdir(const QString& relative) {
    const QString p = dir_.filePath(relative);
    QDir().mkpath(p);
    return p;
  }
  // The relative path is appended to the bytes, so two files written under different names differ
  // in content and have different digests. A test that wants two equal files has to copy one with
  // QFile::copy.
  QString write(const QString& relative, const QByteArray& bytes = "content") {
    const QString p = dir_.filePath(relative);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    // An EXPECT because gtest's ASSERT macros return without a value, which a function returning a
    // path does not allow.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes + relative.toUtf8());
    return p;
  }
  // The window shows path (empty: no document); the panel knows it from here on.
  void show(const QString& path) {
    shown_.open = !path.isEmpty();
    shown_.current = path;
    panel_->set_shown_document(&shown_);
  }
  // Opens the case folder as a case (no folder sync: links are made by the test).
  void open_case() { case_id_ = service_->open_folder(root_, std::nullopt, false).workspace.workspace_id(); }
  // Reads the case from the service anew at each call, so links made since the last bind show up.
  // No document is named as the active one.
  void bind() { panel_->bind_snapshot(service_->load_snapshot(case_id_, std::nullopt, false, false)); }
  QTreeWidgetItem* top(int i) { return ui_of(panel_).documents_tree()->topLevelItem(i); }
  // Gives the direct children only, by their bare names without icon, marker or counts. Hidden
  // rows are included, so a filter or a drag does not shorten the list.
  static QStringList labels(QTreeWidgetItem* parent) {
    QStringList out;
    for (int i = 0; i < parent->childCount(); ++i)
      out << parent->child(i)->data(0, Tree::DOC_BARE_LABEL_ROLE).toString();
    return out;
  }
  // Walks the tree depth first and keeps the first match, so a name used in several folders gives
  // the topmost row. It sees just the rows listed so far, hidden ones included: null may mean that
  // the folder around the file has not been opened yet.
  QTreeWidgetItem* find(const QString& label) {
    QTreeWidgetItem* found = nullptr;
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
      if (!found && item->data(0, Tree::DOC_BARE_LABEL_ROLE).toString() == label) found = item;
      for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
    };
    for (int i = 0; i < ui_of(panel_).documents_tree()->topLevelItemCount(); ++i) walk(top(i));
    return found;
  }
  static QStringList menu_texts(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) out << a->text();
    return out;
  }

  // Members are destroyed in reverse order, so the directory, being first, is removed after the
  // service has let go of the database inside it.
  QTemporaryDir dir_;
  std::shared_ptr<FixedDevice> device_ = std::make_shared<FixedDevice>();
  platform::RecordingProcessRunner programs_;
  // Declared after the runner it points to, so it is gone before the runner is. Meanwhile programs
  // the code starts go to the recorder.
  platform::ScopedSeam<platform::ProcessRunner> programs_seam_{programs_};
  std::unique_ptr<sw::WorkspaceService> service_;
  ServiceHost host_;
  testsupport::FakeShownDocument shown_;
  std::unique_ptr<WorkspacePanel> panel_;
  QString root_;
  QString case_id_;
};

// A linked file that lies in the case folder is shown inside that folder and not a second time at
// the top, while one from elsewhere gets a top-level row of its own.
TEST_F(DocumentsSection, LinkedDocumentsInsideFoldersShowOnceWithCountsAndPlaceholders) {
  const QString inside = write(QStringLiteral("case/inside.docx"));
  write(QStringLiteral("case/notes.txt"));
  write(QStringLiteral("case/.hidden.docx"));
  write(QStringLiteral("case/sub/deep.docx"));
  mkdir(QStringLiteral("case/empty"));
  write(QStringLiteral("case/only-text/readme.txt"));
  const QString loose = write(QStringLiteral("elsewhere/loose.docx"));
  open_case();
  service_->link_document(case_id_, inside);
  service_->link_document(case_id_, loose);
  // By name: the folders below were made within a few milliseconds of each other, so
  // the default newest-first order would depend on the clock.
  panel_->documents()->set_documents_sort_mode(QStringLiteral("name"));
  bind();

  ASSERT_EQ(ui_of(panel_).documents_tree()->topLevelItemCount(), 2);  // the case folder, then the loose file
  QTreeWidgetItem* folder = top(0);
  EXPECT_EQ(Tree::kind_of(folder), QStringLiteral("folder"));
  // The counts are there before the folder has been opened. The 3 folders are empty, only-text and
  // sub; the 1 file is inside.docx, since notes.txt and the hidden document are not shown and so
  // not counted.
  EXPECT_EQ(folder->text(0), QString::fromUtf8("▸ 📁 case  ·  3 folders · 1 file"));
  EXPECT_EQ(Tree::kind_of(top(1)), QStringLiteral("file"));
  EXPECT_EQ(top(1)->data(0, Tree::DOC_BARE_LABEL_ROLE).toString(), QStringLiteral("loose.docx"));
  // The number counts top-level rows: the case folder and the loose file make 2, however many
  // files the folder holds.
  EXPECT_EQ(ui_of(panel_).section_buttons().value(QStringLiteral("documents"))->text(),
            QStringLiteral("Documents · 2"));

  folder->setExpanded(true);
  // Folders come before files, each group by name, which is why inside.docx stands last although
  // it would sort before "sub".
  EXPECT_EQ(labels(folder), (QStringList{QStringLiteral("empty"), QStringLiteral("only-text"),
                                         QStringLiteral("sub"), QStringLiteral("inside.docx")}));
  struct Row {
    const char* label;
    int children;  // a placeholder only where the folder holds something shown
    const char* text;
  } rows[] = {
      {"empty", 0, "▸ 📁 empty"},
      {"only-text", 0, "▸ 📁 only-text"},
      {"sub", 1, "▸ 📁 sub  ·  0 folders · 1 file"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    QTreeWidgetItem* item = find(QString::fromUtf8(r.label));
    ASSERT_NE(item, nullptr);
    // "sub" has not been opened, so its single child is the placeholder that lets the view offer
    // to expand it. "only-text" holds a file, but not one that is shown, so it is treated like the
    // empty folder: no child and no counts.
    EXPECT_EQ(item->childCount(), r.children);
    EXPECT_EQ(item->text(0), QString::fromUtf8(r.text));
  }
  QTreeWidgetItem* linked = find(QStringLiteral("inside.docx"));
  EXPECT_FALSE(linked->data(0, Qt::UserRole).toString().isEmpty());  // the link's digest
  // Opening turned the arrow. The counts, worked out beforehand, still agree with the rows now
  // listed.
  EXPECT_EQ(folder->text(0), QString::fromUtf8("▾ 📁 case  ·  3 folders · 1 file"));
  // The set holds resolved paths. The temporary directory may itself be reached through a symbolic
  // link, so the expected path has to be resolved too.
  EXPECT_TRUE(
      panel_->documents()->documents_expanded_folders().contains(QFileInfo(root_).canonicalFilePath()));

  // A right-to-left panel keeps the counts in their own order ("folders · 1 file 3" was shown).
  panel_->setLayoutDirection(Qt::RightToLeft);
  bind();
  // The counts are wrapped in the Unicode marks U+2068 and U+2069, which keep the text between
  // them in its own order. The number then stays in front of its word in a right-to-left row.
  EXPECT_TRUE(top(0)->text(0).endsWith(QString::fromUtf8("case  ·  \u20683 folders · 1 file\u2069")))
      << top(0)->text(0).toStdString();
}

// The window is right to left in every language: an English tree keeps a Hebrew or
// Arabic name in its own order as a Hebrew one does ("pdf.12.03.2026 החלטה" was shown).
TEST_F(DocumentsSection, NamesInARightToLeftTreeKeepTheirOrderInEveryLanguage) {
  const QStringList names{QStringLiteral("החלטה.pdf"), QStringLiteral("החלטה 12.03.2026.pdf"),
                          QStringLiteral("قرار.pdf")};
  for (const QString& name : names) write(QStringLiteral("case/") + name);
  open_case();
  panel_->setLayoutDirection(Qt::RightToLeft);
  bind();
  top(0)->setExpanded(true);
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    QTreeWidgetItem* row = find(name);
    ASSERT_NE(row, nullptr);
    // The marks that keep the order are part of the shown text only: find() has just matched the
    // row by its bare label, which is the plain file name.
    EXPECT_EQ(row->text(0), QString::fromUtf8("\U0001F4C4 ") + ui_text::isolate_name(name));
  }
}

TEST_F(DocumentsSection, FilesGoneOutsideDisappearAtTheNextRefreshAndAMissingFolderIsTold) {
  const QString file = write(QStringLiteral("case/a.docx"));
  open_case();
  bind();
  top(0)->setExpanded(true);
  ASSERT_NE(find(QStringLiteral("a.docx")), nullptr);
  // The rename happens behind the panel's back, so the old row stays until something makes the
  // panel read the disk again.
  QFile::rename(file, dir_.filePath(QStringLiteral("case/b.docx")));
  panel_->documents()->refresh_documents_popover();
  EXPECT_EQ(find(QStringLiteral("a.docx")), nullptr);
  EXPECT_NE(find(QStringLiteral("b.docx")), nullptr);  // the folder stayed open

  QDir(root_).removeRecursively();
  // Listing a folder that has vanished empties its row and says so in the status line, by name.
  // The row itself remains until the refresh further down, which then leaves the tree with nothing
  // at the top.
  ui_of(panel_).populate_folder_children(top(0), true);
  EXPECT_EQ(top(0)->childCount(), 0);
  EXPECT_EQ(ui_of(panel_).status_label()->text(),
            QStringLiteral(
                "The folder «case» is no longer available: it was deleted or its drive is not connected."));
  panel_->documents()->refresh_documents_popover();
  EXPECT_EQ(ui_of(panel_).documents_tree()->topLevelItemCount(), 0);
}

// A digest stands for content, not for a place: claim.pdf, its twin and brief.pdf in the other
// case all share one. Each case may list just the copies that lie in it, wherever the service last
// saw the content.
TEST_F(DocumentsSection, AByteCopyInAnotherCaseIsListedOnlyInThatCase) {
  const QString claim = write(QStringLiteral("case/claim.pdf"));
  const QString other_root = mkdir(QStringLiteral("other"));
  const QString brief = dir_.filePath(QStringLiteral("other/brief.pdf"));
  // Copied rather than made with write(), which would mix the new name into the bytes and so give
  // the file another digest.
  ASSERT_TRUE(QFile::copy(claim, brief));
  open_case();
  const QString digest = service_->link_document(case_id_, claim).document_fingerprint;
  // Two copies in this case too: one document in two places of one case.
  const QString twin = dir_.filePath(QStringLiteral("case/claim twin.pdf"));
  ASSERT_TRUE(QFile::copy(claim, twin));
  service_->link_document(case_id_, twin);
  const QString loose = write(QStringLiteral("out/loose.pdf"));
  service_->link_document(case_id_, loose);
  // The other case reads its copy last: the content's known path is now there.
  const QString other_id = service_->open_folder(other_root, std::nullopt, false).workspace.workspace_id();
  service_->link_document(other_id, brief);
  // Makes sure the trap is set: asked for this digest, the service now answers with the path in
  // the other case. If the first case built its rows from that answer, brief.pdf would appear
  // there as a loose file.
  ASSERT_EQ(service_->resolve_path(digest), QFileInfo(brief).canonicalFilePath());
  panel_->documents()->set_documents_sort_mode(QStringLiteral("name"));

  // The first case has three links but two top-level rows, since claim.pdf and its twin are shown
  // inside the case folder. The twin comes first in there because the space in its name sorts
  // before the dot.
  struct Case {
    const char* name;
    QString id;
    QStringList top;      // top-level rows
    QStringList in_root;  // rows of the case folder
  } cases[] = {
      {"the first case",
       case_id_,
       {QStringLiteral("case"), QStringLiteral("loose.pdf")},
       {QStringLiteral("claim twin.pdf"), QStringLiteral("claim.pdf")}},
      {"the case of the copy", other_id, {QStringLiteral("other")}, {QStringLiteral("brief.pdf")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    panel_->bind_snapshot(service_->load_snapshot(c.id, std::nullopt, false, false));
    QStringList top_rows;
    for (int i = 0; i < ui_of(panel_).documents_tree()->topLevelItemCount(); ++i)
      top_rows << top(i)->data(0, Tree::DOC_BARE_LABEL_ROLE).toString();
    EXPECT_EQ(top_rows, c.top);
    EXPECT_EQ(ui_of(panel_).section_buttons().value(QStringLiteral("documents"))->text(),
              QStringLiteral("Documents · %1").arg(c.top.size()));
    top(0)->setExpanded(true);
    EXPECT_EQ(labels(top(0)), c.in_root);
    // Both copies in the first case carry the digest, so neither is taken for an unlinked file.
    for (int i = 0; i < top(0)->childCount(); ++i)  // each copy is the case's document
      EXPECT_EQ(top(0)->child(i)->data(0, Qt::UserRole).toString(), digest);
  }
}

// Every row of the tree, depth first: its text, kind, path, digest and whether it is open.
QStringList tree_lines(QTreeWidget* tree) {
  QStringList lines;
  std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
    // Role 257 is Qt::UserRole + 1, the data slot after the digest. Selection and hiding are not
    // part of the line, so two dumps can be equal while these differ; tests that care about them
    // check them apart.
    lines << QStringLiteral("%1%2 | %3 | %4%5 | %6 | %7 | %8")
                 .arg(QString(depth * 2, QLatin1Char(' ')), item->text(0), Tree::kind_of(item),
                      item->data(0, Tree::DOC_FOLDER_PATH_ROLE).toString(),
                      item->data(0, Tree::DOC_FILE_PATH_ROLE).toString(),
                      item->data(0, Qt::UserRole).toString(), item->data(0, 257).toString(),
                      item->isExpanded() ? QStringLiteral("open") : QString());
    for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
  };
  for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i), 0);
  return lines;
}

// Each change is shown by an update that patches the tree, and then the tree is built anew and
// both are compared line by line. A patch that forgets a count, a digest or an open folder shows
// up as a difference from the rebuilt tree.
TEST_F(DocumentsSection, ASaveOrAnOutsideChangeKeepsTheRowsThatStayAndShowsWhatARebuildShows) {
  const QString a = write(QStringLiteral("case/open/a.pdf"));
  write(QStringLiteral("case/open/b.pdf"));
  const QString c = write(QStringLiteral("case/open/deeper/c.pdf"));
  write(QStringLiteral("case/closed/z.pdf"));
  const QString loose = write(QStringLiteral("out/loose.pdf"));
  open_case();
  service_->link_document(case_id_, a);
  service_->link_document(case_id_, loose);
  bind();
  // The order is forced: a folder's row exists only once the folder above it has been opened.
  top(0)->setExpanded(true);
  find(QStringLiteral("open"))->setExpanded(true);
  find(QStringLiteral("deeper"))->setExpanded(true);

  auto snapshot = [&] { return service_->load_snapshot(case_id_, std::nullopt, false, false); };
  // After a save the window binds the case again; after an outside change the sync refreshes the tree.
  auto after_save = [&] { panel_->bind_snapshot(snapshot()); };
  auto after_sync = [&] { panel_->refresh_documents_from_snapshot(snapshot()); };
  // The changes add up, each starting from the files and links the one before left behind. The
  // update function picks the way the panel hears of it, a full bind as after a save or a refresh
  // from a snapshot as after a sync.
  struct Change {
    const char* name;
    std::function<void()> apply;
    std::function<void()> update;
  } changes[] = {
      {"added in an open folder",
       [&] { service_->link_document(case_id_, write(QStringLiteral("case/open/new.pdf"))); }, after_sync},
      {"added in a closed folder", [&] { write(QStringLiteral("case/closed/y.pdf")); }, after_sync},
      {"removed", [&] { QFile::remove(dir_.filePath(QStringLiteral("case/open/b.pdf"))); }, after_sync},
      {"renamed in a subfolder",
       [&] { QFile::rename(c, dir_.filePath(QStringLiteral("case/open/deeper/d.pdf"))); }, after_sync},
      {"a new subfolder", [&] { write(QStringLiteral("case/open/later/e.pdf")); }, after_sync},
      {"modified by a save",
       [&] {
         QFile file(a);
         ASSERT_TRUE(file.open(QIODevice::Append));
         file.write(" saved");
         file.close();
         // The new bytes give the file a new digest. This call moves the case's link over to it,
         // as after a save in the window, and the row must then show the new digest.
         service_->relink_workspace_after_save(case_id_, a);
       },
       after_save},
      {"a loose file linked",
       [&] { service_->link_document(case_id_, write(QStringLiteral("out/other.pdf"))); }, after_save},
      {"a loose file gone", [&] { QFile::remove(loose); }, after_save},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    // Looked up afresh in each round, because the rebuild at the end of the round before replaced
    // the rows and an older pointer would dangle.
    QTreeWidgetItem* selected = find(QStringLiteral("a.pdf"));
    ASSERT_NE(selected, nullptr);
    ui_of(panel_).documents_tree()->setCurrentItem(selected);
    const QString digest_before = selected->data(0, Qt::UserRole).toString();
    change.apply();
    // The same pointer means the row object itself survived the update; a new row with the same
    // name would fail here.
    change.update();
    // The row the user had selected is still the selected row, with its new digest after a save.
    EXPECT_EQ(ui_of(panel_).documents_tree()->currentItem(), selected);
    if (QString::fromUtf8(change.name) == QLatin1String("modified by a save")) {
      EXPECT_NE(selected->data(0, Qt::UserRole).toString(), digest_before);
    }
    const QStringList updated = tree_lines(ui_of(panel_).documents_tree());
    panel_->retranslate_ui();  // a tree built anew, with the same folders open
    EXPECT_EQ(updated, tree_lines(ui_of(panel_).documents_tree()));
  }
}

// An update from a case read lists again only the open folders whose rows no longer
// show them: an entry added, a file's new bytes, a link dropped elsewhere. The others
// keep the rows they were listed with; the user's refresh lists every open folder.
TEST_F(DocumentsSection, AnUpdateListsAgainOnlyTheOpenFoldersThatChanged) {
  // The open folders are three: the case folder, "one" and "two". The counter shows how many of
  // them were listed again, so an update that lists too much fails even when the rows come out
  // right.
  const QString a = write(QStringLiteral("case/one/a.pdf"));
  const QString b = write(QStringLiteral("case/two/b.pdf"));
  const QString c = write(QStringLiteral("case/two/c.pdf"));
  open_case();
  for (const QString& file : {a, b, c}) service_->link_document(case_id_, file);
  bind();
  top(0)->setExpanded(true);
  find(QStringLiteral("one"))->setExpanded(true);
  find(QStringLiteral("two"))->setExpanded(true);
  QTreeWidget* tree = ui_of(panel_).documents_tree();
  const PanelDocumentsSection* section = panel_->documents();
  auto snapshot = [&] { return service_->load_snapshot(case_id_, std::nullopt, false, false); };
  auto after_sync = [&] { panel_->refresh_documents_from_snapshot(snapshot()); };
  // With nothing changed no folder is listed, and each change in a single folder costs 1. The
  // user's refresh does not ask whether anything changed and costs 3, one for each open folder.
  struct Change {
    const char* name;
    std::function<void()> apply;
    std::function<void()> update;
    int listed;
  } changes[] = {
      {"nothing", [] {}, after_sync, 0},
      {"a file added in one",
       [&] { service_->link_document(case_id_, write(QStringLiteral("case/one/new.pdf"))); }, after_sync, 1},
      {"new bytes in two",
       [&] {
         // The name stays the same and the link is not renewed, so the folder has to be recognised
         // by the changed file itself, not by an entry added or gone.
         QFile file(b);
         ASSERT_TRUE(file.open(QIODevice::Append));
         file.write(" and more");
       },
       after_sync, 1},
      {"a link dropped elsewhere",
       [&] {
         // Nothing on disk changes here. The row still carries the digest of a link that no longer
         // exists, and that alone must cause the folder to be listed again.
         service_->unlink_document(case_id_, find(QStringLiteral("c.pdf"))->data(0, Qt::UserRole).toString());
       },
       after_sync, 1},
      {"the user's refresh", [] {}, [&] { panel_->documents()->refresh_documents_popover(); }, 3},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    change.apply();
    // Taken after the change and before the update, so the rebuild of the previous round does not
    // count.
    const int before = section->folders_listed();
    change.update();
    EXPECT_EQ(section->folders_listed() - before, change.listed);
    const QStringList updated = tree_lines(tree);
    panel_->retranslate_ui();  // a tree built anew, with the same folders open
    EXPECT_EQ(updated, tree_lines(tree));
  }
}

// An update reads each open folder once, to tell whether its rows hold, and sets only
// the rows whose text or data changed: the view measures every row set again, and a
// row with an emoji costs a font search each time.
TEST_F(DocumentsSection, AnUpdateReadsEachOpenFolderOnceAndSetsOnlyTheRowsThatChanged) {
  const QString a = write(QStringLiteral("case/one/a.pdf"));
  const QString b = write(QStringLiteral("case/two/b.pdf"));
  mkdir(QStringLiteral("case/two/closed"));
  write(QStringLiteral("case/two/closed/c.pdf"));
  open_case();
  for (const QString& file : {a, b}) service_->link_document(case_id_, file);
  bind();
  top(0)->setExpanded(true);
  find(QStringLiteral("one"))->setExpanded(true);
  find(QStringLiteral("two"))->setExpanded(true);
  QTreeWidget* tree = ui_of(panel_).documents_tree();
  const PanelDocumentsSection* section = panel_->documents();
  // Collects the names of the rows whose data was set again. Rows put in or taken out are reported
  // by other signals of the model and do not appear here.
  QSet<QString> rows_set;
  QObject::connect(
      tree->model(), &QAbstractItemModel::dataChanged, tree->model(),
      [&](const QModelIndex& from, const QModelIndex& to) {
        // One signal can cover a run of neighbouring rows, so each row from the first to the last
        // is noted.
        for (int row = from.row(); row <= to.row(); ++row)
          rows_set << from.siblingAtRow(row).data(DocumentsTreeWidget::DOC_BARE_LABEL_ROLE).toString();
      });
  auto after_sync = [&] {
    panel_->refresh_documents_from_snapshot(service_->load_snapshot(case_id_, std::nullopt, false, false));
  };
  // The least an update reads is 5: the case folder once for its own row, then the case folder,
  // "one" and "two" as open folders, and "closed" for its counts. A file added in "closed" costs
  // no more than that, since the folder is read for its counts anyway, and only its label is set.
  struct Change {
    const char* name;
    std::function<void()> apply;
    int read;  // the case's folder listed for its row, then each open folder once, and "closed" for its
               // counts
    QSet<QString> set;
  } changes[] = {
      {"nothing", [] {}, 5, {}},
      // "one" listed again and its count relabelled; the new row is put in, not set.
      {"a file added in one",
       [&] { service_->link_document(case_id_, write(QStringLiteral("case/one/new.pdf"))); },
       7,
       {QStringLiteral("one")}},
      {"a file added in the closed folder",
       [&] { write(QStringLiteral("case/two/closed/d.pdf")); },
       5,
       {QStringLiteral("closed")}},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    change.apply();
    // The rebuild at the end of the round before also sets rows; without emptying the set they
    // would be taken for this update's.
    rows_set.clear();
    const int before = section->folders_read();
    after_sync();
    EXPECT_EQ(section->folders_read() - before, change.read);
    EXPECT_EQ(rows_set, change.set);
    const QStringList updated = tree_lines(tree);
    panel_->retranslate_ui();  // a tree built anew, with the same folders open
    EXPECT_EQ(updated, tree_lines(tree));
  }
}

// Two ways to set the order, with different effects: choosing in the box tells the host, so that
// it can be saved, while setting it from code does not.
TEST_F(DocumentsSection, SortModes) {
  mkdir(QStringLiteral("case/z"));
  write(QStringLiteral("case/b.pdf"));
  write(QStringLiteral("case/A.pdf"));
  open_case();
  // "size" is not a mode the section knows, so it stays with newest first.
  panel_->documents()->set_documents_sort_mode(QStringLiteral("size"));
  EXPECT_EQ(panel_->documents()->documents_sort_mode(), QStringLiteral("date_desc"));
  bind();
  ui_of(panel_).documents_sort()->setCurrentIndex(
      ui_of(panel_).documents_sort()->findData(QStringLiteral("name")));
  // Exactly one call, from the choice in the box; the setting made from code above left no trace
  // here.
  EXPECT_EQ(host_.calls, QStringList{QStringLiteral("sort name")});
  top(0)->setExpanded(true);
  // The folder comes first although its name, z, would sort last among the three.
  EXPECT_EQ(labels(top(0)),
            (QStringList{QStringLiteral("z"), QStringLiteral("A.pdf"), QStringLiteral("b.pdf")}));
}

// The search runs in steps: typing starts a timer, its end starts the filter, and the filter lists
// unopened folders in slices so that the window stays responsive. The test calls the steps by hand
// instead of waiting for the timers.
TEST_F(DocumentsSection, SearchFindsDeepFilesInSlicesAndClearingShowsEverything) {
  for (int i = 0; i < 20; ++i) mkdir(QStringLiteral("case/f%1/g").arg(i, 2, 10, QLatin1Char('0')));
  write(QStringLiteral("case/f07/g/h/needle-report.docx"));
  write(QStringLiteral("case/other.docx"));
  open_case();
  bind();
  // The blanks and capitals have to be ignored, or "needle-report.docx" would not match.
  ui_of(panel_).documents_search()->setText(QStringLiteral("  NEEDLE "));
  EXPECT_TRUE(ui_of(panel_).documents_search_timer()->isActive());
  EXPECT_EQ(ui_of(panel_).documents_search_timer()->interval(),
            PanelDocumentsSection::DOCUMENTS_SEARCH_DEBOUNCE_MS);
  EXPECT_EQ(find(QStringLiteral("needle-report.docx")), nullptr);  // nothing listed before the pause ends

  ui_of(panel_).filter_documents_tree();                         // the debounce timer's step
  EXPECT_TRUE(panel_->documents()->documents_search_running());  // 40 folders do not fit in one turn
  EXPECT_TRUE(ui_of(panel_).documents_search_slice_timer()->isActive());
  // Runs the remaining slices at once. Until they are done, a file in a folder not yet listed has
  // no row to be found.
  ui_of(panel_).finish_documents_search();
  QTreeWidgetItem* hit = find(QStringLiteral("needle-report.docx"));
  ASSERT_NE(hit, nullptr);
  EXPECT_FALSE(hit->isHidden());
  EXPECT_TRUE(hit->parent()->isExpanded());
  EXPECT_TRUE(find(QStringLiteral("other.docx"))->isHidden());
  // f08 goes because nothing in it matches. f07 does not match by name either, but it stays
  // because the hit lies three folders below it and would otherwise be out of reach.
  EXPECT_TRUE(find(QStringLiteral("f08"))->isHidden());
  EXPECT_FALSE(find(QStringLiteral("f07"))->isHidden());

  ui_of(panel_).documents_search()->clear();
  ui_of(panel_).finish_documents_search();
  EXPECT_FALSE(find(QStringLiteral("other.docx"))->isHidden());
  EXPECT_FALSE(find(QStringLiteral("f08"))->isHidden());
  EXPECT_TRUE(find(QStringLiteral("f07"))->isExpanded());  // folders stay open

  // Neither the marker, the icon nor the counts are searched.
  for (const char* needle : {"Active", "📁", "files"}) {
    ui_of(panel_).documents_search()->setText(QString::fromUtf8(needle));
    ui_of(panel_).finish_documents_search();
    // The root's own text holds the folder picture, so matching against the shown text would keep
    // this row. That even the root is hidden means neither its bare name nor that of any row below
    // it matched.
    EXPECT_TRUE(top(0)->isHidden()) << needle;
  }
}

// A search of a case of folders in folders in a shown panel, as the window runs it:
// the shown document's folder, listed by a slice, takes the highlight and the tree
// opens the folders above it; those keep the rows the slice walks and lists next, so
// no row is freed under it and no folder is left out. Typing on while a search is
// still being filled starts it again over the same rows.
TEST_F(DocumentsSection, SearchingALargeCaseInAShownPanelListsEveryFolderOnce) {
  // Three parts with four volumes of three files each. The names repeat between volumes: "file
  // 11.pdf" is in all four volumes of part 1, so find() gives the first of them, not a particular
  // one.
  for (int part = 0; part < 3; ++part)
    for (int volume = 0; volume < 4; ++volume)
      for (int f = 0; f < 3; ++f)
        write(QStringLiteral("case/part %1/volume %2/file %3%4.pdf").arg(part).arg(volume).arg(part).arg(f));
  const QString needle = write(QStringLiteral("case/part 1/volume 3/needle.pdf"));
  show(dir_.filePath(QStringLiteral("case/part 1/volume 2/file 11.pdf")));
  open_case();
  struct Row {
    const char* what;
    QStringList typed;  // each text typed while the search of the one before is being filled
  };
  const Row rows[] = {{"typed at once", {QStringLiteral("needle")}},
                      {"typing on", {QStringLiteral("ne"), QStringLiteral("nee"), QStringLiteral("needle")}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row of the table gets a new panel, since folders listed by the search before would
    // leave too little for the slices to do. What SetUp did for the first panel, the host and the
    // size, has to be done again.
    panel_ = std::make_unique<WorkspacePanel>(english(), nullptr, QStringLiteral("en"));
    panel_->set_host(&host_);
    panel_->resize(420, 700);
    panel_->show();
    bind();
    // Each text goes through the filter and then a single slice, so the next text arrives while
    // most folders are still unlisted. "ne" and "nee" are both beginnings of "needle", as in
    // steady typing.
    for (const QString& text : row.typed) {
      ui_of(panel_).documents_search()->setText(text);
      ui_of(panel_).filter_documents_tree();  // the debounce timer's step
      // Fifteen folders do not fit in one slice.
      if (text == row.typed.first()) {
        EXPECT_TRUE(panel_->documents()->documents_search_running())
            << "the search ended before listing every folder";
      }
      ui_of(panel_).documents_search_slice();  // one turn of the slice timer
    }
    ui_of(panel_).finish_documents_search();
    QTreeWidgetItem* hit = find(QStringLiteral("needle.pdf"));
    ASSERT_NE(hit, nullptr) << "a folder was left out of the search";
    // The path tells that this is the file in volume 3 of part 1; the name alone would also fit a
    // row put in the wrong place.
    EXPECT_EQ(hit->data(0, Tree::DOC_FILE_PATH_ROLE).toString(), QFileInfo(needle).canonicalFilePath());
    EXPECT_FALSE(hit->isHidden());
    EXPECT_TRUE(find(QStringLiteral("file 11.pdf"))->isHidden());
  }
}

TEST_F(DocumentsSection, ActiveMarker) {
  const QString inside = write(QStringLiteral("case/in.pdf"));
  const QString loose_pdf = write(QStringLiteral("out/loose.pdf"));
  const QString loose_image = write(QStringLiteral("out/photo.png"));
  open_case();
  const QString pdf_digest = service_->link_document(case_id_, loose_pdf).document_fingerprint;
  service_->link_document(case_id_, loose_image);
  // The snapshot is loaded for the loose PDF, so the bind itself has to mark that row, without a
  // call to set_active_document.
  sw::WorkspaceSnapshot snapshot = service_->load_snapshot(case_id_, pdf_digest, false, false);
  panel_->bind_snapshot(snapshot);
  EXPECT_EQ(find(QStringLiteral("loose.pdf"))->text(0), QString::fromUtf8("▸ Active loose.pdf"));
  top(0)->setExpanded(true);
  // The file in the folder has no link and so no digest to give: the path alone has to find its
  // row. The marker takes the place of the file's picture, and the row that loses it gets its own
  // picture back.
  panel_->documents()->set_active_document(std::nullopt, inside);
  EXPECT_EQ(find(QStringLiteral("in.pdf"))->text(0), QString::fromUtf8("▸ Active in.pdf"));
  EXPECT_EQ(find(QStringLiteral("loose.pdf"))->text(0), QString::fromUtf8("📄 loose.pdf"));
  EXPECT_EQ(find(QStringLiteral("photo.png"))->text(0), QString::fromUtf8("🖼️ photo.png"));
  panel_->documents()->refresh_documents_popover();
  EXPECT_EQ(find(QStringLiteral("in.pdf"))->text(0),
            QString::fromUtf8("▸ Active in.pdf"));  // a rebuild keeps it
}

TEST_F(DocumentsSection, TheHighlightFollowsTheShownDocumentThroughEveryRebuild) {
  const QString a = write(QStringLiteral("case/sub/a.pdf"));
  const QString b = write(QStringLiteral("case/sub/b.pdf"));
  const QString renamed = dir_.filePath(QStringLiteral("case/sub/c.pdf"));
  open_case();
  const QString a_digest = service_->link_document(case_id_, a).document_fingerprint;
  service_->link_document(case_id_, b);
  auto snapshot = [&] { return service_->load_snapshot(case_id_, std::nullopt, false, false); };
  // The marker and the current row are checked apart because the user may select another row
  // without opening it. An empty string stands for none. The steps build on each other, so their
  // order matters.
  struct Step {
    const char* name;
    std::function<void()> apply;
    const char* shown;    // the one row marked active
    const char* current;  // the tree's current row
  } steps[] = {
      {"opened from the tree", [&] { panel_->documents()->set_active_document(std::nullopt, a); }, "a.pdf",
       "a.pdf"},
      {"the user selects another row",
       [&] { ui_of(panel_).documents_tree()->setCurrentItem(find(QStringLiteral("b.pdf"))); }, "a.pdf",
       "b.pdf"},
      {"a sync keeps the user's row", [&] { panel_->refresh_documents_from_snapshot(snapshot()); }, "a.pdf",
       "b.pdf"},
      {"another tab", [&] { panel_->documents()->set_active_document(std::nullopt, a); }, "a.pdf", "a.pdf"},
      // Loaded for no document, the case's snapshot names its first one: b is still shown.
      {"a save of b binds the case again",
       [&] {
         // Showing b makes its row the current one; the next line takes that away, so finding b
         // current afterwards is the work of the bind and not a leftover.
         panel_->documents()->set_active_document(std::nullopt, b);
         ui_of(panel_).documents_tree()->setCurrentItem(nullptr);
         panel_->bind_snapshot(snapshot());
       },
       "b.pdf", "b.pdf"},
      {"the language changes", [&] { panel_->retranslate_ui(); }, "b.pdf", "b.pdf"},
      {"the rail closes and opens again",
       [&] {
         // Clearing the panel takes the rows away, so the document has to be named again before
         // the bind, and both folders opened before the row for b can be found.
         panel_->clear();
         show(b);
         panel_->bind_snapshot(snapshot());
         top(0)->setExpanded(true);
         find(QStringLiteral("sub"))->setExpanded(true);
       },
       "b.pdf", "b.pdf"},
      {"renamed by another program",
       [&] {
         // The file is renamed first, then the panel is told the new path and reads the case. The
         // marker has to move to the new row c.pdf, while b.pdf has none any more.
         ASSERT_TRUE(QFile::rename(b, renamed));
         show(renamed);
         panel_->refresh_documents_from_snapshot(snapshot());
       },
       "c.pdf", "c.pdf"},
      {"a document of no row",
       [&] {
         // This file belongs to no folder or link of the case. Marker and selection must both go,
         // rather than stay on the document shown before.
         show(write("out/x.pdf"));
         panel_->documents()->set_active_document(std::nullopt, shown_.current);
       },
       "", ""},
      // A second window on the case: its snapshot and its bridge name the case's last document.
      {"a window that shows no document",
       [&] {
         // The snapshot and the call below both name a.pdf, by digest and by path. That the window
         // shows nothing outweighs them, so no row is marked or current.
         show(QString());
         panel_->bind_snapshot(service_->load_snapshot(case_id_, a_digest, false, false));
         panel_->documents()->set_active_document(a_digest, a);
       },
       "", ""},
  };
  bind();
  top(0)->setExpanded(true);
  find(QStringLiteral("sub"))->setExpanded(true);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.apply();
    // All marked names are gathered, so a marker left behind on an old row would give two names
    // and fail. A name with no row at the time counts as not marked.
    QStringList active;
    for (const QString& label : {QStringLiteral("a.pdf"), QStringLiteral("b.pdf"), QStringLiteral("c.pdf")})
      if (QTreeWidgetItem* row = find(label); row && row->text(0).contains(QStringLiteral("Active")))
        active << label;
    EXPECT_EQ(active.join(' '), QString::fromUtf8(step.shown));
    QTreeWidgetItem* current = ui_of(panel_).documents_tree()->currentItem();
    // With no current row the name reads as an empty string, which is how the table writes it.
    EXPECT_EQ(current ? current->data(0, Tree::DOC_BARE_LABEL_ROLE).toString() : QString(),
              QString::fromUtf8(step.current));
  }
}

TEST_F(DocumentsSection, RevealOpensFoldersDownToTheFile) {
  const QString target = write(QStringLiteral("case/a/b/target.pdf"));
  open_case();
  bind();
  // This only starts a timer: right after it no row is current. The direct call below does the
  // same work at once, so the test need not wait out the delay.
  panel_->documents()->reveal_document_path_later(target);
  EXPECT_EQ(ui_of(panel_).reveal_timer()->interval(), PanelDocumentsSection::REVEAL_DOCUMENT_DELAY_MS);
  EXPECT_EQ(ui_of(panel_).documents_tree()->currentItem(), nullptr);
  // Neither "a" nor "b" was opened before, so the file has no row yet. The call has to list and
  // open each folder on the way down before it can select the file.
  panel_->documents()->reveal_document_path(target);
  ASSERT_NE(ui_of(panel_).documents_tree()->currentItem(), nullptr);
  EXPECT_EQ(ui_of(panel_).documents_tree()->currentItem()->data(0, Tree::DOC_BARE_LABEL_ROLE).toString(),
            QStringLiteral("target.pdf"));
  EXPECT_TRUE(find(QStringLiteral("b"))->isExpanded());
}

// A drop at the centre of a row (or below every row) carrying the given data.
bool drop(Tree* tree, QTreeWidgetItem* item, QMimeData* data) {
  // The position of a row is correct only after a layout, and rows may just have been opened or
  // hidden.
  tree->doItemsLayout();
  // Five pixels above the lower edge counts as empty space only while the rows do not fill the
  // view, which holds for the small trees used with this helper.
  const QPoint pos = item ? tree->visualItemRect(item).center() : QPoint(10, tree->viewport()->height() - 5);
  // A drop reaches the view only after the drag entered it, as in a real drag.
  QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(tree->viewport(), &enter);
  QDropEvent event(QPointF(pos), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(tree->viewport(), &event);
  // The events borrow the data and do not delete it, so the helper takes ownership and frees it
  // after the second event. Callers hand over a fresh object each time.
  delete data;
  // True only for a drop taken as a move. An accepted event that ended with another action counts
  // as refused here.
  return event.isAccepted() && event.dropAction() == Qt::MoveAction;
}

TEST_F(DocumentsSection, DropDataFromTheCaseFileFormatAndFromUrls) {
  const QString inside = write(QStringLiteral("case/in.pdf"));
  mkdir(QStringLiteral("case/dest"));
  const QString outside = write(QStringLiteral("out/x.pdf"));
  open_case();
  bind();
  panel_->show();
  top(0)->setExpanded(true);
  Tree* tree = ui_of(panel_).documents_tree();
  QTreeWidgetItem* dest = find(QStringLiteral("dest"));
  QTreeWidgetItem* file_row = find(QStringLiteral("in.pdf"));
  // The path comes from the row and not from mkdir(), because the row holds the form the panel
  // hands out in its signal.
  const QString dest_path = dest->data(0, Tree::DOC_FOLDER_PATH_ROLE).toString();
  auto urls = [](const QList<QUrl>& list) {
    auto* d = new QMimeData;
    d->setUrls(list);
    return d;
  };
  auto case_file = [](const QByteArray& bytes) {
    auto* d = new QMimeData;
    d->setData(Tree::CASE_FILE_MIME, bytes);
    return d;
  };
  // The data is made by a function and not stored, as drop() deletes what it gets. An empty
  // expected path means that the drop must be refused without a signal.
  struct Case {
    const char* name;
    std::function<QMimeData*()> data;
    QTreeWidgetItem* target;
    QString expected;  // empty: refused
  };
  // The two formats have different limits: a file from outside is refused in the case's own format
  // but welcome as a local URL. When both are present the case's own one wins, so in.pdf moves and
  // x.pdf does not. A stray byte that is not UTF-8 at the end of the path is dropped, and the path
  // is still read.
  const std::vector<Case> cases{
      {"case file", [&] { return Tree::make_case_file_mime(inside); }, dest, inside},
      {"both formats read the case file",
       [&] {
         QMimeData* d = case_file(inside.toUtf8());
         d->setUrls({QUrl::fromLocalFile(outside)});
         return d;
       },
       dest, inside},
      {"case file outside the case", [&] { return case_file(outside.toUtf8()); }, dest, {}},
      {"case file with bad bytes", [&] { return case_file(inside.toUtf8() + "\xff"); }, dest, inside},
      {"local url from outside", [&] { return urls({QUrl::fromLocalFile(outside)}); }, dest, outside},
      {"web url", [&] { return urls({QUrl(QStringLiteral("https://127.0.0.1/x.pdf"))}); }, dest, {}},
      {"missing local file",
       [&] { return urls({QUrl::fromLocalFile(outside + QStringLiteral(".gone"))}); },
       dest,
       {}},
      {"on a file row", [&] { return Tree::make_case_file_mime(inside); }, file_row, {}},
      {"on empty space", [&] { return Tree::make_case_file_mime(inside); }, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new spy for each row counts from zero. The signal is only a request and the test does not
    // act on it, so in.pdf is still in its place for the next row.
    QSignalSpy panel_spy(panel_->documents(), &PanelDocumentsSection::move_document_to_folder_requested);
    const bool accepted = drop(tree, c.target, c.data());
    EXPECT_EQ(accepted, !c.expected.isEmpty());
    if (c.expected.isEmpty()) {
      EXPECT_EQ(panel_spy.count(), 0);
    } else {
      ASSERT_EQ(panel_spy.count(), 1);
      EXPECT_EQ(panel_spy.at(0).at(0).toString(), c.expected);
      EXPECT_EQ(panel_spy.at(0).at(1).toString(), dest_path);
    }
  }
}

// A drag changes the tree into a list of targets: files are hidden and folders closed. The test
// follows it from the start to a drop that is refused, after which the tree must look as it did
// before.
TEST_F(DocumentsSection, DragStateFoldersOnlyAndRefusedDropRestoresOpenFolders) {
  write(QStringLiteral("case/in.pdf"));
  write(QStringLiteral("case/sub/s.pdf"));
  write(QStringLiteral("out/loose.pdf"));
  open_case();
  service_->link_document(case_id_, dir_.filePath(QStringLiteral("out/loose.pdf")));
  bind();
  panel_->show();
  top(0)->setExpanded(true);
  Tree* tree = ui_of(panel_).documents_tree();
  ui_of(panel_).documents_search()->setText(QStringLiteral("in"));
  ui_of(panel_).finish_documents_search();
  tree->setCurrentItem(find(QStringLiteral("in.pdf")));
  // The current row decides whether a drag may begin: a file may be dragged, while the folder row
  // tried near the end gives false.
  ASSERT_TRUE(tree->begin_drag_state());
  EXPECT_TRUE(ui_of(panel_).documents_search()->text().isEmpty());  // the search went first
  EXPECT_TRUE(tree->folders_only());
  EXPECT_TRUE(top(1)->isHidden());  // the loose file
  EXPECT_FALSE(top(0)->isExpanded());
  EXPECT_EQ(ui_of(panel_).status_label()->text(),
            QStringLiteral("Hover a folder to highlight · drop to move the file"));

  // The highlighted folder's text is replaced by the hint, so the original has to be kept and put
  // back when the highlight moves on.
  tree->set_drop_highlight(top(0));
  EXPECT_EQ(top(0)->text(0), QString::fromUtf8("⬇  Drop here · case"));
  EXPECT_TRUE(find(QStringLiteral("in.pdf"))->isHidden());
  tree->set_drop_highlight(find(QStringLiteral("sub")));
  // Four units of a QString: the arrow, the space, and the folder picture, which takes two.
  EXPECT_EQ(top(0)->text(0).left(4), QString::fromUtf8("▾ 📁"));  // its own text back
  // Dropped on empty space, so it is refused. A refusal does not restore the tree by itself here;
  // finish_drag() below does.
  EXPECT_FALSE(drop(tree, nullptr, Tree::make_case_file_mime(dir_.filePath(QStringLiteral("case/in.pdf")))));
  tree->finish_drag();
  EXPECT_FALSE(tree->folders_only());
  EXPECT_TRUE(top(0)->isExpanded());  // open again as before the drag
  EXPECT_FALSE(top(1)->isHidden());
  EXPECT_FALSE(find(QStringLiteral("in.pdf"))->isHidden());

  tree->setCurrentItem(top(0));
  EXPECT_FALSE(tree->begin_drag_state());  // a folder row is not dragged
  // Long names are cut to 40 characters in all: of 50 letters 39 remain, followed by the ellipsis.
  EXPECT_EQ(Tree::drag_label_text(QString(50, QLatin1Char('x'))),
            QString(39, QLatin1Char('x')) + QChar(0x2026));
}

// Near the upper and lower edge the tree scrolls by itself during a drag. The band at the top is
// 48 pixels deep: 47 still scrolls up and 48 no longer does. Away from the bands the direction is
// 0 and the timer rests.
TEST_F(DocumentsSection, EdgeScrolling) {
  for (int i = 0; i < 60; ++i) write(QStringLiteral("case/f%1.pdf").arg(i, 2, 10, QLatin1Char('0')));
  open_case();
  bind();
  panel_->show();
  top(0)->setExpanded(true);
  Tree* tree = ui_of(panel_).documents_tree();
  const int height = tree->viewport()->height();
  struct Case {
    int y;
    int direction;
  } cases[] = {{10, -1}, {height / 2, 0}, {height - 10, 1}, {47, -1}, {48, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    tree->update_edge_scroll(QPoint(5, c.y));
    EXPECT_EQ(tree->scroll_direction(), c.direction);
    EXPECT_EQ(tree->edge_scroll_timer->isActive(), c.direction != 0);
  }
  EXPECT_EQ(tree->edge_scroll_timer->interval(), 30);
  tree->update_edge_scroll(QPoint(5, height - 5));
  // begin_drag_state() has not been called yet, so the tree does not take this for a drag of its
  // own.
  tree->edge_scroll_tick();  // a drag from outside: no scrolling, the timer stops
  EXPECT_FALSE(tree->edge_scroll_timer->isActive());
  tree->setCurrentItem(find(QStringLiteral("f00.pdf")));
  ASSERT_TRUE(tree->begin_drag_state());
  tree->exit_folders_only_drag_mode();  // rows back, so there is something to scroll
  // Starting the drag closed the folders, so this one has to be opened again before the 60 files
  // make the tree longer than the view.
  top(0)->setExpanded(true);
  tree->doItemsLayout();
  // Two steps are to reach 56. If the bar ended sooner it would cut the second step short, and the
  // sum below would not tell the size of a step.
  ASSERT_GT(tree->verticalScrollBar()->maximum(), 56);
  tree->verticalScrollBar()->setValue(0);
  tree->update_edge_scroll(QPoint(5, height - 5));
  tree->edge_scroll_tick();
  tree->edge_scroll_tick();
  // Two ticks of 28 pixels each, counted from 0. The ticks are called by hand and no events are
  // processed in between, so the running timer cannot add one of its own.
  EXPECT_EQ(tree->verticalScrollBar()->value(), 56);
  tree->finish_drag();
  EXPECT_FALSE(tree->edge_scroll_timer->isActive());
}

// Another case bound while the Documents section is hidden: shown, its tree opens at
// its top, not where the tree of the case before was scrolled to.
TEST_F(DocumentsSection, AnotherCaseBoundWhileTheTreeIsHiddenOpensAtItsTop) {
  for (int i = 0; i < 60; ++i) write(QStringLiteral("case/f%1.pdf").arg(i, 2, 10, QLatin1Char('0')));
  open_case();
  bind();
  panel_->switch_section(QStringLiteral("documents"));
  panel_->show();
  top(0)->setExpanded(true);
  QApplication::processEvents();
  Tree* tree = ui_of(panel_).documents_tree();
  // Scrolled to the very end first, so that a position carried over to the next case would be
  // plain to see.
  tree->verticalScrollBar()->setValue(tree->verticalScrollBar()->maximum());
  ASSERT_GT(tree->verticalScrollBar()->value(), 0);

  // The other case lists its files outside its folder as rows of their own.
  const QString other =
      service_->open_folder(mkdir(QStringLiteral("other")), std::nullopt, false).workspace.workspace_id();
  // Files outside the case folder become top-level rows. With 60 of them the tree is longer than
  // the view without any folder being opened, and so there is something to scroll.
  QStringList loose;
  for (int i = 0; i < 60; ++i)
    loose << write(QStringLiteral("loose/g%1.pdf").arg(i, 2, 10, QLatin1Char('0')));
  service_->add_files(other, loose, false);
  // The tree has to be hidden when the other case is bound, since this is about a position set
  // while the tree is out of sight.
  panel_->switch_section(QStringLiteral("tasks"));
  QApplication::processEvents();
  // No active document: its row would be brought into sight.
  sw::WorkspaceSnapshot snapshot = service_->load_snapshot(other, std::nullopt, false, false);
  snapshot.active_document_fingerprint.reset();
  panel_->bind_snapshot(snapshot);
  panel_->switch_section(QStringLiteral("documents"));
  QApplication::processEvents();
  // With nothing to scroll, the value would be 0 in any case and the next check would pass for no
  // reason.
  ASSERT_GT(tree->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(tree->verticalScrollBar()->value(), 0);
  // The bar at 0 is not enough: the row drawn at the top has to be the case folder too, so that
  // the bar and the rows agree.
  EXPECT_EQ(tree->itemAt(QPoint(4, 4)), top(0));
}

// Where an added file goes depends on the current row: a folder takes it itself, a file passes it
// on to the folder it lies in, and with no selection it is the case folder. So in.pdf and its
// folder "sub" give the same destination.
TEST_F(DocumentsSection, DestinationTableOfTheAddMenu) {
  write(QStringLiteral("case/sub/in.pdf"));
  open_case();
  bind();
  top(0)->setExpanded(true);
  find(QStringLiteral("sub"))->setExpanded(true);
  const QString root = top(0)->data(0, Tree::DOC_FOLDER_PATH_ROLE).toString();
  const QString sub = find(QStringLiteral("sub"))->data(0, Tree::DOC_FOLDER_PATH_ROLE).toString();
  struct Case {
    const char* current;  // null: nothing selected
    QString expected;
  } cases[] = {{nullptr, root}, {"sub", sub}, {"in.pdf", sub}, {"case", root}};
  // The number is the place of the entry in the menu; the word serves only to name the entry in a
  // failure message.
  const std::pair<int, const char*> entries[] = {{0, "add"}, {1, "index"}, {2, "create"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current ? c.current : "none");
    ui_of(panel_).documents_tree()->setCurrentItem(c.current ? find(QString::fromUtf8(c.current)) : nullptr);
    for (const auto& [index, name] : entries) {
      SCOPED_TRACE(name);
      QMenu menu;
      ui_of(panel_).populate_documents_add_menu(&menu, std::nullopt);
      ASSERT_EQ(menu_texts(&menu), (QStringList{QStringLiteral("Add file"), QStringLiteral("Add folder"),
                                                QStringLiteral("Create folder")}));
      QSignalSpy add(panel_->documents(), &PanelDocumentsSection::add_case_files_requested);
      QSignalSpy index_spy(panel_->documents(), &PanelDocumentsSection::index_case_folder_requested);
      QSignalSpy create(panel_->documents(), &PanelDocumentsSection::create_case_subfolder_requested);
      menu.actions().at(index)->trigger();
      // The sum shows that one signal was sent in all. Which of the three it was is not told apart
      // here.
      EXPECT_EQ(add.count() + index_spy.count() + create.count(), 1);
      // The destination does not travel with the signal but waits in the section to be fetched.
      // Fetching removes it, so a later add cannot end up in a folder chosen for this one.
      EXPECT_EQ(panel_->documents()->take_documents_add_dest(), std::optional<QString>(c.expected));
      EXPECT_EQ(panel_->documents()->take_documents_add_dest(), std::nullopt);  // taken once
    }
  }
}

TEST_F(DocumentsSection, MenuEntriesPerRowKind) {
  const QString in_folder = write(QStringLiteral("case/sub/in.pdf"));
  const QString loose = write(QStringLiteral("out/loose.pdf"));
  open_case();
  const sw::WorkspaceDocument link = service_->link_document(case_id_, loose);
  bind();
  panel_->show();
  top(0)->setExpanded(true);
  find(QStringLiteral("sub"))->setExpanded(true);
  Tree* tree = ui_of(panel_).documents_tree();
  // The file inside the folder is gone from disk: its menu is built without reading it.
  QFile::remove(in_folder);
  const QString file_entries =
      QStringLiteral("Open|Add to case|Add to current file|Rename|Delete from folder");
  // The entries show what sets the kinds apart: the case's own folder cannot be deleted from the
  // menu while a subfolder can, and only the linked file has a status and a version history.
  struct Case {
    const char* row;  // null: empty space
    QString entries;
  } cases[] = {
      {nullptr, QStringLiteral("Add to case|Draft reply")},
      {"case", QStringLiteral("Add to case|Expand folder")},
      {"sub", QStringLiteral("Add to case|Expand folder|Delete folder")},
      {"in.pdf", file_entries},
      {"loose.pdf", QStringLiteral("Open|Add to case|Set status|Version history|Add to current file|Rename|"
                                   "Delete from folder")},  // a linked file has a logical document
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row ? c.row : "empty");
    QTreeWidgetItem* item = c.row ? find(QString::fromUtf8(c.row)) : nullptr;
    // The menu is built from a position, as for a right click. The centre of a row finds that row,
    // and three pixels above the lower edge lies below all of them.
    const QPoint pos = item ? tree->visualItemRect(item).center() : QPoint(5, tree->viewport()->height() - 3);
    std::unique_ptr<QMenu> menu(ui_of(panel_).build_documents_context_menu(pos));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu_texts(menu.get()).join(QLatin1Char('|')), c.entries);
  }
  QSignalSpy rename(panel_->documents(), &PanelDocumentsSection::rename_document_requested);
  std::unique_ptr<QMenu> menu(ui_of(panel_).build_documents_context_menu(
      tree->visualItemRect(find(QStringLiteral("in.pdf"))).center()));
  // Entry 3 of a file without a link is Rename, after Open, Add to case and Add to current file.
  // In the linked file's menu, used further down, the same place holds Version history.
  menu->actions().at(3)->trigger();
  ASSERT_EQ(rename.count(), 1);
  EXPECT_TRUE(rename.at(0).at(1).toString().isEmpty());  // no link: an empty digest

  QSignalSpy open(panel_->documents(), &PanelDocumentsSection::open_case_file_requested);
  ui_of(panel_).on_document_item_activated(find(QStringLiteral("loose.pdf")));
  EXPECT_EQ(open.count(), 1);
  QTreeWidgetItem* sub = find(QStringLiteral("sub"));
  // Activating a folder switches it between open and closed. It was opened at the start of the
  // test, so the first call closes it and the second opens it again, whereas a file sends a
  // request to open.
  ui_of(panel_).on_document_item_activated(sub);
  EXPECT_FALSE(sub->isExpanded());
  ui_of(panel_).on_document_item_activated(sub);
  EXPECT_TRUE(sub->isExpanded());
  ASSERT_TRUE(link.logical_document_id.has_value());
  std::unique_ptr<QMenu> loose_menu(ui_of(panel_).build_documents_context_menu(
      tree->visualItemRect(find(QStringLiteral("loose.pdf"))).center()));
  QMenu* status = loose_menu->actions().at(2)->menu();
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(menu_texts(status),
            (QStringList{QStringLiteral("Draft"), QStringLiteral("Reviewed"), QStringLiteral("Filed"),
                         QStringLiteral("Signed"), QStringLiteral("Archived")}));
  // The third status is shown as "Filed" but reaches the host as "filed": the translated word
  // stays in the menu and a fixed key is passed on.
  status->actions().at(2)->trigger();
  loose_menu->actions().at(3)->trigger();
  // Both calls carry the digest of the link, and the single list also shows that they came in the
  // order of the two clicks.
  EXPECT_EQ(host_.calls, (QStringList{QStringLiteral("lifecycle %1 filed").arg(link.document_fingerprint),
                                      QStringLiteral("history ") + link.document_fingerprint}));
}

// The view measures every row at each layout (its scroll bar counts pixels), and in
// Qt 6.4 each layout of a colour emoji decodes its picture again: rows with the same
// emoji are laid out whole once, and each still gets the size its whole text has.
TEST(DocumentsRowDelegate, RowsWithTheSameEmojiAreMeasuredWholeOnceAndKeepTheirSize) {
  // Counts how often a whole row text with the page emoji is handed to the style to be measured,
  // and otherwise passes the question on unchanged. The counter is mutable because the overridden
  // method is const.
  class Counting : public QProxyStyle {
   public:
    mutable int emoji_texts = 0;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
      const auto* row = qstyleoption_cast<const QStyleOptionViewItem*>(option);
      if (type == CT_ItemViewItem && row && row->text.contains(QString::fromUtf8("\U0001F4C4")))
        ++emoji_texts;
      return QProxyStyle::sizeFromContents(type, option, size, widget);
    }
  };
  // Declared before the tree, so it outlives it: setStyle() does not take ownership of the style.
  Counting style;
  Tree tree;
  tree.setStyle(&style);
  tree.setHeaderHidden(true);
  tree.setLayoutDirection(Qt::RightToLeft);
  tree.resize(300, 400);
  // The names all differ, so remembering sizes by the whole text would save nothing. What the 200
  // rows share is the emoji in front.
  for (int i = 0; i < 200; ++i)
    tree.addTopLevelItem(
        new QTreeWidgetItem({QString::fromUtf8("\U0001F4C4 ") +
                             ui_text::isolate_name(QString::fromUtf8("החלטה %1.pdf").arg(i))}));
  tree.show();
  QCoreApplication::processEvents();
  // Measured one by one, the rows would cost at least 200 of these calls. The small allowance
  // leaves room for a few more than the single one needed.
  EXPECT_LE(style.emoji_texts, 3);

  // Texts on which a size put together from parts could go wrong: names in both directions, an
  // emoji followed by a variation selector, an arrow before the picture, counts after the name,
  // two emoji in one text, and a row with no emoji at all.
  const QStringList texts = {
      QString::fromUtf8("\U0001F4C4 ") + ui_text::isolate_name(QString::fromUtf8("כתב תביעה מתוקן.pdf")),
      QString::fromUtf8("\U0001F4C4 statement of claim.pdf"),
      QString::fromUtf8("\U0001F5BC\uFE0F ") + ui_text::isolate_name(QStringLiteral("scan.png")),
      QString::fromUtf8("\U0001F4CE ") + ui_text::isolate_name(QString::fromUtf8("تقرير.docx")),
      QString::fromUtf8("▾ \U0001F4C1 ") + ui_text::isolate_name(QString::fromUtf8("ראיות")) +
          QString::fromUtf8("  \u00B7  \u2068תיקייה אחת · 5 קבצים\u2069"),
      QString::fromUtf8("▸ \U0001F4C1 empty"),
      QString::fromUtf8("\U0001F4C4 \U0001F389 party.pdf"),
      QString::fromUtf8("▸ פעיל ") + ui_text::isolate_name(QStringLiteral("a.pdf")),
  };
  // Qt's plain delegate measures each text whole and gives the size to compare with.
  QStyledItemDelegate whole;
  for (const QString& text : texts) {
    SCOPED_TRACE(text.toStdString());
    auto* item = new QTreeWidgetItem({text});
    tree.addTopLevelItem(item);
    // The option is filled in by hand because neither delegate is called by the view here. Both
    // get the same font and widget, so a difference can come only from the way they measure.
    QStyleOptionViewItem option;
    option.initFrom(&tree);
    option.widget = &tree;
    option.font = tree.font();
    option.fontMetrics = tree.fontMetrics();
    const QModelIndex index = tree.index_of(item);
    // Width and height must both match exactly. Even a small error in height would add up over
    // many rows, since the scroll bar counts in pixels.
    EXPECT_EQ(tree.row_delegate()->sizeHint(option, index), whole.sizeHint(option, index));
  }
}

}  // namespace
