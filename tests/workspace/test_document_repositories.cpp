// Document links, folder links, known paths, tags, tasks, notes, activities, logical
// documents, versions and the search index.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/errors.h"
#include "platform/paths.h"
#include "smart_workspace/infrastructure/fingerprint/fingerprint.h"
#include "smart_workspace/infrastructure/persistence/device_directory.h"
#include "smart_workspace/infrastructure/persistence/document_history_repositories.h"
#include "smart_workspace/infrastructure/persistence/document_repository.h"
#include "smart_workspace/infrastructure/persistence/fingerprint_path_repository.h"
#include "smart_workspace/infrastructure/persistence/folder_link_repository.h"
#include "smart_workspace/infrastructure/persistence/sql.h"
#include "smart_workspace/infrastructure/persistence/tag_repository.h"
#include "smart_workspace/infrastructure/persistence/task_note_activity_repositories.h"
#include "smart_workspace/infrastructure/persistence/workspace_repository.h"
#include "workspace_fixture.h"

using namespace sw;
using namespace sw::testing;

namespace {

// Each test starts from a store that already holds the cases c1 and c2. The helpers build a new
// repository for each call over that one store, so what a test reads back has gone through the
// database and not through an object kept from the write.
class Repositories : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    // The cases have to be saved before anything else: a link, folder, task or logical document
    // that names a case with no row, such as "no-case" in the tests below, throws
    // SQLite::Exception.
    for (const char* id : {"c1", "c2"}) {
      Workspace w = Workspace::create(QString::fromLatin1(id), QString::fromLatin1(id));
      WorkspaceRepository(store()).save(w);
    }
  }
  WorkspaceDocumentRepository links() { return WorkspaceDocumentRepository(store()); }
  TagRepository tags() { return TagRepository(store()); }
  // Runs plain SQL past the repositories, which is how the tests see rows that the repositories'
  // own reads leave out, such as unlinked ones.
  int count(const char* statement) {
    return store().read([&](SQLite::Database& db) { return db.execAndGet(statement).getInt(); });
  }
  // Keeps the order of the list, so a comparison with its result checks the sorting as well as
  // which links were returned.
  static QStringList digests(const QList<WorkspaceDocument>& list) {
    QStringList out;
    for (const auto& d : list) out << d.document_fingerprint;
    return out;
  }
};

}  // namespace

TEST_F(Repositories, LinkUnlinkLinkKeepsOneRow) {
  const auto first = links().link("c1", "fp", "a.pdf", {.mime_kind = "pdf", .index_kind = "openable"});
  EXPECT_EQ(first.sort_order, 0);
  EXPECT_TRUE(first.last_seen_at);
  // Unlinking answers true only while there is an active link to end; the second call finds none.
  // The row itself stays, with unlinked_at set, and the default reads pass over it.
  EXPECT_TRUE(links().unlink("c1", "fp"));
  EXPECT_FALSE(links().unlink("c1", "fp"));
  EXPECT_TRUE(links().list_for_workspace("c1").isEmpty());
  EXPECT_FALSE(links().get_by_fingerprint("fp"));
  // Linking again revives the old row: link_id and added_at survive and unlinked_at is cleared,
  // while the display name and the kinds come from the new call.
  const auto again = links().link("c1", "fp", "renamed.pdf");
  EXPECT_EQ(again.link_id, first.link_id);
  EXPECT_EQ(again.added_at, first.added_at);
  EXPECT_FALSE(again.unlinked_at);
  EXPECT_EQ(again.display_name, "renamed.pdf");
  EXPECT_EQ(again.mime_kind, "unknown");  // the call's defaults, not the old values
  EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_documents"), 1);
  EXPECT_EQ(links().get_by_fingerprint("fp")->link_id, first.link_id);
}

TEST_F(Repositories, RelinkMovesLastAndPrimaryRules) {
  links().link("c1", "a", "a.pdf", {.is_primary = true});
  links().link("c1", "b", "b.pdf");
  links().link("c1", "c", "c.pdf");
  EXPECT_EQ(digests(links().list_for_workspace("c1")), (QStringList{"a", "b", "c"}));
  // Linking an active document again sends it to the end. The three links took 0, 1 and 2; b now
  // gets 3, so the order is a (0), c (2), b (3) and the gap at 1 is not closed.
  links().link("c1", "b", "b.pdf");
  EXPECT_EQ(digests(links().list_for_workspace("c1")), (QStringList{"a", "c", "b"}));
  EXPECT_EQ(links().list_for_workspace("c1").last().sort_order, 3);

  // A case has at most one primary document: making c primary takes the flag from a in the same
  // call.
  links().link("c1", "c", "c.pdf", {.is_primary = true});
  EXPECT_EQ(links().get_primary("c1")->document_fingerprint, "c");
  EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_documents WHERE is_primary = 1"), 1);
  links().link("c1", "c", "c.pdf");  // again, not primary: the case has none
  EXPECT_FALSE(links().get_primary("c1"));

  links().set_primary("c1", "a");
  EXPECT_EQ(links().list_for_workspace("c1").first().document_fingerprint, "a");
  // The old flag is cleared even when the new digest matches no link, so an unknown digest leaves
  // the case without a primary document.
  links().set_primary("c1", "unknown-digest");
  EXPECT_FALSE(links().get_primary("c1"));

  links().link("c1", "a", "a.pdf", {.is_primary = true});
  // Unlinking also drops the primary flag, so a dead row cannot count as the case's primary. The
  // extra true in the second read asks for unlinked rows too.
  links().unlink("c1", "a");
  EXPECT_FALSE(links().get_link_row("c1", "a"));
  EXPECT_FALSE(links().get_link_row("c1", "a", true)->is_primary);
  EXPECT_THROW(links().link("no-case", "x", "x.pdf"), SQLite::Exception);
}

TEST_F(Repositories, MissingFlagTouchAndFingerprintRename) {
  links().link("c1", "a", "a.pdf", {.mime_kind = "pdf", .index_kind = "openable"});
  links().link("c1", "b", "b.docx");
  // A missing document is still linked: it only drops out of the default list, and passing true
  // brings it back at its old place.
  links().mark_missing("c1", "a");
  EXPECT_EQ(digests(links().list_for_workspace("c1")), QStringList{"b"});
  EXPECT_EQ(digests(links().list_for_workspace("c1", true)), (QStringList{"a", "b"}));
  // A touch without options means the file was seen again: it clears the missing flag and leaves
  // the kinds and the name alone.
  links().touch_link("c1", "a");
  auto a = links().get_link_row("c1", "a");
  EXPECT_FALSE(a->is_missing);
  EXPECT_EQ(a->mime_kind, "pdf");
  EXPECT_EQ(a->display_name, "a.pdf");
  // Only the options given here are written. The mime kind is not among them and stays "pdf".
  links().touch_link("c1", "a", {.index_kind = "indexed_only", .display_name = "A.pdf", .is_missing = true});
  a = links().get_link_row("c1", "a");
  EXPECT_TRUE(a->is_missing);
  EXPECT_EQ(a->index_kind, "indexed_only");
  EXPECT_EQ(a->mime_kind, "pdf");
  EXPECT_EQ(a->display_name, "A.pdf");

  // The rename has to reach unlinked rows as well: b is unlinked first, and its row still takes
  // the digest b3 and the new name without becoming active again.
  links().unlink("c1", "b");
  links().link("c1", "b2", "b.docx");
  links().update_fingerprint("c1", "b", "b3", QString("b-v3.docx"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_documents WHERE document_fingerprint = 'b3'"
                  " AND unlinked_at IS NOT NULL AND display_name = 'b-v3.docx'"),
            1);
  // Both active: the rename would make two active links of one digest.
  EXPECT_THROW(links().update_fingerprint("c1", "a", "b2"), SQLite::Exception);
  // The refused rename changed nothing: the row still carries its old digest.
  EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_documents WHERE document_fingerprint = 'a'"), 1);
}

TEST_F(Repositories, SaveKeepsLogicalDocumentAndAddedAt) {
  auto link = links().link("c1", "a", "a.pdf");
  store().write(
      [](SQLite::Database& db) { db.exec("UPDATE workspace_documents SET logical_document_id = 'ld-1'"); });
  // Three fields are changed on the object, but save takes only the sort order from it. The
  // logical document and added_at stay as the row has them, so a stale object cannot overwrite
  // them.
  link.logical_document_id = QStringLiteral("other");
  link.added_at = link.added_at.add_days(3);
  link.sort_order = 9;
  links().save(link);
  const auto stored = links().get_link_row("c1", "a");
  EXPECT_EQ(stored->logical_document_id, "ld-1");
  EXPECT_EQ(stored->sort_order, 9);
  EXPECT_NE(stored->added_at, link.added_at);
}

// What the look for each case's first recent document reads: rows it passes over
// (older than the week, primary, missing) are left out, and a row near the week's
// edge is read together with the first row surely inside it, never alone.
TEST_F(Repositories, FirstLinksAddedSinceStopAtTheFirstSettledRow) {
  const UtcTime now = utc_now();
  // The two limits are an hour apart. A row added before floor is passed over, one between floor
  // and settled is read but does not end the look, and one from settled on ends it for its case.
  const UtcTime floor = now.add_days(-8);
  const UtcTime settled = floor.add_seconds(3600);
  struct Row {
    const char* case_id;
    const char* digest;
    UtcTime added;
    bool primary = false;
    bool missing = false;
  };
  // The rows are linked in this order, which is also the order they are looked at within a case.
  // Rows to be passed over stand before and between the others, to show that they do not end the
  // look.
  const QList<Row> rows = {
      {"c1", "primary", now, true},           {"c1", "month-old", now.add_days(-30)},
      {"c1", "edge", floor.add_seconds(60)},  {"c1", "gone", now, false, true},
      {"c1", "fresh", now.add_seconds(-60)},  {"c1", "after-fresh", now},
      {"c2", "year-old", now.add_days(-365)}, {"c2", "tomorrow", now.add_days(1)},
      {"c2", "after-tomorrow", now},
  };
  for (const Row& row : rows) {
    links().link(row.case_id, row.digest, QString::fromLatin1(row.digest) + ".pdf",
                 {.is_primary = row.primary});
    if (row.missing) links().mark_missing(row.case_id, row.digest);
    // The added time is overwritten afterwards because link takes none from its caller. The digest
    // alone picks the row, so no digest may appear twice in the list above.
    store().write([&](SQLite::Database& db) {
      sql::exec(db, "UPDATE workspace_documents SET added_at = ? WHERE document_fingerprint = ?",
                row.added.to_iso(), QString::fromLatin1(row.digest));
    });
  }
  // In c1, "edge" is 60 seconds past floor and so not settled; "fresh" is, and "after-fresh" is
  // not read. In c2, "tomorrow" is the first settled row, which leaves out "after-tomorrow".
  EXPECT_EQ(digests(links().list_first_added_since(floor, settled)),
            (QStringList{"edge", "fresh", "tomorrow"}));
  // Nothing settled yet in c1: every row from the edge on is read.
  EXPECT_EQ(digests(links().list_first_added_since(floor, now.add_days(2))),
            (QStringList{"edge", "fresh", "after-fresh", "tomorrow", "after-tomorrow"}));
}

namespace {

// A folder that cannot be listed (no read right) while its files can still be reached.
class UnlistableFolders : public PathResolver {
 protected:
  // Reports failure and leaves the map unfilled, so the resolver has to find its answers without a
  // listing.
  bool list_folder(const QByteArray&, QHash<QByteArray, unsigned char>&) const override { return false; }
};

}  // namespace

// Many paths looked up through one listing per folder answer as each path looked at
// on its own: files, folders, links to either, broken links, loops, a folder reached
// through a link, "..", and a folder that cannot be listed.
TEST_F(Repositories, PathResolverAnswersAsEachPathOnItsOwn) {
  const QString root = path("tree");
  QDir().mkpath(root + "/real/sub");
  QFile file(root + "/real/a.pdf");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // Each pair is the target, then the link. Targets are relative to the folder the link lies in:
  // real/link-file leads to real/a.pdf, and alias beside real leads to real itself.
  const QList<std::pair<QString, QString>> links = {
      {"a.pdf", "real/link-file"},     {"sub", "real/link-dir"},  {"nowhere", "real/dangling"},
      {"loop-b", "real/loop-a"},       {"loop-a", "real/loop-b"}, {"real", "alias"},
      {"link-file", "real/link-link"},
  };
  // symlink stores the target text without checking it, so the dangling link and the two links
  // that point at each other can be made like the others, in this order.
  for (const auto& [target, link] : links)
    ASSERT_EQ(
        ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(root + "/" + link).constData()),
        0);
  // The less obvious names go through a folder that does not exist and back out with "..", through
  // a file as if it were a folder, or through a link to a folder.
  const QStringList names = {"real/a.pdf",        "real/absent.pdf", "real/sub",     "real/link-file",
                             "real/link-dir",     "real/dangling",   "real/loop-a",  "real/link-link",
                             "alias/a.pdf",       "alias/link-file", "alias/sub",    "missing/../real/a.pdf",
                             "real/sub/../a.pdf", "no-folder/a.pdf", "real/a.pdf/x", "real/./a.pdf"};
  // One resolver serves all the names, so later answers may rest on what earlier ones left in it;
  // they must still equal a fresh look at the path.
  PathResolver listed;
  UnlistableFolders unlisted;
  for (PathResolver* resolver : QList<PathResolver*>{&listed, &unlisted}) {
    for (const QString& name : names) {
      const QString full = root + "/" + name;
      EXPECT_EQ(resolver->is_file(full), QFileInfo(full).isFile()) << name.toStdString();
      EXPECT_EQ(resolver->resolve(full), resolve_existing_or_not(full)) << name.toStdString();
    }
  }
  // Fixed answers beside the comparison above, which would also pass if both sides were wrong in
  // the same way.
  EXPECT_TRUE(listed.is_file(root + "/alias/link-file"));
  EXPECT_FALSE(listed.is_file(root + "/real/dangling"));
}

TEST_F(Repositories, FolderContainmentDeepestAndShallowest) {
  QTemporaryDir tmp;
  const QString outer = tmp.path() + "/Cases/Cohen";
  const QString inner = outer + "/Appeal";
  ASSERT_TRUE(QDir().mkpath(inner));
  // Cohen2 begins with the same letters as Cohen but is another folder; containment has to compare
  // whole folder names and not text prefixes.
  ASSERT_TRUE(QDir().mkpath(tmp.path() + "/Cases/Cohen2"));
  FolderLinkRepository folders(store());
  folders.add_folder("c1", platform::resolve_path(outer), QStringLiteral("Cohen"));
  folders.add_folder("c2", platform::resolve_path(inner));
  const QString file = inner + "/brief.pdf";
  // Both linked folders contain the file. The plain lookup takes the deepest, Appeal of c2, and
  // the shallowest lookup takes Cohen of c1.
  EXPECT_EQ(folders.find_workspace_containing_path(file), "c2");
  EXPECT_EQ(folders.find_workspace_containing_file(file), "c2");
  EXPECT_EQ(folders.find_shallowest_workspace_containing_path(file), "c1");
  // A linked folder counts as lying within itself, and the path asked about does not have to
  // exist.
  EXPECT_EQ(folders.find_workspace_containing_path(outer), "c1");
  EXPECT_EQ(folders.find_workspace_containing_path(outer + "/not/yet/there.pdf"), "c1");
  EXPECT_FALSE(folders.find_workspace_containing_path(tmp.path() + "/Cases/Cohen2/x.pdf"));
  EXPECT_TRUE(folders.file_is_under_workspace_folders("c1", file));
  // Only the named case's own folders count: x.pdf lies in Cohen, above the Appeal folder that c2
  // has linked.
  EXPECT_FALSE(folders.file_is_under_workspace_folders("c2", outer + "/x.pdf"));
  // Through a link to the folder.
  ASSERT_TRUE(QFile::link(outer, tmp.path() + "/shortcut"));
  // The link is followed before the folders are compared: shortcut/Appeal/../x.pdf comes out as
  // Cohen/x.pdf, which is in c1's folder but no longer in c2's.
  EXPECT_EQ(folders.find_workspace_containing_path(tmp.path() + "/shortcut/Appeal/../x.pdf"), "c1");

  EXPECT_EQ(folders.find_by_path(platform::resolve_path(outer))->workspace_id, "c1");
  // Unlike the containment lookups, find_by_path compares the stored text exactly, so a trailing
  // slash or other letter case finds nothing. Callers have to pass the resolved path.
  EXPECT_FALSE(folders.find_by_path(platform::resolve_path(outer) + "/"));
  EXPECT_FALSE(folders.find_by_path(platform::resolve_path(outer).toUpper()));
}

TEST_F(Repositories, FolderLinkPrimaryRules) {
  FolderLinkRepository folders(store());
  const auto first = folders.upsert_primary("c1", "/cases/a", QStringLiteral("a"));
  EXPECT_TRUE(first.is_primary);
  // Adding the same path keeps the primary flag and, without a label, the label.
  const auto re_added = folders.add_folder("c1", "/cases/a");
  auto listed = folders.list_for_workspace("c1");
  ASSERT_EQ(listed.size(), 1);
  EXPECT_TRUE(listed.first().is_primary);
  EXPECT_EQ(listed.first().label, "a");
  EXPECT_EQ(listed.first().link_id, first.link_id);
  EXPECT_EQ(listed.first().last_indexed_at, re_added.last_indexed_at);

  // A new primary folder takes the flag from the earlier one and is listed first; /cases/a stays
  // linked as an ordinary folder.
  folders.upsert_primary("c1", "/cases/b");
  listed = folders.list_for_workspace("c1");
  ASSERT_EQ(listed.size(), 2);
  EXPECT_EQ(listed.first().folder_path, "/cases/b");
  EXPECT_FALSE(listed.last().is_primary);

  folders.add_folder("c1", "/cases/c");
  // Promoting a folder that is already linked sets its flag and leaves /cases/b as it was, so two
  // rows are primary afterwards. Code that reads folder links must not count on a single primary.
  const auto promoted = folders.upsert_primary("c1", "/cases/c", QStringLiteral("C"));
  EXPECT_EQ(promoted.label, "C");
  EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_folder_links WHERE workspace_id = 'c1' AND is_primary = 1"),
            2);
  // The list over all cases does not put primary folders first: /cases/a leads although it lost
  // the flag.
  EXPECT_EQ(folders.list_all().first().folder_path, "/cases/a");
  EXPECT_THROW(folders.add_folder("no-case", "/x"), SQLite::Exception);
}

TEST_F(Repositories, KnownPathsRecordDeviceAndPath) {
  QTemporaryDir tmp;
  QFile f(tmp.path() + "/a.pdf");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("%PDF");
  f.close();
  const auto identity = FingerprintCalculator().build_identity(f.fileName());
  FingerprintPathRepository paths(store());
  // The path is resolved before it is stored, so the "./" is gone from what get_path returns, and
  // lookups by path match however the path was written.
  paths.upsert(identity, tmp.path() + "/./a.pdf");
  const QString resolved = platform::resolve_path(f.fileName());
  EXPECT_EQ(paths.get_path(identity.fingerprint_value()), resolved);
  auto location = paths.get_location(identity.fingerprint_value());
  EXPECT_EQ(location->device_id, device_->id);
  EXPECT_EQ(location->device_platform, "Linux");
  EXPECT_EQ(location->display_name, "a.pdf");
  EXPECT_EQ(DeviceDirectory(store()).describe(device_->id)->label, location->device_label);
  EXPECT_EQ(paths.get_fingerprint_for_path(tmp.path() + "/a.pdf"), identity.fingerprint_value());

  // The same content seen elsewhere, by a machine without a device id.
  device_->fail = true;
  // One location is kept for each content: recording it at moved.pdf replaces the old path, which
  // no longer leads to a fingerprint. A failing device id does not stop the write; the location
  // just has none.
  paths.upsert(identity, tmp.path() + "/moved.pdf");
  location = paths.get_location(identity.fingerprint_value());
  EXPECT_FALSE(location->device_id);
  EXPECT_FALSE(paths.get_fingerprint_for_path(resolved));
  EXPECT_FALSE(paths.get_location("unknown"));

  // The newest content recorded at a path wins.
  const DocumentIdentity older(DocumentFingerprint("old"), DocumentType::PDF, "x.pdf");
  const DocumentIdentity newer(DocumentFingerprint("new"), DocumentType::PDF, "x.pdf");
  paths.upsert(older, tmp.path() + "/x.pdf");
  paths.upsert(newer, tmp.path() + "/x.pdf");
  EXPECT_EQ(paths.get_fingerprint_for_path(tmp.path() + "/x.pdf"), "new");

  // A loop of links cannot be recorded.
  ASSERT_TRUE(QFile::link(tmp.path() + "/loop1", tmp.path() + "/loop2"));
  // The two links point at each other, so the path has no final target to store, and upsert throws
  // instead of keeping the unresolved one.
  ASSERT_TRUE(QFile::link(tmp.path() + "/loop2", tmp.path() + "/loop1"));
  EXPECT_THROW(paths.upsert(older, tmp.path() + "/loop1"), RuntimeError);
}

TEST_F(Repositories, TagBoundsAndReads) {
  // The name is trimmed on creation, but position and scale are not bounded there; only the update
  // calls below bring them into range.
  const Tag created =
      tags().create("c1", "  urgent ", {.page_number = 2, .pos_x = -3, .pos_y = 4, .scale = 9});
  EXPECT_EQ(created.name, "urgent");
  EXPECT_DOUBLE_EQ(tags().get(created.tag_id)->pos_x, -3);  // create stores as passed
  // Positions are held to 0 to 1, so -0.2 becomes 0 and 1.7 becomes 1. The scale is held to 0.4 to
  // 2.5 in the same way.
  const auto moved = tags().update_position(created.tag_id, -0.2, 1.7);
  EXPECT_DOUBLE_EQ(moved->pos_x, 0.0);
  EXPECT_DOUBLE_EQ(moved->pos_y, 1.0);
  EXPECT_DOUBLE_EQ(tags().update_scale(created.tag_id, 0.1)->scale, 0.4);
  EXPECT_DOUBLE_EQ(tags().update_scale(created.tag_id, 9)->scale, 2.5);
  EXPECT_FALSE(tags().update_scale("nope", 1));
  // A name may stand only once on a page of a case. The clash shows although the first tag was
  // typed with spaces, because the trimmed name is what is stored.
  EXPECT_THROW(tags().create("c1", "urgent", {.page_number = 2}), SQLite::Exception);
  // The lookup trims the name it is given too, but letter case counts: "Urgent" is another name.
  EXPECT_EQ(tags().get_by_name_and_page("c1", " urgent  ", 2)->tag_id, created.tag_id);
  EXPECT_FALSE(tags().get_by_name_and_page("c1", "Urgent", 2));

  // SQLite lets text and blobs into numeric columns, so a row can hold values that are no numbers.
  // Reading such a tag must still work, with a default for each field: page 1, position 0.5 and
  // 0.45, scale 1.
  store().write([&](SQLite::Database& db) {
    sql::exec(db,
              "UPDATE tags SET page_number = 'first', pos_x = 'left', pos_y = X'00', scale = 'big' WHERE "
              "tag_id = ?",
              created.tag_id);
  });
  const auto odd = tags().get(created.tag_id);
  EXPECT_EQ(odd->page_number, 1);
  EXPECT_DOUBLE_EQ(odd->pos_x, 0.5);
  EXPECT_DOUBLE_EQ(odd->pos_y, 0.45);
  EXPECT_DOUBLE_EQ(odd->scale, 1.0);
  EXPECT_TRUE(tags().remove(created.tag_id));
  EXPECT_FALSE(tags().remove(created.tag_id));
}

TEST_F(Repositories, TagShiftAndRemapWithSameNamesOnNeighbouringPages) {
  auto page_of = [&](const QString& id) { return tags().get(id)->page_number; };
  // Two tags of one name on pages 3 and 4 are the hard case: moved one by one, the first would
  // land on page 4 while the second still holds that name there.
  const Tag p3 = tags().create("c1", "exhibit", {.page_number = 3});
  const Tag p4 = tags().create("c1", "exhibit", {.page_number = 4});
  const Tag p2 = tags().create("c1", "note", {.page_number = 2});
  const Tag other_case = tags().create("c2", "exhibit", {.page_number = 3});

  // Only pages above the given one move, so 3 becomes 4 and 4 becomes 5, while the note on page 2
  // and the other case's tags stay. The result is the number of tags moved.
  EXPECT_EQ(tags().shift_page_numbers("c1", 2, 1), 2);  // a page inserted after page 2
  EXPECT_EQ(page_of(p3.tag_id), 4);
  EXPECT_EQ(page_of(p4.tag_id), 5);
  EXPECT_EQ(page_of(p2.tag_id), 2);
  EXPECT_EQ(page_of(other_case.tag_id), 3);
  EXPECT_EQ(tags().shift_page_numbers("c1", 2, 0), 0);
  EXPECT_EQ(tags().shift_page_numbers("c1", 3, -1), 2);  // page 3 deleted: back again
  EXPECT_EQ(page_of(p3.tag_id), 3);
  EXPECT_EQ(page_of(p4.tag_id), 4);

  // Deleting page 3: its tag goes, the later one moves down.
  EXPECT_EQ(tags().delete_for_page("c1", 3), 1);
  // The delete has to come before this shift: p4 goes from page 4 to 3, where the deleted tag held
  // the same name.
  tags().shift_page_numbers("c1", 3, -1);
  EXPECT_EQ(page_of(p4.tag_id), 3);
  EXPECT_EQ(page_of(p2.tag_id), 2);

  // Page 1 of three moved to the end: 1->3, 2->1, 3->2.
  const Tag p1 = tags().create("c1", "exhibit", {.page_number = 1});
  const Tag beyond = tags().create("c1", "exhibit", {.page_number = 7});
  // The whole map is applied as one step, since each target page is also a source. p1 goes to 3,
  // p2 to 1 and p4 to 2; page 7 is not in the map, so its tag neither moves nor counts.
  EXPECT_EQ(tags().remap_page_numbers("c1", {{1, 3}, {2, 1}, {3, 2}}), 3);
  EXPECT_EQ(page_of(p1.tag_id), 3);
  EXPECT_EQ(page_of(p4.tag_id), 2);
  EXPECT_EQ(page_of(p2.tag_id), 1);
  EXPECT_EQ(page_of(beyond.tag_id), 7);
  EXPECT_EQ(tags().remap_page_numbers("c1", {}), 0);
  // After all the shifts and remaps no tag may be left on a page below 1, which no document has.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tags WHERE page_number < 1"), 0);

  QStringList order;
  for (const Tag& t : tags().list_for_workspace("c1"))
    order << QString("%1:%2").arg(t.page_number).arg(t.name);
  EXPECT_EQ(order, (QStringList{"1:note", "2:exhibit", "3:exhibit", "7:exhibit"}));
}

TEST_F(Repositories, TasksNotesAndActivities) {
  TaskRepository tasks(store());
  Task task = tasks.create("c1", "  Call client ", "  before noon ");
  EXPECT_EQ(task.title, "Call client");
  EXPECT_EQ(task.description, "before noon");
  const UtcTime first_update = task.updated_at;
  // Setting the status a task already has still counts as a change: updated_at moves on,
  // created_at does not.
  const auto same = tasks.set_status(task.task_id, TaskStatus::PENDING);
  EXPECT_GT(same->updated_at, first_update);
  EXPECT_EQ(same->created_at, task.created_at);
  tasks.create("c1", "Second");
  EXPECT_EQ(tasks.list_for_workspace("c1").first().title, "Second");
  EXPECT_FALSE(tasks.set_status("nope", TaskStatus::COMPLETED));
  EXPECT_THROW(tasks.create("no-case", "x"), SQLite::Exception);

  NoteRepository notes(store());
  Note a = notes.create("c1", " first ");
  notes.create("c1", "second");
  EXPECT_EQ(notes.list_for_workspace("c1").first().content, "second");
  a.content = QStringLiteral("edited");
  // Notes are listed by their last change: saving the edited first note puts it ahead of the
  // second, with created_at untouched.
  notes.save(a);
  EXPECT_EQ(notes.list_for_workspace("c1").first().content, "edited");
  EXPECT_EQ(notes.get(a.note_id)->created_at, a.created_at);
  EXPECT_TRUE(notes.remove(a.note_id));

  ActivityRepository log(store());
  // Without a limit the log gives its newest 50 entries, here 59 down to 10; with a limit of 5 it
  // ends at 55.
  for (int i = 0; i < 60; ++i) log.add("c1", ActivityType::DOCUMENT_LINKED, QString("Linked %1").arg(i));
  const auto latest = log.list_for_workspace("c1");
  ASSERT_EQ(latest.size(), 50);
  EXPECT_EQ(latest.first().summary, "Linked 59");
  EXPECT_EQ(log.list_for_workspace("c1", 5).last().summary, "Linked 55");
  EXPECT_EQ(latest.first().activity_type, ActivityType::DOCUMENT_LINKED);

  // Removing a case takes its tasks, notes and activities with it: two tasks, one note and sixty
  // activities were left before this call.
  WorkspaceRepository(store()).remove("c1");
  EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM tasks) + (SELECT COUNT(*) FROM notes)"
                  " + (SELECT COUNT(*) FROM activities)"),
            0);
}

TEST_F(Repositories, LogicalDocumentsAndVersions) {
  LogicalDocumentRepository logical(store());
  DocumentVersionRepository versions(store());
  LogicalDocument doc = logical.create("c1", "Statement of claim", QString("pleading"));
  const UtcTime stamped = doc.updated_at;
  doc.lifecycle_status = QStringLiteral("filed");
  // Saving keeps the updated_at the object carries; unlike a task's status change it does not
  // stamp a new time.
  logical.save(doc);
  EXPECT_EQ(logical.get(doc.logical_document_id)->updated_at, stamped);
  EXPECT_EQ(logical.get(doc.logical_document_id)->lifecycle_status, "filed");

  const auto v1 = versions.create_current(doc.logical_document_id, "fp1", QString("draft"));
  // Creating a current version turns the one before it into "superseded", so a document has one
  // current version, and the list starts with the newest.
  const auto v2 = versions.create_current(doc.logical_document_id, "fp2");
  const auto listed = versions.list_for_logical_document(doc.logical_document_id);
  ASSERT_EQ(listed.size(), 2);
  EXPECT_EQ(listed.first().version_id, v2.version_id);
  EXPECT_EQ(listed.first().lifecycle_status, "current");
  EXPECT_EQ(listed.last().lifecycle_status, "superseded");
  EXPECT_EQ(versions.get(v1.version_id)->version_label, "draft");
  EXPECT_THROW(versions.create_current("no-doc", "x"), SQLite::Exception);
  EXPECT_THROW(logical.create("no-case", "x"), SQLite::Exception);
  EXPECT_EQ(logical.list_for_workspace("c1").size(), 1);
}

TEST_F(Repositories, SearchIndexOneRowPerContent) {
  SearchRepository search(store());
  SearchDocumentRow row;
  row.workspace_id = QStringLiteral("c1");
  row.document_fingerprint = QStringLiteral("fp");
  row.title = QStringLiteral("Brief.pdf");
  search.upsert(row);
  row.workspace_id = QStringLiteral("c2");
  row.search_id = QStringLiteral("another-id");
  // The digest decides which row is written, not the case or the search id: the second upsert
  // takes the row over for c2, and a search within c1 no longer finds it.
  search.upsert(row);
  EXPECT_EQ(count("SELECT COUNT(*) FROM search_documents"), 1);
  EXPECT_TRUE(search.search("brief", QString("c1")).isEmpty());
  EXPECT_EQ(search.search("brief", QString("c2")).size(), 1);
  // The row was passed in without an access time; the index fills one in, which the newest-first
  // order of the results needs.
  EXPECT_TRUE(search.search("brief").first().last_accessed_at);
  search.delete_for_workspace("c2");
  EXPECT_EQ(count("SELECT COUNT(*) FROM search_documents"), 0);
}

TEST_F(Repositories, SearchMatchesEveryWordAcrossColumns) {
  SearchRepository search(store());
  // These rows carry no digest, so the rule of one row per content does not merge them. A larger
  // age means a later access time, and so an earlier place in the results.
  auto add = [&](const char* title, const char* type, const char* status, const char* text, int age) {
    SearchDocumentRow row;
    row.workspace_id = QStringLiteral("c1");
    row.title = QString::fromUtf8(title);
    row.doc_type = QString::fromUtf8(type);
    row.lifecycle_status = status ? std::optional<QString>(QString::fromUtf8(status)) : std::nullopt;
    row.content_text = text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
    row.last_accessed_at = UtcTime::from_parts(2025, 1, 1).add_days(age);
    search.upsert(row);
  };
  add("Contract.pdf", "openable", "draft", "rent of 500 shekels", 1);
  add("Invoice.pdf", "openable", "signed", "a discount of 50% applies", 2);
  add("הסכם שכירות.docx", "indexed_only", nullptr, "file_one", 3);
  add("Notes.txt", "indexed_only", nullptr, nullptr, 4);

  auto titles = [&](const QString& q) {
    QStringList out;
    for (const auto& r : search.search(q)) out << r.title;
    return out;
  };
  EXPECT_EQ(titles("CONTRACT draft"), QStringList{"Contract.pdf"});  // AND across two columns
  EXPECT_EQ(titles("openable   rent"), QStringList{"Contract.pdf"});
  // Each word exists in the index, but in different rows; all the words have to be found in one
  // row.
  EXPECT_EQ(titles("shekels signed"), QStringList{});
  EXPECT_EQ(titles("indexed_only"), (QStringList{"Notes.txt", "הסכם שכירות.docx"}));  // newest first
  EXPECT_EQ(titles("שכירות"), QStringList{"הסכם שכירות.docx"});
  EXPECT_TRUE(titles("   ").isEmpty());
  // A search word's own % and _ match only themselves.
  EXPECT_EQ(titles("50%"), QStringList{"Invoice.pdf"});
  EXPECT_EQ(titles("file_one"), QStringList{"הסכם שכירות.docx"});
  EXPECT_EQ(titles("_"),
            (QStringList{"Notes.txt", "הסכם שכירות.docx"}));  // only rows holding "_" (indexed_only)
  // As a wildcard the underscore would match the 500 in the contract's text, so an empty result
  // shows it is taken literally.
  EXPECT_TRUE(titles("5_0").isEmpty());
  EXPECT_TRUE(titles("%").size() == 1);
  // The backslash is matched literally like any other character, and no row contains one.
  EXPECT_TRUE(titles("\\").isEmpty());
}

TEST_F(Repositories, SearchLimitsAndCaseFilter) {
  SearchRepository search(store());
  for (int i = 0; i < 30; ++i) {
    SearchDocumentRow row;
    row.workspace_id = QStringLiteral("c1");
    row.document_fingerprint = QString("fp%1").arg(i);
    row.title = QString("Exhibit %1").arg(i);
    search.upsert(row);  // indexed one after the other: the clock moves on each time
  }
  // Thirty rows match, and a search without a limit stops at 25.
  EXPECT_EQ(search.search("exhibit").size(), 25);
  const auto five = search.search("exhibit", QString("c1"), 5);
  ASSERT_EQ(five.size(), 5);
  EXPECT_EQ(five.first().title, "Exhibit 29");
  EXPECT_EQ(five.last().title, "Exhibit 25");
  EXPECT_TRUE(search.search("exhibit", QString("c2")).isEmpty());
  // An empty case id means no filter, not a case with an empty name, so all 30 rows come back
  // under the limit of 100.
  EXPECT_EQ(search.search("exhibit", QString(""), 100).size(), 30);
}
