// The reply generator form: its fields into the case service's request, the
// party rows, the acceptance checks, the decision reading and the body proposal;
// and the reply flow's entry, which writes the draft into the case folder.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <iostream>

#include "pdf/document.h"
#include "platform/process_runner.h"
#include "platform/prompter.h"
#include "smart_workspace/application/legal_docx_template_service.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/deadlines/legal_reply_types.h"
#include "smart_workspace/presentation/views/dialogs/legal_reply_generator_dialog.h"
#include "support/pdf_builder.h"
#include "support/scripted_prompter.h"
#include "support/temp_folder.h"

using platform::StdButton;
using testsupport::ScriptedPrompter;
using testsupport::TempFolder;

namespace {

// The tests drive the reply form through its public fields and methods, and the flow function
// through a workspace service with its own database in a temporary folder. One scripted prompter
// stands in for the message boxes and the dialog run, so an answer has to be queued before the
// call that asks for it. The same generated decision PDF feeds both the form tests and the flow
// tests, and the dates and names expected in them come from its text. The flow test goes on to
// convert the written draft to PDF and search its text.
QString u(const char* text) { return QString::fromUtf8(text); }
// Returns the key itself, so a title such as "Notice" can be compared without depending on a
// translation table.
QString identity(const QString& key) { return key; }

// A Word file of the case with the engine's markers, so it counts as a structure template.
QString structure_template(const TempFolder& tmp) {
  // Starts from the bundled court template, so the copy carries the markers the form looks for
  // while having a path of its own.
  const QString system = sw::LegalDocxTemplateService::bundled_default_template_path(sw::REPLY_TYPE_COURT);
  const QString copy = tmp.file(u("מבנה.docx"));
  // QFile::copy refuses to overwrite, so the target must not exist yet; the fresh folder of each
  // test sees to that.
  QFile::copy(system, copy);
  return copy;
}

// A decision PDF whose text the parser reads (a yellow stamp holding the decision).
QString decision_pdf(const QString& path) {
  pdf::Document doc = pdf::Document::new_document();
  doc.new_page(-1, QSizeF(595, 842));
  // Drawn before the text so the letters lie on top of it. The stamp spans 60 to 535 across and 60
  // to 220 down, which leaves 10 points around the text box on each side.
  doc.draw_rect(0, QRectF(60, 60, 475, 160), QColor(255, 242, 0));
  // The deadline is written as 10.4.2024, without a leading zero, while the tests expect
  // 10.04.2024, so reading has to normalise it. The last line holds the date the decision was
  // given, which must not be taken for the deadline.
  doc.insert_textbox(
      0, QRectF(70, 70, 455, 140),
      u("החלטה\nלפני כב' השופטת דנה לוי\nעל התובע להגיש תגובה לבקשת הנתבעת\nלתגובה עד 10.4.2024\n"
        "ניתנה היום, 14.03.2024"));
  doc.save_to_path(path);
  return path;
}

// GoogleTest builds a new fixture object for each test, so recorded messages, queued answers and
// files do not carry over from one test to the next.
class ReplyGenerator : public ::testing::Test {
 protected:
  ScriptedPrompter prompter_;
  // Must be declared after prompter_: it takes a reference to it, and members are destroyed in
  // reverse order, so the seam ends while the prompter still exists.
  platform::ScopedSeam<platform::Prompter> seam_{prompter_};
  TempFolder tmp_;
};

// Gives the form a distinct value for nearly every field and reads them back through to_request(),
// so a swapped or dropped field shows up. A table of sparse defaults then checks the fallbacks of
// each reply kind.
TEST_F(ReplyGenerator, FieldsGoIntoTheEngineInput) {
  // Some values are there for their edge: the date has spaces around it, the court name is empty,
  // and the second party is only blanks.
  const QVariantMap defaults{{"output_filename", "out.docx"},
                             {"language", "ar"},
                             {"date_text", " 05.03.2024 "},
                             {"case_number", "123-45"},
                             {"court_name", ""},
                             {"branch_office", "Haifa branch"},
                             {"file_name", "Cohen v. Levi"},
                             {"judge_name", "Levi"},
                             {"id_number", "0123"},
                             {"parties_one", QStringList{"Dana Cohen", "  "}},
                             {"parties_one_titles", QStringList{"גב׳"}},
                             {"party_two", "Acme Ltd"},
                             {"lawyer_name", "Adv. Ron"},
                             {"policy_number", "P-9"},
                             {"accident_date", "01/01/2024"},
                             {"third_party_notifier", "Fund"},
                             {"request_title", "Reply to motion"},
                             {"reply_body", "Body text"},
                             {"signature_text", "Sig"}};
  LegalReplyGeneratorDialog dialog(identity, {{u("T"), u("/t.docx")}}, defaults, u("court"));
  const LegalReplyDraftRequest r = dialog.to_request();
  EXPECT_EQ(r.template_path, u("/t.docx"));
  EXPECT_EQ(r.output_filename, u("out.docx"));
  EXPECT_EQ(r.language, u("ar"));
  // The surrounding spaces are trimmed; the date itself is passed on as typed.
  EXPECT_EQ(r.date_text, u("05.03.2024"));
  EXPECT_EQ(r.case_number, u("123-45"));
  EXPECT_EQ(r.court_name, u("Haifa branch")) << "an empty court takes the branch";
  EXPECT_EQ(r.file_name, u("Cohen v. Levi"));
  // The blank second name is dropped together with its row, so one name and one title remain and
  // the two lists still match by index.
  EXPECT_EQ(r.parties_one, QStringList{u("Dana Cohen")});
  EXPECT_EQ(r.parties_one_titles, QStringList{u("גב׳")});
  EXPECT_EQ(r.party_two, u("Acme Ltd"));
  // No title was given for this party, so its row falls back to the automatic choice.
  EXPECT_EQ(r.parties_two_titles, QStringList{u("auto")});
  // A side without any party yields an empty list, not a list with one blank name.
  EXPECT_TRUE(r.parties_three.isEmpty());
  EXPECT_TRUE(r.party_three.isEmpty());
  EXPECT_EQ(r.lawyer_name, u("Adv. Ron"));
  EXPECT_EQ(r.policy_number, u("P-9"));
  EXPECT_EQ(r.accident_date, u("01/01/2024")) << "hidden in the court form, carried unchanged";
  EXPECT_EQ(r.third_party_notifier, u("Fund"));
  // The defaults give no label, so this one comes from the form.
  EXPECT_EQ(r.third_party_notifier_label, u("המודיע/ה"));
  EXPECT_EQ(r.request_title, u("Reply to motion"));
  EXPECT_EQ(r.reply_body, u("Body text"));
  EXPECT_EQ(r.signature_text, u("Sig"));
  EXPECT_EQ(r.reply_type, u("court"));

  // Each row pairs the defaults and the reply kind with the expected results. The unknown language
  // "fr" falls back to "he", whereas "ar" was kept above. In the last row the kind is empty and
  // reply_type in the defaults decides the form.
  struct Case {
    QVariantMap defaults;
    const char* kind;
    const char* output;
    const char* language;
    const char* title;
    const char* window_title_start;
  } cases[] = {
      {{}, "court", "טיוטת תגובה.docx", "he", "תגובה לבקשה", "טיוטת "},
      {{{"language", "fr"}}, "bituach_leumi", "טיוטת תגובה.docx", "he", "ערר על אי-הפעלת תקנה 15", "טיוטת "},
      {{{"reply_type", "interior_ministry"}},
       "",
       "טיוטת תגובה.docx",
       "he",
       "בקשה לקבלת פרוטוקול שימוע ולבקשת הארכת מועד להגשת ערר פנימי",
       "טיוטת "},
  };
  for (const Case& c : cases) {
    LegalReplyGeneratorDialog d(identity, {}, c.defaults, u(c.kind));
    EXPECT_EQ(d.output_filename(), u(c.output)) << c.kind;
    EXPECT_EQ(d.language(), u(c.language)) << c.kind;
    EXPECT_EQ(d.request_title(), u(c.title)) << c.kind;
    EXPECT_EQ(d.signature_text(), u("בכבוד רב,\nעו\"ד"));
    EXPECT_TRUE(d.windowTitle().startsWith(u(c.window_title_start)));
  }
}

TEST_F(ReplyGenerator, PartyRows) {
  // The third argument holds one title per name: an empty string is a deliberate "no title" and
  // must stay distinct from "auto".
  _PartyListEditor editor(QString(), {u("Dana"), u("Acme")}, {u(""), u("auto")});
  EXPECT_EQ(editor.values(), QStringList({u("Dana"), u("Acme")}));
  EXPECT_EQ(editor.titles(), QStringList({u(""), u("auto")}));  // "none" gives no title
  _PartyListEditor blank(QString(), {u(" ")}, {});
  EXPECT_TRUE(blank.values().isEmpty());
  EXPECT_TRUE(blank.titles().isEmpty());
  // Blank input still leaves one row on screen to type into, although it counts as no party.
  ASSERT_EQ(blank.name_edits.size(), 1);

  // Starts with a fixed title, so the return to "auto" after the removal is a visible change.
  _PartyListEditor one(QString(), {u("Dana")}, {u("מר")});
  // Removing the only row leaves it, empty and automatic.
  one.findChildren<QPushButton*>().last()->click();
  ASSERT_EQ(one.name_edits.size(), 1);
  EXPECT_TRUE(one.values().isEmpty());
  EXPECT_EQ(one.title_boxes[0]->currentData().toString(), u("auto"));
  one.add_button->click();
  EXPECT_EQ(one.name_edits.size(), 2);
}

// accept() checks the template first and the title next, and a refusal leaves result() at 0. A
// chosen file that is no structure template does not refuse: the bundled one takes its place.
TEST_F(ReplyGenerator, AcceptanceChecks) {
  const QString structure = structure_template(tmp_);
  // Plain text under a .docx name, so no markers can be found in it.
  const QString pleading = tmp_.write(u("full.docx"), "not a template");
  {
    LegalReplyGeneratorDialog d(identity, {}, {}, u("court"));
    d.accept();
    EXPECT_EQ(d.result(), 0);
    EXPECT_EQ(prompter_.last_message().text, u("יש לבחור תבנית מבנה DOCX."));
    EXPECT_EQ(prompter_.last_message().title, u("Notice"));
  }
  {
    LegalReplyGeneratorDialog d(identity, {{u("S"), structure}}, {}, u("court"));
    d.fields["request_title"]->setText(u("  "));
    d.accept();
    EXPECT_EQ(d.result(), 0);
    EXPECT_EQ(prompter_.last_message().text, u("יש להזין כותרת."));
    d.fields["request_title"]->setText(u("כותרת"));
    // The same dialog is accepted once the title is filled in, so a refusal must not close or lock
    // it.
    d.accept();
    EXPECT_EQ(d.result(), 1);
  }
  {
    LegalReplyGeneratorDialog d(identity, {{u("Full"), pleading}}, {}, u("court"));
    d.accept();
    EXPECT_EQ(d.result(), 1);
    EXPECT_EQ(prompter_.last_message().title, u("תבנית מבנה"));
    // The request would now be built on the bundled template, not on the file the user picked; the
    // message and the first list entry both tell the user so.
    EXPECT_EQ(d.template_path(), sw::LegalDocxTemplateService::bundled_default_template_path(u("court")));
    EXPECT_EQ(d.template_box->itemText(0),
              u("תבנית מערכת — ") + sw::REPLY_TYPE_LABELS_HE().value(u("court")));
  }
}

TEST_F(ReplyGenerator, ReadingADecisionAndProposingABody) {
  const QString decision = decision_pdf(tmp_.file(u("החלטה.pdf")));
  {
    // Entry 0 of the list stands for no document, so the single decision sits at index 1 and
    // reading without a choice only shows a message.
    LegalReplyGeneratorDialog d(identity, {}, {}, u("court"), {{u("החלטה"), decision}});
    d.read_decision();
    EXPECT_EQ(prompter_.last_message().text, u("יש לבחור מסמך החלטה מהרשימה."));
    d.decision_box->setCurrentIndex(1);
    // Taken after the earlier message, so the comparison below counts only what the second read
    // shows.
    const size_t asked = prompter_.messages().size();
    d.read_decision();
    EXPECT_EQ(prompter_.messages().size(), asked) << "an empty body is filled without a question";
    EXPECT_TRUE(d.reply_body().startsWith(u("לכבוד בית המשפט הנכבד,")));
    EXPECT_EQ(d.request_title(), u("תגובה להחלטת בית המשפט — עד 10.04.2024"));
    EXPECT_EQ(d.fields["decision_date"]->text(), u("14.03.2024"));
    EXPECT_EQ(d.fields["judge_name"]->text(), u("דנה לוי"));
    EXPECT_TRUE(d.summary_box->toPlainText().contains(u("מועד לתגובה: 10.04.2024")));
  }
  {
    // The path in the defaults selects the matching list entry, and the existing body makes the
    // read ask before replacing it.
    LegalReplyGeneratorDialog d(identity, {}, {{"reply_body", "my text"}, {"decision_pdf_path", decision}},
                                u("court"), {{u("החלטה"), decision}});
    EXPECT_EQ(d.decision_box->currentIndex(), 1);
    // Answered No first: the user's text must survive a read. The same call with Yes then replaces
    // it.
    prompter_.answer(StdButton::No);
    d.read_decision();
    EXPECT_EQ(d.reply_body(), u("my text"));
    prompter_.answer(StdButton::Yes);
    d.read_decision();
    EXPECT_TRUE(d.reply_body().startsWith(u("לכבוד")));

    // Typed after the decision was read, so the proposal has to use the fields as they are now,
    // not as they were at opening.
    d.fields["case_number"]->setText(u("77-1"));
    d.suggest_button->click();
    EXPECT_TRUE(d.reply_body().contains(u("מספר תיק: 77-1")));
  }
}

// A case with a folder on a fresh database, for the reply flow's entry.
class ReplyFlow : public ReplyGenerator {
 protected:
  // Both PDFs are written before the folder is opened as a workspace. The id that open_folder()
  // yields is needed for the identity and for each call of the flow.
  void SetUp() override {
    sw::WorkspaceServiceParts parts;
    parts.store = sw::LocalStore(tmp_.file(u("db/workspace.db")));
    service_ = std::make_unique<sw::WorkspaceService>(std::move(parts));
    folder_ = tmp_.mkdir(u("case"));
    testpdf::PageSpec page;
    page.lines = {u("claim")};
    testpdf::PdfBuilder().page(page).write(folder_ + u("/claim.pdf"));
    decision_ = decision_pdf(folder_ + u("/החלטה.pdf"));
    id_ = service_->open_folder(folder_).workspace.workspace_id();
    sw::ClientIdentity identity;
    identity.client_name = u("DANACOHEN");
    identity.file_number = u("4711-02-24");
    identity.parties_one = u("DANACOHEN");
    identity.parties_two = u("ACMEINSURANCE Ltd");
    service_->set_client_identity(id_, identity, false);
  }
  // Lists names only, and only at the top level of the case folder.
  QStringList docx() const { return QDir(folder_).entryList({u("*.docx")}, QDir::Files); }

  // Belongs to the derived fixture, so it is destroyed before tmp_ in the base, and the service is
  // gone before its folder.
  std::unique_ptr<sw::WorkspaceService> service_;
  QString folder_, decision_, id_;
};

TEST_F(ReplyFlow, CancelChangesNothing) {
  // 0 is the rejected result; the flow must then return an empty path and write no draft.
  prompter_.answer_dialog(0);
  EXPECT_TRUE(run_legal_reply_generator(*service_, id_, decision_, nullptr).isEmpty());
  EXPECT_TRUE(docx().isEmpty());
}

TEST_F(ReplyFlow, TheDraftOpensInLibreOffice) {
  QString written;
  // The callback gets the form while the flow is running it, edits it as a user would, and 1 then
  // accepts it.
  prompter_.answer_dialog(1, [](QObject* o) {
    auto* d = qobject_cast<LegalReplyGeneratorDialog*>(o);
    ASSERT_TRUE(d);
    // The decision was read before the form opened.
    EXPECT_EQ(d->decision_box->currentData().toString().isEmpty(), false);
    EXPECT_TRUE(d->reply_body().contains(u("10.04.2024")));
    d->fields["output_filename"]->setText(u("reply.docx"));
  });
  written = run_legal_reply_generator(*service_, id_, decision_, nullptr);
  ASSERT_EQ(written, folder_ + u("/reply.docx"));
  EXPECT_EQ(docx(), QStringList{u("reply.docx")});

  const QString soffice = QStandardPaths::findExecutable(u("soffice"));
  // The checks above have already run by now; only the conversion is left out on a machine without
  // LibreOffice.
  if (soffice.isEmpty()) {
    std::cout << "soffice not installed: the draft is not opened in LibreOffice\n";
    GTEST_SKIP();
  }
  platform::SystemProcessRunner real;
  platform::ProcessRequest convert;
  convert.program = soffice;
  // A user profile inside the temporary folder keeps the conversion apart from the user's own
  // settings and from a LibreOffice that is already running, which could otherwise take over the
  // call.
  convert.arguments = {
      u("-env:UserInstallation=") + QUrl::fromLocalFile(tmp_.file(u("profile"))).toString(QUrl::FullyEncoded),
      u("--headless"),
      u("--convert-to"),
      u("pdf"),
      u("--outdir"),
      tmp_.path(),
      written};
  // Four minutes, as a first start on an empty profile can be slow.
  convert.timeout_ms = 240000;
  const platform::ProcessResult converted = real.run(convert);
  ASSERT_TRUE(converted.finished()) << converted.error.toStdString();
  // LibreOffice keeps the base name and changes the extension, so reply.docx becomes reply.pdf in
  // the output folder.
  const QString pdf = tmp_.file(u("reply.pdf"));
  ASSERT_TRUE(QFileInfo(pdf).isFile()) << converted.standard_error.toStdString();
  const pdf::Document doc = pdf::Document::open_file(pdf);
  QString text;
  // Joins all pages, so the values may stand anywhere in the draft.
  for (int i = 0; i < doc.page_count(); ++i) text += doc.page_text(i);
  for (const char* expected : {"DANACOHEN", "ACMEINSURANCE", "4711-02-24"})
    EXPECT_TRUE(text.contains(u(expected))) << expected << "\n" << text.toStdString();
}

}  // namespace
