// The ready-draft store and the draft-field cache.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <thread>
#include <vector>

#include "smart_workspace/application/legal_reply_ready_store.h"

using namespace sw;

namespace {

// ASSERT_TRUE returns from this helper only. The calling test goes on, with the failure recorded.
void write_text(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(data);
}

// A missing file and an empty one both read as empty bytes.
QByteArray read_text(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList job_ids(const QList<LegalReplyReadyItem>& items) {
  QStringList out;
  for (const auto& it : items) out << it.job_id;
  return out;
}

}  // namespace

TEST(ReadyStore, PathsBesideTheDatabaseOrInTheHomeFolder) {
  // The path is cleaned before the file name is swapped, so "x/.." disappears and the store lies
  // in the database's real folder.
  EXPECT_EQ(ready_store_path_for_database("/data/acc/x/../workspace.db"), "/data/acc/legal_reply_ready.json");
  EXPECT_EQ(LegalReplyReadyStore::for_database(QString("~/acc/workspace.db")).path(),
            QDir::homePath() + "/acc/legal_reply_ready.json");
  EXPECT_EQ(LegalReplyReadyStore::for_database(std::nullopt).path(),
            QDir::homePath() + "/.tolvan-docs/legal_reply_ready.json");
  // Building a store touches nothing.
  EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + "/acc"));
}

TEST(ReadyStore, AddWritesTheFixedLayoutNewestFirst) {
  QTemporaryDir tmp;
  LegalReplyReadyStore store(tmp.filePath("acc/legal_reply_ready.json"));
  // The microseconds are there to be dropped: created_at ends at the whole second, followed by the
  // UTC offset.
  store.set_clock([] { return UtcTime::from_parts(2024, 5, 6, 7, 8, 9, 654321); });
  const LegalReplyReadyItem first =
      store.add("j1", "ws1", "  /cases/a/תגובה.docx ", "תגובה", "תיק א", "", true);
  EXPECT_EQ(first.created_at, "2024-05-06T07:08:09+00:00");
  EXPECT_TRUE(first.is_ready());
  store.add_failure("j2", "", "", "Failed to create DOCX: boom");

  // Compared byte by byte, which pins the order of the keys, the indent, the unescaped Hebrew and
  // the missing final line break. The empty workspace is written as "unknown", but the empty title
  // stays empty in the file and is only replaced on reading.
  EXPECT_EQ(read_text(store.path()), QStringLiteral(R"([
  {
    "job_id": "j2",
    "workspace_id": "unknown",
    "file_path": "",
    "title": "",
    "case_name": "",
    "created_at": "2024-05-06T07:08:09+00:00",
    "dismissed": false,
    "error": "Failed to create DOCX: boom",
    "used_ai": false,
    "alert_seen": false
  },
  {
    "job_id": "j1",
    "workspace_id": "ws1",
    "file_path": "/cases/a/תגובה.docx",
    "title": "תגובה",
    "case_name": "תיק א",
    "created_at": "2024-05-06T07:08:09+00:00",
    "dismissed": false,
    "error": "",
    "used_ai": true,
    "alert_seen": false
  }
])")
                                         .toUtf8());
  const auto active = store.list_active();
  ASSERT_EQ(job_ids(active), (QStringList{"j2", "j1"}));
  EXPECT_TRUE(active.at(0).is_failed());
  EXPECT_EQ(active.at(0).title, "j2");  // an empty title reads back as the job id
}

TEST(ReadyStore, ReadingNormalisesAndSkipsBrokenEntries) {
  QTemporaryDir tmp;
  LegalReplyReadyStore store(tmp.filePath("r.json"));
  // The first three elements are dropped: not an object, a blank job id, and neither a file nor an
  // error. The fourth is repaired: 42 becomes text, the blank title becomes the file name and the
  // empty workspace "unknown".
  write_text(store.path(), R"([
    5,
    {"job_id": "  ", "file_path": "/a.docx"},
    {"job_id": "nopath"},
    {"job_id": 42, "file_path": "/x/y/reply.docx", "title": " ", "workspace_id": ""},
    {"job_id": "both", "file_path": "/p.docx", "error": "e", "alert_seen": false, "dismissed": 0}
  ])");
  const auto items = store.list_active();
  ASSERT_EQ(job_ids(items), (QStringList{"42", "both"}));
  EXPECT_EQ(items.at(0).title, "reply.docx");
  EXPECT_EQ(items.at(0).workspace_id, "unknown");
  // An entry with both a file and an error counts as ready, so the file wins.
  EXPECT_TRUE(items.at(1).is_ready());
  // No "alert_seen": listed, but never flashes the bell.
  EXPECT_EQ(job_ids(store.list_unseen_alerts()), QStringList{"both"});

  store.mark_all_alerts_seen();
  EXPECT_TRUE(store.list_unseen_alerts().isEmpty());
  const QJsonArray written = QJsonDocument::fromJson(read_text(store.path())).array();
  EXPECT_EQ(written.size(), 2);  // broken elements are gone after the write

  // Valid JSON of the wrong shape, plain garbage and an empty file all read as an empty store, not
  // as an error.
  for (const QByteArray& broken : {QByteArray("{\"job_id\": \"x\"}"), QByteArray("not json"), QByteArray()}) {
    write_text(store.path(), broken);
    EXPECT_TRUE(store.list_active().isEmpty());
  }
  // The file is empty at this point, from the last round of the loop. Adding must start a new list
  // instead of failing on it.
  store.add("new", "ws", "/n.docx", "t");
  EXPECT_EQ(QJsonDocument::fromJson(read_text(store.path())).array().size(), 1);
}

TEST(ReadyStore, ReAddingDismissingAndTheCap) {
  QTemporaryDir tmp;
  LegalReplyReadyStore store(tmp.filePath("r.json"));
  // Fills the store exactly to its cap. New entries go to the front, so j0 ends up last and is the
  // next to be dropped.
  for (int i = 0; i < READY_STORE_MAX_ITEMS; ++i) store.add(QString("j%1").arg(i), "ws", "/f.docx", "t");
  store.dismiss("j0");
  store.dismiss("j5");
  store.mark_all_alerts_seen();
  // Dismissed entries are only hidden from the active list. They stay in the file and go on
  // counting towards the cap.
  EXPECT_EQ(store.list_active().size(), READY_STORE_MAX_ITEMS - 2);

  // A dismissal of an unknown or already dismissed job leaves the file untouched.
  const QByteArray before = read_text(store.path());
  store.dismiss("nope");
  store.dismiss("j5");
  store.mark_all_alerts_seen();
  EXPECT_EQ(read_text(store.path()), before);

  // Re-adding a job puts it first again, unseen and active.
  store.add("j5", "ws", "/f2.docx", "t2");
  auto all = store.read_all();
  // The old j5 was replaced, not doubled, so the size is unchanged and nothing fell off the end.
  EXPECT_EQ(all.size(), READY_STORE_MAX_ITEMS);
  EXPECT_EQ(all.first().job_id, "j5");
  EXPECT_FALSE(all.first().dismissed);
  EXPECT_EQ(job_ids(store.list_unseen_alerts()), QStringList{"j5"});

  // The 41st entry drops the oldest, dismissed or not.
  store.add("j40", "ws", "/f.docx", "t");
  all = store.read_all();
  EXPECT_EQ(all.size(), READY_STORE_MAX_ITEMS);
  // j0 was dismissed and is the oldest. The next addition pushes out j1, which is still active, so
  // age alone decides.
  EXPECT_FALSE(job_ids(all).contains("j0"));
  store.add("j41", "ws", "/f.docx", "t");
  EXPECT_FALSE(job_ids(store.read_all()).contains("j1"));
}

TEST(ReadyStore, ConcurrentAdditionsKeepEveryEntry) {
  QTemporaryDir tmp;
  const QString path = tmp.filePath("r.json");
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      // Each thread has its own store object on the same path, so a lock held inside one object
      // would not protect the file. Reading, adding and writing back must be one step across
      // objects, or one thread overwrites the other's entry.
      LegalReplyReadyStore store(path);
      for (int i = 0; i < 15; ++i) store.add(QString("t%1-%2").arg(t).arg(i), "ws", "/f.docx", "t");
    });
  for (auto& th : threads) th.join();
  // Two threads with 15 entries each make 30, which stays below the cap, so a missing entry can
  // only mean a lost update.
  EXPECT_EQ(LegalReplyReadyStore(path).read_all().size(), 30);
  // Hidden files are listed too, so a temporary or lock file left beside the store would fail the
  // test.
  EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"r.json"});
}

TEST(DraftFields, SaveMergesAndKeepsEarlierValuesForBlanks) {
  QTemporaryDir tmp;
  LegalReplyDraftFieldsStore store(tmp.filePath("sub/fields.json"));
  // The workspace id is trimmed, so this save and the next one reach the same record. The folder
  // "sub" does not exist yet and has to be created.
  store.save(" ws1 ", {{"court_name", "שלום חיפה"},
                       {"parties_one", QStringList{"דנה", "יוסי"}},
                       {"reply_type", "court"},
                       {"lawyer_name", "עו\"ד לוי"}});
  // Blank text, a list of blanks and an invalid QVariant all mean "nothing new" and leave the
  // earlier value alone. A blank with no earlier value, such as case_number, is not stored at all.
  store.save("ws1", {{"court_name", "  "},
                     {"parties_one", QStringList{" ", ""}},
                     {"lawyer_name", QVariant()},
                     {"judge_name", "כב׳ השופטת"},
                     {"case_number", ""}});
  store.save("ws2", {{"court_name", "מחוזי"}});
  // A blank workspace id makes the save do nothing, so no record with an empty key appears in the
  // file.
  store.save("  ", {{"court_name", "x"}});

  const QVariantMap loaded = store.load("ws1");
  EXPECT_EQ(loaded.value("court_name").toString(), "שלום חיפה");
  EXPECT_EQ(loaded.value("parties_one").toStringList(), (QStringList{"דנה", "יוסי"}));
  EXPECT_EQ(loaded.value("lawyer_name").toString(), "עו\"ד לוי");
  EXPECT_EQ(loaded.value("judge_name").toString(), "כב׳ השופטת");
  EXPECT_EQ(loaded.value("reply_type").toString(), "court");
  EXPECT_FALSE(loaded.contains("case_number"));

  const QVariantMap defaults = store.shared_defaults("ws1");
  EXPECT_FALSE(defaults.contains("reply_type"));
  // Court, parties, lawyer and judge remain. reply_type belongs to the single reply and is held
  // back from the defaults.
  EXPECT_EQ(defaults.size(), 4);
  EXPECT_TRUE(store.load("").isEmpty());
  EXPECT_TRUE(store.shared_defaults(" ").isEmpty());
  EXPECT_EQ(store.load("ws2").value("court_name").toString(), "מחוזי");
  EXPECT_FALSE(QJsonDocument::fromJson(read_text(store.path())).object().contains(""));
  // Non-ASCII characters are written as they are.
  EXPECT_TRUE(read_text(store.path()).contains(QStringLiteral("שלום חיפה").toUtf8()));
}

TEST(DraftFields, BrokenFileReadsEmptyAndIsReplacedOnSave) {
  QTemporaryDir tmp;
  LegalReplyDraftFieldsStore store(tmp.filePath("fields.json"));
  // Valid JSON, but an array where an object keyed by workspace is needed. It reads as empty, and
  // the next save replaces it.
  write_text(store.path(), "[1, 2]");
  EXPECT_TRUE(store.load("ws").isEmpty());
  store.save("ws", {{"case_number", "1"}});
  const QJsonObject root = QJsonDocument::fromJson(read_text(store.path())).object();
  EXPECT_EQ(root.keys(), QStringList{"ws"});
  EXPECT_EQ(LegalReplyDraftFieldsStore().path(),
            QDir::homePath() + "/.tolvan-docs/legal_reply_draft_fields.json");
}

TEST(DraftFields, CasesAndFieldsKeepTheirPlaceInTheFile) {
  QTemporaryDir tmp;
  LegalReplyDraftFieldsStore store(tmp.filePath("fields.json"));
  // Neither the cases nor the fields are in alphabetical order. QJsonObject sorts its keys, so a
  // plain round trip through it would put aa before zz.
  write_text(store.path(), R"({"zz": {"judge_name": "j", "case_number": "1"}, "aa": {}})");
  store.save("mm", {{"court_name", "c"}});
  // A changed field keeps its place and a new one goes to the end of its record. In the same way
  // the new case mm was placed after aa.
  store.save("zz", {{"case_number", "2"}, {"branch_office", "b"}});
  // The order is checked on the raw bytes, because parsing the file into a QJsonObject would hide
  // it.
  const QByteArray text = read_text(store.path());
  EXPECT_LT(text.indexOf("\"zz\""), text.indexOf("\"aa\""));
  EXPECT_LT(text.indexOf("\"aa\""), text.indexOf("\"mm\""));
  EXPECT_LT(text.indexOf("\"judge_name\""), text.indexOf("\"case_number\": \"2\""));
  EXPECT_LT(text.indexOf("\"case_number\": \"2\""), text.indexOf("\"branch_office\""));
}

TEST(DraftFields, ConcurrentSavesKeepEveryCase) {
  QTemporaryDir tmp;
  const QString path = tmp.filePath("fields.json");
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      LegalReplyDraftFieldsStore store(path);
      // Every save reads the whole file, merges one case and writes everything back. Two saves
      // that overlapped without a shared lock would lose a case, and the count would fall below
      // 30.
      for (int i = 0; i < 15; ++i) store.save(QString("ws%1-%2").arg(t).arg(i), {{"case_number", "1"}});
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(QJsonDocument::fromJson(read_text(path)).object().size(), 30);
}
