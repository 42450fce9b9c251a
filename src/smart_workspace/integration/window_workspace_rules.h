#pragma once
// The decisions the window takes after a cloud sync, kept apart from the
// panel and the monitor they drive so they can be checked on their own.
#include <QDate>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <utility>

#include "platform/utc_time.h"
#include "smart_workspace/domain/deadline.h"
#include "smart_workspace/domain/workspace.h"

namespace sw {

struct SyncOutcome {
  // The panel reloads and the deadlines are checked (false: nothing happens at all).
  bool refresh = false;
  bool surface_reminders = false;
  bool start_deadline_alert = false;
  // The failed step's error (or status code), shown after the syncing text.
  std::optional<QString> error;
  // Every step of the run failed: the run is reported as failed, not as done.
  bool failed = false;
  // What the user is told once about this run, as text keys with their counts
  // ("{count}" in the text): rows set aside, a cursor started again, conflicts.
  QList<std::pair<QString, int>> notices;
};

// result: "push", "reconcile", "pull", "import" mappings of a finished sync.
SyncOutcome decide_sync_outcome(const QVariantMap& result);

// The identities of the open deadlines that ring now: Remind Later reminders and
// deadlines due today or earlier, not rung before. Order of the list kept.
QStringList reminders_to_surface(const QList<std::pair<Workspace, Deadline>>& pending,
                                 const QSet<QString>& already_surfaced, const QDate& local_today,
                                 const UtcTime& now);

}  // namespace sw
