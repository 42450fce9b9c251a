// Reply kinds: normalisation, name scores and the pick of a case file.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "smart_workspace/domain/deadlines/legal_reply_types.h"

using namespace sw;

// Checks how free text is mapped to one of three reply kinds, how a file name scores for each
// kind, and which case file is then picked. Text that matches no kind becomes the court kind. The
// pick follows name and existence, with the files left empty so content plays no part.
TEST(ReplyTypes, Normalisation) {
  const std::vector<std::pair<QString, QString>> cases{
      {"court", REPLY_TYPE_COURT},
      {"Bituach Leumi", REPLY_TYPE_BITUACH},
      {"  national-insurance ", REPLY_TYPE_BITUACH},
      {"ביטוח לאומי", REPLY_TYPE_BITUACH},
      {"BITUACH", REPLY_TYPE_BITUACH},
      {"Interior Ministry", REPLY_TYPE_INTERIOR},
      {"ministry", REPLY_TYPE_INTERIOR},
      {"משרד הפנים", REPLY_TYPE_INTERIOR},
      {"beit-mishpat", REPLY_TYPE_COURT},
      {"בית משפט", REPLY_TYPE_COURT},
      {"", REPLY_TYPE_COURT},
      {QString(), REPLY_TYPE_COURT},
      {"tax authority", REPLY_TYPE_COURT},
  };
  for (const auto& [text, kind] : cases) EXPECT_EQ(normalize_reply_type(text), kind) << text.toStdString();
  EXPECT_TRUE(bundled_template_path("interior").endsWith("/legal_reply_interior_template.docx"));
  // An unknown kind gets the court template, whose file name says "draft" instead of "court".
  EXPECT_TRUE(bundled_template_path("nonsense").endsWith("/legal_reply_draft_template.docx"));
}

TEST(ReplyTypes, NameScores) {
  struct Case {
    QString path;
    int court, bituach, interior;
  };
  // A repeated word counts once: "court court court" scores 100, not 300. Kinds are scored
  // independently, so one name can score for two of them, as 80 for court and 100 for bituach.
  const std::vector<Case> cases{
      {"/x/טיוטת תגובה - בית משפט.docx", 280, 0, 0},
      {"/x/Reply to COURT.docx", 100, 0, 0},
      {"/x/legal_reply_bituach_template.docx", 80, 100, 0},
      {"/x/court court court.docx", 100, 0, 0},
      {"/x/Reply Draft.docx", 80, 0, 0},
      {"/x/מכתב למשרד הפנים.docx", 0, 0, 100},
      {"/x/national insurance.court.docx", 100, 100, 0},
      {"/x/plain.docx", 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(score_template_for_type(c.path, "court"), c.court) << c.path.toStdString();
    EXPECT_EQ(score_template_for_type(c.path, "bituach_leumi"), c.bituach) << c.path.toStdString();
    EXPECT_EQ(score_template_for_type(c.path, "interior_ministry"), c.interior) << c.path.toStdString();
  }
}

TEST(ReplyTypes, PickCaseTemplate) {
  QTemporaryDir tmp;
  auto touch = [&](const QString& name) {
    QFile f(tmp.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    return f.fileName();
  };
  const QString plain = touch("plain.docx");
  const QString court_a = touch("court a.docx");
  const QString court_b = touch("court b.docx");
  const QString best = touch("טיוטת תגובה.docx");
  // Only the path is built and no file is made, so a strong name must still lose to existing
  // files.
  const QString missing_best = tmp.filePath("טיוטת תגובה בית משפט.docx");

  EXPECT_EQ(pick_case_template({plain, court_a, court_b}, "court"), court_a);
  // Equal scores go to the earlier entry, so swapping the two court files swaps the result.
  EXPECT_EQ(pick_case_template({court_b, court_a}, "court"), court_b);
  EXPECT_EQ(pick_case_template({missing_best, plain, court_a, best}, "court"), best);
  // A score of zero is no match, even though both files exist.
  EXPECT_EQ(pick_case_template({plain, court_a}, "bituach"), std::nullopt);
  EXPECT_EQ(pick_case_template({missing_best}, "court"), std::nullopt);
  EXPECT_EQ(pick_case_template({}, "court"), std::nullopt);
}
