// Reply document engine: filling a template and reading a document's text as
// the main part grows (paragraphs of caption text) and as the body grows.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <string>

#include "common.h"
#include "legal/docx_fixture.h"
#include "smart_workspace/application/legal_docx_template_service.h"
#include "smart_workspace/application/office_style_learner.h"

using namespace sw;

// Runs each size in three timed stages that depend on one another: the generated template is
// filled, the filled output is read back as text, and the template itself is then checked.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir tmp;
  LegalDocxTemplateService service([] { return QDate(2024, 1, 1); });
  for (int paragraphs : {1000, 10000, 100000}) {
    QString body;
    // Every tenth paragraph carries the three placeholders and the others are fixed numbered text,
    // so 1,000 paragraphs hold 100 to fill.
    for (int i = 0; i < paragraphs; ++i)
      body += legal_test::para(i % 10 == 0 ? QStringLiteral("[מספר תיק] [שם התובע/ת] {{court_name}}")
                                           : QStringLiteral("טקסט קבוע של הכותרת מספר %1").arg(i));
    body += legal_test::para(TITLE_FULL_MARKER) + legal_test::para(BODY_MARKER);
    const QString tpl = tmp.filePath(QStringLiteral("t%1.docx").arg(paragraphs));
    legal_test::write_docx(tpl, body);

    LegalReplyTemplateInput in;
    in.template_path = tpl;
    in.output_path = tmp.filePath(QStringLiteral("out%1.docx").arg(paragraphs));
    in.case_number = QStringLiteral("1234-05-22");
    in.parties_one = {QStringLiteral("דנה לוי"), QStringLiteral("יוסי כהן")};
    in.court_name = QStringLiteral("בית משפט השלום");
    // The reply grows with the template, one line per ten paragraphs: 100 lines for 1,000 and
    // 10,000 for 100,000.
    for (int i = 0; i < paragraphs / 10; ++i) in.reply_body += QStringLiteral("שורת גוף %1\n").arg(i);

    // Started after the template and input are built, so making the fixture is not counted.
    bench::Stopwatch watch;
    service.generate_reply_document(in);
    const std::string size = std::to_string(paragraphs);
    bench::figure("generate_reply_document_" + size + "_paragraphs", watch.ms(), "ms");
    watch.restart();
    const QString text = docx_plain_text(in.output_path);
    bench::figure("docx_plain_text_" + size + "_paragraphs", watch.ms(), "ms");
    watch.restart();
    is_structure_template(tpl);
    bench::figure("is_structure_template_" + size + "_paragraphs", watch.ms(), "ms");
  }
  // Taken once for the whole process, so it covers all three sizes together.
  bench::figure("peak_rss", bench::peak_rss_mib(), "MiB");
  return 0;
}
