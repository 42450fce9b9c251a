#pragma once
// The bound case as the panel shows it: the snapshot last read for the screen, the
// change counters of the parts on screen, and the count of the window's own reads of
// the case. The controller keeps it; a part that reads and draws its own part again
// (the tags) writes that part here, so the next drawing of another part shows it as it
// is now and the next look at the counters does not read it again.
#include <QHash>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <memory>
#include <optional>

#include "smart_workspace/application/workspace_service.h"

struct PanelShownCase {
  std::optional<sw::WorkspaceSnapshot> snapshot;
  // By part ("case", "documents", "tasks", …); a part not listed was never changed.
  QHash<QString, qint64> seen_revisions;
  // Counts the case reads of the window's thread: a folder sync's read of the case
  // from before one of them is not shown after it.
  std::shared_ptr<std::atomic<quint64>> case_reads = std::make_shared<std::atomic<quint64>>(0);
};
