// Learning the office's closing, signature and contact details from its own
// Word documents.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "docx_fixture.h"
#include "smart_workspace/application/legal_text.h"
#include "smart_workspace/application/office_style_learner.h"

using namespace sw;

namespace {

// One paragraph per line, so the learner reads the same lines back from the document. Escaping
// keeps the XML well formed for lines with characters such as &.
QString paragraphs(const QStringList& lines) {
  QString out;
  for (const QString& l : lines) out += legal_test::para(legal_text::xml_escape(l));
  return out;
}

// Ranking looks at the modification time, and files written within one test would lie too close
// together to order. encodeName gives the bytes the file system uses for the Hebrew names.
void set_mtime(const QString& path, time_t seconds) {
  struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
  utimes(QFile::encodeName(path).constData(), times);
}

}  // namespace

TEST(OfficeStyle, NameScores) {
  // Points for words in the name add up: reply 90 and request 50 make 140. A template word in
  // either language, in any case, or the ~$ prefix of Word's lock files overrides them with -1000,
  // as "תבנית תגובה" shows.
  const std::vector<std::pair<QString, int>> cases{
      {"תגובה לבקשה.docx", 90 + 50},
      {"תגובה.docx", 90},
      {"הודעה.docx", 80},
      {"בקשה.docx", 50},
      {"מסמך.docx", 0},
      {"תבנית תגובה.docx", -1000},
      {"My TEMPLATE.docx", -1000},
      {"~$תגובה.docx", -1000},
  };
  for (const auto& [name, score] : cases)
    EXPECT_EQ(score_style_source_name(name), score) << name.toStdString();
}

TEST(OfficeStyle, RankingByScoreThenNewestThenName) {
  QTemporaryDir tmp;
  // Writes a real document, because the ranking reads the time from disk. The content plays no
  // part.
  auto make = [&](const QString& name, time_t mtime) {
    const QString p = tmp.filePath(name);
    legal_test::write_docx(p, legal_test::para("x"));
    set_mtime(p, mtime);
    return StyleChoice{name, p};
  };
  const StyleChoice old_reply = make("תגובה ישנה.docx", 1000);
  const StyleChoice new_reply = make("תגובה חדשה.docx", 2000);
  // Newer than both replies, but its name scores 0 against their 90: time only decides between
  // equal scores. A.docx ties with it on score and time, so there the name decides.
  const StyleChoice b = make("b.docx", 3000);
  const StyleChoice a = make("A.docx", 3000);
  // The newest file of all, yet absent from the result: a name scoring -1000 is removed, not just
  // ranked last.
  const StyleChoice skipped = make("template.docx", 5000);
  // Never written to disk. It stays in the ranking but comes behind the files that have a time.
  const StyleChoice missing{"z.docx", tmp.filePath("z.docx")};
  const auto ranked = rank_style_docx_paths({b, missing, old_reply, skipped, a, new_reply});
  EXPECT_EQ(ranked, (std::vector<StyleChoice>{new_reply, old_reply, a, b, missing}));
}

TEST(OfficeStyle, PlainTextOfADocument) {
  QTemporaryDir tmp;
  const QString p = tmp.filePath("d.docx");
  legal_test::write_docx(
      p,
      "<w:p><w:r><w:t>a</w:t></w:r><w:r><w:tab/><w:t>b &amp;lt; &lt;x&gt; &quot;q&quot;</w:t>"
      "</w:r></w:p><w:p/><w:p></w:p><w:p></w:p><w:p></w:p><w:p><w:r><w:t>c</w:t></w:r></w:p>");
  // A w:tab becomes \t, and entities are decoded just once, so &amp;lt; ends as &lt; and not as <.
  // The four empty paragraphs shrink to a single blank line.
  EXPECT_EQ(docx_plain_text(p), QStringLiteral("a\tb &lt; <x> \"q\"\n\nc"));
  // A file that cannot be opened gives empty text, not an error.
  EXPECT_EQ(docx_plain_text(tmp.filePath("missing.docx")), QString());
}

TEST(OfficeStyle, SignatureBlock) {
  // A closing formula: at most 6 lines from it.
  QString text =
      QStringLiteral("גוף\n\nבכבוד רב,\nדנה לוי\nעו\"ד\nרח' הרצל 1\nשורה5\nשורה6\nשורה7\nשורה8\nשורה9");
  // The closing line itself counts as the first of the six, so שורה6 is the last one kept.
  EXPECT_EQ(extract_signature_block(text),
            QStringLiteral("בכבוד רב,\nדנה לוי\nעו\"ד\nרח' הרצל 1\nשורה5\nשורה6"));
  // A "נספח" line ends it.
  text = QStringLiteral("גוף\nבברכה\nדנה לוי  \n  נספח א'\nעוד");
  // The נספח line is recognised despite its indent and is not part of the block. Trailing blanks
  // after the name are trimmed.
  EXPECT_EQ(extract_signature_block(text), QStringLiteral("בברכה\nדנה לוי"));
  // No closing formula: from the first of the last lines that begins with the lawyer's abbreviation.
  text = QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\nעו\"ד דנה לוי\nמ.ר. 12345");
  EXPECT_EQ(extract_signature_block(text), QStringLiteral("עו\"ד דנה לוי\nמ.ר. 12345"));
  // With neither a closing formula nor a line starting with the lawyer's abbreviation the result
  // is empty, so body text is not mistaken for a signature.
  EXPECT_EQ(extract_signature_block(QStringLiteral("רק גוף\nבלי חתימה")), QString());
  // A closing formula inside a sentence is no closing line; the last lines still find it.
  EXPECT_EQ(extract_signature_block(QStringLiteral("גוף\nבכבוד רב אני מבקש\nסוף")),
            QStringLiteral("בכבוד רב אני מבקש\nסוף"));
}

TEST(OfficeStyle, LawyerNameAndContacts) {
  // The text holds near misses: another lawyer on the plaintiff's counsel line, a street behind a
  // label, and a mobile number that repeats the office phone.
  const QString text = QStringLiteral(
      "לכבוד בית המשפט\nב\"כ התובע עו\"ד משה כהן\nבכבוד רב,\nעו\"ד דנה לוי.\nמ.ר. 54321\n"
      "משרד: רח' הרצל 10, חיפה\nרח׳ העצמאות 5, חיפה\nטל: 04-1234567 פקס: 04-7654321\nנייד: 04-1234567\n"
      "Office@Levi-Law.co.il");
  // The path need not exist. The learning works on the text, and the path only supplies the source
  // name and the note.
  const OfficeStyleHints h = learn_office_style_from_text(text, QStringLiteral("/nowhere/תגובה.docx"));
  // The name comes from the line after the closing, without its full stop, and not from the
  // earlier counsel line naming משה כהן.
  EXPECT_EQ(h.lawyer_name, QStringLiteral("דנה לוי"));
  EXPECT_EQ(h.lawyer_license, QStringLiteral("54321"));
  EXPECT_EQ(h.lawyer_phone, QStringLiteral("04-1234567"));
  EXPECT_EQ(h.lawyer_fax, QStringLiteral("04-7654321"));
  EXPECT_EQ(h.lawyer_email, QStringLiteral("Office@Levi-Law.co.il"));
  EXPECT_EQ(h.lawyer_office_address, QStringLiteral("רח׳ העצמאות 5, חיפה"));
  EXPECT_EQ(h.source_name, QStringLiteral("תגובה.docx"));
  EXPECT_EQ(h.notes_he, QStringLiteral("סגנון נלמד מקובץ: תגובה.docx"));
  EXPECT_TRUE(h.has_signal());

  // The same number twice gives no fax; a counsel-for-plaintiff line is no name.
  const OfficeStyleHints same = learn_office_style_from_text(
      QStringLiteral("ב”כ התובע עו\"ד משה\nטל: 050-1111111\nפקס: 050-1111111"), QStringLiteral("x.docx"));
  EXPECT_EQ(same.lawyer_phone, QStringLiteral("050-1111111"));
  EXPECT_EQ(same.lawyer_fax, QString());
  // The counsel abbreviation is written with a typographic quote here and is still recognised, so
  // משה is not taken for the office's lawyer.
  EXPECT_EQ(same.lawyer_name, QString());

  // Licence, fax and address are too weak to count as a learned style, even all three together.
  OfficeStyleHints weak;
  weak.lawyer_license = "1234";
  weak.lawyer_fax = "1";
  weak.lawyer_office_address = "a";
  EXPECT_FALSE(weak.has_signal());
}

TEST(OfficeStyle, BodySample) {
  QString text = QStringLiteral("כותרת\nהנדון: תגובה\nשורה א\nשורה ב\nבכבוד רב,\nחתימה");
  // The sample starts with the subject line, leaving out the heading above it, and stops before
  // the closing formula.
  EXPECT_EQ(extract_body_sample(text), QStringLiteral("הנדון: תגובה\nשורה א\nשורה ב"));
  text = QStringLiteral("לכבוד בית-המשפט\nשורה\nנספח 1\nעוד");
  // An address to the court opens the sample too, also when spelled with a hyphen. The נספח line
  // ends it.
  EXPECT_EQ(extract_body_sample(text), QStringLiteral("לכבוד בית-המשפט\nשורה"));
  EXPECT_EQ(extract_body_sample(QStringLiteral("אין פתיחה")), QString());
  // Long bodies stop after 900 characters and never exceed 1000.
  text = QStringLiteral("הנדון: x\n") + QString(500, QChar(0x05D0)) + QLatin1Char('\n') +
         QString(500, QChar(0x05D1)) + QStringLiteral("\nלא נכלל");
  const QString sample = extract_body_sample(text);
  // The first two lines come to 8 + 1 + 500 = 509 characters, still under 900, so the third is
  // added whole. That makes 1010, which ends the collecting and is cut to 1000.
  EXPECT_EQ(sample.size(), 1000);
  EXPECT_FALSE(sample.contains(QStringLiteral("לא נכלל")));
}

TEST(OfficeStyle, LearnFromCaseSkipsTemplatesAndSkipPaths) {
  QTemporaryDir tmp;
  auto make = [&](const QString& name, const QStringList& lines, time_t mtime) {
    const QString p = tmp.filePath(name);
    legal_test::write_docx(p, paragraphs(lines));
    set_mtime(p, mtime);
    return StyleChoice{name, p};
  };
  // Best named, but a structure template: passed over.
  const StyleChoice structure =
      make("תגובה הודעה.docx", {"[שם בית המשפט]", "בכבוד רב,", "עו\"ד תבנית"}, 3000);
  // It has a lawyer and a closing and outranks the two files below, so it would be chosen if the
  // skip list did not hold.
  const StyleChoice skipped = make("תגובה 1.docx", {"בכבוד רב,", "עו\"ד מדולג"}, 2000);
  // Ranks above the good file by name but teaches nothing, so the search has to go on past it.
  const StyleChoice empty = make("תגובה 2.docx", {"טקסט בלי כלום"}, 1000);
  const StyleChoice good = make("מסמך.docx", {"בכבוד רב,", "עו\"ד דנה לוי"}, 500);

  // The skip path contains "/./", so it only matches if paths are normalised before they are
  // compared.
  const OfficeStyleHints h =
      learn_office_style_from_case({good, empty, skipped, structure}, {tmp.path() + "/./" + "תגובה 1.docx"});
  EXPECT_EQ(h.lawyer_name, QStringLiteral("דנה לוי"));
  EXPECT_EQ(h.source_path, QFileInfo(good.second).absoluteFilePath());
  EXPECT_EQ(h.signature_text, QStringLiteral("בכבוד רב,\nעו\"ד דנה לוי"));

  // When no candidate is usable the result is an empty set of hints, with no fallback to the
  // structure template.
  EXPECT_FALSE(learn_office_style_from_case({empty, structure}).has_signal());
  // The source name is filled in even for a file that cannot be read, so has_signal(), not the
  // name, tells whether anything was learned.
  const OfficeStyleHints unreadable = learn_office_style_from_docx(tmp.filePath("none.docx"));
  EXPECT_EQ(unreadable.source_name, QStringLiteral("none.docx"));
  EXPECT_FALSE(unreadable.has_signal());
  EXPECT_TRUE(unreadable.notes_he.isEmpty());
}
