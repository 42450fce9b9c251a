// The built-in case templates, the catalogue that merges in the user's own, and
// applying a template to a case.
#include "smart_workspace/application/workflow_templates.h"

#include <QHash>

#include "core/settings/workspace_profile.h"
#include "platform/errors.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/case_markers.h"

namespace sw {

namespace {

// Builds the table of ready-made templates, merges in blueprints decoded from the caller's JSON,
// and writes a chosen template into a case through WorkspaceService. Built-in and custom entries
// both end up as WorkflowTemplate, so listing, lookup and applying treat them alike. The table is
// built once and shared by listing and id lookup, while custom blueprints are decoded again on
// each call and not kept. Applying adds the pieces first and records the template in the case
// description afterwards. The WorkspaceService methods at the end only forward to the code above
// them.
QString profession_label(const QString& profession) { return QStringLiteral("WS profession ") + profession; }

// Turns one table row of plain literals into a WorkflowTemplate. Text goes through fromUtf8
// because the rows hold Hebrew in narrow strings. The note argument becomes exactly one note spec,
// and the number beside a deadline title is a count of days from the moment the template is
// applied.
WorkflowTemplate make(const char* id, const char* title_key, const char* profession,
                      std::optional<QString> status, std::initializer_list<const char*> tags,
                      std::initializer_list<const char*> tasks,
                      std::initializer_list<std::pair<const char*, int>> deadlines, const char* note,
                      std::initializer_list<const char*> steps) {
  WorkflowTemplate t;
  t.template_id = QString::fromUtf8(id);
  t.title_key = QString::fromUtf8(title_key);
  t.profession = QString::fromUtf8(profession);
  // The label key is derived from the code, so "legal" gives "WS profession legal". A new
  // profession code in the table therefore brings a new label key with it.
  t.profession_label_key = profession_label(t.profession);
  t.case_status = std::move(status);
  for (const char* tag : tags) t.tags << QString::fromUtf8(tag);
  // Table tasks have a title only; the null description is handed on to add_task as it is.
  for (const char* task : tasks) t.tasks.push_back({QString::fromUtf8(task), QString()});
  for (const auto& [title, days] : deadlines) t.deadlines.push_back({QString::fromUtf8(title), days});
  t.notes.push_back({QString::fromUtf8(note)});
  for (const char* step : steps) t.workflow_steps << QString::fromUtf8(step);
  return t;
}

// Row order is the order in which the templates are listed. Ids have to be unique: the index in
// get_workflow_template keeps the last position inserted for an id, so of two rows sharing one,
// both would be listed but only the later could be fetched. The profession string is what
// list_workflow_templates filters on, so it must match the codes used there exactly.
std::vector<WorkflowTemplate> build_table() {
  // An unset status means that applying the template leaves the case status alone, which differs
  // from setting it to some default such as "draft".
  const auto none = std::optional<QString>();
  return {
      make("legal_civil_claim", "WS workflow legal civil claim", "legal", QStringLiteral("draft"),
           {"אזרחי", "בית משפט", "תובע"},
           {"איסוף מסמכים וראיות לתיק", "בדיקת סמכות שיפוט וסוג הליך", "טיוטת כתב תביעה אזרחית",
            "הגשה לרישום בבית המשפט"},
           {{"מועד אחרון להגשת תביעה אזרחית", 30}, {"מועד לתשלום אגרה", 7}},
           "תהליך עבודה: תביעה אזרחית — עדכן צדדים, עילות, וסעדים מבוקשים.",
           {"איסוף מסמכים וראיות", "ניסוח כתב תביעה", "בדיקה ואישור", "הגשה לבית המשפט", "מעקב אחר מועדים"}),
      make("legal_appeal", "WS workflow legal appeal", "legal", QStringLiteral("waiting_for_response"),
           {"ערעור", "בית משפט מחוזי"},
           {"קבלת פסק דין וסיכום טענות", "בדיקת מועדים להגשת ערעור", "טיוטת ערעור",
            "הגשת ערעור לערכאה הדיונית"},
           {{"מועד אחרון להגשת ערעור", 45}, {"מועד לתשלום אגרה", 7}},
           "תהליך עבודה: ערעור — ודא עמידה במועדי ההגשה.",
           {"קבלת פסק הדין", "ניתוח עילות ערעור", "ניסוח ערעור", "הגשה ומעקב"}),
      make("legal_objection", "WS workflow legal objection", "legal", none, {},
           {"קבלת החלטה או צו להתנגדות", "איסוף טענות וראיות", "ניסוח התנגדות", "הגשת ההתנגדות"},
           {{"מועד אחרון להגשת התנגדות", 14}, {"מעקב לקבלת החלטה", 30}},
           "תהליך עבודה: התנגדות — בדוק מועדים מהמסירה.", {"קבלת החלטה/צו", "ניסוח התנגדות", "הגשה", "מעקב"}),
      make("legal_answer_to_defense", "WS workflow legal answer defense", "legal",
           QStringLiteral("in_progress"), {"תשובה", "כתב הגנה"},
           {"קריאת כתב ההגנה וזיהוי טענות", "איסוף ראיות לתשובה", "טיוטת תשובה לכתב הגנה",
            "הגשת התשובה לבית המשפט"},
           {{"מועד אחרון להגשת תשובה", 21}, {"מועד לתשלום אגרה", 7}}, "תהליך עבודה: תשובה לכתב הגנה.",
           {"קריאת כתב הגנה", "איסוף ראיות", "ניסוח תשובה", "הגשה"}),
      make("legal_enforcement", "WS workflow legal enforcement", "legal", none, {},
           {"קבלת פסק דין חלוט", "פתיחת תיק הוצאה לפועל", "מעקב אחר עיקולים ותשלומים",
            "עדכון לקוח על סטטוס ההליך"},
           {{"מועד יעד לפתיחת תיק הוצל\"פ", 30}, {"מעקב תקופתי להליך", 90}},
           "תהליך עבודה: הוצאה לפועל / עיקול.",
           {"קבלת פסק דין חלוט", "פתיחת תיק הוצאה לפועל", "מעקב עיקולים", "סגירת הליך"}),
      make("accounting_tax_return", "WS workflow accounting tax return", "accounting", none, {},
           {"איסוף דוחות ומסמכים פיננסיים", "הכנת טיוטת דוח/הצהרה", "בדיקה ואישור סופי", "הגשה לרשות המס"},
           {{"מועד יעד להגשת דוח", 30}, {"מעקב לאישור", 14}}, "תהליך עבודה: דוח/הצהרת מס.",
           {"איסוף נתונים", "הכנת טיוטה", "בדיקה", "הגשה"}),
      make("accounting_financial_report", "WS workflow accounting financial report", "accounting", none, {},
           {"איסוף נתוני דוחות", "הכנת דוח כספי", "בקרה ואישור"}, {{"מועד מסירת דוח", 21}},
           "תהליך עבודה: דוח כספי.", {}),
      make("accounting_year_close", "WS workflow accounting year close", "accounting", none, {},
           {"סגירת רשומות חשבונאיות", "הכנת מאזן בוחן", "אישור סגירת שנה"}, {{"מועד סגירת שנה", 45}},
           "תהליך עבודה: סגירת שנה כספית.", {}),
      make("accounting_audit", "WS workflow accounting audit", "accounting", none, {},
           {"תכנון ביקורת", "איסוף ראיות ביקורת", "הכנת דוח ביקורת"}, {{"מועד מסירת דוח ביקורת", 60}},
           "תהליך עבודה: ביקורת חשבונות.", {}),
      make("engineering_plan_review", "WS workflow engineering plan review", "engineering", none, {},
           {"קבלת מסמכי תכנון", "בדיקה מול תקנים", "הפקת דוח הערות"}, {{"מועד מסירת חוות דעת", 14}},
           "תהליך עבודה: בדיקת תכניות.",
           {"קבלת מסמכי תכנון", "בדיקה הנדסית", "הפקת הערות", "אישור/החזרה לתיקון"}),
      make("engineering_project_approval", "WS workflow engineering project approval", "engineering", none,
           {}, {"איסוף מסמכי בקשה", "בדיקת עמידה בדרישות", "הכנת מסמך אישור"}, {{"מועד יעד לאישור", 21}},
           "תהליך עבודה: אישור פרויקט.", {}),
      make("engineering_final_delivery", "WS workflow engineering final delivery", "engineering", none, {},
           {"בדיקת מסירה סופית", "איסוף מסמכי גמר", "העברת תיק ללקוח"}, {{"מועד מסירה סופית", 30}},
           "תהליך עבודה: מסירה סופית.", {}),
      make("uae_pro_company_setup", "WS workflow uae pro setup", "business", none,
           {"PRO", "Trade License", "VAT"},
           {"Collect passport, Emirates ID, and trade license copies",
            "Prepare PRO / government submission package", "Track approval and payment receipts",
            "Schedule renewal reminders"},
           {{"Trade license renewal", 365}, {"Visa / Emirates ID expiry", 30}},
           "UAE PRO workflow: keep KYC, license, and VAT documents in one client folder.",
           {"Collect client documents", "Trade license / visa checklist", "Government submission",
            "Track renewals"}),
      make("uae_real_estate_tenancy", "WS workflow uae real estate", "business", none,
           {"Real Estate", "Tenancy", "Ejari"},
           {"Collect tenant ID and passport copies", "Draft tenancy contract and attach floor plan",
            "Register Ejari and security deposit receipt", "Set lease end and renewal reminder"},
           {{"Lease end / renewal", 365}, {"Ejari registration follow-up", 14}},
           "Real estate folder: contracts, Ejari, cheques, and maintenance records.",
           {"Listing / lead intake", "Tenancy contract draft", "Ejari and deposits", "Renewal tracking"}),
      make("uae_consulting_project", "WS workflow uae consulting", "business", none,
           {"Consulting", "Proposal", "Contract"},
           {"Save client brief and scope of work", "Send proposal / quotation",
            "Archive signed contract and PO", "Track deliverable deadlines and invoice"},
           {{"Proposal validity", 14}, {"Project milestone", 30}},
           "Consulting project: proposals, contracts, deliverables, and invoices in one place.",
           {"Client brief", "Proposal / quote", "Signed contract", "Deliverables & invoicing"}),
      make(
          "uae_import_logistics", "WS workflow uae logistics", "business", none,
          {"Import", "Customs", "Supplier"},
          {"Collect invoice, packing list, and certificate of origin", "Track shipment and customs clearance",
           "Save delivery note and warehouse receipt", "Schedule supplier payment due date"},
          {{"Customs clearance follow-up", 7}, {"Supplier payment due", 30}},
          "Import / logistics: supplier files, customs, and delivery documents per shipment.",
          {"Supplier documents", "Shipping & customs", "Delivery proof", "Supplier payment"}),
      make("uae_vat_compliance", "WS workflow uae vat", "business", none, {"VAT", "Accounting", "FTA"},
           {"Collect sales and purchase invoices for the period", "Reconcile VAT return workbook",
            "Submit FTA return and save confirmation"},
           {{"VAT return filing", 28}, {"Corporate tax document prep", 90}},
           "VAT compliance: invoices, FTA submissions, and audit trail per client.",
           {"Collect invoices", "Reconcile VAT", "FTA filing", "Archive receipts"}),
  };
}

// Listing and lookup by id both decode the settings JSON through here, so they work from the same
// set of blueprints.
std::vector<CustomBlueprint> user_blueprints(const QJsonArray& raw) { return load_custom_blueprints(raw); }

// Joins the template's notes and its numbered steps into the text of a single case note. For
// uae_vat_compliance this is the note sentence, a blank line, the Hebrew heading and the lines "1.
// Collect invoices" to "4. Archive receipts". A template without steps, such as accounting_audit,
// gives its note text alone, with no heading.
QString build_note(const WorkflowTemplate& t) {
  QStringList parts;
  for (const WorkflowNoteSpec& note : t.notes) parts << note.content;
  if (!t.workflow_steps.isEmpty()) {
    QStringList lines;
    // Steps are numbered from 1. The step text goes in with the last arg call, so a sequence like
    // "%1" inside a step stays as written and is not taken for a placeholder.
    for (int i = 0; i < t.workflow_steps.size(); ++i)
      lines << QStringLiteral("%1. %2").arg(i + 1).arg(t.workflow_steps[i]);
    parts << QStringLiteral("סדר עבודה מוצע:\n") + lines.join(QLatin1Char('\n'));
  }
  return parts.join(QStringLiteral("\n\n"));
}

}  // namespace

// The table is created on the first call and lives until the program ends, so the returned
// reference stays valid. C++ guarantees that concurrent first calls build it only once.
const std::vector<WorkflowTemplate>& builtin_workflow_templates() {
  static const std::vector<WorkflowTemplate> table = build_table();
  return table;
}

// Filters the built-in table, keeping its order. A given work environment takes precedence and the
// profession is then ignored. Without one, a null or empty profession or "all" returns the whole
// table, while "accounting" returns its four rows.
QList<WorkflowTemplate> list_workflow_templates(const std::optional<QString>& profession,
                                                const std::optional<QString>& work_environment) {
  QList<WorkflowTemplate> out;
  // Unset means no filter, whereas a list that is set but empty lets nothing through. The two
  // cases must stay distinct, because the environment branch can supply whatever list the lookup
  // returns.
  std::optional<QStringList> wanted;
  if (work_environment) {
    wanted = template_professions_for_environment(*work_environment);
  } else if (profession && !profession->isEmpty() && *profession != QLatin1String("all")) {
    wanted = QStringList{*profession};
  }
  for (const WorkflowTemplate& t : builtin_workflow_templates())
    if (!wanted || wanted->contains(t.profession)) out << t;
  return out;
}

// Puts the built-in templates first and the matching custom blueprints after them, in the order in
// which they were decoded. The profession narrows the built-in part only; custom blueprints are
// chosen by environment alone.
QList<WorkflowTemplate> list_merged_workflow_templates(const std::optional<QString>& profession,
                                                       const std::optional<QString>& work_environment,
                                                       const QJsonArray& custom_blueprints) {
  QList<WorkflowTemplate> out = list_workflow_templates(profession, work_environment);
  // With no environment given, custom blueprints are matched as if it were "general", although the
  // built-in part is then not filtered by environment at all.
  const QString env = work_environment ? *work_environment : QStringLiteral("general");
  for (const CustomBlueprint& blueprint : user_blueprints(custom_blueprints))
    if (custom_blueprint_matches_environment(blueprint, env)) out << to_workflow_template(blueprint);
  return out;
}

// Looks up a built-in template by its exact, case-sensitive id. The result is a copy, so a caller
// can change it without touching the shared table.
std::optional<WorkflowTemplate> get_workflow_template(const QString& template_id) {
  // The index is filled once and stores positions, not copies of the templates. That stays correct
  // only because the table is const and never reordered after it is built.
  static const QHash<QString, int> index = [] {
    QHash<QString, int> h;
    const auto& table = builtin_workflow_templates();
    for (int i = 0; i < static_cast<int>(table.size()); ++i) h.insert(table[i].template_id, i);
    return h;
  }();
  const auto it = index.constFind(template_id);
  if (it == index.constEnd()) return std::nullopt;
  return builtin_workflow_templates()[*it];
}

// Returns the first blueprint with this id, so when two share an id the earlier one wins. The
// whole JSON array is decoded on each call, which matters to a caller that looks up ids in a loop.
std::optional<CustomBlueprint> find_custom_blueprint(const QString& template_id,
                                                     const QJsonArray& custom_blueprints) {
  for (const CustomBlueprint& blueprint : user_blueprints(custom_blueprints))
    if (blueprint.blueprint_id == template_id) return blueprint;
  return std::nullopt;
}

std::optional<WorkflowTemplate> get_merged_workflow_template(const QString& template_id,
                                                             const QJsonArray& custom_blueprints) {
  // Built-in ids take priority: a custom blueprint with the id "legal_appeal" cannot replace the
  // built-in template of that name, and the custom JSON is not decoded when the first lookup
  // succeeds.
  if (auto builtin = get_workflow_template(template_id)) return builtin;
  if (auto custom = find_custom_blueprint(template_id, custom_blueprints))
    return to_workflow_template(*custom);
  return std::nullopt;
}

QList<std::pair<QString, QString>> list_work_environments() {
  QList<std::pair<QString, QString>> out;
  for (const auto& entry : ALL_WORK_ENVIRONMENTS()) out.append(entry);
  return out;
}

// Normalises the code before comparing, so the tests below see only the canonical form. Anything
// that is neither "legal" nor "general" after that is called a project.
QString workspace_unit_label_key(const QString& work_environment) {
  const QString env = normalize_work_environment(work_environment);
  if (env == QLatin1String("legal")) return QStringLiteral("WS unit case");
  if (env == QLatin1String("general")) return QStringLiteral("WS unit workspace");
  return QStringLiteral("WS unit project");
}

// The engine keeps no state of its own, so a temporary instance gives the same result as a
// long-lived one.
QList<WorkflowTemplate> WorkflowTemplateEngine::list_templates(const std::optional<QString>& profession,
                                                               const std::optional<QString>& work_environment,
                                                               const QJsonArray& custom_blueprints) const {
  return list_merged_workflow_templates(profession, work_environment, custom_blueprints);
}

std::optional<WorkflowTemplate> WorkflowTemplateEngine::get_template(
    const QString& template_id, const QJsonArray& custom_blueprints) const {
  return get_merged_workflow_template(template_id, custom_blueprints);
}

// Finds the template and the case before the first write, so an unknown id of either kind throws
// with the case unchanged. It then adds tasks, deadlines, tags and the note through the service,
// and stores the markers last. If one of the adds throws, this call's marker is not written, and
// the template is not taken for applied by the next call.
WorkspaceSnapshot WorkflowTemplateEngine::apply_template(WorkspaceService& service,
                                                         const QString& workspace_id,
                                                         const QString& template_id, bool force,
                                                         const QJsonArray& custom_blueprints) const {
  const auto found = get_template(template_id, custom_blueprints);
  if (!found) throw ValueError(QStringLiteral("Unknown workspace blueprint: ") + template_id);
  const WorkflowTemplate& t = *found;
  const auto workspace = service.get_workspace(workspace_id);
  if (!workspace) throw ValueError(QStringLiteral("Workspace not found: ") + workspace_id);
  // Compares with the one id recorded in the case description. A different template passes this
  // test and adds its pieces beside those already in the case; with force, the same template's
  // adds run again.
  if (!force && get_applied_blueprint_id(workspace->metadata.description) == template_id)
    return service.load_snapshot(workspace_id);

  // The time is taken once so that all deadlines count from the same instant. The two deadlines of
  // legal_appeal, at 45 and 7 days, therefore lie exactly 38 days apart.
  const UtcTime now = utc_now();
  for (const WorkflowTaskSpec& task : t.tasks) service.add_task(workspace_id, task.title, task.description);
  for (const WorkflowDeadlineSpec& deadline : t.deadlines)
    service.add_deadline(workspace_id, deadline.title, now.add_days(deadline.days_from_now));
  for (const QString& tag : t.tags) service.add_tag(workspace_id, tag, 1);
  const QString note = build_note(t);
  // A template with only blank notes and no steps adds no note to the case.
  if (!note.trimmed().isEmpty()) service.add_note(workspace_id, note);

  // The description is read again after the adds instead of reusing the workspace loaded at the
  // start, so the markers are built on the text as it stands now.
  const WorkspaceSnapshot snapshot = service.load_snapshot(workspace_id);
  // This stored id is what the repeat check above compares with the requested one, so the two must
  // be the same string for a second call to be recognised.
  QString description = set_applied_blueprint_marker(snapshot.workspace.metadata.description, t.template_id);
  // Works on the text that already carries the blueprint marker, so a single save stores both.
  // When the template has no status, the case keeps the one it had.
  if (t.case_status) description = set_case_status_marker(description, *t.case_status);
  service.set_workspace_description(workspace_id, description);
  // Logged after the description is saved, so the entry appears only for a run that got through
  // the earlier steps.
  service.log_activity(workspace_id, ActivityType::BLUEPRINT_APPLIED,
                       QStringLiteral("Blueprint applied: ") + t.template_id);
  // The snapshot taken before the markers is out of date by now; loading again gives the caller
  // the new description as well.
  return service.load_snapshot(workspace_id);
}

}  // namespace sw

namespace sw {

// The two optional strings change places on the way: this method takes the environment first, the
// engine takes the profession first. They have the same type, so the compiler would not notice a
// mix-up.
QList<WorkflowTemplate> WorkspaceService::list_workspace_templates(
    const std::optional<QString>& work_environment, const std::optional<QString>& profession,
    const QJsonArray& custom_blueprints) const {
  return WorkflowTemplateEngine().list_templates(profession, work_environment, custom_blueprints);
}

// Passes this service to the engine, which calls back into it for each add, so the pieces go
// through the same methods as pieces added one by one.
WorkspaceSnapshot WorkspaceService::apply_workspace_template(const QString& workspace_id,
                                                             const QString& template_id, bool force,
                                                             const QJsonArray& custom_blueprints) {
  return WorkflowTemplateEngine().apply_template(*this, workspace_id, template_id, force, custom_blueprints);
}

// The sw:: qualifier is needed: without it the name would resolve to this method, which would then
// call itself without end.
QList<std::pair<QString, QString>> WorkspaceService::list_work_environments() const {
  return sw::list_work_environments();
}

}  // namespace sw
