// The custom blueprint dialog: what the fields become in the record, the
// required name, and Cancel.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>

#include "platform/prompter.h"
#include "smart_workspace/presentation/views/dialogs/custom_blueprint_dialog.h"
#include "support/custom_blueprint_dialog_probe.h"
#include "support/deadline_fixtures.h"
#include "support/scripted_prompter.h"

namespace {

using deadline_tests::en;
using deadline_tests::english;

// Text goes in as a user would type it, untrimmed and with its line breaks. `status_index` is a
// position in the status list, not a stored value; its default 0 is "No change".
struct Form {
  QString name;
  QString tasks;
  QString deadlines;
  QString tags;
  QString steps;
  QString note;
  int status_index = 0;
};

// Writes every field each time, so a member left empty blanks its widget instead of keeping what
// the dialog put there.
void fill(CustomBlueprintDialog& dialog, const Form& form) {
  ui_of(dialog).name_edit()->setText(form.name);
  ui_of(dialog).tasks_edit()->setPlainText(form.tasks);
  ui_of(dialog).deadlines_edit()->setPlainText(form.deadlines);
  ui_of(dialog).tags_edit()->setText(form.tags);
  ui_of(dialog).steps_edit()->setPlainText(form.steps);
  ui_of(dialog).note_edit()->setPlainText(form.note);
  ui_of(dialog).case_status_combo()->setCurrentIndex(form.status_index);
}

// Clicking the real button runs the dialog's own Save handling, the name check included. The click
// is handled before this returns, so callers can read the result on the next line.
void press_save(CustomBlueprintDialog& dialog) {
  ui_of(dialog).buttons()->button(QDialogButtonBox::Save)->click();
}

TEST(CustomBlueprintDialog, TheFieldsBecomeTheRecord) {
  struct Case {
    const char* what;
    QString environment;
    Form form;
    // The six hex digits at the end can't be predicted, so only the shape is checked. The part
    // before them comes from the name: "My review" gives my_review, while a name in Hebrew only
    // gives blueprint.
    QString id_pattern;
    CustomBlueprint want;  // the id is checked by pattern
  };
  CustomBlueprint full;
  full.name = QStringLiteral("My review");
  // Not the value passed in: the dialog is opened with "accounting" and the record holds
  // "financial". An empty environment becomes "general", as the second case expects.
  full.work_environment = QStringLiteral("financial");
  full.case_status = QStringLiteral("in_progress");
  full.tasks = {QStringLiteral("Collect documents"), QStringLiteral("Draft response")};
  // One deadline per non-blank line, with the number taken from the end after a bar, a comma or
  // just a space. "Call client" has no number and gets 7. In "Notice | soon, 5" only the last
  // separator splits, so the bar stays in the title. 1200 is kept as typed.
  full.deadlines = {{QStringLiteral("Submit filing"), 14}, {QStringLiteral("Pay fee"), 3},
                    {QStringLiteral("Hearing"), 30},       {QStringLiteral("Call client"), 7},
                    {QStringLiteral("Notice | soon"), 5},  {QStringLiteral("Long wait"), 1200}};
  full.note = QStringLiteral("Check the annex");
  // Commas and line breaks both separate tags, while a space inside one stays, as in "client A".
  full.tags = {QStringLiteral("urgent"), QStringLiteral("client A"), QStringLiteral("third")};
  full.workflow_steps = {QStringLiteral("Review"), QStringLiteral("Approve")};

  // Fields not set here must stay empty in the result too: no status, lists or note appear when
  // the user gives only a name.
  CustomBlueprint bare;
  bare.name = QString::fromUtf8("בדיקת חוזים");
  bare.work_environment = QStringLiteral("general");

  const Case cases[] = {
      {"every field",
       QStringLiteral("accounting"),
       {QStringLiteral("  My review "), QStringLiteral("Collect documents\n\n  Draft response  \n"),
        QStringLiteral("Submit filing | 14\nPay fee, 3\n   \nHearing 30\nCall client\nNotice | soon, 5\nLong "
                       "wait | 1200"),
        QStringLiteral("urgent, client A\nthird"), QStringLiteral("Review\n\nApprove"),
        QStringLiteral(" Check the annex \n"), 2},
       QStringLiteral("^custom_my_review_[0-9a-f]{6}$"),
       full},
      {"a name in Hebrew only, nothing else",
       QString(),
       {QString::fromUtf8("בדיקת חוזים"), {}, {}, {}, {}, {}, 0},
       QStringLiteral("^custom_blueprint_[0-9a-f]{6}$"),
       bare},
  };
  for (const Case& c : cases) {
    CustomBlueprintDialog dialog(english(), c.environment);
    fill(dialog, c.form);
    press_save(dialog);
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.what;
    // Stops the test here if there is no record, since the next line dereferences it.
    ASSERT_TRUE(dialog.result_blueprint()) << c.what;
    CustomBlueprint got = *dialog.result_blueprint();
    EXPECT_TRUE(QRegularExpression(c.id_pattern).match(got.blueprint_id).hasMatch())
        << got.blueprint_id.toStdString();
    // The expected records carry no id, so it is cleared before the whole records are compared.
    got.blueprint_id.clear();
    EXPECT_EQ(got, c.want) << c.what;
  }
}

TEST(CustomBlueprintDialog, StatusListOffersNoChangeThenTheFiveStatuses) {
  CustomBlueprintDialog dialog(english());
  QStringList texts;
  QStringList values;
  for (int i = 0; i < ui_of(dialog).case_status_combo()->count(); ++i) {
    texts.append(ui_of(dialog).case_status_combo()->itemText(i));
    values.append(ui_of(dialog).case_status_combo()->itemData(i).toString());
  }
  EXPECT_EQ(texts,
            (QStringList{"No change", "Draft", "In progress", "Waiting for response", "Filed", "Closed"}));
  // The order matters beyond this test: the form above picks index 2 and expects in_progress.
  EXPECT_EQ(values, (QStringList{"", "draft", "in_progress", "waiting_for_response", "filed", "closed"}));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Custom Blueprint"));
}

TEST(CustomBlueprintDialog, AnEmptyNameWarnsAndKeepsWhatWasTyped) {
  testsupport::ScriptedPrompter prompter;
  // Must be in place before Save is pressed, so that the warning reaches the scripted prompter and
  // can be read back below.
  platform::ScopedSeam<platform::Prompter> seam(prompter);
  CustomBlueprintDialog dialog(english());
  // Three spaces count as an empty name, because the name is trimmed before it is checked.
  fill(dialog, {QStringLiteral("   "), QStringLiteral("Task"), {}, {}, {}, {}, 1});
  press_save(dialog);

  EXPECT_FALSE(dialog.result_blueprint());
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  const platform::MessageRequest warning = prompter.last_message();
  EXPECT_EQ(warning.title, en("WS custom blueprint title"));
  EXPECT_EQ(warning.text, en("WS custom blueprint name required"));
  EXPECT_EQ(ui_of(dialog).tasks_edit()->toPlainText(), QStringLiteral("Task"));
  EXPECT_EQ(ui_of(dialog).case_status_combo()->currentIndex(), 1);
}

TEST(CustomBlueprintDialog, TheEntryGivesTheBlueprintOrNothingOnCancel) {
  testsupport::ScriptedPrompter prompter;
  platform::ScopedSeam<platform::Prompter> seam(prompter);

  // The answer is queued before the call that opens the dialog. A valid name is typed first, so
  // the empty result can only come from the cancel.
  prompter.answer_dialog(QDialog::Rejected, [](QObject* d) {
    ui_of(qobject_cast<CustomBlueprintDialog*>(d))
        .name_edit()
        ->setText(QStringLiteral("Typed then cancelled"));
  });
  EXPECT_FALSE(ask_custom_blueprint(english(), QStringLiteral("legal"), nullptr, nullptr));

  prompter.answer_dialog(QDialog::Accepted, [](QObject* d) {
    auto* dialog = qobject_cast<CustomBlueprintDialog*>(d);
    ui_of(dialog).name_edit()->setText(QStringLiteral("Lease"));
    // Save is pressed inside the callback, while the dialog still exists, so the record is built
    // from the name just typed.
    press_save(*dialog);
  });
  const std::optional<CustomBlueprint> saved =
      ask_custom_blueprint(english(), QStringLiteral("legal"), nullptr, nullptr);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->name, QStringLiteral("Lease"));
  EXPECT_EQ(saved->work_environment, QStringLiteral("legal"));
  // The status list was left on "No change", which is stored as no status at all rather than as an
  // empty one.
  EXPECT_FALSE(saved->case_status);
}

}  // namespace
