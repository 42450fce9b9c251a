// Filling the main part of a Word reply template: slots, parties, third party
// block, title, body and signature.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QXmlStreamReader>

#include "docx_fixture.h"
#include "smart_workspace/application/legal_docx_template_service.h"

using namespace sw;
using legal_test::para;

namespace {

// The service gets this as its clock, so the date tests can expect exact text. Day 5 and month 3
// differ, so a swapped order would show: 05.03.2024 against 03.05.2024.
const QDate kToday(2024, 3, 5);

// Runs the transform on the XML text alone, with a new service for each call, so no .docx package
// is written or opened. What the tests see is exactly what transform_document_xml returns for a
// document wrapped around body_inner.
QString fill(const QString& body_inner, LegalReplyTemplateInput in) {
  LegalDocxTemplateService service([] { return kToday; });
  return service.transform_document_xml(QString::fromUtf8(legal_test::document_xml(body_inner)), in);
}

bool well_formed(const QString& xml) {
  // QXmlStreamReader reports atEnd() after an error too, so the loop stops at the first malformed
  // spot and hasError() tells that apart from a normal end.
  QXmlStreamReader reader(xml);
  while (!reader.atEnd()) reader.readNext();
  return !reader.hasError();
}

// The texts of the paragraphs, in order (runs joined).
QStringList paragraph_texts(const QString& xml) {
  QStringList out;
  QXmlStreamReader reader(xml);
  QString current;
  bool in_paragraph = false;
  // On malformed XML the loop ends early and the list holds only the paragraphs closed before the
  // error. Tests whose values could break the markup therefore check well_formed as well.
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isStartElement() && reader.qualifiedName() == QLatin1String("w:p")) {
      in_paragraph = true;
      // Clearing at the start of a paragraph makes one without text come out as "", which is how
      // the expectations below count blank lines.
      current.clear();
    } else if (reader.isEndElement() && reader.qualifiedName() == QLatin1String("w:p")) {
      in_paragraph = false;
      out << current;
    } else if (reader.isCharacters() && in_paragraph) {
      // Only character data is collected. A w:tab element would add nothing, so the "\t" in the
      // third party expectations must stand in the XML as real tab characters.
      current += reader.text();
    }
  }
  return out;
}

}  // namespace

TEST(DocxFill, PlaceholdersAreRemovedWhenEmptyButBracketMarkersStay) {
  LegalReplyTemplateInput in;
  // The surrounding blanks are trimmed: both the {{case_number}} slot and the [מספר תיק] marker
  // give 1234-05-22. The empty id_number leaves nothing between the two bars.
  in.case_number = QStringLiteral("  1234-05-22 ");
  in.court_name = QStringLiteral("בית משפט השלום בחיפה");
  // The place repeats the court's name, so its marker is treated like one without a value and
  // stays in the text, just as the phone marker does.
  in.court_place = QStringLiteral("בית משפט השלום בחיפה");
  const QString xml =
      fill(para(QStringLiteral("{{case_number}}|{{id_number}}|[מספר תיק]|[טל הנתבע]|[מקום בית המשפט]")), in);
  EXPECT_TRUE(xml.contains(QStringLiteral("1234-05-22||1234-05-22|[טל הנתבע]|[מקום בית המשפט]")))
      << qPrintable(xml);
}

TEST(DocxFill, ValuesAreEscapedAndQuotesKept) {
  LegalReplyTemplateInput in;
  // In element text only &, < and > have to become entities. Quotes matter inside attribute values
  // only, so they come through as typed.
  in.court_name = QStringLiteral("A & B <court> \"x\" 'y'");
  in.judge_name = QStringLiteral("J&J");
  const QString xml = fill(para(QStringLiteral("{{court_name}} / [שם השופט/ת]")), in);
  EXPECT_TRUE(xml.contains(QStringLiteral("A &amp; B &lt;court&gt; \"x\" 'y' / J&amp;J")));
  EXPECT_TRUE(well_formed(xml));
}

TEST(DocxFill, CharactersXmlCannotCarryAreRemovedFromEveryValue) {
  LegalReplyTemplateInput in;
  // XML 1.0 forbids these code units even as character references, so escaping cannot save them
  // and they have to be dropped. The number 12, U+0001, 34, U+FFFE comes out as 1234.
  in.case_number = QStringLiteral("12") + QChar(0x01) + QStringLiteral("34") + QChar(0xFFFE);
  // A high surrogate followed by a blank has no partner, so it is no character at all. The
  // signature below ends in a lone low surrogate for the same reason.
  in.party_one = QStringLiteral("Dana") + QChar(0xD800) + QStringLiteral(" Levi");
  in.request_title = QStringLiteral("Title") + QChar(0x0B);
  in.reply_body =
      QStringLiteral("line") + QChar(0x1F) + QStringLiteral(" one\n") + QChar(0xFFFF) + QStringLiteral("two");
  in.signature_text = QStringLiteral("sig") + QChar(0xDC00);
  const QString xml = fill(
      para(QStringLiteral("{{case_number}} {{party_one}}")) + para(TITLE_FULL_MARKER) + para(BODY_MARKER),
      in);
  ASSERT_TRUE(well_formed(xml)) << qPrintable(xml);
  const QStringList texts = paragraph_texts(xml);
  EXPECT_EQ(texts.at(0), QStringLiteral("1234 Dana Levi"));
  EXPECT_EQ(texts.at(1), QStringLiteral("Title"));
  // From index 2 on stands what replaced the body marker: the two body lines, a blank separator
  // and the signature. A dropped character leaves no gap, so "line" and " one" join up.
  EXPECT_EQ(texts.mid(2), (QStringList{"line one", "two", "", "sig"}));
}

TEST(DocxFill, PartyListsTitlesCaptionAndDeduplication) {
  LegalReplyTemplateInput in;
  in.parties_one = {QStringLiteral("ישראל כהן"), QStringLiteral("אלפא מערכות בע\"מ")};
  // Titles pair with names by position. One title for two names leaves the second name without
  // any.
  in.parties_one_titles = {QStringLiteral("מר")};
  QString xml = fill(para(QStringLiteral("{{party_one}}#[שם התובע]")), in);
  // The slot lists every party with its title. The bracket marker gives the first name without its
  // title and adds ואח׳ because there is more than one party.
  EXPECT_TRUE(xml.contains(QStringLiteral("מר ישראל כהן, אלפא מערכות בע\"מ#ישראל כהן ואח׳")));

  in = {};
  in.parties_one = {QStringLiteral("דנה לוי ואח'"), QStringLiteral("יוסי לוי")};
  xml = fill(para(QStringLiteral("[שם התובע]")), in);
  // The first name already ends in ואח', so no second suffix is added although two parties are
  // given. The > and < pin the whole text of the run.
  EXPECT_TRUE(xml.contains(QStringLiteral(">דנה לוי ואח'<")));

  in = {};
  // The single field is split into names and merged behind the list. ALPHA and beta ltd differ
  // from the list's names only in case, so they count as duplicates and the list's spelling and
  // order win. Blank names vanish.
  in.party_one = QStringLiteral("ALPHA;beta ltd\n|");
  in.parties_one = {QStringLiteral("Beta Ltd"), QStringLiteral(" alpha "), QStringLiteral("  ")};
  xml = fill(para(QStringLiteral("{{party_one}}")), in);
  EXPECT_TRUE(xml.contains(QStringLiteral(">Beta Ltd, alpha<"))) << qPrintable(xml);

  in = {};
  in.parties_two = {QStringLiteral("מועצה מקומית כפר ורדים"), QStringLiteral("הראל חברה לביטוח בע\"מ")};
  // The council is a public body and takes no title, even though position pairs it with מר. The
  // insurer keeps חברת.
  in.parties_two_titles = {QStringLiteral("מר"), QStringLiteral("חברת")};
  // The three markers differ: the first names only the first defendant, the second gives the
  // additional defendant with its title, and the short one gives the first name with ואח׳.
  xml = fill(para(QStringLiteral("[שם הנתבע]#[שם נתבע נוסף / ח.פ.]#[שם הנתבע קצר]")), in);
  EXPECT_TRUE(xml.contains(
      QStringLiteral("מועצה מקומית כפר ורדים#חברת הראל חברה לביטוח בע\"מ#מועצה מקומית כפר ורדים ואח׳")));
}

TEST(DocxFill, ThirdPartyBlock) {
  const QString before = para(QStringLiteral("before"));
  // The marker's paragraph is right aligned so that the check on the closing label can see whether
  // its paragraph properties are carried over.
  const QString marker = QStringLiteral("<w:p><w:pPr><w:jc w:val=\"right\"/></w:pPr><w:r><w:t>") +
                         THIRD_PARTY_BLOCK_MARKER + QStringLiteral("</w:t></w:r></w:p>");
  const QString after = para(QStringLiteral("after"));

  LegalReplyTemplateInput none;
  QStringList texts = paragraph_texts(fill(before + marker + after, none));
  // Without a third party the marker's whole paragraph goes. An emptied paragraph would show up
  // here as "" between the two neighbours.
  EXPECT_EQ(texts, (QStringList{"before", "after"}));

  LegalReplyTemplateInput one;
  one.parties_three = {QStringLiteral("שלמה ביטוחים בע\"מ")};
  one.party_three_address = QStringLiteral("רח׳ הים 1");
  one.party_three_phone = QStringLiteral("04-1111111");
  QString xml = fill(before + marker + after, one);
  ASSERT_TRUE(well_formed(xml));
  texts = paragraph_texts(xml);
  // The block is framed by blank paragraphs. One party gets the singular label צד ג׳, and the
  // address and phone lines are indented by two tabs.
  EXPECT_EQ(texts, (QStringList{"before", "", "שלמה ביטוחים בע\"מ", "\t\tרח׳ הים 1",
                                "\t\tטלפון/נייד: 04-1111111", "צד ג׳", "", "after"}));
  // The label keeps the marker's alignment but brings its own run formatting: David, bold,
  // underlined, right to left.
  EXPECT_TRUE(xml.contains(
      QStringLiteral("<w:jc w:val=\"right\"/></w:pPr><w:r><w:rPr><w:rFonts w:ascii=\"David\" "
                     "w:hAnsi=\"David\" w:cs=\"David\" w:hint=\"cs\"/><w:b/><w:bCs/>"
                     "<w:u w:val=\"single\"/><w:rtl/></w:rPr><w:t xml:space=\"preserve\">צד ג׳<")));

  LegalReplyTemplateInput three;
  // One field with two semicolons gives three parties. The plain address belongs to the first, the
  // extra address and phone to the second, and the third has only its name.
  three.party_three = QStringLiteral("א׳ א׳;ב׳ ב׳;ג׳ ג׳");
  three.party_three_address = QStringLiteral("addr1");
  three.party_three_extra_address = QStringLiteral("addr2");
  three.party_three_extra_phone = QStringLiteral("phone2");
  three.third_party_notifier = QStringLiteral("נוטיפייר & בנו");
  three.third_party_notifier_phone = QStringLiteral("050-1");
  texts = paragraph_texts(fill(marker, three));
  // A notifier puts its own lines and the "- נ ג ד -" line ahead of the parties. Missing values
  // give no line, so the first party has an address but no phone, and several parties turn the
  // label into the plural צדדי ג׳.
  EXPECT_EQ(texts, (QStringList{"", "ובעניין:\t\tנוטיפייר & בנו", "\t\tטל: 050-1", "המודיע/ה", "",
                                "- נ ג ד -", "", "א׳ א׳", "\t\taddr1", "", "ב׳ ב׳", "\t\taddr2",
                                "\t\tטלפון/נייד: phone2", "", "ג׳ ג׳", "צדדי ג׳", ""}));
}

TEST(DocxFill, TitleVariants) {
  struct Case {
    QString body;
    QString title;
    QStringList expected;
  };
  // The title blank is spread over two runs here. It still has to be replaced as a whole, or the
  // word בקשה would be left standing before the new title.
  const QString run_blank = QStringLiteral(
      "<w:p><w:r><w:t xml:space=\"preserve\">בקשה </w:t></w:r>"
      "<w:r><w:t>(להמשיך את הכותרת)</w:t></w:r></w:p>");
  // Only the first full marker takes the title, and a second one keeps its text. With no title the
  // marker shrinks to בקשה. The continue marker replaces only itself, so the text before it stays,
  // and a document without a marker gets no title at all.
  const std::vector<Case> cases{
      {para(TITLE_FULL_MARKER) + para(TITLE_FULL_MARKER),
       QStringLiteral("תגובה & הודעה"),
       {"תגובה & הודעה", "בקשה (להמשיך את הכותרת)"}},
      {para(TITLE_FULL_MARKER), QString(), {"בקשה"}},
      {run_blank, QStringLiteral("תגובה לבקשה"), {"תגובה לבקשה"}},
      {para(QStringLiteral("תגובה ")) + para(TITLE_CONTINUE_MARKER), QStringLiteral("X"), {"תגובה ", "X"}},
      {para(QStringLiteral("כותרת")), QStringLiteral("X"), {"כותרת"}},
  };
  for (const Case& c : cases) {
    LegalReplyTemplateInput in;
    in.request_title = c.title;
    EXPECT_EQ(paragraph_texts(fill(c.body, in)), c.expected) << qPrintable(c.body);
  }
}

TEST(DocxFill, DateTextAndTodayByLanguage) {
  const QString body = para(DATE_MARKER + QStringLiteral("|{{date}}"));
  LegalReplyTemplateInput in;
  // The language code is matched without regard to case. Hebrew and Arabic write the day first
  // with dots, English writes year, month, day.
  in.language = QStringLiteral("HE");
  EXPECT_EQ(paragraph_texts(fill(body, in)), (QStringList{"05.03.2024|05.03.2024"}));
  in.language = QStringLiteral("ar");
  EXPECT_EQ(paragraph_texts(fill(body, in)), (QStringList{"05.03.2024|05.03.2024"}));
  in.language = QStringLiteral("en");
  EXPECT_EQ(paragraph_texts(fill(body, in)), (QStringList{"2024-03-05|2024-03-05"}));
  // A typed date beats both the clock and the language. It is trimmed but not reformatted, so
  // 1/2/2023 stays as it is even in English.
  in.date_text = QStringLiteral(" 1/2/2023 ");
  EXPECT_EQ(paragraph_texts(fill(body, in)), (QStringList{"1/2/2023|1/2/2023"}));
}

TEST(DocxFill, BodyAndSignaturePlacement) {
  const QString caption = para(QStringLiteral("שורה ראשונה"));
  const QString marker = QStringLiteral("<w:p><w:pPr><w:jc w:val=\"both\"/></w:pPr><w:r><w:t>") +
                         BODY_MARKER + QStringLiteral("</w:t></w:r></w:p>");
  const QString tail = para(QStringLiteral("tail"));

  LegalReplyTemplateInput in;
  // The first body line also stands in the caption: the rest must still follow the marker.
  in.reply_body = QStringLiteral("שורה ראשונה\r\nשני <b>\n\nרביעי");
  in.signature_text = QStringLiteral("בכבוד רב,\nעו\"ד");
  QString xml = fill(caption + marker + tail, in);
  // \r\n counts as one line break, and the empty line inside the body survives as a blank
  // paragraph. A further blank paragraph sets the signature apart, and the tail stays behind
  // everything inserted.
  EXPECT_EQ(paragraph_texts(xml), (QStringList{"שורה ראשונה", "שורה ראשונה", "שני <b>", "", "רביעי", "",
                                               "בכבוד רב,", "עו\"ד", "tail"}));
  // This later line has its own properties, right to left with start alignment, and not the "both"
  // of the marker's paragraph.
  EXPECT_TRUE(
      xml.contains(QStringLiteral("<w:p><w:pPr><w:bidi/><w:jc w:val=\"start\"/></w:pPr><w:r><w:rPr><w:rtl/>"
                                  "</w:rPr><w:t xml:space=\"preserve\">שני &lt;b&gt;</w:t></w:r></w:p>")));

  in.reply_body = QStringLiteral("only");
  // A signature of blanks counts as none, so the separating blank paragraph is left out too.
  in.signature_text = QStringLiteral("  ");
  xml = fill(marker + tail, in);
  EXPECT_EQ(paragraph_texts(xml), (QStringList{"only", "tail"}));

  in.signature_text = QStringLiteral("sig");
  EXPECT_EQ(paragraph_texts(fill(marker + tail, in)), (QStringList{"only", "", "sig", "tail"}));

  // A body of blanks fills nothing: the marker stays visible, and the signature still set from
  // above is not placed either.
  in.reply_body = QStringLiteral(" \n ");
  EXPECT_EQ(paragraph_texts(fill(marker, in)), (QStringList{BODY_MARKER}));

  // Without the marker the body ends the document body, ahead of its section properties.
  in.reply_body = QStringLiteral("a\nb");
  in.signature_text = QString();
  xml = fill(tail, in);
  EXPECT_EQ(paragraph_texts(xml), (QStringList{"tail", "a", "b"}));
  // In WordprocessingML the section properties must be the last child of w:body, so appended
  // paragraphs have to go in front of them.
  EXPECT_TRUE(xml.contains(QStringLiteral(">b</w:t></w:r></w:p><w:sectPr>")));
  EXPECT_TRUE(well_formed(xml));
}

TEST(DocxFill, SampleIdentityBecomesSlotsOnlyWhenAsked) {
  QString sample;
  // One paragraph per table entry, in table order. The indexes below are therefore positions in
  // SAMPLE_IDENTITY_REPLACEMENTS, and reordering the table shifts them.
  for (const auto& [text, replacement] : SAMPLE_IDENTITY_REPLACEMENTS()) sample += para(text);
  LegalReplyTemplateInput in;
  in.case_number = QStringLiteral("777-01-24");
  in.parties_one = {QStringLiteral("דנה לוי")};
  in.parties_two = {QStringLiteral("עיריית חיפה")};
  in.policy_number = QStringLiteral("P-9");
  // Without the flag the sample number stays, even though the input has a case number of its own.
  EXPECT_EQ(paragraph_texts(fill(sample, in)).first(), QStringLiteral("ת.א 12345-01-20"));

  in.use_placeholder_identity = true;
  const QStringList texts = paragraph_texts(fill(sample, in));
  EXPECT_EQ(texts.at(0), QStringLiteral("ת.א 777-01-24"));
  EXPECT_EQ(texts.at(1), QStringLiteral("דנה לוי נ׳ עיריית חיפה"));
  // No id number was given, so the sample one turns into its bracket marker, which stays visible
  // for the user to fill in.
  EXPECT_EQ(texts.at(2), QStringLiteral("דנה לוי, ת.ז. [מספר זהות]"));
  EXPECT_EQ(texts.at(7), QStringLiteral("פוליסה מס' P-9"));
  // mid(9) runs to the end of the list, so these four contact details must be the last entries of
  // the table.
  EXPECT_EQ(texts.mid(9),
            (QStringList{"lawyer@example.com", "defendant@example.com", "050-0000000", "00-0000000"}));
}

TEST(DocxFill, MarkerSplitOverTwoRunsIsNeitherFilledNorCounted) {
  const QString split = QStringLiteral("<w:p><w:r><w:t>[מספר </w:t></w:r><w:r><w:t>תיק]</w:t></w:r></w:p>");
  LegalReplyTemplateInput in;
  in.case_number = QStringLiteral("1");
  // paragraph_texts joins the runs, so the marker looks whole here although neither run holds all
  // of it. Unlike the title blank, such a marker is not matched across runs.
  EXPECT_EQ(paragraph_texts(fill(split, in)), (QStringList{"[מספר תיק]"}));
}

// What the draft reads: the closing once, the court named once.
TEST(DocxFill, DraftTextHasOneClosingAndOneCourtWord) {
  const QString marker =
      QStringLiteral("<w:p><w:r><w:t>") + BODY_MARKER + QStringLiteral("</w:t></w:r></w:p>");
  const QString caption = para(QStringLiteral("בבית [שם בית המשפט]"));
  // A closing at the end of the body is dropped if the signature opens with the same one, comma or
  // not, even with a date line after it; the date stays. It is kept if the signature has no
  // closing, or if the body goes on after it, as in the last case.
  struct Case {
    const char* body;
    const char* signature;
    QStringList paragraphs;  // after the caption line
  } closings[] = {
      {"1. תגובה.\n\nבכבוד רב,",
       "בכבוד רב,\nדנה כהן, עו\"ד",
       {"1. תגובה.", "", "בכבוד רב,", "דנה כהן, עו\"ד"}},
      {"1. תגובה.\nבכבוד רב\n10.01.2027",
       "בכבוד רב,\nעו\"ד",
       {"1. תגובה.", "10.01.2027", "", "בכבוד רב,", "עו\"ד"}},
      {"1. תגובה.\nבכבוד רב,", "עו\"ד", {"1. תגובה.", "בכבוד רב,", "", "עו\"ד"}},
      {"בכבוד רב,\n2. נימוק.\n3. סוף.", "בכבוד רב,", {"בכבוד רב,", "2. נימוק.", "3. סוף.", "", "בכבוד רב,"}},
  };
  for (const Case& c : closings) {
    LegalReplyTemplateInput in;
    in.court_name = QStringLiteral("השלום בנצרת");
    in.reply_body = QString::fromUtf8(c.body);
    in.signature_text = QString::fromUtf8(c.signature);
    // The caption already says בבית, so the bare name השלום בנצרת gets the missing word משפט
    // before it.
    EXPECT_EQ(paragraph_texts(fill(caption + marker, in)), QStringList{"בבית משפט השלום בנצרת"} + c.paragraphs)
        << c.body;
  }
  // However the court is typed, its leading words are taken off first. The caption therefore never
  // reads "court" twice, and {{court_name}} gives the bare השלום בנצרת.
  for (const char* typed :
       {"השלום בנצרת", "בית משפט השלום בנצרת", " בבית משפט השלום בנצרת ", "בית המשפט השלום בנצרת"}) {
    LegalReplyTemplateInput in;
    in.court_name = QString::fromUtf8(typed);
    // This is the same court once the leading words are ignored, so the place marker stays, even
    // where court_name was typed in its short form.
    in.court_place = QStringLiteral("בית משפט השלום בנצרת");
    EXPECT_EQ(paragraph_texts(fill(caption + para("{{court_name}}|[מקום בית המשפט]"), in)),
              (QStringList{"בבית משפט השלום בנצרת", "השלום בנצרת|[מקום בית המשפט]"}))
        << typed;
  }
  // The caption's words may end one run and the slot begin the next.
  LegalReplyTemplateInput in;
  in.court_name = QStringLiteral("המחוזי בחיפה");
  const QString split = QStringLiteral(
      "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">בבית </w:t></w:r>"
      "<w:r><w:t>[שם בית המשפט]</w:t></w:r></w:p>");
  // For המחוזי the added word is המשפט, with the article. The text before the slot is found
  // although it sits in an earlier, bold run. In the second paragraph הספר stands before the slot,
  // so nothing is added.
  EXPECT_EQ(paragraph_texts(fill(split + para("בית הספר [שם בית המשפט]"), in)),
            (QStringList{"בבית המשפט המחוזי בחיפה", "בית הספר המחוזי בחיפה"}));
}
