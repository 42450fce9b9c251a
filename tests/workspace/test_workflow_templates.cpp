// The template catalogue per work environment and applying a template to a case.
#include <gtest/gtest.h>

#include <QJsonObject>

#include "platform/errors.h"
#include "service_fixture.h"
#include "smart_workspace/application/workflow_templates.h"
#include "smart_workspace/domain/case_markers.h"

using namespace sw;
using namespace sw::testing;

namespace {

// Checks the catalogue of workflow templates and what applying one does to a case. The catalogue
// tests call free functions that list the built-in templates first and then the user's own
// blueprints, which are passed in as JSON with the call. The ApplyTemplate tests make a case
// through the service, apply a template by id and inspect the returned snapshot. A user's template
// is known just to the call that receives its list, so the same id can be applied in one call and
// be unknown in the next.
QStringList ids(const QList<WorkflowTemplate>& list) {
  QStringList out;
  for (const WorkflowTemplate& t : list) out << t.template_id;
  return out;
}

// Holds no tasks, deadlines or notes, so applying it leaves nothing but the marker and the
// activity entry to check.
QJsonObject blueprint(const QString& id, const QString& env) {
  return QJsonObject{{"blueprint_id", id}, {"name", id + " name"}, {"work_environment", env}};
}

// The order matters: results are compared as ordered lists.
const QStringList kAccounting = {"accounting_tax_return", "accounting_financial_report",
                                 "accounting_year_close", "accounting_audit"};
const QStringList kBusiness = {"uae_pro_company_setup", "uae_real_estate_tenancy", "uae_consulting_project",
                               "uae_import_logistics", "uae_vat_compliance"};

TEST(WorkflowCatalogue, BuiltInTable) {
  const auto& table = builtin_workflow_templates();
  ASSERT_EQ(table.size(), 17u);
  // Collecting the ids of the exceptions, and not just counting them, makes a failed comparison
  // name the templates that differ.
  QStringList with_status, without_tags, without_steps;
  for (const WorkflowTemplate& t : table) {
    if (t.case_status) with_status << t.template_id + "=" + *t.case_status;
    if (t.tags.isEmpty()) without_tags << t.template_id;
    if (t.workflow_steps.isEmpty()) without_steps << t.template_id;
    EXPECT_EQ(t.notes.size(), 1u) << t.template_id.toStdString();
    EXPECT_EQ(t.profession_label_key, "WS profession " + t.profession);
  }
  EXPECT_EQ(with_status, (QStringList{"legal_civil_claim=draft", "legal_appeal=waiting_for_response",
                                      "legal_answer_to_defense=in_progress"}));
  EXPECT_EQ(without_tags.size(), 9);
  EXPECT_EQ(without_steps,
            (QStringList{"accounting_financial_report", "accounting_year_close", "accounting_audit",
                         "engineering_project_approval", "engineering_final_delivery"}));
  EXPECT_EQ(get_workflow_template("legal_enforcement")->deadlines[0].title,
            QString::fromUtf8("מועד יעד לפתיחת תיק הוצל\"פ"));
  EXPECT_FALSE(get_workflow_template("no_such_template"));
}

TEST(WorkflowCatalogue, FilteringByEnvironmentAndProfession) {
  // The 42 is not an object and must be passed over, so three of the four items can appear in
  // results.
  const QJsonArray custom = {blueprint("custom_fin", "financial"), blueprint("custom_gen", "general"),
                             blueprint("custom_legal", "legal"), QJsonValue(42)};
  struct Case {
    std::optional<QString> profession, environment;
    QStringList expected;
  };
  // The financial environment brings the accounting templates plus financial and general
  // blueprints. The business one adds the business templates but leaves out custom_fin. In the
  // third row the environment wins over a conflicting profession. In the last, with no
  // environment, the user's blueprints are not filtered, so custom_legal appears too.
  const Case cases[] = {
      {std::nullopt, QStringLiteral("financial"), kAccounting + QStringList{"custom_fin", "custom_gen"}},
      {std::nullopt, QStringLiteral("business"), kAccounting + kBusiness + QStringList{"custom_gen"}},
      {QStringLiteral("business"), QStringLiteral("accounting"),
       kAccounting + QStringList{"custom_fin", "custom_gen"}},
      {QStringLiteral("accounting"), std::nullopt,
       kAccounting + QStringList{"custom_fin", "custom_gen", "custom_legal"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ids(list_merged_workflow_templates(c.profession, c.environment, custom)), c.expected)
        << c.environment.value_or("-").toStdString();

  const QStringList all = ids(list_merged_workflow_templates(QStringLiteral("all"), std::nullopt, custom));
  // 17 built-in templates plus the three valid blueprints.
  ASSERT_EQ(all.size(), 20);
  EXPECT_EQ(all.mid(17), (QStringList{"custom_fin", "custom_gen", "custom_legal"}));
  EXPECT_EQ(ids(list_workflow_templates(QStringLiteral("all"))).size(), 17);

  // A user's template carries its plain name where a built-in one has a label key.
  EXPECT_EQ(get_merged_workflow_template("custom_legal", custom)->title_key, "custom_legal name");
  EXPECT_FALSE(get_merged_workflow_template("custom_legal"));

  EXPECT_EQ(workspace_unit_label_key(QString()), "WS unit workspace");
  EXPECT_EQ(workspace_unit_label_key("accounting"), "WS unit project");
  EXPECT_EQ(workspace_unit_label_key("legal"), "WS unit case");
}

// Adds nothing to ServiceTest; it gives these tests a suite name of their own.
class ApplyTemplate : public ServiceTest {};

TEST_F(ApplyTemplate, CivilClaimOnAnEmptyCase) {
  const QString id = new_case();
  // Taken before the template is applied, so that the whole-day division below rounds down to the
  // intended number. A deadline of seven days plus a few milliseconds gives 7; a time taken
  // afterwards would give 6.
  const UtcTime before = utc_now();
  const WorkspaceSnapshot snapshot = service().apply_workspace_template(id, "legal_civil_claim");
  EXPECT_EQ(snapshot.tasks.size(), 4);
  ASSERT_EQ(snapshot.deadlines.size(), 2);
  QList<qint64> days;
  // 86400000000 is the number of microseconds in a day.
  for (const Deadline& d : snapshot.deadlines) days << (d.due_at.micros() - before.micros()) / 86400000000LL;
  EXPECT_EQ(days, (QList<qint64>{7, 30}));  // earliest first
  ASSERT_EQ(snapshot.tags.size(), 3);
  for (const Tag& t : snapshot.tags) EXPECT_EQ(t.page_number, 1);
  ASSERT_EQ(snapshot.notes.size(), 1);
  // Only the tail is compared: the proposed work order, numbered from 1, closes the note.
  EXPECT_TRUE(snapshot.notes[0].content.endsWith(QString::fromUtf8(
      "סדר עבודה מוצע:\n1. איסוף מסמכים וראיות\n2. ניסוח כתב תביעה\n3. בדיקה ואישור\n4. הגשה לבית "
      "המשפט\n5. מעקב אחר מועדים")));
  EXPECT_TRUE(snapshot.workspace.metadata.description.startsWith(
      "ws_case_status:draft\nws_blueprint:legal_civil_claim"));

  // Again without force: nothing added; with force: the pieces come a second time.
  EXPECT_EQ(service().apply_workspace_template(id, "legal_civil_claim").tasks.size(), 4);
  // Tasks go from 4 to 8, while the tags stay at 3: force does not repeat a tag.
  const WorkspaceSnapshot forced = service().apply_workspace_template(id, "legal_civil_claim", true);
  EXPECT_EQ(forced.tasks.size(), 8);
  EXPECT_EQ(forced.tags.size(), 3);
}

TEST_F(ApplyTemplate, UserTemplatesAndErrors) {
  const QString id = new_case();
  const QJsonArray custom = {blueprint("custom_empty", "general")};
  // The false is the default for force, spelled out to reach the argument after it.
  const WorkspaceSnapshot snapshot = service().apply_workspace_template(id, "custom_empty", false, custom);
  EXPECT_TRUE(snapshot.tasks.isEmpty());
  EXPECT_TRUE(snapshot.deadlines.isEmpty());
  EXPECT_TRUE(snapshot.notes.isEmpty());
  // Even an empty template is recorded on the case through the marker in its description.
  EXPECT_EQ(get_applied_blueprint_id(snapshot.workspace.metadata.description), "custom_empty");
  bool logged = false;
  for (const Activity& a : snapshot.activities) logged |= a.summary == "Blueprint applied: custom_empty";
  EXPECT_TRUE(logged);

  // Caught by hand because the message is checked as well as the type.
  try {
    service().apply_workspace_template(id, "custom_empty");
    FAIL() << "expected an error";
  } catch (const ValueError& e) {
    EXPECT_EQ(e.message(), "Unknown workspace blueprint: custom_empty");
  }
  try {
    // The template id is valid here, so the error must come from the missing case.
    service().apply_workspace_template("nope", "legal_appeal");
    FAIL() << "expected an error";
  } catch (const ValueError& e) {
    EXPECT_EQ(e.message(), "Workspace not found: nope");
  }
}

}  // namespace
