#pragma once
// One line of a case's activity log.
#include <QString>
#include <QtGlobal>

#include "smart_workspace/domain/ids.h"

namespace sw {

enum class ActivityType {
  WORKSPACE_OPENED,
  WORKSPACE_CREATED,
  TASK_CREATED,
  TASK_COMPLETED,
  DEADLINE_CREATED,
  DEADLINE_COMPLETED,
  NOTE_CREATED,
  TAG_CREATED,
  TEMPLATE_APPLIED,
  WORKFLOW_APPLIED,
  BLUEPRINT_APPLIED,
  DOCUMENT_LINKED,
};
QString to_text(ActivityType type);
// Unknown text throws ValueError.
ActivityType activity_type_from_text(const QString& text);

struct Activity {
  QString activity_id;
  QString workspace_id;
  ActivityType activity_type = ActivityType::WORKSPACE_OPENED;
  QString summary;
  UtcTime created_at = utc_now();
};

}  // namespace sw

// Only strings and plain values: moved bytewise when lists grow.
Q_DECLARE_TYPEINFO(sw::Activity, Q_RELOCATABLE_TYPE);
