/*
 * Converts task statuses and activity types to their text and back, and holds the list of
 * lifecycle statuses. Each enum has an array of names in which the position is the enum's numeric
 * value, so both directions share one table.
 */
#include <array>

#include "platform/errors.h"
#include "smart_workspace/domain/activity.h"
#include "smart_workspace/domain/document_records.h"
#include "smart_workspace/domain/task.h"

namespace sw {

namespace {

// The order must follow the enumerators of TaskStatus: "completed" at position 2 stands for the
// value 2. Inserting a name in the middle shifts the meaning of those after it.
constexpr std::array<const char*, 4> kTaskStatus = {"pending", "in_progress", "completed", "cancelled"};
constexpr std::array<const char*, 12> kActivityType = {
    "workspace_opened", "workspace_created",  "task_created",      "task_completed",
    "deadline_created", "deadline_completed", "note_created",      "tag_created",
    "template_applied", "workflow_applied",   "blueprint_applied", "document_linked"};

// Matches the whole text case-sensitively, so "Pending" or " pending" gives -1, which the callers
// turn into a ValueError.
template <size_t N>
int index_of(const std::array<const char*, N>& names, const QString& text) {
  for (size_t i = 0; i < N; ++i)
    if (text == QLatin1String(names[i])) return static_cast<int>(i);
  return -1;
}

}  // namespace

QString to_text(TaskStatus status) { return QLatin1String(kTaskStatus[static_cast<size_t>(status)]); }

TaskStatus task_status_from_text(const QString& text) {
  const int i = index_of(kTaskStatus, text);
  if (i < 0) throw ValueError(QStringLiteral("'%1' is not a valid TaskStatus").arg(text));
  return static_cast<TaskStatus>(i);
}

// The value is used directly as an index, so a new enumerator needs its name in kActivityType at
// the same position.
QString to_text(ActivityType type) { return QLatin1String(kActivityType[static_cast<size_t>(type)]); }

ActivityType activity_type_from_text(const QString& text) {
  const int i = index_of(kActivityType, text);
  if (i < 0) throw ValueError(QStringLiteral("'%1' is not a valid ActivityType").arg(text));
  return static_cast<ActivityType>(i);
}

const QStringList& all_lifecycle_statuses() {
  static const QStringList list = {QStringLiteral("draft"),     QStringLiteral("reviewed"),
                                   QStringLiteral("filed"),     QStringLiteral("signed"),
                                   QStringLiteral("archived"),  QStringLiteral("cancelled"),
                                   QStringLiteral("superseded")};
  return list;
}

}  // namespace sw
