// Case items from the panel: tasks, deadlines, notes, statuses, blueprints and
// organising a pending document into a case.
#include <QRegularExpression>

#include "platform/guarded.h"
#include "platform/prompter.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/domain/custom_blueprints.h"
#include "smart_workspace/integration/workspace_panel_controller.h"
#include "smart_workspace/presentation/views/dialogs/custom_blueprint_dialog.h"
#include "smart_workspace/presentation/views/dialogs/deadline_conflict_dialog.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"

std::optional<QString> WorkspacePanelController::_parse_generate_reply_task_command(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  static const QRegularExpression spaces(QStringLiteral("\\s+"),
                                         QRegularExpression::UseUnicodePropertiesOption);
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

void WorkspacePanelController::_on_add_task(const QString& title) {
  if (!workspace_id_) return;
  if (const std::optional<QString> request_title = _parse_generate_reply_task_command(title)) {
    panel_->set_status(QStringLiteral("פותח יצירת טיוטת תגובה..."));
    reply_->_on_generate_legal_reply(*request_title);
    return;
  }
  service_->add_task(*workspace_id_, title);
  _refresh();
}

void WorkspacePanelController::_on_complete_task(const QString& task_id) {
  service_->complete_task(task_id);
  _refresh();
}

void WorkspacePanelController::_on_delete_task(const QString& task_id) {
  service_->delete_task(task_id);
  _refresh();
}

void WorkspacePanelController::_on_add_deadline(const QString& title) {
  if (!workspace_id_) return;
  const UtcTime due = UtcTime::from_qdatetime(panel_->get_deadline_due_datetime());
  service_->add_deadline(*workspace_id_, title, due);
  panel_->_apply_default_deadline_values();
  _refresh();
}

void WorkspacePanelController::_on_toggle_deadline(const QString& deadline_id) {
  // The panel may show a state another instance on this home (or a sync) has changed
  // since: the stored one already is what the user asked for, and toggling it would
  // undo that change. The list is brought up to date instead.
  if (panel_ && panel_->last_snapshot()) {
    for (const sw::Deadline& shown : panel_->last_snapshot()->deadlines) {
      if (shown.deadline_id != deadline_id) continue;
      const std::optional<sw::Deadline> stored = service_->get_deadline(deadline_id);
      if (stored && stored->is_completed != shown.is_completed) {
        _refresh();
        return;
      }
      break;
    }
  }
  service_->toggle_deadline(deadline_id);
  _refresh();
}

void WorkspacePanelController::_on_delete_deadline(const QString& deadline_id) {
  service_->delete_deadline(deadline_id);
  _refresh();
}

void WorkspacePanelController::_on_resolve_deadline_conflict(const QString& deadline_id) {
  const QString id = deadline_id.trimmed();
  if (id.isEmpty()) return;
  const sw::Translator translator = [this](const QString& key) { return t(key); };
  using Choice = sw::WorkspaceService::ConflictChoice;
  // A sync may change either side while the dialog is open: the choice is carried out
  // on the sides it was made on, else the new sides are shown and asked about again.
  bool sides_changed = false;
  for (;;) {
    const std::optional<sw::DeadlineConflict> conflict = service_->deadline_conflict(id);
    const std::optional<sw::Deadline> deadline = service_->get_deadline(id);
    if (!conflict || !deadline) {
      _refresh();  // settled meanwhile (by a sync or another window)
      return;
    }
    DeadlineConflictDialog dialog(translator, *deadline, *conflict, panel_->window(), sides_changed);
    platform::prompter().exec_dialog(&dialog);
    const std::optional<bool> keep_this = dialog.choice();
    if (!keep_this) {
      if (sides_changed) _refresh();  // the lists show the new sides
      return;
    }
    const Choice outcome = service_->resolve_deadline_conflict_as_shown(id, *keep_this, *deadline, *conflict);
    if (outcome == Choice::SidesChanged) {
      sides_changed = true;
      continue;
    }
    if (host_) host_->acknowledge_deadline(id);
    _reload_cross_case_lists();
    if (workspace_id_) _refresh(false);
    // The sync's "choose which stays" line would otherwise outlive the choice.
    if (outcome == Choice::Applied) panel_->set_status(t(QStringLiteral("Deadline conflict resolved")));
    return;
  }
}

void WorkspacePanelController::_on_case_status_changed(const QString& workspace_id, const QString& status) {
  if (workspace_id.isEmpty() || status.isEmpty()) return;
  service_->set_case_status(workspace_id, status);
  _reload_all_deadlines();
  if (workspace_id_ && *workspace_id_ == workspace_id)
    _refresh(false);
  else
    panel_->set_status(t(QStringLiteral("WS case status updated")));
}

void WorkspacePanelController::_on_deadline_workflow_status_changed(const QString& deadline_id,
                                                                    const QString& status) {
  if (deadline_id.isEmpty() || status.isEmpty()) return;
  const std::optional<sw::Deadline> deadline = service_->set_deadline_workflow_status(deadline_id, status);
  if (!deadline) return;
  if (host_) host_->acknowledge_deadline(deadline_id);
  _stop_deadline_alert();
  if (workspace_id_ && *workspace_id_ == deadline->workspace_id) _refresh(false);
  _reload_cross_case_lists();
  panel_->set_status(t(QStringLiteral("WS deadline status updated")));
}

void WorkspacePanelController::_on_add_note(const QString& content) {
  if (!workspace_id_) return;
  service_->add_note(*workspace_id_, content);
  _refresh();
}

void WorkspacePanelController::_on_delete_note(const QString& note_id) {
  service_->delete_note(note_id);
  _refresh();
}

void WorkspacePanelController::_on_apply_template(const QString& template_id) {
  if (!workspace_id_) return;
  const sw::WorkspaceSnapshot snapshot = _load_snapshot(*workspace_id_);
  if (sw::get_applied_blueprint_id(snapshot.workspace.metadata.description) == template_id) {
    panel_->set_status(t(QStringLiteral("WS blueprint already applied")));
    return;
  }
  const bool has_items = !snapshot.tasks.isEmpty() || !snapshot.deadlines.isEmpty() ||
                         !snapshot.notes.isEmpty() || !snapshot.tags.isEmpty();
  if (has_items) {
    platform::MessageRequest question;
    question.icon = platform::MessageIcon::Question;
    question.parent = panel_;
    question.title = t(QStringLiteral("WS blueprint apply title"));
    question.text = t(QStringLiteral("WS blueprint apply confirm"));
    question.buttons = platform::StdButton::Yes | platform::StdButton::No;
    question.default_button = platform::StdButton::Yes;
    if (!platform::prompter().message(question).is(platform::StdButton::Yes)) return;
  }
  const QJsonArray custom = host_ && host_->has_settings() ? host_->custom_blueprints() : QJsonArray();
  service_->apply_workspace_template(*workspace_id_, template_id, false, custom);
  _refresh();
  panel_->set_status(t(QStringLiteral("WS blueprint apply success")));
}

void WorkspacePanelController::_on_create_custom_blueprint() {
  if (!host_ || !host_->has_settings()) return;
  const std::optional<CustomBlueprint> blueprint =
      ask_custom_blueprint(panel_->_t(), _work_environment(), panel_->theme_manager(), panel_->window());
  if (!blueprint) return;
  host_->append_custom_blueprint(blueprint->to_dict());
  _bind_blueprint_catalog();
  panel_->select_blueprint(blueprint->blueprint_id);
  panel_->set_status(t(QStringLiteral("WS custom blueprint saved")));
}

void WorkspacePanelController::_on_create_workspace() {
  PanelCaseBridge* bridge = host_ ? host_->case_bridge() : nullptr;
  if (!pending_file_path_ && bridge) {
    if (const auto pending = bridge->pending_file_path(); pending && !pending->isEmpty())
      pending_file_path_ = pending;
  }
  if (!pending_file_path_) {
    panel_->set_status(t(QStringLiteral("WS create workspace no document")));
    return;
  }
  if (!bridge) return;
  bridge->prompt_organize_current_document();
}
