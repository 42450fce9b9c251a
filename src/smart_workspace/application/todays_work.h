#pragma once
// Today's work: a few focus items picked across all cases, never every deadline.
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

#include "smart_workspace/application/legal_reply_ready_store.h"
#include "smart_workspace/domain/deadline.h"
#include "smart_workspace/domain/document_records.h"
#include "smart_workspace/domain/task.h"
#include "smart_workspace/domain/workspace.h"
#include "smart_workspace/infrastructure/persistence/sync_stores.h"

namespace sw {

inline constexpr int MAX_TODAYS_WORK_ITEMS = 12;
extern const QString PERMANENT_DISMISS_SIGNATURE;  // "*"
// The reason of a deadline changed on two devices that waits for the user's choice.
extern const QString TODAYS_WORK_CONFLICT_REASON;

// A case built in memory only, for items that have no stored case.
Workspace placeholder_workspace(const QString& workspace_id = QStringLiteral("system"),
                                const QString& name = QStringLiteral("System"));

struct TodaysWorkItem {
  Workspace workspace = placeholder_workspace();
  std::optional<QString> file_path;
  QString kind;
  QString title;
  QString reason_key;
  QVariantMap reason_params;
  int priority = 0;
  QString item_id;
  std::optional<UtcTime> due_at;
  std::optional<QString> document_fingerprint;
  QString dismiss_key;
  QString dismiss_signature;
};

struct TodaysWorkInputs {
  QList<Workspace> workspaces;  // most recently updated first
  std::function<QList<Task>(const QString&)> tasks_for_workspace;
  std::function<QList<Deadline>(const QString&)> deadlines_for_workspace;
  std::function<QList<WorkspaceDocument>(const QString&)> documents_for_workspace;
  std::function<std::optional<QString>(const Workspace&)> path_for_workspace;
  int pending_cloud_sync_count = 0;
  int max_items = MAX_TODAYS_WORK_ITEMS;
  QMap<QString, QString> dismissed;
  QList<LegalReplyReadyItem> legal_reply_ready_items;
  // Deadlines changed on two devices, by deadline id.
  QMap<QString, DeadlineConflict> conflicts;
};

QList<TodaysWorkItem> build_todays_work(const TodaysWorkInputs& inputs);
QString item_section(const TodaysWorkItem& item);  // "urgent", "today", "soon"
QString item_source(const TodaysWorkItem& item);   // "docs", "tasks", "system"

}  // namespace sw
