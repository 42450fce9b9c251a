// The per-account record of the last place of work and the recent list.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/clock.h"
#include "platform/data_notices.h"
#include "smart_workspace/application/work_context_store.h"
#include "support/temp_folder.h"

using namespace sw;
using testsupport::TempFolder;

namespace {

// Checks the store that keeps the last place of work and the recent list in one JSON file. The
// helpers build case and document entries and reduce a list to its keys, so that one comparison
// covers both order and identity. The fixture supplies a temporary folder and a fake clock, and
// its store() builds a new store over the same path, so two stores in a test meet through the
// file. Tests that depend on pruning write or delete real files around the saves, then read back
// with load_last and list_recent.
WorkContextEntry case_entry(const QString& id, const QString& document = QString()) {
  WorkContextEntry e;
  e.kind = WORK_CONTEXT_KIND_CASE;
  e.label = QStringLiteral("Case ") + id;
  e.case_id = id;
  if (!document.isEmpty()) e.document_path = document;
  e.folder_path = QStringLiteral("/cases/") + id;
  return e;
}

// An empty path still sets document_path, to an empty string; a caller that wants no path must
// reset the field itself.
WorkContextEntry document_entry(const QString& path) {
  WorkContextEntry e;
  e.kind = WORK_CONTEXT_KIND_DOCUMENT;
  e.label = path.section('/', -1);
  e.document_path = path;
  return e;
}

QStringList keys(const QList<WorkContextEntry>& entries) {
  QStringList out;
  for (const WorkContextEntry& e : entries) out << work_context_entry_key(e);
  return out;
}

class WorkContextStoreTest : public ::testing::Test {
 protected:
  // The 250 is microseconds: after a five second advance the stamp reads 08:00:05.000250.
  WorkContextStoreTest() : clock_(UtcTime::from_parts(2025, 5, 1, 8, 0, 0, 250)), seam_(clock_) {}
  QString file() const { return temp_.file("sub/work_context.json"); }
  WorkContextStore store() const { return WorkContextStore(file()); }

  TempFolder temp_;
  platform::FakeClock clock_;
  // Declared after clock_ because it is built from it; members are built in declaration order and
  // destroyed in reverse, so the clock outlives the seam.
  platform::ScopedSeam<platform::Clock> seam_;
};

// The case id counts when the kind is "case" and the id is not empty. An empty id falls through to
// the path, a document ignores its case id, and the label serves when neither is there.
TEST(WorkContextEntryKey, CaseIdThenPathThenLabel) {
  struct Row {
    QString kind;
    std::optional<QString> case_id, path;
    QString expected;
  } rows[] = {
      {"case", "c1", "/a.pdf", "case:c1"},
      {"case", "", "/a.pdf", "doc:/a.pdf"},
      {"document", "c1", "/a.pdf", "doc:/a.pdf"},
      {"document", std::nullopt, "~/x/../a.pdf", "doc:~/x/../a.pdf"},  // stored text, not normalised
      {"document", std::nullopt, std::nullopt, "label:L"},
  };
  for (const Row& row : rows) {
    WorkContextEntry e;
    e.kind = row.kind;
    e.label = "L";
    e.case_id = row.case_id;
    e.document_path = row.path;
    EXPECT_EQ(work_context_entry_key(e), row.expected) << row.expected.toStdString();
  }
}

TEST_F(WorkContextStoreTest, SavingMovesToTheFrontKeepsOnePerKeyAndAtMostFifteen) {
  // A real file, because the document entry saved for it below would otherwise be pruned from the
  // list.
  const QString a = temp_.write("a.pdf", "%PDF");
  WorkContextStore s = store();
  s.save_last(case_entry("c1", a));
  s.save_last(document_entry(a));
  clock_.advance_ms(5000);
  // Same key as the first save, so the older c1 entry is replaced and not kept beside this one.
  // The new entry brings its own document path, b.pdf.
  s.save_last(case_entry("c1", temp_.write("b.pdf", "%PDF")));

  EXPECT_EQ(keys(s.list_recent()), QStringList({"case:c1", "doc:" + a}));
  const std::optional<WorkContextEntry> last = s.load_last();
  ASSERT_TRUE(last);
  EXPECT_EQ(*last->document_path, temp_.file("b.pdf"));
  EXPECT_EQ(last->last_accessed_at, "2025-05-01T08:00:05.000250+00:00");

  // Cases 0 to 15 join the two entries already there, 18 keys in total. The limit of 15 leaves
  // case 15 at the front and case 1 at the back.
  for (int i = 0; i < 16; ++i) s.save_last(case_entry(QString::number(i)));
  // Asking for 40 shows that a larger argument does not lift the limit.
  const QList<WorkContextEntry> recent = s.list_recent(40);
  ASSERT_EQ(recent.size(), WORK_CONTEXT_RECENT_LIMIT);
  EXPECT_EQ(work_context_entry_key(recent.front()), "case:15");
  EXPECT_EQ(work_context_entry_key(recent.back()), "case:1");
  EXPECT_EQ(s.list_recent(3).size(), 3);

  // touch_recent moves an entry to the front without making it the last one.
  s.touch_recent(case_entry("3"));
  EXPECT_EQ(work_context_entry_key(s.list_recent().front()), "case:3");
  EXPECT_EQ(*s.load_last()->case_id, "15");
}

TEST_F(WorkContextStoreTest, FileHasTheFixedLayoutAndOtherWindowsSeeEachOthersWrites) {
  WorkContextStore first = store();
  // Built before the first store writes, so it passes below only if loading does not rely on what
  // was there at construction.
  WorkContextStore second = store();
  WorkContextEntry e = case_entry("c1");
  e.label = QStringLiteral("תיק לקוח");
  first.save_last(e);
  EXPECT_EQ(*second.load_last()->case_id, "c1");

  QFile f(file());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray text = f.readAll();
  // Two-space indent with kind ahead of label is not what QJsonDocument gives by itself: it
  // indents by four spaces and sorts keys, which would put case_id first.
  EXPECT_TRUE(text.startsWith("{\n  \"last\": {\n    \"kind\": \"case\",\n    \"label\": \""))
      << text.constData();
  EXPECT_TRUE(text.contains(QStringLiteral("תיק לקוח").toUtf8()));  // written as is, not escaped
  EXPECT_TRUE(text.contains("\"document_path\": null"));
  const QJsonObject last = QJsonDocument::fromJson(text).object().value("last").toObject();
  // Unset fields are written as null, so the entry has its seven keys whatever is filled in.
  EXPECT_EQ(last.keys().size(), 7);
}

TEST_F(WorkContextStoreTest, DocumentsWhoseFileIsGoneArePrunedCasesNever) {
  const QString kept = temp_.write("kept.pdf", "%PDF");
  const QString gone = temp_.write("gone.pdf", "%PDF");
  WorkContextStore s = store();
  // The folder exists and the file does not, which would drop a document entry; a case stays
  // because it is more than its document.
  s.save_last(case_entry("c1", temp_.file("missing-case-doc.pdf")));
  s.save_last(document_entry(kept));
  WorkContextEntry no_path = document_entry(QString());
  // With no path there is no file to look for, so this entry must survive the pruning.
  no_path.document_path.reset();
  no_path.label = "scratch";
  s.save_last(no_path);
  s.save_last(document_entry(gone));
  // Deleted after the save, so the entry has to be dropped on reading.
  ASSERT_TRUE(QFile::remove(gone));

  EXPECT_FALSE(s.load_last());  // the last entry was the deleted document
  EXPECT_EQ(keys(s.list_recent()), QStringList({"label:scratch", "doc:" + kept, "case:c1"}));
}

TEST_F(WorkContextStoreTest, RemovingClearsRecentAndLastAndWritesOnlyOnChange) {
  WorkContextStore s = store();
  s.save_last(case_entry("c1"));
  s.save_last(case_entry("c2"));
  const QByteArray before = temp_.read("sub/work_context.json");
  // Removing an unknown key returns false and leaves the file the same byte for byte.
  EXPECT_FALSE(s.remove_recent(case_entry("nowhere")));
  EXPECT_EQ(temp_.read("sub/work_context.json"), before);

  EXPECT_TRUE(s.remove_recent(case_entry("c2")));
  // c2 was both the last entry and a recent one. Removing it clears both, and load_last does not
  // fall back to c1.
  EXPECT_FALSE(s.load_last());
  EXPECT_EQ(keys(s.list_recent()), QStringList({"case:c1"}));
}

TEST_F(WorkContextStoreTest, UnreadableFilesReadAsEmptyAndAreReplacedWhole) {
  // Besides broken text, an entry without a kind or label, or with an unknown key, makes the
  // content read as empty.
  for (const QByteArray& content : {QByteArray(), QByteArray("[]"), QByteArray("{not json"),
                                    QByteArray(R"({"last": {"kind": "case"}, "recent": [{"label": "x"}]})"),
                                    QByteArray(R"({"last": {"kind": "case", "label": "x", "extra": 1}})")}) {
    temp_.write("sub/work_context.json", content);
    WorkContextStore s = store();
    EXPECT_FALSE(s.load_last()) << content.constData();
    EXPECT_TRUE(s.list_recent().isEmpty()) << content.constData();
    EXPECT_FALSE(s.remove_recent(case_entry("x"))) << content.constData();
    s.save_last(case_entry("c9"));
    EXPECT_EQ(keys(s.list_recent()), QStringList({"case:c9"}));
  }
}

// A document on a drive that is not mounted now (its folder is missing) stays in
// the list for when the drive comes back; one deleted from a folder that is there goes.
TEST_F(WorkContextStoreTest, DocumentsOnADriveNotMountedAreKept) {
  const QString deleted = temp_.write("here/deleted.pdf", "%PDF");
  // Just a path: nothing is written there, so the folder is missing as well as the file.
  const QString on_drive = temp_.file("media/usb-stick/contract.pdf");
  WorkContextStore s = store();
  s.save_last(document_entry(on_drive));
  s.save_last(document_entry(deleted));
  ASSERT_TRUE(QFile::remove(deleted));
  EXPECT_FALSE(s.load_last());
  EXPECT_EQ(keys(s.list_recent()), QStringList({"doc:" + on_drive}));
  // A later save rewrites the list, and the entry for the absent drive must come through that too.
  s.save_last(case_entry("c1"));
  EXPECT_EQ(keys(s.list_recent()), QStringList({"case:c1", "doc:" + on_drive}));
}

// A file that cannot be read as recent work is kept aside, not replaced by the
// next write, and the user told.
TEST_F(WorkContextStoreTest, DamagedFileIsKeptAsideAndTold) {
  // Notices are kept outside the store, so ones left by earlier tests would spoil the count.
  platform::reset_data_notices();
  temp_.write("sub/work_context.json", "{\"last\": {\"kind\": \"case\", \"lab");
  WorkContextStore s = store();
  EXPECT_FALSE(s.load_last());
  s.save_last(case_entry("c9"));
  const QList<platform::DataNotice> notices = platform::take_data_notices();
  // Both the load and the save follow the damage, yet the user is told once.
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices[0].kind, platform::DataNoticeKind::WorkContextDamaged);
  EXPECT_TRUE(QFileInfo(notices[0].kept_aside).fileName().startsWith("work_context.json.damaged-"));
  QFile kept(notices[0].kept_aside);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("{\"last\": {\"kind\": \"case\", \"lab"));
  EXPECT_EQ(keys(s.list_recent()), QStringList({"case:c9"}));
  platform::reset_data_notices();
}

}  // namespace
