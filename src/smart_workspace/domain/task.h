#pragma once
// A case's to-do item.
#include <QString>
#include <QtGlobal>
#include <optional>

#include "smart_workspace/domain/ids.h"

namespace sw {

enum class TaskStatus { PENDING, IN_PROGRESS, COMPLETED, CANCELLED };
QString to_text(TaskStatus status);
// Unknown text throws ValueError.
TaskStatus task_status_from_text(const QString& text);

struct Task {
  QString task_id;
  QString workspace_id;
  QString title;
  QString description;
  TaskStatus status = TaskStatus::PENDING;
  std::optional<UtcTime> due_at;
  UtcTime created_at = utc_now();
  UtcTime updated_at = utc_now();
};

}  // namespace sw

// Only strings and plain values: moved bytewise when lists grow.
Q_DECLARE_TYPEINFO(sw::Task, Q_RELOCATABLE_TYPE);
