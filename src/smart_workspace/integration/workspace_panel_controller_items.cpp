// Case items from the panel: case statuses, blueprints and organising a pending
// document into a case.
#include "platform/guarded.h"
#include "platform/prompter.h"
#include "smart_workspace/application/workspace_service.h"
#include "smart_workspace/domain/case_markers.h"
#include "smart_workspace/domain/custom_blueprints.h"
#include "smart_workspace/integration/workspace_panel_controller.h"
#include "smart_workspace/presentation/views/dialogs/custom_blueprint_dialog.h"
#include "smart_workspace/presentation/views/panel/workspace_panel.h"

// An empty case id or status ends the call before the service is touched.
void WorkspacePanelController::on_case_status_changed(const QString& workspace_id, const QString& status) {
  if (workspace_id.isEmpty() || status.isEmpty()) return;
  service_->set_case_status(workspace_id, status);
  // Runs for a change to any case, shown or not, and after the new status is stored, so the reload
  // reads the changed case.
  deadlines_->reload_all_deadlines();
  // Only the shown case is refreshed. With case A in the panel and a change to case B, the content
  // stays as it is and just the status line tells of it.
  if (workspace_id_ && *workspace_id_ == workspace_id)
    refresh(false);
  else
    panel_->set_status(t(QStringLiteral("WS case status updated")));
}

void WorkspacePanelController::on_apply_template(const QString& template_id) {
  if (!workspace_id_) return;
  const sw::WorkspaceSnapshot snapshot = _load_snapshot(*workspace_id_);
  // The id of the applied blueprint is kept inside the case's description, so it is read from
  // there; applying the same one twice stops here.
  if (sw::get_applied_blueprint_id(snapshot.workspace.metadata.description) == template_id) {
    panel_->set_status(t(QStringLiteral("WS blueprint already applied")));
    return;
  }
  const bool has_items = !snapshot.tasks.isEmpty() || !snapshot.deadlines.isEmpty() ||
                         !snapshot.notes.isEmpty() || !snapshot.tags.isEmpty();
  // A case without tasks, deadlines, notes and tags gets the blueprint unasked. One item of one
  // kind is enough for the question, and an answer other than Yes leaves the case unchanged.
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
  // Without a host or its settings the service gets an empty list of custom blueprints.
  const QJsonArray custom = host_ ? host_->custom_blueprints().value_or(QJsonArray()) : QJsonArray();
  service_->apply_workspace_template(*workspace_id_, template_id, false, custom);
  refresh();
  // Set after the refresh, so nothing the refresh writes to the status line replaces it.
  panel_->set_status(t(QStringLiteral("WS blueprint apply success")));
}

void WorkspacePanelController::_on_create_custom_blueprint() {
  // Nowhere to keep it without the window's settings.
  if (!host_ || !host_->custom_blueprints()) return;
  const std::optional<CustomBlueprint> blueprint = ask_custom_blueprint(
      panel_->translator(), _work_environment(), panel_->theme_manager(), panel_->window());
  if (!blueprint) return;
  host_->append_custom_blueprint(blueprint->to_dict());
  // The catalog is bound again before the selection, because the new blueprint has to be in the
  // section's list to be selected.
  _bind_blueprint_catalog();
  panel_->blueprints_section()->select_blueprint(blueprint->blueprint_id);
  panel_->set_status(t(QStringLiteral("WS custom blueprint saved")));
}

void WorkspacePanelController::on_create_workspace() {
  PanelCaseBridge* bridge = host_ ? host_->case_bridge() : nullptr;
  // The controller's own pending path wins; the bridge is asked only when there is none, and an
  // empty path from it counts as none.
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
