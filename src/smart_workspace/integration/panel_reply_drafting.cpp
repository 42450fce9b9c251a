// Drafting a legal reply from the panel: the reply kind, the case's Word templates
// and what is known of the case as the form's defaults, the draft written through
// the case service, the entered details folded back into the case and remembered,
// the draft announced and opened in Word. Everything runs on the main thread.
#include "smart_workspace/integration/panel_reply_drafting.h"

#include <QDialog>
#include <QFileInfo>
#include <QMenu>
#include <QSet>
#include <algorithm>
#include <exception>
#include <vector>

#include "core/ui/display_text.h"
#include "platform/desktop_opener.h"
#include "platform/guarded.h"
#include "platform/prompter.h"
#include "smart_workspace/application/court_decision_parser.h"
#include "smart_workspace/application/legal_docx_template_service.h"
#include "smart_workspace/application/legal_reply_ready_store.h"
#include "smart_workspace/application/office_style_learner.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/client_identity.h"
#include "smart_workspace/domain/deadlines/legal_reply_types.h"
#include "smart_workspace/integration/panel_bound_case.h"
#include "smart_workspace/integration/panel_deadlines.h"
#include "smart_workspace/integration/panel_opening.h"
#include "smart_workspace/presentation/views/dialogs/legal_reply_generator_dialog.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"
#include "translations/translation_manager.h"

namespace {

// The reply flow drafts Hebrew court documents, and its texts (these, the kind menu,
// the template list, the status lines and the draft's file name) are Hebrew in every
// interface language: they bypass the translator on purpose.
const QString kDefaultRequestTitle = QStringLiteral("תגובה לבקשה");
// The straight and the typographic quote mark give two spellings of one stock signature. Both are
// kept because _read_case_for_court_reply lets a learned signature replace either of them, but not
// one somebody has edited.
const QString kStandardSignature = QStringLiteral("בכבוד רב,\nעו\"ד");
const QString kStandardSignatureTypographic = QStringLiteral("בכבוד רב,\nעו”ד");

// Prefilled from the remembered fields for every kind of reply. For a court reply the ones still
// blank can then be filled from the office's earlier drafts.
const QStringList& lawyer_field_names() {
  static const QStringList names = {"lawyer_name",  "lawyer_license", "lawyer_office_address",
                                    "lawyer_phone", "lawyer_fax",     "lawyer_email"};
  return names;
}

// Remembered, else empty: the contact and third-party fields, and the policy number.
const QStringList& remembered_only_field_names() {
  static const QStringList names = {"party_one_address",
                                    "party_two_address",
                                    "party_two_extra_address",
                                    "party_two_phone",
                                    "party_two_email",
                                    "party_two_extra_phone",
                                    "party_two_extra_fax",
                                    "party_three_address",
                                    "party_three_phone",
                                    "party_three_extra_address",
                                    "party_three_extra_phone",
                                    "third_party_notifier",
                                    "third_party_notifier_address",
                                    "third_party_notifier_phone",
                                    "third_party_notifier_label",
                                    "policy_number"};
  return names;
}

// Ignores case, so a file ending in .DOCX counts too. Only the name is looked at, not the content.
bool is_docx(const QString& path) { return path.endsWith(QLatin1String(".docx"), Qt::CaseInsensitive); }

QString absolute(const QString& path) {
  // An empty path stays empty, since Qt leaves absoluteFilePath undefined for it and callers test
  // the result with isEmpty.
  return path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
}

// 2023-05-17 becomes 17/05/2023; any other form stays as it is.
QString incident_as_display_date(const QString& text) {
  const QString value = text.trimmed();
  // The length is tested first: 2023-5-17 has nine characters and is returned trimmed but
  // otherwise unchanged. 17/05/2023 has ten, but splits on the hyphen into one part and is
  // returned by the next test.
  if (value.size() != 10) return value;
  const QStringList parts = value.split(QLatin1Char('-'));
  if (parts.size() != 3) return value;
  return parts[2] + QLatin1Char('/') + parts[1] + QLatin1Char('/') + parts[0];
}

// The fields of a request under the names the draft-field cache keeps.
QVariantMap remembered_fields_of(const LegalReplyDraftRequest& r) {
  // These keys must match the names on_generate_legal_reply looks up in the remembered map. A key
  // spelled differently on one side is saved but never offered again. The chosen template and the
  // output file name are not kept, so both are worked out anew for each draft.
  return {{"case_number", r.case_number},
          {"court_name", r.court_name},
          {"judge_name", r.judge_name},
          {"file_name", r.file_name},
          {"id_number", r.id_number},
          {"accident_date", r.accident_date},
          {"decision_date", r.decision_date},
          {"branch_office", r.branch_office},
          {"department", r.department},
          {"policy_number", r.policy_number},
          {"party_one", r.party_one},
          {"parties_one", r.parties_one},
          {"parties_two", r.parties_two},
          {"parties_three", r.parties_three},
          {"party_three", r.party_three},
          {"parties_one_titles", r.parties_one_titles},
          {"parties_two_titles", r.parties_two_titles},
          {"parties_three_titles", r.parties_three_titles},
          {"request_title", r.request_title},
          {"signature_text", r.signature_text},
          {"language", r.language},
          {"lawyer_name", r.lawyer_name},
          {"lawyer_license", r.lawyer_license},
          {"lawyer_office_address", r.lawyer_office_address},
          {"lawyer_phone", r.lawyer_phone},
          {"lawyer_fax", r.lawyer_fax},
          {"lawyer_email", r.lawyer_email},
          {"party_one_address", r.party_one_address},
          {"party_two_address", r.party_two_address},
          {"party_two_extra_address", r.party_two_extra_address},
          {"party_two_phone", r.party_two_phone},
          {"party_two_email", r.party_two_email},
          {"party_two_extra_phone", r.party_two_extra_phone},
          {"party_two_extra_fax", r.party_two_extra_fax},
          {"party_three_address", r.party_three_address},
          {"party_three_phone", r.party_three_phone},
          {"party_three_extra_address", r.party_three_extra_address},
          {"party_three_extra_phone", r.party_three_extra_phone},
          {"third_party_notifier", r.third_party_notifier},
          {"third_party_notifier_address", r.third_party_notifier_address},
          {"third_party_notifier_phone", r.third_party_notifier_phone},
          {"third_party_notifier_label", r.third_party_notifier_label},
          {"reply_type", r.reply_type}};
}

QString theme_color(const ThemeColors& colors, const QString& name, const QString& fallback) {
  // A colour the theme lacks and one it holds as an empty string are treated alike, so the style
  // sheet never gets an empty value from a theme.
  const QString value = colors.value(name);
  return value.isEmpty() ? fallback : value;
}

}  // namespace

PanelReplyDrafting::PanelReplyDrafting(WorkspacePanel& panel, PanelBoundCase& bound_case,
                                       PanelDeadlines& deadlines, PanelOpening& opening)
    : panel_(panel), bound_case_(bound_case), deadlines_(deadlines), opening_(opening) {}

// Asked for on each use rather than stored, so this part keeps no service pointer of its own that
// could go stale.
sw::WorkspaceService* PanelReplyDrafting::service() const { return bound_case_.case_service(); }
QString PanelReplyDrafting::t(const QString& key) const { return panel_.t(key); }

std::optional<QString> PanelReplyDrafting::case_or_bound(const QString& workspace_id) const {
  // The result can still be empty, when no case is given and none is bound.
  return !workspace_id.isEmpty() ? std::optional<QString>(workspace_id) : bound_case_.bound_case_id();
}

// Runs in one pass on the main thread: gather defaults, show the form, write the draft, then do
// the follow-up work. Only the steps up to the writing can stop the flow. The later ones each run
// in their own guard, so an error in one of them still leaves the draft to be opened at the end.
void PanelReplyDrafting::on_generate_legal_reply(const std::optional<QString>& request_title,
                                                 const std::optional<QString>& reply_type) {
  const std::optional<QString>& bound = bound_case_.bound_case_id();
  if (!bound || bound->isEmpty()) return;
  const QString given_title = request_title.value_or(QString()).trimmed();
  // A title of blanks only counts as no title, because it was trimmed above. The menu then calls
  // this method again with a kind, which passes this test.
  if (!reply_type && given_title.isEmpty()) {
    _show_legal_reply_type_menu();
    return;
  }
  // A copy of the id, used for the draft, the client's details and the remembered fields, so they
  // all go to the same case even if another one becomes bound while the form is open.
  const QString workspace_id = *bound;
  // A title given without a kind means a court reply.
  const QString kind = sw::normalize_reply_type(reply_type.value_or(sw::REPLY_TYPE_COURT));
  auto& ask = platform::prompter();
  QWidget* parent = panel_.window();

  const QList<std::pair<QString, QString>> templates = collect_docx_templates(workspace_id, kind);
  // The list is empty only when the kind has no system template on disk and the case holds no
  // .docx attachment either.
  if (templates.isEmpty()) {
    ask.information(parent, QStringLiteral("Notice"), t(QStringLiteral("WS legal reply missing template")));
    return;
  }

  const sw::WorkspaceSnapshot snapshot = bound_case_.case_snapshot(workspace_id);
  // Used twice: for the defaults below, and after the draft as the baseline that decides whether
  // the client's details changed at all.
  const sw::ClientIdentity identity = service()->get_client_identity(workspace_id);
  const QString inferred_language = _infer_legal_reply_language(snapshot);
  const QVariantMap remembered = sw::LegalReplyDraftFieldsStore().shared_defaults(workspace_id);
  // A name missing from the map reads as an empty string, and in the list version as an empty
  // list, so a case with nothing remembered needs no special handling.
  auto text = [&remembered](const char* name) {
    return remembered.value(QLatin1String(name)).toString().trimmed();
  };
  auto list = [&remembered](const char* name) {
    return remembered.value(QLatin1String(name)).toStringList();
  };
  // The first value wins unless it is blank. It comes back trimmed, while the second is returned
  // as it is.
  auto first_of = [](const QString& a, const QString& b) { return a.trimmed().isEmpty() ? b : a.trimmed(); };

  // The case's own parties are only the starting point. A remembered list replaces them whole, and
  // a single remembered party does so only when that list is empty: with A and B in the case and
  // only party_one C remembered, the form shows C alone.
  QStringList parties_one = identity.parties_one_list();
  if (!list("parties_one").isEmpty())
    parties_one = list("parties_one");
  else if (!text("party_one").isEmpty())
    parties_one = {text("party_one")};
  QStringList parties_two = identity.parties_two_list();
  if (!list("parties_two").isEmpty()) parties_two = list("parties_two");
  // The client's details supply no third parties here, so these come from the remembered fields or
  // stay empty.
  QStringList parties_three = list("parties_three");
  if (parties_three.isEmpty() && !text("party_three").isEmpty()) parties_three = {text("party_three")};

  QVariantMap defaults;
  // The order of preference differs by field. For the language, branch office and accident date
  // the remembered value wins; for the case number, court, judge and id number the case wins and
  // the remembered value only fills a gap.
  defaults.insert("language", first_of(text("language"), inferred_language));
  defaults.insert("case_number", first_of(identity.file_number, text("case_number")));
  defaults.insert("court_name", first_of(identity.court_name, text("court_name")));
  defaults.insert("judge_name", first_of(identity.judge_name, text("judge_name")));
  defaults.insert("id_number", first_of(identity.id_number, text("id_number")));
  for (const char* name : {"file_name", "department", "decision_date"}) defaults.insert(name, text(name));
  // Without a remembered branch office the court's name is offered. The step after the draft works
  // the other way round and takes the branch office as the court when the court field is blank.
  defaults.insert("branch_office", first_of(text("branch_office"), identity.court_name.trimmed()));
  // The case's incident date is turned into the form's style, so 2023-05-17 is offered as
  // 17/05/2023. A remembered date is taken without that conversion.
  defaults.insert("accident_date",
                  first_of(text("accident_date"), incident_as_display_date(identity.incident_date)));
  defaults.insert("parties_one", parties_one);
  defaults.insert("parties_two", parties_two);
  defaults.insert("parties_three", parties_three);
  // value(0) gives an empty string for an empty list, where indexing would read out of range.
  defaults.insert("party_one", parties_one.value(0).trimmed());
  defaults.insert("party_three", parties_three.value(0).trimmed());
  for (const char* name : {"parties_one_titles", "parties_two_titles", "parties_three_titles"})
    defaults.insert(name, list(name));
  const QString remembered_signature = remembered.value("signature_text").toString();
  // Trimmed only for the test: a remembered signature goes into the form with its own spacing and
  // line breaks.
  defaults.insert("signature_text",
                  remembered_signature.trimmed().isEmpty() ? kStandardSignature : remembered_signature);
  // The date makes the name, so a draft of 5 March 2024 is offered as תגובה_20240305.docx.
  defaults.insert("output_filename", QStringLiteral("תגובה_") +
                                         sw::local_today().toString(QStringLiteral("yyyyMMdd")) +
                                         QStringLiteral(".docx"));
  // Three levels: the title passed in, then the remembered one, then the standard title. A blank
  // at one level falls through to the next.
  defaults.insert("request_title",
                  first_of(given_title, first_of(text("request_title"), kDefaultRequestTitle)));
  defaults.insert("reply_type", kind);
  for (const QString& name : lawyer_field_names())
    defaults.insert(name, remembered.value(name).toString().trimmed());
  for (const QString& name : remembered_only_field_names())
    defaults.insert(name, remembered.value(name).toString().trimmed());

  LegalReplyGeneratorDialog::Choices decision_choices;
  // Only court replies read the decision and the office style. The other kinds open with an empty
  // decision list and the defaults gathered above.
  if (kind == sw::REPLY_TYPE_COURT) {
    _read_case_for_court_reply(workspace_id, templates, defaults, decision_choices);
  }

  LegalReplyGeneratorDialog::Choices template_choices;
  for (const auto& [label, path] : templates) template_choices << qMakePair(label, path);
  const sw::Translator translator = panel_.translator();
  LegalReplyGeneratorDialog dialog(translator, template_choices, defaults, kind, decision_choices,
                                   panel_.theme_manager(), parent);
  // Cancelling leaves before the draft is written and before anything entered is folded into the
  // case or remembered.
  if (ask.exec_dialog(&dialog) != QDialog::Accepted) return;
  // From here on the request counts, not the defaults: its kind selects the system template and
  // the label in the status line.
  LegalReplyDraftRequest request = dialog.to_request();

  // A full pleading is never filled: the kind's system template takes its place
  // and the case caption comes from the case.
  bool placeholder_identity = false;
  try {
    const QString system =
        absolute(sw::LegalDocxTemplateService::bundled_default_template_path(request.reply_type));
    // Three outcomes when the system template is on disk. A full document picked in the form is
    // swapped for it and the placeholder identity is on; a structure template of the case is kept
    // with it off; the system template picked directly is kept with it on.
    if (!sw::is_structure_template(request.template_path) && !system.isEmpty() &&
        QFileInfo(system).isFile()) {
      request.template_path = system;
      placeholder_identity = true;
    } else {
      // Both sides are made absolute, so the same file given as a relative path still counts as
      // the system template.
      placeholder_identity = !system.isEmpty() && absolute(request.template_path) == system;
    }
  } catch (const std::exception&) {
    // An error while looking up or examining the templates does not stop the draft; it goes on
    // with the placeholder identity off.
    placeholder_identity = false;
  }
  request.use_placeholder_identity = placeholder_identity;
  request.link_to_workspace = true;

  QString written;
  try {
    // Everything below relies on a written file. If this throws, the user sees the reason and the
    // case's details and the remembered fields stay as they were.
    written = service()->create_legal_reply_document(workspace_id, request);
  } catch (const std::exception& e) {
    ask.warning(parent, QStringLiteral("Notice"),
                QStringLiteral("נכשל ביצירת הטיוטה:") + QLatin1Char('\n') + error_text(e));
    return;
  }
  const QString file_name = QFileInfo(written).fileName();

  // Guarded apart from the saving of the fields below, so a failure to update the client's details
  // does not keep the entered values from being remembered.
  platform::guarded("REPLY", [&] {
    sw::ClientIdentity merged = sw::merge_identity_from_draft(
        identity, request.case_number,
        request.court_name.trimmed().isEmpty() ? request.branch_office : request.court_name,
        request.judge_name, request.parties_one, request.parties_two, request.id_number);
    // The accident date only fills a gap: an incident date the case already has is kept, whatever
    // the form says. The details are normalized again because the date is set after the merge.
    if (!request.accident_date.trimmed().isEmpty() && merged.incident_date.trimmed().isEmpty()) {
      merged.incident_date = request.accident_date.trimmed();
      merged = merged.normalized();
    }
    // Both sides are normalized before comparing, so a difference that normalizing removes causes
    // no write to the case.
    if (merged.normalized() != identity.normalized()) service()->set_client_identity(workspace_id, merged);
  });
  // Saves what was entered in the form, not what the case ended up with, so a value the merge did
  // not take is still remembered for the case's next draft.
  platform::guarded(
      "REPLY", [&] { sw::LegalReplyDraftFieldsStore().save(workspace_id, remembered_fields_of(request)); });

  // The draft, its task and deadline and the client's details: the case read whole.
  bound_case_.show_case_changes({QStringLiteral("case"), QStringLiteral("documents"), QStringLiteral("tasks"),
                                 QStringLiteral("deadlines"), QStringLiteral("notes"), QStringLiteral("tags"),
                                 QStringLiteral("activity")},
                                false);
  // The file name is isolated so that its Latin letters, digits and extension keep their order
  // inside the Hebrew line.
  panel_.set_status(QStringLiteral("נוצרה טיוטת ") + sw::REPLY_TYPE_LABELS_HE().value(request.reply_type) +
                    QStringLiteral(": ") + ui_text::isolate_name(file_name));

  // Announcing is guarded as well, and opening the draft stands outside the guard, so Word is
  // still started when the store or the Dates section fails.
  platform::guarded("REPLY", [&] {
    // The name is only extra information for the entry. A case that is not found or cannot be read
    // leaves it empty and the draft is announced all the same.
    QString case_name;
    try {
      if (const auto workspace = service()->get_workspace(workspace_id)) case_name = workspace->metadata.name;
    } catch (const std::exception&) {
      case_name.clear();
    }
    // This entry is also what later court replies learn the office style from:
    // _read_case_for_court_reply goes through the items of this store.
    service()->legal_reply_ready_store().add(QStringLiteral("local:") + file_name, workspace_id, written,
                                             request.request_title, case_name);
    deadlines_.reload_todays_work();
    panel_.deadlines_section()->start_deadline_alert();
  });

  open_reply_in_word(written, workspace_id);
}

// Two independent steps, each with its own catch: the decision first, then the office style. An
// error in one leaves the defaults already inserted in place and the form still opens. The order
// matters, because whether the decision gave a reply text decides if a sample body is offered.
void PanelReplyDrafting::_read_case_for_court_reply(const QString& workspace_id,
                                                    const QList<std::pair<QString, QString>>& templates,
                                                    QVariantMap& defaults,
                                                    QList<QPair<QString, QString>>& decision_choices) {
  // The newest court decision of the case, read before the form opens.
  QList<sw::DecisionChoice> ranked;
  std::optional<sw::DecisionChoice> latest;
  try {
    QList<sw::DecisionChoice> pdfs;
    for (const auto& [name, path] : service()->list_pdf_paths_for_workspace(workspace_id))
      pdfs << sw::DecisionChoice{name, path};
    // The ranked list serves twice, as the choices shown in the form and as the input for picking
    // the newest decision.
    ranked = sw::rank_decision_pdfs(pdfs);
    latest = sw::pick_latest_decision_pdf(ranked);
  } catch (const std::exception&) {
    // Both are reset together, so a failure after the ranking does not leave choices in the form
    // without a preselected decision.
    ranked.clear();
    latest.reset();
  }
  for (const auto& [name, path] : ranked) decision_choices << qMakePair(name, path);
  bool has_reply_seed = false;
  if (latest) {
    // Inserted before the file is read, so a decision that cannot be parsed is still the one
    // selected in the form.
    defaults.insert("decision_pdf_path", latest->second);
    defaults.insert("auto_read_decision", true);
    try {
      const sw::CourtDecisionSummary s = sw::read_and_parse_decision_pdf(latest->second, latest->first, true);
      // Without a signal none of the parsed values are used, not even the date or the judge.
      if (s.has_signal()) {
        defaults.insert("decision_summary", s.summary_he);
        defaults.insert("decision_reply_seed", s.reply_seed_he);
        defaults.insert("decision_suggested_title", s.suggested_title);
        has_reply_seed = !s.reply_seed_he.isEmpty();
        // The decision only fills gaps: a date remembered from an earlier draft, or a judge known
        // from the case, is not overwritten by what was read from the PDF.
        if (defaults.value("decision_date").toString().trimmed().isEmpty())
          defaults.insert("decision_date", s.decision_date);
        if (defaults.value("judge_name").toString().trimmed().isEmpty())
          defaults.insert("judge_name", s.judge_name);
      }
    } catch (const std::exception&) {
      // the decision stays preselected, without its summary
    }
  }

  // The office's own style, from what this office wrote: the program's own reply
  // drafts. A case folder also holds what the other side sent (their reply, with
  // their lawyer's name and contacts), so its other Word files are never learned from.
  // Structure templates are forms, not pleadings: they are never learned from.
  try {
    std::vector<sw::StyleChoice> documents;
    // The store is not asked for one case, so drafts of other cases count as well. Entries that
    // are not ready, are not .docx or whose file has since been moved or deleted are left out.
    for (const sw::LegalReplyReadyItem& draft : service()->legal_reply_ready_store().read_all())
      if (draft.is_ready() && is_docx(draft.file_path) && QFileInfo(draft.file_path).isFile())
        documents.emplace_back(QFileInfo(draft.file_path).fileName(), draft.file_path);
    // Matched by path exactly as the template list holds it, without making it absolute.
    QSet<QString> skip;
    for (const auto& [label, path] : templates)
      if (sw::is_structure_template(path)) skip.insert(path);
    const sw::OfficeStyleHints hints = sw::learn_office_style_from_case(documents, skip);
    // Leaving here, or at the check below, drops only the style; the decision's defaults were
    // inserted earlier and stay.
    if (!hints.has_signal()) return;
    // Lawyer details other than those of the office's earlier drafts are another office's.
    for (const auto& [name, value] : {std::pair<const char*, QString>{"lawyer_name", hints.lawyer_name},
                                      {"lawyer_phone", hints.lawyer_phone},
                                      {"lawyer_email", hints.lawyer_email}}) {
      const QString known = defaults.value(name).toString().trimmed();
      // A detail blank on either side is no conflict. One that is filled on both sides and
      // differs, apart from letter case, rejects all the hints, including the signature and the
      // sample body.
      if (!known.isEmpty() && !value.trimmed().isEmpty() &&
          known.compare(value.trimmed(), Qt::CaseInsensitive) != 0)
        return;
    }
    defaults.insert("style_source_name", hints.source_name);
    const QString signature = defaults.value("signature_text").toString().trimmed();
    // A learned signature replaces only an empty or a stock one. The comparison uses the trimmed
    // text, so a stock signature with a trailing line break still counts as stock.
    if (!hints.signature_text.trimmed().isEmpty() &&
        (signature.isEmpty() || signature == kStandardSignature ||
         signature == kStandardSignatureTypographic))
      defaults.insert("signature_text", hints.signature_text);
    const QList<std::pair<const char*, QString>> lawyer = {
        {"lawyer_name", hints.lawyer_name},
        {"lawyer_license", hints.lawyer_license},
        {"lawyer_office_address", hints.lawyer_office_address},
        {"lawyer_phone", hints.lawyer_phone},
        {"lawyer_fax", hints.lawyer_fax},
        {"lawyer_email", hints.lawyer_email}};
    // Filled one by one: a known license with a blank fax keeps the license and takes only the fax
    // from the hints.
    for (const auto& [name, value] : lawyer)
      if (defaults.value(name).toString().trimmed().isEmpty() && !value.trimmed().isEmpty())
        defaults.insert(name, value.trimmed());
    // A reply text drawn from the decision takes precedence; the sample body is offered only when
    // there is none.
    if (!has_reply_seed && !hints.body_sample.trimmed().isEmpty())
      defaults.insert("style_body_sample", hints.body_sample);
  } catch (const std::exception&) {
    // the form opens with the standard signature
  }
}

void PanelReplyDrafting::_show_legal_reply_type_menu() {
  // On the heap because popup returns at once, while the menu is still open. The delete-on-close
  // attribute then frees it, so each request builds a new menu.
  auto* menu = new QMenu(&panel_);
  menu->setObjectName(QStringLiteral("wsLegalReplyTypeMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // Serves as the whole palette when the panel has no theme manager, and as the source for single
  // colours a theme leaves out.
  static const ThemeColors fallback = {{"surface", "#ffffff"},        {"background", "#f5f7fa"},
                                       {"border", "#e0e4e8"},         {"text_primary", "#2c3e50"},
                                       {"text_secondary", "#6c757d"}, {"primary", "#2c5f8a"}};
  const ThemeColors& colors = panel_.theme_manager() ? panel_.theme_manager()->colors() : fallback;
  // The highlight colours are fixed rather than themed: 44, 95, 138 is the fallback primary
  // #2c5f8a in decimal, made translucent so it tints whatever surface colour lies beneath.
  menu->setStyleSheet(
      QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; border-radius: 10px;"
                     " padding: 6px; font-size: 14px; }"
                     "QMenu::item { background: transparent; padding: 10px 28px; min-height: 32px;"
                     " border-radius: 6px; }"
                     "QMenu::item:selected { background: rgba(44, 95, 138, 0.16); }"
                     "QMenu::item:hover { background: rgba(44, 95, 138, 0.12); }"
                     "QMenu::item:disabled { color: %4; }")
          .arg(theme_color(colors, "surface", fallback.value("surface")),
               theme_color(colors, "text_primary", fallback.value("text_primary")),
               theme_color(colors, "border", fallback.value("border")),
               theme_color(colors, "text_secondary", fallback.value("text_secondary"))));
  for (const QString& kind : {sw::REPLY_TYPE_COURT, sw::REPLY_TYPE_BITUACH, sw::REPLY_TYPE_INTERIOR}) {
    QAction* action = menu->addAction(QStringLiteral("טיוטת ") + sw::REPLY_TYPE_LABELS_HE().value(kind));
    action->setData(kind);
    // The kind is captured by value because the loop variable is gone when the action fires. With
    // receiver_ as the context, the connection ends with this object even if the menu, a child of
    // the panel, lives longer.
    QObject::connect(action, &QAction::triggered, &receiver_, [this, kind] {
      platform::guarded("REPLY", [&] { on_generate_legal_reply(std::nullopt, kind); });
    });
  }
  menu->popup(panel_.documents()->reply_menu_position());
}

// Labels, scores and sorts the case's .docx attachments, removes repeated paths and puts the
// kind's system template in front. The form shows the list in this order.
QList<std::pair<QString, QString>> PanelReplyDrafting::collect_docx_templates(
    const QString& workspace_id, const std::optional<QString>& reply_type) {
  const QString kind = sw::normalize_reply_type(reply_type.value_or(QString()));
  struct Choice {
    QString label;
    QString path;
    bool structure;
    int score;
    QString stem;
  };
  std::vector<Choice> choices;
  for (const sw::AttachmentEntry& a : service()->list_attachments_for_workspace(workspace_id, false)) {
    if (!is_docx(a.path)) continue;
    const QFileInfo info(a.path);
    // The file name is added only when the display name differs from it: an attachment shown as
    // Claim and stored as scan1.docx is labelled Claim (scan1.docx).
    const QString base =
        a.display_name == info.fileName() ? a.display_name : a.display_name + " (" + info.fileName() + ")";
    const bool structure = sw::is_structure_template(a.path);
    choices.push_back(
        {(structure ? QStringLiteral("תבנית מבנה — ") : QStringLiteral("מסמך מלא (לא מבנה) — ")) + base,
         a.path, structure, sw::score_template_for_type(a.path, kind), info.completeBaseName().toLower()});
  }
  std::stable_sort(choices.begin(), choices.end(), [](const Choice& a, const Choice& b) {
    // Structure outranks score: a structure template scoring 0 comes before a full document
    // scoring 5. Within each group higher scores come first, and equal scores go by lower-cased
    // file stem.
    if (a.structure != b.structure) return a.structure;
    if ((a.score > 0) != (b.score > 0)) return a.score > 0;
    if (a.score != b.score) return a.score > b.score;
    return a.stem < b.stem;
  });
  QList<std::pair<QString, QString>> out;
  // Repeats are dropped after sorting, so the best-placed entry of a path is the one kept. The
  // absolute paths are gathered separately for the comparison with the system template.
  QSet<QString> seen;
  QSet<QString> seen_absolute;
  for (const Choice& c : choices) {
    if (seen.contains(c.path)) continue;
    seen.insert(c.path);
    seen_absolute.insert(absolute(c.path));
    out.append({c.label, c.path});
  }
  const QString system = absolute(sw::LegalDocxTemplateService::bundled_default_template_path(kind));
  // A system template that is itself attached to the case keeps its place and label as an
  // attachment instead of being listed twice.
  if (!system.isEmpty() && QFileInfo(system).isFile() && !seen_absolute.contains(system))
    out.prepend({QStringLiteral("תבנית מערכת — ") + sw::REPLY_TYPE_LABELS_HE().value(kind), system});
  return out;
}

// Only a default for the form, and a remembered language goes before it. One matching word in the
// case's name, description or tags is enough: a case named Sharia Appeal gives ar, and a case with
// no match gives he.
QString PanelReplyDrafting::_infer_legal_reply_language(const sw::WorkspaceSnapshot& snapshot) {
  QStringList parts{snapshot.workspace.metadata.name.toLower(),
                    snapshot.workspace.metadata.description.toLower()};
  for (const sw::Tag& tag : snapshot.tags) parts << tag.name.toLower();
  const QString joined = parts.join(QLatin1Char(' '));
  static const QStringList sharia_words = {"شرعي", "شرعية", "شريعة",        "المحكمة الشرعية", "محكمة شرعية",
                                           "שרעי", "שרעית", "בית דין שרעי", "sharia"};
  // A plain substring test against lower-cased text, so a Latin word added to the list must be in
  // lower case to match.
  for (const QString& word : sharia_words)
    if (joined.contains(word)) return QStringLiteral("ar");
  return QStringLiteral("he");
}

std::optional<QString> PanelReplyDrafting::ask_open_word_or_docs(const QString& file_path,
                                                                 const QString& title_key,
                                                                 const QString& ask_key) {
  platform::MessageRequest box;
  box.parent = panel_.window();
  box.icon = platform::MessageIcon::Question;
  box.title = t(title_key);
  QString ask = t(ask_key);
  // The window is right to left in every language: names keep their own order.
  const auto shown = [](const QString& name) { return ui_text::isolate_name(name); };
  // Only the general question is reworded here. Other keys, such as the one offer_open_reply_draft
  // passes, keep their own text and do not look up the program.
  if (ask_key == QLatin1String("Open Word file ask")) {
    // "Word" opens the file with the desktop's program for it, which need not be
    // Microsoft Word: the question names the program that will open it.
    const QString program = platform::desktop_opener().handler_name(
        file_path, translation_manager.language().value_or(QStringLiteral("he")));
    // With no known program the wording without a name is used, so the user never sees a raw {app}
    // marker.
    ask = program.isEmpty()
              ? t(QStringLiteral("Open Word file ask system app"))
              : t(QStringLiteral("Open Word file ask app")).replace(QStringLiteral("{app}"), shown(program));
  }
  // Replaced after {app}, so a file name that happens to contain that marker is shown unchanged.
  box.text = ask.replace(QStringLiteral("{name}"), shown(QFileInfo(file_path).fileName()));
  box.buttons = unsigned(platform::StdButton::Cancel);
  box.escape_button = platform::StdButton::Cancel;
  // The order is tied to the answers read below: index 0 returns word and index 1 returns docs.
  // Moving a button means changing those tests and the default index too.
  box.custom_buttons = {{t(QStringLiteral("WS legal reply open word")), platform::ButtonRole::Accept},
                        {t(QStringLiteral("WS legal reply open docs")), platform::ButtonRole::Action}};
  box.default_custom = 0;
  const platform::MessageAnswer answer = platform::prompter().message(box);
  if (answer.custom == 0) return QStringLiteral("word");
  if (answer.custom == 1) return QStringLiteral("docs");
  // Cancel and Escape both end here, and callers take the empty result as a request to do nothing.
  return std::nullopt;
}

void PanelReplyDrafting::offer_open_reply_draft(const QString& file_path, const QString& workspace_id) {
  const std::optional<QString> choice = ask_open_word_or_docs(
      file_path, QStringLiteral("WS legal reply open title"), QStringLiteral("WS legal reply open ask"));
  if (!choice) return;
  if (*choice == QLatin1String("word")) {
    open_reply_in_word(file_path, workspace_id);
    return;
  }
  opening_.open_case_file_path(file_path, std::nullopt, case_or_bound(workspace_id), true);
}

void PanelReplyDrafting::open_reply_in_word(const QString& file_path, const QString& workspace_id) {
  // Checked at the moment of opening, as the file may have been moved or deleted since it was
  // written. The opening part then reports it for the given case or, without one, the bound case.
  if (file_path.trimmed().isEmpty() || !QFileInfo(file_path).isFile()) {
    opening_.report_missing_file(case_or_bound(workspace_id), file_path);
    return;
  }
  // Word takes the file as it is: a draft is never converted on its way out.
  const platform::OpenResult opened = platform::desktop_opener().open_file(file_path);
  // The desktop's refusal comes back as a result, not an exception, so it has to be tested here
  // for the user to learn why nothing opened.
  if (!opened.ok) platform::prompter().warning(panel_.window(), t(QStringLiteral("Error")), opened.error);
}
