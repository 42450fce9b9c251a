// Drafting a legal reply from the panel: the form's defaults from the case and the
// remembered fields, the accepted form written into the case folder, remembered,
// linked and listed as ready once, Cancel and failed writes leaving everything as
// it was, the reply-kind menu, the Word-or-Docs question, and the draft opened in
// LibreOffice.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <iostream>

#include "core/ui/display_text.h"
#include "legal/docx_fixture.h"
#include "panel_controller_fixture.h"
#include "pdf/document.h"
#include "platform/desktop_opener.h"
#include "platform/process_runner.h"
#include "smart_workspace/application/legal_docx_template_service.h"
#include "smart_workspace/application/legal_reply_ready_store.h"
#include "smart_workspace/domain/client_identity.h"
#include "smart_workspace/domain/deadlines/legal_reply_types.h"
#include "smart_workspace/presentation/views/dialogs/legal_reply_generator_dialog.h"
#include "support/workspace_panel_probe.h"

using namespace panel_controller_tests;
using platform::StdButton;

namespace {

// The literals mix Hebrew with ASCII, so they are decoded as UTF-8 throughout.
QString u(const char* text) { return QString::fromUtf8(text); }

// A value is returned, which rules out ASSERT here. Another kind of dialog is recorded as a
// failure and gives null.
LegalReplyGeneratorDialog* form_of(QObject* o) {
  auto* dialog = qobject_cast<LegalReplyGeneratorDialog*>(o);
  EXPECT_TRUE(dialog);
  return dialog;
}

// A decision PDF whose yellow stamp the decision reader understands.
void write_decision_pdf(const QString& path) {
  // One A4 page in points. The yellow box covers x 60 to 535 and y 60 to 220, and the text box
  // lies 10 points inside it on each side. The fill is drawn first so that it does not cover the
  // text.
  pdf::Document doc = pdf::Document::new_document();
  doc.new_page(-1, QSizeF(595, 842));
  doc.draw_rect(0, QRectF(60, 60, 475, 160), QColor(255, 242, 0));
  // The wording holds what the court reply test looks for later: the judge's name, the answer due
  // on 10.4.2024 and the decision given on 14.03.2024.
  doc.insert_textbox(
      0, QRectF(70, 70, 455, 140),
      u("החלטה\nלפני כב' השופטת דנה לוי\nעל התובע להגיש תגובה לבקשת הנתבעת\nלתגובה עד 10.4.2024\n"
        "ניתנה היום, 14.03.2024"));
  doc.save_to_path(path);
}

// Points the system templates at an empty folder for the scope: the kinds have none.
class NoSystemTemplates {
 public:
  // The old value is saved in the initializer, before the body overwrites it. The environment
  // belongs to the whole process, so the change also reaches code that is never handed this
  // object.
  explicit NoSystemTemplates(const QString& empty_folder) : previous_(qgetenv("TOLVAN_RESOURCE_DIR")) {
    qputenv("TOLVAN_RESOURCE_DIR", empty_folder.toUtf8());
  }
  // Restores the variable for the tests that follow, even when an ASSERT leaves the test early. An
  // empty old value is taken as not set, so the variable is removed.
  ~NoSystemTemplates() {
    if (previous_.isEmpty())
      qunsetenv("TOLVAN_RESOURCE_DIR");
    else
      qputenv("TOLVAN_RESOURCE_DIR", previous_);
  }

 private:
  QByteArray previous_;
};

// A bound case with a folder and a client identity; Word is a recording opener.
class PanelReplyTest : public PanelControllerTest {
 protected:
  // The identity leaves judge_name out, and later tests rely on that: the form may fill it from
  // the remembered fields or the decision, and an accepted form may add it. The incident date is
  // stored as year-month-day, while the form shows day first.
  void SetUp() override {
    PanelControllerTest::SetUp();
    const sw::WorkspaceSnapshot snapshot = make_case_with_folder(u("case"));
    id = snapshot.workspace.workspace_id();
    folder = tmp.file(u("case"));
    sw::ClientIdentity identity;
    identity.client_name = u("DANACOHEN");
    identity.file_number = u("4711-02-24");
    identity.court_name = u("Magistrates Nazareth");
    identity.incident_date = u("2023-05-17");
    identity.parties_two = u("ACMEINSURANCE Ltd");
    service->set_client_identity(id, identity, false);
    // The first snapshot was taken before the identity was set, so the case is loaded again for
    // the bind.
    controller->bind_snapshot(service->load_snapshot(id));
    drop_waits();
  }

  // Sorted by name, so that comparing lists does not depend on the order of the directory. PDFs
  // and subfolders are left out.
  QStringList docx_files() const { return QDir(folder).entryList({u("*.docx")}, QDir::Files, QDir::Name); }
  sw::LegalReplyReadyStore ready() const { return service->legal_reply_ready_store(); }
  // Makes a new store object on each call. What a test saves here reaches the panel without the
  // object being passed on, so the state lives outside it, in the file at path().
  static sw::LegalReplyDraftFieldsStore remembered() { return sw::LegalReplyDraftFieldsStore(); }
  // Active links of the case to the file's document.
  // The links of the document the case holds at the path (equal drafts are one document).
  int linked_times(const QString& path) const {
    // A path without a link counts as 0. Counting goes by fingerprint rather than path, and links
    // with unlinked_at set are left out.
    const std::optional<sw::WorkspaceDocument> link = service->document_link_for_path(id, path);
    int n = 0;
    if (link)
      for (const sw::WorkspaceDocument& d : service->list_workspace_documents(id))
        if (d.document_fingerprint == link->document_fingerprint && !d.unlinked_at) ++n;
    return n;
  }
  // A file that cannot be opened reads as empty, so a store file that does not exist before and
  // after a step compares as unchanged.
  static QByteArray bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  // Declared before the seam that refers to it: members are destroyed in reverse order, so the
  // seam is gone before the opener is.
  platform::RecordingDesktopOpener word;
  platform::ScopedSeam<platform::DesktopOpener> word_seam{word};
  QString id;
  QString folder;
};

TEST_F(PanelReplyTest, FormDefaultsFromTheCaseAndTheRememberedFields) {
  // Some of these compete with the identity and some do not. court_name is in both, judge_name is
  // missing from the identity, and reply_type names a kind that the form must not take up.
  remembered().save(id, {{"court_name", u("Remembered court")},
                         {"judge_name", u("Remembered judge")},
                         {"department", u("Claims")},
                         {"lawyer_name", u("Adv. Ron")},
                         {"party_two_phone", u("04-1234567")},
                         {"policy_number", u("P-9")},
                         {"parties_three", QStringList{u("Fund")}},
                         {"signature_text", u("Yours,\nRon")},
                         {"reply_type", u("bituach_leumi")}});
  std::map<QString, QString> shown;
  QStringList first, second, third;
  QString signature, language;
  // The values are copied out inside the callback, the one place where the test is handed the
  // form, and compared after the call. The result 0 cancels, so nothing is written.
  prompter.answer_dialog(0, [&](QObject* o) {
    LegalReplyGeneratorDialog* d = form_of(o);
    for (auto it = d->fields.begin(); it != d->fields.end(); ++it) shown[it.key()] = it.value()->text();
    first = d->parties_one->values();
    second = d->parties_two->values();
    third = d->parties_three->values();
    signature = d->signature_text();
    language = d->language();
    EXPECT_EQ(d->reply_type(), u("court")) << "a remembered kind is never handed back";
  });
  // The spaces around the title are expected to be gone in request_title.
  controller->reply().on_generate_legal_reply(u(" Reply to the motion "));

  const struct {
    const char* field;
    QString expected;
  } cases[] = {
      {"case_number", u("4711-02-24")},              // the identity
      {"court_name", u("Magistrates Nazareth")},     // the identity before the remembered court
      {"judge_name", u("Remembered judge")},         // the identity has none
      {"department", u("Claims")},                   // remembered even with a complete identity
      {"branch_office", u("Magistrates Nazareth")},  // none remembered: the identity's court
      {"accident_date", u("17/05/2023")},            // the incident date as DD/MM/YYYY
      {"lawyer_name", u("Adv. Ron")},
      {"party_two_phone", u("04-1234567")},
      {"policy_number", u("P-9")},
      {"request_title", u("Reply to the motion")},
      {"output_filename", u("תגובה_") + sw::local_today().toString(u("yyyyMMdd")) + u(".docx")},
      {"date_text", QString()},
  };
  // The field name is printed on failure, since one line checks the whole table.
  for (const auto& c : cases) EXPECT_EQ(shown[u(c.field)], c.expected) << c.field;
  EXPECT_EQ(first, QStringList{u("DANACOHEN")});
  EXPECT_EQ(second, QStringList{u("ACMEINSURANCE Ltd")});
  EXPECT_EQ(third, QStringList{u("Fund")});
  EXPECT_EQ(signature, u("Yours,\nRon"));
  EXPECT_EQ(language, u("he"));

  // The language follows the case; a remembered one wins.
  const struct {
    const char* case_name;
    const char* remembered_language;
    const char* expected;
  } languages[] = {{"Estate SHARIA court", "", "ar"}, {"בית דין שרעי", "he", "he"}, {"Plain case", "", "he"}};
  for (const auto& l : languages) {
    // The folder's name becomes the case name, from which the language is chosen, so each row
    // opens a folder of its own. In the first row the Latin word SHARIA is enough for "ar".
    const QString other =
        service->open_folder(tmp.mkdir(u(l.case_name)), std::nullopt, false).workspace.workspace_id();
    // An empty text in the table means that nothing is remembered for the case, so nothing is
    // saved.
    if (*l.remembered_language) remembered().save(other, {{"language", u(l.remembered_language)}});
    controller->bind_snapshot(service->load_snapshot(other));
    drop_waits();
    QString chosen;
    prompter.answer_dialog(0, [&](QObject* o) { chosen = form_of(o)->language(); });
    controller->reply().on_generate_legal_reply(u("x"));
    EXPECT_EQ(chosen, u(l.expected)) << l.case_name;
  }
}

TEST_F(PanelReplyTest, AcceptedFormIsWrittenRememberedLinkedAndListedOnce) {
  remembered().save(id, {{"lawyer_name", u("Adv. Ron")}, {"department", u("Claims")}});
  // Shared by both runs below. Each field prepares a later check: the judge is new to the
  // identity, the blank lawyer must not erase the remembered one, the department replaces
  // "Claims", and the accident date differs from the identity's, which must stay.
  auto fill = [](QObject* o) {
    LegalReplyGeneratorDialog* d = form_of(o);
    d->fields["output_filename"]->setText(u("reply.docx"));
    d->fields["judge_name"]->setText(u("JUDGELEVI"));
    d->fields["lawyer_name"]->setText(u("  "));
    d->fields["department"]->setText(u("Appeals"));
    d->fields["accident_date"]->setText(u("01/02/2022"));
    d->body_edit->setPlainText(u("BODYTEXT of the reply"));
  };
  // The result 1 accepts the form, where the other tests use 0 to cancel it.
  prompter.answer_dialog(1, fill);
  controller->reply().on_generate_legal_reply(u("REPLYTITLE"));

  const QString first = folder + u("/reply.docx");
  ASSERT_EQ(docx_files(), QStringList{u("reply.docx")});
  // The form's fields reached the engine.
  const QString xml = sw::read_docx_document_xml(first);
  for (const char* expected :
       {"REPLYTITLE", "BODYTEXT of the reply", "DANACOHEN", "ACMEINSURANCE", "4711-02-24"})
    EXPECT_TRUE(xml.contains(u(expected))) << expected;
  // The file's name keeps its own order inside the Hebrew line.
  EXPECT_EQ(ui_of(panel).status_label()->text(),
            u("נוצרה טיוטת בית משפט: ") + ui_text::isolate_name(u("reply.docx")));
  EXPECT_EQ(word.files(), std::vector<QString>{first}) << "opened in Word without a question";

  // Linked once, also after the folder sync that the new file sets off.
  EXPECT_EQ(linked_times(first), 1);
  // The sync meets a file in the folder that the panel has already linked, and it must not add a
  // second link.
  service->sync_folder(id);
  EXPECT_EQ(linked_times(first), 1);
  QList<sw::LegalReplyReadyItem> items = ready().list_active();
  // ASSERT guards the indexing that follows.
  ASSERT_EQ(items.size(), 1);
  // The id of a draft made here is "local:" followed by its file name, which keeps two drafts in
  // one folder apart.
  EXPECT_EQ(items[0].job_id, u("local:reply.docx"));
  EXPECT_EQ(items[0].workspace_id, id);
  EXPECT_EQ(items[0].file_path, first);
  EXPECT_EQ(items[0].title, u("REPLYTITLE"));
  EXPECT_EQ(items[0].case_name, u("case"));
  EXPECT_FALSE(items[0].used_ai);
  EXPECT_EQ(ready().list_unseen_alerts().size(), 1);
  // The bell rings for the new draft.
  EXPECT_EQ(ui_of(panel).todays_work_btn()->property("deadlineAlert").toString(), u("red"));
  EXPECT_TRUE(ui_of(panel).deadline_alert_timer()->isActive());

  // Remembered for the case: a blank field keeps its earlier value.
  const QVariantMap kept = remembered().load(id);
  EXPECT_EQ(kept.value("lawyer_name").toString(), u("Adv. Ron"));
  EXPECT_EQ(kept.value("department").toString(), u("Appeals"));
  EXPECT_EQ(kept.value("request_title").toString(), u("REPLYTITLE"));
  EXPECT_EQ(kept.value("reply_type").toString(), u("court"));
  EXPECT_EQ(kept.value("parties_one").toStringList(), QStringList{u("DANACOHEN")});
  // The identity takes what it lacked, and keeps what it had.
  const sw::ClientIdentity identity = service->get_client_identity(id);
  EXPECT_EQ(identity.judge_name, u("JUDGELEVI"));
  EXPECT_EQ(identity.incident_date, u("2023-05-17"));

  // The same name again: a new file beside the first, which stays as it was.
  const QByteArray before = bytes(first);
  // The template's bytes are kept too, as a draft written over its own template would spoil later
  // ones.
  const QString system = sw::LegalDocxTemplateService::bundled_default_template_path(sw::REPLY_TYPE_COURT);
  const QByteArray template_before = bytes(system);
  // The prompter needs an answer for each dialog, so the same one is queued again.
  prompter.answer_dialog(1, fill);
  controller->reply().on_generate_legal_reply(u("REPLYTITLE"));
  // The taken name gets " (2)" before its suffix: reply.docx becomes reply (2).docx.
  ASSERT_EQ(docx_files(), QStringList({u("reply (2).docx"), u("reply.docx")}));
  EXPECT_EQ(bytes(first), before);
  EXPECT_EQ(bytes(system), template_before);
  items = ready().list_active();
  ASSERT_EQ(items.size(), 2);
  // The later draft stands first in the list.
  EXPECT_EQ(items[0].job_id, u("local:reply (2).docx"));
  EXPECT_EQ(items[1].job_id, u("local:reply.docx"));
  EXPECT_EQ(linked_times(folder + u("/reply (2).docx")), 1);
}

TEST_F(PanelReplyTest, CancelOrAFailedWriteChangesNothing) {
  remembered().save(id, {{"lawyer_name", u("Adv. Ron")}});
  // Gives the ready list some content, so that the byte comparison below has something to lose.
  // The file lies outside the case folder and does not show up in docx_files().
  ready().add(u("job-1"), id, tmp.write(u("elsewhere.docx"), "x"), u("Earlier"));
  const QString structure = folder + u("/תבנית תגובה.docx");
  // The bundled path is asked for before the guard below hides the system templates. The copy is
  // then the only template the form can offer.
  QFile::copy(sw::LegalDocxTemplateService::bundled_default_template_path(sw::REPLY_TYPE_COURT), structure);
  service->sync_folder(id);
  const NoSystemTemplates no_system(tmp.mkdir(u("no-resources")));

  // The order matters: the second row deletes the template, and the check after the loop needs it
  // gone.
  const struct {
    const char* what;
    int code;
    bool template_vanishes;
  } cases[] = {{"cancel", 0, false}, {"the template is gone when written", 1, true}};
  for (const auto& c : cases) {
    const QStringList files = docx_files();
    const sw::ClientIdentity identity = service->get_client_identity(id);
    // The stores are compared as raw file bytes, which also catches a rewrite that keeps the
    // meaning but alters the file.
    const QByteArray fields_file = bytes(remembered().path());
    const QByteArray ready_file = bytes(ready().path());
    // The prompter is kept across the rows, so messages are counted from here.
    const size_t asked = prompter.messages().size();
    prompter.answer_dialog(c.code, [&](QObject* o) {
      LegalReplyGeneratorDialog* d = form_of(o);
      EXPECT_EQ(d->template_path(), structure) << c.what;
      // Both edits would show up in the identity or the remembered fields if the form were saved
      // before the draft had been written.
      d->fields["judge_name"]->setText(u("Someone"));
      d->fields["lawyer_name"]->setText(u("Adv. Other"));
      // Removed while the form is open: the template could still be offered, but it cannot be read
      // once the form is accepted.
      if (c.template_vanishes) QFile::remove(structure);
    });
    controller->reply().on_generate_legal_reply(u("Title"));
    // The template was the only .docx in the folder, so an empty list also means that no
    // half-written draft was left behind.
    EXPECT_EQ(docx_files(), c.template_vanishes ? QStringList() : files) << c.what;
    EXPECT_EQ(service->get_client_identity(id), identity) << c.what;
    EXPECT_EQ(bytes(remembered().path()), fields_file) << c.what;
    EXPECT_EQ(bytes(ready().path()), ready_file) << c.what;
    EXPECT_TRUE(word.files().empty()) << c.what;
    EXPECT_FALSE(ui_of(panel).deadline_alert_timer()->isActive()) << c.what << ": the bell rang for no draft";
    if (c.template_vanishes) {
      ASSERT_EQ(prompter.messages().size(), asked + 1);
      EXPECT_EQ(prompter.last_message().title, u("Notice"));
      // Just the opening line is fixed; the reason after it comes from the failure itself.
      EXPECT_TRUE(prompter.last_message().text.startsWith(u("נכשל ביצירת הטיוטה:\n"))) << c.what;
    } else {
      EXPECT_EQ(prompter.messages().size(), asked) << c.what;
    }
  }

  // No template at all: the notice, and no form.
  const size_t dialogs = prompter.calls().size();
  controller->reply().on_generate_legal_reply(u("Title"));
  ASSERT_EQ(prompter.calls().size(), dialogs + 1);
  EXPECT_EQ(prompter.last_message().title, u("Notice"));
  EXPECT_EQ(prompter.last_message().text, controller->t(u("WS legal reply missing template")));
  EXPECT_TRUE(docx_files().isEmpty());
}

// The office's style comes from its own drafts, never from what the other side sent
// into the case folder (their reply names their lawyer and contacts).
TEST_F(PanelReplyTest, TheCaseDecisionAndOfficeStyleFillACourtReply) {
  // The decision carries the date and the judge that the form is expected to pick up.
  write_decision_pdf(folder + u("/החלטה.pdf"));
  const QString own = folder + u("/כתב תביעה.docx");
  legal_test::write_docx(own, legal_test::para(u("לכבוד בית המשפט")) +
                                  legal_test::para(u("התובע מבקש לקבל את התביעה.")) +
                                  legal_test::para(u("בכבוד רב,")) + legal_test::para(u("עו\"ד דנה לוי")) +
                                  legal_test::para(u("טל: 04-6000000")));
  // The entry in the ready list marks this document as the office's own. The other side's reply
  // has a closing, a name and a phone too, but no such entry.
  ready().add(u("local:own"), id, own, u("Statement of claim"));
  legal_test::write_docx(folder + u("/תגובה לבקשה - הנתבעת.docx"),
                         legal_test::para(u("הנתבעת מתנגדת לבקשה.")) + legal_test::para(u("בכבוד רב,")) +
                             legal_test::para(u("עו\"ד משה כהן")) + legal_test::para(u("טל: 03-5555555")) +
                             legal_test::para(u("other@opposing-firm.co.il")));
  const QString structure = folder + u("/טיוטת תגובה.docx");
  QFile::copy(sw::LegalDocxTemplateService::bundled_default_template_path(sw::REPLY_TYPE_COURT), structure);
  // Run after the files are written, so that the sync sees every one of them.
  service->sync_folder(id);
  const auto templates = controller->reply().collect_docx_templates(id, sw::REPLY_TYPE_COURT);
  // One system template, one structure template and two full documents, in that order; the PDF is
  // not offered.
  ASSERT_EQ(templates.size(), 4);
  EXPECT_TRUE(templates[0].first.startsWith(u("תבנית מערכת — בית משפט")));
  EXPECT_EQ(templates[1].second, structure);
  EXPECT_TRUE(templates[1].first.startsWith(u("תבנית מבנה — ")));
  EXPECT_TRUE(templates[2].first.startsWith(u("מסמך מלא (לא מבנה) — ")));
  EXPECT_TRUE(templates[3].first.startsWith(u("מסמך מלא (לא מבנה) — ")));

  prompter.answer_dialog(0, [&](QObject* o) {
    LegalReplyGeneratorDialog* d = form_of(o);
    EXPECT_EQ(d->decision_box->currentData().toString(), folder + u("/החלטה.pdf"));
    // The decision says 10.4.2024, and the summary shows it with two digits for the month.
    EXPECT_TRUE(d->summary_box->toPlainText().contains(u("10.04.2024")));
    EXPECT_TRUE(d->reply_body().startsWith(u("לכבוד בית המשפט הנכבד,")));
    EXPECT_EQ(d->fields["decision_date"]->text(), u("14.03.2024"));
    EXPECT_EQ(d->fields["judge_name"]->text(), u("דנה לוי"));
    EXPECT_TRUE(d->signature_text().contains(u("דנה לוי"))) << d->signature_text().toStdString();
    // The own document has 04-6000000 and the other side's has 03-5555555, so the number shows
    // which of them was read.
    EXPECT_EQ(d->fields["lawyer_phone"]->text(), u("04-6000000"));
    EXPECT_FALSE(d->signature_text().contains(u("משה כהן")));
    // The only e-mail address in the folder is the other side's, so the field has to stay empty
    // rather than borrow it.
    EXPECT_EQ(d->fields["lawyer_email"]->text(), u(""));
  });
  controller->reply().on_generate_legal_reply(u("Title"));
  // Without this the test could pass with no form shown, as the checks above run only inside the
  // callback.
  EXPECT_TRUE(prompter.all_answers_used());
}

TEST_F(PanelReplyTest, WithoutKindOrTitleTheKindMenuStartsTheFlow) {
  // No title and a title of spaces are the same case: both open the menu and ask the prompter
  // nothing.
  controller->reply().on_generate_legal_reply();
  controller->reply().on_generate_legal_reply(u("   "));
  EXPECT_TRUE(prompter.calls().empty());
  const QList<QMenu*> menus = panel->findChildren<QMenu*>(u("wsLegalReplyTypeMenu"));
  // One menu for each of the two calls; the first is still a child of the panel when the second is
  // made.
  ASSERT_EQ(menus.size(), 2);
  QStringList entries;
  for (QAction* a : menus[0]->actions()) entries << a->text();
  EXPECT_EQ(entries, QStringList({u("טיוטת בית משפט"), u("טיוטת ביטוח לאומי"), u("טיוטת משרד הפנים")}));

  QString kind, title;
  prompter.answer_dialog(0, [&](QObject* o) {
    kind = form_of(o)->reply_type();
    title = form_of(o)->request_title();
  });
  // Triggering the entry runs the flow up to the form. Entry 1 is the second one, so the form must
  // open with that kind and, as no title was given, with the default one.
  menus[0]->actions()[1]->trigger();
  EXPECT_EQ(kind, sw::REPLY_TYPE_BITUACH);
  EXPECT_EQ(title, u("תגובה לבקשה"));

  // Without a bound case nothing happens.
  controller->clear();
  drop_waits();
  controller->reply().on_generate_legal_reply(u("Title"));
  EXPECT_EQ(prompter.calls().size(), 1u);
}

// offer_open_reply_draft asks and then acts, ask_open_word_or_docs only returns the choice, and
// open_reply_in_word opens without asking. The draft exists on disk, as a missing file is a case
// of its own at the end.
TEST_F(PanelReplyTest, OpeningAReplyDraft) {
  const QString draft = tmp.write(u("case/תגובה_20240101.docx"), "x");
  const struct {
    const char* what;
    std::optional<int> custom;  // none: Cancel
    bool to_word;
  } cases[] = {{"Word", 0, true}, {"Cancel", std::nullopt, false}};
  for (const auto& c : cases) {
    // The opener keeps its records across the rows, so the check below counts from here.
    const size_t opened = word.files().size();
    if (c.custom)
      prompter.answer_custom(*c.custom);
    else
      prompter.answer(StdButton::Cancel);
    controller->reply().offer_open_reply_draft(draft, id);
    const platform::MessageRequest box = prompter.last_message();
    EXPECT_EQ(box.title, controller->t(u("WS legal reply open title")));
    // The position is the meaning of a custom answer: 0 is Word, which is also the default, and 1
    // is Docs.
    ASSERT_EQ(box.custom_buttons.size(), 2u);
    EXPECT_EQ(box.custom_buttons[0].text, controller->t(u("WS legal reply open word")));
    EXPECT_EQ(box.custom_buttons[1].text, controller->t(u("WS legal reply open docs")));
    EXPECT_EQ(box.default_custom, 0);
    EXPECT_EQ(word.files().size(), opened + (c.to_word ? 1u : 0u)) << c.what;
  }
  prompter.answer_custom(1);
  EXPECT_EQ(controller->reply().ask_open_word_or_docs(draft), std::optional<QString>(u("docs")));
  // The window is right to left in every language: the name keeps its own order.
  EXPECT_TRUE(prompter.last_message().text.contains(ui_text::isolate_name(u("תגובה_20240101.docx"))))
      << prompter.last_message().text.toStdString();
  // The question names the program the desktop will open the file with, not one it may lack.
  EXPECT_FALSE(prompter.last_message().text.contains(u("Microsoft Word")));
  // section with start 1 drops everything up to the first closing quote: "a”b" gives "b". The
  // quoted file name differs from the bare translation, so only the rest of the sentence is
  // compared.
  EXPECT_EQ(prompter.last_message().text.section(u("”"), 1),
            controller->t(u("Open Word file ask system app")).section(u("”"), 1));
  // With a handler name known, the question has to use it instead of the general wording.
  word.set_handler_name(u("LibreOffice Writer"));
  prompter.answer(StdButton::Cancel);
  EXPECT_EQ(controller->reply().ask_open_word_or_docs(draft), std::nullopt);
  EXPECT_TRUE(prompter.last_message().text.contains(u("LibreOffice Writer")));
  EXPECT_FALSE(prompter.last_message().text.contains(u("Microsoft Word")));
  // Back to no known handler for the checks that follow.
  word.set_handler_name(QString());

  // A file that is gone never reaches Word; a Word that cannot start is told.
  const size_t opened = word.files().size();
  // The path was never created. The count of opened files stays the same, so the check for the
  // file comes before the opener.
  controller->reply().open_reply_in_word(folder + u("/gone.docx"), id);
  EXPECT_EQ(word.files().size(), opened);
  // From here the opener refuses. The draft exists, so the call gets as far as the opener, and its
  // message is shown unchanged in the error box.
  word.fail_with(u("no handler"));
  const size_t asked = prompter.messages().size();
  controller->reply().open_reply_in_word(draft, id);
  ASSERT_EQ(prompter.messages().size(), asked + 1);
  EXPECT_EQ(prompter.last_message().text, u("no handler"));
  EXPECT_EQ(prompter.last_message().title, controller->t(u("Error")));
}

TEST_F(PanelReplyTest, ADraftMadeFromThePanelOpensInLibreOffice) {
  // Only the file name is set; the rest of the form keeps the defaults from the case's identity,
  // including both parties looked for at the end.
  prompter.answer_dialog(1,
                         [](QObject* o) { form_of(o)->fields["output_filename"]->setText(u("reply.docx")); });
  controller->reply().on_generate_legal_reply(u("Reply"));
  const QString written = folder + u("/reply.docx");
  // Nothing is started here, as the recording opener just notes the path. This part runs on
  // machines without LibreOffice too.
  ASSERT_EQ(word.files(), std::vector<QString>{written});

  // Searches the PATH and returns an empty string when the program is not found. The skip comes
  // after the checks above, so those have already counted.
  const QString soffice = QStandardPaths::findExecutable(u("soffice"));
  if (soffice.isEmpty()) {
    std::cout << "soffice not installed: the draft is not opened in LibreOffice\n";
    GTEST_SKIP();
  }
  platform::SystemProcessRunner real;
  platform::ProcessRequest convert;
  convert.program = soffice;
  // A profile of its own in the temporary folder keeps this run apart from a LibreOffice the user
  // has open, which would otherwise take the request over. The option wants a file URL, hence the
  // encoding.
  convert.arguments = {
      u("-env:UserInstallation=") + QUrl::fromLocalFile(tmp.file(u("profile"))).toString(QUrl::FullyEncoded),
      u("--headless"),
      u("--convert-to"),
      u("pdf"),
      u("--outdir"),
      tmp.path(),
      written};
  // Four minutes, since a new profile makes the first start slow.
  convert.timeout_ms = 240000;
  const platform::ProcessResult converted = real.run(convert);
  // That the process ended does not prove a conversion. The PDF's presence is checked next, with
  // the program's error output as the explanation.
  ASSERT_TRUE(converted.finished()) << converted.error.toStdString();
  // LibreOffice keeps the base name and changes the suffix, so reply.docx becomes reply.pdf in the
  // output folder.
  const QString pdf_path = tmp.file(u("reply.pdf"));
  ASSERT_TRUE(QFileInfo(pdf_path).isFile()) << converted.standard_error.toStdString();
  const pdf::Document doc = pdf::Document::open_file(pdf_path);
  QString text;
  // The pages are joined because the parties may stand on any of them.
  for (int i = 0; i < doc.page_count(); ++i) text += doc.page_text(i);
  // Single words are looked for, "ACMEINSURANCE" without its "Ltd", so a line break or the order
  // of words in a right-to-left line does not matter.
  for (const char* party : {"DANACOHEN", "ACMEINSURANCE"})
    EXPECT_TRUE(text.contains(u(party))) << party << "\n" << text.toStdString();
}

}  // namespace
