#pragma once
// The user's own case templates ("custom blueprints"), stored in the settings list
// `custom_blueprints`, and the parsing of what the user types into their dialog.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "platform/json_writer.h"
#include "smart_workspace/domain/workflow_template.h"

inline constexpr char CUSTOM_BLUEPRINT_PREFIX[] = "custom_";

struct CustomBlueprintDeadline {
  QString title;
  int days_from_now = 0;
  bool operator==(const CustomBlueprintDeadline&) const = default;
};

struct CustomBlueprint {
  QString blueprint_id;
  QString name;
  QString work_environment = QStringLiteral("general");
  std::optional<QString> case_status;
  QStringList tasks;
  std::vector<CustomBlueprintDeadline> deadlines;
  QString note;
  QStringList tags;
  QStringList workflow_steps;

  // Absent when the id or the name is missing or not usable text. The environment is
  // normalised; missing lists are empty; values of another type take their default.
  static std::optional<CustomBlueprint> from_dict(const QJsonObject& data);
  static std::optional<CustomBlueprint> from_dict(const platform::Json& data);
  // The nine keys in their fixed order.
  platform::Json to_dict() const;

  bool operator==(const CustomBlueprint&) const = default;
};

bool is_custom_blueprint_id(const QString& template_id);
// "custom_", a slug of the name (a-z, 0-9 and "_", at most 32 characters, "blueprint"
// when nothing is left), "_" and 6 hexadecimal digits of a new random UUID.
QString make_custom_blueprint_id(const QString& name);

// Day counts longer than this many digits are not read as day counts.
inline constexpr int MAX_DEADLINE_DAY_DIGITS = 5;
// One line of the deadlines box: (title, days), or absent for a blank line. Separators
// "|", ";", "," then the last blank; a line without a usable count is due in 7 days.
std::optional<std::pair<QString, int>> parse_deadline_line(const QString& line);
// Lines of the text, trimmed, empty ones dropped.
QStringList parse_multiline_items(const QString& text);
// Comma- or line-separated tags, trimmed, empty ones dropped.
QStringList parse_tags(const QString& text);

bool custom_blueprint_matches_environment(const CustomBlueprint& blueprint, const QString& work_environment);

// The workflow template a new case gets from the blueprint: its id and name (as title
// key), the template profession of its environment ("financial" -> "accounting",
// "engineering" -> "engineering", otherwise "legal"), its tasks, the deadlines that have
// a title, one note when the note is not blank, its tags and steps.
sw::WorkflowTemplate to_workflow_template(const CustomBlueprint& blueprint);

// The usable entries of the stored list, in order; entries that are not objects or
// cannot be built are skipped.
std::vector<CustomBlueprint> load_custom_blueprints(const platform::JsonArray& raw_items);
std::vector<CustomBlueprint> load_custom_blueprints(const QJsonArray& raw_items);
