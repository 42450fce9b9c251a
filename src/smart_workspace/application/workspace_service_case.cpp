// Case service: the description and its markers, status, name, client identity and
// the two limitation deadlines that follow from the incident date.
#include <QJsonObject>

#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/domain/client_identity.h"

namespace sw {

namespace {

// Keeps a case's status and client identity as markers inside the description text of its
// metadata, so setting either one reads the case, rewrites the description and saves it through
// set_workspace_description. A change of identity can also move the limitation deadlines, which
// are computed from the identity and matched to the existing ones by title prefix. Renaming and
// identity changes save first, then refresh the search index, then queue the case catalog. The
// setters return nullopt when the case id is not found.
const QString BODILY_LABEL = QStringLiteral("7 שנים / נזקי גוף");
const QString BITUACH_LABEL = QStringLiteral("שנה / דמי פגיעה ביטוח לאומי");

// The three-argument arg() fills all places in one pass, so a percent sign in the prefix or label
// is not taken for a placeholder. The title has to begin with the prefix, because
// sync_client_prescription_deadlines finds the deadline again by it.
QString limitation_title(const QString& prefix, const QDate& due, const QString& label) {
  return QStringLiteral("%1 %2 — %3").arg(prefix, format_display_date(due), label);
}

// Each call advances one step at most.
std::optional<QString> next_status(const QString& current) {
  // A draft needs two calls to reach "filed". "filed" itself and any unknown text give nullopt,
  // which the caller takes as "leave the case alone".
  if (current == QLatin1String("draft")) return QStringLiteral("in_progress");
  if (current == QLatin1String("in_progress") || current == QLatin1String("waiting_for_response"))
    return QStringLiteral("filed");
  return std::nullopt;
}

// A search index failure must not undo a saved change of the case.
void reindex_quietly(WorkspaceService& service, const QString& workspace_id) {
  try {
    service.reindex_workspace_search(workspace_id);
  } catch (const std::exception&) {
  }
}

}  // namespace

// The text replaces the whole description, markers included, so a caller that wants to keep the
// status and identity must pass text that still carries them. Search and catalog are not refreshed
// here; set_client_identity does that itself.
std::optional<Workspace> WorkspaceService::set_workspace_description(const QString& workspace_id,
                                                                     const QString& description) {
  auto workspace = workspaces_.get(workspace_id);
  if (!workspace) return std::nullopt;
  workspace->metadata.description = description;
  workspaces_.save(*workspace);
  return workspace;
}

std::optional<Workspace> WorkspaceService::set_case_status(const QString& workspace_id,
                                                           const QString& status) {
  const auto workspace = workspaces_.get(workspace_id);
  if (!workspace) return std::nullopt;
  return set_workspace_description(workspace_id,
                                   set_case_status_marker(workspace->metadata.description, status));
}

// Returns true only when the status really moved and was saved. With two completed deadlines and a
// draft case, one call gives "in_progress", and "filed" takes a further call.
bool WorkspaceService::sync_case_status_if_deadlines_complete(const QString& workspace_id) {
  const QList<Deadline> deadlines = deadlines_.list_for_workspace(workspace_id);
  // Without this check an empty list would pass the loop below as "all complete" and advance a
  // case that has no deadlines.
  if (deadlines.isEmpty()) return false;
  for (const Deadline& deadline : deadlines)
    if (!deadline.is_completed) return false;
  const auto workspace = workspaces_.get(workspace_id);
  if (!workspace) return false;
  const auto current = get_case_status(workspace->metadata.description);
  if (!current) return false;
  const auto next = next_status(*current);
  if (!next) return false;
  return set_case_status(workspace_id, *next).has_value();
}

std::optional<Workspace> WorkspaceService::set_workspace_name(const QString& workspace_id,
                                                              const QString& name) {
  auto workspace = workspaces_.get(workspace_id);
  if (!workspace) return std::nullopt;
  // A name of spaces alone is stored as an empty name; other_case_inside shows the case id in that
  // situation.
  workspace->metadata.name = name.trimmed();
  workspaces_.save(*workspace);
  reindex_quietly(*this, workspace_id);
  queue_case_catalog(workspace_id);
  return workspace;
}

// An unknown case and a case without an identity marker both give a default identity, so the
// caller cannot tell them apart.
ClientIdentity WorkspaceService::get_client_identity(const QString& workspace_id) const {
  const auto workspace = workspaces_.get(workspace_id);
  if (!workspace) return {};
  const auto raw = get_client_identity_raw(workspace->metadata.description);
  if (!raw) return {};
  return decode_client_identity_marker(*raw);
}

std::optional<Workspace> WorkspaceService::set_client_identity(
    const QString& workspace_id, const std::optional<QMap<QString, QString>>& identity, bool sync_deadlines) {
  // A missing map becomes an empty object and still goes through the full save, so it replaces the
  // stored identity instead of leaving it.
  QJsonObject object;
  if (identity) {
    for (auto it = identity->cbegin(); it != identity->cend(); ++it) object.insert(it.key(), it.value());
  }
  return set_client_identity(workspace_id, ClientIdentity::from_dict(object), sync_deadlines);
}

std::optional<Workspace> WorkspaceService::set_client_identity(const QString& workspace_id,
                                                               const ClientIdentity& identity,
                                                               bool sync_deadlines) {
  ClientIdentity normalized = identity.normalized();
  // Checked after normalizing, so a number that normalizing leaves empty also gets a suggestion,
  // while a number that remains is kept.
  if (normalized.file_number.isEmpty()) normalized.file_number = normalized.suggest_file_number();
  const auto workspace = workspaces_.get(workspace_id);
  if (!workspace) return std::nullopt;
  const QString description = set_client_identity_marker(workspace->metadata.description, normalized);
  auto saved = set_workspace_description(workspace_id, description);
  if (!saved) return std::nullopt;
  // The deadlines follow the identity just saved, which is passed along so that it need not be
  // read back from the marker.
  if (sync_deadlines) sync_client_prescription_deadlines(workspace_id, normalized);
  reindex_quietly(*this, workspace_id);
  queue_case_catalog(workspace_id);
  return saved;
}

void WorkspaceService::sync_client_prescription_deadlines(const QString& workspace_id,
                                                          const std::optional<ClientIdentity>& identity) {
  const ClientIdentity used = identity ? *identity : get_client_identity(workspace_id);
  const PrescriptionSummary summary = compute_prescription(used);
  const QList<Deadline> existing = deadlines_.list_for_workspace(workspace_id);
  struct Kind {
    const QString& prefix;
    const QString& label;
    std::optional<QDate> due;
  };
  const Kind kinds[] = {{PRESCRIPTION_BODILY_PREFIX, BODILY_LABEL, summary.bodily_due},
                        {PRESCRIPTION_BITUACH_PREFIX, BITUACH_LABEL, summary.bituach_due}};
  for (const Kind& kind : kinds) {
    // A kind without a due date is skipped, not cleared: a deadline already stored for it keeps
    // its title and date.
    if (!kind.due) continue;
    const QString title = limitation_title(kind.prefix, *kind.due, kind.label);
    const UtcTime due_at = due_datetime(*kind.due);
    const Deadline* found = nullptr;
    for (const Deadline& deadline : existing) {
      // The full title contains the date and changes with it, so only the prefix can identify the
      // deadline. The first match is used, and further deadlines with the same prefix stay
      // untouched.
      if (deadline.title.startsWith(kind.prefix)) {
        found = &deadline;
        break;
      }
    }
    if (!found) {
      add_deadline(workspace_id, title, due_at);
      continue;
    }
    // A completed limitation deadline is the user's record: keep it as it is.
    if (found->is_completed) continue;
    // Working on a copy keeps the id and the other fields, so the same deadline moves to the new
    // date and no second one is created.
    Deadline updated = *found;
    updated.title = title;
    updated.due_at = due_at;
    deadlines_.save(updated);
    sync_deadline(updated);
  }
}

}  // namespace sw
