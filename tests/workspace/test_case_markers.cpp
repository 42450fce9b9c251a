// The case-root marker file and the marker lines of a case's description.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/paths.h"
#include "smart_workspace/domain/case_markers.h"

using namespace sw;

namespace {

// WriteOnly truncates, so the tables below can write row after row to one path without old bytes
// showing through. The destructor of f flushes and closes the file before the caller reads it.
// ASSERT_TRUE in a void helper leaves only the helper: the test is marked failed but runs on with
// whatever the path held before.
void write_bytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

}  // namespace

// An id may stand bare or after workspace_id=, with blank lines and outer spaces dropped. Only the
// first = ends the key, so workspace_id=x=y gives x=y.
TEST(CaseMarkerFile, ReadsBothWrittenForms) {
  QTemporaryDir dir;
  struct Case {
    QByteArray content;
    std::optional<QString> id;
  } cases[] = {
      {"abc123\n", QStringLiteral("abc123")},
      {"\nworkspace_id=def456\n", QStringLiteral("def456")},
      {"  workspace_id=x=y  \r\n", QStringLiteral("x=y")},
      {"workspace_id=\n", std::nullopt},
      {"   \n\n", std::nullopt},
      {"\xff\xfe\x00garbage", std::nullopt},  // not UTF-8: not a marker of ours
  };
  for (const auto& c : cases) {
    write_bytes(case_marker_path(dir.path()), c.content);
    EXPECT_EQ(read_case_marker_workspace_id(dir.path()), c.id) << c.content.toStdString();
  }
  QFile::remove(case_marker_path(dir.path()));
  EXPECT_FALSE(read_case_marker_workspace_id(dir.path()));
  EXPECT_FALSE(has_case_marker(dir.path()));
}

// A marker is a short line holding a case id. A received folder can hold anything
// under that name: a huge file is not read whole, and what is not a marker is none.
TEST(CaseMarkerFile, WhatIsNotAMarkerIsNone) {
  QTemporaryDir dir;
  const QString path = case_marker_path(dir.path());
  // Two rows depend on exact lengths. The padded marker is 17 + 5000 = 5017 bytes, past 4096, so
  // it is refused although its first line is well formed. The NUL row passes 19 to QByteArray
  // because a plain C string would end at the NUL and leave workspace_id=ab.
  struct Case {
    const char* name;
    QByteArray content;
    qint64 size;  // > 0: the file is grown (sparse) to this size after writing
    std::optional<QString> id;
  } cases[] = {
      {"0 bytes", "", 0, std::nullopt},
      {"1 GB of zeros", "", qint64(1) << 30, std::nullopt},
      {"a marker padded past 4 KB", "workspace_id=abc\n" + QByteArray(5000, ' '), 0, std::nullopt},
      {"binary text",
       "\x01\x02\x03"
       "case\x7f",
       0, std::nullopt},
      {"a NUL inside", QByteArray("workspace_id=ab\0cd\n", 19), 0, std::nullopt},
      {"JSON with a path", R"({"workspace_id": "abc", "path": "/etc/passwd"})", 0, std::nullopt},
      {"an id with a path", "workspace_id=../../other-case\n", 0, std::nullopt},
      {"an id too long", "workspace_id=" + QByteArray(200, 'a') + "\n", 0, std::nullopt},
      {"the written form", "workspace_id=0f3c9a1b2d4e4f60a1b2c3d4e5f60718\n", 0,
       QStringLiteral("0f3c9a1b2d4e4f60a1b2c3d4e5f60718")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(path, c.content);
    // The ASSERT matters because a failed resize would leave an empty file, which also gives no
    // id, and the row would pass without testing the size.
    if (c.size > 0) {
      ASSERT_TRUE(QFile(path).resize(c.size));
    }
    // Presence is judged by the file alone, so it is true even for rows whose content is refused.
    EXPECT_TRUE(has_case_marker(dir.path()));
    EXPECT_EQ(read_case_marker_workspace_id(dir.path()), c.id);
  }
}

TEST(CaseMarkerFile, WriteAndFindUpwards) {
  QTemporaryDir dir;
  const QString root = dir.path() + QStringLiteral("/Case A");
  const QString deep = root + QStringLiteral("/one/two/three");
  ASSERT_TRUE(QDir().mkpath(deep));
  write_bytes(deep + QStringLiteral("/file.pdf"), "%PDF");

  EXPECT_FALSE(write_case_marker(dir.path() + QStringLiteral("/missing"), QStringLiteral("x")));
  ASSERT_TRUE(write_case_marker(root, QStringLiteral("case-42")));
  QFile marker(case_marker_path(root));
  ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
  EXPECT_EQ(marker.readAll(), "workspace_id=case-42\n");
  EXPECT_TRUE(has_case_marker(root));
  EXPECT_EQ(read_case_marker_workspace_id(root), "case-42");

  // The search answers with resolved paths, and a temporary folder may itself lie behind a link,
  // so the expected path is resolved the same way.
  const QString resolved_root = platform::resolve_path(root);
  EXPECT_EQ(find_case_marker_upwards(deep + QStringLiteral("/file.pdf")), resolved_root);
  EXPECT_EQ(find_case_marker_upwards(deep + QStringLiteral("/not-yet-there.pdf")), resolved_root);
  EXPECT_EQ(find_case_marker_upwards(root), resolved_root);
  // With markers in both root and three, the nearest one above the file wins.
  ASSERT_TRUE(write_case_marker(deep, QStringLiteral("inner")));
  EXPECT_EQ(find_case_marker_upwards(deep + QStringLiteral("/file.pdf")), platform::resolve_path(deep));
  // The search does not go down: from the parent of Case A its marker is not seen. This also
  // relies on no marker lying above the temporary folder.
  EXPECT_FALSE(find_case_marker_upwards(dir.path()));
}

// A marker that is a link (planted in a folder copied from elsewhere) is replaced
// by the program's own file; the file it pointed at is never written.
TEST(CaseMarkerFile, AMarkerLinkIsReplacedNotWrittenThrough) {
  QTemporaryDir dir;
  const QString victim = dir.path() + QStringLiteral("/victim.txt");
  QFile f(victim);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("keep");
  f.close();
  const QString root = dir.path() + QStringLiteral("/case");
  ASSERT_TRUE(QDir().mkpath(root));
  ASSERT_TRUE(QFile::link(QStringLiteral("../victim.txt"), case_marker_path(root)));
  ASSERT_TRUE(write_case_marker(root, QStringLiteral("case-7")));
  // Reading the id back would succeed even through the link, so the test also checks that the link
  // is gone and that the victim kept its bytes.
  EXPECT_FALSE(QFileInfo(case_marker_path(root)).isSymLink());
  EXPECT_EQ(read_case_marker_workspace_id(root), std::optional<QString>(QStringLiteral("case-7")));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("keep"));
}

TEST(DescriptionMarkers, EveryLineSeparatorSplits) {
  const char16_t separators[] = {u'\n', u'\r', 0x0b, 0x0c, 0x1c, 0x1d, 0x1e, 0x85, 0x2028, 0x2029};
  for (char16_t sep : separators) {
    const QString description =
        QStringLiteral("user text") + QChar(sep) + QStringLiteral("ws_case_status:filed");
    // The marker sits on the second line, so it is found only if sep splits. Setting a status
    // drops the old line and joins the rest with a plain newline, whichever separator was there.
    EXPECT_EQ(get_case_status(description), "filed") << int(sep);
    EXPECT_EQ(set_case_status_marker(description, CaseStatus::DRAFT), "ws_case_status:draft\nuser text")
        << int(sep);
  }
  EXPECT_EQ(split_description_lines(QStringLiteral("a\r\nb\n")), (QStringList{"a", "b"}));
  EXPECT_EQ(split_description_lines(QStringLiteral("a\n\nb")), (QStringList{"a", "", "b"}));
}

TEST(DescriptionMarkers, SettingPutsTheMarkerFirst) {
  EXPECT_EQ(set_case_status_marker(QStringLiteral("my notes\nws_case_status:draft"), QStringLiteral("filed")),
            "ws_case_status:filed\nmy notes");
  // The folder is set first and the status second, so the status ends up on top: the last marker
  // set leads.
  const QString both = set_case_status_marker(set_folder_marker(QString(), QStringLiteral("/cases/a")),
                                              CaseStatus::IN_PROGRESS);
  EXPECT_EQ(both, "ws_case_status:in_progress\nws_folder:/cases/a");
  EXPECT_EQ(get_folder_path(both), "/cases/a");
  EXPECT_EQ(set_folder_marker(QString(), QStringLiteral("/x")), "ws_folder:/x");
  // Other lines keep their exact form, indentation included.
  EXPECT_EQ(set_folder_marker(QStringLiteral("  indented\n  ws_folder:/old"), QStringLiteral("/new")),
            "ws_folder:/new\n  indented");
}

TEST(DescriptionMarkers, FirstLineDecidesEvenWhenEmpty) {
  // The empty first marker means no status; the search does not move on to filed below it.
  EXPECT_FALSE(get_case_status(QStringLiteral("ws_case_status:\nws_case_status:filed")));
  EXPECT_EQ(get_case_status(QStringLiteral("  ws_case_status:  closed  ")), "closed");
  EXPECT_FALSE(get_case_status(QStringLiteral("WS_CASE_STATUS:closed")));
}

TEST(DescriptionMarkers, AppliedTemplateOldForms) {
  // Two older keys are still read. With both present ws_workflow, here also the earlier line,
  // gives the id. Setting a blueprint removes both and leaves one ws_blueprint line.
  const QString old = QStringLiteral("notes\nws_workflow:litigation\nws_template:older");
  EXPECT_EQ(get_applied_blueprint_id(old), "litigation");
  EXPECT_EQ(get_applied_blueprint_id(QStringLiteral("ws_template:older")), "older");
  EXPECT_EQ(set_applied_blueprint_marker(old, QStringLiteral("appeal")), "ws_blueprint:appeal\nnotes");
}

TEST(DescriptionMarkers, ClientIdentityLine) {
  ClientIdentity identity;
  identity.client_name = QStringLiteral("  Dana ");
  const QString with_record = set_client_identity_marker(QStringLiteral("notes"), identity);
  // This takes all the text after the first line, so the notes are checked without fixing the JSON
  // in front of them.
  EXPECT_EQ(with_record.section(QLatin1Char('\n'), 1), "notes");
  EXPECT_EQ(decode_client_identity_marker(*get_client_identity_raw(with_record)).client_name, "Dana");

  // Text is normalised; text that is not JSON gives the empty identity.
  const QString from_json =
      set_client_identity_marker(QString(), QStringLiteral(R"({"client_name":" Avi "})"));
  EXPECT_TRUE(from_json.contains(QStringLiteral("\"client_name\":\"Avi\"")));
  const QString from_bad = set_client_identity_marker(QString(), QStringLiteral("not json"));
  EXPECT_TRUE(decode_client_identity_marker(from_bad).is_empty());
  // Input that already carries the key is not prefixed twice; it replaces the old line, and its
  // JSON comes through with x intact.
  const QString as_line = set_client_identity_marker(QStringLiteral("ws_client_identity:{}"),
                                                     QStringLiteral("ws_client_identity:{\"x\":1}"));
  EXPECT_EQ(as_line, "ws_client_identity:{\"x\":1}");
}

TEST(CaseStatusValues, OrderAndLabelKeys) {
  ASSERT_EQ(all_case_statuses().size(), 5);
  EXPECT_EQ(to_text(all_case_statuses().at(2)), "waiting_for_response");
  // The label key says waiting where the stored text says waiting_for_response, so one cannot be
  // built from the other.
  EXPECT_EQ(case_status_label_key(CaseStatus::WAITING_FOR_RESPONSE), "WS case status waiting");
  EXPECT_EQ(case_status_from_text(QStringLiteral("filed")), CaseStatus::FILED);
  EXPECT_FALSE(case_status_from_text(QStringLiteral("done")));
}
