// Reading a court decision: the choice of the decision PDF, its text (yellow stamps,
// the document's own text, OCR) and the parsed dates, judge and order lines.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>

#include "pdf/document.h"
#include "platform/process_runner.h"
#include "smart_workspace/application/court_decision_parser.h"
#include "support/temp_folder.h"
#include "utils/document_converter.h"

using namespace sw;
using testsupport::TempFolder;

namespace {

// The Hebrew and Arabic literals are UTF-8 bytes, so they are converted explicitly.
QString u(const char* text) { return QString::fromUtf8(text); }

// A page with the given text in a box; an optional filled rectangle carries its own text.
struct StampSpec {
  QColor fill;
  QString text;
};

// The stamp's box runs from y 60 to 260 and the body starts at 300, so the two texts never share
// an area. An empty body leaves the page without that text.
QString write_decision_pdf(const QString& path, const QString& body,
                           const std::optional<StampSpec>& stamp = {}) {
  pdf::Document doc = pdf::Document::new_document();
  doc.new_page(-1, QSizeF(595, 842));
  if (!body.isEmpty()) doc.insert_textbox(0, QRectF(60, 300, 475, 480), body);
  if (stamp) {
    const QRectF rect(60, 60, 475, 200);
    // The rectangle is drawn before its text so that the text lies on top of the fill. The box is
    // 10 points smaller on each side, which keeps the words inside the coloured area.
    doc.draw_rect(0, rect, stamp->fill);
    doc.insert_textbox(0, rect.adjusted(10, 10, -10, -10), stamp->text);
  }
  doc.save_to_path(path);
  return path;
}

// ReadWrite keeps the file's content, where opening with WriteOnly would empty it. A failed ASSERT
// leaves just this helper, and the calling test goes on.
void set_mtime(const QString& path, qint64 secs) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(QDateTime::fromSecsSinceEpoch(secs), QFileDevice::FileModificationTime));
}

TEST(CourtDecisionDates, NumericAndHebrewMonthDatesNormalise) {
  // A two-digit year is read as 20xx, so "5.3.24" gives 2024. The years 1989 and 2101 are refused
  // while 1990 passes, and the month must lie between 1 and 12. Day and month are not checked
  // against the calendar: 31.02.2024 comes back as it is.
  struct Case {
    const char* text;
    const char* expected;
  } numeric[] = {{"5.3.24", "05.03.2024"},
                 {"31.02.2024", "31.02.2024"},
                 {"1/12/1990", "01.12.1990"},
                 {"5-3-2024", "05.03.2024"},
                 {"1.1.1989", ""},
                 {"1.1.2101", ""},
                 {"1.13.2024", ""},
                 {"0.3.2024", ""},
                 {"no date", ""}};
  for (const Case& c : numeric) EXPECT_EQ(normalize_numeric_date(u(c.text)), u(c.expected)) << c.text;
  // Words may stand before the date, and the month name may carry the prefix ב or stand alone, as
  // in the next case. A day of 40 gives an empty string.
  EXPECT_EQ(normalize_hebrew_month_date(u("ניתנה 5 במרץ 2024")), u("05.03.2024"));
  EXPECT_EQ(normalize_hebrew_month_date(u("12 דצמבר 24")), u("12.12.2024"));
  EXPECT_EQ(normalize_hebrew_month_date(u("40 מאי 2024")), QString());
  // Digits of another script are read as numbers too.
  EXPECT_EQ(normalize_numeric_date(u("٥.٣.٢٠٢٤")), u("05.03.2024"));
}

TEST(CourtDecisionDates, DecisionDateRulesInOrder) {
  // A case passes only if the stronger rule wins. In the first, the date in the closing formula
  // beats a hearing date that stands earlier in the text. Among dates with month names the last
  // one counts, but among numeric dates it is the first that isn't a hearing. A hearing date is
  // used when the text has no other.
  struct Case {
    const char* name;
    const char* text;
    const char* expected;
  } cases[] = {
      {"given today", "הדיון נקבע ליום 01.09.2024\nניתנה היום, 14.07.2024, בהעדר הצדדים.", "14.07.2024"},
      {"given with a month name", "ניתנה והודעה בתאריך 3 ביוני 2024 במעמד הצדדים", "03.06.2024"},
      {"since a month name", "בהמשך להחלטה מיום 9 אפריל 2023 על התובע להגיש", "09.04.2023"},
      {"since a numeric date", "בהמשך להחלטה מיום 9.4.2023 על התובע להגיש", "09.04.2023"},
      {"last month date", "ב-1 ינואר 2022 ואחר כך ב-2 פברואר 2022", "02.02.2022"},
      {"first date that is not a hearing", "הדיון נדחה ליום 10.10.2024. הבקשה הוגשה 02.09.2024",
       "02.09.2024"},
      {"only a hearing date", "התיק קבוע ליום 10.10.2024", "10.10.2024"},
      {"none", "אין כאן תאריך", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(extract_decision_date(u(c.text)), u(c.expected)) << c.name;
}

TEST(CourtDecisionOrders, FilteringKeepsOperativeLinesOnce) {
  const QString text =
      u("על התובע להגיש תצהיר עדות ראשית תוך 30 ימים.\n"
        "אני שלחתי לתיק את המסמכים\n"
        "מורה על   הגשת תחשיב נזק  עד למועד הדיון עלה.\n"
        "מורה על הגשת תחשיב נזק עד למועד הדיון\n"
        "ניתנה היום 14.07.2024 בהעדר הצדדים.\n"
        "ניתנה היום 14.07.2024 ועל התובע להודיע עמדתו תוך 10 ימים.\n"
        "קובע קצר\n"
        "שורה שאינה הוראה כלל ועיקר, ארוכה מספיק\n"
        "לתגובה עד 10.4.2024 תוך 400 ימים או 0 ימים");
  const QStringList lines = extract_order_lines(text);
  EXPECT_EQ(lines, QStringList({u("על התובע להגיש תצהיר עדות ראשית תוך 30 ימים."),
                                u("מורה על הגשת תחשיב נזק עד למועד הדיון"),
                                u("ניתנה היום 14.07.2024 ועל התובע להודיע עמדתו תוך 10 ימים."),
                                u("לתגובה עד 10.4.2024 תוך 400 ימים או 0 ימים")}));

  QString many;
  // The number makes each line different, so none is dropped as a repeat and the result of 8 shows
  // the upper limit of the list.
  for (int i = 1; i <= 10; ++i) many += u("על הצדדים להגיש סיכומים בנושא ") + QString::number(i) + u("\n");
  EXPECT_EQ(extract_order_lines(many).size(), 8);
}

TEST(CourtDecisionParse, FullDecisionGivesDatesJudgeOrdersAndSeed) {
  const QString text =
      u("בית משפט השלום בחיפה\n"
        "לפני כב' השופטת  דנה לוי,\n"
        "החלטה\n"
        "על התובע להגיש תגובה תוך 10 ימים.\n"
        "לתגובה עד ליום 10.4.2024\n"
        "עיון ביום 20.4.2024\n"
        "התיק קבוע להוכחות בבית המשפט ליום 1.6.2024\n"
        "ניתנה היום, 14.03.2024, בהעדר הצדדים.");
  // The text is passed in directly, and the path serves for the source name, which is its last
  // component.
  const CourtDecisionSummary s = parse_court_decision_text(text, u("/cases/a/החלטה.pdf"));
  EXPECT_EQ(s.source_name, u("החלטה.pdf"));
  EXPECT_EQ(s.response_deadline, u("10.04.2024"));
  EXPECT_EQ(s.review_date, u("20.04.2024"));
  EXPECT_EQ(s.decision_date, u("14.03.2024"));
  // The title before the name, the doubled space and the comma after it are not part of the
  // result.
  EXPECT_EQ(s.judge_name, u("דנה לוי"));
  // The response deadline is listed here too: both dates stand after "ליום" in the text. The
  // review date, written with "ביום", and the date of the decision itself are not.
  EXPECT_EQ(s.hearing_dates, QStringList({u("10.04.2024"), u("01.06.2024")}));
  ASSERT_EQ(s.within_days.size(), 1);
  EXPECT_EQ(s.within_days[0].first, 10);
  EXPECT_TRUE(s.has_signal());
  EXPECT_EQ(s.suggested_title, u("תגובה להחלטת בית המשפט — עד 10.04.2024"));
  // The dates, the judge and the relative time limits come first, in this fixed order, and the
  // orders follow them.
  EXPECT_TRUE(
      s.summary_he.startsWith(u("תאריך החלטה: 14.03.2024\nמועד לתגובה: 10.04.2024\nמועד עיון: 20.04.2024\n"
                                "שופט/ת: דנה לוי\nמועדים יחסיים: תוך 10 ימים\n")))
      << s.summary_he.toStdString();
  EXPECT_TRUE(s.summary_he.contains(u("הוראות עיקריות:\n• על התובע להגיש תגובה תוך 10 ימים.")));
  // Only the head and the closing of the letter are compared, so the list of orders under item 4
  // is left open. Items 2 and 3 carry the decision date and the deadline found above.
  EXPECT_TRUE(s.reply_seed_he.startsWith(
      u("לכבוד בית המשפט הנכבד,\n\nהנדון: תגובה להחלטת בית המשפט — עד 10.04.2024\n\n"
        "1. תגובה זו מוגשת בהתאם להחלטת בית המשפט.\n"
        "2. ההחלטה ניתנה ביום 14.03.2024.\n"
        "3. בהתאם להחלטה, המועד לתגובה נקבע ליום 10.04.2024.\n"
        "4. עיקרי ההוראות בהחלטה:\n   - ")))
      << s.reply_seed_he.toStdString();
  EXPECT_TRUE(s.reply_seed_he.endsWith(u("\n\nבכבוד רב,")));
}

TEST(CourtDecisionParse, WithoutOrdersTheSummaryQuotesTheExcerpt) {
  // The sentence holds no date and no order. Twenty copies make more than 1000 characters, well
  // over the length allowed for the excerpt.
  const QString text = QString(u("החלטה\nהצדדים יגיעו להסכמות בעניין לוח הזמנים ויעדכנו. ")).repeated(20);
  const CourtDecisionSummary s = parse_court_decision_text(text);
  EXPECT_TRUE(s.ordered_actions.isEmpty());
  EXPECT_TRUE(s.decision_date.isEmpty());
  // A long enough text is a signal by itself, even without a date or an order; the three letters
  // in the last check are not.
  EXPECT_TRUE(s.has_signal());
  const qsizetype at = s.summary_he.indexOf(u("קטע מההחלטה:\n"));
  ASSERT_GE(at, 0);
  // The heading takes 13 characters with its line break, so what is measured is the excerpt alone.
  EXPECT_LE(s.summary_he.size() - at - 13, 400);
  EXPECT_EQ(s.suggested_title, u("תגובה להחלטת בית המשפט"));
  EXPECT_FALSE(parse_court_decision_text(u("קצר")).has_signal());
}

TEST(CourtDecisionChoice, ScoresAndRanking) {
  // Upper or lower case makes no difference to the score, in the name or in the suffix. A reply
  // still gets a few points, and a name without any known word gets none.
  EXPECT_EQ(score_decision_filename(u("החלטה אחרת.pdf")), 140);
  EXPECT_EQ(score_decision_filename(u("Decision.PDF")), 100);
  EXPECT_EQ(score_decision_filename(u("תגובה לבקשה.pdf")), 20);
  EXPECT_EQ(score_decision_filename(u("invoice.pdf")), 0);

  TempFolder tmp;
  const QString other = tmp.write(u("החלטה אחרת.pdf"), "x");
  const QString english = tmp.write(u("decision.pdf"), "x");
  const QString a = tmp.write(u("b-decision.pdf"), "x");
  const QString reply = tmp.write(u("תגובה.pdf"), "x");
  // The times run against the scores: the reply is the newest file and the one with the best score
  // the oldest, so sorting by time first would give another order. The two English names share a
  // time, which leaves the name to decide.
  set_mtime(other, 1000);
  set_mtime(english, 5000);
  set_mtime(a, 5000);
  set_mtime(reply, 9000);
  // decision.pdf stands before b-decision.pdf here, so merely keeping the given order on a tie
  // would not pass.
  const QList<DecisionChoice> choices = {{u("תגובה.pdf"), reply},
                                         {u("decision.pdf"), english},
                                         {u("b-decision.pdf"), a},
                                         {u("החלטה אחרת.pdf"), other}};
  const QList<DecisionChoice> ranked = rank_decision_pdfs(choices);
  ASSERT_EQ(ranked.size(), 4);
  EXPECT_EQ(ranked[0].second, other);  // the older file with the higher score first
  EXPECT_EQ(ranked[1].second, a);      // equal score and time: by name
  EXPECT_EQ(ranked[2].second, english);
  EXPECT_EQ(ranked[3].second, reply);
  EXPECT_EQ(pick_latest_decision_pdf(choices)->second, other);
  // A list that holds nothing but a reply, with its score of 20, gives no pick, although the
  // ranking above keeps such a file at its end.
  EXPECT_FALSE(pick_latest_decision_pdf({{u("תגובה.pdf"), reply}}).has_value());
}

// Long enough to stand alone: a yellow stamp with this text gives the source "yellow", while the
// short stamp in the test below has the page's full text added to it.
const QString kStampText = QStringLiteral("החלטה: על התובע להגיש תגובה לתגובה עד 10.4.2024 ולא יאוחר מכך");

TEST(CourtDecisionText, YellowStampsAreReadFirst) {
  TempFolder tmp;
  const QString body = u("בית משפט השלום. מסמך שאינו החלטה, עם טקסט מלא ארוך למדי בעמוד.");
  // Both the fill and the length of the stamp's text decide the source. The third fill is too pale
  // to count as yellow, so the page is read as plain document text even though the stamp's words
  // are the same as in the first case.
  struct Case {
    const char* name;
    QColor fill;
    QString stamp;
    QString body;
    const char* source;
  } cases[] = {
      {"long yellow stamp", QColor(255, 242, 0), kStampText, body, "yellow"},
      {"short yellow stamp", QColor(255, 255, 102), u("החלטה: לתגובה עד 10.4.24"), body, "yellow+full"},
      {"light yellow is not a stamp", QColor::fromRgbF(1.0, 0.95, 0.6), kStampText, body, "native"},
  };
  for (const Case& c : cases) {
    const QString file = write_decision_pdf(tmp.file(u(c.name) + ".pdf"), c.body, StampSpec{c.fill, c.stamp});
    // OCR is switched off, so the text can only come from the PDF itself.
    const auto [text, source] = extract_decision_text(file, false);
    EXPECT_EQ(source, u(c.source)) << c.name;
    // Each stamp holds a date that starts with "10.4." and the body has none, so finding it proves
    // that the stamp's own text was read.
    if (source != u("native")) {
      EXPECT_TRUE(text.contains(u("10.4."))) << c.name << ": " << text.toStdString();
    }
  }
  const QString stamped =
      write_decision_pdf(tmp.file(u("d.pdf")), body, StampSpec{QColor(255, 242, 0), kStampText});
  // The second argument replaces the file's name as the source name: the file is d.pdf, but the
  // summary shows the given title.
  const CourtDecisionSummary s = read_and_parse_decision_pdf(stamped, u("החלטה"), false);
  EXPECT_EQ(s.text_source, u("yellow"));
  EXPECT_EQ(s.source_name, u("החלטה"));
  EXPECT_EQ(s.response_deadline, u("10.04.2024"));
}

TEST(CourtDecisionText, MissingBrokenAndScannedFiles) {
  TempFolder tmp;
  // A missing file is reported through the source "empty" and not by an exception, and the broken
  // file below ends the same way.
  EXPECT_EQ(extract_decision_text(tmp.file(u("none.pdf"))), std::make_pair(QString(), u("empty")));
  const QString broken = tmp.write(u("broken.pdf"), "%PDF-1.4 not really");
  const CourtDecisionSummary s = read_and_parse_decision_pdf(broken);
  EXPECT_EQ(s.text_source, u("empty"));
  EXPECT_FALSE(s.has_signal());

  // A scanned page: the OCR engine through the process-runner seam.
  pdf::Document scan = pdf::Document::new_document();
  // The page holds a picture and no text at all, so neither a stamp nor the document's own text
  // can supply anything and OCR is the one source left.
  scan.new_page(-1, QSizeF(200, 100));
  QImage picture(80, 40, QImage::Format_RGB32);
  picture.fill(Qt::gray);
  scan.insert_image(0, QRectF(10, 10, 180, 80), picture);
  scan.save_to_path(tmp.file(u("scan.pdf")));
  platform::RecordingProcessRunner runner;
  runner.add_program(u("tesseract"), u("/usr/bin/tesseract"));
  // The handler answers two kinds of call: the version query, and any other, which it treats as a
  // page being recognised and answers with the decision's text as output.
  runner.on_run(u("/usr/bin/tesseract"), [](const platform::ProcessRequest& r) {
    if (r.arguments == QStringList{u("--version")})
      return platform::RecordingProcessRunner::exited(0, "tesseract 5");
    return platform::RecordingProcessRunner::exited(0, u("החלטה\nלתגובה עד 3.5.2024").toUtf8());
  });
  // Replaces the process runner until the end of the scope, so it has to stand before the reads.
  // The runner is declared earlier and therefore outlives the seam.
  platform::ScopedSeam<platform::ProcessRunner> seam(runner);
  const CourtDecisionSummary scanned = read_and_parse_decision_pdf(tmp.file(u("scan.pdf")));
  EXPECT_EQ(scanned.text_source, u("ocr"));
  EXPECT_EQ(scanned.response_deadline, u("03.05.2024"));
  // The same file is read with the same runner still in place, so the flag alone makes the
  // difference.
  const CourtDecisionSummary no_ocr = read_and_parse_decision_pdf(tmp.file(u("scan.pdf")), QString(), false);
  EXPECT_EQ(no_ocr.text_source, u("empty"));
}

}  // namespace

// A decision written by LibreOffice: its right-to-left lines are drawn in
// visual order, and the reader must still find the judge, the dates and the
// relative time limit.
TEST(CourtDecisionReal, DecisionWrittenByLibreOfficeIsReadInReadingOrder) {
  platform::SystemProcessRunner real;
  // The conversion below starts the installed LibreOffice, so this test needs a runner that
  // launches real processes.
  platform::ScopedSeam<platform::ProcessRunner> seam(real);
  if (DocumentConverter::find_libreoffice().isEmpty()) GTEST_SKIP() << "soffice is not installed";

  // Each line becomes one paragraph of XML. Escaping is needed because the second line contains a
  // quotation mark.
  QString paragraphs;
  for (const char* line :
       {"בית משפט השלום בתל אביב", "ת\"א 12345-01-27 ישראל כהן נ' Acme Ltd", "לפני כב' השופטת דנה לוי",
        "החלטה", "על הנתבעת להגיש תגובה לבקשה תוך 10 ימים מהיום.", "לתגובה עד 20.01.2027 (כולל).",
        "ניתנה היום, 10.01.2027, בהעדר הצדדים."})
    paragraphs += "<text:p text:style-name=\"P1\">" + u(line).toHtmlEscaped() + "</text:p>\n";
  // A flat OpenDocument text with right-to-left paragraphs (LibreOffice reads
  // the content, whatever the suffix).
  const QString fodt =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" office:version=\"1.3\" "
      "office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
      "<office:automatic-styles><style:style style:name=\"P1\" style:family=\"paragraph\">"
      "<style:paragraph-properties fo:text-align=\"end\" style:writing-mode=\"rl-tb\"/>"
      "<style:text-properties style:language-complex=\"he\" style:country-complex=\"IL\"/>"
      "</style:style></office:automatic-styles>\n<office:body><office:text>\n" +
      paragraphs + "</office:text></office:body></office:document>\n";
  TempFolder tmp;
  const QString source = tmp.write("decision.doc", fodt.toUtf8());
  const QString pdf_path = DocumentConverter::convert_to_pdf(source);

  // OCR stays off, so a pass shows that the PDF's own text layer is put back into reading order.
  const CourtDecisionSummary s = read_and_parse_decision_pdf(pdf_path, u("החלטה.pdf"), false);
  EXPECT_EQ(s.judge_name, u("דנה לוי"));
  EXPECT_EQ(s.decision_date, u("10.01.2027"));
  EXPECT_EQ(s.response_deadline, u("20.01.2027"));
  ASSERT_EQ(s.within_days.size(), 1);
  EXPECT_EQ(s.within_days[0].first, 10);
  EXPECT_TRUE(s.reply_seed_he.contains(u("ההחלטה ניתנה ביום 10.01.2027.")));
  // This line mixes Hebrew with a hyphenated number and Latin words, which run left to right
  // inside a right-to-left line. Both must come out in their own order and in the right place,
  // which a plain reversal of the line would not achieve.
  EXPECT_TRUE(
      pdf::Document::open_file(pdf_path).page_text(0).contains(u("ת\"א 12345-01-27 ישראל כהן נ' Acme Ltd")));
}
