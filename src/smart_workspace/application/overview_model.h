#pragma once
// The slim overview under a case's name in the workspace panel: its status, counts and
// the next open deadline with the time left. Pure rules over a snapshot; times are
// judged in the clock seam's local zone.
#include <QString>
#include <optional>

#include "platform/utc_time.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/translator.h"

namespace sw {

struct OverviewModel {
  std::optional<QString> status_label;
  bool show_no_status = false;
  int pending_tasks = 0;
  int notes_count = 0;
  int tags_count = 0;
  std::optional<QString> next_deadline_title;
  std::optional<QString> next_deadline_due_text;   // DD/MM/YYYY HH:MM, local
  std::optional<QString> next_deadline_remaining;  // translated
  std::optional<QString> next_deadline_urgency;    // "overdue", "today", "tomorrow", "upcoming"
};

// The translated status of the case's status marker; an unknown status comes back as stored.
std::optional<QString> case_status_label(const Translator& t, const QString& description);
// The open deadline due first; of equal due times, the first in the snapshot's order.
std::optional<Deadline> next_pending_deadline(const WorkspaceSnapshot& snapshot);
// Tasks not completed (cancelled ones count).
int pending_task_count(const WorkspaceSnapshot& snapshot);
// Whole 24-hour periods left, rounded down: any time already past reads "overdue".
QString format_deadline_remaining(const Translator& t, const UtcTime& due_at,
                                  const std::optional<UtcTime>& now = std::nullopt);
// By local calendar dates: "overdue" (due at or before now), "today", "tomorrow", "upcoming".
QString deadline_urgency(const UtcTime& due_at, const std::optional<UtcTime>& now = std::nullopt);
OverviewModel build_overview_model(const Translator& t, const WorkspaceSnapshot& snapshot);

}  // namespace sw
