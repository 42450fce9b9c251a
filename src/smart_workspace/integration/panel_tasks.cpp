/*
 * Turns task requests from the panel into service calls on the bound case, then asks the bound
 * case to show its changed tasks. Text typed for a new task first goes through a command parser: a
 * recognised reply command is handed to the reply drafting part and adds no task. A failed add is
 * reported to the user here, while errors from completing or deleting pass up to the caller, which
 * for the section's signals is a guarded handler.
 */
#include "smart_workspace/integration/panel_tasks.h"

#include <QRegularExpression>

#include "platform/guarded.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/integration/panel_bound_case.h"
#include "smart_workspace/integration/panel_reply_drafting.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"

PanelTasks::PanelTasks(WorkspacePanel& panel, PanelBoundCase& bound_case, PanelReplyDrafting& reply)
    : panel_(panel), bound_case_(bound_case), reply_(reply) {
  TasksSection* section = panel.tasks_section();
  // Each handler runs guarded: an error ends that handler and the event loop
  // goes on.
  QObject::connect(section, &TasksSection::add_task_requested, &receiver_, [this](const QString& title) {
    platform::guarded("WORKSPACE_PANEL", [&] { on_add_task(title); });
  });
  QObject::connect(section, &TasksSection::complete_task_requested, &receiver_, [this](const QString& id) {
    platform::guarded("WORKSPACE_PANEL", [&] { on_complete_task(id); });
  });
  QObject::connect(section, &TasksSection::delete_task_requested, &receiver_, [this](const QString& id) {
    platform::guarded("WORKSPACE_PANEL", [&] { _on_delete_task(id); });
  });
}

// Gives none when no prefix matches but an empty string for a bare command such as "draft reply",
// so callers must test for a value and not for text.
std::optional<QString> PanelTasks::parse_generate_reply_task_command(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  static const QRegularExpression spaces(QStringLiteral("\\s+"),
                                         QRegularExpression::UseUnicodePropertiesOption);
  // Matching runs on a lowered copy while the title is cut from the normalised text, which keeps
  // its case: "Prepare   Reply: Lease A" becomes "Prepare Reply: Lease A", the 13-character prefix
  // goes, then the colon, leaving "Lease A".
  const QString normalised = QString(trimmed).replace(spaces, QStringLiteral(" "));
  const QString lowered = normalised.toLower();
  static const QStringList prefixes{
      QStringLiteral("הכן טיוטת תגובה"), QStringLiteral("הכן תגובה"),      QStringLiteral("צור תגובה"),
      QStringLiteral("حضّر رد"),          QStringLiteral("حضر رد"),         QStringLiteral("جهز رد"),
      QStringLiteral("prepare reply"),   QStringLiteral("generate reply"), QStringLiteral("draft reply"),
  };
  for (const QString& prefix : prefixes) {
    const QString lowered_prefix = prefix.toLower();
    if (!lowered.startsWith(lowered_prefix)) continue;
    QString rest = normalised.mid(lowered_prefix.size()).trimmed();
    // At most one separator is dropped, so ": - Lease" yields "- Lease".
    static const QStringList separators{QStringLiteral(":"), QStringLiteral("\uFF1A"), QStringLiteral("-"),
                                        QStringLiteral("\u2013"), QStringLiteral("\u2014")};
    for (const QString& separator : separators) {
      if (rest.startsWith(separator)) {
        rest = rest.mid(separator.size()).trimmed();
        break;
      }
    }
    return rest;
  }
  return std::nullopt;
}

void PanelTasks::on_add_task(const QString& title) {
  const std::optional<QString>& workspace_id = bound_case_.bound_case_id();
  if (!workspace_id) return;
  if (const std::optional<QString> request_title = parse_generate_reply_task_command(title)) {
    panel_.set_status(QStringLiteral("פותח יצירת טיוטת תגובה..."));
    reply_.on_generate_legal_reply(*request_title);
    return;
  }
  try {
    bound_case_.case_service()->add_task(*workspace_id, title);
  } catch (const std::exception& error) {
    panel_.tasks_section()->keep_typed();
    bound_case_.tell_write_failed(error);
    // Leaving here keeps a failed write from being followed by the refresh below.
    return;
  }
  bound_case_.show_case_changes({QStringLiteral("tasks")}, true);
}

void PanelTasks::on_complete_task(const QString& task_id) {
  bound_case_.case_service()->complete_task(task_id);
  bound_case_.show_case_changes({QStringLiteral("tasks")}, true);
}

void PanelTasks::_on_delete_task(const QString& task_id) {
  bound_case_.case_service()->delete_task(task_id);
  bound_case_.show_case_changes({QStringLiteral("tasks")}, true);
}
