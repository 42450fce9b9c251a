// The three system templates that the build makes, and one reply opened by
// LibreOffice when it is installed.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>

#include "docx_fixture.h"
#include "platform/process_runner.h"
#include "smart_workspace/application/legal_docx_template_service.h"
#include "smart_workspace/domain/deadlines/legal_reply_types.h"

using namespace sw;

// Checks the bundled reply templates and the documents generated from them. The first test looks
// for each template's placeholders in its document XML; the others fill the court template through
// LegalDocxTemplateService and read the result back. One goes through a PDF conversion and text
// extraction by external programs, the other reads paragraphs straight from the XML. Each
// generated document goes into a temporary folder, so the bundled templates serve only as input.
TEST(SystemTemplates, ExistAreStructureTemplatesAndCarryTheirSlots) {
  const QStringList common{DATE_MARKER,
                           TITLE_FULL_MARKER,
                           BODY_MARKER,
                           QStringLiteral("[שם התובע/ת]"),
                           QStringLiteral("[שם עורך הדין]"),
                           QStringLiteral("[כתובת משרד עוה\"ד]")};
  // Each kind adds its own slots to the common ones; only the court template is checked for the
  // third-party block.
  const std::vector<std::pair<QString, QStringList>> kinds{
      {REPLY_TYPE_COURT,
       {THIRD_PARTY_BLOCK_MARKER, QStringLiteral("[שם בית המשפט]"), QStringLiteral("[מספר תיק]"),
        QStringLiteral("[שם השופט/ת]"), QStringLiteral("[שם הנתבע]"), QStringLiteral("[כתובת התובע/ת]"),
        QStringLiteral("[מספר רישיון]")}},
      {REPLY_TYPE_BITUACH,
       {QStringLiteral("[סניף]"), QStringLiteral("[ענף / מחלקה]"), QStringLiteral("[תאריך תאונה]")}},
      {REPLY_TYPE_INTERIOR, {QStringLiteral("[מחלקה / לשכה]"), QStringLiteral("[פרטי התקשרות המשרד]")}},
  };
  for (const auto& [kind, own] : kinds) {
    const QString path = LegalDocxTemplateService::bundled_default_template_path(kind);
    SCOPED_TRACE(path.toStdString());
    ASSERT_TRUE(QFileInfo(path).isFile());
    EXPECT_EQ(QFileInfo(path).fileName(), BUNDLED_TEMPLATE_FILES().value(kind));
    EXPECT_TRUE(is_structure_template(path));
    const QString xml = read_docx_document_xml(path);
    // The reader reports malformed XML only when it gets there, so the loop reads to the end
    // before asking. An error also makes atEnd() true, so a broken document cannot loop forever.
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) reader.readNext();
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    // The search runs over raw XML, so a marker split between text runs would have tags inside it
    // and not be found.
    for (const QString& marker : common + own) EXPECT_TRUE(xml.contains(marker)) << marker.toStdString();
  }
}

TEST(SystemTemplates, GeneratedReplyOpensInLibreOffice) {
  const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
  const QString mutool = QStandardPaths::findExecutable(QStringLiteral("mutool"));
  // Both programs are needed: soffice makes the PDF and mutool turns it into text.
  if (soffice.isEmpty() || mutool.isEmpty()) GTEST_SKIP() << "soffice or mutool is not installed";

  QTemporaryDir tmp;
  LegalReplyTemplateInput in;
  in.template_path = LegalDocxTemplateService::bundled_default_template_path(REPLY_TYPE_COURT);
  in.output_path = tmp.filePath(QStringLiteral("reply.docx"));
  in.request_title = QStringLiteral("Response to motion");
  // The line break and the characters & and < test the escaping: written raw into the XML, they
  // would make the document unreadable.
  in.reply_body = QStringLiteral("FIRSTLINE of the body\nSECONDLINE & <more>");
  in.signature_text = QStringLiteral("SIGNATURELINE");
  in.case_number = QStringLiteral("4711-02-24");
  in.court_name = QStringLiteral("Haifa Court");
  in.parties_three = {QStringLiteral("THIRDPARTY Ltd")};
  in.date_text = QStringLiteral("05.03.2024");
  const QString docx = LegalDocxTemplateService().generate_reply_document(in);

  // Through the process runner: a time-out ends soffice's whole process group, so
  // no soffice.bin is left running. The first start of a fresh profile is slow on a
  // loaded machine, hence the generous limit.
  platform::ProcessRequest convert;
  convert.program = soffice;
  // The profile must be given as a URL: the temporary path may hold blanks.
  convert.arguments = {
      QStringLiteral("-env:UserInstallation=") +
          QUrl::fromLocalFile(tmp.filePath(QStringLiteral("profile"))).toString(QUrl::FullyEncoded),
      QStringLiteral("--headless"),
      QStringLiteral("--convert-to"),
      QStringLiteral("pdf"),
      QStringLiteral("--outdir"),
      tmp.path(),
      docx};
  convert.timeout_ms = 240000;
  const platform::ProcessResult converted = platform::process_runner().run(convert);
  ASSERT_TRUE(converted.finished()) << converted.error.toStdString();
  // The converter keeps the base name and changes the extension, so reply.docx becomes reply.pdf
  // in the --outdir folder.
  const QString pdf = tmp.filePath(QStringLiteral("reply.pdf"));
  // The conversion is judged by the file it leaves, with the program's error output shown when
  // there is none.
  ASSERT_TRUE(QFileInfo(pdf).isFile()) << converted.standard_error.toStdString();

  platform::ProcessRequest text;
  text.program = mutool;
  // The "-" after -o sends the page text to standard output, where it is read below.
  text.arguments = {QStringLiteral("draw"), QStringLiteral("-F"), QStringLiteral("txt"),
                    QStringLiteral("-o"),   QStringLiteral("-"),  pdf};
  text.timeout_ms = 60000;
  const platform::ProcessResult drawn = platform::process_runner().run(text);
  ASSERT_TRUE(drawn.ok()) << drawn.error.toStdString();
  const QString out = QString::fromUtf8(drawn.standard_output);
  // Each value must appear unbroken in the extracted text; "SECONDLINE & <more" shows that the
  // special characters survived generation and conversion.
  for (const char* expected : {"4711-02-24", "Haifa Court", "Response to motion", "FIRSTLINE",
                               "SECONDLINE & <more", "SIGNATURELINE", "THIRDPARTY Ltd", "05.03.2024"})
    EXPECT_TRUE(out.contains(QString::fromUtf8(expected))) << expected << "\n" << out.toStdString();
  EXPECT_FALSE(out.contains(QStringLiteral("*****")));
}

// The caption of a reply written from the court template reads as a Hebrew
// court caption whichever form the court was typed in, and its case line names
// the case's type once, the one typed when the number carries it.
TEST(SystemTemplates, CourtCaptionReadsAsACourtForEveryTypedForm) {
  const struct {
    const char* typed;
    // The full text of the caption paragraph. The Hebrew ones open with the prefix ב, which is not
    // doubled when it was typed: "בבית משפט השלום בנצרת" stays as it is. The Arabic name is kept
    // without a prefix.
    const char* caption;
    // Rows with only two strings take this number and the line below, where the bare number gains
    // the type ת.א.
    const char* case_number = "12345-06-24";
    // Rows that type a case type with the number expect it back unchanged: ת"א 12345-06-24 gains
    // no second ת.א in front.
    const char* case_line = "ת.א 12345-06-24";
  } cases[] = {
      {"בית משפט השלום בתל אביב", "בבית משפט השלום בתל אביב"},
      {"השלום בנצרת", "בבית משפט השלום בנצרת"},
      {"בבית משפט השלום בנצרת", "בבית משפט השלום בנצרת"},
      {"בית המשפט השלום בנצרת", "בבית משפט השלום בנצרת"},
      {"שלום קריות", "בבית משפט השלום קריות"},
      {"בית המשפט המחוזי בחיפה", "בבית המשפט המחוזי בחיפה"},
      {"המחוזי בחיפה", "בבית המשפט המחוזי בחיפה"},
      {"המשפט המחוזי בחיפה", "בבית המשפט המחוזי בחיפה"},
      {"מחוזי מרכז", "בבית המשפט המחוזי מרכז"},
      {"בית הדין האזורי לעבודה בתל אביב", "בבית הדין האזורי לעבודה בתל אביב"},
      {"הדין האזורי לעבודה בבאר שבע", "בבית הדין האזורי לעבודה בבאר שבע"},
      {"לענייני משפחה בקריות", "בבית המשפט לענייני משפחה בקריות"},
      {"محكمة الصلح في الناصرة", "محكمة الصلح في الناصرة"},
      // Shortened, joined and tribunal forms, and numbers that carry their type.
      {"ביהמ\"ש השלום בנצרת", "בבית משפט השלום בנצרת", "ת\"א 12345-06-24", "ת\"א 12345-06-24"},
      {"ביהמ״ש השלום בנצרת", "בבית משפט השלום בנצרת", "ה\"פ 4567-01-25", "ה\"פ 4567-01-25"},
      {"בביהמ\"ש המחוזי בנצרת", "בבית המשפט המחוזי בנצרת", "ת״א 12345-06-24", "ת״א 12345-06-24"},
      {"בימ\"ש השלום בחדרה", "בבית משפט השלום בחדרה", "ת.א. 777-01-24", "ת.א. 777-01-24"},
      {"בימ״ש המחוזי בחיפה", "בבית המשפט המחוזי בחיפה", "עת\"מ 1234-05-23", "עת\"מ 1234-05-23"},
      {"בית-משפט השלום בעכו", "בבית משפט השלום בעכו"},
      {"בית־משפט השלום בעכו", "בבית משפט השלום בעכו"},
      {"בית-המשפט המחוזי בבאר שבע", "בבית המשפט המחוזי בבאר שבע"},
      {"האזורי לעבודה בתל אביב", "בבית הדין האזורי לעבודה בתל אביב"},
      {"הרבני האזורי בחיפה", "בבית הדין הרבני האזורי בחיפה"},
      {"ביה\"ד האזורי לעבודה בחיפה", "בבית הדין האזורי לעבודה בחיפה", "סע\"ש 4321-02-24", "סע\"ש 4321-02-24"},
      // The High Court of Justice is the Supreme Court sitting as it.
      {"בג\"ץ", "בבית המשפט העליון בשבתו כבית משפט גבוה לצדק", "בג\"ץ 1234/25", "בג\"ץ 1234/25"},
      {"בג״ץ", "בבית המשפט העליון בשבתו כבית משפט גבוה לצדק", "בג״ץ 1234/25", "בג״ץ 1234/25"},
      // Quote marks as people type them: an apostrophe, Word's curly quotes, a
      // gershayim; the classic number with its court in brackets.
      {"בימ'ש השלום בנצרת", "בבית משפט השלום בנצרת", "ת\"א (נצ') 1234/05", "ת\"א (נצ') 1234/05"},
      {"ביהמ“ש השלום בנצרת", "בבית משפט השלום בנצרת", "ע\"א (חי') 1234/05", "ע\"א (חי') 1234/05"},
      {"ביהמ”ש המחוזי בחיפה", "בבית המשפט המחוזי בחיפה", "ה\"פ (חי') 4567-01-25", "ה\"פ (חי') 4567-01-25"},
      {"בי\"ד הרבני האזורי בחיפה", "בבית הדין הרבני האזורי בחיפה"},
      {"בי״ד הרבני האזורי בחיפה", "בבית הדין הרבני האזורי בחיפה"},
      // Pasted with a right-to-left mark first, or before the number's digits.
      {"\u200Fבית משפט השלום בנצרת", "בבית משפט השלום בנצרת", "\u200Fת\"א 1234-05-24",
       "\u200Fת\"א 1234-05-24"},
      {"\u200Fהשלום בנצרת", "בבית משפט השלום בנצרת", "ת\"א \u200F1234-05-24", "ת\"א \u200F1234-05-24"},
      // Bodies that are not courts keep their own names.
      {"לשכת ההוצאה לפועל בחיפה", "בלשכת ההוצאה לפועל בחיפה"},
      {"רשם ההוצאה לפועל", "ברשם ההוצאה לפועל"},
      {"ועדת הערר לתכנון ובנייה מחוז חיפה", "בועדת הערר לתכנון ובנייה מחוז חיפה"},
  };
  QTemporaryDir tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    LegalReplyTemplateInput in;
    in.template_path = LegalDocxTemplateService::bundled_default_template_path(REPLY_TYPE_COURT);
    in.output_path = tmp.filePath(QStringLiteral("reply.docx"));
    // Every round writes to the same path, so the last result is removed first; otherwise a round
    // that wrote nothing could be judged by the previous document.
    QFile::remove(in.output_path);
    in.request_title = QStringLiteral("תגובה");
    in.reply_body = QStringLiteral("1. תגובה.");
    in.court_name = QString::fromUtf8(c.typed);
    in.case_number = QString::fromUtf8(c.case_number);
    // The generated file is read back from disk, so the checks see what was saved.
    const QString xml = read_docx_document_xml(LegalDocxTemplateService().generate_reply_document(in));
    // Holds one string per paragraph, joined from its text runs, because a caption or case line
    // may be split over several runs in the XML.
    QStringList paragraphs;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
      reader.readNext();
      // Compares the name with its prefix as written, so the document must use "w" for the
      // word-processing namespace.
      if (reader.isStartElement() && reader.qualifiedName() == QLatin1String("w:p")) paragraphs << QString();
      // The check for an empty list protects last(), which needs an element. readElementText()
      // also moves the reader past the closing tag, so the loop goes on after the run's text.
      if (reader.isStartElement() && reader.qualifiedName() == QLatin1String("w:t") && !paragraphs.isEmpty())
        paragraphs.last() += reader.readElementText();
    }
    // contains() on a string list compares whole entries, so a paragraph with an extra prefix or a
    // repeated word does not match.
    EXPECT_TRUE(paragraphs.contains(QString::fromUtf8(c.caption))) << paragraphs.join('\n').toStdString();
    // The same whole-paragraph match catches a case type written twice, since the line would then
    // be longer than expected.
    EXPECT_TRUE(paragraphs.contains(QString::fromUtf8(c.case_line))) << paragraphs.join('\n').toStdString();
    // The slot must be gone from the whole document, not just from the caption paragraph.
    EXPECT_FALSE(xml.contains(QStringLiteral("[שם בית המשפט]")));
  }
}
