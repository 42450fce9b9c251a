#pragma once
// The user's work environment (kind of office), kept in the settings file. It picks
// which case templates are offered and how a case is named in the workspace views.
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "platform/json_writer.h"

// Codes with the translation key of their label, in display order.
const std::vector<std::pair<QString, QString>>& ALL_WORK_ENVIRONMENTS();
// The profession stored on every new case.
inline constexpr char CASE_PROFESSION_PLACEHOLDER[] = "general";

struct WorkspaceProfile {
  QString work_environment = QStringLiteral("general");
  QString region;       // "AE", "IL", "US", "EU" or empty
  QString date_format;  // "DD/MM/YYYY", "MM/DD/YYYY", "YYYY-MM-DD" or empty
  bool legal_calendar_enabled = false;
  QStringList default_template_ids;

  // Missing or empty data gives the record default; unknown keys are ignored and values
  // of another JSON type than expected take the default of their key.
  static WorkspaceProfile from_dict(const QJsonObject& data);
  // The five keys in their fixed order.
  platform::Json to_dict() const;

  bool operator==(const WorkspaceProfile&) const = default;
};

// One of the five codes: trimmed and lower-cased, legacy profession codes mapped
// ("accounting" -> "financial"), anything else "general".
QString normalize_work_environment(const QString& value);
// A profile with the normalised environment and every other field at its default.
WorkspaceProfile migrate_legacy_profession(const QString& profession);
// Template profession codes offered for an environment; no value means every template.
std::optional<QStringList> template_professions_for_environment(const QString& work_environment);
