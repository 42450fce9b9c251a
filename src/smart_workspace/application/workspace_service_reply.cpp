// Case service: a Word reply written from a template into the case folder and linked.
#include <QFileInfo>

#include "platform/errors.h"
#include "smart_workspace/application/legal_docx_template_service.h"
#include "smart_workspace/application/workspace_service.h"

namespace sw {

namespace {

// A given value of blanks alone counts as not given. Both sides are trimmed, and the result is
// empty when neither holds text.
QString pick(const QString& given, const QString& fallback) {
  const QString value = given.trimmed();
  return value.isEmpty() ? fallback.trimmed() : value;
}

// 2023-05-17 becomes 17/05/2023; anything else passes unchanged.
QString reformat_accident_date(const QString& text) {
  if (text.size() != 10 || !text.contains(QLatin1Char('-'))) return text;
  const QStringList parts = text.split(QLatin1Char('-'));
  if (parts.size() != 3) return text;
  return parts[2] + QLatin1Char('/') + parts[1] + QLatin1Char('/') + parts[0];
}

QStringList cleaned(const QStringList& names) {
  QStringList out;
  for (const QString& name : names) {
    const QString value = name.trimmed();
    if (!value.isEmpty()) out << value;
  }
  return out;
}

// A name already in the list keeps its place: B put into [A, B] leaves A in front. Blank names are
// ignored.
void put_first(QStringList& list, const QString& name) {
  const QString value = name.trimmed();
  if (!value.isEmpty() && !list.contains(value)) list.prepend(value);
}

// The text after the last dot is replaced: "reply.doc" gives "reply.docx", while "reply.DOCX"
// stays as it is. A dot at the very start or end begins no extension, so ".reply" gives
// ".reply.docx".
QString with_docx_suffix(const QString& name) {
  if (name.endsWith(QLatin1String(".docx"), Qt::CaseInsensitive)) return name;
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const QString stem = dot > 0 && dot < name.size() - 1 ? name.left(dot) : name;
  return stem + QStringLiteral(".docx");
}

}  // namespace

// The folder and the file name are checked before anything is written; if either is missing,
// ValueError is thrown. The path returned is the one the generator reports, which can carry
// another name than the one asked for.
QString WorkspaceService::create_legal_reply_document(const QString& workspace_id,
                                                      const LegalReplyRequest& r) {
  const auto folder = get_case_folder_path(workspace_id);
  if (!folder) throw ValueError(QStringLiteral("No case folder linked"));
  const QString clean = sanitize_document_filename(r.output_filename);
  if (clean.isEmpty()) throw ValueError(QStringLiteral("Invalid output filename"));
  const QString file_name = with_docx_suffix(clean);

  ClientIdentity identity;
  // An identity that cannot be read does not stop the reply: the fallbacks are then empty and the
  // caller's values stand alone.
  try {
    identity = get_client_identity(workspace_id);
  } catch (const std::exception&) {
    identity = ClientIdentity();
  }
  const QString court = pick(r.court_name, identity.court_name);

  QStringList first = cleaned(r.parties_one);
  // The caller's list replaces the case's list as a whole. The single party_one then joins in
  // front if absent, and the client's name fills in when both left nothing.
  if (first.isEmpty()) first = identity.parties_one_list();
  put_first(first, r.party_one);
  if (first.isEmpty() && !identity.client_name.trimmed().isEmpty()) first << identity.client_name.trimmed();
  QStringList second = cleaned(r.parties_two);
  if (second.isEmpty()) second = identity.parties_two_list();
  put_first(second, r.party_two);
  // Third parties come from the request alone, with no fallback in the case.
  QStringList third = cleaned(r.parties_three);
  put_first(third, r.party_three);

  // Everything the caller gave passes as given, but for the case's fallbacks below.
  sw::LegalReplyTemplateInput input = r;
  // The generator never replaces a file: a taken name gets the next free "name (n).docx".
  input.output_path = *folder + QLatin1Char('/') + file_name;
  input.request_title = r.request_title.trimmed();
  input.case_number = pick(r.case_number, identity.file_number);
  input.judge_name = pick(r.judge_name, identity.judge_name);
  input.court_name = court;
  // value(0) gives an empty string for an empty list, so missing parties need no check here.
  input.party_one = first.value(0);
  input.party_two = second.value(0);
  input.parties_one = first;
  input.parties_two = second;
  input.id_number = pick(r.id_number, identity.id_number);
  input.branch_office = r.branch_office.trimmed().isEmpty() ? court : r.branch_office.trimmed();
  input.department = r.department.trimmed();
  input.accident_date = reformat_accident_date(pick(r.accident_date, identity.incident_date));
  input.decision_date = r.decision_date.trimmed();
  input.party_three = third.value(0);
  input.parties_three = third;

  const QString written = sw::LegalDocxTemplateService().generate_reply_document(input);
  if (r.link_to_workspace) link_document(workspace_id, written);
  // The activity is logged even when the caller asked for no link.
  _log_activity(workspace_id, ActivityType::DOCUMENT_LINKED,
                QStringLiteral("Legal reply draft created: ") + QFileInfo(written).fileName());
  return written;
}

}  // namespace sw
