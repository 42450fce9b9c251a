// Records, identifiers, stored times, document kinds and the pseudo-case tests.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

#include "core/settings/app_settings.h"
#include "platform/errors.h"
#include "smart_workspace/domain/document_kinds.h"
#include "smart_workspace/domain/ids.h"
#include "smart_workspace/domain/pseudo_cases.h"
#include "smart_workspace/domain/tag.h"
#include "smart_workspace/domain/workspace.h"

using namespace sw;

TEST(StoredTime, FormatsUtcWithMicrosecondsOnlyWhenPresent) {
  // Seconds are written although they are zero, while the fraction is left out because it is zero.
  // Adding 250000 microseconds makes it appear, padded to six digits as .250000.
  const UtcTime t = UtcTime::from_parts(2025, 3, 1, 8, 30, 0);
  EXPECT_EQ(format_datetime(t), "2025-03-01T08:30:00+00:00");
  EXPECT_EQ(format_datetime(t.add_micros(250000)), "2025-03-01T08:30:00.250000+00:00");
  // Two hours ahead of UTC is written two hours earlier.
  const QDateTime zoned(QDate(2025, 3, 1), QTime(10, 30), QTimeZone(7200));
  // The zone is 7200 seconds ahead, so 10:30 becomes 08:30 and the text ends in +00:00. A
  // QDateTime's own offset is converted away, not written out.
  EXPECT_EQ(format_datetime(zoned), QStringLiteral("2025-03-01T08:30:00+00:00"));
  // An absent time passes through as an absent text instead of throwing or turning into an empty
  // string.
  EXPECT_FALSE(format_datetime(std::optional<UtcTime>()).has_value());
}

TEST(StoredTime, ParseRoundTripsAndRejectsGarbage) {
  // The value is a leap day with 123456 microseconds. QDateTime holds whole milliseconds, so a
  // parser that kept its result in one would return .123000 and fail the comparison.
  const UtcTime t = UtcTime::from_parts(2024, 2, 29, 23, 59, 58, 123456);
  EXPECT_EQ(parse_datetime(format_datetime(t)), t);
  // Text with a foreign offset is accepted on input: 10:30 minus two hours gives the 08:30 UTC
  // expected here.
  EXPECT_EQ(parse_datetime(QStringLiteral("2025-03-01T10:30:00+02:00")),
            UtcTime::from_parts(2025, 3, 1, 8, 30));
  EXPECT_THROW(parse_datetime(QStringLiteral("yesterday")), ValueError);
}

TEST(Identifiers, AreThirtyTwoLowerHexDigits) {
  static const QRegularExpression hex32(QStringLiteral("^[0-9a-f]{32}$"));
  // Several ids are drawn because a formatting slip may show in a few of them. A dropped leading
  // zero, for instance, would shorten about one id in sixteen.
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(hex32.match(new_id()).hasMatch());
  EXPECT_NE(new_id(), new_id());
}

TEST(WorkspaceRecord, CreateFillsIdentityAndTimes) {
  const Workspace plain = Workspace::create(QStringLiteral("Cohen v. Levi"));
  static const QRegularExpression hex32(QStringLiteral("^[0-9a-f]{32}$"));
  // With no digest passed in, create makes a fingerprint in the same 32-digit form as an id. The
  // next check shows it is a value of its own and not a copy of the workspace id.
  EXPECT_TRUE(hex32.match(plain.document_fingerprint()).hasMatch());
  EXPECT_NE(plain.document_fingerprint(), plain.workspace_id());
  // Exact equality needs a single clock reading for both fields, since two readings could differ
  // by some microseconds.
  EXPECT_EQ(plain.metadata.created_at, plain.metadata.updated_at);
  EXPECT_EQ(plain.profession(), "legal");
  EXPECT_EQ(plain.metadata.version, 1);
  // Creating a workspace does not count as opening it, so this time stays unset.
  EXPECT_FALSE(plain.metadata.last_opened_at);
  EXPECT_EQ(plain.status, WorkspaceStatus::ACTIVE);

  // The arguments are positional: the id is second and the digest fifth, and the empty fourth one
  // holds the place between them.
  const Workspace with_digest =
      Workspace::create(QStringLiteral("X"), QStringLiteral("case-1"), QStringLiteral("general"), QString(),
                        QStringLiteral("abc"));
  // A supplied digest is stored as given. "abc" is not 32 hex digits, so create puts no such
  // format rule on it.
  EXPECT_EQ(with_digest.document_fingerprint(), "abc");
  EXPECT_EQ(with_digest.workspace_id(), "case-1");
}

TEST(WorkspaceRecord, EmptyFingerprintIsRefused) {
  try {
    // The second argument is the fingerprint. A try block is used instead of EXPECT_THROW because
    // the message text is compared as well, and FAIL catches a constructor that returns normally.
    WorkspaceMetadata(QStringLiteral("id"), QString(), QStringLiteral("n"));
    FAIL() << "no error";
  } catch (const ValueError& e) {
    EXPECT_EQ(e.message(), "document_fingerprint must not be empty.");
  }
  // Unknown status text raises an error instead of falling back to a default such as ACTIVE.
  EXPECT_THROW(workspace_status_from_text(QStringLiteral("deleted")), ValueError);
}

TEST(TagRecord, DefaultsSitMidPageAtScaleOne) {
  const Tag tag;
  EXPECT_EQ(tag.page_number, 1);
  EXPECT_DOUBLE_EQ(tag.pos_x, 0.5);
  EXPECT_DOUBLE_EQ(tag.pos_y, 0.45);
  EXPECT_DOUBLE_EQ(tag.scale, 1.0);
}

TEST(DocumentKinds, ClassifiesByLastExtension) {
  // A name goes in, and the kind and the index state are expected out. The rows cover upper case,
  // a dot in a folder name ("/a.pdf/b.tif" is an image), two extensions (the last one decides) and
  // ".pdf", whose leading dot starts a name and not an extension.
  struct Case {
    const char* name;
    const char* mime;
    const char* index;
  } cases[] = {
      {"Scan.PDF", "pdf", "openable"},         {"notes.txt", "other", "indexed_only"},
      {"README", "other", "indexed_only"},     {"archive.tar.gz", "other", "indexed_only"},
      {"report.DOCX", "word", "indexed_only"}, {"old.doc", "word", "indexed_only"},
      {"photo.heic", "image", "indexed_only"}, {"/a.pdf/b.tif", "image", "indexed_only"},
      {".pdf", "other", "indexed_only"},       {"brief.pdf.docx", "word", "indexed_only"},
  };
  for (const auto& c : cases) {
    const auto [mime, index] = classify_path(QString::fromUtf8(c.name));
    EXPECT_EQ(mime, c.mime) << c.name;
    EXPECT_EQ(index, c.index) << c.name;
  }
  // The size is pinned, so adding or removing an extension means changing this number too.
  EXPECT_EQ(INDEX_EXTENSIONS().size(), 13);
}

TEST(PseudoCases, RemindLaterNamesByLanguage) {
  // "AR-il" yields the Arabic name, so letter case and the region after the hyphen play no part in
  // the choice.
  EXPECT_EQ(localized_case_name(QStringLiteral("AR-il")), QStringLiteral("ذكرني لاحقاً"));
  EXPECT_EQ(localized_case_name(QStringLiteral("en")), "Remind Later");
  // Hebrew is the fallback: no code at all and the unsupported "fr" give the same name as "he".
  for (const std::optional<QString>& code :
       {std::optional<QString>(), std::optional<QString>("fr"), std::optional<QString>("he")})
    EXPECT_EQ(localized_case_name(code), QStringLiteral("הזכר לי מאוחר יותר"));

  // Matching ignores case and surrounding spaces but needs the whole phrase, so "remind me later"
  // fails. A blank name fails as well.
  EXPECT_TRUE(is_remind_later_case_name(QStringLiteral("REMIND LATER")));
  EXPECT_TRUE(is_remind_later_case_name(QStringLiteral("  remind later  ")));
  EXPECT_FALSE(is_remind_later_case_name(QStringLiteral("remind me later")));
  EXPECT_FALSE(is_remind_later_case_name(QStringLiteral("   ")));

  // A translator that throws must not break the display; the exception is swallowed and the Hebrew
  // name returned.
  EXPECT_EQ(display_case_name([](const QString&) -> QString { throw std::runtime_error("no table"); }),
            QStringLiteral("הזכר לי מאוחר יותר"));
  // The stub translates one key and echoes others, so getting "RL" back proves which key is looked
  // up.
  EXPECT_EQ(display_case_name([](const QString& key) { return key == "WS remind later case" ? "RL" : key; }),
            "RL");
}

TEST(PseudoCases, RemindLaterDeadlineTests) {
  // The title prefix is found after leading spaces are skipped, even though the workspace id is an
  // ordinary one.
  EXPECT_TRUE(
      is_remind_later_deadline(QStringLiteral("  Remind later: call back"), QStringLiteral("case-1")));
  // Unlike the case name test, the title prefix is case-sensitive: the same words with a small r
  // do not count.
  EXPECT_FALSE(is_remind_later_deadline(QStringLiteral("remind later: call back"), QStringLiteral("case-1")));
  // The reserved workspace id is enough without a title, and it is trimmed before comparing.
  EXPECT_TRUE(is_remind_later_deadline(std::nullopt, QStringLiteral(" mobile-remind-later ")));
  EXPECT_TRUE(is_remind_later_deadline(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                       QJsonObject{{"source", "remind_later"}}));
  // This wording differs from the current Hebrew case name above, yet it is recognised too, so the
  // two texts must not be merged into one.
  EXPECT_TRUE(is_remind_later_deadline(std::nullopt, std::nullopt, QStringLiteral("הזכר לי אחר כך")));
}

TEST(PseudoCases, ReplyPreparationTests) {
  // The reserved id decides here whatever the title says. The next check finds the same id inside
  // the JSON payload.
  EXPECT_TRUE(is_prepare_legal_reply_payload(std::nullopt, std::nullopt, QStringLiteral("anything"),
                                             QStringLiteral("mobile-prepare-legal-reply")));
  EXPECT_TRUE(is_prepare_legal_reply_payload(std::nullopt,
                                             QJsonObject{{"workspace_id", "mobile-prepare-legal-reply"}}));
  // With both parts blank a stock phrase fills the title and no dash is written. With "Motion" and
  // " Cohen " the parts are trimmed and joined by the dash.
  const QString blank_title = format_prepare_title(QStringLiteral("  "), QStringLiteral(" "));
  EXPECT_EQ(blank_title, QStringLiteral("הכן תגובה: תגובה לבקשה"));
  // The formatter's output has to be recognised from the title alone, so the Hebrew prefix must
  // change in both functions together.
  EXPECT_TRUE(is_prepare_legal_reply_payload(std::nullopt, std::nullopt, blank_title));
  EXPECT_EQ(format_prepare_title(QStringLiteral("Motion"), QStringLiteral(" Cohen ")),
            QStringLiteral("הכן תגובה: Motion — Cohen"));
  EXPECT_FALSE(is_prepare_legal_reply_payload(std::nullopt, std::nullopt, QStringLiteral("Prepare a reply")));
  EXPECT_TRUE(is_legal_reply_ready_payload(std::nullopt, QJsonObject{{"source", "legal_reply_ready"}}));
  // Preparing a reply and having one ready are separate sources, and the first must not pass for
  // the second.
  EXPECT_FALSE(is_legal_reply_ready_payload(QStringLiteral("prepare_legal_reply")));
}

TEST(PseudoCases, UiLanguageComesFromSavedSettings) {
  // The test main gives every program a fresh HOME without settings.
  EXPECT_EQ(docs_ui_language(), "he");
  // Saved codes are trimmed, and a blank one falls back to "he" just like a missing file.
  const struct {
    const char* saved;
    const char* expected;
  } cases[] = {{"ar", "ar"}, {" en ", "en"}, {"  ", "he"}};
  for (const auto& c : cases) {
    AppSettings settings;
    settings.language = QString::fromLatin1(c.saved);
    // docs_ui_language takes no argument and reads what is on disk, so setting the field without
    // saving would have no effect.
    settings.save();
    EXPECT_EQ(docs_ui_language(), c.expected) << c.saved;
  }
  // The settings file outlives this test, so it is removed to give later tests in the same process
  // a HOME without settings again.
  QFile::remove(AppSettings::default_path());
}
