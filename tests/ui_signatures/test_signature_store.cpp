// The signature library on disk: stored copies, the newest-first list, names,
// pins and the index file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "controllers/signature/signature_controller.h"
#include "platform/data_notices.h"
#include "signature_fixture.h"

namespace {

struct Store {
  testsupport::TempFolder root;
  testsupport::TempFolder sources;
  std::unique_ptr<SignatureController> lib =
      std::make_unique<SignatureController>(nullptr, nullptr, root.path());

  void reopen() { lib = std::make_unique<SignatureController>(nullptr, nullptr, root.path()); }
  QJsonObject index() const {
    QFile f(lib->signatures_file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(f.readAll()).object();
  }
};

}  // namespace

TEST(SignatureStore, SameFileTwiceGivesOneEntryThatKeepsItsFirstName) {
  Store s;
  const QString a = write_signature(s.sources, "Alice.png", 1);
  const QString b = write_signature(s.sources, "bob.png", 2);
  ASSERT_TRUE(s.lib->add_signature(a, "Alice"));
  ASSERT_TRUE(s.lib->add_signature(b));
  ASSERT_TRUE(s.lib->add_signature(a, "Other name"));
  const QStringList all = s.lib->get_all_signatures();
  ASSERT_EQ(all.size(), 2);
  EXPECT_EQ(s.lib->get_signature_display_name(all[0]), "Alice");
  EXPECT_EQ(s.lib->get_signature_display_name(all[1]), "bob");
  // Stored under 16 hex digits of the SHA-1 plus the source's own extension.
  EXPECT_TRUE(all[0].startsWith(s.lib->signatures_dir + "/"));
  EXPECT_TRUE(QFileInfo(all[0]).fileName().contains(QRegularExpression("^[0-9a-f]{16}\\.png$")));
  EXPECT_EQ(QDir(s.lib->signatures_dir).entryList(QDir::Files).size(), 2);

  // The same bytes under an upper-case extension are a second signature.
  const QString upper = s.sources.file("Alice.PNG");
  ASSERT_TRUE(QFile::copy(a, upper));
  ASSERT_TRUE(s.lib->add_signature(upper));
  EXPECT_TRUE(s.lib->get_all_signatures().first().endsWith(".PNG"));

  // The index: files first, then metadata with name before pin.
  QFile f(s.lib->signatures_file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray text = f.readAll();
  EXPECT_LT(text.indexOf("\"files\""), text.indexOf("\"metadata\""));
  EXPECT_LT(text.indexOf("\"original_name\""), text.indexOf("\"pinned\""));
  EXPECT_TRUE(text.startsWith("{\n  \"files\""));
}

TEST(SignatureStore, EleventhDropsTheOldestEvenWhenPinned) {
  Store s;
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE(s.lib->add_signature(write_signature(s.sources, QString("s%1.png").arg(i), i)));
  const QString oldest = s.lib->get_all_signatures().last();
  s.lib->set_signature_pinned(oldest);
  ASSERT_TRUE(s.lib->add_signature(write_signature(s.sources, "s10.png", 10)));
  const QStringList all = s.lib->get_all_signatures();
  EXPECT_EQ(all.size(), 10);
  EXPECT_FALSE(all.contains(oldest));
  EXPECT_TRUE(QFileInfo::exists(oldest));  // its stored file stays
  EXPECT_FALSE(s.index()["metadata"].toObject().contains(oldest));
  EXPECT_EQ(s.index()["files"].toArray().size(), 10);
}

TEST(SignatureStore, RenameSanitisesOrRefuses) {
  Store s;
  ASSERT_TRUE(s.lib->add_signature(write_signature(s.sources, "orig.png")));
  const QString path = s.lib->get_all_signatures().first();
  const struct {
    const char* given;
    bool ok;
    const char* name;
  } cases[] = {
      {"  first/second  ", true, "first second"},
      {"a\\b\nc\rd", true, "a b c d"},
      {"many    inner\tspaces", true, "many inner spaces"},
      {"/", false, "many inner spaces"},
      {"   ", false, "many inner spaces"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s.lib->rename_signature(path, QString::fromUtf8(c.given)), c.ok) << c.given;
    EXPECT_EQ(s.lib->get_signature_display_name(path), QString::fromUtf8(c.name)) << c.given;
  }
  EXPECT_FALSE(s.lib->rename_signature(s.sources.file("gone.png"), "x"));
  EXPECT_EQ(s.lib->get_signature_display_name(""), "Signature");
  s.reopen();
  EXPECT_EQ(s.lib->get_signature_display_name(path), "many inner spaces");
}

TEST(SignatureStore, IndexFormsAndPruning) {
  Store s;
  const QString a = write_signature(s.sources, "a.png", 1);
  const QString b = write_signature(s.sources, "b.png", 2);

  // The array form: existing paths, no names.
  QFile::remove(s.lib->signatures_file);
  s.root.write(".tmp", {});
  QFile f(s.lib->signatures_file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QJsonDocument(QJsonArray{a, s.sources.file("missing.png"), b}).toJson());
  f.close();
  s.reopen();
  EXPECT_EQ(s.lib->recent_signatures.files, (QStringList{a, b}));
  EXPECT_EQ(s.lib->get_signature_display_name(b), "b");

  // A damaged index with no images in the folder lists nothing; adding still works.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write("{\"files\": [\"");
  f.close();
  s.reopen();
  EXPECT_TRUE(s.lib->get_all_signatures().isEmpty());
  EXPECT_TRUE(s.lib->add_signature(a));

  // A file deleted outside the program leaves the listing at once, and the index
  // with its next change (a listing writes nothing).
  ASSERT_TRUE(s.lib->add_signature(b));
  const QString stored_b = s.lib->get_all_signatures().first();
  QFile::remove(stored_b);
  const QByteArray before = s.root.read("signatures.json");
  EXPECT_EQ(s.lib->get_all_signatures().size(), 1);
  EXPECT_EQ(s.root.read("signatures.json"), before);
  const QString stored_a = s.lib->get_all_signatures().first();
  s.lib->set_signature_pinned(stored_a);
  EXPECT_FALSE(s.index()["metadata"].toObject().contains(stored_b));
  EXPECT_EQ(s.index()["files"].toArray().size(), 1);

  // Nor does a load write: an index whose listed file has gone lists nothing.
  QFile::remove(stored_a);
  const QByteArray with_gone = s.root.read("signatures.json");
  s.reopen();
  EXPECT_TRUE(s.lib->get_all_signatures().isEmpty());
  EXPECT_EQ(s.root.read("signatures.json"), with_gone);
}

// Two windows (or instances) on one home: each change re-reads the index and
// changes only its own part, so both signatures stay, with both names and pins.
TEST(SignatureStore, TwoLibrariesOnOneHomeKeepBothSignatures) {
  Store s;
  SignatureController other(nullptr, nullptr, s.root.path());
  ASSERT_TRUE(s.lib->add_signature(write_signature(s.sources, "first.png", 1), "First"));
  // The other window's copy was read before the first signature came.
  ASSERT_TRUE(other.add_signature(write_signature(s.sources, "second.png", 2), "Second"));
  const QStringList both = s.lib->get_all_signatures();
  ASSERT_EQ(both.size(), 2);
  EXPECT_EQ(s.lib->get_signature_display_name(both[0]), "Second");
  EXPECT_EQ(s.lib->get_signature_display_name(both[1]), "First");

  other.set_signature_pinned(both[1]);
  s.lib->rename_signature(both[0], "Second renamed");
  s.reopen();
  EXPECT_EQ(s.lib->get_all_signatures(), both);
  EXPECT_TRUE(s.lib->is_signature_pinned(both[1]));
  EXPECT_EQ(s.lib->get_signature_display_name(both[0]), "Second renamed");

  // A removal in one leaves the other's later addition alone.
  SignatureController third(nullptr, nullptr, s.root.path());
  ASSERT_TRUE(other.add_signature(write_signature(s.sources, "third.png", 3), "Third"));
  EXPECT_TRUE(third.delete_signature(both[1]));
  const QStringList after = s.lib->get_all_signatures();
  ASSERT_EQ(after.size(), 2);
  EXPECT_EQ(s.lib->get_signature_display_name(after[0]), "Third");
  EXPECT_EQ(after[1], both[0]);
}

// A damaged index is kept aside, the list is made again from the images in the
// signatures folder, and the user told.
TEST(SignatureStore, DamagedIndexIsKeptAsideAndRebuiltFromTheImages) {
  platform::reset_data_notices();
  Store s;
  ASSERT_TRUE(s.lib->add_signature(write_signature(s.sources, "one.png", 1), "One"));
  ASSERT_TRUE(s.lib->add_signature(write_signature(s.sources, "two.jpg", 2), "Two"));
  const QStringList stored = s.lib->get_all_signatures();
  s.root.write("signatures.json", "{\"files\": [\"");
  s.reopen();
  QStringList listed = s.lib->get_all_signatures();
  listed.sort();
  QStringList expected = stored;
  expected.sort();
  EXPECT_EQ(listed, expected);
  const QList<platform::DataNotice> notices = platform::take_data_notices();
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices[0].kind, platform::DataNoticeKind::SignaturesRebuilt);
  EXPECT_TRUE(QFileInfo(notices[0].kept_aside).fileName().startsWith("signatures.json.damaged-"));
  QFile kept(notices[0].kept_aside);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("{\"files\": [\""));
  // The rebuilt index is written: another window reads the same list.
  SignatureController other(nullptr, nullptr, s.root.path());
  QStringList seen = other.get_all_signatures();
  seen.sort();
  EXPECT_EQ(seen, expected);
  platform::reset_data_notices();
}

TEST(SignatureStore, PinsSplitTheListing) {
  Store s;
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(s.lib->add_signature(write_signature(s.sources, QString("p%1.png").arg(i), i)));
  const QStringList all = s.lib->get_all_signatures();
  s.lib->set_signature_pinned(all[1]);
  EXPECT_EQ(s.lib->get_pinned_signatures(), QStringList{all[1]});
  EXPECT_EQ(s.lib->get_regular_signatures(), (QStringList{all[0], all[2]}));
  s.lib->set_signature_pinned(all[1], false);
  EXPECT_FALSE(s.lib->is_signature_pinned(all[1]));
}

TEST(SignatureStore, RemoveUnlistsAndDeleteRemovesOnlyLibraryCopies) {
  Store s;
  ASSERT_TRUE(s.lib->add_signature(write_signature(s.sources, "keep.png", 1)));
  const QString stored = s.lib->get_all_signatures().first();
  EXPECT_FALSE(s.lib->remove_signature(s.sources.file("never-listed.png")));
  EXPECT_TRUE(s.lib->remove_signature(stored));
  EXPECT_TRUE(QFileInfo::exists(stored));
  EXPECT_TRUE(s.lib->get_all_signatures().isEmpty());

  ASSERT_TRUE(s.lib->add_signature(stored));  // the stored copy maps to itself
  EXPECT_TRUE(s.lib->delete_signature(stored));
  EXPECT_FALSE(QFileInfo::exists(stored));
  EXPECT_TRUE(s.lib->delete_signature(stored));  // already gone: still fine

  // An index entry pointing outside the folder (edited index, older library)
  // is only unlisted: the user's own file stays.
  const QString outside = write_signature(s.sources, "mine.png", 7);
  s.lib->recent_signatures.files.prepend(outside);
  s.lib->save_recent_signatures();
  EXPECT_FALSE(s.lib->is_inside_signatures_dir(outside));
  EXPECT_TRUE(s.lib->delete_signature(outside));
  EXPECT_TRUE(QFileInfo::exists(outside));
  EXPECT_FALSE(s.lib->get_all_signatures().contains(outside));
  // Nor through a link or ".." that leads out of it.
  const QString sneaky = s.lib->signatures_dir + "/../../" + QDir(s.root.path()).relativeFilePath(outside);
  EXPECT_FALSE(s.lib->is_inside_signatures_dir(sneaky));
  ASSERT_TRUE(QFile::link(outside, s.lib->signatures_dir + "/link.png"));
  EXPECT_FALSE(s.lib->is_inside_signatures_dir(s.lib->signatures_dir + "/link.png"));
}

TEST(SignatureStore, FailedCopyFailsTheImportInsteadOfListingTheSource) {
  Store s;
  const QString source = write_signature(s.sources, "src.png", 3);
  // A file where the signatures folder should be: nothing can be stored.
  QDir(s.lib->signatures_dir).removeRecursively();
  s.root.write(QDir(s.root.path()).relativeFilePath(s.lib->signatures_dir), "not a folder");
  EXPECT_TRUE(s.lib->persist_signature_file(source).isEmpty());
  EXPECT_FALSE(s.lib->last_error().isEmpty());
  EXPECT_FALSE(s.lib->add_signature(source));
  EXPECT_TRUE(s.lib->process_and_load_signature(source).first.isNull());
  EXPECT_TRUE(s.lib->get_all_signatures().isEmpty());
}

TEST(SignatureStore, ProcessAndPreview) {
  Store s;
  const QString path = write_signature(s.sources, "Named.png", 4);
  const auto [pixmap, image] = s.lib->process_and_load_signature(path, 300, "  Board  ");
  ASSERT_FALSE(pixmap.isNull());
  const QString stored = s.lib->get_all_signatures().first();
  EXPECT_EQ(s.lib->get_signature_display_name(stored), "Board");
  const QPixmap preview = s.lib->get_signature_preview(stored);
  ASSERT_FALSE(preview.isNull());
  EXPECT_LE(std::max(preview.width(), preview.height()), 60);
  EXPECT_TRUE(s.lib->preview_cache.contains(stored));

  const QString broken = s.sources.write("broken.jpg", "not an image");
  EXPECT_TRUE(s.lib->process_and_load_signature(broken).first.isNull());
  EXPECT_EQ(s.lib->get_all_signatures().size(), 1);  // nothing added
  EXPECT_TRUE(s.lib->get_signature_preview(broken).isNull());
}
