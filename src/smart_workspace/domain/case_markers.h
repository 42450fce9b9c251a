#pragma once
// What ties a case to things outside its row: the hidden ".tolvan-case" file in a
// case's root folder, and the marker lines kept in the case's description.
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

#include "smart_workspace/domain/client_identity.h"

namespace sw {

extern const QString CASE_MARKER_FILENAME;  // ".tolvan-case"

// The editable progress of a case (not its lifecycle status).
enum class CaseStatus { DRAFT, IN_PROGRESS, WAITING_FOR_RESPONSE, FILED, CLOSED };
QString to_text(CaseStatus status);
std::optional<CaseStatus> case_status_from_text(const QString& text);
// Every status in picker order.
const QList<CaseStatus>& all_case_statuses();
// Translation key of a status's label ("WS case status draft" and so on).
QString case_status_label_key(CaseStatus status);

// Case-root marker file. None of these throws for file-system trouble.
QString case_marker_path(const QString& folder);
bool has_case_marker(const QString& folder);
std::optional<QString> read_case_marker_workspace_id(const QString& folder);
bool write_case_marker(const QString& folder, const QString& workspace_id);
// The nearest folder, from the path itself upwards, that holds a marker.
std::optional<QString> find_case_marker_upwards(const QString& path);

// Description lines: the description split at every line break the marker reader knows.
QStringList split_description_lines(const QString& description);

std::optional<QString> get_applied_blueprint_id(const QString& description);
QString set_applied_blueprint_marker(const QString& description, const QString& blueprint_id);
inline std::optional<QString> get_applied_workflow_id(const QString& d) {
  return get_applied_blueprint_id(d);
}
inline QString set_applied_workflow_marker(const QString& d, const QString& id) {
  return set_applied_blueprint_marker(d, id);
}

// The stored status text (absent without a status line).
std::optional<QString> get_case_status(const QString& description);
QString set_case_status_marker(const QString& description, const QString& status);
inline QString set_case_status_marker(const QString& description, CaseStatus status) {
  return set_case_status_marker(description, to_text(status));
}

std::optional<QString> get_folder_path(const QString& description);
QString set_folder_marker(const QString& description, const QString& folder_path);

std::optional<QString> get_client_identity_raw(const QString& description);
// The payload is a record (encoded) or text (a whole marker line, or JSON re-encoded in normal form).
QString set_client_identity_marker(const QString& description,
                                   const std::variant<ClientIdentity, QString>& payload);

}  // namespace sw
